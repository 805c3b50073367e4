// Copies cut among the particle library's workers: every byte lands where its range says and
// nothing around a range is touched, whatever the ranges' sizes, including more pieces than one
// copy hands out (the rest stays with the calling thread). ThreadSanitizer runs these.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

#include "glimmora.h"
#include "render/copy_over_workers.h"

namespace {

// Each destination is laid out as 64 guard bytes, the range and 64 more guard bytes, so a stray
// write just before or after a range shows up as a byte that is no longer 0xCD.
constexpr size_t kGuard = 64;
constexpr uint8_t kUntouched = 0xCD;

struct CopyCase {
    const char *name;
    std::vector<size_t> sizes;
};

// googletest finds this through argument-dependent lookup and prints a case by its name instead of
// dumping its bytes.
void PrintTo(const CopyCase &copy, std::ostream *out) { *out << copy.name; }

class CopyOverWorkers : public ::testing::TestWithParam<CopyCase>
{
protected:
    void SetUp() override { ASSERT_TRUE(gmr_Initialise(4, 32ull << 20)); }
    void TearDown() override { gmr_Shutdown(); }
};

TEST_P(CopyOverWorkers, EveryByteLandsInItsRangeAndNothingAroundIt)
{
    // Without workers there would be nobody to share a copy with, and the byte checks below would
    // say nothing about cutting it up.
    ASSERT_GT(gmr_worker_count, 0);
    const std::vector<size_t> &sizes = GetParam().sizes;
    std::vector<std::vector<uint8_t>> sources, destinations;
    std::vector<gmr_editor::CopyRange> ranges;
    uint32_t seed = 12345;
    for (size_t size : sizes) {
        std::vector<uint8_t> source(size);
        // The top byte is taken because the low bits of a linear congruential generator repeat
        // after short periods. The seed runs on from one source to the next, so ranges mixed up
        // with each other are caught too.
        for (uint8_t &byte : source) byte = (uint8_t)((seed = seed * 1664525u + 1013904223u) >> 24);
        sources.push_back(std::move(source));
        destinations.emplace_back(size + 2 * kGuard, kUntouched);
    }
    for (size_t i = 0; i < sizes.size(); ++i)
        ranges.push_back({destinations[i].data() + kGuard, sources[i].data(), sizes[i]});

    gmr_editor::CopyOverWorkers(ranges.data(), ranges.size());

    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::vector<uint8_t> &written = destinations[i];
        for (size_t g = 0; g < kGuard; ++g) {
            ASSERT_EQ(written[g], kUntouched) << "before range " << i;
            // For an empty range the second guard starts at byte 64, right behind the first, so
            // all 128 bytes must keep their fill.
            ASSERT_EQ(written[kGuard + sizes[i] + g], kUntouched) << "after range " << i;
        }
        ASSERT_TRUE(std::equal(sources[i].begin(), sources[i].end(), written.begin() + kGuard)) << "range " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, CopyOverWorkers,
    ::testing::Values(CopyCase{"None", {}},
                      CopyCase{"OneSmallOnTheCallingThread", {48 * 1000}},
                      CopyCase{"AFullPreviewsSprites", {48 * 100000}},
                      CopyCase{"FourUnevenLayers", {0, 48, 3u * 1024 * 1024 + 17, 600 * 1024}},
                      CopyCase{"MorePiecesThanOneCopyHandsOut", std::vector<size_t>(70, 300 * 1024 + 5)}),
    [](const ::testing::TestParamInfo<CopyCase> &info) { return info.param.name; });

} // namespace

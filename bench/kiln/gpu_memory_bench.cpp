// GPU memory on the software driver: small-buffer create/free pairs once the pool exists (target
// under 1 us a pair, with no Vulkan call), bindless index acquire/release pairs on 1 and 4
// threads, and an image upload plus read-back against memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glob.h>
#include <unistd.h>
#include <vector>

#include "kiln_vulkan.h"

namespace {

kiln_device *shared_device()
{
    static kiln_device *device = [] {
        glob_t found{};
        if (glob("/usr/share/vulkan/icd.d/lvp_icd*.json", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
            setenv("VK_DRIVER_FILES", found.gl_pathv[0], 1);
        globfree(&found);
        kiln_device_builder *builder = kiln_BeginVulkanDevice(0);
        kiln_SetLogFolder(builder, nullptr);
        kiln_SetHostMemoryPoolSize(builder, 64u << 20);
        return kiln_CreateDevice(builder);
    }();
    return device;
}

void BM_SmallBufferCreateFree(benchmark::State &state)
{
    kiln_device *device = shared_device();
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    kiln_buffer_info info;
    kiln_CreateBufferInfo(&info, KILN_BUFFER_TYPE_VERTEX, KILN_MEMORY_USAGE_UPLOAD);
    // Warm-up: the kind's allocator and first pool exist before timing starts.
    kiln_FreeBufferNow(kiln_CreateBuffer(device, 256, &info));
    uint32_t serial = device->tag_serial, live = device->live_memory_allocations;
    constexpr int kPairs = 100000;
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            kiln_buffer *buffer = kiln_CreateBuffer(device, 64 + (i & 1023), &info);
            benchmark::DoNotOptimize(buffer);
            kiln_FreeBufferNow(buffer);
        }
    }
    state.counters["ns_per_pair"] =
        benchmark::Counter((double)state.iterations() * kPairs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert) ;
    bench_targets::TargetAtMost(state, "ns_per_pair", 1e-6); // the counter is in seconds
    bench_targets::AtMost(state, "vulkan_creates", (double)(device->tag_serial - serial), 0.0);
    state.counters["new_allocations"] = (double)(device->live_memory_allocations - live);
}
BENCHMARK(BM_SmallBufferCreateFree)->Unit(benchmark::kMillisecond);

void BM_BindlessAcquireRelease(benchmark::State &state)
{
    kiln_device *device = shared_device();
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    kiln_bindless_set *set = device->resources->global_layout;
    constexpr int kPairs = 1000000;
    const int per_thread = kPairs / state.threads();
    for (auto _ : state) {
        for (int i = 0; i < per_thread; ++i) {
            uint32_t index = kiln__pop_bindless_index(set, 5);
            benchmark::DoNotOptimize(index);
            kiln__release_bindless_index(set, 5, index);
        }
    }
    state.counters["ns_per_pair"] = benchmark::Counter((double)state.iterations() * per_thread,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BindlessAcquireRelease)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr uint32_t kSide = 2048;
constexpr uint64_t kImageBytes = (uint64_t)kSide * kSide * 4;

void BM_ImageUploadAndReadBack(benchmark::State &state)
{
    kiln_device *device = shared_device();
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    std::vector<uint8_t> pixels(kImageBytes), back(kImageBytes);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (uint8_t)(i * 31);
    kiln_image_info info;
    kiln_CreateImageInfo(&info, kSide, kSide);
    info.flags = KILN_IMAGE_SAMPLED | KILN_IMAGE_TRANSFER_DST | KILN_IMAGE_TRANSFER_SRC | KILN_IMAGE_DEVICE_LOCAL;
    kiln_image_handle image = kiln_CreateImage(device, &info);
    for (auto _ : state) {
        if (!kiln_UploadImagePixels(device, pixels.data(), kImageBytes, image, kSide, kSide) ||
            !kiln_CopyImageToMemory(device, image, back.data())) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    if (memcmp(pixels.data(), back.data(), kImageBytes) != 0) state.SkipWithError("read back differs");
    kiln_FreeHandleNow(image);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kImageBytes * 2);
}
BENCHMARK(BM_ImageUploadAndReadBack)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State &state)
{
    std::vector<uint8_t> pixels(kImageBytes, 7), back(kImageBytes);
    for (auto _ : state) {
        memcpy(back.data(), pixels.data(), kImageBytes);
        memcpy(pixels.data(), back.data(), kImageBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kImageBytes * 2);
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

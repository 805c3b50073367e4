// Atlas packing (again, and into new memory), bitmap conversion (the whole call and its pixel
// loop) against a plain copy of the same bytes, and one CPU profile zone begin/end pair.
#include <benchmark/benchmark.h>

#include <string.h>

#include <random>
#include <vector>

#include "kiln_internal.h"
#include "kiln_overlay_internal.h"

namespace {

struct ThousandBitmaps {
    kiln_image_collection collection;
    ThousandBitmaps()
    {
        kiln_CreateImageCollection(&collection, 37, 1000);
        std::mt19937 random(7);
        std::uniform_int_distribution<uint32_t> side(16, 256);
        for (int i = 0; i < 1000; ++i) {
            kiln_bitmap bitmap;
            kiln_CreateBitmap(&bitmap, side(random), side(random), 37);
            memset(bitmap.data, i & 0xFF, bitmap.size);
            kiln_AddImageCollectionBitmap(&collection, &bitmap);
        }
    }
    ~ThousandBitmaps() { kiln_FreeImageCollection(&collection); }
};

// Packing again, as the editor does when a shape is added: placement and the layer pixels.
void PackThousandBitmaps(benchmark::State &state)
{
    ThousandBitmaps bitmaps;
    kiln__pack_image_collection(&bitmaps.collection, 2048, 2048);
    for (auto _ : state) benchmark::DoNotOptimize(kiln__pack_image_collection(&bitmaps.collection, 2048, 2048));
    state.counters["layers"] = bitmaps.collection.layer_count;
}
BENCHMARK(PackThousandBitmaps)->Unit(benchmark::kMillisecond);

// The first packing of a collection: the layers land in memory never touched before.
void PackThousandBitmapsIntoNewMemory(benchmark::State &state)
{
    ThousandBitmaps bitmaps;
    kiln_image_collection &c = bitmaps.collection;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kiln__pack_image_collection(&c, 2048, 2048));
        state.PauseTiming();
        kiln__free_unshared(c.packed_pixels, c.packed_size);
        c.packed_pixels = nullptr;
        c.packed_size = 0;
        state.ResumeTiming();
    }
}
BENCHMARK(PackThousandBitmapsIntoNewMemory)->Unit(benchmark::kMillisecond);

constexpr uint32_t kSide = 1024;

// kiln_ConvertBitmap whole: the new block, the pixel loop, the old block freed.
void ConvertRgbToRgba(benchmark::State &state)
{
    kiln_bitmap source;
    kiln_CreateBitmap(&source, kSide, kSide, 23);
    memset(source.data, 0x5A, source.size);
    kiln_bitmap bitmap{};
    for (auto _ : state) {
        state.PauseTiming();
        kiln_CopyBitmap(&source, &bitmap);
        state.ResumeTiming();
        kiln_ConvertBitmap(&bitmap, 37, 255);
        benchmark::DoNotOptimize(bitmap.data);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * source.size);
    kiln_FreeBitmap(&bitmap);
    kiln_FreeBitmap(&source);
}
BENCHMARK(ConvertRgbToRgba)->Unit(benchmark::kMicrosecond);

// The pixel loop alone, between the same kind of blocks as the copy below.
void ConvertRgbToRgbaPixels(benchmark::State &state)
{
    std::vector<uint8_t> in((size_t)kSide * kSide * 3, 0x5A), out((size_t)kSide * kSide * 4);
    for (auto _ : state) {
        kiln__convert_pixels(in.data(), 3, out.data(), 4, (uint64_t)kSide * kSide, 255);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * in.size());
}
BENCHMARK(ConvertRgbToRgbaPixels)->Unit(benchmark::kMicrosecond);

void MemcpySameBytes(benchmark::State &state)
{
    std::vector<uint8_t> in((size_t)kSide * kSide * 3, 0x5A), out(in.size());
    for (auto _ : state) {
        memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * in.size());
}
BENCHMARK(MemcpySameBytes)->Unit(benchmark::kMicrosecond);

void CpuZonePair(benchmark::State &state)
{
    std::vector<uint8_t> memory(1u << 20);
    kiln_context context{};
    context.id = KILN_OBJECT_ID(KILN_OBJECT_CONTEXT);
    auto *profiling = new kiln_profiling{};
    profiling->cpu.recording = 1;
    profiling->cpu.smoothing = 0.1f;
    context.profiling = profiling;
    uint32_t n = 0;
    for (auto _ : state) {
        kiln_BeginCpuProfileZone(&context, "Zone");
        kiln_EndCpuProfileZone(&context);
        if (++n == 200) {
            state.PauseTiming();
            profiling->cpu.zone_count = 0;
            n = 0;
            state.ResumeTiming();
        }
    }
    delete profiling;
}
BENCHMARK(CpuZonePair);

} // namespace

BENCHMARK_MAIN();

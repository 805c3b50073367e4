// The shape decoder's PNG decode beside stb_image's and libpng's on the same files, each figure
// beside its target: a PNG decodes within 1.5x the faster of the two ("ratio": the editor's time
// over the faster one's), and a file under 1 MB within 2 s. The files:
//   - BM_OneBit11585: a 16 KB one-bit grey PNG of 11585 x 11585 (half a gigabyte of RGBA8);
//   - BM_EightOneBit4096: eight one-bit 4096 x 4096 PNGs, one after the other;
//   - BM_ZeroRgba11585: an all-zero 8-bit RGBA PNG of 11585 x 11585 (520 KB);
//   - BM_Gradient2048: a smooth RGB gradient of 2048 x 2048 as stb_image_write writes it;
//   - BM_Noise4096: RGBA noise of 4096 x 4096 stored uncompressed (67 MB, past 16 MiB);
//   - BM_Palette4Bit4096, BM_InterlacedRgba16Bit2048: a 4-bit paletted noise image with a tRNS,
//     and an interlaced 16-bit RGBA noise image, compressed;
//   - BM_DamagedOneBit11585: the one-bit 11585 PNG with one bit of its data chunk flipped, and
//     BM_TextBomb: a sprite with 900 MiB of compressed text: refused, and opened, in milliseconds
//     (stb_image reads neither CRCs nor text; libpng finds the damage after the last row).
#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <stb_image.h>
#include <stb_image_write.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

#include "render/shape_library.h"
#include "tests/editor/hostile_files.h"
#include "tests/render/libpng_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr double kRatioTarget = 1.5;
constexpr double kSmallFileTargetMs = 2000.0;
// A damaged file refused, or a bomb passed over, within this.
constexpr double kRefusalTargetMs = 20.0;

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A chunk of `type` and `data` at the end of `png`.
void AddChunk(Bytes *png, const char *type, const Bytes &data)
{
    hostile_files::PushBigEndian32(png, (uint32_t)data.size());
    png->insert(png->end(), type, type + 4);
    png->insert(png->end(), data.begin(), data.end());
    hostile_files::PushBigEndian32(png, (uint32_t)crc32(0, png->data() + png->size() - data.size() - 4, (uInt)data.size() + 4));
}

// A PNG of the given header and rows (filter bytes included), compressed at `level`, with a
// palette of 16 entries and their alphas for a paletted one, and `extra` chunks before the data.
Bytes PngOfRows(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour, bool interlaced, const Bytes &rows, int level,
                const std::vector<std::pair<const char *, Bytes>> &extra = {})
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, header;
    hostile_files::PushBigEndian32(&header, width);
    hostile_files::PushBigEndian32(&header, height);
    header.insert(header.end(), {depth, colour, 0, 0, (uint8_t)(interlaced ? 1 : 0)});
    AddChunk(&png, "IHDR", header);
    if (colour == 3) {
        Bytes palette, alphas;
        for (int i = 0; i < 16; ++i) palette.insert(palette.end(), {(uint8_t)(i * 16), (uint8_t)(255 - i * 16), (uint8_t)(i * 7)});
        for (int i = 0; i < 16; ++i) alphas.push_back((uint8_t)(i * 17));
        AddChunk(&png, "PLTE", palette);
        AddChunk(&png, "tRNS", alphas);
    }
    for (const auto &chunk : extra) AddChunk(&png, chunk.first, chunk.second);
    uLongf size = compressBound((uLong)rows.size());
    Bytes zlib(size);
    compress2(zlib.data(), &size, rows.data(), (uLong)rows.size(), level);
    zlib.resize(size);
    AddChunk(&png, "IDAT", zlib);
    AddChunk(&png, "IEND", {});
    return png;
}

Bytes Gradient(uint32_t side)
{
    Bytes image((size_t)side * side * 3);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            uint8_t *pixel = image.data() + ((size_t)y * side + x) * 3;
            pixel[0] = (uint8_t)(x * 255 / side), pixel[1] = (uint8_t)(y * 255 / side), pixel[2] = (uint8_t)((x + y) * 127 / side);
        }
    Bytes png;
    stbi_write_png_to_func([](void *context, void *data, int size) {
        auto *out = (Bytes *)context;
        out->insert(out->end(), (uint8_t *)data, (uint8_t *)data + size);
    }, &png, (int)side, (int)side, 3, image.data(), (int)side * 3);
    return png;
}

// What a file set is held to: decoded within the ratio of the others' time, or opened or refused
// (as damaged) in milliseconds, where the others' time says nothing of the editor's.
enum class Held { side_by_side, opened_fast, refused_fast };

// Decodes every file with each decoder and reports the editor's time (the benchmark's own), the
// others' and the ratio.
void DecodeSideBySide(benchmark::State &state, const std::function<std::vector<Bytes>()> &make, Held held = Held::side_by_side)
{
    const bool refused = held == Held::refused_fast;
    static std::vector<Bytes> files; // one set at a time: the sets are large
    files = make();
    size_t bytes = 0;
    for (const Bytes &file : files) bytes = std::max(bytes, file.size());
    auto run = [&](const std::function<bool(const Bytes &)> &decode) {
        double best = 1e30;
        for (int round = 0; round < 2; ++round) {
            const auto start = std::chrono::steady_clock::now();
            for (const Bytes &file : files)
                if (!decode(file)) state.SkipWithError("a decoder refused an image it should open");
            best = std::min(best, MsSince(start));
        }
        return best;
    };
    auto ours = [&](const Bytes &file) {
        uint32_t width = 0, height = 0;
        if (gmr_editor::CheckShapeImage(file.data(), file.size(), 16384, &width, &height) != gmr_editor::shape_image_fits) return refused;
        const gmr_editor::DecodedPixels pixels = gmr_editor::DecodeShapePixels(file.data(), file.size(), width, height);
        return (pixels != nullptr) != refused;
    };
    double ours_ms = 1e30;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const Bytes &file : files)
            if (!ours(file)) state.SkipWithError(refused ? "the editor opened a damaged image" : "the editor refused an image");
        const double ms = MsSince(start);
        ours_ms = std::min(ours_ms, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["ours_ms"] = ours_ms;
    if (held != Held::side_by_side) {
        bench_targets::TargetAtMost(state, "ours_ms", kRefusalTargetMs);
    } else {
        const double stb_ms = run([](const Bytes &file) {
            int w = 0, h = 0, channels = 0;
            stbi_uc *pixels = stbi_load_from_memory(file.data(), (int)file.size(), &w, &h, &channels, 4);
            stbi_image_free(pixels);
            return pixels != nullptr;
        });
        const double libpng_ms = run([](const Bytes &file) {
            uint32_t w = 0, h = 0;
            uint8_t *pixels = libpng_reference::Decode(file.data(), file.size(), &w, &h);
            free(pixels);
            return pixels != nullptr;
        });
        state.counters["stb_ms"] = stb_ms;
        state.counters["libpng_ms"] = libpng_ms;
        bench_targets::AtMost(state, "ratio", ours_ms / std::min(stb_ms, libpng_ms), kRatioTarget);
        if (bytes < (1u << 20)) bench_targets::TargetAtMost(state, "ours_ms", kSmallFileTargetMs);
    }
    files.clear();
    files.shrink_to_fit();
}

void BM_OneBit11585(benchmark::State &state)
{
    DecodeSideBySide(state, [] { return std::vector<Bytes>{hostile_files::BlackOneBitPng(11585, 11585)}; });
}
BENCHMARK(BM_OneBit11585)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EightOneBit4096(benchmark::State &state)
{
    DecodeSideBySide(state, [] {
        std::vector<Bytes> files;
        for (uint8_t i = 0; i < 8; ++i) files.push_back(hostile_files::Tagged(hostile_files::BlackOneBitPng(4096, 4096), i));
        return files;
    });
}
BENCHMARK(BM_EightOneBit4096)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ZeroRgba11585(benchmark::State &state)
{
    DecodeSideBySide(state, [] {
        return std::vector<Bytes>{hostile_files::PngOf(11585, 11585, 8, 6, hostile_files::ZerosZlib(hostile_files::PngRowBytes(11585, 11585, 32)))};
    });
}
BENCHMARK(BM_ZeroRgba11585)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Gradient2048(benchmark::State &state)
{
    DecodeSideBySide(state, [] { return std::vector<Bytes>{Gradient(2048)}; });
}
BENCHMARK(BM_Gradient2048)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Noise4096(benchmark::State &state)
{
    DecodeSideBySide(state, [] { return std::vector<Bytes>{PngOfRows(4096, 4096, 8, 6, false, hostile_files::NoiseRows(4096, 4096, 32, false, 1), 0)}; });
}
BENCHMARK(BM_Noise4096)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Palette4Bit4096(benchmark::State &state)
{
    DecodeSideBySide(state, [] { return std::vector<Bytes>{PngOfRows(4096, 4096, 4, 3, false, hostile_files::NoiseRows(4096, 4096, 4, false, 1), 6)}; });
}
BENCHMARK(BM_Palette4Bit4096)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InterlacedRgba16Bit2048(benchmark::State &state)
{
    DecodeSideBySide(state, [] { return std::vector<Bytes>{PngOfRows(2048, 2048, 16, 6, true, hostile_files::NoiseRows(2048, 2048, 64, true, 1), 6)}; });
}
BENCHMARK(BM_InterlacedRgba16Bit2048)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DamagedOneBit11585(benchmark::State &state)
{
    DecodeSideBySide(state, [] {
        Bytes png = hostile_files::BlackOneBitPng(11585, 11585);
        png[png.size() - 12 - 4 - 100] ^= 0x08; // inside the data chunk, before its CRC
        return std::vector<Bytes>{png};
    }, Held::refused_fast);
}
BENCHMARK(BM_DamagedOneBit11585)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TextBomb(benchmark::State &state)
{
    DecodeSideBySide(state, [] {
        Bytes text = {'B', 'o', 'm', 'b', 0, 0};
        const Bytes zeros = hostile_files::ZerosZlib(900ull << 20);
        text.insert(text.end(), zeros.begin(), zeros.end());
        return std::vector<Bytes>{PngOfRows(20, 20, 8, 6, false, hostile_files::NoiseRows(20, 20, 32, false, 1), 6, {{"zTXt", text}})};
    }, Held::opened_fast);
}
BENCHMARK(BM_TextBomb)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();

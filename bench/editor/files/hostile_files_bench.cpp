// Files of a few bytes opened as someone else's library, each against the time and memory it may
// cost: a file that small must never cost gigabytes or seconds.
//   - BM_OneHeaderOnTwentyLines: a library naming one 18-byte TGA header that claims 16384 x 16384
//     pixels (the software driver's largest side) on 20 shape lines, loaded with the editor's shape
//     callback and attached, as a library load does;
//   - BM_OneHeaderClaimingTheDeviceSide: the same header on one line;
//   - BM_LayoutSections: a window-layout text of 100,000 window sections through LoadLayoutText;
//   - BM_LayoutTablesSaved: 1,023 table sections of 12 columns (236 KB) loaded, then saved as the
//     editor saves "imgui.ini" at exit and after a named layout is applied;
//   - BM_SharedNotesEntries: a library file of a megabyte whose inventory lists 14,563 author
//     notes entries over one 512 KB run of bytes, and BM_SharedShapeEntries: 2,849 shape entries
//     over one 128 KB run, each named on a shape line; both opened as the load job opens a file
//     (the library with the editor's shape callback, its notes, its shapes attached), and the
//     library pools left grown after it reported;
//   - BM_SameNamedEffects/n: n effects all named "E" (4,000 in 100 KB, 16,000 in 400 KB);
//     BM_NamesCutAlike: 9,000 effects whose 70-byte names differ only past the 63 a name keeps;
//     BM_NestedFolders: 8,000 folders each in the one before; BM_NestedSubEffects: 4,000
//     sub-effects each under the one before; BM_PackageEntries: an inventory of 100,000 entries.
//     Each through gmr_LoadEffectLibraryFromMemory, against the budget of any file under 1 MB:
//     opened or refused in 2 s, with at most 256 MiB more resident at its peak;
//   - shapes against the budget of a file under 1 MB (at most 256 MiB beyond the pixels of the
//     images it really holds; opened or refused in under 2 s, or 5 s for images of the software
//     driver's side limit, or as many pixels: half a gigabyte of RGBA8 written and uploaded; the
//     decode alone beside other decoders is png_decode_bench's): BM_OneBitPngOf11585Square (a real 16 KB PNG of
//     half a gigabyte of RGBA8, at the side limit: 5 s), BM_RgbaPngOf11585Square (the same image as
//     a 520 KB 8-bit RGBA PNG: 2 s), BM_SixteenBitRgbaPngOf11585x11000 and
//     BM_InterlacedSixteenBitRgbaPngOf11585x11000 (989 KB and 1 MB of 16-bit RGBA, 486 MiB of
//     RGBA8), BM_InterlacedRgbaPngOf11585Square (521 KB of interlaced 8-bit RGBA) (5 s each),
//     BM_EmptyBlocksPngOf1Pixel (a 1 MB compressed stream of 799,000 empty blocks of fixed codes
//     before the one pixel: decoded in milliseconds, 10 ms and 16 MiB with the library's load),
//     BM_EightOneBitPngsOf4096Square (at the side limit every device has, as many pixels as one at
//     the driver's: 5 s), BM_PicHeaderOf11585Square (6 KB: no shape image),
//     BM_HundredOnePixelFrameClaims (100 PNGs of a hundred bytes, each claiming 65,536 frames of one
//     pixel) and BM_HundredFrameClaimsAtTheBound (the same with frames of 2 x 2, the smallest a
//     frame may be: the first fills one load's frames), BM_SubsampledProgressiveJpegOf11585Square
//     (66 KB) and BM_GreyProgressiveJpegOf11585Square (263 KB: both refused before decoding), and
//     BM_ProgressiveJpegOf8192Square (a real progressive JPEG of flat blocks, decoded: 5 s, and
//     256 MiB beyond its pixels plus 192 bytes a byte of its file for the coefficients).
// Each prints its figure beside its target: milliseconds a run, and for the shapes the peak
// resident memory a load adds (the process's high-water mark, reset before the load). Author
// notes of "](" over and over are measured beside the other markdown figures, in markdown_bench.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include "bench_targets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/files/file_jobs.h"
#include "editor/library_internals.h"
#include "editor/shell/editor.h"
#include "editor/shell/layout.h"
#include "render/shape_library.h"
#include "tests/editor/headless_imgui.h"
#include "tests/editor/hostile_files.h"

namespace {

constexpr double kShapeTargetMs = 10.0;
constexpr double kShapeTargetMiB = 16.0;
constexpr double kLayoutTargetMs = 20.0;
// A file under 1 MB: opened or refused within this, with at most this much beyond its pixels.
constexpr double kFileTargetMs = 2000.0;
constexpr double kFileTargetMiB = 256.0;
// An image at the software driver's side limit (or as many pixels): decoded and attached within this.
constexpr double kSideImageTargetMs = 5000.0;

// A /proc/self/status value in KiB ("VmRSS:", "VmHWM:"), or -1.
long StatusKiB(const char *key)
{
    FILE *file = fopen("/proc/self/status", "r");
    if (!file) return -1;
    char line[256];
    long value = -1;
    const size_t length = strlen(key);
    while (fgets(line, sizeof(line), file))
        if (strncmp(line, key, length) == 0) {
            value = strtol(line + length, nullptr, 10);
            break;
        }
    fclose(file);
    return value;
}

// Sets the process's resident high-water mark back to what is resident now; false when the
// kernel does not allow it.
bool ResetPeakResident()
{
    FILE *file = fopen("/proc/self/clear_refs", "w");
    if (!file) return false;
    const bool written = fputs("5", file) >= 0;
    return fclose(file) == 0 && written;
}

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void Report(benchmark::State &state, double ms, double target_ms)
{
    bench_targets::AtMost(state, "ms", ms, target_ms);
    state.SetLabel(ms <= target_ms ? "within target" : "OVER target");
}

struct ShapeScene {
    std::unique_ptr<gmr_editor::Editor> editor;
    ShapeScene()
    {
        gmr_Initialise(1, 256ull << 20);
        editor = std::make_unique<gmr_editor::Editor>();
        editor->max_image_size = hostile_files::kDeviceSide;
    }
    // What an attach leaves in the editor, dropped so that every run starts alike.
    void Clear()
    {
        gmr_editor::ClearShapeMap(&editor->shapes);
        kiln_FreeImageCollection(&editor->preview_render_set.images.shape_collection);
        kiln_FreeImageCollection(&editor->preview_render_set.images.color_ramp_collection);
        for (gmr_editor::Notification &notice : editor->notifications) gmr__stream_free(&notice.body);
        editor->notifications.free();
        editor->pending_shape_deletions.free();
    }
};

ShapeScene &TheShapeScene()
{
    static ShapeScene scene;
    return scene;
}

// The package is made once the library is initialised. `held_mib` is what the images the file
// really holds take as RGBA8, beyond which the budget counts; `side_limit` 0 is the limit of a
// device not yet known.
void LoadAndAttach(benchmark::State &state, std::vector<uint8_t> (*make_package)(), double target_ms = kShapeTargetMs,
                   double target_mib = kShapeTargetMiB, double held_mib = 0.0,
                   uint32_t side_limit = hostile_files::kDeviceSide)
{
    ShapeScene &scene = TheShapeScene();
    const std::vector<uint8_t> package = make_package();
    gmr_editor::Editor &editor = *scene.editor;
    editor.max_image_size = side_limit;
    double ms = 0.0, peak_mib = -1.0;
    // A first load builds the library's tables, once a process: it is no cost of the file.
    static bool warm = false;
    if (!warm) {
        gmr_FreeLibrary(gmr_LoadEffectLibraryFromMemory(package.data(), package.size(), gmr_editor::LoadLibraryShapeCallback,
                                                        nullptr, &editor));
        editor.DiscardDecodedShapes(gmr_editor::shape_target_library);
        warm = true;
    }
    for (auto _ : state) {
        const long resident = StatusKiB("VmRSS:");
        const bool peak_known = ResetPeakResident() && resident >= 0;
        const auto start = std::chrono::steady_clock::now();
        gmr_effect_library *library = gmr_LoadEffectLibraryFromMemory(package.data(), package.size(),
                                                                      gmr_editor::LoadLibraryShapeCallback, nullptr, &editor);
        const bool attached = editor.AttachLibraryShapes(gmr_editor::shape_target_library, library);
        const double elapsed = Since(start);
        state.SetIterationTime(elapsed / 1000.0);
        ms = std::max(ms, elapsed);
        if (peak_known) peak_mib = std::max(peak_mib, (double)(StatusKiB("VmHWM:") - resident) / 1024.0);
        if (!attached) state.SkipWithError("the library did not attach");
        gmr_FreeLibrary(library);
        scene.Clear();
    }
    editor.max_image_size = hostile_files::kDeviceSide;
    state.counters["package_bytes"] = (double)package.size();
    state.counters["held_MiB"] = held_mib;
    bench_targets::AtMost(state, "peak_MiB", peak_mib, held_mib + target_mib);
    Report(state, ms, target_ms);
    if (peak_mib > held_mib + target_mib) state.SetLabel("memory OVER target");
}

// RGBA8 MiB of `count` images of width x height.
double HeldMiB(uint32_t count, uint32_t width, uint32_t height) { return count * 4.0 * width * height / (1 << 20); }

void BM_OneHeaderOnTwentyLines(benchmark::State &state)
{
    LoadAndAttach(state, hostile_files::TwentyLinesOfOneHeader);
}
BENCHMARK(BM_OneHeaderOnTwentyLines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OneHeaderClaimingTheDeviceSide(benchmark::State &state)
{
    LoadAndAttach(state, [] {
        using namespace hostile_files;
        return ShapeLinesLibrary(TgaHeader(kDeviceSide, kDeviceSide), 1);
    });
}
BENCHMARK(BM_OneHeaderClaimingTheDeviceSide)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OneBitPngOf11585Square(benchmark::State &state)
{
    LoadAndAttach(
        state, [] { return hostile_files::ShapesLibrary({{"black.png", hostile_files::BlackOneBitPng(11585, 11585), 1, 11585, 11585}}); },
        kSideImageTargetMs, kFileTargetMiB, HeldMiB(1, 11585, 11585));
}
BENCHMARK(BM_OneBitPngOf11585Square)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same size in 8-bit RGBA (transparent black, 520 KB): a decoder that inflated the rows whole
// would hold them, as large as the pixels, beside the image it decodes them into.
void BM_RgbaPngOf11585Square(benchmark::State &state)
{
    LoadAndAttach(
        state,
        [] {
            using namespace hostile_files;
            return ShapesLibrary({{"clear.png", PngOf(11585, 11585, 8, 6, ZerosZlib(PngRowBytes(11585, 11585, 32))), 1, 11585, 11585}});
        },
        kFileTargetMs, kFileTargetMiB, HeldMiB(1, 11585, 11585));
}
BENCHMARK(BM_RgbaPngOf11585Square)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// 16-bit RGBA, transparent black, 11585 x 11000: twice the RGBA8 in rows to inflate.
std::vector<uint8_t> SixteenBitRgbaPng(uint8_t interlace)
{
    using namespace hostile_files;
    const uint32_t width = 11585, height = 11000;
    const uint64_t rows = interlace ? InterlacedPngRowBytes(width, height, 64) : PngRowBytes(width, height, 64);
    return ShapesLibrary({{"deep.png", PngOf(width, height, 16, 6, ZerosZlib(rows), interlace), 1, width, height}});
}

void BM_SixteenBitRgbaPngOf11585x11000(benchmark::State &state)
{
    LoadAndAttach(state, [] { return SixteenBitRgbaPng(0); }, kSideImageTargetMs, kFileTargetMiB, HeldMiB(1, 11585, 11000));
}
BENCHMARK(BM_SixteenBitRgbaPngOf11585x11000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InterlacedSixteenBitRgbaPngOf11585x11000(benchmark::State &state)
{
    LoadAndAttach(state, [] { return SixteenBitRgbaPng(1); }, kSideImageTargetMs, kFileTargetMiB, HeldMiB(1, 11585, 11000));
}
BENCHMARK(BM_InterlacedSixteenBitRgbaPngOf11585x11000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InterlacedRgbaPngOf11585Square(benchmark::State &state)
{
    LoadAndAttach(
        state,
        [] {
            using namespace hostile_files;
            const std::vector<uint8_t> zlib = ZerosZlib(InterlacedPngRowBytes(11585, 11585, 32));
            return ShapesLibrary({{"clear.png", PngOf(11585, 11585, 8, 6, zlib, 1), 1, 11585, 11585}});
        },
        kSideImageTargetMs, kFileTargetMiB, HeldMiB(1, 11585, 11585));
}
BENCHMARK(BM_InterlacedRgbaPngOf11585Square)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One pixel (a filter byte and four samples) behind 799,000 empty blocks: 1 MB of stream that an
// inflater must walk block by block.
void BM_EmptyBlocksPngOf1Pixel(benchmark::State &state)
{
    LoadAndAttach(state, [] {
        using namespace hostile_files;
        return ShapesLibrary({{"dot.png", PngOf(1, 1, 8, 6, EmptyBlocksZlib({0, 10, 20, 30, 255}, 799000)), 1, 1, 1}});
    });
}
BENCHMARK(BM_EmptyBlocksPngOf1Pixel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EightOneBitPngsOf4096Square(benchmark::State &state)
{
    LoadAndAttach(
        state,
        [] {
            const std::vector<uint8_t> png = hostile_files::BlackOneBitPng(4096, 4096);
            std::vector<hostile_files::ShapeEntry> shapes;
            for (uint8_t i = 0; i < 8; ++i) shapes.push_back({"black" + std::to_string(i) + ".png", hostile_files::Tagged(png, i), 1, 4096, 4096});
            return hostile_files::ShapesLibrary(shapes);
        },
        kSideImageTargetMs, kFileTargetMiB, HeldMiB(8, 4096, 4096), 0);
}
BENCHMARK(BM_EightOneBitPngsOf4096Square)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PicHeaderOf11585Square(benchmark::State &state)
{
    LoadAndAttach(
        state, [] { return hostile_files::ShapesLibrary({{"claim.pic", hostile_files::PicHeader(11585, 11585, 6000), 1, 11585, 11585}}); },
        kFileTargetMs, kFileTargetMiB);
}
BENCHMARK(BM_PicHeaderOf11585Square)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Progressive JPEGs: the decoder holds every component's plane and coefficients beside the pixels,
// 192 bytes an 8 x 8 block. A 66 KB 4:2:0 file claiming 11585 x 11585 (a bit for each chroma
// block, not for its luma) and a 263 KB grey one (a bit a block, 384 MiB held) are refused before
// decoding; an 8192 x 8192 4:2:0 one of flat blocks (4 bits a DC code, 288 MiB held) decodes, its
// decode allowed 256 MiB beyond its pixels and 192 bytes for each byte of its file.
void BM_SubsampledProgressiveJpegOf11585Square(benchmark::State &state)
{
    LoadAndAttach(
        state,
        [] {
            using namespace hostile_files;
            return ShapesLibrary({{"claim.jpg", ProgressiveJpeg(11585, 11585, {0x22, 0x11, 0x11}, nullptr, 66 << 10), 1, 11585, 11585}});
        },
        kFileTargetMs, kFileTargetMiB);
}
BENCHMARK(BM_SubsampledProgressiveJpegOf11585Square)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GreyProgressiveJpegOf11585Square(benchmark::State &state)
{
    LoadAndAttach(
        state,
        [] {
            using namespace hostile_files;
            return ShapesLibrary({{"claim.jpg", ProgressiveJpeg(11585, 11585, {0x11}, nullptr, 263 << 10), 1, 11585, 11585}});
        },
        kFileTargetMs, kFileTargetMiB);
}
BENCHMARK(BM_GreyProgressiveJpegOf11585Square)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

std::vector<uint8_t> ProgressivePhotoOf8192Square()
{
    return hostile_files::ProgressiveJpeg(8192, 8192, {0x22, 0x11, 0x11}, hostile_files::LumaSteps);
}

void BM_ProgressiveJpegOf8192Square(benchmark::State &state)
{
    const double file_mib = (double)ProgressivePhotoOf8192Square().size() / (1 << 20);
    LoadAndAttach(
        state, [] { return hostile_files::ShapesLibrary({{"photo.jpg", ProgressivePhotoOf8192Square(), 1, 8192, 8192}}); },
        kSideImageTargetMs, kFileTargetMiB + 192.0 * file_mib, HeldMiB(1, 8192, 8192));
}
BENCHMARK(BM_ProgressiveJpegOf8192Square)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// 100 sheets of 256 x 256 black pixels (distinct bytes), each claiming 65,536 frames of
// `frame_side` x `frame_side` pixels.
std::vector<uint8_t> HundredFrameClaims(uint32_t frame_side)
{
    const uint32_t sheet = 256 * frame_side;
    const std::vector<uint8_t> png = hostile_files::BlackOneBitPng(sheet, sheet);
    std::vector<hostile_files::ShapeEntry> shapes;
    for (uint8_t i = 0; i < 100; ++i)
        shapes.push_back({"frames" + std::to_string(i) + ".png", hostile_files::Tagged(png, i), 65536, frame_side, frame_side});
    return hostile_files::ShapesLibrary(shapes);
}

void BM_HundredOnePixelFrameClaims(benchmark::State &state)
{
    LoadAndAttach(state, [] { return HundredFrameClaims(1); }, kFileTargetMs, kFileTargetMiB);
}
BENCHMARK(BM_HundredOnePixelFrameClaims)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HundredFrameClaimsAtTheBound(benchmark::State &state)
{
    LoadAndAttach(state, [] { return HundredFrameClaims(2); }, kFileTargetMs, kFileTargetMiB, HeldMiB(1, 512, 512));
}
BENCHMARK(BM_HundredFrameClaimsAtTheBound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LayoutSections(benchmark::State &state)
{
    gmr_editor::PaneLayout layout;
    ImGuiContext *context = CreateHeadlessImGui(layout);
    const std::string text = hostile_files::LayoutSections(100000);
    double ms = 0.0;
    bool cut = false;
    for (auto _ : state) {
        ImGui::ClearIniSettings();
        const auto start = std::chrono::steady_clock::now();
        cut = gmr_editor::LoadLayoutText(text.data(), text.size());
        const double elapsed = Since(start);
        state.SetIterationTime(elapsed / 1000.0);
        ms = std::max(ms, elapsed);
    }
    ImGui::DestroyContext(context);
    if (!cut) state.SkipWithError("the text was not cut");
    state.counters["text_MB"] = (double)text.size() / 1e6;
    Report(state, ms, kLayoutTargetMs);
}
BENCHMARK(BM_LayoutSections)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

constexpr double kFileBudgetMs = 2000.0;
constexpr double kFileBudgetMiB = 256.0;

// One library load of the package a run, timed and its resident peak measured, against the
// budget of a file under 1 MB, or `target_mib`. The package is made once the library is initialised.
void LoadWithinBudget(benchmark::State &state, const std::function<std::vector<uint8_t>()> &make_package,
                      double target_mib = kFileBudgetMiB)
{
    TheShapeScene();
    const std::vector<uint8_t> package = make_package();
    double ms = 0.0, peak_mib = -1.0;
    uint32_t result = 0;
    for (auto _ : state) {
        const long resident = StatusKiB("VmRSS:");
        const bool peak_known = ResetPeakResident() && resident >= 0;
        const auto start = std::chrono::steady_clock::now();
        gmr_effect_library *library =
            gmr_LoadEffectLibraryFromMemory(package.data(), package.size(), nullptr, nullptr, nullptr);
        const double elapsed = Since(start);
        state.SetIterationTime(elapsed / 1000.0);
        ms = std::max(ms, elapsed);
        if (peak_known) peak_mib = std::max(peak_mib, (double)(StatusKiB("VmHWM:") - resident) / 1024.0);
        if (!library) state.SkipWithError("the load gave no library");
        result = gmr_GetLibraryLoadError(library);
        gmr_FreeLibrary(library);
    }
    state.counters["package_KB"] = (double)package.size() / 1000.0;
    state.counters["load_error"] = (double)result;
    state.counters["peak_MiB"] = peak_mib;
    state.counters["target_MiB"] = target_mib;
    Report(state, ms, kFileBudgetMs);
    if (peak_mib > target_mib) state.SetLabel("memory OVER target");
}

void BM_SameNamedEffects(benchmark::State &state)
{
    const uint32_t count = (uint32_t)state.range(0);
    LoadWithinBudget(state, [count] { return text_composer::Package(text_composer::NamedEffectsText(count, {"E"})); });
}
BENCHMARK(BM_SameNamedEffects)->Arg(4000)->Arg(16000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NamesCutAlike(benchmark::State &state)
{
    std::vector<std::string> names;
    for (char last = 'a'; last <= 'z'; ++last) names.push_back(std::string(69, 'n') + last);
    LoadWithinBudget(state, [&names] { return text_composer::Package(text_composer::NamedEffectsText(9000, names)); });
}
BENCHMARK(BM_NamesCutAlike)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NestedFolders(benchmark::State &state)
{
    LoadWithinBudget(state, [] { return text_composer::Package(text_composer::NestedFoldersText(8000)); });
}
BENCHMARK(BM_NestedFolders)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NestedSubEffects(benchmark::State &state)
{
    LoadWithinBudget(state, [] { return text_composer::Package(text_composer::NestedSubEffectsText(4000)); });
}
BENCHMARK(BM_NestedSubEffects)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PackageEntries(benchmark::State &state)
{
    LoadWithinBudget(state, [] { return hostile_files::ManyEntriesPackage(100000); });
}
BENCHMARK(BM_PackageEntries)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);


void BM_LayoutTablesSaved(benchmark::State &state)
{
    gmr_editor::PaneLayout layout;
    ImGuiContext *context = CreateHeadlessImGui(layout);
    const std::string text = hostile_files::LayoutTables(1023, 12);
    bool cut = gmr_editor::LoadLayoutText(text.data(), text.size());
    double ms = 0.0;
    size_t saved = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ImGui::SaveIniSettingsToMemory(&saved);
        const double elapsed = Since(start);
        state.SetIterationTime(elapsed / 1000.0);
        ms = std::max(ms, elapsed);
    }
    ImGui::DestroyContext(context);
    if (!cut) state.SkipWithError("the tables were not cut");
    state.counters["text_KB"] = (double)text.size() / 1e3;
    state.counters["saved_KB"] = (double)saved / 1e3;
    Report(state, ms, kLayoutTargetMs);
}
BENCHMARK(BM_LayoutTablesSaved)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Opens the package as the load job does, from a file in a folder of its own: the library with the
// editor's shape callback, its author notes, its shapes attached, then the pools given back.
void OpenAsTheLoadJobDoes(benchmark::State &state, const std::vector<uint8_t> &package)
{
    ShapeScene &scene = TheShapeScene();
    gmr_editor::Editor &editor = *scene.editor;
    char folder[] = "/tmp/gmr_hostile_bench_XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/hostile.gmr";
    FILE *file = fopen(path.c_str(), "wb");
    const bool written = file && fwrite(package.data(), 1, package.size(), file) == package.size();
    if (file) fclose(file);
    double ms = 0.0, peak_mib = -1.0, grown_mib = 0.0;
    uint32_t result = 0;
    for (auto _ : state) {
        if (!written) break;
        const uint64_t pools = gmr_GetAllocator()->total_pool_size;
        const long resident = StatusKiB("VmRSS:");
        const bool peak_known = ResetPeakResident() && resident >= 0;
        const auto start = std::chrono::steady_clock::now();
        gmr_effect_library *library = gmr_LoadEffectLibrary(path.c_str(), gmr_editor::LoadLibraryShapeCallback, nullptr, &editor);
        result = library ? gmr_GetLibraryLoadError(library) : (uint32_t)gmr_error_flag_unable_to_read_file;
        gmr_editor::AuthorNotesByPath notes;
        if (library && gmr_editor::IsAcceptedLoad(result)) {
            gmr_editor::ReadAuthorNotes(path.c_str(), library, &notes);
            editor.AttachLibraryShapes(gmr_editor::shape_target_library, library);
        }
        gmr__release_free_pools();
        const double elapsed = Since(start);
        state.SetIterationTime(elapsed / 1000.0);
        ms = std::max(ms, elapsed);
        if (peak_known) peak_mib = std::max(peak_mib, (double)(StatusKiB("VmHWM:") - resident) / 1024.0);
        grown_mib = std::max(grown_mib, (double)(gmr_GetAllocator()->total_pool_size - pools) / (1024.0 * 1024.0));
        gmr_FreeLibrary(library);
        scene.Clear();
    }
    unlink(path.c_str());
    rmdir(folder);
    if (!written) state.SkipWithError("the package could not be written");
    state.counters["file_MB"] = (double)package.size() / 1e6;
    state.counters["load_bits"] = (double)result;
    state.counters["peak_MiB"] = peak_mib;
    state.counters["target_MiB"] = kFileTargetMiB;
    state.counters["pools_grown_MiB"] = grown_mib;
    Report(state, ms, kFileTargetMs);
    if (peak_mib > kFileTargetMiB) state.SetLabel("memory OVER target");
}

void BM_SharedNotesEntries(benchmark::State &state)
{
    OpenAsTheLoadJobDoes(state, hostile_files::SharedNotesLibrary(14563, 512u << 10));
}
BENCHMARK(BM_SharedNotesEntries)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SharedShapeEntries(benchmark::State &state)
{
    OpenAsTheLoadJobDoes(state, hostile_files::SharedShapesLibrary(2849, 128u << 10));
}
BENCHMARK(BM_SharedShapeEntries)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

//-----------------------------------------------------------------------------
// Texts of many empty items: each item is a few bytes of text and, built, tens of kilobytes of
// graphs, so a text under 1 MB could hold far more than the budget's worth. One load builds at
// most GMR_LOAD_ITEM_FLOOR effects and emitters in such a text and refuses one of more before
// building any; each load is held to the budget of any file under 1 MB (2 s, 256 MiB):
//   - BM_EmptyEmitters: 33,000 empty emitters in one effect, a 983 KB text;
//   - BM_EmptyEffects: 33,000 empty effects of their own names (908 KB);
//   - BM_SameNamedEffects/20000: 20,000 effects all named "E" (500 KB);
//   - BM_EmittersAtTheBound: one effect of 511 empty emitters, the most one load of a text under
//     1 MB builds, and the dearest kind of item: what a text the bound admits may cost.
// Longer texts are held to sixteen times their size (one item for every 2 KB past the floor):
//   - BM_PaddedEmptyEmitters: 40,960 empty emitters of 281 bytes each, an 11 MB text: refused;
//   - BM_PaddedEmittersPastTheFloor: 5,120 empty emitters of 4.4 KB each (22 MB): built.
//-----------------------------------------------------------------------------

void BM_EmptyEmitters(benchmark::State &state)
{
    LoadWithinBudget(state, [] { return text_composer::Package(text_composer::EmptyEmittersText(33000)); });
}
BENCHMARK(BM_EmptyEmitters)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EmptyEffects(benchmark::State &state)
{
    LoadWithinBudget(state, [] {
        std::vector<std::string> names;
        // 'E', not "E": "E" + std::to_string(i) makes GCC 12 warn of an overflow that cannot be.
        for (uint32_t i = 0; i < 33000; ++i) names.push_back('E' + std::to_string(i));
        return text_composer::Package(text_composer::NamedEffectsText(33000, names));
    });
}
BENCHMARK(BM_EmptyEffects)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_SameNamedEffects)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EmittersAtTheBound(benchmark::State &state)
{
    LoadWithinBudget(state, [] { return text_composer::Package(text_composer::EmptyEmittersText(GMR_LOAD_ITEM_FLOOR - 1)); });
}
BENCHMARK(BM_EmittersAtTheBound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Sixteen times the package's size, in MiB.
double SixteenTimes(const std::vector<uint8_t> &package) { return 16.0 * (double)package.size() / (1 << 20); }

void BM_PaddedEmptyEmitters(benchmark::State &state)
{
    const auto make = [] { return text_composer::Package(text_composer::EmptyEmittersText(40960, 256)); };
    LoadWithinBudget(state, make, SixteenTimes(make()));
}
BENCHMARK(BM_PaddedEmptyEmitters)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PaddedEmittersPastTheFloor(benchmark::State &state)
{
    const auto make = [] { return text_composer::Package(text_composer::EmptyEmittersText(5120, 4200)); };
    LoadWithinBudget(state, make, SixteenTimes(make()));
}
BENCHMARK(BM_PaddedEmittersPastTheFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();

// A whole library load by path at scale: a generated package of a little over 100 MB of library
// text and no images (500 effects of nine emitters, every graph written as an editor writes it,
// colours, sizes and lives that differ from emitter to emitter, paths and forces on some), loaded
// with gmr_LoadEffectLibrary from a file in the page cache, on one thread.
//
// Targets: the whole load at least 250 MB/s of the package ("MB_per_s", wall time; "cpu_MB_per_s"
// counts the loading thread's CPU time, which a busy machine does not stretch), and a peak of at
// most twice the package's size ("peak_per_package": the resident set the first load adds, from
// the kernel's high-water mark, before the library's pool holds any page it could reuse). Beside
// them, the parse alone: the same text split into lines and pieces ("split_MB_per_s").
//
// The package is made in a child process, so that this process's pool has touched no page when
// the first load starts; it is written to a temporary folder and removed at the end.
//
// Measured on a shared 8-core machine at load 29 to 36 (wall figures there are a third to a half
// of the CPU figures): before the load took its text a piece at a time and its defaults from
// shared images, 243 MB/s by CPU time and a peak of 2.93 times the package (the whole text held
// beside the library); after, 231 to 241 MB/s by CPU time and 1.93 times. In instructions
// (callgrind, one load) 3.38 G before and 3.18 G after. Most of what is left is reading the
// numbers and settings of every graph line and touching the library's 200 MB as it is made.

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "../../tests/glimmora/text_composer.h"
#include "bench_scene.h"

namespace {

constexpr uint32_t kEffects = 500, kEmittersPerEffect = 9;
constexpr uint64_t kLoadMemory = 3ull << 30;

// A particle emitter's graphs made to differ: life, amount and size by index, a colour fade that
// repeats every seven emitters (so that colour ramps are partly shared), a curved fade-out.
void Vary(gmr_effect_descriptor *emitter, uint32_t index)
{
    const bool ribbon = emitter->type == gmr_descriptor_ribbon_emitter;
    const uint32_t kind = ribbon ? gmr_graph_set_ribbon : gmr_graph_set_emitter;
    auto graph = [&](uint32_t type) { return gmr_GetAttributeGraph(emitter, gmr__graph_slot(type, kind)); };
    gmr_ResetGraphToValue(graph(gmr_graph_base_life), 500.0f + (float)(index % 13) * 100.0f);
    gmr_ResetGraphToValue(graph(gmr_graph_base_amount), 5.0f + (float)(index % 11));
    gmr_graph *width = graph(gmr_graph_base_width);
    gmr_ResetGraphToValue(width, 0.25f + (float)(index % 5) * 0.05f);
    gmr_AddGraphNodeValues(width, 1000.0f, 0.5f, 0, 0, 0, 0, 0);
    gmr_AddGraphNodeValues(width, 2500.0f, 0.1f + (float)(index % 3) * 0.1f, 0, 0, 0, 0, 0);
    const float shade = (float)(index % 7) / 7.0f;
    for (uint32_t type : {gmr_graph_overtime_red, gmr_graph_overtime_green, gmr_graph_overtime_blue}) {
        gmr_graph *colour = graph(type);
        gmr_ResetGraphToValue(colour, 1.0f);
        gmr_AddGraphNodeValues(colour, 0.5f, 1.0f - shade, 0, 0, 0, 0, 0);
        gmr_AddGraphNodeValues(colour, 1.0f, shade * (float)(type - gmr_graph_overtime_red + 1) / 3.0f, 0, 0, 0, 0, 0);
    }
    gmr_graph *alpha = graph(gmr_graph_overtime_blendfactor);
    gmr_ResetGraphToValue(alpha, 1.0f);
    gmr_AddGraphNodeValues(alpha, 0.75f, 0.8f, gmr_node_curve, 0, 0, 0, 0);
    gmr_AddGraphNodeValues(alpha, 1.0f, 0.0f, 0, 0, 0, 0, 0);
    if (!ribbon) {
        gmr_graph *velocity = graph(gmr_graph_base_velocity);
        gmr_ResetGraphToValue(velocity, 2.0f + (float)(index % 4));
    }
}

// The library's text, composed by the library's writers.
std::string GeneratedText()
{
    gmr_effect_library *library = gmr_CreateLibrary();
    uint32_t serial = 0;
    for (uint32_t e = 0; e < kEffects; ++e) {
        gmr_effect_descriptor *effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
        effect->name.set(scene::Format("Effect %u", e).text);
        effect->library = library;
        library->effects.push_back(effect);
        effect->transform_graph_set = gmr_AddTransformGraphSet(library);
        gmr_AddAnimationSettings(library, effect);
        gmr_AddSpriteDataSettings(library, effect);
        gmr_AddEffectPreviewCameraSettings(library, effect);
        gmr_AssignGlobalGraphs(library, effect);
        gmr__reset_effect_global_graphs(effect, 1);
        gmr__reset_effect_transform_graphs(effect, 1);
        for (uint32_t i = 0; i < kEmittersPerEffect; ++i)
            Vary(scene::AddSavedEmitter(effect, i % 4 == 3 ? gmr_descriptor_ribbon_emitter : gmr_descriptor_particle_emitter, i),
                 serial++);
    }
    gmr_ReindexLibrary(library);
    gmr_BuildLibraryPaths(library);
    std::string text = text_composer::Library(library);
    gmr_FreeLibrary(library);
    return text;
}

// Writes the package in a child process; its size, or 0 on failure.
uint64_t MakePackage(const std::string &path, const std::string &text_path)
{
    const pid_t child = fork();
    if (child == 0) {
        gmr_Initialise(1, kLoadMemory);
        const std::string text = GeneratedText();
        const std::vector<uint8_t> package = text_composer::Package(text);
        FILE *file = fopen(path.c_str(), "wb");
        FILE *text_file = fopen(text_path.c_str(), "wb");
        bool written = file && text_file && fwrite(package.data(), 1, package.size(), file) == package.size() &&
                       fwrite(text.data(), 1, text.size(), text_file) == text.size();
        written = file && fclose(file) == 0 && written;
        written = text_file && fclose(text_file) == 0 && written;
        gmr_Shutdown();
        _exit(written ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) return 0;
    fseeko(file, 0, SEEK_END);
    const uint64_t size = (uint64_t)ftello(file);
    fclose(file);
    return size;
}

std::string ReadFile(const std::string &path)
{
    std::string bytes;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) return bytes;
    char buffer[1 << 16];
    for (size_t got; (got = fread(buffer, 1, sizeof(buffer), file)) > 0;) bytes.append(buffer, got);
    fclose(file);
    return bytes;
}

double ThreadSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Lines and pieces only, over the same text: what any reader of it must at least do.
double SplitSeconds(const std::string &text)
{
    gmr_vector<gmr_str256> pieces = {};
    const double start = ThreadSeconds();
    const char *at = text.data(), *end = at + text.size();
    uint64_t total = 0;
    while (at < end) {
        const char *feed = (const char *)memchr(at, '\n', (size_t)(end - at));
        const char *stop = feed ? feed : end;
        gmr__split_data_line(at, (uint32_t)(stop - at), &pieces);
        total += pieces.current_size;
        at = stop + 1;
    }
    benchmark::DoNotOptimize(total);
    const double seconds = ThreadSeconds() - start;
    pieces.free();
    return seconds;
}

void BM_LoadLibraryByPath(benchmark::State &state)
{
    char pattern[] = "/tmp/gmr_library_load_bench_XXXXXX";
    const char *folder = mkdtemp(pattern);
    if (!folder) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/generated.gmr", text_path = std::string(folder) + "/data.txt";
    const uint64_t size = MakePackage(path, text_path);
    const std::string text = size ? ReadFile(text_path) : std::string();
    unlink(text_path.c_str());
    if (!size || text.empty() || !gmr_Initialise(1, kLoadMemory)) {
        state.SkipWithError("the package was not made or the library did not start");
        unlink(path.c_str());
        rmdir(folder);
        return;
    }
    const uint64_t effects_expected = kEffects;

    // The first load, untimed, is the one whose peak is the load's own: later loads reuse the pool's pages.
    const bool resettable = scene::ResetPeak();
    const double resident_before = (double)scene::StatusKiB("VmRSS");
    gmr_effect_library *first = gmr_LoadEffectLibrary(path.c_str(), nullptr, nullptr, nullptr);
    const double peak_kib = resettable ? (double)scene::StatusKiB("VmHWM") - resident_before : 0.0;
    const double library_kib = (double)scene::StatusKiB("VmRSS") - resident_before;
    if (!first || gmr_GetLibraryLoadError(first) != 0 || first->effects.current_size != effects_expected)
        state.SkipWithError("the library did not load whole");
    gmr_FreeLibrary(first);

    double wall = 0, cpu = 0, split = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = ThreadSeconds();
        gmr_effect_library *library = gmr_LoadEffectLibrary(path.c_str(), nullptr, nullptr, nullptr);
        cpu += ThreadSeconds() - cpu_start;
        const double seconds = Since(start);
        wall += seconds;
        state.SetIterationTime(seconds);
        if (!library || gmr_GetLibraryLoadError(library) != 0 || library->effects.current_size != effects_expected)
            state.SkipWithError("the library did not load whole");
        gmr_FreeLibrary(library);
        split += SplitSeconds(text);
    }
    const double n = (double)state.iterations(), mb = (double)size / 1e6;
    state.counters["package_MB"] = mb;
    state.counters["load_ms"] = wall / n * 1e3;
    bench_targets::AtLeast(state, "MB_per_s", mb * n / wall, 250);
    state.counters["cpu_MB_per_s"] = mb * n / cpu;
    state.counters["split_MB_per_s"] = (double)text.size() / 1e6 * n / split;
    if (resettable) {
        state.counters["peak_MB"] = peak_kib * 1024.0 / 1e6;
        bench_targets::AtMost(state, "peak_per_package", peak_kib * 1024.0 / (double)size, 2);
    }
    state.counters["library_MB"] = library_kib * 1024.0 / 1e6;
    gmr_Shutdown();
    unlink(path.c_str());
    rmdir(folder);
}

BENCHMARK(BM_LoadLibraryByPath)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

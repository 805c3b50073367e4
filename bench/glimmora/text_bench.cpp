// The library text form at scale: a generated library of 200 effects with 10 emitters each,
// written and read, per line, beside a baseline that only splits the same text into lines and
// pieces (targets on one core: reading under 1 us a line, writing under 0.5 us a line); and
// gmr_SetPropertyFromText over a mix of keys (target: under 300 ns a call).

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include "../../tests/glimmora/text_composer.h"
#include "bench_scene.h"

namespace {

constexpr uint32_t kEffects = 200;
constexpr uint32_t kEmittersPerEffect = 10;

struct World {
    gmr_effect_library *library = nullptr;
    std::string text;
    std::vector<uint8_t> package;
    uint64_t lines = 0;
};

void Name(gmr_effect_descriptor *d, const char *name) { gmr__set_text(&d->name, name, (uint32_t)strlen(name)); }

World &TheWorld() {
    static World world;
    if (world.library) return world;
    gmr_Initialise(1, 1ull << 30);
    world.library = gmr_CreateLibrary();
    for (uint32_t e = 0; e < kEffects; ++e) {
        gmr_effect_descriptor *effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
        char name[32];
        snprintf(name, sizeof(name), "Effect %u", e);
        Name(effect, name);
        effect->library = world.library;
        world.library->effects.push_back(effect);
        effect->transform_graph_set = gmr_AddTransformGraphSet(world.library);
        gmr_AddAnimationSettings(world.library, effect);
        gmr_AddSpriteDataSettings(world.library, effect);
        gmr_AddEffectPreviewCameraSettings(world.library, effect);
        gmr_AssignGlobalGraphs(world.library, effect);
        gmr__reset_effect_global_graphs(effect, 1);
        gmr__reset_effect_transform_graphs(effect, 1);
        for (uint32_t i = 0; i < kEmittersPerEffect; ++i)
            scene::AddSavedEmitter(effect, i % 4 == 3 ? gmr_descriptor_ribbon_emitter : gmr_descriptor_particle_emitter, i);
    }
    gmr_ReindexLibrary(world.library);
    gmr_BuildLibraryPaths(world.library);
    world.text = text_composer::Library(world.library);
    for (char c : world.text) world.lines += c == '\n';
    world.package = text_composer::Package(world.text);
    return world;
}

void PerLine(benchmark::State &state, uint64_t lines) {
    state.counters["lines"] = (double)lines;
    state.counters["bytes"] = (double)TheWorld().text.size();
    state.counters["per_line"] =
        benchmark::Counter((double)lines, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Lines and pieces only: what any reader of the text must at least do.
void BM_SplitBaseline(benchmark::State &state) {
    World &world = TheWorld();
    gmr_vector<gmr_str256> pieces = {};
    for (auto _ : state) {
        const char *text = world.text.data();
        const char *end = text + world.text.size();
        uint64_t total = 0;
        while (text < end) {
            const char *feed = (const char *)memchr(text, '\n', (size_t)(end - text));
            const char *stop = feed ? feed : end;
            gmr__split_data_line(text, (uint32_t)(stop - text), &pieces);
            total += pieces.current_size;
            text = stop + 1;
        }
        benchmark::DoNotOptimize(total);
    }
    pieces.free();
    PerLine(state, world.lines);
}

void BM_WriteLibrary(benchmark::State &state) {
    World &world = TheWorld();
    // One stream kept across saves, as a host keeps its save buffer: the cost is the writing.
    gmr_stream stream;
    memset((void *)&stream, 0, sizeof(stream));
    for (auto _ : state) {
        stream.size = 0;
        text_composer::LibraryInto(world.library, &stream);
        benchmark::DoNotOptimize(stream.data);
    }
    if (stream.size - 1 != world.text.size()) state.SkipWithError("the text differs in size");
    gmr__stream_free(&stream);
    PerLine(state, world.lines);
    bench_targets::TargetAtMost(state, "per_line", 0.5e-6); // seconds
}

void BM_ReadLibrary(benchmark::State &state) {
    World &world = TheWorld();
    for (auto _ : state) {
        gmr_effect_library *library =
            gmr_LoadEffectLibraryFromMemory(world.package.data(), world.package.size(), nullptr, nullptr, nullptr);
        if (gmr_GetLibraryLoadError(library) != 0) state.SkipWithError("the library did not load cleanly");
        state.PauseTiming();
        gmr_FreeLibrary(library);
        state.ResumeTiming();
    }
    PerLine(state, world.lines);
    bench_targets::TargetAtMost(state, "per_line", 1e-6); // seconds
}

void BM_SetPropertyFromText(benchmark::State &state) {
    World &world = TheWorld();
    gmr_effect_descriptor *emitter = world.library->effects.data[0]->children.data[0];
    static const char *const pairs[][2] = {
        {"spawn_amount", "12"},        {"loop_length", "2.500000"}, {"image_play_once", "512"},
        {"emission_direction", "3"},   {"noise_speed_bias", "0.25"}, {"image_hash", "1234567890123"},
        {"path_rotation_range", "1.0"}, {"billboard_option", "2"},   {"layer", "1"},
        {"name", "Renamed emitter"},
    };
    constexpr uint32_t kCalls = 1000000;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kCalls; ++i) {
            const char *const *pair = pairs[i % 10];
            gmr_SetPropertyFromText(emitter, pair[0], pair[1]);
        }
    }
    state.counters["per_call"] =
        benchmark::Counter((double)kCalls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    bench_targets::TargetAtMost(state, "per_call", 300e-9); // seconds
}

BENCHMARK(BM_SplitBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetPropertyFromText)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

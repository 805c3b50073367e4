// The deferred tree requests, served as the next frame serves them, without a renderer (no GPU
// upload; the atlas rebuild is counted, not drawn):
//   - BM_ImportAll: "import all" of an import library of 100 effects whose emitters draw 50 shapes
//     (256 x 256 RGBA8 noise stored as PNG) into an empty library: clones, unique names, default
//     records, the shapes decoded and listed, the atlas rebuilt (target: under 500 ms). The counter
//     "atlas_rebuilds" is the rebuilds per import (one is allowed).
//   - BM_QueuedReorders: 50 requests queued in one frame on 300 effects of 8 emitters each, every one
//     moving an effect across the whole top level (alternately the last before the first and the
//     first after the last). The counter "ms_per_request" is the time per request (target: under 2
//     ms: one path rebuild per request, not one per place moved).
#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include <xxhash.h>

#include "bench/glimmora/bench_scene.h"
#include "editor/shell/editor.h"
#include "editor/library/tree_drag_drop.h"
#include "tests/editor/shape_library_package.h"

namespace {

constexpr int kImportEffects = 100;
constexpr int kImportShapes = 50;
constexpr int kShapeSide = 256;
constexpr int kTopLevel = 300;
constexpr int kEmittersPerEffect = 8;
constexpr int kRequests = 50;

struct Started {
    std::unique_ptr<gmr_editor::Editor> editor = std::make_unique<gmr_editor::Editor>();
    Started()
    {
        scene::StartLibrary(scene::ThreadsWithWorkers(), 1ull << 30);
        editor->SetUpdatesPerSecond(60.0f);
        editor->preview_stage = scene::MakeStage(1u << 14);
    }
    ~Started()
    {
        gmr_FreeStage(editor->preview_stage);
        editor->preview_stage = nullptr;
        editor->ClearAllItemStates();
        if (editor->current_library) gmr_FreeLibrary(editor->current_library);
        if (editor->import_library) gmr_FreeLibrary(editor->import_library);
        editor->current_library = editor->import_library = nullptr;
        editor->Cleanup();
    }
    // An empty current library with its shape collection and default shape, as a new library has.
    void FreshLibrary()
    {
        editor->ClearAllItemStates();
        if (editor->current_library) gmr_FreeLibrary(editor->current_library);
        editor->current_library = gmr_CreateLibrary();
        editor->AttachLibraryShapes(gmr_editor::shape_target_library, editor->current_library);
    }
};

void BuildImportLibrary(gmr_editor::Editor &editor)
{
    gmr_effect_library *from = editor.import_library = gmr_CreateLibrary();
    std::mt19937 noise(7);
    std::vector<uint64_t> hashes;
    for (int s = 0; s < kImportShapes; ++s) {
        std::vector<uint8_t> rgba((size_t)kShapeSide * kShapeSide * 4);
        for (uint8_t &byte : rgba) byte = (uint8_t)noise();
        const std::vector<uint8_t> png = shape_package::Png(rgba, kShapeSide, kShapeSide);
        gmr_editor::Shape shape{};
        shape.name.setf("shape_%02d.png", s);
        shape.id_name = shape.name;
        shape.image_bytes.resize(png.size());
        memcpy(shape.image_bytes.data, png.data(), png.size());
        shape.frame_count = 1;
        shape.width = shape.height = (float)kShapeSide;
        shape.hash = XXH64(png.data(), png.size(), 0);
        editor.import_shapes.insert(shape.hash, shape);
        hashes.push_back(shape.hash);
    }
    for (int e = 0; e < kImportEffects; ++e) {
        char name[32];
        snprintf(name, sizeof(name), "Effect %d", e);
        gmr_effect_descriptor *effect = scene::MakeEffect(from, name);
        gmr_effect_descriptor *emitter = scene::AddEmitter(effect, gmr_descriptor_particle_emitter, "Emitter");
        gmr_GetEmitterProperties(emitter)->image_hash = hashes[(size_t)e % hashes.size()];
    }
    gmr_BuildLibraryPaths(from);
}

void BM_ImportAll(benchmark::State &state)
{
    Started started;
    gmr_editor::Editor &editor = *started.editor;
    BuildImportLibrary(editor);
    uint32_t rebuilds = 0, runs = 0;
    for (auto _ : state) {
        started.FreshLibrary();
        const uint32_t before = editor.shape_atlas_rebuilds;
        gmr_editor::QueueMove(editor, gmr_editor::pending_move_import_all, 0, 0, 0);
        const auto start = std::chrono::steady_clock::now();
        editor.ProcessPendingMoves();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (editor.current_library->effects.size() != (uint32_t)kImportEffects) {
            state.SkipWithError("import all placed the wrong number of effects");
            break;
        }
        rebuilds += editor.shape_atlas_rebuilds - before;
        ++runs;
        gmr_editor::ClearShapeMap(&editor.shapes);
    }
    state.counters["atlas_rebuilds"] = runs ? (double)rebuilds / runs : 0.0;
    bench_targets::TimeAtMost(state, 500.0);
}
BENCHMARK(BM_ImportAll)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_QueuedReorders(benchmark::State &state)
{
    Started started;
    gmr_editor::Editor &editor = *started.editor;
    gmr_effect_library *library = editor.current_library = gmr_CreateLibrary();
    for (int e = 0; e < kTopLevel; ++e) {
        char name[32];
        snprintf(name, sizeof(name), "Effect %d", e);
        gmr_effect_descriptor *effect = scene::MakeEffect(library, name);
        for (int m = 0; m < kEmittersPerEffect; ++m) {
            snprintf(name, sizeof(name), "Emitter %d", m);
            scene::AddEmitter(effect, gmr_descriptor_particle_emitter, name);
        }
    }
    gmr_BuildLibraryPaths(library);
    editor.EnsureItemStates(library);
    double seconds = 0.0;
    uint64_t requests = 0;
    for (auto _ : state) {
        // The queue names items by path hash and is served after all are queued: the order each
        // request meets is followed here, so every one crosses the whole top level.
        std::vector<gmr_effect_descriptor *> order(library->effects.begin(), library->effects.end());
        for (int r = 0; r < kRequests; ++r) {
            if (r % 2 == 0) {
                gmr_editor::QueueMove(editor, gmr_editor::pending_move_place, order.back()->path_hash,
                                      order.front()->path_hash, 0);
                order.insert(order.begin(), order.back());
                order.pop_back();
            } else {
                gmr_editor::QueueMove(editor, gmr_editor::pending_move_place, order.front()->path_hash,
                                      order.back()->path_hash, 1);
                order.push_back(order.front());
                order.erase(order.begin());
            }
        }
        const auto start = std::chrono::steady_clock::now();
        editor.ProcessPendingMoves();
        const auto end = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(elapsed);
        if (std::vector<gmr_effect_descriptor *>(library->effects.begin(), library->effects.end()) != order) {
            state.SkipWithError("the reorders left another order");
            break;
        }
        seconds += elapsed;
        requests += kRequests;
    }
    state.counters["ms_per_request"] = requests ? seconds * 1000.0 / (double)requests : 0.0;
    bench_targets::TargetAtMost(state, "ms_per_request", 2.0);
}
BENCHMARK(BM_QueuedReorders)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

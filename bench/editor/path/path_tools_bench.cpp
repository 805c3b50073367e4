// The path tools on a 1,024-node path, each beside the plain work it should stay close to in the
// same run: Relax with 100 iterations (target under 5 ms); the export text against a bare snprintf
// loop into a preallocated buffer (within 2x, built linearly); the JSON reader against a bare strtod
// loop over the same text (within 1.5x); an undo snapshot against a memcpy of the same 12 KiB
// (within 3x, over stacks up to 1,024 deep). The undo stacks grow without bound, so the bytes a snapshot takes are reported.
#include "editor/shell/editor.h"
#include "editor/path/path_undo.h"

#include "bench/glimmora/bench_scene.h"

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kNodes = 1024;

struct PathScene {
    std::unique_ptr<gmr_editor::Editor> editor = std::make_unique<gmr_editor::Editor>();
    gmr_effect_library *library = nullptr;
    gmr_effect_descriptor *emitter = nullptr;
    gmr_emitter_path *path = nullptr;

    PathScene()
    {
        scene::StartLibrary(1, 256ull << 20);
        library = gmr_CreateLibrary();
        editor->current_library = library;
        gmr_effect_descriptor *effect = scene::MakeEffect(library, "Paths");
        emitter = scene::AddSpriteEmitter(library, effect, 50.0f, 1000.0f, 0);
        emitter->path_index = gmr_AddEmitterPath(library);
        path = gmr_editor::LibraryPath(library, emitter->path_index);
        path->points.resize(kNodes);
        for (uint32_t i = 0; i < kNodes; ++i)
            path->points[i] = gmr_vec3{5.0f * std::cos(0.05f * i), 0.01f * i, 5.0f * std::sin(0.05f * i) + (i % 2) * 0.1f};
        path->path_node_count = kNodes;
        gmr_BuildPath(path);
        editor->EnsureItemStates(library);
        editor->selected_effect = editor->tree_selection = effect;
        editor->selected_emitter = emitter;
        editor->selected_edit_state = editor->FindItemState(gmr_GetUserData(emitter));
    }
    ~PathScene()
    {
        editor->ClearAllItemStates();
        gmr_FreeLibrary(library);
        editor->current_library = nullptr;
        editor->Cleanup();
    }
};

PathScene &Scene()
{
    static PathScene scene;
    return scene;
}

void BM_Relax100Iterations(benchmark::State &state)
{
    PathScene &s = Scene();
    s.editor->path_tools.smoothing_iterations = 100;
    s.editor->path_tools.smoothing_strength = 0.5f;
    s.editor->path_selection.first = s.editor->path_selection.last = -1;
    gmr_vector<gmr_vec3> original{};
    original.assign(s.path->points);
    for (auto _ : state) {
        s.editor->RelaxPathNodes(s.path);
        state.PauseTiming();
        s.path->points.assign(original);
        // The undo snapshot each Relax pushes is dropped, so the stack does not grow with the run.
        gmr_editor::FreePathUndoStacks(s.editor->selected_edit_state);
        state.ResumeTiming();
    }
    original.free();
    bench_targets::TimeAtMost(state, 5.0);
}

void BM_ExportText(benchmark::State &state)
{
    PathScene &s = Scene();
    std::string text;
    for (auto _ : state) {
        gmr_editor::FormatPathExport(&text, gmr_editor::path_export_c, s.path->points.data, kNodes);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = (double)text.size();
}

void BM_ExportPlainSnprintf(benchmark::State &state)
{
    PathScene &s = Scene();
    std::vector<char> buffer(kNodes * 64 + 64);
    for (auto _ : state) {
        char *at = buffer.data();
        for (uint32_t i = 0; i < kNodes; ++i) {
            const gmr_vec3 p = s.path->points[i];
            at += snprintf(at, 64, "%ff, %ff, %ff, ", (double)p.x, (double)p.y, (double)p.z);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}

std::string JsonText()
{
    std::string text;
    gmr_editor::FormatPathExport(&text, gmr_editor::path_export_json, Scene().path->points.data, kNodes);
    return text;
}

void BM_ParsePathJson(benchmark::State &state)
{
    const std::string text = JsonText();
    gmr_vector<gmr_vec3> nodes{};
    std::string message;
    for (auto _ : state) {
        const bool ok = gmr_editor::ParsePathJson(text.c_str(), &nodes, &message);
        benchmark::DoNotOptimize(ok);
    }
    nodes.free();
}

void BM_PlainStrtod(benchmark::State &state)
{
    const std::string text = JsonText();
    std::vector<float> values(kNodes * 3);
    for (auto _ : state) {
        const char *at = text.c_str() + 1;
        const char *end = text.c_str() + text.size();
        uint32_t count = 0;
        while (at < end && count < values.size()) {
            while (at < end && (*at == ' ' || *at == ',' || *at == '\n' || *at == '\t')) ++at;
            char *next = nullptr;
            const double v = strtod(at, &next);
            if (next == at) break;
            values[count++] = (float)v;
            at = next;
        }
        benchmark::DoNotOptimize(values.data());
    }
}

void BM_RecordPathUndo(benchmark::State &state)
{
    PathScene &s = Scene();
    gmr_editor::FreePathUndoStacks(s.editor->selected_edit_state);
    uint32_t pushes = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.editor->RecordPathUndo(s.path));
        if (++pushes == 1024) {
            state.PauseTiming();
            gmr_editor::FreePathUndoStacks(s.editor->selected_edit_state);
            pushes = 0;
            state.ResumeTiming();
        }
    }
    // A snapshot is the node copy and its vector record in the stack. The stack is emptied every
    // 1,024 pushes: a stack thousands deep makes each push touch fresh memory, which measures the
    // system's page faults rather than the copy.
    state.counters["bytes_per_snapshot"] = (double)(kNodes * sizeof(gmr_vec3) + sizeof(gmr_vector<gmr_vec3>));
    gmr_editor::FreePathUndoStacks(s.editor->selected_edit_state);
}

void BM_PlainMemcpy12KiB(benchmark::State &state)
{
    PathScene &s = Scene();
    std::vector<gmr_vec3> copy(kNodes);
    for (auto _ : state) {
        memcpy(copy.data(), s.path->points.data, kNodes * sizeof(gmr_vec3));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_Relax100Iterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExportPlainSnprintf)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParsePathJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainStrtod)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordPathUndo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainMemcpy12KiB)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

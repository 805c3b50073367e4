// One frame of the preview overlay on a 2,048-node edited path: the curve, its 2,048-node partner,
// an extrusion guide (argument 0: arc, 1: linear), the weighted node markers and the rotate gizmo,
// with the emitter's handle gizmo and area outline, into lists of the frame buffers' capacities.
// Target: under 0.5 ms a frame.
#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <cmath>
#include <vector>

#include "editor/shell/editor.h"
#include "render/gizmo_geometry.h"
#include "bench/glimmora/bench_scene.h"

namespace {

constexpr uint32_t kNodes = 2048;

struct Setup {
    gmr_editor::Editor *editor = nullptr;
    gmr_effect_descriptor *emitter = nullptr;
    gmr_emitter_path *path = nullptr;

    Setup()
    {
        gmr_Initialise(1, 256ull << 20);
        editor = new gmr_editor::Editor();
        editor->SetUpdatesPerSecond(60.0f);
        gmr_stage_setup setup;
        gmr_InitStageSetup(&setup, 0);
        editor->preview_stage = gmr_CreateStage(&setup);
        gmr_effect_library *library = editor->current_library = gmr_CreateLibrary();
        gmr_effect_descriptor *effect = scene::MakeEffect(library, "Bench");
        emitter = scene::AddSpriteEmitter(library, effect, 10.0f, 1000.0f, 0);
        gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_path;
        scene::SetEmitterGraph(emitter, gmr_graph_property_arc_size, 1.5f);
        scene::SetEmitterGraph(emitter, gmr_graph_property_extrusion, 0.5f);
        emitter->path_index = gmr_AddEmitterPath(library);
        emitter->second_path_index = gmr_AddEmitterPath(library);
        for (uint32_t p = 0; p < 2; ++p) {
            gmr_emitter_path *built = &library->paths[p == 0 ? emitter->path_index : emitter->second_path_index];
            built->points.resize(kNodes);
            for (uint32_t i = 0; i < kNodes; ++i) {
                const float t = 0.01f * (float)i;
                built->points[i] = {std::cos(t) * (2.0f + 0.5f * (float)p), 0.002f * (float)i, std::sin(t) * 2.0f};
            }
            gmr_BuildPath(built);
        }
        path = &library->paths[emitter->path_index];
        editor->EnsureItemStates(library);
        editor->SelectEffectItem(emitter, effect);
        editor->effect_position = {0, 0, 0};
        editor->preview_camera.position = {0, 2, 10};
        editor->preview_view_visible = true;
        editor->draw_outlines = true;
        editor->handle_gizmo_enabled = true;
        editor->edit_mode = 1;
        editor->selected_edit_state->path_transform_open = true;
        gmr_editor::PathTransform &transform = editor->path_transform;
        transform.gizmo_mode = 1;
        transform.rotation_type = 1;
        transform.influence_count = 16;
        transform.gizmo_position = {path->nodes.x[1000], path->nodes.y[1000], path->nodes.z[1000]};
        editor->path_selection.first = 900;
        editor->path_selection.last = 1100;
        editor->path_frame[0] = {1, 0, 0};
        editor->path_frame[1] = {0, 1, 0};
        editor->path_frame[2] = {0, 0, 1};
    }
};

Setup &Shared()
{
    static Setup setup;
    return setup;
}

void BM_GizmoOverlayFrame(benchmark::State &state)
{
    Setup &setup = Shared();
    gmr_editor::Editor &editor = *setup.editor;
    setup.path->path_extrusion_type = (uint32_t)state.range(0);
    std::vector<gmr_editor::GizmoLine> line_memory(gmr_editor::kGizmoLineCapacity);
    std::vector<gmr_editor::GizmoPoint> point_memory(gmr_editor::kGizmoPointCapacity);
    std::vector<gmr_editor::GizmoVertex> vertex_memory(gmr_editor::kGizmoVertexCapacity);
    std::vector<uint32_t> index_memory(gmr_editor::kGizmoIndexCapacity);
    gmr_editor::GizmoLines lines;
    gmr_editor::GizmoPoints points;
    gmr_editor::GizmoMesh mesh;
    for (auto _ : state) {
        lines = {line_memory.data(), 0, gmr_editor::kGizmoLineCapacity};
        points = {point_memory.data(), 0, gmr_editor::kGizmoPointCapacity};
        mesh = {vertex_memory.data(), 0, gmr_editor::kGizmoVertexCapacity, index_memory.data(), 0,
                gmr_editor::kGizmoIndexCapacity};
        editor.FillGizmoOverlay(lines, mesh, points);
        benchmark::DoNotOptimize(line_memory.data());
        benchmark::ClobberMemory();
    }
    state.counters["lines"] = lines.count;
    state.counters["points"] = points.count;
    state.counters["vertices"] = mesh.vertex_count;
    bench_targets::TimeAtMost(state, 500.0);
}
BENCHMARK(BM_GizmoOverlayFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

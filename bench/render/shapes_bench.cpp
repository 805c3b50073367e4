// The shapes library at a thousand shapes, without a renderer: deleting 100 of them in one queue
// (target: under 50 ms, the GPU shape list rebuilt exactly once, no upload), and one frame of the
// Shapes window's grid on a 1280 x 720 Dear ImGui context (target: under 1 ms, rows out of view
// skipped).

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <imgui.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "editor/shell/editor.h"
#include "render/shape_library.h"

#include "tests/editor/headless_imgui.h"

namespace {

constexpr uint32_t kShapes = 1000;
constexpr uint32_t kDeleted = 100;

// Written only by `CountingCallback` and zeroed just before the timed call, so after it the value
// is the number of entries that one deletion wrote.
uint64_t gpu_entries_written = 0;
void CountingCallback(void *, gmr_gpu_image_data *, uint32_t) { ++gpu_entries_written; }

// The open library with the default shape and `kShapes` one-frame 4 x 4 shapes, each in the
// collection, the editor's list and the library.
void FillLibrary(gmr_editor::Editor &editor)
{
    // Benchmarks call this once per iteration on the same editor, so the library from the previous
    // pass is freed here; on the first pass the pointer is null.
    if (editor.current_library) gmr_FreeLibrary(editor.current_library);
    gmr_effect_library *library = editor.current_library = gmr_CreateLibrary();
    editor.AttachLibraryShapes(gmr_editor::shape_target_library, library);
    kiln_image_collection &collection = editor.preview_render_set.images.shape_collection;
    // 4 x 4 pixels of four bytes each, 64 bytes, shared as the source for every shape.
    std::vector<uint8_t> pixels(4 * 4 * 4, 200);
    const uint8_t bytes[16] = {};
    for (uint32_t i = 0; i < kShapes; ++i) {
        kiln_atlas_region *region =
            kiln_AddImageCollectionPixels(&collection, pixels.data(), pixels.size(), 4, 4, gmr_editor::kFormatR8G8B8A8Unorm);
        // The same hash goes to the editor's list and the library's map, and the deletion queue is
        // built from the same 1000 + i formula, so the two must change together.
        const uint64_t hash = 1000 + i;
        char name[32];
        snprintf(name, sizeof(name), "shape_%u.png", i);
        gmr_editor::AddSingleFrameShape(&editor.shapes, region, name, bytes, sizeof(bytes), ImVec2(4, 4), 0, hash);
        gmr_image_data record;
        memset((void *)&record, 0, sizeof(record));
        record.image = region;
        record.name.set(name);
        record.image_hash = hash;
        record.width = record.height = 4.0f;
        record.frame_count = 1.0f;
        library->shapes.insert(hash, record);
    }
    // Set after the loop, so the inserts above run without it.
    library->gpu_shape_callback = CountingCallback;
}

void DeleteHundredOfAThousandShapes(benchmark::State &state)
{
    // The benchmark library may call this function several times while it picks an iteration
    // count, so each call initialises and shuts down everything itself.
    gmr_Initialise(1, 64ull << 20);
    auto editor = std::make_unique<gmr_editor::Editor>();
    double rebuilds = 0.0;
    for (auto _ : state) {
        FillLibrary(*editor);
        // The step is 1000 / 100 = 10, which queues hashes 1000, 1010, up to 1990: deletions
        // spread over the whole list instead of one block at an end.
        for (uint32_t i = 0; i < kDeleted; ++i) editor->pending_shape_deletions.push_back(1000 + i * (kShapes / kDeleted));
        gpu_entries_written = 0;
        const auto start = std::chrono::steady_clock::now();
        editor->RemoveDeletedShapes();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // One entry per remaining frame per rebuild.
        rebuilds = (double)gpu_entries_written / (double)(kShapes - kDeleted + 1);
    }
    bench_targets::AtMost(state, "gpu_list_rebuilds", rebuilds, 1.0);
    bench_targets::TimeAtMost(state, 50.0);
    state.counters["shapes_left"] = (double)editor->shapes.size();
    gmr_FreeLibrary(editor->current_library);
    editor->current_library = nullptr;
    editor->Cleanup();
    gmr_Shutdown();
}
// Manual time counts only what `SetIterationTime` receives, which keeps refilling the library out
// of the result.
BENCHMARK(DeleteHundredOfAThousandShapes)->UseManualTime()->Unit(benchmark::kMillisecond);

void ShapesWindowOfAThousandShapes(benchmark::State &state)
{
    gmr_Initialise(1, 64ull << 20);
    auto editor = std::make_unique<gmr_editor::Editor>();
    ImGuiContext *context = CreateHeadlessImGui(editor->layout);
    editor->ui_scale = 1.0f;
    editor->SetDefaultSettings();
    FillLibrary(*editor);
    // Times the window's contents alone, without `Begin` and `End`, and returns seconds as
    // `SetIterationTime` expects. The caller must already have called `NewFrame`.
    auto frame = [&]() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 600));
        ImGui::Begin("Shapes");
        const auto start = std::chrono::steady_clock::now();
        editor->DrawShapesWindow(false);
        const auto end = std::chrono::steady_clock::now();
        ImGui::End();
        return std::chrono::duration<double>(end - start).count();
    };
    // Ten untimed frames first, so one-off work of the first draws stays out of the measurement.
    for (int i = 0; i < 10; ++i) {
        ImGui::NewFrame();
        frame();
        ImGui::Render();
    }
    for (auto _ : state) {
        ImGui::NewFrame();
        state.SetIterationTime(frame());
        ImGui::Render();
    }
    // The draw data belongs to the context and stays valid after `Render` until the next
    // `NewFrame`, so it is read before the context is destroyed.
    state.counters["vertices"] = (double)ImGui::GetDrawData()->TotalVtxCount;
    gmr_FreeLibrary(editor->current_library);
    editor->current_library = nullptr;
    editor->Cleanup();
    ImGui::DestroyContext(context);
    gmr_Shutdown();
    // The limit is in microseconds, the unit registered below: 1000 is the 1 ms target.
    bench_targets::TimeAtMost(state, 1000.0);
}
BENCHMARK(ShapesWindowOfAThousandShapes)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

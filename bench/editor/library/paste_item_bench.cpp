// Paste of a copied effect of 20 sprite emitters with the effect selected: the clone, its
// placement right after the source, its settings records, the GPU-graph rebuild, the item states
// and the selection that restarts the preview (target under 5 ms; the editor has no renderer
// here, so no texture is uploaded). The copy is freed between runs so the library stays the same.
#include "editor/shell/editor.h"

#include "bench/glimmora/bench_scene.h"

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <chrono>
#include <memory>

namespace {

constexpr uint32_t kEmitters = 20;

struct PasteScene {
    std::unique_ptr<gmr_editor::Editor> editor = std::make_unique<gmr_editor::Editor>();
    gmr_effect_library *library = nullptr;
    gmr_effect_descriptor *effect = nullptr;

    PasteScene()
    {
        scene::StartLibrary(scene::ThreadsWithWorkers(), 512ull << 20);
        library = gmr_CreateLibrary();
        editor->current_library = library;
        editor->SetUpdatesPerSecond(60.0f);
        editor->preview_stage = scene::MakeStage(1u << 16);
        effect = scene::MakeEffect(library, "Source");
        for (uint32_t e = 0; e < kEmitters; ++e) scene::AddSpriteEmitter(library, effect, 50.0f, 1000.0f, 0);
        gmr_BuildLibraryPaths(library);
        editor->EnsureItemStates(library);
        editor->SelectEffect(effect);
        editor->tree_selection = effect;
        editor->clipboard_item = effect;
        editor->clipboard_has_item = true;
    }
    ~PasteScene()
    {
        gmr_FreeStage(editor->preview_stage);
        editor->preview_stage = nullptr;
        editor->ClearAllItemStates();
        gmr_FreeLibrary(library);
        editor->current_library = nullptr;
        editor->Cleanup();
    }
};

void PasteItem(benchmark::State &state)
{
    PasteScene scene;
    gmr_editor::Editor &editor = *scene.editor;
    for (auto _ : state) {
        editor.SelectEffect(scene.effect);
        editor.tree_selection = scene.effect;
        editor.action_latch = false;
        const auto start = std::chrono::steady_clock::now();
        editor.PasteItem();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        gmr_effect_descriptor *copy = editor.tree_selection;
        if (copy == scene.effect || !gmr_editor::IsLiveItem(copy)) {
            state.SkipWithError("the paste placed nothing");
            break;
        }
        editor.ClearSelectionAndPreview();
        gmr_FreeEffectDescriptor(copy);
    }
    state.counters["emitters"] = (double)kEmitters;
    bench_targets::TimeAtMost(state, 5.0);
}
BENCHMARK(PasteItem)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

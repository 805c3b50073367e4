// The main menu bar, the shortcuts and the toolbar of one interface frame with every menu closed,
// on a 1280 x 720 Dear ImGui context without a renderer, an emitter selected so that every
// availability flag is worked out: the time of the three calls per frame (target: under 0.1 ms
// together) and the allocations a frame makes once the windows exist (Dear ImGui's, counted
// through its allocator hooks, and the library's net bytes).

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/library_internals.h"

#include "tests/editor/headless_imgui.h"

namespace {

uint64_t imgui_allocations = 0;

void *CountedAlloc(size_t size, void *) { ++imgui_allocations; return malloc(size); }
void CountedFree(void *pointer, void *) { free(pointer); }

// Three effects of two emitters each, the first effect's first emitter selected.
gmr_effect_descriptor *BuildLibrary(gmr_editor::Editor &editor)
{
    gmr_effect_library *library = editor.current_library = gmr_CreateLibrary();
    gmr_effect_descriptor *first_emitter = nullptr;
    for (int e = 0; e < 3; ++e) {
        gmr_effect_descriptor *effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
        effect->name.setf("Effect %d", e);
        gmr_AddEffectToLibrary(library, effect);
        gmr_AddAnimationSettings(library, effect);
        gmr_AddSpriteDataSettings(library, effect);
        for (int m = 0; m < 2; ++m) {
            gmr_effect_descriptor *emitter = gmr_CreateEffectDescriptor(gmr_descriptor_particle_emitter);
            emitter->name.setf("Emitter %d", m);
            gmr_AddEmitter(effect, emitter, gmr_descriptor_particle_emitter);
            if (!first_emitter) first_emitter = emitter;
        }
    }
    editor.EnsureItemStates(library);
    return first_emitter;
}

void MenuBarShortcutsAndToolbar(benchmark::State &state)
{
    gmr_Initialise(1, 32ull << 20);
    ImGui::SetAllocatorFunctions(CountedAlloc, CountedFree);
    auto editor = std::make_unique<gmr_editor::Editor>();
    ImGuiContext *context = CreateHeadlessImGui(editor->layout);
    editor->ui_scale = 1.0f;
    editor->SetDefaultSettings();
    gmr_effect_descriptor *emitter = BuildLibrary(*editor);
    editor->selected_effect = emitter->parent;
    editor->selected_emitter = emitter;
    editor->tree_selection = emitter;

    auto frame = [&]() {
        editor->DrawMainMenuBar();
        gmr_editor::test_seams.handle_shortcuts(*editor);
        editor->DrawToolbar();
    };
    for (int i = 0; i < 60; ++i) {
        ImGui::NewFrame();
        frame();
        ImGui::Render();
    }

    gmr__flush_thread_cache();
    const uint64_t library_free_before = gmr_GetAllocator()->free_size;
    const uint64_t imgui_before = imgui_allocations;
    uint64_t frames = 0;
    for (auto _ : state) {
        ImGui::NewFrame();
        const auto start = std::chrono::steady_clock::now();
        frame();
        const auto end = std::chrono::steady_clock::now();
        ImGui::Render();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        ++frames;
    }
    gmr__flush_thread_cache();
    state.counters["imgui_allocations_per_frame"] = frames ? (double)(imgui_allocations - imgui_before) / (double)frames : 0.0;
    state.counters["library_bytes_kept"] = (double)(library_free_before - gmr_GetAllocator()->free_size);
    state.counters["can_move_down"] = editor->can_move_down ? 1.0 : 0.0;

    gmr_FreeLibrary(editor->current_library);
    editor->current_library = nullptr;
    editor->Cleanup();
    ImGui::DestroyContext(context);
    gmr_Shutdown();
    bench_targets::TimeAtMost(state, 100.0);
}
BENCHMARK(MenuBarShortcutsAndToolbar)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

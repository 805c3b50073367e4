// The library panel over 300 effects of 8 emitters each, every node open: one frame of
// DrawLibraryPanel against one frame of plain tree nodes for the same 2,700 rows in the same run
// (target within 2x); rebuilding the shell's row list from the same tree (target under 0.3 ms);
// and one edit of the name filter over 100 folders of 26 effects, 2,700 items (target under 1 ms).
// Frames are built without rendering, in a Dear ImGui context of their own.

#include <imgui.h>

#include "editor/shell/editor.h"

#include "bench/glimmora/bench_scene.h"

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// Times the library panel's frame, its row list and its name filter on a synthetic library.
// PanelScene builds one of two trees, marks its item states to open and runs a first panel frame,
// so that the benchmarks start from an expanded tree. The frame benchmark alternates PanelFrame
// and PlainFrame in one ImGui context and times each by hand, while the other two let the
// framework time the whole loop body. No frame is rendered, so the figures cover building the
// interface and not drawing it.
constexpr uint32_t kEffects = 300;
constexpr uint32_t kEmittersPerEffect = 8;
// Both trees hold the same number of items: 100 * (26 + 1) and 300 * (8 + 1) are each 2,700.
// Changing one factor alone makes their timings incomparable.
constexpr uint32_t kFolders = 100;
constexpr uint32_t kEffectsPerFolder = 26;

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct PanelScene {
    std::unique_ptr<gmr_editor::Editor> editor = std::make_unique<gmr_editor::Editor>();
    gmr_effect_library *library = nullptr;
    ImGuiContext *imgui = nullptr;

    // `folders`: 100 folders of 26 effects without emitters, else 300 effects of 8 emitters.
    explicit PanelScene(bool folders)
    {
        scene::StartLibrary(1, 512ull << 20);
        library = gmr_CreateLibrary();
        editor->current_library = library;
        editor->ui_scale = 1.0f;
        char name[64];
        if (folders) {
            for (uint32_t f = 0; f < kFolders; ++f) {
                snprintf(name, sizeof(name), "Folder %u", f);
                gmr_effect_descriptor *folder = gmr_AddFolder(library, name);
                for (uint32_t e = 0; e < kEffectsPerFolder; ++e) {
                    gmr_effect_descriptor *effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
                    // In each folder e = 0, 3, ... 24 give 9 Fire effects and the other 17 are
                    // Smoke, so the two filter texts of FilterEdit select different parts of the
                    // tree.
                    snprintf(name, sizeof(name), e % 3 ? "Smoke %u" : "Fire %u", e);
                    effect->name.set(name);
                    gmr_AddChildEffect(folder, effect);
                }
            }
        } else {
            for (uint32_t e = 0; e < kEffects; ++e) {
                snprintf(name, sizeof(name), "Effect %u", e);
                gmr_effect_descriptor *effect = scene::AddBareEffect(library, name);
                for (uint32_t m = 0; m < kEmittersPerEffect; ++m) {
                    snprintf(name, sizeof(name), "Emitter %u", m);
                    scene::AddEmitter(effect, gmr_descriptor_particle_emitter, name);
                }
            }
        }
        // Runs after the tree is complete, so that the loop below finds a state for the items to
        // open.
        editor->EnsureItemStates(library);
        for (gmr_editor::ItemEditorState &state : editor->edit_states.data) {
            state.tree_force_closed = false;
            state.tree_force_open = true;
        }
        editor->UpdateLibraryTabTitle();
        imgui = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        // Without an ini file no saved window layout can change the measured frames, and none is
        // written.
        io.IniFilename = nullptr;
        // With no platform backend the display size must be set by hand before the first NewFrame.
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char *pixels = nullptr;
        int width = 0, height = 0;
        // Called for its side effect: it builds the font atlas, which NewFrame needs when no
        // renderer backend does so. The pixels are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        PanelFrame(); // applies the forced opens
    }
    ~PanelScene()
    {
        // The context is destroyed first, then the item states while the library's items still
        // exist. current_library is cleared after the free so that Cleanup finds no stale pointer.
        ImGui::DestroyContext(imgui);
        editor->ClearAllItemStates();
        gmr_FreeLibrary(library);
        editor->current_library = nullptr;
        editor->Cleanup();
    }
    void PanelFrame()
    {
        ImGui::NewFrame();
        // Position and size apply to the next window begun. PlainFrame uses the same values, so
        // both frames clip their rows against an equal area; keep them in step.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 700));
        editor->DrawLibraryPanel();
        // EndFrame closes the frame without producing draw data, and the next NewFrame depends on
        // it.
        ImGui::EndFrame();
    }
    // The same rows as bare tree nodes with labels of the same shape.
    void PlainFrame()
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 700));
        ImGui::Begin("Plain");
        const ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_FramePadding |
                                         ImGuiTreeNodeFlags_SpanAvailWidth | ImGuiTreeNodeFlags_DefaultOpen;
        char label[96];
        for (uint32_t e = 0; e < library->effects.current_size; ++e) {
            gmr_effect_descriptor *effect = library->effects.data[e];
            // After ### only the tail forms the ImGui ID, so the node keeps its open state
            // whatever its name. The suffix comes last, so the buffer must hold the whole label;
            // the longest here takes about 30 of the 96 bytes.
            snprintf(label, sizeof(label), "%s###effect%u", effect->name.data, effect->uid);
            // A closed node pushes nothing, so it must be skipped without a TreePop.
            if (!ImGui::TreeNodeEx(label, flags)) continue;
            for (uint32_t m = 0; m < effect->children.current_size; ++m) {
                gmr_effect_descriptor *emitter = effect->children.data[m];
                snprintf(label, sizeof(label), "         %s##%u", emitter->name.data, emitter->uid);
                // A leaf has no children but still pushes onto the tree stack when it returns
                // true, hence the immediate TreePop.
                if (ImGui::TreeNodeEx(label, flags | ImGuiTreeNodeFlags_Leaf)) ImGui::TreePop();
            }
            ImGui::TreePop();
        }
        ImGui::End();
        ImGui::EndFrame();
    }
};

void DrawLibraryPanelFrame(benchmark::State &state)
{
    PanelScene scene(false);
    scene.PlainFrame(); // the plain nodes open themselves on their first frame
    double panel = 0.0, plain = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        scene.PanelFrame();
        const double seconds = Since(start);
        panel += seconds;
        start = std::chrono::steady_clock::now();
        scene.PlainFrame();
        plain += Since(start);
        // Only the panel's frame becomes the reported time; the plain frame shows up in the
        // counters.
        state.SetIterationTime(seconds);
    }
    // With every node open this is 300 effects plus 2,400 emitters, 2,700 rows; a lower count
    // means that the two frames did not draw the same tree.
    state.counters["rows"] = (double)scene.editor->library_rows.current_size;
    state.counters["plain_tree_us"] = plain * 1e6 / (double)state.iterations();
    state.counters["ratio"] = panel / plain;
    bench_targets::TargetAtMost(state, "ratio", 2.0);
}
BENCHMARK(DrawLibraryPanelFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BuildVisibleTreeList(benchmark::State &state)
{
    // Built outside the loop, so the scene's setup and first frame are not timed.
    PanelScene scene(false);
    for (auto _ : state) {
        scene.editor->BuildVisibleTreeList();
        benchmark::DoNotOptimize(scene.editor->library_rows.data);
    }
    state.counters["rows"] = (double)scene.editor->library_rows.current_size;
    bench_targets::TimeAtMost(state, 300.0);
}
BENCHMARK(BuildVisibleTreeList)->Unit(benchmark::kMicrosecond);

void FilterEdit(benchmark::State &state)
{
    PanelScene scene(true);
    const char *texts[2] = {"fir", "smo"};
    uint32_t next = 0;
    for (auto _ : state) {
        // The texts alternate, so each pass applies a filter that differs from the previous one.
        // The text is written straight into the editor's buffer, as no input field runs here.
        snprintf(scene.editor->library_filter, sizeof(scene.editor->library_filter), "%s", texts[next++ % 2]);
        scene.editor->ApplyLibraryFilter();
    }
    // Worked out from the constants, not counted by the editor: 100 * 27 = 2,700 with the folders
    // included.
    state.counters["items"] = (double)(kFolders * (kEffectsPerFolder + 1));
    bench_targets::TimeAtMost(state, 1000.0);
}
BENCHMARK(FilterEdit)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

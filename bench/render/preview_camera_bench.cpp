// The preview camera's work of one frame, without a renderer: mouse-look with the right button held
// and the cursor moving, the capture check, the preview's view, projection and uniform record,
// and trail motion (four screen rays, each inverting both matrices). Target: under 50 µs a frame.
#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <imgui.h>

#include <memory>

#include "editor/shell/editor.h"
#include "render/preview_camera.h"

namespace {

// Never reset, so the position keeps rising across repeated calls of the benchmark function.
double cursor_x = 0.0;

// Replaces the real cursor query: x grows by 1 on each call while y stays at 300, so successive
// reads differ by a purely horizontal step and mouse-look has movement to process.
void MovingCursor(GLFWwindow *, double *x, double *y)
{
    cursor_x += 1.0;
    *x = cursor_x;
    *y = 300.0;
}
void NoCursorMode(GLFWwindow *, bool) {}

// The benchmark library may call this several times while it settles the iteration count, so each
// call builds its whole set-up and tears it down again.
void BM_CameraFrame(benchmark::State &state)
{
    gmr_Initialise(1, 16ull << 20);
    ImGuiContext *imgui = ImGui::CreateContext();
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    auto editor = std::make_unique<gmr_editor::Editor>();
    gmr_editor::cursor_ops = {MovingCursor, NoCursorMode};

    gmr_stage_setup setup;
    gmr_InitStageSetup(&setup, 0);
    editor->preview_stage = gmr_CreateStage(&setup);
    editor->current_library = gmr_CreateLibrary();
    gmr_effect_descriptor *effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    gmr_AddEffectToLibrary(editor->current_library, effect);
    // The settings must be attached to the effect before they can be fetched, reset and, further
    // down, applied to the camera.
    gmr_AddEffectPreviewCameraSettings(editor->current_library, effect);
    gmr_editor::ResetCameraSettings(gmr_GetPreviewCameraSettings(effect));
    editor->selected_effect = effect;
    editor->playing_effect_index = gmr_AddEffectToStage(editor->preview_stage, effect);
    editor->preview_camera = kiln_CreateCamera();
    gmr_editor::ApplyCameraSettings(*gmr_GetPreviewCameraSettings(effect), &editor->preview_camera);
    editor->preview_canvas_size = editor->preview_render_size = ImVec2(1280.0f, 720.0f);
    editor->camera_mouse_sensitivity = 0.05f;
    editor->mouse_over_preview = true;
    editor->preview_trail_mode = true;
    // Written straight into ImGui's state: the loop starts no ImGui frame, so the button stays
    // held throughout.
    ImGui::GetIO().MouseDown[ImGuiMouseButton_Right] = true;

    // Overwritten each frame, so the check after the loop sees the last frame's result.
    bool moved = false;
    for (auto _ : state) {
        editor->MouseLookCamera(nullptr, editor->mouse_track, &editor->preview_camera);
        editor->UpdateMouseCapture(true);
        editor->UpdatePreviewCamera();
        // Advances before the trail step, so each frame's motion sees a new time; 60 iterations
        // make one second.
        editor->preview_clock += 1.0f / 60.0f;
        moved = editor->UpdateTrailMotion();
        benchmark::DoNotOptimize(editor->preview_camera_uniforms);
    }
    if (!moved) state.SkipWithError("trail motion did not run");

    gmr_editor::cursor_ops = gmr_editor::GlfwCursorOps();
    gmr_FreeStage(editor->preview_stage);
    gmr_FreeLibrary(editor->current_library);
    // Cleared because both were just freed: Cleanup and the destructor then find null here, not
    // dangling pointers.
    editor->preview_stage = nullptr;
    editor->current_library = nullptr;
    editor->Cleanup();
    // Teardown runs in reverse of set-up: editor, ImGui context, then the library.
    editor.reset();
    ImGui::DestroyContext(imgui);
    gmr_Shutdown();
    bench_targets::TimeAtMost(state, 50.0);
}
BENCHMARK(BM_CameraFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

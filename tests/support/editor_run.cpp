// DeviceFixture's editor runs: the editor started and stopped as the program does it, stepped one
// main-loop iteration at a time on the fixture's clock, with the input set before each new frame.

#include "device_fixture.h"
#include "editor/ui/imgui_adapter.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <string>

#include "editor/shell/editor.h"
#include "editor/shell/interface_frame.h"
#include "editor/ui/item_registry.h"
#include "editor/shell/main_loop.h"
#include "editor/files/startup.h"

#ifndef GMR_TEST_PROGRAM_FOLDER
#error "the editor tests need the program's folder"
#endif

namespace kiln_test {

namespace {

gmr_editor::MainLoopState loop_state;

int64_t FixtureClock(void *user) { return ((DeviceFixture *)user)->clock_us_; }

// What ApplyInput last gave the editor, and the presses it holds back for the next frame.
struct AppliedMouse {
    ImVec2 position{-3.0e38f, -3.0e38f};
    bool down[5] = {};
    bool held_press[5] = {};
} applied;

void ApplyInput(gmr_editor::Editor &, void *user)
{
    DeviceFixture::EditorInput &input = ((DeviceFixture *)user)->input_;
    ImGuiIO &io = ImGui::GetIO();
    if (input.through_window) return;
    // The state set here stands in for the window's input queue, and keeps its rule that a press
    // after a move waits a frame: widgets see the mouse over them before they see the press.
    const ImVec2 position(input.mouse_x, input.mouse_y);
    const bool moved = std::floor(position.x) != std::floor(applied.position.x) ||
                       std::floor(position.y) != std::floor(applied.position.y);
    applied.position = io.MousePos = position;
    for (int i = 0; i < 5; ++i) {
        bool down = input.mouse_down[i];
        if (applied.held_press[i]) {
            applied.held_press[i] = false;
            down = true; // given now even if the button is up again; the release follows
        } else if (down && !applied.down[i] && moved) {
            applied.held_press[i] = true;
            down = false;
        }
        io.MouseDown[i] = applied.down[i] = down;
    }
    for (bool &key : io.KeysDown) key = false;
    for (int key : input.keys_down) io.KeysDown[key] = true;
    io.KeyCtrl = input.ctrl;
    io.KeyShift = input.shift;
    if (!input.typed.empty()) io.AddInputCharactersUTF8(input.typed.c_str());
    input.typed.clear();
}

} // namespace

bool DeviceFixture::StartEditor()
{
    EXPECT_FALSE(folder_.empty()) << "Begin needs a folder prefix: it is the editor's LOCALAPPDATA";
    char cwd[PATH_MAX];
    if (previous_folder_.empty() && getcwd(cwd, sizeof(cwd))) previous_folder_ = cwd;
    // The fixture's folder stands in for the program's: the build's "resources.pkg" and its example
    // library copied in (never linked: a test that writes its own package there must not write
    // through to the build's), so that whatever the test edits, saves or autosaves stays here.
    std::error_code error;
    const std::filesystem::path program = GMR_TEST_PROGRAM_FOLDER, here = folder_;
    if (!std::filesystem::exists(here / "resources.pkg"))
        std::filesystem::copy_file(program / "resources.pkg", here / "resources.pkg", error);
    if (!error && !std::filesystem::exists(here / "Effects.gmr"))
        std::filesystem::copy_file(program / "Effects.gmr", here / "Effects.gmr", error);
    EXPECT_FALSE(error) << folder_ << ": " << error.message();
    if (error || chdir(folder_.c_str()) != 0) return false;
    gmr_editor::StartOptions options;
    options.extra_device_flags = 0x4 | 0x40;
    options.local_app_data = folder_;
    options.print_memory_budget = false;
    editor_started_ = gmr_editor::StartEditor(gmr_editor::editor, options);
    if (!editor_started_) return false;
    // A first start shows the About window, a modal over everything; a test that wants it asks.
    if (!keep_start_up_about_) gmr_editor::editor.show_about = false;
    gmr_editor::EnableItemRegistry(true);
    applied = AppliedMouse{};
    gmr_editor::before_new_frame = {ApplyInput, this};
    gmr_editor::BeginMainLoop(gmr_editor::editor, loop_state, {FixtureClock, this});
    return true;
}

void DeviceFixture::EditorFrames(int count, int64_t frame_us)
{
    for (int i = 0; i < count; ++i) {
        clock_us_ += frame_us;
        gmr_editor::RunMainLoopIteration(gmr_editor::editor, loop_state);
    }
}

void DeviceFixture::EditorUpdates(int count, int64_t frame_us)
{
    for (int i = 0; i < count; ++i) {
        clock_us_ += frame_us;
        loop_state.frame = {};
        const float measured = gmr_editor::AdvanceFrameClocks(gmr_editor::editor, loop_state);
        gmr_editor::RunFrameBody(gmr_editor::editor, loop_state, measured);
    }
}

bool DeviceFixture::EditorFramesUntilFileJobsDone(int max_frames)
{
    gmr_editor::Editor &editor = gmr_editor::editor;
    for (int i = 0; i < max_frames; ++i) {
        if (!editor.file_job.Pending() && !editor.file_job.thread.joinable()) return true;
        EditorFrames(1);
    }
    return false;
}

void DeviceFixture::StopEditor()
{
    if (!editor_started_) return;
    editor_started_ = false;
    gmr_editor::before_new_frame = {};
    gmr_editor::EnableItemRegistry(false);
    testing::internal::CaptureStdout();
    gmr_editor::StopEditor(gmr_editor::editor);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Successful shutdown of Kiln Device."), std::string::npos) << out;
    EXPECT_EQ(out.find("still used memory blocks"), std::string::npos) << out;
    EXPECT_NE(out.find(GMR_SHUTDOWN_SUCCESS_MESSAGE), std::string::npos) << out;
    if (!previous_folder_.empty()) {
        EXPECT_EQ(chdir(previous_folder_.c_str()), 0);
    }
}

bool DeviceFixture::ItemRect(const char *label, float rect[4])
{
    ImVec2 min, max;
    if (!gmr_editor::FindItemRect(label, &min, &max)) return false;
    rect[0] = min.x;
    rect[1] = min.y;
    rect[2] = max.x;
    rect[3] = max.y;
    return true;
}

bool DeviceFixture::MoveOverItem(const char *label, float *x)
{
    float rect[4];
    if (!ItemRect(label, rect)) return false;
    input_.mouse_x = (rect[0] + rect[2]) * 0.5f;
    input_.mouse_y = (rect[1] + rect[3]) * 0.5f;
    if (x) *x = input_.mouse_x;
    EditorFrames(2);
    return true;
}

bool DeviceFixture::PressItem(const char *label, float *x)
{
    if (!MoveOverItem(label, x)) return false;
    input_.mouse_down[0] = true;
    EditorFrames(1);
    return true;
}

bool DeviceFixture::ClickItem(const char *label, int frames_after)
{
    float x;
    if (!PressItem(label, &x)) return false;
    input_.mouse_down[0] = false;
    EditorFrames(frames_after);
    return true;
}

bool DeviceFixture::DragItem(const char *label, const std::vector<float> &x_offsets, int frames_after)
{
    float x;
    if (!PressItem(label, &x)) return false;
    for (float offset : x_offsets) {
        input_.mouse_x = x + offset;
        EditorFrames(1);
    }
    input_.mouse_down[0] = false;
    EditorFrames(frames_after);
    return true;
}

std::string DeviceFixture::CaptureEditorWindow(const char *name)
{
    gmr_str64 title;
    title.setf(gmr_editor::kWindowTitleFormat, gmr_editor::kVersion);
    const std::string path = folder_ + "/" + name;
    CaptureWindow(title.c_str(), path);
    return path;
}

std::string DeviceFixture::ImGuiWindowAppeared(const char *title, const std::string &before, const std::string &after)
{
    ImGuiWindow *window = ImGui::FindWindowByName(title);
    if (!window) return std::string("no window ") + title;
    const float px = ImGui::GetIO().DisplayFramebufferScale.x;
    const int cx = (int)((window->Pos.x + window->Size.x * 0.5f) * px);
    const int cy = (int)((window->Pos.y + window->Size.y * 0.5f) * px);
    const int ty = (int)((window->Pos.y + 3.0f) * px);
    if (CapturedPixel(before, cx, cy) != CapturedPixel(after, cx, cy) ||
        CapturedPixel(before, cx, ty) != CapturedPixel(after, cx, ty))
        return "";
    return "unchanged pixel " + CapturedPixel(after, cx, cy);
}

} // namespace kiln_test

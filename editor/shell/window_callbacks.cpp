// The main window's callbacks (its input, close, size and place) and the image writer's memory
// callback.

#include "editor/shell/window_callbacks.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>

#include <cstring>
#include <vector>

#include "editor/shell/button_times.h"
#include "editor/shell/editor.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/shell/main_menu.h"
#include "editor/shell/popups.h"
#include "editor/shell/test_seams.h"

namespace gmr_editor {

namespace {

void SetShouldClose(GLFWwindow *window, bool close)
{
    if (window) glfwSetWindowShouldClose(window, close ? GLFW_TRUE : GLFW_FALSE);
}

void WriteSettingsFile(Editor &editor)
{
    if (!editor.config_path.empty()) gmr_SaveSettingsFile(&editor.settings, editor.config_path.c_str());
}

bool SettingBool(Editor &editor, const char *key)
{
    const gmr_data_entry *entry = editor.settings.get_by_name(key);
    return entry && entry->bool_value;
}

void StoreSeenWindowPlace(Editor &editor)
{
    if (editor.seen_window_width <= 0) return;
    gmr_SetDataEntryInt(&editor.settings, "window_width", editor.seen_window_width);
    gmr_SetDataEntryInt(&editor.settings, "window_height", editor.seen_window_height);
    gmr_SetDataEntryInt(&editor.settings, "window_x", editor.seen_window_x);
    gmr_SetDataEntryInt(&editor.settings, "window_y", editor.seen_window_y);
}

void StoreWindowState(Editor &editor, GLFWwindow *window)
{
    gmr_SetDataEntryBool(&editor.settings, "draw_outlines", editor.draw_outlines);
    if (!window) return;
    gmr_SetDataEntryBool(&editor.settings, "window_maximised", glfwGetWindowAttrib(window, GLFW_MAXIMIZED) != 0);
    NoteMainWindowPlace(editor, window);
    StoreSeenWindowPlace(editor);
}

void CloseWindow(GLFWwindow *window)
{
    if (test_seams.window_close_callback)
        test_seams.window_close_callback(window);
    else
        SetShouldClose(window, true);
}

bool F10Held()
{
    if (ImGui::GetCurrentContext()) return IsKeyDown(Key_F10);
    return false;
}

//-----------------------------------------------------------------------------
// The window's input
//-----------------------------------------------------------------------------

// The editor that owns the current Dear ImGui context, which the window's events belong to.
Editor *EditorOfInput()
{
    return static_cast<Editor *>(ImGui::GetCurrentContext() ? ImGui::GetIO().UserData : nullptr);
}

void Queue(const InputEvent &event)
{
    if (Editor *owner = EditorOfInput()) owner->input_queue.Push(event);
}

void QueueKey(GLFWwindow *, int key, int, int action, int)
{
    // A held key's repeats change nothing: Dear ImGui repeats by how long a key is down.
    if (action == GLFW_REPEAT || key < 0) return;
    Queue({InputEvent::key, action == GLFW_PRESS, (uint32_t)key, glfwGetTime()});
}

void QueueCharacter(GLFWwindow *, unsigned int character)
{
    Queue({InputEvent::character, false, character, glfwGetTime()});
}

void QueueMouseButton(GLFWwindow *, int button, int action, int)
{
    if (button < 0) return;
    // A double-click is measured by when its clicks happened, not by the polls that brought them.
    const bool press = action == GLFW_PRESS;
    Queue({InputEvent::mouse_button, press, (uint32_t)button, ButtonEventTime(button, press)});
}

void QueuePointer(GLFWwindow *, double x, double y)
{
    Queue({InputEvent::pointer, false, 0, glfwGetTime(), (float)x, (float)y});
}

void QueueWheel(GLFWwindow *, double x, double y)
{
    Queue({InputEvent::wheel, false, 0, glfwGetTime(), (float)x, (float)y});
}

void QueuePointerEnter(GLFWwindow *window, int entered)
{
    ImGui_ImplGlfw_CursorEnterCallback(window, entered);
    // Entering brings a move with it. A pointer that leaves with a button held is still dragging
    // (the window keeps getting its moves); a captured one always has its button held.
    if (entered) return;
    for (int button = 0; button < InputQueue::kButtonCount; ++button)
        if (glfwGetMouseButton(window, button) == GLFW_PRESS) return;
    Queue({InputEvent::pointer, false, 0, glfwGetTime(), InputQueue::kPointerAway, InputQueue::kPointerAway});
}

} // namespace

void InstallInputCallbacks(Editor &editor, GLFWwindow *window)
{
    editor.input_queue = InputQueue(); // nothing of an earlier window's input
    StartButtonTimes(window);
    glfwSetKeyCallback(window, QueueKey);
    glfwSetCharCallback(window, QueueCharacter);
    glfwSetMouseButtonCallback(window, QueueMouseButton);
    glfwSetCursorPosCallback(window, QueuePointer);
    glfwSetScrollCallback(window, QueueWheel);
    glfwSetCursorEnterCallback(window, QueuePointerEnter);
    // A window that opens under the pointer may get no move until the pointer moves.
    if (glfwGetWindowAttrib(window, GLFW_HOVERED)) {
        double x = 0.0, y = 0.0;
        glfwGetCursorPos(window, &x, &y);
        editor.input_queue.Push({InputEvent::pointer, false, 0, glfwGetTime(), (float)x, (float)y});
    }
}

void QueueWindowClose(GLFWwindow *window)
{
    SetShouldClose(window, false);
    Editor *owner = EditorOfInput();
    if (owner && !owner->input_queue.Empty()) {
        owner->input_queue.Push({InputEvent::window_close, false, 0, glfwGetTime()});
        return;
    }
    CloseWindow(window);
}

void CloseMainWindow(Editor &editor) { CloseWindow(kiln_GetContextWindow(editor.render_context)); }

bool HandleWindowClose(Editor &editor, GLFWwindow *window)
{
    if (editor.file_job.thread.joinable() || editor.bake_thread.joinable()) {
        editor.close_requested.exchange(true);
        SetShouldClose(window, false);
        return false;
    }
    ClearModalRequests(editor);
    if (ImGui::GetCurrentContext() && GImGui->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, false);

    StoreWindowState(editor, window);
    if (F10Held()) {
        // The recovery wish is the session's, not a setting to reset: it stays until the close goes ahead.
        const bool recover = SettingBool(editor, "try_autorecover");
        editor.SetDefaultSettings();
        gmr_SetDataEntryBool(&editor.settings, "try_autorecover", recover);
    }
    WriteSettingsFile(editor);
    if (editor.autosave_thread.joinable()) editor.autosave_thread.join();

    if (editor.current_library && editor.current_library->modified) {
        SetShouldClose(window, false);
        editor.PostConfirm(pending_action_quit, kConfirmClose);
        return false;
    }
    FinishMainWindowClose(editor, window);
    return true;
}

void FinishMainWindowClose(Editor &editor, GLFWwindow *window)
{
    // A clean exit leaves nothing to recover.
    gmr_SetDataEntryBool(&editor.settings, "try_autorecover", false);
    WriteSettingsFile(editor);
    SetShouldClose(window, true);
}

void HandleMainWindowDestroyed(Editor &editor)
{
    // Nothing can be asked any more and the window cannot be read: its size and place are the
    // ones last seen. Unsaved changes keep the recovery wish, so that the next start offers the
    // last autosave.
    StoreSeenWindowPlace(editor);
    gmr_SetDataEntryBool(&editor.settings, "draw_outlines", editor.draw_outlines);
    if (!editor.current_library || !editor.current_library->modified)
        gmr_SetDataEntryBool(&editor.settings, "try_autorecover", false);
    WriteSettingsFile(editor);
}

void WindowCloseCallback(GLFWwindow *window) { HandleWindowClose(editor, window); }

void WindowSizeCallback(GLFWwindow *, int width, int height)
{
    if (width > 0 && height > 0) {
        editor.seen_window_width = width;
        editor.seen_window_height = height;
    }
    ScaleFloatingWindows(editor, width);
}

void WindowPosCallback(GLFWwindow *, int x, int y)
{
    editor.seen_window_x = x;
    editor.seen_window_y = y;
}

void NoteMainWindowPlace(Editor &editor, GLFWwindow *window)
{
    if (!window) return;
    int width = 0, height = 0;
    glfwGetWindowSize(window, &width, &height);
    glfwGetWindowPos(window, &editor.seen_window_x, &editor.seen_window_y);
    if (width > 0 && height > 0) {
        editor.seen_window_width = width;
        editor.seen_window_height = height;
    }
}

void ScaleFloatingWindows(Editor &editor, int width)
{
    if (width <= 0) return;
    int32_t base = editor.applied_window_width;
    if (base <= 0) {
        const gmr_data_entry *stored = editor.settings.get_by_name("window_width");
        base = stored ? stored->int_value : 0;
    }
    editor.applied_window_width = width;
    if (base <= 0 || base == width || !ImGui::GetCurrentContext()) return;
    const float scale = (float)width / (float)base;
    const ImVec2 origin = ImGui::GetMainViewport()->Pos;
    for (ImGuiWindow *window : GImGui->Windows) {
        // Children move with their parents; tooltips are placed at the mouse every frame.
        if (window->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Tooltip)) continue;
        if (FindPaneOfWindow(editor.layout, window->Name) >= 0) continue;
        window->Pos = ImFloor(ImVec2(origin.x + (window->Pos.x - origin.x) * scale, origin.y + (window->Pos.y - origin.y) * scale));
        window->Size = ImFloor(ImVec2(window->Size.x * scale, window->Size.y * scale));
        window->SizeFull = ImFloor(ImVec2(window->SizeFull.x * scale, window->SizeFull.y * scale));
        window->ContentSize = ImFloor(ImVec2(window->ContentSize.x * scale, window->ContentSize.y * scale));
    }
}

void WriteToMemoryCallback(void *context, void *data, int size)
{
    // The encoders deliver a whole image in one call; the stream comes from the library's
    // allocator so that a shape can take its bytes over.
    auto *stream = (gmr_stream *)context;
    if (!stream) return;
    if (!data || size <= 0) {
        stream->size = 0;
        return;
    }
    stream->resize((uint64_t)size);
    // A grow the allocator refused leaves the stream short: the caller sees the size and gives up.
    if (stream->size != (uint64_t)size) return;
    memcpy(stream->data, data, (size_t)size);
}

} // namespace gmr_editor

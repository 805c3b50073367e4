// The main window's callbacks (its input, close, size and place) and the image writer's memory
// callback.
#pragma once

#include <cstdint>

struct GLFWwindow;

namespace gmr_editor {

struct Editor;

// GLFW's callbacks on the main window, for the one editor object. File > Quit and the frame's
// deferred close call the close callback too.
void WindowCloseCallback(GLFWwindow *window);
void WindowSizeCallback(GLFWwindow *window, int width, int height);
void WindowPosCallback(GLFWwindow *window, int x, int y);

// The window's keys, characters, mouse buttons and pointer go to the editor's input queue, which
// hands them to Dear ImGui a frame at a time (editor/shell/input_queue.h); the platform backend's
// own callbacks for them are replaced (its cursor-enter callback is still called). The queue
// starts empty, with the pointer where it is when it is over the window. After the backend's init.
void InstallInputCallbacks(Editor &editor, GLFWwindow *window);

// The window system's close request. With input still queued it joins the queue, so the input
// before it reaches the library first (a name typed and Enter mark the library modified, and the
// close asks); the interface frame that takes it from the queue carries it out. With nothing
// queued it is carried out at once. GLFW's own "should close" is cleared either way: the close
// callback decides.
void QueueWindowClose(GLFWwindow *window);

// The close carried out: the close callback of the test seams, or GLFW's own close without one.
void CloseMainWindow(Editor &editor);

// Notes the main window's place and size as they are now, for a close that can no longer ask.
void NoteMainWindowPlace(Editor &editor, GLFWwindow *window);

// The close callback's work on `editor`; `window` may be null (no window system). Postponed while
// the file-job or bake thread runs; otherwise stores the window's settings (the defaults instead
// while F10 is held), writes "config.cfg", waits for the autosave, and then either asks about
// unsaved changes or closes. True when the window closes now.
bool HandleWindowClose(Editor &editor, GLFWwindow *window);
// The close going ahead: no recovery wanted at the next start, the settings written, the window
// told to close.
void FinishMainWindowClose(Editor &editor, GLFWwindow *window);

// The main window was destroyed by another client: the close goes ahead without a question.
// Stores the window's size and place as last seen and what does not need the window, keeps the
// recovery wish only while the library has unsaved changes, and writes "config.cfg"; the main
// loop then ends and the shut-down follows.
void HandleMainWindowDestroyed(Editor &editor);

// Scales the floating Dear ImGui windows by the main window's new width over the width they were
// last scaled for (at first the stored "window_width"). Widths of 0 or less (a minimised window)
// change nothing; panes of the fixed layout follow the window by their ratios already.
void ScaleFloatingWindows(Editor &editor, int width);

// An image writer's output callback: `context` is a `gmr_stream` whose contents become the `size`
// bytes at `data` (the PNG writer delivers an image in one call).
void WriteToMemoryCallback(void *context, void *data, int size);

} // namespace gmr_editor

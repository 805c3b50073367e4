// The main window against the screen: where it opens (inside the work area of a monitor it can
// be seen on) and how the program learns that another X client destroyed it, which it then
// treats as a close instead of dying on the X error that the next request on the window raises.
#pragma once

#include <cstdint>
#include <vector>

struct GLFWwindow;

namespace gmr_editor {

// A rectangle of the screen in pixels: a monitor's work area, a window's client area, or (as
// margins) the frame a window manager puts around a window.
struct ScreenRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};
struct FrameMargins {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The client area the main window opens with, from the stored one and the monitors' work areas
// (the primary monitor's first). A first start opens centred on the primary monitor at the
// stored size where it fits, else at the size of the work area; a later start opens on the
// monitor whose work area holds most of the stored rectangle (the primary when none holds any
// of it), cut to the work area and moved into it. Inside the frame margins, and never above
// y = kMinimumWindowY on the monitor that holds that line. No monitors: the stored rectangle.
ScreenRect PlaceMainWindow(const ScreenRect &stored, bool first_start, const std::vector<ScreenRect> &work_areas,
                           const FrameMargins &frame = {});

// The client area of a window that opens maximised: placed as above, but free to take the work
// area's full height. A window manager maximises the window itself; on an X server without one
// the window opens at this size, so that a stored size as large as the work area fills it exactly.
ScreenRect MaximisedMainWindow(const ScreenRect &stored, bool first_start, const std::vector<ScreenRect> &work_areas);

// The connected monitors' work areas from GLFW, the primary monitor's first; empty without any.
std::vector<ScreenRect> MonitorWorkAreas();

// Once the window exists: its frame is known (under a window manager that decorates it), and a
// window that is not maximised is placed again so that the frame fits as well.
void FitFrameOnScreen(GLFWwindow *window, const ScreenRect &stored, bool first_start);

// Starts watching `window` for its destruction by another client: an X error handler that
// takes the errors of requests on the gone window, and a connection of its own that hears the
// window's destroy notice. Safe to call with a null window (nothing is watched).
void WatchMainWindow(GLFWwindow *window);
// True once the watched window is known to be destroyed. Called once a frame, after the events
// are polled; it also puts the error handler back if GLFW reset it.
bool MainWindowDestroyed();
// Ends the watch once the window system is shut down: the previous error handler is back and
// the watching connection closed.
void StopWatchingMainWindow();

} // namespace gmr_editor

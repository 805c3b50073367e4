// The main window against the screen: its placement on a monitor's work area, and the watch
// for its destruction by another X client.
//
// Index
//   [SECTION] Placement
//   [SECTION] Destruction from outside

#include "editor/shell/main_window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

#include <algorithm>

#include "editor/files/startup.h"

// glfw3native.h pulls in headers the build does not otherwise need; these are its two X11 calls.
extern "C" Display *glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow *window);

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Placement
//-----------------------------------------------------------------------------

namespace {

int64_t OverlapArea(const ScreenRect &a, const ScreenRect &b)
{
    const int64_t width = std::min<int64_t>((int64_t)a.x + a.width, (int64_t)b.x + b.width) - std::max(a.x, b.x);
    const int64_t height = std::min<int64_t>((int64_t)a.y + a.height, (int64_t)b.y + b.height) - std::max(a.y, b.y);
    return width > 0 && height > 0 ? width * height : 0;
}

// `value` moved into [low, high]; `low` wins when the range is empty.
int32_t Clamp(int32_t value, int32_t low, int32_t high) { return std::max(low, std::min(value, high)); }

// The monitor that shows most of the stored window; the primary on a first start, or when the
// stored window is on none of them (a monitor since unplugged, a smaller screen).
size_t ChooseMonitor(const ScreenRect &stored, bool first_start, const std::vector<ScreenRect> &work_areas)
{
    size_t chosen = 0;
    if (!first_start) {
        int64_t best = 0;
        for (size_t i = 0; i < work_areas.size(); ++i) {
            const int64_t shared = OverlapArea(stored, work_areas[i]);
            if (shared > best) {
                best = shared;
                chosen = i;
            }
        }
    }
    return chosen;
}

// The placement of both: `below_minimum_y` keeps the window under y = kMinimumWindowY.
ScreenRect Place(const ScreenRect &stored, bool first_start, const std::vector<ScreenRect> &work_areas,
                 const FrameMargins &frame, bool below_minimum_y)
{
    if (work_areas.empty()) return stored;
    const ScreenRect &area = work_areas[ChooseMonitor(stored, first_start, work_areas)];
    // The room for the client area: the work area less the window manager's frame, and on the
    // monitor at the top of the screen not above the editor's minimum y.
    int32_t left = area.x + frame.left, top = area.y + frame.top;
    const int32_t right = area.x + area.width - frame.right, bottom = area.y + area.height - frame.bottom;
    if (below_minimum_y && top < kMinimumWindowY && bottom > kMinimumWindowY) top = kMinimumWindowY;
    const int32_t room_width = std::max(right - left, 1), room_height = std::max(bottom - top, 1);

    ScreenRect placed;
    placed.width = stored.width > 0 ? std::min(stored.width, room_width) : room_width;
    placed.height = stored.height > 0 ? std::min(stored.height, room_height) : room_height;
    if (first_start) {
        placed.x = left + (room_width - placed.width) / 2;
        placed.y = top + (room_height - placed.height) / 2;
    } else {
        placed.x = Clamp(stored.x, left, left + room_width - placed.width);
        placed.y = Clamp(stored.y, top, top + room_height - placed.height);
    }
    return placed;
}

} // namespace

ScreenRect PlaceMainWindow(const ScreenRect &stored, bool first_start, const std::vector<ScreenRect> &work_areas,
                           const FrameMargins &frame)
{
    return Place(stored, first_start, work_areas, frame, true);
}

ScreenRect MaximisedMainWindow(const ScreenRect &stored, bool first_start, const std::vector<ScreenRect> &work_areas)
{
    return Place(stored, first_start, work_areas, FrameMargins{}, false);
}

std::vector<ScreenRect> MonitorWorkAreas()
{
    std::vector<ScreenRect> areas;
    GLFWmonitor *primary = glfwGetPrimaryMonitor();
    int count = 0;
    GLFWmonitor **monitors = glfwGetMonitors(&count);
    for (int i = -1; i < count; ++i) {
        GLFWmonitor *monitor = i < 0 ? primary : monitors[i];
        if (!monitor || (i >= 0 && monitor == primary)) continue;
        ScreenRect area;
        glfwGetMonitorWorkarea(monitor, &area.x, &area.y, &area.width, &area.height);
        if (area.width > 0 && area.height > 0) areas.push_back(area);
    }
    return areas;
}

void FitFrameOnScreen(GLFWwindow *window, const ScreenRect &stored, bool first_start)
{
    if (!window || glfwGetWindowAttrib(window, GLFW_MAXIMIZED)) return;
    FrameMargins frame;
    glfwGetWindowFrameSize(window, &frame.left, &frame.top, &frame.right, &frame.bottom);
    if (frame.left == 0 && frame.top == 0 && frame.right == 0 && frame.bottom == 0) return;
    ScreenRect now;
    glfwGetWindowPos(window, &now.x, &now.y);
    glfwGetWindowSize(window, &now.width, &now.height);
    const ScreenRect placed = PlaceMainWindow(first_start ? stored : now, first_start, MonitorWorkAreas(), frame);
    if (placed.width != now.width || placed.height != now.height) glfwSetWindowSize(window, placed.width, placed.height);
    if (placed.x != now.x || placed.y != now.y) glfwSetWindowPos(window, placed.x, placed.y);
}

//-----------------------------------------------------------------------------
// [SECTION] Destruction from outside
//-----------------------------------------------------------------------------
// A window destroyed by another client is not announced through GLFW, and the next request on
// it fails with BadWindow, which Xlib's default handler answers by ending the process. The
// watch hears the destroy notice on a connection of its own; the handler takes the errors of
// requests on the gone window, from the moment it went until GLFW has shut down, and passes
// every other error on. GLFW 3.3 sets the handler back to Xlib's default after its own
// checked requests, so each frame's look puts it back.

namespace {

struct WindowWatch {
    Window window = 0;
    Display *notices = nullptr; // the watch's own connection
    XErrorHandler passed_on = nullptr;
    bool installed = false;
    bool destroyed = false;
};
WindowWatch watch;

int TakeErrorsOfTheGoneWindow(Display *display, XErrorEvent *error)
{
    const bool gone_window = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (watch.window && gone_window && (error->resourceid == watch.window || watch.destroyed)) {
        watch.destroyed = true;
        return 0;
    }
    return watch.passed_on ? watch.passed_on(display, error) : 0;
}

void InstallErrorHandler()
{
    XErrorHandler before = XSetErrorHandler(TakeErrorsOfTheGoneWindow);
    if (before != TakeErrorsOfTheGoneWindow) watch.passed_on = before;
    watch.installed = true;
}

} // namespace

void WatchMainWindow(GLFWwindow *window)
{
    StopWatchingMainWindow();
    if (!window || !glfwGetX11Display()) return;
    watch.window = glfwGetX11Window(window);
    InstallErrorHandler();
    // A destroy notice goes to every client that asked for the window's structure events.
    watch.notices = XOpenDisplay(DisplayString(glfwGetX11Display()));
    if (watch.notices) {
        XSelectInput(watch.notices, watch.window, StructureNotifyMask);
        XFlush(watch.notices);
    }
}

bool MainWindowDestroyed()
{
    if (!watch.window) return false;
    InstallErrorHandler();
    // Without a round trip: only the notices already received are read.
    while (watch.notices && !watch.destroyed && XPending(watch.notices) > 0) {
        XEvent event;
        XNextEvent(watch.notices, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == watch.window) watch.destroyed = true;
    }
    return watch.destroyed;
}

void StopWatchingMainWindow()
{
    if (watch.notices) XCloseDisplay(watch.notices);
    if (watch.installed) XSetErrorHandler(watch.passed_on);
    watch = WindowWatch{};
}

} // namespace gmr_editor

// The window system's times of the main window's mouse-button events: see button_times.h.

#include "editor/shell/button_times.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

// glfw3native.h pulls in headers the build does not otherwise need; these are its two X11 calls.
extern "C" Display *glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow *window);

namespace gmr_editor {

namespace {

struct NotedButton {
    int button; // GLFW's number
    bool press;
    double time; // on glfwGetTime's clock
};

struct ButtonTimes {
    Display *display = nullptr;
    Window window = 0;
    std::vector<NotedButton> noted; // the stamps of the coming poll's button events, in order
    size_t next = 0;                // the first not yet taken
    // The server's 32-bit millisecond clock, unwrapped, and its difference to glfwGetTime's (in
    // seconds): the smallest seen, since no event is delivered before it happened.
    bool clock_known = false;
    uint32_t last_stamp = 0;
    int64_t unwrapped = 0;
    double offset = 0.0;
} times;

double ServerSeconds(Time stamp)
{
    const uint32_t raw = (uint32_t)stamp;
    if (!times.clock_known) times.unwrapped = raw;
    else times.unwrapped += (int32_t)(raw - times.last_stamp);
    times.last_stamp = raw;
    return (double)times.unwrapped / 1000.0;
}

void SetClock(Time stamp, double now)
{
    const double difference = now - ServerSeconds(stamp);
    times.offset = times.clock_known ? std::min(times.offset, difference) : difference;
    times.clock_known = true;
}

// GLFW numbers X's buttons 1, 2 and 3 as left, middle and right; 4 to 7 are the wheel's turns, and
// 8 on are its buttons 4 on.
int GlfwButton(unsigned int x_button)
{
    if (x_button == Button1) return GLFW_MOUSE_BUTTON_LEFT;
    if (x_button == Button2) return GLFW_MOUSE_BUTTON_MIDDLE;
    if (x_button == Button3) return GLFW_MOUSE_BUTTON_RIGHT;
    return x_button >= 8 ? (int)x_button - 5 : -1;
}

// Sees every event waiting, takes none.
Bool NoteIfButton(Display *, XEvent *event, XPointer)
{
    if ((event->type == ButtonPress || event->type == ButtonRelease) && event->xbutton.window == times.window) {
        const int button = GlfwButton(event->xbutton.button);
        if (button >= 0) {
            const double now = glfwGetTime();
            SetClock(event->xbutton.time, now);
            times.noted.push_back({button, event->type == ButtonPress, ServerSeconds(event->xbutton.time)});
        }
    }
    return False;
}

Bool IsStampNotice(Display *, XEvent *event, XPointer atom)
{
    return event->type == PropertyNotify && event->xproperty.atom == *(Atom *)atom;
}

// Appends nothing to a property of the window: the server answers with a notice stamped now.
bool RoundTrip(Display *display, Window window, Time *stamp)
{
    Atom atom = XInternAtom(display, "GMR_CLOCK", False);
    XChangeProperty(display, window, atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XSync(display, False);
    XEvent notice;
    if (!XCheckIfEvent(display, &notice, IsStampNotice, (XPointer)&atom)) return false;
    *stamp = notice.xproperty.time;
    return true;
}

} // namespace

void StartButtonTimes(GLFWwindow *window)
{
    times = ButtonTimes{};
    times.display = window ? glfwGetX11Display() : nullptr;
    if (!times.display) return;
    times.window = glfwGetX11Window(window);
    Time stamp = 0;
    if (RoundTrip(times.display, times.window, &stamp)) SetClock(stamp, glfwGetTime());
}

void NoteButtonTimes()
{
    times.noted.clear();
    times.next = 0;
    if (!times.display) return;
    // Reads what the connection holds; the poll delivers all of it.
    XEvent unused;
    XCheckIfEvent(times.display, &unused, NoteIfButton, nullptr);
    for (NotedButton &noted : times.noted) noted.time += times.offset;
}

double ButtonEventTime(int button, bool press)
{
    for (size_t i = times.next; i < times.noted.size(); ++i) {
        if (times.noted[i].button != button || times.noted[i].press != press) continue;
        times.next = i + 1;
        return times.noted[i].time;
    }
    return glfwGetTime();
}

bool WindowSystemTime(GLFWwindow *window, uint32_t *milliseconds)
{
    Display *display = window ? glfwGetX11Display() : nullptr;
    Time stamp = 0;
    if (!display || !RoundTrip(display, glfwGetX11Window(window), &stamp)) return false;
    *milliseconds = (uint32_t)stamp;
    return true;
}

} // namespace gmr_editor

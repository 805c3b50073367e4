// Absolute pointer motion and buttons through the test display's XTest extension: what a pen
// tablet, a touch screen or a remote-desktop client sends (and a mouse's relative motion beside it). The window system puts the pointer at
// the place given, whatever it did with the pointer before, and the window hears of it in its next
// poll as it hears of a mouse's moves.
#pragma once

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cmath>

extern "C" Display *glfwGetX11Display(void);

namespace kiln_test {

// The pointer put at `x`, `y` of `window`'s content area. False without a display or XTest.
inline bool AbsolutePointerTo(GLFWwindow *window, double x, double y)
{
    Display *display = glfwGetX11Display();
    if (!display || !window) return false;
    int left = 0, top = 0;
    glfwGetWindowPos(window, &left, &top);
    if (!XTestFakeMotionEvent(display, DefaultScreen(display), left + (int)std::lround(x), top + (int)std::lround(y),
                              CurrentTime))
        return false;
    XSync(display, False);
    return true;
}

// The pointer moved by `dx`, `dy` as a mouse moves it, without the server's acceleration (so the
// pointer moves by just that). False without a display or XTest.
inline bool RelativePointerBy(int dx, int dy)
{
    Display *display = glfwGetX11Display();
    if (!display) return false;
    XChangePointerControl(display, True, True, 1, 1, 1);
    if (!XTestFakeRelativeMotionEvent(display, dx, dy, CurrentTime)) return false;
    XSync(display, False);
    return true;
}

// The left button pressed or released where the pointer is. False without a display or XTest.
inline bool AbsoluteLeftButton(bool press)
{
    Display *display = glfwGetX11Display();
    if (!display || !XTestFakeButtonEvent(display, Button1, press ? True : False, CurrentTime)) return false;
    XSync(display, False);
    return true;
}

} // namespace kiln_test

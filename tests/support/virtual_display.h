// A private X server for tests that open windows or drive Vulkan: Xvfb on a free display
// number, with the Vulkan loader pointed at the software driver. The display test main starts the
// program's server on first use (`EnsureDisplay`) and ends it by its pid when the program finishes.
#pragma once

#include <string>
#include <sys/types.h>

namespace gmr_test {

class VirtualDisplay {
public:
    // Starts Xvfb and exports DISPLAY and VK_DRIVER_FILES. Returns false with a reason in
    // error() when the server could not be started. By default the screen holds the editor's
    // first window, 1920 x 1080, whole: the window is fitted to the screen, and the editor's
    // windowed tests are laid out for that size.
    bool Start(int width = 1920, int height = 1200);
    void Stop();
    ~VirtualDisplay() { Stop(); }

    const std::string &display() const { return display_; }
    pid_t pid() const { return pid_; }
    const std::string &error() const { return error_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};

// The test program's own display, started by the first call and exported as DISPLAY; later calls
// change nothing. Called before anything that talks to an X server: GLFW's and Xlib's openings are
// routed here by the display test main, a spawned editor by its caller. Most of a program's tests
// open no window, and a test process that never asks starts no server. False, with the reason
// reported as a test failure, when the server could not be started.
bool EnsureDisplay();

// Points the Vulkan loader at the lavapipe manifest (the first lvp_icd*.json found).
// Returns the manifest path, or an empty string when none is installed.
std::string UseSoftwareVulkanDriver();

} // namespace gmr_test

// Test main for programs that need a display: the Vulkan loader on the software driver for every
// test, and one Xvfb for the whole program, started when a test first opens a window.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <gtest/gtest.h>

#include "virtual_display.h"

struct _XDisplay;

namespace {

// Never destroyed at exit: a forked child that leaves through exit() must not end the server.
gmr_test::VirtualDisplay &display = *new gmr_test::VirtualDisplay;
std::mutex display_mutex;

class DisplayEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        gmr_test::UseSoftwareVulkanDriver();
        // Nothing reaches the desktop's own display: a window opens on the test server or nowhere.
        unsetenv("DISPLAY");
    }
    void TearDown() override { display.Stop(); }
};

} // namespace

namespace gmr_test {

bool EnsureDisplay()
{
    std::lock_guard<std::mutex> lock(display_mutex);
    static bool tried = false, started = false;
    if (tried) return started;
    tried = true;
    started = display.Start();
    if (!started) ADD_FAILURE() << "virtual display: " << display.error();
    return started;
}

} // namespace gmr_test

// The linker sends the test program's calls of these two here (--wrap), so that the first window
// or X connection of a test starts the display first.
extern "C" int __real_glfwInit(void);
extern "C" int __wrap_glfwInit(void)
{
    gmr_test::EnsureDisplay();
    return __real_glfwInit();
}
extern "C" _XDisplay *__real_XOpenDisplay(const char *name);
extern "C" _XDisplay *__wrap_XOpenDisplay(const char *name)
{
    gmr_test::EnsureDisplay();
    return __real_XOpenDisplay(name);
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);
    return RUN_ALL_TESTS();
}

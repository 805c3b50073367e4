// The frame the device tests run in, on the software driver under the test display: GLFW started,
// the validation layers' warnings and errors counted, a scratch folder for the device's log,
// devices built with the window system's instance extensions, and a shut-down checked on the
// console. A fixture derives from DeviceFixture, calls Begin first in its SetUp and End last in
// its TearDown; End fails the test on any validation report.
//
// Also here: the shell and window-capture helpers the windowed tests read their pixels through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kiln_vulkan.h"

namespace kiln_test {

class DeviceFixture {
public:
    // Starts GLFW and the report count. With a prefix, makes the folder /tmp/<prefix>_XXXXXX the
    // builders log into; without, the builders keep their default log folder. False when GLFW or
    // the folder could not be made.
    bool Begin(const char *log_folder_prefix = nullptr);

    // Destroys device_ expecting a clean shut-down, frees the builders, stops counting, removes
    // the folder with all in it, ends GLFW, and expects no validation report.
    void End();

    // A builder with `flags`, the window system's instance extensions, the log folder if there is
    // one and a host memory pool of `pool_size` bytes. The fixture frees it at End, after the
    // device, as a device keeps reading the builder's texts.
    kiln_device_builder *Builder(uint32_t flags, uint64_t pool_size = 32u << 20);

    // A device of Builder(flags), kept in device_ for End to destroy; null when creation failed.
    kiln_device *CreateDevice(uint32_t flags);

    // The device log so far, empty without a log folder.
    std::string Log() const;

    std::string folder_;
    kiln_device *device_ = nullptr;

private:
    std::vector<kiln_device_builder *> builders_;
    bool glfw_ = false;
};

// The whole text of a file; empty when it cannot be read.
std::string ReadText(const std::string &path);

// What a shell command wrote to its standard output.
std::string RunCommand(const std::string &command);

// Saves the window titled `title` on the test display to `path`, in X window dump form.
void CaptureWindow(const std::string &title, const std::string &path);

// The pixel at (x, y) of a saved window as "r,g,b", each 0 to 255.
std::string CapturedPixel(const std::string &path, int x, int y);

} // namespace kiln_test

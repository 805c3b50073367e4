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

    //-------------------------------------------------------------------------
    // The real editor (editor tests only; defined in editor_run.cpp)
    //-------------------------------------------------------------------------
    // What the input hook gives Dear ImGui before each of the editor's new frames.
    struct EditorInput {
        float mouse_x = -3.0e38f, mouse_y = -3.0e38f;
        bool mouse_down[5] = {};
        std::vector<int> keys_down; // GLFW key codes, as the editor's key names are
        bool ctrl = false, shift = false;
        std::string typed; // sent once, then cleared
        // The keys, characters and mouse buttons come through the window's own callbacks: only
        // the mouse position above is set, the rest is left as the window's input made it.
        bool through_window = false;
    };

    // Starts the editor as the program does, with the validation layer on (device flags 0x4 and
    // 0x40 beside the memory-budget flag), the fixture's folder as LOCALAPPDATA (Begin needs a
    // prefix) and as the current folder, holding the program's resources and a copy of its example
    // library, and its main loop on the fixture's clock. False when the start failed.
    bool StartEditor();
    // One main-loop iteration per call, each `frame_us` of the fixture's clock after the last.
    void EditorFrames(int count, int64_t frame_us = 16667);
    // As EditorFrames, but without the renderer's frame: the clocks, the interface and the stages
    // advance step by step as they do there, and nothing is drawn or shown. For a test that needs
    // an effect at an age, not every frame on the way; the next EditorFrames draw it as it is.
    void EditorUpdates(int count, int64_t frame_us = 16667);
    // Frames until no file job is pending or running (the start-up load runs on its own thread
    // over several frames). False when `max_frames` ran out first.
    bool EditorFramesUntilFileJobsDone(int max_frames = 100000);
    // Stops the editor expecting the device's and the library's clean shut-down messages.
    void StopEditor();
    // An item's rectangle from the editor's last interface frame, by the label it was noted under.
    bool ItemRect(const char *label, float rect[4]);
    // Moves the mouse onto the registered item, lets two frames see it there, presses the left
    // button for one frame and releases it for `frames_after` more. False when no such item.
    bool ClickItem(const char *label, int frames_after);
    // Moves the mouse onto the registered item's middle and lets two frames see it there; `x`, when
    // given, gets the middle's x. False when no such item.
    bool MoveOverItem(const char *label, float *x = nullptr);
    // As MoveOverItem, then presses the left button for one frame, leaving it held.
    bool PressItem(const char *label, float *x);
    // Presses the left button on the registered item's middle, then moves the mouse one frame per
    // horizontal offset from that middle while it is held, releases it and runs `frames_after`
    // frames more. False when no such item.
    bool DragItem(const char *label, const std::vector<float> &x_offsets, int frames_after);
    // The editor's window saved as `name` in the fixture's folder; the file's path.
    std::string CaptureEditorWindow(const char *name);
    // "" when the Dear ImGui window `title` shows on screen in capture `after` where capture
    // `before` had other pixels (at its middle or just below its top edge); else what was seen.
    std::string ImGuiWindowAppeared(const char *title, const std::string &before, const std::string &after);

    EditorInput input_;
    int64_t clock_us_ = 1000000;
    // StartEditor leaves the About page the start-up asked for (by default it is not shown).
    bool keep_start_up_about_ = false;

    std::string folder_;
    kiln_device *device_ = nullptr;

private:
    std::vector<kiln_device_builder *> builders_;
    std::string previous_folder_;
    bool editor_started_ = false;
    bool glfw_ = false;
};

// The whole text of a file; empty when it cannot be read.
std::string ReadText(const std::string &path);

// What a shell command wrote to its standard output.
std::string RunCommand(const std::string &command);

// Saves the window titled `title` (or `title` with the editor's unsaved mark) on the test display to
// `path`, in X window dump form.
void CaptureWindow(const std::string &title, const std::string &path);

// The pixel at (x, y) of a saved window as "r,g,b", each 0 to 255.
std::string CapturedPixel(const std::string &path, int x, int y);
// The pixels of a rectangle of a saved window, row by row, each as "r,g,b".
std::vector<std::string> CapturedPixels(const std::string &path, int x, int y, int width, int height);

// A digest of the pixels of a rectangle of a saved window: equal digests, equal pixels.
std::string CapturedRegionDigest(const std::string &path, int x, int y, int width, int height);

} // namespace kiln_test

// The editor's whole life outside its frames: the start-up that fixes the folders, loads the
// settings, starts the particle library, makes the Vulkan device, the window and the rendering
// context and builds the editor; and the shut-down that takes all of it down again in a fixed
// order. `main` and the editor tests start and stop the editor through the same two calls.
#pragma once

#include <cstdint>
#include <string>

#include "glimmora.h"
#include "kiln.h"

namespace gmr_editor {

struct Editor;

inline constexpr const char *kVersion = "Alpha 35";
inline constexpr const char *kWindowTitleFormat = "Glimmora Particle Editor %s";
// Appended to the window's title while the open library holds unsaved changes.
inline constexpr const char *kUnsavedTitleMark = " *";
inline constexpr uint64_t kLibraryMemorySize = 134217728; // 128 MiB
inline constexpr uint32_t kDeviceMemoryBudgetFlag = 0x400;
inline constexpr uint64_t kDeviceHostMemoryPool = 33554432; // 32 MiB
inline constexpr uint64_t kContextScratchSize = 4194304;    // 4 MiB
inline constexpr int32_t kMinimumWindowY = 5;
inline constexpr const char *kRendererLogName = "kiln_log.txt";
inline constexpr const char *kImGuiIniName = "imgui.ini";
inline constexpr size_t kGpuDescriptionLength = 255;
// glibc's allocator settings for the editor's process: freed memory is kept, not handed back.
inline constexpr int kMallocMmapThreshold = 32 << 20; // glibc's largest
inline constexpr int kMallocTrimThreshold = 1 << 30;
inline constexpr int kMallocTopPad = 64 << 20;

struct StartOptions {
    // Added to the device flags beside the memory-budget flag; tests ask for validation here.
    uint32_t extra_device_flags = 0;
    // When set, the per-user data folder ($LOCALAPPDATA) for this process: tests start the
    // editor in a scratch folder of their own.
    std::string local_app_data;
    // Prints the "GPU Memory Budget after startup" line.
    bool print_memory_budget = true;
};

// Runs the start-up up to the first frame. False when a step that the editor cannot do without
// failed: one line went to standard error (and to the renderer's log once the window was up;
// before that the last run's logs are left as they are), and everything made so far was
// released again in reverse order (the editor is then as StopEditor leaves it).
bool StartEditor(Editor &editor, const StartOptions &options);

// Joins the editor's threads, writes "imgui.ini" and takes down what StartEditor made, in order.
// The editor object is reset to its freshly constructed state. Safe after a failed start.
void StopEditor(Editor &editor);

// Keeps the previous run's renderer log as "<name>.prev.txt" beside it, replacing an older copy.
// Returns that path (also when there was no log to keep), or "" for an empty path. Only regular
// files move: a link in the kept copy's place is removed (never its target), and anything but a
// regular file in the log's place (a link, a FIFO, a folder) is kept beside itself as it was,
// with a sentence naming it in `refused`.
std::string RotateLogFile(const std::string &path, std::string *refused = nullptr);
// The path RotateLogFile keeps `path` under, touching nothing; "" for an empty path.
std::string KeptLogPath(const std::string &path);

// The GPU line of crash reports, "<name> | vendor 0x.... device 0x.... | Vulkan a.b.c | driver
// <name> <info> (raw n)"; empty for a null device or one without a physical device.
std::string DescribeGpu(kiln_device *device);
// Hands DescribeGpu's line to the crash reports; does nothing when it is empty.
void RecordGpuDescription(kiln_device *device);

// Copies the settings the editor keeps in its own fields once the settings file is read.
void CopySettingMirrors(Editor &editor);

// The main window's title: the program and its version, then kUnsavedTitleMark when `unsaved`.
std::string MainWindowTitle(bool unsaved);

// A window side the renderer can make a swapchain image for: at least 1 and at most the device's
// largest image side (any side without a device).
int32_t ClampWindowSideToRenderer(const kiln_device *device, int32_t side);

// The context info of the main window from the settings: size (within what the renderer
// accepts), position (y at least kMinimumWindowY), the 4 MiB scratch block, vsync from
// "sync_refresh_rate" and the title.
kiln_context_info MainWindowContextInfo(Editor &editor, const char *title);

// Dear ImGui's settings text written to `path` through a finished temporary; false (the old file
// kept) when it could not be written.
bool SaveImGuiIni(const std::string &path);
// Applies the settings text in `path` to the current Dear ImGui context; false when there is none.
// A text cut short for its size is named in a notice. Anything but a regular file of at most
// kLargestOwnFile bytes (a link, a FIFO, a folder, a huge file) is not read: it is kept beside
// itself and the start's notice says so (kLayoutRefusedFormat).
inline constexpr const char *kLayoutRefusedFormat =
    "The window layout \"%s\" was not read (%s), so this start uses the default window layout. It was kept as "
    "\"%s\".";
bool LoadImGuiIni(Editor &editor, const std::string &path);

} // namespace gmr_editor

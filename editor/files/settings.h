// The editor's settings store: names shared by the settings code and its callers.
#pragma once

#include <cstdint>

namespace gmr_editor {

// The library a first start opens, beside the executable.
inline constexpr const char *kEffectsFileName = "Effects.gmr";
// Extension of autosave recovery files; they never enter the recent-files list.
inline constexpr const char *kRecoveryExtension = "gmr_r";
// Name of the settings file in the user folder.
inline constexpr const char *kConfigFileName = "config.cfg";
// The Open Recent list's keys, most recent first.
inline constexpr const char *kRecentKeys[4] = {"recent1", "recent2", "recent3", "recent4"};

// A "config.cfg" that was not read as written is kept beside itself under this suffix.
inline constexpr const char *kBadConfigSuffix = ".bad";
// Title of the one notification that tells what was wrong with "config.cfg".
inline constexpr const char *kSettingsNoticeTitle = "Settings file";
inline constexpr int32_t kSettingsNoticeMs = 60000; // on top of the time its length gives

// The window sizes and positions a settings file may give. The largest side is what every Vulkan
// renderer of the editor's kind accepts as an image side and far beyond any monitor; the window
// code also clamps the size to the renderer's own limit.
inline constexpr int32_t kSmallestWindowWidth = 320;
inline constexpr int32_t kSmallestWindowHeight = 200;
inline constexpr int32_t kLargestWindowSide = 16384;
inline constexpr int32_t kFarthestWindowPosition = 16384;
// The interface scale ("dpi_factor") a settings file may give.
inline constexpr float kSmallestDpiFactor = 0.5f;
inline constexpr float kLargestDpiFactor = 3.0f;

// The "max_threads" a first start stores: half the processors from 4 up, else 1.
int32_t MaxThreadsForProcessors(int64_t processors);

} // namespace gmr_editor

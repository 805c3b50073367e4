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

// The "max_threads" a first start stores: half the processors from 4 up, else 1.
int32_t MaxThreadsForProcessors(int64_t processors);

} // namespace gmr_editor

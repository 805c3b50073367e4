// Where users send crash reports and problems: the one address the crash message, the crash
// notices and the help's About page all give.
#pragma once

namespace gmr_editor {

inline constexpr const char *kSupportAddress = "support@glimmora.dev";

} // namespace gmr_editor

// Where users send crash reports and problems.
#pragma once

namespace gmr_editor {

inline constexpr const char *kSupportAddress = "support@glimmora.dev";

} // namespace gmr_editor

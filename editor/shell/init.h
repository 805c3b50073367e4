// Pieces of Editor::Init that stand on their own: the name tables and texts, the easing curves, the
// start-up load's choice and the settings Init checks.
#pragma once

#include <cstdint>

namespace gmr_editor {

struct Editor;

inline constexpr uint32_t kEasingCurvePoints = 64;
inline constexpr uint32_t kPreviewStageParticles = 100000;
inline constexpr float kDefaultUpdateRate = 60.0f;

// The Export window's colour and export options, set by Init.
extern const char *export_color_option_names[3];
extern const char *export_option_names[3];

// The enum-name tables, the vector-type names, the Export window's option names and the library
// panel's texts.
void FillNameTables(Editor &editor);
// Sample points of every named easing type.
void BuildEasingCurves(Editor &editor);

// Queues the start-up load as a file job: the recovery file when "try_autorecover" is on and one
// is recorded (its library instead, with the recovery offered, when the library was saved after
// it), else the last library when "load_last_file" is on and it names one. False when neither
// applies.
bool QueueStartupLoad(Editor &editor);
// A "background_image" that cannot be opened turns "use_background_image" off.
void CheckBackgroundImage(Editor &editor);
// The stored "updates_per_second"; a rate that is not a positive number (every step length is
// divided by it) is stored back as the default.
float StoredUpdateRate(Editor &editor);
// A stored "sprite_data_tab_use_compute" above 1 is stored back as 1.
void ClampSpriteDataMode(Editor &editor);
// The About topic from "docs/about.md" of the resources, when the package holds it.
void AddAboutPage(Editor &editor);

} // namespace gmr_editor

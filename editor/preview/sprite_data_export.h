// The ".gmrsd" sprite-data export: its entry names, progress lines and dialog, and the writers
// the export job and the tests share.
#pragma once

#include <vector>

#include "glimmora.h"

namespace gmr_editor {

struct Editor;
struct Shape;

inline constexpr const char *kSpriteDataDialogTitle = "Save Sprite Data";
inline constexpr const char *kSpriteDataDialogPattern = "*.gmrsd";
inline constexpr const char *kExportErrorTitle = "Error exporting";
inline constexpr const char *kNothingToExportText = "No effects found to be exported!";
inline constexpr const char *kRecordingProgressFormat = "Recording data for: %s";
inline constexpr const char *kSavingProgressText = "Saving File...";

inline constexpr const char *kSpriteDataTextEntry = "data.txt";
inline constexpr const char *kColorRampEntryPrefix = "color_ramp_";
inline constexpr const char *kSpriteDataSpritesEntry = "sprite_data";
inline constexpr const char *kSpriteDataRibbonsEntry = "ribbon_data";
inline constexpr const char *kSpriteDataPathPointsEntry = "ribbon_segment_data";
inline constexpr const char *kSpriteDataRibbonEmittersEntry = "ribbon_properties";

// The top-level effects of the library an export writes, in the library's order.
std::vector<gmr_effect_descriptor *> EffectsMarkedForExport(gmr_effect_library *library);
// "data.txt" of the manager, with its terminating zero: the sprite-data records with their
// frames, the emitter records, the shape lines (each frame's size from `shapes` when listed
// there) and the end code.
void StreamSpriteDataText(gmr_animation_mananger *manager, gmr_storage_map<Shape> *shapes, gmr_stream *text);
// Every entry of the package in its order: "data.txt", each listed shape once, the colour ramps
// and the four binary lists. False when one could not be added.
bool AddSpriteDataEntries(gmr_package *package, gmr_animation_mananger *manager, gmr_storage_map<Shape> *shapes);

} // namespace gmr_editor

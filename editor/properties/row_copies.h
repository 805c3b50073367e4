// The copy functions of the emitter and ribbon rows, called once per row when a dragged property
// group or section is dropped on another item. Each copies its row's values or graphs from the
// source emitter (argument 5) onto the destination emitter (argument 7), logs what it changed for
// the history entry the drop records, and appends one line per copied thing to the copy log the
// drop shows. A copy that does not apply to the two items either says so in one line or, for a
// graph the other kind of item cannot take and a motion value a ribbon does not have, does and
// says nothing.
#pragma once

#include "editor/properties/property_tables.h"

namespace gmr_editor {

#define GMR_ROW_COPY(name)                                                                                        \
    void name(PropertyRow *row, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *source_effect,       \
              gmr_effect_descriptor *source_emitter, gmr_effect_descriptor *destination_effect,                   \
              gmr_effect_descriptor *destination_emitter)

// Graphs: the row's own graph type (a spin row's is the roll spin), or a width and height pair
// unless the source keeps them uniform. Nothing when source and destination are the same item.
GMR_ROW_COPY(CopyEmitterGraph);
GMR_ROW_COPY(CopyBaseSizeGraphs);
GMR_ROW_COPY(CopySizeVariationGraphs);
GMR_ROW_COPY(CopyOvertimeSizeGraphs);
// The colour graphs with the random-colour and global-hue flags, and the colour ramp rebaked.
GMR_ROW_COPY(CopyEmitterColorGraphs);
GMR_ROW_COPY(CopyRibbonColorGraphs);

// Values and flags.
GMR_ROW_COPY(CopyEmissionSettings);
GMR_ROW_COPY(CopyEmitterOffset);
GMR_ROW_COPY(CopyEmitterOptions);
GMR_ROW_COPY(CopyImageSettings);
GMR_ROW_COPY(CopyRotationSettings);
GMR_ROW_COPY(CopySpawnOptions);
GMR_ROW_COPY(CopyDragHalfLife);
GMR_ROW_COPY(CopyDragVariation);
GMR_ROW_COPY(CopySpawnImpulse);
GMR_ROW_COPY(CopySpawnImpulseVariation);

// Paths (the destination gets a path of its own when it has none) and the ribbon's settings.
GMR_ROW_COPY(CopyEmitterPath);
GMR_ROW_COPY(CopyRibbonPath);
GMR_ROW_COPY(CopyRibbonSettings);

#undef GMR_ROW_COPY

// The lines a copy log can carry when a copy does not apply to the pair of items.
inline constexpr const char *kEmissionKindsDifferLine = "Not the same emitter types so some emission properties not copied";
inline constexpr const char *kRotationKindsDifferLine = "Particle angle properties can only be copied to other particle emitters.";
inline constexpr const char *kRibbonKindsDifferLine = "None! You can only copy these properties between 2 ribbons.";
// The path copies' lines; the first names the destination.
inline constexpr const char *kPathCopiedLineFormat = "All path settings copied to %s and path built.";
inline constexpr const char *kMorphPathCopiedLine = "The morph path was copied too";
inline constexpr const char *kEmissionChangedToPathLine = "Emission type was also changed to path";

} // namespace gmr_editor

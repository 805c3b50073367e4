// The emitter rows of how particles look and where they come from: the shape image and its
// handle, the colour over time, colour interpolation, hue, random colour and global-hue rows, the
// vector alignment and free-aligned shape angles, the emitter offset and the two paired-emitter
// selectors. All are property row draw functions (editor/properties/property_tables.h).
#pragma once

#include "editor/properties/property_tables.h"

namespace gmr_editor {

#define GMR_APPEARANCE_ROW(name)                                                                                        \
    PropertyRect name(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter, \
                      PropertyChangeList *changes, uint64_t reserved)

GMR_APPEARANCE_ROW(DrawImageRow);
GMR_APPEARANCE_ROW(DrawImageHandleRow);
GMR_APPEARANCE_ROW(DrawVectorAlignmentRow);
GMR_APPEARANCE_ROW(DrawFreeShapeAngleRow);
GMR_APPEARANCE_ROW(DrawEmitterOffsetRow);
GMR_APPEARANCE_ROW(DrawPairedEmitterRow);
GMR_APPEARANCE_ROW(DrawPairedRibbonRow);
GMR_APPEARANCE_ROW(DrawColorOvertimeRow);
GMR_APPEARANCE_ROW(DrawColorInterpolationRow);
GMR_APPEARANCE_ROW(DrawEmitterHueRow);
GMR_APPEARANCE_ROW(DrawRandomColorRow);
GMR_APPEARANCE_ROW(DrawExcludeFromGlobalHueRow);

#undef GMR_APPEARANCE_ROW

// The shape frame the Image row shows: the start frame, or end minus start played in reverse;
// a one-frame shape always shows the start frame. Both truncated to whole frames.
uint32_t ImageRowFrame(uint32_t state_flags, float start_frame, float end_frame, uint32_t frame_count);

// The history message of a colour-gradient editor result code, or null for none.
const char *ColorGradientMessage(int32_t code);

} // namespace gmr_editor

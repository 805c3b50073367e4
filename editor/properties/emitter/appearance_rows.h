// The emitter rows of how particles look and where they come from: the shape image and its
// handle, the colour over time, colour interpolation, hue, random colour and global-hue rows, the
// vector alignment and free-aligned shape angles, the emitter offset and the two paired-emitter
// selectors. All are property row draw functions (editor/properties/property_tables.h).
#pragma once

#include "editor/properties/property_tables.h"

namespace gmr_editor {

GMR_PROPERTY_ROW(DrawImageRow);
GMR_PROPERTY_ROW(DrawImageHandleRow);
GMR_PROPERTY_ROW(DrawVectorAlignmentRow);
GMR_PROPERTY_ROW(DrawFreeShapeAngleRow);
GMR_PROPERTY_ROW(DrawEmitterOffsetRow);
GMR_PROPERTY_ROW(DrawPairedEmitterRow);
GMR_PROPERTY_ROW(DrawPairedRibbonRow);
GMR_PROPERTY_ROW(DrawColorOvertimeRow);
GMR_PROPERTY_ROW(DrawColorInterpolationRow);
GMR_PROPERTY_ROW(DrawEmitterHueRow);
GMR_PROPERTY_ROW(DrawRandomColorRow);
GMR_PROPERTY_ROW(DrawExcludeFromGlobalHueRow);


// The shape frame the Image row shows: the start frame, or end minus start played in reverse;
// a one-frame shape always shows the start frame. Both truncated to whole frames.
uint32_t ImageRowFrame(uint32_t state_flags, float start_frame, float end_frame, uint32_t frame_count);

// The history message of a colour-gradient editor result code, or null for none.
const char *ColorGradientMessage(int32_t code);

} // namespace gmr_editor

// The emitter's graph rows: thirty that differ only in their descriptor, and seven that show two
// or three graph lines, or a condition, in one row. Each returns the rectangle from its first
// widget to its last.
//
// Index
//   [SECTION] Descriptors
//   [SECTION] Plain graph rows
//   [SECTION] Rows that act on a committed edit
//   [SECTION] Spawn rate
//   [SECTION] Size rows
//   [SECTION] Spin rows

#include <imgui.h>

#include "editor/shell/editor.h"
#include "editor/properties/emitter/emitter_rows.h"
#include "editor/properties/emitter/emitter_row_parts.h"
#include "editor/graph/graph_row.h"
#include "editor/ui/style.h"
#include "editor_icons.h"

namespace gmr_editor {

using emitter_rows::kWidgetWidth;

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Descriptors
//-----------------------------------------------------------------------------

constexpr float kFar = 99999.0f;

// Emitter shape and transform, previewed once a drag is let go.
constexpr GraphRowDesc kEmitterWidth = GraphLine("Emitter Width##base", "emitterwidth", 25, 4, 1, 0.01f, 0.0f, kFar, "%.2f");
constexpr GraphRowDesc kEmitterHeight = GraphLine("Emitter Height##base", "emitterheight", 27, 4, 1, 0.01f, 0.0f, kFar, "%.2f");
constexpr GraphRowDesc kLineLength = GraphLine("Line Length##base", "emitterheight", 24, 4, 1, 0.01f, 0.0f, kFar, "%.2f");
constexpr GraphRowDesc kSplatter = GraphLine("Splatter##base", "propertysplatter", 40, 4, 1, 0.01f, 0.0f, kFar, "%.2f");
constexpr GraphRowDesc kRoll = GraphLine("Emitter Angle Roll##emitter", "emitterroll", 21, 4, 1, 0.5f, -1080.0f, 1080.0f, "%.1f");
constexpr GraphRowDesc kPitch = GraphLine("Emitter Angle Pitch##emitter", "emitterpitch", 21, 4, 1, 0.5f, -1080.0f, 1080.0f, "%.1f");
constexpr GraphRowDesc kYaw = GraphLine("Emitter Angle Yaw##emitter", "emitteryaw", 21, 4, 1, 0.5f, -1080.0f, 1080.0f, "%.1f");
constexpr GraphRowDesc kTranslateX = GraphLine("Translate X##emitter", "keyframeemittertranslatex", 45, 4, 1, 0.01f, -kFar, kFar, "%.2f");
constexpr GraphRowDesc kTranslateY = GraphLine("Translate Y##emitter", "keyframeemittertranslatey", 46, 4, 1, 0.01f, -kFar, kFar, "%.2f");
constexpr GraphRowDesc kTranslateZ = GraphLine("Translate Z##emitter", "keyframeemittertranslatez", 47, 4, 1, 0.01f, -kFar, kFar, "%.2f");
// Spawn and life.
constexpr GraphRowDesc kVariationAmount = GraphLine("Spawn Rate Variation##variation", "varamount", 70, 4, 1, 1.0f, 0.0f, 9999999.0f, "%.0f");
constexpr GraphRowDesc kBaseLife = GraphLine("Base Life##base", "baselife", 49, 4, 1, 1.0f, 0.0f, kFar, "%.0f");
constexpr GraphRowDesc kLifeVariation = GraphLine("Life Variation##variation", "varlife", 69, 4, 1, 1.0f, 0.0f, kFar, "%.0f");
constexpr GraphRowDesc kBaseAmount = GraphLine("Base Spawn Rate##base", "basespawnrate", 50, 4, 1, 1.0f, 0.0f, 9999999.0f, "%.2f");
// Factors.
constexpr GraphRowDesc kLifeFactor = GraphLine("Life Factor##factor", "lifefactor", 119, 4, 1, 0.01f, 0.0f, 999.0f, "%.2f");
constexpr GraphRowDesc kSizeFactor = GraphLine("Size Factor##factor", "sizefactor", 121, 4, 1, 0.01f, 0.0f, 999.0f, "%.2f");
constexpr GraphRowDesc kVelocityFactor = GraphLine("Velocity Factor##factor", "velocityfactor", 120, 4, 1, 0.01f, 0.0f, 999.0f, "%.2f");
constexpr GraphRowDesc kIntensityFactor = GraphLine("Intensity Factor##factor", "intensityfactor", 122, 4, 1, 0.01f, 0.0f, 999.0f, "%.2f");
// Weight.
constexpr GraphRowDesc kBaseWeight = GraphLine("Base Weight##base", "baseweight", 62, 4, 1, 0.01f, -kFar, kFar, "%.2f");
constexpr GraphRowDesc kWeightVariation = GraphLine("Weight Variation##variation", "varweight", 75, 4, 1, 0.01f, 0.0f, kFar, "%.2f");
constexpr GraphRowDesc kWeightOvertime = GraphLine("Weight Overtime##overtime", "weightovertime", 104, 4, 1, 0.01f, 0.0f, 999.0f, "%.2f");
// Over a particle's life, previewed on every changed frame.
constexpr GraphRowDesc kAcceleration = GraphLine("Acceleration##overtime", "velocityovertime", 101, 1, 0, 0.01f, -100.0f, 100.0f, "%.2f");
constexpr GraphRowDesc kPathPosition = GraphLine("Path Position Overtime##overtime", "velocityovertime", 102, 1, 0, 0.01f, 0.0f, 1.0f, "%.2f");
constexpr GraphRowDesc kLinePosition = GraphLine("Line Position Overtime##overtime", "velocityovertime", 102, 1, 0, 0.01f, 0.0f, 1.0f, "%.2f");
constexpr GraphRowDesc kVelocityAdjuster = GraphLine("Velocity Adjuster##overtime", "velocityadjuster", 110, 1, 0, 0.01f, 0.0f, 999.0f, "%.2f");
constexpr GraphRowDesc kStretch = GraphLine("Stretch##overtime", "stretchovertime", 109, 1, 0, 0.01f, 0.0f, 999.0f, "%.2f");
constexpr GraphRowDesc kIntensity = GraphLine("Intensity Overtime##overtime", "intensityovertime", 92, 1, 0, 0.01f, 0.0f, 20.0f, "%.2f");
// Blending: the colour ramp follows every changed frame, the preview is left alone.
constexpr GraphRowDesc kBlendFactor = GraphLine("Blendfactor Overtime##overtime", "opacityovertime", 90, 0, 0, 0.01f, 0.0f, 1.0f, "%.2f");
constexpr GraphRowDesc kHeatResponse = GraphLine("Heat Response##overtime", "heatresponseovertime", 96, 0, 0, 0.01f, 0.0f, 10.0f, "%.2f");
constexpr GraphRowDesc kGradientMapper = GraphLine("Gradient Mapper##overtime", "gradientmapperovertime", 95, 0, 0, 0.01f, 0.0f, 10.0f, "%.2f");
constexpr GraphRowDesc kAlphaSharpness = GraphLine("Alpha Sharpness##overtime", "alphasharpnessovertime", 93, 0, 0, 0.01f, 0.0f, 1.0f, "%.2f");
constexpr GraphRowDesc kCurvedAlpha = GraphLine("Curved Alpha##overtime", "curvedalphaovertime", 94, 0, 0, 0.01f, 0.0f, 1.0f, "%.2f");

// The size rows: width (or the uniform size) on the row's own graph, then height.
struct SizeLines {
    GraphRowDesc uniform, width, height;
    uint32_t flag;          // the property flag that joins width and height
    uint32_t toggle_type;   // the graph type the toggle's change record names
    uint32_t width_type;    // the width graph whose first node the record carries
    const char *toggle_id;  // the toggle's identifier part
    const char *toggle_tip; // its hover text
};

constexpr SizeLines kBaseSize{
    GraphLine("Base Size##base", "basewidth", 57, 4, 1, 0.001f, 0.0f, kFar, "%.3f"),
    GraphLine("Base Width##base", "basewidth", 58, 4, 1, 0.001f, 0.0f, kFar, "%.3f"),
    GraphLine("Base Height##base", "baseheight", 59, 4, 1, 0.001f, 0.0f, kFar, "%.3f", gmr_graph_base_height),
    gmr_property_base_uniform_size, gmr_graph_base_width, gmr_graph_base_width, "base", "Toggle uniform scaling"};
constexpr SizeLines kSizeVariation{
    GraphLine("Size Variation##variation", "varwidth", 71, 4, 1, 0.001f, 0.0f, kFar, "%.3f"),
    GraphLine("Width Variation##variation", "varwidth", 72, 4, 1, 0.001f, 0.0f, kFar, "%.3f"),
    GraphLine("Height Variation##variation", "varheight", 73, 4, 1, 0.001f, 0.0f, kFar, "%.3f", gmr_graph_variation_height),
    gmr_property_base_uniform_size, gmr_graph_base_width, gmr_graph_variation_width, "variation", "Toggle base/variation uniform scaling"};
constexpr SizeLines kSizeOvertime{
    GraphLine("Size Overtime##overtime", "widthovertime", 98, 1, 0, 0.01f, 0.0f, 999.0f, "%.2f"),
    GraphLine("Width Overtime##overtime", "widthovertime", 98, 1, 0, 0.01f, 0.0f, 999.0f, "%.2f"),
    GraphLine("Height Overtime##overtime", "heightovertime", 100, 1, 0, 0.01f, 0.0f, 999.0f, "%.2f", gmr_graph_overtime_height),
    gmr_property_lifetime_uniform_size, gmr_graph_overtime_width, gmr_graph_overtime_width, "overtime", "Toggle lifetime uniform scaling"};

// The spin rows: roll on the row's own graph; pitch and yaw only for sprites that turn about all
// three axes. The roll line reads differently for the other sprites.
struct SpinLines {
    GraphRowDesc roll, free_roll, pitch, yaw;
    int32_t first_accumulator; // into the edit state's six spin accumulators; -1 none
};

constexpr GraphRowDesc SpinLine(const char *label, const char *id, uint32_t tooltip, uint32_t graph_type = kGraphRowOwnType)
{
    GraphRowDesc desc = GraphLine(label, id, tooltip, 4, 1, 0.5f, 0.0f, 36000.0f, "%.1f", graph_type);
    desc.dial_mode = 3;
    return desc;
}

constexpr SpinLines kBaseSpin{SpinLine("Base Roll Spin##base", "basespin", 63),
                              SpinLine("Base Roll Spin##base", "basespin", 63),
                              SpinLine("Base Pitch Spin##base", "basepitchspin", 64, gmr_graph_base_pitch_spin),
                              SpinLine("Base Yaw Spin##base", "baseyawspin", 65, gmr_graph_base_yaw_spin), 0};
constexpr SpinLines kSpinVariation{SpinLine("Spin Variation##variation", "varspin", 76),
                                   SpinLine("Roll Spin Variation##variation", "varspin", 76),
                                   SpinLine("Pitch Spin Variation##variation", "varpitchspin", 77, gmr_graph_variation_pitch_spin),
                                   SpinLine("Yaw Spin Variation##variation", "varyawspin", 78, gmr_graph_variation_yaw_spin), 3};
// Over time: free-aligned sprites preview every changed frame on all three lines.
constexpr SpinLines kSpinOvertime{GraphLine("Spin Overtime##overtime", "spinovertime", 105, 4, 1, 0.01f, -999.0f, 999.0f, "%.2f"),
                                  GraphLine("Roll Spin Overtime##overtime", "spinovertime", 105, 1, 0, 0.01f, -999.0f, 999.0f, "%.2f"),
                                  GraphLine("Pitch Spin Overtime##overtime", "spinpitchovertime", 106, 1, 0, 0.01f, -999.0f, 999.0f, "%.2f", gmr_graph_overtime_pitch_spin),
                                  GraphLine("Yaw Spin Overtime##overtime", "spinyawovertime", 107, 1, 0, 0.01f, -999.0f, 999.0f, "%.2f", gmr_graph_overtime_yaw_spin),
                                  -1};

} // namespace

bool IsFreeAligned(const gmr_effect_descriptor *emitter)
{
    const gmr_emitter_sprite_properties *sprite = gmr_GetEmitterSpriteProperties(emitter);
    const uint32_t option = sprite ? sprite->sprite_flags & 3u : 0u;
    return option == 1u || option == 3u;
}

//-----------------------------------------------------------------------------
// [SECTION] Plain graph rows
//-----------------------------------------------------------------------------

GMR_GRAPH_ROW(DrawEmitterWidthRow, emitter, kEmitterWidth)
GMR_GRAPH_ROW(DrawEmitterHeightRow, emitter, kEmitterHeight)
GMR_GRAPH_ROW(DrawLineLengthRow, emitter, kLineLength)
GMR_GRAPH_ROW(DrawSplatterRow, emitter, kSplatter)
GMR_GRAPH_ROW(DrawEmitterRollRow, emitter, kRoll)
GMR_GRAPH_ROW(DrawEmitterPitchRow, emitter, kPitch)
GMR_GRAPH_ROW(DrawEmitterYawRow, emitter, kYaw)
GMR_GRAPH_ROW(DrawEmitterTranslateXRow, emitter, kTranslateX)
GMR_GRAPH_ROW(DrawEmitterTranslateYRow, emitter, kTranslateY)
GMR_GRAPH_ROW(DrawEmitterTranslateZRow, emitter, kTranslateZ)
GMR_GRAPH_ROW(DrawVariationAmountRow, emitter, kVariationAmount)
GMR_GRAPH_ROW(DrawBaseLifeRow, emitter, kBaseLife)
GMR_GRAPH_ROW(DrawLifeVariationRow, emitter, kLifeVariation)
GMR_GRAPH_ROW(DrawSizeFactorRow, emitter, kSizeFactor)
GMR_GRAPH_ROW(DrawVelocityFactorRow, emitter, kVelocityFactor)
GMR_GRAPH_ROW(DrawIntensityFactorRow, emitter, kIntensityFactor)
GMR_GRAPH_ROW(DrawBaseWeightRow, emitter, kBaseWeight)
GMR_GRAPH_ROW(DrawWeightVariationRow, emitter, kWeightVariation)
GMR_GRAPH_ROW(DrawWeightOvertimeRow, emitter, kWeightOvertime)
GMR_GRAPH_ROW(DrawAccelerationRow, emitter, kAcceleration)
GMR_GRAPH_ROW(DrawVelocityAdjusterRow, emitter, kVelocityAdjuster)
GMR_GRAPH_ROW(DrawStretchRow, emitter, kStretch)
GMR_GRAPH_ROW(DrawIntensityOvertimeRow, emitter, kIntensity)
GMR_GRAPH_ROW(DrawGradientMapperRow, emitter, kGradientMapper)
GMR_GRAPH_ROW(DrawAlphaSharpnessRow, emitter, kAlphaSharpness)
GMR_GRAPH_ROW(DrawCurvedAlphaRow, emitter, kCurvedAlpha)

// The same graph is a place along the path for Path emitters and along the line otherwise.
PropertyRect DrawPathPositionOvertimeRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                         gmr_effect_descriptor *emitter, PropertyChangeList *changes, uint64_t)
{
    const bool path = EmissionType(emitter) == gmr_emission_path;
    return editor->DrawGraphRow(row, emitter, changes, path ? kPathPosition : kLinePosition);
}

//-----------------------------------------------------------------------------
// [SECTION] Rows that act on a committed edit
//-----------------------------------------------------------------------------

// The life factor lengthens or shortens the effect, and the preview's time line with it.
PropertyRect DrawLifeFactorRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect,
                               gmr_effect_descriptor *emitter, PropertyChangeList *changes, uint64_t)
{
    bool committed = false;
    const PropertyRect rect = editor->DrawGraphRow(row, emitter, changes, kLifeFactor, &committed);
    if (committed) editor->effect_duration = gmr_GetEffectDuration(effect, editor->ms_per_update);
    return rect;
}

namespace {

// Blend factor and heat response are baked into the emitter's colour ramp.
PropertyRect DrawColorRampRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *emitter,
                              PropertyChangeList *changes, const GraphRowDesc &desc, uint32_t graph_type)
{
    bool committed = false;
    const PropertyRect rect = editor->DrawGraphRow(row, emitter, changes, desc, &committed);
    if (committed)
        if (gmr_graph *graph = ItemTableGraph(*editor, emitter, graph_type)) editor->AfterColorNodeEdit(emitter, graph);
    return rect;
}

} // namespace

PropertyRect DrawBlendFactorRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                gmr_effect_descriptor *emitter, PropertyChangeList *changes, uint64_t)
{
    return DrawColorRampRow(row, editor, emitter, changes, kBlendFactor, gmr_graph_overtime_blendfactor);
}

PropertyRect DrawHeatResponseRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                 gmr_effect_descriptor *emitter, PropertyChangeList *changes, uint64_t)
{
    return DrawColorRampRow(row, editor, emitter, changes, kHeatResponse, gmr_graph_overtime_heat_response);
}

//-----------------------------------------------------------------------------
// [SECTION] Spawn rate
//-----------------------------------------------------------------------------

// A Single emitter spawns its particles in one go: the rate graph means nothing then, so the row
// shows a dimmed graph button and edits the amount spawned at once.
PropertyRect DrawBaseAmountRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                               gmr_effect_descriptor *emitter, PropertyChangeList *changes, uint64_t)
{
    gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    if (!(emitter->state_flags & gmr_state_single) || !properties)
        return editor->DrawGraphRow(row, emitter, changes, kBaseAmount);

    PropertyRect rect{};
    gmr_str128 label;
    label.setf("%s##singleamount%s%u", kIconOpenGraph, InSearchResults(row) ? "search" : "", emitter->uid);
    PushDimmedStyle();
    ImGui::Button(label.c_str());
    PopDimmedStyle();
    ExtendToLastItem(&rect, true);
    editor->ShowTooltipWhenDisabled(52, true, true);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kWidgetWidth);
    static constexpr uint32_t kNone = 0, kAll = 4294967295u;
    editor->PropertyDragUInt(emitter, "spawn_amount", RowLabel(&label, row, "Single Spawn Amount##base"),
                             &properties->spawn_amount, 1.0f, &kNone, &kAll, 3, "");
    ExtendToLastItem(&rect, false);
    editor->ShowTooltip(51, false);
    return rect;
}

//-----------------------------------------------------------------------------
// [SECTION] Size rows
//-----------------------------------------------------------------------------

namespace {

// Width (or the joined size), the toggle between them, and height while they are apart. The flag
// is read once, so a click on the toggle changes the lines from the next frame on.
PropertyRect DrawSizeLines(PropertyRow *row, Editor *editor, gmr_effect_descriptor *emitter,
                           PropertyChangeList *changes, const SizeLines &lines)
{
    const bool uniform = (emitter->property_flags & lines.flag) != 0;
    GraphRowDesc first = uniform ? lines.uniform : lines.width;
    first.label_flag = uniform ? 1 : 0;
    PropertyRect rect = editor->DrawGraphRow(row, emitter, changes, first);
    editor->DrawUniformSizeToggle(row, changes, &emitter->property_flags, lines.flag, lines.toggle_type,
                                  ItemTableGraph(*editor, emitter, lines.width_type), lines.toggle_id,
                                  lines.toggle_tip, 3, emitter);
    if (uniform) return rect;
    rect.max = editor->DrawGraphRow(row, emitter, changes, lines.height).max;
    return rect;
}

} // namespace

// The rows of several lines share their drawing and differ in the lines they hand it.
#define GMR_LINES_ROW(name, draw, lines)                                                                                \
    PropertyRect name(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,         \
                      PropertyChangeList *changes, uint64_t)                                                            \
    {                                                                                                                   \
        return draw(row, editor, emitter, changes, lines);                                                              \
    }

GMR_LINES_ROW(DrawBaseSizeRow, DrawSizeLines, kBaseSize)
GMR_LINES_ROW(DrawSizeVariationRow, DrawSizeLines, kSizeVariation)
GMR_LINES_ROW(DrawSizeOvertimeRow, DrawSizeLines, kSizeOvertime)

//-----------------------------------------------------------------------------
// [SECTION] Spin rows
//-----------------------------------------------------------------------------

namespace {

// The dials of the base and variation rows turn at the rate they show, each from its own
// accumulator in the emitter's edit state.
PropertyRect DrawSpinLines(PropertyRow *row, Editor *editor, gmr_effect_descriptor *emitter,
                           PropertyChangeList *changes, const SpinLines &lines)
{
    const bool free_aligned = IsFreeAligned(emitter);
    float *accumulators = nullptr;
    if (lines.first_accumulator >= 0)
        if (ItemEditorState *state = editor->FindItemState(gmr_GetUserData(emitter)))
            accumulators = &state->spin_accumulators[lines.first_accumulator];

    GraphRowDesc line = free_aligned ? lines.free_roll : lines.roll;
    line.dial_accumulator = accumulators;
    PropertyRect rect = editor->DrawGraphRow(row, emitter, changes, line);
    if (!free_aligned) return rect;
    line = lines.pitch;
    line.dial_accumulator = accumulators ? accumulators + 1 : nullptr;
    editor->DrawGraphRow(row, emitter, changes, line);
    line = lines.yaw;
    line.dial_accumulator = accumulators ? accumulators + 2 : nullptr;
    rect.max = editor->DrawGraphRow(row, emitter, changes, line).max;
    return rect;
}

} // namespace

GMR_LINES_ROW(DrawBaseSpinRow, DrawSpinLines, kBaseSpin)
GMR_LINES_ROW(DrawSpinVariationRow, DrawSpinLines, kSpinVariation)
GMR_LINES_ROW(DrawSpinOvertimeRow, DrawSpinLines, kSpinOvertime)

#undef GMR_LINES_ROW

} // namespace gmr_editor

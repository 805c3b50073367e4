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
constexpr GraphRowDesc kEmitterWidth{.label = "Emitter Width##base", .id = "emitterwidth", .tooltip = 25,
                                     .preview_mode = graph_preview_restart_if_stale,
                                     .commit_mode = graph_commit_on_release, .speed = 0.01f, .minimum = 0.0f,
                                     .maximum = kFar, .format = "%.2f"};
// Height has the same step, limits and modes as the width above, so both sides of the emitter area
// respond alike to a drag. A change to one usually belongs in the other too.
constexpr GraphRowDesc kEmitterHeight{.label = "Emitter Height##base", .id = "emitterheight", .tooltip = 27,
                                      .preview_mode = graph_preview_restart_if_stale,
                                      .commit_mode = graph_commit_on_release, .speed = 0.01f, .minimum = 0.0f,
                                      .maximum = kFar, .format = "%.2f"};
// Apart from label and tooltip this equals kEmitterHeight, down to the identifier "emitterheight".
// The descriptor names no graph type, so the graph being edited comes from the table row that is
// drawn, not from here.
constexpr GraphRowDesc kLineLength{.label = "Line Length##base", .id = "emitterheight", .tooltip = 24,
                                   .preview_mode = graph_preview_restart_if_stale,
                                   .commit_mode = graph_commit_on_release, .speed = 0.01f, .minimum = 0.0f,
                                   .maximum = kFar, .format = "%.2f"};
constexpr GraphRowDesc kSplatter{.label = "Splatter##base", .id = "propertysplatter", .tooltip = 40,
                                 .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release,
                                 .speed = 0.01f, .minimum = 0.0f, .maximum = kFar, .format = "%.2f"};
// Roll, pitch and yaw use identical settings, tooltip 21 included, and differ only in label and
// identifier, so a new limit here has to be copied to the next two. The range is symmetric about
// zero, which lets an angle go either way.
constexpr GraphRowDesc kRoll{.label = "Emitter Angle Roll##emitter", .id = "emitterroll", .tooltip = 21,
                             .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release,
                             .speed = 0.5f, .minimum = -1080.0f, .maximum = 1080.0f, .format = "%.1f"};
constexpr GraphRowDesc kPitch{.label = "Emitter Angle Pitch##emitter", .id = "emitterpitch", .tooltip = 21,
                              .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release,
                              .speed = 0.5f, .minimum = -1080.0f, .maximum = 1080.0f, .format = "%.1f"};
constexpr GraphRowDesc kYaw{.label = "Emitter Angle Yaw##emitter", .id = "emitteryaw", .tooltip = 21,
                            .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release,
                            .speed = 0.5f, .minimum = -1080.0f, .maximum = 1080.0f, .format = "%.1f"};
// A translation is a signed offset, so the minimum is -kFar where the widths and heights above
// stop at zero. The three axes share step, limits and format; each has its own tooltip.
constexpr GraphRowDesc kTranslateX{.label = "Translate X##emitter", .id = "keyframeemittertranslatex", .tooltip = 45,
                                   .preview_mode = graph_preview_restart_if_stale,
                                   .commit_mode = graph_commit_on_release, .speed = 0.01f, .minimum = -kFar,
                                   .maximum = kFar, .format = "%.2f"};
constexpr GraphRowDesc kTranslateY{.label = "Translate Y##emitter", .id = "keyframeemittertranslatey", .tooltip = 46,
                                   .preview_mode = graph_preview_restart_if_stale,
                                   .commit_mode = graph_commit_on_release, .speed = 0.01f, .minimum = -kFar,
                                   .maximum = kFar, .format = "%.2f"};
constexpr GraphRowDesc kTranslateZ{.label = "Translate Z##emitter", .id = "keyframeemittertranslatez", .tooltip = 47,
                                   .preview_mode = graph_preview_restart_if_stale,
                                   .commit_mode = graph_commit_on_release, .speed = 0.01f, .minimum = -kFar,
                                   .maximum = kFar, .format = "%.2f"};
// Spawn and life.
constexpr GraphRowDesc kVariationAmount{.label = "Spawn Rate Variation##variation", .id = "varamount", .tooltip = 70,
                                        .preview_mode = graph_preview_restart_if_stale,
                                        .commit_mode = graph_commit_on_release, .speed = 1.0f, .minimum = 0.0f,
                                        .maximum = 9999999.0f, .format = "%.0f"};
// The step is 1 and the "%.0f" format shows no decimals, so a graph value of 12.6 would read as 13
// in the row. Keep that in mind when comparing the row with the stored node value.
constexpr GraphRowDesc kBaseLife{.label = "Base Life##base", .id = "baselife", .tooltip = 49,
                                 .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release,
                                 .speed = 1.0f, .minimum = 0.0f, .maximum = kFar, .format = "%.0f"};
// Step, limits and format match kBaseLife, so a variation can be set as large as the base value it
// goes with. It starts at zero because a variation is entered as an amount, not as a signed
// offset.
constexpr GraphRowDesc kLifeVariation{.label = "Life Variation##variation", .id = "varlife", .tooltip = 69,
                                      .preview_mode = graph_preview_restart_if_stale,
                                      .commit_mode = graph_commit_on_release, .speed = 1.0f, .minimum = 0.0f,
                                      .maximum = kFar, .format = "%.0f"};
// Drawn only while the emitter is not in single mode, or has no emitter properties;
// DrawBaseAmountRow makes that choice. The ceiling is 9999999 rather than kFar, the same as for
// the spawn rate variation, and two decimals let a fractional rate show.
constexpr GraphRowDesc kBaseAmount{.label = "Base Spawn Rate##base", .id = "basespawnrate", .tooltip = 50,
                                   .preview_mode = graph_preview_restart_if_stale,
                                   .commit_mode = graph_commit_on_release, .speed = 1.0f, .minimum = 0.0f,
                                   .maximum = 9999999.0f, .format = "%.2f"};
// Factors.
constexpr GraphRowDesc kLifeFactor{.label = "Life Factor##factor", .id = "lifefactor", .tooltip = 119,
                                   .preview_mode = graph_preview_restart_if_stale,
                                   .commit_mode = graph_commit_on_release, .speed = 0.01f, .minimum = 0.0f,
                                   .maximum = 999.0f, .format = "%.2f"};
// The size, velocity and intensity factors repeat the limits of the life factor, 0 to 999 in steps
// of 0.01. Unlike the life factor they are drawn by plain rows, with no extra work after a commit.
constexpr GraphRowDesc kSizeFactor{.label = "Size Factor##factor", .id = "sizefactor", .tooltip = 121,
                                   .preview_mode = graph_preview_restart_if_stale,
                                   .commit_mode = graph_commit_on_release, .speed = 0.01f, .minimum = 0.0f,
                                   .maximum = 999.0f, .format = "%.2f"};
constexpr GraphRowDesc kVelocityFactor{.label = "Velocity Factor##factor", .id = "velocityfactor", .tooltip = 120,
                                       .preview_mode = graph_preview_restart_if_stale,
                                       .commit_mode = graph_commit_on_release, .speed = 0.01f, .minimum = 0.0f,
                                       .maximum = 999.0f, .format = "%.2f"};
constexpr GraphRowDesc kIntensityFactor{.label = "Intensity Factor##factor", .id = "intensityfactor", .tooltip = 122,
                                        .preview_mode = graph_preview_restart_if_stale,
                                        .commit_mode = graph_commit_on_release, .speed = 0.01f, .minimum = 0.0f,
                                        .maximum = 999.0f, .format = "%.2f"};
// Weight.
constexpr GraphRowDesc kBaseWeight{.label = "Base Weight##base", .id = "baseweight", .tooltip = 62,
                                   .preview_mode = graph_preview_restart_if_stale,
                                   .commit_mode = graph_commit_on_release, .speed = 0.01f, .minimum = -kFar,
                                   .maximum = kFar, .format = "%.2f"};
// The base weight may be negative but its variation starts at zero: the sign belongs to the base,
// the variation is only an amount.
constexpr GraphRowDesc kWeightVariation{.label = "Weight Variation##variation", .id = "varweight", .tooltip = 75,
                                        .preview_mode = graph_preview_restart_if_stale,
                                        .commit_mode = graph_commit_on_release, .speed = 0.01f, .minimum = 0.0f,
                                        .maximum = kFar, .format = "%.2f"};
// This row sits with the weight group and previews when a drag is released, unlike the other
// over-life rows below, which commit on each change. Moving it to their modes would change how
// often the preview is touched during a drag.
constexpr GraphRowDesc kWeightOvertime{.label = "Weight Overtime##overtime", .id = "weightovertime", .tooltip = 104,
                                       .preview_mode = graph_preview_restart_if_stale,
                                       .commit_mode = graph_commit_on_release, .speed = 0.01f, .minimum = 0.0f,
                                       .maximum = 999.0f, .format = "%.2f"};
// Over a particle's life, previewed on every changed frame.
constexpr GraphRowDesc kAcceleration{.label = "Acceleration##overtime", .id = "velocityovertime", .tooltip = 101,
                                     .preview_mode = graph_preview_refresh_held, .commit_mode = graph_commit_on_change,
                                     .speed = 0.01f, .minimum = -100.0f, .maximum = 100.0f, .format = "%.2f"};
// The value is a fraction of the way along, hence the 0 to 1 range: 0.25 is a quarter of the path.
// It reuses the identifier "velocityovertime" from kAcceleration, as does kLinePosition.
constexpr GraphRowDesc kPathPosition{.label = "Path Position Overtime##overtime", .id = "velocityovertime",
                                     .tooltip = 102, .preview_mode = graph_preview_refresh_held,
                                     .commit_mode = graph_commit_on_change, .speed = 0.01f, .minimum = 0.0f,
                                     .maximum = 1.0f, .format = "%.2f"};
// Identical to kPathPosition except for the label. DrawPathPositionOvertimeRow swaps one for the
// other, so limits, modes and identifier have to stay equal or the row would behave differently
// after a change of emission type.
constexpr GraphRowDesc kLinePosition{.label = "Line Position Overtime##overtime", .id = "velocityovertime",
                                     .tooltip = 102, .preview_mode = graph_preview_refresh_held,
                                     .commit_mode = graph_commit_on_change, .speed = 0.01f, .minimum = 0.0f,
                                     .maximum = 1.0f, .format = "%.2f"};
// Runs from 0 to 999 like the factors, but with the held refresh and commit on change used by the
// over-life rows, so the effect of a drag is seen while it is still going on.
constexpr GraphRowDesc kVelocityAdjuster{.label = "Velocity Adjuster##overtime", .id = "velocityadjuster",
                                         .tooltip = 110, .preview_mode = graph_preview_refresh_held,
                                         .commit_mode = graph_commit_on_change, .speed = 0.01f, .minimum = 0.0f,
                                         .maximum = 999.0f, .format = "%.2f"};
constexpr GraphRowDesc kStretch{.label = "Stretch##overtime", .id = "stretchovertime", .tooltip = 109,
                                .preview_mode = graph_preview_refresh_held, .commit_mode = graph_commit_on_change,
                                .speed = 0.01f, .minimum = 0.0f, .maximum = 999.0f, .format = "%.2f"};
// The ceiling is 20, far below the 999 of the intensity factor, although both use a step of 0.01.
constexpr GraphRowDesc kIntensity{.label = "Intensity Overtime##overtime", .id = "intensityovertime", .tooltip = 92,
                                  .preview_mode = graph_preview_refresh_held, .commit_mode = graph_commit_on_change,
                                  .speed = 0.01f, .minimum = 0.0f, .maximum = 20.0f, .format = "%.2f"};
// Blending: the colour ramp follows every changed frame, the preview is left alone.
constexpr GraphRowDesc kBlendFactor{.label = "Blendfactor Overtime##overtime", .id = "opacityovertime", .tooltip = 90,
                                    .preview_mode = graph_preview_refresh, .commit_mode = graph_commit_on_change,
                                    .speed = 0.01f, .minimum = 0.0f, .maximum = 1.0f, .format = "%.2f"};
// Like the blend factor, this one is drawn through DrawColorRampRow, so a commit is followed by a
// colour ramp update. With commit on change, that update comes during the drag and not just at its
// end.
constexpr GraphRowDesc kHeatResponse{.label = "Heat Response##overtime", .id = "heatresponseovertime", .tooltip = 96,
                                     .preview_mode = graph_preview_refresh, .commit_mode = graph_commit_on_change,
                                     .speed = 0.01f, .minimum = 0.0f, .maximum = 10.0f, .format = "%.2f"};
// Shares the modes of the blend factor, yet its row is a plain one: it does not pass through
// DrawColorRampRow, and so no AfterColorNodeEdit call follows from here. The same goes for alpha
// sharpness and curved alpha.
constexpr GraphRowDesc kGradientMapper{.label = "Gradient Mapper##overtime", .id = "gradientmapperovertime",
                                       .tooltip = 95, .preview_mode = graph_preview_refresh,
                                       .commit_mode = graph_commit_on_change, .speed = 0.01f, .minimum = 0.0f,
                                       .maximum = 10.0f, .format = "%.2f"};
constexpr GraphRowDesc kAlphaSharpness{.label = "Alpha Sharpness##overtime", .id = "alphasharpnessovertime",
                                       .tooltip = 93, .preview_mode = graph_preview_refresh,
                                       .commit_mode = graph_commit_on_change, .speed = 0.01f, .minimum = 0.0f,
                                       .maximum = 1.0f, .format = "%.2f"};
constexpr GraphRowDesc kCurvedAlpha{.label = "Curved Alpha##overtime", .id = "curvedalphaovertime", .tooltip = 94,
                                    .preview_mode = graph_preview_refresh, .commit_mode = graph_commit_on_change,
                                    .speed = 0.01f, .minimum = 0.0f, .maximum = 1.0f, .format = "%.2f"};

// The size rows: width (or the uniform size) on the row's own graph, then height.
struct SizeLines {
    // The first line drawn is either uniform or width, never both, and it edits the graph of the
    // table row. The height line is a second graph in the same row, so it is the one that must
    // name its graph_type.
    GraphRowDesc uniform, width, height;
    // Two tables may name the same flag, and then their rows join and split together: kBaseSize
    // and kSizeVariation do this.
    uint32_t flag;          // the property flag that joins width and height
    // Need not equal width_type. In kSizeVariation the record names the base width while the node
    // comes from the variation width, because the flag being toggled belongs to the base size.
    uint32_t toggle_type;   // the graph type the toggle's change record names
    // Resolved through ItemTableGraph on each draw and handed to the toggle.
    uint32_t width_type;    // the width graph whose first node the record carries
    const char *toggle_id;  // the toggle's identifier part
    const char *toggle_tip; // its hover text
};

// Sizes use a step of 0.001 and three decimals, ten times finer than the emitter's own width and
// height. The uniform and width lines share the identifier "basewidth", since both edit the width
// graph and only one of them is drawn in a frame.
constexpr SizeLines kBaseSize{
    .uniform = {.label = "Base Size##base", .id = "basewidth", .tooltip = 57,
                .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release,
                .speed = 0.001f, .minimum = 0.0f, .maximum = kFar, .format = "%.3f"},
    .width = {.label = "Base Width##base", .id = "basewidth", .tooltip = 58,
              .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release, .speed = 0.001f,
              .minimum = 0.0f, .maximum = kFar, .format = "%.3f"},
    .height = {.label = "Base Height##base", .id = "baseheight", .tooltip = 59,
               .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release, .speed = 0.001f,
               .minimum = 0.0f, .maximum = kFar, .format = "%.3f", .graph_type = gmr_graph_base_height},
    .flag = gmr_property_base_uniform_size, .toggle_type = gmr_graph_base_width, .width_type = gmr_graph_base_width,
    .toggle_id = "base", .toggle_tip = "Toggle uniform scaling"};
// The flag is the base one, so pressing the toggle here also joins or splits the base size row;
// there is no separate flag for the variation. That is why toggle_type stays at the base width
// while width_type points at the variation's own graph.
constexpr SizeLines kSizeVariation{
    .uniform = {.label = "Size Variation##variation", .id = "varwidth", .tooltip = 71,
                .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release,
                .speed = 0.001f, .minimum = 0.0f, .maximum = kFar, .format = "%.3f"},
    .width = {.label = "Width Variation##variation", .id = "varwidth", .tooltip = 72,
              .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release, .speed = 0.001f,
              .minimum = 0.0f, .maximum = kFar, .format = "%.3f"},
    .height = {.label = "Height Variation##variation", .id = "varheight", .tooltip = 73,
               .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release, .speed = 0.001f,
               .minimum = 0.0f, .maximum = kFar, .format = "%.3f", .graph_type = gmr_graph_variation_height},
    .flag = gmr_property_base_uniform_size, .toggle_type = gmr_graph_base_width,
    .width_type = gmr_graph_variation_width, .toggle_id = "variation",
    .toggle_tip = "Toggle base/variation uniform scaling"};
// Has its own flag, so size over life can be uniform while the base size is split, or the reverse.
// These lines preview and commit on each changed frame, with a coarser step and a ceiling of 999
// where the other two size tables use kFar.
constexpr SizeLines kSizeOvertime{
    .uniform = {.label = "Size Overtime##overtime", .id = "widthovertime", .tooltip = 98,
                .preview_mode = graph_preview_refresh_held, .commit_mode = graph_commit_on_change, .speed = 0.01f,
                .minimum = 0.0f, .maximum = 999.0f, .format = "%.2f"},
    .width = {.label = "Width Overtime##overtime", .id = "widthovertime", .tooltip = 98,
              .preview_mode = graph_preview_refresh_held, .commit_mode = graph_commit_on_change, .speed = 0.01f,
              .minimum = 0.0f, .maximum = 999.0f, .format = "%.2f"},
    .height = {.label = "Height Overtime##overtime", .id = "heightovertime", .tooltip = 100,
               .preview_mode = graph_preview_refresh_held, .commit_mode = graph_commit_on_change, .speed = 0.01f,
               .minimum = 0.0f, .maximum = 999.0f, .format = "%.2f", .graph_type = gmr_graph_overtime_height},
    .flag = gmr_property_lifetime_uniform_size, .toggle_type = gmr_graph_overtime_width,
    .width_type = gmr_graph_overtime_width, .toggle_id = "overtime", .toggle_tip = "Toggle lifetime uniform scaling"};

// The spin rows: roll on the row's own graph; pitch and yaw only for sprites that turn about all
// three axes. The roll line reads differently for the other sprites.
struct SpinLines {
    // Just one of roll and free_roll is drawn, on the table row's own graph, so neither names a
    // graph type. Pitch and yaw edit other graphs within the same row and must each set
    // graph_type.
    GraphRowDesc roll, free_roll, pitch, yaw;
    // Index of the first of three neighbouring slots, used for roll, pitch and yaw in that order.
    // The base table takes 0 to 2 and the variation table 3 to 5, which fills all six; a further
    // table with dials would need more slots, or two dials would share one angle.
    int32_t first_accumulator; // into the edit state's six spin accumulators; -1 none
};

// Both roll entries are the same here, because the label already says roll. They are still both
// filled in, since DrawSpinLines picks one by alignment and has no fallback for an empty entry.
constexpr SpinLines kBaseSpin{
    .roll = {.label = "Base Roll Spin##base", .id = "basespin", .tooltip = 63,
             .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release, .speed = 0.5f,
             .minimum = 0.0f, .maximum = 36000.0f, .format = "%.1f", .dial_mode = dial_spin_rate},
    .free_roll = {.label = "Base Roll Spin##base", .id = "basespin", .tooltip = 63,
                  .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release,
                  .speed = 0.5f, .minimum = 0.0f, .maximum = 36000.0f, .format = "%.1f", .dial_mode = dial_spin_rate},
    .pitch = {.label = "Base Pitch Spin##base", .id = "basepitchspin", .tooltip = 64,
              .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release, .speed = 0.5f,
              .minimum = 0.0f, .maximum = 36000.0f, .format = "%.1f", .dial_mode = dial_spin_rate,
              .graph_type = gmr_graph_base_pitch_spin},
    .yaw = {.label = "Base Yaw Spin##base", .id = "baseyawspin", .tooltip = 65,
            .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release, .speed = 0.5f,
            .minimum = 0.0f, .maximum = 36000.0f, .format = "%.1f", .dial_mode = dial_spin_rate,
            .graph_type = gmr_graph_base_yaw_spin},
    .first_accumulator = 0};
// Here the two roll entries differ in label only: plain "Spin Variation" when roll is the sole
// line, "Roll Spin Variation" when pitch and yaw follow it and the axis has to be told apart.
constexpr SpinLines kSpinVariation{
    .roll = {.label = "Spin Variation##variation", .id = "varspin", .tooltip = 76,
             .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release, .speed = 0.5f,
             .minimum = 0.0f, .maximum = 36000.0f, .format = "%.1f", .dial_mode = dial_spin_rate},
    .free_roll = {.label = "Roll Spin Variation##variation", .id = "varspin", .tooltip = 76,
                  .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release,
                  .speed = 0.5f, .minimum = 0.0f, .maximum = 36000.0f, .format = "%.1f", .dial_mode = dial_spin_rate},
    .pitch = {.label = "Pitch Spin Variation##variation", .id = "varpitchspin", .tooltip = 77,
              .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release, .speed = 0.5f,
              .minimum = 0.0f, .maximum = 36000.0f, .format = "%.1f", .dial_mode = dial_spin_rate,
              .graph_type = gmr_graph_variation_pitch_spin},
    .yaw = {.label = "Yaw Spin Variation##variation", .id = "varyawspin", .tooltip = 78,
            .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release, .speed = 0.5f,
            .minimum = 0.0f, .maximum = 36000.0f, .format = "%.1f", .dial_mode = dial_spin_rate,
            .graph_type = gmr_graph_variation_yaw_spin},
    .first_accumulator = 3};
// Over time: free-aligned sprites preview every changed frame on all three lines.
constexpr SpinLines kSpinOvertime{
    .roll = {.label = "Spin Overtime##overtime", .id = "spinovertime", .tooltip = 105,
             .preview_mode = graph_preview_restart_if_stale, .commit_mode = graph_commit_on_release, .speed = 0.01f,
             .minimum = -999.0f, .maximum = 999.0f, .format = "%.2f"},
    .free_roll = {.label = "Roll Spin Overtime##overtime", .id = "spinovertime", .tooltip = 105,
                  .preview_mode = graph_preview_refresh_held, .commit_mode = graph_commit_on_change, .speed = 0.01f,
                  .minimum = -999.0f, .maximum = 999.0f, .format = "%.2f"},
    .pitch = {.label = "Pitch Spin Overtime##overtime", .id = "spinpitchovertime", .tooltip = 106,
              .preview_mode = graph_preview_refresh_held, .commit_mode = graph_commit_on_change, .speed = 0.01f,
              .minimum = -999.0f, .maximum = 999.0f, .format = "%.2f", .graph_type = gmr_graph_overtime_pitch_spin},
    .yaw = {.label = "Yaw Spin Overtime##overtime", .id = "spinyawovertime", .tooltip = 107,
            .preview_mode = graph_preview_refresh_held, .commit_mode = graph_commit_on_change, .speed = 0.01f,
            .minimum = -999.0f, .maximum = 999.0f, .format = "%.2f", .graph_type = gmr_graph_overtime_yaw_spin},
    .first_accumulator = -1};

} // namespace

// Decides whether a spin row shows one line or three. The low two bits of sprite_flags hold an
// alignment option from 0 to 3, and options 1 and 3 count as free. For flags of 7, 7 & 3 is 3 and
// the answer is true; for 6 it is 2 and the answer is false.
bool IsFreeAligned(const gmr_effect_descriptor *emitter)
{
    const gmr_emitter_sprite_properties *sprite = gmr_GetEmitterSpriteProperties(emitter);
    // An emitter without sprite properties is treated as option 0, which makes it not free-aligned
    // and leaves it with the single roll line. The mask must stay, as higher bits of the field
    // would otherwise spoil the comparisons below.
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
    // Asked again on each draw, so a change of emission type shows in the label the next time the
    // row is drawn, with no state to update.
    const bool path = EmissionType(emitter) == gmr_emission_path;
    // Both descriptors lead to the same graph, the row's own, so switching the label never changes
    // which nodes are edited.
    return editor->DrawGraphRow(row, emitter, changes, path ? kPathPosition : kLinePosition);
}

//-----------------------------------------------------------------------------
// [SECTION] Rows that act on a committed edit
//-----------------------------------------------------------------------------

// The life factor lengthens or shortens the effect, and the preview's time line with it.
PropertyRect DrawLifeFactorRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect,
                               gmr_effect_descriptor *emitter, PropertyChangeList *changes, uint64_t)
{
    // Starts as false so that a frame without a commit skips the work below. DrawGraphRow reports
    // a commit through the pointer passed as its last argument, which the plain rows leave out.
    bool committed = false;
    const PropertyRect rect = editor->DrawGraphRow(row, emitter, changes, kLifeFactor, &committed);
    // The duration is asked of the whole effect, not of this emitter, which is why this row uses
    // the effect parameter that its neighbours leave unnamed. It must come after DrawGraphRow, so
    // that the value just committed is the one measured.
    if (committed) editor->effect_duration = gmr_GetEffectDuration(effect, editor->ms_per_update);
    return rect;
}

namespace {

// Blend factor and heat response are baked into the emitter's colour ramp.
PropertyRect DrawColorRampRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *emitter,
                              PropertyChangeList *changes, const GraphRowDesc &desc, uint32_t graph_type)
{
    // The follow-up depends on this flag and not on the returned rectangle, which is returned
    // unchanged whether or not anything was edited.
    bool committed = false;
    // Edits the graph of the table row, whereas the lookup below goes by graph_type. The caller
    // has to pass the type that belongs to the same row, or the ramp step would be given a graph
    // other than the one just changed.
    const PropertyRect rect = editor->DrawGraphRow(row, emitter, changes, desc, &committed);
    // The lookup runs only after a commit, and an emitter for which it yields no graph skips the
    // ramp step instead of passing null on.
    if (committed)
        if (gmr_graph *graph = ItemTableGraph(*editor, emitter, graph_type)) editor->AfterColorNodeEdit(emitter, graph);
    return rect;
}

} // namespace

PropertyRect DrawBlendFactorRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                gmr_effect_descriptor *emitter, PropertyChangeList *changes, uint64_t)
{
    // Descriptor and graph type go together: the first sets how the line looks and commits, the
    // second names the graph handed to the ramp update.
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
    // Fetched before the mode is known because the single form edits spawn_amount inside this
    // block directly. Without the block there is nothing to edit, so the test below falls back to
    // the graph row even for a single emitter.
    gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    if (!(emitter->state_flags & gmr_state_single) || !properties)
        return editor->DrawGraphRow(row, emitter, changes, kBaseAmount);

    // Grown by hand, since no DrawGraphRow call supplies it in this branch: first the button, then
    // the drag field.
    PropertyRect rect{};
    gmr_str128 label;
    // ImGui shows the text before "##" and uses the whole string as the identifier. The emitter's
    // uid keeps emitters apart, and the "search" part separates the copy of the row in the search
    // results from the one in its group. For uid 12 the hidden part is "singleamount12", or
    // "singleamountsearch12" in a search.
    label.setf("%s##singleamount%s%u", kIconOpenGraph, InSearchResults(row) ? "search" : "", emitter->uid);
    // The style is pushed around the button alone and has to be popped before the drag field,
    // which stays editable and should look so.
    PushDimmedStyle();
    // The result is ignored on purpose of the layout: the button keeps the graph column filled,
    // and a click on it opens nothing.
    ImGui::Button(label.c_str());
    PopDimmedStyle();
    // Called straight after the button because it measures the item ImGui drew last. The true
    // marks the start of the rectangle; the later call for the drag field passes false and extends
    // it.
    ExtendToLastItem(&rect, true);
    editor->ShowTooltipWhenDisabled(52, true, true);
    ImGui::SameLine();
    // Applies to the next widget only, so it has to stay directly in front of the drag field.
    ImGui::SetNextItemWidth(kWidgetWidth);
    // The limits are passed by address, so they need to be objects and not bare literals. Being
    // static, they outlive the call. 4294967295 is the largest 32-bit unsigned value, so the field
    // is open to its full range.
    static constexpr uint32_t kNone = 0, kAll = 4294967295u;
    // RowLabel writes into the same buffer that held the button's label. That works because the
    // button has already been drawn; build this label any earlier and the button would get the
    // wrong text. The drag writes straight to properties->spawn_amount and does not touch the rate
    // graph.
    editor->PropertyDragUInt(emitter, "spawn_amount", RowLabel(&label, row, "Single Spawn Amount##base"),
                             &properties->spawn_amount, 1.0f, &kNone, &kAll, 3, "");
    ExtendToLastItem(&rect, false);
    // Refers to the drag field just drawn, so it has to come before any other widget. The button
    // has its own text, number 52, shown above.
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
    // A copy, because label_flag is set per draw and the tables are constexpr and shared by all
    // emitters.
    GraphRowDesc first = uniform ? lines.uniform : lines.width;
    // Follows the joined state: 1 for the uniform line, 0 for the width line.
    first.label_flag = uniform ? 1 : 0;
    // Supplies the top left corner of the rectangle in both cases, and the whole rectangle when
    // the size is uniform.
    PropertyRect rect = editor->DrawGraphRow(row, emitter, changes, first);
    // Drawn in both states, otherwise a joined size could never be split again. It gets the
    // address of the emitter's property_flags and flips the bit there, while the local uniform
    // keeps its earlier value; the rest of this function therefore still matches the line already
    // drawn.
    editor->DrawUniformSizeToggle(row, changes, &emitter->property_flags, lines.flag, lines.toggle_type,
                                  ItemTableGraph(*editor, emitter, lines.width_type), lines.toggle_id,
                                  lines.toggle_tip, 3, emitter);
    if (uniform) return rect;
    // Only the lower right corner is taken over, so the rectangle runs from the width line to the
    // height line. If the first spans (10, 20) to (200, 40) and the second (10, 44) to (200, 64),
    // the result is (10, 20) to (200, 64).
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

// All three rows run the same code and differ in their table alone. Base and variation name one
// flag between them, so the toggle in either row changes both; the over-life row has its own.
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
    // Read once for the whole row, so the choice of the roll line and the decision to draw pitch
    // and yaw cannot disagree.
    const bool free_aligned = IsFreeAligned(emitter);
    // Stays null when the table has no dials to turn, or when no edit state is found for the
    // emitter. The lines are drawn in either case.
    float *accumulators = nullptr;
    // A first_accumulator of -1 must be stopped here, before it is used as an index. For the
    // variation table the value 3 makes the pointer start at slot 3, so roll uses 3, pitch 4 and
    // yaw 5. The pointer leads into the edit state, which is what lets an angle carry on from one
    // frame to the next.
    if (lines.first_accumulator >= 0)
        if (ItemEditorState *state = editor->FindItemState(gmr_GetUserData(emitter)))
            accumulators = &state->spin_accumulators[lines.first_accumulator];

    // A working copy that is reused for the three lines in turn, as the accumulator differs per
    // emitter and cannot be part of the constexpr table.
    GraphRowDesc line = free_aligned ? lines.free_roll : lines.roll;
    line.dial_accumulator = accumulators;
    PropertyRect rect = editor->DrawGraphRow(row, emitter, changes, line);
    // Other sprites have just the roll line, and its rectangle is already the whole row.
    if (!free_aligned) return rect;
    // Assigning the whole descriptor also replaces the accumulator set for roll, so it has to be
    // set again after this and after the yaw assignment.
    line = lines.pitch;
    // The test is needed because null plus one is no longer null: the drawing code would take it
    // for a real accumulator.
    line.dial_accumulator = accumulators ? accumulators + 1 : nullptr;
    // The rectangle of the pitch line is dropped, since the yaw line comes after it and sets the
    // far corner.
    editor->DrawGraphRow(row, emitter, changes, line);
    line = lines.yaw;
    line.dial_accumulator = accumulators ? accumulators + 2 : nullptr;
    // Yaw is the last widget line, so its max closes the rectangle that the roll line opened. A
    // line added after it would have to take over this step.
    rect.max = editor->DrawGraphRow(row, emitter, changes, line).max;
    return rect;
}

} // namespace

// The base and variation rows each bring three accumulator slots. The over-life row brings none
// and its lines set no dial mode; otherwise the three rows follow the same path through
// DrawSpinLines.
GMR_LINES_ROW(DrawBaseSpinRow, DrawSpinLines, kBaseSpin)
GMR_LINES_ROW(DrawSpinVariationRow, DrawSpinLines, kSpinVariation)
GMR_LINES_ROW(DrawSpinOvertimeRow, DrawSpinLines, kSpinOvertime)

#undef GMR_LINES_ROW

} // namespace gmr_editor

// The ribbon emitter's property groups: six groups, fourteen sections and seventy-eight rows, in
// the order they are drawn and searched, appended after the particle emitter's groups.

#include <cstring>

#include "editor/properties/emitter/appearance_rows.h"
#include "editor/shell/editor.h"
#include "editor/properties/emitter/emission_rows.h"
#include "editor/properties/emitter/emitter_rows.h"
#include "editor/path/path_rows.h"
#include "editor/properties/emitter/emitter_property_tables.h"
#include "editor/properties/row_copies.h"
#include "editor/properties/row_predicates.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

// The groups in drawing order; sections name the group they sit in.
enum RibbonGroup : uint32_t {
    // The enumerators count up from 0 in the same order as the entries of kRibbonGroups, so
    // group_path is 0 and matches its first entry, and group_behaviour is 5 and matches its last.
    // A group that is added, removed or moved has to change in both places, or sections end up
    // naming the wrong group.
    group_path,
    group_options,
    group_spawn_options,
    group_image,
    // Three sections share this group: area size, emitter rotation and emitter translation.
    group_attributes_overtime,
    // The largest group, with seven sections from spawn rate to the changes over length. Two of
    // them, noise and lag, add a visibility condition of their own.
    group_behaviour,
};

// Rows take their section's category. The open and close rows around the path's graph rows edit
// nothing, carry no category of their own and are neither searched nor opened by key.
constexpr PropertyRowDesc kPathRows[] = {
    {.key = "r_open_path_graphs", .category = property_category_none, .draw = DrawPathGraphsOpenRow,
     .reason = property_reason_not_path_emission, .registered = 0},
    {.key = "r_path_reverse_direction", .search_words = "path reverse direction", .draw = DrawReversePathRow,
     .visible = HasPath, .reason = property_reason_not_path_emission, .copy = CopyRibbonPath},
    {.key = "r_path_offset", .search_words = "path offset", .draw = DrawPathOffsetRow, .visible = HasPath,
     .reason = property_reason_not_path_emission},
    {.key = "r_path_morph", .search_words = "path morph", .draw = DrawPathMorphRow, .visible = HasPath,
     .reason = property_reason_not_path_emission},
    {.key = "r_close_path_graphs", .category = property_category_none, .draw = DrawPathGraphsCloseRow,
     .visible = HasPath, .reason = property_reason_not_path_emission, .registered = 0},
    {.key = "r_open_path_rotation", .category = property_category_none, .draw = DrawPathGraphsOpenRow,
     .visible = HasPath, .reason = property_reason_not_path_emission, .registered = 0},
    {.key = "r_path_rotation_range_type", .search_words = "path rotation", .draw = DrawPathRotationYawOnlyRow,
     .visible = HasPath},
    {.key = "r_path_rotation_range", .search_words = "path rotation", .draw = DrawPathRotationRangeRow,
     .visible = HasPath, .reason = property_reason_not_path_emission},
    {.key = "r_path_rotation_pitch_yaw", .search_words = "path rotation", .draw = DrawPathRotationPitchYawRow,
     .visible = HasPathRotationRange, .reason = property_reason_no_path_rotation_range},
    {.key = "r_close_path_rotation", .category = property_category_none, .draw = DrawPathGraphsCloseRow,
     .visible = HasPath, .reason = property_reason_not_path_emission, .registered = 0},
};

// The two fixed-angle rows name the generation type as their reason: they show only once the
// ribbon is generated at a fixed angle.
constexpr PropertyRowDesc kOptionRows[] = {
    {.key = "r_emission_type", .search_words = "ribbon emission type", .draw = DrawRibbonEmissionTypeRow,
     .visible = IsRibbonSelected, .copy = CopyRibbonSettings},
    {.key = "r_area_size", .graph_type = gmr_graph_global_emitter_width, .draw = DrawAreaSizeRow,
     .visible = HasEmissionArea, .reason = property_reason_point_emission},
    {.key = "r_segment_count", .search_words = "segment count segments segment amount",
     .draw = DrawRibbonSegmentCountRow},
    {.key = "r_ribbon_generation_type", .search_words = "ribbon generation type", .draw = DrawRibbonShaderTypeRow,
     .visible = HasPath, .reason = property_reason_not_path_emission},
    {.key = "r_overtime_fixed_angle", .graph_type = gmr_graph_overlength_fixed_angle,
     .search_words = "ribbon fixed angle overlength", .draw = DrawRibbonFixedAngleRow,
     .visible = HasFixedAngleGeneration, .reason = property_reason_not_fixed_angle},
    {.key = "r_overtime_fixed_angle_normal", .search_words = "ribbon fixed angle normal",
     .draw = DrawRibbonFixedAngleNormalRow, .visible = HasFixedAngleGeneration,
     .reason = property_reason_not_fixed_angle},
    {.key = "r_loop_length", .search_words = "ribbon loop length repeat", .draw = DrawLoopLengthRow},
    {.key = "r_relative_position", .search_words = "relative position emitter space",
     .draw = DrawRibbonRelativePositionRow},
};

// The r_single row has no condition, so it can still be reached while IsSingleShot is false. The
// three rows after it depend on that predicate and give property_reason_not_single as the matching
// reason. Only the first row names a copy function, CopySpawnOptions; the other four leave the
// field out. Designated initialisers must follow the order in which the struct declares its
// members, so a new field goes in that order and not at the end by habit.
constexpr PropertyRowDesc kSpawnOptionRows[] = {
    {.key = "r_delay_spawning", .search_words = "delay spawning delay emission", .draw = DrawDelaySpawningRow,
     .copy = CopySpawnOptions},
    {.key = "r_single", .search_words = "single spawn one off spawn once", .draw = DrawSingleRow},
    {.key = "r_spawn_amount", .search_words = "single spawn amount", .draw = DrawSpawnAmountRow,
     .visible = IsSingleShot, .reason = property_reason_not_single},
    {.key = "r_spawn_amount_variation", .search_words = "single spawn amount", .draw = DrawSpawnAmountVariationRow,
     .visible = IsSingleShot, .reason = property_reason_not_single},
    {.key = "r_single_shot_limit", .search_words = "single spawn loop count loop amount",
     .draw = DrawSingleShotLimitRow, .visible = IsSingleShot, .reason = property_reason_not_single},
};

// Neither row carries a condition, because the section that holds them already requires
// IsRibbonSelected. CopyImageSettings is named on the image row alone, so the animation options
// row has no copy function of its own.
constexpr PropertyRowDesc kImageRows[] = {
    {.key = "r_image", .search_words = "ribbon texture particle image shape", .draw = DrawImageRow,
     .copy = CopyImageSettings},
    {.key = "r_animation_options", .search_words = "animation options start frame play once reverse",
     .draw = DrawAnimationOptionsRow},
};

// Width, height and depth need HasPath, while splatter has no condition and remains when the other
// three are hidden. These rows name the property graphs, unlike r_area_size among the ribbon
// options, which names the global emitter width. Each row pairs CopyEmitterGraph with its own
// graph_type, and that pairing holds throughout this file: no row uses that copy function without
// naming a graph.
constexpr PropertyRowDesc kAreaSizeRows[] = {
    {.key = "r_property_emitter_width", .graph_type = gmr_graph_property_emitter_width,
     .search_words = "emitter width area width ribbon size area size", .draw = DrawEmitterWidthRow, .visible = HasPath,
     .reason = property_reason_not_path_emission, .copy = CopyEmitterGraph},
    {.key = "r_property_emitter_height", .graph_type = gmr_graph_property_emitter_height,
     .search_words = "emitter height area height ribbon size area size", .draw = DrawEmitterHeightRow,
     .visible = HasPath, .reason = property_reason_not_path_emission, .copy = CopyEmitterGraph},
    {.key = "r_property_emitter_depth", .graph_type = gmr_graph_property_emitter_depth,
     .search_words = "emitter depth area depth ribbon size area size", .draw = DrawEmitterDepthRow, .visible = HasPath,
     .reason = property_reason_not_path_emission, .copy = CopyEmitterGraph},
    {.key = "r_property_splatter", .graph_type = gmr_graph_property_splatter,
     .search_words = "splatter scatter distribution area", .draw = DrawSplatterRow, .copy = CopyEmitterGraph},
};

// The three rows differ only in axis, and each axis appears in four places: the key, the graph
// type, the search words and the draw function. Change them together, or a row will be found under
// one axis and draw another. None has a condition, so visibility rests on the group's
// IsRibbonSelected.
constexpr PropertyRowDesc kRotationRows[] = {
    {.key = "r_emitter_transform_roll", .graph_type = gmr_graph_transform_roll,
     .search_words = "emitter roll angle transform roll", .draw = DrawEmitterRollRow, .copy = CopyEmitterGraph},
    {.key = "r_emitter_transform_pitch", .graph_type = gmr_graph_transform_pitch,
     .search_words = "emitter pitch angle transform pitch", .draw = DrawEmitterPitchRow, .copy = CopyEmitterGraph},
    {.key = "r_emitter_transform_yaw", .graph_type = gmr_graph_transform_yaw,
     .search_words = "emitter yaw angle transform yaw", .draw = DrawEmitterYawRow, .copy = CopyEmitterGraph},
};

// As with rotation, each axis has to agree across the key, the graph type, the search words and
// the draw function. The shared words "emitter", "translate" and "transform" tie the three rows
// together for searching, and the axis letter tells them apart.
constexpr PropertyRowDesc kTranslationRows[] = {
    {.key = "r_emitter_transform_translate_x", .graph_type = gmr_graph_transform_translate_x,
     .search_words = "emitter translate x transform", .draw = DrawEmitterTranslateXRow, .copy = CopyEmitterGraph},
    {.key = "r_emitter_transform_translate_y", .graph_type = gmr_graph_transform_translate_y,
     .search_words = "emitter translate y transform", .draw = DrawEmitterTranslateYRow, .copy = CopyEmitterGraph},
    {.key = "r_emitter_transform_translate_z", .graph_type = gmr_graph_transform_translate_z,
     .search_words = "emitter translate z transform", .draw = DrawEmitterTranslateZRow, .copy = CopyEmitterGraph},
};

// A base graph and its variation graph are separate rows with separate graph types, so each is
// drawn and copied by itself. Both list "spawn amount" and "emission rate" among their search
// words, which keeps the pair together in a search.
constexpr PropertyRowDesc kSpawnRateRows[] = {
    {.key = "r_base_amount", .graph_type = gmr_graph_base_amount,
     .search_words = "base spawn rate spawn amount emission rate", .draw = DrawBaseAmountRow, .copy = CopyEmitterGraph},
    {.key = "r_variation_amount", .graph_type = gmr_graph_variation_amount,
     .search_words = "spawn rate variation spawn amount emission rate", .draw = DrawVariationAmountRow,
     .copy = CopyEmitterGraph},
};

// The base and the variation are again two graphs in two rows. The first key spells out "lifetime"
// and the second says "life"; rows can be opened by key, so the spelling has to stay in step with
// whatever asks for them.
constexpr PropertyRowDesc kLifetimeRows[] = {
    {.key = "r_base_lifetime", .graph_type = gmr_graph_base_life, .search_words = "base lifetime age expire",
     .draw = DrawBaseLifeRow, .copy = CopyEmitterGraph},
    {.key = "r_variation_life", .graph_type = gmr_graph_variation_life, .search_words = "lifetime variation age expire",
     .draw = DrawLifeVariationRow, .copy = CopyEmitterGraph},
};

// Five different graphs bear on the width here: base, variation, width over time, overall scale
// over time and width over length. The last comes from the overlength family, yet it sits with the
// size rows and not in kOverLengthRows. Its key, r_width_overlength, also puts the words the other
// way round from the overlength keys in that table, so look it up exactly as written.
constexpr PropertyRowDesc kSizeRows[] = {
    {.key = "r_base_ribbon_width", .graph_type = gmr_graph_base_width, .search_words = "base size ribbon width",
     .draw = DrawRibbonBaseWidthRow, .copy = CopyEmitterGraph},
    {.key = "r_variation_ribbon_width", .graph_type = gmr_graph_variation_width,
     .search_words = "variation size ribbon width", .draw = DrawRibbonWidthVariationRow, .copy = CopyEmitterGraph},
    {.key = "r_overtime_width", .graph_type = gmr_graph_overtime_width, .search_words = "ribbon size width overtime",
     .draw = DrawRibbonWidthOvertimeRow, .copy = CopyEmitterGraph},
    {.key = "r_overtime_ribbon_scale", .graph_type = gmr_graph_overtime_overall_scale,
     .search_words = "ribbon size scale overtime", .draw = DrawRibbonScaleOvertimeRow, .copy = CopyEmitterGraph},
    {.key = "r_width_overlength", .graph_type = gmr_graph_overlength_width,
     .search_words = "ribbon size width over length", .draw = DrawRibbonWidthOverLengthRow, .copy = CopyEmitterGraph},
};

// The enable row has no condition of its own: if it depended on IsRibbonNoiseEnabled like the nine
// rows below it, it would vanish when noise is off and could not be used to turn noise on. Those
// nine share one predicate and one reason. The first seven rows name no graph, and the last three
// each name one and copy it with CopyEmitterGraph. CopyRibbonSettings sits on the enable row, so
// the plain settings rows below it name no copy function.
constexpr PropertyRowDesc kNoiseRows[] = {
    {.key = "r_noise_enable", .search_words = "ribbon noise displacement lightning energy",
     .draw = DrawRibbonNoiseEnableRow, .copy = CopyRibbonSettings},
    {.key = "r_noise_algorithm", .search_words = "ribbon noise algorithm simplex gradient value",
     .draw = DrawRibbonNoiseAlgorithmRow, .visible = IsRibbonNoiseEnabled, .reason = property_reason_no_ribbon_noise},
    {.key = "r_noise_frequency", .search_words = "ribbon noise frequency detail wavelength",
     .draw = DrawRibbonNoiseFrequencyRow, .visible = IsRibbonNoiseEnabled, .reason = property_reason_no_ribbon_noise},
    {.key = "r_noise_speed", .search_words = "ribbon noise speed churn", .draw = DrawRibbonNoiseSpeedRow,
     .visible = IsRibbonNoiseEnabled, .reason = property_reason_no_ribbon_noise},
    {.key = "r_noise_phase_range", .search_words = "ribbon noise phase range decorrelate",
     .draw = DrawRibbonNoisePhaseRangeRow, .visible = IsRibbonNoiseEnabled, .reason = property_reason_no_ribbon_noise},
    {.key = "r_noise_lock_rate", .search_words = "ribbon noise lock rate quantize lightning snap",
     .draw = DrawRibbonNoiseLockRateRow, .visible = IsRibbonNoiseEnabled, .reason = property_reason_no_ribbon_noise},
    {.key = "r_noise_octaves", .search_words = "ribbon noise octaves detail layers", .draw = DrawRibbonNoiseOctavesRow,
     .visible = IsRibbonNoiseEnabled, .reason = property_reason_no_ribbon_noise},
    {.key = "r_overtime_noise_amount", .graph_type = gmr_graph_overtime_noise_amount,
     .search_words = "ribbon noise amount displacement", .draw = DrawRibbonNoiseAmountRow,
     .visible = IsRibbonNoiseEnabled, .reason = property_reason_no_ribbon_noise, .copy = CopyEmitterGraph},
    {.key = "r_overtime_noise_scroll", .graph_type = gmr_graph_overtime_noise_scroll,
     .search_words = "ribbon noise scroll travel", .draw = DrawRibbonNoiseScrollRow, .visible = IsRibbonNoiseEnabled,
     .reason = property_reason_no_ribbon_noise, .copy = CopyEmitterGraph},
    {.key = "r_overlength_noise_envelope", .graph_type = gmr_graph_overlength_noise_envelope,
     .search_words = "ribbon noise envelope pin ends", .draw = DrawRibbonNoiseEnvelopeRow,
     .visible = IsRibbonNoiseEnabled, .reason = property_reason_no_ribbon_noise, .copy = CopyEmitterGraph},
};

// Two conditions stack up here. The whole section needs IsRelativeRibbon, and inside it the time,
// amount and profile rows also need IsRibbonLagEnabled. The enable row must stay free of the
// second condition so that lag can be switched on. The amount and the profile are graphs, over
// time and over length, while the lag time is a row without a graph type.
constexpr PropertyRowDesc kLagRows[] = {
    {.key = "r_lag_enable", .search_words = "ribbon lag trail behind drag whip", .draw = DrawRibbonLagEnableRow,
     .copy = CopyRibbonSettings},
    {.key = "r_lag_time", .search_words = "ribbon lag time reach milliseconds", .draw = DrawRibbonLagTimeRow,
     .visible = IsRibbonLagEnabled, .reason = property_reason_no_ribbon_lag},
    {.key = "r_overtime_lag_amount", .graph_type = gmr_graph_overtime_lag_amount,
     .search_words = "ribbon lag amount trail behind", .draw = DrawRibbonLagAmountRow, .visible = IsRibbonLagEnabled,
     .reason = property_reason_no_ribbon_lag, .copy = CopyEmitterGraph},
    {.key = "r_overlength_lag_profile", .graph_type = gmr_graph_overlength_lag_profile,
     .search_words = "ribbon lag profile whip drag", .draw = DrawRibbonLagProfileRow, .visible = IsRibbonLagEnabled,
     .reason = property_reason_no_ribbon_lag, .copy = CopyEmitterGraph},
};

// The colour row names only the red graph, although a colour has three channels, so it uses
// CopyRibbonColorGraphs where the other graph rows use CopyEmitterGraph. The hue, random colour
// and global hue rows name neither a graph nor a copy function. The morph amount row is the only
// one here with a condition: it needs IsRibbonPathMorphEnabled, the same predicate that governs
// the morph bias row in kOverLengthRows, so the two appear and disappear together as far as their
// own conditions go.
constexpr PropertyRowDesc kColorRows[] = {
    {.key = "r_overtime_color", .graph_type = gmr_graph_overtime_red,
     .search_words = "particle color overtime color ramp ", .draw = DrawColorOvertimeRow,
     .copy = CopyRibbonColorGraphs},
    {.key = "r_emitter_hue", .search_words = "color hue", .draw = DrawEmitterHueRow},
    {.key = "r_random_color", .search_words = "random color", .draw = DrawRandomColorRow},
    {.key = "r_exclude_from_global_hue", .search_words = "exclude global hue color",
     .draw = DrawExcludeFromGlobalHueRow},
    {.key = "r_overtime_blendfactor", .graph_type = gmr_graph_overtime_blendfactor,
     .search_words = "blend factor overtime alpha blend additive blend color", .draw = DrawBlendFactorRow,
     .copy = CopyEmitterGraph},
    {.key = "r_overtime_heat_response", .graph_type = gmr_graph_overtime_heat_response,
     .search_words = "blend factor overtime alpha blend additive blend color", .draw = DrawHeatResponseRow,
     .copy = CopyEmitterGraph},
    {.key = "r_overtime_gradient_mapper", .graph_type = gmr_graph_overtime_gradient_mapper,
     .search_words = "texture influence overtime", .draw = DrawGradientMapperRow, .copy = CopyEmitterGraph},
    {.key = "r_overtime_intensity", .graph_type = gmr_graph_overtime_intensity,
     .search_words = "intensity overtime alpha overtime additive blend color", .draw = DrawIntensityOvertimeRow,
     .copy = CopyEmitterGraph},
    {.key = "r_overtime_alpha_sharpness", .graph_type = gmr_graph_overtime_alpha_sharpness,
     .search_words = "alpha sharpness overtime", .draw = DrawAlphaSharpnessRow, .copy = CopyEmitterGraph},
    {.key = "r_overtime_curved_alpha", .graph_type = gmr_graph_overtime_curved_alpha,
     .search_words = "curved alpha overtime", .draw = DrawCurvedAlphaRow, .copy = CopyEmitterGraph},
    {.key = "r_overtime_uv_offset_y", .graph_type = gmr_graph_overtime_uv_offset_y, .search_words = "uv offset",
     .draw = DrawRibbonUVOffsetRow, .copy = CopyEmitterGraph},
    {.key = "r_overtime_uv_scale_y", .graph_type = gmr_graph_overtime_uv_scale_y, .search_words = "uv offset",
     .draw = DrawRibbonUVScaleRow, .copy = CopyEmitterGraph},
    {.key = "r_overtime_morph_amount", .graph_type = gmr_graph_overtime_morph_amount,
     .search_words = "ribbon morph amount", .draw = DrawRibbonMorphAmountRow, .visible = IsRibbonPathMorphEnabled,
     .reason = property_reason_no_path_morph, .copy = CopyEmitterGraph},
};

// Membership of this table does not depend on the graph family: the clip offset and clip size rows
// name overtime graphs and keep "overtime" in their keys, while the other five name overlength
// graphs. When adding a row, take the graph type from the data it edits and not from the section's
// title. Only the morph bias row has a condition of its own.
constexpr PropertyRowDesc kOverLengthRows[] = {
    {.key = "r_overlength_intensity", .graph_type = gmr_graph_overlength_intensity,
     .search_words = "intensity over length", .draw = DrawRibbonIntensityRow, .copy = CopyEmitterGraph},
    {.key = "r_overlength_alpha_sharpness", .graph_type = gmr_graph_overlength_alpha_sharpness,
     .search_words = "alpha sharpness over length", .draw = DrawRibbonAlphaSharpnessRow, .copy = CopyEmitterGraph},
    {.key = "r_overlength_curved_alpha", .graph_type = gmr_graph_overlength_curved_alpha,
     .search_words = "curved alpha over length", .draw = DrawRibbonCurvedAlphaRow, .copy = CopyEmitterGraph},
    {.key = "r_overlength_gradient_map", .graph_type = gmr_graph_overlength_gradient_map,
     .search_words = "gradient map over length color", .draw = DrawRibbonGradientMapRow, .copy = CopyEmitterGraph},
    {.key = "r_overtime_clip_offset", .graph_type = gmr_graph_overtime_clip_offset,
     .search_words = "ribbon clip offset", .draw = DrawRibbonClipOffsetRow, .copy = CopyEmitterGraph},
    {.key = "r_overtime_clip_size", .graph_type = gmr_graph_overtime_clip_size, .search_words = "ribbon clip size",
     .draw = DrawRibbonClipSizeRow, .copy = CopyEmitterGraph},
    {.key = "r_overlength_morph_bias", .graph_type = gmr_graph_overlength_morph_bias,
     .search_words = "ribbon morph bias", .draw = DrawRibbonMorphBiasRow, .visible = IsRibbonPathMorphEnabled,
     .reason = property_reason_no_path_morph, .copy = CopyEmitterGraph},
};

// Sections are listed in ascending group order, and the order within a group is the order in which
// they appear. Four titles, such as "Ribbon Options", also name a group; ImGui hides the text from
// ## onwards but includes it in the id, so the two ids differ. Sections without a condition of
// their own lean on their group's. Only the path section sets tree_node to 0. Its category also
// differs: property_category_path, against property_category_ribbon for the other thirteen, and
// rows that set no category inherit it.
constexpr PropertySectionDesc kRibbonSections[] = {
    {.group = group_path, .name = "Path Settings##treenode", .tree_node = 0, .category = property_category_path,
     .rows = Rows(kPathRows)},
    {.group = group_options, .name = "Ribbon Options##treenode", .visible = IsRibbonSelected,
     .reason = property_reason_no_ribbon, .category = property_category_ribbon, .rows = Rows(kOptionRows)},
    {.group = group_spawn_options, .name = "Spawn Options##treenode", .visible = IsRibbonSelected,
     .reason = property_reason_no_ribbon, .category = property_category_ribbon, .rows = Rows(kSpawnOptionRows)},
    {.group = group_image, .name = "Ribbon Image##treenode", .visible = IsRibbonSelected,
     .reason = property_reason_no_ribbon, .category = property_category_ribbon, .rows = Rows(kImageRows)},
    {.group = group_attributes_overtime, .name = "Ribbon Area Size Overtime##treenode",
     .category = property_category_ribbon, .rows = Rows(kAreaSizeRows)},
    {.group = group_attributes_overtime, .name = "Ribbon Emitter Rotation##treenode",
     .category = property_category_ribbon, .rows = Rows(kRotationRows)},
    {.group = group_attributes_overtime, .name = "Ribbon Emitter Translation##treenode",
     .category = property_category_ribbon, .rows = Rows(kTranslationRows)},
    {.group = group_behaviour, .name = "Spawn Rate##treenode", .category = property_category_ribbon,
     .rows = Rows(kSpawnRateRows)},
    {.group = group_behaviour, .name = "Ribbon Lifetime##treenode", .category = property_category_ribbon,
     .rows = Rows(kLifetimeRows)},
    {.group = group_behaviour, .name = "Ribbon Size##treenode", .category = property_category_ribbon,
     .rows = Rows(kSizeRows)},
    {.group = group_behaviour, .name = "Ribbon Noise##treenode", .visible = IsRibbonSelected,
     .reason = property_reason_no_ribbon, .category = property_category_ribbon, .rows = Rows(kNoiseRows)},
    {.group = group_behaviour, .name = "Ribbon Lag##treenode", .visible = IsRelativeRibbon,
     .reason = property_reason_not_relative_ribbon, .category = property_category_ribbon, .rows = Rows(kLagRows)},
    {.group = group_behaviour, .name = "Color, Blending and UV##treenode", .category = property_category_ribbon,
     .rows = Rows(kColorRows)},
    {.group = group_behaviour, .name = "Changes Over Length##treenode", .category = property_category_ribbon,
     .rows = Rows(kOverLengthRows)},
};

// Entries must stay in the order of RibbonGroup, since sections refer to them by that value. The
// path group asks for more than the others: IsRibbonWithPathEmission in place of IsRibbonSelected,
// with its own reason. Only the first and last groups set a draw function, ApplyPathGroupChanges
// and ApplyItemGroupChanges; the middle four leave it out. A condition and its reason belong
// together, so change both when a group's visibility changes.
constexpr PropertyGroupDesc kRibbonGroups[] = {
    {.name = "Path Settings", .icon = kIconPathGroup, .visible = IsRibbonWithPathEmission,
     .reason = property_reason_no_ribbon_path, .draw = ApplyPathGroupChanges},
    {.name = "Ribbon Options", .icon = kIconOptions, .visible = IsRibbonSelected,
     .reason = property_reason_no_ribbon},
    {.name = "Spawn Options", .icon = kIconSpawnGroup, .visible = IsRibbonSelected,
     .reason = property_reason_no_ribbon},
    {.name = "Ribbon Image", .icon = kIconImageGroup, .visible = IsRibbonSelected, .reason = property_reason_no_ribbon},
    {.name = "Ribbon Attributes Overtime", .icon = kIconOvertime, .visible = IsRibbonSelected,
     .reason = property_reason_no_ribbon},
    {.name = "Ribbon Behaviour", .icon = kIconOvertime, .visible = IsRibbonSelected,
     .reason = property_reason_no_ribbon, .draw = ApplyItemGroupChanges},
};

} // namespace

// Hands both tables over in one call, tagged with property_owner_ribbon. It does not clear
// property_groups first, so the order in which the build methods run decides where the ribbon
// groups land.
void Editor::BuildRibbonPropertyGroups()
{
    // The counts come from the arrays themselves, so adding a group or section needs no change
    // here. The tables are constants at namespace scope and live as long as the program, so
    // pointers into them remain valid after this method returns.
    AppendPropertyGroups(&property_groups, property_owner_ribbon, kRibbonGroups,
                         sizeof(kRibbonGroups) / sizeof(kRibbonGroups[0]),
                         kRibbonSections, sizeof(kRibbonSections) / sizeof(kRibbonSections[0]));
}

} // namespace gmr_editor

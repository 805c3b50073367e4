// The ribbon emitter's property groups: six groups, fourteen sections and seventy-eight rows, in
// the order they are drawn and searched, appended after the particle emitter's groups.

#include <cstring>

#include "editor/properties/emitter/appearance_rows.h"
#include "editor/shell/editor.h"
#include "editor/properties/emitter/emission_rows.h"
#include "editor/properties/emitter/emitter_rows.h"
#include "editor/path/path_rows.h"
#include "editor/properties/emitter/ribbon_property_tables.h"
#include "editor/properties/row_copies.h"
#include "editor/properties/row_predicates.h"

namespace gmr_editor {

namespace {

constexpr uint32_t kNone = property_no_graph;

// Marks a row that takes its section's category. The path graph open and close rows edit nothing
// and carry category 0 of their own.
constexpr uint32_t kSectionCategory = property_category_of_section;

constexpr PropertyRowDesc Row(const char *key, uint32_t graph_type, const char *words, PropertyRowDrawFn draw,
                             PropertyVisibilityFn visible = nullptr, uint32_t reason = 0,
                             PropertyRowCopyFn copy = nullptr)
{
    return {key, kSectionCategory, graph_type, words, draw, visible, reason, copy, 1};
}

// The open and close rows around the path's graph rows: neither searched nor opened by key.
constexpr PropertyRowDesc Bracket(const char *key, PropertyRowDrawFn draw, PropertyVisibilityFn visible)
{
    return {key, property_category_none, kNone, "", draw, visible, 22, nullptr, 0};
}

constexpr PropertyRowDesc kPathRows[] = {
    Bracket("r_open_path_graphs", DrawPathGraphsOpenRow, AlwaysVisible),
    Row("r_path_reverse_direction", kNone, "path reverse direction", DrawReversePathRow, HasPath, 22,
        CopyRibbonPath),
    Row("r_path_offset", kNone, "path offset", DrawPathOffsetRow, HasPath, 22),
    Row("r_path_morph", kNone, "path morph", DrawPathMorphRow, HasPath, 22),
    Bracket("r_close_path_graphs", DrawPathGraphsCloseRow, HasPath),
    Bracket("r_open_path_rotation", DrawPathGraphsOpenRow, HasPath),
    Row("r_path_rotation_range_type", kNone, "path rotation", DrawPathRotationYawOnlyRow, HasPath, 0),
    Row("r_path_rotation_range", kNone, "path rotation", DrawPathRotationRangeRow, HasPath, 22),
    Row("r_path_rotation_pitch_yaw", kNone, "path rotation", DrawPathRotationPitchYawRow, HasPathRotationRange, 25),
    Bracket("r_close_path_rotation", DrawPathGraphsCloseRow, HasPath),
};

// The two fixed-angle rows name the generation type as their reason: they show only once the
// ribbon is generated at a fixed angle.
constexpr PropertyRowDesc kOptionRows[] = {
    Row("r_emission_type", kNone, "ribbon emission type", DrawRibbonEmissionTypeRow, IsRibbonSelected, 0,
        CopyRibbonSettings),
    Row("r_area_size", 14, "", DrawAreaSizeRow, HasEmissionArea, 15),
    Row("r_segment_count", kNone, "segment count segments segment amount", DrawRibbonSegmentCountRow),
    Row("r_ribbon_generation_type", kNone, "ribbon generation type", DrawRibbonShaderTypeRow, HasPath, 22),
    Row("r_overtime_fixed_angle", 86, "ribbon fixed angle overlength", DrawRibbonFixedAngleRow,
        HasFixedAngleGeneration, 29),
    Row("r_overtime_fixed_angle_normal", kNone, "ribbon fixed angle normal", DrawRibbonFixedAngleNormalRow,
        HasFixedAngleGeneration, 29),
    Row("r_loop_length", kNone, "ribbon loop length repeat", DrawLoopLengthRow),
    Row("r_relative_position", kNone, "relative position emitter space", DrawRibbonRelativePositionRow),
};

constexpr PropertyRowDesc kSpawnOptionRows[] = {
    Row("r_delay_spawning", kNone, "delay spawning delay emission", DrawDelaySpawningRow, nullptr, 0,
        CopySpawnOptions),
    Row("r_single", kNone, "single spawn one off spawn once", DrawSingleRow),
    Row("r_spawn_amount", kNone, "single spawn amount", DrawSpawnAmountRow, IsSingleShot, 21),
    Row("r_spawn_amount_variation", kNone, "single spawn amount", DrawSpawnAmountVariationRow, IsSingleShot, 21),
    Row("r_single_shot_limit", kNone, "single spawn loop count loop amount", DrawSingleShotLimitRow, IsSingleShot,
        21),
};

constexpr PropertyRowDesc kImageRows[] = {
    Row("r_image", kNone, "ribbon texture particle image shape", DrawImageRow, nullptr, 0, CopyImageSettings),
    Row("r_animation_options", kNone, "animation options start frame play once reverse", DrawAnimationOptionsRow),
};

constexpr PropertyRowDesc kAreaSizeRows[] = {
    Row("r_property_emitter_width", 21, "emitter width area width ribbon size area size", DrawEmitterWidthRow,
        HasPath, 22, CopyEmitterGraph),
    Row("r_property_emitter_height", 22, "emitter height area height ribbon size area size", DrawEmitterHeightRow,
        HasPath, 22, CopyEmitterGraph),
    Row("r_property_emitter_depth", 23, "emitter depth area depth ribbon size area size", DrawEmitterDepthRow,
        HasPath, 22, CopyEmitterGraph),
    Row("r_property_splatter", 20, "splatter scatter distribution area", DrawSplatterRow, nullptr, 0,
        CopyEmitterGraph),
};

constexpr PropertyRowDesc kRotationRows[] = {
    Row("r_emitter_transform_roll", 94, "emitter roll angle transform roll", DrawEmitterRollRow, nullptr, 0,
        CopyEmitterGraph),
    Row("r_emitter_transform_pitch", 95, "emitter pitch angle transform pitch", DrawEmitterPitchRow, nullptr, 0,
        CopyEmitterGraph),
    Row("r_emitter_transform_yaw", 96, "emitter yaw angle transform yaw", DrawEmitterYawRow, nullptr, 0,
        CopyEmitterGraph),
};

constexpr PropertyRowDesc kTranslationRows[] = {
    Row("r_emitter_transform_translate_x", 97, "emitter translate x transform", DrawEmitterTranslateXRow, nullptr,
        0, CopyEmitterGraph),
    Row("r_emitter_transform_translate_y", 98, "emitter translate y transform", DrawEmitterTranslateYRow, nullptr,
        0, CopyEmitterGraph),
    Row("r_emitter_transform_translate_z", 99, "emitter translate z transform", DrawEmitterTranslateZRow, nullptr,
        0, CopyEmitterGraph),
};

constexpr PropertyRowDesc kSpawnRateRows[] = {
    Row("r_base_amount", 28, "base spawn rate spawn amount emission rate", DrawBaseAmountRow, nullptr, 0,
        CopyEmitterGraph),
    Row("r_variation_amount", 37, "spawn rate variation spawn amount emission rate", DrawVariationAmountRow,
        nullptr, 0, CopyEmitterGraph),
};

constexpr PropertyRowDesc kLifetimeRows[] = {
    Row("r_base_lifetime", 27, "base lifetime age expire", DrawBaseLifeRow, nullptr, 0, CopyEmitterGraph),
    Row("r_variation_life", 36, "lifetime variation age expire", DrawLifeVariationRow, nullptr, 0,
        CopyEmitterGraph),
};

constexpr PropertyRowDesc kSizeRows[] = {
    Row("r_base_ribbon_width", 30, "base size ribbon width", DrawRibbonBaseWidthRow, nullptr, 0, CopyEmitterGraph),
    Row("r_variation_ribbon_width", 39, "variation size ribbon width", DrawRibbonWidthVariationRow, nullptr, 0,
        CopyEmitterGraph),
    Row("r_overtime_width", 60, "ribbon size width overtime", DrawRibbonWidthOvertimeRow, nullptr, 0,
        CopyEmitterGraph),
    Row("r_overtime_ribbon_scale", 62, "ribbon size scale overtime", DrawRibbonScaleOvertimeRow, nullptr, 0,
        CopyEmitterGraph),
    Row("r_width_overlength", 85, "ribbon size width over length", DrawRibbonWidthOverLengthRow, nullptr, 0,
        CopyEmitterGraph),
};

constexpr PropertyRowDesc kNoiseRows[] = {
    Row("r_noise_enable", kNone, "ribbon noise displacement lightning energy", DrawRibbonNoiseEnableRow, nullptr, 0,
        CopyRibbonSettings),
    Row("r_noise_algorithm", kNone, "ribbon noise algorithm simplex gradient value", DrawRibbonNoiseAlgorithmRow,
        IsRibbonNoiseEnabled, 37),
    Row("r_noise_frequency", kNone, "ribbon noise frequency detail wavelength", DrawRibbonNoiseFrequencyRow,
        IsRibbonNoiseEnabled, 37),
    Row("r_noise_speed", kNone, "ribbon noise speed churn", DrawRibbonNoiseSpeedRow, IsRibbonNoiseEnabled, 37),
    Row("r_noise_phase_range", kNone, "ribbon noise phase range decorrelate", DrawRibbonNoisePhaseRangeRow,
        IsRibbonNoiseEnabled, 37),
    Row("r_noise_lock_rate", kNone, "ribbon noise lock rate quantize lightning snap", DrawRibbonNoiseLockRateRow,
        IsRibbonNoiseEnabled, 37),
    Row("r_noise_octaves", kNone, "ribbon noise octaves detail layers", DrawRibbonNoiseOctavesRow,
        IsRibbonNoiseEnabled, 37),
    Row("r_overtime_noise_amount", 78, "ribbon noise amount displacement", DrawRibbonNoiseAmountRow,
        IsRibbonNoiseEnabled, 37, CopyEmitterGraph),
    Row("r_overtime_noise_scroll", 79, "ribbon noise scroll travel", DrawRibbonNoiseScrollRow, IsRibbonNoiseEnabled,
        37, CopyEmitterGraph),
    Row("r_overlength_noise_envelope", 88, "ribbon noise envelope pin ends", DrawRibbonNoiseEnvelopeRow,
        IsRibbonNoiseEnabled, 37, CopyEmitterGraph),
};

constexpr PropertyRowDesc kLagRows[] = {
    Row("r_lag_enable", kNone, "ribbon lag trail behind drag whip", DrawRibbonLagEnableRow, nullptr, 0,
        CopyRibbonSettings),
    Row("r_lag_time", kNone, "ribbon lag time reach milliseconds", DrawRibbonLagTimeRow, IsRibbonLagEnabled, 38),
    Row("r_overtime_lag_amount", 80, "ribbon lag amount trail behind", DrawRibbonLagAmountRow, IsRibbonLagEnabled,
        38, CopyEmitterGraph),
    Row("r_overlength_lag_profile", 89, "ribbon lag profile whip drag", DrawRibbonLagProfileRow, IsRibbonLagEnabled,
        38, CopyEmitterGraph),
};

constexpr PropertyRowDesc kColorRows[] = {
    Row("r_overtime_color", 48, "particle color overtime color ramp ", DrawColorOvertimeRow, nullptr, 0,
        CopyRibbonColorGraphs),
    Row("r_emitter_hue", kNone, "color hue", DrawEmitterHueRow),
    Row("r_random_color", kNone, "random color", DrawRandomColorRow),
    Row("r_exclude_from_global_hue", kNone, "exclude global hue color", DrawExcludeFromGlobalHueRow),
    Row("r_overtime_blendfactor", 51, "blend factor overtime alpha blend additive blend color", DrawBlendFactorRow,
        nullptr, 0, CopyEmitterGraph),
    Row("r_overtime_heat_response", 52, "blend factor overtime alpha blend additive blend color",
        DrawHeatResponseRow, nullptr, 0, CopyEmitterGraph),
    Row("r_overtime_gradient_mapper", 58, "texture influence overtime", DrawGradientMapperRow, nullptr, 0,
        CopyEmitterGraph),
    Row("r_overtime_intensity", 55, "intensity overtime alpha overtime additive blend color",
        DrawIntensityOvertimeRow, nullptr, 0, CopyEmitterGraph),
    Row("r_overtime_alpha_sharpness", 56, "alpha sharpness overtime", DrawAlphaSharpnessRow, nullptr, 0,
        CopyEmitterGraph),
    Row("r_overtime_curved_alpha", 57, "curved alpha overtime", DrawCurvedAlphaRow, nullptr, 0, CopyEmitterGraph),
    Row("r_overtime_uv_offset_y", 73, "uv offset", DrawRibbonUVOffsetRow, nullptr, 0, CopyEmitterGraph),
    Row("r_overtime_uv_scale_y", 74, "uv offset", DrawRibbonUVScaleRow, nullptr, 0, CopyEmitterGraph),
    Row("r_overtime_morph_amount", 77, "ribbon morph amount", DrawRibbonMorphAmountRow, IsRibbonPathMorphEnabled, 36,
        CopyEmitterGraph),
};

constexpr PropertyRowDesc kOverLengthRows[] = {
    Row("r_overlength_intensity", 81, "intensity over length", DrawRibbonIntensityRow, nullptr, 0,
        CopyEmitterGraph),
    Row("r_overlength_alpha_sharpness", 82, "alpha sharpness over length", DrawRibbonAlphaSharpnessRow, nullptr, 0,
        CopyEmitterGraph),
    Row("r_overlength_curved_alpha", 83, "curved alpha over length", DrawRibbonCurvedAlphaRow, nullptr, 0,
        CopyEmitterGraph),
    Row("r_overlength_gradient_map", 84, "gradient map over length color", DrawRibbonGradientMapRow, nullptr, 0,
        CopyEmitterGraph),
    Row("r_overtime_clip_offset", 75, "ribbon clip offset", DrawRibbonClipOffsetRow, nullptr, 0, CopyEmitterGraph),
    Row("r_overtime_clip_size", 76, "ribbon clip size", DrawRibbonClipSizeRow, nullptr, 0, CopyEmitterGraph),
    Row("r_overlength_morph_bias", 87, "ribbon morph bias", DrawRibbonMorphBiasRow, IsRibbonPathMorphEnabled, 36,
        CopyEmitterGraph),
};

constexpr uint32_t kRibbon = property_category_ribbon;

constexpr PropertySectionDesc kRibbonSections[] = {
    {0, "Path Settings##treenode", AlwaysVisible, 0, 0, property_category_path, kPathRows, RowCount(kPathRows)},
    {1, "Ribbon Options##treenode", IsRibbonSelected, 4, 1, kRibbon, kOptionRows, RowCount(kOptionRows)},
    {2, "Spawn Options##treenode", IsRibbonSelected, 4, 1, kRibbon, kSpawnOptionRows, RowCount(kSpawnOptionRows)},
    {3, "Ribbon Image##treenode", IsRibbonSelected, 4, 1, kRibbon, kImageRows, RowCount(kImageRows)},
    {4, "Ribbon Area Size Overtime##treenode", AlwaysVisible, 0, 1, kRibbon, kAreaSizeRows, RowCount(kAreaSizeRows)},
    {4, "Ribbon Emitter Rotation##treenode", AlwaysVisible, 0, 1, kRibbon, kRotationRows, RowCount(kRotationRows)},
    {4, "Ribbon Emitter Translation##treenode", AlwaysVisible, 0, 1, kRibbon, kTranslationRows,
     RowCount(kTranslationRows)},
    {5, "Spawn Rate##treenode", AlwaysVisible, 0, 1, kRibbon, kSpawnRateRows, RowCount(kSpawnRateRows)},
    {5, "Ribbon Lifetime##treenode", AlwaysVisible, 0, 1, kRibbon, kLifetimeRows, RowCount(kLifetimeRows)},
    {5, "Ribbon Size##treenode", AlwaysVisible, 0, 1, kRibbon, kSizeRows, RowCount(kSizeRows)},
    {5, "Ribbon Noise##treenode", IsRibbonSelected, 4, 1, kRibbon, kNoiseRows, RowCount(kNoiseRows)},
    {5, "Ribbon Lag##treenode", IsRelativeRibbon, 39, 1, kRibbon, kLagRows, RowCount(kLagRows)},
    {5, "Color, Blending and UV##treenode", AlwaysVisible, 0, 1, kRibbon, kColorRows, RowCount(kColorRows)},
    {5, "Changes Over Length##treenode", AlwaysVisible, 0, 1, kRibbon, kOverLengthRows, RowCount(kOverLengthRows)},
};

constexpr PropertyGroupDesc kRibbonGroups[] = {
    {"Path Settings", "\xEF\x91\x9E", IsRibbonWithPathEmission, 5, ApplyPathGroupChanges}, // U+F45E
    {"Ribbon Options", "\xEF\x97\x96", IsRibbonSelected, 4, nullptr},                      // U+F5D6
    {"Spawn Options", "\xEF\x98\x8B", IsRibbonSelected, 4, nullptr},                       // U+F60B
    {"Ribbon Image", "\xEF\x80\xB9", IsRibbonSelected, 4, nullptr},                        // U+F039
    {"Ribbon Attributes Overtime", "\xEF\x80\xB6", IsRibbonSelected, 4, nullptr},          // U+F036
    {"Ribbon Behaviour", "\xEF\x80\xB6", IsRibbonSelected, 4, ApplyItemGroupChanges},      // U+F036
};

} // namespace

void Editor::BuildRibbonPropertyGroups()
{
    AppendPropertyGroups(&property_groups, property_owner_ribbon, kRibbonGroups,
                         sizeof(kRibbonGroups) / sizeof(kRibbonGroups[0]),
                         kRibbonSections, sizeof(kRibbonSections) / sizeof(kRibbonSections[0]));
}

} // namespace gmr_editor

// The particle emitter's property groups: nine groups, nineteen sections and a hundred and ten
// rows, in the order they are drawn and searched. Group indexes follow the two effect groups.

#include "editor/properties/emitter/emitter_property_tables.h"

#include <cstring>

#include "editor/properties/emitter/appearance_rows.h"
#include "editor/shell/editor.h"
#include "editor/properties/emitter/emission_rows.h"
#include "editor/properties/emitter/emitter_rows.h"
#include "editor/path/path_rows.h"
#include "editor/properties/row_copies.h"
#include "editor/properties/row_predicates.h"

namespace gmr_editor {

namespace {

constexpr uint32_t kNone = property_no_graph;
constexpr uint32_t kEmitter = property_category_emitter;
constexpr uint32_t kPath = property_category_path;
constexpr uint32_t kNoCategory = property_category_none;

constexpr PropertyRowDesc kEmissionTypeRows[] = {
    {"emission_type", kEmitter, kNone, "emission type emitter type emitter shape", DrawEmissionTypeRow,
     EmissionTypeRowVisible, 0, CopyEmissionSettings, 1},
    {"paired_emitter", kEmitter, kNone, "emission type paired emitter other emitter", DrawPairedEmitterRow,
     IsOtherEmitterType, 27, CopyEmissionSettings, 1},
    {"paired_ribbon_emitter", kEmitter, kNone, "emission type paired ribbon emitter spawn on ribbon",
     DrawPairedRibbonRow, IsSpawnOnRibbonType, 28, CopyEmissionSettings, 1},
    {"area_size", kEmitter, 14, "emitter size area size", DrawAreaSizeRow, HasEmissionArea, 15, nullptr, 1},
    {"fill_area", kEmitter, kNone, "fill area spawn on grid", DrawFillAreaRow, IsFillableEmissionType, 8, nullptr, 1},
    {"spawn_on_grid", kEmitter, kNone, "grid emission spawn on grid", DrawSpawnOnGridRow, CanSpawnOnGrid, 9, nullptr,
     1},
    {"spawn_on_ribbon", kEmitter, kNone, "ribbon grid emission spawn on grid", DrawSpawnOnRibbonRow,
     IsSpawnOnRibbonType, 9, nullptr, 1},
    {"grid_spawn_clockwise", kEmitter, kNone, "grid spawn type", DrawGridSpawnDirectionRow, IsSpawningOnGrid, 10,
     nullptr, 1},
    {"grid_points", kEmitter, kNone, "grid points rows columns", DrawGridPointsRow, IsSpawningOnGrid, 10, nullptr, 1},
    {"icosphere_sub_divisions", kEmitter, kNone, "icosphere sub divisions", DrawIcosphereSubDivisionsRow, IsIcosphere,
     11, nullptr, 1},
    {"grid_spawn_random", kEmitter, kNone, "icosphere spawn randomly", DrawIcosphereSpawnRandomlyRow, IsIcosphere, 11,
     nullptr, 1},
    {"area_open_ends", kEmitter, kNone, "open ended area", DrawOpenEndedAreaRow, IsOpenEndedArea, 7, nullptr, 1},
    {"emission_direction", kEmitter, kNone, "emission direction", DrawEmissionDirectionRow, HasEmissionDirection, 15,
     nullptr, 1},
    {"edge_traversal", kEmitter, kNone, "line traversal edge", DrawEdgeTraversalRow, IsLineOrPathEmitter, 14, nullptr,
     1},
    {"use_path_as_trajectory", kEmitter, kNone, "trajectory path line", DrawPathIsTrajectoryRow, IsLineOrPathEmitter,
     14, nullptr, 1},
    {"path_scale_variation", kEmitter, 42, "path scale variation", DrawPathScaleVariationRow, IsUsingPathAsTrajectory,
     32, nullptr, 1},
};

constexpr PropertyRowDesc kEmitterOffsetRows[] = {
    {"emitter_offset", kEmitter, kNone, "emitter offset center emitter", DrawEmitterOffsetRow, AlwaysVisible, 0,
     CopyEmitterOffset, 1},
    {"path_separator", kNoCategory, kNone, "", DrawPathSeparatorRow, HasPath, 22, nullptr, 1},
};

// Drawn straight under the group header: the unregistered open and close rows frame the untitled
// panels the path's extrusion, rotation and position settings sit in.
constexpr PropertyRowDesc kPathRows[] = {
    {"open_path_graphs", kNoCategory, kNone, "", DrawPathGraphsOpenRow, AlwaysVisible, 22, nullptr, 0},
    {"path_reverse_direction", kPath, kNone, "path reverse direction", DrawReversePathRow, HasPath, 22,
     CopyEmitterPath, 1},
    {"path_offset", kPath, kNone, "path offset", DrawPathOffsetRow, HasPath, 22, nullptr, 1},
    {"close_path_graphs", kPath, kNone, "", DrawPathGraphsCloseRow, HasPath, 22, nullptr, 0},
    {"open_path_extrusion", kPath, kNone, "", DrawPathGraphsOpenRow, HasPath, 22, nullptr, 0},
    {"path_extrusion_type", kPath, kNone, "path extrusion type", DrawPathExtrusionTypeRow, HasPath, 0, nullptr, 1},
    {"path_extrusion_amount", kPath, 24, "path extrusion amount", DrawPathExtrusionAmountRow, HasLinearExtrudedPath,
     24, nullptr, 1},
    {"path_arc_size", kPath, 25, "path arc size", DrawPathArcSizeRow, HasArcExtrudedPath, 23, CopyEmitterGraph, 1},
    {"path_arc_offset", kPath, 26, "path arc offset", DrawPathArcOffsetRow, HasArcExtrudedPath, 23, CopyEmitterGraph,
     1},
    {"close_path_Extrusion", kPath, kNone, "", DrawPathGraphsCloseRow, HasPath, 22, nullptr, 0},
    {"open_path_rotation", kPath, kNone, "", DrawPathGraphsOpenRow, HasPath, 22, nullptr, 0},
    {"path_rotation_range_type", kPath, kNone, "path rotation", DrawPathRotationYawOnlyRow, HasPath, 0, nullptr, 1},
    {"path_rotation_range", kPath, kNone, "path rotation", DrawPathRotationRangeRow, HasPath, 22, nullptr, 1},
    {"path_rotation_pitch_yaw", kPath, kNone, "path rotation", DrawPathRotationPitchYawRow, HasPathRotationRange, 25,
     nullptr, 1},
    {"path_maximum_active_paths", kPath, kNone, "path maximum active paths", DrawMaximumActivePathsRow,
     HasPathRotationRange, 25, nullptr, 1},
    {"path_maximum_paths", kPath, kNone, "path maximum cycles", DrawMaximumPathsRow, HasPathRotationRange, 25, nullptr,
     1},
    {"path_rotation_cycle_length", kPath, kNone, "path rotation cycle length", DrawPathRotationLifetimeRow,
     UsesPathRotationCycle, 26, nullptr, 1},
    {"path_rotation_stagger", kPath, kNone, "path rotation stagger", DrawPathRotationStaggerRow, HasPathRotationRange,
     26, nullptr, 1},
    {"close_path_rotation", kPath, kNone, "", DrawPathGraphsCloseRow, HasPath, 22, nullptr, 0},
    {"open_path_position", kPath, kNone, "", DrawPathGraphsOpenRow, HasPath, 22, nullptr, 0},
    {"path_position_dictates_life", kPath, kNone, "path position life sample", DrawPathPositionSamplingRow, HasPath, 0,
     nullptr, 1},
    {"close_path_position", kPath, kNone, "", DrawPathGraphsCloseRow, HasPath, 22, nullptr, 0},
};

constexpr PropertyRowDesc kRotationRows[] = {
    {"billboarding", kEmitter, kNone, "billboarding face camera sprite", DrawBillboardingRow, AlwaysVisible, 0,
     CopyRotationSettings, 1},
    {"vector_alignment", kEmitter, kNone, "particle alignment vector billboarding face camera",
     DrawVectorAlignmentRow, IsNotFreeAlign, 20, nullptr, 1},
    {"camera_aligned_shape_angle", kEmitter, kNone, "particle rotation angle", DrawShapeAngleRow, IsCameraAligned, 18,
     nullptr, 1},
    {"free_aligned_shape_angle", kEmitter, kNone, "rotation angle", DrawFreeShapeAngleRow, IsFreeAligned, 19, nullptr,
     1},
};

constexpr PropertyRowDesc kOptionRows[] = {
    {"layer", kEmitter, kNone, "draw layer", DrawLayerRow, AlwaysVisible, 0, CopyEmitterOptions, 1},
    {"emitter_loop_length", kEmitter, kNone, "emitter loop length repeat", DrawLoopLengthRow, AlwaysVisible, 0,
     nullptr, 1},
    {"relative_position", kEmitter, kNone, "relative position emitter space", DrawRelativePositionRow, AlwaysVisible,
     0, nullptr, 1},
};

constexpr PropertyRowDesc kSpawnOptionRows[] = {
    {"delay_spawning", kEmitter, kNone, "delay spawning delay emission", DrawDelaySpawningRow, AlwaysVisible, 0,
     CopySpawnOptions, 1},
    {"use_spawn_ratio", kEmitter, kNone, "spawn rate area size", DrawUseSpawnRatioRow, UsesSpawnRatio, 15, nullptr, 1},
    {"single", kEmitter, kNone, "single spawn one off spawn once", DrawSingleRow, AlwaysVisible, 0, nullptr, 1},
    {"spawn_amount", kEmitter, kNone, "single spawn amount", DrawSpawnAmountRow, IsSingleShot, 21, nullptr, 1},
    {"spawn_amount_variation", kEmitter, kNone, "single spawn amount", DrawSpawnAmountVariationRow, IsSingleShot, 21,
     nullptr, 1},
    {"single_shot_limit", kEmitter, kNone, "single spawn loop count loop amount", DrawSingleShotLimitRow, IsSingleShot,
     21, nullptr, 1},
    {"wrap_single_sprite", kEmitter, kNone, "single spawn wrap animation spritesheet", DrawWrapSpriteRow, IsSingleShot,
     21, nullptr, 1},
};

constexpr PropertyRowDesc kImageRows[] = {
    {"image", kEmitter, kNone, "particle image shape texture", DrawImageRow, AlwaysVisible, 0, CopyImageSettings, 1},
    {"image_handle", kEmitter, kNone, "image handle image offset", DrawImageHandleRow, AlwaysVisible, 0, nullptr, 1},
    {"animation_options", kEmitter, kNone, "animation options start frame play once reverse", DrawAnimationOptionsRow,
     AlwaysVisible, 0, nullptr, 1},
};

constexpr PropertyRowDesc kAreaSizeRows[] = {
    {"property_emitter_width", kEmitter, 21, "emitter width area width emitter size area size", DrawEmitterWidthRow,
     HasEmitterSize, 6, CopyEmitterGraph, 1},
    {"property_emitter_height", kEmitter, 22, "emitter height area height emitter size area size",
     DrawEmitterHeightRow, HasEmitterSize, 6, CopyEmitterGraph, 1},
    {"property_emitter_depth", kEmitter, 23, "emitter depth area depth emitter size area size", DrawEmitterDepthRow,
     HasEmitterSize, 6, CopyEmitterGraph, 1},
    {"property_arc_size", kEmitter, 25, "cylinder arc size ellipse arc size", DrawArcSizeRow, IsEllipseOrCylinder, 12,
     CopyEmitterGraph, 1},
    {"property_arc_offset", kEmitter, 26, "cylinder arc offset ellipse arc offset", DrawArcOffsetRow,
     IsEllipseOrCylinder, 12, CopyEmitterGraph, 1},
    // A line's length is the height graph under another name.
    {"property_emitter_line_length", kEmitter, 22, "emitter line length size area", DrawLineLengthRow, IsLineEmitter,
     13, CopyEmitterGraph, 1},
    {"property_splatter", kEmitter, 20, "splatter scatter distribution area", DrawSplatterRow, AlwaysVisible, 0,
     CopyEmitterGraph, 1},
};

constexpr PropertyRowDesc kEmissionDirectionRows[] = {
    {"property_emission_range", kEmitter, 19, "emission range", DrawEmissionRangeRow, AlwaysVisible, 0,
     CopyEmitterGraph, 1},
    {"property_emission_pitch", kEmitter, 17, "emission pitch emission angle", DrawEmissionPitchRow, AlwaysVisible, 0,
     CopyEmitterGraph, 1},
    {"property_emission_yaw", kEmitter, 18, "emission yaw emission angle", DrawEmissionYawRow, AlwaysVisible, 0,
     CopyEmitterGraph, 1},
};

constexpr PropertyRowDesc kEmitterRotationRows[] = {
    {"emitter_transform_roll", kEmitter, 94, "emitter roll angle transform roll", DrawEmitterRollRow, AlwaysVisible, 0,
     CopyEmitterGraph, 1},
    {"emitter_transform_pitch", kEmitter, 95, "emitter pitch angle transform pitch", DrawEmitterPitchRow,
     AlwaysVisible, 0, CopyEmitterGraph, 1},
    {"emitter_transform_yaw", kEmitter, 96, "emitter yaw angle transform yaw", DrawEmitterYawRow, AlwaysVisible, 0,
     CopyEmitterGraph, 1},
};

constexpr PropertyRowDesc kEmitterTranslationRows[] = {
    {"emitter_transform_translate_x", kEmitter, 97, "emitter translate x transform", DrawEmitterTranslateXRow,
     AlwaysVisible, 0, CopyEmitterGraph, 1},
    {"emitter_transform_translate_y", kEmitter, 98, "emitter translate y transform", DrawEmitterTranslateYRow,
     AlwaysVisible, 0, CopyEmitterGraph, 1},
    {"emitter_transform_translate_z", kEmitter, 99, "emitter translate z transform", DrawEmitterTranslateZRow,
     AlwaysVisible, 0, CopyEmitterGraph, 1},
};

constexpr PropertyRowDesc kForceRows[] = {
    {"emitter_forces", kEmitter, kNone, "forces", Editor::DrawForcesRow, AlwaysVisible, 0, nullptr, 1},
};

constexpr PropertyRowDesc kSpawnRateRows[] = {
    {"base_amount", kEmitter, 28, "base spawn rate spawn amount emission rate", DrawBaseAmountRow, AlwaysVisible, 0,
     CopyEmitterGraph, 1},
    {"variation_amount", kEmitter, 37, "spawn rate variation spawn amount emission rate", DrawVariationAmountRow,
     AlwaysVisible, 0, CopyEmitterGraph, 1},
};

constexpr PropertyRowDesc kLifetimeRows[] = {
    {"base_lifetime", kEmitter, 27, "base lifetime age expire", DrawBaseLifeRow, AlwaysVisible, 0, CopyEmitterGraph,
     1},
    {"variation_life", kEmitter, 36, "lifetime variation age expire", DrawLifeVariationRow, AlwaysVisible, 0,
     CopyEmitterGraph, 1},
    {"factor_life", kEmitter, 90, "particle life factor", DrawLifeFactorRow, IsSpawnedFromEmitter, 27,
     CopyEmitterGraph, 1},
};

constexpr PropertyRowDesc kSizeRows[] = {
    {"base_size", kEmitter, 30, "base size base particle size particle width particle height", DrawBaseSizeRow,
     AlwaysVisible, 0, CopyBaseSizeGraphs, 1},
    {"variation_size", kEmitter, 39, "particle size variation particle width particle height", DrawSizeVariationRow,
     AlwaysVisible, 0, CopySizeVariationGraphs, 1},
    {"overtime_size", kEmitter, 60, "particle size overtime particle width particle height", DrawSizeOvertimeRow,
     AlwaysVisible, 0, CopyOvertimeSizeGraphs, 1},
    {"overtime_stretch", kEmitter, 67, "particle stretch overtime size particle width particle height",
     DrawStretchRow, AlwaysVisible, 0, CopyEmitterGraph, 1},
    {"factor_size", kEmitter, 91, "particle size factor particle width particle height", DrawSizeFactorRow,
     IsSpawnedFromEmitter, 27, CopyEmitterGraph, 1},
};

constexpr PropertyRowDesc kMovementRows[] = {
    {"drag_half_life", kEmitter, kNone, "drag velocity speed movement", DrawDragRow, ShowsDragProperties, 33,
     CopyDragHalfLife, 1},
    {"drag_variation", kEmitter, kNone, "drag variation velocity speed movement", DrawDragVariationRow,
     ShowsDragProperties, 33, CopyDragVariation, 1},
    {"spawn_impulse", kEmitter, kNone, "spawn impulse launch speed starburst velocity", DrawSpawnImpulseRow,
     ShowsDragProperties, 33, CopySpawnImpulse, 1},
    {"spawn_impulse_variation", kEmitter, kNone, "spawn impulse variation launch speed starburst velocity",
     DrawSpawnImpulseVariationRow, ShowsDragProperties, 33, CopySpawnImpulseVariation, 1},
    {"overtime_velocity", kEmitter, 59, "particle acceleration velocity speed movement overtime", DrawAccelerationRow,
     IsNotUsingPathAsTrajectory, 33, CopyEmitterGraph, 1},
    // The path position along a trajectory is kept in the velocity graph.
    {"overtime_path_position", kEmitter, 59, "path position overtime velocity overtime speed",
     DrawPathPositionOvertimeRow, IsUsingPathAsTrajectory, 32, CopyEmitterGraph, 1},
    {"overtime_velocity_adjuster", kEmitter, 53, "particle velocity global adjust speed multiplier",
     DrawVelocityAdjusterRow, IsNotUsingPathAsTrajectory, 0, CopyEmitterGraph, 1},
    {"factor_velocity", kEmitter, 92, "particle velocity factor", DrawVelocityFactorRow, IsSpawnedFromEmitter, 27,
     CopyEmitterGraph, 1},
};

constexpr PropertyRowDesc kWeightRows[] = {
    {"base_weight", kEmitter, 32, "base particle weight base weight gravity", DrawBaseWeightRow, AlwaysVisible, 0,
     CopyEmitterGraph, 1},
    {"variation_weight", kEmitter, 41, "particle weight variation gravity", DrawWeightVariationRow, AlwaysVisible, 0,
     CopyEmitterGraph, 1},
    {"overtime_weight", kEmitter, 63, "particle weight overtime gravity", DrawWeightOvertimeRow, AlwaysVisible, 0,
     CopyEmitterGraph, 1},
};

constexpr PropertyRowDesc kSpinRows[] = {
    {"base_spin", kEmitter, 35, "base particle spin base spin rotation turn", DrawBaseSpinRow, AlwaysVisible, 0,
     CopyEmitterGraph, 1},
    {"variation_spin", kEmitter, 45, "particle spin variation spin rotation turn", DrawSpinVariationRow,
     AlwaysVisible, 0, CopyEmitterGraph, 1},
    {"overtime_spin", kEmitter, 66, "particle spin overtime spin rotation turn ", DrawSpinOvertimeRow, AlwaysVisible,
     0, CopyEmitterGraph, 1},
};

constexpr PropertyRowDesc kColorRows[] = {
    {"overtime_color", kEmitter, 48, "particle color overtime color ramp ", DrawColorOvertimeRow, AlwaysVisible, 0,
     CopyEmitterColorGraphs, 1},
    {"color_interpolation_mode", kEmitter, kNone, "color interpolation mode oklab hsl linear",
     DrawColorInterpolationRow, AlwaysVisible, 0, nullptr, 1},
    {"emitter_hue", kEmitter, kNone, "color hue", DrawEmitterHueRow, AlwaysVisible, 0, nullptr, 1},
    {"random_color", kEmitter, kNone, "random color", DrawRandomColorRow, AlwaysVisible, 0, nullptr, 1},
    {"exclude_from_global_hue", kEmitter, kNone, "exclude global hue color", DrawExcludeFromGlobalHueRow,
     AlwaysVisible, 0, nullptr, 1},
    {"overtime_blendfactor", kEmitter, 51, "blend factor overtime alpha blend additive blend color",
     DrawBlendFactorRow, AlwaysVisible, 0, CopyEmitterGraph, 1},
    {"overtime_heat_response", kEmitter, 52, "color heat response overtime", DrawHeatResponseRow, AlwaysVisible, 0,
     CopyEmitterGraph, 1},
    {"overtime_gradient_mapper", kEmitter, 58, "texture influence overtime", DrawGradientMapperRow, AlwaysVisible, 0,
     CopyEmitterGraph, 1},
    {"overtime_intensity", kEmitter, 55, "intensity overtime alpha overtime additive blend color",
     DrawIntensityOvertimeRow, AlwaysVisible, 0, CopyEmitterGraph, 1},
    {"factor_intensity", kEmitter, 93, "particle intensity factor", DrawIntensityFactorRow, IsSpawnedFromEmitter, 27,
     CopyEmitterGraph, 1},
    {"overtime_alpha_sharpness", kEmitter, 56, "alpha sharpness overtime", DrawAlphaSharpnessRow, AlwaysVisible, 0,
     CopyEmitterGraph, 1},
    {"overtime_curved_alpha", kEmitter, 57, "curved alpha overtime", DrawCurvedAlphaRow, AlwaysVisible, 0,
     CopyEmitterGraph, 1},
};

constexpr PropertySectionDesc kEmitterSections[] = {
    {0, "Emission Type##treenode", IsEmitterOrRibbonSelected, 2, 1, kNoCategory,
     kEmissionTypeRows, RowCount(kEmissionTypeRows)},
    {0, "Emitter Offset##treenode", EmissionTypeRowVisible, 2, 1, kNoCategory,
     kEmitterOffsetRows, RowCount(kEmitterOffsetRows)},
    {1, "Path Settings##treenode", AlwaysVisible, 0, 0, kNoCategory, kPathRows, RowCount(kPathRows)},
    {2, "Particle Rotation##treenode", EmissionTypeRowVisible, 2, 1, kNoCategory,
     kRotationRows, RowCount(kRotationRows)},
    {3, "Emitter Options##treenode", EmissionTypeRowVisible, 2, 1, kNoCategory, kOptionRows, RowCount(kOptionRows)},
    {4, "Spawn Options##treenode", EmissionTypeRowVisible, 2, 1, kNoCategory,
     kSpawnOptionRows, RowCount(kSpawnOptionRows)},
    {5, "Particle Image##treenode", EmissionTypeRowVisible, 2, 1, kNoCategory, kImageRows, RowCount(kImageRows)},
    {6, "Emitter Area Size Overtime##treenode", AlwaysVisible, 0, 1, kNoCategory,
     kAreaSizeRows, RowCount(kAreaSizeRows)},
    {6, "Emission Direction##treenode", AlwaysVisible, 0, 1, kNoCategory,
     kEmissionDirectionRows, RowCount(kEmissionDirectionRows)},
    {6, "Emitter Rotation##treenode", AlwaysVisible, 0, 1, kNoCategory,
     kEmitterRotationRows, RowCount(kEmitterRotationRows)},
    {6, "Emitter Translation##treenode", AlwaysVisible, 0, 1, kNoCategory, kEmitterTranslationRows,
     RowCount(kEmitterTranslationRows)},
    {7, "Forces##treenode", AlwaysVisible, 0, 1, kNoCategory, kForceRows, RowCount(kForceRows)},
    {8, "Spawn Rate##treenode", EmissionTypeRowVisible, 2, 1, kNoCategory, kSpawnRateRows, RowCount(kSpawnRateRows)},
    {8, "Particle Lifetime##treenode", AlwaysVisible, 0, 1, kNoCategory, kLifetimeRows, RowCount(kLifetimeRows)},
    {8, "Particle Size##treenode", EmissionTypeRowVisible, 2, 1, kNoCategory, kSizeRows, RowCount(kSizeRows)},
    {8, "Particle Movement##treenode", EmissionTypeRowVisible, 2, 1, kNoCategory,
     kMovementRows, RowCount(kMovementRows)},
    {8, "Particle Weight##treenode", EmissionTypeRowVisible, 2, 1, kNoCategory, kWeightRows, RowCount(kWeightRows)},
    {8, "Particle Spin##treenode", EmissionTypeRowVisible, 2, 1, kNoCategory, kSpinRows, RowCount(kSpinRows)},
    {8, "Color and Blending##treenode", AlwaysVisible, 0, 1, kNoCategory, kColorRows, RowCount(kColorRows)},
};

constexpr PropertyGroupDesc kEmitterGroups[] = {
    {"Emitter Emission Type", "\xEF\x90\x89", EmissionTypeRowVisible, 2, nullptr},               // U+F409
    {"Path Settings", "\xEF\x91\x9E", IsEmitterWithPath, 3, ApplyPathGroupChanges},            // U+F45E
    {"Particle Rotation and Alignment", "\xEF\x82\x91", EmissionTypeRowVisible, 2, nullptr},     // U+F091
    {"Emitter Options", "\xEF\x97\x96", EmissionTypeRowVisible, 2, nullptr},                     // U+F5D6
    {"Spawn Options", "\xEF\x98\x8B", EmissionTypeRowVisible, 2, nullptr},                       // U+F60B
    {"Particle Image", "\xEF\x80\xB9", EmissionTypeRowVisible, 2, nullptr},                      // U+F039
    {"Emitter Attributes Overtime", "\xEF\x80\xB6", EmissionTypeRowVisible, 2, nullptr},         // U+F036
    {"Forces", "\xEF\x93\x87", EmissionTypeRowVisible, 2, nullptr},                              // U+F4C7
    {"Particle Behaviour Overtime", "\xEF\x80\xB6", EmissionTypeRowVisible, 2, ApplyItemGroupChanges}, // U+F036
};

} // namespace

void Editor::BuildEmitterPropertyGroups()
{
    AppendPropertyGroups(&property_groups, property_owner_emitter, kEmitterGroups,
                         sizeof(kEmitterGroups) / sizeof(kEmitterGroups[0]),
                         kEmitterSections, sizeof(kEmitterSections) / sizeof(kEmitterSections[0]));
}

bool IsSingleShot(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return IsLiveItem(emitter) && (emitter->state_flags & gmr_state_single) != 0;
}

bool ShowsDragProperties(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return IsLiveItem(emitter) && !(emitter->emitter_state_flags & gmr_emitter_state_path_trajectory);
}

} // namespace gmr_editor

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
#include "editor_icons.h"

namespace gmr_editor {

namespace {

// The groups in drawing order; sections name the group they sit in.
enum EmitterGroup : uint32_t {
    // Each value is an index into kEmitterGroups, so the two lists must keep the same order; the
    // compiler does not check this. The first enumerator is 0 and matches the "Emitter Emission
    // Type" entry. Two sections use it, with 16 rows in kEmissionTypeRows and 2 in
    // kEmitterOffsetRows, and they stay apart so that each has its own heading.
    group_emission_type,
    // Value 1, with one section of 22 rows. Eight of those are open and close rows that must stay
    // in matched pairs around the settings they frame, which leaves 14 rows that edit something. A
    // new path setting belongs between the open and close rows of its panel, because the table
    // order is the drawing order and a row placed after the close would fall outside the frame.
    group_path,
    // Value 2. This group holds how particles are aligned and their shape angle. The emitter's own
    // roll, pitch and yaw graphs sit under group_attributes_overtime, and the particle spin graphs
    // under group_behaviour_overtime, so a rotation setting has three possible homes.
    group_rotation,
    // Value 3. Its one section has three rows that carry neither a graph type nor a predicate, so
    // what hides them is the test on the section and the group.
    group_options,
    // Value 4. It holds plain spawn settings only; the spawn rate graphs are in the first section
    // of group_behaviour_overtime.
    group_spawn_options,
    // Value 5. Inserting an enumerator before this one shifts it and all later values by one, so
    // the matching kEmitterGroups entry has to be inserted at the same position or the sections
    // end up under the wrong headings.
    group_image,
    // Value 6, shared by four sections: area size, emission direction, emitter rotation and
    // emitter translation, with 7 + 3 + 3 + 3 = 16 rows. Every one of those rows names a graph
    // type, and CopyEmitterGraph copies them all.
    group_attributes_overtime,
    // Value 7, a group with a single section and a single row, since the whole forces panel is
    // drawn by one function.
    group_forces,
    // Value 8, the last index, so kEmitterGroups needs exactly nine entries. Seven sections share
    // it, with 2 + 3 + 5 + 8 + 3 + 3 + 12 = 36 rows, and its group entry also has a draw function
    // of its own, ApplyItemGroupChanges.
    group_behaviour_overtime,
};

// Rows edit the emitter unless they name another category: the path rows edit its path, and the
// separator and path-graph open row edit nothing.

constexpr PropertyRowDesc kEmissionTypeRows[] = {
    {.key = "emission_type", .search_words = "emission type emitter type emitter shape", .draw = DrawEmissionTypeRow,
     .visible = EmissionTypeRowVisible, .copy = CopyEmissionSettings},
    {.key = "paired_emitter", .search_words = "emission type paired emitter other emitter",
     .draw = DrawPairedEmitterRow, .visible = IsOtherEmitterType, .reason = property_reason_not_other_emitter,
     .copy = CopyEmissionSettings},
    {.key = "paired_ribbon_emitter", .search_words = "emission type paired ribbon emitter spawn on ribbon",
     .draw = DrawPairedRibbonRow, .visible = IsSpawnOnRibbonType, .reason = property_reason_not_spawn_on_ribbon,
     .copy = CopyEmissionSettings},
    {.key = "area_size", .graph_type = gmr_graph_global_emitter_width, .search_words = "emitter size area size",
     .draw = DrawAreaSizeRow, .visible = HasEmissionArea, .reason = property_reason_point_emission},
    {.key = "fill_area", .search_words = "fill area spawn on grid", .draw = DrawFillAreaRow,
     .visible = IsFillableEmissionType, .reason = property_reason_not_fillable},
    {.key = "spawn_on_grid", .search_words = "grid emission spawn on grid", .draw = DrawSpawnOnGridRow,
     .visible = CanSpawnOnGrid, .reason = property_reason_no_grid_spawning},
    {.key = "spawn_on_ribbon", .search_words = "ribbon grid emission spawn on grid", .draw = DrawSpawnOnRibbonRow,
     .visible = IsSpawnOnRibbonType, .reason = property_reason_no_grid_spawning},
    {.key = "grid_spawn_clockwise", .search_words = "grid spawn type", .draw = DrawGridSpawnDirectionRow,
     .visible = IsSpawningOnGrid, .reason = property_reason_not_on_grid},
    {.key = "grid_points", .search_words = "grid points rows columns", .draw = DrawGridPointsRow,
     .visible = IsSpawningOnGrid, .reason = property_reason_not_on_grid},
    {.key = "icosphere_sub_divisions", .search_words = "icosphere sub divisions", .draw = DrawIcosphereSubDivisionsRow,
     .visible = IsIcosphere, .reason = property_reason_not_icosphere},
    {.key = "grid_spawn_random", .search_words = "icosphere spawn randomly", .draw = DrawIcosphereSpawnRandomlyRow,
     .visible = IsIcosphere, .reason = property_reason_not_icosphere},
    {.key = "area_open_ends", .search_words = "open ended area", .draw = DrawOpenEndedAreaRow,
     .visible = IsOpenEndedArea, .reason = property_reason_no_open_ends},
    {.key = "emission_direction", .search_words = "emission direction", .draw = DrawEmissionDirectionRow,
     .visible = HasEmissionDirection, .reason = property_reason_point_emission},
    {.key = "edge_traversal", .search_words = "line traversal edge", .draw = DrawEdgeTraversalRow,
     .visible = IsLineOrPathEmitter, .reason = property_reason_not_line_or_path},
    {.key = "use_path_as_trajectory", .search_words = "trajectory path line", .draw = DrawPathIsTrajectoryRow,
     .visible = IsLineOrPathEmitter, .reason = property_reason_not_line_or_path},
    {.key = "path_scale_variation", .graph_type = gmr_graph_variation_path_trajectory_scale,
     .search_words = "path scale variation", .draw = DrawPathScaleVariationRow, .visible = IsUsingPathAsTrajectory,
     .reason = property_reason_not_path_trajectory},
};

// Only the offset row edits the emitter and can be copied. The separator names
// property_category_none and has no search words or copy function; it depends on HasPath, so
// emitters that fail that test get the offset row alone. Unlike the frame rows of the path table,
// it does not set .registered to 0.
constexpr PropertyRowDesc kEmitterOffsetRows[] = {
    {.key = "emitter_offset", .search_words = "emitter offset center emitter", .draw = DrawEmitterOffsetRow,
     .copy = CopyEmitterOffset},
    {.key = "path_separator", .category = property_category_none, .draw = DrawPathSeparatorRow, .visible = HasPath,
     .reason = property_reason_not_path_emission},
};

// Drawn straight under the group header: the unregistered open and close rows frame the untitled
// panels the path's extrusion, rotation and position settings sit in.
constexpr PropertyRowDesc kPathRows[] = {
    {.key = "open_path_graphs", .category = property_category_none, .draw = DrawPathGraphsOpenRow,
     .reason = property_reason_not_path_emission, .registered = 0},
    {.key = "path_reverse_direction", .category = property_category_path, .search_words = "path reverse direction",
     .draw = DrawReversePathRow, .visible = HasPath, .reason = property_reason_not_path_emission,
     .copy = CopyEmitterPath},
    {.key = "path_offset", .category = property_category_path, .search_words = "path offset", .draw = DrawPathOffsetRow,
     .visible = HasPath, .reason = property_reason_not_path_emission},
    {.key = "close_path_graphs", .category = property_category_path, .draw = DrawPathGraphsCloseRow, .visible = HasPath,
     .reason = property_reason_not_path_emission, .registered = 0},
    {.key = "open_path_extrusion", .category = property_category_path, .draw = DrawPathGraphsOpenRow,
     .visible = HasPath, .reason = property_reason_not_path_emission, .registered = 0},
    {.key = "path_extrusion_type", .category = property_category_path, .search_words = "path extrusion type",
     .draw = DrawPathExtrusionTypeRow, .visible = HasPath},
    {.key = "path_extrusion_amount", .category = property_category_path, .graph_type = gmr_graph_property_extrusion,
     .search_words = "path extrusion amount", .draw = DrawPathExtrusionAmountRow, .visible = HasLinearExtrudedPath,
     .reason = property_reason_not_linear_extrusion},
    {.key = "path_arc_size", .category = property_category_path, .graph_type = gmr_graph_property_arc_size,
     .search_words = "path arc size", .draw = DrawPathArcSizeRow, .visible = HasArcExtrudedPath,
     .reason = property_reason_not_arc_extrusion, .copy = CopyEmitterGraph},
    {.key = "path_arc_offset", .category = property_category_path, .graph_type = gmr_graph_property_arc_offset,
     .search_words = "path arc offset", .draw = DrawPathArcOffsetRow, .visible = HasArcExtrudedPath,
     .reason = property_reason_not_arc_extrusion, .copy = CopyEmitterGraph},
    {.key = "close_path_Extrusion", .category = property_category_path, .draw = DrawPathGraphsCloseRow,
     .visible = HasPath, .reason = property_reason_not_path_emission, .registered = 0},
    {.key = "open_path_rotation", .category = property_category_path, .draw = DrawPathGraphsOpenRow, .visible = HasPath,
     .reason = property_reason_not_path_emission, .registered = 0},
    {.key = "path_rotation_range_type", .category = property_category_path, .search_words = "path rotation",
     .draw = DrawPathRotationYawOnlyRow, .visible = HasPath},
    {.key = "path_rotation_range", .category = property_category_path, .search_words = "path rotation",
     .draw = DrawPathRotationRangeRow, .visible = HasPath, .reason = property_reason_not_path_emission},
    {.key = "path_rotation_pitch_yaw", .category = property_category_path, .search_words = "path rotation",
     .draw = DrawPathRotationPitchYawRow, .visible = HasPathRotationRange,
     .reason = property_reason_no_path_rotation_range},
    {.key = "path_maximum_active_paths", .category = property_category_path,
     .search_words = "path maximum active paths", .draw = DrawMaximumActivePathsRow, .visible = HasPathRotationRange,
     .reason = property_reason_no_path_rotation_range},
    {.key = "path_maximum_paths", .category = property_category_path, .search_words = "path maximum cycles",
     .draw = DrawMaximumPathsRow, .visible = HasPathRotationRange, .reason = property_reason_no_path_rotation_range},
    {.key = "path_rotation_cycle_length", .category = property_category_path,
     .search_words = "path rotation cycle length", .draw = DrawPathRotationLifetimeRow,
     .visible = UsesPathRotationCycle, .reason = property_reason_no_path_rotation_cycle},
    {.key = "path_rotation_stagger", .category = property_category_path, .search_words = "path rotation stagger",
     .draw = DrawPathRotationStaggerRow, .visible = HasPathRotationRange,
     .reason = property_reason_no_path_rotation_cycle},
    {.key = "close_path_rotation", .category = property_category_path, .draw = DrawPathGraphsCloseRow,
     .visible = HasPath, .reason = property_reason_not_path_emission, .registered = 0},
    {.key = "open_path_position", .category = property_category_path, .draw = DrawPathGraphsOpenRow, .visible = HasPath,
     .reason = property_reason_not_path_emission, .registered = 0},
    {.key = "path_position_dictates_life", .category = property_category_path,
     .search_words = "path position life sample", .draw = DrawPathPositionSamplingRow, .visible = HasPath},
    {.key = "close_path_position", .category = property_category_path, .draw = DrawPathGraphsCloseRow,
     .visible = HasPath, .reason = property_reason_not_path_emission, .registered = 0},
};

constexpr PropertyRowDesc kRotationRows[] = {
    {.key = "billboarding", .search_words = "billboarding face camera sprite", .draw = DrawBillboardingRow,
     .copy = CopyRotationSettings},
    {.key = "vector_alignment", .search_words = "particle alignment vector billboarding face camera",
     .draw = DrawVectorAlignmentRow, .visible = IsNotFreeAlign, .reason = property_reason_free_aligned},
    {.key = "camera_aligned_shape_angle", .search_words = "particle rotation angle", .draw = DrawShapeAngleRow,
     .visible = IsCameraAligned, .reason = property_reason_not_camera_aligned},
    {.key = "free_aligned_shape_angle", .search_words = "rotation angle", .draw = DrawFreeShapeAngleRow,
     .visible = IsFreeAligned, .reason = property_reason_not_free_aligned},
};

// As in the rotation, spawn option and image tables, the copy function sits on the first row
// alone. If the rows are reordered, .copy has to stay on exactly one of them and move along with
// the layer row.
constexpr PropertyRowDesc kOptionRows[] = {
    {.key = "layer", .search_words = "draw layer", .draw = DrawLayerRow, .copy = CopyEmitterOptions},
    {.key = "emitter_loop_length", .search_words = "emitter loop length repeat", .draw = DrawLoopLengthRow},
    {.key = "relative_position", .search_words = "relative position emitter space", .draw = DrawRelativePositionRow},
};

// The "single" row has no predicate, while the four rows after it all depend on IsSingleShot and
// share one reason. With the single flag clear, a live emitter therefore passes for the first
// three rows at most, and the third stays reachable so the setting can be found again. Keep it
// above its dependants, as the table order is the order on screen.
constexpr PropertyRowDesc kSpawnOptionRows[] = {
    {.key = "delay_spawning", .search_words = "delay spawning delay emission", .draw = DrawDelaySpawningRow,
     .copy = CopySpawnOptions},
    {.key = "use_spawn_ratio", .search_words = "spawn rate area size", .draw = DrawUseSpawnRatioRow,
     .visible = UsesSpawnRatio, .reason = property_reason_point_emission},
    {.key = "single", .search_words = "single spawn one off spawn once", .draw = DrawSingleRow},
    {.key = "spawn_amount", .search_words = "single spawn amount", .draw = DrawSpawnAmountRow, .visible = IsSingleShot,
     .reason = property_reason_not_single},
    {.key = "spawn_amount_variation", .search_words = "single spawn amount", .draw = DrawSpawnAmountVariationRow,
     .visible = IsSingleShot, .reason = property_reason_not_single},
    {.key = "single_shot_limit", .search_words = "single spawn loop count loop amount", .draw = DrawSingleShotLimitRow,
     .visible = IsSingleShot, .reason = property_reason_not_single},
    {.key = "wrap_single_sprite", .search_words = "single spawn wrap animation spritesheet", .draw = DrawWrapSpriteRow,
     .visible = IsSingleShot, .reason = property_reason_not_single},
};

// None of these rows has a predicate or a graph type, so they rely on the section's
// EmissionTypeRowVisible test. The animation row is also reused by the ribbon tables, so a change
// to its draw function affects both kinds of emitter.
constexpr PropertyRowDesc kImageRows[] = {
    {.key = "image", .search_words = "particle image shape texture", .draw = DrawImageRow, .copy = CopyImageSettings},
    {.key = "image_handle", .search_words = "image handle image offset", .draw = DrawImageHandleRow},
    {.key = "animation_options", .search_words = "animation options start frame play once reverse",
     .draw = DrawAnimationOptionsRow},
};

// Width, height and depth share HasEmitterSize, the two arc rows share IsEllipseOrCylinder, and
// splatter has no predicate. Two graph types here are not unique to one row: the height graph is
// named twice in this table, and the arc size and arc offset graphs are named again in kPathRows,
// where the category is the path instead of the emitter. A row must therefore be identified by its
// key, such as "property_arc_size" against "path_arc_size", and not by its graph type alone.
constexpr PropertyRowDesc kAreaSizeRows[] = {
    {.key = "property_emitter_width", .graph_type = gmr_graph_property_emitter_width,
     .search_words = "emitter width area width emitter size area size", .draw = DrawEmitterWidthRow,
     .visible = HasEmitterSize, .reason = property_reason_no_emitter_size, .copy = CopyEmitterGraph},
    {.key = "property_emitter_height", .graph_type = gmr_graph_property_emitter_height,
     .search_words = "emitter height area height emitter size area size", .draw = DrawEmitterHeightRow,
     .visible = HasEmitterSize, .reason = property_reason_no_emitter_size, .copy = CopyEmitterGraph},
    {.key = "property_emitter_depth", .graph_type = gmr_graph_property_emitter_depth,
     .search_words = "emitter depth area depth emitter size area size", .draw = DrawEmitterDepthRow,
     .visible = HasEmitterSize, .reason = property_reason_no_emitter_size, .copy = CopyEmitterGraph},
    {.key = "property_arc_size", .graph_type = gmr_graph_property_arc_size,
     .search_words = "cylinder arc size ellipse arc size", .draw = DrawArcSizeRow, .visible = IsEllipseOrCylinder,
     .reason = property_reason_not_ellipse_or_cylinder, .copy = CopyEmitterGraph},
    {.key = "property_arc_offset", .graph_type = gmr_graph_property_arc_offset,
     .search_words = "cylinder arc offset ellipse arc offset", .draw = DrawArcOffsetRow, .visible = IsEllipseOrCylinder,
     .reason = property_reason_not_ellipse_or_cylinder, .copy = CopyEmitterGraph},
    // A line's length is the height graph under another name.
    {.key = "property_emitter_line_length", .graph_type = gmr_graph_property_emitter_height,
     .search_words = "emitter line length size area", .draw = DrawLineLengthRow, .visible = IsLineEmitter,
     .reason = property_reason_not_line, .copy = CopyEmitterGraph},
    {.key = "property_splatter", .graph_type = gmr_graph_property_splatter,
     .search_words = "splatter scatter distribution area", .draw = DrawSplatterRow, .copy = CopyEmitterGraph},
};

// These are the graphs behind the emission angles, and they have no predicate of their own. The
// "emission_direction" row of kEmissionTypeRows is a separate setting that does depend on
// HasEmissionDirection, so changing that test does not affect these three rows.
constexpr PropertyRowDesc kEmissionDirectionRows[] = {
    {.key = "property_emission_range", .graph_type = gmr_graph_property_emission_range,
     .search_words = "emission range", .draw = DrawEmissionRangeRow, .copy = CopyEmitterGraph},
    {.key = "property_emission_pitch", .graph_type = gmr_graph_property_emission_pitch,
     .search_words = "emission pitch emission angle", .draw = DrawEmissionPitchRow, .copy = CopyEmitterGraph},
    {.key = "property_emission_yaw", .graph_type = gmr_graph_property_emission_yaw,
     .search_words = "emission yaw emission angle", .draw = DrawEmissionYawRow, .copy = CopyEmitterGraph},
};

// These graphs turn the emitter as a whole. The particles' own turning uses the roll spin graphs
// in kSpinRows, although the search words of both tables speak of turning or angles, so check the
// graph type before moving a row between them.
constexpr PropertyRowDesc kEmitterRotationRows[] = {
    {.key = "emitter_transform_roll", .graph_type = gmr_graph_transform_roll,
     .search_words = "emitter roll angle transform roll", .draw = DrawEmitterRollRow, .copy = CopyEmitterGraph},
    {.key = "emitter_transform_pitch", .graph_type = gmr_graph_transform_pitch,
     .search_words = "emitter pitch angle transform pitch", .draw = DrawEmitterPitchRow, .copy = CopyEmitterGraph},
    {.key = "emitter_transform_yaw", .graph_type = gmr_graph_transform_yaw,
     .search_words = "emitter yaw angle transform yaw", .draw = DrawEmitterYawRow, .copy = CopyEmitterGraph},
};

// One row for each axis, each with its own graph type and draw function, so the axes are edited
// and copied separately. As in every table here, a row that uses CopyEmitterGraph also names a
// graph type; a new row with that copy function should do the same.
constexpr PropertyRowDesc kEmitterTranslationRows[] = {
    {.key = "emitter_transform_translate_x", .graph_type = gmr_graph_transform_translate_x,
     .search_words = "emitter translate x transform", .draw = DrawEmitterTranslateXRow, .copy = CopyEmitterGraph},
    {.key = "emitter_transform_translate_y", .graph_type = gmr_graph_transform_translate_y,
     .search_words = "emitter translate y transform", .draw = DrawEmitterTranslateYRow, .copy = CopyEmitterGraph},
    {.key = "emitter_transform_translate_z", .graph_type = gmr_graph_transform_translate_z,
     .search_words = "emitter translate z transform", .draw = DrawEmitterTranslateZRow, .copy = CopyEmitterGraph},
};

// DrawForcesRow is a static member of Editor, which is why its name can be stored as a plain
// function pointer beside the free functions used by the other tables. The row sets no graph type,
// predicate, reason or copy function, so those fields keep the defaults of PropertyRowDesc.
constexpr PropertyRowDesc kForceRows[] = {
    {.key = "emitter_forces", .search_words = "forces", .draw = Editor::DrawForcesRow},
};

// Spawn rate has a base graph and a variation graph but no overtime row. Its search words include
// "spawn amount", which also occurs in the single-shot rows of kSpawnOptionRows; those are plain
// settings with different keys, while these two are graphs.
constexpr PropertyRowDesc kSpawnRateRows[] = {
    {.key = "base_amount", .graph_type = gmr_graph_base_amount,
     .search_words = "base spawn rate spawn amount emission rate", .draw = DrawBaseAmountRow, .copy = CopyEmitterGraph},
    {.key = "variation_amount", .graph_type = gmr_graph_variation_amount,
     .search_words = "spawn rate variation spawn amount emission rate", .draw = DrawVariationAmountRow,
     .copy = CopyEmitterGraph},
};

// The factor row depends on IsSpawnedFromEmitter, and the same predicate and reason guard the
// size, velocity and intensity factor rows further down. A change to when factors apply therefore
// belongs in the predicate, so that all four rows follow it.
constexpr PropertyRowDesc kLifetimeRows[] = {
    {.key = "base_lifetime", .graph_type = gmr_graph_base_life, .search_words = "base lifetime age expire",
     .draw = DrawBaseLifeRow, .copy = CopyEmitterGraph},
    {.key = "variation_life", .graph_type = gmr_graph_variation_life, .search_words = "lifetime variation age expire",
     .draw = DrawLifeVariationRow, .copy = CopyEmitterGraph},
    {.key = "factor_life", .graph_type = gmr_graph_factor_life, .search_words = "particle life factor",
     .draw = DrawLifeFactorRow, .visible = IsSpawnedFromEmitter, .reason = property_reason_not_other_emitter,
     .copy = CopyEmitterGraph},
};

// A row can name only one graph type, so the base, variation and overtime rows carry the width
// graph and use copy functions of their own. Replacing those with CopyEmitterGraph would leave the
// row with nothing but its single graph type to say what to copy. Stretch and factor are single
// graphs and use the common function.
constexpr PropertyRowDesc kSizeRows[] = {
    {.key = "base_size", .graph_type = gmr_graph_base_width,
     .search_words = "base size base particle size particle width particle height", .draw = DrawBaseSizeRow,
     .copy = CopyBaseSizeGraphs},
    {.key = "variation_size", .graph_type = gmr_graph_variation_width,
     .search_words = "particle size variation particle width particle height", .draw = DrawSizeVariationRow,
     .copy = CopySizeVariationGraphs},
    {.key = "overtime_size", .graph_type = gmr_graph_overtime_width,
     .search_words = "particle size overtime particle width particle height", .draw = DrawSizeOvertimeRow,
     .copy = CopyOvertimeSizeGraphs},
    {.key = "overtime_stretch", .graph_type = gmr_graph_overtime_stretch,
     .search_words = "particle stretch overtime size particle width particle height", .draw = DrawStretchRow,
     .copy = CopyEmitterGraph},
    {.key = "factor_size", .graph_type = gmr_graph_factor_size,
     .search_words = "particle size factor particle width particle height", .draw = DrawSizeFactorRow,
     .visible = IsSpawnedFromEmitter, .reason = property_reason_not_other_emitter, .copy = CopyEmitterGraph},
};

// The table serves two kinds of motion. Take a live emitter with the path trajectory flag set:
// ShowsDragProperties returns false, so the two drag rows and two impulse rows drop out together.
// The velocity and path position rows use opposite predicates because they share one graph, and
// showing both would offer the same data twice. The first four rows are not graphs, so each has
// its own copy function in place of CopyEmitterGraph.
constexpr PropertyRowDesc kMovementRows[] = {
    {.key = "drag_half_life", .search_words = "drag velocity speed movement", .draw = DrawDragRow,
     .visible = ShowsDragProperties, .reason = property_reason_path_trajectory, .copy = CopyDragHalfLife},
    {.key = "drag_variation", .search_words = "drag variation velocity speed movement", .draw = DrawDragVariationRow,
     .visible = ShowsDragProperties, .reason = property_reason_path_trajectory, .copy = CopyDragVariation},
    {.key = "spawn_impulse", .search_words = "spawn impulse launch speed starburst velocity",
     .draw = DrawSpawnImpulseRow, .visible = ShowsDragProperties, .reason = property_reason_path_trajectory,
     .copy = CopySpawnImpulse},
    {.key = "spawn_impulse_variation", .search_words = "spawn impulse variation launch speed starburst velocity",
     .draw = DrawSpawnImpulseVariationRow, .visible = ShowsDragProperties, .reason = property_reason_path_trajectory,
     .copy = CopySpawnImpulseVariation},
    {.key = "overtime_velocity", .graph_type = gmr_graph_overtime_velocity,
     .search_words = "particle acceleration velocity speed movement overtime", .draw = DrawAccelerationRow,
     .visible = IsNotUsingPathAsTrajectory, .reason = property_reason_path_trajectory, .copy = CopyEmitterGraph},
    // The path position along a trajectory is kept in the velocity graph.
    {.key = "overtime_path_position", .graph_type = gmr_graph_overtime_velocity,
     .search_words = "path position overtime velocity overtime speed", .draw = DrawPathPositionOvertimeRow,
     .visible = IsUsingPathAsTrajectory, .reason = property_reason_not_path_trajectory, .copy = CopyEmitterGraph},
    {.key = "overtime_velocity_adjuster", .graph_type = gmr_graph_overtime_velocity_adjuster,
     .search_words = "particle velocity global adjust speed multiplier", .draw = DrawVelocityAdjusterRow,
     .visible = IsNotUsingPathAsTrajectory, .copy = CopyEmitterGraph},
    {.key = "factor_velocity", .graph_type = gmr_graph_factor_velocity, .search_words = "particle velocity factor",
     .draw = DrawVelocityFactorRow, .visible = IsSpawnedFromEmitter, .reason = property_reason_not_other_emitter,
     .copy = CopyEmitterGraph},
};

// Base, variation and overtime are three separate graphs, each copied on its own. There is no
// factor row for weight, so nothing in this table depends on the emitter being spawned from
// another one.
constexpr PropertyRowDesc kWeightRows[] = {
    {.key = "base_weight", .graph_type = gmr_graph_base_weight,
     .search_words = "base particle weight base weight gravity", .draw = DrawBaseWeightRow, .copy = CopyEmitterGraph},
    {.key = "variation_weight", .graph_type = gmr_graph_variation_weight,
     .search_words = "particle weight variation gravity", .draw = DrawWeightVariationRow, .copy = CopyEmitterGraph},
    {.key = "overtime_weight", .graph_type = gmr_graph_overtime_weight,
     .search_words = "particle weight overtime gravity", .draw = DrawWeightOvertimeRow, .copy = CopyEmitterGraph},
};

// This has the same base, variation and overtime layout as the weight table. All three rows use
// the roll spin graphs, so they cover turning about that one axis only.
constexpr PropertyRowDesc kSpinRows[] = {
    {.key = "base_spin", .graph_type = gmr_graph_base_roll_spin,
     .search_words = "base particle spin base spin rotation turn", .draw = DrawBaseSpinRow, .copy = CopyEmitterGraph},
    {.key = "variation_spin", .graph_type = gmr_graph_variation_roll_spin,
     .search_words = "particle spin variation spin rotation turn", .draw = DrawSpinVariationRow,
     .copy = CopyEmitterGraph},
    {.key = "overtime_spin", .graph_type = gmr_graph_overtime_roll_spin,
     .search_words = "particle spin overtime spin rotation turn ", .draw = DrawSpinOvertimeRow,
     .copy = CopyEmitterGraph},
};

// Of the twelve rows, seven are single graphs copied with CopyEmitterGraph and four are plain
// settings with neither a graph type nor a copy function. The first row is the exception: it names
// the red graph to stand for the color ramp and needs CopyEmitterColorGraphs, since one graph type
// cannot describe several graphs.
constexpr PropertyRowDesc kColorRows[] = {
    {.key = "overtime_color", .graph_type = gmr_graph_overtime_red,
     .search_words = "particle color overtime color ramp ", .draw = DrawColorOvertimeRow,
     .copy = CopyEmitterColorGraphs},
    {.key = "color_interpolation_mode", .search_words = "color interpolation mode oklab hsl linear",
     .draw = DrawColorInterpolationRow},
    {.key = "emitter_hue", .search_words = "color hue", .draw = DrawEmitterHueRow},
    {.key = "random_color", .search_words = "random color", .draw = DrawRandomColorRow},
    {.key = "exclude_from_global_hue", .search_words = "exclude global hue color", .draw = DrawExcludeFromGlobalHueRow},
    {.key = "overtime_blendfactor", .graph_type = gmr_graph_overtime_blendfactor,
     .search_words = "blend factor overtime alpha blend additive blend color", .draw = DrawBlendFactorRow,
     .copy = CopyEmitterGraph},
    {.key = "overtime_heat_response", .graph_type = gmr_graph_overtime_heat_response,
     .search_words = "color heat response overtime", .draw = DrawHeatResponseRow, .copy = CopyEmitterGraph},
    {.key = "overtime_gradient_mapper", .graph_type = gmr_graph_overtime_gradient_mapper,
     .search_words = "texture influence overtime", .draw = DrawGradientMapperRow, .copy = CopyEmitterGraph},
    {.key = "overtime_intensity", .graph_type = gmr_graph_overtime_intensity,
     .search_words = "intensity overtime alpha overtime additive blend color", .draw = DrawIntensityOvertimeRow,
     .copy = CopyEmitterGraph},
    {.key = "factor_intensity", .graph_type = gmr_graph_factor_intensity, .search_words = "particle intensity factor",
     .draw = DrawIntensityFactorRow, .visible = IsSpawnedFromEmitter, .reason = property_reason_not_other_emitter,
     .copy = CopyEmitterGraph},
    {.key = "overtime_alpha_sharpness", .graph_type = gmr_graph_overtime_alpha_sharpness,
     .search_words = "alpha sharpness overtime", .draw = DrawAlphaSharpnessRow, .copy = CopyEmitterGraph},
    {.key = "overtime_curved_alpha", .graph_type = gmr_graph_overtime_curved_alpha,
     .search_words = "curved alpha overtime", .draw = DrawCurvedAlphaRow, .copy = CopyEmitterGraph},
};

// Sections are listed in ascending group order, and those of one group stay together. Eight of the
// nineteen have no .visible and leave it at its default, while their group entry still has a test.
// The path section sets .category to the emitter although its rows name the path or nothing, so
// the row's own category is the one that tells what it edits. The row tables must be declared
// above this array because Rows() names them. Designated initializers have to follow the member
// order of the struct, so a new field cannot be added at just any position.
constexpr PropertySectionDesc kEmitterSections[] = {
    {.group = group_emission_type, .name = "Emission Type##treenode", .visible = IsEmitterOrRibbonSelected,
     .reason = property_reason_no_emitter, .category = property_category_emitter, .rows = Rows(kEmissionTypeRows)},
    {.group = group_emission_type, .name = "Emitter Offset##treenode", .visible = EmissionTypeRowVisible,
     .reason = property_reason_no_emitter, .category = property_category_emitter, .rows = Rows(kEmitterOffsetRows)},
    {.group = group_path, .name = "Path Settings##treenode", .tree_node = 0, .category = property_category_emitter,
     .rows = Rows(kPathRows)},
    {.group = group_rotation, .name = "Particle Rotation##treenode", .visible = EmissionTypeRowVisible,
     .reason = property_reason_no_emitter, .category = property_category_emitter, .rows = Rows(kRotationRows)},
    {.group = group_options, .name = "Emitter Options##treenode", .visible = EmissionTypeRowVisible,
     .reason = property_reason_no_emitter, .category = property_category_emitter, .rows = Rows(kOptionRows)},
    {.group = group_spawn_options, .name = "Spawn Options##treenode", .visible = EmissionTypeRowVisible,
     .reason = property_reason_no_emitter, .category = property_category_emitter, .rows = Rows(kSpawnOptionRows)},
    {.group = group_image, .name = "Particle Image##treenode", .visible = EmissionTypeRowVisible,
     .reason = property_reason_no_emitter, .category = property_category_emitter, .rows = Rows(kImageRows)},
    {.group = group_attributes_overtime, .name = "Emitter Area Size Overtime##treenode",
     .category = property_category_emitter, .rows = Rows(kAreaSizeRows)},
    {.group = group_attributes_overtime, .name = "Emission Direction##treenode", .category = property_category_emitter,
     .rows = Rows(kEmissionDirectionRows)},
    {.group = group_attributes_overtime, .name = "Emitter Rotation##treenode", .category = property_category_emitter,
     .rows = Rows(kEmitterRotationRows)},
    {.group = group_attributes_overtime, .name = "Emitter Translation##treenode", .category = property_category_emitter,
     .rows = Rows(kEmitterTranslationRows)},
    {.group = group_forces, .name = "Forces##treenode", .category = property_category_emitter,
     .rows = Rows(kForceRows)},
    {.group = group_behaviour_overtime, .name = "Spawn Rate##treenode", .visible = EmissionTypeRowVisible,
     .reason = property_reason_no_emitter, .category = property_category_emitter, .rows = Rows(kSpawnRateRows)},
    {.group = group_behaviour_overtime, .name = "Particle Lifetime##treenode", .category = property_category_emitter,
     .rows = Rows(kLifetimeRows)},
    {.group = group_behaviour_overtime, .name = "Particle Size##treenode", .visible = EmissionTypeRowVisible,
     .reason = property_reason_no_emitter, .category = property_category_emitter, .rows = Rows(kSizeRows)},
    {.group = group_behaviour_overtime, .name = "Particle Movement##treenode", .visible = EmissionTypeRowVisible,
     .reason = property_reason_no_emitter, .category = property_category_emitter, .rows = Rows(kMovementRows)},
    {.group = group_behaviour_overtime, .name = "Particle Weight##treenode", .visible = EmissionTypeRowVisible,
     .reason = property_reason_no_emitter, .category = property_category_emitter, .rows = Rows(kWeightRows)},
    {.group = group_behaviour_overtime, .name = "Particle Spin##treenode", .visible = EmissionTypeRowVisible,
     .reason = property_reason_no_emitter, .category = property_category_emitter, .rows = Rows(kSpinRows)},
    {.group = group_behaviour_overtime, .name = "Color and Blending##treenode", .category = property_category_emitter,
     .rows = Rows(kColorRows)},
};

// The entries must line up with EmitterGroup: entry 1 is the path group because group_path is 1.
// The path group is the only one tested with IsEmitterWithPath; the other eight use
// EmissionTypeRowVisible. Only the path and behaviour groups set .draw, and the rest leave it at
// its default. "Forces" here and "Forces##treenode" in the sections are different strings; under
// the Dear ImGui label convention the part after ## is not displayed but keeps the two identifiers
// apart.
constexpr PropertyGroupDesc kEmitterGroups[] = {
    {.name = "Emitter Emission Type", .icon = kIconEmissionGroup, .visible = EmissionTypeRowVisible,
     .reason = property_reason_no_emitter},
    {.name = "Path Settings", .icon = kIconPathGroup, .visible = IsEmitterWithPath,
     .reason = property_reason_no_emitter_path, .draw = ApplyPathGroupChanges},
    {.name = "Particle Rotation and Alignment", .icon = kIconRotationGroup, .visible = EmissionTypeRowVisible,
     .reason = property_reason_no_emitter},
    {.name = "Emitter Options", .icon = kIconOptions, .visible = EmissionTypeRowVisible,
     .reason = property_reason_no_emitter},
    {.name = "Spawn Options", .icon = kIconSpawnGroup, .visible = EmissionTypeRowVisible,
     .reason = property_reason_no_emitter},
    {.name = "Particle Image", .icon = kIconImageGroup, .visible = EmissionTypeRowVisible,
     .reason = property_reason_no_emitter},
    {.name = "Emitter Attributes Overtime", .icon = kIconOvertime, .visible = EmissionTypeRowVisible,
     .reason = property_reason_no_emitter},
    {.name = "Forces", .icon = kIconForcesGroup, .visible = EmissionTypeRowVisible,
     .reason = property_reason_no_emitter},
    {.name = "Particle Behaviour Overtime", .icon = kIconOvertime, .visible = EmissionTypeRowVisible,
     .reason = property_reason_no_emitter, .draw = ApplyItemGroupChanges},
};

} // namespace

// The tables are constant data, so all the work at run time is this one append to the editor's
// property_groups list. The groups are added and not assigned, so the order in which the build
// functions run decides where these groups land, and a second call would append them again.
void Editor::BuildEmitterPropertyGroups()
{
    // The arrays turn into pointers when passed, so their lengths have to go along. The divisions
    // give 9 groups and 19 sections and follow the tables when entries are added or removed. The
    // .group value of a section counts from the start of kEmitterGroups, not from the start of
    // property_groups, which can already hold other groups.
    AppendPropertyGroups(&property_groups, property_owner_emitter, kEmitterGroups,
                         sizeof(kEmitterGroups) / sizeof(kEmitterGroups[0]),
                         kEmitterSections, sizeof(kEmitterSections) / sizeof(kEmitterSections[0]));
}

// The unnamed parameters are not used, but they are needed to match the signature stored in
// .visible. The function lies outside the unnamed namespace so that other source files can use it
// too.
bool IsSingleShot(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    // The liveness test comes first so that the flags are read only from an emitter that passed
    // it; swapping the two would read through the pointer before it is checked. The inner
    // parentheses matter because != binds tighter than &. If the single bit is clear, the AND
    // gives 0 and the result is false whatever other bits are set.
    return IsLiveItem(emitter) && (emitter->state_flags & gmr_state_single) != 0;
}

// Guards the drag and spawn impulse rows. It looks only at liveness and the trajectory flag, not
// at the emission type, so an emitter that still has the flag set after a change of type keeps
// these rows hidden.
bool ShowsDragProperties(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    // This reads emitter_state_flags, a different field from the state_flags used by IsSingleShot,
    // and the bit constants of the two are not interchangeable. The parentheses make the negation
    // apply to the masked bit; without them ! would act on the whole flag word first. An emitter
    // that is not live gives false as well, so a false result does not by itself mean that a path
    // is used as the trajectory.
    return IsLiveItem(emitter) && !(emitter->emitter_state_flags & gmr_emitter_state_path_trajectory);
}

} // namespace gmr_editor

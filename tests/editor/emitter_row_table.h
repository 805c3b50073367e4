// A property table of the tests' own that holds the emitters' real row functions in two groups,
// apart from the emitter tables' own grouping: a group of every particle-emitter row shown while a
// particle emitter is selected, and a group of ribbon rows shown while a ribbon is selected, each
// with one section and every row registered under its key. The real run and the row benchmark draw it
// through the Properties window.
#pragma once

#include "editor/shell/editor.h"
#include "editor/properties/emitter/emission_rows.h"
#include "editor/properties/emitter/emitter_rows.h"
#include "editor/path/path_rows.h"
#include "editor/properties/property_tables.h"
#include "editor_icons.h"

namespace emitter_rows {

// AddGroup sets these names on the two groups and their sections. In Dear ImGui labels, text from
// "##" on counts toward the widget's ID and is not displayed, so "All Rows##treenode" reads "All
// Rows". Code that looks a group or section up by name needs the whole string, suffix included.
inline constexpr const char *kGroupName = "Emitter Rows";
inline constexpr const char *kSectionName = "All Rows##treenode";
inline constexpr const char *kRibbonGroupName = "Ribbon Rows";
inline constexpr const char *kRibbonSectionName = "Ribbon##treenode";

// Has the signature of a group's visibility callback, so the unused parameters stay unnamed. A
// null emitter gives false, which keeps the group hidden while no emitter is passed.
inline bool ParticleEmitterSelected(gmr_editor::Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                                    uint64_t)
{
    return emitter && emitter->type == gmr_descriptor_particle_emitter;
}
// Tests the same type field as ParticleEmitterSelected against another value, so for one emitter
// at most one of this table's two groups is visible.
inline bool RibbonSelected(gmr_editor::Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return emitter && emitter->type == gmr_descriptor_ribbon_emitter;
}

// One row as plain data, turned into a property row by AddRows. It stays an aggregate so the
// tables can list bare values: an entry with three values takes the default visibility, and
// emission_type is the one entry that gives a fourth.
struct RowSpec {
    // Identifies the row. AddRows hands it to MakePropertyRow twice, as the first and the fourth
    // argument, so no separate text is kept here.
    const char *key;
    // A graph property, or property_no_graph for a row without one. It does not identify a row:
    // overtime_velocity and overtime_path_position both carry 59, and the emitter height and line
    // length rows both carry 22.
    uint32_t graph_type;
    gmr_editor::PropertyRowDrawFn draw;
    gmr_editor::PropertyVisibilityFn visible = gmr_editor::AlwaysVisible;
};

// The emission and image rows.
inline const RowSpec kEmissionRows[] = {
    {"emission_type", gmr_editor::property_no_graph, gmr_editor::DrawEmissionTypeRow, gmr_editor::EmissionTypeRowVisible},
    {"area_size", gmr_graph_property_emitter_height, gmr_editor::DrawAreaSizeRow},
    {"fill_area", gmr_editor::property_no_graph, gmr_editor::DrawFillAreaRow},
    {"emission_direction", gmr_editor::property_no_graph, gmr_editor::DrawEmissionDirectionRow},
    {"edge_traversal", gmr_editor::property_no_graph, gmr_editor::DrawEdgeTraversalRow},
    {"billboarding", gmr_editor::property_no_graph, gmr_editor::DrawBillboardingRow},
    {"camera_aligned_shape_angle", gmr_editor::property_no_graph, gmr_editor::DrawShapeAngleRow},
    {"delay_spawning", gmr_editor::property_no_graph, gmr_editor::DrawDelaySpawningRow},
    {"use_spawn_ratio", gmr_editor::property_no_graph, gmr_editor::DrawUseSpawnRatioRow},
    {"animation_options", gmr_editor::property_no_graph, gmr_editor::DrawAnimationOptionsRow},
    {"property_emitter_depth", gmr_graph_property_emitter_depth, gmr_editor::DrawEmitterDepthRow},
    {"property_arc_size", gmr_graph_property_arc_size, gmr_editor::DrawArcSizeRow},
    {"property_arc_offset", gmr_graph_property_arc_offset, gmr_editor::DrawArcOffsetRow},
    {"property_emission_range", gmr_graph_property_emission_range, gmr_editor::DrawEmissionRangeRow},
    {"property_emission_pitch", gmr_graph_property_emission_pitch, gmr_editor::DrawEmissionPitchRow},
    {"property_emission_yaw", gmr_graph_property_emission_yaw, gmr_editor::DrawEmissionYawRow},
};

// The other rows of a particle emitter: size, transform, grid, spawn, life, motion and blending.
inline const RowSpec kParticleRows[] = {
    {"property_emitter_width", 21u, gmr_editor::DrawEmitterWidthRow},
    {"property_emitter_height", 22u, gmr_editor::DrawEmitterHeightRow},
    {"property_emitter_line_length", 22u, gmr_editor::DrawLineLengthRow},
    {"property_splatter", 20u, gmr_editor::DrawSplatterRow},
    {"emitter_transform_roll", 94u, gmr_editor::DrawEmitterRollRow},
    {"emitter_transform_pitch", 95u, gmr_editor::DrawEmitterPitchRow},
    {"emitter_transform_yaw", 96u, gmr_editor::DrawEmitterYawRow},
    {"emitter_transform_translate_x", 97u, gmr_editor::DrawEmitterTranslateXRow},
    {"emitter_transform_translate_y", 98u, gmr_editor::DrawEmitterTranslateYRow},
    {"emitter_transform_translate_z", 99u, gmr_editor::DrawEmitterTranslateZRow},
    {"variation_amount", 37u, gmr_editor::DrawVariationAmountRow},
    {"base_lifetime", 27u, gmr_editor::DrawBaseLifeRow},
    {"variation_life", 36u, gmr_editor::DrawLifeVariationRow},
    {"factor_life", 90u, gmr_editor::DrawLifeFactorRow},
    {"factor_size", 91u, gmr_editor::DrawSizeFactorRow},
    {"factor_velocity", 92u, gmr_editor::DrawVelocityFactorRow},
    {"factor_intensity", 93u, gmr_editor::DrawIntensityFactorRow},
    {"base_weight", 32u, gmr_editor::DrawBaseWeightRow},
    {"variation_weight", 41u, gmr_editor::DrawWeightVariationRow},
    {"overtime_weight", 63u, gmr_editor::DrawWeightOvertimeRow},
    {"overtime_velocity", 59u, gmr_editor::DrawAccelerationRow},
    {"overtime_path_position", 59u, gmr_editor::DrawPathPositionOvertimeRow},
    {"overtime_velocity_adjuster", 53u, gmr_editor::DrawVelocityAdjusterRow},
    {"overtime_stretch", 67u, gmr_editor::DrawStretchRow},
    {"overtime_intensity", 55u, gmr_editor::DrawIntensityOvertimeRow},
    {"overtime_blendfactor", 51u, gmr_editor::DrawBlendFactorRow},
    {"overtime_heat_response", 52u, gmr_editor::DrawHeatResponseRow},
    {"overtime_gradient_mapper", 58u, gmr_editor::DrawGradientMapperRow},
    {"overtime_alpha_sharpness", 56u, gmr_editor::DrawAlphaSharpnessRow},
    {"overtime_curved_alpha", 57u, gmr_editor::DrawCurvedAlphaRow},
    {"base_amount", 28u, gmr_editor::DrawBaseAmountRow},
    {"base_size", 30u, gmr_editor::DrawBaseSizeRow},
    {"variation_size", 39u, gmr_editor::DrawSizeVariationRow},
    {"overtime_size", 60u, gmr_editor::DrawSizeOvertimeRow},
    {"base_spin", 35u, gmr_editor::DrawBaseSpinRow},
    {"variation_spin", 45u, gmr_editor::DrawSpinVariationRow},
    {"overtime_spin", 66u, gmr_editor::DrawSpinOvertimeRow},
    {"spawn_on_grid", gmr_editor::property_no_graph, gmr_editor::DrawSpawnOnGridRow},
    {"grid_points", gmr_editor::property_no_graph, gmr_editor::DrawGridPointsRow},
    {"grid_spawn_clockwise", gmr_editor::property_no_graph, gmr_editor::DrawGridSpawnDirectionRow},
    {"grid_spawn_random", gmr_editor::property_no_graph, gmr_editor::DrawIcosphereSpawnRandomlyRow},
    {"icosphere_sub_divisions", gmr_editor::property_no_graph, gmr_editor::DrawIcosphereSubDivisionsRow},
    {"area_open_ends", gmr_editor::property_no_graph, gmr_editor::DrawOpenEndedAreaRow},
    {"relative_position", gmr_editor::property_no_graph, gmr_editor::DrawRelativePositionRow},
    {"emitter_loop_length", gmr_editor::property_no_graph, gmr_editor::DrawLoopLengthRow},
    {"layer", gmr_editor::property_no_graph, gmr_editor::DrawLayerRow},
    {"single", gmr_editor::property_no_graph, gmr_editor::DrawSingleRow},
    {"spawn_amount", gmr_editor::property_no_graph, gmr_editor::DrawSpawnAmountRow},
    {"spawn_amount_variation", gmr_editor::property_no_graph, gmr_editor::DrawSpawnAmountVariationRow},
    {"single_shot_limit", gmr_editor::property_no_graph, gmr_editor::DrawSingleShotLimitRow},
    {"wrap_single_sprite", gmr_editor::property_no_graph, gmr_editor::DrawWrapSpriteRow},
    {"use_path_as_trajectory", gmr_editor::property_no_graph, gmr_editor::DrawPathIsTrajectoryRow},
    {"drag_half_life", gmr_editor::property_no_graph, gmr_editor::DrawDragRow},
    {"drag_variation", gmr_editor::property_no_graph, gmr_editor::DrawDragVariationRow},
    {"spawn_impulse", gmr_editor::property_no_graph, gmr_editor::DrawSpawnImpulseRow},
    {"spawn_impulse_variation", gmr_editor::property_no_graph, gmr_editor::DrawSpawnImpulseVariationRow},
};

// The ribbon rows the real run drives.
inline const RowSpec kRibbonRows[] = {
    {"ribbon_segment_count", gmr_editor::property_no_graph, gmr_editor::DrawRibbonSegmentCountRow},
};

// Appends a group holding one empty section and returns that section for AddRows to fill. The
// owner kind decides the callbacks: property_owner_ribbon gets the ribbon ones, and any other
// value falls back to the particle-emitter ones.
inline gmr_editor::PropertySection *AddGroup(gmr_editor::Editor &editor, const char *name, const char *section_name,
                                             uint32_t owner_kind = gmr_editor::property_owner_emitter)
{
    gmr_editor::PropertyGroup group{};
    group.name.set(name);
    // Copies exactly four bytes, and icon_size repeats that length on the next line. An icon of
    // another length needs both numbers changed together.
    memcpy(group.icon, gmr_editor::kIconEffectGroup, 4);
    group.icon_size = 4;
    const bool ribbon = owner_kind == gmr_editor::property_owner_ribbon;
    group.visible = ribbon ? RibbonSelected : ParticleEmitterSelected;
    group.draw = ribbon ? gmr_editor::ApplyPathGroupChanges : gmr_editor::ApplyItemGroupChanges;
    group.copy = gmr_editor::CollectGroupRows;
    group.owner_kind = owner_kind;
    // The section has to go into the stored group that push_back returns. Adding it to the local
    // `group` after this line would not reach the editor.
    gmr_editor::PropertyGroup *stored = editor.property_groups.push_back(group);
    gmr_editor::PropertySection section{};
    section.name.set(section_name);
    // The section sets no condition of its own, so what shows is decided by the group's predicate
    // and then by the visibility function of the single row.
    section.visible = gmr_editor::AlwaysVisible;
    section.copy = gmr_editor::CollectSectionRows;
    section.tree_node = 1;
    return stored->sections.push_back(section);
}

// Takes the table by reference to an array so that N is deduced and the loop covers the whole
// table, 16 entries for kEmissionRows. Rows are appended in table order, so several calls on one
// section put their tables one after another.
template <size_t N>
void AddRows(gmr_editor::PropertySection *section, const RowSpec (&rows)[N],
             uint32_t category = gmr_editor::property_category_emitter)
{
    for (const RowSpec &spec : rows)
        section->rows.push_back(gmr_editor::MakePropertyRow(spec.key, category, spec.graph_type, spec.key, spec.draw,
                                                            spec.visible, 0, nullptr, 1));
}

// Drops the built emitter and ribbon groups (the effect groups come first and stay), so the two
// groups of this table are the only ones an emitter shows, then appends them with every row and
// indexes the keys again.
inline void AddEmitterRowTable(gmr_editor::Editor &editor)
{
    // Counts the leading groups owned by effects. With owners effect, effect, emitter, ribbon the
    // loop stops at kept = 2, and groups 2 and 3 are dropped. It stops at the first other owner,
    // so it relies on the effect groups standing together at the front.
    uint32_t kept = 0;
    while (kept < editor.property_groups.size() &&
           editor.property_groups[kept].owner_kind == gmr_editor::property_owner_effect)
        ++kept;
    // Frees from the inside out: the rows are reached through their sections, so they must go
    // before the sections array does, and both before the resize below removes the groups.
    for (uint32_t g = kept; g < editor.property_groups.size(); ++g) {
        for (gmr_editor::PropertySection &section : editor.property_groups[g].sections) section.rows.free();
        editor.property_groups[g].sections.free();
    }
    editor.property_groups.resize(kept);
    // The old keys belong to rows that were just freed. The map stays empty until
    // IndexPropertyKeys runs at the end, so nothing in between may look a row up by key.
    editor.property_key_map.free();
    // The returned section is filled completely before the second AddGroup call appends to
    // property_groups again, so the pointer is not needed after the groups have grown.
    gmr_editor::PropertySection *particle = AddGroup(editor, kGroupName, kSectionName);
    AddRows(particle, kEmissionRows);
    AddRows(particle, kParticleRows);
    // Both the owner kind and the category must be given here, since the defaults of AddGroup and
    // AddRows are the emitter ones. The owner kind picks the group's callbacks, while the category
    // goes into each row.
    AddRows(AddGroup(editor, kRibbonGroupName, kRibbonSectionName, gmr_editor::property_owner_ribbon), kRibbonRows,
            gmr_editor::property_category_ribbon);
    // Has to come last: a row appended after this call would not be in the key map.
    gmr_editor::IndexPropertyKeys(editor);
}

} // namespace emitter_rows

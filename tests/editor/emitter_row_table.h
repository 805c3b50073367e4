// A property table of the tests' own that holds the particle emitter's real row functions, in
// place of the emitter tables that are built later: one group shown while a particle emitter is
// selected, one section, every row registered under its key. The real run and the row benchmark
// draw it through the Properties window.
#pragma once

#include "editor/editor.h"
#include "editor/emission_rows.h"
#include "editor/property_tables.h"

namespace emitter_rows {

inline constexpr const char *kGroupName = "Emitter Rows";
inline constexpr const char *kSectionName = "All Rows##treenode";

inline bool ParticleEmitterSelected(gmr_editor::Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                                    uint64_t)
{
    return emitter && emitter->type == gmr_descriptor_particle_emitter;
}

struct RowSpec {
    const char *key;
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

inline gmr_editor::PropertySection *AddGroup(gmr_editor::Editor &editor, const char *name, const char *section_name)
{
    gmr_editor::PropertyGroup group{};
    group.name.set(name);
    memcpy(group.icon, "\xEF\x8A\xAF", 4);
    group.icon_size = 4;
    group.visible = ParticleEmitterSelected;
    group.draw = gmr_editor::ApplyItemGroupChanges;
    group.copy = gmr_editor::CollectGroupRows;
    group.owner_kind = gmr_editor::property_owner_emitter;
    gmr_editor::PropertyGroup *stored = editor.property_groups.push_back(group);
    gmr_editor::PropertySection section{};
    section.name.set(section_name);
    section.visible = gmr_editor::AlwaysVisible;
    section.copy = gmr_editor::CollectSectionRows;
    section.tree_node = 1;
    return stored->sections.push_back(section);
}

template <size_t N> void AddRows(gmr_editor::PropertySection *section, const RowSpec (&rows)[N])
{
    for (const RowSpec &spec : rows)
        section->rows.push_back(gmr_editor::MakePropertyRow(spec.key, gmr_editor::property_category_emitter,
                                                            spec.graph_type, spec.key, spec.draw, spec.visible, 0,
                                                            nullptr, 1));
}

// Appends the group with every row and indexes the keys.
inline void AddEmitterRowTable(gmr_editor::Editor &editor)
{
    AddRows(AddGroup(editor, kGroupName, kSectionName), kEmissionRows);
    gmr_editor::IndexPropertyKeys(editor);
}

} // namespace emitter_rows

// The graph tables built once at start-up: where each graph type sits in an item's graph sets, which
// graphs a particle emitter and a ribbon may copy between them, and the labels every graph type's
// slot shows in the graph editor. The two force name functions sit here beside them.
//
// Index
//   [SECTION] Graph index tables
//   [SECTION] Copy table
//   [SECTION] Labels
//   [SECTION] Force names

#include <cstring>

#include "editor/shell/editor.h"

namespace gmr_editor {

namespace {

// Every table holds one entry per graph type, up to and including the no-graph type.
constexpr uint32_t kGraphTableSize = gmr_graph_emitter_max_index + 1;

// Maps the types first..last to consecutive indexes from `index`.
void MapRange(gmr_vector<uint32_t> &table, uint32_t first, uint32_t last, uint32_t index)
{
    // Both ends are included: for types 94 to 99 from index 0 the loop runs six times and writes 0
    // to 5. There is no bounds check here, so the table must already hold an entry for `last`;
    // callers make sure of that by mapping only after ResetTable returned true.
    for (uint32_t type = first; type <= last; ++type) table[type] = index++;
}

// False when the table could not be sized; it is then left empty rather than half written.
bool ResetTable(gmr_vector<uint32_t> &table)
{
    // An empty table is a state readers can handle. GraphIndexForItem compares the type with the
    // table's size first, so every lookup in an empty table comes back as gmr_INVALID instead of
    // reading past the end.
    if (!table.resize(kGraphTableSize)) {
        table.resize(0);
        return false;
    }
    // Zero cannot mark a missing graph, because index 0 is a real place in a set. Every entry
    // therefore starts as gmr_INVALID, and the types that no later MapRange or assignment names
    // simply keep it, as the unused type 54 does in all three tables.
    for (uint32_t &entry : table) entry = gmr_INVALID;
    return true;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Graph index tables
//-----------------------------------------------------------------------------

// Transform graphs index the item's transform set, every other type its attribute set, so each
// kind's table starts the transform types at 0 again. A type the kind lacks holds gmr_INVALID,
// which the graph accessors answer with null.
void Editor::BuildGraphIndexTables()
{
    // The outer index is the item's descriptor kind, the inner one the graph type.
    // GraphIndexForItem reads the tables the same way, with `item->type` first.
    gmr_vector<uint32_t> &effect = graph_index_tables[gmr_descriptor_effect];
    // A table that cannot be sized skips only its own block, so the kinds after it are still
    // built.
    if (ResetTable(effect)) {
        // The global graphs are types 0 to 16 and sit in the same order in the effect's set, so
        // here type and index are equal. That holds for this range alone; elsewhere the two must
        // not be mixed.
        MapRange(effect, gmr_graph_global_life, gmr_graph_global_emitter_depth, 0);
        // Types 94 to 99 become 0 to 5 and so overlap the indexes of the first six global graphs.
        // An index means something only together with its set, which is why SetGraphSlotTarget
        // picks the transform or the property set by type.
        MapRange(effect, gmr_graph_transform_roll, gmr_graph_transform_translate_z, 0);
    }

    // In an emitter set the heat response (52) comes after the overtime graphs 53 to 57.
    gmr_vector<uint32_t> &emitter = graph_index_tables[gmr_descriptor_particle_emitter];
    if (ResetTable(emitter)) {
        // Types 17 to 51 land on 0 to 34, a constant shift of 17. The shift ends here because type
        // 52 is stored further on, so the next free index, 35, goes to type 53.
        MapRange(emitter, gmr_graph_property_emission_pitch, gmr_graph_overtime_blendfactor, 0);
        // From here on each index continues by hand where the last block ended. The sequence has
        // to stay free of gaps and repeats: a slip of one would make gmr_GetAttributeGraph hand
        // back the neighbouring graph rather than fail.
        emitter[gmr_graph_overtime_velocity_adjuster] = 35;
        // Types 55 to 57 take 36 to 38. Type 54 is stepped over and uses up no index.
        MapRange(emitter, gmr_graph_overtime_intensity, gmr_graph_overtime_curved_alpha, 36);
        // Index 39 is the one left between curved alpha at 38 and the gradient mapper at 40.
        emitter[gmr_graph_overtime_heat_response] = 39;
        // Types 58 to 61 take 40 to 43. OpenGraph relies on this for the velocity graph, type 59,
        // which it fetches from the selected emitter at index 41 before setting its preset.
        MapRange(emitter, gmr_graph_overtime_gradient_mapper, gmr_graph_overtime_height, 40);
        // Type 62, the ribbon scale, is left out because a particle emitter has no such graph.
        // Types 63 to 72 therefore follow directly at 44 to 53.
        MapRange(emitter, gmr_graph_overtime_weight, gmr_graph_overtime_motion_randomness, 44);
        // The factor graphs, types 90 to 93, close the attribute set at 54 to 57. The ribbon-only
        // types 73 to 89 between them and the range above stay gmr_INVALID.
        MapRange(emitter, gmr_graph_factor_life, gmr_graph_factor_intensity, 54);
        MapRange(emitter, gmr_graph_transform_roll, gmr_graph_transform_translate_z, 0);
        // Three types now answer 0 in this table: 17, 94 and 100. For the force wave the set
        // cannot be worked out from the item, so SetGraphSlotTarget leaves the set index that
        // OpenGraph was given untouched and fills in just the type and this index.
        emitter[gmr_graph_force_wave] = 0; // the force wave, in the force's own one-graph set
    }

    gmr_vector<uint32_t> &ribbon = graph_index_tables[gmr_descriptor_ribbon_emitter];
    if (!ResetTable(ribbon)) return;
    // Types 20 to 28 take 0 to 8. The path graphs 24 to 26 are among them at 4 to 6, although
    // BuildGraphCopyTable leaves them out.
    MapRange(ribbon, gmr_graph_property_splatter, gmr_graph_base_amount, 0);
    // A ribbon has fewer base and variation graphs than a particle emitter, so the types jump
    // while the indexes run on: 30, 36, 37 and 39 become 9, 10, 11 and 12. The velocity, height,
    // weight and spin types between them stay gmr_INVALID.
    ribbon[gmr_graph_base_width] = 9;
    ribbon[gmr_graph_variation_life] = 10;
    ribbon[gmr_graph_variation_amount] = 11;
    ribbon[gmr_graph_variation_width] = 12;
    // Types 48 to 51 take 13 to 16.
    MapRange(ribbon, gmr_graph_overtime_red, gmr_graph_overtime_blendfactor, 13);
    // Here the gradient mapper belongs to the run, so types 55 to 58 take 17 to 20 and the heat
    // response follows at 21. In the emitter table the heat response comes before the gradient
    // mapper, so the two blocks cannot share code.
    MapRange(ribbon, gmr_graph_overtime_intensity, gmr_graph_overtime_gradient_mapper, 17);
    ribbon[gmr_graph_overtime_heat_response] = 21;
    ribbon[gmr_graph_overtime_width] = 22;
    ribbon[gmr_graph_overtime_overall_scale] = 23;
    // One run covers both the ribbon's remaining overtime graphs and its over-length graphs: types
    // 73 to 89 take 24 to 40, and 40 is the last attribute index of a ribbon.
    MapRange(ribbon, gmr_graph_overtime_uv_offset_y, gmr_graph_overlength_lag_profile, 24);
    MapRange(ribbon, gmr_graph_transform_roll, gmr_graph_transform_translate_z, 0);
}

//-----------------------------------------------------------------------------
// [SECTION] Copy table
//-----------------------------------------------------------------------------

// The graphs both emitter kinds have, except the path graphs 24 to 26: a ribbon's path graphs
// shape its own path and mean something else on a particle emitter.
void Editor::BuildGraphCopyTable()
{
    // The entries are types, not indexes, since the same graph sits in different places in the two
    // kinds: the base width, type 30, is index 13 in an emitter set and 9 in a ribbon set. A copy
    // has to look the index up once for each side. One byte per entry is enough because the
    // highest type here is 99.
    static const uint8_t kCopyable[] = {
        gmr_graph_property_splatter, gmr_graph_property_emitter_width, gmr_graph_property_emitter_height,
        gmr_graph_property_emitter_depth, gmr_graph_base_life, gmr_graph_base_amount, gmr_graph_base_width,
        gmr_graph_variation_life, gmr_graph_variation_amount, gmr_graph_variation_width, gmr_graph_overtime_red,
        gmr_graph_overtime_green, gmr_graph_overtime_blue, gmr_graph_overtime_blendfactor,
        gmr_graph_overtime_heat_response, gmr_graph_overtime_intensity, gmr_graph_overtime_alpha_sharpness,
        gmr_graph_overtime_curved_alpha, gmr_graph_overtime_gradient_mapper, gmr_graph_overtime_width,
        gmr_graph_transform_roll, gmr_graph_transform_pitch, gmr_graph_transform_yaw, gmr_graph_transform_translate_x,
        gmr_graph_transform_translate_y, gmr_graph_transform_translate_z};
    // Without this return the memset below would write kGraphTableSize bytes into storage the
    // table may not have.
    if (!graph_copy_table.resize(kGraphTableSize)) return;
    // The length counts bytes, so it covers the whole table only while an entry is one byte wide.
    // Clearing comes before the flags, because every type that kCopyable does not name has to read
    // 0.
    memset(graph_copy_table.data, 0, kGraphTableSize);
    for (uint8_t type : kCopyable) graph_copy_table[type] = 1;
}

// Answers 1 when a graph of this type may be copied between a particle emitter and a ribbon, else
// 0. It says nothing about whether a given item's graph exists or holds nodes.
uint8_t Editor::GraphCopiesAcrossKinds(uint32_t graph_type) const
{
    // The size check lets callers pass any number: a type beyond the table, or any type while the
    // table is empty, counts as not copyable.
    return graph_type < graph_copy_table.size() ? graph_copy_table[graph_type] : 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Labels
//-----------------------------------------------------------------------------

namespace {

// One row of the label table. The strings are literals that live as long as the program, so slots
// store the bare pointers, and SetGraphAxisLabels can swap a slot's title for another literal with
// nothing to free.
struct GraphLabelRow {
    uint32_t type; // the row's own index, written out so that a reader sees which graph it labels
    // ImGui does not display the part of a label from "##" on but still uses it for the
    // identifier. Title and identifier can therefore differ: type 29 reads "Base Acceleration" and
    // keeps "##Base Velocity". The identifier also stays put when SetGraphAxisLabels turns "Base
    // Width" into "Base Size".
    const char *title, *y_label, *plot_id;
};

// By graph type. The plot identifier is the hidden title, except where an older identifier is kept
// so that a plot keeps its stored view.
constexpr GraphLabelRow kGraphLabels[kNoGraphType] = {
    {.type = gmr_graph_global_life, .title = "Global Life", .y_label = "Life Multiplier %", .plot_id = "##Global Life"},
    {.type = gmr_graph_global_amount, .title = "Global Amount", .y_label = "Amount Multiplier %",
     .plot_id = "##Global Amount"},
    {.type = gmr_graph_global_velocity, .title = "Global Velocity", .y_label = "Velocity Multiplier %",
     .plot_id = "##Global Velocity"},
    {.type = gmr_graph_global_noise, .title = "Global Noise", .y_label = "Noise Multiplier %",
     .plot_id = "##Global Noise"},
    {.type = gmr_graph_global_width, .title = "Global Width", .y_label = "Width Multiplier %",
     .plot_id = "##Global Width"},
    {.type = gmr_graph_global_height, .title = "Global Height", .y_label = "Height Multiplier %",
     .plot_id = "##Global Height"},
    {.type = gmr_graph_global_weight, .title = "Global Weight", .y_label = "Weight Multiplier %",
     .plot_id = "##Global Weight"},
    {.type = gmr_graph_global_roll_spin, .title = "Global Roll Spin", .y_label = "Spin Multiplier %",
     .plot_id = "##Global Roll Spin"},
    {.type = gmr_graph_global_pitch_spin, .title = "Global Pitch Spin", .y_label = "Spin Multiplier %",
     .plot_id = "##Global Pitch Spin"},
    {.type = gmr_graph_global_yaw_spin, .title = "Global Yaw Spin", .y_label = "Spin Multiplier %",
     .plot_id = "##Global Yaw Spin"},
    {.type = gmr_graph_global_stretch, .title = "Global Stretch", .y_label = "Stretch Multiplier %",
     .plot_id = "##Global Stretch"},
    {.type = gmr_graph_global_overall_scale, .title = "Overal Scale", .y_label = "Scale Multiplier %",
     .plot_id = "##Overal Scale"},
    {.type = gmr_graph_global_intensity, .title = "Global Intensity", .y_label = "Intensity Multiplier %",
     .plot_id = "##Global Intensity"},
    {.type = gmr_graph_global_splatter, .title = "Global Splatter", .y_label = "Splatter Multiplier %",
     .plot_id = "##Global Splatter"},
    {.type = gmr_graph_global_emitter_width, .title = "Global Emitter Width", .y_label = "Emitter Width Multiplier %",
     .plot_id = "##Global Emitter Width"},
    {.type = gmr_graph_global_emitter_height, .title = "Global Emitter Height",
     .y_label = "Emitter Height Multiplier %", .plot_id = "##Global Emitter Height"},
    {.type = gmr_graph_global_emitter_depth, .title = "Global Emitter Depth", .y_label = "Emitter Depth Multiplier %",
     .plot_id = "##Global Emitter Depth"},
    {.type = gmr_graph_property_emission_pitch, .title = "Emission Angle", .y_label = "Emission Angle (radians)",
     .plot_id = "##Emission Angle"},
    {.type = gmr_graph_property_emission_yaw, .title = "Emission Angle", .y_label = "Emission Angle (radians)",
     .plot_id = "##Emission Angle"},
    {.type = gmr_graph_property_emission_range, .title = "Emission Range", .y_label = "Emission Range (radians)",
     .plot_id = "##Emission Range"},
    {.type = gmr_graph_property_splatter, .title = "Splatter", .y_label = "Splatter Radius", .plot_id = "##Splatter"},
    {.type = gmr_graph_property_emitter_width, .title = "Emitter Width", .y_label = "Emitter Width",
     .plot_id = "##Emitter Width"},
    {.type = gmr_graph_property_emitter_height, .title = "Emitter Height", .y_label = "Emitter Height",
     .plot_id = "##Emitter Height"},
    {.type = gmr_graph_property_emitter_depth, .title = "Emitter Depth", .y_label = "Emitter Depth",
     .plot_id = "##Emitter Depth"},
    {.type = gmr_graph_property_extrusion, .title = "Path Extrusion", .y_label = "Path Extrusion Amount",
     .plot_id = "##Path Extrusion"},
    {.type = gmr_graph_property_arc_size, .title = "Arc Size", .y_label = "Arc Size (radians)",
     .plot_id = "##Arc Size"},
    {.type = gmr_graph_property_arc_offset, .title = "Arc Offset", .y_label = "Arc Offset (radians)",
     .plot_id = "##Arc Offset"},
    {.type = gmr_graph_base_life, .title = "Base Life", .y_label = "Life (Milliseconds)", .plot_id = "##Base Life"},
    {.type = gmr_graph_base_amount, .title = "Base Amount", .y_label = "Amount (per second)",
     .plot_id = "##BaseAmount"},
    {.type = gmr_graph_base_velocity, .title = "Base Acceleration", .y_label = "Acceleration (units per second)",
     .plot_id = "##Base Velocity"},
    {.type = gmr_graph_base_width, .title = "Base Width", .y_label = "Width (pixels)", .plot_id = "##Base Width"},
    {.type = gmr_graph_base_height, .title = "Base Height", .y_label = "Height (pixels)", .plot_id = "##Base Height"},
    {.type = gmr_graph_base_weight, .title = "Base Weight", .y_label = "Weight (units per second)",
     .plot_id = "##Weight Velocity"},
    {.type = gmr_graph_base_pitch_spin, .title = "Pitch Base Spin", .y_label = "Pitch Spin (radians per second)",
     .plot_id = "##Pitch Base Spin"},
    {.type = gmr_graph_base_yaw_spin, .title = "Yaw Base Spin", .y_label = "Yaw Spin (radians per second)",
     .plot_id = "##Yaw Base Spin"},
    {.type = gmr_graph_base_roll_spin, .title = "Roll Base Spin", .y_label = "Roll Spin (radians per second)",
     .plot_id = "##Roll Base Spin"},
    {.type = gmr_graph_variation_life, .title = "Life Variation", .y_label = "Life (milliseconds)",
     .plot_id = "##Life Variation"},
    {.type = gmr_graph_variation_amount, .title = "Amount Variation", .y_label = "Amount (per second)",
     .plot_id = "##Amount Variation"},
    {.type = gmr_graph_variation_velocity, .title = "Acceleration Variation",
     .y_label = "Acceleration (units per second)", .plot_id = "##Velocity Variation"},
    {.type = gmr_graph_variation_width, .title = "Width Variation", .y_label = "Width Variation (pixels)",
     .plot_id = "##Width Variation"},
    {.type = gmr_graph_variation_height, .title = "Height Variation", .y_label = "Height Variation (pixels)",
     .plot_id = "##Height Variation"},
    {.type = gmr_graph_variation_weight, .title = "Weight Variation", .y_label = "Weight",
     .plot_id = "##Weight Variation"},
    {.type = gmr_graph_variation_path_trajectory_scale, .title = "Path Scale Variation",
     .y_label = "% Variation Amount", .plot_id = "##Path Scale Variation"},
    {.type = gmr_graph_variation_pitch_spin, .title = "Pitch Spin Variation",
     .y_label = "Pitch Spin (radians per second)", .plot_id = "##Pitch Spin Variation"},
    {.type = gmr_graph_variation_yaw_spin, .title = "Yaw Spin Variation", .y_label = "Yaw Spin (radians per second)",
     .plot_id = "##Yaw Spin Variation"},
    {.type = gmr_graph_variation_roll_spin, .title = "Roll Spin Variation", .y_label = "Roll Spin (radians per second)",
     .plot_id = "##Roll Spin Variation"},
    {.type = gmr_graph_variation_noise_resolution, .title = "Noise Resolution", .y_label = "Size of noise area",
     .plot_id = "##Noise Resolution"},
    {.type = gmr_graph_variation_motion_randomness, .title = "Motion Randomness Variation",
     .y_label = "Amount of Randomness", .plot_id = "##Motion Randomness Variation"},
    {.type = gmr_graph_overtime_red, .title = "Red Overtime", .y_label = "Red", .plot_id = "##Red Overtime"},
    {.type = gmr_graph_overtime_green, .title = "Green Overtime", .y_label = "Green", .plot_id = "##Green Overtime"},
    {.type = gmr_graph_overtime_blue, .title = "Blue Overtime", .y_label = "Blue", .plot_id = "##Blue Overtime"},
    {.type = gmr_graph_overtime_blendfactor, .title = "Blendfactor Overtime", .y_label = "Blendfactor",
     .plot_id = "##Blendfactor Overtime"},
    {.type = gmr_graph_overtime_heat_response, .title = "Heat Response Overtime", .y_label = "Color Multiplier",
     .plot_id = "##Heat Response Overtime"},
    {.type = gmr_graph_overtime_velocity_adjuster, .title = "Velocity Adjuster", .y_label = "Velocity Multiplier",
     .plot_id = "##Velocity Adjuster"},
    {.type = gmr_graph_unused_54, .title = "", .y_label = "", .plot_id = "##"},
    {.type = gmr_graph_overtime_intensity, .title = "Intensity Overtime", .y_label = "Intensity Multiplier",
     .plot_id = "##Intensity Overtime"},
    {.type = gmr_graph_overtime_alpha_sharpness, .title = "Alpha Sharpness Overtime", .y_label = "Alpha Sharpness",
     .plot_id = "##Alpha Sharpness Overtime"},
    {.type = gmr_graph_overtime_curved_alpha, .title = "Curved Alpha Overtime", .y_label = "Curved Alpha",
     .plot_id = "##Curved Alpha Overtime"},
    {.type = gmr_graph_overtime_gradient_mapper, .title = "Gradient Mapper Overtime",
     .y_label = "Point on Color Gradient", .plot_id = "##Gradient Mapper Overtime"},
    {.type = gmr_graph_overtime_velocity, .title = "Acceleration", .y_label = "Acceleration (units per second)",
     .plot_id = "##Velocity Overtime"},
    {.type = gmr_graph_overtime_width, .title = "Width Overtime", .y_label = "Width Multiplier",
     .plot_id = "##Width Overtime"},
    {.type = gmr_graph_overtime_height, .title = "Height Overtime", .y_label = "Height Multiplier",
     .plot_id = "##Height Overtime"},
    {.type = gmr_graph_overtime_overall_scale, .title = "Ribbon Scale Overtime", .y_label = "Scale Multiplier",
     .plot_id = "##Ribbon Scale Overtime"},
    {.type = gmr_graph_overtime_weight, .title = "Weight Overtime", .y_label = "Weight Multiplier",
     .plot_id = "##Weight Overtime"},
    {.type = gmr_graph_overtime_pitch_spin, .title = "Pitch Spin Overtime", .y_label = "Pitch Spin Multiplier",
     .plot_id = "##Pitch Spin Overtime"},
    {.type = gmr_graph_overtime_yaw_spin, .title = "Yaw Spin Overtime", .y_label = "Yaw Spin Multiplier",
     .plot_id = "##Yaw Spin Overtime"},
    {.type = gmr_graph_overtime_roll_spin, .title = "Roll Spin Overtime", .y_label = "Roll Spin Multiplier",
     .plot_id = "##Roll Spin Overtime"},
    {.type = gmr_graph_overtime_stretch, .title = "Stretch Overtime", .y_label = "Stretch Multiplier",
     .plot_id = "##Stretch Overtime"},
    {.type = gmr_graph_overtime_velocity_turbulance, .title = "Velocity Turbulance Overtime",
     .y_label = "Turbulance Multiplier", .plot_id = "##Velocity Turbulance Overtime"},
    {.type = gmr_graph_overtime_direction_turbulance, .title = "Direction Turbulance Overtime",
     .y_label = "Turbulance Multiplier", .plot_id = "##Direction Turbulance Overtime"},
    {.type = gmr_graph_overtime_direction, .title = "Direction Overtime", .y_label = "Direction",
     .plot_id = "##Direction Overtime"},
    {.type = gmr_graph_overtime_noise_resolution, .title = "Noise Resolution Overtime",
     .y_label = "Noise Resolution Multiplier", .plot_id = "##Noise Resolution Overtime"},
    {.type = gmr_graph_overtime_motion_randomness, .title = "Motion Randomness Overtime",
     .y_label = "Motion Randomness Scale", .plot_id = "##Motion Randomness Overtime"},
    {.type = gmr_graph_overtime_uv_offset_y, .title = "UV Offset Y", .y_label = "UV Offset Amount",
     .plot_id = "##UV Offset Y"},
    {.type = gmr_graph_overtime_uv_scale_y, .title = "UV Scale Y", .y_label = "UV Scale Amount",
     .plot_id = "##UV Scale Y"},
    {.type = gmr_graph_overtime_clip_offset, .title = "Overlength Clip Offset", .y_label = "Clip Offset",
     .plot_id = "##Overlength Clip Offset"},
    {.type = gmr_graph_overtime_clip_size, .title = "Overtime Clip Size", .y_label = "Clip Size",
     .plot_id = "##Overtime Clip Size"},
    {.type = gmr_graph_overtime_morph_amount, .title = "Overtime Morph Amount", .y_label = "Morph Amount",
     .plot_id = "##Overtime Morph Amount"},
    {.type = gmr_graph_overtime_noise_amount, .title = "Overtime Noise Amount", .y_label = "Noise Amount",
     .plot_id = "##Overtime Noise Amount"},
    {.type = gmr_graph_overtime_noise_scroll, .title = "Overtime Noise Scroll", .y_label = "Noise Scroll",
     .plot_id = "##Overtime Noise Scroll"},
    {.type = gmr_graph_overtime_lag_amount, .title = "Overtime Lag Amount", .y_label = "Lag Amount",
     .plot_id = "##Overtime Lag Amount"},
    {.type = gmr_graph_overlength_intensity, .title = "Intensity Over Length", .y_label = "Intensity Multiplier",
     .plot_id = "##Intensity Over Length"},
    {.type = gmr_graph_overlength_alpha_sharpness, .title = "Alpha Sharpness Over Length", .y_label = "Alpha Sharpness",
     .plot_id = "##Alpha Sharpness Over Length"},
    {.type = gmr_graph_overlength_curved_alpha, .title = "Curved Alpha Over Length", .y_label = "Curved Alpha",
     .plot_id = "##Curved Alpha Over Length"},
    {.type = gmr_graph_overlength_gradient_map, .title = "Gradient Map Over Length", .y_label = "Gradient Map",
     .plot_id = "##Gradient Map Over Length"},
    {.type = gmr_graph_overlength_width, .title = "Width Over Length", .y_label = "Base Width Scale Factor",
     .plot_id = "##Width Over Length"},
    {.type = gmr_graph_overlength_fixed_angle, .title = "Fixed Angle Overlength", .y_label = "Radians",
     .plot_id = "##Fixed Angle Overlength"},
    {.type = gmr_graph_overlength_morph_bias, .title = "Morph Bias Overlength", .y_label = "Morph Bias",
     .plot_id = "##Morph Bias Overlength"},
    {.type = gmr_graph_overlength_noise_envelope, .title = "Noise Envelope Overlength", .y_label = "Noise Envelope",
     .plot_id = "##Noise Envelope Overlength"},
    {.type = gmr_graph_overlength_lag_profile, .title = "Lag Profile Overlength", .y_label = "Lag Profile",
     .plot_id = "##Lag Profile Overlength"},
    {.type = gmr_graph_factor_life, .title = "Life Scale Factor", .y_label = "Base Life Scale Factor",
     .plot_id = "##Life Scale Factor"},
    {.type = gmr_graph_factor_size, .title = "Size Scale Factor", .y_label = "Base Size Scale Factor",
     .plot_id = "##Size Scale Factor"},
    {.type = gmr_graph_factor_velocity, .title = "Velocity Scale Factor", .y_label = "Base Velocity Scale Factor",
     .plot_id = "##Velocity Scale Factor"},
    {.type = gmr_graph_factor_intensity, .title = "Intensity Scale Factor", .y_label = "Intensity Scale Factor",
     .plot_id = "##Intensity Scale Factor"},
    {.type = gmr_graph_transform_roll, .title = "Transform Roll", .y_label = "Angle (radians)",
     .plot_id = "##Transform Roll"},
    {.type = gmr_graph_transform_pitch, .title = "Transform Pitch", .y_label = "Angle (radians)",
     .plot_id = "##Transform Pitch"},
    {.type = gmr_graph_transform_yaw, .title = "Transform Yaw", .y_label = "Angle (radians)",
     .plot_id = "##Transform Yaw"},
    {.type = gmr_graph_transform_translate_x, .title = "Translation X amount", .y_label = "Translation amount",
     .plot_id = "##Translation X amount"},
    {.type = gmr_graph_transform_translate_y, .title = "Translation Y amount", .y_label = "Translation amount",
     .plot_id = "##Translation Y amount"},
    {.type = gmr_graph_transform_translate_z, .title = "Translation Z amount", .y_label = "Translation amount",
     .plot_id = "##Translation Z amount"},
    {.type = gmr_graph_force_wave, .title = "Force Wave", .y_label = "Force Multiplier", .plot_id = "##Force Wave"},
};

// Checks at compile time that row n labels type n. Leaving out the row for type 54, say, would
// move the row for 55 into its place, and the comparison fails at 54.
constexpr bool LabelsFollowTheirTypes()
{
    // The array has a fixed length, so a row missing at the end does not shorten it but leaves a
    // zeroed last element. Its type reads 0, which differs from its index, so that case is caught
    // as well.
    for (uint32_t type = 0; type < kNoGraphType; ++type)
        if (kGraphLabels[type].type != type) return false;
    return true;
}
// BuildGraphLabels picks rows by position and never looks at `type`, so a misplaced row would
// otherwise only show up as wrong titles in the graph editor.
static_assert(LabelsFollowTheirTypes(), "kGraphLabels is indexed by graph type");

// Derives the horizontal label from the ranges the type falls in, so the label table needs no
// column for it. The tests depend on the numeric order of the graph types: moving a type in the
// enumeration can change its label here.
const char *XAxisLabel(uint32_t type)
{
    // Type 42 lies among the variation graphs, which otherwise fall through to the time label at
    // the end.
    if (type == gmr_graph_variation_path_trajectory_scale) return "Millisecs";
    // Type 51 directly follows red, green and blue (48 to 50), but its axis is a place on the
    // gradient. The colour range below stops at blue for that reason, and widening it would not
    // change this label as long as this test comes first.
    if (type == gmr_graph_overtime_blendfactor) return "Point on Gradient";
    if (type == gmr_graph_unused_54) return "";
    // The ranges are 48 to 50, 55 to 61 and 63 to 72, with 52 on its own. The gaps are deliberate
    // cases: 53 falls through to the time label, and 62 is a ribbon graph that the next test
    // takes.
    if ((type >= gmr_graph_overtime_red && type <= gmr_graph_overtime_blue) || type == gmr_graph_overtime_heat_response ||
        (type >= gmr_graph_overtime_intensity && type <= gmr_graph_overtime_height) ||
        (type >= gmr_graph_overtime_weight && type <= gmr_graph_overtime_motion_randomness))
        return "Lifetime of Particle";
    // Type 62, and 73 to 80. The ribbon's overtime graphs end at the lag amount; from 81 on the
    // axis is a position along the ribbon instead of its age.
    if (type == gmr_graph_overtime_overall_scale ||
        (type >= gmr_graph_overtime_uv_offset_y && type <= gmr_graph_overtime_lag_amount))
        return "Lifetime of Ribbon";
    if (type >= gmr_graph_overlength_intensity && type <= gmr_graph_overlength_lag_profile) return "Length of Ribbon";
    if (type >= gmr_graph_factor_life && type <= gmr_graph_factor_intensity) return "Lifetime of Source Particle/Ribbon";
    if (type == gmr_graph_force_wave) return "Length of Force";
    // A type newly added outside the ranges above also ends up here without any complaint from the
    // compiler, unlike a missing row in kGraphLabels.
    return "Time (ms)"; // the global, property, base and variation graphs, the velocity adjuster and the transforms
}

} // namespace

// Fills `slots` from nothing, one slot for each type below kNoGraphType, and can be called again
// on a filled list. Each slot owns the nodes of its backup graphs, so these are freed first; once
// the list is emptied, nothing would lead to them any more. Items and their graphs are not
// touched, as a slot refers to them by identifiers and pointers.
void Editor::BuildGraphLabels(gmr_vector<GraphEditorSlot> *slots)
{
    // One slot per type, so that graph_slots[type] is that type's slot. Slots built before give
    // back their backup nodes, and the graph editor stops pointing at them.
    for (GraphEditorSlot &old : *slots)
        for (gmr_graph &backup : old.backup_graphs) gmr_FreeGraphNodes(&backup);
    // OpenGraph and SwitchGraphType point current_graph at an element of graph_slots, and that
    // element is about to go. When another list is being built the open graph is unaffected and
    // stays open.
    if (slots == &graph_slots) current_graph = nullptr;
    // The list has to start empty, because the loop appends: the first push_back must land at
    // index 0 for type 0.
    slots->resize(0);
    slots->reserve(kNoGraphType);
    for (uint32_t type = 0; type < kNoGraphType; ++type) {
        GraphEditorSlot slot;
        // Gives every field not set below a known value: no path, no owner, uniform labels off,
        // and zeroed backup graphs for the freeing loop of a later build. This wipes the whole
        // object, so all the assignments have to come after it.
        memset(&slot, 0, sizeof(slot));
        // The zero left by the memset would mean type 0, the global life graph. With kNoGraphType
        // instead, FirstGraph returns null for a slot that has not been opened yet.
        for (gmr_graph_id &id : slot.graphs) id.type = kNoGraphType;
        // A starting value only. SetGraphSlotTarget replaces it with the size of the linked group,
        // for example 3 when the emitter width, height and depth are shown together.
        slot.graph_count = 1;
        slot.graph_type = type;
        // For the four width graphs, types 4, 30, 39 and 60, this title and the y label are
        // repeated in kSizeLabels in SetGraphAxisLabels, which writes them back when the uniform
        // labels are off. A change of wording has to be made in both places, or the label will
        // change on opening the graph.
        slot.title = kGraphLabels[type].title;
        slot.y_label = kGraphLabels[type].y_label;
        slot.plot_id = kGraphLabels[type].plot_id;
        // The x label and the plot identifier are set here once; SetGraphAxisLabels rewrites the
        // title and the y label alone.
        slot.x_label = XAxisLabel(type);
        // The test is a single lower bound, so it takes in every type from 59 up, the transforms
        // and the force wave included, while 58 and below get an empty label. It matters for type
        // 59, whose preset OpenGraph chooses by whether the emitter uses its path as trajectory.
        slot.alt_y_label = type >= gmr_graph_overtime_velocity ? "Position Along Path" : "";
        // Stopping keeps index and type in step. If the push for type 60 failed, slots 0 to 59
        // would remain usable, and OpenGraph and SwitchGraphType would turn away 60 and above by
        // their check against the list's size.
        if (!slots->push_back(slot)) return; // a later slot must not take this type's place
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Force names
//-----------------------------------------------------------------------------

const char *SpaceName(uint32_t space)
{
    // Returns a literal, so the caller may keep the pointer and has nothing to free.
    switch (space) {
    case gmr_force_space_effect: return "Effect";
    case gmr_force_space_emitter: return "Emitter";
    // Takes the world space together with any value that is neither effect nor emitter, so the
    // result is never null and can go straight into a format string.
    default: return "World";
    }
}

// Names a force by using its type as a position in the list, so the order of the names must follow
// the numeric values of the force types. A new name belongs at the position of its value, not
// wherever it reads well.
const char *ForceTypeName(uint32_t type)
{
    static const char *const kNames[] = {"Wind", "Attract", "Vortex", "Shockwave", "Noise"};
    // The bound is computed from the array and grows with it. With five names, type 4 gives
    // "Noise" and type 5 already gives the general "Force"; being unsigned, the type needs no
    // check for negative values.
    return type < sizeof(kNames) / sizeof(kNames[0]) ? kNames[type] : "Force";
}

} // namespace gmr_editor

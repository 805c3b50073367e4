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

// Every table holds one entry per graph type 0 to 101 (101: no graph).
constexpr uint32_t kGraphTableSize = 102;

// Maps the types first..last to consecutive indexes from `index`.
void MapRange(gmr_vector<uint32_t> &table, uint32_t first, uint32_t last, uint32_t index)
{
    for (uint32_t type = first; type <= last; ++type) table[type] = index++;
}

// False when the table could not be sized; it is then left empty rather than half written.
bool ResetTable(gmr_vector<uint32_t> &table)
{
    if (!table.resize(kGraphTableSize)) {
        table.resize(0);
        return false;
    }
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
    gmr_vector<uint32_t> &effect = graph_index_tables[gmr_descriptor_effect];
    if (ResetTable(effect)) {
        MapRange(effect, 0, 16, 0);
        MapRange(effect, 94, 99, 0);
    }

    // In an emitter set the heat response (52) comes after the overtime graphs 53 to 57.
    gmr_vector<uint32_t> &emitter = graph_index_tables[gmr_descriptor_particle_emitter];
    if (ResetTable(emitter)) {
        MapRange(emitter, 17, 51, 0);
        emitter[53] = 35;
        MapRange(emitter, 55, 57, 36);
        emitter[52] = 39;
        MapRange(emitter, 58, 61, 40);
        MapRange(emitter, 63, 72, 44);
        MapRange(emitter, 90, 93, 54);
        MapRange(emitter, 94, 99, 0);
        emitter[100] = 0; // the force wave, in the force's own one-graph set
    }

    gmr_vector<uint32_t> &ribbon = graph_index_tables[gmr_descriptor_ribbon_emitter];
    if (!ResetTable(ribbon)) return;
    MapRange(ribbon, 20, 28, 0);
    ribbon[30] = 9;
    ribbon[36] = 10;
    ribbon[37] = 11;
    ribbon[39] = 12;
    MapRange(ribbon, 48, 51, 13);
    MapRange(ribbon, 55, 58, 17);
    ribbon[52] = 21;
    ribbon[60] = 22;
    ribbon[62] = 23;
    MapRange(ribbon, 73, 89, 24);
    MapRange(ribbon, 94, 99, 0);
}

//-----------------------------------------------------------------------------
// [SECTION] Copy table
//-----------------------------------------------------------------------------

// The graphs both emitter kinds have, except the path graphs 24 to 26: a ribbon's path graphs
// shape its own path and mean something else on a particle emitter.
void Editor::BuildGraphCopyTable()
{
    static const uint8_t kCopyable[] = {20, 21, 22, 23, 27, 28, 30, 36, 37, 39, 48, 49, 50,
                                        51, 52, 55, 56, 57, 58, 60, 94, 95, 96, 97, 98, 99};
    if (!graph_copy_table.resize(kGraphTableSize)) return;
    memset(graph_copy_table.data, 0, kGraphTableSize);
    for (uint8_t type : kCopyable) graph_copy_table[type] = 1;
}

uint8_t Editor::GraphCopiesAcrossKinds(uint32_t graph_type) const
{
    return graph_type < graph_copy_table.size() ? graph_copy_table[graph_type] : 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Labels
//-----------------------------------------------------------------------------

namespace {

struct GraphLabelRow {
    const char *title, *y_label, *plot_id;
};

// By graph type. The plot identifier is the hidden title, except where an older identifier is kept
// so that a plot keeps its stored view.
constexpr GraphLabelRow kGraphLabels[kNoGraphType] = {
    {"Global Life", "Life Multiplier %", "##Global Life"}, // 0
    {"Global Amount", "Amount Multiplier %", "##Global Amount"}, // 1
    {"Global Velocity", "Velocity Multiplier %", "##Global Velocity"}, // 2
    {"Global Noise", "Noise Multiplier %", "##Global Noise"}, // 3
    {"Global Width", "Width Multiplier %", "##Global Width"}, // 4
    {"Global Height", "Height Multiplier %", "##Global Height"}, // 5
    {"Global Weight", "Weight Multiplier %", "##Global Weight"}, // 6
    {"Global Roll Spin", "Spin Multiplier %", "##Global Roll Spin"}, // 7
    {"Global Pitch Spin", "Spin Multiplier %", "##Global Pitch Spin"}, // 8
    {"Global Yaw Spin", "Spin Multiplier %", "##Global Yaw Spin"}, // 9
    {"Global Stretch", "Stretch Multiplier %", "##Global Stretch"}, // 10
    {"Overal Scale", "Scale Multiplier %", "##Overal Scale"}, // 11
    {"Global Intensity", "Intensity Multiplier %", "##Global Intensity"}, // 12
    {"Global Splatter", "Splatter Multiplier %", "##Global Splatter"}, // 13
    {"Global Emitter Width", "Emitter Width Multiplier %", "##Global Emitter Width"}, // 14
    {"Global Emitter Height", "Emitter Height Multiplier %", "##Global Emitter Height"}, // 15
    {"Global Emitter Depth", "Emitter Depth Multiplier %", "##Global Emitter Depth"}, // 16
    {"Emission Angle", "Emission Angle (radians)", "##Emission Angle"}, // 17
    {"Emission Angle", "Emission Angle (radians)", "##Emission Angle"}, // 18
    {"Emission Range", "Emission Range (radians)", "##Emission Range"}, // 19
    {"Splatter", "Splatter Radius", "##Splatter"}, // 20
    {"Emitter Width", "Emitter Width", "##Emitter Width"}, // 21
    {"Emitter Height", "Emitter Height", "##Emitter Height"}, // 22
    {"Emitter Depth", "Emitter Depth", "##Emitter Depth"}, // 23
    {"Path Extrusion", "Path Extrusion Amount", "##Path Extrusion"}, // 24
    {"Arc Size", "Arc Size (radians)", "##Arc Size"}, // 25
    {"Arc Offset", "Arc Offset (radians)", "##Arc Offset"}, // 26
    {"Base Life", "Life (Milliseconds)", "##Base Life"}, // 27
    {"Base Amount", "Amount (per second)", "##BaseAmount"}, // 28
    {"Base Acceleration", "Acceleration (units per second)", "##Base Velocity"}, // 29
    {"Base Width", "Width (pixels)", "##Base Width"}, // 30
    {"Base Height", "Height (pixels)", "##Base Height"}, // 31
    {"Base Weight", "Weight (units per second)", "##Weight Velocity"}, // 32
    {"Pitch Base Spin", "Pitch Spin (radians per second)", "##Pitch Base Spin"}, // 33
    {"Yaw Base Spin", "Yaw Spin (radians per second)", "##Yaw Base Spin"}, // 34
    {"Roll Base Spin", "Roll Spin (radians per second)", "##Roll Base Spin"}, // 35
    {"Life Variation", "Life (milliseconds)", "##Life Variation"}, // 36
    {"Amount Variation", "Amount (per second)", "##Amount Variation"}, // 37
    {"Acceleration Variation", "Acceleration (units per second)", "##Velocity Variation"}, // 38
    {"Width Variation", "Width Variation (pixels)", "##Width Variation"}, // 39
    {"Height Variation", "Height Variation (pixels)", "##Height Variation"}, // 40
    {"Weight Variation", "Weight", "##Weight Variation"}, // 41
    {"Path Scale Variation", "% Variation Amount", "##Path Scale Variation"}, // 42
    {"Pitch Spin Variation", "Pitch Spin (radians per second)", "##Pitch Spin Variation"}, // 43
    {"Yaw Spin Variation", "Yaw Spin (radians per second)", "##Yaw Spin Variation"}, // 44
    {"Roll Spin Variation", "Roll Spin (radians per second)", "##Roll Spin Variation"}, // 45
    {"Noise Resolution", "Size of noise area", "##Noise Resolution"}, // 46
    {"Motion Randomness Variation", "Amount of Randomness", "##Motion Randomness Variation"}, // 47
    {"Red Overtime", "Red", "##Red Overtime"}, // 48
    {"Green Overtime", "Green", "##Green Overtime"}, // 49
    {"Blue Overtime", "Blue", "##Blue Overtime"}, // 50
    {"Blendfactor Overtime", "Blendfactor", "##Blendfactor Overtime"}, // 51
    {"Heat Response Overtime", "Color Multiplier", "##Heat Response Overtime"}, // 52
    {"Velocity Adjuster", "Velocity Multiplier", "##Velocity Adjuster"}, // 53
    {"", "", "##"}, // 54
    {"Intensity Overtime", "Intensity Multiplier", "##Intensity Overtime"}, // 55
    {"Alpha Sharpness Overtime", "Alpha Sharpness", "##Alpha Sharpness Overtime"}, // 56
    {"Curved Alpha Overtime", "Curved Alpha", "##Curved Alpha Overtime"}, // 57
    {"Gradient Mapper Overtime", "Point on Color Gradient", "##Gradient Mapper Overtime"}, // 58
    {"Acceleration", "Acceleration (units per second)", "##Velocity Overtime"}, // 59
    {"Width Overtime", "Width Multiplier", "##Width Overtime"}, // 60
    {"Height Overtime", "Height Multiplier", "##Height Overtime"}, // 61
    {"Ribbon Scale Overtime", "Scale Multiplier", "##Ribbon Scale Overtime"}, // 62
    {"Weight Overtime", "Weight Multiplier", "##Weight Overtime"}, // 63
    {"Pitch Spin Overtime", "Pitch Spin Multiplier", "##Pitch Spin Overtime"}, // 64
    {"Yaw Spin Overtime", "Yaw Spin Multiplier", "##Yaw Spin Overtime"}, // 65
    {"Roll Spin Overtime", "Roll Spin Multiplier", "##Roll Spin Overtime"}, // 66
    {"Stretch Overtime", "Stretch Multiplier", "##Stretch Overtime"}, // 67
    {"Velocity Turbulance Overtime", "Turbulance Multiplier", "##Velocity Turbulance Overtime"}, // 68
    {"Direction Turbulance Overtime", "Turbulance Multiplier", "##Direction Turbulance Overtime"}, // 69
    {"Direction Overtime", "Direction", "##Direction Overtime"}, // 70
    {"Noise Resolution Overtime", "Noise Resolution Multiplier", "##Noise Resolution Overtime"}, // 71
    {"Motion Randomness Overtime", "Motion Randomness Scale", "##Motion Randomness Overtime"}, // 72
    {"UV Offset Y", "UV Offset Amount", "##UV Offset Y"}, // 73
    {"UV Scale Y", "UV Scale Amount", "##UV Scale Y"}, // 74
    {"Overlength Clip Offset", "Clip Offset", "##Overlength Clip Offset"}, // 75
    {"Overtime Clip Size", "Clip Size", "##Overtime Clip Size"}, // 76
    {"Overtime Morph Amount", "Morph Amount", "##Overtime Morph Amount"}, // 77
    {"Overtime Noise Amount", "Noise Amount", "##Overtime Noise Amount"}, // 78
    {"Overtime Noise Scroll", "Noise Scroll", "##Overtime Noise Scroll"}, // 79
    {"Overtime Lag Amount", "Lag Amount", "##Overtime Lag Amount"}, // 80
    {"Intensity Over Length", "Intensity Multiplier", "##Intensity Over Length"}, // 81
    {"Alpha Sharpness Over Length", "Alpha Sharpness", "##Alpha Sharpness Over Length"}, // 82
    {"Curved Alpha Over Length", "Curved Alpha", "##Curved Alpha Over Length"}, // 83
    {"Gradient Map Over Length", "Gradient Map", "##Gradient Map Over Length"}, // 84
    {"Width Over Length", "Base Width Scale Factor", "##Width Over Length"}, // 85
    {"Fixed Angle Overlength", "Radians", "##Fixed Angle Overlength"}, // 86
    {"Morph Bias Overlength", "Morph Bias", "##Morph Bias Overlength"}, // 87
    {"Noise Envelope Overlength", "Noise Envelope", "##Noise Envelope Overlength"}, // 88
    {"Lag Profile Overlength", "Lag Profile", "##Lag Profile Overlength"}, // 89
    {"Life Scale Factor", "Base Life Scale Factor", "##Life Scale Factor"}, // 90
    {"Size Scale Factor", "Base Size Scale Factor", "##Size Scale Factor"}, // 91
    {"Velocity Scale Factor", "Base Velocity Scale Factor", "##Velocity Scale Factor"}, // 92
    {"Intensity Scale Factor", "Intensity Scale Factor", "##Intensity Scale Factor"}, // 93
    {"Transform Roll", "Angle (radians)", "##Transform Roll"}, // 94
    {"Transform Pitch", "Angle (radians)", "##Transform Pitch"}, // 95
    {"Transform Yaw", "Angle (radians)", "##Transform Yaw"}, // 96
    {"Translation X amount", "Translation amount", "##Translation X amount"}, // 97
    {"Translation Y amount", "Translation amount", "##Translation Y amount"}, // 98
    {"Translation Z amount", "Translation amount", "##Translation Z amount"}, // 99
    {"Force Wave", "Force Multiplier", "##Force Wave"}, // 100
};

const char *XAxisLabel(uint32_t type)
{
    if (type == 42) return "Millisecs";
    if (type == 51) return "Point on Gradient";
    if (type == 54) return "";
    if (type == 48 || type == 49 || type == 50 || type == 52 || (type >= 55 && type <= 61) || (type >= 63 && type <= 72))
        return "Lifetime of Particle";
    if (type == 62 || (type >= 73 && type <= 80)) return "Lifetime of Ribbon";
    if (type >= 81 && type <= 89) return "Length of Ribbon";
    if (type >= 90 && type <= 93) return "Lifetime of Source Particle/Ribbon";
    if (type == 100) return "Length of Force";
    return "Time (ms)"; // 0 to 47 and 53 and the transform graphs
}

} // namespace

void Editor::BuildGraphLabels(gmr_vector<GraphEditorSlot> *slots)
{
    // One slot per type, so that graph_slots[type] is that type's slot. Slots built before give
    // back their backup nodes, and the graph editor stops pointing at them.
    for (GraphEditorSlot &old : *slots)
        for (gmr_graph &backup : old.backup_graphs) gmr_FreeGraphNodes(&backup);
    if (slots == &graph_slots) current_graph = nullptr;
    slots->resize(0);
    slots->reserve(kNoGraphType);
    for (uint32_t type = 0; type < kNoGraphType; ++type) {
        GraphEditorSlot slot;
        memset(&slot, 0, sizeof(slot));
        for (gmr_graph_id &id : slot.graphs) id.type = kNoGraphType;
        slot.graph_count = 1;
        slot.graph_type = type;
        slot.title = kGraphLabels[type].title;
        slot.y_label = kGraphLabels[type].y_label;
        slot.plot_id = kGraphLabels[type].plot_id;
        slot.x_label = XAxisLabel(type);
        slot.alt_y_label = type >= 59 ? "Position Along Path" : "";
        if (!slots->push_back(slot)) return; // a later slot must not take this type's place
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Force names
//-----------------------------------------------------------------------------

const char *SpaceName(uint32_t space)
{
    switch (space) {
    case 1: return "Effect";
    case 2: return "Emitter";
    default: return "World";
    }
}

const char *ForceTypeName(uint32_t type)
{
    static const char *const kNames[] = {"Wind", "Attract", "Vortex", "Shockwave", "Noise"};
    return type < sizeof(kNames) / sizeof(kNames[0]) ? kNames[type] : "Force";
}

} // namespace gmr_editor

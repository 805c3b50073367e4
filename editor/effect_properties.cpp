// The effect's property groups: two groups, four sections and twenty-six rows, in the order they
// are drawn and searched. Also the visibility test the effect groups share and the copy function
// of the effect's graph rows.

#include <cstring>

#include "editor/editor.h"
#include "editor/effect_properties.h"
#include "editor/graph_row.h"
#include "editor/stage_guard.h"

namespace gmr_editor {

namespace {

// Describes the effect's property panel in constant tables and turns them into the editor's
// property groups. A section names its group by index and points to its rows; the builder walks
// the groups and picks out the sections that belong to each, so table order is display order. Rows
// that carry a graph number also get CopyEffectGraph, which later uses that number to find the
// same graph in two effects. Adding a row needs a table entry and no change to the builder.
struct EffectRowEntry {
    const char *key;
    uint32_t graph_type;
    const char *search_words;
    PropertyRowDrawFn draw;
};

// One collapsible section. The group number is a position in kEffectGroups, and rows points to a
// constant table whose length is kept beside it because a pointer does not carry it.
struct EffectSectionEntry {
    uint32_t group;
    const char *name;
    PropertyVisibilityFn visible;
    uint32_t reason;
    const EffectRowEntry *rows;
    uint32_t row_count;
};

// Marks a row without a graph; the builder compares against it to decide whether the row can be
// copied.
constexpr uint32_t kNone = property_no_graph;

constexpr EffectRowEntry k3dEffectRows[] = {
    {"effect_offset", kNone, "offset handle", DrawEffectOffsetRow},
    {"effect_loop_length", kNone, "loop length repeat", DrawEffectLoopLengthRow},
    {"effect_warmup_time", kNone, "warmup time", DrawEffectWarmupTimeRow},
    {"noise_base_offset_range", kNone, "base noise random movement", DrawNoiseBaseOffsetRangeRow},
    {"draw_order", kNone, "draw ordering", DrawDrawOrderRow},
    {"effect_hue", kNone, "global hue", DrawEffectHueRow},
};

constexpr EffectRowEntry kRotationRows[] = {
    {"effect_transform_roll", 94, "transform effect angle effect roll", DrawEffectRollRow},
    {"effect_transform_pitch", 95, "transform effect angle effect pitch", DrawEffectPitchRow},
    {"effect_transform_yaw", 96, "transform effect angle effect yaw", DrawEffectYawRow},
};

constexpr EffectRowEntry kTranslationRows[] = {
    {"effect_transform_translate_x", 97, "transform effect translation x", DrawEffectTranslateXRow},
    {"effect_transform_translate_y", 98, "transform effect translation y", DrawEffectTranslateYRow},
    {"effect_transform_translate_z", 99, "transform effect translation z", DrawEffectTranslateZRow},
};

// The graph numbers have gaps, such as 4 to 6 and 7 to 10, so they are written out and must not be
// derived from a row's position.
constexpr EffectRowEntry kMultiplierRows[] = {
    {"global_life", 0, "global life", DrawGlobalLifeRow},
    {"global_amount", 1, "global amount global spawn rate", DrawGlobalAmountRow},
    {"global_velocity", 2, "global velocity global speed movement", DrawGlobalVelocityRow},
    {"global_noise", 3, "global noise", DrawGlobalNoiseRow},
    {"global_particle_size", 4, "global particle size width height", DrawGlobalSizeRow},
    {"global_weight", 6, "global weight force gravity", DrawGlobalWeightRow},
    {"global_spin", 7, "global spin rotation", DrawGlobalSpinRow},
    {"global_stretch", 10, "global stretch motion blur", DrawGlobalStretchRow},
    {"global_overall_scale", 11, "overall scale", DrawOverallScaleRow},
    {"global_intensity", 12, "global intensity alpha", DrawGlobalIntensityRow},
    {"global_splatter", 13, "global splatter scatter distribution", DrawGlobalSplatterRow},
    {"global_emitter_width", 14, "global emitter width emitter size area", DrawGlobalEmitterWidthRow},
    {"global_emitter_height", 15, "global emitter height emitter size area", DrawGlobalEmitterHeightRow},
    {"global_emitter_depth", 16, "global emitter depth emitter size area", DrawGlobalEmitterDepthRow},
};

// Takes the array by reference, so the compiler supplies the length and a new row is counted by
// itself; passing a mere pointer would not compile.
template <uint32_t N> constexpr uint32_t Count(const EffectRowEntry (&)[N]) { return N; }

// Group 0 receives one section of 6 rows; group 1 receives three, with 3 + 3 + 14 = 20 rows. The
// text from "##" on is part of the ImGui id and is not displayed.
constexpr EffectSectionEntry kEffectSections[] = {
    {0, "3D Effect##treenode", AlwaysVisible, 0, k3dEffectRows, Count(k3dEffectRows)},
    {1, "Effect Rotation##treenode", EffectGroupVisible, 1, kRotationRows, Count(kRotationRows)},
    {1, "Effect Translation##treenode", AlwaysVisible, 0, kTranslationRows, Count(kTranslationRows)},
    {1, "Effect Global Multipliers##treenode", AlwaysVisible, 0, kMultiplierRows, Count(kMultiplierRows)},
};

struct EffectGroupEntry {
    const char *name;
    const char *icon;
    PropertyRowDrawFn draw;
};

// The order matters twice: it is the order of the groups and the number that kEffectSections
// refers to. Swapping two entries here without changing the sections would put the rows under the
// wrong heading.
constexpr EffectGroupEntry kEffectGroups[] = {
    {"Effect Properties", "\xEF\x8A\xAF", nullptr},                           // U+F2AF
    {"Effect Attributes Overtime", "\xEF\x80\xB6", ApplyEffectGroupChanges}, // U+F036
};

} // namespace

// Appends to property_groups without clearing it, so a second call would add the groups again. A
// null from push_back ends the build and keeps what was added before it.
void Editor::BuildEffectPropertyGroups()
{
    for (uint32_t g = 0; g < sizeof(kEffectGroups) / sizeof(kEffectGroups[0]); ++g) {
        PropertyGroup zeroed;
        // Fields that are not set below rely on starting at zero, the icon's terminator among
        // them.
        memset((void *)&zeroed, 0, sizeof(zeroed));
        // The pointer is taken anew for each group and not kept past the next push, which may move
        // the list's storage.
        PropertyGroup *group = property_groups.push_back(zeroed);
        if (!group) return;
        group->name.set(kEffectGroups[g].name);
        const uint32_t icon_length = (uint32_t)strlen(kEffectGroups[g].icon);
        // Copies the bytes without a terminator, since the zeroed group already has one. The icons
        // here are three UTF-8 bytes, so icon_size becomes 4; a longer icon has to fit the array
        // with its zero.
        memcpy(group->icon, kEffectGroups[g].icon, icon_length);
        group->icon_size = icon_length + 1;
        group->visible = EffectGroupVisible;
        group->reason = 1;
        group->copy = CollectGroupRows;
        group->owner_kind = property_owner_effect;

        for (const EffectSectionEntry &entry : kEffectSections) {
            // Sections of the other group are passed over, so within a group they keep their order
            // in the table.
            if (entry.group != g) continue;
            PropertySection zeroed_section;
            memset((void *)&zeroed_section, 0, sizeof(zeroed_section));
            PropertySection *section = group->sections.push_back(zeroed_section);
            if (!section) return;
            section->name.set(entry.name);
            section->visible = entry.visible;
            section->reason = entry.reason;
            section->copy = CollectSectionRows;
            section->tree_node = 1;
            for (uint32_t r = 0; r < entry.row_count; ++r) {
                const EffectRowEntry &row = entry.rows[r];
                // The twenty graph rows copy their graph with the group; the six others stay.
                const PropertyRowCopyFn copy = row.graph_type == kNone ? nullptr : CopyEffectGraph;
                section->rows.push_back(MakePropertyRow(row.key, property_category_effect, row.graph_type,
                                                        row.search_words, row.draw, AlwaysVisible, 0, copy, 1));
            }
        }
        group->draw = kEffectGroups[g].draw;
    }
}

// The answer depends on the editor's selected effect alone; the items and the number passed in are
// ignored. Without an editor the group is hidden.
bool EffectGroupVisible(Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *, uint64_t)
{
    return editor && editor->HasValidSelectedEffect();
}

// Copies one row's graph between two effects, using the row's graph number to find it in both. The
// unnamed item parameters play no part. A failed check returns before anything is written, so a
// line in the log means the copy was made.
void CopyEffectGraph(PropertyRow *row, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *source_effect,
                     gmr_effect_descriptor *, gmr_effect_descriptor *destination_effect, gmr_effect_descriptor *)
{
    if (!row || !editor || !IsLiveItem(source_effect) || !IsLiveItem(destination_effect)) return;
    // Both lookups would give the same graph, and the copy would replace the very nodes it reads.
    if (source_effect == destination_effect) return;
    // The builder gives this function only to rows with a graph number, so the value here is not
    // kNone.
    const uint32_t type = row->graph_type;
    gmr_graph *source = ItemTableGraph(*editor, source_effect, type);
    gmr_graph *destination = ItemTableGraph(*editor, destination_effect, type);
    if (!source || !destination) return;
    {
        // The copy replaces the destination's nodes, which a running stage update reads.
        StageEditGuard guard(editor->preview_stage);
        gmr_CopyGraph(source, destination, 0);
    }
    // The guard's block has ended by now, so it covers the node copy and not the logging.
    editor->LogCopiedGraph(destination_effect, destination);
    // A label is text, never a format: a '%' in it is printed as it stands.
    if (copy_log && type < editor->graph_slots.size() && editor->graph_slots[type].title)
        copy_log->appendf_line("%s", editor->graph_slots[type].title);
}

} // namespace gmr_editor

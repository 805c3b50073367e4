// The property panels as data: groups hold sections, sections hold rows, and each row carries its
// key, its search words and three functions (draw, visibility, copy). The Properties window, the
// search, open-by-key links and group drags are all walks over these tables, which are built once
// at start-up and never change afterwards (but for a row's two per-search bytes and the indexes the
// key pass writes).
#pragma once

#include <cstdint>

#include <imgui.h>

#include "glimmora.h"

namespace gmr_editor {

struct Editor;
struct PropertyChange;
struct PropertyGroup;
struct PropertySection;
struct PropertyRow;
using PropertyChangeList = gmr_vector<PropertyChange>;

// The item kinds a group belongs to.
enum PropertyOwnerKind : uint32_t {
    property_owner_effect = 1,
    property_owner_emitter = 2,
    property_owner_ribbon = 4,
};

// What a row edits; 0 for separators and the path-graph open and close rows.
enum PropertyCategory : uint32_t {
    property_category_none = 0,
    property_category_effect = 1,
    property_category_emitter = 2,
    property_category_ribbon = 4,
    property_category_path = 8,
};

// A row's graph type: 0 to 99 name the graph of the row's attribute or transform; this one none.
constexpr uint32_t property_no_graph = 101;

// The item kind code a drag payload carries: 0 effect, 1 particle emitter, 2 ribbon emitter.
constexpr uint32_t PayloadItemKind(uint32_t owner_kind)
{
    return owner_kind == property_owner_emitter ? 1u : owner_kind == property_owner_ribbon ? 2u : 0u;
}

// A row's screen rectangle, from its first widget's top-left to its last widget's bottom-right;
// all zero when the row drew nothing to pulse.
struct PropertyRect {
    ImVec2 min;
    ImVec2 max;
};

// The row functions, all called on the main thread. `effect` is the selected effect (never null
// when a row is drawn); `emitter` the selected particle or ribbon emitter, else null. `reserved`
// is always 0.
using PropertyRowDrawFn = PropertyRect (*)(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect,
                                           gmr_effect_descriptor *emitter, PropertyChangeList *changes,
                                           uint64_t reserved);
// Declares or defines a row draw function of that signature; the row headers list theirs with it.
#define GMR_PROPERTY_ROW(name)                                                                                         \
    PropertyRect name(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter, \
                      PropertyChangeList *changes, uint64_t reserved)
using PropertyVisibilityFn = bool (*)(Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter,
                                      uint64_t reserved);
// Declares or defines a visibility predicate.
#define GMR_ROW_PREDICATE(name) \
    bool name(Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter, uint64_t reserved)
// Copies the row's value or graph from source to destination, logs it for the history and appends
// one line to `copy_log`. Effect payloads pass (source effect, null, destination effect, null);
// emitter payloads pass (selected effect, source emitter, null, destination emitter).
using PropertyRowCopyFn = void (*)(PropertyRow *row, gmr_stream *copy_log, Editor *editor,
                                   gmr_effect_descriptor *source_effect, gmr_effect_descriptor *source_emitter,
                                   gmr_effect_descriptor *destination_effect,
                                   gmr_effect_descriptor *destination_emitter);
// Appends a group's or a section's copyable rows to the drag payload. `owner` is the
// PropertyGroup or PropertySection.
using PropertyCollectFn = void (*)(void *owner, Editor *editor, gmr_effect_descriptor *effect,
                                   gmr_effect_descriptor *emitter);

bool AlwaysVisible(Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter, uint64_t reserved);

struct PropertyRow {
    gmr_str64 key;            // at most 63 characters
    gmr_str256 search_words;  // space-separated; empty for rows search never finds
    PropertyRowDrawFn draw;
    PropertyVisibilityFn visible; // null only by mistake: such a row is drawn
    uint32_t reason;              // reason-table index when the row is hidden
    PropertyRowCopyFn copy;       // null: not copied with its group or section
    uint32_t category;            // a PropertyCategory
    uint32_t graph_type;          // 0..99, or property_no_graph
    uint32_t section_index;       // within the group; written by the key pass for registered rows
    uint64_t key_hash;            // XXH64 of the key's characters, seed 0
    uint8_t registered;           // entered in the key map, so it can be opened by key
    uint8_t matched;              // the last search found it
    uint8_t in_search_results;    // set only while the window draws the row in the results
};

struct PropertySection {
    gmr_str64 name; // always ends in "##treenode"
    PropertyVisibilityFn visible;
    uint32_t reason;
    PropertyCollectFn copy; // null: the tree node is no drag source
    uint32_t group_index;   // written by the key pass
    uint8_t tree_node;      // drawn as a tree node when the group has two sections or more
    gmr_vector<PropertyRow> rows;
};

struct PropertyGroup {
    gmr_str64 name;     // the collapsing header's label and identifier
    char icon[16];      // one icon-font glyph
    uint32_t icon_size; // its bytes with the terminator
    PropertyVisibilityFn visible;
    uint32_t reason;
    PropertyRowDrawFn draw; // after the group every frame, visible or not, with a null row
    PropertyCollectFn copy; // null: the header is no drag source
    uint32_t owner_kind;    // a PropertyOwnerKind
    gmr_vector<PropertySection> sections;
};

// A row key map entry, and the state of the row being opened and pulsed. The map entries are
// zero after the key hash, so copying one into the highlight state starts a fresh highlight.
struct PropertyKeyEntry {
    uint32_t group_index;  // 0xFFFFFFFF once the group part of a highlight is done
    uint32_t section_code; // (group << 16) + section; 0xFFFFFFFF once done
    uint32_t row_index;    // within the section
    uint32_t force_index;  // the force to pulse inside the Forces row
    uint32_t reserved[2];
    uint64_t key_hash;       // 0 in the highlight state: no highlight
    uint64_t force_key_hash; // a force parameter to pulse inside the Forces row; 0 none
    double group_pulse_time; // microseconds of pulse so far
    double section_pulse_time;
    double force_pulse_time;
    double row_pulse_time;
    uint8_t group_scrolled;
    uint8_t section_scrolled;
    uint8_t force_flags[2];
    uint8_t row_scrolled;
};

struct ForceKeyEntry {
    gmr_str64 key;           // "force_strength"
    gmr_str256 search_words; // "force strength speed flow medium"
    uint32_t force_type_mask; // bit n: applies to force type n; 31 all five
    uint64_t key_hash;
};

// The reason-table indexes: why a group, section or row is hidden. 36 to 39 have no text yet.
enum PropertyReasonId : uint32_t {
    property_reason_none = 0,
    property_reason_no_effect = 1,
    property_reason_no_emitter = 2,
    property_reason_no_emitter_path = 3,
    property_reason_no_ribbon = 4,
    property_reason_no_ribbon_path = 5,
    property_reason_no_emitter_size = 6,
    property_reason_no_open_ends = 7,
    property_reason_not_fillable = 8,
    property_reason_no_grid_spawning = 9,
    property_reason_not_on_grid = 10,
    property_reason_not_icosphere = 11,
    property_reason_not_ellipse_or_cylinder = 12,
    property_reason_not_line = 13,
    property_reason_not_line_or_path = 14,
    property_reason_point_emission = 15,
    property_reason_point_emission_spare = 16,
    property_reason_not_in_use = 17,
    property_reason_not_camera_aligned = 18,
    property_reason_not_free_aligned = 19,
    property_reason_free_aligned = 20,
    property_reason_not_single = 21,
    property_reason_not_path_emission = 22,
    property_reason_not_arc_extrusion = 23,
    property_reason_not_linear_extrusion = 24,
    property_reason_no_path_rotation_range = 25,
    property_reason_no_path_rotation_cycle = 26,
    property_reason_not_other_emitter = 27,
    property_reason_not_spawn_on_ribbon = 28,
    property_reason_not_fixed_angle = 29,
    property_reason_spare_30 = 30,
    property_reason_not_sinusoidal_ramp = 31,
    property_reason_not_path_trajectory = 32,
    property_reason_path_trajectory = 33,
    property_reason_edge_traversal_or_trajectory = 34,
    property_reason_no_noise_algorithm = 35,
    property_reason_no_path_morph = 36,
    property_reason_no_ribbon_noise = 37,
    property_reason_no_ribbon_lag = 38,
    property_reason_not_relative_ribbon = 39,
};

// Why a group, section or row is hidden, and the key of the property that shows it again.
struct PropertyReason {
    gmr_str256 reason;     // fills the %s of the hidden-property notifications
    gmr_str256 fixing_key; // may be empty
};

// The payload of "dragging_property_group": copies of the rows a dragged group or section copies.
// The row list keeps its storage from drag to drag.
struct PropertyGroupPayload {
    gmr_str64 name; // a section's name keeps its "##treenode" ending
    gmr_vector<PropertyRow> rows;
    uint32_t item_kind; // PayloadItemKind of the owning group
};

// How each kind's table file describes its groups, sections and rows, from which
// AppendPropertyGroups builds them: the tables stay plain constant data, written with designated
// initialisers so that a row names each value it sets and leaves the rest at these defaults.
constexpr uint32_t property_category_of_section = 0xFFFFFFFF; // the row takes its section's category

struct PropertyRowDesc {
    const char *key;
    uint32_t category = property_category_of_section;
    uint32_t graph_type = property_no_graph;
    const char *search_words = ""; // empty: search never finds the row
    PropertyRowDrawFn draw = nullptr;
    PropertyVisibilityFn visible = nullptr; // null: always visible
    uint32_t reason = property_reason_none; // a PropertyReasonId
    PropertyRowCopyFn copy = nullptr;       // null: stays when its group or section is dragged
    uint8_t registered = 1;                 // 0: cannot be opened by key
};

// A section's rows: one of the table file's row arrays.
struct PropertyRowList {
    const PropertyRowDesc *rows;
    uint32_t count;
};

template <uint32_t N> constexpr PropertyRowList Rows(const PropertyRowDesc (&rows)[N]) { return {rows, N}; }

struct PropertySectionDesc {
    uint32_t group; // index into the same table's groups
    const char *name;
    PropertyVisibilityFn visible = AlwaysVisible;
    uint32_t reason = property_reason_none;
    uint8_t tree_node = 1;
    uint32_t category = property_category_none; // for rows that take their section's category
    PropertyRowList rows;
};

struct PropertyGroupDesc {
    const char *name;
    const char *icon; // one icon-font glyph in UTF-8
    PropertyVisibilityFn visible;
    uint32_t reason = property_reason_none;
    PropertyRowDrawFn draw = nullptr;
};

// Appends one group per description, in order, each with the sections that name it, in order;
// groups and sections collect their rows for the drag payload. Stops at the first failed
// allocation.
void AppendPropertyGroups(gmr_vector<PropertyGroup> *groups, uint32_t owner_kind, const PropertyGroupDesc *group_descs,
                          uint32_t group_count, const PropertySectionDesc *sections, uint32_t section_count);

// Zeroes a row and fills it; the key hash is XXH64 of the key without its terminator, seed 0.
PropertyRow MakePropertyRow(const char *key, uint32_t category, uint32_t graph_type, const char *search_words,
                            PropertyRowDrawFn draw, PropertyVisibilityFn visible, uint32_t reason,
                            PropertyRowCopyFn copy, uint8_t registered);

// The copy functions of every built group and section: the visible rows with a copy function, in
// table order, appended to the editor's property drag payload.
void CollectGroupRows(void *group, Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter);
void CollectSectionRows(void *section, Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter);
// The key pass over the built groups: each section learns its group, each registered row its
// section, and the row key map gets every registered row's place.
void IndexPropertyKeys(Editor &editor);

} // namespace gmr_editor

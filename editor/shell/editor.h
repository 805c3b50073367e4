// The editor object: the whole state of the editor application in one static object.
//
// Every member starts at the default its owner gives it, else at zero, null, false or empty, so
// the object is ready before main runs. Background threads share it without a lock: the members
// they touch are atomic (the job hand-shake group, the file job's record) or owned by the running
// job until the main thread joins it.
//
// Index
//   [SECTION] Codes and small records
//   [SECTION] Records of the editor's tables
//   [SECTION] Request hooks
//   [SECTION] The editor object (one block per field group, in the order the object holds them)
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <imgui.h>
#include <xxhash.h>

#include "glimmora.h"
#include "kiln.h"
#include "kiln_imgui.h"

#include "editor/files/file_jobs.h"
#include "editor/files/folders.h"
#include "editor/shell/layout.h"
#include "editor/ui/markdown.h"
#include "editor/path/path_tools.h"
#include "editor/properties/property_tables.h"
#include "editor/files/settings.h"
#include "editor/shell/input_queue.h"
#include "render/frame_graph_records.h"

// The preview stage's running records: the particle library's own, read by preview control only.
struct gmr_emitter_state;
struct gmr_ribbon_emitter_state;
#include "render/particle_renderer.h"
#include "editor_icons.h"

namespace gmr_editor {

struct Editor;

//-----------------------------------------------------------------------------
// [SECTION] Codes and small records
//-----------------------------------------------------------------------------

// Work that may only run between frames on the main thread, posted through the request slot.
enum RequestCode : int32_t {
    request_none = 0,
    request_new_library = 1,         // served once two frames have passed
    request_free_shapes = 2,         // served once two frames have passed
    request_barrier = 3,             // two frames pass, nothing else
    request_sprite_data_bounds = 5,  // served at the next pre-frame step
    request_clear_preview_stage = 6, // served at the next pre-frame step
};

// A snapshot of the request slot's two words, as one reader saw them.
struct RequestSlot {
    int32_t code;
    uint32_t frames;
};

// Which shape list, image collection and render set a library load fills.
enum ShapeTarget : int32_t {
    shape_target_library = 0, // the open library: `shapes`, the preview render set
    shape_target_preset = 1,  // the preset library: `shapes`, the preset render set
    shape_target_import = 2,  // the Import Library window's library: `import_shapes`, the import render set
    shape_target_count = 3,
};

// One choice of a dialog's filter list: its name and the files it shows.
struct FileDialogFilter {
    std::string description;           // "PNG Files (*.png)"; the patterns are added unless it ends in ')'
    std::vector<std::string> patterns; // "*.png"
};
// What the editor's file dialog asks for.
struct FileDialogRequest {
    bool save = false;                 // a save dialog accepts a file that does not exist yet
    std::string title;                 // "Load Effect Library"
    std::string default_path;          // a folder, or a folder and a file name
    std::vector<std::string> patterns; // the first filter, "*.gmr"; empty shows every file
    std::string description;           // the first filter's name, "Glimmora Files"
    std::vector<FileDialogFilter> more_filters; // offered after the first, in this order
};
// Called once with the chosen path, or "" when the dialog was cancelled.
using FileDialogAnswer = std::function<void(Editor &editor, const std::string &path)>;
// Set by tests: answers a request in place of the window (nullopt: the window is shown).
extern std::function<std::optional<std::string>(const FileDialogRequest &request)> file_dialog_test_hook;
struct FileDialogState; // editor/files/file_dialog.h
struct FileDialogDeleter {
    void operator()(FileDialogState *state) const;
};
struct DecodedShape; // render/shape_library.h: a shape image decoded while a library loads
struct ShapeAttach;  // render/shape_library.h: a loaded library's shapes on their way to a render set
// render/gizmo_geometry.h: the overlay's three primitive lists.
struct GizmoLines;
struct GizmoMesh;
struct GizmoPoints;

// An autosave in flight: the writer of the recovery file, started by the main thread.
struct AutosaveSnapshot {
    std::string path; // the recovery file
    WriterProcess writer;
};

// Handle codes shared by the pickers, the gizmo state and the overlay; 0 to 2 are not used.
enum GizmoAxis : int32_t {
    gizmo_axis_x = 3,
    gizmo_axis_y = 4,
    gizmo_axis_z = 5,
    gizmo_axis_none = 6,
};

// The follow-up of the confirm popup.
enum PendingAction : int32_t {
    pending_action_quit = 0,
    pending_action_new_library = 1,
    pending_action_open_dialog = 2,
    pending_action_open_path = 3,
};

// The editor's enum-name tables, each a map from an enum value to its constant name.
enum NameTable : uint32_t {
    name_table_billboard_alignment,
    name_table_emission_shape,
    name_table_ribbon_emission_shape,
    name_table_emission_direction,
    name_table_sprite_data_interpolation,
    name_table_ribbon_generation,
    name_table_line_end_behaviour,
    name_table_rotation_options,
    name_table_path_extrusion,
    name_table_easing,
    name_table_noise_type,
    name_table_view_mode,
    name_table_path_generator,
    name_table_vector_type,
    // Three more tables that the property panels fill.
    name_table_panel_first,
    name_table_count = name_table_panel_first + 3,
};

//-----------------------------------------------------------------------------
// [SECTION] Records of the editor's tables
//-----------------------------------------------------------------------------

// One particle image of the shapes library, keyed by the XXH64 (seed 0) of its stored bytes.
struct Shape {
    gmr_str256 name;                // file name of the image; "default_shape" for the built-in one
    kiln_atlas_region *image;       // first frame's region; further frames follow it
    uint32_t import_filter;         // 1: converted to white with alpha
    uint32_t preview_frame;         // frame the thumbnail shows
    kiln_atlas_region *animated_image; // same as image for multi-frame shapes, else null
    uint32_t frame_count;
    gmr_str256 id_name;             // name at creation, kept through renames
    float frame_value;
    float width, height;            // one frame, in pixels
    gmr_stream image_bytes;         // the stored file bytes, from the library allocator
    uint64_t hash;
};

// One named window layout: its Dear ImGui ini text, carrying the fixed layout's section.
struct WindowLayout {
    gmr_str32 name;       // at most 31 characters: a longer entry name keeps its first 31
    gmr_stream ini_text;  // exactly the entry's bytes
};

// A posted notification: a small timed window that rises into the bottom right corner, stays for
// a time that grows with its text, then slides out to the right. Positions are in Dear ImGui's
// display units.
struct Notification {
    gmr_str256 title;      // copied at posting; longer titles keep their first 255 characters
    gmr_stream body;       // formatted at posting; owned by the record, freed when it is removed
    const char *icon;      // one icon glyph, not copied: posters pass literals
    uint32_t id;           // never 0, which callers of the once forms hold for "none posted yet"
    float target_x;        // where the window moves toward
    float target_y;        // 0 until the window has been measured
    float x, y;            // where the window is
    float slide_speed;     // added to x per frame once expired; grows by half each frame
    uint32_t expire_time;  // notification clock value after which the window leaves
    bool show_ok;
    bool show_crash_folder; // set by the poster after posting
    bool show_open_set_aside; // the "Open" button of a recovery file set aside (`set_aside_recovery`)
    int32_t frames_drawn;
    PropertyKeyEntry property_entry; // all zero unless posted with a known property key
};

struct HelpTopic {
    gmr_str64 title;
    gmr_str256 keywords;
    gmr_stream *page; // owned by the topic
    uint32_t category;
    bool open;
    bool scroll_to;
};

struct HelpCategory {
    gmr_str32 title;
    gmr_vector<uint64_t> topics;
    bool open;
};

// A help page's picture: the renderer image and the region Dear ImGui draws it through. Held by
// pointer, so a region keeps its address while the renderer still reads frames that drew it.
struct HelpImage {
    kiln_atlas_region region; // width and height: the picture's size in pixels
    kiln_image_handle image;
};

// A timeline bookmark of the Preview window.
struct PreviewBookmark {
    float time; // ms
    gmr_str64 label;
    uint32_t flags; // 1: start time, 2: end time
};

// Per-effect post-processing values.
struct PostProcessSettings {
    float exposure = 1.0f;
    float white_point = 1.0f;
    float contrast = 1.0f;
    float saturation = 1.0f;
    float bloom_threshold = 1.0f;
    float bloom_knee = 0.5f;
    float bloom_alpha = 0.4f;
    int32_t bloom_mip_levels = 7;
    float vignette_strength = 0.0f;
    float vignette_radius = 0.65f;
    float chromatic_aberration = 0.0f;
    float lift[3] = {0.0f, 0.0f, 0.0f};
    float gamma[3] = {1.0f, 1.0f, 1.0f};
    float gain[3] = {1.0f, 1.0f, 1.0f};
    float radial_blur = 0.0f;
    float blur_centre[2] = {0.5f, 0.5f};
    float blur_falloff = 1.0f;
    float blur_radius = 1.0f;
    float blur_radius_falloff = 0.5f;
    float sharpen = 0.0f;
    bool use_effect_position = true;
};

// The edit state of one library item, keyed by the item's id (its user-data word). The history,
// snapshots, path undo stacks and saved colour graphs join it with the history panel.
inline constexpr uint32_t kNoGraphType = 101;
inline constexpr uint32_t kNoRevision = 0xFFFFFFFFu;

// The frozen copy of one item at the initial revision. The record indexes inside `settings`
// name copies owned by the snapshot (kept in the library's record storage).
struct ItemSnapshotNode {
    gmr_effect_descriptor *item = nullptr;
    // The descriptor's block from `loop_length` through `state_flags`.
    uint8_t settings[offsetof(gmr_effect_descriptor, warmup_time) - offsetof(gmr_effect_descriptor, loop_length)] = {};
    gmr_str64 name{};
    uint32_t ribbon_flags = 0;
    uint32_t effect_flags = 0;
    float warmup_time = 0.0f;
    float noise_base_offset_range = 0.0f;
    uint32_t sort_passes = 0;
    float emitter_handle[3] = {};
    gmr_vector<ItemSnapshotNode> children{};
};

// History categories: how a revision is replayed.
enum HistoryCategory : uint32_t {
    kHistoryProperty = 0,
    kHistoryGraph = 1,
    kHistoryGraphSettings = 2,
    kHistoryPath = 3,
    kHistoryHue = 4,
    kHistoryMoved = 5,
    kHistoryCopied = 6,
    kHistoryForces = 7,
};

// One revision of an effect. The entry owns its change stream and vectors; a copy moves the
// stream's block with it, so the source is then not freed.
struct HistoryEntry {
    int32_t graph_index = -1;
    uint32_t graph_type = kNoGraphType;
    gmr_effect_descriptor *item = nullptr;
    gmr_stream changes{};
    uint32_t category = kHistoryProperty;
    gmr_vector<gmr_vec3> path_nodes{};
    gmr_vector<gmr_vec3> second_path_nodes{};
    uint32_t path_selector = 0; // 0 first path, 1 second, 2 both
    gmr_vector<gmr_effect_descriptor *> child_order{};
    uint32_t revision = 0;
    gmr_str512 description{};
    float hue = 0.0f;
    float hue_scale = 1.0f;
    uint64_t state_hash = 0;
    uint8_t is_current = 0;
    uint8_t relink_shape = 0;
    uint8_t refresh_base_colours = 0;
};

// A property row's finished edit of a graph-backed value; the Properties window turns each into a
// history entry in the frame it was made (Editor::RecordGraphEdit).
enum PropertyChangeKind : uint32_t {
    property_change_first_node = 74,    // the graph's first node, edited through the row
    property_change_uniform_size = 104, // the uniform-size toggle of graph types 4, 30 and 60
};

struct PropertyChange {
    uint32_t graph_type;
    uint32_t kind;       // a PropertyChangeKind, or a graph editor's message kind
    gmr_graph_node node; // the edited node after the edit
    uint8_t flag;        // first-node edits: the graph holds angles (radians), shown in degrees
};
static_assert(sizeof(PropertyChange) == 48, "a change record is 48 bytes");

// A property as the Properties window shows it (Editor::shown_properties).
struct ShownProperty {
    gmr_str64 label;  // "Base Spawn Rate"
    gmr_str32 format; // "%.2f"; empty for a widget without one
};

// Defined with the property tables: PropertyChangeList, a vector of PropertyChange.
struct GraphRowDesc; // editor/graph/graph_row.h

// The colour-gradient bar's per-item state. Stops are named by the red graph's node; the pointers
// are only compared against the graph's current nodes, never followed on their own, as an undo or
// a paste may have replaced the nodes since.
struct GradientEditState {
    gmr_graph_node *hovered_stop = nullptr; // under the mouse, or the stop the popup edits
    gmr_graph_node *dragged_stop = nullptr;
    uint8_t popup_open = 0;       // hover detection is frozen while the popup is open
    float click_position = 0.0f;  // 0.001..1: where the popup was opened; new stops go there
    uint8_t changed = 0;          // the colour ramp is rebuilt at the end of the frame
};

struct ItemEditorState {
    ItemSnapshotNode snapshot{};
    gmr_vector<gmr_vector<gmr_vec3>> path_undo_snapshots[2]{}; // copies of the control points, per path
    uint32_t path_undo_position[2] = {0, 0};
    int32_t path_undo_recorded[2] = {-1, -1}; // the undo position last recorded in the history; -1 none
    // Path tools.
    bool path_transform_open = false; // the path gizmos work only while the Transform section is open
    bool path_preview_active = false; // a path modifier shows its preview in the scratch node arrays
    bool path_tools_open = false;     // path editing enabled
    bool free_draw = false;
    PathToolSettings path_tools{};
    // Library tree and windows.
    bool tree_node_open = false;
    bool tree_force_open = false;
    bool tree_force_closed = false;
    bool tree_filtered_out = false;
    bool author_notes_open = false;
    bool insights_stale = true; // set by every edit, history and undo operation on the item
    bool markdown_raw_view = false;
    bool author_notes_take_keyboard = false; // the notes box, opened for editing, takes the keyboard
    bool author_notes_cursor_to_end = false; // and its cursor goes to the end of the notes
    int author_notes_raw_frame = -1;         // the last interface frame that showed the notes box
    bool sprite_data_baking = false;
    bool initial_revision_recorded = false;
    gmr_stream author_notes{};
    gmr_stream insights{};
    float item_rect[4] = {};
    // The item whose history covers this one: itself outside an effect, else its effect.
    gmr_effect_descriptor *root_item = nullptr;
    // Null for top-level items and the children of folders.
    gmr_effect_descriptor *parent_item = nullptr;
    uint32_t revision_index = kNoRevision;
    uint32_t entry_count = 0;
    uint32_t last_graph_type = kNoGraphType; // the graph last shown for the item
    uint32_t history_graph_type = kNoGraphType;
    // Accumulators of the spin dials: base roll, pitch, yaw, then their variations.
    float spin_accumulators[6] = {};
    float hue_shift = 0.0f;
    float hue_scale = 1.0f;
    // Copies of the colour-over-time graphs (red, green, blue) that a hue shift starts from.
    gmr_graph base_colours[3] = {};
    gmr_vector<HistoryEntry> entries{}; // an effect's history; entry 0 is the initial revision
    bool tree_quiet_close = true;
    float properties_scroll[2] = {};
    // The colour-gradient bar: [0] for the colour-over-time graphs (red of type 48), [1] for others.
    GradientEditState gradient_edit[2]{};
    // Timeline bookmarks and the loop window they set (ms, 0 = not set).
    gmr_vector<PreviewBookmark> bookmarks{};
    float loop_start_time = 0.0f;
    float loop_end_time = 0.0f;
    PostProcessSettings preview_post_process{};
    PostProcessSettings animation_post_process{};
};

ItemEditorState *ItemStateMapAt(gmr_storage_map<ItemEditorState> *map, uint64_t id);
// Sets the solo-play flag on the item and every descendant.
void MarkSubtreeForSoloPlay(Editor *editor, gmr_effect_descriptor *item);
// A name no sibling that is not removed has, made from `source` by numbering its base.
gmr_str64 *MakeUniqueItemName(gmr_str64 *out, const gmr_vector<gmr_effect_descriptor *> *siblings, const gmr_str64 *source);
// Rewrites the colour graphs of `set` from the state's base colours turned by `hue` degrees.
void HueShiftColorGraphs(ItemEditorState *state, gmr_graph_set *set, float hue, float scale);
// Appends "key=value" with the item's value text, and a graph's node lines with its key.
void LogPropertyToEntry(gmr_effect_descriptor *item, HistoryEntry *entry, const char *key);

// An emitter that spawns from another ("Other Emitter", "Spawn on Ribbon") and the emitter it names
// by path hash: a rename or move of the paired emitter must re-point the link.
struct EmitterLink {
    gmr_effect_descriptor *emitter;
    gmr_effect_descriptor *paired;
};
// Appends the links of the item and all its descendants.
void CollectEmitterLinks(Editor &editor, gmr_effect_descriptor *item, gmr_vector<EmitterLink> *links);

// The buffer behind one rename field of the library panel: the name being typed and whether the
// last rename was refused because a sibling holds the name.
struct RenameField {
    gmr_str64 text{};
    uint8_t name_exists = 0;
};

// A structural change of the library tree asked for while a window walks it, carried out at the
// start of the next interface frame. Items are named by path hash across frames.
enum PendingMoveKind : uint32_t {
    pending_move_place = 0,
    pending_move_into_folder = 1,
    pending_move_copy_emitter = 2,
    pending_move_clone = 3,
    pending_move_paste = 4,
};
struct PendingMove {
    uint64_t source; // path hash of the item acted on; 0 when the kind takes none
    uint64_t target; // path hash of the item it goes to; 0 when the kind takes none
    uint32_t after;  // 0 before the target, 1 after it
    uint32_t kind;   // a PendingMoveKind, or one of the import kinds 5 to 12
};

// The library row a link asked to be shown: pulsed until it fades out after two seconds. The item
// is named by pointer and checked by tag, as its state may move while the pulse runs.
struct LinkedTreeHighlight {
    gmr_effect_descriptor *item = nullptr;
    double elapsed_us = 0.0;
    uint8_t active = 0;
};

// Appends a row's change record once its edit is finished (or when `force` is set).
void PushPropertyChange(PropertyChangeList *list, uint32_t kind, uint32_t graph_type, const gmr_graph_node *node,
                        bool force, uint8_t flag);
// The draw functions of the groups that close a run: the run's change records become history
// entries of the effect, of the selected emitter, or of its path.
PropertyRect ApplyEffectGroupChanges(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect,
                                     gmr_effect_descriptor *emitter, PropertyChangeList *changes, uint64_t reserved);
PropertyRect ApplyItemGroupChanges(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect,
                                   gmr_effect_descriptor *emitter, PropertyChangeList *changes, uint64_t reserved);
PropertyRect ApplyPathGroupChanges(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect,
                                   gmr_effect_descriptor *emitter, PropertyChangeList *changes, uint64_t reserved);
void LogGraphToEntry(HistoryEntry *entry, gmr_graph *graph);

// The graph editor's record for one graph type: which graphs of which item it shows (up to three
// linked ones, such as an area's width, height and depth), how the plot is labelled, and the
// canvas's transient state. Graphs are named by id and resolved against the open library each
// time they are used, so a slot never holds a pointer into graph storage.
inline constexpr uint32_t kGraphSlotGraphs = 5;
struct GraphEditorSlot {
    gmr_graph_id graphs[kGraphSlotGraphs]; // the first graph_count in use; type 101 when not
    uint32_t highlighted;                  // index into graphs of the graph the canvas edits
    uint32_t graph_count;                  // 1 to 3
    float menu_frame, menu_value;          // the node menu's edit fields
    gmr_effect_descriptor *owner;          // receives the history entries of every edit; may be null
    gmr_emitter_path *path;                // graph slots leave it null
    uint32_t graph_type;                   // the slot's own type, its index in graph_slots
    int32_t selected_node;                 // -1: none
    int32_t selected_left_handle, selected_right_handle;
    gmr_graph_node *hovered_node;
    gmr_graph_node *menu_node;
    gmr_graph backup_graphs[kGraphSlotGraphs]; // taken when a loop-length drag begins
    float loop_length_at_drag;
    const char *y_label, *alt_y_label, *x_label, *title, *plot_id;
    uint8_t uniform_labels;  // size graphs show their uniform-size ("Size") labels
    uint8_t view_fitted;     // set once the plot was fitted; kept for the rest of the run
    uint8_t is_angle;        // values in radians, shown in degrees
    uint8_t node_moved;
    uint8_t ms_time_axis;    // the time axis is in milliseconds rather than 0 to 1
    uint8_t loop_line_active;
    uint8_t loop_drag_active;
    uint8_t loop_scale_nodes;
    uint8_t menu_fields_loaded;
};

// The graph editor window's fixed identifier, its title while no graph is open, and its hint then.
inline constexpr const char *kGraphWindowId = "###graphs1";
inline constexpr const char *kGraphWindowEmptyTitle = "Graphs###graphs1";
inline constexpr const char *kGraphWindowHint = "Select a graph to edit in the Attributes list for an Effect or Emitter.";

// The graph canvas's colours (Editor::graph_colours), packed as Dear ImGui colours.
enum GraphColour : uint32_t {
    graph_colour_node,          // node points, handle points of multi-node graphs
    graph_colour_eased_handle,  // handle points of two-node graphs
    graph_colour_selected,      // the node or handle under the cursor or being dragged
    graph_colour_graph,         // + k: the highlighted graph's curves when it is linked graph k
    graph_colour_dim_graph = graph_colour_graph + 3, // + k: the other linked graphs' curves
    graph_colour_handle_line = graph_colour_dim_graph + 3,
    graph_colour_faint_line,    // guide lines, and a curve without its oscillator
    graph_colour_loop_line,
    graph_colour_limit_line,
    kGraphColourCount,
};

// Which graph of a newly selected item stands for the graph type shown now; 101 when none does.
uint32_t ResolveGraphTypeForEmitter(uint32_t graph_type, const gmr_effect_descriptor *item);
// Display names of a force's space and of a force type.
const char *SpaceName(uint32_t space);
const char *ForceTypeName(uint32_t type);
// The number of tooltip texts; ids run from 0 to one below it.
inline constexpr uint32_t kTooltipCount = 497;

// A built-in gradient of the colour editor: the red, green and blue graphs of its stops, each
// with nodes in buckets of 8.
struct GradientPreset {
    gmr_graph red, green, blue;
};
// Empty graphs of the three colour types, ready for nodes.
void InitGradientPreset(GradientPreset *preset);
// The colour editor's palette: 6 rows of 8 opaque colours, red in the low byte.
inline constexpr uint32_t kSwatchColorCount = 48;
extern const uint32_t kSwatchColors[kSwatchColorCount];
// The palette while "color_swatch_popup" is open: the clicked colour with alpha 1, which also
// closes the popup; zeros when nothing was clicked.
ImVec4 ColorSwatchPopup(float ui_scale);
// One IEEE binary16 value (a ramp texel's channel) as a float.
float HalfToFloat(uint16_t half);
// The colour-ramp row a graph set's `color_ramp_id` names, as 256 opaque colours clamped to 0..1;
// false when the id names no row of a bitmap of half-float texels.
inline constexpr uint32_t kColorRampRowTexels = 256;
bool ReadColorRampRow(gmr_effect_library *library, int32_t color_ramp_id, ImVec4 texels[kColorRampRowTexels]);
// The gradient bar from ramp texels: 255 horizontal gradients, texel k to k + 1.
void DrawGradientBarTexels(ImDrawList *draw_list, ImVec2 origin, float width, float height,
                           const ImVec4 texels[kColorRampRowTexels]);
// The frame of an emitter's shape the gradient's preview shows `time_ms` into its loop: by the
// emitter's animation flags, from its start frame and frame rate; 0 for an image without frames.
uint32_t GradientPreviewShapeFrame(uint32_t state_flags, float frame_rate, float start_frame, uint32_t frame_count,
                                   float time_ms, int32_t random_frame);

// Easing curves E(t) over t in 0..1, by easing type (Constant is 0 throughout, unknown types are
// linear).
double EaseValue(const Editor &editor, uint32_t easing_type, double t);
double EaseInOutCubic(double t);
double EaseOutInCubic(double t);

struct EasingPoint {
    double x, y;
};

struct DebugValue {
    gmr_str32 name;
    float value;
};

// The selected range of path nodes and the nodes the pointer is on; -1 = none.
struct PathSelection {
    int32_t first = -1;
    int32_t last = -1;
    int32_t hovered = -1;
    int32_t context_menu = -1;
    int32_t shift_anchor = -1;
    int32_t gizmo = -1;
    bool changed = false;
    bool click_consumed = false;
};

// The path tools' Transform values, shared by the path gizmo.
struct PathTransform {
    int32_t influence_count = 4;
    int32_t translation_type; // 0 weighted, 1 chain
    int32_t rotation_type;    // 0 whole path, 1 weighted, 2 split
    int32_t scale_type;       // 0 whole path, 1 weighted
    int32_t gizmo_mode;       // 0 translate, 1 rotate, 2 scale
    float values[3];
    float previous_values[3];
    float uniform_scale;
    float previous_uniform_scale;
    int32_t pivot_node = -1; // -1: centre of the range
    bool chain_saved;
    gmr_vec3 gizmo_position;
    gmr_vec3 pivot;
};

// The shape atlas and the colour-ramp texture of one particle renderer: the collections whose
// regions the shaders and the Shapes window read, and the packed images made from them.
struct ShapeImages {
    kiln_image_collection shape_collection;
    kiln_image_collection color_ramp_collection;
    kiln_image_handle shape_atlas;
    kiln_image_handle color_ramp_image;
    uint32_t color_ramp_count; // ramp bitmaps in the colour-ramp texture; 0 for the blank one
};

// Everything needed to draw the sprites and ribbons of one stage.
struct ParticleRenderer {
    kiln_layer_handle layer; // "Glimmora Layer"
    kiln_shader_handle fragment_shader;
    kiln_shader_handle vertex_shader;
    kiln_pipeline_template *particle_pipeline; // "Glimmora pipeline"
    kiln_pipeline_template *ribbon_pipeline;   // "ribbon render pipeline"
    kiln_shader_handle ribbon_vertex_shader;
    kiln_shader_handle ribbon_fragment_shader;
    kiln_shader_handle ribbon_compute_shader;
    kiln_compute_handle ribbon_compute; // "ribbon_emitters"
    ShapeImages images;
    kiln_sampler_handle sampler;
    uint32_t draw_instructions[4]; // this frame's instruction of each sprite layer
    uint32_t color_ramp_index;
    uint32_t shape_atlas_index;
    uint32_t gpu_shape_buffer_index;
    uint32_t sampler_index;
    uint32_t emitter_properties_index;
    kiln_uniform_buffer_handle uniform_buffer; // "gmr uniform", one ParticleUniforms per frame in flight
    kiln_buffer *emitter_properties; // 32-byte sprite-property records
    kiln_buffer *gpu_shapes;         // 48-byte GPU shape entries
    kiln_camera camera;
    kiln_timer timer; // never ticked: it supplies the factor and step of a fresh frame
    kiln_execution_timeline *timeline;
    kiln_vec4 frustum[6];
    uint32_t width, height;
    // What each of the layer's two frames holds (by the layer's frame number): the step of the
    // stage its sprites were handed over from, how many there are and how long that step was. A
    // draw follows the sprites' links into the previous frame only when it holds the step just
    // before the current one.
    struct HandedSprites {
        uint64_t step;
        uint32_t count;
        bool held;
        float step_ms;
    } handed[2];
};

// Host staging buffers of one ribbon upload, one triple per frame in flight.
struct RibbonStagingSet {
    kiln_buffer *instances[2];
    kiln_buffer *segments[2];
    kiln_buffer *emitters[2];
    gmr_ribbon_mesh_sizes mesh_sizes; // of a one-segment ribbon
};

//-----------------------------------------------------------------------------
// [SECTION] Sprite-data bounds
//-----------------------------------------------------------------------------

// The measuring of one baked effect's frames on the GPU (render/sprite_data_playback.cpp). It
// runs a bounded slice of frames at a time so a long recording never stalls the interface; the
// manager is null when no measuring runs.
struct SpriteDataBoundsJob {
    gmr_animation_mananger *manager = nullptr;
    uint64_t key = 0;              // of the effect's sprite data in the manager
    uint32_t frame_count = 0;      // frames measured, cut to the manager's frame table
    uint32_t next_frame = 0;
    float time_ms = 0.0f;
    float frame_ms = 0.0f;
    float end_time = 0.0f;
    uint32_t compressed_frames = 0;
    bool ribbons = false;
    // The counts the bounds tasks read in place of the manager's draw info.
    uint32_t sprite_total = 0;
    uint32_t segment_total = 0;
    kiln_buffer *readback = nullptr;         // the sprite groups' records, zeroed at the start
    kiln_buffer *ribbon_readback = nullptr;  // the ribbon groups' records
    kiln_buffer *offset_staging = nullptr;   // the one sprite offset
    kiln_buffer *instance_staging = nullptr; // the one animation instance
    // The graph's "Buffer Offsets" and "Animation Instances": device buffers of the job, imported
    // into each frame's graph, as a transient buffer released at the end of one immediate graph
    // is released again by the next.
    kiln_buffer *offsets = nullptr;
    kiln_buffer *instances = nullptr;
    uint32_t offsets_index = 0xFFFFFFFFu;
    uint32_t instances_index = 0xFFFFFFFFu;
    kiln_execution_timeline *timeline = nullptr;
    uint32_t graph_index = 0xFFFFFFFFu;      // a temporary GPU graph buffer's; none is made
};

// The copy of one manager's baked sprites into the billboard source (render/sprite_data_playback.cpp),
// a piece at a time through one small staging buffer, so that a long recording never stalls the
// interface; the manager is null when no copy runs.
struct SpriteDataUploadJob {
    gmr_animation_mananger *manager = nullptr;
    uint64_t copied = 0; // bytes of the manager's sprites already in the billboard source
    uint64_t total = 0;
};

// The copy of one effect's recording into the bake's manager for the preview
// (editor/preview/sprite_data_bake.cpp). The main thread reads the effect and starts the copy on
// `bake_thread`, so whatever waits for a bake (file jobs, a new library, the window's close, the
// next bake) waits for it too; the thread copies the recorded sprites and sets `finished`; the main
// thread then joins it and takes the manager. `effect` is set while one runs.
struct SpriteDataLoadJob {
    const gmr_effect_descriptor *effect = nullptr; // compared, never read through
    const gmr_sprite_data *recording = nullptr;    // as asked: null for the library's own
    gmr_sprite_data_load load{};
    std::atomic<bool> finished{false};
};

//-----------------------------------------------------------------------------
// [SECTION] Request hooks
//-----------------------------------------------------------------------------

// What serving a request runs, supplied by the parts of the editor that own that work. A hook
// left null is skipped; the request is still cleared.
struct RequestHooks {
    void (*new_library)(Editor *editor);           // code 1: replace the open library by an empty one
    void (*deselect_all)(Editor *editor);          // code 2, before the shapes are freed
    void (*release_shape_images)(Editor *editor);  // code 2: the renderer's side of the shape list
    void (*update_preview_camera)(Editor *editor); // code 5, first
    void (*compute_export_bounds)(Editor *editor); // code 5: sprite-data bounds of the export
};

//-----------------------------------------------------------------------------
// [SECTION] The editor object
//-----------------------------------------------------------------------------

inline constexpr uint32_t kPathScratchNodes = 2048;

struct Editor {
    // ---- shape rename modal ----
    gmr_str256 shape_rename_buffer{};
    bool shape_rename_popup = false;
    Shape *shape_rename_target = nullptr;

    // ---- edit clipboard ----
    gmr_effect_descriptor *clipboard_item = nullptr;
    bool clipboard_has_item = false;
    gmr_graph graph_clipboard{};
    bool graph_clipboard_full = false;
    uint32_t graph_clipboard_type = 0;
    gmr_graph copied_force_graph{};
    bool copied_force_has_graph = false;
    // The force clipboard: one copied force for the whole run, never emptied. Its graph set is
    // always gmr_INVALID; the profile curve is copied_force_graph. A Noise force of a particle
    // emitter brings the emitter's noise settings (noise step x, y, z, offset variation, speed
    // bias) and its five noise graphs along.
    gmr_emitter_force copied_force{};
    float copied_noise_settings[5] = {};
    gmr_graph copied_noise_graphs[5]{};
    bool force_copied = false;
    bool copied_force_has_noise = false;
    gmr_graph copy_scratch_graph{};
    gmr_graph paste_scratch_graph{};

    // ---- change recording ----
    gmr_str256 value_before_edit{}; // a recording drag widget's value text when it became active
    HistoryEntry pending_copy_entry{};
    bool copy_recording = false;
    bool copy_changed = false; // the copy changed a path, which the change stream does not carry
    gmr_effect_descriptor *paste_source_item = nullptr;
    bool properties_copied = false;
    // Key lookups of the history, filled on first use: the text form's key types, and graph
    // type ids by graph key (XXH64 of the key).
    gmr_data_type_dictionary history_key_types{};
    gmr_storage_map<uint32_t> graph_types_by_key{};

    // ---- particle renderers ----
    ParticleRenderer preview_render_set{};
    ParticleRenderer preset_render_set{};

    // ---- ribbon upload staging ----
    RibbonStagingSet preview_ribbon_staging{};
    RibbonStagingSet preset_ribbon_staging{};

    // ---- fixed-step timer ----
    kiln_timer update_timer{};

    // ---- preview input and cameras ----
    double mouse_track[4] = {};
    GLFWwindow *captured_window = nullptr;
    uint32_t drag_capture_id = 0;
    GLFWwindow *drag_capture_window = nullptr;
    // The window's keys, characters, mouse buttons, pointer and close requests, handed to Dear
    // ImGui a frame at a time.
    InputQueue input_queue;
    kiln_camera preview_camera{};
    kiln_camera animation_camera{};
    kiln_camera preset_camera{};
    gmr_vec3 camera_ray{};
    uint32_t camera_clipboard[9] = {};
    bool camera_clipboard_valid = false;
    bool effect_drag_restarted = false;
    bool trail_active = false;
    gmr_vec3 trail_anchor{};
    gmr_vec3 trail_last_position{};
    float trail_start_clock = 0.0f;
    // The preview's view and projection as last written to its uniform buffer; the screen rays
    // read them here, as the mapped buffer of the frame in flight may be two frames old.
    ParticleUniforms preview_camera_uniforms{};

    // ---- sprite-data GPU resources ----
    // Baked data uploaded once after a bake or load; the billboard source has its own memory pool.
    kiln_buffer *sprite_data_billboard_source = nullptr;
    kiln_buffer *sprite_data_ribbon_segments = nullptr;
    kiln_buffer *sprite_data_gpu_shapes = nullptr;
    kiln_buffer *sprite_data_emitter_properties = nullptr;
    kiln_buffer *sprite_data_ribbon_emitters = nullptr;
    kiln_buffer *sprite_data_ribbon_instances = nullptr;
    kiln_buffer *sprite_data_ribbon_emitter_states = nullptr;
    kiln_buffer *sprite_data_bounds_boxes = nullptr;
    kiln_buffer *sprite_data_ribbon_bounds_boxes = nullptr;
    uint32_t sprite_data_gpu_shapes_index = 0xFFFFFFFFu;
    uint32_t sprite_data_billboard_source_index = 0xFFFFFFFFu;
    uint32_t sprite_data_emitter_properties_index = 0xFFFFFFFFu;
    uint32_t sprite_data_ribbon_segments_index = 0xFFFFFFFFu;
    uint32_t sprite_data_ribbon_instances_index = 0xFFFFFFFFu;
    uint32_t sprite_data_ribbon_emitters_index = 0xFFFFFFFFu;
    uint32_t sprite_data_ribbon_emitter_states_index = 0xFFFFFFFFu;
    uint32_t sprite_data_color_ramp_index = 0xFFFFFFFFu;
    uint32_t sprite_data_bounds_index = 0xFFFFFFFFu;
    uint32_t sprite_data_ribbon_bounds_index = 0xFFFFFFFFu;
    // Per frame in flight, filled by the main loop from the animation manager's per-frame lists.
    kiln_buffer *sprite_data_offset_staging[2] = {};
    kiln_buffer *sprite_data_ribbon_offset_staging[2] = {};
    kiln_buffer *sprite_data_instance_staging[2] = {};
    uint32_t sprite_data_staging_frame = 0; // the frame in flight the last staging filled
    gmr_gpu_shapes *sprite_data_shapes = nullptr;
    kiln_shader_handle sprite_data_playback_shader{};
    kiln_shader_handle ribbon_data_playback_shader{};
    kiln_shader_handle sprite_data_bounds_shader{};
    kiln_shader_handle ribbon_data_bounds_shader{};
    kiln_compute_handle sprite_data_compute{};
    kiln_compute_handle ribbon_data_compute{};
    kiln_compute_handle sprite_data_bounds_compute{};
    kiln_compute_handle ribbon_data_bounds_compute{};
    // The playback's ribbon meshes: the live ribbon mesh read through the playback's block.
    kiln_shader_handle ribbon_playback_geometry_shader{};
    kiln_compute_handle ribbon_playback_geometry_compute{};
    // The playback's billboards pulled from their buffer ("compute billboard template").
    kiln_shader_handle sprite_data_billboard_vert_shader{};
    // The measuring of baked frames, a slice of frames per displayed frame (SpriteDataBoundsJob).
    SpriteDataBoundsJob sprite_data_bounds{};
    // The copy of baked sprites into the billboard source, a piece per displayed frame for the
    // preview, through a staging buffer kept for it.
    SpriteDataUploadJob sprite_data_upload{};
    kiln_buffer *sprite_data_upload_staging = nullptr;
    // The export's bounds (request 5) run over several displayed frames: the next marked effect
    // to measure, and whether the request is still being served.
    uint32_t export_bounds_next_effect = 0;
    bool export_bounds_running = false;

    // ---- renderer connection ----
    kiln_context *render_context = nullptr;
    kiln_device *render_device = nullptr;
    kiln_window window{};
    kiln_imgui imgui_renderer{};

    // ---- editor renderer objects ----
    kiln_atlas_region preview_tab_image{};
    kiln_atlas_region preset_image{};
    kiln_atlas_region animation_tab_image{};
    kiln_atlas_region gradient_preview_image{};
    kiln_atlas_region import_preview_region{};
    kiln_atlas_region import_preview_alpha_region{};
    // Shaders of the editor's own passes; a shader missing from "resources.pkg" is the zero handle.
    kiln_shader_handle static_sprite_frag_shader{};
    kiln_shader_handle solid_sprite_shader{};
    kiln_shader_handle alpha_sprite_shader{};
    kiln_shader_handle anim_billboard_vert_shader{};
    kiln_shader_handle imgui_frag_shader{};
    kiln_shader_handle ground_grid_frag_shader{};
    kiln_shader_handle ground_grid_vert_shader{};
    kiln_shader_handle fullscreen_vert_shader{};
    kiln_shader_handle tonemap_frag_shader{};
    kiln_shader_handle composite_bloom_frag_shader{};
    kiln_shader_handle composite_soft_particles_frag_shader{};
    kiln_shader_handle widget_vert_shader{};
    kiln_shader_handle widget_frag_shader{};
    kiln_shader_handle widget_mesh_vert_shader{};
    kiln_shader_handle widget_line_vert_shader{};
    kiln_shader_handle widget_line_frag_shader{};
    kiln_pipeline_template *gmr_pipeline = nullptr;               // "gmr pipeline"
    kiln_pipeline_template *compute_billboard_pipeline = nullptr; // "compute billboard template"
    kiln_pipeline_template *ground_plane_pipeline = nullptr;      // "Ground Plane"
    kiln_pipeline_template *widget_pipeline = nullptr;            // "Widget Pipeline"
    kiln_pipeline_template *widget_mesh_pipeline = nullptr;       // "Widget Mesh Pipeline"
    kiln_pipeline_template *widget_line_pipeline = nullptr;       // "Widget Line Pipeline"
    kiln_pipeline_template *shape_preview_pipeline = nullptr;     // "Shape Preview"
    kiln_pipeline_template *tonemap_pipeline = nullptr;           // "Tonemap"
    kiln_pipeline_template *imgui_sprite_blend_pipeline = nullptr; // "ImGui Sprite Blend"
    kiln_pipeline_template *pass_through_pipeline = nullptr;      // "pipeline_pass_through"
    kiln_sampler_handle repeat_sampler{};
    uint32_t repeat_sampler_index = KILN_NO_INDEX;
    kiln_image_handle checker_image{};
    uint32_t checker_image_index = KILN_NO_INDEX;
    gmr_str256 default_shape_name{};
    kiln_layer_handle anim_billboard_layer{};   // "Anim Billboard Layer"
    kiln_context *export_context = nullptr;     // windowless, for the Export window's captures
    kiln_layer_handle export_billboard_layer{}; // "Export Billboard Layer"
    // Overlay geometry, one buffer per frame in flight.
    kiln_buffer *widget_vertex_buffers[2] = {};
    kiln_buffer *widget_index_buffers[2] = {};
    uint32_t widget_index_count = 0;
    kiln_layer_handle widget_mesh_layer{}; // "Widget Mesh Layer"
    uint32_t sphere_draw_index = 0;
    uint32_t sphere_index_count = 0;
    uint32_t sphere_first_index = 0;
    uint32_t sphere_vertex_offset = 0;
    kiln_buffer *mesh_instance_buffers[2] = {};
    uint32_t mesh_instance_count = 0;
    kiln_buffer *line_instance_buffers[2] = {};
    uint32_t line_count = 0;
    uint32_t widget_vertex_count = 0;
    // The running emitter's size the edited path was last shown scaled by.
    gmr_vec3 cached_emitter_scale{1.0f, 1.0f, 1.0f};
    // Set by the Effect Offset row each frame it draws: true while its drag is active.
    bool effect_offset_active = false;
    kiln_shader_handle image_processor_shader{};
    kiln_shader_handle downsampler_shader{};
    kiln_shader_handle upsampler_shader{};
    kiln_compute_handle image_processor_compute{}; // "Image Processor"
    kiln_compute_handle downsampler_compute{};     // "Downsampler Compute"
    kiln_compute_handle upsampler_compute{};       // "Upsampler Compute"
    // The library's GPU graph records, one device copy per frame in flight.
    kiln_buffer *gpu_graph_buffers[2] = {};
    uint32_t gpu_graph_indexes[2] = {KILN_NO_INDEX, KILN_NO_INDEX};
    kiln_buffer *gpu_graph_staging = nullptr;

    // ---- gizmo state ----
    int32_t handle_hover_axis = gizmo_axis_none;
    int32_t handle_active_axis = gizmo_axis_none;
    bool handle_dragging = false;
    gmr_vec3 handle_drag_position{};
    gmr_vec3 handle_drag_offset{};
    float handle_drag_parameter = 0.0f;
    int32_t path_gizmo_hover = gizmo_axis_none;
    int32_t path_gizmo_active = gizmo_axis_none;
    bool path_gizmo_dragging = false;
    gmr_vec3 path_gizmo_drag_centre{};
    float path_gizmo_drag_parameter = 0.0f;
    float path_gizmo_last_angle = 0.0f;
    float path_gizmo_accumulated_angle = 0.0f;
    gmr_vec3 path_frame[3] = {}; // binormal, normal, tangent of the selected range
    PathTransform path_transform{};

    // ---- interface fonts ----
    // By role: default Lato Regular 18 with the icons merged, small Lato Regular 14 (two copies),
    // bold Lato Black 18, italic Lato Italic 18, title Lato Black 28, large Lato Black 23,
    // medium Lato Black 20.
    ImFont *font_default = nullptr;
    ImFont *font_small = nullptr;
    ImFont *font_small_copy = nullptr;
    ImFont *font_bold = nullptr;
    ImFont *font_italic = nullptr;
    ImFont *font_title = nullptr;
    ImFont *font_large = nullptr;
    ImFont *font_medium = nullptr;
    ImFont *heading_font = nullptr; // the headings of the property search results
    gmr_stream font_files[4] = {}; // Lato Regular, Italic, Black and the icon font: the atlas reads them
    bool rebuild_fonts_request = false;

    // ---- Export window request ----
    bool animation_adjusting = false;

    // ---- folders and paths ----
    std::string program_folder;
    std::string user_folder;
    std::string fonts_folder = "fonts/";
    std::string docs_folder = "docs/";
    std::string imgui_ini_path;
    std::string config_path;
    std::vector<std::string> crash_extra_files;
    std::string window_layouts_name = "window_layouts.dat";

    // ---- tooltip table ----
    // Texts by tooltip number; the property panels' tooltip table fills it.
    gmr_vector<const char *> tooltips{};

    // ---- layout to apply ----
    gmr_str64 pending_layout{};
    // The fixed arrangement of the main windows; "imgui.ini" and named layouts carry it.
    PaneLayout layout{};

    // ---- name tables ----
    gmr_storage_map<const char *> name_tables[name_table_count]{};
    gmr_str64 library_row_format{};
    gmr_str64 import_shape_row_format{};
    gmr_str256 library_tab_title{};
    bool window_title_unsaved = false; // the main window's title carries the unsaved mark
    const char *vector_type_names[4] = {};

    // ---- property tables ----
    gmr_vector<PropertyGroup> property_groups{};
    gmr_storage_map<PropertyKeyEntry> property_key_map{};
    gmr_storage_map<ForceKeyEntry> force_key_map{};
    gmr_storage_map<PropertyKeyEntry> property_link_aliases{};
    // What the Properties window shows for a property, noted as its rows draw (by item kind and
    // key or graph type): the label without its "##" part and the format its widget prints the
    // value in. History entries name properties and print their values by these.
    gmr_storage_map<ShownProperty> shown_properties{};
    gmr_vector<PropertyReason> property_reasons{};
    // The Properties window's search, drag payload and scroll requests.
    char property_filter[16] = {};
    gmr_storage_map<PropertyRow> property_search_results{};
    uint8_t property_search_dirty = 0;
    uint8_t property_search_focused = 0;
    uint8_t restore_property_scroll = 0;
    PropertyGroupPayload property_drag_payload{};
    // The Image row's handle drag: under way, and whether it moved the handle (one history entry
    // when the button comes up).
    uint8_t image_handle_dragging = 0;
    uint8_t image_handle_changed = 0;
    // Stored by the Forces row while one of its force parameters pulses.
    struct {
        PropertyRect rect;
        uint8_t valid;
    } highlighted_force_rect{};
    // The selection the search results were found for: another selection searches again, so no
    // row is drawn for an item of a kind it was not found for.
    gmr_effect_descriptor *property_search_effect = nullptr;
    gmr_effect_descriptor *property_search_emitter = nullptr;
    gmr_vector<uint32_t> graph_index_tables[3]{}; // effect, emitter, ribbon
    gmr_vector<uint8_t> graph_copy_table{};

    // ---- gradient presets ----
    gmr_vector<GradientPreset> gradient_presets{};

    // ---- colour-gradient editor (editor/properties/emitter/gradient_editor.cpp) ----
    gmr_graph gradient_clipboard[3]{}; // red, green, blue of the copied gradient
    uint8_t gradient_clipboard_full = 0;
    // The preset popup's adjustment, kept for the whole run.
    float gradient_preset_hue = 0.0f; // degrees
    float gradient_preset_brightness = 1.0f;
    float gradient_preset_saturation = 1.0f;
    float gradient_preset_contrast = 1.0f;
    float gradient_preview_time = 0.0f; // ms of the shape preview's loop
    int32_t gradient_preview_random_frame = 0;
    int32_t graph_row_counter = 0; // graph rows drawn this frame: makes button ids unique
    // The colour-gradient bar, its stops and its popup for the item's red, green and blue graphs,
    // with the tinted shape preview beside it. `out_rect` gets the bar's rectangle. The code says
    // what to record: 0 nothing, 1 colour adjusted, 2 palette colour, 3 stop added, 4 stop deleted,
    // 5 stop moved, 6 preset applied, 7 flipped, 8 reset, 9 pasted.
    int32_t DrawColorGradientEditor(const char *label, gmr_effect_descriptor *item, gmr_graph *red,
                                    gmr_graph *green, gmr_graph *blue, PropertyRect *out_rect);
    // "color_gradient_popup" while open: the built-in gradients adjusted by hue, brightness,
    // saturation and contrast; true when one was applied to the three graphs.
    bool GradientPresetsPopup(gmr_effect_descriptor *item, gmr_graph *red, gmr_graph *green, gmr_graph *blue);
    // The popup's copy and paste buttons; 9 when a copied gradient was pasted, else 0.
    int32_t GradientCopyPasteButtons(gmr_effect_descriptor *item, GradientEditState *state, gmr_graph *red,
                                     gmr_graph *green, gmr_graph *blue);
    // The preset popup's adjustment applied to one colour.
    void AdjustPresetColor(float rgb[3]) const;
    // Rebakes the item's colour-ramp row and hands it to the renderer, waiting for the stage.
    void RefreshItemColorRamp(gmr_effect_descriptor *item);

    // ---- notifications ----
    gmr_vector<Notification> notifications{}; // oldest first
    uint32_t next_notification_id = 0;
    int notifications_drawn_frame = -1; // Dear ImGui's frame count when they were last drawn
    // Posting: the body is a printf-style format. The plain and timed forms return the stored
    // record (valid until the next post); the once forms post nothing while a notification with
    // `id` is listed and return the listed or the new id, which the caller passes next time.
    Notification *AddNotification(const char *icon, const char *title, const char *format, ...)
        GMR_PRINTF_FORMAT(4, 5);
    Notification *AddTimedNotification(int32_t extra_milliseconds, const char *icon, const char *title,
                                       const char *format, ...) GMR_PRINTF_FORMAT(5, 6);
    uint32_t AddNotificationOnce(const char *icon, uint32_t id, const char *title, const char *format, ...)
        GMR_PRINTF_FORMAT(5, 6);
    // Also copies the property key's entry (XXH64 of the text in `property_key_map`) for the
    // "Show Related Property" button; an unknown key only leaves the button out.
    uint32_t AddPropertyNotification(const char *icon, uint32_t id, const char *property_key, const char *title,
                                     const char *format, ...) GMR_PRINTF_FORMAT(6, 7);
    // Draws, moves and removes the listed notifications; once per frame inside the ImGui frame (a
    // second call in the same frame does nothing). While the About page is open it draws them
    // itself, so that their buttons answer over it.
    void DrawNotifications();
    // The notifications that ask or warn, brought in front of every page and popup drawn this
    // frame; once per frame after the last of them.
    void RaiseUrgentNotifications();
    // Every notification is measured again and moves to the new right edge: after a change of
    // ui_scale or of the fonts.
    void ResetNotificationLayout();

    // ---- library rows and deleted items ----
    gmr_vector<gmr_effect_descriptor *> library_rows{};
    int32_t tree_cursor = 0;
    gmr_vector<gmr_effect_descriptor *> deleted_items{};
    // The library panel: the filter text, the three rename fields, scroll requests, the export
    // checkboxes' mode, the linked-row pulse and the History window's scroll.
    char library_filter[16] = {};
    RenameField effect_rename{};
    RenameField emitter_rename{};
    RenameField folder_rename{};
    uint8_t tree_scroll_request = 0;    // the row at `tree_cursor` scrolls into view
    uint8_t tree_scroll_to_top = 0;     // a library took the open one's place: its first rows show
    uint8_t export_selection_mode = 0;  // rows of root effects show the export checkbox
    LinkedTreeHighlight linked_tree_highlight{};
    uint8_t history_scrolled = 0;       // the History list was scrolled to its end since shown
    gmr_vector<PendingMove> pending_moves{};
    // ---- library edit operations ----
    // Set by additions at the end of a list; the library panel scrolls to the end and clears it.
    uint8_t library_scroll_to_end = 0;
    // What Undo last brought back of a deleted effect or folder, for Redo to delete again.
    uint32_t restored_effect_index = 0;
    gmr_effect_descriptor *restored_effect = nullptr;
    // A copy of an effect the editor owns outside the library's lists (the History window's
    // preview plays one); freed with the library it belongs to.
    gmr_effect_descriptor *scratch_effect = nullptr;

    // ---- easing curves ----
    gmr_storage_map<gmr_vector<EasingPoint>> easing_curves{};

    // ---- help ----
    gmr_storage_map<HelpTopic> help_topics{};
    gmr_vector<HelpCategory> help_categories{};
    gmr_storage_map<HelpImage *> help_images{}; // each from the library allocator
    gmr_vector<uint64_t> help_history{};
    uint32_t help_history_position = 0;
    bool help_any_category_open = false;
    // Fills the categories and their topics from the registry; a topic whose page is missing
    // from "resources.pkg" or empty is left out.
    void RegisterHelpTopics();
    void AddHelpTopic(const char *title, const char *id, uint32_t category, const char *keywords, const char *file);
    // Records an opened topic (key 0: the home state). Entries after the current one are dropped
    // and the last entry is never repeated.
    void PushHelpHistory(uint64_t key);
    void CloseAllHelpTopics();
    // Opens the topic, marks it to be scrolled to and opens its category; false for an unknown key.
    bool OpenHelpTopic(uint64_t key);
    void DrawHelpWindow();
    // Frees every topic's page, the categories, the pictures' records and the history.
    void FreeHelp();
    // The help pictures' renderer images, before the device goes; their regions stay.
    void ReleaseHelpImages();

    // ---- author notes ----
    // Appends the notes template of an effect or emitter: its opening line, then its children
    // and their subtrees as links. Folders get nothing.
    void WriteAuthorNotesTemplate(gmr_stream *stream, gmr_effect_descriptor *item);
    // One "  * [name](path)" line per child, indented two spaces per depth, each followed by the
    // child's own children one level deeper.
    void WriteChildLinks(gmr_stream *stream, gmr_effect_descriptor *item, uint32_t depth);
    // "Create Author Notes": the template as the item's notes, shown, and the library modified.
    // Nothing happens to an item that already has notes.
    void CreateAuthorNotes(gmr_effect_descriptor *item);
    void DrawAuthorNotesWindow();
    // Gives every item of the library that has an entry in `notes` those notes (its edit state
    // is made when it has none), so the Author Notes window shows them.
    void ApplyAuthorNotes(gmr_effect_library *library, const AuthorNotesByPath &notes);
    // The notes of an item of the import library and of every item below it go to the copy made
    // of it in the open library, item by item.
    void CopyImportedAuthorNotes(gmr_effect_descriptor *source, gmr_effect_descriptor *copy);

    // ---- item edit states ----
    gmr_storage_map<ItemEditorState> edit_states{};
    uint64_t next_item_state_id = 1; // 0 in an item's user-data word: no state yet

    // ---- debug values table ----
    gmr_storage_map<DebugValue> debug_values{};

    // ---- shapes ----
    gmr_storage_map<Shape> shapes{};
    uint64_t default_shape_hash = 0;
    gmr_vector<uint64_t> pending_shape_deletions{};
    uint64_t import_default_shape_hash = 0;
    // Shape images decoded by a load's callback, turned into atlas regions on the main thread.
    std::vector<DecodedShape> *decoded_shapes[shape_target_count] = {};
    // The pixels the queue's shapes hold, counted against one load's budget (the queue is new
    // for each load, and the count starts again with it).
    uint64_t decoded_shape_pixels[shape_target_count] = {};
    // The frames of the queue's kept shapes, against one load's bound of frames.
    uint64_t decoded_shape_frames[shape_target_count] = {};
    // The device's largest image side, read once at start-up for the loading thread.
    uint32_t max_image_size = 0;

    // ---- window layouts ----
    // The named layouts of "window_layouts.dat", in the package's order (the "Layouts" menu's).
    gmr_storage_map<WindowLayout> window_layouts{};
    // Reads the layouts; on a first start (no "imgui.ini" yet) the first one becomes pending.
    void LoadWindowLayouts();

    // ---- settings ----
    gmr_storage_map<gmr_data_entry> settings{};
    gmr_data_type_dictionary setting_types{};
    // What LoadSettings found wrong with "config.cfg", in words for the user; posted once as a
    // notification when the interface exists. Empty when the file was read as written.
    std::string settings_notice;

    // ---- start-up flags ----
    bool show_about = false;
    uint8_t first_run = 0;

    // ---- shortcut latch ----
    bool action_latch = false;
    // What the menu, the toolbar and the shortcuts may do this frame.
    bool can_edit_selection = false;
    bool can_undo = false;
    bool can_redo = false;
    bool can_paste = false;
    bool can_move_up = false;
    bool can_move_down = false;
    bool can_add_emitter = false;
    bool deleted_selection = false;
    bool undo_delete_redo = false;
    bool apply_default_layout = false;
    bool export_sprite_data_available = false;
    float menu_bar_height = 0.0f;
    bool shift_e_held = false;
    uint32_t pause_notice_id = 0;

    // ---- preview stepping ----
    bool step_frame = false;
    bool refresh_once = false;
    bool preview_stage_updated = false;

    // ---- markdown ----
    MarkdownConfig markdown_config{};
    ImVec4 markdown_link_color{};
    ImVec4 markdown_emphasis_color{};

    // ---- key repeat (counted in frames) ----
    bool tree_repeat_active = false;
    float tree_repeat_delay = 25.0f;
    float tree_repeat_interval = 5.0f;
    float tree_repeat_timer = 6.0f;

    // ---- update rates ----
    float updates_per_second = 0.0f;
    float ms_per_update = 0.0f;
    float seconds_per_update = 0.0f;
    float us_per_update = 0.0f;

    // ---- editor clocks ----
    float preview_clock = 0.0f;
    float autoplay_clock = 0.0f;
    float editor_tick_clock = 0.0f;
    uint32_t frames_per_second = 0;
    float animation_frame_clock = 0.0f;
    float update_lerp = 0.0f;

    // ---- path tools ----
    uint32_t free_draw_plane = 0;
    bool generator_dirty = true; // the first preview of a generator is always computed
    std::string path_export_text;

    // ---- stages ----
    gmr_stage *preset_stage = nullptr;
    gmr_stage *preview_stage = nullptr;
    // Steps each stage took from the editor's hand (a recording counts as more than one, a step of
    // no time as none), so that a hand-over knows whether it follows the last one by exactly one step,
    // and how long the last of them was: the time its sprites moved in since the step before.
    uint64_t preset_stage_steps = 0;
    uint64_t preview_stage_steps = 0;
    double preset_step_ms = 0.0;
    double preview_step_ms = 0.0;

    // ---- job hand-shake ----
    uint32_t ui_thread_id = 0;
    std::atomic<int32_t> request_code{0};
    std::atomic<uint32_t> request_frames{0};
    RequestHooks request_hooks{};
    // Written by the recording on the bake thread (through LibraryReportWord) and read by the popup.
    std::atomic<int> bake_stage{0};
    std::atomic<bool> close_requested{false};

    // ---- sprite-data playback mode ----
    int32_t sprite_data_interpolation = 0;
    bool sprite_data_setup_pending = false;

    // ---- trail timeout ----
    int32_t trail_mode_timeout = 0;

    // ---- path selection ----
    PathSelection path_selection{};

    // ---- editor ticks ----
    uint32_t editor_ticks = 0;

    // ---- preview indexes ----
    uint32_t preview_camera_index = 0;
    int32_t refresh_frames = 0;

    // ---- random generator ----
    gmr_random random{};

    // ---- animation managers ----
    gmr_animation_mananger *animation_manager = nullptr;
    gmr_animation_mananger *export_animation_manager = nullptr;

    // ---- pulse timers ----
    double path_toolbar_flash_time = 0.0;
    PropertyKeyEntry highlighted_property{};
    gmr_effect_descriptor *library_flash_item = nullptr;

    // ---- path scratch buffers ----
    gmr_soa_buffer path_scratch_nodes{};
    gmr_soa_buffer path_display_nodes{};
    gmr_soa_buffer partner_display_nodes{};
    // The node arrays the three buffers above are laid out over, in the same order.
    gmr_path_node_arrays path_scratch_arrays[3] = {};

    // ---- Import Library window ----
    gmr_effect_library *import_library = nullptr;
    // The import library's author notes, which go with the items copied out of it.
    AuthorNotesByPath import_author_notes;
    ParticleRenderer import_render_set{};
    gmr_storage_map<Shape> import_shapes{};

    // ---- libraries and graph editor ----
    gmr_effect_library *current_library = nullptr;
    // The open library came from the recovery file of a library never saved: it has no file, and
    // its Save dialog starts where the user last worked rather than in the user folder.
    bool library_recovered_unnamed = false;
    gmr_effect_library *preview_library = nullptr;
    GraphEditorSlot *current_graph = nullptr; // null while the graph editor is closed
    gmr_vector<GraphEditorSlot> graph_slots{}; // one per graph type 0 to 100
    uint8_t graph_blend_or_heat_open = 0;      // the open graph is of type 51 or 52
    uint8_t graph_gradient_mapper_open = 0;    // the open graph is of type 58
    // The canvas's sampled curves: buffer k (0 to 2) holds linked graph k's curve, buffer k + 3 the
    // same curve without its oscillator. Rebuilt every frame in place.
    gmr_vector<EasingPoint> graph_point_buffers[6]{};
    gmr_vector<uint32_t> graph_node_ids{}; // the node ids in drawing order, for drags that re-sort
    uint8_t graph_snap_to_grid = 0;
    uint32_t graph_colours[kGraphColourCount] = {
        IM_COL32(255, 150, 50, 255),  IM_COL32(255, 150, 50, 175),  IM_COL32(75, 175, 75, 255),
        IM_COL32(255, 150, 150, 200), IM_COL32(150, 255, 150, 200), IM_COL32(150, 150, 255, 200),
        IM_COL32(255, 150, 150, 32),  IM_COL32(150, 255, 150, 32),  IM_COL32(150, 150, 255, 32),
        IM_COL32(255, 255, 255, 64),  IM_COL32(255, 255, 255, 30),  IM_COL32(255, 0, 0, 200),
        IM_COL32(255, 60, 60, 110),
    };
    // The graph canvas's popups: the oscillator preview's points, the right-click node menu's
    // opening (open, mouse has been over it, when it opened, where in plot units), the easing
    // tooltip's clock (0 to 1000 ms, never reset) and the font the plots are drawn in (null: the
    // current font).
    float oscillator_preview_x[100] = {};
    float oscillator_preview_y[100] = {};
    uint8_t node_menu_open = 0;
    uint8_t node_menu_hovered = 0;
    uint32_t node_menu_open_time = 0;
    double node_menu_mouse_pos[2] = {};
    float easing_tooltip_timer = 0.0f;
    ImFont *graph_plot_font = nullptr;

    // ---- preview flags ----
    bool preview_paused = false;
    bool preview_trail_mode = false;
    bool magenta_mask = false;
    bool export_manager_loaded = false;
    bool preset_preview_active = false;
    ImVec2 preview_canvas_size{1.0f, 1.0f};
    ImVec2 preview_render_size{1.0f, 1.0f};
    ImVec2 preview_canvas_half{};
    ImVec2 preview_canvas_pos{};
    ImVec2 animation_canvas_size{};
    bool mouse_over_preview = false;
    bool preview_view_visible = false;
    bool animation_view_visible = false;
    bool sprite_data_view_visible = false;
    bool bloom_enabled = true; // "Enable Bloom"
    bool handle_gizmo_enabled = false;
    bool path_node_menu_request = false;
    // Preview timeline.
    int32_t bookmark_drag_index = -1;
    bool bookmark_dragged = false;
    int32_t bookmark_menu_index = -1;
    float bookmark_insert_time = 0.0f;
    bool scrubbed_ahead = false;

    // ---- background colour ----
    float background_color[4] = {};

    // ---- main frame graph ----
    // The ground grid's editor-only values ("Grid Scale", "Grid Fade Start", "Grid Fade End").
    float grid_scale = 1.0f;
    float grid_fade_start = 50.0f;
    float grid_fade_end = 150.0f;
    SpriteDataPassParams sprite_data_pass{};
    RibbonPassData preset_ribbon_pass{};
    ShapePreviewParams shape_preview_params{};

    // ---- preview placement ----
    gmr_vec3 effect_position{};
    gmr_effect_descriptor *selected_effect = nullptr;
    gmr_effect_descriptor *selected_emitter = nullptr;
    gmr_effect_descriptor *selected_ribbon = nullptr;
    gmr_effect_descriptor *tree_selection = nullptr;
    gmr_effect_descriptor *import_preview_effect = nullptr;
    ItemEditorState *selected_edit_state = nullptr;
    int32_t edited_path_index = -1;
    int32_t edited_path_partner = -1;
    int32_t edit_mode = 0;
    gmr_str64 selected_item_name{};
    gmr_str512 now_playing_name{};
    gmr_effect_descriptor *sprite_data_effect = nullptr;

    // ---- preview control ----
    uint32_t playing_effect_index = 0;
    int32_t active_preview_tab = 0;
    int32_t update_mode = 0;
    int32_t autoplay_seconds = 0;
    float effect_duration = 0.0f;
    float preview_time = 0.0f;
    uint32_t effect_tree_count = 0;
    uint32_t preview_seed = 0;
    bool resimulate_on_edit = false;
    bool isolate_selected = false;
    bool only_play_selected = false;
    int32_t autoplay_elapsed = 0;
    bool sprite_data_baking = false;
    bool free_draw_active = false;
    uint8_t gpu_graph_upload_flags[2] = {};

    // ---- view settings ----
    float camera_mouse_sensitivity = 0.0f;
    float ui_scale = 0.0f; // "dpi_factor": screen sizes are multiplied by it
    float mouse_window_pos[2] = {};
    int32_t preview_texture_scale = 0;
    int32_t preview_texture_shift = 0;
    uint32_t path_node_color = 0;
    uint32_t path_line_color = 0;
    float path_node_color_f[4] = {};
    float path_line_color_f[4] = {};
    float path_node_scale = 0.0f;
    float path_line_size = 0.0f;
    bool draw_outlines = false;

    // ---- help search ----
    char help_search_text[16] = {};

    // ---- Import Shape window ----
    int32_t import_frame_width = 0;
    int32_t import_frame_height = 0;
    uint32_t import_frame_count = 0;
    float import_scale = 0.0f;
    bool import_shape_popup = false;
    bool import_convert_to_white = false;
    bool import_assign_to_emitter = false;
    bool import_confirmed = false;
    bool import_image_is_white = false;
    std::string import_image_path;
    kiln_bitmap import_bitmap{};
    // The two images the Import Shape modal shows through import_preview_region and
    // import_preview_alpha_region.
    kiln_image_handle import_preview_image{};
    kiln_image_handle import_preview_alpha_image{};

    // ---- modal popups ----
    bool confirm_pending = false;
    int32_t pending_action = pending_action_quit;
    std::string confirm_message;
    bool error_pending = false;
    std::string error_message;
    // The error popup also offers "Save As..." (a save its file's write bits refused).
    bool error_offers_save_as = false;
    // A start that opened the library because it was saved after its recovery file.
    NewerLibraryNotice newer_library;
    // A Save of a recovered library whose file changed after the recovery file was written.
    ReplaceNewerLibraryQuestion replace_newer_library;
    bool close_popups_request = false;
    bool popup_closed = false;
    // "Yes" saves through a file job; the popup waits for `file_job.completed` to pass this.
    bool confirm_save_waiting = false;
    uint32_t confirm_save_ticket = 0;
    std::string confirm_open_path; // a recent file's path, kept while the save uses the job's
    void DrawConfirmPopup();
    void DrawErrorPopup();
    // Inside any editor modal: honours the close-popups request (Escape).
    void ClosePendingPopup();
    void DrawAboutWindow();

    // ---- keyboard ----
    // The zoom the F1 to F9 shortcuts pick ("preview_zoom").
    float preview_zoom = 1.0f;
    void HandleShortcuts();
    void HandleTreeNavigationKeys();

    // ---- main window ----
    // The width the floating windows were last scaled to; 0 until the first resize, which
    // measures from the stored "window_width".
    int32_t applied_window_width = 0;
    // The main window's client area as last seen (its place on the screen and size), kept up to
    // date by GLFW's callbacks: a window destroyed by another client can no longer be asked, and
    // its close stores these. Width 0 until the window is first seen.
    int32_t seen_window_x = 0, seen_window_y = 0, seen_window_width = 0, seen_window_height = 0;

    // ---- crash report ----
    uint8_t crash_report_found = 0;
    uint8_t crash_notice_pending = 0;
    uint8_t crash_zip_written = 0;
    std::string crash_report_path;
    std::string crash_report_name;
    std::string crash_dump_name;

    // ---- wait popup ----
    bool show_wait_popup = false;
    bool close_wait_popup = false;
    std::string wait_message = "Please wait...";
    bool properties_focused = false; // "Properties" got its first-frame focus
    bool focus_import_window = false;

    // ---- file jobs ----
    // The one background job that opens, saves, imports or exports (editor/files/file_jobs.h).
    FileJob file_job;
    // The editor's own file dialog (one open at a time).
    std::unique_ptr<FileDialogState, FileDialogDeleter> file_dialog;

    // ---- bake ----
    bool bake_requested = false;
    std::atomic<bool> bake_finished{false};
    // What the bake thread records, taken on the main thread as the bake starts: the thread reads
    // nothing the interface may change meanwhile.
    gmr_effect_descriptor *bake_effect = nullptr;
    gmr_vec3 bake_camera_position{};
    bool bake_compressed = false;  // the bar runs over four steps instead of two
    float bake_bar_fraction = 0.0f; // never lowered while one bake runs
    // The effect whose bake thread the system refused: the Sprite Data tab does not ask again for
    // it by itself (the error would return after each dismissal) but waits for the user's next
    // request. Compared, never read through.
    const gmr_effect_descriptor *bake_refused_effect = nullptr;
    // The bake thread loads what it recorded into this manager of its own, so that the heavy part
    // of the preview's loading is off the main thread; the bake's end makes it `animation_manager`
    // (the one replaced is freed). `bake_preloaded_effect` is then the effect already loaded,
    // which `PrepareSpriteDataPreview` does not load again.
    gmr_animation_mananger *bake_manager = nullptr;
    bool bake_manager_loaded = false;
    const gmr_effect_descriptor *bake_preloaded_effect = nullptr;
    SpriteDataLoadJob sprite_data_load;
    // The bounds measured after a bake show in the bake's popup; those after a selection do not.
    bool bake_bounds_in_popup = false;
    // Set on the main thread while a bake or an export records on the preview stage, cleared once
    // the recording is over; the stage's own flags are not read for this.
    bool preview_stage_recording = false;
    // A selection change or restart met while the stage recorded, carried out at its end.
    bool preview_restart_deferred = false;
    // The bounds of the preview's freshly loaded sprite data, measured a slice per displayed frame.
    bool preview_bounds_pending = false;
    uint32_t preview_bounds_frames = 0;
    // The colour ramps of the sprite data in `animation_manager`; their index is
    // `sprite_data_color_ramp_index`.
    kiln_image_collection baked_color_ramp_collection{};
    kiln_image_handle baked_color_ramp_image{};
    // Set by an export with nothing marked; the main thread posts the notice.
    bool export_nothing_marked = false;

    // ---- threads ----
    std::thread autosave_thread;
    std::thread bake_thread;

    // ---- autosave and recovery ----
    gmr_str256 recovery_file_path{"unnamed_recovery.gmr"};
    uint32_t autosave_timer = 0;
    std::atomic<uint8_t> autosave_done{0};
    uint8_t autosave_running = 0;
    uint8_t recovery_folder_writable = 1;
    int32_t autosave_result = 0;
    // The library text and shapes (with the recovery path) the last autosave wrote, as one XXH64
    // value; 0 when nothing was written since the library was opened or saved. Read by the
    // writer, stored by the autosave thread before it releases `autosave_done`.
    uint64_t autosave_fingerprint = 0;
    // The recovery file that holds the open library's work: the one it was recovered from, or the
    // last this editor's autosave wrote for it; "" for none. A save that moves the copies beside
    // another file removes it (the library saved holds its work).
    std::string open_library_copy;
    // The library file a recovery was opened as, and that file's identity when the recovery file
    // was written ("" when not known): a Save asks before it replaces the library once it has
    // changed since. Empty once the open library has been saved.
    std::string recovered_library, recovered_library_identity;
    // 1: the recovery path of the open library does not fit `recovery_file_path`, so it is never
    // autosaved; 2: the user has been told once.
    uint8_t recovery_path_too_long = 0;
    // The user folder's lock (editor/files/user_folder_lock.h): the descriptor this editor holds it by,
    // or -1; `user_folder_shared` when another running editor holds it, so this one keeps its
    // recovery file and recovery flag under names of its own and stores no settings
    // (`config_path` is then empty).
    int user_folder_lock = -1;
    bool user_folder_shared = false;
    // The process number of the gone editor whose recovery flag this one took over at its start
    // (its recovery files are "<name>.<pid>.gmr_r"); 0 when none was.
    pid_t recovery_owner_pid = 0;
    // The recovery file whose load the last start began and that run never ended, and how many
    // such loads in a row it had (0: none); the next load of that file counts on from there.
    std::string unfinished_recovery;
    int32_t unfinished_recovery_attempts = 0;
    // This start is counted in the user folder's start marker until its first whole frame
    // (editor/files/start_check.h), and what the start set aside because of the marker.
    bool start_marked = false;
    std::string start_notice;
    // What the start set aside or would not use of the editor's own files in the user folder
    // (editor/files/own_files.h), one sentence a line.
    std::string own_files_notice;
    // The recovery file the start set aside, as it is now named, for its notice's "Open" button.
    std::string set_aside_recovery;

    // ---- busy flag ----
    // A job holds the library: a file job from its start to its end, a bake while it records.
    std::atomic<uint8_t> job_busy{0};

    // ---- Export window ----
    float animation_zoom = 0.0f;
    gmr_sprite_data animation_sprite_data{};
    bool animation_playing = false;
    bool animation_popup_open = false;
    bool animation_show_frame_border = false;
    ImVec2 animation_frame_size{};
    int32_t animation_length = 0;
    int32_t export_image_width = 0;
    int32_t export_image_height = 0;
    int32_t export_columns = 0;
    int32_t export_rows = 0;

    // ---- Sprite Data tab ----
    bool sprite_data_playing = false;
    bool sprite_data_popup_open = false;
    int32_t sprite_data_length = 0;
    float sprite_data_frame_rate = 0.0f;

    // ---- interface frame ----
    bool graph_window_result = false;   // DrawGraphWindow's answer, for the library panel
    bool node_menu_gesture = false;     // a right click on a path node waits for release or drag
    bool mouse_capture_wanted = false;  // this frame's wish, for the capture after each step
    bool node_pick_click = false;       // a click picked a path node; cleared when the left button is up
    bool reselect_latch = false;        // re-select after delete ran; the delete actions clear it
    bool first_row_selected = false;    // the first frame with library rows selected its cursor row
    bool import_shape_requested = false;

    // ---- item edit states ----
    // Gives an item without an id a new state under the next id; an item with one keeps it.
    void CreateItemState(gmr_effect_descriptor *item);
    // States for every descendant of `item`, each linked to `root` and to its parent.
    void LinkItemStates(gmr_effect_descriptor *item, gmr_effect_descriptor *root);
    // Creates or relinks the state of every item of the library.
    void EnsureItemStates(gmr_effect_library *library);
    // Null for an id without a state. Pointers stay valid only until the next state is created.
    ItemEditorState *FindItemState(uint64_t id);
    void ClearAllItemStates();
    // A load's job thread: the states of every item of the library it loaded, into
    // `file_job.loaded_item_states`.
    void PrepareLoadedItemStates(gmr_effect_library *library);
    // Frees what `file_job.loaded_item_states` holds (a load that ends without its library).
    void DiscardLoadedItemStates();
    // As the loaded library takes the open one's place: its states replace every state there was.
    void TakeLoadedItemStates();
    void UpdateLibraryTabTitle();
    // The item whose history covers `item`.
    gmr_effect_descriptor *LastSelectedItemOf(const gmr_effect_descriptor *item);

    // ---- history ----
    void BeginHistoryEntry(HistoryEntry *entry, gmr_effect_descriptor *item);
    void BeginGraphHistoryEntry(HistoryEntry *entry, gmr_effect_descriptor *item);
    // Consumes `entry`: it moves into the history, or is freed when the effect did not change.
    // Returns the entry the effect is now at.
    HistoryEntry *AddHistoryEntry(gmr_effect_descriptor *effect, HistoryEntry *entry, bool force);
    void RecordInitialRevision(gmr_effect_descriptor *effect);
    void FreeHistoryEntry(HistoryEntry *entry);
    void DeleteHistory(gmr_effect_descriptor *effect);
    bool AddItemToStateSnapshot(gmr_effect_descriptor *item, gmr_effect_descriptor *effect);
    void CaptureItemSnapshot(gmr_effect_descriptor *item, ItemSnapshotNode *node);
    bool RemoveItemFromSnapshot(gmr_effect_descriptor *item, ItemSnapshotNode *node);
    void HashItemState(gmr_effect_descriptor *item, XXH64_state_t *state);
    void MarkAncestorsForSoloPlay(gmr_effect_descriptor *item);
    // Waits for the preview stage's update and for a recording running on it: the history
    // copies and frees records the stage reads.
    void WaitForPreviewStageIdle();

    // ---- revision restore ----
    void RestoreRevision(gmr_effect_descriptor *effect, HistoryEntry *target);
    void RestoreItemFromSnapshot(ItemSnapshotNode *node);
    void ReplayEntries(HistoryEntry *target, ItemEditorState *state);
    void ApplyNoiseSettings(gmr_effect_descriptor *emitter, gmr_stream *stream, uint64_t start);
    // The emitter's forces replaced by the force lines of the stream from `start`.
    void ReplayForceLines(gmr_effect_descriptor *emitter, gmr_stream *stream, uint64_t start);
    void ReorderChildren(gmr_effect_descriptor *parent, gmr_effect_descriptor *const *list, uint32_t count);
    void UpdateEmitterGpuGraphsRecursive(gmr_effect_descriptor *item);
    void UpdateChildEmitterStatesRecursive(gmr_effect_descriptor *item);
    void UpdateSpawnSourceFlagsRecursive(gmr_effect_descriptor *item);

    // ---- change recording ----
    // Each builds one entry, marks the item's insights stale and adds the entry to the selected
    // effect's history (or the named effect's); they return what AddHistoryEntry returned.
    HistoryEntry *RecordPropertyChange(gmr_effect_descriptor *item, const char *key, const char *label,
                                       const char *suffix, int32_t path_selector);
    HistoryEntry *RecordItemPropertyChange(gmr_effect_descriptor *effect, gmr_effect_descriptor *item, const char *key,
                                           const char *label, const char *suffix);
    HistoryEntry *RecordItemMoved(gmr_effect_descriptor *item);
    HistoryEntry *RecordGraphSettingsChange(gmr_effect_descriptor *item, gmr_graph *graph, const char *key,
                                            const char *label, const char *suffix);
    HistoryEntry *RecordColorGraphsChange(gmr_effect_descriptor *item, const char *text, bool refresh_base_colours);
    HistoryEntry *RecordForcesChange(gmr_effect_descriptor *emitter, const char *text, bool with_noise);
    HistoryEntry *RecordPathNodesChange(gmr_effect_descriptor *item, gmr_emitter_path *path);
    HistoryEntry *CommitHistoryEntry(HistoryEntry *entry, const char *text);
    // Notes what the Properties window shows for the item kind's property: a key, or a graph type
    // (0 to 99) with a null key. `label` may carry a "##" part, which is left out.
    void NoteShownProperty(const gmr_effect_descriptor *item, const char *key, uint32_t graph_type, const char *label,
                           const char *format);
    // What was noted for it, or null when no row has shown it yet.
    const ShownProperty *FindShownProperty(const gmr_effect_descriptor *item, const char *key, uint32_t graph_type);
    // The prepared entry (key lines logged by the caller) described as "<label> changed to <value>.".
    HistoryEntry *CommitValueChangeEntry(gmr_effect_descriptor *item, HistoryEntry *entry, const char *label,
                                         const char *format, ...) GMR_PRINTF_FORMAT(5, 6);
    // A graph-backed row's change: the graph's node lines, described by the change's kind; a
    // uniform-size toggle records its property instead.
    HistoryEntry *RecordGraphEdit(gmr_effect_descriptor *item, const PropertyChange *change);
    // The handle of one of the item's paths (the first or the second, told by `path`).
    HistoryEntry *RecordPathHandleChange(gmr_effect_descriptor *item, gmr_emitter_path *path);
    void LogNoiseSettings(gmr_effect_descriptor *emitter, gmr_stream *stream);
    void RecordPendingPathEdits(int32_t path);
    // The recorders write their descriptions from their own texts: nothing to prepare.
    void InitHistoryMessages() {}
    // Copy recording: what a drop copies onto an item is logged into one entry.
    void BeginCopyRecording(gmr_effect_descriptor *item);
    void LogCopiedProperty(gmr_effect_descriptor *item, const char *key);
    void LogCopiedGraph(gmr_effect_descriptor *item, gmr_graph *graph);
    void MarkCopyChanged();
    // The item's path settings, by their keys, for a copy that rebuilt its path.
    void LogCopiedPathSettings(gmr_effect_descriptor *item);
    void CommitCopyRecording(gmr_effect_descriptor *item, const char *format, ...) GMR_PRINTF_FORMAT(3, 4);
    void RememberPasteSource();
    void PasteEmitterProperties();
    void ClearClipboard();
    // Widgets that record their property once the edit is let go. A drag given
    // ImGuiSliderFlags_AlwaysClamp holds a typed value to its range before it is stored and recorded.
    bool PropertyDragFloat(gmr_effect_descriptor *item, const char *key, const char *label, float *value, float speed,
                           float min, float max, const char *format, int32_t mode, const char *message,
                           ImGuiSliderFlags flags = ImGuiSliderFlags_None);
    bool PropertyDragUInt(gmr_effect_descriptor *item, const char *key, const char *label, uint32_t *value, float speed,
                          const uint32_t *min, const uint32_t *max, int32_t mode, const char *message);
    bool PropertyCheckboxFlags(gmr_effect_descriptor *item, const char *key, const char *label, uint32_t *flags,
                               uint32_t flag, int32_t mode, const char *message);
    void Undo();
    void Redo();

    // ---- library edit operations (one key press, one action: see action_latch) ----
    void AddFolder();
    // "Cut", for every kind of item.
    void RemoveEmitterFromEffect();
    void PasteItem();
    void CopyIntoLibrary();
    void CopySelectionProperties();
    void PasteSelectionProperties();
    // Replaces the open library by a new empty one.
    void NewLibrary();
    // Reports on the scratch effect when a library is replaced or closed.
    void CheckLibraryValid(gmr_effect_library *library);
    // Emitters under `item` whose shape left the library draw the default shape.
    void ResetMissingShapes(gmr_effect_descriptor *item);

    // ---- library panel and History window ----
    bool DrawLibraryPanel();
    // Serves the requests the panel, its drops and the Import Library window queued while drawing
    // (editor/library/pending_moves.cpp), before any window draws the next frame.
    void ProcessPendingMoves();
    void DrawHistoryWindow();
    // Rows of the tree; each appends its item to `library_rows` before its children.
    void DrawFolderNode(gmr_effect_descriptor *folder, bool parent_open_changed);
    void DrawEffectNode(gmr_effect_descriptor *effect, gmr_effect_descriptor *folder, const float parent_rect[4],
                        bool parent_open_changed);
    void DrawEmitterNode(gmr_effect_descriptor *emitter, gmr_effect_descriptor *effect, const float parent_rect[4],
                         bool parent_open_changed);
    // False when the item already is the tree selection.
    bool SelectTreeItem(gmr_effect_descriptor *item, ItemEditorState *state);
    // The filter's rules over the top level and the folders' effects, after the filter text changed.
    void ApplyLibraryFilter();
    void ClearLibraryFilter();
    void OpenParentTreeNodes(gmr_effect_descriptor *item);
    // `library_rows` as the panel would draw it now, from the nodes' open states.
    void BuildVisibleTreeList();
    void PulseLinkedTreeItem();
    // Starts the pulse of a row a link named, opening the nodes above it.
    void FlashLibraryItem(gmr_effect_descriptor *item);
    // The rename of the row's item to the field's text; false (and the field's name-exists set)
    // when a sibling holds the name or it is empty.
    bool RenameLibraryItem(gmr_effect_descriptor *item, RenameField *field);
    // The History window's row buttons for one entry of the selected effect's history.
    void RestoreHistoryEntry(gmr_effect_descriptor *effect, HistoryEntry *entry);
    void PreviewHistoryEntry(gmr_effect_descriptor *effect, HistoryEntry *entry);
    gmr_effect_descriptor *NewEffectFromHistoryEntry(gmr_effect_descriptor *effect, HistoryEntry *entry);
    void SelectHistoryEntryItem(HistoryEntry *entry);

    // ---- property tables and the Properties window ----
    void BuildPropertyTables();
    void BuildEffectPropertyGroups();
    void BuildEmitterPropertyGroups();
    void BuildRibbonPropertyGroups();
    void BuildForceKeyEntries();
    void BuildPropertyReasons();
    void RegisterPropertyLinkAliases();
    void DrawPropertiesWindow();
    void PulseOpenedPropertyRow(PropertyRect rect);
    // Opens the groups and section of a property row, scrolls to it and pulses it; a force index
    // of -1 and no force key for plain rows.
    void OpenPropertyByKey(const char *key, int32_t force_index, const char *force_key);
    // True when the link named a force parameter and was handed on.
    bool OpenForceLink(const char *link);

    // ---- the Forces row ----
    // The "emitter_forces" row of a particle emitter: a node per force with its parameters, and the
    // add, copy, paste, mute and delete buttons.
    static PropertyRect DrawForcesRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *effect,
                                      gmr_effect_descriptor *emitter, PropertyChangeList *changes, uint64_t reserved);
    // The Force Profile graph row of an Attract, Vortex, Shockwave or bounded Noise force.
    void DrawForceProfileRow(gmr_effect_descriptor *item, gmr_emitter_force *force, uint32_t force_index,
                             PropertyRow *row, PropertyChangeList *changes);
    // A Noise force's body below its common parameters.
    void DrawNoiseForceSettings(gmr_effect_descriptor *item, gmr_emitter_force *force, uint32_t force_index,
                                PropertyRow *row, PropertyChangeList *changes);
    // The clipboard's force into a slot just added (or the Noise force it overwrites), recorded.
    void PasteForce(gmr_effect_descriptor *item, gmr_emitter_force *force);

    // ---- graph rows ----
    // The open-graph button and the first node's drag or angle dial; `committed` receives whether
    // the edit was committed this frame.
    PropertyRect DrawGraphRow(PropertyRow *row, gmr_effect_descriptor *item, PropertyChangeList *changes,
                              const GraphRowDesc &desc, bool *committed = nullptr);
    // The area's width, height and depth (graph types 21 to 23) in one drag; true on the frame an
    // edit is committed, when the caller records the axes `area_axes_changed` marks.
    bool DrawAreaSizeVector(PropertyRow *row, gmr_effect_descriptor *item, const char *label, float vector[3]);
    // The button beside a width row that makes width and height one (bit `flag` of `*flags`). The
    // preview refresh takes `graph`, the width graph the toggle is about; `item` is not read.
    void DrawUniformSizeToggle(PropertyRow *row, PropertyChangeList *changes, uint32_t *flags, uint32_t flag,
                               uint32_t graph_type, gmr_graph *graph, const char *id, const char *tooltip,
                               int32_t preview_mode, gmr_effect_descriptor *item);
    // A built copy of the item's path appended to its library: the new index, or -1.
    int32_t ClonePath(gmr_effect_descriptor *item);
    uint8_t area_axes_changed[3] = {}; // width, height, depth moved during the area drag

    // ---- hue ----
    void StoreBaseColorGraphs(gmr_effect_descriptor *item);
    void ApplyHueShift(gmr_effect_descriptor *item, float hue, float scale);
    HistoryEntry *RecordHueAdjustment(gmr_effect_descriptor *effect, float hue, float scale);

    // ---- selection ----
    // Each check clears the pointer it finds stale; a stale emitter takes the edit state with it.
    bool HasValidSelectedEffect();
    bool HasValidSelectedEmitter();
    bool HasValidSelectedRibbon();
    bool HasValidTreeSelection();
    gmr_effect_descriptor *GetSelectedEffect() const { return selected_effect; }
    gmr_effect_descriptor *GetSelectedEmitter() const { return selected_emitter; }
    gmr_effect_descriptor *GetSelectedRibbon() const { return selected_ribbon; }
    gmr_effect_descriptor *GetTreeSelection() const { return tree_selection; }
    gmr_emitter_path *GetEditedPath();
    gmr_emitter_path *GetPartnerPath(const gmr_emitter_path *path);
    gmr_preview_camera_settings *GetPreviewCameraSettings();
    ItemEditorState *GetRootEffectState(const gmr_effect_descriptor *item);
    // The first running state of the item on the preview stage, or null.
    gmr_emitter_state *FindPreviewEmitterState(const gmr_effect_descriptor *emitter);
    gmr_ribbon_emitter_state *FindPreviewRibbonEmitterState(const gmr_effect_descriptor *ribbon);
    // False when the effect has no id or no edit state; the stage is empty in the second case.
    bool SelectEffect(gmr_effect_descriptor *effect);
    void SelectEffectItem(gmr_effect_descriptor *item, gmr_effect_descriptor *parent);
    void SelectItemAtCursor();
    void ReopenLastGraph(gmr_effect_descriptor *item);
    void SetEditedPath(int32_t index, int32_t partner);
    void ClearSelectionAndPreview();
    void DeselectAll();
    // Leaves the edit state and the running preview alone.
    void ClearSelection();
    void KeepDeletedItem(gmr_effect_descriptor *item);

    // ---- menus, toolbar and edit actions ----
    // The main menu bar; the availability flags are worked out first, for the toolbar and the
    // shortcuts as well.
    void DrawMainMenuBar();
    // The icon strip under the menu bar.
    void DrawToolbar();
    // `can_edit_selection` ... `can_add_emitter` from the selection, the clipboard and the history.
    void UpdateEditAvailability();
    bool CanRedo();
    // The edit actions of the menu, the toolbar and the shortcuts. Each runs only while
    // `action_latch` is clear, checks the selection again, and sets the latch whether or not it
    // changed anything.
    void CloneSelection();
    void DeleteSelection();
    void MoveSelectionUp();
    void MoveSelectionDown();
    void CopySelection();
    // Brings a deleted top-level effect or folder back and takes it off `deleted_items`.
    void RestoreDeletedItem(gmr_effect_descriptor *item);
    // Places a new item of the current library by the tree selection under a name no visible
    // sibling has; `child_flag` (set to 1 by the caller) is cleared when the item went to the top
    // level or into a folder. Null when the selection leaves no place for it.
    gmr_effect_descriptor *InsertLibraryItem(gmr_effect_descriptor *item, uint8_t *child_flag,
                                             gmr_effect_descriptor *insert_after);
    void MarkLibraryModified();
    // Asks the confirm popup's question; its answer runs `action` (PendingAction).
    void PostConfirm(int32_t action, const char *message);
    // File > New: refused (the latch set) while a job or a bake may still use the library; with
    // unsaved changes the confirm popup asks first, else request 1 is posted. True when posted.
    bool RequestNewLibrary();

    // ---- preview control ----
    // Puts the selected effect back on the stage, simulated ahead to `start_ms`.
    void RestartPreviewEffect(float start_ms);
    // Mode 0 to 4 of a property row: refresh in place or restart.
    void UpdatePreviewAfterEdit(int32_t mode);
    void UpdatePreviewAfterGraphEdit(gmr_graph *graph);
    // Trigger 0: the row changed this frame; 1: it was let go after a change; 2: always.
    bool OnPropertyEdited(int32_t mode, int32_t trigger, gmr_graph *graph);
    // Carries the emitter's edit into its running states; a state whose particle layout no longer
    // fits restarts the effect whatever `restart_allowed` says.
    void RefreshPreviewEmitter(gmr_effect_descriptor *emitter, bool restart_allowed);
    void RefreshPreviewRibbon(gmr_effect_descriptor *ribbon);
    void RefreshSelectedEffectPreview();
    // Every child of the effect against the stage as it runs now.
    void RefreshEffectChildren(gmr_effect_descriptor *effect);
    void UpdatePreviewEmitterMaxLife(gmr_effect_descriptor *emitter);
    void RebuildGraphLookups(gmr_graph *graph);
    void AfterPathEdit(GraphEditorSlot *slot, gmr_emitter_path *path, bool force);
    void UpdatePreviewForPath(const gmr_emitter_path *path);
    // Waits for the preview stage, builds the path, and refreshes the preview when the path is the
    // selected ribbon's first or second.
    void RebuildPathAndPreview(gmr_emitter_path *path);
    // After a colour row changed a colour graph's first node: rebakes the item's colour ramp.
    void AfterColorNodeEdit(gmr_effect_descriptor *item, gmr_graph *graph);
    void RefreshSelectedItemPaths();
    // Autoplay, the resimulation loop and the whole-second countdowns of a playing preview.
    void ApplyPreviewRestartRules();
    // The playing effect's simulated time (warm-up included); 0 without one.
    float PreviewEffectTime() const;
    // The playing effect's own clock on the stage, whole milliseconds; 0 when none plays.
    int32_t PlayingEffectMilliseconds();
    // Seconds of one stage update, for the shaders' interpolation.
    float PreviewSecondsPerUpdate() const;
    // An effect kept at the camera follows it in the stage's own update too.
    void SetPlayingEffectFollowsCamera(bool on);
    // The playing effect follows the camera as its stored camera says, stands at
    // `effect_position` and has its transform from there.
    void PlacePlayingEffect();

    // ---- frame loop ----
    // Runs frames until the main window should close.
    void MainLoop();
    // One interface frame: the pre-frame work, every window and popup, and the after-frame rules.
    void DrawUI();
    void DrawStatusBar();

    // ---- life cycle ----
    // Builds the editor's state between the rendering context and the first frame. False when
    // Dear ImGui's renderer backend could not be made; the caller shuts down.
    bool Init();
    // Frees everything the object holds through the particle library's allocator, element
    // buffers before their containers. Renderer objects, stages and libraries are not freed here.
    void Cleanup();

    // ---- request slot ----
    // A post never replaces another pending code. Posted from the main thread (`ui_thread_id`,
    // or any thread while that is unset) it is refused when a different code is pending, and a
    // re-post of the pending code restarts its count; posted from any other thread it waits for
    // the slot to be free. True when the code is in the slot.
    bool PostRequest(int32_t code);
    bool PostNewLibraryRequest();
    bool PostBarrierRequest();
    // Also drops the selection and empties the preview stage, at once on the main thread, else
    // when the request is served.
    bool PostFreeShapesRequest();
    // Empties the slot; for the few writers that finish a request's work themselves.
    void ClearRequest();
    void CountRequestFrame();
    void ProcessRequests();
    void WaitForRequestSlot();
    RequestSlot ReadRequestSlot() const;
    bool OnUiThread() const;

    // ---- settings ----
    void RegisterSettingKeys();
    void SetDefaultSettings();
    // The start-up fill of the store: defaults, key types, "load_last_file_path" beside the
    // program, then `config_path` over them; a first run stores "max_threads" (which nothing
    // reads) and clears "first_run". Every line is checked first: a line that cannot be read or
    // a value outside its key's range is not taken (the key keeps its default), the file is kept
    // aside as "config.cfg.bad" and `settings_notice` says so. False when the file could not be read.
    bool LoadSettings(int64_t processors);
    void AddRecentFile(const char *path);
    float SetUpdatesPerSecond(float rate);
    void TogglePreviewTrailMode();

    // ---- folders ----
    std::string GetDialogFolder();
    // The folder of the last library opened or saved (the recent list's first entry whose folder
    // can be written), else the home folder, else the user folder.
    std::string GetLastLibraryFolder();

    // ---- graph tables, tooltip table and the graph editor window ----
    // Built once by Init: the graph index of each type per item kind, the types a particle
    // emitter and a ribbon may copy between them, one labelled slot per graph type, the tooltips.
    void BuildGraphIndexTables();
    void BuildGraphCopyTable();
    void BuildGraphLabels(gmr_vector<GraphEditorSlot> *slots);
    uint8_t GraphCopiesAcrossKinds(uint32_t graph_type) const;
    void BuildTooltipTable();
    // Makes the type's slot current and fills it for the tree selection (or for the selected
    // effect: global graphs, or `from_effect`). Nothing happens without a valid tree selection.
    void OpenGraph(uint32_t graph_type, uint32_t set_index, uint8_t uniform_labels, uint8_t focus, uint8_t from_effect);
    void OpenPropertyGraph(uint32_t graph_type, uint32_t set_index, uint32_t item_kind, uint8_t from_effect);
    // The current slot's graphs for `item`: the type's linked group, or the type alone.
    void SetGraphSlotTarget(uint32_t graph_type, gmr_effect_descriptor *item);
    // Retitles the current slot for the four size graphs; other graphs keep their labels.
    void SetGraphAxisLabels(const gmr_graph *graph, uint8_t uniform_labels);
    // Moves to a linked sibling's slot, carrying owner, uniform labels and angle display over.
    void SwitchGraphType(uint32_t graph_type);
    // The slot that was current (its first graph now type 101), or null.
    GraphEditorSlot *CloseGraph();
    bool DrawGraphWindow();
    // The colour editor's 15 built-in gradients into gradient_presets; once, from Init.
    void BuildGradientPresets();

    // ---- graph canvas: toolbar, plot, node and handle drags (editor/graph_canvas*.cpp) ----
    // The graph window's body while a slot is current; always true.
    bool DrawGraphCanvas();
    // The canvas's drawing steps, in the order it calls them, each on the current slot.
    void DrawGraphConnectingLines();
    void DrawGraphStraightSegments();
    void DrawGraphCurves(uint32_t easing_type);
    void DrawGraphLinearLine();
    void DrawLoopLengthLine();
    void DrawGraphNodeHandles();
    void DrawEasedGraphHandles();
    void DrawGraphNodes();

    // ---- graph popups: oscillator, preset shapes, node menu (editor/graph/graph_node_menu.cpp and
    // editor/graph/graph_presets.cpp) ----
    // "oscillator_popup" while open, on the current slot; the canvas calls it every frame.
    void DrawOscillatorPopup();
    // "graph_preset_list" while open; the canvas calls it every frame.
    void DrawGraphPresetList(GraphEditorSlot *slot);
    // Replaces the graph's nodes with preset shape 1 to 12.
    void ApplyGraphPreset(gmr_graph *graph, uint32_t shape);
    // The right-click node menu, called right after the plot ends with the mouse position in plot
    // units (frame, value) read inside it; "Add Node" overwrites it with where the menu opened.
    void DrawGraphNodeMenu(GraphEditorSlot *slot, double (&position)[2]);
    // Places the slot's hovered node at (frame, value) and keeps the pointer on it.
    void MoveMenuNode(const double (&position)[2], GraphEditorSlot *slot);
    // The easing's preview inside a tooltip the caller has begun.
    void DrawEasingTooltip(uint32_t easing_type);

    // ---- style, fonts and tooltips ----
    // Reads the four font entries of "resources.pkg" into font_files, fills the atlas and the
    // font roles (Dear ImGui's default font in every role when an entry is missing), sets the
    // markdown headings, then ApplyDpiFactor.
    void LoadFonts();
    // The theme's sizes at scale 1 and its colours.
    void ApplyTheme();
    // ui_scale from "dpi_factor", the theme scaled by it, and the menu bar measured again.
    void ApplyDpiFactor();
    // After an item: tooltip text `index` while hovered and "show_tool_tips" is on or `force`.
    void ShowTooltip(uint32_t index, bool force);
    // After a dimmed item: tooltip text `index` while `show`, hovered and "show_tool_tips" is on
    // or `force`.
    void ShowTooltipWhenDisabled(uint32_t index, bool show, bool force = false);
    // After File > Export Sprite Data: the names of the effects that export would write.
    void ShowExportTooltip();

    // ---- particle renderers and per-frame upload ----
    // Shaders and templates of the editor's passes, the repeat sampler and the GPU graph buffers.
    void LoadShadersAndPipelines();
    void CreateRibbonUploadBuffers();
    // The checker image, the billboard layers, the export context, the overlay buffers, the
    // window regions and the bloom computes.
    void CreateRenderLayers();
    // Rebuilds the library's GPU shape list and uploads it into the renderer.
    void BuildGpuShapeList(ParticleRenderer *renderer, gmr_effect_library *library);
    // The preview stage's four sprite layers as four draw instructions of `layer`.
    void RenderParticles(kiln_layer *layer);
    void RenderPresetParticles();
    void UploadGpuGraphs();
    // Everything the three renderers and the editor's renderer objects hold, before the device goes.
    void ReleaseRenderObjects();

    // ---- sprite-data playback (render/sprite_data_playback.cpp) ----
    // The playback buffers, their staging and the four computes; once at start-up.
    void CreateSpriteDataComputeResources();
    void ReleaseSpriteDataResources();
    // Uploads the manager's baked sprites, ribbons, emitter records and GPU shapes, with fresh
    // bindless indexes; after the manager was (re)built from baked or loaded data.
    void PrepareSpriteDataPlayback(gmr_animation_mananger *manager);
    // The same upload in slices: everything but the sprites at once, then the sprites up to
    // `max_bytes` per step. A step answers true once they are all in place (or the copy failed,
    // or nothing is uploading); a new upload, sliced or not, ends one still running.
    bool BeginSpriteDataPlaybackUpload(gmr_animation_mananger *manager);
    bool StepSpriteDataPlaybackUpload(uint64_t max_bytes);
    // The bounding-box buffers to `groups` records of 32 bytes; nothing for 0.
    void GrowBoundsBuffer(uint32_t groups);
    void GrowRibbonBoundsBuffer(uint32_t groups);
    // Measures every frame of the effect's baked data in the manager at once, writing each frame
    // record's box, centre and radius. Begin / Step / End run the same measuring in slices.
    void ComputeSpriteDataBounds(gmr_animation_mananger *manager, gmr_effect_descriptor *effect, uint32_t frame_count);
    bool BeginSpriteDataBounds(gmr_animation_mananger *manager, gmr_effect_descriptor *effect, uint32_t frame_count);
    // Up to `max_frames` more frames; true once the last frame is measured (the job is then ended).
    bool StepSpriteDataBounds(uint32_t max_frames);
    void EndSpriteDataBounds();
    // Request 5: the bounds of every effect the sprite-data export marks, measured into the export's
    // manager a slice of frames per call; `export_bounds_running` stays set until the last frame.
    void ComputeExportBoundsSlice();

    // ---- shapes ----
    uint64_t AddDefaultShape(kiln_atlas_region *region);
    // After a library was loaded through one of the shape-loader callbacks, or made empty: frees
    // the target render set's shape collection, atlas and colour-ramp texture, adds the decoded
    // shapes and the default shape when the library lacks it, builds the atlas, the colour-ramp
    // texture and the GPU shape list, uploads them and links every emitter to its shape. Main
    // thread only (every renderer call is here).
    bool AttachLibraryShapes(ShapeTarget target, gmr_effect_library *library);
    // A frame's share of putting prepared shapes in their render set's place
    // (render/shape_library.h): bounded steps while the frame has time for them; true once the
    // last step is done.
    bool StepShapeAttach(ShapeAttach *attach);
    // One bounded step of it: a staging buffer's worth of rows, or the final publish.
    bool AdvanceShapeAttach(ShapeAttach *attach);
    // Drops what the callbacks decoded for a load that was rejected.
    void DiscardDecodedShapes(ShapeTarget target);
    // Shapes made from `import_bitmap`, stored as its PNG encoding and keyed by that encoding's
    // XXH64: the same image imported twice is one Shape, updated. The one-frame form answers 0
    // and changes nothing when a Shape already has `region`. 0 too when the encoding fails.
    uint64_t AddImportedSingleShape(kiln_atlas_region *region, const char *path, ImVec2 size, uint32_t import_filter);
    uint64_t AddImportedAnimatedShape(const char *path, kiln_atlas_region *region, uint32_t import_filter,
                                      uint32_t frame_count, ImVec2 size, float frame_value);
    // Gives `shape` to `emitter`: its library record, image hash and frame count, and a GPU graph
    // upload for both frames in flight.
    void AssignShapeToEmitter(gmr_effect_descriptor *emitter, const Shape &shape);
    // A listed Shape has exactly this name, or the name is one a save keeps for its own entries.
    bool ShapeNameExists(const char *name);
    // An emitter or ribbon of `items` or below them, not marked removed, draws with `shape`.
    bool IsShapeInUse(const Shape &shape, const gmr_vector<gmr_effect_descriptor *> &items);
    // Carries out `pending_shape_deletions` (once per interface frame); a queue met while a bake
    // records on the preview stage waits for a later frame.
    void RemoveDeletedShapes();
    // The image picker: the chosen file opens the Import Shape modal (OpenImportImage).
    void LoadShapeImages(bool assign_to_emitter);
    // Decodes `path` as the import image, refusing a taken name or an image that cannot be
    // decoded with the error popup.
    bool OpenImportImage(const std::string &path, bool assign_to_emitter);
    // The image confirmed in the Import Shape modal into the atlas, the list and the library.
    void AddImportedShape();
    void DrawImportShapeWindow();
    void DrawShapesWindow(bool in_popup);
    void DrawImportShapeList(bool in_popup, gmr_storage_map<Shape> *list);

    // ---- file jobs ----
    // File > Open: asks about unsaved changes first; the job's dialog picks the file.
    void RequestOpenLibrary();
    // File > Save: a save to the library's own file, else Save As; then the recent files.
    void RequestSaveLibrary();
    // Posts a job when neither the latch nor a pending job stops it; sets the latch in every
    // case. True when posted.
    bool PostFileJob(int32_t kind, const char *path, const char *message);
    // A job that replaces or records the library may start: no job busy, no bake running.
    bool CanReplaceLibrary() const;
    // Once per frame: starts a requested job, completes a finished one, draws the "File" popup.
    void UpdateFileJobs();
    // Between frames, once a load's file passed its check: the open library's selection, preview
    // and graph go and the library leaves the interface for the job to free. Until then a file
    // that turns out unreadable leaves everything as it was.
    void RetireOpenLibraryForLoad();
    bool LoadLibraryJob(const char *path, uint8_t mode);
    bool LoadImportLibraryJob(const char *path, uint8_t mode);
    int32_t SaveLibraryJob(bool started);

    // ---- library package writer ----
    // In the writer process: 0 saved, 1 failed, 5 the file's write bits refuse the save. The job's
    // thread, which waits for the writer, records the outcome in `file_job`.
    int32_t SaveLibraryToFile(const char *path, gmr_vector<gmr_effect_descriptor *> *items, gmr_storage_map<Shape> *shapes);
    // Main thread: starts the writer process on a copy of the library as it is now. False when
    // there is nothing to save (no library, or none of it changed since it was opened or saved).
    bool PrepareAutosave(AutosaveSnapshot *snapshot);
    // Autosave thread: waits for the writer. 0 saved, 1 failed, 2 not enough disk space, 4 the
    // recovery file already held the library; sets `autosave_result` and `autosave_done`.
    int32_t AutosaveJob(AutosaveSnapshot *snapshot);
    // In the writer process: the recovery file's package, written unless its fingerprint is the
    // last autosave's; the fingerprint goes back to the autosave thread. Returns the result
    // AutosaveJob gives.
    int32_t WriteRecoveryCopy(const char *path);
    // Main thread, at the start of a save: the writer of `path` on the library as it is now. The
    // library counts as unmodified from here on, so that an edit made while the file is written
    // marks it again; a failed save gives the mark back.
    void StartSaveWriter(const char *path);
    // The save job's thread: waits for that writer; 0 saved, 1 failed.
    int32_t WaitForSaveWriter();

    // ---- autosave and recovery ----
    // The library's path with the extension "gmr_r" becomes the recovery file, and its folder is
    // probed for writing. Main thread, after a library load, a recovery load or a new library.
    void SetRecoveryFilePath(const char *path);
    // Once per frame on the main thread: starts, joins and reports the background autosave.
    void UpdateAutosave();

    // ---- file dialog ----
    // Opens the dialog; `answer` runs on a later frame from DrawFileDialog, never inside this call.
    void OpenFileDialog(const FileDialogRequest &request, FileDialogAnswer answer);
    // Once per frame: draws the open dialog and delivers its answer.
    void DrawFileDialog();
    bool FileDialogOpen() const;
    void RebuildColorRampTexture();

    // ---- sprite-data baking (editor/preview/sprite_data_bake.cpp) ----
    // The Sprite Data tab's request: a bake of the selected effect when it is out of date and none
    // is requested; a damaged settings record is reset first. True when requested.
    bool RequestSpriteDataBake();
    // Once per frame: starts the bake thread, shows "Recording Particles", ends the bake, and
    // measures the bounds of freshly loaded sprite data a slice at a time.
    void DrawBakePopup();
    // Loads the effect's sprite data (null: the library's own) into `animation_manager`. The copy
    // of the recording runs on the bake's thread: false while it (or a bake) runs, and the caller
    // asks again in a later frame; true once the data is in place (or there is nothing to load).
    bool PrepareSpriteDataPreview(gmr_effect_descriptor *effect, gmr_sprite_data *sprite_data, uint32_t frames);
    // The tab's canvas may play `animation_manager`: it holds the selected effect's data, prepared
    // and wholly on the device.
    bool SpriteDataPlayable() const;
    // Ends a running copy of a recording before the recording is freed (a rename or a move of its
    // effect): waits for the thread and drops what it copied.
    void StopSpriteDataLoad();
    // The main thread's mark of a recording on the preview stage (`preview_stage_recording`).
    // Ending it carries out what was deferred: the selection's effect goes back on the stage, or a
    // selection that went stale meanwhile is cleared.
    void BeginPreviewStageRecording();
    void EndPreviewStageRecording();
    // True while the preview stage may not be cleared, reset, queried or read; a caller that
    // would have done so marks its work deferred.
    bool DeferPreviewStageWork();
    // The preview stage runs an effect; false, without asking the stage, while a recording holds it.
    bool PreviewStageActive();

    // ---- sprite-data export (editor/preview/sprite_data_export.cpp) ----
    // File job kind 6 on the job's thread, with the path its dialog chose in `file_job.path`.
    int32_t ExportSpriteDataJob();
    // 0 saved or nothing to export, 1 failed; sets `file_job.result` and ends the job.
    int32_t ExportSpriteData(const char *path, gmr_animation_mananger *manager);

    // ---- preview cameras and mouse ----
    // The popup "camera_controls" for a shown effect's settings record; draws only while open.
    void DrawCameraControls(gmr_preview_camera_settings *settings, kiln_camera *camera);
    // View and projection of the preview, the Export window and the preset thumbnails into their
    // uniform buffers.
    void UpdatePreviewCamera();
    void UpdateAnimationCamera();
    void UpdatePresetCamera();
    // Captures the cursor for mouse-look or a widget drag, releases it otherwise.
    void UpdateMouseCapture(bool mouse_look);
    // Tracks the cursor (x, y, then the change since the last frame) and turns `camera` with the
    // right button held over the preview.
    void MouseLookCamera(kiln_context *context, double track[4], kiln_camera *camera);
    // The ray from the camera through a screen point of a width x height preview, and through the
    // screen point of a world point; both are stored in `camera_ray`.
    gmr_vec3 MouseToWorldPoint(float x, float y, float width, float height, const kiln_camera &camera, bool flat);
    gmr_vec3 ScreenRayThroughPoint(gmr_vec3 point, float width, float height, const kiln_camera &camera, bool flat);
    // `effect_position` from `camera_ray` and the shown settings record.
    void PlaceEffectOnCameraRay(const gmr_preview_camera_settings &settings);
    // The left-button drag of the effect across the preview.
    void UpdatePreviewMouseWorldPosition();
    // Makes the playing effect wander in trail mode; true when it moved the effect.
    bool UpdateTrailMotion();
    // Puts the preview camera square to the free-draw plane over `path` (null: over the effect).
    void FramePathInPreview(const gmr_emitter_path *path);
    // A world point on the preview's screen; `visible` is false behind a perspective camera.
    kiln_vec2 PreviewWorldToScreen(int32_t view_type, gmr_vec3 point, float width, float height,
                                   const ParticleUniforms &uniforms, bool *visible);
    // The edited path's node nearest the ray within `threshold` (offset added), skipping `excluded`
    // and nodes behind the ray's origin; the lower index on ties; -1 when none.
    int32_t PickPathNode(gmr_vec3 origin, gmr_vec3 direction, int32_t count, gmr_vec3 offset, float threshold,
                         int32_t excluded);

    // ---- gizmos: once per frame each, in this order ----
    void UpdateEmitterHandleGizmo();
    void UpdatePathTranslateGizmo();
    void UpdatePathRotateGizmo();
    void UpdatePathScaleGizmo();
    void UpdatePathNodeSelection();
    // The preview's mouse ray: from the camera, or straight down the 2D view from z = 10.
    void GizmoMouseRay(gmr_vec3 *origin, gmr_vec3 *direction);
    // Sizes the scratch (0), display (1) or partner display (2) node arrays for `count` nodes;
    // false when memory runs out.
    bool ReservePathArrays(uint32_t slot, uint32_t count);

    // ---- preview overlay ----
    // Once per frame after the gizmos: the overlay into the frame's widget buffers and their counts.
    void BuildGizmoOverlay();
    // The overlay's geometry into `lines`, `mesh` and `points` (whatever memory they point at).
    void FillGizmoOverlay(GizmoLines &lines, GizmoMesh &mesh, GizmoPoints &points);
    // The edited path, its partner and guides, node markers and the path gizmo of the Transform mode.
    void DrawPathOverlay(GizmoLines &lines, GizmoMesh &mesh, GizmoPoints &points, gmr_vec3 camera);
    void DrawPathRotateGizmo(GizmoLines &lines, GizmoMesh &mesh, GizmoPoints &points, const gmr_emitter_path *path,
                             gmr_vec3 camera, float distance, gmr_vec3 origin);
    // The markers of the gizmo modes: selected and hovered nodes large, the others fading by their
    // influence weight when `weighted`.
    void DrawPathNodeMarkers(GizmoPoints &points, const gmr_emitter_path *path, bool weighted, float distance,
                             gmr_vec3 origin);
    // The settings record the preview shows: the selected effect's, else the Import Library
    // preview's; null when there is neither.
    gmr_preview_camera_settings *ShownCameraSettings();

    // ---- Preview window ----
    void DrawPreviewWindow();
    // The popup "post_processing_controls"; draws only while it is open.
    void DrawPostProcessingControls(PostProcessSettings *settings);
    // The emitter-handle gizmo and outline toggles of the toolbar.
    void DrawPreviewOverlayToggles();
    // The Sprite Data tab: asks for a bake while the selected effect's sprite data is out of date,
    // else plays the baked frames with the time slider, the figures and the recording options.
    void DrawSpriteDataTab();
    // The Export window's record and export options popup "animationrecordoptions", also drawn by
    // the Sprite Data tab for its effect (editor/preview/animation_export_options.cpp).
    void DrawAnimationExportOptions(gmr_animation_settings *settings);

    // ---- export frame graph and animation framing ----
    // Fits the animation camera to every box the selected effect's baked frames show
    // (render/animation_export.cpp); nothing changes without a frame whose radius is above 0.
    void FrameAnimationCamera();
    // `export_image_width`, `export_image_height`, `export_columns`, `export_rows` for the
    // selected effect's animation settings (ExportLayoutFor, render/animation_export.h).
    void ComputeExportImageSize();
    // Starts the flip-book export of the selected effect into `path`; an empty path asks with the
    // file dialog first. Frames are rendered one per displayed frame by StepAnimationExport, and
    // the effect's `animation_export_state` becomes 2 once every file is written, the dialog was
    // cancelled or the export could not start; the wait popup is closed then. Nothing happens
    // while an export runs.
    void ExportEffectAnimation(const std::string &path);
    // Once per displayed frame, from the main loop after the interface was drawn: renders and
    // reads back the next frame of a running export, or completes it once the writer is done.
    void StepAnimationExport();
    // Whether an export is waiting for its path, rendering or writing.
    bool AnimationExportRunning() const;
    // Ends a running export at once: waits for the files already handed to the writer and frees
    // the export's images (shut-down, tests).
    void FinishAnimationExport();
    struct AnimationExportJob; // render/animation_export.cpp
    struct AnimationExportJobDeleter {
        void operator()(AnimationExportJob *job) const;
    };
    std::unique_ptr<AnimationExportJob, AnimationExportJobDeleter> animation_export;
    // "Exporting frame %i of %i": frames rendered so far and the export's frame count.
    int32_t export_frames_done = 0;
    int32_t export_frames_total = 0;
    // Bytes the last export read back from the device, for the figures of its benchmark.
    uint64_t export_bytes_read_back = 0;

    // ---- Export window and animation recording ----
    // The window "Export" (editor/preview/animation_window.cpp), drawn by the interface frame.
    void DrawAnimationWindow();
    // The popup "animation_camera_controls" for an effect's animation settings; the settings go
    // into `camera` each frame it is open.
    void DrawAnimationCameraControls(gmr_animation_settings *settings, kiln_camera *camera);
    // Asks the bake thread to record the selected effect on `stage` (the preview stage) into
    // `animation_sprite_data`, `frames` long, at 60 x the animation's playback speed; the popup
    // "Recording Particles" shows meanwhile. Nothing happens while a recording is asked for or runs.
    void RecordAnimationSpriteData(gmr_stage *stage, uint32_t frames);
    // The recording's end on the main thread: the recorded length written back, the out-of-date
    // mark cleared, and for the selected effect the camera, the ray and the animation manager.
    void FinishAnimationRecording(gmr_effect_descriptor *effect);
    // A recording may not start: one is asked for or runs, an export runs, or a library loads.
    bool AnimationRecordingBusy() const;
    // `camera_ray` through the effect's position as the animation camera shows it, and the
    // effect's position from `camera_ray` by the preview's placement rule.
    void AimAnimationRayAtEffect(const gmr_animation_settings &settings);
    void PlaceAnimationEffectOnRay(gmr_animation_settings *settings);
    // Set while the bake thread's recording is the Export window's; its settings and rate.
    bool animation_recording = false;
    gmr_sprite_data_settings animation_record_settings{};
    // What the bake's manager holds for `bake_preloaded_effect`: null for the library's own
    // recording, else the Export window's.
    const gmr_sprite_data *bake_preloaded_recording = nullptr;

    // ---- effect and ribbon insights, the insights window ----
    // The "Insights" window of the library tree's selection; regenerates a stale or empty text
    // and draws nothing else that frame.
    void DrawInsightsWindow();
    // Empties the stream and writes the insights of an effect, sub effect, particle emitter or
    // ribbon emitter; anything else leaves it empty. Reads the item and its library only.
    void WriteInsights(gmr_stream *stream, gmr_effect_descriptor *item);

    // ---- tree drag and drop and deferred moves ----
    // The printf format every tree drag source draws its tooltip with (editor/library/tree_drag_drop.h).
    gmr_str64 drag_tooltip_format{GMR_ICON_EFFECT " %s"};
    // Shape atlases built again by the shape imports since start-up.
    uint32_t shape_atlas_rebuilds = 0;
    // Copies one shape of the Import Library window into `shapes` and the current library's image
    // map; false when a shape of that name exists or its bytes do not decode (then a notification
    // names it).
    bool ImportShape(const Shape &shape);
    // Gives an emitter of the current library the import shape with its image hash, copying the
    // shape over when no shape has its name; the atlas is rebuilt when asked and a shape came.
    // True when the shape was copied.
    bool ImportEmitterShape(gmr_effect_descriptor *emitter, uint8_t rebuild_atlas);
    // ImportEmitterShape, without the rebuild, for every emitter under `item`; true when any shape
    // was copied.
    bool ImportSubtreeShapes(gmr_effect_descriptor *item);
    // After an import: the preview stage cleared, the colour ramp rebuilt and, when shapes were
    // added, the atlas and GPU shape list rebuilt and every emitter linked to its shape.
    void RefreshLibraryShapes(uint8_t shapes_added);
    // The shape atlas of the preview render set made again from its shape collection.
    void RebuildShapeAtlas();

    // ---- Import Library window and preset libraries ----
    // The Import Library window's filter text; the tree narrows at three characters or more.
    char import_filter[16] = {};
    // The preset library from "resources.pkg", null when it failed to load (the preset menus are
    // then shown disabled); the preset emitter the hover preview last started.
    gmr_effect_library *preset_library = nullptr;
    gmr_effect_descriptor *hovered_preset = nullptr;

    // The import library is set, tagged as a library, has top-level items, and no file job holds
    // the libraries (editor/library/import_library_window.cpp).
    bool ImportLibraryWindowShown();
    void DrawImportLibraryWindow();
    void DrawImportFolderNode(gmr_effect_descriptor *folder);
    void DrawImportEffectNode(gmr_effect_descriptor *effect, gmr_effect_descriptor *parent);
    void DrawImportEmitterNode(gmr_effect_descriptor *emitter);
    // Plays an import effect in the preview in place of the selection, framed by its own camera.
    void PreviewImportEffect(gmr_effect_descriptor *effect);
    // "Finish": the preview let go of first, then the import library and its shapes freed.
    void FinishImportLibrary();
    // Start-up: the preset library and its render set; false when "preset_emitters.gmr" is
    // missing or empty (editor/library/presets.cpp).
    bool LoadPresetLibraries();
    // The submenu `label` with a submenu per preset category; disabled while no preset library is
    // loaded. The effect menu adds a new effect (into the selected folder when asked), the emitter
    // menu an emitter of the selected effect. `shape` (or null) is what the added emitter draws.
    void DrawPresetEffectMenu(const char *label, bool enabled, bool as_new_effect, bool into_folder, const Shape *shape);
    void DrawPresetEmitterMenu(const char *label, bool enabled, bool as_new_effect, const Shape *shape);
    // After a preset submenu drawn disabled: hovering it says why (no preset library, or for an
    // emitter no selected effect), whether or not tooltips are on.
    void ExplainDisabledPresetMenu(bool needs_effect);
    // What an open preset submenu holds: one submenu per category, a folder opening one level more.
    void DrawPresetCategoryMenus(bool enabled, bool inner_enabled, bool as_new_effect, bool into_folder,
                                 const Shape *shape);
    void DrawPresetMenuItems(gmr_effect_descriptor *preset_effect, bool enabled, bool as_new_effect, bool into_folder,
                             const Shape *shape);
    // Restarts the hover preview with `preset` alone when it is not the one playing.
    void StartPresetPreview(gmr_effect_descriptor *preset_effect, gmr_effect_descriptor *preset);
    gmr_effect_descriptor *AddPresetAsNewEffect(gmr_effect_descriptor *preset, bool into_folder, const Shape *shape);
    uint8_t AddPresetEmitter(gmr_effect_descriptor *preset, const Shape *shape);
    // Places the preset stage's effect `effect_index` in front of the preset camera by its category.
    void AnimatePresetPreview(uint32_t effect_index);

    // ---- path toolbar, node menu and free draw ----
    // The open section of the "Edit Path" window (a PathTool), path_tool_none when none is.
    int32_t active_path_tool = path_tool_none;
    // Free draw: a stroke is in progress, and the nodes it added so far. While the "Free Draw"
    // section is open `free_draw_active` (read by the main loop and the camera) and the item
    // state's `free_draw` are set.
    bool free_draw_stroke = false;
    int32_t free_draw_added = 0;
    // The nodes the toolbar's copy button took.
    gmr_vector<gmr_vec3> path_node_clipboard{};
    PathToolSettings path_tools{};
    std::string path_import_text;
    std::string path_import_error;
    // The handle a hovered Transform field highlights (gizmo_axis_x to _z), gizmo_axis_none otherwise.
    int32_t gizmo_hover_axis = gizmo_axis_none;
    // The toolbar's tool column on the screen (min x, min y, max x, max y), pulsed after a help link.
    ImVec4 path_toolbar_pulse_rect{};
    // Once per frame from the Preview window, after the canvas: the toolbar "##PathToolbar" and
    // its popups, then the "Edit Path" window at `position`.
    void DrawPathToolbar();
    void DrawPathToolsWindow(gmr_emitter_path *path, ImVec2 position);
    // The popup "##path_node_context_menu" of `path_selection.context_menu`, once the Preview
    // window opened it.
    void PathNodeContextMenu();
    // 0 off, 1 the item's path, 2 its second path. Leaving 1 or 2 records the left path's pending
    // node edits as one history entry.
    void SetPathEditMode(int32_t mode);
    bool IsEditingPathNodeSet1() const { return edit_mode == 2; }
    // The undo stack of `path` in `item`'s state: 1 for the item's second path, else 0.
    uint32_t GetPathUndoSlot(const gmr_effect_descriptor *item, const gmr_emitter_path *path);
    // After the node list changed: a range or gizmo node past the end is dropped and the transform
    // values zeroed. True when a range is still selected and the pivot was placed on it.
    bool RefreshPathSelection(gmr_emitter_path *path);
    // The gizmo on control point `node`, or (for an invalid node) on the curve in the middle of
    // the selected range. False when there is no path.
    bool UpdatePathGizmoPivot(gmr_emitter_path *path, int32_t node);
    // Each frame while the "Free Draw" section is open; true while a stroke is in progress.
    bool UpdatePathFreeDraw(gmr_emitter_path *path);
    void FinishFreeDrawStroke(gmr_emitter_path *path);
    // The fading frame round a screen rectangle for two seconds after a "path_tools" help link.
    void PulseHighlight(ImVec2 min, ImVec2 max);
    // The toolbar's copy and paste of the control points; a paste rebuilds and records.
    void CopyPathNodes(const gmr_emitter_path *path);
    void PastePathNodes(gmr_emitter_path *path);
    // A node menu item (PathNodeMenuItem) on `path`, if it is enabled; the node edits record an
    // undo snapshot.
    void RunPathNodeMenuItem(gmr_emitter_path *path, int32_t item);

    // ---- path generators, path undo, export and import ----
    // Bodies of the "Edit Path" sections (editor/path/path_sections.cpp), called while their section is
    // open; Spiral, Bend and Wave answer 1 when applied, which closes their section.
    void DrawPathLengthTool(gmr_emitter_path *path);
    void DrawPathLoopingTool(gmr_emitter_path *path);
    void DrawRelaxNodesTool(gmr_emitter_path *path);
    void DrawTransformTool(gmr_emitter_path *path);
    uint8_t DrawSpiralTool(gmr_emitter_path *path);
    uint8_t DrawBendTool(gmr_emitter_path *path);
    uint8_t DrawWaveTool(gmr_emitter_path *path);
    uint8_t DrawFreeDrawTool(gmr_emitter_path *path);
    // The generators' easing combo; 1 when another type was chosen.
    uint8_t EasingCombo(int32_t *easing);
    // What the sections' buttons do (editor/path/path_generators.cpp). Path Length: `at_path_end`
    // continues the end the path travels to; answers the nodes added.
    uint32_t ExtendPath(gmr_emitter_path *path, bool at_path_end);
    void RelaxPathNodes(gmr_emitter_path *path);
    void FlattenPathAxis(gmr_emitter_path *path, int32_t axis); // 3 x, 4 y, 5 z
    // The generators' previews into the scratch node arrays at control indexes (offset included);
    // false when the range spans fewer than three nodes.
    bool ComputeSpiralPreview(gmr_emitter_path *path);
    bool ComputeBendPreview(gmr_emitter_path *path);
    bool ComputeWavePreview(gmr_emitter_path *path);
    // A generator's Apply: the control points become the preview less the offset; rebuilt, recorded.
    void ApplyPathPreview(gmr_emitter_path *path);
    // Node operations of the node menu and the looping section (editor/path/path_node_operations.cpp).
    void SetPathOffsetToNode(gmr_emitter_path *path, int32_t node);
    void AlignPartnerPathToNode(gmr_emitter_path *path, int32_t node);
    void TrimPathEnd(gmr_emitter_path *path, int32_t node);
    void TrimPathStart(gmr_emitter_path *path, int32_t node);
    void StraightenSelection(gmr_emitter_path *path);
    void CurveFitSelection(gmr_emitter_path *path);
    void SubdivideSelection(gmr_emitter_path *path);
    void DecimateSelection(gmr_emitter_path *path);
    void ClosePathWithExtraNodes(gmr_emitter_path *path);
    void ClosePathWithExistingNodes(gmr_emitter_path *path, int32_t wanted);
    // Path undo (editor/path/path_undo.cpp): the selected item's stack of `path`.
    uint32_t RecordPathUndo(gmr_emitter_path *path);
    uint8_t UndoPathChange(gmr_emitter_path *path);
    uint8_t RedoPathChange(gmr_emitter_path *path);
    // Export and import (editor/path/path_export.cpp): each export replaces the export text.
    void ExportPathC(gmr_emitter_path *path);
    void ExportPathCpp(gmr_emitter_path *path);
    void ExportPathCSharp(gmr_emitter_path *path);
    void ExportPathRust(gmr_emitter_path *path);
    void ExportPathPython(gmr_emitter_path *path);
    void ExportPathJson(gmr_emitter_path *path);
    void ImportPathFromText(gmr_emitter_path *path);
    // The popups "export_path_popup" and "import_path_popup"; each draws only while open.
    void DrawExportPathPopup(gmr_emitter_path *path);
    void DrawImportPathPopup(gmr_emitter_path *path);
    // The Transform section's fields are zeroed when the range starts at another node.
    int32_t transform_first_node = -1;
    // The Apply button of Spiral, Bend and Wave and the recomputing of their preview.
    uint8_t FinishGenerator(gmr_emitter_path *path, bool changed, const char *apply_label, uint32_t apply_tooltip,
                            bool (Editor::*compute)(gmr_emitter_path *));

};

// The one editor object.
extern Editor editor;

// The calling thread's id, as `ui_thread_id` holds it.
uint32_t CurrentThreadId();

// The bake thread's body: empties the preview stage through the request slot, records the
// effect's sprite data there and marks it up to date. Returns 1.
int BakeSpriteDataWorker(Editor *editor);

// Frees each shape's stored bytes, then empties the list.
void ClearShapeMap(gmr_storage_map<Shape> *shapes);
// The loaded shape an item draws with, or null when it has none or the shape is not loaded.
const Shape *ItemShape(const gmr_storage_map<Shape> &shapes, const gmr_effect_descriptor *item);
// Each record's first GPU-shape index: the frames of the records before it, a record adding its
// whole frame count (none below 1 or not finite, at most 65,536), as the GPU shape list is built.
void AssignImageShapeIndexes(gmr_vector<gmr_image_data> *images);

// One line per set load-error bit, in the order the error popup lists them.
std::string LibraryLoadErrorText(uint32_t bits);
// What stayed after a library file could not be used.
enum LoadKept : int32_t {
    load_kept_open_library = 0,   // the file was refused before anything was let go
    load_kept_import_library = 1, // the Import Library window keeps what it showed
    load_kept_new_library = 2,    // the open library had been let go: a new empty one is open
    load_kept_start_library = 3,  // a load at the editor's start: the empty library it started with
};
// The error popup's text for a library or recovery file that could not be used: its name, what is
// wrong with it in plain words, the load's own lines for its error bits, what was kept, and the
// file's whole path.
// `library`, when given, is the refused load's: a text of too many items is told with its counts.
std::string LoadFailureText(const std::string &path, uint32_t bits, LoadKept kept,
                            const gmr_effect_library *library = nullptr);
// The same with its own sentence of what was kept.
std::string LoadFailureText(const std::string &path, uint32_t bits, const std::string &kept,
                            const gmr_effect_library *library = nullptr);
// The warning after a file was opened with lines that could not be read (0 when only other data
// was lost): its name, how many lines were left out and how to keep the original. `deep_lines` of
// the damaged lines belong to items nested past the depth bound, which the warning says as such.
std::string DamagedLoadText(const std::string &path, uint32_t damaged_lines, bool import_window, uint32_t deep_lines = 0);
// Author notes of `item` and every live item below it, one "notes_<path hash>.md" entry each;
// notes that were created and then emptied give an empty entry, so they come back empty.
void WriteAuthorNotes(gmr_effect_descriptor *item, Editor *editor, gmr_package *package);
// The author notes a library package holds for the items of `library`, read from it; false (and
// nothing read) when the file cannot be read as a package. Notes of items the library does not
// hold are not read.
bool ReadAuthorNotes(const char *path, gmr_effect_library *library, AuthorNotesByPath *notes);
// The entry name of an item's notes.
std::string AuthorNotesEntryName(uint64_t path_hash);

// Shape-loader callbacks of the library's reader (user data: the editor). They run on the loading
// thread and only decode: AttachLibraryShapes makes the regions.
void LoadLibraryShapeCallback(const char *name, gmr_image_data *image, const void *bytes, uint32_t byte_count, void *user_data);
void LoadPresetShapeCallback(const char *name, gmr_image_data *image, const void *bytes, uint32_t byte_count, void *user_data);
void LoadImportShapeCallback(const char *name, gmr_image_data *image, const void *bytes, uint32_t byte_count, void *user_data);

// A held item pointer is used only while the tag still says it is a descriptor: items are deleted
// and libraries replaced while the editor holds them.
inline bool IsLiveItem(const gmr_effect_descriptor *item)
{
    return item && gmr_IsObjectKind(item, gmr_object_kind_effect_descriptor);
}

// The library's path at `index`; null for none (-1) or an index past the store.
inline gmr_emitter_path *LibraryPath(gmr_effect_library *library, uint32_t index)
{
    if (!library || index == gmr_INVALID || index >= library->paths.size()) return nullptr;
    return &library->paths[index];
}

// True once nothing of the stage's effect `effect_index` is alive or still to come.
bool HasEffectFinished(gmr_stage *stage, uint32_t effect_index);
// Library row labels: the row icon, two blanks, the text, the suffix and the number.
gmr_str64 IndentedNumberedLabel(gmr_str64 *out, const char *text, int32_t number, const char *suffix);
std::string LabelWithNumber(const char *text, int32_t number);
std::string LabelWithTextAndNumber(const char *text, const char *text2, int32_t number);

// The first position of `filter` in `name`, both compared in lower case; 0 for an empty filter,
// -1 when it does not occur.
int32_t FindInNameNoCase(const gmr_str64 &name, const char *filter);
// The frame an emitter row's thumbnail shows of an image of `frame_count` frames at tick `ticks`.
uint32_t ThumbnailFrame(uint32_t state_flags, float frame_rate, float start_frame, uint32_t frame_count, uint32_t ticks);

} // namespace gmr_editor

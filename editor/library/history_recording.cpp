// Turning edits into history entries: each change is written as the text lines that, replayed
// on the effect's snapshot, make the change again.

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <imgui.h>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/library/history_recording.h"
#include "editor/library/history_snapshots.h"
#include "editor/library/library_edit_support.h"

namespace gmr_editor {

namespace {

// The text form's key types.
enum : uint32_t { kTypeBool = 5, kTypeU64 = 7 };

// Finds the type of a key by the XXH64 hash of its text, filling the editor's dictionary on first
// use. A null or unknown key gives gmr_INVALID, so callers compare the result with the types they
// handle instead of assuming one.
uint32_t KeyDataType(Editor &editor, const char *key)
{
    gmr_data_type_dictionary &dictionary = editor.history_key_types;
    if (!dictionary.initialised) gmr_InitialiseDataTypeDictionary(&dictionary);
    if (!key) return gmr_INVALID;
    const uint32_t index = dictionary.map.get_index(XXH64(key, strlen(key), 0));
    return index == gmr_INVALID ? gmr_INVALID : dictionary.map.data.data[index];
}

// strtod reads only a leading number, so "0", "0.000000" and a word such as "true" all count as
// zero, as does null.
bool ReadsNonZero(const char *text)
{
    return text && strtod(text, nullptr) != 0.0;
}

bool Given(const char *text)
{
    return text && text[0];
}

// "%s (%s): " with the item's name and kind word; nothing for a folder.
void AppendPrefix(gmr_str512 *description, const gmr_effect_descriptor *item)
{
    // An item without a kind word gets no prefix here, while CommitHistoryEntry writes "folder" in
    // its place.
    if (const char *kind = ItemKindWord(item)) description->appendf("%s (%s): ", item->name.data, kind);
}

// The description restarted at the item's prefix, and the caller's text formatted (at most 255
// characters) for the recorder to place.
GMR_PRINTF_FORMAT(4, 0) void StartDescription(gmr_str512 *description, const gmr_effect_descriptor *item,
                                              char (&text)[256], const char *format, va_list args)
{
    // Ended at its first character beforehand, so a null format leaves an empty text and not
    // uninitialised bytes.
    text[0] = 0;
    // Formatting comes before the description is restarted, so an argument that points into the
    // old description can still be read. Longer text is cut at 255 characters and still ends in a
    // zero.
    if (format) vsnprintf(text, sizeof(text), format, args);
    *description = gmr_str512{};
    AppendPrefix(description, item);
}

// The id depends on the item's type, not on the item itself, so a label noted for one particle
// emitter serves every other one. With a null key the graph type stands in, moved up by one. The
// one added to the item type keeps the multiplied part from being zero for type 0.
uint64_t ShownPropertyId(const gmr_effect_descriptor *item, const char *key, uint32_t graph_type)
{
    const uint64_t what = key ? XXH64(key, strlen(key), 0) : (uint64_t)graph_type + 1;
    return what ^ ((uint64_t)(item ? item->type : 0) + 1) * 0x9E3779B97F4A7C15ull;
}

// A key or graph key written as words, for a property no row has shown: "loop_length" reads
// "Loop Length".
void KeyAsWords(gmr_str64 *out, const char *key)
{
    out->set(key ? key : "");
    // True at the first letter and after each underscore. "angle_offset_yaw" becomes "Angle Offset
    // Yaw", and a digit at the start of a word just passes through and clears the flag.
    bool start = true;
    for (char *c = out->data; *c; ++c) {
        if (*c == '_') {
            *c = ' ';
            start = true;
        } else {
            if (start && *c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
            start = false;
        }
    }
}

// A number the way the Properties window prints it: by the row's format, else with the trailing
// zeros of the text form's six decimals left off ("1000.000000" reads "1000").
void ShownNumber(char (&out)[64], const ShownProperty *shown, double value)
{
    // The format is applied to a double, so a row noted with a format must take exactly one
    // floating-point argument. Rows noted without one, such as checkboxes, fall through to the
    // plain form below.
    if (shown && shown->format.data[0]) {
        snprintf(out, sizeof(out), shown->format.data, value);
        return;
    }
    snprintf(out, sizeof(out), "%f", value);
    // "0.500000" is trimmed to "0.5". For "1000.000000" the loop stops at the point, so the zeros
    // of the whole part stay, and the next step drops the point itself.
    char *end = out + strlen(out);
    while (end > out && end[-1] == '0') *--end = 0;
    if (end > out && end[-1] == '.') end[-1] = 0;
    // A tiny negative such as -0.0000001 prints as "-0.000000" and is trimmed to "-0", which is
    // shown as "0".
    if (strcmp(out, "-0") == 0) snprintf(out, sizeof(out), "0");
}

// The property's label as the Properties window shows it, or its key as words.
const char *ShownLabel(const ShownProperty *shown, gmr_str64 *words, const char *key)
{
    // The text returned lives either in the shown property or in the caller's `words`, so both
    // must outlast its use. A row noted with an empty label falls back to the key.
    if (shown && shown->label.data[0]) return shown->label.data;
    KeyAsWords(words, key);
    return words->data;
}

// The graph by the label of the row that shows it, else by the graph editor's title, else by its
// key as words.
void ShownGraphName(Editor &editor, const gmr_effect_descriptor *item, uint32_t graph_type, gmr_str64 *name)
{
    // The null key makes the lookup go by graph type. The name is copied out, so the caller holds
    // no pointer into the map.
    const ShownProperty *shown = editor.FindShownProperty(item, nullptr, graph_type);
    if (shown && shown->label.data[0]) {
        *name = shown->label;
        return;
    }
    // The graph type is used directly as an index into the slots, hence the range check. A type
    // past the end, or a slot without a title, goes on to the key form.
    const char *title = graph_type < editor.graph_slots.size() ? editor.graph_slots[graph_type].title : nullptr;
    if (title && title[0]) {
        name->set(title);
        return;
    }
    gmr_str64 key;
    gmr_GetGraphTypeName(&key, graph_type);
    KeyAsWords(name, key.data);
}

// A node's time as its graph's time axis reads: milliseconds, or a share of a life or a length.
void ShownFrame(char (&out)[64], uint32_t graph_type, double frame)
{
    // Types 0 to 47, type 53 and the transform graphs hold milliseconds already. Other types hold
    // a fraction that is multiplied by 100, so 0.25 reads "25%".
    const bool milliseconds = graph_type <= 47 || graph_type == 53 || gmr_IsTransformGraph(graph_type);
    if (milliseconds)
        snprintf(out, sizeof(out), "%.0f ms", frame);
    else
        snprintf(out, sizeof(out), "%.0f%%", frame * 100.0);
}

// Adds the sentence that follows the prefix, chosen by the key's data type: "changed to" for
// numbers and names, "toggled" for booleans. A type outside both groups adds nothing. A suffix
// that isn't empty takes the place of the value in the text only; the replayed line is written
// elsewhere.
void AppendPropertyDescription(Editor &editor, gmr_str512 *description, gmr_effect_descriptor *item, const char *key,
                               const char *label, const char *suffix, const char *value)
{
    const ShownProperty *shown = editor.FindShownProperty(item, key, kNoGraphType);
    gmr_str64 words;
    // The caller's label wins, then the label of the row that was drawn, then the key as words. An
    // empty label counts as not given.
    const char *name = Given(label) ? label : ShownLabel(shown, &words, key);
    const uint32_t type = KeyDataType(editor, key);
    if (type <= 4 || type == kTypeU64) {
        // A float prints as its row prints it; whole numbers and names as they stand.
        char number[64];
        if (type == gmr_data_type_float && value) ShownNumber(number, shown, strtod(value, nullptr));
        // `number` is filled only for a float that has a value, so the same condition has to guard
        // its use here. Without it an unset buffer would be printed.
        description->appendf("%s changed to %s.", name,
                             Given(suffix) ? suffix : type == gmr_data_type_float && value ? number : value);
    } else if (type == kTypeBool) {
        if (Given(suffix))
            description->appendf(ReadsNonZero(value) ? "%s %s" : "%s %s.", name, suffix);
        else
            description->appendf(ReadsNonZero(value) ? "%s toggled on." : "%s toggled off.", name);
    }
    (void)item;
}

// The value is read from the item as it is now, so the edit must already be applied when this
// runs. The line is what a replay sets again.
void AppendValueLine(gmr_stream *stream, gmr_effect_descriptor *item, const char *key)
{
    gmr_str256 value;
    gmr_GetPropertyAsText(&value, item, key);
    stream->appendf_line("%s=%s", key, value.data);
}

// The state is looked up afresh on each call and no pointer is kept, since adding a history entry
// can move the states. A null item, or one without a state, is passed over.
void MarkInsightsStale(Editor &editor, gmr_effect_descriptor *item)
{
    if (ItemEditorState *state = item ? editor.FindItemState(gmr_GetUserData(item)) : nullptr) state->insights_stale = true;
}

// Gives the place of a graph type within the item's graph set. Particle emitters use table 1,
// ribbon emitters table 2 and other items table 0. The result can be gmr_INVALID even for a type
// within range, when the table itself holds that mark. `item` must not be null.
uint32_t GraphIndexInTable(Editor &editor, const gmr_effect_descriptor *item, uint32_t graph_type)
{
    const uint32_t table = item->type == gmr_descriptor_particle_emitter ? 1 : item->type == gmr_descriptor_ribbon_emitter ? 2 : 0;
    const gmr_vector<uint32_t> &indexes = editor.graph_index_tables[table];
    return graph_type < indexes.current_size ? indexes.data[graph_type] : gmr_INVALID;
}

} // namespace

// Keeps the label and number format of a drawn row, so that a later history description can use
// the words the user saw. The property widgets below call it whenever they are drawn, before their
// edit is committed, so a description made in that same call already finds the row.
void Editor::NoteShownProperty(const gmr_effect_descriptor *item, const char *key, uint32_t graph_type,
                               const char *label, const char *format)
{
    if (!item || !label) return;
    // ImGui doesn't show what follows "##" in a label, so it is cut off: "Size##base" is kept as
    // "Size". A label that begins with "##" is kept as an empty one, which ShownLabel treats as
    // missing.
    const char *cut = strstr(label, "##");
    const int length = cut ? (int)(cut - label) : (int)strlen(label);
    ShownProperty shown{};
    shown.label.setf("%.*s", length, label);
    shown.format.set(format ? format : "");
    const uint64_t id = ShownPropertyId(item, key, graph_type);
    const uint32_t index = shown_properties.get_index(id);
    // The first sight of a property stores it; later calls compare and overwrite only on a
    // difference, since rows are usually drawn again unchanged.
    if (index == gmr_INVALID) {
        shown_properties.insert(id, shown);
        return;
    }
    // A graph shared by two rows (an area's height, a line's length) takes the label drawn last.
    ShownProperty &kept = shown_properties.data.data[index];
    if (strcmp(kept.label.data, shown.label.data) != 0 || strcmp(kept.format.data, shown.format.data) != 0) kept = shown;
}

// Gives null for a property no row has shown yet. The pointer goes into the map's own array, so
// read it at once and don't keep it across further notes.
const ShownProperty *Editor::FindShownProperty(const gmr_effect_descriptor *item, const char *key, uint32_t graph_type)
{
    if (!item) return nullptr;
    const uint32_t index = shown_properties.get_index(ShownPropertyId(item, key, graph_type));
    return index == gmr_INVALID ? nullptr : &shown_properties.data.data[index];
}

// Only adds the line to the entry; nothing reaches the history until the caller commits it.
// RecordValueChangeEntry and RecordPathHandleChange build their entries this way, one key at a
// time.
void LogPropertyToEntry(gmr_effect_descriptor *item, HistoryEntry *entry, const char *key)
{
    if (item && entry && key) AppendValueLine(&entry->changes, item, key);
}

// The graph is written in the name of `entry->item`, so the entry must have been begun for its
// item first. A null graph is skipped, which lets callers pass a lookup result straight in.
void LogGraphToEntry(HistoryEntry *entry, gmr_graph *graph)
{
    if (entry && graph) gmr_AppendGraphText(entry->item, &entry->changes, graph, 1);
}

//-----------------------------------------------------------------------------
// [SECTION] Recording functions
//-----------------------------------------------------------------------------

// One "key=value" entry of `item`, added to `effect`'s history.
static HistoryEntry *RecordKeyChange(Editor &editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *item,
                                     const char *key, const char *label, const char *suffix, uint32_t path_selector)
{
    // The shared body of both property recorders: begin the entry, write the replay line, build
    // the description, then hand the entry to the effect's history. The callers have checked that
    // effect, item and key aren't null.
    HistoryEntry entry;
    editor.BeginHistoryEntry(&entry, item);
    entry.path_selector = path_selector;
    gmr_str256 value;
    // The value is read once and used for both the replay line and the description, so the two
    // can't disagree.
    gmr_GetPropertyAsText(&value, item, key);
    entry.changes.appendf_line("%s=%s", key, value.data);
    AppendPrefix(&entry.description, item);
    AppendPropertyDescription(editor, &entry.description, item, key, label, suffix, value.data);
    entry.description.appendf("###");
    MarkInsightsStale(editor, item);
    return editor.AddHistoryEntry(effect, &entry, false);
}

// Takes the effect from the caller, so it works whatever is selected, and uses path selector 0.
// RecordPropertyChange below records to the selected effect instead.
HistoryEntry *Editor::RecordItemPropertyChange(gmr_effect_descriptor *effect, gmr_effect_descriptor *item,
                                               const char *key, const char *label, const char *suffix)
{
    if (!effect || !item || !key) return nullptr;
    return RecordKeyChange(*this, effect, item, key, label, suffix, 0);
}

HistoryEntry *Editor::RecordPropertyChange(gmr_effect_descriptor *item, const char *key, const char *label,
                                           const char *suffix, int32_t path_selector)
{
    if (!HasValidSelectedEffect() || !item || !key) return nullptr;
    // A negative selector means "take it from the edit mode": -1 gives 1 in edit mode 2 and 0 in
    // the others. A selector of 0 or more is used as given.
    const uint32_t selector = path_selector >= 0 ? (uint32_t)path_selector : (edit_mode == 2 ? 1u : 0u);
    return RecordKeyChange(*this, selected_effect, item, key, label, suffix, selector);
}

// A move has no text lines to replay. What it changed is the order of the parent's children, which
// is kept as a list on the entry.
HistoryEntry *Editor::RecordItemMoved(gmr_effect_descriptor *item)
{
    if (!HasValidSelectedEffect() || !item) return nullptr;
    HistoryEntry entry;
    BeginHistoryEntry(&entry, item);
    entry.category = kHistoryMoved;
    entry.graph_type = kNoGraphType;
    entry.description.setf("%s: was moved.###", item->name.data);
    MarkInsightsStale(*this, item);
    HistoryEntry *added = AddHistoryEntry(selected_effect, &entry, false);
    // The order goes into the entry the history returned, not the local one. It is taken only when
    // that entry belongs to this item and the item has a parent, so a top-level item gets no child
    // order.
    if (added && item->parent && added->item == item) added->child_order.assign(item->parent->children);
    return added;
}

// Records one setting of a graph rather than its nodes. The replay line has the graph's key in
// front, as in "graph,key=value", which tells it from the plain "key=value" of an item property.
HistoryEntry *Editor::RecordGraphSettingsChange(gmr_effect_descriptor *item, gmr_graph *graph, const char *key,
                                                const char *label, const char *suffix)
{
    if (!HasValidSelectedEffect() || !item || !graph || !key) return nullptr;
    HistoryEntry entry;
    BeginHistoryEntry(&entry, item);
    entry.category = kHistoryGraphSettings;
    entry.graph_type = graph->type;
    const uint32_t index = GraphIndexInTable(*this, item, graph->type);
    // The entry's index is signed, with -1 for a graph type that has no place in the item's table.
    entry.graph_index = index == gmr_INVALID ? -1 : (int32_t)index;
    gmr_str64 graph_key, graph_name, words;
    gmr_GetGraphTypeName(&graph_key, graph->type);
    ShownGraphName(*this, item, graph->type, &graph_name);
    gmr_str256 value;
    gmr_GetGraphSettingAsText(&value, graph, key);
    entry.changes.appendf_line("%s,%s=%s", graph_key.data, key, value.data);
    const uint32_t type = KeyDataType(*this, key);
    AppendPrefix(&entry.description, item);
    KeyAsWords(&words, key);
    const char *name = Given(label) ? label : words.data;
    if (type <= 4 || type == kTypeU64) {
        char number[64];
        // No row format is looked up for a graph setting, so a float is shown by the trimmed
        // six-decimal form: "0.250000" reads "0.25".
        if (type == gmr_data_type_float) ShownNumber(number, nullptr, strtod(value.data, nullptr));
        entry.description.appendf("%s: %s changed to %s.", graph_name.data, name,
                                  Given(suffix) ? suffix : type == gmr_data_type_float ? number : value.data);
    } else if (type == kTypeBool) {
        if (Given(suffix))
            entry.description.appendf(ReadsNonZero(value.data) ? "%s: %s %s" : "%s: %s %s.", graph_name.data, name, suffix);
        else
            entry.description.appendf(ReadsNonZero(value.data) ? "%s: %s toggled on." : "%s: %s toggled off.",
                                      graph_name.data, name);
    }
    entry.description.appendf("###");
    MarkInsightsStale(*this, item);
    return AddHistoryEntry(selected_effect, &entry, false);
}

// Records a colour change as one entry holding three neighbouring graphs, so one undo step covers
// them together. The description is the caller's text alone, without the item's prefix.
HistoryEntry *Editor::RecordColorGraphsChange(gmr_effect_descriptor *item, const char *text, bool refresh_base_colours)
{
    if (!HasValidSelectedEffect() || !item) return nullptr;
    HistoryEntry entry;
    BeginGraphHistoryEntry(&entry, item);
    entry.graph_type = 48;
    const uint32_t index = GraphIndexInTable(*this, item, 48);
    entry.graph_index = index == gmr_INVALID ? -1 : (int32_t)index;
    entry.refresh_base_colours = refresh_base_colours;
    gmr_graph_set *set = gmr_GetGraphSet(item->library, item->property_graph_set);
    // The table gives the first of the three graphs. Without an entry the start depends on the
    // kind of set: 31 for a set of type 1, otherwise 13, also when there is no set. From 13 the
    // loop writes graphs 13, 14 and 15.
    const uint32_t start = index != gmr_INVALID ? index : (set && set->type == 1 ? 31u : 13u);
    for (uint32_t c = 0; c < 3; ++c) LogGraphToEntry(&entry, gmr_GetAttributeGraph(item, start + c));
    entry.description.setf("%s###", text ? text : "");
    MarkInsightsStale(*this, item);
    return AddHistoryEntry(selected_effect, &entry, false);
}

void Editor::LogNoiseSettings(gmr_effect_descriptor *emitter, gmr_stream *stream)
{
    if (!emitter || !stream) return;
    // A line of its own without "=" marks the start of the noise block; the values and then the
    // graphs follow in a fixed order.
    stream->appendf_line("emitter_noise_settings");
    static const char *const keys[] = {"noise_speed_bias", "base_noise_step_x", "base_noise_step_y", "base_noise_step_z",
                                       "noise_offset_variation"};
    for (const char *key : keys) AppendValueLine(stream, emitter, key);
    static const uint32_t graphs[] = {29, 49, 52, 30, 53};
    for (uint32_t graph : graphs) gmr_AppendGraphText(emitter, stream, gmr_GetAttributeGraph(emitter, graph), 1);
}

// Writes the emitter's whole set of forces, with graph nodes and graph settings, whichever part
// the edit touched. The caller therefore applies the edit first and only supplies the words for
// it. The kind in the description is fixed, so the item is expected to be a particle emitter.
HistoryEntry *Editor::RecordForcesChange(gmr_effect_descriptor *emitter, const char *text, bool with_noise)
{
    if (!HasValidSelectedEffect() || !emitter) return nullptr;
    HistoryEntry entry;
    BeginHistoryEntry(&entry, emitter);
    entry.category = kHistoryForces;
    entry.graph_type = kNoGraphType;
    gmr_StreamForces(emitter, &entry.changes);
    gmr_StreamForceGraphNodes(emitter, &entry.changes);
    gmr_StreamForceGraphSettings(emitter, &entry.changes);
    // The noise block goes after the forces, and only for edits that touch it, so other force
    // edits don't carry noise values along.
    if (with_noise) LogNoiseSettings(emitter, &entry.changes);
    entry.description.setf("%s (particle emitter): %s###", emitter->name.data, text ? text : "");
    MarkInsightsStale(*this, emitter);
    return AddHistoryEntry(selected_effect, &entry, false);
}

HistoryEntry *Editor::RecordPathNodesChange(gmr_effect_descriptor *item, gmr_emitter_path *path)
{
    if (!HasValidSelectedEffect() || !item || !path) return nullptr;
    HistoryEntry entry;
    BeginHistoryEntry(&entry, item);
    entry.category = kHistoryPath;
    // The second path is recognised by its address, after a range check on its index. Any other
    // path counts as the first, with selector 0, and when both indexes name one path the second
    // wins.
    const bool second = item->library && item->second_path_index < item->library->paths.current_size &&
                        &item->library->paths[item->second_path_index] == path;
    entry.path_selector = second ? 1 : 0;
    // Only particle and ribbon emitters are named in the description; for other items it begins
    // with "Recorded all path changes."
    if (item->type == gmr_descriptor_particle_emitter || item->type == gmr_descriptor_ribbon_emitter)
        AppendPrefix(&entry.description, item);
    entry.description.appendf("Recorded all path changes.##");
    // The points go in before the hash: a path edit changes nothing else.
    entry.path_nodes.assign(path->points);
    MarkInsightsStale(*this, item);
    return AddHistoryEntry(selected_effect, &entry, false);
}

// Commits an entry the caller has begun and filled, giving it a new description. Without an item
// or a valid selected effect the entry is freed here, so the caller must not use or free it after
// either outcome.
HistoryEntry *Editor::CommitHistoryEntry(HistoryEntry *entry, const char *text)
{
    if (!entry || !entry->item || !HasValidSelectedEffect()) {
        FreeHistoryEntry(entry);
        return nullptr;
    }
    const char *kind = ItemKindWord(entry->item);
    entry->description.setf("%s (%s): %s##", entry->item->name.data, kind ? kind : "folder", text ? text : "");
    MarkInsightsStale(*this, entry->item);
    return AddHistoryEntry(selected_effect, entry, false);
}

// Finishes an entry whose lines are already logged, with the new value printed from the caller's
// format. On a missing item or selection it frees the entry, so the caller gives it up by calling.
// Any description set earlier is replaced.
HistoryEntry *Editor::CommitValueChangeEntry(gmr_effect_descriptor *item, HistoryEntry *entry, const char *label,
                                             const char *format, ...)
{
    if (!entry) return nullptr;
    if (!item || !HasValidSelectedEffect()) {
        FreeHistoryEntry(entry);
        return nullptr;
    }
    char value[256];
    va_list args;
    va_start(args, format);
    // The value is formatted into its own buffer first, then placed after the label: label "path
    // handle" and values 1.5, 0 and 2 end as "path handle changed to 1.50, 0.00, 2.00."
    StartDescription(&entry->description, item, value, format, args);
    va_end(args);
    entry->description.appendf("%s changed to %s.###", label ? label : "", value);
    MarkInsightsStale(*this, item);
    return AddHistoryEntry(selected_effect, entry, false);
}

HistoryEntry *Editor::RecordPathHandleChange(gmr_effect_descriptor *item, gmr_emitter_path *path)
{
    if (!item || !path || !item->library || !HasValidSelectedEffect()) return nullptr;
    gmr_effect_library *library = item->library;
    // The second path is tested first, so an item whose two indexes name the same path records it
    // as the second.
    const bool second = LibraryPath(library, item->second_path_index) == path;
    if (!second && LibraryPath(library, item->path_index) != path) return nullptr; // not one of the item's paths
    HistoryEntry entry;
    BeginHistoryEntry(&entry, item);
    entry.path_selector = second ? 1 : 0;
    // The "path_" keys read the first path: the second stands in for it while its lines are logged.
    WithFirstPath(item, second ? item->second_path_index : item->path_index, [&] {
        // These lines must be written inside the callback, while the chosen path stands in as the
        // first. Logged outside it, the second path's entry would hold the first path's handle.
        for (const char *key : {"path_handle_x", "path_handle_y", "path_handle_z"}) LogPropertyToEntry(item, &entry, key);
    });
    return CommitValueChangeEntry(item, &entry, second ? "morph path handle" : "path handle", "%.2f, %.2f, %.2f",
                                  (double)path->path_handle_x, (double)path->path_handle_y, (double)path->path_handle_z);
}

namespace {

// What a graph edit's description shows after the graph's name.
enum GraphMessageArgs : uint8_t { name_only, frame_and_value, left_handle, right_handle, curve_on_off };

// Ties a change kind to its sentence. The number of %s in `format` must match `args`: one for
// name_only, two for curve_on_off and three for the others. Each argument is passed as ready-made
// text.
struct GraphEditMessage {
    uint32_t kind;
    const char *format;
    GraphMessageArgs args;
};

// A kind that isn't listed gets no sentence, and its entry is described by the prefix alone. A new
// kind of graph edit therefore needs a row here to be named in the history.
constexpr GraphEditMessage kGraphEditMessages[] = {
    {74, "%s graph node changed to %s, %s.", frame_and_value},
    {75, "%s node frames were scaled to loop length.", name_only},
    {76, "Added node to %s graph at %s, %s.", frame_and_value},
    {77, "%s graph node was matched to start node.", name_only},
    {78, "%s graph left curve changed to %s, %s.", left_handle},
    {79, "%s graph right curve changed to %s, %s.", right_handle},
    {99, "node on %s graph was deleted.", name_only},
    {100, "nodes on %s graph were deleted.", name_only},
    {101, "%s graph node curve was toggled %s.", curve_on_off},
    {103, "%s graph was reset", name_only},
    {108, "%s preset graph linear ascending was applied.", name_only},
    {109, "%s preset graph linear descending was applied.", name_only},
    {110, "%s preset graph circle ascending was applied.", name_only},
    {111, "%s preset graph circle descending was applied.", name_only},
    {112, "%s preset graph exponential ascending was applied.", name_only},
    {113, "%s preset graph exponential descending was applied.", name_only},
    {114, "%s preset graph bell curve was applied.", name_only},
    {115, "%s preset graph bell curve inverse was applied.", name_only},
    {116, "%s preset graph s curve ascending was applied.", name_only},
    {117, "%s preset graph s curve descending was applied.", name_only},
    {118, "%s preset graph rise and fall was applied.", name_only},
    {119, "%s preset graph fall and rise was applied.", name_only},
    {122, "pasted nodes on %s graph.", name_only},
};

void AppendGraphEditMessage(Editor &editor, gmr_str512 *description, const gmr_effect_descriptor *item,
                            const PropertyChange &change)
{
    for (const GraphEditMessage &message : kGraphEditMessages) {
        if (message.kind != change.kind) continue;
        // Looked up apart from the name because it supplies the number format. It can be null, in
        // which case values use the trimmed form.
        const ShownProperty *shown = editor.FindShownProperty(item, nullptr, change.graph_type);
        gmr_str64 name;
        ShownGraphName(editor, item, change.graph_type, &name);
        // Angles are stored in radians and shown in degrees, each by the row's format.
        char frame[64], value[64];
        // Fills both text buffers for one point, the node or one of its handles. With
        // `change.flag` set an amount of 1.5708 is turned into about 90 before printing; the frame
        // isn't converted.
        auto show = [&](float at, float amount) {
            ShownFrame(frame, change.graph_type, (double)at);
            ShownNumber(value, shown, (double)(change.flag ? gmr_RadiansToDegrees(amount) : amount));
        };
        // The numbers come from the node copied into the change, not from the graph, so the
        // sentence names the node that was edited even though the entry stores the whole graph.
        const gmr_graph_node &node = change.node;
        switch (message.args) {
        case name_only: description->appendf(message.format, name.data); break;
        case frame_and_value:
            show(node.frame, node.value);
            description->appendf(message.format, name.data, frame, value);
            break;
        case left_handle:
            show(node.left_handle_frame, node.left_handle_value);
            description->appendf(message.format, name.data, frame, value);
            break;
        case right_handle:
            show(node.right_handle_frame, node.right_handle_value);
            description->appendf(message.format, name.data, frame, value);
            break;
        case curve_on_off: description->appendf(message.format, name.data, (node.flags & gmr_node_curve) ? "on" : "off"); break;
        }
        return;
    }
}

// The uniform-size property a toggle on graph type 4, 30 or 60 switches; null for other types.
const char *UniformSizeKey(uint32_t graph_type)
{
    // A null result sends RecordGraphEdit on to record the change as a graph edit.
    switch (graph_type) {
    case 4: return "global_uniform_size";
    case 30: return "base_uniform_size";
    case 60: return "lifetime_uniform_size";
    default: return nullptr;
    }
}

} // namespace

// Turns a change reported by the graph editor into an entry. The graph's full text is logged as it
// stands after the edit, so the lines don't depend on which node changed; the reported change only
// picks the words.
HistoryEntry *Editor::RecordGraphEdit(gmr_effect_descriptor *item, const PropertyChange *change)
{
    if (!item || !change || !HasValidSelectedEffect()) return nullptr;
    // Uniform size is a property of the item and not part of a graph, so it is recorded as a key.
    // The empty suffix counts as none, and -1 takes the path selector from the edit mode.
    if (change->kind == property_change_uniform_size)
        if (const char *key = UniformSizeKey(change->graph_type)) return RecordPropertyChange(item, key, "uniform size", "", -1);

    // The index table names the graph's place in its set; without an entry for the type, the
    // item's own graph of that type is taken and its place worked out, so that restoring the
    // revision clears and reopens exactly that graph.
    const bool transform = gmr_IsTransformGraph(change->graph_type);
    uint32_t index = GraphIndexInTable(*this, item, change->graph_type);
    gmr_graph *graph = nullptr;
    // A table index is looked up in the transform set or the attribute set by the kind of graph,
    // the same choice the fallback makes when it picks the set.
    if (index != gmr_INVALID) {
        graph = transform ? gmr_GetTransformGraph(item, index) : gmr_GetAttributeGraph(item, index);
    } else if ((graph = ItemGraphOfType(item, change->graph_type))) {
        gmr_graph_set *set = gmr_GetGraphSet(item->library, transform ? item->transform_graph_set : item->property_graph_set);
        // The place is the distance from the start of the set's array: the fourth graph gives 3.
        // This holds only because the graph found lies in that same set.
        index = (uint32_t)(graph - set->graphs.data);
    }
    // An item without a graph of this type records nothing, and no entry has been begun yet that
    // would need freeing.
    if (!graph) return nullptr;

    HistoryEntry entry;
    BeginGraphHistoryEntry(&entry, item);
    entry.graph_index = (int32_t)index;
    entry.graph_type = change->graph_type;
    // Must follow the call that begins the entry, since the graph text is written for the entry's
    // item.
    LogGraphToEntry(&entry, graph);
    AppendPrefix(&entry.description, item);
    AppendGraphEditMessage(*this, &entry.description, item, *change);
    entry.description.appendf("###");
    MarkInsightsStale(*this, item);
    return AddHistoryEntry(selected_effect, &entry, false);
}

// Turns the path edits made since the last recording into one history entry. `path` is 0 for the
// first path and 1 for the second.
void Editor::RecordPendingPathEdits(int32_t path)
{
    if (!selected_edit_state || path < 0 || path > 1) return;
    ItemEditorState *state = selected_edit_state;
    // An equal position means nothing is pending. Undoing path steps back to the recorded position
    // also counts as no change.
    if ((int32_t)state->path_undo_position[path] == state->path_undo_recorded[path]) return;
    // A selected emitter comes first, then a ribbon, then whatever the tree has selected, so a
    // path on another kind of item can be recorded too.
    gmr_effect_descriptor *item = HasValidSelectedEmitter() ? selected_emitter
                                  : HasValidSelectedRibbon() ? selected_ribbon
                                                             : (HasValidTreeSelection() ? tree_selection : nullptr);
    if (!item || !item->library) return;
    const uint32_t index = path == 0 ? item->path_index : item->second_path_index;
    if (index >= item->library->paths.current_size) return;
    // Copied before recording, because `state` may no longer point at the right place afterwards.
    const uint32_t position = state->path_undo_position[path];
    RecordPathNodesChange(item, &item->library->paths[index]);
    // The recording may have moved the states: the selected state pointer is looked up again.
    if (ItemEditorState *now = FindItemState(gmr_GetUserData(item))) now->path_undo_recorded[path] = (int32_t)position;
}

//-----------------------------------------------------------------------------
// [SECTION] Copy recording and pasted properties
//-----------------------------------------------------------------------------

void Editor::BeginCopyRecording(gmr_effect_descriptor *item)
{
    // Starts gathering the changes of one copy operation into a single pending entry. The order is
    // this call, then the LogCopied calls and MarkCopyChanged as values are written, then
    // CommitCopyRecording. A null item starts nothing.
    if (!item) return;
    ItemEditorState *state = FindItemState(gmr_GetUserData(item));
    gmr_effect_descriptor *root = state ? state->root_item : nullptr;
    // An effect with an empty history first gets its starting revision. Without it the copy would
    // be the first entry, and Undo, which needs an entry before the current one, couldn't go back
    // past it.
    if (ItemEditorState *root_state = root ? FindItemState(gmr_GetUserData(root)) : nullptr)
        if (!root_state->entries.current_size) RecordInitialRevision(root);
    // An earlier recording that was begun but not committed is released here, so its lines don't
    // leak into the new entry.
    FreeHistoryEntry(&pending_copy_entry);
    pending_copy_entry = HistoryEntry{};
    pending_copy_entry.item = item;
    pending_copy_entry.category = kHistoryCopied;
    copy_recording = true;
    copy_changed = false;
}

void Editor::LogCopiedProperty(gmr_effect_descriptor *item, const char *key)
{
    // Does nothing outside a recording, so copying code can call it freely. The value is read at
    // this moment, so call it after the property has been copied.
    if (copy_recording && item && key) AppendValueLine(&pending_copy_entry.changes, item, key);
}

void Editor::LogCopiedGraph(gmr_effect_descriptor *item, gmr_graph *graph)
{
    if (copy_recording && graph) gmr_AppendGraphText(item, &pending_copy_entry.changes, graph, 1);
}

void Editor::MarkCopyChanged()
{
    // For changes that leave no text line. It keeps an otherwise empty entry from being dropped
    // and makes the commit store the path points.
    if (copy_recording) copy_changed = true;
}

void Editor::CommitCopyRecording(gmr_effect_descriptor *item, const char *format, ...)
{
    if (!copy_recording) return;
    // Cleared before anything else, so each way out below ends the recording.
    copy_recording = false;
    HistoryEntry *entry = &pending_copy_entry;
    // The stream's size counts its closing zero, so a size of 1 is still empty text. With no lines
    // and no mark the copy changed nothing and adds no step to undo.
    if ((!entry->changes.data || entry->changes.size <= 1) && !copy_changed) {
        FreeHistoryEntry(entry);
        *entry = HistoryEntry{};
        return;
    }
    char text[256];
    va_list args;
    va_start(args, format);
    StartDescription(&entry->description, item, text, format, args);
    va_end(args);
    entry->description.appendf("%s.###", text);
    // Paths are kept as points and not as lines, and only when the copy was marked as changed.
    // Each index is checked on its own, so an item with one path stores just that one.
    if (copy_changed && item && item->library) {
        gmr_effect_library *library = item->library;
        if (item->path_index < library->paths.current_size) entry->path_nodes.assign(library->paths[item->path_index].points);
        if (item->second_path_index < library->paths.current_size)
            entry->second_path_nodes.assign(library->paths[item->second_path_index].points);
    }
    copy_changed = false;
    MarkInsightsStale(*this, item);
    ItemEditorState *state = item ? FindItemState(gmr_GetUserData(item)) : nullptr;
    gmr_effect_descriptor *root = state ? state->root_item : nullptr;
    // Without a root effect there is no history to add to, so the pending entry is freed and
    // blanked, ready for the next recording.
    if (!root) {
        FreeHistoryEntry(entry);
        *entry = HistoryEntry{};
        return;
    }
    // Goes to the history of the item's own root effect, which need not be the selected one. After
    // this the pending entry is blanked without being freed, as its contents were handed over.
    AddHistoryEntry(root, entry, false);
    *entry = HistoryEntry{};
}

void Editor::RememberPasteSource()
{
    // Only the pointer is kept, not a copy of the properties, so a paste takes the source's values
    // as they are then. PasteEmitterProperties checks that the item is still live.
    if (HasValidTreeSelection()) paste_source_item = tree_selection;
}

void Editor::ClearClipboard()
{
    // The pointers and flags are cleared together, so no flag can say something is held when the
    // pointer is gone.
    paste_source_item = nullptr;
    clipboard_item = nullptr;
    clipboard_has_item = false;
    properties_copied = false;
}

namespace {

// Appends the target's line for each key whose text changed between `before` and now.
struct KeyTexts {
    // Both helpers below stop at this count, so keys past the sixteenth would be ignored without
    // notice. The longest list used here has 14.
    static constexpr uint32_t kMax = 16;
    gmr_str256 texts[kMax];
};

void TakeTexts(gmr_effect_descriptor *item, const char *const *keys, uint32_t count, KeyTexts *out)
{
    for (uint32_t k = 0; k < count && k < KeyTexts::kMax; ++k) gmr_GetPropertyAsText(&out->texts[k], item, keys[k]);
}

// `before` must come from TakeTexts with the same keys in the same order, since texts are matched
// by position. The call pair brackets a write: take the texts, change the item, log the
// differences.
void LogChangedKeys(gmr_effect_descriptor *item, const char *const *keys, uint32_t count, const KeyTexts &before,
                    gmr_stream *stream)
{
    for (uint32_t k = 0; k < count && k < KeyTexts::kMax; ++k) {
        gmr_str256 now;
        gmr_GetPropertyAsText(&now, item, keys[k]);
        // Values are compared as text, so a change too small to show in the text form isn't
        // logged.
        if (strcmp(now.data, before.texts[k].data) != 0) stream->appendf_line("%s=%s", keys[k], now.data);
    }
}

// Calls `line` with each non-empty line of a text stream (without its newline).
template <typename Line> void ForEachTextLine(const gmr_stream &stream, Line line)
{
    // The size includes the closing zero, hence the end one short of it and the early return at 1.
    if (!stream.data || stream.size <= 1) return;
    const char *at = stream.data, *end = stream.data + stream.size - 1;
    while (at < end) {
        const char *newline = (const char *)memchr(at, '\n', (size_t)(end - at));
        const char *stop = newline ? newline : end;
        // "a\n\nb" gives two calls, for "a" and "b". The text passed isn't zero-terminated, so the
        // callback must keep to the length.
        if (stop > at) line(at, (uint32_t)(stop - at));
        at = stop + 1;
    }
}

bool StreamHoldsKey(const gmr_stream &stream, const char *key, uint32_t key_length)
{
    bool found = false;
    ForEachTextLine(stream, [&](const char *line, uint32_t length) {
        // The length is tested before the character at `key_length` is read. Asking for "=" right
        // after the key keeps "layer" from matching a longer key that starts the same way.
        found = found || (length > key_length && line[key_length] == '=' && memcmp(line, key, key_length) == 0);
    });
    return found;
}

// The target's records the paste copies, as the text writer streams them. The writer puts every
// key of a kind in the same order, so two streams of one item compare line by line.
void StreamPastedRecords(gmr_effect_descriptor *item, gmr_stream *out)
{
    // An item of another kind writes nothing, so its streams before and after a paste compare as
    // equal and add no lines.
    if (item->type == gmr_descriptor_particle_emitter)
        gmr_StreamEmitterProperties(item, gmr_GetEmitterProperties(item), gmr_GetEmitterMotionProperties(item),
                                    item->state_flags, item->property_flags, out);
    else if (item->type == gmr_descriptor_ribbon_emitter)
        gmr_StreamRibbonEmitterProperties(item, gmr_GetEmitterProperties(item), gmr_GetRibbonEmitterProperties(item),
                                          item->state_flags, item->ribbon_flags, out);
}

void StreamForceBlock(gmr_effect_descriptor *item, gmr_stream *out)
{
    gmr_StreamForces(item, out);
    gmr_StreamForceGraphNodes(item, out);
    gmr_StreamForceGraphSettings(item, out);
}

bool SameText(const gmr_stream &a, const gmr_stream &b)
{
    // A stream that was never written to has no data and counts as length 0.
    const uint64_t a_size = a.data ? a.size : 0, b_size = b.data ? b.size : 0;
    return a_size == b_size && (!a_size || memcmp(a.data, b.data, a_size) == 0);
}

// Appends each line of `after` that differs from its place in `before` and whose key the
// stream has no line for yet: what the paste changed beyond the keys it names.
void LogChangedRecordLines(const gmr_stream &before, const gmr_stream &after, gmr_stream *changes)
{
    // The starts point into `before`, so that stream must stay unfreed and unchanged until this is
    // done.
    gmr_vector<const char *> starts{};
    gmr_vector<uint32_t> lengths{};
    ForEachTextLine(before, [&](const char *line, uint32_t length) {
        starts.push_back(line);
        lengths.push_back(length);
    });
    uint32_t index = 0;
    ForEachTextLine(after, [&](const char *line, uint32_t length) {
        // Counted for each line, equal or not, so both streams stay in step. A line past the end
        // of `before` has no partner and counts as changed.
        const uint32_t at = index++;
        if (at < starts.current_size && lengths.data[at] == length && memcmp(starts.data[at], line, length) == 0)
            return;
        const char *equals = (const char *)memchr(line, '=', length);
        // A line such as "layer=2" is left out when the changes already hold a "layer=" line, and
        // a line without "=" is left out altogether. As each logged line goes into the same
        // stream, a repeated key is also logged just once.
        if (!equals || StreamHoldsKey(*changes, line, (uint32_t)(equals - line))) return;
        changes->appendf_line("%.*s", (int)length, line);
    });
    starts.free();
    lengths.free();
}

} // namespace

// Copies the remembered source's properties onto the selected item and records the difference.
// Each group of records goes through the same steps: take the old texts, copy, log the keys whose
// text changed. The forces are compared as one block at the end.
void Editor::PasteEmitterProperties()
{
    if (!HasValidTreeSelection() || !IsLiveItem(paste_source_item)) return;
    gmr_effect_descriptor *target = tree_selection, *source = paste_source_item;
    gmr_emitter_properties *target_properties = gmr_GetEmitterProperties(target);
    const gmr_emitter_properties *source_properties = gmr_GetEmitterProperties(source);
    if (!target_properties || !source_properties || target == source) return;
    HistoryEntry entry;
    BeginHistoryEntry(&entry, target);
    // The pasted records include the image hash, so replaying the entry has to find the shape
    // again.
    entry.relink_shape = 1;
    {
        // The wait comes before the first write to the target's records, so the preview stage is
        // idle while they change.
        WaitForPreviewStageIdle();
        static const char *const emitter_keys[] = {"delay_spawning", "emission_type", "image_end_frame", "image_frame_rate",
                                                   "grid_rows", "grid_columns", "grid_depth", "image_hash", "layer",
                                                   "single_shot_limit", "spawn_amount", "spawn_amount_variation",
                                                   "image_start_frame", "paired_emitter_hash"};
        // The last key, the paired emitter, is named only when both items share a parent, which
        // gives 14 keys; otherwise the list stops at 13.
        const uint32_t emitter_count = target->parent == source->parent ? 14 : 13;
        // Whatever else of the copied records the paste changes (noise steps, drag, impulse, a
        // paired emitter of another parent, the ribbon's noise, the forces) is logged after the
        // named keys, so replaying the entry gives the target exactly what the paste gave it.
        gmr_stream records_before{}, forces_before{};
        // Both streams must be taken before the assignment below, as they are the only full record
        // of the old values.
        StreamPastedRecords(target, &records_before);
        StreamForceBlock(target, &forces_before);
        KeyTexts before;
        TakeTexts(target, emitter_keys, emitter_count, &before);
        *target_properties = *source_properties;
        LogChangedKeys(target, emitter_keys, emitter_count, before, &entry.changes);

        // The motion or ribbon records are copied only between two items of the same kind. Pasting
        // from a particle emitter to a ribbon emitter, or the other way, carries over just the
        // shared properties and the loop length.
        if (target->type == gmr_descriptor_particle_emitter && source->type == gmr_descriptor_particle_emitter) {
            static const char *const motion_keys[] = {"angle_offset", "angle_offset_pitch", "angle_offset_yaw",
                                                      "angle_setting", "billboard_option", "emission_direction",
                                                      "end_behaviour", "image_handle_x", "image_handle_y",
                                                      "vector_align_type"};
            // `before` is used again for each group; the new texts replace the old from the first
            // place on, so the previous group must already be logged.
            TakeTexts(target, motion_keys, 10, &before);
            gmr_emitter_motion_properties *to = gmr_GetEmitterMotionProperties(target);
            const gmr_emitter_motion_properties *from = gmr_GetEmitterMotionProperties(source);
            if (to && from) gmr_CopyEmitterProperties(target->library, from, to);
            LogChangedKeys(target, motion_keys, 10, before, &entry.changes);
        } else if (target->type == gmr_descriptor_ribbon_emitter && source->type == gmr_descriptor_ribbon_emitter) {
            static const char *const ribbon_keys[] = {"ribbon_fixed_angle_normal_x", "ribbon_fixed_angle_normal_y",
                                                      "ribbon_fixed_angle_normal_z", "ribbon_segment_count",
                                                      "ribbon_shader_type"};
            TakeTexts(target, ribbon_keys, 5, &before);
            gmr_ribbon_emitter_properties *to = gmr_GetRibbonEmitterProperties(target);
            const gmr_ribbon_emitter_properties *from = gmr_GetRibbonEmitterProperties(source);
            if (to && from) *to = *from;
            LogChangedKeys(target, ribbon_keys, 5, before, &entry.changes);
        }
        static const char *const loop_key[] = {"loop_length"};
        TakeTexts(target, loop_key, 1, &before);
        // The loop length is a field of the item itself and not of the copied records, so it needs
        // its own copy and log.
        target->loop_length = source->loop_length;
        LogChangedKeys(target, loop_key, 1, before, &entry.changes);

        gmr_stream records_after{}, forces_after{};
        StreamPastedRecords(target, &records_after);
        // Has to come after the named keys, because it leaves out any key that already has a line.
        LogChangedRecordLines(records_before, records_after, &entry.changes);
        StreamForceBlock(target, &forces_after);
        // Unchanged forces add nothing. Otherwise the marker line and the complete new block are
        // written, and when the target ends up with no force text the marker stands alone.
        if (!SameText(forces_before, forces_after)) {
            entry.changes.appendf_line("%s", kPastedForcesLine);
            if (forces_after.data && forces_after.size > 1) entry.changes.appendf("%s", forces_after.data);
        }
        for (gmr_stream *stream : {&records_before, &records_after, &forces_before, &forces_after})
            gmr__stream_free(stream);
    }
    entry.description.setf("%s %s.###", "properties pasted from", source->name.data);
    MarkInsightsStale(*this, target);
    // The paste itself stays in place either way; without a valid selected effect it just has no
    // history entry, and the entry's buffers are freed.
    if (HasValidSelectedEffect())
        AddHistoryEntry(selected_effect, &entry, false);
    else
        FreeHistoryEntry(&entry);
}

//-----------------------------------------------------------------------------
// [SECTION] Recording widgets
//-----------------------------------------------------------------------------

namespace {

// After the widget: true when its edit was let go with a new value text, which is then recorded.
bool CommitWidgetEdit(Editor &editor, gmr_effect_descriptor *item, const char *key, int32_t mode, const char *message,
                      bool compare_before)
{
    // Must run straight after the widget it belongs to. While the edit is still going on this
    // returns false, so a long drag makes one entry and not one per frame.
    if (!editor.OnPropertyEdited(mode, 1, nullptr)) return false;
    // A drag that ends on the text it started from records nothing. Checkboxes skip the
    // comparison, and don't store an earlier text either.
    if (compare_before) {
        gmr_str256 now;
        gmr_GetPropertyAsText(&now, item, key);
        if (strcmp(now.data, editor.value_before_edit.data) == 0) return false;
    }
    editor.RecordPropertyChange(item, key, message, "", -1);
    return true;
}

void RememberValueOnActivation(Editor &editor, gmr_effect_descriptor *item, const char *key)
{
    // ImGui refers to the widget submitted last. The text is kept in one field shared by all rows,
    // which works because only one widget is active at a time.
    if (ImGui::IsItemActivated()) gmr_GetPropertyAsText(&editor.value_before_edit, item, key);
}

} // namespace

bool Editor::PropertyDragFloat(gmr_effect_descriptor *item, const char *key, const char *label, float *value,
                               float speed, float min, float max, const char *format, int32_t mode, const char *message,
                               ImGuiSliderFlags flags)
{
    // The order matters: the widget first, since the later calls ask about it, then the label for
    // the description, then the starting text, and the commit last. The result is true only on the
    // frame an edit ends with a changed value, not while dragging.
    ImGui::DragFloat(label, value, speed, min, max, format, flags);
    NoteShownProperty(item, key, kNoGraphType, label, format);
    RememberValueOnActivation(*this, item, key);
    return CommitWidgetEdit(*this, item, key, mode, message, true);
}

bool Editor::PropertyDragUInt(gmr_effect_descriptor *item, const char *key, const char *label, uint32_t *value,
                              float speed, const uint32_t *min, const uint32_t *max, int32_t mode, const char *message)
{
    // A null `min` or `max` leaves that side without a limit, and the null format uses ImGui's
    // default for the type.
    ImGui::DragScalar(label, ImGuiDataType_U32, value, speed, min, max, nullptr, 0);
    NoteShownProperty(item, key, kNoGraphType, label, nullptr);
    RememberValueOnActivation(*this, item, key);
    return CommitWidgetEdit(*this, item, key, mode, message, true);
}

bool Editor::PropertyCheckboxFlags(gmr_effect_descriptor *item, const char *key, const char *label, uint32_t *flags,
                                   uint32_t flag, int32_t mode, const char *message)
{
    // Sets or clears the `flag` bits within `flags`. A click is a complete change, so the starting
    // value isn't remembered or compared.
    ImGui::CheckboxFlags(label, flags, flag);
    NoteShownProperty(item, key, kNoGraphType, label, nullptr);
    return CommitWidgetEdit(*this, item, key, mode, message, false);
}

//-----------------------------------------------------------------------------
// [SECTION] Undo and redo
//-----------------------------------------------------------------------------

// The callers take the latch before calling (one press, one step); Undo and Redo set it
// themselves too, so that a window's button counts as the frame's one action whatever happened.
void Editor::Undo()
{
    // Undo takes the first case that applies: a path being edited, then a deleted item, then the
    // effect's previous revision. One call does one of them at most.
    action_latch = true;
    // A restored revision restarts the preview, which a recording holds.
    if (PreviewStageHeld(*this)) return;
    // While a path is edited its own stack takes the step, apart from the history.
    if (edit_mode != 0) {
        // In an edit mode without an edited path the step goes on to the cases below.
        if (gmr_emitter_path *path = GetEditedPath()) {
            UndoPathChange(path);
            return;
        }
    }
    if (deleted_selection && !deleted_items.empty()) {
        // The last deletion first; the item keeps its place in its list, only hidden.
        gmr_effect_descriptor *item = deleted_items.back();
        RestoreDeletedItem(item);
        if (!IsLiveItem(item) || gmr_IsMarkedRemoved(item)) return; // freed with a replaced library
        // Leaves a note for Redo, which deletes this same item again before it looks at any
        // revision.
        undo_delete_redo = true;
        restored_effect = item;
        restored_effect_index = item->sibling_index;
        return;
    }
    if (!HasValidSelectedEffect()) return;
    ItemEditorState *state = GetRootEffectState(HasValidTreeSelection() ? tree_selection : selected_effect);
    // Revision 0 is the oldest, so there must be at least one before the current: from 3 the step
    // goes to 2, and at 0 nothing happens. The upper test guards against an index past the list.
    if (!state || state->revision_index == kNoRevision || state->revision_index < 1 ||
        state->revision_index >= state->entries.current_size)
        return;
    RestoreRevision(selected_effect, &state->entries.data[state->revision_index - 1]);
    // What a save writes changed, even when the library was saved since the change.
    MarkLibraryModified();
}

void Editor::Redo()
{
    action_latch = true;
    if (PreviewStageHeld(*this)) return;
    if (edit_mode != 0) {
        if (gmr_emitter_path *path = GetEditedPath()) {
            RedoPathChange(path);
            return;
        }
    }
    // A deletion that was just undone is redone ahead of any newer revision. The flag and pointer
    // are cleared before the checks, so an attempt that fails isn't repeated on the next press.
    if (undo_delete_redo) {
        // The item Undo brought back, wherever it sits now: its index alone would name another
        // item once the list changed, or a top-level item for an effect that came back in a folder.
        undo_delete_redo = false;
        gmr_effect_descriptor *item = restored_effect;
        restored_effect = nullptr;
        // The live check has to come first, as the tests after it read through the pointer. An
        // item from a library other than the current one is left alone.
        if (!IsLiveItem(item) || item->library != current_library || gmr_IsMarkedRemoved(item)) return;
        // Puts the item back among the deleted ones and sets the flag Undo looks at, so undo and
        // redo of a deletion can alternate.
        KeepDeletedItem(item);
        deleted_selection = true;
        ClearSelectionAndPreview();
        reselect_latch = false;
        EnsureItemStates(current_library);
        MarkLibraryModified();
        test_seams.close_graph(*this);
        return;
    }
    if (!HasValidSelectedEffect()) return;
    ItemEditorState *state = GetRootEffectState(HasValidTreeSelection() ? tree_selection : selected_effect);
    // With five entries the last index is 4, and 4 + 1 is not below 5, so there is nothing newer
    // to restore.
    if (!state || state->revision_index == kNoRevision || state->revision_index + 1 >= state->entries.current_size)
        return;
    RestoreRevision(selected_effect, &state->entries.data[state->revision_index + 1]);
    MarkLibraryModified();
}

HistoryEntry *Editor::RecordHueAdjustment(gmr_effect_descriptor *effect, float hue, float scale)
{
    if (!effect || !HasValidSelectedEffect()) return nullptr;
    // Filled in by hand, without BeginHistoryEntry and without text lines: a hue change is kept as
    // the two numbers, hue and scale.
    HistoryEntry entry{};
    entry.graph_type = kNoGraphType;
    entry.category = kHistoryHue;
    entry.item = effect;
    entry.hue = hue;
    entry.hue_scale = scale;
    // Only the description rounds the hue to one decimal; the entry keeps the full value.
    entry.description.setf("%s (effect): hue adjusted to %.1f.###", effect->name.data, hue);
    MarkInsightsStale(*this, effect);
    return AddHistoryEntry(selected_effect, &entry, false);
}

// Records several keys that change together as one entry under one label, so they are undone in
// one step. The caller applies the new values first, since the lines are read from the item.
void RecordValueChangeEntry(Editor &editor, gmr_effect_descriptor *item, const char *const *keys, uint32_t key_count,
                            const char *label, const char *value_text)
{
    if (!item) return;
    HistoryEntry entry;
    editor.BeginHistoryEntry(&entry, item);
    for (uint32_t i = 0; i < key_count; ++i) {
        // A null key adds no line and is skipped, so a list may contain gaps.
        LogPropertyToEntry(item, &entry, keys[i]);
        // A replayed image hash must find its shape again, or the emitter keeps drawing the old one.
        if (keys[i] && strcmp(keys[i], "image_hash") == 0) entry.relink_shape = 1;
    }
    // The text goes through "%s", so a percent sign in it is printed as it stands. This call also
    // frees the entry when no valid effect is selected.
    editor.CommitValueChangeEntry(item, &entry, label, "%s", value_text ? value_text : "");
}

} // namespace gmr_editor

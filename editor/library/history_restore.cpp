// Going back to a revision: the effect returns to its initial snapshot and the change streams of
// the entries up to the revision are replayed on it.

#include <cstring>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/library/history_snapshots.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Graph keys
//-----------------------------------------------------------------------------

const char *ItemKindWord(const gmr_effect_descriptor *item)
{
    // A null item counts as a folder, which has no word here. Folders and any kind outside the
    // three cases give nullptr, so a caller must test the result before it prints it.
    switch (item ? item->type : (uint32_t)gmr_descriptor_folder) {
    case gmr_descriptor_effect: return "effect";
    case gmr_descriptor_particle_emitter: return "particle emitter";
    case gmr_descriptor_ribbon_emitter: return "ribbon emitter";
    default: return nullptr;
    }
}

// Graph type ids stop below this.
static constexpr uint32_t kGraphTypeLimit = 256;

// Looks the key up by its XXH64 hash, seed 0, in a table that maps graph names to type ids. `key`
// must not be null, since strlen reads it at once. A key that matches no name gives gmr_INVALID.
uint32_t GraphTypeOfExactKey(Editor &editor, const char *key)
{
    gmr_storage_map<uint32_t> &types = editor.graph_types_by_key;
    // The table is filled by the first lookup that finds it empty and kept in the editor, so later
    // lookups cost one hash. Ids without a name are left out; otherwise they would all share the
    // hash of the empty string.
    if (!types.data.current_size) {
        for (uint32_t type = 0; type < kGraphTypeLimit; ++type) {
            gmr_str64 name;
            gmr_GetGraphTypeName(&name, type);
            if (name.length()) types.insert(XXH64(name.data, name.length(), 0), type);
        }
    }
    const uint32_t index = types.get_index(XXH64(key, strlen(key), 0));
    return index == gmr_INVALID ? gmr_INVALID : types.data.data[index];
}

// Tries the key as written first, then with the prefix of the item's kind: for a particle emitter,
// "x" is looked up as "x" and then as "emitter_x". Without an item, or for an item that is no
// emitter, the exact key is the sole attempt.
uint32_t GraphTypeOfKey(Editor &editor, const gmr_effect_descriptor *item, const char *key)
{
    if (!key || !key[0]) return gmr_INVALID;
    const uint32_t type = GraphTypeOfExactKey(editor, key);
    if (type != gmr_INVALID || !item) return type;
    const char *prefix = item->type == gmr_descriptor_particle_emitter ? "emitter_"
                         : item->type == gmr_descriptor_ribbon_emitter ? "ribbon_"
                                                                       : nullptr;
    if (!prefix) return gmr_INVALID;
    char prefixed[300];
    // snprintf cuts the joined key at 299 characters plus the terminator, so an overlong key can't
    // run past the buffer.
    snprintf(prefixed, sizeof(prefixed), "%s%s", prefix, key);
    return GraphTypeOfExactKey(editor, prefixed);
}

// Finds the graph by its type id, not by its place in the set. The type also decides which of the
// item's two sets is searched. Null comes back for a null item, an invalid type, a set that isn't
// there or a type the set doesn't hold.
gmr_graph *ItemGraphOfType(gmr_effect_descriptor *item, uint32_t graph_type)
{
    if (!item || graph_type == gmr_INVALID) return nullptr;
    const uint32_t set_index = gmr_IsTransformGraph(graph_type) ? item->transform_graph_set : item->property_graph_set;
    gmr_graph_set *set = gmr_GetGraphSet(item->library, set_index);
    if (!set) return nullptr;
    for (gmr_graph &graph : set->graphs)
        if (graph.type == graph_type) return &graph;
    return nullptr;
}

static void ClearGraphNodes(gmr_graph *graph)
{
    gmr_FreeGraphNodes(graph);
}

//-----------------------------------------------------------------------------
// [SECTION] Lines
//-----------------------------------------------------------------------------

// One line of a change stream in pieces. A property line ("key=value") splits at its first "="
// only: a value may hold "=" and "," (a renamed item's name) and stays whole. Graph and force
// lines split at ","; a settings line ("graph,setting=value") keeps "setting=value" as a piece.
struct ChangeLine {
    // One ChangeLine serves a whole walk in ForEachLine. The pieces are replaced for the next line
    // and freed once, when the walk ends, so a callback must copy what it wants to keep.
    gmr_vector<gmr_str256> pieces{};
    // True as soon as the line holds a "=" anywhere, so a settings line such as
    // "graph,setting=value" sets it too. Code that must tell the two apart goes by the kind of
    // entry or stream it is reading.
    bool property = false;
    ~ChangeLine() { pieces.free(); }
};

// Three shapes come out of this. "name=a=b,c" gives "name" and "a=b,c" with `property` set;
// "graph,setting=1" gives "graph" and "setting=1", also with `property` set; "graph,1,2" gives
// three pieces with it clear.
static void SplitChangeLine(const char *start, uint32_t length, ChangeLine *line)
{
    line->pieces.current_size = 0;
    const char *equals = (const char *)memchr(start, '=', length);
    line->property = equals != nullptr;
    const uint32_t key_length = equals ? (uint32_t)(equals - start) : length;
    // A comma before the first "=" marks a settings line. Looking no further than the key keeps a
    // comma inside a value from turning a property line into a list.
    if (!equals || memchr(start, ',', key_length)) {
        gmr_SplitString(start, length, &line->pieces, ',');
        return;
    }
    // The range ends before the "=", so this split finds no separator and yields the key as a
    // single piece.
    gmr_SplitString(start, key_length, &line->pieces, '=');
    gmr_str256 value{};
    // The 1 is the "=" itself: "name=a=b" has length 8 and key length 4, which leaves 3 for the
    // value "a=b". A value longer than a gmr_str256 can hold is cut to max_length.
    const uint32_t value_length = length - key_length - 1;
    const uint32_t kept = value_length < gmr_str256::max_length ? value_length : gmr_str256::max_length;
    memcpy(value.data, equals + 1, kept);
    value.data[kept] = 0;
    // The size of a string counts its terminator, so 3 kept characters give 4. An empty value
    // still becomes a piece, of size 1, and the line keeps its two pieces.
    value.size = kept + 1;
    line->pieces.push_back(value);
}

// Calls `apply` for each non-empty line of the stream from `start`; the read position is put
// back to 0 afterwards. `apply` returns false to stop.
template <typename Apply> static void ForEachLine(gmr_stream *stream, uint64_t start, Apply apply)
{
    // A stream's size includes the terminator, so a size of 1 is an empty text and there is no
    // line to visit.
    if (!stream || !stream->data || stream->size <= 1) return;
    const char *text = stream->data;
    const uint64_t end = stream->size - 1; // the terminator
    ChangeLine line;
    uint64_t position = start;
    while (position < end) {
        const char *line_start = text + position;
        const char *newline = (const char *)memchr(line_start, '\n', end - position);
        const uint64_t length = newline ? (uint64_t)(newline - line_start) : end - position;
        // `next` is the offset of the following line and is handed to `apply`, so that a callback
        // can give the rest of the stream to another walk. For the text "a\nb" the first line gets
        // next 2, and the last, without a newline, gets 3, which ends the loop.
        const uint64_t next = position + length + (newline ? 1 : 0);
        uint64_t trimmed = length;
        // The carriage return is taken off after `next` was computed from the full length, so the
        // walk stays in step. A line that holds nothing else counts as empty and is skipped.
        if (trimmed && line_start[trimmed - 1] == '\r') --trimmed;
        if (trimmed) {
            SplitChangeLine(line_start, (uint32_t)trimmed, &line);
            if (!apply(line, next)) break;
        }
        position = next;
    }
    stream->read_position = 0;
}

// Turns a path index into a pointer, or null when the item, its library or the index doesn't lead
// to a path. The pointer goes into the library's own array, so take it for immediate use instead
// of holding it while paths may be added.
static gmr_emitter_path *PathAt(gmr_effect_descriptor *item, uint32_t index)
{
    gmr_effect_library *library = item ? item->library : nullptr;
    return library && index < library->paths.current_size ? &library->paths[index] : nullptr;
}

static void SetPathPoints(gmr_emitter_path *path, const gmr_vector<gmr_vec3> &points)
{
    if (!path) return;
    // When the copy fails the path is left with no points at all, not with a mixture of old and
    // new ones. It is built in both cases, so what is derived from the points matches them.
    if (!path->points.assign(points)) path->points.current_size = 0;
    gmr_BuildPath(path);
}

static bool KeyStartsWithPath(const ChangeLine &line)
{
    return line.pieces.current_size && strncmp(line.pieces.data[0].data, "path_", 5) == 0;
}

// This one-piece line divides a paste's stream: the property lines come before it and the force
// lines after it. ApplyLinesToPaths stops here, and ReplayEntries starts the forces from the line
// that follows.
static bool IsPastedForcesLine(const ChangeLine &line)
{
    return !line.property && line.pieces.current_size == 1 && !strcmp(line.pieces.data[0].data, kPastedForcesLine);
}

// Clears every graph a node line of the stream names, so the lines give its nodes exactly.
static void ClearNamedGraphs(Editor &editor, gmr_effect_descriptor *item, gmr_stream *stream)
{
    // Clearing takes a walk of its own before the lines are applied. A graph is usually named by
    // several node lines, and clearing it during the applying walk would throw away the nodes its
    // earlier lines had just given.
    ForEachLine(stream, 0, [&](ChangeLine &line, uint64_t) {
        if (!line.property && line.pieces.current_size >= 2)
            ClearGraphNodes(ItemGraphOfType(item, GraphTypeOfKey(editor, item, line.pieces.data[0].data)));
        return true;
    });
}

// Finds the shape again from the image hash in the emitter's properties, because the pointer can't
// be trusted across a restore while the hash can be looked up. If the library has no image with
// that hash, the item keeps the pointer it had.
static void RelinkShape(gmr_effect_descriptor *item)
{
    gmr_emitter_properties *properties = gmr_GetEmitterProperties(item);
    if (!properties || !item->library) return;
    const uint32_t index = item->library->shapes.get_index(properties->image_hash);
    if (index != gmr_INVALID) item->shape = &item->library->shapes.data.data[index];
}

//-----------------------------------------------------------------------------
// [SECTION] Snapshot restore
//-----------------------------------------------------------------------------

void Editor::ReorderChildren(gmr_effect_descriptor *parent, gmr_effect_descriptor *const *list, uint32_t count)
{
    // Puts the listed children first, in list order, and the remaining ones after them in their
    // present order. Null entries, strangers and repeats in the list are ignored. With children A,
    // B, C, D and the list C, X, A, C the result is C, A, B, D.
    if (!parent || parent->children.current_size < 2) return;
    gmr_vector<gmr_effect_descriptor *> &children = parent->children;
    gmr_vector<gmr_effect_descriptor *> order{};
    auto taken = [&order](const gmr_effect_descriptor *item) {
        for (uint32_t i = 0; i < order.current_size; ++i)
            if (order.data[i] == item) return true;
        return false;
    };
    auto is_child = [&children](const gmr_effect_descriptor *item) {
        for (uint32_t i = 0; i < children.current_size; ++i)
            if (children.data[i] == item) return true;
        return false;
    };
    for (uint32_t i = 0; i < count; ++i)
        if (list[i] && is_child(list[i]) && !taken(list[i])) order.push_back(list[i]);
    for (uint32_t i = 0; i < children.current_size; ++i)
        if (!taken(children.data[i])) order.push_back(children.data[i]);
    // The new order is written back only if it has as many entries as the children array, so the
    // copy can neither drop a child nor run past the array. The positions have changed by then,
    // hence the reindexing.
    if (order.current_size == children.current_size) {
        memcpy(children.data, order.data, order.current_size * sizeof(gmr_effect_descriptor *));
        gmr_ReindexEffect(parent);
    }
    order.free();
}

// Writes the snapshot's values into the live item and goes on to its children. The item keeps its
// own graph sets, paths and property records; their contents are overwritten from the copies the
// snapshot refers to. A node without an item is skipped together with everything below it.
void Editor::RestoreItemFromSnapshot(ItemSnapshotNode *node)
{
    gmr_effect_descriptor *item = node ? node->item : nullptr;
    if (!item) return;
    gmr_effect_library *library = item->library;
    // Reads one 32-bit field of the stored settings by the offset it has in the descriptor. The
    // indexes read this way lead to the snapshot's copies, not to the item's records.
    auto word = [node](size_t offset) { return GetSnapshotWord(node, offset); };

    if (gmr_graph_set *copy = gmr_GetGraphSet(library, word(offsetof(gmr_effect_descriptor, property_graph_set))))
        if (gmr_graph_set *own = gmr_GetGraphSet(library, item->property_graph_set)) gmr_CopyGraphSet(copy, own);
    if (gmr_graph_set *copy = gmr_GetGraphSet(library, word(offsetof(gmr_effect_descriptor, transform_graph_set))))
        if (gmr_graph_set *own = gmr_GetGraphSet(library, item->transform_graph_set)) gmr_CopyGraphSet(copy, own);

    // The scalar block, but the record indexes stay the item's own, and so does the shape: the
    // stored pointer may be stale, so it is looked up again by image hash below.
    const uint32_t own_indexes[7] = {item->property_graph_set, item->transform_graph_set, item->path_index,
                                     item->second_path_index, item->motion_properties, item->emitter_properties,
                                     item->sprite_properties};
    gmr_image_data *own_shape = item->shape;
    const uint32_t snapshot_paths[2] = {word(offsetof(gmr_effect_descriptor, path_index)),
                                        word(offsetof(gmr_effect_descriptor, second_path_index))};
    const uint32_t snapshot_motion = word(offsetof(gmr_effect_descriptor, motion_properties));
    const uint32_t snapshot_emitter = word(offsetof(gmr_effect_descriptor, emitter_properties));
    const uint32_t snapshot_sprite = word(offsetof(gmr_effect_descriptor, sprite_properties));
    // A raw copy over a run of descriptor fields that starts at loop_length, so it depends on
    // their order and size. It overwrites the seven indexes and the shape as well. Without putting
    // them back, the item would share records with its snapshot, and the next edit would change
    // the snapshot too. A new index or pointer field inside this run needs the same treatment.
    memcpy(&item->loop_length, node->settings, kSnapshotSettingsBytes);
    item->property_graph_set = own_indexes[0];
    item->transform_graph_set = own_indexes[1];
    item->path_index = own_indexes[2];
    item->second_path_index = own_indexes[3];
    item->motion_properties = own_indexes[4];
    item->emitter_properties = own_indexes[5];
    item->sprite_properties = own_indexes[6];
    item->shape = own_shape;

    // These values are stored on the node by themselves, next to the settings block, and have to
    // be copied one by one.
    item->effect_flags = node->effect_flags;
    item->ribbon_flags = node->ribbon_flags;
    item->warmup_time = node->warmup_time;
    item->noise_base_offset_range = node->noise_base_offset_range;
    item->sort_passes = node->sort_passes;
    item->emitter_handle_x = node->emitter_handle[0];
    item->emitter_handle_y = node->emitter_handle[1];
    item->emitter_handle_z = node->emitter_handle[2];
    item->name = node->name;

    if (item->type == gmr_descriptor_particle_emitter) {
        // The same index field means different arrays by item kind: motion_properties for a
        // particle emitter and ribbon_properties for a ribbon emitter. The range test skips the
        // copy when the snapshot holds no valid index.
        if (snapshot_motion < library->motion_properties.current_size) {
            if (gmr_emitter_motion_properties *own = gmr_GetEmitterMotionProperties(item))
                gmr_CopyEmitterProperties(library, &library->motion_properties.data[snapshot_motion], own);
        }
        if (snapshot_sprite < library->sprite_properties.current_size)
            if (gmr_emitter_sprite_properties *own = gmr_GetEmitterSpriteProperties(item))
                *own = library->sprite_properties.data[snapshot_sprite];
    } else if (item->type == gmr_descriptor_ribbon_emitter) {
        if (snapshot_motion < library->ribbon_properties.current_size)
            if (gmr_ribbon_emitter_properties *own = gmr_GetRibbonEmitterProperties(item))
                *own = library->ribbon_properties.data[snapshot_motion];
    }
    if (snapshot_emitter < library->emitter_properties.current_size) {
        // The whole record is assigned, image hash included, so the shape can be looked up only
        // after this.
        if (gmr_emitter_properties *own = gmr_GetEmitterProperties(item)) {
            *own = library->emitter_properties.data[snapshot_emitter];
            if (item->type == gmr_descriptor_particle_emitter || item->type == gmr_descriptor_ribbon_emitter)
                RelinkShape(item);
        }
    }
    const uint32_t own_paths[2] = {item->path_index, item->second_path_index};
    for (int p = 0; p < 2; ++p) {
        gmr_emitter_path *copy = PathAt(item, snapshot_paths[p]);
        gmr_emitter_path *own = PathAt(item, own_paths[p]);
        // A path is copied only when both the snapshot and the item have one in this slot.
        // Building follows the copy, since it works from the points just written.
        if (copy && own) {
            gmr_CopyPath(copy, own);
            gmr_BuildPath(own);
        }
    }
    // Children are restored before their order is. A child added after the snapshot has no node
    // here: its settings stay as they are, and ReorderChildren moves it behind the ones the
    // snapshot knows.
    for (ItemSnapshotNode &child : node->children) RestoreItemFromSnapshot(&child);
    if (node->children.current_size >= 2) {
        gmr_vector<gmr_effect_descriptor *> list{};
        for (ItemSnapshotNode &child : node->children) list.push_back(child.item);
        ReorderChildren(item, list.data, list.current_size);
        list.free();
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Replay
//-----------------------------------------------------------------------------

void Editor::ApplyNoiseSettings(gmr_effect_descriptor *emitter, gmr_stream *stream, uint64_t start)
{
    // Applies the lines from `start` to the end of the stream in two walks: one empties the graphs
    // named, the next fills them. ReplayForceLines calls it with the offset just behind the noise
    // heading.
    if (!emitter || !stream) return;
    ForEachLine(stream, start, [&](ChangeLine &line, uint64_t) {
        if (!line.property && line.pieces.current_size >= 2) {
            char key[300];
            snprintf(key, sizeof(key), "emitter_%s", line.pieces.data[0].data);
            // The prefixed name is tried before the bare one, the reverse of GraphTypeOfKey. If
            // both exist, the graph with the "emitter_" name is the one cleared.
            uint32_t type = GraphTypeOfExactKey(*this, key);
            if (type == gmr_INVALID) type = GraphTypeOfExactKey(*this, line.pieces.data[0].data);
            ClearGraphNodes(ItemGraphOfType(emitter, type));
        }
        return true;
    });
    ForEachLine(stream, start, [&](ChangeLine &line, uint64_t) {
        if (line.property && line.pieces.current_size == 2)
            gmr_ApplyPropertyLine(emitter, &line.pieces);
        else if (!line.property && line.pieces.current_size >= 2)
            gmr_ApplyGraphNodeLine(emitter, &line.pieces);
        return true;
    });
}

void Editor::ReplayForceLines(gmr_effect_descriptor *emitter, gmr_stream *stream, uint64_t start)
{
    // The lines give the forces whole: what the emitter holds now goes first, or a replay would
    // add them next to the ones it already has.
    gmr_ClearEmitterForces(emitter);
    // The noise heading ends the list of forces: the remaining lines go to ApplyNoiseSettings and
    // this walk stops, so that they aren't read as force lines too. A stream without lines still
    // leaves the emitter with no forces, as the clearing above doesn't depend on it.
    ForEachLine(stream, start, [&](ChangeLine &line, uint64_t next) {
        const char *first = line.pieces.current_size ? line.pieces.data[0].data : "";
        if (!line.property && line.pieces.current_size == 1 && !strcmp(first, "emitter_noise_settings")) {
            ApplyNoiseSettings(emitter, stream, next);
            return false;
        }
        // The calls below need a name and at least one value. Among them, `property` marks a graph
        // settings line, "graph,setting=value", and what remains is a graph node line.
        if (line.pieces.current_size < 2) return true;
        if (!line.property && (!strcmp(first, "force3") || !strcmp(first, "force2") || !strcmp(first, "force")))
            gmr_ApplyForceLine(emitter, &line.pieces);
        else if (line.property)
            gmr_ApplyForceGraphSettingsLine(emitter, &line.pieces);
        else
            gmr_ApplyForceGraphNodeLine(emitter, &line.pieces);
        return true;
    });
}

// The functions that apply a line take an item and no path, so the path meant is presented through
// WithFirstPath. Selector 1 picks the second path, or the first if there is no second; selector 2
// runs the lines once for each of the two; other values mean the first.
static void ApplyLinesToPaths(gmr_effect_descriptor *item, HistoryEntry *entry)
{
    const uint32_t first = item->path_index, second = item->second_path_index;
    uint32_t paths[2] = {first, gmr_INVALID};
    uint32_t path_count = 1;
    if (entry->path_selector == 1 && PathAt(item, second)) paths[0] = second;
    if (entry->path_selector == 2) {
        paths[1] = second;
        path_count = 2;
    }
    for (uint32_t p = 0; p < path_count; ++p) {
        bool path_key = false;
        WithFirstPath(item, paths[p], [&] {
            ForEachLine(&entry->changes, 0, [&](ChangeLine &line, uint64_t) {
                if (IsPastedForcesLine(line)) return false;
                if (entry->category == kHistoryGraph)
                    gmr_ApplyGraphNodeLine(item, &line.pieces);
                else if (entry->category == kHistoryGraphSettings)
                    gmr_ApplyGraphSettingsLine(item, &line.pieces);
                else
                    gmr_ApplyPropertyLine(item, &line.pieces);
                // Building a path is put off until its lines are through and is done only if one
                // of them had a "path_" key, so ordinary property edits don't pay for it.
                path_key = path_key || KeyStartsWithPath(line);
                return true;
            });
        });
        if (path_key) gmr_BuildPath(PathAt(item, paths[p]));
    }
}

static void ClearEntryGraphs(Editor &editor, gmr_effect_descriptor *item, HistoryEntry *entry)
{
    // A negative graph_index means the entry isn't tied to one graph, so the graphs to empty are
    // found from the names in its lines.
    if (entry->graph_index < 0) {
        ClearNamedGraphs(editor, item, &entry->changes);
        return;
    }
    const uint32_t index = (uint32_t)entry->graph_index;
    // For types 94 to 99 the index counts within the transform graphs, for others within the
    // attribute graphs. Type 48 covers three neighbouring graphs: index 10 clears 10, 11 and 12.
    if (entry->graph_type >= 94 && entry->graph_type <= 99) {
        ClearGraphNodes(gmr_GetTransformGraph(item, index));
    } else if (entry->graph_type == 48) {
        for (uint32_t c = 0; c < 3; ++c) ClearGraphNodes(gmr_GetAttributeGraph(item, index + c));
    } else {
        ClearGraphNodes(gmr_GetAttributeGraph(item, index));
    }
}

// Expects the effect to be in its snapshot state already, because the entries are changes on top
// of it. Categories handled by `continue` are finished in their case; those that `break` go on to
// the shared steps at the end of the loop.
void Editor::ReplayEntries(HistoryEntry *target, ItemEditorState *state)
{
    if (!target || !state) return;
    bool effect_life_changed = false;
    // Entry 0 isn't replayed: the snapshot stands for it. A revision is also its entry's index, so
    // a target of revision 3 replays entries 1, 2 and 3, in that order, and later edits win over
    // earlier ones.
    for (uint32_t i = 1; i <= target->revision && i < state->entries.current_size; ++i) {
        HistoryEntry *entry = &state->entries.data[i];
        gmr_effect_descriptor *item = entry->item;
        if (!item) continue;
        switch (entry->category) {
        case kHistoryHue:
            ApplyHueShift(item, entry->hue, entry->hue_scale);
            // ApplyHueShift records the hue for emitters but not the scale, and records nothing
            // for an effect. Both values are therefore stored here for the item the entry belongs
            // to.
            if (ItemEditorState *item_state = FindItemState(gmr_GetUserData(item))) {
                item_state->hue_shift = entry->hue;
                item_state->hue_scale = entry->hue_scale;
            }
            continue;
        case kHistoryMoved:
            if (item->parent && entry->child_order.current_size)
                ReorderChildren(item->parent, entry->child_order.data, entry->child_order.current_size);
            continue;
        case kHistoryForces:
            ReplayForceLines(item, &entry->changes, 0);
            continue;
        case kHistoryPath:
            if (PathAt(item, item->path_index)) {
                gmr_emitter_path *path = PathAt(item, item->path_index);
                if (entry->path_selector == 1 && PathAt(item, item->second_path_index))
                    path = PathAt(item, item->second_path_index);
                // The entry holds the complete list of points, so it replaces the path's points
                // instead of adding to them.
                SetPathPoints(path, entry->path_nodes);
            }
            continue;
        case kHistoryCopied:
            ClearNamedGraphs(*this, item, &entry->changes);
            ForEachLine(&entry->changes, 0, [&](ChangeLine &line, uint64_t) {
                if (line.property)
                    gmr_ApplyPropertyLine(item, &line.pieces);
                else
                    gmr_ApplyGraphNodeLine(item, &line.pieces);
                return true;
            });
            // The points come after the lines because SetPathPoints builds the path, which should
            // happen with the copied properties in place.
            if (entry->path_nodes.current_size && PathAt(item, item->path_index)) {
                gmr_emitter_path *path = PathAt(item, item->path_index);
                if (entry->path_selector == 1 && PathAt(item, item->second_path_index))
                    path = PathAt(item, item->second_path_index);
                SetPathPoints(path, entry->path_nodes);
            }
            if (entry->second_path_nodes.current_size && PathAt(item, item->second_path_index)) {
                // The first walk gave the property lines to the first path. They are applied again
                // with the second path in its place, so that both receive the path properties.
                // Node lines are left out this time, as their graphs are already filled.
                WithFirstPath(item, item->second_path_index, [&] {
                    ForEachLine(&entry->changes, 0, [&](ChangeLine &line, uint64_t) {
                        if (line.property) gmr_ApplyPropertyLine(item, &line.pieces);
                        return true;
                    });
                });
                SetPathPoints(PathAt(item, item->second_path_index), entry->second_path_nodes);
            }
            break;
        default:
            // An entry with an empty stream is passed over entirely, including the shape and
            // colour steps after the switch.
            if (!entry->changes.data || entry->changes.size <= 1) continue;
            // Node lines give a graph's full contents, so the old nodes go first. Graph settings
            // entries change a setting and leave the nodes alone, which is why they don't clear.
            if (entry->category == kHistoryGraph) ClearEntryGraphs(*this, item, entry);
            ApplyLinesToPaths(item, entry);
            // Only a paste's entry holds forces; most entries are one short line.
            if (entry->category == kHistoryProperty && strstr(entry->changes.data, kPastedForcesLine))
                ForEachLine(&entry->changes, 0, [&](ChangeLine &line, uint64_t next) {
                    // The strstr above is a cheap first test that could also match inside a value.
                    // This check on the whole line decides where the forces begin.
                    if (!IsPastedForcesLine(line)) return true;
                    ReplayForceLines(item, &entry->changes, next);
                    return false;
                });
            break;
        }
        // Categories 0, 1, 2 and 6 come here.
        if (entry->relink_shape) RelinkShape(item);
        // The colours just replayed become the base for later hue shifts. Left out, the next hue
        // entry would start from the older colours and undo this edit.
        if (entry->refresh_base_colours) StoreBaseColorGraphs(item);
        const bool life_graph = entry->graph_type == 27 || entry->graph_type == 36;
        if (entry->category == kHistoryCopied || life_graph) {
            if (item->type == gmr_descriptor_particle_emitter) gmr_UpdateEmitterMaxLife(item);
            // For an effect the work is only noted here and done once after the loop, so several
            // life edits in the history cost a single pass over the children.
            if (item->type == gmr_descriptor_effect) effect_life_changed = true;
        }
    }
    if (effect_life_changed && HasValidSelectedEffect())
        for (gmr_effect_descriptor *child : selected_effect->children)
            if (child && !gmr_IsMarkedRemoved(child) && child->type == gmr_descriptor_particle_emitter)
                gmr_UpdateEmitterMaxLife(child);
}

static void UpdateEmitterGpuGraphsRecursive(gmr_effect_descriptor *item)
{
    if (item->type == gmr_descriptor_particle_emitter || item->type == gmr_descriptor_ribbon_emitter)
        gmr_UpdateEmitterGPUGraphs(item);
    for (gmr_effect_descriptor *child : item->children) UpdateEmitterGpuGraphsRecursive(child);
}

static void UpdateChildEmitterStatesRecursive(gmr_effect_descriptor *item)
{
    if (item->type == gmr_descriptor_effect) gmr_UpdateChildEmitterStates(item);
    for (gmr_effect_descriptor *child : item->children) UpdateChildEmitterStatesRecursive(child);
}

static void UpdateSpawnSourceFlagsRecursive(gmr_effect_descriptor *item)
{
    if (item->type == gmr_descriptor_effect) gmr_UpdateSpawnSourceFlags(item);
    for (gmr_effect_descriptor *child : item->children) UpdateSpawnSourceFlagsRecursive(child);
}

// The namespace in the call matters: within the member function the bare name would find the
// member itself and recurse without end. The member adds the null test that the free function does
// without. The two wrappers below follow the same pattern.
void Editor::UpdateEmitterGpuGraphsRecursive(gmr_effect_descriptor *item)
{
    if (item) gmr_editor::UpdateEmitterGpuGraphsRecursive(item);
}

void Editor::UpdateChildEmitterStatesRecursive(gmr_effect_descriptor *item)
{
    if (item) gmr_editor::UpdateChildEmitterStatesRecursive(item);
}

void Editor::UpdateSpawnSourceFlagsRecursive(gmr_effect_descriptor *item)
{
    if (item) gmr_editor::UpdateSpawnSourceFlagsRecursive(item);
}

//-----------------------------------------------------------------------------
// [SECTION] Restore
//-----------------------------------------------------------------------------

static bool IsDescriptor(const gmr_effect_descriptor *item)
{
    return item && gmr_IsObjectKind(item, gmr_object_kind_effect_descriptor);
}

// The restored entry's graph shown again, with the size labels its item asks for now.
void ReopenEntryGraph(Editor &editor, const HistoryEntry *entry)
{
    // The entry's item must be a live descriptor; RestoreRevision checks that before calling.
    // Uniform size is read from the item's flags as restored: an effect's global flag, the base
    // flag for types 30 and 39, and the lifetime flag for type 60.
    gmr_effect_descriptor *item = entry->item;
    const uint32_t type = entry->graph_type;
    bool uniform = false;
    if (item->type == gmr_descriptor_effect) uniform = (item->effect_flags & gmr_effect_global_uniform_size) != 0;
    if ((type == 30 || type == 39) && (item->property_flags & gmr_property_base_uniform_size)) uniform = true;
    if (type == 60 && (item->property_flags & gmr_property_lifetime_uniform_size)) uniform = true;
    test_seams.open_graph(editor, type, gmr_GetGraphSetIndexForType(item, type), uniform);
}

void Editor::RestoreRevision(gmr_effect_descriptor *effect, HistoryEntry *target)
{
    // The target has to be an element of this effect's own entries, because the replay uses its
    // revision as an index into them. A null argument, an effect without a state or a foreign
    // entry leaves everything untouched.
    ItemEditorState *state = effect ? FindItemState(gmr_GetUserData(effect)) : nullptr;
    if (!state || !target || target < state->entries.data || target >= state->entries.data + state->entries.current_size)
        return;
    gmr_effect_descriptor *remembered = tree_selection;
    {
        // The preview must be idle before the graphs and properties it works with are rewritten.
        WaitForPreviewStageIdle();
        gmr_ReindexEffect(effect);
        RestoreItemFromSnapshot(&state->snapshot);
        // Must come between the snapshot and the replay: hue entries compute their colours from
        // these base graphs, which would otherwise still hold the colours from before the restore.
        StoreBaseColorGraphs(effect);
        ReplayEntries(target, state);
        state = FindItemState(gmr_GetUserData(effect));

        // The ramps, compiled graphs and emitter states are derived from the values above, so they
        // are renewed only when the replay is complete.
        gmr_UpdateChildColorRamps(effect);
        gmr_CompileEffectOvertimeGraphs(effect, 1);
        UpdateEmitterGpuGraphsRecursive(effect);
        UpdateChildEmitterStatesRecursive(effect);

        bool hue_entry = false;
        for (uint32_t i = 1; i <= target->revision && i < state->entries.current_size; ++i)
            hue_entry = hue_entry || state->entries.data[i].category == kHistoryHue;
        // Undoes a hue set after the target revision. If revision 4 shifted the hue and revision 2
        // is restored, no replayed entry mentions hue, yet the effect's state still holds the
        // shift, since StoreBaseColorGraphs resets it for emitters only. Shift 0 with scale 1
        // gives the emitters their base colours back.
        if (!hue_entry && state->hue_shift != 0.0f) {
            ApplyHueShift(effect, 0.0f, 1.0f);
            state->hue_shift = 0.0f;
            state->hue_scale = 1.0f;
        }

        LinkItemStates(effect, effect);
        state = FindItemState(gmr_GetUserData(effect));
        if (current_library) gmr_BuildLibraryPaths(current_library);
        UpdateSpawnSourceFlagsRecursive(effect);
        test_seams.rebuild_color_ramp_texture(*this);
        gmr_UpdateChildColorRampIndexes(effect);
        test_seams.upload_emitter_gpu_properties(*this);
    }
    // If the stored root is no longer a descriptor, it is replaced by the effect's present root,
    // or by the effect itself when it has none.
    if (!IsDescriptor(state->root_item)) {
        gmr_effect_descriptor *root = gmr_GetRootEffect(effect);
        state->root_item = root ? root : effect;
    }
    state->revision_index = target->revision;
    // One entry at most is current, so all marks are cleared before the target gets its own.
    // Entries after the target stay in the list, which lets the user go forward to them again.
    for (HistoryEntry &entry : state->entries) entry.is_current = 0;
    target->is_current = 1;
    state->insights_stale = true;
    // The restored graphs reach the GPU with the next upload of each frame in flight.
    gpu_graph_upload_flags[0] = gpu_graph_upload_flags[1] = 1;

    // Emitters are selected together with their parent, taken from their state if they have one.
    // For other items the emitter selection is emptied first, so that no emitter of another effect
    // stays selected.
    auto select = [this](gmr_effect_descriptor *item) {
        if (item->type == gmr_descriptor_particle_emitter || item->type == gmr_descriptor_ribbon_emitter) {
            ItemEditorState *item_state = FindItemState(gmr_GetUserData(item));
            SelectEffectItem(item, item_state ? item_state->parent_item : item->parent);
        } else {
            tree_selection = item;
            selected_emitter = nullptr;
            SelectEffect(item);
        }
    };
    // The selection from before the restore is preferred, and the open graph is then left alone.
    // Next comes the item the target entry changed, with its graph if it has one, and last the
    // effect itself. Items that are marked as removed are passed over.
    if (IsDescriptor(remembered) && !gmr_IsMarkedRemoved(remembered)) {
        select(remembered);
    } else if (IsDescriptor(target->item) && !gmr_IsMarkedRemoved(target->item)) {
        select(target->item);
        if (target->graph_index < 0) test_seams.close_graph(*this);
        else ReopenEntryGraph(*this, target);
    } else {
        test_seams.close_graph(*this);
        tree_selection = effect;
        SelectEffect(effect);
    }
    if (HasValidSelectedEffect()) MarkBakedDataStale(selected_effect);
    // The restored path may hold fewer nodes than the range or gizmo node being edited.
    if (edit_mode != 0) RefreshPathSelection(GetEditedPath());
}

//-----------------------------------------------------------------------------
// [SECTION] Hue
//-----------------------------------------------------------------------------

static uint32_t ColorGraphStart(const gmr_graph_set *set)
{
    // Index of the first of three neighbouring colour graphs, read as red, green and blue: 31 to
    // 33 in a set of type 1, 13 to 15 in the others.
    return set && set->type == 1 ? 31u : 13u;
}

// Takes the live colour graphs of an emitter, and of the emitters below it, as the new base. The
// recorded shift becomes 0 because the live colours now equal the base; calling this while a hue
// is applied makes the shifted colours permanent.
void Editor::StoreBaseColorGraphs(gmr_effect_descriptor *item)
{
    if (!item) return;
    if (item->type == gmr_descriptor_particle_emitter || item->type == gmr_descriptor_ribbon_emitter) {
        ItemEditorState *state = FindItemState(gmr_GetUserData(item));
        gmr_graph_set *set = gmr_GetGraphSet(item->library, item->property_graph_set);
        if (state && set) {
            state->hue_shift = 0.0f;
            const uint32_t start = ColorGraphStart(set);
            for (uint32_t c = 0; c < 3; ++c)
                if (start + c < set->graphs.current_size) gmr_CopyGraph(&set->graphs.data[start + c], &state->base_colours[c], 0);
        }
    }
    for (gmr_effect_descriptor *child : item->children) StoreBaseColorGraphs(child);
}

// Reads the base colours and writes the live ones, so shifts don't add up: 30 degrees followed by
// 50 ends at 50, not 80. Only node values change. The set must hold all three colour graphs, so
// with a start of 13 it needs at least 16 graphs.
void HueShiftColorGraphs(ItemEditorState *state, gmr_graph_set *set, float hue, float scale)
{
    if (!state || !set) return;
    const uint32_t start = ColorGraphStart(set);
    if (start + 2 >= set->graphs.current_size) return;
    gmr_graph *live[3] = {&set->graphs.data[start], &set->graphs.data[start + 1], &set->graphs.data[start + 2]};
    // Graphs of unequal node counts are shifted up to the smallest count: no node is invented.
    uint32_t count = state->base_colours[0].nodes.current_size;
    for (uint32_t c = 0; c < 3; ++c) {
        if (state->base_colours[c].nodes.current_size < count) count = state->base_colours[c].nodes.current_size;
        if (live[c]->nodes.current_size < count) count = live[c]->nodes.current_size;
    }
    for (uint32_t i = 0; i < count; ++i) {
        float rgb[3];
        for (uint32_t c = 0; c < 3; ++c) {
            const float value = scale * state->base_colours[c].nodes[i].value;
            // Scaling can push a channel above 1, so it is capped before the conversion: a base of
            // 0.8 with scale 1.5 gives 1.2 and is used as 1.
            rgb[c] = value < 1.0f ? value : 1.0f;
        }
        gmr_vec4 hsv = gmr_RGBToHSV(gmr_vec4{rgb[0], rgb[1], rgb[2], 0.0f});
        float h = hue + hsv.x;
        // Hue is an angle in degrees, so a sum past the full circle wraps: 350 plus 40 makes 390,
        // which becomes 30.
        if (h > 360.0f) h -= 360.0f;
        hsv.x = h;
        const gmr_vec4 shifted = gmr_HSVToRGB(hsv);
        live[0]->nodes[i].value = shifted.x;
        live[1]->nodes[i].value = shifted.y;
        live[2]->nodes[i].value = shifted.z;
    }
}

// Walks the item and its descendants. An emitter excluded from the global hue keeps its colours,
// but the walk still goes on to its children. The scale isn't recorded here, so callers that need
// it later store it themselves.
void Editor::ApplyHueShift(gmr_effect_descriptor *item, float hue, float scale)
{
    if (!item) return;
    const bool coloured = item->type == gmr_descriptor_particle_emitter || item->type == gmr_descriptor_ribbon_emitter;
    if (coloured && !(item->state_flags & gmr_state_exclude_from_global_hue)) {
        ItemEditorState *state = FindItemState(gmr_GetUserData(item));
        if (state) {
            state->hue_shift = hue;
            HueShiftColorGraphs(state, gmr_GetGraphSet(item->library, item->property_graph_set), hue, scale);
            // The ramp is made from the colour graphs, so it is updated after the shift, and the
            // preview restarts when that call reports true.
            if (gmr_UpdateColorRamp(item->library, item->property_graph_set)) test_seams.restart_preview_effect(*this, 0.0f);
        }
    }
    for (gmr_effect_descriptor *child : item->children) ApplyHueShift(child, hue, scale);
}

} // namespace gmr_editor

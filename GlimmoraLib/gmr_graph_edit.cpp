// gmr_graph_edit.cpp - adding, moving, removing and sorting graph nodes, and keeping their
// Bezier handles.
//
// Two invariants hold at the end of every call except the two plain appends: nodes are in
// ascending frame order with `index` equal to their position, and a node's left handle frame
// sits two thirds along the segment from its previous node, its right handle frame one third
// towards its next node. The evaluation uses only handle values because of the second.
//
// Index
//   [SECTION] Node storage helpers
//   [SECTION] Clamping and handle rules
//   [SECTION] Keeping curves inside the value range
//   [SECTION] Adding nodes
//   [SECTION] Removing, sorting and renumbering
//   [SECTION] Moving nodes and handles

#include "gmr_graph_internal.h"

#include <algorithm>

// Edits a graph's node list, which is stored in buckets. Most edits change or push a node, sort by
// frame, then renumber, and renumbering also recomputes the handles of nodes not flagged manual.
// Node frames and values are held to the preset's range and handle values to its view range; where
// the two differ, a bisection pulls handles back until the cubic between two nodes stays within
// the value range. Sorting moves node contents between slots, so a node pointer kept across such a
// call may afterwards show a different node.
static constexpr float gmr__third = 0.33333334f;
// With control frames on the thirds, the frame runs evenly with the curve parameter: for frames 0,
// 1, 2, 3 the curve at t = 0.5 is at frame 1.5. That is why the handle frames are forced back to
// these fractions.
static constexpr float gmr__two_thirds = 0.6666667f;

//-----------------------------------------------------------------------------
// [SECTION] Node storage helpers
//-----------------------------------------------------------------------------

uint32_t gmr__node_position(const gmr_graph* graph, const gmr_graph_node* node) {
    // The search is by address, so a copy of a node is not found even when its contents match.
    // Other methods rely on gmr_INVALID here as their check for a null graph, a null node or a
    // node of another graph. The result counts earlier buckets as full: with a bucket size of 8,
    // the third element of the second bucket is position 10.
    if (!graph || !node) return gmr_INVALID;
    const gmr_bucket_array<gmr_graph_node>& nodes = graph->nodes;
    for (uint32_t b = 0; b < nodes.buckets.current_size; ++b) {
        const gmr_vector<gmr_graph_node>& elements = nodes.buckets.data[b]->elements;
        if (node >= elements.data && node < elements.data + elements.current_size)
            return b * nodes.bucket_size + (uint32_t)(node - elements.data);
    }
    return gmr_INVALID;
}

// Only the sizes are reset, so the buckets stay in the list, whereas gmr__truncate_graph_nodes
// trims them. The next node id is left as it is. The graph must not be null.
void gmr__clear_graph_nodes(gmr_graph* graph) {
    gmr_bucket_array<gmr_graph_node>& nodes = graph->nodes;
    for (uint32_t b = 0; b < nodes.buckets.current_size; ++b) nodes.buckets.data[b]->elements.current_size = 0;
    nodes.current_size = 0;
}

// Copies keep the ids they had in the source, and nothing is sorted, renumbered or clamped here. A
// failed push ends the copy and leaves the nodes taken so far. The two graphs must differ, because
// the loop reads the source's size while the destination grows.
void gmr__append_graph_nodes(gmr_graph* destination, const gmr_graph* source) {
    // The bucket size must be set before the first push, since positions are worked out from it.
    if (destination->nodes.bucket_size == 0) destination->nodes.bucket_size = 8;
    for (uint32_t i = 0; i < source->nodes.current_size; ++i) {
        const gmr_graph_node* node = gmr__node(source, i);
        if (!destination->nodes.push_back(*node)) return;
        // Keeps the next id above every id taken in: with the counter at 3, a node of id 5 moves
        // it to 6, so later nodes cannot repeat an id.
        if (node->id >= destination->next_node_id) destination->next_node_id = node->id + 1;
    }
}

// Keeps the first `count` nodes and gives back the buckets past them.
static void gmr__truncate_graph_nodes(gmr_graph* graph, uint32_t count) {
    gmr_bucket_array<gmr_graph_node>& nodes = graph->nodes;
    if (count >= nodes.current_size) return;
    for (uint32_t b = 0; b < nodes.buckets.current_size; ++b) {
        const uint32_t first = b * nodes.bucket_size;
        // For 10 nodes kept in buckets of 8, the first bucket keeps 8, the second 2 and the third
        // 0. The test against `first` has to come first, because the unsigned subtraction would
        // wrap for buckets past the cut.
        const uint32_t kept = count <= first ? 0 : (count - first < nodes.bucket_size ? count - first : nodes.bucket_size);
        nodes.buckets.data[b]->elements.current_size = kept;
    }
    nodes.current_size = count;
    nodes.trim();
}

// Used by compilation: two nodes, the second a copy of the last.
void gmr__keep_first_and_last_nodes(gmr_graph* graph) {
    const uint32_t count = graph->nodes.current_size;
    if (count <= 2) return;
    *gmr__node(graph, 1) = *gmr__node(graph, count - 1);
    // The last node has to be in slot 1 before this cut, which drops its old slot. It keeps its
    // own id, index and handles there.
    gmr__truncate_graph_nodes(graph, 2);
}

static gmr_graph_node gmr__make_node(float frame, float value, uint32_t flags, float lhf, float lhv, float rhf,
                                     float rhv) {
    gmr_graph_node node;
    node.frame = frame;
    node.value = value;
    node.left_handle_frame = lhf;
    node.left_handle_value = lhv;
    node.right_handle_frame = rhf;
    node.right_handle_value = rhv;
    node.flags = flags;
    // Index and id are placeholders until the caller or a renumbering sets them.
    node.index = 0;
    node.id = 0;
    return node;
}

// Nodes with this flag keep their handles when the automatic ones are recomputed, and their
// neighbours aim at those handles instead of at the node.
static inline bool gmr__manual(const gmr_graph_node* node) { return (node->flags & gmr_node_manual_handles) != 0; }

// A NaN fails both comparisons and comes back unchanged.
static inline float gmr__clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

//-----------------------------------------------------------------------------
// [SECTION] Clamping and handle rules
//-----------------------------------------------------------------------------

void gmr__auto_graph_node_handles(gmr_graph* graph, uint32_t i) {
    // Does not look at the node's own manual flag, so callers test it first. The first node's left
    // handle and the last node's right handle face no neighbour and are left alone when there are
    // two or more nodes.
    if (!graph) return;
    const uint32_t count = graph->nodes.current_size;
    if (i >= count) return;
    gmr_graph_node* x = gmr__node(graph, i);
    // A lone node has no segment to divide, so both handles collapse onto it.
    if (count == 1) {
        x->left_handle_frame = x->right_handle_frame = x->frame;
        x->left_handle_value = x->right_handle_value = x->value;
        return;
    }
    if (i + 1 < count) {
        const gmr_graph_node* n = gmr__node(graph, i + 1);
        // A neighbour at frame 3 seen from frame 0 has its left handle at 2, and half of that is
        // 1, the same frame the plain third gives. Only the value differs, bending the curve
        // towards the manual handle.
        if (gmr__manual(n)) {
            // Half-way to the neighbour's own handle keeps the thirds spacing of frames.
            x->right_handle_frame = x->frame + (n->left_handle_frame - x->frame) * 0.5f;
            x->right_handle_value = x->value + (n->left_handle_value - x->value) * 0.5f;
        } else {
            x->right_handle_frame = x->frame + (n->frame - x->frame) * gmr__third;
            x->right_handle_value = x->value + (n->value - x->value) * gmr__third;
        }
    }
    if (i > 0) {
        const gmr_graph_node* p = gmr__node(graph, i - 1);
        if (gmr__manual(p)) {
            x->left_handle_frame = x->frame + (p->right_handle_frame - x->frame) * 0.5f;
            x->left_handle_value = x->value + (p->right_handle_value - x->value) * 0.5f;
        } else {
            x->left_handle_frame = x->frame + (p->frame - x->frame) * gmr__third;
            x->left_handle_value = x->value + (p->value - x->value) * gmr__third;
        }
    }
}

// Touches the node's own frame and value only; its handles may need clamping or recomputing
// afterwards.
void gmr__clamp_graph_node(const gmr_graph* graph, gmr_graph_node* node) {
    gmr_graph_point min, max;
    gmr__graph_preset_range(graph->preset, &min, &max);
    node->value = gmr__clampf(node->value, min.value, max.value);
    node->frame = gmr__clampf(node->frame, min.frame, max.frame);
}

// Handle values are held to the view range rather than the value range, because a control point
// may lie outside the values while the curve itself stays inside.
void gmr__clamp_graph_node_handle(gmr_graph* graph, uint32_t index, gmr_bool left) {
    const uint32_t count = graph->nodes.current_size;
    if (index >= count) return;
    gmr_graph_point min, max, view_min, view_max;
    gmr__graph_preset_range(graph->preset, &min, &max);
    gmr__graph_preset_view_range(graph->preset, &view_min, &view_max);
    gmr_graph_node* node = gmr__node(graph, index);
    float* frame = left ? &node->left_handle_frame : &node->right_handle_frame;
    float* value = left ? &node->left_handle_value : &node->right_handle_value;
    *value = gmr__clampf(*value, view_min.value, view_max.value);
    *frame = gmr__clampf(*frame, min.frame, max.frame);
    // The frame may not pass the neighbouring nodes, which assumes that the nodes are already in
    // frame order. The handle's own node is not a limit here.
    if (index + 1 < count && *frame > gmr__node(graph, index + 1)->frame) *frame = gmr__node(graph, index + 1)->frame;
    if (index > 0 && *frame < gmr__node(graph, index - 1)->frame) *frame = gmr__node(graph, index - 1)->frame;
}

// The value is only clamped, but the frame is overwritten: between nodes at frames 0 and 3 it
// becomes 2, whatever it was. The first node has no previous segment, so its left handle frame is
// kept.
void gmr__clamp_left_handle(gmr_graph* graph, uint32_t index) {
    if (index >= graph->nodes.current_size) return;
    gmr_graph_point view_min, view_max;
    gmr__graph_preset_view_range(graph->preset, &view_min, &view_max);
    gmr_graph_node* node = gmr__node(graph, index);
    node->left_handle_value = gmr__clampf(node->left_handle_value, view_min.value, view_max.value);
    if (index > 0) {
        const gmr_graph_node* p = gmr__node(graph, index - 1);
        node->left_handle_frame = p->frame + (node->frame - p->frame) * gmr__two_thirds;
    }
}

// Mirrors gmr__clamp_left_handle: between nodes at frames 0 and 3 the frame becomes 1, and the
// last node's right handle frame is kept.
void gmr__clamp_right_handle(gmr_graph* graph, uint32_t index) {
    if (index >= graph->nodes.current_size) return;
    gmr_graph_point view_min, view_max;
    gmr__graph_preset_view_range(graph->preset, &view_min, &view_max);
    gmr_graph_node* node = gmr__node(graph, index);
    node->right_handle_value = gmr__clampf(node->right_handle_value, view_min.value, view_max.value);
    if (index + 1 < graph->nodes.current_size) {
        const gmr_graph_node* n = gmr__node(graph, index + 1);
        node->right_handle_frame = node->frame + (n->frame - node->frame) * gmr__third;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Keeping curves inside the value range
//-----------------------------------------------------------------------------

gmr_bool gmr__graph_curve_in_range(const gmr_graph* graph, float y0, float c1, float c2, float y1) {
    // Extremes of B(t) lie at the ends or where B'(t) = A t^2 + Bq t + C is zero.
    const float a = 3.0f * (3.0f * c1 - y0 - 3.0f * c2 + y1);
    const float b = 6.0f * (y0 - 2.0f * c1 + c2);
    const float c = 3.0f * (c1 - y0);
    float roots[2];
    uint32_t root_count = 0;
    // Dividing by a near-zero `a` would blow up, so the derivative is solved as a line. For 0, 2,
    // 2, 0 the coefficients are a = 0, b = -12 and c = 6, giving t = 0.5 and a peak of 1.5, which
    // breaks a maximum of 1 even though both ends are inside. When `b` is near zero too, the ends
    // decide alone.
    if (fabsf(a) < 0.000001f) {
        if (fabsf(b) > 0.000001f) roots[root_count++] = -c / b;
    } else {
        // A negative discriminant means the curve never turns, so the ends are its extremes.
        const float discriminant = b * b - 4.0f * a * c;
        if (discriminant >= 0.0f) {
            const float root = sqrtf(discriminant);
            roots[root_count++] = (root - b) / (2.0f * a);
            roots[root_count++] = (-b - root) / (2.0f * a);
        }
    }
    float highest = y0 > y1 ? y0 : y1;
    float lowest = y0 < y1 ? y0 : y1;
    for (uint32_t i = 0; i < root_count; ++i) {
        const float t = roots[i];
        // Turning points outside the segment do not matter, and those at 0 or 1 are the ends
        // already counted. The negated form also skips a NaN root.
        if (!(t > 0.0f && t < 1.0f)) continue;
        const float v = gmr__bezier(y0, c1, c2, y1, t);
        if (v > highest) highest = v;
        if (v < lowest) lowest = v;
    }
    gmr_graph_point min, max;
    gmr__graph_preset_range(graph->preset, &min, &max);
    // The small tolerance keeps rounding from rejecting a curve that just touches a limit.
    return lowest >= min.value - 0.0001f && highest <= max.value + 0.0001f;
}

// Both handles are scaled by the same factor, so the curve keeps its character while it flattens.
// Manual handles are changed as well, and the handle frames are not. The nodes' own values must
// already be in range, since no handle can bring an end back inside.
void gmr__fit_graph_segment(gmr_graph* graph, uint32_t index) {
    if (index + 1 >= graph->nodes.current_size) return;
    gmr_graph_node* p = gmr__node(graph, index);
    gmr_graph_node* n = gmr__node(graph, index + 1);
    const float a = p->right_handle_value, b = n->left_handle_value;
    if (gmr__graph_curve_in_range(graph, p->value, a, b, n->value)) return;
    // Blend the handles towards the straight-line controls, which are always in range.
    const float f = p->value + (n->value - p->value) * gmr__third;
    const float g = p->value + (n->value - p->value) * gmr__two_thirds;
    // Factor 0 is the straight line and 1 the handles as they stand. `inside` only takes factors
    // that passed and `outside` only ones that failed, so the limit stays between them. For ends 0
    // and 0, both handles 2 and a range of 0 to 1, the peak is 1.5u, so the search settles near
    // 0.667 and the handles near 1.33.
    float inside = 0.0f, outside = 1.0f;
    for (int step = 0; step < 24; ++step) {
        const float u = (inside + outside) * 0.5f;
        if (gmr__graph_curve_in_range(graph, p->value, f + u * (a - f), g + u * (b - g), n->value))
            inside = u;
        else
            outside = u;
    }
    // Uses `inside` and not the last midpoint, which may have failed the test.
    p->right_handle_value = f + inside * (a - f);
    n->left_handle_value = g + inside * (b - g);
}

// Each segment owns the right handle of its first node and the left handle of its second, so
// fitting one does not disturb another.
void gmr__fit_graph_segments(gmr_graph* graph) {
    for (uint32_t i = 0; i + 1 < graph->nodes.current_size; ++i) gmr__fit_graph_segment(graph, i);
}

// Moves only the edited handle where it can, searching between its value before the edit and the
// wanted one, so the handle at the other end of the segment stays put.
void gmr__fit_graph_handle(gmr_graph* graph, uint32_t index, gmr_bool left, float old_value) {
    const uint32_t count = graph->nodes.current_size;
    if (index >= count) return;
    // The first node's left handle and the last node's right handle shape no segment, so there is
    // nothing to fit.
    if (left ? index == 0 : index + 1 >= count) return;
    const uint32_t first = left ? index - 1 : index;
    gmr_graph_node* p = gmr__node(graph, first);
    gmr_graph_node* n = gmr__node(graph, first + 1);
    float* handle = left ? &n->left_handle_value : &p->right_handle_value;
    // Tests the segment with only the edited handle replaced by `h`; nothing is stored until the
    // search ends.
    auto in_range = [&](float h) {
        return left ? gmr__graph_curve_in_range(graph, p->value, p->right_handle_value, h, n->value)
                    : gmr__graph_curve_in_range(graph, p->value, h, n->left_handle_value, n->value);
    };
    const float wanted = *handle;
    if (in_range(wanted)) return;
    // The search needs a starting value that passes. If the old one fails too, moving this handle
    // alone may not be enough, so both are blended towards the straight line.
    if (!in_range(old_value)) {
        gmr__fit_graph_segment(graph, first);
        return;
    }
    // The names mark passing and failing values, not low and high: when the handle is dragged
    // down, `inside` is the larger of the two.
    float inside = old_value, outside = wanted;
    for (int step = 0; step < 24; ++step) {
        const float mid = (inside + outside) * 0.5f;
        if (in_range(mid))
            inside = mid;
        else
            outside = mid;
    }
    *handle = inside;
}

//-----------------------------------------------------------------------------
// [SECTION] Adding nodes
//-----------------------------------------------------------------------------

gmr_graph_node* gmr__append_graph_node_unordered(gmr_graph* graph, const gmr_graph_node* node) {
    // Stores the node as given apart from its id: no clamping, sorting, renumbering or check for
    // an equal frame. gmr__order_graph_nodes can settle the order, the indices and repeated frames
    // once a batch is in.
    gmr_graph_node copy = *node;
    copy.id = graph->next_node_id;
    gmr_graph_node* stored = graph->nodes.push_back(copy);
    // The counter moves only for a stored node, so a failed push uses up no id.
    if (stored) graph->next_node_id += 1;
    return stored;
}

// The value is left alone, unlike in gmr__clamp_graph_node.
void gmr__clamp_graph_node_frame(const gmr_graph* graph, gmr_graph_node* node) {
    gmr_graph_point min, max;
    gmr__graph_preset_range(graph->preset, &min, &max);
    node->frame = gmr__clampf(node->frame, min.frame, max.frame);
}

// Frame order, then the order of adding: ids grow with every node a graph takes.
static bool gmr__node_before(const gmr_graph_node& a, const gmr_graph_node& b) {
    // std::sort does not keep equal elements in order, so the id breaks ties and the earliest
    // added node of a frame comes first.
    return a.frame < b.frame || (a.frame == b.frame && a.id < b.id);
}

void gmr__order_graph_nodes(gmr_graph* graph) {
    const uint32_t count = graph->nodes.current_size;
    // Starting at 1 lets graphs of no node or one node skip the sort. The scan needs strictly
    // rising frames, so a repeated frame also leads into the branch below.
    uint32_t i = 1;
    while (i < count && gmr__node(graph, i - 1)->frame < gmr__node(graph, i)->frame) ++i;
    if (i < count) {
        gmr_vector<gmr_graph_node> all;
        // Starts the vector out empty before reserve is called on it.
        memset((void*)&all, 0, sizeof(all));
        if (all.reserve(count)) {
            // Only the reserved room is used, through `data`; the vector's own size is never
            // raised.
            for (uint32_t k = 0; k < count; ++k) all.data[k] = *gmr__node(graph, k);
            std::sort(all.data, all.data + count, gmr__node_before);
            for (uint32_t k = 0; k < count; ++k) *gmr__node(graph, k) = all.data[k];
            all.free();
        } else {
            // Without room for a copy the nodes are sorted where they are, slowly; the sort is
            // stable, and nodes are stored in the order they were added.
            gmr_SortGraphNodes(graph);
        }
        // The first node of each frame stays, as when gmr_AddGraphNode took them one by one.
        uint32_t kept = 0;
        // Packs the list in place, which works because `kept` never passes `k`. Frames 0, 1, 1, 2
        // become 0, 1, 2 with `kept` at 3, and the leftover slot is cut off afterwards.
        for (uint32_t k = 0; k < count; ++k)
            if (kept == 0 || gmr__node(graph, k)->frame != gmr__node(graph, kept - 1)->frame)
                *gmr__node(graph, kept++) = *gmr__node(graph, k);
        gmr__truncate_graph_nodes(graph, kept);
    }
    // Runs for a list that was already in order too, since nodes appended unordered have neither
    // their index nor their automatic handles set.
    gmr_ReindexGraphNodes(graph);
}

// Refuses a frame that is already taken, compared exactly, and returns null. The caller's id is
// replaced, but its frame and value are not clamped here.
gmr_graph_node* gmr_AddGraphNode(gmr_graph* graph, const gmr_graph_node* node) {
    if (!graph || !node) return nullptr;
    for (uint32_t i = 0; i < graph->nodes.current_size; ++i)
        if (gmr__node(graph, i)->frame == node->frame) return nullptr;
    gmr_graph_node copy = *node;
    copy.id = graph->next_node_id;
    if (!graph->nodes.push_back(copy)) return nullptr;
    graph->next_node_id += 1;
    gmr_SortGraphNodes(graph);
    gmr_ReindexGraphNodes(graph);
    // Sorting may have moved the new node out of the slot push_back returned, so it is looked up
    // again by its id.
    for (uint32_t i = 0; i < graph->nodes.current_size; ++i)
        if (gmr__node(graph, i)->id == copy.id) return gmr__node(graph, i);
    return nullptr;
}

// Builds a node of the arguments for the graph: frame 0 on an empty graph, the graph's next id,
// clamped into the value range.
static gmr_graph_node gmr__new_node(gmr_graph* graph, float frame, float value, uint32_t flags, float lhf, float lhv,
                                    float rhf, float rhv) {
    if (graph->nodes.current_size == 0) frame = 0.0f;
    gmr_graph_node node = gmr__make_node(frame, value, flags, lhf, lhv, rhf, rhv);
    // The id is only borrowed here; callers advance the counter once the push has succeeded.
    node.id = graph->next_node_id;
    gmr__clamp_graph_node(graph, &node);
    return node;
}

// Frames are not checked for repeats as in gmr_AddGraphNode; the sort puts the new node after
// existing ones of the same frame. Unless `flags` marks the node manual or the graph is of a
// compiled type, renumbering replaces the handles passed in.
gmr_graph_node* gmr_AddGraphNodeValues(gmr_graph* graph, float frame, float value, uint32_t flags,
                                       float left_handle_frame, float left_handle_value, float right_handle_frame,
                                       float right_handle_value) {
    if (!graph) return nullptr;
    gmr_graph_node node = gmr__new_node(graph, frame, value, flags, left_handle_frame, left_handle_value,
                                        right_handle_frame, right_handle_value);
    if (!graph->nodes.push_back(node)) return nullptr;
    graph->next_node_id += 1;
    gmr_SortGraphNodes(graph);
    gmr_ReindexGraphNodes(graph);
    return gmr__node(graph, graph->nodes.current_size - 1);
}

// Leaves order to the caller, who should append by rising frame. Handles stay as passed until
// gmr_ReindexGraphNodes runs.
gmr_graph_node* gmr_AppendGraphNode(gmr_graph* graph, float frame, float value, uint32_t flags,
                                    float left_handle_frame, float left_handle_value, float right_handle_frame,
                                    float right_handle_value) {
    if (!graph) return nullptr;
    gmr_graph_node node = gmr__new_node(graph, frame, value, flags, left_handle_frame, left_handle_value,
                                        right_handle_frame, right_handle_value);
    // The size before the push is the slot the node is about to take.
    node.index = graph->nodes.current_size;
    gmr_graph_node* stored = graph->nodes.push_back(node);
    if (stored) graph->next_node_id += 1;
    return stored;
}

gmr_graph_node* gmr_InsertGraphNode(gmr_graph* graph, float frame, float value) {
    if (!graph) return nullptr;
    // gmr__new_node would zero the frame as well, but not the handle frames, which are passed from
    // the same variable below. Setting it here keeps the handles on the node.
    if (graph->nodes.current_size == 0) frame = 0.0f;
    gmr_graph_node node = gmr__new_node(graph, frame, value, 0, frame, value, frame, value);
    if (!graph->nodes.push_back(node)) return nullptr;
    graph->next_node_id += 1;
    gmr_ReindexGraphNodes(graph);
    return gmr__node(graph, graph->nodes.current_size - 1);
}

void gmr_AddColorNodes(gmr_effect_descriptor* descriptor, float frame, gmr_vec3 color) {
    if (!gmr__has_tag(descriptor, gmr__KIND_DESCRIPTOR)) return;
    // The three channel graphs have consecutive attribute numbers, with a different first number
    // for particle emitters. A channel whose graph is not found is skipped while the others still
    // get their node.
    const uint32_t red = descriptor->type == gmr_descriptor_particle_emitter ? 31 : 13;
    const float channels[3] = {color.x, color.y, color.z};
    for (uint32_t c = 0; c < 3; ++c) {
        gmr_graph* graph = gmr_GetAttributeGraph(descriptor, red + c);
        if (graph) gmr_AddGraphNodeValues(graph, frame, channels[c], 0, 0, 0, 0, 0);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Removing, sorting and renumbering
//-----------------------------------------------------------------------------

void gmr_RemoveGraphNode(gmr_graph* graph, gmr_graph_node* node) {
    // Also covers a null graph or node, for which the lookup returns gmr_INVALID.
    if (gmr__node_position(graph, node) == gmr_INVALID) return;
    graph->nodes.erase(node);
    // Closes the gap in the indices and points automatic handles at their new neighbours.
    gmr_ReindexGraphNodes(graph);
}

// An insertion sort, which costs little when one node was just added or moved. The result tells
// whether any node changed slot: frames 0, 5, 3 become 0, 3, 5 and return true. The `index` fields
// travel with their nodes, so callers renumber afterwards.
gmr_bool gmr_SortGraphNodes(gmr_graph* graph) {
    if (!graph) return 0;
    bool moved = false;
    const uint32_t count = graph->nodes.current_size;
    for (uint32_t i = 1; i < count; ++i) {
        // Has to be a copy, because the shifting below overwrites this slot.
        const gmr_graph_node key = *gmr__node(graph, i);
        uint32_t j = i;
        // Strictly smaller only: nodes of equal frames keep their order.
        while (j > 0 && key.frame < gmr__node(graph, j - 1)->frame) {
            *gmr__node(graph, j) = *gmr__node(graph, j - 1);
            --j;
        }
        if (j != i) {
            *gmr__node(graph, j) = key;
            moved = true;
        }
    }
    return moved;
}

void gmr_ReindexGraphNodes(gmr_graph* graph) {
    if (!graph) return;
    const uint32_t count = graph->nodes.current_size;
    for (uint32_t i = 0; i < count; ++i) gmr__node(graph, i)->index = i;
    // Compiled types get their indices but keep the handles they have.
    if (gmr__is_compiled_type(graph->type)) return;
    // The order of this pass does not matter: a neighbour's handles are read only if it is manual,
    // and manual handles are not written here.
    for (uint32_t i = 0; i < count; ++i)
        if (!gmr__manual(gmr__node(graph, i))) gmr__auto_graph_node_handles(graph, i);
}

// Swaps values only; frames, ids and handles stay in their slots. Values 1, 2, 3 become 3, 2, 1,
// with the middle node untouched.
void gmr_FlipGraphValues(gmr_graph* graph) {
    if (!graph) return;
    const uint32_t count = graph->nodes.current_size;
    // An empty graph needs the guard, since `count - 1` would wrap to a huge unsigned number.
    for (uint32_t i = 0, j = count ? count - 1 : 0; i < j; ++i, --j) {
        gmr_graph_node* a = gmr__node(graph, i);
        gmr_graph_node* b = gmr__node(graph, j);
        const float value = a->value;
        a->value = b->value;
        b->value = value;
    }
}

// Frame and value must match exactly, so the point should come from a node and not from a rounded
// copy. The first match wins.
gmr_graph_node* gmr_FindGraphNode(gmr_graph* graph, gmr_graph_point point) {
    if (!graph) return nullptr;
    for (uint32_t i = 0; i < graph->nodes.current_size; ++i) {
        gmr_graph_node* node = gmr__node(graph, i);
        if (node->frame == point.frame && node->value == point.value) return node;
    }
    return nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Moving nodes and handles
//-----------------------------------------------------------------------------

gmr_bool gmr_MoveGraphNode(gmr_graph* graph, gmr_graph_node* node, float* frame, float* value) {
    const uint32_t position = gmr__node_position(graph, node);
    if (position == gmr_INVALID || !frame || !value) return 0;
    const float old_frame = node->frame, old_value = node->value;
    node->frame = *frame;
    node->value = *value;
    // The first node is pinned to the start of the frame range; only its value can move.
    if (position == 0) {
        gmr_graph_point min;
        gmr__graph_preset_range(graph->preset, &min, nullptr);
        node->frame = min.frame;
    }
    gmr__clamp_graph_node(graph, node);
    const bool manual = gmr__manual(node);
    if (manual) {
        // The shift is measured after clamping, so handles follow the distance really moved and
        // not the one asked for.
        const float df = node->frame - old_frame, dv = node->value - old_value;
        node->left_handle_frame += df;
        node->right_handle_frame += df;
        node->left_handle_value += dv;
        node->right_handle_value += dv;
        // Puts handle frames back on the thirds for the neighbours as well, whose segments have
        // changed length.
        gmr_ClampGraphHandles(graph);
    }
    *frame = node->frame;
    *value = node->value;

    // The position was written back before this sort because `node` names a slot. Moving frame 2
    // to 5 in 0, 2, 4 gives 0, 4, 5, and `node` then shows the node at frame 4.
    if (!gmr_SortGraphNodes(graph)) {
        // Without a reorder only this node's handles are refreshed; those of its neighbours are
        // left to gmr_UpdateGraphNodeNeighbours.
        if (!manual && (graph->flags & gmr_graph_multi_node)) gmr__auto_graph_node_handles(graph, position);
        return 0;
    }
    gmr_ReindexGraphNodes(graph);
    // Renumbering leaves the handles of compiled types alone, so for them this is what refreshes
    // the node now in this slot.
    if (!gmr__manual(gmr__node(graph, position))) gmr__auto_graph_node_handles(graph, position);
    return 1;
}

// Refreshes just the nodes whose segments touch this one, skipping manual ones. It does so for
// compiled types too, unlike gmr_ReindexGraphNodes.
void gmr_UpdateGraphNodeNeighbours(gmr_graph* graph, gmr_graph_node* node) {
    const uint32_t position = gmr__node_position(graph, node);
    if (position == gmr_INVALID) return;
    if (position > 0 && !gmr__manual(gmr__node(graph, position - 1))) gmr__auto_graph_node_handles(graph, position - 1);
    if (position + 1 < graph->nodes.current_size && !gmr__manual(gmr__node(graph, position + 1)))
        gmr__auto_graph_node_handles(graph, position + 1);
    if (!gmr__manual(node)) gmr__auto_graph_node_handles(graph, position);
}

// Writes the accepted frame and value back to the caller. It does not set the manual flag, and
// without it a later recomputation of automatic handles replaces what is set here.
void gmr_SetGraphNodeHandle(gmr_graph* graph, gmr_graph_node* node, gmr_bool left, float* frame, float* value) {
    const uint32_t position = gmr__node_position(graph, node);
    if (position == gmr_INVALID || !frame || !value) return;
    float* handle_frame = left ? &node->left_handle_frame : &node->right_handle_frame;
    float* handle_value = left ? &node->left_handle_value : &node->right_handle_value;
    // Kept from before the edit as the starting point of the search in gmr__fit_graph_handle.
    const float old_value = *handle_value;
    float f = *frame;
    // A handle may not cross to the other side of its own node.
    if (left && f > node->frame) f = node->frame;
    if (!left && f < node->frame) f = node->frame;
    *handle_frame = f;
    *handle_value = *value;
    // On a segment this resets the frame to its third, so a frame the caller asked for lasts only
    // on the outer handles of the first and last nodes.
    if (left)
        gmr__clamp_left_handle(graph, position);
    else
        gmr__clamp_right_handle(graph, position);
    // Only a preset whose view is wider than its values lets a handle push the curve out.
    if (gmr__graph_preset_view_differs(graph->preset)) gmr__fit_graph_handle(graph, position, left, old_value);
    *frame = *handle_frame;
    *value = *handle_value;
}

// Returns 1 for a null node too, so the result does not tell whether a flag was set.
gmr_bool gmr_SetGraphNodeManualHandles(gmr_graph_node* node) {
    if (node) node->flags |= gmr_node_manual_handles;
    return 1;
}

// Moves no nodes, only handles, so it expects node frames to be final and in order.
void gmr_ClampGraphHandles(gmr_graph* graph) {
    if (!graph) return;
    for (uint32_t i = 0; i < graph->nodes.current_size; ++i) {
        gmr__clamp_left_handle(graph, i);
        gmr__clamp_right_handle(graph, i);
    }
}

void gmr_ClampGraphNodes(gmr_graph* graph) {
    if (!graph) return;
    const uint32_t count = graph->nodes.current_size;
    for (uint32_t i = 0; i < count; ++i) {
        gmr_graph_node* node = gmr__node(graph, i);
        gmr__clamp_graph_node(graph, node);
        // Nodes without the curve flag get both handles on the node itself, so no earlier handle
        // values linger.
        if (node->flags & gmr_node_curve) {
            // These two calls limit the frames of the outer handles, which the next two leave
            // alone; the inner handle frames are then replaced by the thirds.
            gmr__clamp_graph_node_handle(graph, i, 1);
            gmr__clamp_graph_node_handle(graph, i, 0);
            gmr__clamp_left_handle(graph, i);
            gmr__clamp_right_handle(graph, i);
        } else {
            node->left_handle_frame = node->right_handle_frame = node->frame;
            node->left_handle_value = node->right_handle_value = node->value;
        }
    }
    // Comes last because fitting a segment reads the clamped values and handles of both its nodes.
    if (gmr__graph_preset_view_differs(graph->preset) && count >= 2) gmr__fit_graph_segments(graph);
}

// gmr_graph_internal.h - internals of the attribute graph engine: node editing steps, the
// lookups the simulation runs, presets and default graphs, compilation with its four-lane
// evaluation, and colour ramps.
//
// Index
//   [SECTION] Shared helpers
//   [SECTION] Presets and default graphs
//   [SECTION] Editing steps
//   [SECTION] Evaluation
//   [SECTION] Compilation and four-lane evaluation
//   [SECTION] Colour ramps
#pragma once

#include <math.h>

#include "gmr_maths_internal.h"
#include "gmr_model_internal.h"
#include "gmr_simd.h"

//-----------------------------------------------------------------------------
// [SECTION] Shared helpers
//-----------------------------------------------------------------------------

// The scalar lookups' turn constant. Not the float nearest 2 pi: stored curves were tuned with it.
#define GMR_OSCILLATOR_TURN 6.28318f

// Graphs of these types hold exactly two nodes and an evaluation cache once compiled.
inline bool gmr__is_compiled_type(uint32_t type) { return (type >= 55 && type <= 93) || type == gmr_graph_force_wave; }

inline const gmr_graph_node* gmr__node(const gmr_graph* graph, uint32_t index) { return &graph->nodes[index]; }
inline gmr_graph_node* gmr__node(gmr_graph* graph, uint32_t index) { return &graph->nodes[index]; }

// Position of a node record inside the graph, or gmr_INVALID when the address is not one of its
// nodes. Walks the buckets, not the nodes.
uint32_t gmr__node_position(const gmr_graph* graph, const gmr_graph_node* node);

// Empties the node list, keeping the buckets for the next appends.
void gmr__clear_graph_nodes(gmr_graph* graph);

// Appends copies of every node of `source` to `destination` (which keeps its bucket size) and
// keeps the destination's next node id above every copied id.
void gmr__append_graph_nodes(gmr_graph* destination, const gmr_graph* source);

inline bool gmr__oscillator_active(const gmr_graph* graph) {
    return graph->easing_type != gmr_easing_constant && (graph->flags & gmr_graph_enable_oscillator) &&
           graph->oscillator_amplitude != 0.0f && graph->oscillator_frequency != 0.0f;
}

// sin((s + offset x) * frequency * turn) * amplitude + 0.5 + offset y
float gmr__oscillator_factor(const gmr_graph* graph, float s);
// The scalar lookups' sine: within 5e-7 of sinf at any finite angle, with a shorter latency.
float gmr__oscillator_sine(float x);

// The one-dimensional cubic Bezier of a segment at parameter t.
inline float gmr__bezier(float y0, float c1, float c2, float y1, float t) {
    const float u = 1.0f - t;
    return u * u * u * y0 + 3.0f * u * u * t * c1 + 3.0f * u * t * t * c2 + t * t * t * y1;
}

//-----------------------------------------------------------------------------
// [SECTION] Presets and default graphs
//-----------------------------------------------------------------------------

// A preset's (frame, value) ranges; presets outside 0..40 get the default row.
void gmr__graph_preset_range(uint32_t preset, gmr_graph_point* min, gmr_graph_point* max);
void gmr__graph_preset_view_range(uint32_t preset, gmr_graph_point* min, gmr_graph_point* max);
// gmr__graph_preset_view_differs is declared in glimmora.h.

void gmr__reset_effect_global_graphs(gmr_effect_descriptor* effect, gmr_bool add_nodes);
void gmr__reset_emitter_graphs(gmr_effect_descriptor* emitter, gmr_bool add_nodes);
void gmr__reset_ribbon_emitter_graphs(gmr_effect_descriptor* ribbon_emitter, gmr_bool add_nodes);
void gmr__reset_effect_transform_graphs(gmr_effect_descriptor* descriptor, gmr_bool add_nodes);
// Graph 0 of a force set becomes the default force profile, then is compiled.
void gmr__reset_force_wave_graph(gmr_effect_library* library, uint32_t force_set, gmr_bool add_nodes);
// Default nodes for every graph of the descriptor left without any (after a library was read).
// `compile` 0 leaves the filled over-life graphs for a whole-library compile that follows.
void gmr__initialise_empty_graphs(gmr_effect_descriptor* descriptor, gmr_bool compile = 1);

// A new graph set of a kind (gmr_graph_set_global, _emitter, _ribbon, 3 for a transform set)
// whose graphs hold the kind's types, presets and easing and no nodes, as a reset without nodes
// leaves them; its index. Copied from a shared image made once, not reset graph by graph.
uint32_t gmr__add_default_graph_set(gmr_effect_library* library, uint32_t set_kind);
// A new set of `set_type` (as gmr_AddGraphSet takes one) holding copies of `count` graph records
// without nodes, bucket size 8.
uint32_t gmr__add_graph_set_copying(gmr_effect_library* library, uint32_t set_type, uint32_t count,
                                    const gmr_graph* graphs);

// One row of a set's defaults: the graph type at that index, the value and preset of a reset,
// and those of the empty-fill after reading a library.
struct gmr__graph_default {
    uint8_t type;
    uint8_t preset;
    uint8_t empty_preset;
    float value;
    float empty_value;
};
// The defaults of a set kind (gmr_graph_set_global, _emitter, _ribbon, 3 for transform sets),
// with their count; null for other kinds.
const gmr__graph_default* gmr__graph_defaults(uint32_t set_kind, uint32_t* count);

//-----------------------------------------------------------------------------
// [SECTION] Editing steps
//-----------------------------------------------------------------------------

// gmr__auto_graph_node_handles is declared in glimmora.h.
void gmr__clamp_graph_node(const gmr_graph* graph, gmr_graph_node* node);
void gmr__clamp_graph_node_handle(gmr_graph* graph, uint32_t index, gmr_bool left);
void gmr__clamp_left_handle(gmr_graph* graph, uint32_t index);
void gmr__clamp_right_handle(gmr_graph* graph, uint32_t index);
// Whether the cubic (y0, c1, c2, y1) stays inside the preset's value range (with 0.0001 slack).
gmr_bool gmr__graph_curve_in_range(const gmr_graph* graph, float y0, float c1, float c2, float y1);
// Pulls the handle values of segment (index, index + 1) towards the straight line until the
// curve is inside the value range.
void gmr__fit_graph_segment(gmr_graph* graph, uint32_t index);
void gmr__fit_graph_segments(gmr_graph* graph);
void gmr__fit_graph_handle(gmr_graph* graph, uint32_t index, gmr_bool left, float old_value);
// Reading many nodes into a graph: each is appended as it comes (with the graph's next id), and
// once all are in, gmr__order_graph_nodes sorts them by frame, keeps the first node added at
// each frame and renumbers them with automatic handles, as adding them one by one with
// gmr_AddGraphNode would have, in one sort instead of one per node.
gmr_graph_node* gmr__append_graph_node_unordered(gmr_graph* graph, const gmr_graph_node* node);
void gmr__order_graph_nodes(gmr_graph* graph);
// The node's frame into its preset's frame range; its value stays.
void gmr__clamp_graph_node_frame(const gmr_graph* graph, gmr_graph_node* node);
// Compilation's cut to two nodes: node 1 becomes a copy of the last node and the surplus goes.
void gmr__keep_first_and_last_nodes(gmr_graph* graph);

//-----------------------------------------------------------------------------
// [SECTION] Evaluation
//-----------------------------------------------------------------------------

typedef float (*gmr__easing_function)(float x);
typedef gmr_float4 (*gmr__easing_function_wide)(gmr_float4 x);

gmr__easing_function gmr__get_easing_function(uint32_t easing_type);
gmr__easing_function_wide gmr__get_easing_function_wide(uint32_t easing_type);

// The per-frame lookup of a multi-node graph and its segment search are inline: every emitter
// and most passes run them every frame.

// The segment that holds `frame`: the first node N (from index 1) whose frame exceeds it and the
// node P before it. With no such node, P is the last node and N is null. The graph has nodes.
// Walks the buckets directly so that no division per node is paid.
inline void gmr__find_segment(const gmr_graph* graph, float frame, const gmr_graph_node** prev,
                              const gmr_graph_node** next) {
    const gmr_bucket_array<gmr_graph_node>& nodes = graph->nodes;
    const gmr_graph_node* p = nodes.buckets.data[0]->elements.data;
    uint32_t first = 1;
    for (uint32_t b = 0; b < nodes.buckets.current_size; ++b) {
        const gmr_vector<gmr_graph_node>& elements = nodes.buckets.data[b]->elements;
        for (uint32_t k = first; k < elements.current_size; ++k) {
            const gmr_graph_node* n = &elements.data[k];
            if (n->frame > frame) {
                *prev = p;
                *next = n;
                return;
            }
            p = n;
        }
        first = 0;
    }
    *prev = p;
    *next = nullptr;
}

// Segment parameter; a zero-length segment (two nodes on one frame, frame before both) gives 0.
inline float gmr__segment_t(const gmr_graph_node* p, const gmr_graph_node* n, float frame) {
    const float span = n->frame - p->frame;
    return span != 0.0f ? (frame - p->frame) / span : 0.0f;
}

inline float gmr__segment_bezier(const gmr_graph* graph, float frame) {
    const gmr_graph_node *p, *n;
    gmr__find_segment(graph, frame, &p, &n);
    if (!n) return p->value;
    return gmr__bezier(p->value, p->right_handle_value, n->left_handle_value, n->value, gmr__segment_t(p, n, frame));
}

// s = 0 switches the oscillator off for the call. No allocation, at most one cubic.
inline float gmr__get_graph_value(const gmr_graph* graph, float frame, float s) {
    if (graph->nodes.current_size == 0) return 0.0f;
    // The sine goes first so that it overlaps the search; a factor of 1 changes no value.
    float factor = 1.0f;
    if (s != 0.0f && gmr__oscillator_active(graph)) factor = gmr__oscillator_factor(graph, s);
    return gmr__segment_bezier(graph, frame) * factor;
}

float gmr__get_graph_value_linear(const gmr_graph* graph, float frame);
float gmr__get_graph_value_srgb_linear(const gmr_graph* graph, float frame);
float gmr__get_graph_last_frame(const gmr_graph* graph, float rate);
// Ribbon path sampling steps (1, 2, 4 or 8) from the set's clip size graph.
uint32_t gmr__get_graph_step_count(const gmr_graph_set* ribbon_set);
float gmr__calculate_max_particle_life(const gmr_effect_descriptor* emitter);

inline float gmr__srgb_to_linear(float c) {
    return c <= 0.04045f ? c / 12.92f : powf((c + 0.055f) / 1.055f, 2.4f);
}
inline float gmr__linear_to_srgb_channel(float l) {
    return l <= 0.0031308f ? 12.92f * l : 1.055f * powf(l, 0.41666666f) - 0.055f;
}

//-----------------------------------------------------------------------------
// [SECTION] Compilation and four-lane evaluation
//-----------------------------------------------------------------------------

// gmr__cache_graph_oscillator is declared in glimmora.h.
void gmr__compile_library_graphs(gmr_effect_library* library);

// Whether a compiled graph's segment is the Bezier: Bezier sampling and an easing other than
// Constant; else the straight line.
inline bool gmr__graph_curved(const gmr_graph* graph) {
    return (graph->flags & gmr_graph_use_bezier_sampling) && graph->easing_type != gmr_easing_constant;
}

// A compiled graph's segment at four parameters t, from its cache alone: the cubic Bezier through
// the start value, the two controls and the end value, or the straight line between the values.
template <class F4> inline F4 gmr__compiled_segment4(const gmr_graph* graph, bool curved, F4 t) {
    const F4 y0 = gmr__f4_load(F4{}, graph->cache[gmr_cache_start_value]);
    const F4 y1 = gmr__f4_load(F4{}, graph->cache[gmr_cache_end_value]);
    if (!curved) return gmr__f4_add(y0, gmr__f4_mul(gmr__f4_sub(y1, y0), t));
    const F4 c1 = gmr__f4_load(F4{}, graph->cache[gmr_cache_first_control]);
    const F4 c2 = gmr__f4_load(F4{}, graph->cache[gmr_cache_second_control]);
    const F4 three = gmr__f4_const<F4>(3.0f);
    const F4 u = gmr__f4_sub(gmr__f4_const<F4>(1.0f), t);
    const F4 uu = gmr__f4_mul(u, u), tt = gmr__f4_mul(t, t);
    F4 value = gmr__f4_mul(gmr__f4_mul(uu, u), y0);
    value = gmr__f4_add(value, gmr__f4_mul(gmr__f4_mul(three, gmr__f4_mul(uu, t)), c1));
    value = gmr__f4_add(value, gmr__f4_mul(gmr__f4_mul(three, gmr__f4_mul(u, tt)), c2));
    return gmr__f4_add(value, gmr__f4_mul(gmr__f4_mul(tt, t), y1));
}

// A compiled graph's segment value at four eased positions t, times its oscillator factor with
// the four-lane sine when the oscillator is active.
template <class F4> inline F4 gmr__compiled_graph_value4(const gmr_graph* graph, F4 t) {
    F4 value = gmr__compiled_segment4(graph, gmr__graph_curved(graph), t);
    if (gmr__oscillator_active(graph)) {
        const F4 frequency = gmr__f4_load(F4{}, graph->cache[gmr_cache_oscillator_frequency]);
        const F4 amplitude = gmr__f4_load(F4{}, graph->cache[gmr_cache_oscillator_amplitude]);
        const F4 offset_x = gmr__f4_load(F4{}, graph->cache[gmr_cache_oscillator_offset_x]);
        const F4 offset_y = gmr__f4_load(F4{}, graph->cache[gmr_cache_oscillator_offset_y]);
        F4 angle = gmr__f4_mul(gmr__f4_mul(gmr__f4_add(t, offset_x), frequency), gmr__f4_const<F4>(GMR_TWO_PI));
        F4 factor = gmr__f4_add(gmr__f4_mul(gmr__sin4(angle), amplitude), gmr__f4_const<F4>(0.5f));
        value = gmr__f4_mul(value, gmr__f4_add(factor, offset_y));
    }
    return value;
}

// A compiled graph at four eased-or-not positions x in 0..1, from its cache alone: the easing,
// then the segment and the oscillator factor as above. Per-particle passes resolve `easing` once
// per work item (gmr__get_easing_function_wide of the graph's easing type).
inline gmr_float4 gmr__evaluate_compiled_graph_wide(const gmr_graph* graph, gmr__easing_function_wide easing,
                                                    gmr_float4 x) {
    return gmr__compiled_graph_value4(graph, easing(x));
}

//-----------------------------------------------------------------------------
// [SECTION] Colour ramps
//-----------------------------------------------------------------------------

#define GMR_COLOR_RAMP_WIDTH 256u
#define GMR_COLOR_RAMP_HEIGHT 256u
#define GMR_COLOR_RAMP_TEXEL_BYTES 8u
#define GMR_COLOR_RAMP_ROW_BYTES (GMR_COLOR_RAMP_WIDTH * GMR_COLOR_RAMP_TEXEL_BYTES)
#define GMR_COLOR_RAMP_BYTES (GMR_COLOR_RAMP_ROW_BYTES * GMR_COLOR_RAMP_HEIGHT)
// A set's ramp id with this bit owns its row alone.
#define GMR_COLOR_RAMP_PRIVATE 0x80000000u

// Takes the library's next row (adding a bitmap when needed), bakes the set's ramp into it and
// returns (bitmap << 16) | row without the private bit; -1 when no bitmap memory could be had.
int32_t gmr__store_compiled_graph_lookups(gmr_effect_library* library, const gmr_graph_set* set);
// The same over any store of bitmaps: the library's, or an animation manager's own. With
// `clear_lazily` a new bitmap is cleared only up to the rows handed out (the library's bitmaps,
// which reach the host through gmr_GetColorRampBitmap); otherwise all at once.
int32_t gmr__store_color_ramp_row(gmr_vector<gmr_color_ramp_bitmap>* bitmaps, uint32_t* next_slot,
                                  const gmr_graph_set* set, bool clear_lazily);
// Clears the rows from the bitmap's cleared ones up to `rows` (at most its height).
void gmr__clear_color_ramp_rows(gmr_color_ramp_bitmap* bitmap, uint32_t rows);
void gmr__compile_color_ramp(const gmr_graph_set* set, gmr_color_ramp_bitmap* bitmap, uint32_t row);
// The key under which sets with identical ramps share a row: every input the bake reads.
uint64_t gmr__hash_color_ramp_graphs(const gmr_graph_set* set);

// gmr_graph_eval.cpp - turning graphs into numbers: the per-frame lookup, the eased two-node
// evaluation, the plain interpolations, easing functions and their names, and the read-only
// queries (node values, maximum, last frame, step count, effect duration, particle life).
//
// Index
//   [SECTION] Easing functions
//   [SECTION] Segment lookups
//   [SECTION] Node queries
//   [SECTION] Durations and lives

#include "gmr_graph_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] Easing functions
//-----------------------------------------------------------------------------

static float gmr__ease_constant(float) { return 0.0f; }
static float gmr__ease_in_quad(float x) { return x * x * x; }
static float gmr__ease_out_quad(float x) {
    const float u = 1.0f - x;
    return 1.0f - u * u * u;
}
static float gmr__ease_in_out_cubic(float x) {
    if (x < 0.5f) return 4.0f * x * x * x;
    const float u = 2.0f - 2.0f * x;
    return 1.0f - u * u * u * 0.5f;
}
static float gmr__ease_linear(float x) { return x; }
static float gmr__ease_smooth_step(float x) { return (3.0f - 2.0f * x) * x * x; }
static float gmr__ease_out_in_cubic(float x) {
    if (x < 0.5f) return (2.0f - 2.0f * x) * x;
    const float d = x - 0.5f;
    return 2.0f * d * d + 0.5f;
}

static gmr_float4 gmr__ease_constant_wide(gmr_float4) { return gmr__f4_const<gmr_float4>(0.0f); }
static gmr_float4 gmr__ease_in_quad_wide(gmr_float4 x) { return gmr__f4_mul(gmr__f4_mul(x, x), x); }
static gmr_float4 gmr__ease_out_quad_wide(gmr_float4 x) {
    const gmr_float4 one = gmr__f4_const<gmr_float4>(1.0f);
    const gmr_float4 u = gmr__f4_sub(one, x);
    return gmr__f4_sub(one, gmr__f4_mul(gmr__f4_mul(u, u), u));
}
// Both halves are computed and the lane mask picks one; the halves agree at 0.5.
static gmr_float4 gmr__ease_in_out_cubic_wide(gmr_float4 x) {
    const gmr_float4 low = gmr__f4_mul(gmr__f4_const<gmr_float4>(4.0f), gmr__f4_mul(gmr__f4_mul(x, x), x));
    const gmr_float4 u = gmr__f4_sub(gmr__f4_const<gmr_float4>(2.0f), gmr__f4_add(x, x));
    const gmr_float4 high = gmr__f4_sub(gmr__f4_const<gmr_float4>(1.0f),
                                        gmr__f4_mul(gmr__f4_mul(gmr__f4_mul(u, u), u), gmr__f4_const<gmr_float4>(0.5f)));
    return gmr__f4_select(gmr__f4_cmple(x, gmr__f4_const<gmr_float4>(0.5f)), low, high);
}
static gmr_float4 gmr__ease_linear_wide(gmr_float4 x) { return x; }
static gmr_float4 gmr__ease_smooth_step_wide(gmr_float4 x) {
    const gmr_float4 k = gmr__f4_sub(gmr__f4_const<gmr_float4>(3.0f), gmr__f4_add(x, x));
    return gmr__f4_mul(k, gmr__f4_mul(x, x));
}
static gmr_float4 gmr__ease_out_in_cubic_wide(gmr_float4 x) {
    const gmr_float4 low = gmr__f4_mul(gmr__f4_sub(gmr__f4_const<gmr_float4>(2.0f), gmr__f4_add(x, x)), x);
    const gmr_float4 d = gmr__f4_sub(x, gmr__f4_const<gmr_float4>(0.5f));
    const gmr_float4 high = gmr__f4_add(gmr__f4_mul(gmr__f4_const<gmr_float4>(2.0f), gmr__f4_mul(d, d)),
                                        gmr__f4_const<gmr_float4>(0.5f));
    return gmr__f4_select(gmr__f4_cmple(x, gmr__f4_const<gmr_float4>(0.5f)), low, high);
}

struct gmr__easing_entry {
    uint32_t type;
    const char* name;
    gmr__easing_function scalar;
    gmr__easing_function_wide wide;
};

static const gmr__easing_entry gmr__easings[] = {
    {gmr_easing_constant, "Constant", gmr__ease_constant, gmr__ease_constant_wide},
    {gmr_easing_ease_in_quad, "Ease In Quad", gmr__ease_in_quad, gmr__ease_in_quad_wide},
    {gmr_easing_ease_out_quad, "Ease Out Quad", gmr__ease_out_quad, gmr__ease_out_quad_wide},
    {gmr_easing_ease_in_out_cubic, "Ease In Out Cubic", gmr__ease_in_out_cubic, gmr__ease_in_out_cubic_wide},
    {gmr_easing_linear, "Linear", gmr__ease_linear, gmr__ease_linear_wide},
    {gmr_easing_smooth_step, "Smooth Step", gmr__ease_smooth_step, gmr__ease_smooth_step_wide},
    {gmr_easing_ease_out_in_cubic, "Ease Out In Cubic", gmr__ease_out_in_cubic, gmr__ease_out_in_cubic_wide},
};

static const gmr__easing_entry* gmr__find_easing(uint32_t easing_type) {
    for (const gmr__easing_entry& entry : gmr__easings)
        if (entry.type == easing_type) return &entry;
    return nullptr;
}

gmr__easing_function gmr__get_easing_function(uint32_t easing_type) {
    const gmr__easing_entry* entry = gmr__find_easing(easing_type);
    return entry ? entry->scalar : gmr__ease_linear;
}

gmr__easing_function_wide gmr__get_easing_function_wide(uint32_t easing_type) {
    const gmr__easing_entry* entry = gmr__find_easing(easing_type);
    return entry ? entry->wide : gmr__ease_linear_wide;
}

void gmr_GetEasingName(gmr_str32* out, uint32_t easing_type) {
    if (!out) return;
    const gmr__easing_entry* entry = gmr__find_easing(easing_type);
    out->set(entry ? entry->name : "");
}

// The oscillators' sine. Inputs are running times, so angles reach tens of thousands of radians:
// the reduction to [-pi, pi] runs in double precision, where it stays exact, and no branch
// depends on the angle (lookups at scattered times would mispredict it). |y| is folded onto
// [0, pi/2] by sin(a) = sin(pi - a), where the odd Taylor polynomial to x^11 is within 6e-8.
float gmr__oscillator_sine(float x) {
    const double turns = (double)x * 0.15915494309189535;
    if (!(fabs(turns) < 1e15)) return sinf(x);
    const double round = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to a whole number
    const float y = (float)((double)x - ((turns + round) - round) * 6.283185307179586);
    const float a = fabsf(y);
    const float f = fminf(a, 3.1415927f - a);
    const float f2 = f * f, f4 = f2 * f2;
    const float low = -1.6666667e-1f + f2 * 8.3333333e-3f;
    const float high = (-1.9841270e-4f + f2 * 2.7557319e-6f) + f4 * -2.5052108e-8f;
    return copysignf(f + f * f2 * (low + f4 * high), y);
}

float gmr__oscillator_factor(const gmr_graph* graph, float s) {
    return gmr__oscillator_sine((s + graph->oscillator_offset_x) * graph->oscillator_frequency * GMR_OSCILLATOR_TURN) *
               graph->oscillator_amplitude +
           0.5f + graph->oscillator_offset_y;
}

//-----------------------------------------------------------------------------
// [SECTION] Segment lookups
//-----------------------------------------------------------------------------

float gmr_GetGraphValueBezier(const gmr_graph* graph, float frame) {
    if (!graph || graph->nodes.current_size == 0) return 0.0f;
    return gmr__segment_bezier(graph, frame);
}

float gmr__get_graph_value_linear(const gmr_graph* graph, float frame) {
    if (!graph || graph->nodes.current_size == 0) return 0.0f;
    const gmr_graph_node *p, *n;
    gmr__find_segment(graph, frame, &p, &n);
    if (!n) return p->value;
    return p->value + (n->value - p->value) * gmr__segment_t(p, n, frame);
}

float gmr__get_graph_value_srgb_linear(const gmr_graph* graph, float frame) {
    if (!graph || graph->nodes.current_size == 0) return 0.0f;
    const gmr_graph_node *p, *n;
    gmr__find_segment(graph, frame, &p, &n);
    if (!n) return p->value;
    const float a = gmr__srgb_to_linear(p->value), b = gmr__srgb_to_linear(n->value);
    return gmr__linear_to_srgb_channel(a + (b - a) * gmr__segment_t(p, n, frame));
}

float gmr_GetGraphValueEased(const gmr_graph* graph, float position) {
    if (!graph || graph->nodes.current_size == 0) return 0.0f;
    const float a = gmr__get_easing_function(graph->easing_type)(position);
    const gmr_graph_node* first = gmr__node(graph, 0);
    float value = first->value;
    if (graph->nodes.current_size >= 2) {
        const gmr_graph_node* second = gmr__node(graph, 1);
        if (graph->flags & gmr_graph_use_bezier_sampling)
            value = gmr__bezier(first->value, first->right_handle_value, second->left_handle_value, second->value, a);
        else
            value = first->value + (second->value - first->value) * a;
    }
    // The eased position, not the raw one, drives the oscillator.
    if (gmr__oscillator_active(graph)) value *= gmr__oscillator_factor(graph, a);
    return value;
}

//-----------------------------------------------------------------------------
// [SECTION] Node queries
//-----------------------------------------------------------------------------

gmr_graph_node* gmr_GetGraphFirstNode(gmr_graph* graph) {
    return graph && graph->nodes.current_size ? gmr__node(graph, 0) : nullptr;
}

float gmr_GetGraphFirstValue(const gmr_graph* graph) {
    return graph && graph->nodes.current_size ? gmr__node(graph, 0)->value : 0.0f;
}

float* gmr_GetGraphFirstValuePtr(gmr_graph* graph) {
    return graph && graph->nodes.current_size ? &gmr__node(graph, 0)->value : nullptr;
}

gmr_graph_node* gmr_GetGraphLastNode(gmr_graph* graph) {
    return graph && graph->nodes.current_size ? gmr__node(graph, graph->nodes.current_size - 1) : nullptr;
}

float gmr_GetGraphLastValue(const gmr_graph* graph) {
    return graph && graph->nodes.current_size ? gmr__node(graph, graph->nodes.current_size - 1)->value : 0.0f;
}

float gmr_GetGraphNodeValue(const gmr_graph* graph, uint32_t index) {
    return graph && index < graph->nodes.current_size ? gmr__node(graph, index)->value : 0.0f;
}

float gmr_GetGraphMaxValue(const gmr_graph* graph) {
    if (!graph || graph->nodes.current_size == 0) return 0.0f;
    // A compiled Constant graph only ever yields its first value.
    if (gmr__is_compiled_type(graph->type) && graph->easing_type == gmr_easing_constant) return gmr__node(graph, 0)->value;
    float highest = -2147483648.0f;
    for (uint32_t i = 0; i < graph->nodes.current_size; ++i) {
        const float v = gmr__node(graph, i)->value;
        if (v > highest) highest = v;
    }
    return highest;
}

float gmr__get_graph_last_frame(const gmr_graph* graph, float rate) {
    if (!graph || graph->nodes.current_size == 0) return 0.0f;
    const float last = gmr__node(graph, graph->nodes.current_size - 1)->frame;
    // Several nodes all on frame 0 still describe one step of change.
    if (graph->nodes.current_size >= 2 && last == 0.0f) return 1000.0f / rate;
    return last;
}

uint32_t gmr__get_graph_step_count(const gmr_graph_set* ribbon_set) {
    if (!ribbon_set || ribbon_set->graphs.current_size < gmr_RIBBON_GRAPH_COUNT) return 1;
    const gmr_graph* clip = &ribbon_set->graphs.data[27];
    float lowest = 0.0f;
    if (clip->nodes.current_size) {
        if (gmr__is_compiled_type(clip->type) && clip->easing_type == gmr_easing_constant) {
            lowest = gmr__node(clip, 0)->value;
        } else {
            lowest = gmr__node(clip, 0)->value;
            for (uint32_t i = 1; i < clip->nodes.current_size; ++i)
                if (gmr__node(clip, i)->value < lowest) lowest = gmr__node(clip, i)->value;
        }
    }
    if (lowest >= 1.0f) return 1;
    if (lowest <= 0.0f) return 8;
    for (uint32_t n = 1; n <= 4; n *= 2)
        if ((float)n * lowest >= 1.0f) return n;
    return 8;
}

//-----------------------------------------------------------------------------
// [SECTION] Durations and lives
//-----------------------------------------------------------------------------

float gmr_GetHighestLoopLength(const gmr_effect_descriptor* descriptor) {
    if (!descriptor) return 0.0f;
    float highest = descriptor->loop_length;
    for (uint32_t i = 0; i < descriptor->children.current_size; ++i) {
        const float child = gmr_GetHighestLoopLength(descriptor->children.data[i]);
        if (child > highest) highest = child;
    }
    return highest;
}

// Indexes of the life and amount graphs in an emitter's own set.
struct gmr__emitter_graph_slots {
    uint32_t base_life, variation_life, base_amount, variation_amount;
};

static gmr__emitter_graph_slots gmr__life_slots(const gmr_effect_descriptor* emitter) {
    if (emitter->type == gmr_descriptor_ribbon_emitter) return {7, 10, 8, 11};
    return {10, 19, 11, 20};
}

// The parent effect's global graph of that index, or null without a parent effect.
static const gmr_graph* gmr__parent_global_graph(const gmr_effect_descriptor* emitter, uint32_t index) {
    const gmr_effect_descriptor* parent = emitter->parent;
    if (!parent || parent->type != gmr_descriptor_effect) return nullptr;
    return gmr_GetAttributeGraph(parent, index);
}

// Life and duration estimates walk a graph's frames a step at a time. A graph read from a file can
// end arbitrarily far out (or at infinity), where adding the step no longer moves a float: the
// walk takes at most gmr__graph_walk_limit samples, spread wider over a longer graph. Graphs up to
// that many steps long are walked as before.
static const uint32_t gmr__graph_walk_limit = 1u << 18;

static float gmr__graph_walk_step(float end, float step) {
    const float far_end = end < 3.402823466e+38f ? end : 3.402823466e+38f;
    const float widest = far_end / (float)(gmr__graph_walk_limit - 1);
    return widest > step ? widest : step;
}

// Reads one graph at frames that never go back, as the life and duration walks take them. The
// first node after a frame can only lie at or past the first node after any earlier frame, so the
// segment moves forward only and every sample gets the value gmr_GetGraphValueBezier gives, in one
// pass over the nodes rather than one search per sample.
struct gmr__graph_walker {
    const gmr_graph* graph;
    uint32_t bucket, index;  // where `next` lies
    const gmr_graph_node* prev;
    const gmr_graph_node* next;

    explicit gmr__graph_walker(const gmr_graph* walked) : graph(walked), bucket(0), index(1), prev(nullptr), next(nullptr) {
        if (!graph || graph->nodes.current_size == 0) return;
        prev = graph->nodes.buckets.data[0]->elements.data;
        settle();
    }

    // Moves to the next stored node, over empty buckets.
    void settle() {
        const gmr_bucket_array<gmr_graph_node>& nodes = graph->nodes;
        while (bucket < nodes.buckets.current_size && index >= nodes.buckets.data[bucket]->elements.current_size) {
            ++bucket;
            index = 0;
        }
        next = bucket < nodes.buckets.current_size ? &nodes.buckets.data[bucket]->elements.data[index] : nullptr;
    }

    float value(float frame) {
        if (!prev) return 0.0f;
        // The lookup's own test, negated, so that nodes at NaN frames are passed over as it passes them.
        while (next && !(next->frame > frame)) {
            prev = next;
            ++index;
            settle();
        }
        if (!next) return prev->value;
        return gmr__bezier(prev->value, prev->right_handle_value, next->left_handle_value, next->value,
                           gmr__segment_t(prev, next, frame));
    }
};

float gmr__calculate_max_particle_life(const gmr_effect_descriptor* emitter) {
    if (!gmr_IsEmitter(emitter)) return 0.0f;
    const gmr__emitter_graph_slots slots = gmr__life_slots(emitter);
    const gmr_graph* base = gmr_GetAttributeGraph(emitter, slots.base_life);
    const gmr_graph* variation = gmr_GetAttributeGraph(emitter, slots.variation_life);
    if (!base || !variation) return 0.0f;
    const gmr_graph* global_life = gmr__parent_global_graph(emitter, gmr_graph_global_life);

    // Only a particle emitter set has a life factor; a ribbon that spawns from another emitter
    // lives as it is.
    float factor = 1.0f;
    const gmr_emitter_properties* properties = gmr_GetEmitterProperties(emitter);
    if (properties && properties->emission_type == gmr_emission_other_emitter &&
        emitter->type == gmr_descriptor_particle_emitter)
        factor = gmr_GetGraphMaxValue(gmr_GetAttributeGraph(emitter, 54));

    const float l1 = gmr__get_graph_last_frame(base, 60.0f);
    const float l2 = gmr__get_graph_last_frame(variation, 60.0f);
    float largest;
    if (l1 + l2 > 0.0f) {
        const float end = l1 > l2 ? l1 : l2;
        const float step = gmr__graph_walk_step(end, 1.0f);
        largest = -3.402823466e+38f;
        gmr__graph_walker base_walk(base), variation_walk(variation), global_walk(global_life);
        uint32_t samples = 0;
        for (float frame = 0.0f; frame < end && samples < gmr__graph_walk_limit; frame += step, ++samples) {
            float value = variation_walk.value(frame) + base_walk.value(frame);
            if (global_life) value *= global_walk.value(frame);
            if (value > largest) largest = value;
        }
    } else {
        largest = gmr_GetGraphFirstValue(base) + gmr_GetGraphFirstValue(variation);
        if (global_life) largest *= gmr_GetGraphMaxValue(global_life);
    }
    return factor * largest;
}

static bool gmr__spawns_from_other(const gmr_emitter_properties* properties) {
    return properties->emission_type == gmr_emission_other_emitter ||
           properties->emission_type == gmr_emission_spawn_on_ribbon;
}

// How long one emitter of a finite effect keeps particles alive, from the effect's start.
static float gmr__emitter_duration(const gmr_effect_descriptor* child, const gmr_graph* global_life,
                                   const gmr_graph* global_amount, float step) {
    const gmr_emitter_properties* properties = gmr_GetEmitterProperties(child);
    const gmr__emitter_graph_slots slots = gmr__life_slots(child);
    const gmr_graph* base_life = gmr_GetAttributeGraph(child, slots.base_life);
    const gmr_graph* variation_life = gmr_GetAttributeGraph(child, slots.variation_life);
    const gmr_graph* base_amount = gmr_GetAttributeGraph(child, slots.base_amount);
    const gmr_graph* variation_amount = gmr_GetAttributeGraph(child, slots.variation_amount);
    const float delay = child->delay_spawning;

    if (child->state_flags & gmr_state_single) {
        const float life = gmr_GetGraphFirstValue(base_life) + gmr_GetGraphFirstValue(variation_life);
        return gmr_GetGraphValueBezier(global_life, delay) * life * (float)properties->single_shot_limit + delay;
    }

    const float a = gmr__get_graph_last_frame(base_amount, 60.0f);
    const float b = gmr__get_graph_last_frame(variation_amount, 60.0f);
    const float end = a > b ? a : b;
    float duration = 0.0f;
    if (!(end > 0.0f)) return duration;
    step = gmr__graph_walk_step(end, step);
    gmr__graph_walker base_amount_walk(base_amount), variation_amount_walk(variation_amount),
        global_amount_walk(global_amount);
    gmr__graph_walker base_life_walk(base_life), variation_life_walk(variation_life), global_life_walk(global_life);
    uint32_t samples = 0;
    for (float u = 0.0f; u <= end && samples < gmr__graph_walk_limit; u += step, ++samples) {
        const float amount = (variation_amount_walk.value(u) + base_amount_walk.value(u)) * global_amount_walk.value(u + delay);
        if (amount <= 0.0f) continue;
        const float candidate = (variation_life_walk.value(u) + base_life_walk.value(u)) * global_life_walk.value(u + delay) +
                                u + delay;
        if (candidate > duration) duration = candidate;
    }
    return duration;
}

float gmr_GetEffectDuration(gmr_effect_descriptor* effect, float step) {
    if (!gmr__has_tag(effect, gmr__KIND_DESCRIPTOR) || !gmr_IsFiniteEffect(effect)) return 0.0f;
    if (step < 1.0f) step = 1.0f;
    const gmr_graph* global_life = gmr_GetAttributeGraph(effect, gmr_graph_global_life);
    const gmr_graph* global_amount = gmr_GetAttributeGraph(effect, gmr_graph_global_amount);
    const uint32_t count = effect->children.current_size;

    gmr_vector<float> durations;
    memset(&durations, 0, sizeof(durations));
    if (!durations.resize(count)) return 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        durations.data[i] = 0.0f;
        const gmr_effect_descriptor* child = effect->children.data[i];
        const gmr_emitter_properties* properties = gmr_GetEmitterProperties(child);
        if (!gmr_IsEmitter(child) || gmr__is_hidden(child) || !properties || gmr__spawns_from_other(properties)) continue;
        durations.data[i] = gmr__emitter_duration(child, global_life, global_amount, step);
    }

    // An emitter that spawns from another lasts as long as its source plus its own longest
    // particle life. Chains settle within one round per child.
    bool changed = true;
    for (uint32_t round = 0; round < count && changed; ++round) {
        changed = false;
        for (uint32_t i = 0; i < count; ++i) {
            const gmr_effect_descriptor* child = effect->children.data[i];
            const gmr_emitter_properties* properties = gmr_GetEmitterProperties(child);
            if (!gmr_IsEmitter(child) || gmr__is_hidden(child) || !properties || !gmr__spawns_from_other(properties))
                continue;
            for (uint32_t j = 0; j < count; ++j) {
                if (j == i || effect->children.data[j]->path_hash != properties->paired_emitter_hash) continue;
                if (durations.data[j] <= 0.0f) break;
                const float candidate = durations.data[j] + gmr__calculate_max_particle_life(child);
                if (candidate > durations.data[i]) {
                    durations.data[i] = candidate;
                    changed = true;
                }
                break;
            }
        }
    }

    float longest = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        if (durations.data[i] > longest) longest = durations.data[i];
    durations.free();
    return longest;
}

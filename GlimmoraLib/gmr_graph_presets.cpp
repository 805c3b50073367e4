// gmr_graph_presets.cpp - graph presets (ranges, view ranges, editing steps), the default graphs
// of every kind of graph set, and the resets that give graphs those defaults.
//
// Index
//   [SECTION] Presets
//   [SECTION] Default graphs of each set kind
//   [SECTION] Graph resets
//   [SECTION] Descriptor resets and the empty-fill
//   [SECTION] Default set images

#include "gmr_graph_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] Presets
//-----------------------------------------------------------------------------

struct gmr__graph_preset {
    float max_frame;  // every preset starts at frame 0
    float min_value;
    float max_value;
    float frame_step;
    float value_step;
};

static const gmr__graph_preset gmr__graph_presets[gmr_GRAPH_PRESET_COUNT + 1] = {
    {20000, 0, 20, 0.001f, 0.001f},       // 0
    {20000, 1, 1, 1, 0.1f},               // 1
    {20000, -20, 20, 1, 0.1f},            // 2
    {20000, -1080, 1080, 5, 0.1f},        // 3
    {20000, 0, 360, 5, 0.1f},             // 4
    {20000, 0, 360, 5, 0.1f},             // 5
    {20000, 0, 4000, 5, 1},               // 6
    {20000, -4000, 4000, 1, 0.1f},        // 7
    {20000, 0, 100000, 5, 5},             // 8
    {20000, 0, 1000000, 5, 1},            // 9
    {20000, 0, 10000, 5, 1},              // 10
    {20000, -10000, 10000, 5, 1},         // 11
    {20000, 0, 20000, 5, 1},              // 12
    {20000, 0, 10000, 1, 0.1f},           // 13
    {20000, -2000, 2000, 5, 1},           // 14
    {20000, 0, 2000, 5, 1},               // 15
    {20000, 0, 22.5f, 0.001f, 0.01f},     // 16
    {1, 0, 200, 5, 1},                    // 17
    {1, 0, 20, 0.001f, 0.01f},            // 18
    {1, 0, 255, 0.001f, 1},               // 19
    {1, -20, 20, 0.001f, 0.01f},          // 20
    {1, -20, 20, 0.001f, 0.01f},          // 21
    {1, -20, 20, 0.001f, 0.01f},          // 22
    {1, -4320, 4320, 0.001f, 0.1f},       // 23
    {1, -1080, 1080, 0.001f, 0.01f},      // 24
    {1, 0, 1, 0.001f, 0.001f},            // 25
    {1, 0, 20, 0.05f, 0.05f},             // 26
    {1, 0, 20, 0.001f, 0.001f},           // 27
    {1, 0, 10, 0.001f, 0.001f},           // 28
    {1, -4320, 4320, 1, 0.1f},            // 29
    {1, -1000, 1000, 1, 0.1f},            // 30
    {1, -1000, 1000, 1, 0.1f},            // 31
    {1, 0, 1, 1, 0.1f},                   // 32
    {1, -100, 100, 0.001f, 0.05f},        // 33
    {1, -1, 1, 0.001f, 0.001f},           // 34
    {1, 0, 1, 0.001f, 0.001f},            // 35 (view values -1.5 to 2.5)
    {1, 0, 20, 0.001f, 0.001f},           // 36
    {1, -1000, 1000, 1, 0.1f},            // 37
    {1, 0, 1, 0.001f, 0.001f},            // 38
    {1, 0, 1, 0.001f, 0.001f},            // 39
    {1, -1000, 1000, 0.001f, 0.001f},     // 40
    {20000, 0, 20, 1, 0.1f},              // any other preset
};

// The one preset whose curves may bulge past its values while they are drawn.
static constexpr uint32_t gmr__noise_envelope_preset = 35;

static const gmr__graph_preset& gmr__preset(uint32_t preset) {
    return gmr__graph_presets[preset < gmr_GRAPH_PRESET_COUNT ? preset : gmr_GRAPH_PRESET_COUNT];
}

void gmr__graph_preset_range(uint32_t preset, gmr_graph_point* min, gmr_graph_point* max) {
    const gmr__graph_preset& p = gmr__preset(preset);
    if (min) *min = {0.0f, p.min_value};
    if (max) *max = {p.max_frame, p.max_value};
}

gmr_bool gmr__graph_preset_view_differs(uint32_t preset) { return preset == gmr__noise_envelope_preset; }

void gmr__graph_preset_view_range(uint32_t preset, gmr_graph_point* min, gmr_graph_point* max) {
    gmr__graph_preset_range(preset, min, max);
    if (!gmr__graph_preset_view_differs(preset)) return;
    if (min) min->value = -1.5f;
    if (max) max->value = 2.5f;
}

void gmr_GetGraphPresetMin(gmr_graph_point* out, uint32_t preset) { gmr__graph_preset_range(preset, out, nullptr); }
void gmr_GetGraphPresetMax(gmr_graph_point* out, uint32_t preset) { gmr__graph_preset_range(preset, nullptr, out); }
void gmr_GetGraphPresetViewMin(gmr_graph_point* out, uint32_t preset) {
    gmr__graph_preset_view_range(preset, out, nullptr);
}
void gmr_GetGraphPresetViewMax(gmr_graph_point* out, uint32_t preset) {
    gmr__graph_preset_view_range(preset, nullptr, out);
}

void gmr_GetGraphPresetIncrements(uint32_t preset, float* frame_step, float* value_step) {
    const gmr__graph_preset& p = gmr__preset(preset);
    if (frame_step) *frame_step = p.frame_step;
    if (value_step) *value_step = p.value_step;
}

static const char* const gmr__color_mode_names[] = {"Linear SRGB", "OKLCH", "HSL", "Linear RGB"};

void gmr_GetColorInterpolationModeName(gmr_str32* out, uint32_t mode) {
    if (!out) return;
    out->set(mode < 4 ? gmr__color_mode_names[mode] : "Unknown");
}

//-----------------------------------------------------------------------------
// [SECTION] Default graphs of each set kind
//-----------------------------------------------------------------------------

#define GMR__ARC 6.2831855f

// Global set: graph i has type i, value 1, preset 0; the three spins preset 2.
static const gmr__graph_default gmr__global_defaults[gmr_GLOBAL_GRAPH_COUNT] = {
    {0, 0, 0, 1, 1},  {1, 0, 0, 1, 1},  {2, 0, 0, 1, 1},   {3, 0, 0, 1, 1},   {4, 0, 0, 1, 1},   {5, 0, 0, 1, 1},
    {6, 0, 0, 1, 1},  {7, 2, 2, 1, 1},  {8, 2, 2, 1, 1},   {9, 2, 2, 1, 1},   {10, 0, 0, 1, 1},  {11, 0, 0, 1, 1},
    {12, 0, 0, 1, 1}, {13, 0, 0, 1, 1}, {14, 0, 0, 1, 1},  {15, 0, 0, 1, 1},  {16, 0, 0, 1, 1},
};

static const gmr__graph_default gmr__transform_defaults[gmr_TRANSFORM_GRAPH_COUNT] = {
    {94, 3, 3, 0, 0}, {95, 3, 3, 0, 0}, {96, 3, 3, 0, 0}, {97, 7, 7, 0, 0}, {98, 7, 7, 0, 0}, {99, 7, 7, 0, 0},
};

// {type, preset, empty-fill preset, value, empty-fill value}
static const gmr__graph_default gmr__emitter_defaults[gmr_EMITTER_GRAPH_COUNT] = {
    {17, 3, 3, 0, 0},            // property_emission_pitch
    {18, 3, 3, 0, 0},            // property_emission_yaw
    {19, 5, 5, 0, 0},            // property_emission_range
    {20, 6, 6, 0, 0},            // property_splatter
    {21, 6, 6, 1, 1},            // property_emitter_width
    {22, 6, 6, 1, 1},            // property_emitter_height
    {23, 6, 6, 1, 1},            // property_emitter_depth
    {24, 6, 6, 0, 0},            // property_extrusion
    {25, 4, 4, GMR__ARC, GMR__ARC},  // property_arc_size
    {26, 4, 4, 0, 0},            // property_arc_offset
    {27, 8, 8, 1000, 1000},      // base_life
    {28, 9, 9, 1, 1},            // base_amount
    {29, 10, 10, 0, 0},          // base_velocity
    {30, 6, 6, 0.1f, 0.1f},      // base_width
    {31, 6, 6, 0.1f, 0.1f},      // base_height
    {32, 11, 11, 0, 0},          // base_weight
    {33, 14, 14, 0, 0},          // base_pitch_spin
    {34, 14, 14, 0, 0},          // base_yaw_spin
    {35, 14, 14, 0, 0},          // base_roll_spin
    {36, 8, 8, 0, 0},            // variation_life
    {37, 9, 9, 0, 0},            // variation_amount
    {38, 10, 10, 0, 0},          // variation_velocity
    {39, 6, 6, 0, 0},            // variation_width
    {40, 6, 6, 0, 0},            // variation_height
    {41, 12, 12, 0, 0},          // variation_weight
    {42, 0, 0, 0, 0},            // variation_path_trajectory_scale
    {43, 15, 15, 0, 0},          // variation_pitch_spin
    {44, 15, 15, 0, 0},          // variation_yaw_spin
    {45, 15, 15, 0, 0},          // variation_roll_spin
    {46, 13, 13, 300, 300},      // variation_noise_resolution
    {47, 13, 13, 1, 1},          // variation_motion_randomness
    {48, 19, 19, 1, 1},          // overtime_red
    {49, 19, 19, 1, 1},          // overtime_green
    {50, 19, 19, 1, 1},          // overtime_blue
    {51, 25, 25, 0, 0},          // overtime_blendfactor
    {53, 0, 0, 1, 1},            // overtime_velocity_adjuster
    {55, 27, 27, 1, 1},          // overtime_intensity
    {56, 25, 25, 1, 0},          // overtime_alpha_sharpness
    {57, 25, 25, 1, 1},          // overtime_curved_alpha
    {52, 27, 27, 1, 1},          // overtime_heat_response
    {58, 28, 28, 0, 0},          // overtime_gradient_mapper
    {59, 33, 33, 0, 0},          // overtime_velocity
    {60, 26, 26, 1, 1},          // overtime_width
    {61, 26, 26, 1, 1},          // overtime_height
    {63, 22, 22, 1, 1},          // overtime_weight
    {64, 20, 20, 0, 1},          // overtime_pitch_spin
    {65, 20, 20, 0, 1},          // overtime_yaw_spin
    {66, 20, 20, 0, 1},          // overtime_roll_spin
    {67, 26, 26, 0, 0},          // overtime_stretch
    {68, 18, 17, 30, 0},         // overtime_velocity_turbulance
    {69, 26, 26, 0, 0},          // overtime_direction_turbulance
    {70, 23, 23, 0, 0},          // overtime_direction
    {71, 26, 26, 1, 1},          // overtime_noise_resolution
    {72, 26, 26, 0, 0},          // overtime_motion_randomness
    {90, 26, 26, 1, 1},          // factor_life
    {91, 26, 26, 1, 1},          // factor_size
    {92, 26, 26, 1, 1},          // factor_velocity
    {93, 26, 26, 1, 1},          // factor_intensity
};

static const gmr__graph_default gmr__ribbon_defaults[gmr_RIBBON_GRAPH_COUNT] = {
    {20, 6, 6, 0, 0},            // property_splatter
    {21, 6, 6, 0, 1},            // property_emitter_width
    {22, 6, 6, 0, 1},            // property_emitter_height
    {23, 6, 6, 0, 1},            // property_emitter_depth
    {24, 6, 6, 0, 0},            // property_extrusion
    {25, 4, 4, GMR__ARC, GMR__ARC},  // property_arc_size
    {26, 4, 4, 0, 0},            // property_arc_offset
    {27, 8, 8, 1000, 1000},      // base_life
    {28, 9, 9, 1, 1},            // base_amount
    {30, 6, 6, 0.2f, 0.2f},      // base_width
    {36, 8, 8, 0, 0},            // variation_life
    {37, 9, 9, 0, 0},            // variation_amount
    {39, 6, 6, 0, 0},            // variation_width
    {48, 19, 19, 1, 1},          // overtime_red
    {49, 19, 19, 1, 1},          // overtime_green
    {50, 19, 19, 1, 1},          // overtime_blue
    {51, 25, 25, 0, 0},          // overtime_blendfactor
    {55, 27, 27, 1, 1},          // overtime_intensity
    {56, 25, 25, 1, 0},          // overtime_alpha_sharpness
    {57, 25, 25, 1, 1},          // overtime_curved_alpha
    {58, 28, 28, 0, 0},          // overtime_gradient_mapper
    {52, 27, 27, 1, 1},          // overtime_heat_response
    {60, 26, 26, 1, 1},          // overtime_width
    {62, 26, 26, 1, 1},          // overtime_overall_scale
    {73, 31, 26, 0, 0},          // overtime_uv_offset_y
    {74, 31, 26, 1, 1},          // overtime_uv_scale_y
    {75, 40, 40, 0, 0},          // overtime_clip_offset
    {76, 25, 25, 1, 1},          // overtime_clip_size
    {77, 34, 34, 0, 0},          // overtime_morph_amount
    {78, 36, 36, 0, 0},          // overtime_noise_amount
    {79, 37, 37, 0, 0},          // overtime_noise_scroll
    {80, 38, 38, 0, 0},          // overtime_lag_amount
    {81, 27, 27, 1, 1},          // overlength_intensity
    {82, 25, 25, 1, 1},          // overlength_alpha_sharpness
    {83, 25, 25, 1, 1},          // overlength_curved_alpha
    {84, 28, 28, 0, 0},          // overlength_gradient_map
    {85, 26, 26, 1, 1},          // overlength_width
    {86, 24, 24, 0, 0},          // overlength_fixed_angle
    {87, 34, 34, 0, 0},          // overlength_morph_bias
    {88, 35, 35, 0, 0},          // overlength_noise_envelope
    {89, 39, 39, 0, 0},          // overlength_lag_profile
};

const gmr__graph_default* gmr__graph_defaults(uint32_t set_kind, uint32_t* count) {
    switch (set_kind) {
    case gmr_graph_set_global: *count = gmr_GLOBAL_GRAPH_COUNT; return gmr__global_defaults;
    case gmr_graph_set_emitter: *count = gmr_EMITTER_GRAPH_COUNT; return gmr__emitter_defaults;
    case gmr_graph_set_ribbon: *count = gmr_RIBBON_GRAPH_COUNT; return gmr__ribbon_defaults;
    case 3: *count = gmr_TRANSFORM_GRAPH_COUNT; return gmr__transform_defaults;
    default: *count = 0; return nullptr;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Graph resets
//-----------------------------------------------------------------------------

// A node that sits on its own handles.
static void gmr__append_plain_node(gmr_graph* graph, float frame, float value) {
    gmr_AppendGraphNode(graph, frame, value, 0, frame, value, frame, value);
}

static void gmr__append_preset_nodes(gmr_graph* graph, float value, uint32_t preset, bool ramp_as_ramp) {
    const uint32_t manual_curve = gmr_node_curve | gmr_node_manual_handles;
    switch (preset) {
    case 22:
        gmr__append_plain_node(graph, 0.0f, 0.0f);
        gmr_AppendGraphNode(graph, 1.0f, 1.0f, manual_curve, 0.0f, 1.0f, 1.0f, 1.0f);
        return;
    case 28:
        if (!ramp_as_ramp) break;
        [[fallthrough]];
    case 39:
        gmr__append_plain_node(graph, 0.0f, 0.0f);
        gmr__append_plain_node(graph, 1.0f, 1.0f);
        return;
    case 34:
    case 36:
    case 37:
    case 38:
        gmr__append_plain_node(graph, 0.0f, value);
        gmr__append_plain_node(graph, 1.0f, value);
        return;
    case gmr__noise_envelope_preset:
        // A hump whose curve tops out at exactly 1 half-way: B(0.5) = 0.75 * 4/3.
        gmr_AppendGraphNode(graph, 0.0f, 0.0f, manual_curve, 0.0f, 0.0f, 0.33333334f, 1.3333334f);
        gmr_AppendGraphNode(graph, 1.0f, 0.0f, manual_curve, 0.6666667f, 1.3333334f, 1.0f, 0.0f);
        graph->flags |= gmr_graph_use_bezier_sampling;
        return;
    default: break;
    }
    gmr__append_plain_node(graph, 0.0f, value);
}

// The default nodes of a preset, clamped to the graph's preset as it stands, on a graph without
// nodes. `ramp_as_ramp`: preset 28 gives its 0-to-1 ramp (a full reset) or the single (0, value)
// node. The nodes go in already in frame order, so one renumbering (which also sets the automatic
// handles) does what sorting after every node did.
static void gmr__add_preset_nodes(gmr_graph* graph, float value, uint32_t preset, bool ramp_as_ramp) {
    gmr__append_preset_nodes(graph, value, preset, ramp_as_ramp);
    gmr_ReindexGraphNodes(graph);
}

// `compile`: false leaves an over-life graph to a compiling pass that follows.
static void gmr__reset_graph(gmr_graph* graph, float value, uint32_t preset, gmr_bool add_nodes, bool compile) {
    if (!graph) return;
    graph->easing_type = gmr_easing_linear;
    gmr_FreeGraphNodes(graph);
    // The new preset is in force before the nodes are clamped, so a default value is never cut
    // to the range of whatever preset the graph carried before.
    graph->preset = preset;
    if (add_nodes) gmr__add_preset_nodes(graph, value, preset, true);
    if (!gmr__is_compiled_type(graph->type)) {
        graph->flags |= gmr_graph_multi_node;
        graph->easing_type = gmr_easing_linear;
        return;
    }
    if (compile) gmr_CompileOvertimeGraph(graph);
}

void gmr_ResetGraph(gmr_graph* graph, float value, uint32_t preset, gmr_bool add_nodes) {
    gmr__reset_graph(graph, value, preset, add_nodes, true);
}

void gmr_ResetGraphNodes(gmr_graph* graph, float value, uint32_t preset, gmr_bool add_nodes) {
    if (!graph) return;
    gmr_FreeGraphNodes(graph);
    if (add_nodes) gmr__add_preset_nodes(graph, value, preset, false);
}

void gmr_ResetGraphToValue(gmr_graph* graph, float value) {
    if (!graph) return;
    gmr__clear_graph_nodes(graph);
    gmr_graph_node node = {};
    node.value = value;
    node.id = graph->next_node_id;
    gmr__clamp_graph_node(graph, &node);
    node.left_handle_frame = node.right_handle_frame = node.frame;
    node.left_handle_value = node.right_handle_value = node.value;
    if (!graph->nodes.push_back(node)) return;
    graph->next_node_id += 1;
    gmr_ReindexGraphNodes(graph);
}

void gmr_ZeroOvertimeGraph(gmr_graph* graph) {
    if (!graph) return;
    graph->flags &= ~(uint32_t)(gmr_graph_use_bezier_sampling | gmr_graph_enable_oscillator);
    graph->oscillator_frequency = 0.0f;
    graph->oscillator_amplitude = 0.0f;
    graph->oscillator_offset_x = 0.0f;
    graph->oscillator_offset_y = 0.0f;
    const uint32_t count = graph->nodes.current_size;
    if (count > 0) {
        gmr_graph_node* first = gmr__node(graph, 0);
        first->value = 0.0f;
        first->right_handle_value = 0.0f;
    }
    if (count > 1) {
        gmr_graph_node* second = gmr__node(graph, 1);
        second->value = 0.0f;
        second->left_handle_value = 0.0f;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Descriptor resets and the empty-fill
//-----------------------------------------------------------------------------

// Applies a set kind's defaults to a set. The type goes in first: a reset compiles exactly the
// graphs whose type says they are compiled. `only_empty` is the empty-fill after reading a
// library: graphs that came with nodes are left as read.
static bool gmr__fill_empty_graphs_from_image(gmr_graph_set* set, uint32_t set_kind);

static void gmr__reset_set(gmr_graph_set* set, uint32_t set_kind, gmr_bool add_nodes, bool only_empty,
                           bool compile = true) {
    uint32_t count = 0;
    const gmr__graph_default* defaults = gmr__graph_defaults(set_kind, &count);
    if (!set || !defaults || set->graphs.current_size < count) return;
    // The reader's empty-fill: the default nodes come from the kind's image, one block for the set.
    if (only_empty && !compile && gmr__fill_empty_graphs_from_image(set, set_kind)) return;
    for (uint32_t i = 0; i < count; ++i) {
        gmr_graph* graph = &set->graphs.data[i];
        if (only_empty && graph->nodes.current_size) continue;
        graph->type = defaults[i].type;
        if (only_empty)
            gmr__reset_graph(graph, defaults[i].empty_value, defaults[i].empty_preset, 1, compile);
        else
            gmr__reset_graph(graph, defaults[i].value, defaults[i].preset, add_nodes, compile);
    }
}

static gmr_graph_set* gmr__property_set(const gmr_effect_descriptor* d) {
    return d ? gmr_GetGraphSet(d->library, d->property_graph_set) : nullptr;
}

void gmr__reset_effect_global_graphs(gmr_effect_descriptor* effect, gmr_bool add_nodes) {
    gmr__reset_set(gmr__property_set(effect), gmr_graph_set_global, add_nodes, false);
}

void gmr__reset_emitter_graphs(gmr_effect_descriptor* emitter, gmr_bool add_nodes) {
    gmr__reset_set(gmr__property_set(emitter), gmr_graph_set_emitter, add_nodes, false);
}

void gmr__reset_ribbon_emitter_graphs(gmr_effect_descriptor* ribbon_emitter, gmr_bool add_nodes) {
    gmr__reset_set(gmr__property_set(ribbon_emitter), gmr_graph_set_ribbon, add_nodes, false);
}

void gmr__reset_effect_transform_graphs(gmr_effect_descriptor* descriptor, gmr_bool add_nodes) {
    if (!descriptor) return;
    gmr__reset_set(gmr_GetGraphSet(descriptor->library, descriptor->transform_graph_set), 3, add_nodes, false);
}

void gmr__reset_force_wave_graph(gmr_effect_library* library, uint32_t force_set, gmr_bool add_nodes) {
    gmr_graph_set* set = gmr_GetGraphSet(library, force_set);
    if (!set || set->graphs.current_size == 0) return;
    gmr_graph* graph = &set->graphs.data[0];
    gmr_FreeGraphNodes(graph);
    graph->type = gmr_graph_force_wave;
    graph->preset = 21;
    graph->flags &= ~(uint32_t)(gmr_graph_use_bezier_sampling | gmr_graph_enable_oscillator);
    if (add_nodes) {
        const uint32_t manual = gmr_node_manual_handles;
        gmr_AddGraphNodeValues(graph, 0.0f, 1.0f, manual, 0.0f, 1.0f, 0.0f, 1.0f);
        gmr_AddGraphNodeValues(graph, 1.0f, 1.0f, manual, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    graph->easing_type = gmr_easing_constant;
    gmr_CompileOvertimeGraph(graph);
    gmr__cache_graph_oscillator(graph);
}

void gmr__initialise_empty_graphs(gmr_effect_descriptor* descriptor, gmr_bool compile) {
    if (!gmr__has_tag(descriptor, gmr__KIND_DESCRIPTOR)) return;
    gmr_effect_library* library = descriptor->library;
    gmr__reset_set(gmr_GetGraphSet(library, descriptor->transform_graph_set), 3, 1, true, compile);

    if (descriptor->type == gmr_descriptor_particle_emitter) {
        const gmr_emitter_motion_properties* motion = gmr_GetEmitterMotionProperties(descriptor);
        const uint32_t count = motion ? (motion->force_count < gmr_MAX_FORCES ? motion->force_count : gmr_MAX_FORCES) : 0;
        for (uint32_t i = 0; i < count; ++i) {
            const gmr_graph_set* set = gmr_GetGraphSet(library, motion->forces[i].graph_set);
            if (set && set->graphs.current_size && set->graphs.data[0].nodes.current_size == 0)
                gmr__reset_force_wave_graph(library, motion->forces[i].graph_set, 1);
        }
    }

    switch (descriptor->type) {
    case gmr_descriptor_effect:
        gmr__reset_set(gmr__property_set(descriptor), gmr_graph_set_global, 1, true, compile);
        break;
    case gmr_descriptor_particle_emitter:
        gmr__reset_set(gmr__property_set(descriptor), gmr_graph_set_emitter, 1, true, compile);
        break;
    case gmr_descriptor_ribbon_emitter:
        gmr__reset_set(gmr__property_set(descriptor), gmr_graph_set_ribbon, 1, true, compile);
        break;
    default: break;
    }
}

static void gmr__set_emitter_life_graph(gmr_effect_descriptor* emitter, uint32_t emitter_index, uint32_t ribbon_index,
                                        float life) {
    if (!gmr__has_tag(emitter, gmr__KIND_DESCRIPTOR) || !gmr_IsEmitter(emitter)) return;
    const uint32_t index = emitter->type == gmr_descriptor_ribbon_emitter ? ribbon_index : emitter_index;
    gmr_graph* graph = gmr_GetAttributeGraph(emitter, index);
    if (!graph) return;
    gmr_ResetGraph(graph, life, 8, 1);
    emitter->max_life = gmr__calculate_max_particle_life(emitter);
}

void gmr_SetEmitterBaseLife(gmr_effect_descriptor* emitter, float life) {
    gmr__set_emitter_life_graph(emitter, 10, 7, life);
}

void gmr_SetEmitterLifeVariation(gmr_effect_descriptor* emitter, float life) {
    gmr__set_emitter_life_graph(emitter, 19, 10, life);
}

//-----------------------------------------------------------------------------
// [SECTION] Default set images
//-----------------------------------------------------------------------------

// What the resets give each graph of a set kind, worked out once by running them: the graph
// records of a new set reset without nodes (as the reader opens an item's sets), and for the
// empty-fill the default nodes of each graph with the flag bits the fill sets. A reader copies
// the records instead of resetting graph by graph, and gives the graphs its text left empty their
// nodes from here, all in one block. The image is read-only once made and shared by every load,
// on any thread; it holds no pointer, so it outlives any one start of the library.
// Every preset gives one default node or two.
static constexpr uint32_t gmr__filled_bucket_size = 2;

struct gmr__set_image {
    uint32_t count;
    gmr_graph opened[gmr_EMITTER_GRAPH_COUNT];
    gmr_graph_node fill_nodes[gmr_EMITTER_GRAPH_COUNT][gmr__filled_bucket_size];
    uint8_t fill_count[gmr_EMITTER_GRAPH_COUNT];
    uint8_t fill_preset[gmr_EMITTER_GRAPH_COUNT];
    uint32_t fill_flags[gmr_EMITTER_GRAPH_COUNT];
    bool usable;
};

static void gmr__make_set_image(gmr__set_image* image, uint32_t set_kind) {
    memset((void*)image, 0, sizeof(*image));
    uint32_t count = 0;
    const gmr__graph_default* defaults = gmr__graph_defaults(set_kind, &count);
    if (!defaults || count > gmr_EMITTER_GRAPH_COUNT) return;
    image->count = count;
    image->usable = true;
    for (uint32_t i = 0; i < count; ++i) {
        gmr_graph* opened = &image->opened[i];
        gmr_InitGraph(opened, 8);
        opened->type = defaults[i].type;
        gmr__reset_graph(opened, defaults[i].value, defaults[i].preset, 0, true);
        // The fill on a graph without flags shows which bits it sets: it only ever adds bits.
        gmr_graph fill;
        memcpy((void*)&fill, (const void*)opened, sizeof(fill));
        fill.flags = 0;
        fill.next_node_id = 0;
        gmr__reset_graph(&fill, defaults[i].empty_value, defaults[i].empty_preset, 1, false);
        const uint32_t nodes = fill.nodes.current_size;
        // Every preset gives one node or two; none means memory ran out, and the image is not used.
        if (nodes >= 1 && nodes <= gmr__filled_bucket_size && fill.preset == defaults[i].empty_preset && fill.easing_type == gmr_easing_linear &&
            fill.next_node_id == nodes && opened->nodes.buckets.data == nullptr) {
            for (uint32_t n = 0; n < nodes; ++n) image->fill_nodes[i][n] = fill.nodes[n];
            image->fill_count[i] = (uint8_t)nodes;
            image->fill_preset[i] = defaults[i].empty_preset;
            image->fill_flags[i] = fill.flags;
        } else {
            image->usable = false;
        }
        gmr_FreeGraphNodes(&fill);
    }
}

// The image of a set kind (global, emitter, ribbon, 3 for transform sets); null for other kinds.
static const gmr__set_image* gmr__default_set_image(uint32_t set_kind) {
    static const struct Images {
        gmr__set_image kinds[4];
        Images() {
            for (uint32_t k = 0; k < 4; ++k) gmr__make_set_image(&kinds[k], k);
        }
    } images;
    if (set_kind >= 4 || !images.kinds[set_kind].usable) return nullptr;
    return &images.kinds[set_kind];
}

static bool gmr__fill_empty_graphs_from_image(gmr_graph_set* set, uint32_t set_kind) {
    const gmr__set_image* image = gmr__default_set_image(set_kind);
    if (!image || set->node_block || set->graphs.current_size < image->count) return false;
    typedef gmr_bucket_array<gmr_graph_node> nodes_type;
    uint32_t empty = 0;
    for (uint32_t i = 0; i < image->count; ++i) {
        const nodes_type& nodes = set->graphs.data[i].nodes;
        if (nodes.current_size != 0) continue;
        // Only a graph that never had a bucket, with the bucket size the image was made with.
        if (nodes.buckets.data || nodes.bucket_size != 8) return false;
        ++empty;
    }
    if (empty == 0) return true;
    // A filled graph's bucket holds its one or two default nodes and no more: most graphs of a
    // read library keep just these, and room for eight in each of an emitter's sixty-odd graphs
    // was most of what an item cost. A graph given further nodes adds buckets of this size.
    const uint32_t held = gmr__filled_bucket_size;
    const uint64_t stride = nodes_type::held_bucket_bytes(held);
    unsigned char* block = (unsigned char*)gmr__allocate_storage(stride * empty, 16);
    if (!block) return false;
    set->node_block = block;
    for (uint32_t i = 0; i < image->count; ++i) {
        gmr_graph* graph = &set->graphs.data[i];
        if (graph->nodes.current_size != 0) continue;
        // As gmr__reset_graph with the empty-fill's value and preset: easing Linear, the preset,
        // the default nodes numbered on from the graph's next id, and the bits the fill sets.
        gmr_graph_node nodes[2];
        const uint32_t count = image->fill_count[i];
        for (uint32_t n = 0; n < count; ++n) {
            nodes[n] = image->fill_nodes[i][n];
            nodes[n].id = graph->next_node_id + n;
        }
        graph->nodes.bucket_size = held;
        graph->nodes.adopt_held_bucket(block, nodes, count);
        block += stride;
        graph->type = image->opened[i].type;
        graph->preset = image->fill_preset[i];
        graph->next_node_id += count;
        graph->easing_type = gmr_easing_linear;
        graph->flags |= image->fill_flags[i];
    }
    return true;
}

uint32_t gmr__add_default_graph_set(gmr_effect_library* library, uint32_t set_kind) {
    const gmr__set_image* image = gmr__default_set_image(set_kind);
    // A transform set carries type 0, as gmr_AddTransformGraphSet gives it.
    if (image) return gmr__add_graph_set_copying(library, set_kind == 3 ? 0 : set_kind, image->count, image->opened);
    const uint32_t index = set_kind == 3 ? gmr_AddTransformGraphSet(library) : gmr_AddGraphSet(library, set_kind);
    gmr__reset_set(gmr_GetGraphSet(library, index), set_kind, 0, false);
    return index;
}

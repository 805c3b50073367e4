// gmr_graphs.cpp - attribute graphs and graph sets: set creation and reuse, accessors, graph
// copies, the type predicates, the set layouts and the graph-name dictionary.
//
// Index
//   [SECTION] Set layouts
//   [SECTION] Graphs and graph sets
//   [SECTION] Accessors
//   [SECTION] Copies
//   [SECTION] Predicates
//   [SECTION] Graph-name dictionary

#include "gmr_model_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] Set layouts
//-----------------------------------------------------------------------------

// Slot of each graph type in an emitter set and a ribbon set (0xFF: not held). Global graphs sit
// at their type id in a global set, transform graphs at id - 94 and the force wave at 0.
static const uint8_t gmr__emitter_slots[101] = {
    // 0..16: global graphs
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    // 17..47: property, base and variation graphs
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
    // 48..53: colour graphs and the velocity adjuster; 54 names nothing
    31, 32, 33, 34, 39, 35, 0xFF,
    // 55..80: overtime graphs
    36, 37, 38, 40, 41, 42, 43, 0xFF, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    // 81..89: overlength graphs
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    // 90..93: factor graphs
    54, 55, 56, 57,
    // 94..100: transform graphs and the force wave
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

static const uint8_t gmr__ribbon_slots[101] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    // 17..26
    0xFF, 0xFF, 0xFF, 0, 1, 2, 3, 4, 5, 6,
    // 27..35
    7, 8, 0xFF, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    // 36..47
    10, 11, 0xFF, 12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    // 48..54
    13, 14, 15, 16, 21, 0xFF, 0xFF,
    // 55..80
    17, 18, 19, 20, 0xFF, 22, 0xFF, 23, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    24, 25, 26, 27, 28, 29, 30, 31,
    // 81..89
    32, 33, 34, 35, 36, 37, 38, 39, 40,
    // 90..100
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

uint32_t gmr__graph_slot(uint32_t type_id, uint32_t set_kind) {
    if (type_id > gmr_graph_force_wave) return gmr_INVALID;
    uint8_t slot = 0xFF;
    switch (set_kind) {
    case gmr_graph_set_global: return type_id <= gmr_graph_global_emitter_depth ? type_id : gmr_INVALID;
    case gmr_graph_set_emitter: slot = gmr__emitter_slots[type_id]; break;
    case gmr_graph_set_ribbon: slot = gmr__ribbon_slots[type_id]; break;
    case 3:
        return gmr_IsTransformGraph(type_id) ? type_id - gmr_graph_transform_roll : gmr_INVALID;
    case gmr_graph_set_force: return type_id == gmr_graph_force_wave ? 0 : gmr_INVALID;
    default: return gmr_INVALID;
    }
    return slot == 0xFF ? gmr_INVALID : slot;
}

//-----------------------------------------------------------------------------
// [SECTION] Graphs and graph sets
//-----------------------------------------------------------------------------

void gmr_InitGraph(gmr_graph* graph, uint32_t node_bucket_size) {
    memset(graph, 0, sizeof(*graph));
    graph->nodes.bucket_size = node_bucket_size;
}

void gmr_FreeGraphNodes(gmr_graph* graph) {
    if (!graph) return;
    graph->nodes.free();
}

void gmr_FreeGraphSetNodes(gmr_graph_set* set) {
    if (!set) return;
    for (uint32_t i = 0; i < set->graphs.current_size; ++i) gmr_FreeGraphNodes(&set->graphs.data[i]);
    // Every graph has let go of its held bucket: the block that held them goes too.
    if (set->node_block) gmr__free_storage(set->node_block);
    set->node_block = nullptr;
}

static uint32_t gmr__graph_count_for_set_type(uint32_t set_type) {
    switch (set_type) {
    case gmr_graph_set_global: return gmr_GLOBAL_GRAPH_COUNT;
    case gmr_graph_set_emitter: return gmr_EMITTER_GRAPH_COUNT;
    case gmr_graph_set_ribbon: return gmr_RIBBON_GRAPH_COUNT;
    case gmr_graph_set_force: return gmr_FORCE_GRAPH_COUNT;
    default: return 0;
    }
}

// Takes a set from the free list or appends an empty one, and gives it `count` fresh graphs, or
// copies of `graphs` (records without nodes) when given.
static uint32_t gmr__take_graph_set(gmr_effect_library* library, uint32_t set_type, uint32_t count,
                                    uint32_t bucket_size, const gmr_graph* graphs = nullptr) {
    uint32_t index;
    gmr_graph_set* set;
    if (library->free_graph_sets.current_size) {
        index = library->free_graph_sets.data[--library->free_graph_sets.current_size];
        set = &library->graph_sets.data[index];
        // A freed set has already given back its nodes; a set that somehow kept some must not
        // leak them into the new owner.
        gmr_FreeGraphSetNodes(set);
    } else {
        gmr_graph_set empty;
        memset(&empty, 0, sizeof(empty));
        empty.graphs.alignment = 16;
        set = library->graph_sets.push_back(empty);
        index = library->graph_sets.current_size - 1;
    }
    set->type = set_type;
    set->color_interpolation_mode = 0;
    set->color_ramp_id = 0;
    set->graphs.alignment = 16;
    // Exactly the set's graphs: a set never gains one, and growth's rounding would leave room
    // for eight in every six-graph transform set.
    set->graphs.reserve(count);
    set->graphs.resize(count);
    if (graphs && set->graphs.current_size == count)
        memcpy((void*)set->graphs.data, (const void*)graphs, (size_t)count * sizeof(gmr_graph));
    else
        for (uint32_t i = 0; i < count; ++i) gmr_InitGraph(&set->graphs.data[i], bucket_size);
    return index;
}

uint32_t gmr__add_graph_set_copying(gmr_effect_library* library, uint32_t set_type, uint32_t count,
                                    const gmr_graph* graphs) {
    if (!library) return gmr_INVALID;
    return gmr__take_graph_set(library, set_type, count, 8, graphs);
}

uint32_t gmr_AddGraphSet(gmr_effect_library* library, uint32_t set_type) {
    if (!library) return gmr_INVALID;
    uint32_t count = gmr__graph_count_for_set_type(set_type);
    return gmr__take_graph_set(library, set_type, count, set_type == gmr_graph_set_force ? 2 : 8);
}

uint32_t gmr_AddTransformGraphSet(gmr_effect_library* library) {
    if (!library) return gmr_INVALID;
    // Type 0 keeps a transform set out of every pass that walks emitter or ribbon sets.
    return gmr__take_graph_set(library, 0, gmr_TRANSFORM_GRAPH_COUNT, 8);
}

void gmr_FreeGraphSet(gmr_effect_library* library, uint32_t index) {
    if (!library || index >= library->graph_sets.current_size) return;
    // A set is given back once, however many descriptors of a freed tree name it (sub-effects
    // share their root's global set).
    for (uint32_t i = 0; i < library->free_graph_sets.current_size; ++i)
        if (library->free_graph_sets.data[i] == index) return;
    library->free_graph_sets.push_back(index);
    gmr_graph_set* set = &library->graph_sets.data[index];
    gmr_FreeGraphSetNodes(set);
    set->graphs.free();
}

void gmr_AssignGlobalGraphs(gmr_effect_library* library, gmr_effect_descriptor* descriptor) {
    if (!library || !descriptor) return;
    gmr_effect_descriptor* root = gmr_GetRootEffect(descriptor);
    if (root == descriptor)
        descriptor->property_graph_set = gmr_AddGraphSet(library, gmr_graph_set_global);
    else
        descriptor->property_graph_set = root->property_graph_set;
}

//-----------------------------------------------------------------------------
// [SECTION] Accessors
//-----------------------------------------------------------------------------

gmr_graph_set* gmr_GetGraphSet(gmr_effect_library* library, uint32_t set_index) {
    if (!library || set_index >= library->graph_sets.current_size) return nullptr;
    return &library->graph_sets.data[set_index];
}

static gmr_graph* gmr__graph_in_set(gmr_effect_library* library, uint32_t set_index, uint32_t graph_index) {
    gmr_graph_set* set = gmr_GetGraphSet(library, set_index);
    if (!set || graph_index >= set->graphs.current_size) return nullptr;
    return &set->graphs.data[graph_index];
}

gmr_graph* gmr_GetAttributeGraph(const gmr_effect_descriptor* descriptor, uint32_t graph_index) {
    if (!descriptor) return nullptr;
    return gmr__graph_in_set(descriptor->library, descriptor->property_graph_set, graph_index);
}

gmr_graph* gmr_GetTransformGraph(const gmr_effect_descriptor* descriptor, uint32_t graph_index) {
    if (!descriptor) return nullptr;
    return gmr__graph_in_set(descriptor->library, descriptor->transform_graph_set, graph_index);
}

uint32_t gmr_GetGraphSetIndexForType(const gmr_effect_descriptor* descriptor, uint32_t type_id) {
    if (!descriptor) return gmr_INVALID;
    return type_id < gmr_graph_transform_roll ? descriptor->property_graph_set : descriptor->transform_graph_set;
}

gmr_graph* gmr_GetGraphById(gmr_effect_library* library, const gmr_graph_id* id) {
    if (!id) return nullptr;
    return gmr__graph_in_set(library, id->set_index, id->graph_index);
}

gmr_graph_node* gmr__graph_node(gmr_graph* graph, uint32_t index) {
    const gmr_bucket_array<gmr_graph_node>& nodes = graph->nodes;
    if (index >= nodes.current_size || nodes.bucket_size == 0) return nullptr;
    return &nodes.buckets.data[index / nodes.bucket_size]->elements.data[index % nodes.bucket_size];
}

float gmr__last_node_value(const gmr_graph* graph) {
    if (!graph || graph->nodes.current_size == 0) return 0.0f;
    return gmr__graph_node(const_cast<gmr_graph*>(graph), graph->nodes.current_size - 1)->value;
}

//-----------------------------------------------------------------------------
// [SECTION] Copies
//-----------------------------------------------------------------------------

void gmr_CopyGraph(const gmr_graph* source, gmr_graph* destination, gmr_bool copy_identity) {
    if (!source || !destination || source == destination) return;
    gmr_bucket_array<gmr_graph_node>& nodes = destination->nodes;
    if (nodes.bucket_size == 0) nodes.bucket_size = source->nodes.bucket_size ? source->nodes.bucket_size : 8;
    // Keep the destination's buckets: emptied buckets are refilled in order by push_back.
    for (uint32_t b = 0; b < nodes.buckets.current_size; ++b) nodes.buckets.data[b]->elements.current_size = 0;
    nodes.current_size = 0;
    for (uint32_t i = 0; i < source->nodes.current_size; ++i)
        nodes.push_back(*gmr__graph_node(const_cast<gmr_graph*>(source), i));

    destination->next_node_id = source->next_node_id;
    destination->oscillator_frequency = source->oscillator_frequency;
    destination->oscillator_amplitude = source->oscillator_amplitude;
    destination->oscillator_offset_x = source->oscillator_offset_x;
    destination->oscillator_offset_y = source->oscillator_offset_y;
    destination->oscillator_type = source->oscillator_type;
    destination->easing_type = source->easing_type;
    memcpy(destination->cache, source->cache, sizeof(source->cache));
    const uint32_t sampling = gmr_graph_use_bezier_sampling | gmr_graph_enable_oscillator;
    if (copy_identity) {
        destination->flags = source->flags;
        destination->preset = source->preset;
        destination->type = source->type;
    } else {
        destination->flags = (destination->flags & ~sampling) | (source->flags & sampling);
    }
}

void gmr_CopyGraphSet(const gmr_graph_set* source, gmr_graph_set* destination) {
    if (!source || !destination || source == destination) return;
    uint32_t count = source->graphs.current_size;
    if (count > destination->graphs.current_size) count = destination->graphs.current_size;
    for (uint32_t i = 0; i < count; ++i) gmr_CopyGraph(&source->graphs.data[i], &destination->graphs.data[i], 1);
    destination->color_interpolation_mode = source->color_interpolation_mode;
}

static uint32_t gmr__clone_set(gmr_effect_library* source, uint32_t index, gmr_effect_library* destination,
                               bool transform) {
    if (!gmr_GetGraphSet(source, index) || !gmr__has_tag(destination, gmr__KIND_LIBRARY)) return gmr_INVALID;
    const gmr_graph_set* from = &source->graph_sets.data[index];
    // Transform sets carry type 0 like global sets; their six graphs tell them apart.
    const bool is_transform =
        transform || (from->type == gmr_graph_set_global && from->graphs.current_size == gmr_TRANSFORM_GRAPH_COUNT);
    uint32_t copy = is_transform ? gmr_AddTransformGraphSet(destination) : gmr_AddGraphSet(destination, from->type);
    if (copy == gmr_INVALID) return copy;
    // Adding may have moved the source set when both libraries are one.
    gmr_CopyGraphSet(&source->graph_sets.data[index], &destination->graph_sets.data[copy]);
    return copy;
}

uint32_t gmr_CloneGraphSet(gmr_effect_library* source, uint32_t index, gmr_effect_library* destination) {
    return gmr__clone_set(source, index, destination, false);
}

uint32_t gmr_CloneTransformGraphSet(gmr_effect_library* source, uint32_t index, gmr_effect_library* destination) {
    return gmr__clone_set(source, index, destination, true);
}

//-----------------------------------------------------------------------------
// [SECTION] Predicates
//-----------------------------------------------------------------------------

gmr_bool gmr_IsGlobalGraph(uint32_t t) { return t <= 16; }

gmr_bool gmr__is_angle_type(uint32_t t) {
    return gmr_IsEmitterAngleGraph(t) || t == 70 || t == 86;
}

gmr_bool gmr_IsAngleGraph(const gmr_graph* graph) { return graph && gmr__is_angle_type(graph->type); }

gmr_bool gmr_IsEmitterAngleGraph(uint32_t t) {
    return (t >= 17 && t <= 19) || t == 25 || t == 26 || (t >= 33 && t <= 35) || (t >= 43 && t <= 45) ||
           (t >= 94 && t <= 96);
}

gmr_bool gmr_IsOvertimeDirectionGraph(uint32_t t) { return t == 70; }

gmr_bool gmr_IsColorGraph(uint32_t t) { return t >= 48 && t <= 52; }

gmr_bool gmr_IsScalarPropertyGraph(uint32_t t) {
    return (t >= 20 && t <= 24) || (t >= 27 && t <= 32) || (t >= 36 && t <= 42) || t == 46 || t == 47 ||
           (t >= 81 && t <= 93) || t >= 97;
}

gmr_bool gmr_IsFactorGraph(const gmr_graph* graph) { return graph && graph->type >= 90 && graph->type <= 93; }

gmr_bool gmr_IsGPUGraphRange(uint32_t t) { return t >= 55 && t <= 93; }

gmr_bool gmr_IsOverlengthGraph(const gmr_graph* graph) { return graph && graph->type >= 81 && graph->type <= 89; }

gmr_bool gmr__is_overtime_type(uint32_t t) { return (t >= 48 && t <= 80 && t != 53) || t > 101; }

gmr_bool gmr_IsOvertimeGraph(const gmr_graph* graph) { return graph && gmr__is_overtime_type(graph->type); }

gmr_bool gmr_IsOvertimeMotionGraph(const gmr_graph* graph) {
    if (!graph) return 0;
    uint32_t t = graph->type;
    return t == 59 || t == 63 || t == 68 || t == 71 || t == 72;
}

gmr_bool gmr_IsOvertimeGraphExceptNoiseResolution(uint32_t t) { return (t >= 48 && t <= 70) || (t >= 72 && t <= 80); }

gmr_bool gmr_IsOvertimeValueGraph(uint32_t t) { return t >= 48 && t <= 80 && t != 53 && t != 70; }

gmr_bool gmr_IsTransformGraph(uint32_t t) { return t >= 94 && t <= 99; }

gmr_bool gmr_IsNodeCurve(const gmr_graph_node* node) { return node && (node->flags & gmr_node_curve) != 0; }

//-----------------------------------------------------------------------------
// [SECTION] Graph-name dictionary
//-----------------------------------------------------------------------------

// Graph key -> slot of the graph inside the set that holds it, in insertion order. The aliases
// (older spellings that no writer produces) land in the slot of their current key.
struct gmr__graph_name_entry {
    const char* key;
    uint32_t slot;
};

static const gmr__graph_name_entry gmr__graph_names[] = {
    // Effect global graphs.
    {"global_life", 0}, {"global_amount", 1}, {"global_velocity", 2}, {"global_noise", 3},
    {"global_width", 4}, {"global_height", 5}, {"global_weight", 6}, {"global_spin", 7},
    {"global_roll_spin", 7}, {"global_pitch_spin", 8}, {"global_yaw_spin", 9}, {"global_stretch", 10},
    {"global_overall_scale", 11}, {"global_overal_scale", 11}, {"global_intensity", 12},
    {"global_splatter", 13}, {"global_emitter_width", 14}, {"global_emitter_height", 15},
    {"global_emitter_depth", 16},
    // Particle-emitter graphs without prefix.
    {"base_life", 10}, {"base_amount", 11}, {"base_velocity", 12}, {"base_width", 13}, {"base_height", 14},
    {"base_weight", 15}, {"base_spin", 18}, {"base_roll_spin", 18}, {"base_pitch_spin", 16},
    {"base_yaw_spin", 17}, {"variation_life", 19}, {"variation_amount", 20}, {"variation_velocity", 21},
    {"variation_width", 22}, {"variation_height", 23}, {"variation_path_trajectory_scale", 25},
    {"variation_weight", 24}, {"variation_spin", 28}, {"variation_roll_spin", 28},
    {"variation_pitch_spin", 26}, {"variation_yaw_spin", 27}, {"variation_noise_resolution", 29},
    {"variation_motion_randomness", 30}, {"overtime_velocity", 41}, {"overtime_width", 42},
    {"overtime_height", 43}, {"overtime_scale", 42}, {"overtime_weight", 44}, {"overtime_spin", 47},
    {"overtime_roll_spin", 47}, {"overtime_pitch_spin", 45}, {"overtime_yaw_spin", 46},
    {"overtime_stretch", 48}, {"overtime_red", 31}, {"overtime_green", 32}, {"overtime_blue", 33},
    {"overtime_opacity", 34}, {"overtime_blendfactor", 34}, {"overtime_intensity", 36},
    {"overtime_alpha_sharpness", 37}, {"overtime_curved_alpha", 38}, {"overtime_gradient_mapper", 40},
    {"overtime_heat_response", 39}, {"overtime_velocity_turbulance", 49},
    {"overtime_direction_turbulance", 50}, {"overtime_velocity_adjuster", 35}, {"overtime_direction", 51},
    {"overtime_noise_resolution", 52}, {"overtime_motion_randomness", 53}, {"factor_life", 54},
    {"factor_velocity", 56}, {"factor_size", 55}, {"factor_intensity", 57},
    // Particle-emitter graphs with the prefix.
    {"emitter_property_emission_pitch", 0}, {"emitter_property_emission_yaw", 1},
    {"emitter_property_emission_range", 2}, {"emitter_property_splatter", 3},
    {"emitter_property_emitter_width", 4}, {"emitter_property_emitter_height", 5},
    {"emitter_property_emitter_depth", 6}, {"emitter_property_extrusion", 7},
    {"emitter_property_arc_size", 8}, {"emitter_property_arc_offset", 9}, {"emitter_base_life", 10},
    {"emitter_base_amount", 11}, {"emitter_base_velocity", 12}, {"emitter_base_width", 13},
    {"emitter_base_height", 14}, {"emitter_base_weight", 15}, {"emitter_base_spin", 18},
    {"emitter_base_roll_spin", 18}, {"emitter_base_pitch_spin", 16}, {"emitter_base_yaw_spin", 17},
    {"emitter_variation_life", 19}, {"emitter_variation_amount", 20}, {"emitter_variation_velocity", 21},
    {"emitter_variation_width", 22}, {"emitter_variation_height", 23},
    {"emitter_variation_path_trajectory_scale", 25}, {"emitter_variation_weight", 24},
    {"emitter_variation_spin", 28}, {"emitter_variation_roll_spin", 28},
    {"emitter_variation_pitch_spin", 26}, {"emitter_variation_yaw_spin", 27},
    {"emitter_variation_noise_resolution", 29}, {"emitter_variation_motion_randomness", 30},
    {"emitter_overtime_velocity", 41}, {"emitter_overtime_width", 42}, {"emitter_overtime_height", 43},
    {"emitter_overtime_scale", 42}, {"emitter_overtime_weight", 44}, {"emitter_overtime_spin", 47},
    {"emitter_overtime_roll_spin", 47}, {"emitter_overtime_pitch_spin", 45},
    {"emitter_overtime_yaw_spin", 46}, {"emitter_overtime_stretch", 48}, {"emitter_overtime_red", 31},
    {"emitter_overtime_green", 32}, {"emitter_overtime_blue", 33}, {"emitter_overtime_opacity", 34},
    {"emitter_overtime_blendfactor", 34}, {"emitter_overtime_heat_response", 39},
    {"emitter_overtime_intensity", 36}, {"emitter_overtime_alpha_sharpness", 37},
    {"emitter_overtime_curved_alpha", 38}, {"emitter_overtime_gradient_mapper", 40},
    {"emitter_overtime_velocity_turbulance", 49}, {"emitter_overtime_direction_turbulance", 50},
    {"emitter_overtime_velocity_adjuster", 35}, {"emitter_overtime_direction", 51},
    {"emitter_overtime_noise_resolution", 52}, {"emitter_overtime_motion_randomness", 53},
    {"emitter_factor_life", 54}, {"emitter_factor_velocity", 56}, {"emitter_factor_size", 55},
    {"emitter_factor_intensity", 57},
    // Ribbon-emitter graphs.
    {"ribbon_property_splatter", 0}, {"ribbon_property_emitter_width", 1},
    {"ribbon_property_emitter_height", 2}, {"ribbon_property_emitter_depth", 3},
    {"ribbon_property_extrusion", 4}, {"ribbon_property_arc_size", 5}, {"ribbon_property_arc_offset", 6},
    {"ribbon_base_life", 7}, {"ribbon_base_amount", 8}, {"ribbon_base_width", 9},
    {"ribbon_variation_life", 10}, {"ribbon_variation_amount", 11}, {"ribbon_variation_width", 12},
    {"ribbon_overtime_width", 22}, {"ribbon_overtime_overall_scale", 23},
    {"ribbon_overtime_overal_scale", 23}, {"ribbon_overtime_red", 13}, {"ribbon_overtime_green", 14},
    {"ribbon_overtime_blue", 15}, {"ribbon_overtime_opacity", 16}, {"ribbon_overtime_blendfactor", 16},
    {"ribbon_overtime_heat_response", 21}, {"ribbon_overtime_intensity", 17},
    {"ribbon_overtime_alpha_sharpness", 18}, {"ribbon_overtime_curved_alpha", 19},
    {"ribbon_overtime_gradient_mapper", 20}, {"ribbon_overtime_uv_offset_y", 24},
    {"ribbon_overtime_uv_scale_y", 25}, {"ribbon_overlength_intensity", 32},
    {"ribbon_overlength_alpha_sharpness", 33}, {"ribbon_overlength_curved_alpha", 34},
    {"ribbon_overlength_gradient_map", 35}, {"ribbon_overlength_width", 36},
    {"ribbon_overlength_fixed_angle", 37}, {"ribbon_overlength_morph_bias", 38},
    {"ribbon_overtime_clip_offset", 26}, {"ribbon_overtime_clip_size", 27},
    {"ribbon_overtime_morph_amount", 28}, {"ribbon_overtime_noise_amount", 29},
    {"ribbon_overtime_noise_scroll", 30}, {"ribbon_overlength_noise_envelope", 39},
    {"ribbon_overtime_lag_amount", 31}, {"ribbon_overlength_lag_profile", 40},
    {"ribbon_overtime_clip_start", 26}, {"ribbon_overtime_clip_end", 27},
    // Transform graphs.
    {"transform_roll", 0}, {"transform_pitch", 1}, {"transform_yaw", 2}, {"property_emitter_roll", 0},
    {"property_emitter_pitch", 1}, {"property_emitter_yaw", 2}, {"transform_translate_x", 3},
    {"transform_translate_y", 4}, {"transform_translate_z", 5}, {"keyframe_translate_x", 3},
    {"keyframe_translate_y", 4}, {"keyframe_translate_z", 5},
    // Force graphs.
    {"force_wave", 0},
};

static_assert(sizeof(gmr__graph_names) / sizeof(gmr__graph_names[0]) == 193, "graph-name dictionary size");

void gmr__init_graph_name_dictionary(void) {
    gmr_storage_map<uint32_t>* dictionary = &gmr__global_state->graph_name_dictionary;
    for (const gmr__graph_name_entry& entry : gmr__graph_names) {
        uint64_t key = gmr__hash_text(entry.key, (uint32_t)strlen(entry.key));
        dictionary->insert(key, entry.slot);
    }
}

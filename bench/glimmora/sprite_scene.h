// Scenes for the sprite-output, depth-sort and simulation benchmarks: effects built the way the
// editor builds them, with sprite emitters whose graphs change over the particles' lives.
#pragma once

#include "gmr_sprite_internal.h"

#include <stdio.h>

namespace scene {

// A graph of the emitter set: one node, or a line from `from` at frame 0 to `to` at frame 1.
inline void SetGraph(gmr_effect_library* library, uint32_t set, uint32_t type, uint32_t kind, float from, float to)
{
    // The slot depends on both the graph type and the kind of set, so `kind` has to match the kind
    // that `set` was created with.
    gmr_graph* graph = &gmr_GetGraphSet(library, set)->graphs.data[gmr__graph_slot(type, kind)];
    graph->type = type;
    // Clearing before the pushes makes a second call for the same graph replace its nodes instead
    // of adding to them.
    gmr__clear_graph_nodes(graph);
    gmr_graph_node node = {};
    // Both handles take the node's own value, and their frames stay 0 from the initialiser, so the
    // handles sit on the node itself.
    node.value = node.left_handle_value = node.right_handle_value = from;
    graph->nodes.push_back(node);
    // Equal ends need just one node: 3 to 3 gives a single node at frame 0, while 1 to 0.2 gives a
    // second one at frame 1. The second node takes id 1 after id 0, hence the next free id of 2.
    if (to != from) {
        node.frame = node.left_handle_frame = node.right_handle_frame = 1.0f;
        node.value = node.left_handle_value = node.right_handle_value = to;
        node.index = node.id = 1;
        graph->nodes.push_back(node);
        graph->next_node_id = 2;
    }
    graph->easing_type = gmr_easing_linear;
}

// The loop at the end reads property_graph_set, which is not assigned directly here, so it has to
// stay behind the calls that prepare the effect.
inline gmr_effect_descriptor* MakeEffect(gmr_effect_library* library, const char* name)
{
    gmr_effect_descriptor* effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    effect->name.set(name);
    effect->transform_graph_set = gmr_AddTransformGraphSet(library);
    gmr_AddAnimationSettings(library, effect);
    gmr_AddSpriteDataSettings(library, effect);
    gmr_AddEffectPreviewCameraSettings(library, effect);
    gmr_AddEffectToLibrary(library, effect);
    gmr_AssignGlobalGraphs(library, effect);
    effect->state_flags |= gmr_state_enabled;
    // The bound is inclusive, and each graph in the range becomes one constant node of 1, because
    // both ends are equal.
    for (uint32_t type = 0; type <= gmr_graph_global_emitter_depth; ++type)
        SetGraph(library, effect->property_graph_set, type, gmr_graph_set_global, 1.0f, 1.0f);
    return effect;
}

// A point emitter of `rate` particles a second living `life` ms, moving, falling, shrinking,
// spinning and changing colour over their lives.
inline gmr_effect_descriptor* AddSpriteEmitter(gmr_effect_library* library, gmr_effect_descriptor* effect, float rate,
                                               float life, uint32_t layer)
{
    gmr_effect_descriptor* emitter = gmr_CreateEffectDescriptor(gmr_descriptor_particle_emitter);
    char name[32];
    // The number is the child count before this emitter is added. The longest result, 8 characters
    // and 10 digits with the terminator, takes 19 of the 32 bytes.
    snprintf(name, sizeof(name), "emitter %u", effect->children.current_size);
    emitter->name.set(name);
    emitter->library = library;
    emitter->emitter_properties = gmr__add_emitter_properties(library);
    emitter->motion_properties = gmr_AddEmitterMotionProperties(library);
    emitter->sprite_properties = gmr__add_emitter_sprite_properties(library);
    emitter->property_graph_set = gmr_AddGraphSet(library, gmr_graph_set_emitter);
    emitter->transform_graph_set = gmr_AddTransformGraphSet(library);
    gmr_AddEmitter(effect, emitter, gmr_descriptor_particle_emitter);
    // This assignment replaces the flags instead of adding to them, so it must come before
    // gmr_UpdateEmitterStateFlags below, or it would wipe out what that call sets.
    emitter->state_flags = gmr_state_enabled;
    gmr_GetEmitterProperties(emitter)->layer = layer;
    gmr_GetEmitterMotionProperties(emitter)->drag_half_life = 0.3f;
    const uint32_t set = emitter->property_graph_set, kind = gmr_graph_set_emitter;
    // Rate and life together fix the steady live count, rate * life / 1000: 100,000 a second
    // living 1000 ms settles near 100,000 particles.
    SetGraph(library, set, gmr_graph_base_amount, kind, rate, rate);
    SetGraph(library, set, gmr_graph_base_life, kind, life, life);
    SetGraph(library, set, gmr_graph_base_velocity, kind, 3.0f, 3.0f);
    SetGraph(library, set, gmr_graph_variation_velocity, kind, 1.0f, 1.0f);
    SetGraph(library, set, gmr_graph_base_weight, kind, 1.5f, 1.5f);
    SetGraph(library, set, gmr_graph_base_width, kind, 0.5f, 0.5f);
    SetGraph(library, set, gmr_graph_base_height, kind, 0.5f, 0.5f);
    SetGraph(library, set, gmr_graph_base_roll_spin, kind, 2.0f, 2.0f);
    SetGraph(library, set, gmr_graph_variation_roll_spin, kind, 1.0f, 1.0f);
    SetGraph(library, set, gmr_graph_property_emission_range, kind, 1.0f, 1.0f);
    SetGraph(library, set, gmr_graph_overtime_velocity_adjuster, kind, 1.0f, 1.0f);
    SetGraph(library, set, gmr_graph_overtime_velocity, kind, 1.0f, 0.2f);
    SetGraph(library, set, gmr_graph_overtime_weight, kind, 0.0f, 1.0f);
    SetGraph(library, set, gmr_graph_overtime_width, kind, 1.0f, 0.3f);
    SetGraph(library, set, gmr_graph_overtime_height, kind, 1.0f, 0.3f);
    SetGraph(library, set, gmr_graph_overtime_roll_spin, kind, 0.5f, 1.5f);
    SetGraph(library, set, gmr_graph_overtime_stretch, kind, 1.0f, 1.0f);
    SetGraph(library, set, gmr_graph_overtime_intensity, kind, 1.0f, 0.4f);
    SetGraph(library, set, gmr_graph_overtime_curved_alpha, kind, 1.0f, 0.0f);
    SetGraph(library, set, gmr_graph_overtime_alpha_sharpness, kind, 0.2f, 0.2f);
    SetGraph(library, set, gmr_graph_overtime_gradient_mapper, kind, 0.0f, 1.0f);
    // Just these two bits are cleared. Width and height have separate graphs above, even though
    // their values are equal here.
    emitter->property_flags &= ~(uint32_t)(gmr_property_lifetime_uniform_size | gmr_property_base_uniform_size);
    // These two calls work from the emitter as it stands, so they follow the last graph and flag
    // change.
    gmr_UpdateEmitterStateFlags(emitter);
    gmr_UpdateEmitterMaxLife(emitter);
    return emitter;
}

inline gmr_stage* MakeStage(uint32_t max_particles)
{
    gmr_stage_setup setup;
    // The defaults go in first, since the setup starts uninitialised and the two limits below must
    // override them.
    gmr_InitStageSetup(&setup, 0);
    setup.max_particles = max_particles;
    setup.max_emitters = 64;
    return gmr_CreateStage(&setup);
}

inline uint32_t ProcessorCount()
{
    // sysconf returns -1 on failure, which the clamp turns into 1, so a caller that subtracts one
    // for its workers gets 0 at the least.
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 1 ? (uint32_t)n : 1u;
}

} // namespace scene

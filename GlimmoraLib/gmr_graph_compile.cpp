// gmr_graph_compile.cpp - compiling two-node overtime graphs: the fixed two-node form, the
// evaluation cache the four-lane evaluation reads, and the passes that compile an item or a
// whole library. The four-lane evaluation itself is inline in gmr_graph_internal.h so that the
// simulation's passes fold it into their loops.

#include "gmr_graph_internal.h"

static inline void gmr__splat(float lanes[4], float value) { lanes[0] = lanes[1] = lanes[2] = lanes[3] = value; }

void gmr__cache_graph_oscillator(gmr_graph* graph) {
    if (!graph) return;
    gmr__splat(graph->cache[gmr_cache_oscillator_frequency], graph->oscillator_frequency);
    gmr__splat(graph->cache[gmr_cache_oscillator_amplitude], graph->oscillator_amplitude);
    gmr__splat(graph->cache[gmr_cache_oscillator_offset_x], graph->oscillator_offset_x);
    gmr__splat(graph->cache[gmr_cache_oscillator_offset_y], graph->oscillator_offset_y);
}

void gmr_CompileOvertimeGraph(gmr_graph* graph) {
    if (!graph) return;
    if (!gmr__is_compiled_type(graph->type)) {
        graph->flags |= gmr_graph_multi_node;
        graph->easing_type = gmr_easing_linear;
        return;
    }
    const uint32_t count = graph->nodes.current_size;
    if (count == 0) return;
    if (count == 1) {
        // A flat graph: its twin at frame 1, and Constant so the evaluation never eases.
        graph->easing_type = gmr_easing_constant;
        gmr_graph_node twin = *gmr__node(graph, 0);
        twin.frame = 1.0f;
        twin.id = graph->next_node_id;
        if (!graph->nodes.push_back(twin)) return;
        graph->next_node_id += 1;
    } else if (count > 2) {
        gmr__keep_first_and_last_nodes(graph);
    }
    gmr_graph_node* first = gmr__node(graph, 0);
    gmr_graph_node* second = gmr__node(graph, 1);
    // Both ends are set: a node read at another frame would otherwise keep it in the text, and
    // order the pair the other way round when it is read again.
    first->frame = 0.0f;
    first->index = 0;
    second->frame = 1.0f;
    second->index = 1;
    if (gmr__graph_preset_view_differs(graph->preset)) gmr__fit_graph_segments(graph);

    const float start = first->value, end = second->value;
    const bool bezier = (graph->flags & gmr_graph_use_bezier_sampling) != 0;
    gmr__splat(graph->cache[gmr_cache_start_value], start);
    gmr__splat(graph->cache[gmr_cache_end_value], end);
    // Controls on the thirds make the cubic the straight line, so one formula serves both forms.
    gmr__splat(graph->cache[gmr_cache_first_control], bezier ? first->right_handle_value : start + (end - start) * 0.33333334f);
    gmr__splat(graph->cache[gmr_cache_second_control], bezier ? second->left_handle_value : start + (end - start) * 0.6666667f);
    graph->flags &= ~(uint32_t)gmr_graph_multi_node;
}

static void gmr__compile_set(gmr_graph_set* set) {
    if (!set) return;
    for (uint32_t i = 0; i < set->graphs.current_size; ++i) {
        gmr_graph* graph = &set->graphs.data[i];
        gmr_CompileOvertimeGraph(graph);
        gmr__cache_graph_oscillator(graph);
    }
}

void gmr_CompileEffectOvertimeGraphs(gmr_effect_descriptor* descriptor, gmr_bool recurse) {
    if (!gmr__has_tag(descriptor, gmr__KIND_DESCRIPTOR)) return;
    gmr_effect_library* library = descriptor->library;
    if (descriptor->type != gmr_descriptor_folder) {
        gmr__compile_set(gmr_GetGraphSet(library, descriptor->property_graph_set));
        if (descriptor->type == gmr_descriptor_particle_emitter) {
            const gmr_emitter_motion_properties* motion = gmr_GetEmitterMotionProperties(descriptor);
            for (uint32_t i = 0; motion && i < motion->force_count && i < gmr_MAX_FORCES; ++i)
                if (motion->forces[i].graph_set != gmr_INVALID)
                    gmr__compile_set(gmr_GetGraphSet(library, motion->forces[i].graph_set));
        }
    }
    if (recurse || descriptor->type == gmr_descriptor_folder)
        for (uint32_t i = 0; i < descriptor->children.current_size; ++i)
            gmr_CompileEffectOvertimeGraphs(descriptor->children.data[i], 1);
}

void gmr__compile_library_graphs(gmr_effect_library* library) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY)) return;
    for (uint32_t s = 0; s < library->graph_sets.current_size; ++s) {
        gmr_graph_set* set = &library->graph_sets.data[s];
        for (uint32_t i = 0; i < set->graphs.current_size; ++i) {
            gmr_graph* graph = &set->graphs.data[i];
            graph->flags |= gmr_graph_multi_node;
            if (graph->type == gmr_graph_overtime_blendfactor) {
                gmr_CompileOvertimeGraph(graph);
            } else if (gmr__is_compiled_type(graph->type)) {
                gmr_CompileOvertimeGraph(graph);
                gmr__cache_graph_oscillator(graph);
            }
        }
    }
    gmr_RebuildColorRamps(library);

    // Every particle emitter of the tree, folders and sub-effects included, takes its row.
    gmr_vector<gmr_effect_descriptor*> stack;
    memset(&stack, 0, sizeof(stack));
    for (uint32_t i = 0; i < library->effects.current_size; ++i) stack.push_back(library->effects.data[i]);
    while (stack.current_size) {
        gmr_effect_descriptor* d = stack.data[--stack.current_size];
        if (d->type == gmr_descriptor_particle_emitter) gmr_UpdateEmitterColorRampIndex(d);
        for (uint32_t i = 0; i < d->children.current_size; ++i) stack.push_back(d->children.data[i]);
    }
    stack.free();
}

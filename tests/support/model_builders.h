// Builders of effects, emitters and graph nodes made the way the editor makes them, for tests of
// the library's model and of the editor's readers of it. The memory layer must be up.
#pragma once

#include "gmr_model_internal.h"

#include <cstring>
#include <string>

namespace model {

inline void NameItem(gmr_effect_descriptor *d, const char *name) { gmr__set_text(&d->name, name, (uint32_t)strlen(name)); }

// A top-level effect with its global and transform sets and its per-effect records.
inline gmr_effect_descriptor *AddEffect(gmr_effect_library *library, const char *name)
{
    gmr_effect_descriptor *effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    NameItem(effect, name);
    effect->transform_graph_set = gmr_AddTransformGraphSet(library);
    gmr_AddAnimationSettings(library, effect);
    gmr_AddSpriteDataSettings(library, effect);
    gmr_AddEffectPreviewCameraSettings(library, effect);
    gmr_AddEffectToLibrary(library, effect);
    gmr_AssignGlobalGraphs(library, effect);
    return effect;
}

// A particle (type 1) or ribbon (type 2) emitter with all of its records and sets, added to
// `effect` (an effect, or an emitter for a sub effect's parent).
inline gmr_effect_descriptor *AddEmitter(gmr_effect_descriptor *effect, const char *name, uint32_t type = 1)
{
    gmr_effect_library *library = effect->library;
    gmr_effect_descriptor *emitter = gmr_CreateEffectDescriptor(type);
    NameItem(emitter, name);
    emitter->library = library;
    emitter->emitter_properties = gmr__add_emitter_properties(library);
    if (type == gmr_descriptor_particle_emitter) {
        emitter->motion_properties = gmr_AddEmitterMotionProperties(library);
        emitter->sprite_properties = gmr__add_emitter_sprite_properties(library);
        emitter->property_graph_set = gmr_AddGraphSet(library, gmr_graph_set_emitter);
    } else {
        emitter->motion_properties = gmr__add_ribbon_emitter_properties(library);
        emitter->property_graph_set = gmr_AddGraphSet(library, gmr_graph_set_ribbon);
    }
    emitter->transform_graph_set = gmr_AddTransformGraphSet(library);
    return gmr_AddEmitter(effect, emitter, type);
}

inline std::string ItemPath(const gmr_effect_descriptor *d) { return d->path.data; }

// Appends a plain node; the caller keeps the frames in order.
inline void AddNode(gmr_graph *graph, float frame, float value)
{
    gmr_graph_node node = {};
    node.frame = frame;
    node.value = value;
    node.index = graph->nodes.current_size;
    node.id = graph->next_node_id++;
    graph->nodes.push_back(node);
}

} // namespace model

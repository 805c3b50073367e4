// A small world for the effect-library model tests: the memory layer with the graph-name
// dictionary, and helpers that build effects and emitters the way the editor does.
#pragma once

#include "gmr_model_internal.h"

#include <gtest/gtest.h>

#include <string>

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(gmr_InitialiseMemory(32u << 20), 1);
        gmr__init_graph_name_dictionary();
        gmr__flush_thread_cache();
        baseline_free_ = gmr_GetAllocator()->free_size;
    }

    void TearDown() override {
        // Every library a test made must give back everything it took.
        while (gmr__global_state->effect_libraries.data.current_size)
            gmr_FreeLibrary(gmr__global_state->effect_libraries.data.data[0]);
        gmr__global_state->effect_libraries.free();
        gmr__flush_thread_cache();
        EXPECT_EQ(gmr_GetAllocator()->free_size, baseline_free_) << "library memory leaked";
        EXPECT_EQ(gmr__check_memory(), 0u);
        gmr__global_state->graph_name_dictionary.free();
        gmr__release_memory();
    }

    static void Name(gmr_effect_descriptor* d, const char* name) { gmr__set_text(&d->name, name, (uint32_t)strlen(name)); }

    // A top-level effect with its global and transform sets and its per-effect records.
    gmr_effect_descriptor* AddEffect(gmr_effect_library* library, const char* name) {
        gmr_effect_descriptor* effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
        Name(effect, name);
        effect->transform_graph_set = gmr_AddTransformGraphSet(library);
        gmr_AddAnimationSettings(library, effect);
        gmr_AddSpriteDataSettings(library, effect);
        gmr_AddEffectPreviewCameraSettings(library, effect);
        gmr_AddEffectToLibrary(library, effect);
        gmr_AssignGlobalGraphs(library, effect);
        return effect;
    }

    // A particle (type 1) or ribbon (type 2) emitter with all of its records and sets.
    gmr_effect_descriptor* AddEmitter(gmr_effect_descriptor* effect, const char* name, uint32_t type = 1) {
        gmr_effect_library* library = effect->library;
        gmr_effect_descriptor* emitter = gmr_CreateEffectDescriptor(type);
        Name(emitter, name);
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

    static std::string Path(const gmr_effect_descriptor* d) { return d->path.data; }

    static void AddNode(gmr_graph* graph, float frame, float value) {
        gmr_graph_node node = {};
        node.frame = frame;
        node.value = value;
        node.index = graph->nodes.current_size;
        node.id = graph->next_node_id++;
        graph->nodes.push_back(node);
    }

    uint64_t baseline_free_ = 0;
};

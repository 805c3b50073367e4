// A small world for the effect-library model tests: the memory layer with the graph-name
// dictionary, and helpers that build effects and emitters the way the editor does.
#pragma once

#include "gmr_model_internal.h"
#include "model_builders.h"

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

    // The builders are shared with the editor's tests (tests/support/model_builders.h).
    static void Name(gmr_effect_descriptor* d, const char* name) { model::NameItem(d, name); }
    gmr_effect_descriptor* AddEffect(gmr_effect_library* library, const char* name) { return model::AddEffect(library, name); }
    gmr_effect_descriptor* AddEmitter(gmr_effect_descriptor* effect, const char* name, uint32_t type = 1) {
        return model::AddEmitter(effect, name, type);
    }
    static std::string Path(const gmr_effect_descriptor* d) { return model::ItemPath(d); }
    static void AddNode(gmr_graph* graph, float frame, float value) { model::AddNode(graph, frame, value); }

    uint64_t baseline_free_ = 0;
};

// A started library with one effect library, and helpers that build effects and emitters the way
// the editor does, for the stage tests. The fixture's teardown shuts the library down and checks
// the leak report, so every stage a test leaves behind must be freed by the shut-down.
#pragma once

#include "foundation_fixture.h"
#include "gmr_stage_internal.h"
#include "model_builders.h"

#include <string.h>

class StageTest : public StartedLibrary
{
protected:
    void SetUp() override
    {
        StartedLibrary::SetUp();
        library = gmr_CreateLibrary();
        ASSERT_NE(library, nullptr);
        gmr_InitStageSetup(&setup, 0);
        setup.max_particles = 64;
        setup.max_emitters = 16;
    }

    gmr_stage* MakeStage()
    {
        gmr_stage* stage = gmr_CreateStage(&setup);
        EXPECT_NE(stage, nullptr);
        return stage;
    }

    gmr_effect_descriptor* AddEffect(const char* name, gmr_effect_descriptor* parent = nullptr)
    {
        gmr_effect_descriptor* effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
        effect->name.set(name);
        effect->transform_graph_set = gmr_AddTransformGraphSet(library);
        if (parent) {
            gmr_AddChildEffect(parent, effect);
        } else {
            gmr_AddAnimationSettings(library, effect);
            gmr_AddSpriteDataSettings(library, effect);
            gmr_AddEffectPreviewCameraSettings(library, effect);
            gmr_AddEffectToLibrary(library, effect);
        }
        gmr_AssignGlobalGraphs(library, effect);
        effect->state_flags |= gmr_state_enabled;
        return effect;
    }

    // An enabled particle (type 1) or ribbon (type 2) emitter with all of its records.
    gmr_effect_descriptor* AddEmitter(gmr_effect_descriptor* effect, const char* name, uint32_t type = 1)
    {
        gmr_effect_descriptor* emitter = model::AddEmitter(effect, name, type);
        emitter->state_flags |= gmr_state_enabled;
        return emitter;
    }

    // Path hashes follow the tree; call after building or moving items.
    void Paths() { gmr_BuildLibraryPaths(library); }

    static gmr_emitter_state* Emitter(gmr_stage* stage, uint32_t index) { return &stage->emitter_states.data[index]; }
    static gmr_effect_state* Effect(gmr_stage* stage, uint32_t index) { return &stage->effect_states.data[index]; }
    // The emitter-state indexes of an effect's current list.
    static gmr_vector<uint32_t>& Emitters(gmr_stage* stage, uint32_t effect)
    {
        return stage->effect_states.data[effect].emitters[stage->current_effect_list];
    }

    gmr_effect_library* library = nullptr;
    gmr_stage_setup setup = {};
};

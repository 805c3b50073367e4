// A library of two effects and a folder for the selection and preview-control tests, built the
// way the editor builds items, with its edit states made and the preview stage of FrameLoopTest.
#pragma once

#include "editor_fixture.h"
#include "gmr_graph_internal.h"
#include "gmr_model_internal.h"
#include "gmr_spawn_internal.h"
#include "gmr_stage_internal.h"

class SelectionTest : public FrameLoopTest
{
protected:
    gmr_effect_library *library = nullptr;
    gmr_effect_descriptor *effect = nullptr;  // "Sparks": an emitter and a ribbon
    gmr_effect_descriptor *emitter = nullptr; // "Spray"
    gmr_effect_descriptor *ribbon = nullptr;  // "Trail"
    gmr_effect_descriptor *second = nullptr;  // "Smoke": one emitter
    gmr_effect_descriptor *folder = nullptr;  // "Folder" holding "Inner" with one emitter
    gmr_effect_descriptor *inner = nullptr;

    void SetUp() override
    {
        FrameLoopTest::SetUp();
        library = editor->current_library = gmr_CreateLibrary();
        effect = AddNamedEffect("Sparks");
        emitter = AddEmitter(effect, "Spray");
        ribbon = AddEmitter(effect, "Trail", gmr_descriptor_ribbon_emitter);
        second = AddNamedEffect("Smoke");
        AddEmitter(second, "Puff");
        folder = gmr_AddFolder(library, "Folder");
        inner = MakeEffect("Inner");
        gmr_AddChildEffect(folder, inner);
        gmr_AssignGlobalGraphs(library, inner);
        AddEmitter(inner, "Glow");
        editor->SetUpdatesPerSecond(60.0f);
        editor->EnsureItemStates(library);
    }

    static void Name(gmr_effect_descriptor *d, const char *name) { gmr__set_text(&d->name, name, (uint32_t)strlen(name)); }

    // One node at frame 0: the value everywhere.
    static void SetGraph(gmr_graph *graph, float value)
    {
        ASSERT_NE(graph, nullptr);
        gmr__clear_graph_nodes(graph);
        gmr_graph_node node = {};
        node.value = node.left_handle_value = node.right_handle_value = value;
        graph->nodes.push_back(node);
        graph->easing_type = gmr_easing_linear;
    }
    void Graph(gmr_effect_descriptor *on, uint32_t type, float value)
    {
        const uint32_t set = on->type == gmr_descriptor_ribbon_emitter ? gmr_graph_set_ribbon : gmr_graph_set_emitter;
        const uint32_t slot = gmr__graph_slot(type, set);
        if (slot == gmr_INVALID) return;
        gmr_graph *graph = &gmr_GetGraphSet(library, on->property_graph_set)->graphs.data[slot];
        SetGraph(graph, value);
        graph->type = type;
    }

    gmr_effect_descriptor *MakeEffect(const char *name)
    {
        gmr_effect_descriptor *made = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
        Name(made, name);
        made->transform_graph_set = gmr_AddTransformGraphSet(library);
        gmr_AddAnimationSettings(library, made);
        gmr_AddSpriteDataSettings(library, made);
        gmr_AddEffectPreviewCameraSettings(library, made);
        return made;
    }
    gmr_effect_descriptor *AddNamedEffect(const char *name)
    {
        gmr_effect_descriptor *made = MakeEffect(name);
        gmr_AddEffectToLibrary(library, made);
        gmr_AssignGlobalGraphs(library, made);
        for (uint32_t type = 0; type <= gmr_graph_global_emitter_depth; ++type)
            SetGraph(&gmr_GetGraphSet(library, made->property_graph_set)->graphs.data[type], 1.0f);
        return made;
    }
    // A particle or ribbon emitter that lives 1000 ms and makes 100 particles a second.
    gmr_effect_descriptor *AddEmitter(gmr_effect_descriptor *parent, const char *name,
                                      uint32_t type = gmr_descriptor_particle_emitter)
    {
        gmr_effect_descriptor *made = gmr_CreateEffectDescriptor(type);
        Name(made, name);
        made->library = library;
        made->emitter_properties = gmr__add_emitter_properties(library);
        if (type == gmr_descriptor_particle_emitter) {
            made->motion_properties = gmr_AddEmitterMotionProperties(library);
            made->sprite_properties = gmr__add_emitter_sprite_properties(library);
            made->property_graph_set = gmr_AddGraphSet(library, gmr_graph_set_emitter);
        } else {
            made->motion_properties = gmr__add_ribbon_emitter_properties(library);
            made->property_graph_set = gmr_AddGraphSet(library, gmr_graph_set_ribbon);
        }
        made->transform_graph_set = gmr_AddTransformGraphSet(library);
        gmr_AddEmitter(parent, made, type);
        Graph(made, gmr_graph_base_life, 1000.0f);
        Graph(made, gmr_graph_base_amount, 100.0f);
        Graph(made, gmr_graph_base_width, 1.0f);
        Graph(made, gmr_graph_base_height, 1.0f);
        gmr_UpdateEmitterMaxLife(made);
        return made;
    }

    gmr_editor::ItemEditorState *StateOf(const gmr_effect_descriptor *item)
    {
        return editor->FindItemState(gmr_GetUserData(item));
    }
    gmr_effect_state *PlayingState()
    {
        gmr_stage *stage = editor->preview_stage;
        gmr_WaitForStage(stage);
        return editor->playing_effect_index < stage->effect_states.current_size
                   ? &stage->effect_states.data[editor->playing_effect_index]
                   : nullptr;
    }
    uint32_t ActiveEffects()
    {
        uint32_t count = 0;
        gmr_WaitForStage(editor->preview_stage);
        gmr_GetStageActiveEffects(editor->preview_stage, &count);
        return count;
    }
    gmr_emitter_state *RunningState(const gmr_effect_descriptor *of)
    {
        gmr_stage *stage = editor->preview_stage;
        gmr_WaitForStage(stage);
        for (uint32_t i = 0; i < stage->emitter_states.current_size; ++i)
            if (stage->emitter_states.data[i].descriptor == of) return &stage->emitter_states.data[i];
        return nullptr;
    }
    // Advances the preview stage by `ms` in steps of one update.
    void Simulate(float ms)
    {
        for (float done = 0.0f; done < ms; done += editor->ms_per_update) gmr_UpdateStage(editor->preview_stage, editor->ms_per_update);
        gmr_WaitForStage(editor->preview_stage);
    }
};

// A descriptor-sized block whose tag says it is no descriptor: what a freed item looks like.
struct StaleItem {
    gmr_effect_descriptor record{};
    StaleItem() { record.tag = 0; }
    gmr_effect_descriptor *get() { return &record; }
};

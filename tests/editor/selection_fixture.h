// A library of two effects and a folder for the selection and preview-control tests, built the
// way the editor builds items, with its edit states made and the preview stage of FrameLoopTest.
#pragma once

#include "editor_fixture.h"
#include "editor/library_internals.h"
#include "../../bench/glimmora/bench_scene.h"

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

    static void SetGraph(gmr_graph *graph, float value) { scene::SetNodes(graph, value, value); }
    // The item's graph of `type`; null where its kind of set has none (a ribbon's amount).
    static gmr_graph *EmitterGraph(gmr_effect_descriptor *on, uint32_t type)
    {
        const uint32_t kind = on->type == gmr_descriptor_ribbon_emitter ? gmr_graph_set_ribbon : gmr_graph_set_emitter;
        const uint32_t slot = gmr__graph_slot(type, kind);
        return slot == gmr_INVALID ? nullptr : &gmr_GetGraphSet(on->library, on->property_graph_set)->graphs.data[slot];
    }
    void Graph(gmr_effect_descriptor *on, uint32_t type, float value)
    {
        if (gmr_graph *graph = EmitterGraph(on, type)) {
            graph->type = type;
            SetGraph(graph, value);
        }
    }
    // An effect with its records, not yet in the library.
    gmr_effect_descriptor *MakeEffect(const char *name)
    {
        gmr_effect_descriptor *made = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
        made->name.set(name);
        made->transform_graph_set = gmr_AddTransformGraphSet(library);
        gmr_AddAnimationSettings(library, made);
        gmr_AddSpriteDataSettings(library, made);
        gmr_AddEffectPreviewCameraSettings(library, made);
        return made;
    }
    gmr_effect_descriptor *AddNamedEffect(const char *name) { return scene::MakeEffect(library, name); }
    // A particle or ribbon emitter that lives 1000 ms and makes 100 particles a second.
    gmr_effect_descriptor *AddEmitter(gmr_effect_descriptor *parent, const char *name,
                                      uint32_t type = gmr_descriptor_particle_emitter)
    {
        gmr_effect_descriptor *made = scene::AddEmitter(parent, type, name);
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

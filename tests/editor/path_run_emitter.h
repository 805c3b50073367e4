// An effect with one particle emitter that emits along a path of its own, added to the running
// editor's library for the tests that edit paths in the real window.
#pragma once

#include "bench/glimmora/bench_scene.h"
#include "editor/shell/editor.h"
#include "editor/shell/stage_guard.h"

// "Path Run" with its emitter "Along Path", built while the preview's stage is held; the item
// states are made for them. The emitter's path, or null.
inline gmr_emitter_path *AddPathRunEffect(gmr_editor::Editor &editor, gmr_effect_descriptor **effect,
                                          gmr_effect_descriptor **emitter)
{
    gmr_effect_library *library = editor.current_library;
    {
        gmr_editor::StageEditGuard guard(editor.preview_stage);
        *effect = scene::MakeEffect(library, "Path Run");
        *emitter = scene::AddEmitter(*effect, gmr_descriptor_particle_emitter, "Along Path");
        scene::SetEmitterGraph(*emitter, gmr_graph_base_life, 1000.0f);
        scene::SetEmitterGraph(*emitter, gmr_graph_base_amount, 20.0f);
        gmr_GetEmitterProperties(*emitter)->emission_type = gmr_emission_path;
        (*emitter)->path_index = gmr_AddEmitterPath(library);
        gmr_UpdateEmitterMaxLife(*emitter);
    }
    gmr_emitter_path *path = gmr_editor::LibraryPath(library, (*emitter)->path_index);
    if (path) {
        gmr_editor::StageEditGuard guard(editor.preview_stage);
        gmr_BuildPath(path);
    }
    editor.EnsureItemStates(library);
    return path;
}

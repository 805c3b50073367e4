// An editor on the benchmarks' software device holding what playing baked sprite data needs: the
// resources package beside the program, the shaders and pipelines, the sprite-data compute
// resources and the preview's particle renderer.
#pragma once

#include <memory>

#include "editor/shell/editor.h"
#include "editor/files/resources.h"
#include "render/particle_renderer.h"

namespace bench_device {

inline std::unique_ptr<gmr_editor::Editor> MakePlaybackEditor(kiln_device *device, kiln_context *context)
{
    gmr_editor::SetResourcesPackagePath(GMR_BENCH_PROGRAM_FOLDER "resources.pkg");
    auto editor = std::make_unique<gmr_editor::Editor>();
    editor->render_device = device;
    editor->render_context = context;
    editor->LoadShadersAndPipelines();
    editor->CreateSpriteDataComputeResources();
    gmr_editor::InitEditorParticleRenderer(*editor, &editor->preview_render_set,
                                          gmr_editor::LoadParticleShaders(device));
    return editor;
}

} // namespace bench_device

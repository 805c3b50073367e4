// An editor over a particle library started with workers, so that the preview stage's update runs
// on the stage's own thread while the test edits from the main thread. The tests ThreadSanitizer
// runs (scripts/test.sh) are built on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../../bench/glimmora/bench_scene.h"
#include "editor/shell/editor.h"

class StageThreadTest : public ::testing::Test
{
protected:
    std::unique_ptr<gmr_editor::Editor> editor;
    gmr_effect_library *library = nullptr;

    // The library, the editor, a preview stage made from `setup` and an empty current library.
    void StartEditor(const gmr_stage_setup &setup)
    {
        ASSERT_TRUE(gmr_Initialise(3, 32ull << 20));
        editor = std::make_unique<gmr_editor::Editor>();
        editor->preview_stage = gmr_CreateStage(&setup);
        ASSERT_NE(editor->preview_stage, nullptr);
        library = editor->current_library = gmr_CreateLibrary();
    }

    // A sprite emitter of `effect` spawning along a fresh path of its own.
    gmr_effect_descriptor *AddPathEmitter(gmr_effect_descriptor *effect)
    {
        gmr_effect_descriptor *emitter = scene::AddSpriteEmitter(library, effect, 400.0f, 500.0f, 0);
        emitter->path_index = gmr_AddEmitterPath(library);
        gmr_BuildPath(gmr_editor::LibraryPath(library, emitter->path_index));
        gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_path;
        gmr_UpdateEmitterStateFlags(emitter);
        return emitter;
    }

    void TearDown() override
    {
        gmr_WaitForStage(editor->preview_stage);
        gmr_FreeStage(editor->preview_stage);
        gmr_FreeLibrary(library);
        editor->Cleanup();
        ::testing::internal::CaptureStdout();
        gmr_Shutdown();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), GMR_SHUTDOWN_SUCCESS_MESSAGE);
    }
};

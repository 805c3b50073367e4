// An editor over a particle library started with worker threads, and a preview stage whose update
// runs on the stage's own thread: the fixture of the tests that edit what a playing stage reads.
// Those tests run under ThreadSanitizer in scripts/test.sh.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../../bench/glimmora/bench_scene.h"
#include "editor/editor.h"

class ThreadedStageTest : public ::testing::Test
{
protected:
    std::unique_ptr<gmr_editor::Editor> editor;
    gmr_effect_library *library = nullptr;

    void SetUp() override
    {
        // Workers, so that the stage's update runs on the stage's own thread.
        ASSERT_TRUE(gmr_Initialise(3, 32ull << 20));
        editor = std::make_unique<gmr_editor::Editor>();
        editor->preview_stage = scene::MakeStage(4000);
        ASSERT_NE(editor->preview_stage, nullptr);
        library = editor->current_library = gmr_CreateLibrary();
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
};

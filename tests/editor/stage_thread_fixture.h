// An editor over a particle library started with workers, so that the preview stage's update runs
// on the stage's own thread while the test edits from the main thread. The tests ThreadSanitizer
// runs (scripts/test.sh) are built on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../../bench/glimmora/bench_scene.h"
#include "editor/editor.h"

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

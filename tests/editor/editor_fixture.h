// A fresh editor object over a started particle library for each test. The test ends by
// cleaning the editor up and checking that the library's leak report lists nothing.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../glimmora/files_test_support.h"
#include <imgui.h>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/shell/main_loop.h"
#include "headless_imgui.h"

inline constexpr uint64_t kEditorTestMemorySize = 16ull << 20;

class EditorTest : public ::testing::Test
{
protected:
    std::unique_ptr<gmr_editor::Editor> editor;
    // The library's thread count. At 1 there are no workers and stages update inline; a fixture
    // that edits while a stage's update runs on its own thread asks for more in its constructor.
    int32_t library_threads = 1;

    void SetUp() override
    {
        ASSERT_TRUE(gmr_Initialise(library_threads, kEditorTestMemorySize));
        editor = std::make_unique<gmr_editor::Editor>();
    }

    void TearDown() override
    {
        editor->Cleanup();
        ::testing::internal::CaptureStdout();
        gmr_Shutdown();
        std::string report = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(report, GMR_SHUTDOWN_SUCCESS_MESSAGE) << "the editor left library memory behind";
    }
};

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const char *value) : name_(name)
    {
        const char *old = getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (had_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// The editor's frame loop and interface without a renderer: a Dear ImGui context of its own, a
// preview stage, the fixed-step timer, and frames stepped on a clock the test moves. The entry
// points are put back after each test.
struct FakeClock {
    int64_t now = 5000000000;
    static int64_t Read(void *user) { return ((FakeClock *)user)->now; }
};

class FrameLoopTest : public EditorTest
{
protected:
    FakeClock clock;
    gmr_editor::MainLoopState state;
    gmr_editor::TestSeams saved_seams = gmr_editor::test_seams;
    ImGuiContext *imgui = nullptr;

    void SetUp() override
    {
        EditorTest::SetUp();
        imgui = CreateHeadlessImGui(editor->layout);
        editor->ui_scale = 1.0f;
        // The editor was not started, so its recovery file was never placed: no autosave here.
        gmr_editor::test_seams.update_autosave = [](gmr_editor::Editor &) {};
        gmr_stage_setup setup;
        gmr_InitStageSetup(&setup, 0);
        editor->preview_stage = gmr_CreateStage(&setup);
        ASSERT_NE(editor->preview_stage, nullptr);
        SetRate(60.0f);
    }

    void TearDown() override
    {
        gmr_editor::test_seams = saved_seams;
        ImGui::DestroyContext(imgui);
        if (editor->current_library) gmr_FreeLibrary(editor->current_library);
        gmr_FreeStage(editor->preview_stage);
        EditorTest::TearDown();
    }

    void SetRate(float rate)
    {
        editor->SetUpdatesPerSecond(rate);
        editor->update_timer = kiln_CreateTimer(rate);
        gmr_editor::BeginMainLoop(*editor, state, {FakeClock::Read, &clock});
    }

    // One displayed frame of `frame_us` microseconds.
    const gmr_editor::FrameRecord &Frame(int64_t frame_us)
    {
        clock.now += frame_us;
        state.frame = {};
        const float measured = gmr_editor::AdvanceFrameClocks(*editor, state);
        gmr_editor::RunFrameBody(*editor, state, measured);
        return state.frame;
    }

    gmr_effect_descriptor *AddEffect()
    {
        if (!editor->current_library) editor->current_library = gmr_CreateLibrary();
        gmr_effect_descriptor *effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
        gmr_AddEffectToLibrary(editor->current_library, effect);
        gmr_AddAnimationSettings(editor->current_library, effect);
        return effect;
    }
};


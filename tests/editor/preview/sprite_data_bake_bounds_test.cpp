// A bake on the software driver: the example library's fountain recorded for 60 frames through
// the bake popup and its thread, loaded for playback, and every frame's box measured on the GPU a
// slice per displayed frame, compared with the box of that frame's baked positions worked out here.

#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "device_fixture.h"
#include "editor/files/resources.h"
#include "editor/preview/sprite_data_bake.h"
#include "editor_fixture.h"

namespace {

using namespace gmr_editor;

// Bakes an effect through the editor's own request and popup, then works out each frame's box on
// the CPU and compares it with the one held by the animation manager. SetUp gives the editor its
// device, windowless context, resources package, headless ImGui, library and stage. The test steps
// Frame until sprite_data_setup_pending is set, calls PrepareSpriteDataPreview, and steps on until
// preview_bounds_pending clears. The boxes are read only after that, so this order must stay.
class BakeBoundsTest : public EditorTest, public kiln_test::DeviceFixture
{
protected:
    kiln_context *context = nullptr;
    ImGuiContext *imgui = nullptr;
    gmr_effect_library *library = nullptr;

    void SetUp() override
    {
        EditorTest::SetUp();
        ASSERT_TRUE(Begin("gmr_bake_bounds"));
        ASSERT_NE(CreateDevice(KILN_DEVICE_VALIDATION), nullptr);
        kiln_context_info info = kiln_CreateContextInfo(nullptr);
        context = kiln_CreateWindowlessContext(device_, &info);
        ASSERT_NE(context, nullptr);
        SetResourcesPackagePath(GMR_TEST_PROGRAM_FOLDER "resources.pkg");
        editor->render_device = device_;
        editor->render_context = context;
        editor->CreateSpriteDataComputeResources();
        imgui = CreateHeadlessImGuiWithFonts();
        library = gmr_LoadEffectLibrary(GMR_TEST_PROGRAM_FOLDER "Effects.gmr", nullptr, nullptr, nullptr);
        ASSERT_NE(library, nullptr);
        editor->current_library = library;
        gmr_stage_setup setup;
        gmr_InitStageSetup(&setup, 0);
        editor->preview_stage = gmr_CreateStage(&setup);
        ASSERT_NE(editor->preview_stage, nullptr);
    }

    // Runs even when an ASSERT in SetUp failed part way, so the device, ImGui context, stage and
    // library are tested before use. The device is made idle first, so that nothing is released
    // while the GPU still uses it.
    void TearDown() override
    {
        if (device_) kiln_WaitForIdleDevice(device_);
        ReleaseBakedColorRamps(*editor);
        editor->ReleaseSpriteDataResources();
        if (imgui) ImGui::DestroyContext(imgui);
        if (editor->preview_stage) gmr_FreeStage(editor->preview_stage);
        editor->preview_stage = nullptr;
        if (library) gmr_FreeLibrary(library);
        editor->current_library = nullptr;
        CloseResourcesPackage();
        EditorTest::TearDown();
        End();
    }

    // One displayed frame as the interface runs it: requests first, then the popup.
    void Frame()
    {
        editor->ProcessRequests();
        ImGui::NewFrame();
        editor->DrawBakePopup();
        ImGui::EndFrame();
    }

    // Asks done before each frame, so a condition already met draws none. After 100000 frames it
    // gives up, and the caller's ASSERT fails instead of the test hanging.
    template <typename Done> bool FramesUntil(Done done)
    {
        for (int frame = 0; frame < 100000 && !done(); ++frame) Frame();
        return done();
    }
};

TEST_F(BakeBoundsTest, EveryBakedFramesGpuBoxIsTheMinimumAndMaximumOfItsPositions)
{
    gmr_effect_descriptor *effect = nullptr;
    for (gmr_effect_descriptor *item : library->effects)
        if (strcmp(item->name.c_str(), "Fountain") == 0) effect = item;
    ASSERT_NE(effect, nullptr);
    gmr_sprite_data_settings *settings = SpriteDataSettingsOf(effect);
    ASSERT_NE(settings, nullptr);
    settings->sprite_data_frames = 60;
    settings->sprite_data_playback_speed = 1.0f;
    settings->sprite_data_flags |= kSpriteDataOutOfDate;
    editor->selected_effect = effect;

    ASSERT_TRUE(editor->RequestSpriteDataBake());
    ASSERT_TRUE(FramesUntil([&] { return editor->sprite_data_setup_pending; }));
    EXPECT_EQ(editor->sprite_data_length, 60);
    editor->PrepareSpriteDataPreview(effect, nullptr, (uint32_t)editor->sprite_data_length);
    EXPECT_TRUE(editor->preview_bounds_pending);
    uint32_t displayed = 0;
    ASSERT_TRUE(FramesUntil([&] { return !editor->preview_bounds_pending && ++displayed; }));

    gmr_animation_mananger *manager = editor->animation_manager;
    ASSERT_NE(manager, nullptr);
    const gmr_sprite_data_info *info = manager->sprite_data.get(effect->path_hash);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->frames.current_size, 60u);
    uint32_t shown = 0;
    for (uint32_t e = 0; e < info->frames.current_size; ++e) {
        const gmr_sprite_data_frame &frame = info->frames.data[e];
        // The corners start inverted so that the first position replaces both: a lone sprite at x
        // = 2 gives lo.x = hi.x = 2.
        gmr_vec3 lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
        for (uint32_t i = 0; i < frame.sprite_count; ++i) {
            // The frames share one sprite array, each owning a run of it: first_sprite 120 with
            // sprite_count 3 reads entries 120 to 122.
            const gmr_vec3 p = manager->sprites.data[frame.first_sprite + i].position;
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        // Without sprites the loop leaves the inverted corners in place, while the stored box of
        // such a frame is expected to be all zeros.
        if (frame.sprite_count == 0) lo = hi = gmr_vec3{0.0f, 0.0f, 0.0f};
        shown += frame.sprite_count > 0;
        // Exact equality is right here, as a minimum or maximum picks one of its inputs and rounds
        // nothing.
        EXPECT_EQ(frame.min_corner.x, lo.x) << e;
        EXPECT_EQ(frame.min_corner.y, lo.y) << e;
        EXPECT_EQ(frame.min_corner.z, lo.z) << e;
        EXPECT_EQ(frame.max_corner.x, hi.x) << e;
        EXPECT_EQ(frame.max_corner.y, hi.y) << e;
        EXPECT_EQ(frame.max_corner.z, hi.z) << e;
    }
    EXPECT_GT(shown, 50u) << "the fountain shows in nearly every frame";
    EXPECT_GT(displayed, 1u) << "60 frames are measured over several displayed frames";
    EXPECT_EQ(editor->sprite_data_bounds.manager, nullptr);
}

} // namespace

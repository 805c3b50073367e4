// Sprite-data baking and the ".gmrsd" export without a renderer: the popup's lines and bar, real
// bakes of the example library's fountain stepped frame by frame, a bake thread the system
// refuses, the preview stage left alone while a recording holds it, and whole export jobs read
// back with the library's package reader.

#include <gtest/gtest.h>

#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "editor/files/file_jobs.h"
#include "editor/preview/sprite_data_bake.h"
#include "editor/preview/sprite_data_export.h"
#include "editor/shell/stage_guard.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/style.h"
#include "editor_fixture.h"

#ifndef GMR_TEST_PROGRAM_FOLDER
#error "the sprite-data tests read the example library beside the program"
#endif

namespace {

using namespace gmr_editor;

const std::string kExampleLibrary = std::string(GMR_TEST_PROGRAM_FOLDER) + "Effects.gmr";

TEST(BakeProgress, EachStageGivesItsLineAndItsShareOfTheBar)
{
    struct Case {
        int stage;
        const char *text; // null: no line
        float plain, compressed;
    };
    const Case cases[] = {
        {0, "Calculating Frames", 0.0f, 0.0f},
        {1, "Baking Sprite Data", 0.5f, 0.25f},
        {2, "Linking up sprites", 1.0f, 0.5f},
        {3, "Linking up ribbons", 1.25f, 0.625f},
        {4, "Compressing Sprite Frames", 1.5f, 0.75f},
        {5, "Compressing Ribbon Frames", 1.75f, 0.875f},
        {6, nullptr, 1.0f, 1.0f},
        {7, nullptr, 0.0f, 0.0f},
        {-1, nullptr, 0.0f, 0.0f},
    };
    for (const Case &c : cases) {
        const char *text = BakeProgressText(c.stage);
        if (c.text) {
            ASSERT_NE(text, nullptr) << c.stage;
            EXPECT_STREQ(text, c.text) << c.stage;
        } else {
            EXPECT_EQ(text, nullptr) << c.stage;
        }
        EXPECT_FLOAT_EQ(BakeProgressFraction(c.stage, false), c.plain) << c.stage;
        EXPECT_FLOAT_EQ(BakeProgressFraction(c.stage, true), c.compressed) << c.stage;
    }
}

// Released by the tests that hold a bake thread (HeldBakeThread below).
std::atomic<bool> g_release{false};
std::atomic<bool> g_stage_taken{false};

// The example library loaded through a file job (so its shapes are listed), stepped frame by
// frame with the dialogs answered here.
class SpriteDataJobTest : public FrameLoopTest
{
protected:
    TempFolder folder;
    TempFolder library_folder; // the example library's copy, which the tests open and change
    std::optional<std::string> dialog_answer;
    std::vector<FileDialogRequest> dialogs;
    BakeThreadStarter saved_starter = start_bake_thread;
    SpriteDataLoadStarter saved_load_starter = start_sprite_data_load_thread;

    void SetUp() override
    {
        FrameLoopTest::SetUp();
        editor->current_library = gmr_CreateLibrary();
        editor->SetDefaultSettings();
        file_dialog_test_hook = [this](const FileDialogRequest &request) {
            dialogs.push_back(request);
            return dialog_answer;
        };
        const std::string example = library_folder.file("Effects.gmr");
        ASSERT_TRUE(std::filesystem::copy_file(kExampleLibrary, example));
        ASSERT_TRUE(editor->PostFileJob(file_job_load_library, example.c_str(), "Loading library."));
        ASSERT_TRUE(RunUntil([&] { return editor->file_job.completed > 0; }));
        ASSERT_EQ(editor->file_job.last_result, 0);
        editor->action_latch = false;
        ClearNotifications();
    }

    void TearDown() override
    {
        start_bake_thread = saved_starter;
        start_sprite_data_load_thread = saved_load_starter;
        file_dialog_test_hook = nullptr;
        if (editor->bake_thread.joinable()) {
            ADD_FAILURE() << "a bake was left running";
            g_release = true;
            editor->ClearRequest();
            editor->bake_finished.store(true);
            editor->bake_thread.join();
        }
        if (editor->animation_manager) gmr_FreeAnimationManager(editor->animation_manager);
        editor->animation_manager = nullptr;
        ClearNotifications();
        FrameLoopTest::TearDown();
    }

    // Frames until `done`; the bound only keeps a broken job from hanging the test.
    template <typename Done> bool RunUntil(Done done)
    {
        for (int frame = 0; frame < 100000 && !done(); ++frame) Frame(16667);
        return done();
    }

    void ClearNotifications()
    {
        for (Notification &notification : editor->notifications) gmr__stream_free(&notification.body);
        editor->notifications.resize(0);
    }

    gmr_effect_descriptor *Effect(const char *name)
    {
        for (gmr_effect_descriptor *item : editor->current_library->effects)
            if (strcmp(item->name.c_str(), name) == 0) return item;
        ADD_FAILURE() << "the example library has no effect " << name;
        return nullptr;
    }

    // The effect selected, its recording `frames` long and out of date.
    gmr_sprite_data_settings *Prepare(gmr_effect_descriptor *effect, uint32_t frames)
    {
        editor->selected_effect = effect;
        gmr_sprite_data_settings *settings = SpriteDataSettingsOf(effect);
        EXPECT_NE(settings, nullptr);
        if (!settings) return nullptr;
        settings->sprite_data_frames = frames;
        settings->sprite_data_flags |= kSpriteDataOutOfDate;
        return settings;
    }

    bool BakeShown() const
    {
        const ImGuiWindow *window = ImGui::FindWindowByName(kBakePopupName);
        return window && window->Active;
    }

    uint32_t StageEffects() const
    {
        uint32_t count = 0;
        gmr_GetStageActiveEffects(editor->preview_stage, &count);
        return count;
    }
};

// A bake thread the test holds: it takes the stage through the request slot as the real one
// does, then waits for the test before it reports the end.
std::thread HeldBakeThread(Editor *editor)
{
    return std::thread([editor] {
        editor->PostRequest(request_clear_preview_stage);
        editor->WaitForRequestSlot();
        g_stage_taken = true;
        while (!g_release.load()) std::this_thread::yield();
        editor->bake_finished.exchange(true);
    });
}

TEST_F(SpriteDataJobTest, ThePopupFollowsTheLibrarysStagesAndNeverLowersItsBar)
{
    gmr_sprite_data_settings *settings = Prepare(Effect("Fountain"), 40);
    ASSERT_NE(settings, nullptr);
    settings->sprite_data_playback_speed = 0.5f; // compressed: four steps
    g_release = false;
    start_bake_thread = HeldBakeThread;
    ASSERT_TRUE(editor->RequestSpriteDataBake());
    EXPECT_FALSE(editor->RequestSpriteDataBake()) << "one request at a time";
    Frame(16667);
    ASSERT_TRUE(editor->bake_thread.joinable());
    EXPECT_EQ(editor->job_busy.load(), 1);

    // Ribbons after sprites: 3 comes after 4 and must not pull the bar back.
    const struct {
        int stage;
        float bar;
    } steps[] = {{0, 0.0f}, {1, 0.25f}, {2, 0.5f}, {4, 0.75f}, {3, 0.75f}, {5, 0.875f}, {6, 1.0f}};
    for (const auto &step : steps) {
        editor->bake_stage.store(step.stage);
        Frame(16667);
        EXPECT_TRUE(BakeShown()) << step.stage;
        EXPECT_FLOAT_EQ(editor->bake_bar_fraction, step.bar) << step.stage;
    }
    g_release = true;
    ASSERT_TRUE(RunUntil([&] { return !editor->bake_thread.joinable(); }));
    Frame(16667);
    EXPECT_FALSE(BakeShown());
    EXPECT_FALSE(editor->bake_requested);
    EXPECT_EQ(editor->job_busy.load(), 0);
    EXPECT_TRUE(editor->sprite_data_setup_pending);
    EXPECT_FALSE(editor->preview_stage_recording);
}

// A real bake on the preview stage: the damaged record bakes the reset 32 frames with seed 0, a
// sound one the frames asked; either way the tab's length shows the recorded frames, playback
// starts at frame 1, time 0, and the data is no longer out of date.
TEST_F(SpriteDataJobTest, ABakeRecordsTheSelectedEffectAndPlaybackStartsAtFrameOne)
{
    const struct {
        int32_t frame_offset;
        uint32_t asked, recorded;
    } cases[] = {{0, 60, 60}, {-1, 60, 32}};
    for (const auto &c : cases) {
        gmr_effect_descriptor *effect = Effect("Fountain");
        gmr_sprite_data_settings *settings = Prepare(effect, c.asked);
        ASSERT_NE(settings, nullptr);
        settings->sprite_data_frame_offset = (uint32_t)c.frame_offset;
        settings->sprite_data_seed = 99;
        settings->sprite_data_current_frame = 7;
        settings->sprite_data_time = 250.0f;
        ASSERT_TRUE(editor->RequestSpriteDataBake());
        EXPECT_EQ(editor->sprite_data_length, (int32_t)c.recorded) << c.frame_offset;
        ASSERT_TRUE(RunUntil([&] { return editor->sprite_data_setup_pending; })) << c.frame_offset;
        editor->sprite_data_setup_pending = false;

        EXPECT_EQ(editor->sprite_data_length, (int32_t)c.recorded) << c.frame_offset;
        EXPECT_EQ(settings->sprite_data_current_frame, 1u) << c.frame_offset;
        EXPECT_EQ(settings->sprite_data_time, 0.0f) << c.frame_offset;
        EXPECT_EQ(settings->sprite_data_flags & kSpriteDataOutOfDate, 0u) << c.frame_offset;
        EXPECT_EQ(settings->sprite_data_seed, c.frame_offset < 0 ? 0u : 99u) << c.frame_offset;
        EXPECT_EQ(editor->request_frames.load(), 0u);
        gmr_sprite_data *data = effect->library->sprite_data.get_by_name(effect->path.c_str());
        ASSERT_NE(data, nullptr) << c.frame_offset;
        EXPECT_EQ(data->real_info.frame_count, c.recorded) << c.frame_offset;
        EXPECT_GT(data->real_info.sprite_count, 0u) << c.frame_offset;

        // Loaded for the tab: one instance of the recording, at the effect's place.
        editor->effect_position = gmr_vec3{1.0f, 2.0f, 3.0f};
        editor->PrepareSpriteDataPreview(effect, nullptr, c.recorded);
        gmr_animation_mananger *manager = editor->animation_manager;
        ASSERT_NE(manager, nullptr);
        EXPECT_NE(manager->sprite_data.get_index(effect->path_hash), gmr_INVALID);
        ASSERT_EQ(manager->instances.current_size, 1u);
        EXPECT_EQ(manager->instances.data[0].position.z, 3.0f);
        EXPECT_EQ(editor->sprite_data_effect, effect);
    }
}

TEST_F(SpriteDataJobTest, AThreadTheSystemRefusesShowsTheErrorAndLeavesTheRequestClear)
{
    Prepare(Effect("Fountain"), 20);
    start_bake_thread = [](Editor *) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    ASSERT_TRUE(editor->RequestSpriteDataBake());
    Frame(16667);
    EXPECT_FALSE(editor->bake_thread.joinable());
    EXPECT_FALSE(editor->bake_requested);
    EXPECT_EQ(editor->job_busy.load(), 0);
    EXPECT_FALSE(editor->preview_stage_recording);
    EXPECT_TRUE(editor->error_pending);
    EXPECT_EQ(editor->error_message, kBakeThreadFailedText);
    Frame(16667);
    EXPECT_FALSE(BakeShown());

    // The work is all there: a later request bakes.
    start_bake_thread = saved_starter;
    editor->error_pending = false;
    ASSERT_TRUE(editor->RequestSpriteDataBake());
    EXPECT_TRUE(RunUntil([&] { return editor->sprite_data_setup_pending; }));
}

// Tree keys reach the selection while the bake's modal is up: the stage is neither cleared nor
// refilled until the recording ends, and then the new selection plays; a selection whose effect
// went away meanwhile is dropped.
TEST_F(SpriteDataJobTest, WhileABakeHoldsTheStageSelectionChangesWaitForItsEnd)
{
    for (const bool stale : {false, true}) {
        Prepare(Effect("Fountain"), 20);
        g_release = false;
        g_stage_taken = false;
        start_bake_thread = HeldBakeThread;
        ASSERT_TRUE(editor->RequestSpriteDataBake());
        ASSERT_TRUE(RunUntil([&] { return g_stage_taken.load(); }));
        Frame(16667);
        ASSERT_EQ(StageEffects(), 0u) << "the bake emptied the stage";

        gmr_effect_descriptor *burst = Effect("Burst");
        editor->SelectEffect(burst);
        Frame(16667);
        EXPECT_EQ(StageEffects(), 0u) << "nothing went on the stage while it recorded";
        EXPECT_EQ(editor->selected_effect, burst);
        gmr_object_tag tag = burst->tag;
        if (stale) memset((void *)&burst->tag, 0, sizeof(burst->tag)); // as a freed descriptor shows

        g_release = true;
        ASSERT_TRUE(RunUntil([&] { return !editor->bake_thread.joinable(); }));
        if (stale) {
            EXPECT_EQ(editor->selected_effect, nullptr);
            EXPECT_EQ(StageEffects(), 0u);
            burst->tag = tag;
        } else {
            EXPECT_EQ(editor->selected_effect, burst);
            EXPECT_EQ(StageEffects(), 1u) << "the selection's effect plays once the recording is over";
        }
        start_bake_thread = saved_starter;
    }
}

// Effects whose baked data is current, selected in turn faster than their data loads, while an
// emitter property the loading reads is edited every frame: the copy of a recording runs on the
// bake's thread over displayed frames, the canvas plays nothing but the selected effect's data,
// and the last selection plays its own recording whole.
TEST_F(SpriteDataJobTest, SelectingBakedEffectsInTurnPlaysOnlyTheSelectedEffectsData)
{
    gmr_effect_descriptor *effects[2] = {Effect("Fountain"), Effect("Burst")};
    ASSERT_TRUE(effects[0] && effects[1]);
    // Each effect shows its Sprite Data tab, as the preview toolbar's button leaves it.
    const auto select = [&](gmr_effect_descriptor *effect) {
        if (ItemEditorState *state = editor->FindItemState(gmr_GetUserData(effect))) state->sprite_data_baking = true;
        editor->sprite_data_baking = true;
        editor->SelectEffect(effect);
    };
    const auto playing = [&](gmr_effect_descriptor *effect) {
        return editor->selected_effect == effect && editor->SpriteDataPlayable() && !editor->bake_thread.joinable();
    };
    for (gmr_effect_descriptor *effect : effects) {
        Prepare(effect, 30);
        select(effect);
        ASSERT_TRUE(RunUntil([&] { return playing(effect); })) << effect->name.c_str();
    }

    bool loaded_over_frames = false;
    float handle = 0.0f;
    constexpr int kTurns = 12;
    for (int turn = 0; turn < kTurns; ++turn) {
        gmr_effect_descriptor *effect = effects[turn & 1], *other = effects[(turn + 1) & 1];
        select(effect);
        // Most turns move on after a frame or two, while the copy still runs; the last one waits.
        const int frames = turn + 1 == kTurns ? 100000 : 1 + turn % 3;
        for (int frame = 0; frame < frames && !(turn + 1 == kTurns && playing(effect)); ++frame) {
            {
                StageEditGuard guard(editor->preview_stage);
                gmr_emitter_sprite_properties *sprite = gmr_GetEmitterSpriteProperties(effect->children.data[0]);
                ASSERT_NE(sprite, nullptr);
                sprite->image_handle_x = (handle += 0.001f);
            }
            Frame(16667);
            loaded_over_frames |= editor->sprite_data_load.effect != nullptr;
            if (!editor->SpriteDataPlayable()) continue;
            gmr_animation_mananger *manager = editor->animation_manager;
            ASSERT_EQ(editor->sprite_data_effect, effect) << turn;
            EXPECT_NE(manager->sprite_data.get_index(effect->path_hash), gmr_INVALID) << turn;
            EXPECT_EQ(manager->sprite_data.get_index(other->path_hash), gmr_INVALID) << turn;
        }
    }
    gmr_effect_descriptor *last = effects[(kTurns - 1) & 1];
    ASSERT_TRUE(playing(last));
    EXPECT_TRUE(loaded_over_frames) << "a recording's copy ran across displayed frames, off the main thread";
    const gmr_sprite_data *recorded = RecordedSpriteData(last);
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(editor->animation_manager->sprites.current_size, recorded->compressed_info.sprite_count);
    ASSERT_EQ(editor->animation_manager->instances.current_size, 1u);
}

// A rename of the effect whose recording is being copied frees that recording: the copy ends
// first, and the renamed effect's data is baked again rather than played from the old path.
TEST_F(SpriteDataJobTest, RenamingAnEffectWhileItsDataLoadsEndsTheLoadFirst)
{
    gmr_effect_descriptor *fountain = Effect("Fountain"), *burst = Effect("Burst");
    ASSERT_TRUE(fountain && burst);
    for (gmr_effect_descriptor *effect : {fountain, burst}) {
        Prepare(effect, 30);
        if (ItemEditorState *state = editor->FindItemState(gmr_GetUserData(effect))) state->sprite_data_baking = true;
        editor->sprite_data_baking = true;
        editor->SelectEffect(effect);
        ASSERT_TRUE(RunUntil([&] { return editor->SpriteDataPlayable() && !editor->bake_thread.joinable(); }));
    }
    // The copy is held back a while, as a long recording's would take; the rename meets it running.
    start_sprite_data_load_thread = [](void (*copy)(Editor *), Editor *copied) {
        return std::thread([copy, copied] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            copy(copied);
        });
    };
    editor->SelectEffect(fountain);
    Frame(16667);
    ASSERT_NE(editor->sprite_data_load.effect, nullptr);
    RenameField field;
    field.text.set("Fountain Renamed");
    ASSERT_TRUE(editor->RenameLibraryItem(fountain, &field));
    EXPECT_EQ(editor->sprite_data_load.effect, nullptr);
    EXPECT_EQ(RecordedSpriteData(fountain), nullptr);
    ASSERT_TRUE(RunUntil([&] {
        return editor->SpriteDataPlayable() && !editor->bake_thread.joinable() && !editor->bake_requested;
    }));
    EXPECT_EQ(editor->sprite_data_effect, fountain);
    EXPECT_NE(editor->animation_manager->sprite_data.get_index(fountain->path_hash), gmr_INVALID);
}

//-----------------------------------------------------------------------------
// Export
//-----------------------------------------------------------------------------

std::vector<std::string> EntryNames(gmr_package *package)
{
    std::vector<std::string> names;
    for (const gmr_package_entry &entry : package->entries.data) names.push_back(entry.name);
    return names;
}

class SpriteDataExportTest : public SpriteDataJobTest
{
protected:
    void Mark(std::initializer_list<const char *> names, uint32_t frames)
    {
        for (const char *name : names) {
            gmr_effect_descriptor *effect = Effect(name);
            ASSERT_NE(effect, nullptr);
            effect->effect_flags |= gmr_effect_include_in_sprite_data_export;
            Prepare(effect, frames);
        }
        editor->selected_effect = nullptr;
    }

    int32_t Export()
    {
        editor->action_latch = false;
        const uint32_t completed = editor->file_job.completed;
        EXPECT_TRUE(editor->PostFileJob(file_job_export_sprite_data, "", kExportingSpriteDataMessage));
        EXPECT_TRUE(RunUntil([&] { return editor->file_job.completed != completed; }));
        return editor->file_job.last_result;
    }

    std::vector<std::string> NotificationTitles() const
    {
        std::vector<std::string> titles;
        for (const Notification &notification : editor->notifications) titles.push_back(notification.title.c_str());
        return titles;
    }
};

// Fountain and Burst draw a shape each: the shapes are written after "data.txt" and before the
// ramps and the four lists, and the effects recorded anew as their data was out of date.
TEST_F(SpriteDataExportTest, TwoMarkedEffectsWriteTheirShapesAndReloadInTheirOrder)
{
    Mark({"Fountain", "Burst"}, 20);
    const std::string path = folder.file("effects.gmrsd");
    dialog_answer = path;
    EXPECT_EQ(Export(), file_job_result_done);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Save Sprite Data");
    EXPECT_EQ(dialogs[0].patterns, std::vector<std::string>{"*.gmrsd"});
    EXPECT_EQ(NotificationTitles(), std::vector<std::string>{kExportedTitle});
    EXPECT_EQ(editor->export_animation_manager, nullptr) << "the export's manager goes with the export";
    EXPECT_FALSE(editor->preview_stage_recording);
    for (const char *name : {"Fountain", "Burst"})
        EXPECT_EQ(SpriteDataSettingsOf(Effect(name))->sprite_data_flags & kSpriteDataOutOfDate, 0u) << name;

    gmr_package *package = gmr_CreatePackage("");
    ASSERT_EQ(gmr_LoadPackage(path.c_str(), package), 0u);
    EXPECT_EQ(package->header.creator, GMR_PACKAGE_CREATOR_SPRITE_DATA);
    std::vector<std::string> names = EntryNames(package);
    std::vector<std::string> expected = {"data.txt", "soft_particle.png", "spark.png"};
    for (size_t i = 0; i + 7 < names.size(); ++i) expected.push_back("color_ramp_" + std::to_string(i));
    for (const char *name : {"sprite_data", "ribbon_data", "ribbon_segment_data", "ribbon_properties"})
        expected.push_back(name);
    EXPECT_EQ(names, expected);

    const gmr_package_entry *text = gmr_GetPackageEntry(package, "data.txt");
    ASSERT_NE(text, nullptr);
    const std::string data((const char *)text->data.data, text->size);
    EXPECT_NE(data.back(), '\0') << "the text is stored without its terminating zero";
    for (const char *name : {"Fountain", "Burst"})
        EXPECT_NE(data.find("path_hash=" + std::to_string(Effect(name)->path_hash) + "\n"), std::string::npos) << name;
    EXPECT_NE(data.find("\n16776966\nsoft_particle.png,0,1,64,64,0,"), std::string::npos);
    EXPECT_EQ(data.substr(data.size() - 9), "16776972\n");
    const gmr_package_entry *sprites = gmr_GetPackageEntry(package, "sprite_data");
    ASSERT_NE(sprites, nullptr);
    EXPECT_GT(sprites->size, 0u);
    EXPECT_EQ(sprites->size % 48, 0u);
    for (const char *name : {"ribbon_data", "ribbon_segment_data", "ribbon_properties"}) {
        const gmr_package_entry *entry = gmr_GetPackageEntry(package, name);
        EXPECT_TRUE(entry == nullptr || entry->size == 0) << name << ": no ribbons, nothing written";
        EXPECT_TRUE(gmr_PackageHasEntry(package, name)) << name;
    }
    gmr_FreePackage(package);
}

// Nothing marked and a cancelled dialog end as cancelled with no file; a folder that cannot be
// written to fails with the save error and no file either.
TEST_F(SpriteDataExportTest, NothingMarkedCancelledOrUnwritableWritesNoFile)
{
    const struct {
        const char *what;
        bool mark;
        std::optional<std::string> answer;
        int32_t result;
        std::vector<std::string> titles;
        bool save_error;
    } cases[] = {
        {"nothing marked", false, folder.file("a.gmrsd"), file_job_result_cancelled, {kExportErrorTitle}, false},
        {"cancelled", true, std::string(), file_job_result_cancelled, {}, false},
        {"unwritable", true, folder.file("missing/c.gmrsd"), file_job_result_failed, {}, true},
    };
    for (const auto &c : cases) {
        if (c.mark) Mark({"Burst"}, 10);
        dialog_answer = c.answer;
        ClearNotifications();
        editor->error_pending = false;
        EXPECT_EQ(Export(), c.result) << c.what;
        EXPECT_EQ(NotificationTitles(), c.titles) << c.what;
        if (!c.titles.empty()) {
            EXPECT_STREQ(editor->notifications[0].body.data, kNothingToExportText) << c.what;
        }
        EXPECT_EQ(editor->error_pending, c.save_error) << c.what;
        if (c.save_error) {
            EXPECT_EQ(editor->error_message, kSaveFailedText) << c.what;
        }
        EXPECT_TRUE(folder.names().empty()) << c.what;
        EXPECT_FALSE(editor->preview_stage_recording) << c.what;
    }
}

} // namespace

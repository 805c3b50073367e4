// The main window's close and size callbacks without a window system (a null window), and the
// image writer's memory callback.

#include <gtest/gtest.h>

#include <imgui.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "editor/ui/imgui_adapter.h"
#include "editor/shell/main_menu.h"
#include "editor/shell/window_callbacks.h"
#include "editor_fixture.h"

namespace {

using namespace gmr_editor;

class WindowCallbacksTest : public EditorTest
{
protected:
    ImGuiContext *imgui = nullptr;
    std::string folder;

    void SetUp() override
    {
        EditorTest::SetUp();
        imgui = CreateHeadlessImGui(editor->layout);
        char pattern[] = "/tmp/gmr_window_callbacks_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        editor->config_path = folder + "/config.cfg";
        editor->SetDefaultSettings();
        editor->current_library = gmr_CreateLibrary();
        gmr_SetDataEntryBool(&editor->settings, "try_autorecover", true);
    }

    void TearDown() override
    {
        ImGui::DestroyContext(imgui);
        gmr_FreeLibrary(editor->current_library);
        editor->current_library = nullptr;
        unlink(editor->config_path.c_str());
        rmdir(folder.c_str());
        EditorTest::TearDown();
    }

    bool Setting(const char *key) { return editor->settings.get_by_name(key)->bool_value; }
    bool ConfigWritten() { return access(editor->config_path.c_str(), F_OK) == 0; }
};

// A close while the file job or the bake runs is postponed whole: nothing stored or written.
TEST_F(WindowCallbacksTest, CloseIsPostponedWhileAJobThreadRuns)
{
    for (bool bake : {false, true}) {
        SCOPED_TRACE(bake ? "bake" : "file job");
        std::atomic<bool> finish{false};
        std::thread &thread = bake ? editor->bake_thread : editor->file_job.thread;
        thread = std::thread([&finish] {
            while (!finish.load()) std::this_thread::yield();
        });
        EXPECT_FALSE(HandleWindowClose(*editor, nullptr));
        EXPECT_TRUE(editor->close_requested.load());
        EXPECT_TRUE(Setting("try_autorecover"));
        EXPECT_FALSE(ConfigWritten());
        finish = true;
        thread.join();
        editor->close_requested = false;
    }
}

// With nothing unsaved the close goes ahead: the recovery wish is dropped and the settings are
// written. With unsaved changes the question comes first and the wish stays until it is answered.
TEST_F(WindowCallbacksTest, ModifiedLibraryAsksBeforeTheRecoveryWishIsDropped)
{
    editor->draw_outlines = true;
    editor->current_library->modified = 1;
    editor->error_pending = true;
    EXPECT_FALSE(HandleWindowClose(*editor, nullptr));
    EXPECT_TRUE(Setting("try_autorecover"));
    EXPECT_TRUE(Setting("draw_outlines"));
    EXPECT_TRUE(ConfigWritten());
    EXPECT_FALSE(editor->error_pending) << "other popups are closed first";
    EXPECT_TRUE(editor->confirm_pending);
    EXPECT_EQ(editor->pending_action, pending_action_quit);
    EXPECT_EQ(editor->confirm_message, kConfirmClose);

    editor->confirm_pending = false;
    editor->current_library->modified = 0;
    EXPECT_TRUE(HandleWindowClose(*editor, nullptr));
    EXPECT_FALSE(Setting("try_autorecover"));
    EXPECT_FALSE(editor->confirm_pending);
    // The file holds what was stored.
    gmr_storage_map<gmr_data_entry> read{};
    gmr_InitialiseDataTypeDictionary(&editor->setting_types);
    editor->RegisterSettingKeys();
    ASSERT_TRUE(gmr_LoadSettingsFile(&editor->setting_types, &read, editor->config_path.c_str()));
    ASSERT_NE(read.get_by_name("try_autorecover"), nullptr);
    EXPECT_FALSE(read.get_by_name("try_autorecover")->bool_value);
    read.free();
}

// A window destroyed by another client closes without a question: the settings are written,
// and the recovery wish stays only while there are unsaved changes for the next start to offer.
TEST_F(WindowCallbacksTest, DestroyedWindowClosesAndKeepsTheWishOnlyForUnsavedChanges)
{
    for (int modified : {1, 0}) {
        SCOPED_TRACE(modified ? "unsaved changes" : "nothing unsaved");
        unlink(editor->config_path.c_str());
        gmr_SetDataEntryBool(&editor->settings, "try_autorecover", true);
        editor->current_library->modified = modified;
        editor->draw_outlines = true;
        HandleMainWindowDestroyed(*editor);
        EXPECT_EQ(Setting("try_autorecover"), modified == 1);
        EXPECT_TRUE(Setting("draw_outlines"));
        EXPECT_FALSE(editor->confirm_pending) << "nothing is asked: there is no window to ask in";
        EXPECT_TRUE(ConfigWritten());
    }
}

// F10 held while closing puts every setting back to its default, except the recovery wish,
// which the close itself decides.
TEST_F(WindowCallbacksTest, F10ResetsTheSettings)
{
    gmr_SetDataEntryInt(&editor->settings, "autoplay_effect", 17);
    editor->current_library->modified = 1;
    ImGui::GetIO().KeysDown[Key_F10] = true;
    EXPECT_FALSE(HandleWindowClose(*editor, nullptr));
    ImGui::GetIO().KeysDown[Key_F10] = false;
    EXPECT_NE(editor->settings.get_by_name("autoplay_effect")->int_value, 17);
    EXPECT_TRUE(Setting("try_autorecover"));
}

// The autosave is waited for before the close decides.
TEST_F(WindowCallbacksTest, CloseWaitsForTheAutosave)
{
    std::atomic<bool> saved{false};
    editor->autosave_thread = std::thread([&saved] { saved = true; });
    EXPECT_TRUE(HandleWindowClose(*editor, nullptr));
    EXPECT_TRUE(saved.load());
    EXPECT_FALSE(editor->autosave_thread.joinable());
}

// Floating windows scale by the new width over the width they were last scaled for; panes of the
// layout are left to their ratios; a minimised window and a stored width of 0 change nothing.
TEST_F(WindowCallbacksTest, ResizeScalesFloatingWindowsByTheChange)
{
    auto draw = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(100, 50), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(200, 120), ImGuiCond_FirstUseEver);
        ImGui::Begin("Floating");
        ImGui::End();
        ImGui::EndFrame();
    };
    draw();
    draw();
    ImGuiWindow *window = ImGui::FindWindowByName("Floating");
    ASSERT_NE(window, nullptr);
    auto geometry = [&] { return std::vector<float>{window->Pos.x, window->Pos.y, window->SizeFull.x, window->SizeFull.y}; };

    struct Step {
        const char *name;
        int width;
        std::vector<float> expected;
    };
    gmr_SetDataEntryInt(&editor->settings, "window_width", 1000);
    const Step steps[] = {
        {"double the stored width", 2000, {200, 100, 400, 240}},
        {"minimised", 0, {200, 100, 400, 240}},
        {"restored from minimised", 2000, {200, 100, 400, 240}},
        {"back to the stored width, no compounding", 1000, {100, 50, 200, 120}},
        {"negative", -5, {100, 50, 200, 120}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        ScaleFloatingWindows(*editor, step.width);
        EXPECT_EQ(geometry(), step.expected);
        draw();
    }

    // No usable stored width: the first resize only becomes the base.
    editor->applied_window_width = 0;
    gmr_SetDataEntryInt(&editor->settings, "window_width", 0);
    ScaleFloatingWindows(*editor, 1500);
    EXPECT_EQ(geometry(), (std::vector<float>{100, 50, 200, 120}));
    ScaleFloatingWindows(*editor, 3000);
    EXPECT_EQ(geometry(), (std::vector<float>{200, 100, 400, 240}));
}

TEST_F(WindowCallbacksTest, ResizeLeavesLayoutPanes)
{
    SetDefaultLayout(editor->layout);
    auto draw = [&] {
        ImGui::NewFrame();
        BeginLayoutFrame(editor->layout, LayoutRect{ImVec2(0, 40), ImVec2(1280, 680)}, 1.0f);
        BeginPaneWindow(editor->layout, "Properties");
        EndPaneWindow(editor->layout);
        ImGui::EndFrame();
    };
    draw();
    draw();
    ImGuiWindow *pane = ImGui::FindWindowByName("Properties");
    ASSERT_NE(pane, nullptr);
    const ImVec2 pos = pane->Pos, size = pane->SizeFull;
    gmr_SetDataEntryInt(&editor->settings, "window_width", 1000);
    ScaleFloatingWindows(*editor, 2000);
    EXPECT_EQ(pane->Pos.x, pos.x);
    EXPECT_EQ(pane->SizeFull.x, size.x);
}

// Each call replaces the stream's contents with the delivered bytes.
TEST_F(WindowCallbacksTest, WriteToMemoryCallbackReplacesTheStreamsContents)
{
    gmr_stream bytes{};
    auto contents = [&bytes] { return std::vector<unsigned char>(bytes.data, bytes.data + bytes.size); };
    unsigned char nines[] = {9, 9, 9, 9, 9, 9};
    WriteToMemoryCallback(&bytes, nines, 6);
    unsigned char first[] = {1, 2, 3};
    WriteToMemoryCallback(&bytes, first, 3);
    EXPECT_EQ(contents(), (std::vector<unsigned char>{1, 2, 3}));
    unsigned char second[] = {7, 8, 9, 10};
    WriteToMemoryCallback(&bytes, second, 4);
    EXPECT_EQ(contents(), (std::vector<unsigned char>{7, 8, 9, 10}));
    WriteToMemoryCallback(&bytes, second, 0);
    EXPECT_EQ(bytes.size, 0u);
    gmr__stream_free(&bytes);
}

} // namespace

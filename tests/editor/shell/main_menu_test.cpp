// The main menu bar and the toolbar, headless: whole interface frames driven by the mouse at the
// rectangles the items were drawn at, as a user clicks them.

#include <gtest/gtest.h>

#include <imgui.h>

#include <string>

#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/shell/main_menu.h"
#include "selection_fixture.h"
#include "editor_icons.h"

namespace {

class MainMenuTest : public SelectionTest
{
protected:
    void SetUp() override
    {
        SelectionTest::SetUp();
        editor->SetDefaultSettings();
        // The latch is left as the actions set it, for the test to read.
        gmr_editor::test_seams.handle_shortcuts = [](gmr_editor::Editor &) {};
        gmr_editor::EnableItemRegistry(true);
        Frames(2);
    }
    void TearDown() override
    {
        gmr_editor::EnableItemRegistry(false);
        SelectionTest::TearDown();
    }

    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) editor->DrawUI();
    }
    bool Noted(const char *label)
    {
        ImVec2 min, max;
        return gmr_editor::FindItemRect(label, &min, &max);
    }
    // Moves the mouse onto a noted item and lets frames pass until it stays under the mouse: a
    // popup that just appeared may still move once its size is known. Submenus open on hover.
    void Hover(const char *label)
    {
        for (int tries = 0; tries < 4; ++tries) {
            ImVec2 min, max;
            ASSERT_TRUE(gmr_editor::FindItemRect(label, &min, &max)) << label;
            const ImVec2 centre((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
            ImGui::GetIO().MousePos = centre;
            Frames(2);
            ASSERT_TRUE(gmr_editor::FindItemRect(label, &min, &max)) << label;
            if (centre.x == (min.x + max.x) * 0.5f && centre.y == (min.y + max.y) * 0.5f) return;
        }
    }
    // Presses and releases the left button over a noted item.
    void Click(const char *label)
    {
        Hover(label);
        ImGuiIO &io = ImGui::GetIO();
        io.MouseDown[0] = true;
        Frames(1);
        io.MouseDown[0] = false;
        Frames(1);
    }
    // Opens the menus of the path, then clicks its last item.
    void ClickMenu(std::initializer_list<const char *> path)
    {
        editor->action_latch = false;
        const char *const *items = path.begin();
        Click(items[0]);
        for (size_t i = 1; i + 1 < path.size(); ++i) Hover(items[i]);
        Click(items[path.size() - 1]);
    }
    void CloseMenus()
    {
        ImGui::GetIO().MousePos = ImVec2(640, 500);
        ImGui::GetIO().MouseDown[0] = true;
        Frames(1);
        ImGui::GetIO().MouseDown[0] = false;
        Frames(1);
    }
    float SettingFloat(const char *key) { return editor->settings.get_by_name(key)->float_value; }
    int32_t SettingInt(const char *key) { return editor->settings.get_by_name(key)->int_value; }
    bool SettingBool(const char *key) { return editor->settings.get_by_name(key)->bool_value; }
};

TEST_F(MainMenuTest, MenuBarHeightIsStoredAndTheDefaultLayoutRequestIsServed)
{
    EXPECT_GT(editor->menu_bar_height, 0.0f);
    EXPECT_EQ(editor->menu_bar_height, ImGui::FindWindowByName("##MainMenuBar")->Size.y);
    EXPECT_EQ(editor->pending_layout.size, 0u);
    editor->apply_default_layout = true;
    Frames(1);
    EXPECT_STREQ(editor->pending_layout.c_str(), "Modern");
    EXPECT_EQ(editor->pending_layout.size, 7u);
    EXPECT_FALSE(editor->apply_default_layout);
}

// Eleven entries from 100% to 200%; each click stores exactly the value its entry checks
// against, so a stored 1.3 reads back as 130% and no other.
TEST_F(MainMenuTest, FontScaleOffersElevenEntriesThatStoreTheirExactValue)
{
    EXPECT_LT(gmr_editor::FontScaleValue(gmr_editor::kFontScaleCount - 1), 2.1f);
    EXPECT_GE(gmr_editor::FontScaleValue(gmr_editor::kFontScaleCount), 2.1f);
    for (int i = 0; i < gmr_editor::kFontScaleCount; ++i) {
        const std::string label = std::to_string(100 + 10 * i) + "%";
        SCOPED_TRACE(label);
        editor->rebuild_fonts_request = false;
        ClickMenu({"Settings", "Font Scale", label.c_str()});
        EXPECT_EQ(SettingFloat("dpi_factor"), gmr_editor::FontScaleValue(i));
        EXPECT_TRUE(editor->rebuild_fonts_request);
        for (int j = 0; j < gmr_editor::kFontScaleCount; ++j)
            EXPECT_EQ(SettingFloat("dpi_factor") == gmr_editor::FontScaleValue(j), i == j) << j;
    }
    // 1.25 matches no entry.
    for (int j = 0; j < gmr_editor::kFontScaleCount; ++j) EXPECT_NE(1.25f, gmr_editor::FontScaleValue(j));
}

TEST_F(MainMenuTest, UpdateModeEntriesSetTheRates)
{
    struct Case {
        const char *label;
        int32_t mode;
        float rate;            // the editor's and the timer's
        float stored_rate;     // "updates_per_second" afterwards
    };
    const Case cases[] = {
        {"Fixed Rate 30 FPS", 1, 30.0f, 30.0f},
        {"Fixed Rate 120 FPS", 3, 120.0f, 120.0f},
        {"Delta Time Match Refresh Rate", 0, 60.0f, 120.0f}, // leaves the stored rate alone
        {"Fixed Rate 60 FPS", 2, 60.0f, 60.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ClickMenu({"Settings", "Update Mode", c.label});
        EXPECT_EQ(SettingInt("update_mode"), c.mode);
        EXPECT_EQ(editor->update_mode, c.mode);
        EXPECT_EQ(SettingFloat("updates_per_second"), c.stored_rate);
        EXPECT_EQ(editor->updates_per_second, c.rate);
        EXPECT_FLOAT_EQ(editor->ms_per_update, 1000.0f / c.rate);
        EXPECT_EQ(editor->update_timer.update_frequency, c.rate);
    }
}

// Empty entries are left out; the shown ones keep their own numbers in their ids.
TEST_F(MainMenuTest, OpenRecentListsFilledEntriesUnderTheirOwnIds)
{
    gmr_SetDataEntryString(&editor->settings, "recent1", "/tmp/first.gmr");
    gmr_SetDataEntryString(&editor->settings, "recent2", "");
    gmr_SetDataEntryString(&editor->settings, "recent3", "/tmp/third.gmr");
    library->modified = 1;
    ClickMenu({"File", "Open Recent###recent", "/tmp/third.gmr###recent3"});
    EXPECT_TRUE(Noted("/tmp/first.gmr###recent1"));
    EXPECT_FALSE(Noted("###recent2"));
    EXPECT_FALSE(Noted("/tmp/third.gmr###recent1"));
    // Unsaved changes: the question comes first, the path waits for its answer.
    EXPECT_TRUE(editor->confirm_pending);
    EXPECT_EQ(editor->pending_action, gmr_editor::pending_action_open_path);
    EXPECT_EQ(editor->confirm_message, gmr_editor::kConfirmOpen);
    EXPECT_EQ(editor->file_job.path, "/tmp/third.gmr");
}

// While a job runs (or a bake records), nothing that replaces, loads or writes the library
// starts, and the click still takes the frame's one action.
TEST_F(MainMenuTest, ActionsThatReplaceTheLibraryAreRefusedWhileAJobRuns)
{
    struct Case {
        std::initializer_list<const char *> path;
    };
    const Case cases[] = {
        {{"File", "New"}},
        {{"File", "Import Library"}},
        {{"File", "Save As.."}},
    };
    editor->import_library = gmr_CreateLibrary();
    gmr_effect_library *import = editor->import_library;
    for (bool modified : {false, true}) {
        library->modified = modified;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(*(c.path.begin() + 1)) + (modified ? ", modified" : ""));
            editor->job_busy = 1;
            ClickMenu(c.path);
            EXPECT_TRUE(editor->action_latch);
            EXPECT_EQ(editor->ReadRequestSlot().code, gmr_editor::request_none);
            EXPECT_FALSE(editor->confirm_pending);
            EXPECT_EQ(editor->import_library, import);
            EXPECT_FALSE(editor->file_job.Pending());
            editor->job_busy = 0;
        }
    }
    // Once the job is over New goes ahead: the question first while changes are unsaved.
    ClickMenu({"File", "New"});
    EXPECT_TRUE(editor->confirm_pending);
    EXPECT_EQ(editor->pending_action, gmr_editor::pending_action_new_library);
    EXPECT_EQ(editor->confirm_message, gmr_editor::kConfirmNewLibrary);
    editor->confirm_pending = false;
    library->modified = 0;
    ClickMenu({"File", "New"});
    EXPECT_EQ(editor->ReadRequestSlot().code, gmr_editor::request_new_library);
    editor->ClearRequest();
    // Quit asks about unsaved changes and is refused while latched.
    library->modified = 1;
    ClickMenu({"File", "Quit"});
    EXPECT_TRUE(editor->confirm_pending);
    EXPECT_EQ(editor->pending_action, gmr_editor::pending_action_quit);
    EXPECT_EQ(editor->confirm_message, gmr_editor::kConfirmClose);
    gmr_FreeLibrary(editor->import_library);
    editor->import_library = nullptr;
}

TEST_F(MainMenuTest, EditMenuRunsTheEditActions)
{
    editor->SelectEffectItem(emitter, effect);
    Frames(1);
    ClickMenu({"Edit", "Clone"});
    EXPECT_EQ(std::string(editor->tree_selection->name.c_str()), "Spray.1");
    EXPECT_EQ(effect->children.size(), 3u);
    ClickMenu({"Edit", "Delete"});
    EXPECT_TRUE(gmr_IsMarkedRemoved(effect->children[2]));
    ClickMenu({"Edit", "Copy"});
    EXPECT_EQ(editor->clipboard_item, editor->tree_selection);
    // A deleted effect comes back from its own entry.
    editor->SelectEffect(second);
    editor->tree_selection = second;
    ClickMenu({"Edit", "Delete"});
    ASSERT_EQ(editor->deleted_items.size(), 1u);
    ClickMenu({"Edit", "Restore Deleted Effects", "Smoke##deleted0"});
    EXPECT_TRUE(editor->deleted_items.empty());
    EXPECT_FALSE(gmr_IsMarkedRemoved(second));
    EXPECT_EQ(editor->selected_effect, second);
}

TEST_F(MainMenuTest, PauseAndOnlyPlaySelectedEmitter)
{
    editor->SelectEffect(effect);
    editor->tree_selection = effect;
    // Paused with the notice posted once while it is listed.
    ClickMenu({"Settings", "Pause"});
    EXPECT_TRUE(editor->preview_paused);
    ASSERT_EQ(editor->notifications.size(), 1u);
    EXPECT_STREQ(editor->notifications[0].title.c_str(), "Notice");
    ClickMenu({"Settings", "Pause"});
    EXPECT_FALSE(editor->preview_paused);
    ClickMenu({"Settings", "Pause"});
    EXPECT_TRUE(editor->preview_paused);
    EXPECT_EQ(editor->notifications.size(), 1u);

    // On with an emitter selected: only the emitter plays, and the mirror follows the setting.
    editor->SelectEffectItem(emitter, effect);
    ClickMenu({"Settings", "Only Play Selected Emitter"});
    EXPECT_TRUE(SettingBool("only_play_selected_emitter"));
    EXPECT_TRUE(editor->only_play_selected);
    EXPECT_TRUE(emitter->state_flags & gmr_state_enabled);
    EXPECT_FALSE(ribbon->state_flags & gmr_state_enabled);
    ClickMenu({"Settings", "Only Play Selected Emitter"});
    EXPECT_FALSE(editor->only_play_selected);
    EXPECT_TRUE(ribbon->state_flags & gmr_state_enabled);
}

// The strip's buttons are 30 wide at scale 1 and act only while their flag is on.
TEST_F(MainMenuTest, ToolbarButtonsFollowTheAvailabilityFlags)
{
    const char *const copy = GMR_ICON_COPY "##toolbar_copy";
    const char *const down = GMR_ICON_MOVE_DOWN "##toolbar_move_down";
    const char *const up = GMR_ICON_MOVE_UP "##toolbar_move_up";
    ImVec2 min, max;
    ASSERT_TRUE(gmr_editor::FindItemRect(copy, &min, &max));
    EXPECT_EQ(max.x - min.x, 30.0f);
    const ImGuiWindow *toolbar = ImGui::FindWindowByName(gmr_editor::kToolbarWindowName);
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->Pos.y, editor->menu_bar_height);
    EXPECT_EQ(toolbar->Size.y, 37.0f);

    // Nothing selected: Copy and the moves are dimmed and do nothing.
    editor->ClearSelection();
    editor->action_latch = false;
    Click(copy);
    Click(down);
    EXPECT_FALSE(editor->clipboard_has_item);
    EXPECT_FALSE(editor->action_latch);

    editor->SelectEffect(effect);
    editor->tree_selection = effect;
    Frames(1);
    Click(copy);
    EXPECT_EQ(editor->clipboard_item, effect);
    editor->action_latch = false;
    Click(down);
    EXPECT_EQ(library->effects[1], effect);
    Frames(1);
    EXPECT_TRUE(editor->can_move_up);
    editor->action_latch = false;
    Click(up);
    EXPECT_EQ(library->effects[0], effect);
    // New through the toolbar: unsaved changes ask first.
    editor->action_latch = false;
    Click(GMR_ICON_NEW "##toolbar_new");
    EXPECT_TRUE(editor->confirm_pending);
}

} // namespace

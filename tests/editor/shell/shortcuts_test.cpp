// Keyboard shortcuts and the tree's arrow keys on headless Dear ImGui frames: which action each
// combination reaches, the one-action-per-press latch, the rows that still act while typing, the
// pause notice, and the held arrow's repeat counted in frames of the real frame loop.

#include <gtest/gtest.h>

#include <imgui.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "editor/ui/imgui_adapter.h"
#include "editor/shell/interface_frame.h"
#include "editor/shell/main_menu.h"
#include "editor/shell/shortcuts.h"
#include "editor_fixture.h"

namespace {

using namespace gmr_editor;

std::vector<std::string> calls;
void Undo(Editor &) { calls.push_back("undo"); }
void Redo(Editor &) { calls.push_back("redo"); }
void Cut(Editor &) { calls.push_back("cut"); }
void Paste(Editor &) { calls.push_back("paste"); }
void AddFolder(Editor &) { calls.push_back("add folder"); }

class ShortcutsTest : public EditorTest
{
protected:
    ImGuiContext *imgui = nullptr;
    TestSeams saved = test_seams;
    gmr_effect_descriptor *effect = nullptr;

    void SetUp() override
    {
        EditorTest::SetUp();
        imgui = CreateHeadlessImGui(editor->layout);
        editor->SetDefaultSettings();
        editor->current_library = gmr_CreateLibrary();
        effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
        gmr_AddEffectToLibrary(editor->current_library, effect);
        test_seams.undo = Undo;
        test_seams.redo = Redo;
        test_seams.remove_emitter_from_effect = Cut;
        test_seams.paste_item = Paste;
        test_seams.add_folder = AddFolder;
        calls.clear();
    }

    void TearDown() override
    {
        test_seams = saved;
        ImGui::DestroyContext(imgui);
        gmr_FreeLibrary(editor->current_library);
        editor->current_library = nullptr;
        EditorTest::TearDown();
    }

    // One interface frame with exactly `keys` down, the shortcuts handled inside it.
    void Frame(const std::vector<int> &keys, bool typing = false)
    {
        ImGuiIO &io = ImGui::GetIO();
        for (bool &down : io.KeysDown) down = false;
        for (int key : keys) io.KeysDown[key] = true;
        io.KeyCtrl = io.KeysDown[Key_LeftCtrl] || io.KeysDown[Key_RightCtrl];
        io.KeyShift = io.KeysDown[Key_LeftShift] || io.KeysDown[Key_RightShift];
        ImGui::NewFrame();
        io.WantTextInput = typing;
        editor->HandleShortcuts();
        ImGui::EndFrame();
    }

    void SetLibraryPath(const char *path)
    {
        editor->current_library->file_path.set_string(path);
    }
};

// What one frame with a combination held did.
struct Outcome {
    std::vector<std::string> calls;
    bool latch;
    float zoom;
    int32_t request;
    int32_t job_kind; // 0: no job posted
    bool confirm;
    int32_t pending_action;
    bool trail_mode;
};

TEST_F(ShortcutsTest, EachCombinationReachesItsActionInTableOrder)
{
    struct Case {
        const char *name;
        std::vector<int> keys;
        bool typing;
        bool modified;
        Outcome expected;
    };
    const float z = 1.0f; // the zoom left alone
    const Case cases[] = {
        {"ctrl z undoes", {Key_LeftCtrl, Key_Z}, false, false, {{"undo"}, true, z, 0, 0, false, 0, false}},
        {"ctrl shift z redoes, not undoes", {Key_LeftCtrl, Key_LeftShift, Key_Z}, false, false, {{"redo"}, true, z, 0, 0, false, 0, false}},
        {"right ctrl does not count", {Key_RightCtrl, Key_Z}, false, false, {{}, false, z, 0, 0, false, 0, false}},
        {"right shift does not count", {Key_LeftCtrl, Key_RightShift, Key_F}, false, false, {{}, false, z, 0, 0, false, 0, false}},
        {"typing skips undo", {Key_LeftCtrl, Key_Z}, true, false, {{}, false, z, 0, 0, false, 0, false}},
        {"ctrl c copies the selection", {Key_LeftCtrl, Key_C}, false, false, {{"copy"}, true, z, 0, 0, false, 0, false}},
        {"ctrl x cuts it", {Key_LeftCtrl, Key_X}, false, false, {{"cut"}, true, z, 0, 0, false, 0, false}},
        {"ctrl v pastes without the latch", {Key_LeftCtrl, Key_V}, false, false, {{"paste"}, false, z, 0, 0, false, 0, false}},
        {"typing skips paste", {Key_LeftCtrl, Key_V}, true, false, {{}, false, z, 0, 0, false, 0, false}},
        {"ctrl shift f adds a folder", {Key_LeftCtrl, Key_LeftShift, Key_F}, false, false, {{"add folder"}, false, z, 0, 0, false, 0, false}},
        {"ctrl shift f while typing", {Key_LeftCtrl, Key_LeftShift, Key_F}, true, false, {{"add folder"}, false, z, 0, 0, false, 0, false}},
        {"f1 zooms to a quarter", {Key_F1}, false, false, {{}, true, 0.25f, 0, 0, false, 0, false}},
        {"f5 to one and a half", {Key_F5}, false, false, {{}, true, 1.5f, 0, 0, false, 0, false}},
        {"f9 while typing", {Key_F9}, true, false, {{}, true, 5.0f, 0, 0, false, 0, false}},
        {"ctrl t toggles trail mode", {Key_LeftCtrl, Key_T}, false, false, {{}, true, z, 0, 0, false, 0, true}},
        {"ctrl n makes a new library", {Key_LeftCtrl, Key_N}, false, false, {{}, false, z, request_new_library, 0, false, 0, false}},
        {"ctrl n asks first when modified", {Key_LeftCtrl, Key_N}, false, true,
         {{}, false, z, 0, 0, true, pending_action_new_library, false}},
        {"p before ctrl z", {Key_LeftCtrl, Key_Z, Key_P}, false, false, {{}, true, z, 0, 0, false, 0, false}},
        {"nothing held", {}, false, false, {{}, false, z, 0, 0, false, 0, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        editor->action_latch = false;
        editor->preview_zoom = 1.0f;
        editor->preview_trail_mode = false;
        gmr_SetDataEntryBool(&editor->settings, "preview_trail_mode", false);
        editor->ClearRequest();
        editor->file_job.state = file_job_idle;
        editor->file_job.kind = file_job_none;
        editor->confirm_pending = false;
        editor->pending_action = pending_action_quit;
        editor->current_library->modified = c.modified;
        editor->tree_selection = effect;
        editor->clipboard_has_item = false;
        editor->can_edit_selection = editor->can_paste = true;

        editor->preview_paused = false;
        Frame({}); // nothing held before: the latch is clear
        Frame(c.keys, c.typing);

        const Outcome &e = c.expected;
        if (editor->clipboard_has_item) calls.push_back("copy");
        EXPECT_EQ(calls, e.calls);
        EXPECT_EQ(editor->action_latch, e.latch);
        EXPECT_EQ(editor->preview_zoom, e.zoom);
        EXPECT_EQ(editor->ReadRequestSlot().code, e.request);
        EXPECT_EQ(editor->file_job.Pending() ? editor->file_job.kind : 0, e.job_kind);
        EXPECT_EQ(editor->confirm_pending, e.confirm);
        if (e.confirm) {
            EXPECT_EQ(editor->pending_action, e.pending_action);
            EXPECT_EQ(editor->confirm_message, kConfirmNewLibrary);
        }
        EXPECT_EQ(editor->preview_trail_mode, e.trail_mode);
        if (e.zoom != z) {
            EXPECT_EQ(gmr__get_setting_float(&editor->settings, "preview_zoom"), e.zoom);
        }
    }
    editor->ClearRequest();
}

// A row whose availability flag is off does not match: the frame counts as nothing held.
TEST_F(ShortcutsTest, UnavailableRowsFallThrough)
{
    editor->can_edit_selection = editor->can_paste = editor->can_move_up = editor->can_move_down = false;
    for (int key : {Key_C, Key_X, Key_V, Key_D, Key_UpArrow, Key_DownArrow}) {
        SCOPED_TRACE(key);
        editor->action_latch = true;
        Frame({Key_LeftCtrl, key});
        EXPECT_FALSE(editor->action_latch);
    }
    editor->action_latch = true;
    Frame({Key_LeftCtrl, Key_LeftShift, Key_C});
    EXPECT_FALSE(editor->action_latch);
    EXPECT_TRUE(calls.empty());
}

// Holding a combination acts once; it acts again only after a frame with nothing of the table
// held. A modifier alone is not a combination.
TEST_F(ShortcutsTest, HeldCombinationActsOncePerPress)
{
    for (int frame = 0; frame < 5; ++frame) Frame({Key_LeftCtrl, Key_Z});
    EXPECT_EQ(calls, std::vector<std::string>{"undo"});
    Frame({Key_LeftCtrl});
    EXPECT_FALSE(editor->action_latch);
    Frame({Key_LeftCtrl, Key_Z});
    EXPECT_EQ(calls, (std::vector<std::string>{"undo", "undo"}));

    // Switching straight to another latched combination does not act either.
    Frame({Key_LeftCtrl, Key_LeftShift, Key_Z});
    EXPECT_EQ(calls.size(), 2u);
}

// Refused actions still set the latch, so a job that ends while the keys stay down starts nothing
// before they are released.
TEST_F(ShortcutsTest, RefusedFileShortcutsStillLatch)
{
    for (int key : {Key_O, Key_S}) {
        SCOPED_TRACE(key);
        for (bool modified : {false, true}) {
            editor->current_library->modified = modified;
            editor->job_busy = 1;
            Frame({});
            Frame(key == Key_S ? std::vector<int>{Key_LeftCtrl, Key_LeftShift, key} : std::vector<int>{Key_LeftCtrl, key});
            EXPECT_TRUE(editor->action_latch);
            editor->job_busy = 0;
            Frame(key == Key_S ? std::vector<int>{Key_LeftCtrl, Key_LeftShift, key} : std::vector<int>{Key_LeftCtrl, key});
            EXPECT_FALSE(editor->file_job.Pending());
            EXPECT_FALSE(editor->confirm_pending);
        }
    }
}

// A new library frees the open one: never while a job or the bake thread holds it.
TEST_F(ShortcutsTest, NewLibraryWaitsForJobsAndBakes)
{
    struct Case {
        const char *name;
        bool job_busy;
        bool bake;
    };
    for (const Case &c : {Case{"job busy", true, false}, Case{"bake running", false, true}}) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> finish{false};
        editor->job_busy = c.job_busy;
        if (c.bake)
            editor->bake_thread = std::thread([&finish] {
                while (!finish.load()) std::this_thread::yield();
            });
        for (bool modified : {false, true}) {
            editor->current_library->modified = modified;
            Frame({Key_LeftCtrl, Key_N});
            EXPECT_EQ(editor->ReadRequestSlot().code, request_none);
            EXPECT_FALSE(editor->confirm_pending);
        }
        finish = true;
        if (editor->bake_thread.joinable()) editor->bake_thread.join();
        editor->job_busy = 0;
    }
    Frame({Key_LeftCtrl, Key_N});
    EXPECT_TRUE(editor->confirm_pending);
}

// Save As records the library's path in the recent files once its job is posted; a library
// without one records nothing, which keeps the library the next start opens.
TEST_F(ShortcutsTest, SaveAsRecordsOnlyARealPath)
{
    gmr_SetDataEntryString(&editor->settings, "load_last_file_path", "/keep/Effects.gmr");
    Frame({Key_LeftCtrl, Key_LeftShift, Key_S});
    EXPECT_STREQ(gmr__get_setting_string(&editor->settings, "load_last_file_path"), "/keep/Effects.gmr");

    editor->file_job.state = file_job_idle;
    SetLibraryPath("/work/fire.gmr");
    Frame({});
    Frame({Key_LeftCtrl, Key_LeftShift, Key_S});
    if (editor->file_job.Pending()) {
        EXPECT_EQ(editor->file_job.kind, file_job_save_library_as);
        EXPECT_EQ(editor->file_job.path, "/work/fire.gmr");
        EXPECT_STREQ(gmr__get_setting_string(&editor->settings, "recent1"), "/work/fire.gmr");
    } else {
        EXPECT_STREQ(gmr__get_setting_string(&editor->settings, "load_last_file_path"), "/keep/Effects.gmr");
    }
}

// Releasing N steps the paused preview, but not while a text field has the keyboard (the N is a
// letter typed); Shift+E is held only with the left Shift and without Ctrl.
TEST_F(ShortcutsTest, StepAndShiftEFlags)
{
    Frame({Key_N}, true);
    Frame({}, true);
    EXPECT_FALSE(editor->step_frame) << "typed into the field";
    Frame({Key_N});
    EXPECT_FALSE(editor->step_frame);
    Frame({});
    EXPECT_TRUE(editor->step_frame);

    Frame({Key_LeftShift, Key_E});
    EXPECT_TRUE(editor->shift_e_held);
    Frame({Key_LeftCtrl, Key_LeftShift, Key_E});
    EXPECT_FALSE(editor->shift_e_held);
    Frame({Key_RightShift, Key_E});
    EXPECT_FALSE(editor->shift_e_held);
    Frame({Key_LeftShift, Key_E}, true);
    EXPECT_FALSE(editor->shift_e_held);
}

// P pauses; with nothing on the stage the notice is posted, and pausing again while it is still
// listed posts no second one.
TEST_F(ShortcutsTest, PauseNoticeIsPostedOnce)
{
    for (int press = 0; press < 3; ++press) {
        Frame({Key_P});
        Frame({Key_P}); // held: one toggle per press
        Frame({});
    }
    EXPECT_TRUE(editor->preview_paused);
    ASSERT_EQ(editor->notifications.size(), 1u);
    EXPECT_STREQ(editor->notifications[0].title.c_str(), "Notice");
    Frame({Key_P}, true);
    EXPECT_TRUE(editor->preview_paused) << "P types into a text field instead";
}

//-----------------------------------------------------------------------------
// Tree navigation keys
//-----------------------------------------------------------------------------

class TreeKeysTest : public ShortcutsTest
{
protected:
    gmr_effect_descriptor *rows[3] = {};

    void SetUp() override
    {
        ShortcutsTest::SetUp();
        rows[0] = effect;
        rows[1] = gmr_AddEffectToLibrary(editor->current_library, gmr_CreateEffectDescriptor(gmr_descriptor_effect));
        rows[2] = gmr_AddFolder(editor->current_library, "Folder");
        for (gmr_effect_descriptor *row : rows) editor->library_rows.push_back(row);
        test_seams.select_item_at_cursor = [](Editor &e) { calls.push_back(std::to_string(e.tree_cursor)); };
    }

    void KeysFrame(std::initializer_list<int> keys)
    {
        ImGuiIO &io = ImGui::GetIO();
        for (bool &down : io.KeysDown) down = false;
        for (int key : keys) io.KeysDown[key] = true;
        ImGui::NewFrame();
        editor->HandleTreeNavigationKeys();
        ImGui::EndFrame();
    }
};

TEST_F(TreeKeysTest, ArrowsPickTheFirstOrLastRowWithNothingSelected)
{
    struct Case {
        const char *name;
        int key;
        int selected; // row index, -1 none, -2 a stale pointer
        int32_t cursor;
        const char *expected;
    };
    uint32_t stale_tag = 0;
    const Case cases[] = {
        {"down from nothing", Key_DownArrow, -1, 2, "0"},
        {"up from nothing", Key_UpArrow, -1, 0, "2"},
        {"up from a stale selection", Key_UpArrow, -2, 0, "2"},
        {"down one", Key_DownArrow, 0, 0, "1"},
        {"down stops at the last row", Key_DownArrow, 2, 2, "2"},
        {"up stops at the first row", Key_UpArrow, 0, 0, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        editor->tree_selection = c.selected >= 0 ? rows[c.selected] : c.selected == -2 ? (gmr_effect_descriptor *)&stale_tag : nullptr;
        editor->tree_cursor = c.cursor;
        KeysFrame({});
        KeysFrame({c.key});
        EXPECT_EQ(calls, std::vector<std::string>{c.expected});
        EXPECT_TRUE(editor->tree_repeat_active);
        if (c.selected == -2) {
            EXPECT_EQ(editor->tree_selection, nullptr);
        }
    }
    KeysFrame({});
    EXPECT_FALSE(editor->tree_repeat_active);
}

// Escape raises the close request for the next frame's modals; one that no modal took is gone a
// frame later, so it cannot close a question asked afterwards.
TEST_F(TreeKeysTest, EscapeRaisesTheCloseRequestForOneFrame)
{
    KeysFrame({Key_Escape});
    EXPECT_TRUE(editor->close_popups_request);
    KeysFrame({Key_Escape});
    EXPECT_FALSE(editor->close_popups_request) << "held, not pressed again";
    KeysFrame({});
    EXPECT_FALSE(editor->close_popups_request);
}

// Right opens the selected node; Left closes an open node with children, else the node the item
// sits in, or for a top-level item the folder itself or the selected effect.
TEST_F(TreeKeysTest, LeftAndRightOpenAndCloseNodes)
{
    gmr_effect_descriptor *emitter = gmr_CreateEffectDescriptor(gmr_descriptor_particle_emitter);
    gmr_AddEmitter(effect, emitter, gmr_descriptor_particle_emitter);
    editor->EnsureItemStates(editor->current_library);
    auto state = [&](gmr_effect_descriptor *item) { return editor->FindItemState(gmr_GetUserData(item)); };
    editor->selected_effect = effect;

    editor->tree_selection = effect;
    KeysFrame({Key_RightArrow});
    EXPECT_TRUE(state(effect)->tree_force_open);

    struct Case {
        const char *name;
        gmr_effect_descriptor *selected;
        bool open;
        gmr_effect_descriptor *closed;
    };
    const Case cases[] = {
        {"an open effect with an emitter", effect, true, effect},
        {"an emitter closes its effect", emitter, false, effect},
        {"a top-level folder closes itself", rows[2], false, rows[2]},
        {"a closed top-level effect closes the selected effect", rows[1], false, effect},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (gmr_effect_descriptor *item : {effect, emitter, rows[1], rows[2]}) state(item)->tree_force_closed = false;
        state(c.selected)->tree_node_open = c.open;
        editor->tree_selection = c.selected;
        KeysFrame({});
        KeysFrame({Key_LeftArrow});
        EXPECT_TRUE(state(c.closed)->tree_force_closed);
    }

    // Without a selected effect neither key does anything, and a stale one is cleared.
    uint32_t stale_tag = 0;
    editor->selected_effect = (gmr_effect_descriptor *)&stale_tag;
    state(effect)->tree_force_open = false;
    editor->tree_selection = effect;
    KeysFrame({});
    KeysFrame({Key_RightArrow});
    EXPECT_FALSE(state(effect)->tree_force_open);
    EXPECT_EQ(editor->selected_effect, nullptr);
}

// In the frame loop a held arrow moves at once, waits 25 frames, then moves every 6; a new press
// after a release moves at once again.
class TreeRepeatLoopTest : public FrameLoopTest
{
protected:
    static void HoldDown(Editor &, void *user)
    {
        ImGuiIO &io = ImGui::GetIO();
        for (bool &down : io.KeysDown) down = false;
        io.KeysDown[Key_DownArrow] = *(bool *)user;
    }
};

TEST_F(TreeRepeatLoopTest, HeldArrowRepeatsByFrames)
{
    for (int i = 0; i < 3; ++i) AddEffect();
    static std::vector<int> moves;
    static int frame_number = 0;
    moves.clear();
    test_seams.select_item_at_cursor = [](Editor &) { moves.push_back(frame_number); };
    test_seams.build_visible_tree_list = [](Editor &e) {
        e.library_rows.resize(0);
        for (int i = 0; i < 100; ++i) e.library_rows.push_back(e.current_library->effects[0]);
    };
    test_seams.build_visible_tree_list(*editor);
    editor->first_row_selected = true;
    bool held = false;
    before_new_frame = {HoldDown, &held};
    for (frame_number = 0; frame_number < 3; ++frame_number) Frame(16667);
    held = true;
    for (frame_number = 0; frame_number < 44; ++frame_number) Frame(16667);
    EXPECT_EQ(moves, (std::vector<int>{0, 31, 37, 43}));

    moves.clear();
    held = false;
    Frame(16667);
    held = true;
    frame_number = 0;
    Frame(16667);
    EXPECT_EQ(moves, std::vector<int>{0});
    before_new_frame = {};
}

} // namespace

// The background file jobs without a renderer: load-error texts, the request rules, and whole job
// cycles stepped frame by frame, with the dialogs answered through the tests' hook and the
// example library (and copies of it with corrupted bytes) as the files.

#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editor/library_internals.h"

#include "editor/files/file_jobs.h"
#include "editor/files/library_save.h"
#include "editor/files/recovery.h"
#include "editor/files/settings.h"
#include "editor/shell/popups.h"
#include "editor/shell/stage_guard.h"
#include "editor/library/tree_drag_drop.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/support.h"
#include "editor_fixture.h"
#include "tests/glimmora/text_composer.h"
#include "hostile_files.h"

#ifndef GMR_TEST_PROGRAM_FOLDER
#error "the file job tests read the example library beside the program"
#endif

namespace {

using namespace gmr_editor;

const std::string kExampleLibrary = std::string(GMR_TEST_PROGRAM_FOLDER) + "Effects.gmr";

// Where a package's inventory keeps one entry's name and size.
struct InventoryEntry {
    std::string name;
    size_t name_at;
    size_t size_at;
};

std::vector<InventoryEntry> ReadInventory(const Bytes &bytes)
{
    std::vector<InventoryEntry> entries;
    uint64_t at = 0;
    memcpy(&at, bytes.data() + 16, sizeof(at));
    uint32_t count = 0;
    memcpy(&count, bytes.data() + at + 4, sizeof(count));
    at += 8;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        memcpy(&length, bytes.data() + at, sizeof(length));
        at += 4;
        entries.push_back({std::string((const char *)bytes.data() + at), (size_t)at, (size_t)(at + length)});
        at += length + 16;
    }
    return entries;
}

InventoryEntry FindEntry(const Bytes &bytes, const std::string &name)
{
    for (const InventoryEntry &entry : ReadInventory(bytes))
        if (entry.name == name) return entry;
    ADD_FAILURE() << "the example library has no entry " << name;
    return {};
}

// The example library with one entry's bytes placed past the end of the file.
Bytes WithEntryPastTheEnd(Bytes bytes, const std::string &name)
{
    const uint64_t huge = 1ull << 40;
    memcpy(bytes.data() + FindEntry(bytes, name).size_at, &huge, sizeof(huge));
    return bytes;
}

class FileJobTest : public FrameLoopTest
{
protected:
    TempFolder folder;
    std::vector<FileDialogRequest> dialogs; // what the jobs asked, in order
    std::optional<std::string> dialog_answer;
    std::string example; // the example library, copied into the test's folder

    void SetUp() override
    {
        FrameLoopTest::SetUp();
        example = folder.file("Effects.gmr");
        ASSERT_TRUE(std::filesystem::copy_file(kExampleLibrary, example));
        editor->current_library = gmr_CreateLibrary();
        editor->SetDefaultSettings();
        file_dialog_test_hook = [this](const FileDialogRequest &request) {
            dialogs.push_back(request);
            return dialog_answer;
        };
    }

    void TearDown() override
    {
        file_dialog_test_hook = nullptr;
        if (editor->file_job.thread.joinable()) {
            ADD_FAILURE() << "a job was left running";
            editor->ClearRequest();
            editor->file_job.thread.join();
        }
        if (editor->file_job.loaded_library) gmr_FreeLibrary(editor->file_job.loaded_library);
        if (editor->file_job.retiring_library) gmr_FreeLibrary(editor->file_job.retiring_library);
        if (editor->import_library) gmr_FreeLibrary(editor->import_library);
        FrameLoopTest::TearDown();
    }

    // Frames until the pending job completes; the bound only keeps a broken job from hanging.
    bool RunJob()
    {
        const uint32_t completed = editor->file_job.completed;
        for (int frame = 0; frame < 100000 && editor->file_job.completed == completed; ++frame) Frame(16667);
        return editor->file_job.completed != completed;
    }

    void LoadFile(const std::string &path)
    {
        editor->action_latch = false;
        ASSERT_TRUE(editor->PostFileJob(file_job_load_library, path.c_str(), kLoadingLibraryMessage));
        ASSERT_TRUE(RunJob());
    }

    void ClearNotifications()
    {
        for (Notification &notification : editor->notifications) gmr__stream_free(&notification.body);
        editor->notifications.resize(0);
    }

    std::vector<std::string> NotificationTitles() const
    {
        std::vector<std::string> titles;
        for (const Notification &notification : editor->notifications) titles.push_back(notification.title.c_str());
        return titles;
    }

    std::string LibraryFilePath() const
    {
        const gmr_stream &path = editor->current_library->file_path;
        return path.data ? std::string(path.data) : std::string();
    }

    // The example library open, its first effect selected and playing in the preview.
    gmr_effect_descriptor *OpenAndPlayFirstEffect()
    {
        LoadFile(example);
        gmr_effect_descriptor *effect = editor->current_library->effects[0];
        editor->SelectEffect(effect);
        editor->preview_paused = false;
        Frame(16667);
        EXPECT_TRUE(StageHasActiveEffect(editor->preview_stage));
        EXPECT_EQ(editor->selected_effect, effect);
        return effect;
    }

    bool FilePopupShown() const
    {
        const ImGuiWindow *window = ImGui::FindWindowByName(kFilePopupName);
        return window && window->Active;
    }
};

TEST(LibraryLoadErrorText, OneLinePerBitInTheListedOrder)
{
    struct Case {
        uint32_t bits;
        const char *text;
    };
    const Case cases[] = {
        {0x0, ""},
        {0x2, "Data could not be loaded\n"},
        {0x18, "Error loading shapes\nSome data not loaded\n"},
        {0x5, "Could not add shape\nIncorrect package format\n"}, // the shape line comes first
        {0x600, "No inventory for the package was found\nInvalid inventory\n"},
        {0x800, ""},                          // the old-version mark is never shown
        {0x1000, "Too many effects and emitters for one load\n"},
        {0x2000 | 0x40, "Unable to read file\n"}, // bits past the table are ignored
        {0x7FF, "Could not add shape\nIncorrect package format\nData could not be loaded\nError loading shapes\n"
                "Some data not loaded\nUnable to open file\nUnable to read file\nWrong file size\nInvalid format\n"
                "No inventory for the package was found\nInvalid inventory\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(LibraryLoadErrorText(c.bits), c.text) << std::hex << c.bits;
}

TEST_F(FileJobTest, RequestsFollowTheLatchThePendingJobAndTheLibrarysFile)
{
    const std::string writable = folder.file("Mine.gmr");
    const std::string missing_folder = folder.file("missing/Mine.gmr");
    const std::string recovery = folder.file("Mine.gmr_r");
    enum Request { open, save };
    struct Case {
        const char *name;
        Request request;
        bool latch, pending;
        std::string path; // the library's file; "" for none
        bool modified;
        int32_t kind;         // posted job, file_job_none for none
        const char *message;  // its popup line
        bool confirm;         // the unsaved-changes popup asks first
        const char *recent;   // "recent1" afterwards
    };
    const Case cases[] = {
        {"open while latched", open, true, false, "", false, file_job_none, "", false, ""},
        {"open while a job is pending", open, false, true, "", false, file_job_none, "", false, ""},
        {"open", open, false, false, writable, false, file_job_load_library, kLoadingLibraryMessage, false, ""},
        {"open with unsaved changes", open, false, false, writable, true, file_job_none, "", true, ""},
        {"save while latched", save, true, false, writable, true, file_job_none, "", false, ""},
        {"save to its own file", save, false, false, writable, true, file_job_save_library, kSavingLibraryMessage, false,
         writable.c_str()},
        {"save into a folder that cannot be written", save, false, false, missing_folder, true,
         file_job_save_library_as, kSavingAsMessage, false, missing_folder.c_str()},
        {"save a recovered library", save, false, false, recovery, true, file_job_save_library_as, kSavingAsMessage,
         false, ""},
        {"save a library never saved", save, false, false, "", true, file_job_save_library_as, kSavingAsMessage, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gmr_SetDataEntryString(&editor->settings, "recent1", "");
        editor->action_latch = c.latch;
        editor->file_job.state = c.pending ? file_job_posted : file_job_idle;
        editor->file_job.kind = file_job_none;
        editor->file_job.path = "before";
        editor->file_job.message.clear();
        editor->confirm_pending = false;
        gmr_effect_library *library = editor->current_library;
        library->file_path.assign(c.path.c_str(), c.path.size() + 1);
        library->has_file = !c.path.empty();
        library->modified = c.modified;

        if (c.request == open) editor->RequestOpenLibrary();
        else editor->RequestSaveLibrary();

        EXPECT_TRUE(editor->action_latch) << "every request sets the latch";
        EXPECT_EQ(editor->file_job.kind, c.kind);
        if (c.kind != file_job_none) {
            EXPECT_TRUE(editor->file_job.Pending());
            EXPECT_EQ(editor->file_job.message, c.message);
            EXPECT_EQ(editor->file_job.path, c.request == open ? "" : c.path);
        } else {
            EXPECT_EQ(editor->file_job.path, "before");
        }
        EXPECT_EQ(editor->confirm_pending, c.confirm);
        if (c.confirm) {
            EXPECT_EQ(editor->pending_action, pending_action_open_dialog);
            EXPECT_EQ(editor->confirm_message, kConfirmOpen);
        }
        EXPECT_STREQ(gmr__get_setting_string(&editor->settings, "recent1"), c.recent);
    }
    editor->file_job.state = file_job_idle;
    editor->file_job.kind = file_job_none;
}

TEST_F(FileJobTest, CancelledDialogsCompleteSilentlyAndChangeNothing)
{
    gmr_effect_library *library = editor->current_library;
    const std::string path = folder.file("Kept.gmr");
    library->file_path.assign(path.c_str(), path.size() + 1);
    library->file_name.set("Kept.gmr");
    library->modified = 1;
    gmr_SetDataEntryString(&editor->settings, "recent1", "");

    struct Case {
        const char *name;
        void (Editor::*request)();
        int32_t kind;
        const char *title;
        bool save;
        std::vector<std::string> patterns;
    };
    const Case cases[] = {
        {"open", &Editor::RequestOpenLibrary, file_job_load_library, kLoadDialogTitle, false, {"*.zip", "*.gmr"}},
        {"save as", &Editor::RequestSaveLibrary, file_job_save_library_as, kSaveDialogTitle, true, {"*.gmr"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        dialog_answer = "";
        library->modified = c.kind == file_job_load_library ? 0 : 1; // an unsaved library would ask first
        editor->action_latch = false;
        ((*editor).*c.request)();
        ASSERT_EQ(editor->file_job.kind, c.kind);
        // A second request while the first is pending is refused, even with the latch clear.
        editor->action_latch = false;
        EXPECT_FALSE(editor->PostFileJob(file_job_load_library, example.c_str(), kLoadingLibraryMessage));
        EXPECT_EQ(editor->file_job.kind, c.kind);

        ASSERT_TRUE(RunJob());
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].title, c.title);
        EXPECT_EQ(dialogs[0].save, c.save);
        EXPECT_EQ(dialogs[0].patterns, c.patterns);
        EXPECT_EQ(dialogs[0].description, kDialogDescription);
        EXPECT_EQ(editor->file_job.last_kind, c.kind);
        EXPECT_EQ(editor->file_job.last_result, file_job_result_cancelled);
        EXPECT_EQ(editor->current_library, library);
        EXPECT_EQ(LibraryFilePath(), path);
        EXPECT_EQ(library->modified, c.kind == file_job_load_library ? 0 : 1);
        EXPECT_TRUE(editor->notifications.empty());
        EXPECT_FALSE(editor->error_pending);
        // Save records the library's path when it is asked for; a cancelled open records nothing.
        EXPECT_STREQ(gmr__get_setting_string(&editor->settings, "recent1"), c.save ? path.c_str() : "");
        EXPECT_FALSE(editor->file_job.Pending());
        EXPECT_EQ(editor->job_busy.load(), 0);
        EXPECT_EQ(editor->file_job.library_loading.load(), 0);
    }
    // Save As starts in the library's folder (or the fallbacks) with its file name.
    const std::string suggested = dialogs[0].default_path;
    EXPECT_EQ(suggested.substr(suggested.size() - strlen("Kept.gmr")), "Kept.gmr");
}

// A load lets go of nothing until its file is chosen: cancelling its dialog leaves the selected
// effect playing in the preview, and the Import Library window's preview effect, where they were.
TEST_F(FileJobTest, CancellingALoadsDialogKeepsTheSelectionAndThePlayingPreview)
{
    gmr_effect_descriptor *effect = OpenAndPlayFirstEffect();
    gmr_effect_library *library = editor->current_library;

    const struct {
        const char *name;
        int32_t kind;
    } cases[] = {{"open", file_job_load_library}, {"import", file_job_load_import_library}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        editor->import_preview_effect = effect; // stands for the Import Library window's preview
        dialogs.clear();
        dialog_answer = "";
        editor->action_latch = false;
        ASSERT_TRUE(editor->PostFileJob(c.kind, "", kLoadingLibraryMessage));
        ASSERT_TRUE(RunJob());
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(editor->file_job.last_result, file_job_result_cancelled);
        EXPECT_EQ(editor->current_library, library);
        EXPECT_EQ(editor->preview_library, library);
        EXPECT_EQ(editor->selected_effect, effect);
        EXPECT_EQ(editor->import_preview_effect, effect);
        EXPECT_TRUE(StageHasActiveEffect(editor->preview_stage)) << "the preview still plays";
        EXPECT_GT(Frame(16667).preview_advances, 0u);
        EXPECT_EQ(editor->file_job.library_loading.load(), 0);
    }
    editor->import_preview_effect = nullptr;
}

TEST_F(FileJobTest, AChosenLibraryReplacesTheOpenOne)
{
    gmr_effect_library *old = editor->current_library;
    dialog_answer = example;
    editor->RequestOpenLibrary();
    ASSERT_TRUE(RunJob());
    ASSERT_NE(editor->current_library, old);
    EXPECT_EQ(editor->file_job.last_result, file_job_result_done);
    EXPECT_EQ(editor->current_library->effects.current_size, 3u);
    EXPECT_EQ(LibraryFilePath(), example);
    EXPECT_STREQ(editor->current_library->file_name.c_str(), "Effects.gmr");
    EXPECT_EQ(editor->current_library->has_file, 1);
    EXPECT_EQ(editor->current_library->modified, 0);
    EXPECT_STREQ(editor->library_tab_title.c_str(), "Effects.gmr###effect_library_tab");
    EXPECT_STREQ(gmr__get_setting_string(&editor->settings, "recent1"), example.c_str());
    EXPECT_EQ(std::string(editor->recovery_file_path.c_str()), folder.file("Effects.gmr_r"));
    EXPECT_EQ(editor->preview_library, editor->current_library);
    EXPECT_EQ(editor->gpu_graph_upload_flags[0], 1);
    EXPECT_EQ(editor->gpu_graph_upload_flags[1], 1);
    for (gmr_effect_descriptor *item : editor->current_library->effects)
        EXPECT_NE(editor->FindItemState(gmr_GetUserData(item)), nullptr) << "every item has its edit state";
    EXPECT_FALSE(editor->error_pending);
    EXPECT_TRUE(editor->notifications.empty());

    // An effect's history starts when it is first selected, from the effect as it was loaded; the
    // open itself snapshots none (a snapshot copies all of an effect's graphs) but that of the
    // effect it selects to play.
    for (gmr_effect_descriptor *item : editor->current_library->effects)
        EXPECT_EQ(editor->FindItemState(gmr_GetUserData(item))->entries.current_size, item == editor->selected_effect ? 1u : 0u)
            << item->name.c_str();
    gmr_effect_descriptor *effect = editor->current_library->effects[1];
    editor->SelectEffect(effect);
    const ItemEditorState *state = editor->FindItemState(gmr_GetUserData(effect));
    ASSERT_EQ(state->entries.current_size, 1u);
    EXPECT_EQ(state->revision_index, 0u);
    EXPECT_EQ(std::string(state->entries.data[0].description.data), std::string(effect->name.data) + ": Initial revision.###");
    EXPECT_EQ(editor->FindItemState(gmr_GetUserData(editor->current_library->effects[2]))->entries.current_size, 0u);
}

// A loaded library's item states are made on the job's thread under ids set aside when the job
// started: an item given a state by the interface while the job runs keeps an id that no loaded
// item has, and every loaded item's state names its effect and its parent as the tree has them.
// A load that is refused leaves the open library's states as they were.
TEST_F(FileJobTest, LoadedItemStatesAreLinkedAndTheirIdsMeetNoneGivenMeanwhile)
{
    gmr_effect_descriptor *outsider = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    editor->action_latch = false;
    ASSERT_TRUE(editor->PostFileJob(file_job_load_library, example.c_str(), kLoadingLibraryMessage));
    Frame(16667);
    ASSERT_TRUE(editor->file_job.thread.joinable()) << "the job runs";
    editor->CreateItemState(outsider);
    const uint64_t outsider_id = gmr_GetUserData(outsider);
    EXPECT_NE(outsider_id, 0u);
    ASSERT_TRUE(RunJob());
    ASSERT_EQ(editor->file_job.last_result, file_job_result_done);

    struct Visit {
        gmr_effect_descriptor *item, *root, *parent;
    };
    std::vector<Visit> stack;
    for (gmr_effect_descriptor *item : editor->current_library->effects)
        stack.push_back({item, item, nullptr});
    std::vector<uint64_t> ids;
    while (!stack.empty()) {
        const Visit visit = stack.back();
        stack.pop_back();
        SCOPED_TRACE(visit.item->name.c_str());
        const uint64_t id = gmr_GetUserData(visit.item);
        EXPECT_NE(id, outsider_id);
        ids.push_back(id);
        const ItemEditorState *state = editor->FindItemState(id);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->root_item, visit.root);
        EXPECT_EQ(state->parent_item, visit.parent);
        // A folder's children are roots of their own.
        const bool folder = visit.item->type == gmr_descriptor_folder;
        for (gmr_effect_descriptor *child : visit.item->children)
            stack.push_back({child, folder ? child : visit.root, folder ? nullptr : visit.item});
    }
    EXPECT_GT(ids.size(), editor->current_library->effects.current_size) << "the example library has emitters";
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "no two items share an id";
    EXPECT_EQ(editor->FindItemState(outsider_id), nullptr);
    EXPECT_EQ(editor->edit_states.size(), ids.size());
    EXPECT_EQ(editor->file_job.loaded_item_states.size(), 0u) << "the job's states went to the open library";
    gmr_FreeEffectDescriptor(outsider);

    // A file its check refuses: the open library and its states stay as they were.
    const std::string broken = folder.file("broken.gmr");
    Bytes bytes = ReadBytes(kExampleLibrary);
    ASSERT_FALSE(bytes.empty());
    gmr_effect_library *open = editor->current_library;
    const uint32_t states = editor->edit_states.size();
    bytes.resize(bytes.size() / 2);
    WriteBytes(broken, bytes.data(), bytes.size());
    LoadFile(broken);
    EXPECT_TRUE(editor->error_pending);
    EXPECT_EQ(editor->current_library, open);
    EXPECT_EQ(editor->edit_states.size(), states);
    EXPECT_EQ(editor->file_job.loaded_item_states.size(), 0u);
    for (gmr_effect_descriptor *item : open->effects)
        EXPECT_NE(editor->FindItemState(gmr_GetUserData(item)), nullptr) << item->name.c_str();
}

// The check a load makes before it lets the open library go reads only the package's header and
// inventory, and refuses what the library's own check (which reads the whole library text)
// refuses, with the same bits.
TEST_F(FileJobTest, TheCheckBeforeALoadRefusesWhatTheLibrarysOwnCheckRefuses)
{
    const Bytes example = ReadBytes(kExampleLibrary);
    ASSERT_FALSE(example.empty());
    Bytes no_text = example;
    memcpy(no_text.data() + FindEntry(no_text, "data.txt").name_at, "datX", 4);
    Bytes not_a_package = example;
    not_a_package[0] = 'X';
    Bytes no_inventory = example;
    const uint64_t beyond = example.size() + 1;
    memcpy(no_inventory.data() + 16, &beyond, sizeof(beyond));
    const struct {
        const char *name;
        Bytes bytes; // empty: no file at all
        uint32_t bits;
    } cases[] = {
        {"the example library", example, 0},
        {"no file", {}, gmr_error_flag_unable_to_read_file},
        {"shorter than a header", Bytes(example.begin(), example.begin() + 40), gmr_error_flag_wrong_file_size},
        {"not a package", not_a_package, gmr_error_flag_invalid_format},
        {"no inventory", no_inventory, gmr_error_flag_no_inventory},
        {"cut short", Bytes(example.begin(), example.begin() + example.size() / 2), gmr_error_flag_no_inventory},
        {"no library text", no_text, gmr_error_flag_data_not_loaded},
        {"the library text past the end", WithEntryPastTheEnd(example, "data.txt"), gmr_error_flag_data_not_loaded},
        {"a shape past the end", WithEntryPastTheEnd(example, "spark.png"), 0},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("check" + std::to_string(index++) + ".gmr");
        if (!c.bytes.empty()) WriteBytes(path, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(CheckLibraryFile(path.c_str()), c.bits);
        EXPECT_EQ(CheckLibraryFile(path.c_str()), gmr_ValidateEffectLibraryPackage(path.c_str()));
    }
}

// The example library with `count` of its "loop_length=" keys misspelt, each line left out by
// the reader.
Bytes WithMisspeltKeys(Bytes bytes, int count)
{
    const std::string key = "\nloop_length=";
    for (int i = 0; i < count; ++i) {
        const auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
        if (at == bytes.end()) {
            ADD_FAILURE() << "the example library has too few loop_length lines";
            break;
        }
        *(at + 5) = 'X'; // "loop_Xength="
    }
    return bytes;
}

// A file refused by validation leaves the open library; one that loads with errors beyond 0x10 is
// replaced by a new empty library; 0x10 alone and an old version are used, and 0x10 says how many
// lines were left out. Every error names the file and says what was kept.
TEST_F(FileJobTest, LoadOutcomesByTheFilesErrors)
{
    const Bytes example = ReadBytes(kExampleLibrary);
    ASSERT_FALSE(example.empty());
    Bytes no_text = example;
    memcpy(no_text.data() + FindEntry(no_text, "data.txt").name_at, "datX", 4);
    Bytes old_version = example;
    const uint32_t version = 3;
    memcpy(old_version.data() + 4, &version, sizeof(version));

    enum Message { none, kept_open, emptied, damaged };
    struct Case {
        const char *name;
        Bytes bytes; // empty: no file at all
        uint32_t result;
        enum { kept, replaced, emptied } library;
        Message message;
        uint32_t damaged_lines;
        std::vector<std::string> notifications;
    };
    const Case cases[] = {
        {"no file", {}, 0x40, Case::kept, kept_open, 0, {}},
        {"no library text", no_text, 0x2, Case::kept, kept_open, 0, {}},
        {"an entry lost past the end", WithEntryPastTheEnd(example, "stats.struct"), 0x10, Case::replaced, damaged, 0,
         {}},
        {"one damaged line", WithMisspeltKeys(example, 1), 0x10, Case::replaced, damaged, 1, {}},
        {"three damaged lines", WithMisspeltKeys(example, 3), 0x10, Case::replaced, damaged, 3, {}},
        {"a shape lost past the end", WithEntryPastTheEnd(example, "spark.png"), 0x18, Case::emptied, emptied, 0,
         {}},
        {"an old version", old_version, 0x0, Case::replaced, none, 0, {kOldVersionTitle}},
        // The inventory says only where an entry lies: entries over the same bytes would each be
        // read whole, a megabyte of file costing gigabytes.
        {"author notes entries over the same bytes", hostile_files::SharedNotesLibrary(300, 4096), 0x400, Case::kept,
         kept_open, 0, {}},
        {"shape entries over the same bytes", hostile_files::SharedShapesLibrary(300, 4096), 0x400, Case::kept, kept_open,
         0, {}},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("case" + std::to_string(index++) + ".gmr");
        if (!c.bytes.empty()) WriteBytes(path, c.bytes.data(), c.bytes.size());
        // The open library: one effect, so that keeping it shows.
        gmr_effect_library *before = editor->current_library;
        if (before->effects.current_size == 0) AddEffect();
        const uint32_t effects_before = before->effects.current_size;
        editor->error_pending = false;
        editor->error_message.clear();
        ClearNotifications();

        LoadFile(path);
        EXPECT_EQ(editor->file_job.last_result, (int32_t)c.result);
        std::string error;
        switch (c.message) {
        case none: break;
        case kept_open: error = LoadFailureText(path, c.result, load_kept_open_library); break;
        case emptied: error = LoadFailureText(path, c.result, load_kept_new_library); break;
        case damaged: error = DamagedLoadText(path, c.damaged_lines, false); break;
        }
        EXPECT_EQ(editor->error_pending, !error.empty());
        EXPECT_EQ(editor->error_message, error);
        if (!error.empty()) {
            EXPECT_NE(editor->error_message.find("\"case"), std::string::npos) << "the file is named";
        }
        EXPECT_EQ(NotificationTitles(), c.notifications);
        EXPECT_EQ(editor->file_job.old_version_notice, 0);
        EXPECT_EQ(editor->file_job.loaded_library, nullptr);
        switch (c.library) {
        case Case::kept:
            EXPECT_EQ(editor->current_library, before);
            EXPECT_EQ(editor->current_library->effects.current_size, effects_before);
            break;
        case Case::replaced:
            EXPECT_EQ(editor->current_library->effects.current_size, 3u);
            EXPECT_EQ(LibraryFilePath(), path);
            EXPECT_EQ(gmr_GetLibraryDamagedLineCount(editor->current_library), c.damaged_lines);
            break;
        case Case::emptied:
            EXPECT_EQ(editor->current_library->effects.current_size, 0u);
            EXPECT_EQ(editor->current_library->has_file, 0);
            EXPECT_STREQ(editor->library_tab_title.c_str(), "Unsaved Effect Library###effect_library_tab");
            break;
        }
        // The notice is posted once: later frames add nothing.
        for (int i = 0; i < 5; ++i) Frame(16667);
        EXPECT_EQ(NotificationTitles(), c.notifications);
        ClearNotifications();
    }
}

// The error texts in full: the file's name, what is wrong in plain words, what was kept, and the
// whole path; the reader's own lines are not the user's words.
TEST(LoadFailureText, NamesTheFileSaysWhatIsWrongAndWhatWasKept)
{
    struct Case {
        const char *name;
        std::string text, expected;
    };
    const std::string path = "/home/artist/fx/Fire.gmr";
    const Case cases[] = {
        {"missing", LoadFailureText(path, 0x40, load_kept_open_library),
         "Could not open \"Fire.gmr\".\n"
         "The file is missing, or it could not be read: check that it exists and that you may read it.\n"
         "Nothing was changed: the library that was open is still open, with its selection and playback.\n"
         "File: /home/artist/fx/Fire.gmr"},
        {"no inventory", LoadFailureText(path, 0x200, load_kept_open_library),
         "Could not open \"Fire.gmr\".\n"
         "The file's table of contents is missing or damaged, so nothing in it can be found: the file is damaged, or "
         "it is not an effect library.\n"
         "Nothing was changed: the library that was open is still open, with its selection and playback.\n"
         "File: /home/artist/fx/Fire.gmr"},
        {"invalid format, for the import window", LoadFailureText(path, 0x100, load_kept_import_library),
         "Could not open \"Fire.gmr\".\n"
         "The file is not an effect library, or it is damaged.\n"
         "Nothing was changed: the Import Library window keeps the library it showed.\n"
         "File: /home/artist/fx/Fire.gmr"},
        {"cut short", LoadFailureText(path, 0x80, load_kept_open_library),
         "Could not open \"Fire.gmr\".\n"
         "The file is shorter or longer than its contents say: it was probably cut off while it was written or "
         "copied.\n"
         "Nothing was changed: the library that was open is still open, with its selection and playback.\n"
         "File: /home/artist/fx/Fire.gmr"},
        {"too many items, the load's counts not at hand", LoadFailureText(path, 0x1000, load_kept_open_library),
         "Could not open \"Fire.gmr\".\n"
         "It holds more effects and emitters than one load builds.\n"
         "Nothing was changed: the library that was open is still open, with its selection and playback.\n"
         "File: /home/artist/fx/Fire.gmr"},
        {"no library text", LoadFailureText(path, 0x2, load_kept_open_library),
         "Could not open \"Fire.gmr\".\n"
         "The file holds no effect library.\n"
         "Nothing was changed: the library that was open is still open, with its selection and playback.\n"
         "File: /home/artist/fx/Fire.gmr"},
        {"shapes lost after the open library went", LoadFailureText(path, 0x18, load_kept_new_library),
         "Could not open \"Fire.gmr\".\n"
         "Some of the particle shapes in it could not be loaded.\n"
         "The library that was open had already been closed for the load: a new, empty library is open in its "
         "place.\n"
         "File: /home/artist/fx/Fire.gmr"},
        {"a bare file name", LoadFailureText("Fire.gmr", 0x40, load_kept_open_library),
         "Could not open \"Fire.gmr\".\n"
         "The file is missing, or it could not be read: check that it exists and that you may read it.\n"
         "Nothing was changed: the library that was open is still open, with its selection and playback.\n"
         "File: Fire.gmr"},
        {"three damaged lines", DamagedLoadText(path, 3, false),
         "\"Fire.gmr\" was opened, but 3 of its lines could not be read and were left out.\n"
         "Saving it writes the library without what was left out: use Save As to keep the original file as it is.\n"
         "File: /home/artist/fx/Fire.gmr"},
        {"one damaged line", DamagedLoadText(path, 1, false),
         "\"Fire.gmr\" was opened, but 1 of its lines could not be read and was left out.\n"
         "Saving it writes the library without what was left out: use Save As to keep the original file as it is.\n"
         "File: /home/artist/fx/Fire.gmr"},
        {"data lost beside the lines, in the import window", DamagedLoadText(path, 0, true),
         "\"Fire.gmr\" was opened, but part of it could not be read and was left out.\n"
         "What was left out cannot be imported.\n"
         "File: /home/artist/fx/Fire.gmr"},
    };
    for (const Case &c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

// Every file the editor will not use, or uses only in part, is explained in the editor's words:
// the message names the file, says what is wrong with it and what was kept, and no line of the
// reader's own; a file opened in part is not titled an error.
TEST_F(FileJobTest, EveryRefusalNamesItsFileWhatWasWrongAndWhatWasKept)
{
    struct ForgetTitle {
        ~ForgetTitle() { SetErrorPopupTitle(nullptr); }
    } forget_title;
    const Bytes example = ReadBytes(kExampleLibrary);
    const std::string short_text = "two words\n", long_text(300, 'x');
    struct Case {
        const char *name;
        Bytes bytes;
        bool exists;
        const char *wrong; // the words for what is wrong
        const char *kept;
        const char *title;
    };
    const Case cases[] = {
        {"notes.txt", Bytes(short_text.begin(), short_text.end()), true, kNotALibraryWords, kKeptOpenLibrary, "Error"},
        {"readme.gmr", Bytes(long_text.begin(), long_text.end()), true, kNotALibraryWords, kKeptOpenLibrary, "Error"},
        {"cut.gmr", Bytes(example.begin(), example.begin() + 40), true, kWrongSizeWords, kKeptOpenLibrary, "Error"},
        {"empty.gmr", {}, true, kWrongSizeWords, kKeptOpenLibrary, "Error"},
        {"missing.gmr", {}, false, kUnreadableWords, kKeptOpenLibrary, "Error"},
        {"one line damaged.gmr", WithMisspeltKeys(example, 1), true, "1 of its lines could not be read",
         kKeepOriginalWords, kPartlyOpenedTitle},
        // A short text of one effect more than a load builds: refused before one is built.
        {"crowded.gmr", text_composer::Package(text_composer::NamedEffectsText(GMR_LOAD_ITEM_FLOOR + 1, {"E"})), true,
         "It holds 513 effects and emitters, more than the 512 one load builds.", kKeptNewLibrary, "Error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(c.name);
        if (c.exists) WriteBytes(path, c.bytes.data(), c.bytes.size());
        if (editor->current_library->effects.current_size == 0) AddEffect();
        editor->error_pending = false;
        LoadFile(path);
        ASSERT_TRUE(editor->error_pending);
        const std::string &text = editor->error_message;
        for (const std::string &part : {"\"" + std::string(c.name) + "\"", std::string(c.wrong), std::string(c.kept),
                                       "File: " + path})
            EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
        for (const char *raw : gmr_error_flag_texts) {
            const std::string line = std::string(raw).substr(0, strlen(raw) ? strlen(raw) - 1 : 0);
            if (!line.empty()) {
                EXPECT_EQ(text.find(line), std::string::npos) << line << " in " << text;
            }
        }
        EXPECT_EQ(ErrorPopupName(), std::string(c.title) + kErrorPopupId);
    }
}

// The notice of a recovery load says what was reloaded and how to keep it: a library's work is
// saved into the library, the work of one never saved under a name, as there is no library yet.
TEST_F(FileJobTest, RecoveryLoadsReportTheirOutcome)
{
    struct Case {
        const char *name;
        std::string path;
        bool named; // the recovery file is of a library saved before
        bool crashed, zip_written;
        const char *title;
        std::vector<std::string> body_parts;
        bool crash_folder_button;
    };
    const std::string recovery = folder.file("Effects.gmr_r"), library = folder.file("Effects.gmr");
    const Bytes example = ReadBytes(kExampleLibrary);
    WriteBytes(recovery, example.data(), example.size());
    WriteBytes(library, example.data(), example.size());
    const char *into_the_library = "write the recovered work into the library";
    const Case cases[] = {
        {"recovered", recovery, true, false, false, kRecoveredTitle, {kRecoveredText}, false},
        {"recovered, never saved", recovery, false, false, false, kRecoveredTitle,
         {"the work of a library that was never saved has been reloaded", "It has no file yet: save it under a name"},
         false},
        {"recovered after a crash", recovery, true, true, false, kCrashRecoveredTitle,
         {"A crash report (crash_1.txt)", kSupportAddress, kCrashReportTextNote, into_the_library}, true},
        {"recovered after a crash, never saved", recovery, false, true, false, kCrashRecoveredTitle,
         {"It has no file yet: save it under a name", "A crash report (crash_1.txt)"}, true},
        {"recovered after a crash, zip written", recovery, true, true, true, kCrashRecoveredTitle,
         {"tracked down."}, true},
        {"not recovered", folder.file("gone.gmr_r"), true, false, false, kRecoveryFailedTitle, {kRecoveryFailedText},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearNotifications();
        // No library to fall back to: a failed recovery leaves the new empty library.
        gmr_SetDataEntryString(&editor->settings, "load_last_file_path", "");
        StoreRecoveryRecord(*editor, {recovery, c.named ? library : "", c.named ? FileIdentity(library) : ""});
        editor->crash_notice_pending = c.crashed;
        editor->crash_zip_written = c.zip_written;
        editor->crash_report_name = "crash_1.txt";
        editor->action_latch = false;
        ASSERT_TRUE(editor->PostFileJob(file_job_load_recovery, c.path.c_str(), kRecoveringMessage));
        ASSERT_TRUE(RunJob());
        ASSERT_EQ(editor->notifications.current_size, 1u) << "one message, the crash notice included";
        const Notification &notice = editor->notifications.data[0];
        EXPECT_STREQ(notice.title.c_str(), c.title);
        const std::string body(notice.body.data ? notice.body.data : "");
        for (const std::string &part : c.body_parts) EXPECT_NE(body.find(part), std::string::npos) << body;
        if (c.zip_written) {
            EXPECT_EQ(body.find(kCrashReportTextNote), std::string::npos) << body;
        }
        if (!c.named) {
            EXPECT_EQ(body.find(into_the_library), std::string::npos) << "there is no library yet: " << body;
        }
        EXPECT_EQ(notice.show_crash_folder, c.crash_folder_button);
        EXPECT_EQ(editor->crash_notice_pending, 0);
    }
    EXPECT_NE(std::string(gmr__get_setting_string(&editor->settings, "recent1")), recovery)
        << "recovery files are not recent files";
}

// A recovered library that was never saved is the user's work: its Save dialog opened in the
// editor's user folder, where its recovery file lies. It opens in the folder of the last library
// opened or saved, else in the home folder; a new library afterwards asks where it always did.
TEST_F(FileJobTest, ARecoveredLibraryNeverSavedAsksForANameWhereTheUserWorks)
{
    const std::string user = folder.file("user/"), work = folder.file("work/"), home = folder.file("home/");
    for (const std::string &made : {user, work, home}) std::filesystem::create_directories(made);
    ScopedEnvironment home_variable("HOME", home.c_str());
    ScopedEnvironment documents("XDG_DOCUMENTS_DIR", nullptr);
    editor->user_folder = user;
    const std::string recovery = user + "unnamed_recovery.gmr_r";
    const Bytes example_bytes = ReadBytes(kExampleLibrary);
    WriteBytes(recovery, example_bytes.data(), example_bytes.size());
    const struct {
        const char *what;
        std::string recent; // the recent list's first entry
        std::string folder; // where the dialog opens
    } cases[] = {
        {"a library opened or saved before", work + "Last.gmr", work},
        {"no library opened or saved yet", "", home},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gmr_SetDataEntryString(&editor->settings, "recent1", c.recent.c_str());
        gmr_SetDataEntryString(&editor->settings, "load_last_file_path", "");
        StoreRecoveryRecord(*editor, {recovery, "", ""});
        editor->action_latch = false;
        ASSERT_TRUE(editor->PostFileJob(file_job_load_recovery, recovery.c_str(), kRecoveringMessage));
        ASSERT_TRUE(RunJob());
        ASSERT_EQ(editor->file_job.last_result, file_job_result_done);
        EXPECT_EQ(editor->current_library->has_file, 0);

        dialogs.clear();
        dialog_answer = ""; // cancelled
        editor->action_latch = false;
        editor->RequestSaveLibrary();
        ASSERT_EQ(editor->file_job.kind, file_job_save_library_as);
        ASSERT_TRUE(RunJob());
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].default_path, c.folder + kUntitledFileName);
    }

    editor->NewLibrary();
    dialogs.clear();
    dialog_answer = "";
    editor->action_latch = false;
    editor->current_library->modified = 1;
    editor->RequestSaveLibrary();
    ASSERT_TRUE(RunJob());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].default_path, editor->GetDialogFolder() + kUntitledFileName);
}

TEST_F(FileJobTest, ASaveThatCannotWriteShowsTheSaveError)
{
    dialog_answer = folder.file("missing/Saved.gmr");
    editor->current_library->modified = 1;
    editor->RequestSaveLibrary();
    ASSERT_EQ(editor->file_job.kind, file_job_save_library_as);
    ASSERT_TRUE(RunJob());
    EXPECT_EQ(editor->file_job.last_result, file_job_result_failed);
    EXPECT_TRUE(editor->error_pending);
    EXPECT_EQ(editor->error_message, kSaveFailedText);
    EXPECT_EQ(editor->file_job.result, file_job_result_done);
    EXPECT_EQ(LibraryFilePath(), "") << "a failed save as keeps the library's path";
    EXPECT_EQ(editor->current_library->modified, 1);
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing/Saved.gmr")));
}

// Until its file passed the check a load leaves the open library, its selection and its playing
// preview alone; from then on to its completion the load has the library to itself: the preview
// stage is not advanced, a second request is refused, and the "File" popup shows the job's message.
TEST_F(FileJobTest, WhileALoadRunsTheFrameLeavesTheLibraryAlone)
{
    gmr_effect_descriptor *effect = OpenAndPlayFirstEffect();
    gmr_effect_library *open = editor->current_library;

    // A code the slot does not serve holds the checked job at its request for the shapes.
    editor->request_code.store(99);
    editor->action_latch = false;
    ASSERT_TRUE(editor->PostFileJob(file_job_load_library, kExampleLibrary.c_str(), kLoadingLibraryMessage));
    uint64_t advances = 0;
    for (int i = 0; i < 10; ++i) {
        const FrameRecord &frame = Frame(16667);
        EXPECT_GE(frame.update_steps, 1u) << "the interface keeps drawing";
        advances += frame.preview_advances;
    }
    EXPECT_GT(advances, 0u) << "the preview plays on until the file passed its check";
    EXPECT_EQ(editor->file_job.library_loading.load(), 0);
    EXPECT_EQ(editor->current_library, open);
    EXPECT_EQ(editor->selected_effect, effect);
    EXPECT_TRUE(FilePopupShown());
    editor->action_latch = false;
    editor->RequestOpenLibrary();
    EXPECT_EQ(editor->file_job.path, kExampleLibrary) << "the second request was refused";

    editor->ClearRequest();
    const uint32_t completed = editor->file_job.completed;
    for (int i = 0; i < 100000 && editor->file_job.completed == completed; ++i) {
        const bool loading = editor->file_job.library_loading.load() != 0;
        const FrameRecord &frame = Frame(16667);
        if (loading && editor->file_job.completed == completed) {
            EXPECT_EQ(frame.preview_advances, 0u);
            // The loaded library takes its place in the frames that end the load.
            if (editor->file_job.thread.joinable()) {
                EXPECT_EQ(editor->current_library, nullptr) << "the job frees the open library";
            }
        }
    }
    ASSERT_NE(editor->file_job.completed, completed);
    EXPECT_EQ(editor->current_library->effects.current_size, 3u);
    EXPECT_EQ(editor->file_job.library_loading.load(), 0);
    Frame(16667);
    EXPECT_FALSE(FilePopupShown()) << "the popup closes with the job";
    // The first effect plays once the library is in place.
    for (int i = 0; i < 3; ++i) Frame(16667);
    EXPECT_GT(Frame(16667).preview_advances, 0u);
}

// A file refused by its check, in the open library's place or in the Import Library window, lets
// go of nothing: the selected effect plays on in the preview, and the error names the file.
TEST_F(FileJobTest, AFileThatCannotBeReadKeepsTheSelectionAndThePlayingPreview)
{
    gmr_effect_descriptor *effect = OpenAndPlayFirstEffect();
    gmr_effect_library *library = editor->current_library;

    const std::string garbage = folder.file("garbage.gmr"), missing = folder.file("missing.gmr");
    const std::string noise = "not a package at all, only some words";
    WriteBytes(garbage, noise.data(), noise.size());
    struct Case {
        const char *name;
        int32_t kind;
        std::string path;
        LoadKept kept;
    };
    const Case cases[] = {
        {"open a missing file", file_job_load_library, missing, load_kept_open_library},
        {"open a file that is no package", file_job_load_library, garbage, load_kept_open_library},
        {"import a file that is no package", file_job_load_import_library, garbage, load_kept_import_library},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor->error_pending = false;
        dialog_answer = c.path;
        editor->action_latch = false;
        ASSERT_TRUE(editor->PostFileJob(c.kind, "", kLoadingLibraryMessage));
        ASSERT_TRUE(RunJob());
        EXPECT_NE(editor->file_job.last_result, 0);
        EXPECT_TRUE(editor->error_pending);
        EXPECT_EQ(editor->error_message, LoadFailureText(c.path, (uint32_t)editor->file_job.last_result, c.kept));
        EXPECT_EQ(editor->current_library, library);
        EXPECT_EQ(editor->preview_library, library);
        EXPECT_EQ(editor->selected_effect, effect);
        EXPECT_TRUE(StageHasActiveEffect(editor->preview_stage)) << "the preview still plays";
        EXPECT_GT(Frame(16667).preview_advances, 0u);
        EXPECT_EQ(editor->file_job.library_loading.load(), 0);
    }
}

TEST_F(FileJobTest, AnImportedLibraryGoesToTheImportWindowAndTheOpenOneStays)
{
    gmr_effect_library *open = editor->current_library;
    AddEffect();
    dialog_answer = kExampleLibrary;
    ASSERT_TRUE(editor->PostFileJob(file_job_load_import_library, "", kImportingLibraryMessage));
    ASSERT_TRUE(RunJob());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, kLoadDialogTitle);
    EXPECT_EQ(editor->file_job.last_result, file_job_result_done);
    EXPECT_EQ(editor->current_library, open);
    EXPECT_EQ(editor->current_library->effects.current_size, 1u);
    ASSERT_NE(editor->import_library, nullptr);
    EXPECT_EQ(editor->import_library->effects.current_size, 3u);
    EXPECT_STREQ(editor->import_library->file_name.c_str(), "Effects.gmr");
    EXPECT_TRUE(editor->focus_import_window);
    EXPECT_STREQ(gmr__get_setting_string(&editor->settings, "recent1"), "") << "an import is not a recent file";

    // A refused file leaves the imported library as it was.
    gmr_effect_library *imported = editor->import_library;
    dialog_answer = folder.file("missing.gmr");
    editor->action_latch = false;
    ASSERT_TRUE(editor->PostFileJob(file_job_load_import_library, "", kImportingLibraryMessage));
    ASSERT_TRUE(RunJob());
    EXPECT_EQ(editor->import_library, imported);
    EXPECT_EQ(editor->error_message, LoadFailureText(folder.file("missing.gmr"), 0x40, load_kept_import_library));
}

TEST_F(FileJobTest, ALoadWaitsForTheBakeThread)
{
    std::atomic<bool> finish{false};
    editor->bake_thread = std::thread([&finish] {
        while (!finish.load()) std::this_thread::yield();
    });
    ASSERT_TRUE(editor->PostFileJob(file_job_load_library, kExampleLibrary.c_str(), kLoadingLibraryMessage));
    EXPECT_FALSE(editor->CanReplaceLibrary());
    for (int i = 0; i < 5; ++i) Frame(16667);
    EXPECT_FALSE(editor->file_job.thread.joinable()) << "the library being recorded must stay";
    EXPECT_EQ(editor->job_busy.load(), 0);
    EXPECT_TRUE(editor->file_job.Pending());
    finish = true;
    editor->bake_thread.join();
    ASSERT_TRUE(RunJob());
    EXPECT_EQ(editor->current_library->effects.current_size, 3u);
    EXPECT_TRUE(editor->CanReplaceLibrary());
}

// A recovery file that cannot be used leaves the user no less than before: it is set aside beside
// itself, the library it belonged to opens as it was last saved, and the error says both. With
// no saved library to open, the new empty library stays.
TEST_F(FileJobTest, ARecoveryFileThatCannotBeUsedIsSetAsideAndItsLibraryOpensInstead)
{
    const Bytes example = ReadBytes(kExampleLibrary);
    const std::string mine = folder.file("Mine.gmr"), other = folder.file("Other.gmr");
    WriteBytes(mine, example.data(), example.size());
    WriteBytes(other, example.data(), example.size());
    const std::string recovery = folder.file("Mine.gmr_r"), aside = recovery + ".bad";
    const std::string noise = "the first bytes of a recovery file that was never finished";
    const Bytes garbage(noise.begin(), noise.end());
    const std::string set_aside = "The recovery file was kept as \"Mine.gmr_r.bad\" beside it.\n";
    const std::string opens_mine = "The library you were working on, \"Mine.gmr\", is being opened instead, as it was "
                                   "last saved.";
    const std::string opens_other = "The library you were working on, \"Other.gmr\", is being opened instead, as it "
                                    "was last saved.";
    const std::string stays = "No saved library to open instead.\nThe library that was open stays open.";
    struct Case {
        const char *name;
        Bytes bytes;       // the recovery file; empty: none
        std::string last;  // "load_last_file_path"
        bool open_last;    // "load_last_file"
        std::string kept;  // the error's sentences of what was kept
        std::string opens; // the library opened instead, "" for none
        bool at_start = false; // posted by the editor's start, as a real recovery is
    };
    const Case cases[] = {
        {"damaged", garbage, mine, false, set_aside + opens_mine, mine},
        {"missing", {}, mine, false, opens_mine, mine},
        {"its shapes lost", WithEntryPastTheEnd(example, "spark.png"), mine, false, set_aside + opens_mine, mine},
        {"no library ever saved", garbage, "", true, set_aside + stays, ""},
        {"its shapes lost, no library ever saved", WithEntryPastTheEnd(example, "spark.png"), "", true,
         set_aside + "No saved library to open instead.\n" + kKeptNewLibrary, ""},
        {"another library opened since, opened at a start", garbage, other, true, set_aside + opens_other, other},
        {"another library opened since, not opened at a start", garbage, other, false, set_aside + stays, ""},
        {"no library ever saved, at the editor's start", garbage, "", true,
         set_aside + "No saved library to open instead.\nThe editor started with a new, empty library instead.", "",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(aside);
        std::filesystem::remove(recovery);
        if (!c.bytes.empty()) WriteBytes(recovery, c.bytes.data(), c.bytes.size());
        gmr_SetDataEntryString(&editor->settings, "load_last_file_path", c.last.c_str());
        gmr_SetDataEntryBool(&editor->settings, "load_last_file", c.open_last);
        gmr_SetDataEntryBool(&editor->settings, "try_autorecover", true);
        gmr_SetDataEntryString(&editor->settings, "autorecovery_file", recovery.c_str());
        editor->error_pending = false;
        ClearNotifications();
        gmr_effect_library *open = editor->current_library;

        editor->action_latch = false;
        ASSERT_TRUE(editor->PostFileJob(file_job_load_recovery, recovery.c_str(), kRecoveringMessage));
        editor->file_job.at_start = c.at_start;
        ASSERT_TRUE(RunJob());
        EXPECT_FALSE(editor->file_job.at_start) << "the job's end forgets it";
        EXPECT_NE(editor->file_job.last_result, 0);
        EXPECT_TRUE(editor->error_pending);
        const std::string error = editor->error_message;
        EXPECT_EQ(error, LoadFailureText(recovery, (uint32_t)editor->file_job.last_result, c.kept));
        EXPECT_EQ(NotificationTitles(), std::vector<std::string>{kRecoveryFailedTitle});
        EXPECT_EQ(std::filesystem::exists(aside), !c.bytes.empty()) << "the unreadable file is kept aside";
        EXPECT_FALSE(std::filesystem::exists(recovery));
        if (!c.bytes.empty()) {
            EXPECT_TRUE(ReadBytes(aside) == c.bytes) << "byte for byte";
        }
        const gmr_data_entry *retry = editor->settings.get_by_name("try_autorecover");
        EXPECT_FALSE(retry && retry->bool_value) << "a later start does not try it again";
        EXPECT_STREQ(gmr__get_setting_string(&editor->settings, "autorecovery_file"), "");

        if (c.opens.empty()) {
            EXPECT_FALSE(editor->file_job.Pending());
            // A file refused by its check leaves the open library; one refused after it, an empty one.
            if (c.kept.find(kKeptNewLibrary) == std::string::npos) {
                EXPECT_EQ(editor->current_library, open);
            } else {
                EXPECT_EQ(editor->current_library->effects.current_size, 0u);
            }
            continue;
        }
        EXPECT_TRUE(editor->file_job.Pending());
        EXPECT_EQ(editor->file_job.kind, file_job_load_library);
        EXPECT_EQ(editor->file_job.path, c.opens);
        ASSERT_TRUE(RunJob());
        EXPECT_EQ(editor->file_job.last_result, file_job_result_done);
        EXPECT_EQ(LibraryFilePath(), c.opens);
        EXPECT_EQ(editor->current_library->effects.current_size, 3u);
        EXPECT_EQ(editor->error_message, error) << "the opened library adds no error of its own";
    }
}

// Notes written with a library come back on every path that loads one: opening it (as Open and a
// recent file do), recovering it from an autosave, and importing from it, where they go with the
// items copied into the open library.
TEST_F(FileJobTest, AuthorNotesComeBackOnEveryLoadPath)
{
    LoadFile(kExampleLibrary);
    gmr_effect_library *library = editor->current_library;
    gmr_effect_descriptor *effect = library->effects[0];
    ASSERT_GT(effect->children.current_size, 0u);
    gmr_effect_descriptor *emitter = effect->children[0];
    const uint64_t effect_hash = effect->path_hash, emitter_hash = emitter->path_hash;
    const std::string effect_notes = "# Notes\n\n* [link](somewhere)\n**bold**\r\n", emitter_notes = "";
    for (auto [item, text] : {std::pair{effect, effect_notes}, std::pair{emitter, emitter_notes}}) {
        ItemEditorState *state = editor->FindItemState(gmr_GetUserData(item));
        ASSERT_NE(state, nullptr);
        state->author_notes.set_string(text.c_str());
        state->author_notes_open = true;
    }
    const std::string saved = folder.file("Notes.gmr"), recovery = folder.file("Notes.gmr_r");
    ASSERT_EQ(editor->SaveLibraryToFile(saved.c_str(), &library->effects, &editor->shapes), 0);
    editor->recovery_file_path.set(recovery.c_str());
    editor->MarkLibraryModified(); // an autosave copies only a changed library
    AutosaveSnapshot snapshot;
    ASSERT_TRUE(editor->PrepareAutosave(&snapshot));
    ASSERT_EQ(editor->AutosaveJob(&snapshot), 0);
    editor->autosave_done.store(0);

    // The notes of an item, as its state keeps them, and whether they are shown.
    auto notes_of = [this](gmr_effect_descriptor *item) -> std::optional<std::string> {
        const ItemEditorState *state = item ? editor->FindItemState(gmr_GetUserData(item)) : nullptr;
        if (!state || !state->author_notes_open || !state->author_notes.data) return std::nullopt;
        return std::string(state->author_notes.data, strnlen(state->author_notes.data, state->author_notes.size));
    };
    struct Case {
        const char *name;
        int32_t kind;
        std::string path;
    };
    const Case cases[] = {
        {"open a recent file", file_job_load_library, saved},
        {"recover", file_job_load_recovery, recovery},
        {"import", file_job_load_import_library, saved},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor->action_latch = false;
        ASSERT_TRUE(editor->PostFileJob(c.kind, c.path.c_str(), kLoadingLibraryMessage));
        ASSERT_TRUE(RunJob());
        ASSERT_EQ(editor->file_job.last_result, file_job_result_done);
        EXPECT_TRUE(editor->file_job.loaded_author_notes.empty()) << "used once";
        if (c.kind != file_job_load_import_library) {
            gmr_effect_library *opened = editor->current_library;
            EXPECT_EQ(notes_of(gmr_GetEffectByPathHash(opened, effect_hash)), effect_notes);
            EXPECT_EQ(notes_of(gmr_GetEffectByPathHash(opened, emitter_hash)), emitter_notes);
            for (gmr_effect_descriptor *item : opened->effects) {
                if (item->path_hash != effect_hash) {
                    EXPECT_EQ(notes_of(item), std::nullopt) << item->name.c_str();
                }
            }
            continue;
        }
        ASSERT_NE(editor->import_library, nullptr);
        EXPECT_EQ(editor->import_author_notes.size(), 2u);
        gmr_effect_descriptor *source = gmr_GetEffectByPathHash(editor->import_library, effect_hash);
        ASSERT_NE(source, nullptr);
        const uint32_t before = editor->current_library->effects.current_size;
        QueueMove(*editor, pending_move_import_effect, effect_hash, 0, 0);
        editor->ProcessPendingMoves();
        ASSERT_EQ(editor->current_library->effects.current_size, before + 1);
        gmr_effect_descriptor *copy = editor->current_library->effects[before];
        EXPECT_EQ(notes_of(copy), effect_notes);
        ASSERT_GT(copy->children.current_size, 0u);
        EXPECT_EQ(notes_of(copy->children[0]), emitter_notes);
    }
}

// A library nested thousands of levels deep (a few hundred kilobytes) once overflowed the load
// job's stack. It opens with the items past the depth limit left out, says so naming the file in
// words of depth rather than of thousands of damaged lines, and the editor goes on drawing it.
TEST_F(FileJobTest, ALibraryNestedPastTheDepthLimitOpensWithTheDeepPartLeftOut)
{
    std::string with_a_bad_line = text_composer::NestedFoldersText(100);
    const std::string first_name = "name=F\n";
    with_a_bad_line.insert(with_a_bad_line.find(first_name) + first_name.size(), "no_such_key=1\n");
    struct Case {
        const char *what;
        std::string text;
        const char *said; // after the file's name
    };
    const Case cases[] = {
        {"8,000 nested folders", text_composer::NestedFoldersText(8000),
         " was opened, but items nested deeper than 64 levels were left out.\n"},
        {"4,000 nested sub-effects", text_composer::NestedSubEffectsText(4000),
         " was opened, but items nested deeper than 64 levels were left out.\n"},
        {"100 nested folders and a line of no known key", with_a_bad_line,
         " was opened, but items nested deeper than 64 levels were left out. 1 of its other lines could not be read "
         "and was left out.\n"},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "deep" + std::to_string(index++) + ".gmr";
        const std::string path = folder.file(name);
        const std::vector<uint8_t> bytes = text_composer::Package(c.text);
        WriteBytes(path, bytes.data(), bytes.size());
        editor->error_pending = false;
        editor->error_message.clear();

        LoadFile(path);
        EXPECT_EQ(editor->file_job.last_result, (int32_t)gmr_error_flag_some_data_not_loaded);
        ASSERT_EQ(LibraryFilePath(), path);
        gmr_effect_library *library = editor->current_library;
        EXPECT_TRUE(editor->error_pending);
        EXPECT_EQ(editor->error_message, "\"" + name + "\"" + c.said + kKeepOriginalWords + "\nFile: " + path);
        ASSERT_EQ(library->effects.current_size, 1u);
        gmr_effect_descriptor *deepest = library->effects[0];
        while (deepest->children.current_size) deepest = deepest->children[0];
        EXPECT_EQ(gmr__tree_depth(deepest), gmr_MAX_TREE_DEPTH);
        EXPECT_EQ(gmr_GetEffectByPath(library, deepest->path.data), deepest);
        for (int i = 0; i < 3; ++i) Frame(16667);
    }
}

// Only the notes of items the library holds are read: a package may list notes entries for any
// path hash, and each would be held for nothing.
TEST_F(FileJobTest, NotesOfItemsTheLibraryDoesNotHoldAreNotRead)
{
    const std::string text = "16776966\n16776967\n16776960\nname=Effect\n16776961\n16776972\n";
    const Bytes plain = text_composer::Package(text);
    gmr_effect_library *probe = gmr_LoadEffectLibraryFromMemory(plain.data(), plain.size(), nullptr, nullptr, nullptr);
    ASSERT_EQ(probe->effects.current_size, 1u);
    gmr_ReindexLibrary(probe);
    const uint64_t hash = probe->effects[0]->path_hash;
    gmr_FreeLibrary(probe);
    const Bytes package = text_composer::Package(
        text, {{AuthorNotesEntryName(hash), "# Effect"}, {AuthorNotesEntryName(hash + 1), std::string(4096, 'x')},
               {AuthorNotesEntryName(0), "stray"}});
    const std::string path = folder.file("Stray.gmr");
    WriteBytes(path, package.data(), package.size());

    editor->action_latch = false;
    ASSERT_TRUE(editor->PostFileJob(file_job_load_import_library, path.c_str(), kLoadingLibraryMessage));
    ASSERT_TRUE(RunJob());
    ASSERT_EQ(editor->file_job.last_result, file_job_result_done);
    EXPECT_EQ(editor->import_author_notes, (AuthorNotesByPath{{hash, "# Effect"}}));
}

} // namespace

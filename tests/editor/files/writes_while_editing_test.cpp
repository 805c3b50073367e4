// Saves and autosaves while the library is edited and the preview plays: each writes the library
// as it was when the job started, whole, and every edit made while it writes stays in the editor
// (and marks the library again, so the next save or autosave takes it). Run under ThreadSanitizer
// as well, where a job that reads what the interface changes shows as a race.

#include "edit_actions_fixture.h"

#include <sys/stat.h>

#include <string>

#include "editor/files/autosave.h"
#include "editor/files/file_jobs.h"
#include "editor/files/library_writer.h"

namespace {

using namespace edit_actions;
using gmr_editor::file_job_result_done;
using gmr_editor::file_job_result_unchanged;

// A package's entry, or "<absent>".
std::string EntryText(const std::string &path, const char *name)
{
    std::string bytes = "<absent>";
    gmr_package *package = gmr_CreatePackage("");
    if (gmr_LoadPackage(path.c_str(), package) == 0)
        if (gmr_package_entry *entry = gmr_GetPackageEntry(package, name))
            bytes = entry->data.data ? std::string(entry->data.data, entry->size) : "";
    gmr_FreePackage(package);
    return bytes;
}

struct FileIdentity {
    ino_t inode = 0;
    int64_t modified_ns = 0;
    bool operator==(const FileIdentity &other) const { return inode == other.inode && modified_ns == other.modified_ns; }
};

FileIdentity Identity(const std::string &path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return {};
    return {status.st_ino, (int64_t)status.st_mtim.tv_sec * 1000000000 + status.st_mtim.tv_nsec};
}

class WritesWhileEditing : public EditActionsTest
{
protected:
    TempFolder files;

    WritesWhileEditing() { library_threads = 2; }

    // The selection made as a click makes it, then one update of the preview left running.
    void Playing(gmr_effect_descriptor *selection)
    {
        Select(selection);
        gmr_UpdateStage(editor->preview_stage, editor->ms_per_update);
    }

    // The items' part of "data.txt" as the library is now: every live top-level item, in order.
    std::string ItemsText()
    {
        gmr_WaitForStage(editor->preview_stage);
        gmr_stream text;
        memset((void *)&text, 0, sizeof(text));
        for (gmr_effect_descriptor *item : library->effects)
            if (!gmr_IsMarkedRemoved(item)) gmr_editor::StreamLibraryItem(item, &text);
        std::string items = text.data ? std::string(text.data, strnlen(text.data, text.size)) : "";
        gmr__stream_free(&text);
        return items;
    }

    // Edits of every kind while a job writes, each with an update of the preview running: a move
    // (the list's order), a new folder (the list grows), a name written in place as a text field
    // writes it, and a delete.
    void EditWhileItWrites()
    {
        Playing(effect);
        editor->MoveSelectionDown();
        Playing(nullptr);
        editor->AddFolder();
        Playing(second);
        gmr_WaitForStage(editor->preview_stage);
        second->name.set("Renamed while writing");
        Playing(inner);
        editor->DeleteSelection();
        gmr_WaitForStage(editor->preview_stage);
    }

    // An autosave cycle as the autosave thread runs it, on this thread: the main thread's snapshot,
    // then the wait for its writer.
    int32_t Autosave(bool edit_meanwhile)
    {
        gmr_editor::AutosaveSnapshot snapshot;
        if (!editor->PrepareAutosave(&snapshot)) return -1;
        if (edit_meanwhile) EditWhileItWrites();
        return editor->AutosaveJob(&snapshot);
    }

    bool RunSaveJob(bool edit_meanwhile)
    {
        const uint32_t completed = editor->file_job.completed;
        editor->action_latch = false;
        editor->RequestSaveLibrary();
        if (editor->file_job.kind != gmr_editor::file_job_save_library) return false;
        for (int frame = 0; frame < 100 && !editor->file_job.thread.joinable(); ++frame) Frame(16667);
        if (!editor->file_job.thread.joinable()) return false;
        if (edit_meanwhile) EditWhileItWrites();
        for (int frame = 0; frame < 100000 && editor->file_job.completed == completed; ++frame) Frame(16667);
        return editor->file_job.completed != completed;
    }
};

TEST_F(WritesWhileEditing, AnAutosaveWritesTheLibraryAsItStartedAndOnlyWhatChanged)
{
    const std::string recovery = files.file("lib.gmr_r");
    editor->recovery_file_path.set(recovery.c_str());

    EXPECT_EQ(Autosave(false), -1) << "a library unchanged since it was opened is not copied";
    EXPECT_EQ(files.names(), std::vector<std::string>{});

    editor->MarkLibraryModified();
    const std::string before = ItemsText();
    ASSERT_EQ(Autosave(true), file_job_result_done);
    const std::string written = EntryText(recovery, "data.txt");
    EXPECT_NE(written.find(before), std::string::npos) << "the library as it was when the copy was taken, whole";
    EXPECT_EQ(written.find("Renamed while writing"), std::string::npos);
    EXPECT_EQ(written.find("New Folder"), std::string::npos);

    // The edits are in the library, which is still marked changed: the next copy has them.
    EXPECT_EQ(Names(library->effects),
              (std::vector<std::string>{"Renamed while writing", "Sparks", "Folder", "New Folder"}));
    EXPECT_EQ(library->modified, 1);
    const std::string after = ItemsText();
    ASSERT_EQ(Autosave(false), file_job_result_done);
    EXPECT_NE(EntryText(recovery, "data.txt").find(after), std::string::npos);

    // Nothing changed since that copy: the file is left as it is.
    const FileIdentity last = Identity(recovery);
    EXPECT_EQ(Autosave(false), file_job_result_unchanged);
    EXPECT_TRUE(Identity(recovery) == last) << "the recovery file was written again";
    EXPECT_EQ(files.names(), std::vector<std::string>{"lib.gmr_r"}) << "no temporary stays";
}

TEST_F(WritesWhileEditing, ASaveWritesTheLibraryAsItStartedAndKeepsTheEditsMadeMeanwhile)
{
    const std::string path = files.file("lib.gmr");
    library->file_path.set_string(path.c_str());
    library->has_file = 1;
    editor->SetRecoveryFilePath(path.c_str());

    // A save with no edit while it writes leaves the library saved.
    editor->MarkLibraryModified();
    const std::string first = ItemsText();
    ASSERT_TRUE(RunSaveJob(false));
    EXPECT_EQ(editor->file_job.last_result, file_job_result_done);
    EXPECT_NE(EntryText(path, "data.txt").find(first), std::string::npos);
    EXPECT_EQ(library->modified, 0);

    editor->MarkLibraryModified();
    const std::string before = ItemsText();
    ASSERT_TRUE(RunSaveJob(true));
    EXPECT_EQ(editor->file_job.last_result, file_job_result_done);
    const std::string written = EntryText(path, "data.txt");
    EXPECT_NE(written.find(before), std::string::npos) << "the library as it was when the save started, whole";
    EXPECT_EQ(written.find("Renamed while writing"), std::string::npos);
    EXPECT_EQ(Names(library->effects),
              (std::vector<std::string>{"Renamed while writing", "Sparks", "Folder", "New Folder"}));
    EXPECT_EQ(library->modified, 1) << "edits made while the file was written are not in it: a close must ask";
    EXPECT_EQ(files.names(), std::vector<std::string>{"lib.gmr"});
}

} // namespace

// A save killed part way through, in a child process, with a library large enough that its file
// takes a while to write: the library's file is the old one, whole, and the temporary the save
// left beside it is gone once the GmrEditor program has opened the library again.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "editor_fixture.h"
#include "generated_library.h"
#include "text_fixture.h"
#include "editor_process.h"

namespace {

using editor_process::EditorProcess;
using editor_process::SendCloseMessage;

class KilledSave : public TextTest
{
protected:
    void SetUp() override { ASSERT_EQ(gmr_Initialise(1, generated_library::kMemory), 1); }

    // The temporaries beside the library: names that start with "<library>.tmp-".
    std::vector<std::string> Temporaries() const
    {
        std::vector<std::string> found;
        for (const std::string &name : folder_.names())
            if (name.rfind("library.gmr.tmp-", 0) == 0) found.push_back(name);
        return found;
    }

    TempFolder folder_;
};

TEST_F(KilledSave, LeavesTheOldFileAndTheNextOpenRemovesItsTemporary)
{
    const std::string path = folder_.file("library.gmr");
    auto editor = std::make_unique<gmr_editor::Editor>();
    ASSERT_EQ(generated_library::Write(editor.get(), path.c_str()), 0);
    // The save that is killed writes a library that differs from the file.
    Name(editor->current_library->effects.data[0], "renamed before the killed save");

    Bytes old_file;
    bool killed_while_writing = false;
    for (int attempt = 0; attempt < 5 && !killed_while_writing; ++attempt) {
        old_file = ReadBytes(path);
        fflush(stdout);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(editor->SaveLibraryToFile(path.c_str(), &editor->current_library->effects, &editor->shapes) == 0 ? 0 : 1);
        // Killed once its temporary holds a first megabyte: well into the file, far from its end.
        const std::string prefix = "library.gmr.tmp-" + std::to_string(child) + "-";
        int status = 0;
        bool exited = false;
        while (!killed_while_writing && !exited) {
            for (const std::string &name : folder_.names()) {
                struct stat info;
                if (name.rfind(prefix, 0) == 0 && stat(folder_.file(name).c_str(), &info) == 0 && info.st_size >= (1 << 20)) {
                    kill(child, SIGKILL);
                    killed_while_writing = true;
                }
            }
            exited = waitpid(child, &status, WNOHANG) == child;
            sched_yield();
        }
        if (!exited) {
            ASSERT_EQ(waitpid(child, &status, 0), child);
        }
        // A save that finished first made its file the old one of the next attempt.
        killed_while_writing = killed_while_writing && WIFSIGNALED(status);
    }
    ASSERT_TRUE(killed_while_writing) << "every save finished before it could be killed";
    gmr_FreeLibrary(editor->current_library);
    editor->current_library = nullptr;
    editor->Cleanup();
    editor.reset();

    EXPECT_TRUE(ReadBytes(path) == old_file) << "the old file, whole";
    ASSERT_EQ(Temporaries().size(), 1u) << "the killed save's temporary is left";

    // The program opens the library at its start.
    std::filesystem::create_directories(folder_.file("appdata/GmrEditor"));
    WriteText(folder_.file("appdata/GmrEditor/config.cfg"),
              "first_run=0\nshow_about_at_start=0\nwindow_maximised=0\nwindow_width=1200\nwindow_height=680\n"
              "load_last_file=1\nload_last_file_path=" + path + "\n");
    const std::string errors = folder_.file("stderr.txt");
    EditorProcess program;
    ASSERT_TRUE(program.Start({}, {"LOCALAPPDATA=" + folder_.file("appdata")}, errors));
    const unsigned long window = program.WaitForWindow();
    EXPECT_NE(window, 0ul) << ReadText(errors);
    for (int wait = 0; wait < 600 && !Temporaries().empty(); ++wait) usleep(100000);
    EXPECT_EQ(Temporaries(), std::vector<std::string>{}) << "the open removes what the dead save left";
    if (window) {
        EXPECT_TRUE(SendCloseMessage(window));
    }
    EXPECT_EQ(program.Wait(), 0) << ReadText(errors);
    EXPECT_TRUE(ReadBytes(path) == old_file) << "opening changes nothing of the file";
}

} // namespace

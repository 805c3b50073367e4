// The editor started as the program starts it, for the benchmarks that run it whole: on a
// private X server with the software driver, with a scratch user folder holding a "config.cfg"
// (the given lines, and the library to open), and the program's folder as the working folder.
// The library it opens is a copy of the example library in the scratch folder, so that what the
// editor writes beside its library (the autosave's recovery file, a save) lands there and never
// beside the program. Stopped and its folder removed when the object goes. One per benchmark
// program.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include <benchmark/benchmark.h>

#include "editor/shell/editor.h"
#include "editor/shell/main_loop.h"
#include "editor/files/startup.h"

// The private X server of the display tests, compiled into this program.
#include "../../tests/support/virtual_display.cpp"

namespace bench_editor {

// A 1280 x 720 window without vsync, the about box or the first-run layout.
inline constexpr const char kPlainWindowConfig[] = "first_run=0\n"
                                                   "window_maximised=0\n"
                                                   "window_width=1280\n"
                                                   "window_height=720\n"
                                                   "sync_refresh_rate=0\n"
                                                   "show_about_at_start=0\n";

// Steps the loop, begun, until the start-up load of the library has completed (however many
// frames that took, at most `seconds`), then one frame more.
// Marks the open library modified and posts a save to its own file. False, with the benchmark
// skipped, when the request posted something else.
inline bool PostSaveToOwnFile(gmr_editor::Editor &editor, benchmark::State &state)
{
    editor.MarkLibraryModified();
    editor.action_latch = false;
    editor.RequestSaveLibrary();
    if (editor.file_job.kind == gmr_editor::file_job_save_library) return true;
    state.SkipWithError("the save was not posted as a save to the library's own file");
    return false;
}

inline void RunUntilLibraryLoaded(gmr_editor::Editor &editor, gmr_editor::MainLoopState &loop, double seconds)
{
    const int64_t start = kiln_Microseconds();
    while ((editor.file_job.Pending() || editor.file_job.thread.joinable() || !editor.current_library) &&
           (double)(kiln_Microseconds() - start) / 1e6 < seconds)
        gmr_editor::RunMainLoopIteration(editor, loop);
    gmr_editor::RunMainLoopIteration(editor, loop);
}

struct StartedEditor {
    gmr_test::VirtualDisplay display;
    std::string folder;
    std::string library; // the copy of the example library the editor opens
    bool started = false;

    // `name` prefixes the scratch folder; `before_start` runs in the program's folder just before
    // the editor starts.
    explicit StartedEditor(const char *name, const char *config = nullptr, void (*before_start)() = nullptr,
                           int width = 1280, int height = 720)
    {
        if (!display.Start(width, height)) return;
        std::string pattern = std::string("/tmp/") + name + "_XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        folder = pattern;
        library = folder + "/Effects.gmr";
        std::error_code copied;
        std::filesystem::copy_file(std::string(GMR_BENCH_PROGRAM_FOLDER) + "Effects.gmr", library, copied);
        if (copied) return;
        if (!WriteConfig(config ? config : "")) return;
        if (chdir(GMR_BENCH_PROGRAM_FOLDER) != 0) return;
        if (before_start) before_start();
        gmr_editor::StartOptions options;
        options.local_app_data = folder;
        options.print_memory_budget = false;
        started = gmr_editor::StartEditor(gmr_editor::editor, options);
    }
    ~StartedEditor()
    {
        if (started) gmr_editor::StopEditor(gmr_editor::editor);
        std::error_code error;
        if (!folder.empty()) std::filesystem::remove_all(folder, error);
    }
    StartedEditor(const StartedEditor &) = delete;
    StartedEditor &operator=(const StartedEditor &) = delete;

private:
    bool WriteConfig(const char *config)
    {
        std::error_code error;
        std::filesystem::create_directories(folder + "/GmrEditor", error);
        FILE *file = fopen((folder + "/GmrEditor/config.cfg").c_str(), "w");
        if (!file) return false;
        const std::string lines = std::string(config) + "load_last_file=1\nload_last_file_path=" + library + "\n";
        const bool written = fputs(lines.c_str(), file) >= 0;
        return fclose(file) == 0 && written;
    }
};

} // namespace bench_editor

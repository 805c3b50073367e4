// The editor started as the program starts it, for the benchmarks that run it whole: on a
// private X server with the software driver, with a scratch user folder (holding a given
// "config.cfg" when there is one) and the program's folder as the working folder. Stopped and
// its folder removed when the object goes. One per benchmark program.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "editor/editor.h"
#include "editor/startup.h"

// The private X server of the display tests, compiled into this program.
#include "../../tests/support/virtual_display.cpp"

namespace bench_editor {

struct StartedEditor {
    gmr_test::VirtualDisplay display;
    std::string folder;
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
        if (config && !WriteConfig(config)) return;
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
        const bool written = fputs(config, file) >= 0;
        return fclose(file) == 0 && written;
    }
};

} // namespace bench_editor

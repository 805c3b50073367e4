// Program entry of the Glimmora particle editor: start-up, the frame loop until the window
// closes, and the shut-down.
#include "editor/shell/editor.h"
#include "editor/files/startup.h"

#include <cstdio>
#include <cstring>

static const char kUsage[] =
    "Usage: GmrEditor [--help]\n"
    "\n"
    "Opens the Glimmora particle editor window. The editor opens the library it had open last,\n"
    "or \"Effects.gmr\" beside the program on a first start, and plays its first effect.\n"
    "Settings, window layout, logs and crash reports are kept in $LOCALAPPDATA/GmrEditor\n"
    "(else $XDG_DATA_HOME/GmrEditor, else ~/.local/share/GmrEditor). A display is needed:\n"
    "without one (DISPLAY unset) the editor says so and exits with status 1.\n"
    "\n"
    "  -h, --help   print this text and exit\n";

// The exit status of a command line the program does not understand.
static const int kUsageStatus = 2;

int main(int argc, char **argv)
{
    // The help wins wherever it stands; any other argument is refused before anything starts.
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(kUsage, stdout);
            return 0;
        }
    }
    if (argc > 1) {
        fprintf(stderr, "GmrEditor: argument not understood: '%s'\n\n%s", argv[1], kUsage);
        return kUsageStatus;
    }
    gmr_editor::StartOptions options;
    if (!gmr_editor::StartEditor(gmr_editor::editor, options)) return 1;
    gmr_editor::editor.MainLoop();
    gmr_editor::StopEditor(gmr_editor::editor);
    return 0;
}

// Named window layouts: reading "window_layouts.dat" and choosing a layout.

#include "editor/shell/window_layouts.h"

#include <sys/stat.h>

#include <cstdio>

#include "editor/shell/editor.h"
#include "editor/files/resources.h"

namespace gmr_editor {

void FreeWindowLayouts(Editor &editor)
{
    for (WindowLayout &layout : editor.window_layouts.data) gmr__stream_free(&layout.ini_text);
    editor.window_layouts.free();
}

void ChooseWindowLayout(Editor &editor, const char *name)
{
    editor.pending_layout = gmr_str64{};
    if (name && name[0]) editor.pending_layout.set(name);
}

// Each entry of the nested package is one layout, its name the entry's name. A package that
// cannot be read leaves no layouts, and the first start keeps the fixed layout's own arrangement.
void Editor::LoadWindowLayouts()
{
    FreeWindowLayouts(*this);
    gmr_package *package = gmr_CreatePackage("");
    if (!package) return;
    gmr_stream stream{};
    if (ReadResourceFile(window_layouts_name.c_str(), window_layouts_name.c_str(), &stream) &&
        gmr_LoadPackageFromMemory(&stream, package) == 0) {
        for (uint32_t i = 0; i < package->entries.data.size(); ++i) {
            const gmr_package_entry *entry = gmr_GetPackageEntry(package, package->entries.data[i].name);
            if (!entry) continue;
            WindowLayout layout{};
            layout.name.set(entry->name);
            // Two names alike in their first 31 characters: the first keeps the place.
            if (window_layouts.get_index_by_name(layout.name.c_str()) != UINT32_MAX) continue;
            layout.ini_text.assign(entry->data.data, entry->size);
            const uint32_t before = window_layouts.size();
            if (layout.ini_text.size == entry->size) window_layouts.insert_by_name(layout.name.c_str(), layout);
            if (window_layouts.size() == before) gmr__stream_free(&layout.ini_text);
        }
    }
    gmr__stream_free(&stream);
    if (window_layouts.size() > 0) {
        // Looked at, never opened: a FIFO in its place would hold the start. Only a regular file
        // is read as the layout later.
        struct stat status;
        if (lstat(imgui_ini_path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            ChooseWindowLayout(*this, window_layouts.data[0].name.c_str());
    }
    gmr_FreePackage(package);
}

} // namespace gmr_editor

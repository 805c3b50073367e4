// The test-only registry of item rectangles.

#include "editor/ui/item_registry.h"

#include <string>
#include <vector>

namespace gmr_editor {

namespace {

// Keeps one flat list of labelled rectangles, filled while the interface draws and searched
// linearly by label, with a single flag deciding whether anything is recorded.
struct NotedItem {
    std::string label;
    ImVec2 min, max;
};

bool registry_on = false;
std::vector<NotedItem> noted_items;

} // namespace

void EnableItemRegistry(bool on)
{
    registry_on = on;
    // Runs for either value, so enabling again while already on also drops every rectangle noted
    // so far.
    noted_items.clear();
}

void NoteLastItem(const char *label)
{
    if (registry_on) NoteItemRect(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

bool ItemRegistryEnabled() { return registry_on; }

void NoteItemRect(const char *label, ImVec2 min, ImVec2 max)
{
    if (!registry_on) return;
    for (NotedItem &item : noted_items) {
        if (item.label != label) continue;
        item.min = min;
        item.max = max;
        return;
    }
    // The label is copied into a std::string, so a caller may pass a temporary's c_str().
    noted_items.push_back({label, min, max});
}

bool FindItemRect(const char *label, ImVec2 *min, ImVec2 *max)
{
    for (const NotedItem &item : noted_items) {
        if (item.label != label) continue;
        *min = item.min;
        *max = item.max;
        return true;
    }
    // On a miss, min and max are left unwritten.
    return false;
}

} // namespace gmr_editor

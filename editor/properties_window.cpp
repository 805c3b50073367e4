// The Properties window: the search over every row, the groups of the selected items, the
// change records rows report and the pulse of a row opened by key.

#include "editor/editor.h"

namespace gmr_editor {

void PushPropertyChange(PropertyChangeList *list, uint32_t kind, uint32_t graph_type, const gmr_graph_node *node,
                        bool force, uint8_t flag)
{
    if (!force && !ImGui::IsItemDeactivatedAfterEdit()) return;
    PropertyChange change{};
    change.graph_type = graph_type;
    change.kind = kind;
    change.node = *node;
    change.flag = flag;
    list->push_back(change);
}

PropertyRect ApplyEffectGroupChanges(PropertyRow *, Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *,
                                     PropertyChangeList *changes, uint64_t)
{
    changes->current_size = 0;
    return {};
}

PropertyRect ApplyItemGroupChanges(PropertyRow *, Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *,
                                   PropertyChangeList *changes, uint64_t)
{
    changes->current_size = 0;
    return {};
}

PropertyRect ApplyPathGroupChanges(PropertyRow *, Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *,
                                   PropertyChangeList *changes, uint64_t)
{
    changes->current_size = 0;
    return {};
}

} // namespace gmr_editor

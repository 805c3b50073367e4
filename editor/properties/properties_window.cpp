// The Properties window: the search over every row, the groups of the selected items, the
// change records rows report and the pulse of a row opened by key.
//
// Index
// - Change records: PushPropertyChange and the group draw functions that apply them
// - Search: RunPropertySearch and the results drawn under their headings
// - Groups: headers, sections, rows and their drag sources
// - Pulse: the highlight of an item opened by key
// - Window: DrawPropertiesWindow with its placeholders and scroll memory

#include "editor/properties/properties_window.h"

#include <imgui.h>

#include <cctype>
#include <cmath>
#include <cstring>

#include <xxhash.h>

#include "editor/shell/editor.h"
#include "editor/ui/help.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/shell/layout.h"
#include "editor/ui/widgets.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

// Draws one frame of the window for the selected effect and its selected emitter or ribbon.
// DrawPropertiesWindow hands one change list first to the search header, whose results apply their
// rows' records straight away, and then to the groups, whose draw functions apply what their rows
// pushed. The editor holds the state that outlives a frame: the filter and its results, the drag
// payload, the highlight and the scroll positions. A highlight moves inwards from a closed header
// to a closed section node to the row, and kDone marks a level that has finished.
constexpr uint32_t kDone = 0xFFFFFFFFu;

bool IsVisible(PropertyVisibilityFn visible, Editor &editor, gmr_effect_descriptor *effect,
               gmr_effect_descriptor *emitter)
{
    // A table entry without a visibility function is shown.
    return !visible || visible(&editor, effect, emitter, 0);
}

bool IsRibbonWithPath(const gmr_effect_descriptor *item)
{
    return item && item->type == gmr_descriptor_ribbon_emitter && gmr_GetEmitterPath(item);
}

// Every record becomes a history entry of `item`, in order; path records first bring the
// ribbon's preview paths up to date. The list keeps its storage for the next records.
void ApplyChanges(Editor &editor, gmr_effect_descriptor *item, PropertyChangeList *changes, bool refresh_paths)
{
    // With an empty list `item` isn't used, so a group can close with a null emitter.
    for (uint32_t i = 0; i < changes->size(); ++i) {
        if (refresh_paths && IsRibbonWithPath(item)) editor.RefreshSelectedItemPaths();
        editor.RecordGraphEdit(item, &changes->data[i]);
    }
    changes->current_size = 0;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Change records
//-----------------------------------------------------------------------------

void PushPropertyChange(PropertyChangeList *list, uint32_t kind, uint32_t graph_type, const gmr_graph_node *node,
                        bool force, uint8_t flag)
{
    // IsItemDeactivatedAfterEdit refers to the last ImGui item, so the call has to follow its
    // widget directly. It turns true once, when the widget is released after a change, so dragging
    // a value over 50 frames gives one record instead of 50. With `force` set the widget's state
    // is ignored.
    if (!force && !ImGui::IsItemDeactivatedAfterEdit()) return;
    PropertyChange change{};
    change.graph_type = graph_type;
    change.kind = kind;
    // The node is copied, so the record keeps these values even if the caller's node changes
    // before the group closes. `node` must not be null.
    change.node = *node;
    change.flag = flag;
    list->push_back(change);
}

// Has the signature of a row's draw function, so a group can hold it as its own; DrawGroups calls
// it with a null row and ignores the returned rectangle. The records go to the effect even when an
// emitter is selected.
PropertyRect ApplyEffectGroupChanges(PropertyRow *, Editor *editor, gmr_effect_descriptor *effect,
                                     gmr_effect_descriptor *, PropertyChangeList *changes, uint64_t)
{
    ApplyChanges(*editor, effect, changes, false);
    return {};
}

// The records go to the selected emitter or ribbon, without a refresh of its paths.
PropertyRect ApplyItemGroupChanges(PropertyRow *, Editor *editor, gmr_effect_descriptor *,
                                   gmr_effect_descriptor *emitter, PropertyChangeList *changes, uint64_t)
{
    ApplyChanges(*editor, emitter, changes, false);
    return {};
}

// Differs from ApplyItemGroupChanges in the refresh, which IsRibbonWithPath limits to ribbons that
// have a path.
PropertyRect ApplyPathGroupChanges(PropertyRow *, Editor *editor, gmr_effect_descriptor *,
                                   gmr_effect_descriptor *emitter, PropertyChangeList *changes, uint64_t)
{
    ApplyChanges(*editor, emitter, changes, true);
    return {};
}

//-----------------------------------------------------------------------------
// [SECTION] Search
//-----------------------------------------------------------------------------

namespace {

// Effect groups are searched whatever is selected; the groups of emitters and ribbons need a
// selected item of their own type. A null emitter therefore leaves just the effect groups.
bool GroupIsSearched(const PropertyGroup &group, const gmr_effect_descriptor *emitter)
{
    switch (group.owner_kind) {
    case property_owner_effect: return true;
    case property_owner_emitter: return emitter && emitter->type == gmr_descriptor_particle_emitter;
    case property_owner_ribbon: return emitter && emitter->type == gmr_descriptor_ribbon_emitter;
    default: return false;
    }
}

// `lowered` holds `length` lower-case characters; the words are lowered as they are compared.
bool WordsHold(const gmr_str256 &words, const char *lowered, uint32_t length)
{
    // Capped at the string's capacity, so the comparison can't read past its data.
    const uint32_t size = words.length() < gmr_str256::max_length ? words.length() : gmr_str256::max_length;
    // Tries the starts that leave room for the filter: 10 characters of words and a filter of 4
    // give starts 0 to 6. A filter longer than the words gives no start and so no match.
    for (uint32_t start = 0; start + length <= size; ++start) {
        uint32_t k = 0;
        while (k < length && (char)tolower((unsigned char)words.data[start + k]) == lowered[k]) ++k;
        if (k == length) return true;
    }
    return false;
}

// The Forces row's own words are few; its parameters' words find it too.
bool ForceWordsHold(Editor &editor, const char *filter)
{
    for (const ForceKeyEntry &entry : editor.force_key_map.data)
        if (FindTextNoCase(entry.search_words, filter) >= 0) return true;
    return false;
}

} // namespace

void ClearPropertySearch(Editor &editor)
{
    // The rows and their key lookup are reset together, so a later insert doesn't meet keys of
    // rows that are gone.
    editor.property_search_results.data.current_size = 0;
    editor.property_search_results.indexes.current_size = 0;
}

// Adds to the results without emptying them, so the caller runs ClearPropertySearch first. Matches
// are stored whether or not the row is visible now, since DrawSearchResults tests that as it
// draws. Rows of skipped groups keep the matched byte of an earlier search.
void RunPropertySearch(Editor &editor, gmr_effect_descriptor *emitter)
{
    // Hashed once, with seed 0 like KeyHash in property_links.cpp; the rows' key hashes have to
    // come from the same function and seed.
    static const uint64_t forces_key_hash = XXH64(kForcesRowKey, strlen(kForcesRowKey), 0);
    char lowered[sizeof(editor.property_filter)];
    const uint32_t length = (uint32_t)strnlen(editor.property_filter, sizeof(lowered) - 1);
    for (uint32_t i = 0; i < length; ++i) lowered[i] = (char)tolower((unsigned char)editor.property_filter[i]);
    lowered[length] = 0;

    for (PropertyGroup &group : editor.property_groups) {
        if (!GroupIsSearched(group, emitter)) continue;
        for (PropertySection &section : group.sections) {
            for (PropertyRow &row : section.rows) {
                bool match = length > 0 && WordsHold(row.search_words, lowered, length);
                if (!match && row.key_hash == forces_key_hash) match = ForceWordsHold(editor, lowered);
                row.matched = match;
                if (match) editor.property_search_results.insert(row.key_hash, row);
            }
        }
    }
}

void FormatPropertyDragTitle(gmr_str128 *out, const char *name)
{
    // ImGui hides a label's text from "##" on, and the title does the same: "Size##2" is cut to 4
    // characters and becomes "Size Graphs".
    const char *marker = strstr(name, "##");
    const int length = marker ? (int)(marker - name) : (int)strlen(name);
    out->setf("%.*s", length, name);
    // The copy is needed because `out` would otherwise be both source and destination of the
    // second setf.
    gmr_str128 shown = *out;
    out->setf(kPropertyDragTitleFormat, shown.c_str());
}

namespace {

// A row's rectangle under its key, in the results under the key and "##search".
void NoteRow(const PropertyRow &row, PropertyRect rect)
{
    if (!ItemRegistryEnabled()) return;
    // The suffix keeps the two drawings of one row apart when it shows in the results and in its
    // group in the same frame.
    gmr_str128 label;
    label.setf("%s%s", row.key.c_str(), row.in_search_results ? "##search" : "");
    NoteItemRect(label.c_str(), rect.min, rect.max);
}

// `emitter` holds the selected emitter or the selected ribbon, and is null when neither is
// selected. `effect` is set before the search or the groups are drawn.
struct SearchSelection {
    gmr_effect_descriptor *effect;
    gmr_effect_descriptor *emitter;
};

void DrawResultHeading(Editor &editor, const char *format, const char *name)
{
    if (editor.heading_font) ImGui::PushFont(editor.heading_font);
    ImGui::Text(format, name);
    // Noted under the format instead of the finished text, so the key doesn't change with the
    // item's name.
    NoteLastItem(format);
    if (editor.heading_font) ImGui::PopFont();
    ImGui::Separator();
}

// The stored rows under their headings; each row's records are applied right after it, to the
// item its category names.
void DrawSearchResults(Editor &editor, SearchSelection selection, PropertyChangeList *changes)
{
    gmr_effect_descriptor *effect = selection.effect, *emitter = selection.emitter;
    const ImVec2 panel_size(-1.0f, -1.0f);
    BeginGroupPanelNoTitle(&panel_size);
    // A heading is drawn when the first row of its kind comes up, so a kind without results has
    // none.
    bool effect_heading = false, emitter_heading = false;
    for (PropertyRow &row : editor.property_search_results.data) {
        const bool emitter_row = row.category == property_category_emitter ||
                                 row.category == property_category_ribbon || row.category == property_category_path;
        if (row.category == property_category_effect && !effect_heading) {
            DrawResultHeading(editor, kEffectResultsHeading, effect->name.c_str());
            effect_heading = true;
        }
        if (emitter_row) {
            if (!emitter) continue;
            if (!emitter_heading) {
                if (effect_heading) ImGui::Dummy(ImVec2(0.0f, 10.0f * editor.ui_scale));
                const bool ribbon = emitter->type != gmr_descriptor_particle_emitter;
                DrawResultHeading(editor, ribbon ? kRibbonResultsHeading : kEmitterResultsHeading, emitter->name.c_str());
                emitter_heading = true;
            }
        }
        // Set on the stored row while it draws, so NoteRow can tell the results from the row's own
        // group, then put back.
        row.in_search_results = 1;
        // Visibility is tested here and not during the search, so a row found while hidden appears
        // as soon as it applies, without a new search.
        if (row.draw && IsVisible(row.visible, editor, effect, emitter)) {
            NoteRow(row, row.draw(&row, &editor, effect, emitter, changes, 0));
            // Applying at once keeps the records of effect rows and emitter rows from mixing, and
            // leaves the list empty for the groups. Rows of other categories have their records
            // dropped.
            if (row.category == property_category_effect) ApplyChanges(editor, effect, changes, false);
            else if (emitter_row) ApplyChanges(editor, emitter, changes, row.category == property_category_path);
            else changes->current_size = 0;
        }
        row.in_search_results = 0;
    }
    if (!emitter) {
        ImGui::Separator();
        ImGui::TextUnformatted(kSelectEmitterForMoreNote);
    }
    ImGui::Dummy(ImVec2(10.0f, 1.0f));
    EndGroupPanelNoTitle();
}

void DrawSearchHeader(Editor &editor, SearchSelection selection, PropertyChangeList *changes)
{
    const bool open = CollapsingHeaderWithIcon(kPropertySearchHeader, 0, kIconPreviewRevision);
    NoteLastItem(kPropertySearchHeader);
    if (!open) {
        // Reset while the header is closed, so the next opening puts the keyboard focus back in
        // the filter.
        editor.property_search_focused = 0;
        return;
    }
    // SetKeyboardFocusHere refers to the next item, so it must come right before the input. Asking
    // for it in the first open frame alone lets the user move the focus elsewhere afterwards.
    if (!editor.property_search_focused) {
        ImGui::SetKeyboardFocusHere();
        editor.property_search_focused = 1;
    }
    const bool edited = ImGui::InputTextWithHint(kPropertyFilterLabel, kPropertyFilterHint, editor.property_filter,
                                                 sizeof(editor.property_filter));
    NoteLastItem(kPropertyFilterLabel);
    // The results depend on the selection as well as the filter, so a new effect or emitter also
    // starts a search.
    const bool reselected = selection.effect != editor.property_search_effect ||
                            selection.emitter != editor.property_search_emitter;
    if (edited || editor.property_search_dirty || reselected) {
        ClearPropertySearch(editor);
        editor.property_search_dirty = 0;
        editor.property_search_effect = selection.effect;
        editor.property_search_emitter = selection.emitter;
        // The old results are already gone at this point, so shortening the filter from 3
        // characters to 2 leaves an empty list.
        if (strnlen(editor.property_filter, sizeof(editor.property_filter)) >= kPropertySearchMinimum)
            RunPropertySearch(editor, selection.emitter);
    }

    ImGui::SameLine();
    // Three colours and one style variable are pushed for the button alone; the pops below have to
    // match these counts.
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 6.0f));
    const bool cleared = ImGui::Button(kIconClear);
    NoteLastItem(kIconClear);
    if (cleared) {
        // The input doesn't report a change made from outside as an edit, so the results are
        // emptied here too.
        memset(editor.property_filter, 0, sizeof(editor.property_filter));
        ClearPropertySearch(editor);
    }
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);

    if (editor.property_search_results.size() > 0) DrawSearchResults(editor, selection, changes);
}

//-----------------------------------------------------------------------------
// [SECTION] Groups
//-----------------------------------------------------------------------------

// The last item (a group header or a section node) as a drag source of its rows.
void DragSource(Editor &editor, const gmr_str64 &name, uint32_t owner_kind, PropertyCollectFn copy, void *owner,
                SearchSelection selection)
{
    // Refers to the last item, so nothing may be submitted between the header or node and this
    // call. While the drag lasts, the code below runs in each frame: the text becomes the tooltip
    // and the payload is built anew.
    if (!ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoDisableHover |
                                    ImGuiDragDropFlags_SourceNoHoldToOpenOthers))
        return;
    gmr_str128 title;
    FormatPropertyDragTitle(&title, name.c_str());
    ImGui::Text("%s %s", kIconDrag, title.c_str());
    PropertyGroupPayload &payload = editor.property_drag_payload;
    payload.rows.current_size = 0;
    payload.name = name;
    payload.item_kind = PayloadItemKind(owner_kind);
    copy(owner, &editor, selection.effect, selection.emitter);
    // ImGui takes a bytewise copy of the payload. Whatever its rows keep behind a pointer still
    // belongs to the editor's payload, which has to live until the drop.
    ImGui::SetDragDropPayload(kPropertyGroupPayloadType, &payload, sizeof(payload), 0);
    ImGui::EndDragDropSource();
}

} // namespace

double PulsePropertyRect(Editor &editor, ImVec2 min, ImVec2 max, double *time, uint8_t *scrolled)
{
    const float scale = editor.ui_scale;
    // At a ui_scale of 1.5 the frame sits 15 pixels out at the sides and 6 above and below.
    min = ImVec2(min.x - 10.0f * scale, min.y - 4.0f * scale);
    max = ImVec2(max.x + 10.0f * scale, max.y + 4.0f * scale);
    *time += kiln_TimerUpdateTime(&editor.update_timer);
    // The sine is moved from -1..1 to 0..1. With time in microseconds one swing takes 2 pi /
    // 0.00001, about 628,000, or 0.63 seconds; time 0 gives 0.5.
    const double alpha = (sin(*time * 0.00001) + 1.0) * 0.5;
    // The alpha fills the byte above the three colour bytes: 0.5 gives 127, so the result is
    // 0x7F0064FF.
    const uint32_t color = (uint32_t)(alpha * 255.0) << 24 | kPropertyPulseColor;
    ImGui::GetForegroundDrawList()->AddRect(min, max, color, 4.0f * scale, 0, 2.0f * scale);
    // The caller keeps the flag, so the window jumps once and the user can scroll away while the
    // frame still pulses.
    if (!*scrolled) {
        ScrollToRectCentredY(min, max);
        *scrolled = 1;
    }
    return alpha;
}

namespace {

void DrawRows(Editor &editor, PropertySection &section, uint32_t code, SearchSelection selection,
              PropertyChangeList *changes)
{
    PropertyKeyEntry &highlight = editor.highlighted_property;
    for (PropertyRow &row : section.rows) {
        if (highlight.key_hash && highlight.section_code == code &&
            highlight.section_pulse_time > kPropertyOpenAfterPulseUs)
            highlight.section_code = kDone;
        // A hidden row has nothing to draw or pulse, even when a notification's link named it.
        if (!IsVisible(row.visible, editor, selection.effect, selection.emitter)) continue;
        // A row without a draw function is still noted, with an empty rectangle.
        PropertyRect rect{};
        if (row.draw) rect = row.draw(&row, &editor, selection.effect, selection.emitter, changes, 0);
        NoteRow(row, rect);
        // A key hash of 0 means that no highlight is active.
        if (!highlight.key_hash || highlight.key_hash != row.key_hash) continue;
        // With a force parameter named, its own rectangle pulses in place of the whole row. While
        // that rectangle isn't valid nothing pulses and the highlight stays pending.
        if (!highlight.force_key_hash) editor.PulseOpenedPropertyRow(rect);
        else if (editor.highlighted_force_rect.valid) editor.PulseOpenedPropertyRow(editor.highlighted_force_rect.rect);
    }
}

void DrawSections(Editor &editor, PropertyGroup &group, uint32_t group_index, SearchSelection selection,
                  PropertyChangeList *changes)
{
    PropertyKeyEntry &highlight = editor.highlighted_property;
    for (uint32_t s = 0; s < group.sections.size(); ++s) {
        PropertySection &section = group.sections[s];
        if (!IsVisible(section.visible, editor, selection.effect, selection.emitter)) continue;
        // The group's index sits above the section's 16 bits: group 3, section 2 gives 0x30002.
        // OpenPropertyByKey takes the section back out with 0xFFFF, so both must keep this layout.
        const uint32_t code = (group_index << 16) + s;
        // The pulse time grows while the closed node is drawn below, so this opens a node that has
        // pulsed for over a second. SetNextItemOpen has to come before the node, and kDone keeps
        // the node from being forced open again after the user closes it.
        if (highlight.key_hash && highlight.section_code == code &&
            highlight.section_pulse_time > kPropertyOpenAfterPulseUs) {
            ImGui::SetNextItemOpen(true);
            highlight.section_code = kDone;
        }
        // A lone section gets no node even with tree_node set; its rows come straight under the
        // header.
        const bool node = group.sections.size() >= 2 && section.tree_node;
        if (node) {
            const bool open = ImGui::TreeNodeEx(section.name.c_str(),
                                                ImGuiTreeNodeFlags_FramePadding | ImGuiTreeNodeFlags_SpanAvailWidth);
            NoteLastItem(section.name.c_str());
            if (section.copy) DragSource(editor, section.name, group.owner_kind, section.copy, &section, selection);
            if (!open) {
                if (highlight.key_hash && highlight.section_code == code)
                    PulsePropertyRect(editor, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), &highlight.section_pulse_time,
                          &highlight.section_scrolled);
                // TreeNodeEx pushes nothing when it returns false, so a closed node must skip
                // TreePop along with its rows.
                continue;
            }
        }
        DrawRows(editor, section, code, selection, changes);
        if (node) ImGui::TreePop();
    }
}

void DrawGroups(Editor &editor, SearchSelection selection, PropertyChangeList *changes)
{
    PropertyKeyEntry &highlight = editor.highlighted_property;
    for (uint32_t g = 0; g < editor.property_groups.size(); ++g) {
        PropertyGroup &group = editor.property_groups[g];
        if (IsVisible(group.visible, editor, selection.effect, selection.emitter)) {
            // The header goes through the same steps as a section node: it pulses while closed, is
            // opened once the time has passed, and then leaves the highlight to the section.
            const bool opening = highlight.key_hash && highlight.group_index == g &&
                                 highlight.group_pulse_time > kPropertyOpenAfterPulseUs;
            if (opening) {
                ImGui::SetNextItemOpen(true);
                highlight.group_index = kDone;
                ScrollToLastItem();
            }
            const bool open = CollapsingHeaderWithIcon(group.name.c_str(), 0, group.icon);
            NoteLastItem(group.name.c_str());
            if (open) {
                // Called before the panel begins, while the header is still the last item.
                if (group.copy) DragSource(editor, group.name, group.owner_kind, group.copy, &group, selection);
                const ImVec2 panel_size(-1.0f, -1.0f);
                BeginGroupPanelNoTitle(&panel_size);
                DrawSections(editor, group, g, selection, changes);
                EndGroupPanelNoTitle();
            } else {
                if (highlight.key_hash && highlight.group_index == g)
                    PulsePropertyRect(editor, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), &highlight.group_pulse_time,
                          &highlight.group_scrolled);
                if (group.copy) DragSource(editor, group.name, group.owner_kind, group.copy, &group, selection);
            }
        }
        // Visible or not, a closing group applies every record pushed since the previous one.
        if (group.draw) group.draw(nullptr, &editor, selection.effect, selection.emitter, changes, 0);
    }
}

void DrawPlaceholder(const char *text)
{
    const ImVec2 size(-1.0f, 0.0f);
    BeginGroupPanel(&size, "%s", kIconInfo);
    ImGui::Dummy(ImVec2(0.0f, 1.0f));
    ImGui::TextWrapped("%s", text);
    ImGui::Dummy(ImVec2(0.0f, 1.0f));
    EndGroupPanel();
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Pulse
//-----------------------------------------------------------------------------

void Editor::PulseOpenedPropertyRow(PropertyRect rect)
{
    PropertyKeyEntry &highlight = highlighted_property;
    // A row that is being drawn has its header and node open, perhaps by the user's own click, so
    // both levels stop waiting.
    highlight.group_index = kDone;
    highlight.section_code = kDone;
    const double alpha = PulsePropertyRect(*this, rect.min, rect.max, &highlight.row_pulse_time, &highlight.row_scrolled);
    // After two seconds the pulse still waits for a faint moment, so the frame doesn't vanish in
    // mid-swing. At 2,000,000 alpha is about 0.96; it first falls below 0.1 near 2,292,000, and
    // the key hash of 0 then ends the highlight.
    if (highlight.row_pulse_time > kPropertyRowPulseUs && alpha < 0.1) highlight.key_hash = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Window
//-----------------------------------------------------------------------------

namespace {

// The item whose scroll position the window remembers: the selected emitter or ribbon, else the
// selected effect.
gmr_effect_descriptor *ScrollItem(Editor &editor)
{
    if (!editor.HasValidSelectedEffect()) return nullptr;
    if (editor.HasValidSelectedEmitter()) return editor.selected_emitter;
    if (editor.HasValidSelectedRibbon()) return editor.selected_ribbon;
    return editor.selected_effect;
}

} // namespace

void Editor::DrawPropertiesWindow()
{
    // Set before the window begins, so this frame can already use the stored position. The flag
    // stays set, because a window that isn't drawn returns below and the restore has to wait for
    // it.
    if (restore_property_scroll)
        if (gmr_effect_descriptor *item = ScrollItem(*this))
            if (ItemEditorState *state = FindItemState(gmr_GetUserData(item)))
                SetNextWindowScroll(ImVec2(state->properties_scroll[0], state->properties_scroll[1]));

    if (!BeginPaneWindow(layout, kPropertiesWindowTitle)) {
        EndPaneWindow(layout);
        return;
    }

    SearchSelection selection{};
    if (HasValidSelectedEffect()) {
        selection.effect = selected_effect;
        selection.emitter = HasValidSelectedEmitter() ? selected_emitter
                            : HasValidSelectedRibbon() ? selected_ribbon
                                                       : nullptr;
        // The frame's records: rows push them, the search results and the closing groups apply them.
        PropertyChangeList changes{};
        DrawSearchHeader(*this, selection, &changes);
        DrawGroups(*this, selection, &changes);
        // Releases the storage that resetting current_size left in place; a record not applied by
        // now is dropped.
        changes.free();
        // A popup's id depends on ImGui's id stack, so moving this call inside a section's node
        // would give the popup another id.
        if (ImGui::BeginPopup(kShapePopupName)) {
            DrawShapesWindow(true);
            ClosePendingPopup();
            ImGui::EndPopup();
        }
    } else {
        DrawPlaceholder(kSelectEffectText);
    }
    // Also true without an effect, so an empty selection shows both placeholders.
    if (!selection.emitter) {
        ImGui::Dummy(ImVec2(0.0f, 10.0f * ui_scale));
        DrawPlaceholder(kSelectEmitterText);
    }

    if (gmr_effect_descriptor *item = ScrollItem(*this)) {
        if (ItemEditorState *state = FindItemState(gmr_GetUserData(item))) {
            if (restore_property_scroll) {
                // ImGui carries out these two calls when the window next begins, so the reads
                // below still return this frame's position.
                ImGui::SetScrollX(state->properties_scroll[0]);
                ImGui::SetScrollY(state->properties_scroll[1]);
                restore_property_scroll = 0;
            }
            // Stored in each frame that is drawn, so coming back to the item finds its last
            // position.
            state->properties_scroll[0] = ImGui::GetScrollX();
            state->properties_scroll[1] = ImGui::GetScrollY();
        }
    }
    EndPaneWindow(layout);
}

} // namespace gmr_editor

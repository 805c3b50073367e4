// The ribbon emitter's rows: the graph rows of "Ribbon Options" and "Ribbon Behaviour", the
// emission type, segment count, compute shader and noise algorithm choices, the fixed-angle normal,
// the recording rows, and the ribbon predicates.
//
// Index
//   [SECTION] Ribbon graph rows
//   [SECTION] Choices
//   [SECTION] Segment count and fixed-angle normal
//   [SECTION] Recording rows
//   [SECTION] Ribbon predicates

#include <imgui.h>

#include <cstddef>

#include "editor/shell/editor.h"
#include "editor/graph/graph_row.h"
#include "editor/path/path_rows.h"
#include "editor/path/path_row_parts.h"
#include "editor/shell/stage_guard.h"

namespace gmr_editor {

using namespace path_rows;

namespace {

// Draws and records the edits of one ribbon emitter. Each row function first checks that the item
// is a live ribbon emitter and draws nothing otherwise. Graph rows hand a constant description to
// the editor, while the other rows draw Dear ImGui widgets straight onto the emitter's records. An
// edit goes one way: the value is written, the change is recorded, then the editor is told through
// OnPropertyEdited. Changes that a running preview update would trip over are made under a
// StageEditGuard. The predicates at the end read the same flag words that the checkbox rows
// toggle.
bool IsRibbon(const gmr_effect_descriptor *item)
{
    // The liveness test comes first, so the type is read only from an item that passed it.
    return IsLiveItem(item) && item->type == gmr_descriptor_ribbon_emitter;
}

// The item when it is a live ribbon emitter, else null: a ribbon graph row drawn for any other item
// draws nothing.
gmr_effect_descriptor *RibbonOrNull(gmr_effect_descriptor *item) { return IsRibbon(item) ? item : nullptr; }

// The ribbon record of a live ribbon emitter, else null: a row drawn for any other item draws nothing.
gmr_ribbon_emitter_properties *RibbonRecord(gmr_effect_descriptor *item)
{
    // gmr_GetRibbonEmitterProperties is called only for an item that passed IsRibbon, so the
    // callers need just one null test for both a wrong item and a missing record.
    return IsRibbon(item) ? gmr_GetRibbonEmitterProperties(item) : nullptr;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Ribbon graph rows
//-----------------------------------------------------------------------------

namespace {

// clang-format off
constexpr GraphRowDesc kFixedAngle{.label = "Fixed Angle##overtime", .id = "ribbonfixedangle", .tooltip = 128,
                                   .preview_mode = graph_preview_refresh_held, .commit_mode = graph_commit_on_change,
                                   .speed = 0.5f, .minimum = -4320.0f, .maximum = 4320.0f, .format = "%.1f"};
// Base width, width variation and width over length are the three graphs here that restart a stale
// preview and commit on release; the others refresh the preview and commit on each change. Keep
// the two modes paired when adding a row.
constexpr GraphRowDesc kBaseWidth{.label = "Base Width##base", .id = "basewidth", .tooltip = 57,
                                  .preview_mode = graph_preview_restart_if_stale,
                                  .commit_mode = graph_commit_on_release, .speed = 0.001f, .minimum = 0.0f,
                                  .maximum = 99999.0f, .format = "%.3f"};
// Uses the modes and limits of the base width, and is drawn through DrawWidthGraphRow as well, so
// both width rows switch their axis labels together.
constexpr GraphRowDesc kWidthVariation{.label = "Width Variation##variation", .id = "varwidth", .tooltip = 71,
                                       .preview_mode = graph_preview_restart_if_stale,
                                       .commit_mode = graph_commit_on_release, .speed = 0.001f, .minimum = 0.0f,
                                       .maximum = 99999.0f, .format = "%.3f"};
// Refreshes with the held variant, as the fixed angle, overall scale and UV graphs do, and is
// capped at 999 where the base width goes up to 99999.
constexpr GraphRowDesc kWidthOvertime{.label = "Width Overtime##overtime", .id = "widthovertime", .tooltip = 98,
                                      .preview_mode = graph_preview_refresh_held, .commit_mode = graph_commit_on_change,
                                      .speed = 0.01f, .minimum = 0.0f, .maximum = 999.0f, .format = "%.2f"};
constexpr GraphRowDesc kScaleOvertime{.label = "Overal Scale Overtime##overtime", .id = "ribbonscaleovertime",
                                      .tooltip = 99, .preview_mode = graph_preview_refresh_held,
                                      .commit_mode = graph_commit_on_change, .speed = 0.01f, .minimum = 0.0f,
                                      .maximum = 999.0f, .format = "%.2f"};
// Runs over the ribbon's length like the intensity and alpha graphs further down, yet it belongs
// to the restart and commit-on-release group with the base width.
constexpr GraphRowDesc kWidthOverLength{.label = "Width Over Length##overlength", .id = "overlength", .tooltip = 127,
                                        .preview_mode = graph_preview_restart_if_stale,
                                        .commit_mode = graph_commit_on_release, .speed = 0.01f, .minimum = 0.0f,
                                        .maximum = 999.0f, .format = "%.2f"};
constexpr GraphRowDesc kNoiseAmount{.label = "Noise Amount Overtime##overtimenoiseamount", .id = "overtimenoiseamount",
                                    .tooltip = 140, .preview_mode = graph_preview_refresh,
                                    .commit_mode = graph_commit_on_change, .speed = 0.01f, .minimum = 0.0f,
                                    .maximum = 20.0f, .format = "%.2f"};
// One of the few graphs here that accept negative values, so the scroll can run either way.
constexpr GraphRowDesc kNoiseScroll{.label = "Noise Scroll Overtime##overtimenoisescroll", .id = "overtimenoisescroll",
                                    .tooltip = 141, .preview_mode = graph_preview_refresh,
                                    .commit_mode = graph_commit_on_change, .speed = 0.01f, .minimum = -1000.0f,
                                    .maximum = 1000.0f, .format = "%.2f"};
// Limited to 0 to 1, unlike the noise amount graph, which goes up to 20.
constexpr GraphRowDesc kNoiseEnvelope{.label = "Noise Envelope Overlength##overlengthnoiseenvelope",
                                      .id = "overlengthnoiseenvelope", .tooltip = 142,
                                      .preview_mode = graph_preview_refresh, .commit_mode = graph_commit_on_change,
                                      .speed = 0.01f, .minimum = 0.0f, .maximum = 1.0f, .format = "%.2f"};
constexpr GraphRowDesc kLagAmount{.label = "Lag Amount Overtime##overtimelagamount", .id = "overtimelagamount",
                                  .tooltip = 145, .preview_mode = graph_preview_refresh,
                                  .commit_mode = graph_commit_on_change, .speed = 0.01f, .minimum = 0.0f,
                                  .maximum = 1.0f, .format = "%.2f"};
constexpr GraphRowDesc kLagProfile{.label = "Lag Profile Overlength##overlengthlagprofile",
                                   .id = "overlengthlagprofile", .tooltip = 146, .preview_mode = graph_preview_refresh,
                                   .commit_mode = graph_commit_on_change, .speed = 0.01f, .minimum = 0.0f,
                                   .maximum = 1.0f, .format = "%.2f"};
constexpr GraphRowDesc kUVOffset{.label = "UV Offset##overtime", .id = "uvoffsety", .tooltip = 117,
                                 .preview_mode = graph_preview_refresh_held, .commit_mode = graph_commit_on_change,
                                 .speed = 0.01f, .minimum = 0.0f, .maximum = 999.0f, .format = "%.2f"};
constexpr GraphRowDesc kUVScale{.label = "UV Scale##overtime", .id = "uvscaley", .tooltip = 118,
                                .preview_mode = graph_preview_refresh_held, .commit_mode = graph_commit_on_change,
                                .speed = 0.01f, .minimum = 0.0f, .maximum = 999.0f, .format = "%.2f"};
// The range is signed, -1 to 1, and the morph bias graph uses the same one. The other graphs
// limited to 1 start at 0.
constexpr GraphRowDesc kMorphAmount{.label = "Morph Amount Overtime##overtime", .id = "overtimemorphamount",
                                    .tooltip = 131, .preview_mode = graph_preview_refresh,
                                    .commit_mode = graph_commit_on_change, .speed = 0.01f, .minimum = -1.0f,
                                    .maximum = 1.0f, .format = "%.2f"};
constexpr GraphRowDesc kIntensity{.label = "Intensity##overlength", .id = "overlengthintensity", .tooltip = 123,
                                  .preview_mode = graph_preview_refresh, .commit_mode = graph_commit_on_change,
                                  .speed = 0.01f, .minimum = 0.0f, .maximum = 20.0f, .format = "%.2f"};
constexpr GraphRowDesc kAlphaSharpness{.label = "Alpha Sharpness##overlength", .id = "overlengthalpha_sharpness",
                                       .tooltip = 124, .preview_mode = graph_preview_refresh,
                                       .commit_mode = graph_commit_on_change, .speed = 0.01f, .minimum = 0.0f,
                                       .maximum = 1.0f, .format = "%.2f"};
constexpr GraphRowDesc kCurvedAlpha{.label = "Curved Alpha##overlength", .id = "overlengthcurved_alpha", .tooltip = 125,
                                    .preview_mode = graph_preview_refresh, .commit_mode = graph_commit_on_change,
                                    .speed = 0.01f, .minimum = 0.0f, .maximum = 1.0f, .format = "%.2f"};
constexpr GraphRowDesc kGradientMap{.label = "Gradient Map##overlength", .id = "overlengthgradientmap", .tooltip = 126,
                                    .preview_mode = graph_preview_refresh, .commit_mode = graph_commit_on_change,
                                    .speed = 0.01f, .minimum = 0.0f, .maximum = 10.0f, .format = "%.2f"};
// Equal bounds: Dear ImGui leaves such a drag unclamped, so the clip offset takes any value.
constexpr GraphRowDesc kClipOffset{.label = "Clip Offset Overtime##overlength", .id = "overtimeclipoffset",
                                   .tooltip = 129, .preview_mode = graph_preview_refresh,
                                   .commit_mode = graph_commit_on_change, .speed = 0.01f, .minimum = 0.0f,
                                   .maximum = 0.0f, .format = "%.2f"};
// Dear ImGui hides the text after ## but counts it towards the widget's identifier. The clip rows
// carry ##overlength although their own ids begin with "overtime"; the suffix and the id are
// separate strings, so changing one does not change the other.
constexpr GraphRowDesc kClipSize{.label = "Clip Size Overtime##overlength", .id = "overtimeclipsize", .tooltip = 130,
                                 .preview_mode = graph_preview_refresh, .commit_mode = graph_commit_on_change,
                                 .speed = 0.01f, .minimum = 0.0f, .maximum = 1.0f, .format = "%.2f"};
constexpr GraphRowDesc kMorphBias{.label = "Morph Bias Overlength##overlength", .id = "overlengthmorphbias",
                                  .tooltip = 132, .preview_mode = graph_preview_refresh,
                                  .commit_mode = graph_commit_on_change, .speed = 0.01f, .minimum = -1.0f,
                                  .maximum = 1.0f, .format = "%.2f"};
// clang-format on

// The width rows show the uniform-size axis labels in the graph editor while width and height are one.
PropertyRect DrawWidthGraphRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *ribbon,
                               PropertyChangeList *changes, GraphRowDesc desc)
{
    // The width rows pass their emitter unfiltered, so the ribbon test is made here, before
    // property_flags is read.
    if (!IsRibbon(ribbon)) return PropertyRect{};
    // The description is taken by value, so the flag is set on this call's copy and the shared
    // constant keeps its own. It is worked out again on every draw, so toggling uniform size shows
    // at the next one.
    desc.label_flag = (ribbon->property_flags & gmr_property_base_uniform_size) ? 1 : 0;
    return editor->DrawGraphRow(row, ribbon, changes, desc);
}

} // namespace

// Every row in this block passes its emitter through RibbonOrNull, so the shared macro gets null
// for any other item. A new ribbon graph needs the same wrapping, or it would be drawn for items
// that are not ribbons.
GMR_GRAPH_ROW(DrawRibbonFixedAngleRow, RibbonOrNull(emitter), kFixedAngle)
GMR_GRAPH_ROW(DrawRibbonWidthOvertimeRow, RibbonOrNull(emitter), kWidthOvertime)
GMR_GRAPH_ROW(DrawRibbonScaleOvertimeRow, RibbonOrNull(emitter), kScaleOvertime)
GMR_GRAPH_ROW(DrawRibbonWidthOverLengthRow, RibbonOrNull(emitter), kWidthOverLength)
GMR_GRAPH_ROW(DrawRibbonNoiseAmountRow, RibbonOrNull(emitter), kNoiseAmount)
GMR_GRAPH_ROW(DrawRibbonNoiseScrollRow, RibbonOrNull(emitter), kNoiseScroll)
GMR_GRAPH_ROW(DrawRibbonNoiseEnvelopeRow, RibbonOrNull(emitter), kNoiseEnvelope)
GMR_GRAPH_ROW(DrawRibbonLagAmountRow, RibbonOrNull(emitter), kLagAmount)
GMR_GRAPH_ROW(DrawRibbonLagProfileRow, RibbonOrNull(emitter), kLagProfile)
GMR_GRAPH_ROW(DrawRibbonUVOffsetRow, RibbonOrNull(emitter), kUVOffset)
GMR_GRAPH_ROW(DrawRibbonUVScaleRow, RibbonOrNull(emitter), kUVScale)
GMR_GRAPH_ROW(DrawRibbonMorphAmountRow, RibbonOrNull(emitter), kMorphAmount)
GMR_GRAPH_ROW(DrawRibbonIntensityRow, RibbonOrNull(emitter), kIntensity)
GMR_GRAPH_ROW(DrawRibbonAlphaSharpnessRow, RibbonOrNull(emitter), kAlphaSharpness)
GMR_GRAPH_ROW(DrawRibbonCurvedAlphaRow, RibbonOrNull(emitter), kCurvedAlpha)
GMR_GRAPH_ROW(DrawRibbonGradientMapRow, RibbonOrNull(emitter), kGradientMap)
GMR_GRAPH_ROW(DrawRibbonClipOffsetRow, RibbonOrNull(emitter), kClipOffset)
GMR_GRAPH_ROW(DrawRibbonClipSizeRow, RibbonOrNull(emitter), kClipSize)
GMR_GRAPH_ROW(DrawRibbonMorphBiasRow, RibbonOrNull(emitter), kMorphBias)

PropertyRect DrawRibbonBaseWidthRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                                    PropertyChangeList *changes, uint64_t)
{
    // Goes through DrawWidthGraphRow instead of the macro because its label flag depends on the
    // emitter's property flags, which a constant description cannot hold.
    return DrawWidthGraphRow(row, editor, emitter, changes, kBaseWidth);
}

// Differs from the base width row only in the description it passes; the ribbon test and the axis
// labels come from the same helper.
PropertyRect DrawRibbonWidthVariationRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                         gmr_effect_descriptor *emitter, PropertyChangeList *changes, uint64_t)
{
    return DrawWidthGraphRow(row, editor, emitter, changes, kWidthVariation);
}

//-----------------------------------------------------------------------------
// [SECTION] Choices
//-----------------------------------------------------------------------------

namespace {

// Shared by the emission type and compute shader combos. The noise algorithm combo uses the common
// row width instead.
constexpr float kComboWidth = 200.0f;

// One selectable per entry of `names` in value order (the pairs are kept sorted by key), the
// current one selected and focused; tooltips from `first_tooltip` on, by position. Returns the
// value chosen this frame when it differs from `current`, else gmr_INVALID.
uint32_t ChooseFromNames(Editor *editor, const gmr_storage_map<const char *> &names, uint32_t current,
                         uint32_t first_tooltip)
{
    // gmr_INVALID stands for "nothing chosen", so no entry of a name table may use it as its key.
    uint32_t chosen = gmr_INVALID;
    // The walk goes over the sorted index pairs, not over the name storage, whose order need not
    // follow the keys.
    for (uint32_t i = 0; i < names.indexes.current_size; ++i) {
        // A pair holds the value as its key and the place of its name as its index. With a pair of
        // key 5 and index 0, the text comes from data[0] while the value handed back is 5.
        const gmr_hash_pair &pair = names.indexes.data[i];
        const bool selected = pair.key == current;
        // A click on the entry that is already current is dropped, so it causes no record and no
        // preview restart. The loop carries on after a click so that the rest of the list is still
        // drawn this frame.
        if (ImGui::Selectable(names.data.data[pair.index], selected) && !selected) chosen = (uint32_t)pair.key;
        // Applies to the selectable just drawn, so it has to follow it directly. Tooltips go by
        // position, not by key: with a first tooltip of 231, the third entry shows 233. A name
        // inserted in the middle shifts the tooltips of all entries after it.
        editor->ShowTooltip(first_tooltip + i, false);
        if (selected) ImGui::SetItemDefaultFocus();
    }
    // The caller must call EndCombo before it acts on this value, as the list is still open here.
    return chosen;
}

// The combo with the row's rectangle, its frame's whether the list is open or not. Every combo's
// identifier differs in the search results, the compute shader's too, whose shown label does not.
bool BeginRowCombo(const PropertyRow *row, const char *text, const char *preview, float width, PropertyRect *rect)
{
    // Returns true only while the list is open, and the caller must then call EndCombo; after
    // false it must not. The rectangle is filled in either way.
    gmr_str128 label;
    // Read before the combo is drawn, because drawing it moves the cursor on and the frame's
    // corner could no longer be had from it.
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    ImGui::SetNextItemWidth(width);
    const float height = ImGui::GetFrameHeight();
    const bool open = ImGui::BeginCombo(RowLabel(&label, row, text), preview, 0);
    // An open list is the current window: the frame is no longer the last item.
    if (open)
        *rect = PropertyRect{corner, ImVec2(corner.x + width, corner.y + height)};
    else
        ExtendToLastItem(rect, true);
    return open;
}

// A new Path ribbon without a path gets a Linear one to lay itself along.
void GivePath(Editor *editor, gmr_effect_descriptor *ribbon)
{
    // A ribbon that already has a path keeps it, so switching the emission type away from Path and
    // back does not replace the user's path.
    if (LibraryPath(ribbon->library, ribbon->path_index)) return;
    // The append may move the path store, which a running update reads.
    StageEditGuard guard(editor->preview_stage);
    // The append returns an index rather than a pointer, and the path is looked up from it
    // afterwards. A path pointer taken before this call could be left dangling when the store
    // moves.
    const uint32_t index = gmr_AddEmitterPath(ribbon->library);
    gmr_emitter_path *path = LibraryPath(ribbon->library, index);
    // If the new path cannot be found, the ribbon keeps its old path index and nothing is built.
    if (!path) return;
    ribbon->path_index = index;
    path->path_extrusion_type = 1;
    // Built after the extrusion type is set, so that the build sees it, and still under the guard,
    // which lasts to the end of the function.
    gmr_BuildPath(path);
}

} // namespace

// Lists the ribbon emission shapes and applies a new choice in the frame it is clicked. Choosing
// Path also makes sure the ribbon has a path before the editor is told which paths are being
// edited.
PropertyRect DrawRibbonEmissionTypeRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                       gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_emitter_properties *properties = IsRibbon(emitter) ? gmr_GetEmitterProperties(emitter) : nullptr;
    // Covers both an item that is not a ribbon and a ribbon without an emitter record; the empty
    // rectangle says that nothing was drawn.
    if (!properties) return rect;
    const char *preview = NameOrUnknown(*editor, name_table_ribbon_emission_shape, properties->emission_type);
    if (BeginRowCombo(row, "Emission Type", preview, kComboWidth, &rect)) {
        const uint32_t chosen =
            ChooseFromNames(editor, editor->name_tables[name_table_ribbon_emission_shape], properties->emission_type, 231);
        // Closes the list before the choice is applied, so the edit runs outside the popup window.
        ImGui::EndCombo();
        if (chosen != gmr_INVALID) {
            // Written before the change is recorded, so the record is made with the new value in
            // place.
            properties->emission_type = chosen;
            editor->RecordPropertyChange(emitter, "emission_type", nullptr, nullptr, -1);
            if (chosen == gmr_emission_path) GivePath(editor, emitter);
            // Has to come after GivePath, which may have just changed path_index; called earlier
            // it would pass on the old index. It runs for every newly chosen type, not only for
            // Path.
            editor->SetEditedPath((int32_t)emitter->path_index, (int32_t)emitter->second_path_index);
            editor->OnPropertyEdited(3, 2, nullptr);
        }
        return rect;
    }
    // Reached only while the list is closed. When it is open, the entries show their own tooltips
    // and the frame is no longer the last item.
    editor->ShowTooltip(230, false);
    return rect;
}

// Offers the ribbon generation shaders and, on a new choice, applies the segment count again for
// that shader before the preview hears of the edit.
PropertyRect DrawRibbonShaderTypeRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                     gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_ribbon_emitter_properties *ribbon = RibbonRecord(emitter);
    if (!ribbon) return rect;
    const char *preview = NameOrUnknown(*editor, name_table_ribbon_generation, ribbon->ribbon_shader_type);
    // BeginRowCombo has already filled the rectangle, so leaving here on a closed list still
    // returns the space the row takes up.
    if (!BeginRowCombo(row, "Ribbon Compute Shader", preview, kComboWidth, &rect)) return rect;
    const uint32_t chosen =
        ChooseFromNames(editor, editor->name_tables[name_table_ribbon_generation], ribbon->ribbon_shader_type, 394);
    ImGui::EndCombo();
    if (chosen == gmr_INVALID) return rect;
    ribbon->ribbon_shader_type = chosen;
    // The recorded text is the name of the new shader, looked up from the chosen value and not
    // from the preview text, which was fetched before the change and still names the old one.
    editor->RecordPropertyChange(emitter, "ribbon_shader_type", "ribbon shader type",
                                 NameOrUnknown(*editor, name_table_ribbon_generation, chosen), -1);
    {
        // The braces end the guard before OnPropertyEdited is called, so it covers only the
        // segment count being applied.
        StageEditGuard guard(editor->preview_stage);
        // The stored count stays as it is; it is applied again because the shader type it is
        // applied with has changed.
        gmr_ApplyRibbonSegmentCount(emitter);
    }
    editor->OnPropertyEdited(3, 2, nullptr);
    return rect;
}

PropertyRect DrawRibbonNoiseAlgorithmRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                         gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    // The ribbon's noise runs on the GPU, which offers only these two.
    static constexpr uint32_t kAlgorithms[2] = {2, 4};
    // The list is written out here because ChooseFromNames would offer every name in the noise
    // type table, not just the two allowed values.
    PropertyRect rect{};
    gmr_ribbon_emitter_properties *ribbon = RibbonRecord(emitter);
    if (!ribbon) return rect;
    const uint32_t current = ribbon->ribbon_noise_algorithm;
    if (BeginRowCombo(row, "Noise Algorithm", NameOrUnknown(*editor, name_table_noise_type, current), kRowWidth, &rect)) {
        // A stored value outside the two, such as 3, still shows in the closed combo through
        // NameOrUnknown. In the list neither entry is then marked or focused, and either can be
        // picked.
        uint32_t chosen = gmr_INVALID;
        for (uint32_t algorithm : kAlgorithms) {
            const bool selected = algorithm == current;
            if (ImGui::Selectable(NameOrUnknown(*editor, name_table_noise_type, algorithm), selected) && !selected)
                chosen = algorithm;
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
        if (chosen != gmr_INVALID) {
            // Only the record is written, with no StageEditGuard, as the choice changes neither
            // the path store nor the applied segment count.
            ribbon->ribbon_noise_algorithm = chosen;
            editor->RecordPropertyChange(emitter, "ribbon_noise_algorithm", "noise algorithm", nullptr, -1);
            editor->OnPropertyEdited(0, 2, nullptr);
        }
        return rect;
    }
    editor->ShowTooltip(134, false);
    return rect;
}

//-----------------------------------------------------------------------------
// [SECTION] Segment count and fixed-angle normal
//-----------------------------------------------------------------------------

namespace {

// The one way for the row below to store a count: the stored and the applied value are changed
// together under one guard.
void ApplySegmentCount(Editor *editor, gmr_effect_descriptor *ribbon, gmr_ribbon_emitter_properties *record,
                       uint32_t value)
{
    // The running update sizes its ribbons by the applied count.
    StageEditGuard guard(editor->preview_stage);
    // The stored count may differ from the one asked for, because it is snapped first.
    // gmr_ApplyRibbonSegmentCount is given only the ribbon, so the record must be written before
    // it is called.
    record->ribbon_segment_count = SnapRibbonSegmentCount(value);
    gmr_ApplyRibbonSegmentCount(ribbon);
}

} // namespace

// Applies the count live during a drag and records it once the edit is committed. The order
// matters: draw, apply, then commit.
PropertyRect DrawRibbonSegmentCountRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                                       PropertyChangeList *, uint64_t)
{
    // DragScalar takes its limits by address, hence named constants rather than literals. At a
    // speed of 32 per pixel, a drag of 5 pixels asks for 160 more segments.
    static constexpr uint32_t kMinimum = 32, kMaximum = 1024;
    PropertyRect rect{};
    gmr_ribbon_emitter_properties *ribbon = RibbonRecord(emitter);
    if (!ribbon) return rect;
    // The drag works on a copy, so an unsnapped number never reaches the record; ApplySegmentCount
    // is what writes it.
    uint32_t count = ribbon->ribbon_segment_count;
    ImGui::SetNextItemWidth(kRowWidth);
    // The shown label is the same in the search results; the identifier is not, or the two copies
    // of the row would both take the one drag and apply it twice a frame.
    gmr_str128 label;
    ImGui::DragScalar(RowLabel(&label, row, "Segment Count"), ImGuiDataType_U32, &count, 32.0f, &kMinimum, &kMaximum,
                      nullptr, 0);
    ExtendToLastItem(&rect, true);
    // Item queries answer for the last widget drawn, so this must be read before anything else is
    // drawn.
    const bool released = ImGui::IsItemDeactivatedAfterEdit();
    // The release frame is left out here because it is applied separately below; without the test
    // the count would be applied twice in that frame.
    if (ImGui::IsItemEdited() && !released) {
        ApplySegmentCount(editor, emitter, ribbon, count);
        editor->OnPropertyEdited(1, 2, nullptr);
    }
    // A typed count arrives on the release frame: it is snapped and applied before the commit's
    // restart, so the restarted preview shows it.
    if (released) ApplySegmentCount(editor, emitter, ribbon, count);
    // Called every frame, not just after an edit, and its result decides whether to record. As a
    // released count has been applied by now, the recorded value is the snapped one.
    if (editor->OnPropertyEdited(3, 1, nullptr))
        editor->RecordPropertyChange(emitter, "ribbon_segment_count", nullptr, nullptr, -1);
    editor->ShowTooltip(391, false);
    return rect;
}

// The normal is edited as one three-float vector.
static_assert(offsetof(gmr_ribbon_emitter_properties, ribbon_fixed_angle_normal_z) ==
              offsetof(gmr_ribbon_emitter_properties, ribbon_fixed_angle_normal_x) + 2 * sizeof(float));

// Lets the three components be dragged separately while a helper corrects the vector around the
// changed one, and records all three as a single history entry.
PropertyRect DrawRibbonFixedAngleNormalRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                           gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    PropertyRect rect{};
    gmr_ribbon_emitter_properties *ribbon = RibbonRecord(emitter);
    if (!ribbon) return rect;
    // Lets the x, y and z members be used as an array of three, which is what the assertion above
    // protects. Moving or inserting a member between them would break the drag and the axis loop.
    float *normal = &ribbon->ribbon_fixed_angle_normal_x;
    // The drag writes straight into the record, so the old values are needed to tell which axis
    // was changed.
    const float kept[3] = {normal[0], normal[1], normal[2]};
    ImGui::SetNextItemWidth(kRowWidth);
    // The suffix gives the copy in the search results its own identifier while both show the same
    // label. The row may be null, which counts as not being in the search results.
    ImGui::DragFloat3(row && row->in_search_results ? "Fixed Angle Normal##overtimesearch" : "Fixed Angle Normal##overtime",
                      normal, 0.01f, -1.0f, 1.0f, "%.2f", 0);
    ExtendToLastItem(&rect, true);
    // DragFloat3 ends as a group, so this answers for all three fields at once and does not say
    // which one changed.
    if (ImGui::IsItemEdited()) {
        // From a kept (0, 1, 0), dragging x to 0.5 gives (0.5, 1, 0); axis 0 differs, so it is the
        // one handed to the helper. The loop then stops, as any component the helper rewrites
        // would also differ from its kept value and be taken for a second edit.
        for (uint32_t axis = 0; axis < 3; ++axis) {
            if (normal[axis] == kept[axis]) continue;
            SetUnitVectorComponent(normal, axis);
            break;
        }
    }
    // Every changed frame of a drag is its own entry.
    if (editor->OnPropertyEdited(0, 0, nullptr)) {
        // One entry carries all three components, since changing one may alter the others and they
        // have to be restored together.
        HistoryEntry entry;
        editor->BeginHistoryEntry(&entry, emitter);
        // The keys are looked up as text, so they must match the property names exactly; the
        // compiler does not check them.
        for (const char *key : {"ribbon_fixed_angle_normal_x", "ribbon_fixed_angle_normal_y", "ribbon_fixed_angle_normal_z"})
            LogPropertyToEntry(emitter, &entry, key);
        editor->CommitValueChangeEntry(emitter, &entry, "fixed angle normal", "%.2f, %.2f, %.2f", (double)normal[0],
                                       (double)normal[1], (double)normal[2]);
    }
    editor->ShowTooltip(397, false);
    return rect;
}

//-----------------------------------------------------------------------------
// [SECTION] Recording rows
//-----------------------------------------------------------------------------

namespace {

// clang-format off
constexpr RecordingDragDesc kLagTime = {"Lag Time", "ribbon_lag_time", 1.0f, 0.0f, 2000.0f, "%.0fms", 3, 144};
// These descriptions are filled in by position: label, property key, drag speed, lower and upper
// limit, format, then two numbers. The key must name the same property as the field passed to the
// row macro below.
constexpr RecordingDragDesc kNoiseFrequency = {"Noise Frequency", "ribbon_noise_frequency", 0.05f, 0.0f, 256.0f, "%.2f", 0, 135};
constexpr RecordingDragDesc kNoiseSpeed = {"Noise Speed", "ribbon_noise_speed", 0.05f, 0.0f, 256.0f, "%.2f", 0, 136};
constexpr RecordingDragDesc kNoisePhaseRange = {"Noise Phase Range", "ribbon_noise_phase_range", 0.05f, 0.0f, 1024.0f, "%.2f", 0, 137};
constexpr RecordingDragDesc kNoiseLockRate = {"Noise Lock Rate", "ribbon_noise_lock_rate", 0.05f, 0.0f, 256.0f, "%.2f", 0, 138};
// The flag is a bit in the emitter's ribbon_flags, the word its row passes along.
constexpr RecordingCheckboxDesc kLagEnable = {"Enable Lag", "ribbon_lag", gmr_ribbon_lag, 3, 143};
constexpr RecordingCheckboxDesc kNoiseEnable = {"Enable Noise", "ribbon_noise", gmr_ribbon_noise, 3, 133};
// Unlike lag and noise, this bit belongs to state_flags, so its row passes that word. Passing
// ribbon_flags would toggle an unrelated bit.
constexpr RecordingCheckboxDesc kRelativePosition = {"Relative Position", "relative_position", gmr_state_relative_position, 3, 301};
// clang-format on

} // namespace

// Builds a row that drags one float of the ribbon record. The description and the field are
// separate arguments and nothing checks that they belong together, so a mismatch would edit one
// property under another's name.
#define GMR_RIBBON_DRAG_ROW(name, desc, field)                                                                         \
    PropertyRect name(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,     \
                      PropertyChangeList *, uint64_t)                                                                  \
    {                                                                                                                  \
        gmr_ribbon_emitter_properties *ribbon = RibbonRecord(emitter);                                                 \
        return ribbon ? RecordingDrag(editor, row, emitter, desc, &ribbon->field) : PropertyRect{};                    \
    }

GMR_RIBBON_DRAG_ROW(DrawRibbonLagTimeRow, kLagTime, ribbon_lag_time)
GMR_RIBBON_DRAG_ROW(DrawRibbonNoiseFrequencyRow, kNoiseFrequency, ribbon_noise_frequency)
GMR_RIBBON_DRAG_ROW(DrawRibbonNoiseSpeedRow, kNoiseSpeed, ribbon_noise_speed)
GMR_RIBBON_DRAG_ROW(DrawRibbonNoisePhaseRangeRow, kNoisePhaseRange, ribbon_noise_phase_range)
GMR_RIBBON_DRAG_ROW(DrawRibbonNoiseLockRateRow, kNoiseLockRate, ribbon_noise_lock_rate)

#undef GMR_RIBBON_DRAG_ROW

PropertyRect DrawRibbonNoiseOctavesRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                       gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    // Static, so the limits handed over by address below stay valid beyond this call.
    static constexpr uint32_t kMinimum = 1, kMaximum = 4;
    PropertyRect rect{};
    gmr_ribbon_emitter_properties *ribbon = RibbonRecord(emitter);
    if (!ribbon) return rect;
    gmr_str128 label;
    ImGui::SetNextItemWidth(kRowWidth);
    // The helper gets the emitter and the property key along with the value, so this row makes no
    // record of its own, unlike the segment count row.
    editor->PropertyDragUInt(emitter, "ribbon_noise_octaves", RowLabel(&label, row, "Noise Octaves"),
                             &ribbon->ribbon_noise_octaves, 0.05f, &kMinimum, &kMaximum, 0, nullptr);
    ExtendToLastItem(&rect, true);
    editor->ShowTooltip(139, false);
    return rect;
}

PropertyRect DrawRibbonLagEnableRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter,
                                    PropertyChangeList *, uint64_t)
{
    // The flag word sits on the emitter itself, so the row needs IsRibbon but not the ribbon
    // record.
    if (!IsRibbon(emitter)) return PropertyRect{};
    // Toggles the same bit that IsRibbonLagEnabled reads, so the predicate follows the checkbox
    // without any further state.
    const PropertyRect rect = RecordingCheckbox(editor, row, emitter, kLagEnable, &emitter->ribbon_flags, nullptr);
    editor->ShowTooltip(kLagEnable.tooltip, false);
    return rect;
}

// The noise counterpart of the lag checkbox; IsRibbonNoiseEnabled reads the bit it toggles.
PropertyRect DrawRibbonNoiseEnableRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                      gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    if (!IsRibbon(emitter)) return PropertyRect{};
    const PropertyRect rect = RecordingCheckbox(editor, row, emitter, kNoiseEnable, &emitter->ribbon_flags, nullptr);
    editor->ShowTooltip(kNoiseEnable.tooltip, false);
    return rect;
}

PropertyRect DrawRibbonRelativePositionRow(PropertyRow *row, Editor *editor, gmr_effect_descriptor *,
                                           gmr_effect_descriptor *emitter, PropertyChangeList *, uint64_t)
{
    // Returning here also skips the SameLine below, so when nothing is drawn, whatever follows
    // starts on its own line.
    if (!IsRibbon(emitter)) return PropertyRect{};
    const PropertyRect rect = RecordingCheckbox(editor, row, emitter, kRelativePosition, &emitter->state_flags, nullptr);
    // Whatever the table puts next shares this line.
    ImGui::SameLine();
    // SameLine only moves the cursor and adds no item, so the tooltip still belongs to the
    // checkbox.
    editor->ShowTooltip(kRelativePosition.tooltip, false);
    return rect;
}

//-----------------------------------------------------------------------------
// [SECTION] Ribbon predicates
//-----------------------------------------------------------------------------

bool IsRibbonSelected(Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *, uint64_t)
{
    // Goes by the editor's selection and ignores the items passed in, so it can be true while the
    // emitter argument is something else. A null editor gives false.
    return editor && editor->HasValidSelectedRibbon();
}

bool IsRibbonLagEnabled(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    // Looks only at the emitter passed in, not at the selection. The && turns the masked bit into
    // a plain true or false.
    return IsRibbon(emitter) && (emitter->ribbon_flags & gmr_ribbon_lag);
}

bool IsRibbonNoiseEnabled(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return IsRibbon(emitter) && (emitter->ribbon_flags & gmr_ribbon_noise);
}

// Tests a flag that none of the rows in this group toggle; it works like the lag and noise
// predicates and is false for an item that is not a ribbon.
bool IsRibbonPathMorphEnabled(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return IsRibbon(emitter) && (emitter->ribbon_flags & gmr_ribbon_path_morph);
}

bool IsRelativeRibbon(Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    // Needs both a ribbon as the item and a valid selected ribbon, though it does not compare the
    // two. The editor is tested before it is used, so null gives false.
    return IsRibbon(emitter) && editor && editor->HasValidSelectedRibbon() &&
           (emitter->state_flags & gmr_state_relative_position);
}

} // namespace gmr_editor

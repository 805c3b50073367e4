// The bodies below a force's common parameters: the Noise force's settings (most of them kept on
// the emitter rather than on the force) and the Force Profile graph row, plus the force keys the
// property search and links find parameters by.
//
// Index
//   [SECTION] Graph rows
//   [SECTION] Noise settings
//   [SECTION] Force keys

#include <imgui.h>

#include <xxhash.h>

#include <cstring>

#include "editor/shell/editor.h"
#include "editor/properties/emitter/forces_row.h"
#include "editor/graph/graph_row.h"
#include "editor/ui/style.h"
#include "editor/ui/widgets.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

// Single drags and sliders get the narrow width; the three-component drags and the algorithm combo
// get the wide one. The Radius drag sets neither and takes the width DrawForceBody pushed.
constexpr float kValueWidth = 150.0f;
constexpr float kWideWidth = 200.0f;

// The noise graph rows: the drag's label, its graph, the button's identifier, the drag, the
// tooltip and the force key, with the identifiers the search results use.
struct NoiseGraphRow {
    // ImGui shows a label up to its "##" and hashes the whole string as the identifier. The search
    // label reads the same on screen but hashes apart, so the row and its search result can be
    // drawn in one frame without sharing drag state.
    const char *label;
    const char *search_label;
    uint32_t graph_type;
    const char *button;
    const char *search_button;
    float speed, maximum;
    const char *format;
    uint32_t tooltip;
    // Must match a key in kForceKeys letter for letter, since the highlight compares hashes of the
    // text. The White Noise resolution row edits the same graph as Noise Resolution yet has its
    // own key, so a search can lead to the label that is on screen.
    const char *key;
};

// Noise Resolution, Velocity Turbulance and Noise Resolution Overtime are drawn for algorithms
// other than None and White Noise; the three Motion Randomness rows are drawn for White Noise.
// DrawNoiseForceSettings makes that choice, not these tables.
constexpr NoiseGraphRow kNoiseResolution = {"Noise Resolution##variation", "Noise Resolution##variationsearch",
                                            gmr_graph_variation_noise_resolution, "##noiseresolution",
                                            "##noiseresolutionsearch", 0.01f, 10000.0f, "%.2f", 81,
                                            "force_noise_resolution"};
constexpr NoiseGraphRow kVelocityTurbulance = {"Velocity Turbulance##overtime", "Velocity Turbulance##overtimesearch",
                                               gmr_graph_overtime_velocity_turbulance, "##velocity_turbulance_overtime",
                                               "##velocity_turbulance_overtimesearch", 0.001f, 2000.0f, "%.3f", 112,
                                               "force_velocity_turbulance"};
constexpr NoiseGraphRow kNoiseResolutionOvertime = {
    "Noise Resolution Overtime##overtime", "Noise Resolution Overtime##overtimesearch",
    gmr_graph_overtime_noise_resolution, "##noise_resolution_overtime", "##noise_resolution_overtimesearch", 0.01f,
    999.0f, "%.2f", 114, "force_noise_resolution_overtime"};
constexpr NoiseGraphRow kMotionRandomnessVariation = {
    "Motion Randomness Variation##variation", "Motion Randomness Variation##variationsearch",
    gmr_graph_variation_motion_randomness, "##motion_randomness_variation", "##motion_randomnes_variationssearch",
    0.05f, 1000.0f, "%.2f", 82, "force_motion_randomness_variation"};
constexpr NoiseGraphRow kMotionRandomnessOvertime = {
    "Motion Randomness Overtime##overtime", "Motion Randomness Overtime##overtimesearch",
    gmr_graph_overtime_motion_randomness, "##motion_randomness_overtime", "##motion_randomnes_overtimessearch", 0.05f,
    1000.0f, "%.2f", 115, "force_motion_randomness_overtime"};
// White Noise turns its random direction at the rate of the noise resolution graph.
constexpr NoiseGraphRow kMotionRandomnessResolution = {
    "Motion Randomness Resolution##variation", "Motion Randomness Resolution##overtimesearch",
    gmr_graph_variation_noise_resolution, "##motion_randomness_resolution", "##motion_randomnes_resolutionsearch",
    0.05f, 1000.0f, "%.2f", 116, "force_motion_randomness_resolution"};

constexpr const char *kNoiseAlgorithmKey = "force_noise_algorithm";
// Tooltips of the algorithms 1 to 4; "None" has none.
constexpr uint32_t kAlgorithmTooltips[] = {0, 317, 319, 320, 321};

bool InSearch(const PropertyRow *row) { return row && row->in_search_results; }

bool ShowsGraph(const Editor &editor, uint32_t graph_type)
{
    // The open graph is recognised by address: current_graph equals the slot of its graph type.
    // The size test keeps a graph type past the end of the slots from being indexed, and a null
    // current_graph means that no graph is shown.
    return editor.current_graph && graph_type < editor.graph_slots.size() &&
           editor.current_graph == &editor.graph_slots[graph_type];
}

//-----------------------------------------------------------------------------
// [SECTION] Graph rows
//-----------------------------------------------------------------------------

// The open-graph button and the first node's drag of a graph row. A graph that is missing or has
// no node shows the button dimmed and no drag.
void DrawForceGraphRow(Editor &editor, gmr_effect_descriptor *item, gmr_graph *graph, uint32_t graph_type,
                       uint32_t set_index, const char *button, const char *label, float speed, float maximum,
                       const char *format, uint32_t tooltip, const char *key, uint32_t force_index,
                       PropertyChangeList *changes)
{
    // The drag below writes through this pointer straight into the graph's first node, so nothing
    // has to be copied back. Null stands for a missing graph or one without nodes and alone
    // decides on the dimmed form. Being held in a local, it also keeps the style push and pop
    // paired when the button opens a graph.
    float *value = gmr_GetGraphFirstValuePtr(graph);
    gmr_str128 text;
    // With uid 12 the Noise Resolution button gets its icon followed by "##noiseresolution12". The
    // icon stands before "##" and is hashed as well, so the button's identifier changes when its
    // graph opens.
    text.setf("%s%s%u", ShowsGraph(editor, graph_type) ? kIconEdit : kIconOpenGraph, button, item->uid);
    if (!value) PushDimmedStyle();
    if (ImGui::Button(text.c_str())) editor.OpenGraph(graph_type, set_index, 0, 1, 0);
    if (!value) {
        PopDimmedStyle();
        editor.ShowTooltipWhenDisabled(tooltip, true);
        return;
    }
    editor.ShowTooltip(tooltip, false);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kValueWidth);
    ImGui::DragFloat(label, value, speed, 0.0f, maximum, format, 0);
    NoteForceWidget(editor, force_index, key);
    editor.OnPropertyEdited(4, 1, graph);
    PushPropertyChange(changes, property_change_first_node, graph_type, gmr_GetGraphFirstNode(graph), false, 0);
    editor.ShowTooltip(tooltip, false);
}

void DrawNoiseGraphRow(Editor &editor, gmr_effect_descriptor *item, const NoiseGraphRow &desc, uint32_t force_index,
                       PropertyRow *row, PropertyChangeList *changes)
{
    // The noise curves belong to the emitter: the graph comes from the item's table and the set is
    // property_graph_set, where a Force Profile uses the set held by the force itself. An edit
    // here therefore changes the emitter and not the force slot.
    gmr_graph *graph = ItemTableGraph(editor, item, desc.graph_type);
    const bool search = InSearch(row);
    DrawForceGraphRow(editor, item, graph, desc.graph_type, item->property_graph_set,
                      search ? desc.search_button : desc.button, search ? desc.search_label : desc.label, desc.speed,
                      desc.maximum, desc.format, desc.tooltip, desc.key, force_index, changes);
}

} // namespace

void Editor::DrawForceProfileRow(gmr_effect_descriptor *item, gmr_emitter_force *force, uint32_t force_index,
                                 PropertyRow *row, PropertyChangeList *changes)
{
    // A force without a set, such as Wind, holds gmr_INVALID, which must not be looked up. A set
    // that is not found or is empty also ends as a null profile, and DrawForceGraphRow then shows
    // its dimmed button without a drag.
    gmr_graph_set *set = force->graph_set != gmr_INVALID ? gmr_GetGraphSet(item->library, force->graph_set) : nullptr;
    gmr_graph *profile = set && set->graphs.size() > 0 ? &set->graphs[0] : nullptr;
    const bool search = InSearch(row);
    DrawForceGraphRow(*this, item, profile, gmr_graph_force_wave, force->graph_set,
                      search ? "##forcewavesearch" : "##forcewave",
                      search ? "Force Profile##forcesearch" : "Force Profile##force", 0.01f, 99999.0f, "%.2f", 169,
                      "force_profile", force_index, changes);
}

//-----------------------------------------------------------------------------
// [SECTION] Noise settings
//-----------------------------------------------------------------------------

const char *NoiseAffectsLabel(float bias)
{
    // The near-end tests come first, since the plain sign tests would take those values too. -1.00
    // gives "Direction only", -0.30 "Direction", 0.99 "Speed" and 1.00 "Speed only". Just an exact
    // 0 reaches "Both", which is why DrawNoiseAffects snaps values near the middle to 0.
    if (bias <= -0.999f) return "Direction only";
    if (bias < 0.0f) return "Direction";
    if (bias >= 0.999f) return "Speed only";
    if (bias > 0.0f) return "Speed";
    return "Both";
}

namespace {

void DrawNoiseAlgorithmCombo(Editor &editor, gmr_effect_descriptor *item, gmr_emitter_force *force,
                             uint32_t force_index, bool search)
{
    // The table is keyed by algorithm number: get_index turns the number into a position in data,
    // and the two need not be equal. A stored number without a name is previewed as "Unknown" and
    // left as it is until another entry is picked.
    const gmr_storage_map<const char *> &names = editor.name_tables[name_table_noise_type];
    const uint32_t found = names.get_index(force->algorithm);
    const char *preview = found != gmr_INVALID ? names.data[found] : "Unknown";
    ImGui::SetNextItemWidth(kWideWidth);
    if (!ImGui::BeginCombo(search ? "Noise Algorithm##search" : "Noise Algorithm", preview)) {
        NoteForceWidget(editor, force_index, kNoiseAlgorithmKey);
        return;
    }
    // The tooltip table's length sets how many algorithms are offered, here 0 to 4. A further
    // algorithm needs an entry in it, 0 for no tooltip, and a name in the name table, or it is
    // skipped.
    for (uint32_t algorithm = 0; algorithm < IM_ARRAYSIZE(kAlgorithmTooltips); ++algorithm) {
        const uint32_t index = names.get_index(algorithm);
        if (index == gmr_INVALID) continue;
        const bool selected = force->algorithm == algorithm;
        if (ImGui::Selectable(names.data[index], selected) && !selected) {
            force->algorithm = algorithm;
            editor.RecordForcesChange(item, "force noise algorithm changed", false);
            editor.OnPropertyEdited(3, 2, nullptr);
        }
        if (kAlgorithmTooltips[algorithm]) editor.ShowTooltip(kAlgorithmTooltips[algorithm], false);
        if (selected) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
}

void DrawNoiseAffects(Editor &editor, gmr_effect_descriptor *item, gmr_emitter_motion_properties *motion,
                      uint32_t force_index, bool search)
{
    ImGui::SetNextItemWidth(kValueWidth);
    ImGui::SliderFloat(search ? "Noise Affects##search" : "Noise Affects", &motion->noise_speed_bias, -1.0f, 1.0f,
                       "%.2f", 0);
    RememberActiveItemId();
    NoteForceWidget(editor, force_index, "force_noise_speed_bias");
    if (editor.OnPropertyEdited(4, 1, nullptr)) {
        // Near the middle means both: let the slider land on it.
        if (motion->noise_speed_bias > -0.005f && motion->noise_speed_bias < 0.005f) motion->noise_speed_bias = 0.0f;
        // The bias lives in the emitter's motion properties, not in the force slot, so it is
        // recorded as a property by name rather than through RecordForcesChange. The snap comes
        // first so that the history holds 0 and not, say, 0.004.
        editor.RecordPropertyChange(item, "noise_speed_bias", nullptr, nullptr, -1);
    }
    editor.ShowTooltip(322, false);
    ImGui::SameLine();
    ImGui::TextDisabled("%s", NoiseAffectsLabel(motion->noise_speed_bias));
}

void DrawNoiseOffsets(Editor &editor, gmr_effect_descriptor *item, gmr_emitter_properties *properties,
                      uint32_t force_index, bool search)
{
    // DragFloat3 and the history text read three floats from here, so base_noise_step_x,
    // base_noise_step_y and base_noise_step_z have to stay adjacent and in this order.
    float *step = &properties->base_noise_step_x;
    ImGui::SetNextItemWidth(kWideWidth);
    ImGui::DragFloat3(search ? "Noise Offset Step##search" : "Noise Offset Step", step, 0.001f, -2147483648.0f,
                      2147483648.0f, "%.4f", 0);
    NoteForceWidget(editor, force_index, "force_noise_offset_step");
    if (editor.OnPropertyEdited(4, 1, nullptr)) {
        HistoryEntry entry;
        // One entry takes the three components, so a drag that moved one of them is still a single
        // step in the history. The order is begin, log the values by name, commit.
        editor.BeginHistoryEntry(&entry, item);
        for (const char *key : {"base_noise_step_x", "base_noise_step_y", "base_noise_step_z"})
            LogPropertyToEntry(item, &entry, key);
        editor.CommitValueChangeEntry(item, &entry, "noise offset step", "%.4f, %.4f, %.4f", (double)step[0],
                                      (double)step[1], (double)step[2]);
    }
    editor.ShowTooltip(67, false);

    ImGui::SetNextItemWidth(kValueWidth);
    editor.PropertyDragFloat(item, "noise_offset_variation",
                             search ? "Noise Offset Variation##search" : "Noise Offset Variation",
                             &properties->noise_offset_variation, 0.05f, 0.0f, 1000.0f, "%.2f", 4,
                             "noise offset variation");
    NoteForceWidget(editor, force_index, "force_noise_offset_variation");
    editor.ShowTooltip(80, false);
}

} // namespace

void Editor::DrawNoiseForceSettings(gmr_effect_descriptor *item, gmr_emitter_force *force, uint32_t force_index,
                                    PropertyRow *row, PropertyChangeList *changes)
{
    gmr_emitter_properties *properties = gmr_GetEmitterProperties(item);
    gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(item);
    if (!properties || !motion) return;
    const bool search = InSearch(row);
    // A new choice in the combo takes effect from the next frame.
    const uint32_t algorithm = force->algorithm;

    DrawNoiseAlgorithmCombo(*this, item, force, force_index, search);

    // AlwaysClamp holds typed values to the range as well, so a radius below 0 cannot be entered.
    // A radius of 0 is a setting of its own: the force has no bound.
    ImGui::DragFloat("Radius", &force->radius, 0.01f, 0.0f, 100000.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
    NoteForceWidget(*this, force_index, "force_radius");
    if (OnPropertyEdited(4, 1, nullptr)) RecordForcesChange(item, "force noise radius changed", false);
    ShowTooltip(154, false);
    // Tested after the drag, so Origin and the profile appear or vanish in the frame the radius
    // leaves or reaches 0. While they are hidden, a search highlight on force_origin finds no
    // rectangle, and DrawForcesRow falls back to the whole row.
    if (force->radius > 0.0f) {
        ImGui::SetNextItemWidth(kWideWidth);
        ImGui::DragFloat3("Origin", &force->origin.x, 0.01f, -100000.0f, 100000.0f, "%.2f", 0);
        NoteForceWidget(*this, force_index, "force_origin");
        if (OnPropertyEdited(4, 1, nullptr)) RecordForcesChange(item, "force noise origin changed", false);
        ShowTooltip(150, false);
        DrawForceProfileRow(item, force, force_index, row, changes);
    } else {
        ImGui::SameLine();
        ImGui::TextDisabled("Affects every particle");
    }

    DrawNoiseAffects(*this, item, motion, force_index, search);

    // None stops after the shared settings. White Noise shows its three graphs and no offsets.
    // Algorithms 2 to 4 take the default branch, and so does a number without a case here.
    switch (algorithm) {
    case 0: return; // None
    case 1:         // White Noise
        for (const NoiseGraphRow *desc :
             {&kMotionRandomnessVariation, &kMotionRandomnessOvertime, &kMotionRandomnessResolution})
            DrawNoiseGraphRow(*this, item, *desc, force_index, row, changes);
        return;
    default:
        DrawNoiseOffsets(*this, item, properties, force_index, search);
        for (const NoiseGraphRow *desc : {&kNoiseResolution, &kVelocityTurbulance, &kNoiseResolutionOvertime})
            DrawNoiseGraphRow(*this, item, *desc, force_index, row, changes);
        return;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Force keys
//-----------------------------------------------------------------------------

namespace {

struct ForceKeyFill {
    const char *key;
    const char *search_words;
    uint32_t mask; // bit n: force type n
};

// Which force types a key applies to, by the library's force type numbers.
constexpr uint32_t ForceBit(uint32_t force_type) { return 1u << force_type; }
constexpr uint32_t kWindOnly = ForceBit(gmr_force_wind);
constexpr uint32_t kVortexOnly = ForceBit(gmr_force_vortex);
constexpr uint32_t kShockwaveOnly = ForceBit(gmr_force_shockwave);
constexpr uint32_t kNoiseOnly = ForceBit(gmr_force_noise);
constexpr uint32_t kForcesWithOrigin =
    ForceBit(gmr_force_attract) | ForceBit(gmr_force_vortex) | ForceBit(gmr_force_shockwave) | ForceBit(gmr_force_noise);
constexpr uint32_t kEveryForce = kWindOnly | kForcesWithOrigin;
// 31 is binary 11111 and 30 is 11110, so the two together prove that wind has number 0 and the
// other four types fill 1 to 4. If the library renumbers its types out of that range, the build
// stops here.
static_assert(kEveryForce == 31 && kForcesWithOrigin == 30, "five force types, wind the only one without an origin");

// Each key is also the text passed to NoteForceWidget when the matching widget is drawn; changing
// one side alone stops the highlight from finding the widget. force_radius has mask 30, so it
// applies to types 1 to 4 and not to Wind.
constexpr ForceKeyFill kForceKeys[] = {
    {.key = "force_strength", .search_words = "force strength speed flow medium", .mask = kEveryForce},
    {.key = "force_delay", .search_words = "force delay start time activate", .mask = kEveryForce},
    {.key = "force_space", .search_words = "force space world effect emitter relative", .mask = kEveryForce},
    {.key = "force_direction", .search_words = "force wind direction blow", .mask = kWindOnly},
    {.key = "force_origin", .search_words = "force origin centre center point", .mask = kForcesWithOrigin},
    {.key = "force_radius", .search_words = "force radius range reach bounded", .mask = kForcesWithOrigin},
    {.key = "force_profile", .search_words = "force profile falloff curve graph", .mask = kForcesWithOrigin},
    {.key = "force_axis", .search_words = "force vortex axis spin swirl", .mask = kVortexOnly},
    {.key = "force_radial_ratio", .search_words = "force vortex radial ratio inward outward pull", .mask = kVortexOnly},
    {.key = "force_axial_ratio", .search_words = "force vortex axial ratio along axis lift", .mask = kVortexOnly},
    {.key = "force_shockwave_speed", .search_words = "force shockwave speed ring expand blast", .mask = kShockwaveOnly},
    {.key = "force_shockwave_thickness", .search_words = "force shockwave thickness ring width blast",
     .mask = kShockwaveOnly},
    {.key = "force_noise_algorithm", .search_words = "force noise algorithm simplex curl value white perlin",
     .mask = kNoiseOnly},
    {.key = "force_noise_speed_bias", .search_words = "force noise speed bias direction turn", .mask = kNoiseOnly},
    {.key = "force_noise_offset_step", .search_words = "force noise offset step cycle drift", .mask = kNoiseOnly},
    {.key = "force_noise_offset_variation", .search_words = "force noise offset variation", .mask = kNoiseOnly},
    {.key = "force_noise_resolution", .search_words = "force noise resolution variation detail", .mask = kNoiseOnly},
    {.key = "force_velocity_turbulance", .search_words = "force velocity turbulance noise overtime",
     .mask = kNoiseOnly},
    {.key = "force_noise_resolution_overtime", .search_words = "force noise resolution overtime detail",
     .mask = kNoiseOnly},
    {.key = "force_motion_randomness_variation", .search_words = "force motion randomness variation white noise",
     .mask = kNoiseOnly},
    {.key = "force_motion_randomness_overtime", .search_words = "force motion randomness overtime white noise",
     .mask = kNoiseOnly},
    {.key = "force_motion_randomness_resolution", .search_words = "force motion randomness resolution white noise",
     .mask = kNoiseOnly},
};

} // namespace

void Editor::BuildForceKeyEntries()
{
    for (const ForceKeyFill &fill : kForceKeys) {
        ForceKeyEntry entry{};
        entry.key.set(fill.key);
        entry.search_words.set(fill.search_words);
        entry.force_type_mask = fill.mask;
        // Hashes the text without its terminator and with seed 0, exactly as NoteForceWidget does;
        // another seed or length would give hashes that do not match. The hash is both stored in
        // the entry and used as its map key.
        entry.key_hash = XXH64(fill.key, strlen(fill.key), 0);
        force_key_map.insert(entry.key_hash, entry);
    }
}

} // namespace gmr_editor

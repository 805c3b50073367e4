// The graph tables, the tooltip table and the graph editor's slots, on an editor object over a small
// library: the index tables against the library's own slot map, the copy table against what both
// emitter kinds hold, every slot's labels, the tooltip texts that the windows show, and opening,
// switching and closing graphs for the selection, with the window's title drawn headless.

#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "editor/shell/main_menu.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/plot_canvas.h"
#include "selection_fixture.h"

namespace {

using gmr_editor::GraphEditorSlot;
using gmr_editor::kNoGraphType;

//-----------------------------------------------------------------------------
// Graph tables
//-----------------------------------------------------------------------------

class GraphTablesTest : public EditorTest
{
protected:
    void SetUp() override
    {
        // The base creates the editor that the three tables are built on.
        EditorTest::SetUp();
        editor->BuildGraphIndexTables();
        editor->BuildGraphCopyTable();
        editor->BuildGraphLabels(&editor->graph_slots);
    }
    // The first index is the descriptor kind and the second the graph type; the result is a slot
    // index, or gmr_INVALID where that kind has no such graph.
    uint32_t Index(uint32_t kind, uint32_t type) { return editor->graph_index_tables[kind][type]; }
};

// The library's map is where the graphs really sit; the editor's tables are written out
// separately, so this keeps the two from drifting apart.
TEST_F(GraphTablesTest, IndexTablesAgreeWithTheLibrarysSlotMap)
{
    // Passed to the library's map in place of a set kind to get the slot of a transform graph.
    constexpr uint32_t kTransformKind = 3;
    for (uint32_t kind = 0; kind < 3; ++kind) {
        // Types 0 to 100 plus one entry for kNoGraphType, so a closed record can be looked up
        // without a separate check. That entry has to be invalid for all three kinds.
        ASSERT_EQ(editor->graph_index_tables[kind].size(), 102u) << kind;
        EXPECT_EQ(Index(kind, kNoGraphType), gmr_INVALID) << kind;
        for (uint32_t type = 0; type <= gmr_graph_force_wave; ++type) {
            uint32_t want;
            // Transform graphs are tested first because their slots are the same for all three
            // kinds. The force wave comes next, as only the particle emitter's table has a slot
            // for it, and the other types depend on the kind's own set.
            if (type >= gmr_graph_transform_roll && type <= gmr_graph_transform_translate_z)
                want = gmr__graph_slot(type, kTransformKind);
            else if (type == gmr_graph_force_wave)
                want = kind == gmr_descriptor_particle_emitter ? gmr__graph_slot(type, gmr_graph_set_force) : gmr_INVALID;
            else if (kind == gmr_descriptor_effect)
                want = gmr__graph_slot(type, gmr_graph_set_global);
            else
                want = gmr__graph_slot(type, kind == gmr_descriptor_particle_emitter ? gmr_graph_set_emitter : gmr_graph_set_ribbon);
            EXPECT_EQ(Index(kind, type), want) << "kind " << kind << ", graph type " << type;
        }
    }
    // Out of type order in an emitter set.
    EXPECT_EQ(Index(gmr_descriptor_particle_emitter, gmr_graph_overtime_heat_response), 39u);
    // The velocity adjuster's slot index is lower than the heat response's, although LabelsByType
    // lists it at the higher type. An index worked out from the order of the types would be wrong
    // here.
    EXPECT_EQ(Index(gmr_descriptor_particle_emitter, gmr_graph_overtime_velocity_adjuster), 35u);
}

// Copyable: what both emitter kinds hold, except the path graphs, which shape a ribbon's own path.
TEST_F(GraphTablesTest, CopyTableHoldsTheGraphsBothEmitterKindsShareButThePathGraphs)
{
    ASSERT_EQ(editor->graph_copy_table.size(), 102u);
    for (uint32_t type = 0; type <= gmr_graph_force_wave; ++type) {
        // A type counts as shared when both tables give a real slot, so this follows the index
        // tables and needs no list of its own.
        const bool both = Index(gmr_descriptor_particle_emitter, type) != gmr_INVALID &&
                          Index(gmr_descriptor_ribbon_emitter, type) != gmr_INVALID;
        const bool path = type >= gmr_graph_property_extrusion && type <= gmr_graph_property_arc_offset;
        // The call returns 1 or 0 for a type. Path graphs must give 0 even though both kinds may
        // hold a slot for them.
        EXPECT_EQ(editor->GraphCopiesAcrossKinds(type), both && !path ? 1 : 0) << type;
    }
    EXPECT_EQ(editor->GraphCopiesAcrossKinds(kNoGraphType), 0);
    // An index beyond the 102 entries must give 0 and must not read past the table.
    EXPECT_EQ(editor->GraphCopiesAcrossKinds(5000), 0) << "past the table";
}

TEST_F(GraphTablesTest, EverySlotStartsClosedWithAllFiveLabels)
{
    // One slot for each type from 0 to 100. kNoGraphType has an entry in the index tables but no
    // slot here.
    ASSERT_EQ(editor->graph_slots.size(), 101u);
    // For these types the plot id is not the title behind "##": type 28 is titled "Base Amount"
    // but its plot id is "##BaseAmount". The other types must follow the pattern.
    const uint32_t renamed_plots[] = {28, 29, 32, 38, 59};
    for (uint32_t type = 0; type < 101; ++type) {
        const GraphEditorSlot &slot = editor->graph_slots[type];
        EXPECT_EQ(slot.graph_type, type);
        // A closed slot still counts one graph. That it is closed shows in the record's type,
        // kNoGraphType, and not in the count.
        EXPECT_EQ(slot.graph_count, 1u);
        EXPECT_EQ(slot.highlighted, 0u);
        EXPECT_EQ(slot.owner, nullptr);
        for (const gmr_graph_id &id : slot.graphs) EXPECT_EQ(id.type, kNoGraphType) << type;
        // Every label pointer must be set, even where the text is empty, because the checks below
        // read through them.
        ASSERT_TRUE(slot.title && slot.y_label && slot.x_label && slot.alt_y_label && slot.plot_id) << type;
        // Below type 59 the label is an empty string and not null.
        EXPECT_STREQ(slot.alt_y_label, type >= 59 ? "Position Along Path" : "") << type;
        if (std::find(std::begin(renamed_plots), std::end(renamed_plots), type) == std::end(renamed_plots)) {
            EXPECT_EQ(std::string(slot.plot_id), std::string("##") + slot.title) << type;
        }
        // The unused type is left out since its title is empty, which makes its plot id a bare
        // "##".
        if (type != gmr_graph_unused_54) {
            EXPECT_GT(strlen(slot.title), 0u) << type;
        }
    }
    // Building again leaves one slot per type.
    editor->BuildGraphLabels(&editor->graph_slots);
    // The list is rebuilt and not appended to, so the count stays at 101 and does not grow to 202.
    EXPECT_EQ(editor->graph_slots.size(), 101u);
}

TEST_F(GraphTablesTest, LabelsByType)
{
    struct Case {
        uint32_t type;
        const char *title, *y, *x, *plot;
    };
    // Types 17 and 18 share all four texts, so a title or plot id does not identify a type by
    // itself. The remaining rows take samples across the groups, including the types whose plot id
    // differs from the title.
    const Case cases[] = {
        {0, "Global Life", "Life Multiplier %", "Time (ms)", "##Global Life"},
        {3, "Global Noise", "Noise Multiplier %", "Time (ms)", "##Global Noise"},
        {11, "Overal Scale", "Scale Multiplier %", "Time (ms)", "##Overal Scale"},
        {17, "Emission Angle", "Emission Angle (radians)", "Time (ms)", "##Emission Angle"},
        {18, "Emission Angle", "Emission Angle (radians)", "Time (ms)", "##Emission Angle"},
        {28, "Base Amount", "Amount (per second)", "Time (ms)", "##BaseAmount"},
        {29, "Base Acceleration", "Acceleration (units per second)", "Time (ms)", "##Base Velocity"},
        {32, "Base Weight", "Weight (units per second)", "Time (ms)", "##Weight Velocity"},
        {38, "Acceleration Variation", "Acceleration (units per second)", "Time (ms)", "##Velocity Variation"},
        {42, "Path Scale Variation", "% Variation Amount", "Millisecs", "##Path Scale Variation"},
        {48, "Red Overtime", "Red", "Lifetime of Particle", "##Red Overtime"},
        {50, "Blue Overtime", "Blue", "Lifetime of Particle", "##Blue Overtime"},
        {51, "Blendfactor Overtime", "Blendfactor", "Point on Gradient", "##Blendfactor Overtime"},
        {52, "Heat Response Overtime", "Color Multiplier", "Lifetime of Particle", "##Heat Response Overtime"},
        {53, "Velocity Adjuster", "Velocity Multiplier", "Time (ms)", "##Velocity Adjuster"},
        {54, "", "", "", "##"},
        {59, "Acceleration", "Acceleration (units per second)", "Lifetime of Particle", "##Velocity Overtime"},
        {62, "Ribbon Scale Overtime", "Scale Multiplier", "Lifetime of Ribbon", "##Ribbon Scale Overtime"},
        {72, "Motion Randomness Overtime", "Motion Randomness Scale", "Lifetime of Particle", "##Motion Randomness Overtime"},
        {80, "Overtime Lag Amount", "Lag Amount", "Lifetime of Ribbon", "##Overtime Lag Amount"},
        {81, "Intensity Over Length", "Intensity Multiplier", "Length of Ribbon", "##Intensity Over Length"},
        {93, "Intensity Scale Factor", "Intensity Scale Factor", "Lifetime of Source Particle/Ribbon", "##Intensity Scale Factor"},
        {97, "Translation X amount", "Translation amount", "Time (ms)", "##Translation X amount"},
        {100, "Force Wave", "Force Multiplier", "Length of Force", "##Force Wave"},
    };
    for (const Case &c : cases) {
        const GraphEditorSlot &slot = editor->graph_slots[c.type];
        // Texts are compared character by character, so the spelling and capitals in the table
        // above are what the slots must hold.
        EXPECT_STREQ(slot.title, c.title) << c.type;
        EXPECT_STREQ(slot.y_label, c.y) << c.type;
        EXPECT_STREQ(slot.x_label, c.x) << c.type;
        EXPECT_STREQ(slot.plot_id, c.plot) << c.type;
    }
}

TEST(ForceNames, SpacesAndTypes)
{
    // Numbers outside the known spaces fall back to "World", the same name as 0. The largest
    // unsigned value checks that no table is read out of range.
    const std::pair<uint32_t, const char *> spaces[] = {{0, "World"}, {1, "Effect"}, {2, "Emitter"}, {3, "World"}, {UINT32_MAX, "World"}};
    for (const auto &[space, name] : spaces) EXPECT_STREQ(gmr_editor::SpaceName(space), name) << space;
    // Unknown force types fall back to the general name "Force" in the same way.
    const std::pair<uint32_t, const char *> types[] = {{0, "Wind"}, {1, "Attract"}, {2, "Vortex"}, {3, "Shockwave"},
                                                       {4, "Noise"}, {5, "Force"}, {UINT32_MAX, "Force"}};
    for (const auto &[type, name] : types) EXPECT_STREQ(gmr_editor::ForceTypeName(type), name) << type;
}

//-----------------------------------------------------------------------------
// Tooltip table
//-----------------------------------------------------------------------------

TEST_F(GraphTablesTest, EveryTooltipIdHasAStringAndOnlyThreeAreEmpty)
{
    editor->BuildTooltipTable();
    ASSERT_EQ(editor->tooltips.size(), gmr_editor::kTooltipCount);
    for (uint32_t id = 0; id < gmr_editor::kTooltipCount; ++id) {
        // Stops the test on a null pointer, because the next check reads the first character.
        ASSERT_NE(editor->tooltips[id], nullptr) << id;
        // Compared in both directions: the test fails when one of these three ids gets a text and
        // also when another id loses its own.
        const bool empty = id == 233 || id == 250 || id == 372;
        EXPECT_EQ(editor->tooltips[id][0] == '\0', empty) << id;
    }
    EXPECT_STREQ(editor->tooltips[441], gmr_MESSAGE_OSCILLATOR_ON_CONSTANT);
    // A second build reuses the storage.
    const char **storage = editor->tooltips.data;
    editor->BuildTooltipTable();
    // The same address and the same count show that the second build overwrote the entries in
    // place instead of adding to them.
    EXPECT_EQ(editor->tooltips.data, storage);
    EXPECT_EQ(editor->tooltips.size(), gmr_editor::kTooltipCount);
}

// The ids the windows pass, each with the text its widget must show, byte for byte.
TEST_F(GraphTablesTest, TheIdsTheWindowsPassHoldTheirWidgetsTexts)
{
    using namespace gmr_editor;
    editor->BuildTooltipTable();
    // `widget` serves only to name the row when a check fails; the comparison uses the id and the
    // text.
    struct Case {
        const char *widget;
        uint32_t id;
        const char *text;
    };
    // Some ids are given by constant, some as an offset from kTooltipNew and others as plain
    // numbers. Inserting a string in the middle of the table would shift the texts behind it, and
    // these rows would show it.
    const Case cases[] = {
        {"toolbar New", kTooltipNew,
         "Create a new effect library, unsaved changes in the currently opened library will be lost."},
        {"toolbar Open", kTooltipNew + 1,
         "Load a new library into the editor. Unsaved changes in the currently opened library will be lost."},
        {"toolbar Save", kTooltipNew + 2,
         "Save the library, will save as if the library hasn't been saved yet."},
        {"toolbar Copy", kTooltipCopy,
         "Copy the selected effect/emitter to the clipboard."},
        {"toolbar Cut", kTooltipCut,
         "Cut the selected effect/emitter to the clipboard."},
        {"toolbar Paste", kTooltipNew + 5,
         "Paste the effect/emitter in the clipboard."},
        {"toolbar Move Up", kTooltipNew + 6,
         "Move the selected effect/emitter up in the order."},
        {"toolbar Move Down", kTooltipNew + 7,
         "Move the selected effect/emitter down in the order."},
        {"import shape drag", 420,
         "Click and drag onto the Shapes tab to import."},
        {"post-processing button", 422,
         "Open the options to apply various post processing effects so that you can experiment with the kind of post processing you may do in your own game. Note that the Glimmora library doesn't provide post processing itself, that would be up to you to implement in your own renderer."},
        {"resimulate toggle", 423,
         "Restart and re-simulate the effect up to the current preview time whenever you edit a property, so you see the effect as though it had always had the new value rather than only the change from now on. Useful for tuning the middle or end of an effect without waiting for it to loop around. Adds a toolbar with playback controls, a timeline you can scrub and bookmark, and a random seed so that each resimulation is repeatable."},
        {"camera speed", 429,
         "Adjust how fast you move about in free camera mode (hold right mouse in the preview window and use mouse + wasd to move about)."},
        {"effect distance", 430,
         "Adjust how far from the camera the effect is when you click in the preview window to position and move the effect about."},
        {"attach to camera", 431,
         "Make the effect attach to the camera and move as you move in free look mode. Useful for testing area effects like snow and rain."},
        {"outline toggle", 432,
         "Draw the outlines of area and line emitters."},
        {"copy camera", 435,
         "Copy the camera settings to the clipboard. Use to copy settings between the preview and animation tab."},
        {"selected emitter only", 436,
         "Toggle rendering of the selected emitter only. This will still process all particles from other emitters but reduce their size to 0. If want to process the selected emitter only then select Only Play Selected Emitter from the Edit menu."},
        {"selected emitter only, disabled", 437,
         "Toggle rendering of the selected emitter only is currently disabled because Only Play Selected Emitter is currently selected under the Edit menu."},
        {"sprite data export disabled", kTooltipExportDisabled,
         "You currently don't have any effects marked to export sprite data. Hold Shift+E to reveal checkboxes next to each effect to export, or go to the sprite data tab and select Include in Export in the options."},
        {"convert to white", 493,
         "Makes all color channels white which can make alpha blended particles look smoother and less textured. Leave unchecked to import as is."},
        {"default shape", 495,
         "This is the default shape used by the editor and cannot be deleted. If it's not used in any emitters then it will not be saved with the library->"},
        {"nothing unused", 496,
         "There are no unused shapes to clear."},
        {"drag half life (line breaks)", 41,
         "Friction, as a rate per second. It's the force pushing back against whatever the particle is doing, so it's what stops the acceleration graphs building up speed forever.\n\n0 is frictionless: particles keep gaining speed for as long as something is pushing them, and coast forever once it stops. Above 0 they settle at a top speed of acceleration divided by drag, and once the push stops they slow to a halt, halving their speed every 0.69 divided by drag seconds. Higher values mean thicker air."},
        {"spawn impulse (link text)", 43,
         "Speed the particle is launched at along its emission direction, applied once as it spawns.\n\nThe acceleration graphs can only build speed up over time, so this is how you start a particle at full speed and let [drag](drag_half_life) take it away again - a starburst, a spark, anything that begins fast and decays."},
    };
    // The table keeps the raw text: line breaks and link marks such as [drag](drag_half_life) are
    // part of the string compared here.
    for (const Case &c : cases) EXPECT_STREQ(editor->tooltips[c.id], c.text) << c.widget;
}

//-----------------------------------------------------------------------------
// Graph editor slots and window
//-----------------------------------------------------------------------------

class GraphWindowTest : public SelectionTest
{
protected:
    void SetUp() override
    {
        // The items in the loop below belong to the scene that the base sets up, so they exist
        // only after this call.
        SelectionTest::SetUp();
        // Every graph carries its type, as a loaded library's graphs do.
        for (gmr_effect_descriptor *item : {effect, emitter, ribbon, second, second->children[0]}) {
            // The set kind has to match the item, because the same type sits at different slots in
            // an effect, a ribbon emitter and a particle emitter.
            const uint32_t kind = item->type == gmr_descriptor_effect ? gmr_graph_set_global
                                  : item->type == gmr_descriptor_ribbon_emitter ? gmr_graph_set_ribbon
                                                                                : gmr_graph_set_emitter;
            // Types that the item's kind lacks give null and are skipped.
            for (uint32_t type = 0; type < gmr_graph_transform_roll; ++type)
                if (gmr_graph *graph = gmr_GetAttributeGraph(item, gmr__graph_slot(type, kind))) graph->type = type;
            // Transform graphs live in a set of their own and are counted from 0, so the first
            // transform type is subtracted. The loop ends before the force wave, which is not a
            // transform graph.
            for (uint32_t type = gmr_graph_transform_roll; type < gmr_graph_force_wave; ++type)
                if (gmr_graph *graph = gmr_GetTransformGraph(item, type - gmr_graph_transform_roll)) graph->type = type;
        }
        editor->BuildGraphIndexTables();
        editor->BuildGraphLabels(&editor->graph_slots);
        SelectEmitter();
        // The window draws the canvas of an open graph.
        plots = gmr_editor::plot::CreateContext();
    }
    // The plot context goes before the base, in the reverse order of SetUp.
    void TearDown() override
    {
        gmr_editor::plot::DestroyContext(plots);
        SelectionTest::TearDown();
    }
    gmr_editor::plot::Context *plots = nullptr;
    // Sets the effect, the emitter and the tree selection together, so that they agree on one
    // item. Tests change single fields afterwards to set up a mismatch.
    void SelectEmitter()
    {
        editor->selected_effect = effect;
        editor->selected_emitter = emitter;
        editor->tree_selection = emitter;
    }
    // Slots are stored by type, so the type is the index. The reference stays tied to that slot
    // even when another graph becomes the open one.
    GraphEditorSlot &Slot(uint32_t type) { return editor->graph_slots[type]; }
    // `item` only supplies the index of the graph set and defaults to the tree selection. What the
    // slot ends up owned by is decided by the editor from its selection and not from this
    // argument.
    void Open(uint32_t type, uint8_t uniform = 0, gmr_effect_descriptor *item = nullptr)
    {
        item = item ? item : editor->tree_selection;
        editor->OpenGraph(type, gmr_GetGraphSetIndexForType(item, type), uniform, 0, 0);
    }
    void SetBillboard(uint32_t option)
    {
        gmr_emitter_sprite_properties *sprite = gmr_GetEmitterSpriteProperties(emitter);
        ASSERT_NE(sprite, nullptr);
        // The billboard option sits in the lowest two bits. Clearing them first keeps the other
        // flags: with flags 5 and option 2, 5 & ~3 is 4 and the result is 6.
        sprite->sprite_flags = (sprite->sprite_flags & ~3u) | option;
    }
    // One headless interface frame of the window; the title it showed and what it returned.
    std::string DrawWindow(bool *result = nullptr)
    {
        ImGui::NewFrame();
        // The window is drawn between NewFrame and Render without a Begin here, since it opens its
        // own window.
        const bool drawn = editor->DrawGraphWindow();
        ImGui::Render();
        if (result) *result = drawn;
        // The window is found by the hash of its fixed identifier, so the lookup still works when
        // the visible title changes with the open graph.
        const ImGuiID id = ImHashStr(gmr_editor::kGraphWindowId);
        for (const auto &[label_id, label] : editor->layout.labels)
            if (label_id == id) return label;
        // No label was recorded for the window, so the caller's title comparison fails on the
        // empty text.
        return "";
    }
};

TEST_F(GraphWindowTest, AnAreaSizeOpensAllThreeAxesAndXSwitchesToWidth)
{
    // The height is opened with uniform labels on, a setting that must still be there after the
    // switch to the width.
    Open(gmr_graph_property_emitter_height, 1);
    GraphEditorSlot &height = Slot(22);
    ASSERT_EQ(editor->current_graph, &height);
    EXPECT_EQ(height.graph_count, 3u);
    // The axes are types 21, 22 and 23 in that order, so the height is at position 22 - 21 = 1.
    EXPECT_EQ(height.highlighted, 1u);
    EXPECT_EQ(height.owner, emitter);
    EXPECT_EQ(height.selected_node, -1);
    for (uint32_t k = 0; k < 3; ++k) {
        const gmr_graph_id &id = height.graphs[k];
        EXPECT_EQ(id.type, 21 + k);
        EXPECT_EQ(id.set_index, emitter->property_graph_set);
        EXPECT_EQ(gmr_GetGraphById(library, &id), gmr_GetAttributeGraph(emitter, gmr__graph_slot(21 + k, gmr_graph_set_emitter)));
    }
    // The record after the three axes stays closed, which keeps it from being taken for a fourth
    // graph.
    EXPECT_EQ(height.graphs[3].type, kNoGraphType);
    EXPECT_EQ(StateOf(emitter)->last_graph_type, 22u) << "re-selecting the emitter reopens it";

    height.is_angle = 1; // carried over, whatever the sibling's own flag said
    // The two slots get opposite values so that the last check can tell a kept view from a copied
    // one.
    Slot(21).view_fitted = 0;
    height.view_fitted = 1;
    editor->SwitchGraphType(gmr_graph_property_emitter_width);
    GraphEditorSlot &width = Slot(21);
    ASSERT_EQ(editor->current_graph, &width);
    EXPECT_EQ(width.highlighted, 0u);
    EXPECT_EQ(width.graph_count, 3u);
    EXPECT_EQ(width.owner, emitter);
    EXPECT_EQ(width.uniform_labels, 1);
    EXPECT_EQ(width.is_angle, 1);
    // Owner, count, uniform labels and the angle flag came along with the switch, but this field
    // did not.
    EXPECT_EQ(width.view_fitted, 0) << "each type keeps its own view";
}

TEST_F(GraphWindowTest, SpinGraphsAreLinkedOnlyForFreeAndVectorAlignedSprites)
{
    struct Case {
        uint32_t billboard, type, count, highlighted;
    };
    // Options 1 and 3 link three graphs and options 0 and 2 open one. Type 35 is the last of its
    // three, so it is highlighted at position 2, while 43 is the first of its group.
    const Case cases[] = {
        {0, 35, 1, 0}, {2, 35, 1, 0}, {1, 35, 3, 2}, {3, 35, 3, 2},
        {1, 43, 3, 0}, {0, 44, 1, 0}, {3, 65, 3, 1}, {2, 66, 1, 0},
    };
    for (const Case &c : cases) {
        SetBillboard(c.billboard);
        Open(c.type);
        const GraphEditorSlot &slot = Slot(c.type);
        EXPECT_EQ(slot.graph_count, c.count) << c.type << " billboard " << c.billboard;
        EXPECT_EQ(slot.highlighted, c.highlighted) << c.type << " billboard " << c.billboard;
        // Whatever the position, the highlighted record has to be the type that was asked for.
        EXPECT_EQ(slot.graphs[slot.highlighted].type, c.type);
        if (c.count == 1) {
            EXPECT_EQ(slot.graphs[1].type, kNoGraphType) << "no member left over from a linked open";
        }
    }
}

// Transform graphs of an effect sit in its transform set, counted from 0.
TEST_F(GraphWindowTest, TransformTranslationsOfAnEffectAreLinked)
{
    // With no emitter selected the tree selection is the effect itself, so the slot has to take
    // the effect as its owner.
    editor->tree_selection = effect;
    editor->selected_emitter = nullptr;
    Open(gmr_graph_transform_translate_y);
    const GraphEditorSlot &slot = Slot(98);
    EXPECT_EQ(slot.owner, effect);
    EXPECT_EQ(slot.graph_count, 3u);
    EXPECT_EQ(slot.highlighted, 1u);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(slot.graphs[k].set_index, effect->transform_graph_set);
        // The three translations follow the three rotations in the transform set, so they sit at
        // 3, 4 and 5. The Y translation is type 98 and transform graph 4.
        EXPECT_EQ(slot.graphs[k].graph_index, 3 + k);
    }
    EXPECT_EQ(gmr_GetGraphById(library, &slot.graphs[1]), gmr_GetTransformGraph(effect, 4));
}

// A global graph opened from an emitter's row belongs to the effect, and the window says so.
TEST_F(GraphWindowTest, AGlobalGraphBelongsToTheSelectedEffectAndTheTitleNamesIt)
{
    // The set index passed in is the emitter's, but for a global graph the editor must replace it
    // with the effect's own property set, as the checks on owner and set index show.
    editor->OpenGraph(gmr_graph_global_width, gmr_GetGraphSetIndexForType(emitter, 4), 1, 1, 0);
    const GraphEditorSlot &slot = Slot(4);
    EXPECT_EQ(slot.owner, effect);
    EXPECT_EQ(slot.graphs[0].set_index, effect->property_graph_set);
    EXPECT_EQ(slot.graphs[0].graph_index, 4u);
    EXPECT_STREQ(slot.title, "Global Size");
    EXPECT_STREQ(slot.y_label, "Size Multiplier %");
    // The type is remembered on the effect and not on the emitter, in line with who owns the
    // graph.
    EXPECT_EQ(StateOf(effect)->last_graph_type, 4u);
    bool shown = false;
    EXPECT_EQ(DrawWindow(&shown), "Global Size (Sparks)");
    EXPECT_TRUE(shown);

    // Closed, the window keeps its identifier and shows the hint.
    EXPECT_EQ(editor->CloseGraph(), &slot);
    // Closing resets the record but leaves the slot in the list, so the reference taken above can
    // still be read.
    EXPECT_EQ(slot.graphs[0].type, kNoGraphType);
    EXPECT_EQ(editor->current_graph, nullptr);
    // A second close finds nothing open and returns null.
    EXPECT_EQ(editor->CloseGraph(), nullptr);
    EXPECT_EQ(DrawWindow(&shown), "Graphs");
    EXPECT_TRUE(shown);

    // An owner freed under the slot is not named.
    Open(gmr_graph_base_life);
    StaleItem stale;
    // The slot keeps a plain pointer to its owner, so the title code has to check the item before
    // it reads the name. Here only the graph's title may appear.
    editor->current_graph->owner = stale.get();
    EXPECT_EQ(DrawWindow(), "Base Life");
}

TEST_F(GraphWindowTest, SizeGraphsTakeTheUniformLabels)
{
    struct Case {
        uint32_t type;
        uint8_t uniform;
        const char *title, *y;
    };
    // The uniform flag changes the width types 4, 30, 39 and 60. Type 31 is a height and keeps its
    // labels with the flag set.
    const Case cases[] = {
        {4, 0, "Global Width", "Width Multiplier %"},   {4, 1, "Global Size", "Size Multiplier %"},
        {30, 0, "Base Width", "Width (pixels)"},        {30, 1, "Base Size", "Size (pixels)"},
        {39, 0, "Width Variation", "Width Variation (pixels)"}, {39, 1, "Size Variation", "Size Variation (pixels)"},
        {60, 0, "Width Overtime", "Width Multiplier"},  {60, 1, "Size Overtime", "Size Multiplier"},
        {31, 1, "Base Height", "Height (pixels)"},
    };
    for (const Case &c : cases) {
        // The same slot is opened twice in a row with different flags, so the second open has to
        // replace the labels left by the first.
        Open(c.type, c.uniform);
        EXPECT_STREQ(editor->current_graph->title, c.title) << c.type << "/" << int(c.uniform);
        EXPECT_STREQ(editor->current_graph->y_label, c.y) << c.type << "/" << int(c.uniform);
    }
    // The uniform-size toggle relabels the open graph at once.
    Open(gmr_graph_base_width, 0);
    // Changes the labels of the open slot from the graph alone, without opening it again.
    editor->SetGraphAxisLabels(gmr_GetGraphById(library, &editor->current_graph->graphs[0]), 1);
    EXPECT_STREQ(editor->current_graph->title, "Base Size");
    EXPECT_STREQ(editor->current_graph->y_label, "Size (pixels)");
}

TEST_F(GraphWindowTest, OpeningSetsTheVelocityPresetTheGradientFlagsAndTheTimeAxis)
{
    gmr_graph *velocity = gmr_GetAttributeGraph(emitter, gmr__graph_slot(59, gmr_graph_set_emitter));
    ASSERT_NE(velocity, nullptr);
    // The flag is read when the graph is opened, so it is set before Open and the graph is opened
    // again after it is cleared.
    emitter->property_flags |= gmr_property_use_path_as_trajectory;
    Open(gmr_graph_overtime_velocity);
    EXPECT_EQ(velocity->preset, 32u);
    // The cast makes the complement a 32-bit mask of the same type as the flags, which clears this
    // one bit and keeps the rest.
    emitter->property_flags &= ~(uint32_t)gmr_property_use_path_as_trajectory;
    Open(gmr_graph_overtime_velocity);
    EXPECT_EQ(velocity->preset, 33u);

    struct Case {
        uint32_t type;
        uint8_t blend_or_heat, mapper;
    };
    // The last row opens an ordinary graph after the special ones, so both marks must be cleared
    // again and not just set when needed.
    for (const Case &c : {Case{51, 1, 0}, Case{52, 1, 0}, Case{58, 0, 1}, Case{27, 0, 0}}) {
        Open(c.type);
        EXPECT_EQ(editor->graph_blend_or_heat_open, c.blend_or_heat) << c.type;
        EXPECT_EQ(editor->graph_gradient_mapper_open, c.mapper) << c.type;
    }

    // The time axis follows the graph's preset: past frame 1 it is in milliseconds.
    gmr_graph *life = gmr_GetAttributeGraph(emitter, gmr__graph_slot(27, gmr_graph_set_emitter));
    for (uint32_t preset = 0; preset < gmr_GRAPH_PRESET_COUNT; ++preset) {
        life->preset = preset;
        // The axis is chosen while opening, so each preset needs a new Open before the flag is
        // compared.
        Open(gmr_graph_base_life);
        gmr_graph_point max;
        gmr_GetGraphPresetMax(&max, preset);
        // The limit is strict: a preset whose largest frame is exactly 1 runs over a normalised
        // lifetime and gives 0.
        EXPECT_EQ(editor->current_graph->ms_time_axis, max.frame > 1.0f ? 1 : 0) << preset;
    }
}

TEST_F(GraphWindowTest, WithoutAValidSelectionNothingOpensOrSwitches)
{
    StaleItem stale;
    editor->tree_selection = stale.get();
    // The live emitter is passed to get a valid set index, so the stale tree selection is the only
    // thing that can stop the open.
    Open(gmr_graph_base_life, 0, emitter);
    EXPECT_EQ(editor->current_graph, nullptr);

    SelectEmitter();
    Open(22);
    editor->tree_selection = nullptr;
    // Without a selection the switch to the width must be dropped, leaving the height slot open as
    // it was.
    editor->SwitchGraphType(21);
    EXPECT_EQ(editor->current_graph, &Slot(22));
    // Types past the slots have nothing to show.
    SelectEmitter();
    // A type without a slot must neither open nor close anything, for opening and for switching
    // alike.
    editor->OpenGraph(kNoGraphType, emitter->property_graph_set, 0, 0, 0);
    editor->SwitchGraphType(kNoGraphType);
    EXPECT_EQ(editor->current_graph, &Slot(22));
}

// A graph the item's kind lacks resolves to nothing, and the force wave keeps the force's own set.
TEST_F(GraphWindowTest, MissingGraphsResolveToNullAndTheForceWaveKeepsItsSet)
{
    // The slot opens although a particle emitter has no such graph. Its record gets an invalid
    // index, and looking it up gives null, which callers have to handle.
    Open(gmr_graph_overtime_overall_scale); // a ribbon graph
    const GraphEditorSlot &scale = Slot(62);
    EXPECT_EQ(scale.graphs[0].graph_index, gmr_INVALID);
    EXPECT_EQ(gmr_GetGraphById(library, &scale.graphs[0]), nullptr);
    EXPECT_EQ(scale.ms_time_axis, 0);

    // Any number will do as long as it differs from the emitter's set; it must come through
    // unchanged, because a force's graph set does not belong to the selected item.
    constexpr uint32_t kForceSet = 77;
    editor->OpenGraph(gmr_graph_force_wave, kForceSet, 0, 0, 0);
    const GraphEditorSlot &wave = Slot(100);
    EXPECT_EQ(wave.graphs[0].set_index, kForceSet);
    EXPECT_EQ(wave.graphs[0].graph_index, 0u);
    EXPECT_EQ(wave.graph_count, 1u);
}

TEST_F(GraphWindowTest, ANewlySelectedEmitterMapsTheShownType)
{
    gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    ASSERT_NE(properties, nullptr);
    struct Case {
        // `shown` is the type open before the selection changed and `want` the type to show for
        // the new emitter, with kNoGraphType meaning that the editor should close.
        uint32_t emission, flags, shown, want;
    };
    const uint32_t base_uniform = gmr_property_base_uniform_size, life_uniform = gmr_property_lifetime_uniform_size;
    // Emitter sizes 21 to 23 vanish for a point, become the height 22 for a line and stay for an
    // area. With uniform size a height becomes its width: 31 to 30, 40 to 39 and 61 to 60. The
    // last pair follows the lifetime flag, so the base flag leaves 61 alone. Types 17 and 98 stay
    // as they are, while 27 and 4 are not carried over.
    const Case cases[] = {
        {gmr_emission_point, 0, 22, kNoGraphType}, {gmr_emission_line, 0, 21, 22}, {gmr_emission_line, 0, 23, 22},
        {gmr_emission_area, 0, 23, 23},           {gmr_emission_point, 0, 17, 17}, {gmr_emission_point, 0, 98, 98},
        {gmr_emission_area, base_uniform, 31, 30}, {gmr_emission_area, 0, 31, 31}, {gmr_emission_area, base_uniform, 40, 39},
        {gmr_emission_area, 0, 40, 40},           {gmr_emission_area, life_uniform, 61, 60}, {gmr_emission_area, base_uniform, 61, 61},
        {gmr_emission_area, 0, 27, kNoGraphType}, {gmr_emission_area, 0, 4, kNoGraphType},
    };
    for (const Case &c : cases) {
        properties->emission_type = c.emission;
        // Replaces all the flags, so nothing from the previous row influences the next one.
        emitter->property_flags = c.flags;
        EXPECT_EQ(gmr_editor::ResolveGraphTypeForEmitter(c.shown, emitter), c.want) << c.shown << " emission " << c.emission;
    }
    StaleItem stale;
    // The item must be checked before its properties are read; a freed one maps to no graph.
    EXPECT_EQ(gmr_editor::ResolveGraphTypeForEmitter(22, stale.get()), kNoGraphType);
}

// Re-selecting an item reopens what it showed last; with nothing remembered, a Line emitter shows
// its height in place of the open area graph and a Point emitter closes the editor.
TEST_F(GraphWindowTest, ReselectingReopensTheRememberedOrTheCorrespondingGraph)
{
    StateOf(emitter)->last_graph_type = 30;
    // With the flag cleared the labels must read "Base Width"; with it set the same type would be
    // titled "Base Size".
    emitter->property_flags &= ~(uint32_t)gmr_property_base_uniform_size;
    editor->ReopenLastGraph(emitter);
    ASSERT_NE(editor->current_graph, nullptr);
    EXPECT_EQ(editor->current_graph->graph_type, 30u);
    EXPECT_STREQ(editor->current_graph->title, "Base Width");

    gmr_effect_descriptor *line = second->children[0];
    editor->selected_effect = second;
    editor->selected_emitter = line;
    editor->tree_selection = line;
    // Set before reopening, since the emission type decides which size graph can stand in for the
    // open one.
    gmr_GetEmitterProperties(line)->emission_type = gmr_emission_line;
    Open(23, 0, emitter); // the area graph shown for the first emitter
    // This has to come after Open, because opening a graph stores its type on the owner and would
    // fill in the value that the test needs empty.
    StateOf(line)->last_graph_type = kNoGraphType;
    editor->ReopenLastGraph(line);
    ASSERT_NE(editor->current_graph, nullptr);
    // Nothing is remembered, so the open type 23 is mapped for a line emitter and becomes 22.
    EXPECT_EQ(editor->current_graph->graph_type, 22u);
    EXPECT_EQ(editor->current_graph->owner, line);

    gmr_GetEmitterProperties(line)->emission_type = gmr_emission_point;
    // Cleared again, as the reopening above opened a graph for this emitter. For a point emitter
    // type 22 then maps to nothing, and the editor closes.
    StateOf(line)->last_graph_type = kNoGraphType;
    editor->ReopenLastGraph(line);
    EXPECT_EQ(editor->current_graph, nullptr);
}

// A restore whose selection went away selects the entry's item and reopens the entry's graph with
// the size labels the item asks for; an entry without a graph closes the editor.
TEST_F(GraphWindowTest, ARestoredEntryReopensItsGraphOrClosesTheEditor)
{
    editor->tree_selection = effect;
    ASSERT_TRUE(editor->SelectEffect(effect));
    // Set before the restore, which takes the size labels from the item's flags and not from the
    // history entry.
    emitter->property_flags |= gmr_property_base_uniform_size;
    gmr_graph *width = gmr_GetAttributeGraph(emitter, gmr__graph_slot(30, gmr_graph_set_emitter));
    scene::SetNodes(width, 3.0f, 3.0f);
    gmr_editor::HistoryEntry entry;
    // The entry is put together by hand in the order of a real edit: begin it for the emitter, log
    // the graph, then name the type and slot to reopen.
    editor->BeginGraphHistoryEntry(&entry, emitter);
    gmr_editor::LogGraphToEntry(&entry, width);
    entry.graph_type = 30;
    // The index is stored signed so that -1 can stand for an entry without a graph.
    entry.graph_index = (int32_t)gmr__graph_slot(30, gmr_graph_set_emitter);
    editor->AddHistoryEntry(effect, &entry, true);
    // One entry was there before this one, so the entry under test is at index 1.
    ASSERT_EQ(StateOf(effect)->entries.size(), 2u);

    StaleItem stale;
    // The selection no longer points at a live item, so the restore has to select the entry's own
    // emitter before it can open the graph.
    editor->tree_selection = stale.get();
    editor->RestoreRevision(effect, &StateOf(effect)->entries[1]);
    ASSERT_NE(editor->current_graph, nullptr);
    EXPECT_EQ(editor->current_graph, &Slot(30));
    EXPECT_EQ(editor->current_graph->owner, emitter);
    EXPECT_EQ(editor->current_graph->uniform_labels, 1);
    EXPECT_STREQ(editor->current_graph->title, "Base Size");

    // Only the index is changed; the type 30 stays in the entry, so the index alone has to mean
    // that there is no graph to reopen.
    StateOf(effect)->entries[1].graph_index = -1;
    // Made stale again because the first restore has put a valid selection back.
    editor->tree_selection = stale.get();
    editor->RestoreRevision(effect, &StateOf(effect)->entries[1]);
    EXPECT_EQ(editor->current_graph, nullptr);
}

} // namespace

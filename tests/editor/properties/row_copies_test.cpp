// The emitter and ribbon rows' copy functions, each called as a drop calls it (inside a copy
// recording, with a fresh copy log): what lands on the destination, the lines the user reads in
// their order, and the keys the history entry carries. Pairs of the same and of different kinds,
// copies that do not apply, and a path copy whose new path cannot be added.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "editor/graph/graph_row.h"
#include "editor/properties/row_copies.h"
#include "selection_fixture.h"

namespace {

using namespace gmr_editor;
using Lines = std::vector<std::string>;

// A sprite flag word with an option and a bit above it: the rotation copy takes the whole word.
constexpr uint32_t kSpriteFlags = 0x103u;

// Cuts the stream's text at newlines and returns the pieces without them. A stream with no data
// gives an empty list. A blank line in the middle stays as an empty string, while a closing
// newline adds nothing: "a\n\nb\n" gives "a", "" and "b", and "a\nb" gives "a" and "b". The
// strings are copies, so they stay valid after the stream is freed.
Lines SplitLines(const gmr_stream &stream)
{
    Lines lines;
    if (!stream.data) return lines;
    // The read is bounded by the stream's size and ends at the first zero byte. If the size also
    // counts the terminator, taking it as the length would leave a zero character on the last
    // line, which would then compare unequal to the expected text.
    std::string text(stream.data, strnlen(stream.data, stream.size));
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // Only text after the last newline is added here, so a stream that ends in a newline gets no
    // empty extra line.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The "key=value" lines of an entry, by key; graph node and setting lines are left out.
Lines KeysOf(const Lines &entry)
{
    Lines keys;
    for (const std::string &line : entry) {
        const size_t equals = line.find('=');
        // A line with no comma passes, because find then returns npos, the largest size_t. A comma
        // after the equals sign belongs to the value and passes too. With "a,b=1" the comma at 1
        // comes before the equals sign at 3, so the line is dropped. Order and repeats are kept,
        // since the tests compare the key lists exactly.
        if (equals != std::string::npos && line.find(',') > equals) keys.push_back(line.substr(0, equals));
    }
    return keys;
}

// Runs a row's copy function between two items of "Sparks" and keeps what it wrote. A test gives
// source and destination different values through Set, calls Copy, then checks the destination
// with Value, the log lines, and the entry's keys through KeysOf. The path tests below derive from
// this class and reuse Copy.
class RowCopiesTest : public SelectionTest
{
protected:
    gmr_effect_descriptor *mist = nullptr;   // a second particle emitter of "Sparks"
    gmr_effect_descriptor *streak = nullptr; // a second ribbon of "Sparks"

    // What one copy wrote, taken before its recording is committed. The lines are held as strings
    // of their own, so a test can compare them after the log stream is gone and the editor has
    // moved on to another recording.
    struct Copied {
        Lines lines;  // the copy log
        Lines entry;  // the pending history entry's change lines
        bool path_changed = false;
    };

    void SetUp() override
    {
        // The base set-up comes first because the steps below use its editor, effect and library.
        // Both extra emitters are added before the item states are ensured and before the initial
        // revision is recorded, so that both steps run on the library the tests work with.
        SelectionTest::SetUp();
        editor->BuildGraphIndexTables();
        editor->BuildGraphLabels(&editor->graph_slots);
        editor->BuildGraphCopyTable();
        mist = AddEmitter(effect, "Mist");
        streak = AddEmitter(effect, "Streak", gmr_descriptor_ribbon_emitter);
        editor->EnsureItemStates(library);
        // The first recording of an effect freezes it (records, graphs, paths) before the copy
        // lands; done here, it leaves the copies alone with the library they change.
        editor->RecordInitialRevision(effect);
    }

    // The row's copy function from `source` onto `destination`, as the drop on an emitter row calls it.
    Copied Copy(PropertyRowCopyFn fn, gmr_effect_descriptor *source, gmr_effect_descriptor *destination,
                uint32_t graph_type = property_no_graph)
    {
        // The graph type given to the row is how a graph copy learns which graph to take; the
        // value copies leave it at property_no_graph. The function is called directly below, so
        // the row's key and visibility play no part in which function runs.
        PropertyRow row =
            MakePropertyRow("copied_row", property_category_emitter, graph_type, "", nullptr, AlwaysVisible, 0, fn, 1);
        gmr_stream log{};
        // The recording has to be open before the function runs, since the changes it logs are
        // read from the pending entry.
        editor->BeginCopyRecording(destination);
        fn(&row, &log, editor.get(), effect, source, nullptr, destination);
        Copied copied;
        copied.lines = SplitLines(log);
        // The entry and the changed flag are read while the recording is still pending, ahead of
        // the commit below. Read later, they would depend on what the commit leaves behind.
        copied.entry = SplitLines(editor->pending_copy_entry.changes);
        copied.path_changed = editor->copy_changed;
        gmr__stream_free(&log);
        editor->CommitCopyRecording(destination, "copied");
        return copied;
    }

    // The result can be null when the item's kind has no graph of that type, so tests that mix
    // particle and ribbon emitters check it before they set or read a destination graph.
    gmr_graph *GraphOf(gmr_effect_descriptor *item, uint32_t type) { return ItemTableGraph(*editor, item, type); }
    // Gives the item's graph one known value. A missing graph fails the assertion, but that
    // returns from this helper alone and the calling test runs on, which is why callers guard
    // types the destination may lack.
    void Set(gmr_effect_descriptor *item, uint32_t type, float value)
    {
        gmr_graph *graph = GraphOf(item, type);
        ASSERT_NE(graph, nullptr) << type;
        // The graph carries the type it was looked up by, so the graph and the slot it stands for
        // agree before the copy.
        graph->type = type;
        SetGraph(graph, value);
    }
    float Value(gmr_effect_descriptor *item, uint32_t type) { return gmr_GetGraphFirstValue(GraphOf(item, type)); }
    std::string Label(uint32_t type) { return editor->graph_slots[type].title; }
    void ClearUploadFlags() { editor->gpu_graph_upload_flags[0] = editor->gpu_graph_upload_flags[1] = 0; }
    // Both flags must be set for an upload to count as asked for; one alone gives false. Tests
    // clear them right before a copy, or a flag raised by an earlier case would be credited to the
    // current one.
    bool UploadAsked() { return editor->gpu_graph_upload_flags[0] && editor->gpu_graph_upload_flags[1]; }
};

} // namespace

//-----------------------------------------------------------------------------
// Graphs
//-----------------------------------------------------------------------------

// A row's graph goes across when the two kinds share it (per the copy table) and is named on the
// log; a ribbon destination asks for its GPU graphs again; a refused copy changes and says nothing.
TEST_F(RowCopiesTest, EmitterGraphCopiesFollowTheCopyTable)
{
    // The last two fields are separate expectations: whether the graph goes across at all, and
    // whether the copy asks for the GPU graphs again. The extrusion case has a ribbon destination
    // yet expects no upload, so the request must follow from a copy that took place and not from
    // the destination's kind alone.
    struct Case {
        const char *what;
        gmr_effect_descriptor *source, *destination;
        uint32_t type;
        bool copied, upload;
    };
    const Case cases[] = {
        {"particle to particle", emitter, mist, gmr_graph_base_amount, true, false},
        {"a transform graph", emitter, mist, gmr_graph_transform_roll, true, false},
        {"particle to ribbon, shared", emitter, streak, gmr_graph_base_life, true, true},
        {"ribbon to particle, shared", ribbon, mist, gmr_graph_overtime_width, true, false},
        {"ribbon to ribbon", ribbon, streak, gmr_graph_overlength_width, true, true},
        {"particle to ribbon, extrusion stays", emitter, streak, gmr_graph_property_extrusion, false, false},
        {"ribbon to particle, a ribbon-only graph", ribbon, mist, gmr_graph_overtime_uv_offset_y, false, false},
    };
    for (const Case &c : cases) {
        // Source and destination start apart, at 7.5 and 1.25, so the value found afterwards tells
        // a copy from a refusal. Both are exact in binary, which allows plain equality.
        Set(c.source, c.type, 7.5f);
        if (GraphOf(c.destination, c.type)) Set(c.destination, c.type, 1.25f);
        // Cleared after the graphs are set, so that just the copy itself can raise the flags.
        ClearUploadFlags();
        const Copied copied = Copy(CopyEmitterGraph, c.source, c.destination, c.type);
        if (c.copied) {
            EXPECT_EQ(Value(c.destination, c.type), 7.5f) << c.what;
            EXPECT_EQ(copied.lines, Lines{Label(c.type)}) << c.what;
            EXPECT_FALSE(copied.entry.empty()) << c.what << ": the copied graph is in the entry";
        } else {
            // A refused type may have no graph on the destination at all, and then there is no
            // value to compare. The empty log and entry are checked in both situations.
            if (GraphOf(c.destination, c.type)) {
                EXPECT_EQ(Value(c.destination, c.type), 1.25f) << c.what;
            }
            EXPECT_TRUE(copied.lines.empty()) << c.what;
            EXPECT_TRUE(copied.entry.empty()) << c.what;
        }
        EXPECT_EQ(UploadAsked(), c.upload) << c.what;
    }
}

// A spin row shows three graphs but copies its own, the roll; an item onto itself does nothing.
TEST_F(RowCopiesTest, SpinRowsCopyTheRollOnlyAndAnItemNeverCopiesOntoItself)
{
    // The pitch differs between the two items, 4.0 against 0.5, so a copy that took the other spin
    // graphs along would show up as a changed pitch on the destination.
    Set(emitter, gmr_graph_base_roll_spin, 3.0f);
    Set(emitter, gmr_graph_base_pitch_spin, 4.0f);
    Set(mist, gmr_graph_base_roll_spin, 0.5f);
    Set(mist, gmr_graph_base_pitch_spin, 0.5f);
    EXPECT_EQ(Copy(CopyEmitterGraph, emitter, mist, gmr_graph_base_roll_spin).lines, Lines{Label(gmr_graph_base_roll_spin)});
    EXPECT_EQ(Value(mist, gmr_graph_base_roll_spin), 3.0f);
    EXPECT_EQ(Value(mist, gmr_graph_base_pitch_spin), 0.5f);

    // Source and destination are the same item here, so values could not reveal a copy. The empty
    // log and empty entry are the evidence that each function stopped before it reported or
    // recorded a change. The ribbon colour function is given a particle emitter and must still do
    // nothing.
    for (PropertyRowCopyFn fn : {CopyEmitterGraph, CopyBaseSizeGraphs, CopyEmitterColorGraphs, CopyRibbonColorGraphs}) {
        const Copied copied = Copy(fn, emitter, emitter, gmr_graph_base_roll_spin);
        EXPECT_TRUE(copied.lines.empty());
        EXPECT_TRUE(copied.entry.empty());
    }
}

// Width alone while the source keeps width and height as one (its own uniform flag), else both;
// the destination keeps its toggle, and a ribbon, which has one width, takes the width.
TEST_F(RowCopiesTest, SizeCopiesFollowTheSourcesUniformFlag)
{
    // Base size and size variation follow the base flag, and overtime size follows the lifetime
    // flag. The "apart" cases set the other flag instead of none, so a function that looked at the
    // wrong one would copy the width alone and fail.
    const uint32_t base = gmr_property_base_uniform_size, lifetime = gmr_property_lifetime_uniform_size;
    struct Case {
        const char *what;
        PropertyRowCopyFn fn;
        uint32_t source_flags;
        gmr_effect_descriptor *destination;
        uint32_t width, height;
        bool height_copied;
        Lines lines;
    };
    // The log names the graph by the source's mode: "Base Size Graph" when width and height are
    // one, "Base Width Graph" when they are apart. The ribbon case has no flag set on the source,
    // so it reads "Base Width Graph" and has no height line to follow it.
    const Case cases[] = {
        {"base, uniform", CopyBaseSizeGraphs, base, mist, gmr_graph_base_width, gmr_graph_base_height, false,
         {"Base Size Graph"}},
        {"base, apart", CopyBaseSizeGraphs, lifetime, mist, gmr_graph_base_width, gmr_graph_base_height, true,
         {"Base Width Graph", "Base Height Graph"}},
        {"variation, uniform", CopySizeVariationGraphs, base, mist, gmr_graph_variation_width,
         gmr_graph_variation_height, false, {"Size Variation Graph"}},
        {"variation, apart", CopySizeVariationGraphs, lifetime, mist, gmr_graph_variation_width,
         gmr_graph_variation_height, true, {"Width Variation Graph", "Height Variation Graph"}},
        {"overtime, uniform", CopyOvertimeSizeGraphs, lifetime, mist, gmr_graph_overtime_width,
         gmr_graph_overtime_height, false, {"Size Overtime Graph"}},
        {"overtime, apart", CopyOvertimeSizeGraphs, base, mist, gmr_graph_overtime_width, gmr_graph_overtime_height,
         true, {"Width Overtime Graph", "Height Overtime Graph"}},
        {"base onto a ribbon", CopyBaseSizeGraphs, 0, streak, gmr_graph_base_width, gmr_graph_base_height, false,
         {"Base Width Graph"}},
    };
    for (const Case &c : cases) {
        emitter->property_flags = c.source_flags;
        // The destination has both flags set in every case, including those where the source's are
        // apart. A function that read the destination's flag would skip the height there, and one
        // that copied the flags would fail the last check of the loop.
        c.destination->property_flags = base | lifetime;
        Set(emitter, c.width, 2.0f);
        Set(emitter, c.height, 3.0f);
        // The 9 marks a value the copy did not touch. With a uniform source the width becomes 2
        // and the height must still read 9; with an apart source they become 2 and 3.
        Set(c.destination, c.width, 9.0f);
        // The ribbon may have no height graph, so the height is set, and later compared, only
        // where the graph exists.
        if (GraphOf(c.destination, c.height)) Set(c.destination, c.height, 9.0f);
        EXPECT_EQ(Copy(c.fn, emitter, c.destination).lines, c.lines) << c.what;
        EXPECT_EQ(Value(c.destination, c.width), 2.0f) << c.what;
        if (GraphOf(c.destination, c.height)) {
            EXPECT_EQ(Value(c.destination, c.height), c.height_copied ? 3.0f : 9.0f) << c.what;
        }
        EXPECT_EQ(c.destination->property_flags, base | lifetime) << c.what;
    }
}

// The three colour graphs and the two colour flags, across kinds too; the ribbon variant marks
// the library modified.
TEST_F(RowCopiesTest, ColourCopiesTakeTheGraphsAndFlags)
{
    // The last field separates the two colour functions: graphs, flags and log lines are expected
    // to be the same, and only the ribbon one leaves the library marked as modified.
    struct Case {
        const char *what;
        PropertyRowCopyFn fn;
        gmr_effect_descriptor *source, *destination;
        bool marks_modified;
    };
    const Case cases[] = {
        {"particle to particle", CopyEmitterColorGraphs, emitter, mist, false},
        {"particle to ribbon", CopyEmitterColorGraphs, emitter, streak, false},
        {"ribbon to ribbon", CopyRibbonColorGraphs, ribbon, streak, true},
    };
    const uint32_t colours[] = {gmr_graph_overtime_red, gmr_graph_overtime_green, gmr_graph_overtime_blue};
    for (const Case &c : cases) {
        for (uint32_t k = 0; k < 3; ++k) {
            // The channels get 0.1, 0.2 and 0.3 against 0.9 on the destination, so a channel left
            // out or swapped with another is noticed.
            Set(c.source, colours[k], 0.1f * (float)(k + 1));
            Set(c.destination, colours[k], 0.9f);
        }
        // Each side holds one colour flag the other lacks. After the copy random colour must be on
        // and the hue exclusion off, which shows that a flag unset on the source is cleared on the
        // destination and not merely merged. The enabled bit is on both sides and has to survive.
        c.source->state_flags = gmr_state_enabled | gmr_state_random_color;
        c.destination->state_flags = gmr_state_enabled | gmr_state_exclude_from_global_hue;
        // Reset for each case, so that a mark left by earlier work cannot pass for this copy's.
        library->modified = 0;
        const Copied copied = Copy(c.fn, c.source, c.destination);
        EXPECT_EQ(copied.lines, (Lines{"Color Overtime Graph", "Random Color Property",
                                       "Exclude From Global Hue Adjustments Property"}))
            << c.what;
        for (uint32_t k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(Value(c.destination, colours[k]), 0.1f * (float)(k + 1)) << c.what;
        EXPECT_EQ(c.destination->state_flags, (uint32_t)(gmr_state_enabled | gmr_state_random_color)) << c.what;
        EXPECT_EQ(KeysOf(copied.entry), (Lines{"random_color", "exclude_from_global_hue"})) << c.what;
        // This is read after the recording was opened and committed as well, so the false cases
        // also show that recording a copy does not mark the library by itself.
        EXPECT_EQ(library->modified != 0, c.marks_modified) << c.what;
    }
}

//-----------------------------------------------------------------------------
// Emission settings and values
//-----------------------------------------------------------------------------

TEST_F(RowCopiesTest, EmissionSettingsByKindAndType)
{
    const Lines grid_lines = {"Fill Area", "Spawn on Grid", "Spawn Clockwise/Anti Clockwise", "Open Ended", "Edge Traversal"};
    // Takes the first list by value and returns it extended, so the shared grid lines stay
    // unchanged and the calls can be nested: type and graphs first, then the grid options, then
    // the closing lines.
    auto with = [](Lines lines, const Lines &more) {
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    struct Case {
        const char *what;
        gmr_effect_descriptor *source, *destination;
        uint32_t emission;
        Lines lines;
    };
    // The lines follow the source's emission type. A point has no size graph and a line has just
    // its length; the area and the icosphere have width, height and depth. The icosphere reports
    // its subdivisions where the others report grid points. Between ribbons only the type and the
    // graphs are copied, and between different kinds one refusal line is all there is.
    const Case cases[] = {
        {"icosphere", emitter, mist, gmr_emission_icosphere,
         with(with({"Emission Type", "Emitter Width Graph", "Emitter Height Graph", "Emitter Depth Graph"}, grid_lines),
              {"Icosphere Sub Divisions", "Emission Direction"})},
        {"area", emitter, mist, gmr_emission_area,
         with(with({"Emission Type", "Emitter Width Graph", "Emitter Height Graph", "Emitter Depth Graph"}, grid_lines),
              {"Grid Points", "Emission Direction"})},
        {"line", emitter, mist, gmr_emission_line,
         with(with({"Emission Type", "Line Length Graph"}, grid_lines), {"Grid Points", "Emission Direction"})},
        {"point", emitter, mist, gmr_emission_point,
         with(with({"Emission Type"}, grid_lines), {"Grid Points", "Emission Direction"})},
        {"particle onto a ribbon", emitter, streak, gmr_emission_area, {kEmissionKindsDifferLine}},
        {"ribbon onto a ribbon", ribbon, streak, gmr_emission_area,
         {"Emission Type", "Emitter Width Graph", "Emitter Height Graph", "Emitter Depth Graph"}},
    };
    for (const Case &c : cases) {
        gmr_emitter_properties *from = gmr_GetEmitterProperties(c.source);
        gmr_emitter_properties *to = gmr_GetEmitterProperties(c.destination);
        from->emission_type = c.emission;
        from->grid_rows = 4.0f;
        from->grid_columns = 5.0f;
        from->grid_depth = 6.0f;
        // None of the cases uses the cylinder, so finding it afterwards means that the emission
        // type was not copied.
        to->emission_type = gmr_emission_cylinder;
        to->grid_rows = to->grid_columns = to->grid_depth = 1.0f;
        // Source and destination flags are chosen to show three outcomes. Grid spawning, area fill
        // and edge traversal are set on the source and must arrive. Clockwise spawning and open
        // ends are set only on the destination and must be cleared. The spawn ratio option is not
        // part of this copy, so it has to stay on the destination.
        c.source->state_flags = gmr_state_enabled | gmr_state_spawn_on_grid | gmr_state_fill_area;
        c.source->property_flags = gmr_property_edge_traversal;
        c.destination->state_flags = gmr_state_enabled | gmr_state_grid_spawn_clockwise;
        c.destination->property_flags = gmr_property_area_open_ends | gmr_property_use_spawn_ratio;
        // A ribbon has no motion record, so the direction is set only where one exists.
        if (gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(c.source)) motion->emission_direction = 3;
        if (gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(c.destination)) motion->emission_direction = 1;
        Set(c.source, gmr_graph_property_emitter_height, 8.0f);
        Set(c.destination, gmr_graph_property_emitter_height, 0.5f);

        const Copied copied = Copy(CopyEmissionSettings, c.source, c.destination);
        EXPECT_EQ(copied.lines, c.lines) << c.what;
        const bool same_kind = c.source->type == c.destination->type;
        EXPECT_EQ(to->emission_type, same_kind ? c.emission : (uint32_t)gmr_emission_cylinder) << c.what;
        // The height graph is expected for a line as well, where it holds the length: the log
        // calls it "Line Length Graph" while the value checked is the emitter height. Only a
        // point, or a pair of different kinds, leaves it at 0.5.
        const bool area_graphs = same_kind && c.emission != gmr_emission_point;
        EXPECT_EQ(Value(c.destination, gmr_graph_property_emitter_height), area_graphs ? 8.0f : 0.5f) << c.what;
        // Grid size, option flags and direction go to particle emitters only. A ribbon destination
        // must keep its grid rows at 1, and the checks below would not apply to it.
        if (c.destination->type != gmr_descriptor_particle_emitter || !same_kind) {
            EXPECT_EQ(to->grid_rows, 1.0f) << c.what;
            continue;
        }
        EXPECT_EQ(c.destination->state_flags,
                  (uint32_t)(gmr_state_enabled | gmr_state_spawn_on_grid | gmr_state_fill_area)) << c.what;
        EXPECT_EQ(c.destination->property_flags, (uint32_t)(gmr_property_edge_traversal | gmr_property_use_spawn_ratio))
            << c.what;
        // The sum is 4 + 5 + 6 = 15. With one of the fields left at 1 it would be 12, 11 or 10, so
        // a single check covers all three.
        EXPECT_EQ(to->grid_rows + to->grid_columns + to->grid_depth, 15.0f) << c.what;
        EXPECT_EQ(gmr_GetEmitterMotionProperties(c.destination)->emission_direction, 3u) << c.what;
        // The keys are the same for all four particle cases, though the log lines differ: the
        // entry records the three grid sizes and the direction whatever the emission type is.
        EXPECT_EQ(KeysOf(copied.entry),
                  (Lines{"emission_type", "fill_area", "spawn_on_grid", "grid_spawn_clockwise", "area_open_ends",
                         "edge_traversal", "grid_rows", "grid_columns", "grid_depth", "emission_direction"}))
            << c.what;
    }
}

// The plain value copies, each with the lines it appends and the keys it logs, between two
// particle emitters and onto a ribbon (which has no sprite handle, no motion record and no
// Wrap Sprite).
TEST_F(RowCopiesTest, ValueCopies)
{
    // The source is filled once and shared by all cases, while the two destinations keep what
    // earlier cases copied onto them. Each check therefore looks at what its own function writes.
    // A new case has to mind the order: an earlier copy onto the same item could already have put
    // the expected value there.
    gmr_emitter_properties *from = gmr_GetEmitterProperties(emitter);
    gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
    gmr_emitter_sprite_properties *sprite = gmr_GetEmitterSpriteProperties(emitter);
    ASSERT_TRUE(from && motion && sprite);
    emitter->emitter_handle_x = 1.0f;
    emitter->emitter_handle_y = 2.0f;
    emitter->emitter_handle_z = 3.0f;
    emitter->loop_length = 1500.0f;
    emitter->delay_spawning = 250.0f;
    emitter->angle_offset = 0.5f;
    emitter->angle_offset_pitch = 0.25f;
    emitter->angle_offset_yaw = 0.125f;
    emitter->state_flags = gmr_state_enabled | gmr_state_relative_position | gmr_state_single |
                           gmr_state_image_animate | gmr_state_image_play_once;
    emitter->property_flags = gmr_property_wrap_single_sprite;
    from->layer = 2;
    from->image_hash = 0xABCDEFull;
    from->shape_index = 7;
    from->image_frame_rate = 24.0f;
    from->image_start_frame = 3.0f;
    from->spawn_amount = 40;
    from->spawn_amount_variation = 9;
    from->single_shot_limit = 5;
    motion->vector_align_type = 2;
    motion->angle_setting = 1;
    motion->drag_half_life = 0.7f;
    motion->drag_variation = 0.2f;
    motion->spawn_impulse = 11.0f;
    motion->spawn_impulse_variation = 4.0f;
    sprite->sprite_flags = kSpriteFlags;
    sprite->image_handle_x = 0.25f;
    sprite->image_handle_y = 0.75f;
    // The destination centres its handle automatically and the source does not, so the offset copy
    // has to clear this flag and not just copy the three coordinates.
    mist->state_flags = gmr_state_enabled | gmr_state_emitter_handle_auto_center;

    using Check = std::function<void(gmr_effect_descriptor *)>;
    // The log lines and the history keys are listed apart because they do not match one to one.
    // The image copy, for example, reports "Animation Options" once but logs a key for each
    // animation flag.
    struct Case {
        const char *what;
        PropertyRowCopyFn fn;
        gmr_effect_descriptor *destination;
        Lines lines, keys;
        Check check;
    };
    const Case cases[] = {
        {"offset", CopyEmitterOffset, mist, {"Center Emitter Handle", "Emitter Handle/Offset"},
         {"emitter_handle_x", "emitter_handle_y", "emitter_handle_z", "emitter_handle_auto_center"},
         [](gmr_effect_descriptor *to) {
             // The handle is 1 + 2 + 3 = 6, so one sum confirms that the three coordinates
             // arrived.
             EXPECT_EQ(to->emitter_handle_x + to->emitter_handle_y + to->emitter_handle_z, 6.0f);
             EXPECT_FALSE(to->state_flags & gmr_state_emitter_handle_auto_center);
         }},
        {"options onto a ribbon", CopyEmitterOptions, streak, {"Layer", "Loop Length", "Relative Position"},
         {"layer", "loop_length", "relative_position"},
         [](gmr_effect_descriptor *to) {
             EXPECT_EQ(gmr_GetEmitterProperties(to)->layer, 2u);
             EXPECT_EQ(to->loop_length, 1500.0f);
             EXPECT_TRUE(to->state_flags & gmr_state_relative_position);
         }},
        {"image", CopyImageSettings, mist, {"Image", "Animation Options", "Frame Rate", "Image Handle"},
         {"image_hash", "image_frame_rate", "image_start_frame", "image_animate", "image_play_once",
          "image_random_start_frame", "image_reverse_animation", "image_handle_x", "image_handle_y"},
         [](gmr_effect_descriptor *to) {
             const gmr_emitter_properties *p = gmr_GetEmitterProperties(to);
             EXPECT_EQ(p->image_hash, 0xABCDEFull);
             // The shape index goes along with the image hash, though it has no key of its own in
             // the expected entry.
             EXPECT_EQ(p->shape_index, 7u);
             EXPECT_EQ(p->image_frame_rate, 24.0f);
             EXPECT_EQ(p->image_start_frame, 3.0f);
             // Masked to the four animation flags, since the destination's other state bits are
             // not this copy's concern. Two are set on the source and must be on, and the other
             // two must be off.
             EXPECT_EQ(to->state_flags & (gmr_state_image_animate | gmr_state_image_play_once |
                                          gmr_state_image_reverse_animation | gmr_state_image_random_start_frame),
                       (uint32_t)(gmr_state_image_animate | gmr_state_image_play_once));
             EXPECT_EQ(gmr_GetEmitterSpriteProperties(to)->image_handle_y, 0.75f);
         }},
        {"image onto a ribbon", CopyImageSettings, streak, {"Image", "Animation Options", "Frame Rate"},
         {"image_hash", "image_frame_rate", "image_start_frame", "image_animate", "image_play_once",
          "image_random_start_frame", "image_reverse_animation"},
         [](gmr_effect_descriptor *to) { EXPECT_EQ(gmr_GetEmitterProperties(to)->image_hash, 0xABCDEFull); }},
        {"rotation", CopyRotationSettings, mist,
         {"Billboard Option", "Vector Align Type", "Angle Offsets", "Angle Settings"},
         {"billboard_option", "vector_align_type", "angle_offset", "angle_offset_pitch", "angle_offset_yaw",
          "angle_setting"},
         [](gmr_effect_descriptor *to) {
             EXPECT_EQ(gmr_GetEmitterSpriteProperties(to)->sprite_flags, kSpriteFlags);
             EXPECT_EQ(gmr_GetEmitterMotionProperties(to)->vector_align_type, 2u);
             EXPECT_EQ(gmr_GetEmitterMotionProperties(to)->angle_setting, 1u);
             // The offsets are 0.5 + 0.25 + 0.125 = 0.875, which a float holds exactly, so plain
             // equality works.
             EXPECT_EQ(to->angle_offset + to->angle_offset_pitch + to->angle_offset_yaw, 0.875f);
         }},
        {"rotation onto a ribbon", CopyRotationSettings, streak, {kRotationKindsDifferLine}, {},
         [](gmr_effect_descriptor *to) { EXPECT_NE(to->angle_offset, 0.5f); }},
        {"spawn options", CopySpawnOptions, mist,
         {"Spawn Amount", "Single Shot Limit", "Delay Spawning", "Single Option", "Wrap Single Sprite in Animation"},
         {"spawn_amount", "single_shot_limit", "delay_spawning", "single", "wrap_single_sprite"},
         [](gmr_effect_descriptor *to) {
             const gmr_emitter_properties *p = gmr_GetEmitterProperties(to);
             EXPECT_EQ(p->spawn_amount, 40u);
             EXPECT_EQ(p->single_shot_limit, 5u);
             EXPECT_NE(p->spawn_amount_variation, 9u) << "the variation stays";
             EXPECT_EQ(to->delay_spawning, 250.0f);
             EXPECT_TRUE(to->state_flags & gmr_state_single);
             EXPECT_TRUE(to->property_flags & gmr_property_wrap_single_sprite);
         }},
        {"spawn options onto a ribbon", CopySpawnOptions, streak, {"Spawn Amount", "Single Shot Limit", "Delay Spawning"},
         {"spawn_amount", "single_shot_limit", "delay_spawning", "single"},
         [](gmr_effect_descriptor *to) {
             // A ribbon takes the single option and its key is in the entry, yet the log has no
             // line for it. The wrap option is set on the source and must not reach the ribbon.
             EXPECT_TRUE(to->state_flags & gmr_state_single);
             EXPECT_FALSE(to->property_flags & gmr_property_wrap_single_sprite);
         }},
        {"drag half life", CopyDragHalfLife, mist, {"Drag half life"}, {"drag_half_life"},
         [](gmr_effect_descriptor *to) { EXPECT_EQ(gmr_GetEmitterMotionProperties(to)->drag_half_life, 0.7f); }},
        {"drag variation", CopyDragVariation, mist, {"Drag variation"}, {"drag_variation"},
         [](gmr_effect_descriptor *to) { EXPECT_EQ(gmr_GetEmitterMotionProperties(to)->drag_variation, 0.2f); }},
        {"spawn impulse", CopySpawnImpulse, mist, {"Spawn impulse"}, {"spawn_impulse"},
         [](gmr_effect_descriptor *to) { EXPECT_EQ(gmr_GetEmitterMotionProperties(to)->spawn_impulse, 11.0f); }},
        {"spawn impulse variation", CopySpawnImpulseVariation, mist, {"Spawn impulse variation"},
         {"spawn_impulse_variation"},
         [](gmr_effect_descriptor *to) {
             EXPECT_EQ(gmr_GetEmitterMotionProperties(to)->spawn_impulse_variation, 4.0f);
         }},
        {"drag onto a ribbon", CopyDragHalfLife, streak, {}, {}, [](gmr_effect_descriptor *) {}},
    };
    // Each case starts from the same source values. A refused copy can still write a line, as the
    // rotation onto a ribbon does, or be silent, as the drag is; in both cases the key list must
    // be empty.
    for (const Case &c : cases) {
        const Copied copied = Copy(c.fn, emitter, c.destination);
        EXPECT_EQ(copied.lines, c.lines) << c.what;
        EXPECT_EQ(KeysOf(copied.entry), c.keys) << c.what;
        c.check(c.destination);
    }
}

//-----------------------------------------------------------------------------
// Paths
//-----------------------------------------------------------------------------

namespace {

// The order counts, because the tests compare whole lists. These are the path's settings only: the
// control points have no key here and reach the entry by way of the changed flag that Copy reads.
const Lines kPathKeys = {"path_extrusion_type", "path_rotation_range", "path_rotation_pitch", "path_rotation_yaw",
                         "path_rotation_lifetime", "path_rotation_stagger", "path_handle_x", "path_handle_y",
                         "path_handle_z", "maximum_active_paths", "maximum_path_cycles", "path_node_count",
                         "path_mode_origin", "path_mode_node", "path_rotation_range_yaw_only", "path_reverse_direction"};

// Appends to a copy of the first list, so shared lists such as the path keys stay as they are and
// calls can be nested to build longer expectations.
Lines Joined(Lines lines, const Lines &more)
{
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// Adds paths to the copy fixture. Tests refer to paths by their index in the library and look them
// up again when they need one, so no path pointer is kept while further paths are added.
class PathCopiesTest : public RowCopiesTest
{
protected:
    // A path of five control points with its own handle, built.
    uint32_t MakePath(float x_step)
    {
        const uint32_t index = gmr_AddEmitterPath(library);
        gmr_emitter_path *path = LibraryPath(library, index);
        if (!path) return gmr_INVALID;
        // Drops whatever points the new path came with, so that it ends up with exactly the five
        // pushed below.
        path->points.current_size = 0;
        // The x values are the step times 0 to 4: a step of 1 gives 0, 1, 2, 3, 4 and a step of 3
        // gives 0, 3, 6, 9, 12. Paths made with different steps can thus be told apart by their
        // points.
        for (uint32_t i = 0; i < 5; ++i) path->points.push_back(gmr_vec3{x_step * (float)i, 1.0f, 0.0f});
        path->path_handle_x = 2.0f;
        path->path_extrusion_type = 1;
        // Built last, after points and handle are in place, because the comparison below relies on
        // the node count and length that belong to the finished path.
        gmr_BuildPath(path);
        return index;
    }
    // Compares two paths by content, not by index. Only the x of each point is checked, as it is
    // the coordinate MakePath varies. A node count equal to the number of points and a matching
    // length show that the copy was built and did not just receive the points.
    void ExpectSamePath(uint32_t a, uint32_t b)
    {
        const gmr_emitter_path *one = LibraryPath(library, a), *two = LibraryPath(library, b);
        ASSERT_TRUE(one && two);
        ASSERT_EQ(one->points.size(), two->points.size());
        for (uint32_t i = 0; i < one->points.size(); ++i) EXPECT_EQ(one->points[i].x, two->points[i].x) << i;
        EXPECT_EQ(two->path_handle_x, one->path_handle_x);
        EXPECT_EQ(two->path_node_count, one->points.size()) << "built";
        EXPECT_FLOAT_EQ(two->path_length, one->path_length);
    }
    uint32_t EmissionOf(gmr_effect_descriptor *item) { return gmr_GetEmitterProperties(item)->emission_type; }
};

} // namespace

// An emitter without a path gets one of its own, a copy of the source's, built, and starts
// emitting along it; one that already has a path keeps its index.
TEST_F(PathCopiesTest, EmitterPathCopies)
{
    emitter->path_index = MakePath(1.0f);
    gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_path;
    gmr_GetEmitterProperties(mist)->emission_type = gmr_emission_area;
    // Counted after the source's path is made. The next path added takes this count as its index,
    // which is what the destination's path index is compared with.
    const uint32_t paths = library->paths.size();

    const Copied first = Copy(CopyEmitterPath, emitter, mist);
    ASSERT_EQ(library->paths.size(), paths + 1);
    EXPECT_EQ(mist->path_index, paths);
    ExpectSamePath(emitter->path_index, mist->path_index);
    EXPECT_EQ(EmissionOf(mist), (uint32_t)gmr_emission_path);
    EXPECT_EQ(first.lines, (Lines{"All path settings copied to Mist and path built.", kEmissionChangedToPathLine}));
    EXPECT_EQ(KeysOf(first.entry), Joined(kPathKeys, {"emission_type"}));
    EXPECT_TRUE(first.path_changed) << "the entry takes the copied path's points";

    // The last point moves from x 4 to 40 and the source is rebuilt, so its length fits again.
    // Without a change the second comparison would pass even if the copy did nothing.
    LibraryPath(library, emitter->path_index)->points[4].x = 40.0f;
    gmr_BuildPath(LibraryPath(library, emitter->path_index));
    const Copied again = Copy(CopyEmitterPath, emitter, mist);
    EXPECT_EQ(library->paths.size(), paths + 1) << "the destination's own path is reused";
    ExpectSamePath(emitter->path_index, mist->path_index);
    // The destination already emits along its path by now, so neither the line about the emission
    // change nor its key appears a second time.
    EXPECT_EQ(again.lines, Lines{"All path settings copied to Mist and path built."});
    EXPECT_EQ(KeysOf(again.entry), kPathKeys);
}

// When the library cannot add the destination's path, nothing is copied, changed or logged.
TEST_F(PathCopiesTest, NoPathCopiedWhenTheLibraryCannotAddOne)
{
    emitter->path_index = MakePath(1.0f);
    gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_path;
    gmr_GetEmitterProperties(mist)->emission_type = gmr_emission_area;
    // Fill the store's first bucket, then ask for buckets too large to allocate: the paths held
    // keep their places (all of them sit in bucket 0 either way) and the next append fails.
    gmr_bucket_array<gmr_emitter_path> &store = library->paths;
    // Kept so that the real size can be put back after the copy: the store finds its elements by
    // it.
    const uint32_t bucket_size = store.bucket_size;
    // The set-up holds only while all paths sit in the first bucket. With more of them, changing
    // the bucket size would move where an index points.
    ASSERT_LE(store.size(), bucket_size);
    while (store.size() < bucket_size) ASSERT_NE(gmr_AddEmitterPath(library), gmr_INVALID);
    store.bucket_size = 0xFFFFFFFFu;
    // Confirms that adding a path really fails before the copy is tried; otherwise the checks
    // below would test an ordinary copy.
    ASSERT_EQ(gmr_AddEmitterPath(library), gmr_INVALID);

    const Copied copied = Copy(CopyEmitterPath, emitter, mist);
    // Restored straight after the copy, before the checks read the store and before the fixture is
    // torn down.
    store.bucket_size = bucket_size;
    EXPECT_EQ(mist->path_index, gmr_INVALID);
    // The failed append must not have counted a path: the store is still exactly one full bucket.
    EXPECT_EQ(store.size(), bucket_size);
    EXPECT_EQ(EmissionOf(mist), (uint32_t)gmr_emission_area);
    EXPECT_TRUE(copied.lines.empty());
    EXPECT_TRUE(copied.entry.empty());
    EXPECT_FALSE(copied.path_changed);
}

// A ribbon's path and its morph path; a source without a morph path turns the destination's
// morph off.
TEST_F(PathCopiesTest, RibbonPathCopiesTakeTheMorphPath)
{
    ribbon->path_index = MakePath(1.0f);
    // The morph path has a step of 3 against the main path's 1, so a copy that mixed the two up
    // would fail the point comparison.
    ribbon->second_path_index = MakePath(3.0f);
    ribbon->ribbon_flags = gmr_ribbon_path_morph;
    gmr_GetEmitterProperties(ribbon)->emission_type = gmr_emission_path;
    gmr_GetEmitterProperties(streak)->emission_type = gmr_emission_point;

    const Copied copied = Copy(CopyRibbonPath, ribbon, streak);
    ExpectSamePath(ribbon->path_index, streak->path_index);
    ExpectSamePath(ribbon->second_path_index, streak->second_path_index);
    // The ribbon needs two separate paths of its own; sharing one index would make later edits to
    // one change the other.
    EXPECT_NE(streak->path_index, streak->second_path_index);
    EXPECT_TRUE(streak->ribbon_flags & gmr_ribbon_path_morph);
    EXPECT_EQ(EmissionOf(streak), (uint32_t)gmr_emission_path);
    EXPECT_EQ(copied.lines, (Lines{"All path settings copied to Streak and path built.", kMorphPathCopiedLine,
                                   kEmissionChangedToPathLine}));
    // The morph switch is logged first, then the path keys once, then the emission type. The morph
    // path adds no second run of keys to this list.
    EXPECT_EQ(KeysOf(copied.entry), Joined(Joined({"ribbon_path_morph"}, kPathKeys), {"emission_type"}));

    // The source still has its morph flag set; only the path is gone. The destination's flag must
    // go off all the same, so the copy cannot simply take the flag over.
    ribbon->second_path_index = gmr_INVALID;
    const uint32_t paths = library->paths.size();
    const Copied without = Copy(CopyRibbonPath, ribbon, streak);
    EXPECT_FALSE(streak->ribbon_flags & gmr_ribbon_path_morph);
    // The count is unchanged because the destination's main path is written in place and no morph
    // path is needed.
    EXPECT_EQ(library->paths.size(), paths);
    EXPECT_EQ(without.lines, Lines{"All path settings copied to Streak and path built."});
}

//-----------------------------------------------------------------------------
// Ribbon settings
//-----------------------------------------------------------------------------

// The whole ribbon record, its switches, the spawn graphs unless the source follows a path, the
// fixed-angle graph and relative position; only between two ribbons.
TEST_F(RowCopiesTest, RibbonSettingsOnlyBetweenRibbons)
{
    struct Case {
        const char *what;
        uint32_t emission, shader_type;
        Lines lines;
    };
    const Lines head = {"Emission Type", "Segment Count", "Static Spawn", "Compute Shader Type"};
    // Two conditions shape the lines. Shader type 1 brings the fixed angle graph and normal, and
    // an emission type other than path brings the three spawn graphs. The second case has neither,
    // so only the head and relative position remain.
    const Case cases[] = {
        {"area, fixed angle", gmr_emission_area, 1,
         Joined(Joined(head, {"Fixed Angle Graph", "Fixed Angle Normal"}),
                {"Ribbon Spawn Width Graph", "Ribbon Spawn Height Graph", "Ribbon Spawn Depth Graph", "Relative Position"})},
        {"along a path, facing the camera", gmr_emission_path, 0, Joined(head, {"Relative Position"})},
    };
    for (const Case &c : cases) {
        gmr_ribbon_emitter_properties *from = gmr_GetRibbonEmitterProperties(ribbon);
        gmr_ribbon_emitter_properties *to = gmr_GetRibbonEmitterProperties(streak);
        ASSERT_TRUE(from && to);
        from->ribbon_segment_count = 256;
        from->ribbon_shader_type = c.shader_type;
        from->ribbon_fixed_angle_normal_y = 1.0f;
        from->ribbon_noise_frequency = 3.5f;
        from->ribbon_lag_time = 120.0f;
        // Set again for each case, because the previous copy overwrote the destination's whole
        // record with the source's.
        to->ribbon_segment_count = 64;
        gmr_GetEmitterProperties(ribbon)->emission_type = c.emission;
        gmr_GetEmitterProperties(streak)->emission_type = gmr_emission_point;
        ribbon->ribbon_flags = gmr_ribbon_noise | gmr_ribbon_lag;
        // The static switch is set only on the destination and must be cleared, while noise and
        // lag must arrive. The morph flag stays, as it goes with the path copy and this function
        // copies no path.
        streak->ribbon_flags = gmr_ribbon_static_ribbon | gmr_ribbon_path_morph;
        ribbon->state_flags = gmr_state_enabled | gmr_state_relative_position;
        streak->state_flags = gmr_state_enabled;
        Set(ribbon, gmr_graph_property_emitter_width, 6.0f);
        Set(streak, gmr_graph_property_emitter_width, 1.0f);
        Set(ribbon, gmr_graph_overlength_fixed_angle, 0.75f);
        Set(streak, gmr_graph_overlength_fixed_angle, 0.0f);
        ClearUploadFlags();

        const Copied copied = Copy(CopyRibbonSettings, ribbon, streak);
        EXPECT_EQ(copied.lines, c.lines) << c.what;
        // The records are compared byte by byte, so fields that have no log line, such as the
        // noise frequency and the lag time, are covered as well.
        EXPECT_EQ(memcmp(from, to, sizeof(*to)), 0) << c.what << ": the whole record";
        EXPECT_EQ(gmr_GetEmitterProperties(streak)->emission_type, c.emission) << c.what;
        EXPECT_EQ(streak->ribbon_flags, (uint32_t)(gmr_ribbon_noise | gmr_ribbon_lag | gmr_ribbon_path_morph))
            << c.what << ": the switches, and the morph stays with the path";
        // Along a path the spawn graphs are left out, so the width keeps its 1; for an area it
        // becomes 6.
        EXPECT_EQ(Value(streak, gmr_graph_property_emitter_width), c.emission == gmr_emission_path ? 1.0f : 6.0f) << c.what;
        // The fixed angle graph is expected on the destination in both cases, even though the log
        // names it only for the fixed angle type.
        EXPECT_EQ(Value(streak, gmr_graph_overlength_fixed_angle), 0.75f) << c.what;
        EXPECT_TRUE(streak->state_flags & gmr_state_relative_position) << c.what;
        EXPECT_TRUE(UploadAsked()) << c.what;
        const Lines keys = KeysOf(copied.entry);
        // The six leading keys are taken by iterator below, so a shorter list has to stop the test
        // here. Only the start and the end of the key list are pinned; the keys between them are
        // left open.
        ASSERT_GE(keys.size(), 6u) << c.what;
        EXPECT_EQ(Lines(keys.begin(), keys.begin() + 6),
                  (Lines{"emission_type", "ribbon_segment_count", "ribbon_shader_type", "ribbon_fixed_angle_normal_x",
                         "ribbon_fixed_angle_normal_y", "ribbon_fixed_angle_normal_z"}))
            << c.what;
        EXPECT_EQ(keys.back(), "relative_position") << c.what;
    }

    // The loop left the destination at 256 segments, so it is set back to 64 to show that the
    // refused copy wrote nothing into the record.
    gmr_GetRibbonEmitterProperties(streak)->ribbon_segment_count = 64;
    const Copied refused = Copy(CopyRibbonSettings, emitter, streak);
    EXPECT_EQ(refused.lines, Lines{kRibbonKindsDifferLine});
    EXPECT_TRUE(refused.entry.empty());
    EXPECT_EQ(gmr_GetRibbonEmitterProperties(streak)->ribbon_segment_count, 64u);
}

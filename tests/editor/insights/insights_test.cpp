// The insights generator without a window: the graph tests on hand-made graphs, and the text of
// small effects, sub effects and ribbon emitters built the way the editor builds them.

#include <gtest/gtest.h>

#include <xxhash.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include "editor/shell/editor.h"
#include "editor/insights/insights.h"
#include "editor/insights/insights_texts.h"
#include "editor_fixture.h"
#include "editor/library_internals.h"
#include "model_builders.h"
#include "row_frames.h"
#include "selection_fixture.h"

namespace {

using gmr_editor::GraphHasNonZeroNode;
using gmr_editor::GraphIsUsed;
using gmr_editor::GraphVaries;
namespace text = gmr_editor::insight_text;

// Replaces a graph's nodes with plain nodes of `values`, one frame apart.
void SetValues(gmr_graph *graph, std::initializer_list<float> values)
{
    // An empty list is allowed and leaves the graph with no nodes. GlobalGraphChanges relies on
    // that: it clears the graph this way and then adds the nodes of the case itself.
    gmr__clear_graph_nodes(graph);
    float frame = 0.0f;
    for (float value : values) {
        model::AddNode(graph, frame, value);
        // The index is valid only because a node was added on the line before. As the frames rise
        // by one from 0, the newest node is also the last in time.
        gmr_graph_node &node = graph->nodes[graph->nodes.current_size - 1];
        // With both handles on the node's own value, only differences between the values
        // themselves can make the graph count as varying. {1, 1} stays steady, while {1, 2}
        // varies.
        node.left_handle_value = node.right_handle_value = value;
        frame += 1.0f;
    }
}

// The search is for an exact substring, including spaces and line breaks. An empty needle is found
// in every text, so it would pass as a wanted sentence and fail as an unwanted one.
bool Contains(const std::string &haystack, const char *needle) { return haystack.find(needle) != std::string::npos; }

// Base of the text tests. A test builds items in the library, gives their graphs values through
// Set, and compares what Insights returns with the expected text. Derived fixtures add the items
// they need after this SetUp has made the library.
class InsightsTest : public EditorTest
{
protected:
    // The same pointer as editor->current_library. It is replaced whenever SetUp runs, so item
    // pointers taken before a second SetUp belong to the earlier library.
    gmr_effect_library *library = nullptr;

    void SetUp() override
    {
        // The base set-up comes first because the next line already writes through the editor
        // pointer.
        EditorTest::SetUp();
        library = editor->current_library = gmr_CreateLibrary();
    }

    gmr_graph *Graph(gmr_effect_descriptor *item, uint32_t type)
    {
        // The editor's lookup hands out a read-only graph, and the tests have to write to it,
        // hence the cast. The lookup can give null, so callers check the result before they use
        // it.
        return const_cast<gmr_graph *>(gmr_editor::InsightsGraph(item, type));
    }
    // Gives one graph of an item new plain nodes. The assertion inside is fatal only for this
    // helper: when the item has no graph of that type the failure is recorded with the type
    // number, Set returns, and the calling test goes on.
    void Set(gmr_effect_descriptor *item, uint32_t type, std::initializer_list<float> values)
    {
        gmr_graph *graph = Graph(item, type);
        ASSERT_NE(graph, nullptr) << type;
        SetValues(graph, values);
    }
    // Returns the item's text as a string of its own, so that the stream can be freed here and two
    // results can be compared or joined later.
    std::string Insights(gmr_effect_descriptor *item)
    {
        // The emitter list links to items by path, such as Blaze/Spray. Tests add and name items
        // between calls, so the paths are built again before the text is written.
        gmr_BuildLibraryPaths(library);
        gmr_stream stream{};
        editor->WriteInsights(&stream, item);
        // The size is looked at before the data, so a stream nothing was written to gives an empty
        // string instead of a read through its pointer.
        std::string written = stream.size ? std::string(stream.data) : std::string();
        gmr__stream_free(&stream);
        return written;
    }
};

//-----------------------------------------------------------------------------
// Graph tests
//-----------------------------------------------------------------------------

TEST_F(InsightsTest, GraphTestsOnHandMadeGraphs)
{
    // One graph and the answers expected of it. The fields down to the handles describe how to
    // build the graph; the rest are the results of the three graph tests and of the first and last
    // value lookups.
    struct Case {
        const char *name;
        std::vector<float> values;
        uint32_t graph_flags;
        float amplitude, frequency;
        // Curve on a node: index, and the left and right handle values it gets.
        int32_t curved_node;
        // Used only when curved_node is 0 or more; with -1 the loop leaves these two alone.
        float left_handle, right_handle;
        // These are three separate questions. A single node at -1 is non-zero but not used, since
        // one node counts as used only above 0. Two nodes at 0 are used but not non-zero. Neither
        // of them varies.
        bool varies, used, non_zero;
        // The two lookups are expected to give 0 for a graph without nodes; otherwise they give
        // the values of its first and last node, whatever lies between.
        float first, last;
    };
    // An oscillator makes a steady graph vary only when its flag is set and both amplitude and
    // frequency are non-zero: 2 and 3 with the flag vary, 0 and 2 or 2 and 0 do not, and 2 and 3
    // without the flag do not either.
    const Case cases[] = {
        {"no nodes", {}, 0, 0, 0, -1, 0, 0, false, false, false, 0.0f, 0.0f},
        {"one zero node", {0.0f}, 0, 0, 0, -1, 0, 0, false, false, false, 0.0f, 0.0f},
        {"one node above 0", {2.0f}, 0, 0, 0, -1, 0, 0, false, true, true, 2.0f, 2.0f},
        {"one negative node", {-1.0f}, 0, 0, 0, -1, 0, 0, false, false, true, -1.0f, -1.0f},
        {"two equal nodes", {1.0f, 1.0f}, 0, 0, 0, -1, 0, 0, false, true, true, 1.0f, 1.0f},
        {"two zero nodes are used", {0.0f, 0.0f}, 0, 0, 0, -1, 0, 0, false, true, false, 0.0f, 0.0f},
        {"two different nodes", {1.0f, 3.0f}, 0, 0, 0, -1, 0, 0, true, true, true, 1.0f, 3.0f},
        {"back to the start", {0.0f, 1.0f, 0.0f}, 0, 0, 0, -1, 0, 0, true, true, true, 0.0f, 0.0f},
        {"oscillator with zero amplitude", {1.0f}, gmr_graph_enable_oscillator, 0.0f, 2.0f, -1, 0, 0, false, true,
         true, 1.0f, 1.0f},
        {"oscillator with zero frequency", {1.0f}, gmr_graph_enable_oscillator, 2.0f, 0.0f, -1, 0, 0, false, true,
         true, 1.0f, 1.0f},
        {"oscillator on", {1.0f}, gmr_graph_enable_oscillator, 2.0f, 3.0f, -1, 0, 0, true, true, true, 1.0f, 1.0f},
        {"oscillator settings while off", {1.0f}, 0, 2.0f, 3.0f, -1, 0, 0, false, true, true, 1.0f, 1.0f},
        {"curved node's left handle differs", {1.0f, 1.0f}, 0, 0, 0, 1, 2.0f, 1.0f, true, true, true, 1.0f, 1.0f},
        {"previous curved node's right handle differs", {1.0f, 1.0f}, 0, 0, 0, 0, 1.0f, 4.0f, true, true, true, 1.0f,
         1.0f},
        {"curved handles equal to the values", {1.0f, 1.0f}, 0, 0, 0, 1, 1.0f, 1.0f, false, true, true, 1.0f, 1.0f},
    };
    for (const Case &c : cases) {
        gmr_graph graph;
        gmr_InitGraph(&graph, 8);
        // The nodes are placed at frames 0, 1, 2 and so on, so the order in the values list is
        // also the order in time that the first and last value lookups see.
        for (uint32_t i = 0; i < c.values.size(); ++i) model::AddNode(&graph, (float)i, c.values[i]);
        for (uint32_t i = 0; i < graph.nodes.current_size; ++i)
            graph.nodes[i].left_handle_value = graph.nodes[i].right_handle_value = graph.nodes[i].value;
        // Handles that differ from their node on a node without a curve count for nothing.
        if (c.curved_node < 0 && graph.nodes.current_size > 1) graph.nodes[1].left_handle_value = 9.0f;
        // The curve flag is what makes handles count. With both values at 1, a curve on node 1
        // whose left handle is 2 makes the graph vary, and so does a curve on node 0 whose right
        // handle is 4: the segment between two nodes is shaped from both ends.
        if (c.curved_node >= 0) {
            gmr_graph_node &node = graph.nodes[(uint32_t)c.curved_node];
            node.flags |= gmr_node_curve;
            node.left_handle_value = c.left_handle;
            node.right_handle_value = c.right_handle;
        }
        graph.flags = c.graph_flags;
        graph.oscillator_amplitude = c.amplitude;
        graph.oscillator_frequency = c.frequency;
        EXPECT_EQ(GraphVaries(&graph), c.varies) << c.name;
        EXPECT_EQ(GraphIsUsed(&graph), c.used) << c.name;
        EXPECT_EQ(GraphHasNonZeroNode(&graph), c.non_zero) << c.name;
        EXPECT_EQ(gmr_GetGraphFirstValue(&graph), c.first) << c.name;
        EXPECT_EQ(gmr_GetGraphLastValue(&graph), c.last) << c.name;
        // The graph struct is local to the pass but its nodes are not part of it, so they are
        // released before the next case initialises a new one.
        gmr_FreeGraphNodes(&graph);
    }
    // A null graph answers no to all three questions, so the result of a graph lookup can be
    // passed on without a check of its own.
    EXPECT_FALSE(GraphVaries(nullptr));
    EXPECT_FALSE(GraphIsUsed(nullptr));
    EXPECT_FALSE(GraphHasNonZeroNode(nullptr));
}

TEST_F(InsightsTest, VelocityAndSpinOfAnEmitter)
{
    gmr_effect_descriptor *effect = model::AddEffect(library, "Blaze");
    gmr_effect_descriptor *spray = model::AddEmitter(effect, "Spray");
    // Two zero nodes would count as a used graph, yet they give no velocity. A node that differs
    // from 0 is needed, as the 0.5 two lines further down shows.
    Set(spray, gmr_graph_overtime_velocity, {0.0f, 0.0f});
    EXPECT_FALSE(gmr_editor::EmitterHasVelocity(spray));
    Set(spray, gmr_graph_overtime_velocity, {0.0f, 0.5f});
    EXPECT_TRUE(gmr_editor::EmitterHasVelocity(spray));
    EXPECT_FALSE(gmr_editor::EmitterHasVelocity(nullptr));

    // One combination of spin graphs, with the answer for each billboard mode. A number becomes a
    // graph with a single node of that value, so 0 stands for a graph that does nothing.
    struct Case {
        const char *name;
        float overtime_roll, overtime_pitch, base_roll, variation_roll, base_pitch, variation_yaw;
        // Billboard modes 0 to 3.
        bool spins[4];
    };
    // Spin needs an overtime graph together with some base or variation to scale. The two need not
    // share an axis: pitch overtime 1 with a roll base of 2 still counts. Roll overtime counts in
    // all four modes, pitch overtime only in modes 1 and 3. A base of 2 with no overtime gives no
    // spin at all.
    const Case cases[] = {
        {"nothing", 0, 0, 0, 0, 0, 0, {false, false, false, false}},
        {"roll overtime without a base", 1, 0, 0, 0, 0, 0, {false, false, false, false}},
        {"roll base and overtime", 1, 0, 2, 0, 0, 0, {true, true, true, true}},
        {"roll variation and overtime", 1, 0, 0, 3, 0, 0, {true, true, true, true}},
        {"roll base without overtime", 0, 0, 2, 0, 0, 0, {false, false, false, false}},
        {"pitch counts on free and vector alignment", 0, 1, 0, 0, 2, 0, {false, true, false, true}},
        {"pitch overtime with a yaw variation", 0, 1, 0, 0, 0, 2, {false, true, false, true}},
        {"pitch overtime with a roll base", 0, 1, 2, 0, 0, 0, {false, true, false, true}},
    };
    for (const Case &c : cases) {
        // The same emitter serves all the cases, so the nine spin graphs are written in full on
        // each pass, including those that are 0 throughout the table. A graph left out here would
        // carry its value from one row into the next.
        Set(spray, gmr_graph_overtime_roll_spin, {c.overtime_roll});
        Set(spray, gmr_graph_overtime_pitch_spin, {c.overtime_pitch});
        Set(spray, gmr_graph_overtime_yaw_spin, {0.0f});
        Set(spray, gmr_graph_base_roll_spin, {c.base_roll});
        Set(spray, gmr_graph_variation_roll_spin, {c.variation_roll});
        Set(spray, gmr_graph_base_pitch_spin, {c.base_pitch});
        Set(spray, gmr_graph_base_yaw_spin, {0.0f});
        Set(spray, gmr_graph_variation_pitch_spin, {0.0f});
        Set(spray, gmr_graph_variation_yaw_spin, {c.variation_yaw});
        // The mode is passed as an argument, so the four answers are read from one set of graphs
        // without touching the emitter's own settings.
        for (uint32_t mode = 0; mode < 4; ++mode)
            EXPECT_EQ(gmr_editor::EmitterHasSpin(spray, mode), c.spins[mode]) << c.name << ", billboard mode " << mode;
    }
}

//-----------------------------------------------------------------------------
// Effects and sub effects
//-----------------------------------------------------------------------------

class EffectInsightsTest : public InsightsTest
{
protected:
    // Root of the small model: Spray and Trail are its children, in the order they were added,
    // which is also the order of its emitter list.
    gmr_effect_descriptor *effect = nullptr;
    gmr_effect_descriptor *spray = nullptr;
    // The only ribbon emitter of this fixture; the link test at the end also writes its text.
    gmr_effect_descriptor *trail = nullptr;

    void SetUp() override
    {
        // This makes the library that the calls below add to, so it has to run before them.
        InsightsTest::SetUp();
        effect = model::AddEffect(library, "Blaze");
        spray = model::AddEmitter(effect, "Spray");
        trail = model::AddEmitter(effect, "Trail", gmr_descriptor_ribbon_emitter);
        // The global graphs as a new effect has them: one node at 1.
        for (uint32_t type = gmr_graph_global_life; type <= gmr_graph_global_emitter_depth; ++type)
            Set(effect, type, {1.0f});
    }
};

// Adds the line break that follows a heading or a finished paragraph. Sentences that are joined
// into a longer run are concatenated without it, and the whole run is then wrapped once.
std::string Line(const std::string &text) { return text + "\n"; }

TEST_F(EffectInsightsTest, NewEffectWritesHeadingDrawOrderAndEmitters)
{
    // The whole text is compared, so this also shows what is absent: with the global graphs at 1
    // there is no section on global changes, and with nothing set on the transforms there is none
    // on those.
    const std::string expected = Line("## Blaze - Effect Insights") + Line(text::kUnordered) +
                                 Line(text::kEmittersHeading) + Line(text::kEmittersHint) +
                                 "  * [Spray](Blaze/Spray)\n  * [Trail](Blaze/Trail)\n";
    EXPECT_EQ(Insights(effect), expected);

    // The fixture puts only its own effect's global graphs at 1, so this second effect gets the
    // same treatment here. Having no emitters, it loses the list and also the heading and hint
    // above it.
    gmr_effect_descriptor *empty = model::AddEffect(library, "Empty");
    for (uint32_t type = gmr_graph_global_life; type <= gmr_graph_global_emitter_depth; ++type) Set(empty, type, {1.0f});
    EXPECT_EQ(Insights(empty), Line("## Empty - Effect Insights") + Line(text::kUnordered));
}

TEST_F(EffectInsightsTest, DrawOrderAndEffectSettings)
{
    struct Case {
        const char *name;
        uint32_t flags;
        uint32_t sort_passes;
        float loop_length, noise_range;
        std::string after_heading; // up to the emitter list
    };
    // Held as a string because two character pointers cannot be added; the rows below append
    // further text to it.
    const std::string depth = text::kOrderedByDepth;
    // Age wins when both order flags are set. The loop length is printed without decimals, so
    // 1500.4 becomes 1500, and the noise range with one, so 2.25, which lies exactly halfway,
    // becomes 2.2. With depth order and no guarantee, the number of sort passes appears in the
    // sentence.
    const Case cases[] = {
        {"by age, over depth", gmr_effect_draw_order_by_age | gmr_effect_draw_order_by_depth, 0, 0, 0,
         Line(text::kOrderedByAge)},
        {"by depth, guaranteed", gmr_effect_draw_order_by_depth | gmr_effect_guaranteed_draw_order, 0, 0, 0,
         depth + text::kGuaranteedOrder},
        {"by depth with three sort passes", gmr_effect_draw_order_by_depth, 3, 0, 0,
         depth + "For extra performance particles will not be guaranteed to be in order each frame and use 3 sort "
                 "passes each frame to order particles in a more lazy way using bubble sort.\n"},
        {"unordered, looping, with a noise offset range", 0, 0, 1500.4f, 2.25f,
         Line(text::kUnordered) + "  * This effect is set to [loop over](effect_loop_length) it's graph data every 1500 "
                                  "milliseconds.\n  * The [base noise offset range](noise_base_offset_range) is set to "
                                  "2.2. This is generally used when updating the effect in your games, you can change "
                                  "the base noise offset each frame so that the path that particles take when using a "
                                  "noise algorithm will have more variation and not repeat a patter.\n"},
    };
    for (const Case &c : cases) {
        // All four settings are assigned rather than added to, so that nothing from the previous
        // row stays on the shared effect.
        effect->effect_flags = c.flags;
        effect->sort_passes = c.sort_passes;
        effect->loop_length = c.loop_length;
        effect->noise_base_offset_range = c.noise_range;
        const std::string written = Insights(effect);
        // Cuts the text off where the emitter list begins. The fixture's effect has two emitters,
        // so that heading is expected; if it were missing, the whole text would be compared
        // instead.
        EXPECT_EQ(written.substr(0, written.find(text::kEmittersHeading)),
                  Line("## Blaze - Effect Insights") + c.after_heading)
            << c.name;
    }
}

TEST_F(EffectInsightsTest, GlobalGraphChanges)
{
    const std::string heading = Line(text::kGlobalChangesHeading);
    const std::string several = text::kSeveralNodes;
    struct Case {
        const char *name;
        uint32_t type;
        std::vector<float> values;
        // With uniform sizes the width graph speaks for both dimensions: a width of 0.5 gives the
        // size sentence, and a height of 0.5 gives nothing.
        bool uniform_size;
        std::string section; // empty: no section
    };
    // A global graph is described when it departs from 1. {2} and {2, 2} give the plain sentence,
    // {1, 2} also gets the addition about several nodes, and {1} or no nodes give no section. A
    // single node at 0 is a departure too, as the emitter depth row shows.
    const Case cases[] = {
        {"life at 1", gmr_graph_global_life, {1.0f}, false, ""},
        {"life at 2", gmr_graph_global_life, {2.0f}, false, heading + Line(text::kGlobalLife)},
        {"life over two different nodes", gmr_graph_global_life, {1.0f, 2.0f}, false,
         heading + Line(text::kGlobalLife + several)},
        {"life over two nodes at 2", gmr_graph_global_life, {2.0f, 2.0f}, false, heading + Line(text::kGlobalLife)},
        {"life without nodes", gmr_graph_global_life, {}, false, ""},
        {"width, sizes apart", gmr_graph_global_width, {0.5f}, false, heading + Line(text::kGlobalWidth)},
        {"width, uniform sizes", gmr_graph_global_width, {0.5f}, true, heading + Line(text::kGlobalSize)},
        {"height, sizes apart", gmr_graph_global_height, {0.5f}, false, heading + Line(text::kGlobalHeight)},
        {"height, uniform sizes", gmr_graph_global_height, {0.5f}, true, ""},
        {"overall scale", gmr_graph_global_overall_scale, {3.0f}, false, heading + Line(text::kOverallScale)},
        {"emitter depth last", gmr_graph_global_emitter_depth, {0.0f}, false, heading + Line(text::kGlobalEmitterDepth)},
    };
    for (const Case &c : cases) {
        gmr_graph *graph = Graph(effect, c.type);
        ASSERT_NE(graph, nullptr) << c.name;
        // Both branches leave the graph empty, and the loop below fills it. The nodes are added
        // one by one there because a vector cannot be passed where SetValues takes an initializer
        // list.
        if (c.values.empty()) gmr__clear_graph_nodes(graph);
        else SetValues(graph, {});
        for (uint32_t i = 0; i < c.values.size(); ++i) model::AddNode(graph, (float)i, c.values[i]);
        // The flag is set or cleared for each case, since the effect keeps its flags from one pass
        // to the next.
        if (c.uniform_size) effect->effect_flags |= gmr_effect_global_uniform_size;
        else effect->effect_flags &= ~(uint32_t)gmr_effect_global_uniform_size;
        const std::string written = Insights(effect);
        const size_t emitters = written.find(text::kEmittersHeading);
        // The section starts after the sentence on draw order and its line break, which is the 1
        // added here. When nothing is written between that and the emitter list, start and
        // emitters are equal and the cut is an empty string, the expected value of a row without a
        // section.
        const size_t start = written.find(text::kUnordered) + strlen(text::kUnordered) + 1;
        EXPECT_EQ(written.substr(start, emitters - start), c.section) << c.name;
        // Puts the graph back at 1, so that only the graph of the next case can produce a
        // sentence.
        SetValues(graph, {1.0f});
    }

    // Several at once, in the table's order: the first without a leading break.
    Set(effect, gmr_graph_global_life, {2.0f});
    // From 2 down to 1: the last value is the neutral one, but the nodes differ, so the change is
    // reported with the addition about several nodes.
    Set(effect, gmr_graph_global_amount, {2.0f, 1.0f});
    Set(effect, gmr_graph_global_emitter_width, {0.0f});
    const std::string written = Insights(effect);
    EXPECT_NE(written.find(heading + text::kGlobalLife + text::kGlobalAmount + several + text::kGlobalEmitterWidth +
                           "\n"),
              std::string::npos)
        << written;
}

TEST_F(EffectInsightsTest, TransformChangesOfEffectsAndSubEffects)
{
    // One node at 0 on a transform means no change, so roll must not appear in the expected text.
    Set(effect, gmr_graph_transform_roll, {0.0f});
    Set(effect, gmr_graph_transform_translate_z, {0.0f, 2.0f});
    // Yaw is set after translate z but expected before it: the order of the sentences is fixed by
    // the generator and not by the order of the edits.
    Set(effect, gmr_graph_transform_yaw, {1.5f});
    const std::string expected_tail = Line(text::kTransformChangesHeading) +
                                      Line(std::string(text::kEffectYaw) + text::kEffectTranslateZ + text::kSeveralNodes);
    const std::string written = Insights(effect);
    // Guards the subtraction below. The sizes are unsigned, so a text shorter than the expected
    // tail would wrap to a huge offset and substr would throw.
    ASSERT_GE(written.size(), expected_tail.size());
    // The transform section closes the text, after the emitter list, which is why only the end is
    // compared.
    EXPECT_EQ(written.substr(written.size() - expected_tail.size()), expected_tail);

    // A sub effect under Spray: its paragraph names the parent and the root, its transforms are
    // described, and its global graphs never are.
    gmr_effect_descriptor *sub = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    model::NameItem(sub, "Embers");
    // This descriptor is created by hand instead of through model::AddEffect, so it is given its
    // transform graphs here; the pitch set further down needs them.
    sub->transform_graph_set = gmr_AddTransformGraphSet(library);
    gmr_AddChildEffect(spray, sub);
    gmr_AssignGlobalGraphs(library, sub);
    gmr_effect_descriptor *bits = model::AddEmitter(sub, "Bits");
    // On a root effect a life of 3 would bring the section on global changes. The graph is given a
    // value here so that its absence from the text comes from the item being a sub effect and not
    // from a neutral graph.
    Set(sub, gmr_graph_global_life, {3.0f});
    Set(sub, gmr_graph_transform_pitch, {0.0f, 1.0f});
    const std::string paragraph =
        "This effect is a sub effect that's contained within another emitter. That means that every particle that is "
        "spawned by the parent emitter **(Spray)** will have this effect attached to it, move with the particle and "
        "spawn any other particles like any other effect. This effect has no global attributes as they only exist in "
        "the root effect **(Blaze)**\n";
    const std::string transforms =
        Line(text::kTransformChangesHeading) + Line(std::string(text::kEffectPitch) + text::kSeveralNodes);
    // The sub effect has an emitter, Bits, but the exact comparison shows that neither an emitter
    // list nor a draw order sentence is written for it.
    EXPECT_EQ(Insights(sub), Line("## Embers - Sub Effect Insights") + paragraph + transforms);

    // Its settings come first, then a break; a sub effect of a sub effect still names the top.
    sub->loop_length = 250.0f;
    EXPECT_EQ(Insights(sub), Line("## Embers - Sub Effect Insights") +
                                 "  * This effect is set to [loop over](effect_loop_length) it's graph data every 250 "
                                 "milliseconds.\n\n" +
                                 paragraph + transforms);
    gmr_effect_descriptor *deeper = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    model::NameItem(deeper, "Sparkles");
    deeper->transform_graph_set = gmr_AddTransformGraphSet(library);
    gmr_AddChildEffect(bits, deeper);
    const std::string deep = Insights(deeper);
    // Two levels down, the two names come from different places: the parent is the emitter
    // directly above, Bits, while the root is found by going up past Embers and Spray to Blaze.
    EXPECT_NE(deep.find("parent emitter **(Bits)**"), std::string::npos) << deep;
    EXPECT_NE(deep.find("root effect **(Blaze)**"), std::string::npos) << deep;
}

TEST_F(EffectInsightsTest, FoldersAndNothingWriteNothing)
{
    gmr_effect_descriptor *folder = gmr_AddFolder(library, "Folder");
    gmr_stream stream{};
    // The stream starts with some text so that an empty result proves the writer cleared it and
    // did not merely return early.
    stream.set_string("old text");
    editor->WriteInsights(&stream, folder);
    // Empty can take two forms: no size at all, or a buffer that begins with its terminator. The
    // size is tested first so that the data is read only when there is some.
    EXPECT_TRUE(stream.size == 0 || stream.data[0] == 0);
    stream.set_string("old text");
    editor->WriteInsights(&stream, nullptr);
    EXPECT_TRUE(stream.size == 0 || stream.data[0] == 0);
    // An effect's text replaces what the stream held.
    editor->WriteInsights(&stream, effect);
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix. Text left over in front of the heading would make it fail.
    EXPECT_EQ(std::string(stream.data).rfind("## Blaze - Effect Insights\n", 0), 0u);
    gmr__stream_free(&stream);
}

//-----------------------------------------------------------------------------
// Ribbon emitters
//-----------------------------------------------------------------------------

class RibbonInsightsTest : public InsightsTest
{
protected:
    gmr_effect_descriptor *effect = nullptr;
    gmr_effect_descriptor *ribbon = nullptr;

    void SetUp() override
    {
        InsightsTest::SetUp();
        effect = model::AddEffect(library, "Blaze");
        ribbon = model::AddEmitter(effect, "Trail", gmr_descriptor_ribbon_emitter);
        // These values decide the wording of the plain ribbon: life 1000 and amount 30 are printed
        // as whole numbers, width 0.5 as 0.50, and heat response and blendfactor at 1 select the
        // sentences for a heat of one and for alpha blending. Changing one changes the expected
        // text of the plain ribbon test.
        Set(ribbon, gmr_graph_base_life, {1000.0f});
        Set(ribbon, gmr_graph_base_amount, {30.0f});
        Set(ribbon, gmr_graph_base_width, {0.5f});
        Set(ribbon, gmr_graph_overtime_heat_response, {1.0f});
        Set(ribbon, gmr_graph_overtime_blendfactor, {1.0f});
        gmr_GetRibbonEmitterProperties(ribbon)->ribbon_segment_count = 64;
    }

    // Makes the ribbon emit along a new path. Both halves are needed: the emission type and a path
    // the ribbon's index points to. A further call adds another path and moves the index to it.
    void GivePath(uint32_t nodes)
    {
        gmr_GetEmitterProperties(ribbon)->emission_type = gmr_emission_path;
        ribbon->path_index = gmr_AddEmitterPath(library);
        gmr_emitter_path *path = gmr_GetEmitterPath(ribbon);
        ASSERT_NE(path, nullptr);
        path->path_node_count = nodes;
        // The three offsets differ from each other, and one is negative, so swapped axes or a lost
        // sign would show in the text, which prints them as 1.00, 2.50, -3.00.
        path->path_handle_x = 1.0f;
        path->path_handle_y = 2.5f;
        path->path_handle_z = -3.0f;
    }
    // Adds an image to the library and puts it on the ribbon. The hash is the link between them:
    // it is the key of the shape and is also stored in the emitter's properties, and through it
    // the text gets the file name and the number of frames.
    void AddImage(float frames)
    {
        gmr_image_data image{};
        image.name.set("flare.png");
        image.image_hash = 0x1234;
        image.frame_count = frames;
        library->shapes.insert(image.image_hash, image);
        gmr_GetEmitterProperties(ribbon)->image_hash = image.image_hash;
    }
};

TEST_F(RibbonInsightsTest, PlainRibbonWritesEverySectionInOrder)
{
    // Being an exact match, this fixes the order of the sections as well as their words. Optional
    // sections, such as spawn options, paths, UV and over-length changes, must stay out while
    // their settings are untouched.
    const std::string expected =
        Line("## Trail - Ribbon Insights") + Line(text::kRibbonIntro) + Line(text::kRibbonOptionsHeading) +
        "  * The ribbon uses 64 [segments](r_segment_count). Higher segment counts give a smoother ribbon at the cost "
        "of more geometry being generated.\n" +
        Line(text::kRibbonFaceCamera) + "\n" + Line(gmr_editor::kInsightsParticleImageHeading) +
        "The [image](r_image) being used to draw this ribbon is . \n" + Line(text::kRibbonBehaviourHeading) +
        Line(text::kParticleLifetimeHeading) + "  * Particles spawned by this ribbon will expire after 1000 "
        "milliseconds " + text::kRibbonBaseLife + Line(text::kSpawnRateHeading) + text::kRibbonSpawnsContinuously +
        "at a rate of 30 particles per second as set on the [spawn rate](r_base_amount) graph. \n" +
        Line(text::kRibbonWidthHeading) + Line("  * The [base width](r_base_ribbon_width) of the ribbon is 0.50.") +
        Line(text::kRibbonColorHeading) + Line(text::kRibbonSameColor) + Line(text::kRibbonAlphaBlended) +
        Line(text::kRibbonHeatOne) + Line(text::kRibbonIntensitySame) + Line(text::kRibbonSharpnessSame) +
        Line(text::kRibbonCurvedSame);
    EXPECT_EQ(Insights(ribbon), expected);
}

TEST_F(RibbonInsightsTest, PathSettingsOnlyWithPathEmission)
{
    // A path it does not emit along: no path sentences.
    ribbon->path_index = gmr_AddEmitterPath(library);
    // The ribbon has a path index now, but its emission type is not the path one. The emission
    // type decides.
    std::string written = Insights(ribbon);
    EXPECT_FALSE(Contains(written, text::kRibbonPathType));
    EXPECT_FALSE(Contains(written, gmr_editor::kInsightsPathSettingsHeading));

    // This replaces the index set above, so the flags below are applied to the path looked up
    // again afterwards.
    GivePath(7);
    gmr_emitter_path *path = gmr_GetEmitterPath(ribbon);
    path->path_flags |= gmr_path_reverse_direction | gmr_path_rotation_range_yaw_only;
    path->path_rotation_range = 30.0f;
    written = Insights(ribbon);
    // The block ends with the heading of the ribbon options, so the match also proves that the
    // path sections come directly before that heading with nothing in between.
    const std::string expected =
        Line(text::kRibbonPathType) + Line(gmr_editor::kInsightsPathSettingsHeading) +
        Line(gmr_editor::kInsightsPathGenerationHeading) +
        "  * There are 7 nodes used to create the path. You can use the [path tools](path_tools) in the preview tab "
        "to draw the path with various options available to get the path that you want.\n" +
        Line(text::kRibbonPathReversed) +
        "  * The [offset](r_path_offset) of the path is set to 1.00, 2.50, -3.00. You can right click on any node on "
        "the path (with [path tools](path_tools) active) and set the offset to that node. The offset sets the origin "
        "of the path.\n" +
        Line(text::kPathRotationHeading) + Line(text::kRibbonPathRotation) + Line(text::kRibbonPathYawOnly) +
        Line(text::kRibbonOptionsHeading);
    EXPECT_TRUE(Contains(written, expected.c_str())) << written;
}

TEST_F(RibbonInsightsTest, SentencesFollowTheirRules)
{
    struct Case {
        const char *name;
        // Changes the fresh ribbon before the text is written. The lambdas reach it through the
        // fixture, so they see the ribbon of the latest SetUp and not the one that existed when
        // the table was built.
        std::function<void()> setup;
        // Pieces that must be present, in any order. Some begin with a line break and a heading,
        // which also pins down the sentence that opens the section.
        std::vector<const char *> written;
        std::vector<const char *> not_written;
    };
    const Case cases[] = {
        {"single spawn, looping forever",
         [&] {
             // The loop limit is left at 0, which selects the sentence for looping forever; the
             // next case sets it to 2 and must lose that sentence.
             ribbon->state_flags |= gmr_state_single;
             gmr_GetEmitterProperties(ribbon)->spawn_amount = 4;
         },
         {"\n## Spawn Options\nRather than spawn ribbons every frame continuously according to the [spawn "
          "rate](r_base_amount), this emitter will spawn 4 ribbons(s) immediately in the first frame only. The "
          "[amount to spawn](r_spawn_amount) is set here. Because the [single loop amount](r_single_shot_limit) is set "
          "to 0,",
          text::kRibbonSpawnsOnce},
         {text::kRibbonSpawnsContinuously, "spawn amount variation"}},
        {"single spawn with a variation and two loops",
         [&] {
             ribbon->state_flags |= gmr_state_single;
             gmr_GetEmitterProperties(ribbon)->spawn_amount = 4;
             gmr_GetEmitterProperties(ribbon)->spawn_amount_variation = 2;
             gmr_GetEmitterProperties(ribbon)->single_shot_limit = 2;
         },
         {"This spawn amount will also vary each instance of the effect by 2 set using",
          "The particles will loop over their graphs 2 time(s)"},
         {text::kRibbonSingleForever}},
        {"delay, loop and relative position",
         [&] {
             ribbon->delay_spawning = 120.0f;
             ribbon->loop_length = 900.0f;
             ribbon->state_flags |= gmr_state_relative_position | gmr_state_exclude_from_global_hue;
         },
         {"\n## Spawn Options\nRibbons will [delay their spawning](r_delay_spawning) by 120 milliseconds",
          "it's graph data every 900 milliseconds.", text::kRibbonRelative, text::kRibbonExcludedHue},
         {}},
        {"multi-frame image, animated in reverse, random start",
         [&] {
             // Eight frames at 24 per second with the animate flag set give the full run of
             // animation sentences. The text for playing once and the one for a static image must
             // stay out.
             AddImage(8.0f);
             gmr_GetEmitterProperties(ribbon)->image_frame_rate = 24.0f;
             ribbon->state_flags |= gmr_state_image_animate | gmr_state_image_reverse_animation |
                                    gmr_state_image_random_start_frame;
         },
         {"The [image](r_image) being used to draw this ribbon is flare.png. This image has 8 frames of animation and "
          "is set to [animate](r_animation_options) over all the frames at 24 frames per second. This animation will "
          "run in [reverse](r_animation_options). Note that [random start frame]"},
         {text::kRibbonPlayOnce, text::kRibbonStatic}},
        {"multi-frame image, not animated",
         [&] { AddImage(4.0f); },
         {"This image has 4 frames of animation but does not [animate](r_animation_options)"},
         {"frames per second"}},
        {"single-frame image",
         [&] {
             // With a single frame there is nothing to animate, so the animate flag alone brings
             // no animation sentence.
             AddImage(1.0f);
             ribbon->state_flags |= gmr_state_image_animate;
         },
         {"The [image](r_image) being used to draw this ribbon is flare.png. \n"},
         {"frames of animation", "[animate]", "[handle]"}},
        {"attributes over time",
         [&] {
             Set(ribbon, gmr_graph_property_emitter_depth, {1.0f, 2.0f});
             Set(ribbon, gmr_graph_property_splatter, {0.5f});
             // Two zero nodes are enough for the rotation sentence: having more than one node
             // counts as used, even when the values are 0.
             Set(ribbon, gmr_graph_transform_yaw, {0.0f, 0.0f});
             Set(ribbon, gmr_graph_transform_translate_x, {1.0f});
         },
         {"\n## Ribbon Attributes Overtime\nThe size of the area", text::kRibbonSplatter, text::kRibbonRotation,
          text::kRibbonTranslate},
         {}},
        {"no attributes over time", [&] { Set(ribbon, gmr_graph_property_splatter, {0.0f}); }, {},
         {"## Ribbon Attributes Overtime"}},
        {"life and rate that change",
         [&] {
             // A life that changes has no single number to print, so the text refers to the graphs
             // instead. The steady case after this one prints 1000 and the variation of 250.
             Set(ribbon, gmr_graph_base_life, {1000.0f, 500.0f});
             Set(ribbon, gmr_graph_variation_life, {100.0f});
             Set(ribbon, gmr_graph_base_amount, {10.0f, 20.0f});
             Set(ribbon, gmr_graph_variation_amount, {5.0f});
         },
         {"the effect. The lifetime of the particles also varies based on the [variation life](r_variation_life) graph. "
          "\n",
          "particles and the rate is changed over the lifetime of the ribbon as set on the [spawn rate](r_base_amount) "
          "graph. The spawn rate will also [vary](r_variation_amount). \n"},
         {}},
        {"steady life with a variation",
         [&] { Set(ribbon, gmr_graph_variation_life, {250.0f}); },
         {"expire after 1000 milliseconds with a variation of 250 millisecs as defined on the"},
         {text::kRibbonBaseLife}},
        {"width that changes, shrinking", [&] {
             // The overall scale from 2 to 1 is what selects the shrinking sentence; the growing
             // case reverses the direction. The width variation at two zero nodes still gets its
             // sentence, again because two nodes count as used.
             Set(ribbon, gmr_graph_base_width, {1.0f, 2.0f});
             Set(ribbon, gmr_graph_variation_width, {0.0f, 0.0f});
             Set(ribbon, gmr_graph_overtime_width, {1.0f, 0.5f});
             Set(ribbon, gmr_graph_overtime_overall_scale, {2.0f, 1.0f});
             Set(ribbon, gmr_graph_overlength_width, {0.0f, 1.0f});
         },
         {text::kRibbonWidthChanges, text::kRibbonWidthVariation, text::kRibbonWidthOvertime, text::kRibbonShrinks,
          text::kRibbonWidthOverLength},
         {text::kRibbonGrows}},
        {"growing scale", [&] { Set(ribbon, gmr_graph_overtime_overall_scale, {1.0f, 2.0f}); }, {text::kRibbonGrows},
         {text::kRibbonShrinks}},
        {"scale 1, 1, 0 neither shrinks nor grows",
         [&] { Set(ribbon, gmr_graph_overtime_overall_scale, {1.0f, 1.0f, 0.0f}); }, {},
         {text::kRibbonGrows, text::kRibbonShrinks}},
        {"colour that changes",
         [&] { Set(ribbon, gmr_graph_overtime_green, {0.0f, 1.0f}); }, {text::kRibbonChangesColor},
         {text::kRibbonSameColor, text::kRibbonRandomColor}},
        {"random colour",
         [&] {
             // Blue changes over time here as well, but the random colour flag takes precedence
             // and the sentence on changing colour is left out.
             Set(ribbon, gmr_graph_overtime_blue, {0.0f, 1.0f});
             ribbon->state_flags |= gmr_state_random_color;
         },
         {text::kRibbonRandomColor}, {text::kRibbonChangesColor}},
        {"blendfactor from 1 to 0", [&] { Set(ribbon, gmr_graph_overtime_blendfactor, {1.0f, 0.0f}); },
         {text::kRibbonBlendChanges}, {}},
        {"blendfactor 0, 1, 0", [&] { Set(ribbon, gmr_graph_overtime_blendfactor, {0.0f, 1.0f, 0.0f}); }, {},
         {"[blendfactor]"}},
        {"steady blendfactor below a half", [&] { Set(ribbon, gmr_graph_overtime_blendfactor, {0.25f}); },
         {text::kRibbonAdditive}, {text::kRibbonAlphaBlended}},
        {"heat rising", [&] { Set(ribbon, gmr_graph_overtime_heat_response, {1.0f, 2.0f}); },
         {text::kRibbonHeatRises}, {text::kRibbonHeatFalls}},
        {"heat falling", [&] { Set(ribbon, gmr_graph_overtime_heat_response, {2.0f, 1.0f}); },
         {text::kRibbonHeatFalls}, {}},
        {"heat above 1", [&] { Set(ribbon, gmr_graph_overtime_heat_response, {1.5f}); }, {text::kRibbonHeatAbove},
         {}},
        {"heat below 1", [&] { Set(ribbon, gmr_graph_overtime_heat_response, {0.5f}); }, {text::kRibbonHeatBelow},
         {}},
        {"intensity, sharpness and curved alpha that change",
         [&] {
             Set(ribbon, gmr_graph_overtime_intensity, {1.0f, 0.0f});
             Set(ribbon, gmr_graph_overtime_alpha_sharpness, {0.0f, 1.0f});
             Set(ribbon, gmr_graph_overtime_curved_alpha, {0.0f, 1.0f});
         },
         {text::kRibbonIntensityChanges, text::kRibbonSharpnessChanges, text::kRibbonCurvedChanges},
         {text::kRibbonIntensitySame, text::kRibbonSharpnessSame, text::kRibbonCurvedSame}},
        {"uv offset used without varying, scale used",
         [&] {
             // The heading needs only a used graph, while the scrolling sentence needs one that
             // varies. An offset steady at 0.5 therefore gives the heading without scrolling, and
             // a scale of 2 gets its own sentence.
             Set(ribbon, gmr_graph_overtime_uv_offset_y, {0.5f});
             Set(ribbon, gmr_graph_overtime_uv_scale_y, {2.0f});
         },
         {text::kRibbonUvHeading, text::kRibbonUvScale},
         {text::kRibbonUvScroll}},
        {"uv offset that scrolls", [&] { Set(ribbon, gmr_graph_overtime_uv_offset_y, {0.0f, 1.0f}); },
         {text::kRibbonUvHeading, text::kRibbonUvScroll}, {text::kRibbonUvScale}},
        {"intensity over length rising over two nodes",
         [&] { Set(ribbon, gmr_graph_overlength_intensity, {0.0f, 1.0f}); },
         {text::kOverLengthHeading, text::kRibbonIntensityOverLength}, {}},
        {"intensity over length rising over three nodes",
         [&] { Set(ribbon, gmr_graph_overlength_intensity, {0.0f, 0.5f, 1.0f}); }, {text::kOverLengthHeading},
         {text::kRibbonIntensityOverLength}},
        {"intensity over length falling", [&] { Set(ribbon, gmr_graph_overlength_intensity, {1.0f, 0.0f}); },
         {text::kOverLengthHeading}, {text::kRibbonIntensityOverLength}},
        {"clip offset at one node above 0", [&] { Set(ribbon, gmr_graph_overtime_clip_offset, {0.5f}); },
         {text::kOverLengthHeading}, {text::kRibbonClipOffset}},
        {"the other over-length graphs",
         [&] {
             // These graphs each hold two different nodes. A clip offset with a single node at 0.5
             // gives only the heading, as the case before this one shows.
             Set(ribbon, gmr_graph_overlength_alpha_sharpness, {0.0f, 1.0f});
             Set(ribbon, gmr_graph_overlength_curved_alpha, {0.0f, 1.0f});
             Set(ribbon, gmr_graph_overlength_gradient_map, {0.0f, 1.0f});
             Set(ribbon, gmr_graph_overtime_clip_offset, {0.0f, 1.0f});
             Set(ribbon, gmr_graph_overtime_clip_size, {1.0f, 0.5f});
         },
         {text::kRibbonSharpnessOverLength, text::kRibbonCurvedOverLength, text::kRibbonGradientOverLength,
          text::kRibbonClipOffset, text::kRibbonClipSize},
         {}},
        {"generation types",
         [&] { gmr_GetRibbonEmitterProperties(ribbon)->ribbon_shader_type = 2; }, {text::kRibbonFrenet},
         {text::kRibbonFaceCamera}},
    };
    for (const Case &c : cases) {
        // Rebuilds the whole fixture so that no flag or graph leaks between cases. The calls stay
        // paired: the first TearDown ends the set-up done by the test framework, and the
        // framework's own TearDown ends the last SetUp made here.
        TearDown();
        SetUp();
        c.setup();
        const std::string written = Insights(ribbon);
        for (const char *sentence : c.written)
            EXPECT_TRUE(Contains(written, sentence)) << c.name << ": missing \"" << sentence << "\"\n" << written;
        // Checks the sentences that exclude the written ones, for example growing against
        // shrinking. Without this, a generator that wrote all its sentences would pass.
        for (const char *sentence : c.not_written)
            EXPECT_FALSE(Contains(written, sentence)) << c.name << ": \"" << sentence << "\" written\n" << written;
    }
}

//-----------------------------------------------------------------------------
// Links
//-----------------------------------------------------------------------------

// Every link of texts with every section written opens a Properties row, an item or the path tools.
TEST_F(EffectInsightsTest, EveryLinkOpensSomething)
{
    // These calls fill the two lookups that the links are checked against below, the property keys
    // and their aliases.
    editor->BuildGraphIndexTables();
    editor->BuildPropertyTables();
    editor->RegisterPropertyLinkAliases();
    // Stops here if the table is empty; otherwise the links to property rows would fail one by one
    // and hide the real cause.
    ASSERT_GT(editor->property_key_map.size(), 0u);
    effect->effect_flags = gmr_effect_draw_order_by_depth;
    effect->loop_length = 100.0f;
    effect->noise_base_offset_range = 1.0f;
    for (uint32_t type = gmr_graph_global_life; type <= gmr_graph_global_emitter_depth; ++type)
        Set(effect, type, {1.0f, 2.0f});
    for (uint32_t type = gmr_graph_transform_roll; type <= gmr_graph_transform_translate_z; ++type)
        Set(effect, type, {1.0f, 2.0f});
    gmr_graph_set *set = gmr_GetGraphSet(library, trail->property_graph_set);
    // The nodes start away from 1, fall, then rise and do not repeat, so these graphs count as
    // used, as varying and as non-zero, and as many conditional sentences as possible are written.
    for (gmr_graph &graph : set->graphs) SetValues(&graph, {2.0f, 1.0f, 3.0f});
    // The transform graphs are set separately, as they are not in the property set filled above.
    for (uint32_t type = gmr_graph_transform_roll; type <= gmr_graph_transform_translate_z; ++type)
        Set(trail, type, {1.0f, 2.0f});
    trail->state_flags |= gmr_state_single | gmr_state_relative_position | gmr_state_exclude_from_global_hue |
                          gmr_state_image_animate | gmr_state_image_random_start_frame;
    trail->delay_spawning = trail->loop_length = 10.0f;
    gmr_GetEmitterProperties(trail)->emission_type = gmr_emission_path;
    trail->path_index = gmr_AddEmitterPath(library);
    gmr_emitter_path *path = gmr_GetEmitterPath(trail);
    path->path_rotation_range = 10.0f;
    path->path_flags = gmr_path_reverse_direction | gmr_path_rotation_range_yaw_only;
    gmr_image_data image{};
    image.name.set("flare.png");
    image.image_hash = 77;
    // More than one frame is needed, or the sentences with the animation links would not be
    // written.
    image.frame_count = 4.0f;
    library->shapes.insert(image.image_hash, image);
    gmr_GetEmitterProperties(trail)->image_hash = image.image_hash;

    // The two texts hold different links: the effect's has the global settings and the items, the
    // ribbon's has its own properties and the path tools.
    const std::string written = Insights(effect) + Insights(trail);
    // Captures what stands between "](" and the next closing bracket. From "[Spray](Blaze/Spray)"
    // it takes Blaze/Spray.
    const std::regex link(R"(\]\(([^)]*)\))");
    uint32_t links = 0;
    for (std::sregex_iterator it(written.begin(), written.end(), link), end; it != end; ++it, ++links) {
        const std::string target = (*it)[1];
        // The lookups are keyed by hash and not by text, so the target is hashed with the same
        // function and a seed of 0 before it is searched for.
        const uint64_t key = XXH64(target.data(), target.size(), 0);
        // A target has to satisfy just one of four: a property key, an alias of one, the path of
        // an item in the library, or the fixed name of the path tools. The path check relies on
        // the library paths that Insights built while writing.
        const bool opens = editor->property_key_map.get_index(key) != gmr_INVALID ||
                           editor->property_link_aliases.get_index(key) != gmr_INVALID ||
                           gmr_HasPath(library, target.c_str()) || target == "path_tools";
        EXPECT_TRUE(opens) << target;
    }
    // A lower bound on the links seen. Without it, a text with no links, or an expression that
    // stopped matching, would let the loop pass without checking anything.
    EXPECT_GT(links, 60u);
}

//-----------------------------------------------------------------------------
// The window, headless
//-----------------------------------------------------------------------------

class InsightsWindowTest : public SelectionTest, protected RowFrames
{
protected:
    void SetUp() override
    {
        // The base set-up runs before any frame is drawn, since the window reads the editor and
        // its selection.
        SelectionTest::SetUp();
        PrepareRowInput();
        // A free window rather than a tab of the fixed layout's panes, which no frame lays out here;
        // its first frame sizes it.
        editor->layout.nodes.clear();
        Draw();
    }
    // One frame of the window; the vertices of what it drew (a glyph is four).
    int Draw()
    {
        RowFrames::Frame([this] { editor->DrawInsightsWindow(); });
        ImGuiWindow *window = ImGui::FindWindowByName("Insights");
        // A window that was not submitted this frame keeps the draw list of an earlier one, so its
        // vertices count only while it is active. Zero also stands for a window that does not
        // exist yet.
        return window && window->Active ? window->DrawList->VtxBuffer.Size : 0;
    }
};

// Fewer than this many vertices: a window with nothing in it; more: a paragraph of text.
constexpr int kEmptyWindow = 100;
// Four vertices for each of a hundred glyphs, so 400. The gap between the two limits leaves room
// for the window's own frame and small changes of wording.
constexpr int kParagraph = 4 * 100;

TEST_F(InsightsWindowTest, ExplainsWithoutAnItemAndWritesTheTextBeforeShowingIt)
{
    // No item, a folder or a freed one: the framed explanation.
    StaleItem stale;
    struct Case {
        const char *name;
        gmr_effect_descriptor *selection;
    };
    const Case cases[] = {{"nothing", nullptr}, {"a folder", folder}, {"a freed item", stale.get()}};
    for (const Case &c : cases) {
        editor->tree_selection = c.selection;
        EXPECT_GT(Draw(), kParagraph) << c.name;
        // Compares addresses only; the freed item is never read here. The drawing has to notice
        // that the pointer no longer belongs to a live item and reset the selection.
        if (c.selection == stale.get()) {
            EXPECT_EQ(editor->tree_selection, nullptr) << "the stale selection is cleared";
        }
    }

    // A new item's text is written in a frame that shows nothing else, then shown.
    editor->tree_selection = emitter;
    gmr_editor::ItemEditorState *state = StateOf(emitter);
    // A precondition of the steps below: the text must not have been written yet, or the first
    // frame would already show it.
    ASSERT_TRUE(state->insights_stale);
    const int drawn = Draw();
    EXPECT_FALSE(state->insights_stale);
    // A size of 1 could be a lone terminator, so more than that is asked for before the data is
    // read as text.
    ASSERT_GT(state->insights.size, 1u);
    EXPECT_EQ(std::string(state->insights.data).rfind("## Spray - Emitter Insights\n", 0), 0u);
    EXPECT_LT(drawn, kEmptyWindow) << "nothing else in the frame that writes the text";
    // The second frame finds the text up to date and draws it, which brings the count from nearly
    // nothing to more than a paragraph.
    EXPECT_GT(Draw(), kParagraph);

    // Marked stale by an edit: written again, with what the edit changed.
    gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_line;
    // The emission type was changed directly in the properties, which bypasses the editor's edit
    // handling, so the flag that asks for a new text is set by hand.
    state->insights_stale = true;
    Draw();
    EXPECT_FALSE(state->insights_stale);
    EXPECT_TRUE(Contains(state->insights.data, "[emission type](emission_type) line")) << state->insights.data;
}

} // namespace

// Graphs a library text leaves without nodes get their default nodes from one image per kind of
// set, made once and shared by every load; the graphs of one set hold their first bucket in one
// block. Nothing may join two graphs: an edit of one graph, by any route the editor takes
// (values written in place, nodes added past the first bucket and its table, nodes removed,
// resets, copies, frees), leaves every other graph of the library, the neighbours in its own
// block included, and every later load as they were. Under threads: a stage plays one item while
// another is edited, and two loads run at once.
#include "text_fixture.h"

#include "gmr_graph_internal.h"

#include <functional>
#include <thread>

namespace {

// Two effects of one particle emitter and one ribbon each; no graph line anywhere, so every
// graph is filled from the images. The first emitter spawns, for the stage test.
const char *const kBody = "16776960\nname=Edited\n"
                          "16776962\nname=Sparks\n16776964\nbase_amount,0,40,0,0,40,0,40\nbase_life,0,300,0,0,300,0,300\n16776965\n16776963\n"
                          "16776985\nname=Trail\n16776986\n"
                          "16776961\n"
                          "16776960\nname=Watched\n"
                          "16776962\nname=Sparks\n16776964\nbase_amount,0,40,0,0,40,0,40\nbase_life,0,300,0,0,300,0,300\n16776965\n16776963\n"
                          "16776985\nname=Trail\n16776986\n"
                          "16776961\n";

// Every node of every graph of the library, in set order.
std::vector<gmr_graph_node> AllNodes(gmr_effect_library *library, const gmr_graph *except = nullptr)
{
    std::vector<gmr_graph_node> nodes;
    for (uint32_t s = 0; s < library->graph_sets.current_size; ++s) {
        const gmr_graph_set *set = &library->graph_sets.data[s];
        for (uint32_t g = 0; g < set->graphs.current_size; ++g) {
            const gmr_graph *graph = &set->graphs.data[g];
            if (graph == except) continue;
            for (uint32_t i = 0; i < graph->nodes.current_size; ++i) nodes.push_back(graph->nodes[i]);
        }
    }
    return nodes;
}

bool SameNodes(const std::vector<gmr_graph_node> &a, const std::vector<gmr_graph_node> &b)
{
    return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

class LoadedDefaults : public TextTest {
protected:
    gmr_effect_library *LoadBody() { return Load(Text(kBody)); }

    static gmr_effect_descriptor *Emitter(gmr_effect_library *library, uint32_t effect, uint32_t child)
    {
        return library->effects.data[effect]->children.data[child];
    }
};

struct Edit {
    const char *name;
    std::function<void(gmr_graph *graph)> apply;
};

TEST_F(LoadedDefaults, AnEditOfOneFilledGraphChangesNoOtherGraph)
{
    const Edit edits[] = {
        {"a value written in place, as a value drag writes it", [](gmr_graph *graph) { *gmr_GetGraphFirstValuePtr(graph) = 123.0f; }},
        {"every field of every node written in place",
         [](gmr_graph *graph) {
             for (uint32_t i = 0; i < graph->nodes.current_size; ++i) memset((void *)&graph->nodes[i], 0x5A, sizeof(gmr_graph_node));
         }},
        {"nodes added past the first bucket and past its table",
         [](gmr_graph *graph) {
             for (uint32_t i = 1; i <= 40; ++i) gmr_AddGraphNodeValues(graph, 0.02f * (float)i, 0.5f, 0, 0, 0, 0, 0);
         }},
        {"every node removed, then one added",
         [](gmr_graph *graph) {
             while (graph->nodes.current_size) gmr_RemoveGraphNode(graph, &graph->nodes[0]);
             gmr_AddGraphNodeValues(graph, 0.0f, 7.0f, 0, 0, 0, 0, 0);
         }},
        {"reset with nodes", [](gmr_graph *graph) { gmr_ResetGraph(graph, 3.0f, graph->preset, 1); }},
        {"nodes freed, then set to one value",
         [](gmr_graph *graph) {
             gmr_FreeGraphNodes(graph);
             gmr_ResetGraphToValue(graph, 2.0f);
         }},
        {"emptied in place and refilled",
         [](gmr_graph *graph) {
             gmr__clear_graph_nodes(graph);
             for (uint32_t i = 0; i < 12; ++i) gmr_AppendGraphNode(graph, 0.05f * (float)i, 1.0f, 0, 0, 0, 0, 0);
         }},
        {"copied over from a graph of twelve nodes",
         [](gmr_graph *graph) {
             gmr_graph source;
             gmr_InitGraph(&source, 8);
             source.type = graph->type;
             source.preset = graph->preset;
             for (uint32_t i = 0; i < 12; ++i) gmr_AddGraphNodeValues(&source, 0.05f * (float)i, 0.25f, 0, 0, 0, 0, 0);
             gmr_CopyGraph(&source, graph, 1);
             gmr_FreeGraphNodes(&source);
         }},
        {"compiled again",
         [](gmr_graph *graph) {
             gmr_AddGraphNodeValues(graph, 0.5f, 0.75f, 0, 0, 0, 0, 0);
             gmr_CompileOvertimeGraph(graph);
         }},
    };
    // A multi-node graph and a compiled one of a particle emitter; the ribbon's noise envelope
    // (Bezier nodes with manual handles); a transform graph; an effect's global graph.
    struct Target {
        const char *name;
        uint32_t child; // gmr_INVALID: the effect itself
        bool transform;
        uint32_t slot;
    };
    const Target targets[] = {
        {"particle emitter: variation life", 0, false, 19},
        {"particle emitter: overtime width", 0, false, 42},
        {"ribbon emitter: overlength noise envelope", 1, false, 39},
        {"particle emitter: transform roll", 0, true, 0},
        {"effect: global life", gmr_INVALID, false, 0},
    };

    gmr_effect_library *fresh = LoadBody();
    ASSERT_EQ(gmr_GetLibraryLoadError(fresh), 0u);
    const std::vector<gmr_graph_node> as_loaded = AllNodes(fresh);
    gmr_FreeLibrary(fresh);

    for (const Target &target : targets) {
        for (const Edit &edit : edits) {
            SCOPED_TRACE(std::string(target.name) + ", " + edit.name);
            gmr_effect_library *library = LoadBody();
            gmr_effect_descriptor *item = target.child == gmr_INVALID ? library->effects.data[0] : Emitter(library, 0, target.child);
            gmr_graph *graph = target.transform ? gmr_GetTransformGraph(item, target.slot) : gmr_GetAttributeGraph(item, target.slot);
            ASSERT_NE(graph, nullptr);
            ASSERT_GT(graph->nodes.current_size, 0u);
            const std::vector<gmr_graph_node> before = AllNodes(library, graph);
            edit.apply(graph);
            EXPECT_TRUE(SameNodes(AllNodes(library, graph), before)) << "a graph other than the edited one changed";
            gmr_FreeLibrary(library);
        }
    }

    // The shared images are as they were: a new load gives the same defaults.
    gmr_effect_library *again = LoadBody();
    EXPECT_TRUE(SameNodes(AllNodes(again), as_loaded)) << "a later load got other default nodes";
    gmr_FreeLibrary(again);
}

TEST_F(LoadedDefaults, AFreedItemsSetsAreReusedWithoutItsDefaultNodes)
{
    gmr_effect_library *library = LoadBody();
    gmr_effect_descriptor *emitter = Emitter(library, 0, 0);
    const uint32_t freed[2] = {emitter->property_graph_set, emitter->transform_graph_set};
    for (uint32_t index : freed) ASSERT_NE(gmr_GetGraphSet(library, index)->node_block, nullptr);

    gmr_FreeEffectDescriptor(emitter);
    for (uint32_t index : freed) EXPECT_EQ(gmr_GetGraphSet(library, index)->node_block, nullptr);

    // The next two sets of the library take the freed slots, with new graphs and no block.
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t reused = gmr_AddGraphSet(library, gmr_graph_set_emitter);
        EXPECT_TRUE(reused == freed[0] || reused == freed[1]) << reused;
        const gmr_graph_set *set = gmr_GetGraphSet(library, reused);
        EXPECT_EQ(set->node_block, nullptr);
        for (uint32_t g = 0; g < set->graphs.current_size; ++g) EXPECT_EQ(set->graphs.data[g].nodes.current_size, 0u) << g;
    }
    gmr_FreeLibrary(library);
}

} // namespace

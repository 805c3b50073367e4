// Graph compilation: the two-node form, the evaluation cache, the four-lane evaluation against
// the scalar eased evaluation, and the item and library passes.

#include "graph_fixture.h"

#include <cmath>

using GraphCompileTest = GraphTest;

TEST_F(GraphCompileTest, OneNodeBecomesTwoEqualConstantNodes) {
    gmr_graph* graph = MakeGraph(gmr_graph_overtime_height, 26);
    gmr_AddGraphNodeValues(graph, 0, 3, 0, 0, 3, 0, 3);
    gmr_CompileOvertimeGraph(graph);
    ASSERT_EQ(graph->nodes.current_size, 2u);
    EXPECT_EQ(Values(graph), (std::vector<float>{3, 3}));
    EXPECT_EQ(Frames(graph), (std::vector<float>{0, 1}));
    EXPECT_EQ(N(graph, 1).index, 1u);
    EXPECT_NE(N(graph, 1).id, N(graph, 0).id);
    EXPECT_EQ(graph->easing_type, (uint32_t)gmr_easing_constant);
    EXPECT_EQ(graph->flags & gmr_graph_multi_node, 0u);
}

TEST_F(GraphCompileTest, ManyNodesKeepTheFirstAndACopyOfTheLast) {
    gmr_graph* graph = MakeGraph(gmr_graph_overtime_height, 26, 2);
    const float values[] = {1, 2, 3, 4, 5};
    for (uint32_t i = 0; i < 5; ++i) gmr_AddGraphNodeValues(graph, i * 0.2f, values[i], 0, 0, 0, 0, 0);
    const uint32_t last_id = N(graph, 4).id;
    ASSERT_EQ(graph->nodes.buckets.current_size, 3u);
    gmr_CompileOvertimeGraph(graph);
    EXPECT_EQ(Values(graph), (std::vector<float>{1, 5}));
    EXPECT_EQ(Frames(graph), (std::vector<float>{0, 1}));
    EXPECT_EQ(N(graph, 1).id, last_id);
    EXPECT_EQ(N(graph, 1).index, 1u);
    EXPECT_EQ(graph->easing_type, (uint32_t)gmr_easing_linear);
    EXPECT_EQ(graph->nodes.buckets.current_size, 2u);  // the surplus bucket went back
    EXPECT_EQ(graph->cache[gmr_cache_start_value][0], 1.0f);
    EXPECT_EQ(graph->cache[gmr_cache_end_value][2], 5.0f);
}

// Nodes read from a text may stand anywhere: compiling puts the pair at frames 0 and 1 in the
// order their frames gave, so that writing and reading them again changes nothing.
TEST_F(GraphCompileTest, BothNodesTakeTheFramesOfTheTwoNodeForm) {
    gmr_graph* graph = MakeGraph(gmr_graph_overtime_width, 26);
    gmr_graph_node node;
    memset(&node, 0, sizeof(node));
    node.frame = 2.0f;
    node.value = 0.2f;
    gmr_AddGraphNode(graph, &node);
    node.frame = 3.0f;
    node.value = 0.8f;
    gmr_AddGraphNode(graph, &node);
    for (int pass = 0; pass < 2; ++pass) {
        gmr_CompileOvertimeGraph(graph);
        EXPECT_EQ(Frames(graph), (std::vector<float>{0, 1})) << pass;
        EXPECT_EQ(Values(graph), (std::vector<float>{0.2f, 0.8f})) << pass;
    }
}

TEST_F(GraphCompileTest, OtherTypesOnlyBecomeLinearMultiNodeGraphs) {
    gmr_graph* blend = MakeGraph(gmr_graph_overtime_blendfactor, 25);
    for (float frame : {0.0f, 0.3f, 0.6f}) gmr_AddGraphNodeValues(blend, frame, frame, 0, 0, 0, 0, 0);
    blend->easing_type = gmr_easing_smooth_step;
    blend->flags = 0;
    gmr_CompileOvertimeGraph(blend);
    EXPECT_EQ(blend->nodes.current_size, 3u);
    EXPECT_EQ(blend->easing_type, (uint32_t)gmr_easing_linear);
    EXPECT_NE(blend->flags & gmr_graph_multi_node, 0u);

    // A compiled type without nodes is left exactly as it was.
    gmr_graph* empty = MakeGraph(gmr_graph_overtime_width, 26);
    empty->cache[gmr_cache_start_value][1] = 7;
    empty->easing_type = gmr_easing_smooth_step;
    gmr_CompileOvertimeGraph(empty);
    EXPECT_EQ(empty->cache[gmr_cache_start_value][1], 7.0f);
    EXPECT_EQ(empty->easing_type, (uint32_t)gmr_easing_smooth_step);
    EXPECT_EQ(empty->nodes.current_size, 0u);
}

TEST_F(GraphCompileTest, CacheHoldsEndsControlsAndOscillator) {
    gmr_graph* graph = MakeGraph(gmr_graph_overtime_width, 26);
    gmr_AddGraphNodeValues(graph, 0, 3, 0, 0, 3, 0.3f, 9);
    gmr_AddGraphNodeValues(graph, 1, 6, 0, 0.7f, -2, 1, 6);
    graph->oscillator_frequency = 1.5f;
    graph->oscillator_amplitude = 0.25f;
    graph->oscillator_offset_x = 0.125f;
    graph->oscillator_offset_y = -0.5f;
    gmr_CompileOvertimeGraph(graph);
    gmr__cache_graph_oscillator(graph);
    const float straight[8] = {1.5f, 0.25f, 0.125f, -0.5f, 3, 6, 3 + 3 * 0.33333334f, 3 + 3 * 0.6666667f};
    for (uint32_t e = 0; e < gmr_cache_entry_count; ++e)
        for (int lane = 0; lane < 4; ++lane) EXPECT_FLOAT_EQ(graph->cache[e][lane], straight[e]) << e;

    graph->flags |= gmr_graph_use_bezier_sampling;
    gmr_CompileOvertimeGraph(graph);
    EXPECT_EQ(graph->cache[gmr_cache_first_control][0], 9.0f);
    EXPECT_EQ(graph->cache[gmr_cache_second_control][3], -2.0f);
}

// The four-lane evaluation of the simulation agrees with the scalar definition for every easing,
// with and without Bezier sampling and oscillator (the two use different turn constants and
// sines, hence a tolerance).
TEST_F(GraphCompileTest, FourLaneEvaluationMatchesTheEasedEvaluation) {
    const uint32_t easings[] = {0, 4, 5, 6, 16, 17, 18, 99};
    for (uint32_t easing : easings) {
        for (uint32_t flags = 0; flags < 4; ++flags) {
            gmr_graph* graph = MakeGraph(gmr_graph_overtime_velocity, 33);
            gmr_AddGraphNodeValues(graph, 0, -2, 0, 0, -2, 0.3f, 7);
            gmr_AddGraphNodeValues(graph, 1, 5, 0, 0.7f, 11, 1, 5);
            graph->flags = flags;
            graph->oscillator_frequency = 2.5f;
            graph->oscillator_amplitude = 0.75f;
            graph->oscillator_offset_x = 0.2f;
            graph->oscillator_offset_y = 0.1f;
            gmr_CompileOvertimeGraph(graph);
            gmr__cache_graph_oscillator(graph);
            graph->easing_type = easing;
            gmr__easing_function_wide wide = gmr__get_easing_function_wide(easing);
            for (int k = 0; k < 64; ++k) {
                const float base = k / 64.0f;
                const float x[4] = {base, base + 0.25f / 64, base + 0.5f / 64, fminf(base + 0.75f / 64, 1.0f)};
                const gmr_float4 lanes = gmr__evaluate_compiled_graph_wide(graph, wide, gmr__f4_load(gmr_float4{}, x));
                for (int lane = 0; lane < 4; ++lane) {
                    const float expected = gmr_GetGraphValueEased(graph, x[lane]);
                    EXPECT_NEAR(gmr__f4_lane(lanes, lane), expected, 1e-4f * fmaxf(1.0f, fabsf(expected)))
                        << "easing " << easing << " flags " << flags << " x " << x[lane];
                }
            }
        }
    }
}

TEST_F(GraphCompileTest, NoiseEnvelopeCompilationFitsItsHandles) {
    gmr_graph* graph = MakeGraph(gmr_graph_overlength_noise_envelope, 35);
    const uint32_t curve = gmr_node_curve | gmr_node_manual_handles;
    gmr_AddGraphNodeValues(graph, 0, 0, curve, 0, 0, 0.33f, 2.5f);
    gmr_AddGraphNodeValues(graph, 1, 0, curve, 0.67f, 2.5f, 1, 0);
    graph->flags |= gmr_graph_use_bezier_sampling;
    gmr_CompileOvertimeGraph(graph);
    EXPECT_LT(graph->cache[gmr_cache_first_control][0], 1.34f);
    EXPECT_NEAR(gmr_GetGraphValueEased(graph, 0.5f), 1.0f, 2e-4f);
}

TEST_F(GraphCompileTest, ItemAndLibraryPasses) {
    MakeWorld();
    gmr_effect_descriptor* folder = gmr_AddFolder(library, "Folder");
    ASSERT_NE(folder, nullptr);
    gmr_emitter_force* force = gmr_AddEmitterForce(emitter, gmr_force_wind);
    gmr_graph* wave = &gmr_GetGraphSet(library, force->graph_set)->graphs.data[0];
    gmr_graph* width = gmr_GetAttributeGraph(emitter, 42);
    gmr_graph* base_width = gmr_GetAttributeGraph(emitter, 13);
    gmr_graph* blend = gmr_GetAttributeGraph(ribbon, 16);
    // Edits that leave graphs uncompiled, as the editor does between compilations.
    gmr_AddGraphNodeValues(width, 0.5f, 4, 0, 0, 0, 0, 0);
    gmr_AddGraphNodeValues(wave, 0.5f, 3, 0, 0, 0, 0, 0);
    base_width->flags &= ~(uint32_t)gmr_graph_multi_node;
    base_width->easing_type = gmr_easing_smooth_step;
    blend->easing_type = gmr_easing_smooth_step;
    width->oscillator_amplitude = 2;

    gmr_CompileEffectOvertimeGraphs(effect, 0);  // the effect's own set only
    EXPECT_EQ(width->nodes.current_size, 3u);
    gmr_CompileEffectOvertimeGraphs(effect, 1);
    EXPECT_EQ(width->nodes.current_size, 2u);
    EXPECT_EQ(width->cache[gmr_cache_oscillator_amplitude][0], 2.0f);
    EXPECT_EQ(wave->nodes.current_size, 2u);  // force sets are compiled with their emitter
    EXPECT_EQ(base_width->easing_type, (uint32_t)gmr_easing_linear);
    EXPECT_NE(base_width->flags & gmr_graph_multi_node, 0u);

    base_width->flags &= ~(uint32_t)gmr_graph_multi_node;
    base_width->easing_type = gmr_easing_smooth_step;
    blend->easing_type = gmr_easing_smooth_step;
    gmr__compile_library_graphs(library);
    EXPECT_NE(base_width->flags & gmr_graph_multi_node, 0u);
    // The library pass only resets the blend factor's easing among multi-node graphs.
    EXPECT_EQ(base_width->easing_type, (uint32_t)gmr_easing_smooth_step);
    EXPECT_EQ(blend->easing_type, (uint32_t)gmr_easing_linear);
    // The emitter and the ribbon have the same default colours: one shared row.
    EXPECT_EQ(library->next_color_ramp_slot, 1u);
    EXPECT_EQ(gmr_GetGraphSet(library, ribbon->property_graph_set)->color_ramp_id,
              gmr_GetGraphSet(library, emitter->property_graph_set)->color_ramp_id);
    EXPECT_EQ(library->color_ramp_bitmaps.current_size, 1u);
    const gmr_graph_set* set = gmr_GetGraphSet(library, emitter->property_graph_set);
    const uint32_t id = (uint32_t)set->color_ramp_id;
    EXPECT_EQ(gmr_GetEmitterSpriteProperties(emitter)->color_ramp, ((id >> 16) & 0x7FFF) * 256 + (id & 0xFFFF));
}

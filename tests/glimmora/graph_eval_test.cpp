// Graph evaluation and queries: the per-frame lookup, easing, the plain interpolations, node
// queries, and the duration and particle-life estimates.

#include "graph_fixture.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>
#include <algorithm>

using GraphEvalTest = GraphTest;

TEST_F(GraphEvalTest, AGraphWithoutNodesGivesZeroAndNull) {
    gmr_graph* graph = MakeGraph(gmr_graph_base_width, 6);
    EXPECT_EQ(gmr__get_graph_value(graph, 5, 1), 0.0f);
    EXPECT_EQ(gmr_GetGraphValueBezier(graph, 5), 0.0f);
    EXPECT_EQ(gmr__get_graph_value_linear(graph, 5), 0.0f);
    EXPECT_EQ(gmr__get_graph_value_srgb_linear(graph, 5), 0.0f);
    EXPECT_EQ(gmr_GetGraphValueEased(graph, 0.5f), 0.0f);
    EXPECT_EQ(gmr_GetGraphFirstNode(graph), nullptr);
    EXPECT_EQ(gmr_GetGraphLastNode(graph), nullptr);
    EXPECT_EQ(gmr_GetGraphFirstValuePtr(graph), nullptr);
    EXPECT_EQ(gmr_GetGraphFirstValue(graph), 0.0f);
    EXPECT_EQ(gmr_GetGraphLastValue(graph), 0.0f);
    EXPECT_EQ(gmr_GetGraphMaxValue(graph), 0.0f);
    EXPECT_EQ(gmr__get_graph_last_frame(graph, 60), 0.0f);

    gmr_graph* filled = MakeNodes({{0, 4}, {10, 8}});
    EXPECT_EQ(gmr_GetGraphNodeValue(filled, 1), 8.0f);
    EXPECT_EQ(gmr_GetGraphNodeValue(filled, 2), 0.0f);
    EXPECT_EQ(gmr_GetGraphNodeValue(filled, 0xFFFFFFFFu), 0.0f);
    EXPECT_EQ(*gmr_GetGraphFirstValuePtr(filled), 4.0f);
    EXPECT_EQ(gmr_GetGraphLastNode(filled)->value, 8.0f);
}

TEST_F(GraphEvalTest, LookupHitsNodesExactlyAndHoldsTheEnds) {
    gmr_graph* single = MakeNodes({{0, 7}});
    for (float frame : {-100.0f, 0.0f, 3.0f, 1e6f}) EXPECT_EQ(gmr__get_graph_value(single, frame, 0), 7.0f);

    gmr_graph* graph = MakeNodes({{0, 1}, {100, 5}, {300, 2}});
    EXPECT_EQ(gmr__get_graph_value(graph, 0, 0), 1.0f);
    EXPECT_EQ(gmr__get_graph_value(graph, 100, 0), 5.0f);
    EXPECT_EQ(gmr__get_graph_value(graph, 300, 0), 2.0f);
    EXPECT_EQ(gmr__get_graph_value(graph, 5000, 0), 2.0f);
    // Automatic handles make straight segments.
    EXPECT_FLOAT_EQ(gmr__get_graph_value(graph, 50, 0), 3.0f);
    EXPECT_FLOAT_EQ(gmr__get_graph_value(graph, 200, 0), 3.5f);
    EXPECT_FLOAT_EQ(gmr__get_graph_value_linear(graph, 200), 3.5f);

    // Before the first node the first segment's cubic is extrapolated: with handles on the
    // thirds it is the straight line, here at t = -1.
    graph->nodes[0].frame = 50;
    EXPECT_NEAR(gmr__get_graph_value(graph, 0, 0), 1 - 4.0f, 1e-4f);
}

TEST_F(GraphEvalTest, CurvedSegmentsFollowTheirHandleValues) {
    gmr_graph* graph = MakeNodes({{0, 0}, {100, 0}});
    graph->nodes[0].right_handle_value = 3;
    graph->nodes[1].left_handle_value = 3;
    // B(0.5) = 3/8 * 3 + 3/8 * 3
    EXPECT_FLOAT_EQ(gmr_GetGraphValueBezier(graph, 50), 2.25f);
    EXPECT_FLOAT_EQ(gmr__get_graph_value(graph, 50, 0), 2.25f);
    EXPECT_EQ(gmr__get_graph_value_linear(graph, 50), 0.0f);
}

TEST_F(GraphEvalTest, OscillatorAppliesOnlyWhenActiveAndGivenAnInput) {
    gmr_graph* graph = MakeNodes({{0, 2}});
    graph->flags |= gmr_graph_enable_oscillator;
    graph->oscillator_frequency = 1;
    graph->oscillator_amplitude = 0.5f;
    graph->oscillator_offset_x = 0.25f;
    graph->oscillator_offset_y = 0.1f;
    // sin((0.5 + 0.25) * 1 * 6.28318) * 0.5 + 0.5 + 0.1 = 0.1
    EXPECT_NEAR(gmr__get_graph_value(graph, 10, 0.5f), 0.2f, 1e-5f);
    EXPECT_EQ(gmr__get_graph_value(graph, 10, 0.0f), 2.0f);

    struct Case {
        const char* what;
        void (*change)(gmr_graph*);
    } cases[] = {
        {"constant easing", [](gmr_graph* g) { g->easing_type = gmr_easing_constant; }},
        {"flag off", [](gmr_graph* g) { g->flags &= ~(uint32_t)gmr_graph_enable_oscillator; }},
        {"no amplitude", [](gmr_graph* g) { g->oscillator_amplitude = 0; }},
        {"no frequency", [](gmr_graph* g) { g->oscillator_frequency = 0; }},
    };
    for (const Case& c : cases) {
        gmr_graph saved = *graph;
        c.change(graph);
        EXPECT_EQ(gmr__get_graph_value(graph, 10, 0.5f), 2.0f) << c.what;
        EXPECT_EQ(gmr_GetGraphValueEased(graph, 0.5f), 2.0f) << c.what;
        *graph = saved;
    }
}

TEST_F(GraphEvalTest, EasingFunctionsNamesAndTheirFourLaneForms) {
    struct Case {
        uint32_t type;
        const char* name;
        float at[5];  // x = 0, 0.25, 0.5, 0.75, 1
    } cases[] = {
        {0, "Constant", {0, 0, 0, 0, 0}},
        {4, "Ease In Quad", {0, 0.015625f, 0.125f, 0.421875f, 1}},
        {5, "Ease Out Quad", {0, 0.578125f, 0.875f, 0.984375f, 1}},
        {6, "Ease In Out Cubic", {0, 0.0625f, 0.5f, 0.9375f, 1}},
        {16, "Linear", {0, 0.25f, 0.5f, 0.75f, 1}},
        {17, "Smooth Step", {0, 0.15625f, 0.5f, 0.84375f, 1}},
        {18, "Ease Out In Cubic", {0, 0.375f, 0.5f, 0.625f, 1}},
        {7, "", {0, 0.25f, 0.5f, 0.75f, 1}},
        {1000, "", {0, 0.25f, 0.5f, 0.75f, 1}},
    };
    for (const Case& c : cases) {
        gmr_str32 name;
        gmr_GetEasingName(&name, c.type);
        EXPECT_STREQ(name.c_str(), c.name);
        gmr__easing_function f = gmr__get_easing_function(c.type);
        gmr__easing_function_wide wide = gmr__get_easing_function_wide(c.type);
        for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(f(i * 0.25f), c.at[i]) << c.name << " at " << i;
        for (float base : {0.0f, 0.4999f, 0.5f, 0.93f}) {
            const gmr_float4 x = gmr__f4_set(gmr_float4{}, base, base + 0.01f, base * 0.5f, base + 0.07f);
            const gmr_float4 y = wide(x);
            for (int lane = 0; lane < 4; ++lane)
                EXPECT_FLOAT_EQ(gmr__f4_lane(y, lane), f(gmr__f4_lane(x, lane))) << c.type << " lane " << lane;
        }
    }
}

TEST_F(GraphEvalTest, EasedEvaluationOfTwoNodeGraphs) {
    gmr_graph* graph = MakeGraph(gmr_graph_overtime_velocity, 33);
    EXPECT_EQ(gmr_GetGraphValueEased(graph, 0.3f), 0.0f);
    gmr_AddGraphNodeValues(graph, 0, 2, 0, 0, 2, 0, 2);
    EXPECT_EQ(gmr_GetGraphValueEased(graph, 0.3f), 2.0f);  // one node: its value

    gmr_AddGraphNodeValues(graph, 1, 10, 0, 1, 10, 1, 10);
    graph->easing_type = gmr_easing_smooth_step;
    EXPECT_FLOAT_EQ(gmr_GetGraphValueEased(graph, 0.25f), 2 + 8 * 0.15625f);
    graph->easing_type = gmr_easing_constant;
    EXPECT_EQ(gmr_GetGraphValueEased(graph, 0.9f), 2.0f);

    graph->easing_type = gmr_easing_linear;
    graph->flags |= gmr_graph_use_bezier_sampling;
    graph->nodes[0].right_handle_value = 0;
    graph->nodes[1].left_handle_value = 20;
    EXPECT_FLOAT_EQ(gmr_GetGraphValueEased(graph, 0.5f), 0.125f * 2 + 0.375f * 0 + 0.375f * 20 + 0.125f * 10);

    // The eased position feeds the oscillator.
    graph->flags = gmr_graph_enable_oscillator;
    graph->easing_type = gmr_easing_ease_in_quad;
    graph->oscillator_frequency = 0.5f;
    graph->oscillator_amplitude = 1;
    const float a = 0.125f;  // 0.5 cubed
    EXPECT_NEAR(gmr_GetGraphValueEased(graph, 0.5f), (2 + 8 * a) * (sinf(a * 0.5f * 6.28318f) + 0.5f), 1e-5f);
}

TEST_F(GraphEvalTest, LastFrameMaximumAndStepCount) {
    gmr_graph* twins = MakeNodes({{0, 1}, {0, 2}});
    EXPECT_NEAR(gmr__get_graph_last_frame(twins, 60), 16.666f, 0.001f);
    EXPECT_EQ(gmr__get_graph_last_frame(MakeNodes({{0, 1}}), 60), 0.0f);
    EXPECT_EQ(gmr__get_graph_last_frame(MakeNodes({{0, 1}, {250, 1}}), 60), 250.0f);

    gmr_graph* values = MakeGraph(gmr_graph_base_weight, 11);
    gmr_AddGraphNodeValues(values, 0, -5, 0, 0, 0, 0, 0);
    gmr_AddGraphNodeValues(values, 10, -3, 0, 0, 0, 0, 0);
    EXPECT_EQ(gmr_GetGraphMaxValue(values), -3.0f);
    gmr_graph* constant = MakeGraph(gmr_graph_overtime_width, 26);
    gmr_AddGraphNodeValues(constant, 0, 1, 0, 0, 0, 0, 0);
    gmr_AddGraphNodeValues(constant, 1, 5, 0, 0, 0, 0, 0);
    EXPECT_EQ(gmr_GetGraphMaxValue(constant), 5.0f);
    constant->easing_type = gmr_easing_constant;
    EXPECT_EQ(gmr_GetGraphMaxValue(constant), 1.0f);

    MakeWorld();
    gmr_graph_set* set = gmr_GetGraphSet(library, ribbon->property_graph_set);
    gmr_graph* clip = &set->graphs.data[27];
    struct Case {
        float minimum;
        uint32_t steps;
    } cases[] = {{0.3f, 4}, {0.5f, 2}, {0.1f, 8}, {1, 1}, {0, 8}, {0.26f, 4}, {0.24f, 8}};
    for (const Case& c : cases) {
        gmr_ResetGraph(clip, c.minimum, clip->preset, 1);
        EXPECT_EQ(gmr__get_graph_step_count(set), c.steps) << c.minimum;
    }
    // Not Constant: the smallest node value counts.
    gmr_ResetGraph(clip, 0.9f, clip->preset, 1);
    clip->easing_type = gmr_easing_linear;
    clip->nodes[1].value = 0.3f;
    EXPECT_EQ(gmr__get_graph_step_count(set), 4u);
}

TEST_F(GraphEvalTest, SrgbLinearInterpolationDecodesBlendsAndEncodes) {
    gmr_graph* graph = MakeGraph(gmr_graph_overtime_red, 25);
    gmr_AddGraphNodeValues(graph, 0, 0, 0, 0, 0, 0, 0);
    gmr_AddGraphNodeValues(graph, 1, 1, 0, 0, 0, 0, 0);
    EXPECT_NEAR(gmr__get_graph_value_srgb_linear(graph, 0.5f), 0.7353569f, 1e-5f);
    EXPECT_FLOAT_EQ(gmr__get_graph_value_linear(graph, 0.5f), 0.5f);
    graph->nodes[1].value = 0.9f;
    EXPECT_EQ(gmr__get_graph_value_srgb_linear(graph, 1), 0.9f);
    EXPECT_EQ(gmr__get_graph_value_srgb_linear(graph, 0), 0.0f);
}

TEST_F(GraphEvalTest, MaxParticleLifeFollowsLifeGraphsGlobalLifeAndFactor) {
    MakeWorld();
    EXPECT_FLOAT_EQ(gmr__calculate_max_particle_life(emitter), 1000);
    gmr_ResetGraph(gmr_GetAttributeGraph(effect, gmr_graph_global_life), 2, 0, 1);
    EXPECT_FLOAT_EQ(gmr__calculate_max_particle_life(emitter), 2000);
    gmr_ResetGraph(gmr_GetAttributeGraph(effect, gmr_graph_global_life), 1, 0, 1);

    gmr_graph* base = gmr_GetAttributeGraph(emitter, 10);
    gmr_AddGraphNodeValues(base, 1000, 1500, 0, 0, 0, 0, 0);
    gmr_ResetGraph(gmr_GetAttributeGraph(emitter, 19), 100, 8, 1);
    // Frames 0..999 are sampled: the largest is at 999.
    EXPECT_NEAR(gmr__calculate_max_particle_life(emitter), 1000 + 500 * 0.999f + 100, 0.01f);

    gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_other_emitter;
    gmr_ResetGraph(gmr_GetAttributeGraph(emitter, 54), 2, 26, 1);
    EXPECT_NEAR(gmr__calculate_max_particle_life(emitter), 2 * (1000 + 500 * 0.999f + 100), 0.02f);

    // A ribbon set has no life factor: a ribbon spawning from another emitter keeps factor 1.
    gmr_GetEmitterProperties(ribbon)->emission_type = gmr_emission_other_emitter;
    gmr_SetEmitterBaseLife(ribbon, 700);
    EXPECT_EQ(gmr_GetAttributeGraph(ribbon, 7)->nodes[0].value, 700.0f);
    EXPECT_FLOAT_EQ(ribbon->max_life, 700);
    gmr_SetEmitterLifeVariation(ribbon, 50);
    EXPECT_EQ(gmr_GetAttributeGraph(ribbon, 10)->nodes[0].value, 50.0f);
    EXPECT_FLOAT_EQ(ribbon->max_life, 750);

    gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_point;
    gmr_SetEmitterBaseLife(emitter, 400);
    gmr_SetEmitterLifeVariation(emitter, 40);
    EXPECT_EQ(gmr_GetAttributeGraph(emitter, 10)->nodes.current_size, 1u);
    EXPECT_EQ(gmr_GetAttributeGraph(emitter, 19)->nodes[0].value, 40.0f);
    EXPECT_FLOAT_EQ(emitter->max_life, 440);
}

TEST_F(GraphEvalTest, EffectDurationOfSteadySingleShotAndPairedEmitters) {
    MakeWorld();
    ribbon->state_flags |= gmr_state_hidden;
    // Not finite while the emitter keeps spawning.
    EXPECT_EQ(gmr_GetEffectDuration(effect, 10), 0.0f);

    gmr_graph* amount = gmr_GetAttributeGraph(emitter, 11);
    gmr_AddGraphNodeValues(amount, 500, 1, 0, 0, 0, 0, 0);
    gmr_AddGraphNodeValues(amount, 600, 0, 0, 0, 0, 0, 0);
    emitter->delay_spawning = 100;
    // The last step that still spawns is u = 590: 1000 ms of life + 590 + the delay.
    EXPECT_FLOAT_EQ(gmr_GetEffectDuration(effect, 10), 1690);
    EXPECT_FLOAT_EQ(gmr_GetEffectDuration(effect, 0.25f), gmr_GetEffectDuration(effect, 1));

    gmr_effect_descriptor* child = AddEmitter(effect, "Child");
    gmr__reset_emitter_graphs(child, 1);
    ASSERT_NE(emitter->path_hash, 0u);
    gmr_GetEmitterProperties(child)->emission_type = gmr_emission_other_emitter;
    gmr_GetEmitterProperties(child)->paired_emitter_hash = emitter->path_hash;
    gmr_SetEmitterBaseLife(child, 1200);
    EXPECT_FLOAT_EQ(gmr_GetEffectDuration(effect, 10), 1690 + 1200);

    gmr_effect_descriptor* single = AddEmitter(effect, "Single");
    gmr__reset_emitter_graphs(single, 1);
    single->state_flags |= gmr_state_single;
    single->delay_spawning = 50;
    gmr_GetEmitterProperties(single)->single_shot_limit = 3;
    gmr_ResetGraph(gmr_GetAttributeGraph(effect, gmr_graph_global_life), 1.5f, 0, 1);
    // global life at the delay x (base + variation life) x shots + delay
    EXPECT_FLOAT_EQ(gmr_GetEffectDuration(effect, 10), 1.5f * 1000 * 3 + 50);
}

TEST_F(GraphEvalTest, LifeAndDurationEstimatesEndOnGraphsThatReachFarOut) {
    // A file can put a graph's last node anywhere: past 2^24 ms adding one frame no longer moves
    // a float, and at infinity nothing ends the walk. The estimates still end, with the values
    // the nodes give.
    MakeWorld();
    ribbon->state_flags |= gmr_state_hidden;
    const float ends[] = {3.0e7f, 1.0e30f, std::numeric_limits<float>::infinity()};
    for (float end : ends) {
        gmr_graph* base = gmr_GetAttributeGraph(emitter, 10);
        gmr_ResetGraph(base, 1000, base->preset, 1);
        gmr_graph_node far = base->nodes[0];
        far.frame = far.left_handle_frame = far.right_handle_frame = end;
        far.index = far.id = 1;
        base->nodes.push_back(far);
        EXPECT_FLOAT_EQ(gmr__calculate_max_particle_life(emitter), 1000) << end;

        gmr_graph* amount = gmr_GetAttributeGraph(emitter, 11);
        gmr_ResetGraph(amount, 1, amount->preset, 1);
        gmr_graph_node stop = amount->nodes[0];
        stop.value = stop.left_handle_value = stop.right_handle_value = 0;
        stop.frame = stop.left_handle_frame = stop.right_handle_frame = end;
        stop.index = stop.id = 1;
        amount->nodes.push_back(stop);
        const float duration = gmr_GetEffectDuration(effect, 10);
        EXPECT_GT(duration, 1000.0f) << end;
        EXPECT_FALSE(std::isnan(duration)) << end;
    }
}

// The estimates walk their graphs' segments forward instead of searching for each sample's
// segment. The walk must give exactly the samples the lookup gives: these references sample
// gmr_GetGraphValueBezier at the same frames, over graphs that test the walk's edges.
namespace {

float WalkStep(float end, float step) {
    const float widest = std::min(end, std::numeric_limits<float>::max()) / (float)((1u << 18) - 1);
    return std::max(widest, step);
}

float ReferenceLife(const gmr_graph* base, const gmr_graph* variation, const gmr_graph* global) {
    const float end = std::max(gmr__get_graph_last_frame(base, 60), gmr__get_graph_last_frame(variation, 60));
    const float step = WalkStep(end, 1.0f);
    float largest = -std::numeric_limits<float>::max();
    uint32_t samples = 0;
    for (float frame = 0; frame < end && samples < (1u << 18); frame += step, ++samples) {
        const float value = (gmr_GetGraphValueBezier(variation, frame) + gmr_GetGraphValueBezier(base, frame)) *
                            gmr_GetGraphValueBezier(global, frame);
        largest = std::max(largest, value);
    }
    return largest;
}

float ReferenceDuration(const gmr_effect_descriptor* emitter, const gmr_graph* global_life,
                        const gmr_graph* global_amount, float step) {
    const gmr_graph *base_life = gmr_GetAttributeGraph(emitter, 10), *variation_life = gmr_GetAttributeGraph(emitter, 19);
    const gmr_graph *base_amount = gmr_GetAttributeGraph(emitter, 11), *variation_amount = gmr_GetAttributeGraph(emitter, 20);
    const float delay = emitter->delay_spawning;
    const float end = std::max(gmr__get_graph_last_frame(base_amount, 60), gmr__get_graph_last_frame(variation_amount, 60));
    step = WalkStep(end, step);
    float duration = 0;
    uint32_t samples = 0;
    for (float u = 0; u <= end && samples < (1u << 18); u += step, ++samples) {
        const float amount = (gmr_GetGraphValueBezier(variation_amount, u) + gmr_GetGraphValueBezier(base_amount, u)) *
                             gmr_GetGraphValueBezier(global_amount, u + delay);
        if (amount <= 0) continue;
        const float candidate = (gmr_GetGraphValueBezier(variation_life, u) + gmr_GetGraphValueBezier(base_life, u)) *
                                    gmr_GetGraphValueBezier(global_life, u + delay) +
                                u + delay;
        duration = std::max(duration, candidate);
    }
    return duration;
}

// Replaces a graph's nodes by curved nodes at the given frames, in the order given.
void SetNodes(gmr_graph* graph, const std::vector<float>& frames, std::mt19937& random) {
    std::uniform_real_distribution<float> value(0.0f, 2000.0f);
    gmr_ResetGraph(graph, 1, graph->preset, 1);
    const gmr_graph_node first = graph->nodes[0];
    graph->nodes.current_size = 0;
    for (uint32_t b = 0; b < graph->nodes.buckets.current_size; ++b) graph->nodes.buckets.data[b]->elements.current_size = 0;
    for (uint32_t i = 0; i < frames.size(); ++i) {
        gmr_graph_node node = first;
        node.frame = node.left_handle_frame = node.right_handle_frame = frames[i];
        node.value = value(random);
        node.left_handle_value = value(random);
        node.right_handle_value = value(random);
        node.index = node.id = i;
        graph->nodes.push_back(node);
    }
}

}  // namespace

TEST_F(GraphEvalTest, LifeAndDurationWalksGiveWhatPerSampleLookupsGive) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> many;
    for (int i = 0; i < 300; ++i) many.push_back((float)i * 7.5f);
    std::vector<float> far_out = many;
    far_out.push_back(3.0e7f);
    const struct {
        const char* what;
        std::vector<float> frames;
    } cases[] = {
        {"one node", {0}},
        {"two nodes", {0, 400}},
        {"300 nodes over many buckets", many},
        {"nodes out of order", {0, 900, 200, 650, 100, 1200, 30}},
        {"nodes sharing frames", {0, 0, 250, 250, 250, 800, 800}},
        {"a node at a NaN frame", {0, 300, nan, 500, 900}},
        {"a last node far out", far_out},
    };
    MakeWorld();
    ribbon->state_flags |= gmr_state_hidden;
    gmr_graph* global_life = gmr_GetAttributeGraph(effect, gmr_graph_global_life);
    gmr_graph* global_amount = gmr_GetAttributeGraph(effect, gmr_graph_global_amount);
    gmr_graph* base_life = gmr_GetAttributeGraph(emitter, 10);
    gmr_graph* variation_life = gmr_GetAttributeGraph(emitter, 19);
    gmr_graph* base_amount = gmr_GetAttributeGraph(emitter, 11);
    std::mt19937 random(54);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each graph takes the case's frames in turn while the others keep a few plain nodes.
        for (gmr_graph* shaped : {base_life, variation_life, global_life, base_amount}) {
            for (gmr_graph* graph : {base_life, variation_life, global_life, base_amount})
                SetNodes(graph, graph == shaped ? c.frames : std::vector<float>{0, 333, 700}, random);
            // Spawning that stops makes the effect finite, so its duration is estimated.
            base_amount->nodes[base_amount->nodes.current_size - 1].value = 0;
            emitter->delay_spawning = 45;
            ASSERT_TRUE(gmr_IsFiniteEffect(effect));
            EXPECT_EQ(gmr__calculate_max_particle_life(emitter), ReferenceLife(base_life, variation_life, global_life));
            EXPECT_EQ(gmr_GetEffectDuration(effect, 10), ReferenceDuration(emitter, global_life, global_amount, 10));
        }
    }
}

TEST_F(GraphEvalTest, HighestLoopLengthSearchesTheWholeTree) {
    MakeWorld();
    effect->loop_length = 100;
    ribbon->loop_length = 300;
    emitter->loop_length = 200;
    EXPECT_EQ(gmr_GetHighestLoopLength(effect), 300.0f);
    EXPECT_EQ(gmr_GetHighestLoopLength(emitter), 200.0f);
}

TEST_F(GraphEvalTest, OscillatorSineAgreesWithTheLibrarySine) {
    float worst = 0;
    for (float x = -40000.0f; x < 40000.0f; x += 7.77f) worst = fmaxf(worst, fabsf(gmr__oscillator_sine(x) - sinf(x)));
    for (float x = -7.0f; x < 7.0f; x += 0.001f) worst = fmaxf(worst, fabsf(gmr__oscillator_sine(x) - sinf(x)));
    EXPECT_LT(worst, 5e-7f);
    EXPECT_TRUE(std::isnan(gmr__oscillator_sine(NAN)));
    EXPECT_EQ(gmr__oscillator_sine(1e30f), sinf(1e30f));
    EXPECT_EQ(gmr__oscillator_sine(0.0f), 0.0f);
}

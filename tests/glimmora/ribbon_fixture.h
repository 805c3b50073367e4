// The spawning fixture plus static path ribbons: each ribbon emitter of the effect runs along its
// own built path (the default 32 control points up the y axis unless a test gives others), with
// 32 steps per segment, one resampling step, a 1000 ms life, width 1 and 100 segments a second
// (one per 10 ms step), no variations and no size. The fixture's particle emitter spawns nothing
// unless a test gives it an amount.
#pragma once

#include "spawn_fixture.h"
#include "gmr_ribbon_internal.h"

#include <vector>

class RibbonTest : public SpawnTest
{
protected:
    void SetUp() override
    {
        SpawnTest::SetUp();
        Graph(gmr_graph_base_amount, 0.0f);
        ribbon = AddRibbon("ribbon");
    }

    gmr_effect_descriptor* AddRibbon(const char* name, uint32_t segments = 32, gmr_effect_descriptor* on = nullptr)
    {
        gmr_effect_descriptor* added = AddEmitter(on ? on : effect, name, gmr_descriptor_ribbon_emitter);
        gmr_ribbon_emitter_properties* properties = gmr_GetRibbonEmitterProperties(added);
        properties->ribbon_segment_count = segments;
        properties->active_segment_count = segments;
        gmr_GetEmitterProperties(added)->emission_type = gmr_emission_path;
        added->ribbon_flags |= gmr_ribbon_static_ribbon;
        added->path_index = gmr_AddEmitterPath(library);
        gmr_BuildPath(&library->paths[added->path_index]);
        RibbonGraph(gmr_graph_overtime_clip_size, 1.0f, added);
        RibbonGraph(gmr_graph_base_life, 1000.0f, added);
        RibbonGraph(gmr_graph_base_width, 1.0f, added);
        RibbonGraph(gmr_graph_base_amount, 100.0f, added);
        const uint32_t zeros[] = {gmr_graph_variation_life,       gmr_graph_variation_width,      gmr_graph_variation_amount,
                                  gmr_graph_property_splatter,    gmr_graph_property_emitter_width,
                                  gmr_graph_property_emitter_height, gmr_graph_property_emitter_depth};
        for (uint32_t type : zeros) RibbonGraph(type, 0.0f, added);
        Paths();
        return added;
    }

    gmr_graph* RibbonGraphOf(uint32_t type, gmr_effect_descriptor* on = nullptr)
    {
        gmr_graph_set* set = gmr_GetGraphSet(library, (on ? on : ribbon)->property_graph_set);
        return &set->graphs.data[gmr__graph_slot(type, gmr_graph_set_ribbon)];
    }
    void RibbonGraph(uint32_t type, float value, gmr_effect_descriptor* on = nullptr)
    {
        SetGraph(RibbonGraphOf(type, on), value);
    }
    // Two nodes at frames 0 and 1, straight between them.
    void RibbonRamp(uint32_t type, float from, float to, gmr_effect_descriptor* on = nullptr)
    {
        gmr_graph* graph = RibbonGraphOf(type, on);
        SetGraph(graph, from);
        gmr_graph_node node = {};
        node.frame = 1.0f;
        node.value = node.left_handle_value = node.right_handle_value = to;
        node.index = 1;
        graph->nodes.push_back(node);
    }
    void SetPath(gmr_effect_descriptor* on, const std::vector<gmr_vec3>& points)
    {
        gmr_emitter_path* path = &library->paths[on->path_index];
        path->points.current_size = 0;
        for (const gmr_vec3& p : points) path->points.push_back(p);
        gmr_BuildPath(path);
    }

    // A stage stepped in 10 ms steps, where an amount of 100 per second is one segment per step.
    static constexpr double kRibbonStep = 10.0;

    static gmr_ribbon_emitter_state* Ribbon(gmr_stage* stage, uint32_t index = 0)
    {
        return &stage->ribbon_emitter_states.data[index];
    }
    static gmr_ribbon_bucket* BucketOf(gmr_stage* stage, const gmr_ribbon_emitter_state* state)
    {
        return stage->ribbon_buckets.get(state->bucket_key);
    }
    // Live slots of a ribbon emitter, as the next step will see them.
    static std::vector<uint32_t> Live(gmr_stage* stage, uint32_t index = 0)
    {
        const gmr_vector<uint32_t>& list = Ribbon(stage, index)->live_segments[stage->current_effect_list & 1];
        return std::vector<uint32_t>(list.data, list.data + list.current_size);
    }
    static gmr_ribbon_segment* Segment(gmr_stage* stage, uint32_t slot, uint32_t index = 0)
    {
        return &BucketOf(stage, Ribbon(stage, index))->segment_arrays.segments[slot];
    }

    gmr_effect_descriptor* ribbon = nullptr;
};

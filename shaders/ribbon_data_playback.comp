// Gathers the playing instances' baked ribbon segments into this frame's list: one invocation per
// segment. Segments drawn relative to their emitter (flag bit 1) follow their instance.
#version 450
#include "common.glsl"
#include "sprite_data_block.glsl"

layout(local_size_x = 128) in;

layout(push_constant) uniform RibbonPlayback {
    uint instance_count;
    uint segment_total;
    uint offsets_index;
    uint instances_index;
    uint segments_index;
    uint ribbons_index;
    uint emitters_index;
} pc;

layout(set = 0, binding = 5, std430) writeonly buffer Ribbons { BakedSegment entries[]; } ribbons[];

void main()
{
    uint item = gl_GlobalInvocationID.x;
    if (item >= pc.segment_total) return;
    if (pc.offsets_index == GMR_NO_INDEX || pc.instances_index == GMR_NO_INDEX || pc.segments_index == GMR_NO_INDEX ||
        pc.ribbons_index == GMR_NO_INDEX)
        return;
    uint local;
    uint k = FindInstance(pc.offsets_index, pc.instance_count, item, local);
    if (k == GMR_NO_INDEX) return;
    AnimationInstance instance = animation_instances[nonuniformEXT(pc.instances_index)].entries[k];
    BakedSegment segment = baked_segments[nonuniformEXT(pc.segments_index)].entries[instance.first_ribbon_segment + local];
    vec3 placed = PlacedPosition(instance, vec3(segment.x, segment.y, segment.z));
    segment.x = placed.x;
    segment.y = placed.y;
    segment.z = placed.z;
    ribbons[nonuniformEXT(pc.ribbons_index)].entries[item] = segment;
}

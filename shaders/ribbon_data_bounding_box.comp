// The bounding box of each group of 256 of a baked frame's ribbon segments, measured at their
// origins. The bounds pass plays one instance, so the segments follow its first segment directly.
#version 450
#include "common.glsl"
#include "sprite_data_block.glsl"
#include "bounds_reduce.glsl"

layout(local_size_x = 256) in;

layout(push_constant) uniform RibbonBounds {
    uint segment_total;
    uint instances_index;
    uint segments_index;
    uint ribbon_instances_index;
    uint emitters_index;
    uint bounds_index;
    uint graph_index;
} pc;

void main()
{
    uint item = gl_GlobalInvocationID.x;
    bool valid = item < pc.segment_total && pc.instances_index != GMR_NO_INDEX && pc.segments_index != GMR_NO_INDEX;
    vec3 point = vec3(0.0);
    if (valid) {
        AnimationInstance instance = animation_instances[nonuniformEXT(pc.instances_index)].entries[0];
        BakedSegment segment = baked_segments[nonuniformEXT(pc.segments_index)].entries[instance.first_ribbon_segment + item];
        point = PlacedPosition(instance, vec3(segment.x, segment.y, segment.z));
    }
    ReduceBounds(valid, point, pc.bounds_index);
}

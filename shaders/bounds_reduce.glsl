// The group-wide minimum and maximum of one point per invocation, in groups of 256; invocations
// without a point pass `valid` false. Invocation 0 writes the group's record; a group with no
// point writes the (+max, -max) box, which a min / max over the records passes over.
#ifndef GMR_BOUNDS_REDUCE_GLSL
#define GMR_BOUNDS_REDUCE_GLSL

#define GMR_BOUNDS_GROUP 256u
const float kFloatMax = 3.402823466e38;

shared vec3 group_lo[GMR_BOUNDS_GROUP];
shared vec3 group_hi[GMR_BOUNDS_GROUP];

layout(set = 0, binding = 5, std430) writeonly buffer BoundsRecords { BoundsRecord entries[]; } bounds_records[];

void ReduceBounds(bool valid, vec3 point, uint records_index)
{
    uint lane = gl_LocalInvocationID.x;
    group_lo[lane] = valid ? point : vec3(kFloatMax);
    group_hi[lane] = valid ? point : vec3(-kFloatMax);
    barrier();
    for (uint stride = GMR_BOUNDS_GROUP / 2u; stride > 0u; stride >>= 1u) {
        if (lane < stride) {
            group_lo[lane] = min(group_lo[lane], group_lo[lane + stride]);
            group_hi[lane] = max(group_hi[lane], group_hi[lane + stride]);
        }
        barrier();
    }
    if (lane == 0u && records_index != GMR_NO_INDEX)
        bounds_records[nonuniformEXT(records_index)].entries[gl_WorkGroupID.x] = BoundsRecord(vec4(group_lo[0], 0.0), vec4(group_hi[0], 0.0));
}

#endif

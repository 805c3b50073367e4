// Gathers the playing instances' baked ribbon segments into this frame's list, one invocation per
// segment. The list is ordered by bucket, as the manager hands out each bucket's range of it, and
// within a bucket by instance and baked order. Every segment follows its instance, as the bounds
// pass measures it; a segment linked to one of the frame before is moved back towards it
// by what remains of the frame, and one born inside the frame's span has no width before its
// birth. Its shape becomes its frame's entry of the baked shape list.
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

// One ribbon emitter of the manager, 68 bytes.
struct BakedRibbonEmitter {
    uint segment_count;
    uint sampled_segment_count;
    uint one;
    uint shader_type;
    uint color_ramp;
    uint zero;
    float frame_count;
    uint first_gpu_shape;
    uint property_flags;
    uint gpu_emitter;
    uint bucket;
    uint morph_path_start;
    float noise[4];
    uint noise_word;
};

layout(set = 0, binding = 5, std430) readonly buffer RibbonEmitters { BakedRibbonEmitter entries[]; } ribbon_emitters[];
layout(set = 0, binding = 5, std430) writeonly buffer Ribbons { BakedSegment entries[]; } ribbons[];

// Segment words as the manager stores them.
#define SEGMENT_BASE_WIDTH 0u
#define SEGMENT_PREVIOUS 3u
#define SEGMENT_SHAPE 7u
#define SEGMENT_EMITTER 10u

uint SegmentCount() { return uint(baked_segments[nonuniformEXT(pc.segments_index)].entries.length()); }

uint BucketOf(uint segment)
{
    if (pc.emitters_index == GMR_NO_INDEX || segment >= SegmentCount()) return 0u;
    uint emitter = baked_segments[nonuniformEXT(pc.segments_index)].entries[segment].words[SEGMENT_EMITTER] >> 16;
    if (emitter >= uint(ribbon_emitters[nonuniformEXT(pc.emitters_index)].entries.length())) return 0u;
    return ribbon_emitters[nonuniformEXT(pc.emitters_index)].entries[emitter].bucket;
}

// The segment's place in the list: every segment of a lower bucket comes first, then those of its
// own bucket that come before it. Ribbons are few, so each invocation counts them all.
uint Slot(uint item, uint bucket)
{
    uint slot = 0u, at = 0u;
    for (uint k = 0u; k < pc.instance_count; ++k) {
        AnimationInstance instance = animation_instances[nonuniformEXT(pc.instances_index)].entries[k];
        for (uint s = 0u; s < instance.ribbon_segment_count; ++s, ++at) {
            uint other = BucketOf(instance.first_ribbon_segment + s);
            if (other < bucket || (other == bucket && at < item)) ++slot;
        }
    }
    return slot;
}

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
    uint count = SegmentCount();
    uint index = instance.first_ribbon_segment + local;
    if (index >= count) return;
    BakedSegment segment = baked_segments[nonuniformEXT(pc.segments_index)].entries[index];
    float t = FrameFraction(instance);

    vec3 position = vec3(segment.x, segment.y, segment.z);
    uint previous = segment.words[SEGMENT_PREVIOUS];
    if (previous != GMR_NO_INDEX && previous < count) {
        BakedSegment before = baked_segments[nonuniformEXT(pc.segments_index)].entries[previous];
        position = mix(vec3(before.x, before.y, before.z), position, t);
        segment.normalized_age = mix(before.normalized_age, segment.normalized_age, t);
        segment.words[SEGMENT_BASE_WIDTH] = floatBitsToUint(
            mix(uintBitsToFloat(before.words[SEGMENT_BASE_WIDTH]), uintBitsToFloat(segment.words[SEGMENT_BASE_WIDTH]), t));
    } else {
        float weight = float(segment.words[SEGMENT_EMITTER] & 0xFFFFu) / 65535.0;
        if (t < 1.0 - weight - 0.5 / 65535.0) segment.words[SEGMENT_BASE_WIDTH] = floatBitsToUint(0.0);
    }

    uint emitter = segment.words[SEGMENT_EMITTER] >> 16;
    uint bucket = 0u;
    if (pc.emitters_index != GMR_NO_INDEX && emitter < uint(ribbon_emitters[nonuniformEXT(pc.emitters_index)].entries.length())) {
        BakedRibbonEmitter record = ribbon_emitters[nonuniformEXT(pc.emitters_index)].entries[emitter];
        bucket = record.bucket;
        // The baked word keeps the frame shown, as the live ribbon's word does on top of its
        // shape's first entry; a frame past the shape's last shows the last.
        uint frames = uint(max(record.frame_count, 1.0));
        uint frame = min(segment.words[SEGMENT_SHAPE] & 0x1FFFu, frames - 1u);
        segment.words[SEGMENT_SHAPE] = (segment.words[SEGMENT_SHAPE] & 0xFFFF0000u) | min(record.first_gpu_shape + frame, 0x7FFFu);
    }

    vec3 placed = PlacedPosition(instance, position);
    segment.x = placed.x;
    segment.y = placed.y;
    segment.z = placed.z;
    ribbons[nonuniformEXT(pc.ribbons_index)].entries[Slot(item, bucket)] = segment;
}

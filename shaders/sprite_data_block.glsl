// The records the sprite-data playback and bounds shaders share: the animation manager's 64-byte
// instances, the baked 48-byte sprites and 64-byte ribbon segments as the manager lists them, the
// per-instance offset lists and the 32-byte bounding-box record.
#ifndef GMR_SPRITE_DATA_BLOCK_GLSL
#define GMR_SPRITE_DATA_BLOCK_GLSL

struct AnimationInstance {
    float x, y, z;
    float scale;
    uint sprite_count;
    uint ribbon_segment_count;
    uint frame_count;
    uint first_sprite;
    uint first_ribbon_segment;
    uint info_index;
    float time;
    float duration; // ms
    uint zero;
    uint flags;
    uint reserved[2];
};

// A baked sprite: its centre, its stretch and eight packed words passed on unchanged.
struct BakedSprite {
    float x, y, z;
    float stretch;
    uint words[8];
};

struct BakedSegment {
    float x, y, z;
    float normalized_age;
    uint words[12];
};

struct BoundsRecord {
    vec4 lo; // w unused
    vec4 hi;
};

layout(set = 0, binding = 5, std430) readonly buffer AnimationInstances { AnimationInstance entries[]; } animation_instances[];
layout(set = 0, binding = 5, std430) readonly buffer InstanceOffsets { uint ends[]; } instance_offsets[];
layout(set = 0, binding = 5, std430) readonly buffer BakedSprites { BakedSprite entries[]; } baked_sprites[];
layout(set = 0, binding = 5, std430) readonly buffer BakedSegments { BakedSegment entries[]; } baked_segments[];

// The render instance whose range of the flattened list holds `item`, and the item's place in it.
// The offsets are each instance's end, so the ranges are consecutive; at most ten instances play.
uint FindInstance(uint offsets_index, uint instance_count, uint item, out uint local)
{
    uint start = 0u;
    for (uint k = 0u; k < instance_count; ++k) {
        uint end = instance_offsets[nonuniformEXT(offsets_index)].ends[k];
        if (item < end) {
            local = item - start;
            return k;
        }
        start = end;
    }
    local = 0u;
    return GMR_NO_INDEX;
}

// How far the instance's time lies between the frame before the shown one (0) and the shown one
// (1), measured as the manager picks the frame. A time or length the manager does not play shows
// the frame as it is.
float FrameFraction(AnimationInstance instance)
{
    if (isnan(instance.time) || isinf(instance.time) || isnan(instance.duration) || isinf(instance.duration) ||
        !(instance.duration > 0.0) || !(instance.time >= 0.0))
        return 1.0;
    float p = instance.time / instance.duration * float(instance.frame_count);
    return p - floor(p);
}

vec3 PlacedPosition(AnimationInstance instance, vec3 local_position)
{
    return vec3(instance.x, instance.y, instance.z) + local_position * instance.scale;
}

#endif

// A 48-byte sprite pulled from a storage buffer by its index, as three 16-byte words decoded as
// the vertex input formats would decode them.
#ifndef GMR_SPRITE_BUFFER_GLSL
#define GMR_SPRITE_BUFFER_GLSL

layout(set = 0, binding = 5, std430) readonly buffer SpriteInstances { uvec4 words[]; } sprite_instances[];

SpriteInstance SpriteFromBuffer(uint buffer_index, uint index)
{
    uvec4 a = sprite_instances[buffer_index].words[index * 3u];
    uvec4 b = sprite_instances[buffer_index].words[index * 3u + 1u];
    uvec4 c = sprite_instances[buffer_index].words[index * 3u + 2u];
    SpriteInstance sprite;
    sprite.position_stretch = uintBitsToFloat(a);
    sprite.orientation = vec4(unpackSnorm2x16(b.x), unpackSnorm2x16(b.y));
    sprite.size = vec2(float(b.z & 0xFFFFu), float(b.z >> 16));
    sprite.alignment = unpackSnorm4x8(b.w).xyz;
    sprite.intensity = vec2(float(c.x & 0xFFFFu), float(c.x >> 16));
    sprite.alpha_colour = unpackUnorm4x8(c.y).xyz;
    sprite.image_frame = c.z;
    sprite.captured = c.w;
    return sprite;
}

#define GMR_SPRITE_LINKED 0x8000u             // image frame word: the sprite follows one of the step before
#define GMR_CAPTURED_INDEX_MASK 0x0FFFFFFFu // captured index: that sprite's place in its buffer

// `sprite` as its motion since the step before shapes it: the stretch grows with the distance
// moved, times `distance_scale` (which makes it the distance moved in a step of a set length), and
// a sprite whose vector the library left to the renderer (alignment 0) points the way it moved. A
// sprite with no sprite before it (its first step, or a link that leads outside the
// `previous_count` sprites of `previous_buffer`) has no stretch, and one that has not moved keeps
// its alignment as it is. Recorded sprites come with both already worked out.
SpriteInstance SpriteWithMotion(SpriteInstance sprite, uint previous_buffer, uint previous_count, float distance_scale)
{
    uint previous = sprite.captured & GMR_CAPTURED_INDEX_MASK;
    bool linked = (sprite.image_frame & GMR_SPRITE_LINKED) != 0u && sprite.captured != GMR_NO_INDEX &&
                  previous_buffer != GMR_NO_INDEX && previous < previous_count &&
                  previous < uint(sprite_instances[previous_buffer].words.length()) / 3u;
    if (!linked) {
        sprite.position_stretch.w = 0.0;
        return sprite;
    }
    vec3 before = uintBitsToFloat(sprite_instances[previous_buffer].words[previous * 3u].xyz);
    vec3 moved = sprite.position_stretch.xyz - before;
    float distance = length(moved);
    sprite.position_stretch.w *= distance * distance_scale;
    if (distance > 0.0 && dot(sprite.alignment, sprite.alignment) == 0.0) sprite.alignment = moved / distance;
    return sprite;
}

#endif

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

#endif

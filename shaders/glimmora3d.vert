// The live preview's sprites, pulled from the layer's storage buffer: one draw of six vertices
// per sprite, vertex / 6 the sprite and vertex % 6 the corner of its quad. The software driver
// runs this plain draw's vertex stage about a fifth faster than the same sprites as instances.
#version 450
#include "common.glsl"
#include "particle_draw.glsl"
#include "sprite_vertex.glsl"

// The 48-byte sprite as three 16-byte words, decoded as the vertex input formats would.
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

void main()
{
    uint vertex = uint(gl_VertexIndex);
    gl_Position = SpriteVertex(SpriteFromBuffer(draw.instances_index, vertex / 6u), vertex % 6u);
}

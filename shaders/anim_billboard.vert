// Recorded sprites of the Export window and the sprite-data view, drawn as the live ones, with
// each tiled copy moved by its clip-space offset.
#version 450
#include "common.glsl"
#include "billboard_draw.glsl"
#include "sprite_vertex.glsl"
#include "sprite_attributes.glsl"

void main()
{
    vec4 position = SpriteVertex(SpriteFromAttributes(), uint(gl_VertexIndex) % 6u);
    gl_Position = vec4(position.xy + draw.tile_offset * position.w, position.zw);
}

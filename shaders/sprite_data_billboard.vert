// The sprite-data playback's billboards, pulled from "Billboard Instances" as the live preview
// pulls its sprites: one draw of six vertices per billboard, each tiled copy moved by its
// clip-space offset. The software driver draws these far faster than the same billboards as
// instances.
#version 450
#include "common.glsl"
#include "billboard_draw.glsl"
#include "sprite_vertex.glsl"
#include "sprite_buffer.glsl"

void main()
{
    uint vertex = uint(gl_VertexIndex);
    vec4 position = SpriteVertex(SpriteFromBuffer(draw.billboards_index, vertex / 6u), vertex % 6u);
    gl_Position = vec4(position.xy + draw.tile_offset * position.w, position.zw);
}

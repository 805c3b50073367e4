// The live preview's sprites, pulled from the layer's storage buffer: one draw of six vertices
// per sprite, vertex / 6 the sprite and vertex % 6 the corner of its quad. The software driver
// runs this plain draw's vertex stage about a fifth faster than the same sprites as instances.
// Each sprite is shaped by how it moved since the stage step before, read from that step's buffer,
// its stretch by that distance scaled to a step of a 60th of a second.
#version 450
#include "common.glsl"
#include "particle_draw.glsl"
#include "sprite_vertex.glsl"
#include "sprite_buffer.glsl"

void main()
{
    uint vertex = uint(gl_VertexIndex);
    SpriteInstance sprite = SpriteFromBuffer(draw.instances_index, vertex / 6u);
    sprite = SpriteWithMotion(sprite, draw.previous_instances_index, draw.previous_sprite_count, draw.motion_stretch_scale);
    gl_Position = SpriteVertex(sprite, vertex % 6u);
}

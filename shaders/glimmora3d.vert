// The live preview's sprites: one camera-facing or aligned quad per 48-byte sprite instance.
#version 450
#include "common.glsl"
#include "particle_draw.glsl"
#include "sprite_vertex.glsl"

void main() { gl_Position = SpriteVertex(); }

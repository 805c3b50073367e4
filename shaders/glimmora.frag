// A sprite's pixels: the shape frame from the atlas, tinted by the emitter's colour ramp,
// premultiplied for the ONE, ONE_MINUS_SRC_ALPHA blend.
#version 450
#include "common.glsl"
#include "particle_draw.glsl"
#include "sprite_inputs.glsl"

void main()
{
    out_colour = ShadeSprite();
}

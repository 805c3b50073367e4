// Recorded sprites' pixels, shaded as the live preview shades them.
#version 450
#include "common.glsl"
#include "billboard_draw.glsl"
#include "sprite_inputs.glsl"

void main()
{
    out_colour = ShadeSprite();
}

// Recorded sprites' alpha alone, as grey: the alpha channel of an exported sheet.
#version 450
#include "common.glsl"
#include "billboard_draw.glsl"
#include "sprite_inputs.glsl"

void main()
{
    float alpha = ShadeSprite().a;
    out_colour = vec4(vec3(alpha), alpha);
}

// Recorded sprites as a solid silhouette: full colour wherever the shape covers, for masks.
#version 450
#include "common.glsl"
#include "billboard_draw.glsl"
#include "sprite_inputs.glsl"

void main()
{
    vec4 colour = ShadeSprite();
    float coverage = colour.a > 0.0 ? 1.0 : 0.0;
    out_colour = vec4(min(colour.rgb, vec3(1.0)) * coverage, coverage);
}

// A ribbon's pixels, shaded as a sprite's: its shape frame tinted by the emitter's colour ramp,
// brightened by the intensity, with the curved alpha and sharpness, premultiplied. An intensity of
// 0 (a hidden emitter, or a ribbon not yet updated) draws nothing.
#version 450
#include "common.glsl"
#include "ribbon_block.glsl"

layout(location = 0) in vec3 in_uv;
layout(location = 1) in vec4 in_ramp_colour;
layout(location = 2) in vec3 in_alpha; // intensity, curved alpha, sharpness
layout(location = 0) out vec4 out_colour;

void main()
{
    if (in_alpha.x <= 0.0) {
        out_colour = vec4(0.0);
        return;
    }
    vec4 texel = SampleArray(ribbon.shape_atlas_index, ribbon.sampler_index, in_uv, vec4(1.0));
    out_colour = SpriteColour(texel, in_ramp_colour, in_alpha.x, in_alpha.y, in_alpha.z);
}

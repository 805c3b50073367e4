// A ribbon's pixels: its shape frame brightened by the segment's intensity, premultiplied. An
// intensity of 0 (a hidden emitter) draws nothing.
#version 450
#include "common.glsl"
#include "ribbon_block.glsl"

layout(location = 0) in vec3 in_uv;
layout(location = 1) in float in_intensity;
layout(location = 0) out vec4 out_colour;

void main()
{
    vec4 texel = SampleArray(ribbon.shape_atlas_index, ribbon.sampler_index, in_uv, vec4(1.0));
    float alpha = texel.a * min(in_intensity, 1.0);
    out_colour = vec4(texel.rgb * in_intensity * alpha, alpha);
}

// The colour editor's shape preview: one shape frame shaded with the emitter's colour ramp and
// alpha values at the previewed time, over the whole viewport.
#version 450
#include "common.glsl"

// The 56-byte shape-preview block.
layout(push_constant) uniform ShapePreview {
    uint shape_atlas_index;
    float u_min, v_min, u_max, v_max; // the frame in the atlas
    uint sampler_index;
    uint color_ramp_index;
    uint ramp_row;
    uint ramp_bitmap;
    float curved_alpha;
    float alpha_sharpness;
    float intensity;
    float gradient_position;
    uint atlas_layer;
} preview;

layout(location = 0) in vec2 in_uv; // 0 to 1 over the viewport, from the full-screen triangle
layout(location = 0) out vec4 out_colour;

void main()
{
    vec2 uv = mix(vec2(preview.u_min, preview.v_min), vec2(preview.u_max, preview.v_max), in_uv);
    vec4 texel = SampleArray(preview.shape_atlas_index, preview.sampler_index, vec3(uv, float(preview.atlas_layer)), vec4(1.0));
    vec3 ramp_uv = vec3((preview.gradient_position * 255.0 + 0.5) / 256.0, (float(preview.ramp_row) + 0.5) / 256.0,
                        float(preview.ramp_bitmap));
    vec4 ramp = SampleArray(preview.color_ramp_index, preview.sampler_index, ramp_uv, vec4(1.0));
    out_colour = SpriteColour(texel, ramp, preview.intensity, preview.curved_alpha, preview.alpha_sharpness);
}

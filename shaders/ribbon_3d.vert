// Ribbon vertices as the ribbon compute wrote them, into the preview's clip space (moved by the
// tile offset for a tiled copy), with the atlas place of their shape frame and their colour-ramp
// texel, sampled here as the sprite vertex shaders sample theirs.
#version 450
#include "common.glsl"
#include "ribbon_block.glsl"

layout(location = 0) in vec3 in_position;
layout(location = 1) in uint in_alpha;     // curved alpha (bits 0-15), alpha sharpness (16-31)
layout(location = 2) in vec2 in_uv;
layout(location = 3) in uint in_shape;     // GPU shape entry (bits 0-14), ramp bitmap (16-23), ramp row (24-31)
layout(location = 4) in uint in_intensity; // intensity (bits 0-15), ramp position (16-31)

layout(location = 0) out vec3 out_uv;
layout(location = 1) out vec4 out_ramp_colour;
layout(location = 2) out vec3 out_alpha; // intensity, curved alpha, sharpness

// The library packs a ribbon's over-life values as signed 16-bit fields of value x 255.9921875.
float Overtime16(uint word, uint shift)
{
    return float(int(word << (16u - shift)) >> 16) / 255.9921875;
}

void main()
{
    mat4 view = uniforms[nonuniformEXT(ribbon.uniform_index)].view;
    mat4 projection = uniforms[nonuniformEXT(ribbon.uniform_index)].projection;
    vec4 position = projection * view * vec4(in_position, 1.0);
    gl_Position = vec4(position.xy + ribbon.tile_offset * position.w, position.zw);
    vec4 uv = vec4(0.0, 0.0, 1.0, 1.0);
    float layer = 0.0;
    if (ribbon.gpu_shape_index != GMR_NO_INDEX) {
        GpuShape shape = gpu_shapes[nonuniformEXT(ribbon.gpu_shape_index)].entries[in_shape & 0x7FFFu];
        uv = shape.uv;
        layer = float(shape.layer);
    }
    out_uv = vec3(mix(uv.x, uv.z, in_uv.x), mix(uv.y, uv.w, in_uv.y), layer);

    // The ramp texel as a sprite's: its position along the row at the ribbon's age, its row and
    // bitmap from the emitter's ramp.
    float ramp_position = clamp(Overtime16(in_intensity, 16u), 0.0, 1.0) * 255.0;
    vec2 ramp_uv = vec2((ramp_position + 0.5) / 256.0, (float(in_shape >> 24) + 0.5) / 256.0);
    float ramp_layer = float((in_shape >> 16) & 0xFFu);
    out_ramp_colour = SampleArrayBase(ribbon.color_ramp_index, ribbon.sampler_index, vec3(ramp_uv, ramp_layer), vec4(1.0));
    out_alpha = vec3(float(in_intensity & 0xFFFFu) / 255.9921875, clamp(Overtime16(in_alpha, 0u), 0.0, 1.0),
                     clamp(Overtime16(in_alpha, 16u), 0.0, 1.0));
}

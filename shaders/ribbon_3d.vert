// Ribbon vertices as the ribbon compute wrote them, into the preview's clip space (moved by the
// tile offset for a tiled copy), with the atlas place of their shape frame.
#version 450
#include "common.glsl"
#include "ribbon_block.glsl"

layout(location = 0) in vec3 in_position;
layout(location = 1) in uint in_color;
layout(location = 2) in vec2 in_uv;
layout(location = 3) in uint in_shape;
layout(location = 4) in uint in_intensity;

layout(location = 0) out vec3 out_uv;
layout(location = 1) out float out_intensity;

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
    out_intensity = float(in_intensity & 0xFFFFu) / 255.9921875;
}

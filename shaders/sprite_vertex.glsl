// The body of the sprite vertex shaders: the instance attributes of the 48-byte sprite and the
// corner of its quad this vertex is. Needs `draw` declared first.
layout(location = 0) in vec4 in_position_stretch;
layout(location = 1) in vec4 in_orientation;
layout(location = 2) in vec2 in_size;
layout(location = 3) in vec3 in_alignment;
layout(location = 4) in vec2 in_intensity;
layout(location = 5) in vec3 in_alpha_colour;
layout(location = 6) in uint in_image_frame;
layout(location = 7) in uint in_captured;

layout(location = 0) out vec3 out_uv;
layout(location = 1) out vec3 out_ramp;
layout(location = 2) out vec3 out_alpha;

// The clip position of this vertex's corner.
vec4 SpriteVertex()
{
    vec2 corner = kSpriteCorners[gl_VertexIndex % 6];
    SpriteProperties properties = SpritePropertiesOf(draw.properties_index, in_image_frame);
    mat4 view = uniforms[nonuniformEXT(draw.uniform_index)].view;
    mat4 projection = uniforms[nonuniformEXT(draw.uniform_index)].projection;
    vec3 world = SpriteCorner(corner, in_position_stretch, in_orientation, in_size, in_alignment, properties, view);
    SpriteVarying v = SpriteFragmentInputs(corner, in_image_frame, in_intensity, in_alpha_colour, draw.gpu_shape_index, properties);
    out_uv = v.uv;
    out_ramp = vec3(v.ramp_uv, v.ramp_layer);
    out_alpha = vec3(v.intensity, v.curved_alpha, v.alpha_sharpness);
    return projection * view * vec4(world, 1.0);
}

// The body of the sprite vertex shaders: one 48-byte sprite, however the shader read it, and the
// corner of its quad this vertex is. Needs `draw` declared first.

// A sprite's fields as its vertex input formats give them. The 16-bit size and intensity may
// arrive signed (a scaled attribute) or unsigned (read from a buffer): Unsigned16 takes either.
struct SpriteInstance {
    vec4 position_stretch;
    vec4 orientation;   // quaternion
    vec2 size;
    vec3 alignment;
    vec2 intensity;
    vec3 alpha_colour;  // curved alpha, sharpness, colour-ramp position
    uint image_frame;
    uint captured;
};

layout(location = 0) out vec3 out_uv;
// The colour-ramp texel is the same over the whole sprite: it is sampled once per vertex, not
// once per pixel.
layout(location = 1) flat out vec4 out_ramp_colour;
layout(location = 2) flat out vec3 out_alpha; // the same over the whole sprite too

// The clip position of corner `corner_index` (0 to 5) of `sprite`'s two triangles.
vec4 SpriteVertex(SpriteInstance sprite, uint corner_index)
{
    vec2 corner = kSpriteCorners[corner_index];
    SpriteProperties properties = SpritePropertiesOf(draw.properties_index, sprite.image_frame);
    mat4 view = uniforms[draw.uniform_index].view;
    mat4 projection = uniforms[draw.uniform_index].projection;
    vec3 world = SpriteCorner(corner, sprite.position_stretch, sprite.orientation, sprite.size, sprite.alignment,
                              properties, view);
    SpriteVarying v = SpriteFragmentInputs(corner, sprite.image_frame, sprite.intensity, sprite.alpha_colour,
                                           draw.gpu_shape_index, properties);
    out_uv = v.uv;
    out_ramp_colour = SampleArrayBase(draw.color_ramp_index, draw.sampler_index, vec3(v.ramp_uv, v.ramp_layer), vec4(1.0));
    out_alpha = vec3(v.intensity, v.curved_alpha, v.alpha_sharpness);
    return projection * view * vec4(world, 1.0);
}

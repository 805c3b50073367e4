// The sprite fragment shaders' inputs, as the sprite vertex shaders write them.
layout(location = 0) in vec3 in_uv;
layout(location = 1) flat in vec4 in_ramp_colour;
layout(location = 2) flat in vec3 in_alpha; // intensity, curved alpha, sharpness
layout(location = 0) out vec4 out_colour;

vec4 ShadeSprite()
{
    vec4 texel = SampleArray(draw.shape_atlas_index, draw.sampler_index, in_uv, vec4(1.0));
    return SpriteColour(texel, in_ramp_colour, in_alpha.x, in_alpha.y, in_alpha.z);
}

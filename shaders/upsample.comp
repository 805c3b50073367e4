#version 460
// One level up the bloom chain: a 3 x 3 tent filter of the coarser climbed level, averaged with
// the matching downsampled level, so finer levels weigh more and the glow keeps its energy.
#include "common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 6, rgba16f) uniform writeonly image2D storage_images[];

// The image and sampler indexes come from push constants, the same for every invocation, so
// they are used without nonuniformEXT: on the software driver a sample through a non-uniform
// index costs far more.
layout(push_constant) uniform Upsample {
    uint destination_index; // Upsampler level i, binding 6
    uint coarser_index;     // Upsampler level i + 1, binding 1
    uint downsampled_index; // Downsampler level i + 1, binding 1
    uint sampler_index;
    uint zero[2];
} up;

vec3 Tap(uint image_index, vec2 at)
{
    return textureLod(sampler2D(textures[image_index], samplers[up.sampler_index]), at, 0.0).rgb;
}

void main()
{
    if (up.destination_index == GMR_NO_INDEX || up.coarser_index == GMR_NO_INDEX ||
        up.downsampled_index == GMR_NO_INDEX || up.sampler_index == GMR_NO_INDEX) return;
    ivec2 size = imageSize(storage_images[up.destination_index]);
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (pixel.x >= size.x || pixel.y >= size.y) return;
    vec2 uv = (vec2(pixel) + 0.5) / vec2(size);
    vec2 texel = 1.0 / vec2(textureSize(sampler2D(textures[up.coarser_index],
                                                  samplers[up.sampler_index]), 0));
    vec3 tent = Tap(up.coarser_index, uv) * 4.0;
    tent += (Tap(up.coarser_index, uv + vec2(texel.x, 0.0)) + Tap(up.coarser_index, uv - vec2(texel.x, 0.0)) +
             Tap(up.coarser_index, uv + vec2(0.0, texel.y)) + Tap(up.coarser_index, uv - vec2(0.0, texel.y))) * 2.0;
    tent += Tap(up.coarser_index, uv + texel) + Tap(up.coarser_index, uv - texel) +
            Tap(up.coarser_index, uv + vec2(texel.x, -texel.y)) + Tap(up.coarser_index, uv + vec2(-texel.x, texel.y));
    tent /= 16.0;
    vec3 level = Tap(up.downsampled_index, uv);
    imageStore(storage_images[up.destination_index], pixel, vec4((tent + level) * 0.5, 1.0));
}

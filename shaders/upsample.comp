#version 460
// One level up the bloom chain (bloom_climb.glsl), stored into the Upsampler's level i. The last
// step, to full size, is the composite's.
#include "bloom_climb.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 6, rgba16f) uniform writeonly image2D storage_images[];

layout(push_constant) uniform Upsample {
    uint destination_index; // Upsampler level i, binding 6
    uint coarser_index;     // Upsampler level i + 1, binding 1
    uint downsampled_index; // Downsampler level i + 1, binding 1
    uint sampler_index;
    uint zero[2];
} up;

void main()
{
    if (up.destination_index == GMR_NO_INDEX || up.coarser_index == GMR_NO_INDEX ||
        up.downsampled_index == GMR_NO_INDEX || up.sampler_index == GMR_NO_INDEX) return;
    ivec2 size = imageSize(storage_images[up.destination_index]);
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (pixel.x >= size.x || pixel.y >= size.y) return;
    vec2 uv = (vec2(pixel) + 0.5) / vec2(size);
    vec3 climbed = ClimbBloom(up.coarser_index, up.downsampled_index, up.sampler_index, uv);
    imageStore(storage_images[up.destination_index], pixel, vec4(climbed, 1.0));
}

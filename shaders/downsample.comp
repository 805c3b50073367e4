#version 460
// One level down the bloom chain: a 13-tap filter (a box of four overlapping 4 x 4 boxes) of
// the level above. The first level also keeps only what is brighter than the threshold, with a
// soft knee so highlights do not switch on abruptly.
#include "common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 6, rgba16f) uniform writeonly image2D storage_images[];

layout(push_constant) uniform Downsample {
    uint destination_index; // binding 6
    uint source_index;      // binding 1
    uint zero;
    uint sampler_index;
    float threshold;
    float knee;
} down;

vec3 Tap(vec2 at)
{
    return textureLod(sampler2D(textures[down.source_index], samplers[down.sampler_index]),
                      at, 0.0).rgb;
}

vec3 Prefilter(vec3 c)
{
    float brightness = max(c.r, max(c.g, c.b));
    float knee = max(down.knee, 0.0);
    float soft = clamp(brightness - down.threshold + knee, 0.0, 2.0 * knee);
    soft = knee > 0.0 ? soft * soft / (4.0 * knee + 1.0e-5) : 0.0;
    float contribution = max(soft, brightness - down.threshold) / max(brightness, 1.0e-5);
    return c * contribution;
}

void main()
{
    if (down.destination_index == GMR_NO_INDEX || down.source_index == GMR_NO_INDEX || down.sampler_index == GMR_NO_INDEX) return;
    ivec2 size = imageSize(storage_images[down.destination_index]);
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (pixel.x >= size.x || pixel.y >= size.y) return;
    vec2 uv = (vec2(pixel) + 0.5) / vec2(size);
    vec2 texel = 1.0 / vec2(textureSize(sampler2D(textures[down.source_index],
                                                  samplers[down.sampler_index]), 0));

    vec3 a = Tap(uv + texel * vec2(-2.0, -2.0));
    vec3 b = Tap(uv + texel * vec2(0.0, -2.0));
    vec3 c = Tap(uv + texel * vec2(2.0, -2.0));
    vec3 d = Tap(uv + texel * vec2(-2.0, 0.0));
    vec3 e = Tap(uv);
    vec3 f = Tap(uv + texel * vec2(2.0, 0.0));
    vec3 g = Tap(uv + texel * vec2(-2.0, 2.0));
    vec3 h = Tap(uv + texel * vec2(0.0, 2.0));
    vec3 i = Tap(uv + texel * vec2(2.0, 2.0));
    vec3 j = Tap(uv + texel * vec2(-1.0, -1.0));
    vec3 k = Tap(uv + texel * vec2(1.0, -1.0));
    vec3 l = Tap(uv + texel * vec2(-1.0, 1.0));
    vec3 m = Tap(uv + texel * vec2(1.0, 1.0));
    vec3 result = e * 0.125 + (a + c + g + i) * 0.03125 + (b + d + f + h) * 0.0625 + (j + k + l + m) * 0.125;

    if (down.threshold > 0.0 || down.knee > 0.0) result = Prefilter(result);
    imageStore(storage_images[down.destination_index], pixel, vec4(max(result, vec3(0.0)), 1.0));
}

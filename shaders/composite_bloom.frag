#version 460
// The bloom composite: the scene plus the climbed bloom chain, written over the composite target.
// Glow over empty parts of the scene raises the alpha too, so it shows over the background.
#include "common.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

// The image and sampler indexes come from push constants, the same for every invocation, so
// they are used without nonuniformEXT: on the software driver a sample through a non-uniform
// index costs far more.
layout(push_constant) uniform FinalRender {
    uint scene_index; // binding 1
    uint bloom_index; // binding 1, the Upsampler's level 0
    uint sampler_index;
    float bloom_alpha;
} composite;

vec4 Sample(uint image_index, vec2 at)
{
    if (image_index == GMR_NO_INDEX || composite.sampler_index == GMR_NO_INDEX) return vec4(0.0);
    return textureLod(sampler2D(textures[image_index], samplers[composite.sampler_index]),
                      at, 0.0);
}

void main()
{
    vec4 scene = Sample(composite.scene_index, uv);
    vec3 bloom = Sample(composite.bloom_index, uv).rgb * max(composite.bloom_alpha, 0.0);
    float glow = clamp(max(bloom.r, max(bloom.g, bloom.b)), 0.0, 1.0);
    colour = vec4(scene.rgb + bloom, clamp(scene.a + glow * (1.0 - scene.a), 0.0, 1.0));
}

#version 460
// The bloom composite: the scene plus the climbed bloom chain, written over the composite target.
// Glow over empty parts of the scene raises the alpha too, so it shows over the background.
// The chain's last step up, to full size, is taken here (bloom_climb.glsl) at the pixel centres a
// dispatch would use and rounded to half floats as that level's image would hold it, so the
// level is never stored.
#include "bloom_climb.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

layout(push_constant) uniform FinalRender {
    uint scene_index;       // binding 1
    uint coarser_index;     // binding 1, the Upsampler's level 1
    uint downsampled_index; // binding 1, the Downsampler's level 1
    uint sampler_index;
    float bloom_alpha;
    uint zero;
} composite;

// Nothing without both level-1 images: a chain of one level has no glow.
vec3 Bloom()
{
    if (composite.coarser_index == GMR_NO_INDEX || composite.downsampled_index == GMR_NO_INDEX) return vec3(0.0);
    vec2 size = vec2(textureSize(sampler2D(textures[composite.scene_index], samplers[composite.sampler_index]), 0));
    vec3 level = ClimbBloom(composite.coarser_index, composite.downsampled_index, composite.sampler_index,
                            gl_FragCoord.xy / size);
    return vec3(unpackHalf2x16(packHalf2x16(level.rg)), unpackHalf2x16(packHalf2x16(vec2(level.b, 0.0))).x);
}

void main()
{
    if (composite.scene_index == GMR_NO_INDEX || composite.sampler_index == GMR_NO_INDEX) {
        colour = vec4(0.0);
        return;
    }
    vec4 scene = textureLod(sampler2D(textures[composite.scene_index], samplers[composite.sampler_index]), uv, 0.0);
    vec3 bloom = Bloom() * max(composite.bloom_alpha, 0.0);
    float glow = clamp(max(bloom.r, max(bloom.g, bloom.b)), 0.0, 1.0);
    colour = vec4(scene.rgb + bloom, clamp(scene.a + glow * (1.0 - scene.a), 0.0, 1.0));
}

// One step up the bloom chain, shared by the upsampling dispatches and the composite, which takes
// the last step itself: a 3 x 3 tent filter of the coarser climbed level, averaged with the
// matching downsampled level, so finer levels weigh more and the glow keeps its energy.
#ifndef GMR_BLOOM_CLIMB_GLSL
#define GMR_BLOOM_CLIMB_GLSL

#include "common.glsl"

vec3 ClimbTap(uint image_index, uint sampler_index, vec2 at)
{
    return textureLod(sampler2D(textures[image_index], samplers[sampler_index]), at, 0.0).rgb;
}

// The climbed level at `at` (a pixel centre of the finer level, in 0..1).
vec3 ClimbBloom(uint coarser, uint downsampled, uint sampler_index, vec2 at)
{
    vec2 texel = 1.0 / vec2(textureSize(sampler2D(textures[coarser], samplers[sampler_index]), 0));
    vec3 tent = ClimbTap(coarser, sampler_index, at) * 4.0;
    tent += (ClimbTap(coarser, sampler_index, at + vec2(texel.x, 0.0)) +
             ClimbTap(coarser, sampler_index, at - vec2(texel.x, 0.0)) +
             ClimbTap(coarser, sampler_index, at + vec2(0.0, texel.y)) +
             ClimbTap(coarser, sampler_index, at - vec2(0.0, texel.y))) * 2.0;
    tent += ClimbTap(coarser, sampler_index, at + texel) + ClimbTap(coarser, sampler_index, at - texel) +
            ClimbTap(coarser, sampler_index, at + vec2(texel.x, -texel.y)) +
            ClimbTap(coarser, sampler_index, at + vec2(-texel.x, texel.y));
    tent /= 16.0;
    vec3 level = ClimbTap(downsampled, sampler_index, at);
    return (tent + level) * 0.5;
}

#endif

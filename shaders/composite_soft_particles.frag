#version 460
// Lays a premultiplied particle image over a scene image: particles fade where the scene's
// alpha says something solid stands in front of them.
#include "common.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

layout(push_constant) uniform SoftComposite {
    uint particles_index; // binding 1
    uint scene_index;     // binding 1
    uint sampler_index;
    float softness;
} soft;

vec4 Sample(uint image_index, vec2 at)
{
    if (image_index == GMR_NO_INDEX || soft.sampler_index == GMR_NO_INDEX) return vec4(0.0);
    return textureLod(sampler2D(textures[nonuniformEXT(image_index)], samplers[nonuniformEXT(soft.sampler_index)]), at, 0.0);
}

void main()
{
    vec4 particles = Sample(soft.particles_index, uv);
    vec4 scene = Sample(soft.scene_index, uv);
    float keep = 1.0 - clamp(scene.a * soft.softness, 0.0, 1.0);
    particles *= keep;
    colour = vec4(particles.rgb + scene.rgb * (1.0 - particles.a), particles.a + scene.a * (1.0 - particles.a));
}

#version 460
// Post-processing of the preview: the HDR scene (premultiplied) is blurred towards the effect,
// sharpened, split into colour fringes, exposed and tonemapped, graded (lift, gamma, gain,
// contrast, saturation), laid over the background or the export's magenta key, and vignetted.
#include "common.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

layout(push_constant) uniform Tonemap {
    uint scene_index;      // binding 3
    uint background_index; // binding 3
    uint sampler_index;
    float exposure;
    float white_point;
    float contrast;
    float saturation;
    float vignette_strength;
    float vignette_radius;
    float chromatic_aberration;
    float lift_r, lift_g, lift_b;
    float gamma_r, gamma_g, gamma_b;
    float gain_r, gain_g, gain_b;
    float radial_blur;
    vec2 blur_centre;
    float blur_falloff;
    float blur_radius;
    float blur_radius_falloff;
    float sharpen;
    float inverse_width;
    float inverse_height;
    uint magenta_mask;
    uint has_background;
} post;

const int kBlurSamples = 12;

vec4 Scene(vec2 at)
{
    return SampleArray(post.scene_index, post.sampler_index, vec3(at, 0.0), vec4(0.0));
}

// The scene with its colour channels pulled apart towards the edges.
vec4 Fringed(vec2 at)
{
    if (post.chromatic_aberration <= 0.0) return Scene(at);
    vec2 offset = (at - 0.5) * post.chromatic_aberration * 0.02;
    vec4 centre = Scene(at);
    return vec4(Scene(at + offset).r, centre.g, Scene(at - offset).b, centre.a);
}

// A zoom blur towards the blur centre, strongest outside the blur radius.
vec4 RadialBlurred(vec2 at)
{
    vec4 sharp = Fringed(at);
    if (post.radial_blur <= 0.0) return sharp;
    vec2 to_centre = post.blur_centre - at;
    float distance_to_centre = length(to_centre);
    float inner = max(post.blur_radius - post.blur_radius_falloff, 0.0) * 0.5;
    float outer = max(post.blur_radius * 0.5, inner + 1.0e-3);
    float mask = smoothstep(inner, outer, distance_to_centre);
    vec4 sum = vec4(0.0);
    float weight_sum = 0.0;
    for (int i = 0; i < kBlurSamples; ++i) {
        float t = float(i) / float(kBlurSamples - 1);
        float weight = pow(1.0 - t, max(post.blur_falloff, 0.0));
        sum += Fringed(at + to_centre * t * post.radial_blur * 0.25) * weight;
        weight_sum += weight;
    }
    return mix(sharp, sum / max(weight_sum, 1.0e-4), mask);
}

vec3 Graded(vec3 hdr)
{
    vec3 c = max(hdr * post.exposure, vec3(0.0));
    // Reinhard with a white point: values at the white point map to 1.
    float white = max(post.white_point, 1.0e-3);
    c = c * (1.0 + c / (white * white)) / (1.0 + c);
    vec3 lift = vec3(post.lift_r, post.lift_g, post.lift_b);
    vec3 gamma = max(vec3(post.gamma_r, post.gamma_g, post.gamma_b), vec3(1.0e-3));
    vec3 gain = vec3(post.gain_r, post.gain_g, post.gain_b);
    c = gain * (c + lift * (1.0 - c));
    c = pow(max(c, vec3(0.0)), 1.0 / gamma);
    c = (c - 0.5) * post.contrast + 0.5;
    float luma = dot(c, vec3(0.2126, 0.7152, 0.0722));
    c = mix(vec3(luma), c, post.saturation);
    return clamp(c, 0.0, 1.0);
}

void main()
{
    vec4 scene = RadialBlurred(uv);
    if (post.sharpen > 0.0) {
        vec2 texel = vec2(post.inverse_width, post.inverse_height);
        vec4 around = Scene(uv + vec2(texel.x, 0.0)) + Scene(uv - vec2(texel.x, 0.0)) +
                      Scene(uv + vec2(0.0, texel.y)) + Scene(uv - vec2(0.0, texel.y));
        scene = max(scene + (scene * 4.0 - around) * post.sharpen * 0.25, vec4(0.0));
    }
    float alpha = clamp(scene.a, 0.0, 1.0);
    // Premultiplied: grade the colour the sprites carry, then lay it over what is behind.
    vec3 graded = alpha > 0.0 || dot(scene.rgb, scene.rgb) > 0.0 ? Graded(scene.rgb) : vec3(0.0);
    vec3 behind = vec3(0.0);
    if (post.magenta_mask != 0u) {
        behind = vec3(1.0, 0.0, 1.0);
    } else if (post.has_background != 0u) {
        behind = SampleArray(post.background_index, post.sampler_index, vec3(uv, 0.0), vec4(0.0, 0.0, 0.0, 1.0)).rgb;
    }
    vec3 result = graded + behind * (1.0 - alpha);
    if (post.vignette_strength > 0.0 && post.magenta_mask == 0u) {
        float from_centre = length(uv - 0.5) * 1.41421356;
        float vignette = smoothstep(post.vignette_radius, post.vignette_radius + 0.5, from_centre);
        result *= 1.0 - vignette * clamp(post.vignette_strength, 0.0, 1.0);
    }
    // With nothing behind it (the flip-book export), the scene's own coverage goes out with the
    // colour for the export's alpha; laid over a background or the mask the result is opaque.
    float coverage = post.magenta_mask == 0u && post.has_background == 0u ? alpha : 1.0;
    colour = vec4(clamp(result, 0.0, 1.0), coverage);
}

#version 460
// "Correct Alpha": one finished export frame into its place in the sheet. The post-processed frame
// holds the effect's light laid over black (premultiplied) and the scene's coverage in its alpha.
// With transparency the alpha is the larger of that coverage and the light itself (the brightest
// channel): additive sprites and bloom glow give light without coverage and would otherwise be
// cut away, dark smoke gives coverage without light. The colour is divided by that alpha again.
// Without transparency the frame stays laid over black and opaque. The colour option then keeps
// the colour, makes it one colour (white with transparency, else the light as grey) or makes it
// grey by its luminance.
#extension GL_EXT_nonuniform_qualifier : require
#extension GL_EXT_samplerless_texture_functions : require

#define GMR_NO_INDEX 0xFFFFFFFFu
#define COLOR_OPTION_MASK 0xFFu
#define TRANSPARENT_BIT 0x100u

layout(local_size_x = 16, local_size_y = 16) in;
// The frame is read as a sampled image, texel by texel; the sheet is written as storage.
layout(set = 0, binding = 1) uniform texture2D frames[];
layout(set = 0, binding = 6, rgba8) uniform writeonly image2D sheets[];

layout(push_constant) uniform CorrectAlpha {
    uint frame_x;
    uint frame_y;
    uint color_option; // low byte: 0 full colour, 1 one colour with alpha, 2 grey scale; bit 8: transparency
    uint source_index; // binding 1
    uint sheet_index;  // binding 6
} block;

void main()
{
    if (block.source_index == GMR_NO_INDEX || block.sheet_index == GMR_NO_INDEX) return;
    // The dispatch rounds the frame up to whole groups: the spare invocations stop here, and so
    // does any part of a frame that would lie past the sheet's edge.
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    ivec2 frame_size = textureSize(frames[nonuniformEXT(block.source_index)], 0);
    if (pixel.x >= frame_size.x || pixel.y >= frame_size.y) return;
    ivec2 at = ivec2(uvec2(block.frame_x, block.frame_y)) + pixel;
    ivec2 sheet_size = imageSize(sheets[nonuniformEXT(block.sheet_index)]);
    if (at.x < 0 || at.y < 0 || at.x >= sheet_size.x || at.y >= sheet_size.y) return;

    vec4 texel = clamp(texelFetch(frames[nonuniformEXT(block.source_index)], pixel, 0), 0.0, 1.0);
    vec3 c = texel.rgb;
    float light = max(c.r, max(c.g, c.b));
    float alpha = max(texel.a, light);
    float luma = dot(c, vec3(0.2126, 0.7152, 0.0722));
    uint option = block.color_option & COLOR_OPTION_MASK;
    vec4 result;
    if ((block.color_option & TRANSPARENT_BIT) != 0u) {
        if (alpha <= 0.0) {
            result = vec4(0.0);
        } else if (option == 1u) {
            result = vec4(1.0, 1.0, 1.0, alpha);
        } else if (option == 2u) {
            result = vec4(vec3(min(luma / alpha, 1.0)), alpha);
        } else {
            result = vec4(min(c / alpha, vec3(1.0)), alpha);
        }
    } else if (option == 1u) {
        result = vec4(vec3(light), 1.0);
    } else if (option == 2u) {
        result = vec4(vec3(luma), 1.0);
    } else {
        result = vec4(c, 1.0);
    }
    imageStore(sheets[nonuniformEXT(block.sheet_index)], at, result);
}

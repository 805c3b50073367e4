#version 460
// "Correct Alpha": one finished export frame into its place in the sheet. The tonemapped frame is
// opaque, the effect's light laid over black; with transparency its alpha is taken back from the
// light itself (the brightest channel), so additive glow and bloom fade out instead of ending in
// a black fringe, and the colour is divided by it again. The colour option then keeps the colour,
// makes it white (alpha carries everything) or makes it grey by its luminance.
#extension GL_EXT_nonuniform_qualifier : require

#define GMR_NO_INDEX 0xFFFFFFFFu
#define COLOR_OPTION_MASK 0xFFu
#define TRANSPARENT_BIT 0x100u

layout(local_size_x = 16, local_size_y = 16) in;
// Two views of the storage-image binding: the frame in half floats, the sheet in bytes.
layout(set = 0, binding = 6, rgba16f) uniform readonly image2D frames[];
layout(set = 0, binding = 6, rgba8) uniform writeonly image2D sheets[];

layout(push_constant) uniform CorrectAlpha {
    uint frame_x;
    uint frame_y;
    uint color_option; // low byte: 0 full colour, 1 one colour with alpha, 2 grey scale; bit 8: transparency
    uint source_index;
    uint sheet_index;
} block;

void main()
{
    if (block.source_index == GMR_NO_INDEX || block.sheet_index == GMR_NO_INDEX) return;
    // The dispatch rounds the frame up to whole groups: the spare invocations stop here, and so
    // does any part of a frame that would lie past the sheet's edge.
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    ivec2 frame_size = imageSize(frames[nonuniformEXT(block.source_index)]);
    if (pixel.x >= frame_size.x || pixel.y >= frame_size.y) return;
    ivec2 at = ivec2(uvec2(block.frame_x, block.frame_y)) + pixel;
    ivec2 sheet_size = imageSize(sheets[nonuniformEXT(block.sheet_index)]);
    if (at.x < 0 || at.y < 0 || at.x >= sheet_size.x || at.y >= sheet_size.y) return;

    vec3 c = clamp(imageLoad(frames[nonuniformEXT(block.source_index)], pixel).rgb, 0.0, 1.0);
    float light = max(c.r, max(c.g, c.b));
    float luma = dot(c, vec3(0.2126, 0.7152, 0.0722));
    uint option = block.color_option & COLOR_OPTION_MASK;
    vec4 result;
    if ((block.color_option & TRANSPARENT_BIT) != 0u) {
        if (light <= 0.0) {
            result = vec4(0.0);
        } else if (option == 1u) {
            result = vec4(1.0, 1.0, 1.0, light);
        } else if (option == 2u) {
            result = vec4(vec3(min(luma / light, 1.0)), light);
        } else {
            result = vec4(c / light, light);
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

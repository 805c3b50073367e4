#version 460
// The floor: a checker of the background colour and half of it, its cells set by the grid
// scale, drawn thinner towards the horizon and faded into the background with distance so the
// floor has no visible edge. Written premultiplied over the cleared background.
#include "common.glsl"
#include "ground_grid.glsl"

layout(location = 0) in vec3 world_position;
layout(location = 0) out vec4 colour;

void main()
{
    vec2 cell_uv = world_position.xz / max(grid.grid_scale, 1.0e-3);
    float checker;
    if (grid.checker_index != GMR_NO_INDEX && grid.sampler_index != GMR_NO_INDEX) {
        // The checker image holds 2 x 2 cells.
        checker = texture(sampler2D(textures[grid.checker_index],
                                    samplers[grid.sampler_index]), cell_uv * 0.5).r;
    } else {
        vec2 cell = floor(cell_uv);
        checker = mod(cell.x + cell.y, 2.0) < 1.0 ? 1.0 : 0.53;
    }
    // Cells further than a pixel apart blur to their mean rather than shimmer.
    vec2 width = fwidth(cell_uv);
    float blur = clamp(max(width.x, width.y) - 0.5, 0.0, 1.0);
    checker = mix(checker, 0.765, blur);

    float distance_to_camera = length(world_position.xz - grid.camera_position.xz);
    float fade = 1.0 - smoothstep(grid.fade_start, max(grid.fade_end, grid.fade_start + 1.0e-3), distance_to_camera);
    vec3 floor_colour = mix(grid.background_half.rgb, grid.background.rgb, checker);
    colour = vec4(floor_colour * fade * grid.line_weight, fade * grid.one);
}

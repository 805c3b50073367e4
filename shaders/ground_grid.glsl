// The ground grid's 84-byte block, shared by its two stages.
layout(push_constant) uniform GroundGrid {
    float grid_scale;    // world units per checker cell
    float fade_start;    // distance from the camera where the grid starts to fade
    float fade_end;      // distance where only the background is left
    float line_weight;
    vec4 background;
    vec4 background_half;
    vec3 camera_position;
    float one;
    float floor_height;
    float extent;        // half the side of the floor quad
    uint checker_index;  // binding 1
    uint sampler_index;
    uint uniform_index;
} grid;

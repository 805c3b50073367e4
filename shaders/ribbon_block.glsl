// The 104-byte block of one ribbon bucket: the library fills the first 44 bytes, the editor the
// buffer indexes after them. Every field is 4 bytes.
layout(push_constant) uniform RibbonBlock {
    float camera_x, camera_y, camera_z;
    uint camera_pad;
    uint segment_count;     // steps along each ribbon
    uint mesh_steps;        // planes per step
    uint first_index;
    uint first_vertex;
    uint segments_in_range; // ribbons of the bucket this frame
    uint first_segment;
    uint path_point_shift;
    uint uniform_index;
    uint emitter_index;
    uint gpu_graph_index;
    uint instance_index;    // path points
    uint segment_index;
    uint vertex_index;
    uint index_index;
    uint gpu_shape_index;
    uint sampler_index;
    uint shape_atlas_index;
    uint color_ramp_index;
    float interpolation;
    float elapsed_ms;
    vec2 tile_offset;       // clip-space offset of a tiled copy (sprite-data playback); 0 live
} ribbon;


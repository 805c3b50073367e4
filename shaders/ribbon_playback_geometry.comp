// Builds the vertices and indexes of one ribbon entry of the sprite-data playback from the
// gathered "Ribbons": the live ribbon mesh, read through the playback's block, whose list of
// segments and list of path points sit the other way round from the live block's. One invocation
// per step of each ribbon, dispatched as (ribbons x steps) / 1024 + 1 groups.
#version 450
#include "common.glsl"

layout(local_size_x = 1024) in;

// The 104-byte block of one ribbon entry.
layout(push_constant) uniform PlaybackRibbonBlock {
    float camera_x, camera_y, camera_z;
    uint camera_pad;
    uint segment_count;     // steps along each ribbon: the entry's point count
    uint mesh_steps;        // planes per step: the entry's segment count
    uint first_index;
    uint first_vertex;
    uint segments_in_range; // ribbons of the entry this frame
    uint first_segment;     // the entry's first ribbon in "Ribbons"
    uint path_point_shift;  // 0
    uint uniform_index;
    uint emitter_index;     // ribbon emitter states
    uint gpu_graph_index;
    uint segment_index;     // "Ribbons"
    uint instance_index;    // path points
    uint vertex_index;
    uint index_index;
    uint zero[4];
    float interpolation;
    uint reserved[3];
} ribbon;

#include "ribbon_mesh.glsl"

void main() { BuildRibbonStep(); }

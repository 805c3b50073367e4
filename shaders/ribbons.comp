// Builds the vertices and indexes of a live bucket's ribbons: one invocation per step of each
// ribbon. Dispatched as (segments_in_range x segment_count + 63) / 64 groups.
#version 450
#include "common.glsl"
#include "ribbon_block.glsl"
#include "ribbon_mesh.glsl"

layout(local_size_x = 64) in;

void main() { BuildRibbonStep(); }

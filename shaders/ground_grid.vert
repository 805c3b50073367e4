#version 460
// An infinite floor: a quad at the floor height, centred under the camera and as wide as the
// grid's fade distance, so its edge is never seen.
#include "common.glsl"
#include "ground_grid.glsl"

layout(location = 0) out vec3 world_position;

const vec2 kCorners[6] = vec2[](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0),
                                vec2(-1.0, 1.0), vec2(1.0, -1.0), vec2(1.0, 1.0));

void main()
{
    vec2 corner = kCorners[gl_VertexIndex % 6];
    float extent = max(grid.extent, 1.0);
    world_position = vec3(grid.camera_position.x + corner.x * extent, grid.floor_height,
                          grid.camera_position.z + corner.y * extent);
    if (grid.uniform_index == GMR_NO_INDEX) {
        gl_Position = vec4(0.0, 0.0, 2.0, 1.0); // outside the depth range: nothing is drawn
        return;
    }
    gl_Position = uniforms[grid.uniform_index].projection *
                  uniforms[grid.uniform_index].view * vec4(world_position, 1.0);
}

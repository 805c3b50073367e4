// The body of the ribbon mesh computes: one invocation per step of each ribbon of a bucket. A step
// is a cross of `mesh_steps` + 1 camera-turned lines through the ribbon's path point; consecutive
// steps are joined by two quads per plane. Needs a push block named `ribbon` declared first with
// the fields read below, wherever its layout puts them.
#ifndef GMR_RIBBON_MESH_GLSL
#define GMR_RIBBON_MESH_GLSL

// One ribbon vertex (32 bytes), written by the ribbon computes and read as vertex input.
struct RibbonVertex {
    float x, y, z;
    uint color;     // curved alpha (bits 0-15), alpha sharpness (16-31), each x 255.9921875
    float u, v;
    uint shape;     // GPU shape entry (bits 0-14), colour-ramp bitmap (16-23) and row (24-31)
    uint intensity; // intensity (bits 0-15), colour-ramp position (16-31), each x 255.9921875
};

// A live ribbon, 64 bytes as the library lays it out.
struct RibbonSegment {
    float x, y, z;
    float normalized_age;
    float base_width;
    uint first_path_point;
    uint flags;         // bit 0 alive, bit 1 relative to the emitter
    uint previous_link;
    uint orientation[2];
    uint gpu_emitter;
    uint shape_word;
    uint intensity_word;
    uint alpha_word;
    uint uid;
    uint effect_word;
};

layout(set = 0, binding = 5, std430) readonly buffer Segments { RibbonSegment entries[]; } segment_buffers[];
layout(set = 0, binding = 5, std430) readonly buffer PathPoints { vec4 points[]; } path_buffers[];
layout(set = 0, binding = 5, std430) writeonly buffer Vertices { RibbonVertex entries[]; } vertex_buffers[];
layout(set = 0, binding = 5, std430) writeonly buffer Indexes { uint entries[]; } index_buffers[];

const float kPi = 3.14159265;

// The rotation a ribbon was spawned with (its emitter's turn and the path's rotation settings);
// a record that carries none keeps its path as drawn.
vec4 SegmentOrientation(RibbonSegment segment)
{
    vec4 q = vec4(unpackSnorm2x16(segment.orientation[0]), unpackSnorm2x16(segment.orientation[1]));
    return dot(q, q) < 0.25 ? vec4(0.0, 0.0, 0.0, 1.0) : normalize(q);
}

// The position of step `k` of a ribbon: its path point turned by the ribbon's orientation, else a
// straight line up from its origin.
vec3 StepPosition(RibbonSegment segment, uint k)
{
    vec3 origin = vec3(segment.x, segment.y, segment.z);
    uint steps = max(ribbon.segment_count, 1u);
    k = min(k, steps - 1u);
    if (segment.first_path_point == GMR_NO_INDEX || ribbon.instance_index == GMR_NO_INDEX)
        return origin + vec3(0.0, float(k) * segment.base_width, 0.0);
    vec4 point = path_buffers[nonuniformEXT(ribbon.instance_index)].points[segment.first_path_point + ribbon.path_point_shift + k];
    return origin + RotateByQuaternion(SegmentOrientation(segment), point.xyz);
}

void BuildRibbonStep()
{
    uint steps = ribbon.segment_count;
    uint planes = max(ribbon.mesh_steps, 1u);
    uint invocation = gl_GlobalInvocationID.x;
    if (steps == 0u || invocation >= ribbon.segments_in_range * steps) return;
    if (ribbon.segment_index == GMR_NO_INDEX || ribbon.vertex_index == GMR_NO_INDEX || ribbon.index_index == GMR_NO_INDEX) return;
    uint r = invocation / steps;
    uint k = invocation % steps;
    RibbonSegment segment = segment_buffers[nonuniformEXT(ribbon.segment_index)].entries[ribbon.first_segment + r];

    vec3 position = StepPosition(segment, k);
    vec3 tangent = k + 1u < steps ? StepPosition(segment, k + 1u) - position : position - StepPosition(segment, k - 1u);
    if (dot(tangent, tangent) < 1.0e-12) tangent = vec3(0.0, 1.0, 0.0);
    tangent = normalize(tangent);
    vec3 to_camera = vec3(ribbon.camera_x, ribbon.camera_y, ribbon.camera_z) - position;
    vec3 side = cross(tangent, to_camera);
    if (dot(side, side) < 1.0e-12) side = cross(tangent, abs(tangent.x) < 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 0.0, 1.0));
    side = normalize(side);
    vec3 lift = cross(side, tangent);
    // A dead ribbon still owns its vertices: it is drawn with no width.
    float half_width = (segment.flags & 1u) != 0u ? 0.5 * segment.base_width : 0.0;

    uint vertices_per_step = 2u * planes + 2u;
    uint first = ribbon.first_vertex + (r * steps + k) * vertices_per_step;
    float along = steps > 1u ? float(k) / float(steps - 1u) : 0.0;
    for (uint p = 0u; p <= planes; ++p) {
        float angle = float(p) * kPi / float(planes + 1u);
        vec3 across = (side * cos(angle) + lift * sin(angle)) * half_width;
        for (uint e = 0u; e < 2u; ++e) {
            vec3 at = position + (e == 0u ? -across : across);
            RibbonVertex vertex;
            vertex.x = at.x;
            vertex.y = at.y;
            vertex.z = at.z;
            vertex.color = segment.alpha_word;
            vertex.u = along;
            vertex.v = float(e);
            vertex.shape = segment.shape_word;
            vertex.intensity = segment.intensity_word;
            vertex_buffers[nonuniformEXT(ribbon.vertex_index)].entries[first + 2u * p + e] = vertex;
        }
    }

    // The quads between this step and the next.
    if (k + 1u >= steps) return;
    uint indexes_per_step = 12u * planes;
    uint index = ribbon.first_index + (r * (steps - 1u) + k) * indexes_per_step;
    uint next = first + vertices_per_step;
    for (uint j = 0u; j < planes; ++j) {
        for (uint q = 0u; q < 2u; ++q) {
            uint a = first + 2u * (j + q), b = a + 1u, c = next + 2u * (j + q), d = c + 1u;
            uint quad[6] = uint[6](a, b, c, c, b, d);
            for (uint i = 0u; i < 6u; ++i) index_buffers[nonuniformEXT(ribbon.index_index)].entries[index + 6u * (2u * j + q) + i] = quad[i];
        }
    }
}

#endif

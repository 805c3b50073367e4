// The preview overlay's geometry: the three bounded primitive lists written straight into the
// frame's mapped widget buffers, the builders that fill them, and the ray tests that find the
// gizmo handle or path node under the mouse. Plain arithmetic; nothing here calls the renderer
// or allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "glimmora.h"

namespace gmr_editor {

// Colours are packed 0xAABBGGRR (red in the lowest byte).
inline constexpr uint32_t kGizmoColorX = 0xFF3232E6;
inline constexpr uint32_t kGizmoColorY = 0xFF32C832;
inline constexpr uint32_t kGizmoColorZ = 0xFFE66432;
inline constexpr uint32_t kGizmoColorHovered = 0xFF32B4FF;
inline constexpr uint32_t kGizmoColorActive = 0xFF32DCFF;
inline constexpr uint32_t kGizmoColorHandle = 0xC8FFFFFF;
inline constexpr uint32_t kGizmoColorShape = 0x64FFFFFF;

// Capacities of the frame's widget buffers.
inline constexpr uint32_t kGizmoVertexCapacity = 16384;
inline constexpr uint32_t kGizmoIndexCapacity = 65536;
inline constexpr uint32_t kGizmoPointCapacity = 4096;
inline constexpr uint32_t kGizmoLineCapacity = 8192;

// The layouts below are the widget shaders' vertex inputs: they must not change size.
struct GizmoLine {
    float start[3];
    float end[3];
    uint32_t color;
    float thickness; // world units
};
static_assert(sizeof(GizmoLine) == 32 && offsetof(GizmoLine, color) == 24 && offsetof(GizmoLine, thickness) == 28);

struct GizmoPoint {
    float position[3];
    uint32_t color;
    float scale[3];
};
static_assert(sizeof(GizmoPoint) == 28 && offsetof(GizmoPoint, color) == 12 && offsetof(GizmoPoint, scale) == 16);

struct GizmoVertex {
    float position[3];
    uint32_t color;
};
static_assert(sizeof(GizmoVertex) == 16 && offsetof(GizmoVertex, color) == 12);

// Two unit vectors perpendicular to a direction; the rings and `RayRingAngle` share it.
struct PerpendicularFrame {
    gmr_vec3 tangent;
    gmr_vec3 bitangent;
};
PerpendicularFrame PerpendicularFrameOf(gmr_vec3 direction);

// The colour of the handle with code `code`: active before hovered before its axis colour.
uint32_t GizmoHandleColor(int32_t code, int32_t hovered, int32_t active, uint32_t axis_color);

struct GizmoMesh {
    GizmoVertex *vertices = nullptr;
    uint32_t vertex_count = 0;
    uint32_t vertex_capacity = 0;
    uint32_t *indices = nullptr;
    uint32_t index_count = 0;
    uint32_t index_capacity = 0;

    // The index of the appended vertex; a full list drops it and still returns the index it would have had.
    uint32_t AddVertex(gmr_vec3 position, uint32_t color);
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c);

    void AddCone(gmr_vec3 base, gmr_vec3 apex, float radius, uint32_t color, uint32_t segments);
    void AddCylinder(gmr_vec3 start, gmr_vec3 end, float radius, uint32_t color, uint32_t segments);
    void AddSphere(gmr_vec3 centre, float radius, uint32_t color, uint32_t stacks, uint32_t slices);
    void AddTranslateGizmo(gmr_vec3 centre, float size, int32_t hovered, int32_t active);
};

struct GizmoPoints {
    GizmoPoint *points = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;

    void Add(gmr_vec3 position, float size, uint32_t color);
};

// The optional placement of a path guide in the preview: emitter ⊗ (path ⊗ (p ⊙ scale) + position).
struct PathGuideTransform {
    gmr_vec3 scale;
    gmr_vec3 emitter_position;
    gmr_quaternion path_rotation;
    gmr_quaternion emitter_rotation;
    bool enabled;
    gmr_vec3 origin;
};

// A node of a path where the preview shows it: placed when `enabled`, then moved by the origin.
gmr_vec3 PathGuidePoint(gmr_vec3 point, const PathGuideTransform &transform);

struct GizmoLines {
    GizmoLine *lines = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;

    void Add(gmr_vec3 start, gmr_vec3 end, uint32_t color, float thickness);
    void AddCircle(gmr_vec3 centre, gmr_vec3 normal, float radius, float thickness, uint32_t color, uint32_t segments);
    void AddWireCube(gmr_vec3 centre, gmr_vec3 half_extents, float thickness, uint32_t color);
    void AddBoundsBox(gmr_vec3 min_corner, gmr_vec3 max_corner, float size, uint32_t color);
    void AddEmitterShape(gmr_vec3 half_extents, bool flat, float size, gmr_vec3 centre, gmr_quaternion rotation);
    void AddCornerTicks(gmr_vec3 half_extents, float tick_length, float thickness, uint32_t color, bool flat,
                        gmr_vec3 centre, gmr_quaternion rotation);
    void AddHandle(GizmoMesh &mesh, gmr_vec3 origin, gmr_vec3 handle, float length, float thickness);
    void AddPathCurve(const float *x, const float *y, const float *z, int32_t count, gmr_vec3 offset, float thickness,
                      uint32_t color, uint32_t segments_per_span, int32_t first, int32_t last);
    void AddArcExtrusion(const float *x, const float *y, const float *z, int32_t count, float arc_size,
                         float arc_offset, const PathGuideTransform &transform, float thickness, uint32_t color,
                         uint32_t segments_per_arc, uint32_t samples);
    void AddLinearExtrusion(const float *x, const float *y, const float *z, int32_t count, float extrusion,
                            const PathGuideTransform &transform, float thickness, uint32_t color,
                            uint32_t segments_per_span);
    // `frame`: the three ring normals, codes 3, 4 and 5.
    void AddRotateGizmo(gmr_vec3 centre, float size, int32_t hovered, int32_t active, const gmr_vec3 frame[3]);
    void AddScaleGizmo(GizmoMesh &mesh, gmr_vec3 centre, float size, int32_t hovered, int32_t active);
};

// The uniform Catmull-Rom point of nodes i .. i+3 at t: the library's own spline.
void PathCurvePoint(gmr_vec3 *out, const float *x, const float *y, const float *z, int32_t span, float t);

int32_t PickGizmoAxis(gmr_vec3 origin, gmr_vec3 direction, gmr_vec3 centre, float length, float threshold);
int32_t PickRotationRing(gmr_vec3 origin, gmr_vec3 direction, gmr_vec3 centre, float radius, float threshold,
                         gmr_vec3 normal_x, gmr_vec3 normal_y, gmr_vec3 normal_z);

// One ring of the split rotation gizmo against the ray; the context carries the best hit so far.
struct SideRingPick {
    gmr_vec3 direction;
    gmr_vec3 normal;
    gmr_vec3 origin;
    float radius;
    float best_distance;
    int32_t code;
};
void PickSideRing(SideRingPick &pick, gmr_vec3 centre, int32_t code);

// The parameter along `axis_direction` of the axis point closest to the ray's line; 0 when parallel.
float RayAxisParameter(gmr_vec3 origin, gmr_vec3 direction, gmr_vec3 axis_origin, gmr_vec3 axis_direction);
// The angle in (-pi, pi] of the ray's hit on the ring's plane, measured in the ring's own frame.
float RayRingAngle(gmr_vec3 origin, gmr_vec3 direction, gmr_vec3 centre, gmr_vec3 normal);

// Tangent of the built curve at node `index` + t (not normalised); (0, 1, 0) outside the nodes.
void PathDirectionAtNode(gmr_vec3 *out, const gmr_path_node_arrays &nodes, int32_t count, int32_t index, float t);

// The turn the path's pitch and yaw give it in the preview (the identity when both are 0).
void PathDisplayRotation(gmr_quaternion *out, const gmr_emitter_path *path);
// The path's usable nodes in control-point order (a reversed path is stored back to front), each
// placed as the preview shows it when `transform` is set; `out` must hold that many. The count.
uint32_t CopyPathNodesForDisplay(const gmr_emitter_path *path, bool transform, gmr_vec3 scale,
                                 gmr_vec3 emitter_position, gmr_quaternion path_rotation,
                                 gmr_quaternion emitter_rotation, const gmr_path_node_arrays &out);

} // namespace gmr_editor

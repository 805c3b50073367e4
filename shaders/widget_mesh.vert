#version 460
// Node markers: the unit sphere of the "Widget Mesh Layer" scaled and moved per instance.
#include "common.glsl"
#include "widget_draw.glsl"

layout(location = 0) in vec3 position;
layout(location = 1) in vec4 vertex_colour;
// The rest of the layer's mesh vertex: unused by a plain marker, read so that every attribute the
// mesh format feeds has its input.
layout(location = 2) in vec3 normal;
layout(location = 3) in vec2 uv;
layout(location = 4) in vec4 packed_tangent;
layout(location = 5) in uint mesh_word;
layout(location = 6) in vec3 instance_position;
layout(location = 7) in vec4 instance_colour;
layout(location = 8) in vec3 instance_scale;

layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec3 view_position;

void main()
{
    float unused = 0.0 * (normal.x + uv.x + packed_tangent.x + float(mesh_word & 1u));
    vec4 in_view = WidgetView() * vec4(instance_position + position * instance_scale, 1.0 + unused);
    view_position = in_view.xyz;
    out_colour = instance_colour * vertex_colour;
    gl_Position = WidgetProjection() * in_view;
}

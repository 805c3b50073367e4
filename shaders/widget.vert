#version 460
// Overlay triangles (gizmo arrows, shafts, handle spheres) already in world space.
#include "common.glsl"
#include "widget_draw.glsl"

layout(location = 0) in vec3 position;
layout(location = 1) in vec4 colour;

layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec3 view_position;

void main()
{
    vec4 in_view = WidgetView() * vec4(position, 1.0);
    view_position = in_view.xyz;
    out_colour = colour;
    gl_Position = WidgetProjection() * in_view;
}

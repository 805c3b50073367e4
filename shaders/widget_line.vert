#version 460
// Overlay lines: each instance is one segment, widened here into a quad of two triangles that
// faces the eye, `thickness` world units across. A line thinner than two pixels is drawn
// that wide and fainter instead, so far or thin lines fade rather than break into dots.
#include "common.glsl"
#include "widget_draw.glsl"

layout(location = 0) in vec3 start;
layout(location = 1) in vec3 end;
layout(location = 2) in vec4 colour;
layout(location = 3) in float thickness;

layout(location = 0) out vec4 out_colour;
layout(location = 1) out float across; // -1 at one edge, 1 at the other

// Corners of the two triangles: (along the segment, which side).
const vec2 kCorners[6] = vec2[](vec2(0.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0),
                                vec2(0.0, -1.0), vec2(1.0, 1.0), vec2(0.0, 1.0));
const float kMinimumPixels = 2.0;

void main()
{
    mat4 view = WidgetView();
    mat4 projection = WidgetProjection();
    vec2 corner = kCorners[gl_VertexIndex % 6];
    vec3 a = (view * vec4(start, 1.0)).xyz;
    vec3 b = (view * vec4(end, 1.0)).xyz;
    vec3 p = mix(a, b, corner.x);
    bool orthographic = projection[3][3] == 1.0;
    vec3 to_eye = orthographic ? vec3(0.0, 0.0, 1.0) : -p;
    vec3 side = cross(b - a, to_eye);
    if (dot(side, side) < 1.0e-20) side = vec3(1.0, 0.0, 0.0);
    side = normalize(side);

    // World units one pixel covers at this depth.
    float height = max(uniforms[nonuniformEXT(widget_draw.uniform_index)].screen_height, 1.0);
    float scale = max(abs(projection[1][1]), 1.0e-6);
    float pixel = (orthographic ? 2.0 : 2.0 * max(-p.z, 1.0e-4)) / (scale * height);
    float width = max(thickness, 0.0);
    float fade = 1.0;
    if (width < kMinimumPixels * pixel) {
        fade = width / (kMinimumPixels * pixel);
        width = kMinimumPixels * pixel;
    }
    across = corner.y;
    out_colour = vec4(colour.rgb, colour.a * fade);
    gl_Position = projection * vec4(p + side * (0.5 * width * corner.y), 1.0);
}

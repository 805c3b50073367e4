#version 460
// One triangle covering the viewport; uv runs 0 to 1 over the visible part, y down.
layout(location = 0) out vec2 uv;

void main()
{
    vec2 corner = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
    uv = corner;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}

#version 460
// A line's quad with its long edges smoothed over about a pixel. Written premultiplied.

layout(location = 0) in vec4 colour;
layout(location = 1) in float across;
layout(location = 0) out vec4 out_colour;

void main()
{
    float edge = max(fwidth(across), 1.0e-6);
    float coverage = clamp((1.0 - abs(across)) / edge, 0.0, 1.0);
    float alpha = colour.a * coverage;
    out_colour = vec4(colour.rgb * alpha, alpha);
}

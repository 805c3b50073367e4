#version 460
// Solid overlay geometry, lit from the eye so arrows and markers read as shapes rather than
// flat cut-outs: faces turned away from the viewer darken a little, never enough to lose their
// colour. Written premultiplied.

layout(location = 0) in vec4 colour;
layout(location = 1) in vec3 view_position;
layout(location = 0) out vec4 out_colour;

void main()
{
    vec3 normal = cross(dFdx(view_position), dFdy(view_position));
    float facing = 1.0;
    if (dot(normal, normal) > 1.0e-20) {
        // An orthographic eye looks straight down -z; a perspective one from the origin.
        vec3 to_eye = abs(view_position.z) > 1.0e-6 ? normalize(-view_position) : vec3(0.0, 0.0, 1.0);
        facing = abs(dot(normalize(normal), to_eye));
    }
    float light = 0.72 + 0.28 * facing;
    out_colour = vec4(colour.rgb * light * colour.a, colour.a);
}

// A sprite read as per-instance vertex attributes of the 48-byte record.
layout(location = 0) in vec4 in_position_stretch;
layout(location = 1) in vec4 in_orientation;
layout(location = 2) in vec2 in_size;
layout(location = 3) in vec3 in_alignment;
layout(location = 4) in vec2 in_intensity;
layout(location = 5) in vec3 in_alpha_colour;
layout(location = 6) in uint in_image_frame;
layout(location = 7) in uint in_captured;

SpriteInstance SpriteFromAttributes()
{
    return SpriteInstance(in_position_stretch, in_orientation, in_size, in_alignment, in_intensity, in_alpha_colour,
                          in_image_frame, in_captured);
}

// Declarations every editor shader shares: the bindless set, the per-frame uniform block, the
// library's records as the storage buffers hold them, and the unpacking of the 48-byte sprite.
#ifndef GMR_COMMON_GLSL
#define GMR_COMMON_GLSL

#extension GL_EXT_nonuniform_qualifier : require

#define GMR_NO_INDEX 0xFFFFFFFFu

// An index that comes from a push constant is the same for every invocation of a draw or
// dispatch, so it indexes these arrays without nonuniformEXT: on the software driver a sample
// through a non-uniform index costs far more. Indexes read per sprite or per vertex keep it.
layout(set = 0, binding = 0) uniform sampler samplers[];
layout(set = 0, binding = 1) uniform texture2D textures[];
layout(set = 0, binding = 3) uniform texture2DArray texture_arrays[];

// "gmr uniform": 148 bytes per frame in flight.
layout(set = 0, binding = 7) uniform GmrUniform {
    mat4 view;
    mat4 projection; // y already flipped for Vulkan
    float screen_width;
    float screen_height;
    uint time_ms;
    float interpolation;
    float update_seconds;
} uniforms[];

// One GPU shape entry (one frame of one image), 48 bytes: the frame's uv rectangle in the
// shape atlas, its packed uv, the image's size, the atlas layer and the image's frame count.
struct GpuShape {
    vec4 uv; // u min, v min, u max, v max
    uint packed_uv[2];
    uint width;
    uint height;
    uint layer;
    float frame_count;
    uint tail[2];
};
layout(set = 0, binding = 5, std430) readonly buffer GpuShapes { GpuShape entries[]; } gpu_shapes[];

// One emitter's sprite properties, 32 bytes.
struct SpriteProperties {
    vec2 handle;     // pivot, in sprite sizes from the centre
    uint color_ramp; // ramp bitmap index * 256 + row
    uint flags;      // bits 0-1: billboard option
    uint reserved[4];
};
layout(set = 0, binding = 5, std430) readonly buffer SpritePropertyList { SpriteProperties entries[]; } sprite_properties[];

// Billboard options of the sprite properties.
#define GMR_ALIGN_TO_CAMERA 0u
#define GMR_FREE_ALIGN 1u
#define GMR_ALIGN_TO_CAMERA_AND_VECTOR 2u
#define GMR_ALIGN_TO_VECTOR 3u

// What the sprite vertex shaders hand the sprite fragment shaders.
struct SpriteVarying {
    vec3 uv;          // atlas u, v and layer
    vec2 ramp_uv;     // position along the colour ramp, ramp row
    float ramp_layer; // ramp bitmap
    float intensity;
    float curved_alpha;
    float alpha_sharpness;
};

// The 16-bit fields arrive as signed scaled values; the library wrote them unsigned.
float Unsigned16(float value) { return value < 0.0 ? value + 65536.0 : value; }

vec3 RotateByQuaternion(vec4 q, vec3 v)
{
    vec3 t = 2.0 * cross(q.xyz, v);
    return v + q.w * t + cross(q.xyz, t);
}

// The world position of one corner of a sprite and what its fragments need, from the sprite's
// instance attributes. `corner` is 0 to 1 in both axes, y up.
vec3 SpriteCorner(vec2 corner, vec4 position_stretch, vec4 orientation, vec2 size_raw, vec3 alignment,
                  SpriteProperties properties, mat4 view)
{
    vec2 size = vec2(Unsigned16(size_raw.x), Unsigned16(size_raw.y)) / 511.984375;
    uint option = properties.flags & 3u;
    vec3 right_axis = vec3(view[0][0], view[1][0], view[2][0]);
    vec3 up_axis = vec3(view[0][1], view[1][1], view[2][1]);
    vec3 centre = position_stretch.xyz;
    bool aligned = dot(alignment, alignment) > 1.0e-6;
    if ((option == GMR_ALIGN_TO_CAMERA_AND_VECTOR || option == GMR_ALIGN_TO_VECTOR) && aligned) {
        // Stretched along the vector; the stretch lengthens the sprite in its direction.
        vec3 direction = normalize(alignment);
        vec3 side;
        if (option == GMR_ALIGN_TO_CAMERA_AND_VECTOR) {
            vec3 camera = -transpose(mat3(view)) * view[3].xyz;
            side = cross(direction, camera - centre);
        } else {
            side = RotateByQuaternion(orientation, vec3(1.0, 0.0, 0.0));
            side -= direction * dot(side, direction);
        }
        right_axis = dot(side, side) > 1.0e-12 ? normalize(side) : right_axis;
        up_axis = direction;
        size.y *= 1.0 + max(position_stretch.w, 0.0);
    }
    vec2 local = (corner - 0.5 - properties.handle) * size;
    if (option == GMR_FREE_ALIGN)
        return centre + RotateByQuaternion(orientation, vec3(local, 0.0));
    if (option == GMR_ALIGN_TO_CAMERA || !aligned) {
        // The roll of a camera-facing sprite turns it in the screen plane.
        vec3 rolled = RotateByQuaternion(orientation, vec3(local, 0.0));
        local = rolled.xy;
    }
    return centre + right_axis * local.x + up_axis * local.y;
}

SpriteVarying SpriteFragmentInputs(vec2 corner, uint image_frame, vec2 intensity_raw, vec3 alpha_colour,
                                   uint shapes_index, SpriteProperties properties)
{
    SpriteVarying result;
    vec4 uv = vec4(0.0, 0.0, 1.0, 1.0);
    float layer = 0.0;
    if (shapes_index != GMR_NO_INDEX) {
        GpuShape shape = gpu_shapes[shapes_index].entries[image_frame & 0x7FFFu];
        uv = shape.uv;
        layer = float(shape.layer);
    }
    // The image's top row is at v min; the corner's y points up.
    result.uv = vec3(mix(uv.x, uv.z, corner.x), mix(uv.w, uv.y, corner.y), layer);
    float ramp_position = alpha_colour.z * 255.0;
    result.ramp_uv = vec2((ramp_position + 0.5) / 256.0, (float(properties.color_ramp & 255u) + 0.5) / 256.0);
    result.ramp_layer = float(properties.color_ramp >> 8);
    result.intensity = Unsigned16(intensity_raw.x) / 255.9921875;
    result.curved_alpha = alpha_colour.x;
    result.alpha_sharpness = alpha_colour.y;
    return result;
}

SpriteProperties SpritePropertiesOf(uint properties_index, uint image_frame)
{
    SpriteProperties none;
    none.handle = vec2(0.0);
    none.color_ramp = 0u;
    none.flags = 0u;
    none.reserved = uint[4](0u, 0u, 0u, 0u);
    if (properties_index == GMR_NO_INDEX) return none;
    return sprite_properties[properties_index].entries[image_frame >> 16];
}

// The six corners of a sprite's two triangles.
const vec2 kSpriteCorners[6] = vec2[](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                      vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));

// A sprite's premultiplied colour: the shape texel tinted by the colour ramp and brightened by
// the intensity, over the texel's alpha scaled by the curved alpha, then pushed towards 0 or 1 by
// the sharpness. The ramp's alpha is the blend factor, not a coverage: 0 adds the colour to what
// lies behind (an additive sprite still shows), 1 covers it by the sprite's alpha.
vec4 SpriteColour(vec4 texel, vec4 ramp, float intensity, float curved_alpha, float sharpness)
{
    float alpha = texel.a * curved_alpha;
    alpha = clamp((alpha - 0.5) * (1.0 + 15.0 * sharpness) + 0.5, 0.0, 1.0);
    return vec4(texel.rgb * ramp.rgb * intensity * alpha, alpha * ramp.a);
}

vec4 SampleArray(uint texture_index, uint sampler_index, vec3 uv, vec4 missing)
{
    if (texture_index == GMR_NO_INDEX || sampler_index == GMR_NO_INDEX) return missing;
    return texture(sampler2DArray(texture_arrays[texture_index], samplers[sampler_index]), uv);
}

// SampleArray at the base level, for the stages without derivatives.
vec4 SampleArrayBase(uint texture_index, uint sampler_index, vec3 uv, vec4 missing)
{
    if (texture_index == GMR_NO_INDEX || sampler_index == GMR_NO_INDEX) return missing;
    return textureLod(sampler2DArray(texture_arrays[texture_index], samplers[sampler_index]), uv, 0.0);
}

#endif

// Expands the playing animation instances into this frame's billboards: one invocation per
// billboard. The manager shows each instance the baked frame after its time, so every sprite
// linked to one of the frame before is moved back towards it by what remains of the frame; a
// sprite born inside the frame's span shows once the time has reached its birth. Each sprite's
// shape frame becomes an entry of the baked shape list through its emitter.
#version 450
#include "common.glsl"
#include "sprite_data_block.glsl"

layout(local_size_x = 128) in;

layout(push_constant) uniform Playback {
    uint instance_count;
    uint billboard_total;
    uint animated_shapes;   // bit 0 of the manager's flags
    uint offsets_index;
    uint instances_index;
    uint billboards_index;
    uint source_index;
    uint shapes_index;
    uint properties_index;
    uint sprite_total_word; // the draw info's word after its billboard total
} pc;

layout(set = 0, binding = 5, std430) writeonly buffer Billboards { BakedSprite entries[]; } billboards[];

uint PackPair(vec2 v) { return (uint(clamp(v.x, 0.0, 65535.0) + 0.5)) | (uint(clamp(v.y, 0.0, 65535.0) + 0.5) << 16); }

// Halves of a word as two signed 16-bit components scaled to -1..1, and back.
vec2 SignedPair(uint word) { return unpackSnorm2x16(word); }

// The shape frame a sprite shows: the stored frame, or with animated shapes the one its particle
// had reached between the two frames, walking forwards over the end of the shape's frames.
uint ShownFrame(uint frame, uint previous_frame, float t, float frame_count)
{
    if ((pc.animated_shapes & 1u) == 0u || !(frame_count > 1.0)) return frame;
    float from = float(previous_frame), to = float(frame);
    if (to < from) to += frame_count;
    float shown = floor(mix(from, to, t));
    return uint(mod(shown, frame_count));
}

void main()
{
    uint item = gl_GlobalInvocationID.x;
    if (item >= pc.billboard_total) return;
    if (pc.offsets_index == GMR_NO_INDEX || pc.instances_index == GMR_NO_INDEX || pc.billboards_index == GMR_NO_INDEX ||
        pc.source_index == GMR_NO_INDEX)
        return;
    uint local;
    uint k = FindInstance(pc.offsets_index, pc.instance_count, item, local);
    if (k == GMR_NO_INDEX) return;
    AnimationInstance instance = animation_instances[nonuniformEXT(pc.instances_index)].entries[k];
    uint count = uint(baked_sprites[nonuniformEXT(pc.source_index)].entries.length());
    uint index = instance.first_sprite + local;
    if (index >= count) return;
    BakedSprite sprite = baked_sprites[nonuniformEXT(pc.source_index)].entries[index];
    float t = FrameFraction(instance);

    vec3 position = vec3(sprite.x, sprite.y, sprite.z);
    uint previous = sprite.words[7];
    uint frame = sprite.words[6] & 0x7FFFu;
    uint previous_frame = frame;
    uint size = sprite.words[2];
    if (previous != GMR_NO_INDEX && previous < count) {
        BakedSprite before = baked_sprites[nonuniformEXT(pc.source_index)].entries[previous];
        position = mix(vec3(before.x, before.y, before.z), position, t);
        sprite.stretch = mix(before.stretch, sprite.stretch, t);
        // The shorter way round: q and -q are the same turn.
        vec4 q0 = vec4(SignedPair(before.words[0]), SignedPair(before.words[1]));
        vec4 q1 = vec4(SignedPair(sprite.words[0]), SignedPair(sprite.words[1]));
        if (dot(q0, q1) < 0.0) q0 = -q0;
        vec4 q = mix(q0, q1, t);
        float length_q = length(q);
        if (length_q > 1.0e-6) {
            q /= length_q;
            sprite.words[0] = packSnorm2x16(q.xy);
            sprite.words[1] = packSnorm2x16(q.zw);
        }
        size = PackPair(mix(unpackUnorm2x16(before.words[2]), unpackUnorm2x16(size), t) * 65535.0);
        sprite.words[4] = PackPair(mix(unpackUnorm2x16(before.words[4]), unpackUnorm2x16(sprite.words[4]), t) * 65535.0);
        // Curved alpha, sharpness and ramp position blend; the top byte is the sprite's weight.
        vec4 colour = mix(unpackUnorm4x8(before.words[5]), unpackUnorm4x8(sprite.words[5]), t);
        sprite.words[5] = (packUnorm4x8(colour) & 0x00FFFFFFu) | (sprite.words[5] & 0xFF000000u);
        previous_frame = before.words[6] & 0x7FFFu;
    } else {
        // The weight is the share of the span the sprite lived through: before its birth it has
        // no size.
        float weight = float(sprite.words[5] >> 24) / 255.0;
        if (t < 1.0 - weight - 0.5 / 255.0) size = 0u;
    }
    sprite.words[2] = size;

    uint emitter = sprite.words[6] >> 16;
    uint first_shape = 0u;
    float frame_count = 1.0;
    if (pc.properties_index != GMR_NO_INDEX) {
        uint emitters = uint(sprite_properties[nonuniformEXT(pc.properties_index)].entries.length());
        if (emitter < emitters) {
            SpriteProperties properties = sprite_properties[nonuniformEXT(pc.properties_index)].entries[emitter];
            first_shape = properties.reserved[0];
            frame_count = uintBitsToFloat(properties.reserved[1]);
        }
    }
    uint shape = min(first_shape + ShownFrame(frame, previous_frame, t, frame_count), 0x7FFFu);
    sprite.words[6] = (sprite.words[6] & 0xFFFF8000u) | shape;

    vec3 placed = PlacedPosition(instance, position);
    sprite.x = placed.x;
    sprite.y = placed.y;
    sprite.z = placed.z;
    billboards[nonuniformEXT(pc.billboards_index)].entries[item] = sprite;
}

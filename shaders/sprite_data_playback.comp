// Expands the playing animation instances into this frame's billboards: one invocation per
// billboard, each copying its baked sprite placed at its instance's position and scale.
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
    BakedSprite sprite = baked_sprites[nonuniformEXT(pc.source_index)].entries[instance.first_sprite + local];
    vec3 placed = PlacedPosition(instance, vec3(sprite.x, sprite.y, sprite.z));
    sprite.x = placed.x;
    sprite.y = placed.y;
    sprite.z = placed.z;
    billboards[nonuniformEXT(pc.billboards_index)].entries[item] = sprite;
}

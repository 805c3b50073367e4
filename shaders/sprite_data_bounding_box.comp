// The bounding box of each group of 256 of a baked frame's sprites, placed as playback places them.
#version 450
#include "common.glsl"
#include "sprite_data_block.glsl"
#include "bounds_reduce.glsl"

layout(local_size_x = 256) in;

layout(push_constant) uniform SpriteBounds {
    uint instance_count;
    uint billboard_total;
    uint animated_shapes;
    uint offsets_index;
    uint instances_index;
    uint zero;
    uint source_index;
    uint shapes_index;
    uint properties_index;
    uint bounds_index;
} pc;

void main()
{
    uint item = gl_GlobalInvocationID.x;
    bool valid = item < pc.billboard_total && pc.offsets_index != GMR_NO_INDEX && pc.instances_index != GMR_NO_INDEX &&
                 pc.source_index != GMR_NO_INDEX;
    vec3 point = vec3(0.0);
    if (valid) {
        uint local;
        uint k = FindInstance(pc.offsets_index, pc.instance_count, item, local);
        valid = k != GMR_NO_INDEX;
        if (valid) {
            AnimationInstance instance = animation_instances[nonuniformEXT(pc.instances_index)].entries[k];
            BakedSprite sprite = baked_sprites[nonuniformEXT(pc.source_index)].entries[instance.first_sprite + local];
            point = PlacedPosition(instance, vec3(sprite.x, sprite.y, sprite.z));
        }
    }
    // Every invocation reaches the barriers, in range or not.
    ReduceBounds(valid, point, pc.bounds_index);
}

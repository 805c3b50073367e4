// gmr_animation_queries.cpp - what a renderer reads from an animation manager after an update:
// the draw info, list pointers and byte sizes, and the GPU shape list over the manager's shapes.

#include "gmr_animation_internal.h"
#include "gmr_paths_internal.h"

// Gives a renderer the counts, byte sizes and pointers it needs to upload an animation manager's
// lists and draw from them. The buffer size update copies list sizes into the manager's stored
// draw info, and gmr_GetAnimationDrawInfo hands out a copy of that, so the update must run after
// the lists change for the two to agree. The pointer and byte-size getters read the lists directly
// and are current without it. They answer a null manager with null or zero, while the size update
// and the shape build return early unless gmr__is_animation_manager accepts the manager.
void gmr_UpdateAnimationManagerBufferSizes(gmr_animation_mananger* manager)
{
    if (!gmr__is_animation_manager(manager)) return;
    gmr_animation_draw_info& info = manager->draw_info;
    info.offset_count = manager->sprite_offsets.current_size;
    info.instance_count = manager->render_instances.current_size;
    // The count is widened before the multiply, so the product is formed in 64 bits; the ribbon
    // size below stays in 32.
    info.offsets_size_in_bytes = (uint64_t)info.offset_count * sizeof(uint32_t);
    info.instances_size_in_bytes = (uint64_t)info.instance_count * sizeof(gmr_animation_instance);
    info.ribbon_offset_count = manager->ribbon_offsets.current_size;
    info.ribbon_offsets_size_in_bytes = info.ribbon_offset_count * (uint32_t)sizeof(uint32_t);
}

gmr_bool gmr_AnimationManagerHasRibbons(const gmr_animation_mananger* manager)
{
    // Reads the live segment list, so the answer does not depend on the stored draw info being
    // refreshed.
    return manager && manager->ribbon_segments.current_size != 0;
}

void gmr_BuildAnimationManagerGPUShapes(gmr_animation_mananger* manager, gmr_gpu_shapes* shapes,
                                        gmr_gpu_shape_callback callback)
{
    if (!gmr__is_animation_manager(manager)) return;
    gmr__build_gpu_shapes(&manager->shapes.data, shapes, callback);
}

gmr_animation_draw_info gmr_GetAnimationDrawInfo(const gmr_animation_mananger* manager)
{
    gmr_animation_draw_info info;
    // A null manager gives a zeroed struct, which a caller can treat as nothing to draw.
    if (manager)
        info = manager->draw_info;
    else
        memset(&info, 0, sizeof(info));
    return info;
}

gmr_animation_emitter_properties* gmr_GetAnimationEmitterProperties(gmr_animation_mananger* manager)
{
    return manager ? manager->emitter_properties.data : nullptr;
}

uint32_t gmr_GetAnimationEmitterPropertiesCount(const gmr_animation_mananger* manager)
{
    return manager ? manager->emitter_properties.current_size : 0;
}

uint32_t gmr_GetAnimationEmitterPropertiesSizeInBytes(const gmr_animation_mananger* manager)
{
    // Null is handled by the count getter, whose 0 makes the size 0 as well.
    return gmr_GetAnimationEmitterPropertiesCount(manager) * (uint32_t)sizeof(gmr_animation_emitter_properties);
}

uint32_t gmr_GetAnimationInstancesSizeInBytes(const gmr_animation_mananger* manager)
{
    return manager ? manager->render_instances.current_size * (uint32_t)sizeof(gmr_animation_instance) : 0;
}

uint32_t gmr_GetAnimationOffsetsSizeInBytes(const gmr_animation_mananger* manager)
{
    return manager ? manager->sprite_offsets.current_size * (uint32_t)sizeof(uint32_t) : 0;
}

uint32_t gmr_GetAnimationRibbonOffsetsSizeInBytes(const gmr_animation_mananger* manager)
{
    return manager ? manager->ribbon_offsets.current_size * (uint32_t)sizeof(uint32_t) : 0;
}

gmr_ribbon_segment* gmr_GetAnimationRibbonSegments(gmr_animation_mananger* manager)
{
    // This is the manager's own storage, not a copy; pair it with the size getter below, read at
    // the same time.
    return manager ? manager->ribbon_segments.data : nullptr;
}

uint32_t gmr_GetAnimationRibbonSegmentsSizeInBytes(const gmr_animation_mananger* manager)
{
    return manager ? manager->ribbon_segments.current_size * (uint32_t)sizeof(gmr_ribbon_segment) : 0;
}

gmr_animation_ribbon_emitter* gmr_GetAnimationRibbonEmitters(gmr_animation_mananger* manager)
{
    return manager ? manager->ribbon_emitters.data : nullptr;
}

uint32_t gmr_GetAnimationRibbonEmittersSizeInBytes(const gmr_animation_mananger* manager)
{
    return manager ? manager->ribbon_emitters.current_size * (uint32_t)sizeof(gmr_animation_ribbon_emitter) : 0;
}

gmr_ribbon_path_point* gmr_GetAnimationRibbonInstances(gmr_animation_mananger* manager)
{
    return manager ? manager->ribbon_path_points.data : nullptr;
}

uint32_t gmr_GetAnimationRibbonInstancesSizeInBytes(const gmr_animation_mananger* manager)
{
    // The instances of a ribbon are its path points, so this size belongs to the pointer from
    // gmr_GetAnimationRibbonInstances.
    return manager ? manager->ribbon_path_points.current_size * (uint32_t)sizeof(gmr_ribbon_path_point) : 0;
}

uint32_t gmr_GetAnimationRibbonSegmentTotal(const gmr_animation_mananger* manager)
{
    // Taken from the stored draw info, and not one of the fields
    // gmr_UpdateAnimationManagerBufferSizes writes.
    return manager ? manager->draw_info.ribbon_segment_total : 0;
}

uint32_t gmr_GetAnimationBillboardCount(const gmr_animation_mananger* manager)
{
    return manager ? manager->draw_info.sprite_total : 0;
}

// gmr_animation_manager.cpp - playback of recorded sprite data: the manager's lifetime, the copy of
// an effect's baked sprites, segments and emitter records into flat lists, instances and the
// per-frame update that builds the render instances and offsets.
//
// Index
//   [SECTION] Records
//   [SECTION] Creation, clearing and freeing
//   [SECTION] Shapes, emitter records and colour ramps
//   [SECTION] Adding an effect's sprite data
//   [SECTION] Instances
//   [SECTION] Per-frame update

#include "gmr_animation_internal.h"
#include "gmr_graph_internal.h"
#include "gmr_model_internal.h"
#include "gmr_recording_internal.h"

#include <math.h>

//-----------------------------------------------------------------------------
// [SECTION] Records
//-----------------------------------------------------------------------------

// Everything below is uploaded or read by a renderer byte for byte.
static_assert(sizeof(gmr_animation_instance) == 64, "animation instances are 64 bytes");
// The position takes the first 12 bytes and scale follows it directly. A reordered or widened
// field fails the build here instead of shifting what the renderer reads.
static_assert(offsetof(gmr_animation_instance, scale) == 12 && offsetof(gmr_animation_instance, sprite_count) == 16 &&
                  offsetof(gmr_animation_instance, ribbon_segment_count) == 20 &&
                  offsetof(gmr_animation_instance, frame_count) == 24 &&
                  offsetof(gmr_animation_instance, first_sprite) == 28 &&
                  offsetof(gmr_animation_instance, first_ribbon_segment) == 32 &&
                  offsetof(gmr_animation_instance, info_index) == 36 && offsetof(gmr_animation_instance, time) == 40 &&
                  offsetof(gmr_animation_instance, length) == 44 && offsetof(gmr_animation_instance, zero) == 48 &&
                  offsetof(gmr_animation_instance, flags) == 52 && offsetof(gmr_animation_instance, reserved) == 56,
              "animation instance layout");
static_assert(sizeof(gmr_animation_emitter_properties) == 32, "emitter-properties records are 32 bytes");
static_assert(offsetof(gmr_animation_emitter_properties, color_ramp) == 8 &&
                  offsetof(gmr_animation_emitter_properties, flags) == 12 &&
                  offsetof(gmr_animation_emitter_properties, first_gpu_shape) == 16 &&
                  offsetof(gmr_animation_emitter_properties, frame_count) == 20 &&
                  offsetof(gmr_animation_emitter_properties, sprite_words) == 24,
              "emitter-properties layout");
// 17 words of 4 bytes leave no tail padding, so consecutive records sit 68 bytes apart and the
// reading side has to step by that same distance.
static_assert(sizeof(gmr_animation_ribbon_emitter) == 68, "ribbon-emitter records are 17 words");
static_assert(offsetof(gmr_animation_ribbon_emitter, color_ramp) == 16 &&
                  offsetof(gmr_animation_ribbon_emitter, frame_count) == 24 &&
                  offsetof(gmr_animation_ribbon_emitter, gpu_emitter) == 36 &&
                  offsetof(gmr_animation_ribbon_emitter, bucket) == 40 &&
                  offsetof(gmr_animation_ribbon_emitter, morph_path_start) == 44 &&
                  offsetof(gmr_animation_ribbon_emitter, noise_frequency) == 48 &&
                  offsetof(gmr_animation_ribbon_emitter, noise_word) == 64,
              "ribbon-emitter layout");
static_assert(sizeof(gmr_animation_ribbon_bucket) == 40, "ribbon bucket records are 40 bytes");
static_assert(offsetof(gmr_animation_ribbon_bucket, max_ribbon_segments) == 16 &&
                  offsetof(gmr_animation_ribbon_bucket, frame_segment_count) == 20 &&
                  offsetof(gmr_animation_ribbon_bucket, first_segment) == 24 &&
                  offsetof(gmr_animation_ribbon_bucket, first_index) == 28 &&
                  offsetof(gmr_animation_ribbon_bucket, first_vertex) == 32,
              "ribbon bucket layout");
static_assert(sizeof(gmr_animation_draw_info) == 48, "the draw info is 48 bytes");
static_assert(offsetof(gmr_animation_draw_info, offset_count) == 8 &&
                  offsetof(gmr_animation_draw_info, instance_count) == 12 &&
                  offsetof(gmr_animation_draw_info, offsets_size_in_bytes) == 16 &&
                  offsetof(gmr_animation_draw_info, instances_size_in_bytes) == 24 &&
                  offsetof(gmr_animation_draw_info, sprite_total) == 32 &&
                  offsetof(gmr_animation_draw_info, ribbon_offset_count) == 36 &&
                  offsetof(gmr_animation_draw_info, ribbon_offsets_size_in_bytes) == 40 &&
                  offsetof(gmr_animation_draw_info, ribbon_segment_total) == 44,
              "draw info layout");
// Sprites and path points are appended by plain assignment, and a segment passes through an array
// of sixteen 32-bit words, so a segment of any other size would be cut short or read past its end.
static_assert(sizeof(gmr_sprite_instance) == GMR_SPRITE_DATA_SPRITE_SIZE && sizeof(gmr_ribbon_segment) == 64 &&
                  sizeof(gmr_ribbon_path_point) == 16,
              "the manager copies sprites, segments and path points as they are");

//-----------------------------------------------------------------------------
// [SECTION] Creation, clearing and freeing
//-----------------------------------------------------------------------------

static void gmr__free_sprite_data_info_tables(gmr_sprite_data_info* info)
{
    // These three lists are storage the info owns by itself. Infos are moved around as raw bytes,
    // so nothing frees the lists implicitly: whoever drops an info has to come through here first,
    // and exactly one copy of an info may do so.
    info->frames.free();
    info->ribbon_frames.free();
    info->emitter_segment_counts.free();
}

// Empties the ramp store in one go. The map's values are handles into the bitmaps, so the map, the
// bitmaps and the next free slot are reset together; a surviving map entry would hand out a row
// whose pixels are gone. The lists keep their own storage for reuse.
static void gmr__free_animation_color_ramps(gmr_animation_mananger* manager)
{
    for (uint32_t i = 0; i < manager->color_ramp_bitmaps.current_size; ++i) {
        gmr_color_ramp_bitmap* bitmap = &manager->color_ramp_bitmaps.data[i];
        if (bitmap->pixels) gmr_AllocatorFree(gmr_GetAllocator(), bitmap->pixels);
        bitmap->pixels = nullptr;
    }
    manager->color_ramp_bitmaps.current_size = 0;
    manager->color_ramp_map.indexes.current_size = 0;
    manager->color_ramp_map.data.current_size = 0;
    manager->next_color_ramp_slot = 0;
}

// Frees what the manager points to, but neither the manager block nor its registry entry. The info
// tables and bitmap pixels go first because the lists freed further down hold the only pointers to
// them. It also serves a half-built manager, whose unreserved lists are still zeroed.
static void gmr__release_animation_manager_storage(gmr_animation_mananger* manager)
{
    for (uint32_t i = 0; i < manager->sprite_data.data.current_size; ++i)
        gmr__free_sprite_data_info_tables(&manager->sprite_data.data.data[i]);
    gmr__free_animation_color_ramps(manager);
    manager->sprites.free();
    manager->instances.free();
    manager->active_instances[0].free();
    manager->active_instances[1].free();
    manager->free_instances.free();
    manager->render_instances.free();
    manager->sprite_offsets.free();
    manager->emitter_properties.free();
    manager->sprite_data.free();
    manager->shapes.free();
    manager->color_ramp_map.free();
    manager->color_ramp_bitmaps.free();
    manager->ribbon_offsets.free();
    manager->ribbon_segments.free();
    manager->ribbon_path_points.free();
    manager->ribbon_emitters.free();
    manager->ribbon_buckets.free();
}

// The steps run from block to lists to registry, so each failure only has to undo what came before
// it. Flags stay 0 here; the public creation function sets the defaults.
gmr_animation_mananger* gmr__create_animation_manager(uint32_t capacity)
{
    gmr_global_state* state = gmr__global_state;
    if (!state) return nullptr;
    // The memory layer adds a pool and retries once inside gmr_AllocateAligned.
    gmr_animation_mananger* manager = (gmr_animation_mananger*)gmr_AllocateAligned(sizeof(gmr_animation_mananger), 16);
    if (!manager) return nullptr;
    // All-zero bytes are the empty state of the lists and maps, and the failure path below relies
    // on that when only some of the reserves went through. The tag has to be written after this,
    // or it would be wiped.
    memset((void*)manager, 0, sizeof(*manager));
    manager->tag = GMR_ANIMATION_MANAGER_TAG;
    // The alignment is set before anything is reserved for the sprites, so that their first block
    // is already requested with it.
    manager->sprites.alignment = 16;
    manager->update_frequency = gmr_ANIMATION_UPDATE_FREQUENCY;

    // Every per-frame list holds at most one entry per active instance, so reserving them here
    // keeps the update free of allocation.
    bool ok = manager->instances.reserve(capacity) && manager->render_instances.reserve(capacity) &&
              manager->free_instances.reserve(capacity) && manager->sprite_offsets.reserve(capacity) &&
              manager->ribbon_offsets.reserve(capacity) && manager->active_instances[0].reserve(capacity) &&
              manager->active_instances[1].reserve(capacity);
    // Registration comes last so a failed creation leaves nothing registered.
    ok = ok && state->animation_managers.insert((uint64_t)(uintptr_t)manager, manager) != nullptr;
    // The registry insert is the last operand, so on this path the manager is not registered and
    // the block can be released without touching the registry.
    if (!ok) {
        gmr__release_animation_manager_storage(manager);
        gmr_ClearObjectTag(manager);
        gmr__free_storage(manager);
        return nullptr;
    }
    return manager;
}

// The two capacities differ in kind. The list capacity bounds how many instances can be active,
// since adding an instance refuses to grow the active list. The sprite capacity is only a first
// reservation; adding an effect with more sprites grows that list.
gmr_animation_mananger* gmr_CreateAnimationManager(uint32_t list_capacity, uint32_t sprite_capacity)
{
    gmr_animation_mananger* manager = gmr__create_animation_manager(list_capacity);
    if (!manager) return nullptr;
    // The manager is already registered at this point, so the full free is needed here to take it
    // out of the registry as well.
    if (!manager->sprites.reserve(sprite_capacity)) {
        gmr_FreeAnimationManager(manager);
        return nullptr;
    }
    manager->flags = gmr_animation_default_flags;
    return manager;
}

// A pointer that fails the tag check is ignored. The registry entry is keyed by the manager's
// address and is removed while the block still exists, and the tag is cleared before the block is
// given back.
void gmr_FreeAnimationManager(gmr_animation_mananger* manager)
{
    if (!gmr__is_animation_manager(manager)) return;
    gmr__release_animation_manager_storage(manager);
    if (gmr__global_state) gmr__global_state->animation_managers.remove((uint64_t)(uintptr_t)manager);
    gmr_ClearObjectTag(manager);
    gmr__free_storage(manager);
}

void gmr__free_animation_managers(void)
{
    gmr_global_state* state = gmr__global_state;
    if (!state) return;
    // Each free takes its manager out of the registry; an entry that is no manager is only dropped.
    while (uint32_t count = state->animation_managers.data.current_size) {
        // Taking the last entry and comparing the count afterwards shows whether the free did its
        // work, because a successful free removes its own entry.
        gmr_animation_mananger* manager = state->animation_managers.data.data[count - 1];
        gmr_FreeAnimationManager(manager);
        // The count is unchanged when the free rejected the pointer. The entry is then removed by
        // key, and if the key is not found either, the last slot is cut off by hand. Each pass has
        // to shorten the list by one of these ways, or the loop would not end.
        if (state->animation_managers.data.current_size == count)
            state->animation_managers.remove((uint64_t)(uintptr_t)manager);
        if (state->animation_managers.data.current_size == count) state->animation_managers.data.current_size--;
    }
    state->animation_managers.free();
}

// Brings the manager back to holding no effects and no instances, while its registration, update
// frequency, flags and list storage stay. Effects have to be added again before instances can be
// created, because the lookup by path hash starts out empty.
void gmr_ClearAnimationManager(gmr_animation_mananger* manager)
{
    if (!gmr__is_animation_manager(manager)) return;
    for (uint32_t i = 0; i < manager->sprite_data.data.current_size; ++i)
        gmr__free_sprite_data_info_tables(&manager->sprite_data.data.data[i]);
    gmr__free_animation_color_ramps(manager);
    // Storage is kept: the active lists' capacity is the instance limit given at creation.
    manager->sprites.current_size = 0;
    // Instance indexes handed out before the clear no longer name anything. They fall outside the
    // emptied list until new instances are added, after which the same numbers refer to the new
    // ones.
    manager->instances.current_size = 0;
    manager->active_instances[0].current_size = 0;
    manager->active_instances[1].current_size = 0;
    manager->free_instances.current_size = 0;
    manager->render_instances.current_size = 0;
    manager->sprite_offsets.current_size = 0;
    manager->emitter_properties.current_size = 0;
    // A map's index list and data list are emptied as a pair, since an index entry left behind
    // would point at a data slot that no longer counts. Either active list may be the current one,
    // so the buffer selector needs no reset.
    manager->sprite_data.indexes.current_size = 0;
    manager->sprite_data.data.current_size = 0;
    manager->sprite_data.cursor = 0;
    manager->shapes.indexes.current_size = 0;
    manager->shapes.data.current_size = 0;
    manager->shapes.cursor = 0;
    manager->ribbon_offsets.current_size = 0;
    manager->ribbon_segments.current_size = 0;
    manager->ribbon_path_points.current_size = 0;
    manager->ribbon_emitters.current_size = 0;
    manager->ribbon_buckets.current_size = 0;
    // The sprite byte count in the draw info is a running sum over the added effects, so it has to
    // return to zero along with the sprites it describes.
    memset(&manager->draw_info, 0, sizeof(manager->draw_info));
}

//-----------------------------------------------------------------------------
// [SECTION] Shapes, emitter records and colour ramps
//-----------------------------------------------------------------------------

// Emitters carry sub-effects as children, whose emitters are recorded with the effect, so every
// walk below goes through the whole tree.
void gmr__add_effect_shapes_to_animation_manager(gmr_animation_mananger* manager, gmr_effect_descriptor* item)
{
    if (!gmr__is_animation_manager(manager) || !gmr__has_tag(item, gmr__KIND_DESCRIPTOR)) return;
    // Shapes are keyed by image hash and copied by value once. A shape already present is not
    // inserted again, so values the host wrote into the manager's copy survive when another
    // emitter or effect uses the same image.
    if (gmr_IsEmitter(item) && item->shape && manager->shapes.get_index(item->shape->image_hash) == gmr_INVALID)
        manager->shapes.insert(item->shape->image_hash, *item->shape);
    for (uint32_t i = 0; i < item->children.current_size; ++i)
        gmr__add_effect_shapes_to_animation_manager(manager, item->children.data[i]);
}

// Looks the set up by a hash of its colour graphs and bakes a new row only on a miss. Equal hashes
// count as equal ramps; the graphs themselves are not compared.
uint32_t gmr__animation_color_ramp(gmr_animation_mananger* manager, const gmr_graph_set* set)
{
    if (!set) return 0;
    const uint64_t key = gmr__hash_color_ramp_graphs(set);
    const uint32_t known = manager->color_ramp_map.get_index(key);
    if (known != gmr_INVALID) return manager->color_ramp_map.data.data[known];
    // The manager's bitmaps are read whole by the host: each is cleared when it is added.
    const int32_t handle =
        gmr__store_color_ramp_row(&manager->color_ramp_bitmaps, &manager->next_color_ramp_slot, set, false);
    // A failed store is not entered in the map, so a later call with the same set tries again. The
    // 0 returned is also the handle of bitmap 0, row 0, so callers can't tell the two apart. A
    // good handle for bitmap 1, row 3 would be 0x00010003.
    if (handle < 0) return 0;
    manager->color_ramp_map.insert(key, (uint32_t)handle);
    return (uint32_t)handle;
}

// The shape as the manager knows it: its own copy carries the GPU shape index the host gave it.
static const gmr_image_data* gmr__animation_shape(gmr_animation_mananger* manager, const gmr_effect_descriptor* emitter)
{
    // A shape that was never added to the manager falls back to the effect's own copy, with
    // whatever GPU index that holds. The result may point into the map's data list, so it is read
    // straight away and not kept across an insert.
    if (!emitter->shape) return nullptr;
    const uint32_t index = manager->shapes.get_index(emitter->shape->image_hash);
    return index == gmr_INVALID ? emitter->shape : &manager->shapes.data.data[index];
}

// Ribbon emitters with the same segment count share one bucket, also across effects. The search is
// linear over the distinct counts. The result is an index and not a pointer, because adding a
// bucket may move the list.
static uint32_t gmr__animation_bucket(gmr_animation_mananger* manager, uint32_t segment_count)
{
    for (uint32_t i = 0; i < manager->ribbon_buckets.current_size; ++i)
        if (manager->ribbon_buckets.data[i].segment_count == segment_count) return i;
    gmr_animation_ribbon_bucket bucket;
    memset(&bucket, 0, sizeof(bucket));
    bucket.segment_count = segment_count;
    bucket.mesh_segment_count = segment_count;
    // One mesh step is the starting value, and the per-frame update multiplies by it when it sizes
    // index and vertex ranges. The counts and offsets start at zero and are filled in by later
    // steps.
    bucket.mesh_steps = 1;
    if (!manager->ribbon_buckets.push_back(bucket)) return gmr_INVALID;
    return manager->ribbon_buckets.current_size - 1;
}

static void gmr__add_particle_emitter_record(gmr_animation_mananger* manager, gmr_effect_descriptor* emitter,
                                             gmr_vector<uint32_t>* emitter_table)
{
    gmr_animation_emitter_properties record;
    // Zeroing first gives defined values to an emitter without sprite properties or without a
    // shape: its image handles, frame count and GPU shape index stay 0.
    memset(&record, 0, sizeof(record));
    const gmr_emitter_sprite_properties* sprite = gmr_GetEmitterSpriteProperties(emitter);
    if (sprite) {
        record.image_handle_x = sprite->image_handle_x;
        record.image_handle_y = sprite->image_handle_y;
        record.flags = sprite->sprite_flags;
        record.sprite_words[0] = sprite->reserved[2];
        record.sprite_words[1] = sprite->reserved[3];
    }
    // The flags combine two sources, those stored with the sprite properties and those of the
    // emitter, so a bit set in either one reaches the record.
    record.flags |= emitter->property_flags;
    if (const gmr_image_data* shape = gmr__animation_shape(manager, emitter)) {
        record.first_gpu_shape = shape->first_gpu_shape;
        record.frame_count = shape->frame_count;
    }
    record.color_ramp = gmr__animation_color_ramp(manager, gmr_GetGraphSet(emitter->library, emitter->property_graph_set));
    // The index is read before the append, so it is the slot the record lands in. If the append
    // fails, the table keeps its unset mark and the emitter's sprites later fall back to record 0.
    const uint32_t index = manager->emitter_properties.current_size;
    if (!manager->emitter_properties.push_back(record)) return;
    // A record whose properties index lies outside the table is still kept in the list; no capture
    // word will lead to it.
    if (emitter->motion_properties < emitter_table->current_size) emitter_table->data[emitter->motion_properties] = index;
}

static void gmr__add_ribbon_emitter_record(gmr_animation_mananger* manager, gmr_effect_descriptor* emitter,
                                           gmr_vector<uint32_t>* ribbon_table)
{
    const gmr_ribbon_emitter_properties* ribbon = gmr_GetRibbonEmitterProperties(emitter);
    if (!ribbon) return;
    gmr_animation_ribbon_emitter record;
    memset(&record, 0, sizeof(record));
    gmr_graph_set* set = gmr_GetGraphSet(emitter->library, emitter->property_graph_set);
    record.segment_count = ribbon->ribbon_segment_count;
    record.sampled_segment_count = ribbon->ribbon_segment_count;
    const gmr_emitter_properties* properties = gmr_GetEmitterProperties(emitter);
    // Path emission samples the ribbon once for each graph step, so 20 segments over 10 steps give
    // 200 sampled segments. Other emission types, or an emitter without a graph set, keep the
    // plain segment count.
    if (properties && properties->emission_type == gmr_emission_path && set)
        record.sampled_segment_count = ribbon->ribbon_segment_count * gmr__get_graph_step_count(set);
    record.one = 1;
    record.shader_type = ribbon->ribbon_shader_type;
    record.color_ramp = gmr__animation_color_ramp(manager, set);
    if (const gmr_image_data* shape = gmr__animation_shape(manager, emitter)) {
        record.frame_count = shape->frame_count;
        record.first_gpu_shape = shape->first_gpu_shape;
    }
    record.property_flags = emitter->property_flags;
    record.gpu_emitter = emitter->gpu_graph_index;
    record.bucket = gmr__animation_bucket(manager, ribbon->ribbon_segment_count);
    // No morph path is known yet. The start is filled in when the recording's path points are
    // copied, and stays unset if the recording has none for this emitter.
    record.morph_path_start = gmr_INVALID;
    record.noise_frequency = ribbon->ribbon_noise_frequency;
    record.noise_speed = ribbon->ribbon_noise_speed;
    record.noise_phase_range = ribbon->ribbon_noise_phase_range;
    record.noise_lock_rate = ribbon->ribbon_noise_lock_rate;
    // The algorithm takes the low four bits and the octave count sits above them: 3 octaves with
    // algorithm 1 give 49. The word stays 0 when the noise flag is off.
    if (emitter->ribbon_flags & gmr_ribbon_noise)
        record.noise_word = (ribbon->ribbon_noise_octaves << 4) | ribbon->ribbon_noise_algorithm;
    // A record without a bucket is dropped before the append, so the records in the list all name
    // a bucket that exists.
    if (record.bucket == gmr_INVALID) return;
    const uint32_t index = manager->ribbon_emitters.current_size;
    if (!manager->ribbon_emitters.push_back(record)) return;
    if (emitter->motion_properties < ribbon_table->current_size) ribbon_table->data[emitter->motion_properties] = index;
}

void gmr__add_emitter_properties_to_animation_manager(gmr_animation_mananger* manager, gmr_effect_descriptor* item,
                                                     gmr_vector<uint32_t>* emitter_table,
                                                     gmr_vector<uint32_t>* ribbon_table, uint32_t* animated)
{
    // The check on the item runs again for each child, so a child that is not a descriptor ends
    // only its own branch of the walk. A parent's record is appended before those of its children.
    if (!gmr__is_animation_manager(manager) || !gmr__has_tag(item, gmr__KIND_DESCRIPTOR)) return;
    if (gmr_IsEmitter(item)) {
        if (item->type == gmr_descriptor_particle_emitter)
            gmr__add_particle_emitter_record(manager, item, emitter_table);
        else
            gmr__add_ribbon_emitter_record(manager, item, ribbon_table);
        // The flag is only ever raised, never lowered, so one animated emitter anywhere in the
        // tree is enough. The caller has to set it to 0 before the walk.
        if (item->shape && item->shape->frame_count > 1.0f && (item->state_flags & gmr_state_image_animate) && animated)
            *animated = 1;
    }
    for (uint32_t i = 0; i < item->children.current_size; ++i)
        gmr__add_emitter_properties_to_animation_manager(manager, item->children.data[i], emitter_table, ribbon_table,
                                                        animated);
}

//-----------------------------------------------------------------------------
// [SECTION] Adding an effect's sprite data
//-----------------------------------------------------------------------------

// Weights scale to the full range of their field; one out of [0, 1] or not a number is clamped.
static uint32_t gmr__scaled_weight(float weight, float scale)
{
    // The comparison is written in negated form because a NaN fails every ordered comparison and
    // so ends up here as 0. The cast further down truncates: a weight of 0.5 scaled by 255 is
    // 127.5 and becomes 127.
    if (!(weight > 0.0f)) return 0;
    if (weight > 1.0f) weight = 1.0f;
    return (uint32_t)(weight * scale);
}

// A capture word names the library record of the sprite's or segment's emitter; the table maps it
// to the manager's record. Sprite data recorded against other records maps to record 0, so the
// renderer never reads past the list.
static uint32_t gmr__table_entry(const gmr_vector<uint32_t>& table, uint32_t library_index)
{
    const uint32_t index = library_index < table.current_size ? table.data[library_index] : gmr_INVALID;
    return index == gmr_INVALID ? 0 : index;
}

static bool gmr__fill_table(gmr_vector<uint32_t>* table, uint32_t count)
{
    if (!table->resize(count)) return false;
    // Bytes of 0xFF make each entry read as unset, so slots the emitter walk does not reach can be
    // told from real record indexes. With a count of zero there may be no storage to fill, hence
    // the guard.
    if (count) memset(table->data, 0xFF, (size_t)count * sizeof(uint32_t));
    return true;
}

// Room for `count` more elements, growing by half at least so that effect after effect stays
// linear.
template <typename T> static bool gmr__reserve_more(gmr_vector<T>* list, uint32_t count)
{
    // The sum is formed in 64 bits so that an overflow is seen: 0xFFFFFFF0 plus 0x20 would wrap to
    // 0x10 in 32 bits and look like a small request. Only capacity changes here; callers write the
    // elements first and raise the size afterwards.
    const uint64_t wanted = (uint64_t)list->current_size + count;
    if (wanted > 0xFFFFFFFFu) return false;
    if (wanted <= list->capacity) return true;
    const uint32_t grown = list->grown_capacity(wanted);
    return grown && list->reserve(grown);
}

// Copies the recording's first count sprites to the end of the shared list and rewrites the fields
// that depend on their new place. The count must not exceed the source arrays, which the caller
// ensures by clamping it. When no room can be had, the list keeps its old size.
static bool gmr__append_animation_sprites(gmr_animation_mananger* manager, const gmr_sprite_data* sprite_data,
                                          const gmr_vector<uint32_t>& emitter_table, uint32_t count)
{
    const uint32_t start = manager->sprites.current_size;
    if (!gmr__reserve_more(&manager->sprites, count)) return false;
    const gmr_sprite_data_arrays& source = sprite_data->compressed_sprite_arrays;
    for (uint32_t i = 0; i < count; ++i) {
        gmr_sprite_instance sprite = source.sprites[i];
        const uint32_t emitter = gmr__table_entry(emitter_table, source.captures[i].emitter);
        // The top byte of the colour is replaced by the sprite's weight: 0x80112233 with weight 1
        // becomes 0xFF112233.
        sprite.color = (sprite.color & 0x00FFFFFFu) | gmr__scaled_weight(source.weights[i], 255.0f) << 24;
        // The manager's record index goes in the upper half and the image frame stays in the lower
        // half, so record 3 with frame 5 gives 0x00030005. Only record indexes below 65536 fit.
        sprite.image_frame = emitter << 16 | (sprite.image_frame & 0xFFFFu);
        // Captured indexes count from the recording's own first sprite and are shifted to the
        // shared list: 12 becomes 1012 when 1000 sprites were already there. The invalid mark must
        // not be shifted, or it would turn into an ordinary index.
        if (sprite.captured_index != gmr_INVALID) sprite.captured_index += start;
        manager->sprites.data[start + i] = sprite;
    }
    manager->sprites.current_size = start + count;
    return true;
}

// Segment word 11 keeps the shape frame in its low half; the ramp's bitmap goes to bits 16-23 and
// its row to bits 24-31.
static uint32_t gmr__segment_shape_word(uint32_t shape_word, uint32_t color_ramp)
{
    // For example, handle 0x00020005 (bitmap 2, row 5) with frame 7 packs to 0x05020007. The masks
    // keep 8 bits each of bitmap and row.
    return ((color_ramp >> 16) & 0xFFu) << 16 | (color_ramp & 0xFFu) << 24 | (shape_word & 0xFFFFu);
}

// Does for segments what the sprite copy does for sprites, working on raw words because several
// fields change place. The emitter records have to be in the manager already, since each segment
// takes its colour ramp from its record.
static bool gmr__append_animation_segments(gmr_animation_mananger* manager, const gmr_sprite_data* sprite_data,
                                           const gmr_vector<uint32_t>& ribbon_table, uint32_t count,
                                           uint32_t first_point)
{
    const uint32_t start = manager->ribbon_segments.current_size;
    if (!gmr__reserve_more(&manager->ribbon_segments, count)) return false;
    const gmr_ribbon_data_arrays& source = sprite_data->compressed_ribbon_arrays;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t words[16];
        memcpy(words, &source.segments[i], sizeof(words));
        const uint32_t emitter = gmr__table_entry(ribbon_table, source.captures[i].emitter);
        const uint32_t color_ramp =
            emitter < manager->ribbon_emitters.current_size ? manager->ribbon_emitters.data[emitter].color_ramp : 0;
        // Word 14 is about to be overwritten and ends up in word 15, while the old word 15 goes to
        // word 10. Saving word 14 here and moving word 15 before it is replaced keeps both values.
        const uint32_t uid = words[14];
        // Word 5 is an index into the path points and word 7 one into the segments, both counted
        // from the start of the recording. Each is shifted by the size its own list had before
        // this effect; the invalid mark is left as it is.
        if (words[5] != gmr_INVALID) words[5] += first_point;
        if (words[7] != gmr_INVALID) words[7] += start;
        words[10] = words[15];
        words[11] = gmr__segment_shape_word(words[11], color_ramp);
        // The weight gets 16 bits here instead of the sprites' 8. Record 2 with weight 0.5 gives
        // 0x00027FFF, as 32767.5 is truncated.
        words[14] = emitter << 16 | gmr__scaled_weight(source.weights[i], 65535.0f);
        words[15] = uid;
        memcpy(&manager->ribbon_segments.data[start + i], words, sizeof(words));
    }
    manager->ribbon_segments.current_size = start + count;
    return true;
}

// Segments of each of the effect's ribbon emitters per frame (frame-major), and each emitter's
// largest frame added to its bucket's maximum.
static bool gmr__count_emitter_segments(gmr_animation_mananger* manager, gmr_sprite_data_info* info,
                                        const gmr_sprite_data* sprite_data, const gmr_vector<uint32_t>& ribbon_table)
{
    const uint32_t emitters = info->ribbon_emitter_count, frames = info->ribbon_frames.current_size;
    if (emitters == 0 || frames == 0) return true;
    // The product is checked in 64 bits before it is used as a 32-bit size. An entry is found at
    // frame times emitters plus emitter, so with 2 emitters, emitter 1 of frame 2 is entry 5.
    if ((uint64_t)emitters * frames > 0xFFFFFFFFu || !info->emitter_segment_counts.resize(emitters * frames))
        return false;
    memset(info->emitter_segment_counts.data, 0, (size_t)emitters * frames * sizeof(uint32_t));
    const gmr_ribbon_data_arrays& source = sprite_data->compressed_ribbon_arrays;
    const uint32_t segments = info->segment_count;
    for (uint32_t f = 0; f < frames; ++f) {
        const gmr_ribbon_data_frame& frame = info->ribbon_frames.data[f];
        uint32_t* row = info->emitter_segment_counts.data + (uint64_t)f * emitters;
        // The frame's first segment must still be relative to the recording here, because it
        // indexes the recording's captures. That is why this count runs before the frames are
        // shifted to the shared segment list.
        for (uint32_t s = frame.first_segment; s < frame.first_segment + frame.segment_count && s < segments; ++s) {
            const uint32_t library_index = source.captures[s].emitter;
            // Segments of unknown emitters are drawn with record 0 but count for no emitter.
            if (library_index >= ribbon_table.current_size) continue;
            const uint32_t emitter = ribbon_table.data[library_index];
            // The subtraction wraps for a record that lies before the effect's own range. The test
            // on the next line rejects that case before the value is used as an index.
            const uint32_t local = emitter - info->ribbon_emitter_offset;
            if (emitter != gmr_INVALID && emitter >= info->ribbon_emitter_offset && local < emitters) row[local]++;
        }
    }
    // Takes each emitter's busiest frame: counts of 4, 9 and 6 add 9 to the bucket. Peaks of
    // different emitters are summed even if they fall in different frames, which gives an upper
    // bound for any mix of frames.
    for (uint32_t e = 0; e < emitters; ++e) {
        uint32_t most = 0;
        for (uint32_t f = 0; f < frames; ++f) {
            const uint32_t n = info->emitter_segment_counts.data[(uint64_t)f * emitters + e];
            if (n > most) most = n;
        }
        const uint32_t bucket = manager->ribbon_emitters.data[info->ribbon_emitter_offset + e].bucket;
        if (bucket < manager->ribbon_buckets.current_size) manager->ribbon_buckets.data[bucket].max_ribbon_segments += most;
    }
    return true;
}

static bool gmr__add_animation_ribbons(gmr_animation_mananger* manager, gmr_sprite_data_info* info,
                                       const gmr_sprite_data* sprite_data, const gmr_vector<uint32_t>& ribbon_table)
{
    // Both offsets are read before anything is appended, so they mark where this effect's points
    // and segments begin in the shared lists.
    const uint32_t first_point = manager->ribbon_path_points.current_size;
    info->segment_offset = manager->ribbon_segments.current_size;
    info->path_point_offset = first_point;
    for (uint32_t i = 0; i < sprite_data->path_points.current_size; ++i)
        if (!manager->ribbon_path_points.push_back(sprite_data->path_points.data[i])) return false;
    for (uint32_t p = 0; p < ribbon_table.current_size; ++p) {
        const uint32_t emitter = ribbon_table.data[p];
        if (emitter == gmr_INVALID || p >= sprite_data->morph_path_starts.current_size) continue;
        // A negative start means that the recording holds no morph path for this entry, and the
        // record keeps its unset mark. Other starts are shifted like the segments' point indexes:
        // 8 becomes 108 after 100 earlier points.
        const int32_t start = sprite_data->morph_path_starts.data[p];
        if (start >= 0) manager->ribbon_emitters.data[emitter].morph_path_start = (uint32_t)start + first_point;
    }
    if (!gmr__append_animation_segments(manager, sprite_data, ribbon_table, info->segment_count, first_point)) return false;
    info->ribbon_bytes = info->segment_count * (uint32_t)sizeof(gmr_ribbon_segment);
    return true;
}

// Does the part that needs the effect and its library: finding or making the recording, copying
// its info and adding the emitter records. The finishing step works from the load and the manager
// alone. The recording's lists still belong to the library or the caller and must stay alive until
// then.
bool gmr__begin_effect_sprite_data(gmr_animation_mananger* manager, gmr_effect_descriptor* effect, gmr_stage* stage,
                                   gmr_vec3 camera_position, gmr_sprite_data* sprite_data, gmr_sprite_data_load* load)
{
    memset((void*)load, 0, sizeof(*load));
    if (!gmr__is_animation_manager(manager) || !gmr__has_tag(effect, gmr__KIND_DESCRIPTOR) ||
        !gmr__has_tag(effect->library, gmr__KIND_LIBRARY))
        return false;
    gmr_effect_library* library = effect->library;
    // An effect whose settings index is out of range gets null. A recording can then still be used
    // if one exists, but none can be made.
    gmr_sprite_data_settings* settings = effect->sprite_data_settings < library->sprite_data_settings.current_size
                                             ? &library->sprite_data_settings.data[effect->sprite_data_settings]
                                             : nullptr;
    const bool passed = sprite_data != nullptr;
    if (!passed) {
        // A recording is made only when the library has none for this path and both a stage and
        // settings are at hand. The lookup is repeated afterwards, and a recording that still
        // isn't found ends the call before the manager is changed.
        uint32_t index = library->sprite_data.get_index(effect->path_hash);
        if (index == gmr_INVALID && stage && settings) {
            int progress = 0;
            gmr__record_sprite_data(stage, effect, settings, nullptr, manager->update_frequency, camera_position,
                                    &progress);
            index = library->sprite_data.get_index(effect->path_hash);
        }
        if (index == gmr_INVALID) return false;
        sprite_data = &library->sprite_data.data.data[index];
    }

    // The recording's record may move within the library's map; its lists stay where they are.
    memcpy((void*)&load->recording, (const void*)sprite_data, sizeof(*sprite_data));
    load->path_hash = effect->path_hash;
    gmr_sprite_data_info& info = load->info;
    memcpy((void*)&info, (const void*)&sprite_data->compressed_info, sizeof(info));
    // After the byte copy these lists still refer to the recording's storage. They are emptied
    // before the assigns below give the info tables of its own; otherwise freeing the info would
    // free the recording's tables.
    memset((void*)&info.frames, 0, sizeof(info.frames));
    memset((void*)&info.ribbon_frames, 0, sizeof(info.ribbon_frames));
    memset((void*)&info.emitter_segment_counts, 0, sizeof(info.emitter_segment_counts));
    const bool ok = gmr__fill_table(&load->emitter_table, library->motion_properties.current_size) &&
                    gmr__fill_table(&load->ribbon_table, library->ribbon_properties.current_size) &&
                    info.frames.assign(sprite_data->compressed_info.frames) &&
                    info.ribbon_frames.assign(sprite_data->compressed_info.ribbon_frames);
    if (!ok) {
        gmr__abandon_effect_sprite_data(load);
        return false;
    }
    // Noted before the walk so that this effect's ribbon records form one unbroken run starting
    // here. The segment counts and the per-frame update address them as this offset plus a local
    // number.
    const uint32_t first_ribbon_emitter = manager->ribbon_emitters.current_size;
    uint32_t animated = 0;
    gmr__add_emitter_properties_to_animation_manager(manager, effect, &load->emitter_table, &load->ribbon_table,
                                                    &animated);

    info.name.set(effect->name.c_str());
    // A recording handed in by the caller describes itself, so its own frame counts are used and
    // its animation length is kept. For one from the library, the counts and length come from the
    // effect's settings, if there are any.
    if (passed) {
        info.compressed_frame_count = sprite_data->compressed_info.frame_count;
        info.real_frame_count = sprite_data->real_info.frame_count;
        if (settings) info.flags = settings->sprite_data_flags;
    } else if (settings) {
        info.compressed_frame_count = settings->sprite_data_compressed_frames;
        info.real_frame_count = settings->sprite_data_frames;
        info.animation_length = settings->sprite_data_end_time;
        info.flags = settings->sprite_data_flags;
    }
    info.animated_shape = animated;
    info.ribbon_emitter_offset = first_ribbon_emitter;
    info.ribbon_emitter_count = manager->ribbon_emitters.current_size - first_ribbon_emitter;
    load->ok = 1;
    return true;
}

// Copies the recording's contents into the manager and publishes the info under the effect's path
// hash. The info goes into the map last, so an effect becomes playable only after its sprites,
// segments and counts are in place. The load is emptied on each way out.
void gmr__finish_effect_sprite_data(gmr_animation_mananger* manager, gmr_sprite_data_load* load)
{
    if (!load->ok || !gmr__is_animation_manager(manager)) {
        gmr__abandon_effect_sprite_data(load);
        return;
    }
    GMR_PROFILE_ZONE("gmr__finish_effect_sprite_data");
    const gmr_sprite_data* sprite_data = &load->recording;
    gmr_sprite_data_info info;
    memcpy((void*)&info, (const void*)&load->info, sizeof(info));
    memset((void*)&load->info, 0, sizeof(load->info)); // the tables are the info's now
    info.sprite_offset = manager->sprites.current_size;
    info.segment_offset = 0;
    info.path_point_offset = 0;

    // Counts never reach past the arrays they describe.
    const gmr_soa_buffer& sprite_rows = sprite_data->compressed_sprites;
    // Missing sprite arrays count as no sprites, and a count larger than the stored rows is cut to
    // the row capacity.
    uint32_t sprite_count = sprite_data->compressed_sprite_arrays.sprites ? info.sprite_count : 0;
    if (sprite_count > sprite_rows.capacity) sprite_count = sprite_rows.capacity;
    info.sprite_count = sprite_count;
    bool ok = gmr__append_animation_sprites(manager, sprite_data, load->emitter_table, sprite_count);
    info.sprite_bytes = sprite_count * (uint32_t)sizeof(gmr_sprite_instance);
    for (uint32_t f = 0; ok && f < info.frames.current_size; ++f) {
        gmr_sprite_data_frame& frame = info.frames.data[f];
        // Frame records count sprites from the start of the recording. All four layer starts and
        // the frame's first sprite move by the same offset, so first sprite 40 becomes 1040 behind
        // 1000 earlier sprites.
        for (uint32_t layer = 0; layer < 4; ++layer) frame.layer_first[layer] += info.sprite_offset;
        frame.first_sprite += info.sprite_offset;
    }
    if (ok) manager->draw_info.sprite_bytes += info.sprite_bytes;

    // Ribbon frames without stored segments would send instances to segments that are not there.
    if (!sprite_data->compressed_ribbon_arrays.segments) info.segment_count = 0;
    if (info.segment_count > sprite_data->compressed_ribbons.capacity)
        info.segment_count = sprite_data->compressed_ribbons.capacity;
    if (!info.segment_count) info.ribbon_frames.current_size = 0;
    if (ok && info.segment_count) ok = gmr__add_animation_ribbons(manager, &info, sprite_data, load->ribbon_table);
    ok = ok && gmr__count_emitter_segments(manager, &info, sprite_data, load->ribbon_table);
    // The frames move to the shared segment list only now, after the counting above has used their
    // original values.
    for (uint32_t f = 0; ok && f < info.ribbon_frames.current_size; ++f)
        info.ribbon_frames.data[f].first_segment += info.segment_offset;
    if (ok) {
        // A replaced info's own tables go before the new copy takes its place.
        const uint32_t previous = manager->sprite_data.get_index(load->path_hash);
        if (previous != gmr_INVALID) gmr__free_sprite_data_info_tables(&manager->sprite_data.data.data[previous]);
        // The map's copy takes over the table pointers, so from here on they are freed through the
        // manager and no longer through this local info.
        ok = manager->sprite_data.insert(load->path_hash, info) != nullptr;
    }
    if (!ok) gmr__free_sprite_data_info_tables(&info);
    // The load's info was zeroed at the top, so this frees just the two lookup tables and leaves
    // the tables now held by the map alone.
    gmr__abandon_effect_sprite_data(load);
}

void gmr__abandon_effect_sprite_data(gmr_sprite_data_load* load)
{
    // Works for a load at any stage: one that failed halfway frees the tables it got, and one
    // whose info was already taken over has nothing left there to free.
    gmr__free_sprite_data_info_tables(&load->info);
    load->emitter_table.free();
    load->ribbon_table.free();
    // The recording's lists were never the load's.
    memset((void*)load, 0, sizeof(*load));
}

void gmr_AddEffectSpriteDataToAnimationManager(gmr_animation_mananger* manager, gmr_effect_descriptor* effect,
                                               gmr_stage* stage, gmr_vec3 camera_position,
                                               gmr_sprite_data* sprite_data)
{
    GMR_PROFILE_ZONE("gmr_AddEffectSpriteDataToAnimationManager");
    gmr_sprite_data_load load;
    // The load needs no initial value because the first step clears it before anything else. When
    // that step fails it has already released its tables, so nothing remains to clean up here.
    if (gmr__begin_effect_sprite_data(manager, effect, stage, camera_position, sprite_data, &load))
        gmr__finish_effect_sprite_data(manager, &load);
}

//-----------------------------------------------------------------------------
// [SECTION] Instances
//-----------------------------------------------------------------------------

static float gmr__animation_frame_length(const gmr_animation_mananger* manager)
{
    const float frequency = manager->update_frequency;
    // The result is in milliseconds: a frequency of 50 gives 20. Zero, negative, infinite and NaN
    // frequencies fall back to the default rate, which keeps the division finite.
    return frequency > 0.0f && isfinite(frequency) ? 1000.0f / frequency : 1000.0f / gmr_ANIMATION_UPDATE_FREQUENCY;
}

// Creates an instance at unit scale and the origin and puts it in the current active list. The
// returned index stays the instance's name across updates. It is gmr_INVALID when the active list
// is full, the path is unknown or no slot can be had.
uint32_t gmr_AddAnimationInstance(gmr_animation_mananger* manager, uint64_t path_hash, uint32_t start_frame)
{
    if (!gmr__is_animation_manager(manager)) return gmr_INVALID;
    gmr_vector<uint32_t>* active = &manager->active_instances[manager->current_buffer & 1];
    // The active list must not grow here. The update copies it into the other active list and the
    // render lists, which were reserved for the same capacity at creation.
    if (active->current_size >= active->capacity) return gmr_INVALID;
    const uint32_t info_index = manager->sprite_data.get_index(path_hash);
    if (info_index == gmr_INVALID) return gmr_INVALID;
    const gmr_sprite_data_info* info = &manager->sprite_data.data.data[info_index];

    gmr_animation_instance instance;
    memset(&instance, 0, sizeof(instance));
    instance.scale = 1.0f;
    // The start frame is a compressed frame, and each one spans several recorded frames. With 120
    // real and 60 compressed frames at 50 updates a second, frame 10 starts at 2 * 20 * 10 = 400
    // milliseconds. With no compressed frames the time stays 0.
    if (info->compressed_frame_count)
        instance.time = (float)info->real_frame_count / (float)info->compressed_frame_count *
                        gmr__animation_frame_length(manager) * (float)start_frame;
    instance.length = info->animation_length;
    instance.flags = info->flags;
    // The info is referred to by index and not by pointer, since adding effects may move the map's
    // data.
    instance.info_index = info_index;
    instance.frame_count = info->frame_count;
    instance.first_sprite = info->sprite_offset;
    if (start_frame < info->frames.current_size) instance.sprite_count = info->frames.data[start_frame].sprite_count;

    uint32_t index;
    // Freed slots are used first, the last one freed coming back first. The whole record is
    // overwritten, so nothing of the earlier instance carries over.
    if (manager->free_instances.current_size) {
        index = manager->free_instances.data[--manager->free_instances.current_size];
        manager->instances.data[index] = instance;
    } else {
        index = manager->instances.current_size;
        if (!manager->instances.push_back(instance)) return gmr_INVALID;
    }
    active->push_back(index);
    return index;
}

void gmr_SetAnimationInstancePosition(gmr_animation_mananger* manager, uint32_t instance, gmr_vec3 position)
{
    if (!gmr__is_animation_manager(manager) || instance >= manager->instances.current_size) return;
    // Only the stored instance changes. The render list holds copies, so the new position shows up
    // after the next update.
    manager->instances.data[instance].position = position;
}

//-----------------------------------------------------------------------------
// [SECTION] Per-frame update
//-----------------------------------------------------------------------------

// The frame shown is the one after the time: the renderer interpolates back towards the previous
// frame along the captured indexes, and past the last frame playback continues at frame 0.
static uint32_t gmr__animation_frame(float time, float length, uint32_t frame_count)
{
    // The negated comparisons also catch NaN, so an unusable length or time shows frame 0.
    if (!(length > 0.0f) || !isfinite(length) || !(time >= 0.0f) || !isfinite(time)) return 0;
    // With length 1000 and 60 frames, time 500 gives frame 31. Time 990 gives 60, which is past
    // the end and becomes 0. The limit is tested while the value is still a double, so a very
    // large time can't overflow the cast.
    const double frame = floor((double)time / (double)length * (double)frame_count) + 1.0;
    return frame < (double)frame_count ? (uint32_t)frame : 0;
}

// Walks the current active list, refreshes each instance for its time and writes the ones it keeps
// to the other list, which becomes current at the end. Times are read but not advanced here, so
// the caller has to move them.
void gmr_UpdateAnimationManager(gmr_animation_mananger* manager)
{
    if (!gmr__is_animation_manager(manager)) return;
    GMR_PROFILE_ZONE("gmr_UpdateAnimationManager");
    const uint32_t current = manager->current_buffer & 1;
    const gmr_vector<uint32_t>& active = manager->active_instances[current];
    gmr_vector<uint32_t>& next = manager->active_instances[current ^ 1];
    next.current_size = 0;
    manager->render_instances.current_size = 0;
    manager->sprite_offsets.current_size = 0;
    manager->ribbon_offsets.current_size = 0;
    // The flag is worked out afresh each time: cleared here and set again by any drawn instance
    // whose effect has an animated shape.
    manager->flags &= ~(uint32_t)gmr_animation_animated_shapes;
    // The pointer can be held through the whole update because nothing in it adds a bucket.
    gmr_animation_ribbon_bucket* buckets = manager->ribbon_buckets.data;
    const uint32_t bucket_count = manager->ribbon_buckets.current_size;
    for (uint32_t b = 0; b < bucket_count; ++b) buckets[b].frame_segment_count = 0;

    uint32_t sprite_total = 0, segment_total = 0;
    for (uint32_t a = 0; a < active.current_size; ++a) {
        const uint32_t index = active.data[a];
        // An instance skipped here or by the info check below is not copied to the next active
        // list, so it drops out of playback as well as out of this frame.
        if (index >= manager->instances.current_size) continue;
        gmr_animation_instance& instance = manager->instances.data[index];
        if (instance.info_index >= manager->sprite_data.data.current_size) continue;
        const gmr_sprite_data_info& info = manager->sprite_data.data.data[instance.info_index];

        // The recording's frame count, not the record table's: a compressed table ends with one
        // empty record past the last frame, which playback never shows.
        const uint32_t frame = gmr__animation_frame(instance.time, instance.length, info.frame_count);
        if (frame < info.frames.current_size) {
            const gmr_sprite_data_frame& record = info.frames.data[frame];
            instance.sprite_count = record.sprite_count;
            instance.first_sprite = record.first_sprite;
        } else {
            instance.sprite_count = 0;
            instance.first_sprite = info.sprite_offset;
        }
        instance.ribbon_segment_count = 0;
        instance.first_ribbon_segment = 0;
        if (frame < info.ribbon_frames.current_size) {
            const gmr_ribbon_data_frame& ribbon_frame = info.ribbon_frames.data[frame];
            instance.ribbon_segment_count = ribbon_frame.segment_count;
            instance.first_ribbon_segment = ribbon_frame.first_segment;
            // The table has one row per ribbon frame of the effect's emitters.
            const uint32_t emitters = info.ribbon_emitter_count;
            // Checks that the whole row is present before reading it: frame 2 with 3 emitters
            // needs at least 9 entries. An effect without counts leaves its buckets untouched.
            if ((uint64_t)(frame + 1) * emitters <= info.emitter_segment_counts.current_size) {
                const uint32_t* row = info.emitter_segment_counts.data + (uint64_t)frame * emitters;
                for (uint32_t e = 0; e < emitters; ++e) {
                    const uint32_t emitter = info.ribbon_emitter_offset + e;
                    if (emitter >= manager->ribbon_emitters.current_size) break;
                    const uint32_t bucket = manager->ribbon_emitters.data[emitter].bucket;
                    if (bucket < bucket_count) buckets[bucket].frame_segment_count += row[e];
                }
            }
        }

        // The active list, the render instances and both offset lists are appended to together, so
        // the same position in each refers to the same instance.
        next.push_back(index);
        manager->render_instances.push_back(instance);
        if (info.animated_shape) manager->flags |= gmr_animation_animated_shapes;
        sprite_total += instance.sprite_count;
        segment_total += instance.ribbon_segment_count;
        // The offsets are running totals that include the instance itself: sprite counts of 10, 5
        // and 20 store 10, 15 and 35. An instance's sprites therefore start at the entry before
        // its own, or at 0 for the first.
        manager->sprite_offsets.push_back(sprite_total);
        manager->ribbon_offsets.push_back(segment_total);
    }

    // The totals are stored before the buffer sizes are updated, so that step finds this frame's
    // values in the draw info.
    manager->draw_info.sprite_total = sprite_total;
    manager->draw_info.ribbon_segment_total = segment_total;
    gmr_UpdateAnimationManagerBufferSizes(manager);

    // Lays the buckets out one after another in shared segment, index and vertex ranges. Each
    // bucket gets the sums of those before it, so an unused bucket takes no room and starts where
    // the next one does.
    uint32_t first_segment = 0, first_index = 0, first_vertex = 0;
    for (uint32_t b = 0; b < bucket_count; ++b) {
        gmr_animation_ribbon_bucket& bucket = buckets[b];
        bucket.first_segment = first_segment;
        bucket.first_index = first_index;
        bucket.first_vertex = first_vertex;
        const uint32_t n = bucket.segment_count, c = bucket.frame_segment_count, w = bucket.mesh_steps;
        first_segment += c;
        // With 16 segments per ribbon, 3 segments in the frame and one mesh step this adds (192 -
        // 12) * 3 = 540 indices, and the line below adds 4 * 16 * 3 = 192 vertices. The guard is
        // needed because 12 * 0 - 12 wraps to a huge unsigned number.
        if (n) first_index += (12 * n - 12) * c * w;
        first_vertex += (2 * w + 2) * n * c;
    }
    // Switching last makes the list just built the current one, so instances added after this call
    // join it and appear in the next update.
    manager->current_buffer = current ^ 1;
}

// gmr_depth_order.cpp - ordered effects draw their sprites from a per-layer depth list: new
// particles are merged into it once per step, the list is re-sorted after the particles moved
// (insertion sort or bubble passes), and every move of an entry is written back into the depth
// slot of the particle it names, so that a particle always knows where its entry is.
//
// Index
//   [SECTION] Merging new particles
//   [SECTION] Sorting
//   [SECTION] Motion stretch of recorded sprites

#include "gmr_sprite_internal.h"

#include <algorithm>
#include <bit>
#include <math.h>
#include <stdio.h>

//-----------------------------------------------------------------------------
// [SECTION] Merging new particles
//-----------------------------------------------------------------------------

// A float's place in a total order: larger values give larger keys. The comparator of new
// entries has no order for NaN, which a sort must never meet; the key puts a NaN beyond the
// infinities and keeps every other pair as the comparator orders it.
static inline uint32_t gmr__depth_key(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

void gmr__order_effect_sprites(gmr_stage* stage, uint32_t effect_index, uint32_t layer)
{
    GMR_PROFILE_ZONE("gmr__order_effect_sprites");
    if (effect_index >= stage->effect_states.current_size) return;
    layer = layer > 3 ? 3 : layer;
    gmr_effect_state* effect = &stage->effect_states.data[effect_index];
    const uint32_t b = effect->depth_buffer_index[layer] & 1u;
    gmr_vector<gmr_depth_index>* list = &effect->depth_lists[layer][b];
    gmr_vector<gmr_depth_index>* other = &effect->depth_lists[layer][b ^ 1u];
    const uint32_t old_count = effect->layer_depth_count[layer];
    if (old_count >= list->current_size) return;
    // Without room for the merge the new entries stay unsorted at the end, their slots still right.
    if (other->capacity < list->capacity && !other->reserve(list->capacity)) return;

    gmr_depth_index* fresh = list->data + old_count;
    const uint32_t fresh_count = list->current_size - old_count;
    std::sort(fresh, fresh + fresh_count, [](const gmr_depth_index& a, const gmr_depth_index& b) {
        return gmr__depth_key(a.depth) > gmr__depth_key(b.depth);
    });

    gmr_depth_slots slots(&stage->particle_banks, &stage->particle_bank_buffers);
    gmr_depth_index* out = other->data;
    uint32_t n = 0, j = 0;
    auto append = [&](const gmr_depth_index& entry) {
        if (uint32_t* slot = slots.at(entry.id)) *slot = n;
        out[n++] = entry;
    };
    // A new entry goes before the first old entry it is strictly deeper than: after any equal one.
    for (uint32_t i = 0; i < old_count; ++i) {
        const gmr_depth_index old = list->data[i];
        while (j < fresh_count && fresh[j].depth > old.depth) append(fresh[j++]);
        append(old);
    }
    while (j < fresh_count) append(fresh[j++]);
    other->current_size = n;
    list->current_size = 0;
    effect->depth_buffer_index[layer] = b ^ 1u;
}

//-----------------------------------------------------------------------------
// [SECTION] Sorting
//-----------------------------------------------------------------------------

void gmr__insertion_sort_depth_list(gmr_bucket_array<gmr_particle_soa>* banks, const gmr_vector<gmr_soa_buffer>* buffers,
                                    gmr_vector<gmr_depth_index>* list)
{
    gmr_depth_index* data = list->data;
    const uint32_t size = list->current_size;
    gmr_depth_slots slots(banks, buffers);
    // The slots are written once per stretch of moved entries rather than at every shift: the job
    // owns its particles' slots, and an entry may pass many others under camera motion. An
    // insertion changes only [its new place, its old place]; overlapping stretches merge, and a
    // stretch is written out once the next insertion starts beyond it. A later insertion that
    // reaches back into a written stretch widens the open one over it, so every place is written
    // after the last move that changed it.
    uint32_t open_low = 1, open_high = 0; // empty
    auto write_out = [&](uint32_t low, uint32_t high) {
        for (uint32_t i = low; i <= high; ++i)
            if (uint32_t* slot = slots.at(data[i].id)) *slot = i;
    };
    for (uint32_t i = 1; i < size; ++i) {
        // An entry already in place stays: a sorted list is one read of the entries.
        if (!(data[i - 1].depth < data[i].depth)) continue;
        const gmr_depth_index held = data[i];
        uint32_t j = i;
        do {
            data[j] = data[j - 1];
            --j;
        } while (j > 0 && data[j - 1].depth < held.depth);
        data[j] = held;
        if (open_low > open_high) {
            open_low = j;
        } else if (j > open_high + 1) {
            write_out(open_low, open_high);
            open_low = j;
        } else if (j < open_low) {
            open_low = j;
        }
        open_high = i;
    }
    if (open_low <= open_high) write_out(open_low, open_high);
}

void gmr__insertion_sort_depth(gmr_work_queue*, void* work)
{
    GMR_PROFILE_ZONE("gmr__insertion_sort_depth");
    const gmr_depth_sort_work_entry* entry = (const gmr_depth_sort_work_entry*)work;
    if (!entry->particle_banks || !entry->particle_bank_buffers || !entry->depth_list) return;
    gmr__insertion_sort_depth_list(entry->particle_banks, entry->particle_bank_buffers, entry->depth_list);
}

void gmr__bubble_depth_pass(gmr_stage* stage, gmr_vector<gmr_depth_index>* list)
{
    gmr_depth_slots slots(&stage->particle_banks, &stage->particle_bank_buffers);
    gmr_depth_index* data = list->data;
    for (uint32_t j = 1; j < list->current_size; ++j) {
        if (!(data[j].depth > data[j - 1].depth)) continue;
        if (uint32_t* slot = slots.at(data[j].id)) *slot = j - 1;
        if (uint32_t* slot = slots.at(data[j - 1].id)) *slot = j;
        const gmr_depth_index swap = data[j - 1];
        data[j - 1] = data[j];
        data[j] = swap;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Motion stretch of recorded sprites
//-----------------------------------------------------------------------------

// trunc(c x 127) in the low 8 bits; NaN and values beyond the 32-bit range give 0, as the
// four-lane conversion does.
static inline uint32_t gmr__pack_signed8(float c)
{
    const float v = c * 127.0f;
    const int32_t whole = v > -2147483904.0f && v < 2147483648.0f ? (int32_t)v : INT32_MIN;
    return (uint32_t)whole & 0xFFu;
}

void gmr__update_sprite_data_stretch(gmr_sprite_instance* sprites, uint32_t sprite_count, const void* frames,
                                     uint32_t frame_count, size_t frame_stride)
{
    if (!sprites || !frames || frame_stride < sizeof(gmr_sprite_frame_layers)) return;
    for (uint32_t f = 0; f < frame_count; ++f) {
        gmr_sprite_frame_layers layers;
        memcpy(&layers, (const uint8_t*)frames + (size_t)f * frame_stride, sizeof(layers));
        for (uint32_t layer = 0; layer < 4; ++layer) {
            const uint64_t first = layers.first[layer], end = first + layers.count[layer];
            if (end > sprite_count) continue;
            for (uint64_t i = first; i < end; ++i) {
                gmr_sprite_instance* r = &sprites[i];
                if (r->captured_index == 0xFFFFFFFFu) {
                    r->stretch = 0.0f;
                    continue;
                }
                if (r->captured_index >= sprite_count) {
                    fputs(GMR_STRETCH_INDEX_ERROR, stdout);
                    continue;
                }
                // The stretch grows with the distance moved since the frame before, whatever gives
                // the sprite its vector; a sprite the library left to follow its motion points the
                // way it moved. One that has not moved has neither, as the live preview draws it.
                const gmr_sprite_instance* p = &sprites[r->captured_index];
                gmr_vec3 delta = {r->position.x - p->position.x, r->position.y - p->position.y,
                                  r->position.z - p->position.z};
                const float length = sqrtf(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
                if (!(length > 0.0f)) {
                    r->stretch = 0.0f;
                    continue;
                }
                r->stretch *= length;
                if (r->alignment != 0) continue;
                delta = gmr_vec3{delta.x / length, delta.y / length, delta.z / length};
                r->alignment = gmr__pack_signed8(delta.x) | gmr__pack_signed8(delta.y) << 8 | gmr__pack_signed8(delta.z) << 16;
            }
        }
    }
}

// gmr_recording.cpp - sprite-data recording: an effect run frame by frame on a recording stage,
// counted in a first pass, captured into buffers sized by the counts in a second, then linked
// and optionally compressed.
//
// Index
//   [SECTION] Progress labels and freeing
//   [SECTION] Holding the recording stage
//   [SECTION] Passes
//   [SECTION] Recording

#include "gmr_recording_internal.h"
#include "gmr_ribbon_internal.h"
#include "gmr_sprite_internal.h"

#include <math.h>
#include <time.h>

//-----------------------------------------------------------------------------
// [SECTION] Progress labels and freeing
//-----------------------------------------------------------------------------

const char *gmr_SpriteDataProgressLabel(int progress)
{
    switch (progress) {
    case gmr_sprite_data_progress_counting: return gmr_SPRITE_DATA_PROGRESS_COUNTING_LABEL;
    case gmr_sprite_data_progress_baking: return gmr_SPRITE_DATA_PROGRESS_BAKING_LABEL;
    case gmr_sprite_data_progress_linking_sprites: return gmr_SPRITE_DATA_PROGRESS_LINKING_SPRITES_LABEL;
    case gmr_sprite_data_progress_linking_ribbons: return gmr_SPRITE_DATA_PROGRESS_LINKING_RIBBONS_LABEL;
    case gmr_sprite_data_progress_compressing_sprites: return gmr_SPRITE_DATA_PROGRESS_COMPRESSING_SPRITES_LABEL;
    case gmr_sprite_data_progress_compressing_ribbons: return gmr_SPRITE_DATA_PROGRESS_COMPRESSING_RIBBONS_LABEL;
    default: return nullptr;
    }
}

static void gmr__free_sprite_data_info(gmr_sprite_data_info *info)
{
    info->frames.free();
    info->ribbon_frames.free();
    info->emitter_segment_counts.free();
}

// Frees a pair of SoA buffers of which the second may share the first's arena.
static void gmr__free_soa_pair(gmr_soa_buffer *real, gmr_soa_buffer *compressed)
{
    if (compressed->data == real->data) compressed->data = nullptr;
    gmr_FreeSoABuffer(compressed);
    gmr_FreeSoABuffer(real);
}

void gmr_FreeSpriteData(gmr_sprite_data *sprite_data)
{
    if (!sprite_data) return;
    gmr__free_soa_pair(&sprite_data->real_sprites, &sprite_data->compressed_sprites);
    gmr__free_soa_pair(&sprite_data->real_ribbons, &sprite_data->compressed_ribbons);
    gmr__free_sprite_data_info(&sprite_data->real_info);
    gmr__free_sprite_data_info(&sprite_data->compressed_info);
    sprite_data->path_points.free();
    sprite_data->morph_path_starts.free();
    memset((void *)sprite_data, 0, sizeof(*sprite_data));
}

void gmr_FreeEffectSpriteData(gmr_stage *stage, gmr_effect_descriptor *item)
{
    if (!gmr__has_tag(item, gmr__KIND_DESCRIPTOR) || !gmr__has_tag(item->library, gmr__KIND_LIBRARY)) return;
    // The stage's update may be playing the record back.
    gmr_WaitForStage(stage);
    gmr_storage_map<gmr_sprite_data> &records = item->library->sprite_data;
    const uint32_t index = records.get_index(item->path_hash);
    if (index == gmr_INVALID) return;
    gmr_FreeSpriteData(&records.data.data[index]);
    records.remove(item->path_hash);
}

void gmr_FreeEffectTreeSpriteData(gmr_stage *stage, gmr_effect_descriptor *item)
{
    if (!gmr__has_tag(item, gmr__KIND_DESCRIPTOR)) return;
    if (item->type == gmr_descriptor_effect) {
        gmr_FreeEffectSpriteData(stage, item);
        return;
    }
    // Effects are baked one by one: only a folder holds further effects that have records.
    if (item->type != gmr_descriptor_folder) return;
    for (uint32_t i = 0; i < item->children.current_size; ++i)
        gmr_FreeEffectTreeSpriteData(stage, item->children.data[i]);
}

//-----------------------------------------------------------------------------
// [SECTION] Holding the recording stage
//-----------------------------------------------------------------------------

// Everything one recording carries between its steps.
struct gmr_recording {
    gmr_stage *stage;
    gmr_effect_descriptor *effect;
    gmr_sprite_data_settings *settings;
    gmr_sprite_data *sprite_data; // the target, known once the first pass has counted
    int *progress;
    float frame_length;           // ms
    uint32_t target;              // frames asked for (99999 for automatic length)
    uint32_t offset;              // updates run before recording starts
    uint32_t extra;               // overrun updates that still spawn when looping
    bool loop;
    bool automatic;
    uint32_t effect_index;        // the effect's state on the stage
    gmr_vec3 camera_position;
    gmr_vec3 saved_camera_position;
    float saved_warmup_time;
    // Counting: per frame, the sprite counts per layer (first pass) and per ribbon frame.
    gmr_vector<gmr_sprite_data_frame> counts;
    gmr_vector<gmr_ribbon_data_frame> ribbon_counts;
    // Capture: per frame and layer, the rows the slot already holds from earlier loop laps.
    gmr_vector<uint32_t> filled;
    gmr_vector<uint32_t> ribbon_filled;  // per frame and bucket
    gmr_vector<uint32_t> ribbon_new;     // per bucket: this update's segments
    gmr_vector<uint32_t> ribbon_starts;  // per bucket: first row of this update's segments
    uint32_t ribbon_buckets;
    uint32_t previous_new[4];     // sprites the previous stored update put in front of its slot
};

// Waits until no other thread records on the stage, then takes the recording lock. From the
// moment `lock_owner` is set gmr_UpdateStage leaves the stage alone; the flag bit is set only once
// an update still running has ended, as that update writes the same flags word.
static void gmr__lock_recording_stage(gmr_stage *stage)
{
    const uint32_t self = gmr__current_thread_id();
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> guard(stage->thread_lock);
            if (stage->lock_owner == 0 || stage->lock_owner == self) {
                stage->lock_owner = self;
                gmr__wait_for_stage_update_locked(stage);
                stage->flags |= gmr_stage_recording_lock;
                return;
            }
        }
        struct timespec millisecond = {0, 1000000};
        nanosleep(&millisecond, nullptr);
    }
}

static void gmr__unlock_recording_stage(gmr_stage *stage)
{
    std::lock_guard<std::recursive_mutex> guard(stage->thread_lock);
    stage->flags &= ~(uint32_t)gmr_stage_recording_lock;
    stage->lock_owner = 0;
}

static void gmr__empty_layer_sprites(gmr_stage *stage)
{
    for (uint32_t b = 0; b < 2; ++b)
        for (uint32_t layer = 0; layer < 4; ++layer) {
            stage->layer_sprites[b][layer].current_size = 0;
            stage->sprite_uid_buffers[b][layer].current_size = 0;
        }
}

static void gmr__release_layer_sprites(gmr_stage *stage)
{
    for (uint32_t b = 0; b < 2; ++b)
        for (uint32_t layer = 0; layer < 4; ++layer) {
            gmr_generic_vector *sprites = &stage->layer_sprites[b][layer];
            sprites->free();
            sprites->element_size = GMR_STAGE_SPRITE_SIZE;
            sprites->alignment = 16;
        }
}

// Resets the stage and adds the effect afresh, so that every pass replays one simulation from
// the same seed and the same stage clock. False when the stage cannot hold the recording.
static bool gmr__start_recording_run(gmr_recording *r)
{
    gmr_stage *stage = r->stage;
    gmr_ResetStage(stage);
    gmr__release_layer_sprites(stage);
    stage->time = 0.0f;
    stage->sprite_buffer_index = 0;
    if (r->loop) stage->flags |= gmr_stage_loop_recording;
    else stage->flags &= ~(uint32_t)gmr_stage_loop_recording;
    // Spawn suppression left on by a host would make the passes disagree.
    stage->flags &= ~(uint32_t)gmr_stage_flag_bit1;
    if (!(stage->flags & gmr_stage_uid_buffers)) gmr__set_sprite_uid_buffers(stage, 1);
    if (!(stage->flags & gmr_stage_uid_buffers)) return false;
    // A stage whose sprite storage does not grow records what its layer capacity holds.
    const uint32_t sets = stage->flags & gmr_stage_double_buffered ? 2 : 1;
    for (uint32_t b = 0; b < sets; ++b)
        for (uint32_t layer = 0; layer < 4; ++layer)
            if (!stage->layer_sprites[b][layer].reserve(stage->layer_capacity[layer])) return false;
    gmr_SetStageSeed(stage, r->settings->sprite_data_seed);

    r->effect->warmup_time = 0.0f;
    r->effect_index = gmr__add_effect_to_stage(stage, r->effect, stage->current_effect_list, 0, 0.0f);
    if (r->effect_index == gmr_INVALID || r->effect_index >= stage->effect_states.current_size) return false;
    stage->camera_position = r->camera_position;
    gmr_effect_state *state = &stage->effect_states.data[r->effect_index];
    state->position = gmr_vec3{0.0f, 0.0f, 0.0f};
    state->world_position = gmr_vec3{0.0f, 0.0f, 0.0f};
    state->captured_position = gmr_vec3{0.0f, 0.0f, 0.0f};
    stage->elapsed_time = r->frame_length;
    stage->update_owner = stage;
    return true;
}

// Clears what the recording left on the stage and gives it back, empty, with the host's camera.
// The lock goes last: once it is off another thread may update the stage.
static void gmr__end_recording_run(gmr_recording *r)
{
    gmr_stage *stage = r->stage;
    stage->flags &= ~(uint32_t)(gmr_stage_flag_bit1 | gmr_stage_loop_recording);
    gmr_ClearStage(stage, 0);
    stage->camera_position = r->saved_camera_position;
    gmr__set_sprite_uid_buffers(stage, 0);
    gmr__release_layer_sprites(stage);
    r->effect->warmup_time = r->saved_warmup_time;
    gmr__unlock_recording_stage(stage);
}

//-----------------------------------------------------------------------------
// [SECTION] Passes
//-----------------------------------------------------------------------------

static uint32_t gmr__stage_ribbon_segments(const gmr_stage *stage)
{
    uint32_t segments = 0;
    for (uint32_t i = 0; i < stage->ribbon_buckets.data.current_size; ++i)
        segments += stage->ribbon_buckets.data.data[i].live_segments;
    return segments;
}

static bool gmr__effect_on_stage(const gmr_stage *stage, uint32_t effect)
{
    const gmr_vector<gmr_effect_list_entry> *list = &stage->effect_lists[stage->current_effect_list & 1];
    for (uint32_t i = 0; i < list->current_size; ++i)
        if (list->data[i].index == effect) return true;
    return false;
}

// Runs the effect update by update and hands every recorded update to `store` with its frame
// index. Leading empty updates and the first `offset` updates are run but not recorded. The pass
// ends at `frame_limit` frames without loop; with loop the frame index wraps at the target and
// the overrun lap ends at the first empty update; automatic length ends at the first empty
// update after content. Returns the number of frame records the pass used.
template <typename Store> static uint32_t gmr__run_recording_pass(gmr_recording *r, uint32_t frame_limit, Store store)
{
    gmr_stage *stage = r->stage;
    uint32_t frame = 0, used = 0, overrun_updates = 0;
    bool seen = false, overrun = false, first = true;
    for (uint32_t update = 0; update < GMR_RECORDING_MAX_UPDATES; ++update) {
        if (!r->loop && frame >= frame_limit) break;
        if (overrun && overrun_updates >= r->extra && r->effect_index < stage->effect_states.current_size)
            stage->effect_states.data[r->effect_index].run_flags |= gmr_effect_run_stop_spawning;
        gmr__empty_layer_sprites(stage);
        gmr__update_stage(stage);
        if (update < r->offset) continue;

        const uint32_t buffer = stage->sprite_buffer_index & 1;
        uint32_t sprites = 0;
        for (uint32_t layer = 0; layer < 4; ++layer) sprites += stage->layer_sprites[buffer][layer].current_size;
        const bool empty = sprites == 0 && gmr__stage_ribbon_segments(stage) == 0;
        if (!seen && empty) {
            // An effect that ended without showing anything never will.
            if (!gmr__effect_on_stage(stage, r->effect_index)) break;
            continue;
        }
        seen = true;
        if (!store(frame, first)) break;
        first = false;
        if (frame + 1 > used) used = frame + 1;
        if (overrun) ++overrun_updates;
        if (empty && (r->automatic || overrun)) break;
        if (++frame >= r->target && r->loop) {
            frame = 0;
            overrun = true;
        }
    }
    return used;
}

// First pass: per frame, the sprites of each layer and the segments of every bucket.
static bool gmr__count_update(gmr_recording *r, uint32_t frame)
{
    gmr_stage *stage = r->stage;
    while (r->counts.current_size <= frame) {
        gmr_sprite_data_frame zero = {};
        gmr_ribbon_data_frame no_segments = {};
        if (!r->counts.push_back(zero) || !r->ribbon_counts.push_back(no_segments)) return false;
    }
    gmr_sprite_data_frame *counts = &r->counts.data[frame];
    const uint32_t buffer = stage->sprite_buffer_index & 1;
    for (uint32_t layer = 0; layer < 4; ++layer) {
        const uint32_t n = stage->layer_sprites[buffer][layer].current_size;
        counts->layer_count[layer] += n;
        counts->sprite_count += n;
    }
    r->ribbon_counts.data[frame].segment_count += gmr__stage_ribbon_segments(stage);
    return true;
}

// Second pass, sprites: the stage's layer buffers go to the front of the frame's layer slots;
// entries an earlier loop lap stored there move behind them.
static void gmr__capture_sprites(gmr_recording *r, uint32_t frame, bool first)
{
    gmr_stage *stage = r->stage;
    gmr_sprite_data *data = r->sprite_data;
    gmr_sprite_data_frame *slot = &data->real_info.frames.data[frame];
    gmr_sprite_data_arrays *arrays = &data->real_sprite_arrays;
    const uint32_t buffer = stage->sprite_buffer_index & 1;
    // Offset updates were not stored, so nothing recorded precedes the first stored one.
    const bool unlinked = first && r->offset != 0;
    uint32_t stored[4];
    for (uint32_t layer = 0; layer < 4; ++layer) {
        const gmr_generic_vector *sprites = &stage->layer_sprites[buffer][layer];
        const gmr_vector<gmr_sprite_capture> *ids = &stage->sprite_uid_buffers[buffer][layer];
        const uint32_t start = slot->layer_first[layer], room = slot->layer_count[layer];
        uint32_t *filled = &r->filled.data[frame * 4 + layer];
        const uint32_t held = *filled < room ? *filled : room;
        // A replay never writes past what the first pass counted.
        uint32_t n = sprites->current_size;
        if (n > room - held) n = room - held;
        stored[layer] = n;

        if (held) {
            memmove(gmr__sprite_words(arrays->sprites, start + n), gmr__sprite_words(arrays->sprites, start),
                    (size_t)held * GMR_SPRITE_DATA_SPRITE_SIZE);
            memmove(arrays->captures + start + n, arrays->captures + start, (size_t)held * sizeof(gmr_sprite_capture));
            // They link into the previous slot, whose own earlier entries moved behind the
            // sprites stored there by the update before this one.
            const uint32_t shift = r->previous_new[layer];
            if (shift)
                for (uint32_t i = start + n; i < start + n + held; ++i) {
                    uint32_t *captured = gmr__captured_index(arrays->sprites, i);
                    if (*captured != gmr_INVALID)
                        *captured = (*captured & ~GMR_CAPTURED_INDEX_MASK) | ((*captured + shift) & GMR_CAPTURED_INDEX_MASK);
                }
            if (layer < 3) slot->loop_shift[layer + 1] += n;
        }
        if (n) {
            memcpy(gmr__sprite_words(arrays->sprites, start), sprites->data, (size_t)n * GMR_SPRITE_DATA_SPRITE_SIZE);
            const uint32_t known = ids->current_size < n ? ids->current_size : n;
            if (known) memcpy(arrays->captures + start, ids->data, (size_t)known * sizeof(gmr_sprite_capture));
            if (known < n) memset(arrays->captures + start + known, 0, (size_t)(n - known) * sizeof(gmr_sprite_capture));
            for (uint32_t i = start; i < start + n; ++i) {
                uint32_t *captured = gmr__captured_index(arrays->sprites, i);
                const uint32_t c = *captured;
                if (c == gmr_INVALID) continue;
                // The stage marks a sprite without a previous one with the buffer it writes;
                // a newborn has age 0 unless it is an endless particle restarting at the seam.
                const bool own_buffer = ((c & GMR_CAPTURED_BUFFER_BIT) != 0) == (buffer != 0);
                const bool newborn = arrays->captures[i].age_steps == 0 && !(c & GMR_CAPTURED_SEAM_BIT);
                if (unlinked || own_buffer || newborn) *captured = gmr_INVALID;
            }
        }
        *filled = held + n;
    }
    memcpy(r->previous_new, stored, sizeof(stored));
}

// Second pass, ribbons: every live segment of the stage, grouped by bucket in bucket order. Each
// bucket's segments from earlier loop laps move right behind the bucket's new ones; their links
// are rebuilt by ribbon linking, which needs only to know which segments are new.
static void gmr__capture_ribbons(gmr_recording *r, uint32_t frame)
{
    gmr_stage *stage = r->stage;
    gmr_sprite_data *data = r->sprite_data;
    if (frame >= data->real_info.ribbon_frames.current_size || !data->real_ribbon_arrays.segments) return;
    const gmr_ribbon_data_frame *slot = &data->real_info.ribbon_frames.data[frame];
    gmr_ribbon_data_arrays *arrays = &data->real_ribbon_arrays;
    const uint32_t buckets = r->ribbon_buckets;
    uint32_t *held = r->ribbon_filled.data + (size_t)frame * buckets;
    const uint32_t current = stage->current_effect_list & 1;
    const float frame_length = (float)stage->frame_length;

    // This update's live segments per bucket, cut to the room the first pass counted.
    uint32_t room = slot->segment_count;
    for (uint32_t b = 0; b < buckets; ++b) room -= held[b] < room ? held[b] : room;
    gmr_vector<uint32_t> *fresh = &r->ribbon_new;
    for (uint32_t b = 0; b < buckets; ++b) {
        const gmr_ribbon_bucket *bucket = &stage->ribbon_buckets.data.data[b];
        uint32_t n = 0;
        const gmr_vector<uint32_t> *emitters = &bucket->emitters[current];
        for (uint32_t e = 0; e < emitters->current_size; ++e)
            if (emitters->data[e] < stage->ribbon_emitter_states.current_size)
                n += stage->ribbon_emitter_states.data[emitters->data[e]].live_segments[current].current_size;
        if (n > room) n = room;
        room -= n;
        fresh->data[b] = n;
    }

    // Earlier segments move right, last bucket first, so no block overwrites one still to move.
    uint32_t new_start = slot->first_segment, old_start = slot->first_segment;
    for (uint32_t b = 0; b < buckets; ++b) {
        r->ribbon_starts.data[b] = new_start;
        new_start += fresh->data[b] + held[b];
    }
    for (uint32_t b = 0; b < buckets; ++b) old_start += held[b];
    for (uint32_t b = buckets; b-- > 0;) {
        old_start -= held[b];
        const uint32_t to = r->ribbon_starts.data[b] + fresh->data[b];
        if (held[b] && to != old_start) {
            memmove(arrays->segments + to, arrays->segments + old_start, (size_t)held[b] * sizeof(gmr_ribbon_segment));
            memmove(arrays->captures + to, arrays->captures + old_start, (size_t)held[b] * sizeof(gmr_sprite_capture));
        }
    }

    for (uint32_t b = 0; b < buckets; ++b) {
        const gmr_ribbon_bucket *bucket = &stage->ribbon_buckets.data.data[b];
        const gmr_ribbon_segment_soa *source = &bucket->segment_arrays;
        const uint32_t stored = bucket->segment_store.current_size;
        uint32_t row = r->ribbon_starts.data[b];
        const uint32_t end = row + fresh->data[b];
        const gmr_vector<uint32_t> *emitters = &bucket->emitters[current];
        for (uint32_t e = 0; e < emitters->current_size && row < end; ++e) {
            if (emitters->data[e] >= stage->ribbon_emitter_states.current_size) continue;
            const gmr_ribbon_emitter_state *emitter = &stage->ribbon_emitter_states.data[emitters->data[e]];
            if (emitter->ribbon_properties < data->morph_path_starts.current_size)
                data->morph_path_starts.data[emitter->ribbon_properties] = (int32_t)emitter->morph_path_point_start;
            const gmr_vector<uint32_t> *live = &emitter->live_segments[current];
            // A live segment names its frame by the stage's GPU shape list (the shape's first entry
            // plus the frame); the recording keeps the frame alone, as sprites keep theirs, so that
            // whoever plays it back can place it in a shape list of its own.
            const uint32_t first_shape = emitter->shape ? emitter->shape->first_gpu_shape : 0u;
            for (uint32_t i = 0; i < live->current_size && row < end; ++i) {
                const uint32_t at = live->data[i];
                if (at >= stored) continue;
                gmr_ribbon_segment segment = source->segments[at];
                const uint32_t shown = segment.shape_word & GMR_SEGMENT_FRAME_MASK;
                segment.shape_word = (segment.shape_word & ~GMR_SEGMENT_FRAME_MASK) |
                                     (shown >= first_shape ? shown - first_shape : 0u);
                const float age = source->age[at];
                // Born (or restarted) during this update: it has no earlier segment.
                segment.previous_link = age > frame_length ? row : gmr_INVALID;
                if (segment.flags & gmr_segment_relative) {
                    const gmr_vec3 turned = gmr_QuaternionRotateVec3(emitter->world_rotation, segment.position);
                    segment.position = gmr_vec3{turned.x + emitter->world_position.x, turned.y + emitter->world_position.y,
                                                turned.z + emitter->world_position.z};
                    segment.orientation = gmr__pack_orientation(
                        gmr_QuaternionMultiply(gmr__unpack_orientation(segment.orientation), emitter->world_rotation));
                    segment.flags &= ~(uint32_t)gmr_segment_relative;
                }
                arrays->segments[row] = segment;
                const double steps = trunc(((double)age + 0.1) / (double)r->frame_length);
                arrays->captures[row] = gmr_sprite_capture{segment.uid, steps > 0.0 ? (uint32_t)fmin(steps, 4294967295.0) : 0u,
                                                           emitter->ribbon_properties};
                ++row;
            }
        }
        // A replay that found fewer segments than counted leaves rows that are no segment.
        for (; row < end; ++row) {
            memset(&arrays->segments[row], 0, sizeof(gmr_ribbon_segment));
            arrays->segments[row].previous_link = gmr_INVALID;
            arrays->captures[row] = gmr_sprite_capture{};
        }
        held[b] += fresh->data[b];
    }
}

// After the capture: the stage's path points, bucket by bucket, and every segment's and morph
// path's first point rebased from its bucket's list onto the gathered one.
static void gmr__gather_path_points(gmr_recording *r)
{
    gmr_stage *stage = r->stage;
    gmr_sprite_data *data = r->sprite_data;
    const uint32_t buckets = stage->ribbon_buckets.data.current_size;
    gmr_vector<uint32_t> *firsts = &r->ribbon_starts;
    if (!firsts->resize(buckets)) return;
    for (uint32_t b = 0; b < buckets; ++b) {
        const gmr_ribbon_bucket *bucket = &stage->ribbon_buckets.data.data[b];
        firsts->data[b] = data->path_points.current_size;
        const uint32_t count = bucket->path_points.current_size;
        if (!count) continue;
        if (!data->path_points.reserve(data->path_points.current_size + count)) return;
        memcpy(data->path_points.data + data->path_points.current_size, bucket->path_points.data,
               (size_t)count * sizeof(gmr_ribbon_path_point));
        data->path_points.current_size += count;
    }

    gmr_effect_library *library = r->effect->library;
    // The first gathered point of the bucket a ribbon-properties record keys, or none.
    auto first_of = [&](uint32_t properties) -> uint32_t {
        if (!library || properties >= library->ribbon_properties.current_size) return gmr_INVALID;
        const uint32_t b = stage->ribbon_buckets.get_index(gmr__ribbon_bucket_key(&library->ribbon_properties.data[properties]));
        return b < buckets ? firsts->data[b] : gmr_INVALID;
    };
    const uint32_t segments = data->real_info.segment_count;
    for (uint32_t i = 0; i < segments; ++i) {
        gmr_ribbon_segment *segment = &data->real_ribbon_arrays.segments[i];
        if (segment->first_path_point == gmr_INVALID) continue;
        const uint32_t first = first_of(data->real_ribbon_arrays.captures[i].emitter);
        if (first != gmr_INVALID) segment->first_path_point += first;
    }
    for (uint32_t p = 0; p < data->morph_path_starts.current_size; ++p) {
        int32_t *start = &data->morph_path_starts.data[p];
        if (*start < 0) continue;
        const uint32_t first = first_of(p);
        if (first != gmr_INVALID) *start += (int32_t)first;
    }
}

// Rows a replay left unfilled (it never should) must not pose as linked sprites.
static void gmr__unlink_unfilled_rows(gmr_recording *r)
{
    gmr_sprite_data *data = r->sprite_data;
    for (uint32_t frame = 0; frame < data->real_info.frames.current_size; ++frame) {
        const gmr_sprite_data_frame *slot = &data->real_info.frames.data[frame];
        for (uint32_t layer = 0; layer < 4; ++layer)
            for (uint32_t i = r->filled.data[frame * 4 + layer]; i < slot->layer_count[layer]; ++i)
                *gmr__captured_index(data->real_sprite_arrays.sprites, slot->layer_first[layer] + i) = gmr_INVALID;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Recording
//-----------------------------------------------------------------------------

// The target record: the caller's, or the library's for the effect (made when missing). Either
// way it is emptied first, so a re-recording releases what the last one made.
static gmr_sprite_data *gmr__prepare_sprite_data(gmr_recording *r, gmr_sprite_data *explicit_target)
{
    gmr_sprite_data *data = explicit_target;
    if (!data) {
        gmr_effect_library *library = r->effect->library;
        if (!gmr__has_tag(library, gmr__KIND_LIBRARY)) return nullptr;
        const uint64_t key = r->effect->path_hash;
        const uint32_t index = library->sprite_data.get_index(key);
        if (index != gmr_INVALID) {
            data = &library->sprite_data.data.data[index];
        } else {
            gmr_sprite_data zero = {};
            data = library->sprite_data.insert(key, zero);
            if (!data) return nullptr;
        }
    }
    gmr_FreeSpriteData(data);
    return data;
}

// Frame table and ribbon frame table from the counts: running totals over frames and layers.
static bool gmr__build_frame_tables(gmr_recording *r, uint32_t frames)
{
    gmr_sprite_data *data = r->sprite_data;
    gmr_sprite_data_info *info = &data->real_info;
    if (!info->frames.resize(frames)) return false;
    uint32_t sprites = 0, segments = 0;
    for (uint32_t f = 0; f < frames; ++f) {
        gmr_sprite_data_frame *out = &info->frames.data[f];
        memset(out, 0, sizeof(*out));
        out->first_sprite = sprites;
        for (uint32_t layer = 0; layer < 4; ++layer) {
            out->layer_first[layer] = sprites;
            out->layer_count[layer] = r->counts.data[f].layer_count[layer];
            sprites += out->layer_count[layer];
        }
        out->sprite_count = sprites - out->first_sprite;
        segments += r->ribbon_counts.data[f].segment_count;
    }
    info->frame_count = frames;
    info->animation_length = (float)frames * r->frame_length;
    info->sprite_count = sprites;
    info->sprite_bytes = sprites * GMR_SPRITE_DATA_SPRITE_SIZE;
    info->segment_count = segments;
    info->ribbon_bytes = segments * GMR_SPRITE_DATA_SEGMENT_ROW_SIZE;
    if (segments) {
        if (!info->ribbon_frames.resize(frames)) return false;
        uint32_t running = 0;
        for (uint32_t f = 0; f < frames; ++f) {
            const uint32_t count = r->ribbon_counts.data[f].segment_count;
            info->ribbon_frames.data[f] = gmr_ribbon_data_frame{running, running, count};
            running += count;
        }
    }
    return true;
}

static float gmr__clamped_frame_rate(float rate)
{
    if (rate != rate) return 60.0f;
    return rate < GMR_RECORDING_MIN_FRAME_RATE ? GMR_RECORDING_MIN_FRAME_RATE
           : rate > GMR_RECORDING_MAX_FRAME_RATE ? GMR_RECORDING_MAX_FRAME_RATE
                                                 : rate;
}

static void gmr__free_recording(gmr_recording *r)
{
    r->counts.free();
    r->ribbon_counts.free();
    r->filled.free();
    r->ribbon_filled.free();
    r->ribbon_new.free();
    r->ribbon_starts.free();
}

// The second pass and everything after it, on a stage that holds the effect afresh.
static void gmr__capture_and_link(gmr_recording *r, uint32_t frames)
{
    gmr_sprite_data *data = r->sprite_data;
    gmr_sprite_data_info *info = &data->real_info;
    if (!gmr__init_sprite_data_soa_48(&data->real_sprites, &data->real_sprite_arrays, info->sprite_count)) return;
    if (!r->filled.resize(frames * 4)) return;
    memset(r->filled.data, 0, (size_t)frames * 4 * sizeof(uint32_t));
    memset(r->previous_new, 0, sizeof(r->previous_new));

    const bool ribbons = info->segment_count != 0;
    if (ribbons) {
        if (!gmr__init_sprite_data_soa_64(&data->real_ribbons, &data->real_ribbon_arrays, info->segment_count)) return;
        // The buckets are made when the effect joins the stage, so their number holds for the run.
        r->ribbon_buckets = r->stage->ribbon_buckets.data.current_size;
        const uint64_t cells = (uint64_t)frames * r->ribbon_buckets;
        if (cells > 0xFFFFFFFFu || !r->ribbon_filled.resize((uint32_t)cells) || !r->ribbon_new.resize(r->ribbon_buckets) ||
            !r->ribbon_starts.resize(r->ribbon_buckets))
            return;
        if (cells) memset(r->ribbon_filled.data, 0, (size_t)cells * sizeof(uint32_t));
    }
    gmr_effect_library *library = r->effect->library;
    const uint32_t ribbon_records = gmr__has_tag(library, gmr__KIND_LIBRARY) ? library->ribbon_properties.current_size : 0;
    if (ribbon_records && data->morph_path_starts.resize(ribbon_records))
        for (uint32_t i = 0; i < ribbon_records; ++i) data->morph_path_starts.data[i] = -1;

    gmr__run_recording_pass(r, frames, [r, frames, ribbons](uint32_t frame, bool first) {
        if (frame >= frames) return false;
        gmr__capture_sprites(r, frame, first);
        if (ribbons) gmr__capture_ribbons(r, frame);
        return true;
    });
    gmr__unlink_unfilled_rows(r);

    data->real_sprites.current_size = info->sprite_count;
    for (uint32_t i = 0; i < info->sprite_count; ++i) data->real_sprite_arrays.weights[i] = 1.0f;
    gmr__link_recorded_frames(data, r->loop);
    gmr__update_sprite_data_stretch(data->real_sprite_arrays.sprites, info->sprite_count, info->frames.data,
                                    info->frame_count, sizeof(gmr_sprite_data_frame));

    if (ribbons) {
        data->real_ribbons.current_size = info->segment_count;
        for (uint32_t i = 0; i < info->segment_count; ++i) data->real_ribbon_arrays.weights[i] = 1.0f;
        gmr__gather_path_points(r);
    }
}

void gmr__record_sprite_data(gmr_stage *stage, gmr_effect_descriptor *effect, gmr_sprite_data_settings *settings,
                             gmr_sprite_data *sprite_data, float frame_rate, gmr_vec3 camera_position, int *progress)
{
    GMR_PROFILE_ZONE("gmr__record_sprite_data");
    stage = gmr__stage_or_null(stage);
    if (!stage || !settings || !gmr__has_tag(effect, gmr__KIND_DESCRIPTOR) || effect->type != gmr_descriptor_effect) return;

    gmr_recording r = {};
    r.stage = stage;
    r.effect = effect;
    r.settings = settings;
    r.progress = progress;
    r.camera_position = camera_position;

    gmr__lock_recording_stage(stage);
    const uint32_t float_mode = gmr__enter_work_float_mode();

    settings->sprite_data_recording_frame_rate = gmr__clamped_frame_rate(settings->sprite_data_recording_frame_rate);
    // A rate that would divide by zero (or by nothing) falls back on the settings' rate.
    if (!(frame_rate > 0.0f) || !isfinite(frame_rate)) frame_rate = settings->sprite_data_recording_frame_rate;
    r.frame_length = 1000.0f / frame_rate;
    stage->loop_lifetime = (float)settings->sprite_data_frames * r.frame_length - 1.0f;
    gmr__set_recording_progress(progress, gmr_sprite_data_progress_counting);

    const uint32_t flags = settings->sprite_data_flags;
    r.loop = (flags & 0x1) != 0;
    r.automatic = (flags & 0x10) && !r.loop && gmr_IsFiniteEffect(effect);
    r.target = r.automatic ? GMR_RECORDING_MAX_UPDATES : settings->sprite_data_frames;
    r.offset = settings->sprite_data_frame_offset;
    r.extra = settings->sprite_data_extra_frames_count;

    r.saved_camera_position = stage->camera_position;
    r.saved_warmup_time = effect->warmup_time;

    // First pass: count.
    uint32_t frames = 0;
    if (r.target != 0 && gmr__start_recording_run(&r))
        frames = gmr__run_recording_pass(&r, r.target, [&r](uint32_t frame, bool) { return gmr__count_update(&r, frame); });
    if (frames > r.counts.current_size) frames = r.counts.current_size;

    // Between the passes: the target record and its frame table.
    gmr__set_recording_progress(progress, gmr_sprite_data_progress_baking);
    r.sprite_data = gmr__prepare_sprite_data(&r, sprite_data);
    const bool tables = r.sprite_data && gmr__build_frame_tables(&r, frames);
    if (r.sprite_data) {
        r.sprite_data->playback_speed = settings->sprite_data_playback_speed > 0.0f && isfinite(settings->sprite_data_playback_speed)
                                            ? settings->sprite_data_playback_speed
                                            : 1.0f;
        settings->sprite_data_frames = r.sprite_data->real_info.frame_count;
        settings->sprite_data_end_time = r.sprite_data->real_info.animation_length;
    }

    // Second pass: capture, when anything was counted.
    const bool counted = tables && (r.sprite_data->real_info.sprite_count || r.sprite_data->real_info.segment_count);
    if (counted && gmr__start_recording_run(&r)) gmr__capture_and_link(&r, frames);
    gmr__end_recording_run(&r);

    if (r.sprite_data) {
        gmr_sprite_data *data = r.sprite_data;
        if (counted && gmr__compresses(data->playback_speed)) {
            gmr__compress_sprite_frames(stage, data, settings, r.frame_length, progress);
            if (data->real_info.segment_count) gmr__compress_ribbon_frames(data, settings, r.frame_length, progress);
        } else {
            gmr__share_real_frames(data);
            settings->sprite_data_compressed_frames = data->real_info.frame_count;
            if (data->real_info.segment_count) gmr__link_ribbon_frames(data);
        }
    }

    gmr__free_recording(&r);
    gmr__leave_work_float_mode(float_mode);
}

void gmr_RecordSpriteData(gmr_effect_descriptor *effect, gmr_sprite_data_settings *settings, gmr_sprite_data *sprite_data,
                          gmr_stage *stage, float frame_rate, gmr_vec3 camera_position)
{
    int progress = 0;
    gmr__record_sprite_data(stage, effect, settings, sprite_data, frame_rate, camera_position, &progress);
}

// gmr_recording_internal.h - inside sprite-data recording: the baked sprite words recording
// reads and rewrites, the SoA layouts of recorded sprites and segments, and the linking and
// compression steps that run after capture.
//
// Index
//   Baked sprite words
//   Layouts and progress
//   Linking and compression
#pragma once

#include "gmr_spawn_internal.h"

#include <atomic>

//-----------------------------------------------------------------------------
// Baked sprite words
//-----------------------------------------------------------------------------

#define GMR_SPRITE_DATA_SPRITE_SIZE 48u
#define GMR_SPRITE_DATA_SEGMENT_SIZE 64u
// Bytes of one recorded segment row over its three arrays (segment, capture, weight).
#define GMR_SPRITE_DATA_SEGMENT_ROW_SIZE 80u
// Word 11 of a sprite: bits 0-27 the previous sprite, bit 30 the stage buffer it lies in, bit 31
// the loop-seam flag; gmr_INVALID when the particle has no previous sprite.
#define GMR_CAPTURED_INDEX_WORD 11u
#define GMR_CAPTURED_INDEX_MASK 0x0FFFFFFFu
#define GMR_CAPTURED_BUFFER_BIT 0x40000000u
#define GMR_CAPTURED_SEAM_BIT 0x80000000u
// Updates either recording pass runs at most, whatever the settings ask.
#define GMR_RECORDING_MAX_UPDATES 99999u
#define GMR_RECORDING_MIN_FRAME_RATE 30.0f
#define GMR_RECORDING_MAX_FRAME_RATE 240.0f

static_assert(sizeof(gmr_sprite_instance) == GMR_SPRITE_DATA_SPRITE_SIZE &&
                  offsetof(gmr_sprite_instance, captured_index) == GMR_CAPTURED_INDEX_WORD * 4,
              "the captured index is the last word of a sprite");

// The baked sprites are 48-byte records addressed by word, so linking needs nothing of the
// sprite's other fields.
static inline uint32_t *gmr__sprite_words(gmr_sprite_instance *sprites, uint32_t index)
{
    return (uint32_t *)((char *)sprites + (size_t)index * GMR_SPRITE_DATA_SPRITE_SIZE);
}
static inline uint32_t *gmr__captured_index(gmr_sprite_instance *sprites, uint32_t index)
{
    return gmr__sprite_words(sprites, index) + GMR_CAPTURED_INDEX_WORD;
}

//-----------------------------------------------------------------------------
// Layouts and progress
//-----------------------------------------------------------------------------

// Forget the buffer's layout, declare the three arrays (alignment 16) and make an arena of at
// least `capacity` rows with no live rows. The buffer's old arena is not released: the caller
// frees it first or knows it is shared. False, with no arena, when memory is exhausted.
bool gmr__init_sprite_data_soa_48(gmr_soa_buffer *buffer, gmr_sprite_data_arrays *arrays, uint32_t capacity);
bool gmr__init_sprite_data_soa_64(gmr_soa_buffer *buffer, gmr_ribbon_data_arrays *arrays, uint32_t capacity);

// The caller polls the word from another thread.
static inline void gmr__set_recording_progress(int *progress, int code)
{
    if (progress) std::atomic_ref<int>(*progress).store(code, std::memory_order_release);
}

// A playback speed that asks for compression: below 1 and above 0. Anything else (0, negative,
// not finite) plays every recorded frame.
static inline bool gmr__compresses(float playback_speed)
{
    return playback_speed > 0.0f && playback_speed < 1.0f;
}

//-----------------------------------------------------------------------------
// Linking and compression
//-----------------------------------------------------------------------------

// One compressed frame to link, posted on a work queue. The list holding the entries is never
// reallocated while one is pending.
struct gmr_sprite_data_link_work_entry {
    gmr_sprite_data *sprite_data;
    uint32_t frame;
    uint32_t unused;
};

// Rebases the stage-relative captured indexes of real `frame` onto `previous_frame`.
void gmr__link_recorded_frame(gmr_sprite_data_arrays *sprites, uint32_t previous_frame, uint32_t frame,
                              gmr_sprite_data *sprite_data);
// Links sprites of frame 0 that carry the seam flag to the same particle in the last frame.
void gmr__link_loop_seam(gmr_sprite_data_arrays *sprites, gmr_sprite_data *sprite_data);
void gmr__clear_seam_flags(gmr_sprite_data_arrays *sprites, gmr_sprite_data *sprite_data);
// The whole after-capture order: every frame rebased (frame 0 onto the last), the seam when
// looping, then the seam flags cleared.
void gmr__link_recorded_frames(gmr_sprite_data *sprite_data, bool loop);

// Compresses the real sprites to the settings' playback speed into the compressed sprites and
// table, then links the compressed frames on `stage`'s work queue (a private queue when the stage
// is null). Writes the compressed frame count and length to the settings.
void gmr__compress_sprite_frames(gmr_stage *stage, gmr_sprite_data *sprite_data, gmr_sprite_data_settings *settings,
                                 float frame_length, int *progress);
// Links one compressed frame to the compressed frame before it (the last one for frame 0).
void gmr__link_sprite_data_frame(gmr_sprite_data_arrays *compressed, uint32_t frame, gmr_sprite_data *sprite_data);
void gmr__link_sprite_data_frame_work(gmr_work_queue *queue, void *entry);

void gmr__compress_ribbon_frames(gmr_sprite_data *sprite_data, gmr_sprite_data_settings *settings, float frame_length,
                                 int *progress);
// Links every compressed ribbon frame to the one before it (the last one for frame 0).
void gmr__link_ribbon_frames(gmr_sprite_data *sprite_data);

// Without compression the compressed buffers and table are copies of the real ones, sharing
// the arenas and owning their frame tables.
bool gmr__share_real_frames(gmr_sprite_data *sprite_data);

// gmr_sprite_internal.h - inside the sprite output: the per-item instance set-up, the four-lane
// staging area of the sprite writers, depth-list ordering and the motion stretch of recorded
// sprites.
//
// Index
//   Instance set-up and staging
//   Sprite writers
//   Depth ordering
//   Recorded sprites
#pragma once

#include "gmr_control_internal.h"

static_assert(sizeof(gmr_sprite_instance) == GMR_STAGE_SPRITE_SIZE, "sprite records are 48 bytes");

//-----------------------------------------------------------------------------
// Instance set-up and staging
//-----------------------------------------------------------------------------

// A compiled overtime graph with its four-lane easing; a null easing is the straight line.
struct gmr_instance_graph {
    const gmr_graph* graph;
    gmr__easing_function_wide easing;
};

enum gmr_instance_position_mode : uint32_t {
    gmr_instance_world = 0,
    gmr_instance_relative,          // rotated about the handle, scaled, moved to the emitter
    gmr_instance_relative_on_path,  // rotated, scaled, moved to the emitter
    gmr_instance_relative_to_other, // scaled only: the source's world position is already in
};

// Set-up flags.
enum : uint32_t {
    gmr_instance_rotate_alignment = 0x1,
    gmr_instance_capture_positions = 0x2,
    gmr_instance_orientation_3d = 0x4,
    gmr_instance_roll_spin = 0x8,
    gmr_instance_spin_3d = 0x10,
    gmr_instance_relative_angle = 0x20,
    gmr_instance_size_by_path = 0x40,
    gmr_instance_lifetime_uniform_size = 0x80,
    gmr_instance_base_uniform_size = 0x100,
    gmr_instance_isolated_out = 0x200,
    gmr_instance_color_by_path = 0x400,
    gmr_instance_random_color = 0x800,
    gmr_instance_reverse = 0x1000,
    gmr_instance_play_once = 0x2000,
    gmr_instance_depth_ordered = 0x4000,
    gmr_instance_bounds = 0x8000,
};

// What the writers of one control item need, taken once per item; four-lane values hold the same
// value in every lane.
struct alignas(16) gmr_instance_setup {
    gmr_stage* stage;
    gmr_emitter_state* emitter;
    gmr_particle_soa* bank;
    gmr_control_work_item* item;
    gmr_generic_vector* sprite_buffer;
    gmr_spawn_location_soa* locations; // the spawn-location bank written when capturing positions
    float emitter_position[3][4];
    float handle_offset[3][4];
    float rotation[4][4]; // the emitter's world rotation, w x y z
    float scale[4];
    float stretch_factor[4];
    float roll_angle[4];
    float inverse_segments[4]; // 1 / path segment count of path-sampled size and colour
    float intensity_scale[4];  // the effect's intensity
    float alignment_axis[3][4]; // the emitter's rotated y axis (align type 2)
    float half_zero_sin[4], half_zero_cos[4]; // sine and cosine of the zero half angles of 2D sprites
    float frame_advance[4];
    float last_frame[4];
    float frame_count[4];
    gmr_instance_graph stretch, roll_spin, pitch_spin, yaw_spin, width, height, intensity, curved_alpha,
        alpha_sharpness, gradient_mapper;
    uint32_t align_type;
    uint32_t position_mode; // gmr_instance_position_mode
    uint32_t flags;         // gmr_instance_*
    uint32_t sprite_property_word;
    uint32_t first_image_frame;
    uint32_t instance_base;  // first sprite of the effect's layer
    uint32_t layer_tag;      // layer << 28
    uint32_t loop_seam;      // 0x80000000 or 0
    uint32_t buffer_bit;     // the stage's sprite buffer number << 30
    // Sprites may be written at [write_start, write_end) of the buffer: the emitter's reserved
    // range, or in ordered layers the effect's layer, never past the buffer's size.
    uint32_t write_start;
    uint32_t write_end;
};

// The words of one sprite in the order of the 48-byte record.
enum gmr_instance_word : uint32_t {
    gmr_word_position_x = 0,
    gmr_word_position_y,
    gmr_word_position_z,
    gmr_word_stretch,
    gmr_word_orientation_xy,
    gmr_word_orientation_zw,
    gmr_word_size,
    gmr_word_alignment,
    gmr_word_intensity,
    gmr_word_color,
    gmr_word_frame,
    gmr_word_captured_index,
    gmr_instance_word_count,
};

// Four sprites word by word (one row of four lanes per word), turned into records by the scatter.
struct alignas(16) gmr_instance_staging {
    uint32_t word[gmr_instance_word_count][4];
};

// Fills the set-up of a control item whose header is complete; false when the item has nothing
// to write to (no bank, no sprite buffer).
bool gmr__setup_instances(gmr_control_work_item* item, gmr_instance_setup* setup);

// Folds the bounding boxes of the control items in the stage's control list into their emitters.
// Called on the updating thread once the items have run and before the list is emptied.
void gmr__fold_control_bounds(gmr_stage* stage);

//-----------------------------------------------------------------------------
// Sprite writers
//-----------------------------------------------------------------------------
// Each fills its words of the four sprites of the group at `slot` from the lanes' life fractions.

void gmr__instance_position_pass(const gmr_instance_setup* setup, uint32_t slot, gmr_float4 life,
                                 gmr_instance_staging* staging);
void gmr__instance_orientation_pass(const gmr_instance_setup* setup, uint32_t slot, gmr_float4 life,
                                    gmr_instance_staging* staging);
void gmr__instance_size_pass(const gmr_instance_setup* setup, uint32_t slot, gmr_float4 life,
                             gmr_instance_staging* staging);
void gmr__instance_color_pass(const gmr_instance_setup* setup, uint32_t slot, gmr_float4 life,
                              gmr_instance_staging* staging);

// The displayed image frame of four frame positions (lanes of f) under the set-up's animation
// mode, before the first image frame is added.
gmr_float4 gmr__displayed_frame4(const gmr_instance_setup* setup, gmr_float4 f);

// Unsigned fields: v x scale truncated, held to [0, max]; NaN gives 0.
inline gmr_int4 gmr__pack_unsigned4(gmr_float4 v, float scale, float max)
{
    const gmr_float4 scaled = gmr__f4_mul(v, gmr__f4_const<gmr_float4>(scale));
    // max(x, 0) returns 0 for NaN (the comparison fails and the second operand is taken).
    const gmr_float4 held = gmr__f4_min(gmr__f4_max(scaled, gmr__f4_const<gmr_float4>(0.0f)), gmr__f4_const<gmr_float4>(max));
    return gmr__f4_truncate(held);
}

//-----------------------------------------------------------------------------
// Depth ordering
//-----------------------------------------------------------------------------

// The depth slot of the particle an entry names, or null when the id names no slot of a bank.
inline uint32_t* gmr__depth_slot_of(gmr_bucket_array<gmr_particle_soa>* banks, const gmr_vector<gmr_soa_buffer>* buffers,
                                    uint32_t id)
{
    const uint32_t bank = id >> 20, slot = id & 0xFFFFFu;
    if (bank >= buffers->current_size || bank >= banks->current_size || slot >= buffers->data[bank].capacity) return nullptr;
    return &(*banks)[bank].depth_index[slot];
}

// The comparator of new entries: a before b when a's value is greater.
inline int gmr__compare_depth(const gmr_depth_index* a, const gmr_depth_index* b)
{
    return (b->depth > a->depth) - (a->depth > b->depth);
}

// One pass of neighbour swaps towards descending depth; equal depths never swap.
void gmr__bubble_depth_pass(gmr_stage* stage, gmr_vector<gmr_depth_index>* list);
// The insertion sort of one depth list with its particles' slots, outside the work queue.
void gmr__insertion_sort_depth_list(gmr_bucket_array<gmr_particle_soa>* banks, const gmr_vector<gmr_soa_buffer>* buffers,
                                    gmr_vector<gmr_depth_index>* list);

//-----------------------------------------------------------------------------
// Recorded sprites
//-----------------------------------------------------------------------------

#define GMR_STRETCH_INDEX_ERROR "Error: instance.captured_index out of range.\n"

// The head of a recorded frame record: per layer, the index of its first sprite and its count.
struct gmr_sprite_frame_layers {
    uint32_t first[4];
    uint32_t count[4];
};

// The motion stretch of recorded sprites: for every frame (records of `frame_stride` bytes that
// begin with gmr_sprite_frame_layers) and layer, each sprite's stretch and direction follow from
// the sprite its captured index names. Layer ranges outside the sprites are skipped.
void gmr__update_sprite_data_stretch(gmr_sprite_instance* sprites, uint32_t sprite_count, const void* frames,
                                     uint32_t frame_count, size_t frame_stride);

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

#include <stddef.h>

static_assert(sizeof(gmr_sprite_instance) == GMR_STAGE_SPRITE_SIZE, "sprite records are 48 bytes");

//-----------------------------------------------------------------------------
// Instance set-up and staging
//-----------------------------------------------------------------------------

// How a writer evaluates an overtime graph: most graphs are flat or straight lines, which take no
// call and no look at the graph's flags per group.
enum gmr_instance_graph_form : uint32_t {
    gmr_instance_graph_line = 0, // start + slope x eased input (a missing graph: 0 + 0 x input)
    gmr_instance_graph_general,  // Bezier or oscillator: the full four-lane evaluation
};

// A compiled overtime graph with its four-lane easing; a null easing leaves the input as it is.
// The constant easing maps every input to 0, which the input mask does without a call: the line
// reads start + slope x (input AND mask), the mask all ones, or all zeros for the constant easing.
struct alignas(16) gmr_instance_graph {
    float start[4];
    float slope[4];
    uint32_t input_mask[4];
    const gmr_graph* graph;
    gmr__easing_function_wide easing;
    uint32_t form;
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
    gmr_instance_plain_graphs = 0x10000, // every graph a writer reads is a straight line, linear or constant
    gmr_instance_stream = 0x20000,       // the buffer is large: sprites are written past the caches
};
// Sprite buffers from this size on are written with streaming stores.
#define GMR_STREAM_SPRITE_BYTES (4u << 20)

// The writers' four-lane constants, read through the set-up so that they reach the arithmetic as
// memory operands (the compiler otherwise builds every broadcast constant with a load and a shuffle).
struct alignas(16) gmr_instance_constants {
    float zero[4], half[4], one[4], one_and_half[4], two[4], negative_zero[4], nan[4];
    float two_pi[4], one_over_two_pi[4], pi[4], half_pi[4], three_halves_pi[4], cos_c[4][4];
    float field_scale[4]; // 511: a packed 10-bit field n reads as n / 511 - 1
    float snorm16[4], snorm8[4], size_scale[4], unorm16[4], unorm8[4], max16[4], max8[4], frame_max[4];
    int32_t all[4], mask16[4], mask8[4], field[4], magic[4], removed[4], started[4], restarts[4], index_mask[4],
        linked[4], frame_max_word[4], lane_number[4];
};
extern const gmr_instance_constants gmr__instance_constants;

// What the writers of one control item need, taken once per item; four-lane values hold the same
// value in every lane.
struct alignas(16) gmr_instance_setup {
    // Four-lane values first: every row starts on 16 bytes, as aligned loads need.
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
    float camera[3][4];
    // Words of the frame and link fields.
    int32_t sprite_property_word[4]; // sprite-property index << 16
    int32_t first_image_frame[4];    // held to the 15 bits of the frame field
    int32_t layer_tag[4];            // layer << 28
    int32_t loop_seam[4];            // 0x80000000 or 0
    int32_t buffer_bit[4];           // the stage's sprite buffer number << 30
    int32_t other_buffer_bit[4];     // the other buffer's
    gmr_instance_graph stretch, roll_spin, pitch_spin, yaw_spin, width, height, intensity, curved_alpha,
        alpha_sharpness, gradient_mapper;
    const gmr_instance_constants* k;
    gmr_stage* stage;
    gmr_emitter_state* emitter;
    gmr_particle_soa* bank;
    gmr_control_work_item* item;
    gmr_generic_vector* sprite_buffer;
    gmr_spawn_location_soa* locations; // the spawn-location bank written when capturing positions
    uint32_t align_type;
    uint32_t position_mode; // gmr_instance_position_mode
    uint32_t flags;         // gmr_instance_*
    uint32_t instance_base;  // first sprite of the effect's layer
    // Sprites may be written at [write_start, write_end) of the buffer: the emitter's reserved
    // range, or in ordered layers the effect's layer, never past the buffer's size.
    uint32_t write_start;
    uint32_t write_end;
    // The stage's held links in a step of no time, else null.
    const gmr_held_sprite_link* held_links;
    uint32_t held_link_count;
};
static_assert(offsetof(gmr_instance_setup, stretch) % 16 == 0 && sizeof(gmr_instance_graph) % 16 == 0,
              "four-lane rows on 16 bytes");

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
// Before a step that advances no time (an edit shown while paused): keeps the links of the last
// step's sprites, which the step's particles then keep in place of linking to the sprites they
// had a step of no time before. Any other step holds none.
void gmr__hold_sprite_links(gmr_stage* stage);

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

// Unsigned fields: v x scale truncated, held to [0, max]; NaN gives 0 and infinities the ends.
inline gmr_int4 gmr__pack_unsigned_lanes(gmr_float4 v, gmr_float4 scale, gmr_float4 max, gmr_float4 zero)
{
    // max(x, 0) returns 0 for NaN (the comparison fails and the second operand is taken).
    return gmr__f4_truncate(gmr__f4_min(gmr__f4_max(gmr__f4_mul(v, scale), zero), max));
}
inline gmr_int4 gmr__pack_unsigned4(gmr_float4 v, float scale, float max)
{
    return gmr__pack_unsigned_lanes(v, gmr__f4_const<gmr_float4>(scale), gmr__f4_const<gmr_float4>(max),
                                    gmr__f4_const<gmr_float4>(0.0f));
}

//-----------------------------------------------------------------------------
// Depth ordering
//-----------------------------------------------------------------------------

// Depth slots by entry id, remembering the last bank looked up: the entries of a list mostly
// name the particles of a few banks, and finding a bank in the bucket array takes a division.
struct gmr_depth_slots {
    gmr_bucket_array<gmr_particle_soa>* banks;
    const gmr_vector<gmr_soa_buffer>* buffers;
    uint32_t bank = 0xFFFFFFFFu;
    uint32_t capacity = 0;
    uint32_t* slots = nullptr;

    gmr_depth_slots(gmr_bucket_array<gmr_particle_soa>* b, const gmr_vector<gmr_soa_buffer>* f) : banks(b), buffers(f) {}
    uint32_t* at(uint32_t id)
    {
        if (id >> 20 != bank) {
            bank = id >> 20;
            const bool known = bank < buffers->current_size && bank < banks->current_size;
            capacity = known ? buffers->data[bank].capacity : 0;
            slots = known ? (*banks)[bank].depth_index : nullptr;
        }
        const uint32_t slot = id & 0xFFFFFu;
        return slot < capacity ? slots + slot : nullptr;
    }
};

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

// gmr_sprite_output.cpp - the last pass of a control item: every particle of the item becomes one
// 48-byte sprite in the stage's sprite buffer. Four writers fill a staging area of four sprites
// (position, orientation, size, colour), the image frame and the link to last frame's sprite are
// added, and the scatter turns the four lanes into records at their places in the buffer.
//
// Index
//   [SECTION] Lane helpers
//   [SECTION] Set-up
//   [SECTION] Writers
//   [SECTION] Image frames
//   [SECTION] Scatter
//   [SECTION] Pass
//   [SECTION] Bounding boxes

#include "gmr_sprite_internal.h"

#include <bit>
#include <float.h>
#include <math.h>
#include <stddef.h>

// The record is a renderer format: every word at its place, little-endian.
static_assert(std::endian::native == std::endian::little, "sprite records are little-endian");
static_assert(offsetof(gmr_sprite_instance, position) == 0, "position at 0");
static_assert(offsetof(gmr_sprite_instance, stretch) == 12, "stretch at 12");
static_assert(offsetof(gmr_sprite_instance, orientation_xy) == 16, "orientation x, y at 16");
static_assert(offsetof(gmr_sprite_instance, orientation_zw) == 20, "orientation z, w at 20");
static_assert(offsetof(gmr_sprite_instance, size) == 24, "size at 24");
static_assert(offsetof(gmr_sprite_instance, alignment) == 28, "alignment at 28");
static_assert(offsetof(gmr_sprite_instance, intensity) == 32, "intensity and gradient at 32");
static_assert(offsetof(gmr_sprite_instance, color) == 36, "alpha and colour position at 36");
static_assert(offsetof(gmr_sprite_instance, image_frame) == 40, "image frame and flags at 40");
static_assert(offsetof(gmr_sprite_instance, captured_index) == 44, "captured index at 44");
static_assert(sizeof(gmr_sprite_instance) == 48, "48 bytes, no padding");
static_assert(gmr_word_captured_index * 4 == offsetof(gmr_sprite_instance, captured_index), "staging rows follow the record");

//-----------------------------------------------------------------------------
// [SECTION] Lane helpers
//-----------------------------------------------------------------------------

namespace {

using F4 = gmr_float4;
using I4 = gmr_int4;

// Loads of rows that start on 16 bytes (set-up, constants, staging): aligned, so that they fold
// into the arithmetic as memory operands.
inline F4 gmr__load(const float* p)
{
#if GMR_SIMD_SSE2
    return _mm_load_ps(p);
#else
    return gmr__f4_load(F4{}, p);
#endif
}
inline I4 gmr__iload(const int32_t* p)
{
#if GMR_SIMD_SSE2
    return _mm_load_si128((const __m128i*)p);
#else
    return gmr__i4_load(I4{}, p);
#endif
}
// Bank rows: a group's slot is a multiple of 4 in arrays that start on 16 bytes, but the loads
// stay unaligned so that no bank layout can fault them.
inline F4 gmr__row(const float* p) { return gmr__f4_load(F4{}, p); }
inline I4 gmr__irow(const uint32_t* p) { return gmr__i4_load(I4{}, (const int32_t*)p); }
inline I4 gmr__iload(const uint32_t* p) { return gmr__iload((const int32_t*)p); }
inline void gmr__istore(uint32_t* p, I4 v) { gmr__i4_store((int32_t*)p, v); }
inline void gmr__put(gmr_instance_staging* staging, uint32_t word, F4 v) { gmr__f4_store((float*)staging->word[word], v); }
inline void gmr__put(gmr_instance_staging* staging, uint32_t word, I4 v) { gmr__istore(staging->word[word], v); }

// The same values as gmr__overtime_value4, bit for bit. With Lines the caller knows that every
// graph it reads is a straight line, linear or constant, and no graph is looked at per group.
template <bool Lines> inline F4 gmr__value(const gmr_instance_graph& g, F4 x)
{
    if (!Lines) {
        if (g.form == gmr_instance_graph_general) return gmr__overtime_value4(g.graph, g.easing, x);
        if (g.easing) x = g.easing(x);
    }
    const F4 t = gmr__f4_and(x, gmr__load((const float*)g.input_mask));
    return gmr__f4_add(gmr__load(g.start), gmr__f4_mul(gmr__load(g.slope), t));
}
inline bool gmr__plain_line(const gmr_instance_graph& g) { return g.form == gmr_instance_graph_line && !g.easing; }

// The particle rotation of gmr_QuaternionRotateVec3, the same steps on four lanes.
inline void gmr__rotate4(const gmr_instance_constants* k, const float (*q)[4], F4* x, F4* y, F4* z)
{
    const F4 w = gmr__load(q[0]), qx = gmr__load(q[1]), qy = gmr__load(q[2]), qz = gmr__load(q[3]);
    const F4 vx = *x, vy = *y, vz = *z, two = gmr__load(k->two);
    const F4 tx = gmr__f4_sub(gmr__f4_add(gmr__f4_mul(w, vx), gmr__f4_mul(qz, vy)), gmr__f4_mul(qy, vz));
    const F4 ty = gmr__f4_sub(gmr__f4_add(gmr__f4_mul(w, vy), gmr__f4_mul(qx, vz)), gmr__f4_mul(qz, vx));
    const F4 tz = gmr__f4_sub(gmr__f4_add(gmr__f4_mul(w, vz), gmr__f4_mul(qy, vx)), gmr__f4_mul(qx, vy));
    *x = gmr__f4_add(vx, gmr__f4_mul(two, gmr__f4_sub(gmr__f4_mul(qz, ty), gmr__f4_mul(qy, tz))));
    *y = gmr__f4_add(vy, gmr__f4_mul(two, gmr__f4_sub(gmr__f4_mul(qx, tz), gmr__f4_mul(qz, tx))));
    *z = gmr__f4_add(vz, gmr__f4_mul(two, gmr__f4_sub(gmr__f4_mul(qy, tx), gmr__f4_mul(qx, ty))));
}

// A 10-bit field of a packed word as n / 511 - 1, the division the motion passes use.
template <int Shift> inline F4 gmr__unpack_field4(const gmr_instance_constants* k, I4 packed)
{
    const I4 n = gmr__i4_and(gmr__i4_shift_right_logical<Shift>(packed), gmr__iload(k->field));
    return gmr__f4_sub(gmr__f4_div(gmr__i4_to_f4(n), gmr__load(k->field_scale)), gmr__load(k->one));
}

// gmr__sincos4 (with its angle reduction, folded cosine and fast inverse square root) step for
// step, on the set-up's constants: the same bits.
inline void gmr__sincos_k(const gmr_instance_constants* k, F4 x, F4* out_sin, F4* out_cos)
{
    const F4 whole = gmr__i4_to_f4(gmr__f4_truncate(gmr__f4_mul(x, gmr__load(k->one_over_two_pi))));
    F4 r = gmr__f4_sub(x, gmr__f4_mul(whole, gmr__load(k->two_pi)));
    r = gmr__f4_andnot(gmr__load(k->negative_zero), r);
    r = gmr__f4_min(r, gmr__load(k->two_pi));
    const F4 pi = gmr__load(k->pi);
    const F4 from_second = gmr__f4_cmpge(r, gmr__load(k->half_pi));
    const F4 fourth = gmr__f4_cmpge(r, gmr__load(k->three_halves_pi));
    const F4 y = gmr__f4_sub(r, gmr__f4_add(gmr__f4_and(from_second, pi), gmr__f4_and(fourth, pi)));
    const F4 q = gmr__f4_mul(y, y);
    F4 c = gmr__f4_add(gmr__f4_mul(gmr__load(k->cos_c[3]), q), gmr__load(k->cos_c[2]));
    c = gmr__f4_add(gmr__f4_mul(c, q), gmr__load(k->cos_c[1]));
    c = gmr__f4_add(gmr__f4_mul(c, q), gmr__load(k->cos_c[0]));
    c = gmr__f4_xor(c, gmr__f4_and(gmr__f4_andnot(fourth, from_second), gmr__load(k->negative_zero)));
    const F4 one_minus_c2 = gmr__f4_sub(gmr__load(k->one), gmr__f4_mul(c, c));
    const F4 e = gmr__i4_as_f4(gmr__i4_sub(gmr__iload(k->magic), gmr__i4_shift_right_logical<1>(gmr__f4_as_i4(one_minus_c2))));
    const F4 half_s = gmr__f4_mul(gmr__load(k->half), one_minus_c2);
    const F4 inverse = gmr__f4_mul(e, gmr__f4_sub(gmr__load(k->one_and_half), gmr__f4_mul(gmr__f4_mul(half_s, e), e)));
    const F4 s = gmr__f4_mul(inverse, one_minus_c2);
    const F4 flip = gmr__f4_xor(gmr__f4_cmplt(x, gmr__load(k->zero)), gmr__f4_cmpgt(r, pi));
    *out_sin = gmr__f4_xor(s, gmr__f4_and(flip, gmr__load(k->negative_zero)));
    *out_cos = c;
}

// The quaternion of Euler half-angle sines and cosines, in the operation order of the packed
// kernel (gmr__euler_to_quaternion_wide), so that both give the same bits.
inline void gmr__euler_quaternion4(F4 sa, F4 ca, F4 sb, F4 cb, F4 sc, F4 cc, F4* x, F4* y, F4* z, F4* w)
{
#define M gmr__f4_mul
    *x = gmr__f4_add(M(M(cc, cb), sa), M(M(ca, sb), sc));
    *y = gmr__f4_sub(M(M(cc, ca), sb), M(M(cb, sa), sc));
    *z = gmr__f4_sub(M(M(cb, ca), sc), M(M(cc, sb), sa));
    *w = gmr__f4_add(M(M(cc, cb), ca), M(M(sb, sa), sc));
#undef M
}

// Signed fields: trunc(c x scale) keeping its low bits; a NaN or an infinity converts to INT32_MIN,
// whose low bits are 0.
inline I4 gmr__pack_signed4(F4 c, const float* scale, const int32_t* mask)
{
    return gmr__i4_and(gmr__f4_truncate(gmr__f4_mul(c, gmr__load(scale))), gmr__iload(mask));
}

inline I4 gmr__pack_unsigned_k(const gmr_instance_constants* k, F4 v, const float* scale, const float* max)
{
    return gmr__pack_unsigned_lanes(v, gmr__load(scale), gmr__load(max), gmr__load(k->zero));
}

inline void gmr__pack_orientation4(const gmr_instance_constants* k, F4 x, F4 y, F4 z, F4 w, gmr_instance_staging* staging)
{
    gmr__put(staging, gmr_word_orientation_xy,
             gmr__i4_or(gmr__pack_signed4(x, k->snorm16, k->mask16), gmr__i4_shift_left<16>(gmr__pack_signed4(y, k->snorm16, k->mask16))));
    gmr__put(staging, gmr_word_orientation_zw,
             gmr__i4_or(gmr__pack_signed4(z, k->snorm16, k->mask16), gmr__i4_shift_left<16>(gmr__pack_signed4(w, k->snorm16, k->mask16))));
}

inline I4 gmr__pack_alignment4(const gmr_instance_constants* k, F4 x, F4 y, F4 z)
{
    return gmr__i4_or(gmr__i4_or(gmr__pack_signed4(x, k->snorm8, k->mask8), gmr__i4_shift_left<8>(gmr__pack_signed4(y, k->snorm8, k->mask8))),
                      gmr__i4_shift_left<16>(gmr__pack_signed4(z, k->snorm8, k->mask8)));
}

gmr_instance_graph gmr__instance_graph(const gmr_emitter_state* emitter, uint32_t type)
{
    gmr_instance_graph g;
    memset((void*)&g, 0, sizeof(g));
    const gmr_graph* graph = gmr__graph_of(emitter->library, emitter->property_graph_set, gmr_graph_set_emitter, type);
    if (!graph) return g; // 0 + 0 x (input AND 0): the 0 of a missing graph, whatever the input
    g.graph = graph;
    const bool curved = gmr__graph_curved(graph);
    if (curved || gmr__oscillator_active(graph)) {
        g.easing = graph->easing_type == gmr_easing_linear ? nullptr : gmr__get_easing_function_wide(graph->easing_type);
        g.form = gmr_instance_graph_general;
        return g;
    }
    // The linear and constant easings need no call per group: the first leaves x as it is, the
    // second (+0 for every input) is the zero input mask.
    const bool linear = graph->easing_type == gmr_easing_linear, constant = graph->easing_type == gmr_easing_constant;
    g.easing = linear || constant ? nullptr : gmr__get_easing_function_wide(graph->easing_type);
    const uint32_t mask = constant ? 0u : 0xFFFFFFFFu;
    for (uint32_t lane = 0; lane < 4; ++lane) g.input_mask[lane] = mask;
    const float y0 = graph->cache[gmr_cache_start_value][0], y1 = graph->cache[gmr_cache_end_value][0];
    gmr__splat4(g.start, y0);
    gmr__splat4(g.slope, y1 - y0);
    g.form = gmr_instance_graph_line;
    return g;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Set-up
//-----------------------------------------------------------------------------

#define GMR_K4(v) {v, v, v, v}
const gmr_instance_constants gmr__instance_constants = {
    GMR_K4(0.0f), GMR_K4(0.5f), GMR_K4(1.0f), GMR_K4(1.5f), GMR_K4(2.0f), GMR_K4(-0.0f),
    GMR_K4(std::bit_cast<float>(0x7FC00000u)),
    GMR_K4(GMR_TWO_PI), GMR_K4(GMR_ONE_OVER_TWO_PI), GMR_K4(GMR_PI), GMR_K4(GMR_HALF_PI), GMR_K4(GMR_THREE_HALVES_PI),
    {GMR_K4(GMR_COS_C0), GMR_K4(GMR_COS_C1), GMR_K4(GMR_COS_C2), GMR_K4(GMR_COS_C3)},
    GMR_K4(511.0f),
    GMR_K4(32767.0f), GMR_K4(127.0f), GMR_K4(511.984375f), GMR_K4(255.9921875f), GMR_K4(255.0f), GMR_K4(65535.0f),
    GMR_K4(255.0f), GMR_K4(32767.0f),
    GMR_K4(-1), GMR_K4(0xFFFF), GMR_K4(0xFF), GMR_K4(0x3FF), GMR_K4(0x5F3759DF), GMR_K4((int32_t)gmr_particle_remove),
    GMR_K4((int32_t)gmr_particle_life_started), GMR_K4((int32_t)gmr_particle_restart_count_mask),
    GMR_K4((int32_t)gmr_SPRITE_INDEX_MASK), GMR_K4((int32_t)gmr_SPRITE_LINKED), GMR_K4(0x7FFF), {0, 1, 2, 3},
};
#undef GMR_K4

// Set by nothing in the library: recordings with identifier capture keep frames relative to the
// shape unless a host asks for GPU shape indexes.
#define GMR_STAGE_RECORD_SHAPE_FRAMES 0x200000u

bool gmr__setup_instances(gmr_control_work_item* item, gmr_instance_setup* setup)
{
    memset((void*)setup, 0, sizeof(*setup));
    gmr_stage* stage = item->stage;
    if (item->emitter_index >= stage->emitter_states.current_size) return false;
    gmr_emitter_state* emitter = &stage->emitter_states.data[item->emitter_index];
    if (emitter->particle_bank >= stage->particle_bank_buffers.current_size) return false;
    const gmr_soa_buffer* ring = &stage->particle_bank_buffers.data[emitter->particle_bank];
    if (ring->capacity < 4 || (ring->capacity & 3u)) return false;
    gmr_generic_vector* sprites = item->sprite_buffer;
    if (!sprites || !sprites->data || sprites->element_size != GMR_STAGE_SPRITE_SIZE) return false;
    gmr_effect_state* effect =
        emitter->effect < stage->effect_states.current_size ? &stage->effect_states.data[emitter->effect] : nullptr;

    // An address the compiler cannot see through keeps the constants loads from memory.
    const gmr_instance_constants* k = &gmr__instance_constants;
    __asm__("" : "+r"(k));
    setup->k = k;
    setup->stage = stage;
    setup->emitter = emitter;
    setup->bank = &stage->particle_banks[emitter->particle_bank];
    setup->item = item;
    setup->sprite_buffer = sprites;

    const uint32_t state = emitter->state_flags, properties = emitter->property_flags;
    const uint32_t type = item->emitter_properties && item->emitter_properties->emission_type <= gmr_emission_spawn_on_ribbon
                              ? item->emitter_properties->emission_type
                              : (uint32_t)gmr_emission_point;
    const bool relative = (state & gmr_state_relative_position) != 0;
    if ((relative && type != gmr_emission_path && type != gmr_emission_other_emitter && type != gmr_emission_spawn_on_ribbon) ||
        (emitter->control_flags & gmr_emitter_run_relative_source))
        setup->position_mode = gmr_instance_relative;
    else if (relative && type == gmr_emission_path)
        setup->position_mode = gmr_instance_relative_on_path;
    else if (relative && type == gmr_emission_other_emitter)
        setup->position_mode = gmr_instance_relative_to_other;
    else
        setup->position_mode = gmr_instance_world;

    const gmr_quaternion q = emitter->rotation;
    const float position[3] = {emitter->world_position.x, emitter->world_position.y, emitter->world_position.z};
    const float handle[3] = {emitter->handle.x, emitter->handle.y, emitter->handle.z};
    const gmr_vec3 axis = gmr_QuaternionRotateVec3(q, gmr_vec3{0.0f, 1.0f, 0.0f});
    const float axis_c[3] = {axis.x, axis.y, axis.z};
    const float rotation[4] = {q.w, q.x, q.y, q.z};
    for (uint32_t c = 0; c < 3; ++c) {
        gmr__splat4(setup->emitter_position[c], position[c]);
        gmr__splat4(setup->handle_offset[c], handle[c]);
        gmr__splat4(setup->alignment_axis[c], axis_c[c]);
    }
    for (uint32_t c = 0; c < 4; ++c) gmr__splat4(setup->rotation[c], rotation[c]);
    gmr__splat4(setup->scale, item->effect_scale);
    gmr__splat4(setup->stretch_factor, item->effect_stretch);
    gmr__splat4(setup->intensity_scale, item->effect_intensity);
    gmr__splat4(setup->roll_angle, emitter->world_rotation.z);
    F4 zero_sin, zero_cos;
    gmr__sincos4(gmr__f4_const<F4>(0.0f), &zero_sin, &zero_cos);
    gmr__f4_store(setup->half_zero_sin, zero_sin);
    gmr__f4_store(setup->half_zero_cos, zero_cos);

    setup->stretch = gmr__instance_graph(emitter, gmr_graph_overtime_stretch);
    setup->roll_spin = gmr__instance_graph(emitter, gmr_graph_overtime_roll_spin);
    setup->pitch_spin = gmr__instance_graph(emitter, gmr_graph_overtime_pitch_spin);
    setup->yaw_spin = gmr__instance_graph(emitter, gmr_graph_overtime_yaw_spin);
    setup->width = gmr__instance_graph(emitter, gmr_graph_overtime_width);
    setup->height = gmr__instance_graph(emitter, gmr_graph_overtime_height);
    setup->intensity = gmr__instance_graph(emitter, gmr_graph_overtime_intensity);
    setup->curved_alpha = gmr__instance_graph(emitter, gmr_graph_overtime_curved_alpha);
    setup->alpha_sharpness = gmr__instance_graph(emitter, gmr_graph_overtime_alpha_sharpness);
    setup->gradient_mapper = gmr__instance_graph(emitter, gmr_graph_overtime_gradient_mapper);

    setup->align_type = item->motion_properties ? item->motion_properties->vector_align_type : 0u;
    uint32_t flags = 0;
    if (setup->align_type == 1 && relative) flags |= gmr_instance_rotate_alignment;
    if ((state & gmr_state_spawn_location_source) && emitter->spawn_location_bank < stage->spawn_location_buffers.current_size &&
        stage->spawn_location_buffers.data[emitter->spawn_location_bank].capacity >= ring->capacity) {
        flags |= gmr_instance_capture_positions;
        setup->locations = &stage->spawn_location_banks[emitter->spawn_location_bank];
    }
    if (emitter->control_flags & gmr_control_billboard_3d) flags |= gmr_instance_orientation_3d;
    if (emitter->emitter_state_flags & gmr_emitter_state_roll_spin) flags |= gmr_instance_roll_spin;
    if (emitter->emitter_state_flags & gmr_emitter_state_spin_3d) flags |= gmr_instance_spin_3d;
    if (properties & gmr_property_relative_angle) flags |= gmr_instance_relative_angle;
    // Path sampling needs one whole segment; shorter paths sample by life like any emitter.
    const bool on_path = type == gmr_emission_path && item->path && item->path_nodes >= 4.0f;
    gmr__splat4(setup->inverse_segments, on_path ? 1.0f / (item->path_nodes - 3.0f) : 1.0f);
    if (on_path && (properties & gmr_property_alt_size_lifetime_sampling)) flags |= gmr_instance_size_by_path;
    if (on_path && (properties & gmr_property_alt_color_lifetime_sampling)) flags |= gmr_instance_color_by_path;
    if (properties & gmr_property_lifetime_uniform_size) flags |= gmr_instance_lifetime_uniform_size;
    if (properties & gmr_property_base_uniform_size) flags |= gmr_instance_base_uniform_size;
    if (state & gmr_state_isolated_out) flags |= gmr_instance_isolated_out;
    if (state & gmr_state_random_color) flags |= gmr_instance_random_color;
    if (state & gmr_state_image_reverse_animation) flags |= gmr_instance_reverse;
    if (state & gmr_state_image_play_once) flags |= gmr_instance_play_once;
    if (stage->flags & gmr_stage_effect_bounds) flags |= gmr_instance_bounds;
    const bool ordered = effect && item->depth_list &&
                         (effect->draw_order_flags & (gmr_effect_draw_order_by_depth | gmr_effect_draw_order_by_age));
    if (ordered) flags |= gmr_instance_depth_ordered;
    const gmr_instance_graph* graphs[] = {&setup->stretch, &setup->roll_spin, &setup->pitch_spin, &setup->yaw_spin,
                                          &setup->width, &setup->height, &setup->intensity, &setup->curved_alpha,
                                          &setup->alpha_sharpness, &setup->gradient_mapper};
    bool plain = true;
    for (const gmr_instance_graph* g : graphs) plain = plain && gmr__plain_line(*g);
    if (plain) flags |= gmr_instance_plain_graphs;
    if ((uint64_t)sprites->current_size * GMR_STAGE_SPRITE_SIZE >= GMR_STREAM_SPRITE_BYTES && ((uintptr_t)sprites->data & 15u) == 0)
        flags |= gmr_instance_stream;

    // The same product as the warm-up's frame advance.
    gmr__f4_store(setup->frame_advance,
                  gmr__f4_mul(gmr__f4_const<F4>(emitter->image_frame_rate), gmr__load(stage->frame_length_seconds_wide)));
    gmr__splat4(setup->last_frame, emitter->image_end_frame);
    gmr__splat4(setup->frame_count, emitter->image_end_frame + 1.0f);
    auto words = [](int32_t out[4], uint32_t value) { out[0] = out[1] = out[2] = out[3] = (int32_t)value; };
    words(setup->sprite_property_word, (emitter->sprite_properties & 0xFFFFu) << 16);
    const uint32_t recording = gmr_stage_recording_lock | gmr_stage_uid_buffers;
    const bool shape_relative = (stage->flags & recording) == recording && !(stage->flags & GMR_STAGE_RECORD_SHAPE_FRAMES);
    const uint32_t first_frame = shape_relative || !emitter->shape ? 0u : emitter->shape->first_gpu_shape;
    words(setup->first_image_frame, first_frame < 0x7FFFu ? first_frame : 0x7FFFu);
    words(setup->layer_tag, (item->layer & 3u) << 28);
    words(setup->loop_seam, (emitter->control_flags & gmr_control_wrap_single_sprite) ? gmr_SPRITE_LOOP_SEAM : 0u);
    words(setup->buffer_bit, (stage->sprite_buffer_index & 1u) << 30);
    words(setup->other_buffer_bit, ((stage->sprite_buffer_index & 1u) ^ 1u) << 30);
    gmr__splat4(setup->camera[0], stage->camera_position.x);
    gmr__splat4(setup->camera[1], stage->camera_position.y);
    gmr__splat4(setup->camera[2], stage->camera_position.z);
    setup->instance_base = item->effect_sprite_offset + item->layer_start;
    setup->flags = flags;
    // The held links name places in the stage's own buffer, which a recording does not write.
    const bool held = stage->held_links.current_size != 0 && sprites == &stage->sprites;
    setup->held_links = held ? stage->held_links.data : nullptr;
    setup->held_link_count = held ? stage->held_links.current_size : 0;

    // Where this item may write, whatever the counts say: never past the buffer, never into
    // another emitter's sprites (unordered) or another layer's (ordered).
    const uint64_t room = sprites->current_size < sprites->capacity ? sprites->current_size : sprites->capacity;
    uint64_t first, end;
    if (ordered) {
        first = (uint64_t)item->effect_sprite_offset + item->layer_start;
        end = first + effect->layer_sprite_count[item->layer & 3u];
    } else {
        first = (uint64_t)item->effect_sprite_offset + item->layer_start + emitter->sprite_offset;
        end = first + emitter->particle_count;
    }
    setup->write_start = (uint32_t)(first < room ? first : room);
    setup->write_end = (uint32_t)(end < room ? end : room);
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Writers
//-----------------------------------------------------------------------------
// Each writer's body is inlined into the pass's loop over a batch of groups, where its constants
// stay in registers from group to group; the named writers are the same bodies for one group.

#define GMR_INSTANCE_INLINE static inline __attribute__((always_inline))

template <bool Lines> GMR_INSTANCE_INLINE void gmr__position_group(const gmr_instance_setup* setup, uint32_t slot, gmr_float4 life,
                                 gmr_instance_staging* staging)
{
    const gmr_particle_soa* bank = setup->bank;
    const gmr_instance_constants* k = setup->k;
    gmr__put(staging, gmr_word_stretch, gmr__f4_mul(gmr__value<Lines>(setup->stretch, life), gmr__load(setup->stretch_factor)));

    F4 px = gmr__row(bank->position_x + slot), py = gmr__row(bank->position_y + slot), pz = gmr__row(bank->position_z + slot);
    const F4 scale = gmr__load(setup->scale);
    switch (setup->position_mode) {
    case gmr_instance_relative:
        px = gmr__f4_add(px, gmr__load(setup->handle_offset[0]));
        py = gmr__f4_add(py, gmr__load(setup->handle_offset[1]));
        pz = gmr__f4_add(pz, gmr__load(setup->handle_offset[2]));
        [[fallthrough]];
    case gmr_instance_relative_on_path:
        gmr__rotate4(k, setup->rotation, &px, &py, &pz);
        px = gmr__f4_add(gmr__f4_mul(px, scale), gmr__load(setup->emitter_position[0]));
        py = gmr__f4_add(gmr__f4_mul(py, scale), gmr__load(setup->emitter_position[1]));
        pz = gmr__f4_add(gmr__f4_mul(pz, scale), gmr__load(setup->emitter_position[2]));
        break;
    case gmr_instance_relative_to_other:
        px = gmr__f4_mul(px, scale);
        py = gmr__f4_mul(py, scale);
        pz = gmr__f4_mul(pz, scale);
        break;
    default: break;
    }
    gmr__put(staging, gmr_word_position_x, px);
    gmr__put(staging, gmr_word_position_y, py);
    gmr__put(staging, gmr_word_position_z, pz);

    I4 alignment = gmr__f4_as_i4(gmr__load(k->zero));
    if (setup->align_type == 1) {
        const I4 packed = gmr__irow(bank->direction + slot);
        F4 dx = gmr__unpack_field4<20>(k, packed), dy = gmr__unpack_field4<10>(k, packed), dz = gmr__unpack_field4<0>(k, packed);
        if (setup->flags & gmr_instance_rotate_alignment) gmr__rotate4(k, setup->rotation, &dx, &dy, &dz);
        alignment = gmr__pack_alignment4(k, dx, dy, dz);
    } else if (setup->align_type == 2) {
        alignment = gmr__pack_alignment4(k, gmr__load(setup->alignment_axis[0]), gmr__load(setup->alignment_axis[1]),
                                         gmr__load(setup->alignment_axis[2]));
    }
    gmr__put(staging, gmr_word_alignment, alignment);

    if (setup->flags & gmr_instance_capture_positions) {
        gmr_spawn_location_soa* locations = setup->locations;
        gmr__f4_store(locations->position_x + slot, px);
        gmr__f4_store(locations->position_y + slot, py);
        gmr__f4_store(locations->position_z + slot, pz);
        gmr__f4_store(locations->life_fraction + slot, gmr__f4_min(life, gmr__load(k->one)));
    }
}

template <bool Lines> GMR_INSTANCE_INLINE void gmr__orientation_group(const gmr_instance_setup* setup, uint32_t slot, gmr_float4 life,
                                    gmr_instance_staging* staging)
{
    const gmr_particle_soa* bank = setup->bank;
    const gmr_instance_constants* k = setup->k;
    const uint32_t flags = setup->flags;
    const F4 half = gmr__load(k->half);
    F4 x, y, z, w;
    if (!(flags & gmr_instance_orientation_3d)) {
        F4 roll = gmr__row((const float*)bank->rotations + slot);
        if (flags & gmr_instance_roll_spin)
            roll = gmr__f4_add(roll, gmr__f4_mul(gmr__value<Lines>(setup->roll_spin, life), gmr__row(bank->spin_roll + slot)));
        if (flags & gmr_instance_relative_angle) roll = gmr__f4_add(roll, gmr__load(setup->roll_angle));
        // The first two angles are 0: their half-angle sines and cosines are the set-up's.
        const F4 s0 = gmr__load(setup->half_zero_sin), c0 = gmr__load(setup->half_zero_cos);
        F4 sc, cc;
        gmr__sincos_k(k, gmr__f4_mul(roll, half), &sc, &cc);
        gmr__euler_quaternion4(s0, c0, s0, c0, sc, cc, &x, &y, &z, &w);
    } else {
        const I4 packed = gmr__irow(bank->rotations + slot);
        const F4 turn = gmr__load(k->two_pi);
        F4 a = gmr__f4_mul(gmr__unpack_field4<20>(k, packed), turn);
        F4 b = gmr__f4_mul(gmr__unpack_field4<10>(k, packed), turn);
        F4 c = gmr__f4_mul(gmr__unpack_field4<0>(k, packed), turn);
        if (flags & gmr_instance_spin_3d) {
            a = gmr__f4_add(a, gmr__f4_mul(gmr__value<Lines>(setup->pitch_spin, life), gmr__row(bank->spin_pitch + slot)));
            b = gmr__f4_add(b, gmr__f4_mul(gmr__value<Lines>(setup->yaw_spin, life), gmr__row(bank->spin_yaw + slot)));
            c = gmr__f4_add(c, gmr__f4_mul(gmr__value<Lines>(setup->roll_spin, life), gmr__row(bank->spin_roll + slot)));
        }
        F4 sa, ca, sb, cb, sc, cc;
        gmr__sincos_k(k, gmr__f4_mul(a, half), &sa, &ca);
        gmr__sincos_k(k, gmr__f4_mul(b, half), &sb, &cb);
        gmr__sincos_k(k, gmr__f4_mul(c, half), &sc, &cc);
        gmr__euler_quaternion4(sa, ca, sb, cb, sc, cc, &x, &y, &z, &w);
        if (flags & gmr_instance_relative_angle) {
            // conj(E) x P, E the emitter's world rotation.
            const F4 ew = gmr__load(setup->rotation[0]), ex = gmr__load(setup->rotation[1]);
            const F4 ey = gmr__load(setup->rotation[2]), ez = gmr__load(setup->rotation[3]);
#define M gmr__f4_mul
            const F4 rw = gmr__f4_add(gmr__f4_add(gmr__f4_add(M(ew, w), M(ex, x)), M(ey, y)), M(ez, z));
            const F4 rx = gmr__f4_add(gmr__f4_sub(gmr__f4_sub(M(ew, x), M(ex, w)), M(ey, z)), M(ez, y));
            const F4 ry = gmr__f4_sub(gmr__f4_sub(gmr__f4_add(M(ew, y), M(ex, z)), M(ey, w)), M(ez, x));
            const F4 rz = gmr__f4_sub(gmr__f4_add(gmr__f4_sub(M(ew, z), M(ex, y)), M(ey, x)), M(ez, w));
#undef M
            x = rx, y = ry, z = rz, w = rw;
        }
    }
    gmr__pack_orientation4(k, x, y, z, w, staging);
}

template <bool Lines> GMR_INSTANCE_INLINE void gmr__size_group(const gmr_instance_setup* setup, uint32_t slot, gmr_float4 life,
                             gmr_instance_staging* staging)
{
    const uint32_t flags = setup->flags;
    const gmr_instance_constants* k = setup->k;
    if (flags & gmr_instance_isolated_out) {
        gmr__put(staging, gmr_word_size, gmr__load(k->zero));
        return;
    }
    const gmr_particle_soa* bank = setup->bank;
    const F4 s = (flags & gmr_instance_size_by_path)
                     ? gmr__f4_mul(gmr__row(bank->path_position + slot), gmr__load(setup->inverse_segments))
                     : gmr__f4_min(life, gmr__load(k->one));
    const F4 w = gmr__value<Lines>(setup->width, s);
    const F4 width = gmr__f4_mul(w, gmr__row(bank->base_size_x + slot));
    F4 height;
    if (flags & gmr_instance_lifetime_uniform_size) {
        height = gmr__f4_mul(w, gmr__row(bank->base_size_y + slot));
        if (flags & gmr_instance_base_uniform_size) height = gmr__f4_min(width, height);
    } else {
        height = gmr__f4_mul(gmr__value<Lines>(setup->height, s), gmr__row(bank->base_size_y + slot));
    }
    const F4 scale = gmr__load(setup->scale);
    const I4 packed_w = gmr__pack_unsigned_k(k, gmr__f4_mul(scale, width), k->size_scale, k->max16);
    const I4 packed_h = gmr__pack_unsigned_k(k, gmr__f4_mul(scale, height), k->size_scale, k->max16);
    const I4 remove = gmr__iload(k->removed);
    const I4 removed = gmr__i4_cmpeq(gmr__i4_and(gmr__irow(bank->flags + slot), remove), remove);
    gmr__put(staging, gmr_word_size, gmr__i4_andnot(removed, gmr__i4_or(packed_w, gmr__i4_shift_left<16>(packed_h))));
}

template <bool Lines> GMR_INSTANCE_INLINE void gmr__color_group(const gmr_instance_setup* setup, uint32_t slot, gmr_float4 life,
                              gmr_instance_staging* staging)
{
    const gmr_particle_soa* bank = setup->bank;
    const gmr_instance_constants* k = setup->k;
    const uint32_t flags = setup->flags;
    const F4 intensity = gmr__value<Lines>(setup->intensity, life);
    const F4 curved = gmr__value<Lines>(setup->curved_alpha, life);
    const F4 sharpness = gmr__value<Lines>(setup->alpha_sharpness, life);
    const F4 c = (flags & gmr_instance_color_by_path)
                     ? gmr__f4_mul(gmr__row(bank->path_position + slot), gmr__load(setup->inverse_segments))
                     : life;
    const F4 gradient = (flags & gmr_instance_random_color) ? gmr__row(bank->random_color + slot)
                                                            : gmr__value<Lines>(setup->gradient_mapper, c);
    const F4 lit = gmr__f4_mul(gmr__f4_mul(intensity, gmr__load(setup->intensity_scale)), gmr__row(bank->intensity_factor + slot));
    gmr__put(staging, gmr_word_intensity,
             gmr__i4_or(gmr__pack_unsigned_k(k, lit, k->unorm16, k->max16),
                        gmr__i4_shift_left<16>(gmr__pack_unsigned_k(k, gradient, k->unorm16, k->max16))));
    gmr__put(staging, gmr_word_color,
             gmr__i4_or(gmr__i4_or(gmr__pack_unsigned_k(k, curved, k->unorm8, k->max8),
                                   gmr__i4_shift_left<8>(gmr__pack_unsigned_k(k, sharpness, k->unorm8, k->max8))),
                        gmr__i4_shift_left<16>(gmr__pack_unsigned_k(k, c, k->unorm8, k->max8))));
}

void gmr__instance_position_pass(const gmr_instance_setup* setup, uint32_t slot, gmr_float4 life, gmr_instance_staging* staging)
{
    if (setup->flags & gmr_instance_plain_graphs) gmr__position_group<true>(setup, slot, life, staging);
    else gmr__position_group<false>(setup, slot, life, staging);
}
void gmr__instance_orientation_pass(const gmr_instance_setup* setup, uint32_t slot, gmr_float4 life, gmr_instance_staging* staging)
{
    if (setup->flags & gmr_instance_plain_graphs) gmr__orientation_group<true>(setup, slot, life, staging);
    else gmr__orientation_group<false>(setup, slot, life, staging);
}
void gmr__instance_size_pass(const gmr_instance_setup* setup, uint32_t slot, gmr_float4 life, gmr_instance_staging* staging)
{
    if (setup->flags & gmr_instance_plain_graphs) gmr__size_group<true>(setup, slot, life, staging);
    else gmr__size_group<false>(setup, slot, life, staging);
}
void gmr__instance_color_pass(const gmr_instance_setup* setup, uint32_t slot, gmr_float4 life, gmr_instance_staging* staging)
{
    if (setup->flags & gmr_instance_plain_graphs) gmr__color_group<true>(setup, slot, life, staging);
    else gmr__color_group<false>(setup, slot, life, staging);
}

//-----------------------------------------------------------------------------
// [SECTION] Image frames
//-----------------------------------------------------------------------------

static inline gmr_float4 gmr__displayed_frame_lanes(const gmr_instance_setup* setup, gmr_float4 f)
{
    const F4 count = gmr__load(setup->frame_count), last = gmr__load(setup->last_frame);
    const bool reverse = (setup->flags & gmr_instance_reverse) != 0, once = (setup->flags & gmr_instance_play_once) != 0;
    if (once) return reverse ? gmr__f4_max(gmr__f4_sub(last, f), gmr__load(setup->k->zero)) : gmr__f4_min(f, last);
    const F4 whole = gmr__i4_to_f4(gmr__f4_truncate(gmr__f4_div(f, count)));
    const F4 wrapped = gmr__f4_sub(f, gmr__f4_mul(whole, count));
    return reverse ? gmr__f4_sub(last, wrapped) : wrapped;
}

gmr_float4 gmr__displayed_frame4(const gmr_instance_setup* setup, gmr_float4 f) { return gmr__displayed_frame_lanes(setup, f); }

//-----------------------------------------------------------------------------
// [SECTION] Scatter
//-----------------------------------------------------------------------------

namespace {

// Running state of one item's walk.
struct gmr_instance_walk {
    F4 bounds_min[3];
    F4 bounds_max[3];
};

// Four staged sprites as four records: rows 4k..4k+3 of the staging area become words 4k..4k+3
// of each lane's record.
inline void gmr__transpose_staging(const gmr_instance_staging* staging, uint32_t out[4][gmr_instance_word_count])
{
#if GMR_SIMD_SSE2
    for (uint32_t block = 0; block < 3; ++block) {
        __m128 r0 = _mm_load_ps((const float*)staging->word[4 * block + 0]);
        __m128 r1 = _mm_load_ps((const float*)staging->word[4 * block + 1]);
        __m128 r2 = _mm_load_ps((const float*)staging->word[4 * block + 2]);
        __m128 r3 = _mm_load_ps((const float*)staging->word[4 * block + 3]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps((float*)&out[0][4 * block], r0);
        _mm_storeu_ps((float*)&out[1][4 * block], r1);
        _mm_storeu_ps((float*)&out[2][4 * block], r2);
        _mm_storeu_ps((float*)&out[3][4 * block], r3);
    }
#else
    for (uint32_t lane = 0; lane < 4; ++lane)
        for (uint32_t word = 0; word < gmr_instance_word_count; ++word) memcpy(&out[lane][word], &staging->word[word][lane], 4);
#endif
}

// Four staged sprites written as four records in a row, front to back, so that every cache line
// is filled in address order. Large outputs go past the caches: nothing reads the sprites again
// before the renderer does, and a buffer larger than the caches would only push the particle
// arrays out of them.
template <bool Stream> GMR_INSTANCE_INLINE void gmr__store_staging(const gmr_instance_staging* staging, gmr_sprite_instance* out)
{
#if GMR_SIMD_SSE2
    __m128 r[3][4];
#pragma GCC unroll 3
    for (uint32_t block = 0; block < 3; ++block) {
        for (uint32_t lane = 0; lane < 4; ++lane) r[block][lane] = _mm_load_ps((const float*)staging->word[4 * block + lane]);
        _MM_TRANSPOSE4_PS(r[block][0], r[block][1], r[block][2], r[block][3]);
    }
    float* base = (float*)(void*)out;
#pragma GCC unroll 4
    for (uint32_t lane = 0; lane < 4; ++lane) {
#pragma GCC unroll 3
        for (uint32_t block = 0; block < 3; ++block) {
            if (Stream) _mm_stream_ps(base + 12 * lane + 4 * block, r[block][lane]);
            else _mm_storeu_ps(base + 12 * lane + 4 * block, r[block][lane]);
        }
    }
#else
    alignas(16) uint32_t records[4][gmr_instance_word_count];
    gmr__transpose_staging(staging, records);
    memcpy(out, records, sizeof(records));
#endif
}

// The frame word of four particles: the image frame advanced and stored, then the displayed
// frame plus the shape's first, held to the 15 bits of its field.
GMR_INSTANCE_INLINE I4 gmr__frame_words(const gmr_instance_setup* setup, const gmr_instance_constants* k, float* image_frame)
{
    const F4 f = gmr__f4_add(gmr__row(image_frame), gmr__load(setup->frame_advance));
    gmr__f4_store(image_frame, f);
    const F4 g = gmr__f4_min(gmr__f4_max(gmr__displayed_frame_lanes(setup, f), gmr__load(k->zero)), gmr__load(k->frame_max));
    const I4 frame_max = gmr__iload(k->frame_max_word);
    const I4 frame = gmr__i4_add(gmr__f4_truncate(g), gmr__iload(setup->first_image_frame));
    return gmr__i4_select(gmr__i4_cmpgt(frame, frame_max), frame_max, frame);
}

// In a step of no time, the lanes in `keeps` take the link their particle's last sprite had (bits
// of `*captured` and `*link`): the sprite of the step before that one, so that the particle keeps
// its motion, where its own sprite of no time before would show none. A last sprite that had no
// link leaves the new one unlinked, naming its own place `own`. The loop seam is this step's.
__attribute__((noinline)) void gmr__keep_held_links(const gmr_instance_setup* setup, I4 previous, I4 keeps, I4 own, I4* captured,
                                                    I4* link)
{
    alignas(16) uint32_t from[4], words[4], bits[4], owns[4];
    alignas(16) int32_t lanes[4];
    gmr__istore(from, previous);
    gmr__istore(words, *captured);
    gmr__istore(bits, *link);
    gmr__istore(owns, own);
    gmr__i4_store(lanes, keeps);
    const uint32_t seam = (uint32_t)setup->loop_seam[0];
    for (uint32_t l = 0; l < 4; ++l) {
        const uint32_t index = from[l] & gmr_SPRITE_INDEX_MASK;
        if (!lanes[l] || index >= setup->held_link_count) continue;
        const gmr_held_sprite_link& held = setup->held_links[index];
        words[l] = (held.linked ? held.captured_index & ~gmr_SPRITE_LOOP_SEAM : owns[l]) | seam;
        bits[l] = held.linked;
    }
    *captured = gmr__iload(words);
    *link = gmr__iload(bits);
}

// Frame and link words of four sprites bound for `destination` (lanes in `placed`), and the
// particles' records: the sprite they now have (or none) and their start flag cleared (lanes in
// `live`). A particle whose life started this step, or that never had a sprite, starts afresh.
// Whole: every lane is live and placed, in an unordered layer.
template <bool Whole>
GMR_INSTANCE_INLINE void gmr__link_sprites(const gmr_instance_setup* setup, const gmr_instance_constants* k, uint32_t slot,
                                           I4 destination, I4 live, I4 placed, bool ordered, gmr_instance_staging* staging)
{
    if (Whole) ordered = false;
    gmr_particle_soa* bank = setup->bank;
    const I4 all = gmr__iload(k->all);
    const I4 particle_flags = gmr__irow(bank->flags + slot);
    const I4 previous = gmr__irow(bank->sprite_index + slot);
    const I4 started_bit = gmr__iload(k->started);
    const I4 started = gmr__i4_cmpeq(gmr__i4_and(particle_flags, started_bit), started_bit);
    const I4 no_previous = gmr__i4_cmpeq(previous, all);
    const I4 linked = gmr__i4_andnot(gmr__i4_or(started, no_previous), all);
    I4 keeps_previous = linked;
    if (ordered) {
        // In ordered layers a restarted particle keeps naming its last sprite.
        const I4 fresh = gmr__i4_cmpeq(gmr__i4_and(particle_flags, gmr__iload(k->restarts)), gmr__f4_as_i4(gmr__load(k->zero)));
        keeps_previous = gmr__i4_or(linked, gmr__i4_andnot(gmr__i4_or(no_previous, fresh), all));
    }
    const I4 index_mask = gmr__iload(k->index_mask);
    const I4 from_previous = gmr__i4_or(gmr__i4_and(previous, index_mask), gmr__iload(setup->other_buffer_bit));
    const I4 own = gmr__i4_or(destination, gmr__iload(setup->buffer_bit));
    I4 captured = gmr__i4_or(gmr__i4_select(keeps_previous, from_previous, own), gmr__iload(setup->loop_seam));
    I4 link = gmr__i4_and(linked, gmr__iload(k->linked));
    if (setup->held_links) gmr__keep_held_links(setup, previous, keeps_previous, own, &captured, &link);
    const I4 frame = gmr__i4_or(gmr__i4_or(gmr__frame_words(setup, k, bank->image_frame + slot), gmr__iload(setup->sprite_property_word)),
                                link);
    gmr__put(staging, gmr_word_frame, frame);
    gmr__put(staging, gmr_word_captured_index, captured);
    const I4 placed_index = gmr__i4_or(gmr__i4_and(destination, index_mask), gmr__iload(setup->layer_tag));
    const I4 cleared = gmr__i4_andnot(started_bit, particle_flags);
    if (Whole) {
        gmr__istore(bank->sprite_index + slot, placed_index);
        gmr__istore(bank->flags + slot, cleared);
        return;
    }
    gmr__istore(bank->sprite_index + slot, gmr__i4_select(live, gmr__i4_select(placed, placed_index, all), previous));
    gmr__istore(bank->flags + slot, gmr__i4_select(live, cleared, particle_flags));
}

// Widens the walk's box by the placed lanes' positions (Whole: all four). Lanes without a sprite
// read NaN, which min and max pass over (they return the second operand when the first is NaN), as
// a NaN position is.
template <bool Whole>
GMR_INSTANCE_INLINE void gmr__widen_bounds(const gmr_instance_constants* k, const gmr_instance_staging* staging, I4 placed,
                                           gmr_instance_walk* walk)
{
    const F4 keep = gmr__i4_as_f4(placed), nan = gmr__load(k->nan);
    for (uint32_t c = 0; c < 3; ++c) {
        const F4 position = gmr__load((const float*)staging->word[gmr_word_position_x + c]);
        const F4 p = Whole ? position : gmr__f4_select(keep, position, nan);
        walk->bounds_min[c] = gmr__f4_min(p, walk->bounds_min[c]);
        walk->bounds_max[c] = gmr__f4_max(p, walk->bounds_max[c]);
    }
}

// Frame, links and placement of the lanes [first_lane, first_lane + lanes) of a group whose
// running sprite number is `sprite`, one lane at a time: the groups a run of whole groups cannot
// take. Writes the sprites and refreshes the particles' records.
GMR_INSTANCE_INLINE void gmr__scatter_instances(const gmr_instance_setup* setup, uint32_t slot, uint32_t first_lane,
                                                uint32_t lanes, uint32_t sprite, gmr_instance_staging* staging,
                                                gmr_instance_walk* walk)
{
    const gmr_instance_constants* k = setup->k;
    const uint32_t flags = setup->flags;
    const bool ordered = (flags & gmr_instance_depth_ordered) != 0;
    gmr_sprite_instance* sprites = (gmr_sprite_instance*)setup->sprite_buffer->data;

    // Lane by lane: the running number or the particle's place in its depth list, each kept
    // inside the writable range.
    gmr_vector<gmr_depth_index>* depth = setup->item->depth_list;
    const uint32_t* depth_slots = setup->bank->depth_index + slot;
    alignas(16) uint32_t destination[4] = {0, 0, 0, 0};
    alignas(16) int32_t live[4] = {0, 0, 0, 0}, placed[4] = {0, 0, 0, 0};
    for (uint32_t l = first_lane; l < first_lane + lanes; ++l) {
        live[l] = -1;
        uint64_t index;
        if (ordered) {
            if (depth_slots[l] >= depth->current_size) continue;
            index = (uint64_t)setup->instance_base + depth_slots[l];
        } else {
            index = (uint64_t)sprite + (l - first_lane);
        }
        if (index < setup->write_start || index >= setup->write_end) continue;
        destination[l] = (uint32_t)index;
        placed[l] = -1;
    }
    const I4 placed4 = gmr__iload(placed);
    gmr__link_sprites<false>(setup, k, slot, gmr__iload(destination), gmr__iload(live), placed4, ordered, staging);
    if (ordered) {
        const F4 dx = gmr__f4_sub(gmr__load((const float*)staging->word[gmr_word_position_x]), gmr__load(setup->camera[0]));
        const F4 dy = gmr__f4_sub(gmr__load((const float*)staging->word[gmr_word_position_y]), gmr__load(setup->camera[1]));
        const F4 dz = gmr__f4_sub(gmr__load((const float*)staging->word[gmr_word_position_z]), gmr__load(setup->camera[2]));
        alignas(16) float distance[4];
        gmr__f4_store(distance, gmr__f4_add(gmr__f4_add(gmr__f4_mul(dx, dx), gmr__f4_mul(dy, dy)), gmr__f4_mul(dz, dz)));
        for (uint32_t l = first_lane; l < first_lane + lanes; ++l)
            if (placed[l]) depth->data[destination[l] - setup->instance_base].depth = distance[l];
    }
    if (flags & gmr_instance_bounds) gmr__widen_bounds<false>(k, staging, placed4, walk);
    alignas(16) uint32_t records[4][gmr_instance_word_count];
    gmr__transpose_staging(staging, records);
    for (uint32_t l = first_lane; l < first_lane + lanes; ++l)
        if (placed[l]) memcpy(&sprites[destination[l]], records[l], sizeof(gmr_sprite_instance));
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Pass
//-----------------------------------------------------------------------------

namespace {

// Groups per batch: a writer's groups do not depend on one another, so their long arithmetic
// chains overlap instead of waiting for each other.
constexpr uint32_t gmr_instance_batch = 16;

// A run of n whole groups (at most a batch) from `slot`, the slots not wrapping, whose sprites are
// the running numbers from `sprite`, all inside the writable range of an unordered layer: the four
// writers a batch at a time, then each group's frames and links and its four records in a row.
// Nothing in a run writes the set-up, so its flags and row pointers stay in registers.
template <bool Lines, bool Stream>
void gmr__write_run(const gmr_instance_setup* __restrict setup, uint32_t slot, uint32_t n, uint32_t sprite, gmr_instance_walk* walk)
{
    gmr_instance_staging staging[gmr_instance_batch];
    const float* life = setup->bank->life_fraction + slot;
    for (uint32_t g = 0; g < n; ++g) gmr__position_group<Lines>(setup, slot + 4 * g, gmr__row(life + 4 * g), &staging[g]);
    for (uint32_t g = 0; g < n; ++g) gmr__orientation_group<Lines>(setup, slot + 4 * g, gmr__row(life + 4 * g), &staging[g]);
    for (uint32_t g = 0; g < n; ++g) gmr__size_group<Lines>(setup, slot + 4 * g, gmr__row(life + 4 * g), &staging[g]);
    for (uint32_t g = 0; g < n; ++g) gmr__color_group<Lines>(setup, slot + 4 * g, gmr__row(life + 4 * g), &staging[g]);

    const gmr_instance_constants* k = setup->k;
    const I4 all = gmr__iload(k->all);
    const bool bounds = (setup->flags & gmr_instance_bounds) != 0;
    gmr_sprite_instance* out = (gmr_sprite_instance*)setup->sprite_buffer->data + sprite;
    for (uint32_t g = 0; g < n; ++g) {
        const I4 destination = gmr__i4_add(gmr__i4_splat(I4{}, (int32_t)(sprite + 4 * g)), gmr__iload(k->lane_number));
        gmr__link_sprites<true>(setup, k, slot + 4 * g, destination, all, all, false, &staging[g]);
        if (bounds) gmr__widen_bounds<true>(k, &staging[g], all, walk);
        gmr__store_staging<Stream>(&staging[g], out + 4 * g);
    }
}

struct gmr_instance_group {
    uint32_t slot, first_lane, lanes, sprite;
};

// Groups outside the runs, a batch at a time: the item's first group when it starts part-way, its
// last when it ends part-way, the groups of ordered layers and those at the writable range's edges.
template <bool Lines>
void gmr__write_groups(const gmr_instance_setup* setup, const gmr_instance_group* groups, uint32_t n, gmr_instance_walk* walk)
{
    gmr_instance_staging staging[gmr_instance_batch];
    const float* life = setup->bank->life_fraction;
    for (uint32_t g = 0; g < n; ++g) gmr__position_group<Lines>(setup, groups[g].slot, gmr__row(life + groups[g].slot), &staging[g]);
    for (uint32_t g = 0; g < n; ++g) gmr__orientation_group<Lines>(setup, groups[g].slot, gmr__row(life + groups[g].slot), &staging[g]);
    for (uint32_t g = 0; g < n; ++g) gmr__size_group<Lines>(setup, groups[g].slot, gmr__row(life + groups[g].slot), &staging[g]);
    for (uint32_t g = 0; g < n; ++g) gmr__color_group<Lines>(setup, groups[g].slot, gmr__row(life + groups[g].slot), &staging[g]);
    for (uint32_t g = 0; g < n; ++g)
        gmr__scatter_instances(setup, groups[g].slot, groups[g].first_lane, groups[g].lanes, groups[g].sprite, &staging[g], walk);
}

using gmr_instance_run_function = void (*)(const gmr_instance_setup*, uint32_t, uint32_t, uint32_t, gmr_instance_walk*);
using gmr_instance_groups_function = void (*)(const gmr_instance_setup*, const gmr_instance_group*, uint32_t, gmr_instance_walk*);

} // namespace

void gmr__control_particle_instances(gmr_work_queue*, gmr_control_work_item* item)
{
    GMR_PROFILE_ZONE("gmr__control_particle_instances");
    gmr_instance_setup setup;
    if (!gmr__setup_instances(item, &setup)) return;
    const gmr_soa_buffer* ring = &setup.stage->particle_bank_buffers.data[setup.emitter->particle_bank];
    const uint32_t capacity = ring->capacity;
    const uint64_t lane_limit = (uint64_t)item->start + capacity;
    const uint32_t limit = (uint32_t)(item->lane_end < lane_limit ? item->lane_end : lane_limit);
    // Slots advance by a group at a time and wrap at the capacity, a multiple of 4.
    uint32_t slot = (uint32_t)(((uint64_t)(ring->start_index % capacity & ~3u) + item->start) % capacity);
    const uint32_t first_offset = item->first_lane_offset < 4 ? item->first_lane_offset : 0;

    gmr_instance_walk walk;
    for (uint32_t c = 0; c < 3; ++c) {
        walk.bounds_min[c] = gmr__f4_const<F4>(FLT_MAX);
        walk.bounds_max[c] = gmr__f4_const<F4>(-FLT_MAX);
    }
    const bool lines = (setup.flags & gmr_instance_plain_graphs) != 0, stream = (setup.flags & gmr_instance_stream) != 0;
    const gmr_instance_run_function run = lines ? (stream ? gmr__write_run<true, true> : gmr__write_run<true, false>)
                                                : (stream ? gmr__write_run<false, true> : gmr__write_run<false, false>);
    const gmr_instance_groups_function groups_of = lines ? gmr__write_groups<true> : gmr__write_groups<false>;
    const bool ordered = (setup.flags & gmr_instance_depth_ordered) != 0;
    // Runs hold whole groups of running numbers that stay inside the writable range.
    const uint32_t run_end = item->sprite_end < setup.write_end ? item->sprite_end : setup.write_end;
    uint32_t sprite = item->sprite_start, lane = item->start;
    // The whole groups a run can take from the walk's place on, at most a batch.
    auto run_length = [&]() -> uint32_t {
        if (ordered || (lane == item->start && first_offset != 0) || sprite < setup.write_start || sprite >= run_end) return 0;
        const uint32_t groups_left = (limit - lane - 1) / 4 + 1, ring_left = (capacity - slot) / 4, whole = (run_end - sprite) / 4;
        uint32_t n = gmr_instance_batch;
        n = groups_left < n ? groups_left : n;
        n = ring_left < n ? ring_left : n;
        return whole < n ? whole : n;
    };
    while (lane < limit && sprite < item->sprite_end) {
        if (const uint32_t n = run_length()) {
            run(&setup, slot, n, sprite, &walk);
            lane += 4 * n;
            sprite += 4 * n;
            slot = slot + 4 * n < capacity ? slot + 4 * n : 0;
            continue;
        }
        gmr_instance_group groups[gmr_instance_batch];
        uint32_t count = 0;
        do {
            const uint32_t first_lane = lane == item->start ? first_offset : 0;
            const uint32_t left = item->sprite_end - sprite;
            groups[count] = {slot, first_lane, 4 - first_lane < left ? 4 - first_lane : left, sprite};
            sprite += groups[count++].lanes;
            lane += 4;
            slot = slot + 4 < capacity ? slot + 4 : 0;
        } while (count < gmr_instance_batch && lane < limit && sprite < item->sprite_end && run_length() == 0);
        groups_of(&setup, groups, count, &walk);
    }

#if GMR_SIMD_SSE2
    // The streamed sprites are out before the item reports done.
    _mm_sfence();
#endif
    if (setup.flags & gmr_instance_bounds) {
        alignas(16) float lanes_min[3][4], lanes_max[3][4];
        float low[3], high[3];
        for (uint32_t c = 0; c < 3; ++c) {
            gmr__f4_store(lanes_min[c], walk.bounds_min[c]);
            gmr__f4_store(lanes_max[c], walk.bounds_max[c]);
            low[c] = fminf(fminf(lanes_min[c][0], lanes_min[c][1]), fminf(lanes_min[c][2], lanes_min[c][3]));
            high[c] = fmaxf(fmaxf(lanes_max[c][0], lanes_max[c][1]), fmaxf(lanes_max[c][2], lanes_max[c][3]));
        }
        if (low[0] <= high[0]) {
            item->bounds_min = gmr_vec3{low[0], low[1], low[2]};
            item->bounds_max = gmr_vec3{high[0], high[1], high[2]};
            item->bounds_written = 1;
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Bounding boxes
//-----------------------------------------------------------------------------

void gmr__hold_sprite_links(gmr_stage* stage)
{
    stage->held_links.current_size = 0;
    // Only the stage's own buffer is held, and only when no effect's warm-up moves its particles on
    // first: their sprites of no time before would no longer be theirs.
    const uint32_t recording = gmr_stage_recording_lock | gmr_stage_uid_buffers;
    if (stage->elapsed_time > 0.0 || (stage->flags & recording) == recording || stage->warmup_lists[0].current_size) return;
    const uint32_t count = stage->sprites.current_size;
    if (!count || !stage->sprites.data || !stage->held_links.resize(count)) {
        stage->held_links.current_size = 0;
        return;
    }
    const gmr_sprite_instance* sprites = (const gmr_sprite_instance*)stage->sprites.data;
    for (uint32_t i = 0; i < count; ++i)
        stage->held_links.data[i] = {sprites[i].captured_index, sprites[i].image_frame & gmr_SPRITE_LINKED};
}

void gmr__fold_control_bounds(gmr_stage* stage)
{
    if (!(stage->flags & gmr_stage_effect_bounds)) return;
    gmr_control_work_item* items = (gmr_control_work_item*)stage->control_work.data;
    const uint32_t count = stage->control_work.current_size / (uint32_t)sizeof(gmr_control_work_item);
    for (uint32_t i = 0; i < count; ++i) {
        gmr_control_work_item* item = &items[i];
        if (!item->bounds_written || item->emitter_index >= stage->emitter_states.current_size) continue;
        gmr_emitter_state* emitter = &stage->emitter_states.data[item->emitter_index];
        emitter->bounds_min = gmr_vec3{fminf(emitter->bounds_min.x, item->bounds_min.x), fminf(emitter->bounds_min.y, item->bounds_min.y),
                                       fminf(emitter->bounds_min.z, item->bounds_min.z)};
        emitter->bounds_max = gmr_vec3{fmaxf(emitter->bounds_max.x, item->bounds_max.x), fmaxf(emitter->bounds_max.y, item->bounds_max.y),
                                       fmaxf(emitter->bounds_max.z, item->bounds_max.z)};
        item->bounds_written = 0;
    }
}

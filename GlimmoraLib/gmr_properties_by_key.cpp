// gmr_properties_by_key.cpp - every scalar property of a library item by its key: the table from
// key to record and field, parsing a value text by the key's kind, the typed setters with their
// bounds, and the value back as text.
//
// Index
//   [SECTION] Parsing values
//   [SECTION] Keys and dictionaries
//   [SECTION] The property table
//   [SECTION] Records of an item
//   [SECTION] Setters
//   [SECTION] Values as text

#include "gmr_text_internal.h"

#include <math.h>
#include <stddef.h>
#include <stdlib.h>

//-----------------------------------------------------------------------------
// [SECTION] Parsing values
//-----------------------------------------------------------------------------

static inline bool gmr__is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Sign and magnitude of a whole decimal text; false when anything but white space, one sign and
// at least one digit is there, or the magnitude passes `limit`.
static bool gmr__parse_magnitude(const char *text, uint64_t limit, bool *negative, uint64_t *magnitude) {
    if (!text) return false;
    while (gmr__is_space(*text)) ++text;
    *negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    if (*text < '0' || *text > '9') return false;
    uint64_t m = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        const uint64_t digit = (uint64_t)(*text - '0');
        if (m > (limit - digit) / 10) return false;
        m = m * 10 + digit;
    }
    if (*text) return false;
    *magnitude = m;
    return true;
}

bool gmr__parse_whole_i32(const char *text, int32_t *out) {
    bool negative;
    uint64_t m;
    if (!gmr__parse_magnitude(text, 2147483648ull, &negative, &m)) return false;
    if (!negative && m > 2147483647ull) return false;
    *out = negative ? (int32_t)(0 - m) : (int32_t)m;
    return true;
}

bool gmr__parse_whole_u32(const char *text, uint32_t *out) {
    bool negative;
    uint64_t m;
    if (!gmr__parse_magnitude(text, 0xFFFFFFFFull, &negative, &m)) return false;
    *out = negative ? (uint32_t)(0u - (uint32_t)m) : (uint32_t)m;
    return true;
}

bool gmr__parse_whole_u64(const char *text, uint64_t *out) {
    bool negative;
    uint64_t m;
    if (!gmr__parse_magnitude(text, ~0ull, &negative, &m)) return false;
    *out = negative ? 0 - m : m;
    return true;
}

// Decimal texts of up to 24 significant bits with at most ten digits after the point, as the
// writers make them: the digits and the power of ten are both exact floats, so one float
// division rounds exactly as the C library's conversion does. Anything else returns false.
static bool gmr__exact_decimal(const char *text, float *out, const char **end) {
    const char *c = text;
    const bool negative = *c == '-';
    if (negative) ++c;
    if (*c < '0' || *c > '9') return false;
    uint64_t m = 0;
    uint32_t digits = 0;
    for (; *c >= '0' && *c <= '9'; ++c, ++digits) m = m * 10 + (uint64_t)(*c - '0');
    int32_t scale = 0;
    if (*c == '.') {
        ++c;
        const char *fraction = c;
        while (*c >= '0' && *c <= '9') ++c;
        const char *last = c;
        while (last > fraction && last[-1] == '0') --last; // trailing zeros add nothing
        for (const char *d = fraction; d < last; ++d, ++digits, ++scale) m = m * 10 + (uint64_t)(*d - '0');
    }
    if (digits > 18 || m > (1u << 24) || scale > 10 || *c == 'e' || *c == 'E' || *c == 'x' || *c == 'X') return false;
    static const float powers[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    const float value = (float)m / powers[scale];
    *out = negative ? -value : value;
    *end = c;
    return true;
}

bool gmr__parse_whole_float(const char *text, float *out) {
    if (!text) return false;
    const char *exact_end;
    if (gmr__exact_decimal(text, out, &exact_end) && !*exact_end) return true;
    char *end = nullptr;
    const float value = strtof(text, &end);
    // Underflow still gives the nearest float, subnormal or zero, which the writers put down as
    // such; only overflow leaves the range.
    if (end == text || *end || !isfinite(value)) return false;
    *out = value;
    return true;
}

int64_t gmr__leading_integer(const char *text) {
    if (!text) return 0;
    while (gmr__is_space(*text)) ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    uint64_t m = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        m = m * 10 + (uint64_t)(*text - '0');
        if (m > 9223372036854775807ull) return negative ? INT64_MIN : INT64_MAX;
    }
    return negative ? -(int64_t)m : (int64_t)m;
}

bool gmr__leading_float(const char *text, float *out) {
    if (!text) return false;
    const char *exact_end;
    if (gmr__exact_decimal(text, out, &exact_end)) return true;
    const float value = strtof(text, nullptr);
    if (!isfinite(value)) return false;
    *out = value;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Keys and dictionaries
//-----------------------------------------------------------------------------

gmr_data_type_dictionary *gmr__text_data_types(void) {
    if (!gmr__global_state) return nullptr;
    gmr_data_type_dictionary *dictionary = &gmr__global_state->data_type_dictionary;
    if (!dictionary->initialised) gmr_InitialiseDataTypeDictionary(dictionary);
    return dictionary->initialised ? dictionary : nullptr;
}

uint32_t gmr__key_data_type(uint64_t hash) {
    gmr_data_type_dictionary *dictionary = gmr__text_data_types();
    if (!dictionary) return gmr_INVALID;
    const uint32_t index = dictionary->map.get_index(hash);
    return index == gmr_INVALID ? gmr_INVALID : dictionary->map.data.data[index];
}

uint32_t gmr__graph_key_slot(uint64_t hash) {
    if (!gmr__global_state) return gmr_INVALID;
    gmr_storage_map<uint32_t> *names = &gmr__global_state->graph_name_dictionary;
    const uint32_t index = names->get_index(hash);
    return index == gmr_INVALID ? gmr_INVALID : names->data.data[index];
}

//-----------------------------------------------------------------------------
// [SECTION] The property table
//-----------------------------------------------------------------------------

// Where a key's value lives.
enum gmr__record : uint8_t {
    gmr__rec_descriptor,          // every item
    gmr__rec_descriptor_emitting, // the descriptor, only on items with emitter properties
    gmr__rec_descriptor_particle, // the descriptor, only on particle emitters
    gmr__rec_emitter,             // emitter properties (particle and ribbon emitters)
    gmr__rec_motion,              // motion properties (particle emitters)
    gmr__rec_sprite,              // sprite properties (particle emitters)
    gmr__rec_ribbon,              // ribbon properties (ribbon emitters)
    gmr__rec_path,                // the path the item's path index names (emitters)
    gmr__rec_graph_set,           // the item's property graph set
    gmr__rec_animation,           // effects only, as the sprite-data and preview records
    gmr__rec_sprite_data,
    gmr__rec_preview,
};

enum gmr__field : uint8_t {
    gmr__field_float,
    gmr__field_u32, // signed keys are stored in unsigned words too
    gmr__field_u64,
    gmr__field_byte,
    gmr__field_bit, // `bit` of the u32 word at the offset
};

// What a setter does beyond storing the value.
enum gmr__rule : uint8_t {
    gmr__rule_none,
    gmr__rule_at_least_zero,
    gmr__rule_at_most_3,
    gmr__rule_at_most_5,
    gmr__rule_zero_from_4,      // vector_align_type
    gmr__rule_one_from_6,       // emission_direction
    gmr__rule_zero_above_3,     // color_option
    gmr__rule_unit_range,       // clamped to -1 .. 1
    gmr__rule_low_two_bits,     // billboard_option
    gmr__rule_with_bit_4,       // animation and sprite-data flags
    gmr__rule_always_zero,      // camera_isometric
    gmr__rule_five_for_zero,    // preview_camera_isometric_scale
    gmr__rule_draw_order,       // setting one draw order clears both
    gmr__rule_path_mode,        // setting one path mode clears the other
    gmr__rule_only_sets,        // loop, seamless, export_with_transparency
    gmr__rule_signed_text,      // an unsigned word read back with "%i"
};

struct gmr__property_key {
    const char *name;
    uint8_t kind; // gmr_data_type
    uint8_t record;
    uint8_t field;
    uint8_t rule;
    uint16_t offset;
    uint32_t bit;   // bit fields: the key's bit
    uint32_t other; // draw order and path modes: the bit of the pair's other key
};

#define GMR__D(field) (uint16_t) offsetof(gmr_effect_descriptor, field)
#define GMR__E(field) (uint16_t) offsetof(gmr_emitter_properties, field)
#define GMR__M(field) (uint16_t) offsetof(gmr_emitter_motion_properties, field)
#define GMR__S(field) (uint16_t) offsetof(gmr_emitter_sprite_properties, field)
#define GMR__R(field) (uint16_t) offsetof(gmr_ribbon_emitter_properties, field)
#define GMR__P(field) (uint16_t) offsetof(gmr_emitter_path, field)
#define GMR__A(field) (uint16_t) offsetof(gmr_animation_settings, field)
#define GMR__SD(field) (uint16_t) offsetof(gmr_sprite_data_settings, field)
#define GMR__C(field) (uint16_t) offsetof(gmr_preview_camera_settings, field)

#define GMR__FLOAT(name, record, offset) {name, gmr_data_type_float, record, gmr__field_float, gmr__rule_none, offset, 0, 0}
#define GMR__FLOAT_RULE(name, record, offset, rule) {name, gmr_data_type_float, record, gmr__field_float, rule, offset, 0, 0}
#define GMR__UINT(name, record, offset) {name, gmr_data_type_uint, record, gmr__field_u32, gmr__rule_none, offset, 0, 0}
#define GMR__UINT_RULE(name, record, offset, rule) {name, gmr_data_type_uint, record, gmr__field_u32, rule, offset, 0, 0}
#define GMR__INT(name, record, offset) {name, gmr_data_type_int, record, gmr__field_u32, gmr__rule_none, offset, 0, 0}
#define GMR__INT_RULE(name, record, offset, rule) {name, gmr_data_type_int, record, gmr__field_u32, rule, offset, 0, 0}
#define GMR__HASH(name, offset) {name, gmr_data_type_uint64, gmr__rec_emitter, gmr__field_u64, gmr__rule_none, offset, 0, 0}
#define GMR__BIT(name, record, offset, bit) {name, gmr_data_type_bool, record, gmr__field_bit, gmr__rule_none, offset, bit, 0}
#define GMR__BIT_RULE(name, record, offset, bit, rule, other) \
    {name, gmr_data_type_bool, record, gmr__field_bit, rule, offset, bit, other}
#define GMR__BYTE(name, record, offset) {name, gmr_data_type_bool, record, gmr__field_byte, gmr__rule_none, offset, 0, 0}

static const gmr__property_key gmr__property_keys[] = {
    // Descriptor.
    {"name", gmr_data_type_string, gmr__rec_descriptor, gmr__field_byte, gmr__rule_none, GMR__D(name), 0, 0},
    GMR__FLOAT_RULE("loop_length", gmr__rec_descriptor, GMR__D(loop_length), gmr__rule_at_least_zero),
    GMR__FLOAT("emitter_handle_x", gmr__rec_descriptor, GMR__D(emitter_handle_x)),
    GMR__FLOAT("emitter_handle_y", gmr__rec_descriptor, GMR__D(emitter_handle_y)),
    GMR__FLOAT("emitter_handle_z", gmr__rec_descriptor, GMR__D(emitter_handle_z)),
    GMR__FLOAT("warmup_time", gmr__rec_descriptor, GMR__D(warmup_time)),
    GMR__FLOAT_RULE("noise_base_offset_range", gmr__rec_descriptor, GMR__D(noise_base_offset_range), gmr__rule_at_least_zero),
    GMR__UINT_RULE("sort_passes", gmr__rec_descriptor, GMR__D(sort_passes), gmr__rule_at_most_5),
    GMR__FLOAT("delay_spawning", gmr__rec_descriptor_emitting, GMR__D(delay_spawning)),
    GMR__FLOAT("image_end_frame", gmr__rec_descriptor_emitting, GMR__D(image_end_frame)),
    GMR__FLOAT("angle_offset", gmr__rec_descriptor_particle, GMR__D(angle_offset)),
    GMR__FLOAT("angle_offset_pitch", gmr__rec_descriptor_particle, GMR__D(angle_offset_pitch)),
    GMR__FLOAT("angle_offset_yaw", gmr__rec_descriptor_particle, GMR__D(angle_offset_yaw)),
    // Effect flags.
    GMR__BIT("guaranteed_draw_order", gmr__rec_descriptor, GMR__D(effect_flags), gmr_effect_guaranteed_draw_order),
    GMR__BIT("include_in_sprite_data_export", gmr__rec_descriptor, GMR__D(effect_flags), gmr_effect_include_in_sprite_data_export),
    GMR__BIT("global_uniform_size", gmr__rec_descriptor, GMR__D(effect_flags), gmr_effect_global_uniform_size),
    GMR__BIT_RULE("draw_order_by_depth", gmr__rec_descriptor, GMR__D(effect_flags), gmr_effect_draw_order_by_depth,
                  gmr__rule_draw_order, gmr_effect_draw_order_by_age),
    GMR__BIT_RULE("draw_order_by_age", gmr__rec_descriptor, GMR__D(effect_flags), gmr_effect_draw_order_by_age,
                  gmr__rule_draw_order, gmr_effect_draw_order_by_depth),
    // State flags.
    GMR__BIT("random_color", gmr__rec_descriptor, GMR__D(state_flags), gmr_state_random_color),
    GMR__BIT("relative_position", gmr__rec_descriptor, GMR__D(state_flags), gmr_state_relative_position),
    GMR__BIT("single", gmr__rec_descriptor, GMR__D(state_flags), gmr_state_single),
    GMR__BIT("spawn_on_grid", gmr__rec_descriptor, GMR__D(state_flags), gmr_state_spawn_on_grid),
    GMR__BIT("grid_spawn_clockwise", gmr__rec_descriptor, GMR__D(state_flags), gmr_state_grid_spawn_clockwise),
    GMR__BIT("fill_area", gmr__rec_descriptor, GMR__D(state_flags), gmr_state_fill_area),
    GMR__BIT("emitter_handle_auto_center", gmr__rec_descriptor, GMR__D(state_flags), gmr_state_emitter_handle_auto_center),
    GMR__BIT("image_animate", gmr__rec_descriptor, GMR__D(state_flags), gmr_state_image_animate),
    GMR__BIT("image_reverse_animation", gmr__rec_descriptor, GMR__D(state_flags), gmr_state_image_reverse_animation),
    GMR__BIT("image_play_once", gmr__rec_descriptor, GMR__D(state_flags), gmr_state_image_play_once),
    GMR__BIT("image_random_start_frame", gmr__rec_descriptor, GMR__D(state_flags), gmr_state_image_random_start_frame),
    GMR__BIT("grid_spawn_random", gmr__rec_descriptor, GMR__D(state_flags), gmr_state_grid_spawn_random),
    GMR__BIT("spawn_location_source", gmr__rec_descriptor, GMR__D(state_flags), gmr_state_spawn_location_source),
    GMR__BIT("use_color_hint", gmr__rec_descriptor, GMR__D(state_flags), gmr_state_use_color_hint),
    GMR__BIT("exclude_from_global_hue", gmr__rec_descriptor, GMR__D(state_flags), gmr_state_exclude_from_global_hue),
    GMR__BIT("hidden", gmr__rec_descriptor, GMR__D(state_flags), gmr_state_hidden),
    // Property flags.
    GMR__BIT("edge_traversal", gmr__rec_descriptor, GMR__D(property_flags), gmr_property_edge_traversal),
    GMR__BIT("base_uniform_size", gmr__rec_descriptor, GMR__D(property_flags), gmr_property_base_uniform_size),
    GMR__BIT("lifetime_uniform_size", gmr__rec_descriptor, GMR__D(property_flags), gmr_property_lifetime_uniform_size),
    GMR__BIT("wrap_single_sprite", gmr__rec_descriptor, GMR__D(property_flags), gmr_property_wrap_single_sprite),
    GMR__BIT("use_spawn_ratio", gmr__rec_descriptor, GMR__D(property_flags), gmr_property_use_spawn_ratio),
    GMR__BIT("area_open_ends", gmr__rec_descriptor, GMR__D(property_flags), gmr_property_area_open_ends),
    GMR__BIT("match_amount_to_grid_points", gmr__rec_descriptor, GMR__D(property_flags), gmr_property_match_amount_to_grid_points),
    GMR__BIT("run_on_gpu", gmr__rec_descriptor, GMR__D(property_flags), gmr_property_run_on_gpu),
    GMR__BIT("alt_velocity_lifetime_sampling", gmr__rec_descriptor, GMR__D(property_flags), gmr_property_alt_velocity_lifetime_sampling),
    GMR__BIT("alt_color_lifetime_sampling", gmr__rec_descriptor, GMR__D(property_flags), gmr_property_alt_color_lifetime_sampling),
    GMR__BIT("alt_size_lifetime_sampling", gmr__rec_descriptor, GMR__D(property_flags), gmr_property_alt_size_lifetime_sampling),
    GMR__BIT("relative_angle", gmr__rec_descriptor, GMR__D(property_flags), gmr_property_relative_angle),
    GMR__BIT("use_path_as_trajectory", gmr__rec_descriptor, GMR__D(property_flags), gmr_property_use_path_as_trajectory),
    // Ribbon flags.
    GMR__BIT("static_ribbon", gmr__rec_descriptor, GMR__D(ribbon_flags), gmr_ribbon_static_ribbon),
    GMR__BIT("ribbon_path_morph", gmr__rec_descriptor, GMR__D(ribbon_flags), gmr_ribbon_path_morph),
    GMR__BIT("ribbon_noise", gmr__rec_descriptor, GMR__D(ribbon_flags), gmr_ribbon_noise),
    GMR__BIT("ribbon_lag", gmr__rec_descriptor, GMR__D(ribbon_flags), gmr_ribbon_lag),
    // Emitter properties.
    GMR__FLOAT("image_frame_rate", gmr__rec_emitter, GMR__E(image_frame_rate)),
    GMR__FLOAT("image_start_frame", gmr__rec_emitter, GMR__E(image_start_frame)),
    GMR__INT("emission_type", gmr__rec_emitter, GMR__E(emission_type)),
    GMR__FLOAT("grid_rows", gmr__rec_emitter, GMR__E(grid_rows)),
    GMR__FLOAT("grid_columns", gmr__rec_emitter, GMR__E(grid_columns)),
    GMR__FLOAT("grid_depth", gmr__rec_emitter, GMR__E(grid_depth)),
    GMR__HASH("image_hash", GMR__E(image_hash)),
    GMR__UINT("spawn_amount", gmr__rec_emitter, GMR__E(spawn_amount)),
    GMR__UINT("spawn_amount_variation", gmr__rec_emitter, GMR__E(spawn_amount_variation)),
    GMR__UINT("single_shot_limit", gmr__rec_emitter, GMR__E(single_shot_limit)),
    GMR__HASH("paired_emitter_hash", GMR__E(paired_emitter_hash)),
    GMR__UINT_RULE("layer", gmr__rec_emitter, GMR__E(layer), gmr__rule_at_most_3),
    GMR__FLOAT("base_noise_step_x", gmr__rec_emitter, GMR__E(base_noise_step_x)),
    GMR__FLOAT("base_noise_step_y", gmr__rec_emitter, GMR__E(base_noise_step_y)),
    GMR__FLOAT("base_noise_step_z", gmr__rec_emitter, GMR__E(base_noise_step_z)),
    GMR__FLOAT_RULE("noise_offset_variation", gmr__rec_emitter, GMR__E(noise_offset_variation), gmr__rule_at_least_zero),
    // Motion properties.
    GMR__UINT_RULE("vector_align_type", gmr__rec_motion, GMR__M(vector_align_type), gmr__rule_zero_from_4),
    GMR__UINT("angle_setting", gmr__rec_motion, GMR__M(angle_setting)),
    GMR__INT_RULE("emission_direction", gmr__rec_motion, GMR__M(emission_direction), gmr__rule_one_from_6),
    GMR__INT("noise_algorithm", gmr__rec_motion, GMR__M(noise_algorithm)),
    GMR__INT("end_behaviour", gmr__rec_motion, GMR__M(end_behaviour)),
    GMR__FLOAT("drag_half_life", gmr__rec_motion, GMR__M(drag_half_life)),
    GMR__FLOAT("drag_variation", gmr__rec_motion, GMR__M(drag_variation)),
    GMR__FLOAT_RULE("noise_speed_bias", gmr__rec_motion, GMR__M(noise_speed_bias), gmr__rule_unit_range),
    GMR__FLOAT("spawn_impulse", gmr__rec_motion, GMR__M(spawn_impulse)),
    GMR__FLOAT("spawn_impulse_variation", gmr__rec_motion, GMR__M(spawn_impulse_variation)),
    // Sprite properties.
    GMR__FLOAT("image_handle_x", gmr__rec_sprite, GMR__S(image_handle_x)),
    GMR__FLOAT("image_handle_y", gmr__rec_sprite, GMR__S(image_handle_y)),
    GMR__UINT_RULE("billboard_option", gmr__rec_sprite, GMR__S(sprite_flags), gmr__rule_low_two_bits),
    // Ribbon properties.
    GMR__UINT("ribbon_segment_count", gmr__rec_ribbon, GMR__R(ribbon_segment_count)),
    GMR__UINT("ribbon_shader_type", gmr__rec_ribbon, GMR__R(ribbon_shader_type)),
    GMR__UINT("ribbon_noise_algorithm", gmr__rec_ribbon, GMR__R(ribbon_noise_algorithm)),
    GMR__UINT("ribbon_noise_octaves", gmr__rec_ribbon, GMR__R(ribbon_noise_octaves)),
    GMR__FLOAT("ribbon_fixed_angle_normal_x", gmr__rec_ribbon, GMR__R(ribbon_fixed_angle_normal_x)),
    GMR__FLOAT("ribbon_fixed_angle_normal_y", gmr__rec_ribbon, GMR__R(ribbon_fixed_angle_normal_y)),
    GMR__FLOAT("ribbon_fixed_angle_normal_z", gmr__rec_ribbon, GMR__R(ribbon_fixed_angle_normal_z)),
    GMR__FLOAT("ribbon_noise_frequency", gmr__rec_ribbon, GMR__R(ribbon_noise_frequency)),
    GMR__FLOAT("ribbon_noise_speed", gmr__rec_ribbon, GMR__R(ribbon_noise_speed)),
    GMR__FLOAT("ribbon_noise_phase_range", gmr__rec_ribbon, GMR__R(ribbon_noise_phase_range)),
    GMR__FLOAT("ribbon_noise_lock_rate", gmr__rec_ribbon, GMR__R(ribbon_noise_lock_rate)),
    GMR__FLOAT("ribbon_lag_time", gmr__rec_ribbon, GMR__R(ribbon_lag_time)),
    // Path.
    GMR__INT("path_extrusion_type", gmr__rec_path, GMR__P(path_extrusion_type)),
    GMR__FLOAT("path_rotation_range", gmr__rec_path, GMR__P(path_rotation_range)),
    GMR__FLOAT("path_rotation_pitch", gmr__rec_path, GMR__P(path_rotation_pitch)),
    GMR__FLOAT("path_rotation_yaw", gmr__rec_path, GMR__P(path_rotation_yaw)),
    GMR__FLOAT("path_rotation_lifetime", gmr__rec_path, GMR__P(path_rotation_lifetime)),
    GMR__FLOAT("path_rotation_stagger", gmr__rec_path, GMR__P(path_rotation_stagger)),
    GMR__FLOAT("path_handle_x", gmr__rec_path, GMR__P(path_handle_x)),
    GMR__FLOAT("path_handle_y", gmr__rec_path, GMR__P(path_handle_y)),
    GMR__FLOAT("path_handle_z", gmr__rec_path, GMR__P(path_handle_z)),
    GMR__UINT("maximum_active_paths", gmr__rec_path, GMR__P(maximum_active_paths)),
    GMR__UINT("maximum_path_cycles", gmr__rec_path, GMR__P(maximum_path_cycles)),
    GMR__UINT("path_node_count", gmr__rec_path, GMR__P(path_node_count)),
    GMR__BIT_RULE("path_mode_origin", gmr__rec_path, GMR__P(path_flags), gmr_path_mode_origin, gmr__rule_path_mode,
                  gmr_path_mode_node),
    GMR__BIT_RULE("path_mode_node", gmr__rec_path, GMR__P(path_flags), gmr_path_mode_node, gmr__rule_path_mode,
                  gmr_path_mode_origin),
    GMR__BIT("path_reverse_direction", gmr__rec_path, GMR__P(path_flags), gmr_path_reverse_direction),
    GMR__BIT("path_rotation_range_yaw_only", gmr__rec_path, GMR__P(path_flags), gmr_path_rotation_range_yaw_only),
    // Property graph set.
    GMR__INT("color_interpolation_mode", gmr__rec_graph_set, (uint16_t)offsetof(gmr_graph_set, color_interpolation_mode)),
    // Animation settings.
    GMR__FLOAT("frame_width", gmr__rec_animation, GMR__A(frame_width)),
    GMR__FLOAT("frame_height", gmr__rec_animation, GMR__A(frame_height)),
    GMR__FLOAT("zoom", gmr__rec_animation, GMR__A(zoom)),
    GMR__FLOAT("scale", gmr__rec_animation, GMR__A(scale)),
    GMR__FLOAT("playback_speed", gmr__rec_animation, GMR__A(playback_speed)),
    GMR__FLOAT("animation_offset_into_camera", gmr__rec_animation, GMR__A(animation_offset_into_camera)),
    GMR__FLOAT("position_x", gmr__rec_animation, GMR__A(position_x)),
    GMR__FLOAT("position_y", gmr__rec_animation, GMR__A(position_y)),
    GMR__FLOAT("position_z", gmr__rec_animation, GMR__A(position_z)),
    GMR__FLOAT("camera_position_x", gmr__rec_animation, GMR__A(camera_position_x)),
    GMR__FLOAT("camera_position_y", gmr__rec_animation, GMR__A(camera_position_y)),
    GMR__FLOAT("camera_position_z", gmr__rec_animation, GMR__A(camera_position_z)),
    GMR__FLOAT("camera_pitch", gmr__rec_animation, GMR__A(camera_pitch)),
    GMR__FLOAT("camera_yaw", gmr__rec_animation, GMR__A(camera_yaw)),
    GMR__FLOAT("camera_fov", gmr__rec_animation, GMR__A(camera_fov)),
    GMR__FLOAT("camera_floor_height", gmr__rec_animation, GMR__A(camera_floor_height)),
    GMR__FLOAT("camera_isometric_scale", gmr__rec_animation, GMR__A(camera_isometric_scale)),
    GMR__UINT("frames", gmr__rec_animation, GMR__A(frames)),
    GMR__UINT("export_frame_count", gmr__rec_animation, GMR__A(export_frame_count)),
    GMR__UINT("current_frame", gmr__rec_animation, GMR__A(current_frame)),
    GMR__UINT_RULE("frame_offset", gmr__rec_animation, GMR__A(frame_offset), gmr__rule_signed_text),
    GMR__UINT("seed", gmr__rec_animation, GMR__A(seed)),
    GMR__UINT_RULE("animation_flags", gmr__rec_animation, GMR__A(animation_flags), gmr__rule_with_bit_4),
    GMR__INT("extra_frames_count", gmr__rec_animation, GMR__A(extra_frames_count)),
    GMR__INT("export_option", gmr__rec_animation, GMR__A(export_option)),
    GMR__INT("animation_view_mode", gmr__rec_animation, GMR__A(animation_view_mode)),
    GMR__INT_RULE("color_option", gmr__rec_animation, GMR__A(color_option), gmr__rule_zero_above_3),
    GMR__BIT_RULE("loop", gmr__rec_animation, GMR__A(animation_flags), 1, gmr__rule_only_sets, 0),
    GMR__BIT_RULE("seamless", gmr__rec_animation, GMR__A(animation_flags), 2, gmr__rule_only_sets, 0),
    GMR__BIT_RULE("export_with_transparency", gmr__rec_animation, GMR__A(animation_flags), 8, gmr__rule_only_sets, 0),
    GMR__BYTE("camera_hide_floor", gmr__rec_animation, GMR__A(camera_hide_floor)),
    {"camera_isometric", gmr_data_type_bool, gmr__rec_animation, gmr__field_byte, gmr__rule_always_zero,
     GMR__A(camera_isometric), 0, 0},
    // Sprite-data settings.
    GMR__UINT("sprite_data_frames", gmr__rec_sprite_data, GMR__SD(sprite_data_frames)),
    GMR__UINT("sprite_data_frame_offset", gmr__rec_sprite_data, GMR__SD(sprite_data_frame_offset)),
    GMR__UINT("sprite_data_extra_frames_count", gmr__rec_sprite_data, GMR__SD(sprite_data_extra_frames_count)),
    GMR__UINT("sprite_data_seed", gmr__rec_sprite_data, GMR__SD(sprite_data_seed)),
    GMR__UINT_RULE("sprite_data_flags", gmr__rec_sprite_data, GMR__SD(sprite_data_flags), gmr__rule_with_bit_4),
    GMR__FLOAT("sprite_data_playback_speed", gmr__rec_sprite_data, GMR__SD(sprite_data_playback_speed)),
    GMR__FLOAT("sprite_data_recording_frame_rate", gmr__rec_sprite_data, GMR__SD(sprite_data_recording_frame_rate)),
    // Preview camera settings.
    GMR__FLOAT("preview_camera_position_x", gmr__rec_preview, GMR__C(preview_camera_position_x)),
    GMR__FLOAT("preview_camera_position_y", gmr__rec_preview, GMR__C(preview_camera_position_y)),
    GMR__FLOAT("preview_camera_position_z", gmr__rec_preview, GMR__C(preview_camera_position_z)),
    GMR__FLOAT("preview_camera_pitch", gmr__rec_preview, GMR__C(preview_camera_pitch)),
    GMR__FLOAT("preview_camera_yaw", gmr__rec_preview, GMR__C(preview_camera_yaw)),
    GMR__FLOAT("preview_camera_fov", gmr__rec_preview, GMR__C(preview_camera_fov)),
    GMR__FLOAT("preview_camera_floor_height", gmr__rec_preview, GMR__C(preview_camera_floor_height)),
    GMR__FLOAT("preview_effect_z_offset", gmr__rec_preview, GMR__C(preview_effect_z_offset)),
    GMR__FLOAT("preview_camera_speed", gmr__rec_preview, GMR__C(preview_camera_speed)),
    GMR__FLOAT_RULE("preview_camera_isometric_scale", gmr__rec_preview, GMR__C(preview_camera_isometric_scale),
                    gmr__rule_five_for_zero),
    GMR__INT("preview_camera_view_mode", gmr__rec_preview, GMR__C(preview_camera_view_mode)),
    GMR__BYTE("preview_camera_isometric", gmr__rec_preview, GMR__C(preview_camera_isometric)),
    GMR__BYTE("preview_camera_hide_floor", gmr__rec_preview, GMR__C(preview_camera_hide_floor)),
    GMR__BYTE("preview_attach_effect_to_camera", gmr__rec_preview, GMR__C(preview_attach_effect_to_camera)),
};

#define GMR__PROPERTY_KEY_COUNT (uint32_t)(sizeof(gmr__property_keys) / sizeof(gmr__property_keys[0]))

// Open addressing over the key hashes: built once, then only read.
#define GMR__PROPERTY_SLOTS 512u
static_assert(GMR__PROPERTY_SLOTS >= 2 * GMR__PROPERTY_KEY_COUNT, "the key table stays at most half full");

struct gmr__property_index {
    uint64_t hashes[GMR__PROPERTY_SLOTS];
    uint16_t entries[GMR__PROPERTY_SLOTS]; // entry + 1; 0 is an empty slot

    gmr__property_index() {
        memset(entries, 0, sizeof(entries));
        for (uint32_t i = 0; i < GMR__PROPERTY_KEY_COUNT; ++i) {
            const char *name = gmr__property_keys[i].name;
            const uint64_t hash = gmr__key_hash(name, (uint32_t)strlen(name));
            uint32_t slot = (uint32_t)hash & (GMR__PROPERTY_SLOTS - 1);
            while (entries[slot]) slot = (slot + 1) & (GMR__PROPERTY_SLOTS - 1);
            hashes[slot] = hash;
            entries[slot] = (uint16_t)(i + 1);
        }
    }

    const gmr__property_key *find(uint64_t hash, const char *key, uint32_t length) const {
        for (uint32_t slot = (uint32_t)hash & (GMR__PROPERTY_SLOTS - 1); entries[slot];
             slot = (slot + 1) & (GMR__PROPERTY_SLOTS - 1)) {
            if (hashes[slot] != hash) continue;
            const gmr__property_key *entry = &gmr__property_keys[entries[slot] - 1];
            // The hash only finds the entry; the name decides.
            if (strncmp(entry->name, key, length) == 0 && entry->name[length] == 0) return entry;
        }
        return nullptr;
    }
};

static const gmr__property_key *gmr__find_property(const char *key, uint32_t length, uint64_t hash) {
    static const gmr__property_index index;
    return index.find(hash, key, length);
}

static const gmr__property_key *gmr__find_property(const char *key) {
    if (!key) return nullptr;
    const uint32_t length = (uint32_t)strlen(key);
    return gmr__find_property(key, length, gmr__key_hash(key, length));
}

//-----------------------------------------------------------------------------
// [SECTION] Records of an item
//-----------------------------------------------------------------------------

template <class T>
static T *gmr__checked_record(gmr_vector<T> *records, uint32_t index) {
    return index < records->current_size ? &records->data[index] : nullptr;
}

// The record that holds a key's value on this item, or null when the item has none. Settings
// and sprite indexes of a new descriptor are 0, not -1, so those records are reached only from
// the item kinds that own them.
static uint8_t *gmr__property_record(gmr_effect_descriptor *d, uint8_t record, bool create_path) {
    gmr_effect_library *library = gmr__has_tag(d->library, gmr__KIND_LIBRARY) ? d->library : nullptr;
    const bool particle = d->type == gmr_descriptor_particle_emitter;
    const bool effect = d->type == gmr_descriptor_effect;
    switch (record) {
    case gmr__rec_descriptor: return (uint8_t *)d;
    case gmr__rec_descriptor_emitting: return gmr_IsEmitter(d) && gmr_GetEmitterProperties(d) ? (uint8_t *)d : nullptr;
    case gmr__rec_descriptor_particle: return particle ? (uint8_t *)d : nullptr;
    case gmr__rec_emitter: return gmr_IsEmitter(d) ? (uint8_t *)gmr_GetEmitterProperties(d) : nullptr;
    case gmr__rec_motion: return particle ? (uint8_t *)gmr_GetEmitterMotionProperties(d) : nullptr;
    case gmr__rec_sprite: return particle ? (uint8_t *)gmr_GetEmitterSpriteProperties(d) : nullptr;
    case gmr__rec_ribbon: return (uint8_t *)gmr_GetRibbonEmitterProperties(d);
    case gmr__rec_path:
        if (!library || !gmr_IsEmitter(d)) return nullptr;
        if (create_path) gmr__get_or_add_emitter_path(d);
        return (uint8_t *)gmr__library_path(library, d->path_index);
    case gmr__rec_graph_set: return (uint8_t *)gmr_GetGraphSet(library, d->property_graph_set);
    case gmr__rec_animation:
        return effect && library ? (uint8_t *)gmr__checked_record(&library->animation_settings, d->animation_settings) : nullptr;
    case gmr__rec_sprite_data:
        return effect && library ? (uint8_t *)gmr__checked_record(&library->sprite_data_settings, d->sprite_data_settings)
                                 : nullptr;
    case gmr__rec_preview: return effect ? (uint8_t *)gmr_GetPreviewCameraSettings(d) : nullptr;
    }
    return nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Setters
//-----------------------------------------------------------------------------

static void gmr__store_float(uint8_t *base, const gmr__property_key *key, float value) {
    switch (key->rule) {
    case gmr__rule_at_least_zero: value = value < 0.0f ? 0.0f : value; break;
    case gmr__rule_unit_range: value = value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value); break;
    case gmr__rule_five_for_zero: value = value == 0.0f ? 5.0f : value; break;
    default: break;
    }
    memcpy(base + key->offset, &value, sizeof(value));
}

// Signed keys arrive as their two's-complement words, so the bounds below treat a negative
// value as a large one: out of range, like any other value past the bound.
static void gmr__store_u32(uint8_t *base, const gmr__property_key *key, uint32_t value) {
    uint32_t *word = (uint32_t *)(base + key->offset);
    switch (key->rule) {
    case gmr__rule_at_most_3: value = value > 3 ? 3 : value; break;
    case gmr__rule_at_most_5: value = value > 5 ? 5 : value; break;
    case gmr__rule_zero_from_4: value = value >= 4 ? 0 : value; break;
    case gmr__rule_one_from_6: value = value >= 6 ? 1 : value; break;
    case gmr__rule_zero_above_3: value = value > 3 ? 0 : value; break;
    case gmr__rule_with_bit_4: value |= 4u; break;
    case gmr__rule_low_two_bits: value = (*word & ~3u) | (value & 3u); break;
    default: break;
    }
    *word = value;
}

static void gmr__store_bool(uint8_t *base, const gmr__property_key *key, bool value) {
    if (key->field == gmr__field_byte) {
        base[key->offset] = key->rule == gmr__rule_always_zero ? 0 : (value ? 1 : 0);
        return;
    }
    uint32_t *word = (uint32_t *)(base + key->offset);
    switch (key->rule) {
    case gmr__rule_only_sets:
        if (value) *word |= key->bit;
        return;
    case gmr__rule_draw_order:
    case gmr__rule_path_mode:
        // At most one of a pair is set: setting one clears the other.
        if (value) *word &= ~key->other;
        break;
    default: break;
    }
    if (value)
        *word |= key->bit;
    else
        *word &= ~key->bit;
}

// The entry for a typed setter: the key must be one of the setter's kind.
static uint8_t *gmr__setter_target(gmr_effect_descriptor *d, const gmr__property_key *key, uint32_t kind) {
    if (!key || key->kind != kind || !gmr__has_tag(d, gmr__KIND_DESCRIPTOR)) return nullptr;
    return gmr__property_record(d, key->record, true);
}

static void gmr__set_float(gmr_effect_descriptor *d, const gmr__property_key *key, float value) {
    uint8_t *base = gmr__setter_target(d, key, gmr_data_type_float);
    if (base && isfinite(value)) gmr__store_float(base, key, value);
}

static void gmr__set_bool(gmr_effect_descriptor *d, const gmr__property_key *key, bool value) {
    uint8_t *base = gmr__setter_target(d, key, gmr_data_type_bool);
    if (base) gmr__store_bool(base, key, value);
}

static void gmr__set_u32(gmr_effect_descriptor *d, const gmr__property_key *key, uint32_t kind, uint32_t value) {
    uint8_t *base = gmr__setter_target(d, key, kind);
    if (base) gmr__store_u32(base, key, value);
}

void gmr__set_float_property(gmr_effect_descriptor *descriptor, const char *key, float value) {
    gmr__set_float(descriptor, gmr__find_property(key), value);
}

void gmr__set_bool_property(gmr_effect_descriptor *descriptor, const char *key, gmr_bool value) {
    gmr__set_bool(descriptor, gmr__find_property(key), value != 0);
}

void gmr__set_int_property(gmr_effect_descriptor *descriptor, const char *key, int32_t value) {
    gmr__set_u32(descriptor, gmr__find_property(key), gmr_data_type_int, (uint32_t)value);
}

void gmr__set_uint_property(gmr_effect_descriptor *descriptor, const char *key, uint32_t value) {
    gmr__set_u32(descriptor, gmr__find_property(key), gmr_data_type_uint, value);
}

// A graph node given as one value: its seven fields joined by "=".
static void gmr__set_graph_node_property(gmr_effect_descriptor *d, const char *key, uint32_t key_length,
                                         const char *value) {
    gmr_str256 key_piece;
    gmr__set_text(&key_piece, key, key_length);
    gmr_str256 fields[7];
    if (gmr__split_fixed(value, '=', fields, 7) != 7) return;
    gmr__apply_graph_node(d, &key_piece, fields, gmr__graph_lines_all, false);
}

void gmr__set_property_text(gmr_effect_descriptor *d, const char *key, uint32_t key_length, uint64_t hash,
                            uint32_t data_type, const char *value) {
    if (data_type == gmr_data_type_property_graph) {
        gmr__set_graph_node_property(d, key, key_length, value);
        return;
    }
    const gmr__property_key *entry = gmr__find_property(key, key_length, hash);
    if (!entry || entry->kind != data_type) return;
    switch (data_type) {
    case gmr_data_type_string: {
        // A name keeps what its field holds; the rest is cut, never written past the field.
        if (gmr__property_record(d, entry->record, false) && gmr__fits_a_line(value))
            gmr__set_text(&d->name, value, (uint32_t)strlen(value));
        return;
    }
    case gmr_data_type_int: {
        int32_t v;
        if (gmr__parse_whole_i32(value, &v)) gmr__set_u32(d, entry, data_type, (uint32_t)v);
        return;
    }
    case gmr_data_type_uint: {
        uint32_t v;
        if (gmr__parse_whole_u32(value, &v)) gmr__set_u32(d, entry, data_type, v);
        return;
    }
    case gmr_data_type_float: {
        float v;
        if (gmr__parse_whole_float(value, &v)) gmr__set_float(d, entry, v);
        return;
    }
    case gmr_data_type_bool: {
        int32_t v;
        if (gmr__parse_whole_i32(value, &v)) gmr__set_bool(d, entry, v != 0);
        return;
    }
    case gmr_data_type_uint64: {
        uint64_t v;
        uint8_t *base = gmr__property_record(d, entry->record, false);
        if (base && gmr__parse_whole_u64(value, &v)) memcpy(base + entry->offset, &v, sizeof(v));
        return;
    }
    default: return;
    }
}

void gmr_SetPropertyFromText(gmr_effect_descriptor *descriptor, const char *key, const char *value) {
    if (!gmr__has_tag(descriptor, gmr__KIND_DESCRIPTOR) || !key || !value) return;
    const uint32_t length = (uint32_t)strlen(key);
    const uint64_t hash = gmr__key_hash(key, length);
    const uint32_t type = gmr__key_data_type(hash);
    if (type == gmr_INVALID) return;
    gmr__set_property_text(descriptor, key, length, hash, type, value);
}

//-----------------------------------------------------------------------------
// [SECTION] Values as text
//-----------------------------------------------------------------------------

gmr_str256 *gmr_GetPropertyAsText(gmr_str256 *out, gmr_effect_descriptor *descriptor, const char *key) {
    if (!out) return out;
    memset(out->data, 0, sizeof(out->data));
    out->size = 0;
    if (!gmr__has_tag(descriptor, gmr__KIND_DESCRIPTOR)) return out;
    const gmr__property_key *entry = gmr__find_property(key);
    if (!entry) return out;
    const uint8_t *base = gmr__property_record(descriptor, entry->record, false);
    if (!base) return out;
    const uint8_t *field = base + entry->offset;

    char text[GMR__NUMBER_CAPACITY];
    uint32_t length = 0;
    if (entry->kind == gmr_data_type_string) {
        out->set(descriptor->name.data);
        return out;
    }
    switch (entry->field) {
    case gmr__field_float: {
        float v;
        memcpy(&v, field, sizeof(v));
        length = gmr__format_float(text, v);
        break;
    }
    case gmr__field_u32: {
        uint32_t v;
        memcpy(&v, field, sizeof(v));
        if (entry->rule == gmr__rule_low_two_bits) v &= 3u;
        if (entry->rule == gmr__rule_with_bit_4) v &= 4u;
        const bool is_signed = entry->kind == gmr_data_type_int || entry->rule == gmr__rule_signed_text;
        length = is_signed ? gmr__format_i32(text, (int32_t)v) : gmr__format_u32(text, v);
        break;
    }
    case gmr__field_u64: {
        uint64_t v;
        memcpy(&v, field, sizeof(v));
        length = gmr__format_u64(text, v);
        break;
    }
    case gmr__field_byte: length = gmr__format_i32(text, *field ? 1 : 0); break;
    case gmr__field_bit: {
        uint32_t v;
        memcpy(&v, field, sizeof(v));
        length = gmr__format_i32(text, (int32_t)(v & entry->bit));
        break;
    }
    }
    gmr__set_text(out, text, length);
    return out;
}

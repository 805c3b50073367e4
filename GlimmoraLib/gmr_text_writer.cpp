// gmr_text_writer.cpp - the writers of the library text: numbers in the text form's formats,
// the property blocks of effects, emitters, ribbons and paths, path nodes, forces and their
// graphs, graph node and settings lines, and graph text for a change history.
//
// Index
//   [SECTION] Numbers as text
//   [SECTION] Lines
//   [SECTION] Property blocks
//   [SECTION] Paths
//   [SECTION] Forces
//   [SECTION] Graphs

#include "gmr_text_internal.h"

#include <math.h>
#include <stdio.h>

#include <charconv>

//-----------------------------------------------------------------------------
// [SECTION] Numbers as text
//-----------------------------------------------------------------------------

static uint32_t gmr__format_digits(char *out, uint64_t value) {
    // The largest 64-bit value has 20 decimal digits, so 24 characters are enough. Digits are
    // produced lowest first and therefore collected here before being copied out in reverse.
    char reversed[24];
    uint32_t n = 0;
    // The test comes after the first digit, so zero still gives the one-character text "0" instead
    // of an empty one.
    do {
        reversed[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    for (uint32_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    // The terminator is written but not counted in the returned length, so the caller's buffer
    // needs room for one character more than the digits. Callers that append further characters
    // simply overwrite it.
    out[n] = 0;
    return n;
}

// Takes the full unsigned range; the longest text is 20 digits and the terminator.
uint32_t gmr__format_u64(char *out, uint64_t value) { return gmr__format_digits(out, value); }

// Widens to 64 bits and shares the digit loop; at most 10 digits and the terminator.
uint32_t gmr__format_u32(char *out, uint32_t value) { return gmr__format_digits(out, value); }

// Writes a minus sign only for negative values, then the digits of the magnitude; the returned
// length includes the sign.
uint32_t gmr__format_i32(char *out, int32_t value) {
    if (value >= 0) return gmr__format_digits(out, (uint64_t)value);
    out[0] = '-';
    // The value is widened before it is negated because the lowest 32-bit integer has no positive
    // counterpart in 32 bits: -2147483648 becomes 2147483648 in 64 bits and prints correctly. The
    // leading 1 counts the sign.
    return 1 + gmr__format_digits(out + 1, (uint64_t)(-(int64_t)value));
}

// A float has 24 significant bits and 10^6 fits in 14 more, so below this bound the value times
// 10^6 is exact in a double and its rounding to an integer is the rounding printf makes: to
// nearest, ties to even. Larger and non-finite values go to printf itself.
#define GMR__EXACT_F6_LIMIT 9.0e12

// Cannot collide with a real scaled value: magnitudes below 9.0e12 times 10^6 stay below 9.0e18,
// about half of UINT64_MAX.
#define GMR__NOT_SCALED UINT64_MAX

// gmr__format_f6, also giving the value's magnitude times 10^6 that the text spells, or
// GMR__NOT_SCALED when printf wrote it.
static uint32_t gmr__format_f6_scaled(char *out, float value, uint64_t *scaled_out) {
    // Every float is exact as a double, so widening loses nothing and the multiplication below has
    // the spare bits it needs.
    const double v = value;
    *scaled_out = GMR__NOT_SCALED;
    // Written as a negated "less than" so that NaN, for which every comparison is false, takes the
    // printf branch together with infinities and large magnitudes.
    if (!(fabs(v) < GMR__EXACT_F6_LIMIT)) return (uint32_t)snprintf(out, GMR__NUMBER_CAPACITY, "%f", v);
    // nearbyint follows the current rounding mode, which is ties to even by default; the match
    // with printf rests on that. For 0.1f the product is about 100000.0015, which rounds to 100000
    // and is later spelled "0.100000".
    const uint64_t scaled = (uint64_t)nearbyint(fabs(v) * 1000000.0);
    *scaled_out = scaled;
    uint32_t n = 0;
    // printf keeps the sign of negative values that round to zero ("-0.000000").
    if (signbit(v)) out[n++] = '-';
    // The integer part is the scaled value without its last six digits: 1500000 gives 1, and the
    // remainder 500000 becomes the fraction.
    n += gmr__format_digits(out + n, scaled / 1000000u);
    out[n++] = '.';
    uint32_t fraction = (uint32_t)(scaled % 1000000u);
    // The fraction is filled from its last place to its first so that leading zeros are kept. For
    // 1.05f the scaled value is 1050000, the remainder is 50000, and the six places become
    // "050000".
    for (int i = 5; i >= 0; --i) {
        out[n + (uint32_t)i] = (char)('0' + fraction % 10);
        fraction /= 10;
    }
    // The six fraction characters were placed by index, so the length is moved past them only now.
    n += 6;
    out[n] = 0;
    return n;
}

uint32_t gmr__format_f6(char *out, float value) {
    uint64_t scaled;
    // The scaled integer only serves the read-back check, so it is dropped here.
    return gmr__format_f6_scaled(out, value, &scaled);
}

// Whether two floats are the same bits (so -0 is not 0). Compared as integers: a memcmp call
// costs a hooked library call in the fuzzing build, and every number written passes here.
static bool gmr__same_bits(float a, float b) {
    // Copying the bytes into integers is the defined way to see a float's bits; reading it through
    // a cast pointer would break the aliasing rules. NaNs with identical bits count as the same,
    // unlike with a float comparison.
    uint32_t x, y;
    memcpy(&x, &a, sizeof(x));
    memcpy(&y, &b, sizeof(y));
    return x == y;
}

// The slow check: parses the whole text with the library's own reader and compares bits.
// gmr__f6_reads_back falls back to it when its arithmetic shortcut does not apply.
static bool gmr__reads_back(const char *text, float value) {
    float back;
    // The parse must come first: back is compared only after the reader has reported success.
    return gmr__parse_whole_float(text, &back) && gmr__same_bits(back, value);
}

// Whether the six-decimal text of the value, spelling `scaled` / 10^6, reads back to it, without
// reading it: the reader's exact path takes the digits less the fraction's trailing zeros as one
// integer m of at most 2^24 over 10^k, both exact floats, and divides them. Dividing the scaled
// integer by 10^6 is the same correctly rounded quotient when it is itself exact as a float.
// Texts outside that path go to the reader.
static bool gmr__f6_reads_back(const char *text, float value, uint64_t scaled) {
    float magnitude;
    // Up to 16777216, that is magnitudes up to 16.777216, the scaled integer and 10^6 are both
    // exact floats, so one division is enough. 0.1f has scaled 100000, and 100000 / 10^6 gives the
    // same bits back. 0.1234567f has scaled 123457, whose quotient is a different float, so the
    // check fails.
    if (scaled <= (1u << 24)) {
        magnitude = (float)scaled / 1e6f;
    } else {
        // There is no scaled integer to reduce when printf wrote the text, so the text itself is
        // read.
        if (scaled == GMR__NOT_SCALED) return gmr__reads_back(text, value);
        uint64_t m = scaled;
        uint32_t k = 6;
        // Only zeros of the fraction are removed, which is why k stops at 0. For 100.5 the scaled
        // value 100500000 loses five zeros, leaving m = 1005 and k = 1, and 1005 / 10 gives 100.5.
        // For 200 all six go and m stays 200 with k = 0.
        while (k > 0 && m % 10 == 0) {
            m /= 10;
            --k;
        }
        // Above 2^24 an integer may not be exact as a float, and the division would then round
        // twice. 1234.5678f ends with more digits than that and goes to the reader.
        if (m > (1u << 24)) return gmr__reads_back(text, value);
        static const float powers[7] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f};
        magnitude = (float)m / powers[k];
    }
    // The scaled integer holds only the magnitude, so the sign comes from the value. Negative zero
    // thus matches its text "-0.000000", while a tiny negative value that rounded to zero gives -0
    // and fails the comparison.
    const float back = signbit(value) ? -magnitude : magnitude;
    return gmr__same_bits(back, value);
}

// The shortest fixed-notation text that reads back to the same float. Its longest, the smallest
// subnormal with a sign, is 48 characters.
static uint32_t gmr__format_shortest(char *out, float value) {
    // The end passed is one short of the buffer because to_chars writes no terminator; the next
    // statement adds it in the reserved place. The fixed format rules out an exponent.
    const std::to_chars_result result =
        std::to_chars(out, out + GMR__NUMBER_CAPACITY - 1, value, std::chars_format::fixed);
    *result.ptr = 0;
    // The length leaves out the terminator, as in the other formatters.
    return (uint32_t)(result.ptr - out);
}

// Tries the six-decimal text first and replaces it only when it would lose the value: 0.5 stays
// "0.500000", but 0.0000001f, whose six-decimal text is all zeros, becomes "0.0000001". The buffer
// must hold GMR__NUMBER_CAPACITY characters, since both attempts are written from its start.
uint32_t gmr__format_float(char *out, float value) {
    uint64_t scaled;
    const uint32_t n = gmr__format_f6_scaled(out, value, &scaled);
    // Infinities and NaN keep printf's spelling; testing them first keeps them away from the
    // read-back check and the shortest form.
    if (!isfinite(value) || gmr__f6_reads_back(out, value, scaled)) return n;
    return gmr__format_shortest(out, value);
}

// Same choice of text as gmr__format_float, but the six-decimal form loses its trailing zeros.
// Only zeros go, so the value read back does not change.
uint32_t gmr__format_path_coordinate(char *out, float value) {
    uint64_t scaled;
    uint32_t n = gmr__format_f6_scaled(out, value, &scaled);
    if (isfinite(value) && !gmr__f6_reads_back(out, value, scaled)) return gmr__format_shortest(out, value);
    // The texts printf gives for infinities and NaN have no point, so they are returned whole.
    const char *point = (const char *)memchr(out, '.', n);
    if (!point) return n;
    // Index of the first decimal, which is kept even when it is zero. "12.000000" has its point at
    // index 2, so trimming stops at a length of 4 and gives "12.0"; "1.250000" becomes "1.25".
    const uint32_t last_kept = (uint32_t)(point - out) + 1;
    while (n > last_kept + 1 && out[n - 1] == '0') --n;
    // Trimming only shortened the length, so the text has to be terminated again at its new end.
    out[n] = 0;
    return n;
}

//-----------------------------------------------------------------------------
// [SECTION] Lines
//-----------------------------------------------------------------------------

void gmr__stream_append_line(gmr_stream *stream, const char *text, uint32_t length) {
    // A null stream makes this a no-op, so the small key writers pass their stream on without
    // checking it.
    if (!stream) return;
    // The stream counts one terminator once it holds text; an empty stream counts as holding it.
    const uint64_t base = stream->size ? stream->size : 1;
    // Text, line feed and terminator, less the old terminator that is overwritten. The first line
    // "ab" has base 1 and needs 4 bytes; a following "c" has base 4 and needs 6. The sum is made
    // in 64 bits, so a large length cannot wrap it.
    const uint64_t needed = base + length + 1;
    if (!stream->data || needed > stream->capacity) {
        // Asking for the present capacity on top of the need makes the buffer at least double each
        // time, so writing many short lines does not reallocate for each one.
        stream->reserve(needed + stream->capacity + 64);
        // If there is still too little room, the line is dropped whole and the size stays as it
        // was, so no partial line is ever left behind.
        if (!stream->data || needed > stream->capacity) return;
    }
    // Starts at the old terminator, at base - 1, so that consecutive lines form one string with no
    // zero byte between them. In an empty stream this is offset 0.
    memcpy(stream->data + base - 1, text, length);
    stream->data[base - 1 + length] = '\n';
    stream->data[base + length] = 0;
    // The size counts the new terminator, which is what the next call relies on to find its
    // starting place.
    stream->size = needed;
}

// Writes a section code as a line of its own, in decimal with no key.
void gmr__stream_code(gmr_stream *stream, uint32_t code) {
    char text[GMR__NUMBER_CAPACITY];
    // The formatter runs while the arguments are evaluated, so text is filled before the append
    // reads it.
    gmr__stream_append_line(stream, text, gmr__format_u32(text, code));
}

// Builds the complete "key=value" line first and appends it with a single call, so a failed append
// cannot leave a key without its value.
void gmr__key_float(gmr_stream *stream, const char *key, float value) {
    gmr__text_line line;
    line.clear();
    line.put(key);
    line.put_char('=');
    line.put_f(value);
    gmr__stream_append_line(stream, &line);
}

// The signed form. Callers cast unsigned fields to int32_t, so a field above 2147483647 would be
// written as a negative number.
void gmr__key_int(gmr_stream *stream, const char *key, int32_t value) {
    gmr__text_line line;
    line.clear();
    line.put(key);
    line.put_char('=');
    line.put_i(value);
    gmr__stream_append_line(stream, &line);
}

// Used for the hashes, which need all 64 bits; gmr__key_int would cut off the upper half.
static void gmr__key_u64(gmr_stream *stream, const char *key, uint64_t value) {
    gmr__text_line line;
    line.clear();
    line.put(key);
    line.put_char('=');
    line.put_u64(value);
    gmr__stream_append_line(stream, &line);
}

// A boolean key is written as its masked flag: the bit's value when set, 0 when clear.
static void gmr__key_flag(gmr_stream *stream, const char *key, uint32_t word, uint32_t bit) {
    // A flag whose bit is 8 is written as 8, not 1, so a change to a flag's bit value also changes
    // the text.
    gmr__key_int(stream, key, (int32_t)(word & bit));
}

// Pairs a text key with its bit. A table of these sets both which flags are written and the order
// of their lines.
struct gmr__flag_key {
    const char *key;
    uint32_t bit;
};

// All keys of one table are tested against the same word, so flags held in different words need
// separate calls.
static void gmr__key_flags(gmr_stream *stream, uint32_t word, const gmr__flag_key *keys, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) gmr__key_flag(stream, keys[i].key, word, keys[i].bit);
}

// Works only on a real array in scope; given a pointer, sizeof would measure the pointer and the
// count would be wrong.
#define GMR__COUNT(array) (uint32_t)(sizeof(array) / sizeof(array[0]))

//-----------------------------------------------------------------------------
// [SECTION] Property blocks
//-----------------------------------------------------------------------------

void gmr_StreamEffectProperties(gmr_effect_descriptor *effect, gmr_stream *stream) {
    // Nothing is written unless both are given, so a missing effect leaves no partial block.
    if (!effect || !stream) return;
    const uint32_t flags = effect->effect_flags;
    gmr__key_flag(stream, "draw_order_by_age", flags, gmr_effect_draw_order_by_age);
    gmr__key_flag(stream, "draw_order_by_depth", flags, gmr_effect_draw_order_by_depth);
    gmr__key_flag(stream, "guaranteed_draw_order", flags, gmr_effect_guaranteed_draw_order);
    gmr__key_flag(stream, "include_in_sprite_data_export", flags, gmr_effect_include_in_sprite_data_export);
    gmr__key_int(stream, "sort_passes", (int32_t)effect->sort_passes);
    gmr__key_float(stream, "noise_base_offset_range", effect->noise_base_offset_range);
    gmr__key_float(stream, "loop_length", effect->loop_length);
    gmr__key_float(stream, "warmup_time", effect->warmup_time);
    gmr__key_float(stream, "emitter_handle_x", effect->emitter_handle_x);
    gmr__key_float(stream, "emitter_handle_y", effect->emitter_handle_y);
    gmr__key_float(stream, "emitter_handle_z", effect->emitter_handle_z);
    // Comes from the same flag word as the first keys but is written last; the order of the calls
    // is the order of the lines.
    gmr__key_flag(stream, "global_uniform_size", flags, gmr_effect_global_uniform_size);
}

// The image and spawn keys that both emitter kinds write first, in this order.
static void gmr__key_image_and_spawn(gmr_stream *stream, const gmr_emitter_properties *p,
                                     const gmr_effect_descriptor *emitter) {
    gmr__key_u64(stream, "image_hash", p->image_hash);
    gmr__key_float(stream, "image_start_frame", p->image_start_frame);
    // The end frame is held by the descriptor, unlike its neighbours from the properties record,
    // so it keeps its real value even when the caller passes no properties.
    gmr__key_float(stream, "image_end_frame", emitter->image_end_frame);
    gmr__key_float(stream, "image_frame_rate", p->image_frame_rate);
    gmr__key_u64(stream, "paired_emitter_hash", p->paired_emitter_hash);
    gmr__key_int(stream, "spawn_amount", (int32_t)p->spawn_amount);
    gmr__key_int(stream, "spawn_amount_variation", (int32_t)p->spawn_amount_variation);
    gmr__key_int(stream, "emission_type", (int32_t)p->emission_type);
}

// The handle, single-shot and layer keys of both emitter kinds, in this order.
static void gmr__key_handle_and_layer(gmr_stream *stream, const gmr_emitter_properties *p,
                                      const gmr_effect_descriptor *emitter) {
    // The handle comes from the descriptor, while the two keys after it come from the properties
    // record and are zero when that record is missing.
    gmr__key_float(stream, "emitter_handle_x", emitter->emitter_handle_x);
    gmr__key_float(stream, "emitter_handle_y", emitter->emitter_handle_y);
    gmr__key_float(stream, "emitter_handle_z", emitter->emitter_handle_z);
    gmr__key_int(stream, "single_shot_limit", (int32_t)p->single_shot_limit);
    gmr__key_int(stream, "layer", (int32_t)p->layer);
}

// The mode is stored in the descriptor's graph set rather than in a property record; a descriptor
// with no graph set gives 0.
static uint32_t gmr__color_interpolation_mode(gmr_effect_descriptor *d) {
    const gmr_graph_set *set = gmr_GetGraphSet(d->library, d->property_graph_set);
    return set ? set->color_interpolation_mode : 0;
}

void gmr_StreamEmitterProperties(gmr_effect_descriptor *emitter, gmr_emitter_properties *properties,
                                 gmr_emitter_motion_properties *motion, uint32_t state_flags, uint32_t property_flags,
                                 gmr_stream *stream) {
    // Only the descriptor and the stream are required; properties and motion may be null.
    if (!emitter || !stream) return;
    // A missing record is written as zeros: the block keeps its lines and its order.
    gmr_emitter_properties no_properties;
    gmr_emitter_motion_properties no_motion;
    gmr_emitter_sprite_properties no_sprite;
    memset(&no_properties, 0, sizeof(no_properties));
    memset(&no_motion, 0, sizeof(no_motion));
    memset(&no_sprite, 0, sizeof(no_sprite));
    const gmr_emitter_properties *p = properties ? properties : &no_properties;
    const gmr_emitter_motion_properties *m = motion ? motion : &no_motion;
    // The sprite record is looked up only for particle emitters. Other types, and a lookup that
    // finds nothing, use the zeroed record, so the image handle and billboard lines are still
    // written.
    const gmr_emitter_sprite_properties *sprite = emitter->type == gmr_descriptor_particle_emitter
                                                      ? gmr_GetEmitterSpriteProperties(emitter)
                                                      : nullptr;
    if (!sprite) sprite = &no_sprite;

    // State flags written before run_on_gpu. That key belongs to property_flags, which is why the
    // state flags are split into two tables around it.
    static const gmr__flag_key image_flags[] = {
        {"image_play_once", gmr_state_image_play_once},
        {"image_reverse_animation", gmr_state_image_reverse_animation},
        {"image_animate", gmr_state_image_animate},
        {"image_random_start_frame", gmr_state_image_random_start_frame},
        {"spawn_location_source", gmr_state_spawn_location_source},
        {"use_color_hint", gmr_state_use_color_hint},
        {"relative_position", gmr_state_relative_position},
    };
    // State flags that follow run_on_gpu.
    static const gmr__flag_key spawn_flags[] = {
        {"single", gmr_state_single},
        {"spawn_on_grid", gmr_state_spawn_on_grid},
        {"grid_spawn_clockwise", gmr_state_grid_spawn_clockwise},
        {"fill_area", gmr_state_fill_area},
        {"grid_spawn_random", gmr_state_grid_spawn_random},
        {"emitter_handle_auto_center", gmr_state_emitter_handle_auto_center},
        {"random_color", gmr_state_random_color},
        {"exclude_from_global_hue", gmr_state_exclude_from_global_hue},
    };
    // Bits of property_flags; testing them against state_flags would pick up unrelated bits.
    static const gmr__flag_key property_keys[] = {
        {"relative_angle", gmr_property_relative_angle},
        {"match_amount_to_grid_points", gmr_property_match_amount_to_grid_points},
        {"wrap_single_sprite", gmr_property_wrap_single_sprite},
        {"area_open_ends", gmr_property_area_open_ends},
        {"edge_traversal", gmr_property_edge_traversal},
        {"base_uniform_size", gmr_property_base_uniform_size},
        {"lifetime_uniform_size", gmr_property_lifetime_uniform_size},
        {"use_spawn_ratio", gmr_property_use_spawn_ratio},
        {"alt_velocity_lifetime_sampling", gmr_property_alt_velocity_lifetime_sampling},
        {"alt_color_lifetime_sampling", gmr_property_alt_color_lifetime_sampling},
        {"alt_size_lifetime_sampling", gmr_property_alt_size_lifetime_sampling},
        {"use_path_as_trajectory", gmr_property_use_path_as_trajectory},
    };

    // Both flag words come from the parameters and are not read from the emitter, so the caller
    // decides which state the text records.
    gmr__key_flags(stream, state_flags, image_flags, GMR__COUNT(image_flags));
    gmr__key_flag(stream, "run_on_gpu", property_flags, gmr_property_run_on_gpu);
    gmr__key_flags(stream, state_flags, spawn_flags, GMR__COUNT(spawn_flags));
    gmr__key_image_and_spawn(stream, p, emitter);
    gmr__key_int(stream, "emission_direction", (int32_t)m->emission_direction);
    gmr__key_int(stream, "noise_algorithm", (int32_t)m->noise_algorithm);
    gmr__key_float(stream, "grid_rows", p->grid_rows);
    gmr__key_float(stream, "grid_columns", p->grid_columns);
    gmr__key_float(stream, "grid_depth", p->grid_depth);
    // This key and loop_length come from the descriptor, in the middle of keys taken from the
    // properties and motion records.
    gmr__key_float(stream, "delay_spawning", emitter->delay_spawning);
    gmr__key_float(stream, "loop_length", emitter->loop_length);
    gmr__key_float(stream, "drag_half_life", m->drag_half_life);
    gmr__key_float(stream, "noise_speed_bias", m->noise_speed_bias);
    gmr__key_float(stream, "base_noise_step_x", p->base_noise_step_x);
    gmr__key_float(stream, "base_noise_step_y", p->base_noise_step_y);
    gmr__key_float(stream, "base_noise_step_z", p->base_noise_step_z);
    gmr__key_float(stream, "noise_offset_variation", p->noise_offset_variation);
    gmr__key_float(stream, "spawn_impulse", m->spawn_impulse);
    gmr__key_float(stream, "spawn_impulse_variation", m->spawn_impulse_variation);
    gmr__key_float(stream, "drag_variation", m->drag_variation);
    gmr__key_handle_and_layer(stream, p, emitter);
    gmr__key_float(stream, "image_handle_x", sprite->image_handle_x);
    gmr__key_float(stream, "image_handle_y", sprite->image_handle_y);
    gmr__key_int(stream, "end_behaviour", (int32_t)m->end_behaviour);
    gmr__key_int(stream, "angle_setting", (int32_t)m->angle_setting);
    gmr__key_float(stream, "angle_offset", emitter->angle_offset);
    gmr__key_float(stream, "angle_offset_pitch", emitter->angle_offset_pitch);
    gmr__key_float(stream, "angle_offset_yaw", emitter->angle_offset_yaw);
    // The billboard option is the low two bits of the sprite flags, a number from 0 to 3; the mask
    // keeps the other sprite flags out of it.
    gmr__key_int(stream, "billboard_option", (int32_t)(sprite->sprite_flags & 3u));
    gmr__key_int(stream, "vector_align_type", (int32_t)m->vector_align_type);
    gmr__key_flags(stream, property_flags, property_keys, GMR__COUNT(property_keys));
    gmr__key_int(stream, "color_interpolation_mode", (int32_t)gmr__color_interpolation_mode(emitter));
}

void gmr_StreamRibbonEmitterProperties(gmr_effect_descriptor *ribbon_emitter, gmr_emitter_properties *properties,
                                       gmr_ribbon_emitter_properties *ribbon, uint32_t state_flags, uint32_t ribbon_flags,
                                       gmr_stream *stream) {
    // The same rules as for particle emitters: descriptor and stream are required, and a missing
    // properties or ribbon record is written as zeros.
    if (!ribbon_emitter || !stream) return;
    gmr_emitter_properties no_properties;
    gmr_ribbon_emitter_properties no_ribbon;
    memset(&no_properties, 0, sizeof(no_properties));
    memset(&no_ribbon, 0, sizeof(no_ribbon));
    const gmr_emitter_properties *p = properties ? properties : &no_properties;
    const gmr_ribbon_emitter_properties *r = ribbon ? ribbon : &no_ribbon;
    const gmr_effect_descriptor *d = ribbon_emitter;

    // A separate table because both the set of keys and their order differ from the particle
    // emitter's: here spawn_location_source comes last, and there are no colour flags.
    static const gmr__flag_key state_keys[] = {
        {"image_play_once", gmr_state_image_play_once},
        {"image_reverse_animation", gmr_state_image_reverse_animation},
        {"image_animate", gmr_state_image_animate},
        {"image_random_start_frame", gmr_state_image_random_start_frame},
        {"relative_position", gmr_state_relative_position},
        {"single", gmr_state_single},
        {"spawn_on_grid", gmr_state_spawn_on_grid},
        {"grid_spawn_clockwise", gmr_state_grid_spawn_clockwise},
        {"fill_area", gmr_state_fill_area},
        {"grid_spawn_random", gmr_state_grid_spawn_random},
        {"emitter_handle_auto_center", gmr_state_emitter_handle_auto_center},
        {"spawn_location_source", gmr_state_spawn_location_source},
    };
    // Tested against ribbon_flags. The lag flag of the same word is left out because its line
    // belongs after the noise keys.
    static const gmr__flag_key ribbon_keys[] = {
        {"static_ribbon", gmr_ribbon_static_ribbon},
        {"ribbon_path_morph", gmr_ribbon_path_morph},
        {"ribbon_noise", gmr_ribbon_noise},
    };

    gmr__key_flags(stream, state_flags, state_keys, GMR__COUNT(state_keys));
    // Shared with the particle emitter block, so a key added in that helper appears in both kinds
    // of block.
    gmr__key_image_and_spawn(stream, p, d);
    gmr__key_float(stream, "delay_spawning", d->delay_spawning);
    gmr__key_float(stream, "loop_length", d->loop_length);
    gmr__key_handle_and_layer(stream, p, d);
    gmr__key_int(stream, "ribbon_segment_count", (int32_t)r->ribbon_segment_count);
    gmr__key_int(stream, "ribbon_shader_type", (int32_t)r->ribbon_shader_type);
    gmr__key_float(stream, "ribbon_fixed_angle_normal_x", r->ribbon_fixed_angle_normal_x);
    gmr__key_float(stream, "ribbon_fixed_angle_normal_y", r->ribbon_fixed_angle_normal_y);
    gmr__key_float(stream, "ribbon_fixed_angle_normal_z", r->ribbon_fixed_angle_normal_z);
    gmr__key_flags(stream, ribbon_flags, ribbon_keys, GMR__COUNT(ribbon_keys));
    gmr__key_float(stream, "ribbon_noise_frequency", r->ribbon_noise_frequency);
    gmr__key_float(stream, "ribbon_noise_speed", r->ribbon_noise_speed);
    gmr__key_float(stream, "ribbon_noise_phase_range", r->ribbon_noise_phase_range);
    gmr__key_float(stream, "ribbon_noise_lock_rate", r->ribbon_noise_lock_rate);
    gmr__key_int(stream, "ribbon_noise_algorithm", (int32_t)r->ribbon_noise_algorithm);
    gmr__key_int(stream, "ribbon_noise_octaves", (int32_t)r->ribbon_noise_octaves);
    // Written singly so that the flag stands directly before its lag time.
    gmr__key_flag(stream, "ribbon_lag", ribbon_flags, gmr_ribbon_lag);
    gmr__key_float(stream, "ribbon_lag_time", r->ribbon_lag_time);
    gmr__key_int(stream, "color_interpolation_mode", (int32_t)gmr__color_interpolation_mode(ribbon_emitter));
}

//-----------------------------------------------------------------------------
// [SECTION] Paths
//-----------------------------------------------------------------------------

void gmr_StreamPathProperties(gmr_emitter_path *path, gmr_stream *stream) {
    if (!path || !stream) return;
    // Every flag key of the block is masked from this one word, though their lines are spread
    // between the other keys.
    const uint32_t flags = path->path_flags;
    gmr__key_flag(stream, "path_mode_origin", flags, gmr_path_mode_origin);
    gmr__key_flag(stream, "path_mode_node", flags, gmr_path_mode_node);
    gmr__key_int(stream, "path_extrusion_type", (int32_t)path->path_extrusion_type);
    gmr__key_float(stream, "path_rotation_range", path->path_rotation_range);
    gmr__key_float(stream, "path_rotation_pitch", path->path_rotation_pitch);
    gmr__key_float(stream, "path_rotation_yaw", path->path_rotation_yaw);
    gmr__key_float(stream, "path_rotation_lifetime", path->path_rotation_lifetime);
    gmr__key_int(stream, "maximum_active_paths", (int32_t)path->maximum_active_paths);
    gmr__key_int(stream, "maximum_path_cycles", (int32_t)path->maximum_path_cycles);
    // This is the path's own node count field, not the number of stored points;
    // gmr_StreamPathNodes goes by the size of the points array.
    gmr__key_int(stream, "path_node_count", (int32_t)path->path_node_count);
    gmr__key_float(stream, "path_rotation_stagger", path->path_rotation_stagger);
    gmr__key_flag(stream, "path_rotation_range_yaw_only", flags, gmr_path_rotation_range_yaw_only);
    gmr__key_flag(stream, "path_reverse_direction", flags, gmr_path_reverse_direction);
    gmr__key_float(stream, "path_handle_x", path->path_handle_x);
    gmr__key_float(stream, "path_handle_y", path->path_handle_y);
    gmr__key_float(stream, "path_handle_z", path->path_handle_z);
}

void gmr_StreamPathNodes(gmr_emitter_path *path, gmr_stream *stream) {
    // A path with no points writes nothing at all, not even the section codes around the list.
    if (!path || !stream || path->points.current_size == 0) return;
    gmr__stream_code(stream, gmr_section_path_nodes);
    gmr__text_line line;
    char number[GMR__NUMBER_CAPACITY];
    for (uint32_t i = 0; i < path->points.current_size; ++i) {
        // One line for each point, in array order, since the lines carry no index. A point (1.5,
        // 0, -2) is written as "1.5,0.0,-2.0".
        const gmr_vec3 p = path->points.data[i];
        line.clear();
        line.put(number, gmr__format_path_coordinate(number, p.x));
        line.put_char(',');
        line.put(number, gmr__format_path_coordinate(number, p.y));
        line.put_char(',');
        line.put(number, gmr__format_path_coordinate(number, p.z));
        gmr__stream_append_line(stream, &line);
    }
    // Closes the section opened before the loop; the early return above comes before both codes,
    // so they are written as a pair.
    gmr__stream_code(stream, gmr_section_path_nodes_end);
}

//-----------------------------------------------------------------------------
// [SECTION] Forces
//-----------------------------------------------------------------------------

static gmr_emitter_motion_properties *gmr__force_motion(gmr_effect_descriptor *emitter) {
    // The tag is checked before the type is read, so the type of a record that is not a descriptor
    // is never looked at. A null result makes the force writers write nothing.
    if (!gmr__has_tag(emitter, gmr__KIND_DESCRIPTOR) || emitter->type != gmr_descriptor_particle_emitter) return nullptr;
    return gmr_GetEmitterMotionProperties(emitter);
}

static uint32_t gmr__used_force_slots(const gmr_emitter_motion_properties *motion) {
    // A count above gmr_MAX_FORCES is cut to that number, which bounds the slot loops below
    // whatever the record holds.
    return motion->force_count < gmr_MAX_FORCES ? motion->force_count : gmr_MAX_FORCES;
}

void gmr_StreamForces(gmr_effect_descriptor *emitter, gmr_stream *stream) {
    gmr_emitter_motion_properties *motion = gmr__force_motion(emitter);
    // Covers a wrong kind of record, an emitter of another type and a motion record that was not
    // found.
    if (!motion || !stream) return;
    gmr__text_line line;
    for (uint32_t slot = 0; slot < gmr__used_force_slots(motion); ++slot) {
        const gmr_emitter_force *f = &motion->forces[slot];
        // A slot of no known type has no line the reader would take.
        if (f->type > gmr_force_noise) continue;
        line.clear();
        // The seven leading fields are common to all types: the tag, slot, type, space, one flag,
        // strength and delay. The type then decides how many fields follow.
        line.put("force3,");
        // The slot number is written out because skipped slots leave gaps: if slot 1 has no known
        // type, the lines for slots 0 and 2 still carry 0 and 2.
        line.put_i((int32_t)slot);
        line.put_char(',');
        line.put_i((int32_t)f->type);
        line.put_char(',');
        line.put_i((int32_t)f->space);
        line.put_char(',');
        // Only the lowest flag bit goes into the line, as 0 or 1.
        line.put_i((int32_t)(f->flags & 1u));
        line.put_char(',');
        line.put_f(f->strength);
        line.put_char(',');
        line.put_f(f->delay);
        // Nine is the vortex case, the longest: origin 3, radius 1, axis 3 and two ratios. A type
        // with more floats needs a larger array.
        float tail[9];
        uint32_t count = 0;
        // The order of the assignments is the order of the fields. With the seven common ones, a
        // wind line has 10 fields, attract 11, vortex 16, shockwave 13 and noise 12.
        switch (f->type) {
        case gmr_force_wind:
            // The comma operator finishes each assignment before the next begins, so the repeated
            // count++ fills the places in order.
            tail[count++] = f->direction.x, tail[count++] = f->direction.y, tail[count++] = f->direction.z;
            break;
        case gmr_force_attract:
            tail[count++] = f->origin.x, tail[count++] = f->origin.y, tail[count++] = f->origin.z;
            tail[count++] = f->radius;
            break;
        case gmr_force_vortex:
            tail[count++] = f->origin.x, tail[count++] = f->origin.y, tail[count++] = f->origin.z;
            tail[count++] = f->radius;
            tail[count++] = f->axis.x, tail[count++] = f->axis.y, tail[count++] = f->axis.z;
            tail[count++] = f->radial_ratio, tail[count++] = f->axial_ratio;
            break;
        case gmr_force_shockwave:
            tail[count++] = f->origin.x, tail[count++] = f->origin.y, tail[count++] = f->origin.z;
            tail[count++] = f->radius;
            tail[count++] = f->speed, tail[count++] = f->thickness;
            break;
        case gmr_force_noise:
            // The algorithm is an integer and stands before the floats, so it goes straight into
            // the line here; the tail is added only after the switch.
            line.put_char(',');
            line.put_i((int32_t)f->algorithm);
            tail[count++] = f->origin.x, tail[count++] = f->origin.y, tail[count++] = f->origin.z;
            tail[count++] = f->radius;
            break;
        }
        for (uint32_t i = 0; i < count; ++i) {
            line.put_char(',');
            line.put_f(tail[i]);
        }
        gmr__stream_append_line(stream, &line);
    }
}

// Declared ahead because the force graphs use the same line writers as ordinary graphs, and those
// are defined in the next section.
static void gmr__stream_graph_nodes(const char *key, uint32_t key_length, const gmr_graph *graph, gmr_stream *stream);
static void gmr__stream_graph_settings(const char *key, uint32_t key_length, const gmr_graph *graph, gmr_stream *stream);

// Walks every used slot and every graph in its set; settings chooses between one settings line per
// graph and one line per node.
void gmr__stream_force_graphs(gmr_effect_descriptor *emitter, gmr_stream *stream, gmr_bool settings) {
    gmr_emitter_motion_properties *motion = gmr__force_motion(emitter);
    if (!motion || !stream) return;
    for (uint32_t slot = 0; slot < gmr__used_force_slots(motion); ++slot) {
        // Each force has a graph set of its own, so the lookup is made for each slot; a slot
        // without one is passed over and the walk goes on.
        const gmr_graph_set *set = gmr_GetGraphSet(emitter->library, motion->forces[slot].graph_set);
        if (!set) continue;
        for (uint32_t g = 0; g < set->graphs.current_size; ++g) {
            const gmr_graph *graph = &set->graphs.data[g];
            gmr_str64 name;
            gmr_GetGraphTypeName(&name, graph->type);
            char key[96];
            // The slot number after the type name keeps apart the same graph type in different
            // forces: slot 2 gives a key ending in "_2". snprintf returns the length before any
            // truncation, so name and suffix must fit in the 96 bytes for the length to match the
            // text.
            const int length = snprintf(key, sizeof(key), "%s_%i", name.data, (int)slot);
            if (settings)
                gmr__stream_graph_settings(key, (uint32_t)length, graph, stream);
            else
                gmr__stream_graph_nodes(key, (uint32_t)length, graph, stream);
        }
    }
}

void gmr_StreamForceGraphNodes(gmr_effect_descriptor *emitter, gmr_stream *stream) {
    // The null and type checks are made in the shared walk.
    gmr__stream_force_graphs(emitter, stream, 0);
}

void gmr_StreamForceGraphSettings(gmr_effect_descriptor *emitter, gmr_stream *stream) {
    // The same walk and the same keys as for the nodes, so settings and node lines of one graph
    // can be matched by key.
    gmr__stream_force_graphs(emitter, stream, 1);
}

//-----------------------------------------------------------------------------
// [SECTION] Graphs
//-----------------------------------------------------------------------------

// key null: the keyless form of the history text.
static void gmr__stream_graph_nodes(const char *key, uint32_t key_length, const gmr_graph *graph, gmr_stream *stream) {
    gmr__text_line line;
    // One line per node in stored order; a graph without nodes adds nothing to the stream.
    for (uint32_t i = 0; i < graph->nodes.current_size; ++i) {
        const gmr_graph_node *node = &graph->nodes[i];
        line.clear();
        // With a key the line has eight fields, without one it has seven and starts directly with
        // the frame.
        if (key) {
            line.put(key, key_length);
            line.put_char(',');
        }
        line.put_f(node->frame);
        line.put_char(',');
        line.put_f(node->value);
        line.put_char(',');
        // Only the curve bit is written, as its own bit value rather than 1; any other node flags
        // do not reach the text.
        line.put_i((int32_t)(node->flags & gmr_node_curve));
        line.put_char(',');
        line.put_f(node->left_handle_frame);
        line.put_char(',');
        line.put_f(node->left_handle_value);
        line.put_char(',');
        line.put_f(node->right_handle_frame);
        line.put_char(',');
        line.put_f(node->right_handle_value);
        gmr__stream_append_line(stream, &line);
    }
}

static void gmr__stream_graph_settings(const char *key, uint32_t key_length, const gmr_graph *graph, gmr_stream *stream) {
    gmr__text_line line;
    line.clear();
    // The key has to be non-null here, as there is no keyless form of the settings line;
    // gmr_StreamGraphSettings replaces a null key before calling.
    line.put(key, key_length);
    line.put(",easing_type=");
    line.put_i((int32_t)graph->easing_type);
    line.put(",use_bezier_sampling=");
    // The three graph flags are written as masked bits, the same values gmr_GetGraphSettingAsText
    // returns for these names.
    line.put_i((int32_t)(graph->flags & gmr_graph_use_bezier_sampling));
    line.put(",multi_node=");
    line.put_i((int32_t)(graph->flags & gmr_graph_multi_node));
    line.put(",enable_oscillator=");
    line.put_i((int32_t)(graph->flags & gmr_graph_enable_oscillator));
    line.put(",oscillator_type=");
    line.put_i((int32_t)graph->oscillator_type);
    line.put(",oscillator_frequency=");
    line.put_f(graph->oscillator_frequency);
    line.put(",oscillator_amplitude=");
    line.put_f(graph->oscillator_amplitude);
    line.put(",oscillator_offset_x=");
    line.put_f(graph->oscillator_offset_x);
    line.put(",oscillator_offset_y=");
    line.put_f(graph->oscillator_offset_y);
    // All settings share one line, so they are added together or, if the stream cannot grow, not
    // at all.
    gmr__stream_append_line(stream, &line);
}

void gmr_StreamGraphNodes(const char *key, gmr_effect_descriptor *descriptor, gmr_graph *graph, gmr_stream *stream) {
    (void)descriptor;
    if (!graph || !stream) return;
    // A null key is passed through and selects the keyless form; the test keeps strlen from being
    // called on it.
    gmr__stream_graph_nodes(key, key ? (uint32_t)strlen(key) : 0, graph, stream);
}

void gmr_StreamGraphSettings(const char *key, gmr_effect_descriptor *descriptor, gmr_graph *graph, gmr_stream *stream) {
    (void)descriptor;
    if (!graph || !stream) return;
    // Replaces a null key, since both strlen and the line writer read through the pointer.
    const char *name = key ? key : "";
    gmr__stream_graph_settings(name, (uint32_t)strlen(name), graph, stream);
}

void gmr_AppendGraphText(gmr_effect_descriptor *item, gmr_stream *stream, gmr_graph *graph, gmr_bool with_key) {
    (void)item;
    if (!graph || !stream) return;
    // The keyless form leaves out the graph's type, so whoever reads the text back must already
    // know which graph it belongs to.
    if (!with_key) {
        gmr__stream_graph_nodes(nullptr, 0, graph, stream);
        return;
    }
    gmr_str64 name;
    // The key is the bare type name, without the slot suffix that force graphs get.
    gmr_GetGraphTypeName(&name, graph->type);
    gmr__stream_graph_nodes(name.data, name.length(), graph, stream);
}

gmr_stream *gmr_GetGraphAsText(gmr_stream *stream, gmr_effect_descriptor *descriptor, gmr_graph *graph, gmr_bool with_key) {
    if (!stream) return stream;
    // The caller hands over a stream that owns no block: it is reset, not freed.
    stream->size = 0;
    // All fields are reset together: with a null block and zero capacity the first appended line
    // reserves new memory. A block still held by the stream would be lost here.
    stream->capacity = 0;
    stream->read_position = 0;
    stream->data = nullptr;
    // With a null graph or one without nodes nothing is appended, and the stream comes back empty
    // with a null data pointer.
    gmr_AppendGraphText(descriptor, stream, graph, with_key);
    return stream;
}

gmr_str256 *gmr_GetGraphSettingAsText(gmr_str256 *out, gmr_graph *graph, const char *key) {
    if (!out) return out;
    // Cleared before the other checks, so a null graph, a null key or an unknown name all return
    // an empty text and never an earlier result.
    memset(out->data, 0, sizeof(out->data));
    out->size = 0;
    if (!graph || !key) return out;
    // Sized for the longest number: the shortest form of a float can take 48 characters and a
    // terminator.
    char text[GMR__NUMBER_CAPACITY];
    uint32_t length;
    // Names are compared exactly, including case, and match those in the settings line. A new
    // setting has to be added in both places.
    if (!strcmp(key, "easing_type"))
        length = gmr__format_u32(text, graph->easing_type);
    else if (!strcmp(key, "oscillator_type"))
        length = gmr__format_i32(text, (int32_t)graph->oscillator_type);
    else if (!strcmp(key, "use_bezier_sampling"))
        length = gmr__format_i32(text, (int32_t)(graph->flags & gmr_graph_use_bezier_sampling));
    else if (!strcmp(key, "enable_oscillator"))
        length = gmr__format_i32(text, (int32_t)(graph->flags & gmr_graph_enable_oscillator));
    else if (!strcmp(key, "multi_node"))
        length = gmr__format_i32(text, (int32_t)(graph->flags & gmr_graph_multi_node));
    else if (!strcmp(key, "oscillator_frequency"))
        length = gmr__format_float(text, graph->oscillator_frequency);
    else if (!strcmp(key, "oscillator_amplitude"))
        length = gmr__format_float(text, graph->oscillator_amplitude);
    else if (!strcmp(key, "oscillator_offset_x"))
        length = gmr__format_float(text, graph->oscillator_offset_x);
    else if (!strcmp(key, "oscillator_offset_y"))
        length = gmr__format_float(text, graph->oscillator_offset_y);
    else
        return out;
    // Reached only when one of the names matched, so text and length are both set by then.
    gmr__set_text(out, text, length);
    return out;
}

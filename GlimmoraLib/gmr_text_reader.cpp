// gmr_text_reader.cpp - the library text reader: splitting lines into pieces, the single-line
// appliers the reader shares with a host's change history, the section loop that rebuilds the
// tree of folders, effects, sub-effects and emitters, conversions of older texts, the finishing
// steps, and the package loaders.
//
// Index
//   [SECTION] Splitting
//   [SECTION] Graph lines
//   [SECTION] Force lines
//   [SECTION] Public appliers
//   [SECTION] Reader state and the item stack
//   [SECTION] Opening and closing sections
//   [SECTION] Data lines
//   [SECTION] Finishing a library
//   [SECTION] The line loop
//   [SECTION] Loaders

#include "gmr_memory_internal.h"
#include "gmr_text_internal.h"
#include "gmr_tree_internal.h"

#include <math.h>
#include <stdio.h>

//-----------------------------------------------------------------------------
// [SECTION] Splitting
//-----------------------------------------------------------------------------

// The next piece's storage, past the last piece; null when the vector cannot grow.
static gmr_str256 *gmr__piece_slot(gmr_vector<gmr_str256> *pieces) {
    if (pieces->current_size == pieces->capacity) {
        const uint32_t grown = pieces->grown_capacity((uint64_t)pieces->current_size + 1);
        if (!grown || !pieces->reserve(grown)) return nullptr;
    }
    return &pieces->data[pieces->current_size];
}

void gmr__split_pieces(const char *text, uint32_t length, gmr_vector<gmr_str256> *pieces, char delimiter) {
    if (!memchr(text, 0, length)) {
        // Without zero bytes every piece is one run of the text: a delimiter at a piece's start
        // belongs to it, and the next delimiter ends it.
        uint32_t position = 0;
        while (position < length) {
            const uint32_t from = text[position] == delimiter ? position + 1 : position;
            const char *stop = (const char *)memchr(text + from, delimiter, length - from);
            const uint32_t end = stop ? (uint32_t)(stop - text) : length;
            gmr_str256 *piece = gmr__piece_slot(pieces);
            if (!piece) return;
            uint32_t n = end - position;
            if (n > gmr_str256::max_length) n = gmr_str256::max_length;
            memcpy(piece->data, text + position, n);
            piece->data[n] = 0;
            piece->size = n + 1;
            pieces->current_size++;
            position = end + 1;
        }
        return;
    }
    gmr_str256 *piece = nullptr;
    uint32_t n = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == delimiter && n > 0) {
            piece->data[n] = 0;
            piece->size = n + 1;
            pieces->current_size++;
            n = 0;
            piece = nullptr;
            continue;
        }
        if (c == 0) continue;
        if (!piece && !(piece = gmr__piece_slot(pieces))) return;
        if (n < gmr_str256::max_length) piece->data[n++] = c;
    }
    if (n > 0) {
        piece->data[n] = 0;
        piece->size = n + 1;
        pieces->current_size++;
    }
}

// One piece of the text with zero bytes dropped, cut at 255 characters; false when the vector
// cannot grow.
static bool gmr__append_piece(const char *text, uint32_t length, gmr_vector<gmr_str256> *pieces) {
    gmr_str256 *piece = gmr__piece_slot(pieces);
    if (!piece) return false;
    uint32_t n = 0;
    for (uint32_t i = 0; i < length && n < gmr_str256::max_length; ++i)
        if (text[i] != 0) piece->data[n++] = text[i];
    piece->data[n] = 0;
    piece->size = n + 1;
    pieces->current_size++;
    return true;
}

// A key=value line splits at its first "=" after a key character, so that a value keeps every
// further "=" and may be empty; a comma before that "=" makes it a comma line. The "=" that
// opens a line belongs to the key, as it always did.
static bool gmr__split_key_value(const char *text, uint32_t length, gmr_vector<gmr_str256> *pieces) {
    uint32_t key_characters = 0, equals = length;
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] == '=' && key_characters > 0) {
            equals = i;
            break;
        }
        if (text[i] == ',') return false;
        if (text[i] != 0) ++key_characters;
    }
    if (equals == length) return false;
    return gmr__append_piece(text, equals, pieces) &&
           gmr__append_piece(text + equals + 1, length - equals - 1, pieces);
}

bool gmr__split_data_line(const char *text, uint32_t length, gmr_vector<gmr_str256> *pieces) {
    pieces->current_size = 0;
    if (memchr(text, '=', length) && gmr__split_key_value(text, length, pieces)) return pieces->current_size == 2;
    pieces->current_size = 0;
    gmr__split_pieces(text, length, pieces, ',');
    return false;
}

uint32_t gmr__split_fixed(const char *text, char delimiter, gmr_str256 *out, uint32_t capacity) {
    uint32_t count = 0, n = 0;
    for (const char *c = text; *c; ++c) {
        if (*c == delimiter && n > 0) {
            if (count < capacity) {
                out[count].data[n] = 0;
                out[count].size = n + 1;
            }
            ++count;
            n = 0;
        } else if (n < gmr_str256::max_length) {
            if (count < capacity) out[count].data[n] = *c;
            ++n;
        }
    }
    if (n > 0) {
        if (count < capacity) {
            out[count].data[n] = 0;
            out[count].size = n + 1;
        }
        ++count;
    }
    return count;
}

//-----------------------------------------------------------------------------
// [SECTION] Graph lines
//-----------------------------------------------------------------------------

// One piece of a line where it lies: the reader takes graph lines without copying their pieces.
struct gmr__piece_view {
    const char *text;
    uint32_t length;
};

// The pieces of a comma line where they lie, when splitting would give exactly these runs
// between commas, none of them cut: no zero byte, no "=" before the first comma (a key=value
// line), no empty piece, none over 255 characters, at most `capacity` of them. 0 otherwise, and
// the caller splits the line as usual.
static uint32_t gmr__comma_views(const char *text, uint32_t length, gmr__piece_view *views, uint32_t capacity) {
    if (length == 0 || text[0] == ',' || text[0] == '=' || memchr(text, 0, length)) return 0;
    const char *equals = (const char *)memchr(text, '=', length);
    uint32_t count = 0, position = 0;
    while (position <= length) {
        const char *comma = (const char *)memchr(text + position, ',', length - position);
        const uint32_t end = comma ? (uint32_t)(comma - text) : length;
        if (end == position || end - position > gmr_str256::max_length || count == capacity) return 0;
        if (count == 0 && equals && equals < text + end) return 0;
        views[count++] = {text + position, end - position};
        if (!comma) break;
        position = end + 1;
        if (position == length) return 0; // a comma that ends the line leaves an empty piece
    }
    return count;
}

// Frame, value, curve flag and the two handles from seven terminated texts (the number at the
// start of each is read).
static bool gmr__graph_node_from_texts(gmr_graph_node *node, const char *const *fields) {
    float values[7];
    for (uint32_t i = 0; i < 7; ++i) {
        if (i == 2) continue;
        if (!gmr__leading_float(fields[i], &values[i])) return false;
    }
    memset(node, 0, sizeof(*node));
    node->frame = values[0];
    node->value = values[1];
    node->flags = gmr__leading_integer(fields[2]) != 0 ? (gmr_node_curve | gmr_node_manual_handles) : 0u;
    node->left_handle_frame = values[3];
    node->left_handle_value = values[4];
    node->right_handle_frame = values[5];
    node->right_handle_value = values[6];
    return true;
}

bool gmr__graph_node_from_fields(gmr_graph_node *node, const gmr_str256 *fields) {
    const char *texts[7];
    for (uint32_t i = 0; i < 7; ++i) texts[i] = fields[i].data;
    return gmr__graph_node_from_texts(node, texts);
}

gmr_bool gmr__graph_node_from_pieces(gmr_graph_node *node, gmr_vector<gmr_str256> *pieces) {
    if (!node || !pieces || pieces->current_size < 8) return 0;
    return gmr__graph_node_from_fields(node, &pieces->data[1]) ? 1 : 0;
}

static bool gmr__key_is(const gmr_str256 *piece, const char *key) { return strcmp(piece->data, key) == 0; }

// The length of the well-formed UTF-8 character at `text` that a terminal shows as text, or 0:
// a damaged file's bytes would otherwise reach it as control sequences (C0 and C1 controls,
// DEL) or as bytes it guesses at (stray continuations, overlong forms, surrogates).
static uint32_t gmr__printable_character(const uint8_t *text, uint32_t left) {
    const uint8_t c = text[0];
    if (c < 0x80) return c >= 0x20 && c != 0x7F && c != '\\' ? 1 : 0;
    const uint32_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0 || length > left) return 0;
    uint32_t code = c & (0x7F >> length);
    for (uint32_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (text[i] & 0x3F);
    }
    const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return code >= 0x80 && code <= 0x9F ? 0 : length;
}

// Prints a one-line message that names a key of the text. The key is shown with every byte a
// terminal would not show as text written as \xNN, and a long one is cut after its first 64
// bytes: the count of damaged lines already tells the user what was lost.
static void gmr__print_key_message(const char *format, const char *key) {
    const uint32_t shown_bytes = 64;
    char quoted[shown_bytes * 4 + 4];
    uint32_t out = 0;
    const uint8_t *text = (const uint8_t *)key;
    const uint32_t length = (uint32_t)strlen(key);
    const uint32_t shown = length < shown_bytes ? length : shown_bytes;
    for (uint32_t at = 0; at < shown;) {
        const uint32_t n = gmr__printable_character(text + at, shown - at);
        if (n) {
            memcpy(quoted + out, text + at, n);
            out += n;
            at += n;
        } else {
            static const char digits[] = "0123456789ABCDEF";
            const char escaped[4] = {'\\', 'x', digits[text[at] >> 4], digits[text[at] & 15]};
            memcpy(quoted + out, escaped, 4);
            out += 4;
            ++at;
        }
    }
    if (shown < length) {
        memcpy(quoted + out, "...", 3);
        out += 3;
    }
    quoted[out] = 0;
    printf(format, quoted);
}

// The graph a graph line names on an item: the key's type picks the set, the item's kind the
// prefix. Prints `message` with the graph name when the dictionary has no such graph.
static gmr_graph *gmr__line_graph(gmr_effect_descriptor *d, const gmr_str256 *key, uint32_t type, uint32_t graph_sets,
                                  const char *message) {
    if (type == gmr_data_type_property_graph) {
        if (!(graph_sets & gmr__graph_lines_property)) return nullptr;
    } else if (type == gmr_data_type_transform_graph) {
        if (!(graph_sets & gmr__graph_lines_transform)) return nullptr;
    } else {
        return nullptr;
    }
    char name[gmr_str256::max_length + 16];
    const uint32_t key_length = key->length();
    uint32_t length = 0;
    if (type == gmr_data_type_property_graph) {
        const char *prefix = d->type == gmr_descriptor_particle_emitter ? "emitter_"
                             : d->type == gmr_descriptor_ribbon_emitter ? "ribbon_"
                                                                        : "";
        length = (uint32_t)strlen(prefix);
        memcpy(name, prefix, length);
    }
    memcpy(name + length, key->data, key_length);
    length += key_length;
    name[length] = 0;
    uint32_t slot = gmr__graph_key_slot(gmr__key_hash(name, length));
    // An effect's property set holds only the global graphs: an emitter key must not land in it
    // under the unprefixed slot it has in an emitter set.
    if (type == gmr_data_type_property_graph && d->type == gmr_descriptor_effect && strncmp(name, "global_", 7) != 0)
        slot = gmr_INVALID;
    if (slot == gmr_INVALID) {
        gmr__print_key_message(message, name);
        return nullptr;
    }
    const uint32_t set_index = type == gmr_data_type_property_graph ? d->property_graph_set : d->transform_graph_set;
    gmr_graph_set *set = gmr_GetGraphSet(d->library, set_index);
    if (!set || slot >= set->graphs.current_size) return nullptr;
    return &set->graphs.data[slot];
}

// A read node joins its graph: at once, in order, when lines come one by one; appended, to be
// ordered once when its item closes, when the reader takes a whole text. A multi-node graph's
// nodes are kept inside its frame range, as every edit keeps them; a compiled graph's two frames
// are set by its compilation, so there the order the frames give is all that counts.
static void gmr__take_graph_node(gmr_graph *graph, gmr_graph_node *node, bool order_later) {
    if (!gmr__is_compiled_type(graph->type)) gmr__clamp_graph_node_frame(graph, node);
    if (order_later)
        gmr__append_graph_node_unordered(graph, node);
    else
        gmr_AddGraphNode(graph, node);
}

// A graph node line from its key and seven field texts; the numbers at the start of each field
// are read, so a field may run on past its number (a piece of the line where it lies).
static gmr__line_result gmr__apply_graph_node_texts(gmr_effect_descriptor *d, const gmr_str256 *key,
                                                    const char *const *fields, uint32_t graph_sets, bool order_later) {
    if (!gmr__has_tag(d, gmr__KIND_DESCRIPTOR) || d->type == gmr_descriptor_folder) return gmr__line_ignored;
    if (gmr__key_is(key, "base_noise_offset")) return gmr__line_ignored;
    if (gmr__key_is(key, "variation_noise_offset")) {
        gmr_emitter_properties *properties =
            d->type == gmr_descriptor_particle_emitter ? gmr_GetEmitterProperties(d) : nullptr;
        float value;
        if (!properties) return gmr__line_ignored;
        if (!gmr__leading_float(fields[1], &value)) return gmr__line_malformed;
        if (value > properties->noise_offset_variation) properties->noise_offset_variation = value;
        return gmr__line_applied;
    }
    const uint32_t type = gmr__key_data_type(gmr__key_hash(key->data, key->length()));
    if (type == gmr_INVALID) return gmr__line_ignored;
    gmr_graph *graph = gmr__line_graph(d, key, type, graph_sets, GMR_GRAPH_INDEX_INVALID_FORMAT);
    if (!graph) return gmr__line_ignored;
    gmr_graph_node node;
    if (!gmr__graph_node_from_texts(&node, fields)) return gmr__line_malformed;
    gmr__take_graph_node(graph, &node, order_later);
    return gmr__line_applied;
}

gmr__line_result gmr__apply_graph_node(gmr_effect_descriptor *d, const gmr_str256 *key, const gmr_str256 *fields,
                                       uint32_t graph_sets, bool order_later) {
    const char *texts[7];
    for (uint32_t i = 0; i < 7; ++i) texts[i] = fields[i].data;
    return gmr__apply_graph_node_texts(d, key, texts, graph_sets, order_later);
}

// The settings a settings line can carry, with the kind of value each takes. Any other key,
// whatever its type, names no setting and is passed over.
enum gmr__setting : uint8_t {
    gmr__setting_easing,
    gmr__setting_oscillator_type,
    gmr__setting_frequency,
    gmr__setting_amplitude,
    gmr__setting_offset_x,
    gmr__setting_offset_y,
    gmr__setting_bezier,
    gmr__setting_oscillator,
    gmr__setting_multi_node,
};

struct gmr__setting_key {
    const char *key;
    uint32_t length;
    uint8_t setting;
    uint8_t kind;
};

#define GMR__SETTING(key, setting, kind) {key, (uint32_t)sizeof(key) - 1, setting, kind}
static const gmr__setting_key gmr__setting_keys[] = {
    GMR__SETTING("easing_type", gmr__setting_easing, gmr_data_type_uint),
    GMR__SETTING("sampling_type", gmr__setting_easing, gmr_data_type_uint),
    GMR__SETTING("oscillator_type", gmr__setting_oscillator_type, gmr_data_type_uint),
    GMR__SETTING("oscillator_frequency", gmr__setting_frequency, gmr_data_type_float),
    GMR__SETTING("oscillator_amplitude", gmr__setting_amplitude, gmr_data_type_float),
    GMR__SETTING("oscillator_offset_x", gmr__setting_offset_x, gmr_data_type_float),
    GMR__SETTING("oscillator_offset_y", gmr__setting_offset_y, gmr_data_type_float),
    GMR__SETTING("use_bezier_sampling", gmr__setting_bezier, gmr_data_type_bool),
    GMR__SETTING("enable_oscillator", gmr__setting_oscillator, gmr_data_type_bool),
    GMR__SETTING("multi_node", gmr__setting_multi_node, gmr_data_type_bool),
};

// The key and value of a "key=value" piece, located in place by the splitting rule: pieces end at
// an "=" that follows at least one character of their own (so "a==b" is "a" and "=b"), empty
// pieces count for nothing, and exactly two must be left, each kept to 255 characters. False for
// any other count.
static bool gmr__locate_pair(const char *text, uint32_t length, uint32_t *key_length, const char **value,
                             uint32_t *value_length) {
    if (length < 3) return false;
    const char *key_end = (const char *)memchr(text + 1, '=', length - 1);
    if (!key_end) return false;
    const uint32_t start = (uint32_t)(key_end - text) + 1;
    if (start >= length) return false;
    const char *value_end = (const char *)memchr(text + start + 1, '=', length - start - 1);
    uint32_t end = length;
    if (value_end) {
        end = (uint32_t)(value_end - text);
        if (end + 1 < length) return false; // a third piece
    }
    *key_length = start - 1;
    *value = text + start;
    *value_length = end - start;
    if (*key_length > gmr_str256::max_length) *key_length = gmr_str256::max_length;
    if (*value_length > gmr_str256::max_length) *value_length = gmr_str256::max_length;
    return true;
}

// One "key=value" piece of a settings line applied to the graph; any other piece does nothing.
static void gmr__apply_graph_setting(gmr_graph *graph, const char *piece, uint32_t length) {
    {
        uint32_t key_length = 0, value_length = 0;
        const char *value_text = nullptr;
        if (!gmr__locate_pair(piece, length, &key_length, &value_text, &value_length)) return;
        const gmr__setting_key *setting = nullptr;
        // The first and last characters tell the keys of one length apart, so the one comparison
        // of the whole key is made with the only key it can be.
        for (const gmr__setting_key &candidate : gmr__setting_keys) {
            if (candidate.length == key_length && candidate.key[0] == piece[0] &&
                candidate.key[key_length - 1] == piece[key_length - 1] && memcmp(candidate.key, piece, key_length) == 0) {
                setting = &candidate;
                break;
            }
        }
        if (!setting) return;
        char value[gmr_str256::max_length + 1];
        memcpy(value, value_text, value_length);
        value[value_length] = 0;
        uint32_t u = 0;
        int32_t b = 0;
        float f = 0.0f;
        const bool parsed = setting->kind == gmr_data_type_uint    ? gmr__parse_whole_u32(value, &u)
                            : setting->kind == gmr_data_type_float ? gmr__parse_whole_float(value, &f)
                                                                   : gmr__parse_whole_i32(value, &b);
        if (!parsed) return;
        uint32_t bit = 0;
        switch (setting->setting) {
        case gmr__setting_easing: graph->easing_type = u; break;
        case gmr__setting_oscillator_type: graph->oscillator_type = u; break;
        case gmr__setting_frequency: graph->oscillator_frequency = f; break;
        case gmr__setting_amplitude: graph->oscillator_amplitude = f; break;
        case gmr__setting_offset_x: graph->oscillator_offset_x = f; break;
        case gmr__setting_offset_y: graph->oscillator_offset_y = f; break;
        case gmr__setting_bezier: bit = gmr_graph_use_bezier_sampling; break;
        case gmr__setting_oscillator: bit = gmr_graph_enable_oscillator; break;
        case gmr__setting_multi_node: bit = gmr_graph_multi_node; break;
        }
        if (bit && b)
            graph->flags |= bit;
        else if (bit)
            graph->flags &= ~bit;
    }
}

void gmr_ApplyGraphSettings(gmr_graph *graph, gmr_vector<gmr_str256> *pieces) {
    if (!graph || !pieces) return;
    for (uint32_t i = 0; i < pieces->current_size; ++i) {
        const gmr_str256 *piece = &pieces->data[i];
        gmr__apply_graph_setting(graph, piece->data, (uint32_t)strnlen(piece->data, sizeof(piece->data)));
    }
    gmr__cache_graph_oscillator(graph);
}

// The graph a settings line with this key names on the item, or null (reported as the lines
// always were).
static gmr_graph *gmr__settings_line_graph(gmr_effect_descriptor *d, const gmr_str256 *key, uint32_t graph_sets) {
    if (!gmr__has_tag(d, gmr__KIND_DESCRIPTOR) || d->type == gmr_descriptor_folder) return nullptr;
    if (gmr__key_is(key, "base_noise_offset") || gmr__key_is(key, "variation_noise_offset")) return nullptr;
    const uint32_t type = gmr__key_data_type(gmr__key_hash(key->data, key->length()));
    if (type == gmr_INVALID) {
        gmr__print_key_message(GMR_DATA_TYPE_INVALID_FORMAT, key->data);
        return nullptr;
    }
    return gmr__line_graph(d, key, type, graph_sets, GMR_PROPERTY_GRAPH_INDEX_INVALID_FORMAT);
}

gmr__line_result gmr__apply_graph_settings_line(gmr_effect_descriptor *d, gmr_vector<gmr_str256> *pieces,
                                                uint32_t graph_sets) {
    if (!gmr__has_tag(d, gmr__KIND_DESCRIPTOR) || !pieces || pieces->current_size < 1) return gmr__line_ignored;
    gmr_graph *graph = gmr__settings_line_graph(d, &pieces->data[0], graph_sets);
    if (!graph) return gmr__line_ignored;
    gmr_ApplyGraphSettings(graph, pieces);
    return gmr__line_applied;
}

//-----------------------------------------------------------------------------
// [SECTION] Force lines
//-----------------------------------------------------------------------------

static gmr_emitter_motion_properties *gmr__particle_motion(gmr_effect_descriptor *d) {
    if (!gmr__has_tag(d, gmr__KIND_DESCRIPTOR) || d->type != gmr_descriptor_particle_emitter) return nullptr;
    return gmr_GetEmitterMotionProperties(d);
}

// Floats of pieces [first, first + count); false when one is not finite.
static bool gmr__piece_floats(const gmr_vector<gmr_str256> *pieces, uint32_t first, uint32_t count, float *out) {
    for (uint32_t i = 0; i < count; ++i)
        if (!gmr__leading_float(pieces->data[first + i].data, &out[i])) return false;
    return true;
}

gmr__line_result gmr__apply_force_line(gmr_effect_descriptor *emitter, gmr_vector<gmr_str256> *pieces) {
    gmr_emitter_motion_properties *motion = gmr__particle_motion(emitter);
    if (!motion || !pieces) return gmr__line_ignored;
    const uint32_t n = pieces->current_size;
    if (n < 2) return gmr__line_malformed;
    const int64_t slot = gmr__leading_integer(pieces->data[1].data);
    if (slot < 0 || slot >= gmr_MAX_FORCES) return gmr__line_ignored;

    // Everything is read before the slot is touched, so a bad line adds no slot.
    const bool oldest = gmr__key_is(&pieces->data[0], "force");
    const uint32_t d = gmr__key_is(&pieces->data[0], "force3") ? 1 : 0;
    if (n < (oldest ? 16u : 6u + d)) return gmr__line_malformed;
    const int64_t type = gmr__leading_integer(pieces->data[2].data);
    const int64_t space = gmr__leading_integer(pieces->data[3].data);
    const int64_t enabled = gmr__leading_integer(pieces->data[4].data);
    if (type < 0 || type > gmr_force_noise || space < 0 || space > gmr_force_space_emitter) return gmr__line_malformed;

    float head[2] = {0.0f, 0.0f}; // strength, delay
    float tail[9];
    uint32_t tail_count = 0;
    int64_t algorithm = 0;
    bool has_algorithm = false;
    if (oldest) {
        if (!gmr__piece_floats(pieces, 13, 1, &head[0]) || !gmr__piece_floats(pieces, 5, 3, tail)) return gmr__line_malformed;
        tail_count = 3;
    } else {
        if (!gmr__piece_floats(pieces, 5, 1 + d, head)) return gmr__line_malformed;
        const uint32_t from = 6 + d;
        static const uint32_t needed[5] = {9, 10, 15, 12, 11};
        static const uint32_t counts[5] = {3, 4, 9, 6, 4};
        if (type == gmr_force_noise && n >= 7 + d) {
            algorithm = gmr__leading_integer(pieces->data[from].data);
            has_algorithm = true;
        }
        if (n >= needed[type] + d) {
            tail_count = counts[type];
            const uint32_t first = type == gmr_force_noise ? from + 1 : from;
            if (!gmr__piece_floats(pieces, first, tail_count, tail)) return gmr__line_malformed;
        }
    }

    gmr_emitter_force *force = gmr__get_or_add_emitter_force(emitter, motion, (uint32_t)slot);
    if (!force) return gmr__line_ignored;
    force->type = (uint32_t)type;
    force->space = (uint32_t)space;
    force->flags = oldest ? (uint32_t)(enabled & 1) : (enabled != 0 ? 1u : 0u);
    force->param_a = 0;
    force->param_b = 0.0f;
    force->strength = head[0];
    if (d) force->delay = head[1];
    if (oldest) {
        force->direction = gmr_vec3{tail[0], tail[1], tail[2]};
        return gmr__line_applied;
    }
    if (has_algorithm) force->algorithm = (uint32_t)algorithm;
    if (tail_count == 0) return gmr__line_applied;
    switch (type) {
    case gmr_force_wind: force->direction = gmr_vec3{tail[0], tail[1], tail[2]}; break;
    case gmr_force_vortex:
        force->axis = gmr_vec3{tail[4], tail[5], tail[6]};
        force->radial_ratio = tail[7];
        force->axial_ratio = tail[8];
        [[fallthrough]];
    case gmr_force_attract:
    case gmr_force_noise:
        force->origin = gmr_vec3{tail[0], tail[1], tail[2]};
        force->radius = tail[3];
        break;
    case gmr_force_shockwave:
        force->origin = gmr_vec3{tail[0], tail[1], tail[2]};
        force->radius = tail[3];
        force->speed = tail[4];
        force->thickness = tail[5];
        break;
    }
    return gmr__line_applied;
}

gmr__line_result gmr__apply_force_graph_node_line(gmr_effect_descriptor *emitter, gmr_vector<gmr_str256> *pieces,
                                                  bool order_later) {
    if (!pieces || pieces->current_size < 8) return gmr__line_malformed;
    gmr_graph *graph = gmr__get_force_graph_by_name(emitter, &pieces->data[0]);
    if (!graph) return gmr__line_ignored;
    gmr_graph_node node;
    if (!gmr__graph_node_from_fields(&node, &pieces->data[1])) return gmr__line_malformed;
    gmr__take_graph_node(graph, &node, order_later);
    return gmr__line_applied;
}

static gmr__line_result gmr__apply_force_graph_settings_line(gmr_effect_descriptor *emitter,
                                                             gmr_vector<gmr_str256> *pieces) {
    if (!pieces || pieces->current_size < 1) return gmr__line_malformed;
    gmr_graph *graph = gmr__get_force_graph_by_name(emitter, &pieces->data[0]);
    if (!graph) return gmr__line_ignored;
    gmr_ApplyGraphSettings(graph, pieces);
    return gmr__line_applied;
}

gmr__line_result gmr__apply_property_line(gmr_effect_descriptor *d, gmr_vector<gmr_str256> *pieces) {
    if (!gmr__has_tag(d, gmr__KIND_DESCRIPTOR) || !pieces) return gmr__line_ignored;
    if (pieces->current_size < 2) return gmr__line_malformed;
    const gmr_str256 *key = &pieces->data[0];
    const uint64_t hash = gmr__key_hash(key->data, key->length());
    const uint32_t type = gmr__key_data_type(hash);
    if (type == gmr_INVALID) return gmr__line_malformed;
    gmr__set_property_text(d, key->data, key->length(), hash, type, pieces->data[1].data);
    return gmr__line_applied;
}

//-----------------------------------------------------------------------------
// [SECTION] Public appliers
//-----------------------------------------------------------------------------

void gmr_ApplyPropertyLine(gmr_effect_descriptor *descriptor, gmr_vector<gmr_str256> *pieces) {
    gmr__apply_property_line(descriptor, pieces);
}

void gmr_ApplyGraphNodeLine(gmr_effect_descriptor *descriptor, gmr_vector<gmr_str256> *pieces) {
    if (!pieces || pieces->current_size < 8) return;
    gmr__apply_graph_node(descriptor, &pieces->data[0], &pieces->data[1], gmr__graph_lines_all, false);
}

void gmr_ApplyGraphSettingsLine(gmr_effect_descriptor *descriptor, gmr_vector<gmr_str256> *pieces) {
    gmr__apply_graph_settings_line(descriptor, pieces, gmr__graph_lines_all);
}

void gmr_ApplyForceLine(gmr_effect_descriptor *emitter, gmr_vector<gmr_str256> *pieces) {
    gmr__apply_force_line(emitter, pieces);
}

void gmr_ApplyForceGraphNodeLine(gmr_effect_descriptor *emitter, gmr_vector<gmr_str256> *pieces) {
    gmr__apply_force_graph_node_line(emitter, pieces, false);
}

void gmr_ApplyForceGraphSettingsLine(gmr_effect_descriptor *emitter, gmr_vector<gmr_str256> *pieces) {
    gmr__apply_force_graph_settings_line(emitter, pieces);
}

//-----------------------------------------------------------------------------
// [SECTION] Reader state and the item stack
//-----------------------------------------------------------------------------

// One open section. A section the reader refused (opened where its kind cannot stand, or when
// memory ran out) keeps a null item so that its lines and its close pass over it.
struct gmr__open_item {
    gmr_effect_descriptor *item;
    uint32_t kind;       // the descriptor type the section opens
    uint32_t graph_sets; // the graph sets its graph lines may reach
};

struct gmr__text_reader {
    gmr_effect_library *library;
    gmr_package *package;
    gmr_shape_loader shape_loader;
    void *user_data;
    uint32_t section;
    gmr_vector<gmr__open_item> stack;
    // While a second path is read, its owner's path index points at it; this is the first one.
    gmr_effect_descriptor *second_path_owner;
    uint32_t saved_path_index;
    uint32_t next_id;
    uint64_t first_shape_hash;
    bool shape_added;
    // The names of the shapes read so far, by the hash of the name: a shape is read and decoded
    // once however many lines name it.
    gmr_storage_map<uint8_t> shape_names;
    gmr_vector<gmr_str256> pieces;
    uint32_t result;
    // The line being read belongs to a section that was refused: it is lost with it.
    bool line_lost;
    uint32_t damaged_lines;
    // The counting pass before the reading: the kinds of the sections open, as the item stack
    // would hold them, and the effects and emitters the reading would build.
    gmr_vector<uint8_t> counted_kinds;
    uint32_t item_count;
    uint32_t deep_lines; // of the damaged lines, those inside a section refused for its depth
};

static gmr__open_item *gmr__top(gmr__text_reader *r) {
    return r->stack.current_size ? &r->stack.data[r->stack.current_size - 1] : nullptr;
}

static gmr_effect_descriptor *gmr__top_item(gmr__text_reader *r) {
    gmr__open_item *top = gmr__top(r);
    return top ? top->item : nullptr;
}

static bool gmr__top_is(gmr__text_reader *r, uint32_t kind) {
    gmr__open_item *top = gmr__top(r);
    return top && top->item && top->kind == kind;
}

static void gmr__push(gmr__text_reader *r, gmr_effect_descriptor *item, uint32_t kind, uint32_t graph_sets) {
    gmr__open_item entry = {item, kind, graph_sets};
    if (!r->stack.push_back(entry)) {
        // Nothing can hold the item any more: it is given back, and its section is lost.
        if (item) gmr_FreeEffectDescriptor(item);
        r->result |= gmr_error_flag_some_data_not_loaded;
    }
}

static void gmr__refuse(gmr__text_reader *r, uint32_t kind) {
    r->result |= gmr_error_flag_some_data_not_loaded;
    gmr__push(r, nullptr, kind, 0);
}

// A section opened here would nest its item past gmr_MAX_TREE_DEPTH: it is refused with all it
// holds (a refused section keeps its place on the stack, so the depth counts it too).
static bool gmr__too_deep(gmr__text_reader *r, uint32_t kind) {
    if (r->stack.current_size < gmr_MAX_TREE_DEPTH) return false;
    gmr__refuse(r, kind);
    return true;
}

// A fresh descriptor of the library, numbered in file order; null when memory ran out.
static gmr_effect_descriptor *gmr__new_item(gmr__text_reader *r, uint32_t type) {
    gmr_effect_descriptor *d = gmr_CreateEffectDescriptor(type);
    if (!d) return nullptr;
    d->library = r->library;
    d->uid = r->next_id++;
    return d;
}

//-----------------------------------------------------------------------------
// [SECTION] Opening and closing sections
//-----------------------------------------------------------------------------

static void gmr__open_effect(gmr__text_reader *r) {
    if (gmr__too_deep(r, gmr_descriptor_effect)) return;
    gmr__open_item *top = gmr__top(r);
    const bool at_root = !top || (top->item && top->kind == gmr_descriptor_folder);
    const bool sub_effect = top && top->item && top->kind == gmr_descriptor_particle_emitter;
    if (!at_root && !sub_effect) {
        gmr__refuse(r, gmr_descriptor_effect);
        return;
    }
    gmr_effect_descriptor *effect = gmr__new_item(r, gmr_descriptor_effect);
    if (!effect) {
        gmr__refuse(r, gmr_descriptor_effect);
        return;
    }
    gmr_effect_library *library = r->library;
    if (at_root) {
        effect->property_graph_set = gmr__add_default_graph_set(library, gmr_graph_set_global);
    } else {
        // A sub-effect shares its root effect's global graphs: the first effect on the stack.
        for (uint32_t i = 0; i < r->stack.current_size; ++i) {
            const gmr__open_item *entry = &r->stack.data[i];
            if (entry->item && entry->kind == gmr_descriptor_effect) {
                effect->property_graph_set = entry->item->property_graph_set;
                break;
            }
        }
    }
    effect->transform_graph_set = gmr__add_default_graph_set(library, 3);
    gmr_AddAnimationSettings(library, effect);
    gmr_AddSpriteDataSettings(library, effect);
    gmr_AddEffectPreviewCameraSettings(library, effect);
    gmr__push(r, effect, gmr_descriptor_effect, at_root ? gmr__graph_lines_all : gmr__graph_lines_transform);
}

static void gmr__open_emitter(gmr__text_reader *r, uint32_t type) {
    if (gmr__too_deep(r, type)) return;
    if (!gmr__top_is(r, gmr_descriptor_effect)) {
        gmr__refuse(r, type);
        return;
    }
    gmr_effect_descriptor *emitter = gmr__new_item(r, type);
    if (!emitter) {
        gmr__refuse(r, type);
        return;
    }
    gmr_effect_library *library = r->library;
    // Absent keys read as cleared flags, not as a new emitter's defaults.
    emitter->state_flags = 0;
    emitter->property_flags = 0;
    emitter->ribbon_flags = 0;
    emitter->effect_flags = 0;
    emitter->emitter_properties = gmr__add_emitter_properties(library);
    if (type == gmr_descriptor_particle_emitter) {
        emitter->motion_properties = gmr_AddEmitterMotionProperties(library);
        emitter->sprite_properties = gmr__add_emitter_sprite_properties(library);
        emitter->property_graph_set = gmr__add_default_graph_set(library, gmr_graph_set_emitter);
    } else {
        emitter->motion_properties = gmr__add_ribbon_emitter_properties(library);
        emitter->property_graph_set = gmr__add_default_graph_set(library, gmr_graph_set_ribbon);
    }
    emitter->transform_graph_set = gmr__add_default_graph_set(library, 3);
    gmr__push(r, emitter, type, gmr__graph_lines_all);
}

static void gmr__open_folder(gmr__text_reader *r) {
    if (gmr__too_deep(r, gmr_descriptor_folder)) return;
    gmr__open_item *top = gmr__top(r);
    gmr_effect_descriptor *folder = nullptr;
    if (!top || (top->item && top->kind == gmr_descriptor_folder)) folder = gmr__new_item(r, gmr_descriptor_folder);
    if (!folder) {
        gmr__refuse(r, gmr_descriptor_folder);
        return;
    }
    gmr__push(r, folder, gmr_descriptor_folder, 0);
}

static void gmr__end_second_path(gmr__text_reader *r) {
    if (!r->second_path_owner) return;
    r->second_path_owner->path_index = r->saved_path_index;
    r->second_path_owner = nullptr;
    r->saved_path_index = gmr_INVALID;
}

static void gmr__begin_second_path(gmr__text_reader *r) {
    gmr_effect_descriptor *top = gmr__top_item(r);
    if (!top || !gmr_IsEmitter(top)) return;
    gmr__end_second_path(r);
    if (!gmr__library_path(r->library, top->second_path_index)) {
        const uint32_t index = gmr_AddEmitterPath(r->library);
        gmr_emitter_path *path = gmr__library_path(r->library, index);
        if (!path) return;
        path->points.current_size = 0;
        top->second_path_index = index;
    }
    r->second_path_owner = top;
    r->saved_path_index = top->path_index;
    top->path_index = top->second_path_index;
}

// The particle emitter's forces from the time before noise forces: a noise algorithm of its own
// becomes a noise force when its graphs would have moved particles.
static void gmr__convert_emitter_noise(gmr_effect_descriptor *emitter) {
    gmr_emitter_motion_properties *motion = gmr__particle_motion(emitter);
    if (!motion || motion->noise_algorithm == 0) return;
    const uint32_t algorithm = motion->noise_algorithm;
    motion->noise_algorithm = 0;
    for (uint32_t i = 0; i < motion->force_count && i < gmr_MAX_FORCES; ++i)
        if (motion->forces[i].type == gmr_force_noise) return;

    auto graph = [&](uint32_t type) {
        return gmr_GetAttributeGraph(emitter, gmr__graph_slot(type, gmr_graph_set_emitter));
    };
    bool moves = false;
    if (algorithm == 1) {
        moves = gmr_GetGraphMaxValue(graph(gmr_graph_overtime_motion_randomness)) > 0.0f;
    } else {
        const gmr_graph *turbulence = graph(gmr_graph_overtime_velocity_turbulance);
        const gmr_graph *resolution = graph(gmr_graph_overtime_noise_resolution);
        moves = gmr_GetGraphMaxValue(turbulence) > 0.0f && gmr_GetGraphMaxValue(resolution) > 0.0f;
        if (!moves && turbulence && (turbulence->flags & gmr_graph_use_bezier_sampling)) {
            const uint32_t count = turbulence->nodes.current_size;
            moves = (count >= 1 && turbulence->nodes[0].right_handle_value != 0.0f) ||
                    (count == 2 && turbulence->nodes[1].left_handle_value != 0.0f);
        }
    }
    if (!moves) return;
    gmr_emitter_force *force = gmr_AddEmitterForce(emitter, gmr_force_noise);
    if (!force) return;
    force->algorithm = algorithm;
    force->strength = 1.0f;
}

static void gmr__append_child(gmr_effect_descriptor *parent, gmr_effect_descriptor *child) {
    child->parent = parent;
    child->sibling_index = parent->children.current_size;
    parent->children.push_back(child);
}

// The nearest open effect below the top: the one a closing emitter joins.
static gmr_effect_descriptor *gmr__enclosing_effect(gmr__text_reader *r) {
    for (uint32_t i = r->stack.current_size; i-- > 0;) {
        const gmr__open_item *entry = &r->stack.data[i];
        if (entry->item && entry->kind == gmr_descriptor_effect) return entry->item;
    }
    return nullptr;
}

static void gmr__finish_emitter(gmr__text_reader *r, gmr_effect_descriptor *emitter) {
    if (r->second_path_owner == emitter) gmr__end_second_path(r);
    if (emitter->type == gmr_descriptor_ribbon_emitter && (emitter->ribbon_flags & gmr_ribbon_path_morph) &&
        !gmr__library_path(r->library, emitter->second_path_index)) {
        // Appending to the path bucket array never moves the first path.
        const gmr_emitter_path *first = gmr__library_path(r->library, emitter->path_index);
        if (first) {
            const uint32_t index = gmr_AddEmitterPath(r->library);
            gmr_emitter_path *second = gmr__library_path(r->library, index);
            if (second) {
                gmr_CopyPath(first, second);
                emitter->second_path_index = index;
            }
        }
    }
    // The library-wide compile at the end of the load compiles what this fills.
    gmr__initialise_empty_graphs(emitter, 0);
    emitter->max_life = gmr__calculate_max_particle_life(emitter);
    if (emitter->type == gmr_descriptor_particle_emitter) gmr__convert_emitter_noise(emitter);
    if (emitter->type == gmr_descriptor_ribbon_emitter) gmr_ApplyRibbonSegmentCount(emitter);
    emitter->state_flags |= gmr_state_enabled;
    gmr_effect_descriptor *effect = gmr__enclosing_effect(r);
    if (effect)
        gmr__append_child(effect, emitter);
    else
        gmr_FreeEffectDescriptor(emitter);
}

static void gmr__finish_effect(gmr__text_reader *r, gmr_effect_descriptor *effect) {
    for (uint32_t i = 0; i < effect->children.current_size; ++i) {
        gmr_effect_descriptor *child = effect->children.data[i];
        child->sibling_index = i;
        child->parent = effect;
        gmr_ReindexEffect(child);
    }
    gmr__initialise_empty_graphs(effect, 0);
    gmr__open_item *below = gmr__top(r);
    if (below && below->item)
        gmr__append_child(below->item, effect); // a folder, or the particle emitter of a sub-effect
    else
        r->library->effects.push_back(effect);
}

static void gmr__finish_folder(gmr__text_reader *r, gmr_effect_descriptor *folder) {
    gmr__open_item *below = gmr__top(r);
    if (below && below->item && below->kind == gmr_descriptor_folder)
        gmr__append_child(below->item, folder);
    else
        r->library->effects.push_back(folder);
}

static void gmr__order_set_graphs(gmr_effect_library *library, uint32_t set_index) {
    gmr_graph_set *set = gmr_GetGraphSet(library, set_index);
    for (uint32_t i = 0; set && i < set->graphs.current_size; ++i) gmr__order_graph_nodes(&set->graphs.data[i]);
}

// Puts in order the nodes the item's lines appended, before anything reads its graphs: a line
// reaches only the graphs of the item open on top, so its own sets and its forces' sets hold
// every node it took.
static void gmr__order_item_graphs(gmr__text_reader *r, gmr_effect_descriptor *item) {
    gmr_effect_library *library = r->library;
    gmr__order_set_graphs(library, item->property_graph_set);
    gmr__order_set_graphs(library, item->transform_graph_set);
    const gmr_emitter_motion_properties *motion = gmr__particle_motion(item);
    for (uint32_t i = 0; motion && i < motion->force_count && i < gmr_MAX_FORCES; ++i)
        gmr__order_set_graphs(library, motion->forces[i].graph_set);
}

// Closes the top section when it is of the kind the code closes; a close that matches nothing
// open is reported and passed over, so a damaged text cannot lift an emitter to the top level.
static void gmr__close(gmr__text_reader *r, uint32_t kind) {
    gmr__open_item *top = gmr__top(r);
    if (!top || top->kind != kind) {
        r->result |= gmr_error_flag_some_data_not_loaded;
        return;
    }
    gmr_effect_descriptor *item = top->item;
    r->stack.current_size--;
    if (!item) return;
    gmr__order_item_graphs(r, item);
    switch (kind) {
    case gmr_descriptor_effect: gmr__finish_effect(r, item); break;
    case gmr_descriptor_particle_emitter:
    case gmr_descriptor_ribbon_emitter: gmr__finish_emitter(r, item); break;
    case gmr_descriptor_folder: gmr__finish_folder(r, item); break;
    }
}

static void gmr__section_code(gmr__text_reader *r, uint32_t code) {
    r->section = code;
    switch (code) {
    case gmr_section_effect: gmr__open_effect(r); break;
    case gmr_section_emitter: gmr__open_emitter(r, gmr_descriptor_particle_emitter); break;
    case gmr_section_ribbon_emitter: gmr__open_emitter(r, gmr_descriptor_ribbon_emitter); break;
    case gmr_section_folder: gmr__open_folder(r); break;
    case gmr_section_second_path: gmr__begin_second_path(r); break;
    case gmr_section_second_path_end: gmr__end_second_path(r); break;
    case gmr_section_emitter_end: gmr__close(r, gmr_descriptor_particle_emitter); break;
    case gmr_section_ribbon_emitter_end: gmr__close(r, gmr_descriptor_ribbon_emitter); break;
    case gmr_section_effect_end: gmr__close(r, gmr_descriptor_effect); break;
    case gmr_section_folder_end: gmr__close(r, gmr_descriptor_folder); break;
    default: break;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Data lines
//-----------------------------------------------------------------------------

static void gmr__report(gmr__text_reader *r, gmr__line_result result) {
    if (result == gmr__line_malformed) r->result |= gmr_error_flag_some_data_not_loaded;
}

// The host hears of a shape whose image the package cannot give (no entry, or no bytes in it)
// through its decoder called with no bytes, so that it can name the shape; the line is dropped
// whatever the decoder leaves in the record.
static void gmr__report_shape_without_bytes(gmr__text_reader *r, gmr_image_data *image) {
    if (!r->shape_loader) return;
    image->image = nullptr;
    r->shape_loader(image->name.data, image, nullptr, 0, r->user_data);
}

static void gmr__read_shape_line(gmr__text_reader *r) {
    gmr_vector<gmr_str256> *pieces = &r->pieces;
    if (pieces->current_size < 6) {
        r->result |= gmr_error_flag_some_data_not_loaded;
        return;
    }
    // Frame count and size are 32-bit integers in the text; a larger one was never written by a
    // writer and could not be written back.
    int64_t sizes[3];
    for (uint32_t i = 0; i < 3; ++i) {
        sizes[i] = gmr__leading_integer(pieces->data[2 + i].data);
        if (sizes[i] < INT32_MIN || sizes[i] > INT32_MAX) {
            r->result |= gmr_error_flag_some_data_not_loaded;
            return;
        }
    }
    gmr_image_data image;
    memset((void *)&image, 0, sizeof(image));
    image.name.set(pieces->data[0].data);
    image.shape_index = (uint32_t)gmr__leading_integer(pieces->data[1].data);
    image.frame_count = (float)sizes[0];
    image.width = (float)sizes[1];
    image.height = (float)sizes[2];
    const int64_t filter = gmr__leading_integer(pieces->data[5].data);
    image.import_filter = filter == 1 ? 1u : 0u;

    // A later line naming a shape already read adds nothing: without this check each one would
    // hash the image's bytes and hand them to the loader again, and a few hundred bytes of lines
    // naming one large image would cost its decoding as many times.
    if (r->shape_names.get_index_by_name(image.name.data) != gmr_INVALID) return;
    const uint8_t read = 1;
    r->shape_names.insert_by_name(image.name.data, read);

    gmr_package_entry *entry = gmr_GetPackageEntry(r->package, pieces->data[0].data);
    if (!entry) {
        // An image the package does not hold drops the line; one it lists but cannot give is lost.
        if (gmr_PackageHasEntry(r->package, pieces->data[0].data)) r->result |= gmr_error_flag_error_loading_shapes;
        gmr__report_shape_without_bytes(r, &image);
        return;
    }
    const uint64_t size = entry->data.data ? entry->size : 0;
    // The shape is known by its bytes, whatever hash the line carries.
    image.image_hash = XXH64(entry->data.data, (size_t)size, 0);
    if (size == 0 || size > 0xFFFFFFFFull) {
        gmr__report_shape_without_bytes(r, &image);
        return;
    }
    if (r->shape_loader) r->shape_loader(image.name.data, &image, entry->data.data, (uint32_t)size, r->user_data);
    if (!image.image) return;
    if (!r->library->shapes.insert(image.image_hash, image)) return;
    if (!r->shape_added) {
        r->shape_added = true;
        r->first_shape_hash = image.image_hash;
    }
}

static void gmr__read_path_node(gmr__text_reader *r, gmr_effect_descriptor *item) {
    gmr_vector<gmr_str256> *pieces = &r->pieces;
    if (pieces->current_size < 3) {
        r->result |= gmr_error_flag_some_data_not_loaded;
        return;
    }
    gmr_emitter_path *path = gmr__library_path(r->library, item->path_index);
    if (!path) return;
    float p[3];
    if (!gmr__piece_floats(pieces, 0, 3, p)) {
        r->result |= gmr_error_flag_some_data_not_loaded;
        return;
    }
    path->points.push_back(gmr_vec3{p[0], p[1], p[2]});
}

static bool gmr__is_key_value_section(uint32_t section) {
    switch (section) {
    case gmr_section_effect:
    case gmr_section_emitter:
    case gmr_section_animation:
    case gmr_section_folder:
    case gmr_section_preview_camera:
    case gmr_section_ribbon_emitter:
    case gmr_section_second_path: return true;
    default: return false;
    }
}

static void gmr__data_line(gmr__text_reader *r, const char *text, uint32_t length) {
    gmr_vector<gmr_str256> *pieces = &r->pieces;
    if (r->section == gmr_section_shapes) {
        // A shape's name is a file name, which may hold "=": its line is split at commas only.
        pieces->current_size = 0;
        gmr__split_pieces(text, length, pieces, ',');
        gmr__read_shape_line(r);
        return;
    }
    // Graph lines, most of a saved library, are read where they lie when splitting would give
    // their pieces unchanged; any other line is split into pieces.
    gmr__piece_view views[16];
    uint32_t view_count = 0;
    if (r->section == gmr_section_graph_nodes || r->section == gmr_section_graph_settings) {
        view_count = gmr__comma_views(text, length, views, 16);
        if (view_count < (r->section == gmr_section_graph_nodes ? 8u : 2u)) view_count = 0;
    }
    bool key_value = false;
    if (!view_count) {
        key_value = gmr__split_data_line(text, length, pieces);
        if (pieces->current_size < 2) {
            r->result |= gmr_error_flag_some_data_not_loaded;
            return;
        }
    }
    gmr__open_item *top = gmr__top(r);
    if (!top || !top->item) {
        if (top) r->line_lost = true;
        return;
    }
    gmr_effect_descriptor *item = top->item;

    if (gmr__is_key_value_section(r->section)) {
        // A key=value section takes key=value lines only: a comma line there is damage.
        if (!key_value) {
            r->result |= gmr_error_flag_some_data_not_loaded;
            return;
        }
        gmr__report(r, gmr__apply_property_line(item, pieces));
        return;
    }
    if (view_count) {
        gmr_str256 key;
        memcpy(key.data, views[0].text, views[0].length);
        key.data[views[0].length] = 0;
        key.size = views[0].length + 1;
        if (r->section == gmr_section_graph_nodes) {
            // Each field's number ends at its comma, as it ended at its piece's end.
            const char *fields[7];
            for (uint32_t i = 0; i < 7; ++i) fields[i] = views[1 + i].text;
            gmr__report(r, gmr__apply_graph_node_texts(item, &key, fields, top->graph_sets, true));
        } else if (gmr_graph *graph = gmr__settings_line_graph(item, &key, top->graph_sets)) {
            for (uint32_t i = 0; i < view_count; ++i) gmr__apply_graph_setting(graph, views[i].text, views[i].length);
            gmr__cache_graph_oscillator(graph);
        }
        return;
    }
    switch (r->section) {
    case gmr_section_graph_nodes:
        if (pieces->current_size < 8) {
            r->result |= gmr_error_flag_some_data_not_loaded;
            return;
        }
        gmr__report(r, gmr__apply_graph_node(item, &pieces->data[0], &pieces->data[1], top->graph_sets, true));
        return;
    case gmr_section_graph_settings: gmr__apply_graph_settings_line(item, pieces, top->graph_sets); return;
    case gmr_section_path_nodes: gmr__read_path_node(r, item); return;
    case gmr_section_forces: gmr__report(r, gmr__apply_force_line(item, pieces)); return;
    case gmr_section_force_graph_nodes: gmr__report(r, gmr__apply_force_graph_node_line(item, pieces, true)); return;
    case gmr_section_force_graph_settings: gmr__apply_force_graph_settings_line(item, pieces); return;
    default: return;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Finishing a library
//-----------------------------------------------------------------------------

// Older texts kept a ribbon's clip start and end in the graphs that now hold its clip offset and
// clip size: the end becomes a size.
static void gmr__convert_clip_ends(gmr_effect_library *library) {
    const uint32_t offset_slot = gmr__graph_slot(gmr_graph_overtime_clip_offset, gmr_graph_set_ribbon);
    const uint32_t size_slot = gmr__graph_slot(gmr_graph_overtime_clip_size, gmr_graph_set_ribbon);
    if (offset_slot == gmr_INVALID || size_slot == gmr_INVALID) return;
    for (uint32_t s = 0; s < library->graph_sets.current_size; ++s) {
        gmr_graph_set *set = &library->graph_sets.data[s];
        if (set->type != gmr_graph_set_ribbon || set->graphs.current_size <= offset_slot ||
            set->graphs.current_size <= size_slot)
            continue;
        const gmr_graph *offset = &set->graphs.data[offset_slot];
        gmr_graph *size = &set->graphs.data[size_slot];
        for (uint32_t i = 0; i < size->nodes.current_size; ++i) {
            gmr_graph_node *node = &size->nodes[i];
            const float value = node->value - gmr_GetGraphValueEased(offset, node->frame);
            node->value = value > 0.0f ? value : 0.0f;
        }
    }
}

static void gmr__finish_library(gmr__text_reader *r, gmr_gpu_shape_callback gpu_shape_callback) {
    gmr_effect_library *library = r->library;
    // A text that ends inside sections still gives back every item it opened.
    if (r->stack.current_size) r->result |= gmr_error_flag_some_data_not_loaded;
    while (r->stack.current_size) gmr__close(r, gmr__top(r)->kind);

    if (r->package->header.version < GMR_PACKAGE_VERSION) {
        r->result |= gmr_error_flag_old_format_converted;
        gmr__convert_clip_ends(library);
    }
    gmr__compile_library_graphs(library);
    gmr_ReindexLibrary(library);
    if (r->shape_added) gmr_LinkEmitterShapes(library, r->first_shape_hash);
    gmr_BuildLibraryPaths(library);
    for (uint32_t i = 0; i < library->paths.current_size; ++i) gmr_BuildPath(&library->paths[i]);
    gmr__update_library_emitter_states(library);

    library->gpu_shape_callback = gpu_shape_callback;
    if (gpu_shape_callback && library->gpu_shapes) {
        library->gpu_shapes->entries.current_size = 0;
        if (library->shapes.data.current_size)
            gmr__build_gpu_shapes(&library->shapes.data, library->gpu_shapes, gpu_shape_callback);
    }
    gmr_RebuildGPUEmitterGraphs();
    library->next_id = r->next_id;
}

//-----------------------------------------------------------------------------
// [SECTION] The line loop
//-----------------------------------------------------------------------------

// The value of a line of digits alone, saturated past the 32-bit range; false for a data line.
// Every line passes through here, so each character costs one test: the value runs on unchecked
// (it may wrap after twenty digits), and whether it ever passed the 32-bit range is kept aside.
static bool gmr__section_line(const char *text, uint32_t length, uint32_t *code) {
    if (length == 0) return false;
    uint64_t value = 0, high = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t digit = (uint32_t)(unsigned char)text[i] - (uint32_t)'0';
        if (digit > 9) return false;
        value = value * 10 + digit;
        high |= value >> 32;
    }
    *code = high ? 0xFFFFFFFFu : (uint32_t)value;
    return true;
}

static thread_local uint32_t *gmr__load_progress = nullptr;

void gmr__report_load_progress(uint32_t *progress) { gmr__load_progress = progress; }

// The text read so far, in 65536ths; stored each time another step of the text is read.
static void gmr__store_load_progress(uint64_t position, uint64_t size) {
    if (!gmr__load_progress || size == 0) return;
    __atomic_store_n(gmr__load_progress, (uint32_t)((position * 65536u) / size), __ATOMIC_RELAXED);
}

// Reads one line of the text (without its line feed); true when it is the library's end code.
static bool gmr__read_line(gmr__text_reader *r, const char *line, uint64_t length) {
    // A text saved with carriage returns still reads line by line.
    if (length > 0 && line[length - 1] == '\r') --length;
    // No line of the text form comes near this; a longer one is read as far as pieces go.
    const uint32_t clipped = length > 0x7FFFFFFFull ? 0x7FFFFFFFu : (uint32_t)length;

    // A line is damaged when reading it raised a damage bit, whatever the earlier lines
    // raised: the bits are taken out for the line and put back after it.
    const uint32_t damage_bits = gmr_error_flag_some_data_not_loaded | gmr_error_flag_error_loading_shapes;
    const uint32_t earlier = r->result & damage_bits;
    r->result &= ~damage_bits;
    r->line_lost = false;
    // Only sections refused for their depth sit on the stack past the bound.
    const bool deep_before = r->stack.current_size > gmr_MAX_TREE_DEPTH;
    uint32_t code;
    bool end = false;
    if (gmr__section_line(line, clipped, &code)) {
        if (code == gmr_section_library_end) end = true;
        else gmr__section_code(r, code);
    } else {
        gmr__data_line(r, line, clipped);
    }
    if ((r->result & damage_bits) || r->line_lost) {
        r->damaged_lines++;
        if (deep_before || r->stack.current_size > gmr_MAX_TREE_DEPTH) r->deep_lines++;
    }
    r->result |= earlier;
    return end;
}

// The counting pass's view of one line: an item section opened or closed as the reading would
// open or close it, with the same depth limit and the same passing over of closes that match
// nothing open. Items the reading would refuse for where they stand still count, so the count
// is never below what the reading builds. True at the library's end code.
static bool gmr__count_line(gmr__text_reader *r, const char *line, uint64_t length) {
    if (length > 0 && line[length - 1] == '\r') --length;
    uint32_t code;
    if (!gmr__section_line(line, length > 0x7FFFFFFFull ? 0x7FFFFFFFu : (uint32_t)length, &code)) return false;
    uint32_t opened = gmr_INVALID, closed = gmr_INVALID;
    switch (code) {
    case gmr_section_library_end: return true;
    case gmr_section_effect: opened = gmr_descriptor_effect; break;
    case gmr_section_emitter: opened = gmr_descriptor_particle_emitter; break;
    case gmr_section_ribbon_emitter: opened = gmr_descriptor_ribbon_emitter; break;
    case gmr_section_folder: opened = gmr_descriptor_folder; break;
    case gmr_section_effect_end: closed = gmr_descriptor_effect; break;
    case gmr_section_emitter_end: closed = gmr_descriptor_particle_emitter; break;
    case gmr_section_ribbon_emitter_end: closed = gmr_descriptor_ribbon_emitter; break;
    case gmr_section_folder_end: closed = gmr_descriptor_folder; break;
    default: return false;
    }
    gmr_vector<uint8_t> &kinds = r->counted_kinds;
    if (opened != gmr_INVALID) {
        if (kinds.current_size < gmr_MAX_TREE_DEPTH && opened != gmr_descriptor_folder && r->item_count < UINT32_MAX)
            r->item_count++;
        // Past the depth limit only the sections' kinds are kept, for their closes to match.
        if (!kinds.push_back((uint8_t)opened)) r->item_count = UINT32_MAX;
    } else if (kinds.current_size && kinds.data[kinds.current_size - 1] == closed) {
        kinds.current_size--;
    }
    return false;
}

// What the pass over the lines does with each: read it, or count the items it opens. True ends
// the pass.
typedef bool (*gmr__line_taker)(gmr__text_reader *r, const char *line, uint64_t length);

// Reports are spaced by bytes of text, so that a reader of many short lines pays nothing for them.
static constexpr uint64_t gmr__load_report_step = 256u << 10;

// Takes the lines of a text held whole.
static void gmr__read_text(gmr__text_reader *r, const char *text, uint64_t size, gmr__line_taker take) {
    // A terminator after the last line is not part of the text.
    while (size > 0 && text[size - 1] == 0) --size;
    const bool report = take == gmr__read_line;
    uint64_t position = 0, next_report = 0;
    while (position < size) {
        if (report && position >= next_report) {
            gmr__store_load_progress(position, size);
            next_report = position + gmr__load_report_step;
        }
        const char *line = text + position;
        const char *feed = (const char *)memchr(line, '\n', (size_t)(size - position));
        const uint64_t length = feed ? (uint64_t)(feed - line) : size - position;
        position += feed ? length + 1 : length;
        if (take(r, line, length)) break;
    }
    if (report) gmr__store_load_progress(size, size);
}

// Reads the lines of an entry's `size` bytes from a file placed at their start, a piece at a time:
// the text is never held whole, only the piece and a line that runs past it. The lines are those
// of the text held whole, the terminators after the last line dropped alike. False when the file
// could not give every byte (the lines before the failure are read).
static bool gmr__read_text_file(gmr__text_reader *r, FILE *file, uint64_t size, gmr__line_taker take) {
    constexpr uint64_t piece = 1u << 20;
    const bool report = take == gmr__read_line;
    char *buffer = nullptr;
    uint64_t capacity = 0, read = 0, held = 0, next_report = 0;
    bool whole = true, ended = false;
    while (!ended && read < size) {
        if (report && read >= next_report) {
            gmr__store_load_progress(read, size);
            next_report = read + gmr__load_report_step;
        }
        const uint64_t want = size - read < piece ? size - read : piece;
        if (held + want > capacity) {
            // A line longer than what is held: room for it and the next piece.
            const uint64_t grown = held + want > 2 * capacity ? held + want : 2 * capacity;
            char *larger = (char *)gmr__allocate_storage(grown, 0);
            if (!larger) {
                whole = false;
                break;
            }
            if (held) memcpy(larger, buffer, (size_t)held);
            if (buffer) gmr__free_storage(buffer);
            buffer = larger;
            capacity = grown;
        }
        const size_t got = fread(buffer + held, 1, (size_t)want, file);
        if (got == 0) {
            whole = false;
            break;
        }
        read += got;
        const uint64_t filled = held + got;
        // Every complete line of what is held; the rest waits for the next piece.
        uint64_t position = 0;
        while (!ended) {
            const char *feed = (const char *)memchr(buffer + position, '\n', (size_t)(filled - position));
            if (!feed) break;
            const uint64_t length = (uint64_t)(feed - (buffer + position));
            ended = take(r, buffer + position, length);
            position += length + 1;
        }
        held = filled - position;
        if (held && position) memmove(buffer, buffer + position, (size_t)held);
    }
    if (!ended && whole) {
        // The last line, without a line feed, less the terminators after it.
        while (held > 0 && buffer[held - 1] == 0) --held;
        if (held) take(r, buffer, held);
    }
    if (buffer) gmr__free_storage(buffer);
    if (report) gmr__store_load_progress(size, size);
    return whole;
}

uint32_t gmr__load_effect_library_data(gmr_package *package, gmr_effect_library *library, gmr_shape_loader shape_loader,
                                       gmr_gpu_shape_callback gpu_shape_callback, void *user_data) {
    if (!gmr_IsObjectKind(package, gmr_object_kind_package) || !gmr__has_tag(library, gmr__KIND_LIBRARY))
        return gmr_error_flag_data_not_loaded;
    if (!gmr__text_data_types()) return gmr_error_flag_data_not_loaded;
    gmr__make_icospheres();
    // Only the text and the shape images it names are read; "stats.struct" is written for other
    // readers and its bytes are never used here. A package read from a path gives its text a
    // piece at a time.
    gmr_package_entry *text_entry = nullptr;
    FILE *text_file = gmr__open_package_entry_file(package, GMR_LIBRARY_TEXT_ENTRY, &text_entry);
    if (!text_file) text_entry = gmr_GetPackageEntry(package, GMR_LIBRARY_TEXT_ENTRY);
    if (!text_entry) return gmr_error_flag_data_not_loaded;

    gmr__text_reader r;
    memset((void *)&r, 0, sizeof(r));
    r.library = library;
    r.package = package;
    r.shape_loader = shape_loader;
    r.user_data = user_data;
    r.saved_path_index = gmr_INVALID;
    // An entry whose bytes the inventory places past the end of the package is data the file lost.
    for (uint32_t i = 0; i < package->entries.data.current_size; ++i)
        if (!gmr__package_entry_within(&package->entries.data.data[i], package->data_size))
            r.result |= gmr_error_flag_some_data_not_loaded;

    // The items are counted before one is built: a text of more than one load builds is refused
    // whole, before its items take their memory.
    const char *held_text = text_entry->data.data;
    const uint64_t held_size = held_text ? text_entry->size : 0;
    bool rewound = true;
    if (text_file) {
        // A file that fails part way is counted as far as it goes: the reading meets the failure
        // again and reports it, keeping the lines before it.
        gmr__read_text_file(&r, text_file, text_entry->size, gmr__count_line);
        rewound = fseeko(text_file, (off_t)text_entry->offset, SEEK_SET) == 0;
    } else {
        gmr__read_text(&r, held_text, held_size, gmr__count_line);
    }
    r.counted_kinds.free();
    library->load_item_count = r.item_count;
    library->load_item_bound = gmr_GetLoadItemBound(text_entry->size);
    if (r.item_count > library->load_item_bound) {
        r.result |= gmr_error_flag_too_many_items;
        const char *path = package->path.data && package->path.data[0] ? package->path.data : nullptr;
        printf(GMR_TOO_MANY_ITEMS_FORMAT, path ? path : GMR_TEXT_IN_MEMORY_NAME, r.item_count, library->load_item_bound);
    } else if (!rewound) {
        r.result |= gmr_error_flag_data_not_loaded;
    } else if (text_file) {
        // A text cut short while it was read is not a library: opened, its missing end would be
        // lost at the next save.
        if (!gmr__read_text_file(&r, text_file, text_entry->size, gmr__read_line)) r.result |= gmr_error_flag_data_not_loaded;
    } else {
        gmr__read_text(&r, held_text, held_size, gmr__read_line);
    }
    if (text_file) gmr__close_package_entry_file(package, text_file);
    library->load_damaged_lines = r.damaged_lines;
    library->load_deep_lines = r.deep_lines;

    gmr__finish_library(&r, gpu_shape_callback);
    r.stack.free();
    r.pieces.free();
    r.shape_names.free();
    return r.result;
}

//-----------------------------------------------------------------------------
// [SECTION] Loaders
//-----------------------------------------------------------------------------

static gmr_effect_library *gmr__load_library_package(gmr_package *package, uint32_t read_error,
                                                     gmr_effect_library *library, gmr_shape_loader shape_loader,
                                                     gmr_gpu_shape_callback gpu_shape_callback, void *user_data) {
    library->load_error = read_error;
    if (read_error == 0)
        library->load_error = gmr__load_effect_library_data(package, library, shape_loader, gpu_shape_callback, user_data);
    return library;
}

gmr_effect_library *gmr_LoadEffectLibrary(const char *path, gmr_shape_loader shape_loader,
                                          gmr_gpu_shape_callback gpu_shape_callback, void *user_data) {
    gmr_effect_library *library = gmr_CreateLibrary();
    if (!library) return nullptr;
    gmr_package *package = gmr_CreatePackage(path);
    if (!package) {
        library->load_error = gmr_error_flag_unable_to_read_file;
        return library;
    }
    // The text and the shapes it names are read through the one open of the file.
    const uint32_t read_error = gmr__load_package_holding_file(path ? path : "", package);
    gmr__load_library_package(package, read_error, library, shape_loader, gpu_shape_callback, user_data);
    gmr_FreePackage(package);
    gmr__release_free_pools();
    return library;
}

gmr_effect_library *gmr_LoadEffectLibraryFromMemory(const void *data, uint64_t size, gmr_shape_loader shape_loader,
                                                    gmr_gpu_shape_callback gpu_shape_callback, void *user_data) {
    gmr_effect_library *library = gmr_CreateLibrary();
    if (!library) return nullptr;
    gmr_package *package = gmr_CreatePackage("");
    if (!package) {
        library->load_error = gmr_error_flag_unable_to_read_file;
        return library;
    }
    package->data->assign(data, data ? size : 0);
    const uint32_t read_error = gmr_LoadPackageFromMemory(package->data, package);
    gmr__load_library_package(package, read_error, library, shape_loader, gpu_shape_callback, user_data);
    gmr_FreePackage(package);
    gmr__release_free_pools();
    return library;
}

uint32_t gmr_ValidateEffectLibraryPackage(const char *path) {
    gmr_package *package = gmr_CreatePackage(path);
    if (!package) return gmr_error_flag_unable_to_read_file;
    uint32_t result = gmr__load_package_holding_file(path ? path : "", package);
    if (result == 0 && !gmr_GetPackageEntry(package, GMR_LIBRARY_TEXT_ENTRY)) result = gmr_error_flag_data_not_loaded;
    gmr_FreePackage(package);
    return result;
}

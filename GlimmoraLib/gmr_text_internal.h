// gmr_text_internal.h - inside the library's text form: numbers written and read exactly as the
// text form spells them, line splitting into reused pieces, the key lookups, and the steps the
// reader shares with the single-line appliers and the property functions.
//
// Index
//   [SECTION] Numbers as text
//   [SECTION] Lines and pieces
//   [SECTION] Keys
//   [SECTION] Properties by key
//   [SECTION] Line appliers
//   [SECTION] Writers and the reader
#pragma once

#include "gmr_files_internal.h"
#include "gmr_graph_internal.h"
#include "gmr_paths_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] Numbers as text
//-----------------------------------------------------------------------------

// Room for any one number the writers format: "%f" of the largest float is 46 characters.
#define GMR__NUMBER_CAPACITY 64u

// "%f" of the float, byte for byte what printf writes; returns the characters written.
uint32_t gmr__format_f6(char *out, float value);
// A float as the text form writes it: "%f" when those six decimals read back to the same float,
// else the shortest fixed-notation text that does, so that a value survives a write and a read
// however small or precise it is. Non-finite values are written as "%f" writes them.
uint32_t gmr__format_float(char *out, float value);
// "%.6f" with the zeros after the point trimmed while one digit stays there (1.0, 0.25, -0.5);
// a value that six decimals would change gets the shortest fixed-notation text instead.
uint32_t gmr__format_path_coordinate(char *out, float value);
uint32_t gmr__format_i32(char *out, int32_t value);
uint32_t gmr__format_u32(char *out, uint32_t value);
uint32_t gmr__format_u64(char *out, uint64_t value);

// Whole-text parses of a value: leading white space and a sign are allowed, as the C library's
// conversions allow them, but every other character must belong to the number and the number
// must fit. An unsigned parse wraps a leading minus into the type's range, as the C library's
// unsigned conversion does (-1 gives the largest value). Floats must also be finite.
bool gmr__parse_whole_i32(const char *text, int32_t *out);
bool gmr__parse_whole_u32(const char *text, uint32_t *out);
bool gmr__parse_whole_u64(const char *text, uint64_t *out);
bool gmr__parse_whole_float(const char *text, float *out);

// The C library's lenient decimal conversion: the number at the start of the text, 0 when there
// is none, text after it ignored; values beyond the 64-bit range saturate.
int64_t gmr__leading_integer(const char *text);
// The float at the start of the text (0 when there is none); false when it is not finite.
bool gmr__leading_float(const char *text, float *out);

//-----------------------------------------------------------------------------
// [SECTION] Lines and pieces
//-----------------------------------------------------------------------------

// A line being written: the longest line the writers make (a vortex force line of fifteen
// numbers) fits several times over; anything past the capacity is cut, never overrun.
#define GMR__LINE_CAPACITY 2048u

struct gmr__text_line {
    char text[GMR__LINE_CAPACITY];
    uint32_t length;

    void clear() { length = 0; }
    void put(const char *s, uint32_t n) {
        if (n > GMR__LINE_CAPACITY - 1 - length) n = GMR__LINE_CAPACITY - 1 - length;
        memcpy(text + length, s, n);
        length += n;
    }
    void put(const char *s) { put(s, (uint32_t)strlen(s)); }
    void put_char(char c) {
        if (length < GMR__LINE_CAPACITY - 1) text[length++] = c;
    }
    void put_f(float v) {
        char number[GMR__NUMBER_CAPACITY];
        put(number, gmr__format_float(number, v));
    }
    void put_i(int32_t v) {
        char number[GMR__NUMBER_CAPACITY];
        put(number, gmr__format_i32(number, v));
    }
    void put_u(uint32_t v) {
        char number[GMR__NUMBER_CAPACITY];
        put(number, gmr__format_u32(number, v));
    }
    void put_u64(uint64_t v) {
        char number[GMR__NUMBER_CAPACITY];
        put(number, gmr__format_u64(number, v));
    }
};

// Appends the text and a line feed, keeping the stream terminated as gmr_stream::appendf_line does.
void gmr__stream_append_line(gmr_stream *stream, const char *text, uint32_t length);
inline void gmr__stream_append_line(gmr_stream *stream, const gmr__text_line *line) {
    gmr__stream_append_line(stream, line->text, line->length);
}

// A section code on a line of its own, and "key=value" lines in the text form's number formats:
// the lines every writer of a library text is made of.
void gmr__stream_code(gmr_stream *stream, uint32_t code);
void gmr__key_float(gmr_stream *stream, const char *key, float value);
void gmr__key_int(gmr_stream *stream, const char *key, int32_t value);

// Appends the pieces of the text between delimiters, by the rule of gmr_SplitString (a delimiter
// met while the current piece is empty is kept as a character, zero bytes are dropped, a piece
// keeps 255 characters), writing each piece straight into the vector's storage.
void gmr__split_pieces(const char *text, uint32_t length, gmr_vector<gmr_str256> *pieces, char delimiter);
// The text form's split of a data line into `pieces` (emptied first): a key=value line into its
// key, up to the first "=" after a key character, and its value, the whole rest (which may be
// empty or hold "="); any other line at ",". True for a key=value line. A key holds no ",".
bool gmr__split_data_line(const char *text, uint32_t length, gmr_vector<gmr_str256> *pieces);
// Splits a C string into at most `capacity` pieces of `out` by the same rule, allocating
// nothing; returns how many pieces the whole text has (more than capacity when it has more).
uint32_t gmr__split_fixed(const char *text, char delimiter, gmr_str256 *out, uint32_t capacity);

//-----------------------------------------------------------------------------
// [SECTION] Keys
//-----------------------------------------------------------------------------

inline uint64_t gmr__key_hash(const char *key, uint32_t length) { return XXH64(key, length, 0); }

// The library's data-type dictionary, filled on first use; null when memory ran out.
gmr_data_type_dictionary *gmr__text_data_types(void);
// The type of a key of the text form by its hash, or gmr_INVALID.
uint32_t gmr__key_data_type(uint64_t hash);
// The slot of a graph key (the hash of the whole key) in its set, or gmr_INVALID.
uint32_t gmr__graph_key_slot(uint64_t hash);

//-----------------------------------------------------------------------------
// [SECTION] Properties by key
//-----------------------------------------------------------------------------

// The typed setters behind gmr_SetPropertyFromText; a key the setter does not know, or one of
// another kind, changes nothing.
void gmr__set_float_property(gmr_effect_descriptor *descriptor, const char *key, float value);
void gmr__set_bool_property(gmr_effect_descriptor *descriptor, const char *key, gmr_bool value);
void gmr__set_int_property(gmr_effect_descriptor *descriptor, const char *key, int32_t value);
void gmr__set_uint_property(gmr_effect_descriptor *descriptor, const char *key, uint32_t value);

// gmr_SetPropertyFromText with the key already measured and hashed and its type looked up.
void gmr__set_property_text(gmr_effect_descriptor *descriptor, const char *key, uint32_t key_length, uint64_t hash,
                            uint32_t data_type, const char *value);

//-----------------------------------------------------------------------------
// [SECTION] Line appliers
//-----------------------------------------------------------------------------

// Which of an item's graph sets a graph line may reach: a sub-effect shares its root effect's
// global graphs, which the root's own lines fill, so its lines reach only its transform graphs.
enum : uint32_t {
    gmr__graph_lines_property = 1,
    gmr__graph_lines_transform = 2,
    gmr__graph_lines_all = 3,
};

// What applying a line did: malformed lines are the ones the reader reports with bit 16.
enum gmr__line_result : uint32_t {
    gmr__line_applied = 0,
    gmr__line_ignored = 1,
    gmr__line_malformed = 2,
};

// A node from seven fields: frame, value, curve flag, left handle x and y, right handle x and y.
// False (the node untouched) when a number is not finite.
bool gmr__graph_node_from_fields(gmr_graph_node *node, const gmr_str256 *fields);
gmr_bool gmr__graph_node_from_pieces(gmr_graph_node *node, gmr_vector<gmr_str256> *pieces);

// Graph node line steps: key checks, graph lookup with the item's prefix, node added. With
// `order_later` the node is only appended, and the caller orders the graph once all its lines are
// in (gmr__order_graph_nodes); otherwise the graph is in order on return.
gmr__line_result gmr__apply_graph_node(gmr_effect_descriptor *descriptor, const gmr_str256 *key,
                                       const gmr_str256 *fields, uint32_t graph_sets, bool order_later);
gmr__line_result gmr__apply_graph_settings_line(gmr_effect_descriptor *descriptor, gmr_vector<gmr_str256> *pieces,
                                                uint32_t graph_sets);
gmr__line_result gmr__apply_force_line(gmr_effect_descriptor *emitter, gmr_vector<gmr_str256> *pieces);
gmr__line_result gmr__apply_force_graph_node_line(gmr_effect_descriptor *emitter, gmr_vector<gmr_str256> *pieces,
                                                  bool order_later);
gmr__line_result gmr__apply_property_line(gmr_effect_descriptor *descriptor, gmr_vector<gmr_str256> *pieces);

//-----------------------------------------------------------------------------
// [SECTION] Writers and the reader
//-----------------------------------------------------------------------------

// The walk over an emitter's force graphs: settings lines (settings = 1) or node lines (0).
void gmr__stream_force_graphs(gmr_effect_descriptor *emitter, gmr_stream *stream, gmr_bool settings);

// Reads the package's library text into the library; returns the gmr_error_flags. The package
// stays the caller's.
uint32_t gmr__load_effect_library_data(gmr_package *package, gmr_effect_library *library, gmr_shape_loader shape_loader,
                                       gmr_gpu_shape_callback gpu_shape_callback, void *user_data);

// Loads on the calling thread report how far their reader has come through the library text in
// `*progress`, in 65536ths (stored atomically and relaxed, for another thread to read); null
// stops the reports. The calling thread's own setting: other threads' loads report nothing.
void gmr__report_load_progress(uint32_t *progress);

// gmr_settings.cpp - typed key=value records and the settings files made of them: one
// "key=value" line per record, in the order the keys were first stored.
//
// Index
//   [SECTION] Setters
//   [SECTION] Getters
//   [SECTION] Reading values
//   [SECTION] Loading
//   [SECTION] Saving

#include "gmr_text_internal.h"

#include <stdlib.h>

typedef gmr_storage_map<gmr_data_entry> gmr_settings_map;

// Longest key and string value a record holds; a line is read back whole only within these.
#define GMR_SETTINGS_KEY_MAX 63u
#define GMR_SETTINGS_VALUE_MAX 511u

//-----------------------------------------------------------------------------
// [SECTION] Setters
//-----------------------------------------------------------------------------

// A key that could not be read back from its own line is refused: too long, empty, or holding a
// character that ends the key or the line.
static bool gmr__settings_key_valid(const char *key)
{
    if (!key || !key[0]) return false;
    size_t length = strnlen(key, GMR_SETTINGS_KEY_MAX + 1);
    if (length > GMR_SETTINGS_KEY_MAX) return false;
    return strcspn(key, "=\r\n") == length;
}

static bool gmr__new_record(gmr_data_entry *record, uint32_t type, const char *key)
{
    if (!gmr__settings_key_valid(key)) return false;
    memset((void *)record, 0, sizeof(*record));
    record->type = type;
    record->key.set(key);
    return true;
}

static gmr_bool gmr__store_record(gmr_settings_map *map, const gmr_data_entry *record)
{
    return map->insert(gmr__xxh64_hash(&map->hash_state, record->key.data, record->key.length(), 0), *record) ? 1 : 0;
}

// Length of the text once trailing CR, LF and NUL characters are gone.
static size_t gmr__trimmed_length(const char *text, size_t length)
{
    while (length && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == 0)) --length;
    return length;
}

gmr_bool gmr_SetDataEntryString(gmr_settings_map *map, const char *key, const char *text)
{
    gmr_data_entry record;
    if (!map || !gmr__new_record(&record, gmr_data_type_string, key)) return 0;
    if (!text) text = "";
    size_t length = gmr__trimmed_length(text, strnlen(text, GMR_SETTINGS_VALUE_MAX + 3));
    // A line break inside the value would end its line early and turn the rest into a line of its
    // own when the file is read.
    if (length > GMR_SETTINGS_VALUE_MAX || memchr(text, '\n', length) || memchr(text, '\r', length)) return 0;
    memcpy(record.string_value.data, text, length);
    record.string_value.data[length] = 0;
    record.string_value.size = (uint32_t)length + 1;
    return gmr__store_record(map, &record);
}

gmr_bool gmr_SetDataEntryInt(gmr_settings_map *map, const char *key, int32_t value)
{
    gmr_data_entry record;
    if (!map || !gmr__new_record(&record, gmr_data_type_int, key)) return 0;
    record.int_value = value;
    record.bool_value = value != 0;
    return gmr__store_record(map, &record);
}

gmr_bool gmr_SetDataEntryFloat(gmr_settings_map *map, const char *key, float value)
{
    gmr_data_entry record;
    if (!map || !gmr__new_record(&record, gmr_data_type_float, key)) return 0;
    record.float_value = value;
    return gmr__store_record(map, &record);
}

gmr_bool gmr_SetDataEntryBool(gmr_settings_map *map, const char *key, bool value)
{
    gmr_data_entry record;
    if (!map || !gmr__new_record(&record, gmr_data_type_bool, key)) return 0;
    record.bool_value = value ? 1 : 0;
    record.int_value = value ? 1 : 0;
    return gmr__store_record(map, &record);
}

gmr_bool gmr_SetDataEntryColor(gmr_settings_map *map, const char *key, uint32_t value)
{
    gmr_data_entry record;
    if (!map || !gmr__new_record(&record, gmr_data_type_color, key)) return 0;
    record.color_value = value;
    record.int_value = (int32_t)value;
    record.bool_value = value != 0;
    return gmr__store_record(map, &record);
}

//-----------------------------------------------------------------------------
// [SECTION] Getters
//-----------------------------------------------------------------------------

gmr_bool gmr__has_setting(gmr_settings_map *map, const char *key)
{
    return map && key && map->get_index_by_name(key) != gmr_INVALID;
}

uint32_t gmr__get_setting_color(gmr_settings_map *map, const char *key)
{
    const gmr_data_entry *record = map && key ? map->get_by_name(key) : nullptr;
    return record ? record->color_value : 0;
}

float gmr__get_setting_float(gmr_settings_map *map, const char *key)
{
    const gmr_data_entry *record = map && key ? map->get_by_name(key) : nullptr;
    return record ? record->float_value : 0.0f;
}

const char *gmr__get_setting_string(gmr_settings_map *map, const char *key)
{
    const gmr_data_entry *record = map && key ? map->get_by_name(key) : nullptr;
    return record ? record->string_value.data : "";
}

//-----------------------------------------------------------------------------
// [SECTION] Reading values
//-----------------------------------------------------------------------------

static bool gmr__is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The leading decimal integer after blanks and an optional sign; what follows is ignored, text
// without digits gives 0, and values beyond 32 bits stop at the nearest end of the range.
static int32_t gmr__parse_int(const char *text)
{
    while (gmr__is_blank(*text)) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > (int64_t)INT32_MAX + 1) value = (int64_t)INT32_MAX + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return (int32_t)value;
}

// The leading unsigned decimal integer after blanks and an optional "+"; a sign of "-" or text
// without digits gives 0, and values beyond 32 bits stop at the largest.
static uint32_t gmr__parse_uint(const char *text)
{
    while (gmr__is_blank(*text)) ++text;
    if (*text == '+') ++text;
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (uint64_t)(*text - '0');
        if (value > UINT32_MAX) value = UINT32_MAX;
    }
    return (uint32_t)value;
}

//-----------------------------------------------------------------------------
// [SECTION] Loading
//-----------------------------------------------------------------------------

// The two pieces of a "key=value" line, each NUL-free and terminated.
struct gmr__settings_line {
    char key[GMR_SETTINGS_KEY_MAX + 1];
    uint32_t key_length;
    char value[GMR_SETTINGS_VALUE_MAX + 1];
    uint32_t value_length;
};

// Splits at the first "=" after the key's first character: a key never holds "=" (the setters
// refuse one), so everything past it is the value, further "=" included, and the value may be
// empty. NUL bytes are dropped. False without an "=" there, or for a key or value longer than a
// record holds.
static bool gmr__split_settings_line(const char *text, uint64_t length, gmr__settings_line *line)
{
    uint32_t key_length = 0, value_length = 0;
    bool in_value = false;
    for (uint64_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c == 0) continue;
        if (!in_value && c == '=' && key_length > 0) {
            in_value = true;
        } else if (!in_value) {
            if (key_length == GMR_SETTINGS_KEY_MAX) return false;
            line->key[key_length++] = c;
        } else {
            if (value_length == GMR_SETTINGS_VALUE_MAX) return false;
            line->value[value_length++] = c;
        }
    }
    if (!in_value) return false;
    line->key_length = key_length;
    line->value_length = value_length;
    line->key[key_length] = 0;
    line->value[value_length] = 0;
    return true;
}

// Applies one line: a registered key of a type the file carries replaces its record.
static void gmr__apply_settings_line(gmr_data_type_dictionary *dictionary, gmr_settings_map *map, const char *text,
                                     uint64_t length)
{
    gmr__settings_line line;
    if (!gmr__split_settings_line(text, length, &line)) return;
    uint32_t index = dictionary->map.get_index_by_name(line.key, line.key_length);
    if (index == gmr_INVALID) return;
    uint32_t type = dictionary->map.data.data[index];

    gmr_data_entry record;
    memset((void *)&record, 0, sizeof(record));
    record.type = type;
    memcpy(record.key.data, line.key, line.key_length + 1);
    record.key.size = line.key_length + 1;
    switch (type) {
    case gmr_data_type_string: {
        uint32_t kept = (uint32_t)gmr__trimmed_length(line.value, line.value_length);
        memcpy(record.string_value.data, line.value, kept);
        record.string_value.size = kept + 1;
        break;
    }
    case gmr_data_type_int:
        record.int_value = gmr__parse_int(line.value);
        record.bool_value = record.int_value != 0;
        break;
    case gmr_data_type_float:
        record.float_value = strtof(line.value, nullptr);
        break;
    case gmr_data_type_bool:
        record.bool_value = gmr__parse_int(line.value) != 0;
        record.int_value = record.bool_value;
        break;
    case gmr_data_type_color:
        record.color_value = gmr__parse_uint(line.value);
        record.int_value = (int32_t)record.color_value;
        record.bool_value = record.color_value != 0;
        break;
    default:
        return;
    }
    map->insert(gmr__xxh64_hash(&map->hash_state, line.key, line.key_length, 0), record);
}

gmr_bool gmr_LoadSettingsFromMemory(gmr_data_type_dictionary *dictionary, gmr_settings_map *map, const void *data,
                                    uint64_t size)
{
    if (!dictionary || !map || (size && !data)) return 0;
    const char *bytes = (const char *)data;
    // Every line is taken whole, up to its line feed; a longer line than a record can hold is
    // skipped rather than read as two.
    for (uint64_t start = 0; start < size;) {
        const char *text = bytes + start;
        const char *feed = (const char *)memchr(text, '\n', (size_t)(size - start));
        uint64_t length = feed ? (uint64_t)(feed - text) : size - start;
        gmr__apply_settings_line(dictionary, map, text, length);
        start += length + 1;
    }
    return 1;
}

gmr_bool gmr_LoadSettingsFile(gmr_data_type_dictionary *dictionary, gmr_settings_map *map, const char *path)
{
    if (!dictionary || !map) return 0;
    gmr_stream file;
    memset((void *)&file, 0, sizeof(file));
    int64_t read = gmr__read_whole_file(path, &file);
    if (read < 0) return 0;
    gmr_bool loaded = gmr_LoadSettingsFromMemory(dictionary, map, file.data, (uint64_t)read);
    gmr__stream_free(&file);
    return loaded;
}

//-----------------------------------------------------------------------------
// [SECTION] Saving
//-----------------------------------------------------------------------------

// Hands every record's line to `write` in map order; false when a record does not fit its line.
template <typename Write> static bool gmr__emit_settings(gmr_settings_map *map, Write &&write)
{
    // A record's line is at most a 63-character key, "=", a 511-character value and the feed.
    char line[GMR_SETTINGS_KEY_MAX + GMR_SETTINGS_VALUE_MAX + 8];
    for (uint32_t i = 0; i < map->data.current_size; ++i) {
        const gmr_data_entry &record = map->data.data[i];
        int length = 0;
        switch (record.type) {
        case gmr_data_type_string:
            length = snprintf(line, sizeof(line), "%s=%s\n", record.key.data, record.string_value.data);
            break;
        case gmr_data_type_int:
            length = snprintf(line, sizeof(line), "%s=%i\n", record.key.data, record.int_value);
            break;
        case gmr_data_type_float: {
            char number[GMR__NUMBER_CAPACITY];
            gmr__format_float(number, record.float_value);
            length = snprintf(line, sizeof(line), "%s=%s\n", record.key.data, number);
            break;
        }
        case gmr_data_type_bool:
            length = snprintf(line, sizeof(line), "%s=%s\n", record.key.data, record.bool_value ? "1" : "0");
            break;
        case gmr_data_type_color:
            length = snprintf(line, sizeof(line), "%s=%u\n", record.key.data, record.color_value);
            break;
        default:
            length = snprintf(line, sizeof(line), "%s=\n", record.key.data);
            break;
        }
        // Records only come from the setters and the reader, which keep within the line; a
        // record changed in place beyond that is a fault of its owner, and the save fails rather
        // than write a cut line.
        if (length < 0 || (size_t)length >= sizeof(line)) return false;
        if (!write(line, (uint64_t)length)) return false;
    }
    return true;
}

gmr_stream *gmr_SaveSettingsToMemory(gmr_settings_map *map)
{
    if (!map) return nullptr;
    gmr_stream *stream = gmr_CreateStream();
    if (!stream) return nullptr;
    // A text stream: its size counts the terminator after the last line.
    bool written = gmr__emit_settings(map, [stream](const char *line, uint64_t length) {
        return stream->appendf("%s", line) == (int32_t)length;
    });
    if (!written) {
        gmr_FreeStream(stream);
        return nullptr;
    }
    return stream;
}

gmr_bool gmr_SaveSettingsFile(gmr_settings_map *map, const char *path)
{
    if (!map || !path || !path[0]) return 0;
    gmr_file_replacement file;
    if (!gmr__begin_file_replacement(&file, path)) return 0;
    bool written = gmr__emit_settings(map, [&file](const char *line, uint64_t length) {
        gmr__write_replacement(&file, line, length);
        return true;
    });
    if (!written) file.failed = true;
    return gmr__finish_file_replacement(&file) ? 1 : 0;
}

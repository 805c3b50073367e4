// Fuzz target: a settings file from anywhere, read from memory over a map of defaults as the editor
// reads its configuration (the file reader hands its bytes to the same reader). Reading never adds
// a record of a key it does not know, keeps every record's text terminated and within its field,
// and a text saved from a map reads back over that map without changing it: saving it again gives
// the same bytes.
#include "fuzz_support.h"

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "settings fuzz: %s\n", what);
        abort();
    }
}

// Keys of every type; the last three are registered without defaults, and the file may name them.
const struct {
    const char *key;
    uint32_t type;
} kKeys[] = {
    {"title", gmr_data_type_string}, {"max_threads", gmr_data_type_int}, {"ui_scale", gmr_data_type_float},
    {"sync_refresh_rate", gmr_data_type_bool}, {"background_color", gmr_data_type_color},
    {"recent_file", gmr_data_type_string}, {"seed", gmr_data_type_uint}, {"camera", gmr_data_type_float3},
    {"late_string", gmr_data_type_string},
};
constexpr uint32_t kKeysWithDefaults = 6;

gmr_data_type_dictionary &dictionary()
{
    static gmr_data_type_dictionary *made = [] {
        auto *d = new gmr_data_type_dictionary{};
        for (const auto &k : kKeys) d->map.insert(XXH64(k.key, strlen(k.key), 0), k.type);
        d->initialised = 1;
        return d;
    }();
    return *made;
}

void store_defaults(gmr_storage_map<gmr_data_entry> *map)
{
    gmr_SetDataEntryString(map, "title", "Glimmora");
    gmr_SetDataEntryInt(map, "max_threads", 4);
    gmr_SetDataEntryFloat(map, "ui_scale", 1.25f);
    gmr_SetDataEntryBool(map, "sync_refresh_rate", true);
    gmr_SetDataEntryColor(map, "background_color", 0xFF202020u);
    gmr_SetDataEntryString(map, "recent_file", "");
}

void check_records(gmr_storage_map<gmr_data_entry> *map)
{
    check(map->size() >= kKeysWithDefaults && map->size() <= sizeof(kKeys) / sizeof(kKeys[0]),
          "the read added records of keys it does not know");
    for (uint32_t i = 0; i < map->size(); ++i) {
        const gmr_data_entry &record = map->data.data[i];
        size_t key = strnlen(record.key.data, sizeof(record.key.data));
        check(key < sizeof(record.key.data) && key > 0 && record.key.size == key + 1, "a key lost its terminator or size");
        size_t text = strnlen(record.string_value.data, sizeof(record.string_value.data));
        check(text < sizeof(record.string_value.data) && record.string_value.length() == text,
              "a string value lost its terminator or size");
        // A line feed would end the value's line early; a CR inside a value is an ordinary character.
        check(!strchr(record.string_value.data, '\n'), "a string value holds a line feed");
        check(record.bool_value <= 1, "a bool is neither 0 nor 1");
    }
}

// Stores every record as it is, as a host restoring saved values would.
void copy_records(gmr_storage_map<gmr_data_entry> *from, gmr_storage_map<gmr_data_entry> *to)
{
    for (uint32_t i = 0; i < from->size(); ++i) {
        const gmr_data_entry &record = from->data.data[i];
        check(to->insert(XXH64(record.key.data, record.key.length(), 0), record) != nullptr, "no memory for a copy");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    gmr_fuzz::start_library();
    gmr_data_type_dictionary &keys = dictionary(); // made once, before the first measurement
    gmr_fuzz::MemoryGuard guard;
    gmr_storage_map<gmr_data_entry> map{}, reread{};
    store_defaults(&map);
    check(gmr_LoadSettingsFromMemory(&keys, &map, data, size) == 1, "readable bytes did not load");
    check_records(&map);

    // An empty string cannot be told from a missing value in the file, so the map read back over
    // must start from the values saved rather than from the defaults.
    gmr_stream *first = gmr_SaveSettingsToMemory(&map);
    check(first != nullptr, "the settings did not save");
    copy_records(&map, &reread);
    check(gmr_LoadSettingsFromMemory(&keys, &reread, first->data, first->size) == 1, "a saved text did not load");
    gmr_stream *second = gmr_SaveSettingsToMemory(&reread);
    check(second != nullptr, "the settings did not save twice");
    check(first->size == second->size && memcmp(first->data, second->data, first->size) == 0,
          "a saved text does not read back to itself");

    gmr_FreeStream(first);
    gmr_FreeStream(second);
    map.free();
    reread.free();
    return 0;
}

// Settings files: the typed records the setters make, the getters, the line grammar on small
// fixtures, round trips, and saves that fail without losing the old file.

#include <gtest/gtest.h>

#include <random>

#include "files_test_support.h"
#include "foundation_fixture.h"

namespace {

// The dictionary says which keys a file may set and with what type, while the map holds the
// records themselves. The setters take only the map, so a test can store keys the dictionary does
// not know; the readers take both.
class Settings : public StartedLibrary
{
protected:
    TempFolder folder;
    gmr_data_type_dictionary dictionary{};
    gmr_storage_map<gmr_data_entry> map{};
    std::vector<gmr_storage_map<gmr_data_entry> *> extra_maps;

    void SetUp() override
    {
        StartedLibrary::SetUp();
        // The types of seed and corner are ones the readers skip, so these two keys test
        // registered keys that still cannot be loaded from a file.
        const std::pair<const char *, uint32_t> keys[] = {
            {"title", gmr_data_type_string}, {"count", gmr_data_type_int},   {"scale", gmr_data_type_float},
            {"enabled", gmr_data_type_bool}, {"tint", gmr_data_type_color},  {"seed", gmr_data_type_uint},
            {"corner", gmr_data_type_float3}, {"other", gmr_data_type_string},
        };
        // The hash covers the key without its terminator, with seed 0. Keys must be hashed this
        // way for a later lookup by name to find them.
        for (const auto &[key, type] : keys) dictionary.map.insert(gmr__xxh64_hash(&dictionary.map.hash_state, key, strlen(key), 0), type);
        dictionary.initialised = 1;
    }
    void TearDown() override
    {
        // The maps are freed before the base class tears down, the reverse of the order in SetUp.
        dictionary.map.free();
        map.free();
        for (auto *extra : extra_maps) extra->free();
        StartedLibrary::TearDown();
    }

    // Tests rely on both the order and the number of these five records. The keys seed, corner and
    // other get no default here.
    void store_defaults(gmr_storage_map<gmr_data_entry> *target)
    {
        gmr_SetDataEntryString(target, "title", "untitled");
        gmr_SetDataEntryInt(target, "count", 4);
        gmr_SetDataEntryFloat(target, "scale", 1.5f);
        gmr_SetDataEntryBool(target, "enabled", false);
        gmr_SetDataEntryColor(target, "tint", 0xFF00FF00u);
    }
    // Reads the text through a file and, from the same starting records, from memory: both
    // readers must end with the same records in the same order.
    bool load_text(const std::string &text, gmr_storage_map<gmr_data_entry> *target = nullptr)
    {
        gmr_storage_map<gmr_data_entry> *into = target ? target : &map;
        gmr_storage_map<gmr_data_entry> from_memory{};
        // The copy has to be taken before the file is read, since that read changes the target in
        // place.
        from_memory.indexes.assign(into->indexes);
        from_memory.data.assign(into->data);
        EXPECT_TRUE(gmr_LoadSettingsFromMemory(&dictionary, &from_memory, text.data(), text.size()));

        std::string path = folder.file("config.cfg");
        WriteText(path, text);
        bool loaded = gmr_LoadSettingsFile(&dictionary, into, path.c_str());
        EXPECT_EQ(from_memory.size(), into->size());
        // Stopping at the shorter map keeps a size mismatch from reading past the end. Whole
        // records are compared, so both readers must also leave the same bytes in unused fields
        // and behind the ends of strings.
        for (uint32_t i = 0; i < from_memory.size() && i < into->size(); ++i)
            EXPECT_EQ(memcmp(&from_memory.data.data[i], &into->data.data[i], sizeof(gmr_data_entry)), 0)
                << "record " << i << " differs between the file and memory readers";
        from_memory.free();
        // This is the file reader's result; the memory reader's was already checked above.
        return loaded;
    }
    // Walks the records in storage order, which is the order in which keys were first stored,
    // because storing a key again reuses its slot.
    std::vector<std::string> keys_in_order(gmr_storage_map<gmr_data_entry> *target)
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < target->size(); ++i) out.push_back(target->data.data[i].key.data);
        return out;
    }
};

//-----------------------------------------------------------------------------
// Records, setters and getters
//-----------------------------------------------------------------------------

TEST_F(Settings, SettersFillTheFieldsOfTheirType)
{
    ASSERT_TRUE(gmr_SetDataEntryString(&map, "s", "text\r\n"));
    ASSERT_TRUE(gmr_SetDataEntryInt(&map, "i", -3));
    ASSERT_TRUE(gmr_SetDataEntryFloat(&map, "f", 0.25f));
    ASSERT_TRUE(gmr_SetDataEntryBool(&map, "b", true));
    ASSERT_TRUE(gmr_SetDataEntryColor(&map, "c", 0x80FF0000u));
    ASSERT_TRUE(gmr_SetDataEntryInt(&map, "zero", 0));

    struct Expect {
        const char *key;
        uint32_t type;
        int32_t int_value;
        uint32_t color_value;
        uint8_t bool_value;
        float float_value;
        const char *string_value;
    };
    // Some setters fill more than their own field. An integer also sets the bool, so -3 gives 1
    // and 0 gives 0; a bool also sets the integer; a colour puts the same bits in the integer and
    // sets the bool. A float leaves the integer and the bool at zero, even for 0.25.
    const Expect expected[] = {
        {"s", gmr_data_type_string, 0, 0, 0, 0.0f, "text"},
        {"i", gmr_data_type_int, -3, 0, 1, 0.0f, ""},
        {"f", gmr_data_type_float, 0, 0, 0, 0.25f, ""},
        {"b", gmr_data_type_bool, 1, 0, 1, 0.0f, ""},
        {"c", gmr_data_type_color, (int32_t)0x80FF0000u, 0x80FF0000u, 1, 0.0f, ""},
        {"zero", gmr_data_type_int, 0, 0, 0, 0.0f, ""},
    };
    ASSERT_EQ(map.size(), std::size(expected));
    for (const Expect &e : expected) {
        SCOPED_TRACE(e.key);
        gmr_data_entry *record = map.get_by_name(e.key);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->type, e.type);
        EXPECT_STREQ(record->key.data, e.key);
        // The stored size counts the terminator: "zero" has size 5.
        EXPECT_EQ(record->key.size, strlen(e.key) + 1);
        EXPECT_EQ(record->int_value, e.int_value);
        EXPECT_EQ(record->color_value, e.color_value);
        EXPECT_EQ(record->bool_value, e.bool_value);
        EXPECT_EQ(record->float_value, e.float_value);
        EXPECT_STREQ(record->string_value.data, e.string_value);
    }
    EXPECT_EQ(gmr__get_setting_color(&map, "c"), 0x80FF0000u);
    EXPECT_EQ(gmr__get_setting_float(&map, "f"), 0.25f);
    EXPECT_STREQ(gmr__get_setting_string(&map, "s"), "text");
}

TEST_F(Settings, StoringAKeyAgainReplacesItInPlace)
{
    store_defaults(&map);
    // Count was the integer 4. The new float record takes its second place, and the old 4 must not
    // linger in the integer field.
    gmr_SetDataEntryFloat(&map, "count", 9.0f);
    EXPECT_EQ(keys_in_order(&map), (std::vector<std::string>{"title", "count", "scale", "enabled", "tint"}));
    EXPECT_EQ(map.get_by_name("count")->type, (uint32_t)gmr_data_type_float);
    EXPECT_EQ(map.get_by_name("count")->int_value, 0) << "a fresh record";
}

TEST_F(Settings, AbsentKeysGiveNothing)
{
    // The typed getters answer an absent key with zero or an empty string, never null, so a caller
    // who must tell "absent" from "zero" has to ask gmr__has_setting or get_by_name.
    EXPECT_FALSE(gmr__has_setting(&map, "missing"));
    EXPECT_EQ(map.get_by_name("missing"), nullptr);
    EXPECT_EQ(gmr__get_setting_color(&map, "missing"), 0u);
    EXPECT_EQ(gmr__get_setting_float(&map, "missing"), 0.0f);
    EXPECT_STREQ(gmr__get_setting_string(&map, "missing"), "");
    gmr_SetDataEntryInt(&map, "present", 1);
    EXPECT_TRUE(gmr__has_setting(&map, "present"));
}

TEST_F(Settings, SettersRefuseWhatCouldNotBeReadBack)
{
    // The longest key is 63 characters and the longest value 511, which with their terminators
    // fill 64 and 512 bytes. Each limit is tried at the last length that fits and at the first
    // that does not.
    const std::string key63(63, 'k'), key64(64, 'k'), text511(511, 'v'), text512(512, 'v');
    EXPECT_TRUE(gmr_SetDataEntryString(&map, key63.c_str(), text511.c_str()));
    // The value is 513 characters long here, so the line end must be cut off before the length is
    // checked.
    EXPECT_TRUE(gmr_SetDataEntryString(&map, "trimmed", (text511 + "\r\n").c_str())) << "the line end is not kept";
    EXPECT_STREQ(gmr__get_setting_string(&map, "trimmed"), text511.c_str());
    // Counted after the accepted stores, so that the refusals below can be shown to add no record.
    const uint32_t stored = map.size();

    EXPECT_FALSE(gmr_SetDataEntryInt(&map, key64.c_str(), 1));
    EXPECT_FALSE(gmr_SetDataEntryString(&map, "long", text512.c_str()));
    // A line feed inside the value would be saved as two lines. Unlike one at the end, it cannot
    // be trimmed away.
    EXPECT_FALSE(gmr_SetDataEntryString(&map, "broken", "two\nlines"));
    // The key ends at the first =, so a saved "a=b=1" would come back as key a with value "b=1".
    EXPECT_FALSE(gmr_SetDataEntryBool(&map, "a=b", true));
    // An empty key would save a line starting with =, which the readers ignore.
    EXPECT_FALSE(gmr_SetDataEntryBool(&map, "", true));
    EXPECT_FALSE(gmr_SetDataEntryColor(&map, nullptr, 1));
    EXPECT_EQ(map.size(), stored);
}

//-----------------------------------------------------------------------------
// Reading lines
//-----------------------------------------------------------------------------

struct LineCase {
    const char *what;
    // A std::string with its own length, because one case holds NUL bytes that would end a C
    // string early.
    std::string file;
    const char *key;
    // A string for string keys; the integer, colour, bool or float as text otherwise; null when
    // the key must keep its default.
    const char *value;
};

TEST_F(Settings, LinesFollowTheGrammar)
{
    // Declared ahead of the table because one case keeps a pointer into it.
    const std::string long_value(511, 'w');
    // A number that does not parse still replaces the default: "count=abc" gives 0, not the
    // default 4. Out-of-range numbers stop at the nearest limit, so 99999999999 becomes 2147483647
    // and a colour of -5 becomes 0. Text after the digits is ignored. A line whose key or value is
    // too long is dropped whole, not shortened.
    const LineCase cases[] = {
        {"plain string", "title=hello\n", "title", "hello"},
        {"two = in a row start the value", "title==v\n", "title", "=v"},
        {"line starting with =", "=v\n", "title", nullptr},
        {"nothing after = is an empty value", "title=\n", "title", ""},
        {"a value keeps every further =", "title=a=b\n", "title", "a=b"},
        {"a trailing = belongs to the value", "title=v=\n", "title", "v="},
        {"no = at all", "title\n", "title", nullptr},
        {"blank before =", "title =v\n", "title", nullptr},
        {"blank after = belongs to the value", "title= v\n", "title", " v"},
        {"percent signs", "title=100% %s %n\n", "title", "100% %s %n"},
        {"no final line feed", "title=last", "title", "last"},
        {"CR LF string", "title=hello\r\n", "title", "hello"},
        {"CR LF integer", "count=12\r\n", "count", "12"},
        {"integer with blanks and sign", "count=  -7\n", "count", "-7"},
        {"integer followed by text", "count=12abc\n", "count", "12"},
        {"integer that does not parse", "count=abc\n", "count", "0"},
        {"integer beyond 32 bits", "count=99999999999\n", "count", "2147483647"},
        {"float", "scale=0.125\n", "scale", "0.125"},
        {"float that does not parse", "scale=x\n", "scale", "0"},
        {"bool from any non-zero", "enabled=5\n", "enabled", "1"},
        {"bool zero", "enabled=0\n", "enabled", "0"},
        {"colour with letters after", "tint=123abc\n", "tint", "123"},
        {"colour above 31 bits", "tint=4294967295\n", "tint", "4294967295"},
        {"colour with a minus", "tint=-5\n", "tint", "0"},
        {"unsigned type is not read", "seed=5\n", "seed", nullptr},
        {"three-float type is not read", "corner=1,2,3\n", "corner", nullptr},
        {"unregistered key", "unknown=1\n", "unknown", nullptr},
        {"NUL bytes are dropped", std::string("ti\0tle=a\0b\n", 11), "title", "ab"},
        {"longest value", "title=" + long_value + "\n", "title", long_value.c_str()},
        {"value too long for a record", "title=" + long_value + "x\n", "title", nullptr},
        {"key too long for a record", std::string(64, 'k') + "=1\n", "title", nullptr},
        // Read whole, the long line must not leave its tail to be read as a line of its own.
        {"long line hiding a key", std::string(511, 'x') + "count=9\n", "count", nullptr},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from the same five defaults, so nothing carries over from the
        // case before.
        map.free();
        store_defaults(&map);
        // A copy of the defaults, needed because loading changes the map in place.
        gmr_storage_map<gmr_data_entry> before{};
        before.indexes.assign(map.indexes);
        before.data.assign(map.data);
        ASSERT_TRUE(load_text(c.file));

        gmr_data_entry *record = map.get_by_name(c.key);
        gmr_data_entry *original = before.get_by_name(c.key);
        if (!c.value) {
            // A key without a default, such as seed, corner or unknown, must stay absent; one with
            // a default must keep it byte for byte.
            if (original) {
                ASSERT_NE(record, nullptr);
                EXPECT_EQ(memcmp(record, original, sizeof(*record)), 0) << "the default must stay";
            } else {
                EXPECT_EQ(record, nullptr);
            }
            // Catches a rejected line that was stored under some other key. The case with the
            // 64-character key looks up title, so this check is the one that would notice a record
            // for the long key.
            EXPECT_EQ(map.size(), before.size());
        } else {
            ASSERT_NE(record, nullptr);
            switch (record->type) {
            case gmr_data_type_string: EXPECT_STREQ(record->string_value.data, c.value); break;
            case gmr_data_type_int:
            case gmr_data_type_bool: EXPECT_EQ(std::to_string(record->int_value), c.value); break;
            // Printed as unsigned, so the largest colour reads 4294967295 and not -1.
            case gmr_data_type_color: EXPECT_EQ(std::to_string(record->color_value), c.value); break;
            // Exact equality is intended: the expected text goes through strtof, and "x" gives 0
            // there too.
            case gmr_data_type_float: EXPECT_EQ(record->float_value, strtof(c.value, nullptr)); break;
            default: ADD_FAILURE() << "unexpected type " << record->type;
            }
        }
        before.free();
    }
}

TEST_F(Settings, ReadValuesFillTheFieldsOfTheirType)
{
    store_defaults(&map);
    // The lines are in a different order from the defaults, which gives the order check at the end
    // its meaning.
    ASSERT_TRUE(load_text("count=0\nenabled=3\ntint=7\nscale=2.5\n"));
    const gmr_data_entry *count = map.get_by_name("count");
    // The default 4 had set this bool to 1, so 0 shows that it is worked out again from the value
    // read.
    EXPECT_EQ(count->bool_value, 0);
    const gmr_data_entry *enabled = map.get_by_name("enabled");
    EXPECT_EQ(enabled->bool_value, 1);
    // The 3 in the file is stored as 1 in the integer field as well, not just in the bool.
    EXPECT_EQ(enabled->int_value, 1);
    const gmr_data_entry *tint = map.get_by_name("tint");
    EXPECT_EQ(tint->int_value, 7);
    EXPECT_EQ(tint->color_value, 7u);
    EXPECT_EQ(tint->bool_value, 1);
    EXPECT_EQ(gmr__get_setting_float(&map, "scale"), 2.5f);
    EXPECT_EQ(keys_in_order(&map), (std::vector<std::string>{"title", "count", "scale", "enabled", "tint"}))
        << "read values take their defaults' places";
}

TEST_F(Settings, AMissingFileKeepsEveryDefault)
{
    store_defaults(&map);
    // The reader reports a failed open on standard output, so capturing has to start before the
    // call.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(gmr_LoadSettingsFile(&dictionary, &map, folder.file("absent.cfg").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "strerror_s says open failed: No such file or directory\n");
    EXPECT_STREQ(gmr__get_setting_string(&map, "title"), "untitled");
    EXPECT_EQ(map.size(), 5u);
    EXPECT_TRUE(load_text("")) << "an empty file is read, and changes nothing";
    EXPECT_EQ(map.size(), 5u);
}

TEST_F(Settings, RandomFilesOnlyEverChangeRegisteredKeys)
{
    // A fixed seed gives the same 200 files on each run, so a failure can be repeated.
    std::mt19937 random(99);
    const char alphabet[] = "title=count\r\nscale0123456789.-+ x\0tint=enabled=";
    for (int round = 0; round < 200; ++round) {
        map.free();
        store_defaults(&map);
        std::string text(random() % 1200, ' ');
        // The alphabet contains a NUL byte, so its length comes from sizeof less the terminator;
        // strlen would stop at that NUL and leave out the letters after it.
        for (char &c : text) c = alphabet[random() % (sizeof(alphabet) - 1)];
        // This also compares the file and memory readers on each random text.
        ASSERT_TRUE(load_text(text));
        for (uint32_t i = 0; i < map.size(); ++i) {
            const gmr_data_entry &record = map.data.data[i];
            // The defaults are all registered, so an unregistered key here could come only from
            // the text.
            EXPECT_NE(dictionary.map.get_index_by_name(record.key.data), gmr_INVALID) << record.key.data;
            EXPECT_LT(record.key.size, 64u);
            EXPECT_LT(record.string_value.size, 512u);
        }
    }
}

//-----------------------------------------------------------------------------
// Saving
//-----------------------------------------------------------------------------

TEST_F(Settings, SavedLinesFollowTheFirstStoreOrder)
{
    store_defaults(&map);
    // Count is stored a second time and must still be written as the second line.
    gmr_SetDataEntryInt(&map, "count", -12);
    gmr_data_entry odd{};
    // Inserted directly, past the setters, to give the writer a record type it has no text for:
    // the line keeps the key and has nothing after the =.
    odd.type = gmr_data_type_uint64;
    odd.key.set("corner");
    map.insert(gmr__xxh64_hash(&map.hash_state, "corner", 6, 0), odd);
    std::string path = folder.file("config.cfg");
    ASSERT_TRUE(gmr_SaveSettingsFile(&map, path.c_str()));
    // A float is written with at least six decimals and a colour as an unsigned decimal, so
    // 0xFF00FF00 becomes 4278255360.
    const std::string expected = "title=untitled\ncount=-12\nscale=1.500000\nenabled=0\ntint=4278255360\ncorner=\n";
    EXPECT_EQ(ReadText(path), expected);
    // No other file may be left beside the saved one.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"config.cfg"});

    gmr_stream *text = gmr_SaveSettingsToMemory(&map);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->size, expected.size() + 1) << "a text stream counts its terminator";
    EXPECT_EQ(std::string(text->data), expected);
    // The stream belongs to the caller, who has to free it.
    gmr_FreeStream(text);
}

TEST_F(Settings, RoundTripGivesBackTheValues)
{
    store_defaults(&map);
    // The percent sign and the quotes must pass through as plain text, neither taken as formatting
    // nor escaped.
    gmr_SetDataEntryString(&map, "title", "50% of \"everything\"");
    gmr_SetDataEntryInt(&map, "count", INT32_MIN);
    // With six decimals this would come back as 0.123457.
    gmr_SetDataEntryFloat(&map, "scale", 0.1234567f);
    gmr_SetDataEntryBool(&map, "enabled", true);
    // Above the signed 32-bit range, so reading it as a signed integer would change it.
    gmr_SetDataEntryColor(&map, "tint", 0xFFFFFFFFu);
    gmr_SetDataEntryString(&map, "other", "a=b");
    std::string path = folder.file("config.cfg");
    ASSERT_TRUE(gmr_SaveSettingsFile(&map, path.c_str()));

    gmr_storage_map<gmr_data_entry> loaded{};
    // The second map starts with different values, so a line that was lost on the way would show
    // up as an old default.
    store_defaults(&loaded);
    gmr_SetDataEntryString(&loaded, "other", "default");
    ASSERT_TRUE(gmr_LoadSettingsFile(&dictionary, &loaded, path.c_str()));
    EXPECT_STREQ(gmr__get_setting_string(&loaded, "title"), "50% of \"everything\"");
    EXPECT_EQ(loaded.get_by_name("count")->int_value, INT32_MIN);
    EXPECT_EQ(gmr__get_setting_float(&loaded, "scale"), 0.1234567f) << "no float is cut to six decimals";
    EXPECT_EQ(loaded.get_by_name("enabled")->bool_value, 1);
    EXPECT_EQ(gmr__get_setting_color(&loaded, "tint"), 0xFFFFFFFFu);
    EXPECT_STREQ(gmr__get_setting_string(&loaded, "other"), "a=b");
    loaded.free();
}

TEST_F(Settings, UnregisteredKeysAreDroppedByTheNextSave)
{
    store_defaults(&map);
    std::string path = folder.file("config.cfg");
    WriteText(path, "stale_key=1\ncount=8\n");
    // The key is not in the dictionary, so it never enters the map, and the save that follows
    // writes only what the map holds.
    ASSERT_TRUE(gmr_LoadSettingsFile(&dictionary, &map, path.c_str()));
    ASSERT_TRUE(gmr_SaveSettingsFile(&map, path.c_str()));
    std::string text = ReadText(path);
    EXPECT_EQ(text.find("stale_key"), std::string::npos);
    EXPECT_NE(text.find("count=8\n"), std::string::npos);
}

TEST_F(Settings, AFailedSaveKeepsTheOldFile)
{
    std::string path = folder.file("config.cfg");
    store_defaults(&map);
    ASSERT_TRUE(gmr_SaveSettingsFile(&map, path.c_str()));
    const std::string good = ReadText(path);

    // 200 values of 400 characters come to more than 80000 bytes, far above the limit of 8192 used
    // next, so the save runs out of room partway. The keys are unregistered, which the setters
    // accept.
    for (int i = 0; i < 200; ++i) gmr_SetDataEntryString(&map, ("key_" + std::to_string(i)).c_str(), std::string(400, 'z').c_str());
    EXPECT_FALSE(SaveUnderFileSizeLimit(8 * 1024, [&] { return gmr_SaveSettingsFile(&map, path.c_str()) != 0; }));
    // The old content must survive the failed write, and no partly written file may stay in the
    // folder.
    EXPECT_EQ(ReadText(path), good);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"config.cfg"});

    testing::internal::CaptureStdout();
    // Here the save fails at the start, because the folder in the path does not exist; an empty
    // path is refused as well.
    EXPECT_FALSE(gmr_SaveSettingsFile(&map, folder.file("no/such/folder.cfg").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "strerror_s says open failed: No such file or directory\n");
    EXPECT_FALSE(gmr_SaveSettingsFile(&map, ""));
}

} // namespace

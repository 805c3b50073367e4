// The editor's settings: the first "config.cfg", loading over the defaults, the recent-files
// list, the update rate, the trail-mode toggle and the folder write probe.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "editor_fixture.h"

namespace {

using namespace gmr_editor;

// Every key in the order of a first "config.cfg", with its default, the recovery record's two last;
// "load_last_file_path" lies beside the program on a first start.
const char kFirstConfig[] =
    "only_play_selected_emitter=0\n"
    "load_examples=1\n"
    "load_last_file=1\n"
    "load_last_file_path=/opt/glimmora/Effects.gmr\n"
    "recent1=\n"
    "recent2=\n"
    "recent3=\n"
    "recent4=\n"
    "last_export_zip_path=\n"
    "last_export_gmr_path=\n"
    "background_color_red=0.094000\n"
    "background_color_green=0.110000\n"
    "background_color_blue=0.120000\n"
    "background_image_tint_red=1.000000\n"
    "background_image_tint_green=1.000000\n"
    "background_image_tint_blue=1.000000\n"
    "use_checker_background=1\n"
    "preview_zoom=1.000000\n"
    "preview_texture_scale=1\n"
    "updates_per_second=60.000000\n"
    "update_mode=2\n"
    "background_image=\n"
    "use_background_image=0\n"
    "background_image_scale_x=1.000000\n"
    "background_image_scale_y=1.000000\n"
    "background_image_offset_x=0.000000\n"
    "background_image_offset_y=0.000000\n"
    "autoplay_effect=-1\n"
    "sync_refresh_rate=1\n"
    "window_maximised=1\n"
    "window_width=1920\n"
    "window_height=1080\n"
    "window_x=0\n"
    "window_y=0\n"
    "show_emitter_positions=1\n"
    "dpi_factor=1.000000\n"
    "graph_lookup_mode=1\n"
    "show_tool_tips=1\n"
    "preview_trail_mode=0\n"
    "autorecovery_file=\n"
    "try_autorecover=0\n"
    "last_crash_report_seen=\n"
    "animation_magenta_mask=1\n"
    "animation_magenta_mask_always=0\n"
    "camera_position_x=0.000000\n"
    "camera_position_y=3.500000\n"
    "camera_position_z=7.500000\n"
    "camera_pitch=-30.000000\n"
    "camera_yaw=-90.000000\n"
    "camera_fov=60.000000\n"
    "camera_floor_height=-5.000000\n"
    "camera_isometric=0\n"
    "camera_isometric_scale=5.000000\n"
    "camera_free_speed=5.000000\n"
    "camera_ray_offset=6.000000\n"
    "camera_mouse_sensitivity=0.050000\n"
    "draw_outlines=0\n"
    "first_run=0\n"
    "max_threads=4\n"
    "use_texture_filtering=1\n"
    "sprite_data_tab_use_compute=1\n"
    "show_help_window=1\n"
    "show_about_at_start=1\n"
    "resimulate_on_edit=0\n"
    "path_node_scale=1.000000\n"
    "path_node_color=4294902015\n"
    "path_line_size=3.000000\n"
    "path_line_color=4294902015\n"
    "autorecovery_library=\n"
    "autorecovery_library_id=\n";

// Each test gets its own fixture object, so it starts with a scratch folder that has no
// "config.cfg"; a test that needs one writes it before it calls LoadSettings.
class Settings : public EditorTest
{
protected:
    TempFolder folder;

    void SetUp() override
    {
        // gtest calls just the most derived SetUp, so the base's preparation has to be called
        // here. It comes first so that it cannot overwrite the three paths set below.
        EditorTest::SetUp();
        // A fixed folder, not the scratch one: kFirstConfig is compared byte for byte and holds
        // "/opt/glimmora/Effects.gmr". The folder is not created, and the tests do not need it to
        // exist.
        editor->program_folder = "/opt/glimmora/";
        editor->user_folder = folder.file("");
        editor->config_path = folder.file(kConfigFileName);
    }

    // Returns a copy, so comparisons are by text rather than by pointer, and a value fetched
    // before a change can still be compared after it.
    std::string setting(const char *key) { return gmr__get_setting_string(&editor->settings, key); }
    // Null for a key the store does not hold. The tests that read a field straight away rely on
    // the key being among the defaults.
    const gmr_data_entry *entry(const char *key) { return editor->settings.get_by_name(key); }
};

// Saves the store that a load without a file leaves behind and compares the whole text. A new key,
// a changed default or a different order therefore needs the same change in kFirstConfig.
TEST_F(Settings, FirstStartWritesEveryKeyInTableOrder)
{
    ::testing::internal::CaptureStdout();
    // The 8 decides the "max_threads=4" line of kFirstConfig: 8 processors give 4 threads, as in
    // the MaxThreadsFromTheProcessorCount cases.
    EXPECT_FALSE(editor->LoadSettings(8)); // no "config.cfg" yet
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "a missing file is not reported";
    // The member and the stored key differ on purpose: the member says that this start is the
    // first, while the stored "first_run=0" in kFirstConfig is meant for the next start.
    EXPECT_EQ(editor->first_run, 1);
    ASSERT_TRUE(gmr_SaveSettingsFile(&editor->settings, editor->config_path.c_str()));
    EXPECT_EQ(ReadText(editor->config_path), kFirstConfig);

    // The user folder's default is replaced before the file is read.
    Editor defaults_only;
    // Without LoadSettings the library path is built from the user folder. The load above replaced
    // it with one in the program folder, so the two steps are told apart by their results.
    defaults_only.user_folder = "/home/j.doe/.local/share/GmrEditor/";
    defaults_only.SetDefaultSettings();
    EXPECT_STREQ(gmr__get_setting_string(&defaults_only.settings, "load_last_file_path"),
                 "/home/j.doe/.local/share/GmrEditor/Effects.gmr");
    // The defaults alone still say that this is a first run; it is the load without a file that
    // turned the stored value to 0 in the text compared above.
    EXPECT_TRUE(defaults_only.settings.get_by_name("first_run")->bool_value);
    // This editor belongs to the test and not to the fixture, so the test has to clean it up
    // itself.
    defaults_only.Cleanup();
}

// The file names a few keys of different types and one that does not exist. Keys it leaves out
// must keep their defaults, and the loaded ones must arrive in the field of their own type.
TEST_F(Settings, SecondStartReadsTheFileOverTheDefaults)
{
    WriteText(editor->config_path, "first_run=0\n"
                                   "max_threads=3\n"
                                   "recent1=/data/a.gmr\n"
                                   "camera_floor_height=-12.5\n"
                                   "path_line_color=255\n"
                                   "resimulate_on_edit=1\n"
                                   "no_such_key=7\n");
    EXPECT_TRUE(editor->LoadSettings(8));
    EXPECT_EQ(editor->first_run, 0);
    // 8 processors would give 4, so a 3 here shows that the count from the file was not
    // overwritten by the computed one.
    EXPECT_EQ(entry("max_threads")->int_value, 3) << "only a first start stores it";
    EXPECT_EQ(setting("recent1"), "/data/a.gmr");
    // -12.5 has an exact float form, so plain equality is enough.
    EXPECT_EQ(entry("camera_floor_height")->float_value, -12.5f);
    EXPECT_EQ(entry("path_line_color")->color_value, 255u);
    EXPECT_TRUE(entry("resimulate_on_edit")->bool_value);
    // The unknown key is dropped rather than added, so it would not be written out by the next
    // save.
    EXPECT_EQ(editor->settings.get_by_name("no_such_key"), nullptr);
    // The file has no such line: the default in the program folder also applies when the start is
    // not the first.
    EXPECT_EQ(setting("load_last_file_path"), "/opt/glimmora/Effects.gmr");
}

// A line of "config.cfg" is read by the type that setting_types gives its key. A default added to
// the store without a matching type would be written out but lost at the next start, which this
// loop catches by comparing both tables.
TEST_F(Settings, EveryKeyIsTypedAsItsDefault)
{
    editor->LoadSettings(2);
    // One record for each line of kFirstConfig. A new setting changes this count as well as that
    // text.
    ASSERT_EQ(editor->settings.size(), 70u);
    for (const gmr_data_entry &record : editor->settings.data) {
        uint32_t index = editor->setting_types.map.get_index_by_name(record.key.c_str());
        ASSERT_NE(index, gmr_INVALID) << record.key.c_str() << " would be skipped when read back";
        EXPECT_EQ(editor->setting_types.map.data[index], record.type) << record.key.c_str();
    }
}

// What the store holds for one key, whatever its type, as a number.
double StoredNumber(const gmr_data_entry &record)
{
    // A double holds each 32-bit integer, colour and float exactly. A float would not do as the
    // common type: the colour 4294902015 needs all 32 bits and would be rounded.
    switch (record.type) {
    case gmr_data_type_float: return record.float_value;
    case gmr_data_type_bool: return record.bool_value ? 1 : 0;
    case gmr_data_type_color: return record.color_value;
    // A string record would end up here too and give a number without meaning, so the case table
    // names number keys alone.
    default: return record.int_value;
    }
}

struct SettingValueCase {
    // The test puts a "first_run=0" line in front of this one, so the file has two lines when it
    // is loaded.
    const char *line; // the whole "config.cfg"
    const char *key;
    // For a refused value this is the key's default, since the load starts from the defaults and
    // leaves the record alone.
    double kept;      // what the store holds after the load
    bool refused;     // the value was not taken: the file is kept aside and the user told
};

// Each case writes a fresh file, loads it and checks three results that must agree: the stored
// value, whether the file was moved to the ".bad" name, and whether there is a notice.
TEST_F(Settings, EveryValueIsCheckedAgainstWhatItsKeyAllows)
{
    // "\xc3\x28" "00" is split because a hex escape takes in each hex digit that follows it.
    // 0.094f is a float because the store rounds it so, and 1e39 is beyond the largest float,
    // about 3.4e38. The refused "max_threads" keeps 0 and not 4, as the count is computed on a
    // first start, which "first_run=0" rules out.
    const SettingValueCase cases[] = {
        // line                                 key                        kept         refused
        {"window_width=1280\n",                 "window_width",            1280,        false},
        {"window_width=0\n",                    "window_width",            1920,        true},
        {"window_width=abc\n",                  "window_width",            1920,        true},
        {"window_width=\xff\xfe\n",             "window_width",            1920,        true},
        {"window_width=12\xc3\x28" "00\n",      "window_width",            1920,        true},
        {"window_width=100000\n",               "window_width",            1920,        true},
        {"window_width=99999999999999\n",       "window_width",            1920,        true},
        {"window_height=-1\n",                  "window_height",           1080,        true},
        {"window_height= 720 \r\n",             "window_height",           720,         false},
        {"window_x=-200\n",                     "window_x",                -200,        false},
        {"window_x=99999\n",                    "window_x",                0,           true},
        {"window_y=-100000\n",                  "window_y",                0,           true},
        {"dpi_factor=1000\n",                   "dpi_factor",              1.0,         true},
        {"dpi_factor=0\n",                      "dpi_factor",              1.0,         true},
        {"dpi_factor=nan\n",                    "dpi_factor",              1.0,         true},
        {"dpi_factor=1.5\n",                    "dpi_factor",              1.5,         false},
        {"updates_per_second=0\n",              "updates_per_second",      60.0,        true},
        {"updates_per_second=inf\n",            "updates_per_second",      60.0,        true},
        {"updates_per_second=120.0\n",          "updates_per_second",      120.0,       false},
        {"update_mode=7\n",                     "update_mode",             2,           true},
        {"preview_zoom=-3\n",                   "preview_zoom",            1.0,         true},
        {"background_color_red=2\n",            "background_color_red",    0.094f,      true},
        {"camera_fov=1e39\n",                   "camera_fov",              60.0,        true},
        {"camera_fov=-720\n",                   "camera_fov",              -720.0,      false},
        {"show_tool_tips=yes\n",                "show_tool_tips",          1,           true},
        {"show_tool_tips=0\n",                  "show_tool_tips",          0,           false},
        {"path_line_color=-5\n",                "path_line_color",         4294902015., true},
        {"path_line_color=255\n",               "path_line_color",         255,         false},
        {"max_threads=100000\n",                "max_threads",             0,           true},
        // Left to the start-up rules that map them to a value in use.
        {"preview_texture_scale=3\n",           "preview_texture_scale",   3,           false},
        {"sprite_data_tab_use_compute=5\n",     "sprite_data_tab_use_compute", 5,       false},
    };
    const std::string bad = editor->config_path + kBadConfigSuffix;
    for (const SettingValueCase &c : cases) {
        // A file already kept aside is not replaced, so one left from the previous case would push
        // this case's copy to another name and make an accepted value look refused.
        std::filesystem::remove(bad);
        // Written anew for each case, because a refused value moves the file away.
        WriteText(editor->config_path, std::string("first_run=0\n") + c.line);
        // True even when the value is refused: the result tells that a file was read, not that
        // each line of it was taken.
        EXPECT_TRUE(editor->LoadSettings(8)) << c.line;
        const gmr_data_entry *record = entry(c.key);
        ASSERT_NE(record, nullptr) << c.key;
        // Compared with the default where the value is refused. "window_width=100000" must give
        // 1920, not a value cut to some nearest limit.
        EXPECT_DOUBLE_EQ(StoredNumber(*record), c.kept) << c.line;
        EXPECT_EQ(editor->first_run, 0) << "the file's other lines are still read: " << c.line;
        EXPECT_EQ(std::filesystem::exists(bad), c.refused) << c.line;
        // Accepted cases follow refused ones in the table, so this also shows that a load clears
        // the notice of the load before it.
        EXPECT_EQ(!editor->settings_notice.empty(), c.refused) << c.line;
        if (c.refused) {
            EXPECT_EQ(ReadText(bad), std::string("first_run=0\n") + c.line) << "kept as it was";
            // The file is moved, not copied, so that the settings saved later do not overwrite the
            // user's text.
            EXPECT_FALSE(std::filesystem::exists(editor->config_path)) << "the next write makes a new one";
            EXPECT_NE(editor->settings_notice.find(editor->config_path), std::string::npos) << editor->settings_notice;
            EXPECT_NE(editor->settings_notice.find(bad), std::string::npos) << editor->settings_notice;
        }
    }
}

// The notice quotes the first three refused lines as plain text, each cut after 40 characters.
TEST_F(Settings, TheNoticeQuotesRefusedLinesAsPlainText)
{
    // Four lines are refused, one more than the notice quotes. The last names "show_tool_tips" a
    // second time, so refusals are listed by line and not by key.
    WriteText(editor->config_path, std::string("first_run=0\n") + "show_tool_tips=y\x01s\n" +
                                       "max_threads=" + std::string(60, '9') + "\n" + "path_line_color=-5\n" +
                                       "show_tool_tips=again\n");
    EXPECT_TRUE(editor->LoadSettings(8));
    // The control byte 0x01 is shown as "?". "max_threads=" takes 12 of the 40 characters, which
    // leaves room for 28 of the 60 nines before the "...". The closing ", ..." stands for the
    // fourth line.
    EXPECT_NE(editor->settings_notice.find("(show_tool_tips=y?s, max_threads=" + std::string(28, '9') +
                                           "..., path_line_color=-5, ...)"),
              std::string::npos)
        << editor->settings_notice;
}

TEST_F(Settings, ADamagedFileIsKeptAsideAndNamedOnce)
{
    // Binary bytes over the start of a file, as a damaged disk block leaves it.
    const std::string damaged = std::string("\x7f\x45\x4c\x46\x02\x01\x00\x00garbage", 15) + "\nno equals sign here\n" +
                                "recent1=/data/kept.gmr\nfirst_run=0\n";
    // The explicit length 15 in the text above counts 8 raw bytes and the 7 letters of "garbage";
    // without it the string would end at the first zero byte.
    WriteText(editor->config_path, damaged);
    EXPECT_TRUE(editor->LoadSettings(8));
    EXPECT_EQ(setting("recent1"), "/data/kept.gmr") << "the lines that can be read are read";
    EXPECT_EQ(editor->first_run, 0);
    EXPECT_EQ(ReadText(editor->config_path + kBadConfigSuffix), damaged);
    // The two are the line of raw bytes and the one without "="; the two lines after them are read
    // as usual.
    EXPECT_NE(editor->settings_notice.find("has 2 lines that could not be read"), std::string::npos)
        << editor->settings_notice;

    // The start writes the settings it has; the start after that finds nothing to say.
    ASSERT_TRUE(gmr_SaveSettingsFile(&editor->settings, editor->config_path.c_str()));
    EXPECT_TRUE(editor->LoadSettings(8));
    // Empty again after a clean load, so the user is told once and not on each start.
    EXPECT_EQ(editor->settings_notice, "");
    EXPECT_EQ(setting("recent1"), "/data/kept.gmr");
    EXPECT_EQ(ReadText(editor->config_path + kBadConfigSuffix), damaged) << "the kept copy stays";
}

// A file kept aside before, by this check or by a start that ended early, is never replaced: the
// next one goes beside it under a name of its own, which the notice gives.
TEST_F(Settings, AFileKeptAsideBeforeIsNeverReplaced)
{
    // The older copy holds other settings than the new file, so a replaced or appended copy would
    // show in the comparison below.
    const std::string older = "camera_mouse_sensitivity=0.125\nrecent1=/data/older.gmr\n";
    WriteText(editor->config_path + kBadConfigSuffix, older);
    WriteText(editor->config_path, "window_width=abc\nfirst_run=0\n");
    EXPECT_TRUE(editor->LoadSettings(8));
    EXPECT_EQ(ReadText(editor->config_path + kBadConfigSuffix), older);
    // "config.cfg.bad" is taken, so the file goes to "config.cfg.bad.2".
    EXPECT_EQ(ReadText(editor->config_path + kBadConfigSuffix + ".2"), "window_width=abc\nfirst_run=0\n");
    // The closing quote is part of the text searched for, so a notice that named the plain ".bad"
    // file would not match.
    EXPECT_NE(editor->settings_notice.find("kept as \"" + editor->config_path + kBadConfigSuffix + ".2\""),
              std::string::npos)
        << editor->settings_notice;
}

TEST_F(Settings, AFileThatCannotBeReadIsKeptAsideWithTheDefaultsInUse)
{
    std::filesystem::create_directories(editor->config_path);
    // False as for a missing file, since no settings were read. The difference is the notice,
    // which a missing file does not cause.
    EXPECT_FALSE(editor->LoadSettings(8));
    // The folder itself is moved aside, which frees the name so that the next save can create a
    // file there.
    EXPECT_TRUE(std::filesystem::is_directory(editor->config_path + kBadConfigSuffix));
    EXPECT_FALSE(std::filesystem::exists(editor->config_path));
    EXPECT_NE(editor->settings_notice.find("could not be read (it is not a file)"), std::string::npos)
        << editor->settings_notice;
}

// The cases follow half the processors, rounded down, with 1 as the least: 9 gives 4, and 1 gives
// 1 although its half rounds to 0.
TEST(SettingsThreads, MaxThreadsFromTheProcessorCount)
{
    const std::pair<int64_t, int32_t> cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 4}, {9, 4}, {64, 32}};
    for (auto [processors, threads] : cases) EXPECT_EQ(MaxThreadsForProcessors(processors), threads) << processors;
}

struct RecentCase {
    const char *name;
    const char *path;
    // The values of "recent1" to "recent4" after the call, newest first.
    const char *expected[4];
};

// The list starts as 1, 2, 3, 4 in each case. A path already in it is taken from its place and put
// in front, and just the entries before that place move down: "/3.gmr" gives 3, 1, 2, 4. A path
// not in it moves all of them, and the fourth drops out.
TEST_F(Settings, RecentFilesList)
{
    const RecentCase cases[] = {
        {"new path pushes the last out", "/n.gmr", {"/n.gmr", "/1.gmr", "/2.gmr", "/3.gmr"}},
        {"first stays", "/1.gmr", {"/1.gmr", "/2.gmr", "/3.gmr", "/4.gmr"}},
        {"second swaps with first", "/2.gmr", {"/2.gmr", "/1.gmr", "/3.gmr", "/4.gmr"}},
        {"third leaves the fourth", "/3.gmr", {"/3.gmr", "/1.gmr", "/2.gmr", "/4.gmr"}},
        {"fourth moves to the front", "/4.gmr", {"/4.gmr", "/1.gmr", "/2.gmr", "/3.gmr"}},
        {"empty path is recorded", "", {"", "/1.gmr", "/2.gmr", "/3.gmr"}},
        {"same bytes only", "/1.GMR", {"/1.GMR", "/1.gmr", "/2.gmr", "/3.gmr"}},
    };
    const char *keys[4] = {"recent1", "recent2", "recent3", "recent4"};
    for (const RecentCase &c : cases) {
        SCOPED_TRACE(c.name);
        editor->SetDefaultSettings();
        // The list is filled through the store and not by AddRecentFile, so the starting order
        // does not depend on the method being tested.
        gmr_SetDataEntryString(&editor->settings, "recent1", "/1.gmr");
        gmr_SetDataEntryString(&editor->settings, "recent2", "/2.gmr");
        gmr_SetDataEntryString(&editor->settings, "recent3", "/3.gmr");
        gmr_SetDataEntryString(&editor->settings, "recent4", "/4.gmr");
        editor->AddRecentFile(c.path);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(setting(keys[i]), c.expected[i]) << keys[i];
        // The same call also sets the path that the next start loads, the empty path included.
        EXPECT_EQ(setting("load_last_file_path"), c.path);
    }
}

// An ignored path must leave both the list and "load_last_file_path" as they were. Each of the
// three is refused for its own reason: the ".gmr_r" ending, the length, and the line break that
// would split its line in "config.cfg".
TEST_F(Settings, RecentFilesIgnoreWhatTheyCannotKeep)
{
    editor->SetDefaultSettings();
    gmr_SetDataEntryString(&editor->settings, "recent1", "/1.gmr");
    std::string before = setting("load_last_file_path");
    // The slash and 511 letters make 512 bytes, one more than a string setting takes.
    std::string too_long = "/" + std::string(511, 'p');
    const char *ignored[] = {"/backups/fire.gmr_r", too_long.c_str(), "/a\nb.gmr"};
    for (const char *path : ignored) {
        editor->AddRecentFile(path);
        EXPECT_EQ(setting("recent1"), "/1.gmr") << path;
        // Had the path been pushed, "/1.gmr" would have moved down to here.
        EXPECT_EQ(setting("recent2"), "") << path;
        EXPECT_EQ(setting("load_last_file_path"), before) << path;
    }
    // A store without the list gets it back as strings.
    editor->settings.free();
    editor->AddRecentFile("/x.gmr");
    EXPECT_EQ(setting("recent1"), "/x.gmr");
    // The slots without a path are created too, and as strings, so that they are written and read
    // back like the defaults.
    EXPECT_EQ(entry("recent4")->type, (uint32_t)gmr_data_type_string);
}

// The limit is tested on both sides, 511 and 512 bytes. Line breaks are refused because the file
// keeps one setting to a line and the loader drops a carriage return at a line's end.
TEST_F(Settings, StringSettingsRefuseWhatWouldNotReadBack)
{
    editor->SetDefaultSettings();
    std::string longest(511, 's'), too_long(512, 's');
    EXPECT_TRUE(gmr_SetDataEntryString(&editor->settings, "background_image", longest.c_str()));
    EXPECT_FALSE(gmr_SetDataEntryString(&editor->settings, "background_image", too_long.c_str()));
    EXPECT_FALSE(gmr_SetDataEntryString(&editor->settings, "background_image", "a\nb"));
    EXPECT_FALSE(gmr_SetDataEntryString(&editor->settings, "background_image", "a\rb"));
    // The three refused calls left the earlier value whole, not cut or emptied.
    EXPECT_EQ(setting("background_image"), longest);
}

TEST_F(Settings, UpdateRate)
{
    // Returns the seconds of one update, 1/60 here; the same call sets the milliseconds and
    // microseconds, which must stay in step with it.
    EXPECT_FLOAT_EQ(editor->SetUpdatesPerSecond(60.0f), 0.016666668f);
    // Exact equality on purpose: a change in the order of the divisions and multiplications can
    // alter the last digit and fail here.
    EXPECT_EQ(editor->ms_per_update, 16.666666f);
    EXPECT_EQ(editor->us_per_update, 16666.666f);
    EXPECT_EQ(editor->seconds_per_update, 0.016666668f);
    EXPECT_EQ(editor->updates_per_second, 60.0f);
    editor->SetUpdatesPerSecond(120.0f);
    EXPECT_FLOAT_EQ(editor->ms_per_update, 8.333333f);
    // The defaults are not loaded in this test, so the store is empty and any key written by the
    // calls would show.
    EXPECT_EQ(editor->settings.size(), 0u) << "the rate is not stored";
}

TEST_F(Settings, TrailModeTogglesOncePerPress)
{
    editor->SetDefaultSettings();
    // The first call toggles and sets action_latch, and the other three find it set and do
    // nothing. The even number matters: without the latch, four toggles would end at false again.
    for (int frame = 0; frame < 4; ++frame) editor->TogglePreviewTrailMode(); // key held
    EXPECT_TRUE(editor->preview_trail_mode);
    EXPECT_TRUE(entry("preview_trail_mode")->bool_value);
    // TogglePreviewTrailMode does not clear the latch itself, so without this line the next call
    // would be taken for the same press.
    editor->action_latch = false; // key released
    editor->TogglePreviewTrailMode();
    EXPECT_FALSE(editor->preview_trail_mode);
    EXPECT_FALSE(entry("preview_trail_mode")->bool_value);
    EXPECT_TRUE(editor->action_latch);
}

// Checks the answers together with the folder's contents: a probe has to write something to know,
// yet no file may remain and none of the user's may be touched.
TEST(FolderProbe, LeavesTheFolderAsItWas)
{
    TempFolder folder;
    // A user's file with the probe's old fixed name must survive untouched.
    WriteText(folder.file(".gmr_write_probe.tmp"), "keep me");
    WriteText(folder.file("a file"), "x");
    EXPECT_TRUE(IsFolderWritable(folder.file("")));
    // The same folder without its closing slash, since callers may pass either form.
    EXPECT_TRUE(IsFolderWritable(folder.file("").substr(0, folder.file("").size() - 1)));
    // The file need not exist: it is its folder that is tested, and the list of names below shows
    // that "new.gmr" was not created.
    EXPECT_TRUE(IsFileFolderWritable(folder.file("new.gmr").c_str()));
    EXPECT_TRUE(IsFileFolderWritable((folder.file("") + "//new.gmr").c_str()));
    EXPECT_EQ(ReadText(folder.file(".gmr_write_probe.tmp")), "keep me");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{".gmr_write_probe.tmp", "a file"}));

    EXPECT_FALSE(IsFolderWritable(folder.file("a file"))) << "a file is not a folder";
    EXPECT_FALSE(IsFolderWritable(folder.file("missing")));
    EXPECT_FALSE(IsFileFolderWritable(folder.file("missing/new.gmr").c_str()));
    // The failed probes leave nothing behind either, and the missing folder was not created to
    // make the test succeed.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{".gmr_write_probe.tmp", "a file"}));
}

// The working folder belongs to the whole process, so it is put back before the test ends;
// otherwise later tests would run in a folder that is about to go away.
TEST(FolderProbe, BareNameTestsTheWorkingFolder)
{
    TempFolder folder;
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.file(""));
    // EXPECT and not ASSERT: an ASSERT that fails returns at once and would skip the line that
    // restores the working folder.
    EXPECT_TRUE(IsFileFolderWritable("new.gmr"));
    // An empty folder name means the working folder, which is what remains of a bare file name
    // once the name is taken off.
    EXPECT_TRUE(IsFolderWritable(""));
    std::filesystem::current_path(previous);
    EXPECT_TRUE(folder.names().empty());
}

} // namespace

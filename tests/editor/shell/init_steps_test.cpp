// The parts of the start-up and of Editor::Init that need no window: the name tables and easing
// curves, the start-up load's choice, the settings Init checks, the mirrors copied from the
// settings, the main window's context info and the renderer log's rotation.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/shell/init.h"
#include "editor/files/startup.h"
#include "editor_fixture.h"
#include "editor_icons.h"

namespace {

using namespace gmr_editor;

// Works on the settings store the editor itself holds: a test writes raw values with
// gmr_SetDataEntry*, runs one start-up step, then checks the editor's fields or the entry as
// stored.
class InitStepsTest : public EditorTest
{
protected:
    // The base class runs first because the next call already uses editor. The defaults then fill
    // the store, so a test writes only the settings it varies.
    void SetUp() override
    {
        EditorTest::SetUp();
        editor->SetDefaultSettings();
    }
    // Returned by reference, so writes made through its address land in the editor's own store,
    // not in a copy.
    gmr_storage_map<gmr_data_entry> &settings() { return editor->settings; }
    // The tests dereference the result unchecked, so the key must be one the store holds.
    const gmr_data_entry *setting(const char *key) { return editor->settings.get_by_name(key); }
};

// The names in the order the maps hold them (their storage order is the fill order).
std::vector<std::string> TableNames(gmr_storage_map<const char *> &table)
{
    // Copied into std::string so that comparing two lists compares their text; const char *
    // elements would compare addresses.
    std::vector<std::string> names;
    for (const char *name : table.data) names.push_back(name);
    return names;
}

TEST_F(InitStepsTest, NameTablesMapValuesToTheirNames)
{
    FillNameTables(*editor);
    struct Case {
        NameTable table;
        uint32_t value;
        const char *name;
    };
    // The second field is the key, not a position: "specify yaw" is keyed 128 yet stands eighth in
    // its table. The easing entry named quad carries the label "In Cubic", which agrees with the x
    // * x * x its curve is checked against in the next test.
    const Case cases[] = {
        {name_table_billboard_alignment, 2, "Align to Camera and Vector"},
        {name_table_billboard_alignment, 3, "Align to Vector"},
        {name_table_emission_shape, 8, "Spawn on Ribbon"},
        {name_table_ribbon_emission_shape, 6, "Path"},
        {name_table_emission_direction, 5, "Path Gradient"},
        {name_table_sprite_data_interpolation, 1, "GPU Interpolation"},
        {name_table_ribbon_generation, 2, "Frenet Serret Frame"},
        {name_table_line_end_behaviour, 2, "Let Free"},
        {name_table_rotation_options, 128, "specify yaw"},
        {name_table_path_extrusion, 1, "Linear Extrusion"},
        {name_table_easing, gmr_easing_ease_out_in_cubic, "Out In Cubic"},
        {name_table_easing, gmr_easing_ease_in_quad, "In Cubic"},
        {name_table_noise_type, 4, "Value"},
        {name_table_view_mode, 4, "2D Flat"},
        {name_table_path_generator, 14, "Meander"},
    };
    for (const Case &c : cases) {
        // get gives a pointer to the stored name, so a missing key shows as null. The ASSERT ends
        // the test before the dereference below.
        const char **name = editor->name_tables[c.table].get(c.value);
        ASSERT_NE(name, nullptr) << c.name;
        EXPECT_STREQ(*name, c.name);
    }
    // This table has a single entry, filed under key 6, so its size says nothing about which keys
    // are valid.
    EXPECT_EQ(editor->name_tables[name_table_ribbon_emission_shape].size(), 1u);
    EXPECT_EQ(editor->name_tables[name_table_path_generator].size(), 15u);
    // Compares the whole list, so a missing, extra or reordered name fails here even when each
    // lookup by key still works.
    EXPECT_EQ(TableNames(editor->name_tables[name_table_rotation_options]),
              (std::vector<std::string>{"random roll", "specify roll", "align roll", "align with emission",
                                        "random pitch", "random yaw", "specify pitch", "specify yaw"}));

    EXPECT_STREQ(editor->vector_type_names[3], "Vector is Path Gradient");
    EXPECT_STREQ(export_color_option_names[1], "1 Color Alpha");
    EXPECT_STREQ(export_option_names[2], "Separate Images");
    EXPECT_STREQ(editor->library_row_format.c_str(), GMR_ICON_EFFECT " %s");
    EXPECT_STREQ(editor->import_shape_row_format.c_str(), GMR_ICON_SHAPE_ROW " %s");
    EXPECT_STREQ(editor->library_tab_title.c_str(), "Unamed Effect Library");
}

TEST_F(InitStepsTest, EasingCurvesSpanTheirRangeWithTheirShapes)
{
    BuildEasingCurves(*editor);
    // Constant and linear, checked on their own, plus the five curves in the table below make
    // seven.
    ASSERT_EQ(editor->easing_curves.size(), 7u);

    // A flat line needs only its two ends, so this curve has 2 points instead of
    // kEasingCurvePoints.
    gmr_vector<EasingPoint> &constant = *editor->easing_curves.get(gmr_easing_constant);
    ASSERT_EQ(constant.current_size, 2u);
    EXPECT_EQ(constant.data[0].x, 0.0);
    EXPECT_EQ(constant.data[1].x, 1.0);
    EXPECT_EQ(constant.data[1].y, 0.5);

    // Linear stops one step short of 1; every other curve ends at x = 1.
    gmr_vector<EasingPoint> &linear = *editor->easing_curves.get(gmr_easing_linear);
    ASSERT_EQ(linear.current_size, kEasingCurvePoints);
    // Linear divides its index by 64 where the other curves divide by 63, so its last point is 63
    // / 64 = 0.984375 in both x and y.
    EXPECT_DOUBLE_EQ(linear.data[63].x, 63.0 / 64.0);
    EXPECT_DOUBLE_EQ(linear.data[63].y, 63.0 / 64.0);

    struct Case {
        uint32_t easing;
        double mid; // y at x = 32/63
        double end; // y at x = 1
    };
    // Index 32 lies just past the middle, at about 0.508, so the two-part curves are measured on
    // their upper half. The formulas below for out-in and in-out hold only there: out-in gives 2 *
    // 0.0079 * 0.0079 + 0.5, about 0.5001, and in-out about 0.5234. At x = 0 the same formulas
    // would give 1 and -3, not the 0 expected of each curve.
    const double x = 32.0 / 63.0;
    const Case cases[] = {
        {gmr_easing_smooth_step, (3 - 2 * x) * x * x, 1.0},
        {gmr_easing_ease_out_in_cubic, 2 * (x - 0.5) * (x - 0.5) + 0.5, 1.0},
        {gmr_easing_ease_in_quad, x * x * x, 1.0},
        {gmr_easing_ease_out_quad, 1 - (1 - x) * (1 - x) * (1 - x), 1.0},
        {gmr_easing_ease_in_out_cubic, 1 - (2 - 2 * x) * (2 - 2 * x) * (2 - 2 * x) / 2, 1.0},
    };
    for (const Case &c : cases) {
        gmr_vector<EasingPoint> &curve = *editor->easing_curves.get(c.easing);
        // The checks below index up to 63, so a shorter curve must end the test before they read
        // past its points.
        ASSERT_EQ(curve.current_size, kEasingCurvePoints) << c.easing;
        EXPECT_GE(curve.capacity, kEasingCurvePoints);
        EXPECT_EQ(curve.data[0].x, 0.0);
        // An absolute tolerance, since the relative one of EXPECT_DOUBLE_EQ leaves almost no room
        // for rounding around 0.
        EXPECT_NEAR(curve.data[0].y, 0.0, 1e-12) << c.easing;
        EXPECT_DOUBLE_EQ(curve.data[32].x, x);
        EXPECT_NEAR(curve.data[32].y, c.mid, 1e-12) << c.easing;
        EXPECT_DOUBLE_EQ(curve.data[63].x, 1.0);
        EXPECT_NEAR(curve.data[63].y, c.end, 1e-12) << c.easing;
    }
}

// Recovery is tried first, then the last file, then nothing. Each source needs both its switch on
// and a path that is not empty; a recovery that lacks either falls through to the last file.
TEST_F(InitStepsTest, StartupLoadTakesTheFirstMatch)
{
    struct Case {
        bool try_autorecover;
        const char *recovery;
        bool load_last;
        const char *last;
        int32_t kind; // file_job_none: nothing queued
        const char *path;
        const char *message;
    };
    const Case cases[] = {
        {true, "/r/lib.gmr_r", true, "/l/lib.gmr", file_job_load_recovery, "/r/lib.gmr_r", "Trying to recover last open file..."},
        {true, "", true, "/l/lib.gmr", file_job_load_library, "/l/lib.gmr", "Loading library."},
        {false, "/r/lib.gmr_r", true, "/l/lib.gmr", file_job_load_library, "/l/lib.gmr", "Loading library."},
        {false, "/r/lib.gmr_r", false, "/l/lib.gmr", file_job_none, "", ""},
        {false, "", true, "", file_job_none, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.recovery << " | " << c.last);
        // The same job serves every row, so it is emptied first. Otherwise the fourth row, which
        // queues nothing, would still show the path and message of the third.
        editor->file_job.state = file_job_idle;
        editor->file_job.kind = file_job_none;
        editor->file_job.path.clear();
        editor->file_job.message.clear();
        gmr_SetDataEntryBool(&settings(), "try_autorecover", c.try_autorecover);
        gmr_SetDataEntryString(&settings(), "autorecovery_file", c.recovery);
        gmr_SetDataEntryBool(&settings(), "load_last_file", c.load_last);
        gmr_SetDataEntryString(&settings(), "load_last_file_path", c.last);
        // The return value, Pending() and the kind must agree on whether a load was queued.
        EXPECT_EQ(QueueStartupLoad(*editor), c.kind != file_job_none);
        EXPECT_EQ(editor->file_job.Pending(), c.kind != file_job_none);
        EXPECT_EQ(editor->file_job.kind, c.kind);
        EXPECT_EQ(editor->file_job.path, c.path);
        EXPECT_EQ(editor->file_job.message, c.message);
    }
}

TEST_F(InitStepsTest, StartupLoadSetsTheOpenLibrarysPath)
{
    editor->current_library = gmr_CreateLibrary();
    // The recovery settings stay at their defaults here, so this part also relies on those
    // defaults queueing no recovery.
    gmr_SetDataEntryBool(&settings(), "load_last_file", true);
    gmr_SetDataEntryString(&settings(), "load_last_file_path", "/l/lib.gmr");
    ASSERT_TRUE(QueueStartupLoad(*editor));
    EXPECT_STREQ(editor->current_library->file_path.data, "/l/lib.gmr");

    // load_last_file is still on, so recovery must win over it. The open library's path then
    // becomes empty: it keeps neither the last file's path nor takes the recovery file's.
    gmr_SetDataEntryBool(&settings(), "try_autorecover", true);
    gmr_SetDataEntryString(&settings(), "autorecovery_file", "/r/lib.gmr_r");
    ASSERT_TRUE(QueueStartupLoad(*editor));
    EXPECT_STREQ(editor->current_library->file_path.data, "");
    gmr_FreeLibrary(editor->current_library);
    // Leaves the editor no pointer to the freed library.
    editor->current_library = nullptr;
}

TEST_F(InitStepsTest, UnopenableBackgroundImageIsSwitchedOff)
{
    TempFolder folder;
    // Plain text under a .png name: the check asks only whether the file can be opened, not
    // whether it decodes as a picture.
    WriteText(folder.file("sky.png"), "not really a picture");
    struct Case {
        std::string path;
        bool stays_on;
    };
    const Case cases[] = {
        {folder.file("sky.png"), true},
        {folder.file("deleted.png"), false},
        {"", true}, // no image named: nothing to check
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        gmr_SetDataEntryString(&settings(), "background_image", c.path.c_str());
        // Switched on again for each row, because the row with the deleted file turns it off.
        gmr_SetDataEntryBool(&settings(), "use_background_image", true);
        CheckBackgroundImage(*editor);
        EXPECT_EQ(setting("use_background_image")->bool_value != 0, c.stays_on);
    }
}

TEST_F(InitStepsTest, SpriteDataModeAboveOneIsStoredBackAsOne)
{
    // Each pair is the stored value and the value expected back. The result is read from the
    // store, so the clamp has to be written there.
    const int32_t cases[][2] = {{5, 1}, {2, 1}, {1, 1}, {0, 0}};
    for (const auto &c : cases) {
        gmr_SetDataEntryInt(&settings(), "sprite_data_tab_use_compute", c[0]);
        ClampSpriteDataMode(*editor);
        EXPECT_EQ(setting("sprite_data_tab_use_compute")->int_value, c[1]) << c[0];
    }
}

TEST_F(InitStepsTest, UpdateRateMustBeAPositiveNumber)
{
    // NaN and infinity need more than a test for zero or less: NaN fails every ordered comparison
    // and infinity is above zero. Both become 60, in the returned rate and in the store alike.
    const float cases[][2] = {{30.0f, 30.0f}, {120.0f, 120.0f}, {0.0f, 60.0f}, {-5.0f, 60.0f},
                              {INFINITY, 60.0f}, {NAN, 60.0f}};
    for (const auto &c : cases) {
        gmr_SetDataEntryFloat(&settings(), "updates_per_second", c[0]);
        EXPECT_EQ(StoredUpdateRate(*editor), c[1]) << c[0];
        EXPECT_EQ(setting("updates_per_second")->float_value, c[1]) << c[0];
    }
}

TEST_F(InitStepsTest, PreviewTextureScaleTakesOnlyOneTwoOrFour)
{
    // Stored value, scale, shift, where scale is 1 << shift: 4 goes with 2. Other values fall back
    // to 1 instead of the nearest allowed one, so 8 gives 1, not 4.
    const int32_t cases[][3] = {{1, 1, 0}, {2, 2, 1}, {4, 4, 2}, {3, 1, 0}, {0, 1, 0}, {8, 1, 0}, {-2, 1, 0}};
    for (const auto &c : cases) {
        gmr_SetDataEntryInt(&settings(), "preview_texture_scale", c[0]);
        CopySettingMirrors(*editor);
        EXPECT_EQ(editor->preview_texture_scale, c[1]) << c[0];
        EXPECT_EQ(editor->preview_texture_shift, c[2]) << c[0];
    }
}

TEST_F(InitStepsTest, SettingMirrorsFollowTheStore)
{
    gmr_SetDataEntryFloat(&settings(), "background_color_green", 0.5f);
    gmr_SetDataEntryFloat(&settings(), "camera_mouse_sensitivity", 0.25f);
    gmr_SetDataEntryInt(&settings(), "autoplay_effect", 7);
    gmr_SetDataEntryInt(&settings(), "update_mode", 0);
    gmr_SetDataEntryBool(&settings(), "resimulate_on_edit", true);
    CopySettingMirrors(*editor);
    // Only green was written, so red must come from the defaults.
    EXPECT_FLOAT_EQ(editor->background_color[0], 0.094f);
    EXPECT_FLOAT_EQ(editor->background_color[1], 0.5f);
    EXPECT_FLOAT_EQ(editor->background_color[3], 1.0f);
    EXPECT_FLOAT_EQ(editor->camera_mouse_sensitivity, 0.25f);
    // The mirror's name differs from its setting's: autoplay_effect fills autoplay_seconds.
    EXPECT_EQ(editor->autoplay_seconds, 7);
    EXPECT_EQ(editor->update_mode, 0);
    EXPECT_TRUE(editor->resimulate_on_edit);
}

// The preview zoom the last run's shortcuts stored is the zoom of this one, within their range.
TEST_F(InitStepsTest, ThePreviewZoomComesBackFromTheSettings)
{
    EXPECT_EQ(setting("preview_zoom")->float_value, 1.0f);
    // The two ends differ: 12 is cut to the upper limit of 5, while zero, negative values and NaN
    // go back to 1.
    const float cases[][2] = {{3.0f, 3.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}, {12.0f, 5.0f}, {0.0f, 1.0f}, {-1.0f, 1.0f}, {NAN, 1.0f}};
    for (const auto &c : cases) {
        // 7 is outside the range and no row expects it, so a copy that skipped the zoom would fail
        // every row.
        editor->preview_zoom = 7.0f;
        gmr_SetDataEntryFloat(&settings(), "preview_zoom", c[0]);
        CopySettingMirrors(*editor);
        EXPECT_EQ(editor->preview_zoom, c[1]) << c[0];
    }
}

TEST_F(InitStepsTest, MainWindowOpensBelowTheTopEdge)
{
    // Stored y and opened y: anything below 5 is raised to 5, larger values pass unchanged.
    const int32_t cases[][2] = {{0, 5}, {-40, 5}, {4, 5}, {5, 5}, {300, 300}};
    for (const auto &c : cases) {
        gmr_SetDataEntryInt(&settings(), "window_y", c[0]);
        gmr_SetDataEntryInt(&settings(), "window_x", -30);
        kiln_context_info info = MainWindowContextInfo(*editor, "title");
        // Compared as int32_t so that the negative x below reads as -30.
        EXPECT_EQ((int32_t)info.y, c[1]) << c[0];
        EXPECT_EQ((int32_t)info.x, -30) << "x is taken as stored";
    }
    gmr_SetDataEntryBool(&settings(), "sync_refresh_rate", true);
    kiln_context_info info = MainWindowContextInfo(*editor, "Glimmora Particle Editor Alpha 35");
    EXPECT_EQ(info.frame_arena_size, kContextScratchSize);
    EXPECT_EQ(info.width, 1920u);
    EXPECT_EQ(info.height, 1080u);
    EXPECT_TRUE(info.flags & KILN_CONTEXT_INFO_VSYNC);
    EXPECT_STREQ(info.title, "Glimmora Particle Editor Alpha 35");
    gmr_SetDataEntryBool(&settings(), "sync_refresh_rate", false);
    EXPECT_FALSE(MainWindowContextInfo(*editor, "t").flags & KILN_CONTEXT_INFO_VSYNC);
}

TEST(RotateLogFile, KeepsThePreviousRunsLog)
{
    TempFolder folder;
    const std::string log = folder.file("kiln_log.txt");
    const std::string kept = folder.file("kiln_log.prev.txt");

    EXPECT_EQ(RotateLogFile(""), "");

    // No log yet: nothing moves, the kept path is still given.
    EXPECT_EQ(RotateLogFile(log), kept);
    EXPECT_TRUE(folder.names().empty());

    WriteText(log, "run 1");
    EXPECT_EQ(RotateLogFile(log), kept);
    // The old name must be gone: the log is moved, not copied.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"kiln_log.prev.txt"});
    EXPECT_EQ(ReadText(kept), "run 1");

    // An older kept copy is replaced by the last run's log.
    WriteText(log, "run 2");
    EXPECT_EQ(RotateLogFile(log), kept);
    EXPECT_EQ(ReadText(kept), "run 2");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"kiln_log.prev.txt"});
}

// Only the renderer's own logs move. After the rotation neither place holds a link, so the
// renderer's appends to the new log (and a crash report's copy of the kept one) reach no file of
// the user's; what stood in the log's place is kept beside itself as it was and named.
TEST(RotateLogFile, FollowsNoLinkInEitherPlace)
{
    enum Thing { nothing, log_file, folder_thing, link_to_document, fifo };
    struct Case {
        const char *what;
        Thing log, kept;
    };
    const Case cases[] = {
        {"a log linked to a document, a folder as the kept copy", link_to_document, folder_thing},
        {"no log, the kept copy linked to a document", nothing, link_to_document},
        {"a log, the kept copy linked to a document", log_file, link_to_document},
        {"a FIFO as the log", fifo, nothing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, so nothing left by one case stands in the way of the next.
        TempFolder folder;
        const std::string log = folder.file("kiln_log.txt"), kept = folder.file("kiln_log.prev.txt");
        const std::string document = folder.file("Library.gmr");
        WriteText(document, "the user's library\n");
        for (const std::pair<Thing, std::string> &place : {std::make_pair(c.log, log), std::make_pair(c.kept, kept)}) {
            switch (place.first) {
            case nothing: break;
            case log_file: WriteText(place.second, "the last run's log\n"); break;
            case folder_thing:
                // The inner folder makes this one non-empty, so a plain rmdir could not clear it
                // away.
                std::filesystem::create_directories(place.second + "/inside");
                break;
            case link_to_document: ASSERT_EQ(symlink(document.c_str(), place.second.c_str()), 0); break;
            // Opening a FIFO for writing blocks until a reader appears, so one left in the log's
            // place would hang the append further down.
            case fifo: ASSERT_EQ(mkfifo(place.second.c_str(), 0600), 0); break;
            }
        }

        std::string refused;
        EXPECT_EQ(RotateLogFile(log, &refused), kept);
        for (const std::string &path : {log, kept}) {
            struct stat status;
            // lstat looks at the link itself; stat would follow it to the document and take it for
            // a regular file. A place with nothing in it passes too.
            EXPECT_TRUE(lstat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) << path;
        }
        if (c.log == log_file) {
            EXPECT_EQ(ReadText(kept), "the last run's log\n");
        }
        // As the renderer writes its log.
        if (FILE *file = fopen(log.c_str(), "a")) {
            fputs("this run's line\n", file);
            fclose(file);
        }
        // A link still in the log's place would have carried the appended line into this document.
        EXPECT_EQ(ReadText(document), "the user's library\n");
        if (c.log == link_to_document || c.log == fifo) {
            struct stat status;
            // lstat again, so the moved link or FIFO is found as itself. The message must quote
            // the log's full path.
            EXPECT_EQ(lstat((log + ".bad").c_str(), &status), 0) << "kept beside itself";
            EXPECT_NE(refused.find("\"" + log + "\""), std::string::npos) << refused;
        }
    }
}

// The folder's name has dots of its own: taking the last dot of the whole path would split
// "/tmp/no.such.folder/log" inside the folder's name. A name without an extension still gets
// ".prev.txt". The folder is not expected to exist, and the kept path is given all the same.
TEST(RotateLogFile, TakesTheExtensionFromTheFileName)
{
    EXPECT_EQ(RotateLogFile("/tmp/no.such.folder/kiln_log.txt"), "/tmp/no.such.folder/kiln_log.prev.txt");
    EXPECT_EQ(RotateLogFile("/tmp/no.such.folder/log"), "/tmp/no.such.folder/log.prev.txt");
}

} // namespace

// The editor's start-up and shut-down on the software driver under the test display: a first start
// in an empty user folder, a second start that finds what the first left, and a start without a
// display that fails cleanly.

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "editor/files/crash_report.h"
#include "editor/files/file_jobs.h"
#include "editor/files/startup.h"
#include "editor_fixture.h"

namespace {

using namespace gmr_editor;

constexpr uint32_t kValidationFlags = KILN_DEVICE_VALIDATION | KILN_DEVICE_COLLECT_VALIDATION;

class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Paths relative to the current folder (no "resources.pkg" beside the test program) land
        // in the scratch folder.
        char *current = getcwd(nullptr, 0);
        ASSERT_NE(current, nullptr);
        previous_folder_ = current;
        free(current);
        ASSERT_EQ(chdir(folder_.file("").c_str()), 0);
        ASSERT_TRUE(fixture_.Begin());
        options_.extra_device_flags = kValidationFlags;
        options_.local_app_data = folder_.file("appdata");
        options_.print_memory_budget = false;
        editor_ = std::make_unique<Editor>();
    }
    void TearDown() override
    {
        // Stopping twice does nothing the second time.
        Stop();
        fixture_.End();
        EXPECT_EQ(chdir(previous_folder_.c_str()), 0);
    }
    bool Start()
    {
        bool started = StartEditor(*editor_, options_);
        running_ = started;
        return started;
    }
    // The shut-down, with the library's and the device's reports checked.
    void Stop()
    {
        ::testing::internal::CaptureStdout();
        StopEditor(*editor_);
        std::string out = ::testing::internal::GetCapturedStdout();
        if (running_) {
            EXPECT_NE(out.find("Successful shutdown of Kiln Device."), std::string::npos) << out;
            EXPECT_NE(out.find(GMR_SHUTDOWN_SUCCESS_MESSAGE), std::string::npos) << out;
            EXPECT_EQ(out.find("still used memory blocks"), std::string::npos) << out;
        }
        running_ = false;
    }
    std::string UserFile(const char *name) const { return folder_.file("appdata") + "/GmrEditor/" + name; }
    // Interface frames until the pending file job completes, each counted as a displayed frame
    // for the request slot (no renderer frame: the scratch folder has no shaders to draw with).
    // The job runs on its own thread; the bound only keeps a broken job from hanging the test.
    bool RunFileJob()
    {
        const uint32_t completed = editor_->file_job.completed;
        for (int frame = 0; frame < 100000 && editor_->file_job.completed == completed; ++frame) {
            editor_->DrawUI();
            editor_->CountRequestFrame();
        }
        // The first row of a loaded library is selected after the frame that completed the load.
        editor_->DrawUI();
        return editor_->file_job.completed != completed;
    }

    TempFolder folder_;
    std::string previous_folder_;
    ScopedEnvironment appdata_{"LOCALAPPDATA", nullptr};
    kiln_test::DeviceFixture fixture_;
    StartOptions options_;
    std::unique_ptr<Editor> editor_;
    bool running_ = false;
};

TEST_F(StartupTest, FirstStartBuildsTheEditorAndStopWritesItsFiles)
{
    ASSERT_TRUE(Start());
    Editor &e = *editor_;
    EXPECT_EQ(e.user_folder, folder_.file("appdata") + "/GmrEditor/");
    EXPECT_EQ(e.config_path, UserFile("config.cfg"));
    EXPECT_EQ(e.imgui_ini_path, UserFile("imgui.ini"));
    ASSERT_EQ(e.crash_extra_files.size(), 1u);
    EXPECT_EQ(e.crash_extra_files[0], UserFile("kiln_log.prev.txt"));
    EXPECT_EQ(e.first_run, 1);

    // The device, the window under its title, the context, Dear ImGui with the editor as its user.
    ASSERT_NE(e.render_device, nullptr);
    ASSERT_NE(e.window.glfw_window, nullptr);
    ASSERT_NE(e.render_context, nullptr);
    EXPECT_STREQ(e.render_context->title, "Glimmora Particle Editor Alpha 35");
    ASSERT_NE(ImGui::GetCurrentContext(), nullptr);
    EXPECT_EQ(ImGui::GetIO().UserData, &e);
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
    EXPECT_EQ(ImGui::GetIO().BackendRendererUserData, &e.imgui_renderer);
    EXPECT_FALSE(e.layout.nodes.empty());

    // The GPU line of crash reports, from the device's physical device.
    std::string gpu = DescribeGpu(e.render_device);
    EXPECT_TRUE(std::regex_match(gpu, std::regex(".+ \\| vendor 0x[0-9A-F]{4,8} device 0x[0-9A-F]{4,8} \\| "
                                                 "Vulkan [0-9]+\\.[0-9]+\\.[0-9]+ \\| driver .+ \\(raw [0-9]+\\)")))
        << gpu;
    EXPECT_STREQ(GetCrashReportState().gpu_text, gpu.c_str());
    EXPECT_EQ(DescribeGpu(nullptr), "");

    // Init's state: stages, an empty library (no "Effects.gmr" beside these tests), the rates.
    EXPECT_NE(e.preview_stage, nullptr);
    EXPECT_NE(e.preset_stage, nullptr);
    ASSERT_NE(e.current_library, nullptr);
    EXPECT_EQ(e.current_library->effects.current_size, 0u);
    EXPECT_FLOAT_EQ(e.updates_per_second, 60.0f);
    EXPECT_FLOAT_EQ(e.ms_per_update, 1000.0f / 60.0f);
    EXPECT_EQ(e.animation_zoom, 1.0f);
    EXPECT_TRUE(e.show_about);
    EXPECT_EQ(e.path_toolbar_flash_time, 2147483648.0);
    EXPECT_EQ(e.easing_curves.size(), 7u);

    // Init saved the settings: a first run stores "max_threads" and clears "first_run".
    std::string config = ReadText(UserFile("config.cfg"));
    EXPECT_NE(config.find("first_run=0\n"), std::string::npos) << config;
    int32_t processors = (int32_t)sysconf(_SC_NPROCESSORS_ONLN);
    std::string threads = "max_threads=" + std::to_string(MaxThreadsForProcessors(processors)) + "\n";
    EXPECT_NE(config.find(threads), std::string::npos) << config;

    Stop();
    EXPECT_NE(ReadText(UserFile("imgui.ini")).find("[GmrLayout]"), std::string::npos);
    EXPECT_EQ(editor_->render_device, nullptr);
    EXPECT_TRUE(editor_->user_folder.empty());
    EXPECT_EQ(editor_->fonts_folder, "fonts/");
}

TEST_F(StartupTest, SecondStartReadsWhatTheFirstLeft)
{
    ASSERT_TRUE(Start());
    // A ratio the second start must find again through the ini file.
    ASSERT_GE(editor_->layout.nodes.size(), 1u);
    editor_->layout.nodes[0].ratio = 0.3125f;
    Stop();
    WriteText(UserFile("kiln_log.txt"), "previous run");

    ASSERT_TRUE(Start());
    EXPECT_EQ(editor_->first_run, 0);
    EXPECT_FLOAT_EQ(editor_->layout.nodes[0].ratio, 0.3125f);
    EXPECT_EQ(ReadText(UserFile("kiln_log.prev.txt")), "previous run");
}

TEST_F(StartupTest, StoredSettingsReachTheWindowAndTheEditor)
{
    std::filesystem::create_directories(folder_.file("appdata") + "/GmrEditor");
    WriteText(UserFile("config.cfg"), "first_run=0\n"
                                      "window_maximised=0\n"
                                      "window_width=640\n"
                                      "window_height=400\n"
                                      "preview_texture_scale=3\n"
                                      "sprite_data_tab_use_compute=5\n"
                                      "show_about_at_start=0\n"
                                      "updates_per_second=30.000000\n"
                                      "load_last_file_path=/no/such/library.gmr\n");
    ASSERT_TRUE(Start());
    Editor &e = *editor_;
    int width = 0, height = 0;
    glfwGetWindowSize(e.window.glfw_window, &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 400);
    EXPECT_EQ(e.first_run, 0);
    EXPECT_EQ(e.preview_texture_scale, 1);
    EXPECT_EQ(e.sprite_data_interpolation, 1);
    EXPECT_FALSE(e.show_about);
    EXPECT_FLOAT_EQ(e.updates_per_second, 30.0f);
    // The library named could not be loaded: the empty library the editor started with stays open,
    // unnamed, and the error says so rather than speak of a library the user had open.
    ASSERT_TRUE(RunFileJob());
    ASSERT_NE(e.current_library, nullptr);
    EXPECT_EQ(e.file_job.last_result, (int32_t)gmr_error_flag_unable_to_read_file);
    EXPECT_EQ(e.current_library->effects.current_size, 0u);
    EXPECT_EQ(e.selected_effect, nullptr);
    EXPECT_STREQ(e.current_library->file_path.data, "");
    EXPECT_TRUE(e.error_pending);
    EXPECT_EQ(e.error_message,
              LoadFailureText("/no/such/library.gmr", gmr_error_flag_unable_to_read_file, load_kept_start_library));
    EXPECT_NE(e.error_message.find("The editor started with a new, empty library instead."), std::string::npos);
    EXPECT_FALSE(e.file_job.at_start);

    std::string config = ReadText(UserFile("config.cfg"));
    EXPECT_NE(config.find("sprite_data_tab_use_compute=5\n"), std::string::npos)
        << "the clamp comes after Init's settings save and is saved by the next one";
    EXPECT_EQ(e.settings.get_by_name("sprite_data_tab_use_compute")->int_value, 1);
    EXPECT_NE(config.find("window_maximised=0\n"), std::string::npos) << config;
}

TEST_F(StartupTest, StartupLoadPlaysTheFirstEffectOfTheLibrary)
{
    std::filesystem::create_directories(folder_.file("appdata") + "/GmrEditor");
    const std::string example = folder_.file("Effects.gmr");
    ASSERT_TRUE(std::filesystem::copy_file(std::string(GMR_TEST_PROGRAM_FOLDER) + "Effects.gmr", example));
    WriteText(UserFile("config.cfg"), "first_run=0\nload_last_file_path=" + example + "\n");
    ASSERT_TRUE(Start());
    Editor &e = *editor_;
    EXPECT_TRUE(e.file_job.Pending());
    EXPECT_EQ(e.file_job.kind, file_job_load_library);
    ASSERT_TRUE(RunFileJob()); // started by the first frame, on the job's thread
    EXPECT_FALSE(e.file_job.Pending());
    EXPECT_EQ(e.file_job.last_kind, file_job_load_library);
    EXPECT_EQ(e.file_job.last_result, file_job_result_done);
    ASSERT_NE(e.current_library, nullptr);
    ASSERT_GT(e.current_library->effects.current_size, 0u);
    ASSERT_NE(e.selected_effect, nullptr);
    EXPECT_EQ(e.selected_effect, e.current_library->effects.data[0]);
    EXPECT_STREQ(e.now_playing_name.c_str(), e.selected_effect->name.c_str());
    EXPECT_STREQ(e.current_library->file_path.data, example.c_str());

    // It plays: particles appear as the stage is advanced.
    for (int i = 0; i < 30; ++i) gmr_UpdateStage(e.preview_stage, e.ms_per_update);
    gmr_WaitForStage(e.preview_stage);
    EXPECT_GT(gmr_GetParticleCount(e.preview_stage), 0u);
}

// A window layout of two table sections whose column count reads as -1 (46 bytes) ended every
// start inside Dear ImGui: the start now comes up with the editor's own layout.
TEST_F(StartupTest, AWindowLayoutOfMinusOneColumnTablesStarts)
{
    std::filesystem::create_directories(folder_.file("appdata") + "/GmrEditor");
    WriteText(UserFile("config.cfg"), "first_run=0\nshow_about_at_start=0\n");
    const std::string tables = "[Table][0x00000001,-1]\n[Table][0x00000002,-1]\n";
    ASSERT_EQ(tables.size(), 46u);
    WriteText(UserFile("imgui.ini"), tables);
    ASSERT_TRUE(Start());
    editor_->DrawUI();
    EXPECT_FALSE(editor_->layout.nodes.empty());
    Stop();
    EXPECT_NE(ReadText(UserFile("imgui.ini")).find("[GmrLayout]"), std::string::npos);
}

// A FIFO named in the settings held the start's load job in its open for good (a device or a
// folder was refused at once): whatever names it, the last library, the recovery file, the
// library the recovery record names or the background image, it is refused at once, and a
// library named so is said not to be a library. "@" in a case's settings stands for its path.
TEST_F(StartupTest, AFifoOrAFolderNamedInTheSettingsIsRefusedAtOnce)
{
    const std::string copy = folder_.file("Copy.gmr_r");
    ASSERT_TRUE(std::filesystem::copy_file(std::string(GMR_TEST_PROGRAM_FOLDER) + "Effects.gmr", copy));
    enum Kind { fifo, folder, device };
    struct Case {
        const char *what;
        Kind kind;
        const char *name;
        std::string settings;
        bool library; // else the background image
    };
    const Case cases[] = {
        {"the last library, a FIFO", fifo, "Last.gmr", "load_last_file=1\nload_last_file_path=@\n", true},
        {"the last library, a folder", folder, "Folder.gmr", "load_last_file=1\nload_last_file_path=@\n", true},
        {"the last library, a device", device, "null", "load_last_file=1\nload_last_file_path=@\n", true},
        {"the recovery file, a FIFO", fifo, "Work.gmr_r", "try_autorecover=1\nautorecovery_file=@\n", true},
        {"the recovery file, a folder", folder, "Dir.gmr_r", "try_autorecover=1\nautorecovery_file=@\n", true},
        {"the library of the recovery record, a FIFO", fifo, "Work.gmr",
         "try_autorecover=1\nautorecovery_file=" + copy + "\nautorecovery_library=@\nautorecovery_library_id=1:2:3:4.5\n",
         true},
        {"the background image, a FIFO", fifo, "Back.png", "background_image=@\nuse_background_image=1\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.kind == device ? std::string("/dev/") + c.name : folder_.file(c.name);
        if (c.kind != device) {
            std::filesystem::remove_all(path);
            ASSERT_EQ(c.kind == fifo ? mkfifo(path.c_str(), 0600) : mkdir(path.c_str(), 0700), 0);
        }
        std::filesystem::remove_all(folder_.file("appdata"));
        std::filesystem::create_directories(folder_.file("appdata") + "/GmrEditor");
        std::string settings = c.settings;
        settings.replace(settings.find('@'), 1, path);
        WriteText(UserFile("config.cfg"), "first_run=0\nshow_about_at_start=0\n" + settings);

        FifoUnblocker unblocker({path}, std::chrono::seconds(10));
        editor_ = std::make_unique<Editor>();
        ASSERT_TRUE(Start());
        Editor &e = *editor_;
        if (c.library) {
            ASSERT_TRUE(RunFileJob());
            const std::string message = e.error_message;
            // A recovery file's load may follow a library's that failed: it ends too.
            for (int job = 0; job < 3 && e.file_job.Pending(); ++job) RunFileJob();
            EXPECT_NE(message.find("\"" + std::string(c.name) + "\""), std::string::npos) << message;
            EXPECT_NE(message.find(kNotALibraryWords), std::string::npos) << message;
        } else {
            const gmr_data_entry *use = e.settings.get_by_name("use_background_image");
            ASSERT_NE(use, nullptr);
            EXPECT_FALSE(use->bool_value);
        }
        Stop();
    }
}

TEST_F(StartupTest, StopJoinsTheEditorsThreadsFirst)
{
    ASSERT_TRUE(Start());
    // Left joinable, any of these would end the process when the object is reset.
    std::atomic<int> finished{0};
    editor_->file_job.thread = std::thread([&] { finished++; });
    editor_->autosave_thread = std::thread([&] { finished++; });
    editor_->bake_thread = std::thread([&] { finished++; });
    Stop();
    EXPECT_EQ(finished.load(), 3);
    EXPECT_FALSE(editor_->autosave_thread.joinable());
}

TEST_F(StartupTest, WithoutADisplayStartFailsWithOneLineAndReleasesEverything)
{
    ScopedEnvironment no_display("DISPLAY", nullptr);
    ScopedEnvironment no_wayland("WAYLAND_DISPLAY", nullptr);
    glfwTerminate(); // the fixture's GLFW has a display; the editor's own start must find none
    std::filesystem::create_directories(folder_.file("appdata") + "/GmrEditor");
    WriteText(UserFile("kiln_log.txt"), "the last run's log\n");
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(Start());
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "GmrEditor: no display could be opened (is DISPLAY set?).\n");
    EXPECT_EQ(out, GMR_SHUTDOWN_SUCCESS_MESSAGE) << "the library's memory was released";
    EXPECT_EQ(editor_->render_device, nullptr);
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    // No window came up: the last run's log is neither moved nor written to.
    EXPECT_EQ(ReadText(UserFile("kiln_log.txt")), "the last run's log\n");
    EXPECT_FALSE(std::filesystem::exists(UserFile("kiln_log.prev.txt")));
}

} // namespace

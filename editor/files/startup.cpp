// Start-up and shut-down of the editor.
//
// Index
//   [SECTION] Small helpers: settings, failure lines, the renderer log
//   [SECTION] Start-up
//   [SECTION] Shut-down
//   [SECTION] The GPU line and the ImGui settings file

#include "editor/files/startup.h"
#include "render/shape_library.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "editor/files/autosave.h"
#include "editor/files/crash_report.h"
#include "editor/files/own_files.h"
#include "editor/files/recovery.h"
#include "editor/shell/editor.h"
#include "editor/ui/plot_canvas.h"
#include "editor/shell/layout.h"
#include "editor/shell/main_window.h"
#include "editor/files/resources.h"
#include "editor/files/start_check.h"
#include "editor/files/user_folder_lock.h"
#include "kiln_vulkan.h"
#include "render/preview_camera.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Small helpers: settings, failure lines, the renderer log
//-----------------------------------------------------------------------------

namespace {

// What StartEditor made, so that a failed start and StopEditor release exactly that, in reverse.
struct StartedParts {
    bool library_memory = false;
    bool glfw = false;
    // The renderer log in the user folder is this run's: the last run's was kept beside it.
    bool log_rotated = false;
    kiln_device_builder *builder = nullptr;
    bool library = false;
    bool editor_initialised = false;
    std::string title_storage;
};

StartedParts started;

const gmr_data_entry *Setting(Editor &editor, const char *key) { return editor.settings.get_by_name(key); }
bool SettingBool(Editor &editor, const char *key)
{
    const gmr_data_entry *entry = Setting(editor, key);
    return entry && entry->bool_value;
}
int32_t SettingInt(Editor &editor, const char *key)
{
    const gmr_data_entry *entry = Setting(editor, key);
    return entry ? entry->int_value : 0;
}
float SettingFloat(Editor &editor, const char *key)
{
    const gmr_data_entry *entry = Setting(editor, key);
    return entry ? entry->float_value : 0.0f;
}

bool FileExists(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// One line to standard error and, once this run has a renderer log of its own, to that log,
// which the next run keeps beside the crash reports. Before the window is up the last run's
// log is still in place and is left as it is.
void ReportStartFailure(Editor &editor, const char *what)
{
    fprintf(stderr, "GmrEditor: %s\n", what);
    fflush(stderr);
    if (!started.log_rotated) return;
    std::string log_path = editor.user_folder + kRendererLogName;
    // Appended to the run's own log only: never through a link, never into a FIFO.
    const int log = open(log_path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (log < 0) return;
    struct stat status;
    if (fstat(log, &status) == 0 && S_ISREG(status.st_mode)) dprintf(log, "GmrEditor: %s\n", what);
    close(log);
}

// The renderer writes its log into the user folder, named without the trailing separators.
std::string LogFolderOf(const std::string &user_folder)
{
    std::string folder = user_folder;
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder;
}

// The software Vulkan driver allocates and frees its vertex and binning memory afresh for every
// frame. By default glibc hands freed memory back to the system and maps large blocks on their
// own, so a busy preview faulted the same pages in again each frame, which doubled the time of
// a 100,000-sprite frame. Freed memory stays in the process instead; its size is bounded by the
// largest frame.
void KeepFreedMemoryInProcess()
{
    mallopt(M_MMAP_THRESHOLD, kMallocMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kMallocTrimThreshold);
    mallopt(M_TOP_PAD, kMallocTopPad);
}

} // namespace

std::string KeptLogPath(const std::string &path)
{
    if (path.empty()) return std::string();
    // The extension is that of the file-name part: a dot in a folder name is not one.
    size_t name_start = path.find_last_of("/\\");
    name_start = name_start == std::string::npos ? 0 : name_start + 1;
    size_t dot = path.find_last_of('.');
    return (dot != std::string::npos && dot >= name_start ? path.substr(0, dot) : path) + ".prev.txt";
}

std::string RotateLogFile(const std::string &path, std::string *refused)
{
    if (path.empty()) return std::string();
    std::string kept = KeptLogPath(path);
    // Only the renderer's own logs move: a link in either place is never followed (the renderer
    // would append to its target, and a crash report would pack it), a FIFO never waited on.
    const std::string kept_kind = OddOwnFileKind(kept);
    if (kept_kind == "a folder") SetFileAside(kept);
    else if (!kept_kind.empty()) unlink(kept.c_str());
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return kept;
    if (S_ISREG(status.st_mode)) {
        unlink(kept.c_str());
        rename(path.c_str(), kept.c_str());
        return kept;
    }
    // Kept as it was beside itself, so the renderer makes a log of its own in its place.
    const std::string kind = OddOwnFileKind(path), aside = SetFileAside(path);
    if (refused)
        *refused = "\"" + path + "\" was " + kind + ", not the renderer's log, so " +
                   (aside.empty() ? std::string("it could not be kept aside.") : "it was kept as \"" + aside + "\".");
    return kept;
}

void CopySettingMirrors(Editor &editor)
{
    editor.background_color[0] = SettingFloat(editor, "background_color_red");
    editor.background_color[1] = SettingFloat(editor, "background_color_green");
    editor.background_color[2] = SettingFloat(editor, "background_color_blue");
    editor.background_color[3] = 1.0f;
    editor.camera_mouse_sensitivity = SettingFloat(editor, "camera_mouse_sensitivity");
    int32_t scale = SettingInt(editor, "preview_texture_scale");
    editor.preview_texture_scale = 1;
    editor.preview_texture_shift = 0;
    if (scale == 2 || scale == 4) {
        editor.preview_texture_scale = scale;
        editor.preview_texture_shift = scale == 2 ? 1 : 2;
    }
    editor.autoplay_seconds = SettingInt(editor, "autoplay_effect");
    editor.update_mode = SettingInt(editor, "update_mode");
    editor.resimulate_on_edit = SettingBool(editor, "resimulate_on_edit");
    // The zoom the last run's F1 to F9 left; a hand-edited value is taken within their range.
    editor.preview_zoom = UsablePreviewZoom(SettingFloat(editor, "preview_zoom"));
}

std::string MainWindowTitle(bool unsaved)
{
    gmr_str64 title;
    title.setf(kWindowTitleFormat, kVersion);
    return std::string(title.c_str()) + (unsaved ? kUnsavedTitleMark : "");
}

int32_t ClampWindowSideToRenderer(const kiln_device *device, int32_t side)
{
    const int32_t largest = device && device->max_image_dimension_2d && device->max_image_dimension_2d < (uint32_t)INT32_MAX
                                ? (int32_t)device->max_image_dimension_2d
                                : INT32_MAX;
    return side < 1 ? 1 : side > largest ? largest : side;
}

kiln_context_info MainWindowContextInfo(Editor &editor, const char *title)
{
    kiln_context_info info = kiln_CreateContextInfo(nullptr);
    info.width = (uint32_t)ClampWindowSideToRenderer(editor.render_device, SettingInt(editor, "window_width"));
    info.height = (uint32_t)ClampWindowSideToRenderer(editor.render_device, SettingInt(editor, "window_height"));
    info.x = (uint32_t)SettingInt(editor, "window_x");
    int32_t y = SettingInt(editor, "window_y");
    info.y = (uint32_t)(y < kMinimumWindowY ? kMinimumWindowY : y);
    info.frame_arena_size = kContextScratchSize;
    if (SettingBool(editor, "sync_refresh_rate")) info.flags |= KILN_CONTEXT_INFO_VSYNC;
    else info.flags &= ~(uint32_t)KILN_CONTEXT_INFO_VSYNC;
    info.title = title;
    return info;
}

//-----------------------------------------------------------------------------
// [SECTION] Start-up
//-----------------------------------------------------------------------------

bool StartEditor(Editor &editor, const StartOptions &options)
{
    if (!options.local_app_data.empty()) setenv("LOCALAPPDATA", options.local_app_data.c_str(), 1);
    KeepFreedMemoryInProcess();

    // Folders: resources are read beside the executable when the package is there, else from the
    // current folder; everything the user's runs write goes to the user folder.
    editor.program_folder = GetProgramFolder();
    if (!FileExists(editor.program_folder + "resources.pkg")) editor.program_folder.clear();
    editor.user_folder = GetUserFolder();
    if (editor.user_folder.empty()) editor.user_folder = "./";
    InstallCrashHandlers(editor.user_folder, kVersion);
    if (!LockUserFolder(editor))
        fprintf(stderr, "GmrEditor: another GmrEditor is using the user folder \"%s\"; this one keeps its recovery "
                        "files apart and does not store its settings.\n",
                editor.user_folder.c_str());

    if (!gmr_InitialiseMemory(kLibraryMemorySize)) {
        ReportStartFailure(editor, "the particle library could not reserve its memory.");
        return false;
    }
    started.library_memory = true;

    SetResourcesPackagePath((editor.program_folder + "resources.pkg").c_str());
    editor.imgui_ini_path = editor.user_folder + kImGuiIniName;
    editor.config_path = editor.user_folder + kConfigFileName;
    editor.window_layouts_name = "window_layouts.dat";
    editor.docs_folder = "docs/";
    editor.fonts_folder = "fonts/";
    // Before the settings are read: the last starts may have ended before their first frame.
    BeginStartCheck(editor);
    // Defaults, key types, the library beside the program as the last file, then the file over
    // them; a first run also stores "max_threads" and clears "first_run".
    editor.LoadSettings(sysconf(_SC_NPROCESSORS_ONLN));
    SettleUserFolderSettings(editor);
    CopySettingMirrors(editor);

    // The last run's renderer log is kept as "kiln_log.prev.txt" once this run's window is up: a
    // start that fails before (no display, say) leaves both logs as they are.
    const std::string log_path = editor.user_folder + kRendererLogName;
    editor.crash_extra_files.push_back(KeptLogPath(log_path));

    if (glfwInit() != GLFW_TRUE) {
        ReportStartFailure(editor, "no display could be opened (is DISPLAY set?).");
        StopEditor(editor);
        return false;
    }
    started.glfw = true;

    started.title_storage = MainWindowTitle(false);
    kiln_context_info info = MainWindowContextInfo(editor, started.title_storage.c_str());
    // The stored size and place, fitted to a monitor the window can be seen on.
    const ScreenRect stored{(int32_t)info.x, (int32_t)info.y, (int32_t)info.width, (int32_t)info.height};
    const bool first_start = editor.first_run != 0;
    const bool maximised = SettingBool(editor, "window_maximised");
    const std::vector<ScreenRect> work_areas = MonitorWorkAreas();
    const ScreenRect placed = maximised ? MaximisedMainWindow(stored, first_start, work_areas)
                                        : PlaceMainWindow(stored, first_start, work_areas);
    kiln_CreateWindow(&editor.window, placed.x, placed.y, placed.width, placed.height, maximised,
                      started.title_storage.c_str());
    if (!editor.window.glfw_window) {
        ReportStartFailure(editor, "the main window could not be created.");
        StopEditor(editor);
        return false;
    }
    FitFrameOnScreen(editor.window.glfw_window, stored, first_start);
    info.x = (uint32_t)placed.x;
    info.y = (uint32_t)placed.y;
    info.width = (uint32_t)placed.width;
    info.height = (uint32_t)placed.height;
    WatchMainWindow(editor.window.glfw_window);

    std::string log_refused;
    RotateLogFile(log_path, &log_refused);
    if (!log_refused.empty()) NoteOwnFileRefusal(editor, log_refused);
    started.log_rotated = true;
    {
        std::string log_folder = LogFolderOf(editor.user_folder);
        uint32_t extension_count = 0;
        const char **extensions = glfwGetRequiredInstanceExtensions(&extension_count);
        started.builder = kiln_BeginVulkanDevice(kDeviceMemoryBudgetFlag | options.extra_device_flags);
        kiln_AddInstanceExtensions(started.builder, extensions, extension_count);
        kiln_SetHostMemoryPoolSize(started.builder, kDeviceHostMemoryPool);
        if (!log_folder.empty()) kiln_SetLogFolder(started.builder, log_folder.c_str());
        editor.render_device = kiln_CreateDevice(started.builder);
    }
    if (!editor.render_device) {
        ReportStartFailure(editor, "no Vulkan device could be created.");
        StopEditor(editor);
        return false;
    }
    RecordGpuDescription(editor.render_device);

    editor.render_context = kiln_CreateContext(editor.render_device, &editor.window, &info);
    if (!editor.render_context) {
        ReportStartFailure(editor, "the rendering context of the main window could not be created.");
        StopEditor(editor);
        return false;
    }

    // The worker pool is sized from the processors; "max_threads" is only stored.
    if (!gmr_Initialise((int32_t)gmr_GetDefaultThreadCount(), 0)) {
        ReportStartFailure(editor, "the particle library could not start.");
        StopEditor(editor);
        return false;
    }
    started.library = true;
    editor.ui_thread_id = CurrentThreadId();

    started.editor_initialised = true;
    if (!editor.Init()) {
        ReportStartFailure(editor, "the editor's interface could not be initialised.");
        StopEditor(editor);
        return false;
    }
    // Dear ImGui never writes the ini itself (a half-written file would lose the layout): the
    // shut-down writes it through a finished temporary, and it is read here, once the layout's
    // settings handler exists.
    LoadImGuiIni(editor, editor.imgui_ini_path);
    if (!editor.start_notice.empty())
        editor.AddTimedNotification(kSettingsNoticeMs, kIconWarning, kUnfinishedStartTitle, "%s", editor.start_notice.c_str());
    if (!editor.own_files_notice.empty())
        editor.AddTimedNotification(kSettingsNoticeMs, kIconWarning, kOwnFilesTitle, "%s", editor.own_files_notice.c_str());

    if (options.print_memory_budget) {
        kiln_memory_budget budget = kiln_GetDeviceMemoryBudget(editor.render_device);
        printf("GPU Memory Budget after startup: %lluMB\n", (unsigned long long)(budget.device_local_budget >> 20));
        fflush(stdout);
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Shut-down
//-----------------------------------------------------------------------------

// A thread still joinable here would end the process when the object is reset, and an autosave
// still running would read a library that the library's shut-down frees.
static void JoinEditorThreads(Editor &editor)
{
    // A job or the bake may be waiting for the request slot, which no frame serves any more: the
    // slot is kept empty until every thread has ended.
    std::atomic<bool> joined{false};
    std::thread drain([&editor, &joined] {
        while (!joined.load()) {
            editor.ClearRequest();
            std::this_thread::yield();
        }
    });
    // A crash report still being packed is left as it was: no zip, nothing half-written.
    GetCrashPackingJob().Stop();
    for (std::thread *thread : {&editor.file_job.thread, &editor.autosave_thread, &editor.bake_thread})
        if (thread->joinable()) thread->join();
    joined = true;
    drain.join();
    // A load that finished without its completion step: its library is not put in place, and the
    // library it was to replace is open again when it is still there.
    if (editor.file_job.retiring_library) {
        if (!editor.current_library) editor.current_library = editor.file_job.retiring_library;
        else gmr_FreeLibrary(editor.file_job.retiring_library);
        editor.file_job.retiring_library = nullptr;
    }
    // A load's end cut short: its shapes never reached a render set.
    FreeShapeAttach(editor.file_job.loaded_shapes);
    editor.file_job.loaded_shapes = nullptr;
    // The job stays asked for, with nothing left to put in place.
    if (editor.file_job.Finishing()) editor.file_job.state = file_job_posted;
    if (editor.file_job.loaded_library) {
        editor.DiscardDecodedShapes(shape_target_library);
        editor.DiscardDecodedShapes(shape_target_import);
        gmr_FreeLibrary(editor.file_job.loaded_library);
        editor.file_job.loaded_library = nullptr;
    }
}

void StopEditor(Editor &editor)
{
    // An orderly end, even of a start that failed and said why, is no crash.
    EndStartCheck(editor);
    JoinEditorThreads(editor);
    // The user closed the window: nothing to recover at the next start.
    if (editor.window.glfw_window && glfwWindowShouldClose(editor.window.glfw_window)) ClearRecoveryWish(editor);

    CloseResourcesPackage();
    if (ImGui::GetCurrentContext()) {
        // Before the context goes, and before the library's memory does (the writer uses it).
        // Like the settings, the window layout of the folder is its owner's to store.
        if (started.editor_initialised && !editor.imgui_ini_path.empty() && !editor.user_folder_shared)
            SaveImGuiIni(editor.imgui_ini_path);
        if (ImGui::GetIO().BackendPlatformUserData) ImGui_ImplGlfw_Shutdown();
    }
    // The files of a running export already handed to its writer are written before the end.
    editor.FinishAnimationExport();
    // Before the device: the renderers' templates, timelines and collections are not the device's to free.
    editor.ReleaseRenderObjects();
    if (editor.imgui_renderer.imgui_context) kiln_DestroyImGui(&editor.imgui_renderer);
    if (editor.render_device) kiln_DestroyDevice(editor.render_device);
    editor.render_device = nullptr;
    editor.render_context = nullptr;
    if (started.builder) kiln__free_device_builder(started.builder);
    if (editor.window.glfw_window) glfwDestroyWindow(editor.window.glfw_window);
    editor.window = {};

    editor.Cleanup();
    UnlockUserFolder(editor);
    // Back to the state of a fresh object: Cleanup released what the members held.
    editor.~Editor();
    new (&editor) Editor();

    if (started.library || started.library_memory) gmr_Shutdown();
    if (started.editor_initialised) plot::DestroyContext();
    if (started.glfw) glfwTerminate();
    // After GLFW's end: its last requests may still name a window another client destroyed.
    StopWatchingMainWindow();
    started = StartedParts{};
}

//-----------------------------------------------------------------------------
// [SECTION] The GPU line and the ImGui settings file
//-----------------------------------------------------------------------------

std::string DescribeGpu(kiln_device *device)
{
    if (!device || !device->backend || !device->backend->physical_device) return std::string();
    VkPhysicalDeviceDriverProperties driver = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    VkPhysicalDeviceProperties2 properties = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &driver};
    vkGetPhysicalDeviceProperties2(device->backend->physical_device, &properties);
    const VkPhysicalDeviceProperties &p = properties.properties;
    // Room for every field at full length; the line is then cut to what crash reports keep.
    char text[1024];
    snprintf(text, sizeof(text), "%s | vendor 0x%04X device 0x%04X | Vulkan %u.%u.%u | driver %s %s (raw %u)",
             p.deviceName, p.vendorID, p.deviceID, VK_API_VERSION_MAJOR(p.apiVersion), VK_API_VERSION_MINOR(p.apiVersion),
             VK_API_VERSION_PATCH(p.apiVersion), driver.driverName, driver.driverInfo, p.driverVersion);
    return std::string(text).substr(0, kGpuDescriptionLength);
}

void RecordGpuDescription(kiln_device *device)
{
    std::string text = DescribeGpu(device);
    if (!text.empty()) SetCrashReportGpuText(text.c_str());
}

bool SaveImGuiIni(const std::string &path)
{
    if (!ImGui::GetCurrentContext()) return false;
    size_t size = 0;
    const char *text = ImGui::SaveIniSettingsToMemory(&size);
    std::string reason;
    if (WriteOwnFile(path, std::string(text, size), true, &reason)) return true;
    fprintf(stderr, "GmrEditor: the window layout could not be written to \"%s\" (%s)\n", path.c_str(), reason.c_str());
    return false;
}

bool LoadImGuiIni(Editor &editor, const std::string &path)
{
    if (!ImGui::GetCurrentContext()) return false;
    const OwnFileRead read = ReadOwnFile(path);
    // A first start has no file yet: that is no error and needs no message.
    if (read.result == own_file_missing || read.result == own_file_unreadable) return false;
    if (read.result != own_file_read) {
        // Kept as it was beside itself: the end of this run writes a layout of its own in its place.
        const std::string aside = SetFileAside(path);
        std::vector<char> words(strlen(kLayoutRefusedFormat) + path.size() + read.reason.size() + aside.size() + 1);
        snprintf(words.data(), words.size(), kLayoutRefusedFormat, path.c_str(), read.reason.c_str(),
                 aside.empty() ? path.c_str() : aside.c_str());
        NoteOwnFileRefusal(editor, words.data());
        return false;
    }
    if (LoadLayoutText(read.text.data(), read.text.size()))
        editor.AddNotification(kIconWarning, kLayoutCutTitle, kLayoutCutFormat, path.c_str(), kMaxLayoutSections,
                              kMaxLayoutTables);
    return true;
}

} // namespace gmr_editor

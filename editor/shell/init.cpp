// Editor::Init: the editor's state between the rendering context and the first frame.
//
// Index
//   [SECTION] Name tables, easing curves and texts
//   [SECTION] Start-up load
//   [SECTION] Init

#include "editor/shell/editor.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

#include "editor/files/autosave.h"
#include "editor/files/crash_report.h"
#include "editor/shell/test_seams.h"
#include "editor/ui/plot_canvas.h"
#include "render/particle_renderer.h"
#include "editor/shell/window_callbacks.h"
#include "editor/ui/markdown_callbacks.h"
#include "editor/shell/init.h"
#include "editor/files/recovery.h"
#include "editor/files/resources.h"
#include "editor/files/user_folder_lock.h"
#include "editor/library_internals.h"
#include "render/preview_camera.h"
#include "editor_icons.h"

namespace gmr_editor {

const char *export_color_option_names[3];
const char *export_option_names[3];

//-----------------------------------------------------------------------------
// [SECTION] Name tables, easing curves and texts
//-----------------------------------------------------------------------------

namespace {

struct NamedValue {
    uint32_t value;
    const char *name;
};

struct NameTableFill {
    NameTable table;
    std::initializer_list<NamedValue> entries;
};

// In the order the tables are filled; entries keep their listed order in each map's storage.
const NameTableFill kNameTables[] = {
    {name_table_billboard_alignment,
     {{0, "Align to Camera"}, {1, "Free Align"}, {3, "Align to Vector"}, {2, "Align to Camera and Vector"}}},
    {name_table_emission_shape,
     {{0, "Point"}, {1, "Area"}, {2, "Line"}, {3, "Ellipse"}, {4, "Cylinder"}, {5, "Icosphere"}, {6, "Path"},
      {7, "Other Emitter"}, {8, "Spawn on Ribbon"}}},
    {name_table_ribbon_emission_shape, {{6, "Path"}}},
    {name_table_emission_direction,
     {{0, "Inwards"}, {1, "Outwards"}, {2, "Both Ways"}, {3, "Specified"}, {4, "Surface"}, {5, "Path Gradient"}}},
    {name_table_sprite_data_interpolation, {{0, "No Interpolation"}, {1, "GPU Interpolation"}}},
    {name_table_ribbon_generation, {{0, "Always Face Camera"}, {1, "Fixed Angle"}, {2, "Frenet Serret Frame"}}},
    {name_table_line_end_behaviour, {{0, "Loop"}, {1, "Kill"}, {2, "Let Free"}}},
    {name_table_rotation_options,
     {{2, "random roll"}, {4, "specify roll"}, {1, "align roll"}, {8, "align with emission"}, {16, "random pitch"},
      {32, "random yaw"}, {64, "specify pitch"}, {128, "specify yaw"}}},
    {name_table_path_extrusion, {{0, "Arc Extrusion"}, {1, "Linear Extrusion"}}},
    {name_table_easing,
     {{gmr_easing_constant, "Constant"}, {gmr_easing_linear, "Linear"}, {gmr_easing_smooth_step, "Smooth Step"},
      {gmr_easing_ease_out_in_cubic, "Out In Cubic"}, {gmr_easing_ease_in_quad, "In Cubic"}, {gmr_easing_ease_out_quad, "Out Cubic"},
      {gmr_easing_ease_in_out_cubic, "In Out Cubic"}}},
    {name_table_noise_type, {{0, "None"}, {1, "White Noise"}, {2, "Simplex"}, {3, "Curl"}, {4, "Value"}}},
    {name_table_view_mode, {{1, "Perspective"}, {2, "Isometric"}, {4, "2D Flat"}}},
    {name_table_path_generator,
     {{0, "Vertical Line"}, {1, "Horizontal Line"}, {2, "Ring"}, {3, "Flat Ring"}, {4, "Spiral"},
      {5, "Spiral Sphere"}, {6, "Whirlpool"}, {7, "Triangle"}, {8, "Loop"}, {9, "Whispy Loop"},
      {10, "Whispy Loops"}, {11, "Infinity Loop 1"}, {12, "Infinity Loop 2"}, {13, "Fly Path"}, {14, "Meander"}}},
};

const char *const kVectorTypeNames[4] = {"Vector is Motion", "Vector is Initial Emission", "Vector is Emitter Rotation",
                                         "Vector is Path Gradient"};

} // namespace

static std::initializer_list<NamedValue> NameTableEntries(NameTable table)
{
    for (const NameTableFill &fill : kNameTables)
        if (fill.table == table) return fill.entries;
    return {};
}

void FillNameTables(Editor &editor)
{
    for (const NameTableFill &fill : kNameTables) {
        gmr_storage_map<const char *> &table = editor.name_tables[fill.table];
        for (const NamedValue &entry : fill.entries) table.insert(entry.value, entry.name);
    }
    for (int i = 0; i < 4; ++i) editor.vector_type_names[i] = kVectorTypeNames[i];
    export_color_option_names[0] = "Full Color";
    export_color_option_names[1] = "1 Color Alpha";
    export_color_option_names[2] = "Grey Scale";
    export_option_names[0] = "Sprite Sheet";
    export_option_names[1] = "Animation Strip";
    export_option_names[2] = "Separate Images";
    editor.library_row_format.setf("%s %%s", kIconEffect);
    editor.import_shape_row_format.setf("%s %%s", kIconShapeRow);
    editor.library_tab_title.set("Unamed Effect Library");
}

void BuildEasingCurves(Editor &editor)
{
    for (const NamedValue &entry : NameTableEntries(name_table_easing)) {
        gmr_vector<EasingPoint> curve{};
        curve.reserve(kEasingCurvePoints);
        if (entry.value == gmr_easing_constant) {
            curve.push_back({0.0, 0.5});
            curve.push_back({1.0, 0.5});
        } else {
            // The linear curve stops one step short of 1; the others reach it.
            double step = entry.value == gmr_easing_linear ? kEasingCurvePoints : kEasingCurvePoints - 1;
            for (uint32_t i = 0; i < kEasingCurvePoints; ++i) {
                double x = i / step;
                curve.push_back({x, EaseValue(editor, entry.value, x)});
            }
        }
        editor.easing_curves.insert(entry.value, curve);
    }
}

// A packed colour (red in the low byte) as four floats 0 to 1.
static void UnpackColor(uint32_t packed, float out[4])
{
    for (int i = 0; i < 4; ++i) out[i] = (float)((packed >> (8 * i)) & 0xFFu) * 0.003921569f;
}

//-----------------------------------------------------------------------------
// [SECTION] Start-up load
//-----------------------------------------------------------------------------

static const char *SettingText(Editor &editor, const char *key)
{
    const gmr_data_entry *entry = editor.settings.get_by_name(key);
    return entry && entry->type == gmr_data_type_string ? entry->string_value.c_str() : "";
}

static bool SettingOn(Editor &editor, const char *key)
{
    const gmr_data_entry *entry = editor.settings.get_by_name(key);
    return entry && entry->bool_value;
}

// The library's path is a zero-terminated stream.
static void SetLibraryPath(gmr_effect_library *library, const char *path)
{
    if (library) library->file_path.assign(path, strlen(path) + 1);
}

bool QueueStartupLoad(Editor &editor)
{
    // A recovery file whose load never ended (it may end the editor each time) is not tried again.
    if (SetAsideUnfinishedRecovery(editor)) return true;
    const char *recovery = SettingText(editor, "autorecovery_file");
    if (SettingOn(editor, "try_autorecover") && recovery[0]) {
        // A save that finished after the last autosave (its writer outlives a killed editor) left
        // the library newer than its copy: the library opens, and the copy is offered.
        if (PostNewerLibraryLoad(editor, recovery)) return true;
        SetLibraryPath(editor.current_library, "");
        PostStartLoad(editor, file_job_load_recovery, recovery, kRecoveringMessage);
        return true;
    }
    const char *last = SettingText(editor, "load_last_file_path");
    if (SettingOn(editor, "load_last_file") && last[0]) {
        SetLibraryPath(editor.current_library, last);
        PostStartLoad(editor, file_job_load_library, last, kLoadingLibraryMessage);
        return true;
    }
    return false;
}

void CheckBackgroundImage(Editor &editor)
{
    const gmr_data_entry *entry = editor.settings.get_by_name("background_image");
    if (!entry || entry->string_value.size <= 1) return;
    // Only a regular file may be an image; a FIFO's open would hold the start for good.
    struct stat status;
    const bool regular = stat(entry->string_value.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    if (regular && access(entry->string_value.c_str(), R_OK) == 0) return;
    gmr_SetDataEntryBool(&editor.settings, "use_background_image", false);
}

float StoredUpdateRate(Editor &editor)
{
    float rate = gmr__get_setting_float(&editor.settings, "updates_per_second");
    if (std::isfinite(rate) && rate > 0.0f) return rate;
    gmr_SetDataEntryFloat(&editor.settings, "updates_per_second", kDefaultUpdateRate);
    return kDefaultUpdateRate;
}

void ClampSpriteDataMode(Editor &editor)
{
    const gmr_data_entry *entry = editor.settings.get_by_name("sprite_data_tab_use_compute");
    if (entry && entry->int_value > 1) gmr_SetDataEntryInt(&editor.settings, "sprite_data_tab_use_compute", 1);
}

void AddAboutPage(Editor &editor)
{
    gmr_stream *page = gmr_CreateStream();
    if (!page) return;
    if (!ReadResourceFile("docs/about.md", (editor.docs_folder + "about.md").c_str(), page) || page->size == 0) {
        gmr_FreeStream(page);
        return;
    }
    HelpTopic topic{};
    topic.title.set("About");
    topic.page = page;
    if (!editor.help_topics.insert_by_name("About", topic)) gmr_FreeStream(page);
}

// The preview camera from the open library's first camera record.
static void SetUpPreviewCamera(Editor &editor)
{
    editor.preview_camera = kiln_CreateCamera();
    gmr_effect_library *library = editor.current_library;
    if (library && library->preview_camera_settings.current_size > 0)
        ApplyCameraSettings(library->preview_camera_settings.data[0], &editor.preview_camera);
    kiln_CameraUpdateFront(&editor.preview_camera);
}

//-----------------------------------------------------------------------------
// [SECTION] Init
//-----------------------------------------------------------------------------

bool Editor::Init()
{
    // Shape images are checked against it on the loading thread, which may not ask the renderer.
    max_image_size = render_context ? kiln_GetMaxImageSize(render_context) : 0;

    // Shaders and the three particle renderers.
    const ParticleShaders shaders = LoadParticleShaders(render_device);
    InitEditorParticleRenderer(*this, &preview_render_set, shaders);
    InitEditorParticleRenderer(*this, &import_render_set, shaders);
    InitEditorParticleRenderer(*this, &preset_render_set, shaders);

    // Plotting, graph tables, pulse timer, job flags, window layouts, window callbacks, autosave.
    plot::CreateContext();
    BuildGraphIndexTables();
    path_toolbar_flash_time = 2147483648.0; // beyond the pulse window: nothing pulses at start
    file_job.library_loading = 0;
    close_requested = false;
    bake_finished = false;
    LoadWindowLayouts();
    if (window.glfw_window) {
        if (test_seams.window_close_callback) glfwSetWindowCloseCallback(window.glfw_window, QueueWindowClose);
        glfwSetWindowSizeCallback(window.glfw_window, WindowSizeCallback);
        glfwSetWindowPosCallback(window.glfw_window, WindowPosCallback);
        NoteMainWindowPlace(*this, window.glfw_window);
    }
    autosave_timer = (uint32_t)gmr_Milliseconds();
    RemoveStartupRecoveryLeftovers(*this);

    // Tables and texts, easing curves, path display settings.
    FillNameTables(*this);
    BuildEasingCurves(*this);
    path_node_color = gmr__get_setting_color(&settings, "path_node_color");
    path_line_color = gmr__get_setting_color(&settings, "path_line_color");
    UnpackColor(path_node_color, path_node_color_f);
    UnpackColor(path_line_color, path_line_color_f);
    path_node_scale = gmr__get_setting_float(&settings, "path_node_scale");
    path_line_size = gmr__get_setting_float(&settings, "path_line_size");

    // Path scratch buffers, clocks, stages.
    gmr_soa_buffer *scratch[3] = {&path_scratch_nodes, &path_display_nodes, &partner_display_nodes};
    for (int i = 0; i < 3; ++i) {
        gmr_FreeSoABuffer(scratch[i]);
        gmr__init_path_node_soa(scratch[i], &path_scratch_arrays[i], kPathScratchNodes);
    }
    editor_tick_clock = 0.0f;
    animation_frame_clock = 0.0f;
    editor_ticks = 0;
    gmr_stage_setup preview_setup;
    gmr_InitStageSetup(&preview_setup, 0);
    preview_setup.max_particles = kPreviewStageParticles;
    preview_stage = gmr_CreateStage(&preview_setup);
    gmr_stage_setup preset_setup;
    gmr_InitStageSetup(&preset_setup, 0);
    preset_setup.option_bits = 0;
    preset_stage = gmr_CreateStage(&preset_setup);

    // Dear ImGui: the context, the platform backend and the theme. The ini file is read and
    // written by the start-up and shut-down, never by Dear ImGui itself.
    if (!kiln_InitImGui(render_context, &imgui_renderer, kiln_DestroyContextWindow)) return false;
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.UserData = this;
    SetDefaultLayout(layout);
    AddLayoutSettingsHandler(layout, ImGui::GetCurrentContext());
    if (window.glfw_window) {
        // The backend keeps the focus and scroll callbacks, and puts back the ones it found (none)
        // when it shuts down; the window's input callbacks replace the rest.
        ImGui_ImplGlfw_InitForVulkan(window.glfw_window, true);
        InstallInputCallbacks(*this, window.glfw_window);
    }
    ApplyTheme();

    // Renderer objects, outlines, the preset camera, tooltips and history texts, the background.
    LoadShadersAndPipelines();
    CreateRibbonUploadBuffers();
    CreateRenderLayers();
    CreateSpriteDataComputeResources();
    draw_outlines = SettingOn(*this, "draw_outlines");
    edit_mode = 0;
    preset_camera = kiln_CreateCamera();
    kiln_CameraSetFoV(&preset_camera, 60.0f);
    kiln_CameraUpdateFront(&preset_camera);
    BuildTooltipTable();
    InitHistoryMessages();
    CheckBackgroundImage(*this);
    animation_zoom = 1.0f;

    // An empty library, the previous run's crash, the start-up load, presets, settings. The
    // library fills its text dictionary on first use, unguarded: it is filled here, before a
    // job's thread can be the first to read a library text.
    gmr__text_data_types();
    NewLibrary();
    CheckForCrashReport(*this);
    if (!settings_notice.empty())
        AddTimedNotification(kSettingsNoticeMs, kIconWarning, kSettingsNoticeTitle, "%s", settings_notice.c_str());
    if (user_folder_shared)
        AddTimedNotification(kSettingsNoticeMs, kIconWarning, kSharedUserFolderTitle, kSharedUserFolderFormat,
                             user_folder.c_str());
    QueueStartupLoad(*this); // runs from the first frame on
    only_play_selected = SettingOn(*this, "only_play_selected_emitter");
    LoadPresetLibraries();
    if (window.glfw_window)
        gmr_SetDataEntryBool(&settings, "window_maximised", glfwGetWindowAttrib(window.glfw_window, GLFW_MAXIMIZED) != 0);
    gmr_SaveSettingsFile(&settings, config_path.c_str());

    // Graph tables, the fixed-step timer, playback modes, fonts, the preview camera.
    BuildGraphLabels(&graph_slots);
    BuildGraphCopyTable();
    BuildGradientPresets();
    float rate = StoredUpdateRate(*this);
    update_timer = kiln_CreateTimer(rate);
    SetUpdatesPerSecond(rate);
    // A stored mode above 1 is stored back as 1 below; the mode in use is never beyond it either.
    const gmr_data_entry *compute = settings.get_by_name("sprite_data_tab_use_compute");
    sprite_data_interpolation = compute ? (compute->int_value > 1 ? 1 : compute->int_value) : 0;
    LoadFonts();
    preview_trail_mode = SettingOn(*this, "preview_trail_mode");
    SetUpPreviewCamera(*this);
    // The sprite-data bounds of an export are taken from the preview's own view.
    request_hooks.update_preview_camera = [](Editor *editor) { test_seams.update_preview_camera(*editor); };
    request_hooks.compute_export_bounds = [](Editor *editor) { editor->ComputeExportBoundsSlice(); };
    // File > New, Ctrl+N and a rejected load end in a new empty library, made between frames.
    request_hooks.new_library = [](Editor *editor) {
        // The library replaced is thrown away, and its recovery file with it.
        ClearRecoveryWish(*editor);
        editor->NewLibrary();
    };
    gmr_ReseedRandom(&random, (uint64_t)gmr_Milliseconds());

    // Property tables, markdown, help, the About page.
    BuildPropertyTables();
    BuildPropertyReasons();
    RegisterPropertyLinkAliases();
    markdown_config.link_callback = MarkdownLinkCallback;
    markdown_config.image_callback = MarkdownImageCallback;
    markdown_config.format_callback = MarkdownFormatCallback;
    markdown_config.link_icon = kIconLink;
    markdown_config.user_data = this;
    markdown_link_color = ImGui::GetStyle().Colors[ImGuiCol_ButtonActive];
    markdown_emphasis_color = ImGui::GetStyle().Colors[ImGuiCol_Text];
    help_history_position = 0;
    RegisterHelpTopics();
    ClampSpriteDataMode(*this);
    library_flash_item = nullptr;
    AddAboutPage(*this);
    if (SettingOn(*this, "show_about_at_start")) show_about = true;
    return true;
}

} // namespace gmr_editor

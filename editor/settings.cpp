// The editor's settings: the keys of "config.cfg" with their types and defaults, the start-up
// load, the recent-files list, the update rate, the trail-mode toggle and the folder write probe.
//
// Index
//   [SECTION] Keys and defaults
//   [SECTION] Loading at start-up
//   [SECTION] Operations on the store
//   [SECTION] Folder write probe

#include "editor/settings.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "editor/editor.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Keys and defaults
//-----------------------------------------------------------------------------

namespace {

struct SettingDefault {
    const char *key;
    uint32_t type;
    bool editor_key; // registered by the editor; the others are keys of the library's text form
    float number;    // bool, int and float defaults; both colours are opaque magenta
    const char *text;
};

constexpr uint32_t kString = gmr_data_type_string;
constexpr uint32_t kInt = gmr_data_type_int;
constexpr uint32_t kFloat = gmr_data_type_float;
constexpr uint32_t kBool = gmr_data_type_bool;
constexpr uint32_t kColor = gmr_data_type_color;

// Opaque magenta, red in the lowest byte.
constexpr uint32_t kMagenta = 0xFFFF00FFu;

// In the order of the lines of a first "config.cfg". The default of "load_last_file_path" is
// built from the user folder; colours are stored apart because a float cannot hold them.
const SettingDefault kSettingDefaults[] = {
    {"only_play_selected_emitter", kBool, true, 0, nullptr},
    {"load_examples", kBool, true, 1, nullptr},
    {"load_last_file", kBool, true, 1, nullptr},
    {"load_last_file_path", kString, true, 0, nullptr},
    {"recent1", kString, true, 0, ""},
    {"recent2", kString, true, 0, ""},
    {"recent3", kString, true, 0, ""},
    {"recent4", kString, true, 0, ""},
    {"last_export_zip_path", kString, true, 0, ""},
    {"last_export_gmr_path", kString, true, 0, ""},
    {"background_color_red", kFloat, true, 0.094f, nullptr},
    {"background_color_green", kFloat, true, 0.11f, nullptr},
    {"background_color_blue", kFloat, true, 0.12f, nullptr},
    {"background_image_tint_red", kFloat, true, 1.0f, nullptr},
    {"background_image_tint_green", kFloat, true, 1.0f, nullptr},
    {"background_image_tint_blue", kFloat, true, 1.0f, nullptr},
    {"use_checker_background", kBool, true, 1, nullptr},
    {"preview_zoom", kFloat, true, 1.0f, nullptr},
    {"preview_texture_scale", kInt, true, 1, nullptr},
    {"updates_per_second", kFloat, true, 60.0f, nullptr},
    {"update_mode", kInt, true, 2, nullptr},
    {"background_image", kString, true, 0, ""},
    {"use_background_image", kBool, true, 0, nullptr},
    {"background_image_scale_x", kFloat, true, 1.0f, nullptr},
    {"background_image_scale_y", kFloat, true, 1.0f, nullptr},
    {"background_image_offset_x", kFloat, true, 0.0f, nullptr},
    {"background_image_offset_y", kFloat, true, 0.0f, nullptr},
    {"autoplay_effect", kInt, true, -1, nullptr},
    {"sync_refresh_rate", kBool, true, 1, nullptr},
    {"window_maximised", kBool, true, 1, nullptr},
    {"window_width", kInt, true, 1920, nullptr},
    {"window_height", kInt, true, 1080, nullptr},
    {"window_x", kInt, true, 0, nullptr},
    {"window_y", kInt, true, 0, nullptr},
    {"show_emitter_positions", kBool, true, 1, nullptr},
    {"dpi_factor", kFloat, true, 1.0f, nullptr},
    {"graph_lookup_mode", kInt, true, 1, nullptr},
    {"show_tool_tips", kBool, true, 1, nullptr},
    {"preview_trail_mode", kBool, true, 0, nullptr},
    {"autorecovery_file", kString, true, 0, ""},
    {"try_autorecover", kBool, true, 0, nullptr},
    {"last_crash_report_seen", kString, true, 0, ""},
    {"animation_magenta_mask", kBool, false, 1, nullptr},
    {"animation_magenta_mask_always", kBool, false, 0, nullptr},
    {"camera_position_x", kFloat, false, 0.0f, nullptr},
    {"camera_position_y", kFloat, false, 3.5f, nullptr},
    {"camera_position_z", kFloat, false, 7.5f, nullptr},
    {"camera_pitch", kFloat, false, -30.0f, nullptr},
    {"camera_yaw", kFloat, false, -90.0f, nullptr},
    {"camera_fov", kFloat, false, 60.0f, nullptr},
    {"camera_floor_height", kFloat, false, -5.0f, nullptr},
    {"camera_isometric", kBool, false, 0, nullptr},
    {"camera_isometric_scale", kFloat, false, 5.0f, nullptr},
    {"camera_free_speed", kFloat, false, 5.0f, nullptr},
    {"camera_ray_offset", kFloat, false, 6.0f, nullptr},
    {"camera_mouse_sensitivity", kFloat, true, 0.05f, nullptr},
    {"draw_outlines", kBool, true, 0, nullptr},
    {"first_run", kBool, true, 1, nullptr},
    {"max_threads", kInt, true, 0, nullptr},
    {"use_texture_filtering", kBool, true, 1, nullptr},
    {"sprite_data_tab_use_compute", kInt, true, 1, nullptr},
    {"show_help_window", kBool, true, 1, nullptr},
    {"show_about_at_start", kBool, true, 1, nullptr},
    {"resimulate_on_edit", kBool, false, 0, nullptr},
    {"path_node_scale", kFloat, true, 1.0f, nullptr},
    {"path_node_color", kColor, true, 0, nullptr},
    {"path_line_size", kFloat, true, 3.0f, nullptr},
    {"path_line_color", kColor, true, 0, nullptr},
};

const char *const kRecentKeys[4] = {"recent1", "recent2", "recent3", "recent4"};

bool StoreDefault(gmr_storage_map<gmr_data_entry> *store, const SettingDefault &entry, const std::string &user_folder)
{
    switch (entry.type) {
    case kBool: return gmr_SetDataEntryBool(store, entry.key, entry.number != 0);
    case kInt: return gmr_SetDataEntryInt(store, entry.key, (int32_t)entry.number);
    case kFloat: return gmr_SetDataEntryFloat(store, entry.key, entry.number);
    case kColor: return gmr_SetDataEntryColor(store, entry.key, kMagenta);
    default: {
        if (entry.text) return gmr_SetDataEntryString(store, entry.key, entry.text);
        std::string path = user_folder + kEffectsFileName;
        return gmr_SetDataEntryString(store, entry.key, path.c_str());
    }
    }
}

} // namespace

void Editor::RegisterSettingKeys()
{
    gmr_storage_map<uint32_t> &types = setting_types.map;
    for (const SettingDefault &entry : kSettingDefaults)
        if (entry.editor_key) types.insert(gmr__xxh64_hash(&types.hash_state, entry.key, strlen(entry.key), 0), entry.type);
}

void Editor::SetDefaultSettings()
{
    for (const SettingDefault &entry : kSettingDefaults) StoreDefault(&settings, entry, user_folder);
}

//-----------------------------------------------------------------------------
// [SECTION] Loading at start-up
//-----------------------------------------------------------------------------

int32_t MaxThreadsForProcessors(int64_t processors) { return processors >= 4 ? (int32_t)(processors / 2) : 1; }

bool Editor::LoadSettings(int64_t processors)
{
    SetDefaultSettings();
    gmr_InitialiseDataTypeDictionary(&setting_types);
    RegisterSettingKeys();
    std::string last_file = program_folder + kEffectsFileName;
    gmr_SetDataEntryString(&settings, "load_last_file_path", last_file.c_str());
    // No file yet is the first start, not a fault: the defaults stay and nothing is reported
    // (the loader's own report is kept for files that exist but cannot be read).
    struct stat status;
    bool present = stat(config_path.c_str(), &status) == 0;
    bool loaded = present && gmr_LoadSettingsFile(&setting_types, &settings, config_path.c_str()) != 0;
    const gmr_data_entry *first = settings.get_by_name("first_run");
    first_run = first && first->bool_value ? 1 : 0;
    if (first_run) {
        gmr_SetDataEntryInt(&settings, "max_threads", MaxThreadsForProcessors(processors));
        gmr_SetDataEntryBool(&settings, "first_run", false);
    }
    return loaded;
}

//-----------------------------------------------------------------------------
// [SECTION] Operations on the store
//-----------------------------------------------------------------------------

void Editor::AddRecentFile(const char *path)
{
    if (!path) path = "";
    if (strcmp(GetFileExtension(path).c_str(), kRecoveryExtension) == 0) return;
    // A path the store cannot hold (too long, or holding a line break) is not recorded at all,
    // rather than leaving the list shifted around an entry that was never written.
    if (!gmr_SetDataEntryString(&settings, "load_last_file_path", path)) return;
    for (const char *key : kRecentKeys) {
        if (!gmr__has_setting(&settings, key)) gmr_SetDataEntryString(&settings, key, "");
        settings.get_by_name(key)->type = gmr_data_type_string;
    }
    std::string recent[4];
    for (int i = 0; i < 4; ++i) recent[i] = gmr__get_setting_string(&settings, kRecentKeys[i]);
    // The entries above the path's old place move down one; the path goes first. A path not in
    // the list (or in its last place) pushes the last entry out.
    int shifted = 3;
    for (int i = 0; i < 3; ++i) {
        if (recent[i] == path) {
            shifted = i;
            break;
        }
    }
    for (int i = shifted; i > 0; --i) gmr_SetDataEntryString(&settings, kRecentKeys[i], recent[i - 1].c_str());
    gmr_SetDataEntryString(&settings, kRecentKeys[0], path);
}

float Editor::SetUpdatesPerSecond(float rate)
{
    updates_per_second = rate;
    ms_per_update = 1000.0f / rate;
    us_per_update = (1000.0f / rate) * 1000.0f;
    seconds_per_update = 1.0f / rate;
    return seconds_per_update;
}

void Editor::TogglePreviewTrailMode()
{
    if (!action_latch) {
        const gmr_data_entry *entry = settings.get_by_name("preview_trail_mode");
        bool on = !(entry && entry->bool_value);
        gmr_SetDataEntryBool(&settings, "preview_trail_mode", on);
        preview_trail_mode = on;
    }
    action_latch = true;
}

//-----------------------------------------------------------------------------
// [SECTION] Folder write probe
//-----------------------------------------------------------------------------

bool IsFolderWritable(const std::string &folder)
{
    std::string base = folder;
    if (base.empty()) {
        char *current = getcwd(nullptr, 0);
        if (!current) return false;
        base = current;
        free(current);
    }
    struct stat status;
    if (stat(base.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    // A fresh name made with O_CREAT | O_EXCL: a file the user keeps in the folder, whatever its
    // name, is never opened, truncated or deleted.
    std::string probe = base;
    if (probe.back() != '/') probe += '/';
    probe += ".gmr_write_probe_XXXXXX";
    int file = mkostemp(probe.data(), O_CLOEXEC);
    if (file < 0) return false;
    close(file);
    unlink(probe.c_str());
    return true;
}

bool IsFileFolderWritable(const char *path) { return IsFolderWritable(ParentFolder(path ? path : "")); }

} // namespace gmr_editor

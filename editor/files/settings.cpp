// The editor's settings: the keys of "config.cfg" with their types and defaults, the start-up
// load, the recent-files list, the update rate, the trail-mode toggle and the folder write probe.
//
// Index
//   [SECTION] Keys and defaults
//   [SECTION] Checking the file's lines
//   [SECTION] Loading at start-up
//   [SECTION] Operations on the store
//   [SECTION] Folder write probe

#include "editor/files/settings.h"
#include <algorithm>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor/files/own_files.h"
#include "editor/files/recovery.h"
#include "editor/shell/editor.h"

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
    // The recovery record's keys came after all the others and are written after them: the lines
    // before keep the order "config.cfg" has always had.
    {"autorecovery_library", kString, true, 0, ""},
    {"autorecovery_library_id", kString, true, 0, ""},
};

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
// [SECTION] Checking the file's lines
//-----------------------------------------------------------------------------

namespace {

// The values a key may take beyond being a number of its type. Keys not listed take any number
// of their type (floats only finite ones); "preview_texture_scale" and
// "sprite_data_tab_use_compute" are left to the start-up rules that map their odd values.
struct SettingRange {
    const char *key;
    double lowest;
    double highest;
};

const SettingRange kSettingRanges[] = {
    // key                          lowest                    highest
    {"background_color_red",        0.0,                      1.0},
    {"background_color_green",      0.0,                      1.0},
    {"background_color_blue",       0.0,                      1.0},
    {"background_image_tint_red",   0.0,                      1.0},
    {"background_image_tint_green", 0.0,                      1.0},
    {"background_image_tint_blue",  0.0,                      1.0},
    {"preview_zoom",                0.1,                      10.0},
    {"updates_per_second",          1.0,                      1000.0},
    {"update_mode",                 0,                        3},
    {"background_image_scale_x",    0.01,                     100.0},
    {"background_image_scale_y",    0.01,                     100.0},
    {"background_image_offset_x",   -100000.0,                100000.0},
    {"background_image_offset_y",   -100000.0,                100000.0},
    {"autoplay_effect",             -1,                       60},
    {"window_width",                kSmallestWindowWidth,     kLargestWindowSide},
    {"window_height",               kSmallestWindowHeight,    kLargestWindowSide},
    {"window_x",                    -kFarthestWindowPosition, kFarthestWindowPosition},
    {"window_y",                    -kFarthestWindowPosition, kFarthestWindowPosition},
    {"dpi_factor",                  kSmallestDpiFactor,       kLargestDpiFactor},
    {"camera_mouse_sensitivity",    0.001,                    1.0},
    {"max_threads",                 0,                        1024},
    {"path_node_scale",             0.0,                      1000.0},
    {"path_line_size",              0.0,                      20.0},
};

const SettingRange *RangeOf(const char *key)
{
    for (const SettingRange &range : kSettingRanges)
        if (strcmp(range.key, key) == 0) return &range;
    return nullptr;
}

// What a settings record holds: a longer key or value is a line the loader skips.
constexpr size_t kLongestKey = 63;
constexpr size_t kLongestValue = 511;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The whole value, blanks around it aside, as a number of the key's type: an integer within 32
// bits (unsigned for colours, any integer for bools) or a finite float. Text after the number,
// such as "12px" or bytes that are not text, makes it no number at all.
bool ReadWholeNumber(const std::string &text, uint32_t type, double *number)
{
    size_t first = 0, end = text.size();
    while (first < end && IsBlank(text[first])) ++first;
    while (end > first && IsBlank(text[end - 1])) --end;
    if (first == end) return false;
    const std::string value = text.substr(first, end - first);
    char *stop = nullptr;
    errno = 0;
    if (type == gmr_data_type_float) {
        const float parsed = strtof(value.c_str(), &stop);
        if (*stop || errno == ERANGE || !std::isfinite(parsed)) return false;
        *number = parsed;
        return true;
    }
    const char *digits = value.c_str() + (value[0] == '-' || value[0] == '+' ? 1 : 0);
    if (!*digits) return false;
    for (const char *c = digits; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    const long long parsed = strtoll(value.c_str(), &stop, 10);
    if (errno == ERANGE) return false;
    const long long lowest = type == gmr_data_type_color ? 0 : INT32_MIN;
    const long long highest = type == gmr_data_type_color ? (long long)UINT32_MAX : INT32_MAX;
    if (parsed < lowest || parsed > highest) return false;
    *number = (double)parsed;
    return true;
}

// What the check of one file found.
struct SettingsFileCheck {
    std::string accepted;              // the lines taken, for the library's loader
    uint32_t damaged_lines = 0;        // not "key=value", too long for a record, or holding a NUL
    std::vector<std::string> refused;  // "key=value" of values that are no number or out of range
};

// Splits as the library's loader does (at the first "=" after the key's first character) and
// keeps a line only when the loader will read it as written. Keys neither dictionary knows are
// passed on, for the loader to skip as it always has: a newer editor's keys are no damage.
SettingsFileCheck CheckSettingsText(gmr_data_type_dictionary &types, const std::string &text)
{
    SettingsFileCheck check;
    size_t start = 0;
    while (start < text.size()) {
        size_t feed = text.find('\n', start);
        if (feed == std::string::npos) feed = text.size();
        const std::string line = text.substr(start, feed - start);
        start = feed + 1;
        size_t used = 0;
        while (used < line.size() && IsBlank(line[used])) ++used;
        if (used == line.size()) continue; // an empty line
        const size_t equals = line.find('=', 1);
        if (line.find('\0') != std::string::npos || equals == std::string::npos || equals > kLongestKey ||
            line.size() - equals - 1 > kLongestValue) {
            ++check.damaged_lines;
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        const uint32_t index = types.map.get_index_by_name(key.c_str(), (uint32_t)key.size());
        const uint32_t type = index == gmr_INVALID ? gmr_data_type_string : types.map.data.data[index];
        if (type != gmr_data_type_string) {
            double number = 0;
            const SettingRange *range = RangeOf(key.c_str());
            if (!ReadWholeNumber(value, type, &number) || (range && (number < range->lowest || number > range->highest))) {
                check.refused.push_back(line);
                continue;
            }
        }
        check.accepted.append(line).append("\n");
    }
    return check;
}

// The file's bytes; false with the reason when it is not a regular file, is far larger than any
// settings file, or cannot be read. The place is never followed as a link nor waited on.
bool ReadSettingsFile(const std::string &path, std::string *text, std::string *reason)
{
    OwnFileRead read = ReadOwnFile(path);
    if (read.result != own_file_read) {
        *reason = read.reason;
        return false;
    }
    *text = std::move(read.text);
    return true;
}

// Appends a value as the notice shows it: bytes that are not plain text are written as "?", and
// a long value is cut after 40. Appended in place: GCC 12 warns, wrongly, of a copy out of bounds
// when a returned string is joined to a literal.
void AppendPrintable(std::string *notice, const std::string &text)
{
    const size_t shown = std::min<size_t>(text.size(), 40);
    for (size_t i = 0; i < shown; ++i) {
        const unsigned char c = (unsigned char)text[i];
        *notice += c >= 0x20 && c < 0x7F ? (char)c : '?';
    }
    if (text.size() > shown) *notice += "...";
}

// Keeps the file as it was beside itself and says, in words, what was not taken.
std::string SetAsideSettingsFile(const std::string &path, const std::string &unreadable_reason,
                                 const SettingsFileCheck &check)
{
    std::string notice = "The settings file \"" + path + "\" ";
    if (!unreadable_reason.empty()) {
        notice += "could not be read (" + unreadable_reason + "), so every setting is at its default.";
    } else {
        if (check.damaged_lines)
            notice += "has " + std::to_string(check.damaged_lines) +
                      (check.damaged_lines == 1 ? " line that could not be read" : " lines that could not be read");
        if (check.damaged_lines && !check.refused.empty()) notice += " and ";
        if (!check.refused.empty()) {
            notice += "gives values the editor cannot use (";
            for (size_t i = 0; i < check.refused.size(); ++i) {
                if (i == 3) {
                    notice += ", ...";
                    break;
                }
                if (i) notice += ", ";
                AppendPrintable(&notice, check.refused[i]);
            }
            notice += ")";
        }
        notice += ". Those settings are at their defaults; the others were read.";
    }
    // Beside itself under a name not yet taken: a file kept aside before is never replaced.
    const std::string kept = SetFileAside(path);
    if (!kept.empty())
        notice += " The file as it was is kept as \"" + kept + "\".";
    else
        notice += " It could not be kept aside as \"" + path + kBadConfigSuffix + "\" (" + strerror(errno) + ").";
    return notice;
}

} // namespace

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
    // No file yet is the first start, not a fault: the defaults stay and nothing is reported.
    // A file that exists is checked line by line before the loader sees it, so that no value it
    // gives can keep the editor from starting; what was not taken is named once, and the file is
    // kept aside rather than replaced by the defaults at the next write.
    settings_notice.clear();
    struct stat status;
    const bool present = lstat(config_path.c_str(), &status) == 0;
    bool loaded = false;
    if (present) {
        std::string text, reason;
        SettingsFileCheck check;
        loaded = ReadSettingsFile(config_path, &text, &reason);
        if (loaded) {
            check = CheckSettingsText(setting_types, text);
            gmr_LoadSettingsFromMemory(&setting_types, &settings, check.accepted.data(), check.accepted.size());
        }
        if (!loaded || check.damaged_lines || !check.refused.empty()) {
            settings_notice = SetAsideSettingsFile(config_path, reason, check);
            fprintf(stderr, "GmrEditor: %s\n", settings_notice.c_str());
        }
    }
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

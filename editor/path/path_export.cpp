// A path's nodes as source text in six formats, and back from a flat JSON array of floats.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "editor/shell/editor.h"
#include "editor/path/path_generators.h"
#include "editor/path/path_undo.h"
#include "editor/shell/stage_guard.h"
#include "editor_icons.h"
#include "editor/library_internals.h"

namespace gmr_editor {

// The order matches kExportFormats, the popup's combo and its kExports table. A new format has to
// go in at the same place in each of them.
const char *const kPathExportFormatNames[kPathExportFormatCount] = {"C", "C++", "C#", "Rust", "Python", "JSON"};

// Keep these requirements in step with ParsePathJson, which enforces the flat array, the triplets
// and the minimum of 4 nodes. The suggested coordinate range is advice that the parser doesn't
// check.
const char kPathImportPrompt[] =
    "Generate a 3D path as a flat JSON array of floats representing x, y, z triplets.\n"
    "The output must be a single JSON array with no keys or nesting, just numbers.\n"
    "Each group of 3 consecutive floats is one node: [x1, y1, z1, x2, y2, z2, ...].\n"
    "Requirements:\n"
    "- Minimum 4 nodes (12 floats), typical paths use 16-64 nodes.\n"
    "- The path forms a catmull-rom spline, so nodes are control points, not final positions.\n"
    "- Coordinates are in 3D space: +Y is up, +Z is forward, +X is right.\n"
    "- Keep values in a reasonable range (e.g. -5.0 to 5.0).\n"
    "- The first and last 1-2 nodes act as hidden control points for spline tangents.\n"
    "\n"
    "Example output for a simple helix with 16 nodes:\n"
    "[\n"
    "  0.0, 0.0, 0.0, 0.5, 0.25, 0.0, 1.0, 0.5, 0.5,\n"
    "  0.5, 0.75, 1.0, 0.0, 1.0, 1.0, -0.5, 1.25, 0.5,\n"
    "  -1.0, 1.5, 0.0, -0.5, 1.75, -0.5, 0.0, 2.0, -1.0,\n"
    "  0.5, 2.25, -0.5, 1.0, 2.5, 0.0, 0.5, 2.75, 0.5,\n"
    "  0.0, 3.0, 1.0, -0.5, 3.25, 0.5, -1.0, 3.5, 0.0,\n"
    "  -0.5, 3.75, -0.5\n"
    "]\n"
    "\n"
    "Now generate a path for: [DESCRIBE YOUR PATH HERE]";

namespace {

struct ExportFormat {
    const char *header; // takes 3 x the node count where it has a %d
    const char *suffix; // after each number: "f" in the languages whose floats carry one
    const char *closing;
};

// The C, C++ and Rust headers state the array length, so 16 nodes put 48 there; the other three
// have no %d and are copied as they are.
const ExportFormat kExportFormats[kPathExportFormatCount] = {
    {"const float path_name[%d] = {\n", "f", "};\n"},
    {"constexpr std::array<float, %d> path_name = {{\n", "f", "}};\n"},
    {"static readonly float[] PathName = {\n", "f", "};\n"},
    {"const PATH_NAME: [f32; %d] = [\n", "", "];\n"},
    {"path_name = [\n", "", "]\n"},
    {"[\n", "", "]\n"},
};

// One coordinate as "%f" writes it while those six decimals read back to the same float, else
// the shortest fixed-notation text that does: a node's values survive an export and an import
// however large (FLT_MAX is 39 digits) or small they are.
void AppendCoordinate(std::string *out, float value, const char *suffix)
{
    char number[GMR__NUMBER_CAPACITY];
    out->append(number, gmr__format_float(number, value));
    out->append(suffix);
}

} // namespace

// The output is cleared before the arguments are checked, so no points means empty text, which
// DrawExportPathPopup takes as nothing exported yet. A format outside the table falls back to
// entry 0, C.
void FormatPathExport(std::string *out, int32_t format, const gmr_vec3 *points, uint32_t count)
{
    out->clear();
    if (!count || !points) return;
    const ExportFormat &f = kExportFormats[format >= 0 && format < kPathExportFormatCount ? format : 0];
    // About 30 characters a node: one reservation keeps the appends linear.
    out->reserve((size_t)count * 36 + 64);
    const std::string_view header = f.header;
    const size_t count_at = header.find("%d");
    if (count_at == std::string_view::npos) {
        out->append(header);
    } else {
        out->append(header.substr(0, count_at));
        // The factor is 64 bits wide, so three times a large 32-bit count can't wrap.
        out->append(std::to_string(3ull * count));
        out->append(header.substr(count_at + 2));
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Eight nodes share a line: a tab goes before nodes 0, 8, 16 and a line break after nodes
        // 7, 15. The last node takes a line break in place of the comma, since JSON allows no
        // trailing comma, and with exactly 8 nodes there is still a single break.
        if (i % 8 == 0) out->push_back('\t');
        AppendCoordinate(out, points[i].x, f.suffix);
        out->append(", ");
        AppendCoordinate(out, points[i].y, f.suffix);
        out->append(", ");
        AppendCoordinate(out, points[i].z, f.suffix);
        if (i + 1 == count) {
            out->push_back('\n');
        } else {
            out->append(", ");
            if ((i + 1) % 8 == 0) out->push_back('\n');
        }
    }
    out->append(f.closing);
}

// Reads from the first '[' to the first ']' and ignores text outside them. A nested array stops at
// its second '[' as an invalid number. On failure the list has size 0 and `message` tells why, but
// the caller still frees the list. The temporary `values` is freed on each way out once it exists.
bool ParsePathJson(const char *text, gmr_vector<gmr_vec3> *nodes, std::string *message)
{
    nodes->resize(0);
    message->clear();
    const char *open = text ? strchr(text, '[') : nullptr;
    if (!open) {
        *message = "No opening '[' found. Expected a flat JSON array of floats.";
        return false;
    }
    // The search starts at the beginning of the text, so a ']' standing before the '[' is also
    // reported as a missing bracket.
    const char *close = strchr(text, ']');
    if (!close || close <= open) {
        *message = "No closing ']' found.";
        return false;
    }
    // The values go straight into the node list, three floats a node.
    gmr_vector<float> values{};
    const char *j = open + 1;
    while (j < close) {
        while (j < close && (*j == ' ' || *j == '\t' || *j == '\n' || *j == '\r' || *j == ',')) ++j;
        // Separators after the last number can lead right up to the bracket, so a trailing comma
        // is accepted. Commas count as blanks, which means "1 2 3" reads like "1, 2, 3".
        if (j >= close) break;
        char *end = nullptr;
        // Read as a float directly: a double rounded again to a float can miss the float the
        // text names by one step.
        const float stored = strtof(j, &end);
        // A value strtof reads as infinite or not a number, or one too large for a float, cannot
        // be a node coordinate.
        if (end == j || !std::isfinite(stored)) {
            // The reported position counts from the start of the text, not from the bracket: in
            // "[1, x]" it is 4.
            values.free();
            *message = "Invalid number at position " + std::to_string((long long)(j - text)) + ".";
            return false;
        }
        if (!values.push_back(stored)) {
            values.free();
            *message = "Out of memory.";
            return false;
        }
        j = end;
    }
    const uint32_t count = values.current_size;
    if (count == 0) {
        values.free();
        *message = "No numbers found in the array.";
        return false;
    }
    // A remainder means a node lacks a coordinate: 13 floats are refused, while 12 make 4 nodes.
    if (count % 3 != 0) {
        values.free();
        *message = "Float count (" + std::to_string(count) + ") is not divisible by 3. Each node needs x, y, z.";
        return false;
    }
    const uint32_t n = count / 3;
    if (n < 4) {
        values.free();
        *message = "Need at least 4 nodes (12 floats). Got " + std::to_string(n) + " nodes.";
        return false;
    }
    // The message spells the limit out as text, so a change to kMaxPathToolNodes needs the message
    // changed too.
    if (n > kMaxPathToolNodes) {
        values.free();
        *message = "Too many nodes (" + std::to_string(n) + "). A path holds at most 1024 nodes.";
        return false;
    }
    if (!nodes->resize(n)) {
        values.free();
        *message = "Out of memory.";
        return false;
    }
    // The copy relies on gmr_vec3 being exactly three floats in x, y, z order without padding; 4
    // nodes are 12 floats, 48 bytes.
    memcpy((void *)nodes->data, (const void *)values.data, (size_t)count * sizeof(float));
    values.free();
    return true;
}

namespace {

// The selected item's undo position of `path`; 0 without one.
uint32_t UndoPosition(Editor &editor, const gmr_emitter_path *path)
{
    const PathUndoStack stack = SelectedPathUndoStack(editor, path);
    return stack.position ? *stack.position : 0;
}

// Exports the path's own points rather than the built nodes, which have the offset in them. The
// smaller of the two counts keeps the read inside the array. A null path leaves the previous text
// in place.
void ExportPath(Editor &editor, const gmr_emitter_path *path, int32_t format)
{
    if (!path) return;
    const uint32_t n = std::min(path->path_node_count, path->points.current_size);
    FormatPathExport(&editor.path_export_text, format, path->points.data, n);
}

} // namespace

// These six share one signature so that the popup can pick one through a table of member pointers.
void Editor::ExportPathC(gmr_emitter_path *path) { ExportPath(*this, path, path_export_c); }
void Editor::ExportPathCpp(gmr_emitter_path *path) { ExportPath(*this, path, path_export_cpp); }
void Editor::ExportPathCSharp(gmr_emitter_path *path) { ExportPath(*this, path, path_export_csharp); }
void Editor::ExportPathRust(gmr_emitter_path *path) { ExportPath(*this, path, path_export_rust); }
void Editor::ExportPathPython(gmr_emitter_path *path) { ExportPath(*this, path, path_export_python); }
void Editor::ExportPathJson(gmr_emitter_path *path) { ExportPath(*this, path, path_export_json); }

// The text is parsed in full before the path is touched, so a bad import changes just the error
// text and the result flag.
void Editor::ImportPathFromText(gmr_emitter_path *path)
{
    if (!path) return;
    gmr_vector<gmr_vec3> nodes{};
    std::string message;
    if (!ParsePathJson(path_import_text.c_str(), &nodes, &message)) {
        nodes.free();
        path_import_error = message;
        path_tools.path_import_ok = 0;
        return;
    }
    path_import_error.clear();
    path_tools.path_import_ok = 1;
    {
        // The preview stage may be sampling the built arrays on its own thread.
        StageEditGuard guard(preview_stage);
        // The old points and built arrays go while the guard is held, and the array pointers are
        // reset so that none outlives its buffer.
        path->points.free();
        gmr_FreeSoABuffer(&path->node_buffer);
        path->nodes = gmr_path_node_arrays{};
    }
    // The path takes over the parsed list, which is why `nodes` isn't freed here as it is after a
    // failed parse.
    path->points = nodes;
    path->path_node_count = path->path_second_count = nodes.current_size;
    RebuildPathAndPreview(path);
    RecordPathUndo(path);
    // The old range was made of indices into the replaced nodes and means nothing for the new
    // ones.
    path_selection.first = path_selection.last = -1;
}

void Editor::DrawExportPathPopup(gmr_emitter_path *path)
{
    if (!ImGui::BeginPopup("export_path_popup")) return;
    ImGui::PushItemWidth(200.0f);
    int32_t &format = path_tools.path_export_format;
    const bool format_changed = ImGui::Combo("Format##path_export_format", &format, "C\0C++\0C#\0Rust\0Python\0JSON\0");
    ImGui::PopItemWidth();
    // Taken before the export below, so text made in this frame is first shown, and can first be
    // copied, in the next one.
    const bool was_empty = path_export_text.empty();
    const uint32_t position = UndoPosition(*this, path);
    // Text is made again when there is none, when the format changes or when the path's undo
    // position has moved, so a recorded edit or an undo refreshes it without exporting in each
    // frame.
    if (path && (was_empty || format_changed || position != path_tools.path_export_position)) {
        using ExportFunction = void (Editor::*)(gmr_emitter_path *);
        static constexpr ExportFunction kExports[kPathExportFormatCount] = {
            &Editor::ExportPathC,      &Editor::ExportPathCpp,    &Editor::ExportPathCSharp,
            &Editor::ExportPathRust,   &Editor::ExportPathPython, &Editor::ExportPathJson};
        (this->*kExports[format >= 0 && format < kPathExportFormatCount ? format : 0])(path);
    }
    path_tools.path_export_position = position;
    if (!was_empty)
        ImGui::InputTextMultiline("##path_export_text", path_export_text.data(), path_export_text.size() + 1,
                                  ImVec2(400.0f, 300.0f), ImGuiInputTextFlags_ReadOnly);
    ImGui::BeginDisabled(was_empty);
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 1.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f, 10.0f));
    if (ImGui::Button("Copy to Clipboard")) {
        ImGui::SetClipboardText(path_export_text.c_str());
        AddNotification(kIconCheck, "Copied to clipboard", "%s", "");
    }
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    ImGui::EndDisabled();
    ImGui::EndPopup();
}

// The popup closes after a successful import; after a failed one it stays open with the pasted
// text, and the error appears from the next frame.
void Editor::DrawImportPathPopup(gmr_emitter_path *path)
{
    if (!ImGui::BeginPopup("import_path_popup")) return;
    ImGui::PushItemWidth(400.0f);
    ImGui::TextUnformatted("Paste a flat JSON array of floats (x, y, z triplets):");
    ImGui::InputTextMultiline("##path_import_text", &path_import_text, ImVec2(400.0f, 300.0f));
    if (!path_import_error.empty()) ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.4f, 1.0f), "%s", path_import_error.c_str());
    ImGui::BeginDisabled(path_import_text.empty());
    if (ImGui::Button("Import Path")) {
        ImportPathFromText(path);
        // With a null path the import returns without setting the flag, which may still hold 1
        // from an earlier import, so the path is tested first.
        if (path && path_tools.path_import_ok) {
            AddNotification(kIconCheck, "Path imported", "%d nodes", (int)path->path_node_count);
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    // This button comes after EndDisabled because the prompt is needed while the text box is still
    // empty.
    if (ImGui::Button("Copy AI Prompt to Clipboard")) {
        ImGui::SetClipboardText(kPathImportPrompt);
        AddNotification(kIconCheck, "AI prompt copied to clipboard", "%s", "");
    }
    ImGui::PopItemWidth();
    ImGui::EndPopup();
}

} // namespace gmr_editor

// A path's nodes as source text in six formats, and back from a flat JSON array of floats.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "editor/path_generators.h"
#include "editor/path_undo.h"

namespace gmr_editor {

// Writes node positions as an array literal in a chosen language and reads a flat number array
// back into nodes. FormatPathExport takes a row of text templates by format number, and the name
// table follows the same PathExportFormat order, so a new format needs an entry in both.
// ParsePathJson gathers the floats in a temporary vector and sizes the node list only once the
// count checks have passed.
const char *const kPathExportFormatNames[kPathExportFormatCount] = {"C", "C++", "C#", "Rust", "Python", "JSON"};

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

// The node template carries no separator, because FormatPathExport adds commas and line breaks
// itself. The closing text is appended as it stands, while header and node go through snprintf as
// format strings.
struct ExportFormat {
    const char *header; // takes 3 x the node count where it has a %d
    const char *node;
    const char *closing;
};

// %f prints six decimals, so 0.5 comes out as 0.500000, with an f suffix in the first three rows.
const ExportFormat kExportFormats[kPathExportFormatCount] = {
    {"const float path_name[%d] = {\n", "%ff, %ff, %ff", "};\n"},
    {"constexpr std::array<float, %d> path_name = {{\n", "%ff, %ff, %ff", "}};\n"},
    {"static readonly float[] PathName = {\n", "%ff, %ff, %ff", "};\n"},
    {"const PATH_NAME: [f32; %d] = [\n", "%f, %f, %f", "];\n"},
    {"path_name = [\n", "%f, %f, %f", "]\n"},
    {"[\n", "%f, %f, %f", "]\n"},
};

} // namespace

void FormatPathExport(std::string *out, int32_t format, const gmr_vec3 *points, uint32_t count)
{
    out->clear();
    if (!count || !points) return;
    const ExportFormat &f = kExportFormats[format >= 0 && format < kPathExportFormatCount ? format : 0];
    // About 30 characters a node: one reservation keeps the appends linear.
    out->reserve((size_t)count * 36 + 64);
    char buffer[64];
    // Headers without a %d ignore the extra argument, which printf formatting allows.
    int length = snprintf(buffer, sizeof(buffer), f.header, (int)(3 * count));
    // snprintf returns the length the whole text would need, which can exceed the buffer, so the
    // clamp keeps append from reading past its end.
    out->append(buffer, (size_t)std::min<int>(length, (int)sizeof(buffer) - 1));
    for (uint32_t i = 0; i < count; ++i) {
        // Eight nodes go on a line: tabs come before nodes 0, 8 and 16, line breaks after 7 and
        // 15. Ten nodes give a line of eight and a line of two.
        if (i % 8 == 0) out->push_back('\t');
        length = snprintf(buffer, sizeof(buffer), f.node, (double)points[i].x, (double)points[i].y, (double)points[i].z);
        out->append(buffer, (size_t)std::min<int>(length, (int)sizeof(buffer) - 1));
        // The last node gets no comma, since JSON does not allow one before the closing bracket.
        if (i + 1 == count) {
            out->push_back('\n');
        } else {
            out->append(", ");
            if ((i + 1) % 8 == 0) out->push_back('\n');
        }
    }
    out->append(f.closing);
}

bool ParsePathJson(const char *text, gmr_vector<gmr_vec3> *nodes, std::string *message)
{
    nodes->resize(0);
    message->clear();
    // Text before the first bracket is skipped, so the "path_name = " of a Python export does not
    // matter.
    const char *open = text ? strchr(text, '[') : nullptr;
    if (!open) {
        *message = "No opening '[' found. Expected a flat JSON array of floats.";
        return false;
    }
    // This finds the first closing bracket in the whole text, so one standing before the opening
    // bracket also ends in the error below.
    const char *close = strchr(text, ']');
    if (!close || close <= open) {
        *message = "No closing ']' found.";
        return false;
    }
    // The values go straight into the node list, three floats a node.
    gmr_vector<float> values{};
    const char *j = open + 1;
    // Commas count as blanks, so "1 2", "1,,2" and a trailing comma are all accepted. A nested
    // "[[1, 2, 3]]" fails at position 1, where strtod meets the second bracket.
    while (j < close) {
        while (j < close && (*j == ' ' || *j == '\t' || *j == '\n' || *j == '\r' || *j == ',')) ++j;
        if (j >= close) break;
        char *end = nullptr;
        const double value = strtod(j, &end);
        const float stored = (float)value;
        // A value strtod reads as infinite or not a number, or one too large for a float, cannot
        // be a node coordinate.
        if (end == j || !std::isfinite(stored)) {
            // From here on each return frees the temporary values by hand, and a new early return
            // has to do the same.
            values.free();
            *message = "Invalid number at position " + std::to_string((long long)(j - text)) + ".";
            return false;
        }
        if (!values.push_back(stored)) {
            values.free();
            *message = "Out of memory.";
            return false;
        }
        // strtod moved end past at least one character, or the check above would have returned, so
        // the loop always advances.
        j = end;
    }
    const uint32_t count = values.current_size;
    if (count == 0) {
        values.free();
        *message = "No numbers found in the array.";
        return false;
    }
    // 14 floats leave a remainder of 2 and are refused, so no node is built from a partial
    // triplet.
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
    // The copy relies on gmr_vec3 being three packed floats. Since count is exactly 3 x n, it
    // fills the list: 12 floats become 4 nodes.
    memcpy((void *)nodes->data, (const void *)values.data, (size_t)count * sizeof(float));
    values.free();
    return true;
}

void Editor::ExportPathC(gmr_emitter_path *) {}
void Editor::ExportPathCpp(gmr_emitter_path *) {}
void Editor::ExportPathCSharp(gmr_emitter_path *) {}
void Editor::ExportPathRust(gmr_emitter_path *) {}
void Editor::ExportPathPython(gmr_emitter_path *) {}
void Editor::ExportPathJson(gmr_emitter_path *) {}
void Editor::ImportPathFromText(gmr_emitter_path *) {}
void Editor::DrawExportPathPopup(gmr_emitter_path *) {}
void Editor::DrawImportPathPopup(gmr_emitter_path *) {}

} // namespace gmr_editor

// Fuzz target: the path import's reader of a pasted JSON array. Whatever it accepts is between 4
// and 1024 nodes of finite floats, and those nodes exported as JSON and as Python and read again
// are the same floats, bit for bit; whatever it refuses leaves no nodes and says why. The paste box
// hands the reader a zero-terminated text, so the input is read up to its first zero.
#include "fuzz_support.h"

#include <cmath>
#include <string>

#include "editor/path/path_generators.h"
#include "editor/path/path_undo.h"

namespace {

void check_export_reads_back(const gmr_vector<gmr_vec3> &nodes)
{
    std::string text, message;
    gmr_vector<gmr_vec3> back{};
    for (int32_t format : {gmr_editor::path_export_json, gmr_editor::path_export_python}) {
        gmr_editor::FormatPathExport(&text, format, nodes.data, nodes.current_size);
        if (!gmr_editor::ParsePathJson(text.c_str(), &back, &message)) {
            fprintf(stderr, "fuzz: export format %d does not import again: %s\n%s\n", (int)format, message.c_str(),
                    text.c_str());
            abort();
        }
        if (back.current_size != nodes.current_size ||
            memcmp(back.data, nodes.data, (size_t)nodes.current_size * sizeof(gmr_vec3)) != 0) {
            fprintf(stderr, "fuzz: export format %d reads back other floats:\n%s\n", (int)format, text.c_str());
            abort();
        }
    }
    back.free();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    gmr_fuzz::start_library();
    const std::string text((const char *)data, size);
    gmr_fuzz::MemoryGuard guard;
    gmr_vector<gmr_vec3> nodes{};
    std::string message;
    const bool accepted = gmr_editor::ParsePathJson(text.c_str(), &nodes, &message);
    if (accepted) {
        if (!message.empty() || nodes.current_size < 4 || nodes.current_size > gmr_editor::kMaxPathToolNodes) abort();
        for (const gmr_vec3 &node : nodes)
            if (!std::isfinite(node.x) || !std::isfinite(node.y) || !std::isfinite(node.z)) abort();
        check_export_reads_back(nodes);
    } else if (message.empty() || nodes.current_size != 0) {
        abort();
    }
    nodes.free();
    return 0;
}

// Fuzz target: a library text read, written, read again and written again must give the same text
// both times. Whatever the first read makes of the input, it must survive its own writing: any
// value, name, graph node or tree the writers put down that reads back as something else shows up
// as a difference between the two writes.
#include "library_check.h"

#include "../glimmora/text_composer.h"

#include <string>

namespace {

// The library the text makes, inside a package that also holds the shapes its lines may name,
// written back as text.
std::string read_and_write(const void *text, size_t size)
{
    static const char flare[] = "flare image bytes";
    static const char smoke[] = "smoke";
    const gmr_fuzz::NamedBytes entries[] = {
        {GMR_LIBRARY_TEXT_ENTRY, text, size},
        {"flare.png", flare, sizeof(flare) - 1},
        {"smoke.png", smoke, sizeof(smoke) - 1},
    };
    gmr_stream *image = gmr_fuzz::make_package_image(entries, sizeof(entries) / sizeof(entries[0]));
    if (!image) abort();
    gmr_effect_library *library = gmr_LoadEffectLibraryFromMemory(image->data, image->size, gmr_fuzz::accept_any_shape,
                                                                  gmr_fuzz::fill_gpu_shape, nullptr);
    gmr_FreeStream(image);
    gmr_fuzz::check_library(library);
    std::string written = text_composer::Library(library);
    gmr_FreeLibrary(library);
    return written;
}

std::string line_at(const std::string &text, size_t position)
{
    size_t start = text.rfind('\n', position == 0 ? 0 : position - 1);
    start = start == std::string::npos ? 0 : start + 1;
    size_t end = text.find('\n', position);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    gmr_fuzz::start_library();
    gmr_fuzz::MemoryGuard guard;
    const std::string first = read_and_write(data, size);
    const std::string second = read_and_write(first.data(), first.size());
    if (first != second) {
        size_t at = 0;
        while (at < first.size() && at < second.size() && first[at] == second[at]) ++at;
        fprintf(stderr, "round trip: the second write differs at byte %zu\n  first:  %s\n  second: %s\n", at,
                line_at(first, at).c_str(), line_at(second, at).c_str());
        abort();
    }
    return 0;
}

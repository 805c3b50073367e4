// Fuzz target: a library text read, written, read again and written again must give the same text
// both times. Whatever the first read makes of the input, it must survive its own writing: any
// value, name, graph node or tree the writers put down that reads back as something else shows up
// as a difference between the two writes.
#include "library_check.h"

#include "../glimmora/text_composer.h"

#include <string>
#include <string_view>

namespace {

// The library the text makes, inside a package that also holds the shapes its lines may name,
// written back as text into `written` (emptied first, its storage kept: a written text can run to
// megabytes, and copying it out would cost as much as writing it).
void read_and_write(const void *text, size_t size, gmr_stream *written)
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
    written->size = 0;
    text_composer::LibraryInto(library, written);
    gmr_FreeLibrary(library);
}

// The written text without the stream's terminator.
std::string_view text_of(const gmr_stream &stream)
{
    return std::string_view(stream.data ? stream.data : "", stream.size ? stream.size - 1 : 0);
}

std::string_view line_at(std::string_view text, size_t position)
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
    // Both texts live in the library's memory: they are given back before the guard measures.
    gmr_stream first_stream, second_stream;
    memset((void *)&first_stream, 0, sizeof(first_stream));
    memset((void *)&second_stream, 0, sizeof(second_stream));
    {
        gmr_fuzz::MemoryGuard guard;
        read_and_write(data, size, &first_stream);
        read_and_write(first_stream.data, first_stream.size ? first_stream.size - 1 : 0, &second_stream);
        const std::string_view first = text_of(first_stream), second = text_of(second_stream);
        if (first != second) {
            size_t at = 0;
            while (at < first.size() && at < second.size() && first[at] == second[at]) ++at;
            const std::string a(line_at(first, at)), b(line_at(second, at));
            fprintf(stderr, "round trip: the second write differs at byte %zu\n  first:  %s\n  second: %s\n", at,
                    a.c_str(), b.c_str());
            abort();
        }
        gmr__stream_free(&first_stream);
        gmr__stream_free(&second_stream);
    }
    return 0;
}

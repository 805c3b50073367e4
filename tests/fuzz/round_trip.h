// The round trip both round-trip targets check: a library text read, written, read again and
// written again must give the same text both times. Whatever the first read makes of the input must
// survive its own writing: any value, name, graph node or tree a writer puts down that reads back as
// something else shows up as a difference between the two writes.
#pragma once

#include "library_check.h"

#include <string>
#include <string_view>

namespace gmr_fuzz {

// Appends a library's whole text to the stream.
using TextWriter = void (*)(gmr_effect_library *library, gmr_stream *stream);

// The library the text makes, inside a package that also holds the shapes its lines may name,
// written back as text into `written` (emptied first, its storage kept: a written text can run to
// megabytes, and copying it out would cost as much as writing it).
inline void read_and_write(const void *text, size_t size, TextWriter write, gmr_stream *written)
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
    write(library, written);
    gmr_FreeLibrary(library);
}

// The written text without the stream's terminator.
inline std::string_view text_of(const gmr_stream &stream)
{
    return std::string_view(stream.data ? stream.data : "", stream.size ? stream.size - 1 : 0);
}

inline std::string_view line_at(std::string_view text, size_t position)
{
    size_t start = text.rfind('\n', position == 0 ? 0 : position - 1);
    start = start == std::string::npos ? 0 : start + 1;
    size_t end = text.find('\n', position);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Aborts with the first differing line when the two writes differ.
inline void check_round_trip(const uint8_t *data, size_t size, TextWriter write)
{
    gmr_fuzz::start_library();
    // Both texts live in the library's memory: they are given back before the guard measures.
    gmr_stream first_stream, second_stream;
    memset((void *)&first_stream, 0, sizeof(first_stream));
    memset((void *)&second_stream, 0, sizeof(second_stream));
    {
        gmr_fuzz::MemoryGuard guard;
        read_and_write(data, size, write, &first_stream);
        read_and_write(first_stream.data, first_stream.size ? first_stream.size - 1 : 0, write, &second_stream);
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
}

} // namespace gmr_fuzz

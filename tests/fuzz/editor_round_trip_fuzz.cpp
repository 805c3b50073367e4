// Fuzz target: a library text read, written as the editor's package writer writes it (the
// library's shapes section, then every top-level item not marked removed through the editor's item
// writers), read again and written again must give the same text both times.
#include "round_trip.h"

#include "../glimmora/text_composer.h"
#include "editor/files/library_writer.h"

namespace {

void EditorText(gmr_effect_library *library, gmr_stream *text)
{
    text_composer::ShapesInto(library, text);
    for (uint32_t i = 0; i < library->effects.current_size; ++i) {
        gmr_effect_descriptor *item = library->effects.data[i];
        if (item && !gmr_IsMarkedRemoved(item)) gmr_editor::StreamLibraryItem(item, text);
    }
    text_composer::Code(text, gmr_section_library_end);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    gmr_fuzz::check_round_trip(data, size, EditorText);
    return 0;
}

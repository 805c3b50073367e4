// Fuzz target: the single-line appliers a change history restores items with, and properties by
// key, over lines from anywhere, applied one after another to one item of a small library.
//
// Input: the first byte picks the item (0 effect, 1 particle emitter, 2 ribbon emitter, 3 folder);
// then one line per line feed, whose first character picks what applies it (its value modulo 8:
// property line, graph node line, graph settings line, force line, force graph node line, force
// graph settings line, gmr_SetPropertyFromText on the text split at its first "=", and the settings
// pieces applied straight to one of the item's graphs).
#include "library_check.h"

#include "gmr_text_internal.h"

#include <string>

namespace {

const char kFixtureText[] = "16776973\nname=Folder\n16776974\n"
                            "16776960\nname=Effect\n"
                            "16776962\nname=Emitter\n16776995\nforce3,0,0,0,1,1.0,0.0,0.0,0.0,1.0\n16776996\n16776963\n"
                            "16776985\nname=Ribbon\n16776986\n"
                            "16776961\n16776972\n";

gmr_effect_descriptor *pick_item(gmr_effect_library *library, uint8_t choice)
{
    if (library->effects.current_size != 2) abort();
    gmr_effect_descriptor *folder = library->effects.data[0], *effect = library->effects.data[1];
    if (effect->children.current_size != 2) abort();
    switch (choice % 4) {
    case 0: return effect;
    case 1: return effect->children.data[0];
    case 2: return effect->children.data[1];
    default: return folder;
    }
}

gmr_graph *first_graph(gmr_effect_descriptor *item)
{
    gmr_graph_set *set = gmr_GetGraphSet(item->library, item->property_graph_set);
    if (!set) set = gmr_GetGraphSet(item->library, item->transform_graph_set);
    return set && set->graphs.current_size ? &set->graphs.data[0] : nullptr;
}

void apply_line(gmr_effect_descriptor *item, uint8_t how, const char *text, uint32_t length,
                gmr_vector<gmr_str256> *pieces)
{
    switch (how % 8) {
    case 6: {
        std::string line(text, length);
        size_t equals = line.find('=');
        std::string key = line.substr(0, equals), value = equals == std::string::npos ? "" : line.substr(equals + 1);
        gmr_SetPropertyFromText(item, key.c_str(), value.c_str());
        return;
    }
    case 7:
        pieces->current_size = 0;
        gmr__split_pieces(text, length, pieces, ',');
        if (gmr_graph *graph = first_graph(item)) gmr_ApplyGraphSettings(graph, pieces);
        return;
    default: break;
    }
    gmr__split_data_line(text, length, pieces);
    switch (how % 8) {
    case 0: gmr_ApplyPropertyLine(item, pieces); break;
    case 1: gmr_ApplyGraphNodeLine(item, pieces); break;
    case 2: gmr_ApplyGraphSettingsLine(item, pieces); break;
    case 3: gmr_ApplyForceLine(item, pieces); break;
    case 4: gmr_ApplyForceGraphNodeLine(item, pieces); break;
    default: gmr_ApplyForceGraphSettingsLine(item, pieces); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    gmr_fuzz::start_library();
    if (size == 0) return 0;
    // The fixture's package image is the same for every input: written once, kept for the process
    // (before the guard's first reading) and only read. Each input still loads its own library.
    static const gmr_stream *const image = [] {
        static const gmr_fuzz::NamedBytes text = {GMR_LIBRARY_TEXT_ENTRY, kFixtureText, sizeof(kFixtureText) - 1};
        gmr_stream *made = gmr_fuzz::make_package_image(&text, 1);
        if (!made) abort();
        return made;
    }();
    gmr_fuzz::MemoryGuard guard;
    gmr_effect_library *library = gmr_LoadEffectLibraryFromMemory(image->data, image->size, nullptr, nullptr, nullptr);
    if (!library || gmr_GetLibraryLoadError(library) != 0) abort();

    gmr_effect_descriptor *item = pick_item(library, data[0]);
    gmr_vector<gmr_str256> pieces{};
    const char *text_begin = (const char *)data + 1, *end = (const char *)data + size;
    while (text_begin < end) {
        const char *feed = (const char *)memchr(text_begin, '\n', (size_t)(end - text_begin));
        const char *line_end = feed ? feed : end;
        if (line_end > text_begin)
            apply_line(item, (uint8_t)text_begin[0], text_begin + 1, (uint32_t)(line_end - text_begin - 1), &pieces);
        text_begin = line_end + 1;
    }
    pieces.free();

    gmr_fuzz::check_library(library);
    gmr_FreeLibrary(library);
    return 0;
}

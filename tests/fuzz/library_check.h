// The checks both library-reading fuzz targets run on a loaded library: the load answers with
// error bits the loaders can set, and the tree it built is sound — every item a live descriptor of
// this library with a terminated name, linked to its parent, reaching only records that exist.
#pragma once

#include "fuzz_support.h"
#include "gmr_tree_internal.h"

#include <vector>

namespace gmr_fuzz {

inline void library_check(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "library fuzz: %s\n", what);
        abort();
    }
}

inline constexpr uint32_t kLoaderErrorBits = gmr_error_flag_data_not_loaded | gmr_error_flag_some_data_not_loaded |
                                             gmr_error_flag_error_loading_shapes |
                                             gmr_error_flag_unable_to_read_file | gmr_error_flag_wrong_file_size |
                                             gmr_error_flag_invalid_format | gmr_error_flag_no_inventory |
                                             gmr_error_flag_invalid_inventory | gmr_error_flag_old_format_converted |
                                             gmr_error_flag_too_many_items;

inline bool record_index_valid(uint32_t index, uint32_t count) { return index == gmr_INVALID || index < count; }

inline void check_item(gmr_effect_library *library, gmr_effect_descriptor *item, gmr_effect_descriptor *parent)
{
    library_check(gmr_IsObjectKind(item, gmr_object_kind_effect_descriptor), "a tree slot holds no live descriptor");
    library_check(item->library == library, "an item belongs to another library");
    library_check(item->type <= gmr_descriptor_folder, "an item has an unknown type");
    library_check(parent == nullptr || item->parent == parent, "an item does not know its parent");
    size_t name = strnlen(item->name.data, sizeof(item->name.data));
    library_check(name < sizeof(item->name.data) && item->name.length() == name, "a name lost its terminator or size");
    library_check(record_index_valid(item->property_graph_set, library->graph_sets.current_size) &&
                      record_index_valid(item->transform_graph_set, library->graph_sets.current_size),
                  "a graph set index points past the library's sets");
    library_check(record_index_valid(item->emitter_properties, library->emitter_properties.current_size),
                  "an emitter record index points past the library's records");
    library_check(record_index_valid(item->path_index, library->paths.size()) &&
                      record_index_valid(item->second_path_index, library->paths.size()),
                  "a path index points past the library's paths");
    // Only effects own animation settings; other items leave the index at its zero default.
    library_check(item->type != gmr_descriptor_effect ||
                      record_index_valid(item->animation_settings, library->animation_settings.current_size),
                  "an effect's animation settings index points past the library's records");
}

// Walks the tree without recursion: a hostile text may nest as deep as it likes, and the tree
// kept must stop at gmr_MAX_TREE_DEPTH. Every shown item has a path of its own, found again by
// its hash, so items that share a name were numbered apart.
inline void check_library(gmr_effect_library *library)
{
    library_check(library != nullptr, "the loader gave no library");
    uint32_t error = gmr_GetLibraryLoadError(library);
    library_check((error & ~kLoaderErrorBits) == 0, "the load error holds bits no loader sets");
    struct Visit {
        gmr_effect_descriptor *item, *parent;
        uint32_t depth;
        bool shown;
    };
    std::vector<Visit> pending;
    for (uint32_t i = 0; i < library->effects.current_size; ++i)
        pending.push_back({library->effects.data[i], nullptr, 1, true});
    uint64_t visited = 0, shown = 0;
    while (!pending.empty()) {
        Visit visit = pending.back();
        pending.pop_back();
        library_check(++visited <= 1u << 24, "the tree holds a cycle");
        library_check(visit.depth <= gmr_MAX_TREE_DEPTH, "an item is nested past the depth limit");
        check_item(library, visit.item, visit.parent);
        const bool item_shown = visit.shown && !gmr_IsMarkedRemoved(visit.item);
        if (item_shown) {
            ++shown;
            library_check(gmr_GetEffectByPathHash(library, visit.item->path_hash) == visit.item,
                          "a shown item's path leads elsewhere");
        }
        for (uint32_t i = 0; i < visit.item->children.current_size; ++i)
            pending.push_back({visit.item->children.data[i], visit.item, visit.depth + 1, item_shown});
    }
    library_check(library->path_map.size() == shown, "the path map holds other than the shown items");
}

// Loads a package image as a library, checks it and frees it.
inline void load_check_free(const void *bytes, uint64_t size)
{
    gmr_effect_library *library =
        gmr_LoadEffectLibraryFromMemory(bytes, size, accept_any_shape, fill_gpu_shape, nullptr);
    check_library(library);
    gmr_FreeLibrary(library);
}

} // namespace gmr_fuzz

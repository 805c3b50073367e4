// gmr_library.cpp - the effect library: creation and freeing, the top-level entries, the path
// map and shapes.
//
// Index
//   [SECTION] Creation and freeing
//   [SECTION] Top-level entries
//   [SECTION] Paths
//   [SECTION] Lookups and shapes

#include "gmr_model_internal.h"
#include "gmr_paths_internal.h"

#include <stdio.h>

#include <algorithm>

//-----------------------------------------------------------------------------
// [SECTION] Creation and freeing
//-----------------------------------------------------------------------------

gmr_gpu_shapes* gmr_CreateGPUShapes(void) {
    gmr_gpu_shapes* shapes = (gmr_gpu_shapes*)gmr_AllocateAligned(sizeof(gmr_gpu_shapes), 16);
    if (!shapes) return nullptr;
    memset(shapes, 0, sizeof(*shapes));
    shapes->tag = gmr_MakeObjectTag(gmr__KIND_GPU_SHAPES);
    shapes->entries.alignment = 16;
    return shapes;
}

void gmr__release_gpu_shapes(gmr_gpu_shapes* shapes) {
    if (!gmr__has_tag(shapes, gmr__KIND_GPU_SHAPES)) return;
    shapes->entries.free();
}

void gmr__init_effect_library(gmr_effect_library* library) {
    const uint32_t tag = library->tag;
    memset(library, 0, sizeof(*library));
    library->tag = tag;
    library->paths.bucket_size = 8;
    library->graph_sets.alignment = 16;
    library->gpu_shapes = gmr_CreateGPUShapes();
    library->file_path.set_string("");
}

gmr_effect_library* gmr_CreateLibrary(void) {
    gmr_effect_library* library = (gmr_effect_library*)gmr_AllocateAligned(sizeof(gmr_effect_library), 16);
    if (!library) return nullptr;
    memset(library, 0, sizeof(*library));
    library->tag = gmr_MakeObjectTag(gmr__KIND_LIBRARY);
    gmr__init_effect_library(library);
    if (!library->gpu_shapes || !library->file_path.data) {
        if (library->gpu_shapes) gmr_AllocatorFree(gmr_GetAllocator(), library->gpu_shapes);
        gmr__stream_free(&library->file_path);
        gmr_AllocatorFree(gmr_GetAllocator(), library);
        return nullptr;
    }
    gmr__global_state->effect_libraries.insert((uint64_t)(uintptr_t)library, library);
    return library;
}

void gmr_FreeLibrary(gmr_effect_library* library) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY)) return;

    // The list is taken out first so that freeing an entry finds nothing to detach it from.
    gmr_vector<gmr_effect_descriptor*> entries = library->effects;
    memset(&library->effects, 0, sizeof(library->effects));
    for (uint32_t i = 0; i < entries.current_size; ++i) gmr_FreeEffectDescriptor(entries.data[i]);
    entries.free();

    library->path_map.free();
    library->shapes.free();

    if (gmr__has_tag(library->gpu_shapes, gmr__KIND_GPU_SHAPES)) {
        gmr__release_gpu_shapes(library->gpu_shapes);
        library->gpu_shapes->tag = 0;
        gmr_AllocatorFree(gmr_GetAllocator(), library->gpu_shapes);
    }
    library->gpu_shapes = nullptr;

    for (uint32_t i = 0; i < library->graph_sets.current_size; ++i) {
        gmr_FreeGraphSetNodes(&library->graph_sets.data[i]);
        library->graph_sets.data[i].graphs.free();
    }

    for (uint32_t i = 0; i < library->color_ramp_bitmaps.current_size; ++i) {
        gmr_color_ramp_bitmap* bitmap = &library->color_ramp_bitmaps.data[i];
        if (bitmap->pixels) gmr_AllocatorFree(gmr_GetAllocator(), bitmap->pixels);
        bitmap->pixels = nullptr;
    }

    gmr__free_library_paths(library);

    for (uint32_t i = 0; i < library->sprite_data.data.current_size; ++i) gmr_FreeSpriteData(&library->sprite_data.data.data[i]);

    library->sprite_data_settings.free();
    library->color_ramp_map.free();
    library->color_ramp_bitmaps.free();
    library->graph_sets.free();
    library->paths.free();
    library->animation_settings.free();
    library->preview_camera_settings.free();
    library->motion_properties.free();
    library->emitter_properties.free();
    library->ribbon_properties.free();
    library->sprite_data.free();
    library->sprite_properties.free();
    library->free_graph_sets.free();
    library->free_motion_properties.free();
    library->free_emitter_properties.free();
    library->free_ribbon_properties.free();
    library->free_sprite_properties.free();
    gmr__stream_free(&library->file_path);

    library->next_id = 0;
    library->next_color_ramp_slot = 0;

    gmr__global_state->effect_libraries.remove((uint64_t)(uintptr_t)library);
    library->tag = 0;
    gmr_AllocatorFree(gmr_GetAllocator(), library);
}

//-----------------------------------------------------------------------------
// [SECTION] Top-level entries
//-----------------------------------------------------------------------------

static uint32_t gmr__find_entry(const gmr_vector<gmr_effect_descriptor*>* list, const gmr_effect_descriptor* d) {
    for (uint32_t i = 0; i < list->current_size; ++i)
        if (list->data[i] == d) return i;
    return gmr_INVALID;
}

static void gmr__attach_top_level(gmr_effect_library* library, gmr_effect_descriptor* descriptor, uint32_t position) {
    descriptor->sibling_index = library->effects.current_size;
    descriptor->type = gmr_descriptor_effect;
    descriptor->uid = ++library->next_id;
    descriptor->library = library;
    descriptor->parent = nullptr;
    if (position >= library->effects.current_size)
        library->effects.push_back(descriptor);
    else
        library->effects.insert_at(library->effects.data + position, descriptor);
    gmr_ReindexLibrary(library);
    gmr_BuildLibraryPaths(library);
}

gmr_effect_descriptor* gmr_AddEffectToLibrary(gmr_effect_library* library, gmr_effect_descriptor* descriptor) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY) || !gmr__has_tag(descriptor, gmr__KIND_DESCRIPTOR)) return nullptr;
    gmr__attach_top_level(library, descriptor, gmr_INVALID);
    return descriptor;
}

gmr_effect_descriptor* gmr_InsertEffectIntoLibrary(gmr_effect_library* library, gmr_effect_descriptor* descriptor,
                                                   gmr_effect_descriptor* before) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY) || !gmr__has_tag(descriptor, gmr__KIND_DESCRIPTOR)) return nullptr;
    gmr__attach_top_level(library, descriptor, gmr__find_entry(&library->effects, before));
    return descriptor;
}

gmr_effect_descriptor* gmr_AddFolder(gmr_effect_library* library, const char* name) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY) || (name && !gmr__fits_a_line(name))) return nullptr;
    gmr_effect_descriptor* folder = gmr_CreateEffectDescriptor(gmr_descriptor_folder);
    if (!folder) return nullptr;
    if (name) gmr__set_text(&folder->name, name, (uint32_t)strlen(name));
    folder->library = library;
    folder->uid = ++library->next_id;
    library->effects.push_back(folder);
    gmr_ReindexLibrary(library);
    gmr_BuildLibraryPaths(library);
    return folder;
}

static gmr_effect_descriptor* gmr__move_entry(gmr_effect_library* library, gmr_effect_descriptor* descriptor, int step) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY) || !descriptor) return nullptr;
    uint32_t index = gmr__find_entry(&library->effects, descriptor);
    if (index == gmr_INVALID) return nullptr;
    if (step > 0 && index + 1 >= library->effects.current_size) return nullptr;
    if (step < 0 && index == 0) return nullptr;
    uint32_t other = step > 0 ? index + 1 : index - 1;
    gmr_effect_descriptor** entries = library->effects.data;
    entries[index] = entries[other];
    entries[other] = descriptor;
    gmr_BuildLibraryPaths(library);
    gmr_ReindexLibrary(library);
    return entries[other];
}

gmr_effect_descriptor* gmr_MoveLibraryEffectDown(gmr_effect_library* library, gmr_effect_descriptor* descriptor) {
    return gmr__move_entry(library, descriptor, 1);
}

gmr_effect_descriptor* gmr_MoveLibraryEffectUp(gmr_effect_library* library, gmr_effect_descriptor* descriptor) {
    return gmr__move_entry(library, descriptor, -1);
}

// True when an entry of `list` other than `except` carries exactly the name (cut as a stored
// name would be).
bool gmr__name_taken(const gmr_vector<gmr_effect_descriptor*>* list, const gmr_effect_descriptor* except,
                     const char* name, bool count_hidden) {
    gmr_str64 wanted;
    gmr__set_text(&wanted, name, (uint32_t)strlen(name));
    for (uint32_t i = 0; i < list->current_size; ++i) {
        const gmr_effect_descriptor* d = list->data[i];
        if (d == except || (!count_hidden && gmr__is_hidden(d))) continue;
        if (strcmp(d->name.data, wanted.data) == 0) return true;
    }
    return false;
}

gmr_bool gmr_LibraryNameExists(gmr_effect_library* library, gmr_effect_descriptor* descriptor, const char* name) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY) || !name) return 0;
    return gmr__name_taken(&library->effects, descriptor, name, true);
}

gmr_bool gmr_RenameLibraryEffect(gmr_effect_library* library, gmr_effect_descriptor* descriptor, const char* name) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY) || !descriptor || !name || !name[0] || !gmr__fits_a_line(name))
        return 0;
    if (gmr__name_taken(&library->effects, descriptor, name, true)) return 0;
    gmr__set_text(&descriptor->name, name, (uint32_t)strlen(name));
    gmr_BuildLibraryPaths(library);
    return 1;
}

void gmr_ReindexLibrary(gmr_effect_library* library) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY)) return;
    for (uint32_t i = 0; i < library->effects.current_size; ++i) {
        gmr_effect_descriptor* entry = library->effects.data[i];
        entry->sibling_index = i;
        entry->parent = nullptr;
        gmr_ReindexEffect(entry);
    }
}

gmr_effect_descriptor* gmr_GetLibraryEffect(gmr_effect_library* library, uint32_t index) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY) || index >= library->effects.current_size) return nullptr;
    return library->effects.data[index];
}

//-----------------------------------------------------------------------------
// [SECTION] Paths
//-----------------------------------------------------------------------------

uint32_t gmr__dotted_base_length(const char* text, uint32_t length) {
    // Pieces as the string splitter makes them: a "." ends a piece only when the piece already
    // holds a character, so leading and doubled dots belong to the next piece.
    uint32_t pieces = 0, piece_length = 0, first_split = gmr_INVALID, last_dot = gmr_INVALID;
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] == '.') last_dot = i;
        if (text[i] == '.' && piece_length) {
            ++pieces;
            piece_length = 0;
            if (first_split == gmr_INVALID) first_split = i;
        } else {
            ++piece_length;
        }
    }
    if (piece_length) ++pieces;
    if (pieces < 2) return length;
    // Two pieces ("N.1"): the first one. More: everything before the last ".", so that
    // "a.b.c" keeps "a.b" rather than losing characters.
    return pieces == 2 ? first_split : last_dot;
}

uint32_t gmr__numbered_base_length(const char* text, uint32_t length, uint32_t capacity) {
    // The numbered candidates are base + "." + n: a base too long for the suffix would come back
    // cut to itself on every try. Room is kept for "." and ten digits, and the cut backs up to
    // the start of a UTF-8 character.
    uint32_t base = gmr__dotted_base_length(text, length);
    const uint32_t room = capacity > 12 ? capacity - 12 : 0;
    if (base > room) {
        base = room;
        while (base > 0 && ((unsigned char)text[base] & 0xC0) == 0x80) --base;
    }
    return base;
}

// Writes a child's path: the parent's path, "/", its name, cut to the path's capacity.
static uint32_t gmr__write_child_path(const gmr_effect_descriptor* parent, uint32_t parent_length,
                                      gmr_effect_descriptor* child) {
    const uint32_t capacity = (uint32_t)sizeof(child->path.data) - 1;
    uint32_t length = parent_length;
    memcpy(child->path.data, parent->path.data, length);
    if (length < capacity) child->path.data[length++] = '/';
    const uint32_t name_length = gmr__text_length(&child->name);
    const uint32_t copied = name_length < capacity - length ? name_length : capacity - length;
    memcpy(child->path.data + length, child->name.data, copied);
    length += copied;
    child->path.data[length] = 0;
    child->path.size = length + 1;
    return length;
}

// Open addressing from 64-bit keys (hashes, so their low bits are already spread) to a number.
// Kept at most half full, so every probe ends on an empty slot.
struct gmr__key_slot {
    uint64_t key;
    uint32_t value;
    uint32_t used;
};

struct gmr__key_table {
    gmr_vector<gmr__key_slot> slots;
    uint32_t count;

    gmr__key_slot* find(uint64_t key) {
        if (!slots.current_size) return nullptr;
        const uint32_t mask = slots.current_size - 1;
        for (uint32_t i = (uint32_t)key & mask;; i = (i + 1) & mask)
            if (!slots.data[i].used || slots.data[i].key == key) return &slots.data[i];
    }
    bool grow(uint32_t wanted) {
        uint32_t size = 64;
        while (size < wanted * 2 && size < 0x80000000u) size *= 2;
        if (size <= slots.current_size) return true;
        gmr_vector<gmr__key_slot> old = slots;
        memset(&slots, 0, sizeof(slots));
        if (!slots.resize(size)) {
            slots = old;
            return false;
        }
        memset(slots.data, 0, (size_t)size * sizeof(gmr__key_slot));
        for (uint32_t i = 0; i < old.current_size; ++i)
            if (old.data[i].used) *find(old.data[i].key) = old.data[i];
        old.free();
        return true;
    }
    // The key's slot, added with value 0 when it was absent; null when memory ran out.
    gmr__key_slot* put(uint64_t key) {
        if ((count + 1) * 2 > slots.current_size && !grow(count + 1)) return nullptr;
        gmr__key_slot* slot = find(key);
        if (!slot->used) {
            slot->key = key;
            slot->value = 0;
            slot->used = 1;
            ++count;
        }
        return slot;
    }
    void free() {
        slots.free();
        count = 0;
    }
};

// Registers paths, numbering the ones already taken. Two ways to hold them: appended to the map
// unsorted, with their own table of taken keys, while the whole map is rebuilt (sorted once at
// the end); or inserted into the sorted map, when a subtree joins a built one.
//
// Numbering remembers, per base, the first number not yet known to be taken: paths are only
// added during one build, so every candidate below it stays taken, and a name shared by n items
// costs n tries in all rather than n squared.
struct gmr__path_builder {
    gmr_effect_library* library;
    bool appending;
    gmr__key_table taken;
    gmr__key_table next_number;

    bool is_taken(const char* text, uint32_t length) {
        const uint64_t key = gmr__hash_text(text, length);
        if (!appending) return library->path_map.get_index(key) != gmr_INVALID;
        const gmr__key_slot* slot = taken.find(key);
        return slot && slot->used;
    }

    void add(gmr_effect_descriptor* d, uint64_t key) {
        gmr_storage_map<gmr_effect_descriptor*>* map = &library->path_map;
        if (!appending) {
            map->insert(key, d);
            return;
        }
        if (!map->data.push_back(d)) return;
        const gmr_hash_pair pair = {key, map->data.current_size - 1};
        if (!map->indexes.push_back(pair)) {
            map->data.current_size--;
            return;
        }
        taken.put(key);
    }

    // Gives `d` its path: the natural one in d->path (`length` characters) when free, else the
    // first free of base, base.1, base.2, ...; returns the path's length.
    uint32_t claim(gmr_effect_descriptor* d, uint32_t length) {
        if (is_taken(d->path.data, length)) {
            char base[sizeof(d->path.data)];
            const uint32_t base_length = gmr__numbered_base_length(d->path.data, length, sizeof(base));
            memcpy(base, d->path.data, base_length);
            base[base_length] = 0;
            gmr__key_slot* memo = next_number.put(gmr__hash_text(base, base_length));
            uint32_t n = memo ? memo->value : 0;
            char candidate[sizeof(d->path.data)];
            uint32_t candidate_length = 0;
            for (;; ++n) {
                if (n == 0) {
                    memcpy(candidate, base, base_length + 1);
                    candidate_length = base_length;
                } else {
                    const int written = snprintf(candidate, sizeof(candidate), "%s.%u", base, n);
                    candidate_length = written < 0 ? 0 : (uint32_t)written;
                    if (candidate_length >= sizeof(candidate)) candidate_length = sizeof(candidate) - 1;
                }
                if (!is_taken(candidate, candidate_length)) break;
            }
            if (memo) memo->value = n + 1;
            gmr__set_text(&d->path, candidate, candidate_length);
            length = candidate_length;
        }
        d->path_hash = gmr__hash_text(d->path.data, length);
        add(d, d->path_hash);
        return length;
    }

    void free() {
        taken.free();
        next_number.free();
    }
};

// One level of a walk: the item, its path's length, the next child to visit.
struct gmr__walk_frame {
    gmr_effect_descriptor* item;
    uint32_t length;
    uint32_t next_child;
};

// Visits `root` and its shown descendants in tree order (each before its children), with an
// explicit stack so that no depth of the tree reaches the thread's stack. Each child's path is
// written from its parent's before the visit; `visit` (item, path length) returns the length
// the path has after it, or gmr_INVALID to stop. False when stopped or out of memory.
template <typename Visit>
static bool gmr__walk_paths(gmr_vector<gmr__walk_frame>* stack, gmr_effect_descriptor* root, uint32_t length,
                            Visit visit) {
    stack->current_size = 0;
    length = visit(root, length);
    if (length == gmr_INVALID) return false;
    if (!stack->push_back(gmr__walk_frame{root, length, 0})) return false;
    while (stack->current_size) {
        gmr__walk_frame* top = &stack->data[stack->current_size - 1];
        if (top->next_child >= top->item->children.current_size) {
            stack->current_size--;
            continue;
        }
        gmr_effect_descriptor* parent = top->item;
        const uint32_t parent_length = top->length;
        gmr_effect_descriptor* child = parent->children.data[top->next_child++];
        if (gmr__is_hidden(child)) continue;
        const uint32_t child_length = visit(child, gmr__write_child_path(parent, parent_length, child));
        if (child_length == gmr_INVALID) return false;
        if (!stack->push_back(gmr__walk_frame{child, child_length, 0})) return false;
    }
    return true;
}

void gmr__register_effect_paths(gmr_effect_library* library, gmr_effect_descriptor* descriptor, const char* path) {
    const uint32_t length = (uint32_t)strnlen(path, sizeof(descriptor->path.data) - 1);
    if (path != descriptor->path.data) gmr__set_text(&descriptor->path, path, length);
    gmr__path_builder builder = {};
    builder.library = library;
    gmr_vector<gmr__walk_frame> stack = {};
    gmr__walk_paths(&stack, descriptor, length,
                    [&](gmr_effect_descriptor* d, uint32_t n) { return builder.claim(d, n); });
    stack.free();
    builder.free();
}

static void gmr__sort_path_pairs(gmr_storage_map<gmr_effect_descriptor*>* map) {
    gmr_hash_pair* pairs = map->indexes.data;
    const uint32_t count = map->indexes.current_size;
    std::sort(pairs, pairs + count, [](const gmr_hash_pair& a, const gmr_hash_pair& b) { return a.key < b.key; });
    map->last_index = count ? count - 1 : 0;
}

void gmr_BuildLibraryPaths(gmr_effect_library* library) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY)) return;
    GMR_PROFILE_ZONE("gmr_BuildLibraryPaths");
    gmr_storage_map<gmr_effect_descriptor*>* map = &library->path_map;
    gmr_vector<gmr__walk_frame> stack = {};

    // Nearly always every natural path is distinct; then registering one by one would meet no
    // collision, and one sort of the pairs gives the same map without moving pairs per insert.
    map->indexes.current_size = 0;
    map->data.current_size = 0;
    bool distinct = true;
    auto append_natural = [map](gmr_effect_descriptor* d, uint32_t length) {
        d->path_hash = gmr__hash_text(d->path.data, length);
        if (!map->data.push_back(d)) return gmr_INVALID;
        const gmr_hash_pair pair = {d->path_hash, map->data.current_size - 1};
        if (!map->indexes.push_back(pair)) return gmr_INVALID;
        return length;
    };
    for (uint32_t i = 0; i < library->effects.current_size && distinct; ++i) {
        gmr_effect_descriptor* entry = library->effects.data[i];
        if (gmr__is_hidden(entry)) continue;
        const uint32_t length = gmr__text_length(&entry->name);
        gmr__set_text(&entry->path, entry->name.data, length);
        distinct = gmr__walk_paths(&stack, entry, length, append_natural);
    }
    if (distinct) {
        gmr__sort_path_pairs(map);
        const gmr_hash_pair* pairs = map->indexes.data;
        for (uint32_t i = 1; i < map->indexes.current_size && distinct; ++i) distinct = pairs[i - 1].key != pairs[i].key;
        if (distinct) {
            stack.free();
            return;
        }
    }

    // Some paths collide: register in tree order so that earlier entries keep their paths.
    gmr__path_builder builder = {};
    builder.library = library;
    builder.appending = true;
    builder.taken.grow(map->indexes.current_size);
    map->indexes.current_size = 0;
    map->data.current_size = 0;
    for (uint32_t i = 0; i < library->effects.current_size; ++i) {
        gmr_effect_descriptor* entry = library->effects.data[i];
        if (gmr__is_hidden(entry)) continue;
        const uint32_t length = gmr__text_length(&entry->name);
        gmr__set_text(&entry->path, entry->name.data, length);
        gmr__walk_paths(&stack, entry, length, [&](gmr_effect_descriptor* d, uint32_t n) { return builder.claim(d, n); });
    }
    gmr__sort_path_pairs(map);
    builder.free();
    stack.free();
}

void gmr__register_top_level_path(gmr_effect_descriptor* descriptor) {
    if (!descriptor || descriptor->parent || gmr__is_hidden(descriptor)) return;
    gmr_effect_library* library = descriptor->library;
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY)) return;
    if (library->path_map.get_index(gmr__hash_text(descriptor->path.data, gmr__text_length(&descriptor->path))) !=
        gmr_INVALID) {
        gmr_str64 unique = gmr__make_unique_name(&library->effects, &descriptor->name);
        gmr__set_text(&descriptor->path, unique.data, gmr__text_length(&unique));
    }
    descriptor->path_hash = gmr__hash_text(descriptor->path.data, gmr__text_length(&descriptor->path));
    gmr__register_effect_paths(library, descriptor, descriptor->path.data);
}

//-----------------------------------------------------------------------------
// [SECTION] Lookups and shapes
//-----------------------------------------------------------------------------

gmr_effect_descriptor* gmr_GetEffectByPathHash(gmr_effect_library* library, uint64_t path_hash) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY)) return nullptr;
    uint32_t index = library->path_map.get_index(path_hash);
    return index == gmr_INVALID ? nullptr : library->path_map.data.data[index];
}

gmr_effect_descriptor* gmr_GetEffectByPath(gmr_effect_library* library, const char* path) {
    if (!path) return nullptr;
    return gmr_GetEffectByPathHash(library, gmr__hash_text(path, (uint32_t)strlen(path)));
}

gmr_bool gmr_HasPathHash(gmr_effect_library* library, uint64_t path_hash) {
    return gmr_GetEffectByPathHash(library, path_hash) != nullptr;
}

gmr_bool gmr_HasPath(gmr_effect_library* library, const char* path) {
    return gmr_GetEffectByPath(library, path) != nullptr;
}

gmr_bool gmr_HasShape(gmr_effect_library* library, uint64_t image_hash) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY)) return 0;
    return library->shapes.get_index(image_hash) != gmr_INVALID;
}

gmr_bool gmr_RemoveShape(gmr_effect_library* library, uint64_t image_hash) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY)) return 0;
    gmr_storage_map<gmr_image_data>* shapes = &library->shapes;
    if (shapes->get_index(image_hash) == gmr_INVALID) return 0;
    shapes->remove(image_hash);
    // The records moved down; each takes its hash back from the pair that names it.
    for (uint32_t i = 0; i < shapes->indexes.current_size; ++i)
        shapes->data.data[shapes->indexes.data[i].index].image_hash = shapes->indexes.data[i].key;
    return 1;
}

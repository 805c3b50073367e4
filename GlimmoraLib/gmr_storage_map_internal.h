// gmr_storage_map_internal.h - building a storage map in one go: values and pairs appended
// unsorted, then one sort, so that n stores cost n log n instead of moving the pairs' tail on
// every insert.
#pragma once

#include "glimmora.h"

// Sorts pairs by key and settles keys stored more than once (see gmr__map_finish_appends);
// false when memory ran out. `values` holds *value_count records of value_size bytes.
bool gmr__settle_hash_pairs(gmr_vector<gmr_hash_pair> *pairs, void *values, uint32_t value_size, uint32_t *value_count,
                            uint32_t *last_index);

// Stores the value with its pair at the end, unsorted. Lookups are undefined until
// gmr__map_finish_appends. Null when memory ran out, with the map unchanged.
template <typename T> T *gmr__map_append(gmr_storage_map<T> *map, uint64_t key, const T &value)
{
    T *stored = map->data.push_back(value);
    if (!stored) return nullptr;
    gmr_hash_pair pair = {key, map->data.current_size - 1};
    if (!map->indexes.push_back(pair)) {
        map->data.current_size--;
        return nullptr;
    }
    return stored;
}

// Sorts the pairs after appends. A key stored more than once ends as insert would leave it: its
// last value at the place of its first. False when memory ran out, and then the map is empty.
template <typename T> bool gmr__map_finish_appends(gmr_storage_map<T> *map)
{
    if (gmr__settle_hash_pairs(&map->indexes, (void *)map->data.data, (uint32_t)sizeof(T), &map->data.current_size,
                               &map->last_index))
        return true;
    map->indexes.current_size = 0;
    map->data.current_size = 0;
    map->cursor = 0;
    map->last_index = 0;
    return false;
}

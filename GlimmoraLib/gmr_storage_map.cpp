// gmr_storage_map.cpp - the one hash of the library: XXH64 of names, paths, images and state
// snapshots; and the sort that settles a map built by appends. The map template lives in
// glimmora.h.

#include "gmr_storage_map_internal.h"

#include <algorithm>

uint64_t gmr__xxh64_hash(XXH64_state_t *state, const void *data, uint64_t length, uint64_t seed)
{
    XXH64_reset(state, seed);
    if (length) XXH64_update(state, data, length);
    return XXH64_digest(state);
}

bool gmr__settle_hash_pairs(gmr_vector<gmr_hash_pair> *pairs, void *values, uint32_t value_size, uint32_t *value_count,
                            uint32_t *last_index)
{
    gmr_hash_pair *p = pairs->data;
    const uint32_t count = pairs->current_size;
    // Indexes are unique, so ordering by them too puts each key's first store first.
    std::sort(p, p + count, [](const gmr_hash_pair &a, const gmr_hash_pair &b) {
        return a.key != b.key ? a.key < b.key : a.index < b.index;
    });
    if (count) *last_index = *value_count - 1;
    bool repeated = false;
    for (uint32_t i = 1; i < count && !repeated; ++i) repeated = p[i - 1].key == p[i].key;
    if (!repeated) return true;

    // final_index[v]: where value v ends; a dropped value first names the value that replaces it.
    const uint32_t dropped = 0x80000000u;
    gmr_vector<uint32_t> final_index = {};
    if (*value_count >= dropped || !final_index.resize(*value_count)) return false;
    for (uint32_t v = 0; v < *value_count; ++v) final_index.data[v] = v;
    char *bytes = (char *)values;
    uint32_t kept = 0;
    for (uint32_t run = 0; run < count;) {
        uint32_t end = run + 1;
        while (end < count && p[end].key == p[run].key) ++end;
        const uint32_t first = p[run].index, last = p[end - 1].index;
        if (last != first) memmove(bytes + (size_t)first * value_size, bytes + (size_t)last * value_size, value_size);
        for (uint32_t i = run + 1; i < end; ++i) final_index.data[p[i].index] = dropped | first;
        p[kept++] = p[run];
        run = end;
    }
    pairs->current_size = kept;

    uint32_t next = 0;
    for (uint32_t v = 0; v < *value_count; ++v) {
        if (final_index.data[v] & dropped) continue;
        if (next != v) memmove(bytes + (size_t)next * value_size, bytes + (size_t)v * value_size, value_size);
        final_index.data[v] = next++;
    }
    for (uint32_t i = 0; i < kept; ++i) p[i].index = final_index.data[p[i].index];
    uint32_t last_stored = final_index.data[*value_count - 1];
    if (last_stored & dropped) last_stored = final_index.data[last_stored & ~dropped];
    *last_index = last_stored;
    *value_count = next;
    final_index.free();
    return true;
}

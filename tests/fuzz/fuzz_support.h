// What every fuzz target shares: the library started once per process, a guard that fails an
// input which leaves library memory behind or makes the library grow its memory, and the
// callbacks a host hands the library loader.
#pragma once

#include "glimmora.h"
#include "gmr_memory_internal.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace gmr_fuzz {

// Large enough that no input of a fuzzing run's size has a sound reason to need more: a reader
// that asks for a new pool has been talked into an allocation by a size or count in its input.
inline constexpr uint64_t kLibraryMemory = 64ull << 20;

// Bytes in use and pool bytes at construction must both be what they were when the input is
// done: the library's own allocator is invisible to LeakSanitizer, so leaks are caught here.
// The GPU graph records of all libraries are one global buffer that keeps the room of the
// largest set it held; with no library registered it is empty, and it is released on both sides
// of the measurement so that its kept room does not read as a leak. Blocks this thread freed wait
// in its cache, still in use to the allocator, so the cache is emptied before each reading too.
class MemoryGuard
{
public:
    MemoryGuard() : used_((release_kept_buffers(), used_bytes())), pools_(gmr_GetAllocator()->total_pool_size) {}
    ~MemoryGuard()
    {
        release_kept_buffers();
        if (gmr_GetAllocator()->total_pool_size != pools_) {
            fprintf(stderr, "fuzz: the input made the library add a memory pool (%llu -> %llu bytes)\n",
                    (unsigned long long)pools_, (unsigned long long)gmr_GetAllocator()->total_pool_size);
            abort();
        }
        if (used_bytes() != used_) {
            fprintf(stderr, "fuzz: the input left %lld bytes of library memory behind\n",
                    (long long)(used_bytes() - used_));
            abort();
        }
    }
    MemoryGuard(const MemoryGuard &) = delete;
    MemoryGuard &operator=(const MemoryGuard &) = delete;

private:
    static void release_kept_buffers()
    {
        if (gmr__global_state->effect_libraries.data.current_size == 0) gmr__global_state->gpu_graphs.free();
        gmr__flush_thread_cache();
    }
    static int64_t used_bytes()
    {
        const gmr_allocator *allocator = gmr_GetAllocator();
        return (int64_t)(allocator->total_pool_size - allocator->free_size);
    }
    int64_t used_;
    uint64_t pools_;
};

// A shape decoder that accepts any bytes, as a lenient image decoder might; the record keeps the
// frame count and sizes the text gave, so the library's own limits are what is exercised.
inline void accept_any_shape(const char *name, gmr_image_data *image, const void *bytes, uint32_t byte_count, void *)
{
    if (!name || !image || (byte_count && !bytes)) abort();
    // Touch every byte the library claims to hand over, so a short buffer shows up under ASan.
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < byte_count; ++i) sum = (uint8_t)(sum + ((const uint8_t *)bytes)[i]);
    (void)sum;
    static char handle;
    image->image = &handle;
}

inline void fill_gpu_shape(void *image, gmr_gpu_image_data *entry, uint32_t frame)
{
    if (!image || !entry) abort();
    entry->host_word = frame;
}

// A package image holding the given entries, built with the library's own writer.
struct NamedBytes {
    const char *name;
    const void *bytes;
    uint64_t size;
};

// The caller frees the result with gmr_FreeStream; null when memory ran out.
inline gmr_stream *make_package_image(const NamedBytes *entries, uint32_t count)
{
    gmr_package *package = gmr_CreatePackage("");
    if (!package) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        gmr_package_entry entry;
        memset((void *)&entry, 0, sizeof(entry));
        size_t name_length = strlen(entries[i].name);
        if (name_length >= GMR_PACKAGE_NAME_CAPACITY) abort();
        memcpy(entry.name, entries[i].name, name_length + 1);
        entry.name_length = (uint32_t)name_length + 1;
        entry.data.assign(entries[i].bytes, entries[i].size);
        if (!gmr_AddPackageEntry(package, &entry)) gmr__stream_free(&entry.data);
    }
    gmr_stream *image = gmr_SavePackageToMemory(package);
    gmr_FreePackage(package);
    return image;
}

// Starts the library once, then loads and frees one small library so that what the library keeps
// for its whole run (dictionaries, point tables, the registry's storage) exists before any input
// is measured.
inline void start_library()
{
    static const bool started = [] {
        if (!gmr_Initialise(1, kLibraryMemory)) {
            fprintf(stderr, "fuzz: the library could not start\n");
            abort();
        }
        static const char text[] = "16776960\nname=warm\n16776962\n16776963\n16776961\n16776972\n";
        const NamedBytes entry = {GMR_LIBRARY_TEXT_ENTRY, text, sizeof(text) - 1};
        gmr_stream *image = make_package_image(&entry, 1);
        if (!image) abort();
        gmr_FreeLibrary(gmr_LoadEffectLibraryFromMemory(image->data, image->size, nullptr, nullptr, nullptr));
        gmr_FreeStream(image);
        return true;
    }();
    (void)started;
}

} // namespace gmr_fuzz

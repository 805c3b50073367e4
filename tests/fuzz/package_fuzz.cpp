// Fuzz target: a package image from anywhere. The load answers with one error bit or 0; every
// entry the inventory names is then read back, no two of those that read share a byte of the image
// (so together they hold at most its size), and a package whose entries all read back must save to
// an image that loads again with the same entries and bytes.
#include "fuzz_support.h"

#include <algorithm>
#include <utility>
#include <vector>

static void check(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "package fuzz: %s\n", what);
        abort();
    }
}

static bool is_load_result(uint32_t result)
{
    return result == 0 || result == gmr_error_flag_unable_to_read_file || result == gmr_error_flag_wrong_file_size ||
           result == gmr_error_flag_invalid_format || result == gmr_error_flag_no_inventory ||
           result == gmr_error_flag_invalid_inventory;
}

// Reads every entry of a loaded package back by name; true when every one of them loaded.
static bool read_every_entry(gmr_package *package)
{
    bool all = true;
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    gmr_vector<gmr_package_entry> &entries = package->entries.data;
    for (uint32_t i = 0; i < entries.current_size; ++i) {
        const char *name = entries.data[i].name;
        check(memchr(name, 0, GMR_PACKAGE_NAME_CAPACITY) != nullptr, "an entry name is not terminated");
        gmr_package_entry *entry = gmr_GetPackageEntry(package, name);
        if (!entry) {
            all = false;
            continue;
        }
        check(entry->data.size == entry->size, "a returned entry does not hold its size in bytes");
        if (entry->size) spans.push_back({entry->offset, entry->offset + entry->size});
        // The returned bytes must be readable in full.
        volatile uint8_t sum = 0;
        for (uint64_t b = 0; b < entry->size; ++b) sum = (uint8_t)(sum + (uint8_t)entry->data.data[b]);
        (void)sum;
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) check(spans[i].first >= spans[i - 1].second, "two entries share bytes");
    return all;
}

static void check_round_trip(gmr_package *package)
{
    gmr_stream *image = gmr_SavePackageToMemory(package);
    check(image != nullptr, "a package whose entries all loaded did not save");
    gmr_package *again = gmr_CreatePackage("");
    check(again != nullptr, "no second package");
    check(gmr_LoadPackageFromMemory(image, again) == 0, "a saved image did not load");
    check(again->entries.data.current_size == package->entries.data.current_size, "entries were lost in a save");
    for (uint32_t i = 0; i < package->entries.data.current_size; ++i) {
        const gmr_package_entry &before = package->entries.data.data[i];
        const gmr_package_entry &after = again->entries.data.data[i];
        check(strcmp(before.name, after.name) == 0, "entry order or names changed in a save");
        gmr_package_entry *loaded = gmr_GetPackageEntry(again, after.name);
        check(loaded && loaded->size == before.size, "an entry changed size in a save");
        check(before.size == 0 || memcmp(loaded->data.data, before.data.data, before.size) == 0,
              "an entry's bytes changed in a save");
    }
    gmr_FreePackage(again);
    gmr_FreeStream(image);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    gmr_fuzz::start_library();
    gmr_fuzz::MemoryGuard guard;
    gmr_stream *input = gmr_CreateStream();
    gmr_package *package = gmr_CreatePackage("");
    if (!input || !package) abort();
    input->assign(data, size);

    uint32_t result = gmr_LoadPackageFromMemory(input, package);
    check(is_load_result(result), "the load answered with something other than one reader error bit");
    if (result == 0 && read_every_entry(package)) check_round_trip(package);

    gmr_FreePackage(package);
    gmr_FreeStream(input);
    return 0;
}

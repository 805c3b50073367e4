// Fuzz target: a package file from anywhere, opened by path as a user opens a library. The bytes
// go to one file on a memory-backed folder, then through every reader that takes a path:
// gmr_LoadPackage with each entry read back, gmr_ValidateEffectLibraryPackage and
// gmr_LoadEffectLibrary. Each must agree with the same bytes loaded from memory: the same load
// result, the same entries readable with the same bytes, the same library error bits and tree
// size. Nothing may be allocated for an entry the file does not hold, so the memory guard
// stops any input that talks a reader into a new pool.
#include "library_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "path fuzz: %s\n", what);
        abort();
    }
}

// The input's file, made once per process and removed at exit, and a descriptor kept open on it:
// each input replaces the file's bytes without opening it again.
struct InputFile {
    std::string path;
    int descriptor;
};

const InputFile &input_file()
{
    static const InputFile *file = [] {
        const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/gmr_path_fuzz_XXXXXX";
        if (!mkdtemp(pattern.data())) abort();
        static std::string folder = pattern;
        static InputFile input = {pattern + "/input.gmr", -1};
        input.descriptor = open(input.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (input.descriptor < 0) abort();
        atexit([] {
            close(input.descriptor);
            unlink(input.path.c_str());
            rmdir(folder.c_str());
        });
        return &input;
    }();
    return *file;
}

// Written without a stdio stream (its buffer would be one more allocation for every input): the
// bytes from the start, then the file cut to their length.
bool write_file(const InputFile &file, const uint8_t *data, size_t size)
{
    size_t written = 0;
    while (written < size) {
        ssize_t n = pwrite(file.descriptor, data + written, size - written, (off_t)written);
        if (n <= 0) return false;
        written += (size_t)n;
    }
    return ftruncate(file.descriptor, (off_t)size) == 0;
}

// Items in the whole tree, counted without recursion: a hostile text may nest as deep as it likes.
uint64_t count_items(gmr_effect_library *library)
{
    std::vector<gmr_effect_descriptor *> pending(library->effects.data, library->effects.data + library->effects.current_size);
    uint64_t count = 0;
    while (!pending.empty()) {
        gmr_effect_descriptor *item = pending.back();
        pending.pop_back();
        ++count;
        pending.insert(pending.end(), item->children.data, item->children.data + item->children.current_size);
    }
    return count;
}

// The package by path against the package from memory, entry by entry in inventory order.
// Returns the load result, and whether the library text entry could be read.
uint32_t compare_packages(const uint8_t *data, size_t size, bool *text_readable)
{
    gmr_package *by_path = gmr_CreatePackage("");
    gmr_package *in_memory = gmr_CreatePackage("");
    gmr_stream *bytes = gmr_CreateStream();
    if (!by_path || !in_memory || !bytes) abort();
    bytes->assign(data, size);

    uint32_t result = gmr_LoadPackage(input_file().path.c_str(), by_path);
    check(result == gmr_LoadPackageFromMemory(bytes, in_memory), "the path and memory loads disagree");
    *text_readable = false;
    if (result == 0) {
        gmr_vector<gmr_package_entry> &entries = in_memory->entries.data;
        check(by_path->entries.data.current_size == entries.current_size, "the loads hold different entry counts");
        for (uint32_t i = 0; i < entries.current_size; ++i) {
            const char *name = entries.data[i].name;
            check(strcmp(name, by_path->entries.data.data[i].name) == 0, "the loads name entries differently");
            gmr_package_entry *from_file = gmr_GetPackageEntry(by_path, name);
            gmr_package_entry *from_memory = gmr_GetPackageEntry(in_memory, name);
            check((from_file != nullptr) == (from_memory != nullptr), "an entry reads from one source only");
            if (!from_file) continue;
            check(from_file->size == from_memory->size && from_file->data.size == from_file->size,
                  "an entry read back at another size");
            check(from_file->size == 0 || memcmp(from_file->data.data, from_memory->data.data, from_file->size) == 0,
                  "an entry read back with other bytes");
            if (strcmp(name, GMR_LIBRARY_TEXT_ENTRY) == 0) *text_readable = true;
        }
    }
    gmr_FreeStream(bytes);
    gmr_FreePackage(in_memory);
    gmr_FreePackage(by_path);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    gmr_fuzz::start_library();
    const std::string &path = input_file().path;
    if (!write_file(input_file(), data, size)) abort();
    gmr_fuzz::MemoryGuard guard;

    bool text_readable = false;
    uint32_t result = compare_packages(data, size, &text_readable);
    uint32_t expected = result != 0 ? result : text_readable ? 0u : (uint32_t)gmr_error_flag_data_not_loaded;
    check(gmr_ValidateEffectLibraryPackage(path.c_str()) == expected, "the validation disagrees with the load");

    gmr_effect_library *by_path = gmr_LoadEffectLibrary(path.c_str(), gmr_fuzz::accept_any_shape,
                                                        gmr_fuzz::fill_gpu_shape, nullptr);
    gmr_fuzz::check_library(by_path);
    gmr_effect_library *in_memory = gmr_LoadEffectLibraryFromMemory(data, size, gmr_fuzz::accept_any_shape,
                                                                    gmr_fuzz::fill_gpu_shape, nullptr);
    check(in_memory != nullptr, "no library from memory");
    check(gmr_GetLibraryLoadError(by_path) == gmr_GetLibraryLoadError(in_memory),
          "the path and memory libraries carry different errors");
    check(count_items(by_path) == count_items(in_memory), "the path and memory trees differ");
    gmr_FreeLibrary(in_memory);
    gmr_FreeLibrary(by_path);
    return 0;
}

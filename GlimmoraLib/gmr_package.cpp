// gmr_package.cpp - the package container: named byte blobs behind a 64-byte header, with an
// inventory at the end. Packages live in a file or in memory; entries load on first request.
//
// Index
//   [SECTION] Error texts
//   [SECTION] Creating, filling and freeing
//   [SECTION] Parsing
//   [SECTION] Loading
//   [SECTION] Getting entries
//   [SECTION] Saving

#include "gmr_files_internal.h"
#include "gmr_storage_map_internal.h"

#include <unistd.h>

#include <algorithm>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "package integers are stored as they lie in memory");

//-----------------------------------------------------------------------------
// [SECTION] Error texts
//-----------------------------------------------------------------------------

const char *const gmr_error_flag_texts[GMR_ERROR_FLAG_COUNT] = {
    "Incorrect package format\n",
    "Data could not be loaded\n",
    "Could not add shape\n",
    "Error loading shapes\n",
    "Some data not loaded\n",
    "Unable to open file\n",
    "Unable to read file\n",
    "Wrong file size\n",
    "Invalid format\n",
    "No inventory for the package was found\n",
    "Invalid inventory\n",
    "",
    "Too many effects and emitters for one load\n",
};

const char *gmr_GetErrorFlagText(uint32_t flag)
{
    if (flag == 0 || (flag & (flag - 1)) != 0) return "";
    uint32_t bit = (uint32_t)__builtin_ctz(flag);
    return bit < GMR_ERROR_FLAG_COUNT ? gmr_error_flag_texts[bit] : "";
}

//-----------------------------------------------------------------------------
// [SECTION] Creating, filling and freeing
//-----------------------------------------------------------------------------

static uint64_t gmr__package_name_key(gmr_package *package, const char *name, uint64_t length)
{
    return gmr__xxh64_hash(&package->entries.hash_state, name, length, 0);
}

// Package files held open through one library load by path, on this thread: a load holds one,
// and a shape loader that loads another library by path meanwhile may hold more. When every
// place is taken the file is not held, and entries open it as usual.
struct gmr__held_file {
    const gmr_package *package;
    FILE *file;
};
static thread_local gmr__held_file gmr__held_files[4];

static FILE *gmr__held_file_of(const gmr_package *package)
{
    for (const gmr__held_file &held : gmr__held_files)
        if (held.package == package) return held.file;
    return nullptr;
}

static bool gmr__hold_file(const gmr_package *package, FILE *file)
{
    for (gmr__held_file &held : gmr__held_files) {
        if (held.package) continue;
        held = {package, file};
        return true;
    }
    return false;
}

static void gmr__release_held_file(const gmr_package *package)
{
    for (gmr__held_file &held : gmr__held_files) {
        if (held.package != package) continue;
        fclose(held.file);
        held = {nullptr, nullptr};
    }
}

gmr_package *gmr_CreatePackage(const char *path)
{
    gmr_package *package = (gmr_package *)gmr_Allocate(sizeof(gmr_package));
    if (!package) return nullptr;
    memset((void *)package, 0, sizeof(*package));
    package->data = gmr_CreateStream();
    if (!package->data) {
        gmr_AllocatorFree(gmr_GetAllocator(), package);
        return nullptr;
    }
    package->tag = gmr_MakeObjectTag(gmr_object_kind_package);
    package->header.magic = GMR_PACKAGE_MAGIC;
    package->header.version = GMR_PACKAGE_VERSION;
    package->header.inventory_offset = GMR_PACKAGE_HEADER_SIZE;
    package->inventory_magic = GMR_PACKAGE_INVENTORY_MAGIC;
    package->path.set_string(path ? path : "");
    return package;
}

gmr_package_entry *gmr_AddPackageEntry(gmr_package *package, const gmr_package_entry *entry)
{
    if (!package || !entry) return nullptr;
    // The writers store name_length bytes of the name field; more than it holds cannot be written.
    if (entry->name_length > GMR_PACKAGE_NAME_CAPACITY) return nullptr;
    uint64_t key = gmr__package_name_key(package, entry->name, entry->name_length ? entry->name_length - 1 : 0);
    uint32_t present = package->entries.get_index(key);
    if (present != gmr_INVALID) {
        gmr_stream *old = &package->entries.data.data[present].data;
        if (old->data != entry->data.data) gmr__stream_free(old);
    }
    gmr_package_entry *stored = package->entries.insert(key, *entry);
    if (stored) package->entry_count = package->entries.size();
    return stored;
}

gmr_bool gmr_PackageHasEntry(gmr_package *package, const char *name)
{
    if (!package || !name) return 0;
    return package->entries.get_index(gmr__package_name_key(package, name, strlen(name))) != gmr_INVALID;
}

void gmr_FreePackage(gmr_package *package)
{
    if (!gmr_IsObjectKind(package, gmr_object_kind_package)) return;
    for (uint32_t i = 0; i < package->entries.data.current_size; ++i)
        gmr__stream_free(&package->entries.data.data[i].data);
    package->entries.free();
    if (package->data) gmr_FreeStream(package->data);
    package->data = nullptr;
    gmr__release_held_file(package);
    gmr__stream_free(&package->path);
    gmr_ClearObjectTag(package);
    gmr_AllocatorFree(gmr_GetAllocator(), package);
}

//-----------------------------------------------------------------------------
// [SECTION] Parsing
//-----------------------------------------------------------------------------

// The parser reads forward from one of two sources, each with bounded reads: a read that does not
// fit copies nothing and leaves the position where it was.

// A package image in memory: the package's own data stream.
struct gmr__image_source {
    gmr_stream *data;
    uint64_t size() const { return data && data->data ? data->size : 0; }
    bool read(void *destination, uint64_t n) { return data->read(destination, n); }
    void seek(uint64_t position) { data->read_position = position; }
    uint64_t left() const { return data->size - data->read_position; }
    bool failed() const { return false; }
};

// Bytes of `file` from `offset` into `destination`, as many as the file gives up to `n`.
static uint64_t gmr__read_file_at(FILE *file, void *destination, uint64_t n, uint64_t offset)
{
    uint64_t got = 0;
    while (got < n) {
        const ssize_t step = pread(fileno(file), (char *)destination + got, (size_t)(n - got), (off_t)(offset + got));
        if (step <= 0) break;
        got += (uint64_t)step;
    }
    return got;
}

// A package file read where it lies: only the header and the inventory pass through here, so a
// load never reads (or allocates for) the entries' bytes. The small reads of the parse are served
// from a window of the file read at once: a package of a few kilobytes is one read.
struct gmr__file_source {
    FILE *file;
    uint64_t length;
    uint64_t position;
    bool error;
    uint64_t window_start;
    uint64_t window_size;
    char window[4096];
    uint64_t size() const { return length; }
    bool read(void *destination, uint64_t n)
    {
        if (error || n > length - position) return false;
        if (n == 0) return true;
        const bool in_window = position >= window_start && position - window_start + n <= window_size;
        if (!in_window && n <= sizeof(window)) {
            const uint64_t want = length - position < sizeof(window) ? length - position : sizeof(window);
            window_start = position;
            window_size = gmr__read_file_at(file, window, want, position);
        }
        if (position >= window_start && position - window_start + n <= window_size) {
            memcpy(destination, window + (position - window_start), (size_t)n);
        } else if (n <= sizeof(window) || gmr__read_file_at(file, destination, n, position) != n) {
            error = true;
            return false;
        }
        position += n;
        return true;
    }
    void seek(uint64_t to) { position = to; }
    uint64_t left() const { return length - position; }
    bool failed() const { return error; }
};

bool gmr__package_entry_within(const gmr_package_entry *entry, uint64_t data_size)
{
    return entry->offset <= data_size && entry->size <= data_size - entry->offset;
}

// The inventory only says where each entry lies, so thousands of entries may name the same bytes,
// and each would be read and held whole: a file of a megabyte could cost gigabytes. The writers
// lay entries out back to back, so no two entries the package could read share a byte, and the
// bytes every entry holds together are at most the package's size. Entries placed past the end
// are left out here: they are never read, and the load reports them as data the file lost.
static bool gmr__package_entries_overlap(const gmr_package *package)
{
    struct span {
        uint64_t start, end;
    };
    const gmr_vector<gmr_package_entry> &entries = package->entries.data;
    gmr_vector<span> spans{};
    for (uint32_t i = 0; i < entries.current_size; ++i) {
        const gmr_package_entry &entry = entries.data[i];
        if (entry.size && gmr__package_entry_within(&entry, package->data_size))
            spans.push_back({entry.offset, entry.offset + entry.size});
    }
    // Written packages list their entries in file order: the sort is a pass over sorted spans.
    std::sort(spans.data, spans.data + spans.current_size, [](const span &a, const span &b) { return a.start < b.start; });
    bool overlap = false;
    for (uint32_t i = 1; i < spans.current_size && !overlap; ++i) overlap = spans.data[i].start < spans.data[i - 1].end;
    spans.free();
    return overlap;
}

// Reads the header and the inventory. A field the data ends before keeps the value it had, so an
// inventory offset equal to the size gives a valid package with no entries. Every read is bounded
// by the data.
template <typename Source> static uint32_t gmr__parse_package(gmr_package *package, Source &source)
{
    const uint64_t size = source.size();
    if (size == 0) return gmr_error_flag_unable_to_read_file;
    package->data_size = size;
    if (size < GMR_PACKAGE_HEADER_SIZE) return gmr_error_flag_wrong_file_size;
    source.read(&package->header, GMR_PACKAGE_HEADER_SIZE);
    if (package->header.magic != GMR_PACKAGE_MAGIC) return gmr_error_flag_invalid_format;
    if (package->header.inventory_offset > size) return gmr_error_flag_no_inventory;

    source.seek(package->header.inventory_offset);
    source.read(&package->inventory_magic, sizeof(uint32_t));
    if (package->inventory_magic != GMR_PACKAGE_INVENTORY_MAGIC) return gmr_error_flag_invalid_inventory;
    source.read(&package->entry_count, sizeof(uint32_t));

    // Every entry takes at least 20 inventory bytes: a count the rest of the data cannot hold is
    // a corrupt inventory, not a truncated one, and must not spin through billions of entries.
    if (package->entry_count > source.left() / GMR_PACKAGE_MIN_INVENTORY_ENTRY) return gmr_error_flag_invalid_inventory;

    // The inventory of a fresh package is appended and sorted once (entries read so far hold no
    // bytes, so a repeated name loses nothing); every way out of the loop leaves it sorted.
    const bool fresh = package->entries.size() == 0;
    struct sort_on_exit {
        gmr_storage_map<gmr_package_entry> *entries;
        ~sort_on_exit() { gmr__map_finish_appends(entries); }
    } sorted = {&package->entries};
    for (uint32_t i = 0; i < package->entry_count; ++i) {
        gmr_package_entry entry;
        memset((void *)&entry, 0, sizeof(entry));
        source.read(&entry.name_length, sizeof(uint32_t));
        if (entry.name_length > GMR_PACKAGE_NAME_CAPACITY) return gmr_error_flag_invalid_inventory;
        source.read(entry.name, entry.name_length);
        if (!memchr(entry.name, 0, GMR_PACKAGE_NAME_CAPACITY)) return gmr_error_flag_invalid_inventory;
        source.read(&entry.size, sizeof(uint64_t));
        source.read(&entry.offset, sizeof(uint64_t));
        uint64_t key = gmr__package_name_key(package, entry.name, strlen(entry.name));
        if (!fresh) {
            // Entries read before keep the insert path: a replaced one gives back its bytes.
            uint32_t present = package->entries.get_index(key);
            if (present != gmr_INVALID) gmr__stream_free(&package->entries.data.data[present].data);
            if (!package->entries.insert(key, entry)) return gmr_error_flag_unable_to_read_file;
        } else if (!gmr__map_append(&package->entries, key, entry)) {
            return gmr_error_flag_unable_to_read_file;
        }
    }
    if (!gmr__map_finish_appends(&package->entries)) return gmr_error_flag_unable_to_read_file;
    // A file that could not be read to the end of its inventory is unreadable, not short.
    if (source.failed()) return gmr_error_flag_unable_to_read_file;
    return gmr__package_entries_overlap(package) ? (uint32_t)gmr_error_flag_invalid_inventory : 0u;
}

//-----------------------------------------------------------------------------
// [SECTION] Loading
//-----------------------------------------------------------------------------

static bool gmr__ensure_package_data(gmr_package *package)
{
    if (!package->data) package->data = gmr_CreateStream();
    return package->data != nullptr;
}

static uint32_t gmr__load_package_file(const char *path, gmr_package *package, bool hold)
{
    if (!gmr_IsObjectKind(package, gmr_object_kind_package)) return gmr_error_flag_unable_to_read_file;
    // Entries are read from the file when they are asked for; the package keeps no image of it.
    if (package->data) gmr__stream_free(package->data);
    gmr__release_held_file(package);
    FILE *file = gmr__open_file_for_blocks(path);
    if (!file) return gmr_error_flag_unable_to_read_file;
    const int64_t length = gmr__file_size(file);
    gmr__file_source source;
    source.file = file;
    source.length = length > 0 ? (uint64_t)length : 0;
    source.position = 0;
    source.error = false;
    source.window_start = 0;
    source.window_size = 0;
    const uint32_t result = gmr__parse_package(package, source);
    if (result == 0) package->path.set_string(path);
    if (result != 0 || !hold || !gmr__hold_file(package, file)) fclose(file);
    return result;
}

uint32_t gmr_LoadPackage(const char *path, gmr_package *package) { return gmr__load_package_file(path, package, false); }

uint32_t gmr__load_package_holding_file(const char *path, gmr_package *package)
{
    return gmr__load_package_file(path, package, true);
}

uint32_t gmr_LoadPackageFromMemory(gmr_stream *stream, gmr_package *package)
{
    if (!gmr_IsObjectKind(package, gmr_object_kind_package)) return gmr_error_flag_unable_to_read_file;
    package->flags |= GMR_PACKAGE_FLAG_IN_MEMORY;
    if (!gmr__ensure_package_data(package)) return gmr_error_flag_unable_to_read_file;
    if (stream != package->data) {
        uint64_t size = stream && stream->data ? stream->size : 0;
        char *block = gmr__stream_take_block(package->data, size);
        if (block) memcpy(block, stream->data, size);
    }
    package->data->read_position = 0;
    gmr__image_source source = {package->data};
    return gmr__parse_package(package, source);
}

//-----------------------------------------------------------------------------
// [SECTION] Getting entries
//-----------------------------------------------------------------------------

// The package's file for reading an entry's bytes, and its length: the held file with the length
// its load measured, or the file at the package's path opened afresh and measured now. Null when
// there is none; gmr__close_package_entry_file gives it back.
static FILE *gmr__entry_file(gmr_package *package, int64_t *length)
{
    if (FILE *held = gmr__held_file_of(package)) {
        *length = (int64_t)package->data_size;
        return held;
    }
    if (!package->path.data || !package->path.data[0]) return nullptr;
    FILE *file = gmr__open_file_for_blocks(package->path.data);
    if (file) *length = gmr__file_size(file);
    return file;
}

void gmr__close_package_entry_file(gmr_package *package, FILE *file)
{
    if (file && file != gmr__held_file_of(package)) fclose(file);
}

static gmr_package_entry *gmr__read_entry_from_file(gmr_package *package, gmr_package_entry *entry)
{
    // The inventory only claims where the bytes lie: a claim past the end of the file gets
    // nothing, and nothing is allocated for it.
    int64_t length = -1;
    FILE *file = gmr__entry_file(package, &length);
    if (!file) return nullptr;
    uint64_t got = 0;
    char *block = nullptr;
    if (length >= 0 && gmr__package_entry_within(entry, (uint64_t)length))
        block = gmr__stream_take_block(&entry->data, entry->size);
    if (block) got = gmr__read_file_at(file, block, entry->size, entry->offset);
    gmr__close_package_entry_file(package, file);
    if (block && got == entry->size) return entry;
    // Left unloaded, so the next request reads again.
    entry->data.size = 0;
    return nullptr;
}

static gmr_package_entry *gmr__load_entry(gmr_package *package, gmr_package_entry *entry)
{
    if (entry->data.size == entry->size) return entry;

    if (!(package->flags & GMR_PACKAGE_FLAG_IN_MEMORY)) return gmr__read_entry_from_file(package, entry);

    const gmr_stream *image = package->data;
    if (!image || !image->data || !gmr__package_entry_within(entry, image->size)) return nullptr;
    char *block = gmr__stream_take_block(&entry->data, entry->size);
    if (!block) return nullptr;
    memcpy(block, image->data + entry->offset, entry->size);
    return entry;
}

FILE *gmr__open_package_entry_file(gmr_package *package, const char *name, gmr_package_entry **entry)
{
    *entry = nullptr;
    if (!package || !name || (package->flags & GMR_PACKAGE_FLAG_IN_MEMORY)) return nullptr;
    if (!package->path.data || !package->path.data[0]) return nullptr;
    const uint32_t index = package->entries.get_index(gmr__package_name_key(package, name, strlen(name)));
    if (index == gmr_INVALID) return nullptr;
    gmr_package_entry *found = package->entries.data.data + index;
    // Bytes already read are read from memory, as any reader of the entry would.
    if (found->data.size == found->size) return nullptr;
    // Its reader takes the text a large piece at a time.
    int64_t length = -1;
    FILE *file = gmr__entry_file(package, &length);
    if (!file) return nullptr;
    if (length < 0 || !gmr__package_entry_within(found, (uint64_t)length) || fseeko(file, (off_t)found->offset, SEEK_SET) != 0) {
        gmr__close_package_entry_file(package, file);
        return nullptr;
    }
    *entry = found;
    return file;
}

gmr_package_entry *gmr_GetPackageEntry(gmr_package *package, const char *name)
{
    if (!package || !name) return nullptr;
    uint32_t index = package->entries.get_index(gmr__package_name_key(package, name, strlen(name)));
    if (index == gmr_INVALID) return nullptr;
    return gmr__load_entry(package, package->entries.data.data + index);
}

//-----------------------------------------------------------------------------
// [SECTION] Saving
//-----------------------------------------------------------------------------

static bool gmr__package_magics_valid(const gmr_package *package)
{
    return package->header.magic == GMR_PACKAGE_MAGIC && package->inventory_magic == GMR_PACKAGE_INVENTORY_MAGIC;
}

// Entries of a loaded package that were never asked for still lie only in the old image or
// file; a save brings them in first, or it would write them empty. False when one cannot be read.
static bool gmr__load_unloaded_entries(gmr_package *package)
{
    gmr_vector<gmr_package_entry> &entries = package->entries.data;
    for (uint32_t i = 0; i < entries.current_size; ++i) {
        gmr_package_entry *entry = entries.data + i;
        if (entry->size && entry->data.size == 0 && !gmr__load_entry(package, entry)) return false;
    }
    return true;
}

// Lays the entries out back to back from the end of the header in table order and returns the
// size of the whole image.
static uint64_t gmr__layout_package(gmr_package *package)
{
    uint64_t offset = GMR_PACKAGE_HEADER_SIZE;
    uint64_t inventory = 8;
    gmr_vector<gmr_package_entry> &entries = package->entries.data;
    for (uint32_t i = 0; i < entries.current_size; ++i) {
        gmr_package_entry &entry = entries.data[i];
        entry.offset = offset;
        entry.size = entry.data.data ? entry.data.size : 0;
        offset += entry.size;
        inventory += GMR_PACKAGE_MIN_INVENTORY_ENTRY + entry.name_length;
    }
    package->header.inventory_offset = offset;
    package->entry_count = entries.current_size;
    return offset + inventory;
}

// Hands the image to `write` piece by piece, in file order; both savers go through here, so the
// file and the memory image cannot differ.
template <typename Write> static void gmr__emit_package(const gmr_package *package, Write &&write)
{
    write(&package->header, GMR_PACKAGE_HEADER_SIZE);
    const gmr_vector<gmr_package_entry> &entries = package->entries.data;
    for (uint32_t i = 0; i < entries.current_size; ++i)
        if (entries.data[i].size) write(entries.data[i].data.data, entries.data[i].size);
    write(&package->inventory_magic, sizeof(uint32_t));
    write(&package->entry_count, sizeof(uint32_t));
    for (uint32_t i = 0; i < entries.current_size; ++i) {
        const gmr_package_entry &entry = entries.data[i];
        write(&entry.name_length, sizeof(uint32_t));
        write(entry.name, entry.name_length);
        write(&entry.size, sizeof(uint64_t));
        write(&entry.offset, sizeof(uint64_t));
    }
}

gmr_stream *gmr_SavePackageToMemory(gmr_package *package)
{
    if (!package || !gmr__package_magics_valid(package)) return nullptr;
    if (!gmr__load_unloaded_entries(package)) return nullptr;
    uint64_t total = gmr__layout_package(package);
    gmr_stream *stream = gmr_CreateStream();
    if (!stream) return nullptr;
    char *cursor = gmr__stream_take_block(stream, total);
    if (!cursor) {
        gmr_FreeStream(stream);
        return nullptr;
    }
    gmr__emit_package(package, [&cursor](const void *bytes, uint64_t size) {
        memcpy(cursor, bytes, size);
        cursor += size;
    });
    stream->read_position = total;
    return stream;
}

gmr_bool gmr_SavePackage(gmr_package *package)
{
    if (!package || !gmr__package_magics_valid(package)) return 0;
    if (!package->path.data || !package->path.data[0]) return 0;
    if (!gmr__load_unloaded_entries(package)) return 0;
    gmr_file_replacement file;
    if (!gmr__begin_file_replacement(&file, package->path.data)) return 0;
    gmr__layout_package(package);
    gmr__emit_package(package, [&file](const void *bytes, uint64_t size) { gmr__write_replacement(&file, bytes, size); });
    return gmr__finish_file_replacement(&file) ? 1 : 0;
}

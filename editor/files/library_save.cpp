// Saving the open library as a package, and the recovery file of an autosave.
//
// Both writers stream the package straight into a temporary beside the file: the header, the
// library text a block at a time as the writer makes it, the other entries from where their bytes
// lie (shape images, notes), the inventory, and last the header again with the inventory's place.
// Nothing of the package is held whole, so a save needs no more memory than a block of text and
// the disk starts writing while the text is still being made. Before the temporary replaces the
// file it is read back as the library's reader reads it (header and inventory, every entry where
// it was written); the temporary is synced, renamed over the file and the folder synced, so a
// failed or killed write keeps the old file.
//
// The autosave's copy of the library is the process itself, forked between two frames: the
// system shares its pages until either side writes one, so the main thread pays only for the fork
// however large the library, the writer reads a library no edit reaches, and an edit made while
// it writes stays in the editor for the next autosave.
//
// Index
//   [SECTION] Checking a file before it is opened
//   [SECTION] Entries and names
//   [SECTION] Library text
//   [SECTION] Check and write
//   [SECTION] Package files
//   [SECTION] Save
//   [SECTION] Writer processes
//   [SECTION] Autosave

#include "editor/files/library_save.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>
#include <xxhash.h>

#include "editor/files/autosave.h"
#include "editor/shell/editor.h"
#include "editor/files/folders.h"
#include "editor/files/library_writer.h"
#include "editor/shell/stage_guard.h"
#include "editor/library_internals.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Checking a file before it is opened
//-----------------------------------------------------------------------------

namespace {

// A file shorter than a package's header is a package cut off only when its bytes begin as a
// package's do; any other short file (a text file, say) is no library at all.
bool BeginsLikeAPackage(const char *path)
{
    FILE *file = path ? fopen(path, "rb") : nullptr;
    if (!file) return true;
    uint8_t start[sizeof(uint32_t)] = {};
    const size_t count = fread(start, 1, sizeof(start), file);
    fclose(file);
    const uint32_t magic = GMR_PACKAGE_MAGIC;
    return memcmp(start, &magic, count) == 0;
}

} // namespace

uint32_t CheckLibraryFile(const char *path)
{
    // A FIFO, a device or a folder (named by the settings, the recovery record or the recent list)
    // is no library, and is not opened at all: a FIFO's open would wait for a writer for good.
    struct stat kind;
    if (path && stat(path, &kind) == 0 && !S_ISREG(kind.st_mode)) return gmr_error_flag_invalid_format;
    gmr_package *package = gmr_CreatePackage(path);
    if (!package) return gmr_error_flag_unable_to_read_file;
    uint32_t result = gmr_LoadPackage(path ? path : "", package);
    if (result == gmr_error_flag_wrong_file_size && !BeginsLikeAPackage(path)) result = gmr_error_flag_invalid_format;
    // An empty file is one whose write was cut off before its first byte, not one that cannot be read.
    struct stat status;
    if (result == gmr_error_flag_unable_to_read_file && path && stat(path, &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size == 0)
        result = gmr_error_flag_wrong_file_size;
    if (result == 0) {
        const gmr_package_entry *text = nullptr;
        for (const gmr_package_entry &entry : package->entries.data)
            if (strcmp(entry.name, GMR_LIBRARY_TEXT_ENTRY) == 0) text = &entry;
        if (!text || !gmr__package_entry_within(text, package->data_size)) result = gmr_error_flag_data_not_loaded;
    }
    gmr_FreePackage(package);
    return result;
}

//-----------------------------------------------------------------------------
// [SECTION] Entries and names
//-----------------------------------------------------------------------------

bool QueryFreeSpace(const char *folder, uint64_t *available)
{
    struct statvfs figures;
    if (statvfs(folder && folder[0] ? folder : ".", &figures) != 0) return false;
    *available = (uint64_t)figures.f_bavail * (uint64_t)figures.f_frsize;
    return true;
}

FreeSpaceQuery free_space_query = QueryFreeSpace;

bool IsReservedEntryName(const char *name)
{
    if (strcmp(name, GMR_LIBRARY_TEXT_ENTRY) == 0 || strcmp(name, gmr_LIBRARY_STATS_ENTRY) == 0) return true;
    const size_t length = strlen(name);
    return length >= 9 && strncmp(name, "notes_", 6) == 0 && strcmp(name + length - 3, ".md") == 0;
}

bool ShapeNameFitsText(const char *name) { return gmr__fits_a_line(name, gmr__shape_name_line); }

// Hands `data` (from the library allocator) to a new entry; the package frees it from then on,
// and on failure it is freed here. Either way the caller's stream is left empty.
bool AddEntryTakingOver(gmr_package *package, const char *name, gmr_stream *data)
{
    const size_t name_length = strlen(name);
    gmr_package_entry entry;
    memset((void *)&entry, 0, sizeof(entry));
    entry.data = *data;
    memset((void *)data, 0, sizeof(*data));
    if (name_length + 1 > GMR_PACKAGE_NAME_CAPACITY) {
        gmr__stream_free(&entry.data);
        return false;
    }
    memcpy(entry.name, name, name_length + 1);
    entry.name_length = (uint32_t)name_length + 1;
    entry.size = entry.data.data ? entry.data.size : 0;
    if (gmr_AddPackageEntry(package, &entry)) return true;
    gmr__stream_free(&entry.data);
    return false;
}

// Adds an entry holding its own copy of the bytes: the package frees what it holds, so nothing the
// library or the editor still owns may be handed to it.
bool AddEntryCopy(gmr_package *package, const char *name, const void *bytes, uint64_t size)
{
    gmr_stream copy;
    memset((void *)&copy, 0, sizeof(copy));
    if (size) {
        copy.assign(bytes, size);
        if (!copy.data) return false;
    }
    return AddEntryTakingOver(package, name, &copy);
}

namespace {

// In a writer process: how far its write has come (0 to 1), sent to the thread that waits for it;
// nothing elsewhere.
void ReportWriterProgress(double fraction);

// A shape the package holds, with what its line and entry need.
struct ShapeEntry {
    const char *name;
    const void *bytes;
    uint64_t size;
};

// Every shape of the list in its order; the default shape only while an emitter uses it, so a
// library that never touches it does not carry it.
std::vector<const Shape *> ShapesToWrite(gmr_effect_library *library, gmr_storage_map<Shape> *shapes,
                                         uint64_t default_shape_hash)
{
    std::vector<const Shape *> written;
    if (!shapes) return written;
    const bool default_in_use = library && gmr_IsShapeInUse(library, default_shape_hash);
    written.reserve(shapes->data.current_size);
    for (const Shape &shape : shapes->data)
        if (shape.hash != default_shape_hash || default_in_use) written.push_back(&shape);
    return written;
}

// Each shape's entry is named by the shape's name: a name that another entry already has would
// replace that entry's bytes, and one the shapes line cannot carry would drop the shape when the
// file is read; either way the file would be reported saved while it cannot be read back.
bool ShapeNamesStorable(const std::vector<ShapeEntry> &shapes)
{
    for (size_t i = 0; i < shapes.size(); ++i) {
        if (IsReservedEntryName(shapes[i].name) || !ShapeNameFitsText(shapes[i].name)) return false;
        for (size_t j = 0; j < i; ++j)
            if (strcmp(shapes[i].name, shapes[j].name) == 0) return false;
    }
    return true;
}

// A shape line gives the size of one frame: the first atlas region's, or the shape's own figures
// while it has no region (a library not yet given to the renderer).
void StreamShapeLine(const Shape &shape, gmr_stream *text)
{
    const int32_t width = shape.image ? (int32_t)shape.image->width : (int32_t)shape.width;
    const int32_t height = shape.image ? (int32_t)shape.image->height : (int32_t)shape.height;
    text->appendf_line("%s,%i,%i,%i,%i,%i,%llu", shape.name.data, 0, (int32_t)shape.frame_count, width, height,
                       (int32_t)shape.import_filter, (unsigned long long)shape.hash);
}

//-----------------------------------------------------------------------------
// [SECTION] Library text
//-----------------------------------------------------------------------------

// "data.txt" through `sink`: the shapes section, the live top-level items and the end code, offered
// to the sink between items and handed over whole at the end. A save and an autosave write the
// same items: a deleted item stays in the library only for Undo, and a recovery file that held it
// would bring it back as a live one. The text is the first `share` of a write's progress.
void StreamLibraryText(const std::vector<const Shape *> &shapes, gmr_vector<gmr_effect_descriptor *> *items,
                       const TextSink &sink, double share)
{
    gmr_stream text;
    memset((void *)&text, 0, sizeof(text));
    gmr__stream_code(&text, gmr_section_shapes);
    for (const Shape *shape : shapes) StreamShapeLine(*shape, &text);
    gmr__stream_code(&text, gmr_section_shapes_end);
    if (items)
        for (uint32_t i = 0; i < items->size(); ++i) {
            gmr_effect_descriptor *item = (*items)[i];
            if (item && !gmr_IsMarkedRemoved(item)) StreamLibraryItem(item, &text, &sink);
            sink.Offer(&text);
            ReportWriterProgress(share * (double)(i + 1) / (double)items->size());
        }
    gmr__stream_code(&text, gmr_section_library_end);
    sink.take(&text, sink.context);
    gmr__stream_free(&text);
}

} // namespace

// The done flags are read by the main thread while the job's thread runs: the result is stored
// first and the flag released after it, so a reader that acquires the flag sees the result.

uint64_t TextLength(const gmr_stream &text) { return text.data && text.size ? text.size - 1 : 0; }

//-----------------------------------------------------------------------------
// [SECTION] Check and write
//-----------------------------------------------------------------------------

// Serialises the package, parses that image back, asks the target folder for its space and only
// then writes the file. 0 written, 1 failed, 2 (only when `compare_space`) fewer bytes available
// than the package needs.
int32_t CheckAndWrite(gmr_package *package, const char *path, bool compare_space)
{
    gmr_stream *image = gmr_SavePackageToMemory(package);
    if (!image) return file_job_result_failed;
    ReportWriterProgress(0.6);
    const uint64_t image_size = image->size;
    gmr_package *parsed = gmr_CreatePackage("");
    if (!parsed) {
        gmr_FreeStream(image);
        return file_job_result_failed;
    }
    // The parse reads the image in place: the parsed package takes it over instead of copying
    // it, which keeps one whole package out of the save's peak memory.
    gmr_FreeStream(parsed->data);
    parsed->data = image;
    const uint32_t parse_error = gmr_LoadPackageFromMemory(image, parsed);
    gmr_FreePackage(parsed);
    if (parse_error != 0) return file_job_result_failed;
    ReportWriterProgress(0.75);

    uint64_t available = 0;
    if (!free_space_query(ParentFolder(path).c_str(), &available)) return file_job_result_failed;
    if (compare_space && available < image_size) return file_job_result_no_disk_space;
    const bool saved = gmr_SavePackage(package);
    ReportWriterProgress(1.0);
    return saved ? file_job_result_done : file_job_result_failed;
}

//-----------------------------------------------------------------------------
// [SECTION] Package files
//-----------------------------------------------------------------------------

namespace {

// The library text goes to the file in blocks of about this size.
constexpr uint64_t kTextBlock = 1ull << 20;

// An entry after the library text, written straight from where its bytes lie: a shape's image, an
// item's notes, the statistics record.
struct EntrySource {
    std::string name;
    const void *bytes;
    uint64_t size;
};

// The entries after the text in their order. A name given again keeps its first place and takes
// the later bytes, as an entry added again to a package does.
class EntryList
{
public:
    void Add(std::string name, const void *bytes, uint64_t size)
    {
        const auto [at, added] = places_.emplace(name, entries_.size());
        if (!added) {
            entries_[at->second].bytes = bytes;
            entries_[at->second].size = size;
            return;
        }
        entries_.push_back({std::move(name), bytes, size});
    }
    const std::vector<EntrySource> &entries() const { return entries_; }

private:
    std::vector<EntrySource> entries_;
    std::unordered_map<std::string, size_t> places_;
};

// An entry as it was placed in the file, to be listed in the inventory and found there again.
struct PlacedEntry {
    std::string name;
    uint64_t offset;
    uint64_t size;
};

// One package being written into its temporary.
struct PackageFile {
    gmr_file_replacement file;
    uint64_t written = 0;
    // What the folder had for the caller when the write began; a write that would pass it stops.
    uint64_t available = UINT64_MAX;
    bool out_of_space = false;

    void Put(const void *bytes, uint64_t size)
    {
        if (out_of_space || size == 0) return;
        if (size > available - std::min(available, written)) {
            out_of_space = true;
            file.failed = true;
            return;
        }
        gmr__write_replacement(&file, bytes, size);
        written += size;
    }
};

void TakeText(gmr_stream *text, void *context)
{
    PackageFile &package = *(PackageFile *)context;
    package.Put(text->data, TextLength(*text));
    text->size = 0;
}

// The header written first holds no inventory place yet: it is written again once the inventory's
// place is known, over the first bytes of the file.
bool WriteHeaderAgain(PackageFile &package, const gmr_package_header &header)
{
    if (package.file.failed || fflush(package.file.file) != 0) return false;
    const int descriptor = fileno(package.file.file);
    uint64_t put = 0;
    while (put < sizeof(header)) {
        const ssize_t n = pwrite(descriptor, (const char *)&header + put, sizeof(header) - put, (off_t)put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        put += (uint64_t)n;
    }
    return true;
}

// The temporary as the library's reader sees it: its header and inventory, read back from the
// file, list every entry where it was written, and the file is as long as what was written.
bool ReadsBackAsWritten(const char *temporary, const std::vector<PlacedEntry> &placed, uint64_t size)
{
    gmr_package *package = gmr_CreatePackage(temporary);
    if (!package) return false;
    bool same = gmr_LoadPackage(temporary, package) == 0 && package->data_size == size &&
                package->entries.data.current_size == placed.size();
    for (size_t i = 0; same && i < placed.size(); ++i) {
        const gmr_package_entry &entry = package->entries.data.data[i];
        same = placed[i].name == entry.name && entry.offset == placed[i].offset && entry.size == placed[i].size;
    }
    gmr_FreePackage(package);
    return same;
}

// Writes the package at `path` (a temporary moved over the old file): "data.txt" made by `text`
// through the sink it is given, then `after_text`. 0 written, 1 failed, 2 (only when
// `compare_space`) fewer bytes available to the caller than the package takes; the folder's space
// is asked either way, and a folder that cannot say fails the write. With `copy_of` (a recovery
// copy) the file is no more open than that file ("" for a library never saved: the owner's alone).
template <typename Text>
int32_t WritePackageFile(const char *path, const Text &text, const std::vector<EntrySource> &after_text, bool compare_space,
                         const char *copy_of = nullptr)
{
    for (const EntrySource &entry : after_text)
        if (entry.name.size() + 1 > GMR_PACKAGE_NAME_CAPACITY) return file_job_result_failed;
    uint64_t available = 0;
    if (!free_space_query(ParentFolder(path).c_str(), &available)) return file_job_result_failed;
    PackageFile package;
    if (compare_space) package.available = available;
    const bool begun = copy_of ? gmr__begin_copy_replacement(&package.file, path, copy_of)
                               : gmr__begin_file_replacement(&package.file, path);
    if (!begun) return file_job_result_failed;

    gmr_package_header header;
    memset((void *)&header, 0, sizeof(header));
    header.magic = GMR_PACKAGE_MAGIC;
    header.version = GMR_PACKAGE_VERSION;
    package.Put(&header, sizeof(header));

    std::vector<PlacedEntry> placed;
    placed.reserve(after_text.size() + 1);
    placed.push_back({GMR_LIBRARY_TEXT_ENTRY, package.written, 0});
    text(TextSink{TakeText, &package, kTextBlock});
    placed[0].size = package.written - placed[0].offset;
    for (const EntrySource &entry : after_text) {
        placed.push_back({entry.name, package.written, entry.bytes ? entry.size : 0});
        package.Put(entry.bytes, placed.back().size);
    }
    ReportWriterProgress(0.95);

    header.inventory_offset = package.written;
    const uint32_t inventory_magic = GMR_PACKAGE_INVENTORY_MAGIC;
    const uint32_t count = (uint32_t)placed.size();
    package.Put(&inventory_magic, sizeof(inventory_magic));
    package.Put(&count, sizeof(count));
    for (const PlacedEntry &entry : placed) {
        const uint32_t name_length = (uint32_t)entry.name.size() + 1;
        package.Put(&name_length, sizeof(name_length));
        package.Put(entry.name.c_str(), name_length);
        package.Put(&entry.size, sizeof(entry.size));
        package.Put(&entry.offset, sizeof(entry.offset));
    }
    if (!WriteHeaderAgain(package, header) || !ReadsBackAsWritten(package.file.temporary_path, placed, package.written))
        package.file.failed = true;
    const bool saved = gmr__finish_file_replacement(&package.file);
    ReportWriterProgress(1.0);
    if (package.out_of_space) return file_job_result_no_disk_space;
    return saved ? file_job_result_done : file_job_result_failed;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Save
//-----------------------------------------------------------------------------

namespace {

// Calls `visit` (entry name, text, length) for the notes of `item` and of every live item below
// it. A removed item is left out with everything below it: its text is not written, so notes
// under its path would never be read back, and could take the entry of a live item of the same
// name. Notes that were created and then emptied are visited empty, so they come back empty.
template <class Visit> void VisitAuthorNotes(gmr_effect_descriptor *item, Editor *editor, const Visit &visit)
{
    if (!item || gmr_IsMarkedRemoved(item)) return;
    if (ItemEditorState *state = editor->FindItemState(gmr_GetUserData(item))) {
        const gmr_stream &notes = state->author_notes;
        const uint64_t length = notes.data ? strnlen(notes.data, notes.size) : 0;
        if (length || state->author_notes_open)
            visit(AuthorNotesEntryName(item->path_hash), length ? notes.data : "", length);
    }
    for (gmr_effect_descriptor *child : item->children) VisitAuthorNotes(child, editor, visit);
}

// The notes entries of every top-level item in order, read where the items' states keep them.
void AddAuthorNotes(gmr_vector<gmr_effect_descriptor *> *items, Editor *editor, EntryList *entries)
{
    if (!items) return;
    for (gmr_effect_descriptor *item : *items)
        VisitAuthorNotes(item, editor, [entries](const std::string &name, const char *text, uint64_t length) {
            entries->Add(name, text, length);
        });
}

void AddShapes(const std::vector<const Shape *> &shapes, EntryList *entries)
{
    for (const Shape *shape : shapes)
        entries->Add(shape->name.data, shape->image_bytes.data, shape->image_bytes.data ? shape->image_bytes.size : 0);
}

std::vector<ShapeEntry> ShapeEntries(const std::vector<const Shape *> &shapes)
{
    std::vector<ShapeEntry> entries;
    entries.reserve(shapes.size());
    for (const Shape *shape : shapes) entries.push_back({shape->name.data, shape->image_bytes.data, shape->image_bytes.size});
    return entries;
}

} // namespace

void WriteAuthorNotes(gmr_effect_descriptor *item, Editor *editor, gmr_package *package)
{
    if (!item || !editor || !package) return;
    VisitAuthorNotes(item, editor, [package](const std::string &name, const char *text, uint64_t length) {
        AddEntryCopy(package, name.c_str(), text, length);
    });
}

int32_t Editor::SaveLibraryToFile(const char *path, gmr_vector<gmr_effect_descriptor *> *items,
                                  gmr_storage_map<Shape> *shapes)
{
    gmr_effect_library *library = current_library;
    const std::vector<const Shape *> written = ShapesToWrite(library, shapes, default_shape_hash);

    // A file whose write bits say no is not replaced, whoever runs the editor; a save also clears
    // away what saves of processes now gone left beside it.
    if (path && path[0] && !gmr__may_replace_file(path)) return file_job_result_read_only;
    if (path && path[0]) RemoveRecoveryLeftovers(path);
    int32_t result = file_job_result_failed;
    if (path && path[0] && ShapeNamesStorable(ShapeEntries(written))) {
        EntryList entries;
        AddAuthorNotes(items, this, &entries);
        const gmr_library_stats stats = gmr_GetLibraryStats(library);
        static_assert(sizeof(stats) == 72, "stats.struct is a 72-byte record");
        entries.Add(gmr_LIBRARY_STATS_ENTRY, &stats, sizeof(stats));
        AddShapes(written, &entries);
        result = WritePackageFile(
            path, [&](const TextSink &sink) { StreamLibraryText(written, items, sink, 0.9); }, entries.entries(), false);
    }

    // The library's own flags and name change on the main thread when the job completes; the job's
    // thread records the result, the writer's exit status, in the job's record.
    return result;
}

//-----------------------------------------------------------------------------
// [SECTION] Writer processes
//-----------------------------------------------------------------------------

namespace {

// Long enough for the largest library on a slow disk; a writer still running then waits on a lock
// that some other thread of the editor held when the copy was taken, and ends.
constexpr unsigned kWriterSeconds = 600;

// The writer is a copy of the editor: the editor's crash handlers would report its faults as a
// crash of the editor, so it dies of them quietly instead, and the job reports a failed write. It
// starts no thread (the library's file replacement closes the old file itself).
void BecomeWriterProcess()
{
    for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGALRM, SIGTERM, SIGINT, SIGHUP})
        signal(signal_number, SIG_DFL);
    signal(SIGPIPE, SIG_IGN);
    std::set_terminate([] { _exit(file_job_result_failed); });
    alarm(kWriterSeconds);
    gmr__close_old_files_inline();
}

// What a writer sends on its pipe: records of two words, progress as it goes (a fraction in
// 65536ths) and one value at the end.
enum : uint64_t { kWriterProgress = 1, kWriterValue = 2 };
struct WriterRecord {
    uint64_t kind;
    uint64_t value;
};

// The running writer's end of its pipe; -1 outside a writer process.
int writer_pipe = -1;

bool ReadWhole(int descriptor, void *bytes, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(descriptor, (char *)bytes + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += (size_t)n;
    }
    return true;
}

bool SendRecord(uint64_t kind, uint64_t value);

// Sent in steps of a hundredth, so that a long list of items costs a hundred records at most.
uint64_t writer_progress_sent = 0;

void ReportWriterProgress(double fraction)
{
    if (writer_pipe < 0) return;
    const uint64_t now = (uint64_t)(fraction * 65536.0);
    if (now < writer_progress_sent + 655 && now < 65536) return;
    writer_progress_sent = now;
    SendRecord(kWriterProgress, now);
}

bool SendRecord(uint64_t kind, uint64_t value)
{
    if (writer_pipe < 0) return false;
    const WriterRecord record{kind, value};
    size_t put = 0;
    while (put < sizeof(record)) {
        const ssize_t n = write(writer_pipe, (const char *)&record + put, sizeof(record) - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        put += (size_t)n;
    }
    return true;
}

int WaitForProcess(pid_t process)
{
    int status = 0;
    pid_t waited;
    do waited = waitpid(process, &status, 0);
    while (waited < 0 && errno == EINTR);
    return waited == process ? status : -1;
}

// Main thread: starts `body` in a copy of the process taken now, to replace the file at `target`.
// The stages' updates allocate from the library's memory layer, whose locks the copy takes as they
// are, so no update may be inside one at the fork. The file the writer replaces stays held here
// until the writer has ended: freeing a large old file's blocks is then no part of the write
// anyone waits for. False when no writer could be started.
template <typename Body> bool StartWriter(Editor &editor, WriterProcess *writer, const char *target, Body body)
{
    {
        StageEditGuard preview(editor.preview_stage);
        StageEditGuard presets(editor.preset_stage);
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    const int held = gmr__hold_file(target);
    const pid_t id = fork();
    if (id == 0) {
        close(ends[0]);
        if (held >= 0) close(held);
        BecomeWriterProcess();
        writer_pipe = ends[1];
        _exit(body());
    }
    close(ends[1]);
    if (id < 0) {
        close(ends[0]);
        gmr__release_held_file(held);
        return false;
    }
    writer->id = id;
    writer->report = ends[0];
    writer->held_file = held;
    return true;
}

// The writer's result (its exit status, one of `results`) and the value it sent, with its progress
// stored in `progress` as it comes; failed when it sent no value, ended by a signal or gave another
// status.
int32_t WaitForWriter(WriterProcess *writer, std::initializer_list<int32_t> results, uint64_t *value,
                      std::atomic<uint32_t> *progress)
{
    if (writer->id <= 0) return file_job_result_failed;
    uint64_t sent = 0;
    bool reported = false;
    WriterRecord record;
    while (!reported && ReadWhole(writer->report, &record, sizeof(record))) {
        if (record.kind == kWriterValue) {
            sent = record.value;
            reported = true;
        } else if (record.kind == kWriterProgress && progress) {
            progress->store((uint32_t)std::min<uint64_t>(record.value, 65536u), std::memory_order_relaxed);
        }
    }
    const int status = WaitForProcess(writer->id);
    writer->id = -1;
    close(writer->report);
    writer->report = -1;
    gmr__release_held_file(writer->held_file);
    writer->held_file = -1;
    if (!reported || status == -1 || !WIFEXITED(status)) return file_job_result_failed;
    for (int32_t result : results)
        if (WEXITSTATUS(status) == result) {
            if (value) *value = sent;
            return result;
        }
    return file_job_result_failed;
}

} // namespace

WriterProcess::~WriterProcess()
{
    if (id > 0) {
        kill(id, SIGKILL);
        WaitForProcess(id);
    }
    if (report >= 0) close(report);
    gmr__release_held_file(held_file);
}

void Editor::StartSaveWriter(const char *path)
{
    gmr_effect_library *library = current_library;
    file_job.save_was_modified = 0;
    if (!library) return;
    const std::string target = path ? path : "";
    const bool started = StartWriter(*this, &file_job.save_writer, target.c_str(), [this, &target] {
        const int32_t result = SaveLibraryToFile(target.c_str(), &current_library->effects, &shapes);
        return SendRecord(kWriterValue, 0) ? result : file_job_result_failed;
    });
    if (!started) return;
    file_job.save_was_modified = library->modified;
    library->modified = 0;
}

int32_t Editor::WaitForSaveWriter()
{
    return WaitForWriter(&file_job.save_writer, {file_job_result_done, file_job_result_read_only, file_job_result_no_disk_space},
                         nullptr, &file_job.fraction);
}

//-----------------------------------------------------------------------------
// [SECTION] Autosave
//-----------------------------------------------------------------------------

namespace {

void HashText(gmr_stream *text, void *context)
{
    XXH64_update((XXH64_state_t *)context, text->data, TextLength(*text));
    text->size = 0;
}

// What the recovery file would hold: its path, the library text, the shapes and the notes. The
// text is made for the hash alone, a block at a time, so that an unchanged library costs no write
// and no copy of its text.
uint64_t Fingerprint(const char *path, const std::vector<const Shape *> &shapes, gmr_vector<gmr_effect_descriptor *> *items,
                     const std::vector<EntrySource> &notes)
{
    XXH64_state_t *state = XXH64_createState();
    if (!state) return 0;
    XXH64_reset(state, XXH64(path, strlen(path), 0));
    StreamLibraryText(shapes, items, TextSink{HashText, state, kTextBlock}, 0.0);
    uint64_t hash = XXH64_digest(state);
    XXH64_freeState(state);
    for (const Shape *shape : shapes) {
        hash = XXH64(shape->name.data, strlen(shape->name.data), hash);
        hash = XXH64(shape->image_bytes.data, shape->image_bytes.data ? shape->image_bytes.size : 0, hash);
    }
    for (const EntrySource &entry : notes)
        hash = XXH64(entry.bytes, entry.size, XXH64(entry.name.data(), entry.name.size(), hash));
    return hash ? hash : 1;
}

} // namespace

bool Editor::PrepareAutosave(AutosaveSnapshot *snapshot)
{
    gmr_effect_library *library = current_library;
    if (!snapshot || !library || !gmr_IsObjectKind(library, gmr_object_kind_effect_library)) return false;
    // Nothing changed since the library was opened or saved: its own file holds it.
    if (!library->modified) return false;
    snapshot->path = recovery_file_path.data;
    const std::string &path = snapshot->path;
    // Without a writer the job reports a failed copy.
    StartWriter(*this, &snapshot->writer, path.c_str(), [this, &path] { return WriteRecoveryCopy(path.c_str()); });
    return true;
}

int32_t Editor::WriteRecoveryCopy(const char *path)
{
    gmr_effect_library *library = current_library;
    const std::vector<const Shape *> written = ShapesToWrite(library, &shapes, default_shape_hash);
    // The notes come back with a recovered library as with a saved one, so they count as a change.
    EntryList notes;
    AddAuthorNotes(&library->effects, this, &notes);
    const uint64_t fingerprint = Fingerprint(path, written, &library->effects, notes.entries());
    int32_t result = file_job_result_unchanged;
    if (fingerprint != autosave_fingerprint) {
        result = file_job_result_failed;
        if (path[0] && ShapeNamesStorable(ShapeEntries(written))) {
            EntryList entries = notes;
            AddShapes(written, &entries);
            // The library on disk, if it has one yet: the copy is no more open than it.
            const char *original = library->has_file && library->file_path.data ? library->file_path.data : "";
            result = WritePackageFile(
                path, [&](const TextSink &sink) { StreamLibraryText(written, &library->effects, sink, 0.9); },
                entries.entries(), true, original);
        }
    }
    return SendRecord(kWriterValue, fingerprint) ? result : file_job_result_failed;
}

int32_t Editor::AutosaveJob(AutosaveSnapshot *snapshot)
{
    uint64_t fingerprint = 0;
    const int32_t result =
        snapshot ? WaitForWriter(&snapshot->writer,
                                 {file_job_result_done, file_job_result_no_disk_space, file_job_result_unchanged},
                                 &fingerprint, nullptr)
                 : file_job_result_failed;
    if (result == file_job_result_done || result == file_job_result_unchanged) autosave_fingerprint = fingerprint;
    autosave_result = result;
    autosave_done.store(1);
    return result;
}

} // namespace gmr_editor

// Saving the open library as a package, and the recovery file of an autosave.
//
// Both writers build the whole package in memory, serialise it once, parse that copy back and ask
// the folder for its free space before anything reaches the disk; the file itself is written
// through the library's temporary-and-rename, so a failed write keeps the old file.
//
// The autosave's copy of the library is the process itself, forked between two frames: the
// system shares its pages until either side writes one, so the main thread pays only for the fork
// however large the library, the writer reads a library no edit reaches, and an edit made while
// it writes stays in the editor for the next autosave.
//
// Index
//   [SECTION] Entries and names
//   [SECTION] Library text
//   [SECTION] Check and write
//   [SECTION] Save
//   [SECTION] Writer processes
//   [SECTION] Autosave

#include "editor/library_save.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>
#include <xxhash.h>

#include "editor/autosave.h"
#include "editor/editor.h"
#include "editor/folders.h"
#include "editor/library_writer.h"
#include "editor/stage_guard.h"
#include "gmr_files_internal.h"
#include "gmr_model_internal.h"
#include "gmr_text_internal.h"

namespace gmr_editor {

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

// "data.txt" without its terminating zero: the shapes section, the live top-level items and the
// end code. A save and an autosave write the same items: a deleted item stays in the library only
// for Undo, and a recovery file that held it would bring it back as a live one.
void StreamLibraryText(const std::vector<const Shape *> &shapes, gmr_vector<gmr_effect_descriptor *> *items,
                       gmr_stream *text)
{
    gmr__stream_code(text, gmr_section_shapes);
    for (const Shape *shape : shapes) StreamShapeLine(*shape, text);
    gmr__stream_code(text, gmr_section_shapes_end);
    if (items)
        for (uint32_t i = 0; i < items->size(); ++i) {
            gmr_effect_descriptor *item = (*items)[i];
            if (item && !gmr_IsMarkedRemoved(item)) StreamLibraryItem(item, text);
            // The text is about half of a write.
            ReportWriterProgress(0.5 * (double)(i + 1) / (double)items->size());
        }
    gmr__stream_code(text, gmr_section_library_end);
}

} // namespace

// The done flags are read by the main thread while the job's thread runs: the result is stored
// first and the flag released after it, so a reader that acquires the flag sees the result.
void ReleaseDone(uint8_t &flag) { std::atomic_ref<uint8_t>(flag).store(1, std::memory_order_release); }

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
    std::vector<ShapeEntry> shape_entries;
    shape_entries.reserve(written.size());
    for (const Shape *shape : written)
        shape_entries.push_back({shape->name.data, shape->image_bytes.data, shape->image_bytes.size});

    // A file whose write bits say no is not replaced, whoever runs the editor; a save also clears
    // away what saves of processes now gone left beside it.
    if (path && path[0] && !gmr__may_replace_file(path)) {
        file_job_result = file_job_result_read_only;
        ReleaseDone(file_job_done);
        return file_job_result_read_only;
    }
    if (path && path[0]) RemoveRecoveryLeftovers(path);
    int32_t result = file_job_result_failed;
    gmr_package *package = path && path[0] ? gmr_CreatePackage(path) : nullptr;
    if (package && ShapeNamesStorable(shape_entries)) {
        gmr_stream text;
        memset((void *)&text, 0, sizeof(text));
        StreamLibraryText(written, items, &text);
        // The entry holds the text without its terminating zero.
        text.size = TextLength(text);
        bool added = AddEntryTakingOver(package, GMR_LIBRARY_TEXT_ENTRY, &text);
        if (added && items)
            for (gmr_effect_descriptor *item : *items) WriteAuthorNotes(item, this, package);
        const gmr_library_stats stats = gmr_GetLibraryStats(library);
        static_assert(sizeof(stats) == 72, "stats.struct is a 72-byte record");
        added = added && AddEntryCopy(package, gmr_LIBRARY_STATS_ENTRY, &stats, sizeof(stats));
        for (const ShapeEntry &shape : shape_entries)
            added = added && AddEntryCopy(package, shape.name, shape.bytes, shape.size);
        if (added) result = CheckAndWrite(package, path, false);
    }
    if (package) gmr_FreePackage(package);

    // The library's own flags and name change on the main thread when the job completes.
    file_job_result = result;
    ReleaseDone(file_job_done);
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

// Main thread: starts `body` in a copy of the process taken now. The stages' updates allocate from
// the library's memory layer, whose locks the copy takes as they are, so no update may be inside
// one at the fork. False when no writer could be started.
template <typename Body> bool StartWriter(Editor &editor, WriterProcess *writer, Body body)
{
    {
        StageEditGuard preview(editor.preview_stage);
        StageEditGuard presets(editor.preset_stage);
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    const pid_t id = fork();
    if (id == 0) {
        close(ends[0]);
        BecomeWriterProcess();
        writer_pipe = ends[1];
        _exit(body());
    }
    close(ends[1]);
    if (id < 0) {
        close(ends[0]);
        return false;
    }
    writer->id = id;
    writer->report = ends[0];
    return true;
}

// The writer's result (its exit status, one of `results`) and the value it sent, with its progress
// stored in `progress` as it comes; failed when it sent no value, ended by a signal or gave another
// status.
int32_t WaitForWriter(WriterProcess *writer, std::initializer_list<int32_t> results, uint64_t *value, uint32_t *progress)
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
            __atomic_store_n(progress, (uint32_t)std::min<uint64_t>(record.value, 65536u), __ATOMIC_RELAXED);
        }
    }
    const int status = WaitForProcess(writer->id);
    writer->id = -1;
    close(writer->report);
    writer->report = -1;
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
}

void Editor::StartSaveWriter(const char *path)
{
    gmr_effect_library *library = current_library;
    save_was_modified = 0;
    if (!library) return;
    const std::string target = path ? path : "";
    const bool started = StartWriter(*this, &save_writer, [this, &target] {
        const int32_t result = SaveLibraryToFile(target.c_str(), &current_library->effects, &shapes);
        return SendRecord(kWriterValue, 0) ? result : file_job_result_failed;
    });
    if (!started) return;
    save_was_modified = library->modified;
    library->modified = 0;
}

int32_t Editor::WaitForSaveWriter()
{
    return WaitForWriter(&save_writer, {file_job_result_done, file_job_result_read_only, file_job_result_no_disk_space},
                         nullptr, &file_job_fraction);
}

//-----------------------------------------------------------------------------
// [SECTION] Autosave
//-----------------------------------------------------------------------------

namespace {

uint64_t Fingerprint(const char *path, const gmr_stream &text, const std::vector<const Shape *> &shapes)
{
    uint64_t hash = XXH64(path, strlen(path), 0);
    hash = XXH64(text.data, TextLength(text), hash);
    for (const Shape *shape : shapes) {
        hash = XXH64(shape->name.data, strlen(shape->name.data), hash);
        hash = XXH64(shape->image_bytes.data, shape->image_bytes.data ? shape->image_bytes.size : 0, hash);
    }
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
    StartWriter(*this, &snapshot->writer, [this, &path] { return WriteRecoveryCopy(path.c_str()); });
    return true;
}

int32_t Editor::WriteRecoveryCopy(const char *path)
{
    gmr_effect_library *library = current_library;
    const std::vector<const Shape *> written = ShapesToWrite(library, &shapes, default_shape_hash);
    gmr_stream text;
    memset((void *)&text, 0, sizeof(text));
    StreamLibraryText(written, &library->effects, &text);
    // The notes come back with a recovered library as with a saved one, so they count as a change.
    std::vector<std::pair<std::string, std::string>> notes;
    for (gmr_effect_descriptor *item : library->effects)
        VisitAuthorNotes(item, this, [&notes](const std::string &name, const char *body, uint64_t length) {
            notes.emplace_back(name, std::string(body, length));
        });
    uint64_t fingerprint = Fingerprint(path, text, written);
    for (const auto &[name, body] : notes) fingerprint = XXH64(body.data(), body.size(), XXH64(name.data(), name.size(), fingerprint));
    int32_t result = file_job_result_unchanged;
    if (fingerprint != autosave_fingerprint) {
        result = file_job_result_failed;
        std::vector<ShapeEntry> shape_entries;
        shape_entries.reserve(written.size());
        for (const Shape *shape : written)
            shape_entries.push_back({shape->name.data, shape->image_bytes.data, shape->image_bytes.size});
        gmr_package *package = path[0] ? gmr_CreatePackage(path) : nullptr;
        if (package && ShapeNamesStorable(shape_entries)) {
            text.size = TextLength(text);
            bool added = AddEntryTakingOver(package, GMR_LIBRARY_TEXT_ENTRY, &text);
            for (const auto &[name, body] : notes)
                added = added && AddEntryCopy(package, name.c_str(), body.data(), body.size());
            for (const ShapeEntry &shape : shape_entries)
                added = added && AddEntryCopy(package, shape.name, shape.bytes, shape.size);
            if (added) result = CheckAndWrite(package, path, true);
        }
        if (package) gmr_FreePackage(package);
    }
    gmr__stream_free(&text);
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
    ReleaseDone(autosave_done);
    return result;
}

} // namespace gmr_editor

// Saving the open library as a package, and the recovery file of an autosave.
//
// Both writers build the whole package in memory, serialise it once, parse that copy back and ask
// the folder for its free space before anything reaches the disk; the file itself is written
// through the library's temporary-and-rename, so a failed write keeps the old file.
//
// Index
//   [SECTION] Entries and names
//   [SECTION] Library text
//   [SECTION] Check and write
//   [SECTION] Save
//   [SECTION] Autosave

#include "editor/library_save.h"

#include <sys/statvfs.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "editor/editor.h"
#include "editor/folders.h"
#include "editor/library_writer.h"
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

// "data.txt" without its terminating zero: the shapes section, the top-level items (those marked
// removed only when asked) and the end code.
void StreamLibraryText(const std::vector<const Shape *> &shapes, gmr_vector<gmr_effect_descriptor *> *items,
                       bool with_removed, gmr_stream *text)
{
    gmr__stream_code(text, gmr_section_shapes);
    for (const Shape *shape : shapes) StreamShapeLine(*shape, text);
    gmr__stream_code(text, gmr_section_shapes_end);
    if (items)
        for (gmr_effect_descriptor *item : *items)
            if (item && (with_removed || !gmr_IsMarkedRemoved(item))) StreamLibraryItem(item, text);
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

    uint64_t available = 0;
    if (!free_space_query(ParentFolder(path).c_str(), &available)) return file_job_result_failed;
    if (compare_space && available < image_size) return file_job_result_no_disk_space;
    return gmr_SavePackage(package) ? file_job_result_done : file_job_result_failed;
}

//-----------------------------------------------------------------------------
// [SECTION] Save
//-----------------------------------------------------------------------------

void WriteAuthorNotes(gmr_effect_descriptor *item, Editor *editor, gmr_package *package)
{
    if (!item || !editor || !package) return;
    if (ItemEditorState *state = editor->FindItemState(gmr_GetUserData(item))) {
        const gmr_stream &notes = state->author_notes;
        const uint64_t length = notes.data ? strnlen(notes.data, notes.size) : 0;
        if (length) {
            char name[40];
            snprintf(name, sizeof(name), "notes_%llu.md", (unsigned long long)item->path_hash);
            AddEntryCopy(package, name, notes.data, length);
        }
    }
    for (gmr_effect_descriptor *child : item->children) WriteAuthorNotes(child, editor, package);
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

    int32_t result = file_job_result_failed;
    gmr_package *package = path && path[0] ? gmr_CreatePackage(path) : nullptr;
    if (package && ShapeNamesStorable(shape_entries)) {
        gmr_stream text;
        memset((void *)&text, 0, sizeof(text));
        StreamLibraryText(written, items, false, &text);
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

    if (result == file_job_result_done && library) {
        library->modified = 0;
        library->has_file = 1;
        library->file_name = FileNameFromPath(path);
    }
    file_job_result = result;
    ReleaseDone(file_job_done);
    return result;
}

//-----------------------------------------------------------------------------
// [SECTION] Autosave
//-----------------------------------------------------------------------------

bool Editor::PrepareAutosave(AutosaveSnapshot *snapshot)
{
    gmr_effect_library *library = current_library;
    if (!snapshot || !library || !gmr_IsObjectKind(library, gmr_object_kind_effect_library)) return false;
    const std::vector<const Shape *> written = ShapesToWrite(library, &shapes, default_shape_hash);
    gmr_stream text;
    memset((void *)&text, 0, sizeof(text));
    StreamLibraryText(written, &library->effects, true, &text);
    snapshot->text.assign(text.data ? text.data : "", TextLength(text));
    gmr__stream_free(&text);
    snapshot->path = recovery_file_path.data;
    snapshot->shapes.clear();
    snapshot->shapes.reserve(written.size());
    for (const Shape *shape : written)
        snapshot->shapes.push_back({shape->name, shape->image_bytes.data, shape->image_bytes.size});
    return true;
}

int32_t Editor::AutosaveJob(AutosaveSnapshot *snapshot)
{
    int32_t result = file_job_result_failed;
    std::vector<ShapeEntry> shape_entries;
    if (snapshot) {
        shape_entries.reserve(snapshot->shapes.size());
        for (const AutosaveSnapshot::ShapeBytes &shape : snapshot->shapes)
            shape_entries.push_back({shape.name.data, shape.bytes, shape.size});
    }
    gmr_package *package = snapshot && !snapshot->path.empty() ? gmr_CreatePackage(snapshot->path.c_str()) : nullptr;
    if (package && ShapeNamesStorable(shape_entries)) {
        bool added = AddEntryCopy(package, GMR_LIBRARY_TEXT_ENTRY, snapshot->text.data(), snapshot->text.size());
        for (const ShapeEntry &shape : shape_entries)
            added = added && AddEntryCopy(package, shape.name, shape.bytes, shape.size);
        if (added) result = CheckAndWrite(package, snapshot->path.c_str(), true);
    }
    if (package) gmr_FreePackage(package);
    autosave_result = result;
    ReleaseDone(autosave_done);
    return result;
}

} // namespace gmr_editor

// The library package writer's checks that callers and tests reach: the free-space query and the
// entry names a shape may not take.
#pragma once

#include <cstdint>

#include "glimmora.h"

namespace gmr_editor {

// Bytes the calling user may still write in `folder` ("" is the current folder); false when the
// folder cannot be queried, which is also how a missing folder shows.
using FreeSpaceQuery = bool (*)(const char *folder, uint64_t *available);
bool QueryFreeSpace(const char *folder, uint64_t *available);
// The query the writers ask; tests put in a fake figure instead of filling a disk.
extern FreeSpaceQuery free_space_query;

// Hands `data` (from the library allocator) to a new entry of the package, which frees it from
// then on; on failure it is freed here. The caller's stream is left empty either way.
bool AddEntryTakingOver(gmr_package *package, const char *name, gmr_stream *data);
// Adds an entry holding its own copy of the bytes.
bool AddEntryCopy(gmr_package *package, const char *name, const void *bytes, uint64_t size);
// Serialises the package, parses that image back, asks the target folder for its space and only
// then writes the file (a temporary moved over the old one). 0 written, 1 failed, 2 (only when
// `compare_space`) fewer bytes available than the package needs.
int32_t CheckAndWrite(gmr_package *package, const char *path, bool compare_space);
// A text stream's characters without the terminating zero.
uint64_t TextLength(const gmr_stream &text);

// What opening the library file at `path` meets before it reads the library: 0, or the load error
// bits the library's own check gives (unreadable file, bad header or inventory, no library text,
// a text entry that reaches past the end of the file). Only the header and the inventory are
// read: the text, most of a large library's file, is read once, by the load.
uint32_t CheckLibraryFile(const char *path);

// A shape stored under one of these names would replace the library's text, its statistics or an
// item's notes: "data.txt", "stats.struct" and every "notes_*.md".
bool IsReservedEntryName(const char *name);
// Whether a shape's name can stand in the shapes line of the library text and be read back as it
// is; names that cannot are refused with kShapeNameRefused wherever one enters.
bool ShapeNameFitsText(const char *name);
inline constexpr const char *kShapeNameRefused = "A shape's name cannot hold a comma or a line break.";

} // namespace gmr_editor

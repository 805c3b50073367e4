// The library package writer's checks that callers and tests reach: the free-space query and the
// entry names a shape may not take.
#pragma once

#include <cstdint>

namespace gmr_editor {

// Bytes the calling user may still write in `folder` ("" is the current folder); false when the
// folder cannot be queried, which is also how a missing folder shows.
using FreeSpaceQuery = bool (*)(const char *folder, uint64_t *available);
bool QueryFreeSpace(const char *folder, uint64_t *available);
// The query the writers ask; tests put in a fake figure instead of filling a disk.
extern FreeSpaceQuery free_space_query;

// A shape stored under one of these names would replace the library's text, its statistics or an
// item's notes: "data.txt", "stats.struct" and every "notes_*.md".
bool IsReservedEntryName(const char *name);

} // namespace gmr_editor

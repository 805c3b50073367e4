// gmr_files_internal.h - inside the library's file code: the file-system platform layer (64-bit
// sizes, whole-file reads, replacing a file through a finished temporary) and the stream helpers
// the package and settings code share.
#pragma once

#include "glimmora.h"

//-----------------------------------------------------------------------------
// Platform layer: files
//-----------------------------------------------------------------------------

// Length of an open file in bytes, or -1 when it cannot be had; the position is left at the start.
int64_t gmr__file_size(FILE *file);

// Reads the whole file into the stream (its old contents are released) and returns the bytes
// read. -1 when the file cannot be opened (after the open message); 0 for an empty or unreadable
// file, or one that cannot be held in memory, which leaves the stream with no block.
int64_t gmr__read_whole_file(const char *path, gmr_stream *stream);

// Writes a new version of a file without ever leaving a partial one in its place: the bytes go to
// a temporary beside the target, and only when every write, the flush, the sync and the close
// succeeded is the temporary renamed over the target. Any failure removes the temporary and keeps
// the old file.
//
// Saves run at disk speed: write-back of the new file starts while it is still being written, and
// the old file's blocks are freed on a background thread after the rename rather than inside it.
// The new file and its folder are still synced before the replacement counts as done.
struct gmr_file_replacement {
    FILE *file;
    char *temporary_path; // from the library allocator
    const char *target_path;
    uint64_t written;        // bytes handed to the file so far
    uint64_t writeback_from; // start of the range whose write-back has not been started yet
    bool failed;
};

// Creates the temporary; false (after the open message) when it cannot be made.
bool gmr__begin_file_replacement(gmr_file_replacement *replacement, const char *target_path);
// Appends bytes; a short write marks the replacement failed and later writes do nothing.
void gmr__write_replacement(gmr_file_replacement *replacement, const void *bytes, uint64_t size);
// Finishes: true when the target now holds exactly the bytes written.
bool gmr__finish_file_replacement(gmr_file_replacement *replacement);
// Waits until the old files that replacements left to background threads are gone; shut-down
// calls it before the memory those threads use is released.
void gmr__wait_for_old_file_removal();

//-----------------------------------------------------------------------------
// Streams
//-----------------------------------------------------------------------------

// Gives the stream a block of exactly n bytes whose contents are undefined, for callers that
// overwrite every byte: large images skip the zero fill. The read position becomes 0. Returns the
// block, or null (the stream emptied) when memory is exhausted; n = 0 leaves no block.
char *gmr__stream_take_block(gmr_stream *stream, uint64_t n);

//-----------------------------------------------------------------------------
// Packages
//-----------------------------------------------------------------------------

// True when the entry's offset and size lie inside data of that many bytes (never wrapping).
bool gmr__package_entry_within(const gmr_package_entry *entry, uint64_t data_size);

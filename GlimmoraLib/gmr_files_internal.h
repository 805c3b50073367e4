// gmr_files_internal.h - inside the library's file code: the file-system platform layer (64-bit
// sizes, whole-file reads, replacing a file through a finished temporary) and the stream helpers
// the package and settings code share.
#pragma once

#include "glimmora.h"

//-----------------------------------------------------------------------------
// Platform layer: files
//-----------------------------------------------------------------------------

// As gmr__open_file for reading, for a file read only in large blocks straight into the caller's
// memory: the stream has no buffer of its own, which would cost an allocation of the file
// system's block size at every open and copy every byte twice. Anything but a regular file (a
// FIFO, a device, a folder) is refused at once, as a file that cannot be opened.
FILE *gmr__open_file_for_blocks(const char *path);

// Length in bytes of a file just opened, or -1 when it cannot be had; the position is left at the
// start.
int64_t gmr__file_size(FILE *file);

// Reads the whole file into the stream (its old contents are released) and returns the bytes
// read. -1 when the file cannot be opened (after the open message); 0 for an empty or unreadable
// file, or one that cannot be held in memory, which leaves the stream with no block.
int64_t gmr__read_whole_file(const char *path, gmr_stream *stream);

// Replacing a file through a finished temporary (gmr_file_replacement and its three calls) is
// declared in glimmora.h: the editor writes its own files through it too.

// Waits until the old files that replacements left to background threads are gone; shut-down
// calls it before the memory those threads use is released.
void gmr__wait_for_old_file_removal();

// From now on replacements close the old file themselves instead of on a background thread: for a
// forked copy of the process (the editor's autosave writer), which must start no thread.
void gmr__close_old_files_inline();

// Holds the file now at `path` open (-1 when there is none), so that a replacement of it, here or
// in a forked writer, leaves its blocks alive until the hold is released; releasing frees them as
// a replacement's own old file is freed, on a background thread. A writer process that replaces a
// large file thus ends without freeing it, and whoever waits for the writer does not wait for that.
int gmr__hold_file(const char *path);
void gmr__release_held_file(int descriptor);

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

// The file of a package loaded from a path, open and placed at the start of the entry's bytes,
// for a reader that takes them a large piece at a time instead of holding them whole (the stream
// has no buffer of its own); the entry through `entry`. Null (the caller reads the entry as usual)
// for a package in memory, an entry already read, or an entry the file does not hold whole.
FILE *gmr__open_package_entry_file(gmr_package *package, const char *name, gmr_package_entry **entry);
// Done with a file from gmr__open_package_entry_file: closed, unless it is the package's held file.
void gmr__close_package_entry_file(gmr_package *package, FILE *file);

// As gmr_LoadPackage, for a package that lives for one load of a library by path: the file stays
// open until gmr_FreePackage, and every entry asked for is read through it, the entries' places
// checked against the size the load measured, instead of each opening and measuring the file
// again. On failure nothing is held.
uint32_t gmr__load_package_holding_file(const char *path, gmr_package *package);

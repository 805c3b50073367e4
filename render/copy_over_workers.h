// Large copies shared with the particle library's workers: a full preview's sprites are several
// megabytes a frame, which one thread copies at memory speed for well over a millisecond.
#pragma once

#include <cstddef>

namespace gmr_editor {

struct CopyRange {
    void *destination;
    const void *source;
    size_t bytes;
};

// Copies every range (none overlapping another), cut into pieces that the library's workers and
// the calling thread take between them; returns once all of it is written. Small copies, and runs
// without workers, are made on the calling thread alone.
void CopyOverWorkers(const CopyRange *ranges, size_t count);

} // namespace gmr_editor

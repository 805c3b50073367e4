#include "render/copy_over_workers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "glimmora.h"

namespace gmr_editor {

namespace {

// Below this a piece costs more to hand over than to copy.
constexpr size_t kLeastPieceBytes = 256u << 10;
// Two pieces a thread, so that a thread that starts late still finds work; at most this many in
// all, well inside the queue's 127 waiting entries.
constexpr size_t kMostPieces = 60;

struct Piece {
    uint8_t *destination;
    const uint8_t *source;
    size_t bytes;
};

void CopyPiece(gmr_work_queue *, void *data)
{
    const Piece &piece = *(const Piece *)data;
    memcpy(piece.destination, piece.source, piece.bytes);
}

} // namespace

void CopyOverWorkers(const CopyRange *ranges, size_t count)
{
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) total += ranges[i].bytes;
    const size_t threads = (size_t)std::max(gmr_worker_count, 0) + 1;
    if (threads == 1 || total < 2 * kLeastPieceBytes) {
        for (size_t i = 0; i < count; ++i)
            if (ranges[i].bytes) memcpy(ranges[i].destination, ranges[i].source, ranges[i].bytes);
        return;
    }
    // Each range is cut on its own, so a range adds at most one short piece; past the array's
    // end (many small ranges) the calling thread copies the rest while the workers run.
    const size_t wanted = std::min(2 * threads, kMostPieces);
    const size_t piece_bytes = std::max(kLeastPieceBytes, (total / wanted + 63) & ~size_t(63));
    Piece pieces[kMostPieces + 8];
    size_t made = 0;
    gmr_work_queue queue{};
    queue.claim_most = 1;
    for (size_t i = 0; i < count; ++i) {
        uint8_t *destination = (uint8_t *)ranges[i].destination;
        const uint8_t *source = (const uint8_t *)ranges[i].source;
        for (size_t at = 0, bytes; at < ranges[i].bytes; at += bytes) {
            bytes = std::min(piece_bytes, ranges[i].bytes - at);
            if (made == sizeof(pieces) / sizeof(pieces[0])) {
                memcpy(destination + at, source + at, bytes);
                continue;
            }
            pieces[made] = Piece{destination + at, source + at, bytes};
            gmr__add_work_queue_entry(&queue, &pieces[made++], CopyPiece);
        }
    }
    gmr__complete_all_work(&queue);
}

} // namespace gmr_editor

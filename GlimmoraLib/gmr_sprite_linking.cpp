// gmr_sprite_linking.cpp - after a recording's capture: rebasing each baked sprite's captured
// index onto the previous recorded frame, the loop seam, compression of the frames to the
// playback speed, and linking of the compressed sprite and ribbon frames.
//
// Index
//   [SECTION] Layouts
//   [SECTION] Linking the recorded frames
//   [SECTION] Sprite compression
//   [SECTION] Linking compressed sprite frames
//   [SECTION] Ribbon compression and linking
//   [SECTION] Uncompressed playback

#include "gmr_recording_internal.h"

#include <math.h>

//-----------------------------------------------------------------------------
// [SECTION] Layouts
//-----------------------------------------------------------------------------

static bool gmr__init_sprite_data_soa(gmr_soa_buffer *buffer, void *arrays, uint64_t record_size, uint32_t capacity)
{
    // Three parallel arrays share one buffer. The offsets of 0, 1 and 2 pointer sizes tell which
    // pointer of the caller's block belongs to each array, so the block must open with the
    // records, then the captures, then the weights.
    buffer->reset();
    gmr__soa_add_array(buffer, 0, record_size);
    gmr__soa_add_array(buffer, sizeof(void *), sizeof(gmr_sprite_capture));
    gmr__soa_add_array(buffer, 2 * sizeof(void *), sizeof(float));
    // Fewer or more than 3 registered arrays counts as a failure, just like a failed finish. The
    // pointer block is then zeroed because the linking functions take a null record pointer as
    // nothing to do; a stale pointer would pass that test.
    if (buffer->arrays.current_size != 3 || !buffer->finish(arrays, capacity, 16, 0)) {
        gmr_FreeSoABuffer(buffer);
        memset(arrays, 0, 3 * sizeof(void *));
        return false;
    }
    return true;
}

// Sets up rows of sprites. The shared set-up writes through hard-coded pointer offsets, so the
// assertion stops the build if the members of the pointer block are ever reordered.
bool gmr__init_sprite_data_soa_48(gmr_soa_buffer *buffer, gmr_sprite_data_arrays *arrays, uint32_t capacity)
{
    static_assert(offsetof(gmr_sprite_data_arrays, captures) == sizeof(void *) &&
                      offsetof(gmr_sprite_data_arrays, weights) == 2 * sizeof(void *),
                  "pointer block in arena order");
    return gmr__init_sprite_data_soa(buffer, arrays, GMR_SPRITE_DATA_SPRITE_SIZE, capacity);
}

// The ribbon counterpart, with segments as the records. The segment size is asserted as well,
// because the compression copies rows by sizeof(gmr_ribbon_segment) while the buffer is laid out
// by the constant.
bool gmr__init_sprite_data_soa_64(gmr_soa_buffer *buffer, gmr_ribbon_data_arrays *arrays, uint32_t capacity)
{
    static_assert(sizeof(gmr_ribbon_segment) == GMR_SPRITE_DATA_SEGMENT_SIZE, "64-byte segments");
    static_assert(offsetof(gmr_ribbon_data_arrays, captures) == sizeof(void *) &&
                      offsetof(gmr_ribbon_data_arrays, weights) == 2 * sizeof(void *),
                  "pointer block in arena order");
    return gmr__init_sprite_data_soa(buffer, arrays, GMR_SPRITE_DATA_SEGMENT_SIZE, capacity);
}

//-----------------------------------------------------------------------------
// [SECTION] Rows by uid
//-----------------------------------------------------------------------------

// The rows of one frame's range keyed by particle uid, so that linking a frame costs time in
// proportion to its rows rather than their square. Open addressing with linear probing and no
// removal: the rows of one uid are met in the order they were added, which is row order, so
// every rule that walks a range in order can walk a uid's rows instead. When memory for the
// table cannot be had, the walk falls back on the whole range.
struct gmr_uid_index {
    gmr_vector<uint32_t> slots;
    // Capacity - 1. The capacity is a power of two, so the AND wraps a probe position back to the
    // start of the table.
    uint32_t mask;
    // Borrowed, not copied: the capture rows must stay in place and unchanged from build until the
    // last walk, since each walk compares their uids again.
    const gmr_sprite_capture *captures;
    uint32_t first, count;

    // The multiplier is odd, so it maps the low bits one to one: a run of consecutive uids no
    // longer than the table gets a different home slot for each uid.
    static uint32_t home(uint32_t uid) { return uid * 0x9E3779B1u; }

    // Can be called again on the same object for another range; the old contents are overwritten
    // and the storage is reused. The owner frees the slots after the last use. Captures, first and
    // count are set before anything can fail, because the fallback walk needs them.
    void build(const gmr_sprite_capture *captures_, uint32_t first_, uint32_t count_)
    {
        captures = captures_;
        first = first_;
        count = count_;
        // The table has at least twice as many slots as there are rows, so 20 rows get 64 slots.
        // The empty slots this leaves are what ends the probing loops; a full table would make
        // them run for ever.
        uint32_t capacity = 16;
        while (capacity < 2u * count && capacity < 0x80000000u) capacity <<= 1;
        if (!slots.resize(capacity)) {
            // A size of 0 is the mark by which each() knows to scan the range itself.
            slots.current_size = 0;
            return;
        }
        mask = capacity - 1;
        // Bytes of 0xFF make every slot read as gmr_INVALID, the empty mark.
        memset(slots.data, 0xFF, (size_t)capacity * sizeof(uint32_t));
        // Rows go in by ascending number and each takes the first free slot after its home. Rows
        // of equal uid share a home, so a later walk meets them in ascending order.
        for (uint32_t k = first; k < first + count; ++k) {
            uint32_t at = home(captures[k].uid) & mask;
            while (slots.data[at] != gmr_INVALID) at = (at + 1) & mask;
            slots.data[at] = k;
        }
    }

    // Calls visit(row) for each row of the uid in row order until it returns false.
    template <typename Visit> void each(uint32_t uid, Visit visit) const
    {
        if (slots.current_size == 0) {
            for (uint32_t k = first; k < first + count; ++k)
                if (captures[k].uid == uid && !visit(k)) return;
            return;
        }
        // Stops at the first empty slot, which is correct only because nothing is ever removed
        // from the table.
        for (uint32_t at = home(uid) & mask; slots.data[at] != gmr_INVALID; at = (at + 1) & mask) {
            const uint32_t k = slots.data[at];
            // Other uids can sit in the same run of slots, so the uid is compared again before the
            // row is handed out.
            if (captures[k].uid == uid && !visit(k)) return;
        }
    }
};

//-----------------------------------------------------------------------------
// [SECTION] Linking the recorded frames
//-----------------------------------------------------------------------------

static uint32_t gmr__real_frame_count(const gmr_sprite_data *sprite_data)
{
    // The stored count is held to the records the table really has, so that indices below the
    // result can be used on the table without another check.
    const gmr_sprite_data_info *info = &sprite_data->real_info;
    return info->frame_count < info->frames.current_size ? info->frame_count : info->frames.current_size;
}

// Whether [first, first + count) lies inside the buffer's rows.
static bool gmr__range_fits(uint32_t first, uint32_t count, uint32_t rows)
{
    // Written as a subtraction because first + count could wrap: 0xFFFFFFF0 + 0x20 is 0x10, which
    // would seem to fit. Once this holds, loops up to first + count cannot wrap either. An empty
    // range at first == rows fits.
    return first <= rows && count <= rows - first;
}

// Turns the captured indices of one frame from stage numbering into absolute rows of the
// recording, layer by layer. It must run once per frame: a second run would take the absolute rows
// for relative ones and add the previous frame's offset again. The loop seam bit is carried
// through for the later seam pass.
void gmr__link_recorded_frame(gmr_sprite_data_arrays *sprites, uint32_t previous_frame, uint32_t frame,
                              gmr_sprite_data *sprite_data)
{
    const uint32_t frames = gmr__real_frame_count(sprite_data);
    if (frame >= frames || previous_frame >= frames || !sprites->sprites) return;
    const uint32_t rows = sprite_data->real_info.sprite_count;
    const gmr_sprite_data_frame *a = &sprite_data->real_info.frames.data[previous_frame];
    const gmr_sprite_data_frame *b = &sprite_data->real_info.frames.data[frame];
    for (uint32_t layer = 0; layer < 4; ++layer) {
        const uint32_t first = b->layer_first[layer], count = b->layer_count[layer];
        const uint32_t previous_first = a->layer_first[layer], previous_count = a->layer_count[layer];
        // A layer whose range does not lie inside the recorded rows, in either frame, is left
        // untouched.
        if (!gmr__range_fits(first, count, rows) || !gmr__range_fits(previous_first, previous_count, rows)) continue;
        for (uint32_t i = first; i < first + count; ++i) {
            uint32_t *captured = gmr__captured_index(sprites->sprites, i);
            const uint32_t f = *captured;
            if (f == gmr_INVALID) continue;
            // A particle past its first step is found by position. With the previous layer at row
            // 100 holding 5 sprites, a relative index of 3 becomes 103, while 5 is past the end
            // and becomes gmr_INVALID.
            if (sprites->captures[i].age_steps != 0) {
                // The stage's index is relative to the layer buffer it wrote the frame before,
                // whose sprites open the previous frame's layer range. An index past that range
                // names no recorded sprite.
                const uint32_t relative = f & GMR_CAPTURED_INDEX_MASK;
                *captured = relative < previous_count ? (f & GMR_CAPTURED_SEAM_BIT) | (relative + previous_first) : gmr_INVALID;
                continue;
            }
            // A particle that restarted across the loop seam keeps its uid, not its stage slot.
            // Without a match its stage index names nothing recorded (and the seam pass, which
            // searches the same last frame for frame 0, would find nothing either).
            const uint32_t uid = sprites->captures[i].uid;
            uint32_t link = gmr_INVALID;
            // The first row with the uid is taken, by a plain scan of the previous layer. It is
            // reached only by sprites of age 0 that still carry an index, since those with none
            // were passed over above.
            for (uint32_t k = previous_first; k < previous_first + previous_count; ++k) {
                if (sprites->captures[k].uid == uid) {
                    link = k;
                    break;
                }
            }
            *captured = link != gmr_INVALID ? link | (f & GMR_CAPTURED_SEAM_BIT) : gmr_INVALID;
        }
    }
}

// Points the sprites of frame 0 that carry the seam bit at the row of the same uid in the last
// frame, replacing the link found by position. It depends on that bit, so it has to run after the
// frames are rebased and before the flags are cleared.
void gmr__link_loop_seam(gmr_sprite_data_arrays *sprites, gmr_sprite_data *sprite_data)
{
    const uint32_t frames = gmr__real_frame_count(sprite_data);
    if (frames == 0 || !sprites->sprites) return;
    const uint32_t rows = sprite_data->real_info.sprite_count;
    const gmr_sprite_data_frame *first_frame = &sprite_data->real_info.frames.data[0];
    const gmr_sprite_data_frame *last_frame = &sprite_data->real_info.frames.data[frames - 1];
    for (uint32_t layer = 0; layer < 4; ++layer) {
        const uint32_t first = first_frame->layer_first[layer], count = first_frame->layer_count[layer];
        const uint32_t last_first = last_frame->layer_first[layer], last_count = last_frame->layer_count[layer];
        if (last_count == 0 || !gmr__range_fits(first, count, rows) || !gmr__range_fits(last_first, last_count, rows)) continue;
        for (uint32_t i = first; i < first + count; ++i) {
            uint32_t *captured = gmr__captured_index(sprites->sprites, i);
            // gmr_INVALID is tested first because it has the seam bit set as well, having all bits
            // set.
            if (*captured == gmr_INVALID || !(*captured & GMR_CAPTURED_SEAM_BIT)) continue;
            const uint32_t uid = sprites->captures[i].uid;
            // The scan does not stop at a match, so the last row with the uid wins. A row number
            // is stored without the seam bit; a sprite without a match keeps its rebased index and
            // its bit until the flags are cleared.
            for (uint32_t k = last_first; k < last_first + last_count; ++k)
                if (sprites->captures[k].uid == uid) *captured = k;
        }
    }
}

// Last step of linking: from here on a captured index is either a plain row number or gmr_INVALID.
// It walks all recorded rows rather than the frame ranges, so rows that no frame names are covered
// too.
void gmr__clear_seam_flags(gmr_sprite_data_arrays *sprites, gmr_sprite_data *sprite_data)
{
    if (!sprites->sprites) return;
    const uint32_t rows = sprite_data->real_info.sprite_count;
    for (uint32_t i = 0; i < rows; ++i) {
        uint32_t *captured = gmr__captured_index(sprites->sprites, i);
        // gmr_INVALID must be spared: with one bit cleared it would no longer compare equal and
        // would pass for a row number.
        if (*captured != gmr_INVALID) *captured &= ~GMR_CAPTURED_SEAM_BIT;
    }
}

// The whole linking of a recording: rebase every frame, mend the loop seam if the effect loops,
// then drop the seam bits. Frame 0 takes the last frame as its previous one, with or without a
// loop. Compression relies on the result, because it tells new records from continued ones by
// whether they have a link.
void gmr__link_recorded_frames(gmr_sprite_data *sprite_data, bool loop)
{
    gmr_sprite_data_arrays *sprites = &sprite_data->real_sprite_arrays;
    const uint32_t frames = gmr__real_frame_count(sprite_data);
    // Every frame reads only the capture records of its previous frame, which rebasing never
    // changes, so the order of the frames does not matter.
    for (uint32_t frame = 0; frame < frames; ++frame)
        gmr__link_recorded_frame(sprites, frame == 0 ? frames - 1 : frame - 1, frame, sprite_data);
    if (loop) gmr__link_loop_seam(sprites, sprite_data);
    gmr__clear_seam_flags(sprites, sprite_data);
}

//-----------------------------------------------------------------------------
// [SECTION] Sprite compression
//-----------------------------------------------------------------------------

// The walk shared by sprite and ribbon compression. Compressed frame h spans
// [h x span, (h + 1) x span); real frame f lies at f x frame_length. Each compressed frame takes
// its first real frame whole and only the new records of the later real frames in its span.
struct gmr_compression_span {
    uint32_t compressed;  // h
    uint32_t first_real;  // c
    uint32_t end_real;    // one past the last real frame of the span
    double start, end;
};

// Hands out the spans in ascending order so that each real frame falls in exactly one of them: a
// span starts at the real frame where the one before it ended. Times are in double to keep the
// products of large frame numbers exact enough for the comparisons with the span's ends.
struct gmr_compression_walk {
    double frame_length;
    double span;
    uint32_t real_frames;

    // The first span, or false when there are no real frames.
    bool begin(gmr_compression_span *s) const
    {
        if (real_frames == 0) return false;
        fill(s, 0, 0);
        return true;
    }
    // The span that holds the real frame after the current one, or false at the end.
    bool next(gmr_compression_span *s) const
    {
        if (s->end_real >= real_frames) return false;
        // When a span is shorter than a real frame, h can jump: with a span of 0.5 frames, real
        // frame 1 goes to compressed frame 2. The record of frame 1 then stays as the table was
        // cleared, with no rows.
        uint32_t h = (uint32_t)floor((double)s->end_real * frame_length / span);
        // Rounding must never walk back or stand still.
        if (h <= s->compressed) h = s->compressed + 1;
        fill(s, h, s->end_real);
        return true;
    }
    double time(uint32_t real) const { return (double)real * frame_length; }
    // The share of the span still ahead at the real frame's time. With a span of 4 frame lengths,
    // real frames 0 to 3 get 1, 0.75, 0.5 and 0.25.
    float weight(const gmr_compression_span *s, uint32_t real) const
    {
        return (float)((s->end - time(real)) / (s->end - s->start));
    }

private:
    void fill(gmr_compression_span *s, uint32_t h, uint32_t c) const
    {
        s->compressed = h;
        s->first_real = c;
        s->start = (double)h * span;
        s->end = (double)(h + 1) * span;
        // Counting starts at c + 1, so a span holds at least its first real frame whatever the
        // rounding does, and next() is sure to advance. The end is exclusive: a frame that lies
        // exactly on it opens the next span.
        uint32_t f = c + 1;
        while (f < real_frames && time(f) > s->start && time(f) < s->end) ++f;
        s->end_real = f;
    }
};

// The span is the frame length divided by the playback speed: at speed 0.5 it is two frame
// lengths, so real frames 0 and 1 share compressed frame 0, and 2 and 3 share frame 1. The speed
// is a divisor and must be above zero.
static gmr_compression_walk gmr__compression_walk(float frame_length, float playback_speed, uint32_t real_frames)
{
    gmr_compression_walk walk;
    walk.frame_length = (double)frame_length;
    walk.span = (1.0 / (double)playback_speed) * (double)frame_length;
    walk.real_frames = real_frames;
    return walk;
}

// Runs the sprite walk; with `store` the rows and the table are written, else only counted.
// Returns the number of rows; *frames receives the compressed frame count.
static uint32_t gmr__compress_sprite_walk(gmr_sprite_data *sprite_data, const gmr_compression_walk *walk, bool store,
                                          uint32_t *frames)
{
    const gmr_sprite_data_arrays *source = &sprite_data->real_sprite_arrays;
    gmr_sprite_data_arrays *target = &sprite_data->compressed_sprite_arrays;
    const gmr_sprite_data_frame *real = sprite_data->real_info.frames.data;
    const uint32_t rows = sprite_data->real_info.sprite_count;
    // The next free target row. It advances in the same way in both passes, which is what makes
    // the counted size exact; any change to which rows are taken must apply with and without
    // storing.
    uint32_t total = 0;
    *frames = 0;

    gmr_compression_span s{};
    for (bool more = walk->begin(&s); more; more = walk->next(&s)) {
        // The target table and arrays are touched only when storing; in the counting pass they may
        // not be there yet.
        gmr_sprite_data_frame *out = store ? &sprite_data->compressed_info.frames.data[s.compressed] : nullptr;
        for (uint32_t layer = 0; layer < 4; ++layer) {
            // The real frames are walked once per layer, not the other way round, so that the rows
            // of a layer end up side by side and one first and count can describe them.
            const uint32_t layer_first = total;
            const gmr_sprite_data_frame *c = &real[s.first_real];
            if (gmr__range_fits(c->layer_first[layer], c->layer_count[layer], rows)) {
                const uint32_t first = c->layer_first[layer], count = c->layer_count[layer];
                if (store && count) {
                    memcpy(gmr__sprite_words(target->sprites, total), gmr__sprite_words(source->sprites, first),
                           (size_t)count * GMR_SPRITE_DATA_SPRITE_SIZE);
                    memcpy(target->captures + total, source->captures + first, (size_t)count * sizeof(gmr_sprite_capture));
                    const float w = walk->weight(&s, s.first_real);
                    // A sprite that has a link was there before this frame and counts in full. One
                    // without a link is new and gets the weight of its frame's place in the span.
                    for (uint32_t i = 0; i < count; ++i)
                        target->weights[total + i] = *gmr__captured_index(source->sprites, first + i) != gmr_INVALID ? 1.0f : w;
                }
                total += count;
            }
            for (uint32_t f = s.first_real + 1; f < s.end_real; ++f) {
                const uint32_t first = real[f].layer_first[layer], count = real[f].layer_count[layer];
                if (!gmr__range_fits(first, count, rows)) continue;
                const float w = walk->weight(&s, f);
                for (uint32_t i = first; i < first + count; ++i) {
                    // In the later frames of the span a linked sprite continues one from the frame
                    // before and would be stored twice, so only sprites without a link are taken.
                    if (*gmr__captured_index(source->sprites, i) != gmr_INVALID) continue;
                    if (store) {
                        memcpy(gmr__sprite_words(target->sprites, total), gmr__sprite_words(source->sprites, i),
                               GMR_SPRITE_DATA_SPRITE_SIZE);
                        target->captures[total] = source->captures[i];
                        target->weights[total] = w;
                    }
                    ++total;
                }
            }
            if (out) {
                out->layer_first[layer] = layer_first;
                out->layer_count[layer] = total - layer_first;
            }
        }
        // The four layers lie one after another, so the rows from the start of layer 0 up to the
        // total are the whole frame.
        if (out) {
            out->first_sprite = out->layer_first[0];
            out->sprite_count = total - out->layer_first[0];
        }
        *frames = s.compressed + 1;
    }
    return total;
}

// After gmr__share_real_frames the compressed buffer points at the real sprites' memory. The
// pointer is dropped first in that case, so that the free does not take the recording with it. The
// arrays are zeroed so that no pointer into the old memory is left.
static void gmr__free_compressed_sprites(gmr_sprite_data *sprite_data)
{
    if (sprite_data->compressed_sprites.data == sprite_data->real_sprites.data) sprite_data->compressed_sprites.data = nullptr;
    gmr_FreeSoABuffer(&sprite_data->compressed_sprites);
    memset(&sprite_data->compressed_sprite_arrays, 0, sizeof(sprite_data->compressed_sprite_arrays));
}

// The compressed table keeps one zeroed record past the last compressed frame.
static bool gmr__size_compressed_table(gmr_vector<gmr_sprite_data_frame> *table, uint32_t real_frames, float speed,
                                       uint32_t frames)
{
    // 10 real frames at speed 0.5 give 6 records for 5 compressed frames; 5 real frames give 3 for
    // 3. The size is raised to the walked frame count where the product falls short, since the
    // storing walk writes the record of each span by its number.
    uint32_t size = (uint32_t)((double)real_frames * (double)speed) + 1;
    if (size < frames) size = frames;
    if (!table->resize(size)) return false;
    if (size) memset(table->data, 0, (size_t)size * sizeof(gmr_sprite_data_frame));
    return true;
}

// Counts the rows, makes the table and the arrays, stores the rows, then links each compressed
// frame to the one before it. The recorded frames must be linked already, and this has to run
// before the ribbons are compressed, which take the compressed frame count from here.
void gmr__compress_sprite_frames(gmr_stage *stage, gmr_sprite_data *sprite_data, gmr_sprite_data_settings *settings,
                                 float frame_length, int *progress)
{
    GMR_PROFILE_ZONE("gmr__compress_sprite_frames");
    gmr__set_recording_progress(progress, gmr_sprite_data_progress_linking_sprites);
    const float speed = sprite_data->playback_speed;
    gmr_sprite_data_info *compressed = &sprite_data->compressed_info;
    const gmr_compression_walk walk = gmr__compression_walk(frame_length, speed, gmr__real_frame_count(sprite_data));

    // Counting first sizes the compressed rows once, exactly.
    uint32_t frames = 0;
    const uint32_t rows = gmr__compress_sprite_walk(sprite_data, &walk, false, &frames);
    gmr__free_compressed_sprites(sprite_data);
    // If the table cannot be had the arrays are not tried, and they are null from the free above.
    // If the arrays fail, their set-up nulls them. Either way linking finds nothing to do.
    const bool stored = gmr__size_compressed_table(&compressed->frames, walk.real_frames, speed, frames) &&
                        gmr__init_sprite_data_soa_48(&sprite_data->compressed_sprites, &sprite_data->compressed_sprite_arrays, rows);
    if (stored) {
        gmr__compress_sprite_walk(sprite_data, &walk, true, &frames);
        sprite_data->compressed_sprites.current_size = rows;
    } else {
        // Out of memory: an empty table rather than one that names missing rows.
        compressed->frames.current_size = 0;
        frames = 0;
    }
    compressed->sprite_count = stored ? rows : 0;
    compressed->sprite_bytes = compressed->sprite_count * GMR_SPRITE_DATA_SPRITE_SIZE;
    compressed->frame_count = frames;
    // Playback lasts a whole span for each compressed frame, also when the last span is only
    // partly filled: 5 real frames at speed 0.5 make 3 spans, which is 6 frame lengths.
    compressed->animation_length = (float)((double)frames * walk.span);
    if (settings) {
        settings->sprite_data_end_time = compressed->animation_length;
        settings->sprite_data_compressed_frames = frames;
    }

    gmr__set_recording_progress(progress, gmr_sprite_data_progress_compressing_sprites);
    gmr_vector<gmr_sprite_data_link_work_entry> entries = {};
    gmr_work_queue *queue = nullptr;
    // The recording stage is released before compression, so its queue may be in use again: the
    // frames are posted on a queue of this call's own.
    (void)stage;
    // All entries are sized before the first is posted, because the queue is given their addresses
    // and a later resize could move them. If there is no worker, or memory for the entries or the
    // queue is short, the frames are linked one by one below with the same result.
    if (frames > 1 && gmr_worker_count > 0 && entries.resize(frames)) {
        queue = (gmr_work_queue *)gmr_AllocateAligned(sizeof(gmr_work_queue), 16);
        if (queue) memset((void *)queue, 0, sizeof(*queue));
    }
    if (queue) {
        // Frames can be linked in any order and at once: each one writes only the captured indices
        // of its own rows and reads ages and uids, which no frame changes.
        for (uint32_t frame = 0; frame < frames; ++frame) {
            entries.data[frame] = gmr_sprite_data_link_work_entry{sprite_data, frame, 0};
            gmr__add_work_queue_entry(queue, &entries.data[frame], gmr__link_sprite_data_frame_work);
        }
        // Has to finish before the queue and the entries are freed, as the work still reads both.
        gmr__complete_all_work(queue);
        gmr__free_storage(queue);
    } else {
        for (uint32_t frame = 0; frame < frames; ++frame)
            gmr__link_sprite_data_frame(&sprite_data->compressed_sprite_arrays, frame, sprite_data);
    }
    entries.free();

    // The rows were counted before the arena was made, so there is nothing to trim.
    gmr__set_recording_progress(progress, gmr_sprite_data_progress_done);
}

//-----------------------------------------------------------------------------
// [SECTION] Linking compressed sprite frames
//-----------------------------------------------------------------------------

void gmr__link_sprite_data_frame(gmr_sprite_data_arrays *compressed, uint32_t frame, gmr_sprite_data *sprite_data)
{
    GMR_PROFILE_ZONE("gmr__link_sprite_data_frame");
    const gmr_sprite_data_info *info = &sprite_data->compressed_info;
    const uint32_t frames = info->frame_count < info->frames.current_size ? info->frame_count : info->frames.current_size;
    if (frame >= frames || !compressed->sprites) return;
    const uint32_t rows = info->sprite_count;
    const gmr_sprite_data_frame *a = &info->frames.data[frame];
    // Frame 0 looks back to the last compressed frame, which closes the loop.
    const gmr_sprite_data_frame *b = &info->frames.data[frame == 0 ? frames - 1 : frame - 1];
    const gmr_sprite_capture *captures = compressed->captures;
    gmr_uid_index index = {};
    for (uint32_t layer = 0; layer < 4; ++layer) {
        const uint32_t first = a->layer_first[layer], count = a->layer_count[layer];
        const uint32_t previous_first = b->layer_first[layer], previous_count = b->layer_count[layer];
        // Only an empty current layer is skipped. An empty previous layer goes on, so that its
        // followers lose their links to real rows.
        if (!count || !gmr__range_fits(first, count, rows) || !gmr__range_fits(previous_first, previous_count, rows)) continue;
        index.build(captures, previous_first, previous_count);
        for (uint32_t j = first; j < first + count; ++j) {
            uint32_t *captured = gmr__captured_index(compressed->sprites, j);
            // A sprite that was new when recorded has no link and must not gain one here.
            if (*captured == gmr_INVALID) continue;
            // The index still names a real sprite; a particle with no candidate must not keep it.
            uint32_t link = gmr_INVALID;
            int64_t best = INT64_MAX;
            // Ages are compared in signed 64 bits so that a candidate older than the sprite gives
            // a negative difference and is turned down. For a sprite of age 7, candidates of age
            // 8, 4 and 6 give -1, 3 and 1: the first is refused, the second kept for now, the
            // third taken.
            const int64_t age = captures[j].age_steps;
            index.each(captures[j].uid, [&](uint32_t k) {
                const int64_t d = age - (int64_t)captures[k].age_steps;
                if (d < 0 || d > best) return true;
                // Among equally close candidates the later one wins.
                best = d;
                link = k;
                // A difference of 0 or 1 is close enough and ends the search, so the rule for
                // equal candidates only comes into play from a difference of 2 on.
                return best >= 2;
            });
            *captured = link;
        }
    }
    // The one table serves all four layers and is released here; the struct does not free it by
    // itself in this code.
    index.slots.free();
}

// Entry point for the queue's threads. The entry is only read, and stays with the caller that
// posted it.
void gmr__link_sprite_data_frame_work(gmr_work_queue *, void *entry)
{
    gmr_sprite_data_link_work_entry *work = (gmr_sprite_data_link_work_entry *)entry;
    gmr__link_sprite_data_frame(&work->sprite_data->compressed_sprite_arrays, work->frame, work->sprite_data);
}

//-----------------------------------------------------------------------------
// [SECTION] Ribbon compression and linking
//-----------------------------------------------------------------------------

static uint32_t gmr__compress_ribbon_walk(gmr_sprite_data *sprite_data, const gmr_compression_walk *walk, bool store)
{
    // Follows the sprite walk with two differences: a ribbon frame has a single range instead of
    // four layers, and previous_link takes the part of the captured index in telling new segments
    // from continued ones.
    const gmr_ribbon_data_arrays *source = &sprite_data->real_ribbon_arrays;
    gmr_ribbon_data_arrays *target = &sprite_data->compressed_ribbon_arrays;
    const gmr_ribbon_data_frame *real = sprite_data->real_info.ribbon_frames.data;
    const uint32_t rows = sprite_data->real_info.segment_count;
    uint32_t total = 0;
    gmr_compression_span s{};
    for (bool more = walk->begin(&s); more; more = walk->next(&s)) {
        const uint32_t first_row = total;
        const gmr_ribbon_data_frame *c = &real[s.first_real];
        if (gmr__range_fits(c->first_segment, c->segment_count, rows)) {
            const uint32_t first = c->first_segment, count = c->segment_count;
            if (store && count) {
                memcpy(target->segments + total, source->segments + first, (size_t)count * sizeof(gmr_ribbon_segment));
                memcpy(target->captures + total, source->captures + first, (size_t)count * sizeof(gmr_sprite_capture));
                const float w = walk->weight(&s, s.first_real);
                for (uint32_t i = 0; i < count; ++i)
                    target->weights[total + i] = source->segments[first + i].previous_link != gmr_INVALID ? 1.0f : w;
            }
            total += count;
        }
        for (uint32_t f = s.first_real + 1; f < s.end_real; ++f) {
            const uint32_t first = real[f].first_segment, count = real[f].segment_count;
            if (!gmr__range_fits(first, count, rows)) continue;
            const float w = walk->weight(&s, f);
            for (uint32_t i = first; i < first + count; ++i) {
                // A segment with a link is already represented by an earlier frame, so only new
                // ones join from the rest of the span.
                if (source->segments[i].previous_link != gmr_INVALID) continue;
                if (store) {
                    target->segments[total] = source->segments[i];
                    target->captures[total] = source->captures[i];
                    target->weights[total] = w;
                }
                ++total;
            }
        }
        if (store) {
            gmr_ribbon_data_frame *out = &sprite_data->compressed_info.ribbon_frames.data[s.compressed];
            *out = gmr_ribbon_data_frame{first_row, first_row, total - first_row};
        }
    }
    return total;
}

// Counts, allocates, stores and links in one call. It expects the sprites to be compressed first,
// since both the table size here and the linking use the compressed frame count set there.
void gmr__compress_ribbon_frames(gmr_sprite_data *sprite_data, gmr_sprite_data_settings *settings, float frame_length,
                                 int *progress)
{
    GMR_PROFILE_ZONE("gmr__compress_ribbon_frames");
    (void)settings;
    gmr__set_recording_progress(progress, gmr_sprite_data_progress_linking_ribbons);
    gmr_sprite_data_info *compressed = &sprite_data->compressed_info;
    const float speed = sprite_data->playback_speed;
    uint32_t real_frames = gmr__real_frame_count(sprite_data);
    // The ribbon table can be shorter than the sprite table, and the walk reads a ribbon record
    // for every real frame it visits.
    if (real_frames > sprite_data->real_info.ribbon_frames.current_size) real_frames = sprite_data->real_info.ribbon_frames.current_size;
    const gmr_compression_walk walk = gmr__compression_walk(frame_length, speed, real_frames);

    const uint32_t rows = gmr__compress_ribbon_walk(sprite_data, &walk, false);
    if (sprite_data->compressed_ribbons.data == sprite_data->real_ribbons.data) sprite_data->compressed_ribbons.data = nullptr;
    gmr_FreeSoABuffer(&sprite_data->compressed_ribbons);
    uint32_t table = (uint32_t)((double)real_frames * (double)speed) + 1;
    // Playback frames are counted by the sprites, so the ribbon table gets at least one record for
    // each. Those the ribbon walk does not reach stay zeroed, with no segments.
    if (table < compressed->frame_count) table = compressed->frame_count;
    const bool stored = compressed->ribbon_frames.resize(table) &&
                        gmr__init_sprite_data_soa_64(&sprite_data->compressed_ribbons, &sprite_data->compressed_ribbon_arrays, rows);
    if (stored) {
        memset(compressed->ribbon_frames.data, 0, (size_t)table * sizeof(gmr_ribbon_data_frame));
        gmr__compress_ribbon_walk(sprite_data, &walk, true);
        sprite_data->compressed_ribbons.current_size = rows;
    } else {
        compressed->ribbon_frames.current_size = 0;
        // Needed when the table could not be resized: the array set-up was then never called, and
        // the pointers would still lead into the buffer freed above.
        memset(&sprite_data->compressed_ribbon_arrays, 0, sizeof(sprite_data->compressed_ribbon_arrays));
    }
    compressed->segment_count = stored ? rows : 0;
    // Takes the size of the whole arena, with captures and weights, unlike the sprites' byte
    // count, which covers the sprite records alone.
    compressed->ribbon_bytes = stored ? (uint32_t)sprite_data->compressed_ribbons.current_arena_size : 0;

    gmr__set_recording_progress(progress, gmr_sprite_data_progress_compressing_ribbons);
    gmr__link_ribbon_frames(sprite_data);
}

// Replaces each segment's link into the recorded rows by one into the compressed rows of the frame
// before, with frame 0 looking back to the last. It runs on one thread and reuses a single uid
// table for all frames.
void gmr__link_ribbon_frames(gmr_sprite_data *sprite_data)
{
    GMR_PROFILE_ZONE("gmr__link_ribbon_frames");
    const gmr_sprite_data_info *info = &sprite_data->compressed_info;
    gmr_ribbon_data_arrays *ribbons = &sprite_data->compressed_ribbon_arrays;
    uint32_t frames = info->frame_count < info->ribbon_frames.current_size ? info->frame_count : info->ribbon_frames.current_size;
    if (frames == 0 || !ribbons->segments) return;
    const uint32_t rows = info->segment_count;
    gmr_uid_index index = {};
    for (uint32_t i = 0; i < frames; ++i) {
        const gmr_ribbon_data_frame *a = &info->ribbon_frames.data[i];
        const gmr_ribbon_data_frame *b = &info->ribbon_frames.data[i == 0 ? frames - 1 : i - 1];
        if (!a->segment_count || !gmr__range_fits(a->first_segment, a->segment_count, rows) ||
            !gmr__range_fits(b->first_segment, b->segment_count, rows))
            continue;
        index.build(ribbons->captures, b->first_segment, b->segment_count);
        for (uint32_t j = a->first_segment; j < a->first_segment + a->segment_count; ++j) {
            gmr_ribbon_segment *segment = &ribbons->segments[j];
            if (segment->previous_link == gmr_INVALID) continue;
            // Cleared before the search, so that a segment without a candidate ends up with no
            // link instead of one that names a recorded row.
            segment->previous_link = gmr_INVALID;
            const int64_t age = ribbons->captures[j].age_steps;
            int64_t best = INT64_MAX;
            index.each(ribbons->captures[j].uid, [&](uint32_t k) {
                const int64_t d = age - (int64_t)ribbons->captures[k].age_steps;
                // Among equally close candidates the first one wins.
                if (d < 0 || d >= best) return true;
                best = d;
                segment->previous_link = k;
                // As with the sprites, a difference below 2 ends the search.
                return best >= 2;
            });
        }
    }
    index.slots.free();
}

//-----------------------------------------------------------------------------
// [SECTION] Uncompressed playback
//-----------------------------------------------------------------------------

bool gmr__share_real_frames(gmr_sprite_data *sprite_data)
{
    // Old compressed data goes first, with the same care as above for buffers that already share
    // the recording's memory, which makes a repeated call possible.
    gmr__free_compressed_sprites(sprite_data);
    if (sprite_data->compressed_ribbons.data == sprite_data->real_ribbons.data) sprite_data->compressed_ribbons.data = nullptr;
    gmr_FreeSoABuffer(&sprite_data->compressed_ribbons);
    memset(&sprite_data->compressed_ribbon_arrays, 0, sizeof(sprite_data->compressed_ribbon_arrays));

    if (sprite_data->real_sprites.data) {
        // Copies the buffer's description, not the rows: both buffers then hold the same data
        // pointer. The functions that free compressed data compare these pointers to recognise
        // this state, so the comparison must stay in each of them.
        gmr__copy_soa_buffer(&sprite_data->compressed_sprites, &sprite_data->real_sprites);
        sprite_data->compressed_sprite_arrays = sprite_data->real_sprite_arrays;
        // The copied description still names the real pointer block, so it is turned to the
        // compressed one.
        sprite_data->compressed_sprites.user_struct = &sprite_data->compressed_sprite_arrays;
    }
    if (sprite_data->real_ribbons.data) {
        gmr__copy_soa_buffer(&sprite_data->compressed_ribbons, &sprite_data->real_ribbons);
        sprite_data->compressed_ribbon_arrays = sprite_data->real_ribbon_arrays;
        sprite_data->compressed_ribbons.user_struct = &sprite_data->compressed_ribbon_arrays;
    }

    // The copy owns frame tables of its own.
    gmr_sprite_data_info *compressed = &sprite_data->compressed_info;
    // The three vectors are set aside because the memcpy overwrites the whole info, vectors
    // included. Without putting them back, the compressed info would lose its own storage and hold
    // the tables of the recording.
    gmr_vector<gmr_sprite_data_frame> frames = compressed->frames;
    gmr_vector<gmr_ribbon_data_frame> ribbon_frames = compressed->ribbon_frames;
    gmr_vector<uint32_t> emitter_counts = compressed->emitter_segment_counts;
    memcpy((void *)compressed, (const void *)&sprite_data->real_info, sizeof(*compressed));
    compressed->frames = frames;
    compressed->ribbon_frames = ribbon_frames;
    compressed->emitter_segment_counts = emitter_counts;
    // The counts per emitter are emptied rather than copied; only the two frame tables are filled
    // from the recording.
    compressed->emitter_segment_counts.current_size = 0;
    // The ribbon table is tried only if the sprite table was copied; false means that at least one
    // of them was not.
    return compressed->frames.assign(sprite_data->real_info.frames) &&
           compressed->ribbon_frames.assign(sprite_data->real_info.ribbon_frames);
}

// The Sprite Data tab's option rules: what Length and Compressed Length write into the settings
// record, the stored recording rate, the loop-matched length, when "Auto Set Frames" is offered
// and Length is locked, the dice's seeds, and the frame the time slider stands on.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/preview/sprite_data_bake.h"
#include "editor/preview/sprite_data_tab.h"

namespace {

using namespace gmr_editor;

// Sets the playback speed to the kept share of the frames, so 16 of 32 gives 0.5 and an
// uncompressed record gives 1. The frame count is the divisor and has to be above zero.
gmr_sprite_data_settings Settings(uint32_t frames, uint32_t compressed, uint32_t current)
{
    gmr_sprite_data_settings s{};
    s.sprite_data_frames = frames;
    s.sprite_data_compressed_frames = compressed;
    s.sprite_data_current_frame = current;
    s.sprite_data_playback_speed = (float)compressed / (float)frames;
    return s;
}

TEST(SpriteDataOptions, LengthAndCompressedLengthKeepFramesCompressionAndCurrentFrameTogether)
{
    struct Case {
        const char *what;
        uint32_t frames, compressed, current;
        int32_t length;
        uint32_t want_frames, want_compressed, want_current;
        int32_t want_amount;
    };
    // A length edit holds the number of compressed frames, not the ratio: 16 of 32 grown to 64
    // stays at 16, so 16 / 64 = 0.25 is kept and the amount is 75. The exceptions are a record
    // that was uncompressed, which stays so at 48 of 48, and a count that no longer fits, which
    // drops to the new length.
    const Case cases[] = {
        {"16 of 32 cut to 8: the compressed frames follow, no compression left", 32, 16, 1, 8, 8, 8, 1, 0},
        {"uncompressed 32 grown to 48: the compressed frames follow", 32, 32, 1, 48, 48, 48, 1, 0},
        {"16 of 32 grown to 64: a quarter kept", 32, 16, 1, 64, 64, 16, 1, 75},
        {"the current frame lowered to a shorter length", 32, 32, 30, 20, 20, 20, 20, 0},
        {"a current frame within the length stays", 32, 32, 5, 20, 20, 20, 5, 0},
        {"a length below 1 is one frame", 32, 16, 3, 0, 1, 1, 1, 0},
    };
    for (const Case &c : cases) {
        gmr_sprite_data_settings s = Settings(c.frames, c.compressed, c.current);
        ApplyLengthEdit(&s, c.length);
        EXPECT_EQ(s.sprite_data_frames, c.want_frames) << c.what;
        EXPECT_EQ(s.sprite_data_compressed_frames, c.want_compressed) << c.what;
        EXPECT_EQ(s.sprite_data_current_frame, c.want_current) << c.what;
        EXPECT_FLOAT_EQ(s.sprite_data_playback_speed, (float)c.want_compressed / (float)c.want_frames) << c.what;
        EXPECT_EQ(CompressionAmountPercent(s.sprite_data_playback_speed), c.want_amount) << c.what;
    }

    // Compressed Length 16 with Length 32 is half the memory, then Length 8 leaves none compressed.
    gmr_sprite_data_settings s = Settings(32, 32, 1);
    // The new count goes into the record first, because the edit function receives nothing but the
    // record. It then has 16 / 32 = 0.5 to work out, hence 50 per cent.
    s.sprite_data_compressed_frames = 16;
    ApplyCompressedLengthEdit(&s);
    EXPECT_EQ(CompressionAmountPercent(s.sprite_data_playback_speed), 50);
    ApplyLengthEdit(&s, 8);
    EXPECT_EQ(s.sprite_data_compressed_frames, 8u);
    EXPECT_EQ(CompressionAmountPercent(s.sprite_data_playback_speed), 0);

    // Ratios that are not exact in a float still show their whole per cent.
    for (uint32_t kept : {3u, 7u, 30u, 70u, 90u}) {
        // With 30 kept, the float nearest 0.3 lies slightly above it, so one minus the ratio falls
        // just short of 0.7 and plain truncation could show 69 instead of 70.
        s = Settings(100, kept, 1);
        EXPECT_EQ(CompressionAmountPercent(s.sprite_data_playback_speed), (int32_t)(100 - kept)) << kept;
    }
}

TEST(SpriteDataOptions, RecordingRateIsStoredWithin30To240)
{
    // NaN compares false against both bounds, so a clamp made of two plain comparisons could hand
    // it back unchanged. The lower bound is expected instead.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float cases[][2] = {{500.0f, 240.0f}, {10.0f, 30.0f}, {60.0f, 60.0f}, {30.0f, 30.0f}, {240.0f, 240.0f},
                              {-5.0f, 30.0f},   {nan, 30.0f}};
    for (const auto &c : cases) EXPECT_EQ(ClampRecordingFrameRate(c[0]), c[1]) << c[0];
}

TEST(SpriteDataOptions, LoopMatchedLengthIsCappedAt1000Frames)
{
    const float ms60 = 1000.0f / 60.0f, ms144 = 1000.0f / 144.0f;
    struct Case {
        float loop_ms, ms_per_update;
        int32_t frames;
    };
    // The count is the loop time divided by the update time, with a part frame dropped: 2000 /
    // 16.667 = 120, while 10 ms is 0.6 of an update and gives 0. At 60 updates a second 16650 ms
    // is 999 frames, just under the cap. An update time of zero gives 0 and not a division by
    // zero.
    const Case cases[] = {
        {2000.0f, ms60, 120},  {30000.0f, ms60, 1000}, {16667.0f, ms60, 1000}, {16650.0f, ms60, 999},
        {500.0f, ms144, 72},   {1000.0f, ms60, 60},    {10.0f, ms60, 0},       {0.0f, ms60, 0},
        {-100.0f, ms60, 0},    {2000.0f, 0.0f, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LoopMatchedFrames(c.loop_ms, c.ms_per_update), c.frames) << c.loop_ms << " ms at " << c.ms_per_update;
}

TEST(SpriteDataOptions, AutoSetFramesOnlyForFiniteEffectsThatDoNotLoopAndThenLengthIsLocked)
{
    struct Case {
        bool finite;
        uint32_t flags;
        bool offered, locked;
    };
    // The two answers use different inputs. The offer needs a finite effect without the loop flag;
    // the lock looks at the flags alone and needs the auto bit set with the loop bit clear.
    const Case cases[] = {
        {true, 0, true, false},
        {true, kSpriteDataAutoSetFrames, true, true},
        {true, kSpriteDataAutoSetFrames | kSpriteDataOutOfDate, true, true},
        {true, kSpriteDataLoop, false, false},
        {true, kSpriteDataLoop | kSpriteDataAutoSetFrames, false, false},
        {false, 0, false, false},
        // Infinite with the bit left on: the recording ignores it for such an effect too.
        {false, kSpriteDataAutoSetFrames, false, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AutoSetFramesOffered(c.finite, c.flags), c.offered) << c.finite << " flags " << c.flags;
        EXPECT_EQ(LengthSetAutomatically(c.flags), c.locked) << "flags " << c.flags;
    }
}

TEST(SpriteDataOptions, GeneratedSeedsStayBelow2To31)
{
    // Seeds of the editor's random state as a run may leave it, including ones whose first draws
    // land near the top of the range.
    for (uint64_t start : {1ull, 2ull, 0x9E3779B97F4A7C15ull, 0xFFFFFFFFFFFFFFFFull, 123456789ull}) {
        gmr_random random{};
        gmr_ReseedRandom(&random, start);
        uint32_t highest = 0;
        // The highest draw serves both checks: it must stay under 2^31, so each seed fits a signed
        // 32-bit integer, and must pass 2^30, which shows the upper half of the range is reached.
        for (int i = 0; i < 2000; ++i) highest = std::max(highest, GenerateSpriteDataSeed(&random));
        EXPECT_LT(highest, 0x80000000u) << start;
        EXPECT_GT(highest, 0x40000000u) << "the draws spread over the range, " << start;
    }
}

TEST(SpriteDataOptions, TimeSliderFrameAndItsSprites)
{
    // Four frames over 100 ms with 1, 2, 3 and 10 sprites spread over the layers.
    gmr_sprite_data_frame frames[4]{};
    // The rows add up to 1, 2, 3 and 10, and the third leaves layer 0 empty, so a count that read
    // the first layer alone would fail.
    const uint32_t layers[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 1, 1}, {4, 3, 2, 1}};
    for (int f = 0; f < 4; ++f)
        for (int l = 0; l < 4; ++l) frames[f].layer_count[l] = layers[f][l];
    gmr_sprite_data_info info{};
    // The record borrows the local array, so nothing here may free or grow it.
    info.frames.data = frames;
    info.frames.current_size = info.frames.capacity = 4;
    info.frame_count = 4;
    info.animation_length = 100.0f;

    struct Case {
        float time;
        uint32_t frame, sprites;
    };
    // Four frames in 100 ms are 25 ms each and are numbered from 1: 24.9 is still frame 1, 25.0 is
    // frame 2, and 60 / 25 = 2.4 falls in frame 3. Times at or past the end hold the last frame,
    // negative ones the first.
    const Case cases[] = {{0.0f, 1, 1},    {0.01f, 1, 1},  {24.9f, 1, 1},  {25.0f, 2, 2}, {60.0f, 3, 3},
                          {99.99f, 4, 10}, {100.0f, 4, 10}, {250.0f, 4, 10}, {-3.0f, 1, 1}};
    for (const Case &c : cases) {
        const uint32_t frame = SpriteDataFrameAtTime(info, c.time);
        EXPECT_EQ(frame, c.frame) << c.time;
        EXPECT_EQ(SpriteDataFrameSprites(info, frame), c.sprites) << c.time;
    }
    // Frame 0 means no frame and 5 is one past the last; both count no sprites and must not read
    // outside the array.
    EXPECT_EQ(SpriteDataFrameSprites(info, 0), 0u);
    EXPECT_EQ(SpriteDataFrameSprites(info, 5), 0u);

    gmr_sprite_data_info empty{};
    EXPECT_EQ(SpriteDataFrameAtTime(empty, 50.0f), 0u) << "nothing recorded";
}

} // namespace

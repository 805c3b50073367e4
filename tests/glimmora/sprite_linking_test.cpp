// Linking and compression of recorded sprite data, on frames built by hand: rebasing the stage's
// captured indexes, the loop seam, compression to a playback speed, compressed sprite and ribbon
// linking, and freeing records whose compressed buffers share the real arenas.

#include "foundation_fixture.h"
#include "gmr_recording_internal.h"

#include <array>
#include <vector>

namespace {

struct Baked {
    uint32_t uid;
    uint32_t age;
    uint32_t captured;
};
using Frame = std::array<std::vector<Baked>, 4>;

// Word 0 of every built sprite holds its row, so moved sprites can be traced.
void BuildSprites(gmr_sprite_data* data, const std::vector<Frame>& frames)
{
    uint32_t total = 0;
    for (const Frame& f : frames)
        for (const auto& layer : f) total += (uint32_t)layer.size();
    gmr_sprite_data_info* info = &data->real_info;
    ASSERT_TRUE(info->frames.resize((uint32_t)frames.size()));
    info->frame_count = (uint32_t)frames.size();
    info->sprite_count = total;
    info->sprite_bytes = total * 48;
    ASSERT_TRUE(gmr__init_sprite_data_soa_48(&data->real_sprites, &data->real_sprite_arrays, total));
    data->real_sprites.current_size = total;
    uint32_t row = 0;
    for (size_t f = 0; f < frames.size(); ++f) {
        gmr_sprite_data_frame* out = &info->frames.data[f];
        memset(out, 0, sizeof(*out));
        out->first_sprite = row;
        for (uint32_t layer = 0; layer < 4; ++layer) {
            out->layer_first[layer] = row;
            out->layer_count[layer] = (uint32_t)frames[f][layer].size();
            for (const Baked& b : frames[f][layer]) {
                uint32_t* words = gmr__sprite_words(data->real_sprite_arrays.sprites, row);
                memset(words, 0, 48);
                words[0] = row;
                words[GMR_CAPTURED_INDEX_WORD] = b.captured;
                data->real_sprite_arrays.captures[row] = gmr_sprite_capture{b.uid, b.age, 0};
                data->real_sprite_arrays.weights[row] = 1.0f;
                ++row;
            }
            out->sprite_count += out->layer_count[layer];
        }
    }
}

uint32_t Captured(gmr_sprite_data_arrays* arrays, uint32_t row) { return *gmr__captured_index(arrays->sprites, row); }
uint32_t Origin(gmr_sprite_data_arrays* arrays, uint32_t row) { return gmr__sprite_words(arrays->sprites, row)[0]; }

class SpriteLinking : public StartedLibrary
{
protected:
    gmr_sprite_data data = {};
    void TearDown() override
    {
        gmr_FreeSpriteData(&data);
        StartedLibrary::TearDown();
    }
};

class SpriteLinkingWithWorkers : public SpriteLinking
{
protected:
    int32_t requested_threads() const override { return 4; }
};

} // namespace

TEST_F(SpriteLinking, RebasesStageIndexesOntoThePreviousFrame)
{
    const uint32_t seam = GMR_CAPTURED_SEAM_BIT;
    // Frame 0: two layer-0 sprites and one layer-2 sprite. Frame 1 refers to them by their
    // position in the stage's layer buffer (bit 30 names the stage buffer and is dropped).
    BuildSprites(&data, {
                            Frame{{{{1, 0, gmr_INVALID}, {2, 0, gmr_INVALID}}, {}, {{3, 0, gmr_INVALID}}, {}}},
                            Frame{{{{2, 1, 0x40000001u}, {1, 1, 0x40000000u}, {9, 1, 5u}}, {}, {{3, 1, 0u | seam}}, {}}},
                            Frame{{{{7, 0, 0u | seam}}, {}, {}, {}}},
                        });
    gmr__link_recorded_frames(&data, false);
    gmr_sprite_data_arrays* s = &data.real_sprite_arrays;
    // Frame 1 = rows 3..5 (layer 0) and 6 (layer 2).
    EXPECT_EQ(Captured(s, 3), 1u);
    EXPECT_EQ(Captured(s, 4), 0u);
    EXPECT_EQ(Captured(s, 5), gmr_INVALID) << "an index past the previous frame's layer names no sprite";
    EXPECT_EQ(Captured(s, 6), 2u) << "the seam flag is cleared after linking";
    // Frame 2 (row 7): age 0 with the seam flag searches by uid; uid 7 is not in frame 1, and its
    // stage index must not be taken for a recorded one.
    EXPECT_EQ(Captured(s, 7), gmr_INVALID);
    // Frame 0 is rebased on the last frame; its sprites had no previous sprite.
    EXPECT_EQ(Captured(s, 0), gmr_INVALID);
}

TEST_F(SpriteLinking, SeamSpritesFindTheirParticleByUid)
{
    const uint32_t seam = GMR_CAPTURED_SEAM_BIT;
    // Frame 0's endless particle restarted its life at the seam (age 0), frame 2 is the last.
    BuildSprites(&data, {
                            Frame{{{{5, 0, 0u | seam}, {6, 3, 0u | seam}}, {}, {}, {}}},
                            Frame{{{{5, 1, 0u | seam}, {6, 4, 1u | seam}}, {}, {}, {}}},
                            Frame{{{{6, 5, 1u | seam}, {5, 2, 0u | seam}, {5, 9, 0u | seam}}, {}, {}, {}}},
                        });
    gmr__link_recorded_frames(&data, true);
    gmr_sprite_data_arrays* s = &data.real_sprite_arrays;
    // Row 0 (uid 5, age 0): rebased by uid to the first uid-5 sprite of frame 2 (row 5), then the
    // seam walks the whole last frame and the last match (row 6) wins.
    EXPECT_EQ(Captured(s, 0), 6u);
    // Row 1 (uid 6, age 3): rebased by position (0 in frame 2, row 4), confirmed by the seam.
    EXPECT_EQ(Captured(s, 1), 4u);
    EXPECT_EQ(Captured(s, 2), 0u);
    EXPECT_EQ(Captured(s, 3), 1u);
    for (uint32_t row = 0; row < 7; ++row)
        if (Captured(s, row) != gmr_INVALID) {
            EXPECT_EQ(Captured(s, row) & seam, 0u) << row;
        }
}

// 32 real frames at 0.5: even frames open a compressed frame, odd frames add their new sprites.
// Particle 1 lives throughout in layer 0 (age f in frame f); frame 0 also holds its sprite of the
// loop overrun (age 32), which links across the seam. Each frame a particle 100 + f is born in
// layer 1. Real rows: frame 0 holds 0, 1 (layer 0) and 2; frame f > 0 holds 2f + 1 and 2f + 2.
static std::vector<Frame> ThirtyTwoFrames()
{
    std::vector<Frame> frames(32);
    for (uint32_t f = 0; f < 32; ++f) {
        frames[f][0].push_back(Baked{1, f, f == 0 ? gmr_INVALID : 0u});
        if (f == 0) frames[f][0].push_back(Baked{1, 32, 0u});
        frames[f][1].push_back(Baked{100 + f, 0, gmr_INVALID});
    }
    return frames;
}

static void ExpectHalfSpeedCompression(gmr_sprite_data* data)
{
    gmr_sprite_data_info* c = &data->compressed_info;
    ASSERT_EQ(c->frame_count, 16u);
    ASSERT_EQ(c->frames.size(), 17u) << "truncate(32 x 0.5) + 1 records";
    EXPECT_EQ(c->frames[16].sprite_count, 0u);
    EXPECT_EQ(c->sprite_count, 16u * 3u + 1u);
    EXPECT_EQ(c->sprite_bytes, c->sprite_count * 48u);
    EXPECT_FLOAT_EQ(c->animation_length, 16.0f * 20.0f);
    gmr_sprite_data_arrays* s = &data->compressed_sprite_arrays;
    uint32_t running = 0;
    for (uint32_t h = 0; h < 16; ++h) {
        const gmr_sprite_data_frame& f = c->frames[h];
        const uint32_t layer0 = h == 0 ? 2 : 1;
        ASSERT_EQ(f.layer_count[0], layer0);
        ASSERT_EQ(f.layer_count[1], 2u);
        EXPECT_EQ(f.first_sprite, running);
        EXPECT_EQ(f.layer_first[0], running);
        EXPECT_EQ(f.layer_first[1], running + layer0);
        EXPECT_EQ(f.sprite_count, layer0 + 2);
        running += layer0 + 2;
        EXPECT_EQ(Origin(s, f.layer_first[0]), h == 0 ? 0 : 4 * h + 1);
        EXPECT_EQ(Origin(s, f.layer_first[1]), 4 * h + 2);
        EXPECT_EQ(Origin(s, f.layer_first[1] + 1), 4 * h + 4) << "the odd frame's new sprite";
        EXPECT_FLOAT_EQ(s->weights[f.layer_first[0]], 1.0f);
        EXPECT_FLOAT_EQ(s->weights[f.layer_first[1]], 1.0f) << "born at the start of the span";
        EXPECT_FLOAT_EQ(s->weights[f.layer_first[1] + 1], 0.5f) << "born half-way through the span";
        EXPECT_EQ(Captured(s, f.layer_first[1]), gmr_INVALID);
        EXPECT_EQ(Captured(s, f.layer_first[1] + 1), gmr_INVALID);
        if (h > 0) {
            EXPECT_EQ(Captured(s, f.layer_first[0]), c->frames[h - 1].layer_first[0]) << h;
        }
    }
    // Frame 0: the newborn has no link, the overrun sprite links to the last compressed frame.
    EXPECT_EQ(Captured(s, 0), gmr_INVALID);
    EXPECT_EQ(Captured(s, 1), c->frames[15].layer_first[0]);
}

TEST_F(SpriteLinking, HalfSpeedKeepsEvenFramesAndTheNewSpritesOfOddOnes)
{
    BuildSprites(&data, ThirtyTwoFrames());
    gmr__link_recorded_frames(&data, false);
    data.playback_speed = 0.5f;
    gmr_sprite_data_settings settings = {};
    int progress = -1;
    gmr__compress_sprite_frames(nullptr, &data, &settings, 10.0f, &progress);
    EXPECT_EQ(progress, gmr_sprite_data_progress_done);
    EXPECT_EQ(settings.sprite_data_compressed_frames, 16u);
    EXPECT_FLOAT_EQ(settings.sprite_data_end_time, 320.0f);
    ExpectHalfSpeedCompression(&data);
}

TEST_F(SpriteLinkingWithWorkers, FramesLinkedOnWorkersGiveTheSameResult)
{
    BuildSprites(&data, ThirtyTwoFrames());
    gmr__link_recorded_frames(&data, false);
    data.playback_speed = 0.5f;
    gmr__compress_sprite_frames(nullptr, &data, nullptr, 10.0f, nullptr);
    ExpectHalfSpeedCompression(&data);
    // Compressing again replaces the compressed rows without leaking the old ones.
    gmr__compress_sprite_frames(nullptr, &data, nullptr, 10.0f, nullptr);
    ExpectHalfSpeedCompression(&data);
}

TEST_F(SpriteLinking, CompressedLinksPreferTheLaterOfEqualCandidatesAndDropStaleOnes)
{
    BuildSprites(&data, {
                            Frame{{{{4, 1, 0u}, {4, 1, 0u}, {8, 1, 0u}}, {}, {}, {}}},
                            // uid 4 aged 3: both candidates are 2 older, the later one wins.
                            // uid 8 aged 0: its candidate is older, so no link.
                            // uid 9: no candidate at all; its old index must not survive.
                            Frame{{{{4, 3, 7u}, {8, 0, 7u}, {9, 5, 7u}}, {}, {}, {}}},
                        });
    ASSERT_TRUE(gmr__share_real_frames(&data));
    for (uint32_t frame = 0; frame < 2; ++frame) gmr__link_sprite_data_frame(&data.compressed_sprite_arrays, frame, &data);
    gmr_sprite_data_arrays* s = &data.compressed_sprite_arrays;
    EXPECT_EQ(Captured(s, 3), 1u);
    EXPECT_EQ(Captured(s, 4), gmr_INVALID);
    EXPECT_EQ(Captured(s, 5), gmr_INVALID);
    // Frame 0 links to frame 1, the last: uid 4 aged 1 has only a younger candidate; uid 8 aged 1
    // finds its particle one frame younger.
    EXPECT_EQ(Captured(s, 0), gmr_INVALID);
    EXPECT_EQ(Captured(s, 2), 4u);
    // Frames out of range are ignored.
    gmr__link_sprite_data_frame(&data.compressed_sprite_arrays, 2, &data);
}

namespace {

struct Segment {
    uint32_t uid;
    uint32_t age;
    uint32_t link;
};

void BuildRibbons(gmr_sprite_data* data, const std::vector<std::vector<Segment>>& frames)
{
    uint32_t total = 0;
    for (const auto& f : frames) total += (uint32_t)f.size();
    gmr_sprite_data_info* info = &data->real_info;
    if (info->frames.size() < frames.size()) {
        ASSERT_TRUE(info->frames.resize((uint32_t)frames.size()));
        memset(info->frames.data, 0, frames.size() * sizeof(gmr_sprite_data_frame));
    }
    info->frame_count = (uint32_t)frames.size();
    ASSERT_TRUE(info->ribbon_frames.resize((uint32_t)frames.size()));
    info->segment_count = total;
    ASSERT_TRUE(gmr__init_sprite_data_soa_64(&data->real_ribbons, &data->real_ribbon_arrays, total));
    data->real_ribbons.current_size = total;
    uint32_t row = 0;
    for (size_t f = 0; f < frames.size(); ++f) {
        info->ribbon_frames.data[f] = gmr_ribbon_data_frame{row, row, (uint32_t)frames[f].size()};
        for (const Segment& s : frames[f]) {
            gmr_ribbon_segment* segment = &data->real_ribbon_arrays.segments[row];
            memset(segment, 0, sizeof(*segment));
            segment->position.x = (float)row;
            segment->previous_link = s.link;
            data->real_ribbon_arrays.captures[row] = gmr_sprite_capture{s.uid, s.age, 0};
            ++row;
        }
    }
}

} // namespace

TEST_F(SpriteLinking, RibbonLinksPreferTheFirstOfEqualCandidates)
{
    BuildRibbons(&data, {
                            {{3, 2, 0u}, {3, 2, 1u}, {4, 0, gmr_INVALID}},
                            {{3, 4, 3u}, {4, 1, 4u}, {5, 0, gmr_INVALID}},
                        });
    ASSERT_TRUE(gmr__share_real_frames(&data));
    EXPECT_EQ(data.compressed_ribbons.data, data.real_ribbons.data);
    gmr__link_ribbon_frames(&data);
    gmr_ribbon_segment* s = data.compressed_ribbon_arrays.segments;
    EXPECT_EQ(s[3].previous_link, 0u) << "equal differences: the first candidate";
    EXPECT_EQ(s[4].previous_link, 2u);
    EXPECT_EQ(s[5].previous_link, gmr_INVALID);
    // Frame 0 against frame 1: uid 3 aged 2 has only a younger candidate.
    EXPECT_EQ(s[0].previous_link, gmr_INVALID);
}

TEST_F(SpriteLinking, RibbonCompressionKeepsNewSegmentsOfTheSpanWeighted)
{
    BuildRibbons(&data, {
                            {{3, 0, gmr_INVALID}},
                            {{3, 1, 1u}, {4, 0, gmr_INVALID}},
                            {{3, 2, 2u}, {4, 1, 3u}},
                            {{3, 3, 4u}, {4, 2, 5u}, {6, 0, gmr_INVALID}},
                        });
    data.playback_speed = 0.5f;
    data.compressed_info.frame_count = 2;
    int progress = -1;
    gmr__compress_ribbon_frames(&data, nullptr, 10.0f, &progress);
    EXPECT_EQ(progress, gmr_sprite_data_progress_compressing_ribbons);
    const gmr_sprite_data_info* c = &data.compressed_info;
    ASSERT_EQ(c->ribbon_frames.size(), 3u);
    EXPECT_EQ(c->segment_count, 5u);
    EXPECT_EQ(c->ribbon_bytes, (uint32_t)data.compressed_ribbons.current_arena_size);
    const gmr_ribbon_data_frame f0 = c->ribbon_frames[0], f1 = c->ribbon_frames[1];
    EXPECT_EQ(f0.first_segment, 0u);
    EXPECT_EQ(f0.segment_count, 2u);
    EXPECT_EQ(f1.first_segment, 2u);
    EXPECT_EQ(f1.segment_start, 2u);
    EXPECT_EQ(f1.segment_count, 3u);
    const gmr_ribbon_data_arrays* r = &data.compressed_ribbon_arrays;
    const float origins[] = {0, 2, 3, 4, 7};
    const float weights[] = {1.0f, 0.5f, 1.0f, 1.0f, 0.5f};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(r->segments[i].position.x, origins[i]) << i;
        EXPECT_FLOAT_EQ(r->weights[i], weights[i]) << i;
    }
    EXPECT_EQ(r->segments[2].previous_link, 0u);
    EXPECT_EQ(r->segments[3].previous_link, 1u);
    EXPECT_EQ(r->segments[4].previous_link, gmr_INVALID);
}

TEST_F(SpriteLinking, SharedArenasAreReleasedOnceWhateverTheOrder)
{
    // Uncompressed data twice over: the second share must give back nothing it does not own,
    // and freeing must release each arena once (the teardown's leak report checks the rest).
    BuildSprites(&data, {Frame{{{{1, 0, gmr_INVALID}}, {}, {}, {}}}});
    BuildRibbons(&data, {{{2, 0, gmr_INVALID}}});
    ASSERT_TRUE(gmr__share_real_frames(&data));
    ASSERT_TRUE(gmr__share_real_frames(&data));
    EXPECT_EQ(data.compressed_sprites.data, data.real_sprites.data);
    EXPECT_NE(data.compressed_info.frames.data, data.real_info.frames.data) << "tables are the copy's own";
    EXPECT_EQ(data.compressed_info.frame_count, 1u);
    gmr_FreeSpriteData(&data);
    gmr_sprite_data zero = {};
    EXPECT_EQ(memcmp(&data, &zero, sizeof(data)), 0) << "freed records are zeroed";
    gmr_FreeSpriteData(&data);
    gmr_FreeSpriteData(nullptr);
}

TEST_F(SpriteLinking, FreeingALibraryFreesItsRecordedSpriteData)
{
    gmr_effect_library* library = gmr_CreateLibrary();
    ASSERT_NE(library, nullptr);
    gmr_sprite_data empty = {};
    gmr_sprite_data* stored = library->sprite_data.insert(42, empty);
    ASSERT_NE(stored, nullptr);
    BuildSprites(stored, {Frame{{{{1, 0, gmr_INVALID}}, {}, {}, {}}}});
    ASSERT_TRUE(gmr__share_real_frames(stored));
    gmr_FreeLibrary(library);
}

TEST(SpriteDataProgress, LabelsFollowTheCodes)
{
    const struct {
        int code;
        const char* label;
    } cases[] = {
        {0, "Calculating Frames"},        {1, "Baking Sprite Data"},        {2, "Linking up sprites"},
        {3, "Linking up ribbons"},        {4, "Compressing Sprite Frames"}, {5, "Compressing Ribbon Frames"},
        {6, nullptr},                     {-1, nullptr},                    {7, nullptr},
    };
    for (const auto& c : cases) {
        const char* label = gmr_SpriteDataProgressLabel(c.code);
        if (c.label) {
            EXPECT_STREQ(label, c.label) << c.code;
        } else {
            EXPECT_EQ(label, nullptr) << c.code;
        }
    }
}

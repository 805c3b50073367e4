// Colour ramps: baking rows in each interpolation mode, bitmap bounds, shared and private rows,
// the packed ramp place in sprite records, and colour graph copies.

#include "graph_fixture.h"

#include <cmath>

namespace {

float HalfToFloat(uint16_t h) {
    const uint32_t exponent = (h >> 10) & 31, mantissa = h & 1023;
    float v = exponent == 0 ? ldexpf((float)mantissa, -24) : ldexpf((float)(mantissa + 1024), (int)exponent - 25);
    if (exponent == 31) v = mantissa ? NAN : INFINITY;
    return (h & 0x8000) ? -v : v;
}

struct Texel {
    float r, g, b, a;
};

class ColorRampTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        MakeWorld();
    }

    gmr_graph_set* Set(const gmr_effect_descriptor* d) { return gmr_GetGraphSet(library, d->property_graph_set); }

    static void SetNodes(gmr_graph* graph, std::initializer_list<std::pair<float, float>> nodes) {
        gmr_FreeGraphNodes(graph);
        for (auto [frame, value] : nodes) gmr_AddGraphNodeValues(graph, frame, value, 0, 0, 0, 0, 0);
    }

    // Red, green, blue, alpha (blend factor) and heat response of an emitter or ribbon.
    gmr_graph* Channel(const gmr_effect_descriptor* d, uint32_t channel) {
        static const uint32_t particle[5] = {31, 32, 33, 34, 39}, ribbon_slots[5] = {13, 14, 15, 16, 21};
        return gmr_GetAttributeGraph(d, d->type == gmr_descriptor_particle_emitter ? particle[channel] : ribbon_slots[channel]);
    }

    Texel Read(int32_t id, uint32_t k) {
        const uint32_t bitmap = ((uint32_t)id >> 16) & 0x7FFF, row = (uint32_t)id & 0xFFFF;
        const uint8_t* pixels = (const uint8_t*)library->color_ramp_bitmaps.data[bitmap].pixels;
        uint16_t h[4];
        memcpy(h, pixels + row * 2048 + k * 8, sizeof(h));
        return {HalfToFloat(h[0]), HalfToFloat(h[1]), HalfToFloat(h[2]), HalfToFloat(h[3])};
    }
    Texel Read(const gmr_effect_descriptor* d, uint32_t k) { return Read(Set(d)->color_ramp_id, k); }
};

}  // namespace

TEST_F(ColorRampTest, LinearBakeTexelsFollowAgeAndTheLastTexelHoldsTheEnds) {
    SetNodes(Channel(emitter, 0), {{0, 0}, {1, 1}});
    SetNodes(Channel(emitter, 1), {{0, 0.5f}});
    SetNodes(Channel(emitter, 2), {{0, 0}, {0.5f, 1}, {1, 0.25f}});
    SetNodes(Channel(emitter, 3), {{0, 1}, {1, 0}});
    SetNodes(Channel(emitter, 4), {{0, 2}});
    gmr_RebuildColorRamps(library);

    ASSERT_EQ(library->color_ramp_bitmaps.current_size, 1u);
    const gmr_color_ramp_bitmap& bitmap = library->color_ramp_bitmaps.data[0];
    EXPECT_EQ(bitmap.width, 256u);
    EXPECT_EQ(bitmap.height, 256u);
    EXPECT_EQ(bitmap.bytes_per_texel, 8u);
    EXPECT_EQ(bitmap.one, 1u);
    EXPECT_EQ(bitmap.bytes_per_row, 2048u);
    EXPECT_EQ(bitmap.byte_size, 524288u);
    EXPECT_EQ((uintptr_t)bitmap.pixels % 16, 0u);

    for (uint32_t k : {0u, 64u, 128u, 200u, 254u}) {
        const float x = k / 256.0f;
        const Texel t = Read(emitter, k);
        EXPECT_NEAR(t.r, 2 * x, 2e-3f) << k;
        EXPECT_NEAR(t.g, 1.0f, 1e-3f) << k;
        EXPECT_NEAR(t.b, 2 * (x <= 0.5f ? 2 * x : 1 - 1.5f * (x - 0.5f)), 4e-3f) << k;
        EXPECT_NEAR(t.a, 1 - x, 1e-3f) << k;
    }
    const Texel last = Read(emitter, 255);
    EXPECT_EQ(last.r, 2.0f);
    EXPECT_EQ(last.g, 1.0f);
    EXPECT_EQ(last.b, 0.5f);
    EXPECT_EQ(last.a, 0.0f);
}

TEST_F(ColorRampTest, HslHueTakesTheShortWayRound) {
    // Hue 0.9 (rose, (1, 0, 0.6)) to hue 0.1 (orange, (1, 0.6, 0)), full saturation.
    SetNodes(Channel(emitter, 0), {{0, 1}, {1, 1}});
    SetNodes(Channel(emitter, 1), {{0, 0}, {1, 0.6f}});
    SetNodes(Channel(emitter, 2), {{0, 0.6f}, {1, 0}});
    Set(emitter)->color_interpolation_mode = gmr_color_mode_hsl;
    gmr_RebuildColorRamps(library);
    const Texel start = Read(emitter, 0), middle = Read(emitter, 128);
    EXPECT_NEAR(start.r, 1, 1e-3f);
    EXPECT_NEAR(start.b, 0.6f, 1e-3f);
    // Half-way the hue is 0 (pure red), not 0.5 (cyan).
    EXPECT_NEAR(middle.r, 1, 1e-3f);
    EXPECT_NEAR(middle.g, 0, 1e-2f);
    EXPECT_NEAR(middle.b, 0, 1e-2f);
    const Texel quarter = Read(emitter, 64);  // hue 0.95: blue is half of red
    EXPECT_NEAR(quarter.b, 0.3f, 1e-2f);
    EXPECT_NEAR(quarter.g, 0, 1e-2f);
}

TEST_F(ColorRampTest, OklchStopsKeepTheirColours) {
    SetNodes(Channel(emitter, 0), {{0, 0.8f}, {1, 0.2f}});
    SetNodes(Channel(emitter, 1), {{0, 0.3f}});
    SetNodes(Channel(emitter, 2), {{0, 0.1f}, {0.5f, 0.5f}, {1, 0.9f}});
    Set(emitter)->color_interpolation_mode = gmr_color_mode_oklch;
    gmr_RebuildColorRamps(library);
    const Texel start = Read(emitter, 0), middle = Read(emitter, 128);
    EXPECT_NEAR(start.r, 0.8f, 2e-3f);
    EXPECT_NEAR(start.g, 0.3f, 2e-3f);
    EXPECT_NEAR(start.b, 0.1f, 2e-3f);
    // 0.5 is a stop (from the blue graph), so the texel there is the graphs' colour.
    EXPECT_NEAR(middle.r, 0.5f, 2e-3f);
    EXPECT_NEAR(middle.g, 0.3f, 2e-3f);
    EXPECT_NEAR(middle.b, 0.5f, 2e-3f);
    for (uint32_t k = 0; k < 256; ++k) {
        const Texel t = Read(emitter, k);
        EXPECT_GE(t.r, 0.0f);
        EXPECT_LE(t.b, 1.0f);
    }
}

TEST_F(ColorRampTest, LinearRgbBlendsInLinearLight) {
    SetNodes(Channel(emitter, 0), {{0, 0}, {1, 1}});
    Set(emitter)->color_interpolation_mode = gmr_color_mode_linear_rgb;
    gmr_RebuildColorRamps(library);
    EXPECT_NEAR(Read(emitter, 128).r, 0.7354f, 2e-3f);
    Set(emitter)->color_interpolation_mode = gmr_color_mode_linear_srgb;
    gmr_RebuildColorRamps(library);
    EXPECT_NEAR(Read(emitter, 128).r, 0.5f, 1e-3f);
}

TEST_F(ColorRampTest, RibbonWithoutColourNodesIsBlackWithItsBlendFactor) {
    for (uint32_t c = 0; c < 3; ++c) gmr_FreeGraphNodes(Channel(ribbon, c));
    SetNodes(Channel(ribbon, 3), {{0, 0.25f}});
    gmr_RebuildColorRamps(library);
    for (uint32_t k : {0u, 100u, 255u}) {
        const Texel t = Read(ribbon, k);
        EXPECT_EQ(t.r, 0.0f);
        EXPECT_EQ(t.g, 0.0f);
        EXPECT_EQ(t.b, 0.0f);
        EXPECT_EQ(t.a, 0.25f);
    }
    for (uint32_t mode : {1u, 2u}) {
        Set(ribbon)->color_interpolation_mode = mode;
        gmr_RebuildColorRamps(library);
        EXPECT_EQ(Read(ribbon, 50).r, 0.0f);
        EXPECT_EQ(Read(ribbon, 50).a, 0.25f);
    }
}

TEST_F(ColorRampTest, TexelsPastTheBitmapAreSkipped) {
    // A one-row bitmap with guard bytes after it.
    std::vector<uint8_t> storage(2048 + 64, 0xAB);
    gmr_color_ramp_bitmap bitmap = {256, 1, 8, 1, 2048, 2048, storage.data()};
    gmr__compile_color_ramp(Set(emitter), &bitmap, 1);
    for (uint8_t byte : storage) ASSERT_EQ(byte, 0xAB);
    gmr__compile_color_ramp(Set(emitter), &bitmap, 0);
    EXPECT_NE(storage[0], 0xAB);
    for (uint32_t i = 2048; i < storage.size(); ++i) ASSERT_EQ(storage[i], 0xAB);
    // Sets without colour graphs bake nothing.
    gmr__compile_color_ramp(gmr_GetGraphSet(library, effect->property_graph_set), &bitmap, 0);
}

TEST_F(ColorRampTest, IdenticalRampsShareARowUntilOneIsEdited) {
    gmr_effect_descriptor* twin = AddEmitter(effect, "Twin");
    gmr__reset_emitter_graphs(twin, 1);
    gmr_RebuildColorRamps(library);
    EXPECT_EQ(library->next_color_ramp_slot, 1u);  // emitter, ribbon and twin all default
    EXPECT_EQ(Set(twin)->color_ramp_id, Set(emitter)->color_ramp_id);
    EXPECT_EQ((uint32_t)Set(emitter)->color_ramp_id & 0x80000000u, 0u);

    SetNodes(Channel(twin, 0), {{0, 0.5f}});
    EXPECT_TRUE(gmr_UpdateColorRamp(library, twin->property_graph_set));
    const int32_t own = Set(twin)->color_ramp_id;
    EXPECT_NE((uint32_t)own & 0x80000000u, 0u);
    EXPECT_EQ((uint32_t)own & 0xFFFF, 1u);
    EXPECT_NEAR(Read(twin, 10).r, 0.5f, 1e-3f);
    EXPECT_NEAR(Read(emitter, 10).r, 1.0f, 1e-3f);  // the shared row is untouched

    // Further edits re-bake the private row in place.
    SetNodes(Channel(twin, 0), {{0, 0.75f}});
    EXPECT_FALSE(gmr_UpdateColorRamp(library, twin->property_graph_set));
    EXPECT_EQ(Set(twin)->color_ramp_id, own);
    EXPECT_NEAR(Read(twin, 10).r, 0.75f, 1e-3f);
    EXPECT_EQ(library->next_color_ramp_slot, 2u);

    gmr_UpdateChildColorRampIndexes(effect);
    EXPECT_EQ(gmr_GetEmitterSpriteProperties(twin)->color_ramp, 1u);
    EXPECT_FALSE(gmr_UpdateChildColorRamps(emitter));  // only effects
    EXPECT_TRUE(gmr_UpdateChildColorRamps(effect));     // emitter and ribbon leave the shared row
    EXPECT_EQ(library->next_color_ramp_slot, 4u);
    EXPECT_FALSE(gmr_UpdateColorRamp(library, 0xFFFFFFFFu));

    // The rebuild shares rows again by content.
    gmr_RebuildColorRamps(library);
    EXPECT_EQ(library->next_color_ramp_slot, 2u);
}

// The key covers everything a bake reads: heat response and interpolation mode split rows too.
TEST_F(ColorRampTest, RampsThatBakeDifferentlyNeverShare) {
    gmr_effect_descriptor* other = AddEmitter(effect, "Other");
    gmr__reset_emitter_graphs(other, 1);
    const uint64_t same = gmr__hash_color_ramp_graphs(Set(emitter));
    EXPECT_EQ(gmr__hash_color_ramp_graphs(Set(other)), same);
    SetNodes(Channel(other, 4), {{0, 3}});
    EXPECT_NE(gmr__hash_color_ramp_graphs(Set(other)), same);
    SetNodes(Channel(other, 4), {{0, 1}});
    Set(other)->color_interpolation_mode = gmr_color_mode_hsl;
    EXPECT_NE(gmr__hash_color_ramp_graphs(Set(other)), same);
    Set(other)->color_interpolation_mode = 0;
    Channel(other, 3)->flags |= gmr_graph_enable_oscillator;
    EXPECT_NE(gmr__hash_color_ramp_graphs(Set(other)), same);
    Channel(other, 3)->flags &= ~(uint32_t)gmr_graph_enable_oscillator;
    // A node moved from the red graph to the green one is a different ramp.
    SetNodes(Channel(other, 0), {{0, 1}, {0.5f, 1}});
    SetNodes(Channel(emitter, 1), {{0, 1}, {0.5f, 1}});
    EXPECT_NE(gmr__hash_color_ramp_graphs(Set(other)), gmr__hash_color_ramp_graphs(Set(emitter)));
}

TEST_F(ColorRampTest, RowsSpillIntoNewBitmapsAndPackIntoSpriteRecords) {
    int32_t id = 0;
    for (uint32_t i = 0; i < 258; ++i) id = gmr__store_compiled_graph_lookups(library, Set(emitter));
    EXPECT_EQ(id, (1 << 16) | 1);
    EXPECT_EQ(library->color_ramp_bitmaps.current_size, 2u);
    Set(emitter)->color_ramp_id = (int32_t)((uint32_t)id | 0x80000000u);
    gmr_UpdateEmitterColorRampIndex(emitter);
    EXPECT_EQ(gmr_GetEmitterSpriteProperties(emitter)->color_ramp, 257u);
    gmr_UpdateEmitterColorRampIndex(ribbon);  // ribbons keep no sprite record: nothing happens
    EXPECT_EQ(gmr__store_compiled_graph_lookups(nullptr, Set(emitter)), -1);
}

// A library's bitmap is cleared only as far as its rows are handed out: whatever its memory held
// before, every row not baked reads as transparent black once the bitmap is given out.
TEST_F(ColorRampTest, RowsNotBakedReadAsTransparentBlackWhateverTheMemoryHeld) {
    void* stale = gmr_AllocateAligned(GMR_COLOR_RAMP_BYTES, 16);
    ASSERT_NE(stale, nullptr);
    memset(stale, 0xAB, GMR_COLOR_RAMP_BYTES);
    gmr_AllocatorFree(gmr_GetAllocator(), stale);
    gmr_RebuildColorRamps(library);
    // A set without colour graphs takes a row and bakes nothing into it.
    const int32_t plain = gmr__store_compiled_graph_lookups(library, gmr_GetGraphSet(library, effect->property_graph_set));
    ASSERT_GE(plain, 0);
    const uint32_t used = library->next_color_ramp_slot, emitter_row = (uint32_t)Set(emitter)->color_ramp_id & 0xFFFF;
    ASSERT_LT(used, GMR_COLOR_RAMP_HEIGHT);

    const gmr_color_ramp_bitmap* bitmap = gmr_GetColorRampBitmap(library, 0);
    ASSERT_NE(bitmap, nullptr);
    auto row_is_zero = [&](uint32_t row) {
        const uint8_t* p = (const uint8_t*)bitmap->pixels + (uint64_t)row * GMR_COLOR_RAMP_ROW_BYTES;
        for (uint32_t i = 0; i < GMR_COLOR_RAMP_ROW_BYTES; ++i)
            if (p[i]) return false;
        return true;
    };
    EXPECT_FALSE(row_is_zero(emitter_row));
    EXPECT_TRUE(row_is_zero((uint32_t)plain & 0xFFFF));
    for (uint32_t row = used; row < GMR_COLOR_RAMP_HEIGHT; ++row) ASSERT_TRUE(row_is_zero(row)) << "row " << row;

    // A row handed out after the bitmap was given out is baked as any other.
    const int32_t later = gmr__store_compiled_graph_lookups(library, Set(emitter));
    ASSERT_EQ((uint32_t)later, used);
    EXPECT_FALSE(row_is_zero(used));
    EXPECT_EQ(memcmp((const uint8_t*)bitmap->pixels + (uint64_t)used * GMR_COLOR_RAMP_ROW_BYTES,
                     (const uint8_t*)bitmap->pixels + (uint64_t)emitter_row * GMR_COLOR_RAMP_ROW_BYTES,
                     GMR_COLOR_RAMP_ROW_BYTES),
              0);
}

TEST_F(ColorRampTest, ColourGraphCopiesBetweenSetKinds) {
    SetNodes(Channel(emitter, 0), {{0, 0.1f}, {0.5f, 0.2f}});
    SetNodes(Channel(emitter, 2), {{0, 0.3f}});
    gmr_CopyColorGraphs(Set(emitter), Set(ribbon), gmr_graph_set_emitter, gmr_graph_set_ribbon);
    EXPECT_EQ(Values(Channel(ribbon, 0)), (std::vector<float>{0.1f, 0.2f}));
    EXPECT_EQ(Values(Channel(ribbon, 2)), (std::vector<float>{0.3f}));
    EXPECT_GT(Channel(ribbon, 0)->next_node_id, N(Channel(ribbon, 0), 1).id);
    EXPECT_EQ(Channel(ribbon, 3)->nodes[0].value, 0.0f);  // blend factor untouched

    gmr_CopyGraphTriple(Channel(ribbon, 2), Channel(ribbon, 2), Channel(ribbon, 2), Channel(emitter, 0),
                        Channel(emitter, 1), Channel(emitter, 2));
    for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(Values(Channel(emitter, c)), (std::vector<float>{0.3f}));
}

// Ribbon records byte for byte (the renderer reads them as they are), the packed segment words,
// and the buffer sizes a host allocates from the set-up capacities.

#include "stage_fixture.h"
#include "gmr_ribbon_internal.h"

#include <bit>
#include <math.h>
#include <vector>

namespace {

// Expected bytes written at the offsets of the renderer format, independently of the structs.
struct Golden {
    // The buffer starts as zeros, so a byte that no put covers has to be zero in the record as
    // well, padding included.
    explicit Golden(size_t size) : bytes(size, 0) {}
    // T decides how many bytes are written, which is why callers use suffixes and casts such as
    // 96u or (uint16_t)3. ASSERT_LE returns from put alone: a put past the end fails the test and
    // writes nothing, and the test goes on with its next line.
    template <class T> void put(size_t offset, T value)
    {
        ASSERT_LE(offset + sizeof(T), bytes.size());
        memcpy(bytes.data() + offset, &value, sizeof(T));
    }
    std::vector<uint8_t> bytes;
};

// Copies the object's raw bytes, so padding takes part in the comparison. A size below sizeof(T)
// limits it to the leading part of a record; it must not be larger than the record.
template <class T> std::vector<uint8_t> BytesOf(const T& record, size_t size = sizeof(T))
{
    std::vector<uint8_t> bytes(size);
    memcpy(bytes.data(), &record, size);
    return bytes;
}

} // namespace

TEST(RibbonRecords, SegmentAndPathPointBytes)
{
    gmr_ribbon_segment segment;
    // Filling with 0xCD makes a byte that no assignment below reaches show up as a mismatch
    // against the golden zeros.
    memset(&segment, 0xCD, sizeof(segment));
    segment.position = {1.5f, -2.0f, 3.25f};
    segment.normalized_age = 0.5f;
    segment.base_width = 7.0f;
    segment.first_path_point = 96;
    segment.flags = 3;
    segment.previous_link = 0xAABBCCDDu;
    segment.orientation = 0x7FFF000100020003ull;
    segment.gpu_emitter = 12;
    // The second argument carries the bitmap from bit 16 up and the row in its low byte; here the
    // word comes out as 0x09020005.
    segment.shape_word = gmr__ribbon_shape_word(5, (2 << 16) | 9);
    segment.intensity_word = 0x11112222u;
    segment.alpha_word = 0x33334444u;
    segment.uid = 0xDEADBEEFu;
    segment.effect_word = 77;

    Golden golden(64);
    golden.put(0, 1.5f), golden.put(4, -2.0f), golden.put(8, 3.25f);
    golden.put(12, 0.5f);
    golden.put(16, 7.0f);
    golden.put(20, 96u);
    golden.put(24, 3u);
    golden.put(28, 0xAABBCCDDu);
    // On a little-endian machine the low 16 bits of the orientation come first: 0x7FFF000100020003
    // is stored as 3, 2, 1, 0x7FFF.
    golden.put(32, (uint16_t)3), golden.put(34, (uint16_t)2), golden.put(36, (uint16_t)1), golden.put(38, (uint16_t)0x7FFF);
    golden.put(40, 12u);
    // Frame 5 in bits 0-12, bitmap 2 in bits 16-23, row 9 in bits 24-31.
    golden.put(44, 5u | 2u << 16 | 9u << 24);
    golden.put(48, 0x11112222u);
    golden.put(52, 0x33334444u);
    golden.put(56, 0xDEADBEEFu);
    golden.put(60, 77u);
    EXPECT_EQ(BytesOf(segment), golden.bytes);

    gmr_ribbon_path_point point = {1.0f, 2.0f, 3.0f, 0.0f};
    Golden point_golden(16);
    point_golden.put(0, 1.0f), point_golden.put(4, 2.0f), point_golden.put(8, 3.0f), point_golden.put(12, 0.0f);
    EXPECT_EQ(BytesOf(point), point_golden.bytes);
}

TEST(RibbonRecords, BucketConstantBlockBytes)
{
    gmr_ribbon_bucket bucket;
    // Clearing first matters because the golden expects zeros where nothing is assigned below, at
    // offsets 12, 44 to 103 and 116.
    memset((void*)&bucket, 0, sizeof(bucket));
    bucket.camera_position = {4.0f, 5.0f, 6.0f};
    bucket.segment_count = 32;
    bucket.mesh_steps = 1;
    bucket.first_index = 100;
    bucket.first_vertex = 200;
    bucket.segments_in_range = 3;
    bucket.first_segment = 9;
    // This is minus 16 in 32-bit two's complement, so the shift has to survive as an unsigned bit
    // pattern.
    bucket.path_point_shift = 0xFFFFFFF0u;
    bucket.vertices_per_step = 4;
    bucket.triangles_per_step = 4;
    bucket.indexes_per_step = 12;
    // The counts agree with each other: 4 triangles of 3 indexes make 12 per step, and 32 segments
    // with one step each make 384.
    bucket.indexes_per_segment = 384;

    Golden golden(124);
    golden.put(0, 4.0f), golden.put(4, 5.0f), golden.put(8, 6.0f);
    golden.put(16, 32u), golden.put(20, 1u), golden.put(24, 100u), golden.put(28, 200u);
    golden.put(32, 3u), golden.put(36, 9u), golden.put(40, 0xFFFFFFF0u);
    golden.put(104, 4u), golden.put(108, 4u), golden.put(112, 12u), golden.put(116, 0u), golden.put(120, 384u);
    // The comparison covers just the first 124 bytes of the bucket; whatever follows them in the
    // struct is not checked here.
    EXPECT_EQ(BytesOf(bucket, 124), golden.bytes);
}

TEST(RibbonRecords, GpuEmitterRecordBytes)
{
    gmr_gpu_emitter_state record;
    memset((void*)&record, 0, sizeof(record));
    record.rotation = 0x0102030405060708ull;
    record.graph_index = 11;
    record.shader_type = 2;
    record.position = {1.0f, 2.0f, 3.0f};
    record.age = 250.0f;
    record.previous_position = {4.0f, 5.0f, 6.0f};
    record.morph_path_point_start = 64;
    for (int i = 0; i < 4; ++i) record.noise[i] = 0.5f + (float)i;
    record.fixed_angle_normal = {0.0f, 1.0f, 0.0f};
    record.path_point_count = 32;
    record.noise_word = 1 << 4 | 2;
    record.lag_time = 150.0f;
    record.lag_span = 160.0f;
    record.effect_word = 99;
    // The arrays sit back to back: 48 floats from offset 96 end at 288, where the rotations begin,
    // and 16 rotations of 8 bytes end at 416, the size of the record.
    for (int i = 0; i < 48; ++i) record.lag_positions[i] = (float)i;
    for (int i = 0; i < 16; ++i) record.lag_rotations[i] = 0x1000u + (uint64_t)i;

    Golden golden(416);
    golden.put(0, 0x0102030405060708ull);
    golden.put(8, 11u), golden.put(12, 2u);
    golden.put(16, 1.0f), golden.put(20, 2.0f), golden.put(24, 3.0f), golden.put(28, 250.0f);
    golden.put(32, 4.0f), golden.put(36, 5.0f), golden.put(40, 6.0f), golden.put(44, 64u);
    for (int i = 0; i < 4; ++i) golden.put(48 + 4 * i, 0.5f + (float)i);
    golden.put(64, 0.0f), golden.put(68, 1.0f), golden.put(72, 0.0f), golden.put(76, 32u);
    golden.put(80, 0x12u), golden.put(84, 150.0f), golden.put(88, 160.0f), golden.put(92, 99u);
    for (int i = 0; i < 48; ++i) golden.put(96 + 4 * i, (float)i);
    for (int i = 0; i < 16; ++i) golden.put(288 + 8 * i, (uint64_t)0x1000u + (uint64_t)i);
    EXPECT_EQ(BytesOf(record), golden.bytes);
}

// The expected values fit a scale of 32767 / 128, about 255.99, cut toward zero: 1.0 gives 255,
// -1.0 gives -255 and 0.004 gives 1. Results outside the signed 16-bit range stop at 32767 or
// -32768, and NaN becomes 0.
TEST(RibbonRecords, OvertimeValuesSaturateToTheSignedField)
{
    struct Case {
        float value;
        uint16_t field;
    } cases[] = {
        {0.0f, 0x0000}, {1.0f, 255},          {-1.0f, (uint16_t)-255}, {128.0f, 32767},
        {-128.0f, (uint16_t)-32767},          {200.0f, 32767},         {-1e9f, 0x8000},
        {INFINITY, 32767}, {NAN, 0},          {0.004f, 1},
    };
    // The field is compared as an unsigned 32-bit value, so a negative result must not spill its
    // sign into the upper half: -1.0 has to give 0x0000FF01.
    for (const Case& c : cases)
        EXPECT_EQ(gmr__pack_ribbon_overtime(c.value), (uint32_t)c.field) << "value " << c.value;
    // The first value takes the low half and the second the high half, each saturated by itself.
    EXPECT_EQ(gmr__pack_ribbon_overtime_pair(1.0f, 500.0f), 255u | 32767u << 16);
}

TEST(RibbonRecords, ShapeWordKeepsFieldsApart)
{
    // Frames beyond 13 bits never reach the ramp's bitmap byte, and the ownership bit of a ramp
    // id never reaches the row byte.
    EXPECT_EQ(gmr__ribbon_shape_word(0x3FFF, 0), 0x1FFFu);
    // Comes out as 0xC8070003: frame 3, bitmap 7, row 200.
    EXPECT_EQ(gmr__ribbon_shape_word(3, (int32_t)(0x80000000u | 7u << 16 | 200u)), 3u | 7u << 16 | 200u << 24);
    // Below 256 bitmaps the layout equals (frame) | (ramp << 24) | (ramp & 0x7FFF0000).
    const uint32_t ramp = 5u << 16 | 17u;
    // Shifting the ramp left by 24 pushes its bitmap out of the word and leaves row 17 on top,
    // while the mask keeps bitmap 5 in place: 0x11050028.
    EXPECT_EQ(gmr__ribbon_shape_word(40, (int32_t)ramp), 40u | ramp << 24 | (ramp & 0x7FFF0000u));
}

class RibbonBufferSizes : public StageTest
{
};

TEST_F(RibbonBufferSizes, StageSizesAndTotals)
{
    // These checks must run before the first MakeStage, because the totals are sums over the live
    // stages. A null stage counts as zero bytes.
    EXPECT_EQ(gmr_GetTotalRibbonSegmentsSize(), 0u);
    EXPECT_EQ(gmr_GetTotalRibbonInstancesSize(), 0u);
    EXPECT_EQ(gmr_GetTotalRibbonIndexBufferSize(), 0u);
    EXPECT_EQ(gmr_GetTotalRibbonVertexBufferSize(0), 0u);
    EXPECT_EQ(gmr_GetStageRibbonInstancesSize(nullptr), 0u);
    EXPECT_EQ(gmr_GetStageRibbonVertexBufferSize(nullptr, 32), 0u);
    // The non-zero start values show that the call overwrites the totals instead of adding to
    // them.
    gmr_ribbon_totals totals = {1, 2, 3};
    EXPECT_EQ(gmr_GetTotalRibbonCounts(&totals), &totals);
    EXPECT_EQ(totals.path_point_bytes + totals.segment_bytes + totals.gpu_emitter_bytes, 0u);

    setup.max_ribbons = 100;
    setup.ribbon_segment_count = 8;
    setup.max_ribbon_segments = 50;
    gmr_stage* a = MakeStage();
    // Setup is changed between the two calls, so the rows below also show that stage a keeps the
    // capacities it was made with.
    setup.max_ribbons = 10;
    setup.ribbon_segment_count = 32;
    setup.max_ribbon_segments = 5;
    gmr_stage* b = MakeStage();

    // Sizes follow from the capacities: 16 bytes per ribbon instance, 12 four-byte indexes per
    // segment, and two vertices per segment plus two more per ribbon. Stage a thus needs 1600,
    // 38400 and, at 32 bytes a vertex, 18 * 100 * 32 = 57600 bytes. A vertex size of 0 means 32.
    struct Row {
        gmr_stage* stage;
        uint64_t instances, indexes, vertices_default, vertices_48;
    } rows[] = {
        {a, 100 * 16, 100 * 8 * 12 * 4, (8 * 2 + 2) * 100 * 32, (8 * 2 + 2) * 100 * 48},
        {b, 10 * 16, 10 * 32 * 12 * 4, (32 * 2 + 2) * 10 * 32, (32 * 2 + 2) * 10 * 48},
    };
    uint64_t instances = 0, indexes = 0, vertices = 0;
    for (const Row& row : rows) {
        EXPECT_EQ(gmr_GetStageRibbonInstancesSize(row.stage), row.instances);
        EXPECT_EQ(gmr_GetStageRibbonIndexBufferSize(row.stage), row.indexes);
        EXPECT_EQ(gmr_GetStageRibbonVertexBufferSize(row.stage, 0), row.vertices_default);
        EXPECT_EQ(gmr_GetStageRibbonVertexBufferSize(row.stage, 48), row.vertices_48);
        instances += row.instances, indexes += row.indexes, vertices += row.vertices_default;
    }
    EXPECT_EQ(gmr_GetTotalRibbonSegmentsSize(), (50u + 5u) * 64u);
    EXPECT_EQ(gmr_GetTotalRibbonInstancesSize(), instances);
    EXPECT_EQ(gmr_GetTotalRibbonIndexBufferSize(), indexes);
    EXPECT_EQ(gmr_GetTotalRibbonVertexBufferSize(0), vertices);
    EXPECT_EQ(gmr_GetTotalRibbonVertexBufferSize(32), vertices);

    // The step's requirement counters of every stage are summed.
    a->ribbon_requirements[0] = 160, a->ribbon_requirements[1] = 128, a->ribbon_requirements[2] = 416;
    b->ribbon_requirements[0] = 16, b->ribbon_requirements[1] = 64, b->ribbon_requirements[2] = 832;
    EXPECT_EQ(gmr_GetTotalRibbonCounts(&totals), &totals);
    // The three counters are, in order, bytes of path points, segments and GPU emitters: 160 + 16,
    // 128 + 64 and 416 + 832.
    EXPECT_EQ(totals.path_point_bytes, 176u);
    EXPECT_EQ(totals.segment_bytes, 192u);
    EXPECT_EQ(totals.gpu_emitter_bytes, 1248u);
    EXPECT_EQ(gmr_GetTotalRibbonCounts(nullptr), nullptr);
    gmr_FreeStage(a);
    gmr_FreeStage(b);
    // A freed stage no longer counts, so the total is back to zero.
    EXPECT_EQ(gmr_GetTotalRibbonInstancesSize(), 0u);
}

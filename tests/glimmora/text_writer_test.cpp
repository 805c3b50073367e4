// The writers of the library text: number formats, the lines and order of every property block,
// path nodes, forces, graph lines and graph text for a change history.

#include "text_fixture.h"

#include <random>

namespace {

// Checks the text output by comparing it with exact strings, so a change in spelling, order or
// number form fails a test. The number tests work on bare character buffers: fixed cases first,
// then seeded random bit patterns checked against printf or the library's own reader. The other
// tests share a fixture with one effect, one emitter and one ribbon emitter. They set a few
// fields, run a writer on a stream and read the result through the helpers here. Writers append to
// the stream, so it must be freed before a test starts a new text. A stream's size counts its
// closing zero byte, which is dropped here; an empty stream gives an empty string.
std::string Str(const gmr_stream &stream) { return std::string(stream.data, stream.size ? stream.size - 1 : 0); }

// The keys of a block of key=value lines, in order.
std::vector<std::string> Keys(const std::string &text) {
    // A line without '=' is kept whole, because find() then returns npos and substr() takes
    // everything. The path test relies on this to see its node lines among the keys.
    std::vector<std::string> keys;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) keys.push_back(line.substr(0, line.find('=')));
    return keys;
}

// Compares the key together with its '=', so asking for "single" does not stop at
// "single_shot_limit=0". The first matching line wins, and a missing key gives "<absent>", which
// differs from a key that is there with an empty value.
std::string Value(const std::string &text, const std::string &key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    return "<absent>";
}

// Gives each test a new library and an empty stream. The emitter and the ribbon are both children
// of the one effect, so the effect has to be added first.
class TextWriterTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        // The stream must start zeroed: writers add to what it holds, and TearDown frees it even
        // when a test wrote nothing.
        memset((void *)&stream, 0, sizeof(stream));
        library = gmr_CreateLibrary();
        effect = AddEffect(library, "Effect");
        emitter = AddEmitter(effect, "Emitter");
        ribbon = AddEmitter(effect, "Ribbon", gmr_descriptor_ribbon_emitter);
    }
    void TearDown() override {
        gmr__stream_free(&stream);
        TextTest::TearDown();
    }

    gmr_stream stream;
    gmr_effect_library *library = nullptr;
    gmr_effect_descriptor *effect = nullptr;
    gmr_effect_descriptor *emitter = nullptr;
    gmr_effect_descriptor *ribbon = nullptr;
};

TEST(TextNumbers, FixedSixDecimalsMatchPrintfByteForByte) {
    char ours[GMR__NUMBER_CAPACITY], theirs[GMR__NUMBER_CAPACITY];
    // Picks the edges of the format: a negative zero and a tiny negative that both print as
    // "-0.000000", values near half of the last decimal, the smallest subnormal, and 2^32, one
    // past the 32-bit integers. -3.4e38f is the longest, with a sign, 39 digits, a point and six
    // decimals: 47 characters, so the buffers need at least 48 bytes.
    const float cases[] = {0.0f, -0.0f, 1.0f, -0.5f, 0.0000005f, -0.0000004f, 2.5e-6f, 0.1f, 123456.789f, 3.4e38f,
                           -3.4e38f, 8.9e12f, 9.1e12f, 1e-45f, 4294967296.0f};
    for (float v : cases) {
        gmr__format_f6(ours, v);
        snprintf(theirs, sizeof(theirs), "%f", (double)v);
        EXPECT_STREQ(ours, theirs) << "value " << v;
    }
    // The fixed seed makes every run test the same values, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 200000; ++i) {
        // On odd rounds the mask keeps the sign and mantissa bits and the exponent field is
        // redrawn from 100 to 159. Less the bias of 127 that is 2^-27 to 2^32, so magnitudes run
        // from about 7.5e-9 to just under 8.6e9. Even rounds keep the raw bits.
        uint32_t bits = rng();
        // Spread over every magnitude, then also over the values a library really holds.
        if (i & 1) bits = (bits & 0x807FFFFFu) | ((100u + rng() % 60u) << 23);
        float v;
        memcpy(&v, &bits, sizeof(v));
        // Raw bits with an exponent field of 255 are infinities or NaNs, which these checks leave
        // out.
        if (!std::isfinite(v)) continue;
        gmr__format_f6(ours, v);
        snprintf(theirs, sizeof(theirs), "%f", (double)v);
        // ASSERT ends the test at the first mismatch instead of flooding the log, and the hex bits
        // name the exact float where a rounded decimal might not.
        ASSERT_STREQ(ours, theirs) << "value bits " << std::hex << bits;
    }
}

// Floats are written as "%f" where six decimals keep them, and in the shortest fixed form that
// reads back to the same float where they would not.
TEST(TextNumbers, FloatsReadBackToTheSameValue) {
    // 0.1f stays at six decimals because "0.100000" reads back to the same float. 1e-7f would
    // become "0.000000" and 1.0000001f would become "1.000000", so both need the longer form.
    const std::pair<float, const char *> cases[] = {
        {0.5f, "0.500000"},        {1.0f, "1.000000"},        {-0.0f, "-0.000000"},  {0.1f, "0.100000"},
        {1e-7f, "0.0000001"},      {0.1234567f, "0.1234567"}, {-2.5e-7f, "-0.00000025"},
        {1.0000001f, "1.0000001"}, {16777216.0f, "16777216.000000"},
    };
    for (auto [value, expected] : cases) {
        char text[GMR__NUMBER_CAPACITY];
        gmr__format_float(text, value);
        EXPECT_STREQ(text, expected);
    }
    std::mt19937 rng(11);
    for (int i = 0; i < 200000; ++i) {
        uint32_t bits = rng();
        if (i & 1) bits = (bits & 0x807FFFFFu) | ((100u + rng() % 60u) << 23);
        float v, back = 0.0f;
        memcpy(&v, &bits, sizeof(v));
        if (!std::isfinite(v)) continue;
        char text[GMR__NUMBER_CAPACITY], path[GMR__NUMBER_CAPACITY];
        gmr__format_float(text, v);
        // The path form is written from the same float, so both formats are held to the same
        // promise of an exact round trip.
        gmr__format_path_coordinate(path, v);
        ASSERT_TRUE(gmr__parse_whole_float(text, &back)) << text;
        // Compares bytes and not values, since -0.0f == 0.0f would hide a lost sign.
        ASSERT_EQ(memcmp(&back, &v, sizeof(v)), 0) << text;
        ASSERT_TRUE(gmr__parse_whole_float(path, &back)) << path;
        ASSERT_EQ(memcmp(&back, &v, sizeof(v)), 0) << path;
    }
}

// The writer decides whether six decimals read back without reading its text: that decision must
// be the reader's on every float, or a value changes form between writes.
TEST(TextNumbers, SixDecimalsAreKeptExactlyWhenTheReaderTakesThemBack) {
    std::mt19937 rng(13);
    for (int i = 0; i < 300000; ++i) {
        uint32_t bits = rng();
        // Every magnitude, then the range where six decimals and the reader's exact path meet.
        if (i % 3 == 1) bits = (bits & 0x807FFFFFu) | ((100u + rng() % 60u) << 23);
        // Exponent fields 110 to 139 give magnitudes from 2^-17, about 7.6e-6, to just under 8192.
        // With the line before, a third of the rounds go to each range and a third keep their raw
        // bits.
        if (i % 3 == 2) bits = (bits & 0x807FFFFFu) | ((110u + rng() % 30u) << 23);
        float v, back = 0.0f;
        memcpy(&v, &bits, sizeof(v));
        if (!std::isfinite(v)) continue;
        char six[GMR__NUMBER_CAPACITY], text[GMR__NUMBER_CAPACITY];
        snprintf(six, sizeof(six), "%f", (double)v);
        // The expected decision comes from printf's text and the library's reader. For -4e-7f the
        // text is "-0.000000", which reads back as -0.0f, so six decimals do not keep it.
        const bool keeps = gmr__parse_whole_float(six, &back) && memcmp(&back, &v, sizeof(v)) == 0;
        gmr__format_float(text, v);
        // Tests both directions: the writer may not keep six decimals that lose the value, nor
        // leave them for another form when they would have done.
        ASSERT_EQ(strcmp(text, six) == 0, keeps) << six << " written as " << text;
    }
}

TEST(TextNumbers, PathCoordinatesKeepOneDecimalAtLeast) {
    // Trailing zeros go, but one digit stays after the point. 1e20f shows that large whole numbers
    // are written with the float's exact digits and are not filled up with zeros after the
    // shortest ones.
    const std::pair<float, const char *> cases[] = {
        {1.0f, "1.0"}, {-0.5f, "-0.5"}, {0.0f, "0.0"}, {0.25f, "0.25"}, {12.0001f, "12.0001"}, {-3.0f, "-3.0"}, {1e20f, "100000002004087734272.0"},
    };
    for (auto [value, expected] : cases) {
        char text[GMR__NUMBER_CAPACITY];
        gmr__format_path_coordinate(text, value);
        EXPECT_STREQ(text, expected);
    }
}

// Uses the far end of each type. INT32_MIN is the awkward one, as its positive counterpart does
// not fit in 32 signed bits.
TEST(TextNumbers, IntegersInEveryWidth) {
    char text[GMR__NUMBER_CAPACITY];
    gmr__format_i32(text, INT32_MIN);
    EXPECT_STREQ(text, "-2147483648");
    gmr__format_u32(text, 4294967295u);
    EXPECT_STREQ(text, "4294967295");
    gmr__format_u64(text, 18446744073709551615ull);
    EXPECT_STREQ(text, "18446744073709551615");
}

TEST_F(TextWriterTest, EffectBlockWritesFlagsAsTheirBitValues) {
    // A set flag is written as its own bit, 8 and 32 here, and a clear one as 0, so a reader must
    // not expect 1 for "on".
    effect->effect_flags = gmr_effect_draw_order_by_age | gmr_effect_include_in_sprite_data_export;
    effect->sort_passes = 3;
    effect->loop_length = 1.5f;
    effect->emitter_handle_z = -2.0f;
    gmr_StreamEffectProperties(effect, &stream);
    // The whole block is compared, so a property added, moved or formatted differently has to be
    // changed here as well.
    EXPECT_EQ(Str(stream), "draw_order_by_age=8\n"
                            "draw_order_by_depth=0\n"
                            "guaranteed_draw_order=0\n"
                            "include_in_sprite_data_export=32\n"
                            "sort_passes=3\n"
                            "noise_base_offset_range=0.000000\n"
                            "loop_length=1.500000\n"
                            "warmup_time=0.000000\n"
                            "emitter_handle_x=0.000000\n"
                            "emitter_handle_y=0.000000\n"
                            "emitter_handle_z=-2.000000\n"
                            "global_uniform_size=0\n");
}

TEST_F(TextWriterTest, EmitterBlockKeysInOrderWithMaskedFlagsAndBillboardBits) {
    // Written without its mask, this field would come out as 247 instead of the expected 3.
    gmr_GetEmitterSpriteProperties(emitter)->sprite_flags = 0xF7; // billboard option 3, other bits set
    gmr_GetEmitterProperties(emitter)->image_hash = 18446744073709551615ull;
    // Expected back as "-1": the unsigned count is written as a signed 32-bit number, while the
    // 64-bit hash above keeps its full unsigned value.
    gmr_GetEmitterProperties(emitter)->spawn_amount = 4294967295u;
    const uint32_t state = gmr_state_random_color | gmr_state_image_play_once | gmr_state_exclude_from_global_hue;
    const uint32_t property = gmr_property_run_on_gpu | gmr_property_use_path_as_trajectory;
    // The state and property flags are passed as arguments, so the test can choose them without
    // setting them on the emitter.
    gmr_StreamEmitterProperties(emitter, gmr_GetEmitterProperties(emitter), gmr_GetEmitterMotionProperties(emitter),
                                state, property, &stream);
    const std::string text = Str(stream);
    const std::vector<std::string> expected = {
        "image_play_once", "image_reverse_animation", "image_animate", "image_random_start_frame",
        "spawn_location_source", "use_color_hint", "relative_position", "run_on_gpu", "single", "spawn_on_grid",
        "grid_spawn_clockwise", "fill_area", "grid_spawn_random", "emitter_handle_auto_center", "random_color",
        "exclude_from_global_hue", "image_hash", "image_start_frame", "image_end_frame", "image_frame_rate",
        "paired_emitter_hash", "spawn_amount", "spawn_amount_variation", "emission_type", "emission_direction",
        "noise_algorithm", "grid_rows", "grid_columns", "grid_depth", "delay_spawning", "loop_length",
        "drag_half_life", "noise_speed_bias", "base_noise_step_x", "base_noise_step_y", "base_noise_step_z",
        "noise_offset_variation", "spawn_impulse", "spawn_impulse_variation", "drag_variation", "emitter_handle_x",
        "emitter_handle_y", "emitter_handle_z", "single_shot_limit", "layer", "image_handle_x", "image_handle_y",
        "end_behaviour", "angle_setting", "angle_offset", "angle_offset_pitch", "angle_offset_yaw", "billboard_option",
        "vector_align_type", "relative_angle", "match_amount_to_grid_points", "wrap_single_sprite", "area_open_ends",
        "edge_traversal", "base_uniform_size", "lifetime_uniform_size", "use_spawn_ratio",
        "alt_velocity_lifetime_sampling", "alt_color_lifetime_sampling", "alt_size_lifetime_sampling",
        "use_path_as_trajectory", "color_interpolation_mode"};
    EXPECT_EQ(Keys(text), expected);
    EXPECT_EQ(Value(text, "random_color"), "1");
    EXPECT_EQ(Value(text, "image_play_once"), "512");
    EXPECT_EQ(Value(text, "exclude_from_global_hue"), "131072");
    EXPECT_EQ(Value(text, "run_on_gpu"), "1024");
    EXPECT_EQ(Value(text, "use_path_as_trajectory"), "32768");
    EXPECT_EQ(Value(text, "single"), "0");
    EXPECT_EQ(Value(text, "billboard_option"), "3");
    EXPECT_EQ(Value(text, "image_hash"), "18446744073709551615");
    EXPECT_EQ(Value(text, "spawn_amount"), "-1");
}

TEST_F(TextWriterTest, RibbonBlockKeysInOrder) {
    const uint32_t flags = gmr_ribbon_path_morph | gmr_ribbon_lag;
    gmr_StreamRibbonEmitterProperties(ribbon, gmr_GetEmitterProperties(ribbon), gmr_GetRibbonEmitterProperties(ribbon),
                                      gmr_state_spawn_location_source, flags, &stream);
    const std::string text = Str(stream);
    // This order is separate from the plain emitter's: spawn_location_source, for one, follows
    // emitter_handle_auto_center here but comes right after the image flags there.
    const std::vector<std::string> expected = {
        "image_play_once", "image_reverse_animation", "image_animate", "image_random_start_frame",
        "relative_position", "single", "spawn_on_grid", "grid_spawn_clockwise", "fill_area", "grid_spawn_random",
        "emitter_handle_auto_center", "spawn_location_source", "image_hash", "image_start_frame", "image_end_frame",
        "image_frame_rate", "paired_emitter_hash", "spawn_amount", "spawn_amount_variation", "emission_type",
        "delay_spawning", "loop_length", "emitter_handle_x", "emitter_handle_y", "emitter_handle_z",
        "single_shot_limit", "layer", "ribbon_segment_count", "ribbon_shader_type", "ribbon_fixed_angle_normal_x",
        "ribbon_fixed_angle_normal_y", "ribbon_fixed_angle_normal_z", "static_ribbon", "ribbon_path_morph",
        "ribbon_noise", "ribbon_noise_frequency", "ribbon_noise_speed", "ribbon_noise_phase_range",
        "ribbon_noise_lock_rate", "ribbon_noise_algorithm", "ribbon_noise_octaves", "ribbon_lag", "ribbon_lag_time",
        "color_interpolation_mode"};
    EXPECT_EQ(Keys(text), expected);
    EXPECT_EQ(Value(text, "spawn_location_source"), "8192");
    EXPECT_EQ(Value(text, "ribbon_path_morph"), "32");
    EXPECT_EQ(Value(text, "ribbon_lag"), "128");
    // The test never sets this normal, so 1.000000 is the value a newly added ribbon emitter
    // starts with.
    EXPECT_EQ(Value(text, "ribbon_fixed_angle_normal_y"), "1.000000");
}

TEST_F(TextWriterTest, MissingRecordsWriteZerosAndKeepTheBlock) {
    gmr_StreamEmitterProperties(emitter, nullptr, nullptr, 0, 0, &stream);
    // 67 is the length of the key list in the full emitter block test, so a new property changes
    // both places.
    EXPECT_EQ(Keys(Str(stream)).size(), 67u);
    EXPECT_EQ(Value(Str(stream), "spawn_amount"), "0");
}

TEST_F(TextWriterTest, PathBlockAndNodes) {
    gmr_emitter_path *path = Path(emitter, gmr__get_or_add_emitter_path(emitter));
    ASSERT_NE(path, nullptr);
    gmr_StreamPathNodes(path, &stream);
    EXPECT_EQ(Str(stream), "") << "a path without control points writes no node section";

    path->path_flags = gmr_path_mode_node | gmr_path_reverse_direction;
    path->points.push_back(gmr_vec3{1.0f, -0.5f, 0.0f});
    path->points.push_back(gmr_vec3{0.25f, 12.0001f, -3.0f});
    gmr_StreamPathProperties(path, &stream);
    gmr_StreamPathNodes(path, &stream);
    const std::string text = Str(stream);
    // The node lines have no '=' and so appear whole. The two bare numbers frame the section, with
    // one point per line between them in the order they were added.
    const std::vector<std::string> keys = {
        "path_mode_origin", "path_mode_node", "path_extrusion_type", "path_rotation_range", "path_rotation_pitch",
        "path_rotation_yaw", "path_rotation_lifetime", "maximum_active_paths", "maximum_path_cycles",
        "path_node_count", "path_rotation_stagger", "path_rotation_range_yaw_only", "path_reverse_direction",
        "path_handle_x", "path_handle_y", "path_handle_z", "16776989", "1.0,-0.5,0.0", "0.25,12.0001,-3.0", "16776990"};
    EXPECT_EQ(Keys(text), keys);
    EXPECT_EQ(Value(text, "path_mode_node"), "4");
    EXPECT_EQ(Value(text, "path_reverse_direction"), "16");
}

TEST_F(TextWriterTest, OneForceLinePerSlotByType) {
    // Types are added in rising order to an emitter without forces, so each slot number equals its
    // type and the index in forces[] below can be read as either.
    for (uint32_t type = 0; type <= gmr_force_noise; ++type) gmr_AddEmitterForce(emitter, type);
    gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
    motion->forces[1].delay = 250.0f;
    motion->forces[2].radial_ratio = 0.5f;
    motion->forces[2].axial_ratio = 0.25f;
    motion->forces[4].algorithm = 3;
    motion->forces[4].flags = 0;
    gmr_StreamForces(emitter, &stream);
    // The number of fields depends on the type. The fifth is the flags, 1 by default and 0 for the
    // last force, where the test cleared them. The algorithm is written as a plain integer among
    // the floats.
    EXPECT_EQ(Str(stream),
              "force3,0,0,2,1,1.000000,0.000000,1.000000,0.000000,0.000000\n"
              "force3,1,1,2,1,-1.000000,250.000000,0.000000,0.000000,0.000000,5.000000\n"
              "force3,2,2,2,1,5.000000,0.000000,0.000000,0.000000,0.000000,5.000000,0.000000,1.000000,0.000000,"
              "0.500000,0.250000\n"
              "force3,3,3,2,1,10.000000,0.000000,0.000000,0.000000,0.000000,5.000000,5.000000,1.000000\n"
              "force3,4,4,2,0,1.000000,0.000000,3,0.000000,0.000000,0.000000,0.000000\n");

    // Without this the lines already written would still be in the stream and the empty check
    // could not hold.
    gmr__stream_free(&stream);
    gmr_StreamForces(effect, &stream);
    EXPECT_EQ(Str(stream), "") << "an effect has no motion record";
}

TEST_F(TextWriterTest, ForceGraphsAreKeyedByTheirSlot) {
    // Wind and noise land in slots 0 and 1, so the names end in those numbers and not in the type
    // values.
    gmr_AddEmitterForce(emitter, gmr_force_wind);
    gmr_AddEmitterForce(emitter, gmr_force_noise);
    gmr_StreamForceGraphNodes(emitter, &stream);
    const std::string nodes = Str(stream);
    // Each new force starts with a flat graph of two nodes, at 0 and 1 with value 1. After the
    // flags come the left and right handles, which sit on the node itself.
    EXPECT_EQ(nodes, "force_wave_0,0.000000,1.000000,0,0.000000,1.000000,0.000000,1.000000\n"
                     "force_wave_0,1.000000,1.000000,0,1.000000,1.000000,1.000000,1.000000\n"
                     "force_wave_1,0.000000,1.000000,0,0.000000,1.000000,0.000000,1.000000\n"
                     "force_wave_1,1.000000,1.000000,0,1.000000,1.000000,1.000000,1.000000\n");
    gmr__stream_free(&stream);
    // With 1 as the last argument the settings are written instead of the nodes: one line per
    // force, hence two.
    gmr__stream_force_graphs(emitter, &stream, 1);
    EXPECT_EQ(Keys(Str(stream)).size(), 2u);
    // Checks that the second line begins with this text, by comparing its position with the one
    // just after the first line break.
    EXPECT_EQ(Str(stream).find("force_wave_1,easing_type=0,"), Str(stream).find('\n') + 1);
}

TEST_F(TextWriterTest, GraphLinesAndHistoryText) {
    gmr_graph graph;
    gmr_InitGraph(&graph, 8);
    graph.type = gmr_graph_overtime_red;
    graph.flags = gmr_graph_multi_node | gmr_graph_enable_oscillator;
    graph.easing_type = 16;
    graph.oscillator_type = 2;
    graph.oscillator_frequency = 1.5f;
    // Two flags go in, but the expected line holds 1, so not every node flag reaches the text.
    gmr_AppendGraphNode(&graph, 0.0f, 0.25f, gmr_node_curve | gmr_node_manual_handles, -0.1f, 0.2f, 0.1f, 0.3f);

    gmr_StreamGraphNodes("overtime_red", effect, &graph, &stream);
    gmr_StreamGraphSettings("overtime_red", effect, &graph, &stream);
    EXPECT_EQ(Str(stream), "overtime_red,0.000000,0.250000,1,-0.100000,0.200000,0.100000,0.300000\n"
                            "overtime_red,easing_type=16,use_bezier_sampling=0,multi_node=4,enable_oscillator=2,"
                            "oscillator_type=2,oscillator_frequency=1.500000,oscillator_amplitude=0.000000,"
                            "oscillator_offset_x=0.000000,oscillator_offset_y=0.000000\n");

    gmr_stream history;
    memset((void *)&history, 0, sizeof(history));
    // With 0 as the last argument the lines carry no graph name. With 1, below, each starts with a
    // name taken from the graph's type.
    gmr_GetGraphAsText(&history, effect, &graph, 0);
    EXPECT_EQ(Str(history), "0.000000,0.250000,1,-0.100000,0.200000,0.100000,0.300000\n");
    gmr__stream_free(&history);
    gmr_GetGraphAsText(&history, effect, &graph, 1);
    // rfind with position 0 can match only at the very start, which makes this a "starts with"
    // check.
    EXPECT_EQ(Str(history).rfind("overtime_red,0.000000,", 0), 0u);
    gmr__stream_free(&history);

    // The same values as in the settings line above, asked for one at a time. Flags again give
    // their bit, such as 4 for multi_node, and an unknown key gives an empty string.
    const std::pair<const char *, const char *> settings[] = {
        {"easing_type", "16"},         {"oscillator_type", "2"},        {"use_bezier_sampling", "0"},
        {"enable_oscillator", "2"},    {"multi_node", "4"},             {"oscillator_frequency", "1.500000"},
        {"oscillator_amplitude", "0.000000"}, {"oscillator_offset_x", "0.000000"}, {"oscillator_offset_y", "0.000000"},
        {"unknown", ""},
    };
    for (auto [key, expected] : settings) {
        gmr_str256 out;
        EXPECT_STREQ(gmr_GetGraphSettingAsText(&out, &graph, key)->data, expected) << key;
    }
    // The graph is a local that belongs to no library, so the test has to free its nodes itself.
    gmr_FreeGraphNodes(&graph);
}

TEST_F(TextWriterTest, ComposerSavesZeroFrameSizesAsTheirDefaults) {
    gmr_animation_settings *a = &library->animation_settings.data[effect->animation_settings];
    a->frame_width = 0.0f;
    a->zoom = 0.0f;
    a->camera_isometric = 1;
    const std::string text = text_composer::Library(library);
    // The line breaks on both sides make the search match a whole line, not the tail of a longer
    // key or the start of a longer number.
    EXPECT_NE(text.find("\nframe_width=256.000000\n"), std::string::npos);
    EXPECT_NE(text.find("\nzoom=1.000000\n"), std::string::npos);
    EXPECT_NE(text.find("\ncamera_isometric=0\n"), std::string::npos);
    // Saving also changes the library: the default is stored in the record and not just written to
    // the text.
    EXPECT_EQ(a->frame_width, 256.0f);
    EXPECT_EQ(text.find("\n\n"), std::string::npos) << "writers never write an empty line";
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

} // namespace

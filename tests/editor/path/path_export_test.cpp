// The export texts of a small path in each of the six formats, the JSON reader's answers to
// broken and odd input (messages exactly as the import popup shows them), and a path written as
// JSON and read back.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "editor/path/path_undo.h"
#include "editor_fixture.h"

namespace {

using namespace gmr_editor;

// Checks the conversion between path nodes and text in both directions: FormatPathExport writes an
// array of points as source code or JSON, and ParsePathJson reads text back into nodes and a
// message. The first tests compare whole texts, the reader tests fix the messages and the accepted
// number forms, and the later ones pass the writer's output to the reader. The fixture's vector
// and message receive the reader's results and are reused between calls within a test, so the
// checks rely on each parse replacing what the previous one left.
class PathExportTest : public EditorTest
{
protected:
    gmr_vector<gmr_vec3> nodes{};
    std::string message;

    void TearDown() override
    {
        // Runs after a failed ASSERT as well, so the vector's storage is released however the test
        // body ends.
        nodes.free();
        EditorTest::TearDown();
    }
};

TEST_F(PathExportTest, EachFormatHasItsHeaderNodeFormatAndClosing)
{
    // Each value is exact in binary and needs at most three decimals, so the expected digits
    // involve no rounding.
    const gmr_vec3 points[2] = {{1.0f, -2.5f, 0.125f}, {0.0f, 3.0f, -1.0f}};
    struct Case {
        int32_t format;
        const char *text;
    };
    // The size in the C, C++ and Rust headers counts floats, not nodes: 2 nodes x 3 = 6. The last
    // number has no comma after it.
    const Case cases[] = {
        {path_export_c, "const float path_name[6] = {\n\t1.000000f, -2.500000f, 0.125000f, 0.000000f, 3.000000f, "
                        "-1.000000f\n};\n"},
        {path_export_cpp, "constexpr std::array<float, 6> path_name = {{\n\t1.000000f, -2.500000f, 0.125000f, "
                          "0.000000f, 3.000000f, -1.000000f\n}};\n"},
        {path_export_csharp, "static readonly float[] PathName = {\n\t1.000000f, -2.500000f, 0.125000f, 0.000000f, "
                             "3.000000f, -1.000000f\n};\n"},
        {path_export_rust, "const PATH_NAME: [f32; 6] = [\n\t1.000000, -2.500000, 0.125000, 0.000000, 3.000000, "
                           "-1.000000\n];\n"},
        {path_export_python, "path_name = [\n\t1.000000, -2.500000, 0.125000, 0.000000, 3.000000, -1.000000\n]\n"},
        {path_export_json, "[\n\t1.000000, -2.500000, 0.125000, 0.000000, 3.000000, -1.000000\n]\n"},
    };
    std::string text;
    for (const Case &c : cases) {
        // The same string is passed for every case, so the comparison also shows that the writer
        // replaces old text instead of appending to it.
        FormatPathExport(&text, c.format, points, 2);
        EXPECT_EQ(text, c.text) << "format " << c.format;
    }
    // The string still holds the JSON case's text here, so the empty result shows that it is
    // cleared.
    FormatPathExport(&text, path_export_json, points, 0);
    EXPECT_TRUE(text.empty()) << "a path without nodes exports nothing";
}

TEST_F(PathExportTest, NineNodesBreakAfterTheEighth)
{
    gmr_vec3 points[9];
    for (int i = 0; i < 9; ++i) points[i] = gmr_vec3{(float)i, 0.0f, 0.0f};
    std::string text;
    FormatPathExport(&text, path_export_c, points, 9);
    std::string expected = "const float path_name[27] = {\n\t";
    for (int i = 0; i < 8; ++i) {
        expected += std::to_string(i);
        expected += ".000000f, 0.000000f, 0.000000f, ";
    }
    // The break comes after 24 numbers, and the eighth node keeps its comma and space before the
    // newline.
    expected += "\n\t8.000000f, 0.000000f, 0.000000f\n};\n";
    EXPECT_EQ(text, expected);
}

TEST_F(PathExportTest, ReaderMessages)
{
    struct Case {
        const char *text;
        const char *message;
    };
    // Positions are zero-based with the opening bracket at 0: in "[1, 2, x]" the x is at 7. The
    // order of the checks shows too: 11 floats are also fewer than the 12 needed, yet the message
    // is about divisibility. 1e39 is refused because it exceeds the largest float, about 3.4e38.
    const Case cases[] = {
        {"", "No opening '[' found. Expected a flat JSON array of floats."},
        {"1, 2, 3", "No opening '[' found. Expected a flat JSON array of floats."},
        {"[1, 2, 3", "No closing ']' found."},
        {"] [1, 2, 3]", "No closing ']' found."},
        {"[]", "No numbers found in the array."},
        {"[ , ,\n ]", "No numbers found in the array."},
        {"[[1,2,3]]", "Invalid number at position 1."},
        {"[1, 2, x]", "Invalid number at position 7."},
        {"[1,2,3,4,5,6,7,8,9,10,11]", "Float count (11) is not divisible by 3. Each node needs x, y, z."},
        {"[1,2,3,4,5,6,7,8,9]", "Need at least 4 nodes (12 floats). Got 3 nodes."},
        {"[1,2,3,4,5,6,7,8,9,10,11,inf]", "Invalid number at position 25."},
        {"[nan,2,3,4,5,6,7,8,9,10,11,12]", "Invalid number at position 1."},
        {"[1e39,2,3,4,5,6,7,8,9,10,11,12]", "Invalid number at position 1."},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(ParsePathJson(c.text, &nodes, &message)) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
        // Some cases fail only after valid numbers were read, such as the one with 11 floats; none
        // of those may be left in the output.
        EXPECT_EQ(nodes.size(), 0u) << c.text;
    }
    std::string many = "[";
    // 1025 x 3 = 3075 numbers, one node over the limit. The comma left before the closing bracket
    // is not what gets reported.
    for (int i = 0; i < 1025 * 3; ++i) many += "0.5, ";
    many += "]";
    EXPECT_FALSE(ParsePathJson(many.c_str(), &nodes, &message));
    EXPECT_EQ(message, "Too many nodes (1025). A path holds at most 1024 nodes.");
}

TEST_F(PathExportTest, ReaderAcceptsCommasOrSpacesAndStrtodForms)
{
    // The third text mixes an exponent, a plus sign, a tab, a line break and hexadecimal 0x0C,
    // which is 12, with words outside the brackets that must be ignored.
    const char *texts[] = {"[1,2,3,4,5,6,7,8,9,10,11,12]", "[1 2 3 4 5 6 7 8 9 10 11 12]",
                           "text before [ 1.0e0,\t+2,\r\n3, 4, 5, 6, 7, 8, 9, 10, 11, 0x0C ] after"};
    for (const char *text : texts) {
        ASSERT_TRUE(ParsePathJson(text, &nodes, &message)) << text;
        EXPECT_TRUE(message.empty());
        ASSERT_EQ(nodes.size(), 4u);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(nodes[i].x, 3.0f * i + 1.0f);
            EXPECT_EQ(nodes[i].y, 3.0f * i + 2.0f);
            EXPECT_EQ(nodes[i].z, 3.0f * i + 3.0f);
        }
    }
}

TEST_F(PathExportTest, JsonExportReadsBackAsTheSameNodes)
{
    gmr_vec3 points[20];
    // The coordinates are multiples of 1/8, so exact comparison is fair, and twenty nodes make the
    // text wrap after the eighth and the sixteenth.
    for (int i = 0; i < 20; ++i) points[i] = gmr_vec3{0.25f * i - 2.0f, -0.5f * i, 1.0f / 8.0f * (i % 5)};
    std::string text;
    FormatPathExport(&text, path_export_json, points, 20);
    ASSERT_TRUE(ParsePathJson(text.c_str(), &nodes, &message)) << message;
    ASSERT_EQ(nodes.size(), 20u);
    for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(nodes[i].x, points[i].x);
        EXPECT_EQ(nodes[i].y, points[i].y);
        EXPECT_EQ(nodes[i].z, points[i].z);
    }
}

// Every format carries every finite float whole: the numbers between the header and the closing
// read back to the same bits, in the languages that need one with a point and their "f", and the
// JSON and Python texts go through the importer itself. Six decimals once cut 1e-7 to zero, and a
// fixed 64-byte line cut FLT_MAX and turned 217041488 into 21704148.
TEST_F(PathExportTest, EveryFormatCarriesExtremeValuesWhole)
{
    // 16777217 is 2^24 + 1, which a float cannot hold, so the stored value is already 16777216 and
    // that is what must come back.
    const float values[] = {217041488.0f, FLT_MAX, -FLT_MAX, FLT_MIN, -FLT_MIN, std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min(), -0.0f, 0.0f, 1e-7f, 0.1f, 1.0f / 3.0f,
                            123456.789f, 16777217.0f, -3.4e38f, 1e30f, 9.999999e-39f, 2.5f};
    constexpr uint32_t kValues = sizeof(values) / sizeof(values[0]);
    static_assert(kValues % 3 == 0, "whole nodes");
    gmr_vec3 points[kValues / 3];
    for (uint32_t i = 0; i < kValues / 3; ++i) points[i] = gmr_vec3{values[3 * i], values[3 * i + 1], values[3 * i + 2]};

    struct Case {
        int32_t format;
        const char *suffix; // after every number
        bool imports;       // the importer takes the text as it stands
    };
    // Python's text imports because the reader skips what precedes the first '['. In C, C# and
    // Rust the first '[' belongs to the type or size, and the C++ text has none.
    const Case cases[] = {
        {path_export_c, "f", false},      {path_export_cpp, "f", false},   {path_export_csharp, "f", false},
        {path_export_rust, "", false},    {path_export_python, "", true},  {path_export_json, "", true},
    };
    std::string text;
    for (const Case &c : cases) {
        FormatPathExport(&text, c.format, points, kValues / 3);
        // Starting the backward search at size - 2 steps over the final newline and finds the one
        // before the closing line. Cutting off the header keeps its array size from being read as
        // a value.
        const size_t body = text.find('\n') + 1, closing = text.rfind('\n', text.size() - 2);
        // With no newline, find gives npos, and adding 1 wraps it to 0.
        ASSERT_NE(body, 0u);
        std::string numbers = text.substr(body, closing - body);
        uint32_t read = 0;
        for (const char *at = numbers.c_str(); *at;) {
            while (*at == '\t' || *at == '\n' || *at == ',' || *at == ' ') ++at;
            if (!*at) break;
            char *end = nullptr;
            const float back = strtof(at, &end);
            ASSERT_NE(end, at) << "format " << c.format << " at " << at;
            const std::string number(at, (size_t)(end - at));
            EXPECT_NE(number.find('.'), std::string::npos) << "format " << c.format << ": " << number;
            // Guards the index into values below, should the text hold too many numbers.
            ASSERT_LT(read, kValues);
            // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
            EXPECT_EQ(memcmp(&back, &values[read], sizeof(float)), 0)
                << "format " << c.format << ": " << number << " for " << values[read];
            ++read;
            EXPECT_EQ(strncmp(end, c.suffix, strlen(c.suffix)), 0) << "format " << c.format << ": " << end;
            // Stepping over the suffix matters: strtof would convert nothing at a leftover "f",
            // and the check on end would fail.
            at = end + strlen(c.suffix);
        }
        // Catches missing numbers, which would merely end the loop early.
        EXPECT_EQ(read, kValues) << "format " << c.format;
        if (!c.imports) continue;
        ASSERT_TRUE(ParsePathJson(text.c_str(), &nodes, &message)) << "format " << c.format << ": " << message;
        ASSERT_EQ(nodes.size(), kValues / 3);
        EXPECT_EQ(memcmp(nodes.data, points, sizeof(points)), 0) << "format " << c.format;
    }
}

TEST_F(PathExportTest, PromptEndsWithThePlaceholder)
{
    const std::string prompt = kPathImportPrompt;
    EXPECT_EQ(prompt.rfind("Generate a 3D path as a flat JSON array of floats", 0), 0u);
    EXPECT_NE(prompt.find("\n\nNow generate a path for: [DESCRIBE YOUR PATH HERE]"), std::string::npos);
    EXPECT_EQ(prompt.back(), ']');
    // The example in the prompt is itself a path the reader takes: 16 nodes.
    ASSERT_TRUE(ParsePathJson(prompt.c_str() + prompt.find("[\n"), &nodes, &message)) << message;
    // The text passed in runs on to the placeholder's own brackets, so this also shows that
    // reading ends at the example's ']'.
    EXPECT_EQ(nodes.size(), 16u);
}

} // namespace

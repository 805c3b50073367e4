// Byte streams, bounded formatting, fixed strings and string splitting.

#include <gtest/gtest.h>

#include <stdarg.h>

#include <string>
#include <vector>

#include "foundation_fixture.h"

namespace {

// These tests check how streams, fixed strings and split pieces count their bytes: for text, the
// size includes one terminator, while raw bytes are stored exactly as given. Appending text writes
// over the old terminator and adds a new one, and the read calls move a read position kept in the
// stream. The fixture frees its stream's data before the base TearDown, and other streams made in
// a test are freed there. Later tests cover cutting at a fixed capacity, changing a file
// extension, splitting text and the millisecond clock.
class Stream : public StartedLibrary
{
protected:
    gmr_stream stream{};
    void TearDown() override
    {
        gmr__stream_free(&stream);
        StartedLibrary::TearDown();
    }
};

// vappendf takes a va_list, which only a variadic function can build, so this wrapper lets the
// tests call it with plain arguments.
int32_t call_vappendf(gmr_stream *stream, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int32_t written = stream->vappendf(format, args);
    va_end(args);
    return written;
}

// Reading moves the stream's own position, so a second call on the same stream continues where
// this one stopped.
std::vector<std::string> read_all_lines(gmr_stream *stream)
{
    std::vector<std::string> lines;
    for (;;) {
        gmr_line line;
        stream->read_line(&line);
        // A null start marks the end of the data. An empty line has a start and a length of 0, so
        // the length cannot serve as the test.
        if (!line.start) break;
        // The line points into the stream and has no terminator of its own, so the length must be
        // passed.
        lines.emplace_back(line.start, line.length);
    }
    return lines;
}

TEST_F(Stream, CreatedStreamCarriesItsTagAndFreesCleanly)
{
    gmr_stream *made = gmr_CreateStream();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(gmr_IsObjectKind(made, gmr_object_kind_stream));
    EXPECT_EQ(made->size, 0u);
    EXPECT_EQ(made->data, nullptr);
    made->set_string("held");
    // One call frees the stream and the data it holds, and the result 1 says that an object was
    // freed.
    EXPECT_EQ(gmr_FreeStream(made), 1);
    gmr_stream not_a_stream{};
    // A zeroed stream on the stack carries no tag, so it is refused with 0. Its data would have to
    // go through gmr__stream_free, as the fixture does.
    EXPECT_EQ(gmr_FreeStream(&not_a_stream), 0);
    EXPECT_EQ(gmr_FreeStream(nullptr), 0);
}

TEST_F(Stream, AppendfCountsOneTerminator)
{
    EXPECT_EQ(stream.appendf("%s", "ab"), 2);
    EXPECT_EQ(stream.size, 3u);
    EXPECT_EQ(stream.appendf("%c%c", 'c', 'd'), 2);
    // The second append starts on the old terminator: 3 bytes plus 2 characters make 5, not 6.
    EXPECT_EQ(stream.size, 5u);
    EXPECT_STREQ(stream.data, "abcd");
    EXPECT_EQ((uintptr_t)stream.data % 16, 0u);

    gmr_stream other{};
    EXPECT_EQ(call_vappendf(&other, "%d", 42), 2);
    EXPECT_EQ(other.size, 3u);
    EXPECT_STREQ(other.data, "42");
    gmr__stream_free(&other);
}

TEST_F(Stream, AppendfOfNothingChangesNothing)
{
    stream.set_string("abc");
    char *before = stream.data;
    // Empty output returns -1 rather than 0, so a caller adding up results has to check for it.
    EXPECT_EQ(stream.appendf("%s", ""), -1);
    EXPECT_EQ(call_vappendf(&stream, "%s", ""), -1);
    EXPECT_EQ(stream.size, 4u);
    // The same pointer shows that nothing was reallocated.
    EXPECT_EQ(stream.data, before);
    EXPECT_STREQ(stream.data, "abc");
}

TEST_F(Stream, AppendfLineBuildsLinesThatReadBack)
{
    EXPECT_EQ(stream.appendf_line("%s", "abc"), stream.data);
    // Three letters, the newline and one terminator make 5.
    EXPECT_EQ(stream.size, 5u);
    EXPECT_STREQ(stream.data, "abc\n");

    gmr_stream lines{};
    lines.appendf_line("%s", "a");
    lines.appendf_line("%s", "bc");
    // The terminator after the last newline must not come back as a third line.
    EXPECT_EQ(read_all_lines(&lines), (std::vector<std::string>{"a", "bc"}));
    gmr_line after;
    lines.read_line(&after);
    EXPECT_EQ(after.start, nullptr);
    EXPECT_EQ(after.length, 0u);
    gmr__stream_free(&lines);
}

TEST_F(Stream, AppendfLineOfAnEmptyFormatStillEndsTheLine)
{
    stream.appendf_line("%s", "");
    stream.appendf_line("%s", "");
    // Unlike appendf, an empty result is not refused here: two newlines and one terminator make 3.
    EXPECT_EQ(stream.size, 3u);
    EXPECT_STREQ(stream.data, "\n\n");
}

TEST_F(Stream, ManyLinesKeepTheirOrderAcrossGrowth)
{
    for (int i = 0; i < 500; ++i) stream.appendf_line("line %d", i);
    std::vector<std::string> lines = read_all_lines(&stream);
    ASSERT_EQ(lines.size(), 500u);
    EXPECT_EQ(lines[0], "line 0");
    EXPECT_EQ(lines[499], "line 499");
    // However often the buffer grew, only one terminator may remain, and it must be the last byte.
    EXPECT_EQ(stream.size, strlen(stream.data) + 1);
}

TEST_F(Stream, ReadLineOfTextWithoutNewlineLeavesTheLastByteOut)
{
    // The last consumed byte of a line sits outside its length, newline or not.
    stream.reserve(16);
    stream.set_string("ab");
    std::vector<std::string> lines = read_all_lines(&stream);
    EXPECT_EQ(lines, (std::vector<std::string>{"a"}));

    gmr_stream empty{};
    gmr_line line;
    // A stream that never held data has a null pointer, and reading it must end at once.
    empty.read_line(&line);
    EXPECT_EQ(line.start, nullptr);
}

TEST_F(Stream, SetStringAndAssignReplaceTheContents)
{
    stream.set_string("abc");
    EXPECT_EQ(stream.size, 4u);
    EXPECT_EQ(stream.data[3], 0);

    const unsigned char bytes[5] = {1, 2, 0, 4, 5};
    // A position of 2 is set so that the check below proves assign resets it.
    stream.read_position = 2;
    stream.assign(bytes, sizeof(bytes));
    // The source has a zero in the middle, so the given length decides, and no terminator is
    // added.
    EXPECT_EQ(stream.size, 5u);
    EXPECT_EQ(stream.capacity, 5u);
    EXPECT_EQ(stream.read_position, 0u);
    EXPECT_EQ(memcmp(stream.data, bytes, 5), 0);

    gmr_stream copy{};
    copy.set_string("old");
    copy.assign_stream(&stream);
    EXPECT_EQ(copy.size, 5u);
    EXPECT_EQ(memcmp(copy.data, bytes, 5), 0);
    // The copy owns a buffer of its own, so freeing it leaves the source intact.
    EXPECT_NE(copy.data, stream.data);
    gmr__stream_free(&copy);

    // A stream assigned from its own bytes keeps them.
    stream.assign(stream.data + 3, 2);
    // The source was the last two bytes of the buffer being replaced, so they had to be kept until
    // copied. Releasing the old buffer first would have lost the 4 and the 5.
    EXPECT_EQ(stream.size, 2u);
    EXPECT_EQ(stream.data[0], 4);
    EXPECT_EQ(stream.data[1], 5);
}

TEST_F(Stream, ReadCopiesOnlyWhatIsThere)
{
    const uint32_t values[2] = {7, 9};
    stream.assign(values, sizeof(values));
    uint32_t out = 0;
    EXPECT_TRUE(stream.read(&out, 4));
    EXPECT_EQ(out, 7u);
    uint64_t wide = 0xAAAA;
    // Only 4 bytes are left for a read of 8. The read is all or nothing, so neither the output nor
    // the position changes.
    EXPECT_FALSE(stream.read(&wide, 8));
    EXPECT_EQ(wide, 0xAAAAu);
    EXPECT_EQ(stream.read_position, 4u);
    EXPECT_TRUE(stream.read(&out, 4));
    EXPECT_EQ(out, 9u);
    EXPECT_FALSE(stream.read(&out, 1));
    // Reading nothing succeeds even at the end of the data.
    EXPECT_TRUE(stream.read(&out, 0));
}

TEST_F(Stream, ReserveAndResizeKeepContentsAndZeroTheRest)
{
    stream.set_string("xy");
    stream.reserve(64);
    EXPECT_EQ(stream.capacity, 64u);
    EXPECT_STREQ(stream.data, "xy");
    // The text and its terminator fill bytes 0 to 2, and the rest of the new room must be zero.
    for (uint64_t i = 3; i < 64; ++i) ASSERT_EQ(stream.data[i], 0);
    stream.reserve(8);
    // A smaller request never shrinks the buffer.
    EXPECT_EQ(stream.capacity, 64u);

    stream.read_position = 2;
    stream.resize(32);
    EXPECT_EQ(stream.size, 32u);
    // 32 bytes fit the capacity of 64, so the position stays. The resize to 128 has to grow the
    // buffer, and that sends the position back to 0.
    EXPECT_EQ(stream.read_position, 2u);
    stream.resize(128);
    EXPECT_EQ(stream.read_position, 0u);
    EXPECT_EQ(stream.capacity, 128u);
    EXPECT_STREQ(stream.data, "xy");
}

TEST(BoundedFormatting, CutsAndMeasures)
{
    char buffer[4] = {'z', 'z', 'z', 'z'};
    auto format = [](char *out, uint64_t size, const char *text, ...) {
        va_list args;
        va_start(args, text);
        int32_t result = gmr__vsnprintf(out, size, text, args);
        va_end(args);
        return result;
    };
    // When the text is cut, the result is the number of characters kept, 3, where the standard
    // vsnprintf would return 5.
    EXPECT_EQ(format(buffer, 4, "%s", "abcde"), 3);
    EXPECT_STREQ(buffer, "abc");
    // With no buffer the call only measures, and the full length comes back.
    EXPECT_EQ(format(nullptr, 0, "%s", "abcde"), 5);
    EXPECT_EQ(format(buffer, 4, "%s", "ab"), 2);
    EXPECT_STREQ(buffer, "ab");
}

TEST(FixedString, WritesNeverOverflow)
{
    std::string forty(40, 'x');
    gmr_str32 formatted;
    // setf returns the new size with its terminator, so a full 32-byte string gives 32 and holds
    // 31 characters.
    EXPECT_EQ(formatted.setf("%s", forty.c_str()), 32);
    EXPECT_EQ(formatted.size, 32u);
    EXPECT_EQ(strlen(formatted.data), 31u);

    gmr_str32 constructed(forty.c_str());
    EXPECT_EQ(constructed.size, 32u);
    EXPECT_EQ(std::string(constructed.data), forty.substr(0, 31));

    gmr_str64 set_text;
    // set returns the length without the terminator, one less than the size, unlike setf above.
    EXPECT_EQ(set_text.set(std::string(100, 'y').c_str()), 63u);
    EXPECT_EQ(set_text.size, 64u);
    EXPECT_EQ(set_text.set("short"), 5u);
    EXPECT_EQ(set_text.size, 6u);
    EXPECT_STREQ(set_text.data, "short");

    gmr_str256 appended("ab");
    EXPECT_EQ(appended.appendf("%d", 12), 2);
    EXPECT_EQ(appended.size, 5u);
    EXPECT_STREQ(appended.data, "ab12");
    // Four characters are already there, so 256 - 1 - 4 leaves room for 251 of the 300.
    EXPECT_EQ(appended.appendf("%s", std::string(300, 'q').c_str()), 251);
    EXPECT_EQ(appended.size, 256u);
    EXPECT_EQ(appended.data[255], 0);
    // A full string takes nothing more and returns 0.
    EXPECT_EQ(appended.appendf("more"), 0);
    EXPECT_EQ(appended.size, 256u);
}

TEST(FixedString, EmptyResultsLeaveTheStringAlone)
{
    gmr_str512 text;
    // The test counts on a size of 0 at the start, so the whole object is cleared first.
    memset(&text, 0, sizeof(text));
    EXPECT_EQ(text.appendf("%s", ""), 0);
    EXPECT_EQ(text.size, 0u);
    EXPECT_EQ(text.appendf("%s", "a"), 1);
    EXPECT_EQ(text.size, 2u);
    EXPECT_EQ(text.setf("%s", ""), 0);
    // Setting an empty result drops the old "a" and leaves size 0, not 1 for a lone terminator.
    EXPECT_EQ(text.size, 0u);
    EXPECT_EQ(text.data[0], 0);
}

// Only the file-name part changes: dots in folder names and a leading dot of the name stay.
TEST(FixedString, SetExtensionReplacesOrAppendsInTheFileNameOnly)
{
    struct Case {
        const char *path;
        const char *expected;
        bool changed;
    };
    // Only the last dot of the file name counts, so "a..b" keeps its first dot and becomes
    // "a..gmr_r". A leading dot is no extension, so ".hidden" gets one added. A path that is empty
    // or ends in a separator has no file name and is refused. Both slash styles separate folders.
    const Case cases[] = {
        {"/fx/my.lib.gmr", "/fx/my.lib.gmr_r", true},
        {"C:\\fx\\my.lib.gmr", "C:\\fx\\my.lib.gmr_r", true},
        {"Effects.gmr", "Effects.gmr_r", true},
        {"/home/a.b/GmrEditor/UnsavedEffects", "/home/a.b/GmrEditor/UnsavedEffects.gmr_r", true},
        {"C:\\Users\\j.doe\\UnsavedEffects", "C:\\Users\\j.doe\\UnsavedEffects.gmr_r", true},
        {"name.", "name.gmr_r", true},
        {"/fx/.hidden", "/fx/.hidden.gmr_r", true},
        {"/fx/.hidden.gmr", "/fx/.hidden.gmr_r", true},
        {"a..b", "a..gmr_r", true},
        {"/fx/lib.gmr_r", "/fx/lib.gmr_r", true},
        {"", "", false},
        {"/fx/", "/fx/", false},
        {"C:\\fx\\", "C:\\fx\\", false},
    };
    for (const Case &c : cases) {
        gmr_str256 text(c.path);
        EXPECT_EQ(text.set_extension("gmr_r"), c.changed) << c.path;
        EXPECT_STREQ(text.c_str(), c.expected) << c.path;
        EXPECT_EQ(text.size, strlen(c.expected) + 1) << c.path;
    }

    // The result must fit: one character short of room leaves the string as it was.
    gmr_str32 fits((std::string(25, 'n') + ".gmr").c_str());
    EXPECT_TRUE(fits.set_extension("gmr_r")); // 25 + 6 = 31 characters
    // 31 characters and the terminator fill the 32 bytes exactly.
    EXPECT_EQ(fits.length(), 31u);
    gmr_str32 too_long((std::string(26, 'n') + ".gmr").c_str());
    // 26 + 6 = 32 characters would need 33 bytes, so the call refuses and must not have cut off
    // the old extension.
    EXPECT_FALSE(too_long.set_extension("gmr_r"));
    EXPECT_EQ(std::string(too_long.c_str()), std::string(26, 'n') + ".gmr");
    EXPECT_EQ(too_long.size, 31u);
}

class SplitString : public StartedLibrary
{
protected:
    gmr_vector<gmr_str256> pieces{};
    void TearDown() override
    {
        pieces.free();
        StartedLibrary::TearDown();
    }
    std::vector<std::string> split(const std::string &text, char delimiter)
    {
        // Resetting the count empties the list but keeps its storage, so each split starts fresh
        // without a new allocation.
        pieces.current_size = 0;
        // The length is passed along, so a zero byte inside the text does not end it.
        gmr_SplitString(text.data(), text.size(), &pieces, delimiter);
        std::vector<std::string> out;
        for (uint32_t i = 0; i < pieces.current_size; ++i) {
            EXPECT_EQ(pieces.data[i].size, strlen(pieces.data[i].data) + 1);
            out.emplace_back(pieces.data[i].data);
        }
        return out;
    }
};

TEST_F(SplitString, Pieces)
{
    using V = std::vector<std::string>;
    // A delimiter at the very start of a piece is kept as its first character, so the second comma
    // joins the "b" instead of making an empty piece.
    EXPECT_EQ(split("a,,b", ','), (V{"a", ",b"}));
    // A delimiter at the end of the text adds no empty piece.
    EXPECT_EQ(split("a,b,", ','), (V{"a", "b"}));
    EXPECT_EQ(split(",a", ','), (V{",a"}));
    EXPECT_EQ(split("", ','), V{});
    // A zero byte inside a piece is dropped, and the characters around it join up. It separates
    // pieces only when it is the delimiter itself, as in the next check.
    EXPECT_EQ(split(std::string("a\0b,c", 5), ','), (V{"ab", "c"}));
    EXPECT_EQ(split(std::string("a\0b", 3), '\0'), (V{"a", "b"}));
}

TEST_F(SplitString, LongPieceKeeps255Characters)
{
    const std::string text = std::string(300, 'x').append(",tail");
    std::vector<std::string> out = split(text, ',');
    ASSERT_EQ(out.size(), 2u);
    // A piece holds 255 characters and a terminator. The other 45 are dropped and do not spill
    // into the next piece.
    EXPECT_EQ(out[0], std::string(255, 'x'));
    EXPECT_EQ(out[1], "tail");
}

TEST(Clock, MillisecondsAdvance)
{
    int64_t first = gmr_Milliseconds();
    EXPECT_GT(first, 0);
    timespec pause = {0, 3000000};
    nanosleep(&pause, nullptr);
    // The pause is 3 ms, and the check allows one millisecond of slack. There is no upper limit
    // because a busy machine may sleep longer.
    EXPECT_GE(gmr_Milliseconds() - first, 2);
}

} // namespace

// The markdown renderer drawn headless: the start and end calls of the format callback, the
// editor's fonts, colours and heading spacing, wrapping, link clicks, pictures and the kept parse.

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/shell/editor.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/ui/markdown.h"
#include "editor/ui/markdown_callbacks.h"
#include "headless_imgui.h"
#include "hostile_files.h"

namespace {

using gmr_editor::MarkdownConfig;
using gmr_editor::MarkdownFormatInfo;
using gmr_editor::MarkdownImageData;
using gmr_editor::MarkdownLinkData;

// What the recording callbacks saw.
struct Seen {
    // One entry for each call in order, made of type, level and end of the span, such as "heading
    // 1 start".
    std::vector<std::string> formats;
    // Counted by start calls and not by entries in formats: the font at index 2 belongs to the
    // third start.
    std::vector<ImFont *> fonts;       // the font after each start call
    std::vector<ImVec4> colors;        // the text colour after each start call
    // Counted by end calls, so an index matches the one in fonts just as long as no span lies
    // inside another.
    std::vector<float> end_advance;    // the cursor's fall across each end call
    std::vector<std::string> links;
    int image_calls = 0;
    MarkdownImageData image;
    // A callback to run inside the recorder. With none set the calls are recorded and the drawing
    // stays as it is.
    gmr_editor::MarkdownFormatCallbackFn inner = nullptr;
};
// The recording callbacks are plain functions with no object of their own, so what they see goes
// into this one record, which SetUp empties before each test.
Seen seen;

const char *TypeName(gmr_editor::MarkdownFormatType type)
{
    switch (type) {
    case gmr_editor::markdown_format_heading: return "heading";
    case gmr_editor::markdown_format_emphasis: return "emphasis";
    case gmr_editor::markdown_format_unordered_list: return "list";
    case gmr_editor::markdown_format_link: return "link";
    default: return "text";
    }
}

void RecordFormat(const MarkdownFormatInfo &info, bool start)
{
    seen.formats.push_back(std::string(TypeName(info.type)) + " " + std::to_string(info.level) +
                           (start ? " start" : " end"));
    // Taken before the inner callback runs, so the difference measured at an end call is the space
    // that callback adds and not the height of the text.
    const float before = ImGui::GetCursorPosY();
    if (seen.inner) seen.inner(info, start);
    // The font and colour are read after the inner callback has pushed its own. Read earlier, they
    // would be those of the surrounding text.
    if (start) {
        seen.fonts.push_back(ImGui::GetFont());
        seen.colors.push_back(ImGui::GetStyleColorVec4(ImGuiCol_Text));
    } else {
        seen.end_advance.push_back(ImGui::GetCursorPosY() - before);
    }
}

void RecordLink(MarkdownLinkData data)
{
    // Text and target are pieces of a longer text given by pointer and length, so both strings are
    // built with their lengths.
    seen.links.push_back(std::string(data.is_image ? "image " : "") + std::string(data.text, data.text_length) + " -> " +
                         std::string(data.link, data.link_length));
}

// Answers with whatever the test has put in the record. Until a test fills it in, that is a
// picture that is not valid.
MarkdownImageData AnswerImage(MarkdownLinkData)
{
    ++seen.image_calls;
    return seen.image;
}

class MarkdownTest : public ::testing::Test
{
protected:
    ImGuiContext *context = nullptr;
    ImFont *fonts[5] = {}; // default, title 28, large 23, bold 18, italic 18
    MarkdownConfig config{};
    ImVec2 window_size = ImVec2(600, 700);

    void SetUp() override
    {
        seen = Seen{};
        const float sizes[5] = {13.0f, 28.0f, 23.0f, 18.0f, 18.0f};
        context = CreateHeadlessImGuiWithFonts(sizes, 5, fonts);
        config.format_callback = RecordFormat;
        config.link_callback = RecordLink;
        config.image_callback = AnswerImage;
        // Three heading styles are set. The spacing test shows that a fourth-level heading takes
        // the font of the last one.
        config.headings[0] = {fonts[1], false};
        config.headings[1] = {fonts[2], false};
        config.headings[2] = {fonts[3], false};
        // Kept parses live outside the fixture, so they are dropped here for the document counts
        // to start from zero.
        gmr_editor::ClearMarkdownCache();
        // The tests find links and pictures by name through this registry, which is switched off
        // again after each test.
        gmr_editor::EnableItemRegistry(true);
    }

    void TearDown() override
    {
        gmr_editor::EnableItemRegistry(false);
        gmr_editor::ClearMarkdownCache();
        ImGui::DestroyContext(context);
    }

    // One frame with the text drawn in a window at the top left; `after` runs inside the window.
    void Frame(const std::string &text, const std::function<void()> &after = nullptr)
    {
        ImGui::NewFrame();
        // A fixed place and size make the positions in the tests meaningful: a point such as (5,
        // 650) is inside the window but below the text.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(window_size);
        ImGui::Begin("markdown", nullptr, ImGuiWindowFlags_NoDecoration);
        // The size passed includes the terminator, which std::string guarantees to be there after
        // its last character.
        gmr_editor::Markdown(text.data(), text.size() + 1, config);
        if (after) after();
        ImGui::End();
        ImGui::Render();
    }

    void MoveMouse(ImVec2 position, bool down)
    {
        // Sets the mouse state directly. It takes effect in the next frame, so a press and a
        // release need a frame each.
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = position;
        io.MouseDown[0] = down;
    }

    // Uses the rectangle kept from an earlier frame, so the text has to be drawn once before its
    // links can be pointed at.
    ImVec2 Centre(const char *label)
    {
        ImVec2 min, max;
        EXPECT_TRUE(gmr_editor::FindItemRect(label, &min, &max)) << label;
        return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    }
};

TEST_F(MarkdownTest, EveryFormattedSpanHasAStartAndAnEndCall)
{
    // One star gives emphasis level 1 and two give level 2. The inner list item starts and ends
    // before the outer one ends, so the calls nest, and the plain words make no call at all.
    Frame("# One\n\nplain *em* **strong** [link](target)\n\n* a\n  * b\n\n#### Deep\n");
    EXPECT_EQ(seen.formats,
              (std::vector<std::string>{"heading 1 start", "heading 1 end", "emphasis 1 start", "emphasis 1 end",
                                        "emphasis 2 start", "emphasis 2 end", "link 0 start", "link 0 end",
                                        "list 1 start", "list 2 start", "list 2 end", "list 1 end", "heading 4 start",
                                        "heading 4 end"}));
}

// The editor's own callback, through the recorder: each span's font and colour, and the space a
// heading leaves under itself.
TEST_F(MarkdownTest, TheEditorsFormatsPickItsFontsColoursAndHeadingSpacing)
{
    gmr_editor::Editor *editor = new gmr_editor::Editor();
    // A scale other than 1 makes scaled and unscaled spacing differ: the first heading is expected
    // to leave 5 * 2 = 10 plus the item spacing.
    editor->ui_scale = 2.0f;
    editor->font_bold = fonts[3];
    editor->font_italic = fonts[4];
    editor->markdown_link_color = ImVec4(0.1f, 0.2f, 0.9f, 1.0f);
    editor->markdown_emphasis_color = ImVec4(0.9f, 0.8f, 0.1f, 1.0f);
    config.user_data = editor;
    seen.inner = gmr_editor::MarkdownFormatCallback;
    Frame("# One\n\n## Two\n\n### Three\n\n#### Four\n\n*em* **strong** [link](target)\n");
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    struct Case {
        const char *format;
        ImFont *font;
        float end_advance; // headings only
    };
    // A value of -1 means the space is not checked, as for emphasis and links. The fourth heading
    // expects exactly 0, so it is checked.
    const Case cases[] = {
        {"heading 1 start", fonts[1], 5.0f * 2.0f + spacing},
        {"heading 2 start", fonts[2], spacing},
        {"heading 3 start", fonts[3], spacing},
        {"heading 4 start", fonts[3], 0.0f},
        {"emphasis 1 start", fonts[4], -1.0f},
        {"emphasis 2 start", fonts[3], -1.0f},
        {"link 0 start", fonts[3], -1.0f},
    };
    // Fonts are recorded for start calls alone, so the end calls are filtered out to make the
    // indexes agree.
    std::vector<std::string> starts;
    for (const std::string &format : seen.formats)
        if (format.ends_with("start")) starts.push_back(format);
    ASSERT_EQ(starts.size(), std::size(cases));
    // One index serves starts, fonts and end advances, which works because no span in this text
    // lies inside another.
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(starts[i], cases[i].format);
        EXPECT_EQ(seen.fonts[i], cases[i].font) << cases[i].format;
        if (cases[i].end_advance >= 0.0f) {
            EXPECT_FLOAT_EQ(seen.end_advance[i], cases[i].end_advance) << cases[i].format;
        }
    }
    // After four headings, index 4 is the first emphasis and index 6 the link. Comparing blue is
    // enough, since it is 0.1 for one and 0.9 for the other.
    EXPECT_EQ(seen.colors[4].z, editor->markdown_emphasis_color.z) << "emphasis in its colour";
    EXPECT_EQ(seen.colors[6].z, editor->markdown_link_color.z) << "links in the link colour";
    EXPECT_EQ(ImGui::GetCurrentContext()->FontStack.Size, 0) << "every push was popped";
    delete editor;
}

TEST_F(MarkdownTest, ParagraphsWrapAtTheRightEdgeAndOverlongWordsBreak)
{
    window_size = ImVec2(300, 700);
    std::string paragraph;
    // This makes 300 characters with spaces to wrap at. The run of 120 letters added below has
    // none and must be broken inside the word.
    for (int i = 0; i < 60; ++i) paragraph += "word ";
    // Appended in place: "\n\n" + std::string(120, 'x') makes GCC 12 warn of bounds it cannot pass.
    paragraph.append("\n\n").append(120, 'x').append("\n");
    float right = 0.0f, max_x = 0.0f, height = 0.0f;
    // The measurements are taken while the window is still being built, when its cursor limits
    // describe the text just drawn.
    Frame(paragraph, [&] {
        ImGuiWindow *window = ImGui::GetCurrentWindow();
        right = window->WorkRect.Max.x;
        max_x = window->DC.CursorMaxPos.x;
        height = window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y;
    });
    // One pixel is allowed for rounding at the right edge.
    EXPECT_LE(max_x, right + 1.0f);
    EXPECT_GT(height, ImGui::GetTextLineHeight() * 8.0f) << "many lines, not one";
}

TEST_F(MarkdownTest, ALinkThatDoesNotFitStartsTheNextLineNotOneBelow)
{
    window_size = ImVec2(300, 700);
    float top = 0.0f, line = 0.0f;
    Frame("word word word word word word [Averyveryverylongwordlink](x)\n", [&] {
        top = ImGui::GetCurrentWindow()->DC.CursorStartPos.y;
        line = ImGui::GetTextLineHeightWithSpacing();
    });
    ImVec2 min, max;
    ASSERT_TRUE(gmr_editor::FindItemRect("link x", &min, &max));
    // The top of the link must be one line below the start of the text. A distance of 0 would mean
    // it did not wrap, and two lines that it wrapped once too often.
    EXPECT_NEAR(min.y - top, line, 1.0f);
}

TEST_F(MarkdownTest, AClickedLinkCallsBackWithItsTextAndTargetEvenWithSpacesInThePath)
{
    // Standard markdown ends a bare link target at a space, but library paths contain spaces, so
    // the first link checks that such a target is kept whole.
    const std::string text = "Go to [the emitter](My Effect/Emitter 1) now, or [help](help_forces).\n";
    // This frame is drawn to learn where the link is.
    Frame(text);
    const ImVec2 link = Centre("link My Effect/Emitter 1");
    MoveMouse(ImVec2(5, 650), false); // a click elsewhere calls nothing
    Frame(text);
    MoveMouse(ImVec2(5, 650), true);
    Frame(text);
    MoveMouse(ImVec2(5, 650), false);
    Frame(text);
    EXPECT_TRUE(seen.links.empty());
    MoveMouse(link, false);
    Frame(text);
    MoveMouse(link, true);
    Frame(text);
    // Pressing the button over the link must do nothing yet. The call comes in the frame in which
    // the button goes up.
    EXPECT_TRUE(seen.links.empty()) << "the link acts on release";
    MoveMouse(link, false);
    Frame(text);
    EXPECT_EQ(seen.links, std::vector<std::string>{"the emitter -> My Effect/Emitter 1"});
}

// A target with spaces stays a link whatever runs of "](" come before it on its line, and only
// a target closed on its own line is one.
TEST_F(MarkdownTest, SpacedTargetsStayLinksAfterAnyRunOfLinkMarks)
{
    const std::string link = "[go](My Effect/Emitter 1)";
    const struct {
        std::string text;
        bool linked;
    } cases[] = {
        {link, true},
        {"](](](]( " + link, true},
        {"[a](b](c " + link + " ](", true},
        {"](x y](z w " + link + "](", true},
        {hostile_files::LinkRun(4096) + " " + link, true},
        {"[go](My Effect/Emitter 1\n)", false},
        {"[go](My \"Effect\"/Emitter 1)", false},
    };
    for (const auto &c : cases) {
        // Cut to 60 characters so that a failure in the case with the long run stays readable.
        SCOPED_TRACE(c.text.substr(0, 60));
        gmr_editor::EnableItemRegistry(true); // forgets the last case's items
        Frame(c.text);
        ImVec2 min, max;
        // The same name is looked up in all cases, so a false expectation means no link with
        // exactly this target was drawn.
        EXPECT_EQ(gmr_editor::FindItemRect("link My Effect/Emitter 1", &min, &max), c.linked);
    }
}

TEST_F(MarkdownTest, APictureIsAskedForEachFrameAndShowsItsTextUntilValid)
{
    const std::string text = "Before\n\n![a picture](docs/images/shot.png)\n";
    ImVec2 min, max;
    // The text is drawn twice with no valid picture, so the count of two shows that a failed
    // picture is not remembered.
    Frame(text);
    Frame(text);
    EXPECT_EQ(seen.image_calls, 2) << "an invalid picture is tried again each frame it shows";
    EXPECT_TRUE(gmr_editor::FindItemRect("image not loaded docs/images/shot.png", &min, &max));
    EXPECT_FALSE(gmr_editor::FindItemRect("image docs/images/shot.png", &min, &max));

    // Just the address is used, as a texture id that can be recognised in the draw data.
    static int texture = 0;
    seen.image.is_valid = true;
    seen.image.texture = (ImTextureID)&texture;
    seen.image.size = ImVec2(120, 80);
    seen.image.use_link_callback = true;
    gmr_editor::EnableItemRegistry(true);
    Frame(text);
    ASSERT_TRUE(gmr_editor::FindItemRect("image docs/images/shot.png", &min, &max));
    EXPECT_FLOAT_EQ(max.x - min.x, 120.0f);
    EXPECT_FLOAT_EQ(max.y - min.y, 80.0f);
    bool drawn = false;
    // The draw data belongs to the frame just rendered, so it is searched before the next frame is
    // drawn.
    const ImDrawData *draw = ImGui::GetDrawData();
    for (int i = 0; i < draw->CmdListsCount; ++i)
        for (const ImDrawCmd &command : draw->CmdLists[i]->CmdBuffer) drawn |= command.TextureId == (ImTextureID)&texture;
    EXPECT_TRUE(drawn) << "the picture is drawn with its texture";

    // A picture that forwards clicks calls the link callback as an image.
    MoveMouse(ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2), false);
    Frame(text);
    MoveMouse(ImGui::GetIO().MousePos, true);
    Frame(text);
    MoveMouse(ImGui::GetIO().MousePos, false);
    Frame(text);
    EXPECT_EQ(seen.links, std::vector<std::string>{"image a picture -> docs/images/shot.png"});
}

// Notes come from library files anyone can write: whatever the text, drawing it ends with every
// push popped and nothing read outside it.
TEST_F(MarkdownTest, MalformedTextDrawsWithEveryPushPopped)
{
    gmr_editor::Editor *editor = new gmr_editor::Editor();
    editor->font_bold = fonts[3];
    editor->font_italic = fonts[4];
    config.user_data = editor;
    // With no image callback set, the renderer also has to get through the picture in the cases by
    // itself.
    config.image_callback = nullptr;
    seen.inner = gmr_editor::MarkdownFormatCallback;
    std::string nested;
    // The indent climbs from 0 to 39 spaces and falls back to 0, five times over, so deep nesting
    // is both built up and closed at once.
    for (int i = 0; i < 200; ++i) nested += std::string((size_t)i % 40, ' ') + "* level\n";
    const std::string cases[] = {
        "[unclosed link(target",
        "[link](target with spaces and (parens)",
        "[![image in a link](pic.png)](target) **bold *both** em*",
        "***\n# \n## ##\n*\n**\n[](\n)",
        std::string("text with \0 a zero\n", 20),
        "bad utf-8 \xC3\x28 \xE2\x82 \xF0\x90\x8D and \xFF\xFE end",
        "&#0; &#x110000; &#99999999999; &unknown; &amp &lt;b&gt;",
        "```\nfenced\ncode\n```\n    indented\n> quote\n> > deeper\n1. one\n2. two\n",
        nested,
        std::string(5000, 'w').append(" ").append(3000, '*'),
        "<b>html</b> <script>x</script>\n\n<div>\nblock\n</div>\n",
        // md4c leaves the emphasis open: its closing star is inside the bracketed link target.
        "*a [b](c d*) e\n\nnext *paragraph*",
        "** [b](c d**) e*",
        hostile_files::LinkRun(64 << 10),
    };
    for (const std::string &text : cases) {
        Frame(text);
        // Looked at after the frame has ended, when anything still on a stack was pushed and not
        // popped.
        EXPECT_EQ(ImGui::GetCurrentContext()->FontStack.Size, 0) << text.substr(0, 40);
        EXPECT_EQ(ImGui::GetCurrentContext()->ColorStack.Size, 0) << text.substr(0, 40);
        // The record is not emptied between cases, so the counts cover all texts so far. A case
        // that leaves a span open therefore makes the ones after it fail too, and the first
        // failure is the one to look at.
        size_t starts = 0, ends = 0;
        for (const std::string &format : seen.formats) (format.ends_with("start") ? starts : ends)++;
        EXPECT_EQ(starts, ends) << text.substr(0, 40);
    }
    delete editor;
}

TEST_F(MarkdownTest, ATextIsParsedOnceAndKeptByItsBytes)
{
    const std::string page = "# Page\n\nSome text with a [link](somewhere).\n";
    // Three frames of the same bytes must leave one kept document, so the second and third find
    // the first one's parse.
    for (int i = 0; i < 3; ++i) Frame(page);
    EXPECT_EQ(gmr_editor::MarkdownCachedDocumentCount(), 1u);
    Frame(page + "More.\n");
    EXPECT_EQ(gmr_editor::MarkdownCachedDocumentCount(), 2u) << "an edited text is a new document";
    // Trailing zeros after the text, as streams of notes keep them, are not part of it.
    std::string padded = page;
    padded.append(8, '\0');
    ImGui::NewFrame();
    ImGui::Begin("markdown");
    // The size passed covers the eight zeros. The text before them equals the first page, so its
    // kept document is found and the count stays at two.
    gmr_editor::Markdown(padded.data(), padded.size(), config);
    ImGui::End();
    ImGui::Render();
    EXPECT_EQ(gmr_editor::MarkdownCachedDocumentCount(), 2u);
}

} // namespace

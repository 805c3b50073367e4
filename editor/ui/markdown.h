// The editor's markdown renderer: md4c parses a text once into a kept list of blocks, spans and
// text runs; each frame that list is drawn with Dear ImGui as wrapped text, headings, "*" lists
// nested by indentation, emphasis, links and pictures. What fonts and colours a span gets is the
// format callback's choice: it is called at the start and at the end of each formatted span, and
// the renderer draws between the two calls with whatever the start pushed.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>

namespace gmr_editor {

struct MarkdownConfig;

// What a format callback is called for.
enum MarkdownFormatType : int32_t {
    markdown_format_normal_text = 0,
    markdown_format_heading = 1,       // level 1 to 6
    markdown_format_emphasis = 2,      // level 1 single asterisks, level 2 strong
    markdown_format_unordered_list = 3, // level: nesting depth from 1
    markdown_format_link = 4,
};

// The rectangle of one drawn piece of a link: a link that wraps is drawn in several.
struct MarkdownRect {
    ImVec2 min, max;
};

struct MarkdownFormatInfo {
    MarkdownFormatType type = markdown_format_normal_text;
    int32_t level = 0;
    bool item_hovered = false; // a link's end: the mouse is over one of its pieces
    const MarkdownConfig *config = nullptr;
    // A link's end: its drawn pieces, for the underline.
    const MarkdownRect *pieces = nullptr;
    uint32_t piece_count = 0;
};

// A clicked link or an image link, as the callbacks see it. Texts are not terminated.
struct MarkdownLinkData {
    const char *text = nullptr; // the link's text, or an image's alternative text
    int32_t text_length = 0;
    const char *link = nullptr; // the target
    int32_t link_length = 0;
    void *user_data = nullptr;
    bool is_image = false;
};

// An image callback's answer. An invalid answer draws "( Image <target> not loaded )" instead.
struct MarkdownImageData {
    bool is_valid = false;
    bool use_link_callback = false; // a click on the picture calls the link callback
    ImTextureID texture = nullptr;
    ImVec2 size = ImVec2(100.0f, 100.0f);
    ImVec2 uv0 = ImVec2(0.0f, 0.0f);
    ImVec2 uv1 = ImVec2(1.0f, 1.0f);
    ImVec4 tint = ImVec4(1.0f, 1.0f, 1.0f, 1.0f);
    ImVec4 border = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
};

using MarkdownLinkCallbackFn = void (*)(MarkdownLinkData data);
using MarkdownImageCallbackFn = MarkdownImageData (*)(MarkdownLinkData data);
using MarkdownFormatCallbackFn = void (*)(const MarkdownFormatInfo &info, bool start);

// The look of one markdown heading level.
struct MarkdownHeadingFormat {
    ImFont *font;
    bool separator; // a line under the heading
};

// The renderer's configuration. A null callback leaves its part out (links then do nothing,
// images show their not-loaded text, formats use MarkdownDefaultFormatCallback).
struct MarkdownConfig {
    MarkdownLinkCallbackFn link_callback;
    MarkdownImageCallbackFn image_callback;
    MarkdownFormatCallbackFn format_callback;
    const char *link_icon; // shown before a link's target in the tooltip over the link
    void *user_data;       // handed to the link and image callbacks
    MarkdownHeadingFormat headings[3]; // levels 1 to 3; deeper levels use level 3's
};

// The text an invalid picture shows in its place, with the image's target.
inline constexpr const char *kImageNotLoadedFormat = "( Image %.*s not loaded )";

// Draws the text at the cursor, wrapped at the content region's right edge. The parsed form is
// kept between frames, keyed by the text's bytes: the same text is parsed once.
void Markdown(const char *text, size_t size, const MarkdownConfig &config);

// Headings in their format's font (and separator), strong emphasis in level 3's font; other
// types draw as the surrounding text.
void MarkdownDefaultFormatCallback(const MarkdownFormatInfo &info, bool start);

// Underlines every piece of a link's end in `color`.
void UnderlineMarkdownLink(const MarkdownFormatInfo &info, ImU32 color);

// Parsed texts kept right now, and a drop of them all (tests, and a check that texts are reused).
uint32_t MarkdownCachedDocumentCount();
void ClearMarkdownCache();

} // namespace gmr_editor

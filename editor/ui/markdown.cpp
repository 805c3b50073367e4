// The markdown renderer: md4c's callbacks turn a text into a flat list of operations (blocks,
// spans, text runs, breaks) over one buffer of display text; each frame walks that list and lays
// the runs out with Dear ImGui, wrapping by the fonts' glyph advances.
//
// Index
//   [SECTION] Parsed documents
//   [SECTION] Parsing with md4c
//   [SECTION] Drawing
//   [SECTION] Public functions

#include "editor/ui/markdown.h"

#include <imgui.h>
#include <md4c.h>
#include <xxhash.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"

namespace gmr_editor {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Parsed documents
//-----------------------------------------------------------------------------

enum OpKind : uint8_t {
    op_block_begin,
    op_block_end,
    op_span_begin,
    op_span_end,
    op_text,
    op_break, // a hard line break
};

// One operation. Text runs name [begin, end) of the display text; a link or an image names its
// target there too, and its own text as [text_begin, text_end) at its end.
struct Op {
    OpKind kind;
    uint8_t type;   // MD_BLOCKTYPE or MD_SPANTYPE
    uint16_t level; // heading level; list: 1 for ordered lists
    uint32_t begin, end;
    uint32_t text_begin, text_end;
};

struct Document {
    std::string text; // display text of every run, then the targets
    std::vector<Op> ops;
    int32_t last_frame = 0;
};

// Documents are keyed by their bytes, so an edited text is a new document and the old one goes
// once it has not been drawn for a while.
constexpr size_t kCacheKeepCount = 32;
constexpr int32_t kCacheKeepFrames = 600;
std::unordered_map<uint64_t, std::unique_ptr<Document>> document_cache;

//-----------------------------------------------------------------------------
// [SECTION] Parsing with md4c
//-----------------------------------------------------------------------------

struct Parser {
    Document *document;
    // The display-text offset where the open links and images began, innermost last.
    std::vector<uint32_t> span_starts;
    std::vector<size_t> span_ops;
};

void AppendUtf8(std::string &out, unsigned code)
{
    char bytes[5] = {};
    ImTextCharToUtf8(bytes, (unsigned)code);
    out += bytes;
}

// The few named entities texts use, and numeric ones; anything else is kept as written.
void AppendEntity(std::string &out, const char *text, size_t size)
{
    const std::string entity(text, size);
    static const struct {
        const char *name;
        unsigned code;
    } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&nbsp;", 0xA0},
                  {"&copy;", 0xA9}, {"&mdash;", 0x2014}, {"&ndash;", 0x2013}, {"&hellip;", 0x2026}};
    for (const auto &named : kNamed)
        if (entity == named.name) return AppendUtf8(out, named.code);
    if (size > 3 && text[1] == '#') {
        const bool hex = text[2] == 'x' || text[2] == 'X';
        const unsigned long code = strtoul(text + (hex ? 3 : 2), nullptr, hex ? 16 : 10);
        if (code > 0 && code <= 0xFFFF) return AppendUtf8(out, (unsigned)code);
    }
    out.append(text, size);
}

int EnterBlock(MD_BLOCKTYPE type, void *detail, void *user)
{
    Parser &parser = *(Parser *)user;
    Op op{op_block_begin, (uint8_t)type, 0, 0, 0, 0, 0};
    if (type == MD_BLOCK_H) op.level = (uint16_t)((MD_BLOCK_H_DETAIL *)detail)->level;
    if (type == MD_BLOCK_OL) op.level = (uint16_t)((MD_BLOCK_OL_DETAIL *)detail)->start;
    if (type == MD_BLOCK_UL || type == MD_BLOCK_OL)
        op.begin = (uint32_t)(type == MD_BLOCK_UL ? ((MD_BLOCK_UL_DETAIL *)detail)->is_tight
                                                  : ((MD_BLOCK_OL_DETAIL *)detail)->is_tight);
    parser.document->ops.push_back(op);
    return 0;
}

int LeaveBlock(MD_BLOCKTYPE type, void *detail, void *user)
{
    Parser &parser = *(Parser *)user;
    Op op{op_block_end, (uint8_t)type, 0, 0, 0, 0, 0};
    if (type == MD_BLOCK_H) op.level = (uint16_t)((MD_BLOCK_H_DETAIL *)detail)->level;
    parser.document->ops.push_back(op);
    return 0;
}

int EnterSpan(MD_SPANTYPE type, void *detail, void *user)
{
    Parser &parser = *(Parser *)user;
    Op op{op_span_begin, (uint8_t)type, 0, 0, 0, 0, 0};
    if (type == MD_SPAN_A || type == MD_SPAN_IMG) {
        parser.span_starts.push_back((uint32_t)parser.document->text.size());
        parser.span_ops.push_back(parser.document->ops.size());
    }
    parser.document->ops.push_back(op);
    // A target's attribute is only valid during this call: it is copied at the span's end, when
    // the run texts before it are all in place. Keep it aside until then.
    if (type == MD_SPAN_A || type == MD_SPAN_IMG) {
        const MD_ATTRIBUTE &target =
            type == MD_SPAN_A ? ((MD_SPAN_A_DETAIL *)detail)->href : ((MD_SPAN_IMG_DETAIL *)detail)->src;
        Op &stored = parser.document->ops.back();
        stored.text_begin = (uint32_t)parser.document->text.size();
        parser.document->text.append(target.text, target.size);
        stored.text_end = (uint32_t)parser.document->text.size();
        // The target sits before the span's own text: the text starts after it.
        parser.span_starts.back() = stored.text_end;
    }
    return 0;
}

int LeaveSpan(MD_SPANTYPE type, void *, void *user)
{
    Parser &parser = *(Parser *)user;
    Op op{op_span_end, (uint8_t)type, 0, 0, 0, 0, 0};
    if ((type == MD_SPAN_A || type == MD_SPAN_IMG) && !parser.span_starts.empty()) {
        const Op &begin = parser.document->ops[parser.span_ops.back()];
        op.begin = begin.text_begin; // the target
        op.end = begin.text_end;
        op.text_begin = parser.span_starts.back();
        op.text_end = (uint32_t)parser.document->text.size();
        parser.span_starts.pop_back();
        parser.span_ops.pop_back();
    }
    parser.document->ops.push_back(op);
    return 0;
}

int Text(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *user)
{
    Parser &parser = *(Parser *)user;
    Document &document = *parser.document;
    if (type == MD_TEXT_BR) {
        document.ops.push_back(Op{op_break, 0, 0, 0, 0, 0, 0});
        return 0;
    }
    const uint32_t begin = (uint32_t)document.text.size();
    if (type == MD_TEXT_SOFTBR)
        document.text += ' ';
    else if (type == MD_TEXT_ENTITY)
        AppendEntity(document.text, text, size);
    else if (type == MD_TEXT_NULLCHAR)
        AppendUtf8(document.text, 0xFFFD);
    else
        document.text.append(text, size);
    const uint32_t end = (uint32_t)document.text.size();
    // Runs that follow each other in one span join, so wrapping sees whole words.
    if (!document.ops.empty() && document.ops.back().kind == op_text && document.ops.back().end == begin)
        document.ops.back().end = end;
    else
        document.ops.push_back(Op{op_text, (uint8_t)type, 0, begin, end, 0, 0});
    return 0;
}

// Link targets name items by path, and item names may hold spaces, which a plain link target may
// not: such a target is written in angle brackets before parsing, so the link stays a link.
// Author notes come from library files: a long run of "](" must cost one pass, not one pass a
// "](". Every "](" whose target starts before the same line end or ")" shares that stop, so the
// stop and the last space and quoting character before it are found once for all of them.
std::string BracketSpacedTargets(const char *text, size_t size)
{
    std::string out;
    out.reserve(size + 16);
    size_t close = 0;               // the stop of the last scan: ")", a line end or the end
    size_t last_space = SIZE_MAX;   // the last ' ' before it, SIZE_MAX for none
    size_t last_quoting = SIZE_MAX; // the last '<', '(', '"' or '\'' before it
    size_t i = 0;
    while (i < size) {
        if (text[i] == ']' && i + 1 < size && text[i + 1] == '(') {
            const size_t start = i + 2;
            if (start > close) {
                last_space = last_quoting = SIZE_MAX;
                for (close = start; close < size && text[close] != ')' && text[close] != '\n'; ++close) {
                    const char c = text[close];
                    if (c == ' ') last_space = close;
                    if (c == '<' || c == '(' || c == '"' || c == '\'') last_quoting = close;
                }
            }
            const bool spaced = last_space != SIZE_MAX && last_space >= start;
            const bool plain = last_quoting == SIZE_MAX || last_quoting < start;
            if (close < size && text[close] == ')' && spaced && plain) {
                out.append("](<");
                out.append(text + start, close - start);
                out.append(">)");
                i = close + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

std::unique_ptr<Document> Parse(const char *text, size_t size)
{
    std::unique_ptr<Document> document = std::make_unique<Document>();
    document->text.reserve(size);
    Parser parser{document.get(), {}, {}};
    MD_PARSER md{};
    // Indented lines are list nesting or plain text here, never code.
    md.flags = MD_FLAG_NOHTML | MD_FLAG_NOINDENTEDCODEBLOCKS;
    md.enter_block = EnterBlock;
    md.leave_block = LeaveBlock;
    md.enter_span = EnterSpan;
    md.leave_span = LeaveSpan;
    md.text = Text;
    const std::string source = BracketSpacedTargets(text, size);
    if (md_parse(source.data(), (MD_SIZE)source.size(), &md, &parser) != 0) {
        // Out of memory inside md4c: the text shows as it is rather than not at all.
        document->ops.clear();
        document->text.assign(text, size);
        document->ops.push_back(Op{op_text, MD_TEXT_NORMAL, 0, 0, (uint32_t)size, 0, 0});
    }
    return document;
}

//-----------------------------------------------------------------------------
// [SECTION] Drawing
//-----------------------------------------------------------------------------

// One character of UTF-8 text and its byte count; plain ASCII, most of every page, without a call.
inline int NextCharacter(unsigned *c, const char *p, const char *e)
{
    if ((unsigned char)*p < 0x80) {
        *c = (unsigned char)*p;
        return 1;
    }
    const int n = ImTextCharFromUtf8(c, p, e);
    return n > 0 ? n : 1;
}

// Where the longest start of [s, e) that fits in `width` ends, breaking after whole words; `s`
// when not even the first word fits. Spaces at the break are left for the caller to skip.
const char *WrapPosition(const ImFont *font, float scale, const char *s, const char *e, float width)
{
    float line = 0.0f;
    const char *last_break = nullptr;
    for (const char *p = s; p < e;) {
        unsigned c = 0;
        const int n = NextCharacter(&c, p, e);
        const float advance = font->GetCharAdvance((ImWchar)c) * scale;
        if (c == ' ') last_break = p;
        if (line + advance > width && c != ' ') return last_break ? last_break : s;
        line += advance;
        p += n;
    }
    return e;
}

// The longest start of [s, e) that fits in `width`, at least one character: for a word wider
// than a whole line.
const char *CharacterWrapPosition(const ImFont *font, float scale, const char *s, const char *e, float width)
{
    float line = 0.0f;
    const char *p = s;
    while (p < e) {
        unsigned c = 0;
        const int n = NextCharacter(&c, p, e);
        line += font->GetCharAdvance((ImWchar)c) * scale;
        if (line > width && p > s) break;
        p += n;
    }
    return p;
}

struct LinkState {
    const char *target = nullptr; // not terminated
    uint32_t target_length = 0;
    std::vector<MarkdownRect> pieces;
    bool hovered = false;
};

struct Drawer {
    const MarkdownConfig &config;
    const Document &document;
    MarkdownFormatCallbackFn format;
    bool line_open = false; // the last piece ended on this line: the next continues after it
    float line_end_x = 0.0f;
    bool bullet_pending = false;
    int32_t list_number = 0; // the item number of an ordered list's pending marker, else 0
    std::vector<int32_t> list_counters; // per open list: the next number, 0 for "*" lists
    std::vector<bool> list_tight;
    int32_t image_depth = 0;
    std::vector<LinkState> links; // open links, innermost last
    // Every open emphasis (its level) or link (0), in the order opened. md4c can leave an emphasis
    // open at the end of a paragraph (an emphasis around a link target written in angle
    // brackets): what is still open at the end is closed, innermost first, so that every push
    // has its pop.
    std::vector<int32_t> open_spans;

    // Removes the innermost open span of the kind (a link: 0; an emphasis: any level); false when
    // none is open, and then nothing may be closed.
    bool CloseSpan(bool link, int32_t *level = nullptr)
    {
        for (size_t i = open_spans.size(); i-- > 0;) {
            if ((open_spans[i] == 0) != link) continue;
            if (level) *level = open_spans[i];
            open_spans.erase(open_spans.begin() + (ptrdiff_t)i);
            return true;
        }
        return false;
    }

    const char *At(uint32_t offset) const { return document.text.data() + offset; }

    void Format(MarkdownFormatType type, int32_t level, bool start, const LinkState *link = nullptr)
    {
        MarkdownFormatInfo info;
        info.type = type;
        info.level = level;
        info.config = &config;
        if (link) {
            info.item_hovered = link->hovered;
            info.pieces = link->pieces.data();
            info.piece_count = (uint32_t)link->pieces.size();
        }
        format(info, start);
    }

    void EndLine()
    {
        if (!line_open) return;
        line_open = false;
        // The last piece already moved the cursor to the next line.
    }

    void ParagraphGap() { ImGui::Dummy(ImVec2(0.0f, ImGui::GetTextLineHeight() * 0.35f)); }

    // The list marker of a new item, in the margin left of its first line.
    void DrawBulletAt(ImVec2 line_start)
    {
        const float height = ImGui::GetTextLineHeight();
        const float indent = ImGui::GetStyle().IndentSpacing;
        ImDrawList *draw = ImGui::GetWindowDrawList();
        const ImU32 color = ImGui::GetColorU32(ImGuiCol_Text);
        if (list_number > 0) {
            char number[16];
            snprintf(number, sizeof(number), "%d.", list_number);
            const float width = ImGui::CalcTextSize(number).x;
            draw->AddText(ImVec2(line_start.x - width - indent * 0.25f, line_start.y), color, number);
        } else {
            const float radius = ImMax(2.0f, ImGui::GetFontSize() * 0.16f);
            draw->AddCircleFilled(ImVec2(line_start.x - indent * 0.5f, line_start.y + height * 0.5f), radius, color);
        }
        bullet_pending = false;
    }

    // Notes the last item as a piece of every open link.
    void NotePiece()
    {
        line_end_x = ImGui::GetItemRectMax().x;
        line_open = true;
        if (links.empty()) return;
        const bool hovered = ImGui::IsItemHovered();
        for (LinkState &link : links) {
            link.pieces.push_back({ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
            link.hovered |= hovered;
            // Tests click a link by its target.
            if (link.pieces.size() == 1) NoteLastItem(("link " + std::string(link.target, link.target_length)).c_str());
        }
    }

    void BeginPiece()
    {
        if (line_open) ImGui::SameLine(0.0f, 0.0f);
        else if (bullet_pending) DrawBulletAt(ImGui::GetCursorScreenPos());
    }

    // One run of text, wrapped at the content region's right edge.
    void DrawRun(const char *s, const char *e)
    {
        ImFont *font = ImGui::GetFont();
        const float scale = ImGui::GetFontSize() / font->FontSize;
        const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
        while (s < e) {
            if (!line_open)
                while (s < e && *s == ' ') ++s;
            if (s >= e) break;
            const float left = line_open ? line_end_x : ImGui::GetCursorScreenPos().x;
            const float width = ImMax(right - left, 1.0f);
            const char *cut = WrapPosition(font, scale, s, e, width);
            if (cut == s) {
                if (line_open) {
                    // Not even the next word fits after what is on this line: the last piece
                    // already left the cursor at the start of the next one.
                    line_open = false;
                    continue;
                }
                cut = CharacterWrapPosition(font, scale, s, e, width);
            }
            const char *piece_end = cut;
            while (piece_end > s && piece_end[-1] == ' ' && cut < e) --piece_end;
            BeginPiece();
            ImGui::TextUnformatted(s, piece_end);
            NotePiece();
            s = cut;
            if (s < e) line_open = false; // wrapped: the rest starts on the next line
        }
    }

    // What the callbacks see of a link or an image, from its end operation.
    MarkdownLinkData LinkDataOf(const Op &end, bool is_image) const
    {
        MarkdownLinkData data;
        data.text = At(end.text_begin);
        data.text_length = (int32_t)(end.text_end - end.text_begin);
        data.link = At(end.begin);
        data.link_length = (int32_t)(end.end - end.begin);
        data.user_data = config.user_data;
        data.is_image = is_image;
        return data;
    }

    void DrawImage(const Op &end)
    {
        const MarkdownLinkData data = LinkDataOf(end, true);
        const MarkdownImageData image = config.image_callback ? config.image_callback(data) : MarkdownImageData{};
        if (!image.is_valid) {
            char text[512];
            const int length = snprintf(text, sizeof(text), kImageNotLoadedFormat, data.link_length, data.link);
            DrawRun(text, text + ImClamp(length, 0, (int)sizeof(text) - 1));
            NoteLastItem(("image not loaded " + std::string(data.link, (size_t)data.link_length)).c_str());
            return;
        }
        const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
        if (line_open && line_end_x + image.size.x > right) line_open = false;
        BeginPiece();
        ImGui::Image(image.texture, image.size, image.uv0, image.uv1, image.tint, image.border);
        NoteLastItem(("image " + std::string(data.link, (size_t)data.link_length)).c_str());
        const bool clicked = ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Left);
        NotePiece();
        // A picture stands on its own line.
        line_open = false;
        if (clicked && image.use_link_callback && config.link_callback) config.link_callback(data);
    }

    void EndLink(const Op &end)
    {
        LinkState link = std::move(links.back());
        links.pop_back();
        Format(markdown_format_link, 0, false, &link);
        if (!link.hovered) return;
        const MarkdownLinkData data = LinkDataOf(end, false);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s %.*s", config.link_icon ? config.link_icon : "", data.link_length, data.link);
        if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) && config.link_callback) config.link_callback(data);
    }

    void Block(const Op &op, bool begin)
    {
        switch (op.type) {
        case MD_BLOCK_H:
            EndLine();
            Format(markdown_format_heading, op.level, begin);
            break;
        case MD_BLOCK_P:
            EndLine();
            if (!begin && (list_tight.empty() || !list_tight.back())) ParagraphGap();
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            EndLine();
            if (begin) {
                list_counters.push_back(op.type == MD_BLOCK_OL ? ImMax((int32_t)op.level, 1) : 0);
                list_tight.push_back(op.begin != 0);
                Format(markdown_format_unordered_list, (int32_t)list_counters.size(), true);
                ImGui::Indent();
            } else {
                ImGui::Unindent();
                Format(markdown_format_unordered_list, (int32_t)list_counters.size(), false);
                list_counters.pop_back();
                list_tight.pop_back();
                if (list_counters.empty()) ParagraphGap();
            }
            break;
        case MD_BLOCK_LI:
            EndLine();
            bullet_pending = begin;
            if (begin && !list_counters.empty()) list_number = list_counters.back() ? list_counters.back()++ : 0;
            break;
        case MD_BLOCK_QUOTE:
            EndLine();
            if (begin) ImGui::Indent();
            else ImGui::Unindent();
            break;
        case MD_BLOCK_HR:
            EndLine();
            if (begin) ImGui::Separator();
            break;
        case MD_BLOCK_CODE:
        case MD_BLOCK_HTML:
            EndLine();
            break;
        default:
            break;
        }
    }

    void Span(const Op &op, bool begin)
    {
        switch (op.type) {
        case MD_SPAN_EM:
        case MD_SPAN_STRONG: {
            if (image_depth) break;
            int32_t level = op.type == MD_SPAN_EM ? 1 : 2;
            if (begin) {
                Format(markdown_format_emphasis, level, true);
                open_spans.push_back(level);
            } else if (CloseSpan(false, &level)) {
                Format(markdown_format_emphasis, level, false);
            }
            break;
        }
        case MD_SPAN_A:
            if (image_depth) break;
            if (begin) {
                links.emplace_back();
                links.back().target = At(op.text_begin);
                links.back().target_length = op.text_end - op.text_begin;
                Format(markdown_format_link, 0, true);
                open_spans.push_back(0);
            } else if (!links.empty() && CloseSpan(true)) {
                EndLink(op);
            }
            break;
        case MD_SPAN_IMG:
            if (begin) {
                ++image_depth;
            } else if (--image_depth == 0) {
                DrawImage(op);
            }
            break;
        default:
            break;
        }
    }

    void Draw()
    {
        for (size_t i = 0; i < document.ops.size(); ++i) {
            const Op &op = document.ops[i];
            switch (op.kind) {
            case op_block_begin: Block(op, true); break;
            case op_block_end: Block(op, false); break;
            case op_span_begin: Span(op, true); break;
            case op_span_end: Span(op, false); break;
            case op_break:
                // The cursor is already on the next line after a piece; a break on an empty line
                // leaves one empty.
                if (!line_open) ImGui::NewLine();
                line_open = false;
                break;
            case op_text:
                if (image_depth) break; // an image's text is its alternative text, not drawn
                if (op.type == MD_TEXT_CODE && memchr(At(op.begin), '\n', op.end - op.begin)) {
                    // A fenced block keeps its lines as written.
                    ImGui::TextUnformatted(At(op.begin), At(op.end));
                    line_open = false;
                } else {
                    DrawRun(At(op.begin), At(op.end));
                }
                break;
            }
        }
        // Whatever a malformed text left open is closed, innermost first, so the pushes and pops
        // stay paired.
        while (!open_spans.empty()) {
            const int32_t level = open_spans.back();
            open_spans.pop_back();
            if (level != 0) {
                Format(markdown_format_emphasis, level, false);
            } else if (!links.empty()) {
                LinkState link = std::move(links.back());
                links.pop_back();
                Format(markdown_format_link, 0, false, &link);
            }
        }
        if (line_open) line_open = false;
    }
};

Document &CachedDocument(const char *text, size_t size)
{
    const uint64_t key = XXH64(text, size, 0) ^ ((uint64_t)size << 40);
    const int32_t frame = ImGui::GetFrameCount();
    auto found = document_cache.find(key);
    if (found == document_cache.end()) {
        if (document_cache.size() >= kCacheKeepCount) {
            for (auto it = document_cache.begin(); it != document_cache.end();) {
                if (frame - it->second->last_frame > kCacheKeepFrames) it = document_cache.erase(it);
                else ++it;
            }
        }
        found = document_cache.emplace(key, Parse(text, size)).first;
    }
    found->second->last_frame = frame;
    return *found->second;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Public functions
//-----------------------------------------------------------------------------

void Markdown(const char *text, size_t size, const MarkdownConfig &config)
{
    if (!text) return;
    size = strnlen(text, size);
    if (size == 0) return;
    Document &document = CachedDocument(text, size);
    Drawer drawer{config, document, config.format_callback ? config.format_callback : MarkdownDefaultFormatCallback};
    ImGui::PushID(&document);
    drawer.Draw();
    ImGui::PopID();
}

void MarkdownDefaultFormatCallback(const MarkdownFormatInfo &info, bool start)
{
    const MarkdownConfig *config = info.config;
    switch (info.type) {
    case markdown_format_heading: {
        if (!config) break;
        const MarkdownHeadingFormat &format = config->headings[ImClamp(info.level, 1, 3) - 1];
        if (start) {
            if (format.font) ImGui::PushFont(format.font);
        } else {
            if (format.separator) ImGui::Separator();
            if (format.font) ImGui::PopFont();
        }
        break;
    }
    case markdown_format_emphasis:
        if (info.level != 2 || !config || !config->headings[2].font) break;
        if (start) ImGui::PushFont(config->headings[2].font);
        else ImGui::PopFont();
        break;
    case markdown_format_link:
        if (start) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_ButtonHovered]);
        } else {
            ImGui::PopStyleColor();
            if (info.item_hovered) UnderlineMarkdownLink(info, ImGui::GetColorU32(ImGuiCol_ButtonHovered));
        }
        break;
    default:
        break;
    }
}

void UnderlineMarkdownLink(const MarkdownFormatInfo &info, ImU32 color)
{
    ImDrawList *draw = ImGui::GetWindowDrawList();
    for (uint32_t i = 0; i < info.piece_count; ++i) {
        const MarkdownRect &piece = info.pieces[i];
        draw->AddLine(ImVec2(piece.min.x, piece.max.y - 1.0f), ImVec2(piece.max.x, piece.max.y - 1.0f), color, 1.0f);
    }
}

uint32_t MarkdownCachedDocumentCount() { return (uint32_t)document_cache.size(); }

void ClearMarkdownCache() { document_cache.clear(); }

} // namespace gmr_editor

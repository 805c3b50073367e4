// Fuzz target: the help and notes markdown renderer (md4c's parse, then the editor's Dear ImGui
// drawing with the editor's format callback) on any text, headless: a Dear ImGui context whose
// font atlas is built, no GPU. Each input is drawn in two frames, the mouse pressed and then
// released over a point the text picks, so that links and pictures are hovered and clicked. Every
// font and colour a span pushes is popped, every span's start has its end, and the text is read
// within its size (the input is handed over without a terminator).
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <xxhash.h>

#include "editor/shell/editor.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/markdown.h"
#include "editor/ui/markdown_callbacks.h"
#include "tests/editor/headless_imgui.h"

namespace {

using gmr_editor::MarkdownFormatInfo;
using gmr_editor::MarkdownImageData;
using gmr_editor::MarkdownLinkData;

int64_t open_spans = 0;
kiln_atlas_region picture_region{};

void counting_format(const MarkdownFormatInfo &info, bool start)
{
    open_spans += start ? 1 : -1;
    gmr_editor::MarkdownFormatCallback(info, start);
}

void touch_link(MarkdownLinkData data)
{
    // Read every byte the renderer hands out, so a piece past the text shows under ASan.
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < data.text_length; ++i) sum = (uint8_t)(sum + (uint8_t)data.text[i]);
    for (int32_t i = 0; i < data.link_length; ++i) sum = (uint8_t)(sum + (uint8_t)data.link[i]);
    (void)sum;
    if (data.text_length < 0 || data.link_length < 0) abort();
}

// Pictures whose target has an even length load, the others show their not-loaded text.
MarkdownImageData answer_image(MarkdownLinkData data)
{
    touch_link(data);
    MarkdownImageData image;
    image.is_valid = data.link_length % 2 == 0;
    image.use_link_callback = data.link_length % 4 == 0;
    image.texture = (ImTextureID)&picture_region;
    image.size = ImVec2(40.0f + (float)(data.link_length % 300), 30.0f);
    return image;
}

struct Renderer {
    ImGuiContext *context = nullptr;
    gmr_editor::Editor *editor = nullptr;
    gmr_editor::MarkdownConfig config{};

    Renderer()
    {
        // The editor's five faces: body, three heading sizes, italic; Dear ImGui's own font at
        // each size stands in for the editor's fonts.
        ImFont *fonts[5];
        const float sizes[5] = {13.0f, 28.0f, 23.0f, 18.0f, 18.0f};
        context = CreateHeadlessImGuiWithFonts(sizes, 5, fonts);
        editor = new gmr_editor::Editor();
        editor->ui_scale = 1.0f;
        editor->font_bold = fonts[3];
        editor->font_italic = fonts[4];
        config.format_callback = counting_format;
        config.link_callback = touch_link;
        config.image_callback = answer_image;
        config.link_icon = "\xEE\x80\x80";
        config.user_data = editor;
        config.headings[0] = {fonts[1], true};
        config.headings[1] = {fonts[2], false};
        config.headings[2] = {fonts[3], false};
    }

    void Frame(const char *text, size_t size, ImVec2 mouse, bool down)
    {
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 700));
        ImGui::Begin("markdown", nullptr, ImGuiWindowFlags_NoDecoration);
        gmr_editor::Markdown(text, size, config);
        ImGuiContext &g = *ImGui::GetCurrentContext();
        if (g.FontStack.Size != 0 || g.ColorStack.Size != 0 || g.StyleVarStack.Size != 0 || open_spans != 0) {
            fprintf(stderr, "fuzz: the renderer left fonts %d, colours %d, style values %d, spans %lld open\n",
                    g.FontStack.Size, g.ColorStack.Size, g.StyleVarStack.Size, (long long)open_spans);
            abort();
        }
        ImGui::End();
        ImGui::Render();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Renderer renderer;
    // Exactly the input's bytes, with nothing after them.
    std::vector<char> text(data, data + size);
    const uint64_t hash = XXH64(data, size, 0);
    const ImVec2 mouse((float)(hash % 600), (float)((hash >> 16) % 700));
    open_spans = 0;
    renderer.Frame(text.data(), text.size(), mouse, true);
    renderer.Frame(text.data(), text.size(), mouse, false);
    // Each input is a new text: the kept parses would otherwise grow with the run.
    gmr_editor::ClearMarkdownCache();
    return 0;
}

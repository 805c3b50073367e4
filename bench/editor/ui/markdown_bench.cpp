// One frame of a 20 KB help page (headings, wrapped paragraphs with emphasis and links, nested
// lists and one picture) drawn by the markdown renderer with the editor's callbacks, in a help
// pane of 420 x 600 on a 1280 x 720 Dear ImGui context without a renderer. The page is parsed on
// the first frame and kept; the time is the drawing alone, per frame.

#include <benchmark/benchmark.h>

#include <imgui.h>
#include <xxhash.h>

#include <chrono>
#include <memory>
#include <string>

#include "editor/shell/editor.h"
#include "editor/ui/markdown.h"
#include "editor/ui/markdown_callbacks.h"

#include "tests/editor/headless_imgui.h"

namespace {

constexpr const char *kPicture = "docs/images/shot.png";

std::string TwentyKilobytePage()
{
    std::string page = "# Particle Behaviour\n\n![The graph editor](docs/images/shot.png)\n\n";
    for (int section = 0; page.size() < 20000; ++section) {
        page += "## Section " + std::to_string(section) + "\n\n";
        page += "Each particle follows its graphs from the moment it spawns until it expires. The *base* value sets "
                "where a graph starts, the **variation** spreads particles around it, and the overtime graph scales "
                "both across the particle's life; see [Spawn Rate](help_spawn_rate) and "
                "[the forces page](help_forces) for how they combine.\n\n";
        page += "### Settings\n\n* Size and stretch\n* Velocity\n  * Base velocity\n  * Velocity overtime\n"
                "* Weight, with a [link to the weight row](base_weight)\n\n";
    }
    return page;
}

void DrawTwentyKilobytePage(benchmark::State &state)
{
    gmr_Initialise(1, 32ull << 20);
    auto editor = std::make_unique<gmr_editor::Editor>();
    ImFont *fonts[5];
    const float sizes[5] = {18.0f, 28.0f, 23.0f, 18.0f, 18.0f};
    ImGuiContext *context = CreateHeadlessImGuiWithFonts(sizes, 5, fonts);
    editor->ui_scale = 1.0f;
    editor->font_title = fonts[1];
    editor->font_large = fonts[2];
    editor->font_bold = fonts[3];
    editor->font_italic = fonts[4];
    gmr_editor::MarkdownConfig &config = editor->markdown_config;
    config.link_callback = gmr_editor::MarkdownLinkCallback;
    config.image_callback = gmr_editor::MarkdownImageCallback;
    config.format_callback = gmr_editor::MarkdownFormatCallback;
    config.user_data = editor.get();
    config.headings[0] = {fonts[1], false};
    config.headings[1] = {fonts[2], false};
    config.headings[2] = {fonts[3], false};
    // The picture as the image callback keeps it once loaded.
    gmr_editor::HelpImage *image = (gmr_editor::HelpImage *)gmr_Allocate(sizeof(gmr_editor::HelpImage));
    *image = gmr_editor::HelpImage{kiln_NewAtlasRegion(), {}};
    image->region.width = 640;
    image->region.height = 360;
    editor->help_images.insert(XXH64(kPicture, strlen(kPicture), 0), image);

    const std::string page = TwentyKilobytePage();
    auto frame = [&](bool timed) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(840, 100));
        ImGui::SetNextWindowSize(ImVec2(420, 600));
        ImGui::Begin("Help");
        const auto start = std::chrono::steady_clock::now();
        gmr_editor::Markdown(page.data(), page.size(), config);
        const auto end = std::chrono::steady_clock::now();
        ImGui::End();
        ImGui::Render();
        if (timed) state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    };
    frame(false); // the parse
    for (auto _ : state) frame(true);
    state.counters["page_bytes"] = (double)page.size();
    state.counters["parsed_documents"] = (double)gmr_editor::MarkdownCachedDocumentCount();

    gmr_editor::ClearMarkdownCache();
    ImGui::DestroyContext(context);
    editor->Cleanup();
    gmr_Shutdown();
}
BENCHMARK(DrawTwentyKilobytePage)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// The markdown renderer with the editor's callbacks, in a pane of 420 x 600 on a 1280 x 720 Dear
// ImGui context without a renderer:
//   - DrawTwentyKilobytePage: one frame of a 20 KB help page (headings, wrapped paragraphs with
//     emphasis and links, nested lists and one picture). The page is parsed on the first frame and
//     kept; the time is the drawing alone, per frame.
//   - LinkMarks/<KB>: author notes of "](" over and over, as a library file may hold them, parsed
//     and drawn in one frame (the notes pane draws them on the main thread). Target: 192 KB within
//     100 ms, and the time growing with the size, not its square.

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <imgui.h>
#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "editor/shell/editor.h"
#include "editor/ui/markdown.h"
#include "editor/ui/markdown_callbacks.h"

#include "tests/editor/headless_imgui.h"
#include "tests/editor/hostile_files.h"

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

// The editor's fonts and markdown callbacks on a headless context.
struct MarkdownScene {
    std::unique_ptr<gmr_editor::Editor> editor;
    ImGuiContext *context = nullptr;

    MarkdownScene()
    {
        gmr_Initialise(1, 32ull << 20);
        editor = std::make_unique<gmr_editor::Editor>();
        ImFont *fonts[5];
        const float sizes[5] = {18.0f, 28.0f, 23.0f, 18.0f, 18.0f};
        context = CreateHeadlessImGuiWithFonts(sizes, 5, fonts);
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
    }

    ~MarkdownScene()
    {
        gmr_editor::ClearMarkdownCache();
        ImGui::DestroyContext(context);
        editor->Cleanup();
        gmr_Shutdown();
    }

    // One frame with the text in its pane; the time of the renderer's call alone, in seconds.
    double Frame(const std::string &text, const char *pane)
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(840, 100));
        ImGui::SetNextWindowSize(ImVec2(420, 600));
        ImGui::Begin(pane);
        const auto start = std::chrono::steady_clock::now();
        gmr_editor::Markdown(text.data(), text.size(), editor->markdown_config);
        const auto end = std::chrono::steady_clock::now();
        ImGui::End();
        ImGui::Render();
        return std::chrono::duration<double>(end - start).count();
    }
};

void DrawTwentyKilobytePage(benchmark::State &state)
{
    MarkdownScene scene;
    gmr_editor::Editor *editor = scene.editor.get();
    // The picture as the image callback keeps it once loaded.
    gmr_editor::HelpImage *image = (gmr_editor::HelpImage *)gmr_Allocate(sizeof(gmr_editor::HelpImage));
    *image = gmr_editor::HelpImage{kiln_NewAtlasRegion(), {}};
    image->region.width = 640;
    image->region.height = 360;
    editor->help_images.insert(XXH64(kPicture, strlen(kPicture), 0), image);

    const std::string page = TwentyKilobytePage();
    scene.Frame(page, "Help"); // the parse
    for (auto _ : state) state.SetIterationTime(scene.Frame(page, "Help"));
    state.counters["page_bytes"] = (double)page.size();
    state.counters["parsed_documents"] = (double)gmr_editor::MarkdownCachedDocumentCount();
}
BENCHMARK(DrawTwentyKilobytePage)->UseManualTime()->Unit(benchmark::kMicrosecond);

constexpr double kLinkMarksTargetMs = 100.0; // for 192 KB

void LinkMarks(benchmark::State &state)
{
    MarkdownScene scene;
    const std::string notes = hostile_files::LinkRun((size_t)state.range(0) << 10);
    double longest_ms = 0.0;
    for (auto _ : state) {
        gmr_editor::ClearMarkdownCache(); // each frame parses, as the first frame of new notes does
        const double seconds = scene.Frame(notes, "Author Notes");
        state.SetIterationTime(seconds);
        longest_ms = std::max(longest_ms, seconds * 1000.0);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * notes.size()));
    bench_targets::AtMost(state, "frame_ms", longest_ms, kLinkMarksTargetMs);
    state.SetLabel(longest_ms <= kLinkMarksTargetMs ? "within target" : "OVER target");
}
BENCHMARK(LinkMarks)->Arg(64)->Arg(128)->Arg(192)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();

// The plotting canvas's cost per frame, in Dear ImGui frames without a renderer:
// - three 200-node curves sampled 101 times a segment (about 60,000 points a frame): sampling
//   alone against sampling and drawing them on the canvas, in the same iterations (target: the
//   drawing frame within 2x of sampling alone), with the whole curves in view and zoomed so that
//   most segments lie off the plot and are skipped;
// - the colour bar's pieces: 256 RGBA half texels decoded and 255 gradient rectangles (target:
//   under 0.2 ms).

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <imgui.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "editor/shell/editor.h"
#include "editor/ui/plot_canvas.h"

#include "tests/editor/headless_imgui.h"

namespace {

namespace plot = gmr_editor::plot;

constexpr int kNodes = 200, kSamples = 101, kGraphs = 3;

struct Pair {
    double x, y;
};

// A headless context and one full-display window per frame.
struct Frames {
    ImGuiContext *context = CreateHeadlessImGuiWithFonts();
    plot::Context *plots = plot::CreateContext();
    Frames()
    {
        // As the editor's renderer does: a frame's list may pass 65,536 vertices.
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    }
    ~Frames()
    {
        plot::DestroyContext(plots);
        ImGui::DestroyContext(context);
    }
    template <typename Body> double Frame(Body &&body)
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        const auto start = std::chrono::steady_clock::now();
        body();
        const auto end = std::chrono::steady_clock::now();
        ImGui::End();
        ImGui::Render();
        return std::chrono::duration<double>(end - start).count();
    }
};

// Segments between nodes 20 ms apart, eased with a cubic bezier through values that wander.
void Sample(std::vector<Pair> *points, int graph)
{
    points->clear();
    for (int j = 1; j < kNodes; ++j) {
        const double f0 = (j - 1) * 20.0, f1 = j * 20.0;
        const double a = std::sin(j * 0.3 + graph), b = std::sin(j * 0.3 + graph + 0.3);
        for (int s = 0; s < kSamples; ++s) {
            const double h = s / 100.0, u = 1.0 - h;
            const double y = u * u * u * a + 3 * u * u * h * a + 3 * u * h * h * b + h * h * h * b;
            points->push_back({f0 + (f1 - f0) * h, y});
        }
    }
}

void CurvesDrawnAgainstSampledOnly(benchmark::State &state)
{
    Frames frames;
    std::vector<Pair> buffers[kGraphs];
    for (std::vector<Pair> &buffer : buffers) buffer.reserve(kNodes * kSamples);
    const bool zoomed = state.range(0) != 0;
    const double x_max = zoomed ? 400.0 : 4000.0;
    const ImVec4 colours[kGraphs] = {{1, 0.59f, 0.59f, 0.78f}, {0.59f, 1, 0.59f, 0.78f}, {0.59f, 0.59f, 1, 0.78f}};
    const auto sampled = [&] {
        for (int k = 0; k < kGraphs; ++k) Sample(&buffers[k], k);
    };
    const auto drawn = [&] {
        if (!plot::BeginPlot("##bench", ImVec2(-1, -1), plot::PlotFlags_NoTitle)) return;
        plot::SetupAxes("Time", "Value");
        plot::SetupAxesLimits(0, x_max, -1.2, 1.2, plot::Cond_Always);
        for (int k = 0; k < kGraphs; ++k) {
            Sample(&buffers[k], k);
            plot::SetNextLineStyle(colours[k], 2.0f);
            plot::PlotLine("##bez", &buffers[k][0].x, &buffers[k][0].y, (int)buffers[k].size(), 0, 0, sizeof(Pair));
        }
        plot::EndPlot();
    };
    for (int i = 0; i < 5; ++i) {
        frames.Frame(sampled);
        frames.Frame(drawn);
    }
    double sampled_seconds = 0, drawn_seconds = 0;
    for (auto _ : state) {
        sampled_seconds += frames.Frame(sampled);
        const double d = frames.Frame(drawn);
        drawn_seconds += d;
        state.SetIterationTime(d);
    }
    const double n = (double)state.iterations();
    state.counters["points"] = (double)(kGraphs * buffers[0].size());
    state.counters["sampled_us"] = sampled_seconds / n * 1e6;
    state.counters["drawn_us"] = drawn_seconds / n * 1e6;
    state.counters["ratio"] = sampled_seconds > 0 ? drawn_seconds / sampled_seconds : 0.0;
    bench_targets::TargetAtMost(state, "ratio", 2.0);
}
BENCHMARK(CurvesDrawnAgainstSampledOnly)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void ColorBarTexelsAndRectangles(benchmark::State &state)
{
    Frames frames;
    uint16_t texels[256][4];
    for (int k = 0; k < 256; ++k) {
        // Halves of k / 255 for red, its complement for green, a constant blue, alpha 1.
        const float r = k / 255.0f;
        texels[k][0] = (uint16_t)(0x3C00 * r);
        texels[k][1] = (uint16_t)(0x3C00 * (1.0f - r));
        texels[k][2] = 0x3800;
        texels[k][3] = 0x3C00;
    }
    const auto bar = [&] {
        ImDrawList *list = ImGui::GetWindowDrawList();
        const ImVec2 o(20, 20);
        const float w = 400.0f;
        ImU32 colours[256];
        for (int k = 0; k < 256; ++k) {
            float c[4];
            for (int i = 0; i < 4; ++i) {
                const float v = gmr_editor::HalfToFloat(texels[k][i]);
                c[i] = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
            }
            colours[k] = ImGui::GetColorU32(ImVec4(c[0], c[1], c[2], 1.0f));
        }
        for (int k = 0; k < 255; ++k)
            list->AddRectFilledMultiColor(ImVec2(o.x + w * k / 255.0f, o.y), ImVec2(o.x + w * (k + 1) / 255.0f, o.y + 30),
                                          colours[k], colours[k + 1], colours[k + 1], colours[k]);
    };
    for (int i = 0; i < 5; ++i) frames.Frame(bar);
    for (auto _ : state) state.SetIterationTime(frames.Frame(bar));
    bench_targets::TimeAtMost(state, 200.0);
}
BENCHMARK(ColorBarTexelsAndRectangles)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

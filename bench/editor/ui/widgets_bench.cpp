// The editor's own widgets against the Dear ImGui widgets they are built on, in Dear ImGui frames
// without a renderer on a display tall enough that no item is clipped:
// - 1,000 angle dials against 1,000 plain float drags per frame (target: within 1.5x);
// - 100 colour pickers in OKLCH mode against 100 plain pickers per frame, and the chroma bound's
//   bisection alone (target: under 20 us a call).

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <imgui.h>

#include <chrono>
#include <cmath>
#include <functional>

#include "editor/ui/widgets.h"

#include "tests/editor/headless_imgui.h"

namespace {

class HeadlessFrames
{
public:
    HeadlessFrames()
    {
        context_ = CreateHeadlessImGui(layout_);
        ImGui::GetIO().DisplaySize = ImVec2(1600, 32000);
    }
    ~HeadlessFrames() { ImGui::DestroyContext(context_); }

    // One frame drawing `body` in one window over the whole display; the seconds `body` took.
    double Frame(const std::function<void()> &body)
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoSavedSettings);
        const auto start = std::chrono::steady_clock::now();
        body();
        const auto end = std::chrono::steady_clock::now();
        ImGui::End();
        ImGui::Render();
        return std::chrono::duration<double>(end - start).count();
    }

    // Frames of `mine` and `theirs` in turns for the benchmark's iterations, each taking the lead
    // every other time so that cache warmth stays out of the comparison; the seconds of each
    // summed, the iteration's time that of `mine`.
    void TakeTurns(benchmark::State &state, const std::function<void()> &mine, const std::function<void()> &theirs,
                   double *mine_seconds, double *theirs_seconds)
    {
        for (int i = 0; i < 10; ++i) {
            Frame(mine);
            Frame(theirs);
        }
        *mine_seconds = *theirs_seconds = 0;
        bool mine_first = true;
        for (auto _ : state) {
            double a, b;
            if (mine_first) {
                a = Frame(mine);
                b = Frame(theirs);
            } else {
                b = Frame(theirs);
                a = Frame(mine);
            }
            mine_first = !mine_first;
            *mine_seconds += a;
            *theirs_seconds += b;
            state.SetIterationTime(a);
        }
    }

private:
    gmr_editor::PaneLayout layout_;
    ImGuiContext *context_;
};

// Both kinds in every iteration, so that the two figures share the machine's load.
void AngleDialsAgainstDragFloats(benchmark::State &state)
{
    HeadlessFrames frames;
    // The same angles in both, so that both format and draw the same texts.
    float radians[1000], degrees[1000];
    for (int i = 0; i < 1000; ++i) {
        radians[i] = (float)i * 0.01f;
        degrees[i] = radians[i] * 360.0f / 6.2831855f;
    }
    const auto dials = [&] {
        for (int i = 0; i < 1000; ++i) {
            ImGui::PushID(i);
            gmr_editor::AngleDial("##dial", &radians[i], 1.0f / 60.0f, 1.0f, -360.0f, 360.0f, nullptr, 1, 0.0f, nullptr);
            ImGui::PopID();
        }
    };
    const auto drags = [&] {
        for (int i = 0; i < 1000; ++i) {
            ImGui::PushID(i);
            ImGui::DragFloat("##drag", &degrees[i], 1.0f, -360.0f, 360.0f, "%.0f deg");
            ImGui::PopID();
        }
    };
    double dial_seconds, drag_seconds;
    frames.TakeTurns(state, dials, drags, &dial_seconds, &drag_seconds);
    const double n = (double)state.iterations();
    state.counters["angle_dials_us"] = dial_seconds / n * 1e6;
    state.counters["drag_floats_us"] = drag_seconds / n * 1e6;
    state.counters["ratio"] = drag_seconds > 0 ? dial_seconds / drag_seconds : 0.0;
    bench_targets::TargetAtMost(state, "ratio", 1.5);
}
BENCHMARK(AngleDialsAgainstDragFloats)->UseManualTime()->Unit(benchmark::kMicrosecond);

void OKLChPickersAgainstPlainPickers(benchmark::State &state)
{
    HeadlessFrames frames;
    float colours[100][3];
    for (int i = 0; i < 100; ++i) {
        colours[i][0] = (float)(i % 10) / 9.0f;
        colours[i][1] = (float)(i / 10) / 9.0f;
        colours[i][2] = 0.5f;
    }
    uint32_t mode = 1; // OKLCH
    const ImGuiColorEditFlags flags = ImGuiColorEditFlags_PickerHueWheel | ImGuiColorEditFlags_NoSidePreview |
                                      ImGuiColorEditFlags_NoSmallPreview | ImGuiColorEditFlags_NoInputs;
    const auto pickers = [&] {
        for (int i = 0; i < 100; ++i) {
            ImGui::PushID(i);
            ImGui::SetNextItemWidth(200.0f);
            gmr_editor::ColorPickerHSL3("##oklch", colours[i], flags, &mode);
            ImGui::PopID();
        }
    };
    const auto plain = [&] {
        for (int i = 0; i < 100; ++i) {
            ImGui::PushID(i);
            ImGui::SetNextItemWidth(200.0f);
            ImGui::ColorPicker3("##plain", colours[i], flags);
            ImGui::PopID();
        }
    };
    double oklch_seconds, plain_seconds;
    frames.TakeTurns(state, pickers, plain, &oklch_seconds, &plain_seconds);
    const double n = (double)state.iterations();
    state.counters["oklch_pickers_us"] = oklch_seconds / n * 1e6;
    state.counters["plain_pickers_us"] = plain_seconds / n * 1e6;
    state.counters["extra_per_picker_us"] = (oklch_seconds - plain_seconds) / n / 100.0 * 1e6;
}
BENCHMARK(OKLChPickersAgainstPlainPickers)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The bisection alone over a spread of lightness and hue.
void ChromaBisection(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        const float l = 0.05f + 0.9f * (float)(i % 17) / 16.0f;
        const float hue = -3.1f + 6.2f * (float)(i % 29) / 28.0f;
        benchmark::DoNotOptimize(gmr_editor::MaxInGamutChroma(l, hue));
        ++i;
    }
    bench_targets::TimeAtMost(state, 20.0);
}
BENCHMARK(ChromaBisection)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

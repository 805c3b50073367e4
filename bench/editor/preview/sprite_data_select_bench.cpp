// Selecting effects whose baked sprite data is current, with the Sprite Data tab showing: the whole
// editor started as the program starts, in a 1280 x 720 window on a private X server with the
// software driver. Two effects of the example library, their first emitters raised to
// kSpawnPerSecond, are baked once (kBakedFrames frames each); then the selection goes from one to
// the other kRounds times, each time stepping the main loop until the tab plays the newly selected
// effect's data (loaded, copied to the device and its bounds measured).
// Reported: the longest main-thread frame from a selection until its data plays, on the wall clock
// (longest_frame_ms) and in the main thread's own CPU time (longest_frame_cpu_ms), which a machine
// busy with other work does not stretch; the frame of the selection itself, both ways; the longest
// frame by what was still to do (the recording's copy, the sprites' upload, the bounds, the rest);
// the mean time from a selection until the data plays; the mean CPU time of a frame once it plays
// (playing_frame_cpu_ms: the interface's own share, beside which the loading's frames are set);
// the baked sprites of each effect.
// Target: the longest main-thread frame at most 16 ms. The software driver's drawing is most of the
// wall time of a frame, so the CPU figure is the one to judge the main thread by.
// Figures, one shared 8-core machine with other builds running (load average 33-35), Fountain
// 409,410 baked sprites, Burst 6,964:
//   copy on the main thread  selection frame 26.6 ms CPU (147 ms wall), longest 33.3 ms CPU
//   copy on the bake thread  the copy's start 0.14 ms CPU and its end 0.01 ms; selection frame
//                            15-23 ms CPU, longest 17.6-22.9 ms CPU; a frame once the data plays
//                            2.5-2.7 ms CPU: the rest is the device's submissions of the loading's
//                            frames on the software driver under that load
#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "editor/shell/editor.h"
#include "editor/shell/main_loop.h"
#include "editor/preview/sprite_data_bake.h"
#include "editor/shell/stage_guard.h"

#include "bench/glimmora/bench_scene.h"
#include "started_editor.h"

namespace {

constexpr float kSpawnPerSecond = 6000.0f;
constexpr uint32_t kBakedFrames = 90;
constexpr int kRounds = 8;
constexpr double kLoadSeconds = 120.0; // the start-up load, on a machine busy with other work
constexpr double kReadySeconds = 300.0; // a bake or a load that takes longer has failed
constexpr double kTargetMs = 16.0;
const char *const kEffects[2] = {"Fountain", "Burst"};

bench_editor::StartedEditor &Run()
{
    static bench_editor::StartedEditor run("gmr_sprite_data_select_bench", bench_editor::kPlainWindowConfig);
    return run;
}

double ThreadCpuMs()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1.0e6;
}

gmr_effect_descriptor *FindEffect(gmr_effect_library *library, const char *name)
{
    if (!library) return nullptr;
    for (gmr_effect_descriptor *effect : library->effects)
        if (effect && effect->type == gmr_descriptor_effect && strcmp(effect->name.c_str(), name) == 0 &&
            effect->children.current_size > 0)
            return effect;
    return nullptr;
}

// The tab plays the selected effect's data: loaded, on the device and measured, nothing pending.
bool Playing(gmr_editor::Editor &editor, gmr_effect_descriptor *effect)
{
    return editor.selected_effect == effect && editor.sprite_data_effect == effect && !editor.bake_requested &&
           !editor.bake_thread.joinable() && !editor.sprite_data_setup_pending && !editor.preview_bounds_pending &&
           !editor.sprite_data_upload.manager;
}

struct FrameTimes {
    double wall_ms = 0.0, cpu_ms = 0.0;
};

// What a frame after the selection finds still to do: the recording's copy on the bake's thread,
// its sprites going to the device a piece at a time, its frames' bounds measured a slice at a
// time, or the rest (the tab's frame that takes the copied data).
enum Phase { kCopy, kUpload, kBounds, kOther, kPhases };
const char *const kPhaseNames[kPhases] = {"copy", "upload", "bounds", "other"};
FrameTimes longest_by_phase[kPhases];
constexpr int kSteadyFrames = 10;
double steady_cpu_ms = 0.0;
int steady_frames = 0;

Phase PhaseOf(const gmr_editor::Editor &editor)
{
    if (editor.sprite_data_load.effect) return kCopy;
    if (editor.sprite_data_upload.manager) return kUpload;
    if (editor.preview_bounds_pending) return kBounds;
    return kOther;
}

FrameTimes Step(gmr_editor::Editor &editor, gmr_editor::MainLoopState &loop)
{
    const int64_t start = kiln_Microseconds();
    const double cpu = ThreadCpuMs();
    gmr_editor::RunMainLoopIteration(editor, loop);
    return FrameTimes{(double)(kiln_Microseconds() - start) / 1000.0, ThreadCpuMs() - cpu};
}

// Selects `effect` with its Sprite Data tab showing and steps the loop until its data plays; the
// longest frame meanwhile, and the first, go into the figures. False when it never played.
bool SelectUntilPlaying(gmr_editor::Editor &editor, gmr_editor::MainLoopState &loop, gmr_effect_descriptor *effect,
                        FrameTimes *longest, FrameTimes *first, double *ready_ms)
{
    // As the preview toolbar's "Sprite Data Baking" button leaves it: the effect shows its tab.
    if (gmr_editor::ItemEditorState *state = editor.FindItemState(gmr_GetUserData(effect))) state->sprite_data_baking = true;
    editor.sprite_data_baking = true;
    const int64_t start = kiln_Microseconds();
    const double cpu = ThreadCpuMs();
    if (!editor.SelectEffect(effect)) return false;
    // The selection is the click's frame: it counts with the frame that follows it.
    FrameTimes frame = Step(editor, loop);
    frame.wall_ms = (double)(kiln_Microseconds() - start) / 1000.0;
    frame.cpu_ms = ThreadCpuMs() - cpu;
    *first = frame;
    *longest = frame;
    while (!Playing(editor, effect)) {
        if ((double)(kiln_Microseconds() - start) / 1e6 > kReadySeconds) {
            return false;
        }
        const Phase phase = PhaseOf(editor);
        const FrameTimes next = Step(editor, loop);
        longest->wall_ms = std::max(longest->wall_ms, next.wall_ms);
        longest->cpu_ms = std::max(longest->cpu_ms, next.cpu_ms);
        longest_by_phase[phase].wall_ms = std::max(longest_by_phase[phase].wall_ms, next.wall_ms);
        longest_by_phase[phase].cpu_ms = std::max(longest_by_phase[phase].cpu_ms, next.cpu_ms);
    }
    *ready_ms = (double)(kiln_Microseconds() - start) / 1000.0;
    // Frames with the data playing, for what a frame costs without any loading.
    for (int i = 0; i < kSteadyFrames; ++i) {
        const FrameTimes steady = Step(editor, loop);
        steady_cpu_ms += steady.cpu_ms;
        steady_frames += 1;
    }
    return true;
}

void BM_SelectBakedEffect(benchmark::State &state)
{
    if (!Run().started) {
        state.SkipWithError("the editor did not start");
        return;
    }
    gmr_editor::Editor &editor = gmr_editor::editor;
    gmr_editor::MainLoopState loop;
    gmr_editor::BeginMainLoop(editor, loop);
    bench_editor::RunUntilLibraryLoaded(editor, loop, kLoadSeconds);

    gmr_effect_descriptor *effects[2] = {};
    for (int i = 0; i < 2; ++i) {
        effects[i] = FindEffect(editor.current_library, kEffects[i]);
        gmr_sprite_data_settings *settings = effects[i] ? gmr_editor::SpriteDataSettingsOf(effects[i]) : nullptr;
        if (!settings) {
            state.SkipWithError("the example library lacks an effect the benchmark selects");
            return;
        }
        {
            gmr_editor::StageEditGuard guard(editor.preview_stage);
            scene::SetEmitterGraph(effects[i]->children.data[0], gmr_graph_base_amount, kSpawnPerSecond);
        }
        settings->sprite_data_frames = settings->sprite_data_compressed_frames = kBakedFrames;
        settings->sprite_data_playback_speed = 1.0f;
        settings->sprite_data_flags |= gmr_editor::kSpriteDataOutOfDate;
    }
    // The bakes: each effect selected once, its data recorded and loaded.
    FrameTimes longest, first;
    double ready = 0.0;
    for (gmr_effect_descriptor *effect : effects)
        if (!SelectUntilPlaying(editor, loop, effect, &longest, &first, &ready)) {
            state.SkipWithError("a bake did not end in playing data");
            return;
        }

    for (FrameTimes &phase : longest_by_phase) phase = FrameTimes{};
    steady_cpu_ms = 0.0;
    steady_frames = 0;
    FrameTimes worst, worst_first;
    double ready_sum = 0.0;
    int rounds = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            if (!SelectUntilPlaying(editor, loop, effects[round & 1], &longest, &first, &ready)) {
                state.SkipWithError("a selection never played its data");
                return;
            }
            worst.wall_ms = std::max(worst.wall_ms, longest.wall_ms);
            worst.cpu_ms = std::max(worst.cpu_ms, longest.cpu_ms);
            worst_first.wall_ms = std::max(worst_first.wall_ms, first.wall_ms);
            worst_first.cpu_ms = std::max(worst_first.cpu_ms, first.cpu_ms);
            ready_sum += ready;
            ++rounds;
        }
    }
    state.counters["longest_frame_ms"] = worst.wall_ms;
    bench_targets::AtMost(state, "longest_frame_cpu_ms", worst.cpu_ms, kTargetMs);
    state.counters["selection_frame_ms"] = worst_first.wall_ms;
    state.counters["selection_frame_cpu_ms"] = worst_first.cpu_ms;
    state.counters["ready_ms"] = rounds ? ready_sum / rounds : 0.0;
    state.counters["playing_frame_cpu_ms"] = steady_frames ? steady_cpu_ms / steady_frames : 0.0;
    for (int phase = 0; phase < kPhases; ++phase) {
        state.counters[std::string(kPhaseNames[phase]) + "_frame_ms"] = longest_by_phase[phase].wall_ms;
        state.counters[std::string(kPhaseNames[phase]) + "_frame_cpu_ms"] = longest_by_phase[phase].cpu_ms;
    }
    for (int i = 0; i < 2; ++i) {
        gmr_sprite_data *data = gmr_editor::RecordedSpriteData(effects[i]);
        state.counters[std::string("sprites_") + kEffects[i]] = data ? data->compressed_info.sprite_count : 0;
    }
}
BENCHMARK(BM_SelectBakedEffect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();

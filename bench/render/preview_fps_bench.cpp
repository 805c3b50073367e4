// The whole editor drawing a busy preview: started as the program starts, in a 1280 x 720 window
// on a private X server with the software driver, the example library's looping fountain raised to
// 70,000 particles a second living 1.5 s, so that the preview stage holds its full 100,000. After a
// warm-up, frames on the real clock (a slow frame runs more update steps, as the program would),
// as many as fit in a few seconds' blocks, alternated with the bare draw below (BM_PreviewFrames).
// Recorded per frame, mean and worst, in ms:
//   simulation  the main thread in gmr_UpdateStage and in the sprite hand-over (which waits for the
//               stage's update to finish);
//   interface   the rest of the frame body: input, the interface passes, gizmos, staging;
//   graph       ImGui texture upload and building the main frame graph;
//   end_frame   kiln_EndFrame: recording, submitting and presenting. The software driver's
//               present waits for the frame's rendering, so its GPU time shows here;
//   gpu_wait    kiln_BeginFrame: the wait for the frame in flight two frames back and the
//               swapchain image.
// Target: at least 30 frames a second on 8 cores; the main thread's CPU time at most 3 ms a frame
// (main_thread_cpu_ms, which a machine busy with other work does not stretch as it stretches wall
// time); and the editor's frame at most 1.3 times a bare draw of the same sprites through the
// renderer alone (per_bare_draw).
// The bare draw (its figures the counters bare_*), run in the same process in blocks alternated
// with the editor's, is made as the editor makes its
// frames so that it measures the sprites' drawing and nothing the editor does not do: the same
// frame begin and end (frames in flight, the swapchain image taken and presented), the stage's
// steps and the sprite hand-over as the preview makes them (the frame's time, the fixed modes'
// backlog as one step, each step counted so that each hand-over follows the step before), and
// one cached graph holding the layer's upload and the editor's
// own "Preview Pass" task into a "Preview Tab Target" of the preview's size and format, which the
// swapchain pass then shows where the editor shows its preview: one full-viewport triangle over
// the preview canvas's rectangle, sampling the target as the editor's image is sampled. Sprites
// that never reach the screen are not a draw of them. No interface, background, post-processing or
// ImGui. (An immediate graph executed and waited for each frame is no such draw: it builds and
// compiles a graph, makes its transient target and waits for the device every frame, with no frame
// in flight overlapping the next frame's simulation.)
// Argument 0 looks at the fountain; argument 1 turns the camera away from it, so every sprite is
// clipped: the draw's vertex stage alone, without rasterising. Arguments 2 and 3 do the same with
// the example library's Burst made continuous: 110,000 sparks, each thrown out again when its life
// ends, drawn as streaks along their flight (each sprite reads where it was a step before).
//
// Figures, one shared 8-core machine with other builds running (load average in brackets):
//   instanced sprites, glibc trimming freed memory (6):  0.9 fps, ~1100 ms a frame, all of it
//     in the end of frame; the driver's queue thread busy with page faults
//   pulled sprites, freed memory kept, ramp sampled per vertex (23-26):
//     looking at the fountain  2.4 fps, end_frame ~409 ms (worst ~795), simulation ~1.5 ms,
//                              interface ~5.2 ms (four update steps a frame), gpu_wait ~0.1 ms
//     camera turned away      11.7 fps, end_frame ~79 ms
//   beside the bare draw, the same machine at load average 32-35, preview canvas 612 x 292:
//     looking at the fountain  editor 1309 ms a frame, bare draw 1291 ms: per_bare_draw 1.01;
//                              main thread 3.35 ms CPU a frame (bare draw 1.26 ms)
//     camera turned away       editor 167 ms, bare draw 58 ms: per_bare_draw 2.89, the editor's
//                              background, tonemap and interface passes on the software driver
//   on two cores (taskset 2,3, the driver's threads with them), load average 5-10, camera turned
//   away, three alternated runs each:
//     bare draw drawing nothing on screen   30-46 ms; editor 75-87 ms: per_bare_draw 1.9-2.6
//     bare draw showing its target          34-45 ms; editor 75-97 ms: per_bare_draw 1.8-2.5
//                                           (the editor's composite and tonemap without clears)
//   where the editor's frame goes there, each pass left out in turn in a local build (frame ms
//   saved at load 10-13; runs vary by about 8 ms):
//     bloom 28-45: its upsampler ~12 (the full-size level), the composite ~8, the downsampler ~0;
//     tonemap draw ~20; background pass ~15 (its floor grid alone about as much); the interface's
//     ImGui pass 15-30. Without bloom, tonemap, background and interface the frame is the bare
//     draw's. None of them moves the main thread's CPU by more than about 1 ms: at ~160,000
//     sprites and four update steps a frame the bare draw alone spends 3.6-5 ms of it (stage
//     update and sprite hand-over).
//   on eight cores, load average 1-3, camera turned away, each part left out in turn inside one
//   process (40-frame runs alternated eight times, so the machine's drift falls on all alike; ms
//   saved of a 51 ms frame):
//     bloom 11.7: its upsampler 6.9-8.2, of which the full-size step 4.0; the downsampler 3.5;
//     the composite 1.4; the seven smallest levels' dispatches together 2.3-3.4. Filtered samples
//     replaced by texel fetches save nothing measurable, nor do the repeated barriers: each
//     dispatch's round trip through the driver's threads costs more than its pixels.
//     The interface's ImGui pass 3.3 (37 draw commands, 3,700 vertices: the window's fill);
//     the background pass 1.3; the tonemap 0.8.
//   With the full-size step taken by the composite, bloom costs 9.0 ms (11.7 as a dispatch).
//   With no bloom at all the frame would be 1.16-1.28 times the bare draw: turned away, the bare
//   draw rasterises nothing, and a whole editor frame's fixed passes cost about a third of its
//   vertex stage.
//   the sprites' hand-over copied over the library's workers (an AMD EPYC VM of 8 processors at
//   2.25 GHz, half the speed of the machine above; old and new alternated, two runs each, idle):
//     main_thread_cpu_ms, fountain / turned away: one thread 3.54 / 3.49 and 3.16 / 3.07;
//                                                 workers 2.91 / 2.87 and 2.77 / 2.75
//     per_bare_draw turned away: 1.44 and 1.14 one thread, 1.26 and 1.40 workers: the bare
//     draw alone moved between 74 and 92 ms from run to run
//   the Burst made continuous (110,000 streaks), against the build before live sprites followed
//   their motion, in pairs back to back, load average 9-43, ms a frame:
//     looking at it   before 185, 181, 194, 185, 157, 140; this build 236, 278, 230, 218, 240, 161:
//                     1.15 to 1.54 a pair, 1.31 over the six
//     turned away     before 110, 137, 102; this build 138, 162, 119: 1.17 to 1.25, the vertex
//                     stage's read of where each sprite was a step before
//   the bare draw stepping the stage as the preview does, one run of each in one process (load
//   19-29), fountain looked at / turned away / Burst looked at:
//     this build   bare draw 693 / 74 / 170 ms, editor 698 / 107 / 131: per_bare_draw 1.01 / 1.45 /
//                  0.77
//     before       bare draw 417 / 57 / 85 ms, editor 585 / 117 / 113: 1.40 / 2.07 / 1.33
//     The runs set against each other are minutes apart, and the machine's load moves the
//     software driver's frame by as much as half: a ratio below 1 is such a drift. The Burst
//     again at load 9-17: bare draw 98.7 ms looking at it, 60.8 turned away; editor 148 and 97.4:
//     per_bare_draw 1.50 and 1.60.
//   each case's frames chosen by time, the editor's and the bare draw's in blocks alternated over
//   six rounds (2 s or 50 frames a block), two runs one after the other on the shared 8-core
//   machine at load average 20-25 with a Release build beside them, ms a frame, editor / bare draw:
//     fountain looked at   2010 / 1947: per_bare_draw 1.03;  1698 / 1695: 1.00
//     turned away           182 / 87:                 2.08;   203 / 106:  1.92
//     Burst looked at       941 / 766:                1.23;   633 / 508:  1.25
//     Burst turned away     151 / 64:                 2.36;   159 / 62:   2.57
//     The frames moved by a third from run to run, the ratios by a tenth at most. The whole
//     program ran 163 s and 144 s; at these frame times 300 frames of each draw a case, run one
//     draw after the other, would take about 30 minutes.
// What is left: the rasterising threads, unevenly loaded since the fountain's sprites pile up
// over a few screen tiles; and the vertex stage, on the driver's single queue thread.
#include <benchmark/benchmark.h>

#include "bench_targets.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <time.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/shell/main_loop.h"
#include "editor/shell/stage_guard.h"
#include "editor/files/startup.h"
#include "render/main_frame_graph.h"

#include "bench/glimmora/bench_scene.h"
#include "live_preview_passes.h"
#include "started_editor.h"

namespace {

constexpr float kSpawnPerSecond = 70000.0f; // x 1.5 s of life: above the preview stage's 100,000
constexpr uint32_t kContinuousSparks = 110000; // above the preview stage's 100,000 too
constexpr float kWarmUpEffectMs = 2000.0f;  // past one life, so the stage starts full
constexpr double kLoadSeconds = 120.0; // the start-up load, on a machine busy with other work
// Before the measured rounds, each draw runs this many frames or seconds, whichever comes first.
constexpr int kWarmUpFrames = 10;
constexpr double kWarmUpSeconds = 2.0;
// Then the rounds: in each, a block of each draw, of this many frames or seconds, whichever comes
// first (at most 300 frames of each draw in all). An even count puts each draw first as often.
constexpr int kRounds = 6;
constexpr int kBlockFrames = 50;
constexpr double kBlockSeconds = 2.0;

bench_editor::StartedEditor &Run()
{
    static bench_editor::StartedEditor run("gmr_preview_fps_bench", bench_editor::kPlainWindowConfig);
    return run;
}

// The sprite hand-over, timed: it is where the main thread waits for the stage's update.
void (*handover)(gmr_editor::Editor &) = nullptr;
int64_t handover_us = 0;
void TimedHandover(gmr_editor::Editor &editor)
{
    const int64_t start = kiln_Microseconds();
    handover(editor);
    handover_us += kiln_Microseconds() - start;
}

// What each argument draws: an example effect, raised to a full preview stage, looked at or with
// the camera turned away from it.
struct Scene {
    const char *effect;
    bool turned_away;
};
constexpr Scene kScenes[] = {{"Fountain", false}, {"Fountain", true}, {"Burst", false}, {"Burst", true}};
constexpr int kSceneCount = (int)(sizeof(kScenes) / sizeof(kScenes[0]));

// An example effect, by name: its place in the list is not the bench's to assume.
gmr_effect_descriptor *FindEffect(gmr_effect_library *library, const char *name)
{
    if (!library) return nullptr;
    for (gmr_effect_descriptor *effect : library->effects)
        if (effect && effect->type == gmr_descriptor_effect && strcmp(effect->name.c_str(), name) == 0 &&
            effect->children.current_size > 0)
            return effect;
    return nullptr;
}

// The scene's effect raised to a full stage and restarted past its warm-up. The fountain's emitter
// spawns at the bench's rate; the Burst's one-shot sparks are made continuous: far more of them,
// each thrown out again when its life ends, so that the stage holds its full count of streaks.
bool RaiseEffect(gmr_editor::Editor &editor, const Scene &shown)
{
    gmr_effect_descriptor *effect = FindEffect(editor.current_library, shown.effect);
    if (!effect || !editor.SelectEffect(effect)) return false;
    gmr_effect_descriptor *emitter = effect->children.data[0];
    {
        gmr_editor::StageEditGuard guard(editor.preview_stage);
        if (emitter->state_flags & gmr_state_single) {
            gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
            properties->spawn_amount = kContinuousSparks;
            properties->single_shot_limit = 0; // thrown out again for ever
            gmr_UpdateEmitterStateFlags(emitter);
        } else {
            scene::SetEmitterGraph(emitter, gmr_graph_base_amount, kSpawnPerSecond);
        }
    }
    editor.RestartPreviewEffect(kWarmUpEffectMs);
    return true;
}

// Both preview cameras at `eye`, looking at `target`: the fountain fills the middle of the canvas.
void AimPreviewCamera(gmr_editor::Editor &editor, kiln_vec3 eye, kiln_vec3 target)
{
    const kiln_vec3 front = kiln_NormalizeVec3(kiln_SubVec3(target, eye));
    for (kiln_camera *camera : {&editor.preview_render_set.camera, &editor.preview_camera}) {
        camera->position = eye;
        camera->front = front;
    }
}

double ThreadCpuMilliseconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1.0e6;
}

struct Split {
    double sum = 0.0, worst = 0.0;
    void Add(int64_t us)
    {
        const double ms = (double)us / 1000.0;
        sum += ms;
        worst = std::max(worst, ms);
    }
};

// The started editor with the scene's effect at full rate and the camera on it (or turned away);
// false with the benchmark skipped when it cannot be had.
bool PrepareScene(benchmark::State &state, gmr_editor::MainLoopState &loop)
{
    const Scene &shown = kScenes[state.range(0)];
    if (!Run().started) {
        state.SkipWithError("the editor did not start");
        return false;
    }
    gmr_editor::Editor &editor = gmr_editor::editor;
    gmr_editor::BeginMainLoop(editor, loop);
    // The start-up load of the example library runs as a file job over the first frames: the
    // library is there once it has completed, however many frames that took.
    bench_editor::RunUntilLibraryLoaded(editor, loop, kLoadSeconds);
    if (!RaiseEffect(editor, shown)) {
        state.SkipWithError("the example library's effect could not be selected");
        return false;
    }
    const kiln_vec3 eye{0.0f, 1.5f, 9.0f};
    AimPreviewCamera(editor, eye, shown.turned_away ? kiln_vec3{0.0f, 1.5f, 20.0f} : kiln_vec3{0.0f, 1.0f, 0.0f});
    return true;
}

// The bare draw's way to the screen: the target's colour as it is, through the binding the editor's
// image callback reads.
constexpr const char kShowTargetSource[] = R"(#version 460
#extension GL_EXT_nonuniform_qualifier : require
layout(set = 0, binding = 0) uniform sampler samplers[];
layout(set = 0, binding = 3) uniform texture2DArray texture_arrays[];
layout(push_constant) uniform Show {
    uint image_index;
    uint sampler_index;
} show;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main()
{
    colour = texture(sampler2DArray(texture_arrays[nonuniformEXT(show.image_index)],
                                    samplers[nonuniformEXT(show.sampler_index)]), vec3(uv, 0.0));
}
)";

kiln_pipeline_template *ShowTargetPipeline(gmr_editor::Editor &editor)
{
    static kiln_pipeline_template *pipeline = nullptr;
    if (pipeline) return pipeline;
    const kiln_shader_handle fragment = kiln_CreateShader(editor.render_device, kShowTargetSource,
                                                          KILN_SHADER_STAGE_FRAGMENT, "bench_show_target", nullptr, 1);
    if (!kiln_ResolveHandleIfSet(fragment)) return nullptr;
    pipeline = kiln_CreatePipelineTemplate(editor.render_device, "Bench Show Target");
    if (!pipeline) return nullptr;
    kiln_SetPipelineShaders(pipeline, editor.fullscreen_vert_shader, fragment);
    kiln_SetPipelineDepthTest(pipeline, 0, 0);
    kiln_SetPipelineNoVertexInput(pipeline);
    return pipeline;
}

void ShowTarget(kiln_command_list *list, void *user_data)
{
    gmr_editor::Editor &editor = *(gmr_editor::Editor *)user_data;
    kiln_resource_node *target = kiln_GetPassInputResource(list, "Preview Tab Target");
    kiln_pipeline_template *pipeline_template = ShowTargetPipeline(editor);
    kiln_pipeline *pipeline = pipeline_template ? kiln_GetPipeline(pipeline_template, list) : nullptr;
    if (!target || !pipeline) return;
    kiln_cmd_BindPipeline(list, pipeline);
    const uint32_t block[2] = {kiln_GetTransientImageBindlessIndex(list, target, 3), editor.imgui_renderer.sampler_index};
    kiln_cmd_ViewportScissor(list, editor.preview_canvas_pos.x, editor.preview_canvas_pos.y, editor.preview_canvas_size.x,
                             editor.preview_canvas_size.y, 0.0f, 1.0f);
    kiln_cmd_SendPushConstants(list, block, sizeof(block));
    kiln_cmd_Draw(list, 3, 1, 0, 0);
}

// The bare draw's graph, built once and then taken from the context's cache as the editor's is.
kiln_frame_graph *BuildBareDrawGraph(gmr_editor::Editor &editor)
{
    static const uint32_t kKey = 0xB4CED7A3u; // no key of the editor's main graph has this bit pattern
    kiln_frame_graph_cache_key cache_key;
    kiln_InitialiseCacheKey(&cache_key, editor.render_context, &kKey, sizeof(kKey));
    if (kiln_frame_graph *cached = kiln_GetCachedFrameGraph(editor.render_context, &cache_key)) return cached;
    if (kiln_BeginFrameGraph(editor.render_context, "Bare Preview Draw", &cache_key) != 1) return nullptr;
    kiln_ImportSwapchainResource();
    // The editor's preview target: R16G16B16A16_SFLOAT, read through an array view, sized each
    // execution by the editor's own provider.
    kiln_resource_node *target =
        kiln_AddTransientImageResource("Preview Tab Target", kiln_transient_image_desc{97, KILN_TRANSIENT_IMAGE_ARRAY_VIEW, 1, 1, 1, 1});
    kiln_SetResourceUserData(target, &editor);
    kiln_SetResourceImageProvider(target, gmr_editor::ProvidePreviewTargetSize);
    auto *layer = (kiln_layer *)kiln_ResolveHandleIfSet(editor.preview_render_set.layer);
    bench_editor::AddLivePreviewPasses(layer, target, gmr_editor::PreviewPassTask, &editor);
    kiln_BeginRenderPass("Show Target");
    kiln_ConnectInput(target);
    kiln_ConnectSwapChainOutput();
    kiln_SetPassTask(ShowTarget, &editor);
    kiln_EndPass();
    return kiln_EndFrameGraph();
}

// The frames of a measured block, and what they cost together.
struct Tally {
    uint64_t frames = 0, sprites = 0;
    double seconds = 0.0, cpu_ms = 0.0;
    double FrameMs() const { return frames ? seconds * 1000.0 / (double)frames : 0.0; }
};

// Runs `frame` (which returns false to stop the block early) until `frames` frames or `seconds` of
// wall time have passed, whichever comes first, adding them to `tally` when it is given.
template <class Frame> bool RunBlock(Tally *tally, int frames, double seconds, Frame frame)
{
    const int64_t start = kiln_Microseconds();
    const double cpu_start = ThreadCpuMilliseconds();
    int run = 0;
    bool ok = true;
    while (run < frames && (double)(kiln_Microseconds() - start) / 1e6 < seconds) {
        if (!(ok = frame())) break;
        ++run;
        if (tally) tally->sprites += gmr_GetParticleCount(gmr_editor::editor.preview_stage);
    }
    if (tally) {
        tally->frames += (uint64_t)run;
        tally->seconds += (double)(kiln_Microseconds() - start) / 1e6;
        tally->cpu_ms += ThreadCpuMilliseconds() - cpu_start;
    }
    return ok;
}

// One frame of the bare draw; false when its graph cannot be had.
bool BareDrawFrame(gmr_editor::Editor &editor, gmr_editor::MainLoopState &loop)
{
    glfwPollEvents();
    // The stage steps and its sprites are handed over as the preview's, by the frame's time and
    // with the step counted: a step left uncounted made each hand-over the same step again, which
    // reset the layer a second time.
    const float frame_us = gmr_editor::AdvanceFrameClocks(editor, loop);
    kiln_FlushDeferredDestruction(editor.render_device);
    if (!kiln_BeginFrame(editor.render_context)) return true;
    gmr_editor::AdvancePreviewAlone(editor, loop, frame_us / 1000.0f);
    kiln_frame_graph *graph = BuildBareDrawGraph(editor);
    if (!graph) return false;
    kiln_EndFrame(editor.render_context, graph);
    return true;
}

// The editor's frame parts, each summed over the measured frames.
struct Splits {
    Split simulation, interface, graph, end_frame, gpu_wait;
    uint64_t steps = 0;
};

// One iteration as the loop runs it, with its parts timed into `splits` when it is given.
bool EditorFrame(gmr_editor::Editor &editor, gmr_editor::MainLoopState &loop, Splits *splits)
{
    loop.frame = {};
    glfwPollEvents();
    const float frame_us = gmr_editor::AdvanceFrameClocks(editor, loop);
    kiln_FlushDeferredDestruction(editor.render_device);
    const int64_t wait_start = kiln_Microseconds();
    const bool begun = kiln_BeginFrame(editor.render_context);
    const int64_t body_start = kiln_Microseconds();
    if (!begun) return true;
    handover_us = 0;
    gmr_editor::RunFrameBody(editor, loop, frame_us);
    const int64_t body_end = kiln_Microseconds();
    kiln_UpdateImGuiTextures(&editor.imgui_renderer);
    kiln_frame_graph *graph_built = gmr_editor::BuildMainFrameGraph(editor);
    const int64_t graph_end = kiln_Microseconds();
    kiln_EndFrame(editor.render_context, graph_built);
    const int64_t end = kiln_Microseconds();
    if (!splits) return true;
    const int64_t simulation_us = loop.frame.preview_advance_us + handover_us;
    splits->gpu_wait.Add(body_start - wait_start);
    splits->simulation.Add(simulation_us);
    splits->interface.Add(body_end - body_start - simulation_us);
    splits->graph.Add(graph_end - body_end);
    splits->end_frame.Add(end - graph_end);
    splits->steps += loop.frame.update_steps;
    return true;
}

// One scene: the editor's frames and the bare draw's, in blocks alternated over the rounds (bare
// draw first in one round, the editor first in the next), so that the machine's drift over the
// run falls on both alike and per_bare_draw stays steady from run to run. Each block is timed by
// the wall clock: a slow frame makes fewer of them, never a longer run. The benchmark's time is
// the editor's mean frame.
void BM_PreviewFrames(benchmark::State &state)
{
    gmr_editor::MainLoopState loop;
    if (!PrepareScene(state, loop)) return;
    gmr_editor::Editor &editor = gmr_editor::editor;
    int width = 0, height = 0;
    glfwGetWindowSize(kiln_GetContextWindow(editor.render_context), &width, &height);
    handover = gmr_editor::test_seams.render_particles;
    gmr_editor::test_seams.render_particles = TimedHandover;

    Tally bare, frames;
    Splits splits;
    bool ok = true;
    auto bare_frame = [&] { return BareDrawFrame(editor, loop); };
    auto editor_frame = [&](Splits *into) { return [&editor, &loop, into] { return EditorFrame(editor, loop, into); }; };
    for (auto _ : state) {
        // The bare draw's first frame compiles its pipeline and builds its graph: not measured.
        ok = RunBlock(nullptr, kWarmUpFrames, kWarmUpSeconds, bare_frame) &&
             RunBlock(nullptr, kWarmUpFrames, kWarmUpSeconds, editor_frame(nullptr));
        for (int round = 0; ok && round < kRounds; ++round) {
            const bool bare_first = round % 2 == 0;
            ok = bare_first ? RunBlock(&bare, kBlockFrames, kBlockSeconds, bare_frame) : true;
            ok = ok && RunBlock(&frames, kBlockFrames, kBlockSeconds, editor_frame(&splits));
            ok = ok && (bare_first || RunBlock(&bare, kBlockFrames, kBlockSeconds, bare_frame));
        }
        state.SetIterationTime(frames.frames ? frames.seconds / (double)frames.frames : 0.0);
    }
    gmr_editor::test_seams.render_particles = handover;
    if (!ok) {
        state.SkipWithError("the bare draw's graph failed");
        return;
    }
    if (!frames.frames || !bare.frames) return;
    const double n = (double)frames.frames;
    bench_targets::AtLeast(state, "fps", n / frames.seconds, 30.0);
    bench_targets::AtMost(state, "main_thread_cpu_ms", frames.cpu_ms / n, 3.0);
    bench_targets::AtMost(state, "per_bare_draw", frames.FrameMs() / bare.FrameMs(), 1.3);
    state.counters["frame_ms"] = frames.FrameMs();
    state.counters["frames"] = n;
    state.counters["sprites"] = (double)frames.sprites / n;
    state.counters["steps_per_frame"] = (double)splits.steps / n;
    state.counters["window_w"] = width;
    state.counters["window_h"] = height;
    const std::pair<const char *, const Split *> columns[] = {
        {"simulation", &splits.simulation}, {"interface", &splits.interface}, {"graph", &splits.graph},
        {"end_frame", &splits.end_frame}, {"gpu_wait", &splits.gpu_wait}};
    for (const auto &[name, split] : columns) {
        state.counters[std::string(name) + "_ms"] = split->sum / n;
        state.counters[std::string(name) + "_worst_ms"] = split->worst;
    }
    const double bare_n = (double)bare.frames;
    state.counters["bare_frame_ms"] = bare.FrameMs();
    state.counters["bare_frames"] = bare_n;
    state.counters["bare_main_thread_cpu_ms"] = bare.cpu_ms / bare_n;
    state.counters["bare_sprites"] = (double)bare.sprites / bare_n;
    state.counters["target_w"] = editor.preview_render_size.x;
    state.counters["target_h"] = editor.preview_render_size.y;
}
BENCHMARK(BM_PreviewFrames)->DenseRange(0, kSceneCount - 1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// Each line as it is printed, so that a pipe shows the run as it goes, and the run's length last.
int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int64_t start = kiln_Microseconds();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printf("preview_fps_bench: ran for %.0f s\n", (double)(kiln_Microseconds() - start) / 1e6);
    return 0;
}

// Opening and saving a large library in the running editor: a generated library of 10,000 effects
// of one emitter each with 50 shapes of 256 KiB (about 300 MB on disk), written by a child process
// into a scratch folder, and the editor started as the program starts it (private X server,
// software driver).
//
// Printed, each beside its target:
// - BM_OpenLargeLibrary: from the load job's request to the first frame that draws the library's
//   tree, in MB of file a second (target 100). Beside the wall time, the CPU time of the job's
//   thread and of the main thread's frames from the job's end to the tree, and the library's own
//   load of the same file timed alone in a fresh process (library_load_s, library_load_cpu_s),
//   so that the editor's share shows apart from the library's; the longest frame meanwhile by wall
//   time and by the main thread's CPU time (target 33 ms: on the software driver a frame's wall
//   time is mostly its drawing). Memory: what the open adds to the
//   process at its peak, per byte of file (target 2.5), and what the library's own load adds in
//   that fresh process. The high-water mark is reset before the open (/proc/self/clear_refs); the
//   library's memory pool keeps the pages it once touched, so only a program's first open shows the
//   real peak, and the benchmark opens once. Then the longest of 20 frames' main-thread CPU time
//   with the tree in view (tree_frame_cpu_ms).
// - BM_SaveLargeLibrary: the save as a file job in the frame loop, from the request to the
//   completed job, durable (the writer syncs the file and its folder before it reports), in MB a
//   second (target 200), with the longest frame meanwhile; beside it what the writer's fork costs
//   the main thread: a bare fork of the editor as it stands (fork_ms) and the minor faults of the
//   frame that starts the save (start_frame_faults).
// - BM_WriterMemory: what the save's writer and the autosave's writer add to the memory of the
//   process they run in, at their peak, in copies of the library's file (target: at most 1). They
//   run in a forked copy of the editor; here the same bodies run in the benchmark's own process
//   (the autosave's through its writer process, whose peak it reports), so that a high-water mark
//   shows them.
//
// Wall times stretch on a busy machine: the load average is printed beside them (load_1min).

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "editor/shell/editor.h"
#include "editor/files/file_jobs.h"
#include "editor/shell/main_loop.h"
#include "editor/shell/stage_guard.h"
#include "editor/files/startup.h"

#include "tests/support/generated_library.h"
#include "bench/glimmora/bench_scene.h"
#include "fork_figures.h"
#include "started_editor.h"

namespace {

constexpr uint32_t kLargeEffects = 10000;
constexpr uint32_t kLargeEmittersPerEffect = 1;
constexpr double kOpenTargetMBps = 100.0;
constexpr double kSaveTargetMBps = 200.0;
constexpr double kOpenPeakTargetPerFile = 2.5;
constexpr double kWriterTargetCopies = 1.0;
constexpr double kFrameCpuTargetMs = 33.0;

int64_t stepped_clock = 1000000;
int64_t SteppedClock(void *) { return stepped_clock; }
constexpr int64_t kFrameUs = 16667;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double CpuSeconds(clockid_t clock)
{
    timespec now;
    if (clock_gettime(clock, &now) != 0) return 0.0;
    return (double)now.tv_sec + (double)now.tv_nsec / 1.0e9;
}

using scene::ResetPeak;
using scene::StatusKiB;

double LoadAverage()
{
    double load = 0.0;
    return getloadavg(&load, 1) == 1 ? load : -1.0;
}

uint64_t FileSize(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? (uint64_t)status.st_size : 0;
}

// Runs `body` in a child process, before the editor starts (the library's memory pool keeps the
// pages it once touched, so work done in this process would hide what the open takes); what it
// wrote into `result` comes back. False when the child failed.
template <typename Result, typename Body> bool InChild(Result *result, Body body)
{
    int ends[2];
    if (pipe(ends) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        Result made{};
        const bool done = body(&made);
        const bool sent = write(ends[1], &made, sizeof(made)) == (ssize_t)sizeof(made);
        _exit(done && sent ? 0 : 1);
    }
    close(ends[1]);
    const bool got = child > 0 && read(ends[0], result, sizeof(*result)) == (ssize_t)sizeof(*result);
    close(ends[0]);
    int status = 0;
    return got && child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The library's own load of the file in a fresh process, as the editor starts the library.
struct LibraryLoad {
    double seconds, cpu_seconds, peak_kib;
};

// The large library in a scratch folder of its own, the library's own load of it, and the editor
// started once.
struct LargeRun {
    std::string folder;
    std::string library_path;
    uint64_t file_size = 0;
    LibraryLoad library_load{};
    bool library_load_measured = false;
    std::unique_ptr<bench_editor::StartedEditor> editor;

    LargeRun()
    {
        char pattern[] = "/tmp/gmr_large_library_XXXXXX";
        if (!mkdtemp(pattern)) return;
        folder = pattern;
        library_path = folder + "/large.gmr";
        int written = 0;
        if (!InChild(&written, [this](int *) {
                scene::StartLibrary(1, generated_library::kMemory);
                auto maker = std::make_unique<gmr_editor::Editor>();
                generated_library::Build(maker.get(), kLargeEffects, kLargeEmittersPerEffect);
                return maker->SaveLibraryToFile(library_path.c_str(), &maker->current_library->effects, &maker->shapes) == 0;
            }))
            library_path.clear();
        file_size = library_path.empty() ? 0 : FileSize(library_path);
        if (!library_path.empty())
            library_load_measured = InChild(&library_load, [this](LibraryLoad *load) {
                scene::StartLibrary(1, gmr_editor::kLibraryMemorySize);
                ResetPeak();
                const double before = (double)StatusKiB("VmRSS");
                const double cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
                const auto start = std::chrono::steady_clock::now();
                gmr_effect_library *loaded =
                    gmr_LoadEffectLibrary(library_path.c_str(), generated_library::RawPixelLoader, nullptr, nullptr);
                load->seconds = Seconds(start);
                load->cpu_seconds = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
                load->peak_kib = (double)StatusKiB("VmHWM") - before;
                return loaded && gmr_GetLibraryLoadError(loaded) == 0;
            });
        editor = std::make_unique<bench_editor::StartedEditor>("gmr_large_library_bench");
    }
    ~LargeRun()
    {
        editor.reset();
        std::error_code error;
        if (!folder.empty()) std::filesystem::remove_all(folder, error);
    }
};

LargeRun &Run()
{
    static LargeRun run;
    return run;
}

struct FrameTime {
    double wall_s, cpu_s;
};

FrameTime Frame(gmr_editor::MainLoopState &loop)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    stepped_clock += kFrameUs;
    gmr_editor::RunMainLoopIteration(gmr_editor::editor, loop);
    return {Seconds(start), CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu};
}

// The frame loop once the start-up's job has completed; null with the benchmark skipped when the
// editor or the library is missing.
LargeRun *StartLoop(benchmark::State &state, gmr_editor::MainLoopState &loop)
{
    LargeRun &run = Run();
    if (!run.editor || !run.editor->started || run.library_path.empty()) {
        state.SkipWithError("the editor did not start or the large library was not written");
        return nullptr;
    }
    gmr_editor::BeginMainLoop(gmr_editor::editor, loop, {SteppedClock, nullptr});
    while (gmr_editor::editor.file_job.Pending() || gmr_editor::editor.file_job.thread.joinable()) Frame(loop);
    for (int i = 0; i < 10; ++i) Frame(loop);
    return &run;
}

// The frame loop with the large library as the open one (loaded here unless it already is); null
// with the benchmark skipped when it cannot be had.
LargeRun *StartWithLargeOpen(benchmark::State &state, gmr_editor::MainLoopState &loop)
{
    LargeRun *run = StartLoop(state, loop);
    if (!run) return nullptr;
    gmr_editor::Editor &editor = gmr_editor::editor;
    if (editor.current_library && strcmp(editor.current_library->file_name.c_str(), "large.gmr") == 0) return run;
    editor.action_latch = false;
    editor.PostFileJob(gmr_editor::file_job_load_library, run->library_path.c_str(), gmr_editor::kLoadingLibraryMessage);
    while (editor.file_job.Pending() || editor.file_job.thread.joinable()) Frame(loop);
    for (int i = 0; i < 10; ++i) Frame(loop);
    if (editor.file_job.last_result == gmr_editor::file_job_result_done) return run;
    state.SkipWithError("the large library did not load");
    return nullptr;
}

void BM_OpenLargeLibrary(benchmark::State &state)
{
    gmr_editor::MainLoopState loop;
    LargeRun *run = StartLoop(state, loop);
    if (!run) return;
    gmr_editor::Editor &editor = gmr_editor::editor;
    const double mb = (double)run->file_size / 1e6;
    double open_s = 0, job_cpu_s = 0, after_job_cpu_s = 0, longest_frame_s = 0, peak_per_file = 0, held_per_file = 0;
    double longest_frame_cpu_s = 0;
    double steady_frame_cpu_s = 0;
    double load = 0;
    for (auto _ : state) {
        const uint64_t resident_before = StatusKiB("VmRSS");
        const bool resettable = ResetPeak();
        load = LoadAverage();
        editor.action_latch = false;
        if (!editor.PostFileJob(gmr_editor::file_job_load_library, run->library_path.c_str(),
                                gmr_editor::kLoadingLibraryMessage)) {
            state.SkipWithError("the job was not posted");
            return;
        }
        const uint32_t completed = editor.file_job.completed;
        const auto start = std::chrono::steady_clock::now();
        // The job thread's CPU clock, read each frame while it runs: the last reading is its time.
        while (editor.file_job.completed == completed) {
            clockid_t job_clock;
            if (editor.file_job.thread.joinable() &&
                pthread_getcpuclockid(editor.file_job.thread.native_handle(), &job_clock) == 0)
                job_cpu_s = std::max(job_cpu_s, CpuSeconds(job_clock));
            const FrameTime frame = Frame(loop);
            longest_frame_s = std::max(longest_frame_s, frame.wall_s);
            longest_frame_cpu_s = std::max(longest_frame_cpu_s, frame.cpu_s);
            if (editor.file_job.completed != completed) after_job_cpu_s += frame.cpu_s;
        }
        if (editor.file_job.last_result != gmr_editor::file_job_result_done) {
            state.SkipWithError("the large library did not load");
            return;
        }
        editor.library_rows.resize(0);
        while (editor.library_rows.current_size == 0) {
            const FrameTime frame = Frame(loop);
            longest_frame_s = std::max(longest_frame_s, frame.wall_s);
            longest_frame_cpu_s = std::max(longest_frame_cpu_s, frame.cpu_s);
            after_job_cpu_s += frame.cpu_s;
        }
        open_s = Seconds(start);
        // Frames with the large tree in view, each drawing it.
        for (int i = 0; i < 20; ++i) steady_frame_cpu_s = std::max(steady_frame_cpu_s, Frame(loop).cpu_s);
        if (resettable) {
            const double kib_per_file = 1024.0 / (double)run->file_size;
            peak_per_file = (double)(StatusKiB("VmHWM") - resident_before) * kib_per_file;
            held_per_file = ((double)StatusKiB("VmRSS") - (double)resident_before) * kib_per_file;
        }
    }
    state.counters["file_MB"] = mb;
    state.counters["open_s"] = open_s;
    bench_targets::AtLeast(state, "open_MB_per_s", mb / open_s, kOpenTargetMBps);
    state.counters["open_cpu_MB_per_s"] = mb / (job_cpu_s + after_job_cpu_s);
    state.counters["job_thread_cpu_s"] = job_cpu_s;
    state.counters["frames_to_tree_cpu_s"] = after_job_cpu_s;
    state.counters["longest_frame_ms"] = longest_frame_s * 1000.0;
    bench_targets::AtMost(state, "longest_frame_cpu_ms", longest_frame_cpu_s * 1000.0, kFrameCpuTargetMs);
    state.counters["tree_frame_cpu_ms"] = steady_frame_cpu_s * 1000.0;
    bench_targets::AtMost(state, "open_peak_per_file", peak_per_file, kOpenPeakTargetPerFile);
    state.counters["open_held_per_file"] = held_per_file;
    if (run->library_load_measured) {
        state.counters["library_load_s"] = run->library_load.seconds;
        state.counters["library_load_cpu_s"] = run->library_load.cpu_seconds;
        state.counters["library_load_peak_per_file"] = run->library_load.peak_kib * 1024.0 / (double)run->file_size;
    }
    state.counters["load_1min"] = load;
}
BENCHMARK(BM_OpenLargeLibrary)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveLargeLibrary(benchmark::State &state)
{
    gmr_editor::MainLoopState loop;
    LargeRun *run = StartWithLargeOpen(state, loop);
    if (!run) return;
    gmr_editor::Editor &editor = gmr_editor::editor;
    double save_s = 0, longest_frame_s = 0, longest_frame_cpu_s = 0, load = 0, fork_ms = 0;
    uint64_t saves = 0, start_faults = 0;
    for (auto _ : state) {
        load = LoadAverage();
        const double fork_now_ms = bench_editor::BareForkMilliseconds();
        fork_ms = fork_ms > 0 ? std::min(fork_ms, fork_now_ms) : fork_now_ms;
        for (int i = 0; i < bench_editor::kFramesAfterBareFork; ++i) Frame(loop);
        if (!bench_editor::PostSaveToOwnFile(editor, state)) return;
        const uint32_t completed = editor.file_job.completed;
        const auto start = std::chrono::steady_clock::now();
        for (bool first = true; editor.file_job.completed == completed; first = false) {
            const uint64_t faults = bench_editor::MinorFaults(false);
            const FrameTime frame = Frame(loop);
            if (first) start_faults = std::max(start_faults, bench_editor::MinorFaults(false) - faults);
            longest_frame_s = std::max(longest_frame_s, frame.wall_s);
            longest_frame_cpu_s = std::max(longest_frame_cpu_s, frame.cpu_s);
        }
        save_s += Seconds(start);
        if (editor.file_job.last_result != gmr_editor::file_job_result_done) {
            state.SkipWithError("the large library was not saved");
            return;
        }
        ++saves;
        for (int i = 0; i < 10; ++i) Frame(loop);
    }
    if (!saves) return;
    const double mb = (double)FileSize(run->library_path) / 1e6;
    state.counters["file_MB"] = mb;
    state.counters["save_s"] = save_s / (double)saves;
    bench_targets::AtLeast(state, "save_MB_per_s", mb / (save_s / (double)saves), kSaveTargetMBps);
    state.counters["longest_frame_ms"] = longest_frame_s * 1000.0;
    state.counters["longest_frame_cpu_ms"] = longest_frame_cpu_s * 1000.0;
    state.counters["fork_ms"] = fork_ms;
    state.counters["start_frame_faults"] = (double)start_faults;
    state.counters["load_1min"] = load;
}
BENCHMARK(BM_SaveLargeLibrary)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriterMemory(benchmark::State &state)
{
    gmr_editor::MainLoopState loop;
    LargeRun *run = StartWithLargeOpen(state, loop);
    if (!run) return;
    gmr_editor::Editor &editor = gmr_editor::editor;
    if (!ResetPeak()) {
        state.SkipWithError("the kernel does not let the high-water mark be reset");
        return;
    }
    const std::string copy_path = run->folder + "/large.gmr_r";
    const double kib_per_file = 1024.0 / (double)run->file_size;
    double save_copies = 0, autosave_copies = 0, save_s = 0;
    for (auto _ : state) {
        ResetPeak();
        const uint64_t before = StatusKiB("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        const int32_t saved =
            editor.SaveLibraryToFile(run->library_path.c_str(), &editor.current_library->effects, &editor.shapes);
        save_s = Seconds(start);
        save_copies = (double)(StatusKiB("VmHWM") - before) * kib_per_file;
        // The autosave's body in a copy of this process, as its writer runs: what it adds to the
        // copy's resident pages at its peak.
        double copy_peak_kib = 0;
        editor.autosave_fingerprint = 0;
        {
            // As the editor forks its writers: with no stage update inside the library's memory layer.
            gmr_editor::StageEditGuard preview(editor.preview_stage);
            gmr_editor::StageEditGuard presets(editor.preset_stage);
        }
        const bool copied = InChild(&copy_peak_kib, [&](double *peak) {
            ResetPeak();
            const double resident = (double)StatusKiB("VmRSS");
            // Outside a writer process the body cannot send its fingerprint and reports a failure;
            // the file it wrote is what counts here.
            editor.WriteRecoveryCopy(copy_path.c_str());
            *peak = (double)StatusKiB("VmHWM") - resident;
            return FileSize(copy_path) > 0;
        });
        autosave_copies = copy_peak_kib * kib_per_file;
        if (saved != gmr_editor::file_job_result_done || !copied) {
            state.SkipWithError("a writer failed");
            return;
        }
    }
    bench_targets::AtMost(state, "save_writer_copies", save_copies, kWriterTargetCopies);
    bench_targets::AtMost(state, "autosave_writer_copies", autosave_copies, kWriterTargetCopies);
    state.counters["save_writer_s"] = save_s;
    state.counters["load_1min"] = LoadAverage();
}
BENCHMARK(BM_WriterMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

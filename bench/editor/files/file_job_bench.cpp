// A library load as a file job inside the editor's frame loop, started as the program starts it
// on a private X server with the software driver: the generated library (500 effects, 2,000
// emitters, 50 shapes of 256 KiB) is loaded by the job's thread while frames go on. Recorded per
// load: the job's wall time, the frames drawn during it, the longest frame while the job's thread
// ran, the longest of the frames that put the library in place once it ended (the completion),
// and both against two frame periods at 60 Hz. Each frame is also timed in the main thread's CPU
// time, which a machine shared with other work does not stretch as it stretches wall time; the
// target is no frame above 33 ms of it (longest_frame_cpu_ms beside its _target_max), and the
// label says whether it held.
// The same for a save of that library to its own file (BM_SaveJobInFrameLoop), with the frame that
// starts the job, where the main thread forks the writer.
#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "editor/shell/editor.h"
#include "editor/files/file_jobs.h"
#include "editor/shell/main_loop.h"
#include "editor/files/startup.h"

#include "tests/support/generated_library.h"
#include "fork_figures.h"
#include "started_editor.h"

namespace {

int64_t stepped_clock = 1000000;
int64_t SteppedClock(void *) { return stepped_clock; }

constexpr int64_t kFrameUs = 16667; // one update step a frame at the default 60 updates a second
constexpr double kTwoFramePeriodsMs = 2.0 * kFrameUs / 1000.0;
constexpr int kWarmUpFrames = 30;
// No frame of a job, from its start to its completion, may hold the main thread longer.
constexpr double kTargetMs = 33.0;
// The frames after a save's start frame whose faults are counted with it.
constexpr int kFramesAfterFork = 5;

// The software driver draws on threads of its own and the main thread waits for it (and for the
// X server), so on this driver a frame's wall time is mostly not the editor's work: the frames are
// judged by the main thread's CPU time, and the label says so.
std::string JudgedLabel(double longest_cpu_ms)
{
    return std::string("judged by main-thread CPU time: longest ") + std::to_string((int)(longest_cpu_ms + 0.5)) +
           " ms, " + (longest_cpu_ms <= kTargetMs ? "within" : "OVER") + " the 33 ms target";
}

double Milliseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// The editor started once, with the generated library written in its scratch folder.
struct EditorRun {
    bench_editor::StartedEditor editor{"gmr_file_job_bench"};
    std::string library_path;

    EditorRun()
    {
        if (!editor.started) return;
        library_path = editor.folder + "/generated.gmr";
        auto maker = std::make_unique<gmr_editor::Editor>();
        generated_library::Build(maker.get());
        if (maker->SaveLibraryToFile(library_path.c_str(), &maker->current_library->effects, &maker->shapes) != 0)
            library_path.clear();
        gmr_FreeLibrary(maker->current_library);
        maker->current_library = nullptr;
        maker->Cleanup();
    }
};

EditorRun &Run()
{
    static EditorRun run;
    return run;
}

double ThreadCpuMilliseconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1.0e6;
}

struct FrameTime {
    double wall_ms, cpu_ms;
};

// One displayed frame's wall time and main-thread CPU time.
FrameTime TimedFrame(gmr_editor::MainLoopState &loop)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = ThreadCpuMilliseconds();
    stepped_clock += kFrameUs;
    gmr_editor::RunMainLoopIteration(gmr_editor::editor, loop);
    return {Milliseconds(start), ThreadCpuMilliseconds() - cpu_start};
}

// The started editor's frame loop on the stepped clock, once any job in progress (the start-up
// load) has completed; null with the benchmark skipped when the editor or its library is missing.
EditorRun *StartLoop(benchmark::State &state, gmr_editor::MainLoopState &loop)
{
    EditorRun &run = Run();
    if (!run.editor.started || run.library_path.empty()) {
        state.SkipWithError("the editor did not start or the library was not written");
        return nullptr;
    }
    gmr_editor::BeginMainLoop(gmr_editor::editor, loop, {SteppedClock, nullptr});
    while (gmr_editor::editor.file_job.Pending() || gmr_editor::editor.file_job.thread.joinable()) TimedFrame(loop);
    return &run;
}

void BM_LoadJobInFrameLoop(benchmark::State &state)
{
    gmr_editor::MainLoopState loop;
    EditorRun *run = StartLoop(state, loop);
    if (!run) return;
    gmr_editor::Editor &editor = gmr_editor::editor;
    double steady_ms = 0, steady_cpu_ms = 0;
    for (int i = 0; i < kWarmUpFrames; ++i) {
        const FrameTime frame = TimedFrame(loop);
        steady_ms = std::max(steady_ms, frame.wall_ms);
        steady_cpu_ms = std::max(steady_cpu_ms, frame.cpu_ms);
    }

    double job_ms = 0, longest_during_ms = 0, completion_ms = 0, longest_during_cpu_ms = 0, completion_cpu_ms = 0;
    uint64_t loads = 0, frames_during = 0, completion_frames = 0;
    for (auto _ : state) {
        editor.action_latch = false;
        if (!editor.PostFileJob(gmr_editor::file_job_load_library, run->library_path.c_str(),
                                gmr_editor::kLoadingLibraryMessage)) {
            state.SkipWithError("the job was not posted");
            return;
        }
        const uint32_t completed = editor.file_job.completed;
        const auto start = std::chrono::steady_clock::now();
        bool thread_started = false;
        for (;;) {
            const bool running = editor.file_job.thread.joinable();
            const FrameTime frame = TimedFrame(loop);
            thread_started = thread_started || running || editor.file_job.thread.joinable();
            // From the frame that joins the job's thread to the one that completes the job, the
            // load's end puts the library in place: those frames are its completion.
            if (thread_started && !editor.file_job.thread.joinable()) {
                completion_ms = std::max(completion_ms, frame.wall_ms);
                completion_cpu_ms = std::max(completion_cpu_ms, frame.cpu_ms);
                ++completion_frames;
                if (editor.file_job.completed != completed) break;
                continue;
            }
            longest_during_ms = std::max(longest_during_ms, frame.wall_ms);
            longest_during_cpu_ms = std::max(longest_during_cpu_ms, frame.cpu_ms);
            ++frames_during;
        }
        job_ms += Milliseconds(start);
        if (editor.file_job.last_result != gmr_editor::file_job_result_done) {
            state.SkipWithError("the generated library did not load");
            return;
        }
        ++loads;
        // The first effect of the new library starts playing in the next frames.
        for (int i = 0; i < kWarmUpFrames; ++i) TimedFrame(loop);
    }
    if (!loads) return;
    state.counters["job_ms"] = job_ms / (double)loads;
    state.counters["frames_during_job"] = (double)frames_during / (double)loads;
    state.counters["steady_longest_frame_ms"] = steady_ms;
    state.counters["longest_frame_during_job_ms"] = longest_during_ms;
    state.counters["completion_frame_ms"] = completion_ms;
    state.counters["longest_during_per_two_periods"] = longest_during_ms / kTwoFramePeriodsMs;
    state.counters["completion_per_two_periods"] = completion_ms / kTwoFramePeriodsMs;
    state.counters["steady_longest_frame_cpu_ms"] = steady_cpu_ms;
    state.counters["longest_frame_during_job_cpu_ms"] = longest_during_cpu_ms;
    state.counters["completion_frame_cpu_ms"] = completion_cpu_ms;
    state.counters["completion_frames"] = (double)completion_frames / (double)loads;
    bench_targets::AtMost(state, "longest_frame_cpu_ms", std::max(longest_during_cpu_ms, completion_cpu_ms), kTargetMs);
    state.SetLabel(JudgedLabel(std::max(longest_during_cpu_ms, completion_cpu_ms)));
}
BENCHMARK(BM_LoadJobInFrameLoop)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A save of the generated library (loaded by the job above, or here when run alone) as a file job:
// the frame that starts it (the main thread forks the writer), the longest frame while the writer
// runs, and the frame that completes it, in wall and main-thread CPU time (target: 33 ms each,
// printed as longest_frame_cpu_ms_target_max), and the save's own rate. Beside them what the
// fork costs: a bare fork of the editor as it stands (fork_ms), and the minor faults of the start
// frame on the main thread and of it and the five frames after it in the whole process (each a
// page copied away from the writer's share).
void BM_SaveJobInFrameLoop(benchmark::State &state)
{
    gmr_editor::MainLoopState loop;
    EditorRun *run = StartLoop(state, loop);
    if (!run) return;
    gmr_editor::Editor &editor = gmr_editor::editor;
    if (!editor.current_library || strcmp(editor.current_library->file_name.c_str(), "generated.gmr") != 0) {
        editor.action_latch = false;
        editor.PostFileJob(gmr_editor::file_job_load_library, run->library_path.c_str(), gmr_editor::kLoadingLibraryMessage);
        while (editor.file_job.Pending() || editor.file_job.thread.joinable()) TimedFrame(loop);
    }
    for (int i = 0; i < kWarmUpFrames; ++i) TimedFrame(loop);

    double job_ms = 0, start_ms = 0, start_cpu_ms = 0, during_ms = 0, during_cpu_ms = 0, completion_ms = 0,
           completion_cpu_ms = 0, fork_ms = 0;
    uint64_t saves = 0, start_faults = 0, after_fork_faults = 0;
    for (auto _ : state) {
        const double fork_now_ms = bench_editor::BareForkMilliseconds();
        fork_ms = fork_ms > 0 ? std::min(fork_ms, fork_now_ms) : fork_now_ms;
        for (int i = 0; i < bench_editor::kFramesAfterBareFork; ++i) TimedFrame(loop);
        if (!bench_editor::PostSaveToOwnFile(editor, state)) return;
        const uint32_t completed = editor.file_job.completed;
        const auto start = std::chrono::steady_clock::now();
        bool started = false;
        int frames_after_fork = 0;
        uint64_t process_faults = 0;
        for (;;) {
            const bool was_running = editor.file_job.thread.joinable();
            const uint64_t thread_faults = bench_editor::MinorFaults(false);
            if (!started) process_faults = bench_editor::MinorFaults(true);
            const FrameTime frame = TimedFrame(loop);
            if (started && ++frames_after_fork == kFramesAfterFork)
                after_fork_faults = std::max(after_fork_faults, bench_editor::MinorFaults(true) - process_faults);
            if (editor.file_job.completed != completed) {
                completion_ms = std::max(completion_ms, frame.wall_ms);
                completion_cpu_ms = std::max(completion_cpu_ms, frame.cpu_ms);
                break;
            }
            if (!started && !was_running && editor.file_job.thread.joinable()) {
                started = true;
                start_ms = std::max(start_ms, frame.wall_ms);
                start_cpu_ms = std::max(start_cpu_ms, frame.cpu_ms);
                start_faults = std::max(start_faults, bench_editor::MinorFaults(false) - thread_faults);
            } else {
                during_ms = std::max(during_ms, frame.wall_ms);
                during_cpu_ms = std::max(during_cpu_ms, frame.cpu_ms);
            }
        }
        job_ms += Milliseconds(start);
        if (editor.file_job.last_result != gmr_editor::file_job_result_done) {
            state.SkipWithError("the generated library was not saved");
            return;
        }
        ++saves;
        for (int i = 0; i < kWarmUpFrames; ++i) TimedFrame(loop);
    }
    if (!saves) return;
    struct stat status;
    const double file_mb = stat(run->library_path.c_str(), &status) == 0 ? (double)status.st_size / 1e6 : 0.0;
    state.counters["job_ms"] = job_ms / (double)saves;
    state.counters["file_MB"] = file_mb;
    state.counters["MB_per_s"] = file_mb / (job_ms / (double)saves / 1000.0);
    state.counters["start_frame_ms"] = start_ms;
    state.counters["start_frame_cpu_ms"] = start_cpu_ms;
    state.counters["longest_frame_during_job_ms"] = during_ms;
    state.counters["longest_frame_during_job_cpu_ms"] = during_cpu_ms;
    state.counters["completion_frame_ms"] = completion_ms;
    state.counters["completion_frame_cpu_ms"] = completion_cpu_ms;
    state.counters["fork_ms"] = fork_ms;
    state.counters["start_frame_faults"] = (double)start_faults;
    state.counters["process_faults_after_fork"] = (double)after_fork_faults;
    bench_targets::AtMost(state, "longest_frame_cpu_ms", std::max({start_cpu_ms, during_cpu_ms, completion_cpu_ms}), kTargetMs);
    state.SetLabel(JudgedLabel(std::max({start_cpu_ms, during_cpu_ms, completion_cpu_ms})));
}
BENCHMARK(BM_SaveJobInFrameLoop)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

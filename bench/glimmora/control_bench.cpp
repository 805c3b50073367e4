// The control and age phases at scale: 1,000,000 live particles in 50 emitters pushed by wind,
// attract and vortex forces, then the same scene with curl noise as well; 300 steps of 1/60 s with
// no workers and with one worker per processor but one. Reports ns per particle-step of each
// phase in wall time and in processor time (on a busy machine the wall time and the workers'
// speed-up say more about the machine than the code; `cores_had` tells how many processors the run
// got), the four-lane standard form against the particle-at-a-time reference of it on the same
// particles, and the allocator's block operations during the timed steps (0 once the work lists
// are sized).
//
// The scene is spawned in the first steps with lives far longer than the run, so the live count
// stays at 1,000,000; the timed steps then run the two phases the way the frame driver does.

#include "../../tests/glimmora/control_scalar_reference.h"
#include "bench_scene.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <time.h>
#include <vector>

namespace {

constexpr uint32_t kEmitters = 50;
constexpr uint32_t kPerEmitter = 20000;
constexpr uint32_t kFillSteps = 10;
constexpr uint32_t kSteps = 300;
constexpr uint32_t kFormSteps = 20; // per form, for the four-lane against scalar timing
constexpr double kStepMs = 1000.0 / 60.0;

std::atomic<uint64_t> allocator_events{0};
void CountBlockOperation(void*, gmr_allocator_block*, gmr_allocator_block*) { allocator_events.fetch_add(1, std::memory_order_relaxed); }

gmr_effect_descriptor* MakeEffect(gmr_effect_library* library, bool curl)
{
    gmr_effect_descriptor* effect = scene::MakeEffect(library, "control");
    const uint32_t shapes[] = {gmr_emission_point, gmr_emission_area, gmr_emission_ellipse, gmr_emission_cylinder};
    for (uint32_t i = 0; i < kEmitters; ++i) {
        gmr_effect_descriptor* emitter =
            scene::AddEmitter(effect, gmr_descriptor_particle_emitter, scene::Format("e%u", i).text);
        gmr__reset_emitter_graphs(emitter, 1); // typed graphs with their defaults: the overtime ones compile
        gmr_GetEmitterProperties(emitter)->emission_type = shapes[i % 4];
        gmr_emitter_motion_properties* motion = gmr_GetEmitterMotionProperties(emitter);
        motion->drag_half_life = 0.5f;
        scene::SetEmitterGraph(emitter, gmr_graph_base_amount, kPerEmitter * (float)(1000.0 / kStepMs) / kFillSteps);
        scene::SetEmitterGraph(emitter, gmr_graph_base_life, 600000.0f);
        scene::SetEmitterGraph(emitter, gmr_graph_base_velocity, 2.0f);
        scene::SetEmitterGraph(emitter, gmr_graph_overtime_velocity, 1.0f);
        scene::SetEmitterGraph(emitter, gmr_graph_property_emitter_width, 4.0f);
        scene::SetEmitterGraph(emitter, gmr_graph_property_emitter_height, 4.0f);
        scene::SetEmitterGraph(emitter, gmr_graph_property_emitter_depth, 4.0f);
        scene::SetEmitterGraph(emitter, gmr_graph_property_emission_range, 1.0f);
        scene::SetEmitterGraph(emitter, gmr_graph_base_width, 1.0f);

        gmr_emitter_force* wind = gmr_AddEmitterForce(emitter, gmr_force_wind);
        wind->direction = {1.0f, 0.2f, 0.0f};
        wind->strength = 0.5f;
        gmr_emitter_force* attract = gmr_AddEmitterForce(emitter, gmr_force_attract);
        attract->radius = 40.0f;
        attract->strength = -0.5f;
        gmr_emitter_force* vortex = gmr_AddEmitterForce(emitter, gmr_force_vortex);
        vortex->radius = 40.0f;
        vortex->strength = 2.0f;
        vortex->radial_ratio = 0.2f;
        if (curl) {
            gmr_emitter_force* noise = gmr_AddEmitterForce(emitter, gmr_force_noise);
            noise->algorithm = 3;
            noise->strength = 1.0f;
        }
        gmr_UpdateEmitterStateFlags(emitter);
        gmr_UpdateEmitterMaxLife(emitter);
    }
    gmr_CompileEffectOvertimeGraphs(effect, 1);
    return effect;
}

// Wall time, and processor time of the whole process: on a shared machine the first shows what the
// run had, the second what the work cost (for an inline run, its cost on an idle core).
struct Clock {
    double wall = 0.0, cpu = 0.0;
};

double Seconds(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

Clock Now() { return {Seconds(CLOCK_MONOTONIC), Seconds(CLOCK_PROCESS_CPUTIME_ID)}; }

void AddSince(Clock* total, Clock start)
{
    const Clock now = Now();
    total->wall += now.wall - start.wall;
    total->cpu += now.cpu - start.cpu;
}

uint64_t LiveParticles(const gmr_stage* stage)
{
    uint64_t live = 0;
    for (uint32_t i = 0; i < stage->emitter_list.current_size; ++i) {
        const gmr_emitter_state* emitter = &stage->emitter_states.data[stage->emitter_list.data[i]];
        live += stage->particle_bank_buffers.data[emitter->particle_bank].current_size;
    }
    return live;
}

// The two phases as the frame driver runs them: dispatch every emitter, wait, empty the list.
void ControlPhase(gmr_stage* stage, Clock* total)
{
    const Clock start = Now();
    for (uint32_t i = 0; i < stage->emitter_list.current_size; ++i)
        gmr__simulate_emitter_control(stage, stage->emitter_list.data[i], 0);
    gmr__complete_all_work(&stage->work_queue);
    stage->control_work.current_size = 0;
    AddSince(total, start);
}

void AgePhase(gmr_stage* stage, Clock* total)
{
    const Clock start = Now();
    for (uint32_t i = 0; i < stage->emitter_list.current_size; ++i) gmr__simulate_emitter_age(stage, stage->emitter_list.data[i]);
    gmr__complete_all_work(&stage->work_queue);
    stage->age_work.current_size = 0;
    AddSince(total, start);
}

struct Forms {
    double wide_ns = 0.0, scalar_ns = 0.0;
};

// The standard form of every slice of the last control phase, four lanes at a time and then a
// particle at a time, from the same prepared constants; both run on the calling thread and are
// timed by its processor time.
Forms CompareForms(gmr_stage* stage)
{
    // The work list is sized by now, so it holds every slice of the phase.
    for (uint32_t i = 0; i < stage->emitter_list.current_size; ++i)
        gmr__simulate_emitter_control(stage, stage->emitter_list.data[i], 0);
    gmr__complete_all_work(&stage->work_queue);
    const uint32_t count = stage->control_work.current_size / sizeof(gmr_control_work_item);
    std::vector<gmr_control_work_item> items(count);
    memcpy((void*)items.data(), stage->control_work.data, count * sizeof(gmr_control_work_item));
    stage->control_work.current_size = 0;
    std::vector<gmr_control_block> blocks(count);
    uint64_t lanes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        memset((void*)&blocks[i], 0, sizeof(gmr_control_block));
        gmr__setup_control_velocity(&items[i], &blocks[i]);
        gmr__setup_control_weight(&items[i], &blocks[i]);
        gmr__setup_control_forces(&items[i], &blocks[i]);
        lanes += items[i].lane_end - items[i].start;
    }
    const uint32_t mode = gmr__enter_work_float_mode();
    double start = Seconds(CLOCK_THREAD_CPUTIME_ID);
    for (uint32_t s = 0; s < kFormSteps; ++s)
        for (uint32_t i = 0; i < count; ++i) gmr__update_particles_position(&items[i], &blocks[i], gmr_motion_standard);
    const double wide = Seconds(CLOCK_THREAD_CPUTIME_ID) - start;
    start = Seconds(CLOCK_THREAD_CPUTIME_ID);
    for (uint32_t s = 0; s < kFormSteps; ++s)
        for (uint32_t i = 0; i < count; ++i) control_reference::StandardForm(&items[i], blocks[i]);
    const double scalar = Seconds(CLOCK_THREAD_CPUTIME_ID) - start;
    gmr__leave_work_float_mode(mode);
    const double particle_steps = (double)lanes * kFormSteps;
    return {wide * 1e9 / particle_steps, scalar * 1e9 / particle_steps};
}

struct SceneResult {
    double control_ns = 0.0, age_ns = 0.0;         // wall time per particle-step
    double control_cpu_ns = 0.0, age_cpu_ns = 0.0; // processor time per particle-step
    double cores_had = 0.0;                        // processor seconds per second of the timed steps
    double live = 0.0;
    double allocator_events_per_step = 0.0;
    Forms forms;
};

SceneResult RunScene(bool curl, int32_t threads, bool compare_forms)
{
    scene::Session session(threads, 1ull << 30);
    gmr_effect_library* library = session.library;
    gmr_effect_descriptor* effect = MakeEffect(library, curl);
    gmr_BuildLibraryPaths(library);
    gmr_stage* stage = session.stage = scene::MakeStage(kEmitters * kPerEmitter + 65536, 128);
    gmr_SetStageSeed(stage, 5);
    gmr_AddEffectToStage(stage, effect);
    for (uint32_t step = 0; step < kFillSteps; ++step) scene::Step(stage, kStepMs);

    SceneResult result;
    result.live = (double)LiveParticles(stage);
    // One untimed step sizes the work lists; from then on a step must not touch the allocator.
    Clock untimed;
    ControlPhase(stage, &untimed);
    AgePhase(stage, &untimed);
    gmr_allocator* allocator = gmr_GetAllocator();
    gmr_allocator_block_hook saved[4] = {allocator->split_callback, allocator->merge_next_callback,
                                          allocator->merge_prev_callback, allocator->reallocate_callback};
    allocator_events = 0;
    allocator->split_callback = allocator->merge_next_callback = allocator->merge_prev_callback =
        allocator->reallocate_callback = CountBlockOperation;
    Clock control, age;
    uint64_t particle_steps = 0;
    for (uint32_t step = 0; step < kSteps; ++step) {
        particle_steps += LiveParticles(stage);
        ControlPhase(stage, &control);
        AgePhase(stage, &age);
    }
    result.cores_had = (control.cpu + age.cpu) / (control.wall + age.wall);
    allocator->split_callback = saved[0], allocator->merge_next_callback = saved[1];
    allocator->merge_prev_callback = saved[2], allocator->reallocate_callback = saved[3];
    result.allocator_events_per_step = (double)allocator_events.load() / kSteps;
    result.control_ns = control.wall * 1e9 / (double)particle_steps;
    result.age_ns = age.wall * 1e9 / (double)particle_steps;
    result.control_cpu_ns = control.cpu * 1e9 / (double)particle_steps;
    result.age_cpu_ns = age.cpu * 1e9 / (double)particle_steps;
    if (compare_forms) result.forms = CompareForms(stage);
    return result;
}

void Report(benchmark::State& state, bool curl)
{
    const int32_t most = scene::ThreadsWithWorkers();
    SceneResult inline_run, threaded;
    for (auto _ : state) {
        inline_run = RunScene(curl, 1, true);
        threaded = RunScene(curl, most, false);
    }
    state.counters["live"] = inline_run.live;
    state.counters["control_ns"] = inline_run.control_ns;
    state.counters["age_ns"] = inline_run.age_ns;
    state.counters["control_cpu_ns"] = inline_run.control_cpu_ns;
    state.counters["age_cpu_ns"] = inline_run.age_cpu_ns;
    state.counters["cores_had"] = inline_run.cores_had;
    state.counters["workers"] = most - 1;
    state.counters["control_ns_workers"] = threaded.control_ns;
    state.counters["age_ns_workers"] = threaded.age_ns;
    state.counters["control_cpu_ns_workers"] = threaded.control_cpu_ns;
    state.counters["age_cpu_ns_workers"] = threaded.age_cpu_ns;
    state.counters["cores_had_workers"] = threaded.cores_had;
    state.counters["control_speedup"] = inline_run.control_ns / threaded.control_ns;
    state.counters["age_speedup"] = inline_run.age_ns / threaded.age_ns;
    state.counters["wide_ns"] = inline_run.forms.wide_ns;
    state.counters["scalar_ns"] = inline_run.forms.scalar_ns;
    state.counters["wide_vs_scalar"] = inline_run.forms.scalar_ns / inline_run.forms.wide_ns; // target >= 2.5
    state.counters["alloc_per_step"] = inline_run.allocator_events_per_step + threaded.allocator_events_per_step; // target 0
}

void BM_ControlWindAttractVortex(benchmark::State& state) { Report(state, false); }
void BM_ControlWithCurlNoise(benchmark::State& state) { Report(state, true); }
BENCHMARK(BM_ControlWindAttractVortex)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControlWithCurlNoise)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

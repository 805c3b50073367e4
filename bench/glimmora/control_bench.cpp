// The control and age phases at scale: 1,000,000 live particles in 50 emitters pushed by wind,
// attract and vortex forces, then the same scene with curl noise as well; 300 steps of 1/60 s with
// no workers and with one worker per processor but one. Reports ns per particle-step of each
// phase, the workers' speed-up, the four-lane standard form against the particle-at-a-time
// reference of it on the same particles, and the allocator's block operations during the timed
// steps (0 once the work lists are sized).
//
// The scene is spawned in the first steps with lives far longer than the run, so the live count
// stays at 1,000,000; the timed steps then run the two phases the way the frame driver does.

#include "../../tests/glimmora/control_scalar_reference.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <sys/resource.h>
#include <unistd.h>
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

void SetGraph(gmr_effect_library* library, uint32_t set, uint32_t slot, float value)
{
    gmr_graph* graph = &gmr_GetGraphSet(library, set)->graphs.data[slot];
    gmr__clear_graph_nodes(graph);
    gmr_graph_node node = {};
    node.value = node.left_handle_value = node.right_handle_value = value;
    graph->nodes.push_back(node);
    graph->easing_type = gmr_easing_linear;
}

gmr_effect_descriptor* MakeEffect(gmr_effect_library* library, bool curl)
{
    gmr_effect_descriptor* effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    effect->name.set("control");
    effect->transform_graph_set = gmr_AddTransformGraphSet(library);
    gmr_AddAnimationSettings(library, effect);
    gmr_AddSpriteDataSettings(library, effect);
    gmr_AddEffectPreviewCameraSettings(library, effect);
    gmr_AddEffectToLibrary(library, effect);
    gmr_AssignGlobalGraphs(library, effect);
    effect->state_flags |= gmr_state_enabled;
    for (uint32_t type = 0; type <= gmr_graph_global_emitter_depth; ++type) SetGraph(library, effect->property_graph_set, type, 1.0f);
    const uint32_t shapes[] = {gmr_emission_point, gmr_emission_area, gmr_emission_ellipse, gmr_emission_cylinder};
    for (uint32_t i = 0; i < kEmitters; ++i) {
        gmr_effect_descriptor* emitter = gmr_CreateEffectDescriptor(gmr_descriptor_particle_emitter);
        char text[16];
        snprintf(text, sizeof(text), "e%u", i);
        emitter->name.set(text);
        emitter->library = library;
        emitter->emitter_properties = gmr__add_emitter_properties(library);
        emitter->motion_properties = gmr_AddEmitterMotionProperties(library);
        emitter->sprite_properties = gmr__add_emitter_sprite_properties(library);
        emitter->property_graph_set = gmr_AddGraphSet(library, gmr_graph_set_emitter);
        emitter->transform_graph_set = gmr_AddTransformGraphSet(library);
        gmr_AddEmitter(effect, emitter, gmr_descriptor_particle_emitter);
        gmr__reset_emitter_graphs(emitter, 1); // typed graphs with their defaults: the overtime ones compile
        emitter->state_flags = gmr_state_enabled;
        gmr_GetEmitterProperties(emitter)->emission_type = shapes[i % 4];
        gmr_emitter_motion_properties* motion = gmr_GetEmitterMotionProperties(emitter);
        motion->drag_half_life = 0.5f;
        auto slot = [](uint32_t type) { return gmr__graph_slot(type, gmr_graph_set_emitter); };
        const uint32_t set = emitter->property_graph_set;
        SetGraph(library, set, slot(gmr_graph_base_amount), kPerEmitter * (float)(1000.0 / kStepMs) / kFillSteps);
        SetGraph(library, set, slot(gmr_graph_base_life), 600000.0f);
        SetGraph(library, set, slot(gmr_graph_base_velocity), 2.0f);
        SetGraph(library, set, slot(gmr_graph_overtime_velocity), 1.0f);
        SetGraph(library, set, slot(gmr_graph_property_emitter_width), 4.0f);
        SetGraph(library, set, slot(gmr_graph_property_emitter_height), 4.0f);
        SetGraph(library, set, slot(gmr_graph_property_emitter_depth), 4.0f);
        SetGraph(library, set, slot(gmr_graph_property_emission_range), 1.0f);
        SetGraph(library, set, slot(gmr_graph_base_width), 1.0f);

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
double ControlPhase(gmr_stage* stage)
{
    auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < stage->emitter_list.current_size; ++i)
        gmr__simulate_emitter_control(stage, stage->emitter_list.data[i], 0);
    gmr__complete_all_work(&stage->work_queue);
    stage->control_work.current_size = 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double AgePhase(gmr_stage* stage)
{
    auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < stage->emitter_list.current_size; ++i) gmr__simulate_emitter_age(stage, stage->emitter_list.data[i]);
    gmr__complete_all_work(&stage->work_queue);
    stage->age_work.current_size = 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Forms {
    double wide_ns = 0.0, scalar_ns = 0.0;
};

// The standard form of every slice of the last control phase, four lanes at a time and then a
// particle at a time, from the same prepared constants; both run on the calling thread.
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
    auto start = std::chrono::steady_clock::now();
    for (uint32_t s = 0; s < kFormSteps; ++s)
        for (uint32_t i = 0; i < count; ++i) gmr__update_particles_position(&items[i], &blocks[i], gmr_motion_standard);
    const double wide = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    for (uint32_t s = 0; s < kFormSteps; ++s)
        for (uint32_t i = 0; i < count; ++i) control_reference::StandardForm(&items[i], blocks[i]);
    const double scalar = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gmr__leave_work_float_mode(mode);
    const double particle_steps = (double)lanes * kFormSteps;
    return {wide * 1e9 / particle_steps, scalar * 1e9 / particle_steps};
}

double ProcessSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + (double)usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
}

struct SceneResult {
    double control_ns = 0.0, age_ns = 0.0;
    double cpu_share = 0.0; // processor seconds per second of the timed steps: how many cores the run had
    double live = 0.0;
    double allocator_events_per_step = 0.0;
    Forms forms;
};

SceneResult RunScene(bool curl, int32_t threads, bool compare_forms)
{
    gmr_Initialise(threads, 1ull << 30);
    gmr_effect_library* library = gmr_CreateLibrary();
    gmr_effect_descriptor* effect = MakeEffect(library, curl);
    gmr_BuildLibraryPaths(library);
    gmr_stage_setup setup;
    gmr_InitStageSetup(&setup, 0);
    setup.max_particles = kEmitters * kPerEmitter + 65536;
    setup.max_emitters = 128;
    gmr_stage* stage = gmr_CreateStage(&setup);
    gmr_SetStageSeed(stage, 5);
    gmr_AddEffectToStage(stage, effect);
    for (uint32_t step = 0; step < kFillSteps; ++step) {
        gmr_UpdateStage(stage, kStepMs);
        gmr_WaitForStage(stage);
    }

    SceneResult result;
    result.live = (double)LiveParticles(stage);
    // One untimed step sizes the work lists; from then on a step must not touch the allocator.
    ControlPhase(stage);
    AgePhase(stage);
    gmr_allocator* allocator = gmr_GetAllocator();
    gmr_allocator_block_hook saved[4] = {allocator->split_callback, allocator->merge_next_callback,
                                          allocator->merge_prev_callback, allocator->reallocate_callback};
    allocator_events = 0;
    allocator->split_callback = allocator->merge_next_callback = allocator->merge_prev_callback =
        allocator->reallocate_callback = CountBlockOperation;
    double control = 0.0, age = 0.0;
    uint64_t particle_steps = 0;
    const double cpu_before = ProcessSeconds();
    for (uint32_t step = 0; step < kSteps; ++step) {
        particle_steps += LiveParticles(stage);
        control += ControlPhase(stage);
        age += AgePhase(stage);
    }
    result.cpu_share = (ProcessSeconds() - cpu_before) / (control + age);
    allocator->split_callback = saved[0], allocator->merge_next_callback = saved[1];
    allocator->merge_prev_callback = saved[2], allocator->reallocate_callback = saved[3];
    result.allocator_events_per_step = (double)allocator_events.load() / kSteps;
    result.control_ns = control * 1e9 / (double)particle_steps;
    result.age_ns = age * 1e9 / (double)particle_steps;
    if (compare_forms) result.forms = CompareForms(stage);

    gmr_FreeStage(stage);
    gmr_FreeLibrary(library);
    gmr_Shutdown();
    return result;
}

void Report(benchmark::State& state, bool curl)
{
    const int32_t processors = (int32_t)sysconf(_SC_NPROCESSORS_ONLN);
    const int32_t most = processors > 2 ? processors : 2;
    SceneResult inline_run, threaded;
    for (auto _ : state) {
        inline_run = RunScene(curl, 1, true);
        threaded = RunScene(curl, most, false);
    }
    state.counters["live"] = inline_run.live;
    state.counters["control_ns"] = inline_run.control_ns;
    state.counters["age_ns"] = inline_run.age_ns;
    state.counters["workers"] = most - 1;
    state.counters["control_ns_workers"] = threaded.control_ns;
    state.counters["age_ns_workers"] = threaded.age_ns;
    state.counters["control_speedup"] = inline_run.control_ns / threaded.control_ns;
    state.counters["age_speedup"] = inline_run.age_ns / threaded.age_ns;
    state.counters["cores_had"] = threaded.cpu_share;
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

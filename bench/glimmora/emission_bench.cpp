// Emission on paths and on other emitters.
//
// BM_PathAgainstPoint: a Path emitter (random positions on the default 29-segment path, arc
// extrusion, three rotated copies renewed by lifetime) and a Point emitter of the same rate, each
// in its own stage, stepped in turn in the same run with no workers. Reports ns per spawned
// particle for whole steps and for the emission pass alone; the Path emitter should cost at most
// three times the Point emitter.
//
// BM_OtherEmitter: a source holding 50,000 locations (filled directly, as its control phase would)
// feeding a continuous Other Emitter emitter that spawns one particle per location and step, and a
// single-shot one that bursts once on each of 50,000 fresh sources. Reports ns per spawned particle
// of the spawn work and of the emission pass alone.

#include "bench_scene.h"
#include "gmr_emission_internal.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

gmr_effect_descriptor* MakeEmitter(gmr_effect_descriptor* effect, const char* name, uint32_t type, float rate, float life)
{
    gmr_effect_descriptor* emitter = scene::AddEmitter(effect, gmr_descriptor_particle_emitter, name);
    gmr_GetEmitterProperties(emitter)->emission_type = type;
    gmr_GetEmitterMotionProperties(emitter)->spawn_impulse = 1.0f;
    scene::SetEmitterGraph(emitter, gmr_graph_base_amount, rate);
    scene::SetEmitterGraph(emitter, gmr_graph_base_life, life);
    scene::SetEmitterGraph(emitter, gmr_graph_base_width, 1.0f);
    scene::SetEmitterGraph(emitter, gmr_graph_property_emitter_width, 2.0f);
    scene::SetEmitterGraph(emitter, gmr_graph_property_emitter_height, 2.0f);
    scene::SetEmitterGraph(emitter, gmr_graph_property_emitter_depth, 2.0f);
    scene::SetEmitterGraph(emitter, gmr_graph_property_emission_range, 0.5f);
    return emitter;
}

gmr_stage* MakeStage()
{
    gmr_stage_setup setup = scene::StageSetup(400000, 16);
    setup.option_bits |= 0x20; // synchronous
    return gmr_CreateStage(&setup);
}

// A spawn work entry for `amount` new particles of emitter state m at the end of its bank, as the
// scheduler makes one; the bank is emptied first, so the same slots are written every time.
gmr_spawn_work_entry PassEntry(gmr_stage* stage, uint32_t m, uint32_t amount)
{
    gmr_emitter_state* state = &stage->emitter_states.data[m];
    gmr_soa_buffer* buffer = &stage->particle_bank_buffers.data[state->particle_bank];
    buffer->current_size = 0;
    buffer->start_index = 0;
    if (buffer->capacity < amount + 8) buffer->grow(buffer->capacity, amount + 8, false, false);
    gmr_effect_library* library = state->library;
    gmr_spawn_work_entry work;
    memset((void*)&work, 0, sizeof(work));
    work.random = stage->ribbon_random;
    work.stage = stage;
    work.motion_properties = &library->motion_properties.data[state->motion_properties];
    work.emitter_properties = &library->emitter_properties.data[state->emitter_properties];
    work.effect_values = stage->effect_states.data[state->effect].global_values;
    work.emitter_index = m;
    work.effect_index = state->effect;
    work.emission_type = work.emitter_properties->emission_type;
    work.particles = &stage->particle_banks[state->particle_bank];
    work.spawn_interval = 1.0 / amount;
    work.allowed_amount = work.spawn_amount = amount;
    work.overall_scale = 1.0f;
    work.emitter = state;
    work.bank_index = state->particle_bank;
    work.bank_capacity = buffer->capacity;
    work.frame_length = (float)stage->frame_length;
    buffer->current_size = amount;
    return work;
}

uint64_t LiveParticles(gmr_stage* stage)
{
    uint64_t n = 0;
    for (uint32_t b = 0; b < stage->particle_bank_buffers.current_size; ++b) n += stage->particle_bank_buffers.data[b].current_size;
    return n;
}

// ns per particle of a pass over a fresh entry of `amount` particles: the best of `runs` calls,
// which a machine shared with other work disturbs least.
double TimePass(gmr_stage* stage, uint32_t m, uint32_t amount, gmr_spawn_pass pass, uint32_t runs)
{
    double best = 1e30;
    for (uint32_t r = 0; r < runs; ++r) {
        gmr_spawn_work_entry work = PassEntry(stage, m, amount);
        gmr__spawn_particle_age(nullptr, &work);
        auto start = Clock::now();
        pass(nullptr, &work);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (seconds < best) best = seconds;
        benchmark::DoNotOptimize(work.particles->position_x[0]);
    }
    return best * 1e9 / (double)amount;
}

void BM_PathAgainstPoint(benchmark::State& state)
{
    const float rate = 120000.0f; // 2,000 a step
    double step_ns[2] = {}, pass_ns[2] = {};
    for (auto _ : state) {
        scene::Session session(1, 256ull << 20);
        gmr_effect_library* library = session.library;
        gmr_effect_descriptor* point_effect = scene::MakeEffect(library, "point");
        MakeEmitter(point_effect, "point", gmr_emission_point, rate, 500.0f);
        gmr_effect_descriptor* path_effect = scene::MakeEffect(library, "path");
        gmr_effect_descriptor* path_emitter = MakeEmitter(path_effect, "path", gmr_emission_path, rate, 500.0f);
        scene::SetEmitterGraph(path_emitter, gmr_graph_property_arc_size, 1.0f);
        path_emitter->path_index = gmr_AddEmitterPath(library);
        gmr_emitter_path* path = &library->paths[path_emitter->path_index];
        path->path_rotation_range = 1.0f;
        path->maximum_active_paths = 3;
        path->maximum_path_cycles = 0;
        path->path_rotation_lifetime = 250.0f;
        gmr_BuildPath(path);
        gmr_BuildLibraryPaths(library);
        for (gmr_effect_descriptor* e : {point_effect, path_effect}) {
            gmr_effect_descriptor* emitter = e->children.data[0];
            gmr_UpdateEmitterStateFlags(emitter);
            gmr_UpdateEmitterControlFlags(emitter);
            gmr_UpdateEmitterMaxLife(emitter);
        }

        gmr_stage* stages[2] = {MakeStage(), MakeStage()};
        gmr_effect_descriptor* effects[2] = {point_effect, path_effect};
        uint64_t spawned[2] = {};
        double seconds[2] = {};
        for (int k = 0; k < 2; ++k) {
            gmr_SetStageSeed(stages[k], 5);
            gmr_AddEffectToStage(stages[k], effects[k]);
        }
        // Warm up until the banks stop growing, then time steps in turn.
        for (int step = 0; step < 60; ++step)
            for (gmr_stage* s : stages) gmr_UpdateStage(s, 1000.0 / 60.0);
        for (int step = 0; step < 600; ++step) {
            for (int k = 0; k < 2; ++k) {
                const uint32_t before = stages[k]->emitter_states.data[0].spawn_counter;
                seconds[k] += scene::TimedStep(stages[k], 1000.0 / 60.0);
                spawned[k] += stages[k]->emitter_states.data[0].spawn_counter - before;
            }
        }
        for (int k = 0; k < 2; ++k) step_ns[k] = seconds[k] * 1e9 / (double)(spawned[k] ? spawned[k] : 1);
        benchmark::DoNotOptimize(LiveParticles(stages[0]) + LiveParticles(stages[1]));
        pass_ns[0] = TimePass(stages[0], 0, 2000, gmr__spawn_particle_point, 400);
        pass_ns[1] = TimePass(stages[1], 0, 2000, gmr__spawn_particle_path, 400);
        for (gmr_stage* s : stages) gmr_FreeStage(s);
    }
    state.counters["point_step_ns_per_particle"] = step_ns[0];
    state.counters["path_step_ns_per_particle"] = step_ns[1];
    state.counters["step_ratio"] = step_ns[1] / step_ns[0];
    state.counters["point_pass_ns_per_particle"] = pass_ns[0];
    state.counters["path_pass_ns_per_particle"] = pass_ns[1];
    state.counters["pass_ratio"] = pass_ns[1] / pass_ns[0];
}
BENCHMARK(BM_PathAgainstPoint)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OtherEmitter(benchmark::State& state)
{
    const uint32_t sources = 50000;
    double work_ns[2] = {}, pass_ns[2] = {};
    for (auto _ : state) {
        scene::Session session(1, 256ull << 20);
        gmr_effect_library* library = session.library;
        gmr_effect_descriptor* effect = scene::MakeEffect(library, "other");
        gmr_effect_descriptor* source = MakeEmitter(effect, "source", gmr_emission_point, 0.0f, 1000.0f);
        gmr_effect_descriptor* stream = MakeEmitter(effect, "stream", gmr_emission_other_emitter, 0.0f, 100.0f);
        gmr_effect_descriptor* bursts = MakeEmitter(effect, "bursts", gmr_emission_other_emitter, 0.0f, 100.0f);
        bursts->state_flags |= gmr_state_single;
        gmr_BuildLibraryPaths(library);
        gmr_GetEmitterProperties(stream)->paired_emitter_hash = source->path_hash;
        gmr_GetEmitterProperties(bursts)->paired_emitter_hash = source->path_hash;
        gmr_UpdateSpawnSourceFlags(effect);
        gmr_stage* stage = session.stage = MakeStage();
        gmr_SetStageSeed(stage, 5);
        gmr_AddEffectToStage(stage, effect);
        gmr_UpdateStage(stage, 1000.0 / 60.0);

        // The source's locations, as its control phase leaves them: 50,000 particles on a sphere,
        // each fresh.
        const uint32_t bank = stage->emitter_states.data[0].spawn_location_bank;
        gmr_soa_buffer* buffer = &stage->spawn_location_buffers.data[bank];
        buffer->grow(buffer->capacity, sources + 8, false, false);
        gmr_spawn_location_soa* s = &stage->spawn_location_banks[bank];
        gmr_random random = {7, 11};
        for (uint32_t j = 0; j < sources; ++j) {
            gmr_vec3 d = gmr__random_vector_in_cone(&random, gmr_vec3{0.0f, 1.0f, 0.0f}, GMR_PI);
            s->position_x[j] = d.x * 10.0f, s->position_y[j] = d.y * 10.0f, s->position_z[j] = d.z * 10.0f;
            s->start_position_x[j] = d.x * 9.9f, s->start_position_y[j] = d.y * 9.9f, s->start_position_z[j] = d.z * 9.9f;
            s->life_fraction[j] = (float)j / (float)sources;
            s->spawn_count[j] = 0.0f;
        }
        buffer->start_index = 0;
        buffer->current_size = sources;

        const uint32_t runs = 20;
        for (uint32_t k = 0; k < 2; ++k) {
            const uint32_t m = 1 + k;
            double seconds = 0.0;
            for (uint32_t r = 0; r < runs; ++r) {
                gmr_spawn_work_entry work = PassEntry(stage, m, sources);
                work.source_count = sources;
                auto start = Clock::now();
                gmr__do_spawn_work(nullptr, &work);
                seconds += std::chrono::duration<double>(Clock::now() - start).count();
            }
            work_ns[k] = seconds * 1e9 / ((double)sources * runs);
            seconds = 0.0;
            for (uint32_t r = 0; r < runs; ++r) {
                gmr_spawn_work_entry work = PassEntry(stage, m, sources);
                work.source_count = sources;
                gmr__spawn_particle_age(nullptr, &work);
                auto start = Clock::now();
                (k ? gmr__spawn_particle_other_emitter_single : gmr__spawn_particle_other_emitter)(nullptr, &work);
                seconds += std::chrono::duration<double>(Clock::now() - start).count();
                benchmark::DoNotOptimize(work.particles->position_x[0]);
            }
            pass_ns[k] = seconds * 1e9 / ((double)sources * runs);
        }
    }
    state.counters["stream_work_ns_per_particle"] = work_ns[0];
    state.counters["stream_pass_ns_per_particle"] = pass_ns[0];
    state.counters["bursts_work_ns_per_particle"] = work_ns[1];
    state.counters["bursts_pass_ns_per_particle"] = pass_ns[1];
}
BENCHMARK(BM_OtherEmitter)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

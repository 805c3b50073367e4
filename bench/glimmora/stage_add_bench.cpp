// Adding effects to a stage that pools its particle banks: 1,000 effects of 5 emitters are added
// to a stage of 100,000 particles per layer, the stage is cleared without freeing, and again.
//
// Targets: once the pools are warm an add costs O(emitters) and no bank is ever allocated again:
// the "hooks_per_effect" counter (allocator split, merge and reallocation hooks per added effect)
// stays a small constant, and "us_per_effect" is reported in microseconds.

#include "bench_scene.h"
#include "gmr_stage_internal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdio.h>

namespace {

constexpr uint32_t kEffects = 1000, kEmitters = 5;

uint64_t hook_calls = 0;
void count_hook(void*, gmr_allocator_block*, gmr_allocator_block*) { hook_calls++; }

struct World {
    World()
    {
        gmr_Initialise(1, 512ull << 20);
        library = gmr_CreateLibrary();
        for (uint32_t e = 0; e < kEffects; ++e) {
            gmr_effect_descriptor* effect = scene::AddBareEffect(library, scene::Format("Effect %u", e).text);
            effect->state_flags |= gmr_state_enabled;
            for (uint32_t m = 0; m < kEmitters; ++m) {
                gmr_effect_descriptor* emitter =
                    scene::NewEmitter(library, gmr_descriptor_particle_emitter, scene::Format("Emitter %u", m).text);
                emitter->state_flags |= gmr_state_enabled;
                if (m == 0) emitter->state_flags |= gmr_state_spawn_location_source;
                gmr_AddEmitter(effect, emitter, gmr_descriptor_particle_emitter);
            }
        }
        gmr_BuildLibraryPaths(library);
        stage = scene::MakeStage(100000, kEffects * (kEmitters + 1));
        // One round fills the pools, as a running editor's first play does.
        AddAll();
        gmr_ClearStage(stage, 0);
        gmr_allocator* allocator = gmr_GetAllocator();
        allocator->split_callback = count_hook;
        allocator->merge_next_callback = count_hook;
        allocator->merge_prev_callback = count_hook;
        allocator->reallocate_callback = count_hook;
    }
    void AddAll()
    {
        for (uint32_t e = 0; e < kEffects; ++e) gmr_AddEffectToStage(stage, library->effects.data[e]);
    }
    gmr_effect_library* library = nullptr;
    gmr_stage* stage = nullptr;
};

World& world()
{
    static World instance;
    return instance;
}

void BM_AddPooledEffects(benchmark::State& state)
{
    World& w = world();
    uint64_t banks_before = w.stage->particle_bank_buffers.size();
    hook_calls = 0;
    double add_seconds = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        w.AddAll();
        add_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        gmr_ClearStage(w.stage, 0);
        state.ResumeTiming();
    }
    // Clearing runs outside the timing but inside the hook count: both halves are the pooled path.
    double adds = (double)state.iterations() * kEffects;
    state.counters["us_per_effect"] = add_seconds * 1e6 / adds;
    state.counters["hooks_per_effect"] = (double)hook_calls / adds;
    state.counters["new_banks"] = (double)(w.stage->particle_bank_buffers.size() - banks_before);
}
BENCHMARK(BM_AddPooledEffects)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Sprite output alone: 500,000 live particles over the four layers (one emitter of 125,000 per
// layer, its graphs changing over life), turned into sprites by the sprite pass of every control
// item, on the calling thread and on P - 1 workers. Reports ns per sprite and, for the workers,
// the speed-up over the inline run of the same process.
// Target: about 5 ns per sprite on one core, a small part of the 20 ns a particle's whole step.

#include "bench_scene.h"
#include "gmr_sprite_internal.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct Scene {
    gmr_effect_library* library = nullptr;
    gmr_stage* stage = nullptr;
    std::vector<gmr_control_work_item> items;
    uint64_t sprites = 0;
};

// The control items of every emitter, their headers completed as the control pass completes them.
void MakeItems(Scene* scene)
{
    gmr_stage* stage = scene->stage;
    scene->items.clear();
    scene->sprites = 0;
    for (uint32_t e = 0; e < stage->emitter_states.current_size; ++e) {
        gmr_emitter_state* emitter = &stage->emitter_states.data[e];
        const gmr_soa_buffer* bank = &stage->particle_bank_buffers.data[emitter->particle_bank];
        gmr_control_work_item slices[256];
        const uint32_t count = gmr__slice_control_range(bank->current_size, bank->start_index, bank->capacity,
                                                        stage->control_batch, slices, 256);
        gmr_effect_state* effect = &stage->effect_states.data[emitter->effect];
        gmr_effect_library* library = emitter->library;
        for (uint32_t i = 0; i < count; ++i) {
            gmr_control_work_item item = slices[i];
            item.stage = stage;
            item.emitter_index = e;
            item.motion_properties = &library->motion_properties.data[emitter->motion_properties];
            item.emitter_properties = &library->emitter_properties.data[emitter->emitter_properties];
            item.sprite_buffer = &stage->sprites;
            item.layer = item.emitter_properties->layer;
            item.layer_start = effect->layer_start[item.layer];
            item.effect_sprite_offset = effect->instance_offset;
            item.depth_list = &effect->depth_lists[item.layer][effect->depth_buffer_index[item.layer] & 1];
            item.effect_scale = item.effect_stretch = item.effect_intensity = 1.0f;
            item.sprite_start = item.effect_sprite_offset + emitter->sprite_offset + item.sprites_before + item.layer_start;
            item.sprite_end = item.sprite_start + item.end - item.start;
            scene->items.push_back(item);
        }
        scene->sprites += emitter->particle_count;
    }
}

Scene Build(int32_t threads)
{
    scene::StartLibrary(threads, 1ull << 30);
    Scene scene;
    scene.library = gmr_CreateLibrary();
    gmr_effect_descriptor* effect = scene::MakeEffect(scene.library, "layers");
    for (uint32_t layer = 0; layer < 4; ++layer) scene::AddSpriteEmitter(scene.library, effect, 125000.0f, 1000.0f, layer);
    gmr_BuildLibraryPaths(scene.library);
    gmr_CompileEffectOvertimeGraphs(effect, 1);
    scene.stage = scene::MakeStage(520000);
    gmr_SetStageSeed(scene.stage, 4);
    gmr_AddEffectToStage(scene.stage, effect);
    for (int step = 0; step < 61; ++step) scene::Step(scene.stage, 1000.0 / 60.0);
    MakeItems(&scene);
    return scene;
}

void Free(Scene* scene)
{
    gmr_FreeStage(scene->stage);
    gmr_FreeLibrary(scene->library);
}

void RunItem(gmr_work_queue* queue, void* item) { gmr__control_particle_instances(queue, (gmr_control_work_item*)item); }

void BM_SpriteOutput(benchmark::State& state)
{
    const int32_t threads = state.range(0) ? (int32_t)scene::ProcessorCount() : 1;
    Scene scene = Build(threads);
    gmr_work_queue* queue = &scene.stage->work_queue;
    const uint32_t previous = gmr__enter_work_float_mode();
    for (auto _ : state) {
        for (gmr_control_work_item& item : scene.items) gmr__add_work_queue_entry(queue, &item, RunItem);
        gmr__complete_all_work(queue);
    }
    gmr__leave_work_float_mode(previous);
    state.counters["sprites"] = (double)scene.sprites;
    state.counters["workers"] = threads - 1;
    state.counters["ns_per_sprite"] =
        benchmark::Counter((double)scene.sprites, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed((int64_t)(state.iterations() * scene.sprites));
    Free(&scene);
}
BENCHMARK(BM_SpriteOutput)->Arg(0)->Arg(1)->ArgName("workers")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

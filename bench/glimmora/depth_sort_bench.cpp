// Depth ordering of a 100,000-entry list under slow camera motion: the list was sorted for the
// last frame's camera, which has since moved a little. The insertion sort (with the particles'
// depth slots) against std::stable_sort of the same input in the same run, and one bubble pass.
// The particles fill a 20-unit box seen from 30 units away, 100,000 of them, so that a tenth of a
// unit of depth holds about eight; the camera pans sideways by the argument in ten-thousandths of
// a unit per frame (1: 6 mm a second at 60 Hz; 5 and 20: five and twenty times faster).
// Target: the insertion sort at least 5 times faster than std::stable_sort under slow motion.

#include "bench_scene.h"
#include "gmr_sprite_internal.h"

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kEntries = 100000;

struct Scene {
    gmr_effect_library* library = nullptr;
    gmr_stage* stage = nullptr;
    gmr_vector<gmr_depth_index> list = {};
    std::vector<gmr_depth_index> input; // the list to sort, as the frame leaves it
};

// A stage whose one emitter holds the particles the entries name, at random places in a box; the
// entries are sorted for a camera at (0, 2, -30) and then refreshed for the camera one frame of a
// slow pan later.
Scene Build(float pan)
{
    scene::StartLibrary(1, 256ull << 20);
    Scene scene;
    scene.library = gmr_CreateLibrary();
    gmr_effect_descriptor* effect = scene::MakeEffect(scene.library, "depth");
    gmr_effect_descriptor* emitter = scene::AddSpriteEmitter(scene.library, effect, 0.0f, 1000.0f, 0);
    emitter->state_flags |= gmr_state_single;
    gmr_GetEmitterProperties(emitter)->spawn_amount = kEntries;
    gmr_BuildLibraryPaths(scene.library);
    gmr_CompileEffectOvertimeGraphs(effect, 1);
    scene.stage = scene::MakeStage(kEntries + 8);
    gmr_AddEffectToStage(scene.stage, effect);
    scene::Step(scene.stage, 1000.0 / 60.0);

    const gmr_emitter_state* state = &scene.stage->emitter_states.data[0];
    const gmr_soa_buffer* bank = &scene.stage->particle_bank_buffers.data[state->particle_bank];
    std::mt19937 random(8);
    std::uniform_real_distribution<float> place(-10.0f, 10.0f);
    std::vector<gmr_vec3> positions;
    for (uint32_t i = 0; i < bank->current_size && i < kEntries; ++i) {
        const uint32_t slot = (bank->start_index + i) % bank->capacity;
        positions.push_back(gmr_vec3{place(random), place(random), place(random)});
        scene.input.push_back(gmr_depth_index{state->particle_bank << 20 | slot, 0.0f});
    }
    auto refresh = [&](gmr_vec3 camera) {
        for (size_t i = 0; i < scene.input.size(); ++i) {
            const gmr_vec3 p = positions[i];
            const float dx = p.x - camera.x, dy = p.y - camera.y, dz = p.z - camera.z;
            scene.input[i].depth = dx * dx + dy * dy + dz * dz;
        }
    };
    refresh(gmr_vec3{0.0f, 2.0f, -30.0f});
    std::vector<size_t> order(scene.input.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return scene.input[a].depth > scene.input[b].depth; });
    std::vector<gmr_depth_index> sorted;
    std::vector<gmr_vec3> sorted_positions;
    for (size_t i : order) sorted.push_back(scene.input[i]), sorted_positions.push_back(positions[i]);
    scene.input = sorted;
    positions = sorted_positions;
    refresh(gmr_vec3{pan, 2.0f, -30.0f}); // one frame of the pan
    scene.list.reserve(kEntries);
    return scene;
}

void Free(Scene* scene)
{
    scene->list.free();
    gmr_FreeStage(scene->stage);
    gmr_FreeLibrary(scene->library);
}

// The input copied into the list, and the particles' slots set to match it.
void Reset(Scene* scene)
{
    memcpy(scene->list.data, scene->input.data(), scene->input.size() * sizeof(gmr_depth_index));
    scene->list.current_size = (uint32_t)scene->input.size();
    for (uint32_t i = 0; i < scene->list.current_size; ++i) {
        const uint32_t id = scene->list.data[i].id;
        scene->stage->particle_banks[id >> 20].depth_index[id & 0xFFFFF] = i;
    }
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DepthSortAgainstStableSort(benchmark::State& state)
{
    Scene scene = Build((float)state.range(0) * 0.0001f);
    double insertion = 0.0, stable = 0.0, bubble = 0.0;
    uint64_t runs = 0;
    std::vector<gmr_depth_index> copy;
    for (auto _ : state) {
        Reset(&scene);
        auto start = std::chrono::steady_clock::now();
        gmr__insertion_sort_depth_list(&scene.stage->particle_banks, &scene.stage->particle_bank_buffers, &scene.list);
        insertion += Seconds(start);

        copy = scene.input;
        start = std::chrono::steady_clock::now();
        std::stable_sort(copy.begin(), copy.end(), [](const gmr_depth_index& a, const gmr_depth_index& b) { return a.depth > b.depth; });
        stable += Seconds(start);
        benchmark::DoNotOptimize(copy.data());

        Reset(&scene);
        start = std::chrono::steady_clock::now();
        gmr__bubble_depth_pass(scene.stage, &scene.list);
        bubble += Seconds(start);
        ++runs;
    }
    uint64_t inversions = 0; // shifts the insertion sort made: out-of-order pairs of the input
    {
        Reset(&scene);
        for (uint32_t i = 1; i < scene.list.current_size; ++i)
            for (uint32_t j = i; j > 0 && scene.list.data[j - 1].depth < scene.list.data[j].depth; --j) {
                std::swap(scene.list.data[j - 1], scene.list.data[j]);
                ++inversions;
            }
    }
    state.counters["entries"] = (double)scene.input.size();
    state.counters["shifts"] = (double)inversions;
    state.counters["insertion_sort_us"] = insertion * 1e6 / (double)runs;
    state.counters["stable_sort_us"] = stable * 1e6 / (double)runs;
    state.counters["bubble_pass_us"] = bubble * 1e6 / (double)runs;
    state.counters["insertion_speedup"] = stable / insertion;
    if (state.range(0) == 1) bench_targets::TargetAtLeast(state, "insertion_speedup", 5.0); // slow motion
    Free(&scene);
}
BENCHMARK(BM_DepthSortAgainstStableSort)->Arg(1)->Arg(5)->Arg(20)->ArgName("pan")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

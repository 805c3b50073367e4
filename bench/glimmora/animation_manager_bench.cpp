// The animation manager's per-frame update: ten instances of one effect whose sprite data holds
// 50,000 sprites over 100 frames, with a ribbon emitter of 1,000 segments per frame. Each update
// follows a time step of the caller, as the editor's playback does.
//
// Target: "us_per_update" below 10 microseconds. The update touches only the active instances
// and the buckets, so the sprite count must not show in it.

#include "bench_scene.h"
#include "gmr_animation_internal.h"
#include "gmr_model_internal.h"
#include "gmr_recording_internal.h"

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <chrono>

namespace {

// With these counts the data holds 100 * 500 = 50,000 sprites and 100 * 1,000 = 100,000 ribbon
// segments. kFrameLength is in milliseconds, about 16.67, so one loop of the animation lasts about
// 1,667 ms.
constexpr uint32_t kFrames = 100, kSpritesPerFrame = 500, kSegmentsPerFrame = 1000, kInstances = 10;
constexpr float kFrameLength = 1000.0f / 60.0f;

// Unlike scene::AddEmitter, this leaves the new emitter's state flags as the library set them.
gmr_effect_descriptor* AddEmitter(gmr_effect_library* library, gmr_effect_descriptor* effect, uint32_t type)
{
    const char* name = type == gmr_descriptor_particle_emitter ? "Sparks" : "Trail";
    return gmr_AddEmitter(effect, scene::NewEmitter(library, type, name), type);
}

struct World {
    World()
    {
        gmr_Initialise(1, 256ull << 20);
        library = gmr_CreateLibrary();
        effect = scene::AddBareEffect(library, "Baked");
        gmr_AddSpriteDataSettings(library, effect);
        gmr_effect_descriptor* sparks = AddEmitter(library, effect, gmr_descriptor_particle_emitter);
        gmr_effect_descriptor* trail = AddEmitter(library, effect, gmr_descriptor_ribbon_emitter);
        // Both emitters must exist by now, because Bake writes their motion_properties into every
        // capture record.
        Bake(sparks->motion_properties, trail->motion_properties);

        manager = gmr_CreateAnimationManager(kInstances, kFrames * kSpritesPerFrame);
        gmr_AddEffectSpriteDataToAnimationManager(manager, effect, nullptr, {0.0f, 0.0f, 0.0f}, &data);
        for (uint32_t i = 0; i < kInstances; ++i) {
            const uint32_t index = gmr_AddAnimationInstance(manager, effect->path_hash, 0);
            gmr_SetAnimationInstancePosition(manager, index, {(float)i, 0.0f, 0.0f});
            // Instances start seven frames apart so they don't all read the same frame. The last
            // starts at frame 63, about 1,050 ms, still inside the loop.
            manager->instances.data[index].time = (float)i * 7.0f * kFrameLength;
        }
    }

    // Sprites spread over the four layers, each linked to the same slot of the frame before.
    void Bake(uint32_t sprite_emitter, uint32_t ribbon_emitter)
    {
        // The member has no initialiser, so this clearing has to come before the array set-up and
        // the push_backs below, which fill only some of the fields.
        memset((void*)&data, 0, sizeof(data));
        gmr_sprite_data_info& info = data.compressed_info;
        const uint32_t sprites = kFrames * kSpritesPerFrame, segments = kFrames * kSegmentsPerFrame;
        gmr__init_sprite_data_soa_48(&data.compressed_sprites, &data.compressed_sprite_arrays, sprites);
        gmr__init_sprite_data_soa_64(&data.compressed_ribbons, &data.compressed_ribbon_arrays, segments);
        info.frame_count = kFrames;
        info.animation_length = kFrames * kFrameLength;
        info.sprite_count = sprites;
        info.segment_count = segments;
        for (uint32_t f = 0; f < kFrames; ++f) {
            gmr_sprite_data_frame frame = {};
            frame.first_sprite = f * kSpritesPerFrame;
            frame.sprite_count = kSpritesPerFrame;
            // The four layers split a frame into equal runs of 125. Frame 2 starts at sprite
            // 1,000, so its layers start at 1,000, 1,125, 1,250 and 1,375. kSpritesPerFrame must
            // stay divisible by 4, or the layer counts would no longer add up to the frame's
            // count.
            for (uint32_t layer = 0; layer < 4; ++layer) {
                frame.layer_first[layer] = frame.first_sprite + layer * kSpritesPerFrame / 4;
                frame.layer_count[layer] = kSpritesPerFrame / 4;
            }
            info.frames.push_back(frame);
            info.ribbon_frames.push_back({f * kSegmentsPerFrame, f * kSegmentsPerFrame, kSegmentsPerFrame});
        }
        for (uint32_t i = 0; i < sprites; ++i) {
            uint32_t* words = gmr__sprite_words(data.compressed_sprite_arrays.sprites, i);
            memset(words, 0, GMR_SPRITE_DATA_SPRITE_SIZE);
            // Sprite 1,234 (frame 2, slot 234) links to 734 (frame 1, slot 234). The first frame
            // has no predecessor and gets gmr_INVALID, since the zero left by the memset would
            // read as a link to sprite 0.
            words[11] = i < kSpritesPerFrame ? gmr_INVALID : i - kSpritesPerFrame;
            data.compressed_sprite_arrays.captures[i] = {i % kSpritesPerFrame, i / kSpritesPerFrame, sprite_emitter};
            data.compressed_sprite_arrays.weights[i] = 1.0f;
        }
        for (uint32_t s = 0; s < segments; ++s) {
            memset((void*)&data.compressed_ribbon_arrays.segments[s], 0, sizeof(gmr_ribbon_segment));
            // Slot within the frame, frame, then emitter, as for the sprites: segment 2,500 gives
            // slot 500 of frame 2.
            data.compressed_ribbon_arrays.captures[s] = {s % kSegmentsPerFrame, s / kSegmentsPerFrame, ribbon_emitter};
            data.compressed_ribbon_arrays.weights[s] = 1.0f;
        }
    }

    gmr_effect_library* library = nullptr;
    gmr_effect_descriptor* effect = nullptr;
    // The manager is handed this member's address, and the static World keeps it in place for the
    // whole run.
    gmr_sprite_data data;
    gmr_animation_mananger* manager = nullptr;
};

// Built on the first call and kept, so repeated calls of the benchmark skip the baking and carry
// on from the instance times the last call left.
World& world()
{
    static World instance;
    return instance;
}

void BM_UpdateAnimationManager(benchmark::State& state)
{
    World& w = world();
    double seconds = 0.0;
    for (auto _ : state) {
        // Looked up again each round through current_buffer, so the loop follows whichever list is
        // current. It is expected to hold kInstances entries.
        const uint32_t* active = w.manager->active_instances[w.manager->current_buffer].data;
        auto start = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < kInstances; ++i) {
            float& time = w.manager->instances.data[active[i]].time;
            time += kFrameLength;
            // A time past the end restarts at 0 and drops the overshoot, which keeps every time
            // within the animation's length.
            if (time > kFrames * kFrameLength) time = 0.0f;
        }
        gmr_UpdateAnimationManager(w.manager);
        // The timed span covers advancing the ten times as well as the update, but not the list
        // lookup above.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(w.manager->render_instances.data);
    }
    // The mean over all rounds: 0.05 s over 10,000 iterations would give 5 microseconds against
    // the limit of 10.
    bench_targets::AtMost(state, "us_per_update", seconds * 1e6 / (double)state.iterations(), 10.0);
    // Both counts are read once after the loop, so they describe the last update and not an
    // average.
    state.counters["sprites_drawn"] = (double)gmr_GetAnimationBillboardCount(w.manager);
    state.counters["segments_drawn"] = (double)gmr_GetAnimationRibbonSegmentTotal(w.manager);
}
BENCHMARK(BM_UpdateAnimationManager)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

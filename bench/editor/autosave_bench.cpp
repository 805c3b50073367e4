// An autosave of a library of about 13 MB (200 effects, each with a sprite emitter and a ribbon,
// and 48 shapes of 256 KiB): the main thread's share, the snapshot that PrepareAutosave takes
// between two frames (target: well within one 16 ms frame), and the autosave thread's share,
// AutosaveJob packaging, checking and writing the recovery file.

#include "editor/editor.h"

#include "../glimmora/bench_scene.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

constexpr uint32_t kEffects = 200;
constexpr uint32_t kShapes = 48;
constexpr uint64_t kShapeBytes = 256u << 10;

struct AutosaveScene {
    scene::Session session{1, 512ull << 20};
    std::unique_ptr<gmr_editor::Editor> editor = std::make_unique<gmr_editor::Editor>();
    std::string folder;

    AutosaveScene()
    {
        char pattern[] = "/tmp/gmr_autosave_bench_XXXXXX";
        if (mkdtemp(pattern)) folder = pattern;
        gmr_effect_library *library = session.library;
        for (uint32_t i = 0; i < kEffects; ++i) {
            gmr_effect_descriptor *effect = scene::MakeEffect(library, scene::Format("effect %u", i).text);
            scene::AddSpriteEmitter(library, effect, 50.0f, 1000.0f, 0);
            gmr_effect_descriptor *ribbon = scene::AddEmitter(effect, gmr_descriptor_ribbon_emitter, "ribbon");
            gmr__reset_ribbon_emitter_graphs(ribbon, 1);
            ribbon->path_index = gmr_AddEmitterPath(library);
        }
        // Image bytes that do not compress, as stored PNG files do not.
        uint64_t seed = 0x9E3779B97F4A7C15ull;
        for (uint32_t i = 0; i < kShapes; ++i) {
            gmr_editor::Shape shape;
            memset((void *)&shape, 0, sizeof(shape));
            shape.name.setf("shape_%u.png", i);
            shape.id_name = shape.name;
            shape.frame_count = 1;
            shape.width = shape.height = 256.0f;
            shape.image_bytes.resize(kShapeBytes);
            for (uint64_t at = 0; at + 8 <= kShapeBytes; at += 8) {
                seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
                memcpy(shape.image_bytes.data + at, &seed, 8);
            }
            shape.hash = 0x5A4E0000ull + i; // unique keys are all the map needs here
            if (!editor->shapes.insert(shape.hash, shape)) gmr__stream_free(&shape.image_bytes);
        }
        editor->current_library = library;
        editor->recovery_file_path.set((folder + "/Effects.gmr_r").c_str());
    }
    ~AutosaveScene()
    {
        editor->current_library = nullptr; // the session frees it
        editor->Cleanup();
        if (!folder.empty()) {
            unlink((folder + "/Effects.gmr_r").c_str());
            rmdir(folder.c_str());
        }
    }
};

void BM_PrepareAutosave(benchmark::State &state)
{
    AutosaveScene scene;
    uint64_t text = 0;
    for (auto _ : state) {
        gmr_editor::AutosaveSnapshot snapshot;
        benchmark::DoNotOptimize(scene.editor->PrepareAutosave(&snapshot));
        text = snapshot.text.size();
    }
    state.counters["text_bytes"] = (double)text;
}
BENCHMARK(BM_PrepareAutosave)->Unit(benchmark::kMillisecond);

void BM_AutosaveJob(benchmark::State &state)
{
    AutosaveScene scene;
    int32_t result = -1;
    for (auto _ : state) {
        state.PauseTiming();
        gmr_editor::AutosaveSnapshot snapshot;
        scene.editor->PrepareAutosave(&snapshot);
        state.ResumeTiming();
        result = scene.editor->AutosaveJob(&snapshot);
    }
    state.counters["result"] = (double)result;
}
BENCHMARK(BM_AutosaveJob)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// A large library made on the spot for the tests and benchmarks that load or save a realistic
// file: 500 effects of four emitters each (three sprite emitters and a ribbon), every graph with
// the nodes and types the editor gives a new item, and 50 shapes of 256 x 256 raw RGBA8 pixels
// (256 KiB each). Saved, it is about 59 MB: 12.8 MB of shapes and 46 MB of text, since every
// emitter writes its ninety-odd graphs. The shapes are stored as raw pixels, which the editor's
// shape loader takes as they are because their byte count is exactly width x height x 4; their
// first pixel is chosen so that no image decoder claims them.
//
// The library becomes the editor's open library, its shapes the editor's shapes list, with the
// library's shape records and the editor's Shape entries agreeing on name, size and hash. Neither
// has atlas regions or GPU state: the writer needs none. Building, saving and loading it back
// outgrow a small test pool; start the library with kMemory to keep it in one pool.
#pragma once

#include "../../bench/glimmora/bench_scene.h"

#include "editor/shell/editor.h"

#include <xxhash.h>

#include <memory>

namespace generated_library {

inline constexpr uint32_t kEffects = 500;
inline constexpr uint32_t kEmittersPerEffect = 4; // the last one a ribbon
inline constexpr uint32_t kShapes = 50;
inline constexpr uint32_t kShapeSide = 256;
inline constexpr uint64_t kShapeByteCount = (uint64_t)kShapeSide * kShapeSide * 4;
// Library memory for building, saving and loading the library back without a second pool.
inline constexpr uint64_t kMemory = 512ull << 20;

// Shape `index`'s pixels: red and green run with x and y, blue is 128 + index (which also keeps
// the third byte away from every image type a decoder's header test accepts), alpha is opaque.
inline void FillShapePixels(uint32_t index, gmr_stream* bytes)
{
    memset((void*)bytes, 0, sizeof(*bytes));
    bytes->resize(kShapeByteCount);
    uint8_t* pixel = (uint8_t*)bytes->data;
    for (uint32_t y = 0; y < kShapeSide; ++y)
        for (uint32_t x = 0; x < kShapeSide; ++x, pixel += 4) {
            pixel[0] = (uint8_t)x;
            pixel[1] = (uint8_t)y;
            pixel[2] = (uint8_t)(128 + index);
            pixel[3] = 255;
        }
}

inline scene::Name ShapeName(uint32_t index) { return scene::Format("generated_shape_%02u.rgba", index); }

// Adds shape `index` to the library's shape records and to the editor's shapes list; its hash.
inline uint64_t AddShape(gmr_editor::Editor* editor, gmr_effect_library* library, uint32_t index)
{
    gmr_editor::Shape shape;
    memset((void*)&shape, 0, sizeof(shape));
    FillShapePixels(index, &shape.image_bytes);
    shape.hash = XXH64(shape.image_bytes.data, shape.image_bytes.size, 0);
    shape.name.set(ShapeName(index).text);
    shape.id_name = shape.name;
    shape.frame_count = 1;
    shape.width = shape.height = (float)kShapeSide;

    gmr_image_data record;
    memset((void*)&record, 0, sizeof(record));
    static int placeholder = 0; // a loaded record's image handle is never zero
    record.image = &placeholder;
    record.name = shape.name;
    record.image_hash = shape.hash;
    record.width = record.height = (float)kShapeSide;
    record.frame_count = 1.0f;
    library->shapes.insert(shape.hash, record);
    editor->shapes.insert(shape.hash, shape);
    return shape.hash;
}

// Builds the library as the editor's open library (the editor must hold none) with its shapes:
// `effects` effects of `emitters_per_effect` emitters, the last of each a ribbon when there are
// several.
inline gmr_effect_library* Build(gmr_editor::Editor* editor, uint32_t effects = kEffects,
                                 uint32_t emitters_per_effect = kEmittersPerEffect)
{
    gmr_effect_library* library = gmr_CreateLibrary();
    editor->current_library = library;
    uint64_t hashes[kShapes];
    for (uint32_t s = 0; s < kShapes; ++s) hashes[s] = AddShape(editor, library, s);
    uint32_t emitter_number = 0;
    for (uint32_t e = 0; e < effects; ++e) {
        // Every graph set starts with its default nodes and graph types, as the editor makes
        // them: a graph left untyped would be written under another graph's name.
        gmr_effect_descriptor* effect = scene::MakeEffect(library, scene::Format("effect %u", e).text);
        gmr__reset_effect_global_graphs(effect, 1);
        gmr__reset_effect_transform_graphs(effect, 1);
        for (uint32_t m = 0; m < emitters_per_effect; ++m, ++emitter_number) {
            const bool ribbon = emitters_per_effect > 1 && m + 1 == emitters_per_effect;
            gmr_effect_descriptor* emitter =
                scene::AddEmitter(effect, ribbon ? gmr_descriptor_ribbon_emitter : gmr_descriptor_particle_emitter,
                                  scene::Format("emitter %u", m).text);
            gmr__reset_effect_transform_graphs(emitter, 1);
            if (ribbon) {
                gmr__reset_ribbon_emitter_graphs(emitter, 1);
                emitter->path_index = gmr_AddEmitterPath(library);
                continue;
            }
            gmr__reset_emitter_graphs(emitter, 1);
            scene::SetEmitterGraph(emitter, gmr_graph_base_amount, 20.0f + (float)m);
            scene::SetEmitterGraph(emitter, gmr_graph_overtime_width, 1.0f, 0.3f);
            gmr_GetEmitterProperties(emitter)->layer = m;
            gmr_GetEmitterProperties(emitter)->image_hash = hashes[emitter_number % kShapes];
        }
    }
    gmr_LinkEmitterShapes(library, hashes[0]);
    return library;
}

// A shape loader for reading the file back without the editor's decoder: it keeps a shape when
// its bytes are exactly the line's width x height x 4 pixels, as the editor's loader does with
// undecodable bytes.
inline void RawPixelLoader(const char*, gmr_image_data* image, const void*, uint32_t count, void*)
{
    static int decoded = 0;
    if (image->width >= 1 && image->height >= 1 && (uint64_t)count == (uint64_t)image->width * image->height * 4)
        image->image = &decoded;
}

// Builds the library and saves it at `path`; the writer's result (0 saved). The library stays the
// editor's open library.
inline int32_t Write(gmr_editor::Editor* editor, const char* path)
{
    Build(editor);
    return editor->SaveLibraryToFile(path, &editor->current_library->effects, &editor->shapes);
}

// Writes the file through an editor object of its own, which it frees again: for a caller whose
// editor must keep its library, such as a run that then loads the file through a job. The particle
// library must be started.
inline int32_t WriteFile(const char* path)
{
    auto scratch = std::make_unique<gmr_editor::Editor>();
    const int32_t result = Write(scratch.get(), path);
    gmr_FreeLibrary(scratch->current_library);
    scratch->current_library = nullptr;
    scratch->Cleanup();
    return result;
}

} // namespace generated_library

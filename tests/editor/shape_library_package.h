// Library packages that hold shape images, laid out as a save writes them: "data.txt" with the
// shapes section and one effect per shape whose one sprite emitter draws it, and one entry of
// bytes per shape. For the shape-loading tests and benchmark.
#pragma once

#include <stb_image_write.h>
#include <xxhash.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/glimmora/bench_scene.h"
#include "editor/files/library_writer.h"
#include "editor/library_internals.h"
#include "glimmora.h"
#include "tools/package_entry.h"

namespace shape_package {

struct StoredShape {
    std::string name;
    std::vector<uint8_t> bytes; // the entry: an encoded image, or raw pixels
    int frames = 1;
    int width = 0;              // of one frame, as the shapes section records it
    int height = 0;
    int filter = 0;             // 1: converted to white with alpha
};

inline uint64_t HashOf(const StoredShape &shape) { return XXH64(shape.bytes.data(), shape.bytes.size(), 0); }

// RGBA8 pixels encoded as PNG.
inline std::vector<uint8_t> Png(const std::vector<uint8_t> &rgba, int width, int height)
{
    std::vector<uint8_t> png;
    stbi_write_png_to_func(
        [](void *context, void *data, int size) {
            auto *out = (std::vector<uint8_t> *)context;
            out->insert(out->end(), (const uint8_t *)data, (const uint8_t *)data + size);
        },
        &png, width, height, 4, rgba.data(), width * 4);
    return png;
}

// Called with each shape's emitter after it is made, to set what a test needs of it.
using TuneEmitter = std::function<void(gmr_effect_library *library, gmr_effect_descriptor *emitter, size_t shape)>;

// The package of a library with `shapes`, its emitters drawing them by their hashes; null when
// it cannot be made. Freed by the caller (gmr_FreePackage).
inline gmr_package *BuildPackage(const char *path, const std::vector<StoredShape> &shapes, const TuneEmitter &tune = {})
{
    gmr_effect_library *library = gmr_CreateLibrary();
    if (!library) return nullptr;
    gmr_stream text;
    memset((void *)&text, 0, sizeof(text));
    gmr__stream_code(&text, gmr_section_shapes);
    for (size_t i = 0; i < shapes.size(); ++i) {
        const StoredShape &shape = shapes[i];
        text.appendf_line("%s,%i,%i,%i,%i,%i,%llu", shape.name.c_str(), (int)i, shape.frames, shape.width, shape.height,
                          shape.filter, (unsigned long long)HashOf(shape));
    }
    gmr__stream_code(&text, gmr_section_shapes_end);
    for (size_t i = 0; i < shapes.size(); ++i) {
        gmr_effect_descriptor *effect = scene::MakeEffect(library, scene::Format("Effect %zu", i).text);
        gmr_effect_descriptor *emitter = scene::AddSpriteEmitter(library, effect, 20.0f, 1000.0f, 0);
        gmr_GetEmitterProperties(emitter)->image_hash = HashOf(shapes[i]);
        if (tune) tune(library, emitter, i);
        gmr__initialise_empty_graphs(effect, 1);
        gmr__initialise_empty_graphs(emitter, 1);
        gmr_editor::StreamLibraryItem(effect, &text);
    }
    gmr__stream_code(&text, gmr_section_library_end);

    gmr_package *package = gmr_CreatePackage(path);
    bool made = package && text.size > 1 && AddPackageBytes(package, GMR_LIBRARY_TEXT_ENTRY, text.data, text.size - 1);
    for (const StoredShape &shape : shapes)
        made = made && AddPackageBytes(package, shape.name.c_str(), shape.bytes.data(), shape.bytes.size());
    gmr__stream_free(&text);
    gmr_FreeLibrary(library);
    if (made) return package;
    if (package) gmr_FreePackage(package);
    return nullptr;
}

// The package's bytes, as a file would hold them.
inline std::vector<uint8_t> PackageBytes(const std::vector<StoredShape> &shapes, const TuneEmitter &tune = {})
{
    std::vector<uint8_t> bytes;
    gmr_package *package = BuildPackage("", shapes, tune);
    if (!package) return bytes;
    if (gmr_stream *image = gmr_SavePackageToMemory(package)) {
        bytes.assign((const uint8_t *)image->data, (const uint8_t *)image->data + image->size);
        gmr_FreeStream(image);
    }
    gmr_FreePackage(package);
    return bytes;
}

} // namespace shape_package

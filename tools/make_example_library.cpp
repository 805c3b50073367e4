// Makes the example library the editor opens on its first start, "Effects.gmr", at build time:
// a looping fountain, a one-shot burst and a ribbon, all drawn with the default shape. With
// --presets it makes the preset library instead, "preset_emitters.gmr", which the packer puts in
// "resources.pkg": one effect per category, whose emitters are the presets.
//
//   gmr_make_example_library [--presets] <output path>
//
// The package holds "data.txt", "stats.struct" and the default shape's image, as a save from
// the editor holds them. The same program gives the same bytes.

#include "bench_scene.h"
#include "editor/library_writer.h"
#include "gmr_text_internal.h"
#include "package_entry.h"

#include <cstdio>
#include <cstring>
#include <xxhash.h>

namespace {

// The built-in 8 x 8 RGBA8 shape: a white rounded diamond on transparent black.
constexpr uint32_t kShapeSize = 8;
constexpr char kShapeName[] = "default_shape";

void DefaultShapePixels(uint8_t pixels[kShapeSize * kShapeSize * 4])
{
    static const uint8_t first_opaque[kShapeSize] = {3, 2, 1, 0, 0, 1, 2, 3};
    memset(pixels, 0, kShapeSize * kShapeSize * 4);
    for (uint32_t y = 0; y < kShapeSize; ++y)
        for (uint32_t x = first_opaque[y]; x < kShapeSize - first_opaque[y]; ++x)
            memset(pixels + (y * kShapeSize + x) * 4, 255, 4);
}

void UseShape(gmr_effect_descriptor *emitter, uint64_t hash) { gmr_GetEmitterProperties(emitter)->image_hash = hash; }

// Graphs the builders left without nodes take the defaults a loaded library gives them, so the
// file holds every graph and reads back as it was written.
void FillEmptyGraphs(gmr_effect_descriptor *item)
{
    gmr__initialise_empty_graphs(item);
    for (uint32_t i = 0; i < item->children.current_size; ++i) FillEmptyGraphs(item->children.data[i]);
}

void AddFountain(gmr_effect_library *library, uint64_t shape)
{
    gmr_effect_descriptor *effect = scene::MakeEffect(library, "Fountain");
    gmr_effect_descriptor *emitter = scene::AddSpriteEmitter(library, effect, 120.0f, 1500.0f, 0);
    UseShape(emitter, shape);
    scene::SetEmitterGraph(emitter, gmr_graph_base_velocity, 6.0f);
    scene::SetEmitterGraph(emitter, gmr_graph_property_emission_range, 30.0f);
}

void AddBurst(gmr_effect_library *library, uint64_t shape)
{
    gmr_effect_descriptor *effect = scene::MakeEffect(library, "Burst");
    gmr_effect_descriptor *emitter = scene::AddSpriteEmitter(library, effect, 0.0f, 900.0f, 0);
    UseShape(emitter, shape);
    gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    properties->spawn_amount = 80;
    properties->spawn_amount_variation = 20;
    properties->single_shot_limit = 1;
    emitter->state_flags |= gmr_state_single;
    scene::SetEmitterGraph(emitter, gmr_graph_base_velocity, 8.0f);
    scene::SetEmitterGraph(emitter, gmr_graph_property_emission_range, 360.0f);
    gmr_UpdateEmitterStateFlags(emitter);
}

// A preset: a sprite emitter named `name` of `rate` particles a second living `life` ms.
gmr_effect_descriptor *AddSpritePreset(gmr_effect_descriptor *category, const char *name, float rate, float life,
                                       float velocity, float size, uint64_t shape)
{
    gmr_effect_descriptor *emitter = scene::AddSpriteEmitter(category->library, category, rate, life, 0);
    emitter->name.set(name);
    UseShape(emitter, shape);
    scene::SetEmitterGraph(emitter, gmr_graph_base_velocity, velocity);
    scene::SetEmitterGraph(emitter, gmr_graph_base_width, size);
    scene::SetEmitterGraph(emitter, gmr_graph_base_height, size);
    return emitter;
}

// A static ribbon named `name` along a path of its own, `width` wide.
gmr_effect_descriptor *AddRibbonPreset(gmr_effect_descriptor *category, const char *name, float width, uint64_t shape)
{
    gmr_effect_descriptor *ribbon = scene::AddEmitter(category, gmr_descriptor_ribbon_emitter, name);
    UseShape(ribbon, shape);
    gmr__reset_ribbon_emitter_graphs(ribbon, 1);
    gmr_GetEmitterProperties(ribbon)->emission_type = gmr_emission_path;
    gmr_ribbon_emitter_properties *properties = gmr_GetRibbonEmitterProperties(ribbon);
    properties->ribbon_segment_count = 32;
    properties->active_segment_count = 32;
    ribbon->ribbon_flags |= gmr_ribbon_static_ribbon;
    ribbon->path_index = gmr_AddEmitterPath(category->library);
    scene::SetEmitterGraph(ribbon, gmr_graph_base_life, 1000.0f);
    scene::SetEmitterGraph(ribbon, gmr_graph_base_width, width);
    scene::SetEmitterGraph(ribbon, gmr_graph_base_amount, 60.0f);
    scene::SetEmitterGraph(ribbon, gmr_graph_overtime_clip_size, 1.0f);
    gmr_UpdateEmitterStateFlags(ribbon);
    return ribbon;
}

void AddRibbon(gmr_effect_library *library, uint64_t shape)
{
    AddRibbonPreset(scene::MakeEffect(library, "Ribbon"), "Ribbon", 0.5f, shape);
}

// The categories the editor's preview frames by name, each with a few presets.
void AddPresets(gmr_effect_library *library, uint64_t shape)
{
    gmr_effect_descriptor *basic = scene::MakeEffect(library, "Basic");
    AddSpritePreset(basic, "Fountain", 80.0f, 1200.0f, 3.0f, 0.3f, shape);
    AddSpritePreset(basic, "Sparkle", 40.0f, 600.0f, 1.0f, 0.2f, shape);
    gmr_effect_descriptor *fire = scene::MakeEffect(library, "Fire");
    AddSpritePreset(fire, "Flames", 60.0f, 800.0f, 1.0f, 0.4f, shape);
    AddSpritePreset(fire, "Embers", 20.0f, 1500.0f, 1.5f, 0.1f, shape);
    gmr_effect_descriptor *flares = scene::MakeEffect(library, "Flares");
    AddSpritePreset(flares, "Glow", 10.0f, 500.0f, 0.0f, 1.0f, shape);
    gmr_effect_descriptor *trails = scene::MakeEffect(library, "Trails");
    AddSpritePreset(trails, "Comet", 120.0f, 700.0f, 0.2f, 0.2f, shape);
    gmr_effect_descriptor *paths = scene::MakeEffect(library, "Paths");
    AddSpritePreset(paths, "Drift", 50.0f, 1500.0f, 0.5f, 0.3f, shape);
    gmr_effect_descriptor *ribbons = scene::MakeEffect(library, "Ribbons");
    AddRibbonPreset(ribbons, "Spiral", 0.3f, shape);
    AddRibbonPreset(ribbons, "Rising ribbons", 0.5f, shape);
    AddRibbonPreset(ribbons, "Ripples", 0.2f, shape);
}

void AddExamples(gmr_effect_library *library, uint64_t shape)
{
    AddFountain(library, shape);
    AddBurst(library, shape);
    AddRibbon(library, shape);
}

bool Save(gmr_effect_library *library, const char *path, void (*populate)(gmr_effect_library *, uint64_t))
{
    uint8_t pixels[kShapeSize * kShapeSize * 4];
    DefaultShapePixels(pixels);
    gmr_image_data image;
    memset((void *)&image, 0, sizeof(image));
    image.name.set(kShapeName);
    image.image_hash = XXH64(pixels, sizeof(pixels), 0);
    image.width = image.height = (float)kShapeSize;
    image.frame_count = 1.0f;
    library->shapes.insert(image.image_hash, image);

    populate(library, image.image_hash);

    gmr_stream text;
    memset((void *)&text, 0, sizeof(text));
    gmr__stream_code(&text, gmr_section_shapes);
    text.appendf_line("%s,%i,%i,%i,%i,%i,%llu", kShapeName, 0, 1, (int)kShapeSize, (int)kShapeSize, 0,
                      (unsigned long long)image.image_hash);
    gmr__stream_code(&text, gmr_section_shapes_end);
    for (uint32_t i = 0; i < library->effects.current_size; ++i) {
        FillEmptyGraphs(library->effects.data[i]);
        gmr_editor::StreamLibraryItem(library->effects.data[i], &text);
    }
    gmr__stream_code(&text, gmr_section_library_end);

    const gmr_library_stats stats = gmr_GetLibraryStats(library);
    gmr_package *package = gmr_CreatePackage(path);
    // The text is stored without the zero that ends it in memory.
    bool saved = package && text.size > 1 && AddPackageBytes(package, GMR_LIBRARY_TEXT_ENTRY, text.data, text.size - 1) &&
                 AddPackageBytes(package, gmr_LIBRARY_STATS_ENTRY, &stats, sizeof(stats)) &&
                 AddPackageBytes(package, kShapeName, pixels, sizeof(pixels)) && gmr_SavePackage(package);
    gmr_FreePackage(package);
    gmr__stream_free(&text);
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    const bool presets = argc == 3 && strcmp(argv[1], "--presets") == 0;
    if (argc != 2 && !presets) {
        fprintf(stderr, "usage: %s [--presets] <output path>\n", argv[0]);
        return 2;
    }
    const char *path = argv[argc - 1];
    if (!gmr_Initialise(1, 64ull << 20)) {
        fprintf(stderr, "gmr_make_example_library: the library could not start\n");
        return 1;
    }
    gmr_effect_library *library = gmr_CreateLibrary();
    const bool saved = library && Save(library, path, presets ? AddPresets : AddExamples);
    if (!saved) fprintf(stderr, "gmr_make_example_library: cannot write '%s'\n", path);
    gmr_FreeLibrary(library);
    gmr_Shutdown();
    return saved ? 0 : 1;
}

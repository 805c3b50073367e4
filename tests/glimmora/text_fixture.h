// The text-form tests' world: a started library (shut down after each test, which fails on any
// block left behind), builders of items the way the editor makes them, one library holding every
// kind of item, a fake shape decoder and loading of texts through a package image.
#pragma once

#include "model_builders.h"
#include "text_composer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

class TextTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(gmr_Initialise(1, 64ull << 20), 1); }

    void TearDown() override {
        ::testing::internal::CaptureStdout();
        gmr_Shutdown();
        const std::string report = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(report, GMR_SHUTDOWN_SUCCESS_MESSAGE) << "the test left library memory behind";
    }

    static void Name(gmr_effect_descriptor *d, const char *name) { gmr__set_text(&d->name, name, (uint32_t)strlen(name)); }

    // A top-level effect with its sets, every graph given its default nodes.
    static gmr_effect_descriptor *AddEffect(gmr_effect_library *library, const char *name) {
        gmr_effect_descriptor *effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
        Name(effect, name);
        effect->library = library;
        gmr_AddEffectToLibrary(library, effect);
        FillEffect(effect);
        return effect;
    }

    static void FillEffect(gmr_effect_descriptor *effect) {
        gmr_effect_library *library = effect->library;
        effect->transform_graph_set = gmr_AddTransformGraphSet(library);
        gmr_AddAnimationSettings(library, effect);
        gmr_AddSpriteDataSettings(library, effect);
        gmr_AddEffectPreviewCameraSettings(library, effect);
        gmr_AssignGlobalGraphs(library, effect);
        if (gmr_GetRootEffect(effect) == effect) gmr__reset_effect_global_graphs(effect, 1);
        gmr__reset_effect_transform_graphs(effect, 1);
    }

    // An effect inside a folder or under a particle emitter (a sub-effect).
    static gmr_effect_descriptor *AddChildEffect(gmr_effect_descriptor *parent, const char *name) {
        gmr_effect_descriptor *effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
        Name(effect, name);
        effect->library = parent->library;
        gmr_AddChildEffect(parent, effect);
        FillEffect(effect);
        return effect;
    }

    static gmr_effect_descriptor *AddEmitter(gmr_effect_descriptor *effect, const char *name,
                                             uint32_t type = gmr_descriptor_particle_emitter) {
        gmr_effect_descriptor *emitter = model::AddEmitter(effect, name, type);
        if (type == gmr_descriptor_particle_emitter)
            gmr__reset_emitter_graphs(emitter, 1);
        else
            gmr__reset_ribbon_emitter_graphs(emitter, 1);
        gmr__reset_effect_transform_graphs(emitter, 1);
        return emitter;
    }

    static gmr_emitter_path *Path(gmr_effect_descriptor *d, uint32_t index) { return gmr__library_path(d->library, index); }

    // Shape images are fake: bytes that begin with "IMG" decode, anything else does not. Counts
    // the calls that bring bytes.
    static void FakeShapeLoader(const char *, gmr_image_data *image, const void *bytes, uint32_t count, void *user) {
        if (user && bytes) ++*(int *)user;
        if (count >= 3 && memcmp(bytes, "IMG", 3) == 0) image->image = (void *)&kDecoded;
    }

    static gmr_effect_library *Load(const std::string &text,
                                    const std::vector<std::pair<std::string, std::string>> &entries = {},
                                    uint32_t version = GMR_PACKAGE_VERSION) {
        const std::vector<uint8_t> image = text_composer::Package(text, entries, version);
        return gmr_LoadEffectLibraryFromMemory(image.data(), image.size(), FakeShapeLoader, nullptr, nullptr);
    }

    // A minimal text around the given body of items.
    static std::string Text(const std::string &body) {
        return "16776966\n16776967\n" + body + "16776972\n";
    }

    // The first line where two texts differ, for readable failures.
    static std::string FirstDifference(const std::string &a, const std::string &b) {
        std::istringstream x(a), y(b);
        std::string p, q;
        for (int line = 1;; ++line) {
            const bool more_x = (bool)std::getline(x, p), more_y = (bool)std::getline(y, q);
            if (!more_x && !more_y) return "";
            if (!more_x || !more_y || p != q)
                return "line " + std::to_string(line) + ": '" + (more_x ? p : "<end>") + "' vs '" + (more_y ? q : "<end>") + "'";
        }
    }

    // The shared fixture library's two shape images.
    static inline const std::string kShapeA = "IMG shape a: four frames of sixty-four pixels";
    static inline const std::string kShapeB = "IMG shape b";

    static void AddShape(gmr_effect_library *library, const char *name, const std::string &bytes, float frames,
                         float size, uint32_t filter) {
        gmr_image_data image;
        memset((void *)&image, 0, sizeof(image));
        image.image = &kDecoded;
        image.name.set(name);
        image.frame_count = frames;
        image.width = size;
        image.height = size;
        image.import_filter = filter;
        image.image_hash = XXH64(bytes.data(), bytes.size(), 0);
        library->shapes.insert(image.image_hash, image);
    }

    // A folder holding an effect, and an effect holding a particle emitter (path, noise force,
    // a sub-effect with an emitter of its own) and a ribbon with a second path; two shapes.
    gmr_effect_library *BuildFixture() {
        gmr_effect_library *library = gmr_CreateLibrary();
        AddShape(library, "shape_a.png", kShapeA, 4.0f, 64.0f, 1);
        AddShape(library, "shape_b.png", kShapeB, 1.0f, 32.0f, 0);
        const uint64_t hash_a = XXH64(kShapeA.data(), kShapeA.size(), 0);
        const uint64_t hash_b = XXH64(kShapeB.data(), kShapeB.size(), 0);
        auto shape = [&](gmr_effect_descriptor *emitter, uint64_t hash, float end_frame) {
            gmr_GetEmitterProperties(emitter)->image_hash = hash;
            emitter->image_end_frame = end_frame;
        };

        gmr_effect_descriptor *folder = gmr_AddFolder(library, "Folder");
        gmr_effect_descriptor *inner = AddChildEffect(folder, "Inner");
        shape(AddEmitter(inner, "Glow"), hash_a, 3.0f);

        gmr_effect_descriptor *fire = AddEffect(library, "Fire");
        fire->effect_flags |= gmr_effect_draw_order_by_depth;
        gmr_effect_descriptor *sparks = AddEmitter(fire, "Sparks, hot");
        shape(sparks, hash_a, 3.0f);
        sparks->state_flags |= gmr_state_random_color | gmr_state_image_play_once | gmr_state_exclude_from_global_hue;
        gmr_GetEmitterSpriteProperties(sparks)->sprite_flags = 2;
        gmr_emitter_path *path = Path(sparks, gmr__get_or_add_emitter_path(sparks));
        path->points.push_back(gmr_vec3{0.0f, 0.0f, 0.0f});
        path->points.push_back(gmr_vec3{1.0f, -0.5f, 0.25f});
        path->points.push_back(gmr_vec3{2.0f, 1.0f, 0.0f});
        path->path_flags = gmr_path_mode_node;
        gmr_emitter_force *noise = gmr_AddEmitterForce(sparks, gmr_force_noise);
        noise->algorithm = 2;
        noise->delay = 125.0f;
        gmr_effect_descriptor *trail = AddChildEffect(sparks, "Trail");
        gmr_effect_descriptor *smoke = AddEmitter(trail, "Smoke");
        shape(smoke, hash_b, 0.0f);
        gmr_GetAnimationSettingsFor(trail)->frames = 7;

        gmr_effect_descriptor *streak = AddEmitter(fire, "Streak", gmr_descriptor_ribbon_emitter);
        shape(streak, hash_b, 0.0f);
        streak->ribbon_flags = gmr_ribbon_path_morph;
        gmr_emitter_path *first = Path(streak, gmr__get_or_add_emitter_path(streak));
        first->points.push_back(gmr_vec3{0.0f, 0.0f, 0.0f});
        first->points.push_back(gmr_vec3{0.0f, 3.0f, 0.0f});
        streak->second_path_index = gmr_AddEmitterPath(library);
        Path(streak, streak->second_path_index)->path_handle_y = 2.0f;

        // The state a read leaves: graphs compiled, paths built.
        gmr__compile_library_graphs(library);
        for (uint32_t i = 0; i < library->paths.current_size; ++i) gmr_BuildPath(&library->paths[i]);
        return library;
    }

    static gmr_animation_settings *gmr_GetAnimationSettingsFor(gmr_effect_descriptor *effect) {
        return &effect->library->animation_settings.data[effect->animation_settings];
    }

    std::vector<std::pair<std::string, std::string>> ShapeEntries() const {
        return {{"shape_a.png", kShapeA}, {"shape_b.png", kShapeB}};
    }

    static inline int kDecoded = 0;
};

// A small world for the animation-manager tests: a library with one effect (a particle emitter and
// two ribbon emitters of different segment counts) and hand-built sprite data for it, so the
// manager is tested without running a recording.
#pragma once

#include "gmr_animation_internal.h"
#include "gmr_graph_internal.h"
#include "gmr_recording_internal.h"
#include "model_fixture.h"

#include <vector>

// The baked effect, frame by frame. Sprites are numbered in storage order; sprite i of a frame
// links to the sprite of the same slot in the frame before (none in frame 0).
struct BakedLayout {
    // Sprites per frame and layer.
    std::vector<std::vector<uint32_t>> layer_counts = {{2, 0, 1, 0}, {2, 0, 1, 0}, {3, 0, 1, 0}};
    // Ribbon emitter (0 = trail, 1 = wake) of each segment, per frame.
    std::vector<std::vector<uint32_t>> segments = {{0}, {0, 1}, {0, 0, 1}};
    uint32_t path_points = 4;
    int32_t trail_morph_start = 2;  // the wake has no morph path
    float frame_length = 1000.0f / 60.0f;
};

// What a test reads back: the values the builder wrote into the baked records.
inline uint32_t BakedFrameWord(uint32_t i) { return 100 + i; }
inline float BakedWeight(uint32_t i) { return i % 3 == 0 ? 1.0f : (i % 3 == 1 ? 0.5f : 0.0f); }
inline float SegmentWeight(uint32_t s) { return s % 2 ? 0.25f : 1.0f; }
inline uint32_t SegmentUid(uint32_t s) { return 700 + s; }
inline uint32_t SegmentEffectWord(uint32_t s) { return 0xE000 + s; }
#define BAKED_ALPHA_WORD 0x00ABCDEFu
#define BAKED_SHAPE_WORD 0x00001005u

class AnimationManagerTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        library = gmr_CreateLibrary();
        effect = AddEffect(library, "Sparks");
        emitter = AddEmitter(effect, "Spark");
        trail = AddEmitter(effect, "Trail", gmr_descriptor_ribbon_emitter);
        wake = AddEmitter(effect, "Wake", gmr_descriptor_ribbon_emitter);
        gmr_GetRibbonEmitterProperties(trail)->ribbon_segment_count = 8;
        gmr_GetRibbonEmitterProperties(wake)->ribbon_segment_count = 16;
        memset((void*)&data, 0, sizeof(data));
    }

    void TearDown() override {
        FreeBaked(&data);
        gmr__free_animation_managers();
        ModelTest::TearDown();
    }

    void Bake(const BakedLayout& layout = BakedLayout()) { Bake(&data, layout); }

    void Bake(gmr_sprite_data* out, const BakedLayout& layout) {
        FreeBaked(out);
        memset((void*)out, 0, sizeof(*out));
        gmr_sprite_data_info& info = out->compressed_info;
        const uint32_t frames = (uint32_t)layout.layer_counts.size();
        info.frame_count = frames;
        info.animation_length = frames * layout.frame_length;
        uint32_t total = 0, segment_total = 0;
        for (const auto& frame : layout.layer_counts)
            for (uint32_t n : frame) total += n;
        for (const auto& frame : layout.segments) segment_total += (uint32_t)frame.size();

        gmr__init_sprite_data_soa_48(&out->compressed_sprites, &out->compressed_sprite_arrays, total);
        const uint32_t motion = emitter->motion_properties;
        uint32_t i = 0;
        std::vector<uint32_t> previous_first(4, gmr_INVALID);
        for (uint32_t f = 0; f < frames; ++f) {
            gmr_sprite_data_frame record;
            memset(&record, 0, sizeof(record));
            record.first_sprite = i;
            for (uint32_t layer = 0; layer < 4; ++layer) {
                const uint32_t n = layout.layer_counts[f][layer];
                record.layer_first[layer] = i;
                record.layer_count[layer] = n;
                record.sprite_count += n;
                for (uint32_t k = 0; k < n; ++k, ++i) {
                    uint32_t words[12] = {};
                    const float x = (float)i;
                    memcpy(&words[0], &x, 4);
                    words[9] = BAKED_ALPHA_WORD;
                    words[10] = 0xBEEF0000u | BakedFrameWord(i);
                    words[11] = previous_first[layer] == gmr_INVALID ? gmr_INVALID : previous_first[layer] + k;
                    memcpy(gmr__sprite_words(out->compressed_sprite_arrays.sprites, i), words, sizeof(words));
                    out->compressed_sprite_arrays.captures[i] = {1000 + k, f, motion};
                    out->compressed_sprite_arrays.weights[i] = BakedWeight(i);
                }
                previous_first[layer] = record.layer_first[layer];
            }
            info.frames.push_back(record);
        }
        info.sprite_count = total;
        info.sprite_bytes = total * 48;

        if (segment_total) {
            gmr__init_sprite_data_soa_64(&out->compressed_ribbons, &out->compressed_ribbon_arrays, segment_total);
            const uint32_t ribbon_index[2] = {trail->motion_properties, wake->motion_properties};
            uint32_t s = 0, previous = gmr_INVALID;
            for (uint32_t f = 0; f < (uint32_t)layout.segments.size(); ++f) {
                gmr_ribbon_data_frame record = {s, 0, (uint32_t)layout.segments[f].size()};
                for (uint32_t k = 0; k < record.segment_count; ++k, ++s) {
                    uint32_t words[16] = {};
                    words[5] = s == 1 ? gmr_INVALID : s % layout.path_points;
                    words[7] = previous;  // the first segment of the frame before
                    words[10] = 0x1010;
                    words[11] = BAKED_SHAPE_WORD;
                    words[14] = SegmentUid(s);
                    words[15] = SegmentEffectWord(s);
                    memcpy(&out->compressed_ribbon_arrays.segments[s], words, sizeof(words));
                    out->compressed_ribbon_arrays.captures[s] = {SegmentUid(s), f, ribbon_index[layout.segments[f][k]]};
                    out->compressed_ribbon_arrays.weights[s] = SegmentWeight(s);
                }
                previous = record.first_segment;
                info.ribbon_frames.push_back(record);
            }
            info.segment_count = segment_total;
            for (uint32_t p = 0; p < layout.path_points; ++p)
                out->path_points.push_back({(float)p, 0.0f, 0.0f, 1.0f});
            out->morph_path_starts.resize(library->ribbon_properties.current_size);
            for (uint32_t r = 0; r < library->ribbon_properties.current_size; ++r) out->morph_path_starts.data[r] = -1;
            out->morph_path_starts.data[trail->motion_properties] = layout.trail_morph_start;
        }
        out->real_info.frame_count = frames * 2;  // as if compressed at half speed
        out->real_info.animation_length = info.animation_length;
    }

    static void FreeBaked(gmr_sprite_data* baked) { gmr_FreeSpriteData(baked); }

    gmr_animation_mananger* MakeManager() { return gmr_CreateAnimationManager(10, 100000); }

    // Adds the baked effect and one instance at `time`.
    uint32_t AddInstance(gmr_animation_mananger* manager, float time) {
        const uint32_t index = gmr_AddAnimationInstance(manager, effect->path_hash, 0);
        if (index != gmr_INVALID) manager->instances.data[index].time = time;
        return index;
    }

    static uint32_t Word(const void* record, uint32_t word) {
        uint32_t value;
        memcpy(&value, (const uint8_t*)record + word * 4, 4);
        return value;
    }

    gmr_effect_library* library = nullptr;
    gmr_effect_descriptor* effect = nullptr;
    gmr_effect_descriptor* emitter = nullptr;
    gmr_effect_descriptor* trail = nullptr;
    gmr_effect_descriptor* wake = nullptr;
    gmr_sprite_data data;
    const gmr_vec3 origin = {0.0f, 0.0f, 0.0f};
};

// Sprite output tests: the spawning fixture's effect and emitter, plus a control item over all of
// an emitter's particles whose header is completed the way the control pass completes it, so that
// the sprite pass can run on particles a test has set by hand.
#pragma once

#include "spawn_fixture.h"
#include "gmr_sprite_internal.h"

#include <bit>
#include <vector>

class SpriteTest : public SpawnTest
{
protected:
    // An overtime graph as a constant; the type lets the compiler cache it for the four-lane passes.
    void Overtime(uint32_t type, float value, gmr_effect_descriptor* on = nullptr)
    {
        on = on ? on : emitter;
        gmr_graph_set* set = gmr_GetGraphSet(library, on->property_graph_set);
        set->graphs.data[gmr__graph_slot(type, gmr_graph_set_emitter)].type = type;
        Graph(type, value, on);
    }
    void Compile() { gmr_CompileEffectOvertimeGraphs(effect, 1); }

    static gmr_control_work_item Item(gmr_stage* stage, uint32_t emitter_index)
    {
        gmr_control_work_item item;
        memset((void*)&item, 0, sizeof(item));
        gmr_emitter_state* emitter = Emitter(stage, emitter_index);
        const gmr_soa_buffer* bank = &stage->particle_bank_buffers.data[emitter->particle_bank];
        EXPECT_EQ(gmr__slice_control_range(bank->current_size, bank->start_index, bank->capacity, 1u << 20, &item, 1), 1u);
        gmr_effect_library* library = emitter->library;
        item.stage = stage;
        item.emitter_index = emitter_index;
        item.motion_properties = &library->motion_properties.data[emitter->motion_properties];
        item.emitter_properties = &library->emitter_properties.data[emitter->emitter_properties];
        item.sprite_buffer = &stage->sprites;
        gmr_effect_state* effect = Effect(stage, emitter->effect);
        item.layer = item.emitter_properties->layer > 3 ? 3 : item.emitter_properties->layer;
        item.layer_start = effect->layer_start[item.layer];
        item.effect_sprite_offset = effect->instance_offset;
        item.depth_list = &effect->depth_lists[item.layer][effect->depth_buffer_index[item.layer] & 1];
        item.effect_scale = 1.0f;
        item.effect_stretch = 1.0f;
        item.effect_intensity = 1.0f;
        item.sprite_start = item.effect_sprite_offset + emitter->sprite_offset + item.sprites_before + item.layer_start;
        item.sprite_end = item.sprite_start + item.end - item.start;
        return item;
    }

    static void RunPass(gmr_control_work_item* item) { gmr__control_particle_instances(&item->stage->work_queue, item); }

    static gmr_sprite_instance* Sprites(gmr_stage* stage) { return (gmr_sprite_instance*)stage->sprites.data; }
    static uint32_t Word(const gmr_sprite_instance& sprite, uint32_t word)
    {
        uint32_t words[12];
        memcpy(words, &sprite, sizeof(words));
        return words[word];
    }
    static uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
};

// Standing determinism case of sprite-data recording: one effect (two particle emitters in two
// layers, one of them depth-ordered, and a static ribbon) recorded twice with one seed gives the
// same sprite data byte for byte, inline and with every worker the machine has.

#include "determinism_fixture.h"
#include "gmr_recording_internal.h"

namespace {

// BuildScene sets up the effect, the test records it twice on one stage, and AppendData flattens
// each result so that two recordings compare as plain byte vectors.
class RecordingDeterminism : public DeterminismTest
{
protected:
    // At 60 frames a second the first emitter spawns 1800 / 60 = 30 particles a frame, each living
    // 200 ms or 12 frames; the second spawns 15 a frame for 9 frames. State flags, longest life
    // and compiled overtime graphs come last because they are worked out from the graph values set
    // before them.
    void BuildScene()
    {
        Graph(gmr_graph_base_amount, 1800.0f);
        Graph(gmr_graph_base_life, 200.0f);
        Graph(gmr_graph_base_velocity, 2.0f);
        Graph(gmr_graph_overtime_velocity, 1.0f);
        gmr_effect_descriptor* second = AddEmitter(effect, "second");
        for (uint32_t type : {gmr_graph_base_life, gmr_graph_base_width, gmr_graph_base_height, gmr_graph_base_velocity,
                              gmr_graph_overtime_velocity})
            Graph(type, type == gmr_graph_base_life ? 150.0f : 1.0f, second);
        Graph(gmr_graph_base_amount, 900.0f, second);
        Properties(second)->layer = 2;
        effect->effect_flags |= gmr_effect_draw_order_by_depth;

        gmr_effect_descriptor* ribbon = AddEmitter(effect, "ribbon", gmr_descriptor_ribbon_emitter);
        gmr_ribbon_emitter_properties* r = gmr_GetRibbonEmitterProperties(ribbon);
        r->ribbon_segment_count = r->active_segment_count = 16;
        gmr_GetEmitterProperties(ribbon)->emission_type = gmr_emission_path;
        ribbon->ribbon_flags |= gmr_ribbon_static_ribbon;
        ribbon->path_index = gmr_AddEmitterPath(library);
        gmr_BuildPath(&library->paths[ribbon->path_index]);
        gmr_graph_set* set = gmr_GetGraphSet(library, ribbon->property_graph_set);
        const struct {
            uint32_t type;
            float value;
        } ribbon_graphs[] = {{gmr_graph_overtime_clip_size, 1.0f}, {gmr_graph_base_life, 120.0f}, {gmr_graph_base_width, 1.0f},
                             {gmr_graph_base_amount, 60.0f},       {gmr_graph_variation_life, 0.0f}};
        // The ribbon's values go straight into its own graph set, with gmr__graph_slot turning
        // each graph type into its place in a ribbon set.
        for (const auto& g : ribbon_graphs) SetGraph(&set->graphs.data[gmr__graph_slot(g.type, gmr_graph_set_ribbon)], g.value);

        Paths();
        for (gmr_effect_descriptor* e : {emitter, second}) {
            gmr_UpdateEmitterStateFlags(e);
            gmr_UpdateEmitterMaxLife(e);
        }
        gmr_CompileEffectOvertimeGraphs(effect, 1);
    }

    // Appends the contents of the arrays and not their addresses, which may differ between two
    // equal recordings. The counts go in ahead of the rows, so a change in length shows as well as
    // a change in content.
    static void AppendData(std::vector<uint8_t>* bytes, const gmr_sprite_data* data)
    {
        for (const gmr_sprite_data_info* info : {&data->real_info, &data->compressed_info}) {
            Append(bytes, info->frame_count);
            Append(bytes, info->sprite_count);
            Append(bytes, info->segment_count);
            Append(bytes, info->frames.data, info->frames.current_size);
            Append(bytes, info->ribbon_frames.data, info->ribbon_frames.current_size);
        }
        const uint32_t sprites = data->real_info.sprite_count, compressed = data->compressed_info.sprite_count;
        Append(bytes, data->real_sprite_arrays.sprites, sprites);
        Append(bytes, data->real_sprite_arrays.captures, sprites);
        Append(bytes, data->real_sprite_arrays.weights, sprites);
        Append(bytes, data->compressed_sprite_arrays.sprites, compressed);
        Append(bytes, data->compressed_sprite_arrays.captures, compressed);
        Append(bytes, data->compressed_sprite_arrays.weights, compressed);
        Append(bytes, data->real_ribbon_arrays.segments, data->real_info.segment_count);
        Append(bytes, data->compressed_ribbon_arrays.segments, data->compressed_info.segment_count);
        Append(bytes, data->compressed_ribbon_arrays.weights, data->compressed_info.segment_count);
        Append(bytes, data->path_points.data, data->path_points.current_size);
    }
};

} // namespace

TEST_F(RecordingDeterminism, OneSeedGivesTheSameSpriteDataWhateverTheWorkerCount)
{
    ExpectSameBytes(
        [this] {
            BuildScene();
            setup.control_batch_size = 64;
            setup.double_buffer_sprites = 1;
            gmr_stage* stage = MakeStage();
            gmr_sprite_data_settings* settings = &library->sprite_data_settings.data[effect->sprite_data_settings];
            std::vector<uint8_t> runs[2];
            for (std::vector<uint8_t>& bytes : runs) {
                // A recording writes back into its settings, the frame count among them, so every
                // input is set again before each run.
                settings->sprite_data_frames = 16;
                settings->sprite_data_flags = 0x1;
                settings->sprite_data_extra_frames_count = 2;
                settings->sprite_data_seed = 1234;
                // Half speed turns compression on, so the compressed arrays hold rows of their own
                // and are compared too.
                settings->sprite_data_playback_speed = 0.5f;
                gmr_RecordSpriteData(effect, settings, nullptr, stage, 60.0f, gmr_vec3{0, 0, 5});
                // With no target given, the result lands in the library under the effect's path.
                // The second run records into the same entry, so the bytes are copied out before
                // the next turn of the loop.
                const gmr_sprite_data* data = library->sprite_data.get(effect->path_hash);
                // Two empty recordings would also be equal; asking for more than 128 sprites and
                // at least one segment keeps the comparison meaningful.
                EXPECT_GT(data->real_info.sprite_count, 16u * 8u);
                EXPECT_GT(data->real_info.segment_count, 0u);
                AppendData(&bytes, data);
            }
            EXPECT_TRUE(runs[0] == runs[1]) << "a second recording with the same seed differs";
            // The two runs have been compared here, so one of them is enough for the comparison
            // between worker counts.
            return runs[0];
        },
        (int32_t)gmr_GetDefaultThreadCount() + 1);
}

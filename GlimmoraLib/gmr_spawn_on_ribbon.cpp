// gmr_spawn_on_ribbon.cpp - the Spawn on Ribbon emission pass: new particles start on the live
// segments of a ribbon emitter of the same effect, at a place along the ribbon's path, turned
// with the segment and spread by the ribbon's width over its length.

#include "gmr_paths_internal.h"
#include "gmr_ribbon_internal.h"

#include <math.h>

// Particles the pass cannot place (the source lost its segments or its path): they start at
// the emitter and are born marked for removal, so that every slot the scheduler counted is whole.
static void gmr__drop_ribbon_spawns(gmr_spawn_work_entry* work)
{
    gmr_particle_soa* bank = work->particles;
    // One position for the whole spawn: the emitter's own at the time of this pass, with no
    // spreading over the step.
    const gmr_vec3 at = work->emitter->world_position;
    for (uint32_t i = 0; i < work->spawn_amount; ++i) {
        const uint32_t slot = gmr__bank_slot(work, i);
        bank->position_x[slot] = at.x;
        bank->position_y[slot] = at.y;
        bank->position_z[slot] = at.z;
        bank->path_position[slot] = 0.0f;
        bank->orientation[slot] = 0x7FFF000000000000ull;
        // Or-ing keeps the life-started flag that the age pass has already assigned to this slot.
        bank->flags[slot] |= gmr_particle_remove;
    }
}

// Walks the source's live segments with a cursor, one segment per particle, and builds each
// position in three steps: a point on the path, spread and turned by the segment, then carried
// into world space if needed. It relies on the age pass having filled the slots first, since it
// only adds to their flags.
void gmr__spawn_particle_other_ribbon_emitter(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_other_ribbon_emitter");
    gmr_stage* stage = work->stage;
    gmr_emitter_state* emitter = work->emitter;
    // With no valid source the amount becomes zero, so the passes that follow for this entry loop
    // over nothing.
    if (emitter->ribbon_source >= stage->ribbon_emitter_states.current_size) {
        work->spawn_amount = 0;
        return;
    }
    const gmr_ribbon_emitter_state* source = &stage->ribbon_emitter_states.data[emitter->ribbon_source];
    const uint32_t bucket_index = stage->ribbon_buckets.get_index(source->bucket_key);
    gmr_ribbon_bucket* bucket = bucket_index != gmr_INVALID ? &stage->ribbon_buckets.data.data[bucket_index] : nullptr;
    const gmr_vector<uint32_t>* live = &source->live_segments[stage->current_effect_list & 1];
    const gmr_emitter_path* path = gmr__library_path(source->library, source->path_index);
    const uint32_t nodes = path ? gmr__path_usable_nodes(path) : 0;
    // A Catmull-Rom span takes four nodes, so fewer leave no curve to sample. The check also keeps
    // `nodes - 4` below from wrapping around as an unsigned number.
    if (!bucket || live->current_size == 0 || nodes < 4) {
        gmr__drop_ribbon_spawns(work);
        return;
    }

    const gmr_emitter_motion_properties* motion = work->motion_properties;
    const bool gradient = motion && motion->emission_direction == 5;
    const float pitch = gradient ? gmr__emitter_graph_value(emitter, gmr_graph_property_emission_pitch) : 0.0f;
    const float yaw = gradient ? gmr__emitter_graph_value(emitter, gmr_graph_property_emission_yaw) : 0.0f;
    const float half_range = gradient ? gmr__emitter_graph_value(emitter, gmr_graph_property_emission_range) * 0.5f : 0.0f;
    const gmr_graph* overlength =
        gmr__graph_of(source->library, source->property_graph_set, gmr_graph_set_ribbon, gmr_graph_overlength_width);

    const uint32_t count = live->current_size;
    // The ribbon may have lost segments since the cursor was stored: a cursor of 7 with 5 live
    // segments starts again at 2.
    uint32_t cursor = emitter->path_cursor % count;
    // Holds the start of this step's walk, not the moving cursor, so that other passes of the
    // entry can meet the same segments.
    emitter->grid_cursor[1] = (float)cursor;
    gmr_random random = gmr__salted_random(work->random, emitter->sequence, gmr_salt_ribbon);

    const uint32_t flags = emitter->state_flags;
    const bool on_grid = (flags & gmr_state_spawn_on_grid) != 0;
    const bool clockwise = (flags & gmr_state_grid_spawn_clockwise) != 0;
    const bool relative_source = (source->state_flags & gmr_state_relative_position) != 0;
    const bool relative = (flags & gmr_state_relative_position) != 0;
    // Ten nodes give 7 spans, numbered 0 to 6, and span 6 uses nodes 6 to 9.
    const float spans = (float)(nodes - 3);
    const uint32_t last_span = nodes - 4;
    const float *xs = path->nodes.x, *ys = path->nodes.y, *zs = path->nodes.z;
    gmr_ribbon_segment_soa* segments = gmr__segments(bucket);
    const uint32_t stored = bucket->segment_store.current_size;
    gmr_particle_soa* bank = work->particles;

    for (uint32_t i = 0; i < work->spawn_amount; ++i) {
        const uint32_t slot = gmr__bank_slot(work, i);
        const uint32_t on = live->data[cursor];
        // The cursor moves before the range check below, so a skipped segment still uses up its
        // particle and the pairing of particles and segments holds.
        cursor = cursor + 1 < count ? cursor + 1 : 0;
        if (on >= stored) {
            bank->flags[slot] |= gmr_particle_remove;
            continue;
        }
        const gmr_ribbon_segment* segment = &segments->segments[on];

        float u, f;
        if (!on_grid) {
            // The first draw picks a span, the second a place within it.
            u = truncf(gmr__random_unit(&random) * spans);
            f = gmr__random_unit(&random);
        } else {
            // With 7 spans and a normalized age of 0.25 the place is 1.75, which is span 1 at
            // 0.75. Counted from the other end it is 5.25, which is span 5 at 0.25.
            float place = spans * segment->normalized_age;
            if (!clockwise) place = spans - place;
            // Seekers of one ribbon may share a segment; they write the same kind of value.
            std::atomic_ref<float>(segments->grid_path_position[on]).store(place, std::memory_order_relaxed);
            u = truncf(place);
            f = place - u;
        }
        // Negative and NaN values take span 0, because converting them to unsigned is undefined.
        uint32_t span = u > 0.0f ? (uint32_t)u : 0u;
        if (span > last_span) span = last_span, f = 1.0f; // the path's very end
        bank->path_position[slot] = (float)span + f;
        const gmr_vec3 p = gmr__catmull_rom_point_soa(xs, ys, zs, span, f);

        const gmr_quaternion turn = gmr__unpack_orientation(segment->orientation);
        bank->orientation[slot] = segment->orientation;
        // Without a width graph the width is 0, and the particle sits exactly on the segment's
        // position.
        const float width = (overlength ? gmr_GetGraphValueEased(overlength, segment->normalized_age) : 0.0f) * work->overall_scale;

        // The point lies on the ribbon's geometry: the path point spread by the width, turned with
        // the segment, from where the segment was spawned.
        const gmr_vec3 turned = gmr_QuaternionRotateVec3(turn, gmr_vec3{p.x * width, p.y * width, p.z * width});
        gmr_vec3 position = {turned.x + segment->position.x, turned.y + segment->position.y, turned.z + segment->position.z};
        // A relative source keeps its segments in its own space, so a particle that lives in world
        // space needs the source's rotation and position added.
        if (relative_source && !relative) {
            // The moment of birth as a fraction of the step. A first time of 0.25 and an interval
            // of 0.5 give particle 1 a tau of 0.75: a quarter of the old source position and three
            // quarters of the new.
            const float tau = (float)(work->first_spawn_time + (double)i * work->spawn_interval);
            const gmr_vec3 world = gmr_QuaternionRotateVec3(source->world_rotation, position);
            const gmr_vec3 from = source->previous_world_position, to = source->world_position;
            position = gmr_vec3{world.x + (1.0f - tau) * from.x + tau * to.x, world.y + (1.0f - tau) * from.y + tau * to.y,
                                world.z + (1.0f - tau) * from.z + tau * to.z};
        }
        bank->position_x[slot] = position.x;
        bank->position_y[slot] = position.y;
        bank->position_z[slot] = position.z;

        if (gradient) {
            const gmr_vec3 tangent = gmr__catmull_rom_tangent_soa(xs + span, ys + span, zs + span, f);
            // Pitch and yaw are applied before the segment's turn, so they are measured against
            // the path's own tangent.
            gmr_vec3 d = gmr_QuaternionRotateVec3(turn, gmr__rotate_direction_by_angles(tangent, pitch, yaw));
            if (relative_source && !relative) d = gmr_QuaternionRotateVec3(source->world_rotation, d);
            if (half_range != 0.0f) d = gmr__random_vector_in_cone(&random, d, half_range);
            bank->direction[slot] = gmr__pack_spawn_direction(d);
        }
    }
    // The next step goes on with the segment after the last one used.
    emitter->path_cursor = cursor;
}

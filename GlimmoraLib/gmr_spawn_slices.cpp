// gmr_spawn_slices.cpp - a large spawn split over the worker pool: the new particles of one shape
// emitter's step (point, area, line, ellipse, cylinder, icosphere or path) cut into ranges, each
// range run by the spawn passes as an entry of its own.
//
// Every pass of a shape emitter draws from its own stream, and what it computes for a particle
// depends on nothing else the pass did before but the age pass's running age, the shape pass's
// grid cursor and the direction pass's "Both Ways" alternation. So a slice that starts each stream
// where the whole entry's pass would be at its first particle, the age where the whole pass would
// have summed it to, and the cursor and the alternation where the whole walk would have moved
// them, makes the same bytes. The start states are walked on the posting thread, a slice being
// handed out as soon as its states are known, so the first slices run while the walk goes on; the
// emitter's cursor and alternation are left where the whole walk ends.
//
// Most passes draw a fixed count a particle, and their streams are stepped that many times. Those
// that draw again until a condition holds (a lifetime above 1 ms, a point inside a filled
// cylinder, a splatter offset inside its ball) have their draws walked as the pass takes them,
// testing each condition but writing nothing: the walk costs the draws, not the particles. The
// micro update draws every splatter before the first direction, so its splatter part is walked
// over the whole spawn before the first slice goes out.
//
// Index
//   [SECTION] Draws a particle
//   [SECTION] Slice records
//   [SECTION] Posting

#include "gmr_emission_internal.h"

#include <math.h>

//-----------------------------------------------------------------------------
// [SECTION] Draws a particle
//-----------------------------------------------------------------------------

// Lifetimes are L + V r1, drawn again as L + V r2 unless the first is at most 1 ms: monotonic in
// r1, so when both ends of r1's range agree every particle draws alike, and otherwise the draws
// are walked.
static void gmr__age_draws(const gmr_spawn_work_entry* work, gmr_spawn_draw_plan* plan)
{
    const gmr_emitter_state* emitter = work->emitter;
    const bool random_color = (emitter->state_flags & gmr_state_random_color) != 0;
    uint32_t count = 0;
    if (!gmr__spawn_loop_life(work)) {
        const float* globals = work->effect_values;
        const float L = gmr__emitter_graph_value(emitter, gmr_graph_base_life) * globals[gmr_global_life];
        const float V = gmr__emitter_graph_value(emitter, gmr_graph_variation_life) * globals[gmr_global_life];
        const bool once_low = L + V * 0.0f <= 1.0f, once_high = L + V * 1.0f <= 1.0f;
        if (once_low != once_high) {
            plan->walk_lifetimes = true;
            plan->life_base = L;
            plan->life_variation = V;
            plan->random_color = random_color;
            plan->draws[gmr_stream_age] = 0;
            return;
        }
        count = once_low ? 1 : 2;
    }
    plan->draws[gmr_stream_age] = count + (random_color ? 1 : 0);
}

// The emission direction's draws: a cone round the direction, unless the shape pass wrote the
// direction (an area's face normals, a path's gradient) or a traversed line points every particle up.
static uint32_t gmr__direction_draws(const gmr_spawn_work_entry* work, float range)
{
    const gmr_emitter_state* emitter = work->emitter;
    const uint32_t type = work->emission_type;
    const uint32_t mode = work->motion_properties ? work->motion_properties->emission_direction : 3;
    if (type != gmr_emission_point) {
        if (mode == 4 && type == gmr_emission_area && !(emitter->state_flags & gmr_state_fill_area)) return 0;
        if (type == gmr_emission_line && (emitter->emitter_state_flags & gmr_emitter_state_edge_traversal)) return 0;
        if (mode == 5 && type == gmr_emission_path && !(emitter->property_flags & gmr_property_use_path_as_trajectory))
            return 0;
    }
    return range * 0.5f != 0.0f ? 2 : 0;
}

bool gmr__spawn_draw_plan(const gmr_spawn_work_entry* work, gmr_spawn_draw_plan* plan)
{
    *plan = {};
    uint32_t* draws = plan->draws;
    // Other Emitter and Spawn on Ribbon emitters take their places from banks other emitters write.
    if (!work->emitter_properties || !gmr__shape_draws_per_particle(work, &draws[gmr_stream_shape], &plan->walk_shape))
        return false;
    const gmr_emitter_state* emitter = work->emitter;
    const float* globals = work->effect_values;
    gmr__age_draws(work, plan);

    // Splatter draws again until its offset falls inside the ball, before any direction is drawn.
    const float splatter = gmr__emitter_graph_value(emitter, gmr_graph_property_splatter) * globals[gmr_global_splatter];
    if (splatter != 0.0f && isfinite(splatter)) plan->splatter = splatter;
    const float range = gmr__emitter_graph_value(emitter, gmr_graph_property_emission_range);
    draws[gmr_stream_direction] = gmr__direction_draws(work, range);

    const float weight = gmr__emitter_graph_value(emitter, gmr_graph_base_weight) * globals[gmr_global_weight];
    const float weight_variation = gmr__emitter_graph_value(emitter, gmr_graph_variation_weight) * globals[gmr_global_weight];
    draws[gmr_stream_weight] = gmr__weight_varies(weight, weight_variation) ? 1 : 0;

    const uint32_t noise = gmr_emitter_state_simplex_noise | gmr_emitter_state_curl_noise | gmr_emitter_state_value_noise;
    draws[gmr_stream_noise] = (emitter->emitter_state_flags & noise) ? 3 : 0;

    const float frames = emitter->shape ? emitter->shape->frame_count : 0.0f;
    draws[gmr_stream_image_frame] = (emitter->state_flags & gmr_state_image_random_start_frame) && frames > 1.0f ? 1 : 0;

    draws[gmr_stream_size] = (emitter->property_flags & gmr_property_base_uniform_size) ? 1 : 2;

    // Roll spin always; with free rotation yaw and pitch spin too; and each start angle whose
    // setting bit is clear.
    const uint32_t setting = work->motion_properties ? work->motion_properties->angle_setting : 0;
    uint32_t spin = 1 + ((setting & 0x4) ? 0 : 1);
    if (emitter->control_flags & gmr_control_billboard_3d) spin += 2 + ((setting & 0x40) ? 0 : 1) + ((setting & 0x80) ? 0 : 1);
    draws[gmr_stream_spin] = spin;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Slice records
//-----------------------------------------------------------------------------

void gmr__reset_spawn_slices(gmr_stage* stage)
{
    gmr_vector<uint8_t>* list = &stage->spawn_slices;
    const uint64_t want = (uint64_t)list->capacity + (uint64_t)stage->spawn_slices_wanted * sizeof(gmr_spawn_slice);
    list->current_size = 0;
    stage->spawn_slices_wanted = 0;
    if (want > list->capacity && want <= 0xFFFFFFFFull) {
        list->alignment = 16;
        list->reserve((uint32_t)want);
    }
}

// Room for `count` slices, or null: records are never moved while queued, so a full list leaves the
// spawn whole this step and asks for more room for the next. A list that holds no record yet
// grows on the spot, so that a stage's first large spawn is split too.
static gmr_spawn_slice* gmr__take_spawn_slices(gmr_stage* stage, uint32_t count)
{
    gmr_vector<uint8_t>* list = &stage->spawn_slices;
    const uint64_t bytes = (uint64_t)count * sizeof(gmr_spawn_slice);
    if (list->current_size == 0 && bytes > list->capacity && bytes <= 0xFFFFFFFFull) {
        list->alignment = 16;
        list->reserve((uint32_t)bytes);
    }
    if ((uint64_t)list->current_size + bytes > list->capacity || ((uintptr_t)list->data & (alignof(gmr_spawn_slice) - 1))) {
        stage->spawn_slices_wanted += count;
        return nullptr;
    }
    gmr_spawn_slice* slices = (gmr_spawn_slice*)(list->data + list->current_size);
    list->current_size += (uint32_t)bytes;
    return slices;
}

//-----------------------------------------------------------------------------
// [SECTION] Posting
//-----------------------------------------------------------------------------

// The attribute passes' salts; the shape pass's follows the emission type.
static const uint32_t gmr__stream_salts[gmr_stream_shape] = {
    gmr_salt_age, gmr_salt_micro_update, gmr_salt_weight, gmr_salt_noise, gmr_salt_image_frame, gmr_salt_size, gmr_salt_spin,
};

// Moves each stream past `count` particles' draws. A stream's steps wait on one another, so four
// streams step side by side, held in registers, each filling the others' waits; a round ends when
// its shortest stream is done, and the next takes up the streams with steps left.
static void gmr__skip_draws(gmr_random* streams, const uint32_t* draws, uint32_t count)
{
    uint64_t left[gmr_stream_count];
    for (uint32_t k = 0; k < gmr_stream_count; ++k) left[k] = (uint64_t)draws[k] * count;
    for (;;) {
        uint32_t group[4], members = 0;
        for (uint32_t k = 0; k < gmr_stream_count && members < 4; ++k)
            if (left[k] != 0) group[members++] = k;
        if (members == 0) return;
        uint64_t steps = left[group[0]];
        for (uint32_t m = 1; m < members; ++m) steps = left[group[m]] < steps ? left[group[m]] : steps;
        // Idle lanes step a scratch stream, so the loop keeps one shape.
        gmr_random scratch = {};
        gmr_random a = streams[group[0]];
        gmr_random b = members > 1 ? streams[group[1]] : scratch;
        gmr_random c = members > 2 ? streams[group[2]] : scratch;
        gmr_random d = members > 3 ? streams[group[3]] : scratch;
        for (uint64_t i = 0; i < steps; ++i) {
            gmr__random_step(&a);
            gmr__random_step(&b);
            gmr__random_step(&c);
            gmr__random_step(&d);
        }
        const gmr_random stepped[4] = {a, b, c, d};
        for (uint32_t m = 0; m < members; ++m) {
            streams[group[m]] = stepped[m];
            left[group[m]] -= steps;
        }
    }
}

// Moves the streams whose draws vary by particle past `count` particles, draw for draw as their
// passes take them. The splatter part of the micro update's stream is walked apart, before any slice.
static void gmr__walk_varying_draws(const gmr_spawn_work_entry* work, const gmr_spawn_draw_plan* plan,
                                    gmr_random* streams, uint32_t count)
{
    if (plan->walk_lifetimes)
        gmr__walk_lifetime_draws(&streams[gmr_stream_age], plan->life_base, plan->life_variation, plan->random_color, count);
    if (plan->walk_shape) gmr__walk_cylinder_fill_draws(work, &streams[gmr_stream_shape], count);
}

// A spawn entry that counts itself done, so that the update can go on the moment the last ends.
// Its end time goes in before the count: once the count reads zero, the latest end is there.
static void gmr__do_counted_spawn_work(gmr_work_queue* queue, void* data)
{
    gmr__do_spawn_work(queue, data);
    gmr_stage* stage = ((gmr_spawn_work_entry*)data)->stage;
    const int64_t end = gmr__performance_counter();
    int64_t latest = __atomic_load_n(&stage->spawn_entries_end, __ATOMIC_RELAXED);
    while (latest < end &&
           !__atomic_compare_exchange_n(&stage->spawn_entries_end, &latest, end, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
    __atomic_fetch_sub(&stage->spawn_entries_left, 1, __ATOMIC_RELEASE);
}

static void gmr__post_counted_spawn_work(gmr_stage* stage, gmr_spawn_work_entry* work)
{
    __atomic_fetch_add(&stage->spawn_entries_left, 1, __ATOMIC_RELAXED);
    gmr__add_work_queue_entry(&stage->work_queue, work, gmr__do_counted_spawn_work);
}

void gmr__post_spawn_work(gmr_stage* stage, gmr_spawn_work_entry* work)
{
    const uint32_t amount = work->spawn_amount;
    const bool on_workers = !(stage->flags & gmr_stage_synchronous) && gmr_worker_count > 0;
    const uint32_t threads = (uint32_t)gmr_worker_count + 1;
    uint32_t slices = on_workers ? amount / GMR_SPAWN_SLICE_LEAST : 0;
    if (slices > threads) slices = threads;
    gmr_spawn_draw_plan plan;
    gmr_spawn_slice* records = nullptr;
    if (slices >= 2 && gmr__spawn_draw_plan(work, &plan)) {
        // Whole groups of four, as the passes' four-lane kernels take them.
        const uint32_t per = ((amount + slices - 1) / slices + 3) & ~3u;
        slices = (amount + per - 1) / per;
        records = gmr__take_spawn_slices(stage, slices);
        if (records) {
            gmr_random streams[gmr_stream_count];
            for (uint32_t k = 0; k < gmr_stream_shape; ++k)
                streams[k] = gmr__salted_random(work->random, work->emitter->sequence, gmr__stream_salts[k]);
            streams[gmr_stream_shape] =
                gmr__salted_random(work->random, work->emitter->sequence, gmr__shape_stream_salt(work->emission_type));
            streams[gmr_stream_direction] = streams[gmr_stream_micro_update];
            if (plan.splatter != 0.0f) {
                // Every particle's splatter is drawn before the first direction: each slice's
                // splatter start is kept in its record, and the direction draws start at the end.
                for (uint32_t s = 0, first = 0; s < slices; ++s, first += per) {
                    const uint32_t count = amount - first < per ? amount - first : per;
                    records[s].streams[gmr_stream_micro_update] = streams[gmr_stream_micro_update];
                    gmr__walk_splatter_draws(&streams[gmr_stream_micro_update], plan.splatter, count);
                }
                streams[gmr_stream_direction] = streams[gmr_stream_micro_update];
            }
            float cursor[3];
            memcpy(cursor, work->emitter->grid_cursor, sizeof(cursor));
            // A path walked in order keeps its place on its current copy.
            float* place = gmr__path_walk_place(work);
            if (place) cursor[0] = *place;
            // "Both Ways" flips once a particle, or never.
            const bool alternates = gmr__spawn_alternates_direction(work);
            float toggle = work->emitter->direction_toggle;
            // The age pass's own sum, in its order: the age of particle i is i steps added one by one.
            const float step = work->frame_length / (float)amount;
            float age = 0.0f;
            for (uint32_t s = 0, first = 0; s < slices; ++s, first += per) {
                const uint32_t count = amount - first < per ? amount - first : per;
                gmr_spawn_slice* slice = &records[s];
                gmr_random splatter_start = {};
                if (plan.splatter != 0.0f) splatter_start = slice->streams[gmr_stream_micro_update];
                slice->work = *work;
                memcpy(slice->streams, streams, sizeof(streams));
                if (plan.splatter != 0.0f) slice->streams[gmr_stream_micro_update] = splatter_start;
                slice->work.streams = slice->streams;
                memcpy(slice->grid_cursor, cursor, sizeof(cursor));
                slice->work.grid_cursor = slice->grid_cursor;
                slice->direction_toggle = toggle;
                slice->work.direction_toggle = &slice->direction_toggle;
                slice->work.spawn_total = amount;
                slice->work.spawn_first = first;
                slice->work.first_age = age;
                slice->work.spawn_amount = count;
                slice->work.start_index = work->start_index + first;
                slice->work.uid_base = work->uid_base + first;
                gmr__post_counted_spawn_work(stage, &slice->work);
                stage->spawn_slice_count++;
                // The slices walk copies: the emitter's cursor moves once, to where the whole walk ends.
                gmr__walk_spawn_cursor(work, cursor, count);
                if (alternates) toggle = gmr__flip_direction_toggle(toggle, count);
                if (s + 1 == slices) {
                    if (place)
                        *place = cursor[0];
                    else
                        memcpy(work->emitter->grid_cursor, cursor, sizeof(cursor));
                    work->emitter->direction_toggle = toggle;
                    break;
                }
                for (uint32_t i = 0; i < count; ++i) age = age + step;
                gmr__skip_draws(streams, plan.draws, count);
                gmr__walk_varying_draws(work, &plan, streams, count);
            }
            return;
        }
    }
    gmr__post_counted_spawn_work(stage, work);
}

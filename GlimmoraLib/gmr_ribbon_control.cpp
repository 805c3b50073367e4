// gmr_ribbon_control.cpp - what happens to ribbon segments: the static-ribbon spawn along an
// emitter's path, the age pass that retires segments and widens the upload ranges, the attribute
// pass that packs the overtime values and the image frame, the hide step, and the lag profile.
//
// Index
//   [SECTION] Static ribbons
//   [SECTION] Age pass
//   [SECTION] Attribute pass and hiding
//   [SECTION] Control work items
//   [SECTION] Lag profile

#include "gmr_paths_internal.h"
#include "gmr_ribbon_internal.h"

#include <math.h>

// Samples at the emitter's age, not a segment's. The spawn draws each segment's life, width and
// splatter from these values once, so a later change in the graph touches only segments spawned
// after it.
static inline float gmr__ribbon_graph_at(const gmr_ribbon_emitter_state* emitter, uint32_t type)
{
    return gmr__graph_value_or_zero(
        gmr__graph_of(emitter->library, emitter->property_graph_set, gmr_graph_set_ribbon, type), emitter->age,
        emitter->age_seconds);
}

// Gives 0 when the emitter's effect index lies past the stage's effect states. The spawn writes
// this word into new segments and the age pass rewrites it on survivors.
static inline uint32_t gmr__owning_effect_word(const gmr_stage* stage, const gmr_ribbon_emitter_state* emitter)
{
    return emitter->effect < stage->effect_states.current_size
               ? (uint32_t)stage->effect_states.data[emitter->effect].descriptor_id
               : 0u;
}

//-----------------------------------------------------------------------------
// [SECTION] Static ribbons
//-----------------------------------------------------------------------------

// A path the segments can follow: at least one Catmull-Rom segment.
static const gmr_emitter_path* gmr__ribbon_path(gmr_effect_library* library, uint32_t index)
{
    const gmr_emitter_path* path = gmr__library_path(library, index);
    // Four nodes are the least that make one Catmull-Rom segment: its two ends and a neighbour on
    // either side. Callers get null both for a missing path and for one that is too short.
    return path && gmr__path_usable_nodes(path) >= 4 ? path : nullptr;
}

// Gives the emitter its resampled path points, shared through the bucket's map with emitters of the
// same path and step count. False when the points cannot be had: over the stage's budget (both
// starts are then cleared) or out of memory.
static bool gmr__ensure_path_points(gmr_stage* stage, gmr_ribbon_bucket* bucket, gmr_ribbon_emitter_state* emitter,
                                    const gmr_emitter_path* path, const gmr_emitter_path* morph)
{
    const uint32_t count = emitter->path_point_count;
    const uint64_t main_key = gmr__path_point_key(emitter->path_index, emitter->path_steps);
    const uint64_t morph_key = gmr__path_point_key(emitter->second_path_index, emitter->path_steps);
    // The map holds starts, meaning offsets into the bucket's path points, rather than pointers,
    // so they stay right when the array is resized and moves.
    auto shared = [&](uint64_t key) {
        uint32_t found = bucket->path_point_map.get_index(key);
        return found == gmr_INVALID ? gmr_INVALID : bucket->path_point_map.data.data[found];
    };
    // Starts the emitter already has are kept, so the map is searched only on the first spawn or
    // after a failure cleared them.
    if (emitter->path_point_start == gmr_INVALID) emitter->path_point_start = shared(main_key);
    if (morph && emitter->morph_path_point_start == gmr_INVALID) emitter->morph_path_point_start = shared(morph_key);
    const bool main_missing = emitter->path_point_start == gmr_INVALID;
    const bool morph_missing = morph && emitter->morph_path_point_start == gmr_INVALID;
    if (!main_missing && !morph_missing) return true;

    gmr_vector<gmr_ribbon_path_point>* points = &bucket->path_points;
    // Worked example: with 64 points per path, both paths missing and 256 points stored, 128 are
    // needed. The array grows to 384, the main path takes 256 to 319 and the morph path 320 to
    // 383.
    const uint64_t needed = (uint64_t)count * ((main_missing ? 1u : 0u) + (morph_missing ? 1u : 0u));
    if ((uint64_t)points->current_size + needed > stage->setup.max_ribbons ||
        !points->resize(points->current_size + (uint32_t)needed)) {
        // A start that was found is dropped as well, so on this exit the emitter never holds one
        // path without the other. With both unset, the next spawn looks them up again.
        emitter->path_point_start = gmr_INVALID;
        emitter->morph_path_point_start = gmr_INVALID;
        return false;
    }
    uint32_t at = points->current_size - (uint32_t)needed;
    static_assert(sizeof(gmr_ribbon_path_point) == sizeof(gmr_vec4), "path points are resampled in place");
    if (main_missing) {
        gmr_BuildPathPoints(path, (gmr_vec4*)(points->data + at), count);
        emitter->path_point_start = at;
        bucket->path_point_map.insert(main_key, at);
        at += count;
    }
    if (morph_missing) {
        gmr_BuildPathPoints(morph, (gmr_vec4*)(points->data + at), count);
        emitter->morph_path_point_start = at;
        bucket->path_point_map.insert(morph_key, at);
    }
    bucket->indexes_per_segment = bucket->segment_count * bucket->indexes_per_step;
    return true;
}

// A free slot, else a new one while the stage's geometry budget lasts; gmr_INVALID when neither.
static uint32_t gmr__claim_segment_slot(gmr_stage* stage, gmr_ribbon_bucket* bucket, uint32_t segment_count)
{
    // A recycled slot already lies inside the store, so it neither grows the store nor adds to the
    // stage's counter. The slot freed last is taken first.
    if (bucket->free_segments.current_size) return bucket->free_segments.data[--bucket->free_segments.current_size];
    // Both sides are counted in vertices and in 64 bits. With 4 vertices per step, 32 segments and
    // a maximum of 1000, a slot costs 128 and the limit is 4000: from a counter of 0, 31 slots
    // reach 3968 and the next, at 4096, is refused.
    const uint64_t cost = (uint64_t)bucket->vertices_per_step * segment_count;
    const uint64_t limit = (uint64_t)bucket->vertices_per_step * stage->setup.max_ribbons;
    if (cost > 0xFFFFFFFFull) return gmr_INVALID;
    // Buckets spawn in parallel: the test reads the value this add made, never a later one.
    const uint32_t after = gmr__atomic_add(&stage->ribbon_counter, (uint32_t)cost);
    // An unsigned sum smaller than what was added has passed 32 bits. Without this test a wrapped
    // counter would look like plenty of free budget.
    const bool wrapped = after < cost;
    if (wrapped || after >= limit) {
        // The refused cost is given back, since other buckets share the counter and would
        // otherwise lose budget to a segment that was never made. A failed growth below does the
        // same.
        std::atomic_ref<uint32_t>(stage->ribbon_counter).fetch_sub((uint32_t)cost, std::memory_order_relaxed);
        return gmr_INVALID;
    }
    gmr_soa_buffer* store = &bucket->segment_store;
    const uint32_t slot = store->current_size;
    if (slot >= store->capacity) {
        // Grows by half, but at least enough for this slot: 100 rows become 150, while a capacity
        // of 0 or 1 gains nothing from halving and falls back to slot + 1.
        uint32_t wanted = store->capacity + store->capacity / 2;
        if (wanted <= slot) wanted = slot + 1;
        if (!store->grow(store->capacity, wanted, true, false)) {
            std::atomic_ref<uint32_t>(stage->ribbon_counter).fetch_sub((uint32_t)cost, std::memory_order_relaxed);
            return gmr_INVALID;
        }
    }
    store->current_size = slot + 1;
    return slot;
}

// Splatter inside a ball of radius s; the draws repeat until one lands inside.
static gmr_vec3 gmr__ribbon_splatter(gmr_random* random, float s)
{
    // Each draw picks a point in the cube from -s to s; with s = 2 a draw of 0.25 gives 2 - 0.25 *
    // 4 = 1. The ball fills about 52% of the cube, so 64 misses in a row are next to impossible,
    // and the bound keeps a bad generator from hanging the step. s must not be 0, because the test
    // divides by it; the caller checks that.
    for (uint32_t attempt = 0; attempt < 64; ++attempt) {
        const float x = s - gmr__random_unit(random) * 2.0f * s;
        const float y = s - gmr__random_unit(random) * 2.0f * s;
        const float z = s - gmr__random_unit(random) * 2.0f * s;
        const float u = x / s, v = y / s, w = z / s;
        if (u * u + v * v + w * w <= 1.0f) return gmr_vec3{x, y, z};
    }
    // Only an endless run of corner draws gets here.
    return gmr_vec3{0.0f, 0.0f, 0.0f};
}

// Makes up to work->due segments for one emitter and reports the number made in work->spawned.
// Segments go on the current live list, which the age and attribute passes walk. Running out of
// slots or memory ends the loop early and keeps what was made so far.
void gmr__spawn_static_ribbons(uint32_t index, gmr_ribbon_bucket_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_static_ribbons");
    gmr_stage* stage = work->stage;
    gmr_ribbon_bucket* bucket = work->bucket;
    gmr_ribbon_emitter_state* emitter = &stage->ribbon_emitter_states.data[index];
    const uint32_t current = stage->current_effect_list & 1;
    // Cleared before any early return, so an emitter that cannot spawn reports 0 instead of the
    // count left from an earlier one.
    work->spawned = 0;
    // The generator is local and salted with the emitter's sequence, so emitters that share the
    // same work seed still draw different numbers.
    gmr_random random = gmr__salted_random(work->random, emitter->sequence, 1);

    const float* values = work->effect_values;
    const float life = gmr__ribbon_graph_at(emitter, gmr_graph_base_life) * values[gmr_global_life];
    const float life_variation = gmr__ribbon_graph_at(emitter, gmr_graph_variation_life) * values[gmr_global_life];
    const float width = gmr__ribbon_graph_at(emitter, gmr_graph_base_width) * values[gmr_global_width];
    const float width_variation = gmr__ribbon_graph_at(emitter, gmr_graph_variation_width);
    const float splatter = gmr__ribbon_graph_at(emitter, gmr_graph_property_splatter) * values[gmr_global_splatter];

    gmr_effect_library* library = emitter->library;
    const gmr_emitter_path* path = gmr__ribbon_path(library, emitter->path_index);
    // This return and the one after the path points leave before the static-spawned flag is set,
    // so a single emitter without a usable path or points is not marked as having spawned.
    if (!path || emitter->path_point_count == 0 || emitter->segment_count == 0) return;
    // A morph path that is too short counts as no morph at all, and the segments still spawn along
    // the main path.
    const gmr_emitter_path* morph =
        (emitter->ribbon_flags & gmr_ribbon_path_morph) ? gmr__ribbon_path(library, emitter->second_path_index) : nullptr;
    if (!gmr__ensure_path_points(stage, bucket, emitter, path, morph)) return;

    const bool relative = (emitter->state_flags & gmr_state_relative_position) != 0;
    const bool single = (emitter->state_flags & gmr_state_single) != 0;
    const gmr_emitter_properties* properties = gmr_GetEmitterProperties(emitter->descriptor);
    const gmr_image_data* shape = emitter->shape;
    const float frames = shape ? shape->frame_count : 0.0f;
    const uint32_t first_shape = shape ? shape->first_gpu_shape : 0u;
    const gmr_graph_set* set = gmr_GetGraphSet(library, emitter->property_graph_set);
    const int32_t ramp = set ? set->color_ramp_id : 0;
    const gmr_bool yaw_only = (path->path_flags & gmr_path_rotation_range_yaw_only) != 0;
    // The bucket's position in the stage's array, found by pointer difference; it is mixed into
    // each segment's uid below, so the bucket must be an element of that array.
    const uint32_t bucket_index = (uint32_t)(bucket - stage->ribbon_buckets.data.data);
    const uint32_t effect_word = gmr__owning_effect_word(stage, emitter);
    const gmr_vec3 size = emitter->emitter_size;
    const bool sized = size.x != 0.0f || size.y != 0.0f || size.z != 0.0f;
    gmr_vector<uint32_t>* live = &emitter->live_segments[current];

    uint32_t made = 0;
    for (; made < work->due; ++made) {
        const uint32_t slot = gmr__claim_segment_slot(stage, bucket, emitter->segment_count);
        if (slot == gmr_INVALID) break;
        // A slot on no live list would never age and so never be freed, hence it goes straight
        // back to the free list when the live list cannot grow.
        if (!live->push_back(slot)) {
            bucket->free_segments.push_back(slot);
            break;
        }
        bucket->live_segments++;
        // Fetched anew for each segment and only after the claim, because claiming a slot can grow
        // the store and leave earlier array pointers stale.
        gmr_ribbon_segment_soa* arrays = gmr__segments(bucket);

        // Relative segments are placed around the origin and carry the relative flag; the others
        // have the emitter's world position, and further down its rotation, built in at spawn.
        gmr_vec3 p = relative ? gmr_vec3{0.0f, 0.0f, 0.0f} : emitter->world_position;
        // The box is centred on the position: for a size of 10, a draw of 0.25 gives 5 - 2.5 =
        // 2.5, and the offsets run from +5 down to -5.
        if (sized) {
            p.x += size.x * 0.5f - size.x * gmr__random_unit(&random);
            p.y += size.y * 0.5f - size.y * gmr__random_unit(&random);
            p.z += size.z * 0.5f - size.z * gmr__random_unit(&random);
        }
        if (splatter != 0.0f && isfinite(splatter)) {
            const gmr_vec3 offset = gmr__ribbon_splatter(&random, splatter);
            p.x += offset.x, p.y += offset.y, p.z += offset.z;
        }
        float frame = properties ? properties->image_start_frame : 0.0f;
        if ((emitter->state_flags & gmr_state_image_random_start_frame) && frames > 1.0f)
            frame = gmr__random_unit(&random) * frames;
        gmr_quaternion turn = gmr__random_rotation_in_cone(&random, path->path_rotation_range, path->path_rotation_pitch,
                                                           path->path_rotation_yaw, yaw_only);
        if (!relative) turn = gmr_QuaternionMultiply(turn, emitter->world_rotation);

        gmr_ribbon_segment* segment = &arrays->segments[slot];
        segment->position = p;
        segment->normalized_age = 0.0f;
        segment->base_width = width + gmr__random_unit(&random) * width_variation;
        // Copied into the segment, so the age pass can widen the upload range from the segment
        // itself; the morph start stays on the emitter.
        segment->first_path_point = emitter->path_point_start;
        segment->flags = gmr_segment_alive | (relative ? (uint32_t)gmr_segment_relative : 0u);
        segment->previous_link = 0;
        segment->orientation = gmr__pack_orientation(turn);
        segment->gpu_emitter = emitter->gpu_emitter;
        // Only the whole part of the frame picks the shape: first shape 12 and frame 3.7 give 15.
        // The image_frame array keeps 3.7, so the animation goes on from the fraction.
        segment->shape_word = gmr__ribbon_shape_word(first_shape + (frame > 0.0f ? (uint32_t)frame : 0u), ramp);
        // Both overtime words start at zero and are filled by the attribute pass.
        segment->intensity_word = 0;
        segment->alpha_word = 0;
        // The counter moves on with every segment, so a reused slot gets a new uid and is not
        // taken for the segment that held it before.
        const uint32_t uid = gmr__ribbon_segment_uid(bucket_index, bucket->uid_counter++);
        segment->uid = uid;
        segment->effect_word = effect_word;

        // One draw, at least 1 ms: the age pass divides by the lifetime.
        const float lifetime = life + gmr__random_unit(&random) * life_variation;
        arrays->age[slot] = 0.0f;
        arrays->lifetime[slot] = lifetime > 1.0f ? lifetime : 1.0f;
        arrays->random[slot] = gmr__random_unit(&random);
        arrays->image_frame[slot] = frame;
        arrays->spare[slot] = 0.0f;
        arrays->grid_path_position[slot] = 0.0f;
        // Slots are reused, so the cycle count must start from 0 here, or a new single-shot
        // segment would inherit the passes of the old one.
        arrays->path_cycles[slot] = 0;
        arrays->uid[slot] = uid;
        emitter->live_segment_count++;
    }
    work->spawned = made;
    if (work->due > 0 && single) emitter->run_flags |= gmr_ribbon_run_static_spawned;
}

//-----------------------------------------------------------------------------
// [SECTION] Age pass
//-----------------------------------------------------------------------------

static inline void gmr__widen_path_range(gmr_ribbon_bucket* bucket, uint32_t start, uint32_t count)
{
    // Emitters without a morph path pass an invalid start; adding the count to it would wrap and
    // spoil the range.
    if (start == gmr_INVALID) return;
    if (start < bucket->path_points_start) bucket->path_points_start = start;
    // The end is exclusive. A range of 200 to 264 widened by start 64 and count 32 becomes 64 to
    // 264, gap included, since one range covers everything.
    const uint32_t end = start + count;
    if (end > bucket->path_points_end) bucket->path_points_end = end;
}

// Walks the current live list and writes the survivors to the other one, so nothing is removed
// from a list while it is being read. Both lists are picked by the low bit of the stage's current
// effect list.
void gmr__control_ribbon_path_age(gmr_ribbon_control_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__control_ribbon_path_age");
    gmr_stage* stage = work->stage;
    gmr_ribbon_bucket* bucket = work->bucket;
    gmr_ribbon_emitter_state* emitter = &stage->ribbon_emitter_states.data[work->emitter];
    const uint32_t current = stage->current_effect_list & 1;
    gmr_vector<uint32_t>* live = &emitter->live_segments[current];
    gmr_vector<uint32_t>* next = &emitter->live_segments[current ^ 1];
    next->current_size = 0;
    // Room for every segment is taken up front, which lets the loop append survivors without a
    // check that could fail halfway.
    if (!next->reserve(live->current_size)) return; // no memory: the segments wait for the next step

    const gmr_emitter_properties* properties = gmr_GetEmitterProperties(emitter->descriptor);
    const bool single = (emitter->state_flags & gmr_state_single) != 0;
    const uint32_t limit = properties ? properties->single_shot_limit : 0u;
    const float frame = (float)stage->frame_length;
    const uint32_t effect_word = gmr__owning_effect_word(stage, emitter);
    const uint32_t count = emitter->path_point_count;
    const uint32_t morph = emitter->morph_path_point_start;
    gmr_ribbon_segment_soa* arrays = gmr__segments(bucket);
    const uint32_t stored = bucket->segment_store.current_size;

    for (uint32_t i = 0; i < live->current_size; ++i) {
        const uint32_t slot = live->data[i];
        if (slot >= stored) continue;
        gmr_ribbon_segment* segment = &arrays->segments[slot];
        float age = arrays->age[slot] + frame;
        const float lifetime = arrays->lifetime[slot];
        // Segments of a single emitter restart instead of dying. With a limit of 3 the first two
        // overruns restart and the third ends the segment, so it runs its path three times; a
        // limit of 0 restarts without end. The overshoot is dropped: lifetime 1000 and age 995 +
        // 16 go back to 0, not 11.
        if (age > lifetime && single) {
            const uint32_t cycles = ++arrays->path_cycles[slot];
            if (limit == 0 || cycles < limit) age = 0.0f; // back to the start of its path
        }
        arrays->age[slot] = age;
        // Tested after the restart above, so a restarted segment passes with age 0. An age equal
        // to the lifetime is still alive, with a normalized age of 1.
        if (age > lifetime) {
            segment->flags &= ~(uint32_t)gmr_segment_alive;
            bucket->free_segments.push_back(slot);
            if (bucket->live_segments) bucket->live_segments--;
            if (emitter->live_segment_count > 0) emitter->live_segment_count--;
        } else {
            work->segment_count++;
            segment->normalized_age = lifetime > 0.0f ? age / lifetime : 1.0f;
            segment->effect_word = effect_word;
            next->data[next->current_size++] = slot;
        }
        // Dead slots are uploaded too: the renderer must see them retired.
        if (slot < bucket->first_live_segment) bucket->first_live_segment = slot;
        // First and last are both inclusive, unlike the path point range, which is why the vertex
        // count later adds 1.
        if (slot > bucket->last_segment) bucket->last_segment = slot;
        gmr__widen_path_range(bucket, segment->first_path_point, count);
        gmr__widen_path_range(bucket, morph, count);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Attribute pass and hiding
//-----------------------------------------------------------------------------

// A two-node overtime curve at position u (already eased, or a random value).
static float gmr__ribbon_overtime(const gmr_graph* graph, float u)
{
    // A missing or empty graph gives 0, so an intensity without a curve packs as 0 rather than
    // full strength.
    if (!graph || graph->nodes.current_size == 0) return 0.0f;
    const gmr_graph_node* first = gmr__node(graph, 0);
    float value = first->value;
    // Only the first two nodes count; a single node is a constant. On the linear branch, values 1
    // and 0.2 at u = 0.25 give 1 - 0.8 * 0.25 = 0.8.
    if (graph->nodes.current_size >= 2) {
        const gmr_graph_node* second = gmr__node(graph, 1);
        value = (graph->flags & gmr_graph_use_bezier_sampling)
                    ? gmr__bezier(first->value, first->right_handle_value, second->left_handle_value, second->value, u)
                    : first->value + (second->value - first->value) * u;
    }
    // The oscillator scales the curve's value and gets the same u, so any easing already applied
    // to u bends the oscillation too.
    if (gmr__oscillator_active(graph)) value *= gmr__oscillator_factor(graph, u);
    return value;
}

// Pairs a graph with its easing so that both are looked up once per emitter and not once per
// segment.
struct gmr__overtime_curve {
    const gmr_graph* graph;
    gmr__easing_function ease;
    float at(float t) const { return graph ? gmr__ribbon_overtime(graph, ease(t)) : 0.0f; }
};

static gmr__overtime_curve gmr__ribbon_curve(const gmr_ribbon_emitter_state* emitter, uint32_t type)
{
    const gmr_graph* graph = gmr__graph_of(emitter->library, emitter->property_graph_set, gmr_graph_set_ribbon, type);
    return {graph, gmr__get_easing_function(graph ? graph->easing_type : (uint32_t)gmr_easing_linear)};
}

// Works from the ages as stored and does not advance them; the image frame is the one running
// value it moves on. Every segment gets its two overtime words and its shape word rewritten.
void gmr__control_ribbon_attributes(gmr_ribbon_control_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__control_ribbon_attributes");
    gmr_stage* stage = work->stage;
    gmr_ribbon_bucket* bucket = work->bucket;
    gmr_ribbon_emitter_state* emitter = &stage->ribbon_emitter_states.data[work->emitter];
    const gmr_vector<uint32_t>* live = &emitter->live_segments[stage->current_effect_list & 1];
    const gmr__overtime_curve intensity = gmr__ribbon_curve(emitter, gmr_graph_overtime_intensity);
    const gmr__overtime_curve gradient = gmr__ribbon_curve(emitter, gmr_graph_overtime_gradient_mapper);
    const gmr__overtime_curve curved = gmr__ribbon_curve(emitter, gmr_graph_overtime_curved_alpha);
    const gmr__overtime_curve sharpness = gmr__ribbon_curve(emitter, gmr_graph_overtime_alpha_sharpness);
    const uint32_t flags = emitter->state_flags;
    const bool random_color = (flags & gmr_state_random_color) != 0;
    const bool once = (flags & gmr_state_image_play_once) != 0;
    const bool reverse = (flags & gmr_state_image_reverse_animation) != 0;
    // Frames to advance in this step: 1/60 s at 30 frames per second is 0.5. The fraction adds up
    // in each segment's stored frame.
    const float advance = (float)stage->frame_length_seconds * emitter->image_frame_rate;
    const float end = emitter->image_end_frame;
    const uint32_t first_shape = emitter->shape ? emitter->shape->first_gpu_shape : 0u;
    gmr_ribbon_segment_soa* arrays = gmr__segments(bucket);
    const uint32_t stored = bucket->segment_store.current_size;

    for (uint32_t i = 0; i < live->current_size; ++i) {
        const uint32_t slot = live->data[i];
        if (slot >= stored) continue;
        gmr_ribbon_segment* segment = &arrays->segments[slot];
        const float lifetime = arrays->lifetime[slot];
        const float t = lifetime > 0.0f ? arrays->age[slot] / lifetime : 1.0f;
        // With random colour the number drawn at spawn is the position on the gradient, so a
        // segment keeps one colour for life. It goes past the easing, which is meant for time.
        const float mapped = random_color ? gmr__ribbon_overtime(gradient.graph, arrays->random[slot]) : gradient.at(t);
        segment->intensity_word = gmr__pack_ribbon_overtime_pair(intensity.at(t), mapped);
        segment->alpha_word = gmr__pack_ribbon_overtime_pair(curved.at(t), sharpness.at(t));

        // The stored frame runs forwards; only the frame shown is reversed, so a reversed
        // animation keeps its pace instead of folding back on itself every step.
        float frame = arrays->image_frame[slot] + advance, shown;
        if (once) {
            // Play once holds the last frame: with an end of 7 the stored frame stops at 7, and
            // the reversed view then rests at 0.
            frame = fminf(frame, end);
            shown = reverse ? fmaxf(end - frame, 0.0f) : frame;
        } else {
            // Frames 0 to end make end + 1 frames. With an end of 7, 7.8 + 0.5 = 8.3 wraps to 0.3,
            // so the last frame gets its full time before the loop starts over.
            const float period = end + 1.0f;
            frame = period > 0.0f ? fmodf(frame, period) : 0.0f;
            shown = reverse ? end - frame : frame;
        }
        // A value that is not a number fails to equal itself. Stored as it is, it would survive
        // every later addition and freeze the animation for good.
        if (!(frame == frame)) frame = 0.0f;
        arrays->image_frame[slot] = frame;
        // Capped before the conversion, since turning a float beyond the integer's range into an
        // integer is undefined. Negative and not-a-number values fail the comparison and show
        // frame 0.
        const uint32_t whole = shown > 0.0f ? (uint32_t)fminf(shown, 8191.0f) : 0u;
        // Only the frame bits are replaced; the other bits of the word, set at spawn, stay as they
        // were.
        segment->shape_word = (segment->shape_word & ~GMR_SEGMENT_FRAME_MASK) | ((whole + first_shape) & GMR_SEGMENT_FRAME_MASK);
    }
}

// Clears the intensity word and leaves the rest, so hidden segments keep ageing and animating and
// come back in step. The attribute pass writes the same word, so hiding has to run after it.
void gmr__control_ribbon_hide(gmr_ribbon_control_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__control_ribbon_hide");
    gmr_ribbon_emitter_state* emitter = &work->stage->ribbon_emitter_states.data[work->emitter];
    const gmr_vector<uint32_t>* live = &emitter->live_segments[work->stage->current_effect_list & 1];
    gmr_ribbon_segment_soa* arrays = gmr__segments(work->bucket);
    const uint32_t stored = work->bucket->segment_store.current_size;
    for (uint32_t i = 0; i < live->current_size; ++i)
        if (live->data[i] < stored) arrays->segments[live->data[i]].intensity_word = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Control work items
//-----------------------------------------------------------------------------

// Calls `pass` for every emitter updated this step that has live segments.
template <class Pass> static void gmr__for_updated_emitters(gmr_ribbon_control_work_entry* work, Pass pass)
{
    gmr_stage* stage = work->stage;
    const gmr_vector<uint32_t>* updated = &work->bucket->updated_emitters;
    const uint32_t current = stage->current_effect_list & 1;
    for (uint32_t i = 0; i < updated->current_size; ++i) {
        const uint32_t index = updated->data[i];
        // Skips indexes past the end of the emitter states before anything is read through them.
        if (index >= stage->ribbon_emitter_states.current_size) continue;
        if (stage->ribbon_emitter_states.data[index].live_segments[current].current_size == 0) continue;
        // The passes find their emitter through this field, so it must be set before the call. One
        // work entry serves the whole bucket in turn.
        work->emitter = index;
        pass(&stage->ribbon_emitter_states.data[index]);
    }
}

void gmr__control_ribbons(gmr_work_queue*, void* data)
{
    GMR_PROFILE_ZONE("gmr__control_ribbons");
    gmr_ribbon_control_work_entry* work = (gmr_ribbon_control_work_entry*)data;
    gmr__for_updated_emitters(work, [&](const gmr_ribbon_emitter_state* emitter) {
        gmr__control_ribbon_attributes(work);
        if (emitter->state_flags & gmr_state_isolated_out) gmr__control_ribbon_hide(work);
    });
}

void gmr__control_ribbons_ages(gmr_work_queue*, void* data)
{
    GMR_PROFILE_ZONE("gmr__control_ribbons_ages");
    gmr_ribbon_control_work_entry* work = (gmr_ribbon_control_work_entry*)data;
    gmr__for_updated_emitters(work, [&](const gmr_ribbon_emitter_state*) { gmr__control_ribbon_path_age(work); });
    // The bucket's range is drawn whole, so it counts once, whatever number of emitters widened it.
    gmr_ribbon_bucket* bucket = work->bucket;
    // An invalid first slot, or a first above the last, means no emitter widened the range, so
    // there is nothing to count.
    if (bucket->first_live_segment != gmr_INVALID && bucket->first_live_segment <= bucket->last_segment) {
        // Slots 10 to 19 with 32 segments of 4 vertices give 10 * 32 * 4 = 1280. Dead slots inside
        // the range count as well. The product is taken in 64 bits and capped, so it cannot wrap
        // to a small number.
        const uint64_t vertices =
            (uint64_t)(bucket->last_segment - bucket->first_live_segment + 1) * bucket->segment_count * bucket->vertices_per_step;
        gmr__atomic_add(&work->stage->ribbon_counter, vertices > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)vertices);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Lag profile
//-----------------------------------------------------------------------------

static inline const gmr_lag_entry* gmr__lag_entry(const gmr_ribbon_emitter_state* emitter, uint32_t back)
{
    // Steps back through a ring. Adding the ring's length first keeps the unsigned subtraction
    // from wrapping: in a ring of 8, newest 1 and back 3 give (1 + 8 - 3) % 8 = 6. So back must
    // not exceed the length.
    return &emitter->lag_history[(emitter->lag_newest + GMR_LAG_HISTORY - back) % GMR_LAG_HISTORY];
}

static gmr_quaternion gmr__nlerp(gmr_quaternion a, gmr_quaternion b, float h)
{
    // A quaternion and its negative are the same rotation. Flipping one when the dot product is
    // negative makes the blend take the short way round.
    if (a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z < 0.0f) b = gmr_quaternion{-b.w, -b.x, -b.y, -b.z};
    gmr_quaternion q = {a.w + (b.w - a.w) * h, a.x + (b.x - a.x) * h, a.y + (b.y - a.y) * h, a.z + (b.z - a.z) * h};
    const float length = sqrtf(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    // Written as a negated test so that a length that is not a number also gives the identity,
    // instead of being divided by.
    if (!(length > 0.0f)) return gmr_quaternion{1.0f, 0.0f, 0.0f, 0.0f};
    return gmr_quaternion{q.w / length, q.x / length, q.y / length, q.z / length};
}

// Turns the uneven history of poses into samples at even time steps: sample 0 is the present and
// higher ones lie further back. Without history every sample is the emitter's current pose.
void gmr__build_ribbon_lag_profile(gmr_ribbon_emitter_state* emitter)
{
    // The count may run past the ring's length, so it is capped to the entries the ring still
    // holds.
    const uint32_t count = emitter->lag_count < GMR_LAG_HISTORY ? emitter->lag_count : GMR_LAG_HISTORY;
    const float c = emitter->lag_clock, span = emitter->lag_span;
    for (uint32_t i = 0; i < GMR_LAG_SAMPLES; ++i) {
        gmr_vec3 position = emitter->world_position;
        gmr_quaternion rotation = emitter->world_rotation;
        if (count) {
            const float d = (float)i / 15.0f * span;
            // Finds the two entries around the moment d before the clock. With the clock at 10,
            // entries at 10, 8 and 5 and d = 3, the entry at 8 is 2 old and the one at 5 is 5 old,
            // so k stops at 1 and h = (3 - 2) / 3, a third of the way to the older one.
            uint32_t k = 0;
            while (k + 1 < count && c - gmr__lag_entry(emitter, k + 1)->time <= d) ++k;
            const gmr_lag_entry* newer = gmr__lag_entry(emitter, k);
            // Beyond the oldest entry there is no partner, so both ends are the same entry, h
            // stays 0 and the oldest pose is held.
            const gmr_lag_entry* older = k + 1 < count ? gmr__lag_entry(emitter, k + 1) : newer;
            float h = 0.0f;
            const float gap = newer->time - older->time;
            // Entries with equal times leave h at 0, which avoids a division by zero and takes the
            // newer pose.
            if (older != newer && gap > 0.0f) h = (d - (c - newer->time)) / gap;
            position = gmr_vec3{newer->position.x + (older->position.x - newer->position.x) * h,
                                newer->position.y + (older->position.y - newer->position.y) * h,
                                newer->position.z + (older->position.z - newer->position.z) * h};
            rotation = gmr__nlerp(newer->rotation, older->rotation, h);
        }
        emitter->lag_sample_x[i] = position.x;
        emitter->lag_sample_y[i] = position.y;
        emitter->lag_sample_z[i] = position.z;
        emitter->lag_sample_rotations[i] = gmr__pack_orientation(rotation);
    }
}

// gmr_spawn_passes.cpp - the spawn attribute passes: age and life, velocity, weight, noise offsets
// or motion randomness, image frame, size and spin of new particles, with the four-lane life
// kernel and the source factors of emitters that spawn on other emitters.
//
// Index
//   [SECTION] Life kernel and source factors
//   [SECTION] Age and life
//   [SECTION] Velocity and weight
//   [SECTION] Noise and motion randomness
//   [SECTION] Image frame, size and spin

#include "gmr_ribbon_internal.h"

#include <math.h>

//-----------------------------------------------------------------------------
// [SECTION] Life kernel and source factors
//-----------------------------------------------------------------------------

template <class F4>
void gmr__spawn_life4(const float* age, const float* lifetime, float* inverse_max_age, float* life_fraction)
{
    // Only the type of this value matters: it selects the load overload for F4.
    const F4 zero{};
    const F4 t = gmr__f4_load(zero, lifetime);
    // Lifetimes must not be zero in any of the four lanes, used or not, which is why the age pass
    // presets them to 1.
    gmr__f4_store(inverse_max_age, gmr__f4_div(gmr__f4_const<F4>(1.0f), t));
    gmr__f4_store(life_fraction, gmr__f4_div(gmr__f4_load(zero, age), t));
}

// The template's body is in this source file, so callers elsewhere can link only to the versions
// instantiated here.
template void gmr__spawn_life4<gmr_float4>(const float*, const float*, float*, float*);
#if GMR_SIMD_SSE2
template void gmr__spawn_life4<gmr_float4_scalar>(const float*, const float*, float*, float*);
#endif

// Reads a graph as a curve between its first two nodes and ignores any further ones. The position
// x goes through the graph's easing first, then blends the two values. A missing or empty graph
// gives 1, which leaves the scaled value as it was.
float gmr__two_node_factor(const gmr_graph* graph, float x)
{
    if (!graph || graph->nodes.current_size == 0) return 1.0f;
    const gmr_graph_node* first = &graph->nodes[0];
    // A single node stands in for both ends, so the straight blend below gives its value for every
    // x.
    const gmr_graph_node* second = graph->nodes.current_size > 1 ? &graph->nodes[1] : first;
    const float e = gmr__get_easing_function(graph->easing_type)(x);
    const float a = first->value, b = second->value;
    float value;
    if (gmr__graph_curved(graph)) {
        value = gmr__bezier(a, first->right_handle_value, second->left_handle_value, b, e);
    } else {
        // Values 1 and 3 with an eased position of 0.25 give 1.5.
        value = a + (b - a) * e;
    }
    // The oscillator scales the whole value. With an amplitude of 0.5 and no vertical offset the
    // factor swings between 0 and 1.
    if (gmr__oscillator_active(graph))
        value *= sinf((e + graph->oscillator_offset_x) * graph->oscillator_frequency * GMR_OSCILLATOR_TURN) *
                     graph->oscillator_amplitude +
                 0.5f + graph->oscillator_offset_y;
    return value;
}

// Walks an Other Emitter's source locations: each new particle takes the life fraction of the
// location the cursor names, and the cursor moves on, wrapping at the source's live count. A Spawn
// on Ribbon emitter walks its source's segments instead.
struct gmr__source_walk {
    // Points into the source's ring of locations. Null, together with an empty ribbon walk, means
    // that there is nothing to walk.
    const float* life_fraction = nullptr;
    uint32_t start = 0, capacity = 0, size = 0;
    // Points at the emitter's own cursor, so every `next()` also moves the state that outlives
    // this walk.
    float* cursor = nullptr;
    gmr_ribbon_source_walk ribbon;

    bool active() const { return life_fraction || ribbon.count; }
    float next()
    {
        if (ribbon.count) return ribbon.next();
        if (!life_fraction || size == 0 || capacity == 0) return 0.0f;
        // The cursor is a float that may be stale: a negative, NaN or too large value starts again
        // at location 0.
        uint32_t offset = *cursor >= 0.0f && *cursor < (float)size ? (uint32_t)*cursor : 0u;
        // The sum is made in 64 bits so that it cannot wrap before the modulo. Start 6, offset 3
        // and capacity 8 read slot 1.
        float x = life_fraction[((uint64_t)start + offset) % capacity];
        *cursor = (float)offset + 1.0f;
        // Wraps at the live size and not at the capacity, since the slots past the size hold no
        // live location.
        if (*cursor >= (float)size) *cursor = 0.0f;
        return x;
    }
};

// The walk of a type 7 entry, its cursor restored from the copy the age pass saved; an empty walk
// for every other type (their particles take factor 1).
static gmr__source_walk gmr__source_walk_of(gmr_spawn_work_entry* work, bool restore)
{
    gmr__source_walk walk;
    gmr_emitter_state* emitter = work->emitter;
    if (work->emission_type == gmr_emission_spawn_on_ribbon) {
        // The ribbon walk is set up by its own helper, and `restore` plays no part here.
        walk.ribbon = gmr__ribbon_source_walk(work);
        return walk;
    }
    // An Other Emitter entry that is tied to a ribbon source has no location ring to walk, so its
    // particles also take factor 1.
    if (work->emission_type != gmr_emission_other_emitter || emitter->ribbon_source != gmr_INVALID) return walk;
    gmr_stage* stage = work->stage;
    uint32_t bank = emitter->spawn_location_bank;
    if (bank == gmr_INVALID || bank >= stage->spawn_location_buffers.current_size) return walk;
    const gmr_soa_buffer* buffer = &stage->spawn_location_buffers.data[bank];
    walk.life_fraction = stage->spawn_location_banks[bank].life_fraction;
    walk.start = buffer->start_index;
    walk.capacity = buffer->capacity;
    walk.size = buffer->current_size;
    walk.cursor = &emitter->grid_cursor[0];
    // Rewinding to the saved start lets particle i meet the same source location in each pass.
    // Without it, the size of a particle could follow one source particle and its velocity
    // another.
    if (restore) emitter->grid_cursor[0] = emitter->grid_cursor[1];
    return walk;
}

static inline const gmr_graph* gmr__emitter_graph(const gmr_emitter_state* emitter, uint32_t type)
{
    return gmr__graph_of(emitter->library, emitter->property_graph_set, gmr_graph_set_emitter, type);
}

//-----------------------------------------------------------------------------
// [SECTION] Age and life
//-----------------------------------------------------------------------------

// L + V r1, drawn again as L + V r2 unless the first is at most 1 ms, which gives 1 ms.
// gmr__walk_lifetime_draws takes the same draws.
static inline float gmr__draw_lifetime(gmr_random* random, float L, float V)
{
    float r1 = gmr__random_unit(random);
    // The first draw only decides and is then thrown away. With L 1000, V 200 and draws of 0.9 and
    // 0.25 the lifetime is 1050, not 1180.
    return L + V * r1 <= 1.0f ? 1.0f : L + V * gmr__random_unit(random);
}

// Moves a random stream past `count` particles without working out their lifetimes. Each particle
// takes one or two lifetime draws and, with random colour, one more, in the order of the age pass.
// If the draws there change, this walk must change with them, or a stream advanced here no longer
// lines up.
void gmr__walk_lifetime_draws(gmr_random* random, float L, float V, bool random_color, uint32_t count)
{
    // Whether a first draw is followed by a second turns on its output alone, and monotonically
    // (L + V r is monotonic in r, r in the output): one search finds the output where the answer
    // changes, and the walk compares outputs instead of waiting on each draw's float.
    auto again = [&](uint64_t u) { return !(L + V * gmr__unit_of_output(u) <= 1.0f); };
    // Because the answer is monotonic, testing the lowest and highest outputs settles it for all
    // of them when both agree. `first_high` then stays 0 and every output takes the `high` branch.
    const bool low = again(0), high = again(~0ull);
    uint64_t first_high = 0; // the least output that answers as the highest does
    if (low != high) {
        uint64_t below = 0, at = ~0ull; // again(below) == low, again(at) == high
        // Each round halves the gap and keeps both ends on their own side, so about 64 rounds
        // leave two neighbouring outputs. The upper one is the threshold.
        while (at - below > 1) {
            // Adding half the distance avoids the overflow that `below + at` could run into.
            const uint64_t middle = below + (at - below) / 2;
            (again(middle) == high ? at : below) = middle;
        }
        first_high = at;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t u = gmr__random_step(random);
        // With L 0 and V 2, draws up to 0.5 give 1 ms or less and take no second step, while
        // larger ones take one.
        gmr__random_step_if(random, u >= first_high ? high : low);
        if (random_color) gmr__random_step(random);
    }
}

// Has to be the first pass of an entry. It assigns the flags outright, which clears what the
// slot's former particle left, and it saves the start of the source walk that later passes rewind
// to. Particles are handled in groups of four for the life kernel.
void gmr__spawn_particle_age(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_age");
    gmr_emitter_state* emitter = work->emitter;
    gmr_particle_soa* bank = work->particles;
    gmr_stage* stage = work->stage;
    gmr_random random = gmr__pass_random(work, gmr_stream_age, gmr_salt_age);
    const float* globals = work->effect_values;
    const float L = gmr__emitter_graph_value(emitter, gmr_graph_base_life) * globals[gmr_global_life];
    const float V = gmr__emitter_graph_value(emitter, gmr_graph_variation_life) * globals[gmr_global_life];

    gmr__source_walk walk;
    if (work->emission_type == gmr_emission_other_emitter && emitter->ribbon_source == gmr_INVALID) {
        walk = gmr__source_walk_of(work, false);
        // The source may have shrunk since the last step, so a cursor past its end goes back to
        // the first location.
        if (walk.cursor && *walk.cursor >= (float)walk.size) *walk.cursor = 0.0f;
        // Copied before the loop below moves the cursor; the velocity and size passes restore from
        // this copy.
        emitter->grid_cursor[1] = emitter->grid_cursor[0];
    } else if (work->emission_type == gmr_emission_spawn_on_ribbon) {
        // The step's first segment is known before the emission pass runs: every pass of the
        // entry starts its walk there and sees the same segment for the same particle.
        emitter->grid_cursor[1] = (float)gmr__ribbon_source_start(work);
        walk = gmr__source_walk_of(work, true);
    }
    const bool from_source = walk.active();
    const gmr_graph* factor_life = from_source ? gmr__emitter_graph(emitter, gmr_graph_factor_life) : nullptr;
    const gmr_graph* factor_intensity = from_source ? gmr__emitter_graph(emitter, gmr_graph_factor_intensity) : nullptr;
    const bool loop_life = gmr__spawn_loop_life(work);
    // At least 1 ms, so that the kernel never divides by a loop lifetime of zero.
    const float loop_lifetime = fmaxf(stage->loop_lifetime, 1.0f);
    const bool random_color = (emitter->state_flags & gmr_state_random_color) != 0;
    const float frame = work->frame_length;
    // A slice spreads the whole spawn over the step, from its first particle's age on.
    const uint32_t total = work->streams ? work->spawn_total : work->spawn_amount;
    // Ages are spaced evenly over the frame: 4 particles in a 16 ms frame start at 0, 4, 8 and 12
    // ms. A total of zero avoids the division.
    const float step = total ? frame / (float)total : 0.0f;

    float t = work->streams ? work->first_age : 0.0f;
    uint32_t uid = work->uid_base;
    alignas(16) float age[4], lifetime[4], inverse[4], fraction[4];
    uint32_t slots[4];
    for (uint32_t first = 0; first < work->spawn_amount; first += 4) {
        uint32_t lanes = work->spawn_amount - first < 4 ? work->spawn_amount - first : 4;
        // Every lane gets a valid divisor first. With 6 particles the second group uses two lanes,
        // and the other two divide 0 by 1 and are not stored.
        for (uint32_t l = 0; l < 4; ++l) age[l] = 0.0f, lifetime[l] = 1.0f;
        for (uint32_t l = 0; l < lanes; ++l) {
            uint32_t slot = slots[l] = gmr__bank_slot(work, first + l);
            bank->flags[slot] = gmr_particle_life_started;
            age[l] = t;
            t = t + step;
            // The counter runs on from `uid_base` and may wrap, which is well defined for unsigned
            // numbers.
            bank->uid[slot] = gmr__hash_uid(uid++);
            float T;
            if (loop_life) {
                // A looping life takes no lifetime draw from the stream at all.
                T = loop_lifetime;
            } else {
                T = gmr__draw_lifetime(&random, L, V);
            }
            if (from_source) {
                // Taken once per particle and used for both factors, because a second call would
                // move on to the next source location.
                float x = walk.next();
                // The scaled life is kept to at least one frame. A life of 500 ms with a factor of
                // 0.01 would be 5 ms, and becomes 16 in a 16 ms frame.
                T = fmaxf(gmr__two_node_factor(factor_life, x) * T, frame);
                bank->intensity_factor[slot] = gmr__two_node_factor(factor_intensity, x);
            } else {
                bank->intensity_factor[slot] = 1.0f;
            }
            // Drawn after the lifetime, the order that `gmr__walk_lifetime_draws` counts on.
            if (random_color) bank->random_color[slot] = gmr__random_unit(&random);
            lifetime[l] = T;
        }
        gmr__spawn_life4<gmr_float4>(age, lifetime, inverse, fraction);
        // Only the used lanes are written back, as `slots` is not set for the others.
        for (uint32_t l = 0; l < lanes; ++l) {
            bank->age[slots[l]] = age[l];
            bank->inverse_max_age[slots[l]] = inverse[l];
            bank->life_fraction[slots[l]] = fraction[l];
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Velocity and weight
//-----------------------------------------------------------------------------

void gmr__spawn_particle_velocity(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_velocity");
    gmr_particle_soa* bank = work->particles;
    const float velocity = work->effect_values[gmr_global_velocity];
    // Rewinds the walk, so each particle reads the life fraction that also shaped its lifetime.
    gmr__source_walk walk = gmr__source_walk_of(work, true);
    const gmr_graph* factor = walk.active() ? gmr__emitter_graph(work->emitter, gmr_graph_factor_velocity) : nullptr;
    for (uint32_t i = 0; i < work->spawn_amount; ++i) {
        uint32_t slot = gmr__bank_slot(work, i);
        // `next()` is called for every particle of an active walk, even when the factor graph is
        // missing, so the cursor stays in step.
        bank->base_velocity[slot] = walk.active() ? velocity * gmr__two_node_factor(factor, walk.next()) : velocity;
    }
}

void gmr__spawn_particle_weight(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_weight");
    gmr_emitter_state* emitter = work->emitter;
    gmr_particle_soa* bank = work->particles;
    gmr_random random = gmr__pass_random(work, gmr_stream_weight, gmr_salt_weight);
    const float global = work->effect_values[gmr_global_weight];
    const float B = gmr__emitter_graph_value(emitter, gmr_graph_base_weight) * global;
    const float V = gmr__emitter_graph_value(emitter, gmr_graph_variation_weight) * global;
    const bool varies = gmr__weight_varies(B, V);
    for (uint32_t i = 0; i < work->spawn_amount; ++i) {
        uint32_t slot = gmr__bank_slot(work, i);
        float weight = B;
        // A base weight of 0 switches weight off altogether, whatever the variation. Otherwise the
        // result lies within V on either side of B: 10 with a variation of 2 and a draw of 0.25
        // gives 11. Without variation no number is drawn.
        if (B == 0.0f)
            weight = 0.0f;
        else if (varies)
            weight = B + V - gmr__random_unit(&random) * 2.0f * V;
        bank->base_weight[slot] = weight;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Noise and motion randomness
//-----------------------------------------------------------------------------

void gmr__spawn_particle_noise(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_noise");
    gmr_emitter_state* emitter = work->emitter;
    gmr_particle_soa* bank = work->particles;
    const gmr_emitter_properties* properties = work->emitter_properties;
    gmr_random random = gmr__pass_random(work, gmr_stream_noise, gmr_salt_noise);
    const float resolution = gmr__emitter_graph_value(emitter, gmr_graph_variation_noise_resolution);
    // Emitter age is in milliseconds, and the noise steps below are applied per second.
    const float seconds = emitter->age / 1000.0f;
    const float offset = work->stage->effect_states.data[work->effect_index].noise_base_offset;
    const float variation = properties->noise_offset_variation;
    for (uint32_t i = 0; i < work->spawn_amount; ++i) {
        uint32_t slot = gmr__bank_slot(work, i);
        // Each axis has its own draw. A draw of 0.5, a variation of 10, an offset of 3, an age of
        // 2 seconds and a step of 0.5 give 5 + 3 + 1 = 9, so the sampled place drifts as the
        // emitter gets older.
        bank->noise_offset_x[slot] = gmr__random_unit(&random) * variation + offset + seconds * properties->base_noise_step_x;
        bank->noise_offset_y[slot] = gmr__random_unit(&random) * variation + offset + seconds * properties->base_noise_step_y;
        bank->noise_offset_z[slot] = gmr__random_unit(&random) * variation + offset + seconds * properties->base_noise_step_z;
        // The small addition keeps the resolution above zero when the graph gives 0.
        bank->noise_resolution[slot] = resolution + 0.01f;
    }
}

// Takes the place of the noise pass when only white noise is in use. It draws nothing at random
// and clears the offsets, so nothing is left over from the slot's former particle.
void gmr__spawn_particle_motion_randomness(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_motion_randomness");
    gmr_particle_soa* bank = work->particles;
    const float resolution = gmr__emitter_graph_value(work->emitter, gmr_graph_variation_noise_resolution) + 0.01f;
    for (uint32_t i = 0; i < work->spawn_amount; ++i) {
        uint32_t slot = gmr__bank_slot(work, i);
        bank->noise_offset_x[slot] = bank->noise_offset_y[slot] = bank->noise_offset_z[slot] = 0.0f;
        bank->noise_resolution[slot] = resolution;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Image frame, size and spin
//-----------------------------------------------------------------------------

void gmr__spawn_particle_image_frame(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_image_frame");
    gmr_emitter_state* emitter = work->emitter;
    gmr_particle_soa* bank = work->particles;
    gmr_random random = gmr__pass_random(work, gmr_stream_image_frame, gmr_salt_image_frame);
    // An emitter without a shape counts as having no frames, which rules out a random start below.
    const float frames = emitter->shape ? emitter->shape->frame_count : 0.0f;
    const bool random_start = (emitter->state_flags & gmr_state_image_random_start_frame) && frames > 1.0f;
    const float start = work->emitter_properties->image_start_frame;
    for (uint32_t i = 0; i < work->spawn_amount; ++i) {
        uint32_t slot = gmr__bank_slot(work, i);
        bank->sprite_index[slot] = 0xFFFFFFFFu;
        // The start may fall between two frames: 8 frames and a draw of 0.6 give 4.8.
        bank->image_frame[slot] = random_start ? gmr__random_unit(&random) * frames : start;
    }
}

void gmr__spawn_particle_size(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_size");
    gmr_emitter_state* emitter = work->emitter;
    gmr_particle_soa* bank = work->particles;
    gmr_random random = gmr__pass_random(work, gmr_stream_size, gmr_salt_size);
    const float* globals = work->effect_values;
    const float gw = globals[gmr_global_width], gh = globals[gmr_global_height];
    // A uniform emitter takes its height from the base width and shares one random draw between
    // both axes.
    const bool uniform = (emitter->property_flags & gmr_property_base_uniform_size) != 0;
    const float base_width = gmr__emitter_graph_value(emitter, gmr_graph_base_width);
    // With a base width of 10 and global scales of 2 and 3, W is 20. A uniform height is then 30,
    // or 20 when the effect asks for global uniform size.
    const float W = base_width * gw;
    float H;
    if (!uniform)
        H = gmr__emitter_graph_value(emitter, gmr_graph_base_height) * gh;
    else
        H = base_width * ((work->effect_flags & gmr_effect_global_uniform_size) ? gw : gh);
    // The width variation is scaled by the global here, while the height variation is scaled
    // later, where it is used.
    const float VW = gmr__emitter_graph_value(emitter, gmr_graph_variation_width) * gw;
    const float VH = gmr__emitter_graph_value(emitter, gmr_graph_variation_height);
    gmr__source_walk walk = gmr__source_walk_of(work, true);
    const gmr_graph* factor = walk.active() ? gmr__emitter_graph(emitter, gmr_graph_factor_size) : nullptr;
    for (uint32_t i = 0; i < work->spawn_amount; ++i) {
        uint32_t slot = gmr__bank_slot(work, i);
        float r1 = gmr__random_unit(&random);
        float width, height;
        if (!uniform) {
            // The second draw exists only for separate axes, so the two modes take different
            // numbers of draws from the stream.
            float r2 = gmr__random_unit(&random);
            height = H + r2 * VH * gh;
            width = W + r1 * VW;
        } else {
            width = W + r1 * VW;
            // The width's variation is added to the height as well, so both grow by the same
            // amount. W 20, H 30, a variation of 4 and a draw of 0.5 give 22 by 32.
            height = H + r1 * VW;
        }
        if (walk.active()) {
            // One factor for both axes keeps the proportions, and calling `next()` once keeps the
            // walk at one location per particle.
            float f = gmr__two_node_factor(factor, walk.next());
            width *= f;
            height *= f;
        }
        bank->base_size_x[slot] = width;
        bank->base_size_y[slot] = height;
    }
}

void gmr__spawn_particle_spin(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_spin");
    gmr_emitter_state* emitter = work->emitter;
    gmr_particle_soa* bank = work->particles;
    gmr_random random = gmr__pass_random(work, gmr_stream_spin, gmr_salt_spin);
    const float* globals = work->effect_values;
    const float roll = gmr__emitter_graph_value(emitter, gmr_graph_base_roll_spin) * globals[gmr_global_roll_spin];
    const float pitch = gmr__emitter_graph_value(emitter, gmr_graph_base_pitch_spin) * globals[gmr_global_pitch_spin];
    const float yaw = gmr__emitter_graph_value(emitter, gmr_graph_base_yaw_spin) * globals[gmr_global_yaw_spin];
    const float vr = gmr__emitter_graph_value(emitter, gmr_graph_variation_roll_spin) * globals[gmr_global_roll_spin];
    const float vp = gmr__emitter_graph_value(emitter, gmr_graph_variation_pitch_spin) * globals[gmr_global_pitch_spin];
    const float vy = gmr__emitter_graph_value(emitter, gmr_graph_variation_yaw_spin) * globals[gmr_global_yaw_spin];
    const bool free_rotation = (emitter->control_flags & gmr_control_billboard_3d) != 0;
    // Without motion properties no bit is set, and every start angle is random.
    const uint32_t setting = work->motion_properties ? work->motion_properties->angle_setting : 0;
    // A set bit gives the exact offset and takes no draw. Otherwise the angle is a random share of
    // it, from 0 up to the offset.
    auto angle = [&](uint32_t bit, float offset) {
        return (setting & bit) ? offset : gmr__random_unit(&random) * offset;
    };
    for (uint32_t i = 0; i < work->spawn_amount; ++i) {
        uint32_t slot = gmr__bank_slot(work, i);
        // The same spread as for the weight: from `roll - vr` to `roll + vr`.
        bank->spin_roll[slot] = roll + vr - gmr__random_unit(&random) * 2.0f * vr;
        if (free_rotation) {
            bank->spin_yaw[slot] = yaw + vy - gmr__random_unit(&random) * 2.0f * vy;
            bank->spin_pitch[slot] = pitch + vp - gmr__random_unit(&random) * 2.0f * vp;
            // The angles are drawn in separate statements because C++ does not fix the order in
            // which function arguments are evaluated. Inside the call below, the draws could be
            // handed to different axes on different compilers.
            float a_pitch = angle(0x40, emitter->angle_offset_pitch);
            float a_yaw = angle(0x80, emitter->angle_offset_yaw);
            float a_roll = angle(0x4, emitter->angle_offset);
            bank->rotations[slot] = gmr__pack_rotations(a_pitch, a_yaw, a_roll);
        } else {
            float a_roll = angle(0x4, emitter->angle_offset);
            // Here the slot holds the plain bits of a float roll, not packed angles, so a reader
            // has to look at the same control flag to know which form it finds. The copy avoids
            // aliasing the field as a float.
            memcpy(&bank->rotations[slot], &a_roll, sizeof(a_roll));
        }
    }
}

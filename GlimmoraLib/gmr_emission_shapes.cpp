// gmr_emission_shapes.cpp - where new particles start: the point, area, line, ellipse, cylinder
// and icosphere passes, the emission direction, and the four-lane placement kernel they share.
//
// Index
//   [SECTION] Placement kernel
//   [SECTION] Common frame
//   [SECTION] Point and line
//   [SECTION] Area
//   [SECTION] Ellipse, cylinder and icosphere
//   [SECTION] Emission direction

#include "gmr_spawn_internal.h"

#include <math.h>

//-----------------------------------------------------------------------------
// [SECTION] Placement kernel
//-----------------------------------------------------------------------------

template <class F4>
void gmr__place_spawn_points4(const gmr_spawn_placement* placement, const float* px, const float* py, const float* pz,
                              const float* tau, float* out_x, float* out_y, float* out_z)
{
    // An F4 value to hand to the load and splat helpers, so that one body serves both lane types
    // instantiated below.
    const F4 zero{};
    const F4 two = gmr__f4_const<F4>(2.0f);
    const gmr_quaternion q = placement->rotation;
    const F4 qw = gmr__f4_splat(zero, q.w), qx = gmr__f4_splat(zero, q.x);
    const F4 qy = gmr__f4_splat(zero, q.y), qz = gmr__f4_splat(zero, q.z);
    // The handle is added before the turn and the scale, so it swings and grows with the point.
    // The emitter's own position is added after both and stays unscaled.
    F4 x = gmr__f4_add(gmr__f4_load(zero, px), gmr__f4_splat(zero, placement->handle.x));
    F4 y = gmr__f4_add(gmr__f4_load(zero, py), gmr__f4_splat(zero, placement->handle.y));
    F4 z = gmr__f4_add(gmr__f4_load(zero, pz), gmr__f4_splat(zero, placement->handle.z));
    // The turn of gmr_QuaternionRotateVec3, the same products in the same order.
    F4 tx = gmr__f4_sub(gmr__f4_add(gmr__f4_mul(qw, x), gmr__f4_mul(qz, y)), gmr__f4_mul(qy, z));
    // The two rounds of products assume a unit quaternion. With w and y both 0.7071 the point (1,
    // 0, 0) gives t = (0.7071, 0, 0.7071) and lands on (0, 0, 1), so a quarter turn about y
    // carries +x to +z. Flipping one sign would turn the other way.
    F4 ty = gmr__f4_sub(gmr__f4_add(gmr__f4_mul(qw, y), gmr__f4_mul(qx, z)), gmr__f4_mul(qz, x));
    F4 tz = gmr__f4_sub(gmr__f4_add(gmr__f4_mul(qw, z), gmr__f4_mul(qy, x)), gmr__f4_mul(qx, y));
    F4 rx = gmr__f4_add(x, gmr__f4_mul(two, gmr__f4_sub(gmr__f4_mul(qz, ty), gmr__f4_mul(qy, tz))));
    F4 ry = gmr__f4_add(y, gmr__f4_mul(two, gmr__f4_sub(gmr__f4_mul(qx, tz), gmr__f4_mul(qz, tx))));
    F4 rz = gmr__f4_add(z, gmr__f4_mul(two, gmr__f4_sub(gmr__f4_mul(qy, tx), gmr__f4_mul(qx, ty))));
    const F4 scale = gmr__f4_splat(zero, placement->scale);
    const F4 t = gmr__f4_load(zero, tau);
    // The emitter's position is blended over the step: tau 0 uses the captured position, tau 1 the
    // current one. With captured x 10, world x 20 and tau 0.25, a point at local 0 lands at 7.5 +
    // 5 = 12.5, which keeps a moving emitter's particles spread along its way instead of in a
    // clump.
    const F4 u = gmr__f4_sub(gmr__f4_const<F4>(1.0f), t);
    auto place = [&](F4 r, float captured, float world) {
        F4 from = gmr__f4_mul(u, gmr__f4_splat(zero, captured));
        F4 to = gmr__f4_mul(t, gmr__f4_splat(zero, world));
        return gmr__f4_add(gmr__f4_add(gmr__f4_mul(r, scale), from), to);
    };
    gmr__f4_store(out_x, place(rx, placement->captured.x, placement->world.x));
    gmr__f4_store(out_y, place(ry, placement->captured.y, placement->world.y));
    gmr__f4_store(out_z, place(rz, placement->captured.z, placement->world.z));
}

// The template body lives in this source file, so each lane type used from elsewhere needs an
// explicit instance here to link.
template void gmr__place_spawn_points4<gmr_float4>(const gmr_spawn_placement*, const float*, const float*, const float*,
                                                   const float*, float*, float*, float*);
#if GMR_SIMD_SSE2
template void gmr__place_spawn_points4<gmr_float4_scalar>(const gmr_spawn_placement*, const float*, const float*,
                                                          const float*, const float*, float*, float*, float*);
#endif

//-----------------------------------------------------------------------------
// [SECTION] Common frame
//-----------------------------------------------------------------------------

static gmr_spawn_placement gmr__placement_of(const gmr_spawn_work_entry* work)
{
    // The result is a plain copy, so a pass may change its own placement, as the point pass does,
    // without touching the emitter.
    const gmr_emitter_state* emitter = work->emitter;
    return gmr_spawn_placement{emitter->rotation, emitter->handle, emitter->captured_position, emitter->world_position,
                               work->overall_scale};
}

// Runs a position pass: `local` gives the local point of new particle i (drawing from the pass's
// stream in particle order), and unless `place` is false the points are put in the world four at a
// time at their spawn times within the step.
template <class Local>
static void gmr__run_position_pass(gmr_spawn_work_entry* work, bool place, Local local)
{
    gmr_particle_soa* bank = work->particles;
    const gmr_spawn_placement placement = gmr__placement_of(work);
    // Aligned to 16 bytes to suit four-float vector loads and stores.
    alignas(16) float px[4], py[4], pz[4], tau[4];
    uint32_t slots[4];
    // New particles go in groups of four with a short last group: a spawn of 6 runs with 4 lanes,
    // then with 2.
    for (uint32_t first = 0; first < work->spawn_amount; first += 4) {
        uint32_t lanes = work->spawn_amount - first < 4 ? work->spawn_amount - first : 4;
        for (uint32_t l = 0; l < 4; ++l) {
            // Lanes past the end of a short group still go through the arithmetic, so their points
            // and times are given defined values. Their `slots` are left unset, which is why
            // `lanes` has to go along to the store.
            px[l] = py[l] = pz[l] = 0.0f;
            // The index counts from `spawn_first`, so a particle's time depends on its place in
            // the whole spawn rather than in this entry. With a first time of 0.1, an interval of
            // 0.1 and `spawn_first` 4, the second particle here gets 0.1 + 5 x 0.1 = 0.6. The sum
            // is made in double and narrowed at the end, so large indices keep their precision.
            tau[l] = (float)(work->first_spawn_time + (double)(work->spawn_first + first + l) * work->spawn_interval);
        }
        // `local` must run once per particle and in rising order: it draws from a random stream or
        // steps a cursor, and another order would hand the points to other particles. It also gets
        // the slot, for passes that store a direction beside the point.
        for (uint32_t l = 0; l < lanes; ++l) {
            slots[l] = gmr__bank_slot(work, first + l);
            gmr_vec3 p = local(first + l, slots[l]);
            px[l] = p.x, py[l] = p.y, pz[l] = p.z;
        }
        gmr__store_spawn_points4(bank, slots, lanes, &placement, place, px, py, pz, tau);
    }
}

// The passes use this to decide on placement: a relative emitter's particles keep their local
// points, so the world placement is skipped for them.
static inline bool gmr__relative(const gmr_emitter_state* emitter)
{
    return (emitter->state_flags & gmr_state_relative_position) != 0;
}

// A whole-number count of at least 1, for grid walks and random cells.
static inline float gmr__cell_count(float n)
{
    // 2.9 gives 2 and 0.4 gives 1. NaN fails the comparison and gives 1 too, so the walks have a
    // cell to wrap to whatever the property holds.
    float whole = truncf(n);
    return whole >= 1.0f ? whole : 1.0f;
}

static inline float gmr__random_cell(gmr_random* random, float n)
{
    // Takes exactly as many draws as gmr__cell_draws reports, none below one cell and one
    // otherwise. The two must change together, or counted streams drift from the ones the passes
    // use.
    float whole = truncf(n);
    // Written as a negated test so that NaN also leaves here, without a draw.
    if (!(whole >= 1.0f)) return 0.0f;
    // With n = 4.7 there are 4 cells, and a draw of 0.6 gives 2.4, hence cell 2.
    float cell = truncf(gmr__random_unit(random) * whole);
    return cell < whole ? cell : whole - 1.0f; // a draw that rounds to 1 stays on the grid
}

static inline void gmr__step_down(float* g, float n)
{
    *g -= 1.0f;
    // Stepping down from 0 wraps to the last cell, so a cursor that starts at 0 places its first
    // particle at n - 1.
    if (*g < 0.0f) *g = n - 1.0f;
}

static inline void gmr__step_up(float* g, float n)
{
    *g += 1.0f;
    // The test is >= rather than equality, so a cursor left beyond a grid that has since shrunk
    // comes back to 0.
    if (*g >= n) *g = 0.0f;
}

// The draws of one random cell: none on a grid of less than one cell.
static inline uint32_t gmr__cell_draws(float n) { return truncf(n) >= 1.0f ? 1u : 0u; }

// An area's grid in whole cells, and the walks over it: one step a particle, before the particle
// is placed going down and after it going up.
struct gmr__area_grid {
    // Whole numbers of at least 1 held as floats, which is what lets the walks compare cursors
    // with 0 and n - 1 exactly.
    float rows, columns, depth;
    // With open ends the first and last depth layers are walked as rings, like the layers between
    // them.
    bool open_ends;
};

static inline void gmr__area_fill_step_down(float* g, const gmr__area_grid& a)
{
    // Counts like an odometer, rows fastest and depth slowest, each wrap borrowing from the next
    // axis. On a 3 x 2 x 2 grid (0, 0, 0) steps to (2, 1, 1), the last cell, and from there to (1,
    // 1, 1).
    g[0] -= 1.0f;
    if (g[0] < 0.0f) g[0] = a.rows - 1.0f, g[1] -= 1.0f;
    if (g[1] < 0.0f) g[1] = a.columns - 1.0f, g[2] -= 1.0f;
    if (g[2] < 0.0f) g[2] = a.depth - 1.0f;
}

static inline void gmr__area_fill_step_up(float* g, const gmr__area_grid& a)
{
    // The same odometer running up: on a 3 x 2 x 2 grid (2, 1, 0) carries twice and becomes (0, 0,
    // 1).
    g[0] += 1.0f;
    if (g[0] >= a.rows) g[0] = 0.0f, g[1] += 1.0f;
    if (g[1] >= a.columns) g[1] = 0.0f, g[2] += 1.0f;
    if (g[2] >= a.depth) g[2] = 0.0f;
}

// The surface walk: every cell of the two end layers, only the ring of the layers between.
static inline float gmr__area_x_step(const float* g, const gmr__area_grid& a)
{
    // Depth 0 and depth - 1 are end layers, where cells inside the ring count as surface too.
    const bool end_layer = !a.open_ends && (g[2] == 0.0f || g[2] == a.depth - 1.0f);
    // Full rows are walked cell by cell on the end layers and along the first and last columns.
    // Elsewhere only the two edge cells of a row are on the surface.
    if (end_layer || g[1] == 0.0f || g[1] == a.columns - 1.0f) return 1.0f;
    // Jumps over the hollow middle: with 5 rows the step is 4, from 0 to 4, and the next one
    // overshoots and wraps to a new column. The floor of 1 matters for a single row, where a step
    // of 0 would leave the walk standing still.
    return fmaxf(a.rows - 1.0f, 1.0f);
}

static inline void gmr__area_surface_step_down(float* g, const gmr__area_grid& a)
{
    // The step is measured at the cell being left, before an index changes. A wrap puts the row on
    // rows - 1, an edge cell, so the jump over a hollow row lands on 0 and then leaves the row.
    g[0] -= gmr__area_x_step(g, a);
    if (g[0] < 0.0f) g[0] = a.rows - 1.0f, g[1] -= 1.0f;
    if (g[1] < 0.0f) g[1] = a.columns - 1.0f, g[2] -= 1.0f;
    if (g[2] < 0.0f) g[2] = a.depth - 1.0f;
}

static inline void gmr__area_surface_step_up(float* g, const gmr__area_grid& a)
{
    // Mirror of the walk down: wraps land on row 0, from where the jump over a hollow row reaches
    // rows - 1.
    g[0] += gmr__area_x_step(g, a);
    if (g[0] >= a.rows) g[0] = 0.0f, g[1] += 1.0f;
    if (g[1] >= a.columns) g[1] = 0.0f, g[2] += 1.0f;
    if (g[2] >= a.depth) g[2] = 0.0f;
}

static inline gmr__area_grid gmr__area_grid_of(const gmr_emitter_state* emitter, const gmr_emitter_properties* properties)
{
    // Both the area pass and gmr__walk_spawn_cursor take their grid from here, so a walked cursor
    // and a placed one wrap at the same cells.
    return gmr__area_grid{gmr__cell_count(properties->grid_rows), gmr__cell_count(properties->grid_columns),
                          gmr__cell_count(properties->grid_depth),
                          (emitter->property_flags & gmr_property_area_open_ends) != 0};
}

// A cylinder's grid walk: round the rows, then a column on.
static inline void gmr__cylinder_step_down(float* g, float rows, float columns)
{
    // Only the row wrap moves the column. On 8 rows and 3 columns (0, 0) steps to (7, 2).
    g[0] -= 1.0f;
    if (g[0] < 0.0f) g[0] = rows - 1.0f, gmr__step_down(&g[1], columns);
}

static inline void gmr__cylinder_step_up(float* g, float rows, float columns)
{
    // On 8 rows and 3 columns (7, 2) steps to (0, 0).
    g[0] += 1.0f;
    if (g[0] >= rows) g[0] = 0.0f, gmr__step_up(&g[1], columns);
}

// The icosphere's walk over its `n` points: the point the cursor names, then the next.
static inline uint32_t gmr__icosphere_step(float* cursor, uint32_t n)
{
    // The wrap is done on entry, not after the step, so the cursor may rest at n between calls. A
    // cursor that is NaN, negative or beyond a table that has become smaller restarts at point 0,
    // which also keeps the cast below in range. The caller must see to it that n is not 0.
    if (!(*cursor >= 0.0f) || *cursor >= (float)n) *cursor = 0.0f;
    const uint32_t index = (uint32_t)*cursor;
    *cursor += 1.0f;
    return index;
}

static const gmr_vector<gmr_vec3>* gmr__icosphere_table(const gmr_spawn_work_entry* work)
{
    // The tables are requested before the lookup, so callers need no setup of their own. The row
    // count picks the table, held to levels 0 to 5 by gmr__icosphere_level.
    gmr__make_icospheres();
    return &gmr_icosphere_points[gmr__icosphere_level(work->emitter_properties->grid_rows)];
}

// The start pass of a line used as a trajectory: a speed scale, and a rotation in a cone unless
// the pitch, yaw and range add up to nothing or the range is zero.
static uint32_t gmr__line_start_draws(const gmr_spawn_work_entry* work)
{
    // Must count what gmr__spawn_particle_line_start really draws: one value for the speed scale,
    // then three for the cone. A zero range is counted as taking nothing from the stream.
    const gmr_emitter_state* emitter = work->emitter;
    const float pitch = gmr__emitter_graph_value(emitter, gmr_graph_property_emission_pitch);
    const float yaw = gmr__emitter_graph_value(emitter, gmr_graph_property_emission_yaw);
    const float range = gmr__emitter_graph_value(emitter, gmr_graph_property_emission_range);
    return 1 + (pitch + yaw + range == 0.0f || range == 0.0f ? 0 : 3);
}

uint32_t gmr__shape_stream_salt(uint32_t emission_type)
{
    // These are the salts the passes below give to gmr__pass_random. They have to agree, or a
    // stream rebuilt from this answer would not be the one the pass draws from. A trajectory
    // line's start pass shares the line's salt.
    switch (emission_type) {
    case gmr_emission_area: return gmr_salt_area;
    case gmr_emission_line: return gmr_salt_line;
    case gmr_emission_ellipse: return gmr_salt_ellipse;
    case gmr_emission_cylinder: return gmr_salt_cylinder;
    case gmr_emission_icosphere: return gmr_salt_icosphere;
    case gmr_emission_path: return gmr_salt_path;
    default: return 0; // the point pass draws nothing
    }
}

bool gmr__shape_draws_per_particle(const gmr_spawn_work_entry* work, uint32_t* draws, bool* walk)
{
    *walk = false;
    // Every branch mirrors the draws of the matching pass, so particle i's draws begin at i times
    // the count when that count is fixed. A change to the order or number of draws in a pass has
    // to be repeated here.
    const gmr_emitter_state* emitter = work->emitter;
    const gmr_emitter_properties* properties = work->emitter_properties;
    const uint32_t flags = emitter->state_flags;
    const bool grid = (flags & gmr_state_spawn_on_grid) != 0, random_cells = (flags & gmr_state_grid_spawn_random) != 0;
    const bool fill = (flags & gmr_state_fill_area) != 0;
    // The raw properties are used, not the counts raised to 1, because an axis of less than one
    // cell takes no draw.
    const float R = properties->grid_rows, C = properties->grid_columns, D = properties->grid_depth;
    switch (work->emission_type) {
    case gmr_emission_point: *draws = 0; return true;
    case gmr_emission_line:
        // A line used as a trajectory starts its particles with a pass of its own.
        if (emitter->property_flags & gmr_property_use_path_as_trajectory)
            *draws = gmr__line_start_draws(work);
        else
            *draws = !grid ? 1 : random_cells ? gmr__cell_draws(C) : 0;
        return true;
    case gmr_emission_area:
        // Off the grid, filled and surface areas both take three. Random cells take one for each
        // axis of at least one cell, and one more for the face when not filled: a surface grid of
        // 4 x 4 x 0.5 takes 1 + 1 + 1 + 0 = 3.
        if (!grid)
            *draws = 3; // three coordinates, or a face and two
        else if (!random_cells)
            *draws = 0;
        else
            *draws = (fill ? 0 : 1) + gmr__cell_draws(R) + gmr__cell_draws(C) + gmr__cell_draws(D);
        return true;
    // An angle and a height, and for a filled shape the distance from the centre as well.
    case gmr_emission_ellipse: *draws = fill ? 3 : 2; return true;
    case gmr_emission_cylinder:
        // Filling is tested before the grid flags, as in the pass. `walk` reports that the number
        // of draws differs between particles, so a stream can only be moved on by repeating the
        // tries, as gmr__walk_cylinder_fill_draws does.
        if (fill) {
            // Points are drawn again until they fall inside.
            *draws = 0;
            *walk = true;
            return true;
        }
        *draws = !grid ? 2 : random_cells ? gmr__cell_draws(R) + gmr__cell_draws(C) : 0;
        return true;
    // The icosphere looks at the random flag alone, without asking for the grid flag. An empty
    // table takes no draws, since the pass then returns the centre before drawing.
    case gmr_emission_icosphere:
        *draws = (flags & gmr_state_grid_spawn_random) && gmr__icosphere_table(work)->current_size ? 1 : 0;
        return true;
    case gmr_emission_path: return gmr__path_draws_per_particle(work, draws);
    // False means the draws of this type are not known here, and `draws` is left unset.
    default: return false;
    }
}

void gmr__walk_spawn_cursor(const gmr_spawn_work_entry* work, float* g, uint32_t count)
{
    // Moves the cursor `g` on by `count` particles without placing them, one step each, using the
    // same step functions as the passes. Cases that leave `g` alone are those whose pass draws its
    // points or has no walk.
    const gmr_emitter_state* emitter = work->emitter;
    const gmr_emitter_properties* properties = work->emitter_properties;
    const uint32_t flags = emitter->state_flags;
    // Random cells do not follow from the particle before, so only an ordered grid has a cursor to
    // move.
    const bool grid = (flags & gmr_state_spawn_on_grid) != 0, walk = grid && !(flags & gmr_state_grid_spawn_random);
    const bool clockwise = (flags & gmr_state_grid_spawn_clockwise) != 0;
    switch (work->emission_type) {
    case gmr_emission_line: {
        // The start pass of a trajectory line puts its particles at the origin and does not use
        // the cursor.
        if (!walk || (emitter->property_flags & gmr_property_use_path_as_trajectory)) return;
        const float columns = gmr__cell_count(properties->grid_columns);
        // The pass steps before placing when going down and after when going up, but either way
        // once a particle, so `count` plain steps leave the same cursor. The line uses element 1
        // only.
        for (uint32_t i = 0; i < count; ++i) (clockwise ? gmr__step_up : gmr__step_down)(&g[1], columns);
        return;
    }
    case gmr_emission_area: {
        if (!walk) return;
        const gmr__area_grid a = gmr__area_grid_of(emitter, properties);
        const bool fill = (flags & gmr_state_fill_area) != 0;
        // The walk is chosen once, outside the loop, by the same fill and clockwise flags the area
        // pass reads.
        auto step = fill ? (clockwise ? gmr__area_fill_step_up : gmr__area_fill_step_down)
                         : (clockwise ? gmr__area_surface_step_up : gmr__area_surface_step_down);
        for (uint32_t i = 0; i < count; ++i) step(g, a);
        return;
    }
    case gmr_emission_cylinder: {
        // A filled cylinder takes its points from the random stream even with the grid flag set,
        // so there is no cursor to move.
        if (!walk || (flags & gmr_state_fill_area)) return;
        const float rows = gmr__cell_count(properties->grid_rows), columns = gmr__cell_count(properties->grid_columns);
        // The cylinder walks down when clockwise.
        for (uint32_t i = 0; i < count; ++i) (clockwise ? gmr__cylinder_step_down : gmr__cylinder_step_up)(g, rows, columns);
        return;
    }
    case gmr_emission_icosphere: {
        // As in the draw count, the grid flag is not consulted: an icosphere that is not random
        // walks its points in order.
        if (flags & gmr_state_grid_spawn_random) return;
        const uint32_t n = gmr__icosphere_table(work)->current_size;
        // The pass leaves the cursor alone when the table is empty, and the step needs a nonzero
        // count.
        if (n == 0) return;
        // The returned index is dropped; only the cursor's wrap and advance matter.
        for (uint32_t i = 0; i < count; ++i) gmr__icosphere_step(&g[0], n);
        return;
    }
    case gmr_emission_path: gmr__walk_path_place(work, &g[0], count); return;
    default: return;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Point and line
//-----------------------------------------------------------------------------

void gmr__spawn_particle_point(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_point");
    gmr_emitter_state* emitter = work->emitter;
    gmr_particle_soa* bank = work->particles;
    // A relative emitter's points are stored as plain zeros: no handle, scale or emitter position
    // goes into them here.
    if (gmr__relative(emitter)) {
        gmr__run_position_pass(work, false, [](uint32_t, uint32_t) { return gmr_vec3{0.0f, 0.0f, 0.0f}; });
        return;
    }
    // The placement is a local copy with its scale forced to 1, so the overall scale does not
    // stretch the handle offset of a point emitter as it does for the other shapes.
    gmr_spawn_placement placement = gmr__placement_of(work);
    placement.scale = 1.0f;
    // An auto-centred handle is cleared, leaving the blended emitter position as the whole result.
    if (emitter->state_flags & gmr_state_emitter_handle_auto_center) placement.handle = gmr_vec3{0.0f, 0.0f, 0.0f};
    // A zero step has no width to spread over: everything is made at its end.
    const float frame = work->frame_length;
    alignas(16) float zero[4] = {}, tau[4];
    for (uint32_t first = 0; first < work->spawn_amount; first += 4) {
        uint32_t lanes = work->spawn_amount - first < 4 ? work->spawn_amount - first : 4;
        uint32_t slots[4];
        // Covers both the unused lanes and a zero step, where 1 places the particle at the
        // emitter's current position.
        for (uint32_t l = 0; l < 4; ++l) tau[l] = 1.0f;
        for (uint32_t l = 0; l < lanes; ++l) {
            slots[l] = gmr__bank_slot(work, first + l);
            // The blend comes from the particle's age, so ages must be written before this pass
            // runs. With a step of 16 ms an age of 4 gives 0.75: the particle was born a quarter
            // into the step, and the emitter was a quarter of its way along.
            if (frame > 0.0f) tau[l] = 1.0f - bank->age[slots[l]] / frame;
        }
        // With local points of zero, the kernel is left with the turned handle and the emitter's
        // position.
        gmr__store_spawn_points4(bank, slots, lanes, &placement, true, zero, zero, zero, tau);
    }
}

void gmr__spawn_particle_line(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_line");
    gmr_emitter_state* emitter = work->emitter;
    const gmr_emitter_properties* properties = work->emitter_properties;
    gmr_random random = gmr__pass_random(work, gmr_stream_shape, gmr_salt_line);
    // The line runs along local y from 0 to h, and is not centred as the area is.
    const float h = emitter->emitter_size.y;
    const uint32_t flags = emitter->state_flags;
    const float columns = gmr__cell_count(properties->grid_columns);
    // Divides by the gaps, not the cells, so both ends are used: a height of 100 over 5 columns
    // gives 25, and cell 4 sits at 100. The floor of 1 avoids dividing by zero for a single
    // column.
    const float cell = h / fmaxf(properties->grid_columns - 1.0f, 1.0f);
    // Kept as a pointer so that each step is written back to the cursor and the walk carries on
    // across particles.
    float* gy = &gmr__spawn_cursor(work)[1];
    // Edge traversal, like a relative emitter, keeps the distance along the line as it is, without
    // the turn, scale and world offset.
    bool place = !gmr__relative(emitter) && !(emitter->property_flags & gmr_property_edge_traversal);
    gmr__run_position_pass(work, place, [&](uint32_t, uint32_t) {
        // A draw of 0 gives the far end h, and larger draws come down towards 0.
        if (!(flags & gmr_state_spawn_on_grid)) return gmr_vec3{0.0f, h - gmr__random_unit(&random) * h, 0.0f};
        if (flags & gmr_state_grid_spawn_random) {
            float g = gmr__random_cell(&random, properties->grid_columns);
            return gmr_vec3{0.0f, g * cell, 0.0f};
        }
        // Going down steps first and going up steps after placing. From a cursor at 0 with 3
        // columns, down gives 2, 1, 0 and up gives 0, 1, 2, so neither skips or repeats an end.
        if (!(flags & gmr_state_grid_spawn_clockwise)) gmr__step_down(gy, columns);
        gmr_vec3 p = {0.0f, *gy * cell, 0.0f};
        if (flags & gmr_state_grid_spawn_clockwise) gmr__step_up(gy, columns);
        return p;
    });
}

void gmr__spawn_particle_line_start(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_line_start");
    gmr_emitter_state* emitter = work->emitter;
    gmr_particle_soa* bank = work->particles;
    // The same stream and salt as the plain line pass. gmr__shape_draws_per_particle tells the two
    // apart by the trajectory flag.
    gmr_random random = gmr__pass_random(work, gmr_stream_shape, gmr_salt_line);
    const float pitch = gmr__emitter_graph_value(emitter, gmr_graph_property_emission_pitch);
    const float yaw = gmr__emitter_graph_value(emitter, gmr_graph_property_emission_yaw);
    const float range = gmr__emitter_graph_value(emitter, gmr_graph_property_emission_range);
    const float variation = gmr__emitter_graph_value(emitter, gmr_graph_variation_path_trajectory_scale);
    for (uint32_t i = 0; i < work->spawn_amount; ++i) {
        uint32_t slot = gmr__bank_slot(work, i);
        // The speed scale is drawn first, ahead of the cone, and starts from 1: a variation of 0.5
        // with a draw of 0.4 gives 1.2.
        bank->base_velocity[slot] = gmr__random_unit(&random) * variation + 1.0f;
        bank->position_x[slot] = bank->position_y[slot] = bank->position_z[slot] = 0.0f;
        // With no turn asked for, a constant orientation is stored and nothing is drawn.
        // gmr__line_start_draws makes the same test and must stay in step.
        if (pitch + yaw + range == 0.0f) {
            bank->orientation[slot] = 0x7FFF000000000000ull;
        } else {
            gmr_quaternion q = gmr__random_rotation_in_cone(&random, range, pitch, yaw, 0);
            bank->orientation[slot] = gmr__pack_orientation(q);
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Area
//-----------------------------------------------------------------------------

static const gmr_vec3 gmr__face_normals[6] = {{-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f},  {0.0f, -1.0f, 0.0f},
                                              {0.0f, 1.0f, 0.0f},  {0.0f, 0.0f, 1.0f},  {0.0f, 0.0f, -1.0f}};

static inline uint32_t gmr__random_face(gmr_random* random, bool open_ends)
{
    // The normals table lists the x faces, then the y faces, then the two z faces, so drawing from
    // only the first four leaves the ends open.
    float faces = open_ends ? 4.0f : 6.0f;
    // A draw of 0.5 picks face 3 of 6, or face 2 of 4. Each face is equally likely whatever its
    // area.
    uint32_t face = (uint32_t)(gmr__random_unit(random) * faces);
    // A draw that rounds up to 1 would index past the last face.
    return face < (uint32_t)faces ? face : (uint32_t)faces - 1;
}

void gmr__spawn_particle_area(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_area");
    gmr_emitter_state* emitter = work->emitter;
    gmr_particle_soa* bank = work->particles;
    const gmr_emitter_properties* properties = work->emitter_properties;
    gmr_random random = gmr__pass_random(work, gmr_stream_shape, gmr_salt_area);
    const float w = emitter->emitter_size.x, h = emitter->emitter_size.y, d = emitter->emitter_size.z;
    // Half sizes: the area is centred on the local origin and reaches from -a to a, -b to b and -c
    // to c.
    const float a = w * 0.5f, b = h * 0.5f, c = d * 0.5f;
    const float R = properties->grid_rows, C = properties->grid_columns, D = properties->grid_depth;
    const gmr__area_grid cells = gmr__area_grid_of(emitter, properties);
    const float rows = cells.rows, columns = cells.columns, depth = cells.depth;
    // Spacing between cells, with the outer cells on the faces: a width of 10 over 6 rows gives 2,
    // and cells 0 to 5 run from -5 to 5. An axis with one cell stays at its negative face.
    const float cx = w / fmaxf(R - 1.0f, 1.0f), cy = h / fmaxf(C - 1.0f, 1.0f), cz = d / fmaxf(D - 1.0f, 1.0f);
    const uint32_t flags = emitter->state_flags;
    const bool open_ends = cells.open_ends;
    const bool clockwise = (flags & gmr_state_grid_spawn_clockwise) != 0;
    float* g = gmr__spawn_cursor(work);
    // Reads the cursor at the moment it is called, so its place before or after a step decides
    // which cell the particle gets.
    auto cell_point = [&]() { return gmr_vec3{cx * g[0] - a, cy * g[1] - b, cz * g[2] - c}; };

    gmr__run_position_pass(work, !gmr__relative(emitter), [&](uint32_t, uint32_t slot) {
        if (!(flags & gmr_state_spawn_on_grid)) {
            // Filled points leave the particle's stored direction alone; only the surface branches
            // write a normal.
            if (flags & gmr_state_fill_area) {
                float x = a - gmr__random_unit(&random) * w;
                float y = b - gmr__random_unit(&random) * h;
                return gmr_vec3{x, y, c - gmr__random_unit(&random) * d};
            }
            // The face is drawn first and then two coordinates, three draws for any face, which
            // keeps the count per particle fixed.
            uint32_t face = gmr__random_face(&random, open_ends);
            float r1 = gmr__random_unit(&random), r2 = gmr__random_unit(&random);
            bank->direction[slot] = gmr__pack_spawn_direction(gmr__face_normals[face]);
            // The case numbers follow the order of gmr__face_normals: the fixed coordinate must
            // lie on the side the stored normal points to. The two draws fill the other axes.
            switch (face) {
            case 0: return gmr_vec3{-a, b - r1 * h, c - r2 * d};
            case 1: return gmr_vec3{a, b - r1 * h, c - r2 * d};
            case 2: return gmr_vec3{a - r1 * w, -b, c - r2 * d};
            case 3: return gmr_vec3{a - r1 * w, b, c - r2 * d};
            case 4: return gmr_vec3{a - r1 * w, b - r2 * h, c};
            default: return gmr_vec3{a - r1 * w, b - r2 * h, -c};
            }
        }
        if (flags & gmr_state_fill_area) {
            if (flags & gmr_state_grid_spawn_random) {
                // Random cells go through the cursor as well, because cell_point reads it.
                // Separate statements fix the draw order as rows, columns, depth.
                g[0] = gmr__random_cell(&random, R);
                g[1] = gmr__random_cell(&random, C);
                g[2] = gmr__random_cell(&random, D);
                return cell_point();
            }
            // As on the line, down steps before the cell is read and up after it, which
            // gmr__walk_spawn_cursor relies on being one step per particle.
            if (!clockwise) {
                gmr__area_fill_step_down(g, cells);
                return cell_point();
            }
            gmr_vec3 p = cell_point();
            gmr__area_fill_step_up(g, cells);
            return p;
        }
        // Surface cells of the grid.
        if (flags & gmr_state_grid_spawn_random) {
            // A whole cell is drawn on every axis and one coordinate is then pushed onto the
            // chosen face. Drawing the overwritten axis too keeps the number of draws independent
            // of the face.
            uint32_t face = gmr__random_face(&random, open_ends);
            g[0] = gmr__random_cell(&random, R);
            g[1] = gmr__random_cell(&random, C);
            g[2] = gmr__random_cell(&random, D);
            // Faces 4 and 5 are +z and -z in the normals table, so 4 takes the last depth layer
            // and the default the first.
            switch (face) {
            case 0: g[0] = 0.0f; break;
            case 1: g[0] = rows - 1.0f; break;
            case 2: g[1] = 0.0f; break;
            case 3: g[1] = columns - 1.0f; break;
            case 4: g[2] = depth - 1.0f; break;
            default: g[2] = 0.0f; break;
            }
            bank->direction[slot] = gmr__pack_spawn_direction(gmr__face_normals[face]);
            return cell_point();
        }
        // The surface walk.
        if (!clockwise) gmr__area_surface_step_down(g, cells);
        // The point is copied out here because the step up further down moves the cursor on.
        const gmr_vec3 p = cell_point();
        // Each axis adds -1 at its first cell, 1 at its last and 0 between, so edges and corners
        // get a diagonal: cell (0, 0, 0) of a larger grid gives (-1, -1, -1). An axis with one
        // cell gives -1, as the first test wins.
        auto normal = [](float v, float n) { return v == 0.0f ? -1.0f : (v == n - 1.0f ? 1.0f : 0.0f); };
        bank->direction[slot] =
            gmr__pack_spawn_direction(gmr_vec3{normal(g[0], rows), normal(g[1], columns), normal(g[2], depth)});
        // Must come after the normal, which is worked out from the cell the particle was placed
        // in.
        if (clockwise) gmr__area_surface_step_up(g, cells);
        return p;
    });
}

//-----------------------------------------------------------------------------
// [SECTION] Ellipse, cylinder and icosphere
//-----------------------------------------------------------------------------

void gmr__spawn_particle_ellipsoid(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_ellipsoid");
    gmr_emitter_state* emitter = work->emitter;
    gmr_random random = gmr__pass_random(work, gmr_stream_shape, gmr_salt_ellipse);
    const float size = gmr__emitter_graph_value(emitter, gmr_graph_property_arc_size);
    const float offset = gmr__emitter_graph_value(emitter, gmr_graph_property_arc_offset);
    // The arc is a band of angles measured from the +y pole and is kept within 0 to pi. An offset
    // of 2.5 with a size of 1 ends at pi instead of 3.5.
    const float theta0 = fminf(fmaxf(offset, 0.0f), GMR_PI);
    // An end that falls before the start collapses onto it, so all the points then share one
    // height on the shell.
    const float theta1 = offset + size >= theta0 ? fminf(GMR_PI, offset + size) : theta0;
    // Heights are drawn evenly between the cosines rather than the angles, which covers a sphere
    // evenly; equal steps of angle would crowd the poles. The full arc gives c0 = 1 and c1 = -1.
    const float c0 = cosf(theta0), c1 = cosf(theta1);
    const float hw = emitter->emitter_size.x * 0.5f, hh = emitter->emitter_size.y * 0.5f;
    const float hd = emitter->emitter_size.z * 0.5f;
    const bool fill = (emitter->state_flags & gmr_state_fill_area) != 0;
    gmr__run_position_pass(work, !gmr__relative(emitter), [&](uint32_t, uint32_t) {
        // The angle round y comes first, then the height, then the fill radius: the order
        // gmr__shape_draws_per_particle counts.
        float phi = gmr__random_unit(&random) * GMR_TWO_PI;
        float u = c0 - gmr__random_unit(&random) * (c0 - c1);
        // Rounding can take u a little past 1, and the clamp keeps the square root from turning
        // that into NaN.
        float q = sqrtf(fmaxf(0.0f, 1.0f - u * u));
        // The cube root spreads a sphere's points evenly through its volume: a draw of 0.125 gives
        // half the radius, and half the radius holds an eighth of the volume. A shell makes no
        // third draw.
        float k = fill ? cbrtf(gmr__random_unit(&random)) : 1.0f;
        return gmr_vec3{hw * k * q * cosf(phi), hh * k * u, hd * k * q * sinf(phi)};
    });
}

// Whether x and z in the w x d box fall outside the ellipse within it; a zero radius gives NaN,
// which counts as inside.
static inline bool gmr__outside_cylinder(float x, float z, float w, float d)
{
    // In a 10 x 10 box the corner point (9, 9) gives 0.8 on both axes, and 0.64 + 0.64 = 1.28 is
    // outside.
    float ex = (x - w * 0.5f) / (w * 0.5f), ez = (z - d * 0.5f) / (d * 0.5f);
    return ex * ex + ez * ez > 1.0f;
}

// A point of the filled cylinder in the w x h x d box: x and z drawn again until they fall inside
// its ellipse.
static inline gmr_vec3 gmr__cylinder_fill_point(gmr_random* random, float w, float h, float d)
{
    // Three draws for the first try, in the order x, y, z.
    float x = w - gmr__random_unit(random) * w;
    float y = h - gmr__random_unit(random) * h;
    float z = d - gmr__random_unit(random) * d;
    // Only x and z are drawn again, so a particle takes 3 draws plus 2 for every miss. With a zero
    // width or depth the test is NaN, which counts as inside and lets the loop end.
    while (gmr__outside_cylinder(x, z, w, d)) {
        x = w - gmr__random_unit(random) * w;
        z = d - gmr__random_unit(random) * d;
    }
    // x and z are centred on the axis, while y stays between 0 and h: the cylinder stands on its
    // local origin.
    return gmr_vec3{x - w * 0.5f, y, z - d * 0.5f};
}

void gmr__walk_cylinder_fill_draws(const gmr_spawn_work_entry* work, gmr_random* random, uint32_t count)
{
    // The pass's own tries, the point dropped. Most land (an ellipse fills most of its box), so
    // the branch on the outcome guesses well: cheaper than a walk without it, whose next draw would
    // wait on each try's test.
    const gmr_vec3 size = work->emitter->emitter_size;
    // Calling the pass's own function leaves `random` exactly where the pass would after `count`
    // particles, however many tries each one takes.
    for (uint32_t i = 0; i < count; ++i) gmr__cylinder_fill_point(random, size.x, size.y, size.z);
}

void gmr__spawn_particle_cylinder(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_cylinder");
    gmr_emitter_state* emitter = work->emitter;
    const gmr_emitter_properties* properties = work->emitter_properties;
    gmr_random random = gmr__pass_random(work, gmr_stream_shape, gmr_salt_cylinder);
    const float size = gmr__emitter_graph_value(emitter, gmr_graph_property_arc_size);
    const float offset = gmr__emitter_graph_value(emitter, gmr_graph_property_arc_offset);
    const float R = properties->grid_rows, C = properties->grid_columns;
    const float rows = gmr__cell_count(R), columns = gmr__cell_count(C);
    const float w = emitter->emitter_size.x, h = emitter->emitter_size.y, d = emitter->emitter_size.z;
    // The angle divides by the rows and the height by the gaps between columns. A full turn over 4
    // rows gives quarter turns, with no row doubled at the seam, while the height has a ring at
    // both 0 and h.
    const float alpha = size / fmaxf(R, 1.0f), beta = h / fmaxf(C - 1.0f, 1.0f);
    const uint32_t flags = emitter->state_flags;
    float* g = gmr__spawn_cursor(work);
    gmr__run_position_pass(work, !gmr__relative(emitter), [&](uint32_t, uint32_t) {
        // Filling wins over the grid flags; the draw count and the cursor walk depend on that same
        // precedence.
        if (flags & gmr_state_fill_area) return gmr__cylinder_fill_point(&random, w, h, d);
        if (flags & gmr_state_spawn_on_grid) {
            gmr_vec3 p;
            auto grid_point = [&]() {
                // Angle 0 is on +x, and the negated sine takes a quarter turn to -z.
                float theta = g[0] * alpha + offset;
                return gmr_vec3{cosf(theta) * w * 0.5f, g[1] * beta, -sinf(theta) * d * 0.5f};
            };
            if (flags & gmr_state_grid_spawn_random) {
                g[0] = gmr__random_cell(&random, R);
                g[1] = gmr__random_cell(&random, C);
                p = grid_point();
            } else if (flags & gmr_state_grid_spawn_clockwise) {
                // The clockwise flag here goes with stepping down before placing, the reverse of
                // the line and the area. gmr__walk_spawn_cursor has the same reversal.
                gmr__cylinder_step_down(g, rows, columns);
                p = grid_point();
            } else {
                p = grid_point();
                gmr__cylinder_step_up(g, rows, columns);
            }
            return p;
        }
        // Angle first, then height, two draws. The angle covers the arc from `offset` to `offset +
        // size`.
        float theta = gmr__random_unit(&random) * size + offset;
        float y = gmr__random_unit(&random) * h;
        return gmr_vec3{cosf(theta) * w * 0.5f, y, -sinf(theta) * d * 0.5f};
    });
}

uint32_t gmr__icosphere_level(float rows)
{
    // Negated so that NaN, like any value below 1, gives level 0.
    if (!(rows >= 1.0f)) return 0;
    // The upper limit is applied before the cast, so a huge row count cannot overflow it. 3.7
    // gives level 3.
    return rows >= 5.0f ? 5u : (uint32_t)rows;
}

static void gmr__spawn_icosphere_points(gmr_spawn_work_entry* work, bool random_points)
{
    gmr_emitter_state* emitter = work->emitter;
    gmr_random random = gmr__pass_random(work, gmr_stream_shape, gmr_salt_icosphere);
    const gmr_vector<gmr_vec3>* table = gmr__icosphere_table(work);
    const uint32_t n = table->current_size;
    // Scaling by half the size on each axis lets one table of points serve emitters of any
    // proportions.
    const gmr_vec3 half = {emitter->emitter_size.x * 0.5f, emitter->emitter_size.y * 0.5f, emitter->emitter_size.z * 0.5f};
    float* cursor = &gmr__spawn_cursor(work)[0];
    gmr__run_position_pass(work, !gmr__relative(emitter), [&](uint32_t, uint32_t) {
        // Without a table (memory ran out) the points collapse onto the centre.
        if (n == 0) return gmr_vec3{0.0f, 0.0f, 0.0f};
        uint32_t index;
        if (random_points) {
            index = (uint32_t)(gmr__random_unit(&random) * (float)n);
            // A draw that rounds up to n would read past the end of the table.
            if (index >= n) index = n - 1;
        } else {
            // The walk goes on from the cursor left by the previous particle and wraps after the
            // last point.
            index = gmr__icosphere_step(cursor, n);
        }
        const gmr_vec3 p = table->data[index];
        return gmr_vec3{half.x * p.x, half.y * p.y, half.z * p.z};
    });
}

void gmr__spawn_particle_icosphere(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_icosphere");
    gmr__spawn_icosphere_points(work, false);
}

void gmr__spawn_particle_icosphere_random(gmr_work_queue*, gmr_spawn_work_entry* work)
{
    GMR_PROFILE_ZONE("gmr__spawn_particle_icosphere_random");
    gmr__spawn_icosphere_points(work, true);
}

//-----------------------------------------------------------------------------
// [SECTION] Emission direction
//-----------------------------------------------------------------------------

static gmr_vec3 gmr__normalised_or_self(gmr_vec3 v)
{
    // A zero or NaN length returns the vector unchanged instead of dividing by it, so the result
    // is not always of unit length.
    float length = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > 0.0f)) return v;
    return gmr_vec3{v.x / length, v.y / length, v.z / length};
}

// The direction turned by the emission pitch and yaw, and by the emitter's rotation when it is
// taken in the emitter's frame of a placed (not relative) emitter.
static gmr_vec3 gmr__turn_emission_direction(const gmr_emission_direction_setup* setup, gmr_vec3 d, bool emitter_relative,
                                             const gmr_emitter_state* emitter)
{
    // Pitch turns about x first, then yaw about y. Straight up with a pitch of 90 degrees becomes
    // (0, 0, 1), and a yaw of 90 degrees then takes it to (-1, 0, 0).
    const float cp = setup->cos_pitch, sp = setup->sin_pitch, cy = setup->cos_yaw, sy = setup->sin_yaw;
    float y1 = d.y * cp - d.z * sp;
    float t = d.z * cp + d.y * sp;
    d = gmr_vec3{d.x * cy - t * sy, y1, t * cy + d.x * sy};
    // For a relative emitter the direction stays in the emitter's frame, so its rotation is left
    // out here.
    if (emitter_relative && !setup->relative) d = gmr_QuaternionRotateVec3(emitter->rotation, d);
    return d;
}

gmr_emission_direction_setup gmr__emission_direction_setup(const gmr_emitter_state* emitter, float pitch, float yaw)
{
    // Gathers what is the same for all particles of a pass, so the graph lookups, sines and
    // cosines are done once. Zeroing leaves `toggle` null, which makes the alternating mode use
    // the emitter's own toggle unless the caller sets another.
    gmr_emission_direction_setup setup = {};
    setup.relative = gmr__relative(emitter);
    setup.handle = emitter->handle;
    setup.size = emitter->emitter_size;
    setup.world = emitter->world_position;
    setup.range = gmr__emitter_graph_value(emitter, gmr_graph_property_emission_range);
    const gmr_effect_library* library = emitter->library;
    // A missing library or an index out of range gives null, and the emitter then falls back to
    // type 0 and direction mode 3.
    const gmr_emitter_properties* properties = library && emitter->emitter_properties < library->emitter_properties.current_size
                                                   ? &library->emitter_properties.data[emitter->emitter_properties]
                                                   : nullptr;
    const gmr_emitter_motion_properties* motion = library && emitter->motion_properties < library->motion_properties.current_size
                                                      ? &library->motion_properties.data[emitter->motion_properties]
                                                      : nullptr;
    setup.type = properties ? properties->emission_type : 0;
    // Types past the last one this code handles are treated as points.
    if (setup.type > gmr_emission_spawn_on_ribbon) setup.type = gmr_emission_point;
    setup.mode = motion ? motion->emission_direction : 3;
    setup.cos_pitch = cosf(pitch);
    setup.sin_pitch = sinf(pitch);
    setup.cos_yaw = cosf(yaw);
    setup.sin_yaw = sinf(yaw);
    // Point emitters, and the modes that do not look at the particle, start every particle from
    // straight up: the turned direction is the same for all of them.
    const bool has_normal = setup.type == gmr_emission_ellipse || setup.type == gmr_emission_icosphere ||
                        setup.type == gmr_emission_cylinder;
    // Modes 0 to 2 look at the particle for every type but the point, and mode 4 only where the
    // shape has a normal. An area in mode 4 therefore gets one fixed direction.
    setup.fixed = setup.type == gmr_emission_point || !(setup.mode <= 2 || (setup.mode == 4 && has_normal));
    if (setup.fixed) {
        // Mode 4 on a shape without a normal skips the emitter's rotation, just as
        // gmr__shaped_emission_direction does for mode 4. The other fixed cases are turned by it.
        const bool emitter_relative = setup.type == gmr_emission_point || setup.mode != 4;
        setup.fixed_direction = gmr__turn_emission_direction(&setup, gmr_vec3{0.0f, 1.0f, 0.0f}, emitter_relative, emitter);
        // Half the range is the cone's angle to either side. The cone is made only when that is
        // nonzero, so gmr__emission_direction must make the same test before it reads it.
        if (setup.range * 0.5f != 0.0f) setup.cone = gmr__make_cone(setup.fixed_direction, setup.range * 0.5f);
    }
    return setup;
}

float gmr__flip_direction_toggle(float toggle, uint32_t count)
{
    // Any value but zero flips to zero, so after the first flip the alternation is 0 or 1.
    if (count == 0) return toggle;
    // Starting from 0.3 the flips run 0, 1, 0: an odd count ends on the first flip's value and an
    // even one on its opposite. That gives the toggle after `count` particles without looping.
    const float once = toggle == 0.0f ? 1.0f : 0.0f;
    return count % 2 ? once : (once == 0.0f ? 1.0f : 0.0f);
}

bool gmr__spawn_alternates_direction(const gmr_spawn_work_entry* work)
{
    // Point emitters start every particle from one direction; a traversed line points them up.
    const uint32_t mode = work->motion_properties ? work->motion_properties->emission_direction : 3;
    const uint32_t type = work->emission_type;
    // Mode 2 is the only one that reads and flips the toggle, so in the others no particle depends
    // on how many came before it.
    if (mode != 2 || type == gmr_emission_point) return false;
    return !(type == gmr_emission_line && (work->emitter->emitter_state_flags & gmr_emitter_state_edge_traversal));
}

// The direction of a particle whose start direction depends on where it is.
static gmr_vec3 gmr__shaped_emission_direction(const gmr_emission_direction_setup* setup, gmr_emitter_state* emitter,
                                               gmr_vec3 position, gmr_vec3 reference)
{
    const bool relative = setup->relative;
    const gmr_vec3 size = setup->size, handle = setup->handle;
    gmr_vec3 local = {handle.x + position.x, handle.y + position.y, handle.z + position.z};
    // A particle exactly at the centre has no outward direction, so the emitter size stands in to
    // give the modes below something to normalise.
    if (local.x == 0.0f && local.y == 0.0f && local.z == 0.0f) local = size;
    const uint32_t type = setup->type, mode = setup->mode;

    gmr_vec3 d = {0.0f, 1.0f, 0.0f};
    bool emitter_relative = false;
    const gmr_vec3 world = setup->world;
    // A relative emitter measures from its own origin; a placed one measures from its world
    // position to `reference`, not to `position`.
    const gmr_vec3 outwards = relative ? local : gmr_vec3{reference.x - world.x, reference.y - world.y, reference.z - world.z};
    const gmr_vec3 inwards = {-outwards.x, -outwards.y, -outwards.z};
    if (type == gmr_emission_point) {
        emitter_relative = true;
    } else if (mode == 1) {
        d = gmr__normalised_or_self(outwards);
    } else if (mode == 0) {
        d = gmr__normalised_or_self(inwards);
    } else if (mode == 2) {
        // A toggle supplied through the setup replaces the emitter's, which then stays unchanged.
        // Either way the value is flipped after use, so particles must come here in order.
        float* toggle = setup->toggle ? setup->toggle : &emitter->direction_toggle;
        // A toggle of 0 sends the particle inwards and the next one outwards.
        d = gmr__normalised_or_self(*toggle == 0.0f ? inwards : outwards);
        *toggle = gmr__flip_direction_toggle(*toggle, 1);
    } else if (mode == 4) {
        if (type == gmr_emission_ellipse || type == gmr_emission_icosphere || type == gmr_emission_cylinder) {
            gmr_vec3 q;
            // Brings the particle back to a point measured from the shape's centre, by taking off
            // whatever its stored position includes: emitter position and handle when placed.
            if (!relative)
                q = {position.x - world.x - handle.x, position.y - world.y - handle.y, position.z - world.z - handle.z};
            else if (type == gmr_emission_cylinder)
                q = {position.x - handle.x, position.y - handle.y, position.z - handle.z};
            else
                q = position;
            float hw = size.x * 0.5f, hh = size.y * 0.5f, hd = size.z * 0.5f;
            // The gradient of the ellipsoid's equation, which is square to its surface. With half
            // sizes 2, 1 and 1 the point (2, 0, 0) gives 2 x 2 / 4 = 1 along x. A cylinder's side
            // has no slope along y, so that part is 0.
            gmr_vec3 n = {2.0f * q.x / (hw * hw), type == gmr_emission_cylinder ? 0.0f : 2.0f * q.y / (hh * hh),
                          2.0f * q.z / (hd * hd)};
            float nn = n.x * n.x + n.y * n.y + n.z * n.z;
            // A flat shape has no normal to speak of: the direction stays straight up.
            if (isfinite(nn) && nn > 0.0f) {
                // The inverse of the inverse square root gives the length back, and dividing by it
                // scales the normal to about unit length.
                float length = 1.0f / gmr__fast_inverse_sqrt(nn);
                d = gmr_vec3{n.x / length, n.y / length, n.z / length};
            }
        }
    } else {
        // The remaining modes keep straight up and follow the emitter's rotation.
        emitter_relative = true;
    }
    return gmr__turn_emission_direction(setup, d, emitter_relative, emitter);
}

gmr_vec3 gmr__emission_direction(const gmr_emission_direction_setup* setup, gmr_random* random, gmr_emitter_state* emitter,
                                 gmr_vec3 position, gmr_vec3 reference)
{
    gmr_vec3 d = setup->fixed ? setup->fixed_direction : gmr__shaped_emission_direction(setup, emitter, position, reference);
    // A fixed direction can reuse the cone made in the setup, while a shaped one needs a cone
    // about its own direction. With a zero range nothing is drawn from `random`.
    if (setup->range * 0.5f != 0.0f)
        d = setup->fixed ? gmr__random_vector_in_made_cone(random, &setup->cone)
                         : gmr__random_vector_in_cone(random, d, setup->range * 0.5f);
    // Scales the result to about unit length, since the shaped directions and the cone are not
    // relied on to be normalised.
    float inverse = gmr__fast_inverse_sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return gmr_vec3{d.x * inverse, d.y * inverse, d.z * inverse};
}

gmr_vec3 gmr__get_emission_direction(gmr_stage*, gmr_effect_library*, gmr_random* random, gmr_emitter_state* emitter,
                                     float pitch, float yaw, gmr_vec3 position, gmr_vec3 reference)
{
    // For a single particle: the whole setup is rebuilt on each call. Its toggle is null, so in
    // mode 2 the emitter's own toggle is read and flipped.
    const gmr_emission_direction_setup setup = gmr__emission_direction_setup(emitter, pitch, yaw);
    return gmr__emission_direction(&setup, random, emitter, position, reference);
}

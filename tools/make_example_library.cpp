// Makes the example library the editor opens on its first start, "Effects.gmr", at build time:
// a looping fountain, a one-shot burst of sparks and a ribbon in a colour gradient. With
// --presets it makes the preset library instead, "preset_emitters.gmr", which the packer puts in
// "resources.pkg": one effect per category, whose emitters are the presets. Both draw with the
// shapes of example_shapes.h, coloured over life, so each effect looks like its name.
//
//   gmr_make_example_library [--presets] <output path>
//
// The package holds "data.txt", "stats.struct" and the PNG of each shape in use, as a save from
// the editor holds them. The same program gives the same bytes.

#include "bench_scene.h"
#include "example_shapes.h"
#include "editor/files/library_writer.h"
#include "gmr_text_internal.h"
#include "package_entry.h"
#include "tool_shutdown.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>
#include <xxhash.h>

namespace {

using example_shapes::Kind;

constexpr float kRadiansPerDegree = 0.017453292f;

// The shapes the effects draw with, by kind: their hashes in the library once Save added them.
struct ShapeHashes {
    uint64_t of[example_shapes::kind_count];
};

void UseShape(gmr_effect_descriptor *emitter, uint64_t hash) { gmr_GetEmitterProperties(emitter)->image_hash = hash; }

// Whether `item` or an emitter below it, particle or ribbon, draws with the shape `hash`.
bool DrawsWith(gmr_effect_descriptor *item, uint64_t hash)
{
    if (item->type != gmr_descriptor_effect && item->type != gmr_descriptor_folder &&
        gmr_GetEmitterProperties(item)->image_hash == hash)
        return true;
    for (uint32_t i = 0; i < item->children.current_size; ++i)
        if (DrawsWith(item->children.data[i], hash)) return true;
    return false;
}

// Graphs the builders left without nodes take the defaults a loaded library gives them, so the
// file holds every graph and reads back as it was written.
void FillEmptyGraphs(gmr_effect_descriptor *item)
{
    gmr__initialise_empty_graphs(item);
    for (uint32_t i = 0; i < item->children.current_size; ++i) FillEmptyGraphs(item->children.data[i]);
}

// Graph `type` of an emitter's own set, particle or ribbon, as one value or a line over life from
// `from` to `to`, with the type recorded on the graph so it is written under its own key.
void Set(gmr_effect_descriptor *emitter, uint32_t type, float from, float to)
{
    const uint32_t kind = emitter->type == gmr_descriptor_ribbon_emitter ? gmr_graph_set_ribbon : gmr_graph_set_emitter;
    scene::SetTypedGraph(emitter->library, emitter->property_graph_set, type, kind, from, to);
}

void Set(gmr_effect_descriptor *emitter, uint32_t type, float value) { Set(emitter, type, value, value); }

// A colour over life at one frame, from 0 (birth) to 1 (death).
struct ColorKey {
    float frame, red, green, blue;
};

// A value at one frame of a graph: over life from 0 to 1, or a time in milliseconds.
struct Key {
    float frame, value;
};

// `graph` as straight lines through `keys`, recorded as graph `type`.
void SetKeys(gmr_graph *graph, uint32_t type, const Key *keys, uint32_t count)
{
    graph->type = type;
    gmr__clear_graph_nodes(graph);
    for (uint32_t i = 0; i < count; ++i) {
        gmr_graph_node node = {};
        node.frame = node.left_handle_frame = node.right_handle_frame = keys[i].frame;
        node.value = node.left_handle_value = node.right_handle_value = keys[i].value;
        node.index = node.id = i;
        graph->nodes.push_back(node);
    }
    graph->next_node_id = count;
    graph->easing_type = gmr_easing_linear;
}

// The red, green and blue graphs of an emitter's own set as straight lines through `keys`.
// Colour graphs keep all their nodes: they are baked into the emitter's colour ramp.
void SetColors(gmr_effect_descriptor *emitter, std::initializer_list<ColorKey> keys)
{
    const uint32_t kind = emitter->type == gmr_descriptor_ribbon_emitter ? gmr_graph_set_ribbon : gmr_graph_set_emitter;
    const uint32_t channels[3] = {gmr_graph_overtime_red, gmr_graph_overtime_green, gmr_graph_overtime_blue};
    gmr_graph_set *set = gmr_GetGraphSet(emitter->library, emitter->property_graph_set);
    std::vector<Key> values;
    for (uint32_t c = 0; c < 3; ++c) {
        values.clear();
        for (const ColorKey &key : keys) values.push_back({key.frame, c == 0 ? key.red : (c == 1 ? key.green : key.blue)});
        SetKeys(&set->graphs.data[gmr__graph_slot(channels[c], kind)], channels[c], values.data(), (uint32_t)values.size());
    }
}

// The set kind of an emitter's transform graphs.
constexpr uint32_t kTransformSet = 3;

// An emitter moved or turned over time: transform graph `type` (a translation in units, an angle
// in radians) following `value` over one `period` in milliseconds, which becomes the emitter's loop
// length so the motion repeats. Sampling the cycle in 16 steps keeps a wave round.
void Animate(gmr_effect_descriptor *emitter, uint32_t type, float period, float (*value)(float phase))
{
    constexpr uint32_t kSteps = 16;
    Key keys[kSteps + 1];
    for (uint32_t i = 0; i <= kSteps; ++i) {
        const float phase = (float)i / (float)kSteps;
        keys[i] = {phase * period, value(phase)};
    }
    gmr_graph_set *set = gmr_GetGraphSet(emitter->library, emitter->transform_graph_set);
    SetKeys(&set->graphs.data[gmr__graph_slot(type, kTransformSet)], type, keys, kSteps + 1);
    emitter->loop_length = period;
}

// How a sprite emitter's particles start, move and look. Sizes are in world units, life in
// milliseconds. A particle is pushed along its emission direction by `push` (at birth, falling in
// a line to `push_end` at death), pulled down by a weight that grows from nothing at birth to
// `weight` at death, and held back by `drag`: with drag, a steady push gives a steady speed of
// push / drag units a second. So a strong push that fades under a growing weight throws a particle
// up and lets it fall back in an arc.
struct SpriteLook {
    float rate;             // particles a second
    float life, life_variation;
    float push, push_end;
    float range;            // emission cone's full width, degrees
    float weight, weight_variation;
    float size, size_variation;
    float grow_to;          // size at the end of life, as a factor of the start
    float fade_from, fade_to; // intensity over life
    float additive_to;      // blend factor at the end of life: 0 adds light, 1 covers like smoke
    float drag;             // a rate a second, 0 for none
    float spin;             // roll spin, turns a second either way
    Kind shape;
};

gmr_effect_descriptor *AddSprites(gmr_effect_descriptor *effect, const char *name, const SpriteLook &look,
                                  const ShapeHashes &shapes)
{
    gmr_effect_descriptor *emitter = scene::AddEmitter(effect, gmr_descriptor_particle_emitter, name);
    UseShape(emitter, shapes.of[look.shape]);
    gmr_GetEmitterMotionProperties(emitter)->drag_half_life = look.drag;
    Set(emitter, gmr_graph_base_amount, look.rate);
    Set(emitter, gmr_graph_base_life, look.life);
    Set(emitter, gmr_graph_variation_life, look.life_variation);
    // Angle graphs hold radians.
    Set(emitter, gmr_graph_property_emission_range, look.range * kRadiansPerDegree);
    Set(emitter, gmr_graph_base_weight, look.weight);
    Set(emitter, gmr_graph_variation_weight, look.weight_variation);
    Set(emitter, gmr_graph_base_width, look.size);
    Set(emitter, gmr_graph_base_height, look.size);
    Set(emitter, gmr_graph_variation_width, look.size_variation);
    Set(emitter, gmr_graph_variation_height, look.size_variation);
    Set(emitter, gmr_graph_overtime_width, 1.0f, look.grow_to);
    Set(emitter, gmr_graph_overtime_height, 1.0f, look.grow_to);
    Set(emitter, gmr_graph_overtime_velocity_adjuster, 1.0f);
    Set(emitter, gmr_graph_overtime_velocity, look.push, look.push_end);
    Set(emitter, gmr_graph_overtime_weight, 0.0f, 1.0f);
    Set(emitter, gmr_graph_overtime_intensity, look.fade_from, look.fade_to);
    Set(emitter, gmr_graph_overtime_curved_alpha, 1.0f, 0.0f);
    // Soft edges: the shape's own alpha, not pushed towards 0 or 1.
    Set(emitter, gmr_graph_overtime_alpha_sharpness, 0.0f);
    Set(emitter, gmr_graph_overtime_blendfactor, 0.0f, look.additive_to);
    if (look.spin != 0.0f) {
        Set(emitter, gmr_graph_base_roll_spin, 0.0f);
        Set(emitter, gmr_graph_variation_roll_spin, look.spin * 360.0f * kRadiansPerDegree);
        Set(emitter, gmr_graph_overtime_roll_spin, 1.0f);
    }
    emitter->property_flags &= ~(uint32_t)(gmr_property_lifetime_uniform_size | gmr_property_base_uniform_size);
    gmr_UpdateEmitterStateFlags(emitter);
    gmr_UpdateEmitterMaxLife(emitter);
    return emitter;
}

// Sprites stretched along their motion: the streak of a spark.
void AlignToMotion(gmr_effect_descriptor *emitter, float stretch)
{
    gmr_GetEmitterMotionProperties(emitter)->angle_setting = 1; // align roll
    gmr_GetEmitterMotionProperties(emitter)->vector_align_type = 0;
    gmr_GetEmitterSpriteProperties(emitter)->sprite_flags = (gmr_GetEmitterSpriteProperties(emitter)->sprite_flags & ~3u) | 2u;
    Set(emitter, gmr_graph_overtime_stretch, stretch);
    gmr_UpdateEmitterStateFlags(emitter);
}

// Replaces the control points of `emitter`'s own path by `count` points of `curve` (from 0 to 1
// along it) and builds it.
void LayPath(gmr_effect_descriptor *emitter, uint32_t count, gmr_vec3 (*curve)(float along))
{
    if (emitter->path_index == gmr_INVALID) emitter->path_index = gmr_AddEmitterPath(emitter->library);
    gmr_emitter_path *path = gmr_GetEmitterPath(emitter);
    path->points.resize(0);
    for (uint32_t i = 0; i < count; ++i) path->points.push_back(curve((float)i / (float)(count - 1)));
    gmr_BuildPath(path);
}

// How a ribbon looks. A static ribbon is laid whole along its path the moment it spawns and stays
// where its emitter was, turned as its emitter was turned; so an emitter that spawns `rate` short
// lived ribbons a second while it moves or turns leaves a fading wake that shows the motion.
struct RibbonLook {
    float width;
    float rate, life;         // ribbons a second, milliseconds each
    uint32_t points;          // control points of the path
    gmr_vec3 (*curve)(float along);
    float spread;             // width and depth of the box the ribbons are laid from at random
    float intensity;          // ribbons laid over each other add their light: dimmer, the more overlap
};

gmr_effect_descriptor *AddRibbonEmitter(gmr_effect_descriptor *effect, const char *name, const RibbonLook &look,
                                        std::initializer_list<ColorKey> colors, uint64_t shape)
{
    gmr_effect_descriptor *ribbon = scene::AddEmitter(effect, gmr_descriptor_ribbon_emitter, name);
    UseShape(ribbon, shape);
    gmr__reset_ribbon_emitter_graphs(ribbon, 1);
    gmr_GetEmitterProperties(ribbon)->emission_type = gmr_emission_path;
    gmr_ribbon_emitter_properties *properties = gmr_GetRibbonEmitterProperties(ribbon);
    properties->ribbon_segment_count = 64;
    properties->active_segment_count = 64;
    ribbon->ribbon_flags |= gmr_ribbon_static_ribbon;
    LayPath(ribbon, look.points, look.curve);
    Set(ribbon, gmr_graph_base_life, look.life);
    Set(ribbon, gmr_graph_base_width, look.width);
    Set(ribbon, gmr_graph_base_amount, look.rate);
    Set(ribbon, gmr_graph_overtime_clip_size, 1.0f);
    Set(ribbon, gmr_graph_overtime_alpha_sharpness, 0.0f);
    Set(ribbon, gmr_graph_overtime_curved_alpha, 1.0f, 0.0f);
    Set(ribbon, gmr_graph_overtime_intensity, look.intensity);
    Set(ribbon, gmr_graph_property_emitter_width, look.spread);
    Set(ribbon, gmr_graph_property_emitter_height, 0.0f);
    Set(ribbon, gmr_graph_property_emitter_depth, look.spread);
    SetColors(ribbon, colors);
    gmr_UpdateEmitterStateFlags(ribbon);
    return ribbon;
}

// Paths, from 0 to 1 along them, in units about the emitter.
constexpr float kTurn = 6.2831853f;

// An S that rises two units, for the example ribbon.
gmr_vec3 RisingS(float along) { return {0.8f * std::sin(along * kTurn), 2.0f * along, 0.3f * std::cos(along * kTurn)}; }
// Three and a half turns round the y axis, 1.9 units high: whole in the preview's view when it
// plays at the origin.
gmr_vec3 Helix(float along)
{
    const float angle = along * 3.5f * kTurn;
    return {0.7f * std::cos(angle), 1.9f * along, 0.7f * std::sin(angle)};
}
// A strand 1.4 units high, wavering a little whichever side it is seen from.
gmr_vec3 Strand(float along)
{
    const float angle = along * 1.5f * kTurn;
    return {0.15f * std::sin(angle), 1.4f * along, 0.15f * std::cos(angle)};
}
// Four turns of a flat spiral, widening evenly from the centre to 2.2 units: turned, its rings
// move outwards like ripples on water.
gmr_vec3 FlatSpiral(float along)
{
    const float angle = along * 4.0f * kTurn;
    return {2.2f * along * std::cos(angle), 0.0f, 2.2f * along * std::sin(angle)};
}
// A gentle wave four units long, for particles drifting along it. It runs aslant in x and z, so
// that it lies across both the preview's view and the preset thumbnails' side view.
gmr_vec3 Drifting(float along)
{
    const float across = 4.0f * along - 2.0f;
    return {across * 0.7f, 0.6f + 0.5f * std::sin(along * kTurn * 0.75f), across * 0.7f};
}

// Transform curves over one loop, phase 0 to 1. The emitter's pitch turns it about the y axis,
// its yaw about z and its roll about x.
float FullTurn(float phase) { return phase * kTurn; }
float Sway(float phase) { return 0.3f * std::sin(phase * kTurn); }
float Rise(float phase) { return 0.8f * phase; }

// Tilts the emitter from side to side once a `period`, about z and x at once, so that it sways
// seen from the front (the preview's camera) and from the side (the preset thumbnails' camera).
void AddSway(gmr_effect_descriptor *emitter, float period)
{
    Animate(emitter, gmr_graph_transform_yaw, period, Sway);
    Animate(emitter, gmr_graph_transform_roll, period, Sway);
}


// What an example's export records, at 60 frames a second: `frames` of a steady effect with loop
// on, so the particles of one lap carry on into the next (the recording runs on for `extra` frames
// past the end and wraps them round) and the sheet tiles in time; or, with `frames` 0, a one-shot
// effect whole, the frame count set to its length. The animation camera looks down at `centre`
// from `distance` units away, so the effect fills most of the frame.
void SetAnimation(gmr_effect_descriptor *effect, uint32_t frames, uint32_t extra, gmr_vec3 centre, float distance)
{
    gmr_animation_settings *animation = &effect->library->animation_settings.data[effect->animation_settings];
    constexpr uint32_t kLoop = 0x1, kOutOfDate = 0x4, kTransparency = 0x8, kAutoSetFrames = 0x10;
    animation->animation_flags = kOutOfDate | kTransparency | (frames ? kLoop : kAutoSetFrames);
    if (frames) animation->frames = frames;
    animation->extra_frames_count = extra;
    const float pitch = animation->camera_pitch; // looking down the default 30 degrees
    animation->camera_position_x = centre.x;
    animation->camera_position_y = centre.y - std::sin(pitch) * distance;
    animation->camera_position_z = centre.z + std::cos(pitch) * distance;
}

//-----------------------------------------------------------------------------
// The example library
//-----------------------------------------------------------------------------

// Water thrown up in a narrow cone, slowed under gravity and spraying out at the top, bright at
// first and dimmer as it thins.
void AddFountain(gmr_effect_library *library, const ShapeHashes &shapes)
{
    gmr_effect_descriptor *effect = scene::MakeEffect(library, "Fountain");
    SpriteLook look = {};
    look.rate = 160.0f;
    look.life = 2000.0f, look.life_variation = 300.0f;
    look.push = 10.0f, look.push_end = 0.0f;
    look.drag = 1.0f;
    look.range = 40.0f;
    look.weight = 22.0f, look.weight_variation = 3.0f;
    look.size = 0.2f, look.size_variation = 0.05f;
    look.grow_to = 0.6f;
    look.fade_from = 1.3f, look.fade_to = 0.35f;
    look.shape = example_shapes::soft_particle;
    gmr_effect_descriptor *water = AddSprites(effect, "Water", look, shapes);
    SetColors(water, {{0.0f, 0.85f, 0.95f, 1.0f}, {0.5f, 0.35f, 0.65f, 1.0f}, {1.0f, 0.15f, 0.35f, 0.8f}});
    // A second of the steady arc; a drop lives up to 2.3 seconds, so the recording runs on that long.
    SetAnimation(effect, 60, 140, {0.0f, 1.1f, 0.0f}, 3.6f);
}

// One bang of sparks in every direction: white-hot streaks that cool to orange and fall.
void AddBurst(gmr_effect_library *library, const ShapeHashes &shapes)
{
    gmr_effect_descriptor *effect = scene::MakeEffect(library, "Burst");
    SpriteLook look = {};
    look.life = 1100.0f, look.life_variation = 400.0f;

    look.range = 360.0f;
    look.weight = 8.0f;
    look.size = 0.16f, look.size_variation = 0.04f;
    look.grow_to = 0.7f;
    look.fade_from = 3.0f, look.fade_to = 0.8f;
    look.drag = 1.5f;
    look.shape = example_shapes::spark;
    gmr_effect_descriptor *sparks = AddSprites(effect, "Sparks", look, shapes);
    gmr_emitter_properties *properties = gmr_GetEmitterProperties(sparks);
    properties->spawn_amount = 90;
    properties->spawn_amount_variation = 20;
    properties->single_shot_limit = 1;
    sparks->state_flags |= gmr_state_single;
    // A one-shot emitter throws its particles out at birth.
    gmr_GetEmitterMotionProperties(sparks)->spawn_impulse = 2.8f;
    gmr_GetEmitterMotionProperties(sparks)->spawn_impulse_variation = 1.0f;
    // A spark moves about 0.05 units a frame at launch; the stretch is per unit moved in a frame,
    // 16 on the emitter times 5 on the effect, so a fresh spark is a streak about five times its
    // width that shortens as the drag slows it.
    AlignToMotion(sparks, 16.0f);
    scene::SetTypedGraph(library, effect->property_graph_set, gmr_graph_global_stretch, gmr_graph_set_global, 5.0f, 5.0f);
    SetColors(sparks, {{0.0f, 1.0f, 0.95f, 0.8f}, {0.35f, 1.0f, 0.6f, 0.15f}, {1.0f, 0.8f, 0.15f, 0.02f}});
    SetAnimation(effect, 0, 0, {0.0f, -0.3f, 0.0f}, 3.5f);
}

// A ribbon curling up in an S, swaying from side to side, blue turning violet and pink as it fades.
void AddRibbon(gmr_effect_library *library, const ShapeHashes &shapes)
{
    gmr_effect_descriptor *effect = scene::MakeEffect(library, "Ribbon");
    RibbonLook look = {0.3f, 30.0f, 450.0f, 32, RisingS, 0.0f, 0.15f};
    gmr_effect_descriptor *ribbon =
        AddRibbonEmitter(effect, "Ribbon", look,
                         {{0.0f, 0.2f, 0.8f, 1.0f}, {0.5f, 0.7f, 0.3f, 1.0f}, {1.0f, 1.0f, 0.4f, 0.5f}},
                         shapes.of[example_shapes::ribbon_band]);
    AddSway(ribbon, 3000.0f);
    // One whole sway.
    SetAnimation(effect, 180, 30, {0.0f, 1.0f, 0.0f}, 3.6f);
}

void AddExamples(gmr_effect_library *library, const ShapeHashes &shapes)
{
    AddFountain(library, shapes);
    AddBurst(library, shapes);
    AddRibbon(library, shapes);
}

//-----------------------------------------------------------------------------
// The preset library
//-----------------------------------------------------------------------------

// The categories the editor's preview frames by name, each with a few presets.
void AddPresets(gmr_effect_library *library, const ShapeHashes &shapes)
{
    using namespace example_shapes;
    SpriteLook look;

    gmr_effect_descriptor *basic = scene::MakeEffect(library, "Basic");
    look = {};
    look.rate = 80.0f, look.life = 2000.0f, look.life_variation = 300.0f;
    look.push = 7.0f, look.push_end = 0.0f, look.drag = 1.0f, look.range = 30.0f, look.weight = 18.0f;
    look.size = 0.2f, look.size_variation = 0.05f, look.grow_to = 0.6f, look.fade_from = 1.0f, look.fade_to = 0.3f;
    look.shape = soft_particle;
    SetColors(AddSprites(basic, "Fountain", look, shapes), {{0.0f, 0.8f, 0.95f, 1.0f}, {1.0f, 0.15f, 0.35f, 0.8f}});
    // Small glints that wink on and out all over a ball 2.4 units across.
    look = {};
    look.rate = 70.0f, look.life = 700.0f, look.life_variation = 300.0f;
    look.push = 0.15f, look.push_end = 0.0f, look.drag = 1.0f, look.range = 360.0f;
    look.size = 0.14f, look.size_variation = 0.04f, look.grow_to = 0.2f, look.fade_from = 2.0f, look.fade_to = 0.0f;
    look.spin = 1.0f, look.shape = flare;
    gmr_effect_descriptor *sparkle = AddSprites(basic, "Sparkle", look, shapes);
    Set(sparkle, gmr_graph_property_splatter, 1.2f);
    SetColors(sparkle, {{0.0f, 1.0f, 0.9f, 0.45f}, {1.0f, 1.0f, 0.45f, 0.8f}});

    // Fire: tongues that rise, yellow to orange to a dark smoke that covers what lies behind.
    gmr_effect_descriptor *fire = scene::MakeEffect(library, "Fire");
    look = {};
    look.rate = 45.0f, look.life = 1300.0f, look.life_variation = 300.0f;
    look.push = 4.0f, look.push_end = 1.0f, look.drag = 1.5f, look.range = 20.0f, look.weight = -3.0f;
    look.size = 0.45f, look.size_variation = 0.12f, look.grow_to = 1.4f, look.fade_from = 0.7f, look.fade_to = 0.3f;
    look.additive_to = 0.8f, look.spin = 0.3f, look.shape = smoke_puff;
    SetColors(AddSprites(fire, "Flames", look, shapes), {{0.0f, 1.0f, 0.9f, 0.35f},
                                                          {0.35f, 1.0f, 0.45f, 0.08f},
                                                          {0.7f, 0.55f, 0.15f, 0.05f},
                                                          {1.0f, 0.18f, 0.16f, 0.15f}});
    look = {};
    look.rate = 30.0f, look.life = 1600.0f, look.life_variation = 500.0f;
    look.push = 2.0f, look.push_end = 0.0f, look.drag = 0.8f, look.range = 80.0f, look.weight = -0.5f;
    look.size = 0.06f, look.size_variation = 0.02f, look.grow_to = 0.5f, look.fade_from = 1.6f, look.fade_to = 0.0f;
    look.shape = soft_particle;
    SetColors(AddSprites(fire, "Embers", look, shapes), {{0.0f, 1.0f, 0.75f, 0.3f}, {1.0f, 0.9f, 0.25f, 0.05f}});

    gmr_effect_descriptor *flares = scene::MakeEffect(library, "Flares");
    look = {};
    look.rate = 6.0f, look.life = 900.0f, look.life_variation = 200.0f;
    look.size = 1.0f, look.size_variation = 0.2f, look.grow_to = 1.3f, look.fade_from = 1.0f, look.fade_to = 0.0f;
    look.spin = 0.05f, look.shape = flare;
    SetColors(AddSprites(flares, "Glow", look, shapes), {{0.0f, 1.0f, 0.75f, 0.35f}, {1.0f, 1.0f, 0.45f, 0.15f}});

    // Trails: the preview moves the effect along a loop, so slow sprites left behind draw the trail.
    gmr_effect_descriptor *trails = scene::MakeEffect(library, "Trails");
    look = {};
    look.rate = 160.0f, look.life = 1100.0f, look.life_variation = 150.0f;
    look.push = 0.2f, look.push_end = 0.0f, look.drag = 1.0f, look.range = 360.0f;
    look.size = 0.2f, look.size_variation = 0.03f, look.grow_to = 0.3f, look.fade_from = 1.4f, look.fade_to = 0.2f;
    look.shape = soft_particle;
    SetColors(AddSprites(trails, "Comet", look, shapes), {{0.0f, 0.6f, 0.95f, 1.0f}, {0.5f, 0.3f, 0.45f, 1.0f}, {1.0f, 0.55f, 0.2f, 0.9f}});

    gmr_effect_descriptor *paths = scene::MakeEffect(library, "Paths");
    // Mist born all along a wave four units across, drifting slowly up off it as it thins.
    look = {};
    look.rate = 45.0f, look.life = 2200.0f, look.life_variation = 500.0f;
    look.push = 0.4f, look.push_end = 0.0f, look.drag = 0.8f, look.range = 360.0f, look.weight = -0.25f;
    look.size = 0.22f, look.size_variation = 0.08f, look.grow_to = 2.0f, look.fade_from = 1.5f, look.fade_to = 0.0f;
    look.additive_to = 0.4f, look.spin = 0.2f, look.shape = smoke_puff;
    gmr_effect_descriptor *drift = AddSprites(paths, "Drift", look, shapes);
    gmr_GetEmitterProperties(drift)->emission_type = gmr_emission_path;
    LayPath(drift, 16, Drifting);
    for (uint32_t size : {gmr_graph_property_emitter_width, gmr_graph_property_emitter_height, gmr_graph_property_emitter_depth})
        Set(drift, size, 1.0f);
    SetColors(drift, {{0.0f, 0.45f, 0.95f, 0.85f}, {1.0f, 0.35f, 0.45f, 0.9f}});

    gmr_effect_descriptor *ribbons = scene::MakeEffect(library, "Ribbons");
    const uint64_t band = shapes.of[ribbon_band];
    // A helix turning about its axis once every two seconds.
    gmr_effect_descriptor *spiral = AddRibbonEmitter(ribbons, "Spiral", {0.14f, 40.0f, 250.0f, 64, Helix, 0.0f, 0.3f},
                                                     {{0.0f, 1.0f, 0.3f, 0.8f}, {1.0f, 0.5f, 0.2f, 1.0f}}, band);
    Animate(spiral, gmr_graph_transform_pitch, 2000.0f, FullTurn);
    // Wavering strands here and there, rising and swaying, each fading as later ones are laid higher.
    gmr_effect_descriptor *rising = AddRibbonEmitter(ribbons, "Rising ribbons", {0.15f, 12.0f, 900.0f, 24, Strand, 2.0f, 1.0f},
                                                     {{0.0f, 0.3f, 1.0f, 0.9f}, {1.0f, 0.1f, 0.4f, 1.0f}}, band);
    Animate(rising, gmr_graph_transform_translate_y, 2000.0f, Rise);
    AddSway(rising, 2000.0f);
    // A flat spiral turned the way that moves its rings outwards.
    gmr_effect_descriptor *ripples = AddRibbonEmitter(ribbons, "Ripples", {0.08f, 40.0f, 250.0f, 96, FlatSpiral, 0.0f, 0.3f},
                                                      {{0.0f, 0.6f, 0.95f, 1.0f}, {1.0f, 0.2f, 0.5f, 0.9f}}, band);
    Animate(ripples, gmr_graph_transform_pitch, 4000.0f, FullTurn);
}

bool Save(gmr_effect_library *library, const char *path, void (*populate)(gmr_effect_library *, const ShapeHashes &))
{
    example_shapes::Shape made[example_shapes::kind_count];
    ShapeHashes hashes;
    for (uint32_t kind = 0; kind < example_shapes::kind_count; ++kind) {
        made[kind] = example_shapes::Make((Kind)kind);
        gmr_image_data image;
        memset((void *)&image, 0, sizeof(image));
        image.name.set(made[kind].name);
        image.image_hash = hashes.of[kind] = XXH64(made[kind].png.data(), made[kind].png.size(), 0);
        image.width = image.height = (float)made[kind].side;
        image.frame_count = 1.0f;
        library->shapes.insert(image.image_hash, image);
    }

    populate(library, hashes);

    // Only the shapes the effects draw with, as the editor's own save keeps them.
    gmr_stream text;
    memset((void *)&text, 0, sizeof(text));
    gmr__stream_code(&text, gmr_section_shapes);
    bool used[example_shapes::kind_count] = {};
    for (uint32_t kind = 0; kind < example_shapes::kind_count; ++kind) {
        for (uint32_t i = 0; i < library->effects.current_size && !used[kind]; ++i)
            used[kind] = DrawsWith(library->effects.data[i], hashes.of[kind]);
        if (used[kind])
            text.appendf_line("%s,%i,%i,%i,%i,%i,%llu", made[kind].name, 0, 1, (int)made[kind].side,
                              (int)made[kind].side, 0, (unsigned long long)hashes.of[kind]);
    }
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
                 AddPackageBytes(package, gmr_LIBRARY_STATS_ENTRY, &stats, sizeof(stats));
    for (uint32_t kind = 0; saved && kind < example_shapes::kind_count; ++kind)
        if (used[kind]) saved = AddPackageBytes(package, made[kind].name, made[kind].png.data(), (uint32_t)made[kind].png.size());
    saved = saved && gmr_SavePackage(package);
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
    ShutdownQuietly("gmr_make_example_library");
    return saved ? 0 : 1;
}

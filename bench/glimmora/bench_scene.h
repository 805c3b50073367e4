// The set-up the glimmora benchmarks share: graphs holding one value or a line over life, effects
// and emitters built the way the editor builds them, stages sized for a scene, the thread counts of
// the runs with workers, and whole timed steps.
//
// Index:
//   Graphs    SetNodes, SetGraph, SetEmitterGraph, SetTypedGraph
//   Records   Format, AddBareEffect, MakeEffect, NewEmitter, AddEmitter, AddSpriteEmitter, AddSavedEmitter
//   Runs      StartLibrary, Session, StageSetup, MakeStage, Step, WarmStage, TimedStep
//   Threads   ProcessorCount, ThreadsWithWorkers
//   Memory    StatusKiB, ResetPeak
#pragma once

#include "gmr_foundation_internal.h"
#include "gmr_graph_internal.h"
#include "gmr_paths_internal.h"

#include <chrono>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace scene {

//-----------------------------------------------------------------------------
// Graphs
//-----------------------------------------------------------------------------

// One node holding `from`, or a line from `from` at frame 0 to `to` at frame 1 with each node's
// handles on the node itself.
inline void SetNodes(gmr_graph* graph, float from, float to)
{
    gmr__clear_graph_nodes(graph);
    gmr_graph_node node = {};
    node.value = node.left_handle_value = node.right_handle_value = from;
    graph->nodes.push_back(node);
    if (to != from) {
        node.frame = node.left_handle_frame = node.right_handle_frame = 1.0f;
        node.value = node.left_handle_value = node.right_handle_value = to;
        node.index = node.id = 1;
        graph->nodes.push_back(node);
        graph->next_node_id = 2;
    }
    graph->easing_type = gmr_easing_linear;
}

// The graph in `slot` of graph set `set`; its type stays what its set gave it.
inline void SetGraph(gmr_effect_library* library, uint32_t set, uint32_t slot, float from, float to)
{
    SetNodes(&gmr_GetGraphSet(library, set)->graphs.data[slot], from, to);
}

inline void SetGraph(gmr_effect_library* library, uint32_t set, uint32_t slot, float value)
{
    SetGraph(library, set, slot, value, value);
}

// Graph `type` of an emitter's own set, particle or ribbon; its type stays what its set gave it.
inline void SetEmitterGraph(gmr_effect_descriptor* emitter, uint32_t type, float from, float to)
{
    const uint32_t kind = emitter->type == gmr_descriptor_ribbon_emitter ? gmr_graph_set_ribbon : gmr_graph_set_emitter;
    SetGraph(emitter->library, emitter->property_graph_set, gmr__graph_slot(type, kind), from, to);
}

inline void SetEmitterGraph(gmr_effect_descriptor* emitter, uint32_t type, float value)
{
    SetEmitterGraph(emitter, type, value, value);
}

// Graph `type` of a set of `kind`, with the type recorded on the graph as the editor records it:
// the overtime graphs of such a set compile and evaluate as their kind.
inline void SetTypedGraph(gmr_effect_library* library, uint32_t set, uint32_t type, uint32_t kind, float from, float to)
{
    gmr_graph* graph = &gmr_GetGraphSet(library, set)->graphs.data[gmr__graph_slot(type, kind)];
    graph->type = type;
    SetNodes(graph, from, to);
}

//-----------------------------------------------------------------------------
// Records
//-----------------------------------------------------------------------------

// A descriptor name from a format and its arguments.
struct Name {
    char text[64];
};

__attribute__((format(printf, 1, 2))) inline Name Format(const char* format, ...)
{
    Name name;
    va_list args;
    va_start(args, format);
    vsnprintf(name.text, sizeof(name.text), format, args);
    va_end(args);
    return name;
}

// An effect in the library with its transform and global graph sets and nothing more: the bare
// record the library and stage benchmarks make by the thousand.
inline gmr_effect_descriptor* AddBareEffect(gmr_effect_library* library, const char* name)
{
    gmr_effect_descriptor* effect = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    effect->name.set(name);
    effect->transform_graph_set = gmr_AddTransformGraphSet(library);
    gmr_AddEffectToLibrary(library, effect);
    gmr_AssignGlobalGraphs(library, effect);
    return effect;
}

// An enabled effect with the settings the editor gives a new one and every global graph at 1.
inline gmr_effect_descriptor* MakeEffect(gmr_effect_library* library, const char* name)
{
    gmr_effect_descriptor* effect = AddBareEffect(library, name);
    gmr_AddAnimationSettings(library, effect);
    gmr_AddSpriteDataSettings(library, effect);
    gmr_AddEffectPreviewCameraSettings(library, effect);
    effect->state_flags |= gmr_state_enabled;
    for (uint32_t type = 0; type <= gmr_graph_global_emitter_depth; ++type)
        SetTypedGraph(library, effect->property_graph_set, type, gmr_graph_set_global, 1.0f, 1.0f);
    return effect;
}

// An emitter of `descriptor_type` (particle or ribbon) with its own property records and graph
// sets, not yet under an effect.
inline gmr_effect_descriptor* NewEmitter(gmr_effect_library* library, uint32_t descriptor_type, const char* name)
{
    gmr_effect_descriptor* emitter = gmr_CreateEffectDescriptor(descriptor_type);
    emitter->name.set(name);
    emitter->library = library;
    emitter->emitter_properties = gmr__add_emitter_properties(library);
    if (descriptor_type == gmr_descriptor_ribbon_emitter) {
        emitter->motion_properties = gmr__add_ribbon_emitter_properties(library);
        emitter->property_graph_set = gmr_AddGraphSet(library, gmr_graph_set_ribbon);
    } else {
        emitter->motion_properties = gmr_AddEmitterMotionProperties(library);
        emitter->sprite_properties = gmr__add_emitter_sprite_properties(library);
        emitter->property_graph_set = gmr_AddGraphSet(library, gmr_graph_set_emitter);
    }
    emitter->transform_graph_set = gmr_AddTransformGraphSet(library);
    return emitter;
}

// A new emitter added under `effect`, enabled and with no other state flag.
inline gmr_effect_descriptor* AddEmitter(gmr_effect_descriptor* effect, uint32_t descriptor_type, const char* name)
{
    gmr_effect_descriptor* emitter = NewEmitter(effect->library, descriptor_type, name);
    gmr_AddEmitter(effect, emitter, descriptor_type);
    emitter->state_flags = gmr_state_enabled;
    return emitter;
}

// A point emitter of `rate` particles a second living `life` ms, moving, falling, shrinking,
// spinning and changing colour over their lives.
inline gmr_effect_descriptor* AddSpriteEmitter(gmr_effect_library* library, gmr_effect_descriptor* effect, float rate,
                                               float life, uint32_t layer)
{
    gmr_effect_descriptor* emitter = AddEmitter(effect, gmr_descriptor_particle_emitter,
                                                Format("emitter %u", effect->children.current_size).text);
    gmr_GetEmitterProperties(emitter)->layer = layer;
    gmr_GetEmitterMotionProperties(emitter)->drag_half_life = 0.3f;
    const uint32_t set = emitter->property_graph_set, kind = gmr_graph_set_emitter;
    SetTypedGraph(library, set, gmr_graph_base_amount, kind, rate, rate);
    SetTypedGraph(library, set, gmr_graph_base_life, kind, life, life);
    SetTypedGraph(library, set, gmr_graph_base_velocity, kind, 3.0f, 3.0f);
    SetTypedGraph(library, set, gmr_graph_variation_velocity, kind, 1.0f, 1.0f);
    SetTypedGraph(library, set, gmr_graph_base_weight, kind, 1.5f, 1.5f);
    SetTypedGraph(library, set, gmr_graph_base_width, kind, 0.5f, 0.5f);
    SetTypedGraph(library, set, gmr_graph_base_height, kind, 0.5f, 0.5f);
    SetTypedGraph(library, set, gmr_graph_base_roll_spin, kind, 2.0f, 2.0f);
    SetTypedGraph(library, set, gmr_graph_variation_roll_spin, kind, 1.0f, 1.0f);
    SetTypedGraph(library, set, gmr_graph_property_emission_range, kind, 1.0f, 1.0f);
    SetTypedGraph(library, set, gmr_graph_overtime_velocity_adjuster, kind, 1.0f, 1.0f);
    SetTypedGraph(library, set, gmr_graph_overtime_velocity, kind, 1.0f, 0.2f);
    SetTypedGraph(library, set, gmr_graph_overtime_weight, kind, 0.0f, 1.0f);
    SetTypedGraph(library, set, gmr_graph_overtime_width, kind, 1.0f, 0.3f);
    SetTypedGraph(library, set, gmr_graph_overtime_height, kind, 1.0f, 0.3f);
    SetTypedGraph(library, set, gmr_graph_overtime_roll_spin, kind, 0.5f, 1.5f);
    SetTypedGraph(library, set, gmr_graph_overtime_stretch, kind, 1.0f, 1.0f);
    SetTypedGraph(library, set, gmr_graph_overtime_intensity, kind, 1.0f, 0.4f);
    SetTypedGraph(library, set, gmr_graph_overtime_curved_alpha, kind, 1.0f, 0.0f);
    SetTypedGraph(library, set, gmr_graph_overtime_alpha_sharpness, kind, 0.2f, 0.2f);
    SetTypedGraph(library, set, gmr_graph_overtime_gradient_mapper, kind, 0.0f, 1.0f);
    emitter->property_flags &= ~(uint32_t)(gmr_property_lifetime_uniform_size | gmr_property_base_uniform_size);
    gmr_UpdateEmitterStateFlags(emitter);
    gmr_UpdateEmitterMaxLife(emitter);
    return emitter;
}

// Emitter `index` of an effect as a saved library holds it: attached without rebuilding paths,
// every graph with the nodes a reset gives, a path of eight points on every fifth emitter and a
// force on every third particle emitter.
inline gmr_effect_descriptor* AddSavedEmitter(gmr_effect_descriptor* effect, uint32_t descriptor_type, uint32_t index)
{
    gmr_effect_library* library = effect->library;
    gmr_effect_descriptor* emitter = NewEmitter(library, descriptor_type, Format("Emitter %u", index).text);
    emitter->parent = effect;
    emitter->sibling_index = effect->children.current_size;
    effect->children.push_back(emitter);
    if (descriptor_type == gmr_descriptor_particle_emitter)
        gmr__reset_emitter_graphs(emitter, 1);
    else
        gmr__reset_ribbon_emitter_graphs(emitter, 1);
    gmr__reset_effect_transform_graphs(emitter, 1);
    if (index % 5 == 0) {
        gmr_emitter_path* path = gmr__library_path(library, gmr__get_or_add_emitter_path(emitter));
        for (uint32_t i = 0; i < 8; ++i) path->points.push_back(gmr_vec3{0.5f * (float)i, 0.25f * (float)i, 0.0f});
    }
    if (descriptor_type == gmr_descriptor_particle_emitter && index % 3 == 0) gmr_AddEmitterForce(emitter, index % 5);
    return emitter;
}

//-----------------------------------------------------------------------------
// Runs
//-----------------------------------------------------------------------------

// Starts the library with `threads` (the calling thread and threads - 1 workers) and `memory`
// bytes, unless it already runs so. Google Benchmark calls a benchmark several times to settle
// its iteration count; starting and stopping the library for each call would print a shut-down
// report every time, so the library is stopped only when a run needs another set-up, and at the
// end of the program.
inline void StartLibrary(int32_t threads, uint64_t memory)
{
    static int32_t started_threads = 0;
    static uint64_t started_memory = 0;
    if (started_memory == memory && started_threads == threads) return;
    if (started_memory != 0) gmr_Shutdown();
    else atexit(gmr_Shutdown);
    gmr_Initialise(threads, memory);
    started_threads = threads;
    started_memory = memory;
}

// The state of one run: the library started as StartLibrary starts it, a library, and the stage
// the run makes; the library and the stage are freed when the session goes out of scope.
struct Session {
    Session(int32_t threads, uint64_t memory)
    {
        StartLibrary(threads, memory);
        library = gmr_CreateLibrary();
    }
    ~Session()
    {
        if (stage) gmr_FreeStage(stage);
        gmr_FreeLibrary(library);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    gmr_effect_library* library = nullptr;
    gmr_stage* stage = nullptr;
};

// The default set-up with room for `max_particles` a layer and `max_emitters`, for the caller to
// adjust further before creating the stage.
inline gmr_stage_setup StageSetup(uint32_t max_particles, uint32_t max_emitters)
{
    gmr_stage_setup setup;
    gmr_InitStageSetup(&setup, 0);
    setup.max_particles = max_particles;
    setup.max_emitters = max_emitters;
    return setup;
}

inline gmr_stage* MakeStage(uint32_t max_particles, uint32_t max_emitters = 64)
{
    gmr_stage_setup setup = StageSetup(max_particles, max_emitters);
    return gmr_CreateStage(&setup);
}

// One whole step as the frame driver runs it: the update and the wait for it.
inline void Step(gmr_stage* stage, double step_ms)
{
    gmr_UpdateStage(stage, step_ms);
    gmr_WaitForStage(stage);
}

// A stage of `max_particles` for the session, seeded, holding `effect`, and stepped `warm_up`
// steps of 1/60 s so that timed steps start from a settled live count.
inline gmr_stage* WarmStage(Session* session, gmr_effect_descriptor* effect, uint32_t max_particles, uint64_t seed,
                            int warm_up)
{
    gmr_stage* stage = session->stage = MakeStage(max_particles);
    gmr_SetStageSeed(stage, seed);
    gmr_AddEffectToStage(stage, effect);
    for (int step = 0; step < warm_up; ++step) Step(stage, 1000.0 / 60.0);
    return stage;
}

// One whole step; returns its wall time in seconds.
inline double TimedStep(gmr_stage* stage, double step_ms)
{
    const auto start = std::chrono::steady_clock::now();
    Step(stage, step_ms);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

//-----------------------------------------------------------------------------
// Threads
//-----------------------------------------------------------------------------

// The processors this process may use (its affinity mask and CPU quota), as the library counts them.
inline uint32_t ProcessorCount() { return gmr__processor_count(); }

// The threads of a run with workers: one a processor, and never fewer than the calling thread and
// one worker, so that a one-processor machine still runs the workers' code.
inline int32_t ThreadsWithWorkers()
{
    const uint32_t processors = ProcessorCount();
    return (int32_t)(processors > 2 ? processors : 2);
}

//-----------------------------------------------------------------------------
// Memory
//-----------------------------------------------------------------------------

// A field of /proc/self/status in KiB, or 0.
inline uint64_t StatusKiB(const char* field)
{
    FILE* file = fopen("/proc/self/status", "r");
    if (!file) return 0;
    char line[256];
    uint64_t value = 0;
    const size_t length = strlen(field);
    while (fgets(line, sizeof(line), file))
        if (strncmp(line, field, length) == 0 && line[length] == ':') {
            value = strtoull(line + length + 1, nullptr, 10);
            break;
        }
    fclose(file);
    return value;
}

// Sets VmHWM back to the current resident size; false where the kernel does not allow it.
inline bool ResetPeak()
{
    FILE* file = fopen("/proc/self/clear_refs", "w");
    if (!file) return false;
    const bool written = fputs("5", file) >= 0;
    return fclose(file) == 0 && written;
}

} // namespace scene

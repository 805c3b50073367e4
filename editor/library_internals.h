// The editor's one door into the private headers of the particle library and the renderer. A file
// of editor/ or render/ (or an editor test or benchmark) that needs more than glimmora.h and
// kiln.h offer includes this header and no *_internal.h of its own, so that what the editor
// takes from behind the public API is listed here, in one place, with the reason.
//
// The particle library (GlimmoraLib/)
//   gmr_text_internal.h    The editor writes library text itself (the streamed save, the sprite
//                          data export), line by line as the library's writer does: section codes
//                          (gmr__stream_code), "key=value" lines in the text form's number formats
//                          (gmr__key_float, gmr__key_int, gmr__text_line, gmr__stream_append_line)
//                          and the same float text for a path export (gmr__format_float). A load
//                          on the file job's thread reports its fraction (gmr__report_load_progress),
//                          and start-up fills the text dictionary before any job thread reads a
//                          library text (gmr__text_data_types). The public API reads and writes
//                          whole libraries only.
//   gmr_files_internal.h   The save streams its package into a file replacement: it checks that a
//                          file's library text lies inside the package (gmr__package_entry_within),
//                          keeps the replaced file until its writer process has ended
//                          (gmr__hold_file, gmr__release_held_file), and a writer process closes
//                          old files itself, having no thread to do it (gmr__close_old_files_inline).
//                          Tests wait for the old file's removal (gmr__wait_for_old_file_removal).
//   gmr_model_internal.h   The slot of a graph type in a set of a given kind (gmr__graph_slot): the
//                          public getters take the slot, and the graph windows, the insights and
//                          the gizmos start from the type. Whether a shape name fits the shapes
//                          line (gmr__fits_a_line, gmr__shape_name_line), so a save never writes a
//                          name that would not read back.
//   gmr_graph_internal.h   A preset effect's global and transform graphs put back to their
//                          defaults (gmr__reset_effect_global_graphs, ..._transform_graphs). Tests
//                          and benchmarks build graphs with gmr__clear_graph_nodes,
//                          gmr__initialise_empty_graphs and gmr__reset_ribbon_emitter_graphs.
//   gmr_paths_internal.h   The path tools and gizmos sample nodes the way emission does: how many
//                          nodes a path can be sampled with (gmr__path_usable_nodes), scratch node
//                          arrays of the library's layout (gmr__init_path_node_soa), and an item's
//                          second path by its index (gmr__library_path). Tests make loose paths
//                          (gmr__init_emitter_path, gmr__free_emitter_path).
//   gmr_stage_internal.h   The stage record and its per-effect and per-emitter states
//                          (gmr_effect_state, gmr_emitter_state, gmr_ribbon_emitter_state), which
//                          the preview's controls and gizmos read and a bake takes its camera
//                          from; and the wait for a recording that holds the preview stage
//                          (gmr__wait_for_stage_unlock), which gmr_WaitForStage does not wait for.
//                          Tests hold a stage with gmr_stage_recording_lock.
//   gmr_spawn_internal.h   The preview moves a playing effect as the stage's update does
//                          (gmr__update_effect_transform, the gmr_effect_run_* flags,
//                          gmr_global_overall_scale).
//   gmr_memory_internal.h  Tests and benchmarks that count allocations hand the thread's cached
//                          blocks back first (gmr__flush_thread_cache). A load job gives the pools
//                          its reading of notes and shapes added back once it is done
//                          (gmr__release_free_pools).
//   gmr_maths_internal.h   Tests compare colour ramps with the half floats the library packs
//                          (gmr__float4_to_half4).
//   gmr_tree_internal.h    How deep the effect tree may nest (gmr_MAX_TREE_DEPTH): a folder move,
//                          an emitter copy or an added preset that would hang an item deeper than
//                          the library reads back is not made (gmr__fits_below). Tests build and
//                          measure the deepest trees (gmr__tree_depth).
//
// The renderer (submodules/kiln/), through the same door because the editor's preview and
// profiling are drawn by it and kiln.h stops at handles:
//   kiln_overlay_internal.h  Profiler zones around the main loop's steps, the interface frame and
//                            the particle pass (kiln_cpu_zone_scope, which pairs the public begin
//                            and end calls).
//   kiln_context_internal.h  The uniform buffer's record (kiln_uniform_buffer): the particle
//                            renderer writes its first uniforms into every frame in flight's
//                            buffer, where kiln_GetUniformBufferData gives the current frame's only.
//   kiln_internal.h, kiln_execute_internal.h, kiln_pipeline_internal.h
//                            Tests only: a shader handle's record, the recorded layer instructions
//                            (kiln__end_layer_instruction) and a pipeline's vertex layout.
#pragma once

#include "glimmora.h"
#include "gmr_files_internal.h"
#include "gmr_graph_internal.h"
#include "gmr_maths_internal.h"
#include "gmr_memory_internal.h"
#include "gmr_model_internal.h"
#include "gmr_paths_internal.h"
#include "gmr_spawn_internal.h"
#include "gmr_stage_internal.h"
#include "gmr_text_internal.h"
#include "gmr_tree_internal.h"

// The library's text writer (editor/files/library_writer.cpp) also builds into a fuzz target of the
// library alone, which sees no renderer: there the door opens on the library only.
#if __has_include("kiln.h")
#include "kiln.h"
#include "kiln_context_internal.h"
#include "kiln_execute_internal.h"
#include "kiln_internal.h"
#include "kiln_overlay_internal.h"
#include "kiln_pipeline_internal.h"
#endif

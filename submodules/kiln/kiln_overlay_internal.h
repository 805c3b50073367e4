// kiln_overlay_internal.h - internals of atlases, profiling and the debug overlay.
#pragma once

#include "kiln.h"

// Array view, mip chain, transfer source and destination, sampled, device local.
#define KILN_ATLAS_DEFAULT_IMAGE_FLAGS 0x21189u

// Packs the collection's bitmaps into layers of layer_width x layer_height: fills the regions'
// places and coordinates, the layer records, the packed pixels and one copy region per layer.
// Bitmaps larger than a layer stay unpacked with their regions unchanged. 0 on bad input or
// when memory runs out (the previous packing is then kept).
// `fill` false places the bitmaps and leaves their pixels where they are (no packed layers).
int kiln__pack_image_collection(kiln_image_collection *collection, uint32_t layer_width, uint32_t layer_height,
                                bool fill = true);

// The pixel loop of kiln_ConvertBitmap: `pixels` pixels of `from` bytes (1 to 4) rewritten as
// `to` bytes into a block that does not overlap them.
void kiln__convert_pixels(const uint8_t *in, uint32_t from, uint8_t *out, uint32_t to, uint64_t pixels,
                          uint8_t fill_alpha);

//-----------------------------------------------------------------------------
// Profiling and the debug overlay
//-----------------------------------------------------------------------------

#define KILN_PROFILE_NAME_SIZE 64
#define KILN_PROFILE_CAPACITY 256u
#define KILN_PROFILE_STACK 16u
#define KILN_GPU_ZONE_STACK 8u
#define KILN_GPU_QUERY_CAPACITY 512u
#define KILN_OVERLAY_MAX_VERTICES 174762u // 4 MiB of 24-byte vertices
#define KILN_OVERLAY_MAX_INDICES 524288u  // 2 MiB of u32 indices
#define KILN_OVERLAY_VERTEX_BUFFER_SIZE (4ull << 20)
#define KILN_OVERLAY_INDEX_BUFFER_SIZE (2ull << 20)
#define KILN_OVERLAY_GLYPH_BLOCK 95u

#define KILN_MSG_VERDICT_GPU "GPU bound"
#define KILN_MSG_VERDICT_CPU "CPU bound"
#define KILN_MSG_VERDICT_BALANCED "Balanced"
#define KILN_OVERLAY_PIPELINE_NAME "Debug Overlay Pipeline"

// The renderer's own CPU zones.
#define KILN_ZONE_BEGIN_FRAME "Begin Frame"
#define KILN_ZONE_SEMAPHORE_WAIT "Semaphore Wait"
#define KILN_ZONE_FRAME_CLEANUP "Frame Cleanup"
#define KILN_ZONE_END_FRAME "End Frame"
#define KILN_ZONE_CLEANUP_FRAME_GRAPH "Cleanup Frame Graph"
#define KILN_ZONE_PRESENT_FRAME "Present Frame"
#define KILN_ZONE_RELEASE_QUEUES "Release Queues"
#define KILN_ZONE_COMPILE "Compile %s"
#define KILN_ZONE_RUN "Run %s"
#define KILN_ZONE_UPDATE_RESOURCES "Update resources"
#define KILN_ZONE_PLACE_TRANSIENTS "Place Transients"
#define KILN_ZONE_WAVE_SUBMISSION "Wave Submission %i"
#define KILN_ZONE_QUEUE "Queue %i"
#define KILN_ZONE_PASS "Pass %i"
#define KILN_ZONE_SUBMIT_BATCH "Submit Batch"
#define KILN_ZONE_RESET_RESOURCES "Reset Resources"
#define KILN_ZONE_RETIRE_TRANSIENT_VIEWS "Retire Transient Views"

// A CPU zone, or a GPU zone's label (queue type only for GPU zones).
struct kiln_profile_zone {
    char name[KILN_PROFILE_NAME_SIZE];
    double elapsed;      // microseconds
    uint32_t queue_type;
    uint32_t depth;
};

struct kiln_profile_stat {
    char name[KILN_PROFILE_NAME_SIZE];
    double mean;
    double variance;
    uint32_t queue_type;
    uint32_t depth;
    uint32_t seen;
};

struct kiln_profile_stats {
    kiln_profile_stat entries[KILN_PROFILE_CAPACITY];
    uint32_t count;
};

struct kiln_cpu_profile {
    uint32_t recording;
    kiln_profile_zone zones[KILN_PROFILE_CAPACITY];
    uint32_t zone_count;
    int64_t starts[KILN_PROFILE_STACK]; // nanoseconds
    uint32_t open_zones[KILN_PROFILE_STACK];
    uint32_t depth;
    uint32_t skipped;       // opens refused for lack of room and not yet closed
    kiln_profile_zone last_frame[KILN_PROFILE_CAPACITY];
    uint32_t last_frame_count;
    kiln_profile_stats stats;
    double frame_total;
    double smoothed_total;
    float smoothing;
};

struct kiln_gpu_profile {
    uint32_t query_capacity;
    uint32_t query_counts[KILN_FRAMES_IN_FLIGHT];
    kiln_profile_zone labels[KILN_FRAMES_IN_FLIGHT][KILN_GPU_QUERY_CAPACITY / 2];
    uint64_t *results[KILN_FRAMES_IN_FLIGHT];
    kiln_profile_zone resolved[KILN_GPU_QUERY_CAPACITY / 2];
    uint32_t resolved_count;
    double total;
    double smoothed_total;
    kiln_profile_stats stats;
    float smoothing;
    float timestamp_period; // nanoseconds per tick
    uint32_t enabled;
    uint32_t stack[KILN_GPU_ZONE_STACK];
    uint32_t stack_depth;
    uint32_t skipped;       // opens refused for lack of room and not yet closed
    void *query_pool;       // the backend's pools
};

struct kiln_overlay_vertex {
    float x, y, u, v;
    uint32_t colour;        // RGBA8, red in the low byte
    uint32_t glyph;
};

struct kiln_debug_overlay {
    kiln_vector<kiln_overlay_vertex> vertices;
    kiln_vector<uint32_t> indices;
    uint32_t vertex_count;
    uint32_t index_count;
    kiln_buffer *vertex_buffers[KILN_FRAMES_IN_FLIGHT];
    kiln_buffer *index_buffers[KILN_FRAMES_IN_FLIGHT];
    kiln_pipeline_template *pipeline_template;
    kiln_shader_handle shaders[2];
};

struct kiln_profiling {
    kiln_cpu_profile cpu;
    kiln_gpu_profile gpu;
    kiln_debug_overlay overlay;
};

// Made by context creation when any of the overlay, timestamp or CPU-zone info flags is set:
// the overlay buffers, the query pools, the zone tables and the overlay pipeline. False when
// something asked for cannot be had.
bool kiln__init_profiling(kiln_context *context);
void kiln__cleanup_profiling(kiln_context *context);
void kiln__update_cpu_profile(kiln_context *context);
void kiln__update_gpu_profile(kiln_context *context);
void kiln__draw_cpu_profile_overlay(kiln_context *context);
void kiln__draw_gpu_profile_overlay(kiln_context *context);
void kiln__draw_debug_overlay(kiln_command_list *list);
void kiln__overlay_rect(kiln_context *context, float x, float y, float width, float height, uint32_t colour);
const char *kiln__overlay_text(kiln_context *context, const char *text, float x, float y, uint32_t colour);
void kiln__overlay_printf(kiln_context *context, float x, float y, uint32_t colour, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
// Folds one frame's zones into the statistics, keeping them in the zones' order.
void kiln__update_profile_stats(kiln_profile_stats *stats, const kiln_profile_zone *zones, uint32_t count,
                                float smoothing);
const char *kiln__profile_verdict(double cpu_total, double gpu_total, uint32_t *colour);
// Execution's per-group GPU zone (the first pass's name, its queue type, depth 0): the begin
// answers the query index the end takes, KILN_NO_INDEX when no zone was opened.
uint32_t kiln__begin_group_gpu_zone(kiln_command_list *list, const char *name, uint32_t queue_type);
void kiln__end_group_gpu_zone(kiln_command_list *list, uint32_t query);

// What a pass task opened, CPU and GPU: the zones it leaves open are closed when it returns,
// so an end query is never left unwritten (reading it back would wait for ever) and the
// renderer's own zones keep their nesting.
struct kiln_zone_mark {
    uint32_t cpu_depth, cpu_skipped;
    uint32_t gpu_depth, gpu_skipped;
};
kiln_zone_mark kiln__mark_zones(kiln_command_list *list);
void kiln__close_zones_to(kiln_command_list *list, kiln_zone_mark mark);
// The current frame's query count, and dropping what an execution that failed recorded after
// it: queries in command buffers that never ran would never become available, and reading
// them back would wait for ever. device_idle: some of it ran, and the device has finished.
uint32_t kiln__gpu_query_mark(kiln_context *context);
void kiln__gpu_query_rollback(kiln_context *context, uint32_t mark, bool device_idle);

// A CPU zone open for the life of a scope, so early returns close what they opened.
struct kiln_cpu_zone_scope {
    kiln_context *context;
    kiln_cpu_zone_scope(kiln_context *context, const char *format, ...) __attribute__((format(printf, 3, 4)));
    ~kiln_cpu_zone_scope() { kiln_EndCpuProfileZone(context); }
    kiln_cpu_zone_scope(const kiln_cpu_zone_scope &) = delete;
    kiln_cpu_zone_scope &operator=(const kiln_cpu_zone_scope &) = delete;
};

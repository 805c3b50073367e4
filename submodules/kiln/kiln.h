// kiln.h - the kiln Vulkan renderer: the one header a host includes.
//
// Index
//   [SECTION] Base types and configuration
//   [SECTION] Object ids, handles and resource stores
//   [SECTION] Host memory
//   [SECTION] Log and reports
//   [SECTION] Maths, camera and timers
//   [SECTION] Device and context
//   [SECTION] Memory, buffers, images, samplers and descriptors
//   [SECTION] Frame graph
//   [SECTION] Shaders, pipelines, layers and meshes
//   [SECTION] Atlases, profiling and Dear ImGui
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kiln_block_size.h"

//-----------------------------------------------------------------------------
// [SECTION] Base types and configuration
//-----------------------------------------------------------------------------

#ifndef KILN_ASSERT
#include <assert.h>
#define KILN_ASSERT(x) assert(x)
#endif

//-----------------------------------------------------------------------------
// [SECTION] Object ids, handles and resource stores
//-----------------------------------------------------------------------------

// Every renderer object starts with a u32 id: the magic in bits 0-15 and its type in bits
// 16-23, so any pointer handed to the renderer can be checked before use. Destroying an object
// sets its id to 0, which fails every type test.
#define KILN_OBJECT_MAGIC 0x4E57u
#define KILN_OBJECT_ID(type) (KILN_OBJECT_MAGIC | ((uint32_t)(type) << 16))

enum kiln_object_type : uint32_t {
    KILN_OBJECT_IMAGE_VIEW_ARRAY = 0x01,
    KILN_OBJECT_IMAGE = 0x02,
    KILN_OBJECT_IMGUI_IMAGE = 0x03,
    KILN_OBJECT_IMAGE_COLLECTION = 0x04,
    KILN_OBJECT_SAMPLER = 0x05,
    KILN_OBJECT_LAYER = 0x07,
    KILN_OBJECT_PIPELINE = 0x08,
    KILN_OBJECT_PIPELINE_TEMPLATE = 0x09,
    KILN_OBJECT_SET_LAYOUT = 0x0A,
    KILN_OBJECT_DESCRIPTOR_SET = 0x0B,
    KILN_OBJECT_UNIFORM_BUFFER = 0x0D,
    KILN_OBJECT_BUFFER_ALLOCATOR = 0x0E,
    KILN_OBJECT_DESCRIPTOR_POOL = 0x0F,
    KILN_OBJECT_COMPUTE = 0x10,
    KILN_OBJECT_BUFFER = 0x11,
    KILN_OBJECT_DEVICE_MEMORY_POOL = 0x12,
    KILN_OBJECT_TIMER = 0x13,
    KILN_OBJECT_WINDOW = 0x14,
    KILN_OBJECT_SHADER = 0x15,
    KILN_OBJECT_IMGUI = 0x16,
    KILN_OBJECT_QUEUE = 0x17,
    KILN_OBJECT_EXECUTION_TIMELINE = 0x18,
    KILN_OBJECT_FRAME_GRAPH_SEMAPHORES = 0x19,
    KILN_OBJECT_SWAPCHAIN = 0x1A,
    KILN_OBJECT_FRAME_GRAPH = 0x1B,
    KILN_OBJECT_PASS_NODE = 0x1C,
    KILN_OBJECT_RESOURCE_NODE = 0x1D,
    KILN_OBJECT_WAVE_SUBMISSION = 0x1E,
    KILN_OBJECT_DEVICE = 0x20,
    KILN_OBJECT_APP = 0x21,
    KILN_OBJECT_VECTOR = 0x22,
    KILN_OBJECT_BITMAP = 0x23,
    KILN_OBJECT_RENDER_TARGET_GROUP = 0x24,
    KILN_OBJECT_SLANG_INFO = 0x25,
    KILN_OBJECT_RENDER_PASS = 0x26,
    KILN_OBJECT_MESH = 0x27,
    KILN_OBJECT_TEXTURE_ASSET = 0x28,
    KILN_OBJECT_COMMAND_LIST = 0x29,
    KILN_OBJECT_ATLAS_REGION = 0x2A,
    KILN_OBJECT_IMAGE_VIEW = 0x2B,
    KILN_OBJECT_CONTEXT = 0x2D,
    KILN_OBJECT_DEVICE_BUILDER = 0x2E,
    KILN_OBJECT_RESOURCE_STORE = 0x30,
    KILN_OBJECT_PIPELINE_LAYOUT = 0x32,
};

// True when `object` is a live renderer object of `type`. Null and destroyed objects fail.
static inline bool kiln_IsObjectOfType(const void *object, uint32_t type)
{
    if (!object) return false;
    uint32_t id;
    memcpy(&id, object, sizeof(id));
    return (id & 0xFFFFu) == KILN_OBJECT_MAGIC && id >= (type << 16) && id <= ((type << 16) | 0xFFFFu);
}

struct kiln_resource_store;

// A slot index (bits 0-31) with the slot's generation when the handle was made (bits 32-63).
// Generations start at 1, so a valid value is never 0; {0, null} means "no object".
struct kiln_handle {
    uint64_t value;
    kiln_resource_store *store;
};

void *kiln_ResolveHandle(kiln_handle handle);
void *kiln_ResolveHandleIfSet(kiln_handle handle);
void kiln_FreeHandleNow(kiln_handle handle);

// Each object kind has its own handle type so that an image handle cannot be passed where a
// sampler is expected; all share kiln_handle's layout and its three operations.
#define KILN_DECLARE_HANDLE(name)                                                                \
    struct name {                                                                                \
        uint64_t value;                                                                          \
        kiln_resource_store *store;                                                              \
    };                                                                                           \
    static inline void *kiln_ResolveHandle(name h) { return kiln_ResolveHandle(kiln_handle{h.value, h.store}); } \
    static inline void *kiln_ResolveHandleIfSet(name h) { return kiln_ResolveHandleIfSet(kiln_handle{h.value, h.store}); } \
    static inline void kiln_FreeHandleNow(name h) { kiln_FreeHandleNow(kiln_handle{h.value, h.store}); }

KILN_DECLARE_HANDLE(kiln_image_handle)
KILN_DECLARE_HANDLE(kiln_sampler_handle)
KILN_DECLARE_HANDLE(kiln_shader_handle)
KILN_DECLARE_HANDLE(kiln_compute_handle)
KILN_DECLARE_HANDLE(kiln_uniform_buffer_handle)
KILN_DECLARE_HANDLE(kiln_layer_handle)


//-----------------------------------------------------------------------------
// [SECTION] Host memory
//-----------------------------------------------------------------------------

// The renderer's host allocator (two-level segregated fit); its record is internal.
struct kiln_allocator;

// A growable array held as a pointer to element 0, with this 16-byte header in front of it. A
// null pointer is an empty vector. It is freed by freeing the block that starts at its header.
struct kiln_vector_header {
    uint32_t id;       // KILN_OBJECT_ID(KILN_OBJECT_VECTOR)
    uint32_t serial;   // allocation number from the allocator's owner, 0 without one
    uint32_t count;
    uint32_t capacity;
};

template <typename T>
using kiln_vector = T *;

// Allocator-owned text: a char vector whose count includes the terminating zero.
using kiln_text = kiln_vector<char>;

static inline kiln_vector_header *kiln__vector_header(const void *elements)
{
    return (kiln_vector_header *)elements - 1;
}

static inline uint32_t kiln__vector_count(const void *elements)
{
    return elements ? kiln__vector_header(elements)->count : 0;
}

static inline uint32_t kiln__vector_capacity(const void *elements)
{
    return elements ? kiln__vector_header(elements)->capacity : 0;
}

// Grows a full vector to count + count / 2 elements (8 for an absent one), adding a pool to the
// allocator once when it has no room. Answers the new element 0, or null with the vector as it
// was.
void *kiln__vector_grow(kiln_allocator *allocator, void *elements, uint32_t element_size);
// Makes room for at least `capacity` elements (exactly that many when it must grow).
void *kiln__vector_reserve(kiln_allocator *allocator, void *elements, uint32_t element_size, uint32_t capacity);
void kiln__vector_free(kiln_allocator *allocator, void *elements);

// Appends one element; false (vector unchanged) when it cannot grow.
template <typename T>
static inline bool kiln__vector_push(kiln_allocator *allocator, kiln_vector<T> &vector, const T &value)
{
    if (!vector || kiln__vector_header(vector)->count == kiln__vector_header(vector)->capacity) {
        T *grown = (T *)kiln__vector_grow(allocator, vector, (uint32_t)sizeof(T));
        if (!grown) return false;
        vector = grown;
    }
    kiln_vector_header *header = kiln__vector_header(vector);
    vector[header->count++] = value;
    return true;
}

template <typename T>
static inline void kiln__vector_release(kiln_allocator *allocator, kiln_vector<T> &vector)
{
    kiln__vector_free(allocator, vector);
    vector = nullptr;
}

// One block of a chain of bump allocators (per-frame data). Only the first record of a chain
// carries meaning for growth: with an owner context the chain grows from that context's
// allocator, without one it answers null when full.
struct kiln_context;
struct kiln_linear_allocator {
    uint8_t *data;
    uint64_t capacity;
    uint64_t used;
    kiln_context *owner;
    kiln_linear_allocator *next;
};

// Slots of equal size in blocks that never move; used by the resource stores (blocks from an
// allocator) and by the frame graph (blocks and block list from an arena).
struct kiln_block_array {
    kiln_vector<void *> blocks;
    kiln_allocator *allocator;
    uint32_t slots_per_block;
    uint32_t slot_count;
    uint32_t slot_size;
    uint32_t block_alignment;
};

// A range of memory an owner added to its allocator.
struct kiln_memory_pool {
    void *memory;
    uint64_t size;
};

// An owner records at most this many pools; the first is the block its allocator was made in.
#define KILN_MAX_MEMORY_POOLS 64


//-----------------------------------------------------------------------------
// [SECTION] Log and reports
//-----------------------------------------------------------------------------

// A report collected by the device, keyed by the hash of its message.
struct kiln_report {
    kiln_text message;
    uint32_t count;
    const char *file;     // of the first report
    const char *function;
    uint32_t line;
};

struct kiln_report_key {
    uint64_t key;
    uint32_t index;
};

// Sorted keys beside the dense reports they index.
struct kiln_report_map {
    kiln_vector<kiln_report_key> keys;
    kiln_vector<kiln_report> reports;
};

// Prints the device's collected reports; prints nothing when there are none.
void kiln_PrintReports(kiln_context *context);


//-----------------------------------------------------------------------------
// [SECTION] Maths, camera and timers
//-----------------------------------------------------------------------------

// Plain value records and functions used around a frame; none allocates, locks or fails.
// Matrices are column-major, m[column][row], and products apply the right-hand operand first
// (clip = projection * view * point). World space is right-handed and a view looks down its -z
// axis. Projections map depth to 0..1 (near to far) and keep y up: a caller that wants Vulkan's
// downward y negates the projection's m[1][1] itself.

#define KILN_DEGREES_TO_RADIANS 0.017453292f
// About 89 degrees: the camera never looks straight up or down, where yaw would lose meaning.
#define KILN_CAMERA_PITCH_LIMIT 1.55334f
#define KILN_CAMERA_DEFAULT_FOV 1.5708f
#define KILN_CAMERA_DEFAULT_ORTHO_SCALE 5.0f
// A long stall never costs more than this many fixed updates in the next frame.
#define KILN_TIMER_MAX_PENDING_UPDATES 4.0
// Time added by one tick is capped at one second, in microseconds.
#define KILN_TIMER_MAX_ELAPSED 1000000.0

struct kiln_vec2 { float x, y; };
struct kiln_vec3 { float x, y, z; };
struct kiln_vec4 { float x, y, z, w; };

struct alignas(16) kiln_matrix4 {
    float m[4][4]; // m[column][row]
};

// The layout of a Vulkan viewport.
struct kiln_viewport {
    float x, y, width, height, min_depth, max_depth;
};

// A free-flying camera turned by yaw and pitch. No camera operation changes up or right;
// ortho_scale and projection_mode are kept for the camera's users.
struct kiln_camera {
    kiln_vec3 position;
    kiln_vec3 up;
    kiln_vec3 right;
    kiln_vec3 front;
    float yaw;   // radians
    float pitch; // radians
    float fov;   // radians, vertical
    float ortho_scale;
    uint32_t projection_mode;
};

// A fixed-step timer with interpolation. Times are microseconds read from kiln_Microseconds.
struct kiln_timer {
    double start_time;
    double update_frequency;    // fixed updates per second
    double update_tick_time;    // microseconds per fixed update
    double update_tick_seconds; // seconds per fixed update
    double last_update_time;
    double accumulator;         // time owed to fixed updates
    double accumulator_before;
    double current_time;        // clock at the last tick
    double lerp;
    double seconds_passed;
    double milliseconds_passed;
    double max_accumulator;     // fixed at creation
    int32_t update_count;       // updates consumed since the last tick
};

// Vectors. None checks for zero or non-finite input.
kiln_vec3 kiln_Vec3Set(float x, float y, float z);
kiln_vec4 kiln_Vec4Set(float x, float y, float z, float w);
kiln_vec3 kiln_AddVec3(kiln_vec3 a, kiln_vec3 b);
kiln_vec3 kiln_SubVec3(kiln_vec3 a, kiln_vec3 b);
kiln_vec3 kiln_ScaleVec3(kiln_vec3 a, float s);
kiln_vec3 kiln_FlipVec3(kiln_vec3 a); // flips the sign bits, so 0 becomes -0
kiln_vec3 kiln_CrossProduct(kiln_vec3 a, kiln_vec3 b);
kiln_vec3 kiln_NormalizeVec3(kiln_vec3 a); // a zero vector gives non-finite components
uint32_t kiln_PackColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a); // r in the low byte
kiln_viewport kiln_CreateViewport(float x, float y, float width, float height, float min_depth,
                                  float max_depth);

// Matrices. A singular matrix inverts to non-finite entries.
kiln_matrix4 kiln_InverseMatrix4(const kiln_matrix4 &m);
kiln_matrix4 kiln_MatrixMultiply(const kiln_matrix4 &a, const kiln_matrix4 &b);
kiln_matrix4 kiln_LookAt(kiln_vec3 eye, kiln_vec3 centre, kiln_vec3 up);
kiln_matrix4 kiln_Perspective(float fov_y, float aspect, float near_plane, float far_plane);
kiln_matrix4 kiln_Ortho(float left, float right, float bottom, float top, float near_plane,
                        float far_plane);
// Six normalised planes (a, b, c, d), inside where a x + b y + c z + d >= 0, in the order left,
// right, top, bottom, near, far.
void kiln_CalculateFrustumPlanes(const kiln_matrix4 &view, const kiln_matrix4 &projection,
                                 kiln_vec4 planes[6]);

// Space conversions.
// 1 when the ray runs against the plane's normal; the distance (along the unnormalised direction)
// may be negative when the plane lies behind the origin. Either out pointer may be null.
int kiln_RayPlaneIntersection(kiln_vec3 origin, kiln_vec3 direction, kiln_vec3 plane_point,
                              kiln_vec3 plane_normal, float *out_distance, kiln_vec3 *out_point);
// The world point one unit in front of the camera under a screen position; subtract the camera
// position for the ray's direction.
kiln_vec3 kiln_ScreenRay(float screen_x, float screen_y, float width, float height,
                         const kiln_matrix4 &projection, const kiln_matrix4 &view);
// Pixels through a perspective projection; (-1, -1) for a point not in front of the camera.
kiln_vec2 kiln_WorldToScreen(kiln_vec3 point, float width, float height,
                             const kiln_matrix4 &projection, const kiln_matrix4 &view);
kiln_vec2 kiln_WorldToScreenOrtho(kiln_vec3 point, float width, float height,
                                  const kiln_matrix4 &projection, const kiln_matrix4 &view);

// Camera. Angles given in degrees are stored in radians; only kiln_CameraTurn and
// kiln_CameraUpdateFront recompute front. A null camera is ignored.
kiln_camera kiln_CreateCamera();
void kiln_CameraUpdateFront(kiln_camera *camera);
void kiln_CameraSetFoV(kiln_camera *camera, float degrees);
void kiln_CameraSetPitch(kiln_camera *camera, float degrees);
void kiln_CameraSetYaw(kiln_camera *camera, float degrees);
void kiln_CameraTurn(kiln_camera *camera, float x_delta, float y_delta, float sensitivity);
void kiln_CameraMoveForward(kiln_camera *camera, float distance);
void kiln_CameraMoveBackward(kiln_camera *camera, float distance);
void kiln_CameraStrafeLeft(kiln_camera *camera, float distance);
void kiln_CameraStrafeRight(kiln_camera *camera, float distance);
void kiln_CameraMoveUp(kiln_camera *camera, float distance);
void kiln_CameraMoveDown(kiln_camera *camera, float distance);

// Clock and fixed-step timer. Each frame: kiln_TimerTick; while kiln_TimerUpdateDue, run one
// fixed update of kiln_TimerUpdateSeconds and kiln_TimerConsumeUpdate; then kiln_TimerSetLerp
// and blend the last two fixed states by kiln_TimerLerp. A null timer reads as zero.
int64_t kiln_Microseconds();
kiln_timer kiln_CreateTimer(double update_frequency);
void kiln_TimerTick(kiln_timer *timer);
// The tick of a clock reading taken elsewhere: a loop that reads its own clock keeps the timer on it.
void kiln_TimerTickAt(kiln_timer *timer, int64_t microseconds);
bool kiln_TimerUpdateDue(const kiln_timer *timer);
double kiln_TimerConsumeUpdate(kiln_timer *timer); // returns seconds_passed
uint32_t kiln_TimerPendingUpdates(const kiln_timer *timer);
double kiln_TimerSetLerp(kiln_timer *timer);
double kiln_TimerLerp(const kiln_timer *timer); // 1.0 once two or more updates ran this frame
double kiln_TimerUpdateTime(const kiln_timer *timer);
double kiln_TimerUpdateSeconds(const kiln_timer *timer);
bool kiln_TimerUpdatedThisFrame(const kiln_timer *timer);
double kiln_TimerSetUpdateFrequency(kiln_timer *timer, double update_frequency); // keeps the cap


//-----------------------------------------------------------------------------
// [SECTION] Device and context
//-----------------------------------------------------------------------------

// Device flags (builder flags, copied into the device).
enum : uint32_t {
    KILN_DEVICE_SHADER_CACHE = 0x1,            // read and write the on-disk SPIR-V cache
    KILN_DEVICE_FRAGMENT_STORES = 0x2,         // request fragment stores and atomics
    KILN_DEVICE_VALIDATION = 0x4,              // validation layers with synchronisation checks
    KILN_DEVICE_BEST_PRACTICES = 0x10,         // with validation, the best-practices checks too
    KILN_DEVICE_VALIDATION_CONSOLE = 0x20,     // print validation messages on the console
    KILN_DEVICE_COLLECT_VALIDATION = 0x40,     // keep every distinct validation message once
    KILN_DEVICE_NO_DYNAMIC_RENDERING = 0x100,  // use the render-pass fallback
    KILN_DEVICE_LEGACY_RENDER_PASSES = 0x200,  // set when the render-pass fallback is in use
    KILN_DEVICE_MEMORY_BUDGET = 0x400,         // request the memory-budget extension
};

// Capability flags of the GPU; bits 0x100 to 0x800 are opt-in features.
enum : uint32_t {
    KILN_FEATURE_MULTI_DRAW_INDIRECT = 0x1,
    KILN_FEATURE_BUFFER_DEVICE_ADDRESS = 0x2,
    KILN_FEATURE_NONUNIFORM_STORAGE_BUFFER = 0x4,
    KILN_FEATURE_NONUNIFORM_UNIFORM_BUFFER = 0x8,
    KILN_FEATURE_NONUNIFORM_STORAGE_IMAGE = 0x10,
    KILN_FEATURE_ANISOTROPY = 0x20,
    KILN_FEATURE_WIREFRAME = 0x40,
    KILN_FEATURE_CUBE_ARRAY = 0x80,
    KILN_FEATURE_TESSELLATION = 0x100,
    KILN_FEATURE_GEOMETRY_SHADER = 0x200,
    KILN_FEATURE_SHADER_INT64 = 0x400,
    KILN_FEATURE_FRAGMENT_STORES = 0x800,
    KILN_FEATURE_NONUNIFORM_SAMPLED_IMAGE = 0x1000,
};

#define KILN_PLATFORM_VULKAN 1u
#define KILN_DEFAULT_HOST_MEMORY 67108864ull

// A description of the device to make; defaults from kiln_BeginVulkanDevice, changed by the
// setters. It lives in its own 1 MiB allocator and is never freed: the device keeps pointers
// to the extension names held in it.
struct kiln_device_builder {
    uint32_t id;                             // KILN_OBJECT_ID(KILN_OBJECT_DEVICE_BUILDER)
    kiln_allocator *allocator;
    uint32_t flags;
    uint32_t platform;                       // KILN_PLATFORM_VULKAN
    uint64_t host_memory_size;               // first host block and configured pool size
    uint32_t thread_count;                   // processors - 1, at least 1
    uint32_t bindless_sampler_count;         // binding 0
    uint32_t bindless_sampled_image_counts[5]; // bindings 1, 2, 3, 4 and 8
    uint32_t bindless_storage_buffer_count;  // binding 5
    uint32_t bindless_storage_image_count;   // binding 6
    uint32_t bindless_uniform_buffer_count;  // binding 7
    uint32_t requested_features;             // opt-in capability bits
    uint64_t small_buffer_limit;
    uint64_t dedicated_image_limit;
    kiln_text log_folder;                    // null: no log file
    kiln_text shader_cache_folder;
    kiln_vector<const char *> instance_extensions; // copies owned by the builder's allocator
};

struct kiln_device;

// A timeline semaphore the application can wait on; its value only grows.
struct kiln_execution_timeline {
    uint32_t id;        // KILN_OBJECT_ID(KILN_OBJECT_EXECUTION_TIMELINE)
    kiln_device *device;
    void *backend;      // the backend's semaphore record
    uint64_t value;     // the value last signalled
};

struct kiln_ops;
struct kiln_device_backend;
struct kiln_queue_family_table;
struct kiln_validation_store;
struct kiln_resource_store;

enum : uint32_t {
    KILN_STORE_IMAGES,
    KILN_STORE_IMAGE_VIEWS,
    KILN_STORE_IMAGE_VIEW_ARRAYS,
    KILN_STORE_SAMPLERS,
    KILN_STORE_SHADERS,
    KILN_STORE_COMPUTES,
    KILN_DEVICE_STORE_COUNT,
};

struct kiln_device {
    uint32_t id;                  // KILN_OBJECT_ID(KILN_OBJECT_DEVICE)
    uint32_t allocation_serial;   // next serial handed to a vector of the device allocator
    kiln_allocator *allocator;
    uint64_t host_memory_size;    // the builder's setting; pools added later are larger
    kiln_memory_pool pools[KILN_MAX_MEMORY_POOLS];
    uint32_t pool_count;
    kiln_text log_path;           // "%s/%s" of log folder and file name; null: no log
    kiln_report_map reports;

    // GPU limits and features, filled when the backend picks the GPU.
    uint32_t api_version;         // of the instance: 1.3 when the loader offers it, else 1.2
    uint32_t minimum_spec;        // 1 when the GPU meets the renderer's minimum
    uint32_t capability_flags;    // KILN_FEATURE_ bits the GPU supports
    uint32_t requested_features;  // opt-in bits asked for
    uint32_t enabled_features;    // bits turned on in the logical device
    uint32_t bindless_ceilings[5]; // samplers, sampled images, storage buffers, storage images, uniform buffers
    uint64_t min_uniform_alignment;
    uint32_t max_uniform_range;
    uint32_t max_storage_range;
    uint32_t max_memory_allocation_count;
    uint64_t buffer_alignment;    // common buffer alignment
    uint32_t max_image_dimension_2d;
    uint32_t max_multiview_view_count;
    uint32_t depth_format;        // a VkFormat; 0 when the GPU has none of the candidates

    uint32_t flags;               // KILN_DEVICE_ bits
    uint32_t thread_count;
    kiln_vector<const char *> instance_extensions; // names live in the builder
    kiln_linear_allocator scratch; // 1 MiB, cannot grow
    kiln_ops *ops;
    kiln_device_backend *backend;
    kiln_queue_family_table *queue_families;
    kiln_device_builder builder;  // copy taken at creation, allocator cleared
    kiln_text shader_cache_folder;
    kiln_resource_store *stores;  // KILN_DEVICE_STORE_COUNT stores
    kiln_vector<kiln_context *> contexts;

    // Deferred destruction by the parity of the counter.
    uint32_t deferral_counter;
    kiln_vector<void *> deferred_objects[2];

    // Memory pools, buffer allocators, the bindless layout and the default images.
    struct kiln_device_resources *resources;

    // Live counters reported at shut-down.
    uint32_t live_memory_allocations;
    uint32_t live_timelines;

    // The tag stamped before every Vulkan create call, and its serial counter.
    struct {
        uint32_t serial;
        uint32_t kind;
    } allocation_tag;
    uint32_t tag_serial;

    // Validation: message ids that stop in an attached debugger, and the distinct messages kept.
    kiln_vector<int32_t> break_ids;
    kiln_validation_store *validation;
};

struct kiln_graph_key;
struct kiln_cached_frame_graph;
struct kiln_queue_family;
struct kiln_queue;
struct kiln_image;
struct kiln_image_view;

// Deferred releases by kind, one list per frame in flight.
struct kiln_deferred_releases {
    void *lists[7][2];
};

// Compiled frame graphs kept by cache-key hash: sorted pairs, entries and free entry indexes,
// vectors of the context allocator.
struct kiln_frame_graph_cache {
    kiln_graph_key *pairs;
    kiln_cached_frame_graph *entries;
    uint32_t *free_indexes;
};

// Starts a device description with the defaults; also selects Vulkan as the platform.
kiln_device_builder *kiln_BeginVulkanDevice(uint32_t flags);
// Appends a copy of each name; a name given twice is kept twice.
void kiln_AddInstanceExtensions(kiln_device_builder *builder, const char *const *names, uint32_t count);
void kiln_SetHostMemoryPoolSize(kiln_device_builder *builder, uint64_t size);
// Copies the folder; null turns the log file off.
void kiln_SetLogFolder(kiln_device_builder *builder, const char *folder);
kiln_device *kiln_CreateDevice(kiln_device_builder *builder);
const char *kiln_GetLogFilePath(kiln_device *device);
// Waits until the GPU is idle and gives back every device queue in use.
void kiln_WaitForIdleDevice(kiln_device *device);
void kiln_DestroyDevice(kiln_device *device);

kiln_execution_timeline *kiln_CreateExecutionTimeline(kiln_device *device);
// Hands the timeline to deferred destruction.
void kiln_FreeExecutionTimeline(kiln_execution_timeline *timeline);

// kiln_context is defined with the window and the frame loop at the end of this section.


// --- Window, context and frame loop ----------------------------------------------------------
// A context is the rendering context of one window (or of none): its surface and swapchain,
// its queues and command pools, two frames in flight with an arena and a timeline each, and its
// own host allocator. kiln_BeginFrame and kiln_EndFrame bracket every frame.

struct GLFWwindow;
struct kiln_window;
struct kiln_swapchain;
struct kiln_context_queue;
struct kiln_frame_graph;
struct kiln_frame_graph_semaphores;

// Reports the framebuffer size (pixels) and the window size (screen units) of a window record.
typedef void (*kiln_window_size_fn)(kiln_window *window, int32_t *framebuffer_width, int32_t *framebuffer_height,
                                    int32_t *window_width, int32_t *window_height);

// The window a context draws to. The application initialises GLFW and hands the instance
// extensions GLFW asks for (glfwGetRequiredInstanceExtensions) to kiln_AddInstanceExtensions.
struct kiln_window {
    void *native_window;          // the X11 window of the GLFW window
    GLFWwindow *glfw_window;      // null when the window could not be made
    void *instance;               // no process handle on this platform: null
    void *user;
    int32_t width, height;        // asked for, or the maximised size; later the size in screen units
    int32_t last_framebuffer_width, last_framebuffer_height; // 0 until a non-zero size is seen
    kiln_window_size_fn size_callback;
};

// Fills `window` (cleared first) and answers it. A window GLFW cannot make leaves a null
// glfw_window, which context creation refuses.
kiln_window *kiln_CreateWindow(kiln_window *window, int32_t x, int32_t y, int32_t width, int32_t height,
                               bool maximised, const char *title);
// Destroys the GLFW window held in the context's window record.
void kiln_DestroyContextWindow(kiln_context *context);

// Info flags.
enum : uint32_t {
    KILN_CONTEXT_INFO_VSYNC = 0x4,
    KILN_CONTEXT_INFO_WINDOWLESS = 0x8,
    KILN_CONTEXT_INFO_DEBUG_OVERLAY = 0x10,
    KILN_CONTEXT_INFO_GPU_TIMESTAMPS = 0x20,
    KILN_CONTEXT_INFO_CPU_PROFILING = 0x40,
};

// Context flags.
enum : uint32_t {
    KILN_CONTEXT_INITIALISED = 0x1,
    KILN_CONTEXT_REBUILD_SWAPCHAIN = 0x4,  // the next present rebuilds the swapchain and toggles vsync
    KILN_CONTEXT_VSYNC = 0x40,             // the swapchain presents in FIFO mode
    KILN_CONTEXT_IMAGE_ACQUIRED = 0x200,
    KILN_CONTEXT_SUBMITTED = 0x400,        // work was submitted during this frame
    KILN_CONTEXT_BUILDING_GRAPH = 0x800,
    KILN_CONTEXT_FRAME_FAILED = 0x2000,    // waiting for a frame or executing failed
    KILN_CONTEXT_IN_FRAME = 0x4000,
    KILN_CONTEXT_WINDOWLESS = 0x8000,
    KILN_CONTEXT_DEBUG_OVERLAY = 0x10000,
    KILN_CONTEXT_GPU_TIMESTAMPS = 0x20000,
    KILN_CONTEXT_CPU_PROFILING = 0x40000,
    KILN_CONTEXT_DEVICE_LOST = 0x80000,
};

#define KILN_FRAMES_IN_FLIGHT 2u
#define KILN_DEFAULT_CONTEXT_TITLE "Kiln Window"

struct kiln_context_info {
    const char *title;                    // window title and swapchain name
    uint64_t frame_arena_size;            // first capacity of each frame's arena
    uint32_t width, height;               // for the application's window
    uint32_t x, y;
    uint32_t wait_slice;                  // milliseconds of one wait for a frame
    uint32_t fence_timeout;               // milliseconds after which waiting for a frame gives up
    uint32_t swapchain_format;            // preferred VkFormat; 0 for no preference
    uint32_t flags;                       // KILN_CONTEXT_INFO_ bits
    uint64_t memory_size;                 // the context's host block and its pool size for growth
    uint64_t frame_graph_allocation_size; // first capacity of a frame graph's arena
};

// Called while a frame's wait keeps timing out; returning false gives up the wait.
typedef bool (*kiln_fence_timeout_fn)(uint32_t elapsed_ms, uint32_t retry_count, void *user_data);

// Sorted {hash, index} pairs over dense entries, with the indexes freed for reuse.
struct kiln_keyed_list {
    kiln_vector<kiln_report_key> keys;
    kiln_vector<void *> entries;
    kiln_vector<uint32_t> free_slots;
    uint32_t last_slot;
};

struct kiln_context {
    uint32_t id;                  // KILN_OBJECT_ID(KILN_OBJECT_CONTEXT)
    uint32_t allocation_serial;
    kiln_device *device;
    kiln_allocator *allocator;
    uint64_t memory_size;         // the context's setting; its pools come from the device
    kiln_memory_pool pools[KILN_MAX_MEMORY_POOLS];
    uint32_t pool_count;

    void *backend;                       // the backend's context record
    kiln_context_queue *queues[3];       // graphics, compute, transfer; missing ones are the graphics one
    uint32_t queue_rows[3];              // per type found: 0 graphics, 1 compute, 2 transfer
    uint32_t queue_families[3];          // per type found: the device's family index
    uint32_t queue_type_count;
    uint32_t frame_counter;              // frames begun
    uint32_t frame_in_flight;            // frame_counter & 1
    uint64_t wait_slice;                 // nanoseconds
    kiln_fence_timeout_fn fence_timeout_callback;
    void *fence_timeout_user_data;
    kiln_execution_timeline frame_timelines[KILN_FRAMES_IN_FLIGHT];
    kiln_execution_timeline *pending_frame_work[KILN_FRAMES_IN_FLIGHT]; // what the frame's wait waits for
    uint32_t swapchain_extent[2];
    float dpi_scale;                     // swapchain width / window width
    kiln_swapchain *swapchain;           // null without a window
    kiln_window window;
    kiln_linear_allocator frame_arenas[KILN_FRAMES_IN_FLIGHT];
    kiln_resource_store *stores;         // KILN_CONTEXT_STORE_COUNT stores
    kiln_vector<void *> retired_objects[KILN_FRAMES_IN_FLIGHT]; // freed by the frame's clean-up
    kiln_keyed_list named_queues[3];     // kiln_context_queue by name hash, per queue type
    kiln_keyed_list graph_semaphores;    // kiln_frame_graph_semaphores by graph name hash
    uint32_t flags;                      // KILN_CONTEXT_ bits
    uint32_t deferral_counter;           // the device's, copied at every begin
    kiln_context_info info;
    kiln_text title;                     // the context's copy of info.title
    struct {
        uint32_t serial;
        uint32_t kind;
    } allocation_tag;                    // stamped before the context's Vulkan create calls
    uint32_t tag_serial;
    // Frame graphs: the compiled-graph cache, the graph release lists per frame in flight and
    // the execution state.
    kiln_frame_graph_cache graph_cache;
    kiln_deferred_releases deferred_releases;
    struct kiln_graph_execution *graph_execution; // made by the first graph execution
    struct kiln_pipeline_cache *pipeline_cache;   // pipelines built for this context, made by the first build
    struct kiln_profiling *profiling;             // zones, statistics and overlay; null unless asked for
    struct kiln_pipeline_builds *pipeline_builds; // background builds; null until turned on
    uint32_t graph_resource_hint; // resources the last graph built here declared; the next reserves for as many
};

enum : uint32_t {
    KILN_CONTEXT_STORE_UNIFORM_BUFFERS,
    KILN_CONTEXT_STORE_LAYERS,
    KILN_CONTEXT_STORE_COUNT,
};

// Defaults: "Kiln Window", frame arena 256 KiB, 1280 x 768 at (0, 50), wait slice 250 ms, fence
// time-out 10 s, swapchain format 44 (B8G8R8A8 UNORM), no flags, 8 MiB memory, frame graph
// arenas 256 KiB. Writes them to `info` when given and answers them.
kiln_context_info kiln_CreateContextInfo(kiln_context_info *info);
// Null when the window has no GLFW window or anything of the context cannot be made.
kiln_context *kiln_CreateContext(kiln_device *device, const kiln_window *window, const kiln_context_info *info);
// Sets KILN_CONTEXT_INFO_WINDOWLESS in `info`: the context never acquires or presents.
kiln_context *kiln_CreateWindowlessContext(kiln_device *device, kiln_context_info *info);
void kiln_DestroyContext(kiln_context *context);

// False when the frame must be skipped: the wait for the frame in flight failed or timed out,
// or the swapchain could not give an image (it is rebuilt, and retried by the next call).
bool kiln_BeginFrame(kiln_context *context);
// Executes the frame graph (any other pointer counts as none), presents and gives the queues back.
void kiln_EndFrame(kiln_context *context, kiln_frame_graph *graph);
void kiln_ScheduleSwapchainRecreate(kiln_context *context);

uint32_t kiln_CurrentFIF(const kiln_context *context);
float kiln_GetDpiScale(const kiln_context *context);
kiln_device *kiln_GetContextDevice(const kiln_context *context);
struct kiln_command_list;
// The context a command list records for; null for anything that is not a command list.
kiln_context *kiln_GetCommandListContext(const kiln_command_list *list);
uint32_t kiln_GetMaxImageSize(const kiln_context *context);
uint64_t kiln_GetSwapchainExtent(const kiln_context *context); // width in the low 32 bits
uint32_t kiln_GetSwapchainWidth(const kiln_context *context);
uint32_t kiln_GetSwapchainHeight(const kiln_context *context);
float kiln_ScreenWidthf(const kiln_context *context);
float kiln_ScreenHeightf(const kiln_context *context);
GLFWwindow *kiln_GetContextWindow(const kiln_context *context);

// Per-frame uniform data: two host-visible buffers with a bindless index each (binding 7); the
// getters answer the pair member of the context's current frame in flight. Zero handle, null
// or KILN_NO_INDEX on failure. Freed with kiln_FreeHandleNow or with the context.
kiln_uniform_buffer_handle kiln_CreateUniformBuffer(kiln_context *context, const char *name, uint64_t size);
void *kiln_GetUniformBufferData(kiln_uniform_buffer_handle uniform_buffer);
uint32_t kiln_GetUniformBufferDescriptorIndex(kiln_uniform_buffer_handle uniform_buffer);


//-----------------------------------------------------------------------------
// [SECTION] Memory, buffers, images, samplers and descriptors
//-----------------------------------------------------------------------------

// GPU memory comes from large device memory pools carved into ranges; a kiln_buffer is such a
// range (an offset in its pool's one Vulkan buffer), never a Vulkan buffer of its own. Images
// live in the device's image store and are named by handles; shaders reach images, samplers and
// buffers through one global bindless descriptor set of nine array bindings.

struct kiln_device_memory_pool;
struct kiln_queue;
struct kiln_image;
struct kiln_bindless_set;
struct kiln_pipeline_layout;

// What a buffer or a pool request asks for. Buffers leave image_usage, alignment and
// memory_type_bits at 0; image memory sets them and leaves usage at 0.
struct kiln_buffer_info {
    uint32_t image_usage;       // Vulkan image usage bits of image memory
    uint32_t usage;             // Vulkan buffer usage bits
    uint32_t memory_properties; // KILN_MEMORY_PROPERTY_ bits
    uint64_t alignment;         // image alignment requirement
    uint32_t memory_kind;       // part of the allocator key; 0 in every request the renderer makes
    uint32_t memory_type_bits;  // allowed Vulkan memory types of image memory
};

enum : uint32_t {
    KILN_MEMORY_PROPERTY_DEVICE_LOCAL = 0x1,
    KILN_MEMORY_PROPERTY_HOST_VISIBLE = 0x2,
    KILN_MEMORY_PROPERTY_HOST_COHERENT = 0x4,
    KILN_MEMORY_PROPERTY_HOST_CACHED = 0x8,
};

enum kiln_buffer_type : uint32_t {
    KILN_BUFFER_TYPE_VERTEX = 1,
    KILN_BUFFER_TYPE_INDEX = 2,
    KILN_BUFFER_TYPE_UNIFORM = 3,
    KILN_BUFFER_TYPE_STORAGE = 4,
    KILN_BUFFER_TYPE_STORAGE_INDIRECT = 5,
    KILN_BUFFER_TYPE_VERTEX_STORAGE = 6,
    KILN_BUFFER_TYPE_INDEX_STORAGE = 7,
};

enum kiln_memory_usage : uint32_t {
    KILN_MEMORY_USAGE_GPU = 0,     // device local
    KILN_MEMORY_USAGE_UPLOAD = 1,  // host visible and coherent
    KILN_MEMORY_USAGE_READBACK = 2, // host visible and cached
};

// Size classes of a request.
enum : uint32_t {
    KILN_SIZE_CLASS_LARGE = 0,
    KILN_SIZE_CLASS_IMAGE = 1,
    KILN_SIZE_CLASS_SMALL = 2,
};

// A range of a device memory pool. Its size is a multiple of its allocator's alignment and at
// least its minimum allocation.
struct kiln_buffer {
    uint64_t size;
    uint64_t memory_offset;        // in the pool's memory and in the pool's Vulkan buffer
    kiln_device_memory_pool *pool; // null once the range was merged into a neighbour
    uint32_t flags;                // the info's usage bits; KILN_BUFFER_QUEUED once given up
};

#define KILN_BUFFER_QUEUED 0x80000000u

// Pool sizes are set per kind of memory: memory properties and size class (alignment 0).
struct kiln_pool_key {
    uint32_t memory_properties;
    uint32_t size_class;
    uint64_t alignment;
};

struct kiln_pool_size {
    const char *name;
    uint64_t pool_size;
    uint64_t minimum_allocation;
};

#define KILN_MAX_MEMORY_HEAPS 16

struct kiln_memory_heap {
    uint64_t size;
    uint64_t budget;
    uint64_t usage;
    uint32_t device_local;
};

struct kiln_memory_budget {
    uint32_t valid;
    uint32_t heap_count;
    kiln_memory_heap heaps[KILN_MAX_MEMORY_HEAPS];
    uint64_t device_local_size;
    uint64_t device_local_budget;
    uint64_t device_local_usage;
};

void kiln_SetDevicePoolSize(kiln_device *device, const char *name, const kiln_pool_key *key,
                            uint64_t minimum_allocation, uint64_t pool_size);
// Zeroed (valid 0) unless the device was made with KILN_DEVICE_MEMORY_BUDGET and the driver
// offers the extension.
kiln_memory_budget kiln_GetDeviceMemoryBudget(kiln_device *device);

kiln_buffer_info *kiln_CreateBufferInfo(kiln_buffer_info *info, uint32_t buffer_type, uint32_t memory_usage);
kiln_buffer *kiln_CreateBuffer(kiln_device *device, uint64_t size, const kiln_buffer_info *info);
// A buffer with a pool of its own.
kiln_buffer *kiln_CreateDedicatedBuffer(kiln_device *device, uint64_t size, const kiln_buffer_info *info);
// Host-visible coherent transfer buffers; `data` (or null) is copied in.
kiln_buffer *kiln_CreateStagingBuffer(kiln_device *device, uint64_t size, const void *data);
kiln_buffer *kiln_CreateDedicatedStagingBuffer(kiln_device *device, uint64_t size, const void *data);
// The buffer's bytes in its pool's permanent mapping; null for memory that is not host visible.
void *kiln_BufferData(kiln_buffer *buffer);
uint64_t kiln_BufferSize(kiln_buffer *buffer);
// 1 when *buffer now holds at least `size` bytes; may replace *buffer (the old one is given up
// with kiln_FreeBuffer). A failure leaves *buffer valid and unchanged.
int kiln_ResizeBuffer(kiln_buffer **buffer, uint64_t size);
// Grows by half again (8 units at first), at least to `required` bytes; 1 when it resized.
int kiln_GrowBuffer(kiln_buffer **buffer, uint64_t unit_size, uint64_t required);
int kiln_GrowBufferToSize(kiln_buffer **buffer, uint64_t size);
// Gives the buffer up once no frame in flight can use it (two flushes later).
void kiln_FreeBuffer(kiln_buffer *buffer);
void kiln_FreeBufferNow(kiln_buffer *buffer);
// Destroys what was given up before the previous flush; answers how many entries it processed.
uint32_t kiln_FlushDeferredDestruction(kiln_device *device);

// Images.
struct kiln_image_info {
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t mip_levels;  // 0 means 1
    uint32_t layer_count; // 0 means 1
    uint32_t format;      // a VkFormat
    uint32_t aspect;      // derived at creation
    uint32_t samples;
    uint32_t flags;       // KILN_IMAGE_ bits
};

enum : uint32_t {
    KILN_IMAGE_DEVICE_LOCAL = 0x1,
    KILN_IMAGE_HOST_VISIBLE = 0x2, // also linear tiling
    KILN_IMAGE_HOST_COHERENT = 0x4,
    KILN_IMAGE_SAMPLED = 0x8,
    KILN_IMAGE_STORAGE = 0x10,     // moved to the general layout at creation
    KILN_IMAGE_COLOR_ATTACHMENT = 0x20,
    KILN_IMAGE_DEPTH_ATTACHMENT = 0x40,
    KILN_IMAGE_TRANSFER_SRC = 0x80,
    KILN_IMAGE_TRANSFER_DST = 0x100,
    KILN_IMAGE_INPUT_ATTACHMENT = 0x200,
    KILN_IMAGE_CUBE = 0x400,
    KILN_IMAGE_MIP_CHAIN = 0x1000,
    KILN_IMAGE_MUTABLE_FORMAT = 0x2000,
    KILN_IMAGE_2D_ARRAY_COMPATIBLE = 0x4000,
    KILN_IMAGE_DISJOINT = 0x8000,
    KILN_IMAGE_BORROWED = 0x10000,   // destruction releases only the Vulkan image
    KILN_IMAGE_ARRAY_VIEW = 0x20000, // an array view even for one layer
    KILN_IMAGE_DEDICATED = 0x40000,  // set on images that got memory of their own
};

// Layout codes of image transitions.
enum : uint32_t {
    KILN_LAYOUT_UNDEFINED = 0,
    KILN_LAYOUT_SHADER_READ = 1,
    KILN_LAYOUT_GENERAL = 2,
    KILN_LAYOUT_TRANSFER_SRC = 3,
    KILN_LAYOUT_TRANSFER_DST = 4,
    KILN_LAYOUT_COLOR_ATTACHMENT = 5,
    KILN_LAYOUT_DEPTH_ATTACHMENT = 6,
    KILN_LAYOUT_DEPTH_READ = 7,
    KILN_LAYOUT_PRESENT = 8,
};

// An image of the device's image store. Frame-graph resource nodes embed the header of the
// image they import or describe.
struct kiln_image {
    uint32_t id;             // KILN_OBJECT_ID(KILN_OBJECT_IMAGE)
    uint64_t handle_value;
    struct kiln_resource_store *store;
    struct kiln_image_backend *backend;
    void *memory;            // kiln_buffer range, or kiln_dedicated_memory with KILN_IMAGE_DEDICATED
    uint32_t bindless_indexes[9]; // one per bindless binding
    kiln_image_info info;
    uint32_t current_layout; // copy of the backend's
    struct kiln_image_view *default_view;
};

kiln_image_info *kiln_CreateImageInfo(kiln_image_info *info, uint32_t width, uint32_t height);
kiln_image_handle kiln_CreateImage(kiln_device *device, const kiln_image_info *info);
kiln_image_handle kiln_CreateImageWithPixels(kiln_device *device, const void *pixels, uint64_t size,
                                             const kiln_image_info *info);
// Uploads width x height pixels into mip 0 (and builds the mip chain); 0 when `size` is short of
// what the format needs or the work failed.
int kiln_UploadImagePixels(kiln_device *device, const void *pixels, uint64_t size, kiln_image_handle image,
                           uint32_t width, uint32_t height);
// Copies mip 0 of layer 0 of an image made with KILN_IMAGE_TRANSFER_SRC into `destination`,
// which must hold kiln_ImageByteSize bytes.
int kiln_CopyImageToMemory(kiln_device *device, kiln_image_handle image, void *destination);
// Bytes of mip 0 of one layer by the format table; 0 for formats the table does not know.
uint64_t kiln_ImageByteSize(const kiln_image_info *info);
// An image made as kiln_CreateImage makes it whose every mip and layer the GPU then sets to
// `color` (red, green, blue, alpha in the format's own range): no pixels pass through host
// memory. Needs KILN_IMAGE_TRANSFER_DST; the zero handle when the image or its clear fails.
kiln_image_handle kiln_CreateClearedImage(kiln_device *device, const kiln_image_info *info, const float color[4]);

// Read-back nothing waits for. The copy of a region of mip 0, layer 0 of an image made with
// KILN_IMAGE_TRANSFER_SRC is submitted behind all work submitted before it and collected once
// the GPU has done it, so a caller can poll each frame and copy only what is ready.
struct kiln_image_read;
// Null when the region leaves the image, the image cannot be read or the copy cannot be submitted.
kiln_image_read *kiln_StartImageRead(kiln_device *device, kiln_image_handle image, uint32_t x, uint32_t y,
                                     uint32_t width, uint32_t height);
// 0 while the copy runs, 1 once its bytes are ready, 2 when it failed.
uint32_t kiln_ImageReadStatus(kiln_image_read *read);
// The region's bytes: its rows packed, each width x the format's bytes per pixel.
uint64_t kiln_ImageReadByteSize(const kiln_image_read *read);
// Copies the region into `destination` (kiln_ImageReadByteSize bytes; null copies nothing),
// waiting for the copy if it still runs, and frees the read whatever the outcome. 1 when the
// bytes were copied.
int kiln_FinishImageRead(kiln_image_read *read, void *destination);
void kiln_FreeImage(kiln_image_handle image);

// Samplers and bindless indexes.
enum kiln_descriptor_type : uint32_t {
    KILN_DESCRIPTOR_SAMPLER = 0,
    KILN_DESCRIPTOR_SAMPLED_IMAGE = 1,
    KILN_DESCRIPTOR_STORAGE_IMAGE = 2,
    KILN_DESCRIPTOR_UNIFORM_BUFFER = 3,
    KILN_DESCRIPTOR_STORAGE_BUFFER = 4,
};

#define KILN_NO_INDEX 0xFFFFFFFFu
#define KILN_BINDLESS_BINDING_COUNT 9

struct kiln_sampler_info {
    uint32_t mag_filter;
    uint32_t min_filter;
    uint32_t mipmap_mode;
    uint32_t address_mode_u;
    uint32_t address_mode_v;
    uint32_t address_mode_w;
    uint32_t border_color;
    float mip_lod_bias;
    uint32_t anisotropy_enable;
    float max_anisotropy;
    uint32_t compare_enable;
    uint32_t compare_op;
    float min_lod;
    float max_lod;
};

kiln_sampler_info *kiln_CreateSamplerInfo(kiln_sampler_info *info);
kiln_sampler_info *kiln_CreateSamplerInfoRepeat(kiln_sampler_info *info);
kiln_sampler_handle kiln_CreateSampler(kiln_device *device, const kiln_sampler_info *info);
// An index in binding 0, kept in the sampler too; KILN_NO_INDEX when the binding is full.
uint32_t kiln_AcquireSamplerIndex(kiln_device *device, kiln_sampler_handle sampler);
// An index in a sampled-image binding (1-4, 8) or the storage-image binding (6). An image that
// already has an index in the binding keeps it.
uint32_t kiln_AcquireImageIndex(kiln_device *device, kiln_image_handle image, uint32_t binding);
uint32_t kiln_AcquireStorageImageIndex(kiln_device *device, kiln_image_handle image, uint32_t binding);
uint32_t kiln_AcquireStorageBufferIndex(kiln_device *device, kiln_buffer *buffer);
void kiln_ReleaseStorageBufferIndex(kiln_device *device, uint32_t index);

// Pipeline layouts: the global bindless set first, then any set layouts added.
struct kiln_pipeline_layout_builder {
    kiln_device *device;
    kiln_vector<kiln_bindless_set *> set_layouts;
    uint32_t push_constant_stages;
    uint32_t push_constant_offset;
    uint32_t push_constant_size;
};

kiln_pipeline_layout_builder *kiln_BeginPipelineLayoutBuilder(kiln_pipeline_layout_builder *builder,
                                                              kiln_device *device);
// Frees the builder's set-layout list whatever the outcome: a builder serves one layout.
kiln_pipeline_layout *kiln_CreatePipelineLayout(kiln_pipeline_layout_builder *builder);

// One-off command buffers outside any frame graph; queue type 1 graphics, 2 compute, 4 transfer.
kiln_queue *kiln_BeginOneTimeCommands(kiln_device *device, uint32_t queue_type);
int kiln_CopyBufferOneTime(kiln_queue *queue, kiln_buffer *source, kiln_buffer *destination, uint64_t size);
// A part of one buffer into a part of another; 0, and nothing recorded, when either range passes
// its buffer's end.
int kiln_CopyBufferRegionOneTime(kiln_queue *queue, kiln_buffer *source, uint64_t source_offset,
                                 kiln_buffer *destination, uint64_t destination_offset, uint64_t size);
void kiln_TransitionImageOneTime(kiln_queue *queue, kiln_image *image, uint32_t layout, uint32_t base_mip,
                                 uint32_t mip_count, uint32_t base_layer, uint32_t layer_count);
// 1 once the GPU has finished the work; 0 otherwise (the device's last Vulkan result says why).
int kiln_EndOneTimeCommands(kiln_queue *queue);


//-----------------------------------------------------------------------------
// [SECTION] Frame graph
//-----------------------------------------------------------------------------

// A frame is declared as a frame graph: passes that read and write named resources. The builder
// lives on the calling thread between kiln_BeginFrameGraph and kiln_EndFrameGraph; compilation
// turns the declaration into pass groups, waves, queue batches, barriers and rendering
// descriptions that execution walks without further analysis. Everything a graph owns comes
// from one linear arena and is never freed piece by piece.

struct kiln_context;
struct kiln_device;
struct kiln_swapchain;
struct kiln_buffer;
struct kiln_image;
struct kiln_image_view;
struct kiln_image_view_array;
struct kiln_execution_timeline;
struct kiln_frame_graph_semaphores;
struct kiln_linear_allocator;
struct kiln_layer;
struct kiln_descriptor_set;
struct kiln_pipeline_layout;
struct kiln_frame_graph;
struct kiln_pass_node;
struct kiln_resource_node;
struct kiln_command_list;
struct kiln_deferred_releases;
struct kiln_transient_category;

// A pass task is called as task(command list, user data) while its group is recorded.
typedef void (*kiln_pass_task)(kiln_command_list *list, void *user_data);
// A provider refreshes a resource before each execution: a buffer provider returns the node's
// kiln_buffer, an image provider its kiln_image_view (either may return null and set sizes).
typedef void *(*kiln_resource_provider)(kiln_context *context, kiln_resource_node *node);

// Object ids of the graph's records.
enum : uint32_t {
    KILN_FRAME_GRAPH_ID = 0x1B4E57,
    KILN_PASS_NODE_ID = 0x1C4E57,
    KILN_RESOURCE_NODE_ID = 0x1D4E57,
    KILN_GRAPH_BATCH_ID = 0x1E4E57,
    KILN_COMMAND_LIST_ID = 0x294E57,
};

// kiln_frame_graph::state_flags
enum : uint32_t {
    KILN_GRAPH_IMPORTS_SWAPCHAIN = 0x1,
    KILN_GRAPH_COMPILED = 0x2,
    KILN_GRAPH_EXECUTED = 0x4,
    KILN_GRAPH_PRESENTS = 0x8,
    KILN_GRAPH_CACHED = 0x10,
    KILN_GRAPH_IMMEDIATE = 0x20,
};

// kiln_frame_graph::error_flags
enum : uint32_t {
    KILN_GRAPH_ERROR_NOTHING_TO_RUN = 0x1,
    KILN_GRAPH_ERROR_CYCLE = 0x2,
    KILN_GRAPH_ERROR_INVALID = 0x8,
    KILN_GRAPH_ERROR_PLACEMENT = 0x10,
    KILN_GRAPH_ERROR_SUBMISSION = 0x80,
};

// kiln_resource_node::kind
enum : uint32_t {
    KILN_RESOURCE_IMAGE = 1,
    KILN_RESOURCE_BUFFER = 2,
    KILN_RESOURCE_VERTEX_BUFFER = 4,
    KILN_RESOURCE_INDEX_BUFFER = 8,
    KILN_RESOURCE_INDIRECT_BUFFER = 16,
    KILN_RESOURCE_SWAPCHAIN_IMAGE = 32,
    KILN_RESOURCE_DEPTH_IMAGE = 64,
    KILN_RESOURCE_ANY_IMAGE = 1 | 32 | 64,
};

// kiln_resource_node::resource_flags
enum : uint32_t {
    KILN_RESOURCE_TRANSIENT = 0x1,
    KILN_RESOURCE_IMPORTED = 0x2,
    KILN_RESOURCE_DEPTH_ATTACHMENT = 0x4,
    KILN_RESOURCE_ESSENTIAL = 0x20,
    KILN_RESOURCE_VERSION = 0x80,
    KILN_RESOURCE_WRITTEN_BY_GROUP = 0x100,
    KILN_RESOURCE_WRITTEN = 0x200,
    KILN_RESOURCE_READ = 0x400,
};

// kiln_pass_node::pass_flags and kiln_pass_group::group_flags
enum : uint32_t {
    KILN_PASS_CULLED = 0x4,
    KILN_PASS_MULTISAMPLED = 0x8,
    KILN_PASS_PRESENTS = 0x10,
    KILN_PASS_SYNC = 0x20,
};

// kiln_transient_buffer_desc::flags and kiln_transient_image_desc::flags
enum : uint32_t {
    KILN_TRANSIENT_BUFFER_HOST_VISIBLE = 0x4,
    KILN_TRANSIENT_BUFFER_HOST_CACHED = 0x8,
    KILN_TRANSIENT_BUFFER_VERTEX = 0x10,
    KILN_TRANSIENT_BUFFER_INDEX = 0x20,
    KILN_TRANSIENT_IMAGE_TRANSFER_SOURCE = 0x1,
    KILN_TRANSIENT_IMAGE_TRANSFER_DESTINATION = 0x2,
    KILN_TRANSIENT_IMAGE_STORAGE = 0x4,
    KILN_TRANSIENT_IMAGE_STORAGE_ALT = 0x8,
    KILN_TRANSIENT_IMAGE_ARRAY_VIEW = 0x40,
    KILN_TRANSIENT_IMAGE_MULTISAMPLED = 0x80,
    KILN_FORMAT_DEVICE_DEPTH = 185, // stands for the device's depth format
};

// What one connection does to a resource; see kiln__make_image_usage for the table.
enum kiln_resource_usage : uint32_t {
    KILN_USAGE_VERTEX_READ = 1,
    KILN_USAGE_INDEX_READ = 2,
    KILN_USAGE_UNIFORM_READ = 3,
    KILN_USAGE_STORAGE_READ = 4,
    KILN_USAGE_STORAGE_WRITE = 5,
    KILN_USAGE_STORAGE_READ_WRITE = 6,
    KILN_USAGE_INDIRECT_READ = 7,
    KILN_USAGE_TRANSFER = 8,
    KILN_USAGE_SAMPLED_READ = 9,
    KILN_USAGE_STORAGE_IMAGE_READ = 10,
    KILN_USAGE_STORAGE_IMAGE_WRITE = 11,
    KILN_USAGE_STORAGE_IMAGE_READ_WRITE = 12,
    KILN_USAGE_COLOR_ATTACHMENT_WRITE = 13,
    KILN_USAGE_RESOLVE_TARGET = 14,
    KILN_USAGE_COLOR_ATTACHMENT_READ = 15,
    KILN_USAGE_DEPTH_READ = 16,
    KILN_USAGE_DEPTH_WRITE = 17,
    KILN_USAGE_DEPTH_READ_WRITE = 18,
    KILN_USAGE_INPUT_ATTACHMENT_READ = 19,
    KILN_USAGE_TRANSFER_SOURCE = 20,
    KILN_USAGE_PRESENT = 21,
    KILN_USAGE_TRANSFER_DESTINATION = 22,
};

// Sorted key/index pair of the graph's name and id maps.
struct kiln_graph_key {
    uint64_t key;
    uint32_t index;
};

union kiln_clear_value {
    float color[4];
    struct {
        float depth;
        uint32_t stencil;
    } depth_stencil;
};

// One connection of a pass to a resource. The first five fields (24 bytes) are what the pass's
// output hash is made of.
struct kiln_pass_usage {
    kiln_resource_node *resource;
    uint32_t stage;
    uint32_t layout;
    uint32_t aspect;
    uint32_t usage; // kiln_resource_usage
    uint32_t access;
    uint32_t load_op;
    uint32_t store_op;
    uint32_t stencil_load_op;
    uint32_t stencil_store_op;
    kiln_clear_value clear_value;
    uint32_t write;
};

// Usage records by name hash: the records (an arena array) and each record's key, kept in the
// same arena block right after the records.
struct kiln_usage_map {
    kiln_pass_usage *usages;
    uint64_t *keys;
};

// Resource nodes by name hash: the pairs are an open-addressing table (see kiln_frame_graph.cpp).
struct kiln_resource_map {
    kiln_graph_key *pairs;
    kiln_resource_node **nodes;
    uint32_t *free_indexes;
    uint32_t last_index;
};

struct kiln_pass_node {
    uint32_t id;
    uint32_t index;
    const char *name;
    uint32_t compile_words[2]; // [1] is compared with a group's requested family index
    uint32_t stage_mask;
    uint32_t queue_type;
    kiln_usage_map inputs;
    kiln_usage_map outputs;
    uint64_t output_hash;
    kiln_pass_task task;
    void *task_user_data;
    uint32_t pass_flags;
    uint32_t queue_index; // 1 graphics, 2 compute, 3 transfer, 4 the synchronisation pass
};

struct kiln_resource_use;

// The views and bindless indexes a task asked for one mip at a time, made during one execution
// from that execution's arena (kiln_GetMipBindlessIndexes) and dropped when it ends.
struct kiln_resource_mips {
    kiln_image_view_array *mip_views;
    uint32_t *mip_indexes[9];
};

// One resource of a graph. The fields compilation walks come first, so that the passes over
// every node read one or two cache lines of each; what execution and providers use follows.
struct kiln_resource_node {
    uint32_t id;
    uint32_t kind;
    uint32_t resource_id;
    uint32_t first_id;
    int32_t version;
    uint32_t resource_flags;
    int32_t reader_count;
    int32_t use_count;
    int32_t producer;
    uint32_t first_use;
    uint32_t last_use;
    uint32_t placement_index;
    uint64_t name_key; // the name's hash, taken once when the node joins a graph
    kiln_resource_node *alias;
    // On a first version: every version of the resource, oldest first (an arena array), once
    // compilation has made a second; null before.
    kiln_resource_node **versions;
    kiln_resource_use *uses;
    const char *name;
    kiln_frame_graph *graph;
    uint32_t current_family;
    uint32_t current_layout;
    uint32_t current_access;
    uint32_t current_stage;
    uint32_t alias_stage;
    uint32_t alias_access;
    uint64_t buffer_size;
    kiln_buffer_info buffer_info;
    float clear_color[4];
    kiln_image image; // the imported image's header, or the description of a transient
    kiln_swapchain *swapchain;
    uint32_t *image_layout;
    kiln_image_view *image_view;
    kiln_buffer *buffer;
    kiln_resource_mips *mips; // null until a task asks for per-mip indexes
    uint32_t bindless_indexes[9];
    kiln_resource_provider buffer_provider;
    kiln_resource_provider image_provider;
    void *user_data;
};

struct kiln_transient_buffer_desc {
    uint32_t flags;
    uint64_t size;
};

struct kiln_transient_image_desc {
    uint32_t format;
    uint32_t flags;
    uint32_t width;
    uint32_t height;
    uint32_t mip_levels;
    uint32_t layer_count;
};

struct kiln_frame_graph_cache_key {
    uint32_t swapchain_width;
    uint32_t swapchain_height;
    uint32_t swapchain_format;
    uint32_t vertical_sync;
    const void *user_data;
    uint64_t user_data_size;
};

struct kiln_color_attachment {
    uint32_t layout;
    uint32_t resolve_layout;
    uint32_t load_op;
    uint32_t store_op;
    uint32_t format;
    kiln_image_view **view;
    kiln_image_view **resolve_view;
    kiln_resource_node *node;
    uint32_t presents;
};

// What a pipeline is built for: copied into the command list when a rendering scope opens.
struct kiln_rendering_state {
    uint32_t color_attachment_count;
    uint32_t color_formats[8];
    uint32_t depth_attachment_format;
    uint32_t stencil_attachment_format;
    uint32_t samples;
    uint32_t view_mask;
};

struct kiln_rendering_description {
    kiln_color_attachment *color_attachments; // arena array
    uint32_t depth_layout;
    uint32_t depth_load_op;
    uint32_t depth_store_op;
    uint32_t depth_format;
    kiln_image_view **depth_view;
    kiln_clear_value depth_clear_value;
    int32_t render_offset[2];
    uint32_t *render_width;
    uint32_t *render_height;
    kiln_rendering_state state;
};

// Barriers of one pass group: the backend's lists (entry 71) and, in the same order, the nodes
// each barrier belongs to (filled through entries 13 and 14).
struct kiln_barrier_record {
    void *backend;
    kiln_resource_node **acquire_image_nodes;
    kiln_resource_node **acquire_buffer_nodes;
    kiln_resource_node **release_image_nodes;
    kiln_resource_node **release_buffer_nodes;
};

struct kiln_context_queue;

// A queue as a group sees it.
struct kiln_graph_queue {
    kiln_context_queue *command_resources;
    uint32_t family_index;
    uint32_t stage_mask;
    uint32_t type; // 1 graphics, 2 compute, 4 transfer
};

struct kiln_pass_group {
    kiln_graph_queue requested;
    kiln_graph_queue effective;
    kiln_usage_map inputs;
    kiln_usage_map outputs;
    kiln_resource_node **created_transients;
    kiln_resource_node **released_transients;
    // queue slot << 24 | wave submission << 16 | index in the batch's list
    uint32_t position;
    kiln_rendering_description rendering;
    kiln_barrier_record barriers;
    uint64_t rendering_hash;
    uint32_t uses_attachments;
    kiln_pass_node **passes;
    uint32_t group_flags;
    // Working state of compilation.
    uint32_t index;
    uint32_t in_degree;
    uint32_t *successors;
};

// Pass groups by the output hash of their first pass.
struct kiln_group_map {
    kiln_graph_key *pairs;
    kiln_pass_group **groups;
    uint32_t *free_indexes;
    uint32_t last_index;
};

struct kiln_wave {
    uint32_t level;
    uint32_t queue_mask;
    uint32_t *groups;
};

struct kiln_batch_semaphore {
    uint32_t kind; // 1 wait for the acquired swapchain image, 2 signal it is ready to present
    uint64_t semaphore;
};

struct kiln_graph_batch {
    uint32_t id; // KILN_GRAPH_BATCH_ID when in use, 0 when unused
    kiln_context_queue *command_resources;
    uint32_t family_index;
    uint32_t queue_type;
    uint32_t *groups;
    uint32_t presents;
    kiln_batch_semaphore *wait_semaphores;
    kiln_batch_semaphore *signal_semaphores;
    uint32_t stage_mask;
    uint32_t wait_stage_mask;
    uint32_t *wait_stages;
    uint32_t *signal_stages;
    uint32_t first_use_of_queue;
    void *backend;
};

struct kiln_wave_submission {
    uint32_t queue_mask;
    kiln_graph_batch batches[3]; // graphics, compute, transfer
};

// What barriers and placement read of a use: its pipeline stages, image layout and access.
struct kiln_use_access {
    uint32_t stage;
    uint32_t layout;
    uint32_t access;
};

// One use of a resource by a pass group, in execution order on the resource's first version.
struct kiln_resource_use {
    uint32_t group;
    kiln_use_access usage;
    uint32_t family_index;
    uint32_t position;
    uint32_t released;
};

struct kiln_transient_buffer_view {
    uint64_t size;
    uint64_t offset;
    void *arena;
    uint32_t usage;
};

// The image a placement made for one frame in flight. Nothing else of an entry is read while
// `valid` is 0, and a buffer's placement never reads its entries.
struct kiln_transient_image_cache {
    uint32_t valid;
    uint32_t category;
    void *backend;
    kiln_image_view *view;
    uint32_t width, height, depth, format, mip_levels, layer_count;
    uint32_t arena_stamp;
    uint64_t offset;
    uint64_t size;
    uint64_t alignment;
};

// What compilation decides of a transient fills the first 64 bytes; the rest is placement state.
struct kiln_transient_placement {
    kiln_resource_node *resource;
    uint32_t category;
    uint32_t first_use;
    uint64_t size;
    uint64_t alignment;
    uint64_t offset;
    uint32_t last_use;
    uint32_t first_queue_key;
    uint32_t last_queue_key;
    uint32_t first_wave;
    uint32_t last_wave;
    // Placement state, written at every execution before it is read.
    uint32_t needs_placement;
    void *new_image_backend;
    kiln_transient_buffer_view buffer_view;
    kiln_transient_image_cache image_cache[2];
};

// What a pass task records into; embedded in its graph.
struct kiln_command_list {
    uint32_t id;
    kiln_context *context;
    kiln_device *device;
    void *backend;
    kiln_frame_graph *graph;
    kiln_pass_node *current_pass;
    uint32_t wave_index;
    uint32_t queue_slot;
    uint32_t in_rendering_scope;
    uint32_t queue_stage_mask;
    kiln_rendering_state rendering_state;
    uint64_t rendering_hash;
    void *gpu_timestamps;
};

struct kiln_frame_graph {
    uint32_t id;
    uint32_t state_flags;
    uint32_t error_flags;
    const char *name;
    kiln_block_array passes;    // kiln_pass_node records, 8 per block
    kiln_group_map pass_groups;
    kiln_block_array resources; // kiln_resource_node records, 8 per block
    kiln_resource_map resource_map;
    kiln_resource_node **provided_resources;
    kiln_pass_group **execution_order;
    kiln_transient_placement *transient_placements;
    kiln_transient_category *transient_categories[8];
    uint32_t transient_category_count;
    kiln_descriptor_set **descriptor_sets;
    kiln_pipeline_layout *pipeline_layout;
    kiln_execution_timeline *wait_timeline;
    kiln_execution_timeline *signal_timeline;
    kiln_frame_graph_semaphores *semaphores;
    kiln_wave *waves;
    kiln_resource_node *swapchain_resource;
    kiln_swapchain *swapchain;
    uint32_t node_counter;
    void *bindless_layout;
    kiln_descriptor_set *bindless_set;
    kiln_wave_submission *wave_submissions;
    uint64_t compiled_hash;
    kiln_command_list command_list;
    uint64_t cache_key_hash;
    kiln_deferred_releases *deferred_releases;
};

// The per-thread declaration state.
struct kiln_frame_graph_builder {
    kiln_context *context;
    kiln_linear_allocator *arena;
    kiln_frame_graph *graph;
    kiln_pass_node *current_pass;
    uint32_t owns_arena; // the arena was made for this graph, not lent by the frame
    // The current pass's inputs and outputs are gathered in these and copied out at their
    // final size when the pass closes; the next pass gathers in them again.
    kiln_usage_map scratch_inputs;
    kiln_usage_map scratch_outputs;
};

// One entry of a context's graph cache: the arena block the graph lives in, and the graph.
struct kiln_cached_frame_graph {
    void *block;
    kiln_frame_graph *graph;
};

// Count of elements of a graph arena array (0 for null).
static inline uint32_t kiln_GraphArrayCount(const void *array) {
    return array ? ((const uint32_t *)array)[-2] : 0u;
}

uint32_t kiln_BeginFrameGraph(kiln_context *context, const char *name, const kiln_frame_graph_cache_key *key);
uint32_t kiln_BeginImmediateFrameGraph(kiln_context *context, const char *name, const kiln_frame_graph_cache_key *key);
kiln_pass_node *kiln_BeginRenderPass(const char *name);
kiln_pass_node *kiln_BeginComputePass(const char *name);
kiln_pass_node *kiln_BeginTransferPass(const char *name);
void kiln_EndPass(void);
void kiln_SetPassTask(kiln_pass_task task, void *user_data);
kiln_resource_node *kiln_AddTransientBufferResource(const char *name, kiln_transient_buffer_desc desc);
kiln_resource_node *kiln_AddTransientImageResource(const char *name, kiln_transient_image_desc desc);
kiln_resource_node *kiln_AddInstanceLayerResource(const char *name, kiln_layer *layer, uint32_t previous_frame);
kiln_resource_node *kiln_ImportBufferResource(const char *name, kiln_buffer *buffer, kiln_resource_provider provider);
kiln_resource_node *kiln_ImportImageResource(const char *name, kiln_image *image, kiln_resource_provider provider);
kiln_resource_node *kiln_ImportSwapchainResource(void);
void kiln_ConnectInput(kiln_resource_node *resource);
void kiln_ConnectOutput(kiln_resource_node *resource);
// As kiln_ConnectOutput, for a colour target of a render pass that writes every one of its pixels
// before any draw blends over them (a full-viewport draw without blending): the target is neither
// cleared nor loaded first. Other outputs connect as kiln_ConnectOutput connects them.
void kiln_ConnectOverwrittenOutput(kiln_resource_node *resource);
void kiln_ConnectSwapChainOutput(void);
void kiln_MarkResourcePersistent(kiln_resource_node *resource);
void kiln_SetResourceBufferProvider(kiln_resource_node *resource, kiln_resource_provider provider);
void kiln_SetResourceImageProvider(kiln_resource_node *resource, kiln_resource_provider provider);
void kiln_SetResourceUserData(kiln_resource_node *resource, void *user_data);
void kiln_SetResourceClearColor(kiln_resource_node *resource, float r, float g, float b, float a);
void kiln_SetResourceWidth(kiln_resource_node *resource, uint32_t width);
void kiln_SetResourceHeight(kiln_resource_node *resource, uint32_t height);
void kiln_SignalTimeline(kiln_execution_timeline *timeline);
kiln_frame_graph *kiln_EndFrameGraph(void);
kiln_frame_graph_cache_key *kiln_InitialiseCacheKey(kiln_frame_graph_cache_key *key, kiln_context *context,
                                                     const void *user_data, uint64_t user_data_size);
kiln_frame_graph *kiln_GetCachedFrameGraph(kiln_context *context, const kiln_frame_graph_cache_key *key);
void kiln_PrintFrameGraph(kiln_frame_graph *graph);

// --- Execution, command lists and command recording -------------------------------------------
// A compiled graph is executed by kiln_EndFrame (the frame's graph) or kiln_ExecuteFrameGraph
// (an immediate graph). Pass tasks reach their resources through the command list they are
// called with and record through the kiln_cmd_ functions, thin forwarders into the backend.

struct kiln_compute;
struct kiln_pipeline_template;
struct kiln_layer_instruction;

// A graphics pipeline built for one rendering state; its backend holds the VkPipeline.
struct kiln_pipeline {
    uint32_t id;                      // KILN_OBJECT_ID(KILN_OBJECT_PIPELINE)
    kiln_context *context;
    void *backend;                    // points at the VkPipeline handle
    kiln_pipeline_template *pipeline_template;
    kiln_pipeline_layout *pipeline_layout;
};

// One buffer-to-buffer copy in pool terms (the buffers' memory offsets).
struct kiln_copy_region {
    uint64_t source_offset;
    uint64_t destination_offset;
    uint64_t size;
};

// Copies between two buffers gathered on the caller's stack for one transfer. The regions are
// an array in the arena of the frame graph being built on the calling thread.
struct kiln_uploader {
    uint32_t flags;                   // bit 0: copies were added
    kiln_buffer *source;
    kiln_buffer *destination;
    kiln_copy_region *regions;        // count and capacity in the array's header
};

struct kiln_scissor {
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
};

// 0 executed (or nothing to run), 2 the graph is invalid or failed, else the timeline wait's
// result (1 timed out).
uint32_t kiln_ExecuteFrameGraph(kiln_frame_graph *graph);

kiln_resource_node *kiln_GetPassInputResource(kiln_command_list *list, const char *name);
kiln_resource_node *kiln_GetPassOutputResource(kiln_command_list *list, const char *name);
kiln_buffer *kiln_GetPassInputBuffer(kiln_command_list *list, const char *name);
kiln_buffer *kiln_GetPassOutputBuffer(kiln_command_list *list, const char *name);
kiln_buffer *kiln_GetResourceBuffer(kiln_resource_node *resource);
uint32_t kiln_IsBufferResourceReady(kiln_resource_node *resource);
uint32_t kiln_GetResourceWidth(kiln_resource_node *resource);
uint32_t kiln_GetResourceHeight(kiln_resource_node *resource);
uint32_t kiln_GetResourceMipLevels(kiln_resource_node *resource);
void *kiln_GetResourceUserData(kiln_resource_node *resource);
// Indexes live for one execution; 0xFFFFFFFF (null for the mip array) when the binding is full.
uint32_t kiln_GetTransientBufferBindlessIndex(kiln_command_list *list, kiln_resource_node *resource);
uint32_t kiln_GetTransientImageBindlessIndex(kiln_command_list *list, kiln_resource_node *resource,
                                             uint32_t binding);
// One index per mip level; the count is in the array's header (kiln_GraphArrayCount).
uint32_t *kiln_GetMipBindlessIndexes(kiln_command_list *list, kiln_resource_node *resource, uint32_t binding);

// Appends one copy to the uploader. 0 when the arena cannot hold a larger region list: the
// regions added before stay, only this copy is dropped (and reported).
uint32_t kiln_AddCopyCommand(kiln_command_list *list, kiln_uploader *uploader, kiln_buffer *source,
                             kiln_buffer *destination, uint64_t size);

void kiln_cmd_BindPipeline(kiln_command_list *list, kiln_pipeline *pipeline);
void kiln_cmd_BindComputePipeline(kiln_command_list *list, kiln_compute *compute);
void kiln_cmd_BindVertexBuffer(kiln_command_list *list, uint32_t first_binding, uint32_t binding_count,
                               kiln_buffer *buffer);
void kiln_cmd_BindIndexBuffer(kiln_command_list *list, kiln_buffer *buffer);
void kiln_cmd_BindMeshVertexBuffer(kiln_command_list *list, kiln_layer *layer);
void kiln_cmd_BindMeshIndexBuffer(kiln_command_list *list, kiln_layer *layer);
void kiln_cmd_CopyBuffer(kiln_command_list *list, kiln_buffer *source, kiln_buffer *destination, uint64_t size);
// 0 without recording when the uploader holds no copies.
uint32_t kiln_cmd_UploadBuffer(kiln_command_list *list, kiln_uploader *uploader);
void kiln_cmd_CopyImageMip(kiln_command_list *list, kiln_resource_node *source, kiln_resource_node *destination,
                           uint32_t mip_level, uint32_t stage);
void kiln_cmd_ComputeImageBarrier(kiln_command_list *list, kiln_resource_node *resource, uint32_t mip_level);
void kiln_cmd_DispatchCompute(kiln_command_list *list, uint32_t x, uint32_t y, uint32_t z);
void kiln_cmd_Draw(kiln_command_list *list, uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                   uint32_t first_instance);
void kiln_cmd_DrawIndexed(kiln_command_list *list, uint32_t index_count, uint32_t instance_count,
                          uint32_t first_index, int32_t vertex_offset, uint32_t first_instance);
void kiln_cmd_DrawLayerInstruction(kiln_command_list *list, uint32_t vertex_count,
                                   kiln_layer_instruction *instruction);
void kiln_cmd_SendPushConstants(kiln_command_list *list, const void *data, uint32_t size);
void kiln_cmd_Viewport(kiln_command_list *list, kiln_viewport viewport);
void kiln_cmd_Scissor(kiln_command_list *list, kiln_scissor scissor);
void kiln_cmd_ViewportScissor(kiln_command_list *list, float x, float y, float width, float height,
                              float min_depth, float max_depth);
void kiln_cmd_ScreenViewport(kiln_command_list *list, float min_depth, float max_depth);
void kiln_cmd_LayerViewport(kiln_command_list *list, kiln_layer *layer);


//-----------------------------------------------------------------------------
// [SECTION] Shaders, pipelines, layers and meshes
//-----------------------------------------------------------------------------

// Declared with the frame graph, which reads an instance layer's buffers and counts when it makes
// the layer's resource node; the layer work completes their behaviour.

struct kiln_pipeline_template;
struct kiln_resource_node;

struct kiln_layer_frame {
    kiln_buffer *host_buffer;     // host-visible, coherent
    kiln_buffer *device_buffer;   // device layers only
    uint8_t *write_cursor;
    uint32_t instance_count;
    uint64_t bytes_used;
    uint32_t bindless_index;      // the device buffer's storage-buffer index, 0xFFFFFFFF when none
};

struct kiln_layer_instruction {
    uint8_t push_constants[128];
    uint32_t first_instance;
    uint32_t instance_count;
    kiln_pipeline_template *pipeline_template;
    uint32_t draw_mode;
};

struct kiln_mesh_draw {
    uint32_t first_vertex;
    uint32_t first_index;
    uint32_t vertex_count;
    uint32_t index_count;
    uint32_t user_value;
};

struct kiln_layer {
    uint32_t id;                  // KILN_OBJECT_ID(KILN_OBJECT_LAYER)
    uint64_t handle_value;
    kiln_resource_store *store;
    kiln_context *context;
    const char *name;
    uint32_t current_frame;
    uint32_t previous_frame;
    kiln_layer_frame frames[2];
    uint32_t upload_pending[2];
    void *bindless_set;
    kiln_buffer *vertex_buffer;   // mesh layers
    kiln_buffer *index_buffer;
    uint64_t vertex_bytes_used;
    uint64_t index_bytes_used;
    kiln_vector<kiln_mesh_draw> mesh_draws;
    kiln_layer_instruction current_instruction;
    uint64_t instance_size;
    uint32_t color;
    float intensity;
    int32_t scissor_x, scissor_y;
    uint32_t scissor_width, scissor_height;
    float viewport[6];
    kiln_vector<kiln_layer_instruction> instructions[2];
    uint32_t instruction_cursor;
    uint32_t instruction_open;
    kiln_resource_node *resource_node; // the graph node that last asked for the layer's buffer
    uint32_t flags;               // 0x4 device instance layer, 0x8 bindless indexes acquired
};

// Layer flags.
enum : uint32_t {
    KILN_LAYER_DEVICE = 0x4,          // a device instance layer: device buffers beside the host ones
    KILN_LAYER_INDEXES_ACQUIRED = 0x8,
};

// Draw modes of layer instructions.
enum : uint32_t {
    KILN_DRAW_MODE_INSTANCES = 1,     // started by kiln_StartLayerInstruction
    KILN_DRAW_MODE_KEEP_EMPTY = 9,    // kept in the list even without instances
};

// --- Shaders and computes ----------------------------------------------------------------------
// A shader is one stage as SPIR-V in the device's shader store, compiled from GLSL (and cached
// on disk as "<cache folder><name>.<16 hex digits of its key>" when the device has
// KILN_DEVICE_SHADER_CACHE) or added as SPIR-V already in memory.

enum : uint32_t {
    KILN_SHADER_STAGE_VERTEX = 0,
    KILN_SHADER_STAGE_FRAGMENT = 1,
    KILN_SHADER_STAGE_COMPUTE = 2,
};

struct kiln_shader_options;
struct kiln_compute;

// The zero handle when compilation fails (the compiler's message is in the log).
kiln_shader_handle kiln_CreateShader(kiln_device *device, const char *source, uint32_t stage, const char *name,
                                     kiln_shader_options *options, uint32_t skip_cache);
// The zero handle when `bytes` is null or `count` is 0.
kiln_shader_handle kiln_AddShaderFromSPVMemory(kiln_device *device, const char *name, const void *bytes,
                                               uint64_t count, uint32_t stage);
void kiln_FreeShader(kiln_shader_handle shader);
// XXH64 of the bytes with the given seed; the renderer's own keys use 0xABCDEF99.
uint64_t kiln_Hash(const void *bytes, uint64_t length, uint64_t seed);

// A compute pipeline on the device's global pipeline layout; the zero handle when the shader
// has no SPIR-V or the pipeline cannot be made. `name` is not kept.
kiln_compute_handle kiln_CreateCompute(kiln_device *device, const char *name, kiln_shader_handle shader);
void kiln_FreeCompute(kiln_compute_handle compute);

// --- Pipeline templates ------------------------------------------------------------------------
// A template describes a graphics pipeline; kiln_GetPipeline builds one per rendering state it
// is used with and keeps it in the context's pipeline cache.

// Vulkan's colour blend attachment, word for word.
struct kiln_color_blend_attachment {
    uint32_t blend_enable;
    uint32_t src_color_factor;
    uint32_t dst_color_factor;
    uint32_t color_op;
    uint32_t src_alpha_factor;
    uint32_t dst_alpha_factor;
    uint32_t alpha_op;
    uint32_t color_write_mask;
};

struct kiln_vertex_attribute {
    uint32_t location;
    uint32_t binding;
    uint32_t format;
    uint32_t offset;
};

struct kiln_vertex_binding {
    uint32_t binding;
    uint32_t stride;
    uint32_t input_rate;
};

enum : uint32_t {
    KILN_TEMPLATE_BUILD_FAILED = 0x4, // the last build failed; cleared when shaders or layout change
};

struct kiln_pipeline_template {
    uint32_t id;                      // KILN_OBJECT_ID(KILN_OBJECT_PIPELINE_TEMPLATE)
    kiln_device *device;
    const char *name;                 // not copied
    uint32_t topology;                // VkPrimitiveTopology, 3 triangle list
    uint32_t polygon_mode;
    uint32_t cull_mode;
    uint32_t front_face;              // 1 clockwise
    float line_width;
    uint32_t depth_clamp_enable;
    uint32_t rasterizer_discard_enable;
    uint32_t depth_bias_enable;       // makes depth bias a dynamic state
    float depth_bias_constant_factor;
    float depth_bias_clamp;
    float depth_bias_slope_factor;
    uint32_t depth_test_enable;
    uint32_t depth_write_enable;
    uint32_t depth_bounds_test_enable;
    uint32_t stencil_test_enable;
    uint32_t depth_compare_op;        // 3 less or equal
    uint32_t flags;                   // KILN_TEMPLATE_ bits
    uint32_t view_mask;
    kiln_vector<kiln_vertex_attribute> vertex_attributes;
    kiln_vector<kiln_vertex_binding> vertex_bindings;
    uint32_t no_vertex_input;
    const char *vertex_entry_point;
    const char *fragment_entry_point;
    kiln_shader_handle vertex_shader;
    kiln_shader_handle fragment_shader;
    kiln_pipeline_layout *pipeline_layout;
    kiln_color_blend_attachment blend;
};

kiln_color_blend_attachment kiln_AdditiveBlendState(void);
kiln_color_blend_attachment kiln_AlphaBlendState(void);
kiln_color_blend_attachment kiln_PremultipliedBlendState(void);

kiln_pipeline_template *kiln_CreatePipelineTemplate(kiln_device *device, const char *name);
// Every setting, the two vertex arrays and the shader handles; flags start at 0 and the copy is
// not registered with the shaders.
kiln_pipeline_template *kiln_CopyPipelineTemplate(const char *name, const kiln_pipeline_template *source);
void kiln_FreePipelineTemplate(kiln_pipeline_template *pipeline_template);
void kiln_AddVertexAttribute(kiln_pipeline_template *pipeline_template, uint32_t binding, uint32_t location,
                             uint32_t format, uint32_t offset);
kiln_vertex_binding *kiln_AddVertexInputBindingDescription(kiln_vertex_binding *out,
                                                           kiln_pipeline_template *pipeline_template,
                                                           uint32_t binding, uint32_t stride, uint32_t input_rate);
void kiln_SetPipelineTopology(kiln_pipeline_template *pipeline_template, uint32_t topology);
void kiln_SetPipelineCullMode(kiln_pipeline_template *pipeline_template, uint32_t cull_mode);
void kiln_SetPipelineFrontFace(kiln_pipeline_template *pipeline_template, uint32_t front_face);
void kiln_SetPipelineLayout(kiln_pipeline_template *pipeline_template, kiln_pipeline_layout *layout);
void kiln_SetPipelineNoVertexInput(kiln_pipeline_template *pipeline_template);
// Stores both and turns the depth bounds and stencil tests off.
void kiln_SetPipelineDepthTest(kiln_pipeline_template *pipeline_template, uint32_t depth_test,
                               uint32_t depth_write);
void kiln_SetPipelineBlend(kiln_pipeline_template *pipeline_template, kiln_color_blend_attachment blend);
void kiln_SetPipelineShaders(kiln_pipeline_template *pipeline_template, kiln_shader_handle vertex,
                             kiln_shader_handle fragment);
void kiln_SetPipelineVertShader(kiln_pipeline_template *pipeline_template, kiln_shader_handle vertex);
void kiln_SetPipelineFragShader(kiln_pipeline_template *pipeline_template, kiln_shader_handle fragment);

struct kiln_pipeline;
struct kiln_command_list;
// The pipeline of the template for the command list's rendering state, built on first use;
// null when the template has no pipeline layout or its build failed.
kiln_pipeline *kiln_GetPipeline(kiln_pipeline_template *pipeline_template, kiln_command_list *list);
// Pipelines built away from the recording thread. While a context builds in the background,
// kiln_GetPipeline answers null for a pipeline that is not built yet and starts its build on a
// thread of its own; the pass skips what it would have drawn with it, and the caller draws the
// frame again once the builds are in. Turning it off waits for the builds still running.
void kiln_BuildPipelinesInBackground(kiln_context *context, uint32_t enable);
// Moves finished builds into the context's cache (a failed one marks its template as failed);
// answers how many builds still run.
uint32_t kiln_CollectPipelineBuilds(kiln_context *context);
// How many times kiln_GetPipeline answered null for a build in progress since the last call:
// more than 0 means the frames recorded meanwhile lack some of their draws.
uint32_t kiln_TakeMissedPipelines(kiln_context *context);

// --- Instance layers ---------------------------------------------------------------------------
// Per-instance records of one frame in a host-visible buffer, split into draw instructions. A
// layer keeps one frame record per frame in flight; a device layer also copies its instances
// into a device-local buffer that shaders reach through a bindless storage-buffer index.

kiln_layer_handle kiln_CreateInstanceLayer(kiln_context *context, const char *name, uint64_t instance_size,
                                           uint32_t capacity);
kiln_layer_handle kiln_CreateDeviceInstanceLayer(kiln_context *context, const char *name,
                                                 uint64_t instance_size, uint32_t capacity);
void kiln_ResetLayer(kiln_layer *layer);
// The index the new instruction will have in the frame's list.
uint32_t kiln_StartLayerInstruction(kiln_layer *layer, kiln_pipeline_template *pipeline_template);
// 0 appended, 1 appended after growing the buffers, 2 the buffers could not grow (nothing
// appended).
uint32_t kiln_AppendLayerInstances(kiln_layer *layer, const void *instances, uint32_t count);
// Room for `count` instances after the current frame's records, counted as appended; returns the
// first one's index in the frame (KILN_NO_INDEX, nothing counted, for no instances or when the
// buffers could not grow). The caller fills the room before the frame ends, from any thread,
// through kiln_GetLayerInstances read after its last reservation: a reservation may move them.
uint32_t kiln_ReserveLayerInstances(kiln_layer *layer, uint32_t count);
// The current frame's host records, instance 0 first; null for no layer.
void *kiln_GetLayerInstances(kiln_layer *layer);
// The next instruction of the current frame, or null at the end (the walk then starts again).
kiln_layer_instruction *kiln_NextLayerInstruction(kiln_layer *layer);
void kiln_SetLayerColor(kiln_layer *layer, float r, float g, float b, float a);
void kiln_SetLayerIntensity(kiln_layer *layer, float intensity);
// Scissor (x, y, width, height); viewport (x, y, viewport width, viewport height, 0, 1).
void kiln_SetLayerViewport(kiln_layer *layer, int32_t x, int32_t y, uint32_t width, uint32_t height,
                           float viewport_width, float viewport_height);
kiln_buffer *kiln_GetLayerDeviceBuffer(kiln_layer *layer);
uint32_t kiln_GetLayerBufferIndex(kiln_layer *layer, uint32_t previous);
// Storage-buffer indexes (binding 5) for both device buffers of a device layer.
void kiln_AcquireLayerBufferIndexes(kiln_device *device, kiln_layer *layer);
// A transfer-pass task: copies the current frame's instances to the GPU. `layer` is the task's
// user data; anything that is not a layer is ignored.
void kiln_UploadInstanceLayerData(kiln_command_list *list, void *layer);
void kiln_SetResourceBufferSize(kiln_resource_node *resource, uint64_t size);

// --- Meshes ------------------------------------------------------------------------------------
// Host-side geometry copied into a mesh layer's vertex and index buffers one mesh after another.

#define KILN_MESH_VERTEX_STRIDE 56u
#define KILN_MESH_LAYER_CAPACITY 1000u
#define KILN_NO_MESH_DRAW 0xFFFFFFFFu

struct kiln_mesh_vertex {
    float position[3];
    uint32_t color;
    float normal[3];
    uint8_t reserved[28];
};

struct kiln_mesh {
    uint32_t id;                      // KILN_OBJECT_ID(KILN_OBJECT_MESH)
    kiln_context *context;
    uint64_t vertex_stride;
    uint8_t *vertex_data;
    uint32_t vertex_count;
    uint32_t vertex_capacity;
    kiln_vector<uint32_t> indexes;
};

kiln_mesh *kiln_CreateMesh(kiln_context *context);
void kiln_ReserveMeshVertices(kiln_mesh *mesh, uint32_t capacity);
void kiln_PushMeshIndex(kiln_mesh *mesh, uint32_t index);
uint32_t kiln_MeshIndexCount(const kiln_mesh *mesh);
uint64_t kiln_MeshIndexDataSize(const kiln_mesh *mesh);
uint64_t kiln_MeshVertexDataSize(const kiln_mesh *mesh);
void kiln_FreeMesh(kiln_mesh *mesh);
kiln_mesh *kiln_CreateSphere(kiln_context *context, uint32_t rings, uint32_t sectors, float radius, uint32_t color);
kiln_layer_handle kiln_CreateMeshLayer(kiln_context *context, const char *name, uint64_t instance_size,
                                       uint64_t vertex_bytes, uint64_t index_bytes);
// The index of the new draw record; KILN_NO_MESH_DRAW when the mesh does not fit the layer's
// buffers or the copy cannot be made (nothing is copied or recorded then).
uint32_t kiln_AddMeshToLayer(kiln_layer *layer, kiln_mesh *mesh, uint32_t user_value);


//-----------------------------------------------------------------------------
// [SECTION] Atlases, profiling and Dear ImGui
//-----------------------------------------------------------------------------

// --- Bitmaps, image collections and atlases -------------------------------------------------
// Host pixels (system heap) that become layered atlas images: a collection holds bitmaps, each
// with a region telling where it lands once packed into equally sized layers.

struct VkBufferImageCopy;

#define KILN_MSG_BITMAP_FORMAT "Format not supported for bitmaps\n"

struct kiln_bitmap {
    uint32_t width;
    uint32_t height;
    uint32_t channels;
    uint32_t bytes_per_pixel;
    uint32_t stride;             // width x bytes per pixel
    uint64_t size;
    uint32_t format;             // a VkFormat
    uint8_t *data;               // rows top to bottom, no gaps
    uint32_t borrowed;           // the data belongs to someone else
};

// Where a bitmap sits in its atlas. Its address is also the ImGui texture identifier.
struct kiln_atlas_region {
    int32_t top;
    int32_t left;
    uint32_t width;
    uint32_t height;
    float u_min, v_min, u_max, v_max;
    uint16_t packed_uv[4];       // the four coordinates x 32767, truncated
    uint32_t layer;
    uint32_t frames;             // frames of the sprite sheet the region was cut from; 1 otherwise
    uint32_t index;              // position of the bitmap in its collection
    uint32_t bindless_index;
    uint32_t extra_index;        // a second value kept with the bindless index (ImGui: the sampler)
};

struct kiln_atlas_layer {
    uint32_t width;
    uint32_t height;
    uint32_t channels;
    uint32_t bytes_per_pixel;
    uint32_t stride;
    uint64_t size;
    uint64_t offset;             // in the packed pixels
    uint32_t format;
};

struct kiln_image_collection {
    uint32_t format;             // every bitmap added is converted to it
    kiln_bitmap *bitmaps;        // capacity entries
    kiln_atlas_region *regions;  // region i belongs to bitmap i
    uint32_t layer_count;        // of the last packing
    kiln_atlas_layer *layers;
    uint64_t packed_size;
    uint8_t *packed_pixels;      // the layers back to back
    VkBufferImageCopy *copy_regions; // one per layer
    uint32_t *placed_layers;     // of the last packing: bitmap i's layer, or KILN_NO_INDEX
    uint32_t spacing;            // empty pixels kept around each bitmap when packing
    uint32_t capacity;
    uint32_t count;
    uint32_t largest_width;
    uint32_t largest_height;
};

int kiln_AllocateBitmapMemory(kiln_bitmap *bitmap, uint32_t width, uint32_t height, uint32_t format);
int kiln_CreateBitmap(kiln_bitmap *bitmap, uint32_t width, uint32_t height, uint32_t format);
void kiln_FreeBitmap(kiln_bitmap *bitmap);
void kiln_CopyBitmap(const kiln_bitmap *source, kiln_bitmap *destination);
// Between formats of 8 bits per channel; anything else leaves the bitmap as it is. Answers the
// bitmap's size afterwards.
uint64_t kiln_ConvertBitmap(kiln_bitmap *bitmap, uint32_t format, uint8_t fill_alpha);
void kiln_ConvertBitmapToAlpha(kiln_bitmap *bitmap);

kiln_atlas_region kiln_NewAtlasRegion(void);
// The region's width (low 32 bits) and height (high 32 bits).
uint64_t kiln_GetRegionSize(const kiln_atlas_region *region);
uint32_t kiln_GetRegionLayer(const kiln_atlas_region *region);
// u min, v min, u max, v max.
kiln_vec4 kiln_GetRegionUV(const kiln_atlas_region *region);

// Null when the arrays cannot be had.
kiln_image_collection *kiln_CreateImageCollection(kiln_image_collection *collection, uint32_t format,
                                                  uint32_t capacity);
// Each answers the new (first) region, or null: null or short input, or a full collection.
kiln_atlas_region *kiln_AddImageCollectionBitmap(kiln_image_collection *collection, kiln_bitmap *bitmap);
kiln_atlas_region *kiln_AddImageCollectionPixels(kiln_image_collection *collection, const void *pixels,
                                                 uint64_t size, uint32_t width, uint32_t height, uint32_t format);
kiln_atlas_region *kiln_AddImageCollectionAnimation(kiln_image_collection *collection, const void *pixels,
                                                    uint64_t size, uint32_t sheet_width, uint32_t sheet_height,
                                                    uint32_t frame_width, uint32_t frame_height,
                                                    uint32_t frame_count, uint32_t format);
// The frames of a sheet whose pixels the collection takes over instead of copying: `sheet` must
// own its rows (not borrowed), be of the collection's format and have rows without gaps; it is
// left without data. The first frame's bitmap owns the sheet's block and the others read their
// rows from it (their stride is the sheet's), so the frames leave the collection together. Null, and nothing taken, as kiln_AddImageCollectionAnimation.
kiln_atlas_region *kiln_TakeImageCollectionSheet(kiln_image_collection *collection, kiln_bitmap *sheet,
                                                uint32_t frame_width, uint32_t frame_height, uint32_t frame_count);
void kiln_RemoveImageCollectionBitmap(kiln_image_collection *collection, uint32_t index);
// The image's index in `binding` (and `extra_index`) into every region; answers the count.
uint32_t kiln_SetImageCollectionBindlessIndex(kiln_image_collection *collection, uint32_t extra_index,
                                              kiln_image_handle image, uint32_t binding);
void kiln_SetAtlasRegionBindlessIndex(kiln_atlas_region *region, uint32_t extra_index, kiln_image_handle image,
                                      uint32_t binding);
// Packs and uploads the collection as one layered image; flags 0 asks for a sampled, mip-mapped
// atlas. The zero handle when the image or its upload cannot be had.
kiln_image_handle kiln_CreateImageAtlas(kiln_context *context, kiln_image_collection *collection,
                                        uint32_t layer_width, uint32_t layer_height, uint32_t flags);
// The same image filled a part at a time, so that no call copies more than a staging buffer's
// worth of rows: a host that must keep drawing frames uploads a large atlas over several. The
// collection is packed first (kiln_PackImageCollection touches host memory only, so any thread
// may pack a collection no other thread uses) and must stay in place, unchanged, until the
// upload is finished or abandoned. Calls on the upload come from the thread that began it.
struct kiln_atlas_upload {
    kiln_device *device;
    kiln_image *image;
    kiln_buffer *staging;                      // reused by every step
    const kiln_image_collection *collection;
    uint32_t layer;                            // the next rows to copy: this layer, from `row`
    uint32_t row;
};
int kiln_PackImageCollection(kiln_image_collection *collection, uint32_t layer_width, uint32_t layer_height);
// Places the bitmaps in layers as kiln_PackImageCollection does without packing their pixels
// (packed_pixels stays null): an upload of the collection then copies each step's rows from the
// bitmaps themselves, so the host never holds the pixels twice. The bitmaps must stay in place
// until the upload is over.
int kiln_PlaceImageCollection(kiln_image_collection *collection, uint32_t layer_width, uint32_t layer_height);
// Creates the image for a packed collection with a staging buffer of about `staging_bytes` (at
// least one row); 0 when either cannot be had (nothing is left to free).
int kiln_BeginImageAtlasUpload(kiln_context *context, const kiln_image_collection *collection, uint32_t flags,
                               uint64_t staging_bytes, kiln_atlas_upload *upload);
// Copies the next staging buffer's worth of rows and waits for the copy: 1 when every layer is
// in, 0 while rows remain, -1 when the copy failed (the upload is then abandoned).
int kiln_ContinueImageAtlasUpload(kiln_atlas_upload *upload);
// Builds the mip chain and makes the image readable by shaders; the zero handle when that fails.
// Either way the upload is over.
kiln_image_handle kiln_FinishImageAtlasUpload(kiln_atlas_upload *upload);
// Gives up an upload that was begun and not finished: its image and staging buffer go at once.
void kiln_AbandonImageAtlasUpload(kiln_atlas_upload *upload);
void kiln_FreeImageCollection(kiln_image_collection *collection);

// --- Profiling ----------------------------------------------------------------------------------
// Named CPU zones (context info flag 0x40) and GPU timestamp zones (0x20), folded into smoothed
// statistics at every kiln_BeginFrame and drawn by the debug overlay (0x10).

void kiln_BeginCpuProfileZone(kiln_context *context, const char *format, ...) __attribute__((format(printf, 2, 3)));
void kiln_EndCpuProfileZone(kiln_context *context);
void kiln_BeginGpuProfileZone(kiln_command_list *list, const char *format, ...) __attribute__((format(printf, 2, 3)));
void kiln_EndGpuProfileZone(kiln_command_list *list);

// --- Dear ImGui ---------------------------------------------------------------------------------
// The renderer's ImGui backend (kiln_InitImGui, kiln_AddImGuiToFrameGraph and the image helpers)
// is declared in kiln_imgui.h, which brings in imgui.h; hosts without ImGui never include it.
// Its ImTextureIDs are kiln_atlas_region pointers (above).

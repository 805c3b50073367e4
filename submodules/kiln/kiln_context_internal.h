// kiln_context_internal.h - the records behind a context that a host never touches: its
// backend, its work queues, its swapchain and the frame-graph semaphore sets, with the internal
// steps of the frame loop and the pure choices swapchain creation makes.
//
// Index
//   [SECTION] Records
//   [SECTION] Context life and frame loop
//   [SECTION] Window
//   [SECTION] Swapchain choices
//   [SECTION] Backend helpers
//   [SECTION] Messages
#pragma once

#include "kiln_vulkan.h"

//-----------------------------------------------------------------------------
// [SECTION] Records
//-----------------------------------------------------------------------------

// The Vulkan side of a context (entry 77), from the context's host allocator.
struct kiln_context_backend {
    // First, so a pointer to the record serves as the context's allocation callbacks.
    VkAllocationCallbacks callbacks;
    VkCommandPool frame_pools[KILN_FRAMES_IN_FLIGHT];
    VkCommandBuffer frame_command_buffers[KILN_FRAMES_IN_FLIGHT];
    kiln_vector<VkFramebuffer> framebuffers[KILN_FRAMES_IN_FLIGHT]; // render-pass fallback only
    kiln_vector<VkImageView> framebuffer_views[KILN_FRAMES_IN_FLIGHT];
    kiln_vector<VkBuffer> retired_buffers[KILN_FRAMES_IN_FLIGHT];   // destroyed by entry 26
    VkSurfaceKHR surface;
    VkResult last_result;
};

// Per frame in flight a command pool of the queue's family and the buffers made from it
// (entry 87: four words).
struct kiln_context_queue_backend {
    VkCommandPool pools[KILN_FRAMES_IN_FLIGHT];
    kiln_vector<VkCommandBuffer> buffers[KILN_FRAMES_IN_FLIGHT];
};

// A context's work queue of one family. The device queue is claimed for the frame that first
// submits on it and given back at the frame's end.
struct kiln_context_queue {
    uint32_t used_command_buffers; // handed out this frame
    uint32_t reset_frame;          // deferral counter when its pool was last reset
    kiln_queue_family *family;
    kiln_queue *queue;             // null while none is held
    kiln_context_queue_backend *backend;
};

// Swapchain backend (entry 79: four words).
struct kiln_swapchain_backend {
    VkSwapchainKHR swapchain;
    kiln_vector<VkSemaphore> render_finished; // one per swapchain image
    VkSemaphore image_available[KILN_FRAMES_IN_FLIGHT];
};

// One image the swapchain owns; the renderer tracks its layout as it does for its own images.
struct kiln_swapchain_image {
    VkImage image;
    VkImageLayout layout;
    VkImageAspectFlags aspect;
    VkFormat format;
    uint32_t width, height;
};

enum : uint32_t {
    KILN_SWAPCHAIN_REBUILT = 0x4, // made by a rebuild; cleared by the next successful begin
};

struct kiln_swapchain {
    uint32_t id;                  // KILN_OBJECT_ID(KILN_OBJECT_SWAPCHAIN)
    kiln_context *context;
    kiln_swapchain_backend *backend;
    const char *name;             // the context's title
    kiln_vector<kiln_swapchain_image> images; // from the context allocator
    kiln_vector<VkImageView> views;           // null where a view could not be made
    VkSurfaceFormatKHR surface_format;
    uint32_t width, height;
    float inverse_width, inverse_height;
    float clear_color[4];
    uint32_t image_index;         // acquired for the current frame
    uint32_t image_count;
    uint32_t rebuild_request;     // set by its users: the next present rebuilds
    uint32_t flags;               // KILN_SWAPCHAIN_ bits
};

// Six timeline semaphores of one frame graph, indexed frame * 3 + queue type.
struct kiln_frame_graph_semaphores {
    uint32_t id;                  // KILN_OBJECT_ID(KILN_OBJECT_FRAME_GRAPH_SEMAPHORES)
    VkSemaphore *backend;         // six handles (entry 70)
    uint64_t values[6];
};

struct kiln_buffer;

// Per-frame uniform data: one host-visible buffer and one bindless index (binding 7) per frame
// in flight; the getters follow the context's current frame.
struct kiln_uniform_buffer {
    uint32_t id;                  // KILN_OBJECT_ID(KILN_OBJECT_UNIFORM_BUFFER)
    const char *name;             // not copied
    uint64_t handle_value;
    kiln_resource_store *store;
    kiln_buffer *buffers[KILN_FRAMES_IN_FLIGHT];
    uint32_t indexes[KILN_FRAMES_IN_FLIGHT];
};

//-----------------------------------------------------------------------------
// [SECTION] Context life and frame loop
//-----------------------------------------------------------------------------

bool kiln__init_context(kiln_context *context);
// Tears the context down except for its record, and gives its host pools back.
void kiln__cleanup_context(kiln_context *context);
// Empties the retire lists of the current frame in flight.
void kiln__cleanup_frame(kiln_context *context);
kiln_swapchain *kiln__new_swapchain(kiln_context *context, const char *name);
// Waits for both frames and the device, then makes the swapchain again; false when the new one
// could not be made (the context is then without one until a later rebuild succeeds).
bool kiln__recreate_swapchain(kiln_context *context);
kiln_context_queue *kiln__get_context_queue(kiln_context *context, const char *name, uint32_t row);
// Takes a device queue of the context queue's family for this frame, waiting a bounded time
// for another thread to give one back; false when none came.
bool kiln__hold_device_queue(kiln_context_queue *queue);
// Gives back every device queue the context's queues hold.
void kiln__release_context_queues(kiln_context *context);
// Milliseconds on the monotonic clock.
uint64_t kiln__milliseconds(void);

// Keyed lists: find or insert by a 64-bit key.
void *kiln__keyed_find(const kiln_keyed_list *list, uint64_t key);
bool kiln__keyed_insert(kiln_allocator *allocator, kiln_keyed_list *list, uint64_t key, void *entry);
void kiln__keyed_free(kiln_allocator *allocator, kiln_keyed_list *list);

//-----------------------------------------------------------------------------
// [SECTION] Window
//-----------------------------------------------------------------------------

void kiln__glfw_window_size(kiln_window *window, int32_t *framebuffer_width, int32_t *framebuffer_height,
                            int32_t *window_width, int32_t *window_height);
// The minimised-window rule of the size callback: a non-positive framebuffer size reports the
// last non-zero one when there is one; a positive size is remembered.
void kiln__apply_framebuffer_fallback(kiln_window *window, int32_t *framebuffer_width, int32_t *framebuffer_height);

//-----------------------------------------------------------------------------
// [SECTION] Swapchain choices
//-----------------------------------------------------------------------------

VkSurfaceFormatKHR kiln__vk_choose_surface_format(kiln_context *context, const VkSurfaceFormatKHR *formats,
                                                  uint32_t count);
VkPresentModeKHR kiln__vk_choose_present_mode(bool vsync, const VkPresentModeKHR *modes, uint32_t count);
uint32_t kiln__vk_choose_image_count(const VkSurfaceCapabilitiesKHR *capabilities);
VkCompositeAlphaFlagBitsKHR kiln__vk_choose_composite_alpha(VkCompositeAlphaFlagsKHR supported);
VkExtent2D kiln__vk_clamp_extent(const VkSurfaceCapabilitiesKHR *capabilities, int32_t width, int32_t height);

//-----------------------------------------------------------------------------
// [SECTION] Backend helpers
//-----------------------------------------------------------------------------

void kiln__vk_stamp_context_tag(kiln_context *context, uint32_t kind);
// Queues a VkBuffer for destruction when frame `frame` comes round again.
bool kiln__vk_retire_buffer(kiln_context *context, uint32_t frame, VkBuffer buffer);
// The result of acquiring: 1 to go on, 0 to rebuild (mends: only success and suboptimal go on).
uint32_t kiln__vk_acquire_result_ok(VkResult result);

enum : uint32_t {
    KILN_TAG_CONTEXT_SEMAPHORE = KILN_TAG(1, 6),          // 0x06014E57
    KILN_TAG_FRAME_COMMAND_POOL = KILN_TAG(2, 7),         // 0x07024E57
    KILN_TAG_CONTEXT_IMAGE_VIEW = KILN_TAG(1, 22),        // 0x16014E57
};

//-----------------------------------------------------------------------------
// [SECTION] Messages
//-----------------------------------------------------------------------------
// Log lines are written without their line break; the log adds it.

#define KILN_MSG_CREATE_SWAP_CHAIN "Create swap chain"
#define KILN_MSG_FINISHED_INITIALISATION "Finished kiln initialisation"
#define KILN_MSG_NO_WINDOW_SURFACE "Unable to create window surface!"
#define KILN_MSG_CONTEXT_INIT_FAILED "Unable to initialise the renderer. Check any validation errors."
#define KILN_MSG_FENCE_TIMED_OUT "Fence wait timed out."
#define KILN_MSG_FENCE_ERROR "Critical error when waiting for the main loop fence."
#define KILN_MSG_CONTEXT_LEAK                                                                                         \
    "There are still used memory blocks in a kiln context, this indicates a memory leak and a possible bug in the "   \
    "Kiln Renderer. There should be no used blocks after a kiln context has shutdown. Check the type of allocation "  \
    "in the list below and check to make sure you're freeing those objects."
#define KILN_MSG_QUEUE_POOLS "Create context queue command buffer pools"

#define KILN_MSG_PRESENT_SUPPORT "Queue family %i present support: %s"
#define KILN_MSG_NO_PRESENT_LOG "Fatal: no graphics-capable queue family can present to this window surface."
#define KILN_MSG_NO_PRESENT_CONSOLE "No graphics queue family supports presentation to the window surface."
#define KILN_MSG_USAGE_UNSUPPORTED "Swapchain: surface does not support all desired usage flags (wanted 0x%X, got 0x%X)."
#define KILN_MSG_COMPOSITE_ALPHA "Swapchain: OPAQUE composite alpha unavailable, using 0x%X."
#define KILN_MSG_SWAPCHAIN_FAILED                                                                                     \
    "vkCreateSwapchainKHR failed with VkResult %i (extent %ux%u, image count %u, format %i, present mode %i)"

#define KILN_MSG_FORMAT_UNDEFINED "Swapchain: Surface format is UNDEFINED. Choosing VK_FORMAT_B8G8R8A8_SRGB by default."
#define KILN_MSG_PREFERENCE_UNDEFINED                                                                                 \
    "Swapchain: User preference is UNDEFINED. Defaulting preference to VK_FORMAT_B8G8R8A8_SRGB."
#define KILN_MSG_PREFERENCE "Swapchain: User preference is Format %d."
#define KILN_MSG_FOUND_PREFERENCE "Swapchain: Found exact user preference: Format %d, Colorspace %d"
#define KILN_MSG_PREFERENCE_MISSING "Swapchain: User preferred format (%d) with SRGB colorspace not available."
#define KILN_MSG_FALLBACK_BGRA_SRGB "Swapchain: Falling back to available VK_FORMAT_B8G8R8A8_SRGB."
#define KILN_MSG_FALLBACK_RGBA_SRGB "Swapchain: Falling back to available VK_FORMAT_R8G8B8A8_SRGB."
#define KILN_MSG_NO_SRGB "Swapchain: No SRGB formats with SRGB colorspace available."
#define KILN_MSG_FALLBACK_BGRA_UNORM                                                                                  \
    "Swapchain: Falling back to VK_FORMAT_B8G8R8A8_UNORM with SRGB colorspace (Manual gamma needed)."
#define KILN_MSG_FALLBACK_RGBA_UNORM                                                                                  \
    "Swapchain: Falling back to VK_FORMAT_R8G8B8A8_UNORM with SRGB colorspace (Manual gamma needed)."
#define KILN_MSG_NO_UNORM "Swapchain: No UNORM formats with SRGB colorspace available."
#define KILN_MSG_CRITICAL_FALLBACK                                                                                    \
    "Swapchain: Critical Fallback! Using first available format: Format %d, Colorspace %d. Check results!"

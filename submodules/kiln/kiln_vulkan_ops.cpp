// kiln_vulkan_ops.cpp - filling the operations table, the render-pass fallback re-pointing,
// the platform set-up function and the allocation tags.
//
// Index
//   [SECTION] Entry layout
//   [SECTION] Entries not yet backed by Vulkan
//   [SECTION] Filling and re-pointing
//   [SECTION] Allocation tags
//   [SECTION] Tagged host blocks
//   [SECTION] Shared routines
#include "kiln_vulkan.h"

#include <atomic>
#include <string.h>

#include <type_traits>

#include "kiln_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] Entry layout
//-----------------------------------------------------------------------------

const uint16_t kiln__ops_entry_offsets[KILN_OPS_COUNT] = {
#define KILN_OPS_OFFSET(number, name, ret, params) (uint16_t)offsetof(kiln_ops, name),
    KILN_OPS_LIST(KILN_OPS_OFFSET)
#undef KILN_OPS_OFFSET
};

// Built from the same list as kiln__ops_entry_offsets, so index n names the member whose offset
// sits at index n there. The strings are the member names stringized by the preprocessor, so
// renaming an entry in the list changes its text here too.
const char *const kiln__ops_entry_names[KILN_OPS_COUNT] = {
#define KILN_OPS_NAME(number, name, ret, params) #name,
    KILN_OPS_LIST(KILN_OPS_NAME)
#undef KILN_OPS_NAME
};

// The list must be written in entry order: each member sits at its number's pointer slot.
#define KILN_OPS_CHECK_ORDER(number, name, ret, params)                                                               \
    static_assert(offsetof(kiln_ops, name) == (number) * sizeof(void *), "entry " #number " out of order");
// Expands to one compile-time check per entry and leaves nothing at run time. With 8-byte
// pointers, entry 3 has to sit at byte 24; a skipped or swapped number in the list stops the build
// instead of letting numbered look-ups return a neighbouring function.
KILN_OPS_LIST(KILN_OPS_CHECK_ORDER)
#undef KILN_OPS_CHECK_ORDER

void *kiln__ops_entry(const kiln_ops *ops, uint32_t n)
{
    // The index is unsigned, so one upper bound is enough to keep the offsets table read in range.
    // A null result can mean a null table, an index out of range or a slot that holds null, and
    // the caller cannot tell these apart.
    if (!ops || n >= KILN_OPS_COUNT) return nullptr;
    void *entry = nullptr;
    // The slot is read as raw bytes because the members have many different function-pointer
    // types. Copying avoids reading them through a void pointer lvalue of the wrong type, and
    // relies on a function pointer being as wide as a void pointer, the same slot width the order
    // checks use.
    memcpy(&entry, reinterpret_cast<const char *>(ops) + kiln__ops_entry_offsets[n], sizeof(entry));
    return entry;
}

//-----------------------------------------------------------------------------
// [SECTION] Entries not yet backed by Vulkan
//-----------------------------------------------------------------------------
// An entry whose Vulkan body is not written yet gets a placeholder that fails cleanly: 0 for
// ok and result returns (never VK_SUCCESS-looking success), null for records. The key keeps
// every placeholder a distinct function, so re-pointing an entry is observable.

namespace {

template <uint32_t Key, typename F> struct kiln_pending;
template <uint32_t Key, typename R, typename... A> struct kiln_pending<Key, R (*)(A...)> {
    static R call(A...)
    {
        if constexpr (std::is_same_v<R, int32_t>) return (int32_t)VK_ERROR_FEATURE_NOT_PRESENT;
        else if constexpr (!std::is_void_v<R>) return R{};
    }
};

} // namespace

#define KILN_PENDING(number, member) (&kiln_pending<number, decltype(kiln_ops::member)>::call)

//-----------------------------------------------------------------------------
// [SECTION] Filling and re-pointing
//-----------------------------------------------------------------------------

void kiln__vk_ops_init(kiln_ops *ops)
{
    // Clearing first means a member that gets no assignment below reads as null rather than as
    // leftover memory. It also wipes earlier re-pointing, so calling this again on a table returns
    // it to the dynamic-rendering set.
    memset(ops, 0, sizeof(*ops));
    // Each assignment is checked against the member's own function-pointer type, so a backend
    // function whose parameters drift from the list fails to compile here. The assignments write
    // separate members and their order does not matter.
    ops->begin_command_buffer = kiln__vk_begin_command_buffer;
    ops->end_command_buffer = kiln__vk_end_command_buffer;
    ops->acquire_command_buffer = kiln__vk_acquire_command_buffer;
    ops->flush_barriers_before_pass = kiln__vk_flush_barriers_before_pass;
    ops->flush_barriers_after_pass = kiln__vk_flush_barriers_after_pass;
    ops->new_batch_backend = kiln__vk_new_batch_backend;
    ops->get_frame_graph_semaphores = kiln__vk_get_frame_graph_semaphores;
    ops->submit_batch = kiln__vk_submit_batch;
    // begin_rendering, end_rendering and build_pipeline hold the dynamic-rendering versions at
    // this point. kiln__vk_use_render_pass_fallback overwrites these three later when the fallback
    // is chosen.
    ops->begin_rendering = kiln__vk_begin_rendering;
    ops->end_rendering = kiln__vk_end_rendering;
    ops->add_frame_semaphores = kiln__vk_add_frame_semaphores;
    ops->create_timeline_semaphore = kiln__vk_create_timeline_semaphore;
    ops->destroy_timeline_semaphore = kiln__vk_destroy_timeline_semaphore;
    ops->add_buffer_barrier = kiln__vk_add_buffer_barrier;
    ops->add_image_barrier = kiln__vk_add_image_barrier;
    ops->present_frame = kiln__vk_present_frame;
    ops->transition_swapchain_to_present = kiln__vk_transition_swapchain_to_present;
    ops->acquire_swapchain_image = kiln__vk_acquire_swapchain_image;
    ops->new_transient_image_backend = kiln__vk_new_transient_image_backend;
    ops->get_buffer_memory_requirements = kiln__vk_get_buffer_memory_requirements;
    ops->create_buffer_memory_pool = kiln__vk_create_buffer_memory_pool;
    ops->create_image_memory_pool = kiln__vk_create_image_memory_pool;
    ops->allocate_memory = kiln__vk_allocate_memory;
    ops->get_memory_budget = kiln__vk_get_memory_budget;
    ops->map_memory = kiln__vk_map_memory;
    ops->unmap_memory = kiln__vk_unmap_memory;
    ops->destroy_retired_buffers = kiln__vk_destroy_retired_buffers;
    ops->immediate_copy_buffer = kiln__vk_immediate_copy_buffer;
    ops->format_has_features = kiln__vk_format_has_features;
    ops->create_image = kiln__vk_create_image;
    ops->get_image_memory_requirements = kiln__vk_get_image_memory_requirements;
    ops->bind_image_memory = kiln__vk_bind_image_memory;
    ops->create_transient_arena = kiln__vk_create_transient_arena;
    ops->destroy_transient_arena = kiln__vk_destroy_transient_arena;
    ops->create_image_view = kiln__vk_create_image_view;
    ops->create_image_view_array = kiln__vk_create_image_view_array;
    ops->copy_buffer_regions_to_image = kiln__vk_copy_buffer_regions_to_image;
    ops->immediate_transition_image = kiln__vk_immediate_transition_image;
    ops->create_sampler = kiln__vk_create_sampler;
    ops->get_image_layout = kiln__vk_get_image_layout;
    ops->is_read_only_layout = kiln__vk_is_read_only_layout;
    ops->immediate_copy_buffer_to_image = kiln__vk_immediate_copy_buffer_to_image;
    ops->immediate_generate_mipmaps = kiln__vk_immediate_generate_mipmaps;
    ops->build_pipeline = kiln__vk_build_pipeline;
    ops->create_pipeline_layout = kiln__vk_create_pipeline_layout;
    ops->create_compute_pipeline = kiln__vk_create_compute_pipeline;
    ops->wait_for_frame = kiln__vk_wait_for_frame;
    ops->wait_for_frame_index = kiln__vk_wait_for_frame_index;
    ops->queue_wait_idle = kiln__vk_queue_wait_idle;
    ops->wait_for_timeline = kiln__vk_wait_for_timeline;
    ops->create_descriptor_set_layout = kiln__vk_create_descriptor_set_layout;
    ops->create_descriptor_pool = kiln__vk_create_descriptor_pool;
    ops->allocate_descriptor_set = kiln__vk_allocate_descriptor_set;
    ops->write_image_descriptor = kiln__vk_write_image_descriptor;
    ops->write_storage_buffer_descriptor = kiln__vk_write_storage_buffer_descriptor;
    ops->write_uniform_buffer_descriptor = kiln__vk_write_uniform_buffer_descriptor;
    ops->reset_queue_command_pool = kiln__vk_reset_queue_command_pool;
    ops->pick_depth_format = kiln__vk_pick_depth_format;
    ops->create_frame_command_pools = kiln__vk_create_frame_command_pools;
    ops->get_max_sample_count = kiln__vk_get_max_sample_count;
    ops->create_swapchain = kiln__vk_create_swapchain;
    ops->create_queue_command_pools = kiln__vk_create_queue_command_pools;
    ops->debug_overlay_vertex_shader = kiln__vk_debug_overlay_vertex_shader;
    ops->debug_overlay_fragment_shader = kiln__vk_debug_overlay_fragment_shader;
    ops->device_wait_idle = kiln__vk_device_wait_idle;
    ops->initialise_device = kiln__vk_initialise_device;
    ops->print_compatibility_report = kiln__vk_print_compatibility_report;
    ops->create_window_surface = kiln__vk_create_window_surface;
    ops->compile_glsl = kiln__vk_compile_glsl;
    ops->compile_shader = kiln__vk_compile_shader;
    ops->new_frame_graph_semaphores_backend = kiln__vk_new_frame_graph_semaphores_backend;
    ops->new_graph_pass_backend = kiln__vk_new_graph_pass_backend;
    ops->new_pipeline_backend = kiln__vk_new_pipeline_backend;
    ops->new_pipeline_layout_backend = kiln__vk_new_pipeline_layout_backend;
    ops->new_device_memory_pool_backend = kiln__vk_new_device_memory_pool_backend;
    ops->new_image_memory_backend = kiln__vk_new_image_memory_backend;
    ops->new_device_backend = kiln__vk_new_device_backend;
    ops->new_context_backend = kiln__vk_new_context_backend;
    ops->new_frame_graph_backend = kiln__vk_new_frame_graph_backend;
    ops->new_swapchain_backend = kiln__vk_new_swapchain_backend;
    ops->new_image_backend = kiln__vk_new_image_backend;
    ops->new_compute_backend = kiln__vk_new_compute_backend;
    ops->create_queue_backend = kiln__vk_create_queue_backend;
    ops->new_graph_batch_backend = kiln__vk_new_graph_batch_backend;
    ops->new_set_layout_backend = kiln__vk_new_set_layout_backend;
    ops->new_descriptor_pool_backend = kiln__vk_new_descriptor_pool_backend;
    ops->new_sampler_backend = kiln__vk_new_sampler_backend;
    ops->new_context_queue_backend = kiln__vk_new_context_queue_backend;
    ops->destroy_frame_graph_semaphores = kiln__vk_destroy_frame_graph_semaphores;
    ops->destroy_image = kiln__vk_destroy_image;
    ops->destroy_image_view = kiln__vk_destroy_image_view;
    ops->destroy_image_view_array = kiln__vk_destroy_image_view_array;
    ops->free_device_memory_pool_backend = kiln__vk_free_device_memory_pool_backend;
    ops->destroy_device_memory_pool = kiln__vk_destroy_device_memory_pool;
    ops->free_memory = kiln__vk_free_memory;
    ops->destroy_device_backend = kiln__vk_destroy_device_backend;
    ops->recreate_device = kiln__vk_recreate_device;
    ops->destroy_context_resources = kiln__vk_destroy_context_resources;
    ops->destroy_surface = kiln__vk_destroy_surface;
    ops->destroy_swapchain = kiln__vk_destroy_swapchain;
    ops->destroy_compute_pipeline = kiln__vk_destroy_compute_pipeline;
    ops->destroy_pipeline = kiln__vk_destroy_pipeline;
    ops->destroy_pipeline_layout = kiln__vk_destroy_pipeline_layout;
    ops->destroy_sampler = kiln__vk_destroy_sampler;
    ops->destroy_queue_command_pool = kiln__vk_destroy_queue_command_pool;
    ops->destroy_context_queue_pools = kiln__vk_destroy_context_queue_pools;
    ops->destroy_descriptor_pool_and_layout = kiln__vk_destroy_descriptor_pool_and_layout;
    ops->create_query_pool = kiln__vk_create_query_pool;
    ops->destroy_query_pool = kiln__vk_destroy_query_pool;
    ops->reset_query_pool = kiln__vk_reset_query_pool;
    ops->write_timestamp = kiln__vk_write_timestamp;
    ops->get_query_results = kiln__vk_get_query_results;
    ops->set_object_name = kiln__vk_set_object_name;
    ops->set_image_name = kiln__vk_set_image_name;
    ops->set_buffer_name = kiln__vk_set_buffer_name;
    ops->get_native_handle_115 = kiln__vk_get_native_handle_115;
    ops->get_native_handle_116 = kiln__vk_get_native_handle_116;
    ops->get_resource_native_handle = kiln__vk_get_resource_native_handle;
    ops->get_native_handle_118 = kiln__vk_get_native_handle_118;
    ops->get_native_handle_119 = kiln__vk_get_native_handle_119;
    ops->get_native_handle_120 = kiln__vk_get_native_handle_120;
    ops->get_native_handle_121 = kiln__vk_get_native_handle_121;
    ops->create_render_pass = kiln__vk_create_render_pass;
    ops->cmd_blit_image = kiln__vk_cmd_blit_image;
    ops->cmd_copy_image = kiln__vk_cmd_copy_image;
    ops->cmd_compute_image_barrier = kiln__vk_cmd_compute_image_barrier;
    ops->cmd_set_screen_viewport = kiln__vk_cmd_set_screen_viewport;
    ops->cmd_set_scissor = kiln__vk_cmd_set_scissor;
    ops->cmd_set_viewport = kiln__vk_cmd_set_viewport;
    ops->cmd_set_viewport_and_scissor = kiln__vk_cmd_set_viewport_and_scissor;
    ops->cmd_bind_descriptor_sets = kiln__vk_cmd_bind_descriptor_sets;
    ops->cmd_bind_pipeline = kiln__vk_cmd_bind_pipeline;
    ops->cmd_bind_compute_pipeline = kiln__vk_cmd_bind_compute_pipeline;
    ops->cmd_copy_buffer = kiln__vk_cmd_copy_buffer;
    ops->cmd_upload_buffer = kiln__vk_cmd_upload_buffer;
    ops->cmd_bind_vertex_buffers = kiln__vk_cmd_bind_vertex_buffers;
    ops->cmd_bind_index_buffer = kiln__vk_cmd_bind_index_buffer;
    ops->cmd_clear_image = kiln__vk_cmd_clear_image;
    ops->cmd_bind_mesh_vertex_buffer = kiln__vk_cmd_bind_mesh_vertex_buffer;
    ops->cmd_bind_mesh_index_buffer = kiln__vk_cmd_bind_mesh_index_buffer;
    ops->cmd_dispatch = kiln__vk_cmd_dispatch;
    ops->cmd_push_constants = kiln__vk_cmd_push_constants;
    ops->cmd_draw = kiln__vk_cmd_draw;
    ops->cmd_draw_layer_instruction = kiln__vk_cmd_draw_layer_instruction;
    ops->cmd_draw_indexed = kiln__vk_cmd_draw_indexed;
    ops->cmd_draw_indexed_indirect = kiln__vk_cmd_draw_indexed_indirect;
    ops->cmd_draw_indirect = kiln__vk_cmd_draw_indirect;
    ops->cmd_set_depth_bias = kiln__vk_cmd_set_depth_bias;
    // Null is the intended value here, stated although the memset already gave it: this slot is
    // filled just by the render-pass fallback. Code that calls through it has to test for null
    // first.
    ops->destroy_frame_framebuffers = nullptr;
    ops->immediate_clear_image = kiln__vk_immediate_clear_image;
    ops->submit_image_read = kiln__vk_submit_image_read;
    ops->image_read_status = kiln__vk_image_read_status;
    ops->release_image_read = kiln__vk_release_image_read;
    ops->start_pipeline_build = kiln__vk_start_pipeline_build;
    ops->finish_pipeline_build = kiln__vk_finish_pipeline_build;
}

// The render-pass fallback's entries; keyed apart from the dynamic-rendering placeholders.
void kiln__vk_use_render_pass_fallback(kiln_ops *ops)
{
    // Run this after kiln__vk_ops_init, which would otherwise put the dynamic-rendering functions
    // back. The entries have to change together: Vulkan requires a pipeline made for a render pass
    // to be drawn inside a compatible one, and a pipeline made for dynamic rendering to be drawn
    // outside render pass objects. These are plain writes, so no other thread may be reading the
    // table meanwhile.
    ops->begin_rendering = kiln__vk_begin_render_pass_legacy;
    ops->end_rendering = kiln__vk_end_render_pass_legacy;
    ops->build_pipeline = kiln__vk_build_pipeline_legacy;
    // Replaces the null left by kiln__vk_ops_init, so a non-null slot also shows that the fallback
    // is in use.
    ops->destroy_frame_framebuffers = kiln__vk_destroy_frame_framebuffers_legacy;
}

namespace {
// Starts as null, meaning no set-up function has been registered. The initialiser is a constant,
// so the value is valid even for code that runs during static initialisation of other objects.
std::atomic<kiln_platform_setup_fn> g_platform_setup{nullptr};
}

// Returns null until a function has been set, so the result needs a test before it is called. The
// acquire load pairs with the release store in kiln__set_platform_setup: a thread that sees the
// new pointer also sees whatever the setting thread wrote before storing it.
kiln_platform_setup_fn kiln__get_platform_setup(void)
{
    return g_platform_setup.load(std::memory_order_acquire);
}

// The last store wins and the previous function is not handed back. Passing null removes the
// registration. A caller that already fetched the old pointer can still call it after this
// returns.
void kiln__set_platform_setup(kiln_platform_setup_fn setup)
{
    g_platform_setup.store(setup, std::memory_order_release);
}

//-----------------------------------------------------------------------------
// [SECTION] Allocation tags
//-----------------------------------------------------------------------------

uint32_t kiln__next_allocation_serial(uint32_t *counter)
{
    // The counter is a plain integer, so callers sharing one have to serialise their calls. It
    // wraps from 0xFFFFFFFF to 0, which means serials are unique for one full cycle and not for
    // ever.
    uint32_t serial = (*counter)++;
    // A serial whose low 16 bits equal the object magic is dropped and the next one used. One step
    // is enough, since adding one always changes the low half. The serial is the first word of a
    // tagged block, so on a little-endian machine this keeps the block's first two bytes from
    // reading as that magic.
    if ((serial & 0xFFFF) == KILN_OBJECT_MAGIC) serial = (*counter)++;
    return serial;
}

//-----------------------------------------------------------------------------
// [SECTION] Tagged host blocks
//-----------------------------------------------------------------------------
// Layout of a block given to the driver, with P = max(16, alignment):
//   block start:  [serial u32][kind u32] ...
//   user - 8:     [u32 offset back to block start][u32 requested size]
//   user:         the driver's memory, aligned to its requested alignment
// The tag sits where the allocation report looks (the start of the block's memory); the word
// before the user pointer lets free and reallocate find the block without knowing P.

namespace {

// Two 32-bit words that fill the 8 bytes just before the user pointer. offset is the distance back
// to the block start and equals the padding; size is what the driver asked for, without padding,
// and reallocation needs it to know how much to copy.
struct kiln_tag_trailer {
    uint32_t offset;
    uint32_t size;
};

// One number serves as both header size and block alignment. The floor of 16 leaves 8 bytes for
// the tag and 8 for the trailer without overlap; an alignment of 0 or 8 gives 16, while 64 stays
// 64.
inline size_t kiln_tag_padding(size_t alignment)
{
    if (alignment < 16) alignment = 16;
    return alignment;
}

} // namespace

// The block is aligned to the padding and the user pointer lies exactly one padding further on, so
// it keeps the same alignment. For size 100 and alignment 64, 164 bytes are allocated, the user
// pointer is block + 64, and the trailer at block + 56 holds offset 64 and size 100.
void *kiln__vk_tagged_allocate(kiln_allocator *allocator, const kiln_allocation_tag *tag, size_t size,
                               size_t alignment)
{
    // The limit keeps the requested size within the trailer's 32-bit field. A size of zero is
    // accepted and yields a pointer just past the header.
    if (!allocator || size > 0xFFFFFFF0u) return nullptr;
    // Rejects alignments that are not powers of two: 48 & 47 is 32, so 48 fails, while 64 & 63 is
    // 0 and passes. Zero passes as well and is raised to 16 by kiln_tag_padding.
    if (alignment & (alignment - 1)) return nullptr;
    size_t pad = kiln_tag_padding(alignment);
    size_t total = size + pad;
    char *block = (char *)kiln__allocator_allocate_aligned(allocator, total, pad);
    if (!block) {
        // The first failure is taken as a lack of room, so the allocator is given another pool and
        // asked once more. The extra padding in the request allows for moving the block's start up
        // to an aligned address: 164 bytes aligned to 64 ask for 228. Whether the pool could be
        // added shows in the second attempt, which returns null if it did not help.
        kiln__allocator_add_pool(allocator, total + pad);
        block = (char *)kiln__allocator_allocate_aligned(allocator, total, pad);
        if (!block) return nullptr;
    }
    // The tag is copied by value, so the caller may change or reuse its own tag once this returns.
    // The pointer must not be null.
    memcpy(block, tag, sizeof(*tag));
    char *user = block + pad;
    kiln_tag_trailer trailer{(uint32_t)pad, (uint32_t)size};
    memcpy(user - sizeof(trailer), &trailer, sizeof(trailer));
    return user;
}

// Accepts just pointers that came from kiln__vk_tagged_allocate or kiln__vk_tagged_reallocate with
// the same allocator, because the 8 bytes before the pointer are believed without a check.
void kiln__vk_tagged_free(kiln_allocator *allocator, void *memory)
{
    // Vulkan lets a driver pass null to its free callback, and there is no trailer to read in that
    // case.
    if (!memory) return;
    kiln_tag_trailer trailer;
    memcpy(&trailer, (char *)memory - sizeof(trailer), sizeof(trailer));
    // The allocator knows the block by its start, not by the pointer the driver holds. With a
    // stored offset of 64, memory - 64 is the address that kiln__allocator_allocate_aligned
    // returned.
    kiln__allocator_free(allocator, (char *)memory - trailer.offset);
}

// Follows the rules Vulkan sets for a reallocation callback: null memory means allocate, size zero
// means free, and a failure leaves the old block untouched. The result is a fresh block even when
// shrinking, so old and new exist side by side for a moment and the allocator needs room for both.
// The new block carries the tag passed in now, not the one stored in the old block.
void *kiln__vk_tagged_reallocate(kiln_allocator *allocator, const kiln_allocation_tag *tag, void *memory,
                                 size_t size, size_t alignment)
{
    if (!memory) return kiln__vk_tagged_allocate(allocator, tag, size, alignment);
    if (size == 0) {
        kiln__vk_tagged_free(allocator, memory);
        return nullptr;
    }
    // A new block keeps the requested alignment, which an in-place resize of the underlying
    // block could not promise when the alignment changes.
    void *moved = kiln__vk_tagged_allocate(allocator, tag, size, alignment);
    if (!moved) return nullptr; // the driver keeps the original block
    kiln_tag_trailer trailer;
    memcpy(&trailer, (char *)memory - sizeof(trailer), sizeof(trailer));
    // Copies the smaller of the two sizes, so neither block is overrun. Going from 200 to 50 bytes
    // copies 50; going from 50 to 200 also copies 50 and leaves the remaining 150 unset.
    memcpy(moved, memory, trailer.size < size ? trailer.size : size);
    // The old block has to live until the copy is done, and its trailer is read once more inside
    // this call.
    kiln__vk_tagged_free(allocator, memory);
    return moved;
}

//-----------------------------------------------------------------------------
// [SECTION] Shared routines
//-----------------------------------------------------------------------------

int32_t kiln__vk_create_shader_module(kiln_device *device, const void *code, uint64_t size, VkShaderModule *out)
{
    // The device must already have its backend with a live VkDevice; neither pointer is tested
    // here.
    kiln_device_backend *backend = device->backend;
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Vulkan counts codeSize in bytes and requires a multiple of 4, with the code itself aligned
    // for 32-bit words. Neither is checked before the cast, so the caller has to supply proper
    // SPIR-V storage. The code need not outlive this call.
    info.codeSize = (size_t)size;
    info.pCode = (const uint32_t *)code;
    // Has to come before the create call: the driver may ask for host memory through
    // backend->callbacks while that call runs, and a tag stamped afterwards would be too late for
    // those blocks.
    kiln__vk_stamp_device_tag(device, KILN_TAG_SHADER_MODULE);
    // On success the caller owns the module. Because allocation callbacks are given here, Vulkan
    // requires compatible ones when the module is destroyed.
    VkResult result = vkCreateShaderModule(backend->device, &info, &backend->callbacks, out);
    // Stored on success too, so last_result describes the latest call and a later success replaces
    // an earlier error.
    backend->last_result = result;
    if (result != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        // The output handle is already null at this point, so a caller that ignores the return
        // value does not keep a stale module. The raw VkResult is returned after the report, and
        // success returns 0, the value of VK_SUCCESS.
        kiln__vk_report(device, result, __LINE__);
        return result;
    }
    return 0;
}

// Gives the access mask for one side of an image barrier from that side's layout. Moving from
// TRANSFER_DST to SHADER_READ_ONLY gives a transfer write as source and a shader read as
// destination. The mask says nothing about pipeline stages; the caller has to pick stages that
// support these accesses.
VkAccessFlags kiln__vk_access_for_layout(VkImageLayout layout)
{
    switch (layout) {
    // Leaving the undefined layout discards the contents, so there are no earlier writes to make
    // available.
    case VK_IMAGE_LAYOUT_UNDEFINED: return 0;
    // Covers shader reads and writes, as for storage images. A copy or clear performed in the
    // general layout needs transfer access, which this mask does not include.
    case VK_IMAGE_LAYOUT_GENERAL: return VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        return VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    // Depth testing reads the attachment and depth writes change it, so both bits are needed even
    // in a pass that mainly writes.
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
        return VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    // In this layout an image can be depth-tested and sampled in the same pass, hence both kinds
    // of read and no write bit.
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL:
        return VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_SHADER_READ_BIT;
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL: return VK_ACCESS_SHADER_READ_BIT;
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL: return VK_ACCESS_TRANSFER_READ_BIT;
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL: return VK_ACCESS_TRANSFER_WRITE_BIT;
    case VK_IMAGE_LAYOUT_PRESENT_SRC_KHR: return VK_ACCESS_MEMORY_READ_BIT;
    // Any layout not listed gets the broadest memory access. This may synchronise more than the
    // use needs, but a layout added elsewhere without a case here is still covered for both reads
    // and writes.
    default: return VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    }
}

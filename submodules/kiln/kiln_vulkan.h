// kiln_vulkan.h - the Vulkan backend's internal header: the operations table through which the
// renderer core reaches the GPU, the backend records the table's entries create, the queue
// records the core takes work queues from, and the allocation tags stamped before every
// Vulkan create call.
//
// Index
//   [SECTION] Forward declarations
//   [SECTION] Operations table
//   [SECTION] Allocation tags
//   [SECTION] Queues and queue families
//   [SECTION] Device backend
//   [SECTION] Instance, validation and device selection
//   [SECTION] Logical device, queues and pools
//   [SECTION] Device life
//   [SECTION] Shared routines
//   [SECTION] Messages
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vulkan/vulkan.h>

#include "kiln.h"
#include "kiln_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] Forward declarations
//-----------------------------------------------------------------------------
// Records the entries take by pointer. Each is completed by the code that owns it; the table
// only passes them through.

struct kiln_device;
struct kiln_context;
struct kiln_allocator;
struct kiln_linear_allocator;
struct kiln_command_list;
struct kiln_context_queue;
struct kiln_rendering_description;
struct kiln_frame_graph;
struct kiln_frame_graph_semaphores;
struct kiln_graph_batch;
struct kiln_wave;
struct kiln_pass_node;
struct kiln_resource_node;
struct kiln_swapchain;
struct kiln_image;
struct kiln_image_view;
struct kiln_image_view_array;
struct kiln_buffer;
struct kiln_buffer_info;
struct kiln_buffer_allocator;
struct kiln_device_memory_pool;
struct kiln_memory_requirements;
struct kiln_memory_budget;
struct kiln_sampler;
struct kiln_shader;
struct kiln_shader_options;
struct kiln_compute;
struct kiln_pipeline;
struct kiln_rendering_state;
struct kiln_pipeline_layout;
struct kiln_uploader;
struct kiln_layer_instruction;
struct kiln_viewport;
struct kiln_execution_timeline;
struct kiln_queue;
struct kiln_queue_backend;
struct kiln_device_backend;

//-----------------------------------------------------------------------------
// [SECTION] Operations table
//-----------------------------------------------------------------------------
// One line per entry, in table order: X(entry number, member name, return type, parameters).
// A member is named after its default implementation without the `kiln__vk_` prefix; where one
// function stands in several entries, the member says which object it makes. "ok" returns are
// 1 for success and 0 for failure; "result" returns are a VkResult.

#define KILN_OPS_LIST(X)                                                                                              \
    X(0, begin_command_buffer, uint32_t, (kiln_command_list * list))                                                   \
    X(1, end_command_buffer, int32_t, (kiln_command_list * list))                                                      \
    X(2, acquire_command_buffer, uint32_t, (kiln_command_list * list, kiln_context_queue * queue))                     \
    X(3, flush_barriers_before_pass, void, (kiln_command_list * list, kiln_rendering_description * rendering))         \
    X(4, flush_barriers_after_pass, void, (kiln_command_list * list, kiln_rendering_description * rendering))          \
    X(5, new_batch_backend, void *, (kiln_linear_allocator * frame_arena))                                             \
    X(6, get_frame_graph_semaphores, kiln_frame_graph_semaphores *, (kiln_context * context, const char *graph_name))  \
    X(7, submit_batch, uint32_t,                                                                                       \
      (kiln_frame_graph * graph, void *batch_backend, kiln_graph_batch *batch, void *used_queues))                    \
    X(8, begin_rendering, uint32_t, (kiln_command_list * list, kiln_rendering_description * rendering))                \
    X(9, end_rendering, void, (kiln_command_list * list))                                                              \
    X(10, add_frame_semaphores, void, (kiln_frame_graph * graph, kiln_wave * wave, void *batch_backend))               \
    X(11, create_timeline_semaphore, uint32_t, (kiln_device * device, kiln_execution_timeline * timeline))             \
    X(12, destroy_timeline_semaphore, void, (kiln_execution_timeline * timeline))                                      \
    X(13, add_buffer_barrier, void,                                                                                    \
      (kiln_resource_node * node, void *barrier, uint32_t before, uint32_t src_access, uint32_t dst_access,                \
       uint32_t src_family, uint32_t dst_family, uint32_t src_stage, uint32_t dst_stage))                              \
    X(14, add_image_barrier, void,                                                                                     \
      (kiln_resource_node * node, void *barrier, uint32_t before, uint32_t src_access, uint32_t dst_access,                \
       uint32_t old_layout, uint32_t new_layout, uint32_t src_family, uint32_t dst_family, uint32_t src_stage,         \
       uint32_t dst_stage))                                                                                            \
    X(15, present_frame, uint32_t, (kiln_context * context, kiln_context_queue * queue))                               \
    X(16, transition_swapchain_to_present, uint32_t, (kiln_context * context))                                         \
    X(17, acquire_swapchain_image, uint32_t, (kiln_swapchain * swapchain))                                             \
    X(18, new_transient_image_backend, void *,                                                                         \
      (kiln_device * device, kiln_linear_allocator * arena, kiln_image * image, kiln_image * source))                  \
    X(19, get_buffer_memory_requirements, kiln_memory_requirements *,                                                  \
      (kiln_device * device, kiln_context * context, uint64_t size, kiln_buffer_info * info, uint32_t type_bits))      \
    X(20, create_buffer_memory_pool, uint32_t,                                                                         \
      (kiln_device * device, kiln_context * context, uint64_t size, kiln_buffer_allocator * allocator,                \
       kiln_device_memory_pool * pool))                                                                                \
    X(21, create_image_memory_pool, uint32_t,                                                                          \
      (kiln_device * device, kiln_context * context, uint64_t size, kiln_buffer_allocator * allocator,                \
       kiln_device_memory_pool * pool))                                                                                \
    X(22, allocate_memory, uint32_t,                                                                                   \
      (kiln_device * device, uint64_t size, uint32_t property_flags, uint32_t type_bits, void *memory))               \
    X(23, get_memory_budget, void, (kiln_device * device, kiln_memory_budget * budget))                                \
    X(24, map_memory, int32_t, (kiln_device_memory_pool * pool, uint64_t size, uint64_t offset))                       \
    X(25, unmap_memory, void, (kiln_device_memory_pool * pool))                                                        \
    X(26, destroy_retired_buffers, void, (kiln_context * context, uint32_t frame))                                     \
    X(27, immediate_copy_buffer, void,                                                                                 \
      (kiln_queue * queue, kiln_buffer * src, kiln_buffer * dst, uint64_t size, uint64_t src_offset,                   \
       uint64_t dst_offset))                                                                                           \
    X(28, format_has_features, uint32_t, (kiln_device * device, uint32_t format, uint32_t image_flags))                \
    X(29, create_image, uint32_t,                                                                                      \
      (kiln_device * device, kiln_context * context, kiln_image * image, uint32_t layers, uint32_t samples,            \
       uint32_t image_flags))                                                                                          \
    X(30, get_image_memory_requirements, uint32_t,                                                                     \
      (kiln_device * device, kiln_context * context, kiln_image * image, uint32_t layers, uint32_t samples,            \
       uint32_t image_flags, kiln_memory_requirements * out))                                                          \
    X(31, bind_image_memory, uint32_t, (kiln_device * device, kiln_image * image, void *pool, uint64_t offset))        \
    X(32, create_transient_arena, void *, (kiln_device * device, kiln_context * context, uint32_t kind, uint64_t size)) \
    X(33, destroy_transient_arena, uint32_t, (kiln_device * device, kiln_context * context, void *arena))              \
    X(34, create_image_view, kiln_image_view *,                                                                        \
      (kiln_device * device, kiln_image * image, uint32_t view_type, uint32_t mip_count, uint32_t base_mip,           \
       uint32_t base_layer, uint32_t layer_count, kiln_linear_allocator * arena))                                      \
    X(35, create_image_view_array, kiln_image_view_array *,                                                            \
      (kiln_device * device, kiln_image * image, uint32_t view_type, uint32_t base_layer, uint32_t layer_count,       \
       kiln_linear_allocator * arena))                                                                                 \
    X(36, copy_buffer_regions_to_image, uint32_t,                                                                      \
      (kiln_queue * queue, void *regions, uint32_t region_count, kiln_buffer * staging, uint64_t base_offset,          \
       kiln_image * image))                                                                                            \
    X(37, immediate_transition_image, uint32_t,                                                                        \
      (kiln_queue * queue, kiln_image * image, uint32_t layout, uint32_t base_mip, uint32_t mip_count,                 \
       uint32_t base_layer, uint32_t layer_count))                                                                     \
    X(38, create_sampler, uint32_t, (kiln_sampler * sampler))                                                          \
    X(39, get_image_layout, uint32_t, (kiln_image * image))                                                            \
    X(40, is_read_only_layout, uint32_t, (kiln_image * image))                                                         \
    X(41, immediate_copy_buffer_to_image, uint32_t,                                                                    \
      (kiln_queue * queue, kiln_buffer * staging, uint64_t offset, kiln_image * image, uint32_t width,                 \
       uint32_t height))                                                                                               \
    X(42, immediate_generate_mipmaps, uint32_t, (kiln_queue * queue, kiln_image * image))                              \
    X(43, build_pipeline, uint32_t, (kiln_pipeline * pipeline, kiln_command_list * list))                              \
    X(44, create_pipeline_layout, uint32_t, (kiln_device * device, kiln_pipeline_layout * layout, void *info))         \
    X(45, create_compute_pipeline, uint32_t, (kiln_device * device, kiln_compute * compute))                           \
    X(46, wait_for_frame, uint32_t, (kiln_context * context))                                                          \
    X(47, wait_for_frame_index, uint32_t, (kiln_context * context, uint32_t frame))                                    \
    X(48, queue_wait_idle, void, (kiln_context_queue * queue))                                                         \
    X(49, wait_for_timeline, uint32_t, (kiln_execution_timeline * timeline, uint64_t timeout_us))                      \
    X(50, create_descriptor_set_layout, uint32_t,                                                                      \
      (kiln_device * device, kiln_context * context, void *builder, void *set_layout, uint32_t bindless))             \
    X(51, create_descriptor_pool, uint32_t,                                                                            \
      (kiln_device * device, kiln_context * context, void *pool, void *set_layout, uint32_t max_sets,                  \
       uint32_t bindless))                                                                                             \
    X(52, allocate_descriptor_set, void *, (void *set_layout))                                                         \
    X(53, write_image_descriptor, void,                                                                                \
      (kiln_device * device, uint32_t binding, uint32_t element, uint32_t kind, kiln_image * image,                   \
       kiln_image_view * view, kiln_sampler * sampler, void *set))                                                     \
    X(54, write_storage_buffer_descriptor, void,                                                                       \
      (kiln_device * device, uint32_t binding, uint32_t element, kiln_buffer * buffer, void *set))                     \
    X(55, write_uniform_buffer_descriptor, void,                                                                       \
      (kiln_device * device, uint32_t binding, uint32_t element, kiln_buffer * buffer, void *set))                     \
    X(56, reset_queue_command_pool, int32_t, (kiln_context * context, kiln_context_queue * queue, uint32_t release))   \
    X(57, pick_depth_format, void, (kiln_device * device))                                                             \
    X(58, create_frame_command_pools, uint32_t, (kiln_context * context))                                              \
    X(59, get_max_sample_count, uint32_t, (kiln_context * context))                                                    \
    X(60, create_swapchain, uint32_t, (kiln_context * context))                                                        \
    X(61, create_queue_command_pools, uint32_t, (kiln_context * context, kiln_context_queue * queue))                  \
    X(62, debug_overlay_vertex_shader, void, (void *out_shader_handle, kiln_device *device))                           \
    X(63, debug_overlay_fragment_shader, void, (void *out_shader_handle, kiln_device *device))                         \
    X(64, device_wait_idle, int32_t, (kiln_device * device))                                                           \
    X(65, initialise_device, uint32_t, (kiln_device * device))                                                         \
    X(66, print_compatibility_report, uint32_t, (kiln_device * device))                                                \
    X(67, create_window_surface, uint32_t, (kiln_context * context))                                                   \
    X(68, compile_glsl, uint32_t, (kiln_device * device, const char *source, uint32_t stage, const char *name))        \
    X(69, compile_shader, uint32_t,                                                                                    \
      (kiln_shader * shader, const char *source, uint64_t length, uint32_t stage, const char *name,                    \
       const char *entry_point, kiln_shader_options *options))                                                         \
    X(70, new_frame_graph_semaphores_backend, void *, (kiln_context * context))                                        \
    X(71, new_graph_pass_backend, void *, (kiln_linear_allocator * frame_arena))                                       \
    X(72, new_pipeline_backend, void *, (kiln_context * context))                                                      \
    X(73, new_pipeline_layout_backend, void *, (kiln_device * device))                                                 \
    X(74, new_device_memory_pool_backend, void *, (kiln_device_memory_pool * pool))                                    \
    X(75, new_image_memory_backend, void *, (kiln_device * device))                                                    \
    X(76, new_device_backend, kiln_device_backend *, (kiln_device * device))                                           \
    X(77, new_context_backend, void *, (kiln_context * context))                                                       \
    X(78, new_frame_graph_backend, void *, (kiln_context * context))                                                   \
    X(79, new_swapchain_backend, void *, (kiln_context * context))                                                     \
    X(80, new_image_backend, void *, (kiln_device * device))                                                           \
    X(81, new_compute_backend, void *, (kiln_device * device))                                                         \
    X(82, create_queue_backend, kiln_queue_backend *, (kiln_device * device, uint32_t family_index))                   \
    X(83, new_graph_batch_backend, void *, (kiln_context * context))                                                   \
    X(84, new_set_layout_backend, void *, (kiln_allocator * allocator))                                                \
    X(85, new_descriptor_pool_backend, void *, (kiln_allocator * allocator))                                           \
    X(86, new_sampler_backend, void *, (kiln_device * device))                                                         \
    X(87, new_context_queue_backend, void *, (kiln_context * context))                                                 \
    X(88, destroy_frame_graph_semaphores, void, (kiln_context * context, kiln_frame_graph_semaphores * semaphores))    \
    X(89, destroy_image, void, (kiln_image * image))                                                                   \
    X(90, destroy_image_view, void, (kiln_image_view * view))                                                          \
    X(91, destroy_image_view_array, void, (kiln_image_view_array * views))                                             \
    X(92, free_device_memory_pool_backend, uint32_t, (kiln_buffer_allocator * allocator))                              \
    X(93, destroy_device_memory_pool, uint32_t, (kiln_device_memory_pool * pool))                                      \
    X(94, free_memory, uint32_t, (void *dedicated_memory))                                                             \
    X(95, destroy_device_backend, uint32_t, (kiln_device * device))                                                    \
    X(96, recreate_device, uint32_t, (kiln_device * device))                                                           \
    X(97, destroy_context_resources, uint32_t, (kiln_context * context))                                               \
    X(98, destroy_surface, void, (kiln_context * context))                                                             \
    X(99, destroy_swapchain, void, (kiln_swapchain * swapchain))                                                       \
    X(100, destroy_compute_pipeline, uint32_t, (kiln_compute * compute))                                               \
    X(101, destroy_pipeline, void, (kiln_pipeline * pipeline))                                                         \
    X(102, destroy_pipeline_layout, void, (kiln_pipeline_layout * layout))                                             \
    X(103, destroy_sampler, void, (kiln_sampler * sampler))                                                            \
    X(104, destroy_queue_command_pool, void, (kiln_device * device, kiln_queue * queue))                               \
    X(105, destroy_context_queue_pools, void, (kiln_context * context, kiln_context_queue * queue))                    \
    X(106, destroy_descriptor_pool_and_layout, void, (void *set_layout))                                               \
    X(107, create_query_pool, uint32_t, (kiln_context * context, void *query_pool))                                    \
    X(108, destroy_query_pool, void, (void *query_pool))                                                               \
    X(109, reset_query_pool, void, (void *query_pool, uint32_t frame))                                                 \
    X(110, write_timestamp, void,                                                                                      \
      (kiln_command_list * list, void *query_pool, uint32_t frame, uint32_t query, uint32_t end))                      \
    X(111, get_query_results, uint32_t, (void *query_pool, uint32_t frame, uint32_t count))                            \
    X(112, set_object_name, void, (kiln_device * device, uint32_t object_type, uint64_t handle, const char *name))     \
    X(113, set_image_name, void, (kiln_device * device, kiln_image * image, const char *name))                         \
    X(114, set_buffer_name, void, (kiln_device * device, kiln_device_memory_pool * pool, const char *name))            \
    X(115, get_native_handle_115, void *, (void *object, uint32_t index))                                              \
    X(116, get_native_handle_116, void *, (void *object, uint32_t index))                                              \
    X(117, get_resource_native_handle, void *, (kiln_resource_node * resource))                                        \
    X(118, get_native_handle_118, void *, (kiln_buffer * buffer))                                                      \
    X(119, get_native_handle_119, void *, (void *object, uint32_t index))                                              \
    X(120, get_native_handle_120, void *, (kiln_buffer * buffer, uint32_t index))                                      \
    X(121, get_native_handle_121, void *, (kiln_swapchain * swapchain))                                                \
    X(122, create_render_pass, uint32_t, (kiln_device * device, kiln_command_list * list))                             \
    X(123, cmd_blit_image, void,                                                                                       \
      (kiln_command_list * list, kiln_resource_node * src, kiln_resource_node * dst, uint32_t mip,                     \
       uint32_t dst_stages))                                                                                           \
    X(124, cmd_copy_image, void,                                                                                       \
      (kiln_command_list * list, kiln_resource_node * src, kiln_resource_node * dst, uint32_t mip,                     \
       uint32_t dst_stages))                                                                                           \
    X(125, cmd_compute_image_barrier, void, (kiln_command_list * list, kiln_resource_node * image, uint32_t mip))      \
    X(126, cmd_set_screen_viewport, void, (kiln_command_list * list, float min_depth, float max_depth))                \
    X(127, cmd_set_scissor, void, (kiln_command_list * list, int32_t x, int32_t y, uint32_t width, uint32_t height))   \
    X(128, cmd_set_viewport, void, (kiln_command_list * list, const kiln_viewport *viewport))                          \
    X(129, cmd_set_viewport_and_scissor, void,                                                                         \
      (kiln_command_list * list, float x, float y, float width, float height, float min_depth, float max_depth))       \
    X(130, cmd_bind_descriptor_sets, void,                                                                             \
      (kiln_command_list * list, uint32_t bind_point, kiln_pipeline_layout * layout, void **sets, uint32_t count,     \
       uint32_t first_set))                                                                                            \
    X(131, cmd_bind_pipeline, void, (kiln_command_list * list, kiln_pipeline * pipeline))                              \
    X(132, cmd_bind_compute_pipeline, void, (kiln_command_list * list, kiln_compute * compute))                        \
    X(133, cmd_copy_buffer, void, (kiln_command_list * list, kiln_buffer * src, kiln_buffer * dst, uint64_t size))     \
    X(134, cmd_upload_buffer, uint32_t, (kiln_command_list * list, kiln_uploader * uploader))                          \
    X(135, cmd_bind_vertex_buffers, void,                                                                              \
      (kiln_command_list * list, uint32_t first_binding, uint32_t binding_count, kiln_buffer * buffer))                \
    X(136, cmd_bind_index_buffer, void, (kiln_command_list * list, kiln_buffer * buffer))                              \
    X(137, cmd_clear_image, uint32_t, (kiln_command_list * list, kiln_image * image))                                  \
    X(138, cmd_bind_mesh_vertex_buffer, void, (kiln_command_list * list, void *mesh_layer))                            \
    X(139, cmd_bind_mesh_index_buffer, void, (kiln_command_list * list, void *mesh_layer))                             \
    X(140, cmd_dispatch, void, (kiln_command_list * list, uint32_t x, uint32_t y, uint32_t z))                         \
    X(141, cmd_push_constants, void,                                                                                   \
      (kiln_command_list * list, kiln_pipeline_layout * layout, const void *data, uint32_t size))                      \
    X(142, cmd_draw, void,                                                                                             \
      (kiln_command_list * list, uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,               \
       uint32_t first_instance))                                                                                       \
    X(143, cmd_draw_layer_instruction, void,                                                                           \
      (kiln_command_list * list, uint32_t vertex_count, kiln_layer_instruction * instruction))                         \
    X(144, cmd_draw_indexed, void,                                                                                     \
      (kiln_command_list * list, uint32_t index_count, uint32_t instance_count, uint32_t first_index,                 \
       int32_t vertex_offset, uint32_t first_instance))                                                                \
    X(145, cmd_draw_indexed_indirect, void,                                                                            \
      (kiln_command_list * list, kiln_buffer * buffer, uint32_t first_draw, uint32_t draw_count, uint32_t stride))     \
    X(146, cmd_draw_indirect, void,                                                                                    \
      (kiln_command_list * list, kiln_buffer * buffer, uint32_t first_draw, uint32_t draw_count, uint32_t stride))     \
    X(147, cmd_set_depth_bias, void, (kiln_command_list * list, float constant, float clamp, float slope))             \
    X(148, destroy_frame_framebuffers, void, (kiln_context * context))                                                 \
    X(149, immediate_clear_image, uint32_t, (kiln_queue * queue, kiln_image * image, const float *color))              \
    X(150, submit_image_read, void *,                                                                                  \
      (kiln_device * device, kiln_image * image, kiln_buffer * staging, const uint32_t *region))                       \
    X(151, image_read_status, uint32_t, (void *read, uint64_t timeout_us))                                             \
    X(152, release_image_read, void, (void *read))                                                                     \
    X(153, start_pipeline_build, void *,                                                                               \
      (kiln_pipeline * pipeline, const kiln_rendering_state *state, uint64_t rendering_hash))                         \
    X(154, finish_pipeline_build, uint32_t, (void *build, uint32_t wait))

enum { KILN_OPS_COUNT = 155 };

// The table: one typed pointer per entry, laid out exactly as 155 pointers so an entry can
// also be reached by its number.
struct kiln_ops {
#define KILN_OPS_MEMBER(number, name, ret, params) ret(*name) params;
    KILN_OPS_LIST(KILN_OPS_MEMBER)
#undef KILN_OPS_MEMBER
};
static_assert(sizeof(kiln_ops) == KILN_OPS_COUNT * sizeof(void *), "one pointer per entry");

// Byte offset of each entry in the table, by entry number.
extern const uint16_t kiln__ops_entry_offsets[KILN_OPS_COUNT];
// The member name of each entry, by entry number ("begin_command_buffer", ...).
extern const char *const kiln__ops_entry_names[KILN_OPS_COUNT];

// Reads entry n as an untyped pointer (null when empty or out of range).
void *kiln__ops_entry(const kiln_ops *ops, uint32_t n);

// Fills the table with the default Vulkan implementations; entry 148 stays empty until the
// render-pass fallback installs it. This is the platform set-up function of the Vulkan platform.
void kiln__vk_ops_init(kiln_ops *ops);

// Points entries 8, 9, 43 and 148 at the render-pass fallback.
void kiln__vk_use_render_pass_fallback(kiln_ops *ops);

// The platform set-up function `kiln_BeginVulkanDevice` records for the process; null until then.
typedef void (*kiln_platform_setup_fn)(kiln_ops *ops);
kiln_platform_setup_fn kiln__get_platform_setup(void);
void kiln__set_platform_setup(kiln_platform_setup_fn setup);

// Default implementations, declared under their own names.
#define KILN_OPS_DECLARE(number, name, ret, params) ret kiln__vk_##name params;
KILN_OPS_LIST(KILN_OPS_DECLARE)
#undef KILN_OPS_DECLARE

// Render-pass fallback entries (installed in place of 8, 9, 43 and 148).
uint32_t kiln__vk_begin_render_pass_legacy(kiln_command_list *list, kiln_rendering_description *rendering);
void kiln__vk_end_render_pass_legacy(kiln_command_list *list);
uint32_t kiln__vk_build_pipeline_legacy(kiln_pipeline *pipeline, kiln_command_list *list);
void kiln__vk_destroy_frame_framebuffers_legacy(kiln_context *context);

//-----------------------------------------------------------------------------
// [SECTION] Allocation tags
//-----------------------------------------------------------------------------
// Every Vulkan create or allocate call is preceded by stamping the owner's current tag; the
// host allocation callbacks write it in front of each block they give the driver, so the
// allocation report can name the Vulkan object behind a host block.

enum : uint32_t {
    KILN_TAG_CATEGORY_RENDERER = 1,
    KILN_TAG_CATEGORY_DEVICE = 2,
};

#define KILN_TAG(category, command) KILN_ALLOCATION_KIND(category, command)

enum : uint32_t {
    KILN_TAG_SURFACE = KILN_TAG(1, 1),              // 0x01014E57
    KILN_TAG_INSTANCE = KILN_TAG(2, 2),             // 0x02024E57
    KILN_TAG_LOGICAL_DEVICE = KILN_TAG(2, 3),       // 0x03024E57
    KILN_TAG_DEBUG_MESSENGER = KILN_TAG(2, 4),      // 0x04024E57
    KILN_TAG_TIMELINE_SEMAPHORE = KILN_TAG(2, 6),   // 0x06024E57
    KILN_TAG_QUEUE_COMMAND_POOL = KILN_TAG(2, 7),   // 0x07024E57
    KILN_TAG_CONTEXT_COMMAND_POOL = KILN_TAG(1, 7), // 0x07014E57
    KILN_TAG_CONTEXT_COMMAND_BUFFER = KILN_TAG(1, 8),
    KILN_TAG_ONE_OFF_COMMAND_BUFFER = KILN_TAG(2, 8),
    KILN_TAG_SWAPCHAIN = KILN_TAG(1, 13),
    KILN_TAG_PIPELINE_CACHE = KILN_TAG(1, 14),      // 0x0E014E57
    KILN_TAG_SHADER_MODULE = KILN_TAG(2, 19),
};

// Next serial of an owner's counter; values whose low 16 bits equal the object magic are
// skipped so a serial never reads as an object id.
uint32_t kiln__next_allocation_serial(uint32_t *counter);

// Stamps the device's current tag with a fresh serial and the given kind word.
void kiln__vk_stamp_device_tag(kiln_device *device, uint32_t kind);

// Host blocks handed to the driver: tagged at the start of the allocator block, with the
// offset back to that start and the requested size kept just before the aligned pointer.
void *kiln__vk_tagged_allocate(kiln_allocator *allocator, const kiln_allocation_tag *tag, size_t size,
                               size_t alignment);
void *kiln__vk_tagged_reallocate(kiln_allocator *allocator, const kiln_allocation_tag *tag, void *memory,
                                 size_t size, size_t alignment);
void kiln__vk_tagged_free(kiln_allocator *allocator, void *memory);
// Vulkan's host allocation callbacks for an owner record, a kiln_device or a kiln_context (the
// callbacks' user data): blocks come from the owner's allocator under the allocation tag it
// stamped before its Vulkan call.
template <class Owner> struct kiln__vk_host_callbacks {
    static VKAPI_ATTR void *VKAPI_CALL allocate(void *user_data, size_t size, size_t alignment,
                                                VkSystemAllocationScope)
    {
        auto *owner = (Owner *)user_data;
        kiln_allocation_tag tag{owner->allocation_tag.serial, owner->allocation_tag.kind};
        return kiln__vk_tagged_allocate(owner->allocator, &tag, size, alignment);
    }
    static VKAPI_ATTR void *VKAPI_CALL reallocate(void *user_data, void *original, size_t size, size_t alignment,
                                                  VkSystemAllocationScope)
    {
        auto *owner = (Owner *)user_data;
        kiln_allocation_tag tag{owner->allocation_tag.serial, owner->allocation_tag.kind};
        return kiln__vk_tagged_reallocate(owner->allocator, &tag, original, size, alignment);
    }
    static VKAPI_ATTR void VKAPI_CALL release(void *user_data, void *memory)
    {
        kiln__vk_tagged_free(((Owner *)user_data)->allocator, memory);
    }
    static void fill(VkAllocationCallbacks *callbacks, Owner *owner)
    {
        callbacks->pUserData = owner;
        callbacks->pfnAllocation = allocate;
        callbacks->pfnReallocation = reallocate;
        callbacks->pfnFree = release;
    }
};

//-----------------------------------------------------------------------------
// [SECTION] Queues and queue families
//-----------------------------------------------------------------------------

enum : uint32_t {
    KILN_QUEUE_GRAPHICS = 1,
    KILN_QUEUE_COMPUTE = 2,
    KILN_QUEUE_TRANSFER = 4,
};

// The Vulkan side of one device queue (entry 82).
struct kiln_queue_backend {
    VkQueue queue;
    VkCommandPool command_pool;     // the queue's own pool, for one-off command buffers
    VkCommandBuffer command_buffer; // the one-off buffer being recorded; null until used
};

struct kiln_queue_family;

// One device queue. Work queues are claimed whole (the in-use word) and given back at frame end
// or by the idle wait.
struct kiln_queue {
    uint32_t id; // 0x174E57
    uint32_t family_index;
    kiln_queue_family *family;
    kiln_device *device;
    kiln_queue_backend *backend;
    kiln_execution_timeline timeline; // signalled by one-off submissions
    uint32_t index;                   // position in the family's queue array
    uint32_t in_use;                  // atomic: 1 while claimed
};

// One family that offers graphics, compute or transfer.
struct kiln_queue_family {
    uint32_t family_index;
    uint32_t mask;         // queue flags & 7
    kiln_queue *queues;    // queue_count records
    uint32_t queue_count;
    uint32_t next;         // atomic: where the next claim starts looking
    uint32_t free_count;   // atomic: queues not claimed
};

// The device's queue families by capability. Each capability word (1 graphics, 2 compute,
// 4 transfer, and their unions) lists exactly the families that have every capability of its
// mask, the most specialised family first, so work of a kind only ever lands on a queue that
// can run it and transfer or compute work prefers a dedicated family.
struct kiln_queue_family_table {
    kiln_queue_family **by_mask[8]; // [0] unused
    uint32_t by_mask_count[8];
    kiln_queue_family **by_index;   // per family index, null for families without g/c/t
    uint32_t family_count;
    struct name_entry {
        uint32_t family_index;
        const char *name;
    } *names;                        // sorted by family index
    uint32_t name_count;
    uint32_t name_capacity;
};

// Claims a free queue of the given capability (1, 2 or 4); null when all are busy.
kiln_queue *kiln__acquire_queue(kiln_device *device, uint32_t type);
// Claims a free queue of one family; null when all its queues are busy.
kiln_queue *kiln__acquire_family_queue(kiln_queue_family *family);
// Gives a claimed queue back to its family.
void kiln__release_queue(kiln_queue *queue);
// Submits a recorded one-off command buffer on the claimed queue, signalling the queue's timeline;
// the value it will reach, or 0 (result on the device) when the submission failed.
uint64_t kiln__vk_submit_signalling(kiln_queue *queue, VkCommandBuffer command_buffer);

// Builds the capability lists of a table from the family records in by_index (pure; used by
// logical-device creation and by tests on fake families). Lists come from the allocator.
bool kiln__build_queue_family_table(kiln_allocator *allocator, kiln_queue_family_table *table);
const char *kiln__queue_family_name(const kiln_queue_family_table *table, uint32_t family_index);

//-----------------------------------------------------------------------------
// [SECTION] Device backend
//-----------------------------------------------------------------------------

struct kiln_device_backend {
    // First, so a pointer to the record serves as the allocation callbacks of the device's
    // Vulkan create and destroy calls.
    VkAllocationCallbacks callbacks;
    VkInstance instance;
    VkPhysicalDevice physical_device;
    VkDevice device;
    VkDebugUtilsMessengerEXT messenger;
    uint32_t max_sample_count;
    VkPhysicalDeviceProperties properties;
    VkPhysicalDeviceFeatures features;
    VkPhysicalDeviceMemoryProperties memory_properties;
    VkQueueFamilyProperties *queue_family_properties;
    uint32_t queue_family_property_count;
    PFN_vkSetDebugUtilsObjectNameEXT set_object_name;
    PFN_vkCmdBeginRenderingKHR cmd_begin_rendering;
    PFN_vkCmdEndRenderingKHR cmd_end_rendering;
    PFN_vkQueueSubmit2 queue_submit2;
    PFN_vkCmdPipelineBarrier2 cmd_pipeline_barrier2;
    PFN_vkCmdWriteTimestamp2 cmd_write_timestamp2;
    VkResult last_result;
    void *shader_compiler;
    VkPipelineCache pipeline_cache;
    uint32_t dynamic_rendering;
    uint32_t memory_budget;
    // Set only where device memory is host memory and host blocks can be imported (a software
    // driver): large images and staging blocks then live in blocks kiln allocates on huge pages.
    PFN_vkGetMemoryHostPointerPropertiesEXT host_pointer_properties;
    uint64_t host_import_alignment;
    uint32_t sync2_from_extension;
    uint32_t null_descriptor; // VK_EXT_robustness2's nullDescriptor is on: released slots are emptied
    VkPhysicalDeviceFeatures supported_features;
    VkPhysicalDeviceVulkan11Features supported_features11;
    VkPhysicalDeviceVulkan12Features supported_features12;
    void *render_pass_fallback; // state of the render-pass fallback, owned by its code
};

//-----------------------------------------------------------------------------
// [SECTION] Instance, validation and device selection
//-----------------------------------------------------------------------------

#define KILN_VULKAN_SOURCE "submodules/kiln/kiln_vulkan"

// What selection and the compatibility report know of one physical device. Filled from the
// driver, or by hand in tests.
struct kiln_physical_device_info {
    VkPhysicalDevice handle;
    VkPhysicalDeviceProperties properties;
    VkPhysicalDeviceFeatures features;
    VkPhysicalDeviceVulkan11Features features11;
    VkPhysicalDeviceVulkan12Features features12;
    VkPhysicalDeviceSynchronization2Features sync2;
    VkPhysicalDeviceDynamicRenderingFeatures dynamic_rendering;
    VkPhysicalDeviceDriverProperties driver;
    VkPhysicalDeviceDescriptorIndexingProperties indexing;
    uint32_t has_swapchain;
    uint32_t has_sync2_extension;
    uint32_t has_dynamic_rendering_extension;
    uint32_t has_memory_budget_extension;
};

// The extension check of one device against an instance API version: 1 when both required
// extensions count as present (synchronization2 as core from 1.3).
uint32_t kiln__vk_device_extensions_ok(const kiln_physical_device_info *info, uint32_t instance_api_version);

enum : uint32_t { KILN_NO_DEVICE = 0xFFFFFFFF };

// Chooses among described devices, logging as device selection does. Returns the chosen index,
// or KILN_NO_DEVICE after the fatal lines.
uint32_t kiln__vk_choose_physical_device(kiln_device *device, const kiln_physical_device_info *infos,
                                         uint32_t count);

// The compatibility report over a described device: fills the device's capability flags,
// minimum-specification flag and bindless ceilings, and the backend's extension flags.
uint32_t kiln__vk_report_compatibility(kiln_device *device, const kiln_physical_device_info *info);

// Reads a physical device's description from the driver.
void kiln__vk_describe_physical_device(VkPhysicalDevice handle, kiln_physical_device_info *info);

uint32_t kiln__vk_create_instance(kiln_device *device);
uint32_t kiln__vk_check_validation_layer_support(kiln_device *device);
void kiln__vk_create_debug_messenger(kiln_device *device);
VKAPI_ATTR VkBool32 VKAPI_CALL kiln__vk_debug_callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                       VkDebugUtilsMessageTypeFlagsEXT types,
                                                       const VkDebugUtilsMessengerCallbackDataEXT *data,
                                                       void *user_data);
uint32_t kiln__vk_pick_physical_device(kiln_device *device);
uint32_t kiln__vk_check_device_extensions(kiln_device *device, VkPhysicalDevice physical_device);
void kiln__vk_log_device_name(kiln_device *device, VkPhysicalDevice physical_device);
void kiln__vk_add_instance_extension(kiln_device *device, const char *name);

// The device's store of distinct validation messages (flag 0x40). The driver may call the
// messenger on any thread that makes Vulkan calls, so the store has its own lock.
struct kiln_validation_key {
    uint64_t id;
    uint32_t slot;
};

struct kiln_validation_store {
    std::mutex lock;
    kiln_vector<kiln_validation_key> index; // sorted by id
    kiln_vector<kiln_text> messages;
    kiln_vector<uint32_t> free_slots;
    uint32_t last_slot;
};

// Stores a validation message once per id; answers false when the id was already stored.
bool kiln__vk_store_validation_message(kiln_device *device, int32_t id, const char *text);
// Frees the store and every text in it.
void kiln__vk_free_validation_store(kiln_device *device);

// Called for every message that reaches the messenger, before anything else; tests install it
// to fail on warnings and errors.
typedef void (*kiln_validation_hook_fn)(int32_t id, VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                        const char *text);
extern kiln_validation_hook_fn kiln__vk_validation_hook;

// True when a debugger is attached to the process (a tracer in /proc/self/status).
bool kiln__debugger_attached(void);

//-----------------------------------------------------------------------------
// [SECTION] Logical device, queues and pools
//-----------------------------------------------------------------------------

uint32_t kiln__vk_create_logical_device(kiln_device *device);
// Makes the family records and queue-create infos for a set of families; see the table above.
const char *kiln__vk_queue_flags_text(VkQueueFlags flags, char *out, size_t out_size);

//-----------------------------------------------------------------------------
// [SECTION] Device life
//-----------------------------------------------------------------------------

// Fills the table through the platform set-up function, makes the backend and initialises it;
// on failure what was made is cleaned up.
bool kiln__init_device(kiln_device *device);
void kiln__init_device_stores(kiln_device *device);
void kiln__free_device_stores(kiln_device *device);
// Tears the device down except for its record, its table and its host memory.
void kiln__cleanup_device(kiln_device *device);
// Destroys every queue's timeline and pool and frees the family records and the table.
void kiln__release_device_queues(kiln_device *device);
void kiln__free_execution_timeline_now(kiln_execution_timeline *timeline);
// Blocks still in use in the device allocator's first pool at the last kiln_DestroyDevice.
extern uint32_t kiln__last_shutdown_used_blocks;
// Returns a builder's block to the system. Only for a builder no live device was made from:
// a device keeps pointers to the extension names in it.
void kiln__free_device_builder(kiln_device_builder *builder);
// Worker threads for a processor count: one fewer, at least one.
uint32_t kiln__thread_count_for(long processors);
// A microsecond time-out in nanoseconds, saturating instead of wrapping.
uint64_t kiln__timeout_us_to_ns(uint64_t timeout_us);

#define KILN_MSG_START_OF_LOG "Start of Log"
#define KILN_MSG_NO_LOG_FILE "Could Not Create Log file!"
#define KILN_MSG_CREATE_STANDARD_PIPELINES "Create standard pipelines"
#define KILN_MSG_NO_PLATFORM_SETUP                                                                                    \
    "No platform set up function found. Make sure you called the appropriate function for the platform that you "    \
    "want to use like kiln_BeginVulkanDevice()"
#define KILN_MSG_HOST_MEMORY_TOO_SMALL                                                                                \
    "Host memory size %llu is too small for the device allocator, its record and its operations table."
#define KILN_MSG_LEAKED_TIMELINES                                                                                     \
    "%i execution timeline%s created with kiln_CreateExecutionTimeline %s never freed with "                         \
    "kiln_FreeExecutionTimeline. Each one holds a backend semaphore and a heap allocation for as long as the device " \
    "lives."
#define KILN_MSG_LEAKED_MEMORY                                                                                        \
    "%i device memory allocation%s still live after device cleanup. Every kiln__vk_allocate_memory must be matched "  \
    "by a free before the device is destroyed - a leftover count usually means a memory pool, image backing or "      \
    "transient arena backing was not released. The driver reclaims these when the process exits, but during a long " \
    "run they consume device memory and count against the %u allocation limit."
#define KILN_MSG_SUCCESSFUL_SHUTDOWN "Successful shutdown of Kiln Device."
#define KILN_MSG_DEVICE_LEAK                                                                                          \
    "There are still used memory blocks in a Kiln Device, this indicates a memory leak and a possible bug in the "    \
    "Kiln Renderer. There should be no used blocks after Kiln has shutdown. Check the type of allocation in the list " \
    "below and check to make sure you're freeing those objects."

//-----------------------------------------------------------------------------
// [SECTION] Shared routines
//-----------------------------------------------------------------------------

// Reports a Vulkan result that is not success with the backend's source name.
void kiln__vk_report(kiln_device *device, VkResult result, int line);
// Makes a shader module from `size` bytes of SPIR-V (4-byte aligned); 0 on success, else the
// failing result (reported).
int32_t kiln__vk_create_shader_module(kiln_device *device, const void *code, uint64_t size, VkShaderModule *out);
VkAccessFlags kiln__vk_access_for_layout(VkImageLayout layout);
// Destroys the render-pass fallback's cached render passes (device teardown and re-creation).
void kiln__vk_destroy_render_pass_cache(kiln_device *device);

//-----------------------------------------------------------------------------
// [SECTION] Messages
//-----------------------------------------------------------------------------
// Log lines are written without their line break; the log adds it.

#define KILN_VALIDATION_LAYER_NAME "VK_LAYER_KHRONOS_validation"
#define KILN_MSG_CHECKING_VALIDATION "Checking for validation support"
#define KILN_MSG_VALIDATION_MISSING "Validation layers not supported. Disabling."
#define KILN_MSG_VULKAN10_CONSOLE "Vulkan 1.0 detected (vkEnumerateInstanceVersion not found). Kiln requires Vulkan 1.2+."
#define KILN_MSG_VULKAN10_LOG "Vulkan 1.0 detected (vkEnumerateInstanceVersion not found). Kiln requiresVulkan 1.2+."
#define KILN_MSG_API_VERSION "System supports Vulkan API Version: %d.%d.%d"
#define KILN_MSG_API_TOO_OLD "Kiln requires minumum Vulkan version: 1.2+. Version found: %u"
#define KILN_MSG_EXTENSION "Extension: %s\n"
#define KILN_MSG_VALIDATING_INSTANCE "Validating Vulkan Instance"
#define KILN_MSG_ENABLING_VALIDATION "Enabling validation layers\n"
#define KILN_MSG_VALIDATION_LINE "Validation Layer: %s"
#define KILN_MSG_VALIDATION_CONSOLE "Validation Layer: %s / %i"
#define KILN_MSG_DESCRIPTOR_SET_HINT                                                                                  \
    "Error: This validation error usually indicates that the descriptor sets that you're binding don't match up "    \
    "with the set numbers in your shader."
#define KILN_MSG_NO_GPU_LOG "Fatal: no GPUs with Vulkan support were found."
#define KILN_MSG_NO_GPU_CONSOLE "No GPUs with Vulkan support were found."
#define KILN_MSG_FOUND_DEVICES "Found %i devices"
#define KILN_MSG_DEVICE_NAME "\t%s"
#define KILN_MSG_ONE_DISCRETE "The one device found is suitable and is a discrete GPU"
#define KILN_MSG_ONE_SUITABLE "The one device found is suitable"
#define KILN_MSG_FOUND_DISCRETE "Found suitable device that is a discrete GPU: "
#define KILN_MSG_FOUND_SUITABLE "Found suitable device:"
#define KILN_MSG_NONE_SUITABLE                                                                                        \
    "Fatal: none of the %i Vulkan device(s) found are suitable (missing required extensions or sampler "              \
    "anisotropy)."
#define KILN_MSG_NONE_SUITABLE_CONSOLE "No suitable GPU found. Check the log for details."
#define KILN_MSG_MAX_ALLOCATIONS "Max Memory Allocation Count: %i"
#define KILN_MSG_MEMORY_HEAPS "Memory available in GPU:"
#define KILN_MSG_MEMORY_HEAP "    Heap flags: %i, Size: %llu"
#define KILN_MSG_MEMORY_TYPES "Memory types mapping in GPU:"
#define KILN_MSG_MEMORY_TYPE "    %i) Heap Index: %i, Property Flags: %i"
#define KILN_MSG_REPORT_TITLE "=== Device Compatibility Report ==="
#define KILN_MSG_REPORT_DEVICE "Device: %s (type %i)"
#define KILN_MSG_REPORT_VERSIONS "Vulkan API: %d.%d.%d, Driver version: %u, Vendor: 0x%04X, Device ID: 0x%04X"
#define KILN_MSG_REPORT_DRIVER "Driver: %s (%s)"
#define KILN_MSG_MISSING "  MISSING (required): %s"
#define KILN_MSG_CEILINGS                                                                                             \
    "Bindless descriptor ceilings: samplers %u, sampled images %u, storage buffers %u, storage images %u, uniform "   \
    "buffers %u"
#define KILN_MSG_DYNAMIC_RENDERING "Dynamic rendering supported: %s"
#define KILN_MSG_SYNC2_PROVIDER "synchronization2 provided by: %s"
#define KILN_MSG_OPTIONAL_TITLE "Optional capabilities (supported by hardware):"
#define KILN_MSG_BELOW_MINIMUM "Fatal: GPU does not meet the Kiln minimum spec (see MISSING lines above)."
#define KILN_MSG_BELOW_MINIMUM_CONSOLE "GPU does not meet the Kiln minimum spec. See the log for the missing feature(s)."

#define KILN_MSG_ITERATE_QUEUES "Iterate available queues:"
#define KILN_MSG_QUEUE_FAMILY "Index: %i) %s, Queue count: %i"
#define KILN_MSG_NO_GRAPHICS_QUEUE "Fatal Error: Unable to find graphics queue/present support!"
#define KILN_MSG_OPT_IN_MISSING "Requested opt-in features not supported by this GPU (0x%X) - they will be disabled."
#define KILN_MSG_BUDGET_ENABLED                                                                                       \
    "Memory budget extension enabled, kiln_GetDeviceMemoryBudget will report per heap budget and usage"
#define KILN_MSG_BUDGET_MISSING                                                                                       \
    "Memory budget was requested but %s does not advertise it, kiln_GetDeviceMemoryBudget will report unsupported"
#define KILN_MSG_DYNAMIC_RENDERING_ON "Dynamic rendering extension available, using dynamic render passes"
#define KILN_MSG_DYNAMIC_RENDERING_OFF "Dynamic rendering not available, using legacy VkRenderPass fallback"
#define KILN_MSG_CREATING_DEVICE "Creating logical device"
#define KILN_MSG_SYNC2_MISSING "Fatal Error: could not resolve the synchronization2 entry points (neither core nor KHR)."
#define KILN_MSG_SYNC2_RESOLVED "synchronization2 entry points resolved: %s"

// kiln_pipeline_internal.h - shaders, computes, pipelines, instance layers and meshes as the
// renderer's own code sees them: the records a host never touches, the internal steps the
// frame graph and teardown call, and the messages these parts write.
//
// Index
//   [SECTION] Shader options and computes
//   [SECTION] Shader cache
//   [SECTION] Pipelines
//   [SECTION] Layers and meshes
//   [SECTION] Messages
#pragma once

#include "kiln_spirv.h"
#include "kiln_vulkan.h"

//-----------------------------------------------------------------------------
// [SECTION] Shader options and computes
//-----------------------------------------------------------------------------

// Options have an object type without a name in the type table.
#define KILN_OBJECT_SHADER_OPTIONS 0x33u

struct kiln_shader_define {
    kiln_text name;  // either may be null
    kiln_text value;
};

// Preprocessor defines passed to the GLSL compiler and folded into the cache key. Every text,
// the list and the record come from the device's host allocator.
struct kiln_shader_options {
    uint32_t id;     // KILN_OBJECT_ID(KILN_OBJECT_SHADER_OPTIONS)
    kiln_device *device;
    kiln_vector<kiln_shader_define> defines;
};

kiln_shader_options *kiln__create_shader_options(kiln_device *device);
// Copies both texts (either may be null); false with the options unchanged when memory runs out.
bool kiln__add_shader_define(kiln_shader_options *options, const char *name, const char *value);
void kiln__free_shader_options(kiln_shader_options *options);

// Compute flags at creation.
#define KILN_COMPUTE_INITIAL_FLAGS 0xEu

struct kiln_compute {
    uint32_t id;     // KILN_OBJECT_ID(KILN_OBJECT_COMPUTE)
    VkPipeline *backend; // three words (entry 81); the first is the pipeline
    uint64_t handle_value;
    kiln_resource_store *store;
    kiln_pipeline_layout *pipeline_layout;
    kiln_shader_handle shader;
    uint32_t flags;
};

void kiln__init_pipeline_stores(kiln_device *device);
void kiln__free_shader_now(kiln_shader *shader);
void kiln__free_compute_now(kiln_compute *compute);

//-----------------------------------------------------------------------------
// [SECTION] Shader cache
//-----------------------------------------------------------------------------

uint64_t kiln__shader_cache_key(const char *source, uint32_t stage, const char *entry_point,
                                const kiln_shader_options *options);
// Writes the shader's SPIR-V to its cache path through a temporary file renamed over it, so a
// reader never sees a half-written file.
void kiln__write_shader_cache_file(kiln_device *device, kiln_shader *shader);
// Releases the device's GLSL compiler (made on first compile).
void kiln__vk_release_shader_compiler(kiln_device_backend *backend);

//-----------------------------------------------------------------------------
// [SECTION] Pipelines
//-----------------------------------------------------------------------------

// A context's pipelines by key: sorted {key, index} pairs over a pipeline array, with freed
// indexes kept for reuse. Vectors of the context allocator.
struct kiln_pipeline_cache {
    kiln_vector<kiln_graph_key> keys;
    kiln_vector<kiln_pipeline *> pipelines;
    kiln_vector<uint32_t> free_indexes;
    uint32_t last_index;
};

kiln_pipeline *kiln__find_cached_pipeline(const kiln_context *context, uint64_t key);
bool kiln__cache_pipeline(kiln_context *context, uint64_t key, kiln_pipeline *pipeline);
// The cached render pass of the fallback whose key is `key`; null when none is live.
VkRenderPass kiln__vk_find_render_pass(kiln_device *device, uint64_t key);

// Everything a graphics build points into. Fixed sizes, so a build takes nothing from any
// allocator; the modules are the only objects it makes besides the pipeline.
struct kiln_graphics_pipeline_desc {
    VkShaderModule modules[2];
    VkPipelineShaderStageCreateInfo stages[2];
    uint32_t stage_count;
    VkPipelineVertexInputStateCreateInfo vertex_input;
    VkPipelineInputAssemblyStateCreateInfo input_assembly;
    VkPipelineViewportStateCreateInfo viewport;
    VkPipelineRasterizationStateCreateInfo raster;
    VkPipelineMultisampleStateCreateInfo multisample;
    VkPipelineDepthStencilStateCreateInfo depth;
    VkPipelineColorBlendAttachmentState attachments[8];
    VkPipelineColorBlendStateCreateInfo blend;
    VkDynamicState dynamic_states[3];
    VkPipelineDynamicStateCreateInfo dynamic;
    VkPipelineRenderingCreateInfo rendering;
    VkGraphicsPipelineCreateInfo info;
};

// Fills the create info from the template and a rendering state (the render pass, layout and
// rendering chain are the build's to add). False, with the result stored on the device, when a
// shader stops the build; the modules made so far are in the description either way.
bool kiln__vk_describe_graphics_pipeline(kiln_device *device, const kiln_pipeline_template *pipeline_template,
                                         const kiln_rendering_state *state, kiln_graphics_pipeline_desc *desc);
void kiln__vk_destroy_described_modules(kiln_device *device, kiln_graphics_pipeline_desc *desc);

// 1 with *out set on success, else the build's result (the pipeline is gone).
uint32_t kiln__build_pipeline(kiln_pipeline_template *pipeline_template, kiln_command_list *list, uint64_t key,
                              kiln_pipeline **out);
uint64_t kiln__pipeline_key(const kiln_pipeline_template *pipeline_template, const kiln_rendering_state *state);
void kiln__free_pipeline_template_now(kiln_pipeline_template *pipeline_template);
// Destroys every pipeline cached in the context and frees the cache.
void kiln__destroy_context_pipelines(kiln_context *context);

//-----------------------------------------------------------------------------
// [SECTION] Layers and meshes
//-----------------------------------------------------------------------------

// Closes the open instruction; providers call it before the layer's data is used.
void kiln__end_layer_instruction(kiln_layer *layer);
// 1 when the layer's buffers hold `required` bytes (0: grow by half); 0 when they cannot grow.
int kiln__grow_layer_buffers(kiln_layer *layer, uint64_t required);
void kiln__free_layer_now(kiln_layer *layer);
// Destroys every live layer of the context and frees its layer store.
void kiln__destroy_context_layers(kiln_context *context);
void kiln__compute_mesh_normals(kiln_mesh *mesh);

void *kiln__layer_size_provider(kiln_context *context, kiln_resource_node *node);
void *kiln__layer_current_buffer_provider(kiln_context *context, kiln_resource_node *node);
void *kiln__layer_previous_buffer_provider(kiln_context *context, kiln_resource_node *node);

//-----------------------------------------------------------------------------
// [SECTION] Messages
//-----------------------------------------------------------------------------
// Log lines are written without their line break; the log adds it. Console texts carry theirs.

#define KILN_MSG_SHADER_FROM_CACHE "Loaded shader %s from cache (%s)."
#define KILN_MSG_FOLDER_CREATED "Folder created successfully: %s"
#define KILN_MSG_CACHE_OPEN_FAILED "Failed to open file for writing: %s"
#define KILN_MSG_CACHE_WRITE_FAILED "Failed to write entire shader to file: %s"
#define KILN_MSG_SHADER_FROM_MEMORY "Read shader %s from memory and added to renderer shaders."
#define KILN_MSG_COMPILE_FAILED "Shader compilation failed: %s, %s"
#define KILN_MSG_COMPILE_FAILED_CONSOLE "Shader compilation failed: %s, %s"
#define KILN_MSG_UNKNOWN_COMPILE_ERROR "Unknown compile error"
#define KILN_MSG_COMPILER_UNAVAILABLE "Shader compiler unavailable"
#define KILN_MSG_NO_COMPILER                                                                                          \
    "Was unable to load the shader from the cached shaders location and compiler is disabled, so cannot go any "     \
    "further with shader %s"
#define KILN_MSG_NO_VERTEX_SPV "Vertex shader [%s] in pipeline [%s] did not have any spv data, make sure it's compiled."
#define KILN_MSG_NO_FRAGMENT_SPV                                                                                      \
    "Fragment shader [%s] in pipeline [%s] did not have any spv data, make sure it's compiled."
#define KILN_MSG_BUILT_PIPELINE "Built pipeline %s"
#define KILN_MSG_BUILT_LEGACY_PIPELINE "Built legacy pipeline %s"
#define KILN_MSG_NO_PIPELINE_LAYOUT                                                                                   \
    "ERROR: You're trying to build a pipeline (%s) that has no pipeline layout configured. You can add descriptor "  \
    "layouts when building the pipeline with kiln_SetPipelineLayout."
#define KILN_MSG_PIPELINE_BUILD_FAILED                                                                                \
    "ERROR: Unable to build and cache pipeline [%s]. Check the log and validation errors for the most recent "      \
    "errors."

// Allocation tags of this part's Vulkan create calls.
enum : uint32_t {
    KILN_TAG_GRAPHICS_PIPELINE = KILN_TAG(1, 18), // 0x12014E57
    KILN_TAG_COMPUTE_PIPELINE = KILN_TAG(2, 26),  // 0x1A024E57
};

// Debug overlay shader names.
#define KILN_DEBUG_OVERLAY_VERTEX_NAME "DB Overlay Vertex"
#define KILN_DEBUG_OVERLAY_FRAGMENT_NAME "DB Overlay fragment"

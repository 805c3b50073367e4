// kiln_vulkan_pipelines.cpp - the Vulkan side of pipelines and shaders: graphics pipelines built
// from templates for a rendering state (dynamic rendering or a cached render pass), compute
// pipelines, run-time GLSL compilation with shaderc, the debug overlay's shaders, and the
// backend records and their destruction.
//
// Index
//   [SECTION] Graphics pipelines
//   [SECTION] Compute pipelines
//   [SECTION] Shader compilation
//   [SECTION] Debug overlay shaders
//   [SECTION] Backend records and destruction
#include "kiln_pipeline_internal.h"

#include <stdio.h>
#include <string.h>

#include <shaderc/shaderc.h>

#include "kiln_context_internal.h"
#include "kiln_execute_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] Graphics pipelines
//-----------------------------------------------------------------------------

namespace {

// A template's shader when its handle resolves to a live shader, else null.
kiln_shader *resolve_shader(kiln_shader_handle handle)
{
    // The type check also rejects a handle that resolves to nothing, so callers need only a null
    // test to know whether the stage exists.
    auto *shader = (kiln_shader *)kiln_ResolveHandle(handle);
    return kiln_IsObjectOfType(shader, KILN_OBJECT_SHADER) ? shader : nullptr;
}

// Adds one stage's module. 1 made, 0 no shader, -1 the build must stop (result stored).
int add_stage(kiln_device *device, kiln_graphics_pipeline_desc &state, kiln_shader *shader, VkShaderStageFlagBits stage,
              const char *entry, const char *missing_message, const char *template_name)
{
    // A missing stage is not a failure here: a template with no fragment shader goes on with its
    // vertex stage alone.
    if (!shader) return 0;
    if (!shader->spirv || !shader->spirv_size) {
        kiln__log(device, missing_message, shader->name ? shader->name : "", template_name);
        // No Vulkan call has failed at this point, so an error is stored by hand; otherwise the
        // device would keep the result of some earlier call.
        device->backend->last_result = VK_ERROR_UNKNOWN;
        return -1;
    }
    VkShaderModule module = VK_NULL_HANDLE;
    if (kiln__vk_create_shader_module(device, shader->spirv, shader->spirv_size, &module) != 0) return -1;
    // The module is recorded as soon as it exists, at the same index as its stage. If the fragment
    // stage then fails, modules[0] still holds the vertex module and the caller's cleanup finds
    // it.
    state.modules[state.stage_count] = module;
    VkPipelineShaderStageCreateInfo &info = state.stages[state.stage_count++];
    info = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    info.stage = stage;
    info.module = module;
    info.pName = entry ? entry : "main";
    return 1;
}

} // namespace

// Runs after each describe, whether it succeeded or not, and only once pipeline creation has
// returned, since the stage records refer to these modules until then.
void kiln__vk_destroy_described_modules(kiln_device *device, kiln_graphics_pipeline_desc *desc)
{
    // Walks the whole array rather than stage_count entries, relying on unused slots being null.
    // Clearing each slot makes a second call on the same description do nothing.
    for (VkShaderModule &module : desc->modules) {
        if (module) vkDestroyShaderModule(device->backend->device, module, &device->backend->callbacks);
        module = VK_NULL_HANDLE;
    }
}

// Fills a description that points into itself, at the template's vertex arrays and at the
// rendering state's formats. It must therefore not be copied or moved afterwards, and the template
// and state must outlive the pipeline creation call. The render pass or rendering chain and the
// layout are left for the caller to set. On false, modules already made stay in the description
// for the caller to destroy.
bool kiln__vk_describe_graphics_pipeline(kiln_device *device, const kiln_pipeline_template *t,
                                         const kiln_rendering_state *state, kiln_graphics_pipeline_desc *desc)
{
    kiln_graphics_pipeline_desc &s = *desc;
    const kiln_rendering_state &rs = *state;
    // Must come before any return: the caller destroys modules even after a failure, so every slot
    // has to be null by then. It also gives each Vulkan field not set below its zero value.
    memset(desc, 0, sizeof(*desc));
    s.vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    s.input_assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    s.viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    s.raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    s.multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    s.depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    s.blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    s.dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    s.rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
    s.info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    const char *name = t->name ? t->name : "";
    kiln_shader *vertex = resolve_shader(t->vertex_shader);
    kiln_shader *fragment = resolve_shader(t->fragment_shader);
    // A fragment stage without its vertex stage is no pipeline at all: refuse it as missing code.
    if (!vertex && fragment) {
        kiln__log(device, KILN_MSG_NO_VERTEX_SPV, "", name);
        device->backend->last_result = VK_ERROR_UNKNOWN;
        return false;
    }
    if (add_stage(device, s, vertex, VK_SHADER_STAGE_VERTEX_BIT, t->vertex_entry_point, KILN_MSG_NO_VERTEX_SPV,
                  name) < 0)
        return false;
    if (add_stage(device, s, fragment, VK_SHADER_STAGE_FRAGMENT_BIT, t->fragment_entry_point,
                  KILN_MSG_NO_FRAGMENT_SPV, name) < 0)
        return false;

    // Without vertex input both counts stay zero, which suits a vertex shader that gets its data
    // some other way. Otherwise the template's elements are handed over by cast, so their memory
    // layout must match Vulkan's binding and attribute structures.
    if (!t->no_vertex_input) {
        s.vertex_input.vertexBindingDescriptionCount = kiln__vector_count(t->vertex_bindings);
        s.vertex_input.pVertexBindingDescriptions = (const VkVertexInputBindingDescription *)t->vertex_bindings;
        s.vertex_input.vertexAttributeDescriptionCount = kiln__vector_count(t->vertex_attributes);
        s.vertex_input.pVertexAttributeDescriptions = (const VkVertexInputAttributeDescription *)t->vertex_attributes;
    }
    s.input_assembly.topology = (VkPrimitiveTopology)t->topology;
    // Only the counts are given. The viewport and scissor rectangles are dynamic states, so they
    // are set while recording and their pointers may stay null.
    s.viewport.viewportCount = 1;
    s.viewport.scissorCount = 1;

    s.raster.depthClampEnable = t->depth_clamp_enable;
    s.raster.rasterizerDiscardEnable = t->rasterizer_discard_enable;
    s.raster.polygonMode = (VkPolygonMode)t->polygon_mode;
    s.raster.cullMode = t->cull_mode;
    s.raster.frontFace = (VkFrontFace)t->front_face;
    s.raster.depthBiasEnable = t->depth_bias_enable;
    s.raster.depthBiasConstantFactor = t->depth_bias_constant_factor;
    s.raster.depthBiasClamp = t->depth_bias_clamp;
    s.raster.depthBiasSlopeFactor = t->depth_bias_slope_factor;
    s.raster.lineWidth = t->line_width;

    // The pass's own sample count, so a pipeline drawn into multisampled attachments matches them.
    s.multisample.rasterizationSamples = (VkSampleCountFlagBits)(rs.samples ? rs.samples : 1);

    s.depth.depthTestEnable = t->depth_test_enable;
    s.depth.depthWriteEnable = t->depth_write_enable;
    s.depth.depthCompareOp = (VkCompareOp)t->depth_compare_op;
    s.depth.depthBoundsTestEnable = t->depth_bounds_test_enable;
    s.depth.stencilTestEnable = t->stencil_test_enable;

    // Caps the count at 8 for the blend loop and the rendering formats alike: a state with 3
    // colour attachments gives 3, one with 10 would give 8.
    uint32_t color_count = rs.color_attachment_count < 8 ? rs.color_attachment_count : 8;
    // Blend entries are made only when both stages are present. With 2 colour attachments, a
    // vertex and fragment pair gets 2 entries and a vertex-only pipeline gets 0.
    uint32_t blend_count = s.stage_count == 2 ? color_count : 0;
    // Every colour attachment gets the same blend settings, copied byte for byte, so the
    // template's blend record must keep the layout of Vulkan's attachment structure.
    for (uint32_t i = 0; i < blend_count; ++i) memcpy(&s.attachments[i], &t->blend, sizeof(t->blend));
    // Has no effect on drawing, as logicOpEnable stays zero from the clear above.
    s.blend.logicOp = VK_LOGIC_OP_COPY;
    s.blend.attachmentCount = blend_count;
    s.blend.pAttachments = s.attachments;

    s.dynamic_states[0] = VK_DYNAMIC_STATE_VIEWPORT;
    s.dynamic_states[1] = VK_DYNAMIC_STATE_SCISSOR;
    s.dynamic_states[2] = VK_DYNAMIC_STATE_DEPTH_BIAS;
    // The depth bias entry comes last so that the count alone can drop it: 2 without bias, 3 with
    // it. When it is included, Vulkan takes the bias from the command buffer and ignores the
    // factors stored in the raster state.
    s.dynamic.dynamicStateCount = t->depth_bias_enable ? 3 : 2;
    s.dynamic.pDynamicStates = s.dynamic_states;

    // This structure takes effect only if the caller chains it through pNext. A build against a
    // render pass leaves it out, and the view mask and formats here then go unused.
    s.rendering.viewMask = t->view_mask;
    s.rendering.colorAttachmentCount = color_count;
    // The formats are pointed at, not copied, which is why the threaded build keeps its own copy
    // of the rendering state beside the description.
    s.rendering.pColorAttachmentFormats = (const VkFormat *)rs.color_formats;
    s.rendering.depthAttachmentFormat = (VkFormat)rs.depth_attachment_format;
    s.rendering.stencilAttachmentFormat = (VkFormat)rs.stencil_attachment_format;

    VkGraphicsPipelineCreateInfo &info = s.info;
    info.stageCount = s.stage_count;
    info.pStages = s.stages;
    info.pVertexInputState = &s.vertex_input;
    info.pInputAssemblyState = &s.input_assembly;
    info.pViewportState = &s.viewport;
    info.pRasterizationState = &s.raster;
    info.pMultisampleState = &s.multisample;
    info.pDepthStencilState = &s.depth;
    info.pColorBlendState = &s.blend;
    info.pDynamicState = &s.dynamic;
    // Together with the null base handle left by the clear, this says that the pipeline derives
    // from no other.
    info.basePipelineIndex = -1;
    return true;
}

namespace {

// Builds on the calling thread for the list's current rendering state, writes the handle into the
// pipeline's backend word and records the outcome in the template's flags. The two public entry
// points differ only in the legacy argument.
uint32_t build(kiln_pipeline *pipeline, kiln_command_list *list, bool legacy)
{
    // These early exits leave the template's flags alone, so a bad argument is not remembered as a
    // failed build.
    if (!pipeline || !pipeline->backend || !list || !kiln_IsObjectOfType(list->context, KILN_OBJECT_CONTEXT))
        return 0;
    kiln_pipeline_template *t = pipeline->pipeline_template;
    kiln_context *context = list->context;
    kiln_device *device = context->device;
    kiln_device_backend *backend = device->backend;
    // Left uninitialised on purpose: the describe call clears it first, so the module cleanup at
    // the end works even when describing fails.
    kiln_graphics_pipeline_desc state;
    bool described = kiln__vk_describe_graphics_pipeline(device, t, &list->rendering_state, &state);
    bool ok = described;
    if (described) {
        if (legacy) {
            // The lookup only searches, so the pass for this hash has to be in the cache already;
            // otherwise the handle is null.
            state.info.renderPass = kiln__vk_find_render_pass(device, list->rendering_hash);
        } else {
            // The render pass stays null here, and with dynamic rendering that makes Vulkan read
            // the attachment formats from this chained structure.
            state.info.pNext = &state.rendering;
        }
        // The layout belongs to the pipeline and is only borrowed. Without a layout object or its
        // backend, the handle passed on is null.
        state.info.layout = pipeline->pipeline_layout && pipeline->pipeline_layout->backend
                                ? *pipeline->pipeline_layout->backend
                                : VK_NULL_HANDLE;
        auto *pipeline_handle = (VkPipeline *)pipeline->backend;
        // Stamped just before creation because the driver's allocations during the call go through
        // the context's callbacks. The threaded build uses callbacks with a fixed tag of its own
        // instead.
        kiln__vk_stamp_context_tag(context, KILN_TAG_GRAPHICS_PIPELINE);
        VkResult result = vkCreateGraphicsPipelines(backend->device, backend->pipeline_cache, 1, &state.info,
                                                    (const VkAllocationCallbacks *)context->backend, pipeline_handle);
        backend->last_result = result;
        ok = result == VK_SUCCESS;
        // Puts null in the backend word after a failure, so that destruction has no pipeline to
        // destroy and merely frees the word.
        if (!ok) {
            kiln__vk_report(device, result, __LINE__);
            *pipeline_handle = VK_NULL_HANDLE;
        }
    }
    if (ok) {
        kiln__log(device, legacy ? KILN_MSG_BUILT_LEGACY_PIPELINE : KILN_MSG_BUILT_PIPELINE, t->name ? t->name : "");
        // The flag sits on the template, so it tells of the latest build from that template: one
        // success clears the mark left by an earlier failure.
        t->flags &= ~KILN_TEMPLATE_BUILD_FAILED;
    } else {
        t->flags |= KILN_TEMPLATE_BUILD_FAILED;
    }
    // Reached on success and failure alike. Vulkan allows shader modules to be destroyed once
    // pipeline creation has returned.
    kiln__vk_destroy_described_modules(device, &state);
    return ok ? 1 : 0;
}

} // namespace

// Finds a pass in two steps: the key's position in the key table gives an index, and that index
// selects the pass. A missing device, cache or key gives a null handle, and nothing is created
// here.
VkRenderPass kiln__vk_find_render_pass(kiln_device *device, uint64_t key)
{
    auto *cache = device && device->backend ? (kiln_render_pass_cache *)device->backend->render_pass_fallback : nullptr;
    if (!cache) return VK_NULL_HANDLE;
    bool found;
    // The position means a match only if found is set, so it must not be used before that test.
    const uint32_t at = kiln__key_position(cache->keys, key, &found);
    if (!found) return VK_NULL_HANDLE;
    uint32_t index = cache->keys[at].index;
    // Guards the second step: with 4 passes, index 3 returns the last one and index 4 returns
    // null.
    return index < kiln__vector_count(cache->passes) ? cache->passes[index] : VK_NULL_HANDLE;
}

uint32_t kiln__vk_build_pipeline(kiln_pipeline *pipeline, kiln_command_list *list)
{
    return build(pipeline, list, false);
}

// The threaded build compares the device's build_pipeline operation with this function's address
// to decide whether to use a render pass, so a replacement or wrapper would change that choice.
uint32_t kiln__vk_build_pipeline_legacy(kiln_pipeline *pipeline, kiln_command_list *list)
{
    return build(pipeline, list, true);
}

//-----------------------------------------------------------------------------
// [SECTION] Compute pipelines
//-----------------------------------------------------------------------------

uint32_t kiln__vk_create_compute_pipeline(kiln_device *device, kiln_compute *compute)
{
    // The backend record must already exist, as its first word receives the pipeline handle.
    if (!device || !compute || !compute->backend) return 0;
    kiln_shader *shader = resolve_shader(compute->shader);
    // A shader that is absent or has no compiled code ends the build quietly, with nothing logged.
    if (!shader || !shader->spirv || !shader->spirv_size) return 0;
    kiln_device_backend *backend = device->backend;
    VkShaderModule module = VK_NULL_HANDLE;
    if (kiln__vk_create_shader_module(device, shader->spirv, shader->spirv_size, &module) != 0) return 0;
    VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module;
    info.stage.pName = "main";
    info.layout = compute->pipeline_layout && compute->pipeline_layout->backend ? *compute->pipeline_layout->backend
                                                                                : VK_NULL_HANDLE;
    info.basePipelineIndex = -1;
    // The compute pipeline uses the device's callbacks, so the device's tag is stamped here, not a
    // context's.
    kiln__vk_stamp_device_tag(device, KILN_TAG_COMPUTE_PIPELINE);
    // No pipeline cache is passed, unlike in the graphics build.
    VkResult result = vkCreateComputePipelines(backend->device, VK_NULL_HANDLE, 1, &info, &backend->callbacks,
                                               compute->backend);
    backend->last_result = result;
    if (result != VK_SUCCESS) {
        kiln__vk_report(device, result, __LINE__);
        // Keeps the first word null after a failure, which the destroy function reads as no
        // pipeline to destroy.
        compute->backend[0] = VK_NULL_HANDLE;
    }
    // The module is needed only during creation, so this one call serves both outcomes.
    vkDestroyShaderModule(backend->device, module, &backend->callbacks);
    return result == VK_SUCCESS ? 1 : 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Shader compilation
//-----------------------------------------------------------------------------

namespace {

// Creates the compiler on first use and keeps it in the device backend for later compiles. If
// creation fails, the stored pointer stays null and the next call tries again.
shaderc_compiler_t device_compiler(kiln_device *device)
{
    kiln_device_backend *backend = device->backend;
    if (!backend) return nullptr;
    if (!backend->shader_compiler) backend->shader_compiler = shaderc_compiler_initialize();
    return (shaderc_compiler_t)backend->shader_compiler;
}

// A stage that is neither fragment nor compute is compiled as a vertex shader, unknown values
// included.
shaderc_shader_kind shader_kind(uint32_t stage)
{
    switch (stage) {
    case KILN_SHADER_STAGE_FRAGMENT: return shaderc_fragment_shader;
    case KILN_SHADER_STAGE_COMPUTE: return shaderc_compute_shader;
    default: return shaderc_vertex_shader;
    }
}

// Logs and prints a failed compile; answers the message (never null).
const char *report_failure(kiln_device *device, shaderc_compilation_result_t result, const char *name)
{
    // A null result, or one with an empty message, falls back to a fixed text. The returned
    // pointer may belong to the result, so the caller must finish with it before releasing the
    // result.
    const char *message = result ? shaderc_result_get_error_message(result) : nullptr;
    if (!message || !*message) message = KILN_MSG_UNKNOWN_COMPILE_ERROR;
    kiln__log(device, KILN_MSG_COMPILE_FAILED, name, message);
    kiln__console_warning(KILN_MSG_COMPILE_FAILED_CONSOLE, name, message);
    fflush(stdout);
    return message;
}

} // namespace

void kiln__vk_release_shader_compiler(kiln_device_backend *backend)
{
    // Clearing the pointer makes a repeated release harmless, and a later compile would start a
    // new compiler.
    if (!backend || !backend->shader_compiler) return;
    shaderc_compiler_release((shaderc_compiler_t)backend->shader_compiler);
    backend->shader_compiler = nullptr;
}

uint32_t kiln__vk_compile_shader(kiln_shader *shader, const char *source, uint64_t length, uint32_t stage,
                                 const char *name, const char *entry_point, kiln_shader_options *options)
{
    (void)source, (void)length, (void)stage, (void)entry_point;
    // The text and stage compiled are the ones stored in the shader, so both must be set before
    // this call. Without stored source it returns 0 and leaves no error text.
    if (!kiln_IsObjectOfType(shader, KILN_OBJECT_SHADER) || !shader->source) return 0;
    kiln_device *device = shader->device;
    kiln_allocator *allocator = device->allocator;
    if (!name) name = shader->name ? shader->name : "";
    shaderc_compiler_t compiler = device_compiler(device);
    if (!compiler) {
        kiln__set_text(allocator, &shader->compile_error, KILN_MSG_COMPILER_UNAVAILABLE);
        kiln__log(device, KILN_MSG_NO_COMPILER, name);
        return 0;
    }
    // If this returns null, the compile still runs with shaderc's defaults, but the defines are
    // not applied.
    shaderc_compile_options_t compile_options = shaderc_compile_options_initialize();
    if (compile_options && kiln_IsObjectOfType(options, KILN_OBJECT_SHADER_OPTIONS)) {
        // Null names and values become empty strings, because strlen needs a real pointer. A
        // define with no value is thus defined as empty.
        for (uint32_t i = 0; i < kiln__vector_count(options->defines); ++i) {
            const char *key = options->defines[i].name ? options->defines[i].name : "";
            const char *value = options->defines[i].value ? options->defines[i].value : "";
            shaderc_compile_options_add_macro_definition(compile_options, key, strlen(key), value, strlen(value));
        }
    }
    shaderc_compilation_result_t result =
        shaderc_compile_into_spv(compiler, shader->source, strlen(shader->source), shader_kind(shader->stage), name,
                                 "main", compile_options);
    if (compile_options) shaderc_compile_options_release(compile_options);
    if (!result || shaderc_result_get_compilation_status(result) != shaderc_compilation_status_success) {
        // The error text is set before the result is released, since the message can live inside
        // it. Code from an earlier successful compile is left in place on this path.
        kiln__set_text(allocator, &shader->compile_error, report_failure(device, result, name));
        if (result) shaderc_result_release(result);
        return 0;
    }
    // Only a successful compile gets this far, so error text from an earlier attempt no longer
    // applies.
    kiln__vector_release(allocator, shader->compile_error);
    size_t bytes = shaderc_result_get_length(result);
    // Capacity is counted in single bytes: 1200 bytes of code ask for 1200, while 0 or 1 ask for
    // 8.
    uint32_t capacity = bytes <= 1 ? 8 : (uint32_t)bytes;
    uint8_t *code = shader->spirv;
    // Reuses the present buffer when it is big enough: one of 4000 bytes takes 3000 bytes of new
    // code, but 5000 need a new buffer. The old contents are not carried over, as they are about
    // to be replaced in full.
    if (kiln__vector_capacity(code) < bytes) {
        kiln__vector_release(allocator, shader->spirv);
        code = bytes < KILN_BLOCK_SIZE_LIMIT ? (uint8_t *)kiln__vector_reserve(allocator, nullptr, 1, capacity)
                                             : nullptr;
    }
    if (!code) {
        shaderc_result_release(result);
        // A size of zero makes both the graphics and compute builds refuse this shader.
        shader->spirv_size = 0;
        return 0;
    }
    memcpy(code, shaderc_result_get_bytes(result), bytes);
    // The copy bypasses the vector's own functions, so its count is written by hand to agree with
    // the bytes stored.
    kiln__vector_header(code)->count = (uint32_t)bytes;
    shader->spirv = code;
    shader->spirv_size = bytes;
    // Must follow the copy, because the code bytes belong to the result.
    shaderc_result_release(result);
    return 1;
}

// Checks whether the text compiles and discards the code; errors are logged, not stored in a
// shader. A return of 0 can also mean that an argument or the compiler is missing.
uint32_t kiln__vk_compile_glsl(kiln_device *device, const char *source, uint32_t stage, const char *name)
{
    if (!device || !source) return 0;
    if (!name) name = "";
    shaderc_compiler_t compiler = device_compiler(device);
    if (!compiler) {
        kiln__log(device, KILN_MSG_NO_COMPILER, name);
        return 0;
    }
    // No options are passed, so source that depends on a shader's defines is compiled here without
    // them.
    shaderc_compilation_result_t result =
        shaderc_compile_into_spv(compiler, source, strlen(source), shader_kind(stage), name, "main", nullptr);
    bool ok = result && shaderc_result_get_compilation_status(result) == shaderc_compilation_status_success;
    if (!ok) report_failure(device, result, name);
    if (result) shaderc_result_release(result);
    return ok ? 1 : 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Debug overlay shaders
//-----------------------------------------------------------------------------

static const char kOverlayVertexSource[] = R"(#version 450
layout(push_constant) uniform imgui_push {
    vec4 transform;
    uint font_index;
    uint sampler_index;
} push;
layout(location = 0) in vec2 in_position;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_color;
layout(location = 3) in uint in_character;
layout(location = 0) out vec4 out_color;
layout(location = 1) out vec2 out_uv;
layout(location = 2) flat out float out_layer;
void main() {
    gl_Position = vec4(in_position * push.transform.xy + push.transform.zw, 0.0, 1.0);
    out_uv = in_uv;
    out_layer = float(in_character);
    out_color = in_color;
}
)";

// The push block must match the vertex shader's byte for byte: transform at 0, then two indices at
// 16 and 20, although the first index is named differently there. The indices pick a texture array
// and a sampler from unsized arrays, and the character number picks the layer. The red channel is
// coverage that scales only alpha, so 0.5 at vertex alpha 0.8 gives 0.4.
static const char kOverlayFragmentSource[] = R"(#version 450
#extension GL_EXT_nonuniform_qualifier : require
layout(set = 0, binding = 0) uniform sampler samplers[];
layout(set = 0, binding = 1) uniform texture2D textures[];
layout(set = 0, binding = 3) uniform texture2DArray texture_arrays[];
layout(push_constant) uniform imgui_push {
    vec4 transform;
    uint texture_index;
    uint sampler_index;
} push;
layout(location = 0) in vec4 in_color;
layout(location = 1) in vec2 in_uv;
layout(location = 2) flat in float in_layer;
layout(location = 0) out vec4 out_color;
void main() {
    float coverage = texture(sampler2DArray(texture_arrays[nonuniformEXT(push.texture_index)],
                                            samplers[nonuniformEXT(push.sampler_index)]),
                             vec3(in_uv, in_layer)).r;
    out_color = vec4(in_color.rgb, in_color.a * coverage);
}
)";

void kiln__vk_debug_overlay_vertex_shader(void *out_shader_handle, kiln_device *device)
{
    kiln_shader_handle handle = kiln_CreateShader(device, kOverlayVertexSource, KILN_SHADER_STAGE_VERTEX,
                                                  KILN_DEBUG_OVERLAY_VERTEX_NAME, nullptr, 1);
    // The output is an untyped pointer, so the handle is copied as bytes; the caller must provide
    // room for a whole handle.
    if (out_shader_handle) memcpy(out_shader_handle, &handle, sizeof(handle));
}

void kiln__vk_debug_overlay_fragment_shader(void *out_shader_handle, kiln_device *device)
{
    // The source enters through the ordinary shader creation call, so the overlay's pipeline can
    // refer to it by handle like other shaders.
    kiln_shader_handle handle = kiln_CreateShader(device, kOverlayFragmentSource, KILN_SHADER_STAGE_FRAGMENT,
                                                  KILN_DEBUG_OVERLAY_FRAGMENT_NAME, nullptr, 1);
    if (out_shader_handle) memcpy(out_shader_handle, &handle, sizeof(handle));
}

//-----------------------------------------------------------------------------
// [SECTION] Backend records and destruction
//-----------------------------------------------------------------------------

void *kiln__vk_new_pipeline_backend(kiln_context *context)
{
    // The word comes from the context's allocator, and destruction returns it to that same
    // allocator.
    if (!context || !context->allocator) return nullptr;
    void *word = kiln__allocator_allocate_or_grow(context->allocator, sizeof(VkPipeline));
    // A zeroed word means no pipeline has been built yet, so destroying a pipeline that was never
    // built skips the Vulkan call.
    if (word) memset(word, 0, sizeof(VkPipeline));
    return word;
}

void *kiln__vk_new_compute_backend(kiln_device *device)
{
    // Reserves three pointer-sized words; the compute build and destroy code here uses the first,
    // for the pipeline handle.
    void *words = kiln__device_allocate(device, 3 * sizeof(void *));
    if (words) memset(words, 0, 3 * sizeof(void *));
    return words;
}

uint32_t kiln__vk_destroy_compute_pipeline(kiln_compute *compute)
{
    // A second call finds the backend pointer cleared and returns 0, so the record is not freed
    // twice.
    if (!compute || !compute->backend || !compute->store) return 0;
    auto *device = (kiln_device *)compute->store->owner;
    kiln_device_backend *backend = device->backend;
    // If the Vulkan device is already gone, the handle is simply dropped, but the record's memory
    // is still freed below.
    if (compute->backend[0] && backend && backend->device)
        vkDestroyPipeline(backend->device, compute->backend[0], &backend->callbacks);
    compute->backend[0] = VK_NULL_HANDLE;
    // The handle has to be destroyed first, because it is stored inside the memory freed here.
    int freed = kiln__allocator_free(device->allocator, compute->backend);
    compute->backend = nullptr;
    return freed ? 1 : 0;
}

void kiln__vk_destroy_pipeline(kiln_pipeline *pipeline)
{
    if (!pipeline || !pipeline->backend || !pipeline->context) return;
    kiln_context *context = pipeline->context;
    kiln_device_backend *backend = context->device->backend;
    auto *handle = (VkPipeline *)pipeline->backend;
    // Uses the context's callbacks, as creation did, because Vulkan requires compatible callbacks
    // for both. Pipelines from the threaded build come this way too, which is why their blocks
    // come from the context's allocator.
    if (*handle && backend && backend->device)
        vkDestroyPipeline(backend->device, *handle, (const VkAllocationCallbacks *)context->backend);
    *handle = VK_NULL_HANDLE;
    kiln__allocator_free(context->allocator, pipeline->backend);
    // Cleared so that a repeated destroy, or a build attempted afterwards, stops at its first
    // check.
    pipeline->backend = nullptr;
}

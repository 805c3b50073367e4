// kiln_pipelines.cpp - pipeline templates, the blend presets, and the context's pipeline cache:
// kiln_GetPipeline builds one pipeline per template and rendering state, on first use, or has it
// built in the background while the context asks for that.
//
// Index
//   [SECTION] Blend presets
//   [SECTION] Templates
//   [SECTION] Template settings and shaders
//   [SECTION] Pipeline cache
//   [SECTION] Build
//   [SECTION] Background builds
//   [SECTION] Lookup
#include "kiln_pipeline_internal.h"

#include <stdio.h>
#include <string.h>

//-----------------------------------------------------------------------------
// [SECTION] Blend presets
//-----------------------------------------------------------------------------

kiln_color_blend_attachment kiln_AdditiveBlendState(void)
{
    return {1, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_ADD,
            VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_ADD, 15};
}

kiln_color_blend_attachment kiln_AlphaBlendState(void)
{
    return {1, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_OP_ADD,
            VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, 15};
}

// Expects source colours already multiplied by their alpha: the result is source + destination *
// (1 - source alpha), for colour and alpha alike. Half-transparent red stored as (0.5, 0, 0, 0.5)
// over opaque white gives (1, 0.5, 0.5, 1). Colours that are not multiplied beforehand come out
// too bright.
kiln_color_blend_attachment kiln_PremultipliedBlendState(void)
{
    return {1, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_OP_ADD,
            VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_OP_ADD, 15};
}

//-----------------------------------------------------------------------------
// [SECTION] Templates
//-----------------------------------------------------------------------------

static bool is_template(const kiln_pipeline_template *t)
{
    return kiln_IsObjectOfType(t, KILN_OBJECT_PIPELINE_TEMPLATE);
}

// Answers a template with working defaults, so a caller sets only what differs. Clearing the
// record first leaves both vertex vectors null, which counts as empty, the depth test off and no
// build failure recorded. Null when the device is not a live device object or memory runs out.
kiln_pipeline_template *kiln_CreatePipelineTemplate(kiln_device *device, const char *name)
{
    if (!kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE)) return nullptr;
    auto *t = (kiln_pipeline_template *)kiln__device_allocate(device, sizeof(kiln_pipeline_template));
    if (!t) return nullptr;
    memset(t, 0, sizeof(*t));
    t->id = KILN_OBJECT_ID(KILN_OBJECT_PIPELINE_TEMPLATE);
    t->device = device;
    // Only the pointer is kept. The text has to outlive the template, since the build warnings
    // print it much later.
    t->name = name;
    t->topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    t->polygon_mode = VK_POLYGON_MODE_FILL;
    t->cull_mode = VK_CULL_MODE_NONE;
    t->front_face = VK_FRONT_FACE_CLOCKWISE;
    t->line_width = 1.0f;
    t->depth_compare_op = VK_COMPARE_OP_LESS_OR_EQUAL;
    t->vertex_entry_point = "main";
    t->fragment_entry_point = "main";
    // May be null here. kiln_GetPipeline then refuses the template with a warning until
    // kiln_SetPipelineLayout supplies a layout.
    t->pipeline_layout = device->resources ? device->resources->global_pipeline_layout : nullptr;
    t->blend = kiln_PremultipliedBlendState();
    return t;
}

// Gives `to` a block of its own holding the elements of `from`. An empty source leaves `to`
// untouched, so the caller must have nulled it. Capacity is at least 8: 3 elements reserve 8, 20
// reserve 20. Elements are copied as bytes, so T must be plain data. When it answers false, `to`
// is null.
template <typename T>
static bool copy_vector(kiln_allocator *allocator, kiln_vector<T> &to, const kiln_vector<T> from)
{
    uint32_t count = kiln__vector_count(from);
    if (!count) return true;
    to = (T *)kiln__vector_reserve(allocator, nullptr, sizeof(T), count < 8 ? 8 : count);
    if (!to) return false;
    memcpy(to, from, sizeof(T) * count);
    // The elements were written directly and not pushed, so the count has to be set by hand.
    kiln__vector_header(to)->count = count;
    return true;
}

// Copies every setting of the source, then replaces what the two must not share: the name, the
// flags and the vertex vectors. Null when the source is not a template or memory runs out; the
// source is never changed.
kiln_pipeline_template *kiln_CopyPipelineTemplate(const char *name, const kiln_pipeline_template *source)
{
    if (!is_template(source)) return nullptr;
    kiln_device *device = source->device;
    auto *t = (kiln_pipeline_template *)kiln__device_allocate(device, sizeof(kiln_pipeline_template));
    if (!t) return nullptr;
    *t = *source;
    t->name = name;
    // A build failure belongs to the source. The copy starts clear and gets its own first attempt.
    t->flags = 0;
    // The record copy left both templates pointing at the same vectors. Nulling them first keeps
    // the failure path below from releasing the source's memory, and gives copy_vector the null it
    // needs for an empty source.
    t->vertex_attributes = nullptr;
    t->vertex_bindings = nullptr;
    if (!copy_vector(device->allocator, t->vertex_attributes, source->vertex_attributes) ||
        !copy_vector(device->allocator, t->vertex_bindings, source->vertex_bindings)) {
        // Only the attributes can hold memory here: the bindings are copied last, and a failed
        // copy leaves its vector null.
        kiln__vector_release(device->allocator, t->vertex_attributes);
        t->id = 0;
        kiln__device_free(device, t);
        return nullptr;
    }
    return t;
}

void kiln__free_pipeline_template_now(kiln_pipeline_template *t)
{
    if (!is_template(t)) return;
    kiln_device *device = t->device;
    // The shaders have this template registered as a user. The registrations go before the memory
    // does, or the shaders would be left with a pointer to a freed template.
    kiln__remove_shader_template_user(t->vertex_shader, t);
    kiln__remove_shader_template_user(t->fragment_shader, t);
    kiln__vector_release(device->allocator, t->vertex_attributes);
    kiln__vector_release(device->allocator, t->vertex_bindings);
    t->id = 0;
    kiln__device_free(device, t);
}

void kiln_FreePipelineTemplate(kiln_pipeline_template *pipeline_template)
{
    kiln__free_pipeline_template_now(pipeline_template);
}

//-----------------------------------------------------------------------------
// [SECTION] Template settings and shaders
//-----------------------------------------------------------------------------

void kiln_AddVertexAttribute(kiln_pipeline_template *t, uint32_t binding, uint32_t location, uint32_t format,
                             uint32_t offset)
{
    if (!is_template(t)) return;
    // The record stores location before binding, the reverse of this function's parameter order.
    kiln__vector_push(t->device->allocator, t->vertex_attributes, kiln_vertex_attribute{location, binding, format, offset});
}

// Fills `out` even when `t` is not a template, and skips it when null, so a caller may use either
// half alone. The answer is `out` itself, not the entry stored in the template.
kiln_vertex_binding *kiln_AddVertexInputBindingDescription(kiln_vertex_binding *out, kiln_pipeline_template *t,
                                                           uint32_t binding, uint32_t stride, uint32_t input_rate)
{
    kiln_vertex_binding description{binding, stride, input_rate};
    if (out) *out = description;
    if (is_template(t)) kiln__vector_push(t->device->allocator, t->vertex_bindings, description);
    return out;
}

// Setters change only the template. The pipeline key covers the template's address and the
// rendering state, not these fields, so a state that already has a cached pipeline keeps receiving
// it. Make the settings before the first kiln_GetPipeline.
void kiln_SetPipelineTopology(kiln_pipeline_template *t, uint32_t topology)
{
    if (is_template(t)) t->topology = topology;
}

void kiln_SetPipelineCullMode(kiln_pipeline_template *t, uint32_t cull_mode)
{
    if (is_template(t)) t->cull_mode = cull_mode;
}

void kiln_SetPipelineFrontFace(kiln_pipeline_template *t, uint32_t front_face)
{
    if (is_template(t)) t->front_face = front_face;
}

void kiln_SetPipelineLayout(kiln_pipeline_template *t, kiln_pipeline_layout *layout)
{
    if (!is_template(t)) return;
    t->pipeline_layout = layout;
    // A new layout deserves a new build: a refusal earned with the old one no longer holds.
    t->flags &= ~KILN_TEMPLATE_BUILD_FAILED;
}

void kiln_SetPipelineNoVertexInput(kiln_pipeline_template *t)
{
    if (is_template(t)) t->no_vertex_input = 1;
}

void kiln_SetPipelineDepthTest(kiln_pipeline_template *t, uint32_t depth_test, uint32_t depth_write)
{
    if (!is_template(t)) return;
    t->depth_test_enable = depth_test;
    t->depth_write_enable = depth_write;
    // Setting the depth test also switches off the bounds and stencil tests, so a template copied
    // from one that used them does not carry them along.
    t->depth_bounds_test_enable = 0;
    t->stencil_test_enable = 0;
}

void kiln_SetPipelineBlend(kiln_pipeline_template *t, kiln_color_blend_attachment blend)
{
    if (is_template(t)) t->blend = blend;
}

// Moves the template's registration from the shader behind `slot` to the one behind `handle`.
static void replace_shader(kiln_pipeline_template *t, kiln_shader_handle &slot, kiln_shader_handle handle)
{
    auto *shader = (kiln_shader *)kiln_ResolveHandle(handle);
    kiln__remove_shader_template_user(slot, t);
    // The handle is stored whether or not it resolves to a shader; only the registration below
    // depends on that. Clearing the failure flag afterwards lets the next lookup try a build with
    // the new shader.
    slot = handle;
    if (kiln_IsObjectOfType(shader, KILN_OBJECT_SHADER)) kiln__add_shader_template_user(shader, t);
    t->flags &= ~KILN_TEMPLATE_BUILD_FAILED;
}

void kiln_SetPipelineShaders(kiln_pipeline_template *t, kiln_shader_handle vertex, kiln_shader_handle fragment)
{
    if (!is_template(t)) return;
    replace_shader(t, t->vertex_shader, vertex);
    replace_shader(t, t->fragment_shader, fragment);
}

void kiln_SetPipelineVertShader(kiln_pipeline_template *t, kiln_shader_handle vertex)
{
    if (is_template(t)) replace_shader(t, t->vertex_shader, vertex);
}

void kiln_SetPipelineFragShader(kiln_pipeline_template *t, kiln_shader_handle fragment)
{
    if (is_template(t)) replace_shader(t, t->fragment_shader, fragment);
}

//-----------------------------------------------------------------------------
// [SECTION] Pipeline cache
//-----------------------------------------------------------------------------

kiln_pipeline *kiln__find_cached_pipeline(const kiln_context *context, uint64_t key)
{
    const kiln_pipeline_cache *cache = context->pipeline_cache;
    // The cache is made by the first kiln__cache_pipeline, so a context that has built nothing has
    // none.
    if (!cache) return nullptr;
    bool found;
    uint32_t at = kiln__key_position(cache->keys, key, &found);
    // The sorted keys hold an index into the pipeline array. Inserting a key shifts only the small
    // pairs, and the pipelines keep their places.
    return found ? cache->pipelines[cache->keys[at].index] : nullptr;
}

// Files a pipeline under its key and makes the cache on first use. On false the pipeline is not in
// the cache and still belongs to the caller, who must destroy it.
bool kiln__cache_pipeline(kiln_context *context, uint64_t key, kiln_pipeline *pipeline)
{
    kiln_allocator *allocator = context->allocator;
    if (!context->pipeline_cache) {
        void *memory = kiln__allocator_allocate_or_grow(allocator, sizeof(kiln_pipeline_cache));
        if (!memory) return false;
        context->pipeline_cache = (kiln_pipeline_cache *)memset(memory, 0, sizeof(kiln_pipeline_cache));
    }
    kiln_pipeline_cache *cache = context->pipeline_cache;
    bool found;
    uint32_t at = kiln__key_position(cache->keys, key, &found);
    if (found) {
        cache->pipelines[cache->keys[at].index] = pipeline;
        return true;
    }
    uint32_t index;
    uint32_t free_count = kiln__vector_count(cache->free_indexes);
    if (free_count) {
        // Only read here. The index leaves the free list once the key is stored, so a failed push
        // below loses no free slot.
        index = cache->free_indexes[free_count - 1];
        cache->pipelines[index] = pipeline;
    } else {
        index = kiln__vector_count(cache->pipelines);
        if (!kiln__vector_push(allocator, cache->pipelines, pipeline)) return false;
    }
    // This push only makes room at the end; the pair is put in its sorted place below. If it
    // fails, a pipeline just appended is dropped again, so the array does not grow by an entry no
    // key refers to.
    if (!kiln__vector_push(allocator, cache->keys, kiln_graph_key{key, index})) {
        if (!free_count) kiln__vector_header(cache->pipelines)->count--;
        return false;
    }
    if (free_count) kiln__vector_header(cache->free_indexes)->count--;
    uint32_t count = kiln__vector_count(cache->keys);
    // Opens the gap at the sorted position. With keys 10, 20, 40 and new key 30, `at` is 2 and the
    // count is now 4, so 4 - 1 - 2 = 1 pair moves from slot 2 to 3, and 30 goes into slot 2.
    memmove(&cache->keys[at + 1], &cache->keys[at], sizeof(kiln_graph_key) * (count - 1 - at));
    cache->keys[at] = {key, index};
    cache->last_index = index;
    return true;
}

// Accepts null, which the failure path of start_background_build relies on when no pipeline could
// be made.
static void destroy_pipeline(kiln_context *context, kiln_pipeline *pipeline)
{
    if (!pipeline) return;
    context->device->ops->destroy_pipeline(pipeline);
    pipeline->id = 0;
    kiln__allocator_free(context->allocator, pipeline);
}

// Builds started in the background and not collected yet, by pipeline key.
struct kiln_pending_pipeline {
    uint64_t key;
    // Owned by this entry until the build is collected. It then passes to the cache, or is
    // destroyed if the build failed.
    kiln_pipeline *pipeline;
    void *build; // the backend's build
};

struct kiln_pipeline_builds {
    // Nonzero while kiln_GetPipeline starts builds and answers null, instead of building on the
    // spot.
    uint32_t background;
    // Lookups answered with null because their pipeline was still building, counted since the last
    // kiln_TakeMissedPipelines.
    uint32_t missed;
    kiln_vector<kiln_pending_pipeline> pending;
};

static void wait_for_pipeline_builds(kiln_context *context);

void kiln__destroy_context_pipelines(kiln_context *context)
{
    // A build still running writes into its pipeline: it ends before anything is destroyed.
    if (context && context->pipeline_builds) {
        wait_for_pipeline_builds(context);
        kiln__vector_release(context->allocator, context->pipeline_builds->pending);
        kiln__allocator_free(context->allocator, context->pipeline_builds);
        context->pipeline_builds = nullptr;
    }
    // Read after the wait, because collecting the last builds puts their pipelines into the cache
    // and may even create it.
    kiln_pipeline_cache *cache = context ? context->pipeline_cache : nullptr;
    if (!cache) return;
    // Goes by the keys and not the pipeline array, since an array slot on the free list has no
    // live pipeline behind it.
    for (uint32_t i = 0; i < kiln__vector_count(cache->keys); ++i)
        destroy_pipeline(context, cache->pipelines[cache->keys[i].index]);
    kiln__vector_release(context->allocator, cache->keys);
    kiln__vector_release(context->allocator, cache->pipelines);
    kiln__vector_release(context->allocator, cache->free_indexes);
    kiln__allocator_free(context->allocator, cache);
    context->pipeline_cache = nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Build
//-----------------------------------------------------------------------------

uint64_t kiln__pipeline_key(const kiln_pipeline_template *t, const kiln_rendering_state *state)
{
    // Seeded by the template's address: each template has a key space of its own.
    return XXH64(state, sizeof(*state), (uint64_t)(uintptr_t)t);
}

// Makes the record and its backend part without building anything. The template's layout is taken
// now, so a later kiln_SetPipelineLayout does not reach this pipeline. Null when either allocation
// fails, with nothing left behind.
static kiln_pipeline *new_pipeline(kiln_pipeline_template *t, kiln_context *context)
{
    auto *pipeline = (kiln_pipeline *)kiln__allocator_allocate_or_grow(context->allocator, sizeof(kiln_pipeline));
    if (!pipeline) return nullptr;
    memset(pipeline, 0, sizeof(*pipeline));
    pipeline->id = KILN_OBJECT_ID(KILN_OBJECT_PIPELINE);
    pipeline->context = context;
    pipeline->pipeline_template = t;
    pipeline->pipeline_layout = t->pipeline_layout;
    pipeline->backend = context->device->ops->new_pipeline_backend(context);
    if (!pipeline->backend) {
        kiln__allocator_free(context->allocator, pipeline);
        return nullptr;
    }
    return pipeline;
}

// Builds while the caller waits, and caches the result. It answers 0 when memory runs out or the
// cache cannot take the pipeline, otherwise the backend's own result. Any failure marks the
// template, so later lookups do not repeat a build that cannot succeed.
uint32_t kiln__build_pipeline(kiln_pipeline_template *t, kiln_command_list *list, uint64_t key, kiln_pipeline **out)
{
    *out = nullptr;
    kiln_context *context = list->context;
    kiln_ops *ops = context->device->ops;
    auto *pipeline = new_pipeline(t, context);
    if (!pipeline) {
        t->flags |= KILN_TEMPLATE_BUILD_FAILED;
        return 0;
    }
    uint32_t result = ops->build_pipeline(pipeline, list);
    // The cache is what owns a finished pipeline. One it cannot hold would never be found or
    // destroyed again, so this counts as a failed build.
    if (result == 1 && !kiln__cache_pipeline(context, key, pipeline)) result = 0;
    if (result != 1) {
        t->flags |= KILN_TEMPLATE_BUILD_FAILED;
        // The backend part may already be gone after a failed build, hence the check before
        // destroying it.
        if (pipeline->backend) ops->destroy_pipeline(pipeline);
        pipeline->id = 0;
        kiln__allocator_free(context->allocator, pipeline);
        return result;
    }
    *out = pipeline;
    return 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Background builds
//-----------------------------------------------------------------------------

static bool build_pending(const kiln_pipeline_builds *builds, uint64_t key)
{
    for (uint32_t i = 0; i < kiln__vector_count(builds->pending); ++i)
        if (builds->pending[i].key == key) return true;
    return false;
}

// Starts a build and files it as pending; kiln_GetPipeline has already checked that none is
// running for this key. A failure at any step marks the template, which tells the caller not to
// count a miss.
static void start_background_build(kiln_pipeline_template *t, kiln_command_list *list, uint64_t key)
{
    kiln_context *context = list->context;
    kiln_pipeline *pipeline = new_pipeline(t, context);
    void *build = pipeline ? context->device->ops->start_pipeline_build(pipeline, &list->rendering_state,
                                                                         list->rendering_hash)
                           : nullptr;
    if (build && kiln__vector_push(context->allocator, context->pipeline_builds->pending,
                                   kiln_pending_pipeline{key, pipeline, build}))
        return;
    // The build started but could not be filed. It still writes into the pipeline, so it is waited
    // for before the pipeline is destroyed.
    if (build) context->device->ops->finish_pipeline_build(build, 1);
    t->flags |= KILN_TEMPLATE_BUILD_FAILED;
    destroy_pipeline(context, pipeline);
    kiln__console_warning(KILN_MSG_PIPELINE_BUILD_FAILED, t->name ? t->name : "");
    fflush(stdout);
}

// Collects the builds that are done (all of them when `wait`); answers how many still run.
static uint32_t collect_pipeline_builds(kiln_context *context, uint32_t wait)
{
    kiln_pipeline_builds *builds = context->pipeline_builds;
    if (!builds) return 0;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < kiln__vector_count(builds->pending); ++i) {
        kiln_pending_pipeline entry = builds->pending[i];
        const uint32_t result = context->device->ops->finish_pipeline_build(entry.build, wait);
        // 0 means still running, 1 built, anything else failed. Running entries are packed towards
        // the front in place: with A done, B running and C done, B moves from slot 1 to slot 0 and
        // the count becomes 1. `kept` never passes `i`, so no unread entry is overwritten.
        if (result == 0) {
            builds->pending[kept++] = entry;
            continue;
        }
        kiln_pipeline_template *t = entry.pipeline->pipeline_template;
        // From here kiln_GetPipeline can find the pipeline. A build that succeeded but cannot be
        // cached falls through and is treated as failed.
        if (result == 1 && kiln__cache_pipeline(context, entry.key, entry.pipeline)) {
            t->flags &= ~KILN_TEMPLATE_BUILD_FAILED;
            continue;
        }
        t->flags |= KILN_TEMPLATE_BUILD_FAILED;
        destroy_pipeline(context, entry.pipeline);
        kiln__console_warning(KILN_MSG_PIPELINE_BUILD_FAILED, t->name ? t->name : "");
        fflush(stdout);
    }
    if (builds->pending) kiln__vector_header(builds->pending)->count = kept;
    return kept;
}

static void wait_for_pipeline_builds(kiln_context *context)
{
    collect_pipeline_builds(context, 1);
}

void kiln_BuildPipelinesInBackground(kiln_context *context, uint32_t enable)
{
    if (!kiln_IsObjectOfType(context, KILN_OBJECT_CONTEXT)) return;
    if (!context->pipeline_builds) {
        // Switching off something never switched on needs no record.
        if (!enable) return;
        void *memory = kiln__allocator_allocate_or_grow(context->allocator, sizeof(kiln_pipeline_builds));
        if (!memory) return;
        context->pipeline_builds = (kiln_pipeline_builds *)memset(memory, 0, sizeof(kiln_pipeline_builds));
    }
    // Outstanding builds are finished and cached first. Otherwise a lookup in the foreground would
    // find no cached pipeline and build the same key a second time.
    if (!enable) wait_for_pipeline_builds(context);
    context->pipeline_builds->background = enable ? 1u : 0u;
}

// Moves finished builds into the cache without waiting, and answers how many still run. It has to
// be called regularly while background builds are on: until a build is collected, its lookups keep
// answering null.
uint32_t kiln_CollectPipelineBuilds(kiln_context *context)
{
    if (!kiln_IsObjectOfType(context, KILN_OBJECT_CONTEXT)) return 0;
    return collect_pipeline_builds(context, 0);
}

// Answers the misses since the last call and starts again from zero: after three misses it gives
// 3, then 0. A caller can use it to tell whether anything was left undrawn for want of a pipeline.
uint32_t kiln_TakeMissedPipelines(kiln_context *context)
{
    if (!kiln_IsObjectOfType(context, KILN_OBJECT_CONTEXT) || !context->pipeline_builds) return 0;
    const uint32_t missed = context->pipeline_builds->missed;
    context->pipeline_builds->missed = 0;
    return missed;
}

//-----------------------------------------------------------------------------
// [SECTION] Lookup
//-----------------------------------------------------------------------------

kiln_pipeline *kiln_GetPipeline(kiln_pipeline_template *t, kiln_command_list *list)
{
    if (!is_template(t) || !list || !kiln_IsObjectOfType(list->context, KILN_OBJECT_CONTEXT)) return nullptr;
    // Checked before the failure flag and without setting it, so the warning repeats on each
    // lookup and setting a layout is enough to go on.
    if (!kiln_IsObjectOfType(t->pipeline_layout, KILN_OBJECT_PIPELINE_LAYOUT)) {
        kiln__console_warning(KILN_MSG_NO_PIPELINE_LAYOUT, t->name ? t->name : "");
        fflush(stdout);
        return nullptr;
    }
    // The flag belongs to the template, not to one rendering state: a failure for one state
    // refuses them all, cached ones included. A new layout or shader clears it, as does a
    // background build of the template that is collected successfully.
    if (t->flags & KILN_TEMPLATE_BUILD_FAILED) return nullptr;
    uint64_t key = kiln__pipeline_key(t, &list->rendering_state);
    if (kiln_pipeline *cached = kiln__find_cached_pipeline(list->context, key)) return cached;
    if (kiln_pipeline_builds *builds = list->context->pipeline_builds; builds && builds->background) {
        if (!build_pending(builds, key)) start_background_build(t, list, key);
        // Counts lookups, not pipelines: three lookups of one pipeline while it builds add 3. A
        // build that could not start has set the flag and is not counted, since waiting would not
        // bring that pipeline.
        if (!(t->flags & KILN_TEMPLATE_BUILD_FAILED)) builds->missed += 1;
        return nullptr;
    }
    kiln_pipeline *built = nullptr;
    if (kiln__build_pipeline(t, list, key, &built) != 1) {
        kiln__console_warning(KILN_MSG_PIPELINE_BUILD_FAILED, t->name ? t->name : "");
        fflush(stdout);
    }
    // Still null after a failed build, because kiln__build_pipeline sets its output only on
    // success.
    return built;
}

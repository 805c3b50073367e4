// kiln_descriptors.cpp - samplers, the global bindless layout with its per-binding index pools,
// the clamping of binding sizes to the device, pipeline layouts and their builders.
//
// Index
//   [SECTION] Samplers
//   [SECTION] Index pools
//   [SECTION] Acquiring and releasing indexes
//   [SECTION] Set layouts and the global layout
//   [SECTION] Pipeline layouts
#include "kiln_vulkan.h"

#include <immintrin.h>
#include <string.h>

namespace {

// The global layout: kind and the binding whose slots a released index points back at.
constexpr uint32_t kGlobalKinds[KILN_BINDLESS_BINDING_COUNT] = {
    KILN_DESCRIPTOR_SAMPLER,        KILN_DESCRIPTOR_SAMPLED_IMAGE,  KILN_DESCRIPTOR_SAMPLED_IMAGE,
    KILN_DESCRIPTOR_SAMPLED_IMAGE,  KILN_DESCRIPTOR_SAMPLED_IMAGE,  KILN_DESCRIPTOR_STORAGE_BUFFER,
    KILN_DESCRIPTOR_STORAGE_IMAGE,  KILN_DESCRIPTOR_UNIFORM_BUFFER, KILN_DESCRIPTOR_SAMPLED_IMAGE,
};
constexpr uint32_t kGlobalStages = 0x31; // vertex, fragment, compute
constexpr uint32_t kGlobalPushConstants = 128;

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Samplers
//-----------------------------------------------------------------------------

kiln_sampler_info *kiln_CreateSamplerInfo(kiln_sampler_info *info)
{
    if (!info) return nullptr;
    *info = {1, 1, 1, 2, 2, 2, 0, 0.0f, 0, 1.0f, 0, 7, 0.0f, 14.0f};
    return info;
}

kiln_sampler_info *kiln_CreateSamplerInfoRepeat(kiln_sampler_info *info)
{
    if (!kiln_CreateSamplerInfo(info)) return nullptr;
    info->address_mode_u = info->address_mode_v = info->address_mode_w = 0;
    return info;
}

kiln_sampler_handle kiln_CreateSampler(kiln_device *device, const kiln_sampler_info *info)
{
    if (!kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE) || !device->stores || !info) return {};
    kiln_resource_store *store = &device->stores[KILN_STORE_SAMPLERS];
    uint64_t value = kiln__acquire_store_slot(store);
    if (!value) return {};
    auto *sampler = (kiln_sampler *)kiln__resolve_store_handle_unchecked(store, value);
    memset(sampler, 0, sizeof(*sampler));
    sampler->id = KILN_OBJECT_ID(KILN_OBJECT_SAMPLER);
    sampler->handle_value = value;
    sampler->store = store;
    sampler->info = *info;
    sampler->bindless_index = KILN_NO_INDEX;
    sampler->backend = (VkSampler *)device->ops->new_sampler_backend(device);
    if (!sampler->backend || !device->ops->create_sampler(sampler)) {
        if (sampler->backend) device->ops->destroy_sampler(sampler);
        sampler->id = 0;
        kiln__release_store_slot(store, (uint32_t)value);
        return {};
    }
    kiln__mark_store_slot_live(store, (uint32_t)value);
    return {value, store};
}

void kiln__free_sampler_now(kiln_sampler *sampler)
{
    if (!kiln_IsObjectOfType(sampler, KILN_OBJECT_SAMPLER) || !sampler->store) return;
    auto *device = (kiln_device *)sampler->store->owner;
    if (sampler->bindless_index != KILN_NO_INDEX && device->resources && device->resources->global_layout)
        kiln__release_bindless_index(device->resources->global_layout, 0, sampler->bindless_index);
    sampler->bindless_index = KILN_NO_INDEX;
    device->ops->destroy_sampler(sampler);
    kiln__release_store_slot(sampler->store, (uint32_t)sampler->handle_value);
    sampler->id = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Index pools
//-----------------------------------------------------------------------------
// Each pool's push and pop hold the pool's spin lock for a handful of instructions; the
// descriptor write that follows a pop runs outside it. The lock keeps the free list and the
// free bits in step, so an index is never lost and never handed out twice.

namespace {

struct pool_lock {
    int32_t *word;
    explicit pool_lock(int32_t *w) : word(w)
    {
        for (;;) {
            int32_t expected = 0;
            if (__atomic_compare_exchange_n(word, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return;
            while (__atomic_load_n(word, __ATOMIC_RELAXED)) _mm_pause();
        }
    }
    ~pool_lock() { __atomic_store_n(word, 0, __ATOMIC_RELEASE); }
};

} // namespace

int32_t kiln__find_binding_pool(const kiln_bindless_set *set, uint32_t binding, uint32_t kind)
{
    if (!set) return -1;
    for (uint32_t i = 0; i < kiln__vector_count(set->bindings); ++i) {
        const kiln_set_layout_binding &b = set->bindings[i];
        if (b.binding == binding && b.kind == kind)
            return binding < kiln__vector_count(set->index_pools) ? (int32_t)binding : -1;
    }
    return -1;
}

uint32_t kiln__pop_bindless_index(kiln_bindless_set *set, uint32_t position)
{
    if (!set || position >= kiln__vector_count(set->index_pools)) return KILN_NO_INDEX;
    kiln_bindless_index_pool &pool = set->index_pools[position];
    pool_lock hold(&pool.lock);
    if (uint32_t count = kiln__vector_count(pool.free_list)) {
        uint32_t index = pool.free_list[count - 1];
        kiln__vector_header(pool.free_list)->count = count - 1;
        pool.free_bits[index / 64] &= ~(1ull << (index % 64));
        return index;
    }
    if (pool.next >= pool.capacity) return KILN_NO_INDEX;
    return pool.next++;
}

bool kiln__push_bindless_index(kiln_bindless_set *set, uint32_t position, uint32_t index)
{
    if (!set || index == KILN_NO_INDEX || position >= kiln__vector_count(set->index_pools)) return false;
    kiln_bindless_index_pool &pool = set->index_pools[position];
    pool_lock hold(&pool.lock);
    if (index >= pool.next) return false; // never handed out
    uint64_t bit = 1ull << (index % 64);
    if (pool.free_bits[index / 64] & bit) return false; // released already
    kiln_vector_header *header = kiln__vector_header(pool.free_list);
    if (header->count >= header->capacity) return false;
    pool.free_list[header->count++] = index;
    pool.free_bits[index / 64] |= bit;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Acquiring and releasing indexes
//-----------------------------------------------------------------------------

void kiln__release_bindless_index(kiln_bindless_set *set, uint32_t position, uint32_t index)
{
    if (!kiln__push_bindless_index(set, position, index)) return;
    kiln_device *device = set->device;
    kiln_device_resources *resources = device->resources;
    if (!resources || !resources->default_image || set != resources->global_layout) return;
    // Sampled-image slots go back to a default image, so a stale index samples magenta rather
    // than a destroyed view.
    kiln_image *image = nullptr;
    kiln_image_view *view = nullptr;
    switch (position) {
    case 1: case 3: case 4: image = resources->default_image, view = image->default_view; break;
    case 2: image = resources->default_cube, view = image ? image->default_view : nullptr; break;
    case 8:
        image = resources->default_cube, view = resources->cube_array_view;
        break;
    case 5:
        // Storage slots are emptied instead (where the device allows it): a default image or
        // buffer there would be written by every dispatch that writes through the binding.
        device->ops->write_storage_buffer_descriptor(device, position, index, nullptr, resources->global_set);
        return;
    case 6:
        device->ops->write_image_descriptor(device, position, index, KILN_DESCRIPTOR_STORAGE_IMAGE, nullptr, nullptr,
                                            nullptr, resources->global_set);
        return;
    default: return;
    }
    if (!image || !view) return;
    device->ops->write_image_descriptor(device, position, index, KILN_DESCRIPTOR_SAMPLED_IMAGE, image, view, nullptr,
                                        resources->global_set);
}

uint32_t kiln_AcquireSamplerIndex(kiln_device *device, kiln_sampler_handle handle)
{
    auto *sampler = (kiln_sampler *)kiln_ResolveHandle(handle);
    if (!kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE) || !device->resources || !sampler) return KILN_NO_INDEX;
    if (sampler->bindless_index != KILN_NO_INDEX) return sampler->bindless_index;
    kiln_bindless_set *set = device->resources->global_layout;
    int32_t position = kiln__find_binding_pool(set, 0, KILN_DESCRIPTOR_SAMPLER);
    if (position < 0) return KILN_NO_INDEX;
    uint32_t index = kiln__pop_bindless_index(set, (uint32_t)position);
    if (index == KILN_NO_INDEX) return index;
    device->ops->write_image_descriptor(device, (uint32_t)position, index, KILN_DESCRIPTOR_SAMPLER, nullptr, nullptr,
                                        sampler, device->resources->global_set);
    sampler->bindless_index = index;
    return index;
}

static uint32_t acquire_image_index(kiln_device *device, kiln_image_handle handle, uint32_t binding, uint32_t kind)
{
    auto *image = (kiln_image *)kiln_ResolveHandle(handle);
    if (!kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE) || !device->resources || !image) return KILN_NO_INDEX;
    kiln_bindless_set *set = device->resources->global_layout;
    int32_t position = kiln__find_binding_pool(set, binding, kind);
    if (position < 0 || (uint32_t)position >= KILN_BINDLESS_BINDING_COUNT) return KILN_NO_INDEX;
    // One index per image and binding: a second request gets the index the image has.
    if (image->bindless_indexes[position] != KILN_NO_INDEX) return image->bindless_indexes[position];
    uint32_t index = kiln__pop_bindless_index(set, (uint32_t)position);
    if (index == KILN_NO_INDEX) return index;
    device->ops->write_image_descriptor(device, (uint32_t)position, index, kind, image, image->default_view, nullptr,
                                        device->resources->global_set);
    image->bindless_indexes[position] = index;
    return index;
}

uint32_t kiln_AcquireImageIndex(kiln_device *device, kiln_image_handle image, uint32_t binding)
{
    return acquire_image_index(device, image, binding, KILN_DESCRIPTOR_SAMPLED_IMAGE);
}

uint32_t kiln_AcquireStorageImageIndex(kiln_device *device, kiln_image_handle image, uint32_t binding)
{
    return acquire_image_index(device, image, binding, KILN_DESCRIPTOR_STORAGE_IMAGE);
}

uint32_t kiln_AcquireStorageBufferIndex(kiln_device *device, kiln_buffer *buffer)
{
    if (!kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE) || !device->resources || kiln__buffer_is_free(buffer))
        return KILN_NO_INDEX;
    kiln_bindless_set *set = device->resources->global_layout;
    int32_t position = kiln__find_binding_pool(set, 5, KILN_DESCRIPTOR_STORAGE_BUFFER);
    if (position < 0) return KILN_NO_INDEX;
    uint32_t index = kiln__pop_bindless_index(set, (uint32_t)position);
    if (index == KILN_NO_INDEX) return index;
    device->ops->write_storage_buffer_descriptor(device, (uint32_t)position, index, buffer, device->resources->global_set);
    return index;
}

void kiln_ReleaseStorageBufferIndex(kiln_device *device, uint32_t index)
{
    if (!kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE) || !device->resources || index == KILN_NO_INDEX) return;
    kiln_bindless_set *set = device->resources->global_layout;
    int32_t position = kiln__find_binding_pool(set, 5, KILN_DESCRIPTOR_STORAGE_BUFFER);
    if (position >= 0) kiln__release_bindless_index(set, (uint32_t)position, index);
}

uint32_t kiln__acquire_uniform_buffer_index(kiln_device *device, kiln_buffer *buffer, kiln_bindless_set *set,
                                            kiln_descriptor_set *descriptor_set, uint32_t binding)
{
    if (!device || kiln__buffer_is_free(buffer)) return KILN_NO_INDEX;
    int32_t position = kiln__find_binding_pool(set, binding, KILN_DESCRIPTOR_UNIFORM_BUFFER);
    if (position < 0) return KILN_NO_INDEX;
    uint32_t index = kiln__pop_bindless_index(set, (uint32_t)position);
    if (index == KILN_NO_INDEX) return index;
    device->ops->write_uniform_buffer_descriptor(device, (uint32_t)position, index, buffer, descriptor_set);
    return index;
}

void kiln__release_image_bindless_indexes(kiln_device *device, kiln_image *image)
{
    if (!device || !device->resources || !image) return;
    kiln_device_resources *resources = device->resources;
    for (uint32_t position = 0; position < KILN_BINDLESS_BINDING_COUNT; ++position) {
        if (image->bindless_indexes[position] == KILN_NO_INDEX) continue;
        kiln__release_bindless_index(resources->global_layout, position, image->bindless_indexes[position]);
        image->bindless_indexes[position] = KILN_NO_INDEX;
    }
    kiln_mip_index_cache &cache = resources->mip_cache;
    if (!kiln__vector_count(cache.keys)) return;
    struct {
        uint64_t value;
        kiln_resource_store *store;
    } handle{image->handle_value, image->store};
    uint64_t key = kiln__hash(&handle, sizeof(handle));
    for (uint32_t i = 0; i < kiln__vector_count(cache.keys); ++i) {
        if (cache.keys[i].key != key) continue;
        kiln_mip_index_entry &entry = cache.entries[cache.keys[i].index];
        for (int32_t bit = KILN_BINDLESS_BINDING_COUNT - 1; bit >= 0; --bit) {
            if (!(entry.binding_mask & (1u << bit))) continue;
            for (uint32_t k = 0; k < kiln__vector_count(entry.indexes[bit]); ++k)
                kiln__release_bindless_index(resources->global_layout, (uint32_t)bit, entry.indexes[bit][k]);
            kiln__vector_release(device->allocator, entry.indexes[bit]);
            entry.binding_mask &= ~(1u << bit);
        }
        break;
    }
}

void kiln__free_mip_index_cache(kiln_device *device)
{
    if (!device->resources) return;
    kiln_mip_index_cache &cache = device->resources->mip_cache;
    for (uint32_t i = 0; i < kiln__vector_count(cache.entries); ++i) {
        kiln_mip_index_entry &entry = cache.entries[i];
        for (uint32_t bit = 0; bit < KILN_BINDLESS_BINDING_COUNT; ++bit) {
            for (uint32_t k = 0; k < kiln__vector_count(entry.indexes[bit]); ++k)
                kiln__release_bindless_index(device->resources->global_layout, bit, entry.indexes[bit][k]);
            kiln__vector_release(device->allocator, entry.indexes[bit]);
        }
    }
    kiln__vector_release(device->allocator, cache.keys);
    kiln__vector_release(device->allocator, cache.entries);
    kiln__vector_release(device->allocator, cache.free_entries);
}

//-----------------------------------------------------------------------------
// [SECTION] Set layouts and the global layout
//-----------------------------------------------------------------------------

bool kiln__set_layout_builder_add_binding(kiln_set_layout_builder *builder, const kiln_set_layout_binding &binding)
{
    return builder && kiln__vector_push(builder->allocator, builder->bindings, binding);
}

void kiln__clamp_bindless_counts(kiln_device *device)
{
    kiln_device_builder &builder = device->builder;
    uint32_t *counts = device->resources->binding_counts;
    counts[0] = builder.bindless_sampler_count;
    counts[1] = builder.bindless_sampled_image_counts[0];
    counts[2] = builder.bindless_sampled_image_counts[1];
    counts[3] = builder.bindless_sampled_image_counts[2];
    counts[4] = builder.bindless_sampled_image_counts[3];
    counts[5] = builder.bindless_storage_buffer_count;
    counts[6] = builder.bindless_storage_image_count;
    counts[7] = builder.bindless_uniform_buffer_count;
    counts[8] = builder.bindless_sampled_image_counts[4];
    // A device that reports no sampled-image limit keeps the configured counts.
    uint32_t sampled_limit = device->bindless_ceilings[1];
    if (sampled_limit == 0) return;

    struct single {
        uint32_t binding;
        const char *name;
        uint32_t limit;
    } singles[] = {{0, "sampler", device->bindless_ceilings[0]},
                   {5, "storage buffer", device->bindless_ceilings[2]},
                   {6, "storage image", device->bindless_ceilings[3]},
                   {7, "uniform buffer", device->bindless_ceilings[4]}};
    for (const single &s : singles) {
        if (counts[s.binding] <= s.limit) continue;
        kiln__log_line(device, KILN_MSG_BINDLESS_REDUCED, s.name, counts[s.binding], s.limit);
        counts[s.binding] = s.limit;
    }

    static const uint32_t sampled[5] = {1, 2, 3, 4, 8};
    uint64_t total = 0;
    for (uint32_t b : sampled) total += counts[b];
    if (total <= sampled_limit) return;
    kiln__log_line(device, KILN_MSG_BINDLESS_SCALED, (uint32_t)total, sampled_limit);
    if (sampled_limit > 4) {
        uint32_t remaining = sampled_limit;
        for (uint32_t i = 0; i < 5; ++i) {
            uint64_t c = (uint64_t)sampled_limit * counts[sampled[i]] / total;
            if (c < 1) c = 1;
            if (c > remaining - (4 - i)) c = remaining - (4 - i);
            counts[sampled[i]] = (uint32_t)c;
            remaining -= (uint32_t)c;
        }
    } else {
        kiln__log_line(device, KILN_MSG_BINDLESS_TOO_FEW, sampled_limit);
        for (uint32_t b : sampled) counts[b] = 1;
    }
}

kiln_bindless_set *kiln__create_bindless_set(kiln_device *device, kiln_set_layout_builder *builder, const char *name)
{
    kiln_context *context = nullptr;
    kiln_allocator *host = kiln__owner_allocator(device, context);
    auto *set = (kiln_bindless_set *)kiln__allocator_allocate_aligned_or_grow(host, sizeof(kiln_bindless_set), 16);
    if (!set) return nullptr;
    memset(set, 0, sizeof(*set));
    set->id = KILN_OBJECT_ID(KILN_OBJECT_SET_LAYOUT);
    set->context = context;
    set->device = device;
    set->backend = (kiln_set_layout_backend *)device->ops->new_set_layout_backend(host);
    kiln__set_text(host, &set->name, name);
    if (!set->backend || !device->ops->create_descriptor_set_layout(device, nullptr, builder, set, 1)) {
        kiln__free_bindless_set(set);
        return nullptr;
    }
    set->flags |= 1;
    auto *pool = (kiln_descriptor_pool *)kiln__allocator_allocate_aligned_or_grow(host, sizeof(kiln_descriptor_pool), 16);
    if (!pool) {
        kiln__free_bindless_set(set);
        return nullptr;
    }
    memset(pool, 0, sizeof(*pool));
    pool->id = KILN_OBJECT_ID(KILN_OBJECT_DESCRIPTOR_POOL);
    pool->set_count = 1;
    pool->backend = (kiln_descriptor_pool_backend *)device->ops->new_descriptor_pool_backend(host);
    if (!pool->backend || !device->ops->create_descriptor_pool(device, context, pool, set, 1, 1)) {
        if (pool->backend) kiln__allocator_free(host, pool->backend);
        kiln__allocator_free(host, pool);
        kiln__free_bindless_set(set);
        return nullptr;
    }
    set->descriptor_pool = pool;
    uint32_t count = kiln__vector_count(builder->bindings);
    for (uint32_t i = 0; i < count; ++i) {
        const kiln_set_layout_binding &b = builder->bindings[i];
        kiln_bindless_index_pool index_pool{};
        index_pool.capacity = b.count;
        index_pool.kind = b.kind;
        uint32_t list_capacity = b.count == 1 ? 8 : b.count;
        index_pool.free_list = (uint32_t *)kiln__vector_reserve(host, nullptr, sizeof(uint32_t), list_capacity ? list_capacity : 8);
        uint32_t words = (b.count + 63) / 64;
        index_pool.free_bits = (uint64_t *)kiln__vector_reserve(host, nullptr, sizeof(uint64_t), words ? words : 1);
        bool ok = index_pool.free_list && index_pool.free_bits &&
                  kiln__vector_push(host, set->index_pools, index_pool);
        if (!ok) {
            kiln__vector_free(host, index_pool.free_list);
            kiln__vector_free(host, index_pool.free_bits);
            kiln__free_bindless_set(set);
            return nullptr;
        }
        kiln_bindless_index_pool &kept = set->index_pools[kiln__vector_count(set->index_pools) - 1];
        kiln__vector_header(kept.free_bits)->count = words;
        memset(kept.free_bits, 0, (size_t)kiln__vector_capacity(kept.free_bits) * sizeof(uint64_t));
    }
    set->bindings = builder->bindings;
    builder->bindings = nullptr;
    return set;
}

void kiln__free_bindless_set(kiln_bindless_set *set)
{
    if (!kiln_IsObjectOfType(set, KILN_OBJECT_SET_LAYOUT)) return;
    kiln_device *device = set->device;
    kiln_allocator *host = kiln__owner_allocator(device, set->context);
    device->ops->destroy_descriptor_pool_and_layout(set);
    if (set->descriptor_pool) kiln__allocator_free(host, set->descriptor_pool);
    for (uint32_t i = 0; i < kiln__vector_count(set->index_pools); ++i) {
        kiln__vector_free(host, set->index_pools[i].free_list);
        kiln__vector_free(host, set->index_pools[i].free_bits);
    }
    kiln__vector_release(host, set->index_pools);
    kiln__vector_release(host, set->bindings);
    kiln__vector_release(host, set->name);
    set->id = 0;
    kiln__allocator_free(host, set);
}

bool kiln__create_global_bindless_layout(kiln_device *device)
{
    kiln_device_resources *resources = device->resources;
    kiln_set_layout_builder &builder = resources->global_builder;
    builder.allocator = device->allocator;
    for (uint32_t b = 0; b < KILN_BINDLESS_BINDING_COUNT; ++b)
        if (!kiln__set_layout_builder_add_binding(&builder, {b, kGlobalKinds[b], resources->binding_counts[b], kGlobalStages}))
            return false;
    // The layout takes the builder's bindings; the builder keeps a copy for the device.
    kiln_set_layout_builder taken{device->allocator, nullptr};
    for (uint32_t b = 0; b < KILN_BINDLESS_BINDING_COUNT; ++b)
        if (!kiln__set_layout_builder_add_binding(&taken, builder.bindings[b])) {
            kiln__vector_release(device->allocator, taken.bindings);
            return false;
        }
    resources->global_layout = kiln__create_bindless_set(device, &taken, KILN_GLOBAL_LAYOUT_NAME);
    kiln__vector_release(device->allocator, taken.bindings);
    if (!resources->global_layout) return false;
    resources->global_set = (kiln_descriptor_set *)device->ops->allocate_descriptor_set(resources->global_layout);
    if (!resources->global_set) return false;
    kiln_pipeline_layout_builder layout_builder;
    kiln_BeginPipelineLayoutBuilder(&layout_builder, device);
    resources->global_pipeline_layout = kiln_CreatePipelineLayout(&layout_builder);
    return resources->global_pipeline_layout != nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Pipeline layouts
//-----------------------------------------------------------------------------

kiln_pipeline_layout_builder *kiln_BeginPipelineLayoutBuilder(kiln_pipeline_layout_builder *builder,
                                                              kiln_device *device)
{
    if (!builder) return nullptr;
    memset(builder, 0, sizeof(*builder));
    builder->device = device;
    builder->push_constant_stages = kGlobalStages;
    builder->push_constant_size = kGlobalPushConstants;
    if (kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE) && device->resources && device->resources->global_layout)
        kiln__pipeline_layout_builder_add_set(builder, device->resources->global_layout);
    return builder;
}

bool kiln__pipeline_layout_builder_add_set(kiln_pipeline_layout_builder *builder, kiln_bindless_set *set)
{
    if (!builder || !kiln_IsObjectOfType(builder->device, KILN_OBJECT_DEVICE) || !set) return false;
    return kiln__vector_push(builder->device->allocator, builder->set_layouts, set);
}

kiln_pipeline_layout *kiln_CreatePipelineLayout(kiln_pipeline_layout_builder *builder)
{
    if (!builder || !kiln_IsObjectOfType(builder->device, KILN_OBJECT_DEVICE)) return nullptr;
    kiln_device *device = builder->device;
    auto *layout = (kiln_pipeline_layout *)kiln__device_allocate(device, sizeof(kiln_pipeline_layout));
    if (layout) {
        memset(layout, 0, sizeof(*layout));
        layout->id = KILN_OBJECT_ID(KILN_OBJECT_PIPELINE_LAYOUT);
        layout->device = device;
        layout->push_constant_stages = builder->push_constant_stages;
        layout->push_constant_size = builder->push_constant_size;
        layout->backend = (VkPipelineLayout *)device->ops->new_pipeline_layout_backend(device);
        if (!layout->backend || !device->ops->create_pipeline_layout(device, layout, builder)) {
            kiln__console_warning("%s", KILN_MSG_PIPELINE_LAYOUT_FAILED);
            fflush(stdout);
            device->ops->destroy_pipeline_layout(layout);
            layout->id = 0;
            kiln__device_free(device, layout);
            layout = nullptr;
        }
    }
    kiln__vector_release(device->allocator, builder->set_layouts);
    return layout;
}

void kiln__free_pipeline_layout_now(kiln_pipeline_layout *layout)
{
    if (!kiln_IsObjectOfType(layout, KILN_OBJECT_PIPELINE_LAYOUT)) return;
    kiln_device *device = layout->device;
    device->ops->destroy_pipeline_layout(layout);
    layout->id = 0;
    kiln__device_free(device, layout);
}

// kiln_vulkan_descriptors.cpp - the Vulkan side of bindless descriptor sets, samplers and
// pipeline layouts: set layouts with their binding flags, descriptor pools sized from a layout,
// the one set, single-descriptor writes, samplers, and their destruction.
//
// Index
//   [SECTION] Backend records
//   [SECTION] Set layouts, pools and sets
//   [SECTION] Descriptor writes
//   [SECTION] Samplers and pipeline layouts
#include "kiln_vulkan.h"

#include <string.h>

namespace {

// Each tag goes to kiln__vk_stamp_device_tag directly before the Vulkan call that creates the
// matching object, so a new creation path here needs its own tag stamped at the same point.
enum : uint32_t {
    KILN_TAG_SET_LAYOUT = KILN_TAG(2, 0x0F),
    KILN_TAG_DESCRIPTOR_POOL = KILN_TAG(2, 0x10),
    KILN_TAG_PIPELINE_LAYOUT = KILN_TAG(2, 0x11),
    KILN_TAG_SAMPLER = KILN_TAG(1, 0x14),
};

// Callers hand the result straight to Vulkan, so the kind must be one of the five listed. Anything
// else comes back as VK_DESCRIPTOR_TYPE_MAX_ENUM, which is not a type a layout or a write can use.
VkDescriptorType descriptor_type(uint32_t kind)
{
    switch (kind) {
    case KILN_DESCRIPTOR_SAMPLER: return VK_DESCRIPTOR_TYPE_SAMPLER;
    case KILN_DESCRIPTOR_SAMPLED_IMAGE: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case KILN_DESCRIPTOR_STORAGE_IMAGE: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case KILN_DESCRIPTOR_UNIFORM_BUFFER: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case KILN_DESCRIPTOR_STORAGE_BUFFER: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    default: return VK_DESCRIPTOR_TYPE_MAX_ENUM;
    }
}

// Formats that combine depth with stencil count as well as depth-only ones, because
// kiln__vk_write_image_descriptor reads both kinds in the depth-stencil read-only layout instead
// of the shader read-only one.
bool is_depth_format(uint32_t format)
{
    return format == VK_FORMAT_D16_UNORM || format == VK_FORMAT_X8_D24_UNORM_PACK32 || format == VK_FORMAT_D32_SFLOAT ||
           format == VK_FORMAT_D16_UNORM_S8_UINT || format == VK_FORMAT_D24_UNORM_S8_UINT ||
           format == VK_FORMAT_D32_SFLOAT_S8_UINT;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Backend records
//-----------------------------------------------------------------------------

void *kiln__vk_new_set_layout_backend(kiln_allocator *allocator)
{
    // The record is later freed through kiln__owner_allocator for the set's device and context, so
    // the allocator passed in must be that same one. Zeroing gives a null layout handle and no
    // bindings, which the destroy function takes to mean that no Vulkan object exists yet.
    void *backend = kiln__allocator_allocate_aligned_or_grow(allocator, sizeof(kiln_set_layout_backend), 16);
    if (backend) memset(backend, 0, sizeof(kiln_set_layout_backend));
    return backend;
}

// Shares the ownership rule of the set layout record: kiln__vk_destroy_descriptor_pool_and_layout
// frees it with the set's owner allocator. The zeroed pool handle lets that function run even if
// pool creation failed or was never tried.
void *kiln__vk_new_descriptor_pool_backend(kiln_allocator *allocator)
{
    void *backend = kiln__allocator_allocate_aligned_or_grow(allocator, sizeof(kiln_descriptor_pool_backend), 16);
    if (backend) memset(backend, 0, sizeof(kiln_descriptor_pool_backend));
    return backend;
}

// The backend of a sampler is nothing more than one VkSampler handle on the heap. It comes from
// the device, and kiln__vk_destroy_sampler returns it there; a null handle inside it means the
// sampler was not created.
void *kiln__vk_new_sampler_backend(kiln_device *device)
{
    void *backend = kiln__device_allocate(device, sizeof(VkSampler));
    if (backend) memset(backend, 0, sizeof(VkSampler));
    return backend;
}

// Holds a single VkPipelineLayout handle, null until kiln__vk_create_pipeline_layout fills it, and
// is given back with kiln__device_free when the layout is destroyed.
void *kiln__vk_new_pipeline_layout_backend(kiln_device *device)
{
    void *backend = kiln__device_allocate(device, sizeof(VkPipelineLayout));
    if (backend) memset(backend, 0, sizeof(VkPipelineLayout));
    return backend;
}

//-----------------------------------------------------------------------------
// [SECTION] Set layouts, pools and sets
//-----------------------------------------------------------------------------

uint32_t kiln__vk_create_descriptor_set_layout(kiln_device *device, kiln_context *context, void *builder_pointer,
                                               void *set_layout, uint32_t bindless)
{
    auto *builder = (kiln_set_layout_builder *)builder_pointer;
    auto *set = (kiln_bindless_set *)set_layout;
    // The backend record must be attached before this call, since the new handle and the binding
    // array are stored in it. Layout, pool and set are then made in that order, each step reading
    // what the one before stored.
    if (!builder || !set || !set->backend) return 0;
    kiln_device_backend *backend = device->backend;
    kiln_allocator *host = kiln__owner_allocator(device, context);
    uint32_t count = kiln__vector_count(builder->bindings);
    // At least one element is requested even for an empty builder, so a null result here can be
    // treated as an allocation failure. This array outlives the call, while the flags array below
    // is needed only until the layout exists.
    auto *bindings = (VkDescriptorSetLayoutBinding *)kiln__allocator_allocate_aligned_or_grow(
        host, (uint64_t)(count ? count : 1) * sizeof(VkDescriptorSetLayoutBinding), 16);
    auto *flags = (VkDescriptorBindingFlags *)kiln__allocator_allocate_aligned_or_grow(
        host, (uint64_t)(count ? count : 1) * sizeof(VkDescriptorBindingFlags), 16);
    if (!bindings || !flags) {
        kiln__allocator_free(host, bindings);
        kiln__allocator_free(host, flags);
        return 0;
    }
    // Uniform buffers are rewritten while frames are in flight too, so they update after bind
    // whenever the device allows it.
    bool uniform_after_bind = backend->supported_features12.descriptorBindingUniformBufferUpdateAfterBind;
    for (uint32_t i = 0; i < count; ++i) {
        const kiln_set_layout_binding &b = builder->bindings[i];
        bindings[i] = {b.binding, descriptor_type(b.kind), b.count, b.stages, nullptr};
        // Partially bound lets slots stay unwritten as long as no shader actually uses them, which
        // a large table filled one element at a time depends on.
        flags[i] = VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT;
        if (b.kind != KILN_DESCRIPTOR_UNIFORM_BUFFER || uniform_after_bind)
            flags[i] |= VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT;
    }
    VkDescriptorSetLayoutBindingFlagsCreateInfo binding_flags{
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO};
    binding_flags.bindingCount = count;
    binding_flags.pBindingFlags = flags;
    VkDescriptorSetLayoutCreateInfo create{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    create.bindingCount = count;
    create.pBindings = bindings;
    // The per-binding flags reach Vulkan only for bindless layouts. Update-after-bind bindings
    // require the matching pool flag on the layout, so the two are set together; an ordinary
    // layout ignores the flags array altogether.
    if (bindless) {
        create.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
        create.pNext = &binding_flags;
    }
    kiln__vk_stamp_device_tag(device, KILN_TAG_SET_LAYOUT);
    backend->last_result = vkCreateDescriptorSetLayout(backend->device, &create, &backend->callbacks, &set->backend->layout);
    // Vulkan reads the flags only during the call, so they can go whatever the result was. The
    // bindings are released only on failure, because on success the set keeps them.
    kiln__allocator_free(host, flags);
    if (backend->last_result != VK_SUCCESS) {
        kiln__vk_report(device, backend->last_result, __LINE__);
        set->backend->layout = VK_NULL_HANDLE;
        kiln__allocator_free(host, bindings);
        return 0;
    }
    // Ownership of the array passes to the set backend. Pool creation reads it to count
    // descriptors, and kiln__vk_destroy_descriptor_pool_and_layout frees it.
    set->backend->bindings = bindings;
    set->backend->binding_count = count;
    return 1;
}

// Sizes the pool from the bindings that kiln__vk_create_descriptor_set_layout stored, so that call
// must have succeeded first. A layout without bindings leaves nothing to size and returns 0.
uint32_t kiln__vk_create_descriptor_pool(kiln_device *device, kiln_context *context, void *pool_pointer,
                                         void *set_layout, uint32_t max_sets, uint32_t bindless)
{
    auto *pool = (kiln_descriptor_pool *)pool_pointer;
    auto *set = (kiln_bindless_set *)set_layout;
    if (!pool || !pool->backend || !set || !set->backend) return 0;
    kiln_device_backend *backend = device->backend;
    (void)context;
    // Totals per descriptor type, in ascending type order.
    struct total {
        VkDescriptorType type;
        uint32_t count;
    } totals[8];
    // Insertion keeps the totals sorted and merges equal types. Bindings of storage buffer (7),
    // sampler (0) and sampled image (2) end up as 0, 2, 7; a second sampler binding only raises
    // the first count. descriptor_type can return six different values, so eight entries cover
    // layouts built here.
    uint32_t type_count = 0;
    for (uint32_t i = 0; i < set->backend->binding_count; ++i) {
        const VkDescriptorSetLayoutBinding &b = set->backend->bindings[i];
        // Immutable samplers are skipped in the count. Layouts created above pass null for them,
        // so their sampler bindings are counted.
        if (b.descriptorType == VK_DESCRIPTOR_TYPE_SAMPLER && b.pImmutableSamplers) continue;
        uint32_t k = 0;
        while (k < type_count && totals[k].type < b.descriptorType) ++k;
        if (k < type_count && totals[k].type == b.descriptorType) {
            totals[k].count += b.descriptorCount;
        } else if (type_count < 8) {
            memmove(&totals[k + 1], &totals[k], (type_count - k) * sizeof(total));
            totals[k] = {b.descriptorType, b.descriptorCount};
            ++type_count;
        }
    }
    if (!type_count) return 0;
    VkDescriptorPoolSize sizes[8];
    // With 16 samplers and 1000 sampled images, a bindless pool gets exactly 16 and 1000 for its
    // one set, while an ordinary pool with max_sets of 3 gets 48 and 3000.
    for (uint32_t k = 0; k < type_count; ++k) sizes[k] = {totals[k].type, bindless ? totals[k].count : max_sets * totals[k].count};
    VkDescriptorPoolCreateInfo create{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // A layout created for update-after-bind can only be allocated from a pool with the matching
    // flag, so bindless must have the same value here as in the layout call. Ordinary pools allow
    // single sets to be freed instead.
    create.flags = bindless ? VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT : VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    create.maxSets = bindless ? 1 : max_sets;
    create.poolSizeCount = type_count;
    create.pPoolSizes = sizes;
    kiln__vk_stamp_device_tag(device, KILN_TAG_DESCRIPTOR_POOL);
    backend->last_result = vkCreateDescriptorPool(backend->device, &create, &backend->callbacks, &pool->backend->pool);
    if (backend->last_result != VK_SUCCESS) {
        pool->backend->pool = VK_NULL_HANDLE;
        kiln__vk_report(device, backend->last_result, __LINE__);
        return 0;
    }
    // This link is how kiln__vk_allocate_descriptor_set and the destroy function find the pool,
    // and it is made only once the Vulkan pool exists.
    set->descriptor_pool = pool;
    return 1;
}

// Both host allocations come before the Vulkan one, so a shortage of host memory never leaves a
// set taken from the pool with no record. A bindless pool has room for one set, so this is meant
// to succeed once per pool.
void *kiln__vk_allocate_descriptor_set(void *set_layout)
{
    auto *set = (kiln_bindless_set *)set_layout;
    if (!set || !set->backend || !set->descriptor_pool || !set->descriptor_pool->backend) return nullptr;
    kiln_device *device = set->device;
    kiln_device_backend *backend = device->backend;
    auto *record = (kiln_descriptor_set *)kiln__device_allocate(device, sizeof(kiln_descriptor_set));
    auto *handle = (VkDescriptorSet *)kiln__device_allocate(device, sizeof(VkDescriptorSet));
    if (!record || !handle) {
        kiln__device_free(device, record);
        kiln__device_free(device, handle);
        return nullptr;
    }
    VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocate.descriptorPool = set->descriptor_pool->backend->pool;
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &set->backend->layout;
    backend->last_result = vkAllocateDescriptorSets(backend->device, &allocate, handle);
    if (backend->last_result != VK_SUCCESS) {
        kiln__vk_report(device, backend->last_result, __LINE__);
        kiln__device_free(device, record);
        kiln__device_free(device, handle);
        return nullptr;
    }
    record->id = KILN_OBJECT_ID(KILN_OBJECT_DESCRIPTOR_SET);
    record->handle = handle;
    return record;
}

// Destroying the pool also frees the Vulkan sets allocated from it, so the GPU must be done with
// them. The pool record itself and the records from kiln__vk_allocate_descriptor_set are not freed
// here. Backends are nulled so that a repeated call skips them.
void kiln__vk_destroy_descriptor_pool_and_layout(void *set_layout)
{
    auto *set = (kiln_bindless_set *)set_layout;
    if (!set) return;
    kiln_device *device = set->device;
    kiln_device_backend *backend = device->backend;
    kiln_allocator *host = kiln__owner_allocator(device, set->context);
    if (set->backend) {
        kiln__allocator_free(host, set->backend->bindings);
        if (set->backend->layout) vkDestroyDescriptorSetLayout(backend->device, set->backend->layout, &backend->callbacks);
        kiln__allocator_free(host, set->backend);
        set->backend = nullptr;
    }
    kiln_descriptor_pool *pool = set->descriptor_pool;
    if (pool && pool->backend) {
        if (pool->backend->pool) vkDestroyDescriptorPool(backend->device, pool->backend->pool, &backend->callbacks);
        kiln__allocator_free(host, pool->backend);
        pool->backend = nullptr;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Descriptor writes
//-----------------------------------------------------------------------------

void kiln__vk_write_image_descriptor(kiln_device *device, uint32_t binding, uint32_t element, uint32_t kind,
                                     kiln_image *image, kiln_image_view *view, kiln_sampler *sampler, void *set)
{
    auto *descriptor_set = (kiln_descriptor_set *)set;
    if (!descriptor_set || !descriptor_set->handle) return;
    VkDescriptorImageInfo info{};
    info.sampler = sampler && sampler->backend ? *sampler->backend : VK_NULL_HANDLE;
    info.imageView = view ? view->view : VK_NULL_HANDLE;
    // An image slot without a view is emptied, which only null descriptors allow.
    if (kind != KILN_DESCRIPTOR_SAMPLER && !info.imageView && !device->backend->null_descriptor) return;
    info.imageLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (image && image->backend) {
        // An image not yet in a readable layout is written with the layout it will be read in,
        // which is the only layout the descriptor may name.
        if (device->ops->is_read_only_layout(image)) info.imageLayout = (VkImageLayout)image->backend->layout;
        else if (kind == KILN_DESCRIPTOR_STORAGE_IMAGE) info.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
        else if (is_depth_format(image->backend->format)) info.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
        else info.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    }
    // The update takes effect at once and touches one array element. For a set that is already
    // bound this relies on the update-after-bind flag given to its binding at layout creation.
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = *descriptor_set->handle;
    write.dstBinding = binding;
    write.dstArrayElement = element;
    write.descriptorCount = 1;
    write.descriptorType = descriptor_type(kind);
    write.pImageInfo = &info;
    vkUpdateDescriptorSets(device->backend->device, 1, &write, 0, nullptr);
}

// Shared body of the storage and uniform writers, which differ only in descriptor type. A buffer
// whose pool has no backend leaves the slot as it was, unlike a null buffer, which empties it.
static void write_buffer(kiln_device *device, uint32_t binding, uint32_t element, kiln_buffer *buffer, void *set,
                         VkDescriptorType type)
{
    auto *descriptor_set = (kiln_descriptor_set *)set;
    if (!descriptor_set || !descriptor_set->handle) return;
    // Without a buffer the slot is emptied, which only null descriptors allow.
    VkDescriptorBufferInfo info{VK_NULL_HANDLE, 0, VK_WHOLE_SIZE};
    if (buffer) {
        if (!buffer->pool || !buffer->pool->backend) return;
        // A kiln buffer is a slice of its pool's VkBuffer. One with memory_offset 4096 and size
        // 256 is described as bytes 4096 to 4351, so shaders see it starting at zero.
        info = {((kiln_device_memory_pool_backend *)buffer->pool->backend)->buffer, buffer->memory_offset, buffer->size};
    } else if (!device->backend->null_descriptor) {
        return;
    }
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = *descriptor_set->handle;
    write.dstBinding = binding;
    write.dstArrayElement = element;
    write.descriptorCount = 1;
    write.descriptorType = type;
    write.pBufferInfo = &info;
    vkUpdateDescriptorSets(device->backend->device, 1, &write, 0, nullptr);
}

void kiln__vk_write_storage_buffer_descriptor(kiln_device *device, uint32_t binding, uint32_t element,
                                              kiln_buffer *buffer, void *set)
{
    write_buffer(device, binding, element, buffer, set, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
}

// Writing while the set is in use depends on the device: the uniform binding gets its
// update-after-bind flag only where descriptorBindingUniformBufferUpdateAfterBind is supported.
void kiln__vk_write_uniform_buffer_descriptor(kiln_device *device, uint32_t binding, uint32_t element,
                                              kiln_buffer *buffer, void *set)
{
    write_buffer(device, binding, element, buffer, set, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
}

//-----------------------------------------------------------------------------
// [SECTION] Samplers and pipeline layouts
//-----------------------------------------------------------------------------

uint32_t kiln__vk_create_sampler(kiln_sampler *sampler)
{
    // The device is reached through the owning store, so a sampler must be placed in a store, with
    // its backend allocated, before it can be created or destroyed.
    if (!sampler || !sampler->backend || !sampler->store) return 0;
    auto *device = (kiln_device *)sampler->store->owner;
    kiln_device_backend *backend = device->backend;
    const kiln_sampler_info &info = sampler->info;
    VkSamplerCreateInfo create{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    create.magFilter = (VkFilter)info.mag_filter;
    create.minFilter = (VkFilter)info.min_filter;
    create.mipmapMode = (VkSamplerMipmapMode)info.mipmap_mode;
    create.addressModeU = (VkSamplerAddressMode)info.address_mode_u;
    create.addressModeV = (VkSamplerAddressMode)info.address_mode_v;
    create.addressModeW = (VkSamplerAddressMode)info.address_mode_w;
    create.mipLodBias = info.mip_lod_bias;
    // Settings are passed on unchanged. Anisotropy therefore relies on the samplerAnisotropy
    // feature, which kiln__vk_create_logical_device turns on only with KILN_FEATURE_ANISOTROPY.
    create.anisotropyEnable = info.anisotropy_enable;
    create.maxAnisotropy = info.max_anisotropy;
    create.compareEnable = info.compare_enable;
    create.compareOp = (VkCompareOp)info.compare_op;
    create.minLod = 0.0f;
    create.maxLod = info.max_lod;
    create.borderColor = (VkBorderColor)info.border_color;
    kiln__vk_stamp_device_tag(device, KILN_TAG_SAMPLER);
    backend->last_result = vkCreateSampler(backend->device, &create, &backend->callbacks, sampler->backend);
    if (backend->last_result != VK_SUCCESS) {
        *sampler->backend = VK_NULL_HANDLE;
        return 0;
    }
    return 1;
}

// The handle may be null after a failed creation, in which case only the host memory is freed. The
// info stays in place, and a new backend is needed before creating again.
void kiln__vk_destroy_sampler(kiln_sampler *sampler)
{
    if (!sampler || !sampler->backend || !sampler->store) return;
    auto *device = (kiln_device *)sampler->store->owner;
    if (*sampler->backend) vkDestroySampler(device->backend->device, *sampler->backend, &device->backend->callbacks);
    kiln__device_free(device, sampler->backend);
    sampler->backend = nullptr;
}

uint32_t kiln__vk_create_pipeline_layout(kiln_device *device, kiln_pipeline_layout *layout, void *info)
{
    auto *builder = (kiln_pipeline_layout_builder *)info;
    if (!layout || !layout->backend || !builder) return 0;
    kiln_device_backend *backend = device->backend;
    uint32_t count = kiln__vector_count(builder->set_layouts);
    VkDescriptorSetLayout layouts[16];
    // The bound is checked before the loop so the fixed array cannot be overrun; sixteen set
    // layouts pass and seventeen return 0.
    if (count > 16) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        kiln_bindless_set *set = builder->set_layouts[i];
        // The position in the builder becomes the set number shaders use, so a missing layout
        // fails the whole call rather than being skipped, which would shift the sets after it.
        if (!set || !set->backend || !set->backend->layout) return 0;
        layouts[i] = set->backend->layout;
    }
    VkPushConstantRange range{builder->push_constant_stages, builder->push_constant_offset, builder->push_constant_size};
    VkPipelineLayoutCreateInfo create{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    create.setLayoutCount = count;
    create.pSetLayouts = layouts;
    // Vulkan does not accept a push constant range of zero size, so a builder without push
    // constants passes no range at all.
    if (builder->push_constant_size) {
        create.pushConstantRangeCount = 1;
        create.pPushConstantRanges = &range;
    }
    kiln__vk_stamp_device_tag(device, KILN_TAG_PIPELINE_LAYOUT);
    backend->last_result = vkCreatePipelineLayout(backend->device, &create, &backend->callbacks, layout->backend);
    if (backend->last_result != VK_SUCCESS) {
        *layout->backend = VK_NULL_HANDLE;
        kiln__vk_report(device, backend->last_result, __LINE__);
        return 0;
    }
    return 1;
}

// Set layouts named at creation belong to their own sets and are left alone; only the pipeline
// layout handle and its heap slot are released.
void kiln__vk_destroy_pipeline_layout(kiln_pipeline_layout *layout)
{
    if (!layout || !layout->backend) return;
    kiln_device *device = layout->device;
    if (*layout->backend) vkDestroyPipelineLayout(device->backend->device, *layout->backend, &device->backend->callbacks);
    kiln__device_free(device, layout->backend);
    layout->backend = nullptr;
}

// kiln_vulkan_memory.cpp - the Vulkan side of memory pools, buffers and images: memory type
// choice, pool memory and its one buffer, mapping, the budget query, images with pooled or
// dedicated memory, views, one-off copies, layout changes and mip generation.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Backend records
//   [SECTION] Pools and memory
//   [SECTION] Images
//   [SECTION] Views
//   [SECTION] One-off copies, layouts and mips
//   [SECTION] Destruction
#include "kiln_vulkan.h"

#include <stdlib.h>
#include <string.h>

//-----------------------------------------------------------------------------
// [SECTION] Helpers
//-----------------------------------------------------------------------------

namespace {

// Tags handed to kiln__vk_stamp_device_tag just before the matching Vulkan create or allocate
// call. The two view tags share their second number and differ in the first, so a single view and
// a view array stay distinct.
enum : uint32_t {
    KILN_TAG_POOL_BUFFER = KILN_TAG(1, 0x09),
    KILN_TAG_POOL_MEMORY = KILN_TAG(1, 0x0A),
    KILN_TAG_IMAGE = KILN_TAG(2, 0x15),
    KILN_TAG_IMAGE_VIEW = KILN_TAG(2, 0x16),
    KILN_TAG_IMAGE_VIEW_ARRAY = KILN_TAG(1, 0x16),
};

// Answer of choose_memory_type when nothing fits. It can't clash with a real index, since Vulkan
// has at most 32 memory types. The pool logs print it as -1 through their cast to int.
constexpr uint32_t kNoMemoryType = 0xFFFFFFFFu;

// Returns the lowest memory type that the resource allows and that has all the wanted properties;
// extra properties on the type do no harm. With type_bits 0xA, type 1 device-local and type 3
// host-visible and coherent, asking for host-visible skips 0 and 2 by mask, 1 by property, and
// answers 3. Asking for no properties takes the first allowed type, and type_bits of 0 gives
// kNoMemoryType.
uint32_t choose_memory_type(kiln_device *device, uint32_t type_bits, uint32_t properties)
{
    const VkPhysicalDeviceMemoryProperties &memory = device->backend->memory_properties;
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
        if ((type_bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & properties) == properties) return i;
    return kNoMemoryType;
}

// Keeps the tally of live VkDeviceMemory objects: +1 after a successful allocation, -1 beside its
// vkFreeMemory. An imported host block counts like any other allocation. The update is atomic, so
// pools and images may be made on several threads at once.
void count_allocation(kiln_device *device, int32_t delta)
{
    // A delta of -1 becomes 0xFFFFFFFF here, which takes one off a 32-bit counter by wrapping
    // around.
    __atomic_fetch_add(&device->live_memory_allocations, (uint32_t)delta, __ATOMIC_ACQ_REL);
}

// Smaller blocks share pools as usual: their faults are few.
constexpr uint64_t kHostBlockMinimum = 4u << 20;
// The same handle type has to appear when the buffer or image is created, when the pointer's
// memory types are queried and when the memory is imported, so all of them use this constant.
constexpr VkExternalMemoryHandleTypeFlagBits kHostBlockHandle = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;

// The size floor counts the bytes asked for, before rounding: 4194304 bytes qualify, 4194303 do
// not. A null host_pointer_properties turns host blocks off for the whole device.
bool wants_host_block(kiln_device *device, uint64_t size)
{
    return device->backend->host_pointer_properties && size >= kHostBlockMinimum;
}

// An image is declared for import when it is made and its memory imported later: both ask this.
// A host-visible (linear) image keeps the driver's memory, which is mapped as it is.
bool image_takes_host_block(kiln_device *device, uint64_t size, uint32_t memory_properties)
{
    // The property test comes from the flags the image was asked for, not from the memory type
    // finally chosen. Both callers must therefore pass the same properties, or an image could be
    // declared for import and its memory then allocated by other rules.
    return !(memory_properties & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) && wants_host_block(device, size);
}

// A host block starts on a huge page, or on the device's own import alignment where that is larger,
// and spans whole such steps.
uint64_t host_block_alignment(kiln_device *device)
{
    // 2 MiB, taken as the huge page size.
    const uint64_t huge = 2u << 20;
    return device->backend->host_import_alignment > huge ? device->backend->host_import_alignment : huge;
}

// Size actually allocated and imported for `size` bytes. Freeing recomputes it from the stored
// size instead of keeping it, so the result for a given size and device must not change while a
// block lives.
uint64_t host_block_span(kiln_device *device, uint64_t size)
{
    const uint64_t alignment = host_block_alignment(device);
    // Rounding up by mask works for powers of two only. With a 2 MiB step, 5 MiB is 5242880 +
    // 2097151 = 7340031, masked down to 6291456, which is 6 MiB. An exact multiple stays as it is.
    return (size + alignment - 1) & ~(alignment - 1);
}

// Device memory of `size` bytes imported from a block of the host's own on huge pages, where the
// device takes such blocks (see host_pointer_properties); false, nothing allocated and *block
// null, when it cannot be had, and the caller allocates as usual. `next` extends the allocation.
bool import_host_block(kiln_device *device, uint64_t size, uint32_t type_bits, uint32_t properties, const void *next,
                       VkDeviceMemory *memory, uint32_t *type_chosen, void **block)
{
    *block = nullptr;
    kiln_device_backend *backend = device->backend;
    if (!wants_host_block(device, size)) return false;
    const uint64_t rounded = host_block_span(device, size);
    // From here on this function owns the block: it passes to the caller through *block on success
    // and is freed at the bottom on all other paths.
    void *host = kiln__allocate_unshared(rounded, host_block_alignment(device));
    if (!host) return false;
    VkMemoryHostPointerPropertiesEXT pointer{VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT};
    uint32_t type = kNoMemoryType;
    // The driver says which memory types can wrap this pointer, and the type must satisfy both
    // that set and the resource's own. If the query fails, type stays kNoMemoryType and the import
    // is skipped.
    if (backend->host_pointer_properties(backend->device, kHostBlockHandle, host, &pointer) == VK_SUCCESS)
        type = choose_memory_type(device, type_bits & pointer.memoryTypeBits, properties);
    if (type != kNoMemoryType) {
        VkImportMemoryHostPointerInfoEXT import{VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT};
        import.pNext = next;
        import.handleType = kHostBlockHandle;
        import.pHostPointer = host;
        // The chain runs allocate, then import, then the caller's `next`, so flags such as the
        // device address one still apply to imported memory.
        VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        allocate.pNext = &import;
        // The rounded span, not `size`, because Vulkan wants an imported host range to be a
        // multiple of the import alignment.
        allocate.allocationSize = rounded;
        allocate.memoryTypeIndex = type;
        kiln__vk_stamp_device_tag(device, KILN_TAG_POOL_MEMORY);
        // A failure here is not stored in last_result and not reported, since the caller goes on
        // to an ordinary allocation and that result is the one that counts.
        if (vkAllocateMemory(backend->device, &allocate, &backend->callbacks, memory) == VK_SUCCESS) {
            *type_chosen = type;
            *block = host;
            return true;
        }
        *memory = VK_NULL_HANDLE;
    }
    // The span must match the one allocated above; no Vulkan memory refers to the block on this
    // path.
    kiln__free_unshared(host, rounded);
    return false;
}

// Finds the device through the store that holds the image. The answer is null for a null image or
// one without a store, and the destroy functions then make no Vulkan calls through it.
inline kiln_device *image_device(kiln_image *image)
{
    return image && image->store ? (kiln_device *)image->store->owner : nullptr;
}

// Bits every pool buffer carries whatever the allocator asked for, so one pool serves every
// kind of buffer of its memory.
VkBufferUsageFlags pool_usage(kiln_device *device)
{
    VkBufferUsageFlags usage = 0x1F3;
    // Vulkan refuses this usage unless the feature was enabled on the device.
    // kiln__vk_create_buffer_memory_pool looks for the same bit to decide whether the memory needs
    // its device address flag.
    if (device->enabled_features & KILN_FEATURE_BUFFER_DEVICE_ADDRESS) usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    return usage;
}

// Tells layout_for_code which images are read by shaders in the depth read-only layout instead of
// the plain shader read-only one.
bool is_depth_read_format(uint32_t format)
{
    return format == VK_FORMAT_D16_UNORM || format == VK_FORMAT_D32_SFLOAT || format == VK_FORMAT_D16_UNORM_S8_UINT ||
           format == VK_FORMAT_D24_UNORM_S8_UINT || format == VK_FORMAT_D32_SFLOAT_S8_UINT;
}

// Gives two masks because they serve different calls. Barriers use `aspect`, which must name both
// depth and stencil for a combined format, while views use `view_aspect`, which keeps depth alone
// because a sampled view may show just one of them.
void format_aspects(uint32_t format, uint32_t *aspect, uint32_t *view_aspect)
{
    switch (format) {
    case VK_FORMAT_D16_UNORM:
    case VK_FORMAT_X8_D24_UNORM_PACK32:
    case VK_FORMAT_D32_SFLOAT: *aspect = *view_aspect = VK_IMAGE_ASPECT_DEPTH_BIT; break;
    case VK_FORMAT_S8_UINT: *aspect = *view_aspect = VK_IMAGE_ASPECT_STENCIL_BIT; break;
    case VK_FORMAT_D16_UNORM_S8_UINT:
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
        *aspect = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
        *view_aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
        break;
    default: *aspect = *view_aspect = VK_IMAGE_ASPECT_COLOR_BIT; break;
    }
}

// Flags without a usage bit, such as the cube or host-visible ones, are passed over. If nothing is
// left the result is 0, which create_vk_image takes as a refusal.
VkImageUsageFlags usage_from_flags(uint32_t flags)
{
    VkImageUsageFlags usage = 0;
    if (flags & KILN_IMAGE_SAMPLED) usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (flags & KILN_IMAGE_STORAGE) usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    if (flags & KILN_IMAGE_COLOR_ATTACHMENT) usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (flags & KILN_IMAGE_DEPTH_ATTACHMENT) usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (flags & KILN_IMAGE_TRANSFER_SRC) usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (flags & KILN_IMAGE_TRANSFER_DST) usage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (flags & KILN_IMAGE_INPUT_ATTACHMENT) usage |= VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
    return usage;
}

// These bits are fixed once the image exists: without the cube bit no cube view can be made of it
// later, and without the mutable bit no view of another format.
VkImageCreateFlags create_flags_from(uint32_t flags)
{
    VkImageCreateFlags create = 0;
    if (flags & KILN_IMAGE_CUBE) create |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    if (flags & KILN_IMAGE_MUTABLE_FORMAT) create |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    if (flags & KILN_IMAGE_2D_ARRAY_COMPATIBLE) create |= VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT;
    if (flags & KILN_IMAGE_DISJOINT) create |= VK_IMAGE_CREATE_DISJOINT_BIT;
    return create;
}

// The masked bits go on as Vulkan memory property flags with no translation, so these three
// KILN_IMAGE_ constants have to keep the values of their VK_MEMORY_PROPERTY_ counterparts. A
// result of 0 means no preference, and kiln__vk_create_image then asks for device-local memory.
uint32_t properties_from(uint32_t flags)
{
    return flags & (KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_HOST_VISIBLE | KILN_IMAGE_HOST_COHERENT);
}

// Turns the public layout code into Vulkan's. An unknown code becomes UNDEFINED, which
// kiln__vk_insert_image_layout_barrier turns down, so a bad code ends as a return of 0 with
// nothing recorded. Shader read depends on the image's format, so image->backend must be set.
VkImageLayout layout_for_code(kiln_image *image, uint32_t code)
{
    switch (code) {
    case KILN_LAYOUT_SHADER_READ:
        return is_depth_read_format(image->backend->format) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                                            : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    case KILN_LAYOUT_GENERAL: return VK_IMAGE_LAYOUT_GENERAL;
    case KILN_LAYOUT_TRANSFER_SRC: return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    case KILN_LAYOUT_TRANSFER_DST: return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    case KILN_LAYOUT_COLOR_ATTACHMENT: return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    case KILN_LAYOUT_DEPTH_ATTACHMENT: return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    case KILN_LAYOUT_DEPTH_READ: return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    case KILN_LAYOUT_PRESENT: return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    default: return VK_IMAGE_LAYOUT_UNDEFINED;
    }
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Backend records
//-----------------------------------------------------------------------------

void *kiln__vk_new_device_memory_pool_backend(kiln_device_memory_pool *pool)
{
    // A pool may have no allocator. The owner allocator found from this context has to be the same
    // one kiln__vk_destroy_device_memory_pool finds later, as the record is given back to it.
    kiln_context *context = pool->allocator ? pool->allocator->context : nullptr;
    void *backend = kiln__allocator_allocate_aligned_or_grow(kiln__owner_allocator(pool->device, context),
                                                             sizeof(kiln_device_memory_pool_backend), 16);
    // Zeroed so that buffer, memory and host_block start out null. Destroying a pool whose
    // creation stopped half way then skips what was never made.
    if (backend) memset(backend, 0, sizeof(kiln_device_memory_pool_backend));
    return backend;
}

// Room for one VkDeviceMemory, held by kiln_dedicated_memory as its handle. It starts null, which
// kiln__vk_free_memory reads as no memory to release. The null answer on a failed allocation is
// checked in kiln__vk_create_image.
void *kiln__vk_new_image_memory_backend(kiln_device *device)
{
    void *backend = kiln__device_allocate(device, sizeof(VkDeviceMemory));
    if (backend) memset(backend, 0, sizeof(VkDeviceMemory));
    return backend;
}

// The zeroed record has a null image handle, so destroy_vk_image may run on it before any VkImage
// was made.
void *kiln__vk_new_image_backend(kiln_device *device)
{
    void *backend = kiln__device_allocate(device, sizeof(kiln_image_backend));
    if (backend) memset(backend, 0, sizeof(kiln_image_backend));
    return backend;
}

//-----------------------------------------------------------------------------
// [SECTION] Pools and memory
//-----------------------------------------------------------------------------

kiln_memory_requirements *kiln__vk_get_buffer_memory_requirements(kiln_device *device, kiln_context *context,
                                                                  uint64_t size, kiln_buffer_info *info,
                                                                  uint32_t type_bits)
{
    // The record belongs to the caller and comes from the owner allocator of this device and
    // context, so it has to be freed there.
    auto *record = (kiln_memory_requirements *)kiln__allocator_allocate_aligned_or_grow(
        kiln__owner_allocator(device, context), sizeof(kiln_memory_requirements), 16);
    if (!record) return nullptr;
    memset(record, 0, sizeof(*record));
    kiln_device_backend *backend = device->backend;
    // Vulkan states a buffer's needs only for a real buffer, so with a usage given one is made,
    // asked and destroyed without ever being bound. Without a usage, as for image memory, the
    // needs are already known and are copied from the arguments.
    if (info->usage) {
        VkBufferCreateInfo create{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        // Vulkan doesn't allow a buffer of zero bytes.
        create.size = size ? size : 1;
        create.usage = info->usage;
        create.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        VkBuffer probe = VK_NULL_HANDLE;
        kiln__vk_stamp_device_tag(device, KILN_TAG_POOL_BUFFER);
        backend->last_result = vkCreateBuffer(backend->device, &create, &backend->callbacks, &probe);
        // The record comes back zeroed, not null. Its memory_type_bits of 0 allow no type, so
        // choose_memory_type would find none for it.
        if (backend->last_result != VK_SUCCESS) {
            kiln__vk_report(device, backend->last_result, __LINE__);
            return record;
        }
        VkMemoryRequirements requirements;
        vkGetBufferMemoryRequirements(backend->device, probe, &requirements);
        vkDestroyBuffer(backend->device, probe, &backend->callbacks);
        // A copy of the create info, with a null pNext, so it stays valid after this frame is
        // gone.
        record->probe = create;
        record->memory_properties = info->memory_properties;
        // The driver's size may be larger than the one asked for, as it can round up to its own
        // granularity.
        record->size = requirements.size;
        record->alignment = requirements.alignment;
        record->memory_type_bits = requirements.memoryTypeBits;
    } else {
        record->memory_properties = info->memory_properties;
        record->size = size;
        record->alignment = info->alignment;
        record->memory_type_bits = type_bits;
    }
    return record;
}

// Makes a pool as one VkBuffer over the full size, bound at offset 0 of its own memory, so an
// offset in the memory is also an offset in the buffer. Ranges are told apart by offset alone.
// Returns 1 when the pool is ready, 0 otherwise.
uint32_t kiln__vk_create_buffer_memory_pool(kiln_device *device, kiln_context *context, uint64_t size,
                                            kiln_buffer_allocator *allocator, kiln_device_memory_pool *pool)
{
    kiln_device_backend *backend = device->backend;
    auto *pool_backend = (kiln_device_memory_pool_backend *)pool->backend;
    if (!pool_backend) return 0;
    (void)context;
    VkBufferCreateInfo create{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    create.size = size;
    create.usage = pool_usage(device);
    create.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Only a dedicated pool (one buffer, a staging block above all) is filled at once, all fresh.
    VkExternalMemoryBufferCreateInfo external{VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO};
    external.handleTypes = kHostBlockHandle;
    // Settled before the buffer exists, because an import must be announced at creation. It is
    // decided on the requested size; the import itself later uses the driver's size.
    const bool host_block = allocator->dedicated && wants_host_block(device, size);
    if (host_block) create.pNext = &external;
    VkBuffer buffer = VK_NULL_HANDLE;
    kiln__vk_stamp_device_tag(device, KILN_TAG_POOL_BUFFER);
    backend->last_result = vkCreateBuffer(backend->device, &create, &backend->callbacks, &buffer);
    create.pNext = nullptr; // the kept copy must not point at this frame
    if (backend->last_result != VK_SUCCESS) {
        kiln__vk_report(device, backend->last_result, __LINE__);
        return 0;
    }
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(backend->device, buffer, &requirements);
    // Choosing comes after creation, as the allowed types depend on the finished buffer.
    uint32_t type = choose_memory_type(device, requirements.memoryTypeBits, allocator->info.memory_properties);
    kiln__log_line(device, KILN_MSG_BUFFER_POOL_LOG, (unsigned long long)requirements.size, (int)type,
             (unsigned long long)requirements.alignment, (int)requirements.memoryTypeBits, (void *)buffer);
    // No type fits the properties asked for. Nothing was allocated yet, so the buffer is all there
    // is to undo, and nothing is stored in the pool's backend.
    if (type == kNoMemoryType) {
        vkDestroyBuffer(backend->device, buffer, &backend->callbacks);
        return 0;
    }
    VkMemoryAllocateFlagsInfo flags{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    // A buffer with the device address usage may be bound only to memory allocated with this flag.
    // Both paths below get it, the import through its `next` argument.
    if (create.usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) allocate.pNext = &flags;
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void *block = nullptr;
    // The import may settle on another type than the one chosen above, since the host pointer
    // narrows the choice. `type` is overwritten in that case, so the pool records the type really
    // used.
    if (host_block && import_host_block(device, requirements.size, requirements.memoryTypeBits,
                                        allocator->info.memory_properties, allocate.pNext, &memory, &type, &block)) {
        // The import reports through its return value alone, so last_result is set here for the
        // shared check below.
        backend->last_result = VK_SUCCESS;
    } else {
        kiln__vk_stamp_device_tag(device, KILN_TAG_POOL_MEMORY);
        backend->last_result = vkAllocateMemory(backend->device, &allocate, &backend->callbacks, &memory);
    }
    if (backend->last_result != VK_SUCCESS) {
        // Neither path leaves memory or a host block behind when it fails, so again just the
        // buffer is destroyed.
        vkDestroyBuffer(backend->device, buffer, &backend->callbacks);
        kiln__vk_report(device, backend->last_result, __LINE__);
        return 0;
    }
    count_allocation(device, 1);
    // The driver's size, not the requested one. It is also the size given to import_host_block,
    // and the destroy function needs the same number to work out the host block's span.
    pool->size = requirements.size;
    if (pool->minimum_allocation < pool->required_alignment) pool->minimum_allocation = pool->required_alignment;
    pool->required_alignment = requirements.alignment;
    // Stored before the bind, so that if binding fails and 0 is returned,
    // kiln__vk_destroy_device_memory_pool can still find and release the buffer, the memory and
    // the host block.
    pool_backend->buffer = buffer;
    pool_backend->memory = memory;
    pool_backend->create_info = create;
    pool_backend->memory_type = type;
    pool_backend->host_block = block;
    backend->last_result = vkBindBufferMemory(backend->device, buffer, memory, 0);
    return backend->last_result == VK_SUCCESS ? 1u : 0u;
}

// A pool for images has memory but no buffer, since images are bound straight to the memory at
// their offset. There is no object to ask for its needs, so size, alignment and type bits come
// from the allocator.
uint32_t kiln__vk_create_image_memory_pool(kiln_device *device, kiln_context *context, uint64_t size,
                                           kiln_buffer_allocator *allocator, kiln_device_memory_pool *pool)
{
    kiln_device_backend *backend = device->backend;
    auto *pool_backend = (kiln_device_memory_pool_backend *)pool->backend;
    if (!pool_backend) return 0;
    (void)context;
    // The requirements stored in the allocator's backend win over the type bits of its info.
    uint32_t type_bits = allocator->backend ? allocator->backend->memory_type_bits : allocator->info.memory_type_bits;
    uint32_t type = choose_memory_type(device, type_bits, allocator->info.memory_properties);
    pool->size = size;
    pool->required_alignment = allocator->info.alignment;
    // Keeps a range from being smaller than the alignment: with an alignment of 65536 and a
    // minimum of 256, the minimum becomes 65536. A larger minimum is left alone.
    if (pool->minimum_allocation < pool->required_alignment) pool->minimum_allocation = pool->required_alignment;
    pool_backend->memory_type = type;
    kiln__log_line(device, KILN_MSG_IMAGE_POOL_LOG, (unsigned long long)size, (int)type,
             (unsigned long long)allocator->info.alignment, (int)type_bits);
    // Checked after the log line, so a failed choice still shows up there, as type -1.
    if (type == kNoMemoryType) return 0;
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = size;
    allocate.memoryTypeIndex = type;
    kiln__vk_stamp_device_tag(device, KILN_TAG_POOL_MEMORY);
    backend->last_result = vkAllocateMemory(backend->device, &allocate, &backend->callbacks, &pool_backend->memory);
    if (backend->last_result != VK_SUCCESS) {
        // Null tells mapping and destruction that there is no memory, so it is neither freed nor
        // taken off the allocation count.
        pool_backend->memory = VK_NULL_HANDLE;
        return 0;
    }
    count_allocation(device, 1);
    return 1;
}

// Memory for one image alone. `memory` points to a kiln_dedicated_memory whose handle must already
// have storage, as the new VkDeviceMemory is written through it. The record's device is set on
// success only, so after a failure the caller frees the handle storage itself, as
// kiln__vk_create_image does.
uint32_t kiln__vk_allocate_memory(kiln_device *device, uint64_t size, uint32_t property_flags, uint32_t type_bits,
                                  void *memory)
{
    auto *record = (kiln_dedicated_memory *)memory;
    kiln_device_backend *backend = device->backend;
    uint32_t type = choose_memory_type(device, type_bits, property_flags);
    if (type == kNoMemoryType || !record || !record->handle) return 0;
    // Kept for kiln__vk_free_memory, which derives the host block's span from it. It is the
    // unrounded size, the same number import_host_block gets below.
    record->size = size;
    record->host_block = nullptr;
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = size;
    allocate.memoryTypeIndex = type;
    // Asks the same question kiln__vk_create_image asked before declaring the image for import.
    // When the import can't be had, the ordinary allocation follows, so a missing host block is no
    // error in itself.
    if (image_takes_host_block(device, size, property_flags) &&
        import_host_block(device, size, type_bits, property_flags, nullptr, record->handle, &type, &record->host_block)) {
        backend->last_result = VK_SUCCESS;
    } else {
        kiln__vk_stamp_device_tag(device, KILN_TAG_POOL_MEMORY);
        backend->last_result = vkAllocateMemory(backend->device, &allocate, &backend->callbacks, record->handle);
    }
    if (backend->last_result != VK_SUCCESS) {
        *record->handle = VK_NULL_HANDLE;
        return 0;
    }
    record->device = device;
    count_allocation(device, 1);
    return 1;
}

// Fills in size, budget and usage by heap, plus totals over the device-local heaps. Without the
// budget extension it returns with *budget untouched, so `valid` stays whatever the caller put
// there.
void kiln__vk_get_memory_budget(kiln_device *device, kiln_memory_budget *budget)
{
    kiln_device_backend *backend = device->backend;
    if (!backend || !backend->memory_budget || !budget) return;
    VkPhysicalDeviceMemoryBudgetPropertiesEXT heaps{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT};
    VkPhysicalDeviceMemoryProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2};
    // The driver fills a chained structure in the same call, and that is how the budget figures
    // arrive beside the heap sizes.
    properties.pNext = &heaps;
    vkGetPhysicalDeviceMemoryProperties2(backend->physical_device, &properties);
    budget->valid = 1;
    uint32_t count = properties.memoryProperties.memoryHeapCount;
    // Capped at the length of the heaps array, so heaps beyond it count neither in the list nor in
    // the totals.
    budget->heap_count = count < KILN_MAX_MEMORY_HEAPS ? count : KILN_MAX_MEMORY_HEAPS;
    for (uint32_t i = 0; i < budget->heap_count; ++i) {
        kiln_memory_heap &heap = budget->heaps[i];
        heap.size = properties.memoryProperties.memoryHeaps[i].size;
        heap.budget = heaps.heapBudget[i];
        heap.usage = heaps.heapUsage[i];
        heap.device_local = (properties.memoryProperties.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0;
        if (heap.device_local) {
            // The totals are added to and not cleared first, so the caller must pass a zeroed
            // budget. With device-local heaps of 8 GiB and 256 MiB the size ends at 8448 MiB.
            budget->device_local_size += heap.size;
            budget->device_local_budget += heap.budget;
            budget->device_local_usage += heap.usage;
        }
    }
}

// Maps a part of the pool's memory and returns the VkResult as a number, 0 being success.
// pool->mapped then points at byte `offset` of the memory, not at its start. Vulkan forbids
// mapping memory that is already mapped, so unmap comes before another map.
int32_t kiln__vk_map_memory(kiln_device_memory_pool *pool, uint64_t size, uint64_t offset)
{
    auto *pool_backend = (kiln_device_memory_pool_backend *)pool->backend;
    kiln_device_backend *backend = pool->device->backend;
    if (!pool_backend || !pool_backend->memory) return VK_ERROR_MEMORY_MAP_FAILED;
    backend->last_result = vkMapMemory(backend->device, pool_backend->memory, offset, size, 0, &pool->mapped);
    // A null `mapped` is what kiln__vk_unmap_memory reads as not mapped.
    if (backend->last_result != VK_SUCCESS) pool->mapped = nullptr;
    return backend->last_result;
}

void kiln__vk_unmap_memory(kiln_device_memory_pool *pool)
{
    auto *pool_backend = (kiln_device_memory_pool_backend *)pool->backend;
    // Vulkan permits unmapping only what is mapped, so a pool without a mapping is passed over and
    // a second call does nothing.
    if (!pool_backend || !pool_backend->memory || !pool->mapped) return;
    vkUnmapMemory(pool->device->backend->device, pool_backend->memory);
    pool->mapped = nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Images
//-----------------------------------------------------------------------------

namespace {

// Creates the VkImage of an image and answers its memory requirements.
bool create_vk_image(kiln_device *device, kiln_image *image, uint32_t layers, uint32_t samples, uint32_t flags,
                     bool host_block, VkMemoryRequirements2 *requirements, VkMemoryDedicatedRequirements *dedicated)
{
    kiln_device_backend *backend = device->backend;
    const kiln_image_info &info = image->info;
    VkImageCreateInfo create{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    // More than one slice makes a 3D image, and Vulkan allows those a single layer. So 64 x 64 x
    // 32 with 6 layers asked becomes a volume with 1 layer, while a depth of 0 or 1 gives a 2D
    // image with all 6.
    bool volume = info.depth > 1;
    create.flags = create_flags_from(flags);
    create.imageType = volume ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    create.format = (VkFormat)info.format;
    create.extent = {info.width, info.height, info.depth ? info.depth : 1};
    create.mipLevels = info.mip_levels ? info.mip_levels : 1;
    create.arrayLayers = volume ? 1 : (layers ? layers : 1);
    create.samples = (VkSampleCountFlagBits)(samples ? samples : 1);
    // The CPU can address texels sensibly only in linear tiling. kiln__vk_format_has_features
    // picks its feature set by the same flag, and the two have to agree.
    create.tiling = (flags & KILN_IMAGE_HOST_VISIBLE) ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL;
    create.usage = usage_from_flags(flags);
    create.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    create.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkExternalMemoryImageCreateInfo external{VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO};
    external.handleTypes = kHostBlockHandle;
    if (host_block) create.pNext = &external;
    if (!create.usage) return false; // an image nothing may use is refused before Vulkan sees it

    // The backend record is the source for later views, barriers and copies. It is filled before
    // the create call and simply filled again when the image is made a second time for a host
    // block.
    kiln_image_backend *record = image->backend;
    record->layout = VK_IMAGE_LAYOUT_UNDEFINED;
    format_aspects(info.format, &record->aspect, &record->view_aspect);
    record->format = info.format;
    record->width = info.width;
    record->height = info.height;
    record->depth = create.extent.depth;
    image->current_layout = VK_IMAGE_LAYOUT_UNDEFINED;

    kiln__vk_stamp_device_tag(device, KILN_TAG_IMAGE);
    backend->last_result = vkCreateImage(backend->device, &create, &backend->callbacks, &record->image);
    if (backend->last_result != VK_SUCCESS) {
        // Keeps destroy_vk_image and the view functions from using a handle that was never made.
        record->image = VK_NULL_HANDLE;
        kiln__vk_report(device, backend->last_result, __LINE__);
        return false;
    }
    VkImageMemoryRequirementsInfo2 query{VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2};
    query.image = record->image;
    *dedicated = {VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS};
    *requirements = {VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2};
    // After the chaining, `requirements` points at `dedicated`, so the caller's two structures
    // must live side by side for as long as either is read.
    requirements->pNext = dedicated;
    vkGetImageMemoryRequirements2(backend->device, &query, requirements);
    return true;
}

// Needs a non-null image->backend. Clearing the handle makes a repeated call harmless and lets
// create_vk_image fill the same record again. The memory is not touched here.
void destroy_vk_image(kiln_device *device, kiln_image *image)
{
    if (image->backend->image) vkDestroyImage(device->backend->device, image->backend->image, &device->backend->callbacks);
    image->backend->image = VK_NULL_HANDLE;
}

} // namespace

// Makes the VkImage first, since its needs decide the rest, then gives it memory of its own or a
// range of a shared pool and binds it. Each failure undoes what was made so far, so a return of 0
// leaves no VkImage behind. On success image->memory holds one of two types, told apart by
// KILN_IMAGE_DEDICATED.
uint32_t kiln__vk_create_image(kiln_device *device, kiln_context *, kiln_image *image, uint32_t layers,
                               uint32_t samples, uint32_t image_flags)
{
    if (!image || !image->backend) return 0;
    kiln_device_backend *backend = device->backend;
    VkMemoryRequirements2 requirements;
    VkMemoryDedicatedRequirements dedicated;
    if (!create_vk_image(device, image, layers, samples, image_flags, false, &requirements, &dedicated)) return 0;
    uint32_t properties = properties_from(image_flags);
    if (!properties) properties = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    // A large image made again to take a host block: its memory is known only once it exists.
    const bool host_block = image_takes_host_block(device, requirements.memoryRequirements.size, properties);
    if (host_block) {
        // Vulkan has no way to add the import declaration to an existing image. The new one may
        // have other requirements, so both structures are filled again, and `memory` is taken from
        // them only after this point.
        destroy_vk_image(device, image);
        if (!create_vk_image(device, image, layers, samples, image_flags, true, &requirements, &dedicated)) return 0;
    }
    const VkMemoryRequirements &memory = requirements.memoryRequirements;

    // Own memory goes to images with a host block, those for which the driver prefers or demands
    // it, those at or above the size limit, and host-visible ones. An image of exactly
    // dedicated_image_limit bytes already counts as large.
    bool own_memory = host_block || dedicated.prefersDedicatedAllocation || dedicated.requiresDedicatedAllocation ||
                      memory.size >= device->builder.dedicated_image_limit || (image_flags & KILN_IMAGE_HOST_VISIBLE);
    if (own_memory) {
        auto *record = (kiln_dedicated_memory *)kiln__device_allocate(device, sizeof(kiln_dedicated_memory));
        if (!record) {
            destroy_vk_image(device, image);
            return 0;
        }
        memset(record, 0, sizeof(*record));
        // Made, allocated and freed through the ops table, so these three steps must come from one
        // matching set.
        record->handle = (VkDeviceMemory *)device->ops->new_image_memory_backend(device);
        if (!record->handle ||
            !device->ops->allocate_memory(device, memory.size, properties, memory.memoryTypeBits, record)) {
            // Freed by hand, because the record has no device yet after a failed allocation and
            // free_memory would leave this storage alone.
            if (record->handle) kiln__device_free(device, record->handle);
            kiln__device_free(device, record);
            destroy_vk_image(device, image);
            return 0;
        }
        backend->last_result = vkBindImageMemory(backend->device, image->backend->image, *record->handle, 0);
        if (backend->last_result != VK_SUCCESS) {
            // Here the allocation did succeed, so free_memory releases the device memory, any host
            // block and the handle storage. The record itself is still the caller's to free.
            device->ops->free_memory(record);
            kiln__device_free(device, record);
            destroy_vk_image(device, image);
            return 0;
        }
        // Tells kiln__vk_destroy_image that image->memory is a kiln_dedicated_memory. The pooled
        // path leaves the flag alone, and its image->memory is a kiln_buffer.
        image->info.flags |= KILN_IMAGE_DEDICATED;
        image->memory = record;
        return 1;
    }

    // The buffer usage stays 0 and image_usage is set instead.
    // kiln__vk_get_buffer_memory_requirements then takes alignment and type bits as given, without
    // making a trial buffer.
    kiln_buffer_info info{};
    info.image_usage = usage_from_flags(image_flags);
    info.memory_properties = properties;
    info.alignment = memory.alignment;
    info.memory_type_bits = memory.memoryTypeBits;
    kiln_buffer *range = kiln_CreateBuffer(device, memory.size, &info);
    if (!range) {
        destroy_vk_image(device, image);
        return 0;
    }
    auto *pool_backend = (kiln_device_memory_pool_backend *)range->pool->backend;
    // The image sits at its range's place in the pool, so memory_offset has to be a multiple of
    // the alignment asked for above.
    backend->last_result = vkBindImageMemory(backend->device, image->backend->image, pool_backend->memory, range->memory_offset);
    if (backend->last_result != VK_SUCCESS) {
        // The range goes straight back to its pool, as nothing was bound to it and no GPU work can
        // refer to it.
        kiln_FreeBufferNow(range);
        destroy_vk_image(device, image);
        return 0;
    }
    image->memory = range;
    return 1;
}

// Returns 1 when the format supports the uses tested here, 0 at the first one missing. Asking for
// sampled and storage on a format that can only be sampled passes the first test and fails the
// second. The answer is for the physical device, so no image is needed.
uint32_t kiln__vk_format_has_features(kiln_device *device, uint32_t format, uint32_t image_flags)
{
    VkFormatProperties properties;
    vkGetPhysicalDeviceFormatProperties(device->backend->physical_device, (VkFormat)format, &properties);
    VkFormatFeatureFlags features =
        (image_flags & KILN_IMAGE_HOST_VISIBLE) ? properties.linearTilingFeatures : properties.optimalTilingFeatures;
    if ((image_flags & KILN_IMAGE_SAMPLED) && !(features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT)) return 0;
    if ((image_flags & KILN_IMAGE_STORAGE) && !(features & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT)) return 0;
    if ((image_flags & KILN_IMAGE_COLOR_ATTACHMENT) && !(features & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT)) return 0;
    if ((image_flags & KILN_IMAGE_DEPTH_ATTACHMENT) && !(features & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT))
        return 0;
    if ((image_flags & KILN_IMAGE_TRANSFER_SRC) && !(features & VK_FORMAT_FEATURE_TRANSFER_SRC_BIT)) return 0;
    if (image_flags & KILN_IMAGE_TRANSFER_DST) return (features & VK_FORMAT_FEATURE_TRANSFER_DST_BIT) ? 1u : 0u;
    return 1;
}

// The layout as last recorded into a command buffer, not necessarily the one the GPU has reached.
// An image without a backend counts as UNDEFINED.
uint32_t kiln__vk_get_image_layout(kiln_image *image)
{
    return image && image->backend ? image->backend->layout : (uint32_t)VK_IMAGE_LAYOUT_UNDEFINED;
}

// General counts as readable too, although it also permits writes. UNDEFINED, transfer and plain
// attachment layouts answer 0, and so does a null image by way of kiln__vk_get_image_layout.
uint32_t kiln__vk_is_read_only_layout(kiln_image *image)
{
    switch (kiln__vk_get_image_layout(image)) {
    case VK_IMAGE_LAYOUT_GENERAL:
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_STENCIL_ATTACHMENT_OPTIMAL:
    case VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_STENCIL_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_STENCIL_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_READ_ONLY_OPTIMAL: return 1;
    default: return 0;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Views
//-----------------------------------------------------------------------------

namespace {

// Shared by the single view and the view array. It doesn't report errors: the caller does so from
// last_result, and has to before another Vulkan call replaces it.
VkResult make_view(kiln_device *device, kiln_image *image, uint32_t view_type, uint32_t mip_count, uint32_t base_mip,
                   uint32_t base_layer, uint32_t layer_count, uint32_t tag, VkImageView *out)
{
    kiln_device_backend *backend = device->backend;
    VkImageViewCreateInfo create{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    create.image = image->backend->image;
    create.viewType = (VkImageViewType)view_type;
    create.format = (VkFormat)image->backend->format;
    // Uses the view aspect, so a combined depth and stencil image is seen through its depth part.
    create.subresourceRange = {image->backend->view_aspect, base_mip, mip_count, base_layer, layer_count};
    kiln__vk_stamp_device_tag(device, tag);
    backend->last_result = vkCreateImageView(backend->device, &create, &backend->callbacks, out);
    // A null handle lets the destroy functions pass over a view that failed.
    if (backend->last_result != VK_SUCCESS) *out = VK_NULL_HANDLE;
    return backend->last_result;
}

} // namespace

kiln_image_view *kiln__vk_create_image_view(kiln_device *device, kiln_image *image, uint32_t view_type,
                                            uint32_t mip_count, uint32_t base_mip, uint32_t base_layer,
                                            uint32_t layer_count, kiln_linear_allocator *arena)
{
    if (!image || !image->backend || !image->backend->image) return nullptr;
    // With an arena the view is taken back on failure by resetting `used` to this mark. That holds
    // only while nothing else draws from the arena during the call.
    uint64_t mark = arena ? arena->used : 0;
    auto *view = (kiln_image_view *)(arena ? kiln__linear_allocate(arena, sizeof(kiln_image_view))
                                           : kiln__device_allocate(device, sizeof(kiln_image_view)));
    if (!view) return nullptr;
    memset(view, 0, sizeof(*view));
    view->id = KILN_OBJECT_ID(KILN_OBJECT_IMAGE_VIEW);
    view->image = image;
    // Points into the record itself, so a view must not be moved or copied by value: the copy's
    // handle would still lead to the old record.
    view->handle = &view->view;
    if (make_view(device, image, view_type, mip_count, base_mip, base_layer, layer_count, KILN_TAG_IMAGE_VIEW,
                  &view->view) != VK_SUCCESS) {
        kiln__vk_report(device, device->backend->last_result, __LINE__);
        if (arena) arena->used = mark;
        else kiln__device_free(device, view);
        return nullptr;
    }
    return view;
}

// One view for each mip level, entry i showing level i alone, for instance to write one level
// while reading another. It succeeds as a whole or not at all.
kiln_image_view_array *kiln__vk_create_image_view_array(kiln_device *device, kiln_image *image, uint32_t view_type,
                                                        uint32_t base_layer, uint32_t layer_count,
                                                        kiln_linear_allocator *arena)
{
    if (!image || !image->backend || !image->backend->image) return nullptr;
    uint32_t count = image->info.mip_levels ? image->info.mip_levels : 1;
    // Header, entries and Vulkan handles share one block, in that order. For 3 mips that is the
    // header, 3 entries, then 3 handles, and a single free releases them all.
    uint64_t bytes = sizeof(kiln_image_view_array) + count * (sizeof(kiln_image_view_array_entry) + sizeof(VkImageView));
    uint64_t mark = arena ? arena->used : 0;
    auto *views = (kiln_image_view_array *)(arena ? kiln__linear_allocate(arena, bytes) : kiln__device_allocate(device, bytes));
    if (!views) return nullptr;
    // Handles not yet made are null, which kiln__vk_destroy_image_view_array skips.
    memset(views, 0, bytes);
    views->id = KILN_OBJECT_ID(KILN_OBJECT_IMAGE_VIEW_ARRAY);
    views->image = image;
    views->count = count;
    views->views = (kiln_image_view_array_entry *)(views + 1);
    // The handles begin right after the last entry. The entries keep pointers to them, so the
    // block must stay where it is.
    auto *handles = (VkImageView *)(views->views + count);
    for (uint32_t i = 0; i < count; ++i) {
        views->views[i] = {image, &handles[i]};
        if (make_view(device, image, view_type, 1, i, base_layer, layer_count, KILN_TAG_IMAGE_VIEW_ARRAY, &handles[i]) !=
            VK_SUCCESS) {
            kiln__vk_report(device, device->backend->last_result, __LINE__);
            // Views 0 to i - 1 exist and are destroyed before their storage goes; number i failed
            // and is already null.
            for (uint32_t j = 0; j < i; ++j)
                vkDestroyImageView(device->backend->device, handles[j], &device->backend->callbacks);
            if (arena) arena->used = mark;
            else kiln__device_free(device, views);
            return nullptr;
        }
    }
    return views;
}

//-----------------------------------------------------------------------------
// [SECTION] One-off copies, layouts and mips
//-----------------------------------------------------------------------------

VkPipelineStageFlags kiln__vk_stage_for_layout(VkImageLayout layout, uint32_t queue_type)
{
    bool graphics = queue_type & KILN_QUEUE_GRAPHICS, compute = queue_type & KILN_QUEUE_COMPUTE;
    switch (layout) {
    // UNDEFINED means there is no earlier content to wait for, so top of pipe waits for nothing.
    case VK_IMAGE_LAYOUT_UNDEFINED: return VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    case VK_IMAGE_LAYOUT_GENERAL:
        return graphics || compute ? VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT : VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
    case VK_IMAGE_LAYOUT_PRESENT_SRC_KHR:
        return graphics ? VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT : VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
        return graphics ? VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT
                        : VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
        if (graphics)
            return VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                   VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
        return compute ? VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT : VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL: return VK_PIPELINE_STAGE_TRANSFER_BIT;
    default: return VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    }
}

// Records the change from the tracked layout to `layout` and updates the tracking. The layout is
// one value for the whole image, not one per mip or layer, so after a call on part of an image the
// record speaks for all of it. Returns 0 and records nothing on bad input.
uint32_t kiln__vk_insert_image_layout_barrier(kiln_queue *queue, kiln_image *image, VkImageLayout layout,
                                              uint32_t base_mip, uint32_t mip_count, uint32_t base_layer,
                                              uint32_t layer_count)
{
    // UNDEFINED is refused because Vulkan allows it as the old layout of a barrier but never as
    // the new one.
    if (!queue || !image || !image->backend || !image->backend->image || layout == VK_IMAGE_LAYOUT_UNDEFINED) return 0;
    VkImageLayout old_layout = (VkImageLayout)image->backend->layout;
    // The family's mask decides which stages may be named. A queue without a family is treated as
    // a graphics queue.
    uint32_t queue_type = queue->family ? queue->family->mask : KILN_QUEUE_GRAPHICS;
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = kiln__vk_access_for_layout(old_layout);
    barrier.dstAccessMask = kiln__vk_access_for_layout(layout);
    barrier.oldLayout = old_layout;
    barrier.newLayout = layout;
    // The image stays with its queue family; this barrier doesn't hand it over to another.
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image->backend->image;
    // The full aspect, not the view's: a barrier on a combined format has to cover depth and
    // stencil together.
    barrier.subresourceRange = {image->backend->aspect, base_mip, mip_count, base_layer, layer_count};
    vkCmdPipelineBarrier(queue->backend->command_buffer, kiln__vk_stage_for_layout(old_layout, queue_type),
                         kiln__vk_stage_for_layout(layout, queue_type), 0, 0, nullptr, 0, nullptr, 1, &barrier);
    // Updated when the command is recorded, before the GPU runs it. Command buffers must therefore
    // be submitted in the order they were recorded, or the next barrier names a wrong old layout.
    image->backend->layout = layout;
    image->current_layout = layout;
    return 1;
}

uint32_t kiln__vk_immediate_transition_image(kiln_queue *queue, kiln_image *image, uint32_t layout, uint32_t base_mip,
                                             uint32_t mip_count, uint32_t base_layer, uint32_t layer_count)
{
    if (!image || !image->backend) return 0;
    return kiln__vk_insert_image_layout_barrier(queue, image, layout_for_code(image, layout), base_mip, mip_count,
                                                base_layer, layer_count);
}

// Records a copy between two ranges with no barrier around it, so ordering against other work on
// either range is up to the caller. Neither the pointers nor the offsets are checked.
void kiln__vk_immediate_copy_buffer(kiln_queue *queue, kiln_buffer *src, kiln_buffer *dst, uint64_t size,
                                    uint64_t src_offset, uint64_t dst_offset)
{
    // Offsets count from the start of a range, while Vulkan wants them from the start of the
    // pool's buffer. A src_offset of 256 in a range at 4096 becomes 4352.
    VkBufferCopy region{src_offset + src->memory_offset, dst_offset + dst->memory_offset, size};
    vkCmdCopyBuffer(queue->backend->command_buffer, ((kiln_device_memory_pool_backend *)src->pool->backend)->buffer,
                    ((kiln_device_memory_pool_backend *)dst->pool->backend)->buffer, 1, &region);
}

// Copies to mip 0 of layer 0, colour only, with all slices of a volume. The row length and image
// height in the region stay 0, so the data must be tightly packed. The tracked layout is used as
// it stands, and Vulkan accepts it only if it is transfer destination or general.
uint32_t kiln__vk_immediate_copy_buffer_to_image(kiln_queue *queue, kiln_buffer *staging, uint64_t offset,
                                                 kiln_image *image, uint32_t width, uint32_t height)
{
    if (!queue || !staging || !staging->pool || !image || !image->backend) return 0;
    VkBufferImageCopy region{};
    region.bufferOffset = offset;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, height, image->backend->depth ? image->backend->depth : 1};
    vkCmdCopyBufferToImage(queue->backend->command_buffer, ((kiln_device_memory_pool_backend *)staging->pool->backend)->buffer,
                           image->backend->image, (VkImageLayout)image->backend->layout, 1, &region);
    return 1;
}

// Many regions in one command. The image must already be in the transfer destination layout, which
// is named outright here and not read from the record. A zero region_count returns 0, as Vulkan
// needs at least one region.
uint32_t kiln__vk_copy_buffer_regions_to_image(kiln_queue *queue, void *regions, uint32_t region_count,
                                               kiln_buffer *staging, uint64_t base_offset, kiln_image *image)
{
    if (!queue || !regions || !region_count || !staging || !staging->pool || !image || !image->backend) return 0;
    kiln_device *device = queue->device;
    // A private copy, so the caller's array keeps its offsets and may be used again with another
    // base.
    auto *copies = (VkBufferImageCopy *)kiln__device_allocate(device, (uint64_t)region_count * sizeof(VkBufferImageCopy));
    if (!copies) return 0;
    memcpy(copies, regions, (size_t)region_count * sizeof(VkBufferImageCopy));
    // Moves the regions to where their data lies in the staging buffer: an offset of 512 with a
    // base of 65536 becomes 66048.
    for (uint32_t i = 0; i < region_count; ++i) copies[i].bufferOffset += base_offset;
    vkCmdCopyBufferToImage(queue->backend->command_buffer, ((kiln_device_memory_pool_backend *)staging->pool->backend)->buffer,
                           image->backend->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, region_count, copies);
    // Vulkan reads the regions while recording, so the copy isn't needed until the GPU runs.
    kiln__device_free(device, copies);
    return 1;
}

// Clears all mips and layers to one colour. `color` must point to four floats. Depth and stencil
// images are refused, as Vulkan clears those with another command.
uint32_t kiln__vk_immediate_clear_image(kiln_queue *queue, kiln_image *image, const float *color)
{
    if (!queue || !image || !image->backend || !image->backend->image || !color) return 0;
    if (image->backend->aspect != VK_IMAGE_ASPECT_COLOR_BIT) return 0;
    const VkImageLayout old_layout = (VkImageLayout)image->backend->layout;
    const uint32_t mips = image->info.mip_levels, layers = image->info.layer_count;
    // A storage image stays in the general layout, where clears are allowed; anything else is
    // cleared as a transfer target and then left where shaders may read it.
    const bool general = old_layout == VK_IMAGE_LAYOUT_GENERAL;
    if (!general && !kiln__vk_insert_image_layout_barrier(queue, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, mips, 0,
                                                          layers))
        return 0;
    // The layout doesn't change here, so a plain memory barrier is enough: it makes earlier writes
    // from any stage finish before the clear overwrites them.
    if (general) {
        VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        vkCmdPipelineBarrier(queue->backend->command_buffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                             VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
    }
    VkClearColorValue value;
    // Copies four floats, 16 bytes. The float member suits float and normalised formats.
    memcpy(value.float32, color, sizeof(value.float32));
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, mips, 0, layers};
    // The layout is read from the record again: general is unchanged, and otherwise the barrier
    // above has already set it to transfer destination.
    vkCmdClearColorImage(queue->backend->command_buffer, image->backend->image, (VkImageLayout)image->backend->layout,
                         &value, 1, &range);
    // The next user is unknown, so all later stages wait for the clear, for reads and writes
    // alike.
    if (general) {
        VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        vkCmdPipelineBarrier(queue->backend->command_buffer, VK_PIPELINE_STAGE_TRANSFER_BIT,
                             VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
        return 1;
    }
    // An image that was in use goes back to its old layout. A fresh one can't go back to
    // UNDEFINED, so it ends ready for shaders, in the layout fitting its format.
    const VkImageLayout final_layout =
        old_layout == VK_IMAGE_LAYOUT_UNDEFINED ? layout_for_code(image, KILN_LAYOUT_SHADER_READ) : old_layout;
    return kiln__vk_insert_image_layout_barrier(queue, image, final_layout, 0, mips, 0, layers);
}

// Halves each level into the next with linear blits. All mips must be in the transfer destination
// layout and level 0 filled before the call; afterwards all are shader read-only. Blits need a
// graphics queue. Returns 0 with nothing recorded when the format can't be filtered linearly.
uint32_t kiln__vk_immediate_generate_mipmaps(kiln_queue *queue, kiln_image *image)
{
    if (!queue || !image || !image->backend) return 0;
    kiln_device *device = queue->device;
    VkFormatProperties properties;
    vkGetPhysicalDeviceFormatProperties(device->backend->physical_device, (VkFormat)image->backend->format, &properties);
    if (!(properties.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT)) return 0;
    VkCommandBuffer command_buffer = queue->backend->command_buffer;
    uint32_t layers = image->info.layer_count ? image->info.layer_count : 1;
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image->backend->image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, layers};
    // Moves one level by changing the shared barrier. The source stage is fixed to transfer, which
    // holds for all uses below because the last access to a level is a blit or copy.
    auto transition = [&](uint32_t level, VkImageLayout from, VkImageLayout to, VkAccessFlags src_access,
                          VkAccessFlags dst_access, VkPipelineStageFlags dst_stage) {
        barrier.subresourceRange.baseMipLevel = level;
        barrier.oldLayout = from, barrier.newLayout = to;
        barrier.srcAccessMask = src_access, barrier.dstAccessMask = dst_access;
        vkCmdPipelineBarrier(command_buffer, VK_PIPELINE_STAGE_TRANSFER_BIT, dst_stage, 0, 0, nullptr, 0, nullptr, 1,
                             &barrier);
    };
    int32_t w = (int32_t)image->info.width, h = (int32_t)image->info.height;
    for (uint32_t level = 1; level < image->info.mip_levels; ++level) {
        // The level just written turns into the source of the next blit, which must wait until
        // those writes are visible.
        transition(level - 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                   VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkImageBlit blit{};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level - 1, 0, layers};
        blit.srcOffsets[1] = {w, h, 1};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, layers};
        // Sides halve, round down and stop at 1: an 8 x 2 image goes to 4 x 1, 2 x 1 and 1 x 1.
        // This matches how Vulkan sizes mip levels, so the target box fills its level exactly.
        blit.dstOffsets[1] = {w > 1 ? w / 2 : 1, h > 1 ? h / 2 : 1, 1};
        vkCmdBlitImage(command_buffer, image->backend->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image->backend->image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
        // This level has served as a source and is not read by a later blit, so it can go to its
        // final layout now.
        transition(level - 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                   VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        // Follows the size blitted above, so w and h are the size of the source level at the next
        // turn.
        if (w >= 2) w /= 2;
        if (h >= 2) h /= 2;
    }
    // The last level is written but never a source, so it goes from destination straight to shader
    // read. With a single mip the loop doesn't run and this moves level 0.
    transition(image->info.mip_levels - 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
               VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    // The lambda bypasses kiln__vk_insert_image_layout_barrier, so the tracked layouts are set by
    // hand once all levels agree.
    image->backend->layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    image->current_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    return 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Destruction
//-----------------------------------------------------------------------------

void kiln__vk_destroy_image(kiln_image *image)
{
    kiln_device *device = image_device(image);
    if (!device || !image->backend) return;
    destroy_vk_image(device, image);
    if (!(image->info.flags & KILN_IMAGE_BORROWED)) {
        if ((image->info.flags & KILN_IMAGE_DEDICATED) && image->memory) {
            // Frees the device memory and handle storage; the record that held them is freed on
            // the next line, the same two steps as in kiln__vk_create_image.
            device->ops->free_memory(image->memory);
            kiln__device_free(device, image->memory);
            image->memory = nullptr;
        }
        kiln__device_free(device, image->backend);
    }
    // A second call finds no backend and returns at once.
    image->backend = nullptr;
}

// Destroys the Vulkan view but leaves its record, which may lie in an arena. The cleared handle
// makes a second call do nothing. view->image is read to find the device, so the image record must
// still exist.
void kiln__vk_destroy_image_view(kiln_image_view *view)
{
    if (!view || !view->view) return;
    kiln_device *device = image_device(view->image);
    // Falls back on the view's own store when the image no longer leads to a device.
    if (!device && view->store) device = (kiln_device *)view->store->owner;
    if (device) vkDestroyImageView(device->backend->device, view->view, &device->backend->callbacks);
    view->view = VK_NULL_HANDLE;
}

// Destroys the views but not the block holding them, which stays with whoever allocated it. Null
// handles are skipped, and without a device the loop doesn't run at all.
void kiln__vk_destroy_image_view_array(kiln_image_view_array *views)
{
    if (!views) return;
    kiln_device *device = image_device(views->image);
    for (uint32_t i = 0; device && i < views->count; ++i) {
        VkImageView *handle = views->views[i].handle;
        if (handle && *handle) vkDestroyImageView(device->backend->device, *handle, &device->backend->callbacks);
        if (handle) *handle = VK_NULL_HANDLE;
    }
    // Clearing the id marks the array as no longer a live object.
    views->id = 0;
}

// Frees the allocator's requirements record, which is host memory only, so no Vulkan call is
// needed. Having nothing to free counts as success, and the null pointer left behind makes a
// repeat harmless.
uint32_t kiln__vk_free_device_memory_pool_backend(kiln_buffer_allocator *allocator)
{
    if (!allocator || !allocator->backend) return 1;
    int freed = kiln__allocator_free(kiln__owner_allocator(allocator->device, allocator->context), allocator->backend);
    allocator->backend = nullptr;
    return freed ? 1u : 0u;
}

// Releases the buffer, its memory, the host block under it and the record, in that order. It copes
// with a pool that was only partly created, and a pool without a backend counts as done. The GPU
// must no longer use the memory.
uint32_t kiln__vk_destroy_device_memory_pool(kiln_device_memory_pool *pool)
{
    if (!pool || !pool->backend) return 1;
    kiln_device *device = pool->device;
    kiln_device_backend *backend = device->backend;
    auto *pool_backend = (kiln_device_memory_pool_backend *)pool->backend;
    if (pool_backend->buffer) vkDestroyBuffer(backend->device, pool_backend->buffer, &backend->callbacks);
    if (pool_backend->memory) {
        vkFreeMemory(backend->device, pool_backend->memory, &backend->callbacks);
        count_allocation(device, -1);
    }
    // The span is worked out from pool->size, which the buffer path set to the very size it
    // imported. Changing pool->size while the pool lives would free the wrong number of bytes.
    kiln__free_unshared(pool_backend->host_block, host_block_span(device, pool->size)); // after the memory made from it
    pool_backend->host_block = nullptr;
    // Freeing the memory ended any mapping, so the old pointer must not be used again.
    pool->mapped = nullptr;
    kiln_context *context = pool->allocator ? pool->allocator->context : nullptr;
    int freed = kiln__allocator_free(kiln__owner_allocator(device, context), pool_backend);
    pool->backend = nullptr;
    return freed ? 1u : 0u;
}

// Undoes kiln__vk_allocate_memory and also frees the handle storage, but not the record, which the
// caller frees afterwards. With handle set to null a second call returns at once.
uint32_t kiln__vk_free_memory(void *dedicated_memory)
{
    auto *record = (kiln_dedicated_memory *)dedicated_memory;
    if (!record || !record->handle) return 1;
    kiln_device *device = record->device;
    // No device means the allocation never succeeded, so there is nothing to free and nothing to
    // take off the count.
    if (device && *record->handle) {
        vkFreeMemory(device->backend->device, *record->handle, &device->backend->callbacks);
        count_allocation(device, -1);
    }
    if (device) kiln__free_unshared(record->host_block, host_block_span(device, record->size)); // after the memory made from it
    record->host_block = nullptr;
    if (device) kiln__device_free(device, record->handle);
    record->handle = nullptr;
    return 1;
}

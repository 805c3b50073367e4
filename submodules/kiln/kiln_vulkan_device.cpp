// kiln_vulkan_device.cpp - device initialisation in its whole order, the logical device with
// its features, extensions and queues, the queue families by capability, the device backend's
// life, timeline semaphores and the device-level waits.
//
// Index
//   [SECTION] Device backend
//   [SECTION] Initialisation
//   [SECTION] Queue family table
//   [SECTION] Logical device
//   [SECTION] Queue backends
//   [SECTION] Recreation
//   [SECTION] Timelines and waits
//   [SECTION] Depth format
#include "kiln_vulkan.h"
#include "kiln_pipeline_internal.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <vector>

//-----------------------------------------------------------------------------
// [SECTION] Device backend
//-----------------------------------------------------------------------------

kiln_device_backend *kiln__vk_new_device_backend(kiln_device *device)
{
    auto *backend = (kiln_device_backend *)kiln__device_allocate(device, sizeof(kiln_device_backend));
    if (!backend) return nullptr;
    // Zeroed handles are what the teardown relies on: it tests each one before destroying it, so a
    // device that failed halfway through initialisation can still be taken down.
    memset(backend, 0, sizeof(*backend));
    // The callbacks carry the device as their owner and live inside the backend. They are passed
    // to the Vulkan create and destroy calls below, so the backend must stay allocated until the
    // last of those has run.
    kiln__vk_host_callbacks<kiln_device>::fill(&backend->callbacks, device);
    return backend;
}

// Tears down from the inside out: objects of the logical device, the debug messenger, the device,
// the instance, and last the backend holding the callbacks. Queue command pools, semaphores and
// other children of the device must be gone before this, as Vulkan requires. A missing backend
// counts as success.
uint32_t kiln__vk_destroy_device_backend(kiln_device *device)
{
    kiln_device_backend *backend = device->backend;
    if (!backend) return 1;
    const VkAllocationCallbacks *callbacks = &backend->callbacks;
    if (backend->device) {
        if (backend->pipeline_cache) vkDestroyPipelineCache(backend->device, backend->pipeline_cache, callbacks);
        backend->pipeline_cache = VK_NULL_HANDLE;
        kiln__vk_destroy_render_pass_cache(device);
    }
    if (backend->messenger) {
        // The messenger belongs to an extension, so its destroy function has to be looked up
        // through the instance, and this must happen while the instance still exists.
        auto destroy = (PFN_vkDestroyDebugUtilsMessengerEXT)vkGetInstanceProcAddr(backend->instance,
                                                                                 "vkDestroyDebugUtilsMessengerEXT");
        if (destroy) destroy(backend->instance, backend->messenger, callbacks);
        backend->messenger = VK_NULL_HANDLE;
    }
    if (backend->device) vkDestroyDevice(backend->device, callbacks);
    if (backend->instance) vkDestroyInstance(backend->instance, callbacks);
    kiln__vk_release_shader_compiler(backend);
    kiln__device_free(device, backend->queue_family_properties);
    kiln__device_free(device, backend);
    device->backend = nullptr;
    return 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Initialisation
//-----------------------------------------------------------------------------

namespace {

// Starts with an empty cache, as no initial data is given. First initialisation and recreation
// both use it, once the logical device exists.
uint32_t create_pipeline_cache(kiln_device *device)
{
    kiln_device_backend *backend = device->backend;
    VkPipelineCacheCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    kiln__vk_stamp_device_tag(device, KILN_TAG_PIPELINE_CACHE);
    backend->last_result = vkCreatePipelineCache(backend->device, &info, &backend->callbacks, &backend->pipeline_cache);
    if (backend->last_result != VK_SUCCESS) {
        backend->pipeline_cache = VK_NULL_HANDLE;
        kiln__vk_report(device, backend->last_result, __LINE__);
        return 0;
    }
    return 1;
}

} // namespace

// The order is fixed because each step reads what the previous one stored: the instance finds the
// physical device, whose support is checked before a logical device is made from it. A failing
// step returns 0 and leaves earlier objects in the backend, where kiln__vk_destroy_device_backend
// can find them. The debug messenger's result is not checked, so its absence does not stop
// start-up.
uint32_t kiln__vk_initialise_device(kiln_device *device)
{
    if (!device->backend) return 0;
    if (!kiln__vk_create_instance(device)) return 0;
    kiln__vk_create_debug_messenger(device);
    if (!kiln__vk_pick_physical_device(device)) return 0;
    if (!device->ops->print_compatibility_report(device)) return 0;
    if (!kiln__vk_create_logical_device(device)) return 0;

    kiln_device_backend *backend = device->backend;
    // The multiview limit is not part of the core limits, so the 1.1 structure is chained in and
    // both are read with one query. These limits belong to the physical device, which is why
    // recreation does not read them again.
    VkPhysicalDeviceVulkan11Properties properties11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_PROPERTIES};
    VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    properties.pNext = &properties11;
    vkGetPhysicalDeviceProperties2(backend->physical_device, &properties);
    device->max_image_dimension_2d = properties.properties.limits.maxImageDimension2D;
    device->max_multiview_view_count = properties11.maxMultiviewViewCount;

    return create_pipeline_cache(device);
}

//-----------------------------------------------------------------------------
// [SECTION] Queue family table
//-----------------------------------------------------------------------------

bool kiln__build_queue_family_table(kiln_allocator *allocator, kiln_queue_family_table *table)
{
    // Masks 1 to 7 cover each non-empty combination of graphics (1), compute (2) and transfer (4).
    // With families of masks 7, 6 and 4, the list for transfer holds 4, 6, 7, the list for compute
    // holds 6, 7, and the list for graphics holds only 7.
    for (uint32_t mask = 1; mask < 8; ++mask) {
        uint32_t count = 0;
        // The first pass only counts, so that the list can be allocated at its exact size.
        // Families without a record, which the logical device code skips, are null in by_index and
        // have to be tested for in both passes.
        for (uint32_t i = 0; i < table->family_count; ++i) {
            kiln_queue_family *family = table->by_index[i];
            if (family && (family->mask & mask) == mask) ++count;
        }
        // The count doubles as the write position in the second pass, so it must start at zero. A
        // combination that no family offers keeps a null list and a zero count, and that is not an
        // error.
        table->by_mask_count[mask] = 0;
        table->by_mask[mask] = nullptr;
        if (!count) continue;
        auto **list = (kiln_queue_family **)kiln__allocator_allocate_or_grow(allocator, count * sizeof(void *));
        if (!list) return false;
        for (uint32_t i = 0; i < table->family_count; ++i) {
            kiln_queue_family *family = table->by_index[i];
            if (family && (family->mask & mask) == mask) list[table->by_mask_count[mask]++] = family;
        }
        // The most specialised family first, so transfer and compute work reach dedicated
        // queues when the device has them; family order breaks ties.
        std::stable_sort(list, list + count, [](const kiln_queue_family *a, const kiln_queue_family *b) {
            // Fewer capability bits means more specialised: a transfer-only family (one bit) comes
            // before compute with transfer (two), and the general family (three) comes last.
            return std::popcount(a->mask) < std::popcount(b->mask);
        });
        table->by_mask[mask] = list;
    }
    return true;
}

// Returns null when the index has no name, which register_family_name also uses as its test for
// duplicates.
const char *kiln__queue_family_name(const kiln_queue_family_table *table, uint32_t family_index)
{
    if (!table) return nullptr;
    for (uint32_t i = 0; i < table->name_count; ++i)
        if (table->names[i].family_index == family_index) return table->names[i].name;
    return nullptr;
}

namespace {

void register_family_name(kiln_allocator *allocator, kiln_queue_family_table *table, uint32_t family_index,
                          const char *name)
{
    // The first name registered for an index stays; later ones are ignored.
    if (kiln__queue_family_name(table, family_index)) return;
    if (table->name_count == table->name_capacity) {
        // Capacity goes 0, 4, 8, 16. The table's pointer and capacity change only after the
        // reallocation has succeeded, and if it fails the name is dropped without an error.
        uint32_t capacity = table->name_capacity ? table->name_capacity * 2 : 4;
        auto *names = (kiln_queue_family_table::name_entry *)kiln__allocator_reallocate_or_grow(
            allocator, table->names, capacity * sizeof(*table->names));
        if (!names) return;
        table->names = names;
        table->name_capacity = capacity;
    }
    uint32_t at = 0;
    while (at < table->name_count && table->names[at].family_index < family_index) ++at;
    // Opens a gap at the insertion point to keep entries in ascending family order. Adding index 1
    // to 0, 2, 5 moves 2 and 5 up by one. VK_QUEUE_FAMILY_IGNORED is the largest 32-bit value, so
    // it sorts last.
    memmove(table->names + at + 1, table->names + at, (table->name_count - at) * sizeof(*table->names));
    table->names[at] = {family_index, name};
    ++table->name_count;
}

} // namespace

// Builds a comma-separated list in the caller's buffer and returns that buffer, so the text lives
// only as long as the buffer does. Flags of 7 give "GRAPHICS, COMPUTE, TRANSFER". The buffer must
// hold at least one character, since the terminator is written before anything else.
const char *kiln__vk_queue_flags_text(VkQueueFlags flags, char *out, size_t out_size)
{
    static const char *const names[] = {"GRAPHICS",     "COMPUTE",      "TRANSFER",     "SPARSE BINDING",
                                        "PROTECTED",    "VIDEO_DECODE", "VIDEO_ENCODE", "OPTICAL_FLOW"};
    // Matched to the names by position, so both arrays must grow together. A set bit that is not
    // listed here prints as an unknown flag instead of being dropped.
    static const VkQueueFlags bits[] = {VK_QUEUE_GRAPHICS_BIT,         VK_QUEUE_COMPUTE_BIT,
                                        VK_QUEUE_TRANSFER_BIT,         VK_QUEUE_SPARSE_BINDING_BIT,
                                        VK_QUEUE_PROTECTED_BIT,        VK_QUEUE_VIDEO_DECODE_BIT_KHR,
                                        0x40 /* video encode */,       VK_QUEUE_OPTICAL_FLOW_BIT_NV};
    out[0] = 0;
    if (!flags) {
        snprintf(out, out_size, "NONE");
        return out;
    }
    size_t used = 0;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        VkQueueFlags flag = 1u << bit;
        if (!(flags & flag)) continue;
        const char *name = "Unknown Queue Flag";
        for (size_t i = 0; i < sizeof(bits) / sizeof(bits[0]); ++i)
            if (bits[i] == flag) name = names[i];
        int written = snprintf(out + used, out_size - used, "%s%s", used ? ", " : "", name);
        // snprintf returns the length it wanted, so a result that reaches the remaining space
        // means the text was cut. It is already terminated at that point, and stopping keeps the
        // next subtraction from going below zero.
        if (written < 0 || (size_t)written >= out_size - used) break;
        used += (size_t)written;
    }
    return out;
}

//-----------------------------------------------------------------------------
// [SECTION] Logical device
//-----------------------------------------------------------------------------

namespace {

// Runs after vkCreateDevice, since command pools, semaphores and queue handles come from the
// logical device. It returns at the first failure and leaves the finished queues in the table for
// the caller's clean-up.
bool create_queues(kiln_device *device)
{
    kiln_device_backend *backend = device->backend;
    kiln_queue_family_table *table = device->queue_families;
    for (uint32_t f = 0; f < table->family_count; ++f) {
        kiln_queue_family *family = table->by_index[f];
        if (!family) continue;
        family->queues = (kiln_queue *)kiln__allocator_allocate_or_grow(device->allocator,
                                                                        family->queue_count * sizeof(kiln_queue));
        if (!family->queues) return false;
        // Queues not reached before a failure keep null backends and timelines, which
        // kiln__vk_destroy_queue_command_pool and kiln__vk_destroy_timeline_semaphore both accept.
        memset(family->queues, 0, family->queue_count * sizeof(kiln_queue));
        for (uint32_t j = 0; j < family->queue_count; ++j) {
            kiln_queue *queue = &family->queues[j];
            queue->id = KILN_OBJECT_ID(KILN_OBJECT_QUEUE);
            queue->family_index = f;
            queue->family = family;
            queue->device = device;
            queue->index = j;
            queue->backend = device->ops->create_queue_backend(device, f);
            if (!queue->backend) return false;
            queue->timeline.id = KILN_OBJECT_ID(KILN_OBJECT_EXECUTION_TIMELINE);
            queue->timeline.device = device;
            if (!device->ops->create_timeline_semaphore(device, &queue->timeline)) return false;
            // Valid for each j because the device was created with the family's full queue count.
            // The handle belongs to the device and is never destroyed on its own.
            vkGetDeviceQueue(backend->device, f, j, &queue->backend->queue);
        }
    }
    return true;
}

// A failed query counts as the extension not being offered, so callers go without the feature
// instead of failing.
bool offers_extension(VkPhysicalDevice physical_device, const char *name)
{
    uint32_t count = 0;
    if (vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &count, nullptr) != VK_SUCCESS) return false;
    std::vector<VkExtensionProperties> extensions(count);
    // Only negative results are errors. VK_INCOMPLETE is positive and still leaves count valid
    // entries, which are searched as usual.
    if (count && vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &count, extensions.data()) < 0)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!strcmp(extensions[i].extensionName, name)) return true;
    return false;
}

// The extension is checked first because its feature structure may be chained into the query only
// when the device knows it. Having the extension is not enough, as nullDescriptor is a separate
// feature bit within it.
bool offers_null_descriptor(VkPhysicalDevice physical_device)
{
    if (!offers_extension(physical_device, VK_EXT_ROBUSTNESS_2_EXTENSION_NAME)) return false;
    VkPhysicalDeviceRobustness2FeaturesEXT robustness2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    features.pNext = &robustness2;
    vkGetPhysicalDeviceFeatures2(physical_device, &features);
    return robustness2.nullDescriptor == VK_TRUE;
}

// Prefers the core name and falls back to the extension alias. by_core is only ever cleared, so
// one flag passed through several calls stays true only if every function was found under its core
// name.
template <typename T> T load_device_proc(VkDevice device, const char *core, const char *alias, bool *by_core)
{
    auto proc = vkGetDeviceProcAddr(device, core);
    if (proc) return (T)proc;
    *by_core = false;
    return alias ? (T)vkGetDeviceProcAddr(device, alias) : nullptr;
}

} // namespace

// Used for first creation and for recreation. On entry, memory_budget and dynamic_rendering in the
// backend say what the physical device offers; on the way through they are overwritten with what
// was enabled, so they must be filled again before another call. Returning 0 can leave a partly
// filled queue table, or even a live device, for the caller to take down.
uint32_t kiln__vk_create_logical_device(kiln_device *device)
{
    kiln_device_backend *backend = device->backend;
    kiln_allocator *allocator = device->allocator;

    // 1. Families.
    uint32_t family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(backend->physical_device, &family_count, nullptr);
    backend->queue_family_properties = (VkQueueFamilyProperties *)kiln__allocator_allocate_or_grow(
        allocator, (family_count ? family_count : 1) * sizeof(VkQueueFamilyProperties));
    auto *table = (kiln_queue_family_table *)kiln__allocator_allocate_or_grow(allocator, sizeof(kiln_queue_family_table));
    if (!backend->queue_family_properties || !table) {
        kiln__device_free(device, table);
        return 0;
    }
    vkGetPhysicalDeviceQueueFamilyProperties(backend->physical_device, &family_count,
                                             backend->queue_family_properties);
    backend->queue_family_property_count = family_count;
    memset(table, 0, sizeof(*table));
    // Attached to the device early, so whatever is built after this point can be reached from the
    // device if a later step fails.
    device->queue_families = table;
    table->family_count = family_count;
    table->by_index = (kiln_queue_family **)kiln__allocator_allocate_or_grow(
        allocator, (family_count ? family_count : 1) * sizeof(void *));
    if (!table->by_index) return 0;
    memset(table->by_index, 0, (family_count ? family_count : 1) * sizeof(void *));

    // 2-3. Log the families; one record and one create info per usable family.
    kiln__log(device, KILN_MSG_ITERATE_QUEUES);
    // Create infos and priorities come from the scratch allocator and must stay untouched until
    // vkCreateDevice has read them; the allocator is reset only at the end of a successful run.
    auto *queue_infos = (VkDeviceQueueCreateInfo *)kiln__linear_allocate(
        &device->scratch, (family_count ? family_count : 1) * sizeof(VkDeviceQueueCreateInfo));
    if (!queue_infos) return 0;
    uint32_t queue_info_count = 0;
    bool has_graphics = false;
    for (uint32_t f = 0; f < family_count; ++f) {
        const VkQueueFamilyProperties &props = backend->queue_family_properties[f];
        char text[256];
        kiln__log(device, KILN_MSG_QUEUE_FAMILY, (int)f, kiln__vk_queue_flags_text(props.queueFlags, text, sizeof(text)),
                  (int)props.queueCount);
        // Keeps the graphics, compute and transfer bits. A family with flags 0x24 (video decode
        // and transfer) becomes mask 4 and is used for transfer, while one with only sparse
        // binding, 8, becomes 0 and is skipped.
        uint32_t mask = props.queueFlags & 7;
        if (!mask || props.queueCount == 0) continue;
        auto *family = (kiln_queue_family *)kiln__allocator_allocate_or_grow(allocator, sizeof(kiln_queue_family));
        if (!family) return 0;
        memset(family, 0, sizeof(*family));
        family->family_index = f;
        family->mask = mask;
        family->queue_count = props.queueCount;
        family->free_count = props.queueCount;
        // Indexed by Vulkan's own family number, with null left for skipped families, so family
        // numbers can be used as indices elsewhere.
        table->by_index[f] = family;
        if (mask & KILN_QUEUE_GRAPHICS) has_graphics = true;

        auto *priorities = (float *)kiln__linear_allocate(&device->scratch, props.queueCount * sizeof(float));
        if (!priorities) return 0;
        // Vulkan wants one priority per requested queue. Equal values give no queue preference
        // over another in the same family.
        for (uint32_t q = 0; q < props.queueCount; ++q) priorities[q] = 1.0f;
        // The create infos are packed while the families may have gaps, hence the separate
        // counter. If family 1 is skipped, entries 0 and 1 name families 0 and 2.
        VkDeviceQueueCreateInfo &info = queue_infos[queue_info_count++];
        info = {VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        info.queueFamilyIndex = f;
        info.queueCount = props.queueCount;
        info.pQueuePriorities = priorities;
    }
    if (!kiln__build_queue_family_table(allocator, table)) return 0;

    // 4-5.
    if (!has_graphics) {
        kiln__log(device, KILN_MSG_NO_GRAPHICS_QUEUE);
        return 0;
    }
    register_family_name(allocator, table, VK_QUEUE_FAMILY_IGNORED, "Ignored");

    // 6. Opt-in features.
    const uint32_t opt_in_bits = 0xF00;
    // Bits 8 to 11 must be asked for, while 0x10FF marks those enabled whenever supported. With
    // capabilities 0x13FF and a request of 0x500, bit 0x400 is logged as missing and 0x11FF is
    // enabled. A missing opt-in feature does not stop creation.
    uint32_t unsupported = device->requested_features & opt_in_bits & ~device->capability_flags;
    if (unsupported) kiln__log(device, KILN_MSG_OPT_IN_MISSING, unsupported);
    device->enabled_features = device->capability_flags & ((device->requested_features & opt_in_bits) | 0x10FF);
    uint32_t enabled = device->enabled_features;

    // 7. Core features.
    const VkPhysicalDeviceFeatures &supported = backend->supported_features;
    VkPhysicalDeviceFeatures core{};
    // These four are requested without looking at support, as bindless tables are indexed at run
    // time. A device lacking one makes vkCreateDevice fail.
    core.shaderUniformBufferArrayDynamicIndexing = VK_TRUE;
    core.shaderSampledImageArrayDynamicIndexing = VK_TRUE;
    core.shaderStorageBufferArrayDynamicIndexing = VK_TRUE;
    core.shaderStorageImageArrayDynamicIndexing = VK_TRUE;
    core.multiDrawIndirect = (enabled & KILN_FEATURE_MULTI_DRAW_INDIRECT) != 0;
    core.imageCubeArray = (enabled & KILN_FEATURE_CUBE_ARRAY) != 0;
    core.samplerAnisotropy = (enabled & KILN_FEATURE_ANISOTROPY) != 0;
    core.fillModeNonSolid = (enabled & KILN_FEATURE_WIREFRAME) != 0;
    core.tessellationShader = (enabled & KILN_FEATURE_TESSELLATION) != 0;
    core.geometryShader = (enabled & KILN_FEATURE_GEOMETRY_SHADER) != 0;
    core.shaderInt64 = (enabled & KILN_FEATURE_SHADER_INT64) != 0;
    core.fragmentStoresAndAtomics = (enabled & KILN_FEATURE_FRAGMENT_STORES) != 0;
    // Writing a point size from these stages means nothing unless one of them is enabled, so it
    // follows both the stage features and the device's support.
    core.shaderTessellationAndGeometryPointSize =
        (core.tessellationShader || core.geometryShader) && supported.shaderTessellationAndGeometryPointSize;

    // 8. Vulkan 1.1 and 1.2 features, synchronization2.
    const VkPhysicalDeviceVulkan12Features &s12 = backend->supported_features12;
    VkPhysicalDeviceVulkan12Features f12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    // The block down to timelineSemaphore is required outright: bindless layouts use partial
    // binding and update after bind, and each queue has a timeline. What follows is copied from
    // the supported features or taken from the enabled bits, so lack of it does not fail creation.
    f12.descriptorBindingPartiallyBound = VK_TRUE;
    f12.runtimeDescriptorArray = VK_TRUE;
    f12.descriptorBindingSampledImageUpdateAfterBind = VK_TRUE;
    f12.descriptorBindingStorageImageUpdateAfterBind = VK_TRUE;
    f12.descriptorBindingStorageBufferUpdateAfterBind = VK_TRUE;
    f12.timelineSemaphore = VK_TRUE;
    // kiln__vk_create_descriptor_set_layout decides its uniform buffer flag from the same
    // supported bit, so a layout never asks for an update mode that was left disabled here.
    f12.descriptorBindingUniformBufferUpdateAfterBind = s12.descriptorBindingUniformBufferUpdateAfterBind;
    f12.descriptorBindingUniformTexelBufferUpdateAfterBind = s12.descriptorBindingUniformTexelBufferUpdateAfterBind;
    f12.descriptorBindingStorageTexelBufferUpdateAfterBind = s12.descriptorBindingStorageTexelBufferUpdateAfterBind;
    f12.descriptorBindingVariableDescriptorCount = s12.descriptorBindingVariableDescriptorCount;
    f12.samplerMirrorClampToEdge = s12.samplerMirrorClampToEdge;
    f12.hostQueryReset = s12.hostQueryReset;
    f12.shaderSampledImageArrayNonUniformIndexing = (enabled & KILN_FEATURE_NONUNIFORM_SAMPLED_IMAGE) != 0;
    f12.shaderStorageImageArrayNonUniformIndexing = (enabled & KILN_FEATURE_NONUNIFORM_STORAGE_IMAGE) != 0;
    f12.shaderStorageBufferArrayNonUniformIndexing = (enabled & KILN_FEATURE_NONUNIFORM_STORAGE_BUFFER) != 0;
    f12.shaderUniformBufferArrayNonUniformIndexing = (enabled & KILN_FEATURE_NONUNIFORM_UNIFORM_BUFFER) != 0;
    f12.bufferDeviceAddress = (enabled & KILN_FEATURE_BUFFER_DEVICE_ADDRESS) != 0;
    VkPhysicalDeviceVulkan11Features f11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
    f11.multiview = backend->supported_features11.multiview;
    VkPhysicalDeviceSynchronization2Features sync2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES};
    sync2.synchronization2 = VK_TRUE;

    // 9. Extensions.
    const char *extensions[6];
    // Six entries are the most this function can add: swapchain, synchronization2, memory budget,
    // robustness2, external host memory and dynamic rendering. Another optional extension needs a
    // larger array.
    uint32_t extension_count = 0;
    extensions[extension_count++] = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    if (backend->sync2_from_extension) extensions[extension_count++] = VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME;
    // The offered value is saved and the field cleared first, so that afterwards it is set only if
    // the budget was both requested and available.
    bool budget_offered = backend->memory_budget != 0;
    backend->memory_budget = 0;
    if (device->flags & KILN_DEVICE_MEMORY_BUDGET) {
        if (budget_offered) {
            extensions[extension_count++] = VK_EXT_MEMORY_BUDGET_EXTENSION_NAME;
            backend->memory_budget = 1;
            kiln__log(device, KILN_MSG_BUDGET_ENABLED);
        } else {
            kiln__log(device, KILN_MSG_BUDGET_MISSING, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
        }
    }

    // A released bindless slot is emptied when the device allows null descriptors: a slot left
    // naming an old view keeps that image reachable from every shader using the binding.
    VkPhysicalDeviceRobustness2FeaturesEXT robustness2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
    // The descriptor writes read this field to decide whether a slot may be emptied, so it must
    // match what is enabled on the device.
    backend->null_descriptor = offers_null_descriptor(backend->physical_device);
    if (backend->null_descriptor) {
        extensions[extension_count++] = VK_EXT_ROBUSTNESS_2_EXTENSION_NAME;
        robustness2.nullDescriptor = VK_TRUE;
    }

    // A device whose memory is the host's hands out fresh small pages for every allocation, and
    // the first touch of each costs more than copying into it: where host blocks can be imported,
    // large images and staging blocks take blocks of kiln's own on huge pages instead.
    backend->host_pointer_properties = nullptr;
    // Cleared first because recreation passes through here again, and values from the earlier
    // device must not survive if importing is no longer possible.
    backend->host_import_alignment = 0;
    bool host_memory = backend->properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU &&
                       offers_extension(backend->physical_device, VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME);
    if (host_memory) {
        VkPhysicalDeviceExternalMemoryHostPropertiesEXT host{
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_MEMORY_HOST_PROPERTIES_EXT};
        VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        properties.pNext = &host;
        vkGetPhysicalDeviceProperties2(backend->physical_device, &properties);
        backend->host_import_alignment = host.minImportedHostPointerAlignment;
        // Accepts only a non-zero power of two. 4096 & 4095 is 0 and passes, whereas 6144 & 6143
        // leaves 4096 and turns importing off.
        host_memory = backend->host_import_alignment && !(backend->host_import_alignment & (backend->host_import_alignment - 1));
        if (host_memory) extensions[extension_count++] = VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME;
    }

    // 10. Dynamic rendering or the render-pass fallback.
    bool dynamic_rendering = backend->dynamic_rendering && !(device->flags & KILN_DEVICE_NO_DYNAMIC_RENDERING);
    // Filled in either way, but chained and backed by its extension only when dynamic rendering is
    // in use; Vulkan does not allow the structure of an extension that is not enabled.
    VkPhysicalDeviceDynamicRenderingFeatures rendering{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES};
    rendering.dynamicRendering = VK_TRUE;
    if (dynamic_rendering) {
        extensions[extension_count++] = VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME;
        kiln__log(device, KILN_MSG_DYNAMIC_RENDERING_ON);
    } else {
        kiln__log(device, KILN_MSG_DYNAMIC_RENDERING_OFF);
        device->flags |= KILN_DEVICE_LEGACY_RENDER_PASSES;
    }
    // From here the field means in use, no longer merely offered. kiln__vk_recreate_device works
    // out the offered value again for this reason.
    backend->dynamic_rendering = dynamic_rendering;

    // 11. Chain: 1.2, dynamic rendering, synchronization2, 1.1.
    void **tail = &f12.pNext;
    // tail points at the pNext to be filled next, so optional structures can be left out without
    // breaking the chain. With both present it runs f12, rendering, robustness2, sync2, f11; with
    // neither, f12 leads straight to sync2.
    if (dynamic_rendering) {
        *tail = &rendering;
        tail = &rendering.pNext;
    }
    if (backend->null_descriptor) {
        *tail = &robustness2;
        tail = &robustness2.pNext;
    }
    *tail = &sync2;
    sync2.pNext = &f11;

    VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    info.pNext = &f12;
    info.queueCreateInfoCount = queue_info_count;
    info.pQueueCreateInfos = queue_infos;
    info.enabledExtensionCount = extension_count;
    info.ppEnabledExtensionNames = extensions;
    // Core features go in through this pointer, so a VkPhysicalDeviceFeatures2 must not be added
    // to the chain as well; Vulkan allows only one of the two.
    info.pEnabledFeatures = &core;
    const char *layers[] = {KILN_VALIDATION_LAYER_NAME};
    if (device->flags & KILN_DEVICE_VALIDATION) {
        info.enabledLayerCount = 1;
        info.ppEnabledLayerNames = layers;
    }

    // 12.
    kiln__log(device, KILN_MSG_CREATING_DEVICE);
    kiln__vk_stamp_device_tag(device, KILN_TAG_LOGICAL_DEVICE);
    backend->last_result = vkCreateDevice(backend->physical_device, &info, &backend->callbacks, &backend->device);
    if (backend->last_result != VK_SUCCESS) kiln__vk_report(device, backend->last_result, __LINE__);
    if (!backend->device) return 0;

    // 13. Entry points.
    if (dynamic_rendering) {
        // Looked up under the KHR names because the extension was enabled above, whether or not
        // the device also has these functions in core.
        backend->cmd_begin_rendering =
            (PFN_vkCmdBeginRenderingKHR)vkGetDeviceProcAddr(backend->device, "vkCmdBeginRenderingKHR");
        backend->cmd_end_rendering =
            (PFN_vkCmdEndRenderingKHR)vkGetDeviceProcAddr(backend->device, "vkCmdEndRenderingKHR");
    } else {
        backend->cmd_begin_rendering = nullptr;
        backend->cmd_end_rendering = nullptr;
        // With no rendering entry points to call, the device's operation table is switched to the
        // render pass path, so this has to happen before anything is recorded through it.
        kiln__vk_use_render_pass_fallback(device->ops);
    }
    if (host_memory)
        backend->host_pointer_properties = (PFN_vkGetMemoryHostPointerPropertiesEXT)vkGetDeviceProcAddr(
            backend->device, "vkGetMemoryHostPointerPropertiesEXT");
    bool by_core = true;
    backend->cmd_pipeline_barrier2 = load_device_proc<PFN_vkCmdPipelineBarrier2>(
        backend->device, "vkCmdPipelineBarrier2", "vkCmdPipelineBarrier2KHR", &by_core);
    backend->queue_submit2 =
        load_device_proc<PFN_vkQueueSubmit2>(backend->device, "vkQueueSubmit2", "vkQueueSubmit2KHR", &by_core);
    backend->cmd_write_timestamp2 = load_device_proc<PFN_vkCmdWriteTimestamp2>(
        backend->device, "vkCmdWriteTimestamp2", "vkCmdWriteTimestamp2KHR", &by_core);
    // Barriers and submission cannot work without these two, so their absence fails creation. The
    // timestamp function is not part of the test and may stay null.
    if (!backend->cmd_pipeline_barrier2 || !backend->queue_submit2) {
        kiln__log(device, KILN_MSG_SYNC2_MISSING);
        return 0;
    }
    kiln__log(device, KILN_MSG_SYNC2_RESOLVED, by_core ? "core" : "KHR aliases");

    // 14. Queues; a queue without its pool or its timeline fails creation.
    if (!create_queues(device)) return 0;

    // 15.
    kiln__reset_linear_allocator(&device->scratch);
    // Success is reported only after the queues are ready and the scratch memory behind the create
    // infos has been given back.
    return 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Queue backends
//-----------------------------------------------------------------------------

kiln_queue_backend *kiln__vk_create_queue_backend(kiln_device *device, uint32_t family_index)
{
    // Each queue gets its own command pool, so recording for one queue does not have to be
    // synchronised with another's use of the same pool.
    kiln_device_backend *backend = device->backend;
    auto *queue = (kiln_queue_backend *)kiln__device_allocate(device, sizeof(kiln_queue_backend));
    if (!queue) return nullptr;
    memset(queue, 0, sizeof(*queue));
    VkCommandPoolCreateInfo info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // A pool serves a single family, so its command buffers can be submitted only to queues of
    // that family. No flags are set, which means that command buffers are reset through the whole
    // pool and not one by one.
    info.queueFamilyIndex = family_index;
    kiln__vk_stamp_device_tag(device, KILN_TAG_QUEUE_COMMAND_POOL);
    backend->last_result = vkCreateCommandPool(backend->device, &info, &backend->callbacks, &queue->command_pool);
    if (backend->last_result != VK_SUCCESS) {
        kiln__vk_report(device, backend->last_result, __LINE__);
        kiln__device_free(device, queue);
        return nullptr;
    }
    return queue;
}

// Must run before the logical device is destroyed for the pool to be released properly. Without a
// device the Vulkan call is skipped and only the host record is freed.
void kiln__vk_destroy_queue_command_pool(kiln_device *device, kiln_queue *queue)
{
    if (!queue || !queue->backend) return;
    kiln_device_backend *backend = device->backend;
    if (queue->backend->command_pool && backend && backend->device)
        vkDestroyCommandPool(backend->device, queue->backend->command_pool, &backend->callbacks);
    kiln__device_free(device, queue->backend);
    queue->backend = nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Recreation
//-----------------------------------------------------------------------------

uint32_t kiln__vk_recreate_device(kiln_device *device)
{
    // Replaces the logical device while keeping the instance, the messenger and the chosen
    // physical device. Everything made from the old device is taken down first, in the reverse of
    // its creation order, and is then built again.
    kiln_device_backend *backend = device->backend;
    if (!backend || !backend->device) return 0;
    // The GPU may still be using the resources and pools released next, and Vulkan forbids
    // destroying them while in use.
    kiln_WaitForIdleDevice(device);
    kiln__release_device_resources(device);
    if (backend->pipeline_cache) vkDestroyPipelineCache(backend->device, backend->pipeline_cache, &backend->callbacks);
    backend->pipeline_cache = VK_NULL_HANDLE;
    kiln__vk_destroy_render_pass_cache(device);

    // Command pools and timeline semaphores are children of the device, and their destroy
    // functions skip the Vulkan call once backend->device is null, so the queues go before the
    // device does.
    kiln__release_device_queues(device);
    kiln__device_free(device, backend->queue_family_properties);
    backend->queue_family_properties = nullptr;
    backend->queue_family_property_count = 0;
    vkDestroyDevice(backend->device, &backend->callbacks);
    // The other clean-up functions test this handle, so clearing it keeps them off the destroyed
    // device if the new one cannot be created.
    backend->device = VK_NULL_HANDLE;

    // The capability flags decide dynamic rendering again from what the device offers.
    kiln_physical_device_info info;
    kiln__vk_describe_physical_device(backend->physical_device, &info);
    backend->dynamic_rendering = info.has_dynamic_rendering_extension && info.dynamic_rendering.dynamicRendering;
    backend->memory_budget = info.has_memory_budget_extension;
    if (!kiln__vk_create_logical_device(device)) return 0;
    if (!create_pipeline_cache(device)) return 0;
    // A device without stores has nothing to restore and succeeds as it is; otherwise the result
    // depends on kiln__restore_device_resources.
    return device->stores && !kiln__restore_device_resources(device) ? 0u : 1u;
}

//-----------------------------------------------------------------------------
// [SECTION] Timelines and waits
//-----------------------------------------------------------------------------

uint32_t kiln__vk_create_timeline_semaphore(kiln_device *device, kiln_execution_timeline *timeline)
{
    // The handle lives in its own heap slot because the timeline keeps it as an untyped pointer.
    // The timeline is changed only on success, so its backend is never left pointing at freed
    // memory.
    kiln_device_backend *backend = device->backend;
    auto *handle = (VkSemaphore *)kiln__device_allocate(device, sizeof(VkSemaphore));
    if (!handle) return 0;
    *handle = VK_NULL_HANDLE;
    VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
    type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    type.initialValue = 0;
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    info.pNext = &type;
    kiln__vk_stamp_device_tag(device, KILN_TAG_TIMELINE_SEMAPHORE);
    backend->last_result = vkCreateSemaphore(backend->device, &info, &backend->callbacks, handle);
    if (backend->last_result != VK_SUCCESS) {
        kiln__vk_report(device, backend->last_result, __LINE__);
        kiln__device_free(device, handle);
        return 0;
    }
    timeline->backend = handle;
    // Matches the semaphore's initial value, so a wait before any submission finds its target
    // already reached and returns at once.
    timeline->value = 0;
    return 1;
}

// The semaphore must have no pending submissions. Clearing the pointer makes a second call do
// nothing and makes later waits return 2.
void kiln__vk_destroy_timeline_semaphore(kiln_execution_timeline *timeline)
{
    if (!timeline || !timeline->backend) return;
    kiln_device *device = timeline->device;
    kiln_device_backend *backend = device->backend;
    auto *handle = (VkSemaphore *)timeline->backend;
    if (*handle && backend && backend->device) vkDestroySemaphore(backend->device, *handle, &backend->callbacks);
    kiln__device_free(device, handle);
    timeline->backend = nullptr;
}

// Saturates instead of wrapping: 1500 becomes 1500000, and values above 18446744073709551 become
// UINT64_MAX, so a very long timeout cannot turn into a short one.
uint64_t kiln__timeout_us_to_ns(uint64_t timeout_us)
{
    return timeout_us > UINT64_MAX / 1000 ? UINT64_MAX : timeout_us * 1000;
}

// Returns 0 when the value was reached, 1 on timeout, and 2 for a missing timeline or a Vulkan
// error; last_result holds the detail for the last of these. The target is the timeline's value at
// the time of the call, and a timeout of zero only polls.
uint32_t kiln__vk_wait_for_timeline(kiln_execution_timeline *timeline, uint64_t timeout_us)
{
    if (!timeline || !timeline->backend) return 2;
    kiln_device_backend *backend = timeline->device->backend;
    VkSemaphore semaphore = *(VkSemaphore *)timeline->backend;
    VkSemaphoreWaitInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
    info.semaphoreCount = 1;
    info.pSemaphores = &semaphore;
    info.pValues = &timeline->value;
    backend->last_result = vkWaitSemaphores(backend->device, &info, kiln__timeout_us_to_ns(timeout_us));
    if (backend->last_result == VK_SUCCESS) return 0;
    if (backend->last_result == VK_TIMEOUT) return 1;
    return 2;
}

// Having no device means no work to wait for, so that counts as success and the call can be used
// during a partial teardown.
int32_t kiln__vk_device_wait_idle(kiln_device *device)
{
    kiln_device_backend *backend = device->backend;
    if (!backend || !backend->device) return VK_SUCCESS;
    backend->last_result = vkDeviceWaitIdle(backend->device);
    return backend->last_result;
}

//-----------------------------------------------------------------------------
// [SECTION] Depth format
//-----------------------------------------------------------------------------

void kiln__vk_pick_depth_format(kiln_device *device)
{
    // Listed in order of preference, and the first usable one wins: a device offering D24 with
    // stencil and plain D16 gets the former. Pure depth at 32 bits leads, so stencil is not
    // guaranteed in the result.
    static const VkFormat candidates[] = {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D32_SFLOAT_S8_UINT,
                                          VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D16_UNORM,
                                          VK_FORMAT_D16_UNORM_S8_UINT};
    device->depth_format = VK_FORMAT_UNDEFINED;
    for (VkFormat format : candidates) {
        VkFormatProperties properties;
        vkGetPhysicalDeviceFormatProperties(device->backend->physical_device, format, &properties);
        // Support is checked for optimal tiling only, so depth images in this format must be
        // created with that tiling. If no candidate qualifies, the format stays undefined and
        // callers have to handle that.
        if (properties.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) {
            device->depth_format = format;
            return;
        }
    }
}

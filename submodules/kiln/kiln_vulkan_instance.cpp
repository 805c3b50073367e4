// kiln_vulkan_instance.cpp - the first half of device initialisation: the Vulkan instance with
// or without validation, the debug messenger and its message store, physical device selection
// and the device compatibility report.
//
// Index
//   [SECTION] Instance
//   [SECTION] Validation messages
//   [SECTION] Describing physical devices
//   [SECTION] Device selection
//   [SECTION] Compatibility report
#include "kiln_vulkan.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

// Optional observer of validation messages; null means there is none. kiln__vk_debug_callback
// calls it before checking its device pointer, so it also sees messages that arrive without a
// device.
kiln_validation_hook_fn kiln__vk_validation_hook = nullptr;

namespace {

// The debug callback returns on this id before the hook, the log, the break list or the message
// store get to see it.
constexpr int32_t kIgnoredMessageId = 0x675DC32E;
// A message with this id takes the normal path and also prints an extra hint to stdout, whether or
// not console output is enabled.
constexpr int32_t kDescriptorSetMismatchId = 0x215F02CD;

// Unpacks Vulkan's packed version number: patch in bits 0-11, minor in bits 12-21, major in bits
// 22-28. The 0x7F mask keeps the variant bits above the major number out of it. For example
// 4206842 is (1 << 22) + (3 << 12) + 250 and gives 1, 3, 250.
inline void major_minor_patch(uint32_t version, int *major, int *minor, int *patch)
{
    *major = (int)((version >> 22) & 0x7F);
    *minor = (int)((version >> 12) & 0x3FF);
    *patch = (int)(version & 0xFFF);
}

} // namespace

// Marks the device with a fresh serial and a kind for the allocations that follow. The tag is one
// shared field on the device, so it has to be stamped right before the Vulkan create call it
// describes; a later stamp overwrites it.
void kiln__vk_stamp_device_tag(kiln_device *device, uint32_t kind)
{
    device->allocation_tag.serial = kiln__next_allocation_serial(&device->tag_serial);
    device->allocation_tag.kind = kind;
}

// Callers pass their own __LINE__, because taking it in here would give the same line for every
// report.
void kiln__vk_report(kiln_device *device, VkResult result, int line)
{
    kiln__report_vulkan_result(device, result, KILN_VULKAN_SOURCE, line);
}

//-----------------------------------------------------------------------------
// [SECTION] Instance
//-----------------------------------------------------------------------------

void kiln__vk_add_instance_extension(kiln_device *device, const char *name)
{
    // A reference, so that the reserve and the push below update the device's own pointer when the
    // vector gets its first block or has to move.
    kiln_vector<const char *> &list = device->instance_extensions;
    if (!list) list = (const char **)kiln__vector_reserve(device->allocator, nullptr, sizeof(const char *), 8);
    // The pointer is stored, not the characters, so the name has to stay valid until
    // kiln__vk_create_instance has handed the list to Vulkan.
    kiln__vector_push(device->allocator, list, name);
}

// Uses the usual two-call enumeration: first the count, then the data. Returns 1 if the layer is
// installed and 0 if it is not, if there are no layers or if a query fails.
uint32_t kiln__vk_check_validation_layer_support(kiln_device *)
{
    uint32_t count = 0;
    if (vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS || count == 0) return 0;
    std::vector<VkLayerProperties> layers(count);
    // Vulkan errors are negative, while VK_INCOMPLETE is positive. If a layer is added between the
    // two calls, the list is cut short but the entries that were written are still searched.
    if (vkEnumerateInstanceLayerProperties(&count, layers.data()) < 0) return 0;
    for (uint32_t i = 0; i < count; ++i)
        if (strcmp(layers[i].layerName, KILN_VALIDATION_LAYER_NAME) == 0) return 1;
    return 0;
}

namespace {

// Shared by the instance creation chain and the standalone messenger, so both report to the same
// callback with the same filters. The device travels as user data and therefore has to outlive the
// instance and the messenger.
VkDebugUtilsMessengerCreateInfoEXT messenger_info(kiln_device *device)
{
    VkDebugUtilsMessengerCreateInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    // The informational severity is left out of the mask, so messages of that level do not reach
    // the callback.
    info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT |
                           VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                           VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                       VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    info.pfnUserCallback = kiln__vk_debug_callback;
    info.pUserData = device;
    return info;
}

} // namespace

// Creates the instance from the extensions gathered so far, so other code has to call
// kiln__vk_add_instance_extension before this. Returns 0 if the loader is older than Vulkan 1.2 or
// creation fails. A missing validation layer is not a failure: the instance is then made without
// it.
uint32_t kiln__vk_create_instance(kiln_device *device)
{
    kiln_device_backend *backend = device->backend;
    if (device->flags & KILN_DEVICE_VALIDATION) {
        uint32_t supported = kiln__vk_check_validation_layer_support(device);
        kiln__log(device, KILN_MSG_CHECKING_VALIDATION);
        if (!supported) {
            kiln__log(device, KILN_MSG_VALIDATION_MISSING);
            // Clearing the flag turns validation off for the later steps too: the layer and
            // feature chain below are skipped, and kiln__vk_create_debug_messenger creates no
            // messenger.
            device->flags &= ~KILN_DEVICE_VALIDATION;
        }
    }

    // Looked up at run time because a Vulkan 1.0 loader does not have this function. A null
    // pointer is thus the sign of a 1.0 loader, for which the function gives up.
    auto enumerate_version = (PFN_vkEnumerateInstanceVersion)vkGetInstanceProcAddr(nullptr, "vkEnumerateInstanceVersion");
    uint32_t version = 0;
    if (!enumerate_version || enumerate_version(&version) != VK_SUCCESS) {
        kiln__console_warning("%s\n", KILN_MSG_VULKAN10_CONSOLE);
        kiln__log(device, KILN_MSG_VULKAN10_LOG);
        return 0;
    }
    int major, minor, patch;
    major_minor_patch(version, &major, &minor, &patch);
    kiln__log(device, KILN_MSG_API_VERSION, major, minor, patch);
    // Packed versions compare correctly as plain integers, because the major number sits in the
    // highest bits used, then the minor, then the patch.
    if (version < VK_API_VERSION_1_2) {
        kiln__log(device, KILN_MSG_API_TOO_OLD, version);
        return 0;
    }

    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "Kiln";
    app.applicationVersion = 1;
    app.pEngineName = "No Engine";
    app.engineVersion = 1;
    // The requested version is capped at 1.3 even if the loader is newer: a 1.4 loader gives 1.3,
    // and a 1.2 loader with some patch number gives plain 1.2. Device selection later reads the
    // value back from device->api_version.
    app.apiVersion = version >= VK_API_VERSION_1_3 ? VK_API_VERSION_1_3 : VK_API_VERSION_1_2;
    device->api_version = app.apiVersion;

    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &app;

    const char *layers[] = {KILN_VALIDATION_LAYER_NAME};
    // This and the two structures after it are declared outside the validation block because info
    // points at them until vkCreateInstance returns. Inside the block they would be gone by then.
    VkDebugUtilsMessengerCreateInfoEXT messenger = messenger_info(device);
    VkValidationFeatureEnableEXT enables[2] = {VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT,
                                               VK_VALIDATION_FEATURE_ENABLE_BEST_PRACTICES_EXT};
    VkValidationFeaturesEXT features{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
    if (device->flags & KILN_DEVICE_VALIDATION) {
        kiln__vk_add_instance_extension(device, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        info.enabledLayerCount = 1;
        info.ppEnabledLayerNames = layers;
        // The count picks a prefix of enables: 1 turns on synchronization validation alone, 2 adds
        // best practices. The order of the array therefore matters.
        features.enabledValidationFeatureCount = (device->flags & KILN_DEVICE_BEST_PRACTICES) ? 2 : 1;
        features.pEnabledValidationFeatures = enables;
        // A messenger chained to the create info covers vkCreateInstance and vkDestroyInstance
        // themselves, when no standalone messenger can exist.
        features.pNext = &messenger;
        info.pNext = &features;
    }
    // Read after the debug extension was pushed, since a push can change both the count and the
    // address of the list.
    info.enabledExtensionCount = kiln__vector_count(device->instance_extensions);
    info.ppEnabledExtensionNames = device->instance_extensions;
    for (uint32_t i = 0; i < info.enabledExtensionCount; ++i)
        kiln__log(device, KILN_MSG_EXTENSION, device->instance_extensions[i]);

    kiln__vk_stamp_device_tag(device, KILN_TAG_INSTANCE);
    backend->last_result = vkCreateInstance(&info, &backend->callbacks, &backend->instance);
    if (backend->last_result != VK_SUCCESS) {
        // Failure leaves a null handle, so later code can tell that there is no instance.
        backend->instance = VK_NULL_HANDLE;
        return 0;
    }
    kiln__log(device, KILN_MSG_VALIDATING_INSTANCE);
    return 1;
}

// Needs the instance from kiln__vk_create_instance. Failing to get a messenger is reported but
// does not stop initialisation, since the device works without one.
void kiln__vk_create_debug_messenger(kiln_device *device)
{
    kiln_device_backend *backend = device->backend;
    if (device->flags & KILN_DEVICE_VALIDATION) {
        kiln__log(device, KILN_MSG_ENABLING_VALIDATION);
        auto create = (PFN_vkCreateDebugUtilsMessengerEXT)vkGetInstanceProcAddr(backend->instance,
                                                                               "vkCreateDebugUtilsMessengerEXT");
        // The result that stands if the loader does not offer the create function, so that case is
        // reported the same way as a failed call.
        VkResult result = VK_ERROR_EXTENSION_NOT_PRESENT;
        if (create) {
            VkDebugUtilsMessengerCreateInfoEXT info = messenger_info(device);
            kiln__vk_stamp_device_tag(device, KILN_TAG_DEBUG_MESSENGER);
            result = create(backend->instance, &info, &backend->callbacks, &backend->messenger);
        }
        backend->last_result = result;
        if (result != VK_SUCCESS) {
            backend->messenger = VK_NULL_HANDLE;
            kiln__vk_report(device, result, __LINE__);
        }
    }
    // Looked up whether or not validation is on. The pointer can be null if the debug extension is
    // not enabled, so it has to be tested before use.
    backend->set_object_name =
        (PFN_vkSetDebugUtilsObjectNameEXT)vkGetInstanceProcAddr(backend->instance, "vkSetDebugUtilsObjectNameEXT");
}

//-----------------------------------------------------------------------------
// [SECTION] Validation messages
//-----------------------------------------------------------------------------

bool kiln__debugger_attached(void)
{
    FILE *status = fopen("/proc/self/status", "r");
    if (!status) return false;
    char line[256];
    bool traced = false;
    while (fgets(line, sizeof(line), status)) {
        if (strncmp(line, "TracerPid:", 10) == 0) {
            // The offset 10 is the length of "TracerPid:"; atoi skips the tab that follows it.
            traced = atoi(line + 10) != 0;
            break;
        }
    }
    fclose(status);
    return traced;
}

// Keeps one text per message id: the index is sorted by id and maps it to a slot in messages.
// Returns true if a new id was recorded, and false if there is no store, the id is already known
// or an allocation fails. The first text for an id is therefore the one that stays.
bool kiln__vk_store_validation_message(kiln_device *device, int32_t id, const char *text)
{
    kiln_validation_store *store = device->validation;
    if (!store) return false;
    // Validation callbacks can arrive from several threads at once, so the lookup and the
    // insertion have to happen under one lock; otherwise two threads could both miss the same id
    // and add it twice.
    std::lock_guard<std::mutex> guard(store->lock);
    // Going through uint32_t first stops sign extension, so a negative id becomes a key in the
    // upper half of the 32-bit range: -1 becomes 0xFFFFFFFF.
    uint64_t key = (uint64_t)(uint32_t)id;
    uint32_t count = kiln__vector_count(store->index);
    kiln_validation_key *begin = store->index;
    kiln_validation_key *end = begin ? begin + count : begin;
    kiln_validation_key *at =
        std::lower_bound(begin, end, key, [](const kiln_validation_key &k, uint64_t v) { return k.id < v; });
    if (at != end && at->id == key) return false;
    // Kept as an offset because the push into the index further down may move the array and leave
    // the pointer dangling.
    size_t position = (size_t)(at - begin);

    // The layer's text is valid only during the callback, so the store needs a copy of its own.
    kiln_text copy = nullptr;
    if (!kiln__set_text(device->allocator, &copy, text ? text : "")) return false;

    uint32_t slot;
    // A slot from the free list is reused before messages grows, which keeps the slot numbers held
    // in the index stable.
    if (kiln__vector_count(store->free_slots)) {
        slot = store->free_slots[--kiln__vector_header(store->free_slots)->count];
        store->messages[slot] = copy;
    } else {
        slot = kiln__vector_count(store->messages);
        if (!kiln__vector_push(device->allocator, store->messages, copy)) {
            kiln__vector_free(device->allocator, copy);
            return false;
        }
    }
    store->last_slot = slot;

    if (!kiln__vector_push(device->allocator, store->index, kiln_validation_key{})) return false;
    kiln_validation_key *index = store->index;
    uint32_t new_count = kiln__vector_count(index);
    // The push added an empty entry at the end; this shifts the tail up by one to open the gap.
    // With ids 3 and 9 and a new 5, position is 1 and the count is now 3, so one entry (9) moves
    // from 1 to 2 and 5 goes in at 1.
    memmove(index + position + 1, index + position, (new_count - 1 - position) * sizeof(*index));
    index[position] = {key, slot};
    return true;
}

// Frees the texts before the vector that holds their pointers. It takes no lock, so it must not
// run while a validation callback can still reach the store.
void kiln__vk_free_validation_store(kiln_device *device)
{
    kiln_validation_store *store = device->validation;
    if (!store) return;
    for (uint32_t i = 0; i < kiln__vector_count(store->messages); ++i)
        kiln__vector_free(device->allocator, store->messages[i]);
    kiln__vector_release(device->allocator, store->messages);
    kiln__vector_release(device->allocator, store->index);
    kiln__vector_release(device->allocator, store->free_slots);
    // The store holds a std::mutex but its memory comes from the device allocator, so the
    // destructor has to be called by hand before the memory is given back.
    store->~kiln_validation_store();
    kiln__device_free(device, store);
    device->validation = nullptr;
}

// Receives messages from both the instance creation chain and the standalone messenger. The order
// is filter, hook, log, console, break, store. It returns VK_FALSE on each path, which tells the
// layer not to abort the Vulkan call that caused the message.
VKAPI_ATTR VkBool32 VKAPI_CALL kiln__vk_debug_callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                       VkDebugUtilsMessageTypeFlagsEXT,
                                                       const VkDebugUtilsMessengerCallbackDataEXT *data,
                                                       void *user_data)
{
    kiln_device *device = (kiln_device *)user_data;
    int32_t id = data ? data->messageIdNumber : 0;
    const char *text = data && data->pMessage ? data->pMessage : "";
    if (id == kIgnoredMessageId) return VK_FALSE;
    if (kiln__vk_validation_hook) kiln__vk_validation_hook(id, severity, text);
    if (!device) return VK_FALSE;

    kiln__log(device, KILN_MSG_VALIDATION_LINE, text);
    if (device->flags & KILN_DEVICE_VALIDATION_CONSOLE) {
        printf("%s\n", data && data->pMessageIdName ? data->pMessageIdName : "");
        printf(KILN_MSG_VALIDATION_CONSOLE, text, id);
        printf("-------------------------------------------------------\n");
    }
    if (id == kDescriptorSetMismatchId) printf("%s\n", KILN_MSG_DESCRIPTOR_SET_HINT);

    for (uint32_t i = 0; i < kiln__vector_count(device->break_ids); ++i) {
        if (device->break_ids[i] == id) {
            // SIGTRAP ends the process by default if no debugger catches it, hence the check
            // first.
            if (kiln__debugger_attached()) raise(SIGTRAP);
            break;
        }
    }
    if (device->flags & KILN_DEVICE_COLLECT_VALIDATION) kiln__vk_store_validation_message(device, id, text);
    return VK_FALSE;
}

//-----------------------------------------------------------------------------
// [SECTION] Describing physical devices
//-----------------------------------------------------------------------------

void kiln__vk_describe_physical_device(VkPhysicalDevice handle, kiln_physical_device_info *info)
{
    // Besides clearing old data, this makes unsupported features read as absent: a driver skips
    // chained structures it does not know, and those then stay zero.
    memset(info, 0, sizeof(*info));
    info->handle = handle;
    info->sync2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES;
    info->dynamic_rendering.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES;
    info->features11.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES;
    info->features12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
    info->sync2.pNext = &info->dynamic_rendering;
    info->dynamic_rendering.pNext = &info->features11;
    info->features11.pNext = &info->features12;
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    features.pNext = &info->sync2;
    vkGetPhysicalDeviceFeatures2(handle, &features);
    info->features = features.features;
    // The links point into this very info; left in place, a copy would still point at the
    // original.
    info->sync2.pNext = info->dynamic_rendering.pNext = info->features11.pNext = info->features12.pNext = nullptr;

    info->driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
    info->indexing.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_PROPERTIES;
    info->driver.pNext = &info->indexing;
    VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    properties.pNext = &info->driver;
    vkGetPhysicalDeviceProperties2(handle, &properties);
    info->properties = properties.properties;
    info->driver.pNext = info->indexing.pNext = nullptr;

    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(handle, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    if (count) vkEnumerateDeviceExtensionProperties(handle, nullptr, &count, extensions.data());
    for (uint32_t i = 0; i < count; ++i) {
        const char *name = extensions[i].extensionName;
        if (!strcmp(name, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) info->has_swapchain = 1;
        else if (!strcmp(name, VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME)) info->has_sync2_extension = 1;
        else if (!strcmp(name, VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME)) info->has_dynamic_rendering_extension = 1;
        else if (!strcmp(name, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME)) info->has_memory_budget_extension = 1;
    }
}

// Synchronization2 counts as present through its extension or through core 1.3, and core needs
// both sides. A 1.3 device under a 1.2 instance has a usable version of 1.2, so without the
// extension it is turned down.
uint32_t kiln__vk_device_extensions_ok(const kiln_physical_device_info *info, uint32_t instance_api_version)
{
    uint32_t api = std::min(info->properties.apiVersion, instance_api_version);
    bool sync2 = info->has_sync2_extension || api >= VK_API_VERSION_1_3;
    return info->has_swapchain && sync2;
}

namespace {

void store_extension_flags(kiln_device_backend *backend, const kiln_physical_device_info *info)
{
    backend->dynamic_rendering = info->has_dynamic_rendering_extension;
    backend->memory_budget = info->has_memory_budget_extension;
    backend->sync2_from_extension = info->has_sync2_extension;
}

} // namespace

// Describes the device afresh and returns the verdict of kiln__vk_device_extensions_ok.
uint32_t kiln__vk_check_device_extensions(kiln_device *device, VkPhysicalDevice physical_device)
{
    kiln_physical_device_info info;
    kiln__vk_describe_physical_device(physical_device, &info);
    kiln_device_backend *backend = device->backend;
    // Asking about some other device once one is selected must not overwrite the flags of the
    // selected one.
    if (!backend->physical_device || backend->physical_device == physical_device)
        store_extension_flags(backend, &info);
    return kiln__vk_device_extensions_ok(&info, device->api_version);
}

void kiln__vk_log_device_name(kiln_device *device, VkPhysicalDevice physical_device)
{
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(physical_device, &properties);
    kiln__log(device, KILN_MSG_DEVICE_NAME, properties.deviceName);
}

//-----------------------------------------------------------------------------
// [SECTION] Device selection
//-----------------------------------------------------------------------------

uint32_t kiln__vk_choose_physical_device(kiln_device *device, const kiln_physical_device_info *infos,
                                         uint32_t count)
{
    if (count == 0) {
        kiln__log(device, KILN_MSG_NO_GPU_LOG);
        kiln__console_warning("%s\n", KILN_MSG_NO_GPU_CONSOLE);
        return KILN_NO_DEVICE;
    }
    kiln__log(device, KILN_MSG_FOUND_DEVICES, (int)count);
    for (uint32_t i = 0; i < count; ++i) kiln__log(device, KILN_MSG_DEVICE_NAME, infos[i].properties.deviceName);

    // Anisotropic filtering is a condition here, although the report later lists it among the
    // optional features.
    auto suitable = [&](const kiln_physical_device_info &info) {
        return kiln__vk_device_extensions_ok(&info, device->api_version) && info.features.samplerAnisotropy;
    };

    uint32_t chosen = KILN_NO_DEVICE;
    if (count == 1) {
        if (suitable(infos[0])) {
            chosen = 0;
            kiln__log(device, infos[0].properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU
                                  ? KILN_MSG_ONE_DISCRETE
                                  : KILN_MSG_ONE_SUITABLE);
        }
    } else {
        for (uint32_t i = 0; i < count && chosen == KILN_NO_DEVICE; ++i) {
            if (infos[i].properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU && suitable(infos[i])) {
                chosen = i;
                kiln__log(device, KILN_MSG_FOUND_DISCRETE);
                kiln__log(device, KILN_MSG_DEVICE_NAME, infos[i].properties.deviceName);
            }
        }
        // Runs if the discrete pass found nothing; the test in the loop condition skips it
        // otherwise.
        for (uint32_t i = 0; i < count && chosen == KILN_NO_DEVICE; ++i) {
            if (suitable(infos[i])) {
                chosen = i;
                kiln__log(device, KILN_MSG_FOUND_SUITABLE);
                kiln__log(device, KILN_MSG_DEVICE_NAME, infos[i].properties.deviceName);
            }
        }
    }
    if (chosen == KILN_NO_DEVICE) {
        kiln__log(device, KILN_MSG_NONE_SUITABLE, (int)count);
        kiln__console_warning("%s\n", KILN_MSG_NONE_SUITABLE_CONSOLE);
        return KILN_NO_DEVICE;
    }
    // Allows for a device that has no backend yet; the choice is still returned, but no flags are
    // recorded.
    if (device->backend) store_extension_flags(device->backend, &infos[chosen]);
    return chosen;
}

namespace {

uint32_t max_usable_sample_count(const VkPhysicalDeviceLimits &limits)
{
    VkSampleCountFlags counts = std::min(limits.framebufferColorSampleCounts, limits.framebufferDepthSampleCounts);
    // Each sample count flag has the value of its count, so the first hit from the top is the
    // answer: with bits 1, 2, 4 and 8 set, the loop passes 64, 32 and 16 and returns 8.
    for (uint32_t bit = 64; bit > 1; bit >>= 1)
        if (counts & bit) return bit;
    return 1;
}

} // namespace

// Returns the value saved by kiln__vk_pick_physical_device, or 1, meaning no multisampling, if the
// context, device or backend is missing.
uint32_t kiln__vk_get_max_sample_count(kiln_context *context)
{
    if (!context || !context->device || !context->device->backend) return 1;
    return context->device->backend->max_sample_count;
}

// Needs a created instance. Describes the devices, lets kiln__vk_choose_physical_device decide,
// then caches the winner's properties, features, memory layout and limits on the backend and the
// device. Returns 0 if none is suitable, leaving the cached values untouched.
uint32_t kiln__vk_pick_physical_device(kiln_device *device)
{
    kiln_device_backend *backend = device->backend;
    uint32_t count = 0;
    backend->last_result = vkEnumeratePhysicalDevices(backend->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> handles(count);
    if (count) backend->last_result = vkEnumeratePhysicalDevices(backend->instance, &count, handles.data());
    // Runs parallel to handles, so the chosen index is valid for both.
    std::vector<kiln_physical_device_info> infos(count);
    for (uint32_t i = 0; i < count; ++i) kiln__vk_describe_physical_device(handles[i], &infos[i]);

    uint32_t chosen = kiln__vk_choose_physical_device(device, infos.data(), count);
    if (chosen == KILN_NO_DEVICE) return 0;

    VkPhysicalDevice physical = handles[chosen];
    backend->physical_device = physical;
    vkGetPhysicalDeviceProperties(physical, &backend->properties);
    vkGetPhysicalDeviceFeatures(physical, &backend->features);
    vkGetPhysicalDeviceMemoryProperties(physical, &backend->memory_properties);
    const VkPhysicalDeviceLimits &limits = backend->properties.limits;
    backend->max_sample_count = max_usable_sample_count(limits);

    device->min_uniform_alignment = limits.minUniformBufferOffsetAlignment;
    device->max_uniform_range = limits.maxUniformBufferRange;
    device->max_storage_range = limits.maxStorageBufferRange;
    device->max_memory_allocation_count = limits.maxMemoryAllocationCount;
    // One alignment that suits uniform, storage and texel buffers as well as flushes of
    // non-coherent memory. Vulkan requires these limits to be powers of two, so the largest is a
    // multiple of the others. Limits of 64, 16, 16 and 64 give 256, the floor; a limit of 512
    // would raise it to 512.
    uint64_t alignment = 256;
    alignment = std::max<uint64_t>(alignment, limits.minUniformBufferOffsetAlignment);
    alignment = std::max<uint64_t>(alignment, limits.minStorageBufferOffsetAlignment);
    alignment = std::max<uint64_t>(alignment, limits.minTexelBufferOffsetAlignment);
    alignment = std::max<uint64_t>(alignment, limits.nonCoherentAtomSize);
    device->buffer_alignment = alignment;

    kiln__log(device, KILN_MSG_MAX_ALLOCATIONS, (int)limits.maxMemoryAllocationCount);
    const VkPhysicalDeviceMemoryProperties &memory = backend->memory_properties;
    kiln__log(device, KILN_MSG_MEMORY_HEAPS);
    for (uint32_t i = 0; i < memory.memoryHeapCount; ++i)
        kiln__log(device, KILN_MSG_MEMORY_HEAP, (int)memory.memoryHeaps[i].flags,
                  (unsigned long long)memory.memoryHeaps[i].size);
    kiln__log(device, KILN_MSG_MEMORY_TYPES);
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
        kiln__log(device, KILN_MSG_MEMORY_TYPE, (int)i, (int)memory.memoryTypes[i].heapIndex,
                  (int)memory.memoryTypes[i].propertyFlags);
    return 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Compatibility report
//-----------------------------------------------------------------------------

namespace {

struct kiln_capability {
    uint32_t bit;
    const char *printed; // null: not printed
};

// Sets the order of the optional part of the report. A new capability needs an entry here to be
// printed and a line in capability_flags to be detected.
const kiln_capability kCapabilities[] = {
    {KILN_FEATURE_MULTI_DRAW_INDIRECT, "multi_draw_indirect"},
    {KILN_FEATURE_BUFFER_DEVICE_ADDRESS, "buffer_device_address"},
    {KILN_FEATURE_NONUNIFORM_STORAGE_BUFFER, "nonuniform_storage_buffer_indexing"},
    {KILN_FEATURE_NONUNIFORM_UNIFORM_BUFFER, "nonuniform_uniform_buffer_indexing"},
    {KILN_FEATURE_NONUNIFORM_STORAGE_IMAGE, "nonuniform_storage_image_indexing"},
    {KILN_FEATURE_ANISOTROPY, "anisotropic_filtering"},
    {KILN_FEATURE_WIREFRAME, "wireframe"},
    {KILN_FEATURE_CUBE_ARRAY, nullptr},
    {KILN_FEATURE_TESSELLATION, "tessellation (opt-in)"},
    {KILN_FEATURE_GEOMETRY_SHADER, "geometry_shader (opt-in)"},
    {KILN_FEATURE_SHADER_INT64, "shader_int64 (opt-in)"},
    {KILN_FEATURE_FRAGMENT_STORES, "fragment_stores_and_atomics (opt-in)"},
    {KILN_FEATURE_NONUNIFORM_SAMPLED_IMAGE, "nonuniform_sampled_image_indexing"},
};

uint32_t capability_flags(const kiln_physical_device_info *info)
{
    const VkPhysicalDeviceFeatures &f = info->features;
    const VkPhysicalDeviceVulkan12Features &f12 = info->features12;
    uint32_t flags = 0;
    if (f.multiDrawIndirect) flags |= KILN_FEATURE_MULTI_DRAW_INDIRECT;
    if (f12.bufferDeviceAddress) flags |= KILN_FEATURE_BUFFER_DEVICE_ADDRESS;
    if (f12.shaderStorageBufferArrayNonUniformIndexing) flags |= KILN_FEATURE_NONUNIFORM_STORAGE_BUFFER;
    if (f12.shaderUniformBufferArrayNonUniformIndexing) flags |= KILN_FEATURE_NONUNIFORM_UNIFORM_BUFFER;
    if (f12.shaderStorageImageArrayNonUniformIndexing) flags |= KILN_FEATURE_NONUNIFORM_STORAGE_IMAGE;
    if (f.samplerAnisotropy) flags |= KILN_FEATURE_ANISOTROPY;
    if (f.fillModeNonSolid) flags |= KILN_FEATURE_WIREFRAME;
    if (f.imageCubeArray) flags |= KILN_FEATURE_CUBE_ARRAY;
    if (f.tessellationShader) flags |= KILN_FEATURE_TESSELLATION;
    if (f.geometryShader) flags |= KILN_FEATURE_GEOMETRY_SHADER;
    if (f.shaderInt64) flags |= KILN_FEATURE_SHADER_INT64;
    if (f.fragmentStoresAndAtomics) flags |= KILN_FEATURE_FRAGMENT_STORES;
    if (f12.shaderSampledImageArrayNonUniformIndexing) flags |= KILN_FEATURE_NONUNIFORM_SAMPLED_IMAGE;
    return flags;
}

} // namespace

// Checks the device against the minimum and, if it passes, records its optional features and
// descriptor limits. Returns 0 below the minimum; capability_flags and the ceilings then keep
// their earlier values.
uint32_t kiln__vk_report_compatibility(kiln_device *device, const kiln_physical_device_info *info)
{
    kiln_device_backend *backend = device->backend;
    // Saved before the minimum check, so the supported features are on record even if the device
    // fails it.
    if (backend) {
        backend->supported_features = info->features;
        backend->supported_features11 = info->features11;
        backend->supported_features11.pNext = nullptr;
        backend->supported_features12 = info->features12;
        backend->supported_features12.pNext = nullptr;
    }

    const VkPhysicalDeviceProperties &p = info->properties;
    int major, minor, patch;
    major_minor_patch(p.apiVersion, &major, &minor, &patch);
    kiln__log(device, KILN_MSG_REPORT_TITLE);
    kiln__log(device, KILN_MSG_REPORT_DEVICE, p.deviceName, (int)p.deviceType);
    kiln__log(device, KILN_MSG_REPORT_VERSIONS, major, minor, patch, p.driverVersion, p.vendorID, p.deviceID);
    kiln__log(device, KILN_MSG_REPORT_DRIVER, info->driver.driverName, info->driver.driverInfo);

    const VkPhysicalDeviceFeatures &f = info->features;
    const VkPhysicalDeviceVulkan12Features &f12 = info->features12;
    const struct {
        VkBool32 present;
        const char *name;
    } required[] = {
        {f.shaderSampledImageArrayDynamicIndexing, "shaderSampledImageArrayDynamicIndexing"},
        {f.shaderUniformBufferArrayDynamicIndexing, "shaderUniformBufferArrayDynamicIndexing"},
        {f.shaderStorageBufferArrayDynamicIndexing, "shaderStorageBufferArrayDynamicIndexing"},
        {f.shaderStorageImageArrayDynamicIndexing, "shaderStorageImageArrayDynamicIndexing"},
        {f12.descriptorBindingPartiallyBound, "descriptorBindingPartiallyBound"},
        {f12.runtimeDescriptorArray, "runtimeDescriptorArray"},
        {f12.descriptorBindingSampledImageUpdateAfterBind, "descriptorBindingSampledImageUpdateAfterBind"},
        {f12.descriptorBindingStorageImageUpdateAfterBind, "descriptorBindingStorageImageUpdateAfterBind"},
        {f12.descriptorBindingStorageBufferUpdateAfterBind, "descriptorBindingStorageBufferUpdateAfterBind"},
        {f12.timelineSemaphore, "timelineSemaphore"},
    };
    // The loop goes on after a miss, so the log names each missing feature in one run.
    bool all = true;
    for (const auto &feature : required) {
        if (!feature.present) {
            kiln__log(device, KILN_MSG_MISSING, feature.name);
            all = false;
        }
    }
    // Checked apart from the table because the missing name is logged under the same message but
    // the bit comes from its own structure.
    if (!info->sync2.synchronization2) {
        kiln__log(device, KILN_MSG_MISSING, "synchronization2");
        all = false;
    }
    device->minimum_spec = all ? 1 : 0;
    if (!all) {
        kiln__log(device, KILN_MSG_BELOW_MINIMUM);
        kiln__console_warning("%s\n", KILN_MSG_BELOW_MINIMUM_CONSOLE);
        return 0;
    }

    device->capability_flags = capability_flags(info);
    const VkPhysicalDeviceDescriptorIndexingProperties &x = info->indexing;
    // Vulkan limits descriptors both per shader stage and per set, and the smaller number is the
    // real ceiling: 1000000 per stage with 500000 per set gives 500000. The slots are, in order,
    // samplers, sampled images, storage buffers, storage images and uniform buffers.
    device->bindless_ceilings[0] =
        std::min(x.maxPerStageDescriptorUpdateAfterBindSamplers, x.maxDescriptorSetUpdateAfterBindSamplers);
    device->bindless_ceilings[1] =
        std::min(x.maxPerStageDescriptorUpdateAfterBindSampledImages, x.maxDescriptorSetUpdateAfterBindSampledImages);
    device->bindless_ceilings[2] = std::min(x.maxPerStageDescriptorUpdateAfterBindStorageBuffers,
                                            x.maxDescriptorSetUpdateAfterBindStorageBuffers);
    device->bindless_ceilings[3] =
        std::min(x.maxPerStageDescriptorUpdateAfterBindStorageImages, x.maxDescriptorSetUpdateAfterBindStorageImages);
    device->bindless_ceilings[4] = std::min(x.maxPerStageDescriptorUpdateAfterBindUniformBuffers,
                                            x.maxDescriptorSetUpdateAfterBindUniformBuffers);
    kiln__log(device, KILN_MSG_CEILINGS, device->bindless_ceilings[0], device->bindless_ceilings[1],
              device->bindless_ceilings[2], device->bindless_ceilings[3], device->bindless_ceilings[4]);

    // The extension being listed is not enough; the driver also has to report the feature bit.
    bool dynamic_rendering = info->has_dynamic_rendering_extension && info->dynamic_rendering.dynamicRendering;
    if (backend) {
        store_extension_flags(backend, info);
        // Has to follow store_extension_flags, which sets this field from the extension alone and
        // would undo the stricter answer.
        backend->dynamic_rendering = dynamic_rendering;
    }
    kiln__log(device, KILN_MSG_DYNAMIC_RENDERING, dynamic_rendering ? "yes" : "no (legacy render passes)");
    kiln__log(device, KILN_MSG_SYNC2_PROVIDER,
              info->has_sync2_extension ? "VK_KHR_synchronization2 extension" : "core (Vulkan 1.3+)");
    kiln__log(device, KILN_MSG_OPTIONAL_TITLE);
    for (const kiln_capability &capability : kCapabilities) {
        if (!capability.printed) continue;
        kiln__log(device, "  %s: %s", capability.printed,
                  (device->capability_flags & capability.bit) ? "yes" : "no");
    }
    return 1;
}

// Queries the selected device again instead of relying on earlier data, so
// kiln__vk_pick_physical_device must have succeeded first.
uint32_t kiln__vk_print_compatibility_report(kiln_device *device)
{
    kiln_physical_device_info info;
    kiln__vk_describe_physical_device(device->backend->physical_device, &info);
    return kiln__vk_report_compatibility(device, &info);
}

// kiln_images.cpp - images: the format table, creation with derived aspect, mip count and view
// type, creation cleared by the GPU, pixel upload through a staging buffer, read-back (waited for,
// or polled), deferred and immediate destruction, views, and the device's default images that
// fill every bindless image slot.
//
// Index
//   [SECTION] Format table
//   [SECTION] Creation
//   [SECTION] Upload and read-back
//   [SECTION] Destruction
//   [SECTION] Default images
#include "kiln_vulkan.h"

#include <string.h>

//-----------------------------------------------------------------------------
// [SECTION] Format table
//-----------------------------------------------------------------------------

void kiln__format_info(uint32_t format, uint32_t *channels, uint32_t *bytes_per_pixel, uint32_t *block_width,
                       uint32_t *block_height, uint32_t *bytes_per_block)
{
    uint32_t c = 0, bpp = 0, bw = 1, bh = 1, bpb = 0;
    auto plain = [&](uint32_t channel_count, uint32_t bytes) { c = channel_count, bpp = bytes, bpb = bytes; };
    auto block = [&](uint32_t channel_count, uint32_t w, uint32_t h, uint32_t bytes) {
        c = channel_count, bpp = 0, bw = w, bh = h, bpb = bytes;
    };
    switch (format) {
    case 0: case 9: case 10: case 15: plain(1, 1); break;
    case 16: case 17: case 20: case 21: case 22: plain(2, 2); break;
    case 23: case 24: case 27: case 28: case 29: case 30: case 31: case 34: case 35: case 36: plain(3, 3); break;
    case 37: case 38: case 41: case 42: case 43: case 44: case 45: case 48: case 49: case 50: plain(4, 4); break;
    case 74: case 75: case 76: plain(1, 2); break;
    case 81: case 82: case 83: plain(2, 4); break;
    case 88: case 89: case 90: plain(3, 6); break;
    case 95: case 96: case 97: plain(4, 8); break;
    case 98: case 99: case 100: plain(1, 4); break;
    case 101: case 102: case 103: plain(2, 8); break;
    case 104: case 105: case 106: plain(3, 12); break;
    case 107: case 108: case 109: plain(4, 16); break;
    case 131: case 132: case 147: case 148: block(3, 4, 4, 8); break;
    case 133: case 134: case 149: case 150: block(4, 4, 4, 8); break;
    case 135: case 136: case 137: case 138: case 145: case 146: case 151: case 152: case 157: case 158:
        block(4, 4, 4, 16);
        break;
    case 139: case 140: case 153: case 154: block(1, 4, 4, 8); break;
    case 141: case 142: case 155: case 156: block(2, 4, 4, 16); break;
    case 143: case 144: block(3, 4, 4, 16); break;
    default:
        if (format >= 159 && format <= 184) {
            static const uint8_t astc[13][2] = {{5, 4}, {5, 5}, {6, 5}, {6, 6}, {8, 5}, {8, 6}, {8, 8},
                                                {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
            const uint8_t *size = astc[(format - 159) / 2];
            block(4, size[0], size[1], 16);
        }
        break;
    }
    if (channels) *channels = c;
    if (bytes_per_pixel) *bytes_per_pixel = bpp;
    if (block_width) *block_width = bw;
    if (block_height) *block_height = bh;
    if (bytes_per_block) *bytes_per_block = bpb;
}

uint64_t kiln_ImageByteSize(const kiln_image_info *info)
{
    if (!info) return 0;
    uint32_t bw, bh, bpb;
    kiln__format_info(info->format, nullptr, nullptr, &bw, &bh, &bpb);
    return (uint64_t)((info->height + bh - 1) / bh) * ((info->width + bw - 1) / bw) * bpb;
}

uint32_t kiln__aspect_for_format(uint32_t format)
{
    switch (format) {
    case 124: case 125: case 126: case 128: case 129: case 130: return VK_IMAGE_ASPECT_DEPTH_BIT;
    case 127: return VK_IMAGE_ASPECT_STENCIL_BIT;
    default: return VK_IMAGE_ASPECT_COLOR_BIT;
    }
}

uint32_t kiln__view_type_for(const kiln_image_info *info)
{
    if (info->depth > 1) return VK_IMAGE_VIEW_TYPE_3D;
    if (info->flags & KILN_IMAGE_CUBE) return info->layer_count > 6 ? VK_IMAGE_VIEW_TYPE_CUBE_ARRAY : VK_IMAGE_VIEW_TYPE_CUBE;
    if (info->layer_count > 1 || (info->flags & KILN_IMAGE_ARRAY_VIEW)) return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    return VK_IMAGE_VIEW_TYPE_2D;
}

//-----------------------------------------------------------------------------
// [SECTION] Creation
//-----------------------------------------------------------------------------

kiln_image_info *kiln_CreateImageInfo(kiln_image_info *info, uint32_t width, uint32_t height)
{
    if (!info) return nullptr;
    *info = {width, height, 1, 1, 1, VK_FORMAT_R8G8B8A8_UNORM, 0, 1, 0};
    return info;
}

static kiln_image_handle handle_of(const kiln_image *image)
{
    return image ? kiln_image_handle{image->handle_value, image->store} : kiln_image_handle{};
}

kiln_image *kiln__create_image(kiln_device *device, const kiln_image_info *source)
{
    if (!kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE) || !device->stores || !source) return nullptr;
    kiln_image_info info = *source;
    if (!info.width || !info.height) return nullptr;
    if (!info.depth) info.depth = 1;
    if (!info.mip_levels) info.mip_levels = 1;
    if (!info.layer_count) info.layer_count = 1;
    if (info.depth > 1) info.layer_count = 1; // a 3D image has one array layer
    // A cube needs square faces and whole sets of six layers; anything else would make an
    // invalid view.
    if (info.depth == 1 && (info.flags & KILN_IMAGE_CUBE) && (info.width != info.height || info.layer_count % 6))
        return nullptr;
    info.aspect = kiln__aspect_for_format(info.format);
    if ((info.flags & KILN_IMAGE_MIP_CHAIN) && info.mip_levels == 1) {
        uint32_t largest = info.width > info.height ? info.width : info.height;
        info.mip_levels = 32u - (uint32_t)__builtin_clz(largest);
    }
    info.flags &= ~KILN_IMAGE_DEDICATED;

    kiln_resource_store *store = &device->stores[KILN_STORE_IMAGES];
    uint64_t value = kiln__acquire_store_slot(store);
    if (!value) return nullptr;
    auto *image = (kiln_image *)kiln__resolve_store_handle_unchecked(store, value);
    memset(image, 0, sizeof(*image));
    image->id = KILN_OBJECT_ID(KILN_OBJECT_IMAGE);
    image->handle_value = value;
    image->store = store;
    for (uint32_t &index : image->bindless_indexes) index = KILN_NO_INDEX;
    image->info = info;
    image->backend = (kiln_image_backend *)device->ops->new_image_backend(device);
    if (!image->backend || !device->ops->create_image(device, nullptr, image, info.layer_count, 1, info.flags)) {
        kiln__destroy_image(image);
        return nullptr;
    }
    if (info.flags & KILN_IMAGE_STORAGE) {
        kiln_queue *queue = kiln_BeginOneTimeCommands(device, KILN_QUEUE_GRAPHICS);
        bool moved = queue != nullptr;
        if (queue) {
            kiln_TransitionImageOneTime(queue, image, KILN_LAYOUT_GENERAL, 0, info.mip_levels, 0, info.layer_count);
            moved = kiln_EndOneTimeCommands(queue) == 1;
        }
        if (!moved) {
            kiln__destroy_image(image);
            return nullptr;
        }
    }
    image->default_view = device->ops->create_image_view(device, image, kiln__view_type_for(&info), info.mip_levels, 0,
                                                         0, info.layer_count, nullptr);
    if (!image->default_view) {
        kiln__destroy_image(image);
        return nullptr;
    }
    image->default_view->store = &device->stores[KILN_STORE_IMAGE_VIEWS];
    return image;
}

kiln_image_handle kiln_CreateImage(kiln_device *device, const kiln_image_info *info)
{
    kiln_image *image = kiln__create_image(device, info);
    if (!image) return {};
    kiln__mark_store_slot_live(image->store, (uint32_t)image->handle_value);
    return handle_of(image);
}

kiln_image_handle kiln_CreateImageWithPixels(kiln_device *device, const void *pixels, uint64_t size,
                                             const kiln_image_info *info)
{
    kiln_image *image = kiln__create_image(device, info);
    if (!image) return {};
    kiln__upload_image_pixels(device, pixels, size, image, image->info.width, image->info.height);
    kiln__mark_store_slot_live(image->store, (uint32_t)image->handle_value);
    return handle_of(image);
}

kiln_image_handle kiln_CreateClearedImage(kiln_device *device, const kiln_image_info *info, const float color[4])
{
    if (!color || !info || !(info->flags & KILN_IMAGE_TRANSFER_DST)) return {};
    kiln_image *image = kiln__create_image(device, info);
    if (!image) return {};
    kiln_queue *queue = kiln_BeginOneTimeCommands(device, KILN_QUEUE_GRAPHICS);
    bool ok = queue && device->ops->immediate_clear_image(queue, image, color) == 1;
    if (queue) ok = kiln_EndOneTimeCommands(queue) == 1 && ok;
    if (!ok) {
        kiln__destroy_image(image);
        return {};
    }
    kiln__mark_store_slot_live(image->store, (uint32_t)image->handle_value);
    return handle_of(image);
}

//-----------------------------------------------------------------------------
// [SECTION] Upload and read-back
//-----------------------------------------------------------------------------

int kiln__upload_image_pixels(kiln_device *device, const void *pixels, uint64_t size, kiln_image *image,
                              uint32_t width, uint32_t height)
{
    if (!kiln_IsObjectOfType(image, KILN_OBJECT_IMAGE) || !pixels || !width || !height) return 0;
    if (width > image->info.width || height > image->info.height) return 0;
    if (image->info.aspect != VK_IMAGE_ASPECT_COLOR_BIT) return 0;
    kiln_image_info region = image->info;
    region.width = width, region.height = height;
    // The copy reads the whole region from the staging buffer; a short source or a format the
    // table does not know would let the GPU read past what the caller gave.
    uint64_t needed = kiln_ImageByteSize(&region) * (image->info.depth ? image->info.depth : 1);
    if (needed == 0 || size < needed) return 0;

    kiln_buffer *staging = kiln_CreateDedicatedStagingBuffer(device, needed, pixels);
    if (!staging) return 0;
    kiln_queue *queue = kiln_BeginOneTimeCommands(device, KILN_QUEUE_GRAPHICS);
    if (!queue) {
        kiln_FreeBufferNow(staging);
        return 0;
    }
    kiln_ops *ops = device->ops;
    uint32_t mips = image->info.mip_levels, layers = image->info.layer_count;
    bool ok = ops->immediate_transition_image(queue, image, KILN_LAYOUT_TRANSFER_DST, 0, mips, 0, layers) == 1;
    ok = ok && ops->immediate_copy_buffer_to_image(queue, staging, staging->memory_offset, image, width, height) == 1;
    if (ok && mips >= 2) ok = ops->immediate_generate_mipmaps(queue, image) == 1;
    // Whatever failed above, the image leaves in a layout shaders may read.
    ops->immediate_transition_image(queue, image, KILN_LAYOUT_SHADER_READ, 0, mips, 0, layers);
    ok = kiln_EndOneTimeCommands(queue) == 1 && ok;
    // The end waits for the GPU (or for the queue to drain), so the staging memory is unused now.
    kiln_FreeBufferNow(staging);
    return ok ? 1 : 0;
}

int kiln_UploadImagePixels(kiln_device *device, const void *pixels, uint64_t size, kiln_image_handle handle,
                           uint32_t width, uint32_t height)
{
    auto *image = (kiln_image *)kiln_ResolveHandle(handle);
    if (!kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE) || !image) return 0;
    return kiln__upload_image_pixels(device, pixels, size, image, width, height);
}

int kiln__copy_image_layer_to_memory(kiln_device *device, kiln_image *image, uint32_t layer, void *destination)
{
    if (!kiln_IsObjectOfType(image, KILN_OBJECT_IMAGE) || !destination || !image->backend) return 0;
    if (!(image->info.flags & KILN_IMAGE_TRANSFER_SRC) || image->info.aspect != VK_IMAGE_ASPECT_COLOR_BIT) return 0;
    if (layer >= image->info.layer_count) return 0;
    VkImageLayout old_layout = (VkImageLayout)image->backend->layout;
    if (old_layout == VK_IMAGE_LAYOUT_UNDEFINED) return 0; // never written: nothing to read
    uint64_t bytes = kiln_ImageByteSize(&image->info);
    if (!bytes) return 0;
    kiln_buffer *staging = kiln_CreateStagingBuffer(device, bytes, nullptr);
    if (!staging) return 0;
    kiln_queue *queue = kiln_BeginOneTimeCommands(device, KILN_QUEUE_GRAPHICS);
    if (!queue) {
        kiln_FreeBufferNow(staging);
        return 0;
    }
    kiln__vk_insert_image_layout_barrier(queue, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 0, 1, layer, 1);
    VkBufferImageCopy region{};
    region.bufferOffset = staging->memory_offset;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, layer, 1};
    region.imageExtent = {image->info.width, image->info.height, 1};
    auto *pool = (kiln_device_memory_pool_backend *)staging->pool->backend;
    vkCmdCopyImageToBuffer(queue->backend->command_buffer, image->backend->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           pool->buffer, 1, &region);
    kiln__vk_insert_image_layout_barrier(queue, image, old_layout, 0, 1, layer, 1);
    int ok = kiln_EndOneTimeCommands(queue);
    if (ok) {
        const void *mapped = kiln_BufferData(staging);
        if (mapped) memcpy(destination, mapped, bytes);
        else ok = 0;
    }
    kiln_FreeBufferNow(staging);
    return ok;
}

int kiln_CopyImageToMemory(kiln_device *device, kiln_image_handle handle, void *destination)
{
    auto *image = (kiln_image *)kiln_ResolveHandle(handle);
    if (!kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE) || !image) return 0;
    return kiln__copy_image_layer_to_memory(device, image, 0, destination);
}

struct kiln_image_read {
    kiln_device *device;
    kiln_buffer *staging;
    void *backend;  // the backend's submitted copy
    uint64_t bytes;
    uint32_t status; // the last status seen: once done it stays done
};

kiln_image_read *kiln_StartImageRead(kiln_device *device, kiln_image_handle handle, uint32_t x, uint32_t y,
                                     uint32_t width, uint32_t height)
{
    auto *image = (kiln_image *)kiln_ResolveHandle(handle);
    if (!kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE) || !kiln_IsObjectOfType(image, KILN_OBJECT_IMAGE)) return nullptr;
    if (!image->backend || !(image->info.flags & KILN_IMAGE_TRANSFER_SRC)) return nullptr;
    if (image->info.aspect != VK_IMAGE_ASPECT_COLOR_BIT || image->backend->layout == VK_IMAGE_LAYOUT_UNDEFINED)
        return nullptr;
    // Subtractions, so that a corner near 2^32 cannot wrap the sum past the check.
    if (!width || !height || x >= image->info.width || width > image->info.width - x || y >= image->info.height ||
        height > image->info.height - y)
        return nullptr;
    uint32_t bytes_per_pixel = 0;
    kiln__format_info(image->info.format, nullptr, &bytes_per_pixel, nullptr, nullptr, nullptr);
    if (!bytes_per_pixel) return nullptr; // block formats have no pixel rows to cut out
    const uint64_t bytes = (uint64_t)width * height * bytes_per_pixel;

    auto *read = (kiln_image_read *)kiln__device_allocate(device, sizeof(kiln_image_read));
    if (!read) return nullptr;
    memset(read, 0, sizeof(*read));
    read->device = device;
    read->bytes = bytes;
    read->staging = kiln_CreateStagingBuffer(device, bytes, nullptr);
    const uint32_t region[4] = {x, y, width, height};
    if (read->staging) read->backend = device->ops->submit_image_read(device, image, read->staging, region);
    if (!read->backend) {
        if (read->staging) kiln_FreeBufferNow(read->staging);
        kiln__device_free(device, read);
        return nullptr;
    }
    return read;
}

uint32_t kiln_ImageReadStatus(kiln_image_read *read)
{
    if (!read) return 2;
    if (read->status == 0) read->status = read->device->ops->image_read_status(read->backend, 0);
    return read->status;
}

uint64_t kiln_ImageReadByteSize(const kiln_image_read *read)
{
    return read ? read->bytes : 0;
}

int kiln_FinishImageRead(kiln_image_read *read, void *destination)
{
    if (!read) return 0;
    kiln_device *device = read->device;
    kiln_ops *ops = device->ops;
    // The staging memory and the command buffer may only go once the GPU is done with them;
    // should waiting fail, the queues are drained instead.
    while (read->status == 0) read->status = ops->image_read_status(read->backend, UINT64_MAX);
    if (read->status != 1) kiln_WaitForIdleDevice(device);
    int ok = 0;
    if (read->status == 1 && destination) {
        const void *mapped = kiln_BufferData(read->staging);
        if (mapped) {
            memcpy(destination, mapped, read->bytes);
            ok = 1;
        }
    }
    ops->release_image_read(read->backend);
    kiln_FreeBufferNow(read->staging);
    kiln__device_free(device, read);
    return ok;
}

//-----------------------------------------------------------------------------
// [SECTION] Destruction
//-----------------------------------------------------------------------------

void kiln_FreeImage(kiln_image_handle handle)
{
    auto *image = (kiln_image *)kiln_ResolveHandle(handle);
    if (!image || !image->store) return;
    auto *device = (kiln_device *)image->store->owner;
    // Queued once: a second free before the flush finds the image already listed.
    for (uint32_t parity = 0; parity < 2; ++parity)
        for (uint32_t i = 0; i < kiln__vector_count(device->deferred_objects[parity]); ++i)
            if (device->deferred_objects[parity][i] == image) return;
    kiln__defer_object(device, image);
}

void kiln__free_image_view(kiln_image_view *view)
{
    if (!kiln_IsObjectOfType(view, KILN_OBJECT_IMAGE_VIEW)) return;
    kiln_resource_store *store = view->store;
    auto *device = store ? (kiln_device *)store->owner : nullptr;
    if (!device && view->image && view->image->store) device = (kiln_device *)view->image->store->owner;
    if (!device) return;
    device->ops->destroy_image_view(view);
    if (store && view->handle_value) kiln__release_store_slot(store, (uint32_t)view->handle_value);
    view->id = 0;
    kiln__device_free(device, view);
}

void kiln__free_image_view_array(kiln_image_view_array *views)
{
    if (!kiln_IsObjectOfType(views, KILN_OBJECT_IMAGE_VIEW_ARRAY) || !views->image || !views->image->store) return;
    auto *device = (kiln_device *)views->image->store->owner;
    device->ops->destroy_image_view_array(views);
    if (views->store && views->handle_value) kiln__release_store_slot(views->store, (uint32_t)views->handle_value);
    views->id = 0;
    kiln__device_free(device, views);
}

void kiln__destroy_image(kiln_image *image)
{
    if (!kiln_IsObjectOfType(image, KILN_OBJECT_IMAGE) || !image->store) return;
    auto *device = (kiln_device *)image->store->owner;
    kiln__release_image_bindless_indexes(device, image);
    if (image->default_view) kiln__free_image_view(image->default_view);
    image->default_view = nullptr;
    bool owns_memory = !(image->info.flags & KILN_IMAGE_BORROWED);
    bool dedicated = (image->info.flags & KILN_IMAGE_DEDICATED) != 0;
    if (image->backend) device->ops->destroy_image(image);
    if (owns_memory && !dedicated && image->memory) kiln_FreeBufferNow((kiln_buffer *)image->memory);
    image->memory = nullptr;
    image->id = 0;
    kiln__release_store_slot(image->store, (uint32_t)image->handle_value);
}

//-----------------------------------------------------------------------------
// [SECTION] Default images
//-----------------------------------------------------------------------------

namespace {

const uint8_t kMagenta[4] = {0xFF, 0x00, 0xFF, 0xFF};

void write_binding(kiln_device *device, uint32_t binding, kiln_image *image, kiln_image_view *view)
{
    kiln_device_resources *resources = device->resources;
    for (uint32_t i = 0; i < resources->binding_counts[binding]; ++i)
        device->ops->write_image_descriptor(device, binding, i, KILN_DESCRIPTOR_SAMPLED_IMAGE, image, view, nullptr,
                                            resources->global_set);
}

} // namespace

bool kiln__create_default_images(kiln_device *device)
{
    kiln_device_resources *resources = device->resources;
    // Transfer source as well, so the defaults can be read back like any image.
    kiln_image_info info;
    kiln_CreateImageInfo(&info, 1, 1);
    info.flags = KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_SAMPLED | KILN_IMAGE_TRANSFER_DST | KILN_IMAGE_TRANSFER_SRC;
    kiln_image *flat = kiln__create_image(device, &info);
    if (!flat || !kiln__upload_image_pixels(device, kMagenta, sizeof(kMagenta), flat, 1, 1)) {
        if (flat) kiln__destroy_image(flat);
        return false;
    }
    kiln__mark_store_slot_live(flat->store, (uint32_t)flat->handle_value);
    resources->default_image = flat;
    resources->default_image_handle = handle_of(flat);

    info.layer_count = 6;
    info.flags |= KILN_IMAGE_CUBE;
    kiln_image *cube = kiln__create_image(device, &info);
    if (!cube) return false;
    kiln__mark_store_slot_live(cube->store, (uint32_t)cube->handle_value);
    resources->default_cube = cube;
    resources->default_cube_handle = handle_of(cube);

    kiln_buffer *staging = kiln_CreateDedicatedStagingBuffer(device, sizeof(kMagenta), kMagenta);
    if (!staging) return false;
    kiln_queue *queue = kiln_BeginOneTimeCommands(device, KILN_QUEUE_GRAPHICS);
    bool ok = queue != nullptr;
    if (queue) {
        VkBufferImageCopy regions[6] = {};
        for (uint32_t i = 0; i < 6; ++i) {
            regions[i].imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, i, 1};
            regions[i].imageExtent = {1, 1, 1};
        }
        kiln_TransitionImageOneTime(queue, cube, KILN_LAYOUT_TRANSFER_DST, 0, 1, 0, 6);
        ok = device->ops->copy_buffer_regions_to_image(queue, regions, 6, staging, staging->memory_offset, cube) == 1;
        kiln_TransitionImageOneTime(queue, cube, KILN_LAYOUT_SHADER_READ, 0, 1, 0, 6);
        ok = kiln_EndOneTimeCommands(queue) == 1 && ok;
    }
    kiln_FreeBufferNow(staging);
    if (!ok) return false;

    write_binding(device, 1, flat, flat->default_view);
    write_binding(device, 3, flat, flat->default_view);
    write_binding(device, 4, flat, flat->default_view);
    write_binding(device, 2, cube, cube->default_view);

    if (device->enabled_features & KILN_FEATURE_CUBE_ARRAY) {
        kiln_image_view *view = device->ops->create_image_view(device, cube, VK_IMAGE_VIEW_TYPE_CUBE_ARRAY,
                                                               cube->info.mip_levels, 0, 0, 6, nullptr);
        if (!view) return false;
        kiln_resource_store *views = &device->stores[KILN_STORE_IMAGE_VIEWS];
        uint64_t value = kiln__acquire_store_slot(views);
        view->store = views;
        if (value) {
            *(kiln_image_view **)kiln__resolve_store_handle_unchecked(views, value) = view;
            view->handle_value = value;
            kiln__mark_store_slot_live(views, (uint32_t)value);
        }
        resources->cube_array_view = view;
        write_binding(device, 8, cube, view);
    }
    return true;
}

// kiln_shaders.cpp - shaders in the device's shader store, compiled from GLSL or added as SPIR-V,
// the on-disk SPIR-V cache, shader options, and compute pipelines.
//
// Index
//   [SECTION] Hashing and shader options
//   [SECTION] Cache key and cache files
//   [SECTION] Shaders
//   [SECTION] Computes
#include "kiln_pipeline_internal.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

//-----------------------------------------------------------------------------
// [SECTION] Hashing and shader options
//-----------------------------------------------------------------------------

uint64_t kiln_Hash(const void *bytes, uint64_t length, uint64_t seed)
{
    // An empty range is hashed through a null pointer, so the caller's pointer plays no part when
    // length is 0.
    return XXH64(length ? bytes : nullptr, length, seed);
}

kiln_shader_options *kiln__create_shader_options(kiln_device *device)
{
    if (!kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE)) return nullptr;
    auto *options = (kiln_shader_options *)kiln__device_allocate(device, sizeof(kiln_shader_options));
    if (!options) return nullptr;
    memset(options, 0, sizeof(*options));
    options->id = KILN_OBJECT_ID(KILN_OBJECT_SHADER_OPTIONS);
    options->device = device;
    return options;
}

// Either string may be null and is then left null in the define. The list grows only when every
// step succeeds; a failure releases the text already set. No search is made for an equal name, so
// duplicates stay, in call order.
bool kiln__add_shader_define(kiln_shader_options *options, const char *name, const char *value)
{
    if (!kiln_IsObjectOfType(options, KILN_OBJECT_SHADER_OPTIONS)) return false;
    kiln_allocator *allocator = options->device->allocator;
    kiln_shader_define define{};
    if ((name && !kiln__set_text(allocator, &define.name, name)) ||
        (value && !kiln__set_text(allocator, &define.value, value)) ||
        !kiln__vector_push(allocator, options->defines, define)) {
        kiln__vector_release(allocator, define.name);
        kiln__vector_release(allocator, define.value);
        return false;
    }
    return true;
}

void kiln__free_shader_options(kiln_shader_options *options)
{
    if (!kiln_IsObjectOfType(options, KILN_OBJECT_SHADER_OPTIONS)) return;
    kiln_device *device = options->device;
    // The text inside each define goes before the array, which holds the pointers to it.
    for (uint32_t i = 0; i < kiln__vector_count(options->defines); ++i) {
        kiln__vector_release(device->allocator, options->defines[i].name);
        kiln__vector_release(device->allocator, options->defines[i].value);
    }
    kiln__vector_release(device->allocator, options->defines);
    options->id = 0;
    kiln__device_free(device, options);
}

//-----------------------------------------------------------------------------
// [SECTION] Cache key and cache files
//-----------------------------------------------------------------------------

uint64_t kiln__shader_cache_key(const char *source, uint32_t stage, const char *entry_point,
                                const kiln_shader_options *options)
{
    // After version and stage come the entry point, the source and each define in list order. A
    // define A with value 1 and a define B without one add A=1;B=; to the hash, so reordering
    // defines gives another key.
    kiln_hasher hasher;
    kiln__hash_begin(&hasher, KILN_HASH_SEED);
    // The leading version word lets a change of key scheme retire every old cache file at once.
    const uint8_t version[4] = {1, 0, 0, 0};
    // The stage is split lowest byte first, so these bytes are the same on machines of either byte
    // order: 0x20 becomes 20 00 00 00.
    const uint8_t stage_bytes[4] = {(uint8_t)stage, (uint8_t)(stage >> 8), (uint8_t)(stage >> 16),
                                    (uint8_t)(stage >> 24)};
    kiln__hash_update(&hasher, version, 4);
    kiln__hash_update(&hasher, stage_bytes, 4);
    if (entry_point) kiln__hash_update(&hasher, entry_point, strlen(entry_point));
    if (source) kiln__hash_update(&hasher, source, strlen(source));
    if (kiln_IsObjectOfType(options, KILN_OBJECT_SHADER_OPTIONS)) {
        for (uint32_t i = 0; i < kiln__vector_count(options->defines); ++i) {
            const kiln_shader_define &define = options->defines[i];
            if (define.name) kiln__hash_update(&hasher, define.name, strlen(define.name));
            kiln__hash_update(&hasher, "=", 1);
            if (define.value) kiln__hash_update(&hasher, define.value, strlen(define.value));
            kiln__hash_update(&hasher, ";", 1);
        }
    }
    return kiln__hash_digest(&hasher);
}

// A count of 0 or 1 means no folder. Callers join folder and name with nothing between them, so
// the folder text must end in its own separator.
static const char *folder_of(const kiln_device *device)
{
    return kiln__vector_count(device->shader_cache_folder) > 1 ? device->shader_cache_folder : "";
}

// write may take fewer bytes than asked: with 4096 of 10000 taken, the next call gets the
// remaining 5904. An interrupted call is repeated, while a result of 0 counts as failure so the
// loop cannot spin on it.
static bool write_all(int fd, const uint8_t *bytes, uint64_t size)
{
    while (size) {
        ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= (uint64_t)written;
    }
    return true;
}

// Fills a temporary file and renames it over the target, so a reader finds the old file or the
// complete new one, not a part. Nothing is returned: a failed write costs only the cache entry,
// and the shader in memory stays usable.
void kiln__write_shader_cache_file(kiln_device *device, kiln_shader *shader)
{
    if (!device || !shader || kiln__vector_count(shader->cache_path) < 2) return;
    const char *folder = folder_of(device);
    if (*folder) {
        std::error_code error;
        // create_directory makes a single level, so the parent must exist. With an error_code it
        // reports failure without throwing, and it returns false for a folder already there as
        // well as for an error, which then shows when open fails.
        if (std::filesystem::create_directory(folder, error)) kiln__log(device, KILN_MSG_FOLDER_CREATED, folder);
    }
    // The temporary sits beside the target so the rename cannot cross file systems.
    kiln_text temporary = nullptr;
    if (!kiln__set_textf(device->allocator, &temporary, "%s.%d.tmp", shader->cache_path, (int)getpid())) return;
    int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        kiln__log(device, KILN_MSG_CACHE_OPEN_FAILED, shader->cache_path);
        kiln__vector_release(device->allocator, temporary);
        return;
    }
    // The bytes are flushed before the rename, so that a crash does not leave the final name on a
    // file whose data never reached the disk.
    bool ok = write_all(fd, shader->spirv, shader->spirv_size) && fsync(fd) == 0;
    // close comes first in the expression, so the descriptor is closed even after a failed write.
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(temporary, shader->cache_path) == 0;
    if (!ok) {
        kiln__log(device, KILN_MSG_CACHE_WRITE_FAILED, shader->cache_path);
        unlink(temporary);
    }
    kiln__vector_release(device->allocator, temporary);
}

//-----------------------------------------------------------------------------
// [SECTION] Shaders
//-----------------------------------------------------------------------------

void kiln__init_pipeline_stores(kiln_device *device)
{
    if (!device->stores) return;
    kiln__init_store(&device->stores[KILN_STORE_COMPUTES], device->allocator, device, KILN_OBJECT_COMPUTE << 16,
                     sizeof(kiln_compute));
}

// A zeroed shader in a slot that is not live yet; null when no slot or name can be had.
static kiln_shader *begin_shader(kiln_device *device, const char *name, uint32_t stage)
{
    if (!kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE) || !device->stores) return nullptr;
    kiln_resource_store *store = &device->stores[KILN_STORE_SHADERS];
    uint64_t value = kiln__acquire_store_slot(store);
    if (!value) return nullptr;
    auto *shader = (kiln_shader *)kiln__resolve_store_handle_unchecked(store, value);
    memset(shader, 0, sizeof(*shader));
    // Id, handle and device are set before the first step that can fail, because
    // kiln__free_shader_now checks the id, takes the allocator from the device and returns the
    // slot through the handle.
    shader->id = KILN_OBJECT_ID(KILN_OBJECT_SHADER);
    shader->handle = {value, store};
    shader->device = device;
    shader->stage = stage;
    if (!kiln__set_text(device->allocator, &shader->name, name ? name : "")) {
        kiln__free_shader_now(shader);
        return nullptr;
    }
    return shader;
}

// The slot goes live only once the SPIR-V is in place, so the failure paths before this point drop
// a shader that was never live.
static kiln_shader_handle finish_shader(kiln_shader *shader)
{
    kiln__mark_store_slot_live(shader->handle.store, (uint32_t)shader->handle.value);
    return shader->handle;
}

// The SPIR-V comes from the cache file when the device flag is set, skip_cache is 0 and the file
// passes its check; otherwise it is compiled. skip_cache stops the write as well as the read, so
// an existing file stays as it is. Failures return an empty handle.
kiln_shader_handle kiln_CreateShader(kiln_device *device, const char *source, uint32_t stage, const char *name,
                                     kiln_shader_options *options, uint32_t skip_cache)
{
    if (!source) return {};
    kiln_shader *shader = begin_shader(device, name, stage);
    if (!shader) return {};
    kiln_allocator *allocator = device->allocator;
    shader->cache_key = kiln__shader_cache_key(source, stage, "main", options);
    const char *folder = folder_of(device);
    // With the key in the file name, a changed source, stage or define leads to another file, and
    // old entries need no removal. Folder cache/, name sky and key 0x1f give
    // cache/sky.000000000000001f. A key of 0 leaves the suffix out.
    bool named = shader->cache_key ? kiln__set_textf(allocator, &shader->cache_path, "%s%s.%016llx", folder,
                                                     shader->name, (unsigned long long)shader->cache_key)
                                   : kiln__set_textf(allocator, &shader->cache_path, "%s%s", folder, shader->name);
    if (!named || !kiln__set_text(allocator, &shader->source, source)) {
        kiln__free_shader_now(shader);
        return {};
    }
    bool use_cache = !skip_cache && (device->flags & KILN_DEVICE_SHADER_CACHE);
    if (use_cache) {
        uint8_t *bytes = kiln__read_entire_file(device, shader->cache_path, false);
        uint64_t size = kiln__vector_count(bytes);
        // A damaged or truncated file is recompiled and written anew, never handed to the driver.
        if (kiln__spirv_looks_valid(bytes, size)) {
            // The shader owns the buffer from here on, and kiln__free_shader_now releases it.
            shader->spirv = bytes;
            shader->spirv_size = size;
            kiln__log(device, KILN_MSG_SHADER_FROM_CACHE, shader->name, shader->cache_path);
            return finish_shader(shader);
        }
        kiln__vector_release(allocator, bytes);
    }
    if (!device->ops->compile_shader(shader, shader->source, strlen(source), stage, shader->name, "main", options)) {
        kiln__free_shader_now(shader);
        return {};
    }
    if (use_cache) kiln__write_shader_cache_file(device, shader);
    return finish_shader(shader);
}

kiln_shader_handle kiln_AddShaderFromSPVMemory(kiln_device *device, const char *name, const void *bytes,
                                               uint64_t count, uint32_t stage)
{
    if (!bytes || count == 0 || count >= KILN_BLOCK_SIZE_LIMIT) return {};
    kiln_shader *shader = begin_shader(device, name, stage);
    if (!shader) return {};
    kiln_allocator *allocator = device->allocator;
    shader->spirv = (uint8_t *)kiln__vector_reserve(allocator, nullptr, 1, count == 1 ? 8 : (uint32_t)count);
    if (!shader->spirv || !kiln__set_textf(allocator, &shader->cache_path, "%s%s", folder_of(device), shader->name)) {
        kiln__free_shader_now(shader);
        return {};
    }
    memcpy(shader->spirv, bytes, count);
    // The bytes were copied straight into reserved memory, so the count has to be set by hand.
    kiln__vector_header(shader->spirv)->count = (uint32_t)count;
    shader->spirv_size = count;
    kiln__log(device, KILN_MSG_SHADER_FROM_MEMORY, shader->name);
    return finish_shader(shader);
}

// Works on finished and half-built shaders alike, which is why the failure paths call it. Computes
// are not told; they keep the handle, and kiln__free_compute_now resolves it again before touching
// the user list.
void kiln__free_shader_now(kiln_shader *shader)
{
    if (!kiln_IsObjectOfType(shader, KILN_OBJECT_SHADER)) return;
    kiln_allocator *allocator = shader->device->allocator;
    kiln__vector_release(allocator, shader->name);
    kiln__vector_release(allocator, shader->cache_path);
    kiln__vector_release(allocator, shader->source);
    kiln__vector_release(allocator, shader->compile_error);
    kiln__vector_release(allocator, shader->template_users);
    kiln__vector_release(allocator, shader->compute_users);
    kiln__vector_release(allocator, shader->spirv);
    shader->spirv_size = 0;
    // With the id cleared, a second call on this memory stops at the type check. The slot is
    // returned last, since the shader's own fields lie in it.
    shader->id = 0;
    kiln__release_store_slot(shader->handle.store, (uint32_t)shader->handle.value);
}

void kiln_FreeShader(kiln_shader_handle handle)
{
    kiln__free_shader_now((kiln_shader *)kiln_ResolveHandle(handle));
}

//-----------------------------------------------------------------------------
// [SECTION] Computes
//-----------------------------------------------------------------------------

kiln_compute_handle kiln_CreateCompute(kiln_device *device, const char *name, kiln_shader_handle shader_handle)
{
    (void)name;
    if (!kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE) || !device->stores || !device->resources) return {};
    kiln_resource_store *store = &device->stores[KILN_STORE_COMPUTES];
    uint64_t value = kiln__acquire_store_slot(store);
    if (!value) return {};
    auto *compute = (kiln_compute *)kiln__resolve_store_handle_unchecked(store, value);
    memset(compute, 0, sizeof(*compute));
    // These fields come before the backend, so that a later failure can be undone by
    // kiln__free_compute_now, which needs the id, the store and the handle value.
    compute->id = KILN_OBJECT_ID(KILN_OBJECT_COMPUTE);
    compute->handle_value = value;
    compute->store = store;
    compute->backend = (VkPipeline *)device->ops->new_compute_backend(device);
    compute->shader = shader_handle;
    compute->pipeline_layout = device->resources->global_pipeline_layout;
    compute->flags |= KILN_COMPUTE_INITIAL_FLAGS;
    if (!compute->backend || !device->ops->create_compute_pipeline(device, compute)) {
        kiln__free_compute_now(compute);
        return {};
    }
    // The shader lists this compute only after its pipeline exists, so a failed creation leaves no
    // entry behind.
    auto *shader = (kiln_shader *)kiln_ResolveHandle(shader_handle);
    if (kiln_IsObjectOfType(shader, KILN_OBJECT_SHADER)) kiln__add_shader_compute_user(shader, compute);
    kiln__mark_store_slot_live(store, (uint32_t)value);
    return {value, store};
}

void kiln__free_compute_now(kiln_compute *compute)
{
    if (!kiln_IsObjectOfType(compute, KILN_OBJECT_COMPUTE) || !compute->store) return;
    auto *device = (kiln_device *)compute->store->owner;
    auto *shader = (kiln_shader *)kiln_ResolveHandle(compute->shader);
    if (kiln_IsObjectOfType(shader, KILN_OBJECT_SHADER)) {
        kiln_compute **users = shader->compute_users;
        uint32_t count = kiln__vector_count(users);
        for (uint32_t i = 0; i < count; ++i) {
            if (users[i] != compute) continue;
            // Closing the gap keeps the other users in order: removing B from A, B, C moves one
            // pointer and leaves A, C with a count of 2.
            memmove(users + i, users + i + 1, (count - i - 1) * sizeof(*users));
            kiln__vector_header(users)->count--;
            break;
        }
    }
    if (compute->backend) device->ops->destroy_compute_pipeline(compute);
    compute->backend = nullptr;
    compute->id = 0;
    kiln__release_store_slot(compute->store, (uint32_t)compute->handle_value);
}

void kiln_FreeCompute(kiln_compute_handle compute)
{
    kiln__free_compute_now((kiln_compute *)kiln_ResolveHandle(compute));
}

// kiln_device.cpp - the device builder and the device's life: creation (host memory, log,
// operations table, backend initialisation), the queue claim and give-back, execution
// timelines, the idle wait and the teardown with its leak checks.
//
// Index
//   [SECTION] Builder
//   [SECTION] Device creation
//   [SECTION] Queues
//   [SECTION] Execution timelines
//   [SECTION] Idle wait and teardown
#include "kiln_vulkan.h"
#include "kiln_pipeline_internal.h"
#include "kiln_processors.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>

// Set by kiln_DestroyDevice after the device record itself has been freed. It is a global, so the
// count can still be read once the device and its host memory are gone; zero means no block was
// left in the first pool.
uint32_t kiln__last_shutdown_used_blocks = 0;

namespace {

constexpr uint64_t kBuilderBlockSize = 1u << 20;
// The scratch area comes out of the device's own host memory, so a pool close to this size has
// little or nothing left for it.
constexpr uint64_t kScratchSize = 1u << 20;

uint32_t processor_thread_count() { return kiln__thread_count_for(kiln__usable_processors()); }

} // namespace

// Keeps one processor out of the count but never returns less than one thread: 8 processors give
// 7, 2 give 1, and 1, 0 or a negative number also give 1. The signed parameter lets a negative
// count take that last path instead of wrapping to a huge one.
uint32_t kiln__thread_count_for(long processors)
{
    return processors > 1 ? (uint32_t)(processors - 1) : 1u;
}

//-----------------------------------------------------------------------------
// [SECTION] Builder
//-----------------------------------------------------------------------------

kiln_device_builder *kiln_BeginVulkanDevice(uint32_t flags)
{
    // kiln__init_device fetches this function later to fill the device's operations table, and
    // refuses to start a device when none is registered.
    kiln__set_platform_setup(kiln__vk_ops_init);
    void *block = aligned_alloc(16, kBuilderBlockSize);
    kiln_allocator *allocator = kiln__allocator_init(block, kBuilderBlockSize);
    if (!allocator) {
        free(block);
        return nullptr;
    }
    // The builder record lives inside the block its allocator manages, as do the texts and the
    // extension list added later. Freeing the block therefore frees all of them at once.
    auto *builder = (kiln_device_builder *)kiln__allocator_allocate_or_grow(allocator, sizeof(kiln_device_builder));
    if (!builder) {
        free(block);
        return nullptr;
    }
    // Zeroing leaves the texts and the extension list null, which the setters below and
    // kiln_AddInstanceExtensions take as their starting state.
    memset(builder, 0, sizeof(*builder));
    builder->id = KILN_OBJECT_ID(KILN_OBJECT_DEVICE_BUILDER);
    builder->allocator = allocator;
    builder->flags = flags;
    builder->platform = KILN_PLATFORM_VULKAN;
    builder->host_memory_size = KILN_DEFAULT_HOST_MEMORY;
    builder->thread_count = processor_thread_count();
    builder->bindless_sampler_count = 64;
    const uint32_t sampled[5] = {1024, 1024, 1024, 256, 256};
    memcpy(builder->bindless_sampled_image_counts, sampled, sizeof(sampled));
    builder->bindless_storage_buffer_count = 1024;
    builder->bindless_storage_image_count = 1024;
    builder->bindless_uniform_buffer_count = 64;
    // Only the fragment-stores flag is turned into a requested feature here. The full flag word is
    // kept as well, and kiln_CreateDevice copies it to the device.
    builder->requested_features = (flags & KILN_DEVICE_FRAGMENT_STORES) ? (uint32_t)KILN_FEATURE_FRAGMENT_STORES : 0u;
    builder->small_buffer_limit = 65536;
    builder->dedicated_image_limit = 4194304;
    kiln__set_text(allocator, &builder->log_folder, "./");
    kiln__set_text(allocator, &builder->shader_cache_folder, "./spv/");
    return builder;
}

// Ends the life of the builder and of every text and extension name it holds. kiln_CreateDevice
// does not call this, whether it succeeds or fails, so the builder still belongs to the caller
// afterwards.
void kiln__free_device_builder(kiln_device_builder *builder)
{
    if (builder && builder->allocator) free(builder->allocator); // the allocator opens the block
}

// Copies each name into the builder's memory, so the caller's strings need not outlive the call.
// Null entries and names that cannot be copied are skipped and the rest are still added;
// duplicates are kept.
void kiln_AddInstanceExtensions(kiln_device_builder *builder, const char *const *names, uint32_t count)
{
    if (!builder || !names) return;
    for (uint32_t i = 0; i < count; ++i) {
        if (!names[i]) continue;
        kiln_text copy = nullptr;
        if (!kiln__set_text(builder->allocator, &copy, names[i])) continue;
        const char *name = copy;
        // The list stores only the pointer. If the push fails nothing refers to the copy any more,
        // so it is handed back here.
        if (!kiln__vector_push(builder->allocator, builder->instance_extensions, name))
            kiln__vector_free(builder->allocator, copy);
    }
}

// The size is stored unchecked; kiln_CreateDevice rounds it up to a multiple of 16 and gives up if
// the device cannot be built in it.
void kiln_SetHostMemoryPoolSize(kiln_device_builder *builder, uint64_t size)
{
    if (builder) builder->host_memory_size = size;
}

// The folder is copied into the builder's memory, so a caller's temporary string may go away.
void kiln_SetLogFolder(kiln_device_builder *builder, const char *folder)
{
    if (builder) kiln__set_text(builder->allocator, &builder->log_folder, folder);
}

// The text belongs to the device and goes away when kiln__cleanup_device releases it. A path is
// returned even if the file could not be opened, because create_log_file stores it before trying.
const char *kiln_GetLogFilePath(kiln_device *device)
{
    return device && kiln__vector_count(device->log_path) > 1 ? device->log_path : nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Device creation
//-----------------------------------------------------------------------------

namespace {

// Opening with "w" empties a log left at the same path, and the file is closed again at once, so
// the device keeps a path and not an open handle. A failure here does not stop device creation.
// The default folder "./" yields ".//" before the file name, which POSIX reads as a single slash.
void create_log_file(kiln_device *device, const char *folder)
{
    if (!folder) return;
    if (!kiln__set_textf(device->allocator, &device->log_path, "%s/%s", folder, KILN_LOG_FILE_NAME)) return;
    FILE *file = fopen(device->log_path, "w");
    if (!file) {
        printf("%s\n", KILN_MSG_NO_LOG_FILE);
        return;
    }
    fprintf(file, "%s\n", KILN_MSG_START_OF_LOG);
    fclose(file);
}

// Returns every host pool of the device to the system, the first block (which holds the
// allocator and the device record) last.
void release_host_memory(kiln_memory_pool *pools, uint32_t count)
{
    // Testing before decrementing lets the unsigned index stop at zero: a count of 3 frees pools
    // 2, 1, 0. The array must be the caller's own copy, since the device's table lies in pool 0.
    for (uint32_t i = count; i-- > 0;) kiln__free_unshared(pools[i].memory, pools[i].size);
}

} // namespace

// On failure this undoes its own work but leaves the device's pools in place; kiln_CreateDevice
// returns them. The operations table must be filled by setup before any backend call, as the
// cleanup path also goes through it.
bool kiln__init_device(kiln_device *device)
{
    kiln_platform_setup_fn setup = kiln__get_platform_setup();
    if (!setup) {
        kiln__device_free(device, device->ops);
        device->ops = nullptr;
        kiln__console_warning("%s", KILN_MSG_NO_PLATFORM_SETUP);
        return false;
    }
    setup(device->ops);
    device->backend = device->ops->new_device_backend(device);
    if (!device->backend) {
        kiln__cleanup_device(device);
        return false;
    }
    kiln_device_builder *builder = &device->builder;
    uint32_t count = kiln__vector_count(builder->instance_extensions);
    if (count) {
        // The device gets its own list, but the entries still point at the strings in the
        // builder's memory, so the builder must stay alive while the backend is being initialised.
        device->instance_extensions =
            (const char **)kiln__vector_reserve(device->allocator, nullptr, sizeof(const char *), count + 1);
        for (uint32_t i = 0; i < count; ++i)
            kiln__vector_push(device->allocator, device->instance_extensions, builder->instance_extensions[i]);
    }
    if (!device->ops->initialise_device(device)) {
        kiln__cleanup_device(device);
        return false;
    }
    return true;
}

// Sets up one array holding all the stores. It is zeroed first so that stores initialised
// elsewhere start out empty. If the allocation fails, device->stores stays null, which
// kiln__free_device_stores accepts.
void kiln__init_device_stores(kiln_device *device)
{
    auto *stores = (kiln_resource_store *)kiln__device_allocate(device, KILN_DEVICE_STORE_COUNT * sizeof(kiln_resource_store));
    if (!stores) return;
    memset((void *)stores, 0, KILN_DEVICE_STORE_COUNT * sizeof(kiln_resource_store));
    device->stores = stores;
    // Image views and view arrays are kept by pointer; the shader record is known here. Images,
    // samplers and computes are set up by the code that defines their records.
    kiln__init_store(&stores[KILN_STORE_IMAGE_VIEWS], device->allocator, device, KILN_OBJECT_IMAGE_VIEW << 16,
                     sizeof(void *));
    kiln__init_store(&stores[KILN_STORE_IMAGE_VIEW_ARRAYS], device->allocator, device,
                     KILN_OBJECT_IMAGE_VIEW_ARRAY << 16, sizeof(void *));
    kiln__init_store(&stores[KILN_STORE_SHADERS], device->allocator, device, KILN_OBJECT_SHADER << 16,
                     sizeof(kiln_shader));
    kiln__init_pipeline_stores(device);
}

// Frees the objects still alive in each store and then the store itself, following the order in
// the table below and not the numbering of the stores.
void kiln__free_device_stores(kiln_device *device)
{
    if (!device->stores) return;
    static const uint32_t order[] = {KILN_STORE_IMAGES,  KILN_STORE_COMPUTES,    KILN_STORE_SHADERS,
                                     KILN_STORE_SAMPLERS, KILN_STORE_IMAGE_VIEWS, KILN_STORE_IMAGE_VIEW_ARRAYS};
    for (uint32_t index : order) {
        kiln_resource_store *store = &device->stores[index];
        uint32_t slots = store->slots.slot_count;
        for (uint32_t i = 0; i < slots; ++i) {
            // The live bits are read afresh for each slot, so an object whose bit is cleared while
            // an earlier one is being freed gets skipped. Slot 130 is tested as bit 2 of word 2.
            uint64_t words = kiln__vector_count(store->live_bits);
            if (i / 64 >= words || !(store->live_bits[i / 64] & (1ull << (i % 64)))) continue;
            char *slot = (char *)store->slots.blocks[i / KILN_STORE_SLOTS_PER_BLOCK] +
                         (uint64_t)(i % KILN_STORE_SLOTS_PER_BLOCK) * store->slots.slot_size;
            // A slot of pointer size holds a pointer to the object; a slot of another size is the
            // object itself. A record kept in place must therefore not be exactly as large as a
            // pointer.
            void *object = store->slots.slot_size == sizeof(void *) ? *(void **)slot : slot;
            kiln__free_object_now(object);
        }
        kiln__free_store(store);
    }
    kiln__device_free(device, device->stores);
    device->stores = nullptr;
}

// Builds the device inside its own host memory: the first block holds the allocator, the record
// and the operations table. How a failure is undone depends on how far creation got: first the
// bare block is freed, then the recorded pools, and once the backend is running the full
// kiln_DestroyDevice is used.
kiln_device *kiln_CreateDevice(kiln_device_builder *builder)
{
    if (!builder) return nullptr;
    // Rounds up to a multiple of 16: 1000 becomes 1008, while 1008 stays as it is. Zero stays zero
    // and skips the allocation.
    uint64_t size = (builder->host_memory_size + 15) & ~15ull;
    // Every frame writes the device's host memory (the graph's records, the driver's objects), and
    // a forked writer never reads it: pages of its own keep those writes from copying pages.
    void *block = size ? kiln__allocate_unshared(size, 16) : nullptr;
    kiln_allocator *allocator = kiln__allocator_init(block, size);
    kiln_device *device = nullptr;
    if (allocator) device = (kiln_device *)kiln__allocator_allocate_aligned(allocator, sizeof(kiln_device), 16);
    kiln_ops *ops = nullptr;
    if (device) {
        memset((void *)device, 0, sizeof(*device));
        // Starts the object's lifetime in raw memory, so kiln_DestroyDevice has to call the
        // destructor by hand.
        new (device) kiln_device{};
        device->id = KILN_OBJECT_ID(KILN_OBJECT_DEVICE);
        device->allocator = allocator;
        device->host_memory_size = builder->host_memory_size;
        // Records the rounded size, the one the block was allocated with and must be freed with;
        // host_memory_size keeps the requested value.
        device->pools[0] = {block, size};
        device->pool_count = 1;
        allocator->owner = device;
        ops = (kiln_ops *)kiln__allocator_allocate_or_grow(allocator, sizeof(kiln_ops));
    }
    if (!ops) {
        // A host block too small for the allocator, the device record and its table.
        kiln__console_warning(KILN_MSG_HOST_MEMORY_TOO_SMALL, (unsigned long long)builder->host_memory_size);
        kiln__free_unshared(block, size);
        return nullptr;
    }
    memset(ops, 0, sizeof(*ops));
    device->ops = ops;
    device->flags = builder->flags;
    device->thread_count = builder->thread_count;
    device->requested_features = builder->requested_features;
    // This is a shallow copy: its texts and extension list still point into the builder's block
    // and are valid only as long as the builder is. The allocator is cleared so that nothing is
    // allocated from the builder through the copy.
    device->builder = *builder;
    device->builder.allocator = nullptr;

    void *scratch = kiln__allocator_allocate_aligned(allocator, kScratchSize, 16);
    // A failed allocation is not fatal; the scratch area then simply has a capacity of zero.
    device->scratch = {(uint8_t *)scratch, scratch ? kScratchSize : 0, 0, nullptr, nullptr};

    create_log_file(device, builder->log_folder);
    kiln__set_text(allocator, &device->shader_cache_folder, builder->shader_cache_folder);

    // Made before kiln__init_device so that the store already exists while the backend starts up.
    // If its memory is refused, the pointer stays null and creation goes on.
    if (device->flags & KILN_DEVICE_COLLECT_VALIDATION) {
        void *memory = kiln__device_allocate(device, sizeof(kiln_validation_store));
        if (memory) device->validation = new (memory) kiln_validation_store{};
    }

    // kiln__init_device has already cleaned up after its own failure, so only the pools remain to
    // be returned; calling kiln_DestroyDevice here would repeat that cleanup.
    if (builder->platform != KILN_PLATFORM_VULKAN || !kiln__init_device(device)) {
        kiln_memory_pool pools[KILN_MAX_MEMORY_POOLS];
        uint32_t count = device->pool_count;
        // The pool table sits in the device record, inside the first pool, so it is copied to the
        // stack before the pools are released.
        memcpy(pools, device->pools, sizeof(pools));
        release_host_memory(pools, count);
        return nullptr;
    }

    kiln__init_device_stores(device);
    if (!kiln__create_device_bindless_and_images(device)) {
        kiln_DestroyDevice(device);
        return nullptr;
    }
    kiln__log(device, KILN_MSG_CREATE_STANDARD_PIPELINES);
    device->ops->pick_depth_format(device);
    if (!kiln__create_default_resources(device)) {
        kiln_DestroyDevice(device);
        return nullptr;
    }
    return device;
}

//-----------------------------------------------------------------------------
// [SECTION] Queues
//-----------------------------------------------------------------------------
// A queue is claimed by exchanging its in-use word from 0 to 1, so two claimants can never get
// the same queue even when give-backs arrive out of order; the family's free count only lets
// a claimant skip a family that is fully busy without touching its queues.

kiln_queue *kiln__acquire_family_queue(kiln_queue_family *family)
{
    uint32_t free_count = __atomic_load_n(&family->free_count, __ATOMIC_ACQUIRE);
    // A failed exchange reloads free_count, so the zero test runs again on the current value. The
    // weak form may also fail without a real change, which the loop absorbs.
    do {
        if (free_count == 0) return nullptr;
    } while (!__atomic_compare_exchange_n(&family->free_count, &free_count, free_count - 1, true, __ATOMIC_ACQ_REL,
                                          __ATOMIC_ACQUIRE));
    // One queue is reserved for this claimant by the count; find it.
    uint32_t start = __atomic_fetch_add(&family->next, 1u, __ATOMIC_RELAXED);
    // The reservation guarantees that a queue is or will become free for this claimant, but
    // another claimant may take the one being looked at, so the scan repeats until an exchange
    // succeeds. With 4 queues and a start of 6, the order is 2, 3, 0, 1.
    for (;;) {
        for (uint32_t k = 0; k < family->queue_count; ++k) {
            kiln_queue *queue = &family->queues[(start + k) % family->queue_count];
            uint32_t expected = 0;
            if (__atomic_compare_exchange_n(&queue->in_use, &expected, 1u, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
                return queue;
        }
    }
}

// The type is a three-bit mask from 1 to 7 that selects a list of families. They are tried in list
// order, moving on when one has no queues or is fully busy; null means that none had a queue to
// give. The call does not wait.
kiln_queue *kiln__acquire_queue(kiln_device *device, uint32_t type)
{
    if (!device || !device->queue_families || type == 0 || type > 7) return nullptr;
    kiln_queue_family_table *table = device->queue_families;
    for (uint32_t i = 0; i < table->by_mask_count[type]; ++i) {
        kiln_queue_family *family = table->by_mask[type][i];
        if (!family->queues) continue;
        if (kiln_queue *queue = kiln__acquire_family_queue(family)) return queue;
    }
    return nullptr;
}

void kiln__release_queue(kiln_queue *queue)
{
    if (!queue) return;
    uint32_t expected = 1;
    if (!__atomic_compare_exchange_n(&queue->in_use, &expected, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
        return; // not claimed: giving it back twice must not inflate the free count
    kiln_queue_family *family = queue->family;
    // Makes the next scan begin at the queue just given back, which is likely to be free. This is
    // only a hint: the in-use word decides who gets it.
    __atomic_store_n(&family->next, queue->index, __ATOMIC_RELAXED);
    // Raised after the in-use word is cleared. In the opposite order a claimant could reserve a
    // queue that is still marked busy and spin until it is cleared.
    __atomic_fetch_add(&family->free_count, 1u, __ATOMIC_ACQ_REL);
}

// Destroys each queue's backend objects before freeing the memory that holds their handles. The
// null checks let it accept a table that is only partly filled, as a failed initialisation can
// leave one.
void kiln__release_device_queues(kiln_device *device)
{
    kiln_queue_family_table *table = device->queue_families;
    if (!table) return;
    for (uint32_t f = 0; f < table->family_count; ++f) {
        kiln_queue_family *family = table->by_index ? table->by_index[f] : nullptr;
        if (!family) continue;
        if (family->queues) {
            for (uint32_t j = 0; j < family->queue_count; ++j) {
                kiln_queue *queue = &family->queues[j];
                // This timeline is embedded in the queue and is not counted in live_timelines, so
                // its semaphore is destroyed directly and not through
                // kiln__free_execution_timeline_now.
                if (queue->timeline.backend) device->ops->destroy_timeline_semaphore(&queue->timeline);
                if (queue->backend) device->ops->destroy_queue_command_pool(device, queue);
            }
            kiln__device_free(device, family->queues);
        }
        kiln__device_free(device, family);
    }
    // Starts at 1 because mask 0 is not a valid queue type and kiln__acquire_queue rejects it.
    for (uint32_t mask = 1; mask < 8; ++mask) kiln__device_free(device, table->by_mask[mask]);
    kiln__device_free(device, table->by_index);
    kiln__device_free(device, table->names);
    kiln__device_free(device, table);
    device->queue_families = nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Execution timelines
//-----------------------------------------------------------------------------

kiln_execution_timeline *kiln_CreateExecutionTimeline(kiln_device *device)
{
    if (!kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE)) return nullptr;
    auto *timeline = (kiln_execution_timeline *)kiln__device_allocate(device, sizeof(kiln_execution_timeline));
    if (!timeline) return nullptr;
    memset(timeline, 0, sizeof(*timeline));
    timeline->id = KILN_OBJECT_ID(KILN_OBJECT_EXECUTION_TIMELINE);
    timeline->device = device;
    if (!device->ops->create_timeline_semaphore(device, timeline)) {
        // A failed creation may still have left a backend object behind, so it is destroyed before
        // the record is freed.
        if (timeline->backend) device->ops->destroy_timeline_semaphore(timeline);
        kiln__device_free(device, timeline);
        return nullptr;
    }
    // Counted only after full success, so a failed creation does not appear as a leak at shutdown.
    // kiln__free_execution_timeline_now takes the count back.
    __atomic_fetch_add(&device->live_timelines, 1u, __ATOMIC_ACQ_REL);
    return timeline;
}

void kiln_FreeExecutionTimeline(kiln_execution_timeline *timeline)
{
    if (!kiln_IsObjectOfType(timeline, KILN_OBJECT_EXECUTION_TIMELINE)) return;
    kiln_device *device = timeline->device;
    void *object = timeline;
    // The timeline is only queued here, on the list chosen by the counter's low bit: a counter of
    // 7 picks list 1. Until that list is drained, it keeps its semaphore and still counts as live.
    kiln__vector_push(device->allocator, device->deferred_objects[device->deferral_counter & 1], object);
}

void kiln__free_execution_timeline_now(kiln_execution_timeline *timeline)
{
    kiln_device *device = timeline->device;
    __atomic_fetch_sub(&device->live_timelines, 1u, __ATOMIC_ACQ_REL);
    device->ops->destroy_timeline_semaphore(timeline);
    timeline->id = 0;
    kiln__device_free(device, timeline);
}

//-----------------------------------------------------------------------------
// [SECTION] Idle wait and teardown
//-----------------------------------------------------------------------------

void kiln_WaitForIdleDevice(kiln_device *device)
{
    if (!device || !device->ops) return;
    // The wait has to come first, because the loop below hands queues back that may have had work
    // running.
    device->ops->device_wait_idle(device);
    kiln_queue_family_table *table = device->queue_families;
    if (!table) return;
    for (uint32_t f = 0; f < table->family_count; ++f) {
        kiln_queue_family *family = table->by_index[f];
        if (!family || !family->queues) continue;
        // Each queue is passed in, claimed or not, since kiln__release_queue ignores unclaimed
        // ones. A caller that held a queue before this wait no longer owns it afterwards and must
        // acquire one again.
        for (uint32_t j = 0; j < family->queue_count; ++j) kiln__release_queue(&family->queues[j]);
    }
}

namespace {

void free_deferred_objects(kiln_device *device)
{
    for (uint32_t parity = 0; parity < 2; ++parity) {
        kiln_vector<void *> &list = device->deferred_objects[parity];
        // The count is read on each turn, so an object added to this list while another is being
        // freed is freed too.
        for (uint32_t i = 0; i < kiln__vector_count(list); ++i) kiln__free_object_now(list[i]);
        kiln__vector_release(device->allocator, list);
    }
}

} // namespace

// Shared by kiln_DestroyDevice and by failed initialisation, so it must cope with a missing
// backend, queue table or stores. It empties the device but leaves the record, the operations
// table and the pools to the caller.
void kiln__cleanup_device(kiln_device *device)
{
    // Contexts left alive are torn down last-made first.
    while (kiln__vector_count(device->contexts)) {
        // The count is lowered before the context is freed, so the list no longer contains it
        // during its own teardown. With three contexts, index 2 goes first.
        kiln_context *context = device->contexts[--kiln__vector_header(device->contexts)->count];
        kiln_WaitForIdleDevice(device);
        kiln__free_object_now(context);
    }
    kiln__vector_release(device->allocator, device->contexts);

    if (device->ops) kiln__release_device_queues(device);
    kiln__begin_device_resources_teardown(device);
    device->deferral_counter = 0;
    free_deferred_objects(device);
    kiln__free_device_stores(device);
    kiln__end_device_resources_teardown(device);
    kiln__free_reports(device);
    // The backend goes after the queues, objects and stores, whose release may still need it. It
    // is null when new_device_backend failed.
    if (device->ops && device->backend) device->ops->destroy_device_backend(device);
    // These pieces are freed one by one although the pools are about to go, because
    // kiln_DestroyDevice counts leftover blocks and would report them as a leak.
    kiln__device_free(device, device->scratch.data);
    device->scratch = {};
    kiln__vector_release(device->allocator, device->instance_extensions);
    kiln__vector_release(device->allocator, device->break_ids);
    kiln__vector_release(device->allocator, device->log_path);
    kiln__vector_release(device->allocator, device->shader_cache_folder);
}

void kiln_DestroyDevice(kiln_device *device)
{
    if (!kiln_IsObjectOfType(device, KILN_OBJECT_DEVICE)) return;
    kiln_WaitForIdleDevice(device);
    kiln__cleanup_device(device);

    // Both counters are read after the cleanup, which drains the deferred lists, so a timeline
    // freed by the caller but still waiting there is not reported.
    uint32_t timelines = device->live_timelines;
    if (timelines)
        kiln__console_warning(KILN_MSG_LEAKED_TIMELINES, (int)timelines, timelines == 1 ? "" : "s",
                              timelines == 1 ? "was" : "were");
    uint32_t allocations = device->live_memory_allocations;
    if (allocations)
        kiln__console_warning(KILN_MSG_LEAKED_MEMORY, (int)allocations, allocations == 1 ? "" : "s",
                              device->max_memory_allocation_count);

    // Everything needed after the device record is gone is copied to locals first.
    kiln_allocator *allocator = device->allocator;
    kiln_memory_pool pools[KILN_MAX_MEMORY_POOLS];
    uint32_t pool_count = device->pool_count;
    memcpy(pools, device->pools, sizeof(pools));

    kiln__vk_free_validation_store(device);
    kiln__device_free(device, device->ops);
    device->ops = nullptr;
    device->id = 0;
    device->~kiln_device();
    // The record is returned straight to the allocator, as its destructor has already run.
    kiln__allocator_free(allocator, device);

    // The allocator lives in the first pool, so the count and the leak report below must both be
    // finished before the pools are released at the end.
    kiln__last_shutdown_used_blocks = kiln__allocator_used_blocks_in_first_pool(allocator);
    if (kiln__last_shutdown_used_blocks == 0) {
        printf("%s\n", KILN_MSG_SUCCESSFUL_SHUTDOWN);
    } else {
        kiln__console_warning("%s", KILN_MSG_DEVICE_LEAK);
        kiln__print_memory_report(allocator, kiln__allocator_first_block(allocator), true, 0, 0, 0);
    }
    fflush(stdout);
    release_host_memory(pools, pool_count);
}

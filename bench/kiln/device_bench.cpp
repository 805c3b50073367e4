// Device create/destroy cycles on the software driver, and the driver's host allocation
// callbacks against aligned_alloc/free at driver-like sizes and alignments.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glob.h>
#include <new>
#include <unistd.h>

#include "kiln_vulkan.h"

namespace {

void use_software_driver()
{
    glob_t found{};
    if (glob("/usr/share/vulkan/icd.d/lvp_icd*.json", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
        setenv("VK_DRIVER_FILES", found.gl_pathv[0], 1);
    globfree(&found);
}

// 20 create/destroy cycles with one builder per iteration; the counter reports the blocks
// still in use at each shutdown, which must stay 0.
void BM_DeviceCreateDestroy(benchmark::State &state)
{
    use_software_driver();
    kiln_device_builder *builder = kiln_BeginVulkanDevice(0);
    kiln_SetLogFolder(builder, nullptr);
    kiln_SetHostMemoryPoolSize(builder, 16u << 20);
    uint64_t leaked = 0, cycles = 0;
    fflush(stdout);
    int saved = dup(1);
    FILE *quiet = freopen("/dev/null", "w", stdout);
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            kiln_device *device = kiln_CreateDevice(builder);
            if (!device) {
                state.SkipWithError("device creation failed");
                break;
            }
            kiln_DestroyDevice(device);
            leaked += kiln__last_shutdown_used_blocks;
            ++cycles;
        }
    }
    fflush(stdout);
    if (quiet) dup2(saved, 1);
    close(saved);
    state.counters["used_blocks_after_destroy"] = (double)leaked;
    state.counters["per_cycle"] = benchmark::Counter((double)cycles, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DeviceCreateDestroy)->Unit(benchmark::kMillisecond)->Iterations(1);

struct DriverRequest {
    size_t size;
    size_t alignment;
};
// What a driver asks for while it makes objects: many small records, some page-aligned tables.
const DriverRequest kRequests[] = {{48, 8},   {64, 16},   {200, 8},   {256, 64},  {1024, 16},
                                   {96, 8},   {4096, 64}, {512, 256}, {32, 8},    {8192, 4096},
                                   {160, 16}, {2048, 64}, {24, 8},    {640, 128}, {65536, 256}};
constexpr size_t kRequestCount = sizeof(kRequests) / sizeof(kRequests[0]);

void BM_HostCallbacks(benchmark::State &state)
{
    const uint64_t size = 64u << 20;
    void *block = aligned_alloc(16, size);
    kiln_allocator *allocator = kiln__allocator_init(block, size);
    void *record = kiln__allocator_allocate_aligned(allocator, sizeof(kiln_device), 16);
    memset(record, 0, sizeof(kiln_device));
    kiln_device *device = new (record) kiln_device{};
    device->id = KILN_OBJECT_ID(KILN_OBJECT_DEVICE);
    device->allocator = allocator;
    device->host_memory_size = size;
    device->pools[0] = {block, size};
    device->pool_count = 1;
    allocator->owner = device;
    void *pointers[kRequestCount];
    using Callbacks = kiln__vk_host_callbacks<kiln_device>;
    for (auto _ : state) {
        for (size_t i = 0; i < kRequestCount; ++i)
            pointers[i] = Callbacks::allocate(device, kRequests[i].size, kRequests[i].alignment,
                                              VK_SYSTEM_ALLOCATION_SCOPE_OBJECT);
        benchmark::DoNotOptimize(pointers);
        for (size_t i = 0; i < kRequestCount; ++i) Callbacks::release(device, pointers[i]);
    }
    state.SetItemsProcessed(state.iterations() * kRequestCount);
    kiln__release_owner_pools(device);
    free(block);
}
BENCHMARK(BM_HostCallbacks);

void BM_AlignedAllocFree(benchmark::State &state)
{
    void *pointers[kRequestCount];
    for (auto _ : state) {
        for (size_t i = 0; i < kRequestCount; ++i) {
            size_t alignment = kRequests[i].alignment < sizeof(void *) ? sizeof(void *) : kRequests[i].alignment;
            size_t rounded = (kRequests[i].size + alignment - 1) / alignment * alignment;
            pointers[i] = aligned_alloc(alignment, rounded);
        }
        benchmark::DoNotOptimize(pointers);
        for (size_t i = 0; i < kRequestCount; ++i) free(pointers[i]);
    }
    state.SetItemsProcessed(state.iterations() * kRequestCount);
}
BENCHMARK(BM_AlignedAllocFree);

} // namespace

BENCHMARK_MAIN();

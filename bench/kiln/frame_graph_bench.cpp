// Declaring and compiling a generated frame graph of 64 passes and 128 resources on three
// queues, with resources written several times (versions) and transients of both kinds.
// Targets: declaring and compiling costs at most 300 ns a pass ("per_pass", printed beside
// "per_pass_target_max"), compilation makes no host-allocator call outside the builder's arena (the
// counter "host_allocations" must stay 0), and a cache hit costs well under a microsecond.
#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kiln_frame_graph_internal.h"

namespace {

constexpr int kPasses = 64;
constexpr int kResources = 128;

uint64_t g_record[64];

kiln_frame_graph_semaphores *Semaphores(kiln_context *, const char *) { return (kiln_frame_graph_semaphores *)g_record; }
void *PassBackend(kiln_linear_allocator *) { return g_record; }
void *ContextRecord(kiln_context *) { return g_record; }
void ImageBarrier(kiln_resource_node *, void *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                  uint32_t, uint32_t) {}
void BufferBarrier(kiln_resource_node *, void *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
uint32_t MaxSamples(kiln_context *) { return 4; }
void Task(kiln_command_list *, void *) {}

struct Environment {
    static constexpr uint64_t kBlock = 64u << 20;
    void *block;
    kiln_allocator *allocator;
    kiln_ops ops;
    kiln_device device;
    kiln_context context;
    kiln_queue_family families[3];
    kiln_context_queue queues[3];
    kiln_swapchain swapchain;
    VkImageView views[2] = {};
    char names[kResources + kPasses][24];

    Environment()
    {
        block = aligned_alloc(16, kBlock);
        allocator = kiln__allocator_init(block, kBlock);
        memset(&ops, 0, sizeof(ops));
        ops.get_frame_graph_semaphores = Semaphores;
        ops.new_graph_pass_backend = PassBackend;
        ops.new_frame_graph_backend = ContextRecord;
        ops.new_graph_batch_backend = ContextRecord;
        ops.add_image_barrier = ImageBarrier;
        ops.add_buffer_barrier = BufferBarrier;
        ops.get_max_sample_count = MaxSamples;
        memset(&device, 0, sizeof(device));
        device.id = KILN_OBJECT_ID(KILN_OBJECT_DEVICE);
        device.allocator = allocator;
        device.ops = &ops;
        device.depth_format = 126;
        device.buffer_alignment = 256;
        memset(&context, 0, sizeof(context));
        context.id = KILN_OBJECT_ID(KILN_OBJECT_CONTEXT);
        context.device = &device;
        context.allocator = allocator;
        context.info.frame_graph_allocation_size = 262144;
        const uint32_t masks[3] = {7, 6, 4};
        for (uint32_t slot = 0; slot < 3; ++slot) {
            memset(&families[slot], 0, sizeof(families[slot]));
            families[slot].family_index = slot;
            families[slot].mask = masks[slot];
            memset(&queues[slot], 0, sizeof(queues[slot]));
            queues[slot].family = &families[slot];
            context.queues[slot] = &queues[slot];
            context.queue_families[slot] = slot;
        }
        for (kiln_linear_allocator &arena : context.frame_arenas) {
            arena.owner = &context;
            arena.capacity = 4u << 20;
            arena.data = (uint8_t *)kiln__allocator_allocate(allocator, arena.capacity, 0);
        }
        memset(&swapchain, 0, sizeof(swapchain));
        swapchain.name = "Swapchain";
        swapchain.width = 1920;
        swapchain.height = 1080;
        swapchain.surface_format.format = VK_FORMAT_B8G8R8A8_UNORM;
        swapchain.views = views;
        swapchain.image_count = 2;
        context.swapchain = &swapchain;
        context.flags = KILN_FG_CONTEXT_IN_FRAME;
        for (int i = 0; i < kResources + kPasses; ++i) snprintf(names[i], sizeof(names[i]), "N%d", i);
    }
    ~Environment() { free(block); }

    // Every pass reads two earlier results and writes two resources of its own; a third of the
    // passes run compute, one in eight transfer, the rest graphics, and the last presents.
    kiln_frame_graph *Build(const kiln_frame_graph_cache_key *key)
    {
        kiln__reset_linear_allocator(&context.frame_arenas[0]);
        kiln__set_frame_graph_builder(nullptr);
        kiln_BeginFrameGraph(&context, "Bench Graph", key);
        kiln_resource_node *swap = kiln_ImportSwapchainResource();
        kiln_resource_node *resources[kResources];
        for (int r = 0; r < kResources; ++r) {
            if (r % 2)
                resources[r] = kiln_AddTransientBufferResource(names[r], kiln_transient_buffer_desc{0, 65536});
            else
                resources[r] = kiln_AddTransientImageResource(names[r],
                                                              kiln_transient_image_desc{r % 8 ? 97u : 37u, 0, 512, 512, 1, 1});
            if (r % 16 == 0) kiln_MarkResourcePersistent(resources[r]);
        }
        uint32_t seed = 12345;
        auto next = [&seed](int range) {
            seed = seed * 1664525u + 1013904223u;
            return (int)((seed >> 8) % (uint32_t)range);
        };
        for (int p = 0; p < kPasses; ++p) {
            const char *name = names[kResources + p];
            if (p % 8 == 7)
                kiln_BeginTransferPass(name);
            else if (p % 3 == 1)
                kiln_BeginComputePass(name);
            else
                kiln_BeginRenderPass(name);
            // Reads come only from resources already written, so the graph has no cycle; every
            // fourth pass also writes over an earlier result, which makes a new version.
            if (p > 0) {
                kiln_ConnectInput(resources[next(2 * p)]);
                kiln_ConnectInput(resources[next(2 * p)]);
            }
            kiln_ConnectOutput(resources[2 * p]);
            kiln_ConnectOutput(resources[2 * p + 1]);
            if (p >= 4 && p % 4 == 0) kiln_ConnectOutput(resources[2 * (p - 3) + 1]);
            if (p == kPasses - 1) kiln_ConnectSwapChainOutput();
            kiln_SetPassTask(Task, nullptr);
            kiln_EndPass();
        }
        (void)swap;
        return kiln_EndFrameGraph();
    }
};

void BM_CompileGeneratedGraph(benchmark::State &state)
{
    Environment env;
    uint32_t used_before = env.allocator->used_blocks;
    uint64_t host_allocations = 0;
    uint32_t error_flags = 0;
    for (auto _ : state) {
        kiln_frame_graph *graph = env.Build(nullptr);
        benchmark::DoNotOptimize(graph);
        error_flags |= graph->error_flags;
        if (env.context.frame_arenas[0].next) host_allocations++;
        if (env.allocator->used_blocks != used_before) host_allocations++;
    }
    bench_targets::AtMost(state, "host_allocations", (double)host_allocations, 0);
    state.counters["error_flags"] = (double)error_flags;
    state.counters["per_pass"] =
        benchmark::Counter((double)state.iterations() * kPasses, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_pass_target_max"] = 300e-9;
    kiln_frame_graph *graph = env.Build(nullptr);
    state.counters["groups"] = (double)kiln__array_count(graph->pass_groups.groups);
    state.counters["submissions"] = (double)kiln__array_count(graph->wave_submissions);
    state.counters["arena_bytes"] = (double)env.context.frame_arenas[0].used;
}
BENCHMARK(BM_CompileGeneratedGraph)->Unit(benchmark::kMicrosecond);

void BM_CachedGraphHit(benchmark::State &state)
{
    Environment env;
    uint64_t mode = 1;
    kiln_frame_graph_cache_key key;
    kiln_InitialiseCacheKey(&key, &env.context, &mode, sizeof(mode));
    kiln_frame_graph *built = env.Build(&key);
    if (built->error_flags || !(built->state_flags & KILN_GRAPH_CACHED)) state.SkipWithError("graph was not cached");
    for (auto _ : state) {
        kiln_frame_graph *graph = kiln_GetCachedFrameGraph(&env.context, &key);
        benchmark::DoNotOptimize(graph);
    }
}
BENCHMARK(BM_CachedGraphHit);

} // namespace

BENCHMARK_MAIN();

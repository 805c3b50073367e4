// Executing frame graphs. Targets: a cached 20-pass graph with 16 transients on a windowless
// context on the software driver costs under 100 us of CPU per execution (the GPU wait of the
// next frame's begin is not timed), and steady frames make no host-allocator block and no
// image, view or arena creation ("host_blocks" and "creations" stay 0 after warm-up).
// Placement of 256 transients against stub entries is reported per transient.
#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "kiln_context_internal.h"
#include "kiln_execute_internal.h"

namespace {

//-----------------------------------------------------------------------------
// A cached graph on the software driver
//-----------------------------------------------------------------------------

uint32_t g_creations = 0;
void *(*g_real_18)(kiln_device *, kiln_linear_allocator *, kiln_image *, kiln_image *) = nullptr;
uint32_t (*g_real_30)(kiln_device *, kiln_context *, kiln_image *, uint32_t, uint32_t, uint32_t,
                      kiln_memory_requirements *) = nullptr;
void *(*g_real_32)(kiln_device *, kiln_context *, uint32_t, uint64_t) = nullptr;
kiln_image_view *(*g_real_34)(kiln_device *, kiln_image *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                              kiln_linear_allocator *) = nullptr;

void *Count18(kiln_device *d, kiln_linear_allocator *a, kiln_image *i, kiln_image *s)
{
    ++g_creations;
    return g_real_18(d, a, i, s);
}
uint32_t Count30(kiln_device *d, kiln_context *c, kiln_image *i, uint32_t l, uint32_t s, uint32_t f,
                 kiln_memory_requirements *o)
{
    ++g_creations;
    return g_real_30(d, c, i, l, s, f, o);
}
void *Count32(kiln_device *d, kiln_context *c, uint32_t k, uint64_t s)
{
    ++g_creations;
    return g_real_32(d, c, k, s);
}
kiln_image_view *Count34(kiln_device *d, kiln_image *i, uint32_t t, uint32_t m, uint32_t b, uint32_t bl, uint32_t l,
                         kiln_linear_allocator *a)
{
    ++g_creations;
    return g_real_34(d, i, t, m, b, bl, l, a);
}

void Clear(kiln_command_list *, void *) {}

kiln_frame_graph *BuildGraph(kiln_context *context, const kiln_frame_graph_cache_key *key)
{
    kiln_BeginFrameGraph(context, "Bench", key);
    kiln_resource_node *transients[16];
    char names[16][8];
    for (int i = 0; i < 16; ++i) {
        snprintf(names[i], sizeof(names[i]), "T%d", i);
        transients[i] = kiln_AddTransientImageResource(
            names[i], kiln_transient_image_desc{VK_FORMAT_R8G8B8A8_UNORM, 0, 64, 64, 1, 1});
        kiln_MarkResourcePersistent(transients[i]);
    }
    char passes[20][8];
    for (int p = 0; p < 20; ++p) {
        snprintf(passes[p], sizeof(passes[p]), "P%d", p);
        kiln_BeginRenderPass(passes[p]);
        // A chain through the sixteen transients, then four passes that each sample one of
        // them into the last again.
        if (p > 0 && p < 16) kiln_ConnectInput(transients[p - 1]);
        if (p >= 16) kiln_ConnectInput(transients[p - 16]);
        kiln_ConnectOutput(transients[p < 16 ? p : 15]);
        kiln_SetPassTask(Clear, nullptr);
        kiln_EndPass();
    }
    return kiln_EndFrameGraph();
}

void BM_ExecuteCachedGraph(benchmark::State &state)
{
    kiln_device_builder *builder = kiln_BeginVulkanDevice(0);
    kiln_SetHostMemoryPoolSize(builder, 64u << 20);
    kiln_device *device = kiln_CreateDevice(builder);
    if (!device) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    kiln_context_info info = kiln_CreateContextInfo(nullptr);
    info.frame_graph_allocation_size = 1u << 20;
    kiln_context *context = kiln_CreateWindowlessContext(device, &info);
    g_real_18 = device->ops->new_transient_image_backend;
    g_real_30 = device->ops->get_image_memory_requirements;
    g_real_32 = device->ops->create_transient_arena;
    g_real_34 = device->ops->create_image_view;
    device->ops->new_transient_image_backend = Count18;
    device->ops->get_image_memory_requirements = Count30;
    device->ops->create_transient_arena = Count32;
    device->ops->create_image_view = Count34;
    const char tag[] = "bench";
    kiln_frame_graph_cache_key key;
    auto frame = [&]() {
        kiln_BeginFrame(context);
        kiln_InitialiseCacheKey(&key, context, tag, sizeof(tag));
        kiln_frame_graph *graph = kiln_GetCachedFrameGraph(context, &key);
        if (!graph) graph = BuildGraph(context, &key);
        return graph;
    };
    for (int warm = 0; warm < 32; ++warm) kiln_EndFrame(context, frame());
    uint32_t blocks = context->allocator->used_blocks + device->allocator->used_blocks;
    g_creations = 0;
    uint32_t submitted = 0, errors = 0;
    for (auto _ : state) {
        state.PauseTiming();
        kiln_frame_graph *graph = frame();
        errors |= graph ? graph->error_flags : 0xFFFF;
        state.ResumeTiming();
        kiln_EndFrame(context, graph);
        submitted += (context->flags & KILN_CONTEXT_SUBMITTED) ? 1 : 0;
    }
    state.counters["submitted_frames"] = submitted;
    state.counters["graph_errors"] = errors;
    bench_targets::AtMost(state, "host_blocks",
                          (double)(context->allocator->used_blocks + device->allocator->used_blocks) - (double)blocks, 0.0);
    bench_targets::AtMost(state, "creations", g_creations, 0.0);
    bench_targets::TimeAtMost(state, 100.0);
    kiln_DestroyDevice(device);
}
BENCHMARK(BM_ExecuteCachedGraph)->Unit(benchmark::kMicrosecond)->Iterations(1000);

//-----------------------------------------------------------------------------
// Placement against stub entries
//-----------------------------------------------------------------------------

uint64_t g_records[4096][32];
uint32_t g_next = 0;
void *Record()
{
    void *r = g_records[g_next++ % 4096];
    memset(r, 0, 256);
    return r;
}
void *Stub18(kiln_device *, kiln_linear_allocator *, kiln_image *image, kiln_image *)
{
    image->backend = (kiln_image_backend *)Record();
    return image->backend;
}
uint32_t Stub30(kiln_device *, kiln_context *, kiln_image *image, uint32_t, uint32_t, uint32_t,
                kiln_memory_requirements *out)
{
    out->size = (uint64_t)image->info.width * image->info.height * 4;
    out->alignment = 256;
    out->memory_type_bits = 3;
    return 1;
}
uint32_t Stub31(kiln_device *, kiln_image *, void *, uint64_t) { return 1; }
void *Stub32(kiln_device *, kiln_context *, uint32_t, uint64_t size)
{
    auto *pool = (kiln_device_memory_pool *)Record();
    pool->size = size;
    return pool;
}
kiln_image_view *Stub34(kiln_device *, kiln_image *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                        kiln_linear_allocator *)
{
    return (kiln_image_view *)Record();
}

void BM_PlaceTransients(benchmark::State &state)
{
    const uint64_t kBlock = 64u << 20;
    void *block = aligned_alloc(16, kBlock);
    kiln_allocator *allocator = kiln__allocator_init(block, kBlock);
    kiln_ops ops{};
    ops.new_transient_image_backend = Stub18;
    ops.get_image_memory_requirements = Stub30;
    ops.bind_image_memory = Stub31;
    ops.create_transient_arena = Stub32;
    ops.create_image_view = Stub34;
    kiln_resource_store stores[KILN_DEVICE_STORE_COUNT]{};
    kiln_device device{};
    device.id = KILN_OBJECT_ID(KILN_OBJECT_DEVICE);
    device.allocator = allocator;
    device.ops = &ops;
    device.stores = stores;
    kiln_context context{};
    context.id = KILN_OBJECT_ID(KILN_OBJECT_CONTEXT);
    context.device = &device;
    context.allocator = allocator;
    kiln_linear_allocator arena{};
    arena.owner = &context;
    arena.capacity = 8u << 20;
    arena.data = (uint8_t *)kiln__allocator_allocate(allocator, arena.capacity, 0);
    kiln_frame_graph graph{};
    graph.id = KILN_FRAME_GRAPH_ID;
    graph.deferred_releases = &context.deferred_releases;
    std::vector<kiln_resource_node> nodes(256);
    kiln_linear_allocator records{};
    records.owner = &context;
    records.capacity = 1u << 20;
    records.data = (uint8_t *)kiln__allocator_allocate(allocator, records.capacity, 0);
    for (uint32_t i = 0; i < 256; ++i) {
        kiln_resource_node &node = nodes[i];
        node.id = KILN_RESOURCE_NODE_ID;
        node.graph = &graph;
        kiln_transient_placement placement{};
        placement.resource = &node;
        // Lifetimes of four groups each, in waves of eight groups, on two queues.
        placement.first_use = i;
        placement.last_use = i + 3;
        placement.first_wave = i / 8;
        placement.last_wave = (i + 3) / 8;
        placement.first_queue_key = (placement.first_wave) | ((i & 1) << 8);
        placement.last_queue_key = (placement.last_wave) | ((i & 1) << 8);
        if (i % 4 == 0) {
            node.kind = KILN_RESOURCE_IMAGE;
            node.image.info = {64u + (i % 3) * 32u, 64, 1, 1, 1, VK_FORMAT_R8G8B8A8_UNORM, 1, 1, 0};
            placement.category = 0xFFFFFFFF;
        } else {
            node.kind = KILN_RESOURCE_BUFFER;
            node.buffer_size = 1024 + (i % 7) * 512;
            placement.alignment = 256;
        }
        kiln__array_push(&records, graph.transient_placements, placement, 256);
    }
    for (auto _ : state) {
        arena.used = 0;
        kiln__queue_graph_categories(&context, &graph);
        kiln__cleanup_graph_frame(&context, 0);
        benchmark::DoNotOptimize(kiln__place_transients(&context, &graph, &arena));
    }
    state.counters["per_transient_ns"] =
        benchmark::Counter((double)state.iterations() * 256, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    free(block);
}
BENCHMARK(BM_PlaceTransients);

} // namespace

BENCHMARK_MAIN();

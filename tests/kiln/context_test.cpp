// The context's defaults, the swapchain's choice rules, the window size rule, the context's
// driver allocation callbacks and the frame pacing of kiln_BeginFrame, without a GPU.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_fixture.h"
#include "kiln_context_internal.h"
#include "kiln_test_owners.h"
#include "recording_ops.h"

namespace {

using kiln_test::CountOf;
using kiln_test::CpuDevice;
using kiln_test::RecordingOps;

TEST(ContextInfo, Defaults)
{
    kiln_context_info info;
    memset(&info, 0xCD, sizeof(info));
    kiln_context_info copy = kiln_CreateContextInfo(&info);
    EXPECT_STREQ(info.title, "Kiln Window");
    EXPECT_EQ(info.frame_arena_size, 262144u);
    EXPECT_EQ(info.width, 1280u);
    EXPECT_EQ(info.height, 768u);
    EXPECT_EQ(info.x, 0u);
    EXPECT_EQ(info.y, 50u);
    EXPECT_EQ(info.wait_slice, 250u);
    EXPECT_EQ(info.fence_timeout, 10000u);
    EXPECT_EQ(info.swapchain_format, 44u);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.memory_size, 8388608u);
    EXPECT_EQ(info.frame_graph_allocation_size, 262144u);
    EXPECT_EQ(memcmp(&copy, &info, sizeof(info)), 0);
    EXPECT_EQ(kiln_CreateContextInfo(nullptr).memory_size, 8388608u);
}

//-----------------------------------------------------------------------------
// Swapchain choices
//-----------------------------------------------------------------------------

constexpr VkColorSpaceKHR kSrgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
constexpr VkColorSpaceKHR kOther = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;

struct FormatCase {
    const char *name;
    uint32_t preference;
    std::vector<VkSurfaceFormatKHR> formats;
    VkSurfaceFormatKHR expected;
    std::vector<const char *> lines; // in order
};

TEST(SwapchainChoice, SurfaceFormatRules)
{
    const std::vector<FormatCase> cases = {
        {"only undefined", 44, {{VK_FORMAT_UNDEFINED, kSrgb}}, {VK_FORMAT_B8G8R8A8_SRGB, kSrgb},
         {"Swapchain: Surface format is UNDEFINED. Choosing VK_FORMAT_B8G8R8A8_SRGB by default.\n"}},
        {"exact preference",
         44,
         {{VK_FORMAT_B8G8R8A8_UNORM, kOther}, {VK_FORMAT_B8G8R8A8_SRGB, kSrgb}, {VK_FORMAT_B8G8R8A8_UNORM, kSrgb}},
         {VK_FORMAT_B8G8R8A8_UNORM, kSrgb},
         {"Swapchain: User preference is Format 44.\n", "Swapchain: Found exact user preference: Format 44, Colorspace 0\n"}},
        {"no preference takes bgra srgb",
         0,
         {{VK_FORMAT_R8G8B8A8_SRGB, kSrgb}, {VK_FORMAT_B8G8R8A8_SRGB, kSrgb}},
         {VK_FORMAT_B8G8R8A8_SRGB, kSrgb},
         {"Swapchain: User preference is UNDEFINED. Defaulting preference to VK_FORMAT_B8G8R8A8_SRGB.\n",
          "Swapchain: Found exact user preference: Format 50, Colorspace 0\n"}},
        {"srgb fallback",
         44,
         {{VK_FORMAT_R8G8B8A8_SRGB, kSrgb}, {VK_FORMAT_B8G8R8A8_SRGB, kSrgb}},
         {VK_FORMAT_B8G8R8A8_SRGB, kSrgb},
         {"Swapchain: User preferred format (44) with SRGB colorspace not available.\n",
          "Swapchain: Falling back to available VK_FORMAT_B8G8R8A8_SRGB.\n"}},
        {"rgba srgb fallback",
         44,
         {{VK_FORMAT_B8G8R8A8_UNORM, kOther}, {VK_FORMAT_R8G8B8A8_SRGB, kSrgb}},
         {VK_FORMAT_R8G8B8A8_SRGB, kSrgb},
         {"Swapchain: Falling back to available VK_FORMAT_R8G8B8A8_SRGB.\n"}},
        {"unorm fallback",
         50,
         {{VK_FORMAT_R8G8B8A8_UNORM, kSrgb}, {VK_FORMAT_B8G8R8A8_SRGB, kOther}},
         {VK_FORMAT_R8G8B8A8_UNORM, kSrgb},
         {"Swapchain: No SRGB formats with SRGB colorspace available.\n",
          "Swapchain: Falling back to VK_FORMAT_R8G8B8A8_UNORM with SRGB colorspace (Manual gamma needed).\n"}},
        {"critical fallback",
         44,
         {{VK_FORMAT_R16G16B16A16_SFLOAT, kOther}, {VK_FORMAT_B8G8R8A8_UNORM, kOther}},
         {VK_FORMAT_R16G16B16A16_SFLOAT, kOther},
         {"Swapchain: No UNORM formats with SRGB colorspace available.\n",
          "Swapchain: Critical Fallback! Using first available format: Format 97, Colorspace 1000104002. Check "
          "results!\n"}},
    };
    for (const FormatCase &c : cases) {
        CpuDevice cpu;
        kiln_context context{};
        context.id = KILN_OBJECT_ID(KILN_OBJECT_CONTEXT);
        context.device = cpu.device;
        context.info.swapchain_format = c.preference;
        VkSurfaceFormatKHR chosen =
            kiln__vk_choose_surface_format(&context, c.formats.data(), (uint32_t)c.formats.size());
        EXPECT_EQ(chosen.format, c.expected.format) << c.name;
        EXPECT_EQ(chosen.colorSpace, c.expected.colorSpace) << c.name;
        std::string log = cpu.Log();
        size_t at = 0;
        for (const char *line : c.lines) {
            size_t found = log.find(line, at);
            EXPECT_NE(found, std::string::npos) << c.name << ": " << line << "\n" << log;
            if (found != std::string::npos) at = found;
        }
        // The same choice without a log file.
        context.device = nullptr;
        EXPECT_EQ(kiln__vk_choose_surface_format(&context, c.formats.data(), (uint32_t)c.formats.size()).format,
                  c.expected.format)
            << c.name;
    }
}

TEST(SwapchainChoice, PresentModeImageCountAlphaAndExtent)
{
    const VkPresentModeKHR immediate_first[] = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR,
                                                VK_PRESENT_MODE_MAILBOX_KHR};
    const VkPresentModeKHR mailbox_only[] = {VK_PRESENT_MODE_FIFO_RELAXED_KHR, VK_PRESENT_MODE_MAILBOX_KHR};
    const VkPresentModeKHR fifo_only[] = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR};
    EXPECT_EQ(kiln__vk_choose_present_mode(false, immediate_first, 3), VK_PRESENT_MODE_IMMEDIATE_KHR);
    EXPECT_EQ(kiln__vk_choose_present_mode(false, mailbox_only, 2), VK_PRESENT_MODE_MAILBOX_KHR);
    EXPECT_EQ(kiln__vk_choose_present_mode(false, fifo_only, 2), VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(kiln__vk_choose_present_mode(true, immediate_first, 3), VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(kiln__vk_choose_present_mode(false, nullptr, 0), VK_PRESENT_MODE_FIFO_KHR);

    struct {
        uint32_t min, max, expected;
    } counts[] = {{2, 2, 2}, {3, 0, 4}, {2, 8, 3}, {1, 0, 2}};
    for (auto c : counts) {
        VkSurfaceCapabilitiesKHR caps{};
        caps.minImageCount = c.min;
        caps.maxImageCount = c.max;
        EXPECT_EQ(kiln__vk_choose_image_count(&caps), c.expected) << c.min << ".." << c.max;
    }

    EXPECT_EQ(kiln__vk_choose_composite_alpha(VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR | VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR),
              VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);
    EXPECT_EQ(kiln__vk_choose_composite_alpha(VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR |
                                              VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR),
              VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR);
    EXPECT_EQ(kiln__vk_choose_composite_alpha(0), VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);

    VkSurfaceCapabilitiesKHR caps{};
    caps.minImageExtent = {64, 32};
    caps.maxImageExtent = {4096, 2048};
    VkExtent2D extent = kiln__vk_clamp_extent(&caps, 8000, 16);
    EXPECT_EQ(extent.width, 4096u);
    EXPECT_EQ(extent.height, 32u);
    extent = kiln__vk_clamp_extent(&caps, 1280, 720);
    EXPECT_EQ(extent.width, 1280u);
    EXPECT_EQ(extent.height, 720u);
}

TEST(SwapchainChoice, OnlySuccessAndSuboptimalAcquireGoOn)
{
    EXPECT_EQ(kiln__vk_acquire_result_ok(VK_SUCCESS), 1u);
    EXPECT_EQ(kiln__vk_acquire_result_ok(VK_SUBOPTIMAL_KHR), 1u);
    for (VkResult failing : {VK_ERROR_OUT_OF_DATE_KHR, VK_ERROR_DEVICE_LOST, VK_ERROR_SURFACE_LOST_KHR, VK_TIMEOUT,
                             VK_NOT_READY, VK_ERROR_OUT_OF_HOST_MEMORY})
        EXPECT_EQ(kiln__vk_acquire_result_ok(failing), 0u) << failing;
}

TEST(WindowSize, MinimisedWindowReportsItsLastNonZeroSize)
{
    kiln_window window{};
    int32_t w = 0, h = 0;
    kiln__apply_framebuffer_fallback(&window, &w, &h); // minimised before any size was seen
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    w = 800, h = 600;
    kiln__apply_framebuffer_fallback(&window, &w, &h);
    EXPECT_EQ(window.last_framebuffer_width, 800);
    EXPECT_EQ(window.last_framebuffer_height, 600);
    for (auto minimised : {std::pair{0, 0}, std::pair{0, 600}, std::pair{800, -1}}) {
        w = minimised.first, h = minimised.second;
        kiln__apply_framebuffer_fallback(&window, &w, &h);
        EXPECT_EQ(w, 800);
        EXPECT_EQ(h, 600);
    }
    w = 1024, h = 768;
    kiln__apply_framebuffer_fallback(&window, &w, &h);
    EXPECT_EQ(window.last_framebuffer_width, 1024);
}

//-----------------------------------------------------------------------------
// The context's driver allocation callbacks
//-----------------------------------------------------------------------------

TEST(ContextCallbacks, HonourAlignmentAndCarryTheContextTag)
{
    TestDevice device;
    TestContext owner(device, 1u << 20);
    kiln_context *context = &owner.context;
    kiln__vk_stamp_context_tag(context, KILN_TAG_SWAPCHAIN);
    using Callbacks = kiln__vk_host_callbacks<kiln_context>;
    std::vector<void *> blocks;
    for (size_t alignment : {1, 8, 16, 64, 256, 4096}) {
        void *p = Callbacks::allocate(context, 200, alignment, VK_SYSTEM_ALLOCATION_SCOPE_OBJECT);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((uintptr_t)p % alignment, 0u);
        memset(p, 0x5A, 200);
        blocks.push_back(p);
    }
    uint32_t tagged = 0;
    for (kiln_block_header *b = kiln__allocator_first_block(context->allocator); b->size & ~7ull;
         b = (kiln_block_header *)((uint8_t *)kiln__block_memory(b) + (b->size & ~7ull))) {
        kiln_allocation_tag seen;
        memcpy(&seen, kiln__block_memory(b), sizeof(seen));
        if (!(b->size & KILN_BLOCK_FREE) && seen.kind == KILN_TAG_SWAPCHAIN && seen.serial == context->allocation_tag.serial)
            ++tagged;
    }
    EXPECT_EQ(tagged, blocks.size());
    auto *grown = (unsigned char *)Callbacks::reallocate(context, blocks[3], 70000, 64, VK_SYSTEM_ALLOCATION_SCOPE_OBJECT);
    ASSERT_NE(grown, nullptr); // larger than the first pool: the context grew by a pool
    EXPECT_EQ((uintptr_t)grown % 64, 0u);
    EXPECT_EQ(grown[199], 0x5A);
    blocks[3] = grown;
    for (void *p : blocks) Callbacks::release(context, p);
    Callbacks::release(context, nullptr);
    EXPECT_TRUE(owner.check());
}

TEST(KeyedList, FindsInsertsInOrderAndKeepsSlots)
{
    TestDevice device;
    kiln_keyed_list list{};
    int values[5];
    uint64_t keys[5] = {50, 10, 40, 20, 30};
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(kiln__keyed_insert(device.allocator(), &list, keys[i], &values[i]));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(kiln__keyed_find(&list, keys[i]), &values[i]);
    EXPECT_EQ(kiln__keyed_find(&list, 35), nullptr);
    for (uint32_t i = 1; i < 5; ++i) EXPECT_LT(list.keys[i - 1].key, list.keys[i].key);
    EXPECT_EQ(list.last_slot, 4u);
    kiln__keyed_free(device.allocator(), &list);
    EXPECT_TRUE(device.check());
}

//-----------------------------------------------------------------------------
// Frame pacing against the recording table
//-----------------------------------------------------------------------------

// A windowless context record built by hand, enough for kiln_BeginFrame's pacing.
struct PacingContext {
    CpuDevice cpu;
    RecordingOps recording;
    kiln_context context{};
    kiln_execution_timeline pending{};

    PacingContext()
    {
        cpu.device->ops = &recording.ops;
        context.id = KILN_OBJECT_ID(KILN_OBJECT_CONTEXT);
        context.device = cpu.device;
        context.flags = KILN_CONTEXT_INITIALISED | KILN_CONTEXT_WINDOWLESS;
        context.info = kiln_CreateContextInfo(nullptr);
        context.info.fence_timeout = 0;
        pending.id = KILN_OBJECT_ID(KILN_OBJECT_EXECUTION_TIMELINE);
        recording.SetResult(46, 1); // still running
    }
    // Work for the frame in flight the next begin reuses.
    void PendNextFrame() { context.pending_frame_work[(context.frame_counter + 1) & 1] = &pending; }
};

TEST(FramePacing, FirstFrameDoesNotWaitAndFramesAlternate)
{
    PacingContext p;
    std::vector<uint32_t> fifs;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(kiln_BeginFrame(&p.context));
        fifs.push_back(kiln_CurrentFIF(&p.context));
        EXPECT_TRUE(p.context.flags & KILN_CONTEXT_IN_FRAME);
        EXPECT_FALSE(p.context.flags & KILN_CONTEXT_IMAGE_ACQUIRED); // windowless: nothing acquired
        kiln_EndFrame(&p.context, nullptr);
    }
    EXPECT_EQ(fifs, (std::vector<uint32_t>{1, 0, 1, 0}));
    EXPECT_EQ(p.recording.Count(46), 0u);
    EXPECT_EQ(p.recording.Count(17), 0u);
    EXPECT_EQ(p.recording.Count(15), 0u);
    EXPECT_EQ(p.recording.Count(26), 4u); // each begin destroys its frame's retired buffers
}

TEST(FramePacing, PendingWorkIsWaitedForAndCleared)
{
    PacingContext p;
    p.recording.SetResult(46, 0);
    p.PendNextFrame();
    ASSERT_TRUE(kiln_BeginFrame(&p.context));
    EXPECT_EQ(p.recording.Count(46), 1u);
    EXPECT_EQ(p.context.pending_frame_work[kiln_CurrentFIF(&p.context)], nullptr);
}

struct CallbackLog {
    std::vector<uint32_t> retries;
    int give_up_after = 0;
};

bool record_timeout(uint32_t, uint32_t retry, void *user)
{
    auto *log = (CallbackLog *)user;
    log->retries.push_back(retry);
    return (int)log->retries.size() < log->give_up_after;
}

TEST(FramePacing, TimeOutsAndErrorsGiveUpTheFrameAndTheNextCallWaitsAgain)
{
    struct Case {
        const char *name;
        uint32_t wait_result;
        bool with_callback;
        const char *message;
    } cases[] = {
        {"time-out without a callback", 1, false, "Fence wait timed out."},
        {"callback gives up", 1, true, "Fence wait timed out."},
        {"wait error", 2, false, "Critical error when waiting for the main loop fence."},
    };
    for (const Case &c : cases) {
        PacingContext p;
        CallbackLog log;
        log.give_up_after = 3;
        if (c.with_callback) {
            p.context.fence_timeout_callback = record_timeout;
            p.context.fence_timeout_user_data = &log;
        }
        p.recording.SetResult(46, c.wait_result);
        p.PendNextFrame();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(kiln_BeginFrame(&p.context)) << c.name;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
        EXPECT_TRUE(p.context.flags & KILN_CONTEXT_FRAME_FAILED) << c.name;
        EXPECT_FALSE(p.context.flags & KILN_CONTEXT_IN_FRAME) << c.name;
        if (c.with_callback) {
            EXPECT_EQ(log.retries, (std::vector<uint32_t>{0, 1, 2}));
        }

        // The frame was not begun: the next call waits for the same frame in flight again.
        size_t waits = p.recording.Count(46);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(kiln_BeginFrame(&p.context)) << c.name;
        testing::internal::GetCapturedStdout();
        EXPECT_GT(p.recording.Count(46), waits) << c.name;

        p.recording.SetResult(46, 0);
        EXPECT_TRUE(kiln_BeginFrame(&p.context)) << c.name;
        EXPECT_EQ(kiln_CurrentFIF(&p.context), 1u) << c.name;
        EXPECT_FALSE(p.context.flags & KILN_CONTEXT_FRAME_FAILED) << c.name;
    }
}

TEST(ContextGetters, ExtentPacksWidthLowAndBadPointersReadZero)
{
    kiln_context context{};
    context.id = KILN_OBJECT_ID(KILN_OBJECT_CONTEXT);
    context.swapchain_extent[0] = 1280;
    context.swapchain_extent[1] = 720;
    EXPECT_EQ(kiln_GetSwapchainExtent(&context), 1280u | (720ull << 32));
    EXPECT_EQ(kiln_GetSwapchainWidth(&context), 1280u);
    EXPECT_FLOAT_EQ(kiln_ScreenHeightf(&context), 720.0f);
    EXPECT_EQ(kiln_GetSwapchainExtent(nullptr), 0u);
    uint32_t not_a_context = KILN_OBJECT_ID(KILN_OBJECT_FRAME_GRAPH);
    EXPECT_EQ(kiln_CurrentFIF((kiln_context *)&not_a_context), 0u);
    EXPECT_FALSE(kiln_BeginFrame(nullptr));
    kiln_EndFrame(nullptr, nullptr);
    kiln_ScheduleSwapchainRecreate(&context);
    EXPECT_TRUE(context.flags & KILN_CONTEXT_REBUILD_SWAPCHAIN);

    kiln_command_list list{};
    list.context = &context;
    EXPECT_EQ(kiln_GetCommandListContext(&list), nullptr); // no command-list id yet
    list.id = KILN_COMMAND_LIST_ID;
    EXPECT_EQ(kiln_GetCommandListContext(&list), &context);
    EXPECT_EQ(kiln_GetCommandListContext(nullptr), nullptr);
}

} // namespace

// Contexts on the software driver with validation on: windowless frames, a window under the
// private X server that acquires, presents, rebuilds on request and on resize, frame pacing
// against work that never completes, frame-graph semaphore sets, and shut-down.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <string>
#include <unistd.h>

#include "device_fixture.h"
#include "kiln_context_internal.h"

namespace {

uint32_t g_last_present = 0;
uint32_t (*g_real_present)(kiln_context *, kiln_context_queue *) = nullptr;
uint32_t watch_present(kiln_context *context, kiln_context_queue *queue)
{
    g_last_present = g_real_present(context, queue);
    return g_last_present;
}

class ContextTest : public testing::Test, protected kiln_test::DeviceFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Begin("kiln_context"));
        ASSERT_NE(CreateDevice(KILN_DEVICE_VALIDATION), nullptr);
        info_ = kiln_CreateContextInfo(nullptr);
    }
    void TearDown() override
    {
        // The swapchain goes before the window it presents to: a present still queued by the
        // driver would otherwise draw into a window the X server no longer has.
        GLFWwindow *window = context_ ? context_->window.glfw_window : nullptr;
        if (context_) kiln_DestroyContext(context_);
        context_ = nullptr;
        if (window) glfwDestroyWindow(window);
        End();
    }

    kiln_context *Windowed(int width = 640, int height = 480)
    {
        kiln_window window;
        kiln_CreateWindow(&window, 0, 50, width, height, false, "Kiln Window");
        EXPECT_NE(window.glfw_window, nullptr);
        context_ = kiln_CreateContext(device_, &window, &info_);
        if (!context_ && window.glfw_window) glfwDestroyWindow(window.glfw_window);
        return context_;
    }

    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            glfwPollEvents();
            if (kiln_BeginFrame(context_)) kiln_EndFrame(context_, nullptr);
        }
    }

    kiln_context *context_ = nullptr;
    kiln_context_info info_{};
};

TEST_F(ContextTest, WindowlessFramesNeverAcquireOrPresent)
{
    context_ = kiln_CreateWindowlessContext(device_, &info_);
    ASSERT_NE(context_, nullptr);
    EXPECT_TRUE(info_.flags & KILN_CONTEXT_INFO_WINDOWLESS);
    EXPECT_TRUE(context_->flags & KILN_CONTEXT_WINDOWLESS);
    EXPECT_TRUE(context_->flags & KILN_CONTEXT_INITIALISED);
    EXPECT_EQ(context_->swapchain, nullptr);
    EXPECT_EQ(kiln_GetContextDevice(context_), device_);
    EXPECT_GT(kiln_GetMaxImageSize(context_), 0u);
    ASSERT_EQ(kiln__vector_count(device_->contexts), 1u);
    EXPECT_EQ(device_->contexts[0], context_);
    // One family does everything: the three queues are one record.
    EXPECT_EQ(context_->queue_type_count, 1u);
    EXPECT_EQ(context_->queues[0], context_->queues[1]);
    EXPECT_EQ(context_->queues[0], context_->queues[2]);
    EXPECT_EQ(context_->frame_timelines[0].id, 0x184E57u);

    for (uint32_t i = 0; i < 10; ++i) {
        ASSERT_TRUE(kiln_BeginFrame(context_));
        EXPECT_EQ(kiln_CurrentFIF(context_), (i & 1) ? 0u : 1u);
        EXPECT_FALSE(context_->flags & KILN_CONTEXT_IMAGE_ACQUIRED);
        kiln_EndFrame(context_, nullptr);
    }
    EXPECT_EQ(context_->frame_timelines[0].value, 0u);
    EXPECT_EQ(context_->queues[0]->queue, nullptr); // given back

    kiln_DestroyContext(context_);
    EXPECT_EQ(kiln__vector_count(device_->contexts), 0u);
    context_ = nullptr;
}

TEST_F(ContextTest, OverflowedFrameArenaBecomesOneBlockAndSteadyFramesAllocateNothing)
{
    info_.frame_arena_size = 4096;
    context_ = kiln_CreateWindowlessContext(device_, &info_);
    ASSERT_NE(context_, nullptr);
    ASSERT_TRUE(kiln_BeginFrame(context_));
    kiln_linear_allocator *arena = &context_->frame_arenas[kiln_CurrentFIF(context_)];
    for (int i = 0; i < 3; ++i) ASSERT_NE(kiln__linear_allocate(arena, 4000), nullptr);
    ASSERT_NE(arena->next, nullptr);
    uint64_t summed = 0;
    for (kiln_linear_allocator *block = arena; block; block = block->next) summed += block->capacity;
    kiln_EndFrame(context_, nullptr);
    ASSERT_TRUE(kiln_BeginFrame(context_));
    kiln_EndFrame(context_, nullptr);
    ASSERT_TRUE(kiln_BeginFrame(context_)); // the overflowed frame in flight again
    EXPECT_EQ(arena->next, nullptr);
    EXPECT_EQ(arena->capacity, summed);
    kiln_EndFrame(context_, nullptr);

    auto frame = [&] {
        ASSERT_TRUE(kiln_BeginFrame(context_));
        ASSERT_NE(kiln__linear_allocate(&context_->frame_arenas[kiln_CurrentFIF(context_)], 8000), nullptr);
        kiln_EndFrame(context_, nullptr);
    };
    for (int i = 0; i < 4; ++i) frame(); // both arenas settle
    kiln_allocator *allocator = context_->allocator;
    uint64_t free_bytes = allocator->free_bytes;
    uint32_t used = allocator->used_blocks, free_blocks = allocator->free_blocks;
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_EQ(allocator->free_bytes, free_bytes);
    EXPECT_EQ(allocator->used_blocks, used);
    EXPECT_EQ(allocator->free_blocks, free_blocks);
}

TEST_F(ContextTest, WindowAcquiresAndPresentsByTheTransitionPath)
{
    ASSERT_NE(Windowed(), nullptr);
    std::string log = Log();
    size_t create = log.find("Create swap chain\n");
    size_t finished = log.find("Finished kiln initialisation\n");
    EXPECT_NE(create, std::string::npos);
    EXPECT_NE(finished, std::string::npos);
    EXPECT_LT(create, finished);
    EXPECT_NE(log.find("Queue family 0 present support: yes\n"), std::string::npos);
    EXPECT_NE(log.find("Swapchain: Found exact user preference: Format 44, Colorspace 0\n"), std::string::npos);

    kiln_swapchain *swapchain = context_->swapchain;
    ASSERT_NE(swapchain, nullptr);
    EXPECT_EQ(swapchain->id, 0x1A4E57u);
    EXPECT_EQ(kiln_GetSwapchainExtent(context_), 640u | (480ull << 32));
    EXPECT_FLOAT_EQ(kiln_GetDpiScale(context_), 1.0f);
    EXPECT_FLOAT_EQ(swapchain->inverse_width, 1.0f / 640.0f);
    EXPECT_GE(swapchain->image_count, 2u);
    for (uint32_t i = 0; i < swapchain->image_count; ++i) EXPECT_NE(swapchain->views[i], VK_NULL_HANDLE);
    EXPECT_EQ(kiln_GetContextWindow(context_), context_->window.glfw_window);

    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(kiln_BeginFrame(context_));
        EXPECT_TRUE(context_->flags & KILN_CONTEXT_IMAGE_ACQUIRED);
        kiln_EndFrame(context_, nullptr);
        EXPECT_FALSE(context_->flags & KILN_CONTEXT_IMAGE_ACQUIRED);
    }
    EXPECT_EQ(context_->frame_timelines[0].value, 10u);
    EXPECT_EQ(context_->frame_timelines[1].value, 10u);
    EXPECT_EQ(context_->swapchain, swapchain); // nothing asked for a rebuild
}

TEST_F(ContextTest, ScheduledRecreateFailsTheNextPresentAndFlipsVsync)
{
    ASSERT_NE(Windowed(), nullptr);
    g_real_present = device_->ops->present_frame;
    device_->ops->present_frame = watch_present;
    Frames(2);
    EXPECT_EQ(g_last_present, 1u);
    EXPECT_FALSE(context_->flags & KILN_CONTEXT_VSYNC);

    kiln_ScheduleSwapchainRecreate(context_);
    ASSERT_TRUE(kiln_BeginFrame(context_));
    kiln_EndFrame(context_, nullptr);
    EXPECT_EQ(g_last_present, 0u);
    EXPECT_TRUE(context_->flags & KILN_CONTEXT_VSYNC);
    EXPECT_FALSE(context_->flags & KILN_CONTEXT_REBUILD_SWAPCHAIN);
    ASSERT_NE(context_->swapchain, nullptr);
    EXPECT_TRUE(context_->swapchain->flags & KILN_SWAPCHAIN_REBUILT);
    ASSERT_TRUE(kiln_BeginFrame(context_));
    EXPECT_FALSE(context_->swapchain->flags & KILN_SWAPCHAIN_REBUILT);
    kiln_EndFrame(context_, nullptr);
    EXPECT_EQ(g_last_present, 1u);
    device_->ops->present_frame = g_real_present;
}

TEST_F(ContextTest, ResizedWindowGetsTheNewExtentAtTheRebuild)
{
    ASSERT_NE(Windowed(), nullptr);
    Frames(2);
    glfwSetWindowSize(context_->window.glfw_window, 800, 600);
    int width = 0, height = 0;
    for (int i = 0; i < 200 && (width != 800 || height != 600); ++i) {
        glfwPollEvents();
        glfwGetFramebufferSize(context_->window.glfw_window, &width, &height);
        usleep(1000);
    }
    ASSERT_EQ(width, 800);
    // The presentation engine may or may not report the change; asking for a rebuild the way a
    // surface that went out of date does makes the test independent of that.
    context_->swapchain->rebuild_request = 1;
    Frames(3);
    EXPECT_EQ(kiln_GetSwapchainExtent(context_), 800u | (600ull << 32));
    EXPECT_EQ(context_->window.width, 800);
    EXPECT_FLOAT_EQ(kiln_GetDpiScale(context_), 1.0f);
    EXPECT_EQ(context_->window.last_framebuffer_width, 800);
}

TEST_F(ContextTest, MaximisedWindowRecordHoldsTheWindowSize)
{
    kiln_window window;
    kiln_CreateWindow(&window, 0, 0, 320, 200, true, "maximised");
    ASSERT_NE(window.glfw_window, nullptr);
    int w = 0, h = 0;
    glfwGetWindowSize(window.glfw_window, &w, &h);
    EXPECT_EQ(window.width, w);
    EXPECT_EQ(window.height, h);
    EXPECT_NE(window.native_window, nullptr);
    EXPECT_EQ(window.size_callback, &kiln__glfw_window_size);
    glfwDestroyWindow(window.glfw_window);
}

TEST_F(ContextTest, WindowRecordWithoutAWindowIsRefusedAndLeavesNothing)
{
    // The driver's own threads may still be freeing what the device's creation left them: the
    // counts are taken once the device is idle, and compared once it is idle again.
    kiln_WaitForIdleDevice(device_);
    uint32_t used = device_->allocator->used_blocks;
    uint64_t free_bytes = device_->allocator->free_bytes;
    kiln_window window{};
    testing::internal::CaptureStdout();
    kiln_context *context = kiln_CreateContext(device_, &window, &info_);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(context, nullptr);
    EXPECT_NE(out.find("Unable to create window surface!"), std::string::npos) << out;
    EXPECT_NE(out.find("Unable to initialise the renderer. Check any validation errors."), std::string::npos) << out;
    EXPECT_NE(Log().find("Unable to create window surface!\n"), std::string::npos);
    kiln_WaitForIdleDevice(device_);
    EXPECT_EQ(device_->allocator->used_blocks, used);
    EXPECT_EQ(device_->allocator->free_bytes, free_bytes);
    EXPECT_EQ(kiln__vector_count(device_->contexts), 0u);
}

TEST_F(ContextTest, WorkThatNeverCompletesTimesOutAndTheNextCallWaitsAgain)
{
    info_.wait_slice = 1;
    info_.fence_timeout = 5;
    context_ = kiln_CreateWindowlessContext(device_, &info_);
    ASSERT_NE(context_, nullptr);
    // The next frame in flight waits for a value its timeline will never reach.
    uint32_t next = (context_->frame_counter + 1) & 1;
    kiln_execution_timeline *timeline = &context_->frame_timelines[next];
    timeline->value += 1;
    context_->pending_frame_work[next] = timeline;
    for (int attempt = 0; attempt < 2; ++attempt) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(kiln_BeginFrame(context_));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Fence wait timed out."), std::string::npos) << out;
        EXPECT_TRUE(context_->flags & KILN_CONTEXT_FRAME_FAILED);
        EXPECT_EQ(context_->pending_frame_work[next], timeline);
    }
    timeline->value -= 1; // already reached: the wait succeeds
    EXPECT_TRUE(kiln_BeginFrame(context_));
    EXPECT_EQ(kiln_CurrentFIF(context_), next);
    kiln_EndFrame(context_, nullptr);
}

TEST_F(ContextTest, FrameGraphSemaphoreSetsOnePerNameLiveWithTheContext)
{
    context_ = kiln_CreateWindowlessContext(device_, &info_);
    ASSERT_NE(context_, nullptr);
    kiln_frame_graph_semaphores *main = device_->ops->get_frame_graph_semaphores(context_, "main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->id, 0x194E57u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NE(main->backend[i], VK_NULL_HANDLE);
        EXPECT_EQ(main->values[i], 0u);
    }
    EXPECT_EQ(device_->ops->get_frame_graph_semaphores(context_, "main"), main);
    kiln_frame_graph_semaphores *other = device_->ops->get_frame_graph_semaphores(context_, "thumbnails");
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, main);
    EXPECT_EQ(kiln__vector_count(context_->graph_semaphores.entries), 2u);
    // Left for the device's shut-down to destroy with the context; validation reports any leak.
}

TEST_F(ContextTest, EndFrameTakesANonGraphPointerAsNone)
{
    ASSERT_NE(Windowed(), nullptr);
    uint32_t not_a_graph[4] = {KILN_OBJECT_ID(KILN_OBJECT_IMAGE), 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(kiln_BeginFrame(context_));
        kiln_EndFrame(context_, (kiln_frame_graph *)not_a_graph);
    }
    EXPECT_EQ(context_->frame_timelines[0].value + context_->frame_timelines[1].value, 4u);
}

} // namespace

namespace {

TEST_F(ContextTest, UniformBuffersFollowTheFrameInFlight)
{
    ASSERT_NE(Windowed(), nullptr);
    Frames(3);
    // Made mid-frame while the previous frame is still in flight.
    ASSERT_TRUE(kiln_BeginFrame(context_));
    kiln_uniform_buffer_handle camera = kiln_CreateUniformBuffer(context_, "camera", 256);
    kiln_uniform_buffer_handle lights = kiln_CreateUniformBuffer(context_, "lights", 1024);
    ASSERT_NE(camera.value, 0u);
    ASSERT_NE(lights.value, 0u);
    auto *record = (kiln_uniform_buffer *)kiln_ResolveHandle(camera);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->id, 0xD4E57u);
    EXPECT_NE(record->indexes[0], record->indexes[1]);
    EXPECT_NE(record->indexes[0], KILN_NO_INDEX);
    kiln_EndFrame(context_, nullptr);

    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(kiln_BeginFrame(context_));
        uint32_t fif = kiln_CurrentFIF(context_);
        EXPECT_EQ(kiln_GetUniformBufferDescriptorIndex(camera), record->indexes[fif]);
        void *data = kiln_GetUniformBufferData(camera);
        ASSERT_EQ(data, kiln_BufferData(record->buffers[fif]));
        memset(data, fif, 256);
        kiln_EndFrame(context_, nullptr);
    }
    kiln_FreeHandleNow(camera);
    EXPECT_EQ(kiln_ResolveHandleIfSet(camera), nullptr);
    EXPECT_EQ(kiln_GetUniformBufferData(camera), nullptr);
    EXPECT_EQ(kiln_GetUniformBufferDescriptorIndex(camera), KILN_NO_INDEX);
    EXPECT_EQ(kiln_CreateUniformBuffer(nullptr, "none", 16).value, 0u);
    // `lights` goes with the context.
}

} // namespace

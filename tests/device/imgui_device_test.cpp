// The Dear ImGui backend on the software driver with validation on, in a window under the
// private X server with input from ImGui's GLFW platform backend: a real interface rendered into
// an imported image and read back, then presented; windows past the left and top edges; a font
// atlas built again; a cached graph fed draw data of other sizes.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "device_fixture.h"
#include "kiln_frame_graph_internal.h"
#include "kiln_imgui_internal.h"

#include <backends/imgui_impl_glfw.h>
#include <imgui_internal.h>

namespace {

using kiln_test::CapturedPixel;
using kiln_test::CaptureWindow;

// Draws a small ImGui interface through the Kiln frame graph and checks it by pixels, buffer sizes
// and texture handles. SetUp builds device, window, context, ImGui backend, GLFW platform backend
// and a target image, in that order, and TearDown takes them apart. A test calls NewFrame, records
// widgets or draw-list shapes and calls ImGui::Render. The draw data this leaves is then drawn by
// RenderToTarget, which copies the target image into Pixels, or by a cached graph presented
// between kiln_BeginFrame and kiln_EndFrame. Both read what the last ImGui::Render produced, so it
// has to come first.
constexpr uint32_t kWidth = 320, kHeight = 240;
constexpr const char *kWindowTitle = "Kiln ImGui Window";
// Clear colour (0.2, 0.4, 0.6, 1) is exact in 8 bits.
constexpr uint8_t kClear[4] = {51, 102, 153, 255};

// A CPU copy of the target image, four bytes to a pixel and rows without padding: 320 x 240 x 4 =
// 307200 bytes. Coordinates are not range checked, so callers keep x in 0..319 and y in 0..239.
struct Pixels {
    std::vector<uint8_t> rgba = std::vector<uint8_t>(kWidth * kHeight * 4);
    // Pixel (30, 25) starts at byte (25 * 320 + 30) * 4 = 32120.
    const uint8_t *at(int x, int y) const { return &rgba[((size_t)y * kWidth + x) * 4]; }
    bool rgb_is(int x, int y, uint8_t r, uint8_t g, uint8_t b) const
    {
        const uint8_t *p = at(x, y);
        return p[0] == r && p[1] == g && p[2] == b;
    }
    // Compares alpha as well, unlike rgb_is, so a pixel counts as touched when any of its four
    // bytes differs from the clear colour.
    bool is_clear(int x, int y) const { return memcmp(at(x, y), kClear, 4) == 0; }
};

// The members start out null, zero or false because gtest runs TearDown even after an ASSERT has
// ended SetUp half way; TearDown tells from them what there is to release.
class ImGuiDevice : public testing::Test, protected kiln_test::DeviceFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Begin("kiln_imgui"));
        ASSERT_NE(CreateDevice(KILN_DEVICE_VALIDATION), nullptr);
        kiln_CreateWindow(&window_, 0, 0, kWidth, kHeight, false, kWindowTitle);
        ASSERT_NE(window_.glfw_window, nullptr);
        kiln_context_info info = kiln_CreateContextInfo(nullptr);
        context_ = kiln_CreateContext(device_, &window_, &info);
        ASSERT_NE(context_, nullptr);
        ASSERT_NE(context_->swapchain, nullptr);
        // Presented frames are cleared with the same colour that RenderToTarget sets on its
        // target, so the window capture and the read-back can be held against the same numbers.
        memcpy(context_->swapchain->clear_color, kClearColour, sizeof(kClearColour));

        // Has to come before ImGui::GetIO and the GLFW backend's init: both need a current ImGui
        // context, and nothing else in SetUp provides one.
        ASSERT_TRUE(kiln_InitImGui(context_, &imgui_, kiln_DestroyContextWindow));
        // With a null name ImGui neither loads nor saves its settings file, so window positions
        // from an earlier run cannot move the interface away from the pixels the tests look at.
        ImGui::GetIO().IniFilename = nullptr;
        ASSERT_TRUE(ImGui_ImplGlfw_InitForVulkan(window_.glfw_window, true));
        // Set only once the platform backend is up, since its shutdown asserts when there was no
        // successful init.
        platform_ = true;

        kiln_image_info image_info;
        kiln_CreateImageInfo(&image_info, kWidth, kHeight);
        // The colour attachment use is for the ImGui pass, the transfer source use for the
        // read-back by kiln_CopyImageToMemory.
        image_info.flags = KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_COLOR_ATTACHMENT | KILN_IMAGE_TRANSFER_SRC |
                           KILN_IMAGE_TRANSFER_DST;
        target_ = kiln_CreateImage(device_, &image_info);
        ASSERT_NE(kiln_ResolveHandleIfSet(target_), nullptr);
    }

    void TearDown() override
    {
        // No failure of the backend was reported.
        if (device_) {
            // Messages are matched by the text "ImGui" alone. EXPECT rather than ASSERT lets the
            // releases below run after a mismatch.
            for (uint32_t r = 0; r < kiln__vector_count(device_->reports.reports); ++r)
                EXPECT_EQ(std::string(device_->reports.reports[r].message).find("ImGui"), std::string::npos)
                    << device_->reports.reports[r].message;
        }
        // The platform backend keeps its state in the ImGui context and puts back the window's
        // GLFW callbacks, so it goes while both the context and the window still exist.
        if (platform_) ImGui_ImplGlfw_Shutdown();
        kiln_DestroyImGui(&imgui_);
        kiln_FreeImageCollection(&collection_);
        if (kiln_ResolveHandleIfSet(target_)) kiln_FreeImage(target_);
        if (kiln_ResolveHandleIfSet(atlas_)) kiln_FreeImage(atlas_);
        // The context holds a swapchain made for window_, so it is destroyed before the GLFW
        // window.
        if (context_) kiln_DestroyContext(context_);
        if (window_.glfw_window) glfwDestroyWindow(window_.glfw_window);
        End();
    }

    // The order matters: ImGui::NewFrame expects a built font atlas, which
    // kiln_UpdateImGuiTextures provides after a font was added, and the display size and time step
    // that the GLFW backend writes into the IO.
    void NewFrame()
    {
        kiln_UpdateImGuiTextures(&imgui_);
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
    }

    // A one-colour 16 x 16 bitmap filling a layer of its own, so that every sample of the region
    // is the colour whatever the filtering.
    const kiln_atlas_region *SolidRegion(uint32_t rgba)
    {
        kiln_CreateImageCollection(&collection_, 37, 4);
        std::vector<uint32_t> pixels(16 * 16, rgba);
        // The size argument is in bytes: 256 pixels of 4 bytes make 1024.
        const kiln_atlas_region *region =
            kiln_AddImageCollectionPixels(&collection_, pixels.data(), pixels.size() * 4, 16, 16, 37);
        atlas_ = kiln_CreateImageAtlas(context_, &collection_, 16, 16, 0x109);
        // The index is acquired first, with the same 3 that the next call passes to set the
        // collection's bindless index.
        EXPECT_NE(kiln_AcquireImageIndex(device_, atlas_, 3), KILN_NO_INDEX);
        kiln_SetImageCollectionBindlessIndex(&collection_, imgui_.sampler_index, atlas_, 3);
        return region;
    }

    // Renders the current draw data into the imported target, outside any frame, and reads it
    // back. False when ImGui had nothing to draw.
    bool RenderToTarget(Pixels *pixels)
    {
        EXPECT_EQ(kiln_BeginImmediateFrameGraph(context_, "ImGui Target", nullptr), 1u);
        kiln_resource_node *target = kiln_ImportImageResource("Target", (kiln_image *)kiln_ResolveHandle(target_), nullptr);
        kiln_SetResourceClearColor(target, kClearColour[0], kClearColour[1], kClearColour[2], kClearColour[3]);
        // Null means there was nothing to draw. Otherwise the pass is left open, so the target can
        // be connected as its output before kiln_EndPass closes it.
        kiln_pass_node *pass = kiln_AddImGuiToFrameGraph(&imgui_, &imgui_.main_viewport);
        if (pass) {
            kiln_ConnectOutput(target);
            kiln_EndPass();
        }
        kiln_frame_graph *graph = kiln_EndFrameGraph();
        EXPECT_NE(graph, nullptr);
        // Returns only after kiln_EndFrameGraph, so the graph begun above is ended in the empty
        // case too. The pixels are then left as they were.
        if (!pass || !graph) return false;
        EXPECT_EQ(graph->error_flags, 0u);
        EXPECT_EQ(kiln_ExecuteFrameGraph(graph), 0u);
        EXPECT_EQ(kiln_CopyImageToMemory(device_, target_, pixels->rgba.data()), 1);
        return true;
    }

    // The float form of kClear: 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.6 * 255 = 153. The two have
    // to be changed together.
    static constexpr float kClearColour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    kiln_window window_{};
    kiln_context *context_ = nullptr;
    kiln_imgui imgui_{};
    bool platform_ = false;
    kiln_image_handle target_{};
    kiln_image_collection collection_{};
    kiln_image_handle atlas_{};
};

// Where the test interface puts things.
constexpr ImGuiWindowFlags kPlain = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings;
const ImRect kMainWindow(20, 20, 220, 170);
// This rectangle and kImage lie inside kMainWindow without touching each other or the text. The
// image is 32 x 32 on screen, twice the size of its 16 x 16 bitmap.
const ImRect kRectangle(40, 60, 80, 90);
const ImRect kImage(120, 60, 152, 92);
// Columns 0 to 59 of this window are visible; its lower edge meets the bottom of the 240-row
// display.
const ImRect kPastLeft(-40, 180, 60, 240);
const ImRect kPastTop(250, -30, 310, 50);
const ImRect kCorner(0, 0, 12, 12); // what shows of a blue square clipped from (-50, -50)

// The position and size apply to the next ImGui::Begin only, so they are set first. The caller has
// to close the window with ImGui::End.
void PlainWindow(const char *name, const ImRect &rect)
{
    ImGui::SetNextWindowPos(rect.Min);
    ImGui::SetNextWindowSize(rect.GetSize());
    ImGui::Begin(name, nullptr, kPlain);
}

// Text, a red rectangle and a green image in one window, two windows dragged past the left and
// the top edge, and a blue square whose clip rectangle starts above and left of the display.
// Answers the text's rectangle.
ImRect TestInterface(const kiln_atlas_region *green)
{
    PlainWindow("Main", kMainWindow);
    ImGui::SetCursorScreenPos(ImVec2(30, 30));
    ImGui::TextUnformatted("Kiln ImGui");
    // The item rectangle belongs to the last item submitted, so it is read before the image is
    // added.
    ImRect text(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::GetWindowDrawList()->AddRectFilled(kRectangle.Min, kRectangle.Max, IM_COL32(255, 0, 0, 255));
    ImGui::SetCursorScreenPos(kImage.Min);
    kiln_ImGuiImage(green, kImage.GetWidth(), kImage.GetHeight());
    ImGui::End();
    PlainWindow("Past Left", kPastLeft);
    ImGui::End();
    PlainWindow("Past Top", kPastTop);
    ImGui::End();
    ImDrawList *foreground = ImGui::GetForegroundDrawList();
    // False keeps the rectangle from being intersected with the current clip rectangle, so its
    // negative corner reaches the backend. A Vulkan scissor may not have a negative offset, which
    // is the case under test.
    foreground->PushClipRect(ImVec2(-50, -50), kCorner.Max, false);
    foreground->AddRectFilled(ImVec2(-30, -30), kCorner.Max, IM_COL32(0, 0, 255, 255));
    foreground->PopClipRect();
    return text;
}

// Widens the rectangle by the margin on all sides, lower bounds included and upper bounds
// excluded. With a margin of 2, kMainWindow covers x from 18 to 221.
bool Near(const ImRect &rect, int x, int y, float margin)
{
    return x >= rect.Min.x - margin && x < rect.Max.x + margin && y >= rect.Min.y - margin && y < rect.Max.y + margin;
}

// Counts pure white only, so the blended edge pixels of glyphs are left out. The bounds are cut to
// whole pixels.
int CountWhite(const Pixels &pixels, const ImRect &rect)
{
    int white = 0;
    for (int y = (int)rect.Min.y; y < (int)rect.Max.y; ++y)
        for (int x = (int)rect.Min.x; x < (int)rect.Max.x; ++x) white += pixels.rgb_is(x, y, 255, 255, 255);
    return white;
}

TEST_F(ImGuiDevice, ARealFrameReadsBackExactlyThenPresentsThirtyFrames)
{
    // On a little-endian machine the word lies in memory as 00 FF 00 FF: no red, full green, no
    // blue, opaque.
    const kiln_atlas_region *green = SolidRegion(0xFF00FF00u);
    ASSERT_NE(green, nullptr);
    NewFrame();
    ImRect text = TestInterface(green);
    ImGui::Render();
    ASSERT_TRUE(kiln_ImGuiHasDrawData(&imgui_));
    Pixels pixels;
    ASSERT_TRUE(RenderToTarget(&pixels));

    // Drawn colours are exact in red, green and blue; alpha follows the blend state's own
    // alpha factors and is not compared.
    int wrong = 0;
    // Pixels are tested at their centres: column 79 has its centre at 79.5 inside kRectangle,
    // column 80 at 80.5 outside. Window interiors apart from the rectangle and image are not
    // compared, nor is a band of 2 pixels around each window.
    for (int y = 0; y < (int)kHeight; ++y) {
        for (int x = 0; x < (int)kWidth; ++x) {
            bool ok = true;
            if (kRectangle.Contains(ImVec2(x + 0.5f, y + 0.5f))) ok = pixels.rgb_is(x, y, 255, 0, 0);
            else if (kImage.Contains(ImVec2(x + 0.5f, y + 0.5f))) ok = pixels.rgb_is(x, y, 0, 255, 0);
            else if (kCorner.Contains(ImVec2(x + 0.5f, y + 0.5f))) ok = pixels.rgb_is(x, y, 0, 0, 255);
            else if (!Near(kMainWindow, x, y, 2) && !Near(kPastLeft, x, y, 2) && !Near(kPastTop, x, y, 2))
                ok = pixels.is_clear(x, y);
            // Every wrong pixel is counted but only the first three are printed, which keeps a
            // wholly wrong image from flooding the output.
            if (!ok && ++wrong <= 3) {
                const uint8_t *p = pixels.at(x, y);
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << (int)p[0] << "," << (int)p[1] << ","
                              << (int)p[2] << "," << (int)p[3];
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // The text's glyphs are white on the window's dark background.
    EXPECT_GT(CountWhite(pixels, text), 20);
    // The upper bound catches glyphs drawn as solid blocks, which would pass the lower bound
    // alone.
    EXPECT_LT(CountWhite(pixels, text), (int)(text.GetWidth() * text.GetHeight() / 2));
    // The windows past the edges are drawn from the first row and column on, and end where they end.
    EXPECT_FALSE(pixels.is_clear(0, 200));
    // Three pixels inside the window's corner at (60, 240); the next check lies three pixels past
    // its right edge.
    EXPECT_FALSE(pixels.is_clear(57, 237));
    EXPECT_TRUE(pixels.is_clear(63, 210));
    EXPECT_FALSE(pixels.is_clear(280, 0));
    EXPECT_FALSE(pixels.is_clear(252, 47));
    EXPECT_TRUE(pixels.is_clear(280, 53));

    // The same interface presented through a cached graph.
    uint32_t built = 0, presented = 0;
    for (int frame = 0; frame < 30; ++frame) {
        glfwPollEvents();
        ASSERT_TRUE(kiln_BeginFrame(context_));
        NewFrame();
        TestInterface(green);
        ImGui::Render();
        // The key is made from the same inputs in each frame, so the graph stored by the first
        // frame is found by the other 29 and built stays at 1.
        kiln_frame_graph_cache_key key;
        kiln_InitialiseCacheKey(&key, context_, nullptr, 0);
        kiln_frame_graph *graph = kiln_GetCachedFrameGraph(context_, &key);
        if (!graph) {
            ++built;
            ASSERT_EQ(kiln_BeginFrameGraph(context_, "ImGui Frame", &key), 1u);
            kiln_ImportSwapchainResource();
            ASSERT_NE(kiln_AddImGuiToFrameGraph(&imgui_, &imgui_.main_viewport), nullptr);
            kiln_ConnectSwapChainOutput();
            kiln_EndPass();
            graph = kiln_EndFrameGraph();
            ASSERT_NE(graph, nullptr);
            ASSERT_EQ(graph->error_flags, 0u);
        }
        kiln_EndFrame(context_, graph);
        // The flag is read after kiln_EndFrame, which is given the graph to run.
        presented += (graph->state_flags & KILN_GRAPH_PRESENTS) ? 1 : 0;
    }
    EXPECT_EQ(built, 1u);
    EXPECT_EQ(presented, 30u);
    EXPECT_FALSE(context_->flags & KILN_CONTEXT_FRAME_FAILED);
    kiln_WaitForIdleDevice(device_);

    std::string capture = folder_ + "/window.xwd";
    CaptureWindow(kWindowTitle, capture);
    auto pixel = [&](int x, int y) { return CapturedPixel(capture, x, y); };
    // The centre of kRectangle: (40 + 80) / 2 = 60 and (60 + 90) / 2 = 75. The next point is the
    // centre of kImage, and (300, 150) lies outside all the windows.
    EXPECT_EQ(pixel(60, 75), "255,0,0");
    EXPECT_EQ(pixel(136, 76), "0,255,0");
    EXPECT_EQ(pixel(0, 0), "0,0,255");
    EXPECT_EQ(pixel(300, 150), "51,102,153");
    unlink(capture.c_str());
}

TEST_F(ImGuiDevice, AFontAtlasBuiltAgainKeepsItsRegionAndStillDrawsText)
{
    ImGuiIO &io = ImGui::GetIO();
    // ImGui holds this address as its texture id. A rebuild therefore has to change the region's
    // contents in place and leave the address alone.
    kiln_atlas_region *region = &imgui_.font_texture.region;
    ASSERT_EQ(io.Fonts->TexID, (ImTextureID)region);
    auto *first = (kiln_image *)kiln_ResolveHandle(imgui_.font_texture.image);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->info.flags, 0x20109u);
    EXPECT_EQ(first->info.format, 37u);
    EXPECT_EQ(region->bindless_index, first->bindless_indexes[3]);
    EXPECT_EQ(region->extra_index, imgui_.sampler_index);
    kiln_image_handle old = imgui_.font_texture.image;
    std::string log = Log();
    EXPECT_NE(log.find(KILN_MSG_IMGUI_PIPELINE_LOG "\n"), std::string::npos) << log;

    // Updating with nothing changed makes nothing.
    kiln_UpdateImGuiTextures(&imgui_);
    EXPECT_EQ(imgui_.font_texture.image.value, old.value);

    ImFontConfig config;
    // Three times the default font's 13 pixels, so the atlas has to change and the text height
    // below tells which font was drawn.
    config.SizePixels = 39.0f;
    ImFont *large = io.Fonts->AddFontDefault(&config);
    EXPECT_FALSE(io.Fonts->IsBuilt());
    kiln_UpdateImGuiTextures(&imgui_);
    EXPECT_TRUE(io.Fonts->IsBuilt());
    EXPECT_EQ(io.Fonts->TexID, (ImTextureID)region);
    EXPECT_NE(imgui_.font_texture.image.value, old.value);
    auto *second = (kiln_image *)kiln_ResolveHandle(imgui_.font_texture.image);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(region->bindless_index, second->bindless_indexes[3]);
    EXPECT_EQ(region->width, (uint32_t)io.Fonts->TexWidth);
    EXPECT_EQ(region->height, (uint32_t)io.Fonts->TexHeight);
    bool queued = false;
    // Frames still in flight may sample the old image, so it must be queued for later release. All
    // lists are searched, as the test does not assume which one took it.
    for (kiln_vector<void *> list : device_->deferred_objects)
        for (uint32_t i = 0; i < kiln__vector_count(list); ++i) queued |= list[i] == (void *)first;
    EXPECT_TRUE(queued);

    // The application clearing the CPU pixels to save memory is not a change.
    io.Fonts->ClearTexData();
    kiln_UpdateImGuiTextures(&imgui_);
    EXPECT_EQ(kiln_ResolveHandle(imgui_.font_texture.image), (void *)second);

    NewFrame();
    PlainWindow("Large", ImRect(10, 10, 300, 120));
    ImGui::PushFont(large);
    ImGui::SetCursorScreenPos(ImVec2(20, 20));
    ImGui::TextUnformatted("Kiln");
    ImRect text(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::PopFont();
    ImGui::End();
    ImGui::Render();
    EXPECT_GT(text.GetHeight(), 30.0f);
    Pixels pixels;
    ASSERT_TRUE(RenderToTarget(&pixels));
    EXPECT_GT(CountWhite(pixels, text), 100);
}

TEST_F(ImGuiDevice, ACachedGraphSizesItsBuffersFromEachFramesDrawData)
{
    // Anti-aliased fills add a fringe of extra vertices. Without it a convex shape of n corners
    // takes n vertices and (n - 2) * 3 indexes, so a pentagon takes 5 and 9. Draw lists take the
    // setting over in ImGui::NewFrame, so it is set before the first frame.
    ImGui::GetStyle().AntiAliasedFill = false;
    // One rectangle (4 vertices, 6 indexes), two pentagons (10 and 18), nothing, the rectangle.
    enum Shape { kRect, kPentagons, kNothing };
    // Sizes follow from 20 bytes a vertex and 4 an index: the rectangle takes 4 * 20 = 80 and 6 *
    // 4 = 24, the two pentagons 200 and 72. The first entry must draw something, because the graph
    // is built in that frame and the ImGui pass is asserted to exist.
    struct Frame {
        Shape shape;
        uint64_t vertex_bytes, index_bytes;
    } frames[] = {{kRect, 80, 24}, {kPentagons, 200, 72}, {kNothing, 0, 0}, {kRect, 80, 24}};
    uint32_t built = 0;
    kiln_buffer *staging[4] = {};
    // Taken by reference, since the frame's number is worked out below from its address in the
    // array.
    for (const Frame &f : frames) {
        glfwPollEvents();
        ASSERT_TRUE(kiln_BeginFrame(context_));
        NewFrame();
        ImDrawList *draw = ImGui::GetForegroundDrawList();
        if (f.shape == kRect) draw->AddRectFilled(ImVec2(10, 10), ImVec2(50, 40), IM_COL32(255, 255, 0, 255));
        if (f.shape == kPentagons) {
            draw->AddNgonFilled(ImVec2(60, 60), 30, IM_COL32(255, 0, 255, 255), 5);
            draw->AddNgonFilled(ImVec2(160, 60), 30, IM_COL32(0, 255, 255, 255), 5);
        }
        ImGui::Render();
        ImDrawData *data = ImGui::GetDrawData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ((uint64_t)data->TotalVtxCount * 20, f.vertex_bytes);
        EXPECT_EQ((uint64_t)data->TotalIdxCount * 4, f.index_bytes);
        EXPECT_EQ(kiln_ImGuiHasDrawData(&imgui_), f.shape != kNothing);
        if (f.shape == kNothing) {
            // Offered to a graph, nothing to draw adds nothing.
            ASSERT_EQ(kiln_BeginImmediateFrameGraph(context_, "Probe", nullptr), 1u);
            EXPECT_EQ(kiln_AddImGuiToFrameGraph(&imgui_, &imgui_.main_viewport), nullptr);
            kiln_frame_graph *probe = kiln_EndFrameGraph();
            ASSERT_NE(probe, nullptr);
            EXPECT_EQ(probe->passes.slot_count, 0u);
            EXPECT_EQ(probe->resources.slot_count, 0u);
            EXPECT_EQ(kiln_ExecuteFrameGraph(probe), 0u);
        }

        kiln_frame_graph_cache_key key;
        kiln_InitialiseCacheKey(&key, context_, nullptr, 0);
        kiln_frame_graph *graph = kiln_GetCachedFrameGraph(context_, &key);
        if (!graph) {
            ++built;
            ASSERT_EQ(kiln_BeginFrameGraph(context_, "ImGui Frame", &key), 1u);
            kiln_ImportSwapchainResource();
            ASSERT_NE(kiln_AddImGuiToFrameGraph(&imgui_, &imgui_.main_viewport), nullptr);
            kiln_ConnectSwapChainOutput();
            kiln_EndPass();
            graph = kiln_EndFrameGraph();
            ASSERT_NE(graph, nullptr);
        }
        kiln_EndFrame(context_, graph);
        // Holds for the empty frame as well: the cached graph still runs and presents, with both
        // buffers sized to 0.
        EXPECT_TRUE(graph->state_flags & KILN_GRAPH_PRESENTS);
        kiln_resource_node *vertices = kiln__find_graph_resource(graph, KILN_IMGUI_VERTEX_BUFFER_NAME);
        kiln_resource_node *indices = kiln__find_graph_resource(graph, KILN_IMGUI_INDEX_BUFFER_NAME);
        ASSERT_NE(vertices, nullptr);
        ASSERT_NE(indices, nullptr);
        EXPECT_EQ(kiln__first_version(vertices)->buffer_size, f.vertex_bytes);
        EXPECT_EQ(kiln__first_version(indices)->buffer_size, f.index_bytes);
        staging[&f - frames] = imgui_.main_viewport.vertex_staging[kiln_CurrentFIF(context_)];
    }
    EXPECT_EQ(built, 1u);
    // The last frame refilled its slot's buffer from the second frame, large enough and done
    // with; a second fill within the same frame must not write where that frame's copy reads.
    EXPECT_EQ(staging[3], staging[1]);
    Pixels pixels;
    // Draws the last frame's rectangle again, as no ImGui::Render has come between.
    ASSERT_TRUE(RenderToTarget(&pixels));
    EXPECT_NE(imgui_.main_viewport.vertex_staging[kiln_CurrentFIF(context_)], staging[3]);
    EXPECT_TRUE(pixels.rgb_is(30, 25, 255, 255, 0));
    EXPECT_TRUE(pixels.is_clear(100, 100));
    EXPECT_FALSE(context_->flags & KILN_CONTEXT_FRAME_FAILED);
    kiln_WaitForIdleDevice(device_);
}

} // namespace

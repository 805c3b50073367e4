// The Dear ImGui backend without a GPU: ImGui's own arena, the image helpers on a bare ImGui
// context, the passes it declares, the copy that widens indexes, and the recording of draw data
// against the recording operations table.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "forked_copy.h"
#include "frame_graph_fixture.h"
#include "kiln_imgui_internal.h"
#include "kiln_pipeline_internal.h"

#include <imgui_internal.h>

using namespace kiln_test;

namespace {

// The recorder stores an entry number with every call. Calls() filters by these numbers and the
// sequence checks compare them in recorded order, so they must match the numbers the recording
// operations table uses.
enum : uint32_t {
    kEntryBuildPipeline = 43,
    kEntrySetScissor = 127,
    kEntrySetViewport = 128,
    kEntryBindPipeline = 131,
    kEntryBindVertexBuffers = 135,
    kEntryBindIndexBuffer = 136,
    kEntryPushConstants = 141,
    kEntryDrawIndexed = 144,
};

// Starts from kiln_NewAtlasRegion so that fields not set here keep that function's defaults. Tests
// that look at push constants pass their own bindless index, such as 1 for the font and 9 for an
// application image, to tell the two apart.
kiln_atlas_region Region(uint32_t width, uint32_t height, uint32_t bindless_index = 5)
{
    kiln_atlas_region region = kiln_NewAtlasRegion();
    region.width = width;
    region.height = height;
    region.bindless_index = bindless_index;
    return region;
}

//-----------------------------------------------------------------------------
// Image helpers on a bare ImGui context
//-----------------------------------------------------------------------------

class ImGuiHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        context_ = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        // Without a file name ImGui neither reads nor writes window settings, so one run cannot
        // change the layout of the next.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(400, 300);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char *pixels;
        int w, h;
        // Asking for the pixels builds the font atlas, which NewFrame requires; the pixels
        // themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        // A texture id is the address of an atlas region here, the same form the image helpers put
        // in their draw commands.
        io.Fonts->SetTexID((ImTextureID)&font_);
    }
    void TearDown() override { ImGui::DestroyContext(context_); }

    // A frame with one undecorated window filling the display; End with EndFrame().
    void BeginFrame(ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false)
    {
        ImGuiIO &io = ImGui::GetIO();
        // ImGui reads a position of -FLT_MAX as no mouse at all, so by default nothing is hovered.
        // Both mouse fields have to be set before NewFrame, which turns them into hover and click
        // state.
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        // The same size as the display set in SetUp, so a mouse position inside the display always
        // lands in this window.
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("Helpers", nullptr, ImGuiWindowFlags_NoDecoration);
    }
    void EndFrame()
    {
        ImGui::End();
        ImGui::Render();
    }

    // The corners of the last quad added to the current window's draw list.
    static ImRect LastQuad(ImVec2 *uv_min = nullptr, ImVec2 *uv_max = nullptr)
    {
        const ImVector<ImDrawVert> &v = ImGui::GetWindowDrawList()->VtxBuffer;
        // ImGui adds a rectangle as four vertices going round from the top left, so entries 0 and
        // 2 are opposite corners. The list must already hold four vertices, and the image must be
        // the last thing drawn; tests call this right after the helper.
        const ImDrawVert *q = &v.Data[v.Size - 4];
        if (uv_min) *uv_min = q[0].uv;
        if (uv_max) *uv_max = q[2].uv;
        return ImRect(q[0].pos, q[2].pos);
    }

    // The window's commands that draw or call back, in order; ImGui keeps an empty one at the end.
    static std::vector<ImDrawCmd> Commands()
    {
        // Commands are copied out because later drawing can reallocate the command buffer.
        std::vector<ImDrawCmd> found;
        for (const ImDrawCmd &cmd : ImGui::GetWindowDrawList()->CmdBuffer)
            if (cmd.ElemCount || cmd.UserCallback) found.push_back(cmd);
        return found;
    }

    ImGuiContext *context_ = nullptr;
    // Its address is the atlas's texture id, so it has to last as long as the context does.
    kiln_atlas_region font_ = Region(1, 1);
};

TEST_F(ImGuiHelpers, DrawImageFitsTheRegionCentredWithoutMovingTheCursor)
{
    // The shown size is the region scaled by the smaller of the two box ratios. For 300 x 100 in
    // 60 x 40 the ratios are 0.2 and 0.4, so 0.2 gives 60 x 20. A region of 0 x 0 has no aspect to
    // keep and fills the box.
    struct Case {
        uint32_t region_w, region_h;
        float box_w, box_h;
        float shown_w, shown_h;
    } cases[] = {
        {200, 100, 100, 100, 100, 50}, {100, 200, 100, 100, 50, 100}, {100, 100, 100, 100, 100, 100},
        {64, 64, 100, 50, 50, 50},     {300, 100, 60, 40, 60, 20},    {0, 0, 80, 40, 80, 40},
    };
    BeginFrame();
    for (const Case &c : cases) {
        kiln_atlas_region region = Region(c.region_w, c.region_h);
        ImGui::SetCursorScreenPos(ImVec2(20, 30));
        // An unchanged item id afterwards shows that the helper draws without submitting an ImGui
        // item, so it can decorate an item that was submitted before it.
        ImGuiID last_item = ImGui::GetItemID();
        int vertices = ImGui::GetWindowDrawList()->VtxBuffer.Size;
        kiln_ImGuiDrawImage(&region, c.box_w, c.box_h, nullptr, nullptr);
        EXPECT_EQ(ImGui::GetCursorScreenPos().x, 20.0f);
        EXPECT_EQ(ImGui::GetCursorScreenPos().y, 30.0f);
        EXPECT_EQ(ImGui::GetItemID(), last_item);
        // Stops the test here if no quad was added, since LastQuad would then measure an older
        // one.
        ASSERT_EQ(ImGui::GetWindowDrawList()->VtxBuffer.Size, vertices + 4);
        ImRect quad = LastQuad();
        EXPECT_FLOAT_EQ(quad.GetWidth(), c.shown_w) << c.region_w << "x" << c.region_h;
        EXPECT_FLOAT_EQ(quad.GetHeight(), c.shown_h) << c.region_w << "x" << c.region_h;
        // The smaller image is centred in the box: for the first case the box starts at (20, 30)
        // and is 100 on each side, so the centre is (70, 80) although the image is only 50 high.
        EXPECT_FLOAT_EQ(quad.GetCenter().x, 20.0f + c.box_w / 2);
        EXPECT_FLOAT_EQ(quad.GetCenter().y, 30.0f + c.box_h / 2);
    }
    EndFrame();
}

// These tests compare the address and do not execute the draw lists, so the body has nothing to
// do.
void MarkCallback(const ImDrawList *, const ImDrawCmd *) {}

TEST_F(ImGuiHelpers, DrawImageAddsItsCallbackBeforeTheImage)
{
    kiln_atlas_region region = Region(16, 16);
    int user = 7;
    BeginFrame();
    kiln_ImGuiDrawImage(&region, 16, 16, MarkCallback, &user);
    std::vector<ImDrawCmd> cmds = Commands();
    // The window may have commands of its own before these two, so the checks count from the end.
    ASSERT_GE(cmds.size(), 2u);
    const ImDrawCmd &callback = cmds[cmds.size() - 2];
    EXPECT_EQ(callback.UserCallback, &MarkCallback);
    EXPECT_EQ(callback.UserCallbackData, &user);
    EXPECT_EQ(cmds.back().TextureId, (ImTextureID)&region);
    // Two triangles, three indexes each, make up the image's rectangle.
    EXPECT_EQ(cmds.back().ElemCount, 6u);
    // Without a region only the callback is added.
    kiln_ImGuiDrawImage(nullptr, 16, 16, MarkCallback, &user);
    EXPECT_EQ(Commands().back().UserCallback, &MarkCallback);
    EndFrame();
}

TEST_F(ImGuiHelpers, ImageShowsTheRegionsUvRectangleAndANullRegionOnlyKeepsTheSpace)
{
    kiln_atlas_region region = Region(32, 32);
    // Four different values, so that a swapped axis or corner would show up in the checks below.
    region.u_min = 0.25f, region.v_min = 0.5f, region.u_max = 0.75f, region.v_max = 1.0f;
    BeginFrame();
    ImGui::SetCursorScreenPos(ImVec2(10, 10));
    // A square region in a 48 x 24 box: unlike kiln_ImGuiDrawImage, this helper fills the whole
    // box, so the right edge is at 10 + 48 = 58 and the height stays 24.
    kiln_ImGuiImage(&region, 48, 24);
    ImVec2 uv_min, uv_max;
    ImRect quad = LastQuad(&uv_min, &uv_max);
    EXPECT_EQ(quad.Min.x, 10.0f);
    EXPECT_EQ(quad.Max.x, 58.0f);
    EXPECT_EQ(quad.GetHeight(), 24.0f);
    EXPECT_EQ(uv_min.x, 0.25f);
    EXPECT_EQ(uv_min.y, 0.5f);
    EXPECT_EQ(uv_max.x, 0.75f);
    EXPECT_EQ(uv_max.y, 1.0f);
    EXPECT_EQ(Commands().back().TextureId, (ImTextureID)&region);

    int vertices = ImGui::GetWindowDrawList()->VtxBuffer.Size;
    float y = ImGui::GetCursorScreenPos().y;
    kiln_ImGuiImage(nullptr, 48, 24);
    EXPECT_EQ(ImGui::GetWindowDrawList()->VtxBuffer.Size, vertices);
    // At least the height, because ImGui adds its item spacing below the item.
    EXPECT_GE(ImGui::GetCursorScreenPos().y, y + 24.0f);
    EndFrame();
}

TEST_F(ImGuiHelpers, ImageButtonKeepsTheAspectAndReportsAPressOnRelease)
{
    kiln_atlas_region region = Region(200, 100);
    // Over the button, then pressed, then released: only the release reports a press.
    struct Frame {
        bool over, down, pressed;
    } frames[] = {{false, false, false}, {true, false, false}, {true, true, false}, {true, false, true},
                  {true, false, false}};
    // Each entry is one whole ImGui frame, and the order matters: NewFrame finds the hovered
    // window among those of the frame before, so the first entry only makes the window known. The
    // last entry checks that the press is reported once and not repeated while the mouse stays
    // over the button.
    for (const Frame &f : frames) {
        BeginFrame(f.over ? ImVec2(60, 60) : ImVec2(-FLT_MAX, -FLT_MAX), f.down);
        ImGui::SetCursorScreenPos(ImVec2(10, 10));
        // The label has to be the same in all frames, since ImGui follows the held button from
        // press to release by its id.
        bool pressed = kiln_ImGuiImageButton(&region, "shape", 100, 100, 4);
        EXPECT_EQ(pressed, f.pressed) << "over " << f.over << " down " << f.down;
        ImRect image = LastQuad();
        EXPECT_FLOAT_EQ(image.GetWidth(), 100.0f);
        EXPECT_FLOAT_EQ(image.GetHeight(), 50.0f);
        // The padding of 4 surrounds a box of 100, so the box's centre lies at 4 + 50 = 54 from
        // the button's corner and the item measures 100 + 2 * 4 = 108. The 200 x 100 region is
        // shown at 100 x 50 inside it.
        EXPECT_FLOAT_EQ(image.GetCenter().x, 10.0f + 54.0f);
        EXPECT_FLOAT_EQ(image.GetCenter().y, 10.0f + 54.0f);
        EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 108.0f);
        EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, 108.0f);
        EndFrame();
    }

    // A negative padding takes the style's frame padding; a wide box still keeps the aspect.
    BeginFrame();
    ImVec2 padding = ImGui::GetStyle().FramePadding;
    kiln_ImGuiImageButton(&region, "wide", 200, 50, -1.0f);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 200.0f + 2 * padding.x);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, 50.0f + 2 * padding.y);
    // In the 200 x 50 box the height is the limit: 50 / 100 = 0.5, so the image is 100 x 50.
    EXPECT_FLOAT_EQ(LastQuad().GetWidth(), 100.0f);
    EXPECT_FLOAT_EQ(LastQuad().GetHeight(), 50.0f);
    EndFrame();
}

TEST_F(ImGuiHelpers, ImageButtonInACollapsedWindowAddsNothing)
{
    kiln_atlas_region region = Region(16, 16);
    // BeginFrame is not used here because its window has no decoration, and ImGui does not keep a
    // window without a title bar collapsed.
    ImGui::NewFrame();
    ImGui::SetNextWindowCollapsed(true);
    ImGui::Begin("Collapsed");
    // Counted after Begin, which has already drawn the title bar, so a difference could only come
    // from the button.
    int vertices = ImGui::GetWindowDrawList()->VtxBuffer.Size;
    EXPECT_FALSE(kiln_ImGuiImageButton(&region, "shape", 32, 32, 2));
    EXPECT_EQ(ImGui::GetWindowDrawList()->VtxBuffer.Size, vertices);
    // ImGui needs End to match Begin even when the window is collapsed.
    ImGui::End();
    ImGui::Render();
}

//-----------------------------------------------------------------------------
// Draw data by hand
//-----------------------------------------------------------------------------

// Draw lists filled directly, wrapped in a viewport's draw data the way ImGui::Render leaves it.
class HandDrawData {
public:
    // The vertices and indexes are placeholders that can be told apart: vertex v has x and colour
    // v, and the indexes count round the vertices, so 2 vertices and 4 indexes give 0, 1, 0, 1.
    // The returned list stays owned by this object.
    ImDrawList *AddList(int vertices, int indices)
    {
        // A draw list without shared data is enough, since its buffers are filled directly and
        // ImGui's own drawing calls are not used on it.
        lists_.push_back(std::make_unique<ImDrawList>(nullptr));
        ImDrawList *list = lists_.back().get();
        list->VtxBuffer.resize(vertices);
        for (int v = 0; v < vertices; ++v) list->VtxBuffer[v] = ImDrawVert{ImVec2((float)v, 1.0f), ImVec2(0, 0), (ImU32)v};
        list->IdxBuffer.resize(indices);
        // With no vertices the divisor becomes 1, which avoids a modulo by zero.
        for (int i = 0; i < indices; ++i) list->IdxBuffer[i] = (ImDrawIdx)(i % (vertices ? vertices : 1));
        return list;
    }
    // Offsets are relative to this list, as in ImGui's own commands: idx_offset counts in its
    // indexes and vtx_offset in its vertices. The region's address becomes the texture id, so the
    // region must outlive the recording. The returned reference points into the command buffer and
    // lasts until a later push reallocates it.
    static ImDrawCmd &AddCmd(ImDrawList *list, const kiln_atlas_region *texture, ImVec4 clip, unsigned idx_offset,
                             unsigned count, unsigned vtx_offset = 0)
    {
        ImDrawCmd cmd;
        cmd.ClipRect = clip;
        cmd.TextureId = (ImTextureID)texture;
        cmd.IdxOffset = idx_offset;
        cmd.ElemCount = count;
        cmd.VtxOffset = vtx_offset;
        list->CmdBuffer.push_back(cmd);
        return list->CmdBuffer.back();
    }
    static ImDrawCmd &AddCallback(ImDrawList *list, ImDrawCallback callback, void *data)
    {
        // A new ImDrawCmd is zeroed, so the callback has no indexes, texture or clip rectangle.
        ImDrawCmd cmd;
        cmd.UserCallback = callback;
        cmd.UserCallbackData = data;
        list->CmdBuffer.push_back(cmd);
        return list->CmdBuffer.back();
    }
    // Publishes the lists as the viewport's draw data.
    void Publish(ImGuiViewportP *viewport, ImVec2 size = ImVec2(320, 240), ImVec2 position = ImVec2(0, 0),
                 ImVec2 scale = ImVec2(1, 1))
    {
        // The pointers are rebuilt on each call, so lists added since the last Publish are
        // included together with the earlier ones.
        pointers_.clear();
        ImDrawData &data = viewport->DrawDataP;
        data.Clear();
        for (auto &list : lists_) {
            pointers_.push_back(list.get());
            data.TotalVtxCount += list->VtxBuffer.Size;
            data.TotalIdxCount += list->IdxBuffer.Size;
        }
        data.Valid = true;
        // The draw data borrows this array and the lists behind it, so this object must live for
        // as long as the viewport's draw data is read.
        data.CmdLists = pointers_.data();
        data.CmdListsCount = (int)pointers_.size();
        data.DisplayPos = position;
        data.DisplaySize = size;
        data.FramebufferScale = scale;
    }

private:
    // Held by pointer so that the addresses given out by AddList survive the vector growing.
    std::vector<std::unique_ptr<ImDrawList>> lists_;
    std::vector<ImDrawList *> pointers_;
};

// A save forks the process between two frames; ImGui's memory, rewritten every frame, stays out of
// the copy, and what ImGui had from the heap before the backend gave it its arena still goes back
// to the heap.
TEST(ImGuiMemory, BlocksAreMissingFromAForkedCopyAndEarlierHeapBlocksGoBackToTheHeap)
{
    // ImGui's allocator functions are shared by the whole process, so plain malloc and free are
    // set first; the first block then comes from the heap whatever ran before this test.
    ImGui::SetAllocatorFunctions([](size_t size, void *) { return malloc(size); }, [](void *memory, void *) { free(memory); });
    auto *earlier = (unsigned char *)ImGui::MemAlloc(48);
    kiln__give_imgui_its_arena();
    auto *later = (unsigned char *)ImGui::MemAlloc(48);
    ASSERT_NE(earlier, nullptr);
    ASSERT_NE(later, nullptr);
    earlier[0] = 3;
    later[0] = 4;
    EXPECT_TRUE(kiln_test::ForkedCopyReads(earlier, 3));
    // The two reads differ only in when the block was allocated: the heap block is present in the
    // forked copy with its value, the arena block is not.
    EXPECT_FALSE(kiln_test::ForkedCopyReads(later, 4));

    // A whole context lives in the arena, and is used and destroyed as ever.
    ImGuiContext *context = ImGui::CreateContext();
    // The expected value is the context's own first byte, so the result is false because the copy
    // lacks the memory, not because the byte differs.
    EXPECT_FALSE(kiln_test::ForkedCopyReads((const unsigned char *)context, *(const unsigned char *)context));
    // CreateContext makes the new context current only if there was none, so it is selected
    // explicitly.
    ImGui::SetCurrentContext(context);
    ImGui::GetIO().DisplaySize = ImVec2(64, 64);
    unsigned char *pixels;
    int width, height;
    // Builds the font atlas, which NewFrame requires.
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    for (int frame = 0; frame < 2; ++frame) { // a new window shows from its second frame
        ImGui::NewFrame();
        ImGui::Text("arena");
        ImGui::Render();
    }
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
    ImGui::DestroyContext(context);

    // Both blocks go through the free function installed now, which therefore has to accept a
    // block from before the switch as well as one from its arena.
    ImGui::MemFree(earlier);
    ImGui::MemFree(later);
}

TEST(ImGuiCopy, IndexesAreWidenedAndListsPackedBackToBack)
{
    HandDrawData hand;
    ImDrawList *a = hand.AddList(3, 3);
    ImDrawList *b = hand.AddList(2, 4);
    // Both values have the top bit of a 16-bit index set, so widening them as signed numbers would
    // show. They also exceed the list's 2 vertices, which the copy does not look at.
    b->IdxBuffer[0] = 65535;
    b->IdxBuffer[1] = 40000;
    ImGuiViewportP viewport;
    hand.Publish(&viewport);
    std::vector<ImDrawVert> vertices(5);
    // The lists hold 3 + 4 = 7 indexes; the eighth slot keeps its fill value and would reveal a
    // write past the end.
    std::vector<uint32_t> indexes(8, 0xDEADBEEFu);
    kiln__imgui_copy_draw_data(&viewport.DrawDataP, vertices.data(), indexes.data());
    EXPECT_EQ(memcmp(&vertices[0], a->VtxBuffer.Data, 3 * sizeof(ImDrawVert)), 0);
    EXPECT_EQ(memcmp(&vertices[3], b->VtxBuffer.Data, 2 * sizeof(ImDrawVert)), 0);
    // The second list's indexes follow directly but are not shifted by the first list's 3
    // vertices: its last two are still 0 and 1. The draws supply that shift as a vertex offset
    // instead.
    std::vector<uint32_t> expected = {0, 1, 2, 65535, 40000, 0, 1, 0xDEADBEEFu};
    EXPECT_EQ(indexes, expected);
}

//-----------------------------------------------------------------------------
// Passes, buffer sizes and recording against the recording operations table
//-----------------------------------------------------------------------------

class ImGuiBackend : public ::testing::Test {
protected:
    // Assembles the backend field by field instead of through kiln_InitImGui. The ids mark the
    // structures as live objects, and the main viewport links the backend to an ImGui viewport
    // whose draw data stays invalid until a test publishes some.
    void SetUp() override
    {
        layout_.id = KILN_OBJECT_ID(KILN_OBJECT_PIPELINE_LAYOUT);
        imgui_.id = KILN_OBJECT_ID(KILN_OBJECT_IMGUI);
        imgui_.context = env.context();
        imgui_.device = env.device();
        imgui_.pipeline_template = kiln_CreatePipelineTemplate(env.device(), KILN_IMGUI_PIPELINE_NAME);
        ASSERT_NE(imgui_.pipeline_template, nullptr);
        kiln_SetPipelineLayout(imgui_.pipeline_template, &layout_);
        imgui_.font_texture.region = Region(512, 64, 1);
        imgui_.main_viewport.context = env.context();
        imgui_.main_viewport.imgui = &imgui_;
        imgui_.main_viewport.viewport = &viewport_;
        list_.id = KILN_COMMAND_LIST_ID;
        list_.context = env.context();
        list_.device = env.device();
    }
    void TearDown() override
    {
        // Recording may have built a pipeline for this context, so those are destroyed before the
        // template, and the reports that failing cases left on the device are released last.
        kiln__destroy_context_pipelines(env.context());
        kiln_FreePipelineTemplate(imgui_.pipeline_template);
        kiln__free_reports(env.device());
    }

    void Record()
    {
        // Cleared first so that the checks see the calls of one recording, even when a test
        // records several times.
        env.recorder.Clear();
        kiln__imgui_record_draw_data(&list_, &imgui_.main_viewport, &vertex_buffer_, &index_buffer_);
    }
    // The calls keep their recorded order. The pointers refer to the recorder's own storage, so
    // they must not be used after the next Record().
    std::vector<const RecordedCall *> Calls(uint32_t entry) const
    {
        std::vector<const RecordedCall *> found;
        for (const RecordedCall &call : env.recorder.calls)
            if (call.entry == entry) found.push_back(&call);
        return found;
    }
    // Looks through all reports on the device for the exact message text.
    bool Reported(const char *message)
    {
        for (uint32_t r = 0; r < kiln__vector_count(env.device()->reports.reports); ++r)
            if (std::string(env.device()->reports.reports[r].message) == message) return true;
        return false;
    }
    // Asks for the pipeline with the same template and command list that recording uses, so a
    // bound pipeline can be compared by address.
    kiln_pipeline *ImGuiPipeline() { return kiln_GetPipeline(imgui_.pipeline_template, &list_); }

    // As the first member it is destroyed last, after the structures below that point to its
    // context and device.
    GraphContext env{false};
    kiln_pipeline_layout layout_{};
    kiln_imgui imgui_{};
    ImGuiViewportP viewport_;
    HandDrawData hand_;
    kiln_command_list list_{};
    kiln_buffer vertex_buffer_{4096, 0, nullptr, 0};
    kiln_buffer index_buffer_{4096, 4096, nullptr, 0};
};

TEST_F(ImGuiBackend, AnInterfaceWithNothingToDrawAddsNoPasses)
{
    ASSERT_EQ(kiln_BeginFrameGraph(env.context(), "Frame", nullptr), 1u);
    kiln_frame_graph *graph = kiln__get_frame_graph_builder()->graph;
    EXPECT_FALSE(kiln_ImGuiHasDrawData(&imgui_));
    EXPECT_EQ(kiln_AddImGuiToFrameGraph(&imgui_, &imgui_.main_viewport), nullptr); // never rendered
    // Valid draw data with a list in it, but no vertices: this must count as empty just like a
    // viewport that was never rendered.
    hand_.AddList(0, 0);
    hand_.Publish(&viewport_);
    EXPECT_FALSE(kiln_ImGuiHasDrawData(&imgui_));
    EXPECT_EQ(kiln_AddImGuiToFrameGraph(&imgui_, &imgui_.main_viewport), nullptr);
    EXPECT_EQ(graph->passes.slot_count, 0u);
    EXPECT_EQ(graph->resources.slot_count, 0u);
    // Leaves graph building without ending a graph; the calls further down rely on there being no
    // builder.
    kiln__set_frame_graph_builder(nullptr);

    // Vertices on a display without a size are nothing to draw either.
    hand_.AddList(4, 6);
    hand_.Publish(&viewport_, ImVec2(0, 0));
    EXPECT_FALSE(kiln_ImGuiHasDrawData(&imgui_));

    // Outside graph building, and for a backend that is not one, nothing is added either.
    hand_.Publish(&viewport_);
    EXPECT_TRUE(kiln_ImGuiHasDrawData(&imgui_));
    EXPECT_EQ(kiln_AddImGuiToFrameGraph(&imgui_, &imgui_.main_viewport), nullptr);
    // An id of zero is not a live backend. The calls below must refuse or ignore it, and the
    // failed init must leave the id at zero.
    kiln_imgui zeroed{};
    EXPECT_EQ(kiln_AddImGuiToFrameGraph(&zeroed, &zeroed.main_viewport), nullptr);
    EXPECT_FALSE(kiln_ImGuiHasDrawData(&zeroed));
    EXPECT_FALSE(kiln_InitImGui(nullptr, &zeroed, nullptr));
    EXPECT_EQ(zeroed.id, 0u);
    kiln_UpdateImGuiTextures(&zeroed);
    kiln_DestroyImGui(&zeroed);
}

TEST_F(ImGuiBackend, DrawDataAddsTwoSizedBuffersAnUploadAndAnOpenDrawPass)
{
    ImDrawList *a = hand_.AddList(4, 6);
    ImDrawList *b = hand_.AddList(6, 12);
    HandDrawData::AddCmd(a, &imgui_.font_texture.region, ImVec4(0, 0, 320, 240), 0, 6);
    HandDrawData::AddCmd(b, &imgui_.font_texture.region, ImVec4(0, 0, 320, 240), 0, 12);
    hand_.Publish(&viewport_);
    ASSERT_EQ(kiln_BeginFrameGraph(env.context(), "Frame", nullptr), 1u);
    kiln_frame_graph *graph = kiln__get_frame_graph_builder()->graph;
    kiln_pass_node *pass = kiln_AddImGuiToFrameGraph(&imgui_, &imgui_.main_viewport);
    ASSERT_NE(pass, nullptr);
    EXPECT_STREQ(pass->name, KILN_IMGUI_DRAW_PASS_NAME);
    // The draw pass is left open as the current pass so that the caller can go on declaring things
    // on it; the kiln_EndPass further down closes it.
    EXPECT_EQ(kiln__get_frame_graph_builder()->current_pass, pass);
    EXPECT_EQ(pass->task, kiln__imgui_draw_pass);
    EXPECT_EQ(pass->task_user_data, &imgui_.main_viewport);
    EXPECT_NE(InputOf(pass, KILN_IMGUI_VERTEX_BUFFER_NAME), nullptr);
    EXPECT_NE(InputOf(pass, KILN_IMGUI_INDEX_BUFFER_NAME), nullptr);
    ASSERT_EQ(graph->passes.slot_count, 2u);
    // Slot 0 holds the pass added first, so this also checks that the upload is declared before
    // the draw that reads its buffers.
    auto *upload = (kiln_pass_node *)graph->passes.blocks[0];
    EXPECT_STREQ(upload->name, KILN_IMGUI_UPLOAD_PASS_NAME);
    EXPECT_EQ(upload->task, kiln__imgui_upload_pass);
    EXPECT_NE(OutputOf(upload, KILN_IMGUI_VERTEX_BUFFER_NAME), nullptr);
    EXPECT_NE(OutputOf(upload, KILN_IMGUI_INDEX_BUFFER_NAME), nullptr);

    // 10 vertices and 18 indexes: 200 and 72 bytes, then whatever the draw data holds when the
    // graph runs again.
    kiln_resource_node *vertices = kiln__first_version(kiln__find_graph_resource(graph, KILN_IMGUI_VERTEX_BUFFER_NAME));
    kiln_resource_node *indices = kiln__first_version(kiln__find_graph_resource(graph, KILN_IMGUI_INDEX_BUFFER_NAME));
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    EXPECT_TRUE(vertices->kind & KILN_RESOURCE_VERTEX_BUFFER);
    EXPECT_TRUE(indices->kind & KILN_RESOURCE_INDEX_BUFFER);
    // An ImDrawVert takes 20 bytes and a widened index 4, so the sizes are 10 * 20 = 200 and 18 *
    // 4 = 72.
    EXPECT_EQ(vertices->buffer_size, 200u);
    EXPECT_EQ(indices->buffer_size, 72u);
    EXPECT_EQ(vertices->buffer_provider, kiln__imgui_viewport_buffer_size);
    EXPECT_EQ(vertices->user_data, &imgui_.main_viewport);
    hand_.AddList(30, 60);
    hand_.Publish(&viewport_);
    for (kiln_resource_node *node : {vertices, indices})
        EXPECT_EQ(kiln__imgui_viewport_buffer_size(env.context(), node), nullptr);
    // The provider sizes the node from the draw data published now: 40 vertices * 20 = 800 and 78
    // indexes * 4 = 312. It is one function for both buffers and returns null because it sets a
    // size rather than handing over a buffer.
    EXPECT_EQ(vertices->buffer_size, 800u);
    EXPECT_EQ(indices->buffer_size, 312u);
    // Draw data that is no longer valid gives a size of zero, not the size from the previous run.
    viewport_.DrawDataP.Valid = false;
    kiln__imgui_viewport_buffer_size(env.context(), vertices);
    EXPECT_EQ(vertices->buffer_size, 0u);
    kiln_EndPass();
    kiln__set_frame_graph_builder(nullptr);
}

TEST_F(ImGuiBackend, ScissorsAreClampedToTheTargetAndEmptyOnesSkipped)
{
    // A clip rectangle is moved by the display position, multiplied by the scale, clamped to the
    // target and cut to whole pixels. In the last case x runs from (110 - 100) * 2 = 20 to (160 -
    // 100) * 2 = 120, a width of 100. In the second, -40 becomes 0 and the width is 80, not 120.
    struct Case {
        ImVec4 clip;
        ImVec2 position, scale;
        bool drawn;
        kiln_scissor expected;
    } cases[] = {
        {ImVec4(10, 20, 110, 220), ImVec2(0, 0), ImVec2(1, 1), true, {10, 20, 100, 200}},
        {ImVec4(-40, -30, 80, 70), ImVec2(0, 0), ImVec2(1, 1), true, {0, 0, 80, 70}},     // past left and top
        {ImVec4(300, 200, 400, 300), ImVec2(0, 0), ImVec2(1, 1), true, {300, 200, 20, 40}}, // past right and bottom
        {ImVec4(10.7f, 20.2f, 30.9f, 40.5f), ImVec2(0, 0), ImVec2(1, 1), true, {10, 20, 20, 20}},
        {ImVec4(330, 10, 400, 50), ImVec2(0, 0), ImVec2(1, 1), false, {}},                  // wholly outside
        {ImVec4(50, 50, 50, 90), ImVec2(0, 0), ImVec2(1, 1), false, {}},                    // no width
        {ImVec4(110, 60, 160, 110), ImVec2(100, 50), ImVec2(2, 2), true, {20, 20, 100, 100}},
    };
    for (const Case &c : cases) {
        // New draw data for each case, so the recording holds a single command; the viewport is
        // published again before each Record().
        HandDrawData hand;
        ImDrawList *list = hand.AddList(4, 6);
        HandDrawData::AddCmd(list, &imgui_.font_texture.region, c.clip, 0, 6);
        // The target is the display at the framebuffer scale: 320 x 240 pixels.
        hand.Publish(&viewport_, ImVec2(320 / c.scale.x, 240 / c.scale.y), c.position, c.scale);
        Record();
        std::vector<const RecordedCall *> scissors = Calls(kEntrySetScissor);
        ASSERT_EQ(Calls(kEntryDrawIndexed).size(), c.drawn ? 1u : 0u) << c.clip.x << "," << c.clip.y;
        // One scissor for a drawn command and one that restores the whole target at the end; a
        // skipped command sets none.
        ASSERT_EQ(scissors.size(), c.drawn ? 2u : 1u);
        if (c.drawn) {
            EXPECT_EQ((int32_t)scissors[0]->Int(1), c.expected.x);
            EXPECT_EQ((int32_t)scissors[0]->Int(2), c.expected.y);
            EXPECT_EQ(scissors[0]->Int(3), c.expected.width);
            EXPECT_EQ(scissors[0]->Int(4), c.expected.height);
        }
        // The whole target again at the end.
        EXPECT_EQ(scissors.back()->Int(1), 0u);
        EXPECT_EQ(scissors.back()->Int(3), 320u);
        EXPECT_EQ(scissors.back()->Int(4), 240u);
    }
}

TEST_F(ImGuiBackend, DrawsOffsetIndexesByEarlierListsAndVerticesByTheCommandsOwnOffset)
{
    ImDrawList *a = hand_.AddList(4, 6);
    ImDrawList *b = hand_.AddList(100, 6);
    ImVec4 all(0, 0, 320, 240);
    HandDrawData::AddCmd(a, &imgui_.font_texture.region, all, 0, 6);
    HandDrawData::AddCmd(b, &imgui_.font_texture.region, all, 0, 3);
    HandDrawData::AddCmd(b, &imgui_.font_texture.region, all, 3, 3, 50);
    hand_.Publish(&viewport_);
    Record();
    std::vector<const RecordedCall *> draws = Calls(kEntryDrawIndexed);
    ASSERT_EQ(draws.size(), 3u);
    // Each row is index count, instance count, first index, vertex offset and first instance. The
    // second list starts after the first one's 6 indexes and 4 vertices, so its second command
    // begins at index 6 + 3 = 9 and vertex 4 + 50 = 54.
    const uint64_t expected[3][5] = {{6, 1, 0, 0, 0}, {3, 1, 6, 4, 0}, {3, 1, 9, 54, 0}};
    for (int d = 0; d < 3; ++d)
        for (int a = 0; a < 5; ++a) EXPECT_EQ(draws[d]->Int(a + 1), expected[d][a]) << "draw " << d << " argument " << a;
    // Buffers and viewport first; the pipeline is bound once and the constants pushed once.
    std::vector<uint32_t> sequence = env.recorder.Sequence();
    ASSERT_GE(sequence.size(), 3u);
    EXPECT_EQ(sequence[0], (uint32_t)kEntryBindVertexBuffers);
    EXPECT_EQ(sequence[1], (uint32_t)kEntryBindIndexBuffer);
    EXPECT_EQ(sequence[2], (uint32_t)kEntrySetViewport);
    // All three commands use the font's region, so nothing changes between the draws that would
    // need another bind or push.
    EXPECT_EQ(Calls(kEntryBindPipeline).size(), 1u);
    EXPECT_EQ(Calls(kEntryBuildPipeline).size(), 1u);
    ASSERT_EQ(Calls(kEntryPushConstants).size(), 1u);
    EXPECT_EQ(Calls(kEntryPushConstants)[0]->Int(3), 28u);
    const kiln_imgui_push_constants &constants = imgui_.main_viewport.push_constants;
    EXPECT_EQ(constants.texture_index, 1u);
}

// A callback that makes the following application images use its own pipeline.
struct SwapToPipeline {
    kiln_pipeline *pipeline;
    kiln_command_list *seen_list = nullptr;
    void *seen_user = nullptr;
};
// During recording the command's user data points to a kiln_imgui_callback_data that wraps the
// application's own pointer. Writing through current_pipeline changes which pipeline the recorder
// uses for the application images that follow.
void SwapPipelineCallback(const ImDrawList *, const ImDrawCmd *cmd)
{
    auto *data = (kiln_imgui_callback_data *)cmd->UserCallbackData;
    auto *swap = (SwapToPipeline *)data->user_data;
    swap->seen_list = data->list;
    swap->seen_user = data->user_data;
    *data->current_pipeline = swap->pipeline;
}

TEST_F(ImGuiBackend, ACallbacksPipelineDrawsApplicationImagesUntilTheFontSwitchesBack)
{
    kiln_atlas_region shape = Region(16, 16, 9);
    // The layer, extra index and bindless index all differ, so a mix-up among the push constants
    // would be visible at the end.
    shape.layer = 3;
    shape.extra_index = 2;
    kiln_pipeline own{};
    // The pipeline is recognised by its id and compared by address; it is not built from a
    // template.
    own.id = KILN_OBJECT_ID(KILN_OBJECT_PIPELINE);
    SwapToPipeline swap{&own};
    ImDrawList *list = hand_.AddList(12, 18);
    ImVec4 all(0, 0, 320, 240);
    HandDrawData::AddCmd(list, &shape, all, 0, 3);                        // before any pipeline: ImGui's
    ImDrawCmd &callback = HandDrawData::AddCallback(list, SwapPipelineCallback, &swap);
    HandDrawData::AddCmd(list, &shape, all, 3, 3);                        // the callback's
    HandDrawData::AddCmd(list, &shape, all, 6, 3);                        // still the callback's
    HandDrawData::AddCmd(list, &imgui_.font_texture.region, all, 9, 3);   // ImGui's again
    HandDrawData::AddCmd(list, &shape, all, 12, 3);                       // stays ImGui's
    HandDrawData::AddCmd(list, nullptr, all, 15, 3);                      // no texture: skipped
    hand_.Publish(&viewport_);
    Record();

    kiln_pipeline *imgui_pipeline = ImGuiPipeline();
    std::vector<const RecordedCall *> binds = Calls(kEntryBindPipeline);
    // Three binds for five draws: ImGui's for the first image, the callback's for the next two
    // together, then ImGui's again for the font, which the last image keeps.
    ASSERT_EQ(binds.size(), 3u);
    EXPECT_EQ(binds[0]->Pointer<kiln_pipeline>(1), imgui_pipeline);
    EXPECT_EQ(binds[1]->Pointer<kiln_pipeline>(1), &own);
    EXPECT_EQ(binds[2]->Pointer<kiln_pipeline>(1), imgui_pipeline);
    EXPECT_EQ(Calls(kEntryDrawIndexed).size(), 5u);
    EXPECT_EQ(swap.seen_list, &list_);
    EXPECT_EQ(swap.seen_user, &swap);
    // Recording puts its wrapper in this field for the duration of the callback, so the original
    // pointer must be restored for the draw data to be recorded again.
    EXPECT_EQ(callback.UserCallbackData, &swap); // its own data is back
    EXPECT_TRUE(Reported(KILN_MSG_IMGUI_NO_TEXTURE));
    // The application image's indexes reach the shaders: the last push was for it.
    const kiln_imgui_push_constants &constants = imgui_.main_viewport.push_constants;
    EXPECT_EQ(constants.texture_index, 9u);
    EXPECT_EQ(constants.sampler_index, 2u);
    EXPECT_EQ(constants.image_layer, 3u);
}

TEST_F(ImGuiBackend, ResettingTheRenderStateRebindsPipelineBuffersAndViewport)
{
    ImDrawList *list = hand_.AddList(4, 6);
    ImVec4 all(0, 0, 320, 240);
    HandDrawData::AddCmd(list, &imgui_.font_texture.region, all, 0, 3);
    // ImDrawCallback_ResetRenderState is a marker value and not a function, so the recorder has to
    // recognise it by comparison and not call it.
    HandDrawData::AddCallback(list, ImDrawCallback_ResetRenderState, nullptr);
    HandDrawData::AddCmd(list, &imgui_.font_texture.region, all, 3, 3);
    hand_.Publish(&viewport_);
    Record();
    std::vector<uint32_t> sequence = env.recorder.Sequence();
    auto first_draw = std::find(sequence.begin(), sequence.end(), (uint32_t)kEntryDrawIndexed);
    ASSERT_NE(first_draw, sequence.end());
    std::vector<uint32_t> after(first_draw + 1, sequence.end());
    // Both draws use the same texture, yet the pipeline and constants are sent again, because the
    // reset makes the recorder forget what was bound. The last scissor is the one that restores
    // the whole target.
    std::vector<uint32_t> expected = {kEntryBindVertexBuffers, kEntryBindIndexBuffer, kEntrySetViewport,
                                      kEntryBindPipeline,      kEntryPushConstants,   kEntrySetScissor,
                                      kEntryDrawIndexed,       kEntrySetScissor};
    EXPECT_EQ(after, expected);
}

TEST_F(ImGuiBackend, WithoutAPipelineNothingIsDrawnAndTheFailureIsReported)
{
    // Marks the template as failed, so that recording gets no pipeline from it and has to skip the
    // draw.
    imgui_.pipeline_template->flags |= KILN_TEMPLATE_BUILD_FAILED;
    ImDrawList *list = hand_.AddList(4, 6);
    HandDrawData::AddCmd(list, &imgui_.font_texture.region, ImVec4(0, 0, 320, 240), 0, 6);
    hand_.Publish(&viewport_);
    Record();
    EXPECT_EQ(Calls(kEntryDrawIndexed).size(), 0u);
    EXPECT_EQ(Calls(kEntryBindPipeline).size(), 0u);
    EXPECT_TRUE(Reported(KILN_MSG_IMGUI_NO_PIPELINE));
    // A backend whose viewport was destroyed records nothing at all.
    imgui_.pipeline_template->flags = 0;
    imgui_.main_viewport.viewport = nullptr;
    Record();
    EXPECT_TRUE(env.recorder.calls.empty());
}

} // namespace

// The Preview window's timeline mapping and the bookmark rules that keep the loop window's start
// before its end.

#include <gtest/gtest.h>

#include <cmath>

#include "editor/shell/layout.h"
#include "editor/preview/preview_window.h"
#include "editor_fixture.h"

namespace {

using gmr_editor::ItemEditorState;
using gmr_editor::kBookmarkEnd;
using gmr_editor::kBookmarkStart;

TEST(PreviewTimeline, EndFallsBackToAutoplayThenFiveSeconds)
{
    struct Case {
        float duration;
        int32_t autoplay;
        float end;
    };
    const Case cases[] = {{2500.0f, 3, 2500.0f}, {0.0f, 3, 3000.0f}, {0.0f, 0, 5000.0f}, {0.0f, -1, 5000.0f}};
    for (const Case &c : cases)
        EXPECT_EQ(gmr_editor::TimelineEnd(c.duration, c.autoplay), c.end) << c.duration << " " << c.autoplay;
}

TEST(PreviewTimeline, ScreenXAndTimeMapBothWays)
{
    // A 500-pixel slider at 100 with a 10-pixel grab: its grab travels from 107 to 593.
    const gmr_editor::TimelineSpan span = gmr_editor::TimelineSpanOf(100.0f, 500.0f, 10.0f);
    EXPECT_EQ(span.x0, 107.0f);
    EXPECT_EQ(span.x1, 593.0f);
    EXPECT_EQ(gmr_editor::TimelineTimeAt(span, 107.0f, 5000.0f), 1.0f);
    EXPECT_EQ(gmr_editor::TimelineTimeAt(span, 593.0f, 5000.0f), 5000.0f);
    EXPECT_EQ(gmr_editor::TimelineTimeAt(span, 0.0f, 5000.0f), 1.0f) << "left of the span clamps";
    EXPECT_EQ(gmr_editor::TimelineTimeAt(span, 900.0f, 5000.0f), 5000.0f) << "right of the span clamps";
    for (float t : {1.0f, 1250.0f, 2500.5f, 5000.0f})
        EXPECT_NEAR(gmr_editor::TimelineTimeAt(span, gmr_editor::TimelineXAt(span, t, 5000.0f), 5000.0f), t, 1e-2f);
    EXPECT_EQ(gmr_editor::TimelineXAt(span, 300.0f, 1.0f), 107.0f) << "an end of 1 puts every time at x0";
    EXPECT_EQ(gmr_editor::TimelineXAt(span, 300.0f, 0.5f), 107.0f);
}

class BookmarkTest : public EditorTest
{
protected:
    ItemEditorState state{};

    void TearDown() override
    {
        state.bookmarks.free();
        EditorTest::TearDown();
    }
    // Bookmarks at the given times, without flags.
    void Bookmarks(std::initializer_list<float> times)
    {
        for (float t : times) gmr_editor::InsertBookmark(state, t);
    }
    uint32_t Flags(uint32_t index) const { return state.bookmarks.data[index].flags; }
};

TEST_F(BookmarkTest, InsertedBookmarksAreLabelledWithTheirTime)
{
    Bookmarks({250.4f, 1000.0f});
    ASSERT_EQ(state.bookmarks.size(), 2u);
    EXPECT_STREQ(state.bookmarks.data[0].label.c_str(), "250 ms");
    EXPECT_EQ(Flags(0), 0u);
    EXPECT_EQ(state.bookmarks.data[1].time, 1000.0f);
}

TEST_F(BookmarkTest, OneStartAndOneEndWithTheStartBelowTheEnd)
{
    Bookmarks({500.0f, 1500.0f, 2500.0f});
    gmr_editor::SetBookmarkStart(state, 0, true);
    gmr_editor::SetBookmarkEnd(state, 2, true);
    EXPECT_EQ(state.loop_start_time, 500.0f);
    EXPECT_EQ(state.loop_end_time, 2500.0f);

    // A second start takes the flag from the first.
    gmr_editor::SetBookmarkStart(state, 1, true);
    EXPECT_EQ(Flags(0), 0u);
    EXPECT_EQ(Flags(1), kBookmarkStart);
    EXPECT_EQ(state.loop_start_time, 1500.0f);
    EXPECT_EQ(state.loop_end_time, 2500.0f);

    // A start at or after the end removes the end marker.
    gmr_editor::SetBookmarkStart(state, 2, true);
    EXPECT_EQ(Flags(2), kBookmarkStart) << "the bookmark's own end flag goes";
    EXPECT_EQ(Flags(1), 0u);
    EXPECT_EQ(state.loop_start_time, 2500.0f);
    EXPECT_EQ(state.loop_end_time, 0.0f);

    // An end at or before the start removes the start marker.
    gmr_editor::SetBookmarkEnd(state, 0, true);
    EXPECT_EQ(Flags(0), kBookmarkEnd);
    EXPECT_EQ(Flags(2), 0u);
    EXPECT_EQ(state.loop_start_time, 0.0f);
    EXPECT_EQ(state.loop_end_time, 500.0f);

    // Off clears the loop's end.
    gmr_editor::SetBookmarkEnd(state, 0, false);
    EXPECT_EQ(Flags(0), 0u);
    EXPECT_EQ(state.loop_end_time, 0.0f);
}

TEST_F(BookmarkTest, MovingAMarkerPastTheOtherEndDropsIt)
{
    Bookmarks({500.0f, 1500.0f});
    gmr_editor::SetBookmarkStart(state, 0, true);
    gmr_editor::SetBookmarkEnd(state, 1, true);
    gmr_editor::SetBookmarkTime(state, 0, 1000.0f);
    EXPECT_EQ(state.loop_start_time, 1000.0f) << "the start follows its marker";
    EXPECT_EQ(state.loop_end_time, 1500.0f);

    gmr_editor::SetBookmarkTime(state, 0, 2000.0f);
    EXPECT_EQ(state.loop_start_time, 2000.0f);
    EXPECT_EQ(state.loop_end_time, 0.0f);
    EXPECT_EQ(Flags(1), 0u);

    gmr_editor::SetBookmarkEnd(state, 1, true); // drops the start at 2000, after it
    EXPECT_EQ(state.loop_start_time, 0.0f);
    gmr_editor::SetBookmarkStart(state, 0, true);
    EXPECT_EQ(state.loop_end_time, 0.0f) << "the end at 1500 lay before the start";
    gmr_editor::SetBookmarkEnd(state, 1, true);
    gmr_editor::SetBookmarkTime(state, 1, 2500.0f);
    EXPECT_EQ(state.loop_end_time, 2500.0f);
    gmr_editor::SetBookmarkTime(state, 1, 100.0f);
    EXPECT_EQ(state.loop_end_time, 100.0f);
    EXPECT_EQ(state.loop_start_time, 0.0f) << "an end moved before the start drops the start";
    EXPECT_EQ(Flags(0), 0u);
}

TEST_F(BookmarkTest, DeletingABookmarkClearsTheTimeItCarried)
{
    Bookmarks({500.0f, 1500.0f, 2500.0f});
    gmr_editor::SetBookmarkStart(state, 0, true);
    gmr_editor::SetBookmarkEnd(state, 2, true);
    gmr_editor::DeleteBookmark(state, 0);
    ASSERT_EQ(state.bookmarks.size(), 2u);
    EXPECT_EQ(state.bookmarks.data[0].time, 1500.0f);
    EXPECT_EQ(state.loop_start_time, 0.0f);
    EXPECT_EQ(state.loop_end_time, 2500.0f);
    gmr_editor::DeleteBookmark(state, 1);
    EXPECT_EQ(state.loop_end_time, 0.0f);
    gmr_editor::DeleteBookmark(state, 5); // past the end: nothing
    gmr_editor::SetBookmarkTime(state, 5, 1.0f);
    EXPECT_EQ(state.bookmarks.size(), 1u);
}

} // namespace

namespace {

// The window drawn headless in the default layout over a host of the given size, one interface
// frame per call.
class PreviewWindowFrameTest : public FrameLoopTest
{
protected:
    void SetUp() override
    {
        FrameLoopTest::SetUp();
        gmr_editor::SetDefaultLayout(editor->layout);
    }
    void DrawAt(ImVec2 host, ImVec2 mouse = ImVec2(-1.0e30f, -1.0e30f))
    {
        ImGui::GetIO().MousePos = mouse;
        ImGui::NewFrame();
        gmr_editor::BeginLayoutFrame(editor->layout, {ImVec2(0.0f, 0.0f), host}, 1.0f);
        editor->preview_view_visible = false;
        editor->DrawPreviewWindow();
        ImGui::Render();
    }
};

TEST_F(PreviewWindowFrameTest, CanvasSizesFollowTheWindowAndTheTextureScale)
{
    const ImVec2 host(1280.0f, 720.0f);
    editor->preview_texture_scale = 2;
    for (int frame = 0; frame < 2; ++frame) DrawAt(host); // a new window shows on its second frame
    EXPECT_TRUE(editor->preview_view_visible) << "without an effect only the canvas is drawn";
    const ImVec2 canvas = editor->preview_canvas_size;
    EXPECT_GT(canvas.x, 200.0f);
    EXPECT_GT(canvas.y, 200.0f);
    EXPECT_EQ(editor->preview_render_size.x, std::floor(canvas.x / 2.0f));
    EXPECT_EQ(editor->preview_render_size.y, std::floor(canvas.y / 2.0f));
    EXPECT_EQ(editor->preview_canvas_half.x, canvas.x * 0.5f);
    EXPECT_EQ(editor->preview_tab_image.width, (uint32_t)canvas.x);

    // Over the canvas the window reports the mouse; away from it, with no button held, it does not.
    const ImVec2 inside(editor->preview_canvas_pos.x + 50.0f, editor->preview_canvas_pos.y + 50.0f);
    for (int frame = 0; frame < 2; ++frame) DrawAt(host, inside);
    EXPECT_TRUE(editor->mouse_over_preview);
    DrawAt(host, ImVec2(editor->preview_canvas_pos.x - 20.0f, inside.y));
    EXPECT_FALSE(editor->mouse_over_preview);

    // A pane too low for anything below the toolbar still gives a canvas and render target one
    // pixel high.
    editor->layout.min_pane_size = 0.0f;
    for (int frame = 0; frame < 2; ++frame) DrawAt(ImVec2(1280.0f, 100.0f));
    EXPECT_EQ(editor->preview_canvas_size.y, 1.0f);
    EXPECT_EQ(editor->preview_render_size.y, 1.0f);
    EXPECT_GT(editor->preview_render_size.x, 1.0f);
}

} // namespace

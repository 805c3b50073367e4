// The request slot, driven frame by frame as the main loop drives it: the pre-frame step serves,
// the interface may post, the end of the frame counts. A second thread posts where the job
// threads would.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "bench/glimmora/bench_scene.h"
#include "editor_fixture.h"

namespace {

using namespace gmr_editor;

// What the hooks saw, in order.
std::string g_calls;

// Each hook appends its name and a space, so one string comparison checks which hooks ran, how
// often and in what order.
void NoteNewLibrary(Editor *) { g_calls += "new_library "; }
void NoteDeselectAll(Editor *) { g_calls += "deselect_all "; }
// The size is read during the call, so release_shapes(3) shows that the hook runs while the shapes
// are still in the list.
void NoteReleaseShapes(Editor *editor) { g_calls += "release_shapes(" + std::to_string(editor->shapes.size()) + ") "; }
void NoteCamera(Editor *) { g_calls += "camera "; }
void NoteBounds(Editor *) { g_calls += "bounds "; }

class RequestSlotTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        g_calls.clear();
        // The thread running the test counts as the main thread. Posts from here are refused when
        // another code is pending, while posts from a std::thread wait for the slot.
        editor->ui_thread_id = CurrentThreadId();
        editor->request_hooks = RequestHooks{NoteNewLibrary, NoteDeselectAll, NoteReleaseShapes, NoteCamera, NoteBounds};
    }

    // One displayed frame: the pre-frame step, the interface, the frame count.
    void Frame(const std::function<void()> &interface = {})
    {
        // Serving comes before the interface, so a request posted by the interface is seen by the
        // next frame's step at the earliest, yet it is already counted at the end of its own
        // frame.
        editor->ProcessRequests();
        if (interface) interface();
        editor->CountRequestFrame();
    }
    int32_t Code() const { return editor->ReadRequestSlot().code; }
    uint32_t Frames() const { return editor->ReadRequestSlot().frames; }
};

TEST_F(RequestSlotTest, TwoFrameCodesAreServedInTheSecondFrameAfterPosting)
{
    // The calls column is the exact hook log expected once the code is served. The barrier runs no
    // hook, so only the emptied slot shows that it was served.
    const struct {
        int32_t code;
        std::function<bool(Editor &)> post;
        const char *calls;
    } cases[] = {
        {request_new_library, [](Editor &e) { return e.PostNewLibraryRequest(); }, "new_library "},
        {request_free_shapes, [](Editor &e) { return e.PostFreeShapesRequest(); }, "deselect_all release_shapes(1) "},
        {request_barrier, [](Editor &e) { return e.PostBarrierRequest(); }, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        g_calls.clear();
        gmr_editor::Shape shape{};
        shape.image_bytes.assign("PNG bytes", 9);
        editor->shapes.insert(1, shape);

        Frame([&] { EXPECT_TRUE(c.post(*editor)); }); // frame N
        EXPECT_EQ(Code(), c.code);
        Frame(); // N + 1: one frame old, not yet
        EXPECT_EQ(Code(), c.code);
        EXPECT_EQ(g_calls, "");
        // The post in frame N left a count of 1, and N + 1 saw that 1 and raised it to 2. This
        // step finds 2 and serves. It is called without the rest of the frame so that the count
        // can be compared before and after CountRequestFrame.
        editor->ProcessRequests(); // N + 2
        EXPECT_EQ(Code(), request_none);
        EXPECT_EQ(g_calls, c.calls);
        uint32_t frames = Frames();
        editor->CountRequestFrame();
        EXPECT_EQ(Frames(), frames) << "an empty slot does not count";
        // Only the free-shapes case expects a release, so the map is cleared here to let the next
        // case start with exactly one shape.
        ClearShapeMap(&editor->shapes);
    }
}

TEST_F(RequestSlotTest, FreeShapesEmptiesTheListAndTheAnimationManager)
{
    editor->animation_manager = gmr_CreateAnimationManager(10, 100);
    ASSERT_NE(editor->animation_manager, nullptr);
    for (uint64_t hash = 1; hash <= 3; ++hash) {
        gmr_editor::Shape shape{};
        shape.image_bytes.assign("bytes", 5);
        shape.hash = hash;
        editor->shapes.insert(hash, shape);
    }
    ASSERT_TRUE(editor->PostFreeShapesRequest());
    // Posted outside a frame, the request starts at count 0: the three pre-frame steps see 0, 1
    // and 2, and the third one serves it.
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(editor->shapes.size(), 0u);
    EXPECT_EQ(g_calls, "deselect_all release_shapes(3) ");
    // The fixture's leak check shows that every shape's bytes were freed.
}

TEST_F(RequestSlotTest, ImmediateCodesAreServedAtTheNextPreFrameStep)
{
    gmr_effect_library *library = gmr_CreateLibrary();
    gmr_effect_descriptor *effect = scene::MakeEffect(library, "fire");
    editor->preview_stage = scene::MakeStage(64);
    gmr_AddEffectToStage(editor->preview_stage, effect);
    uint32_t active = 0;
    gmr_GetStageActiveEffects(editor->preview_stage, &active);
    ASSERT_EQ(active, 1u);

    // The post comes before the frame, so this frame's first step meets the code at count 0 and
    // still serves it.
    ASSERT_TRUE(editor->PostRequest(request_clear_preview_stage));
    Frame();
    EXPECT_EQ(Code(), request_none);
    gmr_GetStageActiveEffects(editor->preview_stage, &active);
    EXPECT_EQ(active, 0u);

    // Without a sprite-data export job, code 5 is cleared and nothing runs.
    ASSERT_TRUE(editor->PostRequest(request_sprite_data_bounds));
    Frame();
    EXPECT_EQ(Code(), request_none);
    EXPECT_EQ(g_calls, "");
    // The job is only marked as posted, with no thread behind it. State and kind are enough for
    // the code to run the camera hook and then the bounds hook.
    editor->file_job.state = file_job_posted;
    editor->file_job.kind = file_job_export_sprite_data;
    ASSERT_TRUE(editor->PostRequest(request_sprite_data_bounds));
    Frame();
    EXPECT_EQ(Code(), request_none);
    EXPECT_EQ(g_calls, "camera bounds ");

    gmr_FreeStage(editor->preview_stage);
    gmr_FreeLibrary(library);
}

TEST_F(RequestSlotTest, UnknownCodeStaysAndKeepsCounting)
{
    // The post accepts a code that nothing serves. The count climbs past 2 to 5 and the slot stays
    // taken until it is cleared.
    ASSERT_TRUE(editor->PostRequest(4));
    for (uint32_t frame = 1; frame <= 5; ++frame) {
        Frame();
        EXPECT_EQ(Code(), 4);
        EXPECT_EQ(Frames(), frame);
    }
    EXPECT_EQ(g_calls, "");
}

TEST_F(RequestSlotTest, MainThreadPostNeverReplacesAnotherCode)
{
    ASSERT_TRUE(editor->PostFreeShapesRequest());
    Frame();
    // On this thread a post has to return false at once. Waiting would never end, because the same
    // thread does the serving.
    EXPECT_FALSE(editor->PostNewLibraryRequest());
    EXPECT_FALSE(editor->PostBarrierRequest());
    EXPECT_EQ(Code(), request_free_shapes);
    EXPECT_EQ(Frames(), 1u) << "a refused post leaves the count alone";

    // Re-posting the pending code restarts its count.
    Frame([&] { EXPECT_TRUE(editor->PostFreeShapesRequest()); });
    // The step saw 1, the new post put the count back to 0, and the end of the frame made it 1.
    // Without the restart it would be 2 and the next frame would serve.
    EXPECT_EQ(Frames(), 1u);
    Frame();
    EXPECT_EQ(Code(), request_free_shapes);
    Frame();
    EXPECT_EQ(Code(), request_none);
}

TEST_F(RequestSlotTest, FreeShapesPostDropsTheSelectionOnTheMainThreadOnly)
{
    auto select = [&] {
        // The checks only compare these pointers with null or with this same address.
        editor->selected_effect = editor->selected_emitter = editor->tree_selection = (gmr_effect_descriptor *)this;
        editor->edited_path_index = 2;
        editor->edited_path_partner = 3;
        editor->edit_mode = 2;
    };
    select();
    ASSERT_TRUE(editor->PostFreeShapesRequest());
    EXPECT_EQ(editor->selected_effect, nullptr);
    EXPECT_EQ(editor->tree_selection, nullptr);
    EXPECT_EQ(editor->edited_path_index, -1);
    EXPECT_EQ(editor->edited_path_partner, -1);
    EXPECT_EQ(editor->edit_mode, 0);
    // These three frames serve the first request, so the job's post below finds an empty slot. On
    // a taken slot it would wait while this thread sits in join.
    Frame();
    Frame();
    Frame();

    // From a job thread the selection waits for the main thread's serving.
    select();
    std::thread job([&] { editor->PostFreeShapesRequest(); });
    job.join();
    EXPECT_EQ(editor->selected_effect, (gmr_effect_descriptor *)this);
    Frame();
    Frame();
    // After two frames the count is 2 but nothing has been served, so the selection is still
    // there. The next frame's step drops it.
    EXPECT_EQ(editor->selected_emitter, (gmr_effect_descriptor *)this);
    Frame();
    EXPECT_EQ(Code(), request_none);
    EXPECT_EQ(editor->selected_effect, nullptr);
    EXPECT_EQ(editor->selected_emitter, nullptr);
    EXPECT_EQ(editor->edit_mode, 0);
}

TEST_F(RequestSlotTest, JobThreadWaitsForTheSlotInsteadOfOverwriting)
{
    ASSERT_TRUE(editor->PostBarrierRequest());
    std::atomic<bool> started{false}, posted{false};
    std::thread job([&] {
        started = true;
        EXPECT_TRUE(editor->PostNewLibraryRequest());
        posted = true;
    });
    while (!started) std::this_thread::yield();
    // The yields give the job time to reach its post. The checks below hold even if it has not got
    // there, since the barrier keeps the slot either way.
    for (int spin = 0; spin < 1000; ++spin) std::this_thread::yield();

    // The barrier runs its two frames untouched by the waiting post.
    Frame();
    EXPECT_EQ(Code(), request_barrier);
    EXPECT_FALSE(posted);
    Frame();
    EXPECT_EQ(Code(), request_barrier);
    // A whole Frame would also count, and whether the job had posted by then would depend on
    // timing. Serving alone and then joining makes the count of 0 below certain.
    editor->ProcessRequests(); // serves the barrier; the job may post from here on
    job.join();
    EXPECT_EQ(Code(), request_new_library);
    EXPECT_EQ(Frames(), 0u);
    editor->CountRequestFrame();
    Frame();
    EXPECT_EQ(g_calls, "");
    Frame();
    EXPECT_EQ(g_calls, "new_library ");
    EXPECT_EQ(Code(), request_none);
}

TEST_F(RequestSlotTest, WaitForRequestSlotReturnsOnceServed)
{
    ASSERT_TRUE(editor->PostRequest(request_clear_preview_stage));
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        editor->WaitForRequestSlot();
        done = true;
    });
    Frame();
    // The join is the real check, since it would hang if the wait never returned. A waiter that
    // starts only after the frame finds the slot empty.
    waiter.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(Code(), request_none);
}

} // namespace

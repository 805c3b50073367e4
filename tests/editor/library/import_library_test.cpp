// The Import Library window drawn headless over a small import library beside the selection
// fixture's own: when it is drawn, its filter, the requests its toolbar and rows queue, the
// preview of an activated row, the drags of its emitter rows, and "Finish".

#include <imgui.h>

#include <cfloat>
#include <string>
#include <vector>

#include "editor/library/import_library_window.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/library/tree_drag_drop.h"
#include "selection_fixture.h"

using gmr_editor::PendingMove;

namespace {

// Import library: "Smoke Column" (emitter "Puff" with the sub-effect "Wisp"), "Sparks Big"
// (emitter "Spark"), and the folder "Hot" holding "Smouldering" and "Flame".
class ImportWindowTest : public SelectionTest
{
protected:
    // Handed to `editor->import_library` at the end of SetUp. From then on the editor's pointer
    // decides what TearDown frees, not this one, so a test that repoints the editor must put it
    // back or free the library itself.
    gmr_effect_library *import = nullptr;
    gmr_effect_descriptor *smoke = nullptr, *puff = nullptr, *sparks = nullptr, *spark = nullptr;
    gmr_effect_descriptor *hot = nullptr, *smouldering = nullptr, *flame = nullptr, *wisp = nullptr;

    void SetUp() override
    {
        SelectionTest::SetUp();
        import = gmr_CreateLibrary();
        smoke = scene::MakeEffect(import, "Smoke Column");
        puff = ImportEmitter(smoke, "Puff");
        wisp = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
        wisp->name.set("Wisp");
        wisp->transform_graph_set = gmr_AddTransformGraphSet(import);
        gmr_AddChildEffect(puff, wisp);
        sparks = scene::MakeEffect(import, "Sparks Big");
        spark = ImportEmitter(sparks, "Spark");
        hot = gmr_AddFolder(import, "Hot");
        smouldering = FolderEffect("Smouldering");
        flame = FolderEffect("Flame");
        // Runs after the last child is attached, so that the index is built over the complete
        // tree, nested emitters and folder effects included.
        gmr_ReindexLibrary(import);
        editor->import_library = import;
        // `Centre` and `Drawn` look rows up in this registry, so it has to be on before the first
        // frame is drawn.
        gmr_editor::EnableItemRegistry(true);
        editor->layout.nodes.clear();
    }
    void TearDown() override
    {
        gmr_editor::EnableItemRegistry(false);
        // The pointer is null when a test has already finished the import through the window; the
        // library is gone by then. Otherwise the stage is waited for and cleared before the free,
        // because a previewed effect still refers to descriptors of this library.
        if (editor->import_library) {
            gmr_WaitForStage(editor->preview_stage);
            gmr_ClearStage(editor->preview_stage, false);
            gmr_FreeLibrary(editor->import_library);
        }
        // Reset before the base fixture is torn down, so that nothing there meets a pointer to the
        // freed library.
        editor->import_library = nullptr;
        SelectionTest::TearDown();
    }

    gmr_effect_descriptor *ImportEmitter(gmr_effect_descriptor *parent, const char *name)
    {
        gmr_effect_descriptor *made = scene::AddEmitter(parent, gmr_descriptor_particle_emitter, name);
        // Life and amount are set before the maximum life is updated, since that value is worked
        // out from the emitter's graphs.
        Graph(made, gmr_graph_base_life, 1000.0f);
        Graph(made, gmr_graph_base_amount, 100.0f);
        gmr_UpdateEmitterMaxLife(made);
        return made;
    }
    gmr_effect_descriptor *FolderEffect(const char *name)
    {
        gmr_effect_descriptor *made = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
        made->name.set(name);
        made->transform_graph_set = gmr_AddTransformGraphSet(import);
        gmr_AddAnimationSettings(import, made);
        gmr_AddEffectPreviewCameraSettings(import, made);
        // Attaches to `hot` and takes its settings from `import`, so SetUp must have made both
        // before the first call.
        gmr_AddChildEffect(hot, made);
        gmr_AssignGlobalGraphs(import, made);
        return made;
    }

    // One interface frame of the window, with the mouse at `mouse` and its buttons as given.
    void Frame(ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX), bool left = false, bool right = false)
    {
        // Both buttons are written on every call, so leaving out an argument releases that button.
        // The default position of -FLT_MAX is ImGui's way of saying there is no mouse, which
        // leaves nothing hovered.
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = left;
        io.MouseDown[1] = right;
        ImGui::NewFrame();
        editor->DrawImportLibraryWindow();
        ImGui::EndFrame();
    }
    // Whether the window was begun in the last frame.
    static bool WindowDrawn()
    {
        // ImGui keeps a window's record after it stops being drawn, so finding it by name isn't
        // enough. The frame number tells whether the latest frame began it: last active in frame 7
        // with the count at 8 means not drawn.
        const ImGuiWindow *window = ImGui::FindWindowByName(gmr_editor::kImportWindowTitle);
        return window && window->LastFrameActive == ImGui::GetFrameCount();
    }
    static bool Centre(const std::string &label, ImVec2 *at)
    {
        ImVec2 min, max;
        // Leaves `at` untouched when the label has not been noted. A rectangle from (10, 20) to
        // (110, 40) gives (60, 30).
        if (!gmr_editor::FindItemRect(label.c_str(), &min, &max)) return false;
        *at = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
        return true;
    }
    // Moves onto the noted item, presses and releases a button over three frames.
    bool Click(const std::string &label, bool right = false)
    {
        ImVec2 at;
        // The position comes from an earlier frame, so the item must have been drawn before the
        // call; if it wasn't, no frame runs and the result is false. True means only that the item
        // was found, not that the click had an effect.
        if (!Centre(label, &at)) return false;
        // Hovering for a frame without a button lets ImGui settle which item is under the mouse
        // before the press arrives.
        Frame(at);
        Frame(at, !right, right);
        Frame(at);
        return true;
    }
    // The labels the rows of these items carry.
    static std::string EffectRow(const gmr_effect_descriptor *item)
    {
        return gmr_editor::LabelWithTextAndNumber(item->name.c_str(), "###import_effect", (int32_t)item->uid);
    }
    static std::string FolderRow(const gmr_effect_descriptor *item)
    {
        gmr_str64 label;
        gmr_editor::IndentedNumberedLabel(&label, item->name.c_str(), (int32_t)item->uid, "###import_folder");
        // Converted to a `std::string` on return, so the text outlives the local buffer.
        return label.c_str();
    }
    static std::string EmitterRow(const gmr_effect_descriptor *item)
    {
        char text[96];
        // The uid is part of the visible row text before the helper adds its own id suffix: "Puff"
        // with uid 12 becomes the indented "Puff##12". Text beyond 95 characters is cut.
        snprintf(text, sizeof(text), "         %s##%i", item->name.c_str(), (int)item->uid);
        return gmr_editor::LabelWithTextAndNumber(text, "###import_emitter", (int32_t)item->uid);
    }
    static bool Drawn(const std::string &label)
    {
        ImVec2 min, max;
        // True for anything noted since the registry was last enabled, not just in the last frame.
        // A check that a row is absent therefore needs `FreshFrame` first.
        return gmr_editor::FindItemRect(label.c_str(), &min, &max);
    }
    // Draws one frame with a fresh registry: what it notes is what this frame drew.
    void FreshFrame()
    {
        gmr_editor::EnableItemRegistry(true);
        Frame();
    }
};

TEST_F(ImportWindowTest, DrawnOnlyWithALiveNonEmptyLibraryAndNoLoadHoldingTheLibraries)
{
    gmr_effect_library *empty = gmr_CreateLibrary();
    struct Case {
        const char *name;
        gmr_effect_library *library;
        bool loading;
        bool drawn;
    } cases[] = {
        {"no import library", nullptr, false, false},
        {"a pointer without a library tag", (gmr_effect_library *)effect, false, false},
        {"a library without items", empty, false, false},
        {"a load holding the libraries", import, true, false},
        {"a loaded library", import, false, true},
    };
    // The order matters at the end: the last case leaves `import` in the editor, which is what
    // TearDown then frees. `empty` is never left there and is freed by the test.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor->import_library = c.library;
        editor->file_job.library_loading.store(c.loading ? 1 : 0);
        Frame();
        EXPECT_EQ(editor->ImportLibraryWindowShown(), c.drawn);
        EXPECT_EQ(WindowDrawn(), c.drawn);
    }
    editor->file_job.library_loading.store(0);
    gmr_FreeLibrary(empty);
}

TEST_F(ImportWindowTest, AFilterOfThreeLettersNarrowsTheTreeOnEveryFrameAndOpensMatchingFolders)
{
    // The two filters under three letters come first because they expect "Hot" closed, and "SMO"
    // opens it. "SMO" finds "Smouldering" despite the case, and "lam" finds "Flame" from its
    // middle.
    struct Case {
        const char *filter;
        std::vector<std::string> shown, hidden;
    } cases[] = {
        {"", {EffectRow(smoke), EffectRow(sparks), FolderRow(hot)}, {EffectRow(smouldering)}},
        {"sm", {EffectRow(smoke), EffectRow(sparks), FolderRow(hot)}, {EffectRow(smouldering)}},
        {"SMO", {EffectRow(smoke), FolderRow(hot), EffectRow(smouldering)}, {EffectRow(sparks), EffectRow(flame)}},
        {"lam", {FolderRow(hot), EffectRow(flame)}, {EffectRow(smoke), EffectRow(sparks), EffectRow(smouldering)}},
        {"xyz", {}, {EffectRow(smoke), EffectRow(sparks), FolderRow(hot)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        // Written straight into the field: no edit of the box is needed for it to apply.
        snprintf(editor->import_filter, sizeof(editor->import_filter), "%s", c.filter);
        // The first frame lets the tree take up the new filter and open its folders; the second,
        // with a fresh registry, is the one measured. Without it, rows noted for the previous
        // filter would still count as drawn.
        Frame();
        FreshFrame();
        for (const std::string &row : c.shown) EXPECT_TRUE(Drawn(row)) << row;
        for (const std::string &row : c.hidden) EXPECT_FALSE(Drawn(row)) << row;
    }
    // The folder forced open by a filter stays as the user leaves it once the filter is gone.
    editor->import_filter[0] = 0;
    FreshFrame();
}

TEST_F(ImportWindowTest, ImportAllAndTheRowMenuQueueTheirRequestsAndChangeNoList)
{
    // Gives the registry the button's position, which `Click` needs before it can aim.
    Frame();
    ASSERT_TRUE(Click(gmr_editor::kImportAllButton));
    ASSERT_EQ(editor->pending_moves.size(), 1u);
    EXPECT_EQ(editor->pending_moves[0].kind, gmr_editor::pending_move_import_all);

    // The right click brings up the row's menu, and its frames note the menu item that the next
    // click looks for.
    ASSERT_TRUE(Click(EffectRow(sparks), true));
    ASSERT_TRUE(Click(gmr_editor::kImportWithShapesItem));
    ASSERT_EQ(editor->pending_moves.size(), 2u);
    const PendingMove &move = editor->pending_moves[1];
    EXPECT_EQ(move.kind, gmr_editor::pending_move_import_effect);
    EXPECT_EQ(move.source, sparks->path_hash);
    EXPECT_EQ(move.target, sparks->path_hash);
    EXPECT_EQ(move.after, 0u);
    EXPECT_EQ(library->effects.size(), 3u) << "the window only queues";
    // Three root entries: the two effects and the folder. "Smouldering" and "Flame" sit inside
    // "Hot" and aren't counted here.
    EXPECT_EQ(import->effects.size(), 3u);
}

TEST_F(ImportWindowTest, ActivatingAnEffectRowPlaysItInThePreviewInPlaceOfTheSelection)
{
    // A selection is made first, so the null check below shows that the click cleared it.
    editor->SelectEffect(effect);
    Frame();
    ASSERT_TRUE(Click(EffectRow(sparks)));
    EXPECT_EQ(editor->selected_effect, nullptr);
    EXPECT_EQ(editor->import_preview_effect, sparks);
    EXPECT_EQ(editor->preview_library, import);
    EXPECT_STREQ(editor->now_playing_name.c_str(), "Sparks Big");
    // One, not two: the preview replaces whatever the selection was playing.
    ASSERT_EQ(ActiveEffects(), 1u);
    gmr_effect_state *playing = PlayingState();
    ASSERT_NE(playing, nullptr);
    EXPECT_EQ(playing->descriptor, sparks);
    EXPECT_EQ(playing->position.x, editor->effect_position.x);
    EXPECT_EQ(playing->position.y, editor->effect_position.y);
    EXPECT_EQ(playing->position.z, editor->effect_position.z);
}

TEST_F(ImportWindowTest, FinishLetsThePreviewGoThenFreesTheImportLibraryAndItsShapesUnlessARecordingHoldsIt)
{
    gmr_editor::Shape shape{};
    shape.hash = 77;
    shape.image_bytes.assign("png bytes", 9);
    editor->import_shapes.insert(shape.hash, shape);
    Frame();
    // Starts a preview so that "Finish" has a playing effect to let go of.
    ASSERT_TRUE(Click(EffectRow(smoke)));
    ASSERT_EQ(ActiveEffects(), 1u);

    // While a recording holds the stage, clearing it would wait for the recording: nothing goes.
    editor->preview_stage->flags |= gmr_stage_recording_lock;
    ASSERT_TRUE(Click(gmr_editor::kFinishImportButton));
    // Only the recording bit is dropped; the stage's other flags stay as they were. The second
    // click below then meets the same state without the lock.
    editor->preview_stage->flags &= ~(uint32_t)gmr_stage_recording_lock;
    EXPECT_EQ(editor->import_library, import);
    EXPECT_EQ(editor->import_shapes.size(), 1u);
    EXPECT_TRUE(WindowDrawn());

    ASSERT_TRUE(Click(gmr_editor::kFinishImportButton));
    EXPECT_EQ(ActiveEffects(), 0u);
    EXPECT_EQ(editor->import_library, nullptr);
    EXPECT_EQ(editor->import_preview_effect, nullptr);
    EXPECT_NE(editor->preview_library, import);
    EXPECT_EQ(editor->import_shapes.size(), 0u);
    EXPECT_EQ(editor->ReadRequestSlot().code, (int32_t)gmr_editor::request_barrier);
    EXPECT_FALSE(editor->ImportLibraryWindowShown());
    // No row is drawn, so nothing can be dragged from the freed library.
    FreshFrame();
    EXPECT_FALSE(WindowDrawn());
    EXPECT_FALSE(Drawn(EffectRow(sparks)));
}

TEST_F(ImportWindowTest, AnEmitterRowWithSubEffectsDragsOnlyWhenOpenAndALeafAlways)
{
    struct Case {
        gmr_effect_descriptor *emitter;
        bool open_first;
        bool drags;
    } cases[] = {
        {puff, false, false},
        {puff, true, true},
        {spark, false, true},
    };
    // The open state is cleared for each case because an arrow click toggles: rows left open by
    // the previous case would be closed by it, and their emitters would vanish.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.emitter->name.c_str()) + (c.open_first ? " opened" : " closed"));
        // Every node closed: the rows keep their open state in the tree's child window.
        for (ImGuiWindow *window : ImGui::GetCurrentContext()->Windows)
            if (strstr(window->Name, gmr_editor::kImportTreeChild)) window->StateStorage.Clear();
        // The effect rows open, so the emitter rows are drawn.
        for (gmr_effect_descriptor *owner : {smoke, sparks}) {
            // Drawn again for each owner, since opening "Smoke Column" pushes "Sparks Big" down
            // and its old rectangle would be out of date.
            Frame();
            ImVec2 min, max;
            ASSERT_TRUE(gmr_editor::FindItemRect(EffectRow(owner).c_str(), &min, &max));
            // Aims near the row's left edge, where the arrow is. A click at the centre would
            // activate the row instead of opening it.
            const ImVec2 arrow(min.x + 10.0f, (min.y + max.y) * 0.5f);
            Frame(arrow);
            Frame(arrow, true);
            Frame(arrow);
        }
        FreshFrame();
        ASSERT_TRUE(Drawn(EmitterRow(c.emitter))) << "its effect row opened";
        if (c.open_first) {
            ImVec2 min, max;
            ASSERT_TRUE(gmr_editor::FindItemRect(EmitterRow(c.emitter).c_str(), &min, &max));
            // Half the space ImGui reserves before a tree label is the middle of the arrow: a 13
            // pixel font with 4 pixels of padding on each side gives 21, so 10.5 from the left.
            const float arrow_x = min.x + ImGui::GetTreeNodeToLabelSpacing() * 0.5f;
            const ImVec2 arrow(arrow_x, (min.y + max.y) * 0.5f);
            Frame(arrow);
            Frame(arrow, true);
            Frame(arrow);
            FreshFrame();
            ASSERT_TRUE(Drawn(EffectRow(wisp))) << "the emitter row opened";
        }
        ImVec2 at;
        ASSERT_TRUE(Centre(EmitterRow(c.emitter), &at));
        Frame(at);
        Frame(at, true);
        // The button stays down while the mouse moves, ending 48 right and 24 down. The first step
        // alone covers about 13 pixels, past ImGui's default drag threshold of 6.
        for (int step = 1; step <= 4; ++step) Frame(ImVec2(at.x + 12.0f * step, at.y + 6.0f * step), true);
        // Read while the button is still held, as the payload lasts only as long as the drag. It
        // is null when no drag began, which is what the closed "Puff" expects.
        const ImGuiPayload *payload = ImGui::GetDragDropPayload();
        EXPECT_EQ(payload != nullptr && payload->IsDataType(gmr_editor::kDragImportEmitterPayload), c.drags);
        // Releases the button to end the drag, then takes the mouse away, so the next case starts
        // with nothing held or hovered.
        Frame(at);
        Frame();
    }
}

} // namespace

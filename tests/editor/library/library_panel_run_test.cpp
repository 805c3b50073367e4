// The library panel and the History window in the real editor under the test display, on a small
// library of three effects and a folder: a rename refused and then done through the row's menu,
// the name filter typed, an emitter cut and pasted back, an effect deleted, undone and redone, an
// older revision restored from the History window; the read-back shows an emitter's shape in its
// row's thumbnail and later revisions faded.

#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/library/library_panel.h"
#include "editor/library/library_edits.h"

#include "bench/glimmora/bench_scene.h"
#include "editor_icons.h"

namespace {

using gmr_editor::editor;
using namespace gmr_editor; // the key names

class LibraryPanelRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    std::string png_;

    void SetUp() override { ASSERT_TRUE(Begin("gmr_library_panel_run")); }
    void TearDown() override
    {
        gmr_editor::file_dialog_test_hook = nullptr;
        StopEditor();
        if (!png_.empty()) remove(png_.c_str());
        End();
    }

    void Click(const std::string &label) { ASSERT_TRUE(ClickItem(label.c_str(), 2)) << label; }
    void RightClick(const std::string &label)
    {
        float rect[4];
        ASSERT_TRUE(ItemRect(label.c_str(), rect)) << label;
        input_.mouse_x = (rect[0] + rect[2]) * 0.5f;
        input_.mouse_y = (rect[1] + rect[3]) * 0.5f;
        EditorFrames(2);
        input_.mouse_down[1] = true;
        EditorFrames(1);
        input_.mouse_down[1] = false;
        EditorFrames(2);
    }
    void Keys(std::vector<int> keys, bool ctrl, bool shift = false)
    {
        input_.ctrl = ctrl;
        input_.shift = shift;
        input_.keys_down = std::move(keys);
        EditorFrames(2);
        input_.keys_down.clear();
        input_.ctrl = input_.shift = false;
        EditorFrames(2);
    }
    void Type(const char *text)
    {
        input_.typed = text;
        EditorFrames(2);
    }
    static std::string EffectLabel(const gmr_effect_descriptor *item)
    {
        return std::string(item->name.data) + "###effect" + std::to_string(item->uid);
    }
    static std::string EmitterLabel(const gmr_effect_descriptor *item)
    {
        return std::string("         ") + item->name.data + "##" + std::to_string(item->uid);
    }
    static std::vector<std::string> Rows()
    {
        std::vector<std::string> names;
        for (gmr_effect_descriptor *item : editor.library_rows) names.push_back(item->name.data);
        return names;
    }
    static bool Listed(const gmr_effect_descriptor *item)
    {
        for (gmr_effect_descriptor *row : editor.library_rows)
            if (row == item) return true;
        return false;
    }
    static size_t OpenPopups() { return (size_t)ImGui::GetCurrentContext()->OpenPopupStack.Size; }
    gmr_editor::ItemEditorState *State(const gmr_effect_descriptor *item)
    {
        return editor.FindItemState(gmr_GetUserData(item));
    }
    // The brightest pixel of a rectangle of a capture, as the sum of its three channels.
    static int Brightest(const std::string &capture, const float rect[4])
    {
        const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
        const int x = (int)(rect[0] * scale), y = (int)(rect[1] * scale);
        const int w = (int)((rect[2] - rect[0]) * scale), h = (int)((rect[3] - rect[1]) * scale);
        int best = 0;
        for (const std::string &pixel : kiln_test::CapturedPixels(capture, x, y, w, h)) {
            int r = 0, g = 0, b = 0;
            if (sscanf(pixel.c_str(), "%d,%d,%d", &r, &g, &b) == 3) best = std::max(best, r + g + b);
        }
        return best;
    }
};

TEST_F(LibraryPanelRunTest, RenameFilterCutPasteDeleteUndoAndHistory)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EditorFrames(3);

    // The fixture library, made as the benchmarks make theirs.
    gmr_effect_library *library = gmr_CreateLibrary();
    gmr_effect_descriptor *fire = scene::MakeEffect(library, "Fire");
    gmr_effect_descriptor *flame = scene::AddSpriteEmitter(library, fire, 20.0f, 1000.0f, 0);
    gmr_effect_descriptor *spark = scene::AddSpriteEmitter(library, fire, 20.0f, 1000.0f, 0);
    gmr_effect_descriptor *smoke = scene::MakeEffect(library, "Smoke");
    scene::AddSpriteEmitter(library, smoke, 20.0f, 1000.0f, 0);
    gmr_effect_descriptor *folder = gmr_AddFolder(library, "Folder");
    gmr_effect_descriptor *fireworks = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
    fireworks->name.set("Fireworks");
    fireworks->transform_graph_set = gmr_AddTransformGraphSet(library);
    gmr_AddAnimationSettings(library, fireworks);
    gmr_AddSpriteDataSettings(library, fireworks);
    gmr_AddEffectPreviewCameraSettings(library, fireworks);
    gmr_AddChildEffect(folder, fireworks);
    gmr_AssignGlobalGraphs(library, fireworks);
    gmr_BuildLibraryPaths(library);
    gmr_editor::ReplaceOpenLibrary(editor, library);
    editor.AttachLibraryShapes(gmr_editor::shape_target_library, library);
    editor.UpdateLibraryTabTitle();
    EditorFrames(3);
    ASSERT_EQ(Rows(), (std::vector<std::string>{"Fire", "Smoke", "Folder"}));

    // An orange shape for the second emitter, imported as the Shapes window does.
    std::vector<uint8_t> pixels(64 * 64 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 250;
        pixels[i + 1] = 140;
        pixels[i + 2] = 20;
        pixels[i + 3] = 255;
    }
    png_ = "/tmp/gmr_library_panel_run_" + std::to_string(getpid()) + ".png";
    ASSERT_NE(stbi_write_png(png_.c_str(), 64, 64, 4, pixels.data(), 64 * 4), 0);
    gmr_editor::file_dialog_test_hook = [this](const gmr_editor::FileDialogRequest &) -> std::optional<std::string> {
        return png_;
    };
    const uint32_t shapes_before = editor.shapes.size();
    editor.LoadShapeImages(false);
    EditorFrames(3);
    ASSERT_TRUE(editor.import_shape_popup);
    Click("OK##importshape");
    EditorFrames(2);
    ASSERT_EQ(editor.shapes.size(), shapes_before + 1);
    editor.AssignShapeToEmitter(spark, editor.shapes.data[shapes_before]);

    // The effect's node open, its emitters listed with their thumbnails.
    State(fire)->tree_force_open = true;
    EditorFrames(3);
    ASSERT_EQ(Rows(), (std::vector<std::string>{"Fire", flame->name.data, spark->name.data, "Smoke", "Folder"}));
    {
        input_.mouse_x = input_.mouse_y = -3.0e38f;
        EditorFrames(2);
        float row[4];
        ASSERT_TRUE(ItemRect(EmitterLabel(spark).c_str(), row));
        const std::string capture = CaptureEditorWindow("thumbnail.xwd");
        const float size = 22.0f * editor.ui_scale, scale = ImGui::GetIO().DisplayFramebufferScale.x;
        const int cx = (int)((row[0] + size * 1.5f) * scale), cy = (int)((row[1] + size * 0.5f) * scale);
        EXPECT_EQ(kiln_test::CapturedPixel(capture, cx, cy), "250,140,20") << "the shape shows in the row's thumbnail";
    }

    // A rename to a sibling's name is refused with the popup still open; a free name is taken.
    Click(EffectLabel(fire));
    ASSERT_EQ(editor.tree_selection, fire);
    RightClick(EffectLabel(fire));
    ASSERT_EQ(OpenPopups(), 1u) << "the effect's menu";
    const uint32_t entries = State(fire)->entries.current_size;
    Keys({Key_LeftCtrl, Key_A}, true);
    Type("Smoke");
    Click("OK##confirm_rename_effect");
    EXPECT_STREQ(fire->name.data, "Fire");
    EXPECT_EQ(editor.effect_rename.name_exists, 1);
    EXPECT_EQ(OpenPopups(), 1u) << "the menu stays open with its message";
    EXPECT_EQ(State(fire)->entries.current_size, entries);
    Click("##NewName");
    Keys({Key_LeftCtrl, Key_A}, true);
    Type("Firestorm");
    Click("OK##confirm_rename_effect");
    EXPECT_STREQ(fire->name.data, "Firestorm");
    EXPECT_EQ(editor.effect_rename.name_exists, 0);
    EXPECT_EQ(OpenPopups(), 0u);
    ASSERT_EQ(State(fire)->entries.current_size, entries + 1);
    EXPECT_STREQ(State(fire)->entries.back().changes.data, "name=Firestorm\n");

    // "fir" keeps the effects whose names hold it, opening the folder for its match.
    Click(gmr_editor::kFilterId);
    Type("fir");
    EditorFrames(2);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Firestorm", flame->name.data, spark->name.data, "Folder", "Fireworks"}));
    Click(gmr_editor::kIconClear);
    EXPECT_STREQ(editor.library_filter, "");
    EXPECT_TRUE(Listed(smoke));

    // Cut an emitter, then paste it back with its effect selected.
    Click(EmitterLabel(spark));
    ASSERT_EQ(editor.tree_selection, spark);
    Keys({Key_LeftCtrl, Key_X}, true);
    EXPECT_TRUE(gmr_IsMarkedRemoved(spark));
    EXPECT_FALSE(Listed(spark));
    Click(EffectLabel(fire));
    Keys({Key_LeftCtrl, Key_V}, true);
    EXPECT_FALSE(gmr_IsMarkedRemoved(spark));
    EXPECT_TRUE(Listed(spark));
    EXPECT_EQ(spark->parent, fire);

    // Delete a top-level effect, undo, redo.
    Click(EffectLabel(smoke));
    ASSERT_EQ(editor.tree_selection, smoke);
    Keys({Key_LeftCtrl, Key_D}, true);
    EXPECT_FALSE(Listed(smoke));
    Keys({Key_LeftCtrl, Key_Z}, true);
    EXPECT_TRUE(Listed(smoke));
    Keys({Key_LeftCtrl, Key_LeftShift, Key_Z}, true, true);
    EXPECT_FALSE(Listed(smoke));

    // The History window: a click on the first revision puts the effect back to it, and the
    // revisions after it are drawn faded.
    Click(EffectLabel(fire));
    ASSERT_EQ(editor.selected_effect, fire);
    Click("History");
    EditorFrames(3);
    ASSERT_GE(State(fire)->entries.current_size, 2u);
    const std::string first = std::string(State(fire)->entries.data[0].description.data) + "snapshot0";
    const std::string second = std::string(State(fire)->entries.data[1].description.data) + "snapshot1";
    Click(first);
    EXPECT_EQ(State(fire)->revision_index, 0u);
    EXPECT_STREQ(fire->name.data, "Fire");
    input_.mouse_x = input_.mouse_y = -3.0e38f;
    EditorFrames(3);
    float current[4], later[4];
    ASSERT_TRUE(ItemRect(first.c_str(), current));
    ASSERT_TRUE(ItemRect(second.c_str(), later));
    const std::string capture = CaptureEditorWindow("history.xwd");
    const int bright = Brightest(capture, current), faded = Brightest(capture, later);
    EXPECT_GT(bright, 500) << "the current revision's text is drawn at full strength";
    EXPECT_LT(faded * 2, bright) << "later revisions are faded";
}

} // namespace

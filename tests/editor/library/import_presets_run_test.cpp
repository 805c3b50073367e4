// The Import Library window and the preset menus in the real editor under the test display, on
// the example library: a preset hovered in the panel's "Add Effect" menu, whose 256 x 256 tooltip
// shows it drawn, then an import library with a shape of its own loaded beside the example, and
// one of its effects dragged onto the library panel's background and appended with that shape.

#include <gtest/gtest.h>
#include <imgui.h>

#include <set>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/library/import_library_window.h"
#include "editor/ui/imgui_adapter.h"
#include "tests/editor/shape_library_package.h"

namespace {

using gmr_editor::editor;

constexpr int kDotSide = 16;

// A white disc on transparent black.
std::vector<uint8_t> DotPixels()
{
    std::vector<uint8_t> rgba(kDotSide * kDotSide * 4, 0);
    for (int y = 0; y < kDotSide; ++y)
        for (int x = 0; x < kDotSide; ++x) {
            const float dx = x - kDotSide * 0.5f + 0.5f, dy = y - kDotSide * 0.5f + 0.5f;
            if (dx * dx + dy * dy <= 36.0f) memset(&rgba[(y * kDotSide + x) * 4], 255, 4);
        }
    return rgba;
}

class ImportPresetsRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(Begin("gmr_import_presets_run")); }
    void TearDown() override
    {
        StopEditor();
        End();
    }

    void MoveTo(float x, float y, int frames)
    {
        input_.mouse_x = x;
        input_.mouse_y = y;
        EditorFrames(frames);
    }
    bool MoveOnto(const std::string &label, int frames)
    {
        float rect[4];
        if (!ItemRect(label.c_str(), rect)) return false;
        MoveTo((rect[0] + rect[2]) * 0.5f, (rect[1] + rect[3]) * 0.5f, frames);
        return true;
    }
    // The import library: one effect whose emitter draws "import_dot.png", in a file of the fixture.
    std::string WriteImportLibrary()
    {
        shape_package::StoredShape dot;
        dot.name = "import_dot.png";
        dot.bytes = shape_package::Png(DotPixels(), kDotSide, kDotSide);
        dot.width = dot.height = kDotSide;
        const std::string path = folder_ + "/import.gmr";
        gmr_package *package = shape_package::BuildPackage(path.c_str(), {dot});
        const bool saved = package && gmr_SavePackage(package);
        if (package) gmr_FreePackage(package);
        return saved ? path : std::string();
    }
};

TEST_F(ImportPresetsRunTest, AHoveredPresetIsDrawnAndAnImportEffectDroppedOnThePanelComesWithItsShape)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    ASSERT_NE(editor.preset_library, nullptr) << "the package holds the presets";
    EditorFrames(3);
    // Below the library panel's last row: its background.
    gmr_effect_library *library = editor.current_library;
    const uint32_t before = library->effects.size();
    gmr_effect_descriptor *last = library->effects[before - 1];
    const std::string last_row = std::string(last->name.c_str()) + "###effect" + std::to_string(last->uid);
    float last_rect[4];
    ASSERT_TRUE(ItemRect(last_row.c_str(), last_rect));
    const float drop_x = (last_rect[0] + last_rect[2]) * 0.5f, drop_y = last_rect[3] + 60.0f;

    // The panel's background menu, its "Add Effect" submenu, a category and one of its presets.
    MoveTo(drop_x, drop_y, 2);
    input_.mouse_down[1] = true;
    EditorFrames(1);
    input_.mouse_down[1] = false;
    EditorFrames(2);
    ASSERT_TRUE(MoveOnto("Add Effect", 3));
    ASSERT_TRUE(MoveOnto("Basic", 3));
    gmr_effect_descriptor *basic = nullptr;
    for (gmr_effect_descriptor *item : editor.preset_library->effects)
        if (strcmp(item->name.c_str(), "Basic") == 0) basic = item;
    ASSERT_NE(basic, nullptr);
    const char *preset = basic->children[0]->name.c_str();
    ASSERT_TRUE(MoveOnto(preset, 30));
    EXPECT_TRUE(editor.preset_preview_active);
    EXPECT_EQ(editor.hovered_preset, basic->children[0]);

    const ImGuiWindow *tooltip = nullptr;
    for (ImGuiWindow *window : ImGui::GetCurrentContext()->Windows)
        if ((window->Flags & ImGuiWindowFlags_Tooltip) && window->Active) tooltip = window;
    ASSERT_NE(tooltip, nullptr) << "the preview tooltip is up";
    EXPECT_FLOAT_EQ(tooltip->Size.x, 256.0f);
    EXPECT_FLOAT_EQ(tooltip->Size.y, 256.0f);
    const std::string capture = CaptureEditorWindow("preset.xwd");
    const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
    const int x = (int)(tooltip->Pos.x * scale), y = (int)(tooltip->Pos.y * scale);
    const std::vector<std::string> pixels = kiln_test::CapturedPixels(capture, x + 16, y + 16, 224, 224);
    ASSERT_FALSE(pixels.empty());
    const std::string background = pixels.front();
    size_t drawn = 0;
    for (const std::string &pixel : pixels) drawn += pixel != background;
    EXPECT_GT(drawn, 20u) << "the preset's particles in the tooltip image (background " << background << ")";

    // A click on the background closes the menus.
    MoveTo(drop_x, drop_y, 2);
    input_.mouse_down[0] = true;
    EditorFrames(1);
    input_.mouse_down[0] = false;
    EditorFrames(3);
    EXPECT_FALSE(editor.preset_preview_active);

    const std::string path = WriteImportLibrary();
    ASSERT_FALSE(path.empty());

    // The import library, loaded as the menu's job loads it once a file is chosen.
    EditorFrames(2);
    ASSERT_TRUE(editor.PostFileJob(gmr_editor::file_job_load_import_library, path.c_str(), "Importing"));
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EditorFrames(3);
    ASSERT_TRUE(editor.ImportLibraryWindowShown());
    gmr_effect_descriptor *imported = editor.import_library->effects[0];
    const std::string row = gmr_editor::LabelWithTextAndNumber(imported->name.c_str(), "###import_effect",
                                                               (int32_t)imported->uid);

    // Drag the import effect onto the panel's background.
    float source[4];
    ASSERT_TRUE(ItemRect(row.c_str(), source));
    const float from_x = (source[0] + source[2]) * 0.5f, from_y = (source[1] + source[3]) * 0.5f;
    MoveTo(from_x, from_y, 2);
    input_.mouse_down[0] = true;
    EditorFrames(1);
    for (int step = 1; step <= 8; ++step)
        MoveTo(from_x + (drop_x - from_x) * step / 8.0f, from_y + (drop_y - from_y) * step / 8.0f, 1);
    EditorFrames(2);
    input_.mouse_down[0] = false;
    EditorFrames(4);

    ASSERT_EQ(library->effects.size(), before + 1) << "appended at the end of the top level";
    gmr_effect_descriptor *appended = library->effects[before];
    EXPECT_STREQ(appended->name.c_str(), imported->name.c_str());
    ASSERT_EQ(appended->children.size(), 1u);
    const uint64_t shape_hash = gmr_GetEmitterProperties(appended->children[0])->image_hash;
    EXPECT_EQ(shape_hash, shape_package::HashOf({"", shape_package::Png(DotPixels(), kDotSide, kDotSide)}));
    EXPECT_TRUE(gmr_HasShape(library, shape_hash)) << "the shape came with the effect";
    bool listed = false;
    for (const gmr_editor::Shape &shape : editor.shapes.data) listed = listed || shape.hash == shape_hash;
    EXPECT_TRUE(listed);
}

} // namespace

// Importing a shape in the real editor under the test display: the image chosen through the file
// dialog's test answer, the Import Shape modal's buttons clicked where they were drawn, and the
// new shape given to the selected emitter and deleted again.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "device_fixture.h"
#include "editor/shell/editor.h"

namespace {

using gmr_editor::editor;

class ShapesRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    std::string png_;

    void SetUp() override { ASSERT_TRUE(Begin("gmr_shapes_run")); }
    void TearDown() override
    {
        gmr_editor::file_dialog_test_hook = nullptr;
        StopEditor();
        if (!png_.empty()) remove(png_.c_str());
        End();
    }

    void Click(const char *label) { ASSERT_TRUE(ClickItem(label, 2)) << label; }
};

TEST_F(ShapesRunTest, AnImportedStripIsCutIntoFramesAddedAssignedAndDeleted)
{
    ASSERT_TRUE(StartEditor());
    // The start-up load replaces the library (and closes popups) when it completes: let it finish first.
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EditorFrames(3);
    // A 256 x 64 strip of one orange, so the shape's own pixels are easy to tell apart.
    std::vector<uint8_t> pixels(256 * 64 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 250;
        pixels[i + 1] = 140;
        pixels[i + 2] = 20;
        pixels[i + 3] = 255;
    }
    png_ = "/tmp/gmr_shapes_run_strip_" + std::to_string(getpid()) + ".png";
    ASSERT_NE(stbi_write_png(png_.c_str(), 256, 64, 4, pixels.data(), 256 * 4), 0);
    gmr_editor::file_dialog_test_hook = [this](const gmr_editor::FileDialogRequest &) -> std::optional<std::string> {
        return png_;
    };
    editor.LoadShapeImages(false);
    EditorFrames(3);
    ASSERT_TRUE(editor.import_shape_popup);

    // Two halvings of the width: 64 x 64 frames, four of them.
    Click("-##halfwidthsize");
    Click("-##halfwidthsize");
    EXPECT_EQ(editor.import_frame_width, 64);
    EXPECT_EQ(editor.import_frame_height, 64);
    EXPECT_EQ(editor.import_frame_count, 4u);
    Click("+##doubleframecount");
    EXPECT_EQ(editor.import_frame_count, 8u);
    Click("-##halfframecount");
    EXPECT_EQ(editor.import_frame_count, 4u);
    const uint32_t shapes_before = editor.shapes.size();
    Click("OK##importshape");
    EditorFrames(2);
    ASSERT_EQ(editor.shapes.size(), shapes_before + 1);
    const gmr_editor::Shape added = editor.shapes.data[shapes_before];
    EXPECT_EQ(added.frame_count, 4u);
    EXPECT_FALSE(editor.import_shape_popup);

    // A click on the new thumbnail gives the selected emitter its image.
    ASSERT_NE(editor.selected_effect, nullptr);
    if (!editor.selected_emitter && editor.selected_effect->children.size() > 0)
        editor.selected_emitter = editor.selected_effect->children[0];
    ASSERT_NE(editor.selected_emitter, nullptr);
    Click("Shapes");
    EditorFrames(2);
    float thumbnail[4];
    const std::string label = std::string("shapes.thumbnail:") + added.name.data;
    ASSERT_TRUE(ItemRect(label.c_str(), thumbnail));
    // The thumbnail shows the strip's own colour.
    const std::string shown = folder_ + "/shapes.xwd";
    kiln_test::CaptureWindow("Glimmora Particle Editor Alpha 35", shown);
    const int cx = (int)((thumbnail[0] + thumbnail[2]) * 0.5f), cy = (int)((thumbnail[1] + thumbnail[3]) * 0.5f);
    EXPECT_EQ(kiln_test::CapturedPixel(shown, cx, cy), "250,140,20");
    gmr_editor::ItemEditorState *history = editor.FindItemState(gmr_GetUserData(editor.selected_effect));
    ASSERT_NE(history, nullptr);
    const uint32_t entries = history->entries.current_size;
    Click(label.c_str());
    EXPECT_EQ(gmr_GetEmitterProperties(editor.selected_emitter)->image_hash, added.hash);
    // One change, logging the image and its frame range together.
    history = editor.FindItemState(gmr_GetUserData(editor.selected_effect));
    ASSERT_EQ(history->entries.current_size, entries + 1);
    const gmr_editor::HistoryEntry &entry = history->entries[history->entries.current_size - 1];
    const std::string changes(entry.changes.data, strnlen(entry.changes.data, entry.changes.size));
    for (const std::string &line : {"image_hash=" + std::to_string(added.hash), std::string("image_start_frame="),
                                   std::string("image_end_frame=3")})
        EXPECT_NE(changes.find(line), std::string::npos) << line << " in " << changes;

    editor.pending_shape_deletions.push_back(added.hash);
    EditorFrames(2);
    EXPECT_EQ(editor.shapes.size(), shapes_before);
    // The emitter that used it draws the default shape again.
    ASSERT_NE(editor.selected_emitter->shape, nullptr);
    EXPECT_EQ(editor.selected_emitter->shape->image_hash, editor.default_shape_hash);
}

} // namespace

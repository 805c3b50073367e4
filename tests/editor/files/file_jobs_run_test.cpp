// File jobs in the real editor under the test display: a large generated library loads on the
// job's thread while frames keep being drawn and presented, with the "File" popup on screen; the
// example library saved through File > Save reads back without an error.

#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "device_fixture.h"
#include "editor/shell/editor.h"
#include "editor/files/file_jobs.h"
#include "editor/library/library_panel.h"
#include "editor/ui/imgui_adapter.h"
#include "generated_library.h"

namespace {

using gmr_editor::editor;

constexpr const char *kWindowTitle = "Glimmora Particle Editor Alpha 35";

// The brightest red value in a rectangle of a window capture; -1 when it cannot be read.
int BrightestIn(const std::string &capture, int x, int y, int width, int height)
{
    const std::string value = kiln_test::RunCommand("convert xwd:" + capture + " -crop " + std::to_string(width) + "x" +
                                                    std::to_string(height) + "+" + std::to_string(x) + "+" +
                                                    std::to_string(y) + " +repage -format '%[fx:int(255*maxima.r)]' info:");
    return value.empty() ? -1 : std::stoi(value);
}

class FileJobsRunTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(Begin("gmr_file_jobs_run")); }
    void TearDown() override
    {
        StopEditor();
        End();
    }

    const ImGuiWindow *FilePopup() const
    {
        const ImGuiWindow *window = ImGui::FindWindowByName(gmr_editor::kFilePopupName);
        return window && window->Active ? window : nullptr;
    }

    // The library panel, and the region its rows scroll in (the panel itself when it has none).
    static ImGuiWindow *LibraryPanel() { return ImGui::FindWindowByName("###effect_library_tab"); }
    static ImGuiWindow *LibraryRows()
    {
        ImGuiWindow *panel = LibraryPanel();
        if (!panel) return nullptr;
        for (ImGuiWindow *child : panel->DC.ChildWindows)
            if (strstr(child->Name, gmr_editor::kLibraryRowsId)) return child;
        return panel;
    }

    // A library of `count` effects written to `path` by an editor object of its own.
    static void WriteGeneratedLibrary(const std::string &path, uint32_t count)
    {
        auto maker = std::make_unique<gmr_editor::Editor>();
        generated_library::Build(maker.get(), count, 0);
        ASSERT_EQ(maker->SaveLibraryToFile(path.c_str(), &maker->current_library->effects, &maker->shapes), 0);
        gmr_FreeLibrary(maker->current_library);
        maker->current_library = nullptr;
        maker->Cleanup();
    }
};

TEST_F(FileJobsRunTest, AGeneratedLibraryLoadsWhileFramesGoOn)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the example library
    const std::string path = folder_ + "/generated.gmr";
    {
        // Made through an editor object of its own, so the running editor's library stays.
        auto maker = std::make_unique<gmr_editor::Editor>();
        generated_library::Build(maker.get());
        ASSERT_EQ(maker->SaveLibraryToFile(path.c_str(), &maker->current_library->effects, &maker->shapes), 0);
        gmr_FreeLibrary(maker->current_library);
        maker->current_library = nullptr;
        maker->Cleanup();
    }
    ASSERT_GT(std::filesystem::file_size(path), 13ull << 20);
    ASSERT_STREQ(editor.library_tab_title.c_str(), "Effects.gmr###effect_library_tab");

    // How many frames the parse itself spans depends on the machine; the job is first held at its
    // request for the shapes (a code the slot never serves occupies it) while eight frames are
    // drawn, so that ten or more surely fall inside the job.
    editor.request_code.store(99);
    editor.action_latch = false;
    ASSERT_TRUE(editor.PostFileJob(gmr_editor::file_job_load_library, path.c_str(), gmr_editor::kLoadingLibraryMessage));
    const uint32_t completed = editor.file_job.completed;
    const int interface_frames_before = ImGui::GetFrameCount();
    int displayed_frames = 0, frames_while_loading = 0, popup_frames = 0, popup_text = -1;
    const std::string capture = folder_ + "/loading.xwd";
    while (editor.file_job.completed == completed && displayed_frames < 100000) {
        if (displayed_frames == 8) editor.ClearRequest();
        EditorFrames(1);
        ++displayed_frames;
        if (displayed_frames > 8) ++frames_while_loading;
        if (editor.file_job.completed != completed) break;
        EXPECT_STREQ(editor.library_tab_title.c_str(), "Effects.gmr###effect_library_tab") << "until the job completes";
        // From the second frame with the popup its message is on screen, once the display has
        // caught up with the presented frames: on a busy machine that can take a frame or more.
        const ImGuiWindow *popup = FilePopup();
        if (!popup || ++popup_frames < 2 || popup_text >= 128) continue;
        kiln_test::CaptureWindow(kWindowTitle, capture);
        const ImVec2 content(popup->Pos.x + popup->WindowPadding.x, popup->Pos.y + popup->WindowPadding.y);
        const ImVec2 size(popup->Size.x - 2.0f * popup->WindowPadding.x, popup->Size.y - 2.0f * popup->WindowPadding.y);
        popup_text = std::max(popup_text, BrightestIn(capture, (int)content.x, (int)content.y, (int)size.x, (int)size.y));
    }
    ASSERT_NE(editor.file_job.completed, completed);
    const int interface_frames = ImGui::GetFrameCount() - interface_frames_before;
    EXPECT_GE(displayed_frames, 10) << "frames were presented while the job ran";
    EXPECT_GE(interface_frames, 10);
    EXPECT_GE(frames_while_loading, 2) << "and while the library was parsed";
    ASSERT_GE(popup_frames, 2) << "the \"File\" popup was shown";
    EXPECT_GE(popup_text, 128) << "the popup's message is drawn in light text";

    EXPECT_EQ(editor.file_job.last_result, gmr_editor::file_job_result_done);
    EXPECT_EQ(editor.current_library->effects.current_size, generated_library::kEffects);
    EXPECT_STREQ(editor.library_tab_title.c_str(), "generated.gmr###effect_library_tab");
    EditorFrames(2);
    EXPECT_EQ(FilePopup(), nullptr) << "the popup closes with the job";
}

TEST_F(FileJobsRunTest, TheExampleLibrarySavedThroughSaveReadsBack)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    ASSERT_GT(editor.current_library->effects.current_size, 0u);
    // Its own file, so that the example beside the program stays as it is.
    const std::string path = folder_ + "/Saved.gmr";
    editor.current_library->file_path.assign(path.c_str(), path.size() + 1);
    editor.current_library->modified = 1;
    editor.action_latch = false;
    editor.RequestSaveLibrary();
    ASSERT_EQ(editor.file_job.kind, gmr_editor::file_job_save_library);
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EXPECT_EQ(editor.file_job.last_result, gmr_editor::file_job_result_done);
    EXPECT_EQ(editor.current_library->modified, 0);
    EXPECT_FALSE(editor.error_pending) << editor.error_message;

    editor.action_latch = false;
    ASSERT_TRUE(editor.PostFileJob(gmr_editor::file_job_load_library, path.c_str(), gmr_editor::kLoadingLibraryMessage));
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EXPECT_EQ(editor.file_job.last_result, 0) << "the saved file reads back with no error bit";
    EXPECT_EQ(editor.current_library->effects.current_size, 3u);
    EXPECT_STREQ(editor.library_tab_title.c_str(), "Saved.gmr###effect_library_tab");
}

// A library opened in place of another, by the open dialog or as a recovery, starts at its first
// row whatever the tree showed before, and the filter box never names a filter the rows do not
// follow: a filter typed on the old library is gone with it.
TEST_F(FileJobsRunTest, AnOpenedLibraryShowsItsFirstRowsWithAnEmptyFilter)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    constexpr uint32_t kManyEffects = 3000;
    const std::string path = folder_ + "/many.gmr";
    WriteGeneratedLibrary(path, kManyEffects);
    const int32_t kinds[] = {gmr_editor::file_job_load_library, gmr_editor::file_job_load_recovery,
                             gmr_editor::file_job_load_library};
    for (int32_t kind : kinds) {
        SCOPED_TRACE(kind == gmr_editor::file_job_load_library ? "opened" : "recovered");
        // The tree as a user leaves it: a filter typed, the rows scrolled down.
        snprintf(editor.library_filter, sizeof(editor.library_filter), "ozz");
        editor.ApplyLibraryFilter();
        if (ImGuiWindow *rows = LibraryRows()) ImGui::SetScrollY(rows, 1.0e6f);
        EditorFrames(2);
        editor.action_latch = false;
        editor.current_library->modified = 0; // a recovered library asks before it is replaced
        ASSERT_TRUE(editor.PostFileJob(kind, path.c_str(), gmr_editor::kLoadingLibraryMessage));
        ASSERT_TRUE(EditorFramesUntilFileJobsDone());
        ASSERT_EQ(editor.current_library->effects.current_size, kManyEffects);
        EditorFrames(3);

        EXPECT_STREQ(editor.library_filter, "") << "the box is as empty as the filter the rows follow";
        EXPECT_EQ(editor.library_rows.current_size, kManyEffects) << "every row is listed";
        const ImGuiWindow *panel = LibraryRows();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->Scroll.y, 0.0f) << "the first rows are in view";
        const gmr_effect_descriptor *first = editor.current_library->effects[0];
        float rect[4];
        ASSERT_TRUE(ItemRect((std::string(first->name.data) + "###effect" + std::to_string(first->uid)).c_str(), rect));
        EXPECT_GE(rect[1], panel->InnerRect.Min.y);
        EXPECT_LE(rect[3], panel->InnerRect.Max.y);
    }
}

// In a large library scrolled far down, the filter box stays above the rows, in view: a click
// on it goes to the box (the letters typed then filter the rows), never to a row that scrolled
// under it.
TEST_F(FileJobsRunTest, TheFilterBoxStaysInViewAboveTheScrolledRows)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    constexpr uint32_t kManyEffects = 3000;
    const std::string path = folder_ + "/many.gmr";
    WriteGeneratedLibrary(path, kManyEffects);
    editor.action_latch = false;
    ASSERT_TRUE(editor.PostFileJob(gmr_editor::file_job_load_library, path.c_str(), gmr_editor::kLoadingLibraryMessage));
    ASSERT_TRUE(EditorFramesUntilFileJobsDone());
    EditorFrames(3);
    ASSERT_EQ(editor.library_rows.current_size, kManyEffects);

    // The keyboard's cursor taken to a row far down scrolls the rows there.
    editor.tree_cursor = (int32_t)kManyEffects - 2;
    editor.SelectItemAtCursor();
    EditorFrames(3);
    gmr_effect_descriptor *selected = editor.selected_effect;
    ASSERT_NE(selected, nullptr);
    const ImGuiWindow *panel = LibraryPanel();
    ASSERT_NE(panel, nullptr);
    float row[4];
    ASSERT_TRUE(ItemRect((std::string(selected->name.data) + "###effect" + std::to_string(selected->uid)).c_str(), row));
    EXPECT_LE(row[3], panel->InnerRect.Max.y) << "the rows are scrolled to the cursor";

    float box[4];
    ASSERT_TRUE(ItemRect(gmr_editor::kFilterId, box));
    EXPECT_GE(box[1], panel->InnerRect.Min.y) << "the box is in view";
    EXPECT_LE(box[3], panel->InnerRect.Max.y);
    EXPECT_LT(box[3], row[1]) << "above the rows";

    ASSERT_TRUE(ClickItem(gmr_editor::kFilterId, 2));
    input_.typed = "zzz";
    EditorFrames(3);
    EXPECT_STREQ(editor.library_filter, "zzz") << "the click went to the box";
    EXPECT_EQ(editor.selected_effect, selected) << "and selected no row";
}

} // namespace

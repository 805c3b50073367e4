// A library load's end, put in place over several frames once its job's thread has read the file
// and prepared the library's shapes: a shape import the user confirms meanwhile waits for the
// end, a second load is refused until then and runs after it, and each time the library, its
// Shape records and the preview's shape collection agree. The job's thread prepares the shapes
// while frames go on: run under ThreadSanitizer as well.

#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <string>
#include <vector>

#include "editor/files/file_jobs.h"
#include "editor/shell/stage_guard.h"
#include "editor_fixture.h"
#include "files_test_support.h"
#include "render/shape_library.h"
#include "tests/editor/shape_library_package.h"

namespace {

using namespace gmr_editor;
using shape_package::StoredShape;

class LoadFinishSteps : public FrameLoopTest
{
protected:
    TempFolder folder;

    // Workers, so that the preview stage updates on a thread of its own.
    LoadFinishSteps() { library_threads = 2; }

    void SetUp() override
    {
        FrameLoopTest::SetUp();
        editor->current_library = gmr_CreateLibrary();
        editor->SetDefaultSettings();
    }

    void TearDown() override
    {
        if (editor->file_job.thread.joinable()) {
            ADD_FAILURE() << "a job was left running";
            editor->ClearRequest();
            editor->file_job.thread.join();
        }
        FreeShapeAttach(editor->file_job.loaded_shapes);
        editor->file_job.loaded_shapes = nullptr;
        if (editor->file_job.loaded_library) gmr_FreeLibrary(editor->file_job.loaded_library);
        if (editor->file_job.retiring_library) gmr_FreeLibrary(editor->file_job.retiring_library);
        FrameLoopTest::TearDown();
    }

    // A library file of `count` shapes of `side` pixels, one effect drawing each; `seed` makes
    // its images differ from another file's.
    std::string WriteLibrary(const std::string &name, int count, int side, uint8_t seed)
    {
        std::vector<StoredShape> shapes;
        for (int i = 0; i < count; ++i) {
            std::vector<uint8_t> pixels((size_t)side * side * 4);
            for (size_t b = 0; b < pixels.size(); ++b) pixels[b] = (uint8_t)(b * 13 + i * 71 + seed);
            shapes.push_back({name + "_" + std::to_string(i) + ".png", shape_package::Png(pixels, side, side), 1, side, side, 0});
        }
        const std::string path = folder.file(name);
        gmr_package *package = shape_package::BuildPackage(path.c_str(), shapes);
        EXPECT_NE(package, nullptr);
        if (!package) return path;
        EXPECT_TRUE(gmr_SavePackage(package));
        gmr_FreePackage(package);
        return path;
    }

    // The open library's records, the editor's Shape records and the preview's collection name
    // the same shapes: each Shape's regions lie in the collection, its record points at them, the
    // collection holds no region of anything else, and every emitter draws a listed record.
    void ExpectShapesWhole(size_t count)
    {
        gmr_effect_library *library = editor->current_library;
        ASSERT_NE(library, nullptr);
        const kiln_image_collection &collection = editor->preview_render_set.images.shape_collection;
        ASSERT_EQ(editor->shapes.size(), count);
        ASSERT_EQ(library->shapes.size(), count);
        uint32_t regions = 0;
        for (const Shape &shape : editor->shapes.data) {
            SCOPED_TRACE(shape.name.data);
            ASSERT_NE(library->shapes.get_index(shape.hash), gmr_INVALID);
            EXPECT_EQ(library->shapes.get(shape.hash)->image, shape.image);
            const auto *region = (const kiln_atlas_region *)shape.image;
            ASSERT_GE(region, collection.regions);
            ASSERT_LE(region + shape.frame_count, collection.regions + collection.count);
            EXPECT_EQ(region->width, (uint32_t)shape.width);
            regions += shape.frame_count;
        }
        EXPECT_EQ(regions, collection.count);
        EXPECT_TRUE(gmr_HasShape(library, editor->default_shape_hash));
        for (gmr_effect_descriptor *effect : library->effects)
            for (gmr_effect_descriptor *emitter : effect->children) {
                ASSERT_NE(emitter->shape, nullptr);
                EXPECT_GE(emitter->shape, library->shapes.data.data);
                EXPECT_LT(emitter->shape, library->shapes.data.data + library->shapes.size());
            }
    }

    // Every effect has the state the interface keeps of it.
    bool EveryEffectHasItsState()
    {
        for (gmr_effect_descriptor *effect : editor->current_library->effects)
            if (!editor->FindItemState(gmr_GetUserData(effect))) return false;
        return true;
    }

    bool PostLoad(const std::string &path)
    {
        editor->action_latch = false;
        return editor->PostFileJob(file_job_load_library, path.c_str(), kLoadingLibraryMessage);
    }
};

TEST_F(LoadFinishSteps, AShapeImportAndASecondLoadDuringALoadsEndWaitAndLeaveOneWholeLibrary)
{
    const std::string first = WriteLibrary("first.gmr", 5, 24, 1);
    const std::string second = WriteLibrary("second.gmr", 3, 16, 97);
    const std::string image = folder.file("dropped.png");
    std::vector<uint8_t> pixels(20 * 10 * 4, 180);
    ASSERT_NE(stbi_write_png(image.c_str(), 20, 10, 4, pixels.data(), 20 * 4), 0);
    ASSERT_TRUE(editor->OpenImportImage(image, false));
    editor->import_shape_popup = false; // its OK was pressed: the modal closed

    ASSERT_TRUE(PostLoad(first));
    const uint32_t completed = editor->file_job.completed;
    uint32_t end_frames = 0;
    for (int frame = 0; frame < 100000 && editor->file_job.completed == completed; ++frame) {
        // The user confirms the import once the load has begun.
        if (editor->file_job.library_loading.load()) editor->import_confirmed = true;
        Frame(16667);
        if (!editor->file_job.Finishing()) continue;
        ++end_frames;
        EXPECT_TRUE(editor->import_confirmed) << "the import waits for the load's end";
        EXPECT_TRUE(editor->file_job.library_loading.load());
        EXPECT_TRUE(editor->file_job.Pending());
        EXPECT_FALSE(PostLoad(second)) << "a second load waits for the first to end";
    }
    ASSERT_NE(editor->file_job.completed, completed);
    EXPECT_EQ(editor->file_job.last_result, file_job_result_done);
    EXPECT_GE(end_frames, 2u) << "the shapes and the library's place took frames of their own";
    EXPECT_TRUE(EveryEffectHasItsState());
    EXPECT_EQ(editor->preview_library, editor->current_library);
    ExpectShapesWhole(5 + 1);

    // The waiting import joins the library now in place, under the stage's guard.
    Frame(16667);
    EXPECT_FALSE(editor->import_confirmed);
    ExpectShapesWhole(5 + 1 + 1);

    // The second load, posted again, replaces all of it.
    ASSERT_TRUE(PostLoad(second));
    const uint32_t again = editor->file_job.completed;
    for (int frame = 0; frame < 100000 && editor->file_job.completed == again; ++frame) Frame(16667);
    ASSERT_NE(editor->file_job.completed, again);
    EXPECT_EQ(editor->file_job.last_result, file_job_result_done);
    EXPECT_TRUE(EveryEffectHasItsState());
    ExpectShapesWhole(3 + 1);
    EXPECT_EQ(editor->file_job.loaded_shapes, nullptr);
    EXPECT_EQ(editor->file_job.loaded_library, nullptr);
}

} // namespace

// The open library's shape list as the Shapes window changes it: imported shapes, assignment to
// an emitter, the list's queries and the removal of queued shapes with the region moves it makes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

#include "selection_fixture.h"
#include "render/shape_import.h"
#include "render/shape_library.h"

namespace {

using gmr_editor::Shape;
using Pixels = std::vector<uint8_t>;

// Alpha steps by 13 a pixel and wraps at 256: pixel 0 has alpha 0, pixel 19 has 247, pixel 20 has
// 4. Red, green and blue stay the same even where alpha is 0, so a round trip that dropped the
// colour of clear pixels would show.
Pixels Solid(uint32_t width, uint32_t height, uint8_t red, uint8_t green = 40, uint8_t blue = 200)
{
    Pixels pixels((size_t)width * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = red;
        pixels[i + 1] = green;
        pixels[i + 2] = blue;
        pixels[i + 3] = (uint8_t)(i / 4 * 13);
    }
    return pixels;
}

// The bitmap points into `pixels` and is marked borrowed, so the vector must outlive each use of
// it. Rows are packed: 6 x 3 pixels give a stride of 24 bytes and a size of 72. A test that puts
// one in `import_bitmap` resets that member before its vector goes out of scope.
kiln_bitmap Describe(Pixels &pixels, uint32_t width, uint32_t height)
{
    kiln_bitmap bitmap{};
    bitmap.width = width;
    bitmap.height = height;
    bitmap.channels = bitmap.bytes_per_pixel = 4;
    bitmap.stride = width * 4;
    bitmap.size = pixels.size();
    bitmap.format = gmr_editor::kFormatR8G8B8A8Unorm;
    bitmap.data = pixels.data();
    bitmap.borrowed = 1;
    return bitmap;
}

class ShapeListTest : public SelectionTest
{
protected:
    kiln_image_collection &Collection() { return editor->preview_render_set.images.shape_collection; }

    void SetUp() override
    {
        SelectionTest::SetUp();
        // The open library's collection and default shape, as a load leaves them (no device).
        ASSERT_TRUE(editor->AttachLibraryShapes(gmr_editor::shape_target_library, library));
        // Region 0 belongs to the default shape, so shapes a test adds start at region 1 and the
        // counts below include this one.
        ASSERT_EQ(Collection().count, 1u);
    }

    // A shape of `frames` 4 x 4 frames in the collection, the editor's list and the library,
    // under `hash`; its first region.
    kiln_atlas_region *AddShape(uint64_t hash, uint32_t frames, const char *name)
    {
        // The sheet is one row of frames, four of them making 16 x 4 pixels. Its red is the low
        // byte of the hash, which lets a test recognise a shape's pixels after its regions have
        // moved.
        Pixels sheet = Solid(4 * frames, 4, (uint8_t)hash);
        kiln_atlas_region *region =
            frames > 1 ? kiln_AddImageCollectionAnimation(&Collection(), sheet.data(), sheet.size(), 4 * frames, 4, 4, 4,
                                                          frames, gmr_editor::kFormatR8G8B8A8Unorm)
                       : kiln_AddImageCollectionPixels(&Collection(), sheet.data(), sheet.size(), 4, 4,
                                                       gmr_editor::kFormatR8G8B8A8Unorm);
        EXPECT_NE(region, nullptr);
        const uint8_t bytes[3] = {1, 2, 3};
        if (frames > 1)
            gmr_editor::AddAnimatedShape(&editor->shapes, region, name, bytes, 3, ImVec2(4, 4), 0, frames, 0.0f, hash);
        else
            gmr_editor::AddSingleFrameShape(&editor->shapes, region, name, bytes, 3, ImVec2(4, 4), 0, hash);
        // The library keeps a record apart from the editor's Shape. The two share only the hash
        // and the region pointer, so whatever moves a region has to correct both.
        gmr_image_data record;
        memset((void *)&record, 0, sizeof(record));
        record.image = region;
        record.name.set(name);
        record.image_hash = hash;
        record.width = record.height = 4.0f;
        record.frame_count = (float)frames;
        EXPECT_NE(library->shapes.insert(hash, record), nullptr);
        return region;
    }

    uint64_t ImageHashOf(const gmr_effect_descriptor *item) { return gmr_GetEmitterProperties(item)->image_hash; }
    // Sets the hash alone. The emitter's `shape` pointer keeps its old value until the emitter is
    // linked again, as RemovingAShapeMovesTheRegionsAfterItDownInTheListAndTheLibrary does with
    // gmr_LinkEmitterShapes.
    void UseShape(gmr_effect_descriptor *item, uint64_t hash) { gmr_GetEmitterProperties(item)->image_hash = hash; }
    // Takes an untyped pointer so that the image of a Shape and that of a library record can both
    // be passed. The result has meaning only for a pointer into the collection's region array.
    uint32_t RegionIndex(const void *region) { return (uint32_t)((const kiln_atlas_region *)region - Collection().regions); }
};

//-----------------------------------------------------------------------------
// Imported shapes
//-----------------------------------------------------------------------------

TEST_F(ShapeListTest, AnImportIsStoredAsItsPngAndTheSameImageTwiceIsOneUpdatedShape)
{
    Pixels pixels = Solid(6, 3, 90);
    editor->import_bitmap = Describe(pixels, 6, 3);
    Pixels sheet = Solid(6, 3, 90);
    // Two regions with equal pixels: the second import needs a region not yet listed, so that the
    // equal image, and not the region, is what leads it to the existing Shape.
    kiln_atlas_region *first = kiln_AddImageCollectionPixels(&Collection(), sheet.data(), sheet.size(), 6, 3,
                                                             gmr_editor::kFormatR8G8B8A8Unorm);
    kiln_atlas_region *second = kiln_AddImageCollectionPixels(&Collection(), sheet.data(), sheet.size(), 6, 3,
                                                              gmr_editor::kFormatR8G8B8A8Unorm);

    const uint64_t hash = editor->AddImportedSingleShape(first, "/art/glow.png", ImVec2(6, 3), 0);
    ASSERT_NE(hash, 0u);
    ASSERT_EQ(editor->shapes.size(), 2u);
    Shape *shape = editor->shapes.get(hash);
    // The key is the hash of the stored PNG bytes with seed 0, not of the raw pixels or the path.
    // Equal pixels encode to equal bytes, which is how the later imports find this Shape.
    EXPECT_EQ(hash, kiln_Hash(shape->image_bytes.data, shape->image_bytes.size, 0));
    EXPECT_STREQ(shape->name.data, "glow.png");
    // The stored bytes decode back to the very pixels imported.
    int width = 0, height = 0, channels = 0;
    stbi_uc *decoded = stbi_load_from_memory((const stbi_uc *)shape->image_bytes.data, (int)shape->image_bytes.size,
                                             &width, &height, &channels, 4);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(width, 6);
    EXPECT_EQ(height, 3);
    EXPECT_EQ(memcmp(decoded, pixels.data(), pixels.size()), 0);
    stbi_image_free(decoded);

    // A region already listed is refused, whatever the image.
    EXPECT_EQ(editor->AddImportedSingleShape(first, "/art/other.png", ImVec2(1, 1), 1), 0u);
    // The same image again updates the one Shape.
    EXPECT_EQ(editor->AddImportedSingleShape(second, "/art/glow.png", ImVec2(3, 3), 1), hash);
    ASSERT_EQ(editor->shapes.size(), 2u);
    // Fetched again after each import, since a pointer into the list need not survive a change to
    // it.
    shape = editor->shapes.get(hash);
    EXPECT_EQ(shape->image, second);
    EXPECT_EQ(shape->width, 3.0f);
    EXPECT_EQ(shape->import_filter, 1u);

    // The same image as an animation becomes that Shape's frames.
    EXPECT_EQ(editor->AddImportedAnimatedShape("/art/glow.png", first, 0, 3, ImVec2(2, 3), 0.0f), hash);
    shape = editor->shapes.get(hash);
    EXPECT_EQ(shape->animated_image, first);
    EXPECT_EQ(shape->frame_count, 3u);
    EXPECT_EQ(shape->width, 2.0f);
    editor->import_bitmap = {}; // the test's own pixels
}

TEST_F(ShapeListTest, AnImportBitmapThatIsNotWholePixelsAddsNothing)
{
    Pixels pixels = Solid(4, 4, 1);
    kiln_atlas_region *region = &Collection().regions[0];
    // A whole 4 x 4 bitmap has 64 bytes and a stride of 16. The second case offers 40 bytes and
    // the third a stride of 8, half a row; both still have a valid data pointer, so a null check
    // alone would let them through.
    const kiln_bitmap cases[] = {
        {},                                                                  // nothing decoded
        [&] { kiln_bitmap b = Describe(pixels, 4, 4); b.size = 40; return b; }(),   // short bytes
        [&] { kiln_bitmap b = Describe(pixels, 4, 4); b.stride = 8; return b; }(),  // rows overlap
    };
    for (const kiln_bitmap &bitmap : cases) {
        editor->import_bitmap = bitmap;
        EXPECT_EQ(editor->AddImportedAnimatedShape("/a.png", region, 0, 2, ImVec2(2, 4), 0.0f), 0u);
        EXPECT_EQ(editor->shapes.size(), 1u);
    }
    // The last case still points at `pixels`, which ends with this test, so the editor must not
    // keep it.
    editor->import_bitmap = {};
}

//-----------------------------------------------------------------------------
// Assignment and queries
//-----------------------------------------------------------------------------

TEST_F(ShapeListTest, AssigningAShapeGivesTheEmitterItsRecordHashAndFrames)
{
    AddShape(11, 1, "dot.png");
    AddShape(22, 4, "flame.png");
    // The list and the library get different frame values on purpose: after an assignment the
    // record must show the list's 0.5 for shape 22, and neither 0.75 nor the stale 9 for shape 11.
    editor->shapes.get(22)->frame_value = 0.5f;
    editor->shapes.get(11)->frame_value = 0.75f;
    library->shapes.get(11)->frame_value = 9.0f;

    editor->AssignShapeToEmitter(emitter, *editor->shapes.get(22));
    // The emitter points at the library's record, not at the editor's Shape, and also takes the
    // hash, from which the pointer can be found again when records move.
    EXPECT_EQ(emitter->shape, library->shapes.get(22));
    EXPECT_EQ(ImageHashOf(emitter), 22u);
    EXPECT_EQ(library->shapes.get(22)->frame_count, 4.0f);
    EXPECT_EQ(library->shapes.get(22)->frame_value, 0.5f);
    // Both upload flags have to be raised, not just the first.
    EXPECT_EQ(editor->gpu_graph_upload_flags[0], 1);
    EXPECT_EQ(editor->gpu_graph_upload_flags[1], 1);

    // A one-frame shape never hands on a frame value.
    editor->AssignShapeToEmitter(emitter, *editor->shapes.get(11));
    EXPECT_EQ(emitter->shape, library->shapes.get(11));
    EXPECT_EQ(library->shapes.get(11)->frame_value, 0.0f);
}

TEST_F(ShapeListTest, TakenAndReservedNamesExist)
{
    AddShape(11, 1, "spark.png");
    // Names are compared whole and by case: with "spark.png" listed, neither "Spark.png" nor
    // "spark.pn" counts as taken. File names such as "data.txt" are reserved though no shape here
    // has them, because shapes are package entries next to the library's own text.
    const struct {
        const char *name;
        bool exists;
    } cases[] = {
        {"spark.png", true},     {"Spark.png", false},  {"spark.pn", false},  {"data.txt", true},
        {"stats.struct", true},  {"notes_123.md", true}, {"notes.md", false}, {"default_shape", true},
        {"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(editor->ShapeNameExists(c.name), c.exists) << c.name;
}

TEST_F(ShapeListTest, AShapeIsInUseThroughLiveEmittersAndRibbonsAtAnyDepth)
{
    AddShape(11, 1, "a.png");
    Shape shape = *editor->shapes.get(11);
    EXPECT_FALSE(editor->IsShapeInUse(shape, library->effects));

    // Only the hash is set, so the search has to go by the emitter's `image_hash` and not by its
    // linked record.
    UseShape(ribbon, 11);
    EXPECT_TRUE(editor->IsShapeInUse(shape, library->effects));
    gmr_MarkRemoved(ribbon);
    EXPECT_FALSE(editor->IsShapeInUse(shape, library->effects));

    // An emitter of an effect inside a folder.
    gmr_effect_descriptor *glow = inner->children[0];
    UseShape(glow, 11);
    EXPECT_TRUE(editor->IsShapeInUse(shape, library->effects));
    // Only the effect is marked, not its emitter: a removed parent has to hide everything below
    // it, or a shape used only by removed items would still count as in use.
    gmr_MarkRemoved(inner);
    EXPECT_FALSE(editor->IsShapeInUse(shape, library->effects));
    gmr_UnmarkRemoved(inner);
    gmr_UnmarkRemoved(ribbon);
}

TEST_F(ShapeListTest, ShapeIndexesAreTheWholeFramesBeforeEachRecordAsTheGpuListCountsThem)
{
    const float counts[] = {1.0f, 4.0f, 0.5f, std::nanf(""), std::numeric_limits<float>::infinity(), 2.7f, 70000.0f,
                            -3.0f, 1.0f};
    // Each entry is the sum of the whole frames before it. 0.5, NaN, infinity and -3 add nothing,
    // 2.7 adds 2 (5 to 7), and 70000 is held to 65536 (7 to 65543). A plain cast of NaN or
    // infinity to an integer would be undefined.
    const uint32_t firsts[] = {0, 1, 5, 5, 5, 5, 7, 65543, 65543};
    gmr_vector<gmr_image_data> images{};
    for (float count : counts) {
        gmr_image_data image;
        memset((void *)&image, 0, sizeof(image));
        image.frame_count = count;
        // A start value that no expected index equals, so a record that is skipped, for instance
        // because it has no frames, is noticed.
        image.first_gpu_shape = 12345;
        images.push_back(image);
    }
    gmr_editor::AssignImageShapeIndexes(&images);
    for (uint32_t i = 0; i < images.size(); ++i) EXPECT_EQ(images[i].first_gpu_shape, firsts[i]) << i;

    // The library's own list agrees.
    gmr_effect_library *other = gmr_CreateLibrary();
    // The same records go through the library's own GPU list. Both ways of counting must agree,
    // because an emitter's shape index is looked up in the list that gmr_BuildLibraryGPUShapes
    // lays out.
    for (uint32_t i = 0; i < images.size(); ++i) other->shapes.insert(100 + i, images[i]);
    gmr_BuildLibraryGPUShapes(other);
    for (uint32_t i = 0; i < images.size(); ++i) EXPECT_EQ(other->shapes.data[i].first_gpu_shape, firsts[i]) << i;
    gmr_FreeLibrary(other);
    images.free();
}

//-----------------------------------------------------------------------------
// Removal
//-----------------------------------------------------------------------------

TEST_F(ShapeListTest, RemovingAShapeMovesTheRegionsAfterItDownInTheListAndTheLibrary)
{
    // Regions: default 0, a 1-2, b 3-6 (four frames), c 7-9.
    AddShape(11, 2, "a.png");
    AddShape(22, 4, "b.png");
    AddShape(33, 3, "c.png");
    ASSERT_EQ(Collection().count, 10u);
    ASSERT_EQ(RegionIndex(editor->shapes.get(33)->image), 7u);
    // Bitmaps run parallel to regions, so c's first pixels are at index 7 as well. They have to
    // move along with the region, or c would be drawn with other pixels.
    const uint8_t moved_red = Collection().bitmaps[7].data[0];
    UseShape(emitter, 22);
    UseShape(ribbon, 33);
    // Gives both emitters real record pointers before the removal. The checks on `shape` below
    // then show that the links were made anew and not left pointing at old storage.
    gmr_LinkEmitterShapes(library, editor->default_shape_hash);
    editor->selected_effect = effect;
    library->modified = 0;

    editor->pending_shape_deletions.push_back(22);
    editor->RemoveDeletedShapes();

    EXPECT_EQ(editor->pending_shape_deletions.size(), 0u);
    // Ten regions less b's four leave six, and c moves down by the same four, from 7 to 3. The
    // editor's list and the library's record must both follow, `animated_image` included.
    EXPECT_EQ(Collection().count, 6u);
    EXPECT_EQ(editor->shapes.size(), 3u);
    EXPECT_FALSE(gmr_HasShape(library, 22));
    Shape *c = editor->shapes.get(33);
    EXPECT_EQ(RegionIndex(c->image), 3u);
    EXPECT_EQ(c->animated_image, c->image);
    EXPECT_EQ(RegionIndex(library->shapes.get(33)->image), 3u);
    EXPECT_EQ(Collection().bitmaps[3].data[0], moved_red);
    // Regions before the removed ones stay.
    EXPECT_EQ(RegionIndex(editor->shapes.get(11)->image), 1u);
    EXPECT_EQ(RegionIndex(library->shapes.get(11)->image), 1u);
    // Relinked: the emitter falls back to the default shape, the ribbon follows its moved record.
    EXPECT_EQ(emitter->shape, library->shapes.get(editor->default_shape_hash));
    EXPECT_EQ(ribbon->shape, library->shapes.get(33));
    // The GPU list was rebuilt without b's four frames.
    EXPECT_EQ(gmr_GetGPUShapeCount(library->gpu_shapes), 6u);
    EXPECT_EQ(library->modified, 1);
    EXPECT_EQ(library->animation_settings[effect->animation_settings].animation_flags & 4u, 4u);
}

TEST_F(ShapeListTest, TheDefaultShapeAndUnknownHashesLeaveTheListAlone)
{
    AddShape(11, 1, "a.png");
    // Neither entry can be removed, yet both must leave the queue; otherwise they would be tried
    // again on each later call.
    editor->pending_shape_deletions.push_back(editor->default_shape_hash);
    editor->pending_shape_deletions.push_back(999); // listed nowhere
    editor->RemoveDeletedShapes();
    EXPECT_EQ(editor->pending_shape_deletions.size(), 0u);
    EXPECT_EQ(editor->shapes.size(), 2u);
    EXPECT_EQ(Collection().count, 2u);
    EXPECT_TRUE(gmr_HasShape(library, editor->default_shape_hash));
    EXPECT_EQ(editor->shapes.get(editor->default_shape_hash)->image, &Collection().regions[0]);
}

TEST_F(ShapeListTest, TheQueueWaitsForABakeAndKeepsTheRenameTargetOnItsShape)
{
    AddShape(11, 1, "a.png");
    AddShape(22, 1, "b.png");
    // The rename target is a pointer into the list's storage. Removing shape 11, which is stored
    // before it, shifts shape 22, so the pointer has to be set again; the test compares its hash
    // to see that it was.
    editor->shape_rename_target = editor->shapes.get(22);
    editor->shape_rename_popup = true;
    editor->pending_shape_deletions.push_back(11);

    // While a bake stage is set the call leaves the queue and the list as they are. The deletion
    // is postponed, not lost, and happens on the first call after the stage returns to 0.
    editor->bake_stage = 1;
    editor->RemoveDeletedShapes();
    EXPECT_EQ(editor->pending_shape_deletions.size(), 1u);
    EXPECT_EQ(editor->shapes.size(), 3u);

    editor->bake_stage = 0;
    editor->RemoveDeletedShapes();
    EXPECT_EQ(editor->shapes.size(), 2u);
    ASSERT_NE(editor->shape_rename_target, nullptr);
    EXPECT_EQ(editor->shape_rename_target->hash, 22u);
    EXPECT_TRUE(editor->shape_rename_popup);

    // Deleting the Shape being renamed closes the modal.
    editor->pending_shape_deletions.push_back(22);
    editor->RemoveDeletedShapes();
    EXPECT_EQ(editor->shape_rename_target, nullptr);
    EXPECT_FALSE(editor->shape_rename_popup);
}

//-----------------------------------------------------------------------------
// Import
//-----------------------------------------------------------------------------

class ShapeImportTest : public ShapeListTest
{
protected:
    TempFolder folder;

    void TearDown() override
    {
        // Comes before the base tear-down, since releasing the images needs the editor that the
        // base class set up.
        gmr_editor::ReleaseImportImages(*editor);
        ShapeListTest::TearDown();
    }

    // A PNG of `pixels` in the temporary folder; its path.
    std::string WritePng(const char *name, const Pixels &pixels, int width, int height)
    {
        // The data is PNG whatever the extension of `name`, so "data.txt" below is an image that
        // can be decoded.
        const std::string path = folder.file(name);
        EXPECT_NE(stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4), 0);
        return path;
    }
    std::string OpenSheet(const char *name = "strip.png")
    {
        const std::string path = WritePng(name, Solid(256, 64, 70), 256, 64);
        EXPECT_TRUE(editor->OpenImportImage(path, false));
        return path;
    }
};

TEST_F(ShapeImportTest, AnOpenedImageStartsAsOneFrameOfItsWholeSize)
{
    OpenSheet();
    EXPECT_TRUE(editor->import_shape_popup);
    EXPECT_EQ(editor->import_bitmap.width, 256u);
    EXPECT_EQ(editor->import_bitmap.height, 64u);
    EXPECT_EQ(editor->import_bitmap.data[0], 70);
    EXPECT_EQ(editor->import_frame_width, 256);
    EXPECT_EQ(editor->import_frame_height, 64);
    EXPECT_EQ(editor->import_frame_count, 1u);
    EXPECT_EQ(editor->import_scale, 1.0f);
    EXPECT_FALSE(editor->import_image_is_white);

    // Colours are all 255 while alpha runs 3, 7, 11 up to 63: an image counts as white by its
    // colour alone, whatever its alpha.
    Pixels white(4 * 4 * 4, 255);
    for (size_t i = 3; i < white.size(); i += 4) white[i] = (uint8_t)i;
    EXPECT_TRUE(editor->OpenImportImage(WritePng("white.png", white, 4, 4), true));
    EXPECT_TRUE(editor->import_image_is_white);
    EXPECT_TRUE(editor->import_assign_to_emitter);
}

TEST_F(ShapeImportTest, ATakenNameOrAFileThatIsNoImageIsRefusedWithTheErrorPopup)
{
    AddShape(11, 1, "taken.png");
    const std::string garbage = folder.file("broken.png");
    FILE *file = fopen(garbage.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fputs("not an image at all", file);
    fclose(file);
    // The first two files are valid images, so only their names can refuse them. The last two have
    // free names and fail in loading, one for its content and one because it does not exist.
    const struct {
        std::string path;
        const char *message;
    } cases[] = {
        {WritePng("taken.png", Solid(2, 2, 1), 2, 2), "A shape by that name already exists in the library->"},
        {WritePng("data.txt", Solid(2, 2, 1), 2, 2), "A shape by that name already exists in the library->"},
        {garbage, "The image could not be loaded."},
        {folder.file("missing.png"), "The image could not be loaded."},
    };
    for (const auto &c : cases) {
        // Cleared for each case, so an error left by the one before cannot pass for this one's.
        editor->error_pending = false;
        EXPECT_FALSE(editor->OpenImportImage(c.path, false)) << c.path;
        EXPECT_TRUE(editor->error_pending) << c.path;
        EXPECT_EQ(editor->error_message, c.message) << c.path;
        EXPECT_FALSE(editor->import_shape_popup);
        EXPECT_EQ(editor->import_bitmap.data, nullptr);
    }
}

TEST_F(ShapeImportTest, FrameControlsKeepSidesAndCountWithinTheImage)
{
    OpenSheet();
    // 64 x 64 frames of the 256 x 64 strip: four.
    editor->import_frame_width = 64;
    gmr_editor::ImportFrameSizeChanged(*editor);
    EXPECT_EQ(editor->import_frame_count, 4u);
    EXPECT_FALSE(gmr_editor::ImportLayoutTooLarge(*editor));
    // Eight 64 x 64 frames need 32768 pixels and the strip has 16384. The clamp does not bring the
    // count back to the four that fit, so the layout check has to report it separately.
    editor->import_frame_count *= 2;
    gmr_editor::ClampImportFrames(*editor);
    EXPECT_TRUE(gmr_editor::ImportLayoutTooLarge(*editor));

    // Halving sides of 1 gives 0: the count is taken over sides of 1, never a division by zero.
    editor->import_frame_width = 1 / 2;
    editor->import_frame_height = 1 / 2;
    gmr_editor::ImportFrameSizeChanged(*editor);
    EXPECT_EQ(editor->import_frame_width, 1);
    EXPECT_EQ(editor->import_frame_height, 1);
    // The count that follows from the frame size is not held to 256 here; that limit comes from
    // ClampImportFrames, tested next.
    EXPECT_EQ(editor->import_frame_count, 256u * 64u);

    const struct {
        uint32_t count, expected;
    } counts[] = {{512, 256}, {257, 256}, {256, 256}, {0, 1}, {3, 3}};
    for (const auto &c : counts) {
        editor->import_frame_count = c.count;
        gmr_editor::ClampImportFrames(*editor);
        EXPECT_EQ(editor->import_frame_count, c.expected) << c.count;
    }
    // Each side is cut to the image's own: 1000 to 256 and 65 to 64.
    editor->import_frame_width = 1000;
    editor->import_frame_height = 65;
    gmr_editor::ClampImportFrameSize(*editor);
    EXPECT_EQ(editor->import_frame_width, 256);
    EXPECT_EQ(editor->import_frame_height, 64);
}

TEST_F(ShapeImportTest, ScalingResizesTheImageAndItsFramesAndSaysSo)
{
    EXPECT_TRUE(editor->OpenImportImage(WritePng("wide.png", Solid(100, 50, 30), 100, 50), false));
    editor->import_frame_width = 50;
    editor->import_scale = 1.5f;
    ASSERT_TRUE(gmr_editor::ScaleImportImage(*editor));
    EXPECT_EQ(editor->import_bitmap.width, 150u);
    EXPECT_EQ(editor->import_bitmap.height, 75u);
    EXPECT_EQ(editor->import_bitmap.data[0], 30);
    // The frame scales with the image, 50 to 75 on both sides, which keeps two frames across 150
    // pixels. The scale then returns to 1, so that scaling again does not enlarge the result a
    // second time.
    EXPECT_EQ(editor->import_frame_width, 75);
    EXPECT_EQ(editor->import_frame_height, 75);
    EXPECT_EQ(editor->import_scale, 1.0f);
    ASSERT_EQ(editor->notifications.size(), 1u);
    EXPECT_STREQ(editor->notifications[0].title.data, "Image Scaled");
    EXPECT_STREQ(editor->notifications[0].body.data, "Imported particle shape was scaled to 150 x 75");
}

TEST_F(ShapeImportTest, AConfirmedSheetBecomesFramesOfTheListTheLibraryAndTheSelectedEmitter)
{
    const std::string path = OpenSheet();
    editor->import_frame_width = 64;
    gmr_editor::ImportFrameSizeChanged(*editor);
    editor->import_assign_to_emitter = true;
    editor->import_confirmed = true;
    editor->selected_effect = effect;
    editor->selected_emitter = emitter;

    // Uses up the confirmation. The four frames take regions 1 to 4 behind the default shape, the
    // list and the library get an entry under one hash, and the selected emitter is linked to the
    // library's record.
    editor->AddImportedShape();
    EXPECT_FALSE(editor->import_confirmed);
    EXPECT_FALSE(editor->import_shape_popup);
    EXPECT_FALSE(editor->error_pending);
    EXPECT_EQ(Collection().count, 5u);
    ASSERT_EQ(editor->shapes.size(), 2u);
    const Shape &shape = editor->shapes.data[1];
    EXPECT_STREQ(shape.name.data, "strip.png");
    EXPECT_EQ(shape.frame_count, 4u);
    EXPECT_EQ(shape.width, 64.0f);
    EXPECT_EQ(shape.image, &Collection().regions[1]);
    ASSERT_TRUE(gmr_HasShape(library, shape.hash));
    const gmr_image_data *record = library->shapes.get(shape.hash);
    EXPECT_EQ(record->frame_count, 4.0f);
    EXPECT_EQ(record->image, shape.image);
    EXPECT_STREQ(record->name.data, "strip.png");
    EXPECT_EQ(emitter->shape, record);
    EXPECT_EQ(ImageHashOf(emitter), shape.hash);
    EXPECT_EQ(gmr_GetGPUShapeCount(library->gpu_shapes), 5u);
    EXPECT_EQ(library->animation_settings[effect->animation_settings].animation_flags & 4u, 4u);
}

TEST_F(ShapeImportTest, AFrameTooLargeForTheDeviceOrAFullCollectionAddsNothing)
{
    OpenSheet();
    editor->max_image_size = 300; // 64 + the atlas margin fits, 256 + it does not
    editor->import_confirmed = true;
    editor->AddImportedShape();
    EXPECT_TRUE(editor->error_pending);
    EXPECT_EQ(Collection().count, 1u);
    EXPECT_EQ(editor->shapes.size(), 1u);

    editor->max_image_size = 0;
    editor->error_pending = false;
    // Adds the opened sheet until the collection returns null, so the next import finds no room
    // whatever the capacity is. `full` is the count that must then stay unchanged.
    while (kiln_AddImageCollectionPixels(&Collection(), editor->import_bitmap.data, editor->import_bitmap.size, 256, 64,
                                         gmr_editor::kFormatR8G8B8A8Unorm)) {
    }
    const uint32_t full = Collection().count;
    editor->import_confirmed = true;
    editor->AddImportedShape();
    EXPECT_TRUE(editor->error_pending);
    EXPECT_EQ(Collection().count, full);
    EXPECT_EQ(editor->shapes.size(), 1u);
    // The library must be left without a record too: one for a shape that never got a region would
    // have no image to draw.
    EXPECT_EQ(library->shapes.size(), 1u);
}

} // namespace

// The open library's shape list as the Shapes window changes it: imported shapes, assignment to
// an emitter, the list's queries and the removal of queued shapes with the region moves it makes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/files/library_save.h"
#include "editor/library/presets.h"
#include "selection_fixture.h"
#include "tests/editor/hostile_files.h"
#include "render/shape_import.h"
#include "render/shape_library.h"

namespace {

using gmr_editor::Shape;
using Pixels = std::vector<uint8_t>;

// The red value tells one sheet from another, while alpha steps by 13 per pixel and wraps in a
// byte: pixel 19 has 247, pixel 20 has 260 - 256 = 4. Neighbouring pixels therefore differ, so a
// comparison notices swapped pixels or a lost alpha channel.
Pixels Solid(uint32_t width, uint32_t height, uint8_t red, uint8_t green = 40, uint8_t blue = 200)
{
    // Widening the first factor keeps the whole product in size_t, so it cannot wrap at 32 bits.
    Pixels pixels((size_t)width * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = red;
        pixels[i + 1] = green;
        pixels[i + 2] = blue;
        pixels[i + 3] = (uint8_t)(i / 4 * 13);
    }
    return pixels;
}

// The result points into `pixels` and owns nothing. The vector must outlive each use of the bitmap
// and must not be resized meanwhile. Rows are tightly packed, so the stride is exactly four bytes
// per pixel.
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

    // The base fixture goes first because `editor` and `library` are used right after it. The
    // tests rely on the state checked here: one region, the default shape's, at index 0, so the
    // first region a test adds gets index 1.
    void SetUp() override
    {
        SelectionTest::SetUp();
        // The open library's collection and default shape, as a load leaves them (no device).
        ASSERT_TRUE(editor->AttachLibraryShapes(gmr_editor::shape_target_library, library));
        ASSERT_EQ(Collection().count, 1u);
    }

    // A shape of `frames` 4 x 4 frames in the collection, the editor's list and the library,
    // under `hash`; its first region.
    kiln_atlas_region *AddShape(uint64_t hash, uint32_t frames, const char *name)
    {
        // The frames lie side by side in one row, so four frames make a 16 x 4 sheet. The low byte
        // of the hash becomes the red value, which lets a test recognise a shape's bitmap after it
        // has moved.
        Pixels sheet = Solid(4 * frames, 4, (uint8_t)hash);
        kiln_atlas_region *region =
            frames > 1 ? kiln_AddImageCollectionAnimation(&Collection(), sheet.data(), sheet.size(), 4 * frames, 4, 4, 4,
                                                          frames, gmr_editor::kFormatR8G8B8A8Unorm)
                       : kiln_AddImageCollectionPixels(&Collection(), sheet.data(), sheet.size(), 4, 4,
                                                       gmr_editor::kFormatR8G8B8A8Unorm);
        // The ASSERT macros return without a value, so a helper that returns a pointer has to use
        // EXPECT.
        EXPECT_NE(region, nullptr);
        const uint8_t bytes[3] = {1, 2, 3};
        if (frames > 1)
            gmr_editor::AddAnimatedShape(&editor->shapes, region, name, bytes, 3, ImVec2(4, 4), 0, frames, 0.0f, hash);
        else
            gmr_editor::AddSingleFrameShape(&editor->shapes, region, name, bytes, 3, ImVec2(4, 4), 0, hash);
        gmr_image_data record;
        // Zeroes the fields that are not set below, so that no test depends on leftover stack
        // bytes. The cast to void * keeps compilers from warning about memset on a class type.
        memset((void *)&record, 0, sizeof(record));
        // The record and the editor's Shape point at the same region, so a removal that moves
        // regions has to correct both pointers.
        record.image = region;
        record.name.set(name);
        record.image_hash = hash;
        record.width = record.height = 4.0f;
        record.frame_count = (float)frames;
        EXPECT_NE(library->shapes.insert(hash, record), nullptr);
        return region;
    }

    uint64_t ImageHashOf(const gmr_effect_descriptor *item) { return gmr_GetEmitterProperties(item)->image_hash; }
    void UseShape(gmr_effect_descriptor *item, uint64_t hash) { gmr_GetEmitterProperties(item)->image_hash = hash; }
    // Pointer subtraction gives the index, which is only meaningful for a pointer into this
    // collection's region array.
    uint32_t RegionIndex(const void *region) { return (uint32_t)((const kiln_atlas_region *)region - Collection().regions); }
};

//-----------------------------------------------------------------------------
// Imported shapes
//-----------------------------------------------------------------------------

TEST_F(ShapeListTest, AnImportIsStoredAsItsPngAndTheSameImageTwiceIsOneUpdatedShape)
{
    Pixels pixels = Solid(6, 3, 90);
    // The import reads its pixels from here, not from the region it is given. That is why two
    // different regions can stand for the same image below.
    editor->import_bitmap = Describe(pixels, 6, 3);
    Pixels sheet = Solid(6, 3, 90);
    // Equal pixels still get a region each. The test needs two: `first` is refused once it is
    // listed, while `second` is accepted as an update.
    kiln_atlas_region *first = kiln_AddImageCollectionPixels(&Collection(), sheet.data(), sheet.size(), 6, 3,
                                                             gmr_editor::kFormatR8G8B8A8Unorm);
    kiln_atlas_region *second = kiln_AddImageCollectionPixels(&Collection(), sheet.data(), sheet.size(), 6, 3,
                                                              gmr_editor::kFormatR8G8B8A8Unorm);

    // The returned hash is the shape's key in the list. Zero is kept for a refused import, so a
    // stored shape must have another value.
    const uint64_t hash = editor->AddImportedSingleShape(first, "/art/glow.png", ImVec2(6, 3), 0);
    ASSERT_NE(hash, 0u);
    ASSERT_EQ(editor->shapes.size(), 2u);
    Shape *shape = editor->shapes.get(hash);
    // The key is the hash of the stored PNG bytes with seed 0. Importing the same pixels again
    // gives the same bytes, so the same key, and finds the existing shape.
    EXPECT_EQ(hash, kiln_Hash(shape->image_bytes.data, shape->image_bytes.size, 0));
    EXPECT_STREQ(shape->name.data, "glow.png");
    // The stored bytes decode back to the very pixels imported.
    int width = 0, height = 0, channels = 0;
    stbi_uc *decoded = stbi_load_from_memory((const stbi_uc *)shape->image_bytes.data, (int)shape->image_bytes.size,
                                             &width, &height, &channels, 4);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(width, 6);
    EXPECT_EQ(height, 3);
    // The 18 pixels have alpha values 0 to 221 in steps of 13, all different, so lost alpha or
    // reordered rows would fail this comparison. Fully transparent pixels must keep their colour
    // too, since the first pixel has alpha 0.
    EXPECT_EQ(memcmp(decoded, pixels.data(), pixels.size()), 0);
    stbi_image_free(decoded);

    // A region already listed is refused, whatever the image.
    EXPECT_EQ(editor->AddImportedSingleShape(first, "/art/other.png", ImVec2(1, 1), 1), 0u);
    // The same image again updates the one Shape.
    EXPECT_EQ(editor->AddImportedSingleShape(second, "/art/glow.png", ImVec2(3, 3), 1), hash);
    ASSERT_EQ(editor->shapes.size(), 2u);
    // Looked up again after each import rather than relying on the old pointer into the list.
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
    // `pixels` is destroyed when the test body ends, before the fixture's TearDown runs, so the
    // editor must not keep a pointer to it.
    editor->import_bitmap = {}; // the test's own pixels
}

TEST_F(ShapeListTest, AnImportBitmapThatIsNotWholePixelsAddsNothing)
{
    Pixels pixels = Solid(4, 4, 1);
    kiln_atlas_region *region = &Collection().regions[0];
    // A whole 4 x 4 bitmap needs 64 bytes in rows of 16. The second case has only 40 bytes and the
    // third a stride of 8, so reading either as described would go past the data or mix rows.
    const kiln_bitmap cases[] = {
        {},                                                                  // nothing decoded
        [&] { kiln_bitmap b = Describe(pixels, 4, 4); b.size = 40; return b; }(),   // short bytes
        [&] { kiln_bitmap b = Describe(pixels, 4, 4); b.stride = 8; return b; }(),  // rows overlap
    };
    for (const kiln_bitmap &bitmap : cases) {
        editor->import_bitmap = bitmap;
        // The frame layout itself is sound, two 2 x 4 frames in a 4 x 4 image, so the layout gives
        // no ground for refusal. Zero reports that nothing was added.
        EXPECT_EQ(editor->AddImportedAnimatedShape("/a.png", region, 0, 2, ImVec2(2, 4), 0.0f), 0u);
        EXPECT_EQ(editor->shapes.size(), 1u);
    }
    editor->import_bitmap = {};
}

//-----------------------------------------------------------------------------
// Assignment and queries
//-----------------------------------------------------------------------------

TEST_F(ShapeListTest, AssigningAShapeGivesTheEmitterItsRecordHashAndFrames)
{
    AddShape(11, 1, "dot.png");
    AddShape(22, 4, "flame.png");
    // The three values differ so that the result shows its source: 0.5 has to be copied from the
    // list to the record, 0.75 must not be copied, and the 9.0 already in the record has to be
    // cleared.
    editor->shapes.get(22)->frame_value = 0.5f;
    editor->shapes.get(11)->frame_value = 0.75f;
    library->shapes.get(11)->frame_value = 9.0f;

    editor->AssignShapeToEmitter(emitter, *editor->shapes.get(22));
    // The emitter points at the library's record, not at the editor's Shape, and the hash is
    // stored beside it. The pointer can be found again from the hash when records move.
    EXPECT_EQ(emitter->shape, library->shapes.get(22));
    EXPECT_EQ(ImageHashOf(emitter), 22u);
    EXPECT_EQ(library->shapes.get(22)->frame_count, 4.0f);
    EXPECT_EQ(library->shapes.get(22)->frame_value, 0.5f);
    // Both entries have to be raised by one assignment.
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
    // Names match whole and by case, so "Spark.png" and "spark.pn" are free. The notes name is a
    // pattern: "notes_123.md" is reserved while "notes.md" is not. An empty name does not count as
    // existing, so a caller that wants to refuse it must check for that separately.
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
    // A copy is enough for the query, which has to find users through the effects passed to it.
    Shape shape = *editor->shapes.get(11);
    EXPECT_FALSE(editor->IsShapeInUse(shape, library->effects));

    // Only the hash is set and the ribbon's shape pointer is left alone, so the query must go by
    // the hash.
    UseShape(ribbon, 11);
    EXPECT_TRUE(editor->IsShapeInUse(shape, library->effects));
    gmr_MarkRemoved(ribbon);
    EXPECT_FALSE(editor->IsShapeInUse(shape, library->effects));

    // An emitter of an effect inside a folder.
    gmr_effect_descriptor *glow = inner->children[0];
    UseShape(glow, 11);
    EXPECT_TRUE(editor->IsShapeInUse(shape, library->effects));
    gmr_MarkRemoved(inner);
    EXPECT_FALSE(editor->IsShapeInUse(shape, library->effects));
    // Both removal marks are taken off again before the fixture tears the tree down.
    gmr_UnmarkRemoved(inner);
    gmr_UnmarkRemoved(ribbon);
}

TEST_F(ShapeListTest, ShapeIndexesAreTheWholeFramesBeforeEachRecordAsTheGpuListCountsThem)
{
    // Each count is cut to whole frames: 0.5 gives 0 and 2.7 gives 2. NaN, infinity and negative
    // counts give 0, and 70000 is capped at 65536. The running sum is thus 1, then 5, stays 5 over
    // the next three, becomes 7 after 2.7 and 7 + 65536 = 65543 after the large one.
    const float counts[] = {1.0f, 4.0f, 0.5f, std::nanf(""), std::numeric_limits<float>::infinity(), 2.7f, 70000.0f,
                            -3.0f, 1.0f};
    const uint32_t firsts[] = {0, 1, 5, 5, 5, 5, 7, 65543, 65543};
    gmr_vector<gmr_image_data> images{};
    for (float count : counts) {
        gmr_image_data image;
        memset((void *)&image, 0, sizeof(image));
        image.frame_count = count;
        // A value that no expected index equals, so a record the function skipped would show.
        image.first_gpu_shape = 12345;
        images.push_back(image);
    }
    gmr_editor::AssignImageShapeIndexes(&images);
    for (uint32_t i = 0; i < images.size(); ++i) EXPECT_EQ(images[i].first_gpu_shape, firsts[i]) << i;

    // The library's own list agrees.
    gmr_effect_library *other = gmr_CreateLibrary();
    // The keys are distinct and inserted in order, so entry i of the library's list corresponds to
    // images[i].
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
    // One default region, two of a and four of b come first, so c starts at 1 + 2 + 4 = 7.
    ASSERT_EQ(RegionIndex(editor->shapes.get(33)->image), 7u);
    // Read before the removal, since afterwards index 7 is past the end of the six regions that
    // remain.
    const uint8_t moved_red = Collection().bitmaps[7].data[0];
    UseShape(emitter, 22);
    UseShape(ribbon, 33);
    // Gives the emitter and the ribbon their record pointers first, so the removal starts from
    // links that it then has to renew.
    gmr_LinkEmitterShapes(library, editor->default_shape_hash);
    editor->selected_effect = effect;
    // Cleared so that the check at the end sees only what the removal sets.
    library->modified = 0;

    editor->pending_shape_deletions.push_back(22);
    // Removing b takes four regions out: the count falls from 10 to 6 and c's first region goes
    // from 7 to 3. Every pointer into the region array behind b has to drop by four, or it would
    // show another shape's frames or none.
    editor->RemoveDeletedShapes();

    EXPECT_EQ(editor->pending_shape_deletions.size(), 0u);
    EXPECT_EQ(Collection().count, 6u);
    EXPECT_EQ(editor->shapes.size(), 3u);
    EXPECT_FALSE(gmr_HasShape(library, 22));
    Shape *c = editor->shapes.get(33);
    EXPECT_EQ(RegionIndex(c->image), 3u);
    // Both pointers of an animated shape have to move together, because each refers to the same
    // first region.
    EXPECT_EQ(c->animated_image, c->image);
    EXPECT_EQ(RegionIndex(library->shapes.get(33)->image), 3u);
    // The bitmaps run parallel to the regions and must be moved by the same distance, otherwise
    // region 3 would be paired with b's pixels.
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
    // The selected effect has to be flagged as well. Masking tests this one bit and leaves the
    // others free to have any value.
    EXPECT_EQ(library->animation_settings[effect->animation_settings].animation_flags & 4u, 4u);
}

TEST_F(ShapeListTest, TheDefaultShapeAndUnknownHashesLeaveTheListAlone)
{
    AddShape(11, 1, "a.png");
    // Both entries must leave the queue although neither removes a shape. An entry that stayed
    // would be tried again on each later call.
    editor->pending_shape_deletions.push_back(editor->default_shape_hash);
    editor->pending_shape_deletions.push_back(999); // listed nowhere
    editor->RemoveDeletedShapes();
    EXPECT_EQ(editor->pending_shape_deletions.size(), 0u);
    EXPECT_EQ(editor->shapes.size(), 2u);
    EXPECT_EQ(Collection().count, 2u);
    EXPECT_TRUE(gmr_HasShape(library, editor->default_shape_hash));
    // The default shape is what emitters fall back to when their own shape goes, so its region has
    // to stay at index 0.
    EXPECT_EQ(editor->shapes.get(editor->default_shape_hash)->image, &Collection().regions[0]);
}

TEST_F(ShapeListTest, TheQueueWaitsForABakeAndKeepsTheRenameTargetOnItsShape)
{
    AddShape(11, 1, "a.png");
    AddShape(22, 1, "b.png");
    // This pointer refers to an entry of the list itself. Removing the entry in front of it shifts
    // shape 22 down, so the pointer has to be renewed, and the hash below shows whether it still
    // refers to the same shape.
    editor->shape_rename_target = editor->shapes.get(22);
    editor->shape_rename_popup = true;
    editor->pending_shape_deletions.push_back(11);

    // While recording is on, the call must leave both the queue and the list untouched, so that
    // the same request can be carried out by a later call.
    editor->preview_stage_recording = true;
    editor->RemoveDeletedShapes();
    EXPECT_EQ(editor->pending_shape_deletions.size(), 1u);
    EXPECT_EQ(editor->shapes.size(), 3u);

    editor->preview_stage_recording = false;
    editor->RemoveDeletedShapes();
    EXPECT_EQ(editor->shapes.size(), 2u);
    ASSERT_NE(editor->shape_rename_target, nullptr);
    EXPECT_EQ(editor->shape_rename_target->hash, 22u);
    EXPECT_TRUE(editor->shape_rename_popup);

    // Deleting the Shape being renamed closes the modal.
    editor->pending_shape_deletions.push_back(22);
    // With its shape gone the target has to become null, since a pointer left behind would refer
    // to a removed entry.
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

    // The import images are released through the editor, so this happens before the base fixture's
    // own teardown.
    void TearDown() override
    {
        gmr_editor::ReleaseImportImages(*editor);
        ShapeListTest::TearDown();
    }

    // A PNG of `pixels` in the temporary folder; its path.
    std::string WritePng(const char *name, const Pixels &pixels, int width, int height)
    {
        const std::string path = folder.file(name);
        // The last argument is the row stride in bytes, and stb returns 0 when it cannot write the
        // file.
        EXPECT_NE(stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4), 0);
        return path;
    }
    // A 256 x 64 strip is exactly four 64 x 64 frames, which the frame tests build on. It is
    // opened without the request to assign the result to an emitter.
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

    Pixels white(4 * 4 * 4, 255);
    // Alpha runs through 3, 7, 11 and so on while the colours stay 255, so an image counts as
    // white by its colours alone.
    for (size_t i = 3; i < white.size(); i += 4) white[i] = (uint8_t)i;
    EXPECT_TRUE(editor->OpenImportImage(WritePng("white.png", white, 4, 4), true));
    EXPECT_TRUE(editor->import_image_is_white);
    EXPECT_TRUE(editor->import_assign_to_emitter);
}

// The file's name becomes the shape's, so a name the library text cannot carry back is refused too.
// Every refusal names the file, says what is wrong with it and that nothing was added.
TEST_F(ShapeImportTest, ATakenNameOrAFileThatIsNoImageIsRefusedWithTheErrorPopup)
{
    AddShape(11, 1, "taken.png");
    // Writes the bytes as they are, in binary mode, so a broken file reaches the importer
    // unchanged. Only EXPECT is possible in a lambda that returns the path.
    const auto write = [this](const char *name, const std::vector<uint8_t> &bytes) {
        const std::string path = folder.file(name);
        FILE *file = fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file) {
            fwrite(bytes.data(), 1, bytes.size(), file);
            fclose(file);
        }
        return path;
    };
    const std::string text = "not an image at all";
    const std::string png = ReadText(WritePng("whole.png", Solid(2, 2, 1), 2, 2));
    // Two rows of two pixels, stored uncompressed, with one bit of a pixel flipped after the CRCs
    // were written: every code still decodes, to other pixels.
    std::vector<uint8_t> rows(18, 0x40);
    rows[0] = rows[9] = 0; // no filter
    std::vector<uint8_t> flipped = hostile_files::PngOf(2, 2, 8, 6, hostile_files::StoredZlib(rows));
    // 8 bytes of signature, 25 of header chunk, 8 of chunk length and type, 2 of zlib header and 5
    // of stored-block header lead to the first row. Three further on is the blue byte of its first
    // pixel, which turns from 0x40 into 0x44. Only the checksums can reveal that.
    flipped[8 + 25 + 8 + 2 + 5 + 3] ^= 0x04; // past the header and data chunk's start, the stream's and block's headers
    // Taken names are tried with valid images, so it is the name that causes the refusal.
    // "cut.png" keeps 18 bytes: the signature, the first chunk's length and type, and two bytes of
    // the width. "missing.png" is never written.
    const struct {
        std::string path;
        const char *words;
    } cases[] = {
        {WritePng("taken.png", Solid(2, 2, 1), 2, 2), "The library already has a shape by that name"},
        {WritePng("data.txt", Solid(2, 2, 1), 2, 2), "The library already has a shape by that name"},
        {write("broken.png", std::vector<uint8_t>(text.begin(), text.end())), "is not an image the editor can read"},
        {write("cut.png", std::vector<uint8_t>(png.begin(), png.begin() + 18)), "was probably cut off"},
        {write("flipped.png", flipped), "The image's data is damaged"},
        {folder.file("missing.png"), "The file is missing, or it could not be read"},
        {WritePng("spark,2.png", Solid(2, 2, 1), 2, 2), "cannot hold a comma or a line break"},
        {WritePng("two\nlines.png", Solid(2, 2, 1), 2, 2), "cannot hold a comma or a line break"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Reset for each case, because a flag left by the previous refusal would make this one
        // pass.
        editor->error_pending = false;
        EXPECT_FALSE(editor->OpenImportImage(c.path, false));
        EXPECT_TRUE(editor->error_pending);
        // The message has to quote the bare file name as well as give the full path, so the part
        // after the last slash is cut out here.
        const std::string name = c.path.substr(c.path.find_last_of('/') + 1);
        for (const std::string &part : {"\"" + name + "\"", std::string(c.words), std::string("Nothing was added"),
                                       "File: " + c.path})
            EXPECT_NE(editor->error_message.find(part), std::string::npos) << part << " in " << editor->error_message;
        // A refusal must leave neither an open import window nor a bitmap that a later
        // confirmation could pick up.
        EXPECT_FALSE(editor->import_shape_popup);
        EXPECT_EQ(editor->import_bitmap.data, nullptr);
    }
}

// A header of a few bytes claiming 23170 x 23170 pixels once cost 4.7 GB and seconds to decode before its size
// was looked at: its header is read first and the import refused, naming the file and the sizes.
TEST_F(ShapeImportTest, AnImageWhoseHeaderClaimsTooMuchIsRefusedBeforeItIsDecoded)
{
    editor->max_image_size = 64;
    // As RGBA the first claim needs 23170 x 23170 x 4 = 2147395600 bytes, just below 2^31, so a
    // check for signed 32-bit overflow alone would let it pass. The second is over the limit of 64
    // by one pixel on one side only, which must be enough.
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        uint32_t width, height;
    } cases[] = {
        {"huge.png", hostile_files::PngClaim(23170, 23170, 64), 23170, 23170},
        {"wide.jpg", hostile_files::JpegHeader(65, 1), 65, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(c.name);
        FILE *file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(c.bytes.data(), 1, c.bytes.size(), file);
        fclose(file);
        editor->error_pending = false;
        EXPECT_FALSE(editor->OpenImportImage(path, false));
        EXPECT_TRUE(editor->error_pending);
        // Comparing the whole text shows that the sizes reported are those claimed in the header,
        // even though no pixels were decoded.
        EXPECT_EQ(editor->error_message, gmr_editor::ImageTooLargeText(path, c.width, c.height, 64));
        EXPECT_NE(editor->error_message.find(path), std::string::npos);
        EXPECT_FALSE(editor->import_shape_popup);
        EXPECT_EQ(editor->import_bitmap.data, nullptr);
    }
    // At the limit the image opens.
    EXPECT_TRUE(editor->OpenImportImage(WritePng("edge.png", Solid(64, 2, 9), 64, 2), false));
}

TEST_F(ShapeImportTest, FrameControlsKeepSidesAndCountWithinTheImage)
{
    OpenSheet();
    // 64 x 64 frames of the 256 x 64 strip: four.
    editor->import_frame_width = 64;
    // Recomputes the count from the frame size: 256 / 64 columns times 64 / 64 rows gives 4.
    gmr_editor::ImportFrameSizeChanged(*editor);
    EXPECT_EQ(editor->import_frame_count, 4u);
    EXPECT_FALSE(gmr_editor::ImportLayoutTooLarge(*editor));
    editor->import_frame_count *= 2;
    // The clamp bounds the count without looking at the layout. Eight frames pass it although the
    // strip holds four, so the layout has to be checked separately.
    gmr_editor::ClampImportFrames(*editor);
    EXPECT_TRUE(gmr_editor::ImportLayoutTooLarge(*editor));

    // Halving sides of 1 gives 0: the count is taken over sides of 1, never a division by zero.
    editor->import_frame_width = 1 / 2;
    editor->import_frame_height = 1 / 2;
    gmr_editor::ImportFrameSizeChanged(*editor);
    EXPECT_EQ(editor->import_frame_width, 1);
    EXPECT_EQ(editor->import_frame_height, 1);
    EXPECT_EQ(editor->import_frame_count, 256u * 64u);

    // The count is held between 1 and 256. The pairs lie on both sides of the upper bound, and 0
    // is raised to 1 so that an import has at least one frame.
    const struct {
        uint32_t count, expected;
    } counts[] = {{512, 256}, {257, 256}, {256, 256}, {0, 1}, {3, 3}};
    for (const auto &c : counts) {
        editor->import_frame_count = c.count;
        gmr_editor::ClampImportFrames(*editor);
        EXPECT_EQ(editor->import_frame_count, c.expected) << c.count;
    }
    editor->import_frame_width = 1000;
    editor->import_frame_height = 65;
    // Each side is limited by the image's own: 1000 falls to the width of 256, and 65 to the
    // height of 64.
    gmr_editor::ClampImportFrameSize(*editor);
    EXPECT_EQ(editor->import_frame_width, 256);
    EXPECT_EQ(editor->import_frame_height, 64);
}

TEST_F(ShapeImportTest, ScalingResizesTheImageAndItsFramesAndSaysSo)
{
    EXPECT_TRUE(editor->OpenImportImage(WritePng("wide.png", Solid(100, 50, 30), 100, 50), false));
    // Only the width is changed, so the frame height is still the image's 50. At a scale of 1.5
    // the frame goes from 50 x 50 to 75 x 75 and the image from 100 x 50 to 150 x 75, so two
    // frames still fit side by side.
    editor->import_frame_width = 50;
    editor->import_scale = 1.5f;
    ASSERT_TRUE(gmr_editor::ScaleImportImage(*editor));
    EXPECT_EQ(editor->import_bitmap.width, 150u);
    EXPECT_EQ(editor->import_bitmap.height, 75u);
    EXPECT_EQ(editor->import_bitmap.data[0], 30);
    EXPECT_EQ(editor->import_frame_width, 75);
    EXPECT_EQ(editor->import_frame_height, 75);
    // The scale goes back to 1 because the bitmap now has the new size. Keeping 1.5 would enlarge
    // it once more on the next call.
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
    // Stands in for the confirmation in the import window. AddImportedShape acts on this flag and
    // clears it, so one confirmation adds one shape.
    editor->import_confirmed = true;
    editor->selected_effect = effect;
    editor->selected_emitter = emitter;

    editor->AddImportedShape();
    EXPECT_FALSE(editor->import_confirmed);
    EXPECT_FALSE(editor->import_shape_popup);
    EXPECT_FALSE(editor->error_pending);
    // The default region and the four frames, so the first frame is at index 1, where the new
    // shape and its library record have to point.
    EXPECT_EQ(Collection().count, 5u);
    ASSERT_EQ(editor->shapes.size(), 2u);
    // Entry 0 is the default shape and the import is appended after it.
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
    // The emitter has to point at the record inside the library, with the matching hash. With only
    // one of the two set, relinking or drawing would use another shape.
    EXPECT_EQ(emitter->shape, record);
    EXPECT_EQ(ImageHashOf(emitter), shape.hash);
    EXPECT_EQ(gmr_GetGPUShapeCount(library->gpu_shapes), 5u);
    EXPECT_EQ(library->animation_settings[effect->animation_settings].animation_flags & 4u, 4u);
}

TEST_F(ShapeImportTest, AFrameTooLargeForTheDeviceOrAFullCollectionAddsNothing)
{
    OpenSheet();
    // The sheet is still one frame of 256 x 64. It is the frame with its margin that is measured,
    // so a limit above 256 can still refuse it.
    editor->max_image_size = 300; // 64 + the atlas margin fits, 256 + it does not
    editor->import_confirmed = true;
    editor->AddImportedShape();
    EXPECT_TRUE(editor->error_pending);
    EXPECT_EQ(Collection().count, 1u);
    EXPECT_EQ(editor->shapes.size(), 1u);

    editor->max_image_size = 0;
    editor->error_pending = false;
    // Adds regions until the collection answers with null, so that the count read next is the most
    // it takes.
    while (kiln_AddImageCollectionPixels(&Collection(), editor->import_bitmap.data, editor->import_bitmap.size, 256, 64,
                                         gmr_editor::kFormatR8G8B8A8Unorm)) {
    }
    const uint32_t full = Collection().count;
    editor->import_confirmed = true;
    editor->AddImportedShape();
    EXPECT_TRUE(editor->error_pending);
    // The failure has to leave all three places alone: a shape in the list or the library without
    // a region would have nothing to draw.
    EXPECT_EQ(Collection().count, full);
    EXPECT_EQ(editor->shapes.size(), 1u);
    EXPECT_EQ(library->shapes.size(), 1u);
}

//-----------------------------------------------------------------------------
// The Shapes window, headless
//-----------------------------------------------------------------------------

// The window drawn in a host window of its own each frame, driven with the mouse and keys at
// the rectangles its items were drawn at. "spark.png" has one frame, "flame.png" four; the
// selected emitter uses "spark.png".
class ShapesWindowTest : public ShapeListTest
{
protected:
    static constexpr uint64_t kSpark = 11, kFlame = 22, kSmoke = 33;
    // Copied when the fixture object is constructed, before SetUp replaces the seams, so TearDown
    // can put the original ones back.
    gmr_editor::TestSeams saved = gmr_editor::test_seams;
    std::vector<std::pair<std::string, const Shape *>> preset_menus; // which menu was told which shape

    void SetUp() override
    {
        ShapeListTest::SetUp();
        AddShape(kSpark, 1, "spark.png");
        AddShape(kFlame, 4, "flame.png");
        editor->AssignShapeToEmitter(emitter, *editor->shapes.get(kSpark));
        ImGuiIO &io = ImGui::GetIO();
        // ImGui looks up its own keys through this map. Without these entries Enter and Backspace
        // would not reach the text field.
        io.KeyMap[ImGuiKey_Enter] = gmr_editor::Key_Enter;
        io.KeyMap[ImGuiKey_Backspace] = gmr_editor::Key_Backspace;
        gmr_editor::EnableItemRegistry(true);
        // The preset menus belong to the preset library: here they only say what they were told.
        static ShapesWindowTest *self;
        // The lambdas below capture nothing and reach the fixture through this static pointer. It
        // is set for each test because gtest builds a new fixture object every time.
        self = this;
        gmr_editor::test_seams.draw_preset_effect_menu = [](gmr_editor::Editor &, const Shape *shape) {
            self->preset_menus.emplace_back("effect", shape);
        };
        gmr_editor::test_seams.draw_preset_emitter_menu = [](gmr_editor::Editor &, const Shape *shape) {
            self->preset_menus.emplace_back("emitter", shape);
        };
        // Fills the item registry, so that the first Hover or Click of a test finds its rectangle.
        Draw(2);
    }
    void TearDown() override
    {
        // The replaced seams use a pointer to this fixture, so they have to be gone before the
        // object is.
        gmr_editor::test_seams = saved;
        gmr_editor::EnableItemRegistry(false);
        ShapeListTest::TearDown();
    }

    // The effect is selected first and the emitter set afterwards, so the emitter given here is
    // the one that stays. Null selects the effect alone. A failed ASSERT leaves only this helper,
    // not the test that called it.
    void Select(gmr_effect_descriptor *item)
    {
        ASSERT_TRUE(editor->SelectEffect(effect));
        editor->selected_emitter = item;
    }
    void Draw(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) {
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 600));
            // The fixed position and size, with no saved settings, keep the layout the same on
            // every run.
            ImGui::Begin("Shapes host", nullptr, ImGuiWindowFlags_NoSavedSettings);
            editor->DrawShapesWindow(false);
            ImGui::End();
            ImGui::Render();
            ImGuiIO &io = ImGui::GetIO();
            // Keys are released after each frame, so a key set by Press is down for one frame only
            // and does not repeat.
            for (bool &key : io.KeysDown) key = false;
        }
    }
    static std::string Thumbnail(const char *name) { return std::string("shapes.thumbnail:") + name; }
    // Moves the mouse onto a noted item, letting a popup that just appeared settle first.
    void Hover(const std::string &label)
    {
        // The item is settled when its centre is the same before and after two frames. An exact
        // comparison works because an unmoved rectangle gives the same floats. If it moved, the
        // mouse follows it, at most four times.
        for (int tries = 0; tries < 4; ++tries) {
            ImVec2 min, max;
            ASSERT_TRUE(gmr_editor::FindItemRect(label.c_str(), &min, &max)) << label;
            const ImVec2 centre((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
            ImGui::GetIO().MousePos = centre;
            Draw(2);
            ASSERT_TRUE(gmr_editor::FindItemRect(label.c_str(), &min, &max)) << label;
            if (centre.x == (min.x + max.x) * 0.5f && centre.y == (min.y + max.y) * 0.5f) return;
        }
    }
    // Press and release are drawn in separate frames, because ImGui recognises a click by the
    // change of the button between frames. Button 1 is the right one.
    void Click(const std::string &label, int button = 0)
    {
        Hover(label);
        ImGui::GetIO().MouseDown[button] = true;
        Draw();
        ImGui::GetIO().MouseDown[button] = false;
        Draw();
    }
    // A right click on the thumbnail, then a left click on the menu's item.
    void ChooseFromMenu(const char *shape, const char *item)
    {
        Click(Thumbnail(shape), 1);
        Click(item);
        Draw();
    }
    // The characters wait in ImGui's input queue and reach the focused field in the next frame, so
    // one frame has to be drawn.
    void Type(const char *text)
    {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        Draw();
    }
    void Press(gmr_editor::Key key)
    {
        ImGui::GetIO().KeysDown[key] = true;
        Draw(2);
    }
    static bool RenameOpen()
    {
        // ImGui lists a popup here as soon as it is requested, but its window stays null until it
        // is first drawn, hence the test before the name is read.
        for (const ImGuiPopupData &popup : ImGui::GetCurrentContext()->OpenPopupStack)
            if (popup.Window && strcmp(popup.Window->Name, "Rename Shape") == 0) return true;
        return false;
    }
    // Opens "Rename Shape" on the shape, empties the field and types `name`.
    void StartRename(const char *shape, const char *name)
    {
        ChooseFromMenu(shape, "Rename##renameshape");
        Draw(2);
        ASSERT_TRUE(RenameOpen());
        // Twelve presses are more than the nine characters of "flame.png", and Backspace in an
        // empty field does nothing.
        for (int i = 0; i < 12; ++i) Press(gmr_editor::Key_Backspace);
        Type(name);
    }
    std::vector<uint64_t> Queued()
    {
        return std::vector<uint64_t>(editor->pending_shape_deletions.begin(), editor->pending_shape_deletions.end());
    }
};

TEST_F(ShapesWindowTest, AClickGivesTheSelectedEmitterTheShapeAsOneChangeOfItsImageAndFrames)
{
    Select(emitter);
    // Gives the effect's history a starting state, so that Undo has something to return to after
    // the first click.
    editor->RecordInitialRevision(effect);
    gmr_editor::ItemEditorState *history = StateOf(effect);
    ASSERT_NE(history, nullptr);
    const uint32_t entries = history->entries.current_size;
    library->modified = 0;

    Click(Thumbnail("flame.png"));
    EXPECT_EQ(ImageHashOf(emitter), kFlame);
    EXPECT_EQ(emitter->shape, library->shapes.get(kFlame));
    // Frames are counted from 0, so the last one is the frame count less one.
    EXPECT_EQ(emitter->image_end_frame, 3.0f) << "the last of four frames";
    EXPECT_EQ(library->modified, 1);
    // Fetched again after the click, since recording the change may have moved the state.
    history = StateOf(effect);
    ASSERT_EQ(history->entries.current_size, entries + 1) << "one change for the click";
    const gmr_editor::HistoryEntry &entry = history->entries[history->entries.current_size - 1];
    EXPECT_EQ(entry.item, emitter);
    // The length is bounded by the buffer's size, so the text is read correctly whether or not a
    // terminator ends it.
    const std::string changes(entry.changes.data, strnlen(entry.changes.data, entry.changes.size));
    // The line break is part of the search, so a longer number beginning with 22 would not match.
    EXPECT_NE(changes.find("image_hash=22\n"), std::string::npos) << changes;
    EXPECT_NE(changes.find("image_start_frame="), std::string::npos) << changes;
    EXPECT_NE(changes.find("image_end_frame=3"), std::string::npos) << changes;
    EXPECT_NE(std::string(entry.description.data).find("image changed to flame.png."), std::string::npos)
        << entry.description.data;

    // Undo and redo move the image, its frames and the shape the emitter draws together.
    editor->Undo();
    EXPECT_EQ(ImageHashOf(emitter), kSpark);
    EXPECT_EQ(emitter->shape, library->shapes.get(kSpark));
    EXPECT_EQ(emitter->image_end_frame, 0.0f);
    editor->Redo();
    EXPECT_EQ(ImageHashOf(emitter), kFlame);
    EXPECT_EQ(emitter->shape, library->shapes.get(kFlame));
    EXPECT_EQ(emitter->image_end_frame, 3.0f);

    // A one-frame shape ends at frame 0.
    Select(emitter); // a restore leaves the effect selected, not the emitter
    Click(Thumbnail("spark.png"));
    EXPECT_EQ(ImageHashOf(emitter), kSpark);
    EXPECT_EQ(emitter->image_end_frame, 0.0f);
    // One entry for each of the two clicks: undo and redo move through the history without adding
    // to it.
    EXPECT_EQ(StateOf(effect)->entries.current_size, entries + 2);

    // With no emitter the selected ribbon takes it; with neither nothing changes.
    Select(nullptr);
    editor->selected_ribbon = ribbon;
    Click(Thumbnail("flame.png"));
    EXPECT_EQ(ImageHashOf(ribbon), kFlame);
    editor->selected_ribbon = nullptr;
    // With nothing selected the click must not reach the item chosen last, so the ribbon keeps the
    // flame and the emitter the spark.
    Click(Thumbnail("spark.png"));
    EXPECT_EQ(ImageHashOf(ribbon), kFlame);
    EXPECT_EQ(ImageHashOf(emitter), kSpark);
}

TEST_F(ShapesWindowTest, TheMenuQueuesDeletionsButNeverTheDefaultShape)
{
    AddShape(kSmoke, 1, "smoke.png");
    // Draws the new thumbnail once, so that its rectangle is known before it is clicked.
    Draw();
    ChooseFromMenu("flame.png", "Delete Shape");
    EXPECT_EQ(Queued(), std::vector<uint64_t>{kFlame});

    // The default shape's item is disabled.
    editor->pending_shape_deletions.resize(0);
    ChooseFromMenu(editor->shapes.get(editor->default_shape_hash)->name.data, "Delete Shape");
    EXPECT_TRUE(Queued().empty());

    // Every shape no emitter uses, except the default shape.
    ChooseFromMenu("spark.png", "Clear Unused Shapes");
    // The spark is missing although its own menu was used, because the selected emitter has it.
    // The others come in the order of the list.
    EXPECT_EQ(Queued(), (std::vector<uint64_t>{kFlame, kSmoke}));

    // With only the default shape unused the item is disabled.
    editor->pending_shape_deletions.resize(0);
    // The ribbon and an emitter of another effect take the last two unused shapes, so the search
    // has to look beyond the selected effect.
    editor->AssignShapeToEmitter(ribbon, *editor->shapes.get(kFlame));
    gmr_GetEmitterProperties(second->children[0])->image_hash = kSmoke;
    ChooseFromMenu("spark.png", "Clear Unused Shapes");
    EXPECT_TRUE(Queued().empty());
}

TEST_F(ShapesWindowTest, ThePresetMenusAreToldTheShapeAndAddEmitterNeedsAnEffect)
{
    using Told = std::pair<std::string, const Shape *>;
    // Compares addresses, so a menu has to be given the list's own entry and not a copy of it.
    const auto told = [&](const char *menu, uint64_t hash) {
        return std::find(preset_menus.begin(), preset_menus.end(), Told(menu, editor->shapes.get(hash))) != preset_menus.end();
    };
    editor->preset_library = gmr_CreateLibrary(); // an empty one: the menus only need one loaded
    // No effect is selected: "Add Emitter" stays shut.
    Click(Thumbnail("flame.png"), 1);
    Hover("Add Emitter");
    for (const Told &menu : preset_menus) EXPECT_NE(menu.first, "emitter");
    // The same menu's other submenu does open, which shows that hovering works and that the
    // silence before it came from the missing effect.
    Hover("Add New Effect to Library");
    EXPECT_TRUE(told("effect", kFlame));

    // Each thumbnail's menu hands on its own shape.
    Select(emitter);
    // Earlier entries would otherwise answer for this thumbnail, since the record grows through
    // the whole test.
    preset_menus.clear();
    Click(Thumbnail("spark.png"), 1);
    Hover("Add Emitter");
    EXPECT_TRUE(told("emitter", kSpark));
    EXPECT_FALSE(told("emitter", kFlame));
}

// A disabled preset submenu opens on nothing and its tooltip says why: no preset library, or for
// "Add Emitter" no selected effect. An enabled one shows no tooltip.
TEST_F(ShapesWindowTest, PresetMenusThatCannotAddAnythingAreDisabledAndSayWhy)
{
    struct Case {
        const char *what;
        bool presets, effect_selected;
        const char *menu;
        const char *tooltip; // null: the menu is enabled
    };
    const Case cases[] = {
        {"no presets, effect menu", false, true, "Add New Effect to Library", gmr_editor::kNoPresetLibraryTooltip},
        {"no presets, emitter menu", false, true, "Add Emitter", gmr_editor::kNoPresetLibraryTooltip},
        {"no effect, emitter menu", true, false, "Add Emitter", gmr_editor::kPresetEmitterNeedsEffectTooltip},
        {"presets, effect menu", true, false, "Add New Effect to Library", nullptr},
        {"presets and an effect, emitter menu", true, true, "Add Emitter", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from whatever the previous one left, so the preset library is created
        // or freed only when its presence has to change.
        if (c.presets && !editor->preset_library) editor->preset_library = gmr_CreateLibrary();
        if (!c.presets && editor->preset_library) {
            gmr_FreeLibrary(editor->preset_library);
            editor->preset_library = nullptr;
        }
        if (c.effect_selected) {
            Select(emitter);
        } else {
            editor->selected_effect = nullptr;
            editor->selected_emitter = nullptr;
        }
        preset_menus.clear();
        Click(Thumbnail("flame.png"), 1);
        Hover(c.menu);
        Draw(2);
        // This is the name ImGui gives its first tooltip window. The window object outlives the
        // tooltip, so only Active tells whether it is shown in this frame.
        const ImGuiWindow *tooltip = ImGui::FindWindowByName("##Tooltip_00");
        const bool shown = tooltip && tooltip->Active;
        if (!c.tooltip) {
            EXPECT_FALSE(shown);
            EXPECT_FALSE(preset_menus.empty()) << "an enabled menu opens";
        } else {
            EXPECT_TRUE(preset_menus.empty()) << "a disabled menu stays shut";
            ASSERT_TRUE(shown);
            // The tooltip is one unwrapped line of exactly its text.
            EXPECT_FLOAT_EQ(tooltip->ContentSize.x, ImGui::CalcTextSize(c.tooltip).x);
        }
        // Away from the menu, which closes it for the next case.
        ImGui::GetIO().MousePos = ImVec2(-100.0f, -100.0f);
        ImGui::GetIO().MouseDown[0] = true;
        Draw();
        ImGui::GetIO().MouseDown[0] = false;
        Draw(2);
    }
}

TEST_F(ShapesWindowTest, RenameRefusesTakenReservedAndEmptyNamesAndAppliesAGoodOne)
{
    const Shape *flame = editor->shapes.get(kFlame);
    // Kept as a copy, because a pointer to the name would follow any change and the comparison at
    // the end would prove nothing.
    const std::string id_name = flame->id_name.data;
    // A comma would split the name in the library text's shapes line.
    for (const char *refused : {"spark.png", "data.txt", "notes_7.md", "", "fire,2.png", ",fire.png"}) {
        SCOPED_TRACE(refused);
        StartRename("flame.png", refused);
        // Cleared after the dialog has opened, so the check below sees only what Enter does.
        library->modified = 0;
        Press(gmr_editor::Key_Enter);
        Draw();
        EXPECT_TRUE(RenameOpen()) << "Enter does nothing";
        EXPECT_STREQ(flame->name.data, "flame.png");
        EXPECT_EQ(library->modified, 0);
        // The field keeps the keys: the name can be mended in place.
        Type("x");
        // The refused name with "x" after it shows that the text was kept and that the field still
        // had the keyboard focus.
        EXPECT_STREQ(editor->shape_rename_buffer.data, (std::string(refused) + "x").c_str());
        // The request stays up for two frames and is lowered again by the test. Left on, it would
        // close the dialog that the next round opens.
        editor->close_popups_request = true;
        Draw(2);
        editor->close_popups_request = false;
        EXPECT_FALSE(RenameOpen()) << "the close-popups request closes it";
    }
    EXPECT_TRUE(editor->notifications.empty());

    // Its own name closes the modal without a notification.
    StartRename("flame.png", "flame.png");
    // The name is found in the list, but on the very shape being renamed, so it must not count as
    // taken. The library is still marked as modified.
    Press(gmr_editor::Key_Enter);
    EXPECT_FALSE(RenameOpen());
    EXPECT_TRUE(editor->notifications.empty());
    EXPECT_EQ(library->modified, 1);

    library->modified = 0;
    StartRename("flame.png", "fire.png");
    Press(gmr_editor::Key_Enter);
    EXPECT_FALSE(RenameOpen());
    // The pointer fetched at the start still serves, since a rename changes the entry in place and
    // keeps its key.
    EXPECT_STREQ(flame->name.data, "fire.png");
    EXPECT_EQ(flame->id_name.data, id_name) << "the id stays";
    EXPECT_STREQ(library->shapes.get(kFlame)->name.data, "flame.png") << "the library's record keeps its name";
    EXPECT_EQ(library->modified, 1);
    ASSERT_EQ(editor->notifications.size(), 1u);
    EXPECT_STREQ(editor->notifications[0].title.data, "Shape renamed");
    // An empty body may have no buffer at all, and EXPECT_STREQ treats null and "" as different,
    // so null is replaced first.
    EXPECT_STREQ(editor->notifications[0].body.data ? editor->notifications[0].body.data : "", "");
}

} // namespace

// Bringing a new image into the shapes library: the file picked and decoded, the Import Shape
// modal's frame layout and scale, and the shape added to the atlas, the list and the library.
//
// Index
//   [SECTION] Choosing and decoding an image
//   [SECTION] Frame layout
//   [SECTION] Adding the imported shape

#include "render/shape_import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <stb_image_resize.h>

#include "editor/files/folders.h"
#include "editor/files/library_save.h"
#include "render/particle_renderer.h"
#include "render/shape_library.h"
#include "editor/shell/stage_guard.h"

namespace gmr_editor {

namespace {

// Takes an image file from the file dialog to a shape in the library. OpenImportImage vets the
// name and the bytes, then decodes into `import_bitmap` and opens the modal with one frame over
// the whole image. While the modal is open, the frame and scale functions change that shared
// import state on the editor. AddImportedShape then puts the pixels into the preview's collection,
// lists the shape, writes the library record and rebuilds the atlas. It leaves the decoded bitmap
// and the previews allocated until ReleaseImportImages or the next import frees them.
constexpr uint32_t kPreviewImageFlags = KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_SAMPLED | KILN_IMAGE_TRANSFER_DST;
constexpr uint32_t kAtlasBinding = 3;
// The atlas keeps this much room around its largest bitmap.
constexpr uint32_t kAtlasMargin = 256;

void ShowError(Editor &editor, const char *text)
{
    editor.error_message = text;
    editor.error_pending = true;
}

} // namespace

namespace {

// The plain words for each refusal, in the order of ShapeImportRefusal.
constexpr const char *kShapeRefusalWords[] = {
    "The library already has a shape by that name: rename the image file to import it as another shape.", // name_taken
    "A shape's name cannot hold a comma or a line break: rename the image file to import it.", // name_unusable
    "The file is missing, or it could not be read: check that it exists and that you may read it.", // unreadable
    "The file is not an image the editor can read (PNG or JPEG), or it is damaged.", // not_an_image
    "The image's header is incomplete: the file was probably cut off while it was written or copied.", // header_cut
    "The image's header claims more pixels than the file holds: the file was probably cut off while it was "
    "written or copied.", // past_its_bytes
    "The image is a progressive JPEG too large to decode: its decoding would take far more memory than its "
    "file's size allows. Save it as a baseline JPEG or a PNG to import it.", // progressive_too_large
    "The image's data is damaged, so its pixels could not be read.", // damaged
    "There is not enough memory to hold the image's pixels.", // no_memory
};
// Relies on shape_import_no_memory staying the last enumerator. A reason added before it without
// its sentence stops the build, but two sentences in the wrong order would still compile.
static_assert(sizeof(kShapeRefusalWords) / sizeof(kShapeRefusalWords[0]) == shape_import_no_memory + 1);

// A file that begins as a PNG or a JPEG does, whatever follows.
bool BeginsAsAnImage(const std::vector<uint8_t> &file)
{
    static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static const uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
    // The size is compared first, so a file shorter than the signature is never read past its end.
    return (file.size() >= sizeof(kPng) && memcmp(file.data(), kPng, sizeof(kPng)) == 0) ||
           (file.size() >= sizeof(kJpeg) && memcmp(file.data(), kJpeg, sizeof(kJpeg)) == 0);
}

} // namespace

// `reason` indexes the table directly, so it must be one of the enumerators. The short name opens
// the message and the whole path closes it.
std::string ShapeImportRefusedText(const std::string &path, ShapeImportRefusal reason)
{
    const gmr_str256 name = FileNameFromPath(path.c_str());
    return "Could not import \"" + std::string(name.c_str()) + "\" as a particle shape.\n" + kShapeRefusalWords[reason] +
           "\nNothing was added: the library's shapes are as they were.\nFile: " + path;
}

std::string ImageTooLargeText(const std::string &path, uint32_t width, uint32_t height, uint32_t limit)
{
    return "The image \"" + path + "\" is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels: this graphics device takes shapes of at most " + std::to_string(limit) +
           " pixels a side. Scale it down before importing it.";
}

namespace {

// The file's bytes; false when it cannot be read.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *bytes)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) return false;
    uint8_t buffer[1 << 16];
    size_t count;
    while ((count = fread(buffer, 1, sizeof(buffer), file)) > 0) bytes->insert(bytes->end(), buffer, buffer + count);
    // fread gives 0 both at the end of the file and on an error, and ferror tells them apart; it
    // must be asked before the file is closed. An empty file therefore counts as read, with no
    // bytes, and is refused later as not being an image.
    const bool read = !ferror(file);
    fclose(file);
    return read;
}

// The block must come from malloc. Emptying the whole description afterwards leaves no stale
// pointer or size, so a second call finds nothing to free.
void FreeImportBitmap(Editor &editor)
{
    if (editor.import_bitmap.data) free(editor.import_bitmap.data);
    editor.import_bitmap = {};
}

// Takes over `pixels` (malloc'd) as the import bitmap.
void SetImportBitmap(Editor &editor, uint8_t *pixels, uint32_t width, uint32_t height)
{
    // The old block goes first, so `pixels` must not be the block the editor already holds.
    // References to `import_bitmap` describe the new image from here on.
    FreeImportBitmap(editor);
    kiln_bitmap &bitmap = editor.import_bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.channels = bitmap.bytes_per_pixel = 4;
    bitmap.stride = width * 4;
    // Widened before multiplying: 32768 x 32768 x 4 is 2^32, which would wrap to 0 in 32 bits.
    bitmap.size = (uint64_t)width * height * 4;
    bitmap.format = kFormatR8G8B8A8Unorm;
    bitmap.data = pixels;
    // Owned here, freed with free(): the renderer must not free it.
    bitmap.borrowed = 1;
}

void FreePreviewImages(Editor &editor)
{
    for (kiln_image_handle *image : {&editor.import_preview_image, &editor.import_preview_alpha_image}) {
        // A handle that was never set, or whose image failed to be created, is skipped; both
        // handles are emptied either way.
        if (kiln_ResolveHandleIfSet(*image)) kiln_FreeImage(*image);
        *image = {};
    }
}

// The two images the modal shows: the bitmap as it is, and converted to white with alpha.
void UploadPreviewImages(Editor &editor)
{
    // The old previews go before anything can fail, so an early return shows no preview instead of
    // that of an earlier image.
    FreePreviewImages(editor);
    kiln_device *device = editor.render_context ? kiln_GetContextDevice(editor.render_context) : nullptr;
    const kiln_bitmap &source = editor.import_bitmap;
    if (!device || !source.data) return;
    // The conversion writes into the pixels it is given, so it works on a copy. The import bitmap
    // keeps its colours until the user confirms, when AddImportedShape converts it if asked to.
    std::unique_ptr<uint8_t[]> white(new (std::nothrow) uint8_t[source.size]);
    if (!white) return;
    memcpy(white.get(), source.data, source.size);
    // Copies the description only; the next line points it at the copied pixels, or the conversion
    // would change the source.
    kiln_bitmap alpha = source;
    alpha.data = white.get();
    kiln_ConvertBitmapToAlpha(&alpha);

    const void *pixels[2] = {source.data, white.get()};
    kiln_image_handle *images[2] = {&editor.import_preview_image, &editor.import_preview_alpha_image};
    kiln_atlas_region *regions[2] = {&editor.import_preview_region, &editor.import_preview_alpha_region};
    for (int i = 0; i < 2; ++i) {
        kiln_image_info info;
        kiln_CreateImageInfo(&info, source.width, source.height);
        info.format = kFormatR8G8B8A8Unorm;
        info.flags = kPreviewImageFlags;
        *images[i] = kiln_CreateImageWithPixels(device, pixels[i], source.size, &info);
        *regions[i] = kiln_NewAtlasRegion();
        regions[i]->width = source.width;
        regions[i]->height = source.height;
        // An image that could not be created leaves its region without an index, and the other
        // preview is still tried.
        if (!kiln_ResolveHandleIfSet(*images[i])) continue;
        kiln_AcquireImageIndex(device, *images[i], kAtlasBinding);
        kiln_SetAtlasRegionBindlessIndex(regions[i], editor.preview_render_set.sampler_index, *images[i], kAtlasBinding);
    }
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Choosing and decoding an image
//-----------------------------------------------------------------------------

void Editor::LoadShapeImages(bool assign_to_emitter)
{
    FileDialogRequest request;
    request.title = "Load Particle Shape";
    request.default_path = GetDialogFolder();
    request.description = "Image Files (*.png; *.jpg)";
    request.patterns = {"*.png", "*.jpg"};
    request.more_filters = {{"PNG Files (*.png)", {"*.png"}}, {"JPEG Files (*.jpg)", {"*.jpg"}}};
    // The flag is captured by value, so it holds even if the dialog answers after this method has
    // returned. An empty path opens nothing. The dialog's patterns only filter by name: the format
    // is later judged from the file's first bytes.
    OpenFileDialog(request, [assign_to_emitter](Editor &editor, const std::string &path) {
        if (!path.empty()) editor.OpenImportImage(path, assign_to_emitter);
    });
}

// The refusals come before any import field is changed, so a refused file leaves an earlier
// import's bitmap and layout as they were. The name is checked first because that needs no
// reading.
bool Editor::OpenImportImage(const std::string &path, bool assign_to_emitter)
{
    const gmr_str256 name = FileNameFromPath(path.c_str());
    // Returns false itself, so a check can report and leave in one statement.
    const auto refuse = [this, &path](ShapeImportRefusal reason) {
        ShowError(*this, ShapeImportRefusedText(path, reason).c_str());
        return false;
    };
    if (ShapeNameExists(name.data)) return refuse(shape_import_name_taken);
    // The file's name becomes the shape's: one the library text cannot carry would be lost on load.
    if (!ShapeNameFitsText(name.data)) return refuse(shape_import_name_unusable);
    // The header's size first: a few bytes can claim an image of gigabytes, which is refused
    // before anything is allocated for it.
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, &file)) return refuse(shape_import_unreadable);
    const uint32_t limit = ShapeSideLimit(*this);
    uint32_t header_width = 0, header_height = 0;
    const ShapeImageCheck checked = CheckShapeImage(file.data(), file.size(), limit, &header_width, &header_height);
    // Both sides must be known for the message to name them. A header with a zero side is also
    // answered as too large, and falls through to the refusals below.
    if (checked == shape_image_too_large && header_width > 0 && header_height > 0) {
        ShowError(*this, ImageTooLargeText(path, header_width, header_height, limit).c_str());
        return false;
    }
    DecodedPixels decoded;
    if (checked == shape_image_fits) decoded = DecodeShapePixels(file.data(), file.size(), header_width, header_height);
    // Empty both when the check refused the file and no decode was tried, and when a decode was
    // tried and failed.
    if (!decoded) {
        // Too large reaches this point only with a zero side. A file that is just a PNG signature
        // is reported as cut off, while a text file is reported as not an image.
        if (checked == shape_image_unknown || checked == shape_image_too_large)
            return refuse(BeginsAsAnImage(file) ? shape_import_header_cut : shape_import_not_an_image);
        if (checked == shape_image_progressive_too_large) return refuse(shape_import_progressive_too_large);
        return refuse(checked == shape_image_past_its_bytes ? shape_import_past_its_bytes : shape_import_damaged);
    }
    // The decoded block is the system allocator's, as every later resize's is.
    const int32_t width = (int32_t)header_width, height = (int32_t)header_height;
    const uint64_t size = (uint64_t)width * height * 4;
    // Ownership passes from the smart pointer to the import bitmap here; without the release the
    // block would be freed twice.
    uint8_t *pixels = decoded.release();
    SetImportBitmap(*this, pixels, header_width, header_height);

    // Looks at colour and not at alpha, so a pixel of 255, 255, 255, 0 still counts as white. The
    // loop stops at the first pixel of another colour.
    import_image_is_white = true;
    for (uint64_t i = 0; i < size && import_image_is_white; i += 4)
        import_image_is_white = pixels[i] == 255 && pixels[i + 1] == 255 && pixels[i + 2] == 255;
    import_image_path = path;
    UploadPreviewImages(*this);
    // Starts as one frame covering the whole image, which ImportLayoutTooLarge accepts because the
    // areas are equal.
    import_frame_width = width;
    import_frame_height = height;
    import_frame_count = 1;
    import_scale = 1.0f;
    import_shape_popup = true;
    import_assign_to_emitter = assign_to_emitter;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Frame layout
//-----------------------------------------------------------------------------

void ImportFrameSizeChanged(Editor &editor)
{
    // A halved side of 1 is 0: without this the count divides by zero.
    editor.import_frame_width = std::max(editor.import_frame_width, 1);
    editor.import_frame_height = std::max(editor.import_frame_height, 1);
    // Divides areas and drops the fraction: a 256 x 128 image in 64 x 64 frames gives 32768 / 4096
    // = 8. A frame larger than the image gives 0, which ClampImportFrames raises to 1.
    const float frames = ((float)editor.import_bitmap.width * (float)editor.import_bitmap.height) /
                         ((float)editor.import_frame_width * (float)editor.import_frame_height);
    // Converting a float beyond the integer's range is undefined, so such a count is held at the
    // maximum instead.
    editor.import_frame_count = frames >= (float)UINT32_MAX ? UINT32_MAX : (uint32_t)frames;
}

void ClampImportFrames(Editor &editor)
{
    editor.import_frame_count = std::min(editor.import_frame_count, kMaxImportFrames);
    if (editor.import_frame_count == 0) editor.import_frame_count = 1;
    if (editor.import_frame_width <= 0) editor.import_frame_width = 1;
    if (editor.import_frame_height <= 0) editor.import_frame_height = 1;
}

void ClampImportFrameSize(Editor &editor)
{
    // With no image loaded the sides become 0 here; ImportFrameSizeChanged and ClampImportFrames
    // both bring them back to at least 1.
    editor.import_frame_width = std::min(editor.import_frame_width, (int32_t)editor.import_bitmap.width);
    editor.import_frame_height = std::min(editor.import_frame_height, (int32_t)editor.import_bitmap.height);
}

bool ImportLayoutTooLarge(const Editor &editor)
{
    // A negative side counts as 0, because cast to unsigned it would become enormous. For a 64 x
    // 64 image, four 32 x 32 frames need exactly its 4096 pixels and pass, while five need 5120
    // and do not.
    return (uint64_t)editor.import_frame_count * (uint64_t)std::max(editor.import_frame_height, 0) *
               (uint64_t)std::max(editor.import_frame_width, 0) >
           (uint64_t)editor.import_bitmap.width * editor.import_bitmap.height;
}

bool ScaleImportImage(Editor &editor)
{
    const kiln_bitmap &source = editor.import_bitmap;
    if (!source.data) return false;
    // Fractions are dropped: 101 at a scale of 0.5 gives 50, and 3 at 0.25 gives 0, which is
    // refused below.
    const uint32_t width = (uint32_t)((float)source.width * editor.import_scale);
    const uint32_t height = (uint32_t)((float)source.height * editor.import_scale);
    if (width < 1 || height < 1) return false;
    auto *pixels = (uint8_t *)malloc((uint64_t)width * height * 4);
    if (!pixels) return false;
    // Four channels with alpha at index 3, so colours are weighted by their alpha and clear pixels
    // do not bleed into visible edges. The linear setting filters the stored values without an
    // sRGB conversion.
    const int resized = stbir_resize_uint8_generic(source.data, (int)source.width, (int)source.height, (int)source.stride,
                                                   pixels, (int)width, (int)height, (int)width * 4, 4, 3, 0,
                                                   STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr);
    // The result went into a block of its own, so a failed resize leaves the import image intact.
    if (!resized) {
        free(pixels);
        return false;
    }
    // Frees the source pixels, so it must follow the resize; `source` now describes the scaled
    // image.
    SetImportBitmap(editor, pixels, width, height);
    UploadPreviewImages(editor);
    // The sides shrink or grow with the image, and the frame count stays. This needs the scale
    // before it is reset below, and a side may be truncated to 0.
    editor.import_frame_width = (int32_t)((float)editor.import_frame_width * editor.import_scale);
    editor.import_frame_height = (int32_t)((float)editor.import_frame_height * editor.import_scale);
    editor.import_scale = 1.0f;
    editor.AddNotification("", "Image Scaled", "Imported particle shape was scaled to %i x %i", (int)width, (int)height);
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Adding the imported shape
//-----------------------------------------------------------------------------

void Editor::AddImportedShape()
{
    // A bake records on the preview stage over many frames, and a load replaces the library and
    // the collection the shape would join over several: the import waits for their end.
    if (preview_stage_recording || file_job.library_loading.load()) return;
    gmr_effect_library *library = current_library;
    kiln_bitmap &bitmap = import_bitmap;
    // Closes the modal and clears its flags on success and failure alike. The early return above
    // skips it on purpose, so a waiting import keeps its confirmation.
    auto finish = [this] {
        import_shape_popup = false;
        import_assign_to_emitter = false;
        import_confirmed = false;
    };
    if (!library || !bitmap.data || ImportLayoutTooLarge(*this)) {
        finish();
        return;
    }
    const bool many = import_frame_count > 1;
    // A single frame takes the whole image, whatever frame sides were entered.
    const uint32_t frame_width = many ? (uint32_t)import_frame_width : bitmap.width;
    const uint32_t frame_height = many ? (uint32_t)import_frame_height : bitmap.height;
    const uint32_t limit = ShapeSideLimit(*this);
    // With a limit of 4096, a side of 3840 passes and 3841 is refused.
    if (frame_width + kAtlasMargin > limit || frame_height + kAtlasMargin > limit) {
        ShowError(*this, "The shape is too large for this graphics device.");
        finish();
        return;
    }
    // Must come before the pixels are handed to the collection. It changes the import bitmap in
    // place, and `filter` below records the choice in the shape and the library.
    if (import_convert_to_white) kiln_ConvertBitmapToAlpha(&bitmap);

    // The stage's sprite writer reads the records the insert may move.
    StageEditGuard guard(preview_stage);
    kiln_image_collection &collection = preview_render_set.images.shape_collection;
    const uint32_t filter = import_convert_to_white ? 1u : 0u;
    const ImVec2 size((float)frame_width, (float)frame_height);
    kiln_atlas_region *region =
        many ? kiln_AddImageCollectionAnimation(&collection, bitmap.data, bitmap.size, bitmap.width, bitmap.height,
                                                frame_width, frame_height, import_frame_count, kFormatR8G8B8A8Unorm)
             : kiln_AddImageCollectionPixels(&collection, bitmap.data, bitmap.size, bitmap.width, bitmap.height,
                                             kFormatR8G8B8A8Unorm);
    if (!region) {
        ShowError(*this, "The shape could not be added: the shape collection is full.");
        finish();
        return;
    }
    const char *path = import_image_path.c_str();
    // A new Shape may move the list: the rename modal's Shape is found again by hash.
    const uint64_t rename_hash = shape_rename_target ? shape_rename_target->hash : 0;
    const uint64_t hash = many ? AddImportedAnimatedShape(path, region, filter, import_frame_count, size, 0.0f)
                               : AddImportedSingleShape(region, path, size, filter);
    // The old pointer is not used after the insert, only the hash saved before it. A shape no
    // longer listed clears the target.
    if (rename_hash) shape_rename_target = shapes.get_index(rename_hash) != gmr_INVALID ? shapes.get(rename_hash) : nullptr;
    if (hash == 0) {
        // Nothing lists the new regions: they leave the collection again.
        const uint32_t first = (uint32_t)(region - collection.regions);
        // Removes at the same index every time, counting on the following frames to move down into
        // the freed place.
        for (uint32_t k = 0; k < (many ? import_frame_count : 1u); ++k) kiln_RemoveImageCollectionBitmap(&collection, first);
        ShowError(*this, "The shape could not be added.");
        finish();
        return;
    }

    gmr_image_data record;
    memset((void *)&record, 0, sizeof(record));
    record.name.set(FileNameFromPath(path).data);
    record.image = region;
    record.image_hash = hash;
    record.width = size.x;
    record.height = size.y;
    record.frame_count = (float)(many ? import_frame_count : 1u);
    record.import_filter = filter;
    // A record already under this hash is overwritten, so the library does not list the shape
    // twice.
    if (gmr_HasShape(library, hash)) *library->shapes.get(hash) = record;
    else library->shapes.insert(hash, record);

    // The atlas comes before the GPU list, which is built from the render set it updates. Without
    // a renderer only the library's own list is built.
    if (render_context) {
        ShapeImages &images = preview_render_set.images;
        CreateShapeAtlas(render_context, &images.shape_atlas, library, &collection, &preview_render_set.shape_atlas_index);
        BuildGpuShapeList(&preview_render_set, library);
    } else {
        gmr_BuildLibraryGPUShapes(library);
    }
    // The insert may have moved the records that emitters point at, so they are linked again.
    gmr_LinkEmitterShapes(library, default_shape_hash);

    // Read before finish() clears it.
    const bool assign = import_assign_to_emitter;
    finish();
    // The shape is looked up by hash, and the emitter is checked now because the selection may no
    // longer be valid.
    if (assign && HasValidSelectedEmitter()) AssignShapeToEmitter(selected_emitter, *shapes.get(hash));
    MarkLibraryModified();
    MarkSelectedRecordingOutOfDate(*this);
}

// Both calls leave their fields empty, so this may run again or with no import open.
void ReleaseImportImages(Editor &editor)
{
    FreePreviewImages(editor);
    FreeImportBitmap(editor);
}

} // namespace gmr_editor

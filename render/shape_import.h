// The Import Shape modal's steps that tests reach without drawing: the frame layout rules, the
// scaling of the image, and the import's own memory.
#pragma once

#include <cstdint>
#include <string>

#include "editor/shell/editor.h"

namespace gmr_editor {

// Frames one imported image may be cut into.
inline constexpr uint32_t kMaxImportFrames = 256;

// After a frame side changed: sides at least 1, then the count that fills the image with frames.
void ImportFrameSizeChanged(Editor &editor);
// The count within 1 ... 256 and sides of at least 1, after the count's buttons.
void ClampImportFrames(Editor &editor);
// Frame sides no larger than the image.
void ClampImportFrameSize(Editor &editor);
// The frames would need more pixels than the image has: the modal offers only Cancel.
bool ImportLayoutTooLarge(const Editor &editor);
// Resizes the import image by `import_scale`, scales the frame sides with it, sets the scale
// back to 1 and posts "Image Scaled". False (nothing changed) when the result has no pixels.
bool ScaleImportImage(Editor &editor);
// Why an image was not imported as a shape.
enum ShapeImportRefusal : uint32_t {
    shape_import_name_taken,
    shape_import_name_unusable,
    shape_import_unreadable,
    shape_import_not_an_image,
    shape_import_header_cut,
    shape_import_past_its_bytes,
    shape_import_progressive_too_large,
    shape_import_damaged,
    shape_import_no_memory,
};
// The Import Shape error: the file's name, what is wrong in plain words, what was kept, and the
// file's whole path.
std::string ShapeImportRefusedText(const std::string &path, ShapeImportRefusal reason);
// The Import Shape error for an image whose header claims a side past the device's limit.
std::string ImageTooLargeText(const std::string &path, uint32_t width, uint32_t height, uint32_t limit);
// The decoded image and its two preview images.
void ReleaseImportImages(Editor &editor);
// The Export window records the selected effect again; a stale selection is cleared.
void MarkSelectedRecordingOutOfDate(Editor &editor);

} // namespace gmr_editor

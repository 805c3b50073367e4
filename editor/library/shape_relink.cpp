// Shapes brought over from the Import Library window with the items that draw with them: the
// shape's stored file is decoded into the preview's shape collection, listed among the editor's
// shapes and recorded in the current library's image map under the same image hash, so the
// imported emitters find it by the hash they carry.

#include <cstring>

#include "editor/shell/editor.h"
#include "editor/library/library_edit_support.h"
#include "editor/files/library_save.h"
#include "editor/library/tree_drag_drop.h"
#include "render/particle_renderer.h"
#include "render/shape_library.h"
#include "editor_icons.h"

namespace gmr_editor {

bool Editor::ImportShape(const Shape &shape)
{
    if (!current_library || ShapeNameExists(shape.name.c_str())) return false;
    if (!ShapeNameFitsText(shape.name.c_str())) {
        AddNotification(kIconWarning, "Unable to import shape", "%s: %s", shape.name.c_str(), kShapeNameRefused);
        return false;
    }
    uint32_t width = 0, height = 0;
    DecodedPixels pixels;
    if (CheckShapeImage(shape.image_bytes.data, shape.image_bytes.size, ShapeSideLimit(*this), &width, &height) ==
        shape_image_fits)
        pixels = DecodeShapePixels(shape.image_bytes.data, shape.image_bytes.size, width, height);
    if (!pixels) {
        AddNotification(kIconWarning, "Unable to import shape", "%s could not be read as an image",
                        shape.name.c_str());
        return false;
    }
    kiln_bitmap bitmap{};
    bitmap.width = (uint32_t)width;
    bitmap.height = (uint32_t)height;
    bitmap.channels = 4;
    bitmap.bytes_per_pixel = 4;
    bitmap.stride = width * 4;
    bitmap.size = (uint64_t)width * height * 4;
    bitmap.format = kFormatR8G8B8A8Unorm;
    bitmap.data = pixels.get();
    bitmap.borrowed = 0; // the collection takes the decoded pixels
    if (shape.import_filter) kiln_ConvertBitmapToAlpha(&bitmap);

    gmr_image_data record;
    memset((void *)&record, 0, sizeof(record));
    record.name.set(shape.name.c_str());
    record.image_hash = shape.hash;
    record.frame_count = (float)(shape.frame_count > 1 ? shape.frame_count : 1u);
    record.width = shape.frame_count > 1 ? shape.width : (float)width;
    record.height = shape.frame_count > 1 ? shape.height : (float)height;
    record.import_filter = shape.import_filter;
    const uint64_t hash = AddLoadedShape(shape.name.c_str(), &shapes, &preview_render_set.images.shape_collection, &record,
                                         &bitmap, shape.image_bytes.data, shape.image_bytes.size);
    if (!bitmap.data) (void)pixels.release();
    if (!hash || !record.image) {
        AddNotification(kIconWarning, "Unable to import shape", "%s could not be added to the shapes",
                        shape.name.c_str());
        return false;
    }
    if (gmr_HasShape(current_library, hash))
        *current_library->shapes.get(hash) = record;
    else if (!current_library->shapes.insert(hash, record))
        return false;
    return true;
}

bool Editor::ImportEmitterShape(gmr_effect_descriptor *emitter, uint8_t rebuild_atlas)
{
    const gmr_emitter_properties *properties = IsLiveItem(emitter) ? gmr_GetEmitterProperties(emitter) : nullptr;
    if (!properties || !current_library) return false;
    const uint64_t hash = properties->image_hash;
    const uint32_t index = import_shapes.get_index(hash);
    if (index == gmr_INVALID) return false;
    const bool copied = ImportShape(import_shapes.data[index]);
    if (!copied && gmr_HasShape(current_library, hash)) emitter->shape = current_library->shapes.get(hash);
    if (shapes.get_index(hash) != gmr_INVALID) AssignShapeToEmitter(emitter, *shapes.get(hash));
    if (copied && rebuild_atlas) {
        ClearPreviewStage(*this, false);
        RebuildShapeAtlas();
        gmr_LinkEmitterShapes(current_library, default_shape_hash);
    }
    return copied;
}

bool Editor::ImportSubtreeShapes(gmr_effect_descriptor *item)
{
    if (!IsLiveItem(item)) return false;
    bool copied = false;
    gmr_vector<gmr_effect_descriptor *> stack{};
    stack.reserve(8);
    // Children are pushed last first, so they are visited in order.
    auto push_children = [&stack](gmr_effect_descriptor *parent) {
        for (uint32_t i = parent->children.size(); i-- > 0;) stack.push_back(parent->children[i]);
    };
    push_children(item);
    while (!stack.empty()) {
        gmr_effect_descriptor *next = stack.back();
        --stack.current_size;
        if (!IsLiveItem(next) || next->type == gmr_descriptor_folder) continue;
        if (IsEmitterType(next->type))
            copied = ImportEmitterShape(next, 0) || copied;
        push_children(next); // an emitter's sub-effects, an effect's emitters
    }
    stack.free();
    return copied;
}

void Editor::RefreshLibraryShapes(uint8_t shapes_added)
{
    ClearPreviewStage(*this, false);
    RebuildColorRampTexture();
    if (!shapes_added || !current_library) return;
    RebuildShapeAtlas();
    gmr_LinkEmitterShapes(current_library, default_shape_hash);
}

void Editor::RebuildShapeAtlas()
{
    if (!current_library) return;
    ClearPreviewStage(*this, false);
    ++shape_atlas_rebuilds;
    if (render_context) {
        // The landed atlas maker frees the old atlas once the new one is made, so a failed build
        // keeps the old one drawing.
        ShapeImages &images = preview_render_set.images;
        CreateShapeAtlas(render_context, &images.shape_atlas, current_library, &images.shape_collection,
                         &preview_render_set.shape_atlas_index);
    }
    BuildGpuShapeList(&preview_render_set, current_library);
}

} // namespace gmr_editor

// The open library's shape list as the Shapes window and the import change it: shapes made from
// an imported image, a shape given to an emitter, the list's queries, and the removal of the
// shapes the window queued for deletion.
//
// Index
//   [SECTION] Imported shapes
//   [SECTION] Assignment and queries
//   [SECTION] Removal

#include <climits>
#include <cmath>
#include <cstring>

#include <stb_image_write.h>

#include "editor/files/library_save.h"
#include "editor/shell/window_callbacks.h"
#include "render/shape_import.h"
#include "render/shape_library.h"
#include "editor/shell/stage_guard.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Imported shapes
//-----------------------------------------------------------------------------

namespace {

// The import bitmap's PNG encoding, in a 16-aligned stream from the library allocator; empty when
// the bitmap is not whole RGBA8 pixels or the encoder or the allocator failed.
gmr_stream EncodeImportBitmap(const kiln_bitmap &bitmap)
{
    gmr_stream png{};
    if (!bitmap.data || bitmap.width == 0 || bitmap.height == 0 || bitmap.width > INT_MAX / 4 ||
        bitmap.height > INT_MAX || bitmap.stride < bitmap.width * 4 ||
        bitmap.size < (uint64_t)bitmap.stride * (bitmap.height - 1) + bitmap.width * 4)
        return png;
    const int written = stbi_write_png_to_func(WriteToMemoryCallback, &png, (int)bitmap.width, (int)bitmap.height, 4,
                                               bitmap.data, (int)bitmap.stride);
    if (!written || png.size == 0) gmr__stream_free(&png);
    return png;
}

// Lists the PNG under its hash: a new Shape takes the stream over, a listed one keeps its own
// bytes (they are the same image) and the stream is freed. The Shape, or null.
Shape *ListEncodedShape(gmr_storage_map<Shape> *list, gmr_stream *png, uint64_t *hash)
{
    *hash = kiln_Hash(png->data, png->size, 0);
    if (list->get_index(*hash) != gmr_INVALID) {
        gmr__stream_free(png);
        return list->get(*hash);
    }
    Shape shape{};
    shape.image_bytes = *png;
    Shape *listed = list->insert(*hash, shape);
    if (!listed) gmr__stream_free(png);
    return listed;
}

} // namespace

uint64_t Editor::AddImportedSingleShape(kiln_atlas_region *region, const char *path, ImVec2 size, uint32_t import_filter)
{
    for (const Shape &shape : shapes.data)
        if (shape.image == region) return 0;
    gmr_stream png = EncodeImportBitmap(import_bitmap);
    if (!png.size) return 0;
    uint64_t hash = 0;
    if (!ListEncodedShape(&shapes, &png, &hash)) return 0;
    // The fields are set the one way every creation path sets them.
    return AddSingleFrameShape(&shapes, region, path, nullptr, 0, size, import_filter, hash);
}

uint64_t Editor::AddImportedAnimatedShape(const char *path, kiln_atlas_region *region, uint32_t import_filter,
                                          uint32_t frame_count, ImVec2 size, float frame_value)
{
    gmr_stream png = EncodeImportBitmap(import_bitmap);
    if (!png.size) return 0;
    uint64_t hash = 0;
    if (!ListEncodedShape(&shapes, &png, &hash)) return 0;
    return AddAnimatedShape(&shapes, region, path, nullptr, 0, size, import_filter, frame_count, frame_value, hash);
}

//-----------------------------------------------------------------------------
// [SECTION] Assignment and queries
//-----------------------------------------------------------------------------

void Editor::AssignShapeToEmitter(gmr_effect_descriptor *emitter, const Shape &shape)
{
    if (!IsLiveItem(emitter) || !emitter->library) return;
    gmr_effect_library *library = emitter->library;
    if (!gmr_HasShape(library, shape.hash)) return;
    gmr_image_data *record = library->shapes.get(shape.hash);
    emitter->shape = record;
    record->frame_value = shape.frame_count == 1 ? 0.0f : shape.frame_value;
    if (gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter)) properties->image_hash = shape.hash;
    record->frame_count = (float)shape.frame_count;
    gpu_graph_upload_flags[0] = gpu_graph_upload_flags[1] = 1;
}

bool Editor::ShapeNameExists(const char *name)
{
    if (!name) return false;
    // A shape is saved as an entry of its own name, so these would overwrite the library's text,
    // its statistics or an item's notes.
    if (IsReservedEntryName(name)) return true;
    for (const Shape &shape : shapes.data)
        if (strcmp(shape.name.data, name) == 0) return true;
    return false;
}

bool Editor::IsShapeInUse(const Shape &shape, const gmr_vector<gmr_effect_descriptor *> &items)
{
    for (uint32_t i = 0; i < items.size(); ++i) {
        const gmr_effect_descriptor *item = items[i];
        if (!item || gmr_IsMarkedRemoved(item)) continue;
        if (item->type == gmr_descriptor_particle_emitter || item->type == gmr_descriptor_ribbon_emitter) {
            const gmr_emitter_properties *properties = gmr_GetEmitterProperties(item);
            if (properties && properties->image_hash == shape.hash) return true;
        }
        if (IsShapeInUse(shape, item->children)) return true;
    }
    return false;
}

void AssignImageShapeIndexes(gmr_vector<gmr_image_data> *images)
{
    if (!images) return;
    // The GPU list's own bound: a corrupt count cannot push later images out of every index.
    constexpr uint32_t kMaxFrames = 65536;
    uint32_t first = 0;
    for (gmr_image_data &image : *images) {
        image.first_gpu_shape = first;
        const float count = image.frame_count;
        if (!(count >= 1.0f) || !std::isfinite(count)) continue;
        first += count < (float)kMaxFrames ? (uint32_t)count : kMaxFrames;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Removal
//-----------------------------------------------------------------------------

namespace {

// Moves a pointer into the collection's regions down by `by` when it lies at `from` or above.
template <typename Pointer> void MoveRegionDown(Pointer *region, const kiln_atlas_region *from, const kiln_atlas_region *end, uint32_t by)
{
    auto *at = (kiln_atlas_region *)*region;
    if (at >= from && at < end) *region = (Pointer)(at - by);
}

} // namespace

void MarkSelectedRecordingOutOfDate(Editor &editor)
{
    if (!editor.HasValidSelectedEffect()) return;
    gmr_effect_library *library = editor.selected_effect->library;
    const uint32_t index = editor.selected_effect->animation_settings;
    if (library && index < library->animation_settings.current_size)
        library->animation_settings.data[index].animation_flags |= 4;
}

void Editor::RemoveDeletedShapes()
{
    if (pending_shape_deletions.current_size == 0) return;
    // A bake records on the preview stage for frames on end; the queue keeps until it is done.
    if (preview_stage_recording) return;
    // The stage's sprite writer reads every emitter's shape record, which the removal moves.
    StageEditGuard guard(preview_stage);
    gmr_effect_library *library = current_library;
    kiln_image_collection &collection = preview_render_set.images.shape_collection;
    // The rename modal's Shape moves with the list: it is found again by hash afterwards.
    const uint64_t rename_hash = shape_rename_target ? shape_rename_target->hash : 0;

    for (uint64_t hash : pending_shape_deletions) {
        if (hash == default_shape_hash) continue;
        if (shapes.get_index(hash) != gmr_INVALID) {
            Shape *shape = shapes.get(hash);
            gmr__stream_free(&shape->image_bytes);
            kiln_atlas_region *first = shape->image;
            const bool in_collection = first && collection.regions && first >= collection.regions &&
                                       first < collection.regions + collection.count;
            uint32_t start = 0, frames = 0;
            if (in_collection) {
                start = (uint32_t)(first - collection.regions);
                frames = shape->frame_count ? shape->frame_count : 1;
                if (frames > collection.count - start) frames = collection.count - start;
            }
            const uint32_t count_before = collection.count;
            for (uint32_t k = 0; k < frames; ++k) kiln_RemoveImageCollectionBitmap(&collection, start);
            shapes.remove(hash);
            if (frames) {
                const kiln_atlas_region *from = collection.regions + start + frames;
                const kiln_atlas_region *end = collection.regions + count_before;
                for (Shape &other : shapes.data) {
                    MoveRegionDown(&other.image, from, end, frames);
                    MoveRegionDown(&other.animated_image, from, end, frames);
                }
                if (library)
                    for (gmr_image_data &record : library->shapes.data) MoveRegionDown(&record.image, from, end, frames);
            }
        }
        if (library) gmr_RemoveShape(library, hash);
    }
    pending_shape_deletions.current_size = 0;
    shape_rename_target = rename_hash && shapes.get_index(rename_hash) != gmr_INVALID ? shapes.get(rename_hash) : nullptr;
    if (!shape_rename_target) shape_rename_popup = false;

    if (library) {
        if (render_context) BuildGpuShapeList(&preview_render_set, library);
        else gmr_BuildLibraryGPUShapes(library);
        gmr_LinkEmitterShapes(library, default_shape_hash);
        MarkLibraryModified();
    }
    RestartPreviewEffect(0.0f);
    MarkSelectedRecordingOutOfDate(*this);
}

} // namespace gmr_editor

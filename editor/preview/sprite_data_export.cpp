// The sprite-data export: every top-level effect marked for it recorded into one animation
// manager, its frames measured on the GPU by the main thread, and the manager written as one
// ".gmrsd" package for a game to play back.
//
// Index
//   [SECTION] Text of "data.txt"
//   [SECTION] Package
//   [SECTION] Job

#include "editor/preview/sprite_data_export.h"

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/shell/editor.h"
#include "editor/files/file_jobs.h"
#include "editor/files/library_save.h"
#include "editor/preview/sprite_data_bake.h"
#include "editor/library_internals.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Text of "data.txt"
//-----------------------------------------------------------------------------

namespace {

// The library leaves the info's own path hash unwritten: the map's key is the effect's.
std::vector<uint64_t> SpriteDataKeys(gmr_animation_mananger &manager)
{
    // Keys start at zero, so a record without a pair in the index map is written with
    // "path_hash=0".
    std::vector<uint64_t> keys(manager.sprite_data.data.current_size, 0);
    // Turns the map round, from key to index into index to key: a pair with key K and index 2 puts
    // K in keys[2]. Pairs pointing past the records are skipped.
    for (const gmr_hash_pair &pair : manager.sprite_data.indexes)
        if (pair.index < keys.size()) keys[pair.index] = pair.key;
    return keys;
}

void StreamFourWords(gmr_stream *text, const char *label, const uint32_t words[4])
{
    text->appendf_line("%s,%u,%u,%u,%u", label, words[0], words[1], words[2], words[3]);
}

// Writes one record as nested blocks: the record's own lines, a block per frame, a block per
// ribbon frame, a block per segment count, then the end code. The codes are what separates the
// blocks, so each opening code needs its closing one.
void StreamSpriteDataInfo(gmr_sprite_data_info &info, uint64_t path_hash, gmr_stream *text)
{
    gmr__stream_code(text, gmr_section_sprite_data);
    text->appendf_line("name=%s", info.name.c_str());
    text->appendf_line("path_hash=%llu", (unsigned long long)path_hash);
    text->appendf_line("frames_after_compression=%u", info.compressed_frame_count);
    text->appendf_line("real_frames=%u", info.real_frame_count);
    text->appendf_line("frame_count=%u", info.frame_count);
    text->appendf_line("animation_length_in_time=%f", info.animation_length);
    text->appendf_line("total_sprites=%u", info.sprite_count);
    text->appendf_line("total_memory_for_sprites=%u", info.sprite_bytes);
    text->appendf_line("start_offset=%u", info.sprite_offset);
    text->appendf_line("total_ribbons=%u", info.segment_count);
    text->appendf_line("total_memory_for_ribbons=%u", info.ribbon_bytes);
    // The labels here do not follow the member names: "ribbon_start_offset" carries the segment
    // offset and "ribbon_segment_start_offset" the path point offset. The label is what lands in
    // the file, so renaming a member must leave it alone.
    text->appendf_line("ribbon_start_offset=%u", info.segment_offset);
    text->appendf_line("ribbon_segment_start_offset=%u", info.path_point_offset);
    text->appendf_line("ribbon_property_start=%u", info.ribbon_emitter_offset);
    text->appendf_line("ribbon_property_count=%u", info.ribbon_emitter_count);
    text->appendf_line("flags=%u", info.flags);
    text->appendf_line("animation_flags=%u", info.animated_shape);
    for (const gmr_sprite_data_frame &frame : info.frames) {
        gmr__stream_code(text, gmr_section_frame);
        gmr__stream_code(text, gmr_section_frame_layers);
        StreamFourWords(text, "index_offset", frame.layer_first);
        StreamFourWords(text, "sprite_count", frame.layer_count);
        gmr__stream_code(text, gmr_section_frame_layers_end);
        text->appendf_line("total_sprites=%u", frame.sprite_count);
        text->appendf_line("min_corner=%f,%f,%f", frame.min_corner.x, frame.min_corner.y, frame.min_corner.z);
        text->appendf_line("max_corner=%f,%f,%f", frame.max_corner.x, frame.max_corner.y, frame.max_corner.z);
        gmr__stream_code(text, gmr_section_frame_end);
    }
    for (const gmr_ribbon_data_frame &frame : info.ribbon_frames) {
        gmr__stream_code(text, gmr_section_ribbon_frame);
        text->appendf_line("index_offset=%u", frame.first_segment);
        text->appendf_line("ribbon_count=%u", frame.segment_count);
        text->appendf_line("captured_offset=%u", frame.segment_start);
        gmr__stream_code(text, gmr_section_ribbon_frame_end);
    }
    // These values carry no label or index; their order in the file is all that tells them apart.
    for (uint32_t value : info.emitter_segment_counts) {
        gmr__stream_code(text, gmr_section_value);
        text->appendf_line("%u", value);
        gmr__stream_code(text, gmr_section_value_end);
    }
    gmr__stream_code(text, gmr_section_sprite_data_end);
}

} // namespace

void StreamSpriteDataText(gmr_animation_mananger *manager, gmr_storage_map<Shape> *shapes, gmr_stream *text)
{
    const std::vector<uint64_t> keys = SpriteDataKeys(*manager);
    // The keys were sized from the same record count, so keys[i] exists for every record, and text
    // and keys stay in step.
    for (uint32_t i = 0; i < manager->sprite_data.data.current_size; ++i)
        StreamSpriteDataInfo(manager->sprite_data.data.data[i], keys[i], text);
    for (const gmr_animation_emitter_properties &properties : manager->emitter_properties) {
        gmr__stream_code(text, gmr_section_emitter);
        text->appendf_line("animation_frames=%f", properties.frame_count);
        text->appendf_line("flags=%u", properties.flags);
        text->appendf_line("handle=%f,%f", properties.image_handle_x, properties.image_handle_y);
        text->appendf_line("start_frame_index=%u", properties.first_gpu_shape);
        text->appendf_line("color_ramp_index=%u", properties.color_ramp);
        gmr__stream_code(text, gmr_section_emitter_end);
    }
    gmr__stream_code(text, gmr_section_shapes);
    for (const gmr_image_data &image : manager->shapes.data) {
        // One frame's size: the shape's first atlas region when the editor holds it.
        const uint32_t listed = shapes ? shapes->get_index(image.image_hash) : gmr_INVALID;
        // Without a listed shape, or with one that has no region yet, the size falls back to the
        // image's own. A null `shapes` gives gmr_INVALID above and is never dereferenced.
        const kiln_atlas_region *region = listed != gmr_INVALID ? shapes->data.data[listed].image : nullptr;
        const int32_t width = region ? (int32_t)region->width : (int32_t)image.width;
        const int32_t height = region ? (int32_t)region->height : (int32_t)image.height;
        // Shape lines are told apart by position, not by label: name, a constant 0, frame count,
        // width, height, filter, hash. A new value in the middle would shift those after it.
        text->appendf_line("%s,%i,%i,%i,%i,%i,%llu", image.name.c_str(), 0, (int32_t)image.frame_count, width, height,
                           (int32_t)image.import_filter, (unsigned long long)image.image_hash);
    }
    gmr__stream_code(text, gmr_section_shapes_end);
    gmr__stream_code(text, gmr_section_library_end);
}

//-----------------------------------------------------------------------------
// [SECTION] Package
//-----------------------------------------------------------------------------

bool AddSpriteDataEntries(gmr_package *package, gmr_animation_mananger *manager, gmr_storage_map<Shape> *shapes)
{
    gmr_stream text;
    memset((void *)&text, 0, sizeof(text));
    StreamSpriteDataText(manager, shapes, &text);
    // The size is settled before the stream is handed to the package on the next line.
    text.size = TextLength(text);
    // The package takes this buffer over, so it is not freed here. The later entries are added as
    // copies, because the shape list and the manager go on owning theirs.
    bool added = AddEntryTakingOver(package, kSpriteDataTextEntry, &text);
    for (const gmr_image_data &image : manager->shapes.data) {
        const uint32_t listed = shapes ? shapes->get_index(image.image_hash) : gmr_INVALID;
        // A shape the editor does not list is skipped without failing the export, though
        // "data.txt" still has its line. Images sharing a name give one entry, the first. After a
        // failed add the remaining rounds do nothing.
        if (!added || listed == gmr_INVALID || gmr_PackageHasEntry(package, image.name.c_str())) continue;
        const Shape &shape = shapes->data.data[listed];
        added = AddEntryCopy(package, image.name.c_str(), shape.image_bytes.data, shape.image_bytes.size);
    }
    for (uint32_t i = 0; added && i < manager->color_ramp_bitmaps.current_size; ++i) {
        const gmr_color_ramp_bitmap &ramp = manager->color_ramp_bitmaps.data[i];
        const std::string name = kColorRampEntryPrefix + std::to_string(i);
        // A ramp without pixels is still added, with size 0, so the numbers in the entry names
        // stay equal to the bitmap indexes.
        added = AddEntryCopy(package, name.c_str(), ramp.pixels, ramp.pixels ? ramp.byte_size : 0);
    }
    // The count is widened before multiplying: 100,000,000 sprites of 48 bytes are 4,800,000,000
    // bytes, more than 32 bits hold. Each `added &&` keeps an earlier failure and skips the
    // remaining copies.
    added = added && AddEntryCopy(package, kSpriteDataSpritesEntry, manager->sprites.data,
                                  (uint64_t)manager->sprites.current_size * sizeof(gmr_sprite_instance));
    added = added && AddEntryCopy(package, kSpriteDataRibbonsEntry, manager->ribbon_segments.data,
                                  (uint64_t)manager->ribbon_segments.current_size * sizeof(gmr_ribbon_segment));
    added = added && AddEntryCopy(package, kSpriteDataPathPointsEntry, manager->ribbon_path_points.data,
                                  (uint64_t)manager->ribbon_path_points.current_size * sizeof(gmr_ribbon_path_point));
    added = added && AddEntryCopy(package, kSpriteDataRibbonEmittersEntry, manager->ribbon_emitters.data,
                                  (uint64_t)manager->ribbon_emitters.current_size * sizeof(gmr_animation_ribbon_emitter));
    return added;
}

//-----------------------------------------------------------------------------
// [SECTION] Job
//-----------------------------------------------------------------------------

namespace {

// The lists go into the package as raw memory, so these sizes are part of the file format. The
// check stops a build that changes a size, but not one that swaps members of equal size.
static_assert(sizeof(gmr_sprite_instance) == 48 && sizeof(gmr_ribbon_segment) == 64 &&
                  sizeof(gmr_ribbon_path_point) == 16 && sizeof(gmr_animation_ribbon_emitter) == 68,
              "the four binary entries' records");

// The liveness test comes first, so that type and flags are read only from an item that passed it.
bool MarkedForExport(const gmr_effect_descriptor *item)
{
    return IsLiveItem(item) && item->type == gmr_descriptor_effect && !gmr_IsMarkedRemoved(item) &&
           (item->effect_flags & gmr_effect_include_in_sprite_data_export);
}

void Finish(Editor &editor, int32_t result)
{
    // The result is stored before the state, because the state is what announces the end of the
    // job.
    editor.file_job.result = result;
    // The body's last act on the record.
    editor.file_job.state = file_job_ended;
}

template <typename... Args> void SetProgress(Editor &editor, const char *format, Args... args)
{
    // The text is formatted in place under the lock, so a reader holding the same lock never sees
    // half a line.
    std::lock_guard<std::mutex> guard(editor.file_job.progress_lock);
    editor.file_job.progress.setf(format, args...);
}

void FreeExportManager(Editor &editor, gmr_animation_mananger *manager)
{
    gmr_FreeAnimationManager(manager);
    // The editor's pointer is cleared only when it names this manager; a caller may pass another
    // one, and then the editor's own stays.
    if (editor.export_animation_manager == manager) editor.export_animation_manager = nullptr;
}

} // namespace

std::vector<gmr_effect_descriptor *> EffectsMarkedForExport(gmr_effect_library *library)
{
    std::vector<gmr_effect_descriptor *> marked;
    if (!library) return marked;
    for (gmr_effect_descriptor *item : library->effects)
        if (MarkedForExport(item)) marked.push_back(item);
    return marked;
}

// Runs the whole export on the calling thread, calling Finish once on each path. Returns 0 when
// the file was written or nothing was marked, 1 on failure. The manager is freed after a success
// or a failure, but stays alive when nothing was marked.
int32_t Editor::ExportSpriteData(const char *path, gmr_animation_mananger *manager)
{
    // The manager may be left from an earlier job that found nothing marked, so it is emptied
    // before use.
    gmr_ClearAnimationManager(manager);
    const std::vector<gmr_effect_descriptor *> marked = EffectsMarkedForExport(current_library);
    for (gmr_effect_descriptor *effect : marked) gmr__add_effect_shapes_to_animation_manager(manager, effect);
    if (marked.empty()) {
        // Notifications belong to the main thread: the completion step posts this one.
        export_nothing_marked = true;
        // Having nothing to export counts as cancelled, not failed. The flag above is set first,
        // since the completion step may run as soon as the job has ended.
        Finish(*this, file_job_result_cancelled);
        return 0;
    }
    // Indexes are given out once the shapes of all marked effects are in, and before any effect is
    // recorded.
    AssignImageShapeIndexes(&manager->shapes.data);

    const gmr_vec3 camera = preview_stage ? preview_stage->camera_position : gmr_vec3{0.0f, 0.0f, 0.0f};
    // With four effects the bar shows 0, 0.2, 0.4 and 0.6 as each one starts; 0.8 is set after the
    // loop. The list is not empty here, so the division is sound.
    for (size_t i = 0; i < marked.size(); ++i) {
        gmr_effect_descriptor *effect = marked[i];
        // Recording is most of an export; measuring the frames and writing the file the rest.
        SetJobFraction(file_job.fraction, 0.8 * (double)i / (double)marked.size());
        SetProgress(*this, kRecordingProgressFormat, effect->name.c_str());
        // The manager records only an effect the library holds no data for: data made out of date
        // by an edit is recorded again first.
        gmr_sprite_data_settings *settings = SpriteDataSettingsOf(effect);
        // Flags of 12 have bit 4 set, so the effect is recorded again and the flags become 8. An
        // effect without settings goes straight to the manager.
        if (settings && (settings->sprite_data_flags & kSpriteDataOutOfDate)) {
            gmr__record_sprite_data(preview_stage, effect, settings, nullptr, settings->sprite_data_recording_frame_rate,
                                    camera, nullptr);
            // Left set, the bit would make the Sprite Data tab request another bake of data that
            // was just recorded.
            settings->sprite_data_flags &= ~kSpriteDataOutOfDate;
        }
        gmr_AddEffectSpriteDataToAnimationManager(manager, effect, preview_stage, camera, nullptr);
    }

    SetJobFraction(file_job.fraction, 0.8);
    SetProgress(*this, "%s", kBoundsProgressText);
    // The main thread measures the frames a slice per displayed frame and clears the code after
    // the last one.
    PostRequest(request_sprite_data_bounds);
    while (request_code.load() == request_sprite_data_bounds) std::this_thread::yield();

    // Packing has to wait for the measuring: "data.txt" holds each frame's min and max corners.
    SetJobFraction(file_job.fraction, 0.85);
    SetProgress(*this, "%s", kSavingProgressText);
    // Starts as failed, so an empty path, a package that was not created or an entry that was not
    // added needs no handling of its own.
    int32_t result = file_job_result_failed;
    gmr_package *package = path && path[0] ? gmr_CreatePackage(path) : nullptr;
    if (package) {
        package->header.creator = GMR_PACKAGE_CREATOR_SPRITE_DATA;
        // The file is written only when all entries went in; otherwise the package is just freed.
        if (AddSpriteDataEntries(package, manager, &shapes)) result = CheckAndWrite(package, path, false);
        gmr_FreePackage(package);
    }
    // Freed before Finish, because once the job counts as ended the main thread may act on the
    // editor's pointer.
    FreeExportManager(*this, manager);
    Finish(*this, result == file_job_result_done ? file_job_result_done : file_job_result_failed);
    // Answers from the local result, as the job record is not to be touched after Finish.
    return result == file_job_result_done ? 0 : 1;
}

int32_t Editor::ExportSpriteDataJob()
{
    // Emptied between frames by the main thread, which marked the stage as recording when the job
    // started: nothing of the interface clears, restarts or reads it until the job completes.
    PostRequest(request_clear_preview_stage);
    // Recording must not begin while the main thread may still be emptying the stage.
    WaitForRequestSlot();
    job_busy.exchange(1);
    // A path that is too short or a job of another kind ends as cancelled, before a manager is
    // created.
    if (file_job.path.size() < kShortestPath || file_job.kind != file_job_export_sprite_data) {
        Finish(*this, file_job_result_cancelled);
        return 0;
    }
    // A manager kept from an earlier job is used again; a new one is made only when the pointer
    // does not hold one.
    if (!gmr_IsObjectKind(export_animation_manager, gmr_object_kind_animation_manager))
        export_animation_manager = gmr_CreateAnimationManager(10, 100000);
    if (!export_animation_manager) {
        Finish(*this, file_job_result_failed);
        return 1;
    }
    // ExportSpriteData calls Finish itself, so nothing may be done to the job record after it
    // returns.
    return ExportSpriteData(file_job.path.c_str(), export_animation_manager);
}

} // namespace gmr_editor

// Playback of baked sprite data on the GPU: the buffers the baked frames are uploaded into once,
// the per-frame staging the main loop fills from the animation manager, and the bounds pass that
// measures every baked frame's box on the GPU, a slice of frames at a time.
//
// Index
//   [SECTION] Resources
//   [SECTION] Upload of baked data
//   [SECTION] Per-frame staging
//   [SECTION] Bounds of baked frames
//   [SECTION] Playback graph
//   [SECTION] Tasks

#include "render/sprite_data_playback.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/files/resources.h"
#include "editor/preview/sprite_data_bake.h"
#include "render/main_frame_graph.h"
#include "render/particle_renderer.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Resources
//-----------------------------------------------------------------------------

namespace {

// Record strides used for capacities, growth steps and byte counts below. The baked arrays are
// copied without conversion, so a constant that drifts from its record would size a buffer wrongly
// and, for sprites, copy the wrong number of bytes.
constexpr uint64_t kSpriteBytes = 48;
constexpr uint64_t kSegmentBytes = 64;
constexpr uint64_t kGpuShapeBytes = 48;
constexpr uint64_t kEmitterPropertyBytes = 32;
constexpr uint64_t kRibbonEmitterBytes = 68;
constexpr uint64_t kRibbonInstanceBytes = 16;
constexpr uint64_t kEmitterStateBytes = 416;
constexpr uint64_t kBoundsBytes = sizeof(BoundsRecord);
// The animation manager is made for ten instances: its per-frame lists never pass these.
constexpr uint32_t kStagedInstances = 10;
constexpr uint64_t kOffsetStagingBytes = kStagedInstances * sizeof(uint32_t);
constexpr uint64_t kInstanceStagingBytes = kStagedInstances * sizeof(gmr_animation_instance);
// Breaks the build when an instance stops being 64 bytes (640 / 10), since the staged instances
// are copied to the GPU as raw memory.
static_assert(kOffsetStagingBytes == 40 && kInstanceStagingBytes == 640);

// The billboard source is the one large buffer here; a memory kind of its own keeps it out of the
// pools the per-frame buffers share.
constexpr uint32_t kOwnMemoryKind = 1;
// The billboard source is filled through a staging buffer of this size, a piece per copy.
constexpr uint64_t kUploadPieceBytes = 1ull << 20;

kiln_buffer *CreateStorage(kiln_device *device, uint64_t size, uint32_t memory_kind = 0)
{
    // Device-local storage that the CPU does not write directly; data arrives through a staging
    // buffer and a copy.
    kiln_buffer_info info;
    kiln_CreateBufferInfo(&info, KILN_BUFFER_TYPE_STORAGE, KILN_MEMORY_USAGE_GPU);
    info.memory_kind = memory_kind;
    return kiln_CreateBuffer(device, size, &info);
}

kiln_compute_handle LoadPlaybackCompute(kiln_device *device, const char *source, const char *entry, const char *name,
                                        kiln_shader_handle *shader)
{
    *shader = LoadShaderFromResources(device, source, entry, KILN_SHADER_STAGE_COMPUTE);
    // The shader handle is handed back through the pointer because the caller owns it apart from
    // the compute pipeline and has to free both.
    return kiln_CreateCompute(device, name, *shader);
}

void Release(kiln_buffer **buffer)
{
    // Skips null and clears the pointer, so a release can follow a partial creation or be
    // repeated.
    if (*buffer) kiln_FreeBufferNow(*buffer);
    *buffer = nullptr;
}

void ReleaseIndexed(kiln_device *device, kiln_buffer **buffer, uint32_t *index)
{
    // The index goes before the buffer, so no live index names a buffer that has been freed.
    if (*index != KILN_NO_INDEX) kiln_ReleaseStorageBufferIndex(device, *index);
    *index = KILN_NO_INDEX;
    Release(buffer);
}

template <typename Handle> void ReleaseHandle(Handle *handle)
{
    // Same contract as Release, for handles: a handle that does not resolve is only reset.
    if (kiln_ResolveHandleIfSet(*handle)) kiln_FreeHandleNow(*handle);
    *handle = {};
}

} // namespace

// Creates everything playback and measuring need at fixed starting sizes. A failed creation leaves
// a null or unresolved member, and the later uploads and tasks test for that before they use it.
// Nothing existing is released first, so ReleaseSpriteDataResources belongs between two calls.
void Editor::CreateSpriteDataComputeResources()
{
    kiln_device *device = render_device;
    if (!device) return;
    // Starting room, not a limit: 100000 sprites of 48 bytes are 4,800,000 bytes, and the upload
    // grows the buffer when a bake holds more. The same goes for the buffers below.
    sprite_data_billboard_source = CreateStorage(device, 100000 * kSpriteBytes, kOwnMemoryKind);
    sprite_data_ribbon_segments = CreateStorage(device, 10000 * kSegmentBytes);
    sprite_data_gpu_shapes = CreateStorage(device, 1000 * kGpuShapeBytes);
    sprite_data_emitter_properties = CreateStorage(device, 100 * kEmitterPropertyBytes);
    sprite_data_ribbon_emitters = CreateStorage(device, 100 * kRibbonEmitterBytes);
    sprite_data_ribbon_instances = CreateStorage(device, 10000 * kRibbonInstanceBytes);
    sprite_data_ribbon_emitter_states = CreateStorage(device, 100 * kEmitterStateBytes);
    sprite_data_bounds_boxes = CreateStorage(device, 200 * kBoundsBytes);
    sprite_data_ribbon_bounds_boxes = CreateStorage(device, 200 * kBoundsBytes);
    // The bounding-box buffers are written only by the bounds pass, which reads their indexes
    // from here; the playback buffers get theirs when baked data is uploaded.
    if (sprite_data_bounds_boxes) sprite_data_bounds_index = kiln_AcquireStorageBufferIndex(device, sprite_data_bounds_boxes);
    if (sprite_data_ribbon_bounds_boxes)
        sprite_data_ribbon_bounds_index = kiln_AcquireStorageBufferIndex(device, sprite_data_ribbon_bounds_boxes);
    // One set for each of the two frames in flight, so the CPU fills one while the GPU may still
    // be reading the other.
    for (uint32_t frame = 0; frame < 2; ++frame) {
        sprite_data_offset_staging[frame] = kiln_CreateStagingBuffer(device, kOffsetStagingBytes, nullptr);
        sprite_data_ribbon_offset_staging[frame] = kiln_CreateStagingBuffer(device, kOffsetStagingBytes, nullptr);
        sprite_data_instance_staging[frame] = kiln_CreateStagingBuffer(device, kInstanceStagingBytes, nullptr);
    }
    // Kept for the editor's lifetime and refilled by each upload with the shapes of the manager
    // being uploaded.
    sprite_data_shapes = gmr_CreateGPUShapes();
    sprite_data_compute = LoadPlaybackCompute(device, "shaders/sprite_data_playback.comp", "sprite_data_playback.comp.spv",
                                              "Sprite data compute 3d", &sprite_data_playback_shader);
    ribbon_data_compute = LoadPlaybackCompute(device, "shaders/ribbon_data_playback.comp", "ribbon_data_playback.comp.spv",
                                              "Ribbon data compute 3d", &ribbon_data_playback_shader);
    sprite_data_bounds_compute =
        LoadPlaybackCompute(device, "shaders/sprite_data_bounding_box.comp", "sprite_data_bounding_box.comp.spv",
                            "Sprite data bb 3d compute", &sprite_data_bounds_shader);
    ribbon_data_bounds_compute =
        LoadPlaybackCompute(device, "shaders/ribbon_data_bounding_box.comp", "ribbon_data_bounding_box.comp.spv",
                            "Ribbon data bb 3d compute", &ribbon_data_bounds_shader);
    ribbon_playback_geometry_compute =
        LoadPlaybackCompute(device, "shaders/ribbon_playback_geometry.comp", "ribbon_playback_geometry.comp.spv",
                            "Playback ribbon geometry", &ribbon_playback_geometry_shader);
}

// Tears down in dependency order: the running jobs first, then the buffers and indexes they used,
// then the compute pipelines and last their shaders. Without a device nothing is touched.
void Editor::ReleaseSpriteDataResources()
{
    kiln_device *device = render_device;
    if (!device) return;
    // A measuring in progress holds buffers, indexes and a timeline of its own on the same device,
    // so it is ended while the device is still there.
    EndSpriteDataBounds();
    // Forgets the manager of an unfinished upload; otherwise a later step would copy through the
    // staging buffer released on the next line.
    sprite_data_upload = SpriteDataUploadJob{};
    Release(&sprite_data_upload_staging);
    ReleaseIndexed(device, &sprite_data_billboard_source, &sprite_data_billboard_source_index);
    ReleaseIndexed(device, &sprite_data_ribbon_segments, &sprite_data_ribbon_segments_index);
    ReleaseIndexed(device, &sprite_data_gpu_shapes, &sprite_data_gpu_shapes_index);
    ReleaseIndexed(device, &sprite_data_emitter_properties, &sprite_data_emitter_properties_index);
    ReleaseIndexed(device, &sprite_data_ribbon_emitters, &sprite_data_ribbon_emitters_index);
    ReleaseIndexed(device, &sprite_data_ribbon_instances, &sprite_data_ribbon_instances_index);
    ReleaseIndexed(device, &sprite_data_ribbon_emitter_states, &sprite_data_ribbon_emitter_states_index);
    ReleaseIndexed(device, &sprite_data_bounds_boxes, &sprite_data_bounds_index);
    ReleaseIndexed(device, &sprite_data_ribbon_bounds_boxes, &sprite_data_ribbon_bounds_index);
    for (uint32_t frame = 0; frame < 2; ++frame) {
        Release(&sprite_data_offset_staging[frame]);
        Release(&sprite_data_ribbon_offset_staging[frame]);
        Release(&sprite_data_instance_staging[frame]);
    }
    if (sprite_data_shapes) {
        // The entries own a separate allocation, which has to go before the block that holds the
        // vector.
        sprite_data_shapes->entries.free();
        sprite_data_shapes->tag = 0;
        gmr_AllocatorFree(gmr_GetAllocator(), sprite_data_shapes);
        sprite_data_shapes = nullptr;
    }
    // Pipelines are freed ahead of the shaders they were created from.
    for (kiln_compute_handle *compute : {&sprite_data_compute, &ribbon_data_compute, &sprite_data_bounds_compute,
                                         &ribbon_data_bounds_compute, &ribbon_playback_geometry_compute})
        ReleaseHandle(compute);
    for (kiln_shader_handle *shader : {&sprite_data_playback_shader, &ribbon_data_playback_shader, &sprite_data_bounds_shader,
                                       &ribbon_data_bounds_shader, &ribbon_playback_geometry_shader})
        ReleaseHandle(shader);
}

void Editor::GrowBoundsBuffer(uint32_t groups)
{
    // An empty frame needs no box, so the buffer and its index stay as they are.
    if (groups == 0) return;
    GrowIndexedStorageBuffer(render_device, &sprite_data_bounds_boxes, &sprite_data_bounds_index, kBoundsBytes,
                             (uint64_t)groups * kBoundsBytes);
}

void Editor::GrowRibbonBoundsBuffer(uint32_t groups)
{
    // As for the sprite boxes: zero groups leave the buffer and its index alone.
    if (groups == 0) return;
    GrowIndexedStorageBuffer(render_device, &sprite_data_ribbon_bounds_boxes, &sprite_data_ribbon_bounds_index,
                             kBoundsBytes, (uint64_t)groups * kBoundsBytes);
}

//-----------------------------------------------------------------------------
// [SECTION] Upload of baked data
//-----------------------------------------------------------------------------

std::vector<uint8_t> BuildRibbonEmitterStates(const gmr_animation_ribbon_emitter *emitters, uint32_t count)
{
    // Starts from zeros, so each byte not copied below reaches the shader as zero. State i begins
    // at byte i * 416.
    std::vector<uint8_t> states((size_t)count * kEmitterStateBytes, 0);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t *state = states.data() + (size_t)i * kEmitterStateBytes;
        const auto *words = (const uint8_t *)&emitters[i];
        const float one = 1.0f;
        // Both sides are addressed by raw byte offset, not by field name. Reordering or resizing a
        // field of the baked emitter, or of the shader's state record, breaks these lines without
        // a compile error.
        memcpy(state + 8, words + 36, 4);
        memcpy(state + 12, words + 12, 4);
        // Five consecutive 4-byte values go over in one copy and fill bytes 44 to 63 of the state.
        memcpy(state + 44, words + 44, 20);
        memcpy(state + 68, &one, 4);
        memcpy(state + 76, words + 4, 4);
        memcpy(state + 80, words + 64, 4);
    }
    return states;
}

// Returns a converted copy, so the manager keeps its packed ramp values and can be uploaded again
// without converting twice.
std::vector<gmr_animation_emitter_properties> DrawnEmitterProperties(const gmr_animation_emitter_properties *records,
                                                                     uint32_t count)
{
    std::vector<gmr_animation_emitter_properties> drawn(records, records + (records ? count : 0));
    for (gmr_animation_emitter_properties &record : drawn) {
        // The packed value holds the bitmap in bits 16 to 30 and the row in the low 16 bits; bit
        // 31 is dropped. 0x00020005 is bitmap 2, row 5, and becomes 2 * 256 + 5 = 517.
        const uint32_t bitmap = (record.color_ramp >> 16) & 0x7FFFu, row = record.color_ramp & 0xFFFFu;
        record.color_ramp = bitmap * 256 + row;
    }
    return drawn;
}

namespace {

// Grows the buffer to `size` (by `unit`), copies the data in and gives the buffer a fresh index,
// the old one released, so no descriptor written before the upload is read after it.
void UploadIndexed(kiln_device *device, kiln_buffer **buffer, uint32_t *index, uint64_t unit, const void *data,
                   uint64_t size)
{
    // With nothing to upload, the buffer keeps its earlier contents and index.
    if (!*buffer || size == 0) return;
    GrowIndexedStorageBuffer(device, buffer, index, unit, size);
    CopyToDeviceBuffer(device, *buffer, data, size);
    // Read after the growth, which takes the index by pointer and may have changed it. The new
    // index is acquired while the old one is still held, so the old number is not free to be
    // handed out again.
    const uint32_t old_index = *index;
    *index = kiln_AcquireStorageBufferIndex(device, *buffer);
    if (old_index != KILN_NO_INDEX) kiln_ReleaseStorageBufferIndex(device, old_index);
}

} // namespace

// The blocking form: an unlimited budget copies every sprite before this returns. Callers that
// must keep displaying frames use Begin and then Step with a small budget.
void Editor::PrepareSpriteDataPlayback(gmr_animation_mananger *manager)
{
    if (BeginSpriteDataPlaybackUpload(manager)) StepSpriteDataPlaybackUpload(UINT64_MAX);
}

// Uploads the small buffers at once and only sets up the sprite copy, which can be large;
// StepSpriteDataPlaybackUpload then does that in pieces. True means the manager was accepted, even
// when it has no sprites to copy. The manager is borrowed and has to outlive the steps.
bool Editor::BeginSpriteDataPlaybackUpload(gmr_animation_mananger *manager)
{
    // Starting again abandons an unfinished upload, so its remaining pieces cannot land in the new
    // data.
    sprite_data_upload = SpriteDataUploadJob{};
    kiln_device *device = render_device;
    if (!device || !gmr_IsObjectKind(manager, gmr_object_kind_animation_manager)) return false;
    // Built before the upload at the end of this method, which reads the entries it produces.
    if (sprite_data_shapes) gmr_BuildAnimationManagerGPUShapes(manager, sprite_data_shapes, FillGpuShapeEntry);
    const gmr_vector<gmr_gpu_image_data> *shapes = sprite_data_shapes ? &sprite_data_shapes->entries : nullptr;
    const uint64_t sprite_bytes = (uint64_t)manager->sprites.current_size * kSpriteBytes;
    // Created on first need and then kept for later uploads, since its size does not depend on the
    // amount of data.
    if (sprite_data_billboard_source && sprite_bytes > 0 && !sprite_data_upload_staging)
        sprite_data_upload_staging = kiln_CreateStagingBuffer(device, kUploadPieceBytes, nullptr);
    // The job gets a manager only when the staging exists and the source buffer is large enough.
    // Otherwise it stays empty, and the first step reports that there is nothing left to do.
    if (sprite_data_billboard_source && sprite_bytes > 0 && sprite_data_upload_staging &&
        GrowIndexedStorageBuffer(device, &sprite_data_billboard_source, &sprite_data_billboard_source_index, kSpriteBytes,
                                 sprite_bytes)) {
        sprite_data_upload.manager = manager;
        sprite_data_upload.total = sprite_bytes;
    }
    // The converted records live in a local vector, so this upload has to be complete before the
    // method returns; it cannot join the stepped job.
    const std::vector<gmr_animation_emitter_properties> properties =
        DrawnEmitterProperties(gmr_GetAnimationEmitterProperties(manager), gmr_GetAnimationEmitterPropertiesCount(manager));
    UploadIndexed(device, &sprite_data_emitter_properties, &sprite_data_emitter_properties_index, kEmitterPropertyBytes,
                  properties.data(), properties.size() * sizeof(gmr_animation_emitter_properties));
    // A manager without ribbons leaves the ribbon buffers as the last upload left them. The tasks
    // test for ribbons too, so those old records are not drawn.
    if (gmr_AnimationManagerHasRibbons(manager)) {
        UploadIndexed(device, &sprite_data_ribbon_segments, &sprite_data_ribbon_segments_index, kSegmentBytes,
                      gmr_GetAnimationRibbonSegments(manager), gmr_GetAnimationRibbonSegmentsSizeInBytes(manager));
        UploadIndexed(device, &sprite_data_ribbon_emitters, &sprite_data_ribbon_emitters_index, kRibbonEmitterBytes,
                      gmr_GetAnimationRibbonEmitters(manager), gmr_GetAnimationRibbonEmittersSizeInBytes(manager));
        UploadIndexed(device, &sprite_data_ribbon_instances, &sprite_data_ribbon_instances_index, kRibbonInstanceBytes,
                      gmr_GetAnimationRibbonInstances(manager), gmr_GetAnimationRibbonInstancesSizeInBytes(manager));
        const std::vector<uint8_t> states =
            BuildRibbonEmitterStates(manager->ribbon_emitters.data, manager->ribbon_emitters.current_size);
        UploadIndexed(device, &sprite_data_ribbon_emitter_states, &sprite_data_ribbon_emitter_states_index,
                      kEmitterStateBytes, states.data(), states.size());
    }
    if (shapes)
        UploadIndexed(device, &sprite_data_gpu_shapes, &sprite_data_gpu_shapes_index, kGpuShapeBytes, shapes->data,
                      (uint64_t)shapes->current_size * kGpuShapeBytes);
    return true;
}

// Returns true when no work is left, which includes having no job and having failed, and false
// when another call is needed. A budget of zero copies nothing.
bool Editor::StepSpriteDataPlaybackUpload(uint64_t max_bytes)
{
    SpriteDataUploadJob &job = sprite_data_upload;
    kiln_device *device = render_device;
    if (!job.manager) return true;
    // The manager's sprites may have been replaced since the upload began: never read past them.
    const bool intact = gmr_IsObjectKind(job.manager, gmr_object_kind_animation_manager) &&
                        (uint64_t)job.manager->sprites.current_size * kSpriteBytes == job.total;
    // A failure ends the job instead of being tried again, so a caller looping until true cannot
    // hang.
    bool failed = !intact || !device;
    for (uint64_t budget = max_bytes; !failed && job.copied < job.total && budget > 0;) {
        // Limited by the staging size, the bytes left and the budget. A 2.5 MiB upload with no
        // budget limit goes as 1, 1 and 0.5 MiB.
        const uint64_t piece = std::min({kUploadPieceBytes, job.total - job.copied, budget});
        memcpy(kiln_BufferData(sprite_data_upload_staging), (const uint8_t *)job.manager->sprites.data + job.copied, piece);
        // The next piece overwrites the same staging memory, so each copy must have finished by
        // the time its one-time commands end.
        kiln_queue *queue = kiln_BeginOneTimeCommands(device, kTransferQueue);
        bool copied = queue && kiln_CopyBufferRegionOneTime(queue, sprite_data_upload_staging, 0,
                                                            sprite_data_billboard_source, job.copied, piece);
        // The end call stands first so that it runs even when recording the copy failed; with the
        // operands swapped, the short circuit would leave the queue open.
        if (queue) copied = kiln_EndOneTimeCommands(queue) && copied;
        failed = !copied;
        job.copied += piece;
        budget -= piece;
    }
    // The job is kept with its position, so the next call resumes at job.copied.
    if (!failed && job.copied < job.total) return false;
    // A fresh index once every sprite is in place: no descriptor written before is read after.
    if (!failed) {
        const uint32_t old_index = sprite_data_billboard_source_index;
        sprite_data_billboard_source_index = kiln_AcquireStorageBufferIndex(device, sprite_data_billboard_source);
        if (old_index != KILN_NO_INDEX) kiln_ReleaseStorageBufferIndex(device, old_index);
    }
    // Clearing the manager is also what lets PlayingSpriteDataSettings return settings again for
    // this animation.
    job = SpriteDataUploadJob{};
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Per-frame staging
//-----------------------------------------------------------------------------

void CopySpriteDataStaging(Editor &editor, uint32_t frame_in_flight)
{
    gmr_animation_mananger *manager = editor.animation_manager;
    if (!gmr_IsObjectKind(manager, gmr_object_kind_animation_manager)) return;
    // Two staging sets exist, so the frame counter is folded to 0 or 1.
    const uint32_t frame = frame_in_flight & 1;
    // The staging holds the manager's ten instances; a longer list could only come from a
    // manager made larger, and is cut rather than written past the buffer.
    auto copy = [](kiln_buffer *staging, const void *data, uint64_t size) {
        if (!staging || !data) return;
        memcpy(kiln_BufferData(staging), data, std::min<uint64_t>(size, kiln_BufferSize(staging)));
    };
    // Instances and sprite offsets are copied as a pair from the same update. A frame that mixed
    // the lists of two updates would use offsets that do not belong to its instances.
    copy(editor.sprite_data_instance_staging[frame], manager->render_instances.data,
         gmr_GetAnimationInstancesSizeInBytes(manager));
    copy(editor.sprite_data_offset_staging[frame], manager->sprite_offsets.data, gmr_GetAnimationOffsetsSizeInBytes(manager));
    if (gmr_AnimationManagerHasRibbons(manager))
        copy(editor.sprite_data_ribbon_offset_staging[frame], manager->ribbon_offsets.data,
             gmr_GetAnimationRibbonOffsetsSizeInBytes(manager));
    // Tells TransferAnimationDataTask which set was filled last. Stored after the copies, and on
    // the early return it keeps naming the earlier set.
    editor.sprite_data_staging_frame = frame;
}

// The common gate for advancing and staging: null means that nothing may play now. Callers ask
// again each frame instead of keeping the pointer, because a bake or an upload can begin in
// between.
gmr_sprite_data_settings *PlayingSpriteDataSettings(Editor &editor)
{
    // A bake writes the library's sprite data on its own thread until it is joined.
    if (editor.bake_requested || !test_seams.has_valid_selected_effect(editor)) return nullptr;
    // Until every baked sprite is in the billboard source, the frames would draw a part of them.
    if (editor.sprite_data_upload.manager && editor.sprite_data_upload.manager == editor.animation_manager) return nullptr;
    // An effect that was never recorded has no frames to show, so it yields null rather than empty
    // settings.
    gmr_effect_descriptor *effect = editor.selected_effect;
    return RecordedSpriteData(effect) ? SpriteDataSettingsOf(effect) : nullptr;
}

// The time is stored in the effect's own settings, so stopping playback leaves it where it was and
// starting again continues from there.
void AdvanceSpriteDataTime(Editor &editor, float frame_ms)
{
    gmr_sprite_data_settings *settings = editor.sprite_data_playing ? PlayingSpriteDataSettings(editor) : nullptr;
    if (!settings) return;
    settings->sprite_data_time += frame_ms;
    // Wraps to the start and drops the overshoot: with an end of 1000 ms, 990 + 16 gives 0, not 6.
    // A time exactly at the end is kept for that frame.
    if (settings->sprite_data_time > settings->sprite_data_end_time) settings->sprite_data_time = 0.0f;
}

// With interpolation the raw time is used. Without it the time snaps down to the start of its
// compressed frame, so playback shows the recorded frames and nothing in between.
float SpriteDataPlaybackTime(const gmr_sprite_data_settings &settings, int32_t interpolation)
{
    const float time = settings.sprite_data_time, end = settings.sprite_data_end_time;
    const float frames = (float)settings.sprite_data_compressed_frames;
    // Also guards the division below: a zero or NaN length or frame count gives back the time
    // unchanged. Example: 250 ms of 1000 ms with 10 frames is 2.5, floored to 2, giving 200 ms.
    if (interpolation == 1 || !(end > 0.0f) || !(frames > 0.0f)) return time;
    return std::floor(time / end * frames) * end / frames;
}

// Moves the playing instances to the effect's position and time, lets the manager rebuild its
// lists and copies those to staging. It has to run before the frame's graph executes, because the
// transfer pass reads that staging.
void StageSpriteDataInstances(Editor &editor, uint32_t frame_in_flight)
{
    const gmr_sprite_data_settings *settings = PlayingSpriteDataSettings(editor);
    gmr_animation_mananger *manager = editor.animation_manager;
    if (!settings || !gmr_IsObjectKind(manager, gmr_object_kind_animation_manager)) return;
    const float time = SpriteDataPlaybackTime(*settings, editor.sprite_data_interpolation);
    // The manager keeps two lists of active instances; the one its current buffer names is the
    // list in use.
    const gmr_vector<uint32_t> &active = manager->active_instances[manager->current_buffer & 1];
    for (uint32_t a = 0; a < active.current_size; ++a) {
        const uint32_t index = active.data[a];
        // The list holds indexes, not pointers, and one past the end of the instance array is
        // passed over.
        if (index >= manager->instances.current_size) continue;
        manager->instances.data[index].position = editor.effect_position;
        manager->instances.data[index].time = time;
    }
    // The positions and times set above remain stored even when the update and the copy are
    // skipped here.
    if ((settings->sprite_data_flags & 4u) || manager->sprite_data.size() == 0) return;
    // The update comes before the copy, which has to see the lists as this call leaves them;
    // swapped, the GPU would lag one update behind.
    gmr_UpdateAnimationManager(manager);
    test_seams.update_preview_camera(editor);
    CopySpriteDataStaging(editor, frame_in_flight);
}

//-----------------------------------------------------------------------------
// [SECTION] Bounds of baked frames
//-----------------------------------------------------------------------------

void StoreFrameBounds(gmr_sprite_data_frame *frame, const BoundsRecord *sprite_records, uint32_t sprite_count,
                      const BoundsRecord *ribbon_records, uint32_t ribbon_count)
{
    // Starts inverted, so the first real box replaces both corners and an empty group, whose own
    // corners are inverted, changes nothing.
    gmr_vec3 lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    auto fold = [&](const BoundsRecord *records, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            lo.x = std::min(lo.x, records[i].min.x);
            lo.y = std::min(lo.y, records[i].min.y);
            lo.z = std::min(lo.z, records[i].min.z);
            hi.x = std::max(hi.x, records[i].max.x);
            hi.y = std::max(hi.y, records[i].max.y);
            hi.z = std::max(hi.z, records[i].max.z);
        }
    };
    // Sprites and ribbons fold into the same corners, giving one box around both. A count of zero
    // makes the pointer irrelevant, so null is accepted with it.
    fold(sprite_records, sprite_count);
    fold(ribbon_records, ribbon_count);
    // Only empty groups (or none) leave the fold inverted: the frame showed nothing.
    if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) lo = hi = gmr_vec3{0.0f, 0.0f, 0.0f};
    frame->min_corner = lo;
    frame->max_corner = hi;
    frame->centre = gmr_vec3{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    // The radius is half the box diagonal, so the sphere encloses the box. Corners (0,0,0) and
    // (2,4,4) give centre (1,2,2) and radius sqrt(1 + 4 + 4) = 3.
    const float dx = (hi.x - lo.x) * 0.5f, dy = (hi.y - lo.y) * 0.5f, dz = (hi.z - lo.z) * 0.5f;
    frame->radius = std::sqrt(dx * dx + dy * dy + dz * dz);
}

namespace {

gmr_sprite_data_info *MeasuredInfo(SpriteDataBoundsJob &job)
{
    if (!job.manager) return nullptr;
    // Looked up by key at each use rather than kept as a pointer, which would dangle if the map's
    // storage moved between two steps.
    const uint32_t index = job.manager->sprite_data.get_index(job.key);
    return index == gmr_INVALID ? nullptr : &job.manager->sprite_data.data.data[index];
}

// One-time copy of the first `size` bytes of `source` into `destination`, waited for.
bool ReadBack(kiln_device *device, kiln_buffer *source, kiln_buffer *destination, uint64_t size)
{
    // Nothing to copy counts as success. This lets a frame without ribbons pass, for which the
    // ribbon readback buffer may be null.
    if (size == 0) return true;
    kiln_queue *queue = kiln_BeginOneTimeCommands(device, kTransferQueue);
    bool copied = queue && kiln_CopyBufferOneTime(queue, source, destination, size);
    // Ended even when the copy could not be recorded, and the result is true only if both
    // succeeded.
    if (queue) copied = kiln_EndOneTimeCommands(queue) && copied;
    return copied;
}

} // namespace

// Prepares a measuring of one effect without measuring anything. The bounds shaders read the
// shared playback buffers, so the same manager's data has to be uploaded completely beforehand, as
// ComputeExportBoundsSlice does with PrepareSpriteDataPlayback.
bool Editor::BeginSpriteDataBounds(gmr_animation_mananger *manager, gmr_effect_descriptor *effect, uint32_t frame_count)
{
    SpriteDataBoundsJob &job = sprite_data_bounds;
    kiln_device *device = render_device;
    // One measuring at a time: a second call is refused, since overwriting the job would lose the
    // buffers of the running one.
    if (job.manager || !device || !gmr_IsObjectKind(manager, gmr_object_kind_animation_manager) || !effect) return false;
    const uint32_t index = manager->sprite_data.get_index(effect->path_hash);
    if (index == gmr_INVALID) return false;
    const gmr_sprite_data_info &info = manager->sprite_data.data.data[index];

    job = SpriteDataBoundsJob{};
    job.key = effect->path_hash;
    // A count past the manager's frame table would read records that are not there.
    job.frame_count = std::min(frame_count, info.frames.current_size);
    job.ribbons = info.ribbon_frames.current_size > 0;
    job.end_time = info.animation_length;
    job.compressed_frames = info.compressed_frame_count;
    // The manager's values serve as defaults; the library's settings replace them when the
    // effect's index is in range. A recording rate of zero or less keeps the default, which also
    // avoids dividing by zero below.
    float frame_rate = gmr_ANIMATION_UPDATE_FREQUENCY;
    gmr_effect_library *library = effect->library;
    if (library && effect->sprite_data_settings < library->sprite_data_settings.current_size) {
        const gmr_sprite_data_settings &settings = library->sprite_data_settings.data[effect->sprite_data_settings];
        job.end_time = settings.sprite_data_end_time;
        job.compressed_frames = settings.sprite_data_compressed_frames;
        if (settings.sprite_data_recording_frame_rate > 0.0f) frame_rate = settings.sprite_data_recording_frame_rate;
    }
    // The time between two baked frames: at 30 frames a second it is about 33.33 ms.
    job.frame_ms = 1000.0f / frame_rate;
    GrowBoundsBuffer(job.frame_count);

    // The readback buffers are made once for the whole job, so they are sized for the largest
    // frame rather than for the first.
    uint32_t most_sprites = 0, most_segments = 0;
    for (uint32_t e = 0; e < job.frame_count; ++e) {
        most_sprites = std::max(most_sprites, info.frames.data[e].sprite_count);
        // The ribbon frame table can be shorter than the sprite one; frames past its end count as
        // having no segments.
        if (e < info.ribbon_frames.current_size) most_segments = std::max(most_segments, info.ribbon_frames.data[e].segment_count);
    }
    // The division rounds down and the added one covers the part group. It also keeps the size
    // above zero when no frame has a sprite.
    const uint64_t sprite_readback = ((uint64_t)(most_sprites / kBoundsGroupSize) + 1) * kBoundsBytes;
    const uint64_t ribbon_readback = ((uint64_t)(most_segments / kBoundsGroupSize) + 1) * kBoundsBytes;
    job.readback = kiln_CreateStagingBuffer(device, sprite_readback, nullptr);
    if (job.ribbons) job.ribbon_readback = kiln_CreateStagingBuffer(device, ribbon_readback, nullptr);
    // A single offset and a single instance are enough, because each measured frame is drawn as
    // one instance on its own.
    job.offset_staging = kiln_CreateStagingBuffer(device, sizeof(uint32_t), nullptr);
    job.instance_staging = kiln_CreateStagingBuffer(device, sizeof(gmr_animation_instance), nullptr);
    job.timeline = kiln_CreateExecutionTimeline(device);
    job.offsets = CreateStorage(device, sizeof(uint32_t));
    job.instances = CreateStorage(device, sizeof(gmr_animation_instance));
    if (job.offsets) job.offsets_index = kiln_AcquireStorageBufferIndex(device, job.offsets);
    if (job.instances) job.instances_index = kiln_AcquireStorageBufferIndex(device, job.instances);
    // All or nothing: a single missing buffer or index cancels the measuring. A missing ribbon
    // readback matters only when the effect has ribbons.
    if (!job.readback || (job.ribbons && !job.ribbon_readback) || !job.offset_staging || !job.instance_staging ||
        !job.timeline || job.offsets_index == KILN_NO_INDEX || job.instances_index == KILN_NO_INDEX) {
        job.manager = manager; // so the release below finds what was made
        EndSpriteDataBounds();
        return false;
    }
    memset(kiln_BufferData(job.readback), 0, sprite_readback);
    if (job.ribbon_readback) memset(kiln_BufferData(job.ribbon_readback), 0, ribbon_readback);
    // Set last on the successful path. A non-null manager is what marks the job as running for the
    // steps, the tasks and the next Begin.
    job.manager = manager;
    return true;
}

// Ends a measuring at any stage, including one that failed halfway through its setup. Boxes
// already stored in the manager's frames stay there.
void Editor::EndSpriteDataBounds()
{
    SpriteDataBoundsJob &job = sprite_data_bounds;
    for (kiln_buffer **buffer : {&job.readback, &job.ribbon_readback, &job.offset_staging, &job.instance_staging})
        Release(buffer);
    if (job.timeline) kiln_FreeExecutionTimeline(job.timeline);
    if (render_device) {
        ReleaseIndexed(render_device, &job.offsets, &job.offsets_index);
        ReleaseIndexed(render_device, &job.instances, &job.instances_index);
    }
    // Resetting the record clears the manager, which lets the next BeginSpriteDataBounds through.
    job = SpriteDataBoundsJob{};
}

namespace {

// The graph of one frame: the staged offset and instance, then the sprite and ribbon groups.
bool RunBoundsGraph(Editor &editor, kiln_context *context, uint32_t sprite_groups, uint32_t ribbon_groups)
{
    SpriteDataBoundsJob &job = editor.sprite_data_bounds;
    // The graph is built and run on the spot for a single frame, so each measured frame may have
    // different group counts and leave out a pass.
    if (kiln_BeginImmediateFrameGraph(context, "Bounding Boxes", nullptr) != 1) return false;
    kiln_SignalTimeline(job.timeline);
    // The shared box buffer and the job's own buffers are imported, not created by the graph,
    // because their contents are read back or refilled from the CPU between runs. The names must
    // match those the tasks look up.
    kiln_resource_node *boxes = kiln_ImportBufferResource("Bounding Boxes", editor.sprite_data_bounds_boxes, nullptr);
    kiln_resource_node *offsets = kiln_ImportBufferResource("Buffer Offsets", job.offsets, nullptr);
    kiln_resource_node *instances = kiln_ImportBufferResource("Animation Instances", job.instances, nullptr);
    kiln_BeginTransferPass("Transfer Animation Data");
    kiln_ConnectOutput(offsets);
    kiln_ConnectOutput(instances);
    kiln_SetPassTask(TransferAnimationDataTask, &editor);
    kiln_EndPass();
    // A pass is left out when it has no groups, so a frame with only ribbons never touches the
    // sprite boxes.
    if (sprite_groups > 0) {
        kiln_BeginComputePass("Compute Bounding Boxes");
        kiln_ConnectInput(offsets);
        kiln_ConnectInput(instances);
        kiln_ConnectOutput(boxes);
        kiln_SetPassTask(ComputeBoundingBoxesTask, &editor);
        kiln_EndPass();
    }
    if (ribbon_groups > 0) {
        kiln_resource_node *ribbon_boxes =
            kiln_ImportBufferResource("Ribbon Bounding Boxes", editor.sprite_data_ribbon_bounds_boxes, nullptr);
        kiln_BeginComputePass("Compute Ribbon Bounding Boxes");
        // Only the instance is an input here, unlike the sprite pass: the ribbon bounds block
        // carries no offsets index.
        kiln_ConnectInput(instances);
        kiln_ConnectOutput(ribbon_boxes);
        kiln_SetPassTask(ComputeRibbonBoundingBoxesTask, &editor);
        kiln_EndPass();
    }
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    // True only when the graph was built and its execution returned zero; the caller reads no
    // boxes otherwise.
    return graph && kiln_ExecuteFrameGraph(graph) == 0;
}

} // namespace

// Measures up to max_frames frames and returns true once the job is over, whether it finished, was
// never started or had to be given up. Each frame goes through staging, graph, readback and fold
// before the next begins.
bool Editor::StepSpriteDataBounds(uint32_t max_frames)
{
    SpriteDataBoundsJob &job = sprite_data_bounds;
    if (!job.manager) return true;
    // Prefers the export's context when there is one and falls back to the preview's. With
    // neither, the job is ended below.
    kiln_context *context = export_context ? export_context : render_context;
    for (uint32_t step = 0; step < max_frames && job.next_frame < job.frame_count; ++step) {
        gmr_sprite_data_info *info = MeasuredInfo(job);
        if (!info || !context) break;
        // Advanced before the measuring, so a frame that fails is not tried again and the job
        // always moves towards its end.
        const uint32_t e = job.next_frame++;
        gmr_sprite_data_frame &frame = info->frames.data[e];
        const gmr_ribbon_data_frame *ribbon_frame =
            job.ribbons && e < info->ribbon_frames.current_size ? &info->ribbon_frames.data[e] : nullptr;
        job.sprite_total = frame.sprite_count;
        job.segment_total = ribbon_frame ? ribbon_frame->segment_count : 0;

        // Zeroed first, then described as one unscaled instance at the origin. The boxes therefore
        // come out in the effect's own space, free of the preview's position.
        gmr_animation_instance instance{};
        instance.scale = 1.0f;
        instance.sprite_count = frame.sprite_count;
        instance.ribbon_segment_count = job.segment_total;
        instance.frame_count = job.compressed_frames;
        instance.first_sprite = frame.first_sprite;
        instance.first_ribbon_segment = ribbon_frame ? ribbon_frame->first_segment : 0;
        instance.info_index = job.manager->sprite_data.get_index(job.key);
        // Grows by one frame time for each frame: at 30 frames a second, frame 3 is measured at
        // about 100 ms.
        instance.time = job.time_ms;
        instance.length = job.end_time;
        memcpy(kiln_BufferData(job.instance_staging), &instance, sizeof(instance));
        // With one instance, the only offset is that instance's sprite count.
        memcpy(kiln_BufferData(job.offset_staging), &frame.sprite_count, sizeof(uint32_t));

        const uint32_t sprite_groups = BoundsGroupCount(job.sprite_total);
        const uint32_t ribbon_groups = BoundsGroupCount(job.segment_total);
        // Has to happen before the graph runs, because the graph imports the buffers and the tasks
        // push their indexes. Growing afterwards would leave both naming what was replaced.
        GrowBoundsBuffer(sprite_groups);
        GrowRibbonBoundsBuffer(ribbon_groups);
        bool measured = true;
        // A frame without sprites or segments skips the GPU. It still counts as measured and is
        // stored with a zero box.
        if (sprite_groups > 0 || ribbon_groups > 0) {
            // The order matters: the graph writes the boxes and the readbacks copy them to memory
            // the CPU can read. The first failure stops the chain. Only as many records as this
            // frame has groups are copied, and no more are folded.
            measured = RunBoundsGraph(*this, context, sprite_groups, ribbon_groups) &&
                       ReadBack(render_device, sprite_data_bounds_boxes, job.readback, sprite_groups * kBoundsBytes) &&
                       ReadBack(render_device, sprite_data_ribbon_bounds_boxes, job.ribbon_readback,
                                ribbon_groups * kBoundsBytes);
        }
        // A frame whose measuring failed is left as it was rather than given a box from stale records.
        if (measured)
            StoreFrameBounds(&frame, (const BoundsRecord *)kiln_BufferData(job.readback), sprite_groups,
                             job.ribbon_readback ? (const BoundsRecord *)kiln_BufferData(job.ribbon_readback) : nullptr,
                             job.ribbon_readback ? ribbon_groups : 0);
        // Advances after a failed frame too, so later frames keep their proper times.
        job.time_ms += job.frame_ms;
    }
    // Only a job that can go on is kept. If the sprite data was removed from the manager or the
    // context is gone, the job is ended here and reported as done.
    if (job.next_frame < job.frame_count && MeasuredInfo(job) && context) return false;
    EndSpriteDataBounds();
    return true;
}

// The blocking form, for callers that can wait for every frame. The count is limited to the frames
// the manager holds.
void Editor::ComputeSpriteDataBounds(gmr_animation_mananger *manager, gmr_effect_descriptor *effect, uint32_t frame_count)
{
    if (!BeginSpriteDataBounds(manager, effect, frame_count)) return;
    StepSpriteDataBounds(UINT32_MAX);
}

namespace {

// Frames measured per displayed frame while an export waits for its bounds: each is one small
// graph run and waited for, so a slice stays well inside a frame even on the software driver.
constexpr uint32_t kBoundsFramesPerSlice = 8;

} // namespace

// Called once per displayed frame until export_bounds_running is false again. With effects of 3
// and 10 frames, the first call measures 3 + 5 frames, and the second measures the remaining 5 and
// finishes.
void Editor::ComputeExportBoundsSlice()
{
    gmr_animation_mananger *manager = export_animation_manager;
    gmr_effect_library *library = current_library;
    if (!export_bounds_running) {
        if (!gmr_IsObjectKind(manager, gmr_object_kind_animation_manager) || !library) return;
        // The bounds shaders read the shared playback buffers, so the export's data replaces the
        // preview's for the whole run. One upload serves all effects, since they share this
        // manager.
        PrepareSpriteDataPlayback(manager);
        export_bounds_next_effect = 0;
        export_bounds_running = true;
    }
    // Each round either measures one frame or starts the next effect; only measuring uses up the
    // budget. An effect that ends within a slice is followed by the next in the same slice.
    for (uint32_t budget = kBoundsFramesPerSlice; budget > 0;) {
        if (sprite_data_bounds.manager) {
            --budget;
            StepSpriteDataBounds(1);
            continue;
        }
        gmr_effect_descriptor *next = nullptr;
        // The position moves on before the tests, so an effect that is null, not marked for export
        // or refused by BeginSpriteDataBounds is passed over for good.
        while (library && export_bounds_next_effect < library->effects.current_size && !next) {
            gmr_effect_descriptor *effect = library->effects.data[export_bounds_next_effect++];
            if (effect && (effect->effect_flags & gmr_effect_include_in_sprite_data_export) &&
                BeginSpriteDataBounds(manager, effect, UINT32_MAX))
                next = effect;
        }
        if (!next) {
            // Every marked effect is measured: the preview's own playback buffers go back in place.
            if (gmr_IsObjectKind(animation_manager, gmr_object_kind_animation_manager) &&
                animation_manager->sprite_data.size() > 0)
                PrepareSpriteDataPlayback(animation_manager);
            export_bounds_running = false;
            return;
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Playback graph
//-----------------------------------------------------------------------------

uint64_t BillboardInstancesBytes(const gmr_animation_mananger *manager)
{
    // Every instance's sprites are written out one after another, so the size follows the total
    // over all of them. Zero sprites still reserve one record of 48 bytes.
    const uint64_t count = gmr_GetAnimationDrawInfo(manager).sprite_total;
    return count ? count * kSpriteBytes : kSpriteBytes;
}

uint64_t PlaybackRibbonsBytes(const gmr_animation_mananger *manager)
{
    // Can be zero; SetProvidedBufferSize raises it to the least size a graph buffer may have.
    return (uint64_t)gmr_GetAnimationDrawInfo(manager).ribbon_segment_total * kSegmentBytes;
}

namespace {

// The larger of the meshes of every entry's largest frame and those of this frame. Each entry
// holds room for one playing of its effect's largest frame; more instances playing at once take
// more, and the computes place each entry's meshes after the last one's, so a buffer sized for
// one playing would be written past its end.
uint64_t RibbonMeshBytes(const gmr_animation_mananger *manager, uint32_t least_points,
                         uint64_t (*per_ribbon)(uint32_t points, uint32_t planes))
{
    // The two sums are compared as totals, not entry by entry. At 100 bytes a ribbon, entries with
    // room for 4 and 4 that show 8 and 1 give 800 held and 900 shown, so 900 is used.
    uint64_t held = 0, shown = 0;
    if (gmr_IsObjectKind(manager, gmr_object_kind_animation_manager))
        for (uint32_t b = 0; b < manager->ribbon_buckets.current_size; ++b) {
            const gmr_animation_ribbon_bucket &entry = manager->ribbon_buckets.data[b];
            // Entries with too few points are left out before per_ribbon runs. The index formula
            // subtracts one from an unsigned count, which would wrap at zero points.
            if (entry.mesh_segment_count < least_points) continue;
            const uint64_t one = per_ribbon(entry.mesh_segment_count, entry.mesh_steps);
            held += entry.max_ribbon_segments * one;
            shown += entry.frame_segment_count * one;
        }
    return std::max(held, shown);
}

uint64_t RibbonVertexBytesEach(uint32_t points, uint32_t planes)
{
    // Each point carries 2 * planes + 2 vertices: 10 points with 1 plane make 40. Widened to 64
    // bits before multiplying.
    return (uint64_t)points * (2ull * planes + 2) * sizeof(RibbonVertex);
}

uint64_t RibbonIndexBytesEach(uint32_t points, uint32_t planes)
{
    // Each stretch between two points takes 12 indexes per plane: 10 points with 1 plane make 9 *
    // 12 = 108 indexes, or 432 bytes. PlaybackRibbonIndexCount uses the same formula, and the two
    // must change together.
    return (uint64_t)(points - 1) * 12ull * planes * sizeof(uint32_t);
}

} // namespace

uint64_t PlaybackRibbonVertexBytes(const gmr_animation_mananger *manager)
{
    // A single point already has vertices, so the least is 1 here but 2 for the index buffer.
    const uint64_t bytes = RibbonMeshBytes(manager, 1, RibbonVertexBytesEach);
    return bytes ? bytes : sizeof(RibbonVertex);
}

uint64_t PlaybackRibbonIndexBytes(const gmr_animation_mananger *manager)
{
    // It takes two points to span a stretch, so shorter entries contribute no indexes. With no
    // entry left, room for one index is kept.
    const uint64_t bytes = RibbonMeshBytes(manager, 2, RibbonIndexBytesEach);
    return bytes ? bytes : sizeof(uint32_t);
}

namespace {

// A graph buffer needs a size to be placed, even in a frame with nothing to hold.
constexpr uint64_t kLeastGraphBuffer = 16;

// Shared body of the size providers below. The size is worked out when the graph asks for it, from
// the manager the editor holds then, so changes in the playing instances need no new graph
// description.
void *SetProvidedBufferSize(kiln_resource_node *node, uint64_t (*bytes)(const gmr_animation_mananger *))
{
    const Editor *editor = node ? (const Editor *)kiln_GetResourceUserData(node) : nullptr;
    const gmr_animation_mananger *manager = editor ? editor->animation_manager : nullptr;
    kiln_SetResourceBufferSize(node, std::max(bytes(manager), kLeastGraphBuffer));
    return nullptr;
}

uint64_t OffsetsBytes(const gmr_animation_mananger *manager) { return gmr_GetAnimationOffsetsSizeInBytes(manager); }
uint64_t InstancesBytes(const gmr_animation_mananger *manager) { return gmr_GetAnimationInstancesSizeInBytes(manager); }
uint64_t RibbonOffsetsBytes(const gmr_animation_mananger *manager)
{
    return gmr_GetAnimationRibbonOffsetsSizeInBytes(manager);
}

kiln_resource_node *AddProvidedBuffer(Editor &editor, const char *name, uint32_t flags, kiln_resource_provider provider)
{
    // Declared with size zero; the provider sets the real one.
    kiln_resource_node *node = kiln_AddTransientBufferResource(name, kiln_transient_buffer_desc{flags, 0});
    if (node) {
        // The node keeps a pointer to the editor, which is how the provider finds the manager, so
        // the editor must outlive the graph.
        kiln_SetResourceUserData(node, &editor);
        kiln_SetResourceBufferProvider(node, provider);
    }
    return node;
}

} // namespace

void *ProvideBufferOffsetsSize(kiln_context *, kiln_resource_node *node) { return SetProvidedBufferSize(node, OffsetsBytes); }
void *ProvideAnimationInstancesSize(kiln_context *, kiln_resource_node *node)
{
    return SetProvidedBufferSize(node, InstancesBytes);
}
void *ProvideBillboardInstancesSize(kiln_context *, kiln_resource_node *node)
{
    return SetProvidedBufferSize(node, BillboardInstancesBytes);
}
void *ProvideRibbonsSize(kiln_context *, kiln_resource_node *node) { return SetProvidedBufferSize(node, PlaybackRibbonsBytes); }
void *ProvideRibbonBufferOffsetsSize(kiln_context *, kiln_resource_node *node)
{
    return SetProvidedBufferSize(node, RibbonOffsetsBytes);
}
void *ProvidePlaybackRibbonVertexSize(kiln_context *, kiln_resource_node *node)
{
    return SetProvidedBufferSize(node, PlaybackRibbonVertexBytes);
}
void *ProvidePlaybackRibbonIndexSize(kiln_context *, kiln_resource_node *node)
{
    return SetProvidedBufferSize(node, PlaybackRibbonIndexBytes);
}

// Describes the playback frame as four passes whose connections fix their order: staging to GPU,
// baked data to billboards and ribbon segments, segments to meshes, then the draw. Nothing is
// recorded here; the tasks run when the graph executes and find their buffers by the names given
// below.
void AddSpriteDataPlaybackPasses(Editor &editor, kiln_resource_node *target)
{
    // The pass sets the clear colour again each time it records, for the next execution of a
    // cached graph; this one serves the first.
    const float *clear = editor.sprite_data_pass.clear_color;
    kiln_SetResourceClearColor(target, clear[0], clear[1], clear[2], clear[3]);
    kiln_resource_node *offsets = AddProvidedBuffer(editor, "Buffer Offsets", 0, ProvideBufferOffsetsSize);
    kiln_resource_node *instances = AddProvidedBuffer(editor, "Animation Instances", 0, ProvideAnimationInstancesSize);
    kiln_resource_node *billboards = AddProvidedBuffer(editor, "Billboard Instances", 0, ProvideBillboardInstancesSize);
    kiln_resource_node *ribbons = AddProvidedBuffer(editor, "Ribbons", 0, ProvideRibbonsSize);
    kiln_resource_node *ribbon_offsets =
        AddProvidedBuffer(editor, "Ribbon Buffer Offsets", 0, ProvideRibbonBufferOffsetsSize);
    kiln_resource_node *vertices = AddProvidedBuffer(editor, "Playback Ribbon Vertex Buffer", KILN_TRANSIENT_BUFFER_VERTEX,
                                                     ProvidePlaybackRibbonVertexSize);
    kiln_resource_node *indexes = AddProvidedBuffer(editor, "Playback Ribbon Index Buffer", KILN_TRANSIENT_BUFFER_INDEX,
                                                    ProvidePlaybackRibbonIndexSize);

    // Fills the three small lists from the staging set that CopySpriteDataStaging wrote last.
    kiln_BeginTransferPass("Transfer Animation Data");
    kiln_ConnectOutput(offsets);
    kiln_ConnectOutput(ribbon_offsets);
    kiln_ConnectOutput(instances);
    kiln_SetPassTask(TransferAnimationDataTask, &editor);
    kiln_EndPass();

    // One pass for both dispatches, so the graph does not order them against each other;
    // ComputeSpriteDataTask places its own barrier between them.
    kiln_BeginComputePass("Compute Sprite Data");
    kiln_ConnectInput(offsets);
    kiln_ConnectInput(ribbon_offsets);
    kiln_ConnectInput(instances);
    kiln_ConnectOutput(billboards);
    kiln_ConnectOutput(ribbons);
    kiln_SetPassTask(ComputeSpriteDataTask, &editor);
    kiln_EndPass();

    // Takes the ribbon segments as its input, which makes the graph run it after the pass that
    // writes them.
    kiln_BeginComputePass("Compute Ribbon Geometry");
    kiln_ConnectInput(ribbons);
    kiln_ConnectOutput(vertices);
    kiln_ConnectOutput(indexes);
    kiln_SetPassTask(ComputeRibbonGeometryTask, &editor);
    kiln_EndPass();

    // The segments are an input as well as the meshes, because the ribbon draw reads them through
    // their index.
    kiln_BeginRenderPass("Sprite Data Pass");
    kiln_ConnectInput(billboards);
    kiln_ConnectInput(ribbons);
    kiln_ConnectInput(vertices);
    kiln_ConnectInput(indexes);
    kiln_ConnectOutput(target);
    kiln_SetPassTask(SpriteDataPassTask, &editor);
    kiln_EndPass();
}

//-----------------------------------------------------------------------------
// [SECTION] Tasks
//-----------------------------------------------------------------------------

namespace {

void CopyWhole(kiln_command_list *list, kiln_buffer *source, kiln_buffer *destination)
{
    if (!source || !destination) return;
    // The destination's whole size, as long as the staging holds it.
    kiln_cmd_CopyBuffer(list, source, destination, std::min(kiln_BufferSize(source), kiln_BufferSize(destination)));
}

// One invocation per point, in the bounds shaders' groups of 256.
void DispatchGroupsOf256(kiln_command_list *list, kiln_compute *compute, const void *block, uint32_t size, uint32_t points)
{
    // The pipeline is bound before the constants are sent, as they are laid out for that pipeline.
    kiln_cmd_BindComputePipeline(list, compute);
    kiln_cmd_SendPushConstants(list, block, size);
    // Rounds down and adds one, so there is always at least one group: 0 points give 1, 256 give 2
    // and 600 give 3. The shader gets the true total in its block and so can tell the surplus
    // invocations apart.
    kiln_cmd_DispatchCompute(list, (points >> 8) + 1, 1, 1);
}

} // namespace

// Used by both the playback graph and the measuring graph, which give their buffers the same
// names; the buffer behind the name decides which staging is copied.
void TransferAnimationDataTask(kiln_command_list *list, void *user)
{
    Editor &editor = *(Editor *)user;
    kiln_buffer *offsets = kiln_GetPassOutputBuffer(list, "Buffer Offsets");
    kiln_buffer *instances = kiln_GetPassOutputBuffer(list, "Animation Instances");
    // Offsets and instances are needed together, so with one missing neither is copied.
    if (!offsets || !instances) return;
    SpriteDataBoundsJob &job = editor.sprite_data_bounds;
    const uint32_t frame = editor.sprite_data_staging_frame & 1;
    // A measuring runs over several displayed frames: only its own graph, which imports the job's
    // buffers, copies the job's staging; the playback graph keeps copying the per-frame lists.
    const bool measuring = job.manager != nullptr && offsets == job.offsets;
    CopyWhole(list, measuring ? job.offset_staging : editor.sprite_data_offset_staging[frame], offsets);
    CopyWhole(list, measuring ? job.instance_staging : editor.sprite_data_instance_staging[frame], instances);
    gmr_animation_mananger *manager = measuring ? job.manager : editor.animation_manager;
    // The measuring graph declares no such buffer, so the lookup finds nothing there and the
    // ribbon copy is left to playback.
    kiln_buffer *ribbon_offsets = kiln_GetPassOutputBuffer(list, "Ribbon Buffer Offsets");
    if (ribbon_offsets && gmr_AnimationManagerHasRibbons(manager))
        CopyWhole(list, editor.sprite_data_ribbon_offset_staging[frame], ribbon_offsets);
}

void ComputeBoundingBoxesTask(kiln_command_list *list, void *user)
{
    Editor &editor = *(Editor *)user;
    SpriteDataBoundsJob &job = editor.sprite_data_bounds;
    auto *compute = (kiln_compute *)kiln_ResolveHandleIfSet(editor.sprite_data_bounds_compute);
    // Without the pipeline nothing is dispatched and the boxes keep their old contents.
    if (!compute || !job.manager) return;
    SpriteBoundsBlock block{};
    // Matches the single instance that StepSpriteDataBounds stages for each frame.
    block.instance_count = 1;
    block.billboard_total = job.sprite_total;
    block.animated_shapes = job.manager->flags & gmr_animation_animated_shapes;
    block.offsets_index = job.offsets_index;
    block.instances_index = job.instances_index;
    // Indexes are read from the editor as the task records, not stored in the job, so growing a
    // buffer between two measured frames is picked up here.
    block.source_index = editor.sprite_data_billboard_source_index;
    block.gpu_shapes_index = editor.sprite_data_gpu_shapes_index;
    block.emitter_properties_index = editor.sprite_data_emitter_properties_index;
    block.bounds_index = editor.sprite_data_bounds_index;
    DispatchGroupsOf256(list, compute, &block, sizeof(block), job.sprite_total);
}

void ComputeRibbonBoundingBoxesTask(kiln_command_list *list, void *user)
{
    Editor &editor = *(Editor *)user;
    SpriteDataBoundsJob &job = editor.sprite_data_bounds;
    auto *compute = (kiln_compute *)kiln_ResolveHandleIfSet(editor.ribbon_data_bounds_compute);
    if (!compute || !job.manager) return;
    RibbonBoundsBlock block{};
    block.segment_total = job.segment_total;
    block.instances_index = job.instances_index;
    block.segments_index = editor.sprite_data_ribbon_segments_index;
    block.ribbon_instances_index = editor.sprite_data_ribbon_instances_index;
    block.ribbon_emitters_index = editor.sprite_data_ribbon_emitters_index;
    block.bounds_index = editor.sprite_data_ribbon_bounds_index;
    block.gpu_graph_index = job.graph_index;
    // Dispatched over this frame's segments only; the pass does not exist when there are none.
    DispatchGroupsOf256(list, compute, &block, sizeof(block), job.segment_total);
}

namespace {

uint32_t PassBufferIndex(kiln_command_list *list, const char *name)
{
    kiln_resource_node *node = kiln_GetPassInputResource(list, name);
    // A pass may read or write the buffer, so one helper serves both sides: inputs are tried
    // first, then outputs.
    if (!node) node = kiln_GetPassOutputResource(list, name);
    return node ? kiln_GetTransientBufferBindlessIndex(list, node) : KILN_NO_INDEX;
}

uint32_t UniformIndexOf(const ParticleRenderer &renderer)
{
    // A renderer whose uniform buffer was not created gives KILN_NO_INDEX instead of a lookup on
    // an empty handle.
    return renderer.uniform_buffer.value ? kiln_GetUniformBufferDescriptorIndex(renderer.uniform_buffer) : KILN_NO_INDEX;
}

bool BindTemplate(kiln_command_list *list, kiln_pipeline_template *pipeline_template)
{
    // The concrete pipeline is fetched for the pass being recorded. False means that nothing was
    // bound, and the caller must not draw, or it would use whatever pipeline came before.
    kiln_pipeline *pipeline = pipeline_template ? kiln_GetPipeline(pipeline_template, list) : nullptr;
    if (pipeline) kiln_cmd_BindPipeline(list, pipeline);
    return pipeline != nullptr;
}

uint32_t GraphIndexOfFrame(Editor &editor, kiln_command_list *list)
{
    return editor.gpu_graph_indexes[kiln_CurrentFIF(kiln_GetCommandListContext(list)) & 1u];
}

// Dispatches of one pass write different ranges, but every one of them reaches every buffer of
// the bindless binding as far as the synchronisation checks can tell: each waits for the one
// before. The call is a memory barrier over all compute writes, whatever node it names.
void WaitForDispatchBefore(kiln_command_list *list, const char *output)
{
    kiln_cmd_ComputeImageBarrier(list, kiln_GetPassOutputResource(list, output), 0);
}

bool HasRibbonEntries(const gmr_animation_mananger *manager)
{
    // The kind test stands first so that the other two never look into a null or foreign object.
    return gmr_IsObjectKind(manager, gmr_object_kind_animation_manager) && gmr_AnimationManagerHasRibbons(manager) &&
           manager->ribbon_buckets.current_size > 0;
}

} // namespace

// Fills only what comes from the entry, the camera and the interpolation. The buffer indexes stay
// zero until ComputeRibbonGeometryTask sets them.
RibbonGeometryBlock MakeRibbonGeometryBlock(const gmr_animation_ribbon_bucket &entry, const kiln_vec3 &camera,
                                            float interpolation)
{
    RibbonGeometryBlock block{};
    block.camera[0] = camera.x;
    block.camera[1] = camera.y;
    block.camera[2] = camera.z;
    // The names cross over here: the entry's mesh_segment_count is the block's point count, and
    // its mesh_steps becomes the block's segment count.
    block.point_count = entry.mesh_segment_count;
    block.segment_count = entry.mesh_steps;
    block.index_offset = entry.first_index;
    block.vertex_offset = entry.first_vertex;
    block.ribbon_count = entry.frame_segment_count;
    block.ribbon_offset = entry.first_segment;
    block.interpolation = interpolation;
    return block;
}

uint32_t PlaybackRibbonIndexCount(const gmr_animation_ribbon_bucket &entry)
{
    // Returns before the subtraction below could wrap around for an entry without points.
    if (entry.mesh_segment_count < 2) return 0;
    // Covers all ribbons the entry shows this frame: 10 points, 3 ribbons and 2 steps give 9 * 3 *
    // 12 * 2 = 648 indexes.
    return (entry.mesh_segment_count - 1) * entry.frame_segment_count * 12 * entry.mesh_steps;
}

// Expands the baked data of every playing instance into the transient billboard and ribbon
// buffers. The two dispatches are independent: either is skipped when its total is zero or its
// pipeline is missing.
void ComputeSpriteDataTask(kiln_command_list *list, void *user)
{
    Editor &editor = *(Editor *)user;
    const uint32_t offsets = PassBufferIndex(list, "Buffer Offsets");
    const uint32_t instances = PassBufferIndex(list, "Animation Instances");
    if (offsets == KILN_NO_INDEX || instances == KILN_NO_INDEX) return;
    gmr_animation_mananger *manager = editor.animation_manager;
    if (!gmr_IsObjectKind(manager, gmr_object_kind_animation_manager)) return;
    const gmr_animation_draw_info info = gmr_GetAnimationDrawInfo(manager);

    const uint32_t billboards = PassBufferIndex(list, "Billboard Instances");
    auto *sprites = (kiln_compute *)kiln_ResolveHandleIfSet(editor.sprite_data_compute);
    if (billboards != KILN_NO_INDEX && sprites && info.sprite_total > 0) {
        // Zeroed first, so a field not set below is sent as zero rather than as leftover stack
        // memory.
        SpriteDataComputeBlock block{};
        block.instance_count = info.instance_count;
        block.billboard_total = info.sprite_total;
        block.animated_shapes = manager->flags & gmr_animation_animated_shapes;
        block.offsets_index = offsets;
        block.instances_index = instances;
        block.billboards_index = billboards;
        block.source_index = editor.sprite_data_billboard_source_index;
        block.gpu_shapes_index = editor.sprite_data_gpu_shapes_index;
        block.emitter_properties_index = editor.sprite_data_emitter_properties_index;
        block.after_sprite_total = info.ribbon_offset_count;
        kiln_cmd_BindComputePipeline(list, sprites);
        kiln_cmd_SendPushConstants(list, &block, sizeof(block));
        // 128 invocations a group.
        kiln_cmd_DispatchCompute(list, (info.sprite_total >> 7) + 1, 1, 1);
    }
    auto *segments = (kiln_compute *)kiln_ResolveHandleIfSet(editor.ribbon_data_compute);
    if (segments && info.ribbon_segment_total > 0) {
        // Needed only if the sprite dispatch was recorded, so this repeats its condition exactly;
        // a change to one has to be made to the other.
        if (billboards != KILN_NO_INDEX && sprites && info.sprite_total > 0) WaitForDispatchBefore(list, "Ribbons");
        RibbonDataComputeBlock block{};
        block.instance_count = info.instance_count;
        block.segment_total = info.ribbon_segment_total;
        block.ribbon_offsets_index = PassBufferIndex(list, "Ribbon Buffer Offsets");
        block.instances_index = instances;
        block.segments_index = editor.sprite_data_ribbon_segments_index;
        block.ribbons_index = PassBufferIndex(list, "Ribbons");
        block.ribbon_emitters_index = editor.sprite_data_ribbon_emitters_index;
        kiln_cmd_BindComputePipeline(list, segments);
        kiln_cmd_SendPushConstants(list, &block, sizeof(block));
        // Groups of 128 here too: 300 segments give (300 >> 7) + 1 = 3 groups, room for 384
        // invocations.
        kiln_cmd_DispatchCompute(list, (info.ribbon_segment_total >> 7) + 1, 1, 1);
    }
}

// Turns the segments into vertices and indexes with one dispatch per entry. Each entry writes at
// its own first vertex and first index, which the draw uses again.
void ComputeRibbonGeometryTask(kiln_command_list *list, void *user)
{
    Editor &editor = *(Editor *)user;
    gmr_animation_mananger *manager = editor.animation_manager;
    if (gmr_GetAnimationDrawInfo(manager).ribbon_segment_total == 0 || !HasRibbonEntries(manager)) return;
    auto *compute = (kiln_compute *)kiln_ResolveHandleIfSet(editor.ribbon_playback_geometry_compute);
    if (!compute) return;
    kiln_cmd_BindComputePipeline(list, compute);
    // While the preview is paused the update no longer moves on, so the latest state is shown in
    // full instead of a blend.
    const float interpolation = editor.preview_paused ? 1.0f : editor.update_lerp;
    const uint32_t uniform = UniformIndexOf(editor.preview_render_set);
    const uint32_t graph = GraphIndexOfFrame(editor, list);
    const uint32_t ribbons = PassBufferIndex(list, "Ribbons");
    const uint32_t vertices = PassBufferIndex(list, "Playback Ribbon Vertex Buffer");
    const uint32_t indexes = PassBufferIndex(list, "Playback Ribbon Index Buffer");
    bool dispatched = false;
    for (uint32_t b = 0; b < manager->ribbon_buckets.current_size; ++b) {
        const gmr_animation_ribbon_bucket &entry = manager->ribbon_buckets.data[b];
        // Skipped before the barrier, so entries that show nothing cost neither a wait nor a
        // dispatch.
        if (entry.frame_segment_count == 0) continue;
        // The first dispatch has none before it in this pass, so waiting starts with the second.
        if (dispatched) WaitForDispatchBefore(list, "Playback Ribbon Vertex Buffer");
        dispatched = true;
        RibbonGeometryBlock block = MakeRibbonGeometryBlock(entry, editor.preview_camera.position, interpolation);
        block.uniform_index = uniform;
        block.emitter_states_index = editor.sprite_data_ribbon_emitter_states_index;
        block.gpu_graph_index = graph;
        block.ribbons_index = ribbons;
        block.ribbon_instances_index = editor.sprite_data_ribbon_instances_index;
        block.vertex_buffer_index = vertices;
        block.index_buffer_index = indexes;
        kiln_cmd_SendPushConstants(list, &block, sizeof(block));
        // One invocation per point of each ribbon, 1024 to a group: 20 ribbons of 100 points are
        // 2000 invocations and take 2 groups.
        kiln_cmd_DispatchCompute(list, (entry.frame_segment_count * entry.mesh_segment_count) / 1024 + 1, 1, 1);
    }
}

// Draws the grid, then the billboards, then the ribbons. Every part checks its own inputs, so a
// missing pipeline or an empty list drops that part and leaves those before it drawn.
void SpriteDataPassTask(kiln_command_list *list, void *user)
{
    Editor &editor = *(Editor *)user;
    const SpriteDataPassParams &pass = editor.sprite_data_pass;
    if (kiln_resource_node *target = pass.target_name ? kiln_GetPassOutputResource(list, pass.target_name) : nullptr)
        kiln_SetResourceClearColor(target, pass.clear_color[0], pass.clear_color[1], pass.clear_color[2],
                                   pass.clear_color[3]);
    auto *layer = (kiln_layer *)kiln_ResolveHandleIfSet(pass.layer);
    gmr_effect_descriptor *effect =
        test_seams.has_valid_selected_effect(editor) ? editor.selected_effect : nullptr;
    const gmr_preview_camera_settings *camera = effect ? gmr_GetPreviewCameraSettings(effect) : nullptr;
    // Without a valid selected effect there are no camera settings; the grid is then drawn at
    // height zero instead of being hidden.
    if (pass.draw_grid && !(camera && camera->preview_camera_hide_floor) && editor.active_preview_tab != 1) {
        const kiln_vec3 &eye = editor.preview_camera.position;
        const float position[3] = {eye.x, eye.y, eye.z};
        DrawGroundGrid(list, editor, layer, position, camera ? camera->preview_camera_floor_height : 0.0f);
    }
    if (!layer) return;
    kiln_cmd_LayerViewport(list, layer);
    // Tiling repeats each draw from -1 to 1 on both axes, nine copies at offsets of -2, 0 and 2.
    // Without it the loops run once at offset zero.
    const int tiles = pass.tile ? 1 : 0;
    const ParticleRenderer &renderer = editor.preview_render_set;
    const uint32_t uniform = UniformIndexOf(renderer);
    gmr_animation_mananger *manager = editor.animation_manager;
    const gmr_animation_draw_info info = gmr_GetAnimationDrawInfo(manager);

    const uint32_t billboards = PassBufferIndex(list, "Billboard Instances");
    // The binding comes last in the condition, so no pipeline is bound for a frame that has no
    // sprites.
    if (billboards != KILN_NO_INDEX && info.sprite_total > 0 && BindTemplate(list, editor.compute_billboard_pipeline)) {
        SpriteDataDrawBlock block{};
        block.billboards_index = billboards;
        block.shape_atlas_index = renderer.shape_atlas_index;
        block.color_ramp_index = editor.sprite_data_color_ramp_index;
        block.gpu_shapes_index = editor.sprite_data_gpu_shapes_index;
        block.emitter_properties_index = editor.sprite_data_emitter_properties_index;
        block.sampler_index = renderer.sampler_index;
        block.uniform_index = uniform;
        for (int i = -tiles; i <= tiles; ++i)
            for (int j = -tiles; j <= tiles; ++j) {
                block.tile_offset[0] = 2.0f * (float)j;
                block.tile_offset[1] = 2.0f * (float)i;
                kiln_cmd_SendPushConstants(list, &block, sizeof(block));
                // Six vertices per sprite with no vertex buffer bound, so 100 sprites draw 600
                // vertices and the shader gets its data through the indexes in the block.
                kiln_cmd_Draw(list, 6 * info.sprite_total, 1, 0, 0);
            }
    }

    kiln_buffer *vertices = kiln_GetPassInputBuffer(list, "Playback Ribbon Vertex Buffer");
    kiln_buffer *indexes = kiln_GetPassInputBuffer(list, "Playback Ribbon Index Buffer");
    // The ribbon part is last, so returning here skips only ribbons.
    if (!HasRibbonEntries(manager) || !vertices || !indexes || !BindTemplate(list, renderer.ribbon_pipeline)) return;
    // One vertex and one index buffer hold the meshes of all entries, so they are bound once and
    // the draws differ only in their ranges.
    kiln_cmd_BindVertexBuffer(list, 0, 1, vertices);
    kiln_cmd_BindIndexBuffer(list, indexes);
    RibbonDataDrawBlock block{};
    block.uniform_index = uniform;
    block.emitter_states_index = editor.sprite_data_ribbon_emitter_states_index;
    block.gpu_graph_index = GraphIndexOfFrame(editor, list);
    block.ribbons_index = PassBufferIndex(list, "Ribbons");
    block.ribbon_instances_index = editor.sprite_data_ribbon_instances_index;
    block.gpu_shapes_index = editor.sprite_data_gpu_shapes_index;
    block.sampler_index = renderer.sampler_index;
    block.shape_atlas_index = renderer.shape_atlas_index;
    block.color_ramp_index = editor.sprite_data_color_ramp_index;
    for (uint32_t b = 0; b < manager->ribbon_buckets.current_size; ++b) {
        const gmr_animation_ribbon_bucket &entry = manager->ribbon_buckets.data[b];
        const uint32_t count = PlaybackRibbonIndexCount(entry);
        // Has to leave out at least the entries the geometry task skips, because their ranges were
        // not written this frame. Entries of a single point go too, as they have no indexes.
        if (entry.frame_segment_count == 0 || count == 0) continue;
        for (int i = -tiles; i <= tiles; ++i)
            for (int j = -tiles; j <= tiles; ++j) {
                block.tile_offset[0] = 2.0f * (float)j;
                block.tile_offset[1] = 2.0f * (float)i;
                kiln_cmd_SendPushConstants(list, &block, sizeof(block));
                // Starts at the entry's first index. The draw's own vertex offset stays zero,
                // since the geometry compute was given the entry's first vertex.
                kiln_cmd_DrawIndexed(list, count, 1, entry.first_index, 0, 0);
            }
    }
}

} // namespace gmr_editor

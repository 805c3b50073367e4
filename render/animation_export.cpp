// The flip-book export: sheet layout, file names, "Correct Alpha" and the export's frame steps.
//
// Index
//   [SECTION] Layout and file names
//   [SECTION] Framing
//   [SECTION] Export

#include "render/animation_export.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <stb_image_write.h>

#include "editor/shell/editor.h"
#include "render/main_frame_graph.h"
#include "render/particle_renderer.h"
#include "render/preview_camera.h"
#include "render/sprite_data_playback.h"
#include "editor_icons.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Layout and file names
//-----------------------------------------------------------------------------

int32_t ExportFrameSide(float side)
{
    // NaN and fractions below 1 land on the smallest side rather than dividing by zero later.
    if (!(side >= (float)kExportFrameSideMin)) return kExportFrameSideMin;
    if (side >= (float)kExportFrameSideMax) return kExportFrameSideMax;
    return (int32_t)side;
}

namespace {

int64_t PowerOfTwoAtLeast(int64_t value)
{
    int64_t power = 1;
    while (power < value) power <<= 1;
    return power;
}

} // namespace

ExportImageLayout ExportLayoutFor(int32_t frame_width, int32_t frame_height, int32_t frames, uint32_t export_option)
{
    ExportImageLayout layout;
    const int64_t fw = std::max(frame_width, 1), fh = std::max(frame_height, 1), n = std::max(frames, 0);
    if (export_option == kExportAnimationStrip) {
        // A strip of no frames is still written: one empty frame.
        layout.width = (int32_t)(std::max<int64_t>(n, 1) * fw);
        layout.height = (int32_t)fh;
        layout.columns = (int32_t)std::max<int64_t>(n, 1);
        layout.rows = 1;
        return layout;
    }
    if (export_option != kExportSpriteSheet || n <= 1) {
        layout.width = (int32_t)fw;
        layout.height = (int32_t)fh;
        layout.columns = layout.rows = 1;
        return layout;
    }
    const int64_t area = n * fw * fh;
    int64_t side = 1;
    while (side * side < area) side <<= 1;
    const int64_t width = std::max(side, PowerOfTwoAtLeast(fw));
    const int64_t columns = width / fw;
    const int64_t rows = (n + columns - 1) / columns;
    layout.width = (int32_t)width;
    layout.height = (int32_t)(rows * fh);
    layout.columns = (int32_t)columns;
    layout.rows = (int32_t)rows;
    return layout;
}

void ExportFrameOrigin(const ExportImageLayout &layout, int32_t frame_width, int32_t frame_height, uint32_t export_option,
                       uint32_t frame, uint32_t *x, uint32_t *y)
{
    *x = *y = 0;
    if (export_option >= kExportSeparateImages) return;
    const uint32_t columns = (uint32_t)std::max(layout.columns, 1);
    *x = (frame % columns) * (uint32_t)std::max(frame_width, 1);
    *y = (frame / columns) * (uint32_t)std::max(frame_height, 1);
}

bool ExportFitsOneImage(const gmr_animation_settings &settings, uint32_t max_image_size)
{
    if (settings.export_option >= kExportSeparateImages) return true;
    const int32_t fw = ExportFrameSide(settings.frame_width), fh = ExportFrameSide(settings.frame_height);
    if ((uint64_t)fw * (uint64_t)fh * settings.frames > (1ull << 24)) return false;
    const ExportImageLayout layout = ExportLayoutFor(fw, fh, (int32_t)std::min<uint32_t>(settings.frames, INT32_MAX),
                                                     settings.export_option);
    return (uint32_t)layout.width <= max_image_size && (uint32_t)layout.height <= max_image_size;
}

namespace {

bool EndsInPng(const std::string &path)
{
    return path.size() >= 4 && strncasecmp(path.c_str() + path.size() - 4, ".png", 4) == 0;
}

// Where the file-name part of a path starts.
size_t FileNameStart(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

} // namespace

std::string ExportPngPath(const std::string &path) { return EndsInPng(path) ? path : path + ".png"; }

std::string ExportFrameFileName(const std::string &path, uint32_t frame)
{
    // A name that is only ".png" keeps it: the frames need a base to be told from hidden files.
    const bool cut = EndsInPng(path) && path.size() - 4 > FileNameStart(path);
    char number[16];
    snprintf(number, sizeof(number), "%04u", frame);
    return path.substr(0, cut ? path.size() - 4 : path.size()) + number + ".png";
}

std::string ExportWrittenText(const std::string &path, uint32_t export_option, uint32_t frames)
{
    const size_t name_start = FileNameStart(path);
    const std::string folder = name_start > 1 ? path.substr(0, name_start - 1) : path.substr(0, name_start);
    std::string text;
    if (export_option >= kExportSeparateImages && frames == 0)
        text = "No file was written: the animation has no frames.";
    else if (export_option < kExportSeparateImages)
        text = "Written: " + path.substr(name_start);
    else if (frames <= 1)
        text = "Written: " + ExportFrameFileName(path, 0).substr(name_start);
    else
        text = "Written: " + ExportFrameFileName(path, 0).substr(name_start) + " to " +
               ExportFrameFileName(path, frames - 1).substr(name_start);
    return text + "\nFolder: " + (folder.empty() ? std::string(".") : folder);
}

void Editor::ComputeExportImageSize()
{
    gmr_animation_settings *settings = selected_effect ? AnimationSettingsOf(selected_effect) : nullptr;
    if (!settings) return;
    const ExportImageLayout layout =
        ExportLayoutFor(ExportFrameSide(settings->frame_width), ExportFrameSide(settings->frame_height),
                        (int32_t)std::min<uint32_t>(settings->export_frame_count, INT32_MAX), settings->export_option);
    export_image_width = layout.width;
    export_image_height = layout.height;
    export_columns = layout.columns;
    export_rows = layout.rows;
}

//-----------------------------------------------------------------------------
// [SECTION] Framing
//-----------------------------------------------------------------------------

namespace {

gmr_vec3 Add(gmr_vec3 a, gmr_vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
gmr_vec3 Sub(gmr_vec3 a, gmr_vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
gmr_vec3 Scale(gmr_vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(gmr_vec3 a, gmr_vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
gmr_vec3 Cross(gmr_vec3 a, gmr_vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length(gmr_vec3 a) { return std::sqrt(Dot(a, a)); }
gmr_vec3 Normalized(gmr_vec3 a)
{
    const float length = Length(a);
    return length > 0.0f ? Scale(a, 1.0f / length) : a;
}
gmr_vec3 FromKiln(kiln_vec3 v) { return {v.x, v.y, v.z}; }

constexpr float kIsometricOriginDistance = 0.0001f;
constexpr float kLeastIsometricScale = 0.01f;
constexpr float kPerspectiveMargin = 0.2f;
constexpr float kLeastCameraDistance = 0.5f;

} // namespace

bool AnimationFramesBox(const gmr_sprite_data_frame *frames, uint32_t count, gmr_vec3 position, gmr_vec3 *lo, gmr_vec3 *hi)
{
    bool any = false;
    for (uint32_t f = 0; frames && f < count; ++f) {
        const gmr_sprite_data_frame &frame = frames[f];
        // A frame that showed nothing has radius 0 and a zero box, which would pull the box to the origin.
        if (!(frame.radius > 0.0f)) continue;
        const gmr_vec3 a = Add(frame.min_corner, position), b = Add(frame.max_corner, position);
        if (!any) {
            *lo = a;
            *hi = b;
            any = true;
            continue;
        }
        *lo = {std::min(lo->x, a.x), std::min(lo->y, a.y), std::min(lo->z, a.z)};
        *hi = {std::max(hi->x, b.x), std::max(hi->y, b.y), std::max(hi->z, b.z)};
    }
    return any;
}

void FitAnimationCamera(gmr_vec3 lo, gmr_vec3 hi, const kiln_camera &camera, gmr_animation_settings *settings)
{
    const gmr_vec3 centre = Scale(Add(lo, hi), 0.5f);
    const gmr_vec3 camera_up = FromKiln(camera.up);
    gmr_vec3 right, up, forward;
    const uint32_t mode = settings->animation_view_mode;
    if (mode == view_mode_flat) {
        right = {1.0f, 0.0f, 0.0f};
        up = {0.0f, 1.0f, 0.0f};
        forward = {0.0f, 0.0f, -1.0f};
    } else if (mode == view_mode_isometric) {
        const gmr_vec3 eye{settings->camera_position_x, settings->camera_position_y, settings->camera_position_z};
        // The isometric camera looks at the origin; standing on it, it has no direction of its own.
        forward = Length(eye) < kIsometricOriginDistance ? gmr_vec3{0.0f, 0.0f, -1.0f} : Normalized(Scale(eye, -1.0f));
        right = Normalized(Cross(forward, camera_up));
        up = Cross(right, forward);
    } else {
        forward = FromKiln(camera.front);
        right = Normalized(Cross(forward, camera_up));
        up = Cross(right, forward);
    }
    float ex = 0.0f, ey = 0.0f, nearest = FLT_MAX;
    for (uint32_t corner = 0; corner < 8; ++corner) {
        const gmr_vec3 at{(corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z};
        const gmr_vec3 d = Sub(at, centre);
        ex = std::max(ex, std::fabs(Dot(d, right)));
        ey = std::max(ey, std::fabs(Dot(d, up)));
        nearest = std::min(nearest, Dot(d, forward));
    }
    const float aspect = (float)ExportFrameSide(settings->frame_width) / (float)ExportFrameSide(settings->frame_height);
    if (mode == view_mode_flat || mode == view_mode_isometric) {
        // The orthographic views look at the origin, so the centre's own offset counts.
        settings->camera_isometric_scale = std::max({std::fabs(Dot(centre, up)) + ey,
                                                     (std::fabs(Dot(centre, right)) + ex) / aspect, kLeastIsometricScale});
        return;
    }
    const float tv = std::tan(camera.fov * 0.5f);
    const float th = std::tan(std::atan(tv * aspect));
    const float d = std::max(tv > 0.0f ? ey / tv : 0.0f, th > 0.0f ? ex / th : 0.0f);
    const float distance = std::max(kPerspectiveMargin * d - nearest, kLeastCameraDistance);
    const gmr_vec3 eye = Sub(centre, Scale(forward, distance));
    settings->camera_position_x = eye.x;
    settings->camera_position_y = eye.y;
    settings->camera_position_z = eye.z;
    const gmr_vec3 effect{settings->position_x, settings->position_y, settings->position_z};
    settings->animation_offset_into_camera = Length(Sub(effect, eye));
}

void Editor::FrameAnimationCamera()
{
    if (!IsLiveItem(selected_effect) || !gmr_IsObjectKind(animation_manager, gmr_object_kind_animation_manager)) return;
    gmr_animation_settings *settings = AnimationSettingsOf(selected_effect);
    const uint64_t key = selected_effect->path_hash;
    if (!settings || animation_manager->sprite_data.get_index(key) == gmr_INVALID) return;
    const gmr_sprite_data_info *info = animation_manager->sprite_data.get(key);
    if (!info || info->frames.current_size == 0) return;
    gmr_vec3 lo{}, hi{};
    const gmr_vec3 position{settings->position_x, settings->position_y, settings->position_z};
    if (!AnimationFramesBox(info->frames.data, info->frames.current_size, position, &lo, &hi)) return;
    FitAnimationCamera(lo, hi, animation_camera, settings);
    animation_camera.position = {settings->camera_position_x, settings->camera_position_y, settings->camera_position_z};
    animation_camera.fov = settings->camera_fov;
    animation_camera.pitch = settings->camera_pitch;
    animation_camera.yaw = settings->camera_yaw;
    animation_camera.ortho_scale = settings->camera_isometric_scale;
    animation_camera.projection_mode = settings->camera_isometric ? 2u : 0u;
    kiln_CameraUpdateFront(&animation_camera);
}

//-----------------------------------------------------------------------------
// [SECTION] Export
//-----------------------------------------------------------------------------

namespace {

constexpr uint32_t kFrameFormat = 97; // R16G16B16A16_SFLOAT
constexpr uint32_t kSheetFormat = 37; // R8G8B8A8_UNORM
// The frame and the post-processed frame are drawn into, sampled through binding 3 (an array view)
// and read as storage; the sheet is written as storage and read back.
constexpr uint32_t kFrameImageFlags = KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_SAMPLED | KILN_IMAGE_STORAGE |
                                      KILN_IMAGE_COLOR_ATTACHMENT | KILN_IMAGE_ARRAY_VIEW;
constexpr uint32_t kSheetImageFlags =
    KILN_IMAGE_DEVICE_LOCAL | KILN_IMAGE_SAMPLED | KILN_IMAGE_STORAGE | KILN_IMAGE_TRANSFER_SRC | KILN_IMAGE_TRANSFER_DST;
constexpr uint32_t kSampledBinding = 1;
constexpr uint32_t kStorageBinding = 6;
constexpr uint32_t kDefaultExportBloomMips = 7;
// Files handed to the writer and not written yet: while this many wait, no frame is rendered, so
// a slow disk holds the export back instead of filling memory with frames.
constexpr uint32_t kMostPendingFiles = 4;

const char *const kExportTitle = "Export Animation";
const char *const kExportIcon = kIconWarning;

// Bytes left as they are on allocation: every byte of a file's pixels is written by a read-back
// before it is encoded, so zeroing megabytes first (and faulting their pages in on the main
// thread) would only cost time.
template <typename T> struct UninitialisedAllocator : std::allocator<T> {
    template <typename U> struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    template <typename U> void construct(U *at) noexcept { ::new ((void *)at) U; }
    template <typename U, typename... Args> void construct(U *at, Args &&...args)
    {
        ::new ((void *)at) U(std::forward<Args>(args)...);
    }
};
using PixelBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

struct PendingPng {
    std::string path;
    PixelBytes pixels; // RGBA8 rows, width x 4 bytes each
    uint32_t width = 0;
    uint32_t height = 0;
};

// Pixels of the sheet on their way back from the device: a file of their own (separate images),
// or a region of the sheet's pixels when `path` is empty.
struct PendingRead {
    kiln_image_read *read = nullptr;
    std::string path;
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

} // namespace

struct Editor::AnimationExportJob {
    gmr_effect_descriptor *effect = nullptr;
    std::string path;
    bool waiting_for_path = true;
    bool rendering = false;

    int32_t frame_width = 0, frame_height = 0;
    uint32_t frame_count = 0;
    uint32_t export_option = 0;
    bool transparent = false, seamless = false;
    ExportImageLayout layout;
    uint32_t next_frame = 0;

    gmr_animation_mananger *manager = nullptr;
    uint64_t key = 0;
    float step_ms = 0.0f;
    uint32_t instance = gmr_INVALID;
    gmr_animation_instance saved_instance{};

    kiln_execution_timeline *timeline = nullptr;
    kiln_image_handle frame_image{}, sheet_image{}, post_image{};
    // Read-backs in flight, oldest first; the main thread only copies those the device is done
    // with. A sheet or strip comes back a frame at a time into `sheet_pixels`, and what no frame
    // covers comes back once the last frame is drawn.
    std::deque<PendingRead> reads;
    PixelBytes sheet_pixels;
    bool rest_read_started = false;
    bool sheet_failed = false; // a region of the sheet could not be read: the sheet is not written
    uint32_t bloom_mips = kDefaultExportBloomMips;
    CorrectAlphaConstants constants{};

    // The writer: PNG encoding and the files, off the main thread.
    std::thread writer;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<PendingPng> queue;
    uint32_t pending = 0; // queued or being written
    bool inputs_closed = false;
    uint32_t failed_files = 0;
    std::string first_failed_path;
    bool stopped = false; // the animation changed before every frame was drawn

    ~AnimationExportJob() { StopWriter(); }

    void StopWriter()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            inputs_closed = true;
        }
        wake.notify_all();
        if (writer.joinable()) writer.join();
    }
};

void Editor::AnimationExportJobDeleter::operator()(AnimationExportJob *job) const { delete job; }

namespace {

void AppendPngBytes(void *context, void *data, int size)
{
    auto *bytes = (std::vector<uint8_t> *)context;
    if (size > 0) bytes->insert(bytes->end(), (const uint8_t *)data, (const uint8_t *)data + size);
}

// Encoded in memory, then written through a replacement: a failed write leaves the old file.
bool WritePng(const PendingPng &png)
{
    if (png.width == 0 || png.height == 0 || png.width > INT_MAX / 4 || png.height > INT_MAX ||
        png.pixels.size() < (size_t)png.width * png.height * 4)
        return false;
    std::vector<uint8_t> encoded;
    if (!stbi_write_png_to_func(AppendPngBytes, &encoded, (int)png.width, (int)png.height, 4, png.pixels.data(),
                                (int)png.width * 4) ||
        encoded.empty())
        return false;
    gmr_file_replacement replacement;
    if (!gmr__begin_file_replacement(&replacement, png.path.c_str())) return false;
    gmr__write_replacement(&replacement, encoded.data(), encoded.size());
    return gmr__finish_file_replacement(&replacement);
}

void RunWriter(Editor::AnimationExportJob *job)
{
    for (;;) {
        PendingPng png;
        {
            std::unique_lock<std::mutex> guard(job->lock);
            job->wake.wait(guard, [job] { return !job->queue.empty() || job->inputs_closed; });
            if (job->queue.empty()) return;
            png = std::move(job->queue.front());
            job->queue.pop_front();
        }
        const bool written = WritePng(png);
        std::lock_guard<std::mutex> guard(job->lock);
        job->pending -= 1;
        if (!written && job->failed_files++ == 0) job->first_failed_path = png.path;
    }
}

void QueuePng(Editor::AnimationExportJob *job, PendingPng png)
{
    {
        std::lock_guard<std::mutex> guard(job->lock);
        job->queue.push_back(std::move(png));
        job->pending += 1;
    }
    job->wake.notify_one();
}

uint32_t PendingFiles(Editor::AnimationExportJob *job)
{
    std::lock_guard<std::mutex> guard(job->lock);
    return job->pending;
}

kiln_image_handle CreateExportImage(kiln_device *device, uint32_t width, uint32_t height, uint32_t format,
                                    uint32_t flags, const float *clear_color)
{
    kiln_image_info info;
    kiln_CreateImageInfo(&info, width, height);
    info.format = format;
    info.flags = flags;
    if (clear_color) return kiln_CreateClearedImage(device, &info, clear_color);
    return kiln_CreateImage(device, &info);
}

void FreeExportImage(kiln_image_handle *image)
{
    if (kiln_ResolveHandleIfSet(*image)) kiln_FreeHandleNow(*image);
    *image = kiln_image_handle{};
}

uint32_t ExportBloomMips(Editor &editor, int32_t width, int32_t height)
{
    const PostProcessSettings *block = SelectedPostProcess(editor, true);
    const uint32_t wanted = block ? (uint32_t)std::clamp<int32_t>(block->bloom_mip_levels, 1, 16) : kDefaultExportBloomMips;
    // No more levels than the frame's size has.
    const uint32_t chain = 32u - (uint32_t)__builtin_clz((uint32_t)std::max({width, height, 1}));
    return std::min(wanted, chain);
}

// The instance that plays the effect's data, else a new one; gmr_INVALID when the manager is full.
uint32_t ExportInstance(gmr_animation_mananger *manager, uint64_t key)
{
    const uint32_t info_index = manager->sprite_data.get_index(key);
    const gmr_vector<uint32_t> &active = manager->active_instances[manager->current_buffer & 1];
    for (uint32_t a = 0; a < active.current_size; ++a) {
        const uint32_t index = active.data[a];
        if (index < manager->instances.current_size && manager->instances.data[index].info_index == info_index)
            return index;
    }
    return gmr_AddAnimationInstance(manager, key, 0);
}

} // namespace

void CorrectAlphaTask(kiln_command_list *list, void *user)
{
    Editor &editor = *(Editor *)user;
    Editor::AnimationExportJob *job = editor.animation_export.get();
    auto *compute = (kiln_compute *)kiln_ResolveHandleIfSet(editor.image_processor_compute);
    kiln_resource_node *source = kiln_GetPassInputResource(list, "Post Process Output");
    kiln_resource_node *sheet = kiln_GetPassOutputResource(list, "Sprite Sheet Target");
    if (!job || !compute || !source || !sheet) return;
    // Indexes of this execution: each descriptor is written for the layout the graph gives the
    // image in this pass.
    job->constants.source_index = kiln_GetTransientImageBindlessIndex(list, source, kSampledBinding);
    job->constants.sheet_index = kiln_GetTransientImageBindlessIndex(list, sheet, kStorageBinding);
    kiln_cmd_BindComputePipeline(list, compute);
    kiln_cmd_SendPushConstants(list, &job->constants, sizeof(job->constants));
    kiln_cmd_DispatchCompute(list, CorrectAlphaGroups((uint32_t)job->frame_width),
                             CorrectAlphaGroups((uint32_t)job->frame_height), 1);
}

bool Editor::AnimationExportRunning() const { return animation_export != nullptr; }

void Editor::ExportEffectAnimation(const std::string &path)
{
    if (animation_export) return;
    if (!IsLiveItem(selected_effect) || !AnimationSettingsOf(selected_effect)) {
        close_wait_popup = true;
        return;
    }
    animation_export.reset(new AnimationExportJob);
    animation_export->effect = selected_effect;
    export_frames_done = 0;
    export_frames_total = 0;
    export_bytes_read_back = 0;
    if (!path.empty()) {
        animation_export->path = ExportPngPath(path);
        animation_export->waiting_for_path = false;
        return;
    }
    FileDialogRequest request;
    request.save = true;
    request.title = "Export Effect Animation";
    request.default_path = GetDialogFolder() + selected_effect->name.c_str();
    request.patterns = {"*.png"};
    request.description = "PNG Files";
    OpenFileDialog(request, [](Editor &editor, const std::string &chosen) {
        if (!editor.animation_export || !editor.animation_export->waiting_for_path) return;
        // A cancelled dialog answers an empty name, which ends the export with nothing written.
        editor.animation_export->path = chosen.empty() ? chosen : ExportPngPath(chosen);
        editor.animation_export->waiting_for_path = false;
    });
}

namespace {

// A sheet or a strip: one file of every frame.
bool WritesOneSheet(const Editor::AnimationExportJob &job) { return job.export_option < kExportSeparateImages; }

// The export's images, its instance and its step; false when the images cannot be made.
bool BeginExportRendering(Editor &editor, Editor::AnimationExportJob &job)
{
    gmr_animation_settings *settings = AnimationSettingsOf(job.effect);
    kiln_device *device = editor.render_device;
    if (!settings || !device || !editor.export_context) return false;
    editor.ComputeExportImageSize();
    job.frame_width = ExportFrameSide(settings->frame_width);
    job.frame_height = ExportFrameSide(settings->frame_height);
    job.frame_count = settings->export_frame_count;
    job.export_option = settings->export_option;
    job.transparent = (settings->animation_flags & 8u) != 0;
    job.seamless = (settings->animation_flags & 2u) != 0;
    job.layout = ExportImageLayout{editor.export_image_width, editor.export_image_height, editor.export_columns,
                                   editor.export_rows};
    const uint32_t max_side = kiln_GetMaxImageSize(editor.export_context);
    if (job.layout.width <= 0 || job.layout.height <= 0 || (uint32_t)job.layout.width > max_side ||
        (uint32_t)job.layout.height > max_side)
        return false;
    if (kiln_layer *layer = (kiln_layer *)kiln_ResolveHandleIfSet(editor.export_billboard_layer))
        kiln_SetLayerViewport(layer, 0, 0, (uint32_t)job.frame_width, (uint32_t)job.frame_height, (float)job.frame_width,
                              (float)job.frame_height);

    job.timeline = kiln_CreateExecutionTimeline(device);
    job.frame_image = CreateExportImage(device, job.frame_width, job.frame_height, kFrameFormat, kFrameImageFlags, nullptr);
    job.post_image = CreateExportImage(device, job.frame_width, job.frame_height, kFrameFormat, kFrameImageFlags, nullptr);
    // The sheet starts as uncovered pixels look, transparent or opaque black, cleared by the device.
    const float uncovered[4] = {0.0f, 0.0f, 0.0f, job.transparent ? 0.0f : 1.0f};
    job.sheet_image =
        CreateExportImage(device, job.layout.width, job.layout.height, kSheetFormat, kSheetImageFlags, uncovered);
    if (!job.timeline || !kiln_ResolveHandleIfSet(job.frame_image) || !kiln_ResolveHandleIfSet(job.post_image) ||
        !kiln_ResolveHandleIfSet(job.sheet_image))
        return false;
    job.bloom_mips = ExportBloomMips(editor, job.frame_width, job.frame_height);

    job.manager = gmr_IsObjectKind(editor.animation_manager, gmr_object_kind_animation_manager) ? editor.animation_manager
                                                                                                 : nullptr;
    job.key = job.effect->path_hash;
    if (job.manager && job.manager->sprite_data.get_index(job.key) != gmr_INVALID) {
        const gmr_sprite_data_info *info = job.manager->sprite_data.get(job.key);
        job.instance = ExportInstance(job.manager, job.key);
        if (job.instance != gmr_INVALID) job.saved_instance = job.manager->instances.data[job.instance];
        if (info && job.frame_count > 0) job.step_ms = info->animation_length / (float)job.frame_count;
    }
    job.constants.color_option = std::min<uint32_t>(settings->color_option, 2u) | (job.transparent ? kCorrectAlphaTransparent : 0u);
    // The export's pipelines are built off the main thread: a frame drawn while they are missing
    // is drawn again once they are in. The context serves only exports, so it stays that way: an
    // export ended early never waits for a build, and the next one collects it.
    kiln_BuildPipelinesInBackground(editor.export_context, 1);
    // Pages of the sheet's pixels are first touched as its frames come back, spread over the export.
    if (WritesOneSheet(job)) job.sheet_pixels.resize((size_t)job.layout.width * job.layout.height * 4);
    job.writer = std::thread(RunWriter, &job);
    job.rendering = true;
    return true;
}

// What the export changes of the editor for one frame's graph, put back as it was afterwards.
struct ExportFrameScope {
    Editor &editor;
    SpriteDataPassParams pass;
    bool magenta_mask, animation_view_visible;
    uint32_t line_count, widget_index_count, mesh_instance_count;
    ParticleUniforms uniforms{};
    ParticleUniforms *mapped;

    explicit ExportFrameScope(Editor &e)
        : editor(e), pass(e.sprite_data_pass), magenta_mask(e.magenta_mask), animation_view_visible(e.animation_view_visible),
          line_count(e.line_count), widget_index_count(e.widget_index_count), mesh_instance_count(e.mesh_instance_count),
          mapped((ParticleUniforms *)kiln_GetUniformBufferData(e.preview_render_set.uniform_buffer))
    {
        if (mapped) memcpy((void *)&uniforms, mapped, sizeof(uniforms));
        // The tonemap reads the Export window's post-processing, the frame has no overlay, and
        // the magenta mask is the window's aid, never part of the files.
        editor.magenta_mask = false;
        editor.animation_view_visible = true;
        editor.line_count = editor.widget_index_count = editor.mesh_instance_count = 0;
    }
    ~ExportFrameScope()
    {
        if (mapped) memcpy((void *)mapped, &uniforms, sizeof(uniforms));
        editor.sprite_data_pass = pass;
        editor.magenta_mask = magenta_mask;
        editor.animation_view_visible = animation_view_visible;
        editor.line_count = line_count;
        editor.widget_index_count = widget_index_count;
        editor.mesh_instance_count = mesh_instance_count;
    }
};

enum class FrameOutcome { kRendered, kSkipped, kPipelinesMissing };

// Frame `frame` rendered into its place in the sheet. Skipped when its graph could not be begun or
// run; missing pipelines when some of its draws waited for pipelines still being built.
FrameOutcome RenderExportFrame(Editor &editor, Editor::AnimationExportJob &job, uint32_t frame)
{
    gmr_animation_settings *settings = AnimationSettingsOf(job.effect);
    const float time_ms = (float)frame * job.step_ms;
    if (job.manager && job.instance != gmr_INVALID && job.instance < job.manager->instances.current_size) {
        gmr_animation_instance &record = job.manager->instances.data[job.instance];
        record.position = gmr_vec3{settings->position_x, settings->position_y, settings->position_z};
        record.time = time_ms;
        record.zero = 0;
    }
    ExportFrameScope scope(editor);
    editor.UpdateAnimationCamera();
    if (scope.mapped) scope.mapped->time_ms = time_ms > 0.0f && std::isfinite(time_ms) ? (uint32_t)time_ms : 0u;
    if (job.manager) {
        gmr_UpdateAnimationManager(job.manager);
        CopySpriteDataStaging(editor, kiln_CurrentFIF(editor.render_context));
    }
    ExportFrameOrigin(job.layout, job.frame_width, job.frame_height, job.export_option, frame, &job.constants.frame_x,
                      &job.constants.frame_y);
    const float clear_alpha = job.transparent ? 0.0f : 1.0f;
    editor.sprite_data_pass = SpriteDataPassParams{
        "Sprite Sheet Frame Target", {0.0f, 0.0f, 0.0f, clear_alpha}, editor.export_billboard_layer, 0, job.seamless ? (uint8_t)1 : (uint8_t)0};

    if (kiln_BeginImmediateFrameGraph(editor.export_context, "Export Sprite Sheets", nullptr) != 1)
        return FrameOutcome::kSkipped;
    kiln_SignalTimeline(job.timeline);
    kiln_resource_node *target =
        kiln_ImportImageResource("Sprite Sheet Frame Target", (kiln_image *)kiln_ResolveHandle(job.frame_image), nullptr);
    kiln_resource_node *sheet =
        kiln_ImportImageResource("Sprite Sheet Target", (kiln_image *)kiln_ResolveHandle(job.sheet_image), nullptr);
    AddSpriteDataPlaybackPasses(editor, target);
    kiln_resource_node *scene = target;
    const uint32_t w = (uint32_t)job.frame_width, h = (uint32_t)job.frame_height;
    if (editor.bloom_enabled)
        scene = AddBloomPasses(editor, target,
                               kiln_transient_image_desc{kFrameFormat, KILN_TRANSIENT_IMAGE_TRANSFER_SOURCE |
                                                                           KILN_TRANSIENT_IMAGE_TRANSFER_DESTINATION,
                                                         w, h, job.bloom_mips, 1},
                               kiln_transient_image_desc{kFrameFormat, KILN_TRANSIENT_IMAGE_ARRAY_VIEW, w, h, 1, 1}, nullptr);
    kiln_resource_node *post =
        kiln_ImportImageResource("Post Process Output", (kiln_image *)kiln_ResolveHandle(job.post_image), nullptr);
    kiln_BeginRenderPass("Tonemap Pass");
    kiln_ConnectInput(scene);
    kiln_ConnectOutput(post);
    kiln_SetPassTask(TonemapPassTask, &editor);
    kiln_EndPass();
    kiln_BeginComputePass("Correct Alpha");
    kiln_ConnectInput(post);
    kiln_ConnectOutput(sheet);
    kiln_SetPassTask(CorrectAlphaTask, &editor);
    kiln_EndPass();
    kiln_frame_graph *graph = kiln_EndFrameGraph();
    const bool ran = graph && kiln_ExecuteFrameGraph(graph) == 0;
    if (kiln_TakeMissedPipelines(editor.export_context) > 0) return FrameOutcome::kPipelinesMissing;
    return ran ? FrameOutcome::kRendered : FrameOutcome::kSkipped;
}

void CountFailedFile(Editor::AnimationExportJob &job, const std::string &path)
{
    std::lock_guard<std::mutex> guard(job.lock);
    if (job.failed_files++ == 0) job.first_failed_path = path;
}

// Starts reading a region of the sheet back: the file `path`, or, with an empty path, that
// region of the sheet's pixels. A read that cannot start fails its file.
void StartSheetRead(Editor &editor, Editor::AnimationExportJob &job, const std::string &path, uint32_t x, uint32_t y,
                    uint32_t width, uint32_t height)
{
    PendingRead pending;
    pending.read = kiln_StartImageRead(editor.render_device, job.sheet_image, x, y, width, height);
    if (!pending.read) {
        if (path.empty()) job.sheet_failed = true;
        else CountFailedFile(job, path);
        return;
    }
    pending.path = path;
    pending.x = x, pending.y = y, pending.width = width, pending.height = height;
    job.reads.push_back(std::move(pending));
}

// Takes the read-backs the device has finished, oldest first (with `wait`, all of them): separate
// files go to the writer, regions of a sheet into its pixels.
void CollectSheetReads(Editor &editor, Editor::AnimationExportJob &job, bool wait)
{
    while (!job.reads.empty() && (wait || kiln_ImageReadStatus(job.reads.front().read) != 0)) {
        PendingRead pending = std::move(job.reads.front());
        job.reads.pop_front();
        const uint64_t bytes = kiln_ImageReadByteSize(pending.read);
        if (pending.path.empty()) {
            const size_t row = (size_t)pending.width * 4, stride = (size_t)job.layout.width * 4;
            PixelBytes region(bytes);
            const bool read = bytes == row * pending.height && kiln_FinishImageRead(pending.read, region.data()) == 1;
            if (!read) {
                job.sheet_failed = true;
                continue;
            }
            for (uint32_t r = 0; r < pending.height; ++r)
                memcpy(&job.sheet_pixels[(pending.y + r) * stride + (size_t)pending.x * 4], &region[r * row], row);
            editor.export_bytes_read_back += bytes;
            continue;
        }
        PendingPng png;
        png.path = std::move(pending.path);
        png.width = pending.width;
        png.height = pending.height;
        png.pixels.resize(bytes);
        if (kiln_FinishImageRead(pending.read, png.pixels.data()) != 1) {
            CountFailedFile(job, png.path);
            continue;
        }
        editor.export_bytes_read_back += bytes;
        QueuePng(&job, std::move(png));
    }
}

// What no frame covers: the rest of the last row of frames, or the whole image when there are no
// frames. False when the frames cover the image.
bool UncoveredRegion(const Editor::AnimationExportJob &job, uint32_t *x, uint32_t *y, uint32_t *width, uint32_t *height)
{
    const uint32_t columns = (uint32_t)std::max(job.layout.columns, 1), count = job.frame_count;
    if (count == 0) {
        *x = *y = 0;
        *width = (uint32_t)job.layout.width;
        *height = (uint32_t)job.layout.height;
        return true;
    }
    const uint32_t last_row = (count - 1) / columns, in_last_row = count - last_row * columns;
    *x = in_last_row * (uint32_t)job.frame_width;
    *y = last_row * (uint32_t)job.frame_height;
    if (*x >= (uint32_t)job.layout.width || *y >= (uint32_t)job.layout.height) return false;
    *width = (uint32_t)job.layout.width - *x;
    *height = std::min((uint32_t)job.frame_height, (uint32_t)job.layout.height - *y);
    return true;
}

// The sheet's pixels handed to the writer, once every region is in.
void QueueSheet(Editor::AnimationExportJob &job)
{
    if (job.sheet_failed) {
        CountFailedFile(job, job.path);
        return;
    }
    PendingPng png;
    png.path = job.path;
    png.width = (uint32_t)job.layout.width;
    png.height = (uint32_t)job.layout.height;
    png.pixels = std::move(job.sheet_pixels);
    QueuePng(&job, std::move(png));
}

void ReleaseExportRendering(Editor &editor, Editor::AnimationExportJob &job)
{
    // Frames already drawn are still written; their images must outlive the copies.
    CollectSheetReads(editor, job, true);
    for (kiln_image_handle *image : {&job.frame_image, &job.post_image, &job.sheet_image}) FreeExportImage(image);
    if (job.timeline) kiln_FreeExecutionTimeline(job.timeline);
    job.timeline = nullptr;
    // The instance plays on in the Export window as it did before the export.
    if (job.manager && job.manager == editor.animation_manager && job.instance != gmr_INVALID &&
        job.instance < job.manager->instances.current_size)
        job.manager->instances.data[job.instance] = job.saved_instance;
    job.manager = nullptr;
    job.rendering = false;
}

} // namespace

void Editor::StepAnimationExport()
{
    AnimationExportJob *job = animation_export.get();
    if (!job || job->waiting_for_path) return;
    bool end = false;
    if (job->path.empty()) {
        end = true; // the dialog was cancelled: nothing is written
    } else if (!job->rendering && !job->writer.joinable()) {
        if (job->effect != selected_effect || !IsLiveItem(job->effect)) {
            end = true; // another effect was chosen while the dialog asked: nothing is written
        } else if (!BeginExportRendering(*this, *job)) {
            ReleaseExportRendering(*this, *job);
            AddNotification(kExportIcon, kExportTitle, "The animation could not be exported: its image is larger than the device allows, or could not be made.");
            end = true;
        }
        export_frames_total = (int32_t)std::min<uint32_t>(job->frame_count, INT32_MAX);
    } else if (job->rendering) {
        // The data the frames play went away (another effect, a new recording, a new library):
        // what was written stays, the rest is not written.
        const bool lost = job->effect != selected_effect || !IsLiveItem(job->effect) ||
                          (job->manager && (job->manager != animation_manager ||
                                            job->manager->sprite_data.get_index(job->key) == gmr_INVALID));
        if (lost) {
            job->stopped = true;
            ReleaseExportRendering(*this, *job);
            AddNotification(kExportIcon, kExportTitle, "The export stopped: the animation changed while it was written.");
        } else {
            CollectSheetReads(*this, *job, false);
            if (job->next_frame < job->frame_count) {
                // No frame while pipelines are still being built or enough files wait, nor while
                // the last frame is still being read: the next one is drawn into the same image.
                if (kiln_CollectPipelineBuilds(export_context) == 0 && job->reads.empty() &&
                    PendingFiles(job) < kMostPendingFiles) {
                    const uint32_t frame = job->next_frame;
                    // A frame whose graph could not be begun is skipped: its separate file shows
                    // the sheet as it was. One that lacked pipelines is drawn again.
                    if (RenderExportFrame(*this, *job, frame) != FrameOutcome::kPipelinesMissing) {
                        job->next_frame += 1;
                        // Each frame is read back right after it is drawn: a sheet's frame into its
                        // cell of the sheet's pixels, a separate image as its own file.
                        uint32_t x = 0, y = 0;
                        ExportFrameOrigin(job->layout, job->frame_width, job->frame_height, job->export_option, frame,
                                          &x, &y);
                        if (WritesOneSheet(*job))
                            StartSheetRead(*this, *job, std::string(), x, y, (uint32_t)job->frame_width,
                                           (uint32_t)job->frame_height);
                        else
                            StartSheetRead(*this, *job, ExportFrameFileName(job->path, frame), 0, 0,
                                           (uint32_t)job->layout.width, (uint32_t)job->layout.height);
                        export_frames_done = (int32_t)std::min<uint32_t>(job->next_frame, INT32_MAX);
                    }
                }
            } else if (!job->rest_read_started) {
                job->rest_read_started = true;
                uint32_t x, y, width, height;
                if (WritesOneSheet(*job) && UncoveredRegion(*job, &x, &y, &width, &height))
                    StartSheetRead(*this, *job, std::string(), x, y, width, height);
            } else if (job->reads.empty()) {
                if (WritesOneSheet(*job)) QueueSheet(*job);
                ReleaseExportRendering(*this, *job);
            }
        }
    } else if (PendingFiles(job) == 0) {
        job->StopWriter();
        if (job->failed_files > 0)
            AddNotification(kExportIcon, kExportTitle, "%u file(s) could not be written, the first: %s", job->failed_files,
                            job->first_failed_path.c_str());
        else if (!job->stopped)
            AddNotification(kIconCheck, kExportTitle, "%s",
                            ExportWrittenText(job->path, job->export_option, job->frame_count).c_str());
        end = true;
    }
    if (!end) return;
    if (IsLiveItem(job->effect))
        if (gmr_animation_settings *settings = AnimationSettingsOf(job->effect)) settings->animation_export_state = 2;
    close_wait_popup = true;
    animation_export.reset();
}

void Editor::FinishAnimationExport()
{
    AnimationExportJob *job = animation_export.get();
    if (!job) return;
    if (job->rendering) ReleaseExportRendering(*this, *job);
    job->StopWriter();
    if (IsLiveItem(job->effect))
        if (gmr_animation_settings *settings = AnimationSettingsOf(job->effect)) settings->animation_export_state = 2;
    animation_export.reset();
}

} // namespace gmr_editor

// The flip-book export: sheet layout, file names, "Correct Alpha" and the export's frame steps.
//
// Index
//   [SECTION] Layout and file names
//   [SECTION] Export

#include "render/animation_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/editor.h"
#include "render/preview_camera.h"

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
        layout.width = (int32_t)(n * fw);
        layout.height = (int32_t)fh;
        layout.columns = (int32_t)n;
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

std::string ExportFrameFileName(const std::string &path, uint32_t frame)
{
    // Only the file-name part loses its extension: a dot in a folder's name stays.
    const size_t name_start = path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1;
    size_t stem_end = path.size();
    const size_t dot = path.find('.', name_start + 1);
    if (dot != std::string::npos && name_start + 1 <= path.size()) stem_end = dot;
    char number[16];
    snprintf(number, sizeof(number), "%04u", frame);
    return path.substr(0, stem_end) + number + ".png";
}

//-----------------------------------------------------------------------------
// [SECTION] Export
//-----------------------------------------------------------------------------

struct Editor::AnimationExportJob {
    int32_t placeholder = 0;
};

void Editor::AnimationExportJobDeleter::operator()(AnimationExportJob *job) const { delete job; }

void CorrectAlphaTask(kiln_command_list *, void *) {}

void Editor::FrameAnimationCamera() {}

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

void Editor::ExportEffectAnimation(const std::string &)
{
    // Stand-in: the export ends at once.
    if (gmr_animation_settings *settings = selected_effect ? AnimationSettingsOf(selected_effect) : nullptr)
        settings->animation_export_state = 2;
    close_wait_popup = true;
}

void Editor::StepAnimationExport() {}

bool Editor::AnimationExportRunning() const { return animation_export != nullptr; }

void Editor::FinishAnimationExport() { animation_export.reset(); }

} // namespace gmr_editor

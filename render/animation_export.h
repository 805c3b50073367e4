// Flip-book export of the Export window: the sheet layout, the file names of separate frames, the
// push block of "Correct Alpha" and its task. The export itself renders one frame per displayed
// frame in the export context and hands the read-back pixels to a worker thread that writes the
// PNG files (Editor::ExportEffectAnimation, Editor::StepAnimationExport).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "glimmora.h"
#include "kiln.h"

namespace gmr_editor {

// Frame sides are clamped to this range wherever they are used: a file may hold 0 or fractions.
inline constexpr int32_t kExportFrameSideMin = 16;
inline constexpr int32_t kExportFrameSideMax = 1024;
int32_t ExportFrameSide(float side);

// export_option values
enum : uint32_t { kExportSpriteSheet = 0, kExportAnimationStrip = 1, kExportSeparateImages = 2 };

// The exported image and where its frames lie. A sheet is W wide, W the larger of the smallest
// power of two whose square holds every frame and the smallest power of two at least one frame
// wide; it holds W / fw columns and as many rows of fh as the frames need. A strip is every frame
// side by side; separate images are one frame each.
struct ExportImageLayout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t columns = 0;
    int32_t rows = 0;
};
ExportImageLayout ExportLayoutFor(int32_t frame_width, int32_t frame_height, int32_t frames, uint32_t export_option);
// Top-left corner of frame `frame` in the image: (0, 0) for separate images.
void ExportFrameOrigin(const ExportImageLayout &layout, int32_t frame_width, int32_t frame_height, uint32_t export_option,
                       uint32_t frame, uint32_t *x, uint32_t *y);
// Whether the settings' frames fit into one image: at most 2^24 pixels and each side at most
// `max_image_size`. Separate images always fit.
bool ExportFitsOneImage(const gmr_animation_settings &settings, uint32_t max_image_size);

// The file an export writes for the chosen `path`: as chosen when it ends in ".png" (in any case),
// else with ".png" added ("New Effect.1": "New Effect.1.png").
std::string ExportPngPath(const std::string &path);
// The file of frame `frame` with separate images: the path without a ".png" ending, then the frame
// number in at least four digits and ".png" ("fire.png", 7: "fire0007.png"; "New Effect.1", 7:
// "New Effect.10007.png"). Every other dot stays, so names that differ only after a dot (the
// editor's copies "New Effect.1" and "New Effect.2") keep their frames apart.
std::string ExportFrameFileName(const std::string &path, uint32_t frame);
// The notice of a finished export: the file written, or the first and the last frame's files,
// and the folder they are in.
std::string ExportWrittenText(const std::string &path, uint32_t export_option, uint32_t frames);

// The push block of "Correct Alpha" (shaders/compute.comp).
struct CorrectAlphaConstants {
    uint32_t frame_x;      // the frame's corner in the sheet
    uint32_t frame_y;
    uint32_t color_option; // 0 full colour, 1 one colour with alpha, 2 grey scale; | kCorrectAlphaTransparent
    uint32_t source_index; // sampled index (binding 1) of the post-processed frame
    uint32_t sheet_index;  // storage index (binding 6) of the sheet
};
static_assert(sizeof(CorrectAlphaConstants) == 20 && offsetof(CorrectAlphaConstants, color_option) == 8 &&
              offsetof(CorrectAlphaConstants, sheet_index) == 16);
// Set in the colour-option word when the export keeps transparency: the shader then takes the
// alpha back from the light of the tonemapped frame, which is always opaque.
inline constexpr uint32_t kCorrectAlphaTransparent = 0x100;
// Groups of 16 x 16 that cover a frame of `width` x `height`, the last ones partly.
inline uint32_t CorrectAlphaGroups(uint32_t size) { return (size + 15) >> 4; }

// The task of "Correct Alpha"; the user data is the editor, whose running export holds the block
// and the frame size the dispatch covers.
void CorrectAlphaTask(kiln_command_list *list, void *editor);

// The sides of the frame box FrameAnimationCamera fits: over every frame whose radius is above 0,
// the box of their corners moved by `position`. False when no frame counts.
bool AnimationFramesBox(const gmr_sprite_data_frame *frames, uint32_t count, gmr_vec3 position, gmr_vec3 *lo, gmr_vec3 *hi);
// Fits the settings' camera to the box [lo, hi] as seen through `camera` (its up and front
// vectors): the isometric scale in the orthographic modes, the camera position and the offset
// into the camera in Perspective.
void FitAnimationCamera(gmr_vec3 lo, gmr_vec3 hi, const kiln_camera &camera, gmr_animation_settings *settings);

} // namespace gmr_editor

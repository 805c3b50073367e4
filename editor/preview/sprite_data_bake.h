// Sprite-data baking: the texts of the "Recording Particles" popup, its bar, and the few helpers
// the Sprite Data tab, the Export window and the tests share.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "glimmora.h"

namespace gmr_editor {

struct Editor;

inline constexpr const char *kBakePopupName = "Recording Particles";
inline constexpr const char *kBoundsProgressText = "Calculating Bounding Boxes";
// On the Sprite Data tab's canvas while the selected effect's baked data is on its way.
inline constexpr const char *kSpriteDataLoadingText = "Loading baked data...";
inline constexpr const char *kBakeThreadFailedText = "Could not start recording the sprite data: the system refused a new thread.";
// The popup's width at scale 1; its height follows its contents.
inline constexpr float kBakePopupWidth = 250.0f;
// Freshly loaded sprites go to the GPU a piece at a time, then their frames are measured a frame
// at a time, each for about this long per displayed frame (at least one piece or frame): each
// piece and frame is a submission waited for, whose cost differs widely between drivers, and the
// interface's own frame must still fit beside it.
inline constexpr uint64_t kPreviewUploadPieceBytes = 1ull << 20;
inline constexpr std::chrono::milliseconds kPreviewUploadTimePerSlice{4};
inline constexpr std::chrono::milliseconds kPreviewBoundsTimePerSlice{4};

// A settings record with a negative frame offset is damaged; a bake request puts these in place.
inline constexpr uint32_t kResetSpriteDataFrames = 32;
inline constexpr uint32_t kResetSpriteDataFlags = 12;
// Bit 2 of `sprite_data_flags`: the recording is out of date.
inline constexpr uint32_t kSpriteDataOutOfDate = 4;

// The popup's line for a progress code; null for 6 and for codes it does not know.
const char *BakeProgressText(int stage);
// The bar for a progress code: stages spread over two steps, or over four when the recording is
// compressed (its ratio below 1).
float BakeProgressFraction(int stage, bool compressed);

// The effect's sprite-data settings record; null when it has none.
gmr_sprite_data_settings *SpriteDataSettingsOf(gmr_effect_descriptor *effect);
// The library's own recording of the effect, or null before its first bake.
gmr_sprite_data *RecordedSpriteData(gmr_effect_descriptor *effect);
// Puts a damaged record (negative frame offset) back to its defaults; the preview time stays.
// True when it was reset.
bool ResetDamagedSpriteDataSettings(gmr_sprite_data_settings *settings);

// Frees the colour-ramp texture of the loaded sprite data; its index goes with it.
void ReleaseBakedColorRamps(Editor &editor);

// Starts the bake thread. Tests replace it to see a thread that cannot be made; a failure throws
// std::system_error as std::thread does.
using BakeThreadStarter = std::thread (*)(Editor *editor);
extern BakeThreadStarter start_bake_thread;

// Starts the thread that copies a recording for the preview, running `copy`. Tests replace it to
// hold the copy back; a failure throws std::system_error, and the copy is then made at once.
using SpriteDataLoadStarter = std::thread (*)(void (*copy)(Editor *editor), Editor *editor);
extern SpriteDataLoadStarter start_sprite_data_load_thread;

} // namespace gmr_editor

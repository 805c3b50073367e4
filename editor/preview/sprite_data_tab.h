// The rules of the Sprite Data tab's recording options, apart from their widgets: what an edit of
// Length, Compressed Length or the recording rate writes into the effect's sprite-data settings,
// when "Auto Set Frames" and "Match Length to Effect Loop" are offered, the seeds the dice makes,
// and which baked frame the time slider stands on.
#pragma once

#include <cstdint>

#include "glimmora.h"

namespace gmr_editor {

// `sprite_data_flags` bits beside the out-of-date bit the baking owns.
inline constexpr uint32_t kSpriteDataLoop = 1u;
inline constexpr uint32_t kSpriteDataAutoSetFrames = 16u;

// The recording rate's range; the drag may hold a typed value outside it, the record never does.
inline constexpr float kMinRecordingFrameRate = 30.0f;
inline constexpr float kMaxRecordingFrameRate = 240.0f;
// "Match Length to Effect Loop" never asks for more frames than this.
inline constexpr int32_t kMaxLoopMatchedFrames = 1000;

// The rate stored for a typed one: within 30 to 240; a value that is not a number is 30.
float ClampRecordingFrameRate(float rate);

// Frames that cover the effect's longest loop at `ms_per_update`: at most 1000; 0 when the loop or
// the update length is not above 0 (the button is not offered then).
int32_t LoopMatchedFrames(float loop_length_ms, float ms_per_update);

// "Auto Set Frames" is offered only for an effect that runs out by itself and does not loop.
inline bool AutoSetFramesOffered(bool finite_effect, uint32_t flags)
{
    return finite_effect && !(flags & kSpriteDataLoop);
}
// While auto-set frames applies, the recording decides the length: Length is dimmed.
inline bool LengthSetAutomatically(uint32_t flags)
{
    return (flags & kSpriteDataAutoSetFrames) && !(flags & kSpriteDataLoop);
}

// The recording options' widgets, shared with the Export window: an icon button noted under `id`
// (the glyph shown, `id` its identity), and a checkbox over one bit of a flags word.
bool IconButton(const char *glyph, const char *id);
bool FlagCheckbox(const char *label, uint32_t *flags, uint32_t bit);

// A new seed from the dice: below 2^31, so that it reads back the same from its "%i" line.
uint32_t GenerateSpriteDataSeed(gmr_random *random);

// Length edited to `length` (at least 1): the current frame is lowered to it, the recorded frames
// become it, the compressed frames follow it when there was no compression and never exceed it,
// and the ratio is compressed ÷ recorded frames again.
void ApplyLengthEdit(gmr_sprite_data_settings *settings, int32_t length);
// Compressed Length edited (already in the record): the ratio follows.
void ApplyCompressedLengthEdit(gmr_sprite_data_settings *settings);
// "Compression Amount" in whole per cent for a ratio: (1 - ratio) x 100, truncated.
int32_t CompressionAmountPercent(float ratio);

// The baked frame the time slider stands on, 1-based: trunc(time ÷ length × frames) + 1, at most
// the frame count; 0 when the info holds no frame.
uint32_t SpriteDataFrameAtTime(const gmr_sprite_data_info &info, float time_ms);
// Sprites of a 1-based frame, the four layers together; 0 for a frame the info does not hold.
uint32_t SpriteDataFrameSprites(const gmr_sprite_data_info &info, uint32_t frame);

} // namespace gmr_editor

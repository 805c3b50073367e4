// The Preview window's timeline: where a time sits on the slider, and the bookmarks with the loop
// window their start and end flags set.
#pragma once

#include <cstdint>

namespace gmr_editor {

struct Editor;
struct ItemEditorState;

inline constexpr uint32_t kBookmarkStart = 1;
inline constexpr uint32_t kBookmarkEnd = 2;
// A press on a marker becomes a drag only past this many pixels on either axis.
inline constexpr float kBookmarkDragThreshold = 2.0f;

// The usable span of a slider `width` wide at `left`: its grab's centre travels from x0 to x1.
struct TimelineSpan {
    float x0, x1;
};
TimelineSpan TimelineSpanOf(float left, float width, float grab_min_size);
// A screen x as a time from 1 to `end`, and back; an `end` of 1 or less puts every time at x0.
float TimelineTimeAt(const TimelineSpan &span, float x, float end);
float TimelineXAt(const TimelineSpan &span, float time, float end);
// The timeline's end: the effect's duration, else the autoplay period, else 5 seconds.
float TimelineEnd(float effect_duration, int32_t autoplay_seconds);

// Appends a bookmark without flags labelled with its time.
void InsertBookmark(ItemEditorState &state, float time);
// Moves a bookmark; the start or end time it carries follows, and the other end of the loop is
// dropped when the two would cross.
void SetBookmarkTime(ItemEditorState &state, uint32_t index, float time);
// Makes the bookmark the loop's start (or end), taking the flag from every other bookmark and
// dropping an end at or before it (a start at or after it); off clears the loop's start (end).
void SetBookmarkStart(ItemEditorState &state, uint32_t index, bool on);
void SetBookmarkEnd(ItemEditorState &state, uint32_t index, bool on);
// Removes the bookmark with the start or end time it carried.
void DeleteBookmark(ItemEditorState &state, uint32_t index);

// After a seed edit: the selected effect's emitters take the new seed, the selected emitter or
// ribbon is refreshed in the running preview, and the library is marked modified. True when the
// preview stage runs an effect.
bool RefreshPreviewAfterSeedEdit(Editor &editor);

} // namespace gmr_editor

// What the library edit operations share: item kinds, the list an item sits in, unique names,
// settings records of new top-level effects, and the preview stage's state around an edit.
#pragma once

#include "glimmora.h"

namespace gmr_editor {

struct Editor;

bool IsEmitterType(uint32_t type);
// An effect under an emitter, as opposed to one at the top level or in a folder.
bool IsSubEffect(const gmr_effect_descriptor *item);
// The list an item sits in: its parent's children, else the library's top level.
gmr_vector<gmr_effect_descriptor *> *SiblingsOf(gmr_effect_descriptor *item);
// The kind word of history texts; a folder counts as an effect.
const char *KindWord(const gmr_effect_descriptor *item);
// The item's name, else its name without a trailing ".<number>" followed by the first free
// ".<number>", among the siblings that are not removed.
void GiveUniqueName(gmr_effect_descriptor *item, const gmr_vector<gmr_effect_descriptor *> &siblings);
// A copy at the top level or in a folder (the copy's root effects, a folder's effects in order)
// gets settings records of its own, copied from the source's.
void GiveRootEffectsOwnRecords(gmr_effect_descriptor *copy, const gmr_effect_descriptor *source);
void GiveOwnSettingsRecords(gmr_effect_descriptor *copy, const gmr_effect_descriptor *source);
// A placed copy's last steps: settings records of its own (outside effects), the library
// reindexed, item states made, the graph editor closed, the library marked modified, colour
// ramps, visible rows and GPU graphs brought up to date.
void FinishPlacedCopy(Editor &editor, gmr_effect_descriptor *copy, const gmr_effect_descriptor *source);
void ClearPreviewStage(Editor &editor, bool free_memory);
// A recording holds the preview stage: clearing it would block until the recording ends, so the
// edits that clear or restart the preview wait for another press.
bool PreviewStageHeld(const Editor &editor);

// Clones own copies of their graph sets and of their camera record.
inline constexpr uint32_t kCloneOptions = gmr_clone_copy_graph_sets | gmr_clone_copy_camera;

} // namespace gmr_editor

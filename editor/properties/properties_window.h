// The Properties window's texts, its search over the property tables and the pieces of the
// open-by-key highlight that tests and benchmarks reach on their own. The Editor methods are
// declared in editor.h: DrawPropertiesWindow, PulseOpenedPropertyRow, BuildPropertyReasons,
// RegisterPropertyLinkAliases, OpenPropertyByKey and OpenForceLink.
#pragma once

#include <cstdint>

#include <imgui.h>

#include "glimmora.h"
#include "editor_icons.h"

namespace gmr_editor {

struct Editor;

inline constexpr const char *kPropertiesWindowTitle = "Properties";

// The placeholders shown in place of the groups.
inline constexpr const char *kSelectEffectText = "Select an effect in the effects list to edit it's properties here";
inline constexpr const char *kSelectEmitterText =
    "Select a particle or ribbon emitter in the effects list to edit it's properties here";

// The search header and the headings of its results.
inline constexpr const char *kPropertySearchHeader = "Search All Properties";
inline constexpr const char *kPropertyFilterLabel = "##Filter Properties";
inline constexpr const char *kPropertyFilterHint = "Search keywords";
inline constexpr const char *kEffectResultsHeading = "Effect Properties (%s)";
inline constexpr const char *kEmitterResultsHeading = "Emitter Properties (%s)";
inline constexpr const char *kRibbonResultsHeading = "Ribbon Properties (%s)";
inline constexpr const char *kSelectEmitterForMoreNote = "More properties may show if you select an emitter";
// A filter shorter than this finds nothing.
inline constexpr uint32_t kPropertySearchMinimum = 3;

// Dragging a group header or a section node onto an item of the library tree.
inline constexpr const char *kPropertyGroupPayloadType = "dragging_property_group";
inline constexpr const char *kPropertyDragTitleFormat = "%s Graphs";

// The notifications of a link to a hidden property.
inline constexpr const char *kUnableToOpenPropertyTitle = "Unable to Open Property";
inline constexpr const char *kHiddenGroupFormat = "Cannot open the group containing that property because %s";
inline constexpr const char *kHiddenSectionFormat = "Cannot open the section containing that property because %s";
inline constexpr const char *kHiddenRowFormat = "Cannot highlight the property because %s";

// The shapes grid the Image rows open, drawn at the window's own level.
inline constexpr const char *kShapePopupName = "available_shapes";

// Links to one parameter of one force: the prefix, the force's index, ':' and the parameter's key.
inline constexpr const char *kForceLinkPrefix = "emitter_forces:";
inline constexpr const char *kForcesRowKey = "emitter_forces";

// How many reasons the reason table holds; a group, section or row names one by its index.
inline constexpr uint32_t kPropertyReasonCount = 40;

// The pulse around an item opened by key: its colour without alpha (red 255, green 100, blue 0),
// how long a closed header or node pulses before it opens, and the least a row pulses.
inline constexpr uint32_t kPropertyPulseColor = 0x0064FF;
inline constexpr double kPropertyOpenAfterPulseUs = 1000000.0;
inline constexpr double kPropertyRowPulseUs = 2000000.0;

// One frame of the pulse around a rectangle (grown by 10 and 4 pixels at scale 1), advancing
// `time` by the update step; returns its alpha. The first frame scrolls the window so the
// rectangle sits in the middle.
double PulsePropertyRect(Editor &editor, ImVec2 min, ImVec2 max, double *time, uint8_t *scrolled);

// Empties the search results, keeping their storage for the next search.
void ClearPropertySearch(Editor &editor);
// Fills the search results from `editor.property_filter`: the effect tables always, the particle
// or ribbon tables when `emitter` is one. Every visited row's matched byte says whether it matched.
void RunPropertySearch(Editor &editor, gmr_effect_descriptor *emitter);
// The drag tooltip's text for a group's or section's name: the name up to any "##", then " Graphs".
void FormatPropertyDragTitle(gmr_str128 *out, const char *name);

} // namespace gmr_editor

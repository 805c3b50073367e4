// The editor's look: the interface fonts from "resources.pkg", the theme's sizes and colours, their
// scaling by the "dpi_factor" setting, the dimmed look of controls shown but not usable, and the
// tooltips. The Editor methods are declared in editor.h: LoadFonts, ApplyTheme, ApplyDpiFactor,
// ShowTooltip, ShowTooltipWhenDisabled and ShowExportTooltip.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "glimmora.h"
#include "editor_icons.h"

namespace gmr_editor {

struct Editor;

// The icon font's code points, merged into the default font.
inline constexpr ImWchar kIconFirst = 0xF000;
inline constexpr ImWchar kIconLast = 0xF6A6;

// The font entries of "resources.pkg", in the order of Editor::font_files, with the file names
// callers join to the fonts folder for the (unused) disk path.
inline constexpr size_t kFontFileCount = 4;
struct FontFile {
    const char *entry;
    const char *file;
};
extern const FontFile kFontFiles[kFontFileCount];

// The glyph offset of the merged icon font, so icons sit on the text's line.
inline constexpr float kIconGlyphOffsetY = 2.0f;

// One colour of the theme. Slots the Dear ImGui in use lacks keep their value here as data, with
// `slot` = kNoColorSlot.
inline constexpr ImGuiCol kNoColorSlot = -1;
struct ThemeColor {
    const char *name;
    ImGuiCol slot;
    ImVec4 value;
};
extern const ThemeColor kThemeColors[];
extern const size_t kThemeColorCount;
// The colour alpha is multiplied by while a control is dimmed.
inline constexpr float kDimmedAlpha = 0.35f;
// Tooltip text wraps at this many font sizes.
inline constexpr float kTooltipWrapFonts = 35.0f;

// The first line of the export tooltip; the exported effects' names follow, one a line.
inline constexpr const char *kExportTooltipTitle = "The following effects will be exported: ";

// Calls `visit` with each item of the library, folders' contents included, whose sprite data
// export is on, walking a stack: the top level pushed in order, a folder taken from the top
// pushes its children in order. So the last item comes first.
template <typename Visit> void ForEachExportedEffect(gmr_effect_library *library, Visit visit)
{
    if (!library) return;
    std::vector<gmr_effect_descriptor *> stack(library->effects.begin(), library->effects.end());
    while (!stack.empty()) {
        gmr_effect_descriptor *item = stack.back();
        stack.pop_back();
        if (item->type == gmr_descriptor_folder)
            stack.insert(stack.end(), item->children.begin(), item->children.end());
        else if (item->effect_flags & gmr_effect_include_in_sprite_data_export)
            visit(item);
    }
}

// "dpi_factor" as a scale: 1 when the setting is missing, not a number or not above 0.
float DpiFactorOf(Editor &editor);

// The scale a window's own sizes are multiplied by: ui_scale, or 1 before the fonts first set it
// (ui_scale is 0 until then, and from then on a dpi factor of 0.5 to 3).
float UiScale(const Editor &editor);
// The same, never below 1: the preview's option widgets and frame controls keep their full size
// when the interface is scaled down.
float PreviewUiScale(const Editor &editor);
// Sets the width of the preview's next option widget (a combo, a drag or an input).
void PreviewOptionWidth(const Editor &editor);

// Brackets a control that is shown but ignores input: drawn at 0.35 of the current alpha. A
// control so bracketed still shows its tooltip through Editor::ShowTooltipWhenDisabled.
void PushDimmedStyle();
void PopDimmedStyle();

// Buttons without a face, a border or its shadow, and the item spacing given, for icon strips;
// PopFlatButtons ends them.
void PushFlatButtons(ImVec2 item_spacing);
void PopFlatButtons();

// A window across the whole display, `height` high, for a strip of controls (the toolbar, the
// status bar): no title, not moved or resized by the user, frameless buttons packed edge to
// edge. EndStripWindow places it at `y` and ends it.
void BeginStripWindow(const char *name, float height);
void EndStripWindow(float y);

// The faint separator glyph between two groups of controls on one line, with a spacer either side
// (10 x ui scale by 5 pixels); the caller is after the last item of the first group.
void SeparatorGlyph(float ui_scale);

} // namespace gmr_editor

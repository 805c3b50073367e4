// Style, fonts, theme and tooltips.
//
// Index
//   [SECTION] Tables
//   [SECTION] Fonts
//   [SECTION] Theme and scaling
//   [SECTION] Dimmed controls and tooltips

#include "editor/ui/style.h"

#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/shell/editor.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/files/resources.h"
#include "editor_icons.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Tables
//-----------------------------------------------------------------------------

const FontFile kFontFiles[kFontFileCount] = {
    {"fonts/Lato-Regular.ttf", "Lato-Regular.ttf"},
    {"fonts/Lato-Italic.ttf", "Lato-Italic.ttf"},
    {"fonts/Lato-Black.ttf", "Lato-Black.ttf"},
    {"fonts/Lucide.ttf", "Lucide.ttf"},
};

namespace {

// These index Editor::font_files and have to follow the order of kFontFiles, because LoadFonts
// reads table entry i into font_files[i]. Reorder one without the other and, for instance, titles
// are drawn from the wrong file.
enum FontFileIndex : size_t { file_regular = 0, file_italic = 1, file_black = 2, file_icons = 3 };

// The accent colour of buttons, grips and tabs.
constexpr float kAccentR = 0.86f, kAccentG = 0.31f, kAccentB = 0.02f;
// Accent(0.53f) gives {0.86, 0.31, 0.02, 0.53}: the theme's accent entries differ in alpha alone,
// so a new accent is set in the three constants. CheckMark has its own slightly lighter orange and
// does not follow them.
ImVec4 Accent(float alpha) { return ImVec4(kAccentR, kAccentG, kAccentB, alpha); }

} // namespace

// ApplyTheme walks these rows and copies each value to style.Colors[slot], so if two rows named
// one slot the later would win. A row with kNoColorSlot must be skipped there, as -1 would index
// before the array. Accent is not constexpr, so other files' globals should not count on this
// table while they are being constructed.
const ThemeColor kThemeColors[] = {
    {"Text", ImGuiCol_Text, {1.00f, 1.00f, 1.00f, 1.00f}},
    {"TextDisabled", ImGuiCol_TextDisabled, {1.00f, 1.00f, 1.00f, 0.26f}},
    {"WindowBg", ImGuiCol_WindowBg, {0.15f, 0.15f, 0.15f, 0.95f}},
    {"ChildBg", ImGuiCol_ChildBg, {0.18f, 0.18f, 0.18f, 1.00f}},
    {"PopupBg", ImGuiCol_PopupBg, {0.14f, 0.14f, 0.14f, 1.00f}},
    {"Border", ImGuiCol_Border, {1.00f, 1.00f, 1.00f, 0.07f}},
    {"BorderShadow", ImGuiCol_BorderShadow, {0.00f, 0.00f, 0.00f, 0.32f}},
    {"FrameBg", ImGuiCol_FrameBg, {0.11f, 0.11f, 0.11f, 1.00f}},
    {"FrameBgHovered", ImGuiCol_FrameBgHovered, {0.25f, 0.25f, 0.25f, 1.00f}},
    {"FrameBgActive", ImGuiCol_FrameBgActive, {0.25f, 0.25f, 0.25f, 1.00f}},
    {"TitleBg", ImGuiCol_TitleBg, {0.10f, 0.10f, 0.10f, 1.00f}},
    {"TitleBgActive", ImGuiCol_TitleBgActive, {0.10f, 0.10f, 0.10f, 1.00f}},
    {"TitleBgCollapsed", ImGuiCol_TitleBgCollapsed, {0.10f, 0.10f, 0.10f, 1.00f}},
    {"MenuBarBg", ImGuiCol_MenuBarBg, {0.15f, 0.15f, 0.15f, 0.95f}},
    {"ScrollbarBg", ImGuiCol_ScrollbarBg, {0.02f, 0.02f, 0.02f, 0.34f}},
    {"ScrollbarGrab", ImGuiCol_ScrollbarGrab, {0.22f, 0.22f, 0.22f, 1.00f}},
    {"ScrollbarGrabHovered", ImGuiCol_ScrollbarGrabHovered, {0.31f, 0.31f, 0.31f, 1.00f}},
    {"ScrollbarGrabActive", ImGuiCol_ScrollbarGrabActive, Accent(1.00f)},
    {"CheckMark", ImGuiCol_CheckMark, {0.91f, 0.35f, 0.05f, 1.00f}},
    {"SliderGrab", ImGuiCol_SliderGrab, Accent(0.53f)},
    {"SliderGrabActive", ImGuiCol_SliderGrabActive, Accent(1.00f)},
    {"Button", ImGuiCol_Button, {0.50f, 0.50f, 0.50f, 0.25f}},
    {"ButtonHovered", ImGuiCol_ButtonHovered, Accent(0.53f)},
    {"ButtonActive", ImGuiCol_ButtonActive, Accent(1.00f)},
    {"Header", ImGuiCol_Header, {0.00f, 0.00f, 0.00f, 0.36f}},
    {"HeaderHovered", ImGuiCol_HeaderHovered, Accent(0.53f)},
    {"HeaderActive", ImGuiCol_HeaderActive, Accent(0.53f)},
    {"Separator", ImGuiCol_Separator, {1.00f, 1.00f, 1.00f, 0.15f}},
    {"SeparatorHovered", ImGuiCol_SeparatorHovered, Accent(0.53f)},
    {"SeparatorActive", ImGuiCol_SeparatorActive, Accent(1.00f)},
    {"ResizeGrip", ImGuiCol_ResizeGrip, Accent(0.53f)},
    {"ResizeGripHovered", ImGuiCol_ResizeGripHovered, Accent(0.53f)},
    {"ResizeGripActive", ImGuiCol_ResizeGripActive, Accent(1.00f)},
    {"TabHovered", ImGuiCol_TabHovered, Accent(0.80f)},
    {"Tab", ImGuiCol_Tab, {0.17f, 0.17f, 0.17f, 0.00f}},
    {"TabSelected", Col_TabSelected, Accent(1.00f)},
    {"TabSelectedOverline", kNoColorSlot, Accent(0.00f)},
    {"TabDimmed", Col_TabDimmed, Accent(0.00f)},
    {"TabDimmedSelected", Col_TabDimmedSelected, Accent(0.68f)},
    {"TabDimmedSelectedOverline", kNoColorSlot, Accent(0.00f)},
    {"DockingPreview", kNoColorSlot, Accent(1.00f)},
    {"DockingEmptyBg", kNoColorSlot, {0.00f, 0.00f, 0.00f, 0.00f}},
    {"PlotLines", ImGuiCol_PlotLines, {0.61f, 0.61f, 0.61f, 1.00f}},
    {"PlotLinesHovered", ImGuiCol_PlotLinesHovered, {1.00f, 0.43f, 0.35f, 1.00f}},
    {"PlotHistogram", ImGuiCol_PlotHistogram, {0.90f, 0.70f, 0.00f, 1.00f}},
    {"PlotHistogramHovered", ImGuiCol_PlotHistogramHovered, {1.00f, 0.60f, 0.00f, 1.00f}},
    {"TableHeaderBg", ImGuiCol_TableHeaderBg, {0.08f, 0.08f, 0.08f, 0.59f}},
    {"TableBorderStrong", ImGuiCol_TableBorderStrong, {0.00f, 0.00f, 0.00f, 0.20f}},
    {"TableBorderLight", ImGuiCol_TableBorderLight, {0.00f, 0.00f, 0.00f, 0.10f}},
    {"TableRowBg", ImGuiCol_TableRowBg, {0.00f, 0.00f, 0.00f, 0.00f}},
    {"TableRowBgAlt", ImGuiCol_TableRowBgAlt, {0.00f, 0.00f, 0.00f, 0.11f}},
    {"TextSelectedBg", ImGuiCol_TextSelectedBg, {0.26f, 0.59f, 0.98f, 0.35f}},
    {"DragDropTarget", ImGuiCol_DragDropTarget, Accent(1.00f)},
    {"NavCursor", Col_NavCursor, {0.26f, 0.59f, 0.98f, 1.00f}},
    {"NavWindowingHighlight", ImGuiCol_NavWindowingHighlight, {1.00f, 1.00f, 1.00f, 0.70f}},
    {"NavWindowingDimBg", ImGuiCol_NavWindowingDimBg, {0.80f, 0.80f, 0.80f, 0.20f}},
    {"ModalWindowDimBg", ImGuiCol_ModalWindowDimBg, {0.80f, 0.80f, 0.80f, 0.35f}},
    // Written last, as a copy of the FrameBg above.
    {"the slot after CheckMark", kNoColorSlot, {0.11f, 0.11f, 0.11f, 1.00f}},
};
// Taken from the array itself, so a new row needs no second edit. Code that sees just the header
// cannot use sizeof there, since the array is declared without a size.
const size_t kThemeColorCount = sizeof(kThemeColors) / sizeof(kThemeColors[0]);

//-----------------------------------------------------------------------------
// [SECTION] Fonts
//-----------------------------------------------------------------------------

namespace {

// Every icon glyph the editor shows.
const ImWchar kIconRanges[] = {kIconFirst, kIconLast, 0};

// The config comes by value, so the name written into it does not carry over to the caller's next
// font. Its glyph ranges are null for the text fonts, which means Dear ImGui's default ranges. The
// atlas keeps the ranges by pointer until it is built, so a range table has to outlive this call.
ImFont *AddFont(gmr_stream &file, float size_pixels, ImFontConfig config, const char *name)
{
    // Gives names such as "Lato Regular, 18px"; a longer name is cut to the size of the field.
    snprintf(config.Name, sizeof(config.Name), "%s, %.0fpx", name, size_pixels);
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(file.data, (int)file.size, size_pixels, &config,
                                                      config.GlyphRanges);
}

// Both callers clear the atlas first, so no font made from these files is left when they go. A
// failed load runs this twice, the second time possibly over slots that no file was read into.
void FreeFontFiles(Editor &editor)
{
    for (gmr_stream &file : editor.font_files) gmr__stream_free(&file);
}

// Dear ImGui's own font in every role, with its atlas built for the next frame.
void UseDefaultFont(Editor &editor)
{
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    // Also drops fonts already added, such as those of a build that has just failed. The ImFont
    // pointers the editor held are dead from here on, which is why the lines below set every role
    // again.
    atlas->Clear();
    FreeFontFiles(editor);
    ImFont *font = atlas->AddFontDefault();
    editor.font_default = editor.font_small = editor.font_small_copy = editor.font_bold = font;
    editor.font_italic = editor.font_title = editor.font_large = editor.font_medium = font;
    atlas->Build();
}

} // namespace

// Reads all the font files before adding any font: with one missing, every role falls back to Dear
// ImGui's font rather than mixing the two looks. Must run between frames, as Dear ImGui locks the
// atlas from NewFrame to the end of the frame. An ImFont pointer kept from before the call is no
// longer valid after it.
void Editor::LoadFonts()
{
    ImGuiIO &io = ImGui::GetIO();
    // The pixel sizes below are not multiplied by this. Glyphs are rasterised at their unscaled
    // size and ApplyDpiFactor, called last, enlarges them through FontGlobalScale.
    ui_scale = DpiFactorOf(*this);
    io.Fonts->Clear();
    FreeFontFiles(*this);
    // Stays set on the atlas, so the fallback's own Build in UseDefaultFont goes through FreeType
    // too.
    io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();

    std::string missing;
    for (size_t i = 0; i < kFontFileCount; ++i) {
        // The folder and the file name are joined as they are, so fonts_folder has to end in a
        // separator.
        const std::string disk_path = fonts_folder + kFontFiles[i].file;
        // A failed read does not end the loop, so that the message names every missing entry, as
        // in "fonts/Lato-Italic.ttf, fonts/Lucide.ttf".
        if (!ReadResourceFile(kFontFiles[i].entry, disk_path.c_str(), &font_files[i]))
            missing += std::string(missing.empty() ? "" : ", ") + kFontFiles[i].entry;
    }
    if (!missing.empty()) {
        fprintf(stderr, "GmrEditor: resources.pkg lacks the interface fonts (%s); Dear ImGui's default font is used\n",
                missing.c_str());
        UseDefaultFont(*this);
    } else {
        // The atlas does not take the files over (this Dear ImGui copies data it is not given to
        // own as each font is added); the editor keeps them until the next load or shut-down.
        ImFontConfig config;
        // The default is true, and the atlas would then free memory that FreeFontFiles frees as
        // well.
        config.FontDataOwnedByAtlas = false;
        config.PixelSnapH = true;
        ImFontConfig icons = config;
        icons.MergeMode = true;
        icons.GlyphOffset = ImVec2(0.0f, kIconGlyphOffsetY);
        icons.GlyphRanges = kIconRanges;
        gmr_stream &regular = font_files[file_regular];
        gmr_stream &black = font_files[file_black];
        font_default = AddFont(regular, 18.0f, config, "Lato Regular");
        // Merge mode adds glyphs to the font added just before, so this line has to stay directly
        // after font_default. The result is that same font and needs no keeping. The other sizes
        // get no icons: an icon drawn with them comes out as the fallback glyph.
        AddFont(font_files[file_icons], 18.0f, icons, "Lucide");
        font_small = AddFont(regular, 14.0f, config, "Lato Regular");
        font_small_copy = AddFont(regular, 14.0f, config, "Lato Regular");
        font_bold = AddFont(black, 18.0f, config, "Lato Black");
        font_italic = AddFont(font_files[file_italic], 18.0f, config, "Lato Italic");
        font_title = AddFont(black, 28.0f, config, "Lato Black");
        font_large = AddFont(black, 23.0f, config, "Lato Black");
        font_medium = AddFont(black, 20.0f, config, "Lato Black");
        // Built now, as the next frame begins before the renderer uploads the atlas; a font that
        // FreeType cannot read leaves the default font rather than no font at all.
        if (!io.Fonts->Build()) {
            fprintf(stderr, "GmrEditor: the interface fonts in resources.pkg cannot be read; Dear ImGui's default font is used\n");
            UseDefaultFont(*this);
        }
    }

    // Set after both branches, so that this and the copies below also pick up the default font
    // when the load fell back to it.
    heading_font = font_medium;
    // The graph plots' axes, ticks and labels take the second small slot, so that what the plots
    // push and pop never touches the font other windows use.
    graph_plot_font = font_small_copy;
    // Heading levels one to three get Lato Black at 28, 23 and 18 pixels. These are copies of the
    // font pointers and go stale with each load unless they are set again here.
    markdown_config.headings[0] = {font_title, false};
    markdown_config.headings[1] = {font_large, false};
    markdown_config.headings[2] = {font_bold, false};
    ApplyDpiFactor();
}

//-----------------------------------------------------------------------------
// [SECTION] Theme and scaling
//-----------------------------------------------------------------------------

float DpiFactorOf(Editor &editor)
{
    // The lookup gives UINT32_MAX for an unknown name, so a missing setting is settled before its
    // value is read.
    if (editor.settings.get_index_by_name("dpi_factor") == UINT32_MAX) return 1.0f;
    const float factor = editor.settings.get_by_name("dpi_factor")->float_value;
    // A factor of 1.5 passes unchanged, while 0, -2, infinity and NaN all become 1. There is no
    // upper limit here.
    return std::isfinite(factor) && factor > 0.0f ? factor : 1.0f;
}

float UiScale(const Editor &editor) { return editor.ui_scale > 0.0f ? editor.ui_scale : 1.0f; }

// A scale of 0.5 gives 1 and a scale of 2 gives 2.
float PreviewUiScale(const Editor &editor) { return std::max(UiScale(editor), 1.0f); }

void PreviewOptionWidth(const Editor &editor)
{
    constexpr float kOptionWidth = 200.0f;
    // At a scale of 1.5 the widget is 300 pixels wide. The width holds for one item, so this is
    // called before each option.
    ImGui::SetNextItemWidth(kOptionWidth * PreviewUiScale(editor));
}

// Sets the sizes for a scale of 1; called alone, it leaves the interface unscaled. Any size that
// ScaleAllSizes multiplies has to be set here, because ApplyDpiFactor relies on this to undo the
// previous scaling.
void Editor::ApplyTheme()
{
    ImGuiStyle &style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(10, 10);
    style.WindowRounding = 0;
    style.WindowMinSize = ImVec2(32, 32);
    style.ChildRounding = 0;
    // ScaleAllSizes does not touch border sizes, so borders stay one pixel wide at any scale.
    style.ChildBorderSize = 1;
    style.PopupRounding = 0;
    style.FramePadding = ImVec2(6, 4);
    style.FrameRounding = 4;
    style.FrameBorderSize = 1;
    style.ItemSpacing = ImVec2(10, 6);
    style.ItemInnerSpacing = ImVec2(5, 5);
    style.CellPadding = ImVec2(4, 2);
    style.TouchExtraPadding = ImVec2(0, 0);
    style.IndentSpacing = 20;
    style.ColumnsMinSpacing = 6;
    style.ScrollbarSize = 14;
    style.ScrollbarRounding = 1;
    style.GrabMinSize = 10;
    style.GrabRounding = 1;
    style.TabRounding = 4;
    // One width stands for the selected and the unselected tab's: 0 shows the close button on hover.
    style.TabMinWidthForCloseButton = 0;
    style.DisplayWindowPadding = ImVec2(19, 19);
    style.DisplaySafeAreaPadding = ImVec2(3, 3);
    style.MouseCursorScale = 1;
    // Scaling multiplies this too; reset with the rest, or each new scale would compound on it.
    style.LogSliderDeadzone = ImGuiStyle().LogSliderDeadzone;

    for (size_t i = 0; i < kThemeColorCount; ++i)
        if (kThemeColors[i].slot != kNoColorSlot) style.Colors[kThemeColors[i].slot] = kThemeColors[i].value;
}

// Can be called any number of times, as the theme is reset before it is scaled. Going from 1.5 to
// 2 takes the window padding from 15 to 20; scaling the style as it stood would give 30.
void Editor::ApplyDpiFactor()
{
    ui_scale = DpiFactorOf(*this);
    // A height taken at the old scale would no longer fit the new one.
    menu_bar_height = 0.0f;
    ApplyTheme();
    // Rounds sizes down to whole pixels: at 1.25 the frame padding of 6 by 4 becomes 7 by 5. It
    // must follow ApplyTheme, which would otherwise overwrite the scaled sizes.
    ImGui::GetStyle().ScaleAllSizes(ui_scale);
    // Stretches the glyphs already in the atlas, so a new factor needs no rebuild: the 18 pixel
    // font shows at 27 pixels for a factor of 1.5.
    ImGui::GetIO().FontGlobalScale = ui_scale;
    ResetNotificationLayout();
}

//-----------------------------------------------------------------------------
// [SECTION] Dimmed controls and tooltips
//-----------------------------------------------------------------------------

void PushDimmedStyle()
{
    ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    // PushStyleVar sets a value rather than multiplying by one, hence the product with the current
    // alpha. Nested dimming adds up: 0.35 inside 0.35 gives about 0.12.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * kDimmedAlpha);
}

void PopDimmedStyle()
{
    ImGui::PopStyleVar();
    ImGui::PopItemFlag();
}

// Leaves three colours and one style variable pushed for EndStripWindow to pop. EndStripWindow has
// to follow even when the window is collapsed or clipped, as Dear ImGui wants an End for each
// Begin whatever it returned.
void BeginStripWindow(const char *name, float height)
{
    // Given without a condition, so it applies on each frame and the strip follows the display's
    // width.
    ImGui::SetNextWindowSize(ImVec2(ImGui::GetIO().DisplaySize.x, height));
    ImGui::Begin(name, nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse);
    // Pushed after Begin, so the window's own background and border keep the theme's colours and
    // the controls inside lose theirs.
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
}

void EndStripWindow(float y)
{
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    // Acts on the current window, so it has to come before End.
    ImGui::SetWindowPos(ImVec2(0.0f, y));
    ImGui::End();
}

// The hovered and active button colours are left alone, so a button's face still appears under the
// mouse. The counts pushed here must match PopFlatButtons: three colours and one variable.
void PushFlatButtons(ImVec2 item_spacing)
{
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, item_spacing);
}

void PopFlatButtons()
{
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
}

void SeparatorGlyph(float ui_scale)
{
    // Only the width is scaled: at 1.5 a spacer is 15 by 5 pixels.
    const ImVec2 spacer(10.0f * ui_scale, 5.0f);
    ImGui::SameLine();
    ImGui::Dummy(spacer);
    ImGui::SameLine();
    ImGui::TextColored(ImVec4(1.0f, 1.0f, 1.0f, 0.1f), "%s", kIconSeparator);
    ImGui::SameLine();
    ImGui::Dummy(spacer);
    // Leaves the line open, so the caller's next item continues it without a SameLine of its own.
    ImGui::SameLine();
}

namespace {

// A missing setting counts as off, so tooltips then appear for forced calls alone.
bool ToolTipsOn(Editor &editor)
{
    if (editor.settings.get_index_by_name("show_tool_tips") == UINT32_MAX) return false;
    return editor.settings.get_by_name("show_tool_tips")->bool_value;
}

// The tooltip of text number `index`. Callers pass only ids of the table: one outside it is a
// programming error, caught in debug builds and showing nothing otherwise.
void DrawTooltip(Editor &editor, uint32_t index)
{
    IM_ASSERT(index < editor.tooltips.size() && "tooltip id outside the table");
    // A null text in the table also shows nothing.
    if (index >= editor.tooltips.size() || !editor.tooltips[index]) return;
    ImGui::BeginTooltip();
    // The font size already includes the interface scale, so the wrap grows with it: 35 x 18 = 630
    // pixels at a scale of 1.
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * kTooltipWrapFonts);
    ImGui::Text("%s  ", kIconInfo);
    ImGui::SameLine(0.0f, 0.0f);
    // Drawn unformatted, so a percent sign in a text is shown as it is.
    ImGui::TextUnformatted(editor.tooltips[index]);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

} // namespace

// Refers to the item submitted last, so call it straight after the control. `force` overrides the
// user's setting but not the need to hover.
void Editor::ShowTooltip(uint32_t index, bool force)
{
    if (!ImGui::IsItemHovered()) return;
    if (!force && !ToolTipsOn(*this)) return;
    DrawTooltip(*this, index);
}

void Editor::ShowTooltipWhenDisabled(uint32_t index, bool show, bool force)
{
    // Without the flag a disabled item never counts as hovered, and a control inside
    // PushDimmedStyle could not explain why it is dimmed.
    if (!show || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    if (!force && !ToolTipsOn(*this)) return;
    DrawTooltip(*this, index);
}

void Editor::ShowExportTooltip()
{
    if (!ImGui::IsItemHovered() || !ToolTipsOn(*this)) return;
    // Pushed before the tooltip opens and popped after it closes, so that both happen in the
    // calling window.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(kExportTooltipTitle);
    // The library is walked anew on each frame the tooltip shows. With no library the title stands
    // alone.
    ForEachExportedEffect(current_library, [](gmr_effect_descriptor *item) { ImGui::Text("%s", item->name.c_str()); });
    ImGui::EndTooltip();
    ImGui::PopStyleVar();
}

} // namespace gmr_editor

// The editor's look: fonts from the resources package, the theme and its scaling, dimmed controls
// and tooltips, headless on a Dear ImGui context of the test's own; then the real editor under the
// test display, where the theme and the icon glyphs must reach the screen.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "editor/shell/test_seams.h"
#include "editor/files/resources.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/style.h"
#include "editor_fixture.h"
#include "text_composer.h"
#include "editor_icons.h"

#ifndef GMR_TEST_SOURCE_FOLDER
#error "the style tests read the icon table of the source folder"
#endif

namespace {

using gmr_editor::Editor;

// The code points the icon table lists, in its order.
std::vector<ImWchar> IconTableCodePoints()
{
    std::vector<ImWchar> code_points;
    std::ifstream table(GMR_TEST_SOURCE_FOLDER "fonts/icon_map.txt");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line.substr(0, line.find('#')));
        std::string code;
        if (fields >> code) code_points.push_back((ImWchar)std::stoul(code, nullptr, 16));
    }
    return code_points;
}

// The generated icon header holds one string per line of the icon table, in its order, each the
// UTF-8 of its line's code point: the strings the editor draws land on the remapped glyphs.
TEST(IconHeader, HoldsEveryTableCodePointInUtf8)
{
    std::vector<ImWchar> from_header;
    for (const gmr_editor::EditorIcon &icon : gmr_editor::kEditorIcons) {
        const auto *bytes = (const unsigned char *)icon.utf8;
        ASSERT_EQ(strlen(icon.utf8), 3u) << icon.name;
        const uint32_t decoded = ((bytes[0] & 0x0Fu) << 12) | ((bytes[1] & 0x3Fu) << 6) | (bytes[2] & 0x3Fu);
        EXPECT_EQ(bytes[0] & 0xF0u, 0xE0u) << icon.name;
        EXPECT_EQ(decoded, icon.code_point) << icon.name;
        from_header.push_back((ImWchar)icon.code_point);
    }
    EXPECT_EQ(from_header, IconTableCodePoints());
    EXPECT_STREQ(gmr_editor::kIconInfo, "\xEF\x88\x86");
}

// A headless context with the editor's settings, and the resources package of the build.
class StyleTest : public EditorTest
{
protected:
    ImGuiContext *imgui = nullptr;
    std::string saved_package_path;

    void SetUp() override
    {
        EditorTest::SetUp();
        imgui = CreateHeadlessImGui(editor->layout);
        editor->SetDefaultSettings();
        saved_package_path = gmr_editor::resources_package_path;
        gmr_editor::CloseResourcesPackage();
        gmr_editor::SetResourcesPackagePath(GMR_TEST_PROGRAM_FOLDER "resources.pkg");
    }

    void TearDown() override
    {
        ImGui::DestroyContext(imgui);
        gmr_editor::CloseResourcesPackage();
        gmr_editor::SetResourcesPackagePath(saved_package_path.c_str());
        editor->tooltips.free();
        if (editor->current_library) gmr_FreeLibrary(editor->current_library);
        EditorTest::TearDown();
    }

    void SetSetting(const char *key, float value) { gmr_SetDataEntryFloat(&editor->settings, key, value); }
    void SetSetting(const char *key, bool value) { gmr_SetDataEntryBool(&editor->settings, key, value); }

    // LoadFonts with standard error captured.
    std::string LoadFontsLog()
    {
        ::testing::internal::CaptureStderr();
        editor->LoadFonts();
        return ::testing::internal::GetCapturedStderr();
    }
};

//-----------------------------------------------------------------------------
// Fonts
//-----------------------------------------------------------------------------

TEST_F(StyleTest, LoadFontsAddsTheRolesInOrderWithEveryIconOfTheTableMergedIntoTheDefaultFont)
{
    SetSetting("dpi_factor", 1.25f);
    EXPECT_EQ(LoadFontsLog(), "");
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    ASSERT_TRUE(atlas->IsBuilt()) << "the next frame begins before the renderer uploads the atlas";

    // The merged icon font adds a source, not a font.
    ASSERT_EQ(atlas->Fonts.Size, 8);
    ImFont *const roles[] = {editor->font_default, editor->font_small, editor->font_small_copy, editor->font_bold,
                             editor->font_italic,  editor->font_title, editor->font_large,      editor->font_medium};
    const float sizes[] = {18, 14, 14, 18, 18, 28, 23, 20};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(roles[i], atlas->Fonts[i]) << i;
        EXPECT_EQ(roles[i]->FontSize, sizes[i]) << i;
    }
    ASSERT_EQ(atlas->ConfigData.Size, 9);
    const char *const sources[] = {"Lato Regular, 18px", "Lucide, 18px", "Lato Regular, 14px", "Lato Regular, 14px",
                                   "Lato Black, 18px",   "Lato Italic, 18px", "Lato Black, 28px", "Lato Black, 23px",
                                   "Lato Black, 20px"};
    for (int i = 0; i < 9; ++i) {
        const ImFontConfig &config = atlas->ConfigData[i];
        EXPECT_STREQ(config.Name, sources[i]);
        EXPECT_TRUE(config.PixelSnapH);
    }
    const ImFontConfig &icons = atlas->ConfigData[1];
    EXPECT_TRUE(icons.MergeMode);
    EXPECT_EQ(icons.DstFont, editor->font_default);
    EXPECT_EQ(icons.GlyphOffset.x, 0.0f);
    EXPECT_EQ(icons.GlyphOffset.y, 2.0f);
    EXPECT_EQ(icons.GlyphRanges[0], 0xF000);
    EXPECT_EQ(icons.GlyphRanges[1], 0xF6A6);
    // The font files are the package's entries, held by the editor.
    for (size_t i = 0; i < gmr_editor::kFontFileCount; ++i) EXPECT_GT(editor->font_files[i].size, 1000u) << i;
    EXPECT_EQ(icons.FontDataSize, (int)editor->font_files[3].size);

    const std::vector<ImWchar> listed = IconTableCodePoints();
    ASSERT_GT(listed.size(), 50u);
    for (ImWchar code_point : listed)
        EXPECT_NE(editor->font_default->FindGlyphNoFallback(code_point), nullptr) << std::hex << code_point;
    // Unlisted code points have no glyph, and the other roles have no icons.
    EXPECT_EQ(editor->font_default->FindGlyphNoFallback(0xF001), nullptr);
    EXPECT_EQ(editor->font_bold->FindGlyphNoFallback(0xF3F0), nullptr);
    EXPECT_NE(editor->font_italic->FindGlyphNoFallback('g'), nullptr);

    // Markdown headings: title, large, bold, no separators.
    EXPECT_EQ(editor->markdown_config.headings[0].font, editor->font_title);
    EXPECT_EQ(editor->markdown_config.headings[1].font, editor->font_large);
    EXPECT_EQ(editor->markdown_config.headings[2].font, editor->font_bold);
    for (const gmr_editor::MarkdownHeadingFormat &heading : editor->markdown_config.headings) EXPECT_FALSE(heading.separator);
    // The graph plots push the second small slot: Lato Regular at 14 pixels.
    EXPECT_EQ(editor->graph_plot_font, editor->font_small_copy);
    EXPECT_NE(editor->graph_plot_font, editor->font_small);

    // The scale follows the setting through ApplyDpiFactor.
    EXPECT_EQ(editor->ui_scale, 1.25f);
    EXPECT_EQ(ImGui::GetIO().FontGlobalScale, 1.25f);
    EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, 12.0f) << "scaled sizes are whole pixels";

    // A second load frees the first load's files (the fixture's leak check would see them).
    const std::string log = LoadFontsLog();
    EXPECT_EQ(log, "");
    EXPECT_EQ(atlas->Fonts.Size, 8);
}

// Whatever is wrong with the font entries, one line says so and Dear ImGui's own font serves
// every role, its atlas built; no font file is kept.
TEST_F(StyleTest, MissingOrUnreadableFontEntriesLeaveTheDefaultFontWithOneLogLine)
{
    const std::string path = ::testing::TempDir() + "gmr_style_fonts.pkg";
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> entries;
        const char *log;
    };
    const std::string ttf(4096, 'x');
    const Case cases[] = {
        {"no icon font",
         {{"fonts/Lato-Regular.ttf", ttf}, {"fonts/Lato-Italic.ttf", ttf}, {"fonts/Lato-Black.ttf", ttf}},
         "GmrEditor: resources.pkg lacks the interface fonts (fonts/Lucide.ttf); Dear ImGui's default font is used\n"},
        {"no fonts at all",
         {{"docs/about.md", "# About"}},
         "GmrEditor: resources.pkg lacks the interface fonts (fonts/Lato-Regular.ttf, fonts/Lato-Italic.ttf, "
         "fonts/Lato-Black.ttf, fonts/Lucide.ttf); Dear ImGui's default font is used\n"},
        {"fonts that are not fonts",
         {{"fonts/Lato-Regular.ttf", ttf}, {"fonts/Lato-Italic.ttf", ttf}, {"fonts/Lato-Black.ttf", ttf},
          {"fonts/Lucide.ttf", ttf}},
         "GmrEditor: the interface fonts in resources.pkg cannot be read; Dear ImGui's default font is used\n"},
    };
    for (const Case &c : cases) {
        gmr_editor::CloseResourcesPackage();
        const std::vector<uint8_t> image = text_composer::Package("", c.entries);
        ASSERT_FALSE(image.empty());
        WriteBytes(path, image.data(), image.size());
        gmr_editor::SetResourcesPackagePath(path.c_str());
        EXPECT_EQ(LoadFontsLog(), c.log) << c.what;
        ImFontAtlas *atlas = ImGui::GetIO().Fonts;
        EXPECT_TRUE(atlas->IsBuilt()) << c.what;
        ASSERT_EQ(atlas->Fonts.Size, 1) << c.what;
        EXPECT_NE(std::string(atlas->ConfigData[0].Name).find("ProggyClean"), std::string::npos) << c.what;
        for (ImFont *font : {editor->font_default, editor->font_small, editor->font_small_copy, editor->font_bold,
                             editor->font_italic, editor->font_title, editor->font_large, editor->font_medium,
                             editor->graph_plot_font})
            EXPECT_EQ(font, atlas->Fonts[0]) << c.what;
        for (const gmr_stream &file : editor->font_files) EXPECT_EQ(file.size, 0u) << c.what;
        EXPECT_EQ(editor->ui_scale, 1.0f) << "the theme is still applied";
    }
    std::remove(path.c_str());
}

//-----------------------------------------------------------------------------
// Theme and scaling
//-----------------------------------------------------------------------------

TEST_F(StyleTest, ApplyThemeSetsEverySlotTheDearImGuiInUseHasAndKeepsTheOthersAsData)
{
    editor->ApplyTheme();
    const ImGuiStyle &style = ImGui::GetStyle();
    size_t slotted = 0;
    for (size_t i = 0; i < gmr_editor::kThemeColorCount; ++i) {
        const gmr_editor::ThemeColor &color = gmr_editor::kThemeColors[i];
        if (color.slot == gmr_editor::kNoColorSlot) continue;
        ++slotted;
        const ImVec4 &set = style.Colors[color.slot];
        EXPECT_TRUE(set.x == color.value.x && set.y == color.value.y && set.z == color.value.z && set.w == color.value.w)
            << color.name;
    }
    EXPECT_EQ(slotted, (size_t)ImGuiCol_COUNT) << "every colour of Dear ImGui 1.86 comes from the theme";
    // The renamed slots.
    const ImVec4 tab_selected = style.Colors[ImGuiCol_TabActive];
    EXPECT_EQ(tab_selected.x, 0.86f);
    EXPECT_EQ(tab_selected.w, 1.00f);
    EXPECT_EQ(style.Colors[ImGuiCol_TabUnfocusedActive].w, 0.68f);
    EXPECT_EQ(style.Colors[ImGuiCol_NavHighlight].z, 0.98f);
    // The slot after CheckMark is the FrameBg colour.
    const gmr_editor::ThemeColor &last = gmr_editor::kThemeColors[gmr_editor::kThemeColorCount - 1];
    EXPECT_STREQ(last.name, "the slot after CheckMark");
    EXPECT_EQ(last.value.x, style.Colors[ImGuiCol_FrameBg].x);
    EXPECT_EQ(last.value.w, style.Colors[ImGuiCol_FrameBg].w);
}

// Every size that scaling touches, as one list of floats.
std::vector<float> ScaledSizes(const ImGuiStyle &s)
{
    return {s.WindowPadding.x,   s.WindowPadding.y,   s.WindowRounding,     s.WindowMinSize.x,
            s.WindowMinSize.y,   s.ChildRounding,     s.PopupRounding,      s.FramePadding.x,
            s.FramePadding.y,    s.FrameRounding,     s.ItemSpacing.x,      s.ItemSpacing.y,
            s.ItemInnerSpacing.x, s.ItemInnerSpacing.y, s.CellPadding.x,     s.CellPadding.y,
            s.TouchExtraPadding.x, s.TouchExtraPadding.y, s.IndentSpacing, s.ColumnsMinSpacing,
            s.ScrollbarSize,     s.ScrollbarRounding, s.GrabMinSize,        s.GrabRounding,
            s.LogSliderDeadzone, s.TabRounding,       s.TabMinWidthForCloseButton, s.DisplayWindowPadding.x,
            s.DisplayWindowPadding.y, s.DisplaySafeAreaPadding.x, s.DisplaySafeAreaPadding.y, s.MouseCursorScale};
}

TEST_F(StyleTest, ChoosingAScaleTwiceScalesTheThemeOnceAndMeasuresTheMenuBarAgain)
{
    editor->ApplyTheme();
    const std::vector<float> unscaled = ScaledSizes(ImGui::GetStyle());
    EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, 10.0f);
    EXPECT_EQ(ImGui::GetStyle().FrameRounding, 4.0f);

    SetSetting("dpi_factor", 1.5f);
    for (int pick = 0; pick < 2; ++pick) {
        editor->menu_bar_height = 24.0f;
        editor->ApplyDpiFactor();
        EXPECT_EQ(editor->ui_scale, 1.5f);
        EXPECT_EQ(editor->menu_bar_height, 0.0f);
        EXPECT_EQ(ImGui::GetIO().FontGlobalScale, 1.5f);
        const std::vector<float> scaled = ScaledSizes(ImGui::GetStyle());
        // Scaled sizes are whole pixels.
        for (size_t i = 0; i < unscaled.size(); ++i)
            EXPECT_EQ(scaled[i], std::floor(unscaled[i] * 1.5f)) << "size " << i << " after pick " << pick;
    }
    EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, 15.0f);
    EXPECT_EQ(ImGui::GetStyle().IndentSpacing, 30.0f);
    EXPECT_EQ(ImGui::GetStyle().ScrollbarSize, 21.0f);

    // Back to 100 %, and a setting that is no scale at all reads as 100 %.
    for (float factor : {1.0f, 0.0f, -2.0f, NAN}) {
        SetSetting("dpi_factor", factor);
        editor->ApplyDpiFactor();
        EXPECT_EQ(editor->ui_scale, 1.0f) << factor;
        EXPECT_EQ(ScaledSizes(ImGui::GetStyle()), unscaled) << factor;
    }
}

// Windows scale their own sizes by the dpi factor once the fonts have set it, and by 1 before;
// the preview's option widgets never shrink below their size at 100 %.
TEST_F(StyleTest, WindowSizesFollowTheScaleAndThePreviewsOptionsNeverShrink)
{
    const struct {
        float ui_scale;
        float window, preview;
    } cases[] = {{0.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 1.0f}, {1.0f, 1.0f, 1.0f}, {1.5f, 1.5f, 1.5f}, {3.0f, 3.0f, 3.0f}};
    for (const auto &c : cases) {
        editor->ui_scale = c.ui_scale;
        EXPECT_EQ(gmr_editor::UiScale(*editor), c.window) << c.ui_scale;
        EXPECT_EQ(gmr_editor::PreviewUiScale(*editor), c.preview) << c.ui_scale;
        ImGui::NewFrame();
        ImGui::Begin("options");
        gmr_editor::PreviewOptionWidth(*editor);
        EXPECT_EQ(ImGui::CalcItemWidth(), 200.0f * c.preview) << c.ui_scale;
        ImGui::End();
        ImGui::EndFrame();
    }
}

//-----------------------------------------------------------------------------
// Dimmed controls and tooltips
//-----------------------------------------------------------------------------

// One frame with a button under the mouse, and what the calls after it showed.
struct TooltipFrame {
    bool shown = false;
    ImVec2 content; // the tooltip's content size
};

class TooltipTest : public StyleTest
{
protected:
    void SetUp() override
    {
        StyleTest::SetUp();
        for (const char *text : {"zero", "Restarts the effect.", "two"}) editor->tooltips.push_back(text);
    }

    // Draws the button (dimmed when asked) at a fixed place for a few frames with the mouse on it
    // or away, calling `after` after it, and reports the last frame's tooltip and its text.
    template <typename After> TooltipFrame Run(bool dimmed, bool hovered, After after)
    {
        TooltipFrame result;
        ImGui::GetIO().MousePos = hovered ? ImVec2(60, 60) : ImVec2(600, 600);
        for (int frame = 0; frame < 3; ++frame) {
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(20, 20));
            ImGui::SetNextWindowSize(ImVec2(200, 200));
            ImGui::Begin("tooltip host");
            ImGui::SetCursorScreenPos(ImVec2(40, 40));
            if (dimmed) gmr_editor::PushDimmedStyle();
            const bool pressed = ImGui::Button("button", ImVec2(60, 40));
            if (dimmed) gmr_editor::PopDimmedStyle();
            EXPECT_FALSE(pressed);
            after();
            ImGuiContext &g = *ImGui::GetCurrentContext();
            result.shown = false;
            for (ImGuiWindow *window : g.Windows) {
                if ((window->Flags & ImGuiWindowFlags_Tooltip) && window->LastFrameActive == g.FrameCount) {
                    result.shown = true;
                    result.content = window->ContentSize;
                }
            }
            ImGui::End();
            ImGui::Render();
        }
        return result;
    }
};

TEST_F(TooltipTest, TooltipsFollowTheSettingTheForceAndTheDisabledState)
{
    struct Case {
        const char *what;
        bool setting, dimmed, hovered;
        int call; // 0 ShowTooltip(1, force), 1 ShowTooltipWhenDisabled(1, show), 2 the same forced
        bool flag;
        bool shown;
    };
    const Case cases[] = {
        {"on, hovered", true, false, true, 0, false, true},
        {"on, not hovered", true, false, false, 0, false, false},
        {"off", false, false, true, 0, false, false},
        {"off but forced", false, false, true, 0, true, true},
        {"on, dimmed, plain tooltip", true, true, true, 0, true, false},
        {"on, dimmed, disabled tooltip", true, true, true, 1, true, true},
        {"on, dimmed, disabled tooltip not asked for", true, true, true, 1, false, false},
        {"off, dimmed, disabled tooltip", false, true, true, 1, true, false},
        {"off, dimmed, disabled tooltip forced", false, true, true, 2, true, true},
        {"off, dimmed, forced but not asked for", false, true, true, 2, false, false},
        {"off, dimmed, forced, not hovered", false, true, false, 2, true, false},
        {"on, dimmed, not hovered", true, true, false, 1, true, false},
    };
    for (const Case &c : cases) {
        SetSetting("show_tool_tips", c.setting);
        const TooltipFrame frame = Run(c.dimmed, c.hovered, [&] {
            if (c.call == 0) editor->ShowTooltip(1, c.flag);
            else editor->ShowTooltipWhenDisabled(1, c.flag, c.call == 2);
        });
        EXPECT_EQ(frame.shown, c.shown) << c.what;
        if (c.shown) {
            // The glyph and two spaces, then the text on the same line.
            const float width = ImGui::CalcTextSize((std::string(gmr_editor::kIconInfo) + "  ").c_str()).x +
                                ImGui::CalcTextSize("Restarts the effect.").x;
            EXPECT_NEAR(frame.content.x, width, 1.0f) << c.what;
            EXPECT_NEAR(frame.content.y, ImGui::GetTextLineHeight(), 1.0f) << c.what;
        }
    }
    // A number the table does not hold is a caller's mistake: a debug build stops at it, a
    // release build shows nothing rather than reading past the table.
    SetSetting("show_tool_tips", true);
    for (uint32_t outside : {3u, UINT32_MAX}) {
        bool shown = false;
        EXPECT_DEBUG_DEATH(shown = Run(false, true, [&] { editor->ShowTooltip(outside, true); }).shown, "outside the table");
        EXPECT_FALSE(shown) << outside;
    }
}

TEST_F(TooltipTest, DimmedControlsIgnoreClicksAndDrawAtAThirdOfTheAlpha)
{
    ImGui::GetIO().MousePos = ImVec2(60, 60);
    ImGui::GetIO().MouseDown[0] = false;
    bool pressed = false;
    for (int frame = 0; frame < 4; ++frame) {
        ImGui::GetIO().MouseDown[0] = frame == 2;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::Begin("dimmed host");
        ImGui::SetCursorScreenPos(ImVec2(40, 40));
        const float alpha = ImGui::GetStyle().Alpha;
        gmr_editor::PushDimmedStyle();
        EXPECT_FLOAT_EQ(ImGui::GetStyle().Alpha, alpha * gmr_editor::kDimmedAlpha);
        pressed |= ImGui::Button("dimmed", ImVec2(60, 40));
        EXPECT_NE(ImGui::GetItemFlags() & ImGuiItemFlags_Disabled, 0);
        gmr_editor::PopDimmedStyle();
        EXPECT_EQ(ImGui::GetStyle().Alpha, alpha);
        EXPECT_EQ(ImGui::GetCurrentContext()->CurrentItemFlags & ImGuiItemFlags_Disabled, 0);
        ImGui::End();
        ImGui::Render();
    }
    EXPECT_FALSE(pressed);
}

TEST_F(TooltipTest, TheExportTooltipListsMarkedEffectsLastFirstWithThoseInFolders)
{
    gmr_effect_library *library = gmr_CreateLibrary();
    editor->current_library = library;
    auto effect = [](const char *name, bool exported) {
        gmr_effect_descriptor *item = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
        item->name.set(name);
        if (exported) item->effect_flags |= gmr_effect_include_in_sprite_data_export;
        return item;
    };
    gmr_AddEffectToLibrary(library, effect("Sparks", true));
    gmr_effect_descriptor *folder = gmr_AddFolder(library, "Fire");
    gmr_AddChildEffect(folder, effect("Embers", true));
    gmr_AddChildEffect(folder, effect("Smoke", false));
    gmr_AddEffectToLibrary(library, effect("Rain", true));
    // The folder flag does not list a folder.
    folder->effect_flags |= gmr_effect_include_in_sprite_data_export;

    std::vector<const char *> names;
    gmr_editor::ForEachExportedEffect(library, [&](gmr_effect_descriptor *item) { names.push_back(item->name.c_str()); });
    ASSERT_EQ(names.size(), 3u);
    EXPECT_STREQ(names[0], "Rain");
    EXPECT_STREQ(names[1], "Embers");
    EXPECT_STREQ(names[2], "Sparks");

    // The title and one line a name, 6 apart.
    SetSetting("show_tool_tips", true);
    const TooltipFrame frame = Run(false, true, [&] { editor->ShowExportTooltip(); });
    EXPECT_TRUE(frame.shown);
    EXPECT_NEAR(frame.content.y, 4 * ImGui::GetTextLineHeight() + 3 * 6.0f, 1.0f);

    SetSetting("show_tool_tips", false);
    EXPECT_FALSE(Run(false, true, [&] { editor->ShowExportTooltip(); }).shown);
}

//-----------------------------------------------------------------------------
// The real editor
//-----------------------------------------------------------------------------

class StyleWindowTest : public ::testing::Test, public kiln_test::DeviceFixture
{
protected:
    gmr_editor::TestSeams saved = gmr_editor::test_seams;

    void SetUp() override { ASSERT_TRUE(Begin("gmr_style_window")); }
    void TearDown() override
    {
        StopEditor();
        gmr_editor::test_seams = saved;
        End();
    }

    std::string Capture(const char *name)
    {
        const std::string path = folder_ + "/" + name + ".xwd";
        kiln_test::CaptureWindow("Glimmora Particle Editor Alpha 35", path);
        return path;
    }

    // The pixels of a rectangle of a capture, as "r,g,b" texts.
    static std::vector<std::string> Pixels(const std::string &path, int x, int y, int width, int height)
    {
        return kiln_test::CapturedPixels(path, x, y, width, height);
    }
};

ImVec2 glyph_min, glyph_max;

// A window of the test's own: the separator glyph, large enough to see.
void DrawGlyphWindow(Editor &)
{
    ImGui::SetNextWindowPos(ImVec2(400, 300));
    ImGui::SetNextWindowSize(ImVec2(200, 120));
    ImGui::Begin("glyph test", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetWindowFontScale(3.0f);
    ImGui::TextUnformatted(gmr_editor::kIconSeparator);
    glyph_min = ImGui::GetItemRectMin();
    glyph_max = ImGui::GetItemRectMax();
    ImGui::End();
}

TEST_F(StyleWindowTest, TheMenuBarShowsTheThemesColourAndTheIconGlyphsDraw)
{
    ASSERT_TRUE(StartEditor());
    ASSERT_TRUE(EditorFramesUntilFileJobsDone()); // the start-up load
    gmr_editor::test_seams.draw_about_window = DrawGlyphWindow;
    EditorFrames(4);
    ASSERT_NE(gmr_editor::editor.font_default, nullptr);
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 8);
    EXPECT_NE(gmr_editor::editor.font_default->FindGlyphNoFallback(0xF3F0), nullptr);
    ASSERT_GT(gmr_editor::editor.menu_bar_height, 0.0f);

    // The menu bar's empty right end: in the theme's colour, then in another colour while
    // MenuBarBg is changed, then in the theme's again once the theme is applied.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const int x = (int)display.x - 12, y = (int)(gmr_editor::editor.menu_bar_height * 0.5f);
    const std::string themed = kiln_test::CapturedPixel(Capture("themed"), x, y);
    ImGui::GetStyle().Colors[ImGuiCol_MenuBarBg] = ImVec4(0.0f, 0.8f, 0.0f, 1.0f);
    EditorFrames(3);
    const std::string green = kiln_test::CapturedPixel(Capture("green"), x, y);
    gmr_editor::editor.ApplyTheme();
    EditorFrames(3);
    EXPECT_EQ(kiln_test::CapturedPixel(Capture("again"), x, y), themed);
    EXPECT_NE(green, themed);
    int r = -1, g = -1, b = -1;
    ASSERT_EQ(sscanf(green.c_str(), "%d,%d,%d", &r, &g, &b), 3) << green;
    EXPECT_LT(r, 20);
    EXPECT_GT(g, 150);
    ASSERT_EQ(sscanf(themed.c_str(), "%d,%d,%d", &r, &g, &b), 3) << themed;
    EXPECT_EQ(r, g);
    EXPECT_EQ(g, b);
    EXPECT_NEAR(r, 0.15 * 255, 12.0) << "a dark grey of 0.15";

    // The separator glyph leaves pixels other than its window's background.
    ASSERT_GT(glyph_max.x - glyph_min.x, 8.0f);
    const std::string path = Capture("glyph");
    const std::vector<std::string> pixels = Pixels(path, (int)glyph_min.x, (int)glyph_min.y,
                                                   (int)(glyph_max.x - glyph_min.x), (int)(glyph_max.y - glyph_min.y));
    ASSERT_FALSE(pixels.empty());
    // The background is what most of the glyph's box shows.
    std::map<std::string, int> counts;
    for (const std::string &pixel : pixels) counts[pixel] += 1;
    std::string background;
    for (const auto &[pixel, count] : counts)
        if (background.empty() || count > counts[background]) background = pixel;
    int drawn = 0;
    for (const std::string &pixel : pixels) drawn += pixel != background;
    EXPECT_GT(drawn, 20) << "background " << background;

    // Font Scale 150 %: the main loop serves the request after the interface frame; the menu
    // bar is measured again at the larger font.
    const float menu_bar = gmr_editor::editor.menu_bar_height;
    gmr_SetDataEntryFloat(&gmr_editor::editor.settings, "dpi_factor", 1.5f);
    gmr_editor::editor.rebuild_fonts_request = true;
    EditorFrames(3);
    EXPECT_FALSE(gmr_editor::editor.rebuild_fonts_request);
    EXPECT_EQ(gmr_editor::editor.ui_scale, 1.5f);
    EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, 15.0f);
    EXPECT_EQ(ImGui::GetIO().FontGlobalScale, 1.5f);
    EXPECT_GT(gmr_editor::editor.menu_bar_height, menu_bar * 1.3f);

    // The whole window, for a look.
    kiln_test::RunCommand("convert xwd:" + path + " " + folder_ + "/window.png");
    kiln_test::RunCommand("convert xwd:" + Capture("scaled") + " " + folder_ + "/window_150.png");
}

} // namespace

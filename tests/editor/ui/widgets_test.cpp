// The editor's own widgets headless, on a Dear ImGui context of the test's own driven frame by frame
// through its input state: the colour conversions and the chroma bound, the angle dial, group
// panels, icon headers, the remembered active item and the HSL colour picker.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <functional>
#include <string>

#include "editor/ui/imgui_adapter.h"
#include "editor/ui/widgets.h"
#include "headless_imgui.h"

namespace {

using namespace gmr_editor;

constexpr float kTwoPi = 6.2831855f;

//-----------------------------------------------------------------------------
// Colour conversions
//-----------------------------------------------------------------------------

struct Rgb {
    float r, g, b;
};

TEST(WidgetColorConversions, HslOfKnownColours)
{
    struct Case {
        Rgb rgb;
        float h, s, l;
    };
    const Case cases[] = {
        {{1, 0, 0}, 0.0f, 1.0f, 0.5f},
        {{0, 1, 0}, 1.0f / 3.0f, 1.0f, 0.5f},
        {{0, 0, 0.5f}, 2.0f / 3.0f, 1.0f, 0.25f},
        {{1, 0, 1}, 5.0f / 6.0f, 1.0f, 0.5f},      // red the largest, hue wrapped past 6
        {{0.75f, 0.25f, 0.25f}, 0.0f, 0.5f, 0.5f},
        {{1, 1, 1}, 0.0f, 0.0f, 1.0f},
        {{0.3f, 0.3f, 0.3f}, 0.0f, 0.0f, 0.3f},
        {{0.5f, 0.5f, 0.500005f}, 0.0f, 0.0f, 0.5000025f}, // spread below 0.00001 counts as grey
    };
    for (const Case &c : cases) {
        float h, s, l;
        ColorConvertRGBtoHSL(c.rgb.r, c.rgb.g, c.rgb.b, &h, &s, &l);
        EXPECT_NEAR(h, c.h, 1e-6f) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
        EXPECT_NEAR(s, c.s, 1e-6f) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
        EXPECT_NEAR(l, c.l, 1e-6f) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
    }
}

TEST(WidgetColorConversions, RgbOfHslAndGreysBelowTheSaturationFloor)
{
    struct Case {
        float h, s, l;
        Rgb rgb;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 0.5f, {1, 0, 0}},
        {1.0f / 6.0f, 1.0f, 0.5f, {1, 1, 0}},
        {0.5f, 1.0f, 0.25f, {0, 0.5f, 0.5f}},
        {0.0f, 0.5f, 0.5f, {0.75f, 0.25f, 0.25f}},
        {0.7f, 0.0000099f, 0.4f, {0.4f, 0.4f, 0.4f}}, // below 0.00001: grey at the lightness
        {0.25f, 1.0f, 1.0f, {1, 1, 1}},
        {0.25f, 2.0f, 0.5f, {0.5f, 1, 0}}, // out of range in, clamped channels out
    };
    for (const Case &c : cases) {
        Rgb out;
        ColorConvertHSLtoRGB(c.h, c.s, c.l, &out.r, &out.g, &out.b);
        EXPECT_NEAR(out.r, c.rgb.r, 1e-6f) << c.h << "," << c.s << "," << c.l;
        EXPECT_NEAR(out.g, c.rgb.g, 1e-6f) << c.h << "," << c.s << "," << c.l;
        EXPECT_NEAR(out.b, c.rgb.b, 1e-6f) << c.h << "," << c.s << "," << c.l;
    }
}

TEST(WidgetColorConversions, HslRoundTripOverTheCube)
{
    for (float r = 0.0f; r <= 1.0f; r += 0.125f)
        for (float g = 0.0f; g <= 1.0f; g += 0.125f)
            for (float b = 0.0f; b <= 1.0f; b += 0.125f) {
                float h, s, l;
                Rgb back;
                ColorConvertRGBtoHSL(r, g, b, &h, &s, &l);
                ColorConvertHSLtoRGB(h, s, l, &back.r, &back.g, &back.b);
                EXPECT_NEAR(back.r, r, 1e-5f) << r << "," << g << "," << b;
                EXPECT_NEAR(back.g, g, 1e-5f) << r << "," << g << "," << b;
                EXPECT_NEAR(back.b, b, 1e-5f) << r << "," << g << "," << b;
            }
}

TEST(WidgetColorConversions, OKLabOfKnownColoursAndClampedWayBack)
{
    float l, a, b;
    ColorConvertSRGBToOKLab(1, 1, 1, &l, &a, &b);
    EXPECT_NEAR(l, 1.0f, 1e-4f);
    EXPECT_NEAR(a, 0.0f, 1e-4f);
    EXPECT_NEAR(b, 0.0f, 1e-4f);
    ColorConvertSRGBToOKLab(1, 0, 0, &l, &a, &b); // the published value of sRGB red
    EXPECT_NEAR(l, 0.62796f, 1e-3f);
    EXPECT_NEAR(a, 0.22486f, 1e-3f);
    EXPECT_NEAR(b, 0.12585f, 1e-3f);

    for (float c = 0.0f; c <= 1.0f; c += 0.25f) {
        const Rgb in{c, 1.0f - c, 0.5f * c};
        Rgb back;
        ColorConvertSRGBToOKLab(in.r, in.g, in.b, &l, &a, &b);
        ColorConvertOKLabToSRGB(l, a, b, &back.r, &back.g, &back.b);
        EXPECT_NEAR(back.r, in.r, 1e-3f);
        EXPECT_NEAR(back.g, in.g, 1e-3f);
        EXPECT_NEAR(back.b, in.b, 1e-3f);
    }

    // Far outside sRGB: every channel still lands in 0..1.
    Rgb out;
    ColorConvertOKLabToSRGB(0.7f, 0.4f, -0.4f, &out.r, &out.g, &out.b);
    for (float channel : {out.r, out.g, out.b}) {
        EXPECT_GE(channel, 0.0f);
        EXPECT_LE(channel, 1.0f);
    }
}

// The chroma bound: its colour is inside sRGB with the margin, a step past it is not; greys of
// full or no lightness have none.
TEST(WidgetColorConversions, MaxInGamutChroma)
{
    struct Case {
        float l, hue;
    };
    const Case cases[] = {{0.5f, 0.0f}, {0.63f, 0.5f}, {0.8f, 2.0f}, {0.3f, -1.5f}, {0.9f, 3.0f}};
    for (const Case &c : cases) {
        const float max = MaxInGamutChroma(c.l, c.hue);
        EXPECT_GT(max, 0.01f) << c.l << " " << c.hue;
        EXPECT_LT(max, 0.4f) << c.l << " " << c.hue;
        Rgb at, past;
        ColorConvertOKLabToSRGB(c.l, max * std::cos(c.hue), max * std::sin(c.hue), &at.r, &at.g, &at.b);
        for (float channel : {at.r, at.g, at.b}) {
            EXPECT_GE(channel, 0.001f) << c.l << " " << c.hue;
            EXPECT_LE(channel, 0.999f) << c.l << " " << c.hue;
        }
        const float beyond = max + 0.01f;
        ColorConvertOKLabToSRGB(c.l, beyond * std::cos(c.hue), beyond * std::sin(c.hue), &past.r, &past.g, &past.b);
        const bool past_inside = past.r >= 0.001f && past.r <= 0.999f && past.g >= 0.001f && past.g <= 0.999f &&
                                 past.b >= 0.001f && past.b <= 0.999f;
        EXPECT_FALSE(past_inside) << c.l << " " << c.hue;
    }
    EXPECT_LE(MaxInGamutChroma(1.0f, 0.0f), 0.0001f);
    EXPECT_LE(MaxInGamutChroma(0.0f, 1.0f), 0.0001f);
}

//-----------------------------------------------------------------------------
// A headless Dear ImGui context and one window to draw the widgets in
//-----------------------------------------------------------------------------

constexpr int kEnterKey = 13;

class WidgetsTest : public ::testing::Test
{
protected:
    ImGuiContext *context = nullptr;
    ImVec2 mouse{-FLT_MAX, -FLT_MAX};
    bool mouse_down = false;
    bool ctrl = false;
    bool enter = false;
    std::string typed;
    bool collapsed = false;

    PaneLayout layout;

    void SetUp() override
    {
        context = CreateHeadlessImGui(layout);
        ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnterKey;
    }
    void TearDown() override { ImGui::DestroyContext(context); }

    // One frame with `body` drawn in the window "widgets" at (0, 0), 600 x 700.
    void Frame(const std::function<void()> &body)
    {
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = mouse_down;
        io.KeyCtrl = ctrl;
        io.KeysDown[kEnterKey] = enter;
        if (!typed.empty()) io.AddInputCharactersUTF8(typed.c_str());
        typed.clear();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 700));
        ImGui::SetNextWindowCollapsed(collapsed);
        ImGui::Begin("widgets", nullptr, ImGuiWindowFlags_NoSavedSettings);
        body();
        ImGui::End();
        ImGui::Render();
    }

    // Presses on `at` one frame after moving there, and lets go the frame after.
    void Click(ImVec2 at, const std::function<void()> &body)
    {
        mouse = at;
        Frame(body);
        mouse_down = true;
        Frame(body);
        mouse_down = false;
        Frame(body);
    }

    static ImDrawList *DrawList() { return ImGui::FindWindowByName("widgets")->DrawList; }
};

// The bounds of the vertices drawn in `colour` in the window's last frame.
bool ColourBounds(ImDrawList *list, ImU32 colour, ImVec2 *min, ImVec2 *max)
{
    bool found = false;
    *min = ImVec2(FLT_MAX, FLT_MAX);
    *max = ImVec2(-FLT_MAX, -FLT_MAX);
    for (const ImDrawVert &v : list->VtxBuffer) {
        if (v.col != colour) continue;
        found = true;
        *min = ImMin(*min, v.pos);
        *max = ImMax(*max, v.pos);
    }
    return found;
}

//-----------------------------------------------------------------------------
// Fitted labels
//-----------------------------------------------------------------------------

// A label that fits is left as it is; one that would run past the window's edge first takes room
// from its value widget, down to half the widget's width, and only past that is cut with "..." so
// that it ends inside the window, keeps one identifier however much is cut, and shows its whole
// text in a tooltip while the mouse is over it.
TEST_F(WidgetsTest, LabelsFitTheWindowOrAreCutWithAMarkAndATooltip)
{
    struct Case {
        const char *what;
        float widget; // the next item's width; 0 for a checkbox
        const char *label;
        bool narrowed; // the widget gave up width to the label
        bool cut;
    };
    const Case cases[] = {
        {"short label beside a drag", 300.0f, "Time (ms)##t", false, false},
        {"long label beside a drag", 420.0f, "Loop Length (millisecs)##base", true, false},
        {"label after a wide slider", 560.0f, "Time (ms)", true, false},
        {"label after a slider wider than the window", 1000.0f, "Loop Length (millisecs)##wide", true, true},
        {"long checkbox label", 0.0f, "Reverse Spawn Direction, And Then Some More Words, Enough Of Them To Run Well Past The Right Edge Of The Window##x", false, true},
        {"checkbox label that fits", 0.0f, "Single", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const char *end = ImGui::FindRenderedTextEnd(c.label);
        const std::string visible(c.label, end);
        std::string fitted;
        ImRect drawn, clip;
        ImGuiID id = 0;
        float value = 0.5f;
        bool box = false;
        float width = 0.0f;
        const auto body = [&] {
            char out[256];
            if (c.widget > 0.0f) ImGui::SetNextItemWidth(c.widget);
            fitted = FitLabel(out, sizeof(out), c.label, c.widget <= 0.0f);
            width = ImGui::CalcItemWidth();
            if (c.widget > 0.0f)
                ImGui::DragFloat(out, &value);
            else
                ImGui::Checkbox(out, &box);
            drawn = GImGui->LastItemData.Rect;
            id = GImGui->LastItemData.ID;
            clip = ImGui::GetCurrentWindow()->InnerClipRect;
        };
        mouse = ImVec2(-FLT_MAX, -FLT_MAX);
        Frame(body);
        Frame(body);
        const std::string shown(fitted.c_str(), ImGui::FindRenderedTextEnd(fitted.c_str()));
        if (!c.cut) {
            EXPECT_EQ(fitted, c.label);
        } else {
            ASSERT_GE(shown.size(), 3u);
            EXPECT_EQ(shown.substr(shown.size() - 3), "...");
            EXPECT_EQ(visible.compare(0, shown.size() - 3, shown, 0, shown.size() - 3), 0) << shown;
            EXPECT_LT(shown.size() - 3, visible.size());
        }
        EXPECT_LE(drawn.Max.x, clip.Max.x) << "the label ends inside the window: " << shown;
        if (c.widget > 0.0f) {
            EXPECT_EQ(width < c.widget, c.narrowed) << width;
            EXPECT_GE(width, c.widget * 0.5f);
        }

        // The mouse over the label's end: the whole text in a tooltip, only for a cut label.
        mouse = ImVec2(clip.Max.x - 16.0f, (drawn.Min.y + drawn.Max.y) * 0.5f);
        Frame(body);
        Frame(body);
        const ImGuiWindow *tooltip = ImGui::FindWindowByName("##Tooltip_00");
        const bool tip = tooltip && tooltip->Active;
        EXPECT_EQ(tip, c.cut);
        if (tip) {
            EXPECT_FLOAT_EQ(tooltip->ContentSize.x, ImGui::CalcTextSize(visible.c_str()).x);
        }

        // Cut shorter or longer, the widget keeps its identifier.
        if (c.cut) {
            char other[256];
            snprintf(other, sizeof(other), "%s###%s", "x...", c.label);
            EXPECT_EQ(id, ImHashStr(other, 0, ImGui::FindWindowByName("widgets")->ID));
        }
    }
}

//-----------------------------------------------------------------------------
// Angle dial
//-----------------------------------------------------------------------------

TEST_F(WidgetsTest, AngleDialInASkippedWindowLeavesItsValue)
{
    Frame([] {});
    collapsed = true;
    float value = 1.2345678f, accumulator = 0.5f;
    bool changed = true;
    Frame([&] {
        changed = AngleDial("Angle", &value, 0.1f, 1.0f, 0.0f, 360.0f, nullptr, 3, 0.0f, &accumulator);
    });
    EXPECT_FALSE(changed);
    EXPECT_EQ(value, 1.2345678f);
    EXPECT_EQ(accumulator, 0.5f);
}

// The value shown is the degree text of the stored radians, which are written back from degrees
// every frame, changed or not.
TEST_F(WidgetsTest, AngleDialShowsDegreesAndWritesRadiansBack)
{
    float value = kTwoPi;
    std::string shown;
    Frame([&] {
        ImGui::LogToBuffer();
        EXPECT_FALSE(AngleDial("Angle", &value, 0.0f, 1.0f, 0.0f, 360.0f, nullptr, 1, 0.0f, nullptr));
        shown = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
    });
    EXPECT_NE(shown.find("360 deg"), std::string::npos) << shown;
    EXPECT_EQ(value, 360.0f * kTwoPi / 360.0f);

    value = 0.5f;
    Frame([&] { AngleDial("Angle", &value, 0.0f, 1.0f, 0.0f, 360.0f, "%.2f", 0, 0.0f, nullptr); });
    EXPECT_EQ(value, (0.5f * 360.0f / kTwoPi) * kTwoPi / 360.0f);
}

// Ctrl+click types a value: kept as typed even far past the drag's range.
TEST_F(WidgetsTest, AngleDialTypedValueIsNotClamped)
{
    float value = 0.0f;
    bool changed = false;
    ImRect frame;
    const auto body = [&] {
        changed |= AngleDial("Angle", &value, 0.0f, 1.0f, -90.0f, 90.0f, nullptr, 1, 0.0f, nullptr);
        frame = GImGui->LastItemData.Rect;
    };
    Frame(body);
    ctrl = true;
    Click(frame.GetCenter(), body);
    ctrl = false;
    EXPECT_TRUE(ImGui::TempInputIsActive(ImGui::GetActiveID()));
    typed = "500";
    Frame(body);
    enter = true;
    Frame(body);
    enter = false;
    Frame(body);
    EXPECT_TRUE(changed);
    EXPECT_NEAR(value * 360.0f / kTwoPi, 500.0f, 1e-3f);
    EXPECT_EQ(ImGui::GetActiveID(), 0u);
}

// Mode 3 turns its accumulator by time step x value on every drawn frame, untouched; the other
// modes leave it alone. Every dial but "none" draws beside the value, a range of 0 included.
TEST_F(WidgetsTest, AngleDialModes)
{
    struct Case {
        int mode;
        float value;
        bool draws;
        float accumulated;
    };
    const Case cases[] = {
        {0, 1.0f, false, 0.0f}, {1, 1.0f, true, 0.0f}, {2, 0.0f, true, 0.0f},
        {3, 2.0f, true, 3 * 0.25f * 2.0f}, {7, 1.0f, false, 0.0f},
    };
    int plain_vertices = -1;
    for (const Case &c : cases) {
        float value = c.value, accumulator = 0.0f;
        int vertices = 0;
        for (int frame = 0; frame < 3; ++frame)
            Frame([&] {
                const int before = DrawList()->VtxBuffer.Size;
                AngleDial("Angle", &value, 0.25f, 1.0f, 0.0f, 360.0f, "%.0f", c.mode, 0.3f, &accumulator);
                vertices = DrawList()->VtxBuffer.Size - before;
            });
        if (c.mode == 0) plain_vertices = vertices;
        EXPECT_NEAR(accumulator, c.accumulated, 1e-6f) << "mode " << c.mode;
        EXPECT_EQ(vertices > plain_vertices, c.draws) << "mode " << c.mode;
    }
}

//-----------------------------------------------------------------------------
// Group panels
//-----------------------------------------------------------------------------

// A panel of width -1 spans the available width; its outline (white at alpha 26) starts h/8
// inside both sides and, titled, its top edge runs through the title line's middle. The narrowed
// content region is given back exactly, nested panels included.
TEST_F(WidgetsTest, GroupPanelOutlineAndContentRegion)
{
    for (const bool titled : {true, false}) {
        ImRect panel, content_region_before, content_region_after;
        float size_x_before = 0, size_x_after = 0, available = 0, inner_item_width = 0, h = 0;
        Frame([&] {
            ImGuiWindow *window = ImGui::GetCurrentWindow();
            content_region_before = window->ContentRegionRect;
            size_x_before = window->Size.x;
            available = ImGui::GetContentRegionAvail().x;
            h = ImGui::GetFontSize();
            const ImVec2 size(-1.0f, 0.0f);
            if (titled)
                BeginGroupPanel(&size, "Bloom %d", 2);
            else
                BeginGroupPanelNoTitle(&size);
            inner_item_width = ImGui::CalcItemWidth();
            const ImVec2 inner(120.0f, 0.0f);
            BeginGroupPanel(&inner, "Inner");
            ImGui::Button("x");
            EndGroupPanel();
            if (titled)
                EndGroupPanel();
            else
                EndGroupPanelNoTitle();
            panel = GImGui->LastItemData.Rect;
            content_region_after = window->ContentRegionRect;
            size_x_after = window->Size.x;
        });
        SCOPED_TRACE(titled ? "titled" : "untitled");
        EXPECT_EQ(content_region_after.Min.x, content_region_before.Min.x);
        EXPECT_EQ(content_region_after.Max.x, content_region_before.Max.x);
        EXPECT_EQ(size_x_after, size_x_before);
        EXPECT_NEAR(panel.GetWidth(), available, 0.5f);
        EXPECT_NEAR(inner_item_width, available - h, 0.5f);

        ImVec2 min, max;
        ASSERT_TRUE(ColourBounds(DrawList(), IM_COL32(255, 255, 255, 26), &min, &max));
        const float r = h / 8.0f, top = titled ? panel.Min.y + h * 0.5f : panel.Min.y;
        // The outline's anti-aliased stroke reaches about a pixel past its line.
        EXPECT_NEAR(min.x, panel.Min.x + r, 1.5f);
        EXPECT_NEAR(max.x, panel.Max.x - r, 1.5f);
        EXPECT_NEAR(min.y, top, 1.5f);
        EXPECT_NEAR(max.y, panel.Max.y, 1.5f);
    }
}

TEST_F(WidgetsTest, AlignForWidthMovesTheCursorByTheSpareRoom)
{
    struct Case {
        float width, alignment, offset_of_spare;
    };
    const Case cases[] = {{100.0f, 0.5f, 0.5f}, {100.0f, 1.0f, 1.0f}, {100.0f, 0.0f, 0.0f}, {5000.0f, 0.5f, 0.0f}};
    for (const Case &c : cases) {
        float start = 0, moved = 0, spare = 0;
        Frame([&] {
            start = ImGui::GetCursorPosX();
            spare = ImGui::GetContentRegionAvail().x - c.width;
            AlignForWidth(c.width, c.alignment);
            moved = ImGui::GetCursorPosX() - start;
        });
        EXPECT_NEAR(moved, c.offset_of_spare * spare, 0.01f) << c.width << " " << c.alignment;
    }
}

//-----------------------------------------------------------------------------
// Icon headers and tree nodes
//-----------------------------------------------------------------------------

// A click anywhere in a header's frame toggles it, open state kept under the label's id; an
// unframed node keeps the tree push of a plain node.
TEST_F(WidgetsTest, IconHeaderTogglesAndUnframedNodePushes)
{
    bool open = true;
    ImRect header;
    int depth_inside = -1;
    const auto body = [&] {
        open = CollapsingHeaderWithIcon("Spawn", 0, "S##icon");
        header = GImGui->LastItemData.Rect;
        if (IconTreeNodeBehavior(ImGui::GetID("node"), ImGuiTreeNodeFlags_DefaultOpen, "N", "node", nullptr)) {
            depth_inside = ImGui::GetCurrentWindow()->DC.TreeDepth;
            ImGui::TreePop();
        }
    };
    Frame(body);
    EXPECT_FALSE(open);
    EXPECT_EQ(depth_inside, 1);
    const ImGuiID id = ImGui::FindWindowByName("widgets")->GetID("Spawn");

    Click(ImVec2(header.Max.x - 10.0f, header.GetCenter().y), body);
    EXPECT_TRUE(open);
    EXPECT_EQ(ImGui::FindWindowByName("widgets")->StateStorage.GetInt(id, 0), 1);
    Click(ImVec2(header.Min.x + 4.0f, header.GetCenter().y), body);
    EXPECT_FALSE(open);

    collapsed = true;
    open = true;
    Frame([&] { open = CollapsingHeaderWithIcon("Spawn", ImGuiTreeNodeFlags_DefaultOpen, "S"); });
    EXPECT_FALSE(open);
}

//-----------------------------------------------------------------------------
// Remembered active item
//-----------------------------------------------------------------------------

TEST_F(WidgetsTest, RememberedActiveItemKeepsTheLastActiveId)
{
    ImRect button;
    ImGuiID button_id = 0;
    const auto body = [&] {
        ImGui::Button("held");
        button = GImGui->LastItemData.Rect;
        button_id = ImGui::GetItemID();
        RememberActiveItemId();
        ImGui::Button("other");
        RememberActiveItemId(); // not the active one: nothing changes
    };
    Frame(body);
    const uint32_t before = GetRememberedActiveItemId();
    EXPECT_NE(before, button_id);
    mouse = button.GetCenter();
    Frame(body);
    mouse_down = true;
    Frame(body);
    EXPECT_EQ(GetRememberedActiveItemId(), button_id);
    mouse_down = false;
    Frame(body);
    Frame(body);
    EXPECT_EQ(ImGui::GetActiveID(), 0u);
    EXPECT_EQ(GetRememberedActiveItemId(), button_id) << "kept after the item let go";
}

//-----------------------------------------------------------------------------
// HSL picker
//-----------------------------------------------------------------------------

constexpr ImGuiColorEditFlags kWheelFlags =
    ImGuiColorEditFlags_PickerHueWheel | ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_NoInputs;
constexpr ImGuiColorEditFlags kSquareFlags =
    ImGuiColorEditFlags_PickerHueBar | ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_NoInputs;
constexpr float kPickerWidth = 240.0f;

// Where the picker draws: its top left and the side of its wheel or square.
struct PickerPlace {
    ImVec2 at;
    float side;
};

PickerPlace DrawPicker(float col[3], ImGuiColorEditFlags flags, uint32_t *mode, bool *changed)
{
    PickerPlace place{ImGui::GetCursorScreenPos(), 0.0f};
    place.side = kPickerWidth - ImGui::GetFrameHeight() - ImGui::GetStyle().ItemInnerSpacing.x;
    ImGui::SetNextItemWidth(kPickerWidth);
    *changed |= ColorPickerHSL3("##picker", col, flags, mode);
    return place;
}

// The triangle shows hue, white and black blended; a click in it takes the colour under the
// mouse in either mode. The wheel's centre is the triangle's centroid: a third of each corner.
TEST_F(WidgetsTest, TrianglePickGivesTheColourUnderTheMouse)
{
    for (const uint32_t start_mode : {0u, 2u}) {
        float col[3] = {0.9f, 0.1f, 0.1f};
        uint32_t mode = start_mode;
        bool changed = false;
        PickerPlace place{};
        const auto body = [&] { place = DrawPicker(col, kWheelFlags, &mode, &changed); };
        Frame(body);
        const ImVec2 centre(place.at.x + (place.side + ImGui::GetFrameHeight()) * 0.5f, place.at.y + place.side * 0.5f);
        Click(centre, body);
        EXPECT_TRUE(changed) << "mode " << start_mode;
        EXPECT_NEAR(col[0], 2.0f / 3.0f, 0.02f) << "mode " << start_mode;
        EXPECT_NEAR(col[1], 1.0f / 3.0f, 0.02f) << "mode " << start_mode;
        EXPECT_NEAR(col[2], 1.0f / 3.0f, 0.02f) << "mode " << start_mode;
        EXPECT_EQ(mode, start_mode);
    }
}

// The square keeps its drawing in every mode; in HSL mode its vertical axis is lightness.
TEST_F(WidgetsTest, SquarePickReadsLightnessInHslMode)
{
    struct Case {
        uint32_t mode;
        float x, y; // of the square, 0..1 from its top left
        Rgb expected;
    };
    const Case cases[] = {
        {0, 1.0f, 0.0f, {1, 0, 0}},       // saturation 1, value 1: the hue
        {2, 1.0f, 0.0f, {1, 1, 1}},       // saturation 1, lightness 1: white
        {0, 0.5f, 0.5f, {0.5f, 0.25f, 0.25f}},
        {2, 0.5f, 0.5f, {0.75f, 0.25f, 0.25f}},
    };
    for (const Case &c : cases) {
        float col[3] = {1.0f, 0.0f, 0.0f};
        uint32_t mode = c.mode;
        bool changed = false;
        PickerPlace place{};
        const auto body = [&] { place = DrawPicker(col, kSquareFlags, &mode, &changed); };
        Frame(body);
        Click(ImVec2(place.at.x + c.x * (place.side - 1), place.at.y + c.y * (place.side - 1)), body);
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.x << "," << c.y);
        EXPECT_NEAR(col[0], c.expected.r, 0.01f);
        EXPECT_NEAR(col[1], c.expected.g, 0.01f);
        EXPECT_NEAR(col[2], c.expected.b, 0.01f);
    }
}

// Drawn untouched, in every mode, the picker reports no change and leaves the colour as it was,
// greys and colours without chroma room included.
TEST_F(WidgetsTest, PickerWithoutInputKeepsItsColour)
{
    const Rgb colours[] = {{0.2f, 0.6f, 0.9f}, {0.5f, 0.5f, 0.5f}, {1, 1, 1}, {0, 0, 0}};
    for (uint32_t mode = 0; mode < 4; ++mode)
        for (const Rgb &colour : colours) {
            float col[3] = {colour.r, colour.g, colour.b};
            uint32_t picker_mode = mode;
            bool changed = false;
            for (int frame = 0; frame < 2; ++frame)
                Frame([&] { DrawPicker(col, kWheelFlags & ~ImGuiColorEditFlags_NoInputs, &picker_mode, &changed); });
            EXPECT_FALSE(changed) << "mode " << mode;
            EXPECT_EQ(col[0], colour.r);
            EXPECT_EQ(col[1], colour.g);
            EXPECT_EQ(col[2], colour.b);
            for (const ImDrawVert &v : DrawList()->VtxBuffer)
                ASSERT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y)) << "mode " << mode;
        }
}

// In OKLCH mode the chroma slider sits on the picker's last line; dragged past its right end it
// gives the most saturated colour in gamut at the colour's lightness and hue.
TEST_F(WidgetsTest, ChromaSliderAtItsEndGivesTheGamutBound)
{
    float col[3] = {0.6f, 0.45f, 0.4f};
    float l, a, b;
    ColorConvertSRGBToOKLab(col[0], col[1], col[2], &l, &a, &b);
    const float hue = std::atan2(b, a);
    uint32_t mode = 1;
    bool changed = false;
    ImRect picker;
    const auto body = [&] {
        DrawPicker(col, kWheelFlags, &mode, &changed);
        picker = GImGui->LastItemData.Rect;
    };
    Frame(body);
    const float h = ImGui::GetFrameHeight();
    mouse = ImVec2(picker.Min.x + 10.0f, picker.Max.y - h * 0.5f);
    Frame(body);
    mouse_down = true;
    Frame(body);
    EXPECT_NE(GetRememberedActiveItemId(), 0u);
    EXPECT_EQ(GetRememberedActiveItemId(), ImGui::GetActiveID()) << "the slider is remembered while held";
    mouse.x += 800.0f;
    Frame(body);
    mouse_down = false;
    Frame(body);

    EXPECT_TRUE(changed);
    float l2, a2, b2;
    ColorConvertSRGBToOKLab(col[0], col[1], col[2], &l2, &a2, &b2);
    EXPECT_NEAR(l2, l, 0.005f);
    EXPECT_NEAR(std::atan2(b2, a2), hue, 0.02f);
    EXPECT_NEAR(std::sqrt(a2 * a2 + b2 * b2), MaxInGamutChroma(l, hue), 0.003f);
}

} // namespace

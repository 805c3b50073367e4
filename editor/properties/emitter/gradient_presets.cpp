// The colour editor's pieces that stand apart from its bar: the 15 built-in gradients, the swatch
// palette and its popup, and the half-float decoding of colour-ramp texels.

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "editor/shell/editor.h"

namespace gmr_editor {

namespace {

struct GradientStop {
    float position, value;
};
// One channel's stops; the first is at position 0.
struct GradientChannel {
    GradientStop stops[5];
    // How many entries of stops are in use. It must equal the number listed, because entries left
    // out of the initialiser are zero and a larger count would add stops of {0, 0}.
    uint32_t count;
};
struct BuiltInGradient {
    GradientChannel red, green, blue;
};

constexpr uint32_t kGradientPreset = 19; // colour values 0..1 over the normalised lifetime

// Within each gradient the three channels use the same positions, rising from 0 to 1, so one
// column reads as one colour: the first gradient at 0.4 is red 0.9, green 0.3, blue 0.05.
const BuiltInGradient kBuiltInGradients[] = {
    {{{{0, 1}, {0.15f, 1}, {0.4f, 0.9f}, {0.7f, 0.3f}, {1, 0.02f}}, 5},
     {{{0, 1}, {0.15f, 0.9f}, {0.4f, 0.3f}, {0.7f, 0.05f}, {1, 0.02f}}, 5},
     {{{0, 0.95f}, {0.15f, 0.3f}, {0.4f, 0.05f}, {0.7f, 0.02f}, {1, 0.02f}}, 5}},
    {{{{0, 1}, {0.3f, 1}, {0.7f, 0.85f}, {1, 0.55f}}, 4},
     {{{0, 1}, {0.3f, 0.65f}, {0.7f, 0.25f}, {1, 0.08f}}, 4},
     {{{0, 0.9f}, {0.3f, 0.1f}, {0.7f, 0.03f}, {1, 0.02f}}, 4}},
    {{{{0, 1}, {0.3f, 1}, {0.6f, 0.7f}, {1, 0.15f}}, 4},
     {{{0, 0.95f}, {0.3f, 0.5f}, {0.6f, 0.15f}, {1, 0.13f}}, 4},
     {{{0, 0.4f}, {0.3f, 0.1f}, {0.6f, 0.05f}, {1, 0.12f}}, 4}},
    {{{{0, 1}, {0.25f, 0.8f}, {0.55f, 0.35f}, {1, 0.08f}}, 4},
     {{{0, 0.7f}, {0.25f, 0.35f}, {0.55f, 0.15f}, {1, 0.07f}}, 4},
     {{{0, 0.2f}, {0.25f, 0.08f}, {0.55f, 0.05f}, {1, 0.06f}}, 4}},
    {{{{0, 1}, {0.5f, 0.7f}, {1, 0.15f}}, 3},
     {{{0, 0.6f}, {0.5f, 0.1f}, {1, 0.02f}}, 3},
     {{{0, 0.1f}, {0.5f, 0.02f}, {1, 0.01f}}, 3}},
    {{{{0, 1}, {0.33f, 0.9f}, {0.66f, 0.4f}, {1, 0.1f}}, 4},
     {{{0, 0.9f}, {0.33f, 0.4f}, {0.66f, 0.1f}, {1, 0.1f}}, 4},
     {{{0, 0.3f}, {0.33f, 0.1f}, {0.66f, 0.08f}, {1, 0.15f}}, 4}},
    {{{{0, 0.55f}, {0.5f, 0.3f}, {1, 0.08f}}, 3},
     {{{0, 0.45f}, {0.5f, 0.25f}, {1, 0.07f}}, 3},
     {{{0, 0.35f}, {0.5f, 0.2f}, {1, 0.06f}}, 3}},
    {{{{0, 0.6f}, {0.5f, 0.28f}, {1, 0.07f}}, 3},
     {{{0, 0.58f}, {0.5f, 0.27f}, {1, 0.07f}}, 3},
     {{{0, 0.55f}, {0.5f, 0.26f}, {1, 0.07f}}, 3}},
    {{{{0, 0.9f}, {0.3f, 0.3f}, {0.7f, 0.1f}, {1, 0.03f}}, 4},
     {{{0, 0.95f}, {0.3f, 0.8f}, {0.7f, 0.3f}, {1, 0.05f}}, 4},
     {{{0, 1}, {0.3f, 1}, {0.7f, 0.9f}, {1, 0.2f}}, 4}},
    {{{{0, 1}, {0.4f, 0.3f}, {1, 0.5f}}, 3},
     {{{0, 1}, {0.4f, 0.6f}, {1, 0.1f}}, 3},
     {{{0, 1}, {0.4f, 1}, {1, 0.8f}}, 3}},
    {{{{0, 0.8f}, {0.5f, 0.2f}, {1, 0.02f}}, 3},
     {{{0, 1}, {0.5f, 0.7f}, {1, 0.15f}}, 3},
     {{{0, 0.3f}, {0.5f, 0.1f}, {1, 0.02f}}, 3}},
    {{{{0, 1}, {0.4f, 1}, {1, 0.3f}}, 3},
     {{{0, 0.9f}, {0.4f, 0.3f}, {1, 0.05f}}, 3},
     {{{0, 1}, {0.4f, 0.6f}, {1, 0.3f}}, 3}},
    {{{{0, 0.9f}, {1, 0.6f}}, 2}, {{{0, 1}, {1, 0.85f}}, 2}, {{{0, 0.2f}, {1, 0.15f}}, 2}},
    {{{{0, 0.83f}, {1, 0.23f}}, 2}, {{{0, 0.24f}, {1, 0.17f}}, 2}, {{{0, 1}, {1, 1}}, 2}},
    {{{{0, 1}, {0.25f, 0.41f}, {0.5f, 0.68f}, {0.75f, 1}, {1, 0.98f}}, 5},
     {{{0, 1}, {0.25f, 0.67f}, {0.5f, 0.41f}, {0.75f, 0.41f}, {1, 0.5f}}, 5},
     {{{0, 0.41f}, {0.25f, 1}, {0.5f, 1}, {0.75f, 0.78f}, {1, 0.05f}}, 5}},
};

// Packs red into the lowest byte and full alpha into the highest, so Swatch(255, 140, 0) gives
// 0xFF008CFF. Nothing is masked, so an argument above 255 would spill into the next channel.
constexpr uint32_t Swatch(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16 | 0xFF000000u; }

// Replaces the graph's contents with one channel. The first stop goes in through the reset and its
// position is never read, which is why the loop starts at 1.
void FillChannel(gmr_graph *graph, const GradientChannel &channel)
{
    // The reset leaves the channel's first stop at position 0.
    gmr_ResetGraph(graph, channel.stops[0].value, kGradientPreset, 1);
    for (uint32_t i = 1; i < channel.count; ++i)
        gmr_AddGraphNodeValues(graph, channel.stops[i].position, channel.stops[i].value, 0, 0, 0, 0, 0);
}

} // namespace

// The order is the popup's layout: it draws eight to a row, so two lines here make one row. Keep
// the colours distinct, since each button's ImGui id is built from its colour value.
const uint32_t kSwatchColors[kSwatchColorCount] = {
    Swatch(255, 252, 240), Swatch(255, 240, 60), Swatch(255, 200, 0), Swatch(255, 140, 0),
    Swatch(240, 90, 10), Swatch(220, 50, 10), Swatch(200, 15, 5), Swatch(140, 8, 5),
    Swatch(255, 220, 180), Swatch(240, 210, 50), Swatch(210, 160, 30), Swatch(170, 80, 15),
    Swatch(130, 60, 15), Swatch(80, 35, 10), Swatch(110, 15, 20), Swatch(80, 5, 10),
    Swatch(230, 240, 255), Swatch(160, 220, 255), Swatch(0, 220, 255), Swatch(30, 120, 255),
    Swatch(20, 60, 210), Swatch(10, 30, 170), Swatch(5, 15, 100), Swatch(3, 8, 50),
    Swatch(180, 255, 150), Swatch(100, 240, 40), Swatch(10, 180, 80), Swatch(0, 150, 140),
    Swatch(150, 40, 210), Swatch(210, 20, 160), Swatch(255, 100, 160), Swatch(255, 50, 100),
    Swatch(255, 255, 255), Swatch(200, 195, 190), Swatch(155, 150, 145), Swatch(115, 112, 108),
    Swatch(78, 75, 72), Swatch(48, 46, 44), Swatch(25, 24, 22), Swatch(8, 8, 8),
    Swatch(190, 170, 230), Swatch(120, 40, 200), Swatch(255, 110, 80), Swatch(240, 140, 120),
    Swatch(130, 140, 40), Swatch(20, 100, 40), Swatch(10, 80, 80), Swatch(55, 45, 40),
};

// Must run on a preset before its graphs are filled or copied into. Adding c to the red type
// relies on the red, green and blue overtime types being consecutive in the enum.
void InitGradientPreset(GradientPreset *preset)
{
    gmr_graph *channels[3] = {&preset->red, &preset->green, &preset->blue};
    for (uint32_t c = 0; c < 3; ++c) {
        gmr_InitGraph(channels[c], 8);
        channels[c]->type = gmr_graph_overtime_red + c;
    }
}

void Editor::BuildGradientPresets()
{
    // One scratch preset is refilled for every gradient and then copied out, so its nodes are
    // freed once, after the loop.
    GradientPreset scratch{};
    InitGradientPreset(&scratch);
    gmr_graph *channels[3] = {&scratch.red, &scratch.green, &scratch.blue};
    for (gmr_graph *graph : channels) gmr_ResetGraph(graph, 1.0f, kGradientPreset, 0);
    for (const BuiltInGradient &gradient : kBuiltInGradients) {
        FillChannel(&scratch.red, gradient.red);
        FillChannel(&scratch.green, gradient.green);
        FillChannel(&scratch.blue, gradient.blue);
        GradientPreset preset{};
        InitGradientPreset(&preset);
        // The preset is stored first and its graphs are copied afterwards, straight into the
        // stored element. A failed push ends the loop but still reaches the cleanup of the scratch
        // graphs.
        if (!gradient_presets.push_back(preset)) break;
        GradientPreset &added = gradient_presets.data[gradient_presets.current_size - 1];
        gmr_CopyGraph(&scratch.red, &added.red, 1);
        gmr_CopyGraph(&scratch.green, &added.green, 1);
        gmr_CopyGraph(&scratch.blue, &added.blue, 1);
    }
    for (gmr_graph *graph : channels) gmr_FreeGraphNodes(graph);
}

// Returns the clicked colour with alpha 1 in the frame of the click, and all zeros otherwise.
// Callers can therefore test alpha to tell a dark swatch from no choice.
ImVec4 ColorSwatchPopup(float ui_scale)
{
    ImVec4 chosen(0, 0, 0, 0);
    // ImGui wants EndPopup only when BeginPopup returned true, so this early return skips it.
    if (!ImGui::BeginPopup("color_swatch_popup")) return chosen;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 2));
    const ImVec2 size(25.0f * ui_scale, 25.0f * ui_scale);
    for (uint32_t i = 0; i < kSwatchColorCount; ++i) {
        // Indices 0, 8, 16 and so on start a new row.
        if (i % 8 != 0) ImGui::SameLine();
        char id[16];
        // The ## prefix hides the label while keeping the id. The longest result is 2 characters
        // plus 10 digits and the terminator, 13 bytes of the 16.
        snprintf(id, sizeof(id), "##%u", kSwatchColors[i]);
        const ImVec4 color = ImGui::ColorConvertU32ToFloat4(kSwatchColors[i]);
        if (ImGui::ColorButton(id, color, 0, size)) {
            chosen = ImVec4(color.x, color.y, color.z, 1.0f);
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::PopStyleVar();
    ImGui::EndPopup();
    return chosen;
}

float HalfToFloat(uint16_t half)
{
    const uint32_t sign = (uint32_t)(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | mantissa << 13; // infinity, or a NaN keeping its payload
    } else if (exponent != 0) {
        // Rebiases the exponent from 15 to 127, hence 112, and widens the mantissa from 10 to 23
        // bits. For 0x3C00 the exponent 15 becomes 127, giving 1.0.
        bits = sign | (exponent + 112u) << 23 | mantissa << 13;
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal: shift the leading one up to the implicit place, one exponent step each.
        uint32_t e = 113;
        // Ends because mantissa is not zero here. The smallest half, 0x0001, takes ten shifts, so
        // e falls to 103 and the result is 2 to the power of -24.
        while (!(mantissa & 0x400u)) {
            mantissa <<= 1;
            --e;
        }
        bits = sign | e << 23 | (mantissa & 0x3FFu) << 13;
    }
    float value;
    // Copying the bytes reinterprets the bits without breaking the aliasing rules, as a pointer
    // cast would.
    memcpy(&value, &bits, sizeof(value));
    return value;
}

} // namespace gmr_editor

// Plain stand-ins until the widgets are drawn for real: each keeps its contract (what it returns,
// what it writes back) with stock Dear ImGui items.
#include "editor/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdarg>
#include <cstdio>

namespace gmr_editor {

// The angle makes a round trip through degrees: π/2 radians is edited as 90 and stored back as
// π/2. The write-back happens on every call, dragged or not, so `radians` must point to a live
// value.
bool AngleDial(const char *label, float *radians, float, float speed, float min_degrees,
               float max_degrees, const char *format, int, float, float *) {
    float degrees = *radians * (180.0f / 3.14159265358979f);
    const bool changed = ImGui::DragFloat(label, &degrees, speed, min_degrees, max_degrees,
                                          format ? format : "%.1f");
    *radians = degrees * (3.14159265358979f / 180.0f);
    return changed;
}

// With 300 pixels free, a 100 pixel row and alignment 0.5, the cursor moves 100 to the right. A
// row wider than the free room gives a negative offset and starts where the cursor already is.
void AlignForWidth(float width, float alignment) {
    const float offset = (ImGui::GetContentRegionAvail().x - width) * alignment;
    if (offset > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + offset);
}

void BeginGroupPanel(const ImVec2 *, const char *format, ...) {
    char title[256];
    va_list args;
    va_start(args, format);
    // Longer titles are cut to 255 bytes plus the terminator. The result is then drawn
    // unformatted, so a '%' that came in through an argument shows as typed.
    std::vsnprintf(title, sizeof(title), format, args);
    va_end(args);
    ImGui::BeginGroup();
    ImGui::TextUnformatted(title);
}
void EndGroupPanel() { ImGui::EndGroup(); }
void BeginGroupPanelNoTitle(const ImVec2 *) { ImGui::BeginGroup(); }
void EndGroupPanelNoTitle() { ImGui::EndGroup(); }

bool CollapsingHeaderWithIcon(const char *label, ImGuiTreeNodeFlags flags, const char *) {
    return ImGui::CollapsingHeader(label, flags);
}
// Unless `flags` hold NoTreePushOnOpen, a true result leaves a tree level pushed that the caller
// must close with TreePop.
bool IconTreeNodeBehavior(ImGuiID, ImGuiTreeNodeFlags flags, const char *, const char *label,
                          const char *) {
    return ImGui::TreeNodeEx(label, flags);
}

static uint32_t remembered_active_item = 0;
void RememberActiveItemId() {
    // IsItemActive asks about the last item submitted, so the call belongs directly after its
    // widget. While that item is inactive, the earlier identifier stays.
    if (ImGui::IsItemActive()) remembered_active_item = ImGui::GetActiveID();
}
uint32_t GetRememberedActiveItemId() { return remembered_active_item; }

bool ColorPickerHSL(const char *label, float col[4], ImGuiColorEditFlags flags, uint32_t *,
                    const float *reference_color) {
    return ImGui::ColorPicker4(label, col, flags, reference_color);
}
bool ColorPickerHSL3(const char *label, float col[3], ImGuiColorEditFlags flags,
                     uint32_t *interpolation_mode) {
    // ColorPicker4 works on four floats and `col` holds three, hence the local copy with an opaque
    // alpha.
    float rgba[4] = {col[0], col[1], col[2], 1.0f};
    if (!ColorPickerHSL(label, rgba, flags | ImGuiColorEditFlags_NoAlpha, interpolation_mode, nullptr))
        return false;
    col[0] = rgba[0], col[1] = rgba[1], col[2] = rgba[2];
    return true;
}

void ColorConvertHSLtoRGB(float h, float s, float l, float *r, float *g, float *b) {
    *r = *g = *b = l; (void)h; (void)s;
}
void ColorConvertRGBtoHSL(float r, float g, float b, float *h, float *s, float *l) {
    *h = 0.0f, *s = 0.0f, *l = (r + g + b) / 3.0f;
}
void ColorConvertOKLabToSRGB(float l, float, float, float *r, float *g, float *blue) {
    *r = *g = *blue = l;
}
void ColorConvertSRGBToOKLab(float r, float g, float b, float *l, float *a, float *ok_b) {
    *l = (r + g + b) / 3.0f, *a = 0.0f, *ok_b = 0.0f;
}

} // namespace gmr_editor

// The Export window's record and export options popup "animationrecordoptions". The Sprite Data
// tab draws it too, for the effect it shows.

#include <imgui.h>

#include <algorithm>

#include "editor/preview/animation_window.h"
#include "editor/shell/editor.h"
#include "editor/shell/interface_frame.h"
#include "editor/ui/item_registry.h"
#include "editor/ui/style.h"
#include "render/animation_export.h"

namespace gmr_editor {

namespace {

// Draws the choices for writing out a recorded animation and turns a press of the button into a
// request instead of exporting on the spot. The request is a state in the effect's settings;
// DrawAnimationWindow serves it once the recording is up to date and neither a recording nor an
// export is running. A separate function prints the progress of a running export.
constexpr const char *kColorOptions[] = {"Full Color", "1 Color Alpha", "Grey Scale"};
constexpr const char *kSaveAsOptions[] = {"Sprite Sheet", "Animation Strip", "Separate Images"};

void OptionCombo(Editor &editor, const char *label, uint32_t *value, const char *const *names, uint32_t count)
{
    PreviewOptionWidth(editor);
    // A stored value beyond the list, such as 5 with three names, shows the first name without
    // being changed; it stays 5, with no entry marked, until one is picked.
    const uint32_t current = *value < count ? *value : 0;
    const bool open = ImGui::BeginCombo(label, names[current]);
    NoteLastItem(label);
    if (!open) return;
    for (uint32_t i = 0; i < count; ++i)
        if (ImGui::Selectable(names[i], i == *value)) *value = i;
    ImGui::EndCombo();
}

} // namespace

void DrawAnimationExportProgress(Editor &editor)
{
    // A total of 0 or less prints nothing, which avoids a line such as "0 of 0" before there are
    // frames to count.
    if (!editor.AnimationExportRunning() || editor.export_frames_total <= 0) return;
    ImGui::Text(kExportProgressFormat, (int)editor.export_frames_done, (int)editor.export_frames_total);
}

void Editor::DrawAnimationExportOptions(gmr_animation_settings *settings)
{
    if (!settings || !ImGui::BeginPopup(kAnimationRecordOptionsPopup)) return;
    animation_popup_open = true;
    OptionCombo(*this, "Color Options", &settings->color_option, kColorOptions, 3);
    OptionCombo(*this, "Save As", &settings->export_option, kSaveAsOptions, 3);
    bool transparent = (settings->animation_flags & kAnimationTransparency) != 0;
    if (ImGui::Checkbox("Transparency", &transparent))
        settings->animation_flags =
            transparent ? settings->animation_flags | kAnimationTransparency : settings->animation_flags & ~kAnimationTransparency;
    NoteLastItem("Transparency");

    // A sheet or strip is one image: beyond 2^24 pixels or the device's largest side it cannot be made.
    const bool fits = ExportFitsOneImage(*settings, AnimationMaxImageSize(*this));
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 16.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f, 10.0f));
    if (!fits) PushDimmedStyle();
    // The button is submitted even when the image would be too large, so its press has to be
    // tested together with fits below.
    const bool pressed = ImGui::Button(kExportAnimationButton);
    NoteLastItem(kExportAnimationButton);
    if (!fits) PopDimmedStyle();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    if (!fits) {
        ImGui::TextUnformatted(kExportTooLargeText);
        NoteLastItem("##export_too_large");
    }
    if (pressed && fits) {
        animation_playing = false;
        settings->animation_export_state = kAnimationExportRequested;
        wait_message = kWaitPopupName;
        // Cleared along with raising the popup, so a close request left from an earlier wait does
        // not apply to this one.
        close_wait_popup = false;
        show_wait_popup = true;
        ImGui::CloseCurrentPopup();
    }
    ClosePendingPopup();
    ImGui::EndPopup();
}

} // namespace gmr_editor

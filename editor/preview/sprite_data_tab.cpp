// The Sprite Data tab of the Preview window: a bake asked for whenever the selected effect's sprite
// data is out of date, then the baked frames played on a canvas with a time slider, the frame and
// memory figures, and the popup of recording options, each of which marks the data out of date.
//
// Sections: the option rules; the tab's toolbar; the options popup; the canvas; the tab.

#include "editor/preview/sprite_data_tab.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "editor/shell/editor.h"
#include "editor/ui/item_registry.h"
#include "editor/preview/preview_window.h"
#include "editor/preview/sprite_data_bake.h"
#include "editor/ui/style.h"
#include "editor/ui/widgets.h"
#include "kiln_imgui.h"
#include "render/main_frame_graph.h"
#include "render/preview_camera.h"
#include "editor_icons.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Option rules
//-----------------------------------------------------------------------------

namespace {

// Quotients of floats that should come out whole (2000 ms over 16.67 ms updates, 1 - 0.3) land a
// hair below; truncating must not lose the whole unit for it.
constexpr double kTruncationSlack = 1e-4;

int32_t TruncateNear(double value) { return (int32_t)std::floor(value + kTruncationSlack); }

} // namespace

float ClampRecordingFrameRate(float rate)
{
    if (!(rate >= kMinRecordingFrameRate)) return kMinRecordingFrameRate;
    return std::min(rate, kMaxRecordingFrameRate);
}

int32_t LoopMatchedFrames(float loop_length_ms, float ms_per_update)
{
    if (!(loop_length_ms > 0.0f) || !(ms_per_update > 0.0f)) return 0;
    const double frames = std::min((double)kMaxLoopMatchedFrames, (double)loop_length_ms / (double)ms_per_update);
    return TruncateNear(frames);
}

uint32_t GenerateSpriteDataSeed(gmr_random *random)
{
    // The draw is scaled in floats, where 2^31 - 1 is 2^31: a draw near the top comes back as 2^31
    // itself, which a "%i" line would store as a negative seed. The mask folds it to 0.
    return gmr_RandomRangeInt(random, 2147483647u) & 0x7FFFFFFFu;
}

void ApplyLengthEdit(gmr_sprite_data_settings *settings, int32_t length)
{
    const uint32_t frames = (uint32_t)std::max(length, 1);
    if (settings->sprite_data_current_frame > frames) settings->sprite_data_current_frame = frames;
    settings->sprite_data_frames = frames;
    if (settings->sprite_data_playback_speed == 1.0f) settings->sprite_data_compressed_frames = frames;
    if (frames < settings->sprite_data_compressed_frames) settings->sprite_data_compressed_frames = frames;
    // The ratio is worked out in both cases: a compressed length cut down to the new length is no
    // compression any more, and the old ratio would go on saying it was.
    settings->sprite_data_playback_speed = (float)settings->sprite_data_compressed_frames / (float)frames;
}

void ApplyCompressedLengthEdit(gmr_sprite_data_settings *settings)
{
    if (settings->sprite_data_frames == 0) return;
    settings->sprite_data_playback_speed =
        (float)settings->sprite_data_compressed_frames / (float)settings->sprite_data_frames;
}

int32_t CompressionAmountPercent(float ratio) { return TruncateNear((1.0 - (double)ratio) * 100.0); }

uint32_t SpriteDataFrameAtTime(const gmr_sprite_data_info &info, float time_ms)
{
    const uint32_t count = info.frames.current_size;
    if (count == 0) return 0;
    if (!(info.animation_length > 0.0f) || !(time_ms > 0.0f)) return 1;
    const double position = (double)time_ms / (double)info.animation_length * (double)count;
    if (position >= (double)count) return count;
    return std::min((uint32_t)position + 1u, count);
}

uint32_t SpriteDataFrameSprites(const gmr_sprite_data_info &info, uint32_t frame)
{
    if (frame == 0 || frame > info.frames.current_size) return 0;
    const gmr_sprite_data_frame &record = info.frames.data[frame - 1];
    return record.layer_count[0] + record.layer_count[1] + record.layer_count[2] + record.layer_count[3];
}

//-----------------------------------------------------------------------------
// [SECTION] Toolbar
//-----------------------------------------------------------------------------

bool IconButton(const char *glyph, const char *id)
{
    ImGui::PushID(id);
    const bool pressed = ImGui::Button(glyph);
    ImGui::PopID();
    NoteLastItem(id);
    return pressed;
}

bool FlagCheckbox(const char *label, uint32_t *flags, uint32_t bit)
{
    bool on = (*flags & bit) != 0;
    if (!ImGui::Checkbox(label, &on)) return false;
    *flags = on ? (*flags | bit) : (*flags & ~bit);
    return true;
}

namespace {

constexpr const char *kOptionsPopup = "sprite_data_mainoptions";
constexpr float kTimeSliderWidth = 500.0f;
constexpr int32_t kMaxLength = 10000;
constexpr int32_t kMaxOffsetFrames = 1000;

constexpr uint32_t kTooltipOptions = 424, kTooltipRefresh = 469, kTooltipSeed = 471, kTooltipLoop = 473,
                   kTooltipLength = 474, kTooltipOffset = 476, kTooltipExtraFrames = 477, kTooltipAutoSetFrames = 484,
                   kTooltipMatchLoop = 485, kTooltipCompressedLength = 486, kTooltipFrameRate = 487,
                   kTooltipIncludeInExport = 488, kTooltipInterpolation = 492;

void MarkOutOfDate(gmr_sprite_data_settings *settings) { settings->sprite_data_flags |= kSpriteDataOutOfDate; }

// The tab's refresh of the running preview after an option changed.
void RefreshPreview(Editor &editor)
{
    gmr_UpdateChildEmitterStates(editor.selected_effect);
    editor.UpdatePreviewAfterEdit(0);
    editor.MarkLibraryModified();
}

void TimeSliderTooltip(gmr_effect_descriptor *effect, const gmr_sprite_data_settings &settings)
{
    if (!ImGui::IsItemHovered()) return;
    const gmr_sprite_data *recorded = RecordedSpriteData(effect);
    if (!recorded) return;
    const uint32_t frame = SpriteDataFrameAtTime(recorded->compressed_info, settings.sprite_data_time);
    ImGui::BeginTooltip();
    ImGui::Text("Current Frame: %i / %i", (int)frame, (int)settings.sprite_data_compressed_frames);
    ImGui::Text("Sprites this Frame: %i", (int)SpriteDataFrameSprites(recorded->compressed_info, frame));
    ImGui::EndTooltip();
}

uint64_t RecordingBytes(const gmr_sprite_data_info &info) { return (uint64_t)info.sprite_bytes + info.ribbon_bytes; }

void StatsTooltip(gmr_effect_descriptor *effect, const gmr_sprite_data_settings &settings)
{
    if (!ImGui::IsItemHovered()) return;
    const gmr_sprite_data *recorded = RecordedSpriteData(effect);
    const uint64_t compressed_bytes = recorded ? RecordingBytes(recorded->compressed_info) : 0;
    const uint64_t real_bytes = recorded ? RecordingBytes(recorded->real_info) : 0;
    ImGui::BeginTooltip();
    if (ImGui::BeginTable("SpriteDataStats", 3, ImGuiTableFlags_Borders | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("Name");
        ImGui::TableSetupColumn("Compressed");
        ImGui::TableSetupColumn("Real");
        ImGui::TableHeadersRow();
        const auto row = [](const char *name, const char *format, long long compressed, long long real) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(name);
            ImGui::TableNextColumn();
            ImGui::Text(format, compressed);
            ImGui::TableNextColumn();
            ImGui::Text(format, real);
        };
        row("Frames", "%lld", settings.sprite_data_compressed_frames, settings.sprite_data_frames);
        row("Total Sprites", "%lld", recorded ? recorded->compressed_info.sprite_count : 0,
            recorded ? recorded->real_info.sprite_count : 0);
        row("Memory Used", "%lld kb", (long long)(compressed_bytes / 1024), (long long)(real_bytes / 1024));
        ImGui::EndTable();
    }
    const double saved = real_bytes ? (1.0 - (double)compressed_bytes / (double)real_bytes) * 100.0 : 0.0;
    ImGui::Text("Memory Saved: %.1f%%", saved);
    ImGui::EndTooltip();
}

void DrawPlaybackToolbar(Editor &editor, gmr_effect_descriptor *effect, gmr_sprite_data_settings *settings)
{
    PushFlatButtons(ImVec2(0.0f, 0.0f));
    if (IconButton(kIconOptions, "##sprite_data_options")) ImGui::OpenPopup(kOptionsPopup);
    editor.ShowTooltip(kTooltipOptions, false);
    ImGui::SameLine();
    if (IconButton(kIconRefresh, "##refreshanimation")) MarkOutOfDate(settings);
    editor.ShowTooltip(kTooltipRefresh, false);
    SeparatorGlyph(editor.ui_scale);

    // The slider gives up width before its label and the two buttons after it leave the pane; in a
    // pane narrower still, its label is cut with a mark and shows whole in a tooltip.
    const float scale = PreviewUiScale(editor);
    const float buttons = 2.0f * (ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.x) + 8.0f * scale;
    const float label_width = ImGui::CalcTextSize("Time (ms)").x + ImGui::GetStyle().ItemInnerSpacing.x;
    const float room = ImGui::GetContentRegionAvail().x - buttons - label_width;
    ImGui::SetNextItemWidth(std::clamp(room, 60.0f * scale, (float)kTimeSliderWidth));
    char label[64];
    if (ImGui::SliderFloat(FitLabel(label, sizeof(label), "Time (ms)"), &settings->sprite_data_time, 0.01f,
                           settings->sprite_data_end_time, "%.2f"))
        editor.sprite_data_playing = false;
    NoteLastItem("sprite_data_time");
    TimeSliderTooltip(effect, *settings);
    // The slider's label would otherwise run into the play button.
    ImGui::SameLine(0.0f, 8.0f * PreviewUiScale(editor));
    if (IconButton(editor.sprite_data_playing ? kIconPause : kIconPlay, "##effect_animation"))
        editor.sprite_data_playing = !editor.sprite_data_playing;
    ImGui::SameLine();
    IconButton(kIconInfo, "##sprite_data_info");
    StatsTooltip(effect, *settings);
    PopFlatButtons();
}

//-----------------------------------------------------------------------------
// [SECTION] Options popup
//-----------------------------------------------------------------------------

// Typed and dragged values count once they are let go: the bake an out-of-date mark asks for
// would otherwise start under the cursor at the first keystroke or pixel of a drag.
bool Committed() { return ImGui::IsItemDeactivatedAfterEdit(); }


void DrawSeedOption(Editor &editor, gmr_sprite_data_settings *settings)
{
    PreviewOptionWidth(editor);
    ImGui::InputScalar("Seed", ImGuiDataType_U32, &settings->sprite_data_seed);
    const bool typed = Committed();
    editor.ShowTooltip(kTooltipSeed, false);
    if (typed) {
        RefreshPreviewAfterSeedEdit(editor);
        MarkOutOfDate(settings);
    }
    ImGui::SameLine();
    if (IconButton(kIconDice, "##generate_seed")) {
        settings->sprite_data_seed = GenerateSpriteDataSeed(&editor.random);
        MarkOutOfDate(settings);
        RefreshPreview(editor);
    }
}

void DrawLengthOptions(Editor &editor, gmr_effect_descriptor *effect, gmr_sprite_data_settings *settings)
{
    if (AutoSetFramesOffered(gmr_IsFiniteEffect(effect) != 0, settings->sprite_data_flags)) {
        const bool was_on = (settings->sprite_data_flags & kSpriteDataAutoSetFrames) != 0;
        if (FlagCheckbox("Auto Set Frames", &settings->sprite_data_flags, kSpriteDataAutoSetFrames) && !was_on)
            MarkOutOfDate(settings);
        editor.ShowTooltip(kTooltipAutoSetFrames, false);
    }

    const int32_t matched = LoopMatchedFrames(gmr_GetHighestLoopLength(effect), editor.ms_per_update);
    if (matched > 0) {
        if (ImGui::Button("Match Length to Effect Loop")) {
            if ((uint32_t)matched != settings->sprite_data_frames) {
                MarkOutOfDate(settings);
                RefreshPreview(editor);
            }
            if (settings->sprite_data_current_frame > (uint32_t)matched)
                settings->sprite_data_current_frame = (uint32_t)matched;
            settings->sprite_data_frames = (uint32_t)matched;
            editor.sprite_data_length = matched;
        }
        editor.ShowTooltip(kTooltipMatchLoop, false);
    }

    const bool automatic = LengthSetAutomatically(settings->sprite_data_flags);
    if (automatic) PushDimmedStyle();
    PreviewOptionWidth(editor);
    ImGui::DragInt("Length", &editor.sprite_data_length, 1.0f, 1, kMaxLength, "%d");
    const bool length_edited = Committed();
    if (automatic) PopDimmedStyle();
    editor.ShowTooltipWhenDisabled(kTooltipLength, true);
    if (length_edited && !automatic) {
        RefreshPreview(editor);
        MarkOutOfDate(settings);
        ApplyLengthEdit(settings, editor.sprite_data_length);
    }

    int32_t compressed = (int32_t)settings->sprite_data_compressed_frames;
    PreviewOptionWidth(editor);
    if (ImGui::DragInt("Compressed Length", &compressed, 1.0f, 2, (int32_t)settings->sprite_data_frames, "%d"))
        settings->sprite_data_compressed_frames = (uint32_t)std::max(compressed, 1);
    if (Committed()) {
        MarkOutOfDate(settings);
        ApplyCompressedLengthEdit(settings);
    }
    editor.ShowTooltip(kTooltipCompressedLength, false);
    ImGui::Text("Compression Amount: %i%%", (int)CompressionAmountPercent(settings->sprite_data_playback_speed));
}

void DrawRecordingOptions(Editor &editor, gmr_sprite_data_settings *settings)
{
    PreviewOptionWidth(editor);
    ImGui::DragFloat("Recording Frame Rate", &editor.sprite_data_frame_rate, 1.0f, kMinRecordingFrameRate,
                     kMaxRecordingFrameRate, "%.0f");
    if (Committed()) {
        RefreshPreview(editor);
        MarkOutOfDate(settings);
        settings->sprite_data_recording_frame_rate = ClampRecordingFrameRate(editor.sprite_data_frame_rate);
    }
    editor.ShowTooltip(kTooltipFrameRate, false);

    int32_t offset = (int32_t)settings->sprite_data_frame_offset;
    PreviewOptionWidth(editor);
    if (ImGui::DragInt("Offset", &offset, 1.0f, 0, kMaxOffsetFrames, "%d", ImGuiSliderFlags_AlwaysClamp))
        settings->sprite_data_frame_offset = (uint32_t)offset;
    if (Committed()) {
        RefreshPreview(editor);
        MarkOutOfDate(settings);
    }
    editor.ShowTooltip(kTooltipOffset, false);

    if (settings->sprite_data_flags & kSpriteDataLoop) {
        int32_t extra = (int32_t)settings->sprite_data_extra_frames_count;
        PreviewOptionWidth(editor);
        if (ImGui::DragInt("Record Extra Frames", &extra, 1.0f, 0, kMaxOffsetFrames, "%d", ImGuiSliderFlags_AlwaysClamp))
            settings->sprite_data_extra_frames_count = (uint32_t)extra;
        if (Committed()) {
            RefreshPreview(editor);
            MarkOutOfDate(settings);
        }
        editor.ShowTooltip(kTooltipExtraFrames, false);
    }
}

int32_t InterpolationSetting(Editor &editor)
{
    if (editor.settings.get_index_by_name("sprite_data_tab_use_compute") == gmr_INVALID) return 0;
    const gmr_data_entry *entry = editor.settings.get_by_name("sprite_data_tab_use_compute");
    return entry ? entry->int_value : 0;
}

const char *InterpolationName(Editor &editor, int32_t mode)
{
    gmr_storage_map<const char *> &table = editor.name_tables[name_table_sprite_data_interpolation];
    const uint64_t key = (uint64_t)(uint32_t)mode;
    return table.get_index(key) == gmr_INVALID ? "" : *table.get(key);
}

void DrawInterpolationOption(Editor &editor)
{
    const int32_t current = InterpolationSetting(editor);
    PreviewOptionWidth(editor);
    if (ImGui::BeginCombo("Interpolation Mode", InterpolationName(editor, current))) {
        for (int32_t mode = 0; mode <= 1; ++mode)
            if (ImGui::Selectable(InterpolationName(editor, mode), mode == current))
                gmr_SetDataEntryInt(&editor.settings, "sprite_data_tab_use_compute", mode);
        ImGui::EndCombo();
    }
    editor.ShowTooltip(kTooltipInterpolation, false);
    editor.sprite_data_interpolation = InterpolationSetting(editor);
}

void DrawOptionsPopup(Editor &editor, gmr_effect_descriptor *effect, gmr_sprite_data_settings *settings)
{
    editor.sprite_data_popup_open = false;
    if (!ImGui::BeginPopup(kOptionsPopup)) return;
    editor.sprite_data_popup_open = true;

    DrawSeedOption(editor, settings);
    if (FlagCheckbox("Loop Animation", &settings->sprite_data_flags, kSpriteDataLoop)) {
        RefreshPreview(editor);
        MarkOutOfDate(settings);
    }
    editor.ShowTooltip(kTooltipLoop, false);
    DrawLengthOptions(editor, effect, settings);
    DrawRecordingOptions(editor, settings);
    if (FlagCheckbox("Include In Export", &effect->effect_flags, gmr_effect_include_in_sprite_data_export))
        editor.MarkLibraryModified();
    editor.ShowTooltip(kTooltipIncludeInExport, false);
    DrawInterpolationOption(editor);

    editor.ClosePendingPopup();
    ImGui::EndPopup();
}

//-----------------------------------------------------------------------------
// [SECTION] Canvas
//-----------------------------------------------------------------------------

void DrawPlaybackCanvas(Editor &editor)
{
    const ImVec2 cursor = ImGui::GetCursorPos();
    const ImVec2 available = ImGui::GetContentRegionAvail();
    editor.preview_canvas_size = ImVec2(std::max(available.x, 1.0f), std::max(available.y, 1.0f));
    // The baked frames are drawn at the canvas's own size: the target the passes fill follows it.
    editor.preview_render_size = editor.preview_canvas_size;
    editor.preview_canvas_half = ImVec2(editor.preview_canvas_size.x * 0.5f, editor.preview_canvas_size.y * 0.5f);
    editor.preview_canvas_pos = ImGui::GetCursorScreenPos();
    const uint32_t width = (uint32_t)editor.preview_canvas_size.x, height = (uint32_t)editor.preview_canvas_size.y;
    if (kiln_layer *layer = (kiln_layer *)kiln_ResolveHandleIfSet(editor.preview_render_set.layer))
        kiln_SetLayerViewport(layer, 0, 0, width, height, (float)width, (float)height);

    ImGui::InvisibleButton("sprite_data_canvas", editor.preview_canvas_size);
    NoteLastItem("sprite_data_canvas");
    // A mouse-look started on the canvas keeps the camera while the right button is held.
    if (ImGui::IsItemHovered())
        editor.mouse_over_preview = true;
    else if (!ImGui::GetIO().MouseDown[ImGuiMouseButton_Right])
        editor.mouse_over_preview = false;

    ImGui::SetCursorPos(cursor);
    editor.preview_tab_image.width = width;
    editor.preview_tab_image.height = height;
    kiln_ImGuiDrawImage(&editor.preview_tab_image, editor.preview_canvas_size.x, editor.preview_canvas_size.y,
                        BindTonemappedTargetImage, &editor);
    // The canvas stays clear until the selected effect's data plays.
    if (!editor.SpriteDataPlayable()) {
        const ImVec2 text = ImGui::CalcTextSize(kSpriteDataLoadingText);
        ImGui::SetCursorPos(ImVec2(cursor.x + std::max(0.0f, (editor.preview_canvas_size.x - text.x) * 0.5f),
                                   cursor.y + std::max(0.0f, (editor.preview_canvas_size.y - text.y) * 0.5f)));
        ImGui::TextDisabled("%s", kSpriteDataLoadingText);
    }
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Tab
//-----------------------------------------------------------------------------

void Editor::DrawSpriteDataTab()
{
    if (!HasValidSelectedEffect()) return;
    gmr_effect_descriptor *effect = selected_effect;
    gmr_sprite_data_settings *settings = SpriteDataSettingsOf(effect);
    if (!settings) return;

    if (gmr_preview_camera_settings *camera = GetPreviewCameraSettings())
        ApplyCameraSettings(*camera, &preview_camera);
    // The bake's thread records into the settings and the library's sprite data until it is
    // joined: nothing here reads them meanwhile.
    if (bake_requested) return;

    // Library files keep the settings but not the recording: data marked current that the library
    // does not hold is baked again on the bake's thread, not recorded by the loading below on
    // this one while the interface waits.
    if (!RecordedSpriteData(effect)) MarkOutOfDate(settings);
    const bool out_of_date = (settings->sprite_data_flags & kSpriteDataOutOfDate) != 0;
    if (sprite_data_effect != effect && !out_of_date) sprite_data_setup_pending = true;
    if (out_of_date) {
        // An effect whose bake thread the system refused waits for the user to ask again.
        if (bake_refused_effect != effect) RequestSpriteDataBake();
        return;
    }
    // The copy of the recording runs on the bake's thread: until it is in, the tab says so.
    if ((sprite_data_setup_pending || export_manager_loaded) &&
        PrepareSpriteDataPreview(effect, nullptr, settings->sprite_data_compressed_frames)) {
        sprite_data_setup_pending = false;
        export_manager_loaded = false;
        // The edit fields show this effect's recording, not the last one edited.
        sprite_data_length = (int32_t)settings->sprite_data_frames;
        sprite_data_frame_rate = settings->sprite_data_recording_frame_rate;
    }

    DrawCameraControls(GetPreviewCameraSettings(), &preview_camera);
    if (ItemEditorState *state = FindItemState(gmr_GetUserData(effect)))
        DrawPostProcessingControls(&state->preview_post_process);

    DrawPlaybackToolbar(*this, effect, settings);
    ImGui::Dummy(ImVec2(0.0f, 1.0f));
    if (gmr_animation_settings *animation = AnimationSettingsOf(effect)) DrawAnimationExportOptions(animation);
    DrawOptionsPopup(*this, effect, settings);
    DrawPlaybackCanvas(*this);
}

} // namespace gmr_editor

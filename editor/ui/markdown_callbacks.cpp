// The editor's markdown callbacks.

#include "editor/ui/markdown_callbacks.h"

#include <imgui.h>
#include <stb_image.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "editor/shell/editor.h"
#include "editor/shell/test_seams.h"
#include "editor/files/opener.h"
#include "editor/files/resources.h"
#include "render/particle_renderer.h"

namespace gmr_editor {

namespace {

Editor *EditorOf(void *user_data) { return (Editor *)user_data; }

// A key of the library's text form, which a "key=value" link may set.
bool IsDataTypeKey(Editor &editor, const char *key)
{
    gmr_data_type_dictionary &dictionary = editor.history_key_types;
    if (!dictionary.initialised) gmr_InitialiseDataTypeDictionary(&dictionary);
    return dictionary.map.get_index(XXH64(key, strlen(key), 0)) != gmr_INVALID;
}

HelpImage *FindHelpImage(Editor &editor, uint64_t key)
{
    const uint32_t index = editor.help_images.get_index(key);
    return index == gmr_INVALID ? nullptr : editor.help_images.data.data[index];
}

// Decodes the picture and makes its renderer image and region. Nothing is kept when any step
// fails: the next frame the picture is on screen tries again.
void LoadHelpImage(Editor &editor, const std::string &target, uint64_t key)
{
    kiln_device *device = editor.render_device;
    if (!device) return;
    gmr_stream *bytes = gmr_CreateStream();
    if (!bytes) return;
    if (!ReadResourceFile(target.c_str(), target.c_str(), bytes)) {
        gmr_FreeStream(bytes);
        return;
    }
    int width = 0, height = 0, channels = 0;
    stbi_uc *pixels = bytes->size <= (uint64_t)INT32_MAX
                          ? stbi_load_from_memory((const stbi_uc *)bytes->data, (int)bytes->size, &width, &height,
                                                  &channels, 4)
                          : nullptr;
    gmr_FreeStream(bytes);
    if (!pixels) return;
    kiln_image_info info;
    kiln_CreateImageInfo(&info, (uint32_t)width, (uint32_t)height);
    info.format = kFormatR8G8B8A8Unorm;
    info.flags = kHelpImageFlags;
    const kiln_image_handle image =
        kiln_CreateImageWithPixels(device, pixels, (uint64_t)width * (uint64_t)height * 4u, &info);
    stbi_image_free(pixels);
    if (!kiln_ResolveHandleIfSet(image)) return;
    // Without a bindless index the shader would read a slot that holds nothing.
    HelpImage *record = kiln_AcquireImageIndex(device, image, kHelpImageBinding) != KILN_NO_INDEX
                            ? (HelpImage *)gmr_Allocate(sizeof(HelpImage))
                            : nullptr;
    if (!record) {
        kiln_FreeImage(image);
        return;
    }
    record->image = image;
    record->region = kiln_NewAtlasRegion();
    record->region.width = (uint32_t)width;
    record->region.height = (uint32_t)height;
    kiln_SetAtlasRegionBindlessIndex(&record->region, editor.preview_render_set.sampler_index, image,
                                     kHelpImageBinding);
    if (!editor.help_images.insert(key, record)) {
        kiln_FreeImage(image);
        gmr_AllocatorFree(gmr_GetAllocator(), record);
    }
}

} // namespace

void MarkdownFormatCallback(const MarkdownFormatInfo &info, bool start)
{
    Editor *editor = info.config ? EditorOf(info.config->user_data) : nullptr;
    if (!editor) return MarkdownDefaultFormatCallback(info, start);
    switch (info.type) {
    case markdown_format_heading: {
        const MarkdownHeadingFormat &format = info.config->headings[std::clamp(info.level, 1, 3) - 1];
        if (start) {
            if (format.font) ImGui::PushFont(format.font);
            return;
        }
        if (format.separator) ImGui::Separator();
        if (format.font) ImGui::PopFont();
        if (info.level == 1) ImGui::Dummy(ImVec2(1.0f, 5.0f * editor->ui_scale));
        else if (info.level <= 3) ImGui::Dummy(ImVec2(0.0f, 0.0f));
        return;
    }
    case markdown_format_link:
        if (start) {
            ImGui::PushStyleColor(ImGuiCol_Text, editor->markdown_link_color);
            if (editor->font_bold) ImGui::PushFont(editor->font_bold);
            return;
        }
        if (editor->font_bold) ImGui::PopFont();
        ImGui::PopStyleColor();
        UnderlineMarkdownLink(info, info.item_hovered ? ImGui::GetColorU32(editor->markdown_link_color)
                                                      : ImGui::GetColorU32(ImGuiCol_Button));
        return;
    case markdown_format_emphasis:
        if (info.level != 1) break;
        if (start) {
            if (editor->font_italic) ImGui::PushFont(editor->font_italic);
            ImGui::PushStyleColor(ImGuiCol_Text, editor->markdown_emphasis_color);
        } else {
            ImGui::PopStyleColor();
            if (editor->font_italic) ImGui::PopFont();
        }
        return;
    default:
        break;
    }
    MarkdownDefaultFormatCallback(info, start);
}

MarkdownImageData MarkdownImageCallback(MarkdownLinkData data)
{
    MarkdownImageData image;
    Editor *editor = EditorOf(data.user_data);
    if (!editor || !data.link || data.link_length <= 0) return image;
    const std::string target(data.link, (size_t)data.link_length);
    const uint64_t key = XXH64(target.data(), target.size(), 0);
    const HelpImage *cached = FindHelpImage(*editor, key);
    if (!cached) {
        // The picture shows from the next frame: this frame may already have handed the renderer
        // other regions, and a new image is only made between the frames that read it.
        LoadHelpImage(*editor, target, key);
        return image;
    }
    const kiln_atlas_region &region = cached->region;
    image.is_valid = true;
    image.texture = (ImTextureID)&region;
    image.uv0 = ImVec2(region.u_min, region.v_min);
    image.uv1 = ImVec2(region.u_max, region.v_max);
    image.size = ImVec2((float)region.width, (float)region.height);
    const float available = ImGui::GetContentRegionAvail().x;
    if (image.size.x > available && image.size.x > 0.0f)
        image.size = ImVec2(available, image.size.y * available / image.size.x);
    return image;
}

void MarkdownLinkCallback(MarkdownLinkData data)
{
    Editor *editor = EditorOf(data.user_data);
    if (!editor || !data.link || data.link_length <= 0) return;
    const std::string target(data.link, (size_t)data.link_length);
    const uint64_t key = XXH64(target.data(), target.size(), 0);
    if (editor->OpenHelpTopic(key)) {
        editor->PushHelpHistory(key);
        return;
    }
    if (editor->property_key_map.get_index(key) != gmr_INVALID ||
        editor->property_link_aliases.get_index(key) != gmr_INVALID) {
        test_seams.open_property_by_key(*editor, target.c_str(), nullptr, -1, nullptr);
        return;
    }
    if (test_seams.open_force_link(*editor, target.c_str())) return;
    if (editor->current_library && gmr_HasPath(editor->current_library, target.c_str())) {
        if (gmr_effect_descriptor *item = gmr_GetEffectByPath(editor->current_library, target.c_str())) {
            editor->FlashLibraryItem(item);
            test_seams.open_parent_tree_nodes(*editor, item);
        }
        return;
    }
    if (target == "path_tools") {
        editor->path_toolbar_flash_time = 0.0;
        return;
    }
    if (data.is_image) return;
    gmr_vector<gmr_str256> pieces{};
    gmr_SplitString(target.data(), target.size(), &pieces, '=');
    if (pieces.size() == 1) {
        // Library files are anyone's to write: only web pages go to the opener, never a local
        // file or program.
        OpenLink(target.c_str());
    } else if (pieces.size() >= 2 && IsDataTypeKey(*editor, pieces[0].c_str()) && editor->HasValidSelectedEmitter()) {
        if (pieces.size() == 2) gmr_ApplyPropertyLine(editor->selected_emitter, &pieces);
        else gmr_ApplyGraphNodeLine(editor->selected_emitter, &pieces);
    }
    pieces.free();
}

int MarkdownTextCallback(ImGuiInputTextCallbackData *data)
{
    gmr_stream *stream = (gmr_stream *)data->UserData;
    if (!stream) return 0;
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        // The text needs its length and a terminator. Dear ImGui asks for at least the buffer it
        // was given, which after a deletion is more than the text: growing to that would undo
        // the edit callback's shrinking.
        const uint64_t asked = (uint64_t)data->BufTextLen + 1;
        if (stream->size < asked) {
            stream->reserve(std::max(stream->size * 2, asked));
            if (stream->capacity >= asked) stream->size = asked;
        }
        // Out of memory the text box keeps to what the stream holds, and cuts the rest.
        data->Buf = stream->data;
        data->BufSize = stream->data ? (int)std::min<uint64_t>(stream->capacity, (uint64_t)INT32_MAX) : 0;
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit) {
        const uint64_t length = (uint64_t)data->BufTextLen;
        if (stream->size > length) {
            stream->size = length + 1;
            if (stream->capacity > stream->size) memset(stream->data + stream->size, 0, stream->capacity - stream->size);
        }
    }
    return 0;
}

} // namespace gmr_editor

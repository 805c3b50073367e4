// The help system: the registry of topics, the history, the search and the Help window.
//
// Index
//   [SECTION] Registry
//   [SECTION] Case-insensitive search
//   [SECTION] Topics and history
//   [SECTION] Help window

#include "editor/ui/help.h"

#include <imgui.h>
#include <xxhash.h>

#include <cctype>
#include <cstring>
#include <iterator>
#include <string>

#include "editor/shell/editor.h"
#include "editor/ui/item_registry.h"
#include "editor/shell/layout.h"
#include "editor/ui/markdown.h"
#include "editor/files/resources.h"
#include "editor/ui/style.h"
#include "editor/ui/widgets.h"
#include "editor_icons.h"

namespace gmr_editor {

//-----------------------------------------------------------------------------
// [SECTION] Registry
//-----------------------------------------------------------------------------

namespace {

// Each row gives title, id, keywords and page file, in that order. The title is what the window
// shows, the id is hashed into the topic's key, and the keywords are searched as one string. A
// typed phrase must therefore stand there in the same order: "spawn rate" finds "spawn rate spawn
// amount", while "amount rate" does not.
const HelpTopicEntry kCategory1Topics[] = {
    {"Introduction", "help_introduction", "getting started introduction", "getting_started.md"},
    {"Orienting From Previous Version", "help_orientation", "old version new features", "orientation.md"},
    {"Overview of Effects", "help_overview_of_effects", "effects emitters particles", "overview_of_effects.md"},
    {"Where GMR fits in your Game", "help_where_gmr_fits", "game pipeline shaders", "where_gmr_fits_in_your_game.md"},
    {"The Library Window", "help_library_window", "effects emitters library window", "library_window.md"},
};
const HelpTopicEntry kCategory2Topics[] = {
    {"Background Settings", "help_background_settings", "background", "settings_background.md"},
    {"General Settings", "help_general_settings", "settings font scale font size", "settings_general.md"},
};
const HelpTopicEntry kCategory3Topics[] = {
    {"Preview Window", "help_preview_window", "preview window previewing effects", "preview_window.md"},
    {"Camera Settings", "help_3d_camera_settings", "camera settings", "camera_settings_3d.md"},
};
const HelpTopicEntry kCategory4Topics[] = {
    {"Effect Properties", "help_effect_properties", "effect properties", "effect_properties.md"},
    {"Effect Attributes Overtime", "help_effect_attributes_overtime", "effect attributes overtime globals", "effect_attributes_overtime.md"},
};
const HelpTopicEntry kCategory5Topics[] = {
    {"Emitter Emission Type", "help_emitter_emission_type", "emission type", "emitter_emission_type.md"},
    {"Particle Rotation", "help_particle_rotation", "particle rotation particle angle", "particle_rotation.md"},
    {"Emitter Options", "help_emitter_options", "emitter options delay spawning relative", "emitter_options.md"},
    {"Spawn Options", "help_spawn_options", "emitting particles spawn options spawning", "spawn_options.md"},
    {"Particle Image", "help_particle_image", "particle image particle shape", "particle_image.md"},
    {"Emitter Attributes Overtime", "help_emitter_attributes_overtime", "emitter properties emitter rotation emitter translation emission range", "emitter_attributes_overtime.md"},
};
const HelpTopicEntry kCategory6Topics[] = {
    {"Creating a Path", "path_generation_help", "path generation path creation presets path tools", "path_generation.md"},
    {"Editing Path Nodes", "path_editing_help", "path nodes selection trim straighten subdivide decimate space evenly relax smoothing close loop", "path_editing.md"},
    {"Transforming Path Nodes", "path_transform_help", "path transform translate rotate scale gizmo pivot flatten", "path_transform.md"},
    {"Path Generators", "path_generators_help", "path spiral bend wave generator", "path_generators.md"},
    {"Free Draw", "path_free_draw_help", "path free draw drawing mouse plane", "path_free_draw.md"},
    {"Importing and Exporting Paths", "path_export_help", "path export import json c++ rust python clipboard", "path_export.md"},
    {"Path Extrusion", "path_extrusion_help", "path extrusion", "path_extrusion.md"},
    {"Path Rotation", "path_rotation_range_help", "path rotation range", "path_rotation_range.md"},
    {"Path Lifetime Sampling", "path_position_dictates_life_help", "path lifetime sampling", "path_lifetime_sampling.md"},
};
// "Spawn Rate" is a title here and again in the ribbon table. The two stay apart because topics
// are stored under their ids, help_spawn_rate and help_ribbon_spawn_rate, so ids must be unique
// across all the tables while titles need not be.
const HelpTopicEntry kCategory7Topics[] = {
    {"Particle Behaviour Overview", "help_particle_behaviour_overtime", "particle behaviour overtime", "particle_behaviour_overtime.md"},
    {"Spawn Rate", "help_spawn_rate", "spawn rate spawn amount", "spawn_rate.md"},
    {"Particle Lifetime", "help_particle_lifetime", "lifetime expire", "particle_lifetime.md"},
    {"Particle Size", "help_particle_size", "size width height", "particle_size.md"},
    {"Particle Velocity", "help_particle_velocity", "velocity speed accelleration", "particle_velocity.md"},
    {"Particle Weight", "help_particle_weight", "weight force", "particle_weight.md"},
    {"Particle Spin", "help_particle_spin", "spin rotation rotate", "particle_spin.md"},
    {"Forces", "help_forces", "forces wind vortex attract repel shockwave noise turbulence medium drag", "forces.md"},
    {"Particle Noise", "help_particle_noise", "noise randomness random movement simplex perlin", "particle_noise.md"},
    {"Color and Blending", "help_particle_color", "color hue alpha blending intensity additive", "particle_color.md"},
};
const HelpTopicEntry kCategory8Topics[] = {
    {"Ribbon Behaviour Overview", "help_ribbon_behaviour", "ribbon behaviour overtime over length", "ribbon_behaviour.md"},
    {"Spawn Rate", "help_ribbon_spawn_rate", "ribbon spawn rate spawn amount", "ribbon_spawn_rate.md"},
    {"Ribbon Lifetime", "help_ribbon_lifetime", "ribbon lifetime expire age", "ribbon_lifetime.md"},
    {"Ribbon Size", "help_ribbon_size", "ribbon size width scale taper", "ribbon_size.md"},
    {"Color, Blending and UV", "help_ribbon_color", "ribbon color hue blending intensity uv offset scale scroll", "ribbon_color.md"},
    {"Changes Over Length", "help_ribbon_over_length", "ribbon over length clip offset clip size taper", "ribbon_over_length.md"},
};
const HelpTopicEntry kCategory9Topics[] = {
    {"Graphs Overview", "help_graphs_overview", "graph basics", "graphs_overview.md"},
    {"The Graph Toolbar", "help_graph_toolbar", "graph toolbar", "graph_toolbar.md"},
    {"Editing Graph Nodes", "help_graphs_nodes", "graph editing nodes node editing", "graph_nodes.md"},
    {"Using the Oscillator", "help_graph_waves", "graph sine waves oscillator", "graph_waves.md"},
    {"Multiline Graphs", "help_multiline_graphs", "graph multiline", "graphs_multiline.md"},
};
const HelpTopicEntry kCategory10Topics[] = {
    {"Managing Particle Shapes", "help_shapes", "shapes images animation", "shapes.md"},
    {"Loading a New Shape", "help_shapes_loading", "loading shapes loading images import animation", "shapes_loading.md"},
};
const HelpTopicEntry kCategory11Topics[] = {
    {"History", "help_history", "history undo revisions revert", "history.md"},
};
const HelpTopicEntry kCategory12Topics[] = {
    {"Export Window Overview", "help_animation_overview", "spritesheets animations image sequence", "animation_overview.md"},
    {"Export Settings", "help_animation_settings", "animation settings sprite sheet settings", "animation_settings.md"},
    {"Exporting to Disk", "help_animation_export", "export spritesheet export animation strip export image sequence", "animation_export.md"},
};
const HelpTopicEntry kCategory13Topics[] = {
    {"Sprite Data Overview", "help_sprite_data_overview", "baking sprite data", "sprite_data_overview.md"},
    {"Sprite Data Settings", "help_sprite_data_settings", "sprite data settings", "sprite_data_settings.md"},
    {"Exporting Sprite Data", "help_exporting_sprite_data", "exporting sprite data", "sprite_data_exporting.md"},
    {"Using Sprite Data", "help_using_sprite_data", "using sprite data", "sprite_data_using.md"},
};

} // namespace

// The order of rows is the order of the headers in the Help window. The counts come from the
// arrays, so a topic added to a table needs no change here, but a new table stays unseen until it
// has its own row.
const HelpCategoryEntry kHelpCategories[] = {
    {"Getting Started", kCategory1Topics, (uint32_t)std::size(kCategory1Topics)},
    {"Editor Settings", kCategory2Topics, (uint32_t)std::size(kCategory2Topics)},
    {"Preview and Camera Settings", kCategory3Topics, (uint32_t)std::size(kCategory3Topics)},
    {"Effect Globals", kCategory4Topics, (uint32_t)std::size(kCategory4Topics)},
    {"Emitter Properties", kCategory5Topics, (uint32_t)std::size(kCategory5Topics)},
    {"Path Settings", kCategory6Topics, (uint32_t)std::size(kCategory6Topics)},
    {"Particle Behaviour Overtime", kCategory7Topics, (uint32_t)std::size(kCategory7Topics)},
    {"Ribbon Behaviour", kCategory8Topics, (uint32_t)std::size(kCategory8Topics)},
    {"Editing Graphs", kCategory9Topics, (uint32_t)std::size(kCategory9Topics)},
    {"Particle Shapes", kCategory10Topics, (uint32_t)std::size(kCategory10Topics)},
    {"History and Undo", kCategory11Topics, (uint32_t)std::size(kCategory11Topics)},
    {"Exporting Sprite Sheets", kCategory12Topics, (uint32_t)std::size(kCategory12Topics)},
    {"Baking Sprite Data", kCategory13Topics, (uint32_t)std::size(kCategory13Topics)},
};
// The header declares the array without a size, so other files cannot take its std::size and need
// this count.
const uint32_t kHelpCategoryCount = (uint32_t)std::size(kHelpCategories);

namespace {

// The icon font's glyph, then the button's own id, which tests find the button under.
constexpr const char *kBackButton = GMR_ICON_BACK "##help_back";
constexpr const char *kForwardButton = GMR_ICON_FORWARD "##help_forward";
constexpr const char *kHomeButton = GMR_ICON_HOME "##help_home";
constexpr const char *kClearButton = GMR_ICON_CLEAR "##help_clear";
// Dear ImGui shows no label for text after "##", which leaves the hint inside the box to say what
// it is for.
constexpr const char *kSearchId = "##Search Help";
// The size of the Editor's own buffer, shared by the text box, the length check and the clearing,
// so the three stay right if the buffer is resized.
constexpr size_t kSearchCapacity = sizeof(Editor::help_search_text);
// Fewer characters than this open nothing: two letters match too much of every page.
constexpr size_t kSearchMinimum = 3;
// Width before scaling; the toolbar multiplies it by ui_scale.
constexpr float kButtonWidth = 30.0f;
const ImVec2 kToolbarSpacing(0.0f, 6.0f);

// Key of a topic: XXH64 of the id's characters without the terminator, seed 0. Code that looks a
// topic up by id must hash it the same way. The value 0 is taken by the history for its home
// entry.
uint64_t TopicKey(const char *id) { return XXH64(id, strlen(id), 0); }

// Null when no topic has the key, as when its page could not be read. The pointer goes straight
// into the map's array, so use it at once rather than keeping it across changes to the map.
HelpTopic *FindTopic(Editor &editor, uint64_t key)
{
    const uint32_t index = editor.help_topics.get_index(key);
    return index == gmr_INVALID ? nullptr : &editor.help_topics.data.data[index];
}

} // namespace

// Appends the registry to whatever is already there, so FreeHelp has to come first if the topics
// are to be registered afresh.
void Editor::RegisterHelpTopics()
{
    for (uint32_t c = 0; c < kHelpCategoryCount; ++c) {
        const HelpCategoryEntry &entry = kHelpCategories[c];
        HelpCategory category{};
        category.title.set(entry.title);
        // The category goes in before its topics because AddHelpTopic files each key under a
        // category that already exists. A failed push ends the registration and leaves the earlier
        // categories in place.
        if (!help_categories.push_back(category)) return;
        // Taken from the list itself rather than from c, so it is right even when the list was not
        // empty at the start.
        const uint32_t index = help_categories.size() - 1;
        for (uint32_t t = 0; t < entry.topic_count; ++t) {
            const HelpTopicEntry &topic = entry.topics[t];
            AddHelpTopic(topic.title, topic.id, index, topic.keywords, topic.file);
        }
    }
}

// Reads the page first and stores the topic afterwards, so a topic whose page cannot be read is
// left out entirely and its category simply lists fewer. Once stored, the topic owns the page
// stream, which FreeHelp releases; on the failing paths it is freed here.
void Editor::AddHelpTopic(const char *title, const char *id, uint32_t category, const char *keywords, const char *file)
{
    gmr_stream *page = gmr_CreateStream();
    if (!page) return;
    // With the folder "docs/", "forces.md" becomes the entry "docs/forces.md".
    const std::string entry = docs_folder + file;
    if (!ReadResourceFile(entry.c_str(), entry.c_str(), page)) {
        gmr_FreeStream(page);
        return;
    }
    HelpTopic topic{};
    topic.title.set(title);
    topic.keywords.set(keywords);
    topic.page = page;
    topic.category = category;
    const uint64_t key = TopicKey(id);
    // The map did not take the topic, so nothing else would hold the page and it has to be freed
    // before leaving.
    if (!help_topics.insert(key, topic)) {
        gmr_FreeStream(page);
        return;
    }
    // A category index out of range still leaves the topic stored and reachable by its key, but in
    // no list: the window does not draw it and the search does not find it.
    if (category < help_categories.size()) help_categories[category].topics.push_back(key);
}

// ReleaseHelpImages has to run before this, while the renderer can still free images. Pages go
// before the records pointing to them, and each category's key list before the categories.
void Editor::FreeHelp()
{
    for (HelpTopic &topic : help_topics.data) {
        gmr_FreeStream(topic.page);
        topic.page = nullptr;
    }
    help_topics.free();
    for (HelpCategory &category : help_categories) category.topics.free();
    help_categories.free();
    // The images went with the renderer (ReleaseHelpImages); only the records are left.
    for (HelpImage *image : help_images.data) gmr_AllocatorFree(gmr_GetAllocator(), image);
    help_images.free();
    help_history.free();
    // Back to the start along with the emptied history, so that no position points past its end.
    help_history_position = 0;
}

// Needs a live renderer. It frees the images together with their records and empties the list, so
// a later FreeHelp finds no record to free a second time.
void Editor::ReleaseHelpImages()
{
    for (HelpImage *image : help_images.data) {
        // A handle that does not resolve has no image behind it; the record is freed all the same.
        if (kiln_ResolveHandleIfSet(image->image)) kiln_FreeImage(image->image);
        gmr_AllocatorFree(gmr_GetAllocator(), image);
    }
    help_images.free();
}

//-----------------------------------------------------------------------------
// [SECTION] Case-insensitive search
//-----------------------------------------------------------------------------

void LowerCaseCopy(const gmr_str256 &source, gmr_str256 &out)
{
    memcpy(out.data, source.data, sizeof(out.data));
    out.size = source.size;
    // The size is capped at the buffer, so a size field larger than the array cannot drive the
    // loop past its end.
    const uint32_t count = source.size < sizeof(out.data) ? source.size : (uint32_t)sizeof(out.data);
    // The cast matters: tolower is undefined for negative values other than EOF, and bytes of
    // UTF-8 text above 127 are negative where char is signed.
    for (uint32_t i = 0; i < count; ++i) out.data[i] = (char)tolower((unsigned char)out.data[i]);
}

// Lower-cases copies of both texts, then compares the needle at each start from the left. "RATE"
// in "spawn rate spawn amount" gives 6. Neither argument is changed.
int32_t FindTextNoCase(const gmr_str256 &haystack, const char *needle)
{
    gmr_str256 lowered_needle;
    lowered_needle.set(needle);
    for (uint32_t i = 0; i < lowered_needle.length(); ++i)
        lowered_needle.data[i] = (char)tolower((unsigned char)lowered_needle.data[i]);
    gmr_str256 lowered;
    LowerCaseCopy(haystack, lowered);
    // Held to the longest text the type can carry, so the comparisons below stay inside the
    // lowered copy.
    const uint32_t n = haystack.length() > gmr_str256::max_length ? gmr_str256::max_length : haystack.length();
    const uint32_t m = lowered_needle.length();
    if (m > n) return -1;
    // The last start tried is n - m: a text of 23 and a needle of 4 stop at 19. An empty needle
    // matches at once, since comparing zero bytes succeeds.
    for (uint32_t i = 0; i + m <= n; ++i)
        if (memcmp(lowered.data + i, lowered_needle.data, m) == 0) return (int32_t)i;
    return -1;
}

// Sets the open flags directly instead of going through the history, so results of a search add no
// entries for Back and Forward.
void SearchHelpTopics(Editor &editor, const char *text)
{
    // Closing comes before the length check, so deleting down to two letters also puts away the
    // earlier results.
    editor.CloseAllHelpTopics();
    // The length is counted in bytes, so one accented letter in UTF-8 counts as two. The scan
    // stops at the search buffer's capacity.
    if (!text || strnlen(text, kSearchCapacity) < kSearchMinimum) return;
    for (HelpCategory &category : editor.help_categories) {
        for (uint64_t key : category.topics) {
            HelpTopic *topic = FindTopic(editor, key);
            if (!topic || FindTextNoCase(topic->keywords, text) < 0) continue;
            topic->open = true;
            category.open = true;
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Topics and history
//-----------------------------------------------------------------------------

void Editor::PushHelpHistory(uint64_t key)
{
    // The first entry is 0, the home entry, so Back from the first topic has somewhere to go. When
    // the history stands before its end, the entries ahead are dropped, as in a browser: with [0,
    // A, B] at position 1, pushing C gives [0, A, C] at position 2.
    if (help_history.size() == 0) {
        help_history.push_back(0);
    } else if (help_history_position + 1 < help_history.size()) {
        help_history.resize(help_history_position + 1);
    }
    // Still empty means that the home entry could not be stored. A key equal to the last one adds
    // nothing, so opening the same topic twice running takes a single step back.
    if (help_history.size() == 0 || key == help_history[help_history.size() - 1]) return;
    if (!help_history.push_back(key)) return;
    help_history_position = help_history.size() - 1;
}

// Closes topics through their categories' lists and leaves the history and the search text as they
// are.
void Editor::CloseAllHelpTopics()
{
    for (HelpCategory &category : help_categories) {
        category.open = false;
        for (uint64_t key : category.topics)
            if (HelpTopic *topic = FindTopic(*this, key)) topic->open = false;
    }
}

// Marks the topic for the next drawing and returns false, with nothing changed, for an unknown
// key. It adds no history entry: DrawTopic finds the flag already set and does not take it for a
// click. A caller that wants a step in the history pushes the key itself.
bool Editor::OpenHelpTopic(uint64_t key)
{
    HelpTopic *topic = FindTopic(*this, key);
    if (!topic) return false;
    topic->open = true;
    // Asks for one scroll to the topic; DrawTopic clears it once done.
    topic->scroll_to = true;
    // Topics under a closed header are not drawn, so the category has to open too.
    if (topic->category < help_categories.size()) help_categories[topic->category].open = true;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Help window
//-----------------------------------------------------------------------------

namespace {

// A disabled button is still drawn, dimmed, and noted under its label, but its press is swallowed
// by the final test. NoteLastItem has to follow the button directly, before another item takes its
// place.
bool HelpButton(const char *label, bool enabled, ImVec2 size)
{
    if (!enabled) PushDimmedStyle();
    const bool pressed = ImGui::Button(label, size);
    NoteLastItem(label);
    if (!enabled) PopDimmedStyle();
    return pressed && enabled;
}

// The entry the history now stands on: the home entry closes everything, a topic opens.
void ShowHistoryEntry(Editor &editor)
{
    // A position outside the history, as when it is empty, counts as home.
    const uint64_t key = editor.help_history_position < editor.help_history.size()
                             ? editor.help_history[editor.help_history_position]
                             : 0;
    // Home can also stand later in the history, since the Home button pushes 0, hence the test of
    // the key as well as the position. Stepping to a topic closes no other: going back from B to A
    // scrolls to A and leaves B open.
    if (editor.help_history_position == 0 || key == 0) editor.CloseAllHelpTopics();
    else editor.OpenHelpTopic(key);
}

void HelpToolbar(Editor &editor)
{
    const ImVec2 size(kButtonWidth * editor.ui_scale, 0.0f);
    PushFlatButtons(kToolbarSpacing);
    // Enabled above position 0, which also keeps the unsigned position from wrapping below zero.
    if (HelpButton(kBackButton, editor.help_history_position > 0, size)) {
        --editor.help_history_position;
        ShowHistoryEntry(editor);
    }
    ImGui::SameLine();
    const uint32_t count = editor.help_history.size();
    // Forward needs an entry after the current one: with 3 entries it works at positions 0 and 1
    // and is dimmed at 2.
    if (HelpButton(kForwardButton, count > 0 && editor.help_history_position + 1 < count, size)) {
        ++editor.help_history_position;
        ShowHistoryEntry(editor);
    }
    ImGui::SameLine();
    // The toolbar is drawn before the categories, so this flag is the one left by the previous
    // drawing of the list.
    if (HelpButton(kHomeButton, editor.help_any_category_open, size)) {
        editor.CloseAllHelpTopics();
        // Home is a new step rather than a jump to entry 0, so Back returns to where the user was:
        // [0, A] becomes [0, A, 0].
        editor.PushHelpHistory(0);
    }
    SeparatorGlyph(editor.ui_scale);
    PopFlatButtons();
}

void SearchBox(Editor &editor)
{
    ImGui::SetNextItemWidth(150.0f * editor.ui_scale);
    const bool edited =
        ImGui::InputTextWithHint(kSearchId, "Search keywords", editor.help_search_text, kSearchCapacity);
    NoteLastItem(kSearchId);
    // Runs on an edit and not on every frame; otherwise a topic opened or closed by hand would be
    // reset while text stands in the box.
    if (edited) SearchHelpTopics(editor, editor.help_search_text);
    ImGui::SameLine();
    PushFlatButtons(kToolbarSpacing);
    // Empties the text and leaves the found topics open, because the search runs on edits of the
    // box itself.
    if (ImGui::Button(kClearButton)) memset(editor.help_search_text, 0, kSearchCapacity);
    NoteLastItem(kClearButton);
    PopFlatButtons();
}

// The topic's open flag is the state and is handed to Dear ImGui before each drawing. The node's
// answer then differs from the flag when the user has just clicked it, which is how a click is
// told from an opening by search or history.
void DrawTopic(Editor &editor, uint64_t key)
{
    HelpTopic *topic = FindTopic(editor, key);
    if (!topic) return;
    // The key sets the id scope, so topics with equal titles do not share a tree node.
    ImGui::PushID((void *)(uintptr_t)key);
    // Taken before the node is drawn, as the cursor will be below the whole page by the time the
    // scroll is set.
    const float node_y = ImGui::GetCursorPosY();
    ImGui::SetNextItemOpen(topic->open);
    const bool open =
        ImGui::TreeNodeEx(topic->title.c_str(), ImGuiTreeNodeFlags_FramePadding | ImGuiTreeNodeFlags_SpanAvailWidth);
    NoteLastItem(topic->title.c_str());
    if (open) {
        // Open now but not before means a click, the one case that enters the history here. The
        // test must come before the flag is set on the next line.
        if (!topic->open) editor.PushHelpHistory(key);
        topic->open = true;
        const ImVec2 size(-1.0f, -1.0f);
        BeginGroupPanelNoTitle(&size);
        if (topic->page && topic->page->data) Markdown(topic->page->data, topic->page->size, editor.markdown_config);
        EndGroupPanelNoTitle();
        ImGui::TreePop();
    } else {
        topic->open = false;
    }
    ImGui::PopID();
    // The topic's own line goes to the top: the line after its page would show nothing of it.
    if (topic->scroll_to) {
        // The cursor position counts from the top of the content, while this call expects a
        // distance from the window's visible top, so the current scroll is taken off. A node at
        // 900 in a list scrolled by 300 is passed as 600. The ratio 0 places it at the top edge.
        ImGui::SetScrollFromPosY(node_y - ImGui::GetScrollY(), 0.0f);
        topic->scroll_to = false;
    }
}

} // namespace

// Drawn while the "show_help_window" setting exists and is true. The toolbar and search box come
// first, so flags they change already apply to the list below in the same frame.
void Editor::DrawHelpWindow()
{
    gmr_data_entry *setting = settings.get_by_name("show_help_window");
    if (!setting || !setting->bool_value) return;
    bool open = true;
    const bool visible = BeginPaneWindow(layout, "Help", &open);
    // The close button clears the setting, and the window is gone from the next frame; this frame
    // is still finished normally.
    if (!open) gmr_SetDataEntryBool(&settings, "show_help_window", false);
    if (!visible) {
        // The begin and end calls stay paired even when the contents are skipped.
        EndPaneWindow(layout);
        return;
    }
    HelpToolbar(*this);
    SearchBox(*this);

    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // The list has its own child window, so it scrolls while the toolbar and search box stay put,
    // and DrawTopic's scrolling acts on this child.
    ImGui::BeginChild("Help Sub Window", ImVec2(0.0f, 0.0f));
    // Reset after the toolbar has read it, then set again by the first open header.
    help_any_category_open = false;
    for (HelpCategory &category : help_categories) {
        // As with topics, the stored flag drives the header, so a search or a history step can
        // open it, and the user's click is written back below.
        ImGui::SetNextItemOpen(category.open);
        const bool open_header = ImGui::CollapsingHeader(category.title.c_str());
        NoteLastItem(category.title.c_str());
        category.open = open_header;
        // Topics under a closed header keep their open and scroll flags, which take effect when
        // the header is next opened.
        if (!open_header) continue;
        help_any_category_open = true;
        ImGui::PushID(&category);
        for (uint32_t i = 0; i < category.topics.size(); ++i) DrawTopic(*this, category.topics[i]);
        ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    EndPaneWindow(layout);
}

} // namespace gmr_editor

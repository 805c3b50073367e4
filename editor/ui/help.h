// The help system: the manual's topics, read from "resources.pkg" at start-up under "docs/", in
// their categories; the Help window with its search and browser-style history. The Editor
// methods are declared in editor.h: RegisterHelpTopics, AddHelpTopic, PushHelpHistory,
// CloseAllHelpTopics, OpenHelpTopic, DrawHelpWindow, FreeHelp and ReleaseHelpImages.
#pragma once

#include <cstdint>

#include "glimmora.h"

namespace gmr_editor {

// One topic of the registry: its page is the entry "docs/" + file.
struct HelpTopicEntry {
    const char *title;
    const char *id;
    const char *keywords;
    const char *file;
};
struct HelpCategoryEntry {
    const char *title;
    const HelpTopicEntry *topics;
    uint32_t topic_count;
};
extern const HelpCategoryEntry kHelpCategories[];
extern const uint32_t kHelpCategoryCount;

// The id the About page is stored under among the topics.
inline constexpr const char *kAboutTopicId = "About";

// The first position of `needle` in `haystack`, ignoring case; 0 for an empty needle, -1 when it
// does not occur (a needle longer than the haystack never does).
int32_t FindTextNoCase(const gmr_str256 &haystack, const char *needle);
// All 256 bytes and the size of `source`, with its text lower-cased.
void LowerCaseCopy(const gmr_str256 &source, gmr_str256 &out);

struct Editor;
// The search box's rule: everything closes, then a text of more than two characters opens every
// topic whose keywords hold it (ignoring case), and their categories.
void SearchHelpTopics(Editor &editor, const char *text);

} // namespace gmr_editor

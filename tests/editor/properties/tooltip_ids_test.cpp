// Tooltip ids are plain numbers written where a widget shows its tooltip; one outside the table
// shows nothing in a release build. Every literal id in the interface's sources must be a text of
// the table.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "editor/shell/editor.h"

namespace {

struct FoundId {
    std::string where;
    unsigned long id;
};

// The literal ids of `text`: the first argument of ShowTooltip and DrawTooltip calls (both arms of
// a conditional included) and the values of the kTooltip... and kTip... constants (the table's
// size aside).
std::vector<FoundId> LiteralTooltipIds(const std::string &file, const std::string &text)
{
    std::vector<FoundId> found;
    static const std::regex call(R"((?:ShowTooltip|DrawTooltip)\(\s*(?:editor,\s*|\*this,\s*)?([^,;()]*))");
    static const std::regex constant(R"(\bkT(?:ooltip|ip)(?!Count\b)\w*\s*=\s*(\d+))");
    static const std::regex number(R"(\b(\d+)\b)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
        const std::string argument = (*it)[1];
        for (auto n = std::sregex_iterator(argument.begin(), argument.end(), number); n != std::sregex_iterator();
             ++n)
            found.push_back({file + ": " + it->str(), std::stoul((*n)[1])});
    }
    for (auto it = std::sregex_iterator(text.begin(), text.end(), constant); it != std::sregex_iterator(); ++it)
        found.push_back({file + ": " + it->str(), std::stoul((*it)[1])});
    return found;
}

TEST(TooltipIds, EveryLiteralIdInTheSourcesIsATextOfTheTable)
{
    const std::filesystem::path root = GMR_PROJECT_SOURCE_DIR;
    size_t ids_seen = 0;
    for (const char *folder : {"editor", "render"}) {
        for (const auto &entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".cpp" && extension != ".h") continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            for (const FoundId &id : LiteralTooltipIds(entry.path().filename().string(), text.str())) {
                ++ids_seen;
                EXPECT_LT(id.id, gmr_editor::kTooltipCount) << id.where;
            }
        }
    }
    // The scan itself must find the interface's ids, or the check above proves nothing.
    EXPECT_GT(ids_seen, 100u);
}

TEST(TooltipIds, TheScanReadsCallsConditionalsAndConstants)
{
    const std::string text = "ShowTooltip(12, false); ShowTooltip(a ? 7 : 8, true);\n"
                             "DrawTooltip(editor, 33); constexpr uint32_t kTooltipSeed = 471, kTipX = 5;\n"
                             "inline constexpr uint32_t kTooltipCount = 497;";
    std::vector<unsigned long> ids;
    for (const FoundId &id : LiteralTooltipIds("t", text)) ids.push_back(id.id);
    EXPECT_EQ(ids, (std::vector<unsigned long>{12, 7, 8, 33, 471, 5}));
}

} // namespace

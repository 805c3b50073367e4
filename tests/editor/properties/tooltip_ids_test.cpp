// Tooltip ids are plain numbers written where a widget shows its tooltip or in a row table's
// `.tooltip` field; one without a text shows nothing in a release build. The text table holds each
// id once, and every literal id in the interface's sources must have a text there.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "editor/properties/tooltip_table.h"
#include "editor/shell/editor.h"

namespace {

struct FoundId {
    std::string where;
    unsigned long id;
};

// The literal ids of `text`: the first argument of ShowTooltip and DrawTooltip calls (both arms of
// a conditional included), the values of the kTooltip... and kTip... constants (the table's size
// aside) and of `.tooltip` fields in designated initialisers.
std::vector<FoundId> LiteralTooltipIds(const std::string &file, const std::string &text)
{
    std::vector<FoundId> found;
    static const std::regex call(R"((?:ShowTooltip|DrawTooltip)\(\s*(?:editor,\s*|\*this,\s*)?([^,;()]*))");
    static const std::regex constant(R"(\bkT(?:ooltip|ip)(?!Count\b)\w*\s*=\s*(\d+))");
    static const std::regex field(R"(\.tooltip\s*=\s*(\d+))");
    static const std::regex number(R"(\b(\d+)\b)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
        const std::string argument = (*it)[1];
        for (auto n = std::sregex_iterator(argument.begin(), argument.end(), number); n != std::sregex_iterator();
             ++n)
            found.push_back({file + ": " + it->str(), std::stoul((*n)[1])});
    }
    for (const std::regex *pattern : {&constant, &field})
        for (auto it = std::sregex_iterator(text.begin(), text.end(), *pattern); it != std::sregex_iterator(); ++it)
            found.push_back({file + ": " + it->str(), std::stoul((*it)[1])});
    return found;
}

std::set<unsigned long> IdsWithText()
{
    std::set<unsigned long> ids;
    for (const gmr_editor::TooltipText &row : gmr_editor::TooltipTexts())
        if (row.text && row.text[0]) ids.insert(row.id);
    return ids;
}

TEST(TooltipIds, TheTableHoldsEachIdOnceBelowTheCount)
{
    std::set<uint32_t> seen;
    for (const gmr_editor::TooltipText &row : gmr_editor::TooltipTexts()) {
        EXPECT_LT(row.id, gmr_editor::kTooltipCount);
        EXPECT_TRUE(seen.insert(row.id).second) << "id " << row.id << " has two texts";
        ASSERT_NE(row.text, nullptr) << row.id;
    }
    EXPECT_GT(seen.size(), gmr_editor::kTooltipCount / 2);
}

TEST(TooltipIds, EveryLiteralIdInTheSourcesIsATextOfTheTable)
{
    const std::filesystem::path root = GMR_PROJECT_SOURCE_DIR;
    const std::set<unsigned long> with_text = IdsWithText();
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
                EXPECT_TRUE(with_text.count(id.id)) << id.where << ": id " << id.id << " has no text";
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
                             "inline constexpr uint32_t kTooltipCount = 497;\n"
                             "{.label = \"Arc Size\", .tooltip = 39, .speed = 0.1f}, {.tooltip=40}";
    std::vector<unsigned long> ids;
    for (const FoundId &id : LiteralTooltipIds("t", text)) ids.push_back(id.id);
    EXPECT_EQ(ids, (std::vector<unsigned long>{12, 7, 8, 33, 471, 5, 39, 40}));
}

} // namespace

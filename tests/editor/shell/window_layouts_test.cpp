// Named window layouts: reading "window_layouts.dat" from a resources package of the test's own,
// the first-start rule, applying a chosen layout in the interface frame (which rewrites
// "imgui.ini"), bad packages and long names, and the layouts the build ships.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "editor/shell/editor.h"
#include "editor/shell/layout.h"
#include "editor/files/resources.h"
#include "editor/files/startup.h"
#include "editor/shell/window_layouts.h"
#include "editor_fixture.h"
#include "files_test_support.h"
#include "hostile_files.h"
#include "text_composer.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

std::string LayoutText(float split0)
{
    char text[160];
    snprintf(text, sizeof(text), "[GmrLayout][Panes]\nSplit0=%.9g\nPane1=1;###effect_library_tab|Shapes|History\n\n",
             split0);
    return text;
}

std::string Image(const Entries &entries)
{
    const std::vector<uint8_t> image = text_composer::Package("", entries);
    return std::string(image.begin(), image.end());
}

class WindowLayoutTest : public FrameLoopTest
{
protected:
    TempFolder folder;
    std::string ini;

    void SetUp() override
    {
        FrameLoopTest::SetUp();
        gmr_editor::SetResourcesPackagePath(folder.file("resources.pkg").c_str());
        ini = folder.file("imgui.ini");
        editor->imgui_ini_path = ini;
    }

    void TearDown() override
    {
        gmr_editor::CloseResourcesPackage();
        gmr_editor::SetResourcesPackagePath("resources.pkg");
        FrameLoopTest::TearDown();
    }

    void WriteResources(const Entries &entries)
    {
        gmr_editor::CloseResourcesPackage();
        const std::string image = Image(entries);
        WriteBytes(folder.file("resources.pkg"), image.data(), image.size());
    }

    void WriteLayouts(const Entries &layouts) { WriteResources({{"window_layouts.dat", Image(layouts)}}); }

    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const gmr_editor::WindowLayout &layout : editor->window_layouts.data) names.emplace_back(layout.name.c_str());
        return names;
    }

    bool PendingIsClear()
    {
        static const char zeros[64] = {};
        return editor->pending_layout.size == 0 && memcmp(editor->pending_layout.data, zeros, 64) == 0;
    }
};

// A first start (no "imgui.ini") applies the first layout of the package on the first frame and
// writes "imgui.ini" at once; the layouts keep the package's order, not the names' order.
TEST_F(WindowLayoutTest, FirstStartAppliesTheFirstLayoutAndWritesTheIniFile)
{
    WriteLayouts({{"Modern", LayoutText(0.3f)}, {"Alpha", LayoutText(0.4f)}, {"Zeta", LayoutText(0.5f)}});
    editor->LoadWindowLayouts();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Modern", "Alpha", "Zeta"}));
    const gmr_editor::WindowLayout &first = editor->window_layouts.data[0];
    EXPECT_EQ(std::string(first.ini_text.data, first.ini_text.size), LayoutText(0.3f)) << "exactly the entry's bytes";
    EXPECT_STREQ(editor->pending_layout.c_str(), "Modern");

    Frame(16667);
    EXPECT_TRUE(PendingIsClear());
    EXPECT_FLOAT_EQ(editor->layout.nodes[0].ratio, 0.3f);
    EXPECT_EQ(editor->layout.nodes[1].active, 1);
    EXPECT_NE(ReadText(ini).find("[GmrLayout][Panes]\nSplit0=0.300000012\n"), std::string::npos) << ReadText(ini);
}

// With an "imgui.ini" already there nothing is applied until a layout is picked; each pick loads
// the layout again and rewrites the file, and an unknown name is dropped without a word.
TEST_F(WindowLayoutTest, LaterStartAppliesOnlyPickedLayoutsEachTimeTheyArePicked)
{
    WriteLayouts({{"Modern", LayoutText(0.3f)}, {"Wide", LayoutText(0.6f)}});
    WriteText(ini, "");
    editor->LoadWindowLayouts();
    EXPECT_EQ(editor->window_layouts.size(), 2u);
    EXPECT_TRUE(PendingIsClear());
    Frame(16667);
    EXPECT_FLOAT_EQ(editor->layout.nodes[0].ratio, 0.22f);
    EXPECT_EQ(ReadText(ini), "");

    for (int pick = 0; pick < 2; ++pick) {
        remove(ini.c_str());
        editor->layout.nodes[0].ratio = 0.5f;
        gmr_editor::ChooseWindowLayout(*editor, "Wide");
        Frame(16667);
        EXPECT_TRUE(PendingIsClear());
        EXPECT_FLOAT_EQ(editor->layout.nodes[0].ratio, 0.6f) << "pick " << pick;
        EXPECT_NE(ReadText(ini).find("Split0=0.600000024"), std::string::npos) << "pick " << pick;
    }

    remove(ini.c_str());
    gmr_editor::ChooseWindowLayout(*editor, "No Such Layout");
    Frame(16667);
    EXPECT_TRUE(PendingIsClear());
    EXPECT_FLOAT_EQ(editor->layout.nodes[0].ratio, 0.6f);
    EXPECT_EQ(ReadText(ini), "") << "nothing is written for an unknown name";
}

// Whatever is wrong with the package, the map stays empty and a first start has nothing to apply.
TEST_F(WindowLayoutTest, MissingOrCorruptLayoutsLeaveTheMenuEmpty)
{
    const std::string inner = Image({{"Modern", LayoutText(0.3f)}});
    const struct {
        const char *what;
        Entries resources; // empty: no resources package at all
    } cases[] = {
        {"no resources package", {}},
        {"no entry", {{"docs/about.md", "# About"}}},
        {"entry is not a package", {{"window_layouts.dat", std::string(200, 'x')}}},
        {"entry is cut short", {{"window_layouts.dat", inner.substr(0, inner.size() - 9)}}},
        {"entry is empty", {{"window_layouts.dat", ""}}},
    };
    for (const auto &c : cases) {
        remove(folder.file("resources.pkg").c_str());
        if (!c.resources.empty()) WriteResources(c.resources);
        gmr_editor::CloseResourcesPackage();
        editor->LoadWindowLayouts();
        EXPECT_EQ(editor->window_layouts.size(), 0u) << c.what;
        EXPECT_TRUE(PendingIsClear()) << c.what;
    }
}

// A name over 31 characters keeps its first 31 and is applied under them; a later name alike in
// those 31 does not replace it. Loading again replaces the map, leaking nothing.
TEST_F(WindowLayoutTest, LongNamesKeepTheirFirst31Characters)
{
    const std::string name = "Preview Above The Graphs, Wide Panels";
    ASSERT_GT(name.size(), 31u);
    WriteLayouts({{name, LayoutText(0.35f)}, {name.substr(0, 31) + " again", LayoutText(0.7f)}, {"Short", LayoutText(0.5f)}});
    editor->LoadWindowLayouts();
    editor->LoadWindowLayouts();
    EXPECT_EQ(Names(), (std::vector<std::string>{name.substr(0, 31), "Short"}));
    EXPECT_EQ(editor->window_layouts.data[0].name.size, 32u);
    EXPECT_STREQ(editor->pending_layout.c_str(), name.substr(0, 31).c_str());
    Frame(16667);
    EXPECT_FLOAT_EQ(editor->layout.nodes[0].ratio, 0.35f);
}

// The layouts in the build's "resources.pkg": "Modern" first, each a fixed-layout section that
// keeps every window of the editor in a pane.
TEST_F(WindowLayoutTest, ShippedLayoutsStartWithModernAndKeepEveryWindow)
{
    gmr_editor::CloseResourcesPackage();
    gmr_editor::SetResourcesPackagePath(GMR_TEST_PROGRAM_FOLDER "resources.pkg");
    editor->LoadWindowLayouts();
    const std::vector<std::string> names = Names();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "Modern");
    gmr_editor::PaneLayout defaults;
    gmr_editor::SetDefaultLayout(defaults);
    size_t windows = 0;
    for (const gmr_editor::PaneNode &node : defaults.nodes) windows += node.windows.size();
    for (const gmr_editor::WindowLayout &layout : editor->window_layouts.data) {
        const std::string text(layout.ini_text.data, layout.ini_text.size);
        EXPECT_EQ(text.rfind("[GmrLayout][Panes]\n", 0), 0u) << layout.name.c_str();
        gmr_editor::ChooseWindowLayout(*editor, layout.name.c_str());
        Frame(16667);
        size_t placed = 0;
        for (const gmr_editor::PaneNode &node : editor->layout.nodes) placed += node.windows.size();
        EXPECT_EQ(placed, windows) << layout.name.c_str();
        // What the file says is what the editor now holds: saving gives the same section back.
        EXPECT_NE(ReadText(ini).find(text), std::string::npos) << layout.name.c_str();
    }
}

// A layout text of many thousand sections (Dear ImGui looks each one up among all before it) is
// read only up to its bound: what comes first still applies, Dear ImGui never holds the rest, and
// one notice names the file, whether it is a built-in layout or the user's "imgui.ini".
TEST_F(WindowLayoutTest, AHugeLayoutTextIsCutAndNamedOnce)
{
    const std::string huge = LayoutText(0.35f) + hostile_files::LayoutSections(5000);
    auto notices = [&] {
        std::vector<std::string> bodies;
        for (const gmr_editor::Notification &notice : editor->notifications)
            if (strcmp(notice.title.data, gmr_editor::kLayoutCutTitle) == 0)
                bodies.emplace_back(notice.body.data, notice.body.size);
        return bodies;
    };
    auto saved_windows = [] {
        size_t size = 0, count = 0;
        const std::string saved = ImGui::SaveIniSettingsToMemory(&size);
        for (size_t at = saved.find("[Window][Window "); at != std::string::npos; at = saved.find("[Window][Window ", at + 1))
            ++count;
        return count;
    };

    WriteLayouts({{"Huge", huge}, {"Small", LayoutText(0.5f)}});
    editor->LoadWindowLayouts();
    Frame(16667);
    EXPECT_FLOAT_EQ(editor->layout.nodes[0].ratio, 0.35f) << "the text's start still applies";
    EXPECT_LT(saved_windows(), gmr_editor::kMaxLayoutSections);
    std::vector<std::string> bodies = notices();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0].find("\"Huge\""), std::string::npos) << bodies[0];

    gmr_editor::ChooseWindowLayout(*editor, "Small");
    Frame(16667);
    EXPECT_EQ(notices().size(), 1u) << "a layout of a usual size says nothing";

    WriteText(ini, huge);
    ASSERT_TRUE(gmr_editor::LoadImGuiIni(*editor, ini));
    bodies = notices();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_NE(bodies[1].find("\"" + ini + "\""), std::string::npos) << bodies[1];
    EXPECT_LT(saved_windows(), gmr_editor::kMaxLayoutSections);

    // Past the bytes bound, a text of few sections is cut too.
    WriteText(ini, LayoutText(0.4f) + "[Window][Long]\n" + std::string(gmr_editor::kMaxLayoutTextBytes, ';') + "\n");
    ASSERT_TRUE(gmr_editor::LoadImGuiIni(*editor, ini));
    EXPECT_EQ(notices().size(), 3u);
    EXPECT_FLOAT_EQ(editor->layout.nodes[0].ratio, 0.4f);
}

// Table sections whose column count reads as -1 crashed Dear ImGui at every start (a user's
// 46-byte "imgui.ini" of two such lines locked them out); from the user's file and from a layout
// of the package alike they are left out, and what follows them still applies.
TEST_F(WindowLayoutTest, TableSectionsOfMinusOneColumnsLoadFromEveryPlace)
{
    const std::string texts[] = {
        "[Table][0x00000001,-1]\n[Table][0x00000002,-1]\n",
        "[Table][0x00000001,4294967295]\n[Table][0x00000002,4294967295]\n",
    };
    ASSERT_EQ(texts[0].size(), 46u);
    float split = 0.3f;
    for (const std::string &tables : texts) {
        SCOPED_TRACE(tables);
        split += 0.1f;
        WriteText(ini, tables);
        ASSERT_TRUE(gmr_editor::LoadImGuiIni(*editor, ini));
        WriteText(ini, tables + LayoutText(split));
        ASSERT_TRUE(gmr_editor::LoadImGuiIni(*editor, ini));
        EXPECT_FLOAT_EQ(editor->layout.nodes[0].ratio, split);

        WriteLayouts({{"Tables", tables + LayoutText(split + 0.05f)}});
        editor->LoadWindowLayouts();
        gmr_editor::ChooseWindowLayout(*editor, "Tables");
        Frame(16667);
        EXPECT_FLOAT_EQ(editor->layout.nodes[0].ratio, split + 0.05f);
        size_t size = 0;
        const std::string saved = ImGui::SaveIniSettingsToMemory(&size);
        EXPECT_EQ(saved.find("[Table][0x00000001"), std::string::npos) << saved;
        EXPECT_EQ(saved.find("[Table][0x00000002"), std::string::npos) << saved;
    }
}

// A thousand table sections of a dozen columns pass the section bound, and Dear ImGui writes every
// table it holds again at each save, which then takes seconds. Tables past their own bound (in
// count, or in columns in all) are left out, the sections after them still apply, and the notice
// names the file; as many tables as the editor writes, and more, are read as they are.
TEST_F(WindowLayoutTest, TablesPastTheirBoundAreLeftOutAndTheFileNamed)
{
    struct Case {
        const char *what;
        size_t tables;
        int columns;
        bool cut;
    };
    const Case cases[] = {
        {"1,023 tables of 12 columns", 1023, 12, true},
        {"the most tables, 64 columns each", gmr_editor::kMaxLayoutTables, 64, true},
        {"one table more than the bound", gmr_editor::kMaxLayoutTables + 1, 1, true},
        {"eight tables of five columns", 8, 5, false},
    };
    auto held_tables = [](size_t *columns) {
        size_t count = 0;
        *columns = 0;
        ImGuiContext &g = *ImGui::GetCurrentContext();
        for (ImGuiTableSettings *table = g.SettingsTables.begin(); table; table = g.SettingsTables.next_chunk(table))
            if (table->ID != 0) {
                ++count;
                *columns += (size_t)table->ColumnsCount;
            }
        return count;
    };
    float ratio = 0.3f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ImGui::ClearIniSettings();
        for (gmr_editor::Notification &notice : editor->notifications) gmr__stream_free(&notice.body);
        editor->notifications.resize(0);
        ratio += 0.05f;
        WriteText(ini, hostile_files::LayoutTables(c.tables, c.columns) + LayoutText(ratio));
        ASSERT_TRUE(gmr_editor::LoadImGuiIni(*editor, ini));
        size_t columns = 0;
        const size_t tables = held_tables(&columns);
        EXPECT_LE(tables, gmr_editor::kMaxLayoutTables);
        EXPECT_LE(columns, gmr_editor::kMaxLayoutTableColumns);
        EXPECT_FLOAT_EQ(editor->layout.nodes[0].ratio, ratio) << "the layout after the tables still applies";
        if (!c.cut) {
            EXPECT_EQ(tables, c.tables);
            EXPECT_EQ(editor->notifications.current_size, 0u);
            continue;
        }
        ASSERT_EQ(editor->notifications.current_size, 1u);
        const gmr_editor::Notification &notice = editor->notifications.data[0];
        EXPECT_STREQ(notice.title.data, gmr_editor::kLayoutCutTitle);
        const std::string body(notice.body.data, notice.body.size);
        EXPECT_NE(body.find("\"" + ini + "\""), std::string::npos) << body;
    }
}

} // namespace

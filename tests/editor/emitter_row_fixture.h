// Emitter property rows drawn on their own in the row frames and driven with the mouse over the
// rectangles the item registry notes, over the selection tests' library with "Sparks" selected.
#pragma once

#include <gtest/gtest.h>

#include <imgui.h>

#include <cstring>
#include <functional>
#include <string>

#include "editor/shell/init.h"
#include "editor/ui/imgui_adapter.h"
#include "editor/ui/item_registry.h"
#include "editor/properties/property_tables.h"
#include "row_frames.h"
#include "selection_fixture.h"

class EmitterRowTest : public SelectionTest, protected RowFrames
{
protected:
    gmr_editor::PropertyChangeList changes{};
    // What each frame draws; tests set it to their row.
    std::function<void()> body;

    void SetUp() override
    {
        SelectionTest::SetUp();
        editor->BuildGraphIndexTables();
        editor->BuildGraphLabels(&editor->graph_slots);
        editor->BuildTooltipTable();
        editor->BuildForceKeyEntries();
        gmr_editor::FillNameTables(*editor);
        editor->tree_selection = emitter;
        ASSERT_TRUE(editor->SelectEffect(effect));
        PrepareRowInput();
        gmr_editor::EnableItemRegistry(true);
    }

    void TearDown() override
    {
        gmr_editor::EnableItemRegistry(false);
        changes.free();
        SelectionTest::TearDown();
    }

    // Draws `row_fn` for `on` as the window would outside the search results.
    std::function<void()> RowBody(gmr_editor::PropertyRowDrawFn row_fn, gmr_editor::PropertyRow *row,
                                  gmr_effect_descriptor *on)
    {
        return [this, row_fn, row, on] { row_fn(row, editor.get(), effect, on, &changes, 0); };
    }

    void Frame(bool log_text = false) { RowFrames::Frame([this] { if (body) body(); }, log_text); }

    bool Find(const std::string &label, ImRect *rect)
    {
        ImVec2 min, max;
        if (!gmr_editor::FindItemRect(label.c_str(), &min, &max)) return false;
        *rect = ImRect(min, max);
        return true;
    }

    // Draws a frame, then presses and releases over the noted item, at `x_offset` from its left
    // edge when given (a slider's rectangle includes its label), else at its centre.
    void Click(const std::string &label, float x_offset = -1.0f)
    {
        Frame();
        ImRect rect;
        ASSERT_TRUE(Find(label, &rect)) << label;
        ImVec2 at = rect.GetCenter();
        if (x_offset >= 0.0f) at.x = rect.Min.x + x_offset;
        RowFrames::Click(at, [this] { if (body) body(); });
    }

    uint32_t Entries() { return StateOf(effect)->entries.size(); }
    const gmr_editor::HistoryEntry &LastEntry() { return StateOf(effect)->entries[Entries() - 1]; }
    bool LastEntrySays(const char *text) { return strstr(LastEntry().description.c_str(), text) != nullptr; }
};

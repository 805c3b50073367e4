// The library edits made while the preview plays: each starts with the stage's update running on
// its own thread and must wait for it before the lists it changes grow, move or lose items. Run
// under ThreadSanitizer as well, where an edit that does not wait shows as a race.

#include "edit_actions_fixture.h"

namespace {

using namespace edit_actions;

class LibraryEditsPlaying : public EditActionsTest
{
protected:
    // The selection made as a click makes it, then one update of the preview left running.
    void Playing(gmr_effect_descriptor *selection)
    {
        Select(selection);
        if (!editor->HasValidSelectedEffect()) {
            editor->SelectEffect(effect);
            editor->tree_selection = selection;
        }
        gmr_UpdateStage(editor->preview_stage, editor->ms_per_update);
    }
};

TEST_F(LibraryEditsPlaying, EveryEditWaitsForTheRunningUpdate)
{
    using Operation = void (gmr_editor::Editor::*)();
    gmr_effect_descriptor *puff = second->children[0];
    struct Step {
        gmr_effect_descriptor *selection;
        Operation operation;
    };
    const Step steps[] = {
        {effect, &gmr_editor::Editor::CopySelection},
        {effect, &gmr_editor::Editor::PasteItem},               // Sparks.1 after Sparks
        {emitter, &gmr_editor::Editor::CloneSelection},         // Spray.1
        {ribbon, &gmr_editor::Editor::RemoveEmitterFromEffect}, // Trail cut
        {second, &gmr_editor::Editor::PasteItem},               // a copy of Trail in Smoke
        {emitter, &gmr_editor::Editor::PasteItem},              // Trail back in place
        {nullptr, &gmr_editor::Editor::AddFolder},
        {inner, &gmr_editor::Editor::CopyIntoLibrary},
        {puff, &gmr_editor::Editor::DeleteSelection},
        {second, &gmr_editor::Editor::DeleteSelection},
        {second, &gmr_editor::Editor::Undo},
        {second, &gmr_editor::Editor::Redo},
        {effect, &gmr_editor::Editor::MoveSelectionDown},
    };
    for (const Step &step : steps) {
        Playing(step.selection);
        (editor.get()->*step.operation)();
    }
    gmr_WaitForStage(editor->preview_stage);
    EXPECT_EQ(Names(library->effects), (std::vector<std::string>{"Sparks.1", "Sparks", "Folder", "New Folder", "Inner"}));
    EXPECT_EQ(Names(effect->children), (std::vector<std::string>{"Spray", "Trail", "Spray.1"}));
    EXPECT_EQ(Names(second->children), (std::vector<std::string>{"Trail"}));
}

} // namespace

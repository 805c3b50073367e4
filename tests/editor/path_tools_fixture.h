// The selection library of SelectionTest with a path on its particle emitter, the emitter selected
// as the item whose path is edited.
#pragma once

#include "selection_fixture.h"

class PathToolsTest : public SelectionTest
{
protected:
    gmr_emitter_path *path = nullptr;

    void SetUp() override
    {
        SelectionTest::SetUp();
        emitter->path_index = gmr_AddEmitterPath(library);
        path = gmr_editor::LibraryPath(library, emitter->path_index);
        gmr_BuildPath(path);
        editor->tree_selection = effect;
        ASSERT_TRUE(editor->SelectEffect(effect));
        editor->selected_emitter = emitter;
        editor->selected_ribbon = nullptr;
        editor->selected_edit_state = editor->FindItemState(gmr_GetUserData(emitter));
    }
};

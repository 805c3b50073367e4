// The edit actions' fixture with a preset stage and the preset library of the package the build
// makes beside the program, for the preset tests.
#pragma once

#include <cstring>

#include "edit_actions_fixture.h"
#include "editor/files/resources.h"
#include "files_test_support.h"

// Gives preset tests an editor with a stage for presets and the built package as its resources,
// and takes both down again. A test calls LoadBuiltPresets first, then finds descriptors with
// Category and Preset, which compare exact names among the loaded library's effects and their
// children.
inline constexpr const char *kBuiltPackage = GMR_TEST_PROGRAM_FOLDER "resources.pkg";

class PresetsFixture : public edit_actions::EditActionsTest
{
protected:
    TempFolder folder_;

    void SetUp() override
    {
        edit_actions::EditActionsTest::SetUp();
        gmr_stage_setup setup;
        gmr_InitStageSetup(&setup, 0);
        editor->preset_stage = gmr_CreateStage(&setup);
        ASSERT_NE(editor->preset_stage, nullptr);
        // The default shape's record, as a new library has it.
        editor->AttachLibraryShapes(gmr_editor::shape_target_library, library);
        gmr_editor::SetResourcesPackagePath(kBuiltPackage);
    }
    void TearDown() override
    {
        // The package path is set apart from the editor and outlives the fixture, so the package
        // is closed and the relative path put back for later tests.
        gmr_editor::CloseResourcesPackage();
        gmr_editor::SetResourcesPackagePath("resources.pkg");
        gmr_ClearStage(editor->preset_stage, false);
        if (editor->preset_library) gmr_FreeLibrary(editor->preset_library);
        editor->preset_library = nullptr;
        gmr_FreeStage(editor->preset_stage);
        editor->preset_stage = nullptr;
        edit_actions::EditActionsTest::TearDown();
    }

    void LoadBuiltPresets() { ASSERT_TRUE(editor->LoadPresetLibraries()); }
    // Needs a loaded preset_library. The first effect with the name wins, and an unknown name
    // gives null.
    gmr_effect_descriptor *Category(const char *name)
    {
        for (uint32_t i = 0; i < editor->preset_library->effects.size(); ++i)
            if (strcmp(editor->preset_library->effects[i]->name.c_str(), name) == 0) return editor->preset_library->effects[i];
        return nullptr;
    }
    gmr_effect_descriptor *Preset(const char *category, const char *name)
    {
        gmr_effect_descriptor *owner = Category(category);
        // An unknown category leaves owner null, which ends the loop at once and gives null.
        for (uint32_t i = 0; owner && i < owner->children.size(); ++i)
            if (strcmp(owner->children[i]->name.c_str(), name) == 0) return owner->children[i];
        return nullptr;
    }
};

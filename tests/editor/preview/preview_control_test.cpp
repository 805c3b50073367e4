// Preview control: restarts with a warm-up to a start time, the after-edit refresh of running
// emitter states, the library's control word in a refresh, finished effects and the restart
// rules of a playing preview.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <string>
#include <vector>

#include "selection_fixture.h"

namespace {

using gmr_editor::test_seams;

class PreviewControlTest : public SelectionTest
{
protected:
    void SetUp() override
    {
        SelectionTest::SetUp();
        editor->preview_seed = 11;
    }
    // The emitter selected, its effect played for `ms`.
    void PlayEmitter(float ms)
    {
        editor->SelectEffectItem(emitter, effect);
        Simulate(ms);
    }
    float Age() { return PlayingState() ? PlayingState()->age : -1.0f; }
    // "Shot", selected and playing: one emitter that spawns for 300 ms particles living `life_ms`.
    void PlayShortEffect(float life_ms)
    {
        gmr_effect_descriptor *shot = AddNamedEffect("Shot");
        gmr_effect_descriptor *burst = AddEmitter(shot, "Burst");
        gmr_graph *amount = EmitterGraph(burst, gmr_graph_base_amount);
        SetGraph(amount, 100.0f);
        gmr_graph_node last = amount->nodes[0];
        last.frame = last.left_handle_frame = last.right_handle_frame = 300.0f;
        last.value = last.left_handle_value = last.right_handle_value = 0.0f;
        last.index = 1;
        amount->nodes.push_back(last);
        Graph(burst, gmr_graph_base_life, life_ms);
        gmr_UpdateEmitterMaxLife(burst);
        editor->EnsureItemStates(library);
        ASSERT_TRUE(editor->SelectEffect(shot));
    }
};

// The warm-up is raised by the start time (less one update) only while the effect is added; the
// stage then simulates it that far. The playing index stays.
TEST_F(PreviewControlTest, RestartWarmsTheEffectUpToTheStartTime)
{
    effect->warmup_time = 50.0f;
    PlayEmitter(400.0f);
    const uint32_t index = editor->playing_effect_index;
    editor->autoplay_elapsed = 3;
    editor->autoplay_clock = 500.0f;

    struct Case {
        float start_ms;
        float expected_age; // after one zero-length update
        bool refresh_once;
    };
    const float step = editor->ms_per_update;
    const Case cases[] = {
        {0.0f, 50.0f, false},
        {300.0f, 350.0f - step, true},
        {-20.0f, 50.0f, false},
        {NAN, 50.0f, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start_ms);
        editor->refresh_once = false;
        editor->RestartPreviewEffect(c.start_ms);
        EXPECT_EQ(effect->warmup_time, 50.0f);
        EXPECT_EQ(editor->playing_effect_index, index);
        EXPECT_EQ(editor->autoplay_elapsed, 0);
        EXPECT_EQ(editor->autoplay_clock, 0.0f);
        EXPECT_EQ(editor->refresh_once, c.refresh_once);
        gmr_UpdateStage(editor->preview_stage, 0.0);
        EXPECT_NEAR(Age(), c.expected_age, step + 0.01f);
        EXPECT_EQ(ActiveEffects(), 1u);
    }

    // A stale selection restarts nothing.
    Simulate(100.0f);
    const float age = Age();
    StaleItem stale;
    editor->selected_effect = stale.get();
    editor->RestartPreviewEffect(0.0f);
    EXPECT_EQ(editor->selected_effect, nullptr);
    EXPECT_EQ(Age(), age);
}

TEST_F(PreviewControlTest, RunningStatesOfTheSelectedItems)
{
    EXPECT_EQ(editor->FindPreviewEmitterState(emitter), nullptr) << "an empty stage";
    PlayEmitter(100.0f);
    EXPECT_EQ(editor->FindPreviewEmitterState(emitter), RunningState(emitter));
    ASSERT_NE(editor->FindPreviewEmitterState(emitter), nullptr);
    const gmr_ribbon_emitter_state *trail = editor->FindPreviewRibbonEmitterState(ribbon);
    ASSERT_NE(trail, nullptr);
    EXPECT_EQ(trail->descriptor, ribbon);
    EXPECT_EQ(editor->FindPreviewRibbonEmitterState(second->children.data[0]), nullptr) << "not playing";
    StaleItem stale;
    EXPECT_EQ(editor->FindPreviewEmitterState(stale.get()), nullptr);
}

TEST_F(PreviewControlTest, PreviewTimeOfAMissingEffectIsZero)
{
    PlayEmitter(200.0f);
    EXPECT_GT(editor->PreviewEffectTime(), 150.0f);
    editor->playing_effect_index = 7;
    EXPECT_EQ(editor->PreviewEffectTime(), 0.0f);
    editor->playing_effect_index = 0xFFFFFFFFu;
    EXPECT_EQ(editor->PreviewEffectTime(), 0.0f);
}

// Modes 0 to 2 refresh in place; 3 restarts; 4 restarts a single-shot emitter or a paused preview
// and refreshes otherwise. A restart goes to the simulated time with resimulation on, else to 0.
TEST_F(PreviewControlTest, AfterEditModes)
{
    struct Case {
        int32_t mode;
        bool single, paused, resimulate;
        bool restarts;
        int32_t refresh_frames;
    };
    const Case cases[] = {
        {0, false, false, false, false, 9}, {1, false, false, false, false, 0}, {1, false, true, false, false, 3},
        {2, true, false, false, false, 9},  {3, false, false, false, true, 9},  {3, false, false, true, true, 9},
        {4, false, false, false, false, 9}, {4, true, false, false, true, 9},   {4, false, true, false, true, 9},
        {4, false, true, true, true, 9},    {7, true, true, false, false, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.single ? " single" : "") << (c.paused ? " paused" : "")
                                        << (c.resimulate ? " resimulated" : ""));
        editor->resimulate_on_edit = false;
        editor->preview_paused = false;
        PlayEmitter(600.0f);
        const float before = Age();
        ASSERT_GT(before, 500.0f);
        if (c.single) emitter->state_flags |= gmr_state_single;
        else emitter->state_flags &= ~(uint32_t)gmr_state_single;
        editor->preview_paused = c.paused;
        editor->resimulate_on_edit = c.resimulate;
        editor->refresh_frames = 9;
        editor->UpdatePreviewAfterEdit(c.mode);
        EXPECT_EQ(editor->refresh_frames, c.refresh_frames);
        EXPECT_EQ(Age() < before, c.restarts);
        if (c.restarts) {
            gmr_UpdateStage(editor->preview_stage, 0.0);
            EXPECT_NEAR(Age(), c.resimulate ? before - editor->ms_per_update : 0.0f, editor->ms_per_update + 0.01f);
        }
    }
    emitter->state_flags &= ~(uint32_t)gmr_state_single;
}

// An edit that keeps the particle layout goes into the running state at once: flags, angle
// offsets and the library's control word, with the run's own bits kept.
TEST_F(PreviewControlTest, RefreshCopiesAnEditIntoTheRunningState)
{
    PlayEmitter(300.0f);
    gmr_emitter_state *state = RunningState(emitter);
    ASSERT_NE(state, nullptr);
    state->control_flags |= gmr_emitter_run_expiring | gmr_emitter_run_single_done;
    const float age = Age();

    emitter->angle_offset = 45.0f;
    emitter->angle_offset_yaw = 10.0f;
    gmr_GetEmitterMotionProperties(emitter)->end_behaviour = 1;
    emitter->property_flags |= gmr_property_edge_traversal;
    gmr_GetEmitterProperties(emitter)->emission_type = gmr_emission_line;
    editor->RefreshPreviewEmitter(emitter, true);

    state = RunningState(emitter);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(Age(), age) << "no restart";
    EXPECT_EQ(state->angle_offset, 45.0f);
    EXPECT_EQ(state->angle_offset_yaw, 10.0f);
    EXPECT_EQ(state->property_flags, emitter->property_flags);
    EXPECT_EQ(state->emitter_state_flags, emitter->emitter_state_flags);
    EXPECT_TRUE(state->control_flags & gmr_control_end_kill);
    EXPECT_TRUE(state->control_flags & gmr_control_line_traversal);
    EXPECT_TRUE(state->control_flags & gmr_emitter_run_expiring);
    EXPECT_TRUE(state->control_flags & gmr_emitter_run_single_done);
    EXPECT_TRUE(state->state_flags & gmr_state_relative_position) << "a traversed line places relative to the emitter";
    Simulate(100.0f);
}

// A change of the particle arrays cannot go into a running state: the effect restarts, at 0
// without resimulation, else at the simulated time with the same seed.
TEST_F(PreviewControlTest, LayoutChangeRestartsTheEffect)
{
    struct Case {
        uint32_t algorithm; // the noise force added
        bool resimulate;
    };
    const Case cases[] = {{1, false}, {2, true}, {3, false}, {4, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.algorithm);
        gmr_ClearEmitterForces(emitter);
        gmr_UpdateEmitterStateFlags(emitter);
        editor->resimulate_on_edit = c.resimulate;
        PlayEmitter(500.0f);
        const float before = Age();
        const uint32_t old_flags = RunningState(emitter)->emitter_state_flags;

        gmr_emitter_force *force = gmr_AddEmitterForce(emitter, gmr_force_noise);
        ASSERT_NE(force, nullptr);
        force->flags |= 1;
        force->algorithm = c.algorithm;
        editor->RefreshPreviewEmitter(emitter, !c.resimulate);

        gmr_emitter_state *state = RunningState(emitter);
        ASSERT_NE(state, nullptr);
        EXPECT_NE(state->emitter_state_flags, old_flags);
        EXPECT_EQ(state->emitter_state_flags, emitter->emitter_state_flags) << "the new state was made for the new layout";
        gmr_UpdateStage(editor->preview_stage, 0.0);
        EXPECT_NEAR(Age(), c.resimulate ? before - editor->ms_per_update : 0.0f, editor->ms_per_update + 0.01f);
        Simulate(100.0f);
        EXPECT_GT(gmr_GetParticleCount(editor->preview_stage), 0u);
    }
    gmr_ClearEmitterForces(emitter);
}

// The running control word is the library's: a refresh and a restart give the same word. Each row
// is one bit of the table of bits; `described` is what that table asks where it differs from the
// library, which holds.
TEST_F(PreviewControlTest, ControlWordIsTheLibrarys)
{
    struct Setup {
        uint32_t property_flags, state_flags, emission, angle, end, billboard, single_shot_limit;
        float rotation_range, rotation_pitch;
    };
    struct Row {
        const char *name;
        uint32_t bit;
        Setup setup;
        bool expected;
        int described; // -1: as expected; else the table's answer
    };
    const uint32_t wrap = gmr_property_wrap_single_sprite, edge = gmr_property_edge_traversal;
    const uint32_t single = gmr_state_single, play_once = gmr_state_image_play_once;
    const Row rows[] = {
        {"wrap single sprite", 0x40000000, {wrap, single, 0, 0, 2, 0, 0, 0}, true, -1},
        {"wrap with a shot limit", 0x40000000, {wrap, single, 0, 0, 2, 0, 3, 0}, false, -1},
        // The table clears it again once a sprite-data recording has run (stage flag 2); the
        // library's word is the emitter's alone.
        {"single", 0x100, {0, single, 0, 0, 2, 0, 0, 0}, true, -1},
        {"no edge traversal", 0x200, {0, 0, 0, 0, 2, 0, 0, 0}, true, -1},
        // The table also sets it for a traversing emitter that plays its image once.
        {"edge traversal, play once", 0x200, {edge, play_once, 0, 0, 2, 0, 0, 0}, false, 1},
        {"free angle", 0x1000, {0, 0, 0, 0, 2, 0, 0, 0}, true, -1},
        {"relative angle", 0x1000, {gmr_property_relative_angle, 0, 0, 0, 2, 0, 0, 0}, false, -1},
        {"align to roll", 0x200000, {0, 0, 0, 1, 2, 0, 0, 0}, true, -1},
        // The table asks for angle setting 1 alone.
        {"angle setting 3", 0x200000, {0, 0, 0, 3, 2, 0, 0, 0}, true, 0},
        {"edge traversal on a line", 0x2000, {edge, 0, gmr_emission_line, 0, 2, 0, 0, 0}, true, -1},
        {"edge traversal on an area", 0x2000, {edge, 0, gmr_emission_area, 0, 2, 0, 0, 0}, false, -1},
        {"end loops", 0x8000, {0, 0, 0, 0, 0, 0, 0, 0}, true, -1},
        {"end kills", 0x10000, {0, 0, 0, 0, 1, 0, 0, 0}, true, -1},
        {"line traversal", 0x40000, {edge, 0, gmr_emission_line, 0, 1, 0, 0, 0}, true, -1},
        {"line traversal, end 2", 0x40000, {edge, 0, gmr_emission_line, 0, 2, 0, 0, 0}, false, -1},
        {"3D billboard", 0x1000000, {0, 0, 0, 0, 2, 3, 0, 0}, true, -1},
        {"flat billboard", 0x1000000, {0, 0, 0, 0, 2, 2, 0, 0}, false, -1},
        {"path emission", 0x2000000, {0, 0, gmr_emission_path, 0, 2, 0, 0, 0}, true, -1},
        {"path rotation", 0x8000000, {0, 0, gmr_emission_path, 0, 2, 0, 0, 30.0f}, true, -1},
        // The table also counts a path turned by pitch or yaw alone.
        // A bit the table does not list: the library marks sizes kept over the particle's life.
        {"lifetime uniform size", 0x20, {gmr_property_lifetime_uniform_size, 0, 0, 0, 2, 0, 0, 0}, true, 0},
        {"path pitch alone", 0x8000000, {0, 0, gmr_emission_path, 0, 2, 0, 0, 0.0f, 15.0f}, false, 1},
    };
    emitter->path_index = gmr_AddEmitterPath(library);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        emitter->property_flags = row.setup.property_flags;
        emitter->state_flags = (emitter->state_flags & gmr_state_enabled) | row.setup.state_flags;
        gmr_GetEmitterProperties(emitter)->emission_type = row.setup.emission;
        gmr_GetEmitterProperties(emitter)->single_shot_limit = row.setup.single_shot_limit;
        gmr_GetEmitterMotionProperties(emitter)->angle_setting = row.setup.angle;
        gmr_GetEmitterMotionProperties(emitter)->end_behaviour = row.setup.end;
        gmr_GetEmitterSpriteProperties(emitter)->sprite_flags = row.setup.billboard;
        library->paths[emitter->path_index].path_rotation_range = row.setup.rotation_range;
        library->paths[emitter->path_index].path_rotation_pitch = row.setup.rotation_pitch;

        gmr_UpdateEmitterControlFlags(emitter);
        EXPECT_EQ((emitter->control_flags & row.bit) != 0, row.expected) << "the library's word";
        if (row.described >= 0) {
            EXPECT_NE(row.described != 0, row.expected) << "a row that differs says so";
        }

        // A Path emitter without nodes does not run: its word is read from the descriptor alone.
        if (row.setup.emission == gmr_emission_path) continue;
        editor->SelectEffectItem(emitter, effect);
        gmr_emitter_state *state = RunningState(emitter);
        ASSERT_NE(state, nullptr);
        const uint32_t restarted = state->control_flags & 0x7FFFFF7Fu;
        editor->RefreshPreviewEmitter(emitter, true);
        state = RunningState(emitter);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->control_flags & 0x7FFFFF7Fu, restarted) << "a refresh and a restart agree";
        EXPECT_EQ((state->control_flags & row.bit) != 0, row.expected);
    }
}

TEST_F(PreviewControlTest, PausedRefreshShowsTheEdit)
{
    static int handed_over;
    handed_over = 0;
    test_seams.render_particles = [](gmr_editor::Editor &) { handed_over += 1; };
    PlayEmitter(300.0f);
    editor->preview_paused = true;
    const float age = Age();
    editor->UpdatePreviewAfterEdit(0);
    EXPECT_EQ(handed_over, 1);
    EXPECT_EQ(Age(), age);
    editor->preview_paused = false;
    editor->UpdatePreviewAfterEdit(0);
    EXPECT_EQ(handed_over, 1);
}

// A deleted emitter drops out of the selection at the next edit, with its edit state; the
// refresh falls through to the ribbon or does nothing.
TEST_F(PreviewControlTest, EditAfterTheSelectedEmitterWasDeleted)
{
    PlayEmitter(300.0f);
    StaleItem stale;
    editor->selected_emitter = stale.get();
    const float age = Age();
    editor->UpdatePreviewAfterEdit(4);
    EXPECT_EQ(editor->selected_emitter, nullptr);
    EXPECT_EQ(editor->selected_edit_state, nullptr);
    EXPECT_EQ(Age(), age);
}

TEST_F(PreviewControlTest, PropertyEditHookTriggers)
{
    ImGui::NewFrame();
    PlayEmitter(100.0f);
    struct Case {
        int32_t trigger;
        bool result;
    };
    // Nothing was edited this frame: only trigger 2 goes on.
    const Case cases[] = {{0, false}, {1, false}, {2, true}, {3, false}, {-1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.trigger);
        library->modified = 0;
        editor->library_tab_title.set("");
        EXPECT_EQ(editor->OnPropertyEdited(0, c.trigger, nullptr), c.result);
        EXPECT_EQ(library->modified, c.result ? 1 : 0);
        EXPECT_STREQ(editor->library_tab_title.c_str(), c.result ? "Unsaved Effect Library###effect_library_tab" : "");
    }
    ImGui::EndFrame();
}

TEST_F(PreviewControlTest, GraphEditRefreshesLifeAndGpuGraphs)
{
    PlayEmitter(200.0f);
    gmr_graph *life = EmitterGraph(emitter, gmr_graph_base_life);
    SetGraph(life, 15.0f);
    editor->gpu_graph_upload_flags[0] = editor->gpu_graph_upload_flags[1] = 0;
    editor->UpdatePreviewAfterGraphEdit(life);
    EXPECT_EQ(editor->gpu_graph_upload_flags[0], 1);
    EXPECT_EQ(editor->gpu_graph_upload_flags[1], 1);
    EXPECT_LT(emitter->max_life, 1000.0f) << "the emitter's longest life follows the graph";
    EXPECT_EQ(RunningState(emitter)->max_life, emitter->max_life);
    editor->UpdatePreviewAfterGraphEdit(nullptr);
}

// An effect has finished once its particles are gone, every emitter has started, more than a
// second has passed and its continuous emitters' spawning time is over.
TEST_F(PreviewControlTest, FinishedEffects)
{
    EXPECT_FALSE(gmr_editor::HasEffectFinished(editor->preview_stage, 0)) << "nothing on the stage";
    PlayShortEffect(200.0f);
    Simulate(500.0f);
    EXPECT_FALSE(gmr_editor::HasEffectFinished(editor->preview_stage, editor->playing_effect_index)) << "a second not passed";
    Simulate(700.0f);
    EXPECT_TRUE(gmr_editor::HasEffectFinished(editor->preview_stage, editor->playing_effect_index));
    EXPECT_FALSE(gmr_editor::HasEffectFinished(editor->preview_stage, editor->playing_effect_index + 5));

    ASSERT_TRUE(editor->SelectEffect(effect));
    Simulate(1500.0f);
    EXPECT_FALSE(gmr_editor::HasEffectFinished(editor->preview_stage, editor->playing_effect_index)) << "it keeps spawning";
}

// Autoplay restarts a finished effect (-1) or every n seconds; with resimulation the timeline
// loops at the effect's end, at n seconds or at 5 s for an endless effect, and at the end bookmark.
TEST_F(PreviewControlTest, RestartRules)
{
    struct Case {
        const char *name;
        int32_t autoplay;
        bool resimulate;
        float preview_time, loop_start, loop_end;
        float clock; // ms on the autoplay clock
        int32_t elapsed_before;
        bool restarts;
        int32_t elapsed_after;
    };
    const Case cases[] = {
        {"never", 0, false, 0, 0, 0, 999, 0, false, 0},
        {"a second passes", 3, false, 0, 0, 0, 1000, 0, false, 1},
        {"every three seconds", 3, false, 0, 0, 0, 1000, 2, true, 0},
        {"endless, resimulated, under 5 s", 0, true, 4900, 0, 0, 0, 0, false, 0},
        {"endless, resimulated, past 5 s", 0, true, 5100, 0, 0, 0, 0, true, 0},
        {"resimulated past 2 s of autoplay", 2, true, 2100, 0, 0, 0, 0, true, 0},
        {"past the end bookmark", 0, true, 900, 300, 800, 0, 0, true, 0},
        {"end bookmark without resimulation", 0, false, 900, 300, 800, 0, 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor->resimulate_on_edit = false;
        ASSERT_TRUE(editor->SelectEffect(effect));
        Simulate(1200.0f);
        const float before = Age();
        gmr_editor::ItemEditorState *state = StateOf(effect);
        state->loop_start_time = c.loop_start;
        state->loop_end_time = c.loop_end;
        editor->autoplay_seconds = c.autoplay;
        editor->resimulate_on_edit = c.resimulate;
        editor->preview_time = c.preview_time;
        editor->autoplay_clock = c.clock;
        editor->autoplay_elapsed = c.elapsed_before;
        editor->trail_mode_timeout = 2;
        editor->ApplyPreviewRestartRules();
        EXPECT_EQ(Age() < before, c.restarts);
        EXPECT_EQ(editor->autoplay_elapsed, c.elapsed_after);
        EXPECT_EQ(editor->trail_mode_timeout, c.clock >= 1000 ? 1 : 2);
        if (c.restarts && c.resimulate) {
            gmr_UpdateStage(editor->preview_stage, 0.0);
            EXPECT_NEAR(Age(), std::max(0.0f, c.loop_start - editor->ms_per_update), editor->ms_per_update + 0.01f);
        }
    }
}

// The main loop applies the rules while the preview plays: a finished effect with autoplay -1
// starts again within the frame.
TEST_F(PreviewControlTest, MainLoopRestartsAFinishedEffect)
{
    PlayShortEffect(100.0f);
    editor->first_row_selected = true;
    editor->autoplay_seconds = -1;
    float oldest = 0.0f;
    bool restarted = false;
    for (int i = 0; i < 150 && !restarted; ++i) {
        Frame(16667);
        const float age = Age();
        restarted = age < oldest;
        oldest = std::max(oldest, age);
    }
    EXPECT_TRUE(restarted);
    EXPECT_GT(oldest, 1000.0f);
}

// Edits reach a stage whose update is running on its own thread: the guard waits for it.
TEST_F(PreviewControlTest, EditingWhileTheStageUpdates)
{
    PlayEmitter(100.0f);
    for (int i = 0; i < 40; ++i) {
        gmr_UpdateStage(editor->preview_stage, editor->ms_per_update);
        emitter->angle_offset = (float)i;
        editor->UpdatePreviewAfterEdit(i % 5 == 4 ? 3 : 0);
    }
    gmr_WaitForStage(editor->preview_stage);
    EXPECT_EQ(RunningState(emitter)->angle_offset, 39.0f);
}

} // namespace

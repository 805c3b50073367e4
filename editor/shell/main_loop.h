// The editor's frame loop: one iteration per displayed frame. The frame time drives the editor's
// own clocks, the camera keys and the variable-step preview; the fixed-step timer decides how many
// update steps are due, and each due step draws the whole interface once.
//
// The loop reads time through a clock it is given, so tests and benchmarks step it on a clock of
// their own; the fixed-step timer is ticked with the same readings.
#pragma once

#include <cstdint>

namespace gmr_editor {

struct Editor;

// The Export window's frame step while it plays: 60 frames a second (the float 16666.666015625).
inline constexpr float kExportFrameStepUs = 16666.666f;
inline constexpr uint64_t kFramesPerSecondWindowUs = 1000000;
// The preview clock starts again from 0 past 2^32 seconds.
inline constexpr float kPreviewClockWrap = 4294967296.0f;

// A microsecond clock; a null `now` reads the renderer's monotonic clock.
struct LoopClock {
    int64_t (*now)(void *user) = nullptr;
    void *user = nullptr;
    int64_t Read() const;
};

// What one iteration did, for tests, the benchmark and the debug values.
struct FrameRecord {
    bool begun = false;             // the renderer began a frame
    uint32_t update_steps = 0;      // interface passes run
    uint32_t preview_advances = 0;  // gmr_UpdateStage calls on the preview stage
    double preview_advance_ms = 0;  // their summed length
    int64_t preview_advance_us = 0; // time spent in them, by the renderer's clock
};

// The locals the loop keeps across iterations.
struct MainLoopState {
    LoopClock clock;
    int64_t last_reading = 0;
    uint64_t second_accumulator = 0; // microseconds towards the next frames-per-second figure
    uint32_t frame_counter = 0;
    FrameRecord frame;
};

// Takes the first clock reading and puts the fixed-step timer on the loop's clock.
void BeginMainLoop(Editor &editor, MainLoopState &state, LoopClock clock = {});
// One displayed frame. False once the main window should close (tested after the frame).
bool RunMainLoopIteration(Editor &editor, MainLoopState &state);

// Counts a step of `ms` the editor gave a stage: one more in `steps`, and `ms` in `step_ms`. A step
// of no time keeps the sprites' links into the step before; it is the same step again, not counted.
void CountStageStep(uint64_t &steps, double &step_ms, double ms);

// The pieces of an iteration, for tests that run them without a renderer frame.
// Reads the clock and advances the frame-time clocks; returns the frame time in µs.
float AdvanceFrameClocks(Editor &editor, MainLoopState &state);
// The preview's step and sprite hand-over of a frame of `frame_ms`: the variable-step mode steps
// the stage here; the fixed modes hand over what this frame's update steps stepped.
void HandParticlesOver(Editor &editor, MainLoopState &state, float frame_ms);
// What a frame does to the preview without the interface's update steps: the fixed-step timer
// ticked at the loop's last reading, in the fixed modes the whole backlog of due steps as one stage
// step and every due step consumed, then the hand-over. For drawing the preview alone.
void AdvancePreviewAlone(Editor &editor, MainLoopState &state, float frame_ms);
// Everything between the renderer's begin and end of frame.
void RunFrameBody(Editor &editor, MainLoopState &state, float frame_us);

} // namespace gmr_editor

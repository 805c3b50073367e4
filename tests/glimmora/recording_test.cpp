// Sprite-data recording on a real stage: frame counts of the two passes, automatic length, loop
// overrun, frame offset, frame rates, the recording lock against gmr_UpdateStage on another
// thread, progress codes, and the stage and memory left behind.

#include "spawn_fixture.h"
#include "gmr_recording_internal.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

// What the effect's per-step callback saw, update by update, on the recording thread.
struct StepLog {
    // Progress code at each update, or -1 when the test gave no word to read.
    std::vector<int> progress;
    std::vector<uint32_t> run_flags;
    std::vector<uint32_t> stage_flags;
    std::vector<uint32_t> lock_owner;
    std::vector<uint32_t> thread;
    // Points at the int the recording reports into; the test that sets it must keep that int alive
    // until the recording ends.
    int* progress_word = nullptr;
    // Set to pause the recording at one update until the main thread has had its turn.
    uint32_t pause_at = gmr_INVALID;
    // Handshake of the pause: the recording thread sets paused and spins until the main thread
    // sets resume. A test that sets pause_at must also set resume, or the recording never ends.
    std::atomic<int> paused{0};
    std::atomic<int> resume{0};
};
// LogStep receives only a stage and an index, so it finds its log here. Null turns logging off.
StepLog* g_log = nullptr;

// Runs inside each update of a recording and adds one entry to every vector, so index i means the
// same update in all of them. Both passes land in one log, the counting pass first.
void LogStep(gmr_stage* stage, uint32_t effect)
{
    if (!g_log) return;
    g_log->progress.push_back(g_log->progress_word ? std::atomic_ref<int>(*g_log->progress_word).load() : -1);
    g_log->run_flags.push_back(stage->effect_states.data[effect].run_flags);
    g_log->stage_flags.push_back(stage->flags);
    g_log->lock_owner.push_back(stage->lock_owner);
    g_log->thread.push_back(gmr__current_thread_id());
    // The entry is already pushed, so the size is the number of the current update counted from
    // one: pause_at = 5 stops inside the fifth.
    if (g_log->progress.size() == g_log->pause_at) {
        // This store makes the recording thread's earlier writes visible to a thread that sees
        // paused become 1, which lets that thread read plain stage fields.
        g_log->paused.store(1);
        while (!g_log->resume.load()) std::this_thread::yield();
    }
}

// Fixture with one emitter and one stage. Tests adjust the settings, call Record and look at the
// library's record or at one of their own.
class Recording : public SpawnTest
{
protected:
    void SetUp() override
    {
        SpawnTest::SetUp();
        Graph(gmr_graph_base_amount, 600.0f); // ten a frame at 60 per second
        Graph(gmr_graph_base_life, 100.0f);   // six frames
        gmr_UpdateEmitterStateFlags(emitter);
        gmr_UpdateEmitterMaxLife(emitter);
        gmr_CompileEffectOvertimeGraphs(effect, 1);
        // About 60 particles are alive at once, ten a frame for six frames, so 1024 leaves ample
        // room. The setup has to be filled in before MakeStage uses it.
        setup.max_particles = 1024;
        stage = MakeStage();
        Settings()->sprite_data_frames = 12;
    }
    void TearDown() override
    {
        // A StepLog is a local of the test body and is gone by now, so the pointer is dropped
        // before the base class tears down.
        g_log = nullptr;
        SpawnTest::TearDown();
    }

    gmr_sprite_data_settings* Settings() { return &library->sprite_data_settings.data[effect->sprite_data_settings]; }
    // Null until something has been recorded into the library for this effect.
    gmr_sprite_data* Stored() { return library->sprite_data.get_by_name(effect->path.c_str()); }

    // Returns the last progress code written; -1 means that none was. A null target records into
    // the library's entry for the effect, any other target stays the caller's to free.
    int Record(float frame_rate = 60.0f, gmr_sprite_data* target = nullptr)
    {
        int progress = -1;
        gmr__record_sprite_data(stage, effect, Settings(), target, frame_rate, gmr_vec3{0, 0, 10}, &progress);
        return progress;
    }

    // After a recording the stage must hold no lock, owner, recording flags or running effect, and
    // the uid buffers of both sprite buffers and all four layers must be released.
    void ExpectStageGivenBack()
    {
        EXPECT_EQ(stage->flags & (gmr_stage_recording_lock | gmr_stage_loop_recording | gmr_stage_flag_bit1 | gmr_stage_uid_buffers), 0u);
        EXPECT_EQ(stage->lock_owner, 0u);
        EXPECT_EQ(stage->effect_lists[stage->current_effect_list].size(), 0u);
        for (uint32_t b = 0; b < 2; ++b)
            for (uint32_t layer = 0; layer < 4; ++layer) EXPECT_EQ(stage->sprite_uid_buffers[b][layer].data, nullptr);
    }

    // The frame table's totals run over frames and layers without gaps.
    static void ExpectRunningTotals(const gmr_sprite_data_info& info)
    {
        // With 10 sprites in frame 0 and 20 in frame 1, first_sprite must read 0 and then 10, and
        // the total 30. Inside a frame each layer starts where the one before it ends.
        uint32_t running = 0;
        for (uint32_t f = 0; f < info.frame_count; ++f) {
            const gmr_sprite_data_frame& frame = info.frames.data[f];
            EXPECT_EQ(frame.first_sprite, running);
            uint32_t sum = 0;
            for (uint32_t layer = 0; layer < 4; ++layer) {
                EXPECT_EQ(frame.layer_first[layer], running + sum);
                sum += frame.layer_count[layer];
            }
            EXPECT_EQ(frame.sprite_count, sum);
            running += sum;
        }
        EXPECT_EQ(info.sprite_count, running);
        // A sprite row counts as 48 bytes, so 30 sprites give 1440.
        EXPECT_EQ(info.sprite_bytes, running * 48u);
    }

    // Copies the counts out, so they can be compared after a later recording has replaced the
    // library's record.
    static std::vector<uint32_t> FrameCounts(const gmr_sprite_data* data)
    {
        std::vector<uint32_t> counts;
        for (uint32_t f = 0; f < data->real_info.frame_count; ++f) counts.push_back(data->real_info.frames.data[f].sprite_count);
        return counts;
    }

    // Hooks LogStep into the effect through its user value. Call it before recording, and keep the
    // log alive until the recording is over.
    void LogSteps(StepLog* log)
    {
        g_log = log;
        effect->user_value = (uint64_t)(uintptr_t)&LogStep;
    }

    gmr_stage* stage = nullptr;
};

} // namespace

TEST_F(Recording, FixedLengthRecordsTheFramesAskedAndGivesTheStageBack)
{
    // Record passes a camera at z = 10, so the check for z = 3 at the end tells a restored camera
    // from one left by the recording.
    stage->camera_position = gmr_vec3{1, 2, 3};
    EXPECT_EQ(Record(), gmr_sprite_data_progress_baking) << "without compression the code stays at 1";
    const gmr_sprite_data* data = Stored();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->real_info.frame_count, 12u);
    // Twelve frames of 16.67 ms make 200 ms.
    EXPECT_FLOAT_EQ(data->real_info.animation_length, 12.0f * 1000.0f / 60.0f);
    ExpectRunningTotals(data->real_info);
    EXPECT_GT(data->real_info.frames.data[0].sprite_count, 0u) << "frame 0 is the first update with sprites";
    // The crowd grows for about six frames until deaths balance births, so the last frame holds
    // more than the first.
    EXPECT_GT(data->real_info.frames.data[11].sprite_count, data->real_info.frames.data[0].sprite_count);
    EXPECT_EQ(data->real_sprites.current_size, data->real_info.sprite_count);
    for (uint32_t i = 0; i < data->real_info.sprite_count; ++i) ASSERT_EQ(data->real_sprite_arrays.weights[i], 1.0f);

    // Uncompressed playback reads the real rows through a table of its own.
    EXPECT_EQ(data->compressed_sprites.data, data->real_sprites.data);
    EXPECT_EQ(data->compressed_info.frame_count, 12u);
    EXPECT_NE(data->compressed_info.frames.data, data->real_info.frames.data);
    EXPECT_EQ(Settings()->sprite_data_frames, 12u);
    EXPECT_EQ(Settings()->sprite_data_compressed_frames, 12u);
    EXPECT_FLOAT_EQ(Settings()->sprite_data_end_time, data->real_info.animation_length);
    EXPECT_EQ(data->playback_speed, 1.0f);

    ExpectStageGivenBack();
    EXPECT_EQ(stage->camera_position.z, 3.0f) << "the host's camera comes back";
}

TEST_F(Recording, LeadingEmptyUpdatesAndTheFrameOffsetAreNotStored)
{
    // 100 ms is about six updates at 60 frames a second, and none of them may use up one of the
    // twelve stored frames.
    emitter->delay_spawning = 100.0f;
    Record();
    const std::vector<uint32_t> delayed = FrameCounts(Stored());
    ASSERT_EQ(delayed.size(), 12u);
    EXPECT_GT(delayed[0], 0u) << "updates before the first sprite are run but not recorded";

    emitter->delay_spawning = 0.0f;
    Settings()->sprite_data_frame_offset = 4;
    Record();
    const gmr_sprite_data* data = Stored();
    ASSERT_EQ(data->real_info.frame_count, 12u);
    const gmr_sprite_data_frame& first = data->real_info.frames.data[0];
    ASSERT_GT(first.sprite_count, 0u);
    // The particles were already alive in the skipped updates, but those frames have no rows, so a
    // link to them would name nothing.
    for (uint32_t i = first.first_sprite; i < first.first_sprite + first.sprite_count; ++i)
        EXPECT_EQ(*gmr__captured_index(data->real_sprite_arrays.sprites, i), gmr_INVALID) << "the first stored frame has no links";
}

TEST_F(Recording, AutomaticLengthEndsAtTheFirstEmptyUpdateOfAFiniteEffect)
{
    // One burst of single particles that live once: a finite effect.
    emitter->state_flags |= gmr_state_single;
    Properties()->spawn_amount = 5;
    Properties()->single_shot_limit = 1;
    gmr_UpdateEmitterStateFlags(emitter);
    ASSERT_TRUE(gmr_IsFiniteEffect(effect));
    // 500 is far more than the burst needs, so a shorter result shows that the effect's end set
    // the length.
    Settings()->sprite_data_frames = 500;
    Settings()->sprite_data_flags = 0x10;
    Record();
    const std::vector<uint32_t> counts = FrameCounts(Stored());
    ASSERT_GE(counts.size(), 2u);
    ASSERT_LT(counts.size(), 500u);
    EXPECT_EQ(counts.back(), 0u) << "the empty frame that ended the recording is kept";
    // The bound f + 1 < size leaves out the last frame, the one that is meant to be empty.
    for (size_t f = 0; f + 1 < counts.size(); ++f) EXPECT_GT(counts[f], 0u) << f;
    // The length found is written back over the 500 asked for.
    EXPECT_EQ(Settings()->sprite_data_frames, (uint32_t)counts.size());

    // With the loop bit the length is the one asked for.
    Settings()->sprite_data_frames = 9;
    Settings()->sprite_data_flags = 0x11;
    Record();
    EXPECT_EQ(Stored()->real_info.frame_count, 9u);
    ExpectStageGivenBack();
}

TEST_F(Recording, LoopOverrunMergesIntoTheFirstFramesAndStopsSpawning)
{
    // A run without the loop bit gives the counts to compare against.
    Settings()->sprite_data_frames = 10;
    Record();
    const std::vector<uint32_t> straight = FrameCounts(Stored());

    StepLog log;
    LogSteps(&log);
    Settings()->sprite_data_frames = 10;
    Settings()->sprite_data_flags = 0x1;
    Settings()->sprite_data_extra_frames_count = 3;
    Record();
    const std::vector<uint32_t> looped = FrameCounts(Stored());
    ASSERT_EQ(looped.size(), 10u);
    EXPECT_GT(looped[0], straight[0]) << "the overrun's sprites join frame 0";
    // The overrun takes three spawning updates and about six more for the last particles to die.
    // These nine updates fall on frames 0 to 8, so frame 9 keeps its count.
    EXPECT_EQ(looped[9], straight[9]) << "the overrun ended before reaching the last frame";

    // Both passes ran the same updates: ten frames, three overrun updates that still spawn, then
    // stop-spawning updates until the particles are gone.
    ASSERT_EQ(log.run_flags.size() % 2, 0u);
    // The log holds the counting pass followed by the capture pass. Both must take the same
    // updates, since the tables of the second are sized by the first, so entry i pairs with entry
    // pass + i.
    const size_t pass = log.run_flags.size() / 2;
    ASSERT_GT(pass, 13u);
    for (size_t i = 0; i < pass; ++i) {
        const bool stopping = (log.run_flags[i] & gmr_effect_run_stop_spawning) != 0;
        // Indices 0 to 9 are the asked frames and 10 to 12 the spawning overrun, so index 13 is
        // the first that must be stopping.
        EXPECT_EQ(stopping, i >= 13) << i;
        EXPECT_EQ(log.run_flags[i], log.run_flags[pass + i]) << i;
        EXPECT_NE(log.stage_flags[i] & gmr_stage_loop_recording, 0u);
    }
    EXPECT_LT(pass, 13u + 12u) << "particles of 100 ms are gone within about six frames";
    ExpectStageGivenBack();
}

// The settings' rate is held to 30 to 240. A positive finite argument sets the frame length;
// otherwise the clamped rate does.
TEST_F(Recording, FrameRatesAreClampedInTheSettingsButTheArgumentSetsTheFrameLength)
{
    const struct {
        float settings_rate, argument, stored_rate, frame_length;
    } cases[] = {
        {20.0f, 50.0f, 30.0f, 20.0f},
        {500.0f, 50.0f, 240.0f, 20.0f},
        {60.0f, 0.0f, 60.0f, 1000.0f / 60.0f},          // no frame rate: the settings' rate
        {500.0f, -5.0f, 240.0f, 1000.0f / 240.0f},      // nor a negative one
        {20.0f, std::numeric_limits<float>::quiet_NaN(), 30.0f, 1000.0f / 30.0f},
        {20.0f, std::numeric_limits<float>::infinity(), 30.0f, 1000.0f / 30.0f},
    };
    // For {500, -5} the stored rate is 240 and the argument is passed over, so four frames last 4
    // * 1000 / 240 = 16.67 ms. The rate and the frame count are set for each case because a
    // recording writes to the settings.
    for (const auto& c : cases) {
        Settings()->sprite_data_recording_frame_rate = c.settings_rate;
        Settings()->sprite_data_frames = 4;
        Record(c.argument);
        EXPECT_EQ(Settings()->sprite_data_recording_frame_rate, c.stored_rate) << c.settings_rate << " " << c.argument;
        EXPECT_FLOAT_EQ(Stored()->real_info.animation_length, 4.0f * c.frame_length) << c.settings_rate << " " << c.argument;
    }
}

TEST_F(Recording, AnEffectThatShowsNothingLeavesEmptyTablesAndAnUnlockedStage)
{
    Graph(gmr_graph_base_amount, 0.0f);
    gmr_sprite_data data = {};
    // The code still ends at 1 with nothing to store, so a host waiting on it is not left at the
    // counting code.
    EXPECT_EQ(Record(60.0f, &data), gmr_sprite_data_progress_baking);
    EXPECT_EQ(data.real_info.frame_count, 0u);
    EXPECT_EQ(data.real_info.sprite_count, 0u);
    EXPECT_EQ(data.real_sprites.data, nullptr);
    EXPECT_EQ(data.compressed_info.frame_count, 0u);
    EXPECT_EQ(Stored(), nullptr) << "a caller's record leaves the library's map alone";
    ExpectStageGivenBack();
    gmr_FreeSpriteData(&data);
}

TEST_F(Recording, AnEffectThatStaysButNeverShowsEndsAtTheUpdateCap)
{
    // A continuous emitter whose spawning never starts keeps the effect on the stage for good:
    // the pass must end at the update cap rather than wait for a first sprite, and give the
    // stage back.
    emitter->delay_spawning = 1e12f;
    ASSERT_FALSE(gmr_IsFiniteEffect(effect));
    StepLog log;
    LogSteps(&log);
    gmr_sprite_data data = {};
    Record(60.0f, &data);
    // A capture pass would add more entries to the log, so this exact count also shows that none
    // runs when the counting pass finds no frame.
    EXPECT_EQ(log.progress.size(), (size_t)GMR_RECORDING_MAX_UPDATES) << "one pass, cut at the cap";
    EXPECT_EQ(data.real_info.frame_count, 0u);
    ExpectStageGivenBack();
    gmr_FreeSpriteData(&data);
}

TEST_F(Recording, RecordingAgainReleasesWhatTheLastRecordingMade)
{
    // Uncompressed, compressed, then uncompressed again into the same records: the leak report
    // of the teardown and AddressSanitizer see every arena released exactly once.
    gmr_sprite_data own = {};
    // A speed of 0 counts as no compression, like 1: it keeps all eight frames, while 0.5 leaves
    // four.
    const float speeds[] = {1.0f, 0.5f, 1.0f, 0.0f};
    for (float speed : speeds) {
        Settings()->sprite_data_playback_speed = speed;
        Settings()->sprite_data_frames = 8;
        Record();
        // The same settings go into a caller's record as well, so both kinds of owner pass through
        // each change between shared and separate rows.
        Record(60.0f, &own);
        EXPECT_EQ(own.compressed_info.frame_count, speed == 0.5f ? 4u : 8u) << speed;
    }
    // Recording the same effect again replaces its entry in the map and adds no second one.
    EXPECT_EQ(library->sprite_data.size(), 1u);
    gmr_FreeSpriteData(&own);
}

TEST_F(Recording, CompressionReportsItsProgressAndHalvesTheFrames)
{
    Settings()->sprite_data_frames = 16;
    Settings()->sprite_data_playback_speed = 0.5f;
    EXPECT_EQ(Record(), gmr_sprite_data_progress_done);
    const gmr_sprite_data* data = Stored();
    EXPECT_EQ(data->real_info.frame_count, 16u);
    EXPECT_EQ(data->compressed_info.frame_count, 8u);
    // The compressed table has one entry more than its eight frames.
    EXPECT_EQ(data->compressed_info.frames.size(), 9u);
    EXPECT_EQ(Settings()->sprite_data_frames, 16u);
    EXPECT_EQ(Settings()->sprite_data_compressed_frames, 8u);
    // Each compressed frame spans two real ones: 8 * 2 * 16.67 = 266.7 ms, the length of the 16
    // real frames.
    EXPECT_FLOAT_EQ(Settings()->sprite_data_end_time, 8.0f * 2.0f * 1000.0f / 60.0f);
    EXPECT_NE(data->compressed_sprites.data, data->real_sprites.data);
    ExpectRunningTotals(data->compressed_info);
    for (uint32_t i = 0; i < data->compressed_info.sprite_count; ++i) {
        // A compressed row may link only to another compressed row. The real table is longer, so
        // an index left over from it could point past the end here.
        const uint32_t link = *gmr__captured_index(data->compressed_sprite_arrays.sprites, i);
        EXPECT_TRUE(link == gmr_INVALID || link < data->compressed_info.sprite_count) << "no real index reaches playback";
    }
}

TEST_F(Recording, TheStageIsHeldFromOtherThreadsWhileRecording)
{
    StepLog log;
    int progress = -1;
    log.progress_word = &progress;
    log.pause_at = 5;
    LogSteps(&log);
    // Looked up before the thread starts, so the recorder only uses a ready pointer.
    gmr_sprite_data_settings* settings = Settings();
    std::thread recorder([&] {
        gmr__record_sprite_data(stage, effect, settings, nullptr, 60.0f, gmr_vec3{0, 0, 0}, &progress);
    });
    while (!log.paused.load()) std::this_thread::yield();
    // The recording thread waits inside its fifth update: its state is settled for us to read.
    const float time = stage->time;
    const uint32_t flags = stage->flags;
    EXPECT_NE(flags & gmr_stage_recording_lock, 0u);
    // This call has to return without waiting for the lock: the recorder is paused and is resumed
    // only further down, so a wait here would hang the test.
    gmr_UpdateStage(stage, 1000.0);
    EXPECT_EQ(stage->time, time) << "an update from another thread leaves the held stage alone";
    EXPECT_EQ(stage->flags, flags);
    log.resume.store(1);
    // The log's vectors are plain data written by the recorder, so they are read only after the
    // join.
    recorder.join();

    ASSERT_FALSE(log.thread.empty());
    const uint32_t recording_thread = log.thread[0];
    EXPECT_NE(recording_thread, gmr__current_thread_id());
    for (size_t i = 0; i < log.thread.size(); ++i) {
        EXPECT_EQ(log.lock_owner[i], recording_thread);
        EXPECT_NE(log.stage_flags[i] & gmr_stage_recording_lock, 0u);
        EXPECT_NE(log.stage_flags[i] & gmr_stage_uid_buffers, 0u);
    }
    // Progress: 0 through the counting pass, 1 through the capture pass.
    ASSERT_EQ(log.progress.size(), 24u);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(log.progress[i], gmr_sprite_data_progress_counting) << i;
        EXPECT_EQ(log.progress[12 + i], gmr_sprite_data_progress_baking) << i;
    }
    ExpectStageGivenBack();
    // The stage is the host's again.
    gmr_UpdateStage(stage, 16.0);
    // The update may run on the stage's own thread, so wait for it before reading the time.
    gmr_WaitForStage(stage);
    EXPECT_GT(stage->time, 0.0f);
}

TEST_F(Recording, AHostUpdatingTheStageMeanwhileNeitherRacesNorChangesTheRecording)
{
    // The counts of a recording with no other thread at work are the measure for both rounds
    // below.
    Record();
    const std::vector<uint32_t> alone = FrameCounts(Stored());

    // The host keeps updating the stage, inline and through its thread, while a recording takes
    // it over and gives it back: the recording waits for a running update, the host's updates
    // leave the held stage alone, and the recorded frames are those of a quiet stage.
    for (uint32_t flags : {(uint32_t)gmr_stage_synchronous, 0u}) {
        // The mode is switched while neither thread is running: first inline updates, then updates
        // through the stage's thread.
        stage->flags = (stage->flags & ~(uint32_t)gmr_stage_synchronous) | flags;
        std::atomic<bool> done{false};
        std::thread host([&] {
            while (!done.load()) {
                gmr_UpdateStage(stage, 16.0);
                gmr_WaitForStage(stage);
            }
        });
        std::thread recorder([&] { Record(); });
        // The recorder is joined before done is set, so the host keeps updating for the whole
        // recording. The results are read once both threads have ended.
        recorder.join();
        done.store(true);
        host.join();
        EXPECT_EQ(FrameCounts(Stored()), alone) << flags;
    }
}

TEST_F(Recording, BadArgumentsRecordNothing)
{
    gmr_sprite_data data = {};
    gmr__record_sprite_data(nullptr, effect, Settings(), &data, 60.0f, gmr_vec3{}, nullptr);
    gmr__record_sprite_data(stage, nullptr, Settings(), &data, 60.0f, gmr_vec3{}, nullptr);
    gmr__record_sprite_data(stage, effect, nullptr, &data, 60.0f, gmr_vec3{}, nullptr);
    // An emitter is a descriptor too, so the type system lets it through; the recording itself
    // must refuse anything but an effect.
    gmr__record_sprite_data(stage, emitter, Settings(), &data, 60.0f, gmr_vec3{}, nullptr);
    gmr_RecordSpriteData(effect, Settings(), &data, nullptr, 60.0f, gmr_vec3{});
    // One check is enough for all five calls, since they share the target and any recording would
    // have left a frame count in it.
    EXPECT_EQ(data.real_info.frame_count, 0u);
    EXPECT_EQ(stage->flags & gmr_stage_recording_lock, 0u);
    // The public entry records like the internal one.
    gmr_RecordSpriteData(effect, Settings(), &data, stage, 60.0f, gmr_vec3{});
    // Twelve is the length from SetUp, so the refused calls left the settings as they were.
    EXPECT_EQ(data.real_info.frame_count, 12u);
    gmr_FreeSpriteData(&data);
}

TEST_F(Recording, LinksNameTheSameParticleInThePreviousFrameAcrossLapsAndBuffers)
{
    // Particles have to move for the alignment checks below to mean anything, and the flags and
    // compiled graphs must follow the new values before a stage uses them.
    Graph(gmr_graph_base_velocity, 3.0f);
    Graph(gmr_graph_overtime_velocity, 1.0f);
    Graph(gmr_graph_overtime_stretch, 1.0f);
    gmr_UpdateEmitterStateFlags(emitter);
    gmr_CompileEffectOvertimeGraphs(effect, 1);
    const struct {
        uint8_t double_buffered;
        uint32_t flags;
    } cases[] = {{0, 0}, {1, 0}, {0, 0x1}, {1, 0x1}};
    for (const auto& c : cases) {
        setup.double_buffer_sprites = c.double_buffered;
        // Double buffering is part of the setup a stage is made from, so each case needs its own
        // stage, freed at the end of its turn.
        gmr_stage* recorder = MakeStage();
        Settings()->sprite_data_frames = 10;
        Settings()->sprite_data_flags = c.flags;
        Settings()->sprite_data_extra_frames_count = 2;
        gmr__record_sprite_data(recorder, effect, Settings(), nullptr, 60.0f, gmr_vec3{0, 0, 10}, nullptr);
        const gmr_sprite_data* data = Stored();
        const gmr_sprite_data_info& info = data->real_info;
        ASSERT_EQ(info.frame_count, 10u);
        uint32_t linked = 0, unlinked = 0;
        for (uint32_t f = 0; f < 10; ++f) {
            const gmr_sprite_data_frame& frame = info.frames.data[f];
            // Frame 0 looks back to frame 9, the seam of the loop. Without the loop bit frame 0
            // has no links, so the wrap is not used.
            const gmr_sprite_data_frame& previous = info.frames.data[f == 0 ? 9 : f - 1];
            for (uint32_t i = frame.first_sprite; i < frame.first_sprite + frame.sprite_count; ++i) {
                const gmr_sprite_instance& s = data->real_sprite_arrays.sprites[i];
                const gmr_sprite_capture& capture = data->real_sprite_arrays.captures[i];
                if (s.captured_index == gmr_INVALID) {
                    ++unlinked;
                    EXPECT_EQ(s.stretch, 0.0f);
                    continue;
                }
                ++linked;
                ASSERT_GE(s.captured_index, previous.first_sprite) << "frame " << f;
                ASSERT_LT(s.captured_index, previous.first_sprite + previous.sprite_count) << "frame " << f;
                const gmr_sprite_capture& before = data->real_sprite_arrays.captures[s.captured_index];
                EXPECT_EQ(before.uid, capture.uid);
                // The same uid alone could join rows several frames apart; an age exactly one step
                // lower shows that the link goes to the frame just before.
                EXPECT_EQ(before.age_steps + 1, capture.age_steps);
                // A sprite points along the way it moved since the frame before; one that kept its
                // place has no vector and no stretch, as the live preview draws it.
                const gmr_sprite_instance& p = data->real_sprite_arrays.sprites[s.captured_index];
                if (s.position.x != p.position.x || s.position.y != p.position.y || s.position.z != p.position.z) {
                    EXPECT_NE(s.alignment, 0u) << "a moving sprite points along its motion";
                } else {
                    EXPECT_EQ(s.alignment, 0u);
                    EXPECT_EQ(s.stretch, 0.0f);
                }
            }
        }
        // A particle living six frames is unlinked in its first and linked in about five more.
        // Without looping, ten frames hold some 450 rows, of which about 100 are newborn and 350
        // linked.
        EXPECT_GT(linked, 2 * unlinked) << "most particles live on from frame to frame";
        if (c.flags & 0x1) {
            // The overrun's sprites in frame 0 continue particles of the last frame.
            uint32_t seam = 0;
            const gmr_sprite_data_frame& first = info.frames.data[0];
            for (uint32_t i = first.first_sprite; i < first.first_sprite + first.sprite_count; ++i)
                seam += data->real_sprite_arrays.sprites[i].captured_index != gmr_INVALID;
            // Particles born in frame 0 have no earlier row, so any link there must come from a
            // sprite carried over the seam.
            EXPECT_GT(seam, 0u);
        }
        gmr_FreeStage(recorder);
    }
}

// The change history on an effect of 16 particle emitters (every graph of their sets with two
// nodes, 8 forces each) carrying 1,000 entries: the state hash of one emitter against one XXH64 of
// a flat buffer of as many bytes in the same run (target within 3x: the hash streams, nothing is
// concatenated); adding an entry, which hashes the whole effect (target under 0.5 ms); restoring
// entries 1 and 1,000, each a snapshot restore and a replay of that many entries (target under
// 50 ms for 1,000).
#define XXH_STATIC_LINKING_ONLY // the state's byte count
#include <xxhash.h>

#include "editor/shell/editor.h"

#include "bench/glimmora/bench_scene.h"
#include "editor/library_internals.h"

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <chrono>
#include <memory>
#include <vector>

namespace {

// Times hashing, appending and restoring in the editor's change history on a prepared effect. Each
// benchmark builds its own HistoryScene, whose constructor makes the emitters, records an initial
// revision and then records the edits one at a time, so that entry 0 is the starting state and
// entry n the nth edit. Preparation inside a loop stays outside the clock: Since measures just the
// span of interest and SetIterationTime reports it, which is why the benchmarks are registered
// with UseManualTime.
constexpr uint32_t kEmitters = 16;
constexpr uint32_t kForces = 8;
constexpr uint32_t kEntries = 1000;

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Two distinct nodes in every graph of the set, each graph typed as the editor types them.
void FillGraphSet(gmr_effect_library *library, uint32_t set_index, float seed)
{
    gmr_graph_set *set = gmr_GetGraphSet(library, set_index);
    if (!set) return;
    for (uint32_t type = 0; type < gmr_graph_emitter_max_index; ++type) {
        const uint32_t slot = gmr__graph_slot(type, set->type);
        // Types whose slot falls outside this set are skipped. The types have to be filled in
        // because the scene's graph edits copy graph->type into the change they record.
        if (slot < set->graphs.current_size) set->graphs.data[slot].type = type;
    }
    // The offsets keep graphs and seeds apart: seed 3 and graph 2 give the nodes 3.02 and 3.52.
    for (uint32_t g = 0; g < set->graphs.current_size; ++g)
        scene::SetNodes(&set->graphs.data[g], seed + 0.01f * (float)g, seed + 0.5f + 0.01f * (float)g);
}

struct HistoryScene {
    std::unique_ptr<gmr_editor::Editor> editor = std::make_unique<gmr_editor::Editor>();
    gmr_effect_library *library = nullptr;
    gmr_effect_descriptor *effect = nullptr;
    std::vector<gmr_effect_descriptor *> emitters;

    HistoryScene()
    {
        scene::StartLibrary(1, 512ull << 20);
        library = gmr_CreateLibrary();
        editor->current_library = library;
        effect = scene::MakeEffect(library, "History");
        for (uint32_t e = 0; e < kEmitters; ++e) {
            gmr_effect_descriptor *emitter = scene::AddSpriteEmitter(library, effect, 50.0f, 1000.0f, 0);
            FillGraphSet(library, emitter->property_graph_set, (float)e);
            for (uint32_t f = 0; f < kForces; ++f) {
                gmr_AddEmitterForce(emitter, f % 4);
                // The force just added is expected at index f. Its graph set is looked up through
                // the motion properties each time, so no pointer is held across an add.
                FillGraphSet(library, gmr_GetEmitterMotionProperties(emitter)->forces[f].graph_set, (float)f);
            }
            emitters.push_back(emitter);
        }
        // Needs the finished tree, and has to come before the first recording, since State() finds
        // the history through the effect's item state.
        editor->EnsureItemStates(library);
        editor->selected_effect = editor->tree_selection = effect;
        editor->RecordInitialRevision(effect);
        // Three property edits to one graph edit, spread over the emitters.
        for (uint32_t i = 1; i <= kEntries; ++i) {
            // 16 is a multiple of 4, so the graph edits (i % 4 == 0) land on emitters 0, 4, 8 and
            // 12 and the 750 property edits on the other twelve.
            gmr_effect_descriptor *emitter = emitters[i % kEmitters];
            if (i % 4) {
                emitter->delay_spawning = (float)i;
                editor->RecordPropertyChange(emitter, "delay_spawning", "", "", -1);
            } else {
                // Multiples of 4 run through all nine remainders of 9, so the 250 graph edits
                // reach each base graph: i = 4, 8, 12 pick offsets 4, 8, 3.
                const uint32_t type = gmr_graph_base_life + i % 9; // the base graphs
                gmr_graph *graph = &gmr_GetGraphSet(library, emitter->property_graph_set)
                                        ->graphs.data[gmr__graph_slot(type, gmr_graph_set_emitter)];
                // Node 0 exists because FillGraphSet gave the graph two nodes. The value is
                // written first, so that the change below carries the new node.
                graph->nodes[0].value = (float)i;
                gmr_editor::PropertyChange change{};
                change.graph_type = graph->type;
                change.kind = gmr_editor::property_change_first_node;
                change.node = graph->nodes[0];
                editor->RecordGraphEdit(emitter, &change);
            }
        }
    }
    ~HistoryScene()
    {
        // The item states go while the library's items still exist, and current_library is cleared
        // before Cleanup so that it holds no pointer to the freed library.
        editor->ClearAllItemStates();
        gmr_FreeLibrary(library);
        editor->current_library = nullptr;
        editor->Cleanup();
    }
    gmr_editor::ItemEditorState *State() { return editor->FindItemState(gmr_GetUserData(effect)); }
};

void HashItemStatePerEmitter(benchmark::State &state)
{
    HistoryScene scene;
    XXH64_state_t *hash = XXH64_createState();
    XXH64_reset(hash, 0);
    scene.editor->HashItemState(scene.emitters[0], hash);
    // A trial hash of emitter 0 tells how many bytes an emitter feeds to the stream; the flat
    // buffer takes this size, so the ratio compares equal amounts of data.
    const size_t bytes = (size_t)hash->total_len;
    std::vector<uint8_t> flat(bytes);
    // Filler that varies from byte to byte: 0, 131, 6 and so on, since 262 wraps to 6.
    for (size_t i = 0; i < bytes; ++i) flat[i] = (uint8_t)(i * 131u);
    double item_seconds = 0.0, flat_seconds = 0.0;
    uint32_t next = 0;
    for (auto _ : state) {
        gmr_effect_descriptor *emitter = scene.emitters[next++ % kEmitters];
        // Both hashes run in the same iteration, so they meet the same machine conditions. The
        // emitter's span includes the reset and the digest, as the one-shot XXH64 also does its
        // own setup and finish.
        auto start = std::chrono::steady_clock::now();
        XXH64_reset(hash, 0);
        scene.editor->HashItemState(emitter, hash);
        benchmark::DoNotOptimize(XXH64_digest(hash));
        const double item = Since(start);
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(XXH64(flat.data(), bytes, 0));
        flat_seconds += Since(start);
        item_seconds += item;
        state.SetIterationTime(item);
    }
    XXH64_freeState(hash);
    state.counters["bytes"] = (double)bytes;
    state.counters["flat_xxh64_us"] = flat_seconds * 1e6 / (double)state.iterations();
    // A ratio of summed times, so one short, noisy iteration weighs little.
    state.counters["ratio"] = item_seconds / flat_seconds;
    bench_targets::TargetAtMost(state, "ratio", 3.0);
}
BENCHMARK(HashItemStatePerEmitter)->UseManualTime()->Unit(benchmark::kMicrosecond);

void AddHistoryEntry(benchmark::State &state)
{
    HistoryScene scene;
    float value = 0.0f;
    for (auto _ : state) {
        gmr_effect_descriptor *emitter = scene.emitters[(uint32_t)value % kEmitters];
        // The value grows with each pass, so the emitter differs from its last recorded state: the
        // first pass sets emitter 0 to 1, the second emitter 1 to 2.
        emitter->loop_length = (value += 1.0f);
        gmr_editor::HistoryEntry entry;
        scene.editor->BeginHistoryEntry(&entry, emitter);
        gmr_editor::LogPropertyToEntry(emitter, &entry, "loop_length");
        // Preparing the entry is left out of the time; the clock covers only AddHistoryEntry with
        // its hash of the effect.
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(scene.editor->AddHistoryEntry(scene.effect, &entry, false));
        state.SetIterationTime(Since(start));
    }
    state.counters["entries"] = (double)scene.State()->entries.current_size;
    // The limit is in the unit registered below: 500 microseconds here, 50 milliseconds in
    // RestoreRevision. Change the two together.
    bench_targets::TimeAtMost(state, 500.0);
}
BENCHMARK(AddHistoryEntry)->UseManualTime()->Unit(benchmark::kMicrosecond);

void RestoreRevision(benchmark::State &state)
{
    HistoryScene scene;
    const uint32_t revision = (uint32_t)state.range(0);
    double seconds = 0.0;
    for (auto _ : state) {
        // Looked up again on each pass, before the clock starts, so no pointer into the history is
        // kept across a restore.
        gmr_editor::ItemEditorState *history = scene.State();
        const auto start = std::chrono::steady_clock::now();
        scene.editor->RestoreRevision(scene.effect, &history->entries.data[revision]);
        const double elapsed = Since(start);
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    // For revision 1 the whole snapshot restore falls on one entry; for 1,000 it is spread out, so
    // a 20 ms call shows as 20 us.
    state.counters["us_per_replayed_entry"] = seconds * 1e6 / (double)state.iterations() / (double)revision;
    if (state.range(0) == kEntries) bench_targets::TimeAtMost(state, 50.0);
}
BENCHMARK(RestoreRevision)->Arg(1)->Arg(kEntries)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Building the tables Init makes for the property panels and the graph editor: the tooltip table,
// the three graph index tables, the copy table and the 101 labelled graph slots, each time from
// empty vectors so that their allocations count (target: under 2 ms together).

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <memory>

#include "editor/shell/editor.h"

namespace {

void FreeTables(gmr_editor::Editor &editor)
{
    editor.tooltips.free();
    for (gmr_vector<uint32_t> &table : editor.graph_index_tables) table.free();
    editor.graph_copy_table.free();
    editor.graph_slots.free();
}

void BuildTooltipLabelAndIndexTables(benchmark::State &state)
{
    gmr_Initialise(1, 32ull << 20);
    auto editor = std::make_unique<gmr_editor::Editor>();
    for (auto _ : state) {
        FreeTables(*editor);
        editor->BuildTooltipTable();
        editor->BuildGraphIndexTables();
        editor->BuildGraphCopyTable();
        editor->BuildGraphLabels(&editor->graph_slots);
        benchmark::DoNotOptimize(editor->graph_slots.data);
        benchmark::ClobberMemory();
    }
    state.counters["slots"] = editor->graph_slots.size();
    state.counters["tooltips"] = editor->tooltips.size();
    FreeTables(*editor);
    editor->Cleanup();
    editor.reset();
    gmr_Shutdown();
    bench_targets::TimeAtMost(state, 2000.0);
}
BENCHMARK(BuildTooltipLabelAndIndexTables)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

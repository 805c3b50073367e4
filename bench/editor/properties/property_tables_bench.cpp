// Building the property tables Init makes once: every group, section and row of the three item
// kinds appended through the library vectors, then the key pass filling the row key map. Each
// iteration starts from empty vectors and an empty map so that their allocations count
// (target: under 5 ms).

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <memory>

#include "editor/shell/editor.h"

namespace {

void FreePropertyTables(gmr_editor::Editor &editor)
{
    for (gmr_editor::PropertyGroup &group : editor.property_groups) {
        for (gmr_editor::PropertySection &section : group.sections) section.rows.free();
        group.sections.free();
    }
    editor.property_groups.free();
    editor.property_key_map.free();
    editor.force_key_map.free();
}

void BuildPropertyTables(benchmark::State &state)
{
    gmr_Initialise(1, 32ull << 20);
    auto editor = std::make_unique<gmr_editor::Editor>();
    uint32_t rows = 0;
    for (auto _ : state) {
        FreePropertyTables(*editor);
        editor->BuildPropertyTables();
        benchmark::DoNotOptimize(editor->property_key_map.data.data);
        benchmark::ClobberMemory();
    }
    for (gmr_editor::PropertyGroup &group : editor->property_groups)
        for (gmr_editor::PropertySection &section : group.sections) rows += section.rows.size();
    state.counters["groups"] = editor->property_groups.size();
    state.counters["rows"] = rows;
    state.counters["keys"] = editor->property_key_map.size();
    FreePropertyTables(*editor);
    editor->Cleanup();
    editor.reset();
    gmr_Shutdown();
    bench_targets::TimeAtMost(state, 5000.0);
}
BENCHMARK(BuildPropertyTables)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

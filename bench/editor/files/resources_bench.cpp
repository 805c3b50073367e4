// Reading a 1 MiB entry of the resources package into a stream, against a plain memcpy of the
// same bytes in the same run: the read should cost at most twice the copy.

#include "editor/files/resources.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t kEntrySize = 1u << 20;

// The library started, a package with one 1 MiB entry in a private folder, opened and its entry
// loaded once, as the editor's reads find it after the first.
struct ResourcesRun {
    ResourcesRun()
    {
        gmr_Initialise(1, 64ull << 20);
        char pattern[] = "/tmp/gmr_resources_bench_XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "/tmp";
        path = folder + "/resources.pkg";
        bytes.resize(kEntrySize);
        for (uint64_t i = 0; i < kEntrySize; ++i) bytes[i] = (char)(i * 31u + (i >> 12));
        gmr_package *package = gmr_CreatePackage(path.c_str());
        gmr_package_entry entry;
        memset((void *)&entry, 0, sizeof(entry));
        strcpy(entry.name, "fonts/Big.ttf");
        entry.name_length = (uint32_t)strlen(entry.name) + 1;
        entry.size = kEntrySize;
        entry.data.assign(bytes.data(), kEntrySize);
        gmr_AddPackageEntry(package, &entry);
        gmr_SavePackage(package);
        gmr_FreePackage(package);
        gmr_editor::SetResourcesPackagePath(path.c_str());
        memset((void *)&stream, 0, sizeof(stream));
        gmr_editor::ReadResourceFile("fonts/Big.ttf", nullptr, &stream);
    }
    ~ResourcesRun()
    {
        gmr__stream_free(&stream);
        gmr_editor::CloseResourcesPackage();
        unlink(path.c_str());
        rmdir(folder.c_str());
        gmr_Shutdown();
    }

    std::string folder, path;
    std::vector<char> bytes;
    gmr_stream stream;
};

void BM_ReadResourceFile1MiB(benchmark::State &state)
{
    ResourcesRun run;
    for (auto _ : state) {
        const bool read = gmr_editor::ReadResourceFile("fonts/Big.ttf", nullptr, &run.stream);
        benchmark::DoNotOptimize(read);
        benchmark::DoNotOptimize(run.stream.data);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kEntrySize));
}
BENCHMARK(BM_ReadResourceFile1MiB);

void BM_Memcpy1MiB(benchmark::State &state)
{
    std::vector<char> source(kEntrySize, 1), target(kEntrySize, 0);
    for (auto _ : state) {
        memcpy(target.data(), source.data(), kEntrySize);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kEntrySize));
}
BENCHMARK(BM_Memcpy1MiB);

} // namespace

BENCHMARK_MAIN();

// A package of 1,000 entries totalling 256 MiB. In memory: saving the image, loading it and
// getting every entry is three copies of the data, measured against one memcpy of the image in
// the same run (target: at most 4 times that copy). On disk: save and load in MB/s.

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench_scene.h"

namespace {

constexpr uint32_t kEntries = 1000;
constexpr uint64_t kTotalBytes = 256ull << 20;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

gmr_package *FilledPackage(const char *path)
{
    gmr_package *package = gmr_CreatePackage(path);
    uint64_t left = kTotalBytes;
    for (uint32_t i = 0; i < kEntries; ++i) {
        uint64_t size = i + 1 == kEntries ? left : kTotalBytes / kEntries;
        left -= size;
        gmr_package_entry entry;
        memset((void *)&entry, 0, sizeof(entry));
        entry.name_length = (uint32_t)snprintf(entry.name, sizeof(entry.name), "shapes/image_%04u.png", i) + 1;
        entry.data.resize(size);
        memset(entry.data.data, (int)(i & 0xFF), size);
        gmr_AddPackageEntry(package, &entry);
    }
    return package;
}

std::vector<std::string> EntryNames()
{
    std::vector<std::string> names;
    char name[64];
    for (uint32_t i = 0; i < kEntries; ++i) {
        snprintf(name, sizeof(name), "shapes/image_%04u.png", i);
        names.push_back(name);
    }
    return names;
}

// Each iteration: save to memory, load from memory, get every entry, each timed, beside one
// memcpy of the same image into a buffer already in use.
void MemoryRoundTrip(benchmark::State &state)
{
    scene::StartLibrary(1, 1536ull << 20);
    gmr_package *source = FilledPackage("");
    std::vector<std::string> names = EntryNames();
    gmr_stream *first = gmr_SavePackageToMemory(source);
    std::vector<char> copy(first->size, 1);
    const uint64_t image_size = first->size;
    gmr_FreeStream(first);

    // One untimed round first: the pools' pages are then touched, as the copy's buffer is.
    {
        gmr_stream *image = gmr_SavePackageToMemory(source);
        gmr_package *loaded = gmr_CreatePackage("");
        gmr_LoadPackageFromMemory(image, loaded);
        for (const std::string &name : names) gmr_GetPackageEntry(loaded, name.c_str());
        gmr_FreePackage(loaded);
        gmr_FreeStream(image);
    }

    double copy_s = 0, save_s = 0, load_s = 0, get_s = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        gmr_stream *image = gmr_SavePackageToMemory(source);
        auto t1 = Clock::now();
        memcpy(copy.data(), image->data, image->size);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        gmr_package *loaded = gmr_CreatePackage("");
        uint32_t result = gmr_LoadPackageFromMemory(image, loaded);
        auto t3 = Clock::now();
        uint64_t got = 0;
        for (const std::string &name : names) got += gmr_GetPackageEntry(loaded, name.c_str())->size;
        auto t4 = Clock::now();
        if (result != 0 || got != kTotalBytes) state.SkipWithError("the round trip lost data");
        save_s += Seconds(t0, t1);
        copy_s += Seconds(t1, t2);
        load_s += Seconds(t2, t3);
        get_s += Seconds(t3, t4);
        state.SetIterationTime(Seconds(t0, t1) + Seconds(t2, t4));
        gmr_FreePackage(loaded);
        gmr_FreeStream(image);
    }
    const double n = (double)state.iterations();
    state.counters["memcpy_ms"] = copy_s / n * 1e3;
    state.counters["save_ms"] = save_s / n * 1e3;
    state.counters["load_ms"] = load_s / n * 1e3;
    state.counters["get_all_ms"] = get_s / n * 1e3;
    state.counters["x_memcpy"] = (save_s + load_s + get_s) / copy_s;
    state.SetBytesProcessed((int64_t)(state.iterations() * image_size));
    gmr_FreePackage(source);
}

std::string BenchPath()
{
    const char *folder = getenv("TMPDIR");
    return std::string(folder && folder[0] ? folder : "/tmp") + "/gmr_package_bench_" + std::to_string(getpid()) + ".gmr";
}

void FileSave(benchmark::State &state)
{
    scene::StartLibrary(1, 1024ull << 20);
    std::string path = BenchPath();
    gmr_package *package = FilledPackage(path.c_str());
    for (auto _ : state)
        if (!gmr_SavePackage(package)) state.SkipWithError("save failed");
    state.SetBytesProcessed((int64_t)(state.iterations() * kTotalBytes));
    gmr_FreePackage(package);
    unlink(path.c_str());
}

void FileLoad(benchmark::State &state)
{
    scene::StartLibrary(1, 1024ull << 20);
    std::string path = BenchPath();
    gmr_package *package = FilledPackage(path.c_str());
    gmr_SavePackage(package);
    gmr_FreePackage(package);
    std::vector<std::string> names = EntryNames();
    // The first load touches fresh pool pages; the timed ones reuse them.
    {
        gmr_package *loaded = gmr_CreatePackage("");
        if (gmr_LoadPackage(path.c_str(), loaded) == 0)
            for (const std::string &name : names) gmr_GetPackageEntry(loaded, name.c_str());
        gmr_FreePackage(loaded);
    }
    for (auto _ : state) {
        gmr_package *loaded = gmr_CreatePackage("");
        uint64_t got = 0;
        if (gmr_LoadPackage(path.c_str(), loaded) == 0)
            for (const std::string &name : names) got += gmr_GetPackageEntry(loaded, name.c_str())->size;
        if (got != kTotalBytes) state.SkipWithError("load failed");
        gmr_FreePackage(loaded);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kTotalBytes));
    unlink(path.c_str());
}

BENCHMARK(MemoryRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FileSave)->Unit(benchmark::kMillisecond);
BENCHMARK(FileLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

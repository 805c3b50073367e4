// A package of 1,000 entries totalling 256 MiB. In memory: saving the image, loading it and
// getting every entry is three copies of the data, measured against one memcpy of the image in
// the same run (target: at most 4 times that copy). On disk: save and load in MB/s of wall time.
// Every save replaces the file of the one before (the case that costs most: the old file's blocks
// are freed), and every load reads a file that is not in the page cache.
//
// Effect libraries from a path against the same bytes from memory:
// - LibraryFromPathAgainstMemory: a 100 MB library package (450 effects x 10 emitters, one shape
//   image per effect) loads from its path in at most 1.2x the time from memory ("x_memory").
// - LibraryWithUnusedEntries: the same text beside 96 MB of entries the load never uses loads
//   from its path in about the time of the text alone ("x_text_only" near 1).

#include <benchmark/benchmark.h>

#include "bench_targets.h"

#include <fcntl.h>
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
    bench_targets::AtMost(state, "x_memcpy", (save_s + load_s + get_s) / copy_s, 4.0);
    state.SetBytesProcessed((int64_t)(state.iterations() * image_size));
    gmr_FreePackage(source);
}

std::string BenchPath()
{
    const char *folder = getenv("TMPDIR");
    return std::string(folder && folder[0] ? folder : "/tmp") + "/gmr_package_bench_" + std::to_string(getpid()) + ".gmr";
}

// The first save of a run can cost much more than the later ones (it writes into page-cache
// pages nothing has used lately; a later save finds the pages the replaced file gave back), so
// both are reported beside the mean.
void FileSave(benchmark::State &state)
{
    scene::StartLibrary(1, 1024ull << 20);
    std::string path = BenchPath();
    gmr_package *package = FilledPackage(path.c_str());
    double first_s = 0, later_s = 0;
    int64_t saves = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!gmr_SavePackage(package)) state.SkipWithError("save failed");
        (saves++ == 0 ? first_s : later_s) += Seconds(t0, Clock::now());
    }
    state.counters["first_ms"] = first_s * 1e3;
    if (saves > 1) state.counters["later_ms"] = later_s / (double)(saves - 1) * 1e3;
    state.SetBytesProcessed((int64_t)(state.iterations() * kTotalBytes));
    gmr_FreePackage(package);
    unlink(path.c_str());
}

// Drops the file's pages from the page cache (they are clean: the save synced them), so that a load
// measures the disk and not a copy from memory.
void EvictFromPageCache(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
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
        state.PauseTiming();
        EvictFromPageCache(path);
        state.ResumeTiming();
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

constexpr uint32_t kLibraryEffects = 450, kLibraryEmitters = 10;
constexpr uint64_t kShapeBytes = 220u << 10;

// Each emitter carries a few over-life graphs, as edited libraries do.
std::string LibraryText()
{
    std::string text = "16776966\n";
    char line[128];
    for (uint32_t e = 0; e < kLibraryEffects; ++e) {
        snprintf(line, sizeof(line), "shape_%03u.png,0,1,64,64,0\n", e);
        text += line;
    }
    text += "16776967\n";
    for (uint32_t e = 0; e < kLibraryEffects; ++e) {
        snprintf(line, sizeof(line), "16776960\nname=Effect %u\n", e);
        text += line;
        for (uint32_t m = 0; m < kLibraryEmitters; ++m) {
            snprintf(line, sizeof(line), "16776962\nname=Emitter %u\nspawn_amount=%u\n16776964\n", m, 10 + m);
            text += line;
            for (const char *key : {"overtime_red", "overtime_width", "overtime_alpha"})
                for (uint32_t n = 0; n < 4; ++n) {
                    snprintf(line, sizeof(line), "%s,%f,%f,0,0.000000,0.000000,0.000000,0.000000\n", key, n / 3.0, 1.0 - n / 4.0);
                    text += line;
                }
            text += "16776965\n16776963\n";
        }
        text += "16776961\n";
    }
    return text + "16776972\n";
}

void AddEntry(gmr_package *package, const char *name, const void *bytes, uint64_t size)
{
    gmr_package_entry entry;
    memset((void *)&entry, 0, sizeof(entry));
    entry.name_length = (uint32_t)snprintf(entry.name, sizeof(entry.name), "%s", name) + 1;
    entry.data.assign(bytes, size);
    gmr_AddPackageEntry(package, &entry);
}

// Saves a library package: the text, then `extra` entries of `extra_bytes` each named by `format`.
uint64_t SaveLibrary(const std::string &path, const std::string &text, const char *format, uint32_t extra, uint64_t extra_bytes)
{
    gmr_package *package = gmr_CreatePackage(path.c_str());
    AddEntry(package, "data.txt", text.data(), text.size());
    std::vector<char> bytes(extra_bytes);
    char name[64];
    for (uint32_t i = 0; i < extra; ++i) {
        memset(bytes.data(), (int)(i & 0xFF), bytes.size());
        snprintf(name, sizeof(name), format, i);
        AddEntry(package, name, bytes.data(), bytes.size());
    }
    gmr_SavePackage(package);
    gmr_FreePackage(package);
    FILE *file = fopen(path.c_str(), "rb");
    fseeko(file, 0, SEEK_END);
    const uint64_t size = (uint64_t)ftello(file);
    fclose(file);
    return size;
}

std::vector<char> FileBytes(const std::string &path, uint64_t size)
{
    std::vector<char> bytes(size);
    FILE *file = fopen(path.c_str(), "rb");
    if (fread(bytes.data(), 1, size, file) != size) bytes.clear();
    fclose(file);
    return bytes;
}

int decoded_shape = 0;
void AcceptShape(const char *, gmr_image_data *image, const void *, uint32_t, void *) { image->image = &decoded_shape; }

// Seconds of one library load, the library freed afterwards; the load must give every effect.
template <typename Load> double TimedLoad(benchmark::State &state, Load &&load)
{
    auto t0 = Clock::now();
    gmr_effect_library *library = load();
    auto t1 = Clock::now();
    if (!library || gmr_GetLibraryLoadError(library) != 0 || library->effects.current_size != kLibraryEffects)
        state.SkipWithError("the library did not load whole");
    gmr_FreeLibrary(library);
    return Seconds(t0, t1);
}

void LibraryFromPathAgainstMemory(benchmark::State &state)
{
    gmr_Initialise(1, 1024ull << 20);
    const std::string path = BenchPath();
    const uint64_t size = SaveLibrary(path, LibraryText(), "shape_%03u.png", kLibraryEffects, kShapeBytes);
    const std::vector<char> bytes = FileBytes(path, size);
    auto from_memory = [&] { return gmr_LoadEffectLibraryFromMemory(bytes.data(), bytes.size(), AcceptShape, nullptr, nullptr); };
    auto from_path = [&] { return gmr_LoadEffectLibrary(path.c_str(), AcceptShape, nullptr, nullptr); };
    TimedLoad(state, from_memory); // touches the pools' pages
    double memory_s = 0, path_s = 0;
    for (auto _ : state) {
        const double m = TimedLoad(state, from_memory);
        const double p = TimedLoad(state, from_path);
        memory_s += m;
        path_s += p;
        state.SetIterationTime(p);
    }
    const double n = (double)state.iterations();
    state.counters["MB"] = (double)size / 1e6;
    state.counters["memory_ms"] = memory_s / n * 1e3;
    state.counters["path_ms"] = path_s / n * 1e3;
    state.counters["x_memory"] = path_s / memory_s;
    unlink(path.c_str());
    gmr_Shutdown();
}

void LibraryWithUnusedEntries(benchmark::State &state)
{
    gmr_Initialise(1, 1024ull << 20);
    const std::string text = LibraryText();
    const std::string lean = BenchPath() + ".lean", padded = BenchPath() + ".padded";
    SaveLibrary(lean, text, "", 0, 0);
    const uint64_t size = SaveLibrary(padded, text, "notes_%u.md", 96, 1u << 20);
    auto load = [](const std::string &path) { return [&path] { return gmr_LoadEffectLibrary(path.c_str(), nullptr, nullptr, nullptr); }; };
    TimedLoad(state, load(lean)); // touches the pools' pages
    double lean_s = 0, padded_s = 0;
    for (auto _ : state) {
        lean_s += TimedLoad(state, load(lean));
        const double p = TimedLoad(state, load(padded));
        padded_s += p;
        state.SetIterationTime(p);
    }
    const double n = (double)state.iterations();
    state.counters["MB"] = (double)size / 1e6;
    state.counters["text_MB"] = (double)text.size() / 1e6;
    state.counters["text_only_ms"] = lean_s / n * 1e3;
    state.counters["padded_ms"] = padded_s / n * 1e3;
    state.counters["x_text_only"] = padded_s / lean_s;
    unlink(lean.c_str());
    unlink(padded.c_str());
    gmr_Shutdown();
}

BENCHMARK(MemoryRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryFromPathAgainstMemory)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryWithUnusedEntries)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FileSave)->UseRealTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(FileLoad)->UseRealTime()->Iterations(4)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

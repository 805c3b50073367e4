// The library a text loads, pinned down whole: for every seed text and package of the fuzz
// corpora, and for each of those texts with any one line left out (sections left open, graphs
// left without nodes, closes that match nothing), a fingerprint of everything the load made —
// the written text, the statistics, every graph of every set to the bit (nodes, flags, presets,
// the compiled caches), the colour-ramp bitmaps and rows, each emitter's life — against
// tests/fuzz/load_golden.txt. The reader's order of work may change; what it makes may not.
//
// Beside it, the text the library's writers put down for each of those loads, on its own, against
// tests/fuzz/write_golden.txt: the writers' output stays byte for byte what it was, whatever the
// reader and the graphs' storage do.
//
// After a deliberate change to what a load makes or what the writers write, rewrite the files with
//   GMR_WRITE_LOAD_GOLDEN=1 ./glimmora_tests --gtest_filter='TextLoadGolden.*'
#include "files_test_support.h"
#include "text_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;

const std::string kFuzzDir = GMR_FUZZ_SOURCE_DIR;
const std::string kGoldenPath = kFuzzDir + "/load_golden.txt";
const std::string kWriteGoldenPath = kFuzzDir + "/write_golden.txt";

struct Fingerprint {
    uint64_t hash = 1469598103934665603ull;
    void Bytes(const void *data, size_t size) {
        const uint8_t *p = (const uint8_t *)data;
        for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    }
    template <typename T> void Value(const T &value) { Bytes(&value, sizeof(value)); }
    void Text(const std::string &text) {
        Value(text.size());
        Bytes(text.data(), text.size());
    }
};

void AnyShape(const char *, gmr_image_data *image, const void *, uint32_t, void *) {
    static char handle;
    image->image = &handle;
}

void Graph(Fingerprint *f, const gmr_graph *graph) {
    f->Bytes(graph->cache, sizeof(graph->cache));
    f->Value(graph->preset);
    f->Value(graph->type);
    f->Value(graph->easing_type);
    f->Value(graph->next_node_id);
    f->Value(graph->oscillator_frequency);
    f->Value(graph->oscillator_amplitude);
    f->Value(graph->oscillator_offset_x);
    f->Value(graph->oscillator_offset_y);
    f->Value(graph->oscillator_type);
    f->Value(graph->flags);
    f->Value(graph->nodes.current_size);
    for (uint32_t i = 0; i < graph->nodes.current_size; ++i) f->Value(graph->nodes[i]);
}

// Everything a load leaves in the library that a later step reads.
void LibraryState(Fingerprint *f, gmr_effect_library *library) {
    f->Value(gmr_GetLibraryLoadError(library));
    const gmr_library_stats stats = gmr_GetLibraryStats(library);
    f->Value(stats);
    f->Text(text_composer::Library(library));
    f->Value(library->graph_sets.current_size);
    for (uint32_t s = 0; s < library->graph_sets.current_size; ++s) {
        const gmr_graph_set *set = &library->graph_sets.data[s];
        f->Value(set->type);
        f->Value(set->color_interpolation_mode);
        f->Value(set->color_ramp_id);
        f->Value(set->graphs.current_size);
        for (uint32_t g = 0; g < set->graphs.current_size; ++g) Graph(f, &set->graphs.data[g]);
    }
    f->Value(library->color_ramp_bitmaps.current_size);
    for (uint32_t i = 0; i < library->color_ramp_bitmaps.current_size; ++i) {
        // As the host sees it: rows not yet baked are cleared when the bitmap is given out.
        const gmr_color_ramp_bitmap *bitmap = gmr_GetColorRampBitmap(library, i);
        f->Value(bitmap->byte_size);
        if (bitmap->pixels) f->Bytes(bitmap->pixels, bitmap->byte_size);
    }
    f->Value(library->next_color_ramp_slot);
    f->Value(library->sprite_properties.current_size);
    for (uint32_t i = 0; i < library->sprite_properties.current_size; ++i) f->Value(library->sprite_properties.data[i].color_ramp);
    std::vector<gmr_effect_descriptor *> pending(library->effects.data, library->effects.data + library->effects.current_size);
    while (!pending.empty()) {
        gmr_effect_descriptor *d = pending.back();
        pending.pop_back();
        f->Value(d->uid);
        f->Value(d->max_life);
        f->Value(d->state_flags);
        f->Value(d->property_graph_set);
        f->Value(d->transform_graph_set);
        for (uint32_t i = 0; i < d->children.current_size; ++i) pending.push_back(d->children.data[i]);
    }
}

// Fingerprints of one load: of everything it made, and of the text the writers write for it.
struct LoadPrints {
    uint64_t state;
    uint64_t text;
};

LoadPrints LoadFingerprint(const std::vector<uint8_t> &package) {
    gmr_effect_library *library = gmr_LoadEffectLibraryFromMemory(package.data(), package.size(), AnyShape, nullptr, nullptr);
    Fingerprint f, written;
    LibraryState(&f, library);
    written.Text(text_composer::Library(library));
    gmr_FreeLibrary(library);
    return {f.hash, written.hash};
}

std::vector<uint8_t> TextPackage(const std::string &text) {
    return text_composer::Package(text, {{"flare.png", "flare image bytes"}, {"smoke.png", "smoke"}});
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string Hex(uint64_t value) {
    char text[17];
    snprintf(text, sizeof(text), "%016llx", (unsigned long long)value);
    return text;
}

// For a text as it stands and over the texts with each line left out: the load fingerprints, then
// the written-text fingerprints.
std::pair<std::string, std::string> TextFingerprints(const std::string &text) {
    const LoadPrints whole = LoadFingerprint(TextPackage(text));
    const std::vector<std::string> lines = Lines(text);
    Fingerprint all, all_written;
    for (size_t skip = 0; skip < lines.size(); ++skip) {
        std::string shorter;
        for (size_t i = 0; i < lines.size(); ++i)
            if (i != skip) shorter += lines[i] + (i + 1 < lines.size() ? "\n" : "");
        const LoadPrints prints = LoadFingerprint(TextPackage(shorter));
        all.Value(prints.state);
        all_written.Value(prints.text);
    }
    return {Hex(whole.state) + " " + Hex(all.hash), Hex(whole.text) + " " + Hex(all_written.hash)};
}

// Every seed of the text-reading targets and every package of the library target (and, for the
// written text, of the editor's round trip and the path target), by name relative to the corpus
// folder.
std::vector<std::string> Seeds(std::initializer_list<const char *> targets = {"library_text", "library_round_trip", "library"}) {
    std::vector<std::string> out;
    for (const char *target : targets)
        for (const auto &entry : fs::recursive_directory_iterator(kFuzzDir + "/corpus/" + target))
            if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), kFuzzDir + "/corpus").string());
    std::sort(out.begin(), out.end());
    return out;
}

// The fingerprints of every seed of `targets`: a package is loaded as it is, a text inside a
// package, with each line left out too.
void SeedPrints(std::initializer_list<const char *> targets, std::map<std::string, std::string> *loads,
                std::map<std::string, std::string> *writes) {
    for (const std::string &seed : Seeds(targets)) {
        const std::string bytes = ReadText(kFuzzDir + "/corpus/" + seed);
        if (seed.rfind("library/", 0) == 0 || seed.rfind("path/", 0) == 0) {
            const LoadPrints prints = LoadFingerprint(std::vector<uint8_t>(bytes.begin(), bytes.end()));
            (*loads)[seed] = Hex(prints.state);
            (*writes)[seed] = Hex(prints.text);
        } else {
            const auto prints = TextFingerprints(bytes);
            (*loads)[seed] = prints.first;
            (*writes)[seed] = prints.second;
        }
    }
}

std::map<std::string, std::string> ReadGolden(const std::string &path) {
    std::map<std::string, std::string> golden;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        if (space != std::string::npos) golden[line.substr(0, space)] = line.substr(space + 1);
    }
    return golden;
}

void WriteGolden(const std::string &path, const std::map<std::string, std::string> &prints) {
    std::ofstream out(path, std::ios::trunc);
    for (const auto &[seed, print] : prints) out << seed << " " << print << "\n";
}

void ExpectGolden(const std::string &path, const std::map<std::string, std::string> &found, const char *what) {
    const std::map<std::string, std::string> golden = ReadGolden(path);
    ASSERT_FALSE(golden.empty()) << "no " << path;
    for (const auto &[seed, prints] : found) {
        auto known = golden.find(seed);
        if (known == golden.end()) {
            ADD_FAILURE() << seed << " has no fingerprint in " << path << ": rewrite the golden files if the seed is new";
            continue;
        }
        EXPECT_EQ(prints, known->second) << seed << " " << what << " (whole text, then each line left out)";
    }
}

class TextLoadGolden : public TextTest {};

TEST_F(TextLoadGolden, EverySeedLoadsAsItAlwaysHas) {
    std::map<std::string, std::string> loads, writes;
    SeedPrints({"library_text", "library_round_trip", "library"}, &loads, &writes);
    if (getenv("GMR_WRITE_LOAD_GOLDEN")) {
        WriteGolden(kGoldenPath, loads);
        GTEST_SKIP() << "wrote " << kGoldenPath;
    }
    ExpectGolden(kGoldenPath, loads, "loads differently");
}

TEST_F(TextLoadGolden, EverySeedIsWrittenBackAsItAlwaysWas) {
    std::map<std::string, std::string> loads, writes;
    SeedPrints({"library_text", "library_round_trip", "editor_round_trip", "library", "path"}, &loads, &writes);
    if (getenv("GMR_WRITE_LOAD_GOLDEN")) {
        WriteGolden(kWriteGoldenPath, writes);
        GTEST_SKIP() << "wrote " << kWriteGoldenPath;
    }
    ExpectGolden(kWriteGoldenPath, writes, "is written back differently");
}

} // namespace

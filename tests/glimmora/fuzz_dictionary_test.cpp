// The fuzz targets' text-form dictionary, written by tests/fuzz/make_corpus.py from the key
// tables, must name every key the library registers: keys are found by hash, so a key missing
// from it is one the fuzzer never reaches.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "foundation_fixture.h"
#include "gmr_text_internal.h"

namespace {

using FuzzDictionary = StartedLibrary;

TEST_F(FuzzDictionary, NamesEveryKeyOfTheTextForm)
{
    gmr_data_type_dictionary *types = gmr__text_data_types();
    ASSERT_NE(types, nullptr);
    std::ifstream file(GMR_FUZZ_SOURCE_DIR "/text_form.dict");
    ASSERT_TRUE(file) << "no dictionary at " GMR_FUZZ_SOURCE_DIR;
    std::set<uint32_t> named;
    std::string line;
    while (std::getline(file, line)) {
        // Keys are written as "key=" or "key," and hold no escapes.
        if (line.size() < 4 || line.front() != '"' || line.back() != '"') continue;
        std::string word = line.substr(1, line.size() - 2);
        if (word.back() != '=' && word.back() != ',') continue;
        word.pop_back();
        uint32_t index = types->map.get_index(gmr__key_hash(word.data(), (uint32_t)word.size()));
        if (index != gmr_INVALID) named.insert(index);
    }
    EXPECT_EQ(named.size(), types->map.size()) << "run tests/fuzz/make_corpus.py after changing the key tables";
}

} // namespace

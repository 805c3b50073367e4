// The library text reader: a whole library composed, read and composed again; small texts for
// each line kind and each failure; conversions of older texts; the single-line appliers; the
// graph-name dictionary against its published table; damaged texts.

#include "files_test_support.h"
#include "text_fixture.h"
#include "gmr_tree_internal.h"

#include <functional>
#include <random>

namespace {

// The helper writes the section's lines itself: opening code, name, then the body, then the
// closing code. The closing code is added straight after the body, so a body that isn't empty has
// to end in a line feed. Effect("loop_length=5\n", "Keep") gives four lines. As the name line
// comes first, a name line inside the body is a second one, which some tests use on purpose.
std::string Effect(const std::string &body, const char *name = "E") {
    return "16776960\nname=" + std::string(name) + "\n" + body + "16776961\n";
}
// Same shape as Effect with the particle emitter's pair of codes. It gives just the section: an
// emitter has to stand inside an effect, so callers wrap it in Effect unless the refusal itself is
// being tested.
std::string Emitter(const std::string &body, const char *name = "P") {
    return "16776962\nname=" + std::string(name) + "\n" + body + "16776963\n";
}
// Ribbons have their own pair of codes, so the particle emitter's close doesn't end one.
// ClosesThatMatchNothingOpenAreIgnored tests the reverse, a ribbon close inside a particle
// emitter.
std::string Ribbon(const std::string &body, const char *name = "R") {
    return "16776985\nname=" + std::string(name) + "\n" + body + "16776986\n";
}

class TextReaderTest : public TextTest {
protected:
    // Reads the array directly with no range check, so tests assert the number of top-level items
    // before they call it. The pointer belongs to the library and dies with gmr_FreeLibrary.
    static gmr_effect_descriptor *Item(gmr_effect_library *library, uint32_t index) { return library->effects.data[index]; }
    static gmr_effect_descriptor *Child(gmr_effect_descriptor *d, uint32_t index) { return d->children.data[index]; }

    // Finds an emitter's graph by its type constant instead of its place in the set. The same
    // quantity sits in different slots in the two kinds of set, for example slot 10 for
    // emitter_base_life and slot 7 for ribbon_base_life, so the set kind has to follow the
    // descriptor. Pass an emitter or a ribbon: any other descriptor would be looked up as a
    // particle emitter.
    static gmr_graph *EmitterGraph(gmr_effect_descriptor *d, uint32_t type) {
        const uint32_t kind = d->type == gmr_descriptor_ribbon_emitter ? gmr_graph_set_ribbon : gmr_graph_set_emitter;
        return gmr_GetAttributeGraph(d, gmr__graph_slot(type, kind));
    }

    // Captures what a call prints to standard output.
    template <class F>
    static std::string Printed(F &&f) {
        ::testing::internal::CaptureStdout();
        // GoogleTest allows one capture at a time, so calls to Printed can't be nested. The
        // message of an expectation that fails inside the call also lands in the captured text,
        // and an ASSERT there leaves the callable, not the test.
        f();
        return ::testing::internal::GetCapturedStdout();
    }
};

// A round trip over the large fixture. Equal texts show that what the composer writes survives a
// load, and the checks after it look at the tree itself: numbering, parents, shared graph sets and
// paths. Both libraries go through the same composer, so a difference comes from reading.
TEST_F(TextReaderTest, ComposedLoadedAndComposedAgainGivesTheSameText) {
    gmr_effect_library *fixture = BuildFixture();
    const std::string first = text_composer::Library(fixture);
    gmr_effect_library *loaded = Load(first, ShapeEntries());
    ASSERT_EQ(gmr_GetLibraryLoadError(loaded), 0u);
    const std::string second = text_composer::Library(loaded);
    EXPECT_EQ(first, second) << FirstDifference(first, second);

    // The tree, numbered in the order its sections open.
    ASSERT_EQ(loaded->effects.current_size, 2u);
    gmr_effect_descriptor *folder = Item(loaded, 0), *fire = Item(loaded, 1);
    ASSERT_EQ(folder->children.current_size, 1u);
    gmr_effect_descriptor *inner = Child(folder, 0), *glow = Child(inner, 0);
    ASSERT_EQ(fire->children.current_size, 2u);
    gmr_effect_descriptor *sparks = Child(fire, 0), *streak = Child(fire, 1);
    ASSERT_EQ(sparks->children.current_size, 1u);
    gmr_effect_descriptor *trail = Child(sparks, 0);
    ASSERT_EQ(trail->children.current_size, 1u);
    gmr_effect_descriptor *smoke = Child(trail, 0);
    // Depth first, a parent before its children: smoke gets 6 and streak 7, because streak's
    // section opens after everything under sparks has closed. The next free id is then 8.
    const gmr_effect_descriptor *order[] = {folder, inner, glow, fire, sparks, trail, smoke, streak};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(order[i]->uid, i) << order[i]->name.data;
    EXPECT_EQ(loaded->next_id, 8u);

    // The sub-effect is an effect of its own under its emitter, sharing the root's global graphs.
    EXPECT_EQ(trail->type, (uint32_t)gmr_descriptor_effect);
    EXPECT_EQ(trail->parent, sparks);
    EXPECT_EQ(smoke->parent, trail);
    // Graph sets are named by index into the library, so equal indices mean one shared set, not
    // two sets with equal contents. A sub-effect shares the global graphs but has a transform set
    // of its own.
    EXPECT_EQ(trail->property_graph_set, fire->property_graph_set);
    EXPECT_NE(trail->transform_graph_set, fire->transform_graph_set);
    EXPECT_EQ(gmr_GetAnimationSettingsFor(trail)->frames, 7u);
    EXPECT_STREQ(sparks->name.data, "Sparks, hot");
    EXPECT_EQ(gmr_GetRootEffect(smoke), fire);

    EXPECT_EQ(gmr_GetEmitterMotionProperties(sparks)->force_count, 1u);
    EXPECT_NE(streak->second_path_index, gmr_INVALID);
    // Both indices have to be valid and different. Equal indices would make the two ends of the
    // morph one path, and an edit to either would change both.
    EXPECT_NE(streak->second_path_index, streak->path_index);
    EXPECT_EQ(loaded->shapes.size(), 2u);
    EXPECT_NE(sparks->state_flags & gmr_state_enabled, 0u);
}

// A load that fails still hands back a library: empty, with the reason in its load error. Callers
// can therefore ask for the error without checking what went wrong first. Memory loader, file
// loader and validator have to agree on the same flag for the same package.
TEST_F(TextReaderTest, PackageWithoutLibraryTextGivesTwoFromLoaderAndValidator) {
    const std::vector<uint8_t> image = text_composer::Package("", {{"notes_1.md", "hello"}});
    gmr_effect_library *library = gmr_LoadEffectLibraryFromMemory(image.data(), image.size(), nullptr, nullptr, nullptr);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(gmr_GetLibraryLoadError(library), (uint32_t)gmr_error_flag_data_not_loaded);
    EXPECT_EQ(library->effects.current_size, 0u);

    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/gmr_text_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/library.gmr";
    WriteBytes(path, image.data(), image.size());
    EXPECT_EQ(gmr_ValidateEffectLibraryPackage(path.c_str()), (uint32_t)gmr_error_flag_data_not_loaded);
    gmr_effect_library *from_file = gmr_LoadEffectLibrary(path.c_str(), nullptr, nullptr, nullptr);
    EXPECT_EQ(gmr_GetLibraryLoadError(from_file), (uint32_t)gmr_error_flag_data_not_loaded);

    // A valid package goes to the same path first, so the failure that the validator reports for
    // the next contents comes from the bytes and not from the path.
    const std::vector<uint8_t> good = text_composer::Package(Text(Effect("")));
    WriteBytes(path, good.data(), good.size());
    EXPECT_EQ(gmr_ValidateEffectLibraryPackage(path.c_str()), 0u);
    // 13 is the length of the words without the terminating zero. The exact error isn't fixed
    // here, just that there is one.
    WriteBytes(path, "not a package", 13);
    EXPECT_NE(gmr_ValidateEffectLibraryPackage(path.c_str()), 0u);
    // The file has to go before the folder, since rmdir removes empty folders alone. The path then
    // names nothing, which the next load relies on.
    unlink(path.c_str());
    rmdir(folder);
    // A missing file also yields a library with an error rather than null, and the failed open is
    // reported on standard output. The capture checks that message and keeps it out of the test
    // log.
    const std::string printed = Printed([&] {
        gmr_effect_library *missing = gmr_LoadEffectLibrary(path.c_str(), nullptr, nullptr, nullptr);
        EXPECT_NE(gmr_GetLibraryLoadError(missing), 0u);
        EXPECT_EQ(missing->effects.current_size, 0u);
    });
    EXPECT_NE(printed.find("open failed"), std::string::npos);
}

// One row of a table test: a label for failure messages, the text to load and the load error
// expected.
struct SmallText {
    const char *what;
    std::string text;
    // Compared with the whole error value, not bit by bit, so 0 means that nothing at all was
    // reported and 16 that the one thing reported was a line that couldn't be read.
    uint32_t result;
};

// In each row loop_length=5 stands after the odd spot or is part of it, and the name has to stay
// "Keep". So a row shows two things: the bad line changed nothing, and the lines after it were
// still read.
TEST_F(TextReaderTest, MalformedLinesAreReportedAndReadingGoesOn) {
    // The rows with 0 mark what the reader accepts. A missing end code is no damage once the
    // sections are closed, unlike the open sections in TruncatedTextsKeepEverythingOpened. Zero
    // bytes are dropped from a line, so "loop_len", a zero and "gth=5" read as loop_length=5. That
    // literal needs its length, 15, because a std::string built from a plain literal stops at the
    // first zero.
    const SmallText cases[] = {
        {"a comma before the first =", Text(Effect("name,x=Other\nloop_length=5\n", "Keep")), 16},
        {"an empty line", Text(Effect("\nloop_length=5\n", "Keep")), 16},
        {"an unknown key", Text(Effect("no_such_key=1\nloop_length=5\n", "Keep")), 16},
        {"a comma line among key=value lines", Text(Effect("name,Other\nloop_length=5\n", "Keep")), 16},
        {"no end code and no final line feed", "16776960\nname=Keep\nloop_length=5\n16776961", 0},
        {"carriage returns", "16776966\r\n16776967\r\n16776960\r\nname=Keep\r\nloop_length=5\r\n16776961\r\n16776972\r\n", 0},
        {"a terminator after the text", Text(Effect("loop_length=5\n", "Keep")) + std::string(1, '\0'), 0},
        {"zero bytes inside a line", Text(Effect(std::string("loop_len\0gth=5\n", 15), "Keep")), 0},
    };
    for (const SmallText &c : cases) {
        gmr_effect_library *library = Load(c.text);
        EXPECT_EQ(gmr_GetLibraryLoadError(library), c.result) << c.what;
        // This has to be an ASSERT: Item reads element 0 unchecked, and an empty library would
        // make the next lines read past the array.
        ASSERT_EQ(library->effects.current_size, 1u) << c.what;
        EXPECT_STREQ(Item(library, 0)->name.data, "Keep") << c.what;
        EXPECT_EQ(Item(library, 0)->loop_length, 5.0f) << c.what;
        gmr_FreeLibrary(library);
    }
}

// A close is obeyed when it matches the innermost open section. Were the emitter close in the
// third row to end the effect instead, the emitter after it would have no parent and would land at
// the top level. The checks therefore ask for one effect with one particle emitter in it, however
// the stray close was placed.
TEST_F(TextReaderTest, ClosesThatMatchNothingOpenAreIgnored) {
    const SmallText cases[] = {
        {"folder close over an emitter", Text(Effect(Emitter("16776974\n"))), 16},
        {"effect close with nothing open", Text("16776961\n" + Effect(Emitter(""))), 16},
        {"emitter close over an effect", Text(Effect("16776963\n" + Emitter(""))), 16},
        {"ribbon close over a particle emitter", Text(Effect(Emitter("16776986\n"))), 16},
    };
    for (const SmallText &c : cases) {
        gmr_effect_library *library = Load(c.text);
        EXPECT_EQ(gmr_GetLibraryLoadError(library), c.result) << c.what;
        ASSERT_EQ(library->effects.current_size, 1u) << c.what << ": an emitter must not reach the top level";
        EXPECT_EQ(Item(library, 0)->type, (uint32_t)gmr_descriptor_effect) << c.what;
        ASSERT_EQ(Item(library, 0)->children.current_size, 1u) << c.what;
        EXPECT_EQ(Child(Item(library, 0), 0)->type, (uint32_t)gmr_descriptor_particle_emitter) << c.what;
        gmr_FreeLibrary(library);
    }
}

TEST_F(TextReaderTest, SectionsOpenedWhereTheyCannotStandAreSkippedWhole) {
    // An emitter at the top level and an effect inside a ribbon: neither is made, and their lines
    // reach nothing else.
    gmr_effect_library *library =
        Load(Text(Emitter("loop_length=9\n") + Effect(Ribbon(Effect("name=Renamed\n", "Nested")), "Outer")));
    // Two sections are refused here, yet the error is still 16: it is a flag and doesn't add up.
    // The number of lines lost is kept apart, as EveryLineThatCannotBeReadIsCountedOnce shows.
    EXPECT_EQ(gmr_GetLibraryLoadError(library), 16u);
    ASSERT_EQ(library->effects.current_size, 1u);
    gmr_effect_descriptor *outer = Item(library, 0);
    EXPECT_STREQ(outer->name.data, "Outer");
    ASSERT_EQ(outer->children.current_size, 1u);
    // The refused effect carries name=Nested and name=Renamed. If its lines fell through to the
    // section around it, the ribbon would have one of those names by now.
    EXPECT_STREQ(Child(outer, 0)->name.data, "R");
    EXPECT_EQ(Child(outer, 0)->children.current_size, 0u);
    // Refused sections use up no number. The emitter at the top of the text opened first, but the
    // effect after it still gets 0.
    EXPECT_EQ(outer->uid, 0u);
    EXPECT_EQ(Child(outer, 0)->uid, 1u);
}

// Each line that could not be read counts once, whatever was wrong with it, so that a host can
// say how much of a file was left out; a clean text counts none.
TEST_F(TextReaderTest, EveryLineThatCannotBeReadIsCountedOnce) {
    // Like SmallText, with the number of damaged lines beside the error. The error says that
    // something was lost, the count says how much.
    struct Case {
        const char *what;
        std::string text;
        uint32_t result, damaged_lines;
    };
    // The counts follow from the lines the helpers write. A refused emitter with two lines is five
    // lines long: opening, name, two settings and close. The close ends the skipped section and is
    // not counted, which leaves 4. The refused effect with nothing in it has opening, name and
    // close, so 2. An empty line counts like any other line that can't be read.
    const Case cases[] = {
        {"a clean text", Text(Effect(Emitter("loop_length=5\n"))), 0, 0},
        {"one unknown key", Text(Effect("no_such_key=1\nloop_length=5\n")), 16, 1},
        {"three damaged lines apart", Text(Effect("bad_key=1\n\nloop_length=5\nname,x\n")), 16, 3},
        {"a close that matches nothing", Text("16776961\n" + Effect("")), 16, 1},
        {"an emitter refused at the top level, its name and its two lines",
         Text(Emitter("loop_length=9\nloop_length=8\n") + Effect("")), 16, 4},
        {"an effect refused inside a ribbon, its opening and its name", Text(Effect(Ribbon(Effect("", "Nested")))), 16,
         2},
        {"a short shape line", "16776966\nshape.png,0,1\n16776967\n" + Effect("") + "16776972\n", 16, 1},
    };
    for (const Case &c : cases) {
        gmr_effect_library *library = Load(c.text);
        EXPECT_EQ(gmr_GetLibraryLoadError(library), c.result) << c.what;
        EXPECT_EQ(gmr_GetLibraryDamagedLineCount(library), c.damaged_lines) << c.what;
        gmr_FreeLibrary(library);
    }
}

// A text that stops in the middle is reported as damaged, but what was opened before the cut stays
// in the tree under its right parent, as if the closes had been there.
TEST_F(TextReaderTest, TruncatedTextsKeepEverythingOpened) {
    for (const std::string &text : {std::string("16776960\nname=E\n16776962\nname=P"),
                                    std::string("16776973\nname=F\n16776960\nname=E\n16776985\nname=R\n16777001\n")}) {
        gmr_effect_library *library = Load(text);
        EXPECT_EQ(gmr_GetLibraryLoadError(library), 16u);
        ASSERT_EQ(library->effects.current_size, 1u);
        gmr_effect_descriptor *top = Item(library, 0);
        // The second text has a folder around its effect, so the effect is one level further down.
        // From here on both texts are checked alike.
        gmr_effect_descriptor *effect = top->type == gmr_descriptor_folder ? Child(top, 0) : top;
        ASSERT_EQ(effect->children.current_size, 1u);
        gmr_effect_descriptor *emitter = Child(effect, 0);
        if (emitter->type == gmr_descriptor_ribbon_emitter) {
            // While a second path section is open, the reader points path_index at the second path
            // so that path lines reach it. This text ends inside such a section, so the end of the
            // text has to do what the close would: the new path stays in second_path_index, and
            // path_index returns to what it was, here no path at all.
            EXPECT_NE(emitter->second_path_index, gmr_INVALID);
            EXPECT_EQ(emitter->path_index, gmr_INVALID) << "an unfinished second path is put back";
        }
        gmr_FreeLibrary(library);
    }
}

// Numbers go out when a section opens, not when it closes. Here that gives F 0, A 1, A's emitter
// 2, B 3, C 4 and C's ribbon 5. Numbering on close would put the emitter before A and the folder
// after everything in it.
TEST_F(TextReaderTest, ItemsAreNumberedInTheOrderTheirSectionsOpen) {
    const std::string text =
        Text("16776973\nname=F\n" + Effect(Emitter(""), "A") + Effect("", "B") + "16776974\n" + Effect(Ribbon(""), "C"));
    gmr_effect_library *library = Load(text);
    ASSERT_EQ(gmr_GetLibraryLoadError(library), 0u);
    gmr_effect_descriptor *folder = Item(library, 0);
    ASSERT_EQ(folder->children.current_size, 2u);
    EXPECT_EQ(folder->uid, 0u);
    EXPECT_EQ(Child(folder, 0)->uid, 1u);
    EXPECT_EQ(Child(Child(folder, 0), 0)->uid, 2u);
    EXPECT_EQ(Child(folder, 1)->uid, 3u);
    EXPECT_EQ(Item(library, 1)->uid, 4u);
    EXPECT_EQ(Child(Item(library, 1), 0)->uid, 5u);
    // The place among the siblings is counted from 0 within the parent, so B is 1 in the folder
    // even though its uid is 3.
    EXPECT_EQ(Child(folder, 1)->sibling_index, 1u);
    EXPECT_EQ(Child(folder, 1)->parent, folder);
    EXPECT_NE(Child(folder, 0)->property_graph_set, gmr_INVALID) << "an effect in a folder has its own global graphs";
}

// A line of digits alone is a section code: leading zeros count for nothing, and a number past
// the 32-bit range names no section however its digits run on (even where a 64-bit value would
// wrap round to a code).
TEST_F(TextReaderTest, SectionCodesReadAsTheirNumberAndSaturatePastThirtyTwoBits) {
    // The opening is kept as text because the test is about how the digits are read. A numeric
    // field couldn't hold leading zeros or values past 64 bits.
    struct Case {
        const char *opening;
        bool opens_an_effect;
    };
    // The last row ends in the letter O, so the line isn't digits alone and can't be a code. In
    // the rows past 32 bits, keeping just the low 32 bits would give 16776960 again, which is why
    // a plain wrapping conversion won't do.
    const Case cases[] = {
        {"16776960", true},
        {"0016776960", true},
        {"00000000000000000000000000016776960", true},
        {"4311744256", false},           // 2^32 + 16776960
        {"18446744073726328576", false}, // 2^64 + 16776960
        {"36893488147435880192", false}, // 2 * 2^64 + 16776960
        {"1677696O", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opening);
        // When the first line opens nothing, the name and the effect close have no section to act
        // on either, so the library has to stay empty. The load error isn't looked at here.
        gmr_effect_library *library = Load(Text(std::string(c.opening) + "\nname=Opened\n16776961\n"));
        EXPECT_EQ(library->effects.current_size, c.opens_an_effect ? 1u : 0u);
        // The size is tested again because the EXPECT above lets the test go on after a failure,
        // and Item would then read an element that isn't there.
        if (c.opens_an_effect && library->effects.current_size == 1) {
            EXPECT_STREQ(Item(library, 0)->name.c_str(), "Opened");
        }
    }
}

// Two folder closes in a row have to close one level each. The effect sits two folders down and
// still counts as a root effect, so it needs global graphs of its own.
TEST_F(TextReaderTest, NestedFoldersStayNested) {
    gmr_effect_library *library = Load(Text("16776973\nname=Outer\n16776973\nname=Inner\n" + Effect("") + "16776974\n16776974\n"));
    ASSERT_EQ(library->effects.current_size, 1u);
    gmr_effect_descriptor *outer = Item(library, 0);
    ASSERT_EQ(outer->children.current_size, 1u);
    gmr_effect_descriptor *inner = Child(outer, 0);
    EXPECT_EQ(inner->type, (uint32_t)gmr_descriptor_folder);
    ASSERT_EQ(inner->children.current_size, 1u);
    EXPECT_NE(Child(inner, 0)->property_graph_set, gmr_INVALID);
}

// Nesting reads to gmr_MAX_TREE_DEPTH levels; sections deeper are left out with everything they
// hold and the load says data was lost, however deep the file goes (8,000 levels once overflowed
// the loading thread's stack). Every item kept has its path.
TEST_F(TextReaderTest, NestingPastTheDepthLimitIsLeftOutAndTheRestLoads) {
    // The table is written in terms of the limit, so it follows a change of the constant. The
    // sub-effect rows halve it and therefore count on an even limit.
    const uint32_t limit = gmr_MAX_TREE_DEPTH;
    struct Case {
        const char *what;
        std::string text;
        uint32_t result;
        // Levels in the tree after the load, with the top-level item as level 1.
        uint32_t depth;
        uint32_t deep_lines; // each item past the limit loses its opening and its name
    };
    // A nested sub-effect takes two levels, an effect and the emitter that holds the next one. So
    // limit / 2 of them reach the limit exactly, and one more adds two items past it, which lose
    // two lines each: 4. In the same way 4,000 sub-effects are 8,000 levels, as deep as the 8,000
    // folders, and both rows lose 2 * (8000 - limit) lines.
    const Case cases[] = {
        {"folders to the limit", text_composer::NestedFoldersText(limit), 0, limit, 0},
        {"one folder past it", text_composer::NestedFoldersText(limit + 1), 16, limit, 2},
        {"8,000 folders", text_composer::NestedFoldersText(8000), 16, limit, 2 * (8000 - limit)},
        {"sub-effects to the limit", text_composer::NestedSubEffectsText(limit / 2), 0, limit, 0},
        {"one sub-effect past it", text_composer::NestedSubEffectsText(limit / 2 + 1), 16, limit, 4},
        {"4,000 sub-effects", text_composer::NestedSubEffectsText(4000), 16, limit, 2 * (8000 - limit)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gmr_effect_library *library = Load(c.text);
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(gmr_GetLibraryLoadError(library), c.result);
        // Depth is all that was wrong: every line left out is counted as deep.
        EXPECT_EQ(gmr_GetLibraryDeepLineCount(library), c.deep_lines);
        // Lines lost to depth are also in the total of damaged lines. Equal counts mean that no
        // line was lost for another reason.
        EXPECT_EQ(gmr_GetLibraryDamagedLineCount(library), c.deep_lines);
        ASSERT_EQ(library->effects.current_size, 1u);
        uint32_t depth = 1;
        gmr_effect_descriptor *deepest = Item(library, 0);
        // The tree is a single chain, so following the first child reaches the bottom. The ASSERT
        // stops the test if a section that was left out had left a second child behind.
        while (deepest->children.current_size) {
            ASSERT_EQ(deepest->children.current_size, 1u);
            deepest = Child(deepest, 0);
            ++depth;
        }
        EXPECT_EQ(depth, c.depth);
        EXPECT_EQ(gmr__tree_depth(deepest), c.depth);
        // One entry for each item kept. Since the items form a chain, the size of the map equals
        // the depth, and a path registered for an item left out would show up here.
        EXPECT_EQ(library->path_map.size(), c.depth);
        EXPECT_EQ(gmr_GetEffectByPath(library, deepest->path.data), deepest);
        gmr_FreeLibrary(library);
    }
}

// Up to format version 3 the ribbon's second clip graph held where the clip ends; from version 4
// it holds the clip's size. The reader subtracts the start from the end for old texts and reports
// the conversion with a flag, which isn't an error in the text.
TEST_F(TextReaderTest, FormatVersionThreeTurnsRibbonClipEndsIntoSizes) {
    const std::string body = Effect(Ribbon("16776964\n"
                                           "overtime_clip_offset,0,0.3,0,0,0,0,0\n"
                                           "overtime_clip_offset,1,0.3,0,0,0,0,0\n"
                                           "overtime_clip_size,0,0.5,0,0,0,0,0\n"
                                           "overtime_clip_size,1,0.2,0,0,0,0,0\n"
                                           "16776965\n"));
    // The same body is loaded under both versions, so the version number alone decides. Version 3
    // gives 0.5 - 0.3 = 0.2 for the first node and 0.2 - 0.3 = -0.1, held at 0, for the second.
    // Version 4 leaves 0.5 and 0.2 alone.
    for (uint32_t version : {3u, 4u}) {
        gmr_effect_library *library = Load(Text(body), {}, version);
        EXPECT_EQ(gmr_GetLibraryLoadError(library), version < 4 ? (uint32_t)gmr_error_flag_old_format_converted : 0u);
        gmr_graph *size = EmitterGraph(Child(Item(library, 0), 0), gmr_graph_overtime_clip_size);
        ASSERT_EQ(size->nodes.current_size, 2u);
        // A tolerance is needed because 0.5f - 0.3f isn't exactly the float nearest to 0.2.
        EXPECT_NEAR(size->nodes[0].value, version < 4 ? 0.2f : 0.5f, 1e-6f);
        EXPECT_NEAR(size->nodes[1].value, version < 4 ? 0.0f : 0.2f, 1e-6f) << "never below 0";
        gmr_FreeLibrary(library);
    }
}

// Older texts choose a noise algorithm on the emitter and drive it with graphs. The reader turns
// that into a force of type noise and sets the old field to 0, so that the noise isn't applied in
// both ways. A force is added when an old algorithm is set, the turbulence graph moves something
// and the emitter has no noise force yet.
TEST_F(TextReaderTest, OldNoiseAlgorithmsBecomeOneNoiseForce) {
    const std::string graphs = "16776964\n"
                               "overtime_velocity_turbulance,0,1,0,0,0,0,0\n"
                               "overtime_noise_resolution,0,50,0,0,0,0,0\n"
                               "16776965\n";
    // Differs from the first text in the turbulence value alone, 0 instead of 1. The resolution of
    // 50 is the same in both, so it can't be what brings the force about.
    const std::string quiet = "16776964\n"
                              "overtime_velocity_turbulance,0,0,0,0,0,0,0\n"
                              "overtime_noise_resolution,0,50,0,0,0,0,0\n"
                              "16776965\n";
    // In a force3 line the pieces after the key are slot, type, space, flags and strength. Type 4
    // in slot 0 is a noise force, and the conversion must not add a second one beside it.
    const std::string existing = "16776995\nforce3,0,4,2,1,1.000000,0.000000,4,0,0,0,0\n16776996\n";
    struct Case {
        const char *what;
        std::string emitter;
        uint32_t forces;
    } cases[] = {
        {"moving graphs", "noise_algorithm=2\n" + graphs, 1},
        {"a noise force already", "noise_algorithm=2\n" + existing + graphs, 1},
        {"still graphs", "noise_algorithm=2\n" + quiet, 0},
        {"no old algorithm", "noise_algorithm=0\n" + graphs, 0},
    };
    for (const Case &c : cases) {
        gmr_effect_library *library = Load(Text(Effect(Emitter(c.emitter))));
        gmr_effect_descriptor *emitter = Child(Item(library, 0), 0);
        gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
        EXPECT_EQ(motion->noise_algorithm, 0u) << c.what;
        ASSERT_EQ(motion->force_count, c.forces) << c.what;
        if (c.forces) {
            EXPECT_EQ(motion->forces[0].type, (uint32_t)gmr_force_noise) << c.what;
            EXPECT_EQ(motion->forces[0].strength, 1.0f) << c.what;
        }
        // Compares the pointers, not the words. That works because c refers to the table's own
        // element, so the first row has exactly this pointer. The algorithm carried over from
        // noise_algorithm=2 is checked for the converted force alone.
        if (c.what == cases[0].what) {
            EXPECT_EQ(motion->forces[0].algorithm, 2u);
        }
        gmr_FreeLibrary(library);
    }
}

// A slot out of range drops the line without a report, while a bad type, a bad space, a short line
// or a strength that isn't a number counts as damage. Slots may have gaps: the count is the
// highest slot used plus one, so slot 2 alone gives 3.
TEST_F(TextReaderTest, ForceLinesInAllThreeForms) {
    struct Case {
        const char *what;
        const char *lines;
        uint32_t result;
        uint32_t count;
    } cases[] = {
        {"slot 8", "force3,8,0,2,1,1,0,1,0,0\n", 0, 0},
        {"a negative slot", "force3,-1,0,2,1,1,0,1,0,0\n", 0, 0},
        {"type 5", "force3,0,5,2,1,1,0,1,0,0\n", 16, 0},
        {"space 3", "force3,0,0,3,1,1,0,1,0,0\n", 16, 0},
        {"too short", "force3,0,1,2\n", 16, 0},
        {"a NaN strength", "force3,0,0,2,1,nan,0,1,0,0\n", 16, 0},
        {"slot 2 alone", "force3,2,0,2,1,1,0,1,0,0\n", 0, 3},
        {"force2 attract", "force2,0,1,2,1,3.5,0,0,0,5\n", 0, 1},
        {"force3 attract without its radius", "force3,0,1,2,1,3.5,0,0,0,5\n", 0, 1},
        {"oldest form", "force,0,2,1,3,0.5,0.25,0.125,0,0,0,0,0,7.5,0,0\n", 0, 1},
    };
    for (const Case &c : cases) {
        gmr_effect_library *library =
            Load(Text(Effect(Emitter("16776995\n" + std::string(c.lines) + "16776996\n"))));
        EXPECT_EQ(gmr_GetLibraryLoadError(library), c.result) << c.what;
        gmr_effect_descriptor *emitter = Child(Item(library, 0), 0);
        gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
        ASSERT_EQ(motion->force_count, c.count) << c.what;
        // Slot 0 is the one looked at. The rows whose fields are checked below write to it.
        const gmr_emitter_force &f = motion->forces[0];
        // The label picks the row, so it is more than text for messages. When a label in the table
        // changes, the comparison here has to change with it, or these checks are passed over
        // without a failure.
        if (!strcmp(c.what, "force2 attract")) {
            EXPECT_EQ(f.type, (uint32_t)gmr_force_attract);
            EXPECT_EQ(f.space, 2u);
            EXPECT_EQ(f.flags & 1u, 1u);
            EXPECT_EQ(f.strength, 3.5f);
            EXPECT_EQ(f.radius, 5.0f);
            EXPECT_EQ(f.delay, 0.0f);
        }
        // The same numbers as in the force2 row, read another way. force3 has a delay after the
        // strength, so its pieces shift by one: the 5 that was the radius is now the last part of
        // the direction. The line has ten pieces and the radius would be the eleventh, so it stays
        // 0.
        if (!strcmp(c.what, "force3 attract without its radius")) {
            EXPECT_EQ(f.type, (uint32_t)gmr_force_attract);
            EXPECT_EQ(f.strength, 3.5f);
            EXPECT_EQ(f.radius, 0.0f) << "the tail needs eleven pieces";
        }
        // The oldest form puts the direction before the strength: pieces six to eight are the
        // direction, 0.5, 0.25 and 0.125, and the strength 7.5 is the fourteenth. Reading it in
        // the order of force2 would take 0.5 for the strength.
        if (!strcmp(c.what, "oldest form")) {
            EXPECT_EQ(f.type, (uint32_t)gmr_force_vortex);
            EXPECT_EQ(f.space, 1u);
            EXPECT_EQ(f.flags, 1u);
            EXPECT_EQ(f.direction.x, 0.5f);
            EXPECT_EQ(f.direction.z, 0.125f);
            EXPECT_EQ(f.strength, 7.5f);
        }
        gmr_FreeLibrary(library);
    }
}

// A key in the text is short; the reader adds the prefix for the item's kind where the key needs
// one and looks the result up. The same key can therefore be right on an emitter and unknown on an
// effect, as base_life is here.
TEST_F(TextReaderTest, GraphNodeLinesFindTheirGraphByPrefixAndKind) {
    const std::string effect_lines = "16776964\nglobal_life,0,2,0,0,0,0,0\ntransform_yaw,0,0.5,0,0,0,0,0\n"
                                     "base_life,0,7,0,0,0,0,0\n16776965\n";
    // Keys fail in different ways. The misspelled roll key and the one ending in _hint are
    // reported by name, no_such_graph is passed over in silence, and the two noise offset keys
    // name no graph: the variation goes into an emitter property instead. A line cut short is the
    // one that counts as damage.
    const std::string emitter_lines = "16776964\n"
                                      "base_life,0,500,0,0,0,0,0\n"
                                      "base_life,0,900,0,0,0,0,0\n"
                                      "base_life,1,600,1,0.9,610,1.1,590\n"
                                      "transform_roll,0,0.25,0,0,0,0,0\n"
                                      "propery_emitter_roll,0,3,0,0,0,0,0\n"
                                      "overtime_red_hint,0,1,0,0,0,0,0\n"
                                      "no_such_graph,0,1,0,0,0,0,0\n"
                                      "base_noise_offset,0,1,0,0,0,0,0\n"
                                      "variation_noise_offset,0,4,0,0,0,0,0\n"
                                      "base_life,0\n"
                                      "16776965\n";
    gmr_effect_library *library = nullptr;
    const std::string printed = Printed([&] { library = Load(Text(Effect(effect_lines + Emitter(emitter_lines)))); });
    // The messages come in the order of the lines, the effect's first. They show the key as it was
    // looked up, so the overtime key has its emitter_ prefix and the other two have none.
    EXPECT_EQ(printed, "base_life graph index was found to be invalid.\n"
                       "propery_emitter_roll graph index was found to be invalid.\n"
                       "emitter_overtime_red_hint graph index was found to be invalid.\n");
    EXPECT_EQ(gmr_GetLibraryLoadError(library), 16u) << "only the short line is malformed";
    gmr_effect_descriptor *effect = Item(library, 0), *emitter = Child(effect, 0);
    // Slots follow the table in kGraphNames: global_life is slot 0 of the attribute graphs, and
    // transform_yaw slot 2 of the transform graphs. The node read replaces the default one,
    // otherwise nodes[0] would not hold 2.
    EXPECT_EQ(gmr_GetAttributeGraph(effect, 0)->nodes[0].value, 2.0f);
    EXPECT_EQ(gmr_GetTransformGraph(effect, 2)->nodes[0].value, 0.5f);
    gmr_graph *life = EmitterGraph(emitter, gmr_graph_base_life);
    ASSERT_EQ(life->nodes.current_size, 2u);
    EXPECT_EQ(life->nodes[0].value, 500.0f) << "a second node at one frame is dropped";
    // The fourth piece of the line is 1, which makes the node a curve with handles of its own. The
    // pieces after it are the left handle's frame and value, 0.9 and 610, then the right handle's.
    EXPECT_EQ(life->nodes[1].flags, (uint32_t)(gmr_node_curve | gmr_node_manual_handles));
    EXPECT_EQ(life->nodes[1].left_handle_value, 610.0f);
    EXPECT_EQ(gmr_GetTransformGraph(emitter, 0)->nodes[0].value, 0.25f);
    EXPECT_EQ(gmr_GetEmitterProperties(emitter)->noise_offset_variation, 4.0f);
}

// Settings are key=value pieces in any number after the graph's key. An unknown graph or a value
// that isn't a number is skipped without marking the load, unlike a short node line. The two
// messages tell a key of no known kind from a key whose kind is known but which has no graph.
TEST_F(TextReaderTest, GraphSettingsLinesAndTheirMessages) {
    const std::string lines = "16776987\n"
                              "overtime_red,easing_type=4,use_bezier_sampling=1,multi_node=0,enable_oscillator=2,"
                              "oscillator_type=3,oscillator_frequency=2.5,oscillator_amplitude=0.5,oscillator_offset_x=0.25,"
                              "oscillator_offset_y=abc\n"
                              "no_such_key,easing_type=4,multi_node=0\n"
                              "overtime_red_hint,easing_type=4,multi_node=0\n"
                              "16776988\n";
    gmr_effect_library *library = nullptr;
    const std::string printed = Printed([&] { library = Load(Text(Effect(Emitter(lines)))); });
    EXPECT_EQ(printed, "no_such_key data type was found to be invalid.\n"
                       "emitter_overtime_red_hint property graph index was found to be invalid.\n");
    EXPECT_EQ(gmr_GetLibraryLoadError(library), 0u);
    gmr_graph *red = EmitterGraph(Child(Item(library, 0), 0), gmr_graph_overtime_red);
    EXPECT_EQ(red->oscillator_type, 3u);
    EXPECT_EQ(red->oscillator_frequency, 2.5f);
    // The other pieces of the line still apply, so one bad value doesn't cost the whole line.
    EXPECT_EQ(red->oscillator_offset_y, 0.0f) << "a value that is not a number is skipped";
    EXPECT_NE(red->flags & gmr_graph_use_bezier_sampling, 0u);
    EXPECT_NE(red->flags & gmr_graph_enable_oscillator, 0u);
    // The amplitude has to reach the graph's cache. Index 3 is checked to show that the value was
    // written past the first element of the row.
    EXPECT_EQ(red->cache[gmr_cache_oscillator_amplitude][3], 0.5f);
}

// A damaged text's random bytes reach the terminal only as text: controls, DEL and bytes that
// are not well-formed UTF-8 are written as \xNN, and a long key is cut.
TEST_F(TextReaderTest, DamagedKeysArePrintedEscapedAndCut) {
    // The keys hold raw bytes, and the expected texts spell out the escapes with a doubled
    // backslash. The C1 row is split into two literals because "\x9B31" would otherwise be read as
    // one long hex escape. The last row shows the order of work: 63 letters and a two-byte
    // character make 65 bytes, the cut at 64 leaves the first byte of the pair alone, and that
    // byte is then escaped as bad UTF-8.
    const struct {
        std::string key;
        std::string printed; // before " data type was found to be invalid."
    } cases[] = {
        {"plain_key", "plain_key"},
        {"caf\xC3\xA9_\xE2\x9C\x93", "caf\xC3\xA9_\xE2\x9C\x93"},                                 // whole characters stay
        {"\x1B[2J\x07red\x7F", "\\x1B[2J\\x07red\\x7F"},                                          // controls and DEL
        {"\xC2\x9B" "31m", "\\xC2\\x9B31m"},                                                      // a C1 control
        {"\xFF\xC0\x80\xED\xA0\x80\xE2\x9C", "\\xFF\\xC0\\x80\\xED\\xA0\\x80\\xE2\\x9C"},         // not UTF-8
        {"back\\slash", "back\\x5Cslash"},                                                        // \ is the escape
        {std::string(100, 'z'), std::string(64, 'z') + "..."},                                    // cut long
        {std::string(63, 'z') + "\xC3\xA9", std::string(63, 'z') + "\\xC3..."},                   // cut mid-character
    };
    for (const auto &c : cases) {
        // The key stands where a graph name belongs, so it comes back in the "data type" message.
        // It can't contain a comma or a line feed, since either would end it early.
        const std::string lines = "16776987\n" + c.key + ",easing_type=4\n16776988\n";
        gmr_effect_library *library = nullptr;
        const std::string printed = Printed([&] { library = Load(Text(Effect(Emitter(lines)))); });
        EXPECT_EQ(printed, c.printed + " data type was found to be invalid.\n") << c.printed;
        EXPECT_EQ(gmr_GetLibraryLoadError(library), 0u);
        gmr_FreeLibrary(library);
    }
}

// The same shape named on many lines is read once: the first line's record stands and the decoder
// sees its bytes (or, for a shape the package lacks, its name) one time.
TEST_F(TextReaderTest, AShapeNamedOnManyLinesIsReadOnce) {
    // The 20 lines for a.png differ in their shape index alone, 0 to 19, so the record shows which
    // line was kept. The later b.png line with index 5 does the same for lines that don't follow
    // each other.
    std::string shapes = "16776966\n";
    for (int i = 0; i < 20; ++i) shapes += "a.png," + std::to_string(i) + ",1,16,16,0\n";
    shapes += "b.png,0,1,16,16,0\nmissing.png,0,1,16,16,0\nmissing.png,0,1,16,16,0\nb.png,5,1,16,16,0\n16776967\n";
    const std::vector<uint8_t> image = text_composer::Package(shapes + Effect(Emitter("")) + "16776972\n",
                                                              {{"a.png", kShapeA}, {"b.png", kShapeB}});
    std::vector<std::string> calls;
    auto loader = [](const char *name, gmr_image_data *record, const void *bytes, uint32_t count, void *user) {
        ((std::vector<std::string> *)user)->push_back(name);
        // The user pointer holds the list of names here. FakeShapeLoader would take it for its own
        // counter, the int that ShapeLinesKeepOnlyDecodedShapes passes, so it gets null instead.
        // The lambda captures nothing because the loader is a plain function pointer; the list has
        // to travel through user.
        FakeShapeLoader(name, record, bytes, count, nullptr);
    };
    gmr_effect_library *library = gmr_LoadEffectLibraryFromMemory(image.data(), image.size(), loader, nullptr, &calls);
    // Names in the order of their first lines. missing.png is in the list once although it has no
    // bytes, so shapes that couldn't be found are remembered as well.
    EXPECT_EQ(calls, (std::vector<std::string>{"a.png", "b.png", "missing.png"}));
    EXPECT_EQ(gmr_GetLibraryLoadError(library), 0u) << "a repeated line is no damage";
    ASSERT_EQ(library->shapes.size(), 2u);
    EXPECT_EQ(library->shapes.data.data[0].shape_index, 0u) << "the first line's record";
    EXPECT_EQ(library->shapes.data.data[1].shape_index, 0u);
    gmr_FreeLibrary(library);
}

TEST_F(TextReaderTest, ShapeLinesKeepOnlyDecodedShapes) {
    // The pieces are name, shape index, frame count, width, height and import filter. The line for
    // c.png lacks the filter and is damaged. a.png has a seventh piece, 123, which the reader
    // doesn't take as the image's hash. d.png is well formed, but its bytes don't decode, so it is
    // dropped without being reported as damage.
    const std::string shapes = "16776966\n"
                               "a.png,0,4,64,32,1,123\n"
                               "b.png,3,1,16,16,7\n"
                               "c.png,0,1,16,16\n"
                               "d.png,0,1,16,16,0\n"
                               "missing.png,0,1,16,16,0\n"
                               "16776967\n";
    const std::vector<uint8_t> image = text_composer::Package(
        shapes + Effect(Emitter("")) + "16776972\n", {{"a.png", kShapeA}, {"b.png", kShapeB}, {"c.png", kShapeB}, {"d.png", "BAD"}});
    int calls = 0;
    gmr_effect_library *library =
        gmr_LoadEffectLibraryFromMemory(image.data(), image.size(), FakeShapeLoader, nullptr, &calls);
    EXPECT_EQ(gmr_GetLibraryLoadError(library), 16u) << "the five-piece line";
    EXPECT_EQ(calls, 3) << "a, b and d reach the decoder";
    ASSERT_EQ(library->shapes.size(), 2u);
    const gmr_image_data *a = &library->shapes.data.data[0], *b = &library->shapes.data.data[1];
    EXPECT_STREQ(a->name.data, "a.png");
    // A hash kept in the text could be out of step with the image in the package. It is worked out
    // again from the bytes, with seed 0.
    EXPECT_EQ(a->image_hash, XXH64(kShapeA.data(), kShapeA.size(), 0)) << "the hash comes from the bytes";
    EXPECT_EQ(a->frame_count, 4.0f);
    EXPECT_EQ(a->width, 64.0f);
    EXPECT_EQ(a->height, 32.0f);
    EXPECT_EQ(a->import_filter, 1u);
    EXPECT_EQ(b->import_filter, 0u) << "filters above 1 read as 0";
    EXPECT_EQ(b->shape_index, 3u);
    // The emitter names no shape: it takes the first one.
    gmr_effect_descriptor *emitter = Child(Item(library, 0), 0);
    // The default goes in after the shapes are read, and the end frame follows from the shape: 4
    // frames, counted from 0, end at 3.
    EXPECT_EQ(emitter->shape, a);
    EXPECT_EQ(emitter->image_end_frame, 3.0f);
}

// A shape whose image the package cannot give reaches the decoder by name with no bytes, so that
// the host can say which shapes are gone; whatever the decoder leaves, the line is dropped.
TEST_F(TextReaderTest, ShapesWithoutBytesAreNamedToTheDecoderAndNeverKept) {
    const std::string shapes = "16776966\n"
                               "kept.png,0,1,16,16,0\n"
                               "missing.png,0,1,16,16,0\n"
                               "empty.png,0,1,16,16,0\n"
                               "16776967\n";
    const std::vector<uint8_t> image = text_composer::Package(shapes + Effect(Emitter("")) + "16776972\n",
                                                              {{"kept.png", kShapeA}, {"empty.png", ""}});
    // What one call to the decoder was given. Whether there were bytes is noted apart from their
    // count, because both are part of what the host is told about a shape that is gone.
    struct Call {
        std::string name;
        bool has_bytes;
        uint32_t count;
    };
    std::vector<Call> calls;
    auto loader = [](const char *name, gmr_image_data *record, const void *bytes, uint32_t count, void *user) {
        ((std::vector<Call> *)user)->push_back({name, bytes != nullptr, count});
        // This loader sets an image on each record, also when it got no bytes. The reader
        // therefore can't go by record->image alone and has to drop the line because the bytes
        // were missing. The handle is static so that the pointer stays valid after the call.
        static char handle;
        record->image = &handle; // a decoder that claims everything
    };
    gmr_effect_library *library = gmr_LoadEffectLibraryFromMemory(image.data(), image.size(), loader, nullptr, &calls);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "kept.png");
    EXPECT_TRUE(calls[0].has_bytes);
    // The two calls without bytes come in the order of their lines. An entry that exists but is
    // empty is treated like one that isn't there.
    for (size_t i : {1u, 2u}) {
        EXPECT_FALSE(calls[i].has_bytes) << calls[i].name;
        EXPECT_EQ(calls[i].count, 0u) << calls[i].name;
    }
    EXPECT_EQ(calls[1].name, "missing.png");
    EXPECT_EQ(calls[2].name, "empty.png");
    ASSERT_EQ(library->shapes.size(), 1u) << "only the shape with bytes is kept";
    EXPECT_STREQ(library->shapes.data.data[0].name.data, "kept.png");
}

TEST_F(TextReaderTest, GpuShapesAreBuiltWithTheCallback) {
    gmr_effect_library *fixture = BuildFixture();
    const std::vector<uint8_t> image = text_composer::Package(text_composer::Library(fixture), ShapeEntries());
    // The callback is a plain function pointer and the load is given no user pointer, so the
    // counter is static to be reachable from a lambda without captures.
    static int frames = 0;
    // Setting it to 0 by hand matters when the test runs more than once in one process, since the
    // initialiser above runs a single time.
    frames = 0;
    gmr_effect_library *library = gmr_LoadEffectLibraryFromMemory(
        image.data(), image.size(), FakeShapeLoader, [](void *, gmr_gpu_image_data *, uint32_t) { ++frames; }, nullptr);
    // The callback runs per frame, not per shape: 4 + 1 = 5, the same number as the entries built.
    EXPECT_EQ(frames, 5) << "four frames of a, one of b";
    EXPECT_EQ(gmr_GetGPUShapeCount(library->gpu_shapes), 5u);
    EXPECT_NE(library->gpu_shape_callback, nullptr);
}

// An empty item costs what its graphs hold and no more: every set has room for exactly its
// graphs, and a graph the text left empty has room for its one or two default nodes only.
TEST_F(TextReaderTest, EmptyItemsReserveNoRoomBeyondTheirDefaultNodes) {
    // One of each kind: a root effect, a particle emitter, a sub-effect with an emitter of its
    // own, and a ribbon. They hold nothing but names, so the nodes found below are the defaults.
    gmr_effect_library *library = Load(Text(Effect(Emitter(Effect(Emitter(""), "Sub")) + Ribbon(""))));
    ASSERT_EQ(gmr_GetLibraryLoadError(library), 0u);
    ASSERT_EQ(library->effects.current_size, 1u);
    gmr_effect_descriptor *effect = Item(library, 0);
    ASSERT_EQ(effect->children.current_size, 2u);
    gmr_effect_descriptor *emitter = Child(effect, 0);
    ASSERT_EQ(emitter->children.current_size, 1u);
    gmr_effect_descriptor *sub_effect = Child(emitter, 0);
    ASSERT_EQ(sub_effect->children.current_size, 1u);
    for (gmr_effect_descriptor *item : {effect, emitter, Child(effect, 1), sub_effect, Child(sub_effect, 0)}) {
        SCOPED_TRACE(item->name.data);
        for (uint32_t index : {item->property_graph_set, item->transform_graph_set}) {
            const gmr_graph_set *set = gmr_GetGraphSet(library, index);
            ASSERT_NE(set, nullptr);
            ASSERT_GT(set->graphs.current_size, 0u);
            // Equal capacity and size mean that the set was allocated at its final size. Growth in
            // steps would leave spare places in it.
            EXPECT_EQ(set->graphs.capacity, set->graphs.current_size);
            for (uint32_t g = 0; g < set->graphs.current_size; ++g) {
                const gmr_graph &graph = set->graphs.data[g];
                ASSERT_GE(graph.nodes.current_size, 1u) << "graph " << g;
                EXPECT_LE(graph.nodes.capacity, 2u) << "graph " << g;
            }
        }
    }
    // Such a graph still takes further nodes as any other.
    gmr_graph *graph = EmitterGraph(emitter, gmr_graph_base_amount);
    ASSERT_NE(graph, nullptr);
    const uint32_t before = graph->nodes.current_size;
    // Nine frames from 0.1 to 0.9, none of them 0, so none falls together with a default node at
    // the start. An array filled exactly has to grow here, and the order by frame has to survive
    // that.
    for (uint32_t i = 0; i < 9; ++i) gmr_AddGraphNodeValues(graph, 0.1f * (float)(i + 1), (float)i, 0, 0, 0, 0, 0);
    ASSERT_EQ(graph->nodes.current_size, before + 9);
    for (uint32_t i = 1; i < graph->nodes.current_size; ++i) EXPECT_LE(graph->nodes[i - 1].frame, graph->nodes[i].frame);
    gmr_FreeLibrary(library);
}

// One load builds at most GMR_LOAD_ITEM_FLOOR effects and emitters, or one for every
// GMR_LOAD_TEXT_BYTES_PER_ITEM bytes of text when that allows more. A text that opens more is
// counted first and refused whole, with a line naming the file and the count, before any item of
// it is built; folders and items past the depth limit are not counted.
TEST_F(TextReaderTest, TextsOfMoreItemsThanOneLoadBuildsAreRefusedBeforeAnyIsBuilt) {
    EXPECT_EQ(gmr_GetLoadItemBound(0), GMR_LOAD_ITEM_FLOOR);
    EXPECT_EQ(gmr_GetLoadItemBound(1u << 20), GMR_LOAD_ITEM_FLOOR);
    // The product is 64 bits wide in the last check, 100ull, because a text's size is. This line
    // is the first size at which the text allows more than the floor: one item more.
    EXPECT_EQ(gmr_GetLoadItemBound((GMR_LOAD_ITEM_FLOOR + 1) * GMR_LOAD_TEXT_BYTES_PER_ITEM), GMR_LOAD_ITEM_FLOOR + 1);
    EXPECT_EQ(gmr_GetLoadItemBound(100ull << 20), (100u << 20) / GMR_LOAD_TEXT_BYTES_PER_ITEM);

    const uint32_t floor = GMR_LOAD_ITEM_FLOOR;
    std::string emitters;
    // As many emitters as the floor allows, and the effect around them makes one more. The table
    // counts that text as floor + 1.
    for (uint32_t i = 0; i < floor; ++i) emitters += Emitter("");
    std::string folders;
    for (uint32_t i = 0; i < 5000; ++i) folders += "16776973\nname=F\n16776974\n";
    // Effects whose names fill a line of GMR_LOAD_TEXT_BYTES_PER_ITEM bytes: the text allows one
    // item more than the floor.
    const std::string long_name(GMR_LOAD_TEXT_BYTES_PER_ITEM - 6, 'n');
    struct Case {
        const char *what;
        std::string text;
        uint32_t count;
        bool refused;
        uint32_t top_level; // items at the top of a load that was not refused
    };
    // Folders cost nothing in the count. In the deep text the items past the limit are left out as
    // well, and as each level kept is an effect or an emitter, the count is the depth limit
    // itself.
    const Case cases[] = {
        {"effects at the floor", text_composer::NamedEffectsText(floor, {"E"}), floor, false, floor},
        {"one effect past it", text_composer::NamedEffectsText(floor + 1, {"E"}), floor + 1, true, 0},
        {"an effect of as many emitters", Text(Effect(emitters)), floor + 1, true, 0},
        {"a long text of one effect past it", text_composer::NamedEffectsText(floor + 1, {long_name}), floor + 1, false,
         floor + 1},
        {"5,000 folders", Text(folders), 0, false, 5000},
        {"4,000 sub-effects, past the depth limit", text_composer::NestedSubEffectsText(4000), gmr_MAX_TREE_DEPTH, false, 1},
    };
    TempFolder folder;
    for (const Case &c : cases) {
        // Both ways of loading have to refuse alike. They differ in the name at the start of the
        // message: the path for a file, a fixed name for a text in memory.
        for (const bool from_file : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (from_file ? ", from a file" : ", from memory"));
            const Bytes package = text_composer::Package(c.text);
            const std::string path = folder.file("crowded.gmr");
            WriteBytes(path, package.data(), package.size());
            gmr_effect_library *library = nullptr;
            const std::string printed = Printed([&] {
                library = from_file ? gmr_LoadEffectLibrary(path.c_str(), FakeShapeLoader, nullptr, nullptr)
                                    : gmr_LoadEffectLibraryFromMemory(package.data(), package.size(), FakeShapeLoader,
                                                                      nullptr, nullptr);
            });
            ASSERT_NE(library, nullptr);
            EXPECT_EQ(gmr_GetLibraryLoadItemCount(library), c.count);
            // The bound comes from the size of the library text, not of the package, so images in
            // a package don't allow more items.
            EXPECT_EQ(gmr_GetLibraryLoadItemBound(library), gmr_GetLoadItemBound(c.text.size()));
            const uint32_t error = gmr_GetLibraryLoadError(library);
            // The message gives the floor as the bound. That holds for the texts refused here,
            // which are too short to allow more than the floor.
            const std::string line = std::string(from_file ? path : GMR_TEXT_IN_MEMORY_NAME) +
                                     ": the library text opens " + std::to_string(c.count) +
                                     " effects and emitters; one load builds at most " + std::to_string(floor) + ".\n";
            if (c.refused) {
                EXPECT_EQ(error, (uint32_t)gmr_error_flag_too_many_items);
                EXPECT_EQ(printed, line);
                EXPECT_EQ(library->effects.current_size, 0u);
                // No graph sets means that the count was taken before anything was built. Items
                // built and then thrown away could have left sets behind.
                EXPECT_EQ(library->graph_sets.current_size, 0u);
            } else {
                // Just the one bit is tested, because a load that wasn't refused may have other
                // errors: the deep text still reports the lines it lost.
                EXPECT_EQ(error & gmr_error_flag_too_many_items, 0u);
                EXPECT_EQ(library->effects.current_size, c.top_level);
            }
            gmr_FreeLibrary(library);
        }
    }
}

// An empty emitter costs tens of kilobytes built, while its text can be a few dozen bytes: a load
// holds no more than sixteen times its text, however large (or 16 MiB, for a text so short that
// the floor's items cost more), whether it builds the text's emitters or refuses them. Texts of one effect of empty emitters, each padded with name lines to a size,
// at the bound and past it; what the load leaves in use and the pools it adds are measured on the
// library's allocator.
TEST_F(TextReaderTest, ALoadOfEmptyEmittersHoldsNoMoreThanSixteenTimesItsText) {
    // The emitters are counted without the effect that holds them, which is why the row at the
    // floor has one emitter fewer than the floor and why the item count below adds 1.
    const struct {
        const char *what;
        uint32_t emitters;
        size_t bytes;
        bool refused;
    } cases[] = {
        {"40,960 emitters of 256 bytes: 11 MB", 40960, 256, true},
        {"511 emitters of 256 bytes: 131 KB, at the floor", GMR_LOAD_ITEM_FLOOR - 1, 256, false},
        {"4,095 emitters of 2.5 KB: 10 MB, past the floor", 4095, 2560, false},
        {"5,120 emitters of 4.2 KB: 22 MB, past the floor", 5120, 4200, false},
    };
    gmr_allocator *allocator = gmr_GetAllocator();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string library_text = text_composer::EmptyEmittersText(c.emitters, c.bytes);
        const Bytes package = text_composer::Package(library_text);
        // Memory in use is what the pools hold less what is free in them. The allocator is shared,
        // so figures taken before the load are subtracted from those after it.
        const uint64_t pools = allocator->total_pool_size, used = pools - allocator->free_size;
        gmr_effect_library *library = nullptr;
        // The printed text isn't needed; the capture keeps the refusal message out of the log.
        Printed([&] {
            library = gmr_LoadEffectLibraryFromMemory(package.data(), package.size(), FakeShapeLoader, nullptr, nullptr);
        });
        ASSERT_NE(library, nullptr);
        const uint64_t held = allocator->total_pool_size - allocator->free_size - used;
        const uint64_t added = allocator->total_pool_size - pools;
        // Sixteen times the text, or 16 MiB for a short one: the floor's items cost some 14 MiB.
        const uint64_t budget = std::max<uint64_t>(16 * library_text.size(), 16u << 20);
        // Two limits, since either can be met while the other is broken: held is what the library
        // still uses, added is what was taken for new pools, including room that is free again
        // after the load. For 4,095 emitters of 2,560 bytes the text is about 10.5 MB and the
        // budget about 160 MiB. The 131 KB text would get 2 MiB by its size, so it falls under the
        // 16 MiB rule.
        EXPECT_LE(held, budget) << held / (1 << 20) << " MiB held for a text of " << library_text.size() / 1000 << " KB";
        EXPECT_LE(added, budget) << added / (1 << 20) << " MiB of pools added";
        EXPECT_EQ(gmr_GetLibraryLoadError(library), c.refused ? (uint32_t)gmr_error_flag_too_many_items : 0u);
        EXPECT_EQ(gmr_GetLibraryLoadItemCount(library), c.emitters + 1);
        EXPECT_EQ(library->effects.current_size, c.refused ? 0u : 1u);
        if (!c.refused) {
            EXPECT_EQ(library->effects.data[0]->children.current_size, c.emitters);
        }
        gmr_FreeLibrary(library);
    }
}

// A ribbon that morphs between two paths needs both. When the text gives one, the second becomes a
// copy of it, so the morph runs between equal shapes and doesn't meet a missing path.
TEST_F(TextReaderTest, RibbonPathMorphWithoutASecondPathCopiesTheFirst) {
    const std::string ribbon = Ribbon("ribbon_path_morph=32\npath_handle_x=2\n16776989\n0.0,0.0,0.0\n1.0,2.0,3.0\n16776990\n");
    gmr_effect_library *library = Load(Text(Effect(ribbon)));
    gmr_effect_descriptor *r = Child(Item(library, 0), 0);
    ASSERT_NE(r->second_path_index, gmr_INVALID);
    // Looked up as two separate indices. The points and the handle have to be there in the second
    // path, because both belong to the copy.
    gmr_emitter_path *first = Path(r, r->path_index), *second = Path(r, r->second_path_index);
    ASSERT_EQ(second->points.current_size, 2u);
    EXPECT_EQ(second->points.data[1].z, 3.0f);
    EXPECT_EQ(second->path_handle_x, first->path_handle_x);
}

TEST_F(TextReaderTest, SecondPathSectionsReachTheSecondPath) {
    // Path lines look the same for both paths; what decides is whether they stand inside the
    // second path's section. Handle 1 and one point come before it, handle 5 and two points inside
    // it. The graph line at the end shows that ordinary sections are still read after the second
    // path has closed.
    const std::string ribbon = Ribbon("path_handle_x=1\n16776989\n0,0,0\n16776990\n"
                                      "16777001\npath_handle_x=5\n16776989\n9,9,9\n8,8,8\n16776990\n16777002\n"
                                      "16776964\ntransform_roll,0,1,0,0,0,0,0\n16776965\n");
    gmr_effect_library *library = Load(Text(Effect(ribbon)));
    EXPECT_EQ(gmr_GetLibraryLoadError(library), 0u);
    gmr_effect_descriptor *r = Child(Item(library, 0), 0);
    gmr_emitter_path *first = Path(r, r->path_index), *second = Path(r, r->second_path_index);
    ASSERT_NE(first, second);
    EXPECT_EQ(first->path_handle_x, 1.0f);
    EXPECT_EQ(r->path_index, 0u) << "the first path is the ribbon's own again";
    EXPECT_EQ(second->path_handle_x, 5.0f);
    // Had the points of the second section gone to the first path, this would be 3.
    EXPECT_EQ(first->points.current_size, 1u);
    EXPECT_EQ(second->points.current_size, 2u) << "the added path starts without control points";
}

// A sub-effect is a section inside an emitter, so three items are open at once while it is read.
// Lines have to reach the innermost one, and its close has to bring back the host. The emitter
// After shows that closing the host leads back to the root.
TEST_F(TextReaderTest, SubEffectLinesReachTheSubEffect) {
    // The global_life line in here has no graph of its own to go to, because a sub-effect uses the
    // root's global graphs. It is left out: the root keeps the single node with value 1, and the
    // 99 doesn't appear.
    const std::string sub = Effect("loop_length=4\n16776964\nglobal_life,0,99,0,0,0,0,0\ntransform_yaw,0,0.75,0,0,0,0,0\n"
                                   "16776965\n16776968\nframes=9\n16776969\n" + Emitter("", "Inside"),
                                   "Sub");
    gmr_effect_library *library =
        Load(Text(Effect("16776964\nglobal_life,0,1,0,0,0,0,0\n16776965\n" + Emitter("loop_length=2\n" + sub, "Host") +
                         Emitter("", "After"))));
    ASSERT_EQ(gmr_GetLibraryLoadError(library), 0u);
    gmr_effect_descriptor *root = Item(library, 0);
    ASSERT_EQ(root->children.current_size, 2u);
    gmr_effect_descriptor *host = Child(root, 0);
    EXPECT_STREQ(host->name.data, "Host");
    // The host's own loop_length stands before the sub-effect, whose 4 must not overwrite the 2.
    EXPECT_EQ(host->loop_length, 2.0f);
    EXPECT_STREQ(Child(root, 1)->name.data, "After");
    ASSERT_EQ(host->children.current_size, 1u);
    gmr_effect_descriptor *sub_effect = Child(host, 0);
    EXPECT_STREQ(sub_effect->name.data, "Sub");
    EXPECT_EQ(sub_effect->loop_length, 4.0f);
    EXPECT_EQ(gmr_GetAnimationSettingsFor(sub_effect)->frames, 9u);
    EXPECT_EQ(gmr_GetTransformGraph(sub_effect, 2)->nodes[0].value, 0.75f);
    EXPECT_EQ(gmr_GetAttributeGraph(root, 0)->nodes[0].value, 1.0f) << "the shared global graphs are the root's";
    EXPECT_EQ(gmr_GetAttributeGraph(root, 0)->nodes.current_size, 1u);
    ASSERT_EQ(sub_effect->children.current_size, 1u);
    EXPECT_STREQ(Child(sub_effect, 0)->name.data, "Inside");
}

// The functions that apply one line are called directly on descriptors built by hand, with no
// section around them and no reader state. They take pieces that are already split.
TEST_F(TextReaderTest, AppliersDoWhatTheReaderDoes) {
    gmr_effect_library *library = gmr_CreateLibrary();
    gmr_effect_descriptor *effect = AddEffect(library, "E");
    gmr_effect_descriptor *emitter = AddEmitter(effect, "P");
    gmr_vector<gmr_str256> pieces = {};
    // The lambda fills the same vector each time and returns its address, so a result is good
    // until the next split. Two results can't be used side by side.
    auto split = [&](const char *line) {
        gmr__split_data_line(line, (uint32_t)strlen(line), &pieces);
        return &pieces;
    };
    gmr_ApplyPropertyLine(emitter, split("spawn_amount=42"));
    EXPECT_EQ(gmr_GetEmitterProperties(emitter)->spawn_amount, 42u);
    gmr_ApplyPropertyLine(emitter, split("no_such_key=1"));
    // A key without a value. These two calls have no result to check: they have to come back
    // without harm, and no expectation follows.
    gmr_ApplyPropertyLine(emitter, split("spawn_amount"));

    gmr_graph *life = EmitterGraph(emitter, gmr_graph_base_life);
    // A new emitter's graph already holds default nodes. They are removed so that the count of 1
    // below is the applied line alone.
    gmr_FreeGraphNodes(life);
    gmr_ApplyGraphNodeLine(emitter, split("base_life,0.5,321,0,0,0,0,0"));
    ASSERT_EQ(life->nodes.current_size, 1u);
    EXPECT_EQ(life->nodes[0].value, 321.0f);
    gmr_graph_node node;
    // The pieces after the key are frame, value, curve, left handle frame and value, right handle
    // frame and value. A curve piece of 3 gives flags 9, so it is read as yes or no and not copied
    // into the flags. The return value says whether there were enough pieces.
    EXPECT_TRUE(gmr__graph_node_from_pieces(&node, split("x,1,2,3,4,5,6,7")));
    EXPECT_EQ(node.flags, 9u);
    EXPECT_EQ(node.right_handle_value, 7.0f);
    EXPECT_FALSE(gmr__graph_node_from_pieces(&node, split("x,1,2")));

    gmr_ApplyGraphSettingsLine(emitter, split("base_life,easing_type=5,oscillator_frequency=3"));
    EXPECT_EQ(life->easing_type, 5u);
    EXPECT_EQ(life->oscillator_frequency, 3.0f);
    // A setting splits at an "=" that follows a character of its own piece; anything but a key and
    // a value leaves the graph as it was.
    const struct {
        const char *piece;
        uint32_t easing;
    } settings[] = {
        {"easing_type=7=", 7}, {"easing_type==8", 5}, {"easing_type=9=1", 5}, {"=easing_type=4", 5},
        {"easing_type=", 5},   {"easing_type", 5},    {"easing_type=6", 6},
    };
    for (const auto &c : settings) {
        // Back to 5 before each piece, so an unchanged 5 means that the piece was ignored,
        // whatever the row before it did. "easing_type=7=" still counts as key and value and sets
        // 7, while "easing_type=9=1" has a third part and is ignored.
        life->easing_type = 5;
        gmr_ApplyGraphSettingsLine(emitter, split((std::string("base_life,") + c.piece).c_str()));
        EXPECT_EQ(life->easing_type, c.easing) << c.piece;
    }

    // Slot 1 is filled without slot 0, so the count becomes 2. Here the line is long enough for
    // the tail: delay 10, direction 1, 2, 3, and the last piece, 6, is the thickness.
    gmr_ApplyForceLine(emitter, split("force3,1,3,0,1,2.5,10,1,2,3,4,5,6"));
    gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
    ASSERT_EQ(motion->force_count, 2u);
    EXPECT_EQ(motion->forces[1].type, (uint32_t)gmr_force_shockwave);
    EXPECT_EQ(motion->forces[1].delay, 10.0f);
    EXPECT_EQ(motion->forces[1].thickness, 6.0f);
    // A force line on an effect has no motion properties to change, since forces belong to
    // emitters. The call just has to return.
    gmr_ApplyForceLine(effect, split("force3,0,3,0,1,2.5,10,1,2,3,4,5,6"));

    gmr_graph *wave = gmr__get_force_graph_by_name(emitter, &split("force_wave_1,0")->data[0]);
    ASSERT_NE(wave, nullptr);
    gmr_FreeGraphNodes(wave);
    gmr_ApplyForceGraphNodeLine(emitter, split("force_wave_1,0.25,0.75,0,0,0,0,0"));
    // The number at the end of the key is the force's slot. The line for slot 7 must not end up in
    // the graph for slot 1, which still has one node after it.
    gmr_ApplyForceGraphNodeLine(emitter, split("force_wave_7,0.25,0.75,0,0,0,0,0"));
    ASSERT_EQ(wave->nodes.current_size, 1u);
    EXPECT_EQ(wave->nodes[0].value, 0.75f);
    gmr_ApplyForceGraphSettingsLine(emitter, split("force_wave_1,easing_type=6,enable_oscillator=1"));
    EXPECT_EQ(wave->easing_type, 6u);
    EXPECT_NE(wave->flags & gmr_graph_enable_oscillator, 0u);
    // The vector doesn't release its storage by itself, so it is freed by hand before the test
    // ends.
    pieces.free();
}

// The graph-name dictionary as published: every key with its slot, in registration order.
struct GraphName {
    const char *key;
    uint32_t slot;
};
// Slots start at 0 again for each kind of set: global, emitter, ribbon and transform. Several keys
// can share a slot, older spellings among them, such as global_overal_scale and
// global_overall_scale at 11. The short base, variation, overtime and factor keys have the same
// slots as their emitter_ forms. A key added to the library's dictionary needs a row here, and
// both counts of 193 below go up with it.
const GraphName kGraphNames[] = {
    {"global_life", 0}, {"global_amount", 1}, {"global_velocity", 2}, {"global_noise", 3}, {"global_width", 4},
    {"global_height", 5}, {"global_weight", 6}, {"global_spin", 7}, {"global_roll_spin", 7}, {"global_pitch_spin", 8},
    {"global_yaw_spin", 9}, {"global_stretch", 10}, {"global_overall_scale", 11}, {"global_overal_scale", 11},
    {"global_intensity", 12}, {"global_splatter", 13}, {"global_emitter_width", 14}, {"global_emitter_height", 15},
    {"global_emitter_depth", 16},
    {"base_life", 10}, {"base_amount", 11}, {"base_velocity", 12}, {"base_width", 13}, {"base_height", 14},
    {"base_weight", 15}, {"base_spin", 18}, {"base_roll_spin", 18}, {"base_pitch_spin", 16}, {"base_yaw_spin", 17},
    {"variation_life", 19}, {"variation_amount", 20}, {"variation_velocity", 21}, {"variation_width", 22},
    {"variation_height", 23}, {"variation_path_trajectory_scale", 25}, {"variation_weight", 24},
    {"variation_spin", 28}, {"variation_roll_spin", 28}, {"variation_pitch_spin", 26}, {"variation_yaw_spin", 27},
    {"variation_noise_resolution", 29}, {"variation_motion_randomness", 30}, {"overtime_velocity", 41},
    {"overtime_width", 42}, {"overtime_height", 43}, {"overtime_scale", 42}, {"overtime_weight", 44},
    {"overtime_spin", 47}, {"overtime_roll_spin", 47}, {"overtime_pitch_spin", 45}, {"overtime_yaw_spin", 46},
    {"overtime_stretch", 48}, {"overtime_red", 31}, {"overtime_green", 32}, {"overtime_blue", 33},
    {"overtime_opacity", 34}, {"overtime_blendfactor", 34}, {"overtime_intensity", 36},
    {"overtime_alpha_sharpness", 37}, {"overtime_curved_alpha", 38}, {"overtime_gradient_mapper", 40},
    {"overtime_heat_response", 39}, {"overtime_velocity_turbulance", 49}, {"overtime_direction_turbulance", 50},
    {"overtime_velocity_adjuster", 35}, {"overtime_direction", 51}, {"overtime_noise_resolution", 52},
    {"overtime_motion_randomness", 53}, {"factor_life", 54}, {"factor_velocity", 56}, {"factor_size", 55},
    {"factor_intensity", 57},
    {"emitter_property_emission_pitch", 0}, {"emitter_property_emission_yaw", 1},
    {"emitter_property_emission_range", 2}, {"emitter_property_splatter", 3}, {"emitter_property_emitter_width", 4},
    {"emitter_property_emitter_height", 5}, {"emitter_property_emitter_depth", 6}, {"emitter_property_extrusion", 7},
    {"emitter_property_arc_size", 8}, {"emitter_property_arc_offset", 9}, {"emitter_base_life", 10},
    {"emitter_base_amount", 11}, {"emitter_base_velocity", 12}, {"emitter_base_width", 13},
    {"emitter_base_height", 14}, {"emitter_base_weight", 15}, {"emitter_base_spin", 18},
    {"emitter_base_roll_spin", 18}, {"emitter_base_pitch_spin", 16}, {"emitter_base_yaw_spin", 17},
    {"emitter_variation_life", 19}, {"emitter_variation_amount", 20}, {"emitter_variation_velocity", 21},
    {"emitter_variation_width", 22}, {"emitter_variation_height", 23},
    {"emitter_variation_path_trajectory_scale", 25}, {"emitter_variation_weight", 24},
    {"emitter_variation_spin", 28}, {"emitter_variation_roll_spin", 28}, {"emitter_variation_pitch_spin", 26},
    {"emitter_variation_yaw_spin", 27}, {"emitter_variation_noise_resolution", 29},
    {"emitter_variation_motion_randomness", 30}, {"emitter_overtime_velocity", 41}, {"emitter_overtime_width", 42},
    {"emitter_overtime_height", 43}, {"emitter_overtime_scale", 42}, {"emitter_overtime_weight", 44},
    {"emitter_overtime_spin", 47}, {"emitter_overtime_roll_spin", 47}, {"emitter_overtime_pitch_spin", 45},
    {"emitter_overtime_yaw_spin", 46}, {"emitter_overtime_stretch", 48}, {"emitter_overtime_red", 31},
    {"emitter_overtime_green", 32}, {"emitter_overtime_blue", 33}, {"emitter_overtime_opacity", 34},
    {"emitter_overtime_blendfactor", 34}, {"emitter_overtime_heat_response", 39}, {"emitter_overtime_intensity", 36},
    {"emitter_overtime_alpha_sharpness", 37}, {"emitter_overtime_curved_alpha", 38},
    {"emitter_overtime_gradient_mapper", 40}, {"emitter_overtime_velocity_turbulance", 49},
    {"emitter_overtime_direction_turbulance", 50}, {"emitter_overtime_velocity_adjuster", 35},
    {"emitter_overtime_direction", 51}, {"emitter_overtime_noise_resolution", 52},
    {"emitter_overtime_motion_randomness", 53}, {"emitter_factor_life", 54}, {"emitter_factor_velocity", 56},
    {"emitter_factor_size", 55}, {"emitter_factor_intensity", 57},
    {"ribbon_property_splatter", 0}, {"ribbon_property_emitter_width", 1}, {"ribbon_property_emitter_height", 2},
    {"ribbon_property_emitter_depth", 3}, {"ribbon_property_extrusion", 4}, {"ribbon_property_arc_size", 5},
    {"ribbon_property_arc_offset", 6}, {"ribbon_base_life", 7}, {"ribbon_base_amount", 8}, {"ribbon_base_width", 9},
    {"ribbon_variation_life", 10}, {"ribbon_variation_amount", 11}, {"ribbon_variation_width", 12},
    {"ribbon_overtime_width", 22}, {"ribbon_overtime_overall_scale", 23}, {"ribbon_overtime_overal_scale", 23},
    {"ribbon_overtime_red", 13}, {"ribbon_overtime_green", 14}, {"ribbon_overtime_blue", 15},
    {"ribbon_overtime_opacity", 16}, {"ribbon_overtime_blendfactor", 16}, {"ribbon_overtime_heat_response", 21},
    {"ribbon_overtime_intensity", 17}, {"ribbon_overtime_alpha_sharpness", 18}, {"ribbon_overtime_curved_alpha", 19},
    {"ribbon_overtime_gradient_mapper", 20}, {"ribbon_overtime_uv_offset_y", 24}, {"ribbon_overtime_uv_scale_y", 25},
    {"ribbon_overlength_intensity", 32}, {"ribbon_overlength_alpha_sharpness", 33},
    {"ribbon_overlength_curved_alpha", 34}, {"ribbon_overlength_gradient_map", 35}, {"ribbon_overlength_width", 36},
    {"ribbon_overlength_fixed_angle", 37}, {"ribbon_overlength_morph_bias", 38}, {"ribbon_overtime_clip_offset", 26},
    {"ribbon_overtime_clip_size", 27}, {"ribbon_overtime_morph_amount", 28}, {"ribbon_overtime_noise_amount", 29},
    {"ribbon_overtime_noise_scroll", 30}, {"ribbon_overlength_noise_envelope", 39}, {"ribbon_overtime_lag_amount", 31},
    {"ribbon_overlength_lag_profile", 40}, {"ribbon_overtime_clip_start", 26}, {"ribbon_overtime_clip_end", 27},
    {"transform_roll", 0}, {"transform_pitch", 1}, {"transform_yaw", 2}, {"property_emitter_roll", 0},
    {"property_emitter_pitch", 1}, {"property_emitter_yaw", 2}, {"transform_translate_x", 3},
    {"transform_translate_y", 4}, {"transform_translate_z", 5}, {"keyframe_translate_x", 3},
    {"keyframe_translate_y", 4}, {"keyframe_translate_z", 5},
    {"force_wave", 0},
};

// Size, lookups and the check for doubles prove more together than apart: 193 different keys are
// all found, and the dictionary has 193 entries, so it holds these and no others.
TEST_F(TextReaderTest, GraphNameDictionaryHoldsThePublishedKeysAndSlots) {
    ASSERT_EQ(sizeof(kGraphNames) / sizeof(kGraphNames[0]), 193u);
    std::vector<std::string> keys;
    for (const GraphName &name : kGraphNames) {
        keys.push_back(name.key);
        // The dictionary is searched by the hash of the key. Two keys with one hash would share an
        // entry, which shows up here if their slots differ and in the size below if they don't.
        EXPECT_EQ(gmr__graph_key_slot(gmr__key_hash(name.key, (uint32_t)strlen(name.key))), name.slot) << name.key;
    }
    // std::unique notices equal neighbours alone, so the keys have to be sorted first.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::unique(keys.begin(), keys.end()), keys.end()) << "no key twice";
    EXPECT_EQ(gmr__global_state->graph_name_dictionary.size(), 193u) << "and nothing else";
}

// Four kinds of damage take turns, 30 rounds each. What the load makes of the text is left open;
// it has to return a library that can be freed.
TEST_F(TextReaderTest, DamagedTextsNeverCrashOrLeak) {
    gmr_effect_library *fixture = BuildFixture();
    const std::string text = text_composer::Library(fixture);
    gmr_FreeLibrary(fixture);
    // A fixed seed gives the same 120 texts on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int round = 0; round < 120; ++round) {
        std::string damaged = text;
        switch (round % 4) {
        // Cuts the text at any point, also in the middle of a line or down to nothing.
        case 0: damaged.resize(rng() % damaged.size()); break;
        case 1:
            for (int i = 0; i < 8; ++i) damaged[rng() % damaged.size()] = (char)(rng() & 0xFF);
            break;
        case 2: {
            // Whole lines moved: sections closed in the wrong place.
            const size_t from = rng() % damaged.size(), length = rng() % 400;
            // substr stops at the end of the text, so the piece can be shorter than the length
            // asked for. The erase therefore goes by the size of the piece. Adding 1 to the range
            // of the insert position lets the piece go back at the very end.
            const std::string cut = damaged.substr(from, length);
            damaged.erase(from, cut.size());
            damaged.insert(rng() % (damaged.size() + 1), cut);
            break;
        }
        case 3:
            for (int i = 0; i < 4; ++i) {
                const size_t at = damaged.find('\n', rng() % damaged.size());
                // Puts a code on a line of its own, from 16776960 to 16777003, so sections open
                // and close in places where they don't fit. When no line feed follows the random
                // starting point, nothing is inserted.
                if (at != std::string::npos) damaged.insert(at + 1, std::to_string(16776960 + rng() % 44) + "\n");
            }
            break;
        }
        gmr_effect_library *library = nullptr;
        Printed([&] { library = Load(damaged, ShapeEntries()); });
        ASSERT_NE(library, nullptr);
        gmr_FreeLibrary(library);
    }
}

} // namespace

namespace {

// The reader's splitter writes pieces in place; it must cut exactly as gmr_SplitString does.
TEST(TextSplitting, PiecesMatchTheLibrarySplitter) {
    // This test stands outside the fixture, so it sets up the library's memory itself and releases
    // it at the end.
    ASSERT_EQ(gmr_InitialiseMemory(8u << 20), 1);
    std::mt19937 rng(3);
    // Few letters and a large share of delimiters, so empty pieces and delimiters at either end
    // come up often. The zero byte is in the list because a text is given by its length and may
    // contain one.
    const char alphabet[] = {'a', 'b', '=', ',', '\0', '1', '.'};
    gmr_vector<gmr_str256> ours = {}, theirs = {};
    for (int round = 0; round < 20000; ++round) {
        std::string text(rng() % 24, ' ');
        for (char &c : text) c = alphabet[rng() % sizeof(alphabet)];
        // Random texts have at most 23 characters. One round in fifty, 400 in all, adds pieces of
        // 300 and 270 characters, so that very long pieces are compared as well.
        if (round % 50 == 0) text += std::string(300, 'x') + "," + std::string(270, 'y');
        for (char delimiter : {'=', ','}) {
            // Sets the sizes to 0 and keeps the storage, so both splitters work on vectors that
            // still hold pieces from the round before. A piece that isn't fully written would show
            // up in the comparison.
            ours.current_size = theirs.current_size = 0;
            gmr__split_pieces(text.data(), (uint32_t)text.size(), &ours, delimiter);
            gmr_SplitString(text.data(), text.size(), &theirs, delimiter);
            ASSERT_EQ(ours.current_size, theirs.current_size) << round;
            for (uint32_t i = 0; i < ours.current_size; ++i) {
                // A string comparison stops at the first zero byte, so the sizes are compared too.
                // Together they catch a piece that was cut or ended differently.
                ASSERT_STREQ(ours[i].data, theirs[i].data) << round;
                ASSERT_EQ(ours[i].size, theirs[i].size) << round;
            }
        }
    }
    // The vectors take their storage from the library's memory and have to be freed while it still
    // exists.
    ours.free();
    theirs.free();
    gmr__release_memory();
}

// Texts that lost or changed data when read, written and read again. Each is read, written, read
// and written again: both reads give the value the text holds, both writes are the same text,
// and no read reports damage.
TEST_F(TextReaderTest, ReadWrittenAndReadAgainKeepsTheLibrary) {
    struct Case {
        const char *what;
        std::string text;
        // Runs on the library from the hand-written text and again on the one from the composed
        // text. std::function is used because some of the checks capture the helpers below.
        std::function<void(gmr_effect_library *)> check;
    };
    // Wraps node lines in their section. The lines passed in have to end in a line feed, since the
    // closing code follows directly.
    auto nodes = [](const std::string &lines) {
        return std::to_string(gmr_section_graph_nodes) + "\n" + lines + std::to_string(gmr_section_graph_nodes_end) + "\n";
    };
    auto emitter_of = [](gmr_effect_library *library) { return Child(Item(library, 0), 0); };
    const std::string envelope_settings =
        std::to_string(gmr_section_graph_settings) +
        "\noverlength_noise_envelope,easing_type=1,use_bezier_sampling=1,multi_node=0,enable_oscillator=0,"
        "oscillator_type=0,oscillator_frequency=0,oscillator_amplitude=0,oscillator_offset_x=0,oscillator_offset_y=0\n" +
        std::to_string(gmr_section_graph_settings_end) + "\n";
    const Case cases[] = {
        {"over-life nodes beyond the frame range keep their order",
         Text(Effect(Emitter(nodes("overtime_width,2,0.2,0,2,0.2,2,0.2\novertime_width,3,0.8,0,3,0.8,3,0.8\n")))),
         [&](gmr_effect_library *library) {
             const gmr_graph *width = EmitterGraph(emitter_of(library), gmr_graph_overtime_width);
             ASSERT_NE(width, nullptr);
             ASSERT_EQ(width->nodes.current_size, 2u);
             // Frames 2 and 3 both lie past the end of the range. Held at 1 one by one, they would
             // meet on one frame and the second node would be dropped. Instead the nodes are
             // spread over the range in their order, 0.2 at 0 and 0.8 at 1.
             EXPECT_EQ(width->nodes[0].frame, 0.0f);
             EXPECT_EQ(width->nodes[0].value, 0.2f);
             EXPECT_EQ(width->nodes[1].frame, 1.0f);
             EXPECT_EQ(width->nodes[1].value, 0.8f);
             // The cached start and end values have to come from the nodes after they were moved,
             // not from the frames in the text.
             EXPECT_EQ(width->cache[gmr_cache_start_value][0], 0.2f);
             EXPECT_EQ(width->cache[gmr_cache_end_value][0], 0.8f);
         }},
        {"curve handles given to seven digits",
         Text(Effect(Ribbon(nodes("overlength_noise_envelope,0,0.3,1,0,0.3,0.3333,2.4123457\n"
                                  "overlength_noise_envelope,1,0.7,1,0.6666,-1.3987654,1,0.7\n") +
                            envelope_settings))),
         [&](gmr_effect_library *library) {
             const gmr_graph *envelope = EmitterGraph(emitter_of(library), gmr_graph_overlength_noise_envelope);
             ASSERT_NE(envelope, nullptr);
             ASSERT_EQ(envelope->nodes.current_size, 2u);
             // An exact comparison on purpose. Written with six decimals, 2.4123457 would come
             // back as 2.412346, which is another float.
             EXPECT_EQ(envelope->nodes[0].right_handle_value, 2.4123457f);
             EXPECT_EQ(envelope->nodes[1].left_handle_value, -1.3987654f);
         }},
        {"a value too small for six decimals",
         Text(Effect(std::to_string(gmr_section_preview_camera) + "\npreview_camera_isometric_scale=.0000001\n" +
                     std::to_string(gmr_section_preview_camera_end) + "\n")),
         [](gmr_effect_library *library) {
             // Six decimals would write this value as 0. The text gives it without a digit before
             // the point, and the reader has to take that form too.
             EXPECT_EQ(gmr_GetPreviewCameraSettings(Item(library, 0))->preview_camera_isometric_scale, 1e-7f);
         }},
        {"a value with seven significant digits", Text(Effect("loop_length=0.1234567\n")),
         [](gmr_effect_library *library) { EXPECT_EQ(Item(library, 0)->loop_length, 0.1234567f); }},
        {"a name holding =", Text(Effect("", "a=b")),
         [](gmr_effect_library *library) { EXPECT_STREQ(Item(library, 0)->name.data, "a=b"); }},
        {"a name ending in =", Text(Effect("", "x=")),
         [](gmr_effect_library *library) { EXPECT_STREQ(Item(library, 0)->name.data, "x="); }},
        {"a name opening with =", Text(Effect("", "=x")),
         [](gmr_effect_library *library) { EXPECT_STREQ(Item(library, 0)->name.data, "=x"); }},
        {"an empty name", Text(Effect(Emitter("", ""), "")),
         [&](gmr_effect_library *library) {
             EXPECT_STREQ(Item(library, 0)->name.data, "");
             EXPECT_STREQ(emitter_of(library)->name.data, "");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gmr_effect_library *first = Load(c.text);
        EXPECT_EQ(gmr_GetLibraryLoadError(first), 0u);
        ASSERT_EQ(first->effects.current_size, 1u);
        // The ASSERT before it matters, since the checks reach into the first effect without
        // testing that there is one.
        c.check(first);
        const std::string written = text_composer::Library(first);
        gmr_effect_library *second = Load(written);
        EXPECT_EQ(gmr_GetLibraryLoadError(second), 0u);
        ASSERT_EQ(second->effects.current_size, 1u);
        c.check(second);
        const std::string again = text_composer::Library(second);
        // The two composed texts are compared with each other and not with the row's own text,
        // which leaves out much of what the composer writes.
        EXPECT_EQ(written, again) << FirstDifference(written, again);
        gmr_FreeLibrary(first);
        gmr_FreeLibrary(second);
    }
}

// A shape's count and size are 32-bit integers in its line: larger ones could never be written
// back, and the line is damage; the largest that fit survive a write and a read.
TEST_F(TextReaderTest, ShapeSizesBeyondThirtyTwoBitsAreDamage) {
    // The bounds are those of a signed 32-bit integer. The first line uses both ends, 2147483647
    // and -2147483648, and is kept. The count in the second is 2^63 - 1, and the width in the
    // third is 2147483648, one too many. Both images exist in the package, so it is the numbers
    // that cost these two lines.
    const std::string shapes = "16776966\n"
                               "a.png,0,2147483647,123456789,-2147483648,0\n"
                               "b.png,0,9223372036854775807,16,16,0\n"
                               "c.png,0,1,2147483648,16,0\n"
                               "16776967\n";
    const std::vector<std::pair<std::string, std::string>> entries = {{"a.png", kShapeA}, {"b.png", kShapeB}, {"c.png", kShapeB}};
    gmr_effect_library *first = Load(shapes + "16776972\n", entries);
    EXPECT_EQ(gmr_GetLibraryLoadError(first), 16u);
    ASSERT_EQ(first->shapes.size(), 1u);
    // As a float this number rounds to 2147483648, one past what a line may hold. The composer
    // must not write the rounded value as it stands, or the second load would report the line as
    // damaged.
    EXPECT_EQ(first->shapes.data.data[0].frame_count, 2147483647.0f);
    const std::string written = text_composer::Library(first);
    gmr_effect_library *second = Load(written, entries);
    EXPECT_EQ(gmr_GetLibraryLoadError(second), 0u);
    ASSERT_EQ(second->shapes.size(), 1u);
    const gmr_image_data &a = first->shapes.data.data[0], &b = second->shapes.data.data[0];
    EXPECT_EQ(a.frame_count, b.frame_count);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(written, text_composer::Library(second));
    gmr_FreeLibrary(first);
    gmr_FreeLibrary(second);
}

// The reader appends a graph's nodes and sorts them once; the result must be the graph that
// adding them one line at a time gives: sorted, the first node of a frame kept, frames inside the
// range, automatic handles beside manual ones.
TEST_F(TextReaderTest, GraphNodesReadWholeMatchThemAddedOneByOne) {
    // The frames are out of order and include two of the cases that lose a node. At 0.5 the value
    // 300 comes first, so 999 goes. The frame -3 is moved to 0, where 100 already stands, so 50
    // goes. Seven lines leave five nodes, at 0, 0.1, 0.25, 0.5 and 0.75.
    const char *const lines[] = {
        "base_life,0.5,300,0,0,0,0,0",      "base_life,0,100,0,0,0,0,0",
        "base_life,0.5,999,0,0,0,0,0",      "base_life,0.25,200,1,0.1,150,0.4,260",
        "base_life,-3,50,0,0,0,0,0",        "base_life,0.75,400,0,9,9,9,9",
        "base_life,0.1,120,1,0.05,110,0.2,130",
    };
    std::string body;
    for (const char *line : lines) body += std::string(line) + "\n";
    gmr_effect_library *read = Load(Text(Effect(Emitter(std::to_string(gmr_section_graph_nodes) + "\n" + body +
                                                        std::to_string(gmr_section_graph_nodes_end) + "\n"))));
    const gmr_graph *whole = EmitterGraph(Child(Item(read, 0), 0), gmr_graph_base_life);

    gmr_effect_library *library = gmr_CreateLibrary();
    gmr_effect_descriptor *emitter = AddEmitter(AddEffect(library, "E"), "P");
    gmr_graph *one_by_one = EmitterGraph(emitter, gmr_graph_base_life);
    // The defaults have to go first. The first node of a frame is kept, so one left over would win
    // against a line for the same frame.
    gmr_FreeGraphNodes(one_by_one);
    gmr_vector<gmr_str256> pieces = {};
    for (const char *line : lines) {
        gmr__split_data_line(line, (uint32_t)strlen(line), &pieces);
        gmr_ApplyGraphNodeLine(emitter, &pieces);
    }
    pieces.free();

    // An ASSERT, because the loop goes by the size of the first graph and reads both.
    ASSERT_EQ(whole->nodes.current_size, one_by_one->nodes.current_size);
    EXPECT_EQ(whole->nodes.current_size, 5u) << "the second node at 0.5 and the one clamped onto 0 go";
    for (uint32_t i = 0; i < whole->nodes.current_size; ++i) {
        const gmr_graph_node &a = whole->nodes[i], &b = one_by_one->nodes[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(a.frame, b.frame);
        EXPECT_EQ(a.value, b.value);
        EXPECT_EQ(a.flags, b.flags);
        // A node's index is its place after sorting, not the place of its line in the text.
        EXPECT_EQ(a.index, i);
        EXPECT_EQ(a.left_handle_frame, b.left_handle_frame);
        EXPECT_EQ(a.left_handle_value, b.left_handle_value);
        EXPECT_EQ(a.right_handle_frame, b.right_handle_frame);
        EXPECT_EQ(a.right_handle_value, b.right_handle_value);
    }
    gmr_FreeLibrary(read);
    gmr_FreeLibrary(library);
}

// A line break in a name would split its line in the text; every way a name enters the library
// refuses one and leaves the old name.
TEST_F(TextReaderTest, NamesWithLineBreaksAreRefusedWhereTheyEnter) {
    gmr_effect_library *library = gmr_CreateLibrary();
    gmr_effect_descriptor *effect = AddEffect(library, "E");
    gmr_effect_descriptor *emitter = AddEmitter(effect, "P");
    // Line feed and carriage return are both refused, at the end, in the middle and alone. The
    // reader takes CRLF texts, so a carriage return at the end of a name would be lost as part of
    // the line's ending.
    for (const char *name : {"two\nlines", "ends\r", "\n", "a\r\nb"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(gmr_RenameEffect(emitter, name));
        EXPECT_FALSE(gmr_RenameEffect(effect, name));
        EXPECT_FALSE(gmr_RenameLibraryEffect(library, effect, name));
        EXPECT_EQ(gmr_AddFolder(library, name), nullptr);
        // Gives the name the way a property line would, and its result isn't looked at here. The
        // two name checks after it show that it was refused, along with the renames above.
        gmr_SetPropertyFromText(emitter, "name", name);
        EXPECT_STREQ(emitter->name.data, "P");
        EXPECT_STREQ(effect->name.data, "E");
    }
    // Still just the effect: the four refused folders left nothing in the library.
    EXPECT_EQ(library->effects.current_size, 1u);
    // Commas and equals signs are allowed in a name, because a name line keeps all that follows
    // the first "=". The round trip test reads names with "=" back unchanged.
    EXPECT_TRUE(gmr_RenameEffect(emitter, "a=b, c"));
    EXPECT_STREQ(emitter->name.data, "a=b, c");
    gmr_FreeLibrary(library);
}

} // namespace

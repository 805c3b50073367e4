// Golden texts of a particle emitter's insights, on small emitters made as the editor makes them:
// the whole text of a plain emitter, then one table of cases for how it spawns and its path and
// one for how its particles behave, each case naming the lines it must write and the texts that
// must appear nowhere; and the noise's speed-bias sentence on its own.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/model_builders.h"
#include "editor/insights/insights_emitter.h"
#include "editor/properties/row_predicates.h"
#include "editor_fixture.h"
#include "editor/library_internals.h"

namespace {

using namespace gmr_editor;

// The tests build a small effect library in memory, change one emitter at a time, have the editor
// write that emitter's insights into a stream and compare the resulting text. The fixture holds
// the library, the effect and the stream for the length of a test; the free helpers below it fill
// graphs, force slots and paths. A table case flows from its setup through Insights to HasLine for
// the lines it must write and to a plain search for the texts it must not. Setup has to be
// finished before Insights runs, because the text is taken from the emitter as it stands then.
bool HasLine(const std::string &text, const std::string &line)
{
    // Candidates are tried from left to right. With text "ab\nb" and line "b", the hit at 1 is
    // refused because 'a' stands before it, and the hit at 3 is accepted: a line break stands
    // before it and the text ends after it.
    size_t at = 0;
    while ((at = text.find(line, at)) != std::string::npos) {
        // The test for 0 comes first so that text[at - 1] is not read before the start of the
        // text. A line that itself opens with a line break therefore needs another break before
        // it, which is how entries such as "\n### Forces" also pin the blank line above a heading.
        const bool starts = at == 0 || text[at - 1] == '\n';
        // The end of the text counts as a line end. An expected line that already ends in a line
        // break must be followed by a second one or by the end of the text, so such entries pin
        // what comes after the sentence as well.
        const bool ends = at + line.size() == text.size() || text[at + line.size()] == '\n';
        if (starts && ends) return true;
        // Moves on by one character and not by the length of the line, so a match that overlaps a
        // refused one is still found.
        ++at;
    }
    return false;
}

// One emitter changed from the plain one: the whole lines it must write and the texts that must
// appear nowhere.
struct InsightsCase {
    // Serves twice: as the trace shown with a failure and as the name of the case's emitter. The
    // name appears in the heading of the text, so it must not contain a text that the same case
    // lists as absent.
    const char *what;
    // Runs once on a fresh emitter, before the text is written. It changes only what the case is
    // about and leaves the rest as a new emitter has it.
    std::function<void(gmr_effect_descriptor *)> setup;
    // Each entry must stand as whole lines, but the order of the entries among themselves is not
    // checked. An entry may contain line breaks, and then it pins several lines in a row.
    std::vector<std::string> lines;
    // Searched for as plain pieces of text anywhere, so the distinctive start of a sentence or its
    // link label is enough. A short piece also catches the sentence when its numbers differ.
    std::vector<std::string> absent;
};

// Gives each test a new library with one effect in it. Emitters made during a test stay in that
// effect until the test ends, so the later cases of a table run beside the emitters of the earlier
// ones.
class EmitterInsightsTest : public EditorTest
{
protected:
    gmr_effect_library *library = nullptr;
    gmr_effect_descriptor *effect = nullptr;
    // Shared by the Insights calls of one test and freed once in TearDown. Insights returns a copy
    // of the text, so a string kept from an earlier call is not changed by a later one.
    gmr_stream stream{};

    void SetUp() override
    {
        // The base fixture is set up before anything of this class, and TearDown goes the other
        // way round, so the library lives wholly inside the lifetime of the base fixture.
        EditorTest::SetUp();
        library = gmr_CreateLibrary();
        effect = model::AddEffect(library, "Blast");
    }

    void TearDown() override
    {
        gmr__stream_free(&stream);
        // The effect pointer and the emitters handed out during the test must not be used after
        // this call; nothing else here frees them one by one.
        gmr_FreeLibrary(library);
        EditorTest::TearDown();
    }

    // A plain particle emitter of the effect: every graph empty, uniform sizes, every other flag and
    // value 0.
    gmr_effect_descriptor *NewEmitter(const char *name = "Sparks") { return model::AddEmitter(effect, name); }

    std::string Insights(gmr_effect_descriptor *emitter)
    {
        // The writer gets the emitter as it is now. A change made to the emitter afterwards shows
        // only if Insights is called again.
        editor->WriteInsights(&stream, emitter);
        // With nothing written the data pointer is not read, and an empty string comes back
        // instead. Otherwise the copy runs up to the terminating zero of the stream's data.
        return stream.size ? std::string(stream.data) : std::string();
    }

    // Each case on a new emitter of the effect.
    void ExpectCases(const std::vector<InsightsCase> &cases)
    {
        for (const InsightsCase &c : cases) {
            // Names the case in each failure below, including one raised inside a helper such as
            // Nodes while the setup runs.
            SCOPED_TRACE(c.what);
            // A new emitter for each case keeps the flags, graphs and forces of one case from
            // leaking into the next.
            gmr_effect_descriptor *emitter = NewEmitter(c.what);
            c.setup(emitter);
            const std::string text = Insights(emitter);
            // EXPECT and not ASSERT, so one missing line doesn't hide the others: the rest of this
            // case and the remaining cases still run.
            for (const std::string &line : c.lines)
                EXPECT_TRUE(HasLine(text, line)) << "missing:\n" << line << "\nin:\n" << text;
            for (const std::string &piece : c.absent)
                EXPECT_EQ(text.find(piece), std::string::npos) << "unexpected: " << piece;
        }
    }
};

// The emitter's graph of `type`, looked up here on its own so that a wrong lookup in the writer
// shows as a missing sentence.
gmr_graph *GraphOf(gmr_effect_descriptor *emitter, uint32_t type)
{
    // The transform graphs are numbered from 0 starting at roll, so the type is turned into an
    // index by taking roll away: roll itself gives 0. The range test relies on the types from roll
    // to translate_z being consecutive. Types outside it go to the attribute lookup below.
    if (type >= gmr_graph_transform_roll && type <= gmr_graph_transform_translate_z)
        return gmr_GetTransformGraph(emitter, type - gmr_graph_transform_roll);
    // The type has to be turned into a slot of the emitter's graph set first, because the
    // attribute lookup takes the slot and not the type.
    return gmr_GetAttributeGraph(emitter, gmr__graph_slot(type, gmr_graph_set_emitter));
}

// Replaces the graph's nodes with `values` at frames 0, 1000, 2000, ...
void Nodes(gmr_effect_descriptor *emitter, uint32_t type, std::initializer_list<float> values)
{
    gmr_graph *graph = GraphOf(emitter, type);
    // A fatal assertion leaves only this function. The case's setup carries on with the graph
    // untouched, so a wrong type is reported here first and may then show again as a missing
    // sentence.
    ASSERT_NE(graph, nullptr) << "graph type " << type;
    // Without this a second call on the same graph would add to the first. The area case with a
    // changing width relies on it: the shared setup gives width {2}, then the case gives {2, 5},
    // and the graph must end with nodes at 0 and 1000 and not with two nodes at frame 0.
    gmr__clear_graph_nodes(graph);
    // A single value gives one node at frame 0, which the cases use for a graph that holds steady;
    // two or more different values make one that changes. An empty list leaves the graph without
    // nodes.
    float frame = 0.0f;
    for (float value : values) {
        model::AddNode(graph, frame, value);
        frame += 1000.0f;
    }
}

gmr_emitter_properties *Props(gmr_effect_descriptor *emitter) { return gmr_GetEmitterProperties(emitter); }
gmr_emitter_motion_properties *Motion(gmr_effect_descriptor *emitter) { return gmr_GetEmitterMotionProperties(emitter); }

void SetBillboard(gmr_effect_descriptor *emitter, uint32_t option)
{
    gmr_emitter_sprite_properties *sprite = gmr_GetEmitterSpriteProperties(emitter);
    // The billboard option sits in the lowest two bits of the sprite flags. Those bits are cleared
    // before the new option is put in, since a bare OR would mix it with the old one, and the
    // other flags are kept. The option must be from 0 to 3, or it would spill into its neighbours.
    sprite->sprite_flags = (sprite->sprite_flags & ~3u) | option;
}

// A force in the next slot, on unless told otherwise.
gmr_emitter_force &AddForce(gmr_effect_descriptor *emitter, uint32_t type, float strength, bool on = true)
{
    gmr_emitter_motion_properties *motion = Motion(emitter);
    // The old count is the slot written and the count goes up in the same step, so forces take
    // slots 0, 1, 2 in the order of the calls. The expected links contain that number, as in
    // emitter_forces:1:. The count must still be below the length of the array on entry.
    gmr_emitter_force &force = motion->forces[motion->force_count++];
    // Clears whatever the slot held. A case then sets only the fields it cares about: a radius
    // left at 0 means the force reaches everywhere, and a wind whose space is left at 0 is
    // expected to be described in world space.
    force = {};
    force.type = type;
    force.strength = strength;
    // The lowest bit is the on switch. A force without it keeps its slot and still gets a line,
    // but that line says it is muted.
    force.flags = on ? 1u : 0u;
    // The reference points into the emitter itself, so callers can go on to set the direction,
    // radius, algorithm or space of the stored force.
    return force;
}

// The emitter's own path, built from `nodes` control points.
gmr_emitter_path *GivePath(gmr_effect_descriptor *emitter, uint32_t nodes)
{
    // The index has to be stored on the emitter before the lookup on the next line, which finds
    // the path through the emitter.
    emitter->path_index = gmr_AddEmitterPath(emitter->library);
    gmr_emitter_path *path = gmr_GetEmitterPath(emitter);
    // Only the number of nodes is set, with no positions, because the sentence about the nodes
    // states just their count.
    path->path_node_count = nodes;
    return path;
}

} // namespace

// Every section of a plain point emitter, in order: what an emitter writes before anything is set.
TEST_F(EmitterInsightsTest, PlainPointEmitterWritesEachSectionInOrder)
{
    // The whole text is compared, so the order of the sections, the blank lines and even double
    // spaces are pinned. An empty graph reads as 0 here: the life is 0 milliseconds, the blend
    // factor is closer to 0 and the heat response is below 1. With no image the name before the
    // full stop is empty, and with no spawn amount the spawn rate heading stands alone. Movement,
    // weight, spin, noise and forces write no heading at all.
    const std::string expected =
        "## Sparks - Emitter Insights\n"
        "This emitter uses [emission type](emission_type) point so all particles will spawn from a single point.\n"
        "\n## Particle Rotation and Alignment\n"
        "[The billboarding option](billboarding) is set to always face the camera. You can rotate the sprite with the "
        "[angle setting](camera_aligned_shape_angle)\n"
        "\n"
        "## Particle Image\n"
        "The [image](image) being used to draw the particles for this emitter is . \n"
        "\n## Particle Behaviour Overtime\n"
        "### Particle Lifetime\n"
        "  * Particles that are spawned by this emitter will expire after 0 milliseconds as defined on the [base "
        "life](base_lifetime) graph.\n"
        "\n### Particle Spawn Rate\n"
        "\n### Particle Size\n"
        "  * The [base size](base_size) of the particles is uniform and there is no [variation](variation_size) to the "
        "base size. \n"
        "  * The [size over the lifetime](overtime_size) of the particles is uniform  and stays the same size.\n"
        "\n### Particle Color\n"
        "  * The particle [stays the same color](overtime_color) for the duration of it's lifetime.\n"
        "  * The particle's [blendfactor](overtime_blendfactor) is closer to 0 meaning that they will have an additive "
        "blend.\n"
        "  * The particle's [heat response](overtime_heat_response) stays below 1 across its lifetime, dimming the "
        "[color ramp](overtime_color). The heat response value is multiplied into the ramp's RGB at plot time so the "
        "fragment shader does no extra work to apply it.\n"
        "  * The particle's [intensity](overtime_intensity) stays the same over the life time of the particle.\n"
        "  * The particle's [alpha sharpness](overtime_alpha_sharpness) stays the same over the life time of the "
        "particle. The alpha sharpness changes how sharp the image looks with values of 0 having no sharpness at all "
        "and a value of 1 being the most sharp.\n"
        "  * The particle's [curved alpha](overtime_curved_alpha) stays the same over the life time of the particle. "
        "This attribute can help dissolve the particle based on the alpha levels in the image. You can alter the "
        "effect more when combining with different levels of alpha sharpness.\n";
    EXPECT_EQ(Insights(NewEmitter()), expected);
}

// How the emitter spawns, its path, alignment, spawn options, image and attributes over time.
TEST_F(EmitterInsightsTest, SpawningAndPathSentencesFollowTheirRows)
{
    // Used in both directions: expected when the partner was deleted, and required to be absent
    // when a living partner is found. It ends in a line break, so as an expected entry it needs a
    // blank line or the end of the text after it.
    const std::string not_paired = "Currenty no emitter has been chosen to be [paired](paired_emitter) with.\n";
    // Just the opening of the sentence, since it serves only as an absent text. The paired case
    // spells the sentence out in full.
    const std::string multiply = "[Multiply spawn rate](use_spawn_ratio) is checked";
    const std::string area_size_head = "[The area size](area_size)";
    const auto other = [](gmr_effect_descriptor *e) { Props(e)->emission_type = gmr_emission_other_emitter; };
    // The three lambdas here are starting points that a case calls first and then adds to. This
    // one gives a steady 2 by 3 by 4 area, which the fixed-size sentence must print as 2.00 x 3.00
    // x 4.00. A case that calls Nodes on one of these graphs again replaces its values.
    const auto area = [](gmr_effect_descriptor *e) {
        Props(e)->emission_type = gmr_emission_area;
        Nodes(e, gmr_graph_property_emitter_width, {2.0f});
        Nodes(e, gmr_graph_property_emitter_height, {3.0f});
        Nodes(e, gmr_graph_property_emitter_depth, {4.0f});
    };
    const auto path = [](gmr_effect_descriptor *e) {
        Props(e)->emission_type = gmr_emission_path;
        gmr_emitter_path *p = GivePath(e, 6);
        // The offset sentence is expected to print 1.00, -2.50, 0.00. The z handle isn't set here,
        // and neither is the extrusion type, so the first path case also relies on a new path
        // having 0 for z and arc as its extrusion.
        p->path_handle_x = 1.0f;
        p->path_handle_y = -2.5f;
        // A range other than 0 is what brings in the path rotation section. The case without
        // rotation sets it back to 0 and expects the whole section to go, although the number of
        // active paths is still 1.
        p->path_rotation_range = 30.0f;
        // One active path, no limit on cycles, no rotation lifetime and no stagger is the plain
        // end of each choice. The staggered case changes all four, so between them the two cases
        // reach both wordings of each sentence.
        p->maximum_active_paths = 1;
        p->maximum_path_cycles = 0;
        p->path_rotation_lifetime = 0.0f;
        p->path_rotation_stagger = 0.0f;
    };
    gmr_effect_descriptor *partner = NewEmitter("Partner");
    // Pairing works by this hash and not by pointer, so the cases need the value and not the
    // emitter.
    const uint64_t partner_hash = partner->path_hash;
    gmr_effect_descriptor *deleted = NewEmitter("Deleted");
    // Read before the emitter is marked as removed. The first case then pairs with a hash that was
    // valid once, which is different from a pairing hash of 0.
    const uint64_t deleted_hash = deleted->path_hash;
    // Must happen before the cases run, as the first of them expects the removed emitter to be
    // treated as no partner at all.
    gmr_MarkRemoved(deleted);
    // Draws with a shape of the library named "flare" of `frames` frames.
    const auto draw_with = [this](gmr_effect_descriptor *e, float frames) {
        gmr_image_data image{};
        image.name.set("flare");
        image.frame_count = frames;
        // The three image cases use 1, 8 and 4 frames, so adding the frame count gives each shape
        // a key of its own in the shared library. With one fixed key they would collide, while the
        // name they all print stays "flare".
        image.image_hash = 0xF1A4Eu + (uint64_t)frames;
        library->shapes.insert(image.image_hash, image);
        // The emitter refers to its image by hash, so it must be given the same key the shape was
        // stored under, or the writer could not find its name and frame count.
        Props(e)->image_hash = image.image_hash;
    };

    const std::vector<InsightsCase> cases = {
        {"other emitter whose partner was deleted", [&](gmr_effect_descriptor *e) {
             other(e);
             // A hash is set but leads to no living emitter. The text must say that nothing has
             // been chosen and must not print the name of the deleted one.
             Props(e)->paired_emitter_hash = deleted_hash;
         },
         {"This emitter uses [emission type](emission_type) \"other emitter\" so all particles will spawn at the "
          "location of particles spawned by another emitter in this effect. \n",
          not_paired,
          "With this emission type the emitter also has the following graphs that allow you to scale certain "
          "attributes of particles that are spawned by this emitter according to the age of the particle where it's "
          "spawning at: [Life Factor](factor_life), [Size Factor](factor_size), [Velocity Factor](factor_velocity) and "
          "[Intensity Factor](factor_intensity).\n"},
         {multiply}},
        {"other emitter paired, multiplying its rate", [&](gmr_effect_descriptor *e) {
             other(e);
             Props(e)->paired_emitter_hash = partner_hash;
             // This flag has two meanings. On an emitter paired with another it multiplies the
             // rate by the source's particles; on the area case further down the same flag ties
             // the amount to the size of the area, and a different sentence is expected.
             e->property_flags |= gmr_property_use_spawn_ratio;
         },
         {"The emitter that this is [paired](paired_emitter) with is [Partner](" + model::ItemPath(partner) + ").\n",
          "[Multiply spawn rate](use_spawn_ratio) is checked meaning that for every particle that currently exists in "
          "the source emitter the spawn rate of this emitter is multiplied. This means that no matter how many "
          "particles there are in the source emitter you will still get a consistent number of particles spawned and "
          "they won't thin out as the source emitter spawns more particles."},
         {not_paired}},
        {"spawn on ribbon without a ribbon",
         [](gmr_effect_descriptor *e) { Props(e)->emission_type = gmr_emission_spawn_on_ribbon; },
         {"This emitter uses [emission type](emission_type) \"Spawn on Ribbon\" so all particles will spawn on the "
          "ribbon emitter you specify within this effect. \n",
          "Currenty no ribbon has been chosen to be [paired](paired_emitter) with.\n"},
         {}},
        {"area of 2 x 3 x 4, not filled, open ends, spawning by size", [&](gmr_effect_descriptor *e) {
             area(e);
             // Fill is left off on purpose: the sentence about open ends is expected only for
             // particles on the surface. The next area case sets the same open-ends flag together
             // with fill and expects no word of the ends.
             e->property_flags |= gmr_property_area_open_ends | gmr_property_use_spawn_ratio;
         },
         {"[The area size](area_size) of the emitter is 2.00 x 3.00 x 4.00.",
          "[Use spawn ration](use_spawn_ratio) is checked so the amount of particles to spawn is tied to how big the "
          "emission area is. The larger the area, the more particles that will be spawned.",
          "[Fill area](fill_area) is not checked so particles will spawn on the surface/edges of the area.",
          "The emitter area will have it's [ends open](area_open_ends). This means that particles will spawn on the "
          "surface of the area (because [fill area](fill_area) is not checked)) except for the ends."},
         {"Particles that are spawned within the emitter area"}},
        {"area with a changing width, filled, moving outwards", [&](gmr_effect_descriptor *e) {
             area(e);
             // Replaces the steady width from the shared setup. One changing side is enough to
             // drop the fixed-size sentence and to bring in the section on attributes over time,
             // even though height and depth are still steady.
             Nodes(e, gmr_graph_property_emitter_width, {2.0f, 5.0f});
             e->state_flags |= gmr_state_fill_area;
             e->property_flags |= gmr_property_area_open_ends;
             Motion(e)->emission_direction = 1;
             // Gives the particles some velocity, so that a direction of travel has something to
             // describe. The previous area case has neither this graph nor a direction set and
             // expects no sentence about travelling.
             Nodes(e, gmr_graph_overtime_velocity, {1.0f});
         },
         {"[Fill area](fill_area) is checked so the emission area will be filled.",
          "Particles that are spawned within the emitter area travel outwards as set by the [emission "
          "direct](emission_direction) property. ",
          "\n## Emitter Attributes Overtime",
          "The size of the emitter changes over the lifetime of the effect. See the [emitter "
          "width](property_emitter_width), [emitter height](property_emitter_height) and "
          "[emitter_depth](property_emitter_depth) graphs."},
         {area_size_head, "[ends open]"}},
        {"icosphere spawning in sequence",
         [](gmr_effect_descriptor *e) { Props(e)->emission_type = gmr_emission_icosphere; },
         {"The icosphere is set to spawn in a sequence over it's surface because [Spawn Randomly](grid_spawn_random) "
          "is not checked."},
         {"[Fill area]"}},
        {"line keeping particles going past its end, with a changing length", [](gmr_effect_descriptor *e) {
             Props(e)->emission_type = gmr_emission_line;
             e->property_flags |= gmr_property_edge_traversal;
             // The values seen here are 1 for expiring and 2 for keeping going. A line has a
             // sentence for 2, while the first path case below sets the same value and expects
             // none.
             Motion(e)->end_behaviour = 2;
             // A line keeps its length in the emitter width graph. When that graph changes the
             // text speaks of the line's length, and the area size sentence must stay away.
             Nodes(e, gmr_graph_property_emitter_width, {1.0f, 3.0f});
         },
         {"Line [Edge traversal](edge_traversal) is switched on and set to make the particle keep going when it "
          "reaches the end of the line.",
          "The size of the line that that emitter spawns particles on changes over the lifetime of the effect. See the "
          "[line length](property_emitter_line_length) graph."},
         {area_size_head, "## Path Settings"}},
        {"line as a trajectory with a varied length", [](gmr_effect_descriptor *e) {
             Props(e)->emission_type = gmr_emission_line;
             e->property_flags |= gmr_property_use_path_as_trajectory;
             // The variation starts at 0 and only then rises to 0.5, so a writer that looked at
             // the first value alone would miss the sentence.
             Nodes(e, gmr_graph_variation_path_trajectory_scale, {0.0f, 0.5f});
         },
         {"[Path Is Trajectory](use_path_as_trajectory) is toggled on meaning that the particles will be positioned "
          "along the length of the line according the values you use on the [Line Position "
          "Overtime](overtime_path_position) graph.",
          "[Path Scale Variation](path_scale_variation) graph is used to give the line that is traversed a variable "
          "length."},
         {}},
        {"path with one active path, no stagger, endless, reversed, arc extruded, sampling colour and size",
         [&](gmr_effect_descriptor *e) {
             path(e);
             gmr_emitter_path *p = gmr_GetEmitterPath(e);
             // The first flag reverses the path and the second limits its rotation to the y axis.
             // Both are OR-ed in, so flags that the new path already carries are kept.
             p->path_flags |= gmr_path_reverse_direction | gmr_path_rotation_range_yaw_only;
             // The offset is 0 at first and 15 at frame 1000, so the extrusion section depends on
             // the graph as a whole and not on its first value. The arc size graph stays empty.
             Nodes(e, gmr_graph_property_arc_offset, {0.0f, 15.0f});
             // Colour and size sampling are switched on but velocity sampling is not, so exactly
             // that third sentence must be missing. Both expected sentences open with the same
             // link label and differ only in the graphs they name.
             e->property_flags |= gmr_property_alt_color_lifetime_sampling | gmr_property_alt_size_lifetime_sampling;
             e->property_flags |= gmr_property_edge_traversal;
             Motion(e)->end_behaviour = 2; // keeping going: a path has no sentence for it
         },
         {"  * There are 6 nodes used to create the path. You can use the [path tools](path_tools) in the preview tab "
          "to draw the path with various options available to get the path that you want.",
          "  * The path is [reversed](path_reverse_direction) when created. This means that when using [spawn on "
          "grid](spawn_on_grid) it will start spawning from the opposite end of the path. It also means that "
          "traversing the path and [sampling](path_position_dictates_life) based on the position on the path is "
          "reversed as well.",
          "  * The [offset](path_offset) of the path is set to 1.00, -2.50, 0.00. You can right click on any node on "
          "the path (with [path tools](path_tools) active) and set the offset to that node. The offset sets the origin "
          "of the path.",
          "\n### Path Extrusion",
          "  * The path is being extruded using Arc extrusion meaning that when particles are spawned on the path they "
          "are rotated in an arc around the y axis using the values on the [arc size](path_arc_size) and [arc "
          "offset](path_arc_offset) graphs.",
          "  * [Rotation Range on Y Axis Only](path_rotation_range_type) is checked so the path will only be rotated "
          "around the y-axis only.",
          "  * There is only 1 [maximum active paths](path_maximum_active_paths) so the emitter will spawn along a "
          "single path that is rotated randomly within the [path rotation range](path_rotation_range).",
          "  * [Maximum paths](path_maximum_paths) is set to 0 so the emitter will continuously spawn randomly rotated "
          "paths.",
          "  * [Rotation stagger](path_rotation_stagger) is set to 0 so all of paths set by [maximum active "
          "paths](path_maximum_active_paths) will spawn at once. You can use stagger to spawn them one after the other.",
          "  * [Color overtime](path_position_dictates_life) is checked so the particles will sample from the color, "
          "intensity and blendfactor overtime graphs based on their position on the path.",
          "  * [Color overtime](path_position_dictates_life) is checked so the particles will sample from the size "
          "overtime graph based on their position on the path."},
         {"[Edge traversal]", "[Rotation lifetime]", "[Velocity overtime]"}},
        {"path cycling three staggered paths, five at most, expiring at its end", [&](gmr_effect_descriptor *e) {
             path(e);
             gmr_emitter_path *p = gmr_GetEmitterPath(e);
             p->maximum_active_paths = 3;
             p->maximum_path_cycles = 5;
             // Lifetimes and staggers are printed as whole milliseconds: 1500 and 250. At 0 the
             // stagger has a sentence of its own, while a rotation lifetime of 0 writes nothing,
             // which the previous path case checks.
             p->path_rotation_lifetime = 1500.0f;
             p->path_rotation_stagger = 250.0f;
             // Any extrusion sentence here would be wrong: the type is no longer arc, and the arc
             // graphs are empty too. The sampling flags are also off, so that heading must not
             // appear either.
             p->path_extrusion_type = 1;
             e->property_flags |= gmr_property_edge_traversal;
             Motion(e)->end_behaviour = 1;
         },
         {"Path [Edge traversal](edge_traversal) is switched on and set to make the particle expire when it reaches "
          "the end of the path.",
          "  * There is more then 1 [maximum active paths](path_maximum_active_paths) so the emitter will randomly "
          "rotate 3 paths within the range set by [path rotation range](path_rotation_range) and cycle through "
          "spawning along those paths.",
          "  * [Maximum paths](path_maximum_paths) is set to 5 so the emitter will only spawn this number of paths "
          "before it stops spawning.",
          "  * [Rotation lifetime](path_rotation_cycle_length) is set to 1500 so the emitter will generate newly "
          "rotated paths after this length of milliseconds. Note that this option is only available when not "
          "[spawning on grid](spawn_on_grid).",
          "  * [Rotation stagger](path_rotation_stagger) is set to 250 so the emitter will stagger the creation of new "
          "paths up to the [maximum active paths](path_maximum_active_paths) one after the other."},
         {"### Path Extrusion", "[reversed]", "### Graph Sampling"}},
        {"path without rotation", [&](gmr_effect_descriptor *e) {
             path(e);
             gmr_GetEmitterPath(e)->path_rotation_range = 0.0f;
         },
         {"\n## Path Settings", "### Path Generation"},
         {"### Path Rotation", "[maximum active paths]"}},
        {"emission type path without a path", [](gmr_effect_descriptor *e) { Props(e)->emission_type = gmr_emission_path; },
         {}, {"## Path Settings"}},
        {"align to vector", [](gmr_effect_descriptor *e) { SetBillboard(e, billboard_align_to_vector); },
         {"[The billboarding option](billboarding) is set to align to vector. This means that the particle will orient "
          "itself to the alignment vector you specifiy under the [vector alignment](vector_alignment) dropdown."},
         {"[angle setting]"}},
        {"spawn options: layer, loop, delay, relative, a single varied shot looping forever",
         [](gmr_effect_descriptor *e) {
             Props(e)->layer = 2;
             e->loop_length = 1000.0f;
             e->delay_spawning = 250.0f;
             // Both flags bring in sentences: relative position one of its own, and single the
             // long one about the first frame. The single-shot limit stays at 0, which means
             // looping forever and not looping zero times.
             e->state_flags |= gmr_state_relative_position | gmr_state_single;
             Props(e)->spawn_amount = 12;
             // The variation adds the part that says the amount varies by 3 around the 12. The
             // case after this one leaves it at 0 and requires that part to be gone.
             Props(e)->spawn_amount_variation = 3;
         },
         {"\n## Spawn Options",
          "The [layer](layer) of the emitter is set to 2 so any particles will be drawn over the top of emitter "
          "particles that have a lower layer number.",
          "This emitter is set to [loop over](emitter_loop_length) it's graph data every 1000 milliseconds.",
          "Particles will [delay their spawning](delay_spawning) by 250 milliseconds from the time that the emitter is "
          "created.",
          "All particles will stay [relative](relative_position) to the emitter as it changes position.",
          "Rather then spawn particles every frame continuously according to the [spawn rate](base_amount), this "
          "emitter will spawn 12 particle(s) immediately in the first frame only. The [amount to spawn](spawn_amount) "
          "is set here. This spawn amount will also vary each instance of the effect by 3 set using [spawn amount "
          "variation](spawn_amount_variation).",
          "Because the [single loop amount](single_shot_limit) is set to 0, the particle will not expire and will loop "
          "over its graphs forever until you restart or remove the effect. If you are using this effect to create a "
          "looped animation sprite sheet or bake the sprite data with the sprite data tab, you can also check [wrap "
          "sprite in animation](wrap_single_sprite) which is useful for glow emitters that need to wrap around to the "
          "start of the animation."},
         {}},
        {"a single shot looping twice", [](gmr_effect_descriptor *e) {
             e->state_flags |= gmr_state_single;
             Props(e)->spawn_amount = 1;
             // Any number above 0 is a finite count of loops, so this 2 turns the sentence about
             // looping forever into one about loops followed by expiry.
             Props(e)->single_shot_limit = 2;
         },
         // Without a variation the loop sentence runs on from the amount.
         {"Rather then spawn particles every frame continuously according to the [spawn rate](base_amount), this "
          "emitter will spawn 1 particle(s) immediately in the first frame only. The [amount to spawn](spawn_amount) "
          "is set here. The particles will loop over their graphs 2 time(s) as set using [single loop "
          "amount](single_shot_limit), after which they will expire."},
         {"[spawn amount variation]"}},
        {"a single-frame image", [&](gmr_effect_descriptor *e) { draw_with(e, 1.0f); },
         {"## Particle Image", "The [image](image) being used to draw the particles for this emitter is flare. "},
         {"frames of animation", "[handle](image_handle)"}},
        {"an animated image of 8 frames, reversed, playing once, from a random frame", [&](gmr_effect_descriptor *e) {
             draw_with(e, 8.0f);
             // Reverse, play once and random start frame each add a sentence in this fixed order.
             // They depend on the animate flag: the still image of 4 frames has none of these
             // flags and gets the sentence about a static frame instead.
             e->state_flags |= gmr_state_image_animate | gmr_state_image_reverse_animation | gmr_state_image_play_once |
                               gmr_state_image_random_start_frame;
             Props(e)->image_frame_rate = 24.0f;
             // A handle other than 0 adds the sentence about the rotation point. In the expected
             // entry it follows after a blank line, so the entry pins the animation text, the gap
             // and the handle together. The single-frame case leaves the handle alone and expects
             // no such sentence.
             gmr_GetEmitterSpriteProperties(e)->image_handle_x = 0.5f;
             gmr_GetEmitterSpriteProperties(e)->image_handle_y = 0.25f;
         },
         {"The [image](image) being used to draw the particles for this emitter is flare. This image has 8 frames of "
          "animation and is set to [animate](animation_options) over all the frames at 24 frames per second. This "
          "animation will run in [reverse](animation_options). Once the animation reaches the end of the frames then "
          "it will stop animating. Note that [random start frame](animation_options) is set so a random image from the "
          "animation frames will be picked for each particle that is spawned.\n"
          "\n"
          "The [handle](image_handle) of the image offset to 0.50, 0.25 so if the image is rotated it will be rotated "
          "around this point."},
         {}},
        {"a still image of 4 frames", [&](gmr_effect_descriptor *e) { draw_with(e, 4.0f); },
         {"The [image](image) being used to draw the particles for this emitter is flare. This image has 4 frames of "
          "animation but does not [animate](animation_options), it will just be a static frame set by the [start "
          "frame](animation_options)."},
         {"[reverse]", "[random start frame]"}},
        {"an emitter with a sub effect", [](gmr_effect_descriptor *e) {
             gmr_effect_descriptor *sub = gmr_CreateEffectDescriptor(gmr_descriptor_effect);
             // The sub effect is given a name, yet the expected text doesn't print it; the
             // sentence says only that the emitter has one or more sub effects.
             model::NameItem(sub, "Trail");
             gmr_AddChildEffect(e, sub);
         },
         {"The emitter has one or more sub effects, so every particle that is emitted from this emitter will have the "
          "sub effect(s) attached to it, which itself will emit particles.\n"},
         {}},
        {"attributes: ellipse arc, splatter, emission range and angles, rotation with relative position, translation",
         [](gmr_effect_descriptor *e) {
             Props(e)->emission_type = gmr_emission_ellipse;
             // An arc of 180 covers half the circle and so counts as restricted. The last case of
             // this table uses 360, a full circle, and expects nothing about the arc.
             Nodes(e, gmr_graph_property_arc_size, {180.0f});
             Nodes(e, gmr_graph_property_splatter, {0.5f});
             // The emission range is described only if the particles have velocity to travel with.
             // The last case of the table gives the same range of 45 without this graph and
             // expects silence.
             Nodes(e, gmr_graph_overtime_velocity, {1.0f});
             Nodes(e, gmr_graph_property_emission_range, {45.0f});
             Nodes(e, gmr_graph_property_emission_yaw, {10.0f});
             // The roll is 0 at the start and 90 at frame 1000, so a check of the first value
             // alone would miss it. Only roll is set, but the sentence names pitch and yaw too; in
             // the same way the single y translation below brings in a sentence naming all three
             // axes.
             Nodes(e, gmr_graph_transform_roll, {0.0f, 90.0f});
             Nodes(e, gmr_graph_transform_translate_y, {3.0f});
             // Adds the second rotation sentence, about particles moving and turning with the
             // emitter. It depends on the roll graph as well as on this flag.
             e->state_flags |= gmr_state_relative_position;
         },
         {"\n## Emitter Attributes Overtime",
          "Rather then spawn particles across the whole circular area of the emitter the [arc "
          "size](property_arc_size) graph is used to resrict the spawning of particles to a specific arc of the area.",
          // The emission range opens with a line break of its own when the section already has text.
          "[Splatter](property_splatter) is used to add an extra random offset to their initial spawn position.\n"
          "\nThe [emission range](property_emission_range) graph is used to make the initial direction that the "
          "particles travel in have a random range. In Addition the [emission pitch](property_emission_pitch) and "
          "[yaw](property_emission_yaw) graphs are used to orient the emission direction.",
          "The emitter uses the rotatation graphs [pitch](emitter_transform_pitch), [yaw](emitter_transform_yaw) and "
          "[roll](emitter_transform_roll) to rotate the emitter. This means that when particles are spawned their "
          "spawn points will be rotated in line with the emitter rotation. ",
          "In addition, because the emitter has the [relative position](relative_position) property checked, "
          "particles will move and rotate with the angle of the emitter.",
          "The translate graphs [x](emitter_transform_translate_x), [y](emitter_transform_translate_y) and "
          "[z](emitter_transform_translate_z) are used to move. "},
         {}},
        {"a full circle arc and no velocity say nothing of the arc or the range", [](gmr_effect_descriptor *e) {
             Props(e)->emission_type = gmr_emission_cylinder;
             Nodes(e, gmr_graph_property_arc_size, {360.0f});
             Nodes(e, gmr_graph_property_emission_range, {45.0f});
         },
         {"This emitter uses [emission type](emission_type) cylinder so all particles will spawn within a cylinder "
          "shapre around the position of the emitter."},
         {"[arc size]", "[emission range]", "## Emitter Attributes Overtime"}},
    };
    ExpectCases(cases);
}

// Lifetime, spawn rate, size, movement and drag, weight, noise, forces, spin and colour.
TEST_F(EmitterInsightsTest, ParticleBehaviourSentencesFollowTheirGraphs)
{
    // These short pieces stand for a whole heading or sentence in the absent lists, so they hold
    // whatever numbers the sentence would have printed.
    const std::string movement = "### Particle Movement";
    const std::string drag_head = "[drag](drag_half_life)";
    const std::string stretch = "[stretch](overtime_stretch)";
    // Gravity needs both graphs: a base weight and a scale over the lifetime other than 0. The
    // case with a scale of 0 keeps the same base weight of 4 and expects no weight section at all.
    const auto falling = [](gmr_effect_descriptor *e) {
        Nodes(e, gmr_graph_base_weight, {4.0f});
        Nodes(e, gmr_graph_overtime_weight, {1.0f});
    };
    const auto noise = [](gmr_effect_descriptor *e, uint32_t algorithm) {
        // The wind takes slot 0 so that the noise lands in slot 1. The expected links all point to
        // slot 1, which would show a writer that assumed the first slot.
        AddForce(e, gmr_force_wind, 1.0f).direction = {1.0f, 0.0f, 0.0f};
        // The cases pass 3 for curl and 2 for simplex noise. With 0 the force is still listed
        // among the forces, but neither the noise nor the motion randomness section may appear,
        // although the graphs below are filled.
        AddForce(e, gmr_force_noise, 2.0f).algorithm = algorithm;
        Nodes(e, gmr_graph_overtime_velocity_turbulance, {1.0f});
        // The resolution is read from the variation graph, and its 50 is printed as 50.00 units.
        // The graph on the next line only scales it over the particle's life, from 1.00 to 0.50.
        Nodes(e, gmr_graph_variation_noise_resolution, {50.0f});
        Nodes(e, gmr_graph_overtime_noise_resolution, {1.0f, 0.5f});
    };
    const std::vector<InsightsCase> cases = {
        {"steady life with a variation, continuous varied rate", [](gmr_effect_descriptor *e) {
             Nodes(e, gmr_graph_base_life, {1500.0f});
             // A steady variation is written into the lifetime sentence itself and names the
             // second graph. Without one, the plain emitter's shorter sentence is used.
             Nodes(e, gmr_graph_variation_life, {200.0f});
             Nodes(e, gmr_graph_base_amount, {40.0f});
             Nodes(e, gmr_graph_variation_amount, {5.0f});
         },
         {"  * Particles that are spawned by this emitter will expire after 1500 milliseconds with a variation of 200 "
          "millisecs as defined on the [base life](base_lifetime) and [varation life](variation_life) graphs.",
          "  * This emitter will continuously spawn particles at a rate of 40 particles per second as set on the [spawn "
          "rate](base_amount) graph. The spawn rate will also [vary](variation_amount). "},
         {}},
        {"changing life and rate", [](gmr_effect_descriptor *e) {
             // Two different values make the base life a changing graph. The sentence then gives
             // no number, because a single figure would be true only for part of the effect.
             Nodes(e, gmr_graph_base_life, {1000.0f, 2000.0f});
             Nodes(e, gmr_graph_base_amount, {10.0f, 20.0f});
         },
         {"  * The [base lifetime] of the particles spawned by this emitter change over the lifetime of the effect. ",
          "  * This emitter will continuously spawn particles and the rate is changed over the lifetime of the emitter "
          "as set on the [spawn rate](base_amount) graph. "},
         {"[vairation life]", "[vary](variation_amount)"}},
        {"finite rate falling to 0 at 2000 ms", [](gmr_effect_descriptor *e) {
             // Nodes puts 30 at 0, 15 at 1000 and 0 at 2000 milliseconds. The last value of 0 is
             // what makes the emitter finite; the text takes 30 from the first node and 2000 from
             // the frame of the last.
             Nodes(e, gmr_graph_base_amount, {30.0f, 15.0f, 0.0f});
         },
         {"  * This is a finite emitter, meaning that it will spawn particles for a time before stopping. This is set on "
          "the [base spawn rate](base_amount) and [spawn rate variation](variation_amount) graphs. When the emitter is "
          "first create it will spawn 30 particles per second and then after 2000 milliseconds it will stop."},
         {"continuously spawn"}},
        {"a single shot", [](gmr_effect_descriptor *e) { e->state_flags |= gmr_state_single; },
         {"  * This emitter is set to [spawn](single) all of it's particles in one go as specified under spawn options."},
         {"finite emitter", "continuously spawn"}},
        {"uniform sizes, without variation and oscillating", [](gmr_effect_descriptor *e) {
             e->property_flags |= gmr_property_base_uniform_size | gmr_property_lifetime_uniform_size;
             Nodes(e, gmr_graph_base_width, {2.0f});
             Nodes(e, gmr_graph_overtime_width, {1.0f});
             gmr_graph *width = GraphOf(e, gmr_graph_overtime_width);
             // The graph has a single node, so by its values the size never changes. The
             // oscillator must win over that: the text has to speak of pulsating and not of
             // staying the same size.
             width->flags |= gmr_graph_enable_oscillator;
         },
         {"  * The [base size](base_size) of the particles is uniform and there is no [variation](variation_size) to "
          "the base size. ",
          "  * The [size over the lifetime](overtime_size) of the particles is uniform  and is set to oscillate which "
          "can give it a pulsating effect."},
         {"independantly"}},
        {"free sizes that all change", [](gmr_effect_descriptor *e) {
             // A new emitter starts with both uniform flags set, so they are cleared to have width
             // and height described apart from each other.
             e->property_flags &= ~(gmr_property_base_uniform_size | gmr_property_lifetime_uniform_size);
             // The width over the lifetime is left out of this list on purpose. It must be
             // reported as staying the same while the height over the lifetime changes, which
             // shows that the two graphs are read separately.
             for (uint32_t type : {gmr_graph_base_width, gmr_graph_base_height, gmr_graph_variation_width,
                                   gmr_graph_variation_height, gmr_graph_overtime_height})
                 Nodes(e, type, {1.0f, 2.0f});
         },
         {"  * The [base width](base_size) of the particles changes over the lifetime of the emitter.",
          "  * The [base height](base_size) of the particles changes over the lifetime of the emitter.",
          "  * The [amount that the width varies](base_size) changes over the lifetime of the emitter.",
          "  * The [amount that the height varies](base_size) changes over the lifetime of the emitter.",
          "  * The width of the particle stays the same.", "  * The height of the particle changes over its lifetime."},
         {" is uniform "}},
        {"no velocity: no movement, drag or stretch whatever the drag", [](gmr_effect_descriptor *e) {
             // One node with the value 0 must count the same as no velocity. Drag, its variation
             // and the stretch graph are all set below, and still none of them may be mentioned,
             // since there is no movement for them to act on.
             Nodes(e, gmr_graph_overtime_velocity, {0.0f});
             Nodes(e, gmr_graph_overtime_stretch, {1.0f});
             Motion(e)->drag_half_life = 0.5f;
             Motion(e)->drag_variation = 0.25f;
         },
         {}, {movement, drag_head, "[Drag varies]", stretch}},
        {"drag 0.5 against an acceleration of 100, with an impulse and a drag variation", [](gmr_effect_descriptor *e) {
             Nodes(e, gmr_graph_overtime_velocity, {100.0f});
             Nodes(e, gmr_graph_overtime_stretch, {1.0f});
             // Despite its name the value works as a rate. The top speed is the acceleration
             // divided by it, 100 / 0.5 = 200, and the time to halve the speed is ln 2 / 0.5 =
             // 1.386 seconds, not 0.5.
             Motion(e)->drag_half_life = 0.5f;
             Motion(e)->spawn_impulse = 3.0f;
             // The impulse varies to both sides: 3 - 1 = 2 and 3 + 1 = 4. The drag variation on
             // the next line goes upwards only, so the range printed there is 0.5 to 0.5 + 0.25 =
             // 0.75.
             Motion(e)->spawn_impulse_variation = 1.0f;
             Motion(e)->drag_variation = 0.25f;
         },
         {"  * The particles will [stretch](overtime_stretch) along their velocity vector based on the speed that "
          "they're travelling each frame.",
          "\n### Particle Movement",
          "  * The particles are pushed along their emission direction with an [acceleration](overtime_velocity) of "
          "100.00 units per second, held steady for their whole life.",
          "  * The particles have [drag](drag_half_life) of 0.500, which is the friction pushing back against the "
          "acceleration above. The two balance out at a top speed of 200.00 units per second, and once nothing is "
          "pushing any more the particles halve their speed every 1.386 seconds until they stop. Set drag to 0 and "
          "they never stop gaining speed.",
          "  * Each particle is launched with a [spawn impulse](spawn_impulse) of 2.00 to 4.00 units per second along "
          "its emission direction, so it starts at speed instead of building up to it.",
          "  * [Drag varies](drag_variation) per particle between 0.500 and 0.750, so some particles are heavier "
          "through the air than others."},
         {}},
        {"path as trajectory: drag kept but idle, and no gravity", [&](gmr_effect_descriptor *e) {
             Props(e)->emission_type = gmr_emission_path;
             e->property_flags |= gmr_property_use_path_as_trajectory;
             // Called once the emission type and the trajectory flag are in place, so the state
             // flags are brought in line with both before the text is written. Calling it earlier
             // would leave them matching the old settings.
             gmr_UpdateEmitterStateFlags(e);
             Nodes(e, gmr_graph_overtime_velocity, {10.0f, 20.0f});
             // The value must be reported as kept but idle, so no top speed may be worked out from
             // it. That also holds for the weight added on the next line: its section is written,
             // but without the sentence on gravity and fall speed.
             Motion(e)->drag_half_life = 0.25f;
             falling(e);
         },
         {"  * The particles are pushed along their emission direction with an [acceleration](overtime_velocity) that "
          "starts at 10.00 units per second and ends at 20.00 over their lifetime.",
          "  * This emitter has a [drag](drag_half_life) value of 0.250 saved on it but drag does nothing here, which "
          "is why the property is hidden. Orbital, path and path as trajectory all work out the particle's velocity "
          "fresh every frame rather than carrying it over from the last one, so there's no speed for drag to slow "
          "down. The value is kept in case you switch back to a movement type that uses it.",
          "\n### Particle Weight"},
         {"Weight is gravity here", "top speed"}},
        {"weight held by drag", [&](gmr_effect_descriptor *e) {
             falling(e);
             // The variation changes over time, so only its starting value is printed. It doesn't
             // enter the fall speed, which is the base weight over the drag: 4 / 2 = 2.00.
             Nodes(e, gmr_graph_variation_weight, {1.0f, 2.0f});
             Motion(e)->drag_half_life = 2.0f;
         },
         {"  * The particles are pulled down by a [base weight](base_weight) of 4.00 units per second.",
          "  * The particles have a [weight variation](variation_weight) that starts at 1.00 but then changes over the "
          "lifetime of the emitter.",
          "  * The weight is [scaled](overtime_weight) consistently over the lifetime of the particles with a scale "
          "value of 1.00.",
          "  * Weight is gravity here, so the particles start with no fall speed and pick it up. [Drag](drag_half_life) "
          "holds them at a fall speed of 2.00 units per second."},
         {}},
        {"weight without drag, scaled over life", [&](gmr_effect_descriptor *e) {
             falling(e);
             // Replaces the steady scale that falling set with one going from 1.00 to 0.50. Drag
             // stays at 0, so no fall speed can be given and the text says the particles keep
             // gaining it.
             Nodes(e, gmr_graph_overtime_weight, {1.0f, 0.5f});
         },
         {"  * The weight is [scaled](overtime_weight) differently over the lifetime of the particles with a starting "
          "scale value of 1.00 ending with a scale of 0.50.",
          "  * Weight is gravity here, so the particles start with no fall speed and keep gaining it for their whole "
          "life. Add [drag](drag_half_life) to hold them at a fall speed instead."},
         {"[vary their weight]"}},
        {"weight scaled to nothing writes no weight section", [](gmr_effect_descriptor *e) {
             Nodes(e, gmr_graph_base_weight, {4.0f});
             Nodes(e, gmr_graph_overtime_weight, {0.0f});
         },
         {}, {"### Particle Weight", "Weight is gravity"}},
        {"curl noise in slot 1 stepping through the field, steering", [&](gmr_effect_descriptor *e) {
             noise(e, 3);
             // Only x is set, and the step is still printed with all three parts, as 0.500, 0.000,
             // 0.000. No offset variation is given, and that has a sentence of its own instead of
             // being passed over.
             Props(e)->base_noise_step_x = 0.5f;
             // The sign picks the wording and the size is printed without it: -0.25 becomes "only
             // affect direction" by 0.25.
             Motion(e)->noise_speed_bias = -0.25f;
         },
         {"\n### Particle Noise",
          "This emitter uses [curl noise](emitter_forces:1:force_noise_algorithm) to generate fluid particle movement. "
          "Curl noise is more computationally expensive but can be better aesthetically over other algorithms.",
          "  * The noise offset [travels through the field](emitter_forces:1:force_noise_offset_step) at 0.500, 0.000, "
          "0.000 per second, so particles spawned later in the emitter's life sample a different part of the noise and "
          "the pattern doesn't repeat.",
          "  * There is no [noise offset variation](emitter_forces:1:force_noise_offset_variation), so every particle "
          "spawned on the same frame follows the same part of the noise field. Add some if the particles look like "
          "they are moving as one.",
          "  * The particles [have a noise resolution](emitter_forces:1:force_noise_resolution) of 50.00 units. Lower "
          "resolution results in more erratic movement, higher is more uniform.",
          "  * The [velocity turbulance](emitter_forces:1:force_velocity_turbulance) is scaled consistently over the "
          "lifetime of the particles with a scale value of 1.00.",
          "  * The [noise resolution](emitter_forces:1:force_noise_resolution_overtime) is scaled differently over the "
          "lifetime of the particles with a starting scale value of 1.00 ending with a scale of 0.50.",
          "  * The noise is set to [only affect direction](emitter_forces:1:force_noise_speed_bias) by 0.25, so it "
          "steers the particles rather than making their speed flicker. At the full -1 the particles read as being "
          "carried on a current rather than shaken by it."},
         {"### Particle Motion Randomness"}},
        {"noise algorithm 0 is listed among the forces only", [&](gmr_effect_descriptor *e) { noise(e, 0); },
         {"  * **Noise** [stirs the medium](emitter_forces:1:force_strength) at 2.00 units per second. Its "
          "[radius](emitter_forces:1:force_radius) is 0, so it reaches every particle equally rather than being "
          "confined to an area."},
         {"### Particle Noise", "### Particle Motion Randomness"}},
        {"simplex noise on a line traversing its edge is skipped", [&](gmr_effect_descriptor *e) {
             noise(e, 2);
             Props(e)->emission_type = gmr_emission_line;
             // The noise setup is filled in just as in the curl case, so it is the edge traversal
             // on a line that makes the noise section go away.
             e->property_flags |= gmr_property_edge_traversal;
         },
         {}, {"### Particle Noise"}},
        {"white noise with a varied motion randomness", [](gmr_effect_descriptor *e) {
             // The only force here, so it sits in slot 0 and the links say emitter_forces:0:.
             // Algorithm 1 writes its own section under another heading, and the usual noise
             // heading must not appear beside it.
             AddForce(e, gmr_force_noise, 1.0f).algorithm = 1;
             Nodes(e, gmr_graph_overtime_motion_randomness, {1.0f});
             Nodes(e, gmr_graph_variation_motion_randomness, {3.0f});
             // The positive counterpart of the curl case: this sign gives the wording about speed,
             // printed as 0.50.
             Motion(e)->noise_speed_bias = 0.5f;
         },
         {"\n### Particle Motion Randomness",
          "This emitter uses [white noise](emitter_forces:0:force_noise_algorithm) to generate random particle "
          "movement.",
          "  * The particles are pushed in a slowly turning random direction with a [motion randomness "
          "variation](emitter_forces:0:force_motion_randomness_variation) of 3.00 units per second.",
          "  * The [motion randomness overtime](emitter_forces:0:force_motion_randomness_overtime) is scaled "
          "consistently over the lifetime of the particles with a scale value of 1.00.",
          "  * The noise is set to [only affect speed](emitter_forces:0:force_noise_speed_bias) by 0.50, so it surges "
          "the particles along the heading they already have instead of deflecting them off it. At the full 1 the "
          "direction is left completely alone."},
         {"### Particle Noise"}},
        {"two winds on and one muted", [](gmr_effect_descriptor *e) {
             AddForce(e, gmr_force_wind, 3.0f).direction = {0.0f, 1.0f, 0.0f};
             // The muted wind is counted in the "3 force(s)" and keeps slot 1, so the next force
             // is linked as slot 2. It isn't counted among the active ones, which is why the later
             // sentence says 2.
             AddForce(e, gmr_force_wind, 1.5f, false);
             gmr_emitter_force &relative = AddForce(e, gmr_force_wind, 2.0f);
             relative.direction = {1.0f, 0.0f, -1.0f};
             relative.space = gmr_force_space_emitter;
         },
         {"\n### Forces",
          "The emitter has 3 [force(s)](emitter_forces) on it. A force describes the medium the particles are "
          "suspended in rather than a push on the particle itself, so its strength is a speed in units per second: "
          "it's how fast a particle would travel if it were weightless. Drag decides how quickly a particle takes up "
          "the flow, not whether it does.",
          "  * **Wind** [blows](emitter_forces:0:force_strength) at 3.00 units per second along [0.00, 1.00, "
          "0.00](emitter_forces:0:force_direction) in [world space](emitter_forces:0:force_space), so it keeps "
          "pointing the same way however you rotate the effect or the emitter.",
          "  * **Wind** is muted, so it does nothing until you switch it back on.",
          "  * **Wind** [blows](emitter_forces:2:force_strength) at 2.00 units per second along [1.00, 0.00, "
          "-1.00](emitter_forces:2:force_direction) [relative to the emitter](emitter_forces:2:force_space), so "
          "rotating the emitter carries the flow round with it.",
          "  * The 2 active forces are added together into a single flow before the particles ever see them, so "
          "stacking more of them costs no more than having one.",
          "  * Force strengths are scaled by the effect's [global noise](global_noise) value, so that one control "
          "turns every force in the effect up or down together."},
         {}},
        {"an unknown type, one without strength and one muted: one active force", [](gmr_effect_descriptor *e) {
             // A type without a name of its own falls back to "Force", and its direction is
             // printed as plain text without a link. It still counts as active because it is on
             // and has strength.
             gmr_emitter_force &unknown = AddForce(e, 9, 1.0f);
             unknown.direction = {0.5f, 0.0f, 0.0f};
             unknown.space = gmr_force_space_effect;
             // On but with a strength of 0, so it does not count as active. With the muted noise
             // below, that leaves one active force out of three, and the sentence about adding
             // flows together needs at least two.
             AddForce(e, gmr_force_attract, 0.0f);
             AddForce(e, gmr_force_noise, 0.75f, false).radius = 2.0f;
         },
         {"  * **Force** [blows](emitter_forces:0:force_strength) at 1.00 units per second along 0.50, 0.00, 0.00 "
          "[relative to the effect](emitter_forces:0:force_space), so rotating the effect carries the flow round with "
          "it.",
          "  * **Attract** has a [strength](emitter_forces:1:force_strength) of 0, so there's no flow for it to "
          "describe yet.",
          "  * **Noise** is muted, so it does nothing until you switch it back on."},
         {"active forces are added together"}},
        {"a stirring noise confined to a ball, after a muted one", [](gmr_effect_descriptor *e) {
             // Takes slot 0 so that the ball's links must read 1. It also keeps the number of
             // active forces at one although the emitter has two.
             AddForce(e, gmr_force_wind, 1.0f, false);
             gmr_emitter_force &ball = AddForce(e, gmr_force_noise, 1.25f);
             // A radius above 0 switches the sentence from reaching every particle equally to a
             // ball around the origin, which is then printed with its centre of 1, 2, 3.
             ball.radius = 2.0f;
             ball.origin = {1.0f, 2.0f, 3.0f};
         },
         {"  * **Noise** [stirs the medium](emitter_forces:1:force_strength) at 1.25 units per second, confined to a "
          "[ball of radius](emitter_forces:1:force_radius) 2.00 around [1.00, 2.00, "
          "3.00](emitter_forces:1:force_origin), with the [Force Profile](emitter_forces:1:force_profile) fading it "
          "out towards that edge. Particles outside it are left smooth."},
         {"active forces are added together"}},
        {"more than eight forces read eight", [](gmr_effect_descriptor *e) {
             for (int i = 0; i < 8; ++i) AddForce(e, gmr_force_wind, 0.0f);
             // Raises the count past the eight slots that were filled. The writer must stop at
             // eight: the total reads 8, the last link is slot 7, and a link to slot 8 would mean
             // it had read on.
             Motion(e)->force_count = 12;
         },
         {"The emitter has 8 [force(s)](emitter_forces) on it. A force describes the medium the particles are "
          "suspended in rather than a push on the particle itself, so its strength is a speed in units per second: "
          "it's how fast a particle would travel if it were weightless. Drag decides how quickly a particle takes up "
          "the flow, not whether it does.",
          "  * **Wind** has a [strength](emitter_forces:7:force_strength) of 0, so there's no flow for it to describe "
          "yet."},
         {"emitter_forces:8:"}},
        {"roll spin held steady, varied and scaled down; facing the camera, pitch is not read",
         [](gmr_effect_descriptor *e) {
             Nodes(e, gmr_graph_base_roll_spin, {90.0f});
             Nodes(e, gmr_graph_variation_roll_spin, {15.0f});
             Nodes(e, gmr_graph_overtime_roll_spin, {1.0f, 0.25f});
             // Pitch is given a base and a scale here, so it would qualify for a sentence. The
             // emitter still faces the camera, where only roll is described, and pitch must stay
             // unmentioned.
             Nodes(e, gmr_graph_base_pitch_spin, {30.0f});
             Nodes(e, gmr_graph_overtime_pitch_spin, {1.0f});
         },
         {"\n### Particle Spin", "  * The particles have a [base spin](base_spin) of  90.00 degrees per second.",
          "  * The particles [vary their spin](variation_spin) by  15.00 degrees per second.",
          "  * The spin is [scaled](overtime_spin) differently over the lifetime of the particles with a starting scale "
          "value of 1.00 ending with a scale of 0.25."},
         {"[not set to only face the camera]", "[base pitch spin]"}},
        {"free aligned: pitch spin that changes, yaw without spin", [](gmr_effect_descriptor *e) {
             // Set first here to open up the pitch and yaw axes. Only pitch gets values below, so
             // roll and yaw must stay silent while the general sentence about the extra axes still
             // appears.
             SetBillboard(e, billboard_free_align);
             // A changing spin prints its first value, 10.00, and says that it changes afterwards;
             // the 40 is not shown.
             Nodes(e, gmr_graph_base_pitch_spin, {10.0f, 40.0f});
             Nodes(e, gmr_graph_overtime_pitch_spin, {2.0f});
         },
         {"Bacause the particles in this emitter are [not set to only face the camera](billboarding), they can be "
          "spun on the pitch and yaw axis as well as the roll axis.",
          "  * The particles have a [base pitch spin](base_spin) that starts at 10.00 but then changes over the "
          "lifetime of the emitter.",
          "  * The spin is [scaled](overtime_spin) consistently over the lifetime of the particles with a scale value "
          "of 2.00."},
         {"[base spin]", "[base yaw spin]", "[vary their spin around"}},
        {"spin scaled by nothing writes no spin section", [](gmr_effect_descriptor *e) {
             Nodes(e, gmr_graph_base_roll_spin, {90.0f});
             // A scale of 0 cancels the spin of 90 completely, so the section must be left out and
             // not printed with a spin that never happens.
             Nodes(e, gmr_graph_overtime_roll_spin, {0.0f});
         },
         {}, {"### Particle Spin"}},
        {"colour ramp that changes, blending alpha to additive, heat rising", [](gmr_effect_descriptor *e) {
             // Only green changes while red and blue stay empty, and that is enough for the colour
             // to count as changing.
             Nodes(e, gmr_graph_overtime_green, {0.0f, 1.0f});
             // From 1 to 0 the particle goes from alpha blended to additive, and the text names
             // both ends in that order.
             Nodes(e, gmr_graph_overtime_blendfactor, {1.0f, 0.0f});
             Nodes(e, gmr_graph_overtime_heat_response, {1.0f, 2.0f});
             // This graph falls from 1 to 0, unlike the heat response above, which rises. Either
             // way the values differ, and the sentence on changing intensity is expected.
             Nodes(e, gmr_graph_overtime_intensity, {1.0f, 0.0f});
         },
         {"  * The particle [changes color](overtime_color) over it's according to the [gradient "
          "mapper](overtime_gradient_mapper) graph.",
          "  * The particle changes it's [blendfactor](overtime_blendfactor) from alpha blended to additive over the "
          "course of it's lifetime.",
          "  * The particle's [heat response](overtime_heat_response) rises over its lifetime. The heat response graph "
          "is multiplied into the [color ramp](overtime_color)'s RGB at plot time, so values above 1 push the ramp "
          "colour into HDR for a hotter, more intense look while values below 1 dim it. Because the boost is baked "
          "into the ramp the fragment shader pays no extra cost.",
          "  * The particle changes it's [intensity](overtime_intensity) over it's lifetime. Intensity is how "
          "transparent the particle is where 0 is transparent and higher numbers are more opaque. The values can go "
          "over 1 making the particles render more instensly."},
         {}},
        {"random colour, constant blendfactor 0.5, heat at 1", [](gmr_effect_descriptor *e) {
             Nodes(e, gmr_graph_overtime_red, {1.0f, 0.0f});
             // The ramp changes from red 1 to 0, but a random colour is picked once at spawn, so
             // this flag must win over the sentence about changing colour.
             e->state_flags |= gmr_state_random_color;
             // Exactly 0.5 counts as closer to 1, so the middle value belongs to the alpha-blended
             // side.
             Nodes(e, gmr_graph_overtime_blendfactor, {0.5f});
             // A steady 1 has its own wording, apart from the one for values below 1 that the
             // plain emitter gets and the one for a rising graph in the case above.
             Nodes(e, gmr_graph_overtime_heat_response, {1.0f});
         },
         {"  * The particle picks a [random color](random_color) from the [color ramp](overtime_color) when spawned.",
          "  * The particle's [blendfactor](overtime_blendfactor) is closer to 1 meaning that they will be more alpha "
          "blended.",
          "  * The particle's [heat response](overtime_heat_response) sits at 1 across its lifetime so the [color "
          "ramp](overtime_color) is rendered as authored. The heat response graph is multiplied into the ramp's RGB "
          "at plot time so you can set it above 1 to push pixels into HDR for a hotter glow, or below 1 to cool them "
          "down without any fragment shader cost."},
         {}},
    };
    ExpectCases(cases);
}

// The speed-bias sentence names the size of a negative bias, the bias itself when positive, and
// nothing at 0; its link goes to the force slot it is given.
TEST_F(EmitterInsightsTest, SpeedBiasSentenceBySign)
{
    struct Case {
        float bias;
        uint32_t slot;
        // The complete output, compared for equality and not searched for, so the closing line
        // break is part of it and an extra word before or after would show.
        const char *expected;
    };
    // The slots 5 and 2 differ from each other and from 0, so a link with a fixed number cannot
    // pass both. At -1.0 the printed size is 1.00, without the sign. The bias of 0 expects an
    // empty text.
    const Case cases[] = {
        {-1.0f, 5,
         "  * The noise is set to [only affect direction](emitter_forces:5:force_noise_speed_bias) by 1.00, so it steers "
         "the particles rather than making their speed flicker. At the full -1 the particles read as being carried on "
         "a current rather than shaken by it.\n"},
        {0.0f, 0, ""},
        {0.4f, 2,
         "  * The noise is set to [only affect speed](emitter_forces:2:force_noise_speed_bias) by 0.40, so it surges the "
         "particles along the heading they already have instead of deflecting them off it. At the full 1 the "
         "direction is left completely alone.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bias);
        // A new stream for each case, so the text of one bias cannot run into the next.
        gmr_stream out{};
        {
            // The inner braces end the writer's life before the stream is read, so whatever its
            // destructor might still do to the stream is finished by then.
            InsightsWriter writer(&out);
            WriteNoiseSpeedBias(writer, c.slot, c.bias);
        }
        // For a bias of 0 nothing is written and the stream may hold no data at all. The size is
        // checked first because building a string from a null pointer is undefined.
        EXPECT_EQ(std::string(out.size ? out.data : ""), c.expected);
        // The stream belongs to this loop and not to the fixture, so TearDown doesn't free it. The
        // check above is an EXPECT, which lets a mismatch carry on to this call.
        gmr__stream_free(&out);
    }
}

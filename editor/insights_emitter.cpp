// The insights of a particle emitter: how it spawns, its path, alignment, spawn options, image
// and attributes over time, then how its particles behave (lifetime, spawn rate, size, movement,
// weight, noise, forces, spin and colour).
//
// Index
//   [SECTION] Texts
//   [SECTION] Reading the emitter
//   [SECTION] Spawning and path
//   [SECTION] Particle behaviour
//   [SECTION] Entry points

#include <initializer_list>
#include <iterator>

#include "editor/editor.h"
#include "editor/emitter_property_tables.h"
#include "editor/insights.h"
#include "editor/insights_emitter.h"
#include "editor/path_rows.h"
#include "editor/row_predicates.h"

namespace gmr_editor {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Texts
//-----------------------------------------------------------------------------

// Every sentence is data: its links name the property rows they open, so they stay as written.
namespace text {

// ---- Heading and emission ----
constexpr const char *kHeading = "## %s - Emitter Insights";
// Written right under the heading when the emitter has children. It carries its own newline, which
// sets it off from the emission sentence that follows.
constexpr const char *kHasSubEffects =
    "The emitter has one or more sub effects, so every particle that is emitted from this emitter will have the sub "
    "effect(s) attached to it, which itself will emit particles.\n";
// Indexed directly by the emission type, so the order has to follow the enum: point is entry 0 and
// ribbon entry 8. The commas matter too, because adjacent literals are joined: a lost comma would
// merge two types and shift the ones after them.
constexpr const char *kEmissionTypes[] = {
    "This emitter uses [emission type](emission_type) point so all particles will spawn from a single point.",
    "This emitter uses [emission type](emission_type) area so all particles will spawn within an area around the "
    "position of the emitter.",
    "This emitter uses [emission type](emission_type) line so all particles will spawn along a line.",
    "This emitter uses [emission type](emission_type) ellipse so all particles will spawn within an ellipse shape "
    "around the position of the emitter.",
    "This emitter uses [emission type](emission_type) cylinder so all particles will spawn within a cylinder shapre "
    "around the position of the emitter.",
    "This emitter uses [emission type](emission_type) icosphere so all particles will spawn on the surface of an "
    "icosphere at regular points depending on the [sub divisions](icosphere_sub_divisions)",
    "This emitter uses [emission type](emission_type) path so all particles will spawn along a path that you can "
    "define under Path Settings. Path Settings only show if the emitter has Path as it's emission type selected.",
    "This emitter uses [emission type](emission_type) \"other emitter\" so all particles will spawn at the location "
    "of particles spawned by another emitter in this effect. \n",
    "This emitter uses [emission type](emission_type) \"Spawn on Ribbon\" so all particles will spawn on the ribbon "
    "emitter you specify within this effect. \n",
};
// The first %s is the paired item's name and the second its path. The path serves as the link
// target, so this link leads to another item of the library and not to a property row.
constexpr const char *kPairedEmitter = "The emitter that this is [paired](paired_emitter) with is [%s](%s).\n";
constexpr const char *kNoPairedEmitter = "Currenty no emitter has been chosen to be [paired](paired_emitter) with.\n";
constexpr const char *kPairedRibbon = "The ribbon that this is [paired](paired_emitter) with is [%s](%s).\n";
constexpr const char *kNoPairedRibbon = "Currenty no ribbon has been chosen to be [paired](paired_emitter) with.\n";
// Four graphs share one sentence, written for both emission types that spawn on another emitter's
// particles, whether or not a partner has been chosen yet.
constexpr const char *kFactorGraphs =
    "With this emission type the emitter also has the following graphs that allow you to scale certain attributes of "
    "particles that are spawned by this emitter according to the age of the particle where it's spawning at: [Life "
    "Factor](factor_life), [Size Factor](factor_size), [Velocity Factor](factor_velocity) and [Intensity "
    "Factor](factor_intensity).\n";
// Rests on the same property flag as kSpawnRatio. The flag means something else for each kind of
// emission: here the spawn rate follows the number of source particles, there it follows the size
// of the area.
constexpr const char *kMultiplySpawnRate =
    "[Multiply spawn rate](use_spawn_ratio) is checked meaning that for every particle that currently exists in the "
    "source emitter the spawn rate of this emitter is multiplied. This means that no matter how many particles there "
    "are in the source emitter you will still get a consistent number of particles spawned and they won't thin out "
    "as the source emitter spawns more particles.";
// The pair for the random flag of an icosphere. WriteEmission writes one of the two, so an
// icosphere has its spawn order stated in either case.
constexpr const char *kIcosphereRandom =
    "The icosphere is set to spawn randomly over it's surface because [Spawn Randomly](grid_spawn_random) is checked.";
constexpr const char *kIcosphereSequence = "The icosphere is set to spawn in a sequence over it's surface because "
                                           "[Spawn Randomly](grid_spawn_random) is not checked.";
constexpr const char *kAreaSize = "[The area size](area_size) of the emitter is %.2f x %.2f x %.2f.";
constexpr const char *kSpawnRatio =
    "[Use spawn ration](use_spawn_ratio) is checked so the amount of particles to spawn is tied to how big the "
    "emission area is. The larger the area, the more particles that will be spawned.";
constexpr const char *kFillArea = "[Fill area](fill_area) is checked so the emission area will be filled.";
constexpr const char *kNoFillArea =
    "[Fill area](fill_area) is not checked so particles will spawn on the surface/edges of the area.";
constexpr const char *kOpenEnds =
    "The emitter area will have it's [ends open](area_open_ends). This means that particles will spawn on the "
    "surface of the area (because [fill area](fill_area) is not checked)) except for the ends.";
// Indexed by the motion record's emission direction, so the order is fixed: 0 inwards, 1 outwards,
// 2 both, 3 a set direction, 4 the surface normal and 5 the path gradient. New directions belong
// at the end.
constexpr const char *kEmissionDirections[] = {
    "Particles that are spawned within the emitter area travel inwards towards the center of the emitter as set by "
    "the [emission direct](emission_direction) property. ",
    "Particles that are spawned within the emitter area travel outwards as set by the [emission "
    "direct](emission_direction) property. ",
    "Particles that are spawned within the emitter area travel both inwards and outwards as set by the [emission "
    "direct](emission_direction) property. ",
    "Particles that are spawned within the emitter area travel in a specific direction as set by the [emission "
    "direct](emission_direction) property. The direction will be dictated by the emission angles and range under "
    "**Emitter Attributes Overtime > Emission Direction.** ",
    "Particles that are spawned within the emitter area have their [emission direction](emission_direction) set to "
    "the suface normal of the area depending on whethere it's an area, ellipse, cylinder or icosphere.",
    "Particles that are spawned along a path with align themselves to the path gradient at that point.",
};

// ---- Line and path traversal: [0] a line, [1] a path ----
constexpr const char *kLineEdgeTraversal[3] = {
    "Line [Edge traversal](edge_traversal) is switched on and set to make the particle loop back around when it "
    "reaches the end of the line.",
    "Line [Edge traversal](edge_traversal) is switched on and set to make the particle expire when it reaches the "
    "end of the line.",
    "Line [Edge traversal](edge_traversal) is switched on and set to make the particle keep going when it reaches "
    "the end of the line.",
};
// Same three behaviours as for a line, but the third has no sentence for a path. The null keeps
// the index in step, and WriteTraversal tests for it before writing.
constexpr const char *kPathEdgeTraversal[3] = {
    "Path [Edge traversal](edge_traversal) is switched on and set to make the particle loop back around when it "
    "reaches the end of the path.",
    "Path [Edge traversal](edge_traversal) is switched on and set to make the particle expire when it reaches the "
    "end of the path.",
    nullptr,
};
// Both entries open the same overtime_path_position row, although the visible words call it a line
// or a path position.
constexpr const char *kTrajectory[2] = {
    "[Path Is Trajectory](use_path_as_trajectory) is toggled on meaning that the particles will be positioned along "
    "the length of the line according the values you use on the [Line Position Overtime](overtime_path_position) "
    "graph.",
    "[Path Is Trajectory](use_path_as_trajectory) is toggled on meaning that the particles will be positioned along "
    "the length of the path according the values you use on the [Path Position Overtime](overtime_path_position) "
    "graph.",
};
// Indexed by the same line or path number as kTrajectory, so the two arrays have to keep the same
// order.
constexpr const char *kPathScaleVariation[2] = {
    "[Path Scale Variation](path_scale_variation) graph is used to give the line that is traversed a variable "
    "length.",
    "[Path Scale Variation](path_scale_variation) graph is used to give the path that is traversed a variable "
    "length.",
};

// ---- Path settings ----
constexpr const char *kPathReversed =
    "  * The path is [reversed](path_reverse_direction) when created. This means that when using [spawn on "
    "grid](spawn_on_grid) it will start spawning from the opposite end of the path. It also means that traversing "
    "the path and [sampling](path_position_dictates_life) based on the position on the path is reversed as well.";
constexpr const char *kPathOffset =
    "  * The [offset](path_offset) of the path is set to %.2f, %.2f, %.2f. You can right click on any node on the "
    "path (with [path tools](path_tools) active) and set the offset to that node. The offset sets the origin of the "
    "path.";
// Written together with one of the two extrusion sentences, so the heading does not appear above
// an empty section.
constexpr const char *kPathExtrusionHeading = "\n### Path Extrusion";
constexpr const char *kArcExtrusion =
    "  * The path is being extruded using Arc extrusion meaning that when particles are spawned on the path they are "
    "rotated in an arc around the y axis using the values on the [arc size](path_arc_size) and [arc "
    "offset](path_arc_offset) graphs.";
constexpr const char *kLinearExtrusion =
    "  * The path is being extruded using Linear extrusion meaning that when particles are spawned on the path they "
    "are positioned either side of the path along the x axis randomly with the amount specific on the "
    "[extrusion](path_extrusion_amount) graph.";
constexpr const char *kPathRotationHeading = "\n### Path Rotation";
constexpr const char *kPathRotationRange =
    "  * The path is rotated within a range set by the [path rotation range](path_rotation_range) value. Paths are "
    "rotated within a cone around the [pitch and yaw](path_rotation_pitch_yaw) values.";
// Qualifies kPathRotationRange and is written right after it. Alone it would not say how far the
// path rotates.
constexpr const char *kPathRotationYawOnly =
    "  * [Rotation Range on Y Axis Only](path_rotation_range_type) is checked so the path will only be rotated "
    "around the y-axis only.";
constexpr const char *kSeveralActivePaths =
    "  * There is more then 1 [maximum active paths](path_maximum_active_paths) so the emitter will randomly rotate "
    "%i paths within the range set by [path rotation range](path_rotation_range) and cycle through spawning along "
    "those paths.";
// Also used when the maximum is 0, because the rule asks for 2 or more before it speaks of several
// paths.
constexpr const char *kOneActivePath =
    "  * There is only 1 [maximum active paths](path_maximum_active_paths) so the emitter will spawn along a single "
    "path that is rotated randomly within the [path rotation range](path_rotation_range).";
// Zero stands for no limit here, so it needs a sentence of its own: "only spawn 0 paths" would be
// wrong.
constexpr const char *kEndlessPaths = "  * [Maximum paths](path_maximum_paths) is set to 0 so the emitter will "
                                      "continuously spawn randomly rotated paths.";
constexpr const char *kMaximumPaths = "  * [Maximum paths](path_maximum_paths) is set to %i so the emitter will only "
                                      "spawn this number of paths before it stops spawning.";
// Zero again switches the feature off. This text tells the user what entering a value would do,
// while kRotationLifetime reports the value that is set.
constexpr const char *kNoRotationLifetime =
    "  * [Rotation lifetime](path_rotation_cycle_length) is set to 0 so the emitter will not create any newly "
    "rotated paths after a length of time. Set the milliseconds in this field to tell the emitter to create newly "
    "rotated paths after this time expires. Note that this option is only available when not [spawning on "
    "grid](spawn_on_grid).";
constexpr const char *kRotationLifetime =
    "  * [Rotation lifetime](path_rotation_cycle_length) is set to %.0f so the emitter will generate newly rotated "
    "paths after this length of milliseconds. Note that this option is only available when not [spawning on "
    "grid](spawn_on_grid).";
// Chosen when the stagger is exactly zero, where the paths up to the active maximum start
// together.
constexpr const char *kNoRotationStagger =
    "  * [Rotation stagger](path_rotation_stagger) is set to 0 so all of paths set by [maximum active "
    "paths](path_maximum_active_paths) will spawn at once. You can use stagger to spawn them one after the other.";
constexpr const char *kRotationStagger =
    "  * [Rotation stagger](path_rotation_stagger) is set to %i so the emitter will stagger the creation of new "
    "paths up to the [maximum active paths](path_maximum_active_paths) one after the other.";
// Heads up to three sentences, one for each sampling flag. They link a single row,
// path_position_dictates_life, because the row holds all the check boxes.
constexpr const char *kPathSamplingHeading = "\n### Graph Sampling Based on Path Position";
constexpr const char *kSampleColor =
    "  * [Color overtime](path_position_dictates_life) is checked so the particles will sample from the color, "
    "intensity and blendfactor overtime graphs based on their position on the path.";
constexpr const char *kSampleVelocity =
    "  * [Velocity overtime](path_position_dictates_life) is checked so the particles will sample from the velocity "
    "overtime graph based on their position on the path.";
constexpr const char *kSampleSize =
    "  * [Color overtime](path_position_dictates_life) is checked so the particles will sample from the size "
    "overtime graph based on their position on the path.";

// ---- Alignment ----
constexpr const char *kAlignmentHeading = "\n## Particle Rotation and Alignment";
// Indexed by the lowest two bits of the sprite flags, which can be 0 to 3. Four entries therefore
// cover each possible value, and their order is that of the billboard options.
constexpr const char *kBillboardOptions[4] = {
    "[The billboarding option](billboarding) is set to always face the camera. You can rotate the sprite with the "
    "[angle setting](camera_aligned_shape_angle)",
    "[The billboarding option](billboarding) is set to free align, so the sprite of the particle can be any "
    "rotation. Use [the angle values](free_aligned_shape_angle) to adjust the rotation of the sprite.",
    "[The billboarding option](billboarding) is set to always face the camera and align to vector. This means that "
    "the particle can be [stretched](overtime_stretch) along the alignment of the vector you set with the [vector "
    "alignment](vector_alignment) option.",
    "[The billboarding option](billboarding) is set to align to vector. This means that the particle will orient "
    "itself to the alignment vector you specifiy under the [vector alignment](vector_alignment) dropdown.",
};

// ---- Spawn options ----
constexpr const char *kLayer = "The [layer](layer) of the emitter is set to %i so any particles will be drawn over the "
                               "top of emitter particles that have a lower layer number.";
// The value is a float in milliseconds, rounded to a whole number. Lengths of zero or less are not
// reported, as the emitter then does not loop.
constexpr const char *kLoopLength =
    "This emitter is set to [loop over](emitter_loop_length) it's graph data every %.0f milliseconds.";
constexpr const char *kDelaySpawning = "Particles will [delay their spawning](delay_spawning) by %.0f milliseconds "
                                       "from the time that the emitter is created.";
constexpr const char *kRelativePosition =
    "All particles will stay [relative](relative_position) to the emitter as it changes position.";
// Ends in a space because the variation and loop sentences continue the paragraph. The %i is
// filled from a value cast to int.
constexpr const char *kSingleSpawn =
    "Rather then spawn particles every frame continuously according to the [spawn rate](base_amount), this emitter "
    "will spawn %i particle(s) immediately in the first frame only. The [amount to spawn](spawn_amount) is set here. ";
// Ends its line, so the loop sentence after it starts on the next one. It is left out when the
// variation is 0.
constexpr const char *kSpawnAmountVariation = "This spawn amount will also vary each instance of the effect by %i set "
                                              "using [spawn amount variation](spawn_amount_variation).\n";
// Covers limits other than 0. With 3 it reads "loop over their graphs 3 time(s)".
constexpr const char *kSingleLoops = "The particles will loop over their graphs %i time(s) as set using [single loop "
                                     "amount](single_shot_limit), after which they will expire.";
constexpr const char *kSingleLoopsForever =
    "Because the [single loop amount](single_shot_limit) is set to 0, the particle will not expire and will loop over "
    "its graphs forever until you restart or remove the effect. If you are using this effect to create a looped "
    "animation sprite sheet or bake the sprite data with the sprite data tab, you can also check [wrap sprite in "
    "animation](wrap_single_sprite) which is useful for glow emitters that need to wrap around to the start of the "
    "animation.";

// ---- Image ----
constexpr const char *kImageName = "The [image](image) being used to draw the particles for this emitter is %s. ";
// Has no full stop. WriteImage finishes it with kImageAnimates or kImageStatic, both of which
// begin with a space.
constexpr const char *kImageFrames = "This image has %.0f frames of animation";
constexpr const char *kImageAnimates =
    " and is set to [animate](animation_options) over all the frames at %.0f frames per second.";
constexpr const char *kImageReverse = " This animation will run in [reverse](animation_options).";
constexpr const char *kImagePlayOnce = " Once the animation reaches the end of the frames then it will stop animating.";
constexpr const char *kImageStatic = " but does not [animate](animation_options), it will just be a static frame set by "
                                     "the [start frame](animation_options).";
constexpr const char *kImageRandomStart =
    " Note that [random start frame](animation_options) is set so a random image from the animation frames will be "
    "picked for each particle that is spawned.";
// Starts with two newlines because the sentences before it run on without ending their line. They
// close that paragraph and open a new one.
constexpr const char *kImageHandle = "\n\nThe [handle](image_handle) of the image offset to %.2f, %.2f so if the image "
                                     "is rotated it will be rotated around this point.";

// ---- Emitter attributes over time ----
constexpr const char *kAreaChanges =
    "The size of the emitter changes over the lifetime of the effect. See the [emitter "
    "width](property_emitter_width), [emitter height](property_emitter_height) and "
    "[emitter_depth](property_emitter_depth) graphs.";
// A line has one dimension to change, so it gets its own wording and a link to the line length row
// instead of the three size rows.
constexpr const char *kLineChanges =
    "The size of the line that that emitter spawns particles on changes over the lifetime of the effect. See the "
    "[line length](property_emitter_line_length) graph.";
constexpr const char *kArcSize =
    "Rather then spawn particles across the whole circular area of the emitter the [arc size](property_arc_size) "
    "graph is used to resrict the spawning of particles to a specific arc of the area.";
constexpr const char *kSplatter =
    "[Splatter](property_splatter) is used to add an extra random offset to their initial spawn position.";
// Ends in a space so that kEmissionAngles can follow. When it does not, WriteEmitterAttributes
// adds the newline that kEmissionAngles would have brought.
constexpr const char *kEmissionRange =
    "The [emission range](property_emission_range) graph is used to make the initial direction that the particles "
    "travel in have a random range. ";
constexpr const char *kEmissionAngles = "In Addition the [emission pitch](property_emission_pitch) and "
                                        "[yaw](property_emission_yaw) graphs are used to orient the emission direction.\n";
constexpr const char *kEmitterRotation =
    "The emitter uses the rotatation graphs [pitch](emitter_transform_pitch), [yaw](emitter_transform_yaw) and "
    "[roll](emitter_transform_roll) to rotate the emitter. This means that when particles are spawned their spawn "
    "points will be rotated in line with the emitter rotation. ";
// Builds on kEmitterRotation with "in addition" and is written only after it, for emitters whose
// particles keep their position relative to the emitter.
constexpr const char *kRelativeRotation =
    "In addition, because the emitter has the [relative position](relative_position) property checked, particles "
    "will move and rotate with the angle of the emitter.";
constexpr const char *kEmitterTranslation =
    "The translate graphs [x](emitter_transform_translate_x), [y](emitter_transform_translate_y) and "
    "[z](emitter_transform_translate_z) are used to move. ";
constexpr const char *kAttributesHeading = "\n## Emitter Attributes Overtime";

} // namespace text

namespace text {

// ---- Lifetime and spawn rate ----
constexpr const char *kBehaviourHeading = "\n## Particle Behaviour Overtime";
// Comes directly under kBehaviourHeading and so has no newline in front. The later "###" headings
// have one, because other text stands before them.
constexpr const char *kLifetimeHeading = "### Particle Lifetime";
constexpr const char *kLifeChanges =
    "  * The [base lifetime] of the particles spawned by this emitter change over the lifetime of the effect. ";
// Completes kLifeChanges and ends its line. Without a variation WriteLifetimeAndSpawnRate writes a
// bare newline in its place.
constexpr const char *kLifeVaries =
    "The lifetime of the particles also vary based on the [vairation life](variation_life) graph. \n";
// First half of a sentence. One of the next two texts finishes it and ends the line.
constexpr const char *kLifeExpires = "  * Particles that are spawned by this emitter will expire after %.0f milliseconds ";
constexpr const char *kLifeWithVariation = "with a variation of %.0f millisecs as defined on the [base "
                                           "life](base_lifetime) and [varation life](variation_life) graphs.\n";
constexpr const char *kLifeWithoutVariation = "as defined on the [base life](base_lifetime) graph.\n";
constexpr const char *kSpawnRateHeading = "\n### Particle Spawn Rate";
constexpr const char *kSpawnAllAtOnce =
    "  * This emitter is set to [spawn](single) all of it's particles in one go as specified under spawn options.";
// The first number is the spawn rate at the start, the second the frame of the graph's last node
// in milliseconds. A graph from 50 at 0 to 0 at 2000 reads "50 particles per second and then after
// 2000 milliseconds".
constexpr const char *kFiniteSpawn =
    "  * This is a finite emitter, meaning that it will spawn particles for a time before stopping. This is set on the "
    "[base spawn rate](base_amount) and [spawn rate variation](variation_amount) graphs. When the emitter is first "
    "create it will spawn %.0f particles per second and then after %.0f milliseconds it will stop.";
// Opens a sentence with up to three parts: this one, then the changing or the fixed rate, then the
// optional kSpawnRateVaries.
constexpr const char *kContinuousSpawn = "  * This emitter will continuously spawn particles ";
constexpr const char *kSpawnRateChanges =
    "and the rate is changed over the lifetime of the emitter as set on the [spawn rate](base_amount) graph. ";
// Rounded to whole particles, so a rate of 0.3 per second reads as 0.
constexpr const char *kSpawnRate = "at a rate of %.0f particles per second as set on the [spawn rate](base_amount) graph. ";
constexpr const char *kSpawnRateVaries = "The spawn rate will also [vary](variation_amount). \n";

// ---- Size and stretch ----
constexpr const char *kSizeHeading = "\n### Particle Size";
// Unfinished: the word "uniform" is followed by one of the two variation texts on the same line.
constexpr const char *kUniformBaseSize = "  * The [base size](base_size) of the particles is uniform ";
constexpr const char *kSizeVaries = "and the size varies based on the [size variation](variation_size) graph. \n";
constexpr const char *kNoSizeVariation = "and there is no [variation](variation_size) to the base size. \n";
constexpr const char *kFreeBaseSize = "  * The [base size](base_size) of the particles is not uniform so the width and "
                                      "height can be independantly changed. ";
// The four texts from here on are independent of each other: width, height and their two
// variations are tested separately, so from none to four of them can appear.
constexpr const char *kBaseWidthChanges = "  * The [base width](base_size) of the particles changes over the lifetime of the emitter.";
constexpr const char *kBaseHeightChanges = "  * The [base height](base_size) of the particles changes over the lifetime of the emitter.";
constexpr const char *kWidthVariationChanges =
    "  * The [amount that the width varies](base_size) changes over the lifetime of the emitter.";
constexpr const char *kHeightVariationChanges =
    "  * The [amount that the height varies](base_size) changes over the lifetime of the emitter.";
constexpr const char *kUniformOvertimeSize = "  * The [size over the lifetime](overtime_size) of the particles is uniform ";
// The three endings of kUniformOvertimeSize exclude each other, and each brings the newline that
// ends the line.
constexpr const char *kSizeOscillates = " and is set to oscillate which can give it a pulsating effect.\n";
constexpr const char *kSizeChanges = " and changes size multiple times.\n";
constexpr const char *kSizeStays = " and stays the same size.\n";
constexpr const char *kFreeOvertimeSize = "  * The [size over the lifetime](overtime_size) of the particles is not uniform "
                                          "so their width and height can be independantly changed. ";
constexpr const char *kWidthChanges = "  * The width of the particle changes over its lifetime.";
constexpr const char *kWidthStays = "  * The width of the particle stays the same.";
constexpr const char *kHeightChanges = "  * The height of the particle changes over its lifetime.";
constexpr const char *kHeightStays = "  * The height of the particle stays the same.";
constexpr const char *kStretch = "  * The particles will [stretch](overtime_stretch) along their velocity vector based on "
                                 "the speed that they're travelling each frame.";

// ---- Movement and weight ----
constexpr const char *kMovementHeading = "\n### Particle Movement";
// Takes the acceleration and then the unit. The changing text below has a third value, the end of
// the graph, after the unit.
constexpr const char *kSteadyAcceleration = "  * The particles are pushed along their emission direction with an "
                                            "[acceleration](overtime_velocity) of %.2f %s per second, held steady for "
                                            "their whole life.";
// The arguments are start value, unit and end value. The unit stands between the two numbers, so
// it can't be passed last.
constexpr const char *kChangingAcceleration =
    "  * The particles are pushed along their emission direction with an [acceleration](overtime_velocity) that "
    "starts at %.2f %s per second and ends at %.2f over their lifetime.";
// Takes the drag alone. Top speed and halving time are left out because neither applies when the
// velocity is worked out anew each frame.
constexpr const char *kDragUnused =
    "  * This emitter has a [drag](drag_half_life) value of %.3f saved on it but drag does nothing here, which is why "
    "the property is hidden. Orbital, path and path as trajectory all work out the particle's velocity fresh every "
    "frame rather than carrying it over from the last one, so there's no speed for drag to slow down. The value is "
    "kept in case you switch back to a movement type that uses it.";
// Takes drag, top speed, unit and halving time. An acceleration of 100 with drag 0.5 gives a top
// speed of 200.00 and a halving time of 1.386 seconds.
constexpr const char *kDrag =
    "  * The particles have [drag](drag_half_life) of %.3f, which is the friction pushing back against the "
    "acceleration above. The two balance out at a top speed of %.2f %s per second, and once nothing is pushing any "
    "more the particles halve their speed every %.3f seconds until they stop. Set drag to 0 and they never stop "
    "gaining speed.";
// Lower bound first, then upper bound, then the unit, which applies to both.
constexpr const char *kSpawnImpulse =
    "  * Each particle is launched with a [spawn impulse](spawn_impulse) of %.2f to %.2f %s per second along its "
    "emission direction, so it starts at speed instead of building up to it.";
// Shows the range from the drag itself up to drag plus variation, as the variation can only add to
// it.
constexpr const char *kDragVariation = "  * [Drag varies](drag_variation) per particle between %.3f and %.3f, so some "
                                       "particles are heavier through the air than others.";
constexpr const char *kWeightHeading = "\n### Particle Weight";
constexpr const char *kBaseWeight =
    "  * The particles are pulled down by a [base weight](base_weight) of %.2f %s per second.";
// Takes the starting value alone, without a unit. kBaseWeight takes a unit after its value, so the
// two calls differ in their arguments.
constexpr const char *kBaseWeightChanges = "  * The particles have a [base weight](base_weight) that starts at %.2f but "
                                           "then changes over the lifetime of the emitter.";
constexpr const char *kWeightVariation = "  * The particles [vary their weight](variation_weight) by  %.2f %s per second.";
constexpr const char *kWeightVariationChanges = "  * The particles have a [weight variation](variation_weight) that "
                                                "starts at %.2f but then changes over the lifetime of the emitter.";
constexpr const char *kWeightScaled = "  * The weight is [scaled](overtime_weight) consistently over the lifetime of "
                                      "the particles with a scale value of %.2f.";
// Takes two values, the scale at birth and at the end. kWeightScaled takes one, because a steady
// scale is the same at both ends.
constexpr const char *kWeightScaledChanging =
    "  * The weight is [scaled](overtime_weight) differently over the lifetime of the particles with a starting scale "
    "value of %.2f ending with a scale of %.2f.";
// The fall speed is where gravity and drag cancel out: a weight of 300 with a drag of 2 gives
// 150.00.
constexpr const char *kGravityWithDrag =
    "  * Weight is gravity here, so the particles start with no fall speed and pick it up. [Drag](drag_half_life) "
    "holds them at a fall speed of %.2f %s per second.";
constexpr const char *kGravityWithoutDrag =
    "  * Weight is gravity here, so the particles start with no fall speed and keep gaining it for their whole life. "
    "Add [drag](drag_half_life) to hold them at a fall speed instead.";

// ---- Noise and motion randomness; %u is the noise force's slot ----
constexpr const char *kMotionRandomnessHeading = "\n### Particle Motion Randomness";
// Keys in this group have three parts: the row emitter_forces, the force's slot and the field. The
// %u is the slot, so it has to be the real array index for the link to open the right force.
constexpr const char *kWhiteNoise =
    "This emitter uses [white noise](emitter_forces:%u:force_noise_algorithm) to generate random particle movement.";
constexpr const char *kMotionRandomness =
    "  * The particles are pushed in a slowly turning random direction with a [motion randomness "
    "variation](emitter_forces:%u:force_motion_randomness_variation) of %.2f %s per second.";
// Slot first, then the starting value. As in the other "changes" texts no unit is printed.
constexpr const char *kMotionRandomnessChanges =
    "  * The particles have a [motion randomness variation](emitter_forces:%u:force_motion_randomness_variation) that "
    "starts at %.2f but then changes over the lifetime of the emitter.";
// Passed to WriteScale together with the text after it. WriteScale fixes the arguments: slot,
// first value and, for the changing form, last value. A text with another order can't be used
// there.
constexpr const char *kMotionRandomnessScaled =
    "  * The [motion randomness overtime](emitter_forces:%u:force_motion_randomness_overtime) is scaled consistently "
    "over the lifetime of the particles with a scale value of %.2f.";
constexpr const char *kMotionRandomnessScaledChanging =
    "  * The [motion randomness overtime](emitter_forces:%u:force_motion_randomness_overtime) is scaled differently "
    "over the lifetime of the particles with a starting scale value of %.2f ending with a scale of %.2f.";
constexpr const char *kNoiseHeading = "\n### Particle Noise";
// By algorithm, 2 to 4.
constexpr const char *kNoiseAlgorithms[3] = {
    "This emitter uses [simplex noise](emitter_forces:%u:force_noise_algorithm) to generate random particle movement "
    "that is reasonably organic.",
    "This emitter uses [curl noise](emitter_forces:%u:force_noise_algorithm) to generate fluid particle movement. "
    "Curl noise is more computationally expensive but can be better aesthetically over other algorithms.",
    "This emitter uses [value noise](emitter_forces:%u:force_noise_algorithm), the cheapest of the noise fields. It "
    "looks similar to simplex noise but is a little blockier, because the field is built by blending between the "
    "corners of a grid rather than from gradients. Worth reaching for when you have a lot of particles and simplex is "
    "costing more than the difference is worth.",
};
// Slot first, then the step along x, y and z with three decimals, since useful steps can be too
// small for two.
constexpr const char *kNoiseOffsetStep =
    "  * The noise offset [travels through the field](emitter_forces:%u:force_noise_offset_step) at %.3f, %.3f, %.3f "
    "per second, so particles spawned later in the emitter's life sample a different part of the noise and the "
    "pattern doesn't repeat.";
constexpr const char *kNoiseOffsetVariation =
    "  * The particles [vary their noise offset](emitter_forces:%u:force_noise_offset_variation) by  %.2f which helps "
    "make the movement of particles less uniform.";
// Written for a variation of 0, to warn that particles spawned together will move together.
constexpr const char *kNoNoiseOffsetVariation =
    "  * There is no [noise offset variation](emitter_forces:%u:force_noise_offset_variation), so every particle "
    "spawned on the same frame follows the same part of the noise field. Add some if the particles look like they are "
    "moving as one.";
// Takes slot, value and unit. The changing form below takes slot and starting value only.
constexpr const char *kNoiseResolution =
    "  * The particles [have a noise resolution](emitter_forces:%u:force_noise_resolution) of %.2f %s. Lower "
    "resolution results in more erratic movement, higher is more uniform.";
constexpr const char *kNoiseResolutionChanges =
    "  * The particles have a [noise variation](emitter_forces:%u:force_noise_resolution) that starts at %.2f but "
    "then changes over the lifetime of the emitter. Lower resolution results in more erratic movement, higher is more "
    "uniform.";
constexpr const char *kTurbulenceScaled =
    "  * The [velocity turbulance](emitter_forces:%u:force_velocity_turbulance) is scaled consistently over the "
    "lifetime of the particles with a scale value of %.2f.";
constexpr const char *kTurbulenceScaledChanging =
    "  * The [velocity turbulance](emitter_forces:%u:force_velocity_turbulance) is scaled differently over the "
    "lifetime of the particles with a starting scale value of %.2f ending with a scale of %.2f.";
constexpr const char *kResolutionScaled =
    "  * The [noise resolution](emitter_forces:%u:force_noise_resolution_overtime) is scaled consistently over the "
    "lifetime of the particles with a scale value of %.2f.";
constexpr const char *kResolutionScaledChanging =
    "  * The [noise resolution](emitter_forces:%u:force_noise_resolution_overtime) is scaled differently over the "
    "lifetime of the particles with a starting scale value of %.2f ending with a scale of %.2f.";
// The bias shown here is the size of a negative setting: -0.40 is written as 0.40, because the
// words already give the direction.
constexpr const char *kSpeedBiasDirection =
    "  * The noise is set to [only affect direction](emitter_forces:%u:force_noise_speed_bias) by %.2f, so it steers "
    "the particles rather than making their speed flicker. At the full -1 the particles read as being carried on a "
    "current rather than shaken by it.";
// Counterpart for positive values, which are printed as they are.
constexpr const char *kSpeedBiasSpeed =
    "  * The noise is set to [only affect speed](emitter_forces:%u:force_noise_speed_bias) by %.2f, so it surges the "
    "particles along the heading they already have instead of deflecting them off it. At the full 1 the direction is "
    "left completely alone.";

// ---- Forces; %u is the force's slot ----
constexpr const char *kForcesHeading = "\n### Forces";
// The count is that of the occupied slots, muted forces included, since each of them gets a line
// of its own below.
constexpr const char *kForceCount =
    "The emitter has %i [force(s)](emitter_forces) on it. A force describes the medium the particles are suspended in "
    "rather than a push on the particle itself, so its strength is a speed in %s per second: it's how fast a particle "
    "would travel if it were weightless. Drag decides how quickly a particle takes up the flow, not whether it does.";
// Takes the name alone and has no link, unlike the texts for active forces, which need the slot
// number.
constexpr const char *kForceMuted = "  * **%s** is muted, so it does nothing until you switch it back on.";
constexpr const char *kForceWithoutStrength =
    "  * **%s** has a [strength](emitter_forces:%u:force_strength) of 0, so there's no flow for it to describe yet.";
// Eleven arguments: name, slot, strength, unit, slot, radius, the origin's x, y and z, then slot
// twice. The slot comes back for each link, so adding or removing a link changes the argument list
// in WriteForces as well.
constexpr const char *kNoiseForceInBall =
    "  * **%s** [stirs the medium](emitter_forces:%u:force_strength) at %.2f %s per second, confined to a [ball of "
    "radius](emitter_forces:%u:force_radius) %.2f around [%.2f, %.2f, %.2f](emitter_forces:%u:force_origin), with the "
    "[Force Profile](emitter_forces:%u:force_profile) fading it out towards that edge. Particles outside it are left "
    "smooth.";
// For a radius of 0, which means no limit and not an empty ball. The slot is needed twice, for the
// strength and for the radius link.
constexpr const char *kNoiseForceEverywhere =
    "  * **%s** [stirs the medium](emitter_forces:%u:force_strength) at %.2f %s per second. Its "
    "[radius](emitter_forces:%u:force_radius) is 0, so it reaches every particle equally rather than being confined "
    "to an area.";
// The direction is formatted on its own and put into a kForceBlows text as a finished string. Wind
// gets a link to its direction row; the plain form below has none.
constexpr const char *kWindDirection = "[%.2f, %.2f, %.2f](emitter_forces:%u:force_direction)";
constexpr const char *kForceDirection = "%.2f, %.2f, %.2f";
// By space: world, effect, emitter.
constexpr const char *kForceBlows[3] = {
    "  * **%s** [blows](emitter_forces:%u:force_strength) at %.2f %s per second along %s in [world "
    "space](emitter_forces:%u:force_space), so it keeps pointing the same way however you rotate the effect or the "
    "emitter.",
    "  * **%s** [blows](emitter_forces:%u:force_strength) at %.2f %s per second along %s [relative to the "
    "effect](emitter_forces:%u:force_space), so rotating the effect carries the flow round with it.",
    "  * **%s** [blows](emitter_forces:%u:force_strength) at %.2f %s per second along %s [relative to the "
    "emitter](emitter_forces:%u:force_space), so rotating the emitter carries the flow round with it.",
};
// Written from two active forces upwards, as there is nothing to add together with one.
constexpr const char *kActiveForces = "  * The %i active forces are added together into a single flow before the "
                                      "particles ever see them, so stacking more of them costs no more than having one.";
constexpr const char *kGlobalNoiseScales =
    "  * Force strengths are scaled by the effect's [global noise](global_noise) value, so that one control turns "
    "every force in the effect up or down together.";

// ---- Spin ----
constexpr const char *kSpinHeading = "\n### Particle Spin";
// Explains why pitch and yaw follow, so it is written between the roll axis and the other two.
constexpr const char *kFreeSpin =
    "Bacause the particles in this emitter are [not set to only face the camera](billboarding), they can be spun on "
    "the pitch and yaw axis as well as the roll axis.";
// The sentences of one spin axis.
struct SpinTexts {
    // For a base that holds one value through the emitter's life. All four texts take exactly one
    // %.2f, which lets WriteSpinAxis choose between them and pass the first value of the graph.
    const char *base;
    // For a base that changes; the number is then just where it starts.
    const char *base_changes;
    // For a variation that holds one value, given in degrees per second like the base.
    const char *variation;
    // For a variation that changes over the emitter's life.
    const char *variation_changes;
};
// Filled by position: base, changing base, variation, changing variation. Swapping two entries
// would compile, as all four are strings.
constexpr SpinTexts kRollSpin = {
    "  * The particles have a [base spin](base_spin) of  %.2f degrees per second.",
    "  * The particles have a [base spin](base_spin) that starts at %.2f but then changes over the lifetime of the "
    "emitter.",
    "  * The particles [vary their spin](variation_spin) by  %.2f degrees per second.",
    "  * The particles have a [spin variation](variation_spin) that starts at %.2f but then changes over the lifetime "
    "of the emitter.",
};
// Pitch and yaw link the same base_spin and variation_spin rows as roll, so the axis is told by
// the words alone.
constexpr SpinTexts kPitchSpin = {
    "  * The particles have a [base pitch spin](base_spin) of  %.2f degrees per second.",
    "  * The particles have a [base pitch spin](base_spin) that starts at %.2f but then changes over the lifetime of "
    "the emitter.",
    "  * The particles [vary their spin around the pitch axis](variation_spin) by  %.2f degrees per second.",
    "  * The particles have a [pitch spin variation](variation_spin) that starts at %.2f but then changes over the "
    "lifetime of the emitter.",
};
constexpr SpinTexts kYawSpin = {
    "  * The particles have a [base yaw spin](base_spin) of  %.2f degrees per second.",
    "  * The particles have a [base yaw spin](base_spin) that starts at %.2f but then changes over the lifetime of the "
    "emitter.",
    "  * The particles [vary their spin around the yaw axis](variation_spin) by  %.2f degrees per second.",
    "  * The particles have a [yaw spin variation](variation_spin) that starts at %.2f but then changes over the "
    "lifetime of the emitter.",
};
// Does not name its axis, so it has to follow the sentences of the axis it belongs to. All three
// axes link the one overtime_spin row.
constexpr const char *kSpinScaled = "  * The spin is [scaled](overtime_spin) consistently over the lifetime of the "
                                    "particles with a scale value of %.2f.";
constexpr const char *kSpinScaledChanging =
    "  * The spin is [scaled](overtime_spin) differently over the lifetime of the particles with a starting scale "
    "value of %.2f ending with a scale of %.2f.";

// ---- Colour ----
constexpr const char *kColorHeading = "\n### Particle Color";
// A random colour is picked once at spawn, so this replaces the sentence about changing colour
// over the lifetime.
constexpr const char *kRandomColor =
    "  * The particle picks a [random color](random_color) from the [color ramp](overtime_color) when spawned.";
constexpr const char *kColorChanges = "  * The particle [changes color](overtime_color) over it's according to the "
                                      "[gradient mapper](overtime_gradient_mapper) graph.";
constexpr const char *kColorStays =
    "  * The particle [stays the same color](overtime_color) for the duration of it's lifetime.";
// The direction is part of the wording, so there are two texts: a rising blendfactor goes from
// additive towards alpha blended and a falling one the other way.
constexpr const char *kBlendToAlpha = "  * The particle changes it's [blendfactor](overtime_blendfactor) from additive "
                                      "to alpha blended over the course of it's lifetime.";
constexpr const char *kBlendToAdditive = "  * The particle changes it's [blendfactor](overtime_blendfactor) from alpha "
                                         "blended to additive over the course of it's lifetime.";
// For a steady blendfactor below 0.5. From 0.5 upwards the text after it is used, so 0.5 itself
// counts as alpha blended.
constexpr const char *kBlendAdditive = "  * The particle's [blendfactor](overtime_blendfactor) is closer to 0 meaning "
                                       "that they will have an additive blend.";
constexpr const char *kBlendAlpha = "  * The particle's [blendfactor](overtime_blendfactor) is closer to 1 meaning that "
                                    "they will be more alpha blended.";
// Rising and falling are told apart by the two ends of the graph, and a steady graph by its value
// against 1. WriteColor picks one of the five heat texts.
constexpr const char *kHeatRises =
    "  * The particle's [heat response](overtime_heat_response) rises over its lifetime. The heat response graph is "
    "multiplied into the [color ramp](overtime_color)'s RGB at plot time, so values above 1 push the ramp colour into "
    "HDR for a hotter, more intense look while values below 1 dim it. Because the boost is baked into the ramp the "
    "fragment shader pays no extra cost.";
constexpr const char *kHeatFalls =
    "  * The particle's [heat response](overtime_heat_response) falls over its lifetime. The heat response graph is "
    "multiplied into the [color ramp](overtime_color)'s RGB at plot time, so the particle starts hotter and cools as "
    "it ages. Because the boost is baked into the ramp the fragment shader pays no extra cost.";
constexpr const char *kHeatAbove =
    "  * The particle's [heat response](overtime_heat_response) stays above 1 across its lifetime, boosting the "
    "[color ramp](overtime_color) into HDR for a hotter, more intense look. The heat response value is multiplied "
    "into the ramp's RGB at plot time so the fragment shader does no extra work to apply it.";
constexpr const char *kHeatBelow =
    "  * The particle's [heat response](overtime_heat_response) stays below 1 across its lifetime, dimming the "
    "[color ramp](overtime_color). The heat response value is multiplied into the ramp's RGB at plot time so the "
    "fragment shader does no extra work to apply it.";
// Used for a steady value of exactly 1, where multiplying the ramp changes nothing.
constexpr const char *kHeatNeutral =
    "  * The particle's [heat response](overtime_heat_response) sits at 1 across its lifetime so the [color "
    "ramp](overtime_color) is rendered as authored. The heat response graph is multiplied into the ramp's RGB at plot "
    "time so you can set it above 1 to push pixels into HDR for a hotter glow, or below 1 to cool them down without "
    "any fragment shader cost.";
constexpr const char *kIntensityChanges =
    "  * The particle changes it's [intensity](overtime_intensity) over it's lifetime. Intensity is how transparent "
    "the particle is where 0 is transparent and higher numbers are more opaque. The values can go over 1 making the "
    "particles render more instensly.";
constexpr const char *kIntensityStays =
    "  * The particle's [intensity](overtime_intensity) stays the same over the life time of the particle.";
constexpr const char *kSharpnessChanges =
    "  * The particle changes it's [alpha sharpness](overtime_alpha_sharpness) over it's lifetime. The alpha sharpness "
    "changes how sharp the image looks with values of 0 having no sharpness at all and a value of 1 being the most "
    "sharp.";
constexpr const char *kSharpnessStays =
    "  * The particle's [alpha sharpness](overtime_alpha_sharpness) stays the same over the life time of the particle. "
    "The alpha sharpness changes how sharp the image looks with values of 0 having no sharpness at all and a value of "
    "1 being the most sharp.";
constexpr const char *kCurvedAlphaChanges =
    "  * The particle changes it's [curved alpha](overtime_curved_alpha) over it's lifetime. This attribute can help "
    "dissolve the particle based on the alpha levels in the image. You can alter the effect more when combining with "
    "different levels of alpha sharpness.";
constexpr const char *kCurvedAlphaStays =
    "  * The particle's [curved alpha](overtime_curved_alpha) stays the same over the life time of the particle. This "
    "attribute can help dissolve the particle based on the alpha levels in the image. You can alter the effect more "
    "when combining with different levels of alpha sharpness.";

} // namespace text

//-----------------------------------------------------------------------------
// [SECTION] Reading the emitter
//-----------------------------------------------------------------------------

uint32_t NodeCount(const gmr_graph *graph) { return graph ? graph->nodes.current_size : 0u; }
// A missing graph reads as 0, which lets the rules compare and print values without a null test at
// each call.
float First(const gmr_graph *graph) { return graph ? gmr_GetGraphFirstValue(graph) : 0.0f; }
// Gives 0 for a missing graph as well, so a comparison of last and first then finds them equal.
float Last(const gmr_graph *graph) { return graph ? gmr_GetGraphLastValue(graph) : 0.0f; }

// What the rules read of one emitter, looked up once.
struct EmitterView {
    // The view borrows its pointers and frees nothing. It lives on the stack of
    // WriteEmitterInsights, so the emitter and its records must outlast that one call.
    gmr_effect_descriptor *emitter;
    gmr_effect_library *library;
    // This pointer, motion and sprite are checked by WriteEmitterInsights before a view is made.
    // The rules rely on that and read through them without testing again.
    const gmr_emitter_properties *properties;
    const gmr_emitter_motion_properties *motion;
    const gmr_emitter_sprite_properties *sprite;
    // A copy of the value in the properties, kept here because several rules branch on it.
    uint32_t emission_type;
    // Limited to 0 to 3 when the view is made, which is what allows it to index kBillboardOptions
    // without a bounds check.
    uint32_t billboard;

    // Null when the emitter lacks the graph, which every graph test reads as a graph without nodes.
    const gmr_graph *graph(uint32_t type) const { return InsightsGraph(emitter, type); }
    // State and property flags live in two separate words, so the same bit means different things
    // in each. A gmr_state_ flag goes through here and a gmr_property_ flag through the next
    // method; the compiler can't notice a mix-up.
    bool state(uint32_t flag) const { return (emitter->state_flags & flag) != 0; }
    bool property(uint32_t flag) const { return (emitter->property_flags & flag) != 0; }
    // Orbital, path and trajectory movement work the velocity out afresh every frame, so drag and
    // gravity have nothing to act on: the flag the drag rows hide by.
    bool fresh_velocity() const { return (emitter->emitter_state_flags & gmr_emitter_state_path_trajectory) != 0; }
};

// The rows' visibility tests read nothing of the editor or the effect for an emitter.
using RowPredicate = bool (*)(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *, uint64_t);
// Passes null for the editor and the effect and 0 as the last argument. A predicate that reads one
// of them must not be used here, or it would follow a null pointer.
bool Shows(RowPredicate predicate, const EmitterView &view) { return predicate(nullptr, nullptr, view.emitter, 0); }

bool AnyUsed(const EmitterView &view, std::initializer_list<uint32_t> types)
{
    // Stops at the first graph in use. A graph the emitter lacks counts as unused and does not end
    // the search.
    for (uint32_t type : types)
        if (GraphIsUsed(view.graph(type))) return true;
    return false;
}

bool AnyVaries(const EmitterView &view, std::initializer_list<uint32_t> types)
{
    // Asks whether a graph changes, not whether it has an effect: a graph that holds a fixed value
    // does not count, however large the value.
    for (uint32_t type : types)
        if (GraphVaries(view.graph(type))) return true;
    return false;
}

bool AnyNonZero(const EmitterView &view, std::initializer_list<uint32_t> types)
{
    // Asks for a value other than zero, so a graph fixed at 5 counts here although it does not
    // count for AnyVaries.
    for (uint32_t type : types)
        if (GraphHasNonZeroNode(view.graph(type))) return true;
    return false;
}

// The paired item when it is still in the open library; a removed one (cut or deleted, kept
// only for undo) no longer counts.
const gmr_effect_descriptor *PairedItem(const EmitterView &view)
{
    // The pairing is stored as a path hash, so it is looked up afresh and may find nothing. The
    // null test has to come before the removed test, which needs an item to look at.
    gmr_effect_descriptor *paired = gmr_GetEffectByPathHash(view.library, view.properties->paired_emitter_hash);
    return paired && !gmr_IsMarkedRemoved(paired) ? paired : nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Spawning and path
//-----------------------------------------------------------------------------

void WriteEmission(InsightsWriter &writer, const EmitterView &view)
{
    const uint32_t type = view.emission_type;
    // A type beyond the table writes nothing instead of reading past the end. The emitter's other
    // sentences still follow.
    if (type < std::size(text::kEmissionTypes)) writer.Line(text::kEmissionTypes[type]);
    // Spawning on a ribbon and on another emitter share the pairing and the factor graphs; only
    // the words for the partner differ.
    if (type == gmr_emission_other_emitter || type == gmr_emission_spawn_on_ribbon) {
        const bool ribbon = type == gmr_emission_spawn_on_ribbon;
        if (const gmr_effect_descriptor *paired = PairedItem(view))
            writer.LineF(ribbon ? text::kPairedRibbon : text::kPairedEmitter, paired->name.c_str(), paired->path.c_str());
        else
            writer.Line(ribbon ? text::kNoPairedRibbon : text::kNoPairedEmitter);
        writer.Line(text::kFactorGraphs);
        // Needs both the row to be visible and the flag to be set. The flag can stay set from
        // another emission type, so testing it alone could describe a setting the user can't see.
        if (Shows(UsesSpawnRatio, view) && view.property(gmr_property_use_spawn_ratio)) writer.Line(text::kMultiplySpawnRate);
    }
    if (Shows(IsIcosphere, view))
        writer.Line(view.state(gmr_state_grid_spawn_random) ? text::kIcosphereRandom : text::kIcosphereSequence);
    // Separate from the test for an emission area below, because the size is reported wherever the
    // size rows are shown.
    if (Shows(HasEmitterSize, view)) {
        const gmr_graph *width = view.graph(gmr_graph_property_emitter_width);
        const gmr_graph *height = view.graph(gmr_graph_property_emitter_height);
        const gmr_graph *depth = view.graph(gmr_graph_property_emitter_depth);
        // More nodes than one a graph means the size changes, which the attributes section tells.
        if (NodeCount(width) + NodeCount(height) + NodeCount(depth) <= 3)
            writer.LineF(text::kAreaSize, First(width), First(height), First(depth));
    }
    // Same visibility rule as before: first the row, then the flag.
    if (Shows(HasEmissionArea, view) && view.property(gmr_property_use_spawn_ratio)) writer.Line(text::kSpawnRatio);
    if (Shows(IsFillableEmissionType, view))
        writer.Line(view.state(gmr_state_fill_area) ? text::kFillArea : text::kNoFillArea);
    // The predicate accepts a group of shapes, and the final test narrows this to the area type,
    // whose ends the sentence describes.
    if (Shows(IsOpenEndedArea, view) && view.property(gmr_property_area_open_ends) && type == gmr_emission_area)
        writer.Line(text::kOpenEnds);
    // A direction means something only for an emitter whose particles have velocity. The last test
    // keeps the stored value inside the table before it is used as an index on the line below.
    if (Shows(HasEmissionArea, view) && EmitterHasVelocity(view.emitter) &&
        view.motion->emission_direction < std::size(text::kEmissionDirections))
        writer.Line(text::kEmissionDirections[view.motion->emission_direction]);
}

// Edge traversal or trajectory along a line (which = 0) or a path (which = 1).
void WriteTraversal(InsightsWriter &writer, const EmitterView &view, const char *const *edge_texts, uint32_t which)
{
    // Edge traversal is tested first, so with both flags set the trajectory is not mentioned.
    if (view.property(gmr_property_edge_traversal)) {
        // Behaviours from 3 upwards and null entries are both skipped. For a path, behaviour 2 is
        // such a null, so edge traversal then adds no line.
        const uint32_t behaviour = view.motion->end_behaviour;
        if (behaviour < 3 && edge_texts[behaviour]) writer.Line(edge_texts[behaviour]);
    } else if (view.property(gmr_property_use_path_as_trajectory)) {
        // The same index picks the line or path wording here and for the scale variation, so
        // "which" must be 0 or 1.
        writer.Line(text::kTrajectory[which]);
        // Looks at the maximum and not at the first value, so a variation that starts at 0 and
        // rises later is still mentioned. The null test comes first because the graph is handed to
        // the library directly.
        const gmr_graph *scale_variation = view.graph(gmr_graph_variation_path_trajectory_scale);
        if (scale_variation && gmr_GetGraphMaxValue(scale_variation) > 0.0f) writer.Line(text::kPathScaleVariation[which]);
    }
}

void WritePathSettings(InsightsWriter &writer, const EmitterView &view)
{
    // Relies on the caller: WriteSpawningAndPath comes here only for an emitter that HasPath
    // accepts, and the path record is read straight away.
    const gmr_emitter_path *path = gmr_GetEmitterPath(view.emitter);
    writer.Line(kInsightsPathSettingsHeading);
    writer.Line(kInsightsPathGenerationHeading);
    writer.LineF(kInsightsPathNodes, (int)path->path_node_count);
    if (path->path_flags & gmr_path_reverse_direction) writer.Line(text::kPathReversed);
    // The offset is reported even when it is 0, unlike the reversal above it, which has to be
    // switched on.
    writer.LineF(text::kPathOffset, path->path_handle_x, path->path_handle_y, path->path_handle_z);

    // Type 0 is arc and type 1 linear extrusion. The type alone says little, because 0 is also the
    // value of a path without extrusion, so a graph with a non-zero node is required too.
    if (path->path_extrusion_type == 0 && AnyNonZero(view, {gmr_graph_property_arc_size, gmr_graph_property_arc_offset})) {
        writer.Line(text::kPathExtrusionHeading);
        writer.Line(text::kArcExtrusion);
    } else if (path->path_extrusion_type == 1 && AnyNonZero(view, {gmr_graph_property_extrusion})) {
        writer.Line(text::kPathExtrusionHeading);
        writer.Line(text::kLinearExtrusion);
    }

    // The whole rotation section depends on the range. With a range of 0 the path count, cycle
    // limit, lifetime and stagger are left out, even if they are set.
    if (path->path_rotation_range != 0.0f) {
        writer.Line(text::kPathRotationHeading);
        writer.Line(text::kPathRotationRange);
        if (path->path_flags & gmr_path_rotation_range_yaw_only) writer.Line(text::kPathRotationYawOnly);
        // 0 and 1 both lead to the single path sentence; 2 is the first value that names a number.
        if (path->maximum_active_paths >= 2)
            writer.LineF(text::kSeveralActivePaths, (int)path->maximum_active_paths);
        else
            writer.Line(text::kOneActivePath);
        // A maximum of 0 means endless, so it is taken out before the number is printed.
        if (path->maximum_path_cycles == 0)
            writer.Line(text::kEndlessPaths);
        else
            writer.LineF(text::kMaximumPaths, (int)path->maximum_path_cycles);
        // The lifetime row is hidden for some emitters, as its texts say of spawning on grid, so
        // it is left out when the row is.
        if (Shows(UsesPathRotationCycle, view)) {
            if (path->path_rotation_lifetime == 0.0f)
                writer.Line(text::kNoRotationLifetime);
            else
                writer.LineF(text::kRotationLifetime, path->path_rotation_lifetime);
        }
        // The stagger is stored as a float but shown as an int. The cast drops the fraction, so
        // 16.7 reads as 16.
        if (path->path_rotation_stagger == 0.0f)
            writer.Line(text::kNoRotationStagger);
        else
            writer.LineF(text::kRotationStagger, (int)path->path_rotation_stagger);
    }

    // The three flags are read first because the heading depends on all of them and each sentence
    // on one.
    const bool color = view.property(gmr_property_alt_color_lifetime_sampling);
    const bool velocity = view.property(gmr_property_alt_velocity_lifetime_sampling);
    const bool size = view.property(gmr_property_alt_size_lifetime_sampling);
    // One flag is enough for the heading. With only the velocity flag set, the section is the
    // heading and kSampleVelocity.
    if (color || velocity || size) {
        writer.Line(text::kPathSamplingHeading);
        if (color) writer.Line(text::kSampleColor);
        if (velocity) writer.Line(text::kSampleVelocity);
        if (size) writer.Line(text::kSampleSize);
    }
}

void WriteSpawnOptions(InsightsWriter &writer, const EmitterView &view)
{
    const gmr_effect_descriptor *emitter = view.emitter;
    // These sentences are collected first and the heading is handed over with them in EndSection.
    // It can't be written up front, because each sentence here is optional. Zero is the default
    // layer and says nothing, while a negative layer is reported.
    if (view.properties->layer != 0) writer.CollectLineF(text::kLayer, (int)view.properties->layer);
    if (emitter->loop_length > 0.0f) writer.CollectLineF(text::kLoopLength, emitter->loop_length);
    if (emitter->delay_spawning > 0.0f) writer.CollectLineF(text::kDelaySpawning, emitter->delay_spawning);
    // The same flag adds a second sentence in WriteEmitterAttributes when the emitter also
    // rotates.
    if (view.state(gmr_state_relative_position)) writer.CollectLine(text::kRelativePosition);
    if (Shows(IsSingleShot, view)) {
        // Collected without ending the line, since a loop sentence follows in both cases and
        // perhaps the variation between them. An amount of 10 with variation 3 and limit 2 gives
        // three sentences in that order.
        writer.CollectF(text::kSingleSpawn, (int)view.properties->spawn_amount);
        if (view.properties->spawn_amount_variation != 0)
            writer.CollectF(text::kSpawnAmountVariation, (int)view.properties->spawn_amount_variation);
        // One branch is taken in either case, so the line that was opened above gets ended.
        if (view.properties->single_shot_limit != 0)
            writer.CollectLineF(text::kSingleLoops, (int)view.properties->single_shot_limit);
        else
            writer.CollectLine(text::kSingleLoopsForever);
    }
    // Closes the collected section and gives its heading. It has to come before the next rule
    // starts to collect, or the sentences of two sections would mix.
    writer.EndSection(kInsightsSpawnOptionsHeading, false);
    writer.RunOn("\n");
}

void WriteImage(InsightsWriter &writer, const EmitterView &view)
{
    // Can be null when no image is found, so each use below either tests it or comes after the
    // return.
    const gmr_image_data *shape = InsightsImage(view.library, view.emitter);
    writer.Line(kInsightsParticleImageHeading);
    // A missing image gives an empty name, because null can't be passed for %s. The line stays
    // open for the frame sentences.
    writer.RunOnF(text::kImageName, shape ? shape->name.c_str() : "");
    // Written as "not greater than 1" so that a frame count that is not a number also leaves here.
    // A single frame has no animation to describe, so the line is ended and nothing more is said.
    if (!shape || !(shape->frame_count > 1.0f)) {
        writer.RunOn("\n");
        return;
    }
    writer.RunOnF(text::kImageFrames, shape->frame_count);
    // Reverse and play once are read only for an animated image; on a static one they may still be
    // set but have no meaning. Exactly one of the two branches completes the sentence.
    if (view.state(gmr_state_image_animate)) {
        writer.RunOnF(text::kImageAnimates, view.properties->image_frame_rate);
        if (view.state(gmr_state_image_reverse_animation)) writer.RunOn(text::kImageReverse);
        if (view.state(gmr_state_image_play_once)) writer.RunOn(text::kImagePlayOnce);
    } else {
        writer.RunOn(text::kImageStatic);
    }
    // Placed after both branches because a random start frame applies to animated and static
    // images alike.
    if (view.state(gmr_state_image_random_start_frame)) writer.RunOn(text::kImageRandomStart);
    writer.LineF(text::kImageHandle, view.sprite->image_handle_x, view.sprite->image_handle_y);
}

void WriteEmitterAttributes(InsightsWriter &writer, const EmitterView &view)
{
    const uint32_t type = view.emission_type;
    // Area, ellipse, cylinder and icosphere share one sentence and a line has its own. Another
    // type that passes the area test gets none, as neither wording fits it.
    if (Shows(HasEmissionArea, view) &&
        AnyVaries(view, {gmr_graph_property_emitter_width, gmr_graph_property_emitter_height, gmr_graph_property_emitter_depth})) {
        if (type == gmr_emission_area || type == gmr_emission_ellipse || type == gmr_emission_cylinder ||
            type == gmr_emission_icosphere)
            writer.CollectLine(text::kAreaChanges);
        else if (type == gmr_emission_line)
            writer.CollectLine(text::kLineChanges);
    }
    if (Shows(IsEllipseOrCylinder, view)) {
        // The node count is tested first because a missing graph reads as 0, which differs from
        // 360 and would be reported as an arc. A full circle held at 360 gives no sentence, while
        // 180, or 360 falling to 90, does.
        const gmr_graph *arc = view.graph(gmr_graph_property_arc_size);
        if (NodeCount(arc) && (First(arc) != 360.0f || GraphVaries(arc))) writer.CollectLine(text::kArcSize);
    }
    // Not tied to an emission type: splatter is a random offset added wherever the particle
    // spawns.
    if (GraphIsUsed(view.graph(gmr_graph_property_splatter))) writer.CollectLine(text::kSplatter);
    if (EmitterHasVelocity(view.emitter) && GraphIsUsed(view.graph(gmr_graph_property_emission_range))) {
        // The emission sentence is collected without ending its line, so it is set off with a
        // blank line, but only if something stands before it. Otherwise the section would begin
        // with an empty line.
        if (writer.SectionHasText()) writer.Collect("\n");
        writer.Collect(text::kEmissionRange);
        // Both branches end the line, one through the newline in the text and the other by writing
        // it, so the rotation sentence below starts cleanly.
        if (AnyUsed(view, {gmr_graph_property_emission_pitch, gmr_graph_property_emission_yaw}))
            writer.Collect(text::kEmissionAngles);
        else
            writer.Collect("\n");
    }
    // One used axis is enough, and the sentence then links all three. The follow-up stays inside
    // this block because it starts with "in addition".
    if (AnyUsed(view, {gmr_graph_transform_pitch, gmr_graph_transform_yaw, gmr_graph_transform_roll})) {
        writer.CollectLine(text::kEmitterRotation);
        if (view.state(gmr_state_relative_position)) writer.CollectLine(text::kRelativeRotation);
    }
    if (AnyUsed(view, {gmr_graph_transform_translate_x, gmr_graph_transform_translate_y, gmr_graph_transform_translate_z}))
        writer.CollectLine(text::kEmitterTranslation);
    // With the sentences already collected, the heading can be given last. Nothing may be
    // collected after this for the section.
    writer.EndSection(text::kAttributesHeading, false);
}

void WriteSpawningAndPath(InsightsWriter &writer, const EmitterView &view)
{
    // The name goes in as an argument and not as part of the format, so a percent sign in it is
    // printed as it is.
    writer.LineF(text::kHeading, view.emitter->name.c_str());
    if (view.emitter->children.current_size) writer.Line(text::kHasSubEffects);
    WriteEmission(writer, view);
    // The last argument and the table have to match: kLineEdgeTraversal with 0, kPathEdgeTraversal
    // with 1. The first chooses the edge sentences, the second the trajectory ones.
    if (Shows(IsLineEmitter, view)) WriteTraversal(writer, view, text::kLineEdgeTraversal, 0);
    // Both calls need the path test: the traversal wording speaks of a path, and WritePathSettings
    // reads the path record.
    if (Shows(HasPath, view)) {
        WriteTraversal(writer, view, text::kPathEdgeTraversal, 1);
        WritePathSettings(writer, view);
    }
    writer.Line(text::kAlignmentHeading);
    // No bounds check is needed, as the value was cut to two bits and the table has four entries.
    writer.Line(text::kBillboardOptions[view.billboard]);
    WriteSpawnOptions(writer, view);
    WriteImage(writer, view);
    WriteEmitterAttributes(writer, view);
}

//-----------------------------------------------------------------------------
// [SECTION] Particle behaviour
//-----------------------------------------------------------------------------

void WriteLifetimeAndSpawnRate(InsightsWriter &writer, const EmitterView &view)
{
    writer.Line(text::kBehaviourHeading);
    writer.Line(text::kLifetimeHeading);
    const gmr_graph *life = view.graph(gmr_graph_base_life);
    const gmr_graph *life_variation = view.graph(gmr_graph_variation_life);
    // A changing base life gets no number, since one value would not describe it. A steady one is
    // printed: 1000 with a variation of 200 reads "after 1000 milliseconds with a variation of 200
    // millisecs".
    if (GraphVaries(life)) {
        writer.RunOn(text::kLifeChanges);
        // The condition covers both tests joined by "or", because "?:" binds more loosely. A
        // variation that starts at 0 but changes later counts too. The bare newline ends the line
        // when there is none.
        writer.RunOn(First(life_variation) > 0.0f || GraphVaries(life_variation) ? text::kLifeVaries : "\n");
    } else {
        writer.RunOnF(text::kLifeExpires, First(life));
        if (!GraphVaries(life_variation) && First(life_variation) > 0.0f)
            writer.RunOnF(text::kLifeWithVariation, First(life_variation));
        else
            writer.RunOn(text::kLifeWithoutVariation);
    }

    writer.Line(text::kSpawnRateHeading);
    const gmr_graph *amount = view.graph(gmr_graph_base_amount);
    // Tested before the finite case because a single shot emitter spawns once, whatever its amount
    // graph looks like over time.
    if (view.state(gmr_state_single)) {
        writer.Line(text::kSpawnAllAtOnce);
    } else if (gmr_IsFiniteEmitter(view.emitter)) {
        // A finite emitter whose rate holds steady has nothing to add to its lifetime.
        if (GraphVaries(amount)) {
            // The library function takes a graph that is not const. The cast is there for its
            // signature; the node is just read here.
            gmr_graph_node *last = gmr_GetGraphLastNode(const_cast<gmr_graph *>(amount));
            // The last node's frame is when spawning stops. Without a last node the time is given
            // as 0.
            writer.LineF(text::kFiniteSpawn, First(amount), last ? last->frame : 0.0f);
        }
    } else {
        // Builds one line from two or three parts. The last call supplies the newline in both
        // cases, so it has to stay at the end.
        writer.RunOn(text::kContinuousSpawn);
        if (GraphVaries(amount))
            writer.RunOn(text::kSpawnRateChanges);
        else
            writer.RunOnF(text::kSpawnRate, First(amount));
        writer.RunOn(GraphIsUsed(view.graph(gmr_graph_variation_amount)) ? text::kSpawnRateVaries : "\n");
    }
}

void WriteSize(InsightsWriter &writer, const EmitterView &view)
{
    writer.Line(text::kSizeHeading);
    // Fetched before the branch because both need it: for uniform sizes it stands for the
    // variation of the whole particle, otherwise for its width.
    const gmr_graph *width_variation = view.graph(gmr_graph_variation_width);
    // With a uniform base size the width graphs speak for both dimensions and the height graphs
    // are not read. They may still hold old values.
    if (view.property(gmr_property_base_uniform_size)) {
        writer.RunOn(text::kUniformBaseSize);
        const bool variation_used = GraphIsUsed(width_variation);
        if (GraphVaries(view.graph(gmr_graph_base_width)) || variation_used) {
            if (variation_used) writer.RunOn(text::kSizeVaries);
        } else {
            writer.RunOn(text::kNoSizeVariation);
        }
    } else {
        writer.Line(text::kFreeBaseSize);
        // Four independent tests. A dimension that holds steady is left out, so a section with
        // just the first sentence means that nothing changes.
        if (GraphVaries(view.graph(gmr_graph_base_width))) writer.Line(text::kBaseWidthChanges);
        if (GraphVaries(view.graph(gmr_graph_base_height))) writer.Line(text::kBaseHeightChanges);
        if (GraphVaries(width_variation)) writer.Line(text::kWidthVariationChanges);
        if (GraphVaries(view.graph(gmr_graph_variation_height))) writer.Line(text::kHeightVariationChanges);
    }

    const gmr_graph *width = view.graph(gmr_graph_overtime_width);
    if (view.property(gmr_property_lifetime_uniform_size)) {
        writer.RunOn(text::kUniformOvertimeSize);
        // The oscillator is tested before the nodes, because an oscillating graph changes size
        // even if its nodes don't vary. The null test protects the read of the flags.
        if (width && (width->flags & gmr_graph_enable_oscillator))
            writer.RunOn(text::kSizeOscillates);
        else
            writer.RunOn(GraphVaries(width) ? text::kSizeChanges : text::kSizeStays);
    } else {
        writer.Line(text::kFreeOvertimeSize);
        // Width and height get a sentence each in both cases, changing or not, unlike the base
        // sizes above, where a steady value is passed over.
        writer.Line(GraphVaries(width) ? text::kWidthChanges : text::kWidthStays);
        writer.Line(GraphVaries(view.graph(gmr_graph_overtime_height)) ? text::kHeightChanges : text::kHeightStays);
    }
    // Stretch follows speed, so it shows only when both graphs have a non-zero node: a stretch
    // value without velocity has nothing to act on.
    if (AnyNonZero(view, {gmr_graph_overtime_velocity}) && AnyNonZero(view, {gmr_graph_overtime_stretch}))
        writer.Line(text::kStretch);
}

void WriteMovement(InsightsWriter &writer, const EmitterView &view)
{
    const gmr_graph *velocity = view.graph(gmr_graph_overtime_velocity);
    // Without velocity the whole section is dropped, its heading, drag and spawn impulse included.
    // The test comes before the heading so that none is left standing empty.
    if (!GraphHasNonZeroNode(velocity)) return;
    writer.Line(text::kMovementHeading);
    if (GraphVaries(velocity))
        writer.LineF(text::kChangingAcceleration, First(velocity), kInsightsUnit, Last(velocity));
    else
        writer.LineF(text::kSteadyAcceleration, First(velocity), kInsightsUnit);
    // Shared by the drag sentences and the drag variation at the end, which starts its range from
    // this value.
    const float drag = view.motion->drag_half_life;
    // Acceleration and drag balance where acceleration equals drag times speed, so the top speed
    // is acceleration divided by drag. Speed without a push halves every ln 2 / drag seconds, with
    // 0.693 for ln 2. The test for a value above 0 also guards both divisions. A changing
    // acceleration enters with its first value.
    if (drag > 0.0f) {
        // The speed and halving figures would be untrue for movement that is worked out anew each
        // frame, so the saved value is mentioned and nothing is derived from it.
        if (view.fresh_velocity())
            writer.LineF(text::kDragUnused, drag);
        else
            writer.LineF(text::kDrag, drag, First(velocity) / drag, kInsightsUnit, 0.693f / drag);
    }
    const float impulse = view.motion->spawn_impulse;
    const float impulse_variation = view.motion->spawn_impulse_variation;
    // Either value is enough. An impulse of 50 with variation 20 reads "30.00 to 70.00", and an
    // impulse of 0 with variation 10 reads "-10.00 to 10.00", where a negative value points
    // against the emission direction.
    if (impulse > 0.0f || impulse_variation > 0.0f)
        writer.LineF(text::kSpawnImpulse, impulse - impulse_variation, impulse + impulse_variation, kInsightsUnit);
    // The variation only adds: drag 0.5 with variation 0.25 reads "between 0.500 and 0.750". It is
    // tested apart from the drag, so it is also written when the drag itself is 0.
    if (view.motion->drag_variation > 0.0f) writer.LineF(text::kDragVariation, drag, drag + view.motion->drag_variation);
}

void WriteWeight(InsightsWriter &writer, const EmitterView &view)
{
    const gmr_graph *base = view.graph(gmr_graph_base_weight);
    const gmr_graph *variation = view.graph(gmr_graph_variation_weight);
    const gmr_graph *overtime = view.graph(gmr_graph_overtime_weight);
    // The overtime graph scales the weight, so if it has no non-zero node nothing is left of base
    // and variation. One of those two is needed as well, because a scale alone has nothing to
    // multiply.
    if (!GraphHasNonZeroNode(overtime) || !(GraphHasNonZeroNode(base) || GraphHasNonZeroNode(variation))) return;
    writer.Line(text::kWeightHeading);
    // Kept because the gravity sentences at the end depend on it too: a weight made up of
    // variation alone gets no fall speed.
    const bool base_used = GraphIsUsed(base);
    if (base_used) {
        // The steady sentence says "pulled down" and so asks for a positive value. A changing
        // weight is described by its start, whatever the sign.
        if (!GraphVaries(base) && First(base) > 0.0f)
            writer.LineF(text::kBaseWeight, First(base), kInsightsUnit);
        else if (GraphVaries(base))
            writer.LineF(text::kBaseWeightChanges, First(base));
    }
    // Follows the same pattern as the base: a steady positive amount with its unit, or the start
    // of a changing one.
    if (GraphIsUsed(variation)) {
        if (!GraphVaries(variation) && First(variation) > 0.0f)
            writer.LineF(text::kWeightVariation, First(variation), kInsightsUnit);
        else if (GraphVaries(variation))
            writer.LineF(text::kWeightVariationChanges, First(variation));
    }
    // By now the overtime graph is known to have a non-zero node, so the scale is stated in one
    // form or the other.
    if (GraphVaries(overtime))
        writer.LineF(text::kWeightScaledChanging, First(overtime), Last(overtime));
    else
        writer.LineF(text::kWeightScaled, First(overtime));
    // Where the velocity is worked out afresh gravity can't build up, so no fall speed is given.
    // Otherwise it is the first base weight divided by the drag: 300 and 2 give 150.00. The
    // variation and the overtime scale do not enter into it.
    if (!view.fresh_velocity() && base_used) {
        const float drag = view.motion->drag_half_life;
        if (drag > 0.0f)
            writer.LineF(text::kGravityWithDrag, First(base) / drag, kInsightsUnit);
        else
            writer.Line(text::kGravityWithoutDrag);
    }
}

// The "scaled consistently" or "scaled differently" sentence of an overtime graph.
void WriteScale(InsightsWriter &writer, const gmr_graph *graph, const char *steady, const char *changing, uint32_t index)
{
    // Both formats start with the slot, and the steady one takes one value less. The caller has to
    // pass the texts in the order steady, changing.
    if (GraphVaries(graph))
        writer.LineF(changing, index, First(graph), Last(graph));
    else
        writer.LineF(steady, index, First(graph));
}

// The slots a rule may read: a count past the slot array is never trusted.
uint32_t ForceCount(const gmr_emitter_motion_properties *motion)
{
    // The count comes from the effect's data and is cut to the size of the array. WriteNoise and
    // WriteForces both take their limit from here, so they agree on which slots exist.
    return motion->force_count < gmr_MAX_FORCES ? motion->force_count : gmr_MAX_FORCES;
}

void WriteNoise(InsightsWriter &writer, const EmitterView &view)
{
    // Finds the first noise force that is switched on, marked by the lowest flag bit. Later noise
    // forces are not described here, though WriteForces still lists them.
    const uint32_t count = ForceCount(view.motion);
    uint32_t index = 0;
    // The count is compared first, so slots at or past the limit are not read.
    while (index < count && !(view.motion->forces[index].type == gmr_force_noise && (view.motion->forces[index].flags & 1u)))
        ++index;
    // Reaching the end means that no active noise force was found, so there is no section to
    // write. After this the index is a valid slot and goes into the links.
    if (index == count) return;
    const uint32_t algorithm = view.motion->forces[index].algorithm;
    // Algorithm 0 produces no text. White noise is 1 and the noise fields are 2 to 4.
    if (algorithm == 0) return;

    // White noise is described by the motion randomness graphs and the fields by turbulence and
    // resolution, so the two have separate sections and this one returns at its end.
    if (algorithm == 1) {
        const gmr_graph *overtime = view.graph(gmr_graph_overtime_motion_randomness);
        // The overtime graph scales the randomness, so without a non-zero node the movement is
        // gone and so is the section. The test comes before the heading for that reason.
        if (!GraphHasNonZeroNode(overtime)) return;
        writer.Line(text::kMotionRandomnessHeading);
        writer.LineF(text::kWhiteNoise, index);
        const gmr_graph *variation = view.graph(gmr_graph_variation_motion_randomness);
        // A steady value of 0 writes neither sentence, which leaves the scale sentence to follow
        // the algorithm directly.
        if (!GraphVaries(variation) && First(variation) > 0.0f)
            writer.LineF(text::kMotionRandomness, index, First(variation), kInsightsUnit);
        else if (GraphVaries(variation))
            writer.LineF(text::kMotionRandomnessChanges, index, First(variation));
        WriteScale(writer, overtime, text::kMotionRandomnessScaled, text::kMotionRandomnessScaledChanging, index);
        // Defined further down outside the unnamed namespace, so this call relies on a declaration
        // from the included headers.
        WriteNoiseSpeedBias(writer, index, view.motion->noise_speed_bias);
        return;
    }
    // Keeps the table lookup below in range: together with the tests above it leaves 2, 3 and 4. A
    // new field algorithm needs a table entry and a higher limit here.
    if (algorithm > 4) return;
    // Particles held to their line or path take no noise from these fields.
    const bool held = (view.emission_type == gmr_emission_line || view.emission_type == gmr_emission_path) &&
                      (view.property(gmr_property_edge_traversal) || view.property(gmr_property_use_path_as_trajectory));
    const gmr_graph *turbulence = view.graph(gmr_graph_overtime_velocity_turbulance);
    // Both reasons for silence are checked before the heading is written. Turbulence is the
    // strength of the field, so without a non-zero node there is no movement to describe.
    if (held || !GraphHasNonZeroNode(turbulence)) return;
    writer.Line(text::kNoiseHeading);
    // The table starts at algorithm 2: simplex is entry 0, curl entry 1 and value noise entry 2.
    writer.LineF(text::kNoiseAlgorithms[algorithm - 2], index);
    const gmr_emitter_properties *properties = view.properties;
    // One moving axis is enough, and all three steps are then printed, so a step along y alone
    // reads "0.000, 0.100, 0.000".
    if (properties->base_noise_step_x != 0.0f || properties->base_noise_step_y != 0.0f || properties->base_noise_step_z != 0.0f)
        writer.LineF(text::kNoiseOffsetStep, index, properties->base_noise_step_x, properties->base_noise_step_y,
             properties->base_noise_step_z);
    // A sentence is written either way, since the lack of variation has a visible result of its
    // own.
    if (properties->noise_offset_variation > 0.0f)
        writer.LineF(text::kNoiseOffsetVariation, index, properties->noise_offset_variation);
    else
        writer.LineF(text::kNoNoiseOffsetVariation, index);
    // The base resolution is stored in the variation graph. The overtime graph read further down
    // is the scale over a particle's life.
    const gmr_graph *resolution = view.graph(gmr_graph_variation_noise_resolution);
    if (GraphVaries(resolution))
        writer.LineF(text::kNoiseResolutionChanges, index, First(resolution));
    else
        writer.LineF(text::kNoiseResolution, index, First(resolution), kInsightsUnit);
    // Turbulence and resolution go through the same helper, so the slot is passed along for their
    // links.
    WriteScale(writer, turbulence, text::kTurbulenceScaled, text::kTurbulenceScaledChanging, index);
    WriteScale(writer, view.graph(gmr_graph_overtime_noise_resolution), text::kResolutionScaled,
               text::kResolutionScaledChanging, index);
    WriteNoiseSpeedBias(writer, index, view.motion->noise_speed_bias);
}

void WriteForces(InsightsWriter &writer, const EmitterView &view)
{
    const uint32_t count = ForceCount(view.motion);
    // An emitter without forces gets no heading, and the closing remark about global noise is left
    // out too.
    if (count == 0) return;
    writer.Line(text::kForcesHeading);
    // The count is cast because the text uses %i. It includes muted and powerless forces, so it
    // can be higher than the number of active ones below.
    writer.LineF(text::kForceCount, (int)count, kInsightsUnit);
    int active = 0;
    // The loop index is the slot and goes into the links as it is. It must not be replaced by a
    // count of active forces, or the links would open other forces as soon as one is muted.
    for (uint32_t i = 0; i < count; ++i) {
        const gmr_emitter_force &force = view.motion->forces[i];
        const char *name = ForceTypeName(force.type);
        // A muted force is named and nothing more, so its other settings are not mistaken for
        // something at work. This is tested first and wins over a strength of 0.
        if (!(force.flags & 1u)) {
            writer.LineF(text::kForceMuted, name);
            continue;
        }
        // Only an exact 0 is powerless. A negative strength counts as active and is printed with
        // its sign.
        if (force.strength == 0.0f) {
            writer.LineF(text::kForceWithoutStrength, name, i);
            continue;
        }
        // Reached only by forces that are switched on and have a strength, so this is the number
        // given in the closing sentence.
        ++active;
        // Noise has no direction or space to report and is described by its reach, so it leaves
        // before those are read.
        if (force.type == gmr_force_noise) {
            // A radius above 0 confines the force to a ball around its origin. Otherwise the
            // origin has no meaning and is not printed.
            if (force.radius > 0.0f)
                writer.LineF(text::kNoiseForceInBall, name, i, force.strength, kInsightsUnit, i, force.radius, force.origin.x,
                     force.origin.y, force.origin.z, i, i);
            else
                writer.LineF(text::kNoiseForceEverywhere, name, i, force.strength, kInsightsUnit, i);
            continue;
        }
        // The space is used as an index into three texts: 0 world, 1 effect, 2 emitter. Other
        // values get no sentence.
        if (force.space >= std::size(text::kForceBlows)) continue;
        // Built separately because the direction may or may not carry a link of its own. The
        // string has to live until the LineF call below, which reads it through c_str().
        gmr_str128 direction;
        // Wind is the type whose direction is linked to a row, which is why this form alone needs
        // the slot.
        if (force.type == gmr_force_wind)
            direction.setf(text::kWindDirection, force.direction.x, force.direction.y, force.direction.z, i);
        else
            direction.setf(text::kForceDirection, force.direction.x, force.direction.y, force.direction.z);
        writer.LineF(text::kForceBlows[force.space], name, i, force.strength, kInsightsUnit, direction.c_str(), i);
    }
    // With three slots, one muted, this reads "The 2 active forces".
    if (active > 1) writer.LineF(text::kActiveForces, active);
    // Written whenever there is a force at all, even if each one is muted, as it explains a
    // setting of the effect.
    writer.Line(text::kGlobalNoiseScales);
}

// One spin axis: its base and variation sentences, then, when either was written, its overtime
// scale.
void WriteSpinAxis(InsightsWriter &writer, const EmitterView &view, const text::SpinTexts &texts, uint32_t base_type,
                   uint32_t variation_type, uint32_t overtime_type)
{
    const gmr_graph *base = view.graph(base_type);
    const gmr_graph *variation = view.graph(variation_type);
    const bool base_used = GraphIsUsed(base);
    const bool variation_used = GraphIsUsed(variation);
    // A steady base has to be positive to be described, while a changing one is told by its start.
    // A base of 90 reads "90.00 degrees per second".
    if (base_used) {
        if (!GraphVaries(base) && First(base) > 0.0f)
            writer.LineF(texts.base, First(base));
        else if (GraphVaries(base))
            writer.LineF(texts.base_changes, First(base));
    }
    // Both texts take the same single value, so the choice can be made inside the call.
    if (variation_used) writer.LineF(GraphVaries(variation) ? texts.variation_changes : texts.variation, First(variation));
    // Without base or variation the scale would multiply nothing. Since its text does not name the
    // axis, leaving it out also keeps it from being read as part of the axis before.
    if (!base_used && !variation_used) return;
    const gmr_graph *overtime = view.graph(overtime_type);
    // The scale text is the same for the three axes and belongs to the sentences just written for
    // this one.
    if (GraphVaries(overtime))
        writer.LineF(text::kSpinScaledChanging, First(overtime), Last(overtime));
    else
        writer.LineF(text::kSpinScaled, First(overtime));
}

void WriteSpin(InsightsWriter &writer, const EmitterView &view)
{
    // The billboard option is part of the question because it decides which axes a particle can
    // turn around. Asked before the heading, so no empty section remains.
    if (!EmitterHasSpin(view.emitter, view.billboard)) return;
    writer.Line(text::kSpinHeading);
    WriteSpinAxis(writer, view, text::kRollSpin, gmr_graph_base_roll_spin, gmr_graph_variation_roll_spin,
                  gmr_graph_overtime_roll_spin);
    // Particles that face the camera can only roll, so the section ends here for them. The other
    // two options add pitch and yaw.
    if (view.billboard != billboard_free_align && view.billboard != billboard_align_to_vector) return;
    writer.Line(text::kFreeSpin);
    WriteSpinAxis(writer, view, text::kPitchSpin, gmr_graph_base_pitch_spin, gmr_graph_variation_pitch_spin,
                  gmr_graph_overtime_pitch_spin);
    WriteSpinAxis(writer, view, text::kYawSpin, gmr_graph_base_yaw_spin, gmr_graph_variation_yaw_spin,
                  gmr_graph_overtime_yaw_spin);
}

void WriteColor(InsightsWriter &writer, const EmitterView &view)
{
    writer.Line(text::kColorHeading);
    // One changing channel is enough. The random flag is only looked at then, because picking from
    // a ramp of a single colour makes no difference.
    if (AnyVaries(view, {gmr_graph_overtime_red, gmr_graph_overtime_green, gmr_graph_overtime_blue}))
        writer.Line(view.state(gmr_state_random_color) ? text::kRandomColor : text::kColorChanges);
    else
        writer.Line(text::kColorStays);

    const gmr_graph *blend = view.graph(gmr_graph_overtime_blendfactor);
    // Only the ends of the graph are compared: from 0.2 to 0.9 reads as additive to alpha blended,
    // from 0.9 to 0.2 as the reverse. The nodes between them are not considered.
    if (GraphVaries(blend))
        writer.Line(Last(blend) > First(blend) ? text::kBlendToAlpha : text::kBlendToAdditive);
    else
        writer.Line(First(blend) < 0.5f ? text::kBlendAdditive : text::kBlendAlpha);

    const gmr_graph *heat = view.graph(gmr_graph_overtime_heat_response);
    // Five outcomes: 0.5 rising to 2 is "rises", 2 falling to 0.5 is "falls", and steady values
    // are sorted into above, below and exactly 1. A missing graph reads as 0 and lands in "below".
    if (GraphVaries(heat))
        writer.Line(Last(heat) > First(heat) ? text::kHeatRises : text::kHeatFalls);
    else if (First(heat) > 1.0f)
        writer.Line(text::kHeatAbove);
    else if (First(heat) < 1.0f)
        writer.Line(text::kHeatBelow);
    else
        writer.Line(text::kHeatNeutral);

    // Intensity, sharpness and curved alpha each get a line in either case, so these rows can be
    // reached from the text even when they hold steady.
    writer.Line(GraphVaries(view.graph(gmr_graph_overtime_intensity)) ? text::kIntensityChanges : text::kIntensityStays);
    writer.Line(GraphVaries(view.graph(gmr_graph_overtime_alpha_sharpness)) ? text::kSharpnessChanges : text::kSharpnessStays);
    writer.Line(GraphVaries(view.graph(gmr_graph_overtime_curved_alpha)) ? text::kCurvedAlphaChanges : text::kCurvedAlphaStays);
}

void WriteParticleBehaviour(InsightsWriter &writer, const EmitterView &view)
{
    // Comes first because it writes the heading for the whole behaviour part. The sections after
    // it begin with "###" headings and rely on standing below it.
    WriteLifetimeAndSpawnRate(writer, view);
    WriteSize(writer, view);
    WriteMovement(writer, view);
    WriteWeight(writer, view);
    // Noise is told before the forces although it is one of them: here the details of the noise
    // itself, then in WriteForces its strength and reach next to the others.
    WriteNoise(writer, view);
    WriteForces(writer, view);
    WriteSpin(writer, view);
    WriteColor(writer, view);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Entry points
//-----------------------------------------------------------------------------

void WriteNoiseSpeedBias(InsightsWriter &writer, uint32_t force_index, float bias)
{
    // A negative bias is printed without its sign: -0.4 reads "only affect direction by 0.40". A
    // bias of 0 is neutral and writes nothing.
    if (bias < 0.0f)
        writer.LineF(text::kSpeedBiasDirection, force_index, -bias);
    else if (bias > 0.0f)
        writer.LineF(text::kSpeedBiasSpeed, force_index, bias);
}

void WriteEmitterInsights(InsightsWriter &writer, gmr_effect_descriptor *emitter, gmr_effect_library *library)
{
    // The three records are fetched once, before the first sentence, so an emitter that lacks one
    // is left without text and not with half of it.
    const gmr_emitter_properties *properties = gmr_GetEmitterProperties(emitter);
    const gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
    const gmr_emitter_sprite_properties *sprite = gmr_GetEmitterSpriteProperties(emitter);
    // An emitter that has lost a record it is written from has nothing true to say.
    if (!properties || !motion || !sprite) return;
    // Filled by position, so the order has to match the fields of EmitterView. The mask keeps the
    // two lowest sprite flag bits, the billboard option: flags of 6 give option 2.
    const EmitterView view{emitter, library, properties, motion, sprite, properties->emission_type, sprite->sprite_flags & 3u};
    // This part writes the title, so it has to come before the behaviour part. Both read the same
    // view and change only the writer.
    WriteSpawningAndPath(writer, view);
    WriteParticleBehaviour(writer, view);
}

} // namespace gmr_editor

// The texts of the particle emitter's insights, kept as written: their links name row keys, so a
// changed word can break the link that opens a row. "%" conversions are filled by the rules; a
// "%s" of a unit is kInsightsUnit, and a "%u" in a noise or force link is the force's slot.
#pragma once

namespace gmr_editor::emitter_insight_text {

// ---- Heading and emission ----
inline constexpr const char *kHeading = "## %s - Emitter Insights";
inline constexpr const char *kHasSubEffects =
    "The emitter has one or more sub effects, so every particle that is emitted from this emitter will have the sub "
    "effect(s) attached to it, which itself will emit particles.\n";
// Entries are picked by position, so their order carries the meaning: 0 is point, 5 is icosphere,
// 8 is spawn on ribbon. The length is deduced from the nine entries and adjacent literals join, so
// losing the comma after the point text would merge it with the area text, shrink the array to
// eight and shift the later types down by one, all without a compile error. The last two entries
// end in a newline of their own; the first seven do not.
inline constexpr const char *kEmissionTypes[] = {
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
// Takes two strings in a row: first the name shown to the reader, then the key the link opens. The
// compiler can't tell them apart, so a swap would show the key as text and link to the name.
inline constexpr const char *kPairedEmitter = "The emitter that this is [paired](paired_emitter) with is [%s](%s).\n";
// The counterpart of kPairedEmitter for an emitter with no source chosen. It has no conversions,
// because there is neither a name nor a key to put in the second link.
inline constexpr const char *kNoPairedEmitter =
    "Currenty no emitter has been chosen to be [paired](paired_emitter) with.\n";
// Same two strings as kPairedEmitter, shown name and then link target. The property link is still
// paired_emitter, since ribbons and emitters are chosen in the same row.
inline constexpr const char *kPairedRibbon = "The ribbon that this is [paired](paired_emitter) with is [%s](%s).\n";
inline constexpr const char *kNoPairedRibbon =
    "Currenty no ribbon has been chosen to be [paired](paired_emitter) with.\n";
// Speaks of "this emission type", so it only makes sense after a kEmissionTypes sentence for an
// emitter that spawns at the particles of another one. Its four links are separate graph keys,
// factor_life, factor_size, factor_velocity and factor_intensity.
inline constexpr const char *kFactorGraphs =
    "With this emission type the emitter also has the following graphs that allow you to scale certain attributes of "
    "particles that are spawned by this emitter according to the age of the particle where it's spawning at: [Life "
    "Factor](factor_life), [Size Factor](factor_size), [Velocity Factor](factor_velocity) and [Intensity "
    "Factor](factor_intensity).\n";
// Links to use_spawn_ratio, the same key as kSpawnRatio. One property has two meanings: here the
// rate is multiplied by the particles alive in the source emitter, there it follows the size of
// the area. A renamed key has to change in both texts.
inline constexpr const char *kMultiplySpawnRate =
    "[Multiply spawn rate](use_spawn_ratio) is checked meaning that for every particle that currently exists in the "
    "source emitter the spawn rate of this emitter is multiplied. This means that no matter how many particles there "
    "are in the source emitter you will still get a consistent number of particles spawned and they won't thin out "
    "as the source emitter spawns more particles.";
// This and kIcosphereSequence are the two states of one checkbox, grid_spawn_random, so exactly
// one of them fits an icosphere emitter.
inline constexpr const char *kIcosphereRandom =
    "The icosphere is set to spawn randomly over it's surface because [Spawn Randomly](grid_spawn_random) is checked.";
inline constexpr const char *kIcosphereSequence =
    "The icosphere is set to spawn in a sequence over it's surface because "
    "[Spawn Randomly](grid_spawn_random) is not checked.";
// Three floating point values, the width, height and depth of the area. Sizes of 10, 2.5 and 0
// read as "10.00 x 2.50 x 0.00".
inline constexpr const char *kAreaSize = "[The area size](area_size) of the emitter is %.2f x %.2f x %.2f.";
// The area meaning of use_spawn_ratio; kMultiplySpawnRate words the same property for an emitter
// that spawns from another emitter's particles.
inline constexpr const char *kSpawnRatio =
    "[Use spawn ration](use_spawn_ratio) is checked so the amount of particles to spawn is tied to how big the "
    "emission area is. The larger the area, the more particles that will be spawned.";
inline constexpr const char *kFillArea = "[Fill area](fill_area) is checked so the emission area will be filled.";
// The unchecked half of the fill_area pair. kOpenEnds builds on this state, so it fits next to
// this sentence and would contradict kFillArea.
inline constexpr const char *kNoFillArea =
    "[Fill area](fill_area) is not checked so particles will spawn on the surface/edges of the area.";
// Holds only while fill_area is off, as its own text says: a filled area has particles inside it,
// and leaving out the end surfaces would not describe where they spawn.
inline constexpr const char *kOpenEnds =
    "The emitter area will have it's [ends open](area_open_ends). This means that particles will spawn on the "
    "surface of the area (because [fill area](fill_area) is not checked)) except for the ends.";
// Six entries picked by position: 0 inwards, 1 outwards, 2 both, 3 a specific direction, 4 the
// surface normal, 5 the path gradient. The first four end in a space so that another sentence can
// follow on the same line; the last two do not. The length is deduced, so a new direction must go
// in at the position of its value, not simply at the end.
inline constexpr const char *kEmissionDirections[] = {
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
inline constexpr const char *kLineEdgeTraversal[3] = {
    "Line [Edge traversal](edge_traversal) is switched on and set to make the particle loop back around when it "
    "reaches the end of the line.",
    "Line [Edge traversal](edge_traversal) is switched on and set to make the particle expire when it reaches the "
    "end of the line.",
    "Line [Edge traversal](edge_traversal) is switched on and set to make the particle keep going when it reaches "
    "the end of the line.",
};
// Uses the same order as kLineEdgeTraversal: 0 loops, 1 expires, 2 keeps going. A path has no
// sentence for 2, so that slot is null and must be tested before it is used as text or as a
// format. The explicit null also keeps the two arrays the same length, so one index serves both.
inline constexpr const char *kPathEdgeTraversal[3] = {
    "Path [Edge traversal](edge_traversal) is switched on and set to make the particle loop back around when it "
    "reaches the end of the path.",
    "Path [Edge traversal](edge_traversal) is switched on and set to make the particle expire when it reaches the "
    "end of the path.",
    nullptr,
};
// Index 0 is the line wording and 1 the path wording. Both link to overtime_path_position,
// although the line text calls the graph "Line Position Overtime": the graph is shared and just
// its shown name differs.
inline constexpr const char *kTrajectory[2] = {
    "[Path Is Trajectory](use_path_as_trajectory) is toggled on meaning that the particles will be positioned along "
    "the length of the line according the values you use on the [Line Position Overtime](overtime_path_position) "
    "graph.",
    "[Path Is Trajectory](use_path_as_trajectory) is toggled on meaning that the particles will be positioned along "
    "the length of the path according the values you use on the [Path Position Overtime](overtime_path_position) "
    "graph.",
};
// Index 0 for a line and 1 for a path, as in kTrajectory. The sentences differ in one word and
// share the path_scale_variation key.
inline constexpr const char *kPathScaleVariation[2] = {
    "[Path Scale Variation](path_scale_variation) graph is used to give the line that is traversed a variable "
    "length.",
    "[Path Scale Variation](path_scale_variation) graph is used to give the path that is traversed a variable "
    "length.",
};

// ---- Path settings ----
inline constexpr const char *kPathReversed =
    "  * The path is [reversed](path_reverse_direction) when created. This means that when using [spawn on "
    "grid](spawn_on_grid) it will start spawning from the opposite end of the path. It also means that traversing "
    "the path and [sampling](path_position_dictates_life) based on the position on the path is reversed as well.";
// Takes x, y and z as three floating point values, printed with two decimals, so an offset of
// 0.004 reads as 0.00.
inline constexpr const char *kPathOffset =
    "  * The [offset](path_offset) of the path is set to %.2f, %.2f, %.2f. You can right click on any node on the "
    "path (with [path tools](path_tools) active) and set the offset to that node. The offset sets the origin of the "
    "path.";
// The leading newline leaves a blank line above the heading, which ends the list before it in
// Markdown. The third level places it beneath a "##" section.
inline constexpr const char *kPathExtrusionHeading = "\n### Path Extrusion";
// Arc and linear extrusion are alternatives, each naming its own graphs: this one the arc size and
// arc offset, kLinearExtrusion the extrusion amount.
inline constexpr const char *kArcExtrusion =
    "  * The path is being extruded using Arc extrusion meaning that when particles are spawned on the path they are "
    "rotated in an arc around the y axis using the values on the [arc size](path_arc_size) and [arc "
    "offset](path_arc_offset) graphs.";
inline constexpr const char *kLinearExtrusion =
    "  * The path is being extruded using Linear extrusion meaning that when particles are spawned on the path they "
    "are positioned either side of the path along the x axis randomly with the amount specific on the "
    "[extrusion](path_extrusion_amount) graph.";
// Describes two values that work together: path_rotation_pitch_yaw gives the axis of the cone and
// path_rotation_range how far a path may lean from it. The sentences on active paths, maximum
// paths, lifetime and stagger below all presuppose this rotation.
inline constexpr const char *kPathRotationRange =
    "  * The path is rotated within a range set by the [path rotation range](path_rotation_range) value. Paths are "
    "rotated within a cone around the [pitch and yaw](path_rotation_pitch_yaw) values.";
// Narrows kPathRotationRange from a cone to a turn about the y axis, so it reads as an addition to
// that sentence and not as a replacement for it.
inline constexpr const char *kPathRotationYawOnly =
    "  * [Rotation Range on Y Axis Only](path_rotation_range_type) is checked so the path will only be rotated "
    "around the y-axis only.";
// For a maximum of 2 or more, with the count as an integer: 3 gives "randomly rotate 3 paths". The
// opening words state that the value is above 1, so a count of 1 belongs to kOneActivePath.
inline constexpr const char *kSeveralActivePaths =
    "  * There is more then 1 [maximum active paths](path_maximum_active_paths) so the emitter will randomly rotate "
    "%i paths within the range set by [path rotation range](path_rotation_range) and cycle through spawning along "
    "those paths.";
// The number 1 is part of the wording, so there is nothing to fill in.
inline constexpr const char *kOneActivePath =
    "  * There is only 1 [maximum active paths](path_maximum_active_paths) so the emitter will spawn along a single "
    "path that is rotated randomly within the [path rotation range](path_rotation_range).";
// Zero is a special value that means no limit. It needs its own sentence, because kMaximumPaths
// filled with 0 would tell the user that the emitter stops before it spawns a single path.
inline constexpr const char *kEndlessPaths = "  * [Maximum paths](path_maximum_paths) is set to 0 so the emitter will "
                                             "continuously spawn randomly rotated paths.";
// For a limit above 0, given as an integer: 5 reads "is set to 5", after which spawning stops.
// Zero is covered by kEndlessPaths.
inline constexpr const char *kMaximumPaths =
    "  * [Maximum paths](path_maximum_paths) is set to %i so the emitter will only "
    "spawn this number of paths before it stops spawning.";
// Zero turns the periodic renewal off, so this text tells the user what a value would do instead
// of reporting one.
inline constexpr const char *kNoRotationLifetime =
    "  * [Rotation lifetime](path_rotation_cycle_length) is set to 0 so the emitter will not create any newly "
    "rotated paths after a length of time. Set the milliseconds in this field to tell the emitter to create newly "
    "rotated paths after this time expires. Note that this option is only available when not [spawning on "
    "grid](spawn_on_grid).";
// Takes a floating point number of milliseconds, unlike the integers of kMaximumPaths and
// kRotationStagger around it; passing an integer to %.0f in a printf-style call is undefined. The
// value is rounded, so anything below 0.5 would print as 0 and contradict the sentence.
inline constexpr const char *kRotationLifetime =
    "  * [Rotation lifetime](path_rotation_cycle_length) is set to %.0f so the emitter will generate newly rotated "
    "paths after this length of milliseconds. Note that this option is only available when not [spawning on "
    "grid](spawn_on_grid).";
// With no stagger the active paths start together, so the sentence ties the 0 to
// path_maximum_active_paths instead of just printing it.
inline constexpr const char *kNoRotationStagger =
    "  * [Rotation stagger](path_rotation_stagger) is set to 0 so all of paths set by [maximum active "
    "paths](path_maximum_active_paths) will spawn at once. You can use stagger to spawn them one after the other.";
// An integer conversion, while the rotation lifetime next to it is floating point. The value
// spreads out the creation of the paths counted by path_maximum_active_paths, so it has a visible
// effect when that maximum is above 1.
inline constexpr const char *kRotationStagger =
    "  * [Rotation stagger](path_rotation_stagger) is set to %i so the emitter will stagger the creation of new "
    "paths up to the [maximum active paths](path_maximum_active_paths) one after the other.";
inline constexpr const char *kPathSamplingHeading = "\n### Graph Sampling Based on Path Position";
// The sampling sentences share one link key, path_position_dictates_life, since they describe
// options of the same row. They are independent of each other, so more than one can apply to an
// emitter.
inline constexpr const char *kSampleColor =
    "  * [Color overtime](path_position_dictates_life) is checked so the particles will sample from the color, "
    "intensity and blendfactor overtime graphs based on their position on the path.";
inline constexpr const char *kSampleVelocity =
    "  * [Velocity overtime](path_position_dictates_life) is checked so the particles will sample from the velocity "
    "overtime graph based on their position on the path.";
inline constexpr const char *kSampleSize =
    "  * [Color overtime](path_position_dictates_life) is checked so the particles will sample from the size "
    "overtime graph based on their position on the path.";

// ---- Alignment ----
inline constexpr const char *kAlignmentHeading = "\n## Particle Rotation and Alignment";
// Picked by position: 0 faces the camera, 1 is free align, 2 faces the camera and aligns to a
// vector, 3 aligns to a vector. The first two link to different angle keys,
// camera_aligned_shape_angle and free_aligned_shape_angle, so swapping them would open the wrong
// row as well as give the wrong description.
inline constexpr const char *kBillboardOptions[4] = {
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
inline constexpr const char *kLayer =
    "The [layer](layer) of the emitter is set to %i so any particles will be drawn over the "
    "top of emitter particles that have a lower layer number.";
// Takes a floating point length in milliseconds, shown without decimals: 1500.4 reads as 1500. The
// sentence claims that looping is on, so it doesn't suit a length that means no loop.
inline constexpr const char *kLoopLength =
    "This emitter is set to [loop over](emitter_loop_length) it's graph data every %.0f milliseconds.";
// Floating point milliseconds, rounded to a whole number. A delay below half a millisecond would
// show as 0.
inline constexpr const char *kDelaySpawning =
    "Particles will [delay their spawning](delay_spawning) by %.0f milliseconds "
    "from the time that the emitter is created.";
// Covers position alone. What the same property does to rotation is said by kRelativeRotation,
// which depends on the emitter's rotation graphs being used.
inline constexpr const char *kRelativePosition =
    "All particles will stay [relative](relative_position) to the emitter as it changes position.";
// Takes the amount as an integer and ends in a space, because kSpawnAmountVariation can follow on
// the same line with "This spawn amount will also vary".
inline constexpr const char *kSingleSpawn =
    "Rather then spawn particles every frame continuously according to the [spawn rate](base_amount), this emitter "
    "will spawn %i particle(s) immediately in the first frame only. The [amount to spawn](spawn_amount) is set here. ";
// Continues kSingleSpawn and closes the line with its own newline. "This spawn amount" has nothing
// to refer to if the sentence stands alone.
inline constexpr const char *kSpawnAmountVariation =
    "This spawn amount will also vary each instance of the effect by %i set "
    "using [spawn amount variation](spawn_amount_variation).\n";
// For a limit above 0: with 3 the particles run through their graphs three times and then expire.
// The shown name is "single loop amount" but the key is single_shot_limit.
inline constexpr const char *kSingleLoops =
    "The particles will loop over their graphs %i time(s) as set using [single loop "
    "amount](single_shot_limit), after which they will expire.";
// Zero means endless here, the opposite of what kSingleLoops would say if it were filled with 0.
// The text has no conversions.
inline constexpr const char *kSingleLoopsForever =
    "Because the [single loop amount](single_shot_limit) is set to 0, the particle will not expire and will loop over "
    "its graphs forever until you restart or remove the effect. If you are using this effect to create a looped "
    "animation sprite sheet or bake the sprite data with the sprite data tab, you can also check [wrap sprite in "
    "animation](wrap_single_sprite) which is useful for glow emitters that need to wrap around to the start of the "
    "animation.";

// ---- Image ----
inline constexpr const char *kImageName =
    "The [image](image) being used to draw the particles for this emitter is %s. ";
// A fragment without a full stop that needs one of two endings: kImageAnimates (" and is set to")
// or kImageStatic (" but does not"). The frame count is floating point, so 16 frames give "This
// image has 16 frames of animation and is set to animate ...".
inline constexpr const char *kImageFrames = "This image has %.0f frames of animation";
// Completes kImageFrames. The leading space separates the two pieces, and the value is a floating
// point frame rate, rounded to whole frames per second.
inline constexpr const char *kImageAnimates =
    " and is set to [animate](animation_options) over all the frames at %.0f frames per second.";
// Starts with a space because it follows the full stop of kImageAnimates on the same line; "This
// animation" refers back to that sentence.
inline constexpr const char *kImageReverse = " This animation will run in [reverse](animation_options).";
// Another optional sentence after kImageAnimates. It describes the animation stopping at its end,
// so it doesn't fit an image that stays on a static frame.
inline constexpr const char *kImagePlayOnce =
    " Once the animation reaches the end of the frames then it will stop animating.";
// The other ending of kImageFrames, for an image that has frames but doesn't play them.
inline constexpr const char *kImageStatic =
    " but does not [animate](animation_options), it will just be a static frame set by "
    "the [start frame](animation_options).";
// Refers to "the animation frames", so it needs an image with several frames; it is worded to
// follow either ending of kImageFrames.
inline constexpr const char *kImageRandomStart =
    " Note that [random start frame](animation_options) is set so a random image from the animation frames will be "
    "picked for each particle that is spawned.";
// Two newlines at the start end the image paragraph and open a new one, so this can follow the
// joined frame sentences directly. Takes the x and y of the handle.
inline constexpr const char *kImageHandle =
    "\n\nThe [handle](image_handle) of the image offset to %.2f, %.2f so if the image "
    "is rotated it will be rotated around this point.";

// ---- Emitter attributes over time ----
inline constexpr const char *kAreaChanges =
    "The size of the emitter changes over the lifetime of the effect. See the [emitter "
    "width](property_emitter_width), [emitter height](property_emitter_height) and "
    "[emitter_depth](property_emitter_depth) graphs.";
// The line counterpart of kAreaChanges: a line has a single extent, so one graph is linked here
// where the area text links width, height and depth.
inline constexpr const char *kLineChanges =
    "The size of the line that that emitter spawns particles on changes over the lifetime of the effect. See the "
    "[line length](property_emitter_line_length) graph.";
// Describes a restriction, so it suits an arc smaller than the full circle; for a full circle it
// would claim a limit that isn't there.
inline constexpr const char *kArcSize =
    "Rather then spawn particles across the whole circular area of the emitter the [arc size](property_arc_size) "
    "graph is used to resrict the spawning of particles to a specific arc of the area.";
inline constexpr const char *kSplatter =
    "[Splatter](property_splatter) is used to add an extra random offset to their initial spawn position.";
// Ends in a space so that kEmissionAngles, which opens with "In Addition", can complete the line.
inline constexpr const char *kEmissionRange =
    "The [emission range](property_emission_range) graph is used to make the initial direction that the particles "
    "travel in have a random range. ";
// Adds to kEmissionRange and carries the newline that closes the pair. The range spreads the
// directions, while pitch and yaw aim them.
inline constexpr const char *kEmissionAngles =
    "In Addition the [emission pitch](property_emission_pitch) and "
    "[yaw](property_emission_yaw) graphs are used to orient the emission direction.\n";
// One sentence covers the three rotation graphs, so it names them all even if a single one is in
// use. The space at the end leaves room for kRelativeRotation.
inline constexpr const char *kEmitterRotation =
    "The emitter uses the rotatation graphs [pitch](emitter_transform_pitch), [yaw](emitter_transform_yaw) and "
    "[roll](emitter_transform_roll) to rotate the emitter. This means that when particles are spawned their spawn "
    "points will be rotated in line with the emitter rotation. ";
// Needs two conditions at once: a rotated emitter and relative_position checked. Without the
// property, the rotation affects where particles spawn, which is what kEmitterRotation describes,
// and not how they move afterwards.
inline constexpr const char *kRelativeRotation =
    "In addition, because the emitter has the [relative position](relative_position) property checked, particles "
    "will move and rotate with the angle of the emitter.";
inline constexpr const char *kEmitterTranslation =
    "The translate graphs [x](emitter_transform_translate_x), [y](emitter_transform_translate_y) and "
    "[z](emitter_transform_translate_z) are used to move. ";
inline constexpr const char *kAttributesHeading = "\n## Emitter Attributes Overtime";

// ---- Lifetime and spawn rate ----
inline constexpr const char *kBehaviourHeading = "\n## Particle Behaviour Overtime";
// Has no newline in front, unlike the later "###" headings of this part, since it comes first
// beneath kBehaviourHeading and needs no list closed above it.
inline constexpr const char *kLifetimeHeading = "### Particle Lifetime";
inline constexpr const char *kLifeChanges =
    "  * The [base lifetime] of the particles spawned by this emitter change over the lifetime of the effect. ";
// Continues a lifetime bullet, so it has no bullet mark itself and ends the line with a newline.
inline constexpr const char *kLifeVaries =
    "The lifetime of the particles also vary based on the [vairation life](variation_life) graph. \n";
// Half a sentence that ends in a space; kLifeWithVariation or kLifeWithoutVariation must follow to
// finish it. With 2000 and 500 the result is "will expire after 2000 milliseconds with a variation
// of 500 millisecs ...".
inline constexpr const char *kLifeExpires =
    "  * Particles that are spawned by this emitter will expire after %.0f milliseconds ";
// The second half of kLifeExpires when the lifetime varies. Its value is separate from the one in
// the first half, so the two halves are filled one by one or with both values in order.
inline constexpr const char *kLifeWithVariation = "with a variation of %.0f millisecs as defined on the [base "
                                                  "life](base_lifetime) and [varation life](variation_life) graphs.\n";
// The second half of kLifeExpires for a fixed lifetime. It takes no value and links to the base
// graph alone, where the other ending links to the variation graph too.
inline constexpr const char *kLifeWithoutVariation = "as defined on the [base life](base_lifetime) graph.\n";
inline constexpr const char *kSpawnRateHeading = "\n### Particle Spawn Rate";
// Stands in place of a rate, since an emitter that spawns in one go has none. The amount itself is
// given by kSingleSpawn.
inline constexpr const char *kSpawnAllAtOnce =
    "  * This emitter is set to [spawn](single) all of it's particles in one go as specified under spawn options.";
// Takes the rate and then the stop time in milliseconds. Both are floating point, so a swap would
// go unnoticed by the compiler: 20 and 3000 must read as 20 particles per second for 3000
// milliseconds.
inline constexpr const char *kFiniteSpawn =
    "  * This is a finite emitter, meaning that it will spawn particles for a time before stopping. This is set on the "
    "[base spawn rate](base_amount) and [spawn rate variation](variation_amount) graphs. When the emitter is first "
    "create it will spawn %.0f particles per second and then after %.0f milliseconds it will stop.";
// An opening without an end: kSpawnRateChanges or kSpawnRate completes it, and kSpawnRateVaries
// may follow on the same line. For a constant rate of 50 this gives "will continuously spawn
// particles at a rate of 50 particles per second ...".
inline constexpr const char *kContinuousSpawn = "  * This emitter will continuously spawn particles ";
// The ending for a rate that changes. It prints no number, because a single value would be true
// for just one moment of the emitter's life.
inline constexpr const char *kSpawnRateChanges =
    "and the rate is changed over the lifetime of the emitter as set on the [spawn rate](base_amount) graph. ";
inline constexpr const char *kSpawnRate =
    "at a rate of %.0f particles per second as set on the [spawn rate](base_amount) graph. ";
// Closes the spawn rate line with its newline. Without this sentence the line still ends in the
// space left by kSpawnRate or kSpawnRateChanges.
inline constexpr const char *kSpawnRateVaries = "The spawn rate will also [vary](variation_amount). \n";

// ---- Size and stretch ----
inline constexpr const char *kSizeHeading = "\n### Particle Size";
// Ends in a space and has no full stop, so it depends on kSizeVaries or kNoSizeVariation to finish
// the sentence.
inline constexpr const char *kUniformBaseSize = "  * The [base size](base_size) of the particles is uniform ";
inline constexpr const char *kSizeVaries =
    "and the size varies based on the [size variation](variation_size) graph. \n";
inline constexpr const char *kNoSizeVariation = "and there is no [variation](variation_size) to the base size. \n";
// A whole sentence, unlike kUniformBaseSize. Details for a size that isn't uniform come as
// separate bullets, because width and height can change independently.
inline constexpr const char *kFreeBaseSize =
    "  * The [base size](base_size) of the particles is not uniform so the width and "
    "height can be independantly changed. ";
// The four bullets on base width, base height and their variations are independent and share the
// base_size link. They concern the lifetime of the emitter, in contrast to kWidthChanges and
// kHeightChanges, which concern that of a particle.
inline constexpr const char *kBaseWidthChanges =
    "  * The [base width](base_size) of the particles changes over the lifetime of the emitter.";
inline constexpr const char *kBaseHeightChanges =
    "  * The [base height](base_size) of the particles changes over the lifetime of the emitter.";
inline constexpr const char *kWidthVariationChanges =
    "  * The [amount that the width varies](base_size) changes over the lifetime of the emitter.";
inline constexpr const char *kHeightVariationChanges =
    "  * The [amount that the height varies](base_size) changes over the lifetime of the emitter.";
// Opens a sentence that is finished by kSizeOscillates, kSizeChanges or kSizeStays. Those three
// exclude each other and bring their own newline.
inline constexpr const char *kUniformOvertimeSize =
    "  * The [size over the lifetime](overtime_size) of the particles is uniform ";
// Oscillation needs its own ending, because the size then follows a repeating wave and "changes
// size multiple times" would not tell the user why.
inline constexpr const char *kSizeOscillates = " and is set to oscillate which can give it a pulsating effect.\n";
inline constexpr const char *kSizeChanges = " and changes size multiple times.\n";
inline constexpr const char *kSizeStays = " and stays the same size.\n";
// Introduces the width and height bullets below: one of kWidthChanges and kWidthStays, and one of
// kHeightChanges and kHeightStays, to cover both axes.
inline constexpr const char *kFreeOvertimeSize =
    "  * The [size over the lifetime](overtime_size) of the particles is not uniform "
    "so their width and height can be independantly changed. ";
inline constexpr const char *kWidthChanges = "  * The width of the particle changes over its lifetime.";
inline constexpr const char *kWidthStays = "  * The width of the particle stays the same.";
inline constexpr const char *kHeightChanges = "  * The height of the particle changes over its lifetime.";
inline constexpr const char *kHeightStays = "  * The height of the particle stays the same.";
// Stretch depends on the speed in each frame, so the sentence says nothing about a fixed amount
// and takes no value.
inline constexpr const char *kStretch =
    "  * The particles will [stretch](overtime_stretch) along their velocity vector based on "
    "the speed that they're travelling each frame.";

// ---- Movement and weight ----
inline constexpr const char *kMovementHeading = "\n### Particle Movement";
// Takes the value and then the unit string. It claims a steady push for the whole life, so a graph
// with differing values needs kChangingAcceleration.
inline constexpr const char *kSteadyAcceleration =
    "  * The particles are pushed along their emission direction with an "
    "[acceleration](overtime_velocity) of %.2f %s per second, held steady for "
    "their whole life.";
// The arguments are start value, unit, end value. The unit string sits between the two numbers and
// isn't repeated, so passing both numbers first would feed a number to %s. From 10 to 2 the text
// reads "starts at 10.00 <unit> per second and ends at 2.00".
inline constexpr const char *kChangingAcceleration =
    "  * The particles are pushed along their emission direction with an [acceleration](overtime_velocity) that "
    "starts at %.2f %s per second and ends at %.2f over their lifetime.";
// Explains a saved value that has no effect. Orbital, path and trajectory movement compute the
// velocity anew each frame, so no speed is carried over for drag to reduce; kDrag would promise a
// top speed that never comes about.
inline constexpr const char *kDragUnused =
    "  * This emitter has a [drag](drag_half_life) value of %.3f saved on it but drag does nothing here, which is why "
    "the property is hidden. Orbital, path and path as trajectory all work out the particle's velocity fresh every "
    "frame rather than carrying it over from the last one, so there's no speed for drag to slow down. The value is "
    "kept in case you switch back to a movement type that uses it.";
// Takes the drag, the top speed, the unit and the halving time, in that order. Drag and time use
// three decimals, since small values matter there and 0.004 would vanish with two. With a halving
// time of 0.500, a particle moving at 8 without a push is at 4 after half a second and at 2 after
// one. It refers to "the acceleration above", so an acceleration sentence has to come first.
inline constexpr const char *kDrag =
    "  * The particles have [drag](drag_half_life) of %.3f, which is the friction pushing back against the "
    "acceleration above. The two balance out at a top speed of %.2f %s per second, and once nothing is pushing any "
    "more the particles halve their speed every %.3f seconds until they stop. Set drag to 0 and they never stop "
    "gaining speed.";
// Takes the lowest speed, the highest speed and one unit for both. The launch speed is there from
// the first moment, while the acceleration sentences describe speed that builds up.
inline constexpr const char *kSpawnImpulse =
    "  * Each particle is launched with a [spawn impulse](spawn_impulse) of %.2f to %.2f %s per second along its "
    "emission direction, so it starts at speed instead of building up to it.";
inline constexpr const char *kDragVariation =
    "  * [Drag varies](drag_variation) per particle between %.3f and %.3f, so some "
    "particles are heavier through the air than others.";
inline constexpr const char *kWeightHeading = "\n### Particle Weight";
// The wording "pulled down" presupposes a positive weight. Takes the value and then the unit.
inline constexpr const char *kBaseWeight =
    "  * The particles are pulled down by a [base weight](base_weight) of %.2f %s per second.";
// Gives just the starting value, with no unit string, so its argument list is shorter than that of
// kBaseWeight. The changes are over the emitter's lifetime; kWeightScaledChanging covers those
// over a particle's.
inline constexpr const char *kBaseWeightChanges =
    "  * The particles have a [base weight](base_weight) that starts at %.2f but "
    "then changes over the lifetime of the emitter.";
// Takes the value and then the unit; its changing form below drops the unit, as with the base
// weight.
inline constexpr const char *kWeightVariation =
    "  * The particles [vary their weight](variation_weight) by  %.2f %s per second.";
inline constexpr const char *kWeightVariationChanges =
    "  * The particles have a [weight variation](variation_weight) that "
    "starts at %.2f but then changes over the lifetime of the emitter.";
// The scale is a plain factor without a unit, applied to the weight: a weight of 10 with a scale
// of 0.50 acts as 5.
inline constexpr const char *kWeightScaled =
    "  * The weight is [scaled](overtime_weight) consistently over the lifetime of "
    "the particles with a scale value of %.2f.";
// Takes the first and the last scale in that order. A graph that rises in the middle and returns
// still reports just its two ends.
inline constexpr const char *kWeightScaledChanging =
    "  * The weight is [scaled](overtime_weight) differently over the lifetime of the particles with a starting scale "
    "value of %.2f ending with a scale of %.2f.";
// Drag is what limits the fall, so the text has a speed to report, given as a value and a unit.
// Without drag there is no such limit and kGravityWithoutDrag is the sentence to use.
inline constexpr const char *kGravityWithDrag =
    "  * Weight is gravity here, so the particles start with no fall speed and pick it up. [Drag](drag_half_life) "
    "holds them at a fall speed of %.2f %s per second.";
inline constexpr const char *kGravityWithoutDrag =
    "  * Weight is gravity here, so the particles start with no fall speed and keep gaining it for their whole life. "
    "Add [drag](drag_half_life) to hold them at a fall speed instead.";

// ---- Noise and motion randomness; %u is the noise force's slot ----
inline constexpr const char *kMotionRandomnessHeading = "\n### Particle Motion Randomness";
// Links that point into a force have three parts: the emitter_forces row, the slot and the key
// inside the force. With slot 2 this one becomes "emitter_forces:2:force_noise_algorithm". White
// noise has its own text here and no entry in kNoiseAlgorithms, as it comes with the motion
// randomness section.
inline constexpr const char *kWhiteNoise =
    "This emitter uses [white noise](emitter_forces:%u:force_noise_algorithm) to generate random particle movement.";
// The slot comes first because the link stands before the number: slot, value, unit. For slot 1
// and a variation of 5 it links to "emitter_forces:1:force_motion_randomness_variation" and prints
// 5.00.
inline constexpr const char *kMotionRandomness =
    "  * The particles are pushed in a slowly turning random direction with a [motion randomness "
    "variation](emitter_forces:%u:force_motion_randomness_variation) of %.2f %s per second.";
// Takes the slot and the starting value, without a unit.
inline constexpr const char *kMotionRandomnessChanges =
    "  * The particles have a [motion randomness variation](emitter_forces:%u:force_motion_randomness_variation) that "
    "starts at %.2f but then changes over the lifetime of the emitter.";
// Links to the overtime key, a different row from the variation above. Takes the slot and one
// scale factor.
inline constexpr const char *kMotionRandomnessScaled =
    "  * The [motion randomness overtime](emitter_forces:%u:force_motion_randomness_overtime) is scaled consistently "
    "over the lifetime of the particles with a scale value of %.2f.";
// Takes the slot, the starting scale and the ending scale. An integer followed by two floating
// point values leaves the order of the last two unchecked by the compiler.
inline constexpr const char *kMotionRandomnessScaledChanging =
    "  * The [motion randomness overtime](emitter_forces:%u:force_motion_randomness_overtime) is scaled differently "
    "over the lifetime of the particles with a starting scale value of %.2f ending with a scale of %.2f.";
inline constexpr const char *kNoiseHeading = "\n### Particle Noise";
// By algorithm, 2 to 4.
inline constexpr const char *kNoiseAlgorithms[3] = {
    "This emitter uses [simplex noise](emitter_forces:%u:force_noise_algorithm) to generate random particle movement "
    "that is reasonably organic.",
    "This emitter uses [curl noise](emitter_forces:%u:force_noise_algorithm) to generate fluid particle movement. "
    "Curl noise is more computationally expensive but can be better aesthetically over other algorithms.",
    "This emitter uses [value noise](emitter_forces:%u:force_noise_algorithm), the cheapest of the noise fields. It "
    "looks similar to simplex noise but is a little blockier, because the field is built by blending between the "
    "corners of a grid rather than from gradients. Worth reaching for when you have a lot of particles and simplex is "
    "costing more than the difference is worth.",
};
// Takes the slot and then the three components of the step, with three decimals because a slow
// drift of 0.005 per second still moves the pattern and shouldn't read as zero.
inline constexpr const char *kNoiseOffsetStep =
    "  * The noise offset [travels through the field](emitter_forces:%u:force_noise_offset_step) at %.3f, %.3f, %.3f "
    "per second, so particles spawned later in the emitter's life sample a different part of the noise and the "
    "pattern doesn't repeat.";
// Takes the slot and the variation. The variation separates particles that spawn together, whereas
// kNoiseOffsetStep separates those that spawn at different times.
inline constexpr const char *kNoiseOffsetVariation =
    "  * The particles [vary their noise offset](emitter_forces:%u:force_noise_offset_variation) by  %.2f which helps "
    "make the movement of particles less uniform.";
// The zero case of the variation. It still takes the slot, since the link lets the user open the
// row and add some.
inline constexpr const char *kNoNoiseOffsetVariation =
    "  * There is no [noise offset variation](emitter_forces:%u:force_noise_offset_variation), so every particle "
    "spawned on the same frame follows the same part of the noise field. Add some if the particles look like they are "
    "moving as one.";
// Takes the slot, the value and the unit. The number works the opposite way to what the name
// suggests: a higher value means smoother movement, so the sentence spells that out.
inline constexpr const char *kNoiseResolution =
    "  * The particles [have a noise resolution](emitter_forces:%u:force_noise_resolution) of %.2f %s. Lower "
    "resolution results in more erratic movement, higher is more uniform.";
// Links to the same key as kNoiseResolution but takes no unit: just the slot and the starting
// value.
inline constexpr const char *kNoiseResolutionChanges =
    "  * The particles have a [noise variation](emitter_forces:%u:force_noise_resolution) that starts at %.2f but "
    "then changes over the lifetime of the emitter. Lower resolution results in more erratic movement, higher is more "
    "uniform.";
// The key in the link is spelled force_velocity_turbulance. Correcting the spelling in this text
// alone would leave the link naming a row that doesn't match. Takes the slot and the scale.
inline constexpr const char *kTurbulenceScaled =
    "  * The [velocity turbulance](emitter_forces:%u:force_velocity_turbulance) is scaled consistently over the "
    "lifetime of the particles with a scale value of %.2f.";
inline constexpr const char *kTurbulenceScaledChanging =
    "  * The [velocity turbulance](emitter_forces:%u:force_velocity_turbulance) is scaled differently over the "
    "lifetime of the particles with a starting scale value of %.2f ending with a scale of %.2f.";
// Links to force_noise_resolution_overtime, the scale over a particle's life, and not to
// force_noise_resolution, which holds the base value used by the two resolution sentences above.
inline constexpr const char *kResolutionScaled =
    "  * The [noise resolution](emitter_forces:%u:force_noise_resolution_overtime) is scaled consistently over the "
    "lifetime of the particles with a scale value of %.2f.";
inline constexpr const char *kResolutionScaledChanging =
    "  * The [noise resolution](emitter_forces:%u:force_noise_resolution_overtime) is scaled differently over the "
    "lifetime of the particles with a starting scale value of %.2f ending with a scale of %.2f.";
inline constexpr const char *kSpeedBiasDirection =
    "  * The noise is set to [only affect direction](emitter_forces:%u:force_noise_speed_bias) by %.2f, so it steers "
    "the particles rather than making their speed flicker. At the full -1 the particles read as being carried on a "
    "current rather than shaken by it.";
// For a positive bias, printed as it is. Both bias texts take the slot and then the amount and
// open the same row; a bias of 0 has no sentence, as it favours neither direction nor speed.
inline constexpr const char *kSpeedBiasSpeed =
    "  * The noise is set to [only affect speed](emitter_forces:%u:force_noise_speed_bias) by %.2f, so it surges the "
    "particles along the heading they already have instead of deflecting them off it. At the full 1 the direction is "
    "left completely alone.";

// ---- Forces; %u is the force's slot ----
inline constexpr const char *kForcesHeading = "\n### Forces";
// Takes the number of forces as an integer and then the unit string. It sets the meaning of the
// strengths in the bullets below: they are speeds of the medium, which explains why they are
// printed per second like the particle speeds.
inline constexpr const char *kForceCount =
    "The emitter has %i [force(s)](emitter_forces) on it. A force describes the medium the particles are suspended in "
    "rather than a push on the particle itself, so its strength is a speed in %s per second: it's how fast a particle "
    "would travel if it were weightless. Drag decides how quickly a particle takes up the flow, not whether it does.";
// The string is the force's name, not the unit. There is no slot to fill, since the sentence has
// no link.
inline constexpr const char *kForceMuted = "  * **%s** is muted, so it does nothing until you switch it back on.";
// Takes the name and the slot. A force with no strength has no flow, so a direction or a radius
// would tell the user nothing.
inline constexpr const char *kForceWithoutStrength =
    "  * **%s** has a [strength](emitter_forces:%u:force_strength) of 0, so there's no flow for it to describe yet.";
// Takes eleven arguments: name, slot, strength, unit, slot, radius, the three parts of the origin,
// slot, slot. The slot is repeated for each of the four links, and leaving one out shifts
// everything after it onto the wrong conversion. The radius has to be above 0, because 0 means no
// limit and belongs to kNoiseForceEverywhere.
inline constexpr const char *kNoiseForceInBall =
    "  * **%s** [stirs the medium](emitter_forces:%u:force_strength) at %.2f %s per second, confined to a [ball of "
    "radius](emitter_forces:%u:force_radius) %.2f around [%.2f, %.2f, %.2f](emitter_forces:%u:force_origin), with the "
    "[Force Profile](emitter_forces:%u:force_profile) fading it out towards that edge. Particles outside it are left "
    "smooth.";
// Radius 0 means unlimited reach, not an empty ball. Takes the name, slot, strength, unit and the
// slot again for the radius link.
inline constexpr const char *kNoiseForceEverywhere =
    "  * **%s** [stirs the medium](emitter_forces:%u:force_strength) at %.2f %s per second. Its "
    "[radius](emitter_forces:%u:force_radius) is 0, so it reaches every particle equally rather than being confined "
    "to an area.";
// A fragment that fits the "along %s" of the kForceBlows sentences once it is filled with x, y, z
// and the slot. In slot 0, a direction of 1, 0, 0 gives "[1.00, 0.00,
// 0.00](emitter_forces:0:force_direction)", a link on the numbers themselves.
inline constexpr const char *kWindDirection = "[%.2f, %.2f, %.2f](emitter_forces:%u:force_direction)";
// The same fragment without a link, so it takes three numbers and no slot.
inline constexpr const char *kForceDirection = "%.2f, %.2f, %.2f";
// By space: world, effect, emitter.
inline constexpr const char *kForceBlows[3] = {
    "  * **%s** [blows](emitter_forces:%u:force_strength) at %.2f %s per second along %s in [world "
    "space](emitter_forces:%u:force_space), so it keeps pointing the same way however you rotate the effect or the "
    "emitter.",
    "  * **%s** [blows](emitter_forces:%u:force_strength) at %.2f %s per second along %s [relative to the "
    "effect](emitter_forces:%u:force_space), so rotating the effect carries the flow round with it.",
    "  * **%s** [blows](emitter_forces:%u:force_strength) at %.2f %s per second along %s [relative to the "
    "emitter](emitter_forces:%u:force_space), so rotating the emitter carries the flow round with it.",
};
// Takes the number of active forces as an integer. It speaks of adding forces together, so it
// needs at least two; muted forces take no part in that sum.
inline constexpr const char *kActiveForces =
    "  * The %i active forces are added together into a single flow before the "
    "particles ever see them, so stacking more of them costs no more than having one.";
// Explains a factor that the strengths printed in the bullets above don't mention, so the user
// knows why the flow can differ from the numbers shown there.
inline constexpr const char *kGlobalNoiseScales =
    "  * Force strengths are scaled by the effect's [global noise](global_noise) value, so that one control turns "
    "every force in the effect up or down together.";

// ---- Spin ----
inline constexpr const char *kSpinHeading = "\n### Particle Spin";
// Introduces the pitch and yaw sentences. A particle that only faces the camera can turn on the
// roll axis alone, so this text and kPitchSpin and kYawSpin don't apply to it.
inline constexpr const char *kFreeSpin =
    "Bacause the particles in this emitter are [not set to only face the camera](billboarding), they can be spun on "
    "the pitch and yaw axis as well as the roll axis.";
// The sentences of one spin axis.
struct SpinTexts {
    // For a constant base spin; takes one floating point value in degrees per second.
    const char *base;
    // Stands in place of base when the graph changes over the emitter's life; takes the starting
    // value.
    const char *base_changes;
    // For a constant variation; takes one value in degrees per second, like base.
    const char *variation;
    // Stands in place of variation when that graph changes; takes its starting value.
    const char *variation_changes;
};
// The initializers are positional and the four fields have the same type, so the order must stay
// base, base changing, variation, variation changing; a swap compiles and shows the wrong
// sentence. Each sentence takes exactly one value, which lets the same code fill any of the three
// axes.
inline constexpr SpinTexts kRollSpin = {
    "  * The particles have a [base spin](base_spin) of  %.2f degrees per second.",
    "  * The particles have a [base spin](base_spin) that starts at %.2f but then changes over the lifetime of the "
    "emitter.",
    "  * The particles [vary their spin](variation_spin) by  %.2f degrees per second.",
    "  * The particles have a [spin variation](variation_spin) that starts at %.2f but then changes over the lifetime "
    "of the emitter.",
};
// Links to base_spin and variation_spin just as the roll texts do, so the words, not the link,
// tell the user which axis is meant.
inline constexpr SpinTexts kPitchSpin = {
    "  * The particles have a [base pitch spin](base_spin) of  %.2f degrees per second.",
    "  * The particles have a [base pitch spin](base_spin) that starts at %.2f but then changes over the lifetime of "
    "the emitter.",
    "  * The particles [vary their spin around the pitch axis](variation_spin) by  %.2f degrees per second.",
    "  * The particles have a [pitch spin variation](variation_spin) that starts at %.2f but then changes over the "
    "lifetime of the emitter.",
};
// Must keep the same order and the same single conversion per sentence as the roll and pitch sets,
// since the three are interchangeable for code that takes a SpinTexts.
inline constexpr SpinTexts kYawSpin = {
    "  * The particles have a [base yaw spin](base_spin) of  %.2f degrees per second.",
    "  * The particles have a [base yaw spin](base_spin) that starts at %.2f but then changes over the lifetime of the "
    "emitter.",
    "  * The particles [vary their spin around the yaw axis](variation_spin) by  %.2f degrees per second.",
    "  * The particles have a [yaw spin variation](variation_spin) that starts at %.2f but then changes over the "
    "lifetime of the emitter.",
};
// Has one wording for the scale, not one per axis, so it stands outside SpinTexts. A base spin of
// 90 with a scale of 0.50 turns at 45 degrees per second.
inline constexpr const char *kSpinScaled =
    "  * The spin is [scaled](overtime_spin) consistently over the lifetime of the "
    "particles with a scale value of %.2f.";
// Takes the starting scale and then the ending one; what the graph does in between isn't reported.
inline constexpr const char *kSpinScaledChanging =
    "  * The spin is [scaled](overtime_spin) differently over the lifetime of the particles with a starting scale "
    "value of %.2f ending with a scale of %.2f.";

// ---- Colour ----
inline constexpr const char *kColorHeading = "\n### Particle Color";
// From here to the end the texts have no conversions. A random color is picked once at spawn, so
// the ramp acts as a palette here, while kColorChanges describes it as a course over the
// particle's life.
inline constexpr const char *kRandomColor =
    "  * The particle picks a [random color](random_color) from the [color ramp](overtime_color) when spawned.";
inline constexpr const char *kColorChanges =
    "  * The particle [changes color](overtime_color) over it's according to the "
    "[gradient mapper](overtime_gradient_mapper) graph.";
inline constexpr const char *kColorStays =
    "  * The particle [stays the same color](overtime_color) for the duration of it's lifetime.";
// The blendfactor runs from 0, additive, to 1, alpha blended, so this is the sentence for a rising
// value and kBlendToAdditive the one for a falling value. A change from 0.1 to 0.9 fits here.
inline constexpr const char *kBlendToAlpha =
    "  * The particle changes it's [blendfactor](overtime_blendfactor) from additive "
    "to alpha blended over the course of it's lifetime.";
inline constexpr const char *kBlendToAdditive =
    "  * The particle changes it's [blendfactor](overtime_blendfactor) from alpha "
    "blended to additive over the course of it's lifetime.";
// This and kBlendAlpha split the range by the nearer end: a steady 0.2 counts as additive, a
// steady 0.8 as alpha blended. They describe a value that doesn't cross from one side to the
// other.
inline constexpr const char *kBlendAdditive =
    "  * The particle's [blendfactor](overtime_blendfactor) is closer to 0 meaning "
    "that they will have an additive blend.";
inline constexpr const char *kBlendAlpha =
    "  * The particle's [blendfactor](overtime_blendfactor) is closer to 1 meaning that "
    "they will be more alpha blended.";
// The five heat texts exclude each other: rising, falling, or steady above, below or at 1. The
// neutral point is 1 because the value is multiplied into the ramp's RGB: a channel of 0.8 with a
// heat of 2 becomes 1.6, beyond the normal range, and with 0.5 it becomes 0.4.
inline constexpr const char *kHeatRises =
    "  * The particle's [heat response](overtime_heat_response) rises over its lifetime. The heat response graph is "
    "multiplied into the [color ramp](overtime_color)'s RGB at plot time, so values above 1 push the ramp colour into "
    "HDR for a hotter, more intense look while values below 1 dim it. Because the boost is baked into the ramp the "
    "fragment shader pays no extra cost.";
inline constexpr const char *kHeatFalls =
    "  * The particle's [heat response](overtime_heat_response) falls over its lifetime. The heat response graph is "
    "multiplied into the [color ramp](overtime_color)'s RGB at plot time, so the particle starts hotter and cools as "
    "it ages. Because the boost is baked into the ramp the fragment shader pays no extra cost.";
inline constexpr const char *kHeatAbove =
    "  * The particle's [heat response](overtime_heat_response) stays above 1 across its lifetime, boosting the "
    "[color ramp](overtime_color) into HDR for a hotter, more intense look. The heat response value is multiplied "
    "into the ramp's RGB at plot time so the fragment shader does no extra work to apply it.";
inline constexpr const char *kHeatBelow =
    "  * The particle's [heat response](overtime_heat_response) stays below 1 across its lifetime, dimming the "
    "[color ramp](overtime_color). The heat response value is multiplied into the ramp's RGB at plot time so the "
    "fragment shader does no extra work to apply it.";
// At exactly 1 the multiplication changes nothing, so the text explains what other values would
// do. A steady value has to be matched to 1 before it is sorted into above or below.
inline constexpr const char *kHeatNeutral =
    "  * The particle's [heat response](overtime_heat_response) sits at 1 across its lifetime so the [color "
    "ramp](overtime_color) is rendered as authored. The heat response graph is multiplied into the ramp's RGB at plot "
    "time so you can set it above 1 to push pixels into HDR for a hotter glow, or below 1 to cool them down without "
    "any fragment shader cost.";
// Intensity has no upper limit at 1, unlike the sharpness described below, whose text calls 1 the
// sharpest value.
inline constexpr const char *kIntensityChanges =
    "  * The particle changes it's [intensity](overtime_intensity) over it's lifetime. Intensity is how transparent "
    "the particle is where 0 is transparent and higher numbers are more opaque. The values can go over 1 making the "
    "particles render more instensly.";
inline constexpr const char *kIntensityStays =
    "  * The particle's [intensity](overtime_intensity) stays the same over the life time of the particle.";
inline constexpr const char *kSharpnessChanges =
    "  * The particle changes it's [alpha sharpness](overtime_alpha_sharpness) over it's lifetime. The alpha sharpness "
    "changes how sharp the image looks with values of 0 having no sharpness at all and a value of 1 being the most "
    "sharp.";
// Repeats the explanation from kSharpnessChanges, because just one of the two is shown and each
// has to be understood by itself. A change to the wording belongs in both.
inline constexpr const char *kSharpnessStays =
    "  * The particle's [alpha sharpness](overtime_alpha_sharpness) stays the same over the life time of the particle. "
    "The alpha sharpness changes how sharp the image looks with values of 0 having no sharpness at all and a value of "
    "1 being the most sharp.";
inline constexpr const char *kCurvedAlphaChanges =
    "  * The particle changes it's [curved alpha](overtime_curved_alpha) over it's lifetime. This attribute can help "
    "dissolve the particle based on the alpha levels in the image. You can alter the effect more when combining with "
    "different levels of alpha sharpness.";
// The steady counterpart of kCurvedAlphaChanges, with the same closing advice on alpha sharpness;
// the two differ in their first sentence only, so keep the rest in step.
inline constexpr const char *kCurvedAlphaStays =
    "  * The particle's [curved alpha](overtime_curved_alpha) stays the same over the life time of the particle. This "
    "attribute can help dissolve the particle based on the alpha levels in the image. You can alter the effect more "
    "when combining with different levels of alpha sharpness.";

} // namespace gmr_editor::emitter_insight_text

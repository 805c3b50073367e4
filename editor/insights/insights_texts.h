// The texts of the effect, sub-effect and ribbon insights, kept as written: their links name row
// keys, so a changed word can break the link that opens a row. "%" conversions are filled by the
// rules; a "%s" of a unit is kInsightsUnit.
#pragma once

namespace gmr_editor::insight_text {

// ---- effects and sub effects ----
inline constexpr const char *kEffectHeading = "## %s - Effect Insights";
// The %s takes the item's name as a C string, so a string object has to be passed through c_str().
// As an inline constexpr in a header, the text can be included from several source files without a
// duplicate definition.
inline constexpr const char *kSubEffectHeading = "## %s - Sub Effect Insights";
// One of three alternatives for the draw order, with kOrderedByDepth and kUnordered. All three
// link the same draw_order row, so a change to that key has to be made in each of them.
inline constexpr const char *kOrderedByAge =
    "  * The effect is [ordered by age](draw_order) so particle sprites will be drawn in the order that they are "
    "spawned.";
// The space at the end leaves the bullet open for a second sentence. kGuaranteedOrder and
// kSortPasses are worded as that sentence: neither has a bullet of its own.
inline constexpr const char *kOrderedByDepth =
    "  * The effect is [ordered by depth](draw_order) so particle sprites will be drawn in depth order from the "
    "camera position. ";
// Alternative to kSortPasses. It closes its line with its own newline, so text written after it
// starts on a fresh line.
inline constexpr const char *kGuaranteedOrder =
    "Particles will also be guaranteed to be in order each frame using an insertion sort algorithm.\n";
// %i needs an int. With 5 passes it reads "use 5 sort passes each frame"; another argument type
// would make the formatting undefined.
inline constexpr const char *kSortPasses =
    "For extra performance particles will not be guaranteed to be in order each frame and use %i sort passes each "
    "frame to order particles in a more lazy way using bubble sort.\n";
// Complete in one piece, unlike the depth sentence: there is no trailing space and no newline, so
// whoever writes it has to end the line.
inline constexpr const char *kUnordered =
    "  * The effect is [unordered](draw_order) so particle sprites will be drawn by each emitter as they appear in "
    "the effect, so whilst there is an order to that it just means that no effort is made to keep particles in any "
    "order it's just as they're updated by each emitter. Whichever emitter comes first in the list will produce it's "
    "sprites first so it's like the sprites will be drawn in layers by emitter order. It's worth noting that if all "
    "your particles will be drawn using additive blending then draw order won't actually matter anyway.";
// %.0f takes a floating point length and rounds it to whole milliseconds, so 1500.4 reads as 1500.
// An integer passed here would be undefined behaviour.
inline constexpr const char *kEffectLoop =
    "  * This effect is set to [loop over](effect_loop_length) it's graph data every %.0f milliseconds.";
// One decimal is shown, so a small range such as 0.04 reads as 0.0 although it is not zero.
inline constexpr const char *kNoiseOffsetRange =
    "  * The [base noise offset range](noise_base_offset_range) is set to %.1f. This is generally used when updating "
    "the effect in your games, you can change the base noise offset each frame so that the path that particles take "
    "when using a noise algorithm will have more variation and not repeat a patter.";
// Two names are filled in, the parent emitter first and the root effect second. Both are strings,
// so swapping them still compiles and just tells the user the wrong thing.
inline constexpr const char *kSubEffect =
    "This effect is a sub effect that's contained within another emitter. That means that every particle that is "
    "spawned by the parent emitter **(%s)** will have this effect attached to it, move with the particle and spawn "
    "any other particles like any other effect. This effect has no global attributes as they only exist in the root "
    "effect **(%s)**";
// Names no graph itself, so it makes sense only after a sentence that does. The global graph
// sentences below end in a space, which lets this one follow on the same line.
inline constexpr const char *kSeveralNodes =
    "There are several nodes on the graph so click the ellipsis next to the input to access the graph and see the "
    "changes on the graph.";
// The one global graph sentence without a newline in front. The ones after it, down to
// kGlobalIntensity and the emitter depth, begin with "\n" and so can be appended whether or not
// earlier text ended its line.
inline constexpr const char *kGlobalLife =
    "  * [The global life](global_life) graph has been changed so the lifetime of all particles in the effect will "
    "be scaled by the values in this graph. ";
// The leading newline separates this bullet from whatever was written before. Without it two
// bullets would share a line and Markdown would show the second as plain words.
inline constexpr const char *kGlobalAmount =
    "\n  * [The global amount](global_amount) graph has been changed so the spawn rate of all particles in the "
    "effect (other then emitters with single spawn particles) will be scaled by the values in this graph. ";
inline constexpr const char *kGlobalVelocity =
    "\n  * [The global velocity](global_velocity) graph has been changed so the velocity of all particles in the "
    "effect will be scaled by the values in this graph. ";
// The global_noise key is also linked from kGlobalNoiseScales in the emitter insights, so both
// texts have to follow if that row is renamed.
inline constexpr const char *kGlobalNoise =
    "\n  * [The global noise](global_noise) graph has been changed so the random movement (noise and simple motion "
    "randomness) of all particles in the effect will be scaled by the values in this graph. ";
// Size, width and height share the key global_particle_size. The width and height texts open the
// same row as this one and differ from it only in their words.
inline constexpr const char *kGlobalSize =
    "\n  * [The global size](global_particle_size) graph has been changed so the size of all particles in the "
    "effect will be scaled by the values in this graph. ";
inline constexpr const char *kGlobalWidth =
    "\n  * [The global width](global_particle_size) graph has been changed so the width of all particles in the "
    "effect will be scaled by the values in this graph. ";
inline constexpr const char *kGlobalHeight =
    "\n  * [The global height](global_particle_size) graph has been changed so the height of all particles in the "
    "effect will be scaled by the values in this graph. ";
inline constexpr const char *kGlobalWeight =
    "\n  * [The global weight](global_weight) graph has been changed so the weight of all particles in the effect "
    "will be scaled by the values in this graph. ";
// Roll, pitch and yaw spin likewise share one key, global_spin. Renaming that row means editing
// three strings.
inline constexpr const char *kGlobalRollSpin =
    "\n  * [The global roll spin](global_spin) graph has been changed so the rate of spin for all particles in the "
    "effect will be scaled by the values in this graph. ";
inline constexpr const char *kGlobalPitchSpin =
    "\n  * [The global pitch spin](global_spin) graph has been changed so the rate of spin for all particles in the "
    "effect will be scaled by the values in this graph. ";
inline constexpr const char *kGlobalYawSpin =
    "\n  * [The global yaw spin](global_spin) graph has been changed so the rate of spin for all particles in the "
    "effect will be scaled by the values in this graph. ";
inline constexpr const char *kGlobalStretch =
    "\n  * [The global stretch](global_stretch) graph has been changed so the amount that particles in the effect "
    "stretch based on their speed will be scaled by the values in this graph. ";
inline constexpr const char *kOverallScale =
    "\n  * [The overal scale](global_overall_scale) graph has been changed so the size of the effect overal will be "
    "adjusted. ";
inline constexpr const char *kGlobalIntensity =
    "\n  * [The global intensity](global_intensity) graph has been changed so the intensity/transparency of all "
    "particles in the effect will be scaled by the values in this graph. ";
inline constexpr const char *kGlobalSplatter =
    "\n  * [The global splatter](global_splatter) graph has been changed so the amount of positional variance when "
    "particles spawn will be scaled by this amount. ";
// Emitter width, height and depth have a key each, unlike the particle size texts above. Copying
// one of these for another axis means changing the key as well as the words.
inline constexpr const char *kGlobalEmitterWidth =
    "\n  * [The global emitter width](global_emitter_width) graph has been changed so any emitters that have an "
    "area size in the effect, the width of that area size will be scaled by the values in this graph. ";
inline constexpr const char *kGlobalEmitterHeight =
    "\n  * [The global emitter height](global_emitter_height) graph has been changed so any emitters that have an "
    "area size in the effect, the height of that area size will be scaled by the values in this graph. ";
inline constexpr const char *kGlobalEmitterDepth =
    "\n  * [The global emitter depth](global_emitter_depth) graph has been changed so any emitters that have an "
    "area size in the effect, the depth of that area size will be scaled by the values in this graph. ";
// A Markdown heading has to begin its line. The newline in front guarantees that even after a
// sentence that left its line open, and gives a blank line after one that did not.
inline constexpr const char *kGlobalChangesHeading = "\n## Global Graph Changes";
// Three hashes put this one level below the "##" headings, so the emitter list reads as a part of
// the section before it.
inline constexpr const char *kEmittersHeading = "\n### Emitters In This Effect";
// Speaks of "the links below", so it has to be written between the heading and the list of emitter
// links.
inline constexpr const char *kEmittersHint =
    "Click the links below to hightlight where the emitter in the effect. To edit any emitter in the effect simply "
    "click it in the library list.";
// Roll, pitch and yaw depend on the relative position setting for particles that are already
// alive, which is why these three texts mention it and the translation texts do not.
inline constexpr const char *kEffectRoll =
    "\n  * [The effect roll](effect_transform_roll) graph has been changed so the roll of the effect in 3d will be "
    "adjusted. Any emitters in the effect will roll with the effect including particles if they're set to relative "
    "position under Spawn Options of the emitter.  ";
inline constexpr const char *kEffectPitch =
    "\n  * [The effect pitch](effect_transform_pitch) graph has been changed so the pitch of the effect in 3d will "
    "be adjusted. Any emitters in the effect will pitch with the effect including particles if they're set to "
    "relative position under Spawn Options of the emitter.  ";
inline constexpr const char *kEffectYaw =
    "\n  * [The effect yaw](effect_transform_yaw) graph has been changed so the yaw of the effect in 3d will be "
    "adjusted. Any emitters in the effect will yaw with the effect including particles if they're set to relative "
    "position under Spawn Options of the emitter.  ";
// The effect's transform rows use the prefix effect_transform_. An emitter's use
// emitter_transform_ and a ribbon's r_emitter_transform_, so the three sets of sentences can't
// exchange their links.
inline constexpr const char *kEffectTranslateX =
    "\n  * [The effect translation x](effect_transform_translate_x) graph has been changed so the effect will be "
    "translated along the x axis. ";
inline constexpr const char *kEffectTranslateY =
    "\n  * [The effect translation y](effect_transform_translate_y) graph has been changed so the effect will be "
    "translated along the y axis. ";
inline constexpr const char *kEffectTranslateZ =
    "\n  * [The effect translation z](effect_transform_translate_z) graph has been changed so the effect will be "
    "translated along the z axis. ";
inline constexpr const char *kTransformChangesHeading = "\n## Effect Transform Changes";
// The window's text for no selection or a folder.
inline constexpr const char *kNoSelection =
    "The insights tab is where you can get an overview about how an effect or emitter is setup. Click on an effect "
    "or emitter in the library and the insights will show up here.";

// ---- ribbon emitters ----
inline constexpr const char *kRibbonHeading = "## %s - Ribbon Insights";
// Has no conversions and closes with a newline, so it stands as a paragraph of its own above the
// ribbon sentences.
inline constexpr const char *kRibbonIntro =
    "Ribbons take the nodes of a path and use a compute shader to construct a strip of geometry. The shape of the "
    "ribbon is driven by the path you define, the segment count and the chosen ribbon generation type.\n";
// Ribbon links carry "r_" before the row key: r_emission_type here, emission_type for a particle
// emitter. A sentence copied from the emitter insights would open the wrong row, or none, until
// its keys get the prefix.
inline constexpr const char *kRibbonPathType =
    "This ribbon uses [emission type](r_emission_type) Path so the ribbon is generated along a path that you can "
    "define under Path Settings. Path is the only supported emission type for ribbons.";
inline constexpr const char *kRibbonPathReversed =
    "  * The path is [reversed](r_path_reverse_direction) when created. This means that traversing the path and the "
    "order in which ribbon segments are emitted is reversed so graphs like [uv offset](r_overtime_uv_offset_y) and "
    "[clip offset](r_overtime_clip_offset) will operate in reverse.";
// The three numbers are x, y and z in that order, so an offset of 1, 0.5 and -2 reads "1.00, 0.50,
// -2.00". The path_tools link is the exception to the "r_" prefix.
inline constexpr const char *kRibbonPathOffset =
    "  * The [offset](r_path_offset) of the path is set to %.2f, %.2f, %.2f. You can right click on any node on the "
    "path (with [path tools](path_tools) active) and set the offset to that node. The offset sets the origin of the "
    "path.";
// The emitter insights hold their own constant of this name, with the same words, in a private
// namespace. The two don't clash, and an edit to one does not reach the other.
inline constexpr const char *kPathRotationHeading = "\n### Path Rotation";
inline constexpr const char *kRibbonPathRotation =
    "  * The path is rotated within a range set by the [path rotation range](r_path_rotation_range) value. Paths are "
    "rotated within a cone around the [pitch and yaw](r_path_rotation_pitch_yaw) values.";
// Narrows the rotation described by kRibbonPathRotation, so it needs that sentence before it to
// make sense.
inline constexpr const char *kRibbonPathYawOnly =
    "  * [Rotation Range on Y Axis Only](r_path_rotation_range_type) is checked so the path will only be rotated "
    "around the y-axis only.";
inline constexpr const char *kRibbonOptionsHeading = "\n## Ribbon Options";
// %u needs an unsigned int. A count of 64 reads "uses 64 segments".
inline constexpr const char *kRibbonSegments =
    "  * The ribbon uses %u [segments](r_segment_count). Higher segment counts give a smoother ribbon at the cost of "
    "more geometry being generated.";
// The three generation type texts exclude each other, since each states a different value of the
// same r_ribbon_generation_type row. A further generation type would need a sentence of its own.
inline constexpr const char *kRibbonFaceCamera =
    "  * The [ribbon generation type](r_ribbon_generation_type) is set to **Always Face Camera** so the ribbon's "
    "width axis is always rotated to face the camera.";
// The link words are split over two literals, which the compiler joins with nothing in between.
// The space before the closing quote is therefore part of the text: without it the link would read
// "fixed anglenormal".
inline constexpr const char *kRibbonFixedAngle =
    "  * The [ribbon generation type](r_ribbon_generation_type) is set to **Fixed Angle** so the ribbon's width is "
    "oriented along a fixed normal that you can specify with the [fixed angle "
    "normal](r_overtime_fixed_angle_normal). The angle of the ribbon along its length can be modified using the "
    "[overtime fixed angle](r_overtime_fixed_angle) graph.";
inline constexpr const char *kRibbonFrenet =
    "  * The [ribbon generation type](r_ribbon_generation_type) is set to **Frenet-Serret Frame** so the ribbon's "
    "orientation is computed from the curvature of the path. This produces ribbons that twist naturally as the path "
    "bends in 3d space.";
inline constexpr const char *kRibbonLoop =
    "  * This ribbon is set to [loop over](r_loop_length) it's graph data every %.0f milliseconds.";
inline constexpr const char *kRibbonRelative =
    "  * The ribbon will stay [relative](r_relative_position) to the emitter as it changes position so the ribbon "
    "moves with the emitter.";
// Has no bullet, unlike the loop and relative texts, so in Markdown it needs a blank line before
// it to stand apart from a list above.
inline constexpr const char *kRibbonDelay =
    "Ribbons will [delay their spawning](r_delay_spawning) by %.0f milliseconds from the time that the ribbon "
    "emitter is created.";
// %i needs an int. The trailing space lets kRibbonSingleVariation or one of the two loop sentences
// continue the paragraph.
inline constexpr const char *kRibbonSingle =
    "Rather than spawn ribbons every frame continuously according to the [spawn rate](r_base_amount), this emitter "
    "will spawn %i ribbons(s) immediately in the first frame only. The [amount to spawn](r_spawn_amount) is set "
    "here. ";
// Optional middle sentence. Its newline moves the loop sentence after it to the next line; when it
// is left out, the loop sentence follows kRibbonSingle directly.
inline constexpr const char *kRibbonSingleVariation =
    "This spawn amount will also vary each instance of the effect by %i set using [spawn amount "
    "variation](r_spawn_amount_variation).\n";
// For a limit above zero. A limit of 0 needs kRibbonSingleForever instead, because "0 time(s)"
// would say the opposite of what the setting does.
inline constexpr const char *kRibbonSingleLoops =
    "The particles will loop over their graphs %i time(s) as set using [single loop amount](r_single_shot_limit), "
    "after which they will expire.";
inline constexpr const char *kRibbonSingleForever =
    "Because the [single loop amount](r_single_shot_limit) is set to 0, the particles will not expire and will loop "
    "over their graphs forever until you restart or remove the effect.";
// The %s needs a real string. A ribbon without an image has to be given an empty one, as a null
// pointer is not valid for this conversion.
inline constexpr const char *kRibbonImage = "The [image](r_image) being used to draw this ribbon is %s. ";
// Deliberately unfinished: it has no full stop and is completed by kRibbonAnimates or
// kRibbonStatic. The %.0f expects the frame count as a floating point value, so 16.0 reads as 16.
inline constexpr const char *kRibbonFrames = "This image has %.0f frames of animation";
// Begins with a space because it continues the sentence of kRibbonFrames. The reverse and play
// once texts begin the same way and can follow in turn.
inline constexpr const char *kRibbonAnimates =
    " and is set to [animate](r_animation_options) over all the frames at %.0f frames per second.";
inline constexpr const char *kRibbonReverse = " This animation will run in [reverse](r_animation_options).";
inline constexpr const char *kRibbonPlayOnce = " Once the animation reaches the end of the frames then it will stop animating.";
// The other ending for kRibbonFrames. Its "but" contrasts with the frames just counted, so it
// can't stand alone.
inline constexpr const char *kRibbonStatic =
    " but does not [animate](r_animation_options), it will just be a static frame set by the [start "
    "frame](r_animation_options).";
// Fits after either ending, since a random start frame matters both to an animated and to a static
// image.
inline constexpr const char *kRibbonRandomStart =
    " Note that [random start frame](r_animation_options) is set so a random image from the animation frames will "
    "be picked for each particle that is spawned.";
// One sentence covers width, height and depth, so a change in one of the graphs is enough for it
// to apply and all three links are still given.
inline constexpr const char *kRibbonAreaVaries =
    "The size of the area that the ribbon is generated within changes over the lifetime of the effect. See the "
    "[emitter width](r_property_emitter_width), [emitter height](r_property_emitter_height) and [emitter "
    "depth](r_property_emitter_depth) graphs.";
inline constexpr const char *kRibbonSplatter =
    "[Splatter](r_property_splatter) is used to add an extra random offset to the spawn position of each ribbon "
    "segment.";
inline constexpr const char *kRibbonRotation =
    "The ribbon emitter uses the rotation graphs [pitch](r_emitter_transform_pitch), [yaw](r_emitter_transform_yaw) "
    "and [roll](r_emitter_transform_roll) to rotate the emitter so the ribbon is generated with that rotation "
    "applied.";
inline constexpr const char *kRibbonTranslate =
    "The translate graphs [x](r_emitter_transform_translate_x), [y](r_emitter_transform_translate_y) and "
    "[z](r_emitter_transform_translate_z) are used to move the ribbon emitter over time.";
inline constexpr const char *kRibbonAttributesHeading = "\n## Ribbon Attributes Overtime";
inline constexpr const char *kRibbonBehaviourHeading = "\n## Ribbon Behaviour";
// Has no newline in front, unlike kSpawnRateHeading. Its twin in the emitter insights is written
// straight after the behaviour heading, where an extra blank line is not needed.
inline constexpr const char *kParticleLifetimeHeading = "### Particle Lifetime";
// Left open with a space. kRibbonLifeVariation or kRibbonBaseLife supplies the rest and ends the
// line, so one of them has to follow.
inline constexpr const char *kRibbonExpires = "  * Particles spawned by this ribbon will expire after %.0f milliseconds ";
inline constexpr const char *kRibbonLifeVariation =
    "with a variation of %.0f millisecs as defined on the [base life](r_base_lifetime) and [variation "
    "life](r_variation_life) graphs.\n";
inline constexpr const char *kRibbonBaseLife = "as defined on the [base life](r_base_lifetime) graph.\n";
// Used for a lifetime that changes, where a single number would mislead. It leaves its line open
// for kRibbonLifeVaries; without that sentence a newline has to be written instead.
inline constexpr const char *kRibbonLifeChanges =
    "  * The [base lifetime](r_base_lifetime) of the particles spawned by this ribbon changes over the lifetime of "
    "the effect. ";
inline constexpr const char *kRibbonLifeVaries =
    "The lifetime of the particles also varies based on the [variation life](r_variation_life) graph. \n";
inline constexpr const char *kSpawnRateHeading = "\n### Spawn Rate";
inline constexpr const char *kRibbonSpawnsOnce =
    "  * This ribbon is set to [spawn](r_single) all of its particles in one go as specified under spawn options.";
// First half of a sentence, finished by kRibbonRateChanges or kRibbonRate.
inline constexpr const char *kRibbonSpawnsContinuously = "  * This ribbon will continuously spawn particles ";
inline constexpr const char *kRibbonRateChanges =
    "and the rate is changed over the lifetime of the ribbon as set on the [spawn rate](r_base_amount) graph. ";
// The rate is rounded to a whole number, so 0.4 particles per second reads as 0.
inline constexpr const char *kRibbonRate =
    "at a rate of %.0f particles per second as set on the [spawn rate](r_base_amount) graph. ";
inline constexpr const char *kRibbonRateVaries = "The spawn rate will also [vary](r_variation_amount). \n";
inline constexpr const char *kRibbonWidthHeading = "\n### Ribbon Width";
inline constexpr const char *kRibbonWidthChanges =
    "  * The [base width](r_base_ribbon_width) of the ribbon changes over the lifetime of the emitter.";
inline constexpr const char *kRibbonWidth = "  * The [base width](r_base_ribbon_width) of the ribbon is %.2f.";
inline constexpr const char *kRibbonWidthVariation =
    "  * The [width variation](r_variation_ribbon_width) is used so each ribbon segment's base width varies on "
    "spawn.";
inline constexpr const char *kRibbonWidthOvertime =
    "  * The [width overtime](r_overtime_width) graph scales the ribbon width over the lifetime of each ribbon.";
// Shrinking and growing link the same row and contradict each other, so they are alternatives. A
// steady scale is described by neither.
inline constexpr const char *kRibbonShrinks =
    "  * The [overall ribbon scale](r_overtime_ribbon_scale) is set to shrink the ribbon over it's lifetime.";
inline constexpr const char *kRibbonGrows =
    "  * The [overall ribbon scale](r_overtime_ribbon_scale) is set to grow the ribbon over it's lifetime.";
// This key is r_width_overlength, while the other length graphs below use r_overlength_ as a
// prefix. A search for that prefix does not find this row.
inline constexpr const char *kRibbonWidthOverLength =
    "  * The [width over length](r_width_overlength) graph changes the ribbon's width along its length, allowing "
    "tapered or bulging ribbon shapes.";
inline constexpr const char *kRibbonColorHeading = "\n### Ribbon Color";
inline constexpr const char *kRibbonRandomColor =
    "  * The ribbon picks a [random color](r_random_color) from the [color ramp](r_overtime_color) when spawned.";
inline constexpr const char *kRibbonChangesColor =
    "  * The ribbon [changes color](r_overtime_color) over its lifetime according to the [gradient "
    "mapper](r_overtime_gradient_mapper) graph.";
inline constexpr const char *kRibbonSameColor =
    "  * The ribbon [stays the same color](r_overtime_color) for the duration of its lifetime.";
inline constexpr const char *kRibbonBlendChanges =
    "  * The ribbon changes its [blendfactor](r_overtime_blendfactor) from additive to alpha blended over the course "
    "of it's lifetime.";
// Paired with kRibbonAlphaBlended for a blendfactor that stays put. "Closer to" implies a split
// halfway, which is 0.5 in the emitter insights.
inline constexpr const char *kRibbonAdditive =
    "  * The ribbon's [blendfactor](r_overtime_blendfactor) is closer to 0 meaning it will have an additive blend.";
inline constexpr const char *kRibbonAlphaBlended =
    "  * The ribbon's [blendfactor](r_overtime_blendfactor) is closer to 1 meaning it will be more alpha blended.";
// First of five heat response texts: rising, falling, steady above 1, steady below 1 and steady at
// 1. The first two look at the direction of the graph and the last three at its value, so a graph
// should be matched to one of them.
inline constexpr const char *kRibbonHeatRises =
    "  * The ribbon's [heat response](r_overtime_heat_response) rises over its lifetime. The heat response graph is "
    "multiplied into the [color ramp](r_overtime_color)'s RGB at plot time, so values above 1 push the ramp colour "
    "into HDR for a hotter, more intense look while values below 1 dim it. Because the boost is baked into the ramp "
    "the fragment shader pays no extra cost.";
inline constexpr const char *kRibbonHeatFalls =
    "  * The ribbon's [heat response](r_overtime_heat_response) falls over its lifetime. The heat response graph is "
    "multiplied into the [color ramp](r_overtime_color)'s RGB at plot time, so the ribbon starts hotter and cools "
    "along its lifetime. Because the boost is baked into the ramp the fragment shader pays no extra cost.";
inline constexpr const char *kRibbonHeatAbove =
    "  * The ribbon's [heat response](r_overtime_heat_response) stays above 1 across its lifetime, boosting the "
    "[color ramp](r_overtime_color) into HDR for a hotter, more intense look. The heat response value is multiplied "
    "into the ramp's RGB at plot time so the fragment shader does no extra work to apply it.";
inline constexpr const char *kRibbonHeatBelow =
    "  * The ribbon's [heat response](r_overtime_heat_response) stays below 1 across its lifetime, dimming the "
    "[color ramp](r_overtime_color). The heat response value is multiplied into the ramp's RGB at plot time so the "
    "fragment shader does no extra work to apply it.";
// The neutral case: multiplying the ramp by 1 leaves its colours as they are, so the text explains
// what other values would do.
inline constexpr const char *kRibbonHeatOne =
    "  * The ribbon's [heat response](r_overtime_heat_response) sits at 1 across its lifetime so the [color "
    "ramp](r_overtime_color) is rendered as authored. The heat response graph is multiplied into the ramp's RGB at "
    "plot time so you can set it above 1 to push pixels into HDR for a hotter glow, or below 1 to cool them down "
    "without any fragment shader cost.";
inline constexpr const char *kRibbonIntensityChanges =
    "  * The ribbon changes its [intensity](r_overtime_intensity) over its lifetime. Intensity controls how "
    "transparent the ribbon is where 0 is transparent and higher numbers are more opaque. Values can go above 1 to "
    "render the ribbon more intensely.";
inline constexpr const char *kRibbonIntensitySame =
    "  * The ribbon's [intensity](r_overtime_intensity) stays the same over its lifetime.";
inline constexpr const char *kRibbonSharpnessChanges =
    "  * The ribbon changes its [alpha sharpness](r_overtime_alpha_sharpness) over its lifetime. Alpha sharpness "
    "changes how sharp the texture looks where 0 is no sharpness and 1 is the most sharp.";
inline constexpr const char *kRibbonSharpnessSame =
    "  * The ribbon maintains the same [alpha sharpness](r_overtime_alpha_sharpness) over its lifetime. Alpha "
    "sharpness changes how sharp the texture looks where 0 is no sharpness and 1 is the most sharp.";
inline constexpr const char *kRibbonCurvedChanges =
    "  * The ribbon changes its [curved alpha](r_overtime_curved_alpha) over its lifetime. Combined with alpha "
    "sharpness this can dissolve the ribbon based on the alpha levels in the texture.";
inline constexpr const char *kRibbonCurvedSame =
    "  * The ribbon maintains its [curved alpha](r_overtime_curved_alpha) over its lifetime. Combined with alpha "
    "sharpness this can dissolve the ribbon based on the alpha levels in the texture.";
// Has no opposite sentence, so a ribbon that follows the global hue gets no line about it.
inline constexpr const char *kRibbonExcludedHue =
    "  * The ribbon is [excluded from the global hue](r_exclude_from_global_hue) so global hue changes on the parent "
    "effect won't affect it.";
inline constexpr const char *kRibbonUvHeading = "\n### Ribbon UV Animation";
inline constexpr const char *kRibbonUvScroll =
    "  * The ribbon scrolls its texture along the length of the ribbon using the [UV offset "
    "y](r_overtime_uv_offset_y) graph.";
inline constexpr const char *kRibbonUvScale =
    "  * The ribbon scales its texture along the y axis using the [UV scale y](r_overtime_uv_scale_y) graph.";
inline constexpr const char *kOverLengthHeading = "\n### Changes Over Length";
inline constexpr const char *kRibbonIntensityOverLength =
    "  * The [intensity over length](r_overlength_intensity) graph scales the ribbon's intensity along its length so "
    "the ribbon can fade in or out from one end to the other.";
inline constexpr const char *kRibbonSharpnessOverLength =
    "  * The [alpha sharpness over length](r_overlength_alpha_sharpness) graph changes the alpha sharpness along the "
    "ribbon's length.";
inline constexpr const char *kRibbonCurvedOverLength =
    "  * The [curved alpha over length](r_overlength_curved_alpha) graph changes the curved alpha along the ribbon's "
    "length.";
inline constexpr const char *kRibbonGradientOverLength =
    "  * The [gradient map over length](r_overlength_gradient_map) graph remaps the ribbon's color along its length.";
// Offset and size work together: this graph moves the drawn section along the path, and the one in
// kRibbonClipSize sets how long that section is.
inline constexpr const char *kRibbonClipOffset =
    "  * The [clip offset](r_overtime_clip_offset) graph slides the drawn section along the path over the ribbon's "
    "lifetime.";
inline constexpr const char *kRibbonClipSize =
    "  * The [clip size](r_overtime_clip_size) graph sets how much of the path length is drawn, with the ribbon's "
    "geometry packed into that section.";

} // namespace gmr_editor::insight_text

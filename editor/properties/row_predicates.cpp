// The emitter and ribbon rows' visibility predicates. Each is one or two reads of a record the
// library already holds, so the tables can ask them for every row of every frame.

#include "editor/properties/row_predicates.h"

#include "editor/shell/editor.h"

namespace gmr_editor {

namespace {

// Read through the library's accessors, which answer null for an item without the record; such
// an item shows none of the rows the record decides.
const gmr_emitter_properties *Emission(const gmr_effect_descriptor *emitter) { return gmr_GetEmitterProperties(emitter); }

// True when the item's emission type equals one of the listed values. An item without the record
// answers false, so a caller that negates the result must test for the record itself, as
// EmissionIsNone does.
bool EmissionIs(const gmr_effect_descriptor *emitter, std::initializer_list<uint32_t> types)
{
    const gmr_emitter_properties *properties = Emission(emitter);
    if (!properties) return false;
    for (uint32_t type : types)
        if (properties->emission_type == type) return true;
    return false;
}

// Not the plain negation of EmissionIs: an item without an emission record answers false to both.
// Without the first test a lost record would count as "none of these types" and switch the rows
// on.
bool EmissionIsNone(const gmr_effect_descriptor *emitter, std::initializer_list<uint32_t> types)
{
    return Emission(emitter) && !EmissionIs(emitter, types);
}

// Reads the item directly, so the pointer must not be null. The path predicates test it first; the
// others ask for the emission record before they get here.
bool IsRibbon(const gmr_effect_descriptor *emitter) { return emitter->type == gmr_descriptor_ribbon_emitter; }
bool IsParticleEmitter(const gmr_effect_descriptor *emitter) { return emitter->type == gmr_descriptor_particle_emitter; }

bool HasItemPath(const gmr_effect_descriptor *emitter) { return gmr_GetEmitterPath(emitter) != nullptr; }

// The low two bits of the sprite record's flags; none without the record.
bool BillboardIs(const gmr_effect_descriptor *emitter, uint32_t first, uint32_t second)
{
    const gmr_emitter_sprite_properties *sprite = gmr_GetEmitterSpriteProperties(emitter);
    if (!sprite) return false;
    // The mask keeps values 0 to 3, the range of BillboardOption, so higher flag bits do not
    // disturb the comparison: flags of 6 give option 2.
    const uint32_t option = sprite->sprite_flags & 3u;
    // A caller interested in a single option passes it twice, as IsNotFreeAlign does.
    return option == first || option == second;
}

} // namespace

// Asks the editor's selection and ignores both item arguments; a null editor answers false.
bool IsEmitterOrRibbonSelected(Editor *editor, gmr_effect_descriptor *, gmr_effect_descriptor *, uint64_t)
{
    return editor && (editor->HasValidSelectedEmitter() || editor->HasValidSelectedRibbon());
}

//-----------------------------------------------------------------------------
// Paths
//-----------------------------------------------------------------------------

bool IsEmitterWithPath(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    // The null test must come first, since the type test reads the item. Path emission alone is
    // not enough: without a path on the item the answer is still false.
    return emitter && IsParticleEmitter(emitter) && EmissionIs(emitter, {gmr_emission_path}) && HasItemPath(emitter);
}

// The ribbon counterpart of IsEmitterWithPath; the type tests exclude each other, so at most one
// of the two holds for an item.
bool IsRibbonWithPathEmission(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return emitter && IsRibbon(emitter) && EmissionIs(emitter, {gmr_emission_path}) && HasItemPath(emitter);
}

// A ribbon keeps its path rows whatever it emits from: its path also shapes the ribbon.
bool HasPath(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    // A ribbon with line emission and a path passes, while a particle emitter with line emission
    // fails even if it holds a path.
    return emitter && (IsRibbon(emitter) || EmissionIs(emitter, {gmr_emission_path})) && HasItemPath(emitter);
}

//-----------------------------------------------------------------------------
// Emission types
//-----------------------------------------------------------------------------

bool HasEmissionArea(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    // The list names the exceptions, so an emission type missing from it, including one added
    // later, shows these rows.
    return EmissionIsNone(emitter, {gmr_emission_point, gmr_emission_other_emitter, gmr_emission_spawn_on_ribbon});
}

// Differs from HasEmissionArea in two types: a line has an area but no size here, and spawning on
// a ribbon has a size but no area.
bool HasEmitterSize(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return EmissionIsNone(emitter, {gmr_emission_point, gmr_emission_line, gmr_emission_other_emitter});
}

bool IsFillableEmissionType(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return EmissionIs(emitter, {gmr_emission_area, gmr_emission_ellipse, gmr_emission_cylinder});
}

// Only the area type can pass, and only with its fill flag clear; an ellipse or cylinder answers
// false whatever the flag says.
bool IsOpenEndedArea(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return EmissionIs(emitter, {gmr_emission_area}) && !(emitter->state_flags & gmr_state_fill_area);
}

// A trajectory emitter moves its particles along the line or path, so there is no grid to place
// them on; a filled cylinder has no surface grid either.
bool CanSpawnOnGrid(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    // These exclusions come before the type tests, so a line emitter with the trajectory flag set
    // is refused here although its type is accepted below. The record test comes first because the
    // other two read the item.
    if (!Emission(emitter) || IsRibbon(emitter) || (emitter->emitter_state_flags & gmr_emitter_state_path_trajectory))
        return false;
    if (EmissionIs(emitter, {gmr_emission_area, gmr_emission_line, gmr_emission_path})) return true;
    // The fill flag matters for the cylinder alone: a filled area has already returned true above.
    // Point, ellipse and icosphere emission end here with false.
    return EmissionIs(emitter, {gmr_emission_cylinder}) && !(emitter->state_flags & gmr_state_fill_area);
}

// The flag counts only while the item can use a grid, so one still set on an ellipse emitter
// answers false. CanSpawnOnGrid also guards the flag read, as it returns false for an item without
// the record.
bool IsSpawningOnGrid(Editor *editor, gmr_effect_descriptor *effect, gmr_effect_descriptor *emitter, uint64_t reserved)
{
    return CanSpawnOnGrid(editor, effect, emitter, reserved) && (emitter->state_flags & gmr_state_spawn_on_grid);
}

bool IsIcosphere(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return EmissionIs(emitter, {gmr_emission_icosphere});
}

bool IsEllipseOrCylinder(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return EmissionIs(emitter, {gmr_emission_ellipse, gmr_emission_cylinder});
}

bool IsLineEmitter(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return EmissionIs(emitter, {gmr_emission_line});
}

// Unlike IsLineEmitter, this refuses ribbons: a ribbon with line emission passes that test and
// fails this one.
bool IsLineOrPathEmitter(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return EmissionIs(emitter, {gmr_emission_line, gmr_emission_path}) && !IsRibbon(emitter);
}

bool HasEmissionDirection(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    // Both tests are needed: the record exists on ribbons too, and they must not pass.
    return EmissionIsNone(emitter, {gmr_emission_point}) && IsParticleEmitter(emitter);
}

bool UsesSpawnRatio(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return EmissionIsNone(emitter, {gmr_emission_point, gmr_emission_path}) && !IsRibbon(emitter);
}

bool IsOtherEmitterType(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return EmissionIs(emitter, {gmr_emission_other_emitter});
}

bool IsSpawnOnRibbonType(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return EmissionIs(emitter, {gmr_emission_spawn_on_ribbon});
}

// Holds exactly when IsOtherEmitterType or IsSpawnOnRibbonType does; a type added to this list
// needs its own look at both.
bool IsSpawnedFromEmitter(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    return EmissionIs(emitter, {gmr_emission_other_emitter, gmr_emission_spawn_on_ribbon});
}

//-----------------------------------------------------------------------------
// Billboarding and ribbon generation
//-----------------------------------------------------------------------------

bool IsCameraAligned(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    // Options 0 and 2, so a sprite record with no flags set counts as camera aligned.
    return BillboardIs(emitter, billboard_align_to_camera, billboard_align_to_camera_and_vector);
}

bool IsFreeAligned(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    // Options 1 and 3, the complement of IsCameraAligned: with a sprite record exactly one of the
    // two holds, without it neither does.
    return BillboardIs(emitter, billboard_free_align, billboard_align_to_vector);
}

bool IsNotFreeAlign(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    // The record is tested separately because BillboardIs answers false without one, which the
    // negation would turn into true. Option 3 passes both this and IsFreeAligned.
    return gmr_GetEmitterSpriteProperties(emitter) && !BillboardIs(emitter, billboard_free_align, billboard_free_align);
}

bool HasFixedAngleGeneration(Editor *, gmr_effect_descriptor *, gmr_effect_descriptor *emitter, uint64_t)
{
    const gmr_ribbon_emitter_properties *ribbon = gmr_GetRibbonEmitterProperties(emitter);
    return ribbon && ribbon->ribbon_shader_type == kRibbonFixedAngleGeneration;
}

} // namespace gmr_editor

// Links to properties by key: the table of reasons a group, section or row can be hidden, opening
// a row by its key (or by an alternative data key), and the links to one parameter of a force.

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <xxhash.h>

#include "editor/shell/editor.h"
#include "editor/shell/layout.h"
#include "editor/properties/properties_window.h"
#include "editor_icons.h"

namespace gmr_editor {

namespace {

// Turns a key from a link into the highlight that the Properties window then pulses, or into a
// notification that says why the property is hidden. BuildPropertyReasons fills the texts those
// notifications read, and RegisterPropertyLinkAliases copies entries out of property_key_map, so
// that map has to be filled first. OpenForceLink takes a text link apart and passes the pieces to
// OpenPropertyByKey, which finds the entry, checks group, section and row from the outside in, and
// sets highlighted_property.
struct ReasonEntry {
    // The slot in property_reasons, which need not be the position in this list. It must stay
    // below kPropertyReasonCount.
    uint32_t index;
    const char *reason;
    // The key of a property to change so that the reason no longer holds. It is used for hidden
    // rows, and an empty one reaches the notification as null.
    const char *fixing_key;
};

// Entries 30 and 36 to 39 stay empty.
constexpr ReasonEntry kReasons[] = {
    {.index = property_reason_none, .reason = "N/A, if you're seeing this then something is wrong!", .fixing_key = ""},
    {.index = property_reason_no_effect,
     .reason = "you must select an effect in the library list first. If there is no library loaded then you can load "
               "one by going File > Load Library or add a new effect to the library by going to Edit > Add Effect to "
               "library->",
     .fixing_key = ""},
    {.index = property_reason_no_emitter,
     .reason = "you must select an emitter in the library list first. Emitters are contained within effects which you "
               "can access by clicking the tree view of each effect in the library->",
     .fixing_key = ""},
    {.index = property_reason_no_emitter_path,
     .reason = "you must select an emitter with a path for it's emission type in the library list first.",
     .fixing_key = ""},
    {.index = property_reason_no_ribbon,
     .reason = "you must select a ribbon in the library list first. Ribbons are contained within effects which you "
               "can access by clicking the tree view of each effect in the library.",
     .fixing_key = ""},
    {.index = property_reason_no_ribbon_path,
     .reason = "you must select a ribbon with a path defined in the library list first.",
     .fixing_key = ""},
    {.index = property_reason_no_emitter_size,
     .reason = "the emitter must be an emission type of Area, Ellipse, Cylinder or Icosphere.",
     .fixing_key = "emission_type"},
    {.index = property_reason_no_open_ends,
     .reason = "the emitter must be an emission type of Area or Cylinder to have open ends.",
     .fixing_key = "emission_type"},
    {.index = property_reason_not_fillable,
     .reason = "the emitter must be an emission type that can be filled such as Area, Ellipse, Cylinder or Icosphere.",
     .fixing_key = "emission_type"},
    {.index = property_reason_no_grid_spawning,
     .reason = "the emitter must be an emission type that can spawn particles on a grid such as Area, Ellipse (2d "
               "effects), Line or Cylinder.",
     .fixing_key = "emission_type"},
    {.index = property_reason_not_on_grid,
     .reason = "the emitter must have the Spawn on Grid option set.",
     .fixing_key = "spawn_on_grid"},
    {.index = property_reason_not_icosphere,
     .reason = "the emitter must be an Ico Sphere emission type.",
     .fixing_key = "emission_type"},
    {.index = property_reason_not_ellipse_or_cylinder,
     .reason = "the emitter must have an Ellipsoid or Cylinder emission type.",
     .fixing_key = "emission_type"},
    {.index = property_reason_not_line,
     .reason = "the emitter must be a Line emission type.",
     .fixing_key = "emission_type"},
    {.index = property_reason_not_line_or_path,
     .reason = "the emitter must be a Line or Path emission type.",
     .fixing_key = "emission_type"},
    {.index = property_reason_point_emission,
     .reason = "this emitter must not be a Point emission type.",
     .fixing_key = "emission_type"},
    {.index = property_reason_point_emission_spare,
     .reason = "this emitter must not be a Point emission type.",
     .fixing_key = "emission_type"},
    {.index = property_reason_not_in_use, .reason = "Not in use.", .fixing_key = ""},
    {.index = property_reason_not_camera_aligned,
     .reason = "the emitter must have Align to Camera or Align to Camera and Vector set under the Particle Rotation "
               "and Alignment properties.",
     .fixing_key = "billboarding"},
    {.index = property_reason_not_free_aligned,
     .reason = "the emitter must have Free Align or Align to Vector set under the Particle Rotation and Alignment "
               "properties. ",
     .fixing_key = "billboarding"},
    {.index = property_reason_free_aligned,
     .reason = "the emitter must have Align to Camera or Align to Camera and Vector set under the Particle Rotation "
               "and Alignment properties.",
     .fixing_key = "billboarding"},
    {.index = property_reason_not_single,
     .reason = "the emitter must have Single checked under Spawn Options",
     .fixing_key = "single"},
    {.index = property_reason_not_path_emission,
     .reason = "The emitter must have the emission type set to path.",
     .fixing_key = ""},
    {.index = property_reason_not_arc_extrusion,
     .reason = "the path must have the arc extrusion option set.",
     .fixing_key = "path_extrusion_type"},
    {.index = property_reason_not_linear_extrusion,
     .reason = "the path must have the linear extrusion option set.",
     .fixing_key = "path_extrusion_type"},
    {.index = property_reason_no_path_rotation_range,
     .reason = "the path rotation range must have a value greater than 0.",
     .fixing_key = "path_rotation_range"},
    {.index = property_reason_no_path_rotation_cycle,
     .reason = "the emitter emission type options must not have the spawn on grid set, or if it is set then it must "
               "have the spawn randomly on grid option set.",
     .fixing_key = "spawn_on_grid"},
    {.index = property_reason_not_other_emitter,
     .reason = "the emitter emission type must be Other Emitter.",
     .fixing_key = "emission_type"},
    {.index = property_reason_not_spawn_on_ribbon,
     .reason = "the emitter emission type must be Spawn on Ribbon",
     .fixing_key = "emission_type"},
    {.index = property_reason_not_fixed_angle,
     .reason = "the ribbon generation type must be set to Fixed Angle",
     .fixing_key = "r_ribbon_generation_type"},
    {.index = property_reason_not_sinusoidal_ramp,
     .reason = "the color ramp must have Use Sinusoidal Color Ramp Generation checked.",
     .fixing_key = "sinusoidal_generation"},
    {.index = property_reason_not_path_trajectory,
     .reason = "the emitter must be using emission type Path and have the 'Use Path as Trajectory' option checked.",
     .fixing_key = "emission_type"},
    {.index = property_reason_path_trajectory,
     .reason = "the emitter must NOT be using emission type Path or Line and have the 'Use Path as Trajectory' option "
               "checked.",
     .fixing_key = "emission_type"},
    {.index = property_reason_edge_traversal_or_trajectory,
     .reason = "the emitter must NOT be using Edge Traversal or Use Path as Trajectory.",
     .fixing_key = "emission_type"},
    {.index = property_reason_no_noise_algorithm,
     .reason = "the emitter must have a noise algorithm other than None selected.",
     .fixing_key = "r_noise_algorithm"},
    {.index = property_reason_no_path_morph,
     .reason = "the ribbon must have Enable Path Morphing checked under Path Settings.",
     .fixing_key = "r_path_morph"},
    {.index = property_reason_no_ribbon_noise,
     .reason = "the ribbon must have Enable Noise checked under Ribbon Noise.",
     .fixing_key = "r_noise_enable"},
    {.index = property_reason_no_ribbon_lag,
     .reason = "the ribbon must have Enable Lag checked under Ribbon Lag.",
     .fixing_key = "r_lag_enable"},
    {.index = property_reason_not_relative_ribbon,
     .reason = "the ribbon must have Relative Position checked under Ribbon Options.",
     .fixing_key = "r_relative_position"},
};

// Data keys that links use for a property whose row has another key.
struct LinkAlias {
    // Must differ from the real row keys, because OpenPropertyByKey looks in property_key_map
    // first and would not get as far as the alias.
    const char *alias;
    const char *row_key;
};
// Several aliases may lead to one row: base_width, base_height and base_depth all open base_size.
constexpr LinkAlias kLinkAliases[] = {
    {"base_width", "base_size"},           {"base_height", "base_size"},
    {"base_depth", "base_size"},           {"draw_order_by_age", "draw_order"},
    {"draw_order_by_depth", "draw_order"}, {"guaranteed_draw_order", "draw_order"},
};

// The seed of 0 has to match the hashes stored in the key maps and the one RunPropertySearch
// compares with. `key` must not be null.
uint64_t KeyHash(const char *key) { return XXH64(key, strlen(key), 0); }

const PropertyReason *ReasonAt(const Editor &editor, uint32_t index)
{
    // An index outside the table gives null, which also covers a table that is still empty. The
    // pointer refers into property_reasons, so it holds until that list is resized.
    return index < editor.property_reasons.size() ? &editor.property_reasons[index] : nullptr;
}
const char *ReasonTextAt(const Editor &editor, uint32_t index)
{
    const PropertyReason *reason = ReasonAt(editor, index);
    // A missing reason becomes an empty text, so the %s of the notification formats has a string
    // to print.
    return reason ? reason->reason.c_str() : "";
}

} // namespace

void Editor::BuildPropertyReasons()
{
    // When storage for the table can't be had, no text is written; the functions that read a
    // reason check its index against the table's size.
    if (!property_reasons.reserve(kPropertyReasonCount) || !property_reasons.resize(kPropertyReasonCount)) return;
    // Clears the slots that no entry of kReasons names, so they read as empty texts and not as
    // whatever the memory held.
    memset((void *)property_reasons.data, 0, sizeof(PropertyReason) * kPropertyReasonCount);
    for (const ReasonEntry &text : kReasons) {
        PropertyReason &reason = property_reasons[text.index];
        reason.reason.set(text.reason);
        reason.fixing_key.set(text.fixing_key);
    }
}

void Editor::RegisterPropertyLinkAliases()
{
    // The row's entry is copied unchanged under the alias's hash, so its key_hash is the one
    // stored for the row and not that of the alias. The copy doesn't follow later changes to
    // property_key_map, and an alias whose row isn't in the map is left out.
    for (const LinkAlias &link : kLinkAliases)
        if (const PropertyKeyEntry *entry = property_key_map.get_by_name(link.row_key))
            property_link_aliases.insert(KeyHash(link.alias), *entry);
}

// Brings the window forward, then either highlights the row or reports the outermost level that is
// hidden. The force arguments refine a highlight that is already set: when they don't fit the
// selected emitter, the row itself still pulses.
void Editor::OpenPropertyByKey(const char *key, int32_t force_index, const char *force_key)
{
    if (!key) return;
    gmr_effect_descriptor *effect = HasValidSelectedEffect() ? selected_effect : nullptr;
    gmr_effect_descriptor *emitter = HasValidSelectedEmitter() ? selected_emitter
                                     : HasValidSelectedRibbon() ? selected_ribbon
                                                                : nullptr;
    const uint64_t hash = KeyHash(key);
    const PropertyKeyEntry *found = nullptr;
    // Row keys come before aliases, and `index` is used again for the second lookup.
    uint32_t index = property_key_map.get_index(hash);
    if (index != gmr_INVALID) {
        found = &property_key_map.data[index];
    } else if ((index = property_link_aliases.get_index(hash)) != gmr_INVALID) {
        found = &property_link_aliases.data[index];
    }
    // An unknown key ends here, before the layout's focus is touched.
    if (!found) return;

    FocusLayoutWindow(layout, kPropertiesWindowTitle);
    // Works on a copy, so the pulse times and flags that change in highlighted_property leave the
    // map's entry as it was for the next link.
    const PropertyKeyEntry entry = *found;
    // The lower 16 bits are the section within its group, as DrawSections packs them: 0x30002
    // gives section 2 of group 3.
    const uint32_t section_index = entry.section_code & 0xFFFFu;
    // The three indexes are checked from group to row before they are used, so an entry that
    // doesn't fit the current tables opens nothing.
    if (entry.group_index >= property_groups.size()) return;
    PropertyGroup &group = property_groups[entry.group_index];
    if (section_index >= group.sections.size()) return;
    PropertySection &section = group.sections[section_index];
    if (entry.row_index >= section.rows.size()) return;
    PropertyRow &row = section.rows[entry.row_index];

    // Checked from the outside in: a hidden group is reported even if the row is hidden too, since
    // the row can't show before its group does. A hidden level returns before highlighted_property
    // is set, so an earlier highlight carries on.
    if (group.visible && !group.visible(this, effect, emitter, 0)) {
        AddNotificationOnce(kIconInfo, entry.group_index, kUnableToOpenPropertyTitle, kHiddenGroupFormat,
                            ReasonTextAt(*this, group.reason));
        return;
    }
    if (section.visible && !section.visible(this, effect, emitter, 0)) {
        AddNotificationOnce(kIconInfo, entry.section_code, kUnableToOpenPropertyTitle, kHiddenSectionFormat,
                            ReasonTextAt(*this, section.reason));
        return;
    }
    if (row.visible && !row.visible(this, effect, emitter, 0)) {
        const PropertyReason *reason = ReasonAt(*this, row.reason);
        // Null when there is no reason or its key is empty, so the notification has no property to
        // point to.
        const char *fixing_key = reason && reason->fixing_key.length() ? reason->fixing_key.c_str() : nullptr;
        AddPropertyNotification(kIconInfo, entry.row_index, fixing_key, kUnableToOpenPropertyTitle,
                                kHiddenRowFormat, reason ? reason->reason.c_str() : "");
        return;
    }

    // Replaces the whole highlight, including pulse times and scroll flags, so a row still pulsing
    // from an earlier link is dropped.
    highlighted_property = entry;
    if (!force_key) return;
    const ForceKeyEntry *force = force_key_map.get_by_name(force_key);
    // From here on a failed test returns with the plain row highlight in place. A parameter needs
    // a known key and a particle emitter; a selected ribbon stops here.
    if (!force || !emitter || emitter->type != gmr_descriptor_particle_emitter) return;
    const gmr_emitter_motion_properties *motion = gmr_GetEmitterMotionProperties(emitter);
    // Compared unsigned, so -1 is never a force.
    if (!motion || (uint32_t)force_index >= motion->force_count || (uint32_t)force_index >= gmr_MAX_FORCES) return;
    // Read after the range checks above, which keep force_index inside the array.
    const uint32_t force_type = motion->forces[force_index].type;
    // The mask has one bit for each force type that uses the parameter: type 3 tests bit 8, which
    // a mask of 10 holds and a mask of 5 doesn't. Types of 32 and above are turned away first,
    // because shifting a 32-bit value that far is undefined.
    if (force_type >= 32 || !(force->force_type_mask & (1u << force_type))) return;
    highlighted_property.force_index = (uint32_t)force_index;
    // A hash other than 0 makes DrawRows pulse the parameter's rectangle instead of the Forces
    // row.
    highlighted_property.force_key_hash = force->key_hash;
}

// Returns false when the text isn't a force link or names an unknown parameter, leaving the window
// untouched. True means that the link was recognised, even if OpenPropertyByKey then shows a
// notification instead of a highlight.
bool Editor::OpenForceLink(const char *link)
{
    const size_t prefix = strlen(kForceLinkPrefix);
    // The null test has to come first, as strncmp can't take a null pointer. The prefix ends in
    // ':', so a bare "emitter_forces" is refused.
    if (!link || strncmp(link, kForceLinkPrefix, prefix) != 0) return false;
    const char *digits = link + prefix;
    char *end = nullptr;
    // strtol sets errno on overflow but doesn't clear it on success, so an old ERANGE would
    // otherwise be taken for this number's.
    errno = 0;
    const long index = strtol(digits, &end, 10);
    // In "emitter_forces:2:some_key" the number ends at the second ':' and the key starts after
    // it. No digits, or another character behind them, makes the link invalid.
    if (end == digits || *end != ':') return false;
    const char *force_key = end + 1;
    if (!force_key_map.get_by_name(force_key)) return false;
    // An index no force can have still opens the Forces row, without a parameter to pulse.
    const bool representable = errno != ERANGE && index >= INT32_MIN && index <= INT32_MAX;
    OpenPropertyByKey(kForcesRowKey, representable ? (int32_t)index : -1, force_key);
    return true;
}

} // namespace gmr_editor

// The emitter and ribbon rows' copy functions and the path settings they log.
//
// Every copy writes memory the preview stage's update reads on its own thread (graph nodes,
// records, flags, the path store), so each runs inside one StageEditGuard. The history entry the
// drop records gets a "key=value" line for every value and the node lines of every graph a copy
// changed; the copy log gets the lines the user reads.
//
// Index
//   [SECTION] Shared steps
//   [SECTION] Graph copies
//   [SECTION] Colour copies
//   [SECTION] Emission settings
//   [SECTION] Value copies
//   [SECTION] Path copies
//   [SECTION] Ribbon settings

#include "editor/properties/row_copies.h"

#include "editor/shell/editor.h"
#include "editor/graph/graph_row.h"
#include "editor/properties/row_predicates.h"
#include "editor/shell/stage_guard.h"
#include "render/particle_renderer.h"

namespace gmr_editor {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Shared steps
//-----------------------------------------------------------------------------

// A line is text, never a format: a name with a '%' in it is printed as it stands.
void LogLine(gmr_stream *copy_log, const char *line)
{
    // Either pointer may be null, and then nothing is appended, so callers pass copy_log and table
    // titles on without testing them.
    if (copy_log && line) copy_log->appendf_line("%s", line);
}

// Both items are still library items: a stale pointer is never written through.
bool CanCopy(const Editor *editor, const gmr_effect_descriptor *source, const gmr_effect_descriptor *destination)
{
    // The editor is tested along with the items, so a caller may dereference all three after a
    // true result.
    return editor && IsLiveItem(source) && IsLiveItem(destination);
}

// Reads both types without a null test, so it belongs after CanCopy has succeeded.
bool SameKind(const gmr_effect_descriptor *a, const gmr_effect_descriptor *b) { return a->type == b->type; }

// Both items' emitter records, when the items can be copied between; false: nothing to copy.
bool EmitterRecords(const Editor *editor, gmr_effect_descriptor *source, gmr_effect_descriptor *destination,
                    const gmr_emitter_properties **from, gmr_emitter_properties **to)
{
    // On this path the out pointers are not written; callers start them at null and return at once
    // on false.
    if (!CanCopy(editor, source, destination)) return false;
    *from = gmr_GetEmitterProperties(source);
    *to = gmr_GetEmitterProperties(destination);
    // One record may have been found and the other not, so neither pointer is to be used after a
    // false result.
    return *from && *to;
}

// Stricter than SameKind, which is also true for two ribbons. The copies use it as the gate before
// settings that only make sense between particle emitters.
bool BothParticleEmitters(const gmr_effect_descriptor *a, const gmr_effect_descriptor *b)
{
    return a->type == gmr_descriptor_particle_emitter && b->type == gmr_descriptor_particle_emitter;
}

// Graph `type` of the source onto the same type of the destination, each found through its own
// kind's index table, and logged for the history. Null (nothing copied) when either kind has no
// graph of that type.
gmr_graph *CopyItemGraph(Editor &editor, gmr_effect_descriptor *source, gmr_effect_descriptor *destination,
                         uint32_t type)
{
    // The type number is the same on both sides but is resolved once per item, which lets one call
    // serve a particle emitter and a ribbon.
    gmr_graph *from = ItemTableGraph(editor, source, type);
    gmr_graph *to = ItemTableGraph(editor, destination, type);
    // Tested before anything is written, so a graph missing on either side leaves the destination
    // and the history untouched.
    if (!from || !to) return nullptr;
    // Graph nodes are written here without a guard of its own: each caller already holds a
    // StageEditGuard.
    gmr_CopyGraph(from, to, 0);
    // It is the destination's graph that is logged, and after the copy, when it holds the new
    // nodes.
    editor.LogCopiedGraph(destination, to);
    return to;
}

// The destination's `mask` bits of `*to` become the source's.
void CopyBits(uint32_t *to, uint32_t from, uint32_t mask) { *to = (*to & ~mask) | (from & mask); }

// A call passes the item and the key but no value, so the copies below write their new values
// first and log the keys afterwards.
void LogKeys(Editor &editor, gmr_effect_descriptor *item, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) editor.LogCopiedProperty(item, key);
}
// Goes through LogLine, so a null copy_log is allowed here too, and the lines appear in the order
// given.
void LogLines(gmr_stream *copy_log, std::initializer_list<const char *> lines)
{
    for (const char *line : lines) LogLine(copy_log, line);
}

// Ribbons compute from their graphs on the GPU: a changed ribbon graph is uploaded again.
void AskForRibbonGraphUpload(Editor &editor, const gmr_effect_descriptor *destination)
{
    // Both flags are raised together. A particle emitter as destination leaves them as they are,
    // so an upload already asked for is not cancelled.
    if (destination->type == gmr_descriptor_ribbon_emitter)
        editor.gpu_graph_upload_flags[0] = editor.gpu_graph_upload_flags[1] = 1;
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Graph copies
//-----------------------------------------------------------------------------

void CopyEmitterGraph(PropertyRow *row, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *,
                      gmr_effect_descriptor *source, gmr_effect_descriptor *, gmr_effect_descriptor *destination)
{
    // The row is needed for its graph type, unlike in the other copies here, which ignore it.
    // Copying an item onto itself would change nothing yet still write history and log lines.
    if (!row || !CanCopy(editor, source, destination) || source == destination) return;
    // The one thing read from the row, so a single function serves each row that edits one graph.
    const uint32_t type = row->graph_type;
    // A graph that means something else on the other kind of emitter stays behind, unmentioned.
    if (!SameKind(source, destination) && !editor->GraphCopiesAcrossKinds(type)) return;
    {
        // The block ends the guard before the user's line is written. When a graph is missing, the
        // return inside it skips both that line and the upload request.
        StageEditGuard guard(editor->preview_stage);
        if (!CopyItemGraph(*editor, source, destination, type)) return;
    }
    // The title is looked up by type number, so the bound keeps a type beyond the slot table from
    // reading past its end; such a graph is copied without a line.
    if (type < editor->graph_slots.size()) LogLine(copy_log, editor->graph_slots[type].title);
    // Reached only after a graph was really copied, so a refused copy asks for no upload.
    AskForRibbonGraphUpload(*editor, destination);
}

namespace {

// A width graph with its height graph, which the source may keep as one.
struct SizeGraphPair {
    // Graph type numbers, resolved separately on the source and the destination by CopyItemGraph.
    uint32_t width_type, height_type;
    uint32_t uniform_flag; // of the source's property flags
    // The first line is used when the source is uniform and only the width graph is taken; the
    // other two name the graphs one by one.
    const char *uniform_line, *width_line, *height_line;
};

constexpr SizeGraphPair kBaseSize{gmr_graph_base_width, gmr_graph_base_height, gmr_property_base_uniform_size,
                                  "Base Size Graph", "Base Width Graph", "Base Height Graph"};
// Tests the base size's uniform flag: size variation has no flag of its own here, so one toggle of
// the source decides for both pairs.
constexpr SizeGraphPair kSizeVariation{gmr_graph_variation_width, gmr_graph_variation_height,
                                       gmr_property_base_uniform_size, "Size Variation Graph", "Width Variation Graph",
                                       "Height Variation Graph"};
// The overtime pair has its own flag, so a source may be uniform over its lifetime and not in its
// base size, or the other way round.
constexpr SizeGraphPair kOvertimeSize{gmr_graph_overtime_width, gmr_graph_overtime_height,
                                      gmr_property_lifetime_uniform_size, "Size Overtime Graph",
                                      "Width Overtime Graph", "Height Overtime Graph"};

// The uniform flag itself is not copied: the destination keeps its own toggle. A kind without
// the height graph (a ribbon has one width) takes the width alone, and the log names only what
// was copied.
void CopySizeGraphs(const SizeGraphPair &pair, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *source,
                    gmr_effect_descriptor *destination)
{
    // The kinds need not match: a size graph that one side lacks makes CopyItemGraph return null,
    // and the other graph is still copied.
    if (!CanCopy(editor, source, destination) || source == destination) return;
    // The source alone decides. If it is uniform, its height graph is not read and the
    // destination's height graph keeps its nodes.
    const bool uniform = (source->property_flags & pair.uniform_flag) != 0;
    // Declared outside the guarded block so that the results outlive it and the lines are written
    // after the guard is released.
    bool width = false, height = false;
    {
        StageEditGuard guard(editor->preview_stage);
        width = CopyItemGraph(*editor, source, destination, pair.width_type) != nullptr;
        if (!uniform) height = CopyItemGraph(*editor, source, destination, pair.height_type) != nullptr;
    }
    // A non-uniform particle emitter dropped on a ribbon gives width true and height false, so the
    // base pair logs "Base Width Graph" and nothing else.
    if (width) LogLine(copy_log, uniform ? pair.uniform_line : pair.width_line);
    if (height) LogLine(copy_log, pair.height_line);
    AskForRibbonGraphUpload(*editor, destination);
}

} // namespace

// The unnamed parameters are the row and the two effect slots. For an emitter payload the items to
// copy between arrive as source and destination emitter, and the same holds for the other copies
// here.
void CopyBaseSizeGraphs(PropertyRow *, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *,
                        gmr_effect_descriptor *source, gmr_effect_descriptor *, gmr_effect_descriptor *destination)
{
    CopySizeGraphs(kBaseSize, copy_log, editor, source, destination);
}

void CopySizeVariationGraphs(PropertyRow *, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *,
                             gmr_effect_descriptor *source, gmr_effect_descriptor *, gmr_effect_descriptor *destination)
{
    CopySizeGraphs(kSizeVariation, copy_log, editor, source, destination);
}

void CopyOvertimeSizeGraphs(PropertyRow *, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *,
                            gmr_effect_descriptor *source, gmr_effect_descriptor *, gmr_effect_descriptor *destination)
{
    CopySizeGraphs(kOvertimeSize, copy_log, editor, source, destination);
}

//-----------------------------------------------------------------------------
// [SECTION] Colour copies
//-----------------------------------------------------------------------------

namespace {

// Anything that is not a particle emitter counts as a ribbon, so an effect must not be passed.
uint32_t GraphSetKind(const gmr_effect_descriptor *item)
{
    return item->type == gmr_descriptor_particle_emitter ? (uint32_t)gmr_graph_set_emitter : (uint32_t)gmr_graph_set_ribbon;
}

// The shared body of both colour rows. It tests neither the items nor that they differ: the
// callers do that before they call it.
void CopyColorGraphs(gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *source,
                     gmr_effect_descriptor *destination)
{
    // Each set is looked up in its own item's library, so the two items may belong to different
    // libraries.
    gmr_graph_set *from = gmr_GetGraphSet(source->library, source->property_graph_set);
    gmr_graph_set *to = gmr_GetGraphSet(destination->library, destination->property_graph_set);
    if (!from || !to) return;
    // Held until the function returns, so the flags, the ramp rebuild and the GPU upload below
    // fall under the same guard as the graphs.
    StageEditGuard guard(editor->preview_stage);
    // Each side passes its own kind, which lets a particle emitter's colours go to a ribbon and
    // back through this one call.
    gmr_CopyColorGraphs(from, to, GraphSetKind(source), GraphSetKind(destination));
    // The hue adjustment of the destination starts again from the colours it now has.
    editor->StoreBaseColorGraphs(destination);
    // The copy above hands back no graphs, so the red, green and blue ones are looked up again for
    // the history. A graph the destination's kind lacks is passed over.
    for (uint32_t type : {gmr_graph_overtime_red, gmr_graph_overtime_green, gmr_graph_overtime_blue})
        if (gmr_graph *graph = ItemTableGraph(*editor, destination, type)) editor->LogCopiedGraph(destination, graph);
    // The user reads one line for the three graphs logged above.
    LogLine(copy_log, "Color Overtime Graph");

    // Bits outside the mask survive. With destination 1010, source 0101 and mask 0011, CopyBits
    // gives (1010 & 1100) | (0101 & 0011) = 1001.
    CopyBits(&destination->state_flags, source->state_flags, gmr_state_random_color | gmr_state_exclude_from_global_hue);
    LogKeys(*editor, destination, {"random_color", "exclude_from_global_hue"});
    LogLines(copy_log, {"Random Color Property", "Exclude From Global Hue Adjustments Property"});

    // Derived data is renewed in order: the ramp from the graphs just copied, then the ramp
    // texture, then the emitter's ramp index, and last the GPU properties, so that the upload
    // comes after the index is updated.
    gmr_UpdateColorRamp(editor->current_library, destination->property_graph_set);
    editor->RebuildColorRampTexture();
    gmr_UpdateEmitterColorRampIndex(destination);
    UploadEmitterGpuProperties(editor->render_context, &editor->preview_render_set, editor->current_library);
}

} // namespace

void CopyEmitterColorGraphs(PropertyRow *, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *,
                            gmr_effect_descriptor *source, gmr_effect_descriptor *, gmr_effect_descriptor *destination)
{
    // Copying an item onto itself is refused, since it would restart the hue adjustment from the
    // present, perhaps already adjusted, colours.
    if (!CanCopy(editor, source, destination) || source == destination) return;
    CopyColorGraphs(copy_log, editor, source, destination);
}

void CopyRibbonColorGraphs(PropertyRow *, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *,
                           gmr_effect_descriptor *source, gmr_effect_descriptor *, gmr_effect_descriptor *destination)
{
    if (!CanCopy(editor, source, destination) || source == destination) return;
    CopyColorGraphs(copy_log, editor, source, destination);
    // The library pointer is tested before its flag is read, and a library already marked as
    // modified is not marked again.
    if (editor->current_library && !editor->current_library->modified) editor->MarkLibraryModified();
}

//-----------------------------------------------------------------------------
// [SECTION] Emission settings
//-----------------------------------------------------------------------------

// Attached to the emission type and both paired-emitter rows, so a dropped section that holds all
// three copies (and logs) three times.
void CopyEmissionSettings(PropertyRow *, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *,
                          gmr_effect_descriptor *source, gmr_effect_descriptor *, gmr_effect_descriptor *destination)
{
    const gmr_emitter_properties *from = nullptr;
    gmr_emitter_properties *to = nullptr;
    // Leaves before the guard is taken, so a drop that cannot copy does not hold up the stage.
    if (!EmitterRecords(editor, source, destination, &from, &to)) return;
    StageEditGuard guard(editor->preview_stage);

    // Emission types are exchanged between two particle emitters or two ribbons; a mixed pair gets
    // the explaining line in the else branch instead.
    if (SameKind(source, destination)) {
        to->emission_type = from->emission_type;
        editor->LogCopiedProperty(destination, "emission_type");
        LogLine(copy_log, "Emission Type");
        // A line has one extent, kept in the height graph, which is why the user reads it as the
        // line's length. A point takes no size graph, and the remaining types take width, height
        // and depth.
        if (from->emission_type == gmr_emission_line) {
            if (CopyItemGraph(*editor, source, destination, gmr_graph_property_emitter_height))
                LogLine(copy_log, "Line Length Graph");
        } else if (from->emission_type != gmr_emission_point) {
            static const struct {
                uint32_t type;
                const char *line;
            } kAreaGraphs[] = {{gmr_graph_property_emitter_width, "Emitter Width Graph"},
                               {gmr_graph_property_emitter_height, "Emitter Height Graph"},
                               {gmr_graph_property_emitter_depth, "Emitter Depth Graph"}};
            // Each graph is tried on its own, so the log names just those that both items have.
            for (const auto &graph : kAreaGraphs)
                if (CopyItemGraph(*editor, source, destination, graph.type)) LogLine(copy_log, graph.line);
        }
    } else {
        LogLine(copy_log, kEmissionKindsDifferLine);
    }
    // Two ribbons stop here with their emission type and size graphs copied; a mixed pair stops
    // with nothing but the line.
    if (!BothParticleEmitters(source, destination)) return;

    // The spawning switches are spread over two flag words, so each word needs its own mask; a bit
    // used with the wrong word would change an unrelated setting.
    CopyBits(&destination->state_flags, source->state_flags,
             gmr_state_spawn_on_grid | gmr_state_grid_spawn_clockwise | gmr_state_fill_area);
    CopyBits(&destination->property_flags, source->property_flags,
             gmr_property_edge_traversal | gmr_property_area_open_ends);
    LogKeys(*editor, destination, {"fill_area", "spawn_on_grid", "grid_spawn_clockwise", "area_open_ends", "edge_traversal"});
    LogLines(copy_log, {"Fill Area", "Spawn on Grid", "Spawn Clockwise/Anti Clockwise", "Open Ended", "Edge Traversal"});

    // Taken whether or not grid spawning is switched on, so the numbers are already in place if
    // the user turns it on later.
    to->grid_rows = from->grid_rows;
    to->grid_columns = from->grid_columns;
    to->grid_depth = from->grid_depth;
    // The direction lives in the motion record, not in the emitter record, so it needs its own
    // lookup and null test.
    const gmr_emitter_motion_properties *from_motion = gmr_GetEmitterMotionProperties(source);
    gmr_emitter_motion_properties *to_motion = gmr_GetEmitterMotionProperties(destination);
    if (from_motion && to_motion) to_motion->emission_direction = from_motion->emission_direction;
    LogKeys(*editor, destination, {"grid_rows", "grid_columns", "grid_depth", "emission_direction"});
    // The grid numbers are copied for either shape; for an icosphere they are subdivisions, so the
    // line is worded to match the source's emission type.
    LogLine(copy_log, from->emission_type == gmr_emission_icosphere ? "Icosphere Sub Divisions" : "Grid Points");
    LogLine(copy_log, "Emission Direction");
}

//-----------------------------------------------------------------------------
// [SECTION] Value copies
//-----------------------------------------------------------------------------

void CopyEmitterOffset(PropertyRow *, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *,
                       gmr_effect_descriptor *source, gmr_effect_descriptor *, gmr_effect_descriptor *destination)
{
    // The handle and its flag sit in the descriptor itself, so no record is needed and the copy
    // also works between a particle emitter and a ribbon.
    if (!CanCopy(editor, source, destination)) return;
    StageEditGuard guard(editor->preview_stage);
    destination->emitter_handle_x = source->emitter_handle_x;
    destination->emitter_handle_y = source->emitter_handle_y;
    destination->emitter_handle_z = source->emitter_handle_z;
    // The auto-centre switch goes along with the three coordinates, so the destination treats its
    // new handle the way the source does.
    CopyBits(&destination->state_flags, source->state_flags, gmr_state_emitter_handle_auto_center);
    // The history needs a key for each stored value, while the user's log sums them up in two
    // lines.
    LogKeys(*editor, destination, {"emitter_handle_x", "emitter_handle_y", "emitter_handle_z", "emitter_handle_auto_center"});
    LogLines(copy_log, {"Center Emitter Handle", "Emitter Handle/Offset"});
}

void CopyEmitterOptions(PropertyRow *, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *,
                        gmr_effect_descriptor *source, gmr_effect_descriptor *, gmr_effect_descriptor *destination)
{
    if (!CanCopy(editor, source, destination)) return;
    StageEditGuard guard(editor->preview_stage);
    const gmr_emitter_properties *from = gmr_GetEmitterProperties(source);
    // The layer is the one value here kept in the emitter record. If a record is missing, just the
    // layer is skipped and the loop length and flag are still copied.
    if (gmr_emitter_properties *to = gmr_GetEmitterProperties(destination); from && to) to->layer = from->layer;
    destination->loop_length = source->loop_length;
    // Of the state flags, relative position alone is taken; the rest of the word belongs to other
    // rows.
    CopyBits(&destination->state_flags, source->state_flags, gmr_state_relative_position);
    LogKeys(*editor, destination, {"layer", "loop_length", "relative_position"});
    LogLines(copy_log, {"Layer", "Loop Length", "Relative Position"});
}

void CopyImageSettings(PropertyRow *, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *,
                       gmr_effect_descriptor *source, gmr_effect_descriptor *, gmr_effect_descriptor *destination)
{
    const gmr_emitter_properties *from = nullptr;
    gmr_emitter_properties *to = nullptr;
    if (!EmitterRecords(editor, source, destination, &from, &to)) return;
    StageEditGuard guard(editor->preview_stage);
    // The shape, the image hash and the shape index together say which image is used, so they have
    // to change under one guard: the stage must not see a mix of two images.
    destination->shape = source->shape;
    to->image_hash = from->image_hash;
    to->shape_index = from->shape_index;
    to->image_frame_rate = from->image_frame_rate;
    to->image_start_frame = from->image_start_frame;
    // The animation switches go with the frame rate and start frame, because those numbers are
    // read together with them.
    CopyBits(&destination->state_flags, source->state_flags,
             gmr_state_image_animate | gmr_state_image_reverse_animation | gmr_state_image_play_once |
                 gmr_state_image_random_start_frame);
    // Of the image's identity only the hash is logged; shape and shape_index have no key in this
    // list.
    LogKeys(*editor, destination,
            {"image_hash", "image_frame_rate", "image_start_frame", "image_animate", "image_play_once",
             "image_random_start_frame", "image_reverse_animation"});
    LogLines(copy_log, {"Image", "Animation Options", "Frame Rate"});
    // The image handle is kept in the sprite record and is exchanged between particle emitters
    // only. With a ribbon on either side the copy ends here, complete as far as logged.
    if (!BothParticleEmitters(source, destination)) return;

    const gmr_emitter_sprite_properties *from_sprite = gmr_GetEmitterSpriteProperties(source);
    gmr_emitter_sprite_properties *to_sprite = gmr_GetEmitterSpriteProperties(destination);
    // The keys and the line below are skipped along with the values when a sprite record is
    // missing.
    if (!from_sprite || !to_sprite) return;
    to_sprite->image_handle_x = from_sprite->image_handle_x;
    to_sprite->image_handle_y = from_sprite->image_handle_y;
    LogKeys(*editor, destination, {"image_handle_x", "image_handle_y"});
    LogLine(copy_log, "Image Handle");
}

void CopyRotationSettings(PropertyRow *, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *,
                          gmr_effect_descriptor *source, gmr_effect_descriptor *, gmr_effect_descriptor *destination)
{
    if (!CanCopy(editor, source, destination)) return;
    // Angles and alignment are not carried between kinds. The user gets a line saying so, and
    // since nothing is written no guard is taken.
    if (!SameKind(source, destination)) {
        LogLine(copy_log, kRotationKindsDifferLine);
        return;
    }
    StageEditGuard guard(editor->preview_stage);
    // The sprite and motion records are looked up separately. A missing one skips its own values,
    // and the angle offsets, which sit in the descriptor, are copied either way.
    const gmr_emitter_sprite_properties *from_sprite = gmr_GetEmitterSpriteProperties(source);
    if (gmr_emitter_sprite_properties *to_sprite = gmr_GetEmitterSpriteProperties(destination); from_sprite && to_sprite)
        to_sprite->sprite_flags = from_sprite->sprite_flags;
    const gmr_emitter_motion_properties *from_motion = gmr_GetEmitterMotionProperties(source);
    if (gmr_emitter_motion_properties *to_motion = gmr_GetEmitterMotionProperties(destination); from_motion && to_motion) {
        // These two settings are enumerated choices in the motion record; they go with the offsets
        // below, which are the angles they work on.
        to_motion->vector_align_type = from_motion->vector_align_type;
        to_motion->angle_setting = from_motion->angle_setting;
    }
    destination->angle_offset_pitch = source->angle_offset_pitch;
    destination->angle_offset_yaw = source->angle_offset_yaw;
    destination->angle_offset = source->angle_offset;
    // The sprite flags go into the history under "billboard_option"; there is no separate key for
    // them here.
    LogKeys(*editor, destination,
            {"billboard_option", "vector_align_type", "angle_offset", "angle_offset_pitch", "angle_offset_yaw",
             "angle_setting"});
    LogLines(copy_log, {"Billboard Option", "Vector Align Type", "Angle Offsets", "Angle Settings"});
}

// The spawn amount's variation stays with the destination.
void CopySpawnOptions(PropertyRow *, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *,
                      gmr_effect_descriptor *source, gmr_effect_descriptor *, gmr_effect_descriptor *destination)
{
    const gmr_emitter_properties *from = nullptr;
    gmr_emitter_properties *to = nullptr;
    if (!EmitterRecords(editor, source, destination, &from, &to)) return;
    StageEditGuard guard(editor->preview_stage);
    // The amount and the shot limit are in the emitter record, while the delay is in the
    // descriptor, so the copy writes to both.
    to->spawn_amount = from->spawn_amount;
    to->single_shot_limit = from->single_shot_limit;
    destination->delay_spawning = source->delay_spawning;
    LogLines(copy_log, {"Spawn Amount", "Single Shot Limit", "Delay Spawning"});
    // Copied for ribbons as well, and logged for the history just below; the user's "Single
    // Option" line is added for particle emitters alone.
    CopyBits(&destination->state_flags, source->state_flags, gmr_state_single);
    // Comes after the flag as well as the three values, so that each key is logged once its new
    // value is in place.
    LogKeys(*editor, destination, {"spawn_amount", "single_shot_limit", "delay_spawning", "single"});
    if (!BothParticleEmitters(source, destination)) return;

    LogLine(copy_log, "Single Option");
    // This switch is in the property flags, not in the state flags that hold the single option,
    // hence the second call.
    CopyBits(&destination->property_flags, source->property_flags, gmr_property_wrap_single_sprite);
    editor->LogCopiedProperty(destination, "wrap_single_sprite");
    LogLine(copy_log, "Wrap Single Sprite in Animation");
}

namespace {

// One value of the motion record, which only particle emitters have.
void CopyMotionValue(float gmr_emitter_motion_properties::*value, const char *key, const char *line,
                     gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *source,
                     gmr_effect_descriptor *destination)
{
    // Only the destination's kind is tested here; a source without a motion record is caught by
    // the null test below.
    if (!CanCopy(editor, source, destination) || destination->type != gmr_descriptor_particle_emitter) return;
    const gmr_emitter_motion_properties *from = gmr_GetEmitterMotionProperties(source);
    gmr_emitter_motion_properties *to = gmr_GetEmitterMotionProperties(destination);
    if (!from || !to) return;
    {
        // The guard covers the single write. Both lookups come before it and the logging after it,
        // so the stage is held as briefly as possible.
        StageEditGuard guard(editor->preview_stage);
        // The member pointer picks the field: with &gmr_emitter_motion_properties::drag_half_life
        // this is to->drag_half_life = from->drag_half_life.
        to->*value = from->*value;
    }
    LogLine(copy_log, line);
    editor->LogCopiedProperty(destination, key);
}

} // namespace

void CopyDragHalfLife(PropertyRow *, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *,
                      gmr_effect_descriptor *source, gmr_effect_descriptor *, gmr_effect_descriptor *destination)
{
    // The field, the history key and the user's line have to name the same property. Nothing
    // checks this: a mismatched set compiles and logs a value that was not copied.
    CopyMotionValue(&gmr_emitter_motion_properties::drag_half_life, "drag_half_life", "Drag half life", copy_log,
                    editor, source, destination);
}

void CopyDragVariation(PropertyRow *, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *,
                       gmr_effect_descriptor *source, gmr_effect_descriptor *, gmr_effect_descriptor *destination)
{
    CopyMotionValue(&gmr_emitter_motion_properties::drag_variation, "drag_variation", "Drag variation", copy_log,
                    editor, source, destination);
}

void CopySpawnImpulse(PropertyRow *, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *,
                      gmr_effect_descriptor *source, gmr_effect_descriptor *, gmr_effect_descriptor *destination)
{
    CopyMotionValue(&gmr_emitter_motion_properties::spawn_impulse, "spawn_impulse", "Spawn impulse", copy_log, editor,
                    source, destination);
}

void CopySpawnImpulseVariation(PropertyRow *, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *,
                               gmr_effect_descriptor *source, gmr_effect_descriptor *,
                               gmr_effect_descriptor *destination)
{
    // The variation has its own row and copy, so dropping the impulse row alone leaves the
    // destination's variation as it was.
    CopyMotionValue(&gmr_emitter_motion_properties::spawn_impulse_variation, "spawn_impulse_variation",
                    "Spawn impulse variation", copy_log, editor, source, destination);
}

//-----------------------------------------------------------------------------
// [SECTION] Path copies
//-----------------------------------------------------------------------------

void Editor::LogCopiedPathSettings(gmr_effect_descriptor *item)
{
    // The path's control points are not in the change stream: the entry takes them when committed.
    MarkCopyChanged();
    // The history gets just the keys listed here, so a path setting added later needs its key in
    // this list to be part of the entry.
    static const char *const kPathKeys[] = {
        "path_extrusion_type", "path_rotation_range",  "path_rotation_pitch",  "path_rotation_yaw",
        "path_rotation_lifetime", "path_rotation_stagger", "path_handle_x", "path_handle_y",
        "path_handle_z", "maximum_active_paths", "maximum_path_cycles", "path_node_count",
        "path_mode_origin", "path_mode_node", "path_rotation_range_yaw_only", "path_reverse_direction"};
    // The item passed in is the destination, and its path must already be copied when this runs;
    // both path copies call it after CopyPathInto.
    for (const char *key : kPathKeys) LogCopiedProperty(item, key);
}

namespace {

// `*index` names a path of the library, adding a fresh one when it names none. False when the
// library could not add one: the caller copies nothing into it.
bool EnsurePath(gmr_effect_library *library, uint32_t *index)
{
    // A path the item already has is reused and overwritten in place, so repeated drops do not add
    // paths to the library.
    if (LibraryPath(library, *index)) return true;
    // The new path's number goes to a local first, so when adding fails *index keeps its old value
    // instead of gmr_INVALID.
    const uint32_t added = gmr_AddEmitterPath(library);
    if (added == gmr_INVALID) return false;
    *index = added;
    // From here on *index, which callers pass as the address of the item's own index field, names
    // a path that exists.
    return true;
}

// The source path copied over the path at `destination_index` (both of one library) and built.
void CopyPathInto(gmr_effect_library *library, const gmr_emitter_path *source, uint32_t destination_index)
{
    // The result is not tested, so the index must name an existing path; each caller runs
    // EnsurePath on it first.
    gmr_emitter_path *destination = LibraryPath(library, destination_index);
    gmr_CopyPath(source, destination);
    // Built after the copy, so that the nodes follow the settings just taken over rather than the
    // destination's old ones.
    gmr_BuildPath(destination);
}

void LogPathCopied(gmr_stream *copy_log, const gmr_effect_descriptor *destination)
{
    // LogLine takes no arguments, so this writes to the log itself and needs its own null test.
    // The name is passed as an argument to a fixed format, so a '%' in it does no harm.
    if (copy_log) copy_log->appendf_line(kPathCopiedLineFormat, destination->name.c_str());
}

// A path is only followed by an emitter whose emission type says so.
void SwitchEmissionToPath(gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *destination)
{
    gmr_emitter_properties *properties = gmr_GetEmitterProperties(destination);
    // An emitter that already follows a path is left alone, with neither a history key nor a line.
    if (!properties || properties->emission_type == gmr_emission_path) return;
    properties->emission_type = gmr_emission_path;
    editor->LogCopiedProperty(destination, "emission_type");
    // The user is told because this alters a setting outside the path row that was dropped.
    LogLine(copy_log, kEmissionChangedToPathLine);
}

} // namespace

// Adding a path can grow the library's path store and building one replaces its node arrays,
// both of which a running stage update reads: the copy waits for the stage first.
void CopyEmitterPath(PropertyRow *, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *,
                     gmr_effect_descriptor *source, gmr_effect_descriptor *, gmr_effect_descriptor *destination)
{
    // Paths are named by index within one library, so items of different libraries are refused
    // before anything is looked up.
    if (!CanCopy(editor, source, destination) || source->library != destination->library) return;
    const gmr_emitter_path *from = gmr_GetEmitterPath(source);
    // A source without a path is no error: nothing is copied and nothing is said.
    if (!from) return;
    StageEditGuard guard(editor->preview_stage);
    gmr_effect_library *library = destination->library;
    // The address of the item's own path_index is passed, so a fresh path becomes the
    // destination's path at once. On failure the item is unchanged and nothing is logged.
    if (!EnsurePath(library, &destination->path_index)) return;
    CopyPathInto(library, from, destination->path_index);
    editor->LogCopiedPathSettings(destination);
    LogPathCopied(copy_log, destination);
    // Done last, so the emission type changes only once the path it will follow is copied and
    // built. The guard is still held for this write.
    SwitchEmissionToPath(copy_log, editor, destination);
}

void CopyRibbonPath(PropertyRow *, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *,
                    gmr_effect_descriptor *source, gmr_effect_descriptor *, gmr_effect_descriptor *destination)
{
    // The first path goes through the same steps as in CopyEmitterPath; a ribbon may also have a
    // second path that it morphs to.
    if (!CanCopy(editor, source, destination) || source->library != destination->library) return;
    const gmr_emitter_path *from = gmr_GetEmitterPath(source);
    if (!from) return;
    StageEditGuard guard(editor->preview_stage);
    gmr_effect_library *library = destination->library;
    if (!EnsurePath(library, &destination->path_index)) return;
    CopyPathInto(library, from, destination->path_index);

    // Remembered so that the morph line can follow the main path's line in the log.
    bool morph_copied = false;
    const gmr_emitter_path *second = LibraryPath(library, source->second_path_index);
    if (!second) {
        // Without a second path on the source there is nothing to morph to, so the switch goes
        // off. The destination's own second path, if it has one, is neither changed nor removed.
        destination->ribbon_flags &= ~(uint32_t)gmr_ribbon_path_morph;
    } else if (EnsurePath(library, &destination->second_path_index)) {
        // The second path gets its own slot through second_path_index, so the first path copied
        // above is not overwritten.
        CopyPathInto(library, second, destination->second_path_index);
        if (source->ribbon_flags & gmr_ribbon_path_morph) destination->ribbon_flags |= gmr_ribbon_path_morph;
        // Set only after the second path is in place; if no path could be added this stays false
        // and the morph line is left out.
        morph_copied = true;
    }

    // Logged in each case, since the branches above may have cleared the switch as well as set it.
    editor->LogCopiedProperty(destination, "ribbon_path_morph");
    editor->LogCopiedPathSettings(destination);
    LogPathCopied(copy_log, destination);
    if (morph_copied) LogLine(copy_log, kMorphPathCopiedLine);
    SwitchEmissionToPath(copy_log, editor, destination);
}

//-----------------------------------------------------------------------------
// [SECTION] Ribbon settings
//-----------------------------------------------------------------------------

// Attached to the emission type, noise and lag rows: a dropped group holding several of them
// copies, and logs, once per row.
void CopyRibbonSettings(PropertyRow *, gmr_stream *copy_log, Editor *editor, gmr_effect_descriptor *,
                        gmr_effect_descriptor *source, gmr_effect_descriptor *, gmr_effect_descriptor *destination)
{
    if (!CanCopy(editor, source, destination)) return;
    const gmr_ribbon_emitter_properties *from = gmr_GetRibbonEmitterProperties(source);
    gmr_ribbon_emitter_properties *to = gmr_GetRibbonEmitterProperties(destination);
    const gmr_emitter_properties *from_emission = gmr_GetEmitterProperties(source);
    gmr_emitter_properties *to_emission = gmr_GetEmitterProperties(destination);
    // One test for four records, and it doubles as the test of kind: an item without a ribbon
    // record ends here. The user reads why, and no guard is taken.
    if (!from || !to || !from_emission || !to_emission) {
        LogLine(copy_log, kRibbonKindsDifferLine);
        return;
    }
    // Held to the end, so the stage sees the record, its switches and the graphs change together.
    // The record is assigned whole, so a field added to it is copied without a change here, but
    // reaches the history only if its key is added below.
    StageEditGuard guard(editor->preview_stage);
    *to = *from;
    to_emission->emission_type = from_emission->emission_type;
    // The static, noise and lag switches sit in the ribbon's flags beside the record they turn on.
    CopyBits(&destination->ribbon_flags, source->ribbon_flags,
             gmr_ribbon_static_ribbon | gmr_ribbon_noise | gmr_ribbon_lag);
    LogKeys(*editor, destination,
            {"emission_type", "ribbon_segment_count", "ribbon_shader_type", "ribbon_fixed_angle_normal_x",
             "ribbon_fixed_angle_normal_y", "ribbon_fixed_angle_normal_z"});
    // The rest of the record and the switches, so that the entry rebuilds what was copied.
    LogKeys(*editor, destination,
            {"static_ribbon", "ribbon_noise", "ribbon_noise_frequency", "ribbon_noise_speed",
             "ribbon_noise_phase_range", "ribbon_noise_lock_rate", "ribbon_noise_algorithm", "ribbon_noise_octaves",
             "ribbon_lag", "ribbon_lag_time"});
    LogLines(copy_log, {"Emission Type", "Segment Count", "Static Spawn", "Compute Shader Type"});
    // The destination already holds the source's record, so this tests the type just copied. The
    // normal is copied in any case; the lines appear only when the type makes use of it.
    if (to->ribbon_shader_type == kRibbonFixedAngleGeneration) LogLines(copy_log, {"Fixed Angle Graph", "Fixed Angle Normal"});

    // For a source that emits along a path the three spawn size graphs stay as they are on the
    // destination, and the log does not mention them.
    if (from_emission->emission_type != gmr_emission_path) {
        static const struct {
            uint32_t type;
            const char *line;
        } kSpawnGraphs[] = {{gmr_graph_property_emitter_width, "Ribbon Spawn Width Graph"},
                            {gmr_graph_property_emitter_height, "Ribbon Spawn Height Graph"},
                            {gmr_graph_property_emitter_depth, "Ribbon Spawn Depth Graph"}};
        // The same one-by-one copying as in CopyEmissionSettings, with the lines worded for
        // ribbons.
        for (const auto &graph : kSpawnGraphs)
            if (CopyItemGraph(*editor, source, destination, graph.type)) LogLine(copy_log, graph.line);
    }
    // In the entry, not on the log: the user reads it as part of the fixed-angle lines.
    CopyItemGraph(*editor, source, destination, gmr_graph_overlength_fixed_angle);

    // This switch is in the state flags, not among the ribbon flags copied above, so it needs a
    // mask and a call of its own.
    CopyBits(&destination->state_flags, source->state_flags, gmr_state_relative_position);
    editor->LogCopiedProperty(destination, "relative_position");
    LogLine(copy_log, "Relative Position");
    // Comes after the last graph copy, so one request covers the spawn graphs and the fixed-angle
    // graph.
    AskForRibbonGraphUpload(*editor, destination);
}

} // namespace gmr_editor

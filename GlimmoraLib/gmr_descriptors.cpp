// gmr_descriptors.cpp - effect descriptors and the effect tree: creation and attachment, tree
// edits and names, preview and isolation flags, queries, deep copies and freeing.
//
// Index
//   [SECTION] Creation and attachment
//   [SECTION] Names and tree edits
//   [SECTION] Preview and isolation
//   [SECTION] Queries and finiteness
//   [SECTION] Cloning
//   [SECTION] Freeing

#include "gmr_model_internal.h"
#include "gmr_paths_internal.h"
#include "gmr_tree_internal.h"

#include <stddef.h>
#include <stdio.h>

// A stage copies this block into every running emitter and writes its reserved words, so its
// fields must stay contiguous, in this order and with these widths.
#define gmr__BLOCK_AT(field, at) \
    static_assert(offsetof(gmr_effect_descriptor, field) - offsetof(gmr_effect_descriptor, loop_length) == (at), \
                  "running-emitter block layout: " #field)
// Offsets are counted from loop_length, so fields ahead of it may move freely. Each assert also
// fixes the width of what stands before it: max_life at 4 means loop_length takes four bytes.
// Adding, widening or reordering a field inside the block stops the build here.
gmr__BLOCK_AT(max_life, 4);
gmr__BLOCK_AT(image_end_frame, 8);
gmr__BLOCK_AT(delay_spawning, 12);
gmr__BLOCK_AT(reserved_frame_rate, 16);
gmr__BLOCK_AT(property_graph_set, 20);
gmr__BLOCK_AT(transform_graph_set, 24);
gmr__BLOCK_AT(path_index, 28);
gmr__BLOCK_AT(second_path_index, 32);
gmr__BLOCK_AT(motion_properties, 36);
gmr__BLOCK_AT(emitter_properties, 40);
gmr__BLOCK_AT(reserved_gpu_group, 44);
gmr__BLOCK_AT(sprite_properties, 48);
gmr__BLOCK_AT(reserved_word, 52);
// The next checked offset is 64, so this key fills eight bytes, 56 to 63, where most of its
// neighbours take four.
gmr__BLOCK_AT(reserved_bucket_key, 56);
gmr__BLOCK_AT(shape, 64);
gmr__BLOCK_AT(angle_offset_pitch, 72);
gmr__BLOCK_AT(angle_offset_yaw, 76);
gmr__BLOCK_AT(angle_offset, 80);
gmr__BLOCK_AT(emitter_state_flags, 84);
gmr__BLOCK_AT(property_flags, 88);
gmr__BLOCK_AT(state_flags, 92);
#undef gmr__BLOCK_AT

//-----------------------------------------------------------------------------
// [SECTION] Creation and attachment
//-----------------------------------------------------------------------------

gmr_effect_descriptor* gmr_CreateEffectDescriptor(uint32_t type) {
    // The range check relies on gmr_descriptor_folder being the highest type value. A new type
    // numbered above it would be refused here.
    if (type > gmr_descriptor_folder) return nullptr;
    gmr_effect_descriptor* d = (gmr_effect_descriptor*)gmr_AllocateAligned(sizeof(gmr_effect_descriptor), 16);
    if (!d) return nullptr;
    // Zeroing gives the children vector its valid empty state and leaves the name, path, parent
    // and library unset. The assignments below cover the fields for which zero would be wrong.
    memset(d, 0, sizeof(*d));
    d->tag = gmr_MakeObjectTag(gmr__KIND_DESCRIPTOR);
    d->type = type;
    // Zero is a usable index into the library's arrays, so an unset reference has to be
    // gmr_INVALID. The freeing code tests graph sets against that value before it releases them.
    d->sibling_index = gmr_INVALID;
    d->property_graph_set = gmr_INVALID;
    d->transform_graph_set = gmr_INVALID;
    d->path_index = gmr_INVALID;
    d->second_path_index = gmr_INVALID;
    d->motion_properties = gmr_INVALID;
    d->emitter_properties = gmr_INVALID;
    d->reserved_gpu_group = gmr_INVALID;
    // Copying the bit pattern stores this exact float, with no rounding through a decimal literal.
    const uint32_t angle_bits = 0x40C90FE4u;  // a little above 2 pi
    memcpy(&d->angle_offset, &angle_bits, sizeof(angle_bits));
    // Only effects and particle emitters start with the two uniform-size flags; ribbon emitters
    // and folders start with no property flags.
    const bool sized = type == gmr_descriptor_effect || type == gmr_descriptor_particle_emitter;
    d->property_flags = sized ? (gmr_property_base_uniform_size | gmr_property_lifetime_uniform_size) : 0;
    d->state_flags = gmr_state_grid_spawn_clockwise | gmr_state_emitter_handle_auto_center;
    d->effect_flags = type == gmr_descriptor_effect ? gmr_effect_global_uniform_size : 0;
    d->sort_passes = 1;
    return d;
}

// Appends a child and gives it its place. Paths are rebuilt only when asked: a clone under
// construction is not reachable from its library's top level, so rebuilding there changes nothing.
uint32_t gmr__tree_depth(const gmr_effect_descriptor* descriptor) {
    // Counts the descriptor itself and its ancestors: null gives 0, a root 1, a child of a root 2.
    // The walk stops once the count passes gmr_MAX_TREE_DEPTH, so even a looped parent chain ends,
    // with a result of at most the limit plus one.
    uint32_t depth = 0;
    for (const gmr_effect_descriptor* d = descriptor; d && depth <= gmr_MAX_TREE_DEPTH; d = d->parent) ++depth;
    return depth;
}

// Height in levels, found by a depth-first walk on an explicit stack whose largest size is the
// answer: a leaf gives 1, an effect with one emitter 2. Zero means a null descriptor or a failed
// push, so callers must treat it as an error and not as an empty tree.
uint32_t gmr__subtree_height(const gmr_effect_descriptor* descriptor) {
    if (!descriptor) return 0;
    // One entry per level of the current branch, with the position of the next child to visit
    // there.
    struct level {
        const gmr_effect_descriptor* item;
        uint32_t next_child;
    };
    gmr_vector<level> stack = {};
    uint32_t height = 0;
    if (!stack.push_back(level{descriptor, 0})) return 0;
    while (stack.current_size) {
        if (stack.current_size > height) height = stack.current_size;
        level* top = &stack.data[stack.current_size - 1];
        if (top->next_child >= top->item->children.current_size) {
            stack.current_size--;
            continue;
        }
        // The child index is advanced before the push, because push_back may move the array and
        // leave top dangling. Do not use top after the push.
        const gmr_effect_descriptor* child = top->item->children.data[top->next_child++];
        if (!stack.push_back(level{child, 0})) {
            // A partial height would be too small and could let an oversized tree through, so a
            // failed push reports 0 instead.
            height = 0;
            break;
        }
    }
    stack.free();
    return height;
}

// Parent depth and child height add up to the deepest level after attachment: a parent at depth 3
// taking a subtree of height 2 reaches level 5. A height of 0 is refused, which covers both a null
// child and a failed measurement.
gmr_bool gmr__fits_below(const gmr_effect_descriptor* parent, const gmr_effect_descriptor* child) {
    const uint32_t height = gmr__subtree_height(child);
    return height != 0 && gmr__tree_depth(parent) + height <= gmr_MAX_TREE_DEPTH;
}

static gmr_effect_descriptor* gmr__attach_child(gmr_effect_descriptor* parent, gmr_effect_descriptor* child,
                                                uint32_t type, bool rebuild_paths) {
    // The depth check comes before any write, so on refusal this function has changed neither the
    // parent nor the child.
    if (!gmr__fits_below(parent, child)) return nullptr;
    gmr_effect_library* library = parent->library;
    child->type = type;
    child->library = library;
    child->parent = parent;
    // The counter is raised before use, so a next_id of 7 gives uid 8. A uid of 0 marks a
    // descriptor attached without a library. Attaching again hands out a fresh uid, so a uid does
    // not survive a move to another parent.
    child->uid = gmr__has_tag(library, gmr__KIND_LIBRARY) ? ++library->next_id : 0;
    parent->children.push_back(child);
    if (rebuild_paths) gmr_BuildLibraryPaths(library);
    // The new child's sibling_index is set here, along with the parent links and indices of
    // everything below the parent.
    gmr_ReindexEffect(parent);
    return child;
}

gmr_effect_descriptor* gmr_AddChildEffect(gmr_effect_descriptor* parent, gmr_effect_descriptor* effect) {
    if (!gmr__has_tag(parent, gmr__KIND_DESCRIPTOR) || !gmr__has_tag(effect, gmr__KIND_DESCRIPTOR) || parent == effect)
        return nullptr;
    // The type is overwritten with gmr_descriptor_effect whatever the descriptor was created as.
    // An emitter has to go through gmr_AddEmitter to keep its kind.
    return gmr__attach_child(parent, effect, gmr_descriptor_effect, true);
}

// A pairing must name a sibling under the effect the emitter joins; one that resolves to an
// emitter of another effect is dropped.
static void gmr__drop_foreign_pairing(gmr_effect_descriptor* effect, gmr_effect_descriptor* emitter) {
    gmr_emitter_properties* props = gmr_GetEmitterProperties(emitter);
    if (!props || props->paired_emitter_hash == 0) return;
    if (props->emission_type != gmr_emission_other_emitter && props->emission_type != gmr_emission_spawn_on_ribbon)
        return;
    // The hash is looked up in the library of the effect being joined, not in the emitter's own. A
    // hash that resolves to nothing there is kept; only one that finds a descriptor with a
    // different parent is cleared.
    gmr_effect_descriptor* paired = gmr_GetEffectByPathHash(effect->library, props->paired_emitter_hash);
    if (paired && paired->parent != effect) props->paired_emitter_hash = 0;
}

static gmr_effect_descriptor* gmr__add_emitter(gmr_effect_descriptor* effect, gmr_effect_descriptor* emitter,
                                               uint32_t type, bool rebuild_paths) {
    if (!gmr__has_tag(effect, gmr__KIND_DESCRIPTOR) || !gmr__has_tag(emitter, gmr__KIND_DESCRIPTOR) || effect == emitter)
        return nullptr;
    // The type becomes the emitter's own in gmr__attach_child and later decides which record
    // arrays its indices refer to, so nothing but the two emitter kinds may pass.
    if (type != gmr_descriptor_particle_emitter && type != gmr_descriptor_ribbon_emitter) return nullptr;
    gmr__drop_foreign_pairing(effect, emitter);
    return gmr__attach_child(effect, emitter, type, rebuild_paths);
}

gmr_effect_descriptor* gmr_AddEmitter(gmr_effect_descriptor* effect, gmr_effect_descriptor* emitter, uint32_t type) {
    return gmr__add_emitter(effect, emitter, type, true);
}

//-----------------------------------------------------------------------------
// [SECTION] Names and tree edits
//-----------------------------------------------------------------------------

static bool gmr__sibling_has_name(const gmr_vector<gmr_effect_descriptor*>* siblings, const gmr_effect_descriptor* except,
                                  const char* name, bool count_hidden) {
    for (uint32_t i = 0; i < siblings->current_size; ++i) {
        const gmr_effect_descriptor* d = siblings->data[i];
        // The excepted descriptor lets a rename ignore the name its own descriptor already has.
        // Hidden siblings count only when the caller asks for them.
        if (d == except || (!count_hidden && gmr__is_hidden(d))) continue;
        if (strcmp(d->name.data, name) == 0) return true;
    }
    return false;
}

// Returns the base of the wanted name if no visible sibling has it, otherwise the base with the
// first free number. With siblings Spark and Spark.1, the base Spark yields Spark.2. A null name
// gives an empty string, and a null sibling list means nothing can clash. Names of hidden siblings
// are treated as free.
gmr_str64 gmr__make_unique_name(const gmr_vector<gmr_effect_descriptor*>* siblings, const gmr_str64* name) {
    gmr_str64 candidate;
    memset(&candidate, 0, sizeof(candidate));
    if (!name) return candidate;
    const uint32_t length = gmr__text_length(name);
    // The base itself is tried uncut: only a numbered candidate needs the room for its number.
    gmr__set_text(&candidate, name->data, gmr__dotted_base_length(name->data, length));
    if (!siblings || !gmr__sibling_has_name(siblings, nullptr, candidate.data, false)) return candidate;
    char base[sizeof(name->data)];
    // This base may be shorter than the one tried above, as it leaves room for the number within
    // the fixed-size name.
    const uint32_t base_length = gmr__numbered_base_length(name->data, length, sizeof(candidate.data));
    memcpy(base, name->data, base_length);
    base[base_length] = 0;
    gmr__set_text(&candidate, base, base_length);
    // The first test is on the shortened base without a number, since cutting it may already have
    // produced a free name. Numbers start at 1 only when that test fails.
    for (uint32_t n = 1; gmr__sibling_has_name(siblings, nullptr, candidate.data, false); ++n) {
        // The extra 16 bytes hold the dot, up to ten digits of a 32-bit number and the terminator.
        char text[sizeof(candidate.data) + 16];
        int written = snprintf(text, sizeof(text), "%s.%u", base, n);
        gmr__set_text(&candidate, text, written < 0 ? 0 : (uint32_t)written);
    }
    return candidate;
}

// Returns the last non-empty piece of a path: "a/b" and "a/b/" both give "b". Since a slash met at
// the start of a piece is kept, "/a" gives "/a" and "a//b" gives "/b". Null gives a zeroed string,
// and an empty path gives empty text with size 1.
gmr_str64 gmr__get_name_from_path(const char* path) {
    gmr_str64 name;
    memset(&name, 0, sizeof(name));
    if (!path) return name;
    // Pieces as the string splitter makes them: a "/" met while a piece is empty belongs to it.
    const char* last = nullptr;
    uint32_t last_length = 0;
    const char* piece = path;
    uint32_t piece_length = 0;
    for (const char* c = path; *c; ++c) {
        if (*c == '/' && piece_length) {
            last = piece;
            last_length = piece_length;
            piece = c + 1;
            piece_length = 0;
        } else {
            if (!piece_length) piece = c;
            ++piece_length;
        }
    }
    // A path without a trailing slash ends inside a piece, which the loop has not recorded yet.
    // After a trailing slash the piece is empty and the one before it stands.
    if (piece_length) {
        last = piece;
        last_length = piece_length;
    }
    if (last) gmr__set_text(&name, last, last_length > 255 ? 255 : last_length);
    else name.size = 1;
    return name;
}

// Swaps the descriptor with its neighbour in the parent's list. For A, B, C, moving B by 1 gives
// A, C, B. Returns null and changes nothing at either end of the list, or for a descriptor with no
// parent, so top-level effects cannot be moved this way. A hidden sibling still takes up a place.
static gmr_effect_descriptor* gmr__move_child(gmr_effect_descriptor* descriptor, int step) {
    if (!gmr__has_tag(descriptor, gmr__KIND_DESCRIPTOR) || !descriptor->parent) return nullptr;
    gmr_effect_descriptor* parent = descriptor->parent;
    gmr_effect_descriptor** children = parent->children.data;
    uint32_t count = parent->children.current_size, index = 0;
    while (index < count && children[index] != descriptor) ++index;
    if (index == count) return nullptr;
    if (step > 0 && index + 1 >= count) return nullptr;
    if (step < 0 && index == 0) return nullptr;
    uint32_t other = step > 0 ? index + 1 : index - 1;
    // No temporary is needed, because descriptor already holds the pointer that this write
    // replaces.
    children[index] = children[other];
    children[other] = descriptor;
    gmr_ReindexEffect(parent);
    gmr_BuildLibraryPaths(parent->library);
    return descriptor;
}

gmr_effect_descriptor* gmr_MoveEffectDown(gmr_effect_descriptor* descriptor) { return gmr__move_child(descriptor, 1); }
gmr_effect_descriptor* gmr_MoveEffectUp(gmr_effect_descriptor* descriptor) { return gmr__move_child(descriptor, -1); }

// Makes parent links and sibling indices agree with the children lists through the whole subtree,
// not just one level. The lists are the authority here, so call this after any insertion, removal
// or swap. The descriptor's own index is left alone.
void gmr_ReindexEffect(gmr_effect_descriptor* descriptor) {
    if (!descriptor) return;
    for (uint32_t i = 0; i < descriptor->children.current_size; ++i) {
        gmr_effect_descriptor* child = descriptor->children.data[i];
        child->sibling_index = i;
        child->parent = descriptor;
        gmr_ReindexEffect(child);
    }
}

gmr_bool gmr_ChildNameExists(gmr_effect_descriptor* parent, gmr_effect_descriptor* child, const char* name) {
    if (!parent || !name) return 0;
    gmr_str64 wanted;
    // The wanted name goes through the same gmr__set_text call that a rename uses to store it, so
    // the comparison is between names in stored form.
    gmr__set_text(&wanted, name, (uint32_t)strlen(name));
    return gmr__sibling_has_name(&parent->children, child, wanted.data, true);
}

// A child is renamed only if no sibling has the name, and the paths are then rebuilt because they
// depend on it. A top-level effect in a library is handed to gmr_RenameLibraryEffect. Returns 0
// with the name untouched for a null or empty name, one that fails gmr__fits_a_line, or a clash.
gmr_bool gmr_RenameEffect(gmr_effect_descriptor* descriptor, const char* name) {
    if (!gmr__has_tag(descriptor, gmr__KIND_DESCRIPTOR) || !name || !name[0] || !gmr__fits_a_line(name)) return 0;
    if (!descriptor->parent) {
        // With neither parent nor library there are no siblings to clash with and no paths to
        // rebuild, so the name is simply stored.
        if (!gmr__has_tag(descriptor->library, gmr__KIND_LIBRARY)) {
            gmr__set_text(&descriptor->name, name, (uint32_t)strlen(name));
            return 1;
        }
        return gmr_RenameLibraryEffect(descriptor->library, descriptor, name);
    }
    // Hidden siblings count here, unlike in gmr__make_unique_name, so a rename cannot take a name
    // that a hidden sibling would bring back through gmr_UnmarkRemoved. Renaming to the current
    // name succeeds, as the descriptor itself is excepted.
    if (gmr_ChildNameExists(descriptor->parent, descriptor, name)) return 0;
    gmr__set_text(&descriptor->name, name, (uint32_t)strlen(name));
    gmr_BuildLibraryPaths(descriptor->library);
    return 1;
}

// Removal by flag only: the descriptor stays in its parent's list with its index, memory and
// records, so gmr_UnmarkRemoved can restore it. Its descendants' flags are not changed. Paths are
// rebuilt after the flag changes, so that the rebuild sees the new state.
void gmr_MarkRemoved(gmr_effect_descriptor* descriptor) {
    if (!descriptor) return;
    descriptor->state_flags |= gmr_state_hidden;
    gmr_BuildLibraryPaths(descriptor->library);
}

void gmr_UnmarkRemoved(gmr_effect_descriptor* descriptor) {
    if (!descriptor) return;
    descriptor->state_flags &= ~(uint32_t)gmr_state_hidden;
    gmr_BuildLibraryPaths(descriptor->library);
}

gmr_bool gmr_IsMarkedRemoved(const gmr_effect_descriptor* descriptor) {
    return descriptor && gmr__is_hidden(descriptor);
}

//-----------------------------------------------------------------------------
// [SECTION] Preview and isolation
//-----------------------------------------------------------------------------

static void gmr__set_descendant_state(gmr_effect_descriptor* d, uint32_t bit, bool on) {
    // Only descendants are changed; the descriptor passed in keeps its own flag. Hidden children
    // are included.
    for (uint32_t i = 0; i < d->children.current_size; ++i) {
        gmr_effect_descriptor* child = d->children.data[i];
        if (on) child->state_flags |= bit;
        else child->state_flags &= ~bit;
        gmr__set_descendant_state(child, bit, on);
    }
}

void gmr_SetPreviewFlagRecursive(gmr_effect_descriptor* descriptor) {
    if (descriptor) gmr__set_descendant_state(descriptor, gmr_state_enabled, true);
}

void gmr_ClearPreviewFlagRecursive(gmr_effect_descriptor* descriptor) {
    if (descriptor) gmr__set_descendant_state(descriptor, gmr_state_enabled, false);
}

// The sibling an emitter spawns from (emission types 7 and 8), or null.
static gmr_effect_descriptor* gmr__spawn_source(gmr_effect_descriptor* emitter, bool ribbons_too) {
    gmr_emitter_properties* props = gmr_GetEmitterProperties(emitter);
    if (!props || props->paired_emitter_hash == 0) return nullptr;
    const bool other = props->emission_type == gmr_emission_other_emitter;
    const bool ribbon = ribbons_too && props->emission_type == gmr_emission_spawn_on_ribbon;
    if (!other && !ribbon) return nullptr;
    return gmr_GetEffectByPathHash(emitter->library, props->paired_emitter_hash);
}

// Enables one child and turns off its siblings, so that it previews alone. Flags deeper in the
// tree are not touched.
void gmr_SoloPreviewChild(gmr_effect_descriptor* parent, gmr_effect_descriptor* child) {
    if (!parent || !child) return;
    for (uint32_t i = 0; i < parent->children.current_size; ++i) {
        gmr_effect_descriptor* c = parent->children.data[i];
        if (c == child) c->state_flags |= gmr_state_enabled;
        else c->state_flags &= ~(uint32_t)gmr_state_enabled;
    }
    child->state_flags |= gmr_state_enabled;
    // An emitter that spawns from another emitter needs that source running too. This must follow
    // the loop, which has just disabled the source along with the other siblings. Ribbon sources
    // are left out here, as the second argument is false.
    if (gmr_effect_descriptor* source = gmr__spawn_source(child, false)) source->state_flags |= gmr_state_enabled;
}

// Isolation uses its own flag, so the enabled flags set for previews survive it. With a null child
// no entry matches, and all the children are isolated out.
void gmr_IsolateChild(gmr_effect_descriptor* parent, gmr_effect_descriptor* child) {
    if (!parent) return;
    for (uint32_t i = 0; i < parent->children.current_size; ++i) {
        gmr_effect_descriptor* c = parent->children.data[i];
        if (c == child) c->state_flags &= ~(uint32_t)gmr_state_isolated_out;
        else c->state_flags |= gmr_state_isolated_out;
    }
}

void gmr_ClearIsolation(gmr_effect_descriptor* descriptor) {
    if (!descriptor) return;
    for (uint32_t i = 0; i < descriptor->children.current_size; ++i)
        descriptor->children.data[i]->state_flags &= ~(uint32_t)gmr_state_isolated_out;
}

void gmr_UpdateSpawnSourceFlags(gmr_effect_descriptor* effect) {
    if (!effect) return;
    // Flags are cleared in a separate pass first. In a single pass, a source placed after its user
    // in the list would be marked and then cleared again when its own turn came.
    for (uint32_t i = 0; i < effect->children.current_size; ++i)
        effect->children.data[i]->state_flags &= ~(uint32_t)gmr_state_spawn_location_source;
    for (uint32_t i = 0; i < effect->children.current_size; ++i)
        if (gmr_effect_descriptor* source = gmr__spawn_source(effect->children.data[i], true))
            source->state_flags |= gmr_state_spawn_location_source;
}

//-----------------------------------------------------------------------------
// [SECTION] Queries and finiteness
//-----------------------------------------------------------------------------

gmr_effect_descriptor* gmr_GetRootEffect(gmr_effect_descriptor* descriptor) {
    // Climbs until the next parent is a folder or there is none, so folders never count as the
    // root of what they hold. Given a folder at the top of the tree, it returns that folder
    // itself.
    if (!descriptor) return nullptr;
    gmr_effect_descriptor* d = descriptor;
    while (d->parent && d->parent->type != gmr_descriptor_folder) d = d->parent;
    return d;
}

gmr_bool gmr_IsRootEffect(const gmr_effect_descriptor* d) {
    return d && d->type == gmr_descriptor_effect && (!d->parent || d->parent->type == gmr_descriptor_folder);
}

gmr_bool gmr_IsEmitter(const gmr_effect_descriptor* d) {
    return d && (d->type == gmr_descriptor_particle_emitter || d->type == gmr_descriptor_ribbon_emitter);
}

// Adds the descriptor and all its descendants, hidden ones included, to start. An effect with two
// leaf emitters and a start of 0 gives 3. Passing the running count on lets several trees be
// totalled in a chain.
uint32_t gmr_CountEffectTree(const gmr_effect_descriptor* descriptor, uint32_t start) {
    if (!descriptor) return start;
    uint32_t count = start + 1;
    for (uint32_t i = 0; i < descriptor->children.current_size; ++i)
        count = gmr_CountEffectTree(descriptor->children.data[i], count);
    return count;
}

uint64_t gmr_GetUserData(const gmr_effect_descriptor* d) { return d ? d->user_data : 0; }
void gmr_SetUserData(gmr_effect_descriptor* d, uint64_t user_data) {
    if (d) d->user_data = user_data;
}

// Base amount plus amount variation at their last nodes, read from the emitter's own set layout.
static float gmr__final_amount(const gmr_effect_descriptor* emitter) {
    // Ribbon and particle emitters lay out their graph sets differently, so the same attribute has
    // a different slot in each. Reading with the wrong kind would pick up another graph.
    const uint32_t kind = emitter->type == gmr_descriptor_ribbon_emitter ? gmr_graph_set_ribbon : gmr_graph_set_emitter;
    const gmr_graph* base = gmr_GetAttributeGraph(emitter, gmr__graph_slot(gmr_graph_base_amount, kind));
    const gmr_graph* variation = gmr_GetAttributeGraph(emitter, gmr__graph_slot(gmr_graph_variation_amount, kind));
    return gmr__last_node_value(base) + gmr__last_node_value(variation);
}

// A single-shot emitter is finite only with a non-zero limit, since 0 stands for no limit. Any
// other emitter is finite when its final spawn amount is zero or less: last values of 0 for the
// base and 5 for the variation sum to 5, so it never runs dry. An emitter without properties can
// still pass on its amount.
gmr_bool gmr_IsFiniteEmitter(gmr_effect_descriptor* emitter) {
    if (!emitter) return 0;
    const gmr_emitter_properties* props = gmr_GetEmitterProperties(emitter);
    const bool single = (emitter->state_flags & gmr_state_single) != 0;
    if (single && (!props || props->single_shot_limit == 0)) return 0;
    return single || gmr__final_amount(emitter) <= 0.0f;
}

// True unless some visible direct child would keep spawning without end. Children without emitter
// properties are passed over, and an effect with no children counts as finite.
gmr_bool gmr_IsFiniteEffect(gmr_effect_descriptor* effect) {
    if (!effect) return 0;
    for (uint32_t i = 0; i < effect->children.current_size; ++i) {
        gmr_effect_descriptor* child = effect->children.data[i];
        if (gmr__is_hidden(child)) continue;
        const gmr_emitter_properties* props = gmr_GetEmitterProperties(child);
        if (!props) continue;
        // This test comes first because a path that ends stops the emitter whatever its
        // single-shot limit or amount graph says.
        if (props->emission_type == gmr_emission_path && gmr__path_ends(child)) continue;
        const bool single = (child->state_flags & gmr_state_single) != 0;
        if (single) {
            if (props->single_shot_limit != 0) continue;
            return 0;
        }
        const bool spawns_from_other = props->emission_type == gmr_emission_other_emitter ||
                                       props->emission_type == gmr_emission_spawn_on_ribbon;
        // An emitter that spawns from another does not make the effect endless by itself; the
        // emitter it depends on is judged on its own turn in this loop.
        if (gmr__final_amount(child) <= 0.0f || spawns_from_other) continue;
        return 0;
    }
    return 1;
}

// Whether an emitter that spawns along its path stops on its own: a rotating path with a cycle limit.
gmr_bool gmr__path_ends(const gmr_effect_descriptor* emitter) {
    const gmr_emitter_path* path = gmr_GetEmitterPath(emitter);
    // Both conditions are needed: a cycle limit on a path with no rotation range does not count as
    // an end, nor does a rotating path with a limit of 0.
    return path && path->path_rotation_range > 0.0f && path->maximum_path_cycles > 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Cloning
//-----------------------------------------------------------------------------

void gmr__clone_effect_tree(gmr_effect_descriptor* source, gmr_effect_descriptor* clone,
                            gmr_effect_library* destination, uint32_t options) {
    // Without a valid source library there are no records or graph sets to copy from. The clone
    // then gets gmr_INVALID for them, except for the sprite record, which is created fresh.
    gmr_effect_library* from = gmr__has_tag(source->library, gmr__KIND_LIBRARY) ? source->library : nullptr;

    // Every field, then the clone's own place: detached, no children yet.
    memcpy(clone, source, sizeof(*clone));
    // The raw copy also took the source's child array pointer. Were it not cleared, both
    // descriptors would use and later free the same array.
    memset(&clone->children, 0, sizeof(clone->children));
    clone->parent = nullptr;
    clone->sibling_index = gmr_INVALID;
    // A new uid is given when the clone is attached; until then 0 keeps it from passing for its
    // source.
    clone->uid = 0;

    clone->emitter_properties = gmr_INVALID;
    if (from && source->emitter_properties != gmr_INVALID)
        clone->emitter_properties = gmr_CloneEmitterProperties(from, source->emitter_properties, destination);

    if (source->type == gmr_descriptor_particle_emitter) {
        // The index in motion_properties refers to a different array for each type: motion records
        // for particle emitters, ribbon records for ribbon emitters. The branch therefore has to
        // match the source's type.
        clone->motion_properties = from ? gmr_CloneEmitterMotionProperties(from, source->motion_properties, destination)
                                        : gmr_INVALID;
        // Every particle emitter owns a sprite record, copied when the source has one.
        uint32_t sprite = from ? gmr_CloneEmitterSpriteProperties(from, source->sprite_properties, destination)
                               : gmr_INVALID;
        clone->sprite_properties = sprite != gmr_INVALID ? sprite : gmr__add_emitter_sprite_properties(destination);
    } else if (source->type == gmr_descriptor_ribbon_emitter) {
        clone->motion_properties =
            from ? gmr_CloneRibbonEmitterProperties(from, source->motion_properties, destination) : gmr_INVALID;
    } else {
        // An effect's motion record is read by nothing; a clone does not share it.
        clone->motion_properties = gmr_INVALID;
    }

    // A clone starts enabled even if its source was switched off by a solo preview. The other
    // state flags come over as they were.
    clone->state_flags |= gmr_state_enabled;
    if (!(options & gmr_clone_keep_user_data)) clone->user_data = 0;
    clone->library = destination;

    // Graph sets are always copied: two live descriptors never share a set, so freeing one
    // cannot pull a set from under the other.
    clone->property_graph_set = from ? gmr_CloneGraphSet(from, source->property_graph_set, destination) : gmr_INVALID;
    clone->transform_graph_set =
        from ? gmr_CloneTransformGraphSet(from, source->transform_graph_set, destination) : gmr_INVALID;

    if (source->type == gmr_descriptor_effect) {
        if (options & gmr_clone_mark_effect) clone->effect_flags |= gmr_effect_cloned;
        if ((options & gmr_clone_copy_camera) && from && source->preview_camera_settings < from->preview_camera_settings.current_size) {
            // The settings are taken by value before the new entry is added. If source and
            // destination are the same library, adding may move the array, and a reference into it
            // would dangle.
            const gmr_preview_camera_settings camera = from->preview_camera_settings.data[source->preview_camera_settings];
            gmr_AddEffectPreviewCameraSettings(destination, clone);
            destination->preview_camera_settings.data[clone->preview_camera_settings] = camera;
        }
    } else if (gmr_IsEmitter(source)) {
        gmr__settle_cloned_emitter(source, clone, from, destination);
    }

    for (uint32_t i = 0; i < source->children.current_size; ++i) {
        gmr_effect_descriptor* child = source->children.data[i];
        if (child->type == gmr_descriptor_folder) continue;
        gmr_effect_descriptor* copy = gmr_CreateEffectDescriptor(child->type);
        if (!copy) continue;
        // The child's whole subtree is built before it is attached, so the depth check in
        // gmr__attach_child measures its full height.
        gmr__clone_effect_tree(child, copy, destination, options);
        if (child->type == gmr_descriptor_effect) {
            gmr__attach_child(clone, copy, gmr_descriptor_effect, false);
        } else {
            // Attaching may clear the copy's pairing, because the stored hash can still lead to
            // the source's sibling, whose parent is not this clone. gmr_CloneEffect restores such
            // pairs afterwards from the source tree.
            gmr__add_emitter(clone, copy, child->type, false);
            // The particles' life scales with the parent's global life graph, reachable only now.
            gmr_UpdateEmitterMaxLife(copy);
        }
    }
}

// Fills a flat list in twos: an emitter at each even position, followed by the emitter it spawns
// from. Only direct children of the effect are looked at. The list is appended to, and the caller
// frees it.
void gmr__collect_paired_emitters(gmr_effect_descriptor* effect, gmr_vector<gmr_effect_descriptor*>* pairs) {
    if (!effect || effect->type != gmr_descriptor_effect) return;
    for (uint32_t i = 0; i < effect->children.current_size; ++i) {
        gmr_effect_descriptor* child = effect->children.data[i];
        gmr_effect_descriptor* source = gmr__spawn_source(child, true);
        if (!source) continue;
        pairs->push_back(child);
        pairs->push_back(source);
    }
}

// Points paired emitters in the clone at their cloned partners. Pairs are read from the source and
// carried over by sibling position: if child 0 spawns from child 2 in the source, child 0 of the
// clone gets the path hash of the clone's child 2. This relies on both lists having the same
// order.
void gmr__relink_cloned_pairs(gmr_effect_descriptor* source, gmr_effect_descriptor* clone) {
    gmr_vector<gmr_effect_descriptor*> pairs;
    memset(&pairs, 0, sizeof(pairs));
    gmr__collect_paired_emitters(source, &pairs);
    if (pairs.current_size == 0) return;
    // The clone's paths have to be registered before the loop below reads its children's path_hash
    // values, and the reindexing makes their positions match the list.
    gmr__register_top_level_path(clone);
    gmr_ReindexEffect(clone);
    for (uint32_t i = 0; i + 1 < pairs.current_size; i += 2) {
        const gmr_effect_descriptor* a = pairs.data[i];
        const gmr_effect_descriptor* b = pairs.data[i + 1];
        // Only pairs between siblings map onto the clone's children.
        if (b->parent != source || a->sibling_index >= clone->children.current_size ||
            b->sibling_index >= clone->children.current_size)
            continue;
        gmr_emitter_properties* props = gmr_GetEmitterProperties(clone->children.data[a->sibling_index]);
        if (props) props->paired_emitter_hash = clone->children.data[b->sibling_index]->path_hash;
    }
    pairs.free();
}

// Leaves the clone detached and its paths unregistered, with pairings not relinked. The caller has
// to attach it, or free it with gmr_FreeEffectDescriptor.
gmr_effect_descriptor* gmr_CloneEffectWithoutPath(gmr_effect_descriptor* source, gmr_effect_library* destination,
                                                  uint32_t options) {
    if (!gmr__has_tag(source, gmr__KIND_DESCRIPTOR) || !gmr__has_tag(destination, gmr__KIND_LIBRARY)) return nullptr;
    gmr_effect_descriptor* clone = gmr_CreateEffectDescriptor(source->type);
    if (!clone) return nullptr;
    gmr__clone_effect_tree(source, clone, destination, options);
    return clone;
}

gmr_effect_descriptor* gmr_CloneEffect(gmr_effect_descriptor* source, gmr_effect_library* destination, uint32_t options) {
    gmr_effect_descriptor* clone = gmr_CloneEffectWithoutPath(source, destination, options);
    // When there are pairs, the clone enters the library's path map while still unattached.
    // gmr__detach has a branch for freeing it in that state.
    if (clone) gmr__relink_cloned_pairs(source, clone);
    return clone;
}

//-----------------------------------------------------------------------------
// [SECTION] Freeing
//-----------------------------------------------------------------------------

// Pushes an index on a free list once: a record is never handed to two owners.
static void gmr__push_free(gmr_vector<uint32_t>* list, uint32_t index) {
    for (uint32_t i = 0; i < list->current_size; ++i)
        if (list->data[i] == index) return;
    list->push_back(index);
}

// Each force can own a graph set, which must be freed while the record still holds its index;
// zeroing first would lose it. An index beyond the array is ignored and never reaches the free
// list.
void gmr__free_emitter_motion_properties(gmr_effect_library* library, uint32_t index) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY) || index >= library->motion_properties.current_size) return;
    gmr_emitter_motion_properties* record = &library->motion_properties.data[index];
    for (uint32_t i = 0; i < gmr_MAX_FORCES; ++i)
        if (record->forces[i].graph_set != gmr_INVALID) gmr_FreeGraphSet(library, record->forces[i].graph_set);
    memset(record, 0, sizeof(*record));
    gmr__push_free(&library->free_motion_properties, index);
}

// Returns the descriptor's records to the library's free lists for reuse and sets its indices to
// gmr_INVALID, so they no longer refer to slots that may get a new owner. Graph sets held by the
// descriptor itself are not handled here; gmr_FreeEffectDescriptor frees them first.
void gmr__free_descriptor_records(gmr_effect_descriptor* d) {
    gmr_effect_library* library = d->library;
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY)) return;
    if (d->emitter_properties < library->emitter_properties.current_size)
        gmr__push_free(&library->free_emitter_properties, d->emitter_properties);
    d->emitter_properties = gmr_INVALID;
    if (d->type == gmr_descriptor_particle_emitter) {
        gmr__free_emitter_motion_properties(library, d->motion_properties);
        if (d->sprite_properties < library->sprite_properties.current_size) {
            memset(&library->sprite_properties.data[d->sprite_properties], 0, sizeof(gmr_emitter_sprite_properties));
            gmr__push_free(&library->free_sprite_properties, d->sprite_properties);
        }
        d->motion_properties = gmr_INVALID;
        d->sprite_properties = gmr_INVALID;
    } else if (d->type == gmr_descriptor_ribbon_emitter) {
        // For a ribbon emitter this index points into ribbon_properties, so it must be checked
        // against that array and returned to that array's free list.
        if (d->motion_properties < library->ribbon_properties.current_size) {
            memset(&library->ribbon_properties.data[d->motion_properties], 0, sizeof(gmr_ribbon_emitter_properties));
            gmr__push_free(&library->free_ribbon_properties, d->motion_properties);
        }
        d->motion_properties = gmr_INVALID;
    }
}

// Takes a descriptor out of the list that holds it, so that no parent, library or path map keeps
// a pointer to freed memory.
static void gmr__detach(gmr_effect_descriptor* descriptor) {
    gmr_effect_library* library = gmr__has_tag(descriptor->library, gmr__KIND_LIBRARY) ? descriptor->library : nullptr;
    if (descriptor->parent) {
        gmr_effect_descriptor* parent = descriptor->parent;
        // Later siblings move down one place: removing A from A, B, C leaves B at 0 and C at 1,
        // hence the reindexing. The descriptor keeps its own parent pointer, which
        // gmr_FreeEffectDescriptor still reads after this call.
        if (parent->children.erase_value(descriptor)) {
            gmr_ReindexEffect(parent);
            gmr_BuildLibraryPaths(library);
        }
    } else if (library && library->effects.erase_value(descriptor)) {
        gmr_ReindexLibrary(library);
        gmr_BuildLibraryPaths(library);
    } else if (library && gmr_GetEffectByPathHash(library, descriptor->path_hash) == descriptor) {
        // A clone registers its paths before it is attached; freed unattached, it must not stay
        // in the path map.
        gmr_BuildLibraryPaths(library);
    }
}

// Frees the descriptor and everything below it, after taking it out of its parent or library.
// Pointers to any of its descendants are dead afterwards. The library must still be alive, as
// graph sets and records go back to it. A descriptor without a library has only its child list and
// own memory freed.
void gmr_FreeEffectDescriptor(gmr_effect_descriptor* descriptor) {
    if (!gmr__has_tag(descriptor, gmr__KIND_DESCRIPTOR)) return;
    gmr__detach(descriptor);

    // A sub-effect shares its root effect's global set, which stays with the root.
    uint32_t shared_set = gmr_INVALID;
    if (descriptor->type == gmr_descriptor_effect && descriptor->parent &&
        descriptor->parent->type != gmr_descriptor_folder)
        shared_set = gmr_GetRootEffect(descriptor)->property_graph_set;

    gmr_vector<gmr_effect_descriptor*> stack;
    memset(&stack, 0, sizeof(stack));
    stack.reserve(8);
    stack.push_back(descriptor);
    while (stack.current_size) {
        // Parents are freed before their children, so a queued child's parent pointer is already
        // dead when its turn comes. Nothing in this loop may follow d->parent, which is why the
        // shared set is worked out beforehand.
        gmr_effect_descriptor* d = stack.data[--stack.current_size];
        // Read once at the start so that graph sets and records are released under the same
        // condition.
        const bool owned = gmr__has_tag(d->library, gmr__KIND_LIBRARY);
        if (owned) {
            if (d->property_graph_set != gmr_INVALID && d->property_graph_set != shared_set)
                gmr_FreeGraphSet(d->library, d->property_graph_set);
            if (d->transform_graph_set != gmr_INVALID) gmr_FreeGraphSet(d->library, d->transform_graph_set);
        }
        for (uint32_t i = 0; i < d->children.current_size; ++i)
            if (gmr__has_tag(d->children.data[i], gmr__KIND_DESCRIPTOR)) stack.push_back(d->children.data[i]);
        // The children are on the stack by now. Freeing the list any earlier would lose the only
        // pointers to them.
        d->children.free();
        memset(&d->path, 0, sizeof(d->path));
        if (owned) gmr__free_descriptor_records(d);
        d->tag = 0;
        gmr_AllocatorFree(gmr_GetAllocator(), d);
    }
    stack.free();
}

// kiln_frame_graph_barriers.cpp - the barriers each pass group issues before and after itself,
// worked out per resource from its uses in execution order, and the rendering description of
// every group that draws into attachments.
//
// Index
//   [SECTION] Aliasing masks
//   [SECTION] Image barriers
//   [SECTION] Buffer barriers
//   [SECTION] Rendering descriptions
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "kiln_frame_graph_internal.h"


// A hazard here means a write followed by a read. Both masks may carry several bits, and one
// matching bit on each side is enough. Other pairs return false, so the recorders below raise a
// barrier for them only on other grounds, such as a layout or family change.
static bool kiln__hazard(uint32_t earlier_access, uint32_t later_access)
{
    return (earlier_access & KILN_WRITE_ACCESS) && (later_access & KILN_READ_ACCESS);
}

//-----------------------------------------------------------------------------
// [SECTION] Aliasing masks
//-----------------------------------------------------------------------------

// Placement may give a transient the memory of one released earlier in the same batch, so its
// first barrier also waits for that transient's last writes.
void kiln__compute_alias_masks(kiln_frame_graph *graph)
{
    // Images and buffers gather their masks separately, so a new buffer does not wait on the
    // stages of released images, or the reverse.
    uint32_t image_stages = 0, image_access = 0, buffer_stages = 0, buffer_access = 0;
    // The upper half of a 32-bit position reaches at most 0xFFFF, so this start value matches no
    // batch and the first group always sets one.
    uint32_t batch = UINT32_MAX;
    for (uint32_t e = 0; e < kiln__array_count(graph->execution_order); ++e) {
        kiln_pass_group *group = graph->execution_order[e];
        // The batch index sits above the low 16 bits of the position: 0x00020003 belongs to batch
        // 2. The masks restart at each change, so groups of one batch must lie next to each other
        // in the execution order.
        if ((group->position >> 16) != batch) {
            batch = group->position >> 16;
            image_stages = image_access = buffer_stages = buffer_access = 0;
        }
        // Created transients are handled before the group's own releases are added, so a transient
        // picks up the masks of earlier groups in the batch and not of resources its own group
        // releases.
        for (uint32_t t = 0; t < kiln__array_count(group->created_transients); ++t) {
            kiln_resource_node *node = group->created_transients[t];
            if (node->kind & (KILN_RESOURCE_IMAGE | KILN_RESOURCE_DEPTH_IMAGE)) {
                node->alias_stage |= image_stages;
                node->alias_access |= image_access;
            } else if (node->kind & KILN_RESOURCE_BUFFER) {
                node->alias_stage |= buffer_stages;
                node->alias_access |= buffer_access;
            }
        }
        for (uint32_t t = 0; t < kiln__array_count(group->released_transients); ++t) {
            kiln_resource_node *node = group->released_transients[t];
            uint32_t uses = kiln__array_count(node->uses);
            // Without this check, uses - 1 would wrap around to UINT32_MAX and index far outside
            // the array.
            if (!uses) continue;
            const kiln_resource_use &last = node->uses[uses - 1];
            if (node->kind & (KILN_RESOURCE_IMAGE | KILN_RESOURCE_DEPTH_IMAGE)) {
                image_stages |= last.usage.stage;
                // The stage is kept even when the last use was a read, but only write bits go into
                // the access mask. A last use that reads therefore adds a stage to wait for and no
                // access.
                image_access |= last.usage.access & KILN_WRITE_ACCESS;
            } else if (node->kind & KILN_RESOURCE_BUFFER) {
                buffer_stages |= last.usage.stage;
                buffer_access |= last.usage.access & KILN_WRITE_ACCESS;
            }
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Image barriers
//-----------------------------------------------------------------------------

static void kiln__image_barrier(kiln_frame_graph *graph, kiln_resource_node *node, kiln_barrier_record *barriers,
                                uint32_t before, uint32_t src_access, uint32_t dst_access, uint32_t old_layout,
                                uint32_t new_layout, uint32_t src_family, uint32_t dst_family, uint32_t src_stage,
                                uint32_t dst_stage)
{
    // With no operations table or no hook the barrier is dropped silently. Callers get no result
    // back, and they update released marks and wait masks either way.
    kiln_ops *ops = kiln__graph_ops(graph->command_list.context);
    if (!ops || !ops->add_image_barrier) return;
    ops->add_image_barrier(node, barriers, before, src_access, dst_access, old_layout, new_layout, src_family,
                           dst_family, src_stage, dst_stage);
}

// Works like the image helper, but passes no layouts because buffers have none.
static void kiln__buffer_barrier(kiln_frame_graph *graph, kiln_resource_node *node, kiln_barrier_record *barriers,
                                 uint32_t before, uint32_t src_access, uint32_t dst_access, uint32_t src_family,
                                 uint32_t dst_family, uint32_t src_stage, uint32_t dst_stage)
{
    kiln_ops *ops = kiln__graph_ops(graph->command_list.context);
    if (!ops || !ops->add_buffer_barrier) return;
    ops->add_buffer_barrier(node, barriers, before, src_access, dst_access, src_family, dst_family, src_stage,
                            dst_stage);
}

// Handles one use and may issue a barrier before it (flag 1) and one after it (flag 0), both into
// the record of the use's group. Uses of a resource must come in execution order, because the
// released mark written on one use is read when the next one passes it as previous.
void kiln__record_image_barriers(kiln_frame_graph *graph, kiln_linear_allocator *arena, kiln_resource_node *node,
                                 kiln_barrier_record *barriers, kiln_resource_use *use, kiln_resource_use *previous,
                                 kiln_resource_use *next)
{
    (void)arena;
    const kiln_use_access &u = use->usage;
    if (previous) {
        // If the family is unchanged and the previous use was not released, its trailing barrier
        // has already covered any layout change or hazard, so nothing is issued here.
        if (previous->family_index != use->family_index || previous->released) {
            // This is the receiving half of a family change. The source access is zero because the
            // previous use's trailing barrier already named that access as its own source.
            kiln__image_barrier(graph, node, barriers, 1, 0, u.access, previous->usage.layout, u.layout,
                                previous->family_index, use->family_index, 0x1, u.stage);
            // The batch has to wait at the same stage the barrier names as its source, so that the
            // barrier follows on from the wait. The bits are ORed in because several resources may
            // add to one batch.
            kiln__batch_at(graph, use->position)->wait_stage_mask |= 0x1;
        }
    } else if (node->current_family == KILN_NO_FAMILY) {
        // Joins the access left by whoever held the memory earlier in the batch with the node's
        // own starting access. kiln__compute_alias_masks must have filled the alias fields by now.
        uint32_t access = node->alias_access | node->current_access;
        if (u.layout != node->current_layout || kiln__hazard(access, u.access))
            kiln__image_barrier(graph, node, barriers, 1, access, u.access, node->current_layout, u.layout,
                                KILN_NO_FAMILY, KILN_NO_FAMILY, node->alias_stage | node->current_stage, u.stage);
    } else {
        // A node that already belongs to a family gets a barrier on its first use without any
        // test, even if layout and family stay the same.
        kiln__image_barrier(graph, node, barriers, 1, node->current_access, u.access, node->current_layout, u.layout,
                            node->current_family, use->family_index, node->current_stage, u.stage);
    }

    if (next) {
        // Zero doubles as "no barrier needed". Two reads in the same family and layout leave it at
        // zero, while a write followed by a read takes the next use's stage.
        uint32_t dst_stage = 0;
        if (next->family_index != use->family_index) {
            // Leaves a mark for the next use, which then issues the matching barrier on its own
            // family's side. That barrier names the real destination stage, so this half uses a
            // fixed one.
            use->released = 1;
            dst_stage = 0x2000;
        } else if (next->usage.layout != u.layout || kiln__hazard(u.access, next->usage.access)) {
            use->released = 0;
            dst_stage = next->usage.stage;
        }
        if (dst_stage)
            kiln__image_barrier(graph, node, barriers, 0, u.access, next->usage.access, u.layout, next->usage.layout,
                                use->family_index, next->family_index, u.stage, dst_stage);
    }
    // Any one of the four bits 0x80 to 0x400 marks the group as drawing into attachments.
    // kiln__build_rendering_description returns early without this mark, so barriers must be
    // recorded before descriptions are built.
    if (u.access & 0x780) kiln__group_at(graph, use->group)->uses_attachments = 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Buffer barriers
//-----------------------------------------------------------------------------

static void kiln__record_buffer_barriers(kiln_frame_graph *graph, kiln_resource_node *node,
                                         kiln_barrier_record *barriers, kiln_resource_use *use,
                                         kiln_resource_use *previous, kiln_resource_use *next)
{
    // Follows the same pattern as images: a leading barrier from the previous use or starting
    // state, then a trailing one towards the next use. With no layouts, only family, hazard and
    // aliasing decide.
    const kiln_use_access &u = use->usage;
    if (previous) {
        if (previous->family_index != use->family_index || previous->released) {
            // Unlike the image path, the receiving half repeats the previous use's access and
            // stage as its source, and the batch's wait mask takes that same stage.
            kiln__buffer_barrier(graph, node, barriers, 1, previous->usage.access, u.access, previous->family_index,
                                 use->family_index, previous->usage.stage, u.stage);
            kiln__batch_at(graph, use->position)->wait_stage_mask |= previous->usage.stage;
        }
    } else if (node->current_family == KILN_NO_FAMILY) {
        uint32_t access = node->alias_access | node->current_access;
        // Any alias stage forces the barrier, even without a hazard. If the earlier holder of the
        // memory was last only read, its access mask is zero but its stage is set, and the new use
        // still has to wait for it.
        if (node->alias_stage || kiln__hazard(access, u.access))
            kiln__buffer_barrier(graph, node, barriers, 1, access, u.access, KILN_NO_FAMILY, KILN_NO_FAMILY,
                                 node->alias_stage | node->current_stage, u.stage);
    } else {
        kiln__buffer_barrier(graph, node, barriers, 1, node->current_access, u.access, node->current_family,
                             use->family_index, node->current_stage, u.stage);
    }

    if (next && next->family_index != use->family_index) {
        // The next use finds this mark and the differing family, and issues the receiving barrier
        // in its own group.
        use->released = 1;
        kiln__buffer_barrier(graph, node, barriers, 0, u.access, next->usage.access, use->family_index,
                             next->family_index, u.stage, 0x2000);
    } else if (next && kiln__hazard(u.access, next->usage.access)) {
        use->released = 0;
        kiln__buffer_barrier(graph, node, barriers, 0, u.access, next->usage.access, use->family_index,
                             next->family_index, u.stage, next->usage.stage);
    } else if (!next && (node->resource_flags & KILN_RESOURCE_TRANSIENT) &&
               (graph->state_flags & KILN_GRAPH_IMMEDIATE)) {
        // A plain memory barrier names no family on either side: one family named reads as a
        // release of ownership, and transients sharing an arena's buffer would be released twice.
        kiln__buffer_barrier(graph, node, barriers, 0, u.access, 0x18000, KILN_NO_FAMILY, KILN_NO_FAMILY, u.stage,
                             0x10000);
    }
}

// Visits the uses of each resource in ascending order and files the barriers under the group of
// each use. Run it after the alias masks are computed and before the rendering descriptions are
// built, since it reads the former and sets the attachment mark for the latter.
void kiln__record_frame_graph_barriers(kiln_frame_graph *graph)
{
    for (uint32_t r = 0; r < graph->resources.slot_count; ++r) {
        kiln_resource_node *node = kiln__graph_resource_at(graph, r);
        if (node->alias) continue;
        // Resources nobody reads get no barriers unless they are marked essential. Being skipped,
        // they also do not mark their groups as using attachments.
        if (node->reader_count == 0 && !(node->resource_flags & KILN_RESOURCE_ESSENTIAL)) continue;
        uint32_t count = kiln__array_count(node->uses);
        for (uint32_t i = 0; i < count; ++i) {
            kiln_resource_use *use = &node->uses[i];
            // The ends of the list yield null neighbours. With three uses, the first sees (null,
            // 1), the second (0, 2) and the third (1, null).
            kiln_resource_use *previous = i ? &node->uses[i - 1] : nullptr;
            kiln_resource_use *next = i + 1 < count ? &node->uses[i + 1] : nullptr;
            kiln_barrier_record *barriers = &kiln__group_at(graph, use->group)->barriers;
            if (kiln__is_image_node(node))
                kiln__record_image_barriers(graph, nullptr, node, barriers, use, previous, next);
            else if (node->kind & KILN_RESOURCE_BUFFER)
                kiln__record_buffer_barriers(graph, node, barriers, use, previous, next);
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Rendering descriptions
//-----------------------------------------------------------------------------

static uint32_t kiln__view_mask(uint32_t layers)
{
    // A single layer, or none, yields zero, which callers treat as "leave the view mask alone".
    if (layers <= 1) return 0;
    // Shifting a 32-bit value by 32 is undefined, so 32 layers or more give all bits directly. Six
    // layers give (1 << 6) - 1 = 0x3F.
    return layers >= 32 ? 0xFFFFFFFFu : (1u << layers) - 1;
}

// Callers pass the previous hash as seed, which chains the attachments together and makes the
// result depend on their order.
static uint64_t kiln__hash_words(uint64_t seed, const uint32_t *words, size_t count)
{
    return XXH64(words, count * sizeof(uint32_t), seed);
}

// Stores the addresses of the width and height, not their values. The node must outlive the
// description, and a size changed in between is what the reader will see.
static void kiln__set_render_area(kiln_rendering_description *description, kiln_resource_node *first)
{
    description->render_offset[0] = 0;
    description->render_offset[1] = 0;
    description->render_width = &first->image.info.width;
    description->render_height = &first->image.info.height;
}

// Serves both depth outputs and depth inputs that are only tested. The view comes from the first
// version of the resource, while format, layers and samples come from the version being used.
static void kiln__set_depth_attachment(kiln_rendering_description *description, const kiln_pass_usage &usage,
                                       kiln_resource_node *node, kiln_resource_node *first, uint64_t *hash)
{
    description->depth_view = &first->image_view;
    description->depth_layout = usage.layout;
    description->depth_load_op = usage.load_op;
    description->depth_store_op = usage.store_op;
    description->depth_format = node->image.info.format;
    description->state.depth_attachment_format = node->image.info.format;
    description->depth_clear_value = usage.clear_value;
    // Depth sets the render area only while no colour attachment exists. The first colour
    // attachment sets it unconditionally, so colour decides the size whichever comes first among
    // the outputs.
    if (!description->state.color_attachment_count) kiln__set_render_area(description, first);
    uint32_t mask = kiln__view_mask(node->image.info.layer_count);
    if (mask) description->state.view_mask = mask;
    // The count is only ever raised here, starting from the 1 set by the caller.
    if (node->image.info.samples > description->state.samples)
        description->state.samples = node->image.info.samples;
    // The clear value and the view are not hashed, so groups differing only in those share a hash.
    uint32_t words[5] = {usage.layout, 0, usage.load_op, usage.store_op, node->image.info.format};
    *hash = kiln__hash_words(*hash, words, 5);
    first->resource_flags |= KILN_RESOURCE_DEPTH_ATTACHMENT;
    node->resource_flags |= KILN_RESOURCE_DEPTH_ATTACHMENT;
}

// Walks the outputs, then falls back to the inputs for depth. It returns false when there are too
// many colour attachments or the array cannot grow, and then leaves the group's hash unset. The
// colour count is read without being reset, so the description must arrive with it at zero.
bool kiln__build_rendering_description(kiln_frame_graph *graph, kiln_linear_allocator *arena,
                                       kiln_pass_group *group, kiln_rendering_description *description)
{
    if (!group->uses_attachments) return true;
    kiln_context *context = graph->command_list.context;
    description->depth_view = nullptr;
    description->state.samples = 1;
    uint64_t hash = 0;
    // Once a resolve target has fixed the sample count, later colour attachments may no longer
    // raise it.
    bool resolved = false;
    uint32_t output_count = kiln__usage_count(&group->outputs);
    for (uint32_t o = 0; o < output_count; ++o) {
        kiln_pass_usage *usage = &group->outputs.usages[o];
        kiln_resource_node *node = usage->resource;
        if (!kiln__is_image_node(node)) continue;
        kiln_resource_node *first = kiln__first_version(node);
        // In a multisampled group, a single-sampled output that is not depth becomes a resolve
        // target. The change is written into the group's own usage, so it outlasts this call.
        if (!(node->kind & KILN_RESOURCE_DEPTH_IMAGE) && (group->group_flags & KILN_PASS_MULTISAMPLED) &&
            node->image.info.samples == 1)
            usage->usage = KILN_USAGE_RESOLVE_TARGET;

        if (usage->usage == KILN_USAGE_COLOR_ATTACHMENT_WRITE) {
            uint32_t count = description->state.color_attachment_count;
            // Checked before the push and before color_formats is indexed with count, which would
            // otherwise run past its end.
            if (count >= KILN_MAX_COLOR_ATTACHMENTS) return false;
            kiln_color_attachment attachment;
            // Zeroing leaves resolve_view null, which is how the resolve branch knows that this
            // attachment has no target yet.
            memset(&attachment, 0, sizeof(attachment));
            attachment.layout = usage->layout;
            attachment.load_op = usage->load_op;
            attachment.store_op = usage->store_op;
            attachment.format = node->image.info.format;
            attachment.view = &first->image_view;
            attachment.node = node;
            attachment.presents = (first->kind & KILN_RESOURCE_SWAPCHAIN_IMAGE) ? 1 : 0;
            // A group has no more colour attachments than outputs.
            if (!kiln__array_push(arena, description->color_attachments, attachment, output_count)) return false;
            description->state.color_formats[count] = node->image.info.format;
            if (count == 0) kiln__set_render_area(description, first);
            description->state.color_attachment_count = count + 1;
            uint32_t mask = kiln__view_mask(node->image.info.layer_count);
            if (mask) description->state.view_mask = mask;
            if (!resolved && node->image.info.samples > description->state.samples)
                description->state.samples = node->image.info.samples;
            if (attachment.presents) {
                // The recorder issues a trailing barrier only when a next use exists, so the move
                // to the present layout is added here. Naming the same family on both sides means
                // no change of ownership.
                kiln__image_barrier(graph, first, &group->barriers, 0, usage->access, 0, usage->layout,
                                    KILN_PRESENT_LAYOUT, first->current_family, first->current_family, usage->stage,
                                    0x2000);
                graph->state_flags |= KILN_GRAPH_PRESENTS;
            }
            uint32_t words[5] = {usage->layout, 0, usage->load_op, usage->store_op, node->image.info.format};
            hash = kiln__hash_words(hash, words, 5);
        } else if (usage->usage == KILN_USAGE_RESOLVE_TARGET) {
            // A resolve target resolves the colour attachment declared just before it.
            uint32_t count = description->state.color_attachment_count;
            // A resolve target with no colour attachment before it is ignored. With outputs colour
            // A, resolve R1, resolve R2, A takes R1, and R2 is skipped by the check below.
            if (!count) continue;
            kiln_color_attachment *attachment = &description->color_attachments[count - 1];
            if (attachment->resolve_view) continue;
            attachment->resolve_layout = usage->layout;
            attachment->resolve_view = &first->image_view;
            kiln_ops *ops = kiln__graph_ops(context);
            // Replaces the count rather than raising it, and falls back to 1 when the hook is
            // absent. The result also goes into the hash.
            description->state.samples = ops && ops->get_max_sample_count ? ops->get_max_sample_count(context) : 1;
            resolved = true;
            uint32_t words[3] = {usage->layout, description->state.samples, node->image.info.format};
            hash = kiln__hash_words(hash, words, 3);
        } else if (usage->usage == KILN_USAGE_DEPTH_WRITE) {
            kiln__set_depth_attachment(description, *usage, node, first, &hash);
        }
    }
    // A depth buffer the group only tests against arrives among its inputs; it is still the
    // group's depth attachment.
    if (!description->depth_view) {
        // Reached only when no output supplied a depth view. The first depth-read image among the
        // inputs is taken and later ones are ignored.
        for (uint32_t i = 0; i < kiln__usage_count(&group->inputs); ++i) {
            kiln_pass_usage *usage = &group->inputs.usages[i];
            if (usage->usage != KILN_USAGE_DEPTH_READ || !kiln__is_image_node(usage->resource)) continue;
            kiln__set_depth_attachment(description, *usage, usage->resource, kiln__first_version(usage->resource),
                                       &hash);
            break;
        }
    }
    // Stored only once the whole walk succeeds. A group without attachments returned earlier and
    // keeps whatever hash it had.
    group->rendering_hash = hash;
    return true;
}

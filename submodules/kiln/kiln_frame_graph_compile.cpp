// kiln_frame_graph_compile.cpp - the first half of compiling a frame graph: culling, grouping
// passes by their outputs, queues, resource versions with their implicit reads, and the
// dependencies between pass groups. Scheduling continues in kiln_frame_graph_schedule.cpp.
//
// Index
//   [SECTION] Descriptor sets
//   [SECTION] Culling
//   [SECTION] Grouping
//   [SECTION] Queues
//   [SECTION] Versions and implicit reads
//   [SECTION] Dependencies
//   [SECTION] Entry
#include "kiln_frame_graph_internal.h"
#include "kiln_overlay_internal.h"

//-----------------------------------------------------------------------------
// [SECTION] Descriptor sets
//-----------------------------------------------------------------------------

void kiln__set_frame_graph_descriptor_sets(kiln_frame_graph *graph, kiln_linear_allocator *arena,
                                           kiln_pipeline_layout *layout, kiln_descriptor_set **sets, uint32_t count)
{
    // A single set gets room for 8, and a count of zero still asks for room for 1, so an empty
    // list becomes an array with count 0 instead of a null pointer. Every other count gets exactly
    // the room it needs.
    uint32_t capacity = count == 1 ? 8 : count;
    auto *copy = (kiln_descriptor_set **)kiln__arena_array_reserve(arena, nullptr, sizeof(kiln_descriptor_set *),
                                                                   capacity ? capacity : 1);
    // If the allocation fails the graph keeps the sets and the layout it had; the two are replaced
    // together once the copy is complete.
    if (!copy) return;
    if (count) memcpy(copy, sets, sizeof(*sets) * count);
    kiln__array_set_count(copy, count);
    graph->descriptor_sets = copy;
    graph->pipeline_layout = layout;
}

//-----------------------------------------------------------------------------
// [SECTION] Culling
//-----------------------------------------------------------------------------

static bool kiln__is_essential(const kiln_resource_node *node)
{
    return (node->resource_flags & KILN_RESOURCE_ESSENTIAL) != 0;
}

// Marks the pass and takes one reader off each resource it reads, which is how culling spreads
// back to the passes that wrote them. Call it once a pass: a second call would take the same
// readers off again and could make a needed producer look unread.
static void kiln__cull_pass(kiln_pass_node *pass)
{
    pass->pass_flags |= KILN_PASS_CULLED;
    for (uint32_t i = 0, count = kiln__usage_count(&pass->inputs); i < count; ++i) {
        kiln_pass_usage *usage = &pass->inputs.usages[i];
        if (kiln__is_resource_node(usage->resource)) usage->resource->reader_count--;
    }
}

// A pass whose results nothing reads is dropped, and so, round after round, is every pass that
// only fed dropped passes. Resources marked essential (imports, persistent targets, the
// swapchain) count as read, so their writers always stay.
static void kiln__cull_passes(kiln_frame_graph *graph)
{
    uint32_t pass_count = graph->passes.slot_count;
    bool culled = false;
    for (uint32_t p = 0; p < pass_count; ++p) {
        kiln_pass_node *pass = kiln__graph_pass_at(graph, p);
        uint32_t output_count = kiln__usage_count(&pass->outputs);
        // A pass without a task or without outputs goes at once, whatever reads its results. Every
        // pass that survives culling therefore has a task and at least one output.
        bool cull = !pass->task || output_count == 0;
        if (!cull) {
            int64_t readers = 0;
            for (uint32_t o = 0; o < output_count; ++o) {
                kiln_resource_node *node = pass->outputs.usages[o].resource;
                // Entries that are not resource nodes add no readers, so a pass with nothing else
                // is culled here. In the rounds below such an entry keeps its pass alive, and
                // grouping then rejects the graph when it reaches it.
                if (!kiln__is_resource_node(node)) continue;
                readers += kiln__is_essential(node) ? 1 : node->reader_count;
            }
            cull = readers == 0;
        }
        if (cull) {
            kiln__cull_pass(pass);
            culled = true;
        }
    }
    // Rounds repeat until one culls nothing. Say A writes x, B reads x and writes y, C reads y and
    // writes z, which nobody reads, in that order. The sweep above drops C and y falls to 0
    // readers; the first round drops B and x falls to 0; the second drops A; the third finds
    // nothing and ends the loop.
    while (culled) {
        culled = false;
        for (uint32_t p = 0; p < pass_count; ++p) {
            kiln_pass_node *pass = kiln__graph_pass_at(graph, p);
            // Skipping culled passes keeps their inputs' reader counts from being lowered twice,
            // and lets the loop end, since each further round has to cull a new pass.
            if (pass->pass_flags & KILN_PASS_CULLED) continue;
            bool unread = true;
            for (uint32_t o = 0, count = kiln__usage_count(&pass->outputs); o < count && unread; ++o) {
                kiln_resource_node *node = pass->outputs.usages[o].resource;
                if (!kiln__is_resource_node(node) || kiln__is_essential(node) || node->reader_count > 0) unread = false;
            }
            if (unread) {
                kiln__cull_pass(pass);
                culled = true;
            }
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Grouping
//-----------------------------------------------------------------------------

// Appends a record under a key the map does not hold, in room the map already has.
static void kiln__append_reserved_usage(kiln_usage_map *map, uint64_t key, const kiln_pass_usage &usage)
{
    // There is no growth and no duplicate check here, so the caller must have reserved the room
    // and know that the key is new. The usage and its key go to the same index in two parallel
    // arrays.
    uint32_t count = kiln__usage_count(map);
    map->usages[count] = usage;
    map->keys[count] = key;
    kiln__array_set_count(map->usages, count + 1);
}

// Adds the pass's inputs to the group's. A group's first pass brings keys the group cannot hold
// yet (a pass keeps one record a name) into room its group made for them, so they are appended
// without a search.
static bool kiln__merge_inputs(kiln_linear_allocator *arena, kiln_pass_group *group, kiln_pass_node *pass,
                               bool first_pass)
{
    for (uint32_t i = 0, count = kiln__usage_count(&pass->inputs); i < count; ++i) {
        const kiln_pass_usage &usage = pass->inputs.usages[i];
        // False stands for an input that is not a resource node as well as for a failed insertion;
        // either way the caller gives up on the graph.
        if (!kiln__is_resource_node(usage.resource)) return false;
        // Inputs are keyed by name, not by version, so the passes of a group share one record a
        // resource name. Later passes may repeat a name or exceed the reserved room, and so take
        // the searching path.
        if (first_pass)
            kiln__append_reserved_usage(&group->inputs, usage.resource->name_key, usage);
        else if (!kiln__set_usage(arena, &group->inputs, usage.resource->name_key, usage))
            return false;
    }
    return true;
}

// A pass may join a group only when it writes exactly the resources of the group's first pass.
static bool kiln__same_output_set(kiln_pass_node *first, kiln_pass_node *pass)
{
    // With equal counts and no resource listed twice in a pass, finding each of this pass's
    // outputs in the first pass proves that the sets are equal. Order does not matter: ids 3, 7
    // match 7, 3, while 3, 7 against 3, 8 fails at 7.
    uint32_t count = kiln__usage_count(&pass->outputs);
    if (count != kiln__usage_count(&first->outputs)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        kiln_resource_node *node = pass->outputs.usages[i].resource;
        if (!kiln__is_resource_node(node)) return false;
        bool found = false;
        for (uint32_t j = 0; j < count && !found; ++j) {
            kiln_resource_node *other = first->outputs.usages[j].resource;
            found = kiln__is_resource_node(other) && other->resource_id == node->resource_id;
        }
        if (!found) return false;
    }
    return true;
}

// Builds a group from its first pass and registers it under the pass's output hash. Null means
// that memory ran out; a group returned with valid set to false means that an output or input
// could not be used, and that group has not been put in the map. The caller has to test both.
static kiln_pass_group *kiln__new_group(kiln_frame_graph_builder *builder, kiln_pass_node *pass, bool *valid)
{
    kiln_linear_allocator *arena = builder->arena;
    kiln_frame_graph *graph = builder->graph;
    auto *group = (kiln_pass_group *)kiln__graph_allocate(arena, sizeof(kiln_pass_group));
    if (!group) return nullptr;
    kiln__zero_record(group);
    kiln_ops *ops = kiln__graph_ops(builder->context);
    // A backend without this hook leaves the group's barrier backend null.
    group->barriers.backend = ops && ops->new_graph_pass_backend ? ops->new_graph_pass_backend(arena) : nullptr;
    // These are the values asked for by the pass. Grouping compares later passes against the
    // family and stage mask stored here, so they must stay as they are until all groups are
    // formed.
    group->requested.family_index = pass->compile_words[1];
    group->requested.stage_mask = pass->stage_mask;
    group->requested.type = pass->queue_type;
    group->group_flags = pass->pass_flags;
    // The group's outputs are at most its first pass's; its inputs gain at most one implicit
    // read an output.
    uint32_t output_count = kiln__usage_count(&pass->outputs);
    if (output_count && !kiln__reserve_usages(arena, &group->outputs, output_count)) return nullptr;
    // For example, 3 inputs and 2 outputs reserve 5 records: 3 are appended below, and 2 remain
    // for the reads that version resolving may add for overwritten outputs.
    if (!kiln__reserve_usages(arena, &group->inputs, kiln__usage_count(&pass->inputs) + output_count)) return nullptr;

    for (uint32_t o = 0; o < output_count; ++o) {
        const kiln_pass_usage &usage = pass->outputs.usages[o];
        kiln_resource_node *node = usage.resource;
        if (!kiln__is_resource_node(node)) {
            *valid = false;
            return group;
        }
        // This comes before the unread test, so the group is marked as presenting whether or not
        // the image ends up among its outputs.
        if (node->kind & KILN_RESOURCE_SWAPCHAIN_IMAGE) group->group_flags |= KILN_PASS_PRESENTS;
        // Unread results get no attachment, no barrier and no memory.
        if (node->reader_count == 0 && !kiln__is_essential(node)) continue;
        kiln__append_reserved_usage(&group->outputs, node->name_key, usage);
    }
    if (!kiln__merge_inputs(arena, group, pass, true)) {
        *valid = false;
        return group;
    }
    if (!kiln__array_push(arena, group->passes, pass, 8)) return nullptr;

    kiln_group_map *map = &graph->pass_groups;
    uint32_t index;
    // A freed index is reused first, the latest one freed before the others, and its slot in the
    // group list is overwritten. Otherwise the group goes to the end, where its index equals the
    // count before the push.
    uint32_t free_count = kiln__array_count(map->free_indexes);
    if (free_count) {
        index = map->free_indexes[free_count - 1];
        kiln__array_set_count(map->free_indexes, free_count - 1);
        map->groups[index] = group;
    } else {
        index = kiln__array_count(map->groups);
        if (!kiln__array_push(arena, map->groups, group, 16)) return nullptr;
    }
    group->index = index;
    map->last_index = index;
    // Later passes with the same output hash find the group through this pair.
    if (!kiln__insert_graph_key(arena, map->pairs, pass->output_hash, index)) return nullptr;
    return group;
}

// Forms the pass groups; false when the graph is invalid.
static bool kiln__group_passes(kiln_frame_graph_builder *builder, bool *any_task)
{
    kiln_frame_graph *graph = builder->graph;
    kiln_linear_allocator *arena = builder->arena;
    // At most one group a pass, and the closing synchronisation group: reserved at once so
    // that the group list and its keys are never copied while they grow.
    kiln_group_map *map = &graph->pass_groups;
    // With 10 pass slots this reserves 11 entries. Culled passes are counted too, so the figure is
    // an upper bound.
    uint32_t most = graph->passes.slot_count + 1;
    void *groups = kiln__arena_array_reserve(arena, map->groups, sizeof(kiln_pass_group *), most);
    void *pairs = kiln__arena_array_reserve(arena, map->pairs, sizeof(kiln_graph_key), most);
    if (!groups || !pairs) return false;
    map->groups = (kiln_pass_group **)groups;
    map->pairs = (kiln_graph_key *)pairs;
    for (uint32_t p = 0; p < graph->passes.slot_count; ++p) {
        kiln_pass_node *pass = kiln__graph_pass_at(graph, p);
        if (pass->pass_flags & KILN_PASS_CULLED) continue;
        if (pass->task) *any_task = true;
        // The hash only proposes a group. A pass that finds one must also agree with it on queue
        // family, stage mask and outputs, or the whole graph is rejected; it is not given a group
        // of its own instead.
        uint32_t at = kiln__find_graph_key(graph->pass_groups.pairs, pass->output_hash);
        if (at == UINT32_MAX) {
            bool valid = true;
            kiln_pass_group *group = kiln__new_group(builder, pass, &valid);
            if (!group || !valid) return false;
            continue;
        }
        kiln_pass_group *group = graph->pass_groups.groups[graph->pass_groups.pairs[at].index];
        // The comparison uses the first pass's own outputs, because the group's list leaves out
        // results that nothing reads and could be shorter.
        kiln_pass_node *first = group->passes[0];
        if (pass->compile_words[1] != group->requested.family_index || pass->stage_mask != group->requested.stage_mask ||
            !kiln__same_output_set(first, pass))
            return false;
        group->group_flags |= pass->pass_flags;
        if (!kiln__array_push(arena, group->passes, pass, 8)) return false;
        if (!kiln__merge_inputs(arena, group, pass, false)) return false;
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Queues
//-----------------------------------------------------------------------------

static void kiln__assign_queues(kiln_frame_graph_builder *builder)
{
    // Runs after grouping, which compares the family each pass asked for, because this overwrites
    // that family with the one of the queue really used. It must also come before versions are
    // resolved, since implicit image reads are chosen by the final queue type.
    kiln_context *context = builder->context;
    kiln_frame_graph *graph = builder->graph;
    for (uint32_t g = 0; g < kiln__array_count(graph->pass_groups.groups); ++g) {
        kiln_pass_group *group = graph->pass_groups.groups[g];
        uint32_t type = group->requested.type;
        uint32_t slot = kiln__queue_slot(type);
        // The type doubles as a capability bit. When its slot has no queue, or a queue that lacks
        // the bit, the group falls back to type 1, and the slot has to be looked up again for the
        // new type.
        if (!kiln__graph_queue(context, slot) || !(kiln__graph_queue_capabilities(context, slot) & type)) type = 1;
        slot = kiln__queue_slot(type);
        group->requested.type = type;
        group->requested.command_resources = kiln__graph_queue(context, slot);
        group->requested.family_index = kiln__graph_queue_family(context, slot);
        group->effective = group->requested;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Versions and implicit reads
//-----------------------------------------------------------------------------

kiln_resource_node *kiln__next_resource_version(kiln_linear_allocator *arena, kiln_resource_node *node,
                                                kiln_resource_node **previous)
{
    // Returns the version that a group writing node should write, and through previous the one
    // before it. The first writer gets the existing node; each later one gets a new node. With
    // three writers of x the calls yield x, x1 and x2, and previous is x for the second and x1 for
    // the third.
    kiln_frame_graph *graph = node->graph;
    kiln_resource_node *first = kiln__first_version(node);
    // The version list does not exist until a second version is made, so a missing list stands for
    // one version, the first node itself.
    uint32_t count = first->versions ? kiln__array_count(first->versions) : 1;
    kiln_resource_node *newest = first->versions ? first->versions[count - 1] : first;
    *previous = count >= 2 ? first->versions[count - 2] : node;
    if (newest->resource_flags & KILN_RESOURCE_WRITTEN_BY_GROUP) {
        auto *version = (kiln_resource_node *)kiln__graph_add_slot(arena, &graph->resources);
        if (!version) return nullptr;
        kiln__zero_record(version);
        version->id = KILN_RESOURCE_NODE_ID;
        version->name = newest->name;
        version->name_key = newest->name_key;
        version->kind = newest->kind;
        version->graph = graph;
        version->buffer_size = node->buffer_size;
        version->buffer_info = node->buffer_info;
        version->image.info = node->image.info;
        // The new version has its own resource id but keeps the name and the name key, so lookups
        // by name still match it.
        version->resource_id = graph->node_counter++;
        version->version = newest->version + 1;
        version->first_id = node->first_id;
        version->alias = first;
        // No group has claimed the version yet; version resolving stores the producer right after
        // this call.
        version->producer = -1;
        // A new version starts out marked as written, so the next writer gets yet another one.
        version->resource_flags = KILN_RESOURCE_VERSION | KILN_RESOURCE_WRITTEN_BY_GROUP;
        version->current_family = KILN_NO_FAMILY;
        version->first_use = UINT32_MAX;
        version->placement_index = UINT32_MAX;
        for (uint32_t &index : version->bindless_indexes) index = 0xFFFFFFFF;
        // The first node has to enter the list before its successor, so that index 0 is the
        // original and the last entry is the newest.
        if (!first->versions && !kiln__array_push(arena, first->versions, first, 4)) return nullptr;
        if (!kiln__array_push(arena, first->versions, version, 4)) return nullptr;
        *previous = newest;
        newest = version;
    }
    node->resource_flags |= KILN_RESOURCE_WRITTEN_BY_GROUP;
    return newest;
}

// The read a group makes of the version it writes over, so that it is ordered after that
// version's producer. Buffers read with the access their write implies; images through the
// attachment or storage use of their queue.
static kiln_pass_usage kiln__implicit_read(const kiln_pass_group *group, kiln_resource_node *previous,
                                           const kiln_pass_usage &output)
{
    kiln_pass_usage read;
    if (!kiln__is_image_node(previous)) {
        read = output;
        // The copied output already points to the version this group is about to write. Left so,
        // the read would name the group itself as producer, and linking would skip it and lose the
        // order after the earlier writer.
        read.resource = previous;
        uint32_t access = output.access;
        // The read bits are added and the write bits stay: 0x1040 becomes 0x1860. Clearing the
        // write field below is what makes the record a read.
        if (access & 0x40) access |= 0x20;
        if (access & 0x1000) access |= 0x800;
        read.access = access;
        read.write = 0;
        return read;
    }
    // Groups on any queue type other than 1 read the image as storage. On type 1 the image's own
    // flags decide between the depth and the color attachment read.
    uint32_t code = KILN_USAGE_STORAGE_IMAGE_READ;
    if (group->requested.type == 1)
        code = (previous->image.info.flags & 0x40) ? KILN_USAGE_DEPTH_READ_WRITE : KILN_USAGE_COLOR_ATTACHMENT_READ;
    kiln__make_image_usage(&read, previous, code, previous->image.info.format, output.load_op,
                           output.stencil_load_op, output.stage);
    // These come after the helper call because it fills in the record; the values of the output
    // then replace whatever it put there.
    read.usage = output.usage;
    read.store_op = output.store_op;
    read.stencil_store_op = output.stencil_store_op;
    read.clear_value = output.clear_value;
    return read;
}

// Walks the groups in index order and gives each write its own version, so that a resource node
// has one producer. Inputs are resolved before outputs within a group: one that reads and writes x
// reads the version left by earlier groups, not its own. Groups further on then see the new
// version.
static bool kiln__resolve_versions(kiln_frame_graph_builder *builder)
{
    kiln_frame_graph *graph = builder->graph;
    kiln_linear_allocator *arena = builder->arena;
    for (uint32_t g = 0, group_count = kiln__array_count(graph->pass_groups.groups); g < group_count; ++g) {
        kiln_pass_group *group = graph->pass_groups.groups[g];
        for (uint32_t i = 0, count = kiln__usage_count(&group->inputs); i < count; ++i) {
            kiln_pass_usage *usage = &group->inputs.usages[i];
            usage->resource = kiln__newest_version(usage->resource);
        }
        for (uint32_t o = 0, count = kiln__usage_count(&group->outputs); o < count; ++o) {
            kiln_pass_usage *usage = &group->outputs.usages[o];
            kiln_resource_node *written = usage->resource;
            // The version just before the newest carries the latest producer, so a third
            // writer waits for the second rather than the first.
            kiln_resource_node *previous;
            kiln_resource_node *newest = kiln__next_resource_version(arena, written, &previous);
            if (!newest) return false;
            // Equal nodes mean that no earlier group wrote the resource, so there is nothing to
            // wait for and no implicit read is needed.
            if (newest != written) {
                // A swapchain image can be written by one group in a graph. Several passes may
                // still draw to it as long as they share that group.
                if (written->kind & KILN_RESOURCE_SWAPCHAIN_IMAGE) return false;
                usage->resource = newest;
                uint64_t key = written->name_key;
                // An input under this name already points to the version before this write and
                // orders the group after its producer, so a second read would add nothing.
                if (!kiln__find_usage(&group->inputs, key)) {
                    kiln_pass_usage read = kiln__implicit_read(group, previous, *usage);
                    // The new read counts as a reader of the version it names. When that is not
                    // the node the pass named, as with a third writer of x, where previous is x1,
                    // the count of x goes up by one as well.
                    previous->reader_count++;
                    written->reader_count += previous != written ? 1 : 0;
                    if (!kiln__set_usage(arena, &group->inputs, key, read)) return false;
                }
            }
            kiln_resource_node *target = usage->resource;
            // A version belongs to a single group, and -1 means that it is unclaimed. A second
            // group reaching the same version makes the graph invalid.
            if (target->producer != -1 && target->producer != (int32_t)group->index) return false;
            target->producer = (int32_t)group->index;
        }
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Dependencies
//-----------------------------------------------------------------------------

static bool kiln__link_groups(kiln_frame_graph_builder *builder)
{
    // Turns the producers stored by version resolving into edges between groups, so it has to run
    // after that step. An edge goes into the producer's successor list and is counted in the
    // reader's in_degree.
    kiln_frame_graph *graph = builder->graph;
    uint32_t group_count = kiln__array_count(graph->pass_groups.groups);
    for (uint32_t g = 0; g < group_count; ++g) {
        kiln_pass_group *group = graph->pass_groups.groups[g];
        for (uint32_t i = 0, count = kiln__usage_count(&group->inputs); i < count; ++i) {
            int32_t producer = group->inputs.usages[i].resource->producer;
            // Resources that no group writes, and those the group writes itself, give no edge; an
            // edge to itself would leave a group waiting on its own completion.
            if (producer == -1 || producer == (int32_t)g) continue;
            kiln_pass_group *source = graph->pass_groups.groups[producer];
            bool linked = false;
            // Two groups are linked once however many resources they share. If group 2 reads two
            // results of group 0, group 0 lists it once and its in_degree rises by 1, not 2.
            for (uint32_t s = 0, successors = kiln__array_count(source->successors); s < successors && !linked; ++s)
                linked = source->successors[s] == g;
            if (linked) continue;
            if (!kiln__array_push(builder->arena, source->successors, g, 8)) return false;
            group->in_degree++;
        }
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Entry
//-----------------------------------------------------------------------------

static kiln_frame_graph *kiln__nothing_to_run(kiln_frame_graph_builder *builder)
{
    // An empty graph is handed back with this flag set instead of as null, and the building state
    // ends here because scheduling will not run.
    builder->graph->error_flags |= KILN_GRAPH_ERROR_NOTHING_TO_RUN;
    builder->context->flags &= ~KILN_FG_CONTEXT_BUILDING;
    return builder->graph;
}

static kiln_frame_graph *kiln__invalid(kiln_frame_graph *graph)
{
    graph->error_flags |= KILN_GRAPH_ERROR_INVALID;
    return graph;
}

static kiln_frame_graph *kiln__compile_steps(kiln_frame_graph_builder *builder)
{
    kiln_frame_graph *graph = builder->graph;
    kiln_context *context = builder->context;
    // Errors in bits 1 to 7 recorded before compiling stop it here; bit 0 alone does not.
    if (graph->error_flags & 0xFE) return graph;

    // A timeline already set on the graph is kept. This precedes the empty-graph exit, so a graph
    // that imports the swapchain has a timeline to signal even if it holds no passes.
    if ((graph->state_flags & KILN_GRAPH_IMPORTS_SWAPCHAIN) && !graph->signal_timeline)
        graph->signal_timeline = &context->frame_timelines[context->frame_in_flight];
    if (graph->passes.slot_count == 0) return kiln__nothing_to_run(builder);

    kiln__cull_passes(graph);
    // Passes on other queue types get a different hash so that they are not grouped with passes
    // writing the same outputs. The added 1 makes the change hold for index 0 too: hash 100
    // becomes 101. It must happen before grouping, which looks groups up by this hash.
    for (uint32_t p = 0; p < graph->passes.slot_count; ++p) {
        kiln_pass_node *pass = kiln__graph_pass_at(graph, p);
        if (!(pass->pass_flags & KILN_PASS_CULLED) && pass->queue_type != 1) pass->output_hash += pass->index + 1;
    }
    bool any_task = false;
    if (!kiln__group_passes(builder, &any_task)) return kiln__invalid(graph);
    // Since culling removes passes without a task, this is reached with no task exactly when every
    // pass was culled.
    if (!any_task) return kiln__nothing_to_run(builder);

    kiln__assign_queues(builder);
    if (!kiln__resolve_versions(builder)) return kiln__invalid(graph);
    if (!kiln__link_groups(builder)) return kiln__invalid(graph);
    kiln__schedule_frame_graph(builder);
    return graph;
}

// Null means that there was no current builder or that it had no graph. Other failures return the
// graph with error_flags set, so callers have to check those as well.
kiln_frame_graph *kiln__compile_frame_graph(void)
{
    kiln_frame_graph_builder *builder = kiln__current_builder();
    if (!builder || !builder->graph) return nullptr;
    kiln_cpu_zone_scope zone(builder->context, KILN_ZONE_COMPILE, builder->graph->name ? builder->graph->name : "");
    return kiln__compile_steps(builder);
}


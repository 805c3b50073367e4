// kiln_frame_graph_schedule.cpp - the second half of compilation: levelling pass groups into
// waves, packing waves into wave submissions of up to three queue batches, the closing
// synchronisation group, execution order with every resource's uses, the swapchain semaphore
// entries, transient lists and placement records, and the compiled hash.
//
// Index
//   [SECTION] Waves
//   [SECTION] Wave submissions
//   [SECTION] Synchronisation group
//   [SECTION] Execution order and uses
//   [SECTION] Swapchain semaphores
//   [SECTION] Transients
//   [SECTION] Entry
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "kiln_frame_graph_internal.h"
#include "kiln_overlay_internal.h"


// Clearing the lowest set bit with mask & (mask - 1) must leave nothing: 4 gives 4 & 3 = 0 and
// passes, 5 gives 5 & 4 = 4 and fails. Zero is refused first, so an empty queue mask does not
// count as a single queue.
static bool kiln__single_bit(uint32_t mask)
{
    return mask && !(mask & (mask - 1));
}

//-----------------------------------------------------------------------------
// [SECTION] Waves
//-----------------------------------------------------------------------------

// Work goes to the compute or transfer queue only when another queue has work in the same
// wave; a wave of one queue type runs on graphics.
static void kiln__settle_single_queue_wave(kiln_context *context, kiln_frame_graph *graph, kiln_wave *wave)
{
    // A mask of 2 (compute alone) goes on to be moved to graphics; a mask of 3 (graphics and
    // compute) keeps its split and returns here.
    if (!kiln__single_bit(wave->queue_mask)) return;
    for (uint32_t i = 0; i < kiln__array_count(wave->groups); ++i) {
        kiln_pass_group *group = kiln__group_at(graph, wave->groups[i]);
        if (group->effective.type == 1) continue;
        // Just the effective queue is rewritten; the requested one stays as declared. This has to
        // happen before uses are recorded, since every use copies effective.family_index.
        group->effective.command_resources = kiln__graph_queue(context, 0);
        group->effective.family_index = kiln__graph_queue_family(context, 0);
        group->effective.type = 1;
    }
    wave->queue_mask = 1;
}

// Levels the groups by in-degree; false on a dependency cycle.
static bool kiln__level_waves(kiln_frame_graph_builder *builder, kiln_wave **levelled, bool *out_of_memory)
{
    kiln_frame_graph *graph = builder->graph;
    kiln_linear_allocator *arena = builder->arena;
    uint32_t group_count = kiln__array_count(graph->pass_groups.groups);
    kiln_wave wave = {0, 0, nullptr};
    // The first wave is made of the groups that wait for nothing. Its queue mask is gathered from
    // the requested types, before any fallback to graphics.
    for (uint32_t g = 0; g < group_count; ++g) {
        kiln_pass_group *group = graph->pass_groups.groups[g];
        if (group->in_degree) continue;
        // The comma expression sets the flag and then returns false, which lets the caller tell an
        // exhausted arena from a cycle.
        if (!kiln__array_push(arena, wave.groups, g, 16)) return *out_of_memory = true, false;
        wave.queue_mask |= group->requested.type;
    }
    uint32_t placed = 0;
    while (kiln__array_count(wave.groups)) {
        // Settling comes before the push because the push copies the wave by value: a queue mask
        // changed afterwards would not reach the stored copy.
        kiln__settle_single_queue_wave(builder->context, graph, &wave);
        if (!kiln__array_push(arena, *levelled, wave, 8)) return *out_of_memory = true, false;
        placed += kiln__array_count(wave.groups);
        kiln_wave next = {wave.level + 1, 0, nullptr};
        for (uint32_t i = 0; i < kiln__array_count(wave.groups); ++i) {
            kiln_pass_group *group = kiln__group_at(graph, wave.groups[i]);
            for (uint32_t s = 0; s < kiln__array_count(group->successors); ++s) {
                kiln_pass_group *successor = kiln__group_at(graph, group->successors[s]);
                // Levelling uses up the in-degrees, so it can run just once per graph. A successor
                // joins the next wave when its last incoming edge is removed: with two
                // predecessors it goes 2, 1, 0 and is placed at 0. An edge listed twice must
                // therefore also have been counted twice.
                if (--successor->in_degree) continue;
                if (!kiln__array_push(arena, next.groups, successor->index, 16)) return *out_of_memory = true, false;
                next.queue_mask |= successor->requested.type;
            }
        }
        wave = next;
    }
    // Groups on a cycle, and those behind it, never reach an in-degree of zero and are never
    // placed, so a shortfall against the group count means a cycle. A graph without groups passes
    // with 0 == 0 and leaves the levelled list null.
    return placed == group_count;
}

// Consecutive graphics-only waves become one: one command buffer, one submission.
static kiln_wave *kiln__merge_waves(kiln_linear_allocator *arena, kiln_wave *levelled)
{
    // Queue masks of 1, 1, 3, 1 become three waves: the first two join, the mixed one stands
    // alone, and the last has no graphics-only neighbour before it. An empty input returns null,
    // just as an exhausted arena does.
    kiln_wave *merged = nullptr;
    for (uint32_t w = 0; w < kiln__array_count(levelled); ++w) {
        const kiln_wave &wave = levelled[w];
        uint32_t count = kiln__array_count(merged);
        if (count && wave.queue_mask == 1 && merged[count - 1].queue_mask == 1) {
            kiln_wave &last = merged[count - 1];
            // Appending in level order keeps a group behind those it depends on, now within one
            // batch. The merged wave keeps the level of its first member.
            for (uint32_t i = 0; i < kiln__array_count(wave.groups); ++i)
                if (!kiln__array_push(arena, last.groups, wave.groups[i], 16)) return nullptr;
            continue;
        }
        if (!kiln__array_push(arena, merged, wave, 8)) return nullptr;
    }
    return merged;
}

//-----------------------------------------------------------------------------
// [SECTION] Wave submissions
//-----------------------------------------------------------------------------

struct kiln_submission_builder {
    // Gives the packing helpers the graph, arena and context they work on.
    kiln_frame_graph_builder *builder;
    // The submission being filled. It belongs to the graph once kiln__append_submission has copied
    // it into wave_submissions.
    kiln_wave_submission current;
    // Per queue slot, whether an earlier batch of the graph used it. Appending a submission does
    // not clear this, unlike the state in current.
    uint32_t queue_used[3];
    int32_t presenting; // index of the presenting submission, -1 when none
    // Sticky failure flag: the helpers that push return nothing, so callers look here after a run
    // of them.
    bool failed;
};

// The id doubles as the open marker: kiln__open_batch writes it, and zeroing the submission clears
// it.
static bool kiln__batch_in_use(const kiln_wave_submission &submission, uint32_t slot)
{
    return submission.batches[slot].id == KILN_GRAPH_BATCH_ID;
}

// True when the current submission holds work in at least one slot, so it has to be appended
// before a new one is started.
static bool kiln__any_batch_in_use(const kiln_wave_submission &submission)
{
    return kiln__batch_in_use(submission, 0) || kiln__batch_in_use(submission, 1) || kiln__batch_in_use(submission, 2);
}

// Fills in a batch from the queue of the first group put into it; later groups in that batch add
// their stages and indices but do not change its queue.
static void kiln__open_batch(kiln_submission_builder *state, kiln_graph_batch *batch, const kiln_graph_queue &queue,
                             uint32_t slot)
{
    kiln_context *context = state->builder->context;
    kiln_ops *ops = kiln__graph_ops(context);
    batch->id = KILN_GRAPH_BATCH_ID;
    // The backend object is optional: without a device, ops table or factory function the batch
    // still takes part in scheduling with a null backend.
    batch->backend = ops && ops->new_graph_batch_backend ? ops->new_graph_batch_backend(context) : nullptr;
    batch->command_resources = queue.command_resources;
    batch->family_index = queue.family_index;
    batch->queue_type = queue.type;
    // Reads queue_used before kiln__put_group marks the slot, so the first batch opened on a slot
    // gets 1 and later ones get 0.
    batch->first_use_of_queue = state->queue_used[slot] ? 0 : 1;
}

// Adds a group to the slot's batch, opening it on first use, and folds the group's stages and
// queue type into the batch and submission masks. A failed push is reported through state->failed.
static void kiln__put_group(kiln_submission_builder *state, kiln_pass_group *group, uint32_t slot)
{
    kiln_frame_graph *graph = state->builder->graph;
    kiln_graph_batch *batch = &state->current.batches[slot];
    if (batch->id != KILN_GRAPH_BATCH_ID) kiln__open_batch(state, batch, group->effective, slot);
    batch->stage_mask |= group->effective.stage_mask;
    if (group->group_flags & KILN_PASS_PRESENTS) {
        batch->presents = 1;
        // The current submission is not in the array yet, so the present count is the index it
        // will receive: with two already appended it becomes number 2. If several groups present,
        // the last one put determines the value.
        state->presenting = (int32_t)kiln__array_count(graph->wave_submissions);
    }
    state->current.queue_mask |= group->effective.type;
    state->queue_used[slot] = 1;
    if (!kiln__array_push(state->builder->arena, batch->groups, group->index, 16)) state->failed = true;
}

static void kiln__append_submission(kiln_submission_builder *state)
{
    kiln_frame_graph *graph = state->builder->graph;
    if (!kiln__array_push(state->builder->arena, graph->wave_submissions, state->current, 8)) state->failed = true;
    // Zeroing after the copy closes the three batches and drops their group array pointers, so the
    // next submission starts arrays of its own instead of growing those just handed to the graph.
    kiln__zero_record(&state->current);
}

// Packs the waves into submissions; false when the graph is invalid.
static bool kiln__pack_submissions(kiln_submission_builder *state)
{
    kiln_frame_graph *graph = state->builder->graph;
    for (uint32_t w = 0; w < kiln__array_count(graph->waves); ++w) {
        const kiln_wave &wave = graph->waves[w];
        // A wave without any queue type cannot be given a slot, so the whole graph is refused.
        if (wave.queue_mask == 0) return false;
        if (kiln__single_bit(wave.queue_mask)) {
            uint32_t slot = kiln__queue_slot(wave.queue_mask);
            // A single-queue wave may continue the open submission if its slot is already in use
            // there. Otherwise the open work is appended first, which keeps it in an earlier
            // submission than this wave.
            if (!kiln__batch_in_use(state->current, slot) && kiln__any_batch_in_use(state->current))
                kiln__append_submission(state);
            for (uint32_t i = 0; i < kiln__array_count(wave.groups); ++i)
                kiln__put_group(state, kiln__group_at(graph, wave.groups[i]), slot);
        } else {
            // A wave spread over several queues gets a submission to itself: open work is closed
            // before it, and it is appended straight after being filled. Its batches can then run
            // side by side without holding work from a neighbouring wave.
            if (kiln__any_batch_in_use(state->current)) kiln__append_submission(state);
            for (uint32_t i = 0; i < kiln__array_count(wave.groups); ++i) {
                kiln_pass_group *group = kiln__group_at(graph, wave.groups[i]);
                // The slot follows the effective type, while the wave's mask was collected from
                // requested types; a group that was given another queue goes where it will really
                // run.
                kiln__put_group(state, group, kiln__queue_slot(group->effective.type));
            }
            kiln__append_submission(state);
        }
        if (state->failed) return false;
    }
    // A trailing single-queue wave is still open when the loop ends and would be lost without this
    // append.
    if (kiln__any_batch_in_use(state->current)) kiln__append_submission(state);
    return !state->failed;
}

//-----------------------------------------------------------------------------
// [SECTION] Synchronisation group
//-----------------------------------------------------------------------------

// When the last wave ran on several queues, a closing group on graphics waits for all of them,
// so the graph ends on one queue.
static bool kiln__add_sync_group(kiln_submission_builder *state)
{
    kiln_frame_graph_builder *builder = state->builder;
    kiln_frame_graph *graph = builder->graph;
    kiln_linear_allocator *arena = builder->arena;
    kiln_context *context = builder->context;
    // This goes through the normal pass creation, which also closes the pass being built, so the
    // closing pass is part of the graph's pass list like a declared one.
    kiln_pass_node *pass = kiln__new_pass_node(kiln__sync_pass_name, 1);
    if (!pass) return false;
    pass->stage_mask = 0xC;
    pass->pass_flags = KILN_PASS_SYNC;
    pass->queue_index = 4;

    auto *group = (kiln_pass_group *)kiln__graph_allocate(arena, sizeof(kiln_pass_group));
    if (!group) return false;
    kiln__zero_record(group);
    kiln_graph_queue queue = {kiln__graph_queue(context, 0), kiln__graph_queue_family(context, 0), 0x2000, 1};
    group->requested = queue;
    group->effective = queue;
    group->group_flags = KILN_PASS_SYNC;
    if (!kiln__array_push(arena, group->passes, pass, 8)) return false;
    kiln_group_map *map = &graph->pass_groups;
    // The index is taken before the push, so it equals the group's position in the array.
    // kiln__group_at relies on that equality.
    group->index = kiln__array_count(map->groups);
    if (!kiln__array_push(arena, map->groups, group, 16)) return false;
    map->last_index = group->index;
    // Registering the name hash keeps the sorted name pairs in step with the group array.
    if (!kiln__insert_graph_key(arena, map->pairs, kiln__graph_name_hash(kiln__sync_pass_name), group->index))
        return false;

    memset(&state->current, 0, sizeof(state->current));
    // The group gets a submission of its own, behind the one that holds the multi-queue wave.
    kiln__put_group(state, group, 0);
    kiln__append_submission(state);
    // Packing has succeeded by now, so at least one wave exists and the last element can be read.
    // The new wave takes the following level and a graphics-only mask.
    uint32_t last_level = graph->waves[kiln__array_count(graph->waves) - 1].level;
    kiln_wave wave = {last_level + 1, 1, nullptr};
    if (!kiln__array_push(arena, wave.groups, group->index, 8)) return false;
    // The put and append calls above report through state->failed, so it is checked together with
    // the last push.
    return kiln__array_push(arena, graph->waves, wave, 8) && !state->failed;
}

//-----------------------------------------------------------------------------
// [SECTION] Execution order and uses
//-----------------------------------------------------------------------------

// Counts a use on the resource's first version; compilation borrows use_count, which execution
// owns and which is 0 until then, and gives it back at 0 once the uses are recorded.
static void kiln__count_uses(const kiln_usage_map *map)
{
    for (uint32_t u = 0, count = kiln__usage_count(map); u < count; ++u)
        kiln__first_version(map->usages[u].resource)->use_count++;
}

// Appends one use to the resource's first version and widens its first_use to last_use range. Uses
// therefore pile up in execution order across all versions, with a group's inputs ahead of its
// outputs.
static bool kiln__record_use(kiln_linear_allocator *arena, kiln_pass_group *group, const kiln_pass_usage &usage,
                             uint32_t order)
{
    kiln_resource_node *first = kiln__first_version(usage.resource);
    // UINT32_MAX marks a resource that no group has used yet. Uses at orders 3 and 5 leave
    // first_use at 3 and last_use at 5.
    if (first->first_use == UINT32_MAX || order < first->first_use) first->first_use = order;
    if (order > first->last_use) first->last_use = order;
    if (!first->uses) {
        // Every use of the resource was counted: its list is made at its final size.
        uint32_t capacity = first->use_count > 0 ? (uint32_t)first->use_count : 1;
        // The counted total has now served as the capacity, so the borrowed counter is cleared on
        // the first recorded use.
        first->use_count = 0;
        first->uses = (kiln_resource_use *)kiln__arena_array_reserve(arena, nullptr, sizeof(kiln_resource_use), capacity);
    }
    // Normally the list already has room. If the reservation above failed, uses is null here, and
    // this makes one more try with four elements before giving up.
    if (!kiln__array_make_room(arena, first->uses, 4)) return false;
    uint32_t count = kiln__array_count(first->uses);
    kiln_resource_use &use = first->uses[count];
    use.group = group->index;
    use.usage.stage = usage.stage;
    use.usage.layout = usage.layout;
    use.usage.access = usage.access;
    use.family_index = group->effective.family_index;
    // The position is copied, not looked up later, so the group must have been given its position
    // before its uses are recorded.
    use.position = group->position;
    use.released = 0;
    kiln__array_set_count(first->uses, count + 1);
    return true;
}

// Walks submissions, then queue slots, then batch groups, giving every group a position and a
// place in execution_order. Counting all uses first lets each resource's list be made at its full
// size. The order is a single numbering even where batches of one submission can overlap.
static bool kiln__order_groups(kiln_frame_graph_builder *builder)
{
    kiln_frame_graph *graph = builder->graph;
    kiln_linear_allocator *arena = builder->arena;
    uint32_t order = 0;
    void *reserved = kiln__arena_array_reserve(arena, graph->execution_order, sizeof(kiln_pass_group *),
                                               kiln__array_count(graph->pass_groups.groups));
    if (!reserved) return false;
    graph->execution_order = (kiln_pass_group **)reserved;
    uint32_t group_count = kiln__array_count(graph->pass_groups.groups);
    for (uint32_t g = 0; g < group_count; ++g) {
        kiln_pass_group *group = graph->pass_groups.groups[g];
        kiln__count_uses(&group->inputs);
        kiln__count_uses(&group->outputs);
    }
    for (uint32_t w = 0, submissions = kiln__array_count(graph->wave_submissions); w < submissions; ++w) {
        for (uint32_t q = 0; q < 3; ++q) {
            kiln_graph_batch *batch = &graph->wave_submissions[w].batches[q];
            if (batch->id != KILN_GRAPH_BATCH_ID) continue;
            for (uint32_t i = 0, batch_count = kiln__array_count(batch->groups); i < batch_count; ++i) {
                kiln_pass_group *group = kiln__group_at(graph, batch->groups[i]);
                // Slot in the top byte, submission in the next, place in the batch in the low 16
                // bits: slot 1, submission 3, place 2 gives 0x01030002. Shifts bind tighter than
                // the ors, and kiln__batch_at takes the value apart the same way.
                group->position = q << 24 | w << 16 | i;
                if (!kiln__array_push(arena, graph->execution_order, group, 16)) return false;
                for (uint32_t u = 0, inputs = kiln__usage_count(&group->inputs); u < inputs; ++u) {
                    const kiln_pass_usage &usage = group->inputs.usages[u];
                    if (!kiln__record_use(arena, group, usage, order)) return false;
                    int32_t producer = usage.resource->producer;
                    // A producer of -1 means no group made this version. The top byte of the
                    // producer's position is its queue slot; the batch collects the stage to wait
                    // at when that slot differs from its own, so an input made on the same queue
                    // adds nothing.
                    if (producer != -1 && (kiln__group_at(graph, producer)->position >> 24) != q)
                        batch->wait_stage_mask |= usage.stage;
                }
                for (uint32_t u = 0, outputs = kiln__usage_count(&group->outputs); u < outputs; ++u)
                    if (!kiln__record_use(arena, group, group->outputs.usages[u], order)) return false;
                // The counter moves together with the push, so first_use and last_use are direct
                // indices into execution_order.
                ++order;
            }
        }
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Swapchain semaphores
//-----------------------------------------------------------------------------

// The stage mask a queue family can wait at: a stage it cannot serve makes the wait cover the
// top of the pipe instead.
static uint32_t kiln__servable_wait_stage(uint32_t stage_mask, uint32_t capabilities)
{
    // One stage the family cannot serve replaces the entire mask. With compute capability (2),
    // 0x1800 is returned as it is, but 0x1080 becomes 0x1 because 0x80 needs graphics.
    for (uint32_t bit = 0; bit < 32; ++bit) {
        uint32_t stage = 1u << bit;
        if (!(stage_mask & stage)) continue;
        uint32_t needs = 0;
        switch (stage) {
        case 0x4: case 0x8: case 0x10: case 0x20: case 0x40: case 0x80: case 0x100: case 0x200: case 0x400:
        case 0x8000: case 0x20000: needs = 1; break;
        case 0x2: needs = 1 | 2; break;
        case 0x800: needs = 2; break;
        case 0x1000: needs = 1 | 2 | 4; break;
        default: break;
        }
        // Having any one of the needed capabilities is enough. A slot without a queue reports
        // capabilities of 0, so every stage listed above then falls back to 0x1.
        if (needs && !(capabilities & needs)) return 0x1;
    }
    return stage_mask;
}

static bool kiln__add_swapchain_semaphores(kiln_frame_graph_builder *builder, int32_t presenting)
{
    kiln_frame_graph *graph = builder->graph;
    kiln_linear_allocator *arena = builder->arena;
    kiln_resource_node *swapchain = graph->swapchain_resource;
    // A graph that imports the swapchain image but never uses it is refused here. This also means
    // kiln__order_groups must have run, since it sets first_use.
    if (!swapchain || swapchain->first_use == UINT32_MAX) return false;
    kiln_pass_group *group = graph->execution_order[swapchain->first_use];
    uint64_t key = swapchain->name_key;
    // Inputs are searched before outputs, so a group that both reads and writes the image waits at
    // the stage of its read.
    kiln_pass_usage *usage = kiln__find_usage(&group->inputs, key);
    if (!usage) usage = kiln__find_usage(&group->outputs, key);
    if (!usage) return false;
    uint32_t slot = group->position >> 24;
    uint32_t stage = kiln__servable_wait_stage(usage->stage, kiln__graph_queue_capabilities(builder->context, slot));
    swapchain->current_stage = stage;
    kiln_graph_batch *batch = kiln__batch_at(graph, group->position);
    // Semaphores and stages are parallel arrays: entry i of one belongs to entry i of the other,
    // so both pushes must happen together.
    if (!kiln__array_push(arena, batch->wait_semaphores, kiln_batch_semaphore{1, 0}, 8) ||
        !kiln__array_push(arena, batch->wait_stages, stage, 8))
        return false;
    if (presenting >= 0) {
        kiln_graph_batch *graphics = &graph->wave_submissions[presenting].batches[0];
        // The signal goes on the graphics batch of the presenting submission. If that batch is not
        // in use or does not present, no signal is added and the function still succeeds.
        if (graphics->id == KILN_GRAPH_BATCH_ID && graphics->presents) {
            if (!kiln__array_push(arena, graphics->signal_semaphores, kiln_batch_semaphore{2, 0}, 8) ||
                !kiln__array_push(arena, graphics->signal_stages, 0x2000u, 8))
                return false;
        }
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Transients
//-----------------------------------------------------------------------------

static bool kiln__list_transients(kiln_frame_graph_builder *builder)
{
    kiln_frame_graph *graph = builder->graph;
    kiln_linear_allocator *arena = builder->arena;
    // Goes over every resource node and attaches transients to the groups at the two ends of their
    // lifetime. Nodes with a provider are listed as well, whether or not a group uses them.
    for (uint32_t r = 0; r < graph->resources.slot_count; ++r) {
        kiln_resource_node *node = kiln__graph_resource_at(graph, r);
        // A transient that nobody reads is left out unless it is flagged essential, so it gets no
        // placement record later.
        bool wanted = node->reader_count != 0 || (node->resource_flags & KILN_RESOURCE_ESSENTIAL);
        if ((node->resource_flags & KILN_RESOURCE_TRANSIENT) && wanted && node->first_use != UINT32_MAX &&
            node->first_use <= node->last_use) {
            // A resource used by a single group lands in both lists of that same group.
            if (!kiln__array_push(arena, graph->execution_order[node->first_use]->created_transients, node, 8) ||
                !kiln__array_push(arena, graph->execution_order[node->last_use]->released_transients, node, 8))
                return false;
        }
        if ((node->buffer_provider || node->image_provider) &&
            !kiln__array_push(arena, graph->provided_resources, node, 16))
            return false;
    }
    return true;
}

static bool kiln__make_placements(kiln_frame_graph_builder *builder)
{
    kiln_frame_graph *graph = builder->graph;
    // UINT32_MAX means no placement; nodes that are not created as transients keep it.
    for (uint32_t r = 0; r < graph->resources.slot_count; ++r)
        kiln__graph_resource_at(graph, r)->placement_index = UINT32_MAX;
    uint32_t buffer_alignment = kiln__graph_buffer_alignment(builder->context);
    uint32_t placements = 0;
    // Counting first lets the records be reserved in one piece, so the filling loop below writes
    // into them without growing the array.
    for (uint32_t e = 0; e < kiln__array_count(graph->execution_order); ++e)
        placements += kiln__array_count(graph->execution_order[e]->created_transients);
    if (placements) {
        void *reserved = kiln__arena_array_reserve(builder->arena, graph->transient_placements,
                                                   sizeof(kiln_transient_placement), placements);
        if (!reserved) return false;
        graph->transient_placements = (kiln_transient_placement *)reserved;
    }
    // Every placement has its room already: each record is filled where it stays, and only in
    // what placement reads before writing it. The per-execution state is written by every
    // placement first; a buffer never reads the image entries, and an image reads an entry only
    // once it is valid.
    kiln_transient_placement *records = graph->transient_placements;
    // Walking in execution order leaves the records sorted by first_use.
    for (uint32_t e = 0; e < kiln__array_count(graph->execution_order); ++e) {
        kiln_pass_group *group = graph->execution_order[e];
        for (uint32_t t = 0; t < kiln__array_count(group->created_transients); ++t) {
            kiln_resource_node *node = group->created_transients[t];
            kiln_pass_group *last = graph->execution_order[node->last_use];
            uint32_t index = kiln__array_count(records);
            kiln_transient_placement &placement = records[index];
            placement.resource = node;
            bool buffer = !kiln__is_image_node(node);
            // Buffers fall into category 1 or 0 depending on bit 0x2 of their memory properties.
            // Images start at 0xFFFFFFFF, with size and alignment 0.
            placement.category = buffer ? ((node->buffer_info.memory_properties & 0x2) ? 1u : 0u) : 0xFFFFFFFFu;
            placement.first_use = node->first_use;
            placement.size = 0;
            placement.alignment = buffer ? buffer_alignment : 0;
            placement.offset = 0;
            placement.last_use = node->last_use;
            // Dropping the low 16 bits leaves slot and submission: position 0x01030002 gives key
            // 0x0103.
            placement.first_queue_key = group->position >> 16;
            placement.last_queue_key = last->position >> 16;
            // These are indices of wave submissions, not of graph->waves: position 0x01030002
            // gives 3.
            placement.first_wave = (group->position >> 16) & 0xFF;
            placement.last_wave = (last->position >> 16) & 0xFF;
            placement.needs_placement = 0;
            placement.new_image_backend = nullptr;
            if (!buffer) {
                placement.image_cache[0].valid = 0;
                placement.image_cache[1].valid = 0;
            }
            node->placement_index = index;
            kiln__array_set_count(records, index + 1);
        }
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Entry
//-----------------------------------------------------------------------------

static uint64_t kiln__submission_layout_hash(kiln_frame_graph *graph)
{
    // The hash covers the shape of the submissions: their number, each queue mask and the family
    // of each batch in use. Groups, passes and resources are not part of it, so graphs that differ
    // only in those hash alike.
    XXH64_state_t state;
    XXH64_reset(&state, KILN_HASH_SEED);
    uint32_t count = kiln__array_count(graph->wave_submissions);
    XXH64_update(&state, &count, sizeof(count));
    for (uint32_t w = 0; w < count; ++w) {
        const kiln_wave_submission &submission = graph->wave_submissions[w];
        XXH64_update(&state, &submission.queue_mask, sizeof(uint32_t));
        for (uint32_t q = 0; q < 3; ++q)
            if (submission.batches[q].id == KILN_GRAPH_BATCH_ID)
                XXH64_update(&state, &submission.batches[q].family_index, sizeof(uint32_t));
    }
    return XXH64_digest(&state);
}

static bool kiln__positions_fit(kiln_frame_graph *graph)
{
    // Both limits are counts, so equality is accepted: 256 submissions have indices up to 255, and
    // 65536 groups have places up to 65535, which still fit their 8 and 16 bits.
    uint32_t count = kiln__array_count(graph->wave_submissions);
    if (count > KILN_MAX_WAVE_SUBMISSIONS) return false;
    for (uint32_t w = 0; w < count; ++w)
        for (const kiln_graph_batch &batch : graph->wave_submissions[w].batches)
            if (kiln__array_count(batch.groups) > KILN_MAX_BATCH_GROUPS) return false;
    return true;
}

void kiln__schedule_frame_graph(kiln_frame_graph_builder *builder)
{
    kiln_frame_graph *graph = builder->graph;
    kiln_linear_allocator *arena = builder->arena;
    kiln_context *context = builder->context;

    kiln_wave *levelled = nullptr;
    bool out_of_memory = false;
    if (!kiln__level_waves(builder, &levelled, &out_of_memory)) {
        // Running out of arena memory is reported as an invalid graph; the cycle flag is kept for
        // groups that could not be placed.
        graph->error_flags |= out_of_memory ? KILN_GRAPH_ERROR_INVALID : KILN_GRAPH_ERROR_CYCLE;
        return;
    }
    graph->waves = kiln__merge_waves(arena, levelled);
    // Null stands for an exhausted arena and also for a graph without groups, so an empty graph
    // ends as invalid. Past this check there is at least one wave.
    if (!graph->waves) {
        graph->error_flags |= KILN_GRAPH_ERROR_INVALID;
        return;
    }

    kiln_submission_builder state;
    memset(&state, 0, sizeof(state));
    state.builder = builder;
    // Zero is a valid submission index, so the zeroed field needs an explicit value for none.
    state.presenting = -1;
    bool valid = kiln__pack_submissions(&state);
    uint32_t wave_count = kiln__array_count(graph->waves);
    // This looks at the last wave after merging: a mask of 1 already ends on graphics, while a
    // mask such as 3 needs the closing group.
    if (valid && !kiln__single_bit(graph->waves[wave_count - 1].queue_mask)) {
        kiln_cpu_zone_scope zone(builder->context, "%s", kiln__sync_pass_name);
        valid = kiln__add_sync_group(&state);
    }
    // Positions pack the submission into 8 bits and the place in a batch into 16: a graph
    // beyond that would name the wrong batch.
    valid = valid && kiln__positions_fit(graph) && kiln__order_groups(builder);
    // Needs the uses and positions written by kiln__order_groups; the && chain skips it once an
    // earlier step has failed.
    if (valid && (graph->state_flags & KILN_GRAPH_IMPORTS_SWAPCHAIN))
        valid = kiln__add_swapchain_semaphores(builder, state.presenting);
    valid = valid && kiln__list_transients(builder);
    if (!valid) {
        graph->error_flags |= KILN_GRAPH_ERROR_INVALID;
        return;
    }
    kiln__compute_alias_masks(graph);
    if (!kiln__make_placements(builder)) {
        graph->error_flags |= KILN_GRAPH_ERROR_INVALID;
        return;
    }
    kiln__record_frame_graph_barriers(graph);
    // Every scheduled group gets its rendering description, and the valid tests in all three loops
    // stop at the first one that cannot be built.
    for (uint32_t w = 0; w < kiln__array_count(graph->wave_submissions) && valid; ++w) {
        for (uint32_t q = 0; q < 3 && valid; ++q) {
            kiln_graph_batch *batch = &graph->wave_submissions[w].batches[q];
            if (batch->id != KILN_GRAPH_BATCH_ID) continue;
            for (uint32_t i = 0; i < kiln__array_count(batch->groups) && valid; ++i) {
                kiln_pass_group *group = kiln__group_at(graph, batch->groups[i]);
                valid = kiln__build_rendering_description(graph, arena, group, &group->rendering);
            }
        }
    }
    if (!valid) {
        graph->error_flags |= KILN_GRAPH_ERROR_INVALID;
        return;
    }
    if ((graph->state_flags & KILN_GRAPH_IMPORTS_SWAPCHAIN) && !(graph->state_flags & KILN_GRAPH_PRESENTS))
        graph->state_flags |= KILN_GRAPH_PRESENTS;
    // Each failure above returns before this point, so a graph that failed scheduling does not
    // receive the compiled flag here.
    graph->state_flags |= KILN_GRAPH_COMPILED;
    graph->compiled_hash = kiln__submission_layout_hash(graph);
    // Descriptor sets chosen earlier are kept; otherwise the graph gets the device's bindless set
    // and default pipeline layout.
    if (!graph->descriptor_sets) {
        kiln_descriptor_set *sets[1] = {nullptr};
        kiln_pipeline_layout *layout = nullptr;
        kiln__graph_bindless(context->device, nullptr, &sets[0], &layout);
        kiln__set_frame_graph_descriptor_sets(graph, arena, layout, sets, 1);
    }
}

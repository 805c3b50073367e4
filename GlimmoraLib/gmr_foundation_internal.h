// gmr_foundation_internal.h - inside the library's foundation: the platform layer for threads,
// time and the floating-point mode, the worker pool's internals, structure-of-arrays helpers and
// the shut-down sweep.
#pragma once

#include "glimmora.h"
#include "gmr_memory_internal.h"

//-----------------------------------------------------------------------------
// Platform layer
//-----------------------------------------------------------------------------

// The monotonic performance counter and its ticks per second.
int64_t gmr__performance_counter();
int64_t gmr__performance_frequency();
uint32_t gmr__processor_count();

// Names the calling thread. The OS keeps only 15 characters; the full name stays for logs and
// the profiler.
void gmr__set_current_thread_name(const char *name);
const char *gmr__current_thread_name();

#ifndef GMR_PROFILE_THREAD_NAME
#define GMR_PROFILE_THREAD_NAME(name) ((void)(name))
#endif

// Flush-to-zero and denormals-are-zero: every piece of posted work runs with both on.
#define GMR_MXCSR_WORK_BITS 0x8040u

// Turns the work mode on for the calling thread; returns the control word to give back.
uint32_t gmr__enter_work_float_mode();
void gmr__leave_work_float_mode(uint32_t previous);

//-----------------------------------------------------------------------------
// Worker pool
//-----------------------------------------------------------------------------

#define GMR_WORKER_THREAD_NAME "Glimmora Worker %u"

// The body of every worker thread; returns 0 once the pool quits.
int gmr__worker_thread(gmr_thread_pool *pool);
// The calling thread's place in the pool: a worker's start number + 1, 0 on any other thread. The
// same for a thread's whole life, so work split by it lands on the same thread from step to step.
uint32_t gmr__work_thread_index();
// Tells the searching workers that no work is coming soon (a stage update is ending): they give
// way to other threads at every look from then on instead of spinning first, until the next
// queue is announced.
void gmr__quiet_workers();
// Initialises the pool's lock, conditions and tickets and starts up to 64 workers.
void gmr__start_worker_pool(gmr_global_state *state, uint32_t workers);
// Wakes every worker with the quit flag set, joins them and destroys the pool's lock.
void gmr__stop_worker_pool(gmr_global_state *state);

//-----------------------------------------------------------------------------
// Structure-of-arrays buffers
//-----------------------------------------------------------------------------

// The next multiple of block_size strictly above rows.
uint32_t gmr__soa_round_capacity(uint32_t rows, uint32_t block_size);
// Bytes of an arena of `capacity` rows: the arrays in order, each padded to the alignment.
uint64_t gmr__soa_arena_size(const gmr_soa_buffer *buffer, uint32_t capacity);
// Appends an array of unit_size bytes per row whose pointer lives at pointer_offset.
void gmr__soa_add_array(gmr_soa_buffer *buffer, uint64_t pointer_offset, uint64_t unit_size);
// The copy shares the source's arena and gets a descriptor list of its own; whoever owns both
// frees the arena once.
void gmr__copy_soa_buffer(gmr_soa_buffer *destination, const gmr_soa_buffer *source);

// Resize callback of particle banks: from first_new_row to the capacity, the arrays in pointer
// fields 2, 3 and 4 of the bank's pointer record (age, inverse max age, life fraction) become
// 1.0 and the array in field 17 (flags) 0.
void gmr__init_particle_bank_rows(gmr_soa_buffer *buffer, uint32_t first_new_row);
// The keyed-record layout: one array of 64-byte units in the first pointer of the record, then
// eight arrays of 4-byte units in the next eight, finished with alignment 16 and 4 spare rows.
bool gmr__init_keyed_record_soa(gmr_soa_buffer *buffer, void **pointer_record, uint32_t capacity);

//-----------------------------------------------------------------------------
// Shut-down sweep and leak report
//-----------------------------------------------------------------------------

// Frees a left-over tagged object by its kind; kinds that have no free of their own here are
// left alone (and reported as leaks).
void gmr__free_tagged_object(gmr_allocator *allocator, void *object);
// Frees every used block that begins with the tag of a stream, package, template or the other
// top-level kinds (effect descriptors excepted: their owners free them).
void gmr__free_tagged_allocations();
// One line of the leak report for a used block.
void gmr__print_allocation(gmr_allocator *allocator, void *allocation, gmr_allocator_block *block);

// gmr_threads.cpp - the worker pool and work queues, and the platform layer they stand on:
// threads, the floating-point control word, the performance counter and the processor count.
//
// Index
//   [SECTION] Platform layer
//   [SECTION] Floating-point mode
//   [SECTION] Work queues
//   [SECTION] Worker threads
//   [SECTION] Starting and stopping the pool

#include "gmr_foundation_internal.h"
#include "kiln_processors.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <atomic>

int32_t gmr_worker_count = 0;

//-----------------------------------------------------------------------------
// [SECTION] Platform layer
//-----------------------------------------------------------------------------

int64_t gmr__performance_counter()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

int64_t gmr__performance_frequency() { return 1000000000; }

// The processors this process may use, not those the machine has: a process held to 2 cores by
// its affinity or its cgroup's quota gains nothing from more workers.
uint32_t gmr__processor_count() { return (uint32_t)kiln__usable_processors(); }

// The full name, for logs and the profiler; the OS keeps only its first 15 characters.
static thread_local char gmr__thread_name[32];

const char *gmr__current_thread_name() { return gmr__thread_name; }

void gmr__set_current_thread_name(const char *name)
{
    snprintf(gmr__thread_name, sizeof(gmr__thread_name), "%s", name);
    char cut[16];
    snprintf(cut, sizeof(cut), "%s", name);
    pthread_setname_np(pthread_self(), cut);
    GMR_PROFILE_THREAD_NAME(gmr__thread_name);
}

//-----------------------------------------------------------------------------
// [SECTION] Floating-point mode
//-----------------------------------------------------------------------------

uint32_t gmr__enter_work_float_mode()
{
    uint32_t previous = _mm_getcsr();
    if ((previous & GMR_MXCSR_WORK_BITS) != GMR_MXCSR_WORK_BITS) _mm_setcsr(previous | GMR_MXCSR_WORK_BITS);
    return previous;
}

void gmr__leave_work_float_mode(uint32_t previous)
{
    if ((previous & GMR_MXCSR_WORK_BITS) != GMR_MXCSR_WORK_BITS) _mm_setcsr(previous);
}

//-----------------------------------------------------------------------------
// [SECTION] Work queues
//-----------------------------------------------------------------------------

// How workers find work. A queue with entries pending is announced in one of the pool's 64
// `tickets` slots: its first post after a completion announces it, its completion withdraws it.
// Awake workers visit the announced queues and take entries until none is left, so a burst of
// posts costs the poster no lock and no system call; a worker sleeps only after searching in
// vain for a while, and a post wakes a sleeper only when no worker is searching. `ticket_count`
// is the number of slots ever used since the pool started, which bounds the workers' search.
//
// Waking keeps one promise: no entry waits while every worker sleeps unawares. A poster
// publishes the entry, then reads `sleepers`; a worker going to sleep counts itself among
// `sleepers`, then looks at the announced queues once more. With a full fence between each
// side's write and read, either the poster sees the sleeper (and wakes one when nobody is
// searching) or the sleeper sees the entry (and does not sleep). The waker signals under the
// pool's lock and the sleeper holds it from its count to its wait, so a signal is never lost
// between the two.
//
// Posts are many and sleeps rare, so the sleeper pays for both fences where the system allows
// it: a process-wide memory barrier (membarrier) makes every running thread of the process pass
// a full fence before it returns. If the poster passes that fence after publishing its entry,
// the entry is visible to the sleeper's second look; if before, the poster's read of `sleepers`
// comes after the fence and sees the sleeper's count. The poster then needs no fence of its
// own, only the compiler's promise to keep its read after its write. Where the barrier is not
// available every post publishes its entry with a sequentially consistent store: with the
// sleeper's count (a sequentially consistent read-modify-write) and both sides' reads in the
// one total order of such operations, one side sees the other. The ordering lives on the
// atomics themselves, never in a free-standing thread fence, so that ThreadSanitizer, which
// does not model those fences, checks all of it; on x86-64 the store compiles to the same
// store and fence as before.

// Shared words of the pool, each on its own cache line; only workers write them, as they start
// and stop searching or sleeping, and a poster only reads them.
struct alignas(64) gmr__pool_word
{
    std::atomic<int64_t> value{0};
};
static gmr__pool_word gmr__searching; // workers awake and looking for work
static gmr__pool_word gmr__sleepers;  // workers counted in for a wait on work_available
static gmr__pool_word gmr__takers;    // workers + the poster: how many share a ring's entries
static gmr__pool_word gmr__posts_fence; // 1 when posters fence for themselves (no membarrier)
static gmr__pool_word gmr__quiet;       // 1 from an update's end until a queue is announced

static bool gmr__register_process_fence()
{
    return syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

// A full fence on every other running thread of the process, for posters that do not fence for
// themselves. The caller has just counted itself among the sleepers with a sequentially
// consistent read-modify-write, which is its own full fence. Should the barrier ever fail once
// registered (a kernel that accepted the registration does not), posts fence from then on.
static void gmr__process_fence()
{
    if (gmr__posts_fence.value.load(std::memory_order_relaxed)) return;
    if (syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
        gmr__posts_fence.value.store(1, std::memory_order_seq_cst);
}

// The queue each worker is visiting, for the withdrawal to wait out.
struct alignas(64) gmr__visit_slot
{
    std::atomic<gmr_work_queue *> queue{nullptr};
};
static gmr__visit_slot gmr__visiting[GMR_MAX_WORKER_THREADS];

// How long a worker with nothing to do keeps searching before it sleeps: long enough to span
// the gaps between the phases of a stage step, short enough not to hold a processor when idle.
#define GMR_WORKER_SEARCH_NS 1000000
#define GMR_WORKER_SPIN_NS 20000
// A searching worker waits a little longer after each empty look, up to this many pauses
// (about 2 microseconds): idle workers that look constantly would take the write index's line
// from the poster on every post.
#define GMR_WORKER_MAX_BACKOFF 128u
// Entries one exchange may claim. A taker claims a share of what waits, so the last entries of
// a burst still spread over every thread.
#define GMR_WORK_CLAIM_MAX 16u

// The queue's indexes and the pool's slots are plain record fields shared between threads.
static std::atomic_ref<uint32_t> gmr__read_index(gmr_work_queue *queue)
{
    return std::atomic_ref<uint32_t>(queue->read_index);
}
static std::atomic_ref<int32_t> gmr__write_index(gmr_work_queue *queue)
{
    return std::atomic_ref<int32_t>(queue->write_index);
}
static std::atomic_ref<gmr_work_queue *> gmr__announced(gmr_thread_pool *pool, uint32_t slot)
{
    return std::atomic_ref<gmr_work_queue *>(pool->tickets[slot]);
}
static std::atomic_ref<uint32_t> gmr__slots_used(gmr_thread_pool *pool)
{
    return std::atomic_ref<uint32_t>(pool->ticket_count);
}

// How many of `waiting` entries one claim takes: an even share per thread, so a burst is
// claimed in a few rounds and its tail one by one. A smaller share would have takers of short
// entries, where only a few wait at any time, claim them one apiece: one exchange of the read
// index's line per entry, and that line, not the entries, would set the pace.
static uint32_t gmr__claim_size(uint32_t waiting, uint32_t most)
{
    const uint32_t takers = (uint32_t)gmr__takers.value.load(std::memory_order_relaxed);
    const uint32_t share = takers > 1 ? (waiting + takers - 1) / takers : waiting;
    uint32_t count = share < most ? share : most;
    if (count > GMR_WORK_CLAIM_MAX) count = GMR_WORK_CLAIM_MAX;
    return count ? count : 1u;
}

// Claims up to `most` entries with one exchange and runs them; false when the ring is empty.
//
// The entries are copied before the exchange: once read_index moves past them, the poster may
// reuse their slots. The indexes count up without wrapping at 128 and the poster rewrites the
// slot of index i only after read_index has passed i - 128, so an exchange that finds
// read_index still at `read` proves that none of the copied slots was rewritten. A taker with a
// stale `read` may copy a slot the poster is rewriting, which is why the words are read
// atomically; its exchange then fails, the copy is thrown away and it tries again from the
// index the exchange returned.
static bool gmr__take_work_entries(gmr_work_queue *queue, uint32_t most)
{
    if (queue->claim_most != 0 && queue->claim_most < most) most = queue->claim_most;
    gmr_work_entry claimed[GMR_WORK_CLAIM_MAX];
    uint32_t read = gmr__read_index(queue).load(std::memory_order_acquire);
    uint32_t count;
    for (;;) {
        const uint32_t write = (uint32_t)gmr__write_index(queue).load(std::memory_order_acquire);
        if (read == write) return false;
        count = gmr__claim_size(write - read, most);
        for (uint32_t i = 0; i < count; ++i) {
            gmr_work_entry *slot = &queue->entries[(read + i) % GMR_WORK_QUEUE_SIZE];
            claimed[i].function = std::atomic_ref<gmr_work_function>(slot->function).load(std::memory_order_relaxed);
            claimed[i].data = std::atomic_ref<void *>(slot->data).load(std::memory_order_relaxed);
        }
        if (gmr__read_index(queue).compare_exchange_weak(read, read + count, std::memory_order_acq_rel,
                                                         std::memory_order_acquire))
            break;
    }
    for (uint32_t i = 0; i < count; ++i) claimed[i].function(queue, claimed[i].data);
    std::atomic_ref<int32_t>(queue->entries_completed).fetch_add((int32_t)count, std::memory_order_acq_rel);
    return true;
}

// The poster runs work in the workers' floating-point mode and gives its own mode back.
static bool gmr__help_with_work_entry(gmr_work_queue *queue)
{
    uint32_t previous = gmr__enter_work_float_mode();
    bool ran = gmr__take_work_entries(queue, GMR_WORK_CLAIM_MAX);
    gmr__leave_work_float_mode(previous);
    return ran;
}

// With every slot taken the queue stays unannounced, and its poster's completion runs it.
static void gmr__announce_queue(gmr_thread_pool *pool, gmr_work_queue *queue)
{
    for (uint32_t slot = 0; slot < GMR_MAX_WORK_TICKETS; ++slot) {
        gmr_work_queue *empty = nullptr;
        if (gmr__announced(pool, slot).load(std::memory_order_relaxed) != nullptr ||
            !gmr__announced(pool, slot).compare_exchange_strong(empty, queue, std::memory_order_seq_cst))
            continue;
        uint32_t used = gmr__slots_used(pool).load(std::memory_order_relaxed);
        while (used <= slot && !gmr__slots_used(pool).compare_exchange_weak(used, slot + 1, std::memory_order_seq_cst)) {
        }
        return;
    }
}

// A queue usually dies soon after its completion (a stage's queue with the stage, a local queue
// with its frame): it is withdrawn, and any worker already on its way in is waited out, so no
// worker ever reaches a dead queue.
static void gmr__withdraw_queue(gmr_thread_pool *pool, gmr_work_queue *queue)
{
    const uint32_t used = gmr__slots_used(pool).load(std::memory_order_seq_cst);
    for (uint32_t slot = 0; slot < used; ++slot) {
        gmr_work_queue *expected = queue;
        gmr__announced(pool, slot).compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst);
    }
    for (uint32_t i = 0; i < GMR_MAX_WORKER_THREADS; ++i)
        while (gmr__visiting[i].queue.load(std::memory_order_seq_cst) == queue) _mm_pause();
}

static void gmr__wake_one_worker(gmr_thread_pool *pool)
{
    pthread_mutex_lock(&pool->lock);
    pthread_cond_signal(&pool->work_available);
    pthread_mutex_unlock(&pool->lock);
}

void gmr__add_work_queue_entry(gmr_work_queue *queue, void *data, gmr_work_function function)
{
    gmr_global_state *state = gmr__global_state;
    if (!state || state->worker_thread_count == 0) {
        uint32_t previous = gmr__enter_work_float_mode();
        function(queue, data);
        gmr__leave_work_float_mode(previous);
        return;
    }

    // The poster looks at the takers' index only when its last look says the ring is full.
    const uint32_t write = (uint32_t)queue->write_index;
    while (write - queue->read_index_seen >= GMR_WORK_QUEUE_SIZE - 1) {
        queue->read_index_seen = gmr__read_index(queue).load(std::memory_order_acquire);
        if (write - queue->read_index_seen >= GMR_WORK_QUEUE_SIZE - 1) gmr__help_with_work_entry(queue);
    }

    gmr_work_entry *slot = &queue->entries[write % GMR_WORK_QUEUE_SIZE];
    std::atomic_ref<gmr_work_function>(slot->function).store(function, std::memory_order_relaxed);
    std::atomic_ref<void *>(slot->data).store(data, std::memory_order_relaxed);
    const int32_t pending = queue->entries_added++;
    // Published before the queue is announced, so a worker that finds the queue finds the entry.
    // The poster's half of the waking promise: `sleepers` is read after the entry is published,
    // by the sequentially consistent store where posts fence for themselves, else by the
    // sleeper's process-wide barrier.
    // (Each store names its order: an order chosen at run time compiles to the strongest.)
    if (gmr__posts_fence.value.load(std::memory_order_relaxed))
        gmr__write_index(queue).store((int32_t)(write + 1), std::memory_order_seq_cst);
    else
        gmr__write_index(queue).store((int32_t)(write + 1), std::memory_order_release);

    gmr_thread_pool *pool = &state->thread_pool;
    if (pending == 0) {
        gmr__announce_queue(pool, queue);
        if (gmr__quiet.value.load(std::memory_order_relaxed)) gmr__quiet.value.store(0, std::memory_order_relaxed);
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (gmr__sleepers.value.load(std::memory_order_seq_cst) > 0 && gmr__searching.value.load(std::memory_order_seq_cst) == 0)
        gmr__wake_one_worker(pool);
}

void gmr__complete_all_work(gmr_work_queue *queue)
{
    std::atomic_ref<int32_t> completed(queue->entries_completed);
    const int32_t added = queue->entries_added;
    uint32_t previous = gmr__enter_work_float_mode();
    while (completed.load(std::memory_order_acquire) != added) {
        // When every remaining entry is already running on a worker, spin until it finishes.
        if (!gmr__take_work_entries(queue, GMR_WORK_CLAIM_MAX)) _mm_pause();
    }
    gmr__leave_work_float_mode(previous);
    gmr_global_state *state = gmr__global_state;
    if (state && state->worker_thread_count > 0) gmr__withdraw_queue(&state->thread_pool, queue);
    completed.store(0, std::memory_order_relaxed);
    queue->entries_added = 0;
    queue->read_index_seen = gmr__read_index(queue).load(std::memory_order_relaxed);
}

void gmr__quiet_workers() { gmr__quiet.value.store(1, std::memory_order_relaxed); }

void gmr__help_until_zero(gmr_work_queue *queue, const int32_t *count)
{
    uint32_t previous = gmr__enter_work_float_mode();
    while (__atomic_load_n(count, __ATOMIC_ACQUIRE) != 0)
        if (!gmr__take_work_entries(queue, 1)) _mm_pause();
    gmr__leave_work_float_mode(previous);
}

void gmr__help_until_all_taken(gmr_work_queue *queue)
{
    uint32_t previous = gmr__enter_work_float_mode();
    while (gmr__take_work_entries(queue, 1)) {
    }
    gmr__leave_work_float_mode(previous);
}

//-----------------------------------------------------------------------------
// [SECTION] Worker threads
//-----------------------------------------------------------------------------

static std::atomic<uint32_t> gmr__worker_serial{0};
static std::atomic<uint32_t> gmr__pool_first_serial{0};
static thread_local uint32_t gmr__work_thread = 0;

uint32_t gmr__work_thread_index() { return gmr__work_thread; }

// Runs entries of the announced queues, starting the search at slot `first` so that workers
// spread over several queues; true when any entry ran. A queue is read only once the worker
// is registered as its visitor and the queue is still announced: a withdrawal either sees the
// visit and waits for it, or the worker sees the withdrawal and leaves the queue alone.
static bool gmr__visit_queues(gmr_thread_pool *pool, std::atomic<gmr_work_queue *> &visiting, uint32_t first,
                              bool *searching)
{
    bool ran = false;
    const uint32_t used = gmr__slots_used(pool).load(std::memory_order_seq_cst);
    for (uint32_t k = 0; k < used; ++k) {
        const uint32_t slot = (first + k) % used;
        gmr_work_queue *queue = gmr__announced(pool, slot).load(std::memory_order_relaxed);
        if (!queue) continue;
        visiting.store(queue, std::memory_order_seq_cst);
        if (gmr__announced(pool, slot).load(std::memory_order_seq_cst) == queue) {
            while (gmr__take_work_entries(queue, GMR_WORK_CLAIM_MAX)) {
                if (*searching) {
                    // The worker stops searching to work: with nobody else searching, one more
                    // sleeper comes to look at what is left.
                    *searching = false;
                    if (gmr__searching.value.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
                        gmr__sleepers.value.load(std::memory_order_seq_cst) > 0 &&
                        gmr__read_index(queue).load(std::memory_order_acquire) !=
                            (uint32_t)gmr__write_index(queue).load(std::memory_order_acquire))
                        gmr__wake_one_worker(pool);
                }
                ran = true;
            }
        }
        visiting.store(nullptr, std::memory_order_release);
    }
    return ran;
}

// The sleeper's half of the waking promise: true when an announced queue still holds an entry
// nobody has claimed. Read under the visiting rule above, with every load sequentially
// consistent, after the worker has counted itself among the sleepers.
static bool gmr__work_waiting(gmr_thread_pool *pool, std::atomic<gmr_work_queue *> &visiting)
{
    bool waiting = false;
    const uint32_t used = gmr__slots_used(pool).load(std::memory_order_seq_cst);
    for (uint32_t slot = 0; slot < used && !waiting; ++slot) {
        gmr_work_queue *queue = gmr__announced(pool, slot).load(std::memory_order_seq_cst);
        if (!queue) continue;
        visiting.store(queue, std::memory_order_seq_cst);
        if (gmr__announced(pool, slot).load(std::memory_order_seq_cst) == queue)
            waiting = gmr__read_index(queue).load(std::memory_order_seq_cst) !=
                      (uint32_t)gmr__write_index(queue).load(std::memory_order_seq_cst);
        visiting.store(nullptr, std::memory_order_release);
    }
    return waiting;
}

int gmr__worker_thread(gmr_thread_pool *pool)
{
    // Workers started together have consecutive numbers, so their visiting slots differ.
    uint32_t serial = gmr__worker_serial.fetch_add(1);
    gmr__work_thread = serial - gmr__pool_first_serial.load(std::memory_order_relaxed) + 1;
    std::atomic<gmr_work_queue *> &visiting = gmr__visiting[serial % GMR_MAX_WORKER_THREADS].queue;
    char name[32];
    snprintf(name, sizeof(name), GMR_WORKER_THREAD_NAME, serial);
    gmr__set_current_thread_name(name);
    _mm_setcsr(_mm_getcsr() | GMR_MXCSR_WORK_BITS);

    bool searching = true;
    gmr__searching.value.fetch_add(1, std::memory_order_seq_cst);
    int64_t idle_since = gmr__performance_counter();
    uint32_t backoff = 1;
    while (!__atomic_load_n(&pool->quit, __ATOMIC_SEQ_CST)) {
        if (gmr__visit_queues(pool, visiting, serial, &searching)) {
            if (!searching) {
                searching = true;
                gmr__searching.value.fetch_add(1, std::memory_order_seq_cst);
            }
            idle_since = gmr__performance_counter();
            backoff = 1;
            continue;
        }
        const int64_t idle = gmr__performance_counter() - idle_since;
        if (idle < GMR_WORKER_SEARCH_NS) {
            // Past the first moments the search gives way to any other thread that wants this
            // processor: on a busy machine that may be the very poster it waits for. Once an
            // update has ended, it gives way from the start: the host waiting for that end, and
            // the stage thread, need a processor more than a search that will find nothing.
            if (idle < GMR_WORKER_SPIN_NS && !gmr__quiet.value.load(std::memory_order_relaxed)) {
                for (uint32_t i = 0; i < backoff; ++i) _mm_pause();
                if (backoff < GMR_WORKER_MAX_BACKOFF) backoff <<= 1;
            } else {
                sched_yield();
            }
            continue;
        }
        searching = false;
        gmr__searching.value.fetch_sub(1, std::memory_order_seq_cst);
        pthread_mutex_lock(&pool->lock);
        gmr__sleepers.value.fetch_add(1, std::memory_order_seq_cst);
        gmr__process_fence();
        // Any wake-up, even a spurious one, leads back to a search.
        if (!__atomic_load_n(&pool->quit, __ATOMIC_SEQ_CST) && !gmr__work_waiting(pool, visiting))
            pthread_cond_wait(&pool->work_available, &pool->lock);
        // Searching again before leaving the sleepers, so a poster never finds this worker in
        // neither count and wakes another one for nothing.
        searching = true;
        gmr__searching.value.fetch_add(1, std::memory_order_seq_cst);
        gmr__sleepers.value.fetch_sub(1, std::memory_order_seq_cst);
        pthread_mutex_unlock(&pool->lock);
        idle_since = gmr__performance_counter();
        backoff = 1;
    }
    if (searching) gmr__searching.value.fetch_sub(1, std::memory_order_seq_cst);
    return 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Starting and stopping the pool
//-----------------------------------------------------------------------------

static void *gmr__worker_thread_entry(void *pool)
{
    gmr__worker_thread((gmr_thread_pool *)pool);
    return nullptr;
}

void gmr__start_worker_pool(gmr_global_state *state, uint32_t workers)
{
    gmr_thread_pool *pool = &state->thread_pool;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // The pool's lock is a critical section: the thread that holds it may take it again.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&pool->lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
    pthread_cond_init(&pool->not_full, nullptr);
    pthread_cond_init(&pool->work_available, nullptr);
    pool->ticket_count = 0;
    memset(pool->tickets, 0, sizeof(pool->tickets));
    gmr__searching.value.store(0);
    gmr__sleepers.value.store(0);
    gmr__posts_fence.value.store(gmr__register_process_fence() ? 0 : 1);
    gmr__takers.value.store((int64_t)(workers > GMR_MAX_WORKER_THREADS ? GMR_MAX_WORKER_THREADS : workers) + 1);
    __atomic_store_n(&pool->quit, (uint8_t)0, __ATOMIC_RELEASE);

    if (workers > GMR_MAX_WORKER_THREADS) workers = GMR_MAX_WORKER_THREADS;
    // The pool's workers number themselves 1, 2, ... from here, whatever pools came before.
    gmr__pool_first_serial.store(gmr__worker_serial.load(std::memory_order_relaxed), std::memory_order_relaxed);
    state->worker_thread_count = 0;
    for (uint32_t i = 0; i < workers; ++i) {
        // Started threads fill the slots from the front, so a thread that failed to start
        // leaves no gap that shut-down would have to skip.
        pthread_t thread;
        if (pthread_create(&thread, nullptr, gmr__worker_thread_entry, pool) == 0)
            state->worker_threads[state->worker_thread_count++] = thread;
    }
}

void gmr__stop_worker_pool(gmr_global_state *state)
{
    gmr_thread_pool *pool = &state->thread_pool;
    // Sleepers test the flag under the lock, so the broadcast below reaches every one of them;
    // searching workers see it on their next round.
    __atomic_store_n(&pool->quit, (uint8_t)1, __ATOMIC_SEQ_CST);
    pthread_mutex_lock(&pool->lock);
    pthread_cond_broadcast(&pool->work_available);
    pthread_mutex_unlock(&pool->lock);

    for (int32_t i = 0; i < state->worker_thread_count; ++i) {
        pthread_join(state->worker_threads[i], nullptr);
        memset(&state->worker_threads[i], 0, sizeof(pthread_t));
    }
    state->worker_thread_count = 0;
    pool->ticket_count = 0;
    pthread_cond_destroy(&pool->work_available);
    pthread_cond_destroy(&pool->not_full);
    pthread_mutex_destroy(&pool->lock);
}

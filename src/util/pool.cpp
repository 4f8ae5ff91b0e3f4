// pool: fork-join worker threads on the C++ standard library, spinning between the runs
// of one session and sleeping on a condition variable otherwise.
#include "util/pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "util/sk_assert.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// How long a worker outside a session spins for the next run before it sleeps.
constexpr std::chrono::microseconds SPIN_OUTSIDE_SESSION{ 50 };
// Rounds of a wait between two looks at the clock.
constexpr int ROUNDS_PER_LOOK = 64;
// Pauses of a PoolSpin before it starts to yield.
constexpr int32_t PAUSES_BEFORE_YIELD = 256;

struct Pool {
    std::mutex lock;
    std::condition_variable wake;  // sleeping workers wait here for a new run
    std::thread workers[POOL_MAX_THREADS];
    int32_t count = 0;
    int32_t sleepers = 0;  // workers asleep in `wake`, under lock
    std::atomic<bool> stopping{ false };
    std::atomic<bool> session{ false };
    std::atomic<uint64_t> generation{ 0 };  // one per run, bumped under lock
    // The current run, written under lock while no worker is inside a run: jobs are
    // claimed one at a time from `next`; a run of pool_assist has a helper instead of
    // a job, one claim per helper.
    void (*job)(void *, int32_t) = nullptr;
    void (*helper)(void *) = nullptr;
    void *context = nullptr;
    int32_t jobs = 0;
    // A run's jobs are split into one range per thread (the caller's first, then each
    // worker's): a thread takes the jobs of its own range first and then helps with the
    // others', so from run to run a thread tends to get the same jobs, whose data its
    // cache still holds. Each range is claimed one job at a time from its cursor.
    int32_t parts = 1;
    struct alignas(64) Range {
        std::atomic<int32_t> cursor{ 0 };
        int32_t end = 0;
    } ranges[POOL_MAX_THREADS + 1];
    std::atomic<int32_t> next{ 0 };
    std::atomic<int32_t> done{ 0 };  // jobs (or helpers) finished
    std::atomic<int32_t> busy{ 0 };  // workers inside a run; joined under lock
};

// Never destroyed: when the program ends through exit() without pool_stop (Xlib ends
// it so when the display goes away), a destroyed std::thread that still runs would
// call std::terminate instead of letting the process end.
Pool &s_pool = *new Pool;
thread_local int s_on_worker = 0;
// Set by the game thread from the start of a pool_run or pool_assist to its end, for
// the asserts of the writers that must not run inside one.
std::atomic<int> s_in_run{ 0 };

thread_local int32_t s_part = 0;  // this thread's range: 0 the caller, 1 + k worker k

// Claims and runs jobs of the current run until none is left, its own range's first;
// the number run.
int32_t drain(void (*job)(void *, int32_t), void *context)
{
    int32_t ran = 0;
    const int32_t parts = s_pool.parts;
    for (int32_t k = 0; k < parts; k++) {
        Pool::Range &r = s_pool.ranges[(s_part + k) % parts];
        for (;;) {
            if (r.cursor.load(std::memory_order_relaxed) >= r.end) break;
            const int32_t i = r.cursor.fetch_add(1, std::memory_order_relaxed);
            if (i >= r.end) break;
            job(context, i);
            ran++;
        }
    }
    return ran;
}

// Spins until a run newer than `seen` is out or the pool stops; gives up once outside
// a session the spin has lasted its while (the caller then sleeps unless a run came).
void spin_for_run(uint64_t seen)
{
    const auto start = std::chrono::steady_clock::now();
    PoolSpin spin;
    for (;;) {
        for (int i = 0; i < ROUNDS_PER_LOOK; i++) {
            if (s_pool.stopping.load(std::memory_order_acquire) ||
                s_pool.generation.load(std::memory_order_acquire) != seen)
                return;
            spin.wait();
        }
        if (!s_pool.session.load(std::memory_order_relaxed) &&
            std::chrono::steady_clock::now() - start > SPIN_OUTSIDE_SESSION)
            return;
    }
}

void worker_main(int32_t part, uint64_t seen)
{
    s_on_worker = 1;
    s_part = part;
    for (;;) {
        spin_for_run(seen);
        std::unique_lock<std::mutex> hold(s_pool.lock);
        if (!s_pool.stopping.load() && s_pool.generation.load() == seen) {
            s_pool.sleepers++;
            s_pool.wake.wait(hold,
                             [&] { return s_pool.stopping.load() || s_pool.generation.load() != seen; });
            s_pool.sleepers--;
        }
        if (s_pool.stopping.load()) return;
        seen = s_pool.generation.load();
        void (*job)(void *, int32_t) = s_pool.job;
        void (*helper)(void *) = s_pool.helper;
        void *context = s_pool.context;
        const int32_t jobs = s_pool.jobs;
        s_pool.busy.fetch_add(1);
        hold.unlock();
        int32_t ran = 0;
        if (helper) {
            if (s_pool.next.fetch_add(1, std::memory_order_relaxed) < jobs) {
                helper(context);
                ran = 1;
            }
        } else {
            ran = drain(job, context);
        }
        s_pool.done.fetch_add(ran, std::memory_order_acq_rel);
        // After this the worker touches nothing of the run: the next one may be set up.
        s_pool.busy.fetch_sub(1, std::memory_order_release);
    }
}

// Sets up a run and wakes whoever sleeps. A worker that woke late for the last run may
// still be inside it, with that run's counters in hand: they are reset only once it
// has left (it leaves without the lock, and no worker can join while it is held).
void publish(void (*job)(void *, int32_t), void (*helper)(void *), void *context, int32_t jobs)
{
    std::lock_guard<std::mutex> hold(s_pool.lock);
    PoolSpin spin;
    while (s_pool.busy.load(std::memory_order_acquire) != 0) spin.wait();
    s_pool.job = job;
    s_pool.helper = helper;
    s_pool.context = context;
    s_pool.jobs = jobs;
    s_pool.next.store(0, std::memory_order_relaxed);
    s_pool.done.store(0, std::memory_order_relaxed);
    const int32_t parts = job ? s_pool.count + 1 : 1;
    s_pool.parts = parts;
    for (int32_t p = 0; p < parts; p++) {
        s_pool.ranges[p].cursor.store((int32_t)((int64_t)jobs * p / parts), std::memory_order_relaxed);
        s_pool.ranges[p].end = (int32_t)((int64_t)jobs * (p + 1) / parts);
    }
    s_pool.generation.fetch_add(1, std::memory_order_release);
    if (s_pool.sleepers > 0) s_pool.wake.notify_all();
}

// Waits until every job (or helper) of the current run has finished; the jobs'
// effects are then visible to the calling thread.
void wait_done(int32_t jobs)
{
    PoolSpin spin;
    while (s_pool.done.load(std::memory_order_acquire) != jobs) spin.wait();
}

}  // namespace

void pool_relax(void)
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

void PoolSpin::wait(void)
{
    if (rounds < PAUSES_BEFORE_YIELD) {
        rounds++;
        pool_relax();
    } else {
        std::this_thread::yield();
    }
}

int32_t pool_start(int32_t threads)
{
    pool_stop();
    if (threads < 0) threads = 0;
    if (threads > POOL_MAX_THREADS) threads = POOL_MAX_THREADS;
    s_pool.stopping.store(false);
    const uint64_t now = s_pool.generation.load();
    for (int32_t i = 0; i < threads; i++) s_pool.workers[i] = std::thread(worker_main, i + 1, now);
    s_pool.count = threads;
    return threads;
}

void pool_stop(void)
{
    {
        std::lock_guard<std::mutex> hold(s_pool.lock);
        s_pool.stopping.store(true);
    }
    s_pool.wake.notify_all();
    for (int32_t i = 0; i < s_pool.count; i++) s_pool.workers[i].join();
    s_pool.count = 0;
}

int32_t pool_threads(void) { return s_pool.count; }

int pool_on_worker(void) { return s_on_worker; }

int pool_in_run(void) { return s_in_run.load(std::memory_order_relaxed); }

void pool_session_begin(void) { s_pool.session.store(true, std::memory_order_relaxed); }

void pool_session_end(void) { s_pool.session.store(false, std::memory_order_relaxed); }

void pool_run(int32_t count, void (*job)(void *context, int32_t index), void *context)
{
    // From a worker the run would wait for itself: the workers are all taken.
    SK_ASSERT(!s_on_worker && "pool_run called from a worker");
    SK_ASSERT(!pool_in_run() && "runs do not nest");
    if (count <= 0) return;
    s_in_run.store(1, std::memory_order_relaxed);
    if (s_pool.count == 0 || count == 1) {
        for (int32_t i = 0; i < count; i++) job(context, i);
        s_in_run.store(0, std::memory_order_relaxed);
        return;
    }
    publish(job, nullptr, context, count);
    s_pool.done.fetch_add(drain(job, context), std::memory_order_acq_rel);
    wait_done(count);
    s_in_run.store(0, std::memory_order_relaxed);
}

void pool_assist(void (*work)(void *context), void (*helper)(void *context), void *context)
{
    SK_ASSERT(!s_on_worker && "pool_assist called from a worker");
    SK_ASSERT(!pool_in_run() && "runs do not nest");
    const int32_t helpers = s_pool.count;
    if (helpers == 0) {
        s_in_run.store(1, std::memory_order_relaxed);
        work(context);
        s_in_run.store(0, std::memory_order_relaxed);
        return;
    }
    s_in_run.store(1, std::memory_order_relaxed);
    publish(nullptr, helper, context, helpers);
    work(context);
    // Helpers no worker has claimed yet are claimed here, so that nothing waits for a
    // worker still waking up.
    int32_t unclaimed = 0;
    while (s_pool.next.fetch_add(1, std::memory_order_relaxed) < helpers) unclaimed++;
    s_pool.done.fetch_add(unclaimed, std::memory_order_acq_rel);
    wait_done(helpers);
    s_in_run.store(0, std::memory_order_relaxed);
}

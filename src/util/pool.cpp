// pool: fork-join worker threads on the C++ standard library.
#include "util/pool.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct Pool {
    std::mutex              lock;
    std::condition_variable wake;        // workers wait here for a new run
    std::condition_variable finished;    // the caller waits here for the last job
    std::thread             workers[POOL_MAX_THREADS];
    int32_t                 count = 0;
    bool                    stopping = false;
    uint64_t                generation = 0;    // one per run
    // The current run: jobs are claimed one at a time from `next`.
    void (*job)(void *, int32_t) = nullptr;
    void                   *context = nullptr;
    int32_t                 jobs = 0;
    std::atomic<int32_t>    next{ 0 };
    int32_t                 done = 0;          // jobs finished, under lock
    int32_t                 busy = 0;          // workers inside the run, under lock
};

// Never destroyed: when the program ends through exit() without pool_stop (Xlib ends
// it so when the display goes away), a destroyed std::thread that still runs would
// call std::terminate instead of letting the process end.
Pool &s_pool = *new Pool;
thread_local int s_on_worker = 0;

// Claims and runs jobs of the current run until none is left; the number run.
int32_t drain(void (*job)(void *, int32_t), void *context, int32_t jobs)
{
    int32_t ran = 0;
    for (;;) {
        const int32_t i = s_pool.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= jobs) return ran;
        job(context, i);
        ran++;
    }
}

void worker_main(void)
{
    s_on_worker = 1;
    uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(s_pool.lock);
    for (;;) {
        s_pool.wake.wait(hold, [&] { return s_pool.stopping || s_pool.generation != seen; });
        if (s_pool.stopping) return;
        seen = s_pool.generation;
        void (*job)(void *, int32_t) = s_pool.job;
        void *context = s_pool.context;
        const int32_t jobs = s_pool.jobs;
        s_pool.busy++;
        hold.unlock();
        const int32_t ran = drain(job, context, jobs);
        hold.lock();
        s_pool.done += ran;
        s_pool.busy--;
        if (s_pool.busy == 0) s_pool.finished.notify_one();
    }
}

} // namespace

int32_t pool_start(int32_t threads)
{
    pool_stop();
    if (threads < 0) threads = 0;
    if (threads > POOL_MAX_THREADS) threads = POOL_MAX_THREADS;
    s_pool.stopping = false;
    for (int32_t i = 0; i < threads; i++) s_pool.workers[i] = std::thread(worker_main);
    s_pool.count = threads;
    return threads;
}

void pool_stop(void)
{
    {
        std::lock_guard<std::mutex> hold(s_pool.lock);
        s_pool.stopping = true;
    }
    s_pool.wake.notify_all();
    for (int32_t i = 0; i < s_pool.count; i++) s_pool.workers[i].join();
    s_pool.count = 0;
}

int32_t pool_threads(void) { return s_pool.count; }

int pool_on_worker(void) { return s_on_worker; }

void pool_run(int32_t count, void (*job)(void *context, int32_t index), void *context)
{
    if (count <= 0) return;
    if (s_pool.count == 0 || count == 1) {
        for (int32_t i = 0; i < count; i++) job(context, i);
        return;
    }
    {
        std::unique_lock<std::mutex> hold(s_pool.lock);
        // A worker that woke late for the last run may still be inside it, with that
        // run's job in hand: the counter is reset only once it has left.
        s_pool.finished.wait(hold, [] { return s_pool.busy == 0; });
        s_pool.job = job;
        s_pool.context = context;
        s_pool.jobs = count;
        s_pool.next.store(0, std::memory_order_relaxed);
        s_pool.done = 0;
        s_pool.generation++;
    }
    s_pool.wake.notify_all();
    const int32_t ran = drain(job, context, count);
    std::unique_lock<std::mutex> hold(s_pool.lock);
    s_pool.done += ran;
    // Every job claimed has finished, and no worker is still inside this run (a late
    // worker would otherwise find the next run's counter).
    s_pool.finished.wait(hold, [] { return s_pool.done == s_pool.jobs && s_pool.busy == 0; });
}

// pool: the worker threads that share out the race step's per-rider work. pool_run runs
// jobs 0 .. n-1, each exactly once, on the workers and the calling thread together, and
// returns only when every job is done; with no workers every job runs on the calling
// thread in index order. Jobs of one run must not depend on each other: which thread
// runs a job, and when, is left to timing. pool_assist keeps the workers beside the
// calling thread while it runs one piece of work that hands out jobs of its own (the
// world step's islands). Start-up alone starts (pool_start) and stops (pool_stop) it;
// these, pool_run, pool_assist and the sessions are called from the game thread only
// (asserted: from a worker pool_run and pool_assist would wait for themselves), and
// runs do not nest. What the race step runs on the pool, and why its results do not
// depend on the thread count, is written at the top of src/race/race_tick.cpp.
//
// Between runs a worker spins for a few microseconds before it sleeps; inside a session
// (pool_session_begin .. pool_session_end, one race step) it spins until the session
// ends, so the runs of one step start without waking sleeping threads. A spinning
// thread soon yields its core on every round (PoolSpin), so that a loaded machine still
// runs the rest.
#pragma once
#include <cstdint>

enum { POOL_MAX_THREADS = 16 };

// Starts `threads` workers (clamped to 0 .. POOL_MAX_THREADS), stopping any running
// ones first. Returns the number started.
int32_t pool_start(int32_t threads);
void pool_stop(void);
// Workers running now (0 before pool_start or after pool_stop).
int32_t pool_threads(void);

// job(context, i) for every i in 0 .. count - 1.
void pool_run(int32_t count, void (*job)(void *context, int32_t index), void *context);

// Runs work(context) on the calling thread while each worker that comes runs
// helper(context) once beside it. A helper must return soon after `work` has returned
// (it watches a flag that `work` sets last); pool_assist returns when work and every
// helper that started have returned. With no workers only `work` runs.
void pool_assist(void (*work)(void *context), void (*helper)(void *context), void *context);

// Workers keep spinning from begin to end instead of going to sleep between runs.
// Sessions do not nest.
void pool_session_begin(void);
void pool_session_end(void);

// 1 on a worker thread of the pool (for the thread's whole life, between jobs too),
// 0 on every other thread.
int pool_on_worker(void);
// 1 from the start of a pool_run or pool_assist to its end, on every thread: the
// jobs of a run are running (on the workers or on the calling thread). Writers of
// shared state that only the game thread may make between runs assert that it is 0.
int pool_in_run(void);

// One short pause of a busy-waiting loop (the processor's spin-wait hint).
void pool_relax(void);

// A busy wait's rounds: a few hundred short pauses, then a yield of the core on every
// round, so that on a machine with more busy threads than cores the thread being waited
// for gets to run. reset() after progress.
struct PoolSpin {
    int32_t rounds = 0;
    void wait(void);
    void reset(void) { rounds = 0; }
};

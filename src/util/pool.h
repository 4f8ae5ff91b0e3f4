// pool: the worker threads that share out the race step's per-rider work. pool_run runs
// jobs 0 .. n-1, each exactly once, on the workers and the calling thread together, and
// returns only when every job is done; with no workers every job runs on the calling
// thread in index order. Jobs of one run must not depend on each other: which thread
// runs a job, and when, is left to timing. Started at start-up (pool_start), stopped
// at shutdown (pool_stop); both and pool_run are called from the game thread only.
#pragma once
#include <cstdint>

enum { POOL_MAX_THREADS = 16 };

// Starts `threads` workers (clamped to 0 .. POOL_MAX_THREADS), stopping any running
// ones first. Returns the number started.
int32_t pool_start(int32_t threads);
void    pool_stop(void);
// Workers running now (0 before pool_start or after pool_stop).
int32_t pool_threads(void);

// job(context, i) for every i in 0 .. count - 1.
void pool_run(int32_t count, void (*job)(void *context, int32_t index), void *context);

// 1 on a worker thread of the pool while it runs a job, else 0.
int pool_on_worker(void);

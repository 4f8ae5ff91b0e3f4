#include "util/pool.h"
#include "util/rng.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

struct Tally {
    std::vector<std::atomic<int>> runs;
    std::atomic<int> on_worker{ 0 };
    explicit Tally(int n) : runs(n) {}
};

void count_job(void *context, int32_t i)
{
    Tally *t = (Tally *)context;
    t->runs[i]++;
    if (pool_on_worker()) t->on_worker++;
}

// A job that, on the calling thread, waits until some job of the run has run on a
// worker: the run cannot end without the workers taking part, however late they wake
// on a busy machine. (The jobs are claimed one at a time, so while the caller waits in
// one, the others are there for the workers.) Gives up after a great many yields.
void wait_for_a_worker_job(void *context, int32_t i)
{
    Tally *t = (Tally *)context;
    count_job(context, i);
    for (long spins = 0; !pool_on_worker() && t->on_worker.load() == 0 && spins < 20000000L; spins++)
        std::this_thread::yield();
}

std::vector<int32_t> s_order;
void order_job(void *, int32_t i) { s_order.push_back(i); }

}  // namespace

// No workers: every job on the calling thread, in index order.
TEST(Pool, NoWorkersRunsJobsInOrderOnTheCaller)
{
    ASSERT_EQ(pool_start(0), 0);
    s_order.clear();
    pool_run(5, order_job, nullptr);
    EXPECT_EQ(s_order, (std::vector<int32_t>{ 0, 1, 2, 3, 4 }));
    EXPECT_EQ(pool_threads(), 0);
    EXPECT_EQ(pool_start(-3), 0);
    EXPECT_EQ(pool_start(100), POOL_MAX_THREADS);
    pool_stop();
    EXPECT_EQ(pool_threads(), 0);
}

// Many runs back to back, of different sizes and each with its own tally: every job of
// every run runs exactly once, under its own run, and the workers take part. (A worker
// waking late for one run must not take jobs of the next with the old run's job.)
TEST(Pool, EveryJobOfEveryRunRunsOnceWithItsOwnRun)
{
    ASSERT_EQ(pool_start(7), 7);
    int worker_jobs = 0;
    for (int r = 0; r < 3000; r++) {
        const int n = 1 + (r * 37) % 61;
        Tally t(n);
        pool_run(n, count_job, &t);
        for (int i = 0; i < n; i++) ASSERT_EQ(t.runs[i].load(), 1) << "run " << r << " job " << i;
        worker_jobs += t.on_worker.load();
    }
    // How many of those jobs the workers took depends on how soon they wake. That they
    // take part at all is checked by a run that waits for them.
    Tally t(8);
    pool_run(8, wait_for_a_worker_job, &t);
    for (int i = 0; i < 8; i++) EXPECT_EQ(t.runs[i].load(), 1);
    EXPECT_GT(t.on_worker.load(), 0) << "no worker took a job (" << worker_jobs << " in the runs before)";
    pool_stop();
    EXPECT_FALSE(pool_on_worker());
}

// A program that ends through exit() with its workers still running (as Xlib ends it
// when the display goes away) ends with its own status, not an abort.
TEST(Pool, ExitWithWorkersRunningEndsWithTheStatusGiven)
{
    EXPECT_EXIT(
        {
            pool_start(3);
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

namespace {

struct Assist {
    std::atomic<bool> work_done{ false };
    std::atomic<int> helpers_in{ 0 };
    std::atomic<int> late{ 0 };    // helpers that ran on after the work was done
    std::atomic<int> handed{ 0 };  // items the helpers took from the work
    std::atomic<int> items{ 0 };   // items the work put out
    int work_on_worker = -1;
};

// The work puts out items one by one and waits until each is taken: by a helper, or,
// when no helper has come yet, by itself.
void assist_work(void *context)
{
    Assist *a = (Assist *)context;
    a->work_on_worker = pool_on_worker();
    for (int i = 0; i < 2000; i++) {
        a->items++;
        int spins = 0;
        while (a->handed.load() < a->items.load() && ++spins < 1000) pool_relax();
        if (a->handed.load() < a->items.load()) a->handed++;
    }
    a->work_done = true;
}

void assist_helper(void *context)
{
    Assist *a = (Assist *)context;
    a->helpers_in++;
    while (!a->work_done.load()) {
        int have = a->handed.load();
        if (have < a->items.load()) a->handed.compare_exchange_strong(have, have + 1);
        pool_relax();
    }
    a->late++;
}

}  // namespace

// pool_assist: the work on the calling thread, helpers beside it on the workers, and
// nothing left running when it returns (every helper that started has returned), in
// many assists back to back with and without a session; with no workers the work alone.
TEST(Pool, AssistRunsTheWorkOnTheCallerWithHelpersThatAllReturn)
{
    ASSERT_EQ(pool_start(0), 0);
    {
        Assist a;
        pool_assist(assist_work, assist_helper, &a);
        EXPECT_TRUE(a.work_done.load());
        EXPECT_EQ(a.helpers_in.load(), 0);
    }
    ASSERT_EQ(pool_start(5), 5);
    int helped = 0;
    for (int r = 0; r < 200; r++) {
        if (r % 2) pool_session_begin();
        Assist a;
        pool_assist(assist_work, assist_helper, &a);
        ASSERT_EQ(a.work_on_worker, 0);
        ASSERT_LE(a.helpers_in.load(), 5);
        ASSERT_EQ(a.late.load(), a.helpers_in.load()) << "assist " << r << " returned with helpers running";
        helped += a.helpers_in.load();
        // A run right after an assist: no helper of the assist takes part in it.
        Tally t(9);
        pool_run(9, count_job, &t);
        for (int i = 0; i < 9; i++) ASSERT_EQ(t.runs[i].load(), 1);
        if (r % 2) pool_session_end();
    }
    EXPECT_GT(helped, 0);
    pool_stop();
}

namespace {

void nested_run_job(void *, int32_t) { pool_run(2, order_job, nullptr); }
void nothing(void *) {}
void nested_assist_job(void *, int32_t) { pool_assist(nothing, nothing, nullptr); }
void flag_job(void *context, int32_t) { *(int *)context = pool_in_run(); }

}  // namespace

// A run or an assist started from inside a run would wait for itself on a worker (the
// deadlock these asserts stand for): the mistake stops the program, with and without
// workers, whichever thread the inner call comes from.
TEST(PoolDeathTest, ARunInsideARunIsStopped)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int32_t workers : { 0, 3 }) {
        SCOPED_TRACE(workers);
        EXPECT_DEATH(
            {
                pool_start(workers);
                pool_run(8, nested_run_job, nullptr);
            },
            "pool_run called from a worker|runs do not nest");
        EXPECT_DEATH(
            {
                pool_start(workers);
                pool_run(8, nested_assist_job, nullptr);
            },
            "pool_assist called from a worker|runs do not nest");
    }
    int inside = 0;
    pool_run(1, flag_job, &inside);
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(pool_in_run(), 0);
}

namespace {
void draw_job(void *, int32_t) { rng_next(); }
}  // namespace

// The one random generator is drawn from between the runs only: a draw inside a run
// would make the numbers depend on the threads.
TEST(PoolDeathTest, ARandomDrawInsideARunIsStopped)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(pool_run(1, draw_job, nullptr), "rng_next inside a parallel run");
    rng_next();  // between runs: fine
}

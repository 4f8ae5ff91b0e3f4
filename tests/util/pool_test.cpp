#include "util/pool.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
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

std::vector<int32_t> s_order;
void order_job(void *, int32_t i) { s_order.push_back(i); }

} // namespace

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
    EXPECT_GT(worker_jobs, 0);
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

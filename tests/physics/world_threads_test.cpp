// The world step on worker threads: a packed field of bikes riding into each other on
// rolling ground gives, tick for tick, the same state of every body (position,
// orientation, velocities, bit for bit) with any number of island threads as with
// the whole step on the calling thread, also when the thread count changes between
// ticks; and the ODE linked is the one built for this program.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "physics/joint_queue.h"
#include "physics/ode_jobs.h"
#include "ride_fixture.h"
#include "util/pool.h"

namespace {

class WorldThreads : public RideEnv {
protected:
    void SetUp() override
    {
        RideEnv::SetUp();
        write_shapes();
        ground(7, 2.0f, [](float x, float z) { return 0.6f * std::sin(x * 0.05f) * std::cos(z * 0.04f); });
    }
    void TearDown() override
    {
        physics_world_set_threads(0);
        pool_stop();
        RideEnv::TearDown();
    }

    static uint64_t fnv(uint64_t h, const dReal *v, int n)
    {
        unsigned char bytes[4 * sizeof(dReal)];
        memcpy(bytes, v, (size_t)n * sizeof(dReal));
        for (size_t i = 0; i < (size_t)n * sizeof(dReal); i++) h = (h ^ bytes[i]) * 1099511628211ull;
        return h;
    }
    uint64_t state_hash() const
    {
        uint64_t h = 1469598103934665603ull;
        for (const Bike *b : bikes)
            for (dBodyID body : b->bodies) {
                h = fnv(h, dBodyGetPosition(body), 3);
                h = fnv(h, dBodyGetQuaternion(body), 4);
                h = fnv(h, dBodyGetLinearVel(body), 3);
                h = fnv(h, dBodyGetAngularVel(body), 3);
            }
        return h;
    }

    int pair_ticks = 0;  // ticks with at least one bike-to-bike contact

    // RIDERS bikes on a start grid, 8 abreast 3.5 ft apart, each with its own throttle
    // and a weave that steers neighbours into each other; threads[k] worker threads
    // from tick k * TICKS / size on. Returns the state hash after every tick.
    static constexpr int RIDERS = 48, TICKS = 384;
    std::vector<uint64_t> ride(const std::vector<int32_t> &threads)
    {
        for (Bike *b : bikes) destroy(b);
        bikes.clear();
        physics_race_reset();
        physics_race.drop_tick = 0;
        pair_ticks = 0;
        for (int i = 0; i < RIDERS; i++) {
            Bike *b = place(230.0f + 3.5f * (i % 8), 420.0f + 9.0f * (i / 8));
            b->options |= BIKE_OPT_AUTO_SHIFT | BIKE_OPT_DAB_WHEN_STOPPED;
            b->clutch = 1.0f;
            b->throttle = 0.35f + 0.05f * (float)(i % 7);
        }
        std::vector<uint64_t> hashes;
        for (int t = 0; t < TICKS; t++) {
            const size_t phase = (size_t)t * threads.size() / TICKS;
            if (t == 0 || phase != (size_t)(t - 1) * threads.size() / TICKS) {
                // As start-up does: the pool started first, then attached to the step.
                physics_world_set_threads(0);
                pool_start(threads[phase]);
                EXPECT_EQ(physics_world_set_threads(threads[phase]), 1);
                EXPECT_EQ(physics_world_threads(), threads[phase]);
            }
            for (size_t i = 0; i < bikes.size(); i++)
                bike_set_steer(bikes[i], 0.5f * std::sin((float)t * 0.02f + (float)i * 1.7f));
            tick();
            for (const Bike *b : bikes)
                if (b->last_pair_tick == physics_race.tick - 1) {
                    pair_ticks++;
                    break;
                }
            hashes.push_back(state_hash());
        }
        return hashes;
    }
};

TEST_F(WorldThreads, EveryThreadCountGivesTheCallingThreadsStatesTickForTick)
{
    const int64_t posted = ode_jobs_posted();
    const std::vector<uint64_t> serial = ride({ 0 });
    EXPECT_EQ(ode_jobs_posted(), posted) << "with no threads the step is ODE's own";
    ASSERT_GT(pair_ticks, TICKS / 4) << "the bikes must touch, so that islands hold several bikes";
    struct Case {
        const char *name;
        std::vector<int32_t> threads;
    };
    const Case cases[] = {
        { "1 thread", { 1 } },
        { "2 threads", { 2 } },
        { "4 threads", { 4 } },
        { "7 threads", { 7 } },
        { "changed between ticks", { 3, 0, 5, 1, 7 } },
    };
    for (const Case &c : cases) {
        const int64_t before = ode_jobs_posted();
        const std::vector<uint64_t> threaded = ride(c.threads);
        // Each threaded step hands its islands out through the pool's call list.
        EXPECT_GT(ode_jobs_posted() - before, (int64_t)RIDERS) << c.name;
        ASSERT_EQ(threaded.size(), serial.size());
        size_t first = 0;
        while (first < serial.size() && threaded[first] == serial[first]) first++;
        EXPECT_EQ(first, serial.size()) << c.name << ": states differ from tick " << first;
    }
}

TEST_F(WorldThreads, LinkedOdeIsTheOneBuiltHereAndBadCountsAreRefused)
{
    EXPECT_EQ(physics_world_check_ode(), 1) << dGetConfiguration();
    EXPECT_EQ(physics_world_set_threads(-1), 0);
    EXPECT_EQ(physics_world_threads(), 0);
    EXPECT_EQ(physics_world_set_threads(3), 0) << "the world step starts no workers of its own";
    ASSERT_EQ(pool_start(3), 3);
    ASSERT_EQ(physics_world_set_threads(3), 1);
    EXPECT_EQ(physics_world_set_threads(-2), 0);
    EXPECT_EQ(physics_world_set_threads(PHYSICS_WORLD_MAX_THREADS + 1), 0);
    EXPECT_EQ(physics_world_threads(), 3) << "a refused count leaves the threads as they were";
    EXPECT_EQ(physics_world_set_threads(0), 1);
    EXPECT_EQ(physics_world_threads(), 0);
}

void contact_job(void *, int32_t)
{
    dContact c;
    memset(&c, 0, sizeof c);
    joint_queue_contact(nullptr, nullptr, &c, nullptr);
}
void amotor_job(void *, int32_t)
{
    const float axis[3] = { 0, 1, 0 };
    joint_queue_world_amotor(nullptr, axis, 0, 0);
}

// Inside a run a joint goes to the job's own queue; without one attached it would be
// made at once in the one contact group, from whichever thread: the program stops.
TEST(JointQueueDeathTest, AJointWithoutAQueueInsideARunIsStopped)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(pool_run(1, contact_job, nullptr), "joint made inside a parallel run without a queue");
    EXPECT_DEATH(pool_run(1, amotor_job, nullptr), "joint made inside a parallel run without a queue");
    JointQueue q = {};
    joint_queue_attach(&q);
    pool_run(1, contact_job, nullptr);  // with its queue: fine
    joint_queue_attach(nullptr);
    joint_queue_free(&q);
}

}  // namespace

// The race step on worker threads gives the same race as on the game thread alone, bit
// for bit: robots from the grid through the gate drop and 3,000 ticks after it, with 1,
// 10, 40 and 160 riders and with demo riders beside robots, each run with 0, 1, 2, 4
// and 7 workers (the race step's pool and as many ODE threads for the world step's
// islands) from a fresh world. Every body's state is hashed after every tick; the
// hashes of every tick, the final rider states, the running order and (for the one
// rider, raced to the end of its lap) the results file must all agree.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "physics/bike.h"
#include "physics/physics_world.h"
#include "race/demo.h"
#include "race/race_standings.h"
#include "robots/robot_plan.h"
#include "stonebrook_env.h"
#include "test_util.h"
#include "util/pool.h"

namespace {

const int32_t AFTER_DROP = 3000;
const int32_t THREADS[] = { 0, 1, 2, 4, 7 };

// FNV-1a over the bytes of every body's position, orientation and velocities.
uint64_t hash_bodies(void)
{
    uint64_t h = 14695981039346656037ull;
    auto mix = [&](const dReal *v, int n) {
        const unsigned char *p = (const unsigned char *)v;
        for (size_t i = 0; i < n * sizeof(dReal); i++) h = (h ^ p[i]) * 1099511628211ull;
    };
    for (int s = 0; s < MAX_RIDERS; s++) {
        const Bike *b = race.bikes[s];
        if (!b) continue;
        for (dBodyID body : b->bodies) {
            mix(dBodyGetPosition(body), 3);
            mix(dBodyGetQuaternion(body), 4);
            mix(dBodyGetLinearVel(body), 3);
            mix(dBodyGetAngularVel(body), 3);
        }
    }
    return h;
}

struct RaceRecord {
    std::vector<uint64_t> hashes;     // one per tick
    std::string           state, order, results;
    int32_t               moved = 0;  // bikes through their first gate
};

void record_tick(void *context) { ((RaceRecord *)context)->hashes.push_back(hash_bodies()); }

class RaceThreads : public StonebrookRobots {
protected:
    void TearDown() override
    {
        pool_stop();
        physics_world_set_threads(0);
        StonebrookRobots::TearDown();
    }

    // A fresh world, as at program start, so that every run begins alike.
    static void fresh_world(void)
    {
        race_shutdown();
        race_harness_world_destroy();
        race_harness_world_create();
    }

    // n robots on the grid (slots past the 80 lineup rows get bikes of their own).
    static void start_robots(int n, int laps)
    {
        LineupKind lineup[MAX_RIDERS] = {};
        for (int s = 0; s < n && s < ROBOT_LINEUP_ROWS; s++) lineup[s] = LINEUP_ROBOT;
        race.tick = 0;
        race_start(lineup, 0, 0, 0, laps, SKILL_AMATEUR);
        race_harness_fill_robot_slots(n);
        for (int s = ROBOT_LINEUP_ROWS; s < n; s++) robot_set_personality(race.bikes[s], "kesp");
        dJointGroupEmpty(bike_contact_group);
        race_update_standings();
    }

    static RaceRecord run(int32_t ticks)
    {
        RaceRecord r;
        race_harness_run(nullptr, 0, ticks, record_tick, &r);
        r.state.resize(race_harness_state(nullptr, 0));
        race_harness_state((uint8_t *)r.state.data(), r.state.size());
        r.order.assign((const char *)race_order, sizeof(Standing) * (size_t)race_order_count);
        for (int s = 0; s < MAX_RIDERS; s++) r.moved += race.bikes[s] && race.bikes[s]->next_gate >= 1;
        return r;
    }

    // The same race for every thread count: `start` sets it up in a fresh world.
    void expect_same_for_all_threads(void (*start)(void), int32_t cap, bool results)
    {
        RaceRecord first;
        for (int32_t threads : THREADS) {
            SCOPED_TRACE("worker threads " + std::to_string(threads));
            fresh_world();
            ASSERT_EQ(pool_start(threads), threads);
            ASSERT_EQ(physics_world_set_threads(threads), 1);
            start();
            const int32_t ticks = cap > 0 ? cap : race.drop_tick + AFTER_DROP - race.tick;
            RaceRecord r = run(ticks);
            if (results) {
                EXPECT_EQ(race_final, 1);
                r.results = slurp("@results.txt");
                const size_t date = r.results.find("|Date=");
                if (date != std::string::npos) r.results.erase(date, r.results.find('\r', date) - date);
            }
            if (threads == 0) {
                EXPECT_GT(r.moved, 0);         // the field is under way
                EXPECT_FALSE(r.state.empty());
                first = std::move(r);
                continue;
            }
            ASSERT_EQ(r.hashes.size(), first.hashes.size());
            size_t diverged = 0;
            while (diverged < r.hashes.size() && r.hashes[diverged] == first.hashes[diverged]) diverged++;
            EXPECT_EQ(diverged, r.hashes.size()) << "body states first differ after tick " << diverged + 1;
            EXPECT_TRUE(r.state == first.state);
            EXPECT_TRUE(r.order == first.order);
            EXPECT_EQ(r.results, first.results);
        }
        printf("%zu ticks alike for %zu thread counts\n", first.hashes.size(), sizeof THREADS / sizeof THREADS[0]);
    }
};

// One robot raced to the end of its one lap: the results file too.
TEST_F(RaceThreads, OneRobotRacedToTheFinishIsTheSameForAnyThreads)
{
    expect_same_for_all_threads([] { start_robots(1, 1); }, 30 * 60 * 128, true);
}

TEST_F(RaceThreads, TenRobotsAreTheSameForAnyThreads)
{
    expect_same_for_all_threads([] { start_robots(10, 3); }, 0, false);
}

TEST_F(RaceThreads, FortyRobotsAreTheSameForAnyThreads)
{
    expect_same_for_all_threads([] { start_robots(40, 3); }, 0, false);
}

TEST_F(RaceThreads, HundredSixtyRobotsAreTheSameForAnyThreads)
{
    expect_same_for_all_threads([] { start_robots(160, 3); }, 0, false);
}

// Ten robots raced against a demo of ten robots (in the slots after theirs): the demo
// riders pass gates but get no contacts and no forces of their own.
TEST_F(RaceThreads, RobotsBesideDemoRidersAreTheSameForAnyThreads)
{
    fresh_world();
    LineupKind lineup[MAX_RIDERS] = {};
    for (int s = 0; s < 10; s++) lineup[s] = LINEUP_ROBOT;
    race.tick = 0;
    race_start(lineup, 0, 1, 0, 3, SKILL_AMATEUR);
    race_harness_run(nullptr, 0, race.drop_tick + AFTER_DROP, nullptr, nullptr);
    demo_record_stop();
    expect_same_for_all_threads(
        [] {
            LineupKind lineup[MAX_RIDERS] = {};
            for (int s = 0; s < 10; s++) lineup[s] = LINEUP_ROBOT;
            race.tick = 0;
            demo_play_name = nullptr;
            race_start(lineup, 1, 0, 0, 3, SKILL_AMATEUR);
            int demo_riders = 0;
            for (int s = 10; s < MAX_RIDERS; s++) demo_riders += race.bikes[s] && race.kinds[s] == RIDER_EXTERNAL;
            EXPECT_EQ(demo_riders, 10);
        },
        0, false);
}

} // namespace

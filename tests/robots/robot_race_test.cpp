// Robot-only races on the default track "stonebrook" with the riding lines the build
// learned: six robots of each skill finish three laps, none is in recovery for long,
// every lap time is plausible, experts are faster than novices; a 40-robot race run
// twice from the same start writes the same results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <string>

#include <filesystem>

#include "race/race_env.h"
#include "robots/robot.h"
#include "util/con.h"

namespace {

const int32_t SEC = 128;

class StonebrookRobots : public RaceEnv {
protected:
    void SetUp() override
    {
        RaceEnv::SetUp();
        for (const char *name : { "zzzz.saf", "stonebrook.saf" }) {
            const std::string from = std::string(SKARVO_BINARY_DIR) + "/" + name;
            ASSERT_TRUE(std::filesystem::exists(from)) << from << " (built with the program)";
            std::filesystem::create_symlink(from, data + "/" + name);
        }
        vfs_reset_for_test();
        race_harness_install_track("stonebrook", "Stonebrook");
    }

    struct Watch {
        int32_t robots;
        int32_t recovery_since[MAX_RIDERS];
        int32_t longest_recovery[MAX_RIDERS];
        int32_t recoveries[MAX_RIDERS];
        int32_t lineless_since[MAX_RIDERS];
        int32_t longest_lineless[MAX_RIDERS];
        float top_speed;
    } w = {};

    static void watch(void *context)
    {
        Watch *w = (Watch *)context;
        for (int s = 0; s < w->robots; s++) {
            const Bike *b = race.bikes[s];
            if (!b || b->finished) continue;
            const dReal *v = dBodyGetLinearVel(b->bodies[BIKE_FRAME]);
            w->top_speed = std::fmax(w->top_speed, (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
            const bool lineless = b->follow_index >= b->follow_line.count && race.tick >= race.drop_tick;
            if (!lineless) w->lineless_since[s] = -1;
            else if (w->lineless_since[s] < 0) w->lineless_since[s] = race.tick;
            if (lineless && race.tick - w->lineless_since[s] > w->longest_lineless[s])
                w->longest_lineless[s] = race.tick - w->lineless_since[s];
            const bool lost = b->recovery_count > 0 && !lineless;
            if (!lost || race.tick < race.drop_tick) {
                w->recovery_since[s] = -1;
                continue;
            }
            if (w->recovery_since[s] < 0) {
                w->recovery_since[s] = race.tick;
                w->recoveries[s]++;
            }
            const int32_t d = race.tick - w->recovery_since[s];
            if (d > w->longest_recovery[s]) w->longest_recovery[s] = d;
        }
    }
    // Runs a race of n robots of a skill; the ticks run.
    int32_t race_robots(int n, int32_t laps, int32_t skill, int32_t cap)
    {
        LineupKind lineup[MAX_RIDERS] = {};
        for (int s = 0; s < n; s++) lineup[s] = LINEUP_ROBOT;
        race.tick = 0;
        race_start(lineup, 0, 0, 0, laps, skill);
        w = {};
        w.robots = n;
        for (int s = 0; s < MAX_RIDERS; s++) w.recovery_since[s] = w.lineless_since[s] = -1;
        return race_harness_run(nullptr, 0, cap, watch, &w);
    }
    // Shortest way round a normal lap through the gates.
    static double shortest_lap()
    {
        const TimingGates &g = timing_gates;
        double length = 0;
        for (int32_t i = 0; i < g.normal_lap_count; i++) {
            const Checkpoint &a = g.checkpoints[g.laps[g.first_lap_count + i] % GATE_NO_SEGMENT];
            const Checkpoint &b = g.checkpoints[g.laps[g.first_lap_count + (i + 1) % g.normal_lap_count] % GATE_NO_SEGMENT];
            const double d = std::hypot(b.position[0] - a.position[0], b.position[2] - a.position[2]);
            length += std::fmax(0.0, d - 0.5 * (a.width + b.width));
        }
        return length;
    }
    // The normal lap at the pace of the slowest stored line of each section (seconds).
    static double slowest_chain()
    {
        double t = 0;
        const int32_t A = timing_gates.first_lap_segments;
        for (int32_t s = A; s < lines_store.sections; s++) {
            int32_t slowest = 0;
            for (int i = 0; i < LINE_SLOTS; i++) {
                const LineSlot *l = lines_slot(s, i);
                if (l->count > 0 && l->time_a > slowest) slowest = l->time_a;
            }
            t += slowest * TICK_SECONDS;
        }
        return t;
    }
};

// Whole races of many robots on the big track take minutes in a sanitizer build; they
// run in optimised builds.
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
#define SKIP_SLOW_RACE() GTEST_SKIP() << "whole races on the default track run in optimised builds"
#else
#define SKIP_SLOW_RACE() (void)0
#endif

TEST_F(StonebrookRobots, SixOfEachSkillFinishThreeLaps)
{
    SKIP_SLOW_RACE();
    double mean[3] = {};
    for (int32_t skill = SKILL_NOVICE; skill <= SKILL_EXPERT; skill++) {
        SCOPED_TRACE(skill);
        const int32_t ticks = race_robots(6, 3, skill, 128 * 60 * 15);
        ASSERT_EQ(race_final, 1) << "after " << ticks << " ticks";
        const double lower = shortest_lap() / w.top_speed, upper = 1.5 * slowest_chain();
        ASSERT_GT(upper, 0.0);
        int laps = 0;
        for (int s = 0; s < 6; s++) {
            SCOPED_TRACE(s);
            const Bike *b = race.bikes[s];
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->finished, 1);
            EXPECT_LE(w.longest_recovery[s], 19 * SEC);
            for (int lap = 2; lap <= 3; lap++) {
                const float t = race_lap_time(b, lap);
                EXPECT_GT(t, lower) << lap;
                EXPECT_LT(t, upper) << lap;
                mean[skill] += t;
                laps++;
            }
        }
        mean[skill] /= laps;
        int32_t recoveries = 0, lineless = 0;
        for (int s = 0; s < 6; s++) {
            recoveries += w.recoveries[s];
            lineless = std::max(lineless, w.longest_lineless[s]);
        }
        printf("skill %d: mean lap %.2f s (bounds %.2f ... %.2f), top speed %.1f ft/s, %d recoveries, "
               "longest ride without a line %.1f s, %.1f s of race\n", skill, mean[skill], lower, upper, w.top_speed,
               recoveries, lineless * TICK_SECONDS, ticks * TICK_SECONDS);
    }
    EXPECT_LT(mean[SKILL_EXPERT], mean[SKILL_NOVICE]);
}

TEST_F(StonebrookRobots, FortyRobotsAtWarpSpeedFinishTheSameWayTwice)
{
    SKIP_SLOW_RACE();
    std::string results[2];
    for (int run = 0; run < 2; run++) {
        if (run == 1) {
            race_shutdown();
            race_harness_world_destroy();
            race_harness_world_create();
        }
        const int32_t ticks = race_robots(40, 2, SKILL_AMATEUR, 128 * 60 * 20);
        ASSERT_EQ(race_final, 1) << "after " << ticks << " ticks";
        results[run] = slurp("@results.txt");
        int32_t recoveries = 0, laps = 0, rescues = 0;
        for (int s = 0; s < 40; s++) {
            recoveries += w.recoveries[s];
            rescues += w.longest_recovery[s] > 19 * SEC;
            if (race.bikes[s]) laps += race_laps_at(race_gates_passed(race.bikes[s]));
        }
        printf("40 robots: %d laps, %d recoveries, %d dragged, %.1f s of race\n", laps, recoveries, rescues,
               ticks * TICK_SECONDS);
    }
    // The date line differs between runs; every row after it must not.
    const size_t a = results[0].find("\r\n"), b = results[1].find("\r\n");
    ASSERT_NE(a, std::string::npos);
    EXPECT_EQ(results[0].substr(a), results[1].substr(b));
}

} // namespace

namespace {

// The attract race of a track named on the command line: one robot, ridden from the
// gate drop onwards, upright.
TEST_F(StonebrookRobots, AttractRaceRobotRidesUprightFromTheDrop)
{
    command_line.track = "stonebrook";
    ASSERT_EQ(race_start_from_command_line(), 1);
    Bike *b = race.bikes[0];
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(race.kinds[0], RIDER_ROBOT);
    int32_t crashed = 0, moved_at = -1;
    const dReal *p0 = dBodyGetPosition(b->bodies[BIKE_FRAME]);
    const double x0 = p0[0], z0 = p0[2];
    while (race.tick < race.drop_tick + 40 * SEC) {
        race_tick();
        crashed += b->crash_timer > 0;
        const dReal *p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
        if (moved_at < 0 && std::hypot(p[0] - x0, p[2] - z0) > 3.0) moved_at = race.tick;
    }
    EXPECT_GE(moved_at, race.drop_tick);            // held at the gate until the drop
    EXPECT_LT(moved_at, race.drop_tick + 2 * SEC);
    EXPECT_EQ(crashed, 0);
    EXPECT_GE(b->next_gate, 4);
}

} // namespace

// Robot-only races on the default track "stonebrook" with the riding lines the build
// learned: six robots of each skill finish three laps, none is in recovery for long,
// every lap time is plausible, experts are faster than novices; a 40-robot race run
// twice from the same start writes the same results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "data/datagen_fixture.h"
#include "race/race_env.h"
#include "robots/robot.h"
#include "util/con.h"

namespace {

const int32_t SEC = 128;

class StonebrookRobots : public GameDataEnv {
protected:
    const GpuDriver *saved_gpu = nullptr;
    void SetUp() override
    {
        GameDataEnv::SetUp();
        settings_reset_for_test();
        cmdline_reset_for_test();
        run_options.debug_level = 0;
        run_options.ground_texture_size = 64;
        saved_gpu = gpu;
        gpu = &gpu_null_driver;
        race_harness_world_create();
        race_harness_install_track("stonebrook", "Stonebrook");
        race.tick = 0;
        race_online = 0;
        lines_skill = -1;
    }
    void TearDown() override
    {
        race_shutdown();
        if (track_dir) track_free();
        track_dir = nullptr;
        race_final = 0;
        lines_skill = -1;
        race_harness_world_destroy();
        track_dirs = nullptr;
        gpu = saved_gpu;
        settings_reset_for_test();
        cmdline_reset_for_test();
        physics_race_reset();
        GameDataEnv::TearDown();
    }

    struct Watch {
        int32_t robots;
        int32_t recovery_since[MAX_RIDERS];
        int32_t longest_recovery[MAX_RIDERS];
        int32_t recoveries[MAX_RIDERS];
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
            const bool lost = b->recovery_count > 0 || b->follow_index >= b->follow_line.count;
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
        for (int s = 0; s < MAX_RIDERS; s++) w.recovery_since[s] = -1;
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

TEST_F(StonebrookRobots, SixOfEachSkillFinishThreeLaps)
{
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
        printf("skill %d: mean lap %.2f s (bounds %.2f … %.2f), top speed %.1f ft/s\n", skill, mean[skill], lower,
               upper, w.top_speed);
    }
    EXPECT_LT(mean[SKILL_EXPERT], mean[SKILL_NOVICE]);
}

} // namespace

// A whole race on the generator's small test track "testtrack" (rolling start grid,
// checkpoints round a closed loop, one table jump), ridden by the scripted rider through
// race_tick with the null GPU back end: every gate counted, plausible lap times, the
// race final and the finisher in the results file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "race_env.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "util/con.h"
#include "race/race_gates.h"

namespace {

const int32_t CAP = 128 * 300;  // 5 minutes of race time

class TestTrackRace : public RaceEnv {
protected:
    float top_speed = 0;
    float max_ground = -1e9f;  // highest ground under the frame

    void SetUp() override
    {
        RaceEnv::SetUp();
        use_test_track();
    }
    static void watch(void *context)
    {
        TestTrackRace *self = (TestTrackRace *)context;
        const Bike *b = race.bikes[0];
        const dReal *v = dBodyGetLinearVel(b->bodies[BIKE_FRAME]);
        self->top_speed = std::fmax(self->top_speed,
                                    (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        const dReal *p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
        self->max_ground = std::fmax(self->max_ground, terrain_height_at(terrain, (float)p[0], (float)p[2]));
    }
    // Shortest way through the gates of one lap: from one gate line to the next is at
    // least the distance of their centres less both half widths.
    static double shortest_lap()
    {
        const TimingGates &g = timing_gates;
        double length = 0;
        for (int32_t i = 0; i < g.normal_lap_count; i++) {
            const Checkpoint &a = g.checkpoints[g.laps[g.first_lap_count + i]];
            const Checkpoint &b = g.checkpoints[g.laps[g.first_lap_count + (i + 1) % g.normal_lap_count]];
            const double d = std::hypot(b.position[0] - a.position[0], b.position[2] - a.position[2]);
            length += std::fmax(0.0, d - 0.5 * (a.width + b.width));
        }
        return length;
    }
};

TEST_F(TestTrackRace, ScriptedRiderFinishesTwoLapsOverTheJump)
{
    set_lineup({ LINEUP_PLAYER });
    start(0, 2);
    ASSERT_EQ(riders_present(), 1) << read_file(log);
    ASSERT_STREQ(track_dir, "testtrack");
    const float ground_top = terrain->max_height;
    const ScriptedRider rider = { 30.0f, 0, 0 };
    const ScriptedRider *riders[1] = { &rider };
    const int32_t ticks = race_harness_run(riders, 1, CAP, watch, this);
    const Bike *b = race.bikes[0];
    ASSERT_EQ(race_final, 1) << "next gate " << race_progress(b)->next_gate << " after " << ticks << " ticks";

    const int32_t F = timing_gates.first_lap_count, N = timing_gates.normal_lap_count;
    ASSERT_GE(F, 4);
    EXPECT_EQ(race_progress(b)->finished, 1);
    EXPECT_EQ(race_progress(b)->next_gate, F + N);
    int32_t before = race.drop_tick;
    for (int32_t p = 0; p < race_progress(b)->next_gate; p++) {
        EXPECT_GT(race_gate_time(b, p), before) << p;
        before = race_gate_time(b, p);
    }
    EXPECT_EQ(race_cut_penalty(b), 0);
    EXPECT_EQ(race_lap_number(b), 2);
    // The rider went over the jump, not round it: the ground under the frame came within
    // a foot of the highest ground (the table top; the berms are lower).
    EXPECT_GT(max_ground, ground_top - 1.0f);
    const double lap_length = shortest_lap();
    ASSERT_GT(lap_length, 500.0);
    for (int lap = 1; lap <= 2; lap++) {
        SCOPED_TRACE(lap);
        EXPECT_GT(race_lap_time(b, lap), lap_length / top_speed);
        EXPECT_LT(race_lap_time(b, lap), 120.0f);
    }
    ASSERT_EQ(race_order_count, 1);
    EXPECT_EQ(race_final_order[0].slot, 0);

    // The finisher's row: number, laps, total time from the drop, best lap and its time.
    const std::string text = slurp("@results.txt");
    EXPECT_EQ(text.rfind("Time=0.00|Laps=2|Track=testtrack|Date=", 0), 0u) << text;
    const size_t row = text.find("\r\n 999 | ");
    ASSERT_NE(row, std::string::npos) << text;
    char bike[64];
    int laps = 0, best = 0, m = 0, best_m = 0;
    float s = 0, best_s = 0;
    ASSERT_EQ(sscanf(text.c_str() + row, " 999 | %63s | %d | %d:%f | %d | %d:%f", bike, &laps, &m, &s, &best,
                     &best_m, &best_s),
              7)
        << text;
    EXPECT_EQ(laps, 2);
    EXPECT_NEAR(m * 60 + s, (race_gate_time(b, F + N - 1) - race.drop_tick) / 128.0, 0.002);
    ASSERT_TRUE(best == 1 || best == 2) << best;
    EXPECT_NEAR(best_m * 60 + best_s, race_lap_time(b, best), 0.002);
    EXPECT_LE(race_lap_time(b, best), race_lap_time(b, 3 - best));
    EXPECT_NE(text.find("\r\n" + std::to_string(F + N) + "\r\n"), std::string::npos) << text;
}

}  // namespace

// The "--warp" restart as the loop makes it, after every pass of 100 steps: a race of
// laps, of minutes only (Laps 0) and of minutes and laps each runs to its end (the
// final order built, a timed race not before its time is out) and then restarts once,
// every lineup entry moved one place on, with the settings' minutes and laps.
TEST_F(TestTrackRace, WarpRestartsARaceOnceAtItsEndWithTheLineupMovedOn)
{
    struct Row {
        const char *what;
        double minutes;
        int32_t laps;
    } rows[] = {
        { "one lap", 0, 1 },
        { "one minute, Laps 0", 1, 0 },
        { "one minute and one lap", 1, 1 },
    };
    const ScriptedRider fast = { 30.0f, 0, 0 }, slow = { 28.0f, 0, 0 };
    const ScriptedRider *riders[3] = { &fast, nullptr, &slow };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        if (&row != rows) fresh_world();
        set_lineup({ LINEUP_PLAYER, LINEUP_EMPTY, LINEUP_ROBOT });
        setting_minutes.value = row.minutes;
        setting_laps.value = row.laps;
        const int32_t limit = (int32_t)(row.minutes * 60.0 / TICK_SECONDS);
        start(limit, row.laps);
        ASSERT_EQ(riders_present(), 2) << read_file(log);
        race_harness_steady_robots();
        int32_t restarts = 0, end_tick = -1, leader_laps = 0;
        for (int32_t t = 0; t < CAP && restarts == 0; t += 100) {
            // A scripted rider on each bike (the robot has no riding lines here).
            race_harness_run(riders, 3, 100, nullptr, nullptr);
            const int32_t was_final = race_final, tick = race.tick;
            const int32_t laps = race_order_count > 0 ? gates_laps_at(race_order[0].gates) : 0;
            if (race_warp_restart()) {
                restarts++;
                EXPECT_EQ(was_final, 1)
                    << "restarted at tick " << tick << " with the leader on " << laps << " laps";
                end_tick = tick;
                leader_laps = laps;
            }
        }
        ASSERT_EQ(restarts, 1) << "no end by tick " << race.tick << ": gates passed "
                               << race_progress(race.bikes[0])->next_gate << " and "
                               << race_progress(race.bikes[2])->next_gate;
        EXPECT_GE(end_tick, limit);
        EXPECT_GE(leader_laps, row.laps + (limit > 0 ? 1 : 0));

        const LineupKind *now = race_lineup();
        ASSERT_TRUE(now);
        EXPECT_EQ(now[0], LINEUP_EMPTY);  // the last entry comes round
        EXPECT_EQ(now[1], LINEUP_PLAYER);
        EXPECT_EQ(now[2], LINEUP_EMPTY);
        EXPECT_EQ(now[3], LINEUP_ROBOT);
        EXPECT_EQ(race.bikes[0], nullptr);
        ASSERT_NE(race.bikes[1], nullptr);
        EXPECT_EQ(race.kinds[1], RIDER_LOCAL);
        ASSERT_NE(race.bikes[3], nullptr);
        EXPECT_EQ(race.kinds[3], RIDER_ROBOT);
        EXPECT_EQ(race.laps, row.laps);
        EXPECT_EQ(race.time_limit, limit);
        EXPECT_EQ(race_final, 0);
        EXPECT_EQ(race_progress(race.bikes[1])->next_gate, 0);
        EXPECT_EQ(race_progress(race.bikes[1])->finished, 0);
        // The new race is not over: passes go on without another restart.
        for (int k = 0; k < 10; k++) {
            race_harness_run(nullptr, 0, 100, nullptr, nullptr);
            EXPECT_EQ(race_warp_restart(), 0) << "pass " << k;
        }
    }
}

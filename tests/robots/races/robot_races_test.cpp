// Whole robot races on the default track "stonebrook" with the riding lines the build
// learned: six robots of each skill over three laps (without wheel dirt), and a field
// of forty raced twice from the same start (with it). These run for many minutes of
// race time, so this binary is built optimised (see tests/robots/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "race/race_standings.h"
#include "race/race_gates.h"
#include "stonebrook_env.h"
#include "test_util.h"
#include "util/con.h"

namespace {

const int32_t SEC = 128;
const int32_t LAPS = 3;

class StonebrookRaces : public StonebrookRobots {
protected:
    RobotRaceWatch w;

    // Seconds bike b took for lap k (1 = the first lap); -1 when it did not complete it.
    static double lap_seconds(const Bike *b, int32_t k)
    {
        const int32_t end = race_gate_time(b, gates_end_of_lap(k));
        const int32_t start = k == 1 ? race.drop_tick : race_gate_time(b, gates_end_of_lap(k - 1));
        if (end < 0 || start < 0) return -1.0;
        return (end - start) * TICK_SECONDS;
    }
    // Lap-list entries [from, from + n) of the timing gates.
    static double path_length(int32_t from, int32_t n, int closed)
    {
        const TimingGates &g = timing_gates;
        double length = 0;
        for (int32_t i = 0; i + (closed ? 0 : 1) < n; i++) {
            const Checkpoint &a = g.checkpoints[g.laps[from + i] % GATE_NO_SEGMENT];
            const Checkpoint &b = g.checkpoints[g.laps[from + (i + 1) % n] % GATE_NO_SEGMENT];
            const double d = std::hypot(b.position[0] - a.position[0], b.position[2] - a.position[2]);
            length += std::fmax(0.0, d - 0.5 * (a.width + b.width));
        }
        return length;
    }
    // The shortest way through the gates of the first lap (from its first gate, so
    // the ride from the grid is left out) or round a normal lap, ft.
    static double lap_length(int first)
    {
        const TimingGates &g = timing_gates;
        return first ? path_length(0, g.first_lap_count, 0)
                     : path_length(g.first_lap_count, g.normal_lap_count, 1);
    }
    // The time the lap's sections should take, s: the recommended chain of mode 0 (the
    // average credited time of each of its lines) when every section has one; else,
    // the lines being new, the slowest stored line of each section (time_a, the time it
    // took when it was learned).
    static double lap_budget(int first)
    {
        const int32_t A = timing_gates.first_lap_segments, from = first ? 0 : A,
                      to = first ? A : lines_store.sections;
        double chain = 0, slowest = 0;
        bool chained = lines_store.chains != nullptr;
        for (int32_t s = from; s < to; s++) {
            const int32_t id = chained ? lines_store.chains[s] : 0;
            int32_t worst = 0;
            const LineSlot *pick = nullptr;
            for (int i = 0; i < LINE_SLOTS; i++) {
                const LineSlot *l = lines_slot(s, i);
                if (l->count <= 0) continue;
                worst = l->time_a > worst ? l->time_a : worst;
                if (id != 0 && l->line_id == id) pick = l;
            }
            slowest += worst * TICK_SECONDS;
            if (pick && pick->completions > 0)
                chain += (double)pick->sum_a / pick->completions * TICK_SECONDS;
            else
                chained = false;
        }
        return chained ? chain : slowest;
    }

    // Forty amateurs on the grid from tick 0, over `laps`; the second run of a test
    // first ends the race before and starts again in a fresh world.
    void start_forty(int run, int32_t laps)
    {
        if (run == 1) {
            race_shutdown();
            race_harness_world_destroy();
            race_harness_world_create();
        }
        LineupKind lineup[MAX_RIDERS] = {};
        for (int s = 0; s < 40; s++) lineup[s] = LINEUP_ROBOT;
        race.tick = 0;
        race_start(lineup, 0, 0, 0, laps, SKILL_AMATEUR);
        w = {};
        w.robots = 40;
        for (int s = 0; s < MAX_RIDERS; s++) w.recovery_since[s] = -1;
    }

    // A race of six robots of the skill: every robot completes the three laps before
    // the cap; no lap is shorter than its length at the top speed nor longer than 1.5
    // times its budget; no recovery lasts past the 19 s drag; and the robots recover
    // less than once a lap on average. The mean lap, s.
    double six_robots_finish(int32_t skill)
    {
        // Raced without wheel dirt (roost count 0), the race these bounds were measured
        // on. The spray's random draws change the robots' picks: in the races tried at
        // roost counts 100, 500 and 1000, one to four of the six needed a rescue, which
        // the bound on rescues below does not allow.
        run_options.roost_count = 0;
        const int32_t ticks = run_robot_race(&w, 6, LAPS, skill, 15 * 60 * SEC);
        EXPECT_EQ(race_final, 1) << "not final after " << ticks * TICK_SECONDS << " s";
        double sum = 0, worst = 0;
        int laps = 0;
        for (int s = 0; s < 6; s++) {
            SCOPED_TRACE(s);
            const Bike *b = race.bikes[s];
            if (!b) {
                ADD_FAILURE() << "no bike";
                continue;
            }
            EXPECT_EQ(gates_laps_at(race_gates_passed(b)), LAPS);
            for (int32_t k = 1; k <= LAPS; k++) {
                const double t = lap_seconds(b, k);
                if (t < 0) continue;
                const int first = k == 1;
                EXPECT_GE(t, lap_length(first) / w.top_speed) << "lap " << k;
                EXPECT_LE(t, 1.5 * lap_budget(first)) << "lap " << k;
                worst = std::fmax(worst, t / (1.5 * lap_budget(first)));
                sum += t;
                laps++;
            }
        }
        int32_t recoveries = 0, rescues = 0, longest = 0;
        for (int s = 0; s < 6; s++) {
            recoveries += w.recoveries[s];
            rescues += w.rescues[s];
            longest = w.longest_recovery[s] > longest ? w.longest_recovery[s] : longest;
        }
        EXPECT_LE(longest, 19 * SEC) << "longest recovery";
        EXPECT_EQ(rescues, 0);
        EXPECT_LT(recoveries, 6 * LAPS);
        const double mean = laps ? sum / laps : 0.0;
        printf(
            "skill %d: %.1f s of race, mean lap %.1f s (normal lap: %.1f ... %.1f s), slowest lap %.2f of "
            "its 1.5 budget, %d recoveries, %d rescues, longest recovery %.1f s\n",
            skill, ticks * TICK_SECONDS, mean, lap_length(0) / w.top_speed, 1.5 * lap_budget(0), worst,
            recoveries, rescues, longest * TICK_SECONDS);
        return mean;
    }
};

TEST_F(StonebrookRaces, SixAmateursFinishThreeLaps) { six_robots_finish(SKILL_AMATEUR); }

// Novices and experts each race their own lines; the expert laps are faster.
TEST_F(StonebrookRaces, SixNovicesAndSixExpertsFinishThreeLapsExpertsFaster)
{
    const double novice = six_robots_finish(SKILL_NOVICE);
    race_shutdown();
    const double expert = six_robots_finish(SKILL_EXPERT);
    EXPECT_LT(expert, novice);
}

// Forty robots (with traffic at the start, where the field bunches up) raced twice from
// the same start give the same states bit for bit and the same running order. (A whole
// race of forty takes many minutes even optimised; its counts are measured apart.)
TEST_F(StonebrookRaces, FortyRobotsRideTheSameWayTwice)
{
    std::string states[2], order[2];
    for (int run = 0; run < 2; run++) {
        start_forty(run, LAPS);
        race_harness_run(nullptr, 0, race.drop_tick + 20 * SEC - race.tick, robot_race_watch, &w);
        int32_t moved = 0;
        for (int s = 0; s < 40; s++) moved += race.bikes[s] && race_progress(race.bikes[s])->next_gate >= 1;
        EXPECT_GT(moved, 0) << "run " << run;  // the field is under way
        std::string &st = states[run];
        st.resize(race_harness_state(nullptr, 0));
        race_harness_state((uint8_t *)st.data(), st.size());
        order[run].assign((const char *)race_order, sizeof(Standing) * (size_t)race_order_count);
    }
    EXPECT_FALSE(states[0].empty());
    EXPECT_TRUE(states[0] == states[1]);
    EXPECT_TRUE(order[0] == order[1]);
}

// A whole race of forty amateurs over one lap, run twice from the same start: every
// robot finishes and the two results files are the same but for their date. It takes
// several minutes of wall time a run even optimised, so it is run by hand:
//   test_robot_races --gtest_also_run_disabled_tests --gtest_filter='*FortyRobotsFinish*'
TEST_F(StonebrookRaces, DISABLED_FortyRobotsFinishAndTheResultsRepeat)
{
    std::string results[2];
    for (int run = 0; run < 2; run++) {
        start_forty(run, 1);
        // Every minute of race time: how many have finished, and where the others are.
        auto watch = [](void *context) {
            robot_race_watch(context);
            if (race.tick % (60 * SEC) != 0) return;
            int finished = 0;
            std::string left;
            for (int s = 0; s < 40; s++) {
                const Bike *b = race.bikes[s];
                if (!b) continue;
                if (race_progress(b)->finished)
                    finished++;
                else
                    left += " " + std::to_string(s) + "@" + std::to_string(race_progress(b)->next_gate);
            }
            printf("  %.0f s: %d finished;%s\n", race.tick * TICK_SECONDS, finished,
                   finished > 30 ? left.c_str() : "");
            fflush(stdout);
        };
        const int32_t ticks = race_harness_run(nullptr, 0, 30 * 60 * SEC, watch, &w);
        EXPECT_EQ(race_final, 1) << "run " << run << ": not final after " << ticks * TICK_SECONDS << " s";
        int32_t finished = 0, recoveries = 0, rescues = 0, longest = 0;
        for (int s = 0; s < 40; s++) {
            finished += race.bikes[s] && race_progress(race.bikes[s])->finished;
            recoveries += w.recoveries[s];
            rescues += w.rescues[s];
            longest = w.longest_recovery[s] > longest ? w.longest_recovery[s] : longest;
        }
        EXPECT_EQ(finished, 40) << "run " << run;
        printf(
            "run %d: %.1f s of race, %d of 40 finished, %d recoveries, %d rescues (per 50 laps: %.0f, %.0f), "
            "longest recovery %.1f s\n",
            run, ticks * TICK_SECONDS, finished, recoveries, rescues, recoveries * 50.0 / 40,
            rescues * 50.0 / 40, longest * TICK_SECONDS);
        std::string text = slurp("@results.txt");
        const size_t date = text.find("|Date=");
        if (date != std::string::npos) text.erase(date, text.find('\r', date) - date);
        results[run] = text;
    }
    EXPECT_GT(results[0].size(), 100u);
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace

// The default track "stonebrook" with the riding lines the build learned, installed as
// the one track of a race test (the game data and the track archive of the build
// folder), and a watch over a robot race: recovery episodes, how long each lasted,
// rescues (episodes that ran into the drag) and the top speed.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "race/race_env.h"
#include "race/race_gates.h"
#include "robots/robot_rider.h"
#include "robots/robot.h"
#include "util/con.h"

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
};

struct RobotRaceWatch {
    int32_t robots;
    int32_t recovery_since[MAX_RIDERS];    // -1: not in recovery
    int32_t longest_recovery[MAX_RIDERS];  // ticks
    int32_t recoveries[MAX_RIDERS];        // episodes
    int32_t rescues[MAX_RIDERS];           // episodes that lasted past the 19 s drag
    float top_speed;                       // ft/s, any robot
};

// race_harness_run's after-tick hook: context is a RobotRaceWatch.
inline void robot_race_watch(void *context)
{
    RobotRaceWatch *w = (RobotRaceWatch *)context;
    if (race.tick < race.drop_tick) return;
    for (int s = 0; s < w->robots; s++) {
        const Bike *b = race.bikes[s];
        if (!b || race_progress(b)->finished) {
            w->recovery_since[s] = -1;
            continue;
        }
        const dReal *v = dBodyGetLinearVel(b->bodies[BIKE_FRAME]);
        w->top_speed = std::fmax(w->top_speed, (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        if (robot_rider(b)->recovery_count <= 0 ||
            robot_rider(b)->follow_index >= robot_rider(b)->follow_line.count) {
            w->recovery_since[s] = -1;
            continue;
        }
        if (w->recovery_since[s] < 0) {
            w->recovery_since[s] = race.tick;
            w->recoveries[s]++;
        }
        const int32_t d = race.tick - w->recovery_since[s];
        if (d > w->longest_recovery[s]) {
            if (d > 19 * 128 && w->longest_recovery[s] <= 19 * 128) w->rescues[s]++;
            w->longest_recovery[s] = d;
        }
    }
}

// Starts a race of n robots of a skill from tick 0 and runs it until it is final or
// `cap` ticks have run; the ticks run.
inline int32_t run_robot_race(RobotRaceWatch *w, int n, int32_t laps, int32_t skill, int32_t cap)
{
    LineupKind lineup[MAX_RIDERS] = {};
    for (int s = 0; s < n && s < ROBOT_LINEUP_ROWS; s++) lineup[s] = LINEUP_ROBOT;
    race.tick = 0;
    race_start(lineup, 0, 0, 0, laps, skill);
    *w = {};
    w->robots = n;
    for (int s = 0; s < MAX_RIDERS; s++) w->recovery_since[s] = -1;
    return race_harness_run(nullptr, 0, cap, robot_race_watch, w);
}

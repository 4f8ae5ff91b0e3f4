// Shared set-up of the race benchmarks: the generated game data (bench_data.h), the
// null GPU back end, the default track "stonebrook" installed and a fresh ODE world.
// Done once per program; the temporary folder goes at exit.
#pragma once
#include "bench_data.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "physics/bike.h"
#include "platform/gpu.h"
#include "race/race.h"
#include "harness/race_harness.h"
#include "race/race_standings.h"
#include "robots/robot_plan.h"
#include "settings/settings.h"

inline void bench_race_environment(void)
{
    static bool ready = false;
    if (ready) return;
    ready = true;
    static std::string root = bench_game_data_folder("skarvo-race-bench");
    std::atexit([] {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    });
    gpu = &gpu_null_driver;
    run_options.ground_texture_size = 64;
    race_harness_install_track("stonebrook", "Stonebrook");
    race_harness_world_create();
}

// A race of n robots on the grid at the given skill (the slots past the lineup's rows
// hold "kesp" robots), the placing's contacts cleared and the standings made.
inline void bench_race_start_robots(int n, int skill)
{
    LineupKind lineup[MAX_RIDERS] = {};
    for (int s = 0; s < n && s < ROBOT_LINEUP_ROWS; s++) lineup[s] = LINEUP_ROBOT;
    race.tick = 0;
    race_start(lineup, 0, 0, 0, 1000, skill);
    race_harness_fill_robot_slots(n);
    for (int s = ROBOT_LINEUP_ROWS; s < n; s++) robot_set_personality(race.bikes[s], "kesp");
    dJointGroupEmpty(bike_contact_group);
    race_update_standings();
}

// The robots on the default track "stonebrook" with the riding lines the build learned:
// one line pick, and the race tick of 40 and 159 riders 10 s after the gate drop with
// every rider a robot (robot_update and robot_follow_line before each bike step) beside
// the same race with the robots' brains switched off (personality 0) and the scripted
// rider of the race harness holding the bikes' controls instead. Slots past the 80
// lineup rows get bikes and personalities of their own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/vfs.h"
#include "physics/bike.h"
#include "platform/gpu.h"
#include "platform/tavi_log.h"
#include "race/race.h"
#include "race/race_harness.h"
#include "race/race_standings.h"
#include "robots/lines.h"
#include "robots/robot.h"
#include "robots/robot_plan.h"
#include "settings/settings.h"
#include "terrain/gates.h"
#include "terrain/track.h"

namespace {

void environment(void)
{
    static bool ready = false;
    if (ready) return;
    ready = true;
    char templ[] = "/tmp/robot_bench_XXXXXX";
    const std::string root = mkdtemp(templ);
    const std::string data = root + "/data";
    std::filesystem::create_directories(data);
    for (const char *name : { "zzzz.saf", "stonebrook.saf" })
        std::filesystem::create_symlink(std::string(SKARVO_BINARY_DIR) + "/" + name, data + "/" + name);
    setenv("SK_HOME", data.c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    setenv("TAVI_LOGFILE", (root + "/log.txt").c_str(), 1);
    tavi_log_reset_for_test();
    vfs_reset_for_test();
    gpu = &gpu_null_driver;
    run_options.ground_texture_size = 64;
    race_harness_install_track("stonebrook", "Stonebrook");
    race_harness_world_create();
}

// n robots from the grid, run to 10 s after the drop.
void setup_race(int n)
{
    LineupKind lineup[MAX_RIDERS] = {};
    for (int s = 0; s < n && s < ROBOT_LINEUP_ROWS; s++) lineup[s] = LINEUP_ROBOT;
    race.tick = 0;
    race_start(lineup, 0, 0, 0, 1000, SKILL_NOVICE);
    race_harness_fill_robot_slots(n);
    for (int s = ROBOT_LINEUP_ROWS; s < n; s++) robot_set_personality(race.bikes[s], "kesp");
    dJointGroupEmpty(bike_contact_group);
    race_update_standings();
    while (race.tick < race.drop_tick + 10 * 128) race_tick();
}

void BM_RobotPick(benchmark::State &state)
{
    environment();
    setup_race(1);
    Bike *b = race.bikes[0];
    for (auto _ : state) {
        b->follow_line.count = 0;
        b->follow_index = 0;
        b->next_segment = 5;
        robot_pick_line(b);
        for (int32_t i = 0; i < LINE_SLOTS; i++)
            if (LineSlot *l = lines_slot(b->next_segment - 1, i)) l->last_picked = LINE_NOT_PICKED;
    }
    race_shutdown();
}

void BM_RaceTick(benchmark::State &state, bool robots)
{
    environment();
    const int n = (int)state.range(0);
    setup_race(n);
    int32_t personality[MAX_RIDERS] = {};
    const ScriptedRider rider = { 25.0f, 1, 0 };
    const ScriptedRider *riders[MAX_RIDERS] = {};
    for (int s = 0; s < n; s++) {
        personality[s] = race.bikes[s]->personality;
        if (!robots) {
            race.bikes[s]->personality = 0;
            riders[s] = &rider;
        }
    }
    for (auto _ : state) race_harness_run(riders, robots ? 0 : n, 1, nullptr, nullptr);
    for (int s = 0; s < n; s++) race.bikes[s]->personality = personality[s];
    state.counters["bikes"] = n;
    race_shutdown();
}
void BM_RaceTickRobots(benchmark::State &state) { BM_RaceTick(state, true); }
void BM_RaceTickScripted(benchmark::State &state) { BM_RaceTick(state, false); }

} // namespace

BENCHMARK(BM_RobotPick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaceTickRobots)->Arg(40)->Arg(159)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaceTickScripted)->Arg(40)->Arg(159)->Unit(benchmark::kMicrosecond);

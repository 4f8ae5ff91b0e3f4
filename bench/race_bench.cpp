// race_tick for 1, 10, 40 and 160 bikes on the ring track of the race harness: all on
// the starting grid (held by their brakes, every bike next to others) and spread round
// the track (riding, few neighbours). Slots past the robots' 80 lineup rows get bikes
// of their own so that all 160 slots ride.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "data/vfs.h"
#include "physics/bike.h"
#include "platform/gpu.h"
#include "platform/tavi_log.h"
#include "race/race.h"
#include "race/race_harness.h"
#include "race/race_standings.h"
#include "shell/settings.h"
#include "terrain/gates.h"
#include "terrain/track.h"

namespace {

std::string s_root;

void environment(void)
{
    if (!s_root.empty()) return;
    char templ[] = "/tmp/race_bench_XXXXXX";
    s_root = mkdtemp(templ);
    const std::string data = s_root + "/data", xdg = s_root + "/xdg", log = s_root + "/log.txt";
    setenv("SK_HOME", data.c_str(), 1);
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    setenv("TAVI_LOGFILE", log.c_str(), 1);
    tavi_log_reset_for_test();
    vfs_reset_for_test();
    race_harness_write_ring((data + "/tracks/ring").c_str(), &RING_TRACK_DEFAULT);
    gpu = &gpu_null_driver;
    run_options.ground_texture_size = 64;
    race_harness_install_track("tracks/ring", "Ring");
    race_harness_world_create();
}

// A race of n robots; with spread, each put on the ring at an even share of a lap,
// already rolling at 30 ft/s.
void setup_race(int n, bool spread)
{
    LineupKind lineup[MAX_RIDERS] = {};
    for (int s = 0; s < n && s < ROBOT_LINEUP_ROWS; s++) lineup[s] = LINEUP_ROBOT;
    race.tick = 0;
    race_start(lineup, 0, 0, 0, 1000, SKILL_NOVICE);
    for (int s = ROBOT_LINEUP_ROWS; s < n; s++) {
        Bike *b = bike_create("tcf250(2008)", s, "1", nullptr, nullptr, nullptr, nullptr);
        race.bikes[s] = b;
        race.kinds[s] = RIDER_ROBOT;
        const int gate = s % timing_gates.start_count, row = s / timing_gates.start_count;
        const float a = timing_gates.start_angle[gate];
        race_place_bike(b, timing_gates.start_x[gate] + 10.0f * (row + 0.0625f) * std::sin(a),
                        timing_gates.start_z[gate] + 10.0f * (row + 0.0625f) * std::cos(a), a);
    }
    if (spread)
        for (int s = 0; s < n; s++) {
            const double t = -M_PI / 2 + 2 * M_PI * s / n, r = 140 + 4 * (s % 5);
            race_place_bike(race.bikes[s], (float)(512 + r * std::cos(t)), (float)(512 - r * std::sin(t)), (float)t);
            for (int i = 0; i < BIKE_BODY_COUNT; i++)
                dBodySetLinearVel(race.bikes[s]->bodies[i], -30 * std::sin(t), 0, -30 * std::cos(t));
        }
    dJointGroupEmpty(bike_contact_group);
    race_update_standings();
    // Past the drop when spread, so that the gates are down and nobody is held.
    if (spread) race.tick = race.drop_tick + 1;
}

void BM_RaceTick(benchmark::State &state, bool spread)
{
    environment();
    const int n = (int)state.range(0);
    setup_race(n, spread);
    const ScriptedRider grid = { 0.0f, 0, 0 }, riding = { 30.0f, 1, 0 };
    const ScriptedRider *riders[MAX_RIDERS];
    for (int s = 0; s < MAX_RIDERS; s++) riders[s] = spread ? &riding : &grid;
    int32_t ticks = 0;
    for (auto _ : state) {
        race_harness_run(riders, n, 1, nullptr, nullptr);
        ticks++;
        // A long run: start the same race again every 30 s of race time (untimed).
        if (ticks % (128 * 30) == 0 || race_final) {
            state.PauseTiming();
            setup_race(n, spread);
            state.ResumeTiming();
        }
    }
    state.counters["bikes"] = n;
    state.counters["ticks/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    race_shutdown();
}

void BM_RaceTickGrid(benchmark::State &state) { BM_RaceTick(state, false); }
void BM_RaceTickSpread(benchmark::State &state) { BM_RaceTick(state, true); }

} // namespace

BENCHMARK(BM_RaceTickGrid)->Arg(1)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaceTickSpread)->Arg(1)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);

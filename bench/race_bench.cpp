// race_tick for 1, 10, 40 and 160 bikes on the default track "stonebrook" from the
// game data the build generated: all on its start grid (held by their brakes, every bike
// next to others, rows behind the 40 gates past 40 bikes) and spread evenly round the
// loop (riding at 30 ft/s, few neighbours). Slots past the robots' 80 lineup rows get
// bikes of their own so that all 160 slots ride.
#include <benchmark/benchmark.h>
#include "robots/robot_rider.h"

#include <cmath>

#include "bench_race.h"
#include "physics/bike.h"
#include "race/race.h"
#include "race/race_gates.h"
#include "harness/race_harness.h"
#include "race/race_standings.h"
#include "terrain/gates.h"
#include "terrain/track.h"

namespace {

// Point, direction of travel and lap-list position of the gate ahead at a share
// (0 … 1) of the first lap, along the straight lines from gate to gate (the last gate
// to gate 0 closes the loop).
struct LoopSpot {
    float x, z, dx, dz;
    int32_t next;
};

LoopSpot loop_spot(double share)
{
    const TimingGates &g = timing_gates;
    const int32_t F = g.first_lap_count;
    auto gate = [&](int32_t p) { return &g.checkpoints[g.laps[(p % F + F) % F]]; };
    double total = 0;
    for (int32_t p = 0; p < F; p++)
        total += std::hypot(gate(p)->position[0] - gate(p - 1)->position[0],
                            gate(p)->position[2] - gate(p - 1)->position[2]);
    double u = share * total;
    for (int32_t p = 0;; p++) {
        const Checkpoint *a = gate(p - 1), *b = gate(p);
        const double dx = b->position[0] - a->position[0], dz = b->position[2] - a->position[2],
                     d = std::hypot(dx, dz);
        if (u <= d || p == F - 1) {
            const double t = d > 0 ? std::fmin(u / d, 1.0) : 0;
            return { (float)(a->position[0] + t * dx), (float)(a->position[2] + t * dz), (float)(dx / d),
                     (float)(dz / d), p };
        }
        u -= d;
    }
}

// A race of n robots on the grid; with spread, each moved to an even share of a lap.
void setup_race(int n, bool spread)
{
    LineupKind lineup[MAX_RIDERS] = {};
    for (int s = 0; s < n && s < ROBOT_LINEUP_ROWS; s++) lineup[s] = LINEUP_ROBOT;
    race.tick = 0;
    race_start(lineup, 0, 0, 0, 1000, SKILL_NOVICE);
    race_harness_fill_robot_slots(n);
    // The scripted rider drives every bike here: the robots' own control is off.
    for (int s = 0; s < n; s++) robot_rider(race.bikes[s])->personality = 0;
    // Spread: past the drop, so that the gates are down and nobody is held; each bike
    // a few feet off the line, rolling along it, with the gates behind it passed at
    // the drop so that it rides on to the next one.
    if (spread) {
        race.tick = race.drop_tick + 1;
        for (int s = 0; s < n; s++) {
            const LoopSpot at = loop_spot((double)s / n);
            const float side = 3.0f * (float)(s % 5 - 2);
            Bike *b = race.bikes[s];
            race_place_bike(b, at.x - at.dz * side, at.z + at.dx * side, std::atan2(-at.dx, -at.dz));
            for (int i = 0; i < BIKE_BODY_COUNT; i++)
                dBodySetLinearVel(b->bodies[i], 30 * at.dx, 0, 30 * at.dz);
            for (int32_t p = 0; p < at.next; p++) race_set_gate_time(b, p, race.drop_tick);
            race_progress(b)->next_gate = at.next;
        }
    }
    race_harness_steady_robots();
    dJointGroupEmpty(bike_contact_group);
    race_update_standings();
}

void BM_RaceTick(benchmark::State &state, bool spread)
{
    bench_race_environment();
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

}  // namespace

BENCHMARK(BM_RaceTickGrid)->Arg(1)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaceTickSpread)->Arg(1)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);

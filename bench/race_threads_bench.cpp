// The race step on worker threads: 40, 80 and 160 robots racing on the default track
// "stonebrook", 20 s after the gate drop, timed over 2 s of race at 0 worker threads
// (everything on the calling thread) and at 1, 2, 4 and 8 (the race step's pool and as
// many ODE threads for the world step's islands). One line per case:
//   riders=160 threads=8 tick_ms=4.10 realtime=1.91 speedup=3.62 contacts_ms=... ...
// realtime = ticks per second / 128; speedup = the 0-thread tick time of the same run /
// this one. The cases of one rider count run on one race, one after the other (the
// race goes on between them; the results are the same for any thread count, so only
// the moment of the race differs).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_race.h"
#include "physics/bike.h"
#include "physics/physics_world.h"
#include "race/race.h"
#include "race/race_standings.h"
#include "robots/robot_plan.h"
#include "util/pool.h"

namespace {

const int32_t SEC = 128;
const int32_t MEASURED = 2 * SEC;
const int32_t THREADS[] = { 0, 1, 2, 4, 8 };

void set_threads(int32_t n)
{
    pool_start(n);
    physics_world_set_threads(n);
}

// n robots from the grid, raced (on 8 threads, for speed) to 20 s after the drop.
void setup_race(int n)
{
    race_shutdown();
    race_harness_world_destroy();
    race_harness_world_create();
    LineupKind lineup[MAX_RIDERS] = {};
    for (int s = 0; s < n && s < ROBOT_LINEUP_ROWS; s++) lineup[s] = LINEUP_ROBOT;
    race.tick = 0;
    race_start(lineup, 0, 0, 0, 1000, SKILL_AMATEUR);
    race_harness_fill_robot_slots(n);
    for (int s = ROBOT_LINEUP_ROWS; s < n; s++) robot_set_personality(race.bikes[s], "kesp");
    dJointGroupEmpty(bike_contact_group);
    race_update_standings();
    set_threads(8);
    while (race.tick < race.drop_tick + 20 * SEC) race_tick();
}

double s_base_tick_ms;

void BM_RaceThreads(benchmark::State &state)
{
    bench_race_environment();
    const int riders = (int)state.range(0);
    const int32_t threads = (int32_t)state.range(1);
    if (threads == 0) setup_race(riders);
    set_threads(threads);
    for (auto _ : state) {
        race_tick_profile = {};
        race_tick_profile.on = 1;
        for (int32_t i = 0; i < MEASURED; i++) race_tick();
        race_tick_profile.on = 0;
        state.SetIterationTime(race_tick_profile.total);
    }
    const RaceTickProfile &p = race_tick_profile;
    const double ticks = p.ticks > 0 ? p.ticks : 1;
    const double tick_ms = 1e3 * p.total / ticks;
    if (threads == 0) s_base_tick_ms = tick_ms;
    const double realtime = 1e3 / tick_ms / SEC;
    const double speedup = s_base_tick_ms / tick_ms;
    const double contacts = 1e3 * p.contacts / ticks, world = 1e3 * p.world_step / ticks,
                 rider = 1e3 * p.riders / ticks, rest = tick_ms - contacts - world - rider;
    const double pairs = 1e3 * p.pairs / ticks, in_order = 1e3 * p.riders_in_order / ticks;
    printf("riders=%d threads=%d tick_ms=%.2f realtime=%.2f speedup=%.2f contacts_ms=%.2f (pairs %.2f) "
           "world_ms=%.2f riders_ms=%.2f (in slot order %.2f) rest_ms=%.2f\n",
           riders, (int)threads, tick_ms, realtime, speedup, contacts, pairs, world, rider, in_order, rest);
    fflush(stdout);
    state.counters["tick_ms"] = tick_ms;
    state.counters["realtime"] = realtime;
    state.counters["speedup"] = speedup;
    state.counters["contacts_ms"] = contacts;
    state.counters["world_ms"] = world;
    state.counters["riders_ms"] = rider;
    state.counters["rest_ms"] = rest;
    state.counters["pairs_ms"] = pairs;
    state.counters["in_order_ms"] = in_order;
    if (threads == THREADS[sizeof THREADS / sizeof THREADS[0] - 1]) {
        set_threads(0);
        race_shutdown();
    }
}

void cases(benchmark::internal::Benchmark *b)
{
    for (int riders : { 40, 80, 160 })
        for (int32_t threads : THREADS) b->Args({ riders, threads });
}

} // namespace

BENCHMARK(BM_RaceThreads)->Apply(cases)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

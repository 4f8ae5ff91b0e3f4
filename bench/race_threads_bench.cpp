// The race step on worker threads: 40, 80 and 160 robots racing on the default track
// "stonebrook", from 20 s after the gate drop, timed at 0 worker threads (everything on
// the calling thread) and at 1, 2, 4 and 8 (the pool's workers, which serve the world
// step's islands too). One line per case:
//   riders=160 threads=8 tick_ms=4.10 realtime=1.91 speedup=3.62 contacts_ms=... ...
// realtime = ticks per second / 128; speedup = the 0-thread tick time of the same run /
// this one. The thread counts take turns over one stretch of race, BLOCK ticks each, so
// every case is timed over the same moments of it (the race is the same for any thread
// count; how hard a tick is to step is not: a crash or a tangle of bikes makes one
// island, which one thread steps). The tick after a change of count is not timed.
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
const int32_t BLOCK = 16;          // ticks a thread count keeps its turn
const int32_t MEASURED = 2 * SEC;  // timed ticks per thread count
const int32_t THREADS[] = { 0, 1, 2, 4, 8 };
const int CASES = (int)(sizeof THREADS / sizeof THREADS[0]);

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
    bench_race_start_robots(n, SKILL_AMATEUR);
    set_threads(8);
    while (race.tick < race.drop_tick + 20 * SEC) race_tick();
}

void BM_RaceThreads(benchmark::State &state)
{
    bench_race_environment();
    const int riders = (int)state.range(0);
    RaceTickProfile profile[CASES] = {};
    for (auto _ : state) {
        setup_race(riders);
        for (int32_t done = 0; done < MEASURED; done += BLOCK - 1)
            for (int c = 0; c < CASES; c++) {
                set_threads(THREADS[c]);
                race_tick();
                race_tick_profile = profile[c];
                race_tick_profile.on = 1;
                for (int32_t i = 1; i < BLOCK; i++) race_tick();
                race_tick_profile.on = 0;
                profile[c] = race_tick_profile;
            }
        double total = 0;
        for (const RaceTickProfile &p : profile) total += p.total;
        state.SetIterationTime(total);
    }
    double base_tick_ms = 0;
    for (int c = 0; c < CASES; c++) {
        const RaceTickProfile &p = profile[c];
        const int32_t threads = THREADS[c];
        const double ticks = p.ticks > 0 ? p.ticks : 1;
        const double tick_ms = 1e3 * p.total / ticks;
        if (threads == 0) base_tick_ms = tick_ms;
        const double realtime = 1e3 / tick_ms / SEC;
        const double speedup = base_tick_ms / tick_ms;
        const double contacts = 1e3 * p.contacts / ticks, world = 1e3 * p.world_step / ticks,
                     rider = 1e3 * p.riders / ticks, rest = tick_ms - contacts - world - rider;
        const double pairs = 1e3 * p.pairs / ticks, in_order = 1e3 * p.riders_in_order / ticks;
        printf(
            "riders=%d threads=%d tick_ms=%.2f realtime=%.2f speedup=%.2f contacts_ms=%.2f (pairs %.2f) "
            "world_ms=%.2f riders_ms=%.2f (in slot order %.2f) rest_ms=%.2f\n",
            riders, (int)threads, tick_ms, realtime, speedup, contacts, pairs, world, rider, in_order, rest);
        char name[32];
        snprintf(name, sizeof name, "t%d_tick_ms", (int)threads);
        state.counters[name] = tick_ms;
        snprintf(name, sizeof name, "t%d_speedup", (int)threads);
        state.counters[name] = speedup;
    }
    fflush(stdout);
    set_threads(0);
    race_shutdown();
}

void cases(benchmark::internal::Benchmark *b)
{
    for (int riders : { 40, 80, 160 }) b->Args({ riders });
}

}  // namespace

BENCHMARK(BM_RaceThreads)->Apply(cases)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

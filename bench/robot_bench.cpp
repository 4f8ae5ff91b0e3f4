// The robots on the default track "stonebrook" with the riding lines the build learned:
// one line pick, and for 40 and 159 robots the cost of the robot code per tick beside
// the race tick those riders cost without it.
//
// The race: n robots from the grid, run to 10 s after the gate drop (slots past the 80
// lineup rows get bikes and personalities of their own). Then 5 s of it are measured,
// each tick split in two: first the robots' own control, robot_update (which calls
// robot_follow_line) for every robot; then race_tick with the robot code switched off
// for that tick (personality 0, so race_tick's own robot_update call returns at once),
// the bikes riding on the inputs the robots just wrote. Both parts are timed on the same
// ticks, so their ratio is what the robots add to the race tick. (The robots see each
// tick's state before the world step instead of after it: their reactions come a tick
// later than in a game, at the same cost.)
//
// Times are the thread's CPU time (manual time), which a loaded machine disturbs less
// than the wall clock. The simulation is deterministic: every run and repetition
// measures the same ticks, so repetitions (--benchmark_repetitions=3) differ by the
// machine's noise alone.
#include <benchmark/benchmark.h>

#include <ctime>

#include "bench_race.h"
#include "physics/bike.h"
#include "race/race.h"
#include "harness/race_harness.h"
#include "race/race_standings.h"
#include "robots/robot_rider.h"
#include "robots/lines.h"
#include "robots/robot.h"
#include "robots/robot_plan.h"

namespace {

void setup_race(int n)
{
    bench_race_start_robots(n, SKILL_NOVICE);
    while (race.tick < race.drop_tick + 10 * 128) race_tick();
}

double thread_seconds(void)
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

void robot_control(void)
{
    for (int s = 0; s < MAX_RIDERS; s++)
        if (race.bikes[s] && race.kinds[s] == RIDER_ROBOT) robot_update(race.bikes[s]);
}

void race_tick_without_robots(void)
{
    int32_t personality[MAX_RIDERS] = {};
    for (int s = 0; s < MAX_RIDERS; s++)
        if (Bike *b = race.bikes[s]) {
            personality[s] = robot_rider(b)->personality;
            robot_rider(b)->personality = 0;
        }
    race_tick();
    for (int s = 0; s < MAX_RIDERS; s++)
        if (Bike *b = race.bikes[s]) robot_rider(b)->personality = personality[s];
}

void BM_RobotPick(benchmark::State &state)
{
    bench_race_environment();
    setup_race(1);
    Bike *b = race.bikes[0];
    for (auto _ : state) {
        robot_rider(b)->follow_line.count = 0;
        robot_rider(b)->follow_index = 0;
        robot_rider(b)->next_segment = 5;
        robot_pick_line(b);
        for (int32_t i = 0; i < LINE_SLOTS; i++)
            if (LineSlot *l = lines_slot(robot_rider(b)->next_segment - 1, i))
                l->last_picked = LINE_NOT_PICKED;
    }
    race_shutdown();
}

// The robot race of n robots, 5 s of it from 10 s after the drop, a split tick per
// iteration: the time is the robots' part; the counters give the race tick without
// robots of the same ticks ("race_tick_us"), the robots' share of it ("robots_%") and
// how many robots followed a line per tick ("following": not without a line and not in
// the recovery steering, the robots that run robot_follow_line with its traffic loop).
void BM_RobotControl(benchmark::State &state)
{
    bench_race_environment();
    const int n = (int)state.range(0);
    setup_race(n);
    double robots = 0, rest = 0, following = 0;
    for (auto _ : state) {
        for (int s = 0; s < MAX_RIDERS; s++)
            if (const Bike *b = race.bikes[s])
                following += race.kinds[s] == RIDER_ROBOT &&
                             robot_rider(b)->follow_index < robot_rider(b)->follow_line.count &&
                             robot_rider(b)->recovery_count == 0;
        const double t0 = thread_seconds();
        robot_control();
        const double t1 = thread_seconds();
        race_tick_without_robots();
        const double t2 = thread_seconds();
        state.SetIterationTime(t1 - t0);
        robots += t1 - t0;
        rest += t2 - t1;
    }
    const double ticks = (double)state.iterations();
    state.counters["race_tick_us"] = 1e6 * rest / ticks;
    state.counters["robots_%"] = 100.0 * robots / rest;
    state.counters["following"] = following / ticks;
    race_shutdown();
}

}  // namespace

BENCHMARK(BM_RobotPick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RobotControl)
    ->Arg(40)
    ->Arg(159)
    ->Iterations(5 * 128)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

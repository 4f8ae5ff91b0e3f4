// physics_race: the race fields the bike physics reads, and the gate arithmetic on them.
#include "physics/physics_race.h"

#include "physics/bike.h"
#include "terrain/gates.h"

PhysicsRace physics_race = { 0, 0, PHYSICS_LAP_UNKNOWN, nullptr };

void physics_race_reset(void)
{
    physics_race.tick = 0;
    physics_race.drop_tick = 0;
    physics_race.final_lap = PHYSICS_LAP_UNKNOWN;
    physics_race.leader = nullptr;
}

static int have_gates(void)
{
    return timing_gates.laps && timing_gates.first_lap_count >= 1 &&
           timing_gates.normal_lap_count >= 1;
}

int32_t physics_gate_of_position(int32_t p)
{
    if (!have_gates() || p < 0) return -1;
    const int32_t F = timing_gates.first_lap_count, N = timing_gates.normal_lap_count;
    int32_t entry = p < F ? p : F + (p - F) % N;
    int32_t gate = timing_gates.laps[entry];
    if (gate >= GATE_NO_SEGMENT) gate -= GATE_NO_SEGMENT;
    return gate;
}

int32_t physics_gate_tick(const Bike *bike, int32_t p)
{
    if (!bike || p < 0 || p >= bike->gate_ticks.count) return -1;
    return *grow_item<int32_t>(&bike->gate_ticks, p);
}

int32_t physics_final_position(void)
{
    if (!have_gates()) return -1;
    if (physics_race.final_lap == 0) return 0;
    const int64_t F = timing_gates.first_lap_count, N = timing_gates.normal_lap_count;
    int64_t p = F + (int64_t)(physics_race.final_lap - 1) * N - 1;
    return p > INT32_MAX ? INT32_MAX : (int32_t)p;
}

int32_t physics_last_lap_line(const Bike *bike)
{
    if (!have_gates()) return 0;
    const int32_t F = timing_gates.first_lap_count, N = timing_gates.normal_lap_count;
    const int32_t n = bike->next_gate;
    if (n < F) return 0;
    return F + ((n - F) / N) * N - 1;
}

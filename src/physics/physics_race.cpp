// physics_race: the race fields the bike physics reads, and the per-bike gate queries on them.
#include "physics/physics_race.h"

#include "physics/bike.h"
#include "terrain/gates_seq.h"

PhysicsRace physics_race = { 0, 0, PHYSICS_LAP_UNKNOWN, nullptr };

void physics_race_reset(void)
{
    physics_race.tick = 0;
    physics_race.drop_tick = 0;
    physics_race.final_lap = PHYSICS_LAP_UNKNOWN;
    physics_race.leader = nullptr;
}

int32_t physics_gate_tick(const Bike *bike, int32_t p)
{
    if (!bike || p < 0 || p >= bike->gate_ticks.count) return -1;
    return *grow_item<int32_t>(&bike->gate_ticks, p);
}

int32_t physics_final_position(void)
{
    if (!gates_have_laps()) return -1;
    return physics_race.final_lap == 0 ? 0 : gates_end_of_lap(physics_race.final_lap);
}

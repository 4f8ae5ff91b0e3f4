// physics_race: the race fields the bike physics reads.
#include "physics/physics_race.h"

#include <cstring>

#include "physics/bike.h"

// Holds the one shared race record, its reset, and the lookup from a bike to its slot's entry.
PhysicsRace physics_race;

void physics_race_reset(void)
{
    physics_race.tick = 0;
    physics_race.drop_tick = 0;
    memset(physics_race.riders, 0, sizeof physics_race.riders);
}

const PhysicsRider *physics_rider(const Bike *bike)
{
    // Slots outside 0 to 159 would index past riders.
    if (!bike || bike->slot < 0 || bike->slot >= PHYSICS_RACE_SLOTS) return nullptr;
    return &physics_race.riders[bike->slot];
}

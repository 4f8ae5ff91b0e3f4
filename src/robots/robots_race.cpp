// robots_race: the race fields the robots read.
#include "robots/robots_race.h"

#include "physics/bike.h"

RobotsRace robots_race = { 0, 0, 0, {}, 0, ROBOTS_RACE_NO_SLOT, ROBOTS_RACE_NO_SLOT };

Bike *robots_race_bike(int32_t s)
{
    if (s < 0 || s >= ROBOTS_RACE_SLOTS) return nullptr;
    return robots_race.riders[s].bike;
}

// The slot's copy when it is of this bike as it is now, else null (nothing passed).
static const RobotsRaceRider *progress_of(const Bike *bike)
{
    if (!bike || bike->slot < 0 || bike->slot >= ROBOTS_RACE_SLOTS) return nullptr;
    const RobotsRaceRider *r = &robots_race.riders[bike->slot];
    return bike_stamp_change(r->stamp, bike) == BIKE_STAMP_SAME ? r : nullptr;
}

int32_t robots_race_next_gate(const Bike *bike)
{
    const RobotsRaceRider *r = progress_of(bike);
    return r ? r->next_gate : 0;
}

int32_t robots_race_finished(const Bike *bike)
{
    const RobotsRaceRider *r = progress_of(bike);
    return r ? r->finished : 0;
}

int32_t robots_race_gate_tick(const Bike *bike, int32_t p)
{
    const RobotsRaceRider *r = progress_of(bike);
    if (!r || p < 0 || p >= r->gate_count || !r->gate_ticks) return -1;
    return r->gate_ticks[p];
}

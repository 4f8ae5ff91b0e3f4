// robots_race: the race fields the robots read.
#include "robots/robots_race.h"

RobotsRace robots_race = { 0, 0, 0, nullptr, 0, ROBOTS_RACE_NO_SLOT, ROBOTS_RACE_NO_SLOT };

Bike *robots_race_bike(int32_t s)
{
    if (!robots_race.bikes || s < 0 || s >= ROBOTS_RACE_SLOTS) return nullptr;
    return robots_race.bikes[s];
}

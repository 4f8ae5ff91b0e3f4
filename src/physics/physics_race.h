// physics_race: the race fields the bike physics reads — the race tick, the gate-drop
// tick and, per rider slot, what the dab assist's turn toward the course needs of the
// race and the robots: whether the race's finish test for a slow rider has just met
// the rider, and the point to turn toward. Race control owns their meaning: it writes
// the clock every race step and a slot's assist view just before that slot's bike step
// on the game thread (a bike step on a worker never turns toward the course, see
// bike_step_is_local). Until a race runs they hold the values of a race that has not
// started (tick 0, gates dropped at tick 0, no finish, no target). Gate progress and
// the gate sequence are the race's. Game thread only.
#pragma once
#include <cstdint>

#include "physics/bike_decl.h"

enum { PHYSICS_RACE_SLOTS = 160 };

// What the dab assist of one rider slot reads.
struct PhysicsRider {
    int32_t finish_reached;  // 1: the rider is to be marked finished (see Bike::saw_finish)
    int32_t has_target;      // 1 when target holds the point a stopped bike turns toward
    float target[3];
};

// Race control writes it; under the ownership check it is const everywhere else but in
// its own source (physics_race.cpp: its definition and reset).
#if defined(SKARVO_OWNER_CHECK) && !defined(SKARVO_LAYER_RACE) && \
    !defined(SKARVO_OWNER_SOURCE_PHYSICS_PHYSICS_RACE)
struct PhysicsRaceOfRace;
using PhysicsRace = const PhysicsRaceOfRace;
#define SK_PHYSICS_RACE_RECORD PhysicsRaceOfRace
#else
#define SK_PHYSICS_RACE_RECORD PhysicsRace
#endif
struct SK_PHYSICS_RACE_RECORD {
    int32_t tick;       // race time in ticks of TICK_SECONDS
    int32_t drop_tick;  // tick at which the start gates drop
    PhysicsRider riders[PHYSICS_RACE_SLOTS];
};

extern PhysicsRace physics_race;

// Back to the defaults above, a race not started (the tests, between their races).
void physics_race_reset(void);

// The assist view of the bike's slot, null for a bike of no slot.
const PhysicsRider *physics_rider(const Bike *bike);

// robots_race: what the robots read of the race — the race clock (tick, starter's
// board and gate drop), each rider slot's bike and gate progress (positions passed,
// finished, the tick of each position), and the head of the running order. Race
// control owns their meaning and fills the record whenever they change (every race
// step, race start, every gate passed, every rebuild of the running order), as it fills
// physics_race for the bike physics; until a race runs it holds a race that has not
// started and has no riders. A slot's progress belongs to the bike it was copied from:
// for a bike that is not that one, or has been reset since, it reads as none passed.
// Written on the game thread between the race step's parallel runs; read by the robots
// on any thread.
#pragma once
#include <cstdint>

#include "physics/bike_decl.h"
#include "physics/bike_stamp.h"

enum { ROBOTS_RACE_SLOTS = 160, ROBOTS_RACE_NO_SLOT = 160 };

// One slot as the race last copied it.
struct RobotsRaceRider {
    Bike *bike;                 // null = empty
    BikeStamp stamp;            // the bike the progress is of (physics/bike_stamp.h)
    int32_t next_gate;          // positions passed
    int32_t finished;           // 1 once the rider has finished
    const int32_t *gate_ticks;  // gate_count ticks, -1 for a skipped position; the race's
    int32_t gate_count;         // store, valid until its next change
};

// Race control writes it; under the ownership check it is const everywhere else but in
// its own source (robots_race.cpp: its definition).
#if defined(SKARVO_OWNER_CHECK) && !defined(SKARVO_LAYER_RACE) && \
    !defined(SKARVO_OWNER_SOURCE_ROBOTS_ROBOTS_RACE)
struct RobotsRaceOfRace;
using RobotsRace = const RobotsRaceOfRace;
#define SK_ROBOTS_RACE_RECORD RobotsRaceOfRace
#else
#define SK_ROBOTS_RACE_RECORD RobotsRace
#endif
struct SK_ROBOTS_RACE_RECORD {
    int32_t tick;        // race time in ticks of TICK_SECONDS
    int32_t board_tick;  // the starter's board shows from here
    int32_t drop_tick;   // the start gates drop at this tick
    RobotsRaceRider riders[ROBOTS_RACE_SLOTS];
    int32_t order_count;   // riders in the running order
    int32_t order_first;   // slot of the leader, ROBOTS_RACE_NO_SLOT when none
    int32_t order_second;  // slot of the second rider, ROBOTS_RACE_NO_SLOT when none
};

extern RobotsRace robots_race;

// The bike in slot s, null for an empty slot or before a race.
Bike *robots_race_bike(int32_t s);
// The bike's gate progress: positions passed, finished, and the tick at which it passed
// position p (-1: not passed, skipped or p < 0).
int32_t robots_race_next_gate(const Bike *bike);
int32_t robots_race_finished(const Bike *bike);
int32_t robots_race_gate_tick(const Bike *bike, int32_t p);

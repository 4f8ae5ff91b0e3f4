// robots_race: what the robots read of the race — the race clock (tick, starter's
// board and gate drop), the rider slots' bikes and the head of the running order.
// Race control owns their meaning and fills the record whenever they change (every
// race step, race start, every rebuild of the running order), as it fills
// physics_race for the bike physics; until a race runs it holds a race that has not
// started and has no riders. Gate times the robots read from each Bike through
// physics_gate_tick. Written on the game thread between the race step's parallel
// runs; read by the robots on any thread.
#pragma once
#include <cstdint>

struct Bike;

enum { ROBOTS_RACE_SLOTS = 160, ROBOTS_RACE_NO_SLOT = 160 };

struct RobotsRace {
    int32_t tick;          // race time in ticks of TICK_SECONDS
    int32_t board_tick;    // the starter's board shows from here
    int32_t drop_tick;     // the start gates drop at this tick
    Bike *const *bikes;    // ROBOTS_RACE_SLOTS slots, null = empty; null before a race
    int32_t order_count;   // riders in the running order
    int32_t order_first;   // slot of the leader, ROBOTS_RACE_NO_SLOT when none
    int32_t order_second;  // slot of the second rider, ROBOTS_RACE_NO_SLOT when none
};

extern RobotsRace robots_race;

// The bike in slot s, null for an empty slot or before a race.
Bike *robots_race_bike(int32_t s);

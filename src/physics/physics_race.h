// physics_race: the race fields the bike physics reads — the race tick, the gate-drop
// tick, the final lap and the leader of the running order. Race control owns their
// meaning and writes them every race step; until a race runs they hold the values of
// a race that has not started (tick 0, gates dropped at tick 0, final lap unknown, no
// leader). Gate progress itself lives in each Bike (next_gate, gate_ticks) and the gate
// sequence in timing_gates. Game thread only.
#pragma once
#include <cstdint>

struct Bike;

enum { PHYSICS_LAP_UNKNOWN = 1000000 };

struct PhysicsRace {
    int32_t tick;        // race time in ticks of TICK_SECONDS
    int32_t drop_tick;   // tick at which the start gates drop
    int32_t final_lap;   // last lap, PHYSICS_LAP_UNKNOWN while not known
    const Bike *leader;  // first of the running order, null when it is empty
};

extern PhysicsRace physics_race;

// Back to the defaults above (tests, race start).
void physics_race_reset(void);

// The per-bike gate queries the assists need, on the position arithmetic of
// terrain/gates_seq.h. Tick at which the bike passed position p, or -1 (not passed,
// skipped or p < 0).
int32_t physics_gate_tick(const Bike *bike, int32_t p);
// The position that ends the final lap, 0 when the final lap is 0, -1 without gates.
int32_t physics_final_position(void);

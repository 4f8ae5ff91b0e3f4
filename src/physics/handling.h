// handling: the player's bike setup and riding aids, copied from the setting
// records into one Bike through its clamped setters (degrees to radians, miles per
// hour to feet per second, 0..100 sliders to 0..1 settings), and the Stability
// preset that fills fifteen of those records. Game thread only.
#pragma once
#include <cstdint>

#include "physics/bike_decl.h"
#include "util/record_owner.h"

// Set while the race server forbids arcade physics ("no_arcade"); the network layer
// keeps it in step with its own flag. While set, bikes get no arcade bit.
extern SK_PHYSICS_WRITES int32_t handling_arcade_forbidden;
// Sets handling_arcade_forbidden (1 when forbidden is non-zero).
void handling_forbid_arcade(int forbidden);

// The option bits the "Stop Wheelies" choice gives the bike: No 0, Yes 3, Front Only 2
// (0 for an index out of range).
int32_t handling_stop_wheelies_bits(int32_t index);

// Pushes every handling, assist, suspension and gearing setting into the bike.
void bike_apply_handling(Bike *bike);
// Writes the fifteen handling settings from the six-point Stability table;
// stability is the integer part of the "Stability" value (clamped to 0..100).
void bike_stability_preset(int stability);

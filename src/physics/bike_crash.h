// bike_crash: the rider leaving the bike and coming back. A crash detaches the rider
// joint, turns the feet into free point particles and runs crash_timer from 512 down
// to 0 (held while the rider still moves); tethers pull the loose rider back to the
// seat and the joint is attached again at 0. Also the per-tick limb step (dab-blend
// decay, foot particles). Units: feet, seconds, ticks. Game thread only.
#pragma once
#include <ode/ode.h>

#include "physics/bike_decl.h"

enum { BIKE_CRASH_TICKS = 512 };

// Starts a crash (nothing while one runs): rider joint detached, feet put at their
// current targets with the rider body's velocity there, timer 512.
void bike_crash_start(Bike *bike);
// Starts a crash when the rider moves too fast against the frame (31 ft/s) or took a
// four-tick mean acceleration above 1376 ft/s^2 (gravity removed).
void bike_crash_detect(Bike *bike);
// Step 4 of the bike step: detection, the crash timer, the tethers and the re-seat.
void bike_crash_step(Bike *bike);
void bike_crash_limb_tethers(Bike *bike);
void bike_limbs_step(Bike *bike);
// Foot constraints: on a rope of length R from an anchor, and on the positive side
// of a plane; the constrained velocity part becomes the body's.
void bike_limb_rope(dBodyID body, const float anchor[3], float length, float pos[3], float vel[3]);
void bike_limb_plane(dBodyID body, const float point[3], const float normal[3], float pos[3], float vel[3]);

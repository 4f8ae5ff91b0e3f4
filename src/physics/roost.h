// roost: the dirt every bike's wheels throw each tick — roost flung off a spinning or
// sliding tire and spray pushed up to both sides where the ground asks for it (water,
// mud) — fed into the dirt-clod pool of the terrain. The emitters are the RoostType
// records of the tile type under the wheel. Part of the simulation: the race step calls
// it between the contacts and the world step, it draws from the shared random generator
// in a fixed order (the draws of a race are part of the race), and for riders moved from
// outside it probes the tires and stores what it finds in the bike's wheel contacts,
// which the robots' line learning reads. The race tick and the particle budget come in
// as arguments from the race. Units: feet, seconds, radians. Game thread only.
#pragma once
#include <cstdint>

#include "physics/bike_decl.h"

struct WheelContact;

// Both wheels of a bike for race tick `tick`. simulated: 1 when the bike's contacts come
// from this tick's physics, 0 for riders moved from outside (network, demo, ghost),
// whose wheels are probed against the terrain here. roost_count: the particle budget
// per wheel and tick times 100 (0 .. 1000); 0 throws nothing and draws no random number.
void roost_emit_bike(Bike *bike, int simulated, int32_t roost_count, int32_t tick);
// One wheel: at most `limit` particles per emitter; `spread` bounds the roost angle.
void roost_emit_wheel(WheelContact *wheel, int use_stored_contact, int32_t limit, float spread, int32_t tick);

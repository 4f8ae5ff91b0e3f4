// roost: the dirt every bike's wheels throw each tick — roost flung off a spinning or
// sliding tire and spray pushed up to both sides where the ground asks for it (water,
// mud) — fed into the dirt-clod pool. The emitters are the RoostType records of the
// tile type under the wheel. Runs inside the race step and draws from the shared
// random generator in a fixed order, so the particles of a race are reproducible.
// Units: feet, seconds, radians. Game thread only.
#pragma once
#include <cstdint>

struct Bike;
struct WheelContact;

// Both wheels of a bike for this tick. simulated: 1 when the bike's contacts come from
// this tick's physics, 0 for riders moved from outside (network, demo), whose wheels
// are probed against the terrain here.
void roost_emit_bike(Bike *bike, int simulated);
// One wheel: at most `limit` particles per emitter; `spread` bounds the roost angle.
void roost_emit_wheel(WheelContact *wheel, int use_stored_contact, int32_t limit, float spread);

// snapshot: the packed rider state — one rider and bike at one tick in 39 bytes
// (format 5, written) or 26 bytes (format 4, still read), as demo files, the ghost,
// the state history and network state packets carry it. Positions are quantised over
// the loaded terrain (x, z over 0..world_size, y over min_height..min_height +
// world_size), joint values over their travel; the other bodies are rebuilt from
// the joint values. Multi-byte fields are least significant byte first.
// Game thread only.
#pragma once
#include <cstdint>

#include "physics/bike_decl.h"

enum { RIDER_STATE_SIZE = 39, RIDER_STATE_V4_SIZE = 26 };

struct RiderState {
    uint8_t bytes[RIDER_STATE_SIZE];
};

// 26 for format 4, 39 for format 5, 0 for anything else.
int bike_state_size(int format);
// Writes the format-5 state of a simulated bike into out (39 bytes).
void bike_pack_state(const Bike *bike, uint8_t *out);
// Applies a state of format 4 (26 bytes) or any other format read as 5 (39 bytes).
// n > 0 is the number of ticks since this rider's previously applied state and asks
// for velocities estimated from the change; the caller passes 0 when there is no
// previous state (race tick 0). A crashed state starts the crash on a riding bike
// (feet seeded at their targets) and a riding state re-seats a crashed rider; either
// way the per-tick limb step (dab decay, foot particles) runs once.
// A state whose frame would have to move faster than BIKE_STATE_MAX_SPEED to get
// there (a rider put back on the course, a skip in a demo, a state from a hostile
// peer) is a placement: the bike arrives at rest. Another body that would have to
// (a rider re-seated after a crash) takes the frame's velocities.
constexpr double BIKE_STATE_MAX_SPEED = 300.0;  // ft/s, about 200 mph
// The state's front wheel point (bike_state_front_wheel) is kept in
// bike->state_front_wheel.
void bike_unpack_state(Bike *bike, const uint8_t *state, int format, int n);
// The front wheel axle a state puts the bike's front wheel at, worked out from the
// state's own numbers (frame position and orientation, steering, fork; bytes 0-19,
// the same in both formats) and the bike's definition alone. The rider that packed a
// state and any bike that applies it get the same point, bit for bit: gate passing
// measures it, so that a recorded rider passes the gates at the ticks the race saw.
void bike_state_front_wheel(const Bike *bike, const uint8_t *state, double out[3]);
// Keeps the state's front wheel point in bike->state_front_wheel, as applying the state
// would, without applying it: a demo seek reads the frames it passes over this way, so
// that gate passing measures each rider where its recorded state puts it.
void bike_keep_state_front_wheel(Bike *bike, const uint8_t *state);
// Rotation vector (unit axis times angle 0..pi, world frame) of the rotation that
// takes orientation q_old to q_new (ODE quaternions w, x, y, z).
void bike_quat_delta_rotation(const double q_old[4], const double q_new[4], double out[3]);

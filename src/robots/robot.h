// robot: a robot rider's brain for one tick, run by the race step for every robot slot
// before the bike's physics step. Keeps the followed line supplied (whenever fewer
// than ten samples are left it picks the best learned line of the next section and
// splices it on smoothly), behaves like a rider at the start gate (revving, reacting
// to the drop after a personal delay, launching), then hands control to the line
// follower, or, when the robot has lost its line, to a simpler recovery steering, and
// as a last resort drags a stuck bike back towards its line. Writes the bike's control
// inputs and its robot record (robot_rider.h). Game thread only, except the parts that
// robot_update_is_local clears for a worker thread.
#pragma once
#include <cstdint>

#include "physics/bike_decl.h"

// One tick of the robot; nothing for a bike whose personality is 0. The same as
// robot_update_begin then robot_update_rest.
void robot_update(Bike *bike);
// The first part of the tick (the option bits and advancing along the line), which
// reads and writes only the robot's own bike.
void robot_update_begin(Bike *bike);
// After robot_update_begin: 1 when the rest of this tick reads and writes only the
// robot's own bike (besides reading the other bikes' bodies), so that it may run on a
// worker thread beside other bikes; 0 when it may pick a line, is in the start routine
// (random numbers) or rides without a line (a log line), which must run in slot order.
int robot_update_is_local(const Bike *bike);
void robot_update_rest(Bike *bike);
// The launch ramp at the gate drop, `seconds` after the robot's launch time.
void robot_gate_launch(Bike *bike, float seconds);
// The planning mode the robot picks its next line in: its personality's far mode while
// it leads the second rider by more than its lead threshold, else its close mode.
int32_t robot_planning_mode(const Bike *bike);
// Picks and appends the next section's line (the picking step of robot_update).
void robot_pick_line(Bike *bike);
// The recovery steering towards target point T (the drag after 19 s only when `drag`).
void robot_recovery_steer(Bike *bike, const float T[3], int drag);
// Race start: every robot may again log once that it has no line.
void robot_forget_missing_lines(void);

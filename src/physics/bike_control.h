// bike_control: the control laws of the per-bike step and the small helpers they share
// — rider position springs, fork and shock, arcade and normal steering, wobble damping,
// cancelling the joints' net force on the bike, and the sit/dab, roll, turn-to-course
// and stopped-bike assists. Short-lived joints (soft contacts, one-axis angular motors)
// go into bike_contact_group and act for exactly one world step.
// Units: feet, slugs, seconds, radians, lbf. Game thread only.
#pragma once
#include <ode/ode.h>

#include "physics/bike_decl.h"

// Lean of a body about its forward (-z) axis; leaning toward +x is negative.
float bike_lean_angle(dBodyID body);
// Force toward a target velocity: none within 0.25 ft/s, full force from 1.5 ft/s off.
void bike_body_match_velocity(dBodyID body, float max_force, const float target[3]);
// One-tick soft rope between a point on A and a point on B (body-local points).
void bike_tether(dBodyID a, const float point_a[3], dBodyID b, const float point_b[3], float length);
// One-tick angular motor between a body and the static world about a world axis.
void bike_world_angular_motor(dBodyID body, const float axis[3], float speed, float max_torque);
void bike_steer_torque(Bike *bike, float torque);
float bike_front_slip_angle(const Bike *bike);
// Steering command in -2/3 .. 2/3 that turns the bars toward the angle.
float bike_steer_to_angle(const Bike *bike, float target);
void bike_wheel_wobble_damping(dBodyID wheel, dBodyID holder, float gain);
void bike_cancel_joint_forces(Bike *bike);
void bike_dab_assist(Bike *bike);
// 1 when the frame's speed and lean are inside the range (below 15 ft/s, leaning more
// than pi/8 and less than 0.35 pi) in which the dab assist turns the bike toward the
// course — the one part of the bike step that reads the race's view of the rider
// (physics_race: the finish and the point to turn toward).
int bike_dab_turn_window(const Bike *bike);

// The bike step's control laws, in the order it runs them.
void bike_control_rider_springs(Bike *bike);
void bike_control_fork(Bike *bike);
void bike_control_shock(Bike *bike);
void bike_control_steering(Bike *bike);  // arcade or normal law by BikeOption bit 7
// Back-up pulse or the dab-when-stopped hold (may override sit_dab and the brakes).
void bike_control_backup_or_stopped(Bike *bike);

// Fork force of a slider position x (0 extended, -travel compressed) and rate v, and the
// shock torque of a swingarm angle and rate (the motor limits the two laws produce).
float bike_fork_force(const Bike *bike, float x, float v);
float bike_shock_torque(const Bike *bike, float angle, float rate);

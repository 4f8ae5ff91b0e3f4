// robot_follow: the robot's hands and feet. Once per tick, outside the start routine
// and the recovery steering, robot_follow_line turns the followed line into control
// inputs: how far along the line the bike is, the point ahead to aim at, the turn
// radius and lean that the turn needs, limited by the grip and camber of the ground
// ahead, a lower target speed behind a slower bike (traffic rectangles) and in a turn
// the ground cannot hold, countersteering towards the wanted lean, and throttle, clutch
// and brakes towards the target speed. Feet, ft/s, radians, seconds; gravity 32 ft/s².
// Writes the bike's control inputs directly; reads the other bikes' bodies only, so it
// may run for several robots at once on worker threads.
#pragma once
#include <cstdint>

#include "physics/bike_decl.h"

// The heading frame of a bike from its frame body's velocity: u the backward direction
// of travel ((0, 0, 1) at rest), l = (u.z, 0, -u.x) to the rider's right.
struct RobotHeading {
    float u[3];
    float l[3];
};
void robot_heading(const Bike *bike, RobotHeading *out);
// The frame body's forward axis (its local -z) in world coordinates.
void robot_forward_axis(const Bike *bike, float out[3]);

// What one tick of line following worked out: progress p, the aim point, the turn
// radius, the wanted lean, the throttle factor and the target speed.
struct RobotFollowTrace {
    float progress;
    float aim[3];
    float radius;
    float lean;
    float throttle_factor;
    float target_speed;
};

// One tick of line following; or only recovery_count = 3 when the line has not
// advanced for more than 3 s.
void robot_follow_line(Bike *bike);
// The same, with what it worked out written into *trace (left as it was when the tick
// only counted a recovery).
void robot_follow_line_traced(Bike *bike, RobotFollowTrace *trace);
// Throttle, clutch and both brakes towards target speed s at current speed v.
void robot_speed_control(Bike *bike, float v, float s);
// Position along follow_line: the integer part the index of the first sample ahead.
float robot_line_progress(const Bike *bike);
// The first sample j of the followed line in from ... min(from + 20, count) - 1 where
// samples j and j + 1 are both airborne (negative speed), or -1. A sample past the
// line's end is not airborne.
int32_t robot_next_airborne_pair(const Bike *bike, int32_t from);
// Signed radius (positive towards the rider's right) that rides to the aim point.
float robot_turn_radius(const Bike *bike, const float aim[3], float r0, const RobotHeading *h);
// corner k = centre + a l + b u; a = a1 for k = 0, 1, a2 for 2, 3; b = b1 for k = 0, 3,
// b2 for 1, 2. Only x and z are written (y 0).
void robot_box_corners(float out[4][3], const float centre[3], const RobotHeading *h, float a1, float b1,
                       float a2, float b2);
// 1 when the other bike is a traffic candidate: some edge of the robot's traffic
// rectangle crosses the other's edge of the same index.
int robot_traffic_candidate(const Bike *bike, const Bike *other);
// The target speed s lowered for a chosen bike ahead.
float robot_traffic_speed_limit(Bike *bike, float r0, const RobotHeading *h, float v, float s,
                                const Bike *other);
// Where a rider that follows no robot line should point: the fastest stored line of the
// section of its next gate (segment + depth), 4 samples past the one nearest to it. 0
// when there is none (the caller uses the next gate).
int robot_line_target(const Bike *bike, float out[3], int depth);
// Where a stopped bike should point (the dab assist's turn toward the course and a
// robot riding without a line): 1 with out set, 0 when there is no target (a track
// without gates). A robot heads for the sample of its followed line; another rider for
// the fastest stored line of its section (robot_line_target), and without one for the
// next gate.
int robot_track_target_point(const Bike *bike, float out[3]);

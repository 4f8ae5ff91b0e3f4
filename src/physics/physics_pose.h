// physics_pose: where the rider's feet go — on the pegs, on the ground while dabbing,
// or at the foot particles of a crashed rider — read by the physics (crash start,
// snapshots) and by the rider drawing. Pure maths on the bike's bodies; no state.
// Units: feet. Game thread only.
#pragma once

#include "physics/bike_decl.h"

// World points of the left and right foot and how far each is taken off its peg
// (0..1); either weight pointer may be null.
void physics_pose_rider_foot_targets(const Bike *bike, float left[3], float *left_weight, float right[3],
                                     float *right_weight);

// bike_step: one tick of one bike, run after that tick's world step and after the
// robot control has written its inputs. Turns the rider's inputs and the bike's state
// into forces, torques, joint motor settings and one-tick joints for the next world
// step: rider springs, fork and shock, steering, engine and brakes, assists, crash
// handling and the foot particles. Reads physics_race (tick, gate drop). Game thread only.
#pragma once

struct Bike;

// simulate 0: a rider whose state comes from outside; only the down test runs and
// the forces and torques of the seven bodies are cleared.
void bike_step(Bike *bike, int simulate);

// bike_step: one tick of one bike, run after that tick's world step and after the
// robot control has written its inputs. Turns the rider's inputs and the bike's state
// into forces, torques, joint motor settings and one-tick joints for the next world
// step: rider springs, fork and shock, steering, engine and brakes, assists, crash
// handling and the foot particles. Reads physics_race (tick, gate drop). Game thread only,
// but for the bikes that bike_step_is_local clears for a worker thread (their one-tick
// joints then go to the thread's joint queue, see joint_queue.h).
#pragma once

#include "physics/bike_decl.h"

// simulate 0: a rider whose state comes from outside; only the down test runs and
// the forces and torques of the seven bodies are cleared.
void bike_step(Bike *bike, int simulate);
// 1 when this tick's bike step reads and writes nothing but the bike itself (its bodies,
// joints and record) and the one-tick joints it makes, so that it can run on a worker
// thread beside other bikes; 0 when it may read the running order or the lines store
// (the dab assist's turn toward the course) or re-attach the rider. Frame speed and
// lean are read from the bodies, which no bike step moves.
int bike_step_is_local(const Bike *bike, int simulate);

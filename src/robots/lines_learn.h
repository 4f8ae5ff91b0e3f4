// lines_learn: what the riders' gate passes teach the lines store. Human riders leave
// a trail of samples that becomes a new riding line of a section when it proves fast
// enough; robots credit or fail the lines they rode. Race control's gate passing calls
// these at its steps (a tick of riding, a fall, a gate reached, the finish), in slot
// order. Writes the slot's learning fields (robot_rider.h) and the lines store; reads
// the bike's gate times. Game thread only.
#pragma once
#include <cstdint>

#include "physics/bike_decl.h"

struct LineSample;

// The sample a rider leaves at this tick: frame position, speed (sign bit set while
// neither wheel touches the ground) and lean.
void lines_learn_take_sample(const Bike *bike, LineSample *out);
// A human rider's tick: every 32nd tick of the race a sample goes into the trail of
// the segment it rides.
void lines_learn_trail_step(Bike *bike, int32_t tick);
// A robot has just come down: the lines of the segment it rides fail, and of the one
// before when it passed its last gate fewer than 128 ticks ago.
void lines_learn_robot_fell(Bike *bike, int32_t tick);
// A rider that was down reaches a gate: the trail of the segment it fell in is spoilt.
// Called before next_gate moves.
void lines_learn_spoil_trail(Bike *bike);
// The rider's samples are not of its ride (a demo seek put it where it is): both trails
// are spoilt, so neither section being ridden learns a line from them.
void lines_learn_spoil_trails(Bike *bike);
// The rider has reached the unflagged gate at position i (its tick stored, next_gate
// = i), as candidate k of gate passing: a robot credits or fails its lines; a human
// that rode through (k = 0) may teach the section before the one just ridden; any
// other pass empties both trails.
void lines_learn_gate_reached(Bike *bike, int32_t i, int32_t k, int robot);
// A robot that has just finished rides out the rest of its line ever slower.
void lines_learn_robot_finished(Bike *bike);

// gate_pass: the one rule by which a bike passes the timing gates — every lap,
// standing and finish is counted from it — and the learning around each pass: human
// riders leave a trail of samples that becomes a new riding line of a section when it
// proves fast enough; robots credit or fail the lines they rode. Runs once per race
// step for every bike offline and for the local bike online. Writes the bike's gate
// progress and learning fields and the lines store. Game thread only.
#pragma once

struct Bike;
struct LineSample;

// One tick of gate passing and learning for one bike; at most one gate is passed.
void lines_gate_and_learn_step(Bike *bike);
// The sample a rider leaves at this tick: frame position, speed (sign bit set while
// neither wheel touches the ground) and lean.
void lines_take_sample(const Bike *bike, LineSample *out);
// 1 when the front wheel of the bike is through checkpoint `gate` (a vertical half-disc
// of the gate's width facing along its direction; height ignored). The wheel is
// measured where the rider's packed state puts it (bike_state_front_wheel): the state
// last applied for a rider driven by states, else the state the bike packs now.
int  lines_gate_passed(const Bike *bike, int gate);

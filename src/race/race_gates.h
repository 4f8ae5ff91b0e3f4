// race_gates: gate progress and laps. A race is the sequence of positions 0, 1, 2, …
// over the track's lap list (F first-lap entries, then N normal-lap entries repeated);
// each bike records the tick at which it passed every position (next_gate, gate_ticks,
// finished, down of the Bike). Here: the per-bike queries on the position arithmetic
// of terrain/gates_seq.h, and gate passing: the one rule by which a bike passes the
// timing gates, from which every lap, standing and finish is counted; at each pass it
// tells the robots' line learning (robots/lines_learn.h). Reads timing_gates and the
// race clock; gate passing writes the bike's gate progress and, through the learning,
// the lines store.
// Ticks are int32 of TICK_SECONDS; lap times in seconds. Game thread only.
#pragma once
#include <cstdint>

struct Bike;

int32_t race_gates_passed(const Bike *bike);
// Tick of position p, or -1 (out of range or skipped).
int32_t race_gate_time(const Bike *bike, int32_t p);
// Stores t at p, filling skipped positions with -1.
void race_set_gate_time(Bike *bike, int32_t p, int32_t t);
// next_gate = p; later ticks dropped, finished cleared when going back; crash state cleared.
void race_rewind_progress(Bike *bike, int32_t p);
int32_t race_lap_number(const Bike *bike);
// Lap n in ticks (n < 0: the last completed lap); 0 when unknown.
int32_t race_lap_ticks(const Bike *bike, int32_t n);
float race_lap_time(const Bike *bike, int32_t n);
// 1 when the bike has finished (sets finished then).
int race_check_finished(Bike *bike);
// The finish test of a slow rider that the dab assist's turn toward the course makes
// (physics_race): 1 when the rider is not yet finished, the leader has passed the end
// of the final lap and this rider's last lap line came no earlier than the leader's
// finish. Unlike race_check_finished it reads the leader's own gate count, not the
// running order's, and wants a lap line passed; the bike step's result of it is marked
// by race_riders_step.
int race_finish_behind_leader(const Bike *bike);
// Marks the rider finished (the bike step's dab assist met race_finish_behind_leader).
void race_mark_finished(Bike *bike);
// The finish rule at a lap line: applied by gate passing when next_gate has just moved
// past a lap line. Sets finished when the leader has finished or the bike's laps reach
// the final lap; returns finished.
int race_finish_at_lap_line(Bike *bike);

// One tick of gate passing (and the learning around each pass) for one bike; at most
// one gate is passed. Runs once per race step for every bike offline and for the local
// bike online, in slot order.
void race_gates_step(Bike *bike);
// 1 when the front wheel of the bike is through checkpoint `gate` (a vertical half-disc
// of the gate's width facing along its direction; height ignored). The wheel is
// measured where the rider's packed state puts it (bike_state_front_wheel): the state
// last applied for a rider driven by states, else the state the bike packs now.
int race_gate_crossed(const Bike *bike, int gate);

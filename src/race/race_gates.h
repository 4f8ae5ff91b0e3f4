// race_gates: gate progress and laps. A race is the sequence of positions 0, 1, 2, …
// over the track's lap list (F first-lap entries, then N normal-lap entries repeated);
// each bike records the tick at which it passed every position (next_gate, gate_ticks,
// finished, down of the Bike). Here: the position arithmetic (gates, lap lines, laps,
// segments and lines-store sections) and the per-bike queries on it. The pass test
// itself is the robots' gate passing. Reads timing_gates and the race clock.
// Ticks are int32 of TICK_SECONDS; lap times in seconds. Game thread only.
#pragma once
#include <cstdint>

struct Bike;

// 1 when the loaded track has a lap list (F >= 1 and N >= 1).
int     race_have_gates(void);
// Lap-list entry index of position p (p >= 0): p when p < F, else F + (p - F) mod N.
int32_t race_lap_entry(int32_t p);
// Checkpoint index of position p (GATE_NO_SEGMENT removed); -1 without gates or p < 0.
int32_t race_gate_of_position(int32_t p);
// 1 when position p's entry carries GATE_NO_SEGMENT (passed, but ends no segment).
int     race_position_flagged(int32_t p);
// 1 for the last position of the first lap and of every normal lap.
int     race_is_lap_line(int32_t p);
// Position that ends lap k (k >= 1): F + (k - 1) N - 1.
int32_t race_end_of_lap(int32_t k);
// Laps completed when n positions have been passed.
int32_t race_laps_at(int32_t n);
// Number of unflagged positions before p; section of a segment (A + (s - A) mod B).
int32_t race_segment_of_position(int32_t p);
int32_t race_section_of_segment(int32_t s);

int32_t race_gates_passed(const Bike *bike);
// Tick of position p, or -1 (out of range or skipped).
int32_t race_gate_time(const Bike *bike, int32_t p);
// Stores t at p, filling skipped positions with -1.
void    race_set_gate_time(Bike *bike, int32_t p, int32_t t);
// next_gate = p; later ticks dropped, finished cleared when going back; crash state cleared.
void    race_rewind_progress(Bike *bike, int32_t p);
int32_t race_lap_number(const Bike *bike);
// Lap n in ticks (n < 0: the last completed lap); 0 when unknown.
int32_t race_lap_ticks(const Bike *bike, int32_t n);
float   race_lap_time(const Bike *bike, int32_t n);
// 1 when the bike has finished (sets finished then).
int     race_check_finished(Bike *bike);
// The finish rule at a lap line: applied by gate passing when next_gate has just moved
// past a lap line. Sets finished when the leader has finished or the bike's laps reach
// the final lap; returns finished.
int     race_finish_at_lap_line(Bike *bike);

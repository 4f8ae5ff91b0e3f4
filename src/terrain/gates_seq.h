// gates_seq: the position arithmetic over the timing gates' lap lists. A race is the
// sequence of positions 0, 1, 2, … over the lap list: the F first-lap entries, then the
// N normal-lap entries repeated. Here: which checkpoint a position is, whether it ends a
// segment, the lap lines, laps and the lines-store section of a segment. Reads
// timing_gates only; race control, the riding assists and the robots share it.
#pragma once
#include <cstdint>

// 1 when the loaded track has a lap list (F >= 1 and N >= 1).
int gates_have_laps(void);
// Lap-list entry index of position p (p >= 0): p when p < F, else F + (p - F) mod N.
int32_t gates_lap_entry(int32_t p);
// Checkpoint index of position p (GATE_NO_SEGMENT removed); -1 without gates or p < 0.
int32_t gates_gate_of_position(int32_t p);
// 1 when position p's entry carries GATE_NO_SEGMENT (passed, but ends no segment).
int gates_position_flagged(int32_t p);
// 1 for the last position of the first lap and of every normal lap.
int gates_is_lap_line(int32_t p);
// Position that ends lap k (k >= 1): F + (k - 1) N - 1, at most INT32_MAX.
int32_t gates_end_of_lap(int32_t k);
// Laps completed when n positions have been passed.
int32_t gates_laps_at(int32_t n);
// The last lap line passed when n positions have been passed: F + ((n - F) / N) N - 1
// for n >= F, else 0 (also without gates).
int32_t gates_last_lap_line(int32_t n);
// Number of unflagged positions before p; section of a segment (A + (s - A) mod B).
int32_t gates_segment_of_position(int32_t p);
int32_t gates_section_of_segment(int32_t s);

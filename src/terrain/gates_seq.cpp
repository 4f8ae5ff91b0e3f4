// gates_seq: the position arithmetic over the timing gates' lap lists.
#include "terrain/gates_seq.h"

#include "terrain/gates.h"

// Maps positions to lap-list entries by arithmetic alone, keeping no state of its own. Queries
// that divide by the normal lap's length or read entries check here first, except gates_lap_entry
// and gates_end_of_lap, which leave that to the caller.
int gates_have_laps(void)
{
    return timing_gates.laps && timing_gates.first_lap_count >= 1 && timing_gates.normal_lap_count >= 1;
}

int32_t gates_lap_entry(int32_t p)
{
    const int32_t F = timing_gates.first_lap_count, N = timing_gates.normal_lap_count;
    // With F = 3 and N = 4, position 8 gives 3 + 5 % 4 = entry 4.
    return p < F ? p : F + (p - F) % N;
}

int32_t gates_gate_of_position(int32_t p)
{
    if (!gates_have_laps() || p < 0) return -1;
    int32_t gate = timing_gates.laps[gates_lap_entry(p)];
    return gate >= GATE_NO_SEGMENT ? gate - GATE_NO_SEGMENT : gate;
}

int gates_position_flagged(int32_t p)
{
    if (!gates_have_laps() || p < 0) return 0;
    return timing_gates.laps[gates_lap_entry(p)] >= GATE_NO_SEGMENT;
}

int gates_is_lap_line(int32_t p)
{
    if (!gates_have_laps()) return 0;
    // Counts positions past the first lap's last one: with F = 3 and N = 4, positions 2 and 6 give
    // 0 and 4, both lap lines.
    const int32_t k = p + 1 - timing_gates.first_lap_count;
    return k >= 0 && k % timing_gates.normal_lap_count == 0;
}

int32_t gates_end_of_lap(int32_t k)
{
    // Widened before multiplying, so a large k cannot overflow ahead of the clamp.
    const int64_t e = timing_gates.first_lap_count + (int64_t)(k - 1) * timing_gates.normal_lap_count - 1;
    return e > INT32_MAX ? INT32_MAX : (int32_t)e;
}

int32_t gates_laps_at(int32_t n)
{
    if (!gates_have_laps() || n < timing_gates.first_lap_count) return 0;
    // With F = 3 and N = 4, n = 7 gives 4 / 4 + 1 = 2 laps.
    return (n - timing_gates.first_lap_count) / timing_gates.normal_lap_count + 1;
}

int32_t gates_last_lap_line(int32_t n)
{
    if (!gates_have_laps() || n < timing_gates.first_lap_count) return 0;
    const int32_t F = timing_gates.first_lap_count, N = timing_gates.normal_lap_count;
    return F + ((n - F) / N) * N - 1;
}

// Unflagged entries among lap-list entries [from, to).
static int32_t unflagged_entries(int32_t from, int32_t to)
{
    int32_t n = 0;
    for (int32_t e = from; e < to; e++) n += timing_gates.laps[e] < GATE_NO_SEGMENT;
    return n;
}

int32_t gates_segment_of_position(int32_t p)
{
    if (!gates_have_laps() || p <= 0) return 0;
    const int32_t F = timing_gates.first_lap_count, N = timing_gates.normal_lap_count;
    if (p < F) return unflagged_entries(0, p);
    const int32_t A = timing_gates.first_lap_segments, B = timing_gates.normal_lap_segments;
    // First lap's segments, then whole normal laps, then the part lap: with F = 3 and N = 4, p = 8
    // adds A, one B and the unflagged entries in [3, 4).
    return A + ((p - F) / N) * B + unflagged_entries(F, F + (p - F) % N);
}

int32_t gates_section_of_segment(int32_t s)
{
    const int32_t A = timing_gates.first_lap_segments, B = timing_gates.normal_lap_segments;
    // The B test also keeps the modulo below from dividing by zero.
    if (s < A || B <= 0) return s;
    return A + (s - A) % B;
}

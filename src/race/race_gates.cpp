// race_gates: gate progress and laps.
#include "race/race_gates.h"

#include "physics/bike.h"
#include "race/race.h"
#include "race/race_standings.h"
#include "util/con.h"
#include "terrain/gates.h"

int race_have_gates(void)
{
    return timing_gates.laps && timing_gates.first_lap_count >= 1 &&
           timing_gates.normal_lap_count >= 1;
}

int32_t race_lap_entry(int32_t p)
{
    const int32_t F = timing_gates.first_lap_count, N = timing_gates.normal_lap_count;
    return p < F ? p : F + (p - F) % N;
}

int32_t race_gate_of_position(int32_t p)
{
    if (!race_have_gates() || p < 0) return -1;
    int32_t gate = timing_gates.laps[race_lap_entry(p)];
    return gate >= GATE_NO_SEGMENT ? gate - GATE_NO_SEGMENT : gate;
}

int race_position_flagged(int32_t p)
{
    if (!race_have_gates() || p < 0) return 0;
    return timing_gates.laps[race_lap_entry(p)] >= GATE_NO_SEGMENT;
}

int race_is_lap_line(int32_t p)
{
    if (!race_have_gates()) return 0;
    const int32_t k = p + 1 - timing_gates.first_lap_count;
    return k >= 0 && k % timing_gates.normal_lap_count == 0;
}

int32_t race_end_of_lap(int32_t k)
{
    const int64_t e = timing_gates.first_lap_count +
                      (int64_t)(k - 1) * timing_gates.normal_lap_count - 1;
    return e > INT32_MAX ? INT32_MAX : (int32_t)e;
}

int32_t race_laps_at(int32_t n)
{
    if (!race_have_gates() || n < timing_gates.first_lap_count) return 0;
    return (n - timing_gates.first_lap_count) / timing_gates.normal_lap_count + 1;
}

// Unflagged entries among lap-list entries [from, to).
static int32_t unflagged_entries(int32_t from, int32_t to)
{
    int32_t n = 0;
    for (int32_t e = from; e < to; e++) n += timing_gates.laps[e] < GATE_NO_SEGMENT;
    return n;
}

int32_t race_segment_of_position(int32_t p)
{
    if (!race_have_gates() || p <= 0) return 0;
    const int32_t F = timing_gates.first_lap_count, N = timing_gates.normal_lap_count;
    if (p < F) return unflagged_entries(0, p);
    const int32_t A = timing_gates.first_lap_segments, B = timing_gates.normal_lap_segments;
    return A + ((p - F) / N) * B + unflagged_entries(F, F + (p - F) % N);
}

int32_t race_section_of_segment(int32_t s)
{
    const int32_t A = timing_gates.first_lap_segments, B = timing_gates.normal_lap_segments;
    if (s < A || B <= 0) return s;
    return A + (s - A) % B;
}

int32_t race_gates_passed(const Bike *bike) { return bike->next_gate; }

int32_t race_gate_time(const Bike *bike, int32_t p)
{
    if (p < 0 || p >= bike->gate_ticks.count) return -1;
    return *grow_item<int32_t>(&bike->gate_ticks, p);
}

void race_set_gate_time(Bike *bike, int32_t p, int32_t t)
{
    if (p < 0) return;
    const int32_t missed = -1;
    while (bike->gate_ticks.count <= p)
        if (!grow_append(&bike->gate_ticks, &missed)) return;
    *grow_item<int32_t>(&bike->gate_ticks, p) = t;
}

void race_rewind_progress(Bike *bike, int32_t p)
{
    if (p < 0) p = 0;
    if (bike->next_gate > p) bike->finished = 0;
    if (bike->gate_ticks.count > p) bike->gate_ticks.count = p;
    bike->next_gate = p;
    bike->down = 0;
}

int32_t race_lap_number(const Bike *bike) { return race_laps_at(bike->next_gate); }

int32_t race_lap_ticks(const Bike *bike, int32_t n)
{
    if (!race_have_gates()) return 0;
    const int32_t L = race_lap_number(bike);
    if (n < 0) n = L;
    if (n <= 0 || n > L) return 0;
    const int32_t F = timing_gates.first_lap_count, N = timing_gates.normal_lap_count;
    const int32_t start = n == 1 ? race.drop_tick : race_gate_time(bike, F + (n - 2) * N - 1);
    const int32_t end = race_gate_time(bike, F + (n - 1) * N - 1);
    if (start < 0 || end < 0) return 0;
    return end - start;
}

float race_lap_time(const Bike *bike, int32_t n)
{
    return (float)(race_lap_ticks(bike, n) * TICK_SECONDS);
}

// Position that ends the final lap, 0 when the final lap is 0.
static int32_t final_position(void)
{
    return race.final_lap == 0 ? 0 : race_end_of_lap(race.final_lap);
}

static const Bike *leader_bike(void)
{
    if (race_order_count <= 0) return nullptr;
    return race.bikes[race_order[0].slot];
}

int race_check_finished(Bike *bike)
{
    if (bike->finished) return 1;
    if (!race_have_gates() || race_order_count <= 0) return 0;
    const int32_t P = final_position();
    if (race_order[0].gates <= P) return 0;
    const Bike *leader = leader_bike();
    const int32_t T = leader ? race_gate_time(leader, P) : -1;
    if (T == -1) return 0;
    const int32_t F = timing_gates.first_lap_count, N = timing_gates.normal_lap_count;
    const int32_t n = bike->next_gate;
    const int32_t line = n >= F ? F + ((n - F) / N) * N - 1 : 0;
    if (race_gate_time(bike, line) >= T) {
        bike->finished = 1;
        return 1;
    }
    return 0;
}

int race_finish_at_lap_line(Bike *bike)
{
    if (bike->finished) return 1;
    if (!race_have_gates()) return 0;
    const int32_t P = final_position();
    if ((race_order_count > 0 && race_order[0].gates > P) ||
        race_lap_number(bike) >= race.final_lap)
        bike->finished = 1;
    return bike->finished;
}

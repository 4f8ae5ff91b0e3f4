// race_gates: gate progress and laps.
#include "race/race_gates.h"

#include "physics/bike.h"
#include "physics/physics_race.h"
#include "race/race.h"
#include "race/race_standings.h"
#include "util/con.h"
#include "terrain/gates.h"
#include "terrain/gates_seq.h"

int32_t race_gates_passed(const Bike *bike) { return bike->next_gate; }

int32_t race_gate_time(const Bike *bike, int32_t p)
{
    return physics_gate_tick(bike, p);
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

int32_t race_lap_number(const Bike *bike) { return gates_laps_at(bike->next_gate); }

int32_t race_lap_ticks(const Bike *bike, int32_t n)
{
    if (!gates_have_laps()) return 0;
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
    return race.final_lap == 0 ? 0 : gates_end_of_lap(race.final_lap);
}

static const Bike *leader_bike(void)
{
    if (race_order_count <= 0) return nullptr;
    return race.bikes[race_order[0].slot];
}

int race_check_finished(Bike *bike)
{
    if (bike->finished) return 1;
    if (!gates_have_laps() || race_order_count <= 0) return 0;
    const int32_t P = final_position();
    if (race_order[0].gates <= P) return 0;
    const Bike *leader = leader_bike();
    const int32_t T = leader ? race_gate_time(leader, P) : -1;
    if (T == -1) return 0;
    if (race_gate_time(bike, gates_last_lap_line(bike->next_gate)) >= T) {
        bike->finished = 1;
        return 1;
    }
    return 0;
}

int race_finish_at_lap_line(Bike *bike)
{
    if (bike->finished) return 1;
    if (!gates_have_laps()) return 0;
    const int32_t P = final_position();
    if ((race_order_count > 0 && race_order[0].gates > P) ||
        race_lap_number(bike) >= race.final_lap)
        bike->finished = 1;
    return bike->finished;
}

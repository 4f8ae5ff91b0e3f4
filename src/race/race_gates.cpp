// race_gates: gate progress and laps.
#include "race/race_gates.h"

#include <cassert>

#include "physics/bike.h"
#include "physics/physics_race.h"
#include "physics/snapshot.h"
#include "race/race.h"
#include "race/race_standings.h"
#include "robots/lines_learn.h"
#include "util/con.h"
#include "util/pool.h"
#include "terrain/gates.h"
#include "terrain/gates_seq.h"

int32_t race_gates_passed(const Bike *bike) { return bike->next_gate; }

int32_t race_gate_time(const Bike *bike, int32_t p) { return physics_gate_tick(bike, p); }

void race_set_gate_time(Bike *bike, int32_t p, int32_t t)
{
    assert(!pool_in_run() && "gate times are written in slot order, between the runs");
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

float race_lap_time(const Bike *bike, int32_t n) { return (float)(race_lap_ticks(bike, n) * TICK_SECONDS); }

// Position that ends the final lap, 0 when the final lap is 0.
static int32_t final_position(void) { return race.final_lap == 0 ? 0 : gates_end_of_lap(race.final_lap); }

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

int race_finish_behind_leader(const Bike *bike)
{
    if (!timing_gates.laps || bike->next_gate <= 0 || bike->finished) return 0;
    const Bike *leader = leader_bike();
    const int32_t P = gates_have_laps() ? final_position() : -1;
    if (!leader || P < 0 || leader->next_gate <= P) return 0;
    const int32_t T = race_gate_time(leader, P);
    const int32_t mine = race_gate_time(bike, gates_last_lap_line(bike->next_gate));
    return T >= 0 && mine >= 0 && mine >= T;
}

void race_mark_finished(Bike *bike) { bike->finished = 1; }

int race_finish_at_lap_line(Bike *bike)
{
    if (bike->finished) return 1;
    if (!gates_have_laps()) return 0;
    const int32_t P = final_position();
    if ((race_order_count > 0 && race_order[0].gates > P) || race_lap_number(bike) >= race.final_lap)
        bike->finished = 1;
    return bike->finished;
}

// ---- gate passing ----------------------------------------------------------------

// The front wheel that the gate test measures: where the rider's packed state puts it.
// A demo or a ghost carries nothing but packed states, so, measured so, a rider played
// back passes each gate at the very tick the race saw it pass. A rider driven by
// states (demo, ghost, network) has the point of the state last applied; a simulated
// one that of the state it would pack now, which is the one the demo records.
static void gate_wheel(const Bike *bike, double out[3])
{
    if (race_kind_of(bike) == RIDER_EXTERNAL) {
        for (int i = 0; i < 3; i++) out[i] = bike->state_front_wheel[i];
        return;
    }
    uint8_t state[RIDER_STATE_SIZE];
    bike_pack_state(bike, state);
    bike_state_front_wheel(bike, state, out);
}

static int wheel_through_gate(const double w[3], int gate)
{
    if (gate < 0 || gate >= timing_gates.checkpoint_count) return 0;
    const Checkpoint *c = &timing_gates.checkpoints[gate];
    const float dx = (float)w[0] - c->position[0], dz = (float)w[2] - c->position[2];
    return dx * dx + dz * dz <= c->width * c->width && dx * c->direction[0] + dz * c->direction[2] >= 0.0f;
}

int race_gate_crossed(const Bike *bike, int gate)
{
    double w[3];
    gate_wheel(bike, w);
    return wheel_through_gate(w, gate);
}

static int has_gate_time(const Bike *bike, int32_t p) { return race_gate_time(bike, p) != -1; }

// The bike has passed the gate of position i as candidate k: its tick stored, the
// learning told, the finish rule at a lap line, the running order rebuilt.
static void accept_gate_pass(Bike *bike, int32_t i, int32_t k, int robot)
{
    if (bike->down != 0) lines_learn_spoil_trail(bike);
    bike->next_gate = i;
    race_set_gate_time(bike, i, race.tick);
    if (!gates_position_flagged(i)) lines_learn_gate_reached(bike, i, k, robot);
    bike->next_gate = i + 1;
    if (gates_is_lap_line(i) && !bike->finished)
        if (race_finish_at_lap_line(bike) && robot) lines_learn_robot_finished(bike);
    race_update_standings();
    bike->down = 0;
}

void race_gates_step(Bike *bike)
{
    assert(!pool_in_run() && "gate passing runs in slot order, between the runs");
    if (!gates_have_laps() || bike->finished) return;
    const int robot = race_kind_of(bike) == RIDER_ROBOT;

    if (!robot) lines_learn_trail_step(bike, race.tick);

    if (bike->down == 1) {
        bike->down = 2;
        if (robot) lines_learn_robot_fell(bike, race.tick);
    }

    static const int32_t CANDIDATES[5] = { -3, -2, 0, 1, 2 };
    double wheel[3];
    gate_wheel(bike, wheel);
    bool missing_seen = false;
    for (int32_t k : CANDIDATES) {
        const int32_t i = bike->next_gate + k;
        if (i < 0) continue;
        const int ticked = has_gate_time(bike, i);
        if (!ticked) missing_seen = true;
        if (!wheel_through_gate(wheel, gates_gate_of_position(i))) {
            // A lap line ahead cannot be skipped.
            if (gates_is_lap_line(i) && !ticked) return;
            continue;
        }
        // A gate behind counts only to take back a skipped one.
        if (k < 0 && !missing_seen) continue;
        accept_gate_pass(bike, i, k, robot);
        return;
    }
}

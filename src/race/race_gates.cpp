// race_gates: gate progress and laps.
#include "race/race_gates.h"

#include "physics/bike.h"
#include "physics/snapshot.h"
#include "race/race.h"
#include "race/race_standings.h"
#include "robots/lines_learn.h"
#include "robots/robots_race.h"
#include "util/con.h"
#include "util/mem.h"
#include "util/pool.h"
#include "util/sk_assert.h"
#include "terrain/gates.h"
#include "terrain/gates_seq.h"

static RaceProgress s_progress[MAX_RIDERS + 1];  // the last: bikes of no slot

static RaceProgress *record_of(const Bike *bike)
{
    const int32_t s = bike->slot;
    return &s_progress[s >= 0 && s < MAX_RIDERS ? s : MAX_RIDERS];
}

RaceProgress *race_progress(const Bike *bike)
{
    RaceProgress *g = record_of(bike);
    if (bike_stamp_change(g->stamp, bike) != BIKE_STAMP_SAME) {
        if (g->gate_ticks.element_size == 0 && !grow_init(&g->gate_ticks, (int32_t)sizeof(int32_t)))
            mem_out_of_memory_exit();
        g->next_gate = 0;
        g->gate_ticks.count = 0;
        g->finished = 0;
        g->fall_noted = 0;
        g->stamp = bike_stamp(bike);
    }
    return g;
}

const RaceProgress *race_progress_view(const Bike *bike)
{
    static const RaceProgress empty{};
    const RaceProgress *g = record_of(bike);
    return bike_stamp_change(g->stamp, bike) == BIKE_STAMP_SAME ? g : &empty;
}

void race_progress_free(const Bike *bike)
{
    RaceProgress *g = race_progress(bike);
    grow_free(&g->gate_ticks);
    *g = RaceProgress{};
    if (bike->slot >= 0 && bike->slot < MAX_RIDERS) robots_race.riders[bike->slot] = RobotsRaceRider{};
}

void race_progress_publish(const Bike *bike)
{
    SK_ASSERT(!pool_in_run() && "the robots' copy of the progress changes between the runs");
    if (bike->slot < 0 || bike->slot >= MAX_RIDERS) return;
    const RaceProgress *g = race_progress(bike);
    RobotsRaceRider *r = &robots_race.riders[bike->slot];
    r->stamp = bike_stamp(bike);
    r->next_gate = g->next_gate;
    r->finished = g->finished;
    r->gate_ticks = (const int32_t *)g->gate_ticks.items;
    r->gate_count = g->gate_ticks.count;
}

int32_t race_down(const Bike *bike)
{
    if (!bike->fell) return 0;
    return race_progress(bike)->fall_noted ? 2 : 1;
}

int race_rider_down(const Bike *bike) { return bike->fell && !race_progress(bike)->finished; }

// The fall is over: the bike's report cleared with the race's note of it.
static void clear_down(Bike *bike)
{
    bike_clear_fell(bike);
    race_progress(bike)->fall_noted = 0;
}

int32_t race_gates_passed(const Bike *bike) { return race_progress(bike)->next_gate; }

int32_t race_gate_time(const Bike *bike, int32_t p)
{
    if (!bike || p < 0) return -1;
    const RaceProgress *g = race_progress(bike);
    if (p >= g->gate_ticks.count) return -1;
    return *grow_item<int32_t>(&g->gate_ticks, p);
}

int64_t race_gate_ticks_written;

void race_set_gate_time(Bike *bike, int32_t p, int32_t t)
{
    SK_ASSERT(!pool_in_run() && "gate times are written in slot order, between the runs");
    if (p < 0 || p == INT32_MAX) return;
    RaceProgress *g = race_progress(bike);
    // The skipped positions up to p are filled in one growth, each written once: a set
    // costs the entries it changes, however far p lies.
    GrowArray *a = &g->gate_ticks;
    if (a->count <= p && grow_reserve(a, p + 1)) {
        int32_t *ticks = (int32_t *)a->items;
        for (int32_t i = a->count; i < p; i++) ticks[i] = -1;
        race_gate_ticks_written += p - a->count;
        a->count = p + 1;
    }
    if (a->count > p) {
        *grow_item<int32_t>(a, p) = t;
        race_gate_ticks_written++;
    }
    race_progress_publish(bike);
}

int32_t race_gate_position_limit(void)
{
    if (!gates_have_laps()) return 0;
    const int64_t F = timing_gates.first_lap_count, N = timing_gates.normal_lap_count;
    // A race of L laps ends at position F + (L - 1) N - 1; one lap more is slack. A timed
    // race whose final lap is not known yet may see as many laps as its time allows at
    // one gate a tick, which no rider comes near, and then its laps after the time.
    int64_t laps = race.final_lap;
    if (race.final_lap == RACE_LAP_UNKNOWN) laps = (int64_t)race.time_limit / N + race.laps + 1;
    const int64_t limit = F + (laps < 0 ? 0 : laps) * N;
    return limit > INT32_MAX ? INT32_MAX : (int32_t)limit;
}

void race_rewind_progress(Bike *bike, int32_t p)
{
    if (p < 0) p = 0;
    RaceProgress *g = race_progress(bike);
    if (g->next_gate > p) g->finished = 0;
    if (g->gate_ticks.count > p) g->gate_ticks.count = p;
    g->next_gate = p;
    clear_down(bike);
    race_progress_publish(bike);
}

void race_restore_progress(Bike *bike, int32_t next_gate, int32_t finished)
{
    RaceProgress *g = race_progress(bike);
    g->next_gate = next_gate;
    g->finished = finished;
    race_progress_publish(bike);
}

int32_t race_lap_number(const Bike *bike) { return gates_laps_at(race_progress(bike)->next_gate); }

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

// The bike is finished from now on.
static void set_finished(Bike *bike)
{
    race_progress(bike)->finished = 1;
    race_progress_publish(bike);
}

int race_check_finished(Bike *bike)
{
    if (race_progress(bike)->finished) return 1;
    if (!gates_have_laps() || race_order_count <= 0) return 0;
    const int32_t P = final_position();
    if (race_order[0].gates <= P) return 0;
    const Bike *leader = leader_bike();
    const int32_t T = leader ? race_gate_time(leader, P) : -1;
    if (T == -1) return 0;
    if (race_gate_time(bike, gates_last_lap_line(race_progress(bike)->next_gate)) >= T) {
        set_finished(bike);
        return 1;
    }
    return 0;
}

int race_finish_behind_leader(const Bike *bike)
{
    const RaceProgress *g = race_progress(bike);
    if (!timing_gates.laps || g->next_gate <= 0 || g->finished) return 0;
    const Bike *leader = leader_bike();
    const int32_t P = gates_have_laps() ? final_position() : -1;
    if (!leader || P < 0 || race_progress(leader)->next_gate <= P) return 0;
    const int32_t T = race_gate_time(leader, P);
    const int32_t mine = race_gate_time(bike, gates_last_lap_line(g->next_gate));
    return T >= 0 && mine >= 0 && mine >= T;
}

void race_mark_finished(Bike *bike) { set_finished(bike); }

int race_finish_at_lap_line(Bike *bike)
{
    if (race_progress(bike)->finished) return 1;
    if (!gates_have_laps()) return 0;
    const int32_t P = final_position();
    if ((race_order_count > 0 && race_order[0].gates > P) || race_lap_number(bike) >= race.final_lap)
        set_finished(bike);
    return race_progress(bike)->finished;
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
    RaceProgress *g = race_progress(bike);
    if (race_down(bike) != 0) lines_learn_spoil_trail(bike);
    g->next_gate = i;
    race_set_gate_time(bike, i, race.tick);
    if (!gates_position_flagged(i)) lines_learn_gate_reached(bike, i, k, robot);
    g->next_gate = i + 1;
    race_progress_publish(bike);
    if (gates_is_lap_line(i) && !g->finished)
        if (race_finish_at_lap_line(bike) && robot) lines_learn_robot_finished(bike);
    race_update_standings();
    clear_down(bike);
}

void race_gates_step(Bike *bike)
{
    SK_ASSERT(!pool_in_run() && "gate passing runs in slot order, between the runs");
    RaceProgress *g = race_progress(bike);
    if (!gates_have_laps() || g->finished) return;
    const int robot = race_kind_of(bike) == RIDER_ROBOT;

    if (!robot) lines_learn_trail_step(bike, race.tick);

    if (race_down(bike) == 1) {
        g->fall_noted = 1;
        if (robot) lines_learn_robot_fell(bike, race.tick);
    }

    static const int32_t CANDIDATES[5] = { -3, -2, 0, 1, 2 };
    double wheel[3];
    gate_wheel(bike, wheel);
    bool missing_seen = false;
    for (int32_t k : CANDIDATES) {
        const int32_t i = g->next_gate + k;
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

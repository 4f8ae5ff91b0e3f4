// race_tick: the race step — contacts, the wheels' dirt, world step, the per-rider
// steps and gates, the falling start gates and the clock — and the tests made between
// them.
//
// Threads. The step runs on the game thread and shares four pieces of its work out
// over the worker pool (util/pool.h); everything else, and everything that two bikes
// could both write, stays on the game thread. A race is the same bit for bit for any
// number of workers (RaceThreads.* compares 0, 1, 2, 4 and 7 tick by tick) because
// every fan-out follows one pattern: the jobs of a run read what no job of the run
// writes and write only records of their own; the game thread then applies those
// records in a fixed order — the order the one-thread pass does the same work in.
//
//  1. Contacts against the world (physics_collide_world): one job a bike tests its
//     tires and parts against the ground and the statues, whose shapes are placed
//     beforehand. A job writes its own bike's contact fields, its own JointQueue and
//     list of statues touched (WorldWork); the joints are made and the statues'
//     touch ticks stamped afterwards in the bikes' array order.
//  2. The bike pairs (contact_bike_pairs): one job a pair of bikes whose bounds meet,
//     the pairs in the order sorted by frame speed. A job only records what the pair
//     does (PairRecord of PairEffect, in PairWork); the joints, forces and wheel
//     contacts are made afterwards in the pairs' order, each with the pair mode the
//     pairs before it leave. No body moves and no shape changes during the tests.
//  3. The world step (physics_world_step): ODE's islands, each stepped by one thread
//     (our ODE's island stepper runs an island's own work on one thread), through
//     ode_jobs on pool_assist. Islands share no body, so the order they are stepped
//     in does not matter.
//  4. The riders (race_riders_step): one job a slot runs its robot and its bike step
//     as far as they keep to the own bike — robot_update_is_local promises that the
//     rest of the robot's tick reads and writes only its bike (no line picking, no
//     random numbers, no log line); bike_step_is_local that the bike step does (no
//     rider re-attached, no dab turn toward the course). Their one-tick joints go to
//     the slot's JointQueue (RiderWork). Then, in slot order on the game thread: the
//     slot's joints are made, what it left is run, and its gate passing.
//
// Reading other bikes' bodies inside a run is safe: bodies move only in the world
// step, and the jobs of runs 1, 2 and 4 only add forces and torques to their own
// bodies and set their own joints, so positions and velocities hold still for the
// whole run. Shared state — joints in bike_contact_group, random numbers, the lines
// store, gate times, the running order, the race records of the lower layers, the
// log — is written only between runs; the writers assert it (pool_in_run: SK_ASSERT,
// on in every build; a joint made inside a run without a queue is stopped too), and
// pool_run, pool_assist and joint_queue_flush assert that no worker calls them.
// Start-up alone starts and stops the pool; physics_world_set_threads only attaches
// the world step to it or detaches it.
#include "race/race.h"

#include <chrono>
#include <cmath>

#include "physics/physics_body.h"
#include "physics/bike.h"
#include "physics/bike_step.h"
#include "physics/contact.h"
#include "physics/physics_world.h"
#include "physics/roost.h"
#include "race/demo.h"
#include "race/ghost.h"
#include "race/race_gates.h"
#include "race/race_riders.h"
#include "race/rstate.h"
#include "race/race_standings.h"
#include "robots/robot_rider.h"
#include "robots/robot.h"
#include "settings/settings.h"
#include "util/con.h"
#include "util/pool.h"
#include "util/sort.h"
#include "terrain/clod.h"
#include "terrain/gates.h"
#include "terrain/ground.h"
#include "terrain/track.h"

enum {
    FALSE_START_TICKS = 1920,   // 15 s
    STANDINGS_EVERY = 512,      // online
    FRESH_TICKS = 128,          // 1 s: a remote rider's state is fresh
    EXTRAPOLATE_MAX = 64,       // ticks a remote rider is carried forward at most
    GATE_LEAN_HOLD_TICKS = 16,  // 1/8 s: the longest a bike leaning on a start gate
                                // holds it up after the drop (the time a gate takes
                                // to fall), so neighbouring gates go down together
};
static const float GATE_TILT = 0.5890486f;  // 3 pi / 16: a start gate standing up

int race_out_of_contention(const Bike *bike)
{
    const int32_t g = race_progress(bike)->next_gate;
    const int32_t t = g == 0 ? race.drop_tick : race_gate_time(bike, g - 1);
    if (t * TICK_SECONDS + off_course_bias > race.tick * TICK_SECONDS) return 0;
    if (race_progress(bike)->finished) return 1;
    if (race_order_count <= 1) return 0;
    for (int32_t i = 0; i < race_order_count; i++) {
        const Bike *o = race.bikes[race_order[i].slot];
        if (!o) continue;
        if (race_order[i].gates <= g) return 0;
        const int32_t t1 = race_gate_time(o, g - 1), t2 = race_gate_time(o, g);
        if (t1 < 0 || t2 < 0) continue;
        return race.tick * TICK_SECONDS >=
               t * TICK_SECONDS + off_course_scale * (t2 - t1) * TICK_SECONDS + off_course_bias;
    }
    return 0;
}

// Whether a bike that has moved 3 ft or more from its grid spot before the drop has
// left its place on the grid. Online every such move does. Offline the start gates
// hold the grid: a bike revving against its gate, or turned at full lock against its
// own or a neighbour's, shifts a few feet about its spot and stays behind the row
// (its frame some 1.7 ft short of the gate's line at the most); but one at an end gate
// can slide along its gate and round the end of the row onto the course. So offline,
// on a track with start gates, the move counts once the frame is past the line of its
// own start gate.
static bool left_the_grid(const Bike *bike, const dReal *p)
{
    if (race_online || timing_gates.start_count < 1) return true;
    const int32_t gate = bike->slot % timing_gates.start_count;
    const double a = timing_gates.start_angle[gate];
    // The grid lies behind the gate along (sin a, cos a); the bike faces the other way.
    const double ahead = (timing_gates.start_x[gate] - p[0]) * std::sin(a) +
                         (timing_gates.start_z[gate] - p[2]) * std::cos(a);
    return ahead >= 0.0;
}

void race_false_start_rule(Bike *bike)
{
    if (false_start_hold >= 1) {
        false_start_hold--;
        bike_set_front_brake(bike, 1.0f);
        bike_set_rear_brake(bike, 1.0f);
        bike_set_back_up(bike, 0.0f);
        bike_set_clutch(bike, 0.0f);
        bike_set_throttle(bike, 0.0f);
        bike_set_sit_dab(bike, 1.0f);
        return;
    }
    if (race.tick > race.drop_tick) return;
    const dReal *p = physics_body_position(bike->bodies[BIKE_FRAME]);
    const double dx = p[0] - start_spot[0], dy = p[1] - start_spot[1], dz = p[2] - start_spot[2];
    if (dx * dx + dy * dy + dz * dz >= 9.0 && left_the_grid(bike, p)) {
        false_start_hold = FALSE_START_TICKS + (race.drop_tick - race.tick);
        con_print("15 second false start penalty\n");
    }
}

RaceTickProfile race_tick_profile;

double race_profile_clock(void)
{
    if (!race_tick_profile.on) return 0.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static void collide_offline(void)
{
    Bike *world[MAX_RIDERS], *list[MAX_RIDERS];
    int m = 0, n = 0;
    for (int32_t s = 0; s < MAX_RIDERS; s++) {
        Bike *b = race.bikes[s];
        if (!b) continue;
        if (race.kinds[s] == RIDER_EXTERNAL)
            contact_bike_none(b);
        else
            world[m++] = b;
    }
    physics_collide_world(world, m);
    // A robot's bike under the stuck drag passes through the others, so that the
    // drag can pull it out of a tangle of bikes instead of pushing the tangle.
    for (int i = 0; i < m; i++)
        if (!robot_rider_view(world[i])->robot_dragged) list[n++] = world[i];
    const double t = race_profile_clock();
    physics_sort_by_speed(list, n);
    contact_bike_pairs(list, n);
    if (race_tick_profile.on) race_tick_profile.pairs += race_profile_clock() - t;
}

static void collide_online(void)
{
    const int32_t own = race_net.own_slot;
    Bike *own_bike = own < MAX_RIDERS ? race.bikes[own] : nullptr;
    Bike *list[MAX_RIDERS];
    int n = 0;
    for (int32_t s = 0; s < MAX_RIDERS; s++) {
        Bike *b = race.bikes[s];
        if (!b || race.kinds[s] != RIDER_EXTERNAL) continue;
        const bool fresh = race.tick - race_net.last_update_tick[s] < FRESH_TICKS;
        if (!own_bike || (fresh && (race_out_of_contention(own_bike) || !race_out_of_contention(b))))
            list[n++] = b;
    }
    if (!own_bike) return;
    contact_bike_world(own_bike);
    if (race_net.own_start_gate == RACE_NO_SLOT) return;
    physics_sort_by_speed(list, n);
    for (int i = 0; i < n; i++) contact_bike_pair(own_bike, list[i], 1);
}

// The start gates stand up until the drop and then fall in 1/8 s, toward the riders.
// A bike leaning on a gate (touching it with a fork, the frame, the swingarm or the
// rider) holds it where it is, but only for GATE_LEAN_HOLD_TICKS after the drop: a
// bike that fell against a gate during the countdown (its own or a neighbour's, at
// the end of the steering lock) would otherwise keep that gate up, and itself propped
// on it, for as long as the rider holds the lock. After that the gate falls anyway and
// pushes the leaning bike back as it swings down, as it does a front tire: a rider
// revving at the gate has the tire pressed against it, and the falling gate knocks
// the tire back and lies down in front of it. A gate stays in play until it is down.
static void start_gates_step(void)
{
    for (int32_t i = 0; i < timing_gates.start_count; i++) {
        const int32_t index = timing_gates.start_statue[i];
        float v = timing_gates.start_fall[i];
        if (index < 0 || !(v > 0.0f)) continue;
        Statue *st = grow_item<Statue>(&statues, index);
        if (!st) continue;
        if (race.tick > race.drop_tick) {
            if (st->last_lean_tick == race.tick && race.tick - race.drop_tick <= GATE_LEAN_HOLD_TICKS)
                continue;
            v = v - 8.0f * (float)TICK_SECONDS;
            if (v < 0.0f) v = 0.0f;
            timing_gates.start_fall[i] = v;
        }
        float m[9];
        terrain_slope_orientation(m, st->x, st->z, st->angle);
        const float th = v * GATE_TILT, c = std::cos(th), s = std::sin(th);
        const float r[9] = { 1, 0, 0, 0, c, s, 0, -s, c };
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 3; col++)
                st->rotation[row * 3 + col] = m[row * 3 + 0] * r[0 * 3 + col] +
                                              m[row * 3 + 1] * r[1 * 3 + col] +
                                              m[row * 3 + 2] * r[2 * 3 + col];
    }
}

// Online: remote riders carried forward from their last state; during warm-up shown
// from their state history 127 ticks in the past.
static void place_remote_riders(void)
{
    if (race_net.own_start_gate == RACE_NO_SLOT) {
        uint8_t state[RIDER_STATE_SIZE];
        for (int32_t s = 0; s < MAX_RIDERS; s++) {
            Bike *b = race.bikes[s];
            if (!b || race.kinds[s] != RIDER_EXTERNAL) continue;
            rstate_at_tick(s, state, race.tick - RSTATE_DELAY_TICKS);
            bike_unpack_state(b, state, DEMO_VERSION, 1);
        }
        return;
    }
    for (int32_t s = 0; s < MAX_RIDERS; s++) {
        Bike *b = race.bikes[s];
        if (!b || race.kinds[s] != RIDER_EXTERNAL) continue;
        const int32_t n = race.tick - race_net.last_update_tick[s];
        if (n > 0) bike_extrapolate(b, n < EXTRAPOLATE_MAX ? n : EXTRAPOLATE_MAX);
    }
}

// The step: which calls fan out over the pool is marked "fan-out N" (see the top).
void race_tick(void)
{
    const double t0 = race_profile_clock();
    // The step's runs on the workers follow each other closely: they spin between them.
    pool_session_begin();
    race_sync_records();
    if (race_online) place_remote_riders();
    if (time_trial) ghost_note_laps();
    if (race_online)
        collide_online();
    else
        collide_offline();  // fan-outs 1 and 2
    const double t1 = race_profile_clock();
    {
        // The wheels' dirt, part of the race (it draws from the race's generator and
        // stores the probed contacts of riders moved from outside). The first rider to
        // spray moves on by one each tick: when the clod pool runs out, the riders late
        // in the list are not always the ones left without dirt.
        const int32_t roost_count = run_options.roost_count;
        int32_t sprayers[MAX_RIDERS], m = 0;
        for (int32_t s = 0; s < MAX_RIDERS; s++)
            if (race.bikes[s]) sprayers[m++] = s;
        const int64_t first = m ? (((int64_t)race.tick % m) + m) % m : 0;
        for (int32_t i = 0; i < m; i++) {
            const int32_t s = sprayers[(first + i) % m];
            roost_emit_bike(race.bikes[s], race.kinds[s] != RIDER_EXTERNAL, roost_count, race.tick);
        }
    }

    Bike *all[MAX_RIDERS];
    int n = 0;
    for (int32_t s = 0; s < MAX_RIDERS; s++)
        if (race.bikes[s]) all[n++] = race.bikes[s];
    if (race_online)
        for (int32_t s = 0; s < MAX_RIDERS; s++)
            if (race.bikes[s] && race.kinds[s] == RIDER_EXTERNAL) bike_save_velocities(race.bikes[s]);
    const double t2 = race_profile_clock();
    physics_world_step(all, n);  // fan-out 3
    const double t3 = race_profile_clock();
    if (race_online)
        for (int32_t s = 0; s < MAX_RIDERS; s++)
            if (race.bikes[s] && race.kinds[s] == RIDER_EXTERNAL) bike_restore_velocities(race.bikes[s]);
    // The played riders take the state their race had after this step's world step,
    // so that their gate passing below sees what it saw when they rode.
    demo_play_step();

    race_riders_step();  // fan-out 4, then the slots in order
    pool_session_end();
    const double t4 = race_profile_clock();

    dirt_clods_step(race.tick);
    start_gates_step();

    race_set_clock(race.tick + 1);
    if (race_online && race.tick % STANDINGS_EVERY == STANDINGS_EVERY - 1) race_update_standings();
    // Online demo frames come from the multiplayer client's state history; offline
    // the riders' own states.
    if (race_online)
        demo_record_frame_online();
    else
        demo_record_frame();
    if (time_trial) ghost_lap_step();
    if (race_tick_profile.on) {
        RaceTickProfile &p = race_tick_profile;
        p.contacts += t1 - t0;
        p.world_step += t3 - t2;
        p.riders += t4 - t3;
        p.total += race_profile_clock() - t0;
        p.ticks++;
    }
}

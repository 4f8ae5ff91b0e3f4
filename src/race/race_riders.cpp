// race_riders: robots, bike steps and gate passing of one race step.
#include "race/race_riders.h"

#include "physics/bike.h"
#include "physics/bike_step.h"
#include "physics/joint_queue.h"
#include "physics/physics_race.h"
#include "race/race.h"
#include "race/race_gates.h"
#include "robots/robot.h"
#include "robots/robot_follow.h"
#include "util/pool.h"

namespace {

// One slot's tick as worked out on a worker: its one-tick joints, and which parts had
// to be left for the game thread.
struct RiderWork {
    JointQueue joints;
    bool robot_left;  // robot_update_rest still to run
    bool step_left;   // bike_step still to run
};

RiderWork s_work[MAX_RIDERS];
int32_t s_slots[MAX_RIDERS];

// What the slot's bike step reads of the race and the robots for the dab assist's turn
// toward the course, just before a bike step on the game thread.
void fill_assist_view(int32_t s)
{
    const Bike *b = race.bikes[s];
    PhysicsRider *r = &physics_race.riders[s];
    r->finish_reached = race_finish_behind_leader(b);
    r->has_target = robot_track_target_point(b, r->target);
}

// A game-thread bike step with the assist view filled and its finish taken.
void step_in_order(int32_t s, int simulate)
{
    Bike *b = race.bikes[s];
    fill_assist_view(s);
    bike_step(b, simulate);
    if (bike_take_saw_finish(b)) race_mark_finished(b);
}

void slot_in_turn(int32_t s)
{
    Bike *b = race.bikes[s];
    const RiderKind kind = race.kinds[s];
    if (kind == RIDER_ROBOT) robot_update(b);
    if (race_online && kind == RIDER_EXTERNAL) bike_disable(b);
    if (kind == RIDER_LOCAL) race_false_start_rule(b);
    step_in_order(s, kind != RIDER_EXTERNAL);
    if (!race_online || kind == RIDER_LOCAL) race_gates_step(b);
}

// A worker's share: the robot and the bike step as far as they keep to the own bike.
void rider_job(void *, int32_t i)
{
    const int32_t s = s_slots[i];
    Bike *b = race.bikes[s];
    const RiderKind kind = race.kinds[s];
    RiderWork *w = &s_work[s];
    w->robot_left = w->step_left = false;
    joint_queue_attach(&w->joints);
    if (kind == RIDER_ROBOT) {
        robot_update_begin(b);
        if (robot_update_is_local(b))
            robot_update_rest(b);
        else
            w->robot_left = w->step_left = true;
    }
    const int simulate = kind != RIDER_EXTERNAL;
    if (!w->step_left) {
        if (bike_step_is_local(b, simulate))
            bike_step(b, simulate);
        else
            w->step_left = true;
    }
    joint_queue_attach(nullptr);
}

}  // namespace

void race_riders_step(void)
{
    int32_t n = 0;
    for (int32_t s = 0; s < MAX_RIDERS; s++)
        if (race.bikes[s]) s_slots[n++] = s;
    // Online the one simulated bike is the local one: nothing to share out.
    if (race_online || pool_threads() == 0) {
        for (int32_t i = 0; i < n; i++) slot_in_turn(s_slots[i]);
        return;
    }
    // The false-start rule may print and holds a global count: it runs here, before
    // the local bike's step on a worker (no body moves until the next world step).
    for (int32_t i = 0; i < n; i++)
        if (race.kinds[s_slots[i]] == RIDER_LOCAL) race_false_start_rule(race.bikes[s_slots[i]]);
    pool_run(n, rider_job, nullptr);
    const double t = race_profile_clock();
    // In slot order, as each slot's turn would have come: its joints, what it left for
    // this thread, then its gate passing, whose effects the later slots may read.
    for (int32_t i = 0; i < n; i++) {
        const int32_t s = s_slots[i];
        Bike *b = race.bikes[s];
        RiderWork *w = &s_work[s];
        joint_queue_flush(&w->joints);
        if (w->robot_left) robot_update_rest(b);
        if (w->step_left) step_in_order(s, race.kinds[s] != RIDER_EXTERNAL);
        race_gates_step(b);
    }
    if (race_tick_profile.on) race_tick_profile.riders_in_order += race_profile_clock() - t;
}

// robot_rider: the robots' record of every rider slot.
#include "robots/robot_rider.h"

#include <cstring>

#include "physics/bike.h"
#include "robots/lines.h"
#include "util/mem.h"

static RobotRider s_riders[ROBOT_RIDER_SLOTS + 1];  // the last: bikes of no slot

static void ready(GrowArray *a)
{
    if (a->element_size == 0 && !grow_init(a, (int32_t)sizeof(LineSample))) mem_out_of_memory_exit();
    a->count = 0;
}

// What a bike reset clears: all but the personality.
static void reset(RobotRider *r, const Bike *bike)
{
    ready(&r->learn_buffers[0]);
    ready(&r->learn_buffers[1]);
    r->learn_cancel = 0;
    ready(&r->follow_line);
    r->follow_index = 0;
    r->follow_advance_tick = 0;
    r->recovery_count = 0;
    r->next_segment = 0;
    r->start_timer = 0.0f;
    r->robot_throttle = 0.0f;
    r->grip_limit_tick = -1000000;
    r->robot_dragged = 0;
    memset(r->credit_ring, 0, sizeof r->credit_ring);
    r->resets_seen = bike->resets;
    r->pair_touches_seen = bike->pair_touches;
}

RobotRider *robot_rider(const Bike *bike)
{
    const int32_t s = bike->slot;
    RobotRider *r = &s_riders[s >= 0 && s < ROBOT_RIDER_SLOTS ? s : ROBOT_RIDER_SLOTS];
    if (r->bike_id != bike->id) {
        reset(r, bike);
        r->personality = 0;
        r->bike_id = bike->id;
    } else if (r->resets_seen != bike->resets) {
        reset(r, bike);
    }
    return r;
}

int32_t *robot_credit_ring(const Bike *bike)
{
    RobotRider *r = robot_rider(bike);
    if (r->pair_touches_seen != bike->pair_touches) {
        memset(r->credit_ring, 0, sizeof r->credit_ring);
        r->pair_touches_seen = bike->pair_touches;
    }
    return r->credit_ring;
}

void robot_rider_free(const Bike *bike)
{
    RobotRider *r = robot_rider(bike);
    grow_free(&r->learn_buffers[0]);
    grow_free(&r->learn_buffers[1]);
    grow_free(&r->follow_line);
    memset(r, 0, sizeof *r);
}

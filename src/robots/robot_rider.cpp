// robot_rider: the robots' record of every rider slot.
#include "robots/robot_rider.h"

#include <cstring>

#include "physics/bike.h"
#include "robots/lines.h"
#include "util/mem.h"

// Keeps one record per slot and checks its stamp against the bike on access, so no caller has to
// announce a new or reset bike. The writing accessors bring a stale record up to date before
// returning it; the view only compares stamps and falls back to a constant empty record.
static RobotRider s_riders[ROBOT_RIDER_SLOTS + 1];  // the last: bikes of no slot

enum { NO_GRIP_LIMIT_TICK = -1000000 };  // long before any race tick

static void ready(GrowArray *a)
{
    // A zero element_size marks an array not yet set up; later resets only drop the count and keep
    // the storage.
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
    r->grip_limit_tick = NO_GRIP_LIMIT_TICK;
    r->robot_dragged = 0;
    memset(r->credit_ring, 0, sizeof r->credit_ring);
    r->stamp = bike_stamp(bike);
    r->pair_touches_seen = bike->pair_touches;
}

static RobotRider *record_of(const Bike *bike)
{
    const int32_t s = bike->slot;
    // Slots -1 and 160 both land on index 160, so bikes without a slot overwrite each other's
    // state there.
    return &s_riders[s >= 0 && s < ROBOT_RIDER_SLOTS ? s : ROBOT_RIDER_SLOTS];
}

RobotRider *robot_rider(const Bike *bike)
{
    RobotRider *r = record_of(bike);
    switch (bike_stamp_change(r->stamp, bike)) {
    case BIKE_STAMP_SAME: break;
    case BIKE_STAMP_OTHER:
        reset(r, bike);
        // reset leaves the personality alone, so a different bike must not inherit it.
        r->personality = 0;
        break;
    case BIKE_STAMP_RESET: reset(r, bike); break;
    }
    return r;
}

const RobotRider *robot_rider_view(const Bike *bike)
{
    static const RobotRider empty = [] {
        RobotRider r{};
        r.grip_limit_tick = NO_GRIP_LIMIT_TICK;
        return r;
    }();
    const RobotRider *r = record_of(bike);
    return bike_stamp_change(r->stamp, bike) == BIKE_STAMP_SAME ? r : &empty;
}

int32_t *robot_credit_ring(const Bike *bike)
{
    RobotRider *r = robot_rider(bike);
    // Contact since the last clear voids the credits, even without a bike reset.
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
    // Zeroing element_size makes the next reset initialise the freed arrays again.
    memset(r, 0, sizeof *r);
}

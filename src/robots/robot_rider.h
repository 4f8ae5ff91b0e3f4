// robot_rider: the robots' own record of every rider slot — the followed line and the
// place on it, the learning trails, the start routine, the throttle slew, the stuck
// drag, the personality and the credit ring of the lines ridden. The robots write it;
// it follows the slot's bike (new with a new bike, reset with a bike reset); race
// control frees it with the slot; the renderer and the race read its view. A bike of no slot shares
// one spare record. Written on the game thread, or by the slot's own job during the
// race step's rider run (see src/race/race_tick.cpp).
#pragma once
#include <cstdint>

#include "physics/bike_stamp.h"
#include "util/grow.h"
#include "physics/bike_decl.h"
#include "util/record_owner.h"

enum { ROBOT_RIDER_SLOTS = 160 };

SK_ROBOTS_RECORD_NAME(RobotRider);
struct SK_ROBOTS_RECORD(RobotRider) {
    GrowArray learn_buffers[2];  // LineSample trails, by segment parity
    int32_t learn_cancel;        // two bits, one per parity
    GrowArray follow_line;       // LineSample
    int32_t follow_index;
    int32_t follow_advance_tick;
    int32_t recovery_count;
    int32_t next_segment;
    float start_timer;
    float robot_throttle;
    int32_t grip_limit_tick;
    int32_t robot_dragged;      // 1 while the stuck drag pulls the bike; it then
                                // passes through other bikes
    int32_t personality;        // 0 for riders that are not robots
    int32_t credit_ring[4];     // read through robot_credit_ring
    BikeStamp stamp;            // the bike the record is of, as it was last reset
    int32_t pair_touches_seen;  // its Bike::pair_touches when the ring was last cleared
};

// The record of the bike's slot: made new for a bike it is not yet of (personality 0),
// reset (all but the personality) when the bike has been reset since. The robots' own:
// the layers above read the view.
RobotRider *robot_rider(const Bike *bike) SK_ROBOTS_ONLY;
// The robot state of the bike as it stands, for reading: the slot's record while it is
// of the bike as it is, else an empty one (what a reset makes of it, no line followed,
// not dragged; its personality reads 0), the record itself left as it was.
const RobotRider *robot_rider_view(const Bike *bike);
// The credit ring of the lines the robot rode, cleared first when the bike has touched
// another bike since (a ride in company earns no line credit).
int32_t *robot_credit_ring(const Bike *bike) SK_ROBOTS_ONLY;
// The slot's bike goes: the record's storage freed.
void robot_rider_free(const Bike *bike);

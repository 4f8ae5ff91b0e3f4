// The robots' record of a slot follows the slot's bike: made new for a new bike (no
// personality), reset with a bike reset (the personality kept), its credit ring cleared
// when the bike has touched another bike since.
#include <gtest/gtest.h>

#include "physics/bike.h"
#include "physics/bike_fixture.h"
#include "robots/lines.h"
#include "robots/robot_rider.h"

namespace {

class RobotRiderRecord : public BikeEnv {};

TEST_F(RobotRiderRecord, FollowsTheBikesLifeResetsAndTouches)
{
    Bike *bike = bike_create("tcf450(2011)", 4, "4", nullptr, nullptr, nullptr, nullptr);
    RobotRider *r = robot_rider(bike);
    r->personality = 3;
    r->grip_limit_tick = 5;
    r->follow_index = 7;
    const LineSample sample = { 1, 2, 3, 4, 5 };
    ASSERT_TRUE(grow_append(&r->follow_line, &sample));
    robot_credit_ring(bike)[2] = 9;
    EXPECT_EQ(robot_rider(bike)->follow_index, 7) << "nothing happened to the bike: the record stays";
    EXPECT_EQ(robot_credit_ring(bike)[2], 9);

    bike->pair_touches++;  // as a bike-bike contact does
    EXPECT_EQ(robot_credit_ring(bike)[2], 0) << "a touch clears the ring";
    EXPECT_EQ(robot_rider(bike)->follow_index, 7) << "and nothing else";
    robot_credit_ring(bike)[1] = 8;
    EXPECT_EQ(robot_credit_ring(bike)[1], 8) << "a ring written after the touch stays";

    bike_reset(bike);
    r = robot_rider(bike);
    EXPECT_EQ(r->personality, 3) << "a reset keeps the personality";
    EXPECT_EQ(r->grip_limit_tick, -1000000);
    EXPECT_EQ(r->follow_index, 0);
    EXPECT_EQ(r->follow_line.count, 0);
    EXPECT_EQ(robot_credit_ring(bike)[1], 0);
    r->follow_index = 6;
    bike_destroy(bike);  // the record not freed: it still holds the old bike's

    Bike *next = bike_create("tcf450(2011)", 4, "5", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(robot_rider(next)->personality, 0) << "a new bike in the slot: a new record";
    EXPECT_EQ(robot_rider(next)->follow_index, 0);
    EXPECT_EQ(robot_rider(next)->follow_line.element_size, (int32_t)sizeof(LineSample));
    robot_rider_free(next);
    bike_destroy(next);
}

// The layers above read the record through the view: the record while it is of the bike
// as it is; once the bike is reset or replaced, what the renewal will make of it, the
// record itself left for the robots to renew.
TEST_F(RobotRiderRecord, TheViewReadsTheBikeAsItIsAndWritesNothing)
{
    Bike *bike = bike_create("tcf450(2011)", 5, "5", nullptr, nullptr, nullptr, nullptr);
    RobotRider *r = robot_rider(bike);
    r->follow_index = 7;
    r->robot_dragged = 1;
    const LineSample sample = { 1, 2, 3, 4, 5 };
    ASSERT_TRUE(grow_append(&r->follow_line, &sample));
    EXPECT_EQ(robot_rider_view(bike), r);

    bike_reset(bike);
    const RobotRider *seen = robot_rider_view(bike);
    EXPECT_NE(seen, r);
    EXPECT_EQ(seen->follow_index, 0);
    EXPECT_EQ(seen->follow_line.count, 0);
    EXPECT_EQ(seen->robot_dragged, 0) << "a reset bike is not under the drag";
    EXPECT_EQ(seen->grip_limit_tick, -1000000);
    EXPECT_EQ(r->follow_index, 7) << "the view renews nothing";
    EXPECT_EQ(r->follow_line.count, 1);
    EXPECT_EQ(robot_rider(bike), r);
    EXPECT_EQ(r->follow_index, 0) << "the robots' own access renews it";
    EXPECT_EQ(robot_rider_view(bike), r);
    robot_rider_free(bike);
    bike_destroy(bike);
}

}  // namespace

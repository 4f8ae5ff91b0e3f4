// The race state start-up hands the world frame: the clock, the lap board's leader and
// the gates of the riders who are down, for the corner flaggers.
#include "physics/bike.h"
#include "race/race.h"
#include "race/race_standings.h"
#include "render/render.h"
#include "terrain/track.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <vector>

namespace {

class RenderRaceState : public ::testing::Test {
protected:
    std::vector<Bike *> fakes;

    // A bike record in slot s, down or riding, placed in the running order with its gates.
    void rider(int32_t s, RiderKind kind, int down, int32_t gates)
    {
        Bike *b = (Bike *)calloc(1, sizeof(Bike));
        static int32_t fake_ids;
        b->id = --fake_ids;  // below every bike_create's: a progress record of its own
        b->slot = s;
        b->fell = down != 0;
        race.bikes[s] = b;
        race.kinds[s] = kind;
        race_order[race_order_count++] = Standing{ s, gates, 0 };
        fakes.push_back(b);
    }
    void SetUp() override
    {
        race_order_count = 0;
        race_online = 0;
        track_dir = "ring";
        race.tick = 5000;
        race.board_tick = 640;
        race.halfway_lap = 2;
        race.final_lap = 3;
    }
    void TearDown() override
    {
        for (Bike *b : fakes) {
            race.bikes[b->slot] = nullptr;
            race.kinds[b->slot] = RIDER_EXTERNAL;
            free(b);
        }
        race_order_count = 0;
        race_online = 0;
        race_net = RaceNetView{ RACE_NO_SLOT, RACE_NO_SLOT, {}, nullptr, 0, {} };
        track_dir = nullptr;
        race.tick = 0;
    }
};

TEST_F(RenderRaceState, GivesTheClockLeaderAndTheDownedRidersGates)
{
    rider(4, RIDER_ROBOT, 0, 9);  // the leader, riding
    rider(0, RIDER_LOCAL, 1, 7);
    rider(2, RIDER_ROBOT, 1, 3);
    RenderRace r = {};
    ASSERT_EQ(render_race_state(&r), 1);
    EXPECT_EQ(r.tick, 5000);
    EXPECT_EQ(r.board_tick, 640);
    EXPECT_EQ(r.halfway_lap, 2);
    EXPECT_EQ(r.final_lap, 3);
    EXPECT_EQ(r.leader_gates, 9);
    ASSERT_EQ(r.downed_count, 2);
    EXPECT_EQ(r.downed_gates[0], 7);  // running order kept
    EXPECT_EQ(r.downed_gates[1], 3);
}

TEST_F(RenderRaceState, WithoutRidersOrTrack)
{
    RenderRace r = {};
    ASSERT_EQ(render_race_state(&r), 1);
    EXPECT_EQ(r.leader_gates, -1);
    EXPECT_EQ(r.downed_count, 0);
    track_dir = nullptr;
    EXPECT_EQ(render_race_state(&r), 0);
}

TEST_F(RenderRaceState, OnlineAStaleRemoteRiderDoesNotCallTheFlaggers)
{
    race_online = 1;
    race_net.own_slot = 0;
    rider(0, RIDER_LOCAL, 1, 4);  // own rider: always counts
    rider(1, RIDER_EXTERNAL, 1, 5);
    race_net.last_update_tick[1] = 5000 - 128;  // 1 s old: stale
    rider(2, RIDER_EXTERNAL, 1, 6);
    race_net.last_update_tick[2] = 5000 - 127;  // fresh
    RenderRace r = {};
    ASSERT_EQ(render_race_state(&r), 1);
    ASSERT_EQ(r.downed_count, 2);
    EXPECT_EQ(r.downed_gates[0], 4);
    EXPECT_EQ(r.downed_gates[1], 6);
}

}  // namespace

// Races on the default track "stonebrook" with the riding lines the build learned:
// robots alone, and the start from the grid with the track objects colliding, for a
// robot, a scripted rider and the player revving at the gate on every bike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "physics/contact.h"
#include "physics/object_grid.h"
#include "physics/shape.h"
#include "stonebrook_env.h"
#include "race/race_gates.h"

namespace {

const int32_t SEC = 128;

// The attract race of a track named on the command line: one robot, ridden from the
// gate drop onwards, upright.
TEST_F(StonebrookRobots, AttractRaceRobotRidesUprightFromTheDrop)
{
    command_line.track = "stonebrook";
    ASSERT_EQ(race_start_from_command_line(), 1);
    Bike *b = race.bikes[0];
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(race.kinds[0], RIDER_ROBOT);
    int32_t crashed = 0, moved_at = -1;
    const dReal *p0 = dBodyGetPosition(b->bodies[BIKE_FRAME]);
    const double x0 = p0[0], z0 = p0[2];
    while (race.tick < race.drop_tick + 40 * SEC) {
        race_tick();
        crashed += b->crash_timer > 0;
        const dReal *p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
        if (moved_at < 0 && std::hypot(p[0] - x0, p[2] - z0) > 3.0) moved_at = race.tick;
    }
    EXPECT_GE(moved_at, race.drop_tick);  // held at the gate until the drop
    EXPECT_LT(moved_at, race.drop_tick + 2 * SEC);
    EXPECT_EQ(crashed, 0);
    EXPECT_GE(race_progress(b)->next_gate, 4);
}

// Two robots' bikes side by side on the grid, their bars overlapping, one of them in
// recovery with a target far ahead: while it only recovers the pair touches every
// tick; once it is dragged (19 s without progress) the pair test leaves it out, so the
// drag pulls it out of a tangle of bikes instead of pushing the tangle along.
TEST_F(StonebrookRobots, DraggedBikePassesThroughOtherBikes)
{
    LineupKind lineup[MAX_RIDERS] = { LINEUP_ROBOT, LINEUP_ROBOT };
    for (int drag : { 0, 1 }) {
        SCOPED_TRACE(drag);
        race.tick = 0;
        race_start(lineup, 0, 0, 0, 1, SKILL_AMATEUR);
        Bike *b = race.bikes[0], *other = race.bikes[1];
        ASSERT_NE(b, nullptr);
        ASSERT_NE(other, nullptr);
        race.tick = race.drop_tick + 60 * SEC;  // well after the start routine
        const dReal *p0 = dBodyGetPosition(b->bodies[BIKE_FRAME]);
        const float x = (float)p0[0], z = (float)p0[2];
        const int32_t personality = robot_rider(b)->personality;
        race_place_bike(b, x, z, 0);
        race_place_bike(other, x + 0.6f, z, 0);
        robot_rider(b)->personality = personality;
        robot_rider(other)->personality = 0;  // stands still
        robot_rider(b)->follow_line.count = 0;
        for (int i = 0; i < 20; i++) {
            const LineSample s = { x, (float)p0[1], z - 212.0f - 7.5f * (float)i, 30.0f, 0.0f };
            grow_append(&robot_rider(b)->follow_line, &s);
        }
        robot_rider(b)->follow_index = 5;
        robot_rider(b)->recovery_count = 2;
        robot_rider(b)->follow_advance_tick = race.tick - (drag ? 25 : 10) * SEC;
        robot_rider(b)->next_segment = 1000000;  // no picking
        int touching = 0;
        for (int i = 0; i < 8; i++) {
            race_tick();
            touching += other->last_pair_tick >= race.tick - 1;
        }
        EXPECT_EQ(robot_rider(b)->robot_dragged, drag);
        if (drag)
            EXPECT_LE(touching, 1);  // only the tick before the drag began
        else
            EXPECT_EQ(touching, 8);
        race_shutdown();
    }
}

// The same track the way the game runs it: statues carry their collision shapes and the
// object grid is built, so the start gates and every other track object collide.
class StonebrookObjects : public StonebrookRobots {
protected:
    int64_t statue_touches_dropped = 0;

    void SetUp() override
    {
        objgrid_init();
        shape_track_hooks_install();
        StonebrookRobots::SetUp();
        statue_touches_dropped = contact_statue_contacts_dropped();
    }
    void TearDown() override
    {
        // The track's own objects stay within the bounds on the contacts a statue gives:
        // every touch is made, as it always was.
        EXPECT_EQ(contact_statue_contacts_dropped(), statue_touches_dropped);
        StonebrookRobots::TearDown();
        track_hooks.shape_create = nullptr;
        track_hooks.shape_free = nullptr;
        track_hooks.shape_spheres = nullptr;
        objgrid_shutdown();
    }

    // Starts the attract race and rides it to 30 s after the drop, the bike of slot 0
    // driven by `rider` (or by its robot when null). Then the bike is well clear of the
    // grid and through the first gates, and every start gate is down.
    void ride_off_the_grid(const ScriptedRider *rider)
    {
        command_line.track = "stonebrook";
        ASSERT_EQ(race_start_from_command_line(), 1);
        Bike *b = race.bikes[0];
        ASSERT_NE(b, nullptr);
        int32_t shaped = 0, spheres = 0;
        for (int32_t i = 0; i < statues.count; i++) {
            const CollisionShape *shape = grow_item<Statue>(&statues, i)->shape;
            shaped += shape != nullptr;
            spheres += shape_get_count(shape);
        }
        ASSERT_GT(shaped, 0);  // the track objects do collide
        // All of them, far inside the track's budget of collision spheres.
        EXPECT_EQ(spheres, track_statue_spheres);
        EXPECT_LT(spheres, TRACK_STATUE_SPHERES_MAX / 4);
        const dReal *p0 = dBodyGetPosition(b->bodies[BIKE_FRAME]);
        const double x0 = p0[0], z0 = p0[2];
        if (rider) race_harness_steady_robots();  // the player's aids for the scripted rider
        const ScriptedRider *riders[1] = { rider };
        race_harness_run(riders, 1, race.drop_tick + 30 * SEC - race.tick, nullptr, nullptr);
        const dReal *p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
        EXPECT_GT(std::hypot(p[0] - x0, p[2] - z0), 100.0);
        EXPECT_GE(race_progress(b)->next_gate, 4);
        for (int32_t i = 0; i < timing_gates.start_count; i++) EXPECT_EQ(timing_gates.start_fall[i], 0.0f);
    }
};

// After the drop the fallen start gate lets the rider out.
TEST_F(StonebrookObjects, RobotLeavesTheGridOverTheFallenGate) { ride_off_the_grid(nullptr); }

TEST_F(StonebrookObjects, ScriptedRiderLeavesTheGridOverTheFallenGate)
{
    const ScriptedRider rider = { 30.0f, 0, 0 };
    ride_off_the_grid(&rider);
}

// The local rider driven as the main loop drives it when the player holds nothing but
// the throttle key, from the countdown on: revving, the bike rolls up against its gate
// and stays there until the drop.
class PlayerAtTheGate : public StonebrookObjects {
protected:
    // The controls of a player holding only the throttle key (or nothing): the clutch
    // lever untouched, so the clutch engages at its rate.
    static void throttle_only(Bike *b, float throttle)
    {
        bike_set_steer(b, 0.0f);
        bike_set_front_brake(b, 0.0f);
        bike_set_rear_brake(b, 0.0f);
        bike_set_throttle(b, throttle);
        bike_set_sit_dab(b, 0.0f);
        bike_set_back_up(b, 0.0f);
        bike_set_lean(b, 0.0f);
        const float clutch = bike_get_clutch(b) + (float)(4.0 * TICK_SECONDS);
        bike_set_clutch(b, clutch < 1.0f ? clutch : 1.0f);
        bike_shift_gear(b, 0);
    }

    // A race of the player alone on the Bike choice `bike`, ridden from tick 0 to 20 s
    // after the drop with the throttle held, but let go from `let_go` to `let_go` + 1 s
    // after the drop, or until the bike is 10 ft past its grid spot in the direction its
    // gate faces. Returns the tick at which it was, or -1.
    int32_t ride(int32_t bike, int32_t let_go)
    {
        setting_bike.index = bike;
        race.tick = 0;
        LineupKind lineup[MAX_RIDERS] = { LINEUP_PLAYER };
        race_start(lineup, 0, 0, 0, 1, SKILL_NOVICE);
        Bike *b = race.bikes[0];
        if (!b || timing_gates.start_count < 1) return -1;
        const float a = timing_gates.start_angle[0];
        const double fx = -std::sin(a), fz = -std::cos(a);
        while (race.tick < race.drop_tick + 20 * SEC) {
            const int32_t since = race.tick - race.drop_tick;
            throttle_only(b, since >= let_go && since < let_go + SEC ? 0.0f : 1.0f);
            race_tick();
            const dReal *p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
            if ((p[0] - start_spot[0]) * fx + (p[2] - start_spot[2]) * fz > 10.0) return race.tick;
        }
        return -1;
    }
};

// On every bike: the front tire pressed against the raised gate does not hold it up;
// it falls over the tire at the drop, and the bike climbs the fallen gate and leaves,
// the rider still on it.
TEST_F(PlayerAtTheGate, RevvingFromTheCountdownEveryBikeLeavesAtTheDrop)
{
    for (int32_t bike = 0; bike < BIKE_MODEL_COUNT; bike++) {
        SCOPED_TRACE(bike_model_names[bike]);
        const int32_t left = ride(bike, 1000000);
        ASSERT_TRUE(race.bikes[0]);
        ASSERT_GE(timing_gates.start_statue[0], 0);
        EXPECT_GT(left, race.drop_tick) << "left at " << left;
        EXPECT_LT(left, race.drop_tick + 5 * SEC) << "left at " << left;
        EXPECT_EQ(timing_gates.start_fall[0], 0.0f);
        EXPECT_EQ(race.bikes[0]->crash_timer, 0);
    }
}

TEST_F(PlayerAtTheGate, LettingGoTwelveSecondsAfterTheDropLeavesToo)
{
    const int32_t left = ride(0, 12 * SEC);
    EXPECT_GT(left, race.drop_tick) << "left at " << left;
    EXPECT_EQ(timing_gates.start_fall[0], 0.0f);
}

// A rider at each gate holding the throttle and full lock from the countdown on: the
// bike rolls against its gate or a neighbour's at the end of the lock and leans on it.
// Its own gate falls at the drop, and a gate leaned on falls a moment later anyway,
// so every rider is away from the grid soon after the drop. Each run lasts until 3 s
// after the drop.
class LeaningOnTheGate : public PlayerAtTheGate, public ::testing::WithParamInterface<float> {};

TEST_P(LeaningOnTheGate, FullLockFromTheCountdownLeavesEveryGateWithinThreeSeconds)
{
    const float steer = GetParam();
    // The track (and its start gates) loads with the first race.
    for (int32_t g = 0; g == 0 || g < timing_gates.start_count; g++) {
        SCOPED_TRACE(g);
        race.tick = 0;
        LineupKind lineup[MAX_RIDERS] = {};
        lineup[g] = LINEUP_PLAYER;  // the grid index is the slot
        race_start(lineup, 0, 0, 0, 1, SKILL_NOVICE);
        ASSERT_GE(timing_gates.start_count, 2);
        Bike *b = race.bikes[g];
        ASSERT_TRUE(b);
        int32_t left = -1, leaned = 0;
        while (left < 0 && race.tick <= race.drop_tick + 3 * SEC) {
            throttle_only(b, 1.0f);
            bike_set_steer(b, steer);
            race_tick();
            bool leaning = false;
            for (int32_t i = 0; i < timing_gates.start_count; i++)
                leaning |= grow_item<Statue>(&statues, timing_gates.start_statue[i])->last_lean_tick ==
                           race.tick - 1;
            leaned += leaning && race.tick > race.drop_tick + 1;
            const dReal *p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
            if (std::hypot(p[0] - start_spot[0], p[2] - start_spot[2]) > 10.0) left = race.tick;
        }
        EXPECT_GE(left, 0) << "still at the grid 3 s after the drop; start gates leaned on for " << leaned
                           << " ticks after the drop";
        race_shutdown();
    }
}

INSTANTIATE_TEST_SUITE_P(FullLock, LeaningOnTheGate, ::testing::Values(-1.0f, 1.0f),
                         [](const ::testing::TestParamInfo<float> &i) {
                             return std::string(i.param < 0 ? "Left" : "Right");
                         });

// A rider at an end gate of the row holding the throttle, full lock and lean from the
// countdown on. Toward the open end the bike slides along its gate and round the end
// of the row: once it is past its gate's line before the drop it is charged the false
// start and held, brakes on, until 15 s after the drop, passing no gate meanwhile.
// Toward the row it leans on the gates like a rider at a middle gate: no false start,
// and away within 3 s of the drop.
class PlayerAtTheEndGates : public PlayerAtTheGate {};

TEST_F(PlayerAtTheEndGates, RoundTheEndOfTheRowBeforeTheDropIsAFalseStart)
{
    // The track (and its start gates) loads with the first race.
    race.tick = 0;
    race_start(nullptr, 0, 0, 0, 1, SKILL_NOVICE);
    const int32_t n = timing_gates.start_count;
    ASSERT_GE(n, 2);
    static const struct {
        bool last;   // the gate at the far end of the row, else the first
        bool round;  // steering toward the open end, else toward the row
    } cases[] = { { false, true }, { false, false }, { true, true }, { true, false } };
    for (const auto &c : cases) {
        const int32_t g = c.last ? n - 1 : 0;
        // The row runs from gate 1 at the rider's right to the last at his left.
        const float steer = c.last == c.round ? 1.0f : -1.0f;
        SCOPED_TRACE(testing::Message() << "gate " << g + 1 << (steer < 0 ? " full Left" : " full Right"));
        race.tick = 0;
        LineupKind lineup[MAX_RIDERS] = {};
        lineup[g] = LINEUP_PLAYER;  // the grid index is the slot
        race_start(lineup, 0, 0, 0, 1, SKILL_NOVICE);
        Bike *b = race.bikes[g];
        ASSERT_TRUE(b);
        con_clear();
        int32_t charged = -1, hold = 0, gates_then = 0, left = -1;
        double at_drop[2] = { 0, 0 }, moved_held = 0;
        const int32_t end = race.drop_tick + (c.round ? 15 : 3) * SEC;
        while (race.tick < end && left < 0) {
            throttle_only(b, 1.0f);
            bike_set_steer(b, steer);
            bike_set_lean(b, steer);
            race_tick();
            const dReal *p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
            if (charged < 0 && false_start_hold > 0) {
                charged = race.tick - 1;
                hold = false_start_hold;
                gates_then = race_progress(b)->next_gate;
            }
            if (race.tick == race.drop_tick) at_drop[0] = p[0], at_drop[1] = p[2];
            if (race.tick > race.drop_tick)
                moved_held = std::fmax(moved_held, std::hypot(p[0] - at_drop[0], p[2] - at_drop[1]));
            if (!c.round && std::hypot(p[0] - start_spot[0], p[2] - start_spot[2]) > 10.0) left = race.tick;
        }
        int penalties = 0;
        for (int i = 0; i < 20; i++)
            penalties += strstr(con_line(i), "15 second false start penalty") != nullptr;
        if (c.round) {
            EXPECT_GE(charged, 0) << "rode round the end of the row without a false start";
            EXPECT_EQ(penalties, 1);
            if (charged >= 0) {
                EXPECT_LT(charged, race.drop_tick);
                // Held from the tick it was charged until 15 s after the drop.
                EXPECT_EQ(hold, 1920 + race.drop_tick - charged);
                EXPECT_EQ(race_progress(b)->next_gate, gates_then);
                EXPECT_LT(moved_held, 10.0) << "rode on while held";
            }
        } else {
            EXPECT_EQ(charged, -1) << "charged at " << charged;
            EXPECT_EQ(penalties, 0);
            EXPECT_GE(left, race.drop_tick) << "left the grid before the drop";
            EXPECT_GE(left, 0) << "still at the grid 3 s after the drop";
        }
        race_shutdown();
    }
}

}  // namespace

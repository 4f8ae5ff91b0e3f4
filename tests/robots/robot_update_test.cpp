// Line picking, the start routine, the recovery steering and the stuck drag of a robot
// on the ring track, one case at a time.
#include "robot_fixture.h"

#include "race/race_standings.h"
#include "race/race_gates.h"
#include "util/con.h"

namespace {

const int32_t SEC = 128;

// An arc of the circle of radius 100 round (512, 512), 45° per section from `from_deg`
// (anticlockwise seen from above), 10 samples.
std::vector<LineSample> arc(float from_deg, float speed = 30.0f, float y = 0.0f)
{
    std::vector<LineSample> s;
    for (int k = 0; k < 10; k++) {
        const double a = (from_deg + k * 5.0) * M_PI / 180.0;
        s.push_back({ (float)(512 + 100 * std::cos(a)), y, (float)(512 - 100 * std::sin(a)), speed, 0.0f });
    }
    return s;
}

class Picking : public RobotRing {
protected:
    // Sections 1 … 9 (8 ahead and the one they end in): one arc each; section 1 gets two lines on the
    // same arc, slot 0 dearer than slot 1 (mode 2 cost = average time).
    void lap_of_arcs()
    {
        for (int32_t s = 1; s <= 9; s++) store(s, 0, arc(45.0f * (float)(s - 1)), 5, 5000, 100 + s);
        store(1, 0, arc(0), 5, 6000, 200);
        store(1, 1, arc(0), 5, 4000, 201);
        lines_store.chains[2 * lines_store.sections + 1] = 200;  // mode 2 recommends slot 0
        put(b, 612, 512, 0, 30);                                 // at the arc's start
    }
    int32_t pick_at(double seconds)
    {
        race.tick = (int32_t)(seconds * SEC);
        race_sync_records();
        robot_rider(b)->follow_line.count = 0;
        robot_rider(b)->follow_index = 0;
        robot_rider(b)->next_segment = 1;
        memset(robot_credit_ring(b), 0, sizeof robot_rider(b)->credit_ring);
        robot_pick_line(b);
        return robot_credit_ring(b)[1];
    }
};

TEST_F(Picking, RecommendedChainCountsFrom40To60Seconds)
{
    lap_of_arcs();
    EXPECT_EQ(pick_at(30.0), 201);  // the cheaper chain, equal match
    EXPECT_EQ(robot_rider(b)->next_segment, 2);
    EXPECT_EQ(robot_rider(b)->follow_line.count, 5 + 10);  // the first sample 5 times, then the line
    for (int32_t s = 1; s <= 8; s++)
        for (int i = 0; i < 2; i++) lines_slot(s, i)->last_picked = LINE_NOT_PICKED;
    EXPECT_EQ(pick_at(60.0), 200);  // the chain's line: as good, and first
}

TEST_F(Picking, LinesEndingTogetherAreHeldBackForThreeSeconds)
{
    lap_of_arcs();
    std::vector<LineSample> apart = arc(0);
    apart.back().x += 10.0f;  // ends 10 ft away from the others
    store(1, 2, apart, 5, 4000, 202);
    put(b, 512, 512, 0, 30);  // 100 ft from the lines: no match
    EXPECT_EQ(pick_at(30.0), 201);
    EXPECT_EQ(lines_slot(1, 0)->last_picked, 30 * SEC);  // ends within 3 ft: held back too
    EXPECT_EQ(lines_slot(1, 2)->last_picked, LINE_NOT_PICKED);
    EXPECT_EQ(pick_at(30.0), 202);  // the only line not held back
    EXPECT_EQ(pick_at(31.0), 201);  // coming back over 3 s
    for (int i = 0; i < 3; i++) lines_slot(1, i)->last_picked = 30 * SEC;
    EXPECT_EQ(pick_at(33.0), 201);  // all back
}

TEST_F(Picking, LeadBeyondTheThresholdSwitchesToTheFarMode)
{
    struct Case {
        double lead;
        int leads;
        int32_t mode;
    } cases[] = {
        { 10.5, 1, 1 },  // dulvan: 10 s threshold, far mode 1
        { 9.5, 1, 2 },   // close mode 2
        { 10.5, 0, 2 },  // not leading
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lead);
        race_rewind_progress(b, 0);
        race_rewind_progress(other, 0);
        race_set_gate_time(b, 0, 2000);
        race_set_gate_time(other, 0, 2000 + (int32_t)(c.lead * SEC));
        race_progress(b)->next_gate = race_progress(other)->next_gate = 1;
        race_order_count = 2;
        race_order[0].slot = c.leads ? 0 : 1;
        race_order[1].slot = c.leads ? 1 : 0;
        race_sync_records();
        EXPECT_EQ(robot_planning_mode(b), c.mode);
    }
}

TEST_F(Picking, OneSampleLineIsSplicedWithoutReadingPastIt)
{
    lap_of_arcs();
    race.tick = 30 * SEC;
    race_sync_records();
    line(b, 0, -12, 0, -7.5f, 8, 30.0f);
    robot_rider(b)->follow_index = 0;
    robot_rider(b)->next_segment = 1;
    for (int32_t s = 1; s <= 8; s++) lines_empty_slot(lines_slot(s, 0));
    lines_empty_slot(lines_slot(1, 1));
    const float x = frame_x(b);
    store(1, 3, { LineSample{ x, 0, frame_z(b) - 112, 30, 0 } }, 0, 0, 300);
    robot_pick_line(b);
    ASSERT_EQ(robot_credit_ring(b)[1], 300);
    ASSERT_EQ(robot_rider(b)->follow_line.count, 9);
    for (int i = 0; i < 9; i++) {
        const LineSample *s = grow_item<LineSample>(&robot_rider(b)->follow_line, i);
        EXPECT_TRUE(std::isfinite(s->x) && std::isfinite(s->z)) << i;
        EXPECT_NEAR(s->x, x, 1e-3) << i;  // all on the straight
    }
}

class StartAndRecovery : public RobotRing {};

TEST_F(StartAndRecovery, GateRoutineRevsHoldsAndLaunches)
{
    race.drop_tick = 14 * SEC;
    race_sync_records();
    struct Case {
        double t;
        float start_timer;
        int crashed;
        float throttle, clutch, sit_dab, brake;
    } cases[] = {
        { 2.0, -3.0f, 0, 1, 0, 1, 1 },   // before the board, a blip on
        { 2.0, -3.0f, 1, 0, 0, 0, 1 },   // crashed: no rev, no dab
        { 2.0, 4.0f, 0, 0, 0, 1, 1 },    // between blips
        { 6.0, 6.5f, 0, 0, 0, 1, 1 },    // board shown, before the robot's own cue
        { 10.0, 14.3f, 0, 1, 0, 1, 1 },  // revving until its reaction after the drop
        { 10.0, 14.3f, 1, 0, 0, 0, 1 },
        { 14.3125, 14.25f, 0, 1, 0.25f, 0.75f, 0 },  // launch ramp, 1/16 s in
        { 14.8, 14.25f, 0, 1, 1, 0, 0 },             // ramp done
    };
    line(b, 0, -112, 0, -7.5f, 30, 30.0f);
    robot_rider(b)->follow_index = 0;
    robot_rider(b)->next_segment = 1000000;  // no picking
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        race.tick = (int32_t)std::lround(c.t * SEC);
        race_sync_records();
        robot_rider(b)->start_timer = c.start_timer;
        b->crash_timer = c.crashed ? 100 : 0;
        b->throttle = b->clutch = b->sit_dab = 0.5f;
        robot_update(b);
        EXPECT_NEAR(b->throttle, c.throttle, 1e-4);
        EXPECT_NEAR(b->clutch, c.clutch, 1e-4);
        EXPECT_NEAR(b->sit_dab, c.sit_dab, 1e-4);
        EXPECT_NEAR(b->front_brake, c.brake, 1e-4);
        EXPECT_EQ(b->gear, 1);  // second gear off the line
    }
}

TEST_F(StartAndRecovery, RestartAfter40SecondsAndDragAfter19)
{
    race.drop_tick = 14 * SEC;
    race_sync_records();
    struct Case {
        double since;
        int drag, restart;
    } cases[] = { { 18.5, 0, 0 }, { 19.5, 1, 0 }, { 39.5, 1, 0 }, { 40.5, 0, 1 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.since);
        put(b, 512, 512, 0, 0);
        line(b, 0, -212, 0, -7.5f, 20, 30.0f);  // 200 ft ahead: out of reach
        race.tick = 100 * SEC + 7;
        race_sync_records();
        robot_rider(b)->follow_index = 5;
        robot_rider(b)->recovery_count = 2;
        robot_rider(b)->follow_advance_tick = race.tick - (int32_t)(c.since * SEC);
        robot_rider(b)->next_segment = 1000000;
        robot_rider(b)->start_timer = 1.0f;
        dBodySetForce(b->bodies[BIKE_FRAME], 0, 0, 0);
        robot_update(b);
        const double lift = dBodyGetForce(b->bodies[BIKE_FRAME])[1];
        EXPECT_EQ(robot_rider(b)->robot_dragged, c.drag);
        if (c.drag) {
            EXPECT_NEAR(lift, 16.0 * b->total_mass, 1e-3);
            EXPECT_EQ(b->throttle, 0.0f);
            EXPECT_EQ(b->clutch, 0.0f);
            EXPECT_EQ(b->sit_dab, 1.0f);
        } else {
            EXPECT_EQ(lift, 0.0);
        }
        if (c.restart) {
            EXPECT_EQ(robot_rider(b)->follow_index, race.tick % 20);
            EXPECT_EQ(robot_rider(b)->follow_advance_tick, race.tick);
            EXPECT_EQ(robot_rider(b)->recovery_count, 3);
        } else {
            EXPECT_EQ(robot_rider(b)->follow_index, 5);
        }
    }
}

// At 12 ft/s the recovery leans at most 0.233 rad and turns on a circle of about
// 19 ft: a target beside or behind the bike and closer than that circle's diameter is
// ridden round for ever at 15 ft/s, so the robot brakes for 5 ft/s; a target as near
// but ahead, or abeam and farther, keeps the 15 ft/s (full throttle from 12 ft/s).
TEST_F(StartAndRecovery, RecoverySlowsForATargetInsideItsTurningCircle)
{
    race.drop_tick = 14 * SEC;
    race_sync_records();
    struct Case {
        float x, z;  // target off the frame body (the bike faces -z)
        float brake, throttle;
    } cases[] = { { 12, 0, 1, 0 }, { -12, 4, 1, 0 }, { 2, -12, 0, 1 }, { 45, 0, 0, 1 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        put(b, 512, 512, 0, 12);
        line(b, c.x, c.z, 0, -7.5f, 20, 30.0f);
        race.tick = 100 * SEC;
        race_sync_records();
        robot_rider(b)->follow_index = 0;
        robot_rider(b)->recovery_count = 3;
        robot_rider(b)->follow_advance_tick = race.tick - 5 * SEC;
        robot_rider(b)->next_segment = 1000000;
        robot_rider(b)->start_timer = 1.0f;
        robot_recovery_steer(b, &grow_item<LineSample>(&robot_rider(b)->follow_line, 0)->x, 1);
        EXPECT_EQ(b->front_brake, c.brake);
        EXPECT_EQ(b->throttle, c.throttle);
    }
}

TEST_F(StartAndRecovery, WithoutALineTheRobotSaysSoOnceAndRidesToTheNextGate)
{
    race.drop_tick = 14 * SEC;
    race_sync_records();
    race.tick = 30 * SEC;
    race_sync_records();
    robot_rider(b)->follow_line.count = 0;
    robot_rider(b)->follow_index = 0;
    robot_rider(b)->start_timer = 1.0f;
    race_progress(b)->next_gate = 1;
    put(b, 512, 512, 0, 5);
    for (int i = 0; i < 3; i++) {
        robot_update(b);
        race.tick++;
        race_sync_records();
    }
    EXPECT_GT(b->throttle, 0.0f);  // riding, not braking
    EXPECT_EQ(b->front_brake, 0.0f);
    const std::string text = read_file(log);
    const size_t at = text.find("has no riding line for section");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find("has no riding line", at + 1), std::string::npos) << text;

    // Progress is the last gate passed (or line sample reached, or the drop): 19 s after
    // it, a bike that got no further is dragged towards the gate instead of lying there
    // for ever.
    struct Case {
        double gate_ago, sample_ago, drop_ago;
        int drag;
    } cases[] = { { 18.5, 100, 100, 0 },
                  { 19.5, 100, 100, 1 },
                  { 100, 18.5, 100, 0 },
                  { 100, 19.5, 100, 1 },
                  { 100, 100, 18.5, 0 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gate_ago);
        SCOPED_TRACE(c.sample_ago);
        SCOPED_TRACE(c.drop_ago);
        race.tick = 200 * SEC;
        race_sync_records();
        race.drop_tick = race.tick - (int32_t)(c.drop_ago * SEC);
        race_sync_records();
        put(b, 512, 512, 0, 0);
        robot_rider(b)->follow_line.count = 0;
        robot_rider(b)->follow_index = 0;
        race_progress(b)->next_gate = 1;
        race_set_gate_time(b, 0, race.tick - (int32_t)(c.gate_ago * SEC));
        robot_rider(b)->follow_advance_tick = race.tick - (int32_t)(c.sample_ago * SEC);
        dBodySetForce(b->bodies[BIKE_FRAME], 0, 0, 0);
        robot_update(b);
        EXPECT_EQ(robot_rider(b)->robot_dragged, c.drag);
        EXPECT_EQ(dBodyGetForce(b->bodies[BIKE_FRAME])[1] > 0.0, c.drag == 1);
    }
}

}  // namespace

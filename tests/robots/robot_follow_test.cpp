// Line following on the flat ring track: the hand-over to the recovery steering, the
// aim point, the turn radius, the grip and camber limits, low speed, traffic, the air
// attitude, the first-gear clutch and the throttle slew, one case at a time.
#include "robot_fixture.h"
#include "race/race_gates.h"

#include <vector>

#include "robots/lines.h"
#include "terrain/gates.h"
#include "terrain/gates_seq.h"
#include "terrain/terrain.h"
#include "util/con.h"

namespace {

const int32_t SEC = 128;
const float PI_F = 3.14159265f;

class Following : public RobotRing {
protected:
    void SetUp() override
    {
        RobotRing::SetUp();
        race.drop_tick = 14 * SEC;
        race_sync_records();
        race.tick = 60 * SEC;
        race_sync_records();
        robot_rider(b)->follow_advance_tick = race.tick;
        robot_rider(b)->grip_limit_tick = -1000000;
    }
    struct Vec {
        float x, z;
    };
    // The line point at q of the followed line.
    Vec point(float q)
    {
        const int i = (int)q;
        const LineSample *a = grow_item<LineSample>(&robot_rider(b)->follow_line, i),
                         *c = grow_item<LineSample>(&robot_rider(b)->follow_line, i + 1);
        const float f = q - (float)i;
        return { a->x + (c->x - a->x) * f, a->z + (c->z - a->z) * f };
    }
};

// The jump look-ahead (and the recovery's airborne check) reads the 20 samples from the
// bike's place: the last of them may start the airborne pair.
TEST_F(Following, AirbornePairsAreFoundToTheLastSampleOfTheLookAhead)
{
    struct Case {
        int n;                      // samples in the line
        std::vector<int> airborne;  // samples with a negative speed
        int32_t from, want;
    };
    const Case cases[] = {
        { 40, { 19, 20 }, 0, 19 },                           // the twentieth sample starts the pair
        { 40, { 20, 21 }, 0, -1 },                           // one past the look-ahead
        { 40, { 24, 25 }, 5, 24 }, { 40, { 3, 5 }, 0, -1 },  // not two in a row
        { 10, { 8, 9 }, 0, 8 },                              // the pair ends the line
        { 10, { 9 }, 0, -1 },                                // only the last sample: nothing after it
        { 10, { 9 }, 9, -1 },      { 0, {}, 0, -1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " samples from " << c.from);
        line(b, 0, -7, 0, -7.5f, c.n, 30.0f);
        for (int i : c.airborne) grow_item<LineSample>(&robot_rider(b)->follow_line, i)->speed = -30.0f;
        EXPECT_EQ(robot_next_airborne_pair(b, c.from), c.want);
    }
}

TEST_F(Following, HandsOverAfterThreeSecondsWithoutProgress)
{
    line(b, 0, -7, 0, -7.5f, 20, 30.0f);
    robot_rider(b)->follow_index = 1;
    struct Case {
        int32_t ticks_since;
        int handed_over;
    } cases[] = { { 3 * SEC, 0 }, { 3 * SEC + 1, 1 } };
    for (const Case &c : cases) {
        robot_rider(b)->recovery_count = 0;
        robot_rider(b)->follow_advance_tick = race.tick - c.ticks_since;
        b->throttle = 0.375f;
        b->steer = 0.25f;
        robot_follow_line(b);
        EXPECT_EQ(robot_rider(b)->recovery_count, c.handed_over ? 3 : 0) << c.ticks_since;
        if (c.handed_over) {
            EXPECT_EQ(b->throttle, 0.375f);
            EXPECT_EQ(b->steer, 0.25f);
        }
    }
}

TEST_F(Following, AimsFourSamplesAheadBeforeTheFirstGateThenTwoOrThree)
{
    struct Case {
        const char *what;
        int32_t next_gate;
        float bend;  // x step growing along the line: not a straight
        float ahead;
    } cases[] = {
        { "before the first gate", 0, 0.0f, 4.0f },
        { "a long straight", 1, 0.0f, 3.0f },
        { "a bend", 1, 1.5f, 2.0f },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put(b, 512, 512, 0, 30);
        robot_rider(b)->follow_line.count = 0;
        for (int i = 0; i < 20; i++) {
            const float k = (float)(i - 2);
            const LineSample s = { frame_x(b) + (k > 0 ? c.bend * k * k : 0.0f), frame_y(b),
                                   frame_z(b) + 15.0f - 7.5f * (float)i, 30, 0 };
            grow_append(&robot_rider(b)->follow_line, &s);
        }
        robot_rider(b)->follow_index = 3;
        robot_rider(b)->follow_advance_tick = race.tick;
        race_progress(b)->next_gate = c.next_gate;
        race_progress_publish(b);
        RobotFollowTrace trace = {};
        robot_follow_line_traced(b, &trace);
        const float p = trace.progress;
        EXPECT_NEAR(p, 2.0f, 1e-3);
        const Vec want = point(p + c.ahead);
        EXPECT_NEAR(trace.aim[0], want.x, 1e-3);
        EXPECT_NEAR(trace.aim[2], want.z, 1e-3);
    }
}

TEST_F(Following, AimPointBehindTurnsFullyTowardsItsSide)
{
    RobotHeading h;
    robot_heading(b, &h);
    const float P[3] = { frame_x(b), frame_y(b), frame_z(b) };
    struct Case {
        float x, z, radius;
    } cases[] = { { 5, 1, 10 }, { -5, 1, -10 }, { 0, 20, 10 }, { -0.01f, 0, -10 } };
    for (const Case &c : cases) {
        const float X[3] = { P[0] + c.x, P[1], P[2] + c.z };
        EXPECT_EQ(robot_turn_radius(b, X, 1e9f, &h), c.radius) << c.x << " " << c.z;
    }
    // Ahead and to the right on a straight: a right turn through the doubled miss.
    const float X[3] = { P[0] + 10, P[1], P[2] - 30 };
    const float r = robot_turn_radius(b, X, 1e9f, &h);
    EXPECT_GT(r, 0.0f);
    EXPECT_TRUE(std::isfinite(r));
}

TEST_F(Following, GroundFrictionLimitsTheLean)
{
    struct Case {
        float friction, lean;
    } cases[] = { { 0.0f, 0.0f }, { 1.0f, PI_F / 4 }, { 10.0f, 1.1780972f } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.friction);
        for (int t = 0; t < TILE_TYPE_MAX; t++) terrain->friction_value[t][0] = c.friction;
        put(b, 512, 512, 0, 30);
        line(b, 3, 0, 7.5f, 0, 20, 30.0f);  // straight off to the right
        robot_rider(b)->follow_index = 1;
        robot_rider(b)->follow_advance_tick = race.tick;
        race_progress(b)->next_gate = 1;
        race_progress_publish(b);
        robot_rider(b)->grip_limit_tick = -1000000;
        RobotFollowTrace trace = {};
        robot_follow_line_traced(b, &trace);
        EXPECT_NEAR(std::fabs(trace.lean), c.lean, 2e-3);
        EXPECT_EQ(robot_rider(b)->grip_limit_tick, race.tick);  // the turn needs more than the ground gives
        EXPECT_LT(trace.target_speed, 30.0f);
    }
}

TEST_F(Following, BelowWalkingPaceTheBikeIsHeldUpright)
{
    struct Case {
        float speed, lean_max, factor;
    } cases[] = { { 5.0f, 0.0f, 1.0f }, { 30.0f, 10.0f, 0.0f } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        put(b, 512, 512, 0, c.speed);
        line(b, 3, 0, 7.5f, 0, 20, 30.0f);
        b->front_contact.point_velocity[0] = 20.0f;  // the front tyre slides
        robot_rider(b)->follow_index = 1;
        robot_rider(b)->follow_advance_tick = race.tick;
        race_progress(b)->next_gate = 1;
        race_progress_publish(b);
        RobotFollowTrace trace = {};
        robot_follow_line_traced(b, &trace);
        EXPECT_LE(std::fabs(trace.lean), c.lean_max);
        if (c.lean_max == 0.0f) {
            EXPECT_EQ(trace.lean, 0.0f);
        }
        EXPECT_EQ(trace.throttle_factor, c.factor);
    }
}

TEST_F(Following, StandingStillAndUprightGivesFiniteControls)
{
    put(b, 512, 512, 0, 0);
    line(b, 0, 0, 0, 0, 20, 0.0f);  // every sample on the bike
    robot_rider(b)->follow_index = 1;
    robot_rider(b)->follow_advance_tick = race.tick;
    race_progress(b)->next_gate = 1;
    robot_follow_line(b);
    for (float v :
         { b->steer, b->throttle, b->clutch, b->front_brake, b->rear_brake, robot_rider(b)->robot_throttle })
        EXPECT_TRUE(std::isfinite(v));
}

TEST_F(Following, TrafficCandidatesCrossTheRectangleOfTheSameSide)
{
    struct Case {
        const char *what;
        float x, z, heading;
        int candidate;
    } cases[] = {
        { "crossing at right angles 10 ft ahead", 512, 502, PI_F / 2, 1 },
        { "alongside, same heading", 515, 512, 0, 0 },
        { "straight ahead, same heading", 512, 500, 0, 0 },
        { "far ahead crossing", 512, 400, PI_F / 2, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put(other, c.x, c.z, c.heading, 30);
        EXPECT_EQ(robot_traffic_candidate(b, other), c.candidate);
    }
}

TEST_F(Following, ABikeInTheWayThatDoesNotMoveAlongStopsTheRobot)
{
    RobotHeading h;
    robot_heading(b, &h);
    struct Case {
        double after_drop, ahead;
        float speed;
    } cases[] = {
        { 2.0, 10.0, 0.0f },    // D = 12 ft in the first 3 s
        { 10.0, 18.0, 0.0f },   // D = 20 ft from 5 s to 20 s
        { 10.0, 18.0, 20.0f },  // riding on ahead: 75 % of its speed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.after_drop);
        race.tick = race.drop_tick + (int32_t)(c.after_drop * SEC);
        race_sync_records();
        put(other, 512, 512 - (float)c.ahead, 0, c.speed);
        const float s = robot_traffic_speed_limit(b, 1e9f, &h, 30, 30, other);
        EXPECT_NEAR(s, 0.75f * c.speed, 0.01f);
    }
}

TEST_F(Following, AirAttitudeAndFirstGearClutch)
{
    b->crash_timer = 0;
    struct Case {
        const char *what;
        int rear_down, gear;
        float front_up, pitch_rate, rpm;
        float throttle, clutch, rear_brake;
    } cases[] = {
        { "nose 1.5 ft high in the air", 0, 1, 1.5f, 0.0f, 0, 0, 0, 1 },
        { "nose low and dropping", 0, 1, -0.5f, -0.25f, 0, 1, 0.125f, 0 },
        { "level in the air", 0, 1, 0.0f, 0.0f, 0, 0, 0.125f, 0 },
        { "first gear at the downshift speed", 1, 0, 0, 0, 0, 1, 1, 0 },
        { "first gear 500 rpm below it", 1, 0, 0, 0, -500, 1, 0.5f, 0 },
        { "second gear", 1, 1, 0, 0, -3000, 1, 1, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put(b, 512, 512, 0, 10);
        b->rear_contact.depth = c.rear_down ? 0.5f : 0.0f;
        b->gear = c.gear;
        b->engine_speed = (b->def.downshift_rpm + c.rpm) / 9.549296585513721f;
        const dReal *r = dBodyGetPosition(b->bodies[BIKE_REAR_WHEEL]);
        const dReal *f = dBodyGetPosition(b->bodies[BIKE_FRONT_WHEEL]);
        dBodySetPosition(b->bodies[BIKE_FRONT_WHEEL], f[0], r[1] + c.front_up, f[2]);
        dBodySetAngularVel(b->bodies[BIKE_FRAME], c.pitch_rate, 0, 0);  // facing -z: world x is its x
        robot_speed_control(b, 10, 20);
        EXPECT_NEAR(b->throttle, c.throttle, 1e-4);
        EXPECT_NEAR(b->clutch, c.clutch, 1e-3);
        EXPECT_EQ(b->rear_brake, c.rear_brake);
    }
}

TEST_F(Following, ThrottleSlewsAfterAGripLimit)
{
    struct Case {
        int32_t since_grip_limit;
        float before, line_speed, after;
    } cases[] = {
        { 1000, 1.0f, 5.0f, 1.0f - 1.0f / 32 },  // falls by 1/32 a tick
        { 1000, 0.25f, 60.0f, 1.0f },            // rises freely
        { 5, 0.5f, 60.0f, 0.5f + 1.0f / 32 },    // rises by 1/32 a tick
        { 5, 1.0f, 5.0f, 0.0f },                 // falls freely
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.since_grip_limit << " " << c.before);
        put(b, 512, 512, 0, 30);
        line(b, 0, -7, 0, -7.5f, 20, c.line_speed);
        robot_rider(b)->follow_index = 1;
        robot_rider(b)->follow_advance_tick = race.tick;
        race_progress(b)->next_gate = 1;
        robot_rider(b)->robot_throttle = c.before;
        robot_rider(b)->grip_limit_tick = race.tick - c.since_grip_limit;
        robot_follow_line(b);
        EXPECT_NEAR(b->throttle, c.after, 1e-5);
        EXPECT_NEAR(robot_rider(b)->robot_throttle, c.after, 1e-5);
    }
}

}  // namespace

// Where a stopped bike points (the dab assist's turn toward the course, the robot riding
// without a line): a robot the sample it follows, past its line's end the next gate;
// another rider the fastest stored line of its section four samples past the nearest,
// without one the next gate; nothing without gates.
TEST_F(Following, TrackTargetPointOfRobotsAndOtherRiders)
{
    const auto expect_at = [](const float out[3], float x, float y, float z) {
        EXPECT_EQ(out[0], x);
        EXPECT_EQ(out[1], y);
        EXPECT_EQ(out[2], z);
    };
    float out[3];
    line(b, 0, -10, 0, -1, 5, 30);
    robot_rider(b)->follow_index = 2;
    ASSERT_TRUE(robot_track_target_point(b, out));
    const LineSample *s = grow_item<LineSample>(&robot_rider(b)->follow_line, 2);
    expect_at(out, s->x, s->y, s->z);

    const float *gate =
        timing_gates.checkpoints[gates_gate_of_position(race_progress(b)->next_gate)].position;
    robot_rider(b)->follow_index = 5;
    ASSERT_TRUE(robot_track_target_point(b, out));
    expect_at(out, gate[0], gate[1], gate[2]);

    robot_rider(b)->personality = 0;
    const int32_t section = gates_section_of_segment(gates_segment_of_position(race_progress(b)->next_gate));
    for (int i = 0; i < LINE_SLOTS; i++) lines_empty_slot(lines_slot(section, i));
    ASSERT_TRUE(robot_track_target_point(b, out));
    expect_at(out, gate[0], gate[1], gate[2]);

    std::vector<LineSample> samples;
    for (int i = 0; i < 10; i++) samples.push_back({ frame_x(b), frame_y(b), frame_z(b) - (float)i, 30, 0 });
    store(section, 0, samples, 5, 5000, 400);
    ASSERT_TRUE(robot_track_target_point(b, out));
    expect_at(out, samples[4].x, samples[4].y, samples[4].z);

    const TimingGates saved = timing_gates;
    timing_gates.laps = nullptr;
    timing_gates.checkpoints = nullptr;
    EXPECT_FALSE(robot_track_target_point(b, out));
    timing_gates = saved;
}

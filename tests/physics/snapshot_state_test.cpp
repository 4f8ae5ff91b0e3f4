// The packed rider state: a moving, steered, compressed bike packed and applied to
// another bike, the crash and gear byte, the feet and dab of an applied state, the
// rpm field, format 4, velocity estimation and the rotation between two orientations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bike_fixture.h"
#include "physics/snapshot.h"
#include "util/con.h"

namespace {

class Snapshot : public BikeEnv {
protected:
    Bike *a = nullptr, *b = nullptr;

    void SetUp() override
    {
        BikeEnv::SetUp();
        dWorldSetGravity(bike_world, 0, 0, 0);
        a = bike_create("tcf450(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        b = bike_create("tcf450(2011)", 1, "2", nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        bike_destroy(a);
        bike_destroy(b);
        BikeEnv::TearDown();
    }

    static void motor(dJointID j, int slider, double vel, double fmax)
    {
        if (slider) {
            dJointSetSliderParam(j, dParamVel, vel);
            dJointSetSliderParam(j, dParamFMax, fmax);
        } else {
            dJointSetHingeParam(j, dParamVel, vel);
            dJointSetHingeParam(j, dParamFMax, fmax);
        }
    }

    // Bike a turned, moved and ridden for a quarter second with its joints driven
    // away from their rest values.
    void pose_a()
    {
        bike_rotate(a, 0.2f, 1.0f, 0.1f, 0.6f);
        bike_translate(a, 500, 30, 400);
        for (int i = 0; i < BIKE_BODY_COUNT; i++) dBodySetLinearVel(a->bodies[i], 3, 1, -2);
        motor(a->joints[JOINT_STEERING], 0, 1.0, 2000);
        motor(a->joints[JOINT_FORK], 1, -1.0, 5000);
        motor(a->joints[JOINT_SWINGARM], 0, -0.8, 20000);
        motor(a->joints[JOINT_FRONT_AXLE], 0, 20, 500);
        motor(a->joints[JOINT_REAR_AXLE], 0, -15, 500);
        dJointSetHinge2Param(a->joints[JOINT_RIDER], dParamVel2, 0.01);
        dJointSetHinge2Param(a->joints[JOINT_RIDER], dParamFMax2, 500);
        for (int i = 0; i < 32; i++) {
            dWorldStep(bike_world, TICK_SECONDS);
            dJointGroupEmpty(bike_contact_group);
        }
    }
};

TEST(SnapshotSize, ByFormat)
{
    EXPECT_EQ(bike_state_size(4), 26);
    EXPECT_EQ(bike_state_size(5), 39);
    EXPECT_EQ(bike_state_size(3), 0);
    EXPECT_EQ(bike_state_size(6), 0);
    EXPECT_EQ(bike_state_size(-1), 0);
}

TEST_F(Snapshot, RoundTripWithJointsAwayFromRest)
{
    pose_a();
    double steer = dJointGetHingeAngle(a->joints[JOINT_STEERING]);
    double swing = dJointGetHingeAngle(a->joints[JOINT_SWINGARM]);
    double fork = dJointGetSliderPosition(a->joints[JOINT_FORK]);
    double front = dJointGetHingeAngle(a->joints[JOINT_FRONT_AXLE]);
    double rear = dJointGetHingeAngle(a->joints[JOINT_REAR_AXLE]);
    ASSERT_GT(steer, 0.15);  // the pose is really away from rest
    ASSERT_LT(swing, -0.1);
    ASSERT_LT(fork, -0.15);
    ASSERT_GT(std::fabs(front), 0.5);

    a->gear = 2;
    a->throttle = 0.6f;
    a->engine_speed = 800.0f;
    uint8_t s[RIDER_STATE_SIZE];
    bike_pack_state(a, s);
    EXPECT_EQ(s[18] & 1, 0);  // reserved bits
    EXPECT_EQ(s[19] & 1, 0);

    for (int i = 0; i < BIKE_BODY_COUNT; i++) dBodySetLinearVel(b->bodies[i], 1, 2, 3);
    bike_unpack_state(b, s, 5, 0);

    // The frame within one 24-bit step, the rider within one 16-bit offset step.
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(dBodyGetPosition(b->bodies[BIKE_FRAME])[k], dBodyGetPosition(a->bodies[BIKE_FRAME])[k],
                    1024.0 / 16777215 + 1e-4);
        EXPECT_NEAR(dBodyGetPosition(b->bodies[BIKE_RIDER])[k], dBodyGetPosition(a->bodies[BIKE_RIDER])[k],
                    32.0 / 65535 + 1024.0 / 16777215 + 1e-4);
    }
    // The other bodies follow from 8-bit joint values: within a few hundredths.
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(dBodyGetPosition(b->bodies[i])[k], dBodyGetPosition(a->bodies[i])[k], 0.02)
                << "body " << i << " axis " << k;
    // Read back through b's own joints, the values come out with the same signs.
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[JOINT_STEERING]), steer, 2 * (M_PI / 2) / 255);
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[JOINT_SWINGARM]), swing, 2 * 0.55 / 255 + 1e-3);
    EXPECT_NEAR(dJointGetSliderPosition(b->joints[JOINT_FORK]), fork, 2 * 1.0 / 255 + 1e-3);
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[JOINT_FRONT_AXLE]), front, 2 * M_PI / 255 + 1e-3);
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[JOINT_REAR_AXLE]), rear, 2 * M_PI / 255 + 1e-3);
    const dReal *qa = dBodyGetQuaternion(a->bodies[BIKE_FRAME]),
                *qb = dBodyGetQuaternion(b->bodies[BIKE_FRAME]);
    EXPECT_GT(std::fabs(qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3]), 0.99999);

    EXPECT_EQ(b->gear, 2);
    EXPECT_NEAR(b->throttle, 9 / 15.0f, 1e-6);  // trunc(15 * 0.6) = 9
    EXPECT_NEAR(b->engine_speed, 800.0f, 32768.0 / 65535 * 2 * M_PI / 60 + 1e-3);
    EXPECT_EQ(b->crash_timer, 0);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        EXPECT_EQ(dBodyGetLinearVel(b->bodies[i])[2], 3.0) << "n = 0 keeps velocities";
        expect_near3(dBodyGetPosition(b->bodies[i]), b->recorded_positions[i], 1e-4, "recorded");
    }
}

TEST_F(Snapshot, OutOfRangeValuesAreClampedWhenPacking)
{
    bike_translate(a, 100, -200, 100);                        // below the terrain's minimum
    dBodySetPosition(a->bodies[BIKE_RIDER], 130, -200, 100);  // 30 ft beside the frame
    a->engine_speed = 40000.0f / 9.549296585513721f;          // 40 000 rpm
    uint8_t s[RIDER_STATE_SIZE];
    bike_pack_state(a, s);
    EXPECT_EQ(s[37] | s[38] << 8, 65535);
    bike_unpack_state(b, s, 5, 0);
    EXPECT_NEAR(dBodyGetPosition(b->bodies[BIKE_FRAME])[1], -20.0, 1e-6);
    EXPECT_NEAR(dBodyGetPosition(b->bodies[BIKE_RIDER])[0] - dBodyGetPosition(b->bodies[BIKE_FRAME])[0], 16.0,
                1e-6);
    EXPECT_NEAR(bike_get_rpm(b), 32768.0f, 0.01f);
    a->engine_speed = -50.0f;
    bike_pack_state(a, s);
    EXPECT_EQ(s[37] | s[38] << 8, 0);
}

TEST_F(Snapshot, CrashByteWhenPacking)
{
    struct C {
        int crash_timer, gear;
        float throttle, dab_blend;
        uint8_t byte;
    };
    static const C cases[] = {
        { 512, 3, 0.9f, 1.0f, 0xF7 },  // crashed: progress nibble, no gear or dab
        { 128, 0, 0.0f, 0.0f, 0xF7 },  // 15 from 128 ticks on
        { 127, 0, 0.0f, 0.0f, 0xE7 }, { 16, 0, 0.0f, 0.0f, 0x17 },
        { 1, 0, 0.0f, 0.0f, 0x07 },   { 0, 3, 0.5f, 0.0f, 0x73 },  // riding: gear 3, throttle trunc(7.5)
        { 0, 4, 1.0f, 0.25f, 0xFC },                               // dab bit, full throttle
        { 0, 9, 0.0f, 0.0f, 0x06 },                                // gear clamped to 6
        { 0, -2, 0.0f, 0.0f, 0x00 },
    };
    for (const C &c : cases) {
        a->crash_timer = c.crash_timer;
        a->gear = c.gear;
        a->throttle = c.throttle;
        a->dab_blend = c.dab_blend;
        uint8_t s[RIDER_STATE_SIZE];
        bike_pack_state(a, s);
        EXPECT_EQ(s[36], c.byte) << "timer " << c.crash_timer << " gear " << c.gear;
    }
}

TEST_F(Snapshot, CrashByteWhenApplying)
{
    struct C {
        const char *model;
        uint8_t byte;
        int crash_timer, gear;
        float throttle;
        int attached;
    };
    static const C cases[] = {
        { "tcf450(2011)", 0x07, 1, 0, 0.0f, 0 },  // nibble 0: timer 1
        { "tcf450(2011)", 0xF7, 128, 0, 0.0f, 0 },
        { "tcf450(2011)", 0x87, 68, 0, 0.0f, 0 },  // trunc(8 * 127 / 15) + 1
        { "tcf450(2011)", 0x06, 0, 4, 0.0f, 1 },   // gear 6 of a five-speed: fifth
        { "tcf450(2011)", 0x05, 0, 4, 0.0f, 1 },
        { "vk125", 0x06, 0, 5, 0.0f, 1 },  // six speeds: sixth
        { "tcf450(2011)", 0xA2, 0, 2, 10 / 15.0f, 1 },
    };
    for (const C &c : cases) {
        Bike *bike = bike_create(c.model, 2, "3", nullptr, nullptr, nullptr, nullptr);
        bike->gear = 1;
        uint8_t s[RIDER_STATE_SIZE];
        bike_pack_state(bike, s);
        s[36] = c.byte;
        bike_unpack_state(bike, s, 5, 0);
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(bike->crash_timer, c.crash_timer);
        if (!c.crash_timer) {
            EXPECT_EQ(bike->gear, c.gear);
        }
        EXPECT_FLOAT_EQ(bike->throttle, c.throttle);
        EXPECT_EQ(dJointGetBody(bike->joints[JOINT_RIDER], 0) != nullptr, c.attached);
        EXPECT_FLOAT_EQ(bike->dab_blend, c.crash_timer ? 0.0625f : 0.0f);
        bike_destroy(bike);
    }
}

TEST_F(Snapshot, ARidingStateReattachesACrashedRider)
{
    uint8_t crashed[RIDER_STATE_SIZE], riding[RIDER_STATE_SIZE];
    bike_pack_state(a, riding);
    a->crash_timer = 400;
    bike_pack_state(a, crashed);
    bike_unpack_state(b, crashed, 5, 0);
    ASSERT_EQ(dJointGetBody(b->joints[JOINT_RIDER], 0), nullptr);
    ASSERT_EQ(b->crash_timer, 128);
    bike_unpack_state(b, riding, 5, 0);
    EXPECT_EQ(dJointGetBody(b->joints[JOINT_RIDER], 0), b->bodies[BIKE_RIDER]);
    EXPECT_EQ(dJointGetBody(b->joints[JOINT_RIDER], 1), b->bodies[BIKE_FRAME]);
    EXPECT_EQ(b->crash_timer, 0);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(dBodyGetPosition(b->bodies[BIKE_RIDER])[k], dBodyGetPosition(a->bodies[BIKE_RIDER])[k],
                    1e-3);
}

TEST_F(Snapshot, ACrashedStateSeedsTheFeetOnceThenMovesThem)
{
    const double h = TICK_SECONDS;
    bike_rotate(a, 0.0f, 1.0f, 0.0f, 0.4f);
    bike_translate(a, 400, 30, 400);  // feet far above the ground
    uint8_t s[RIDER_STATE_SIZE];
    bike_pack_state(a, s);
    s[36] = 0xF7;
    const double v[3] = { 6, 0, -3 };
    dBodySetLinearVel(b->bodies[BIKE_RIDER], v[0], v[1], v[2]);
    bike_unpack_state(b, s, 5, 0);
    ASSERT_EQ(b->crash_timer, 128);

    // Seeded on the pegs of the applied pose with the rider's velocity, then one
    // limb step: moved by v h, gravity for one tick, damped by 0.9375.
    float p1[2][3], v1[2][3];
    for (int f = 0; f < 2; f++) {
        dVector3 peg;
        dBodyGetRelPointPos(b->bodies[BIKE_FRAME], b->def.pegs[f][0], b->def.pegs[f][1], b->def.pegs[f][2],
                            peg);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(b->feet[f].position[k], peg[k] + v[k] * h, 1e-4) << "foot " << f << " axis " << k;
            EXPECT_NEAR(b->feet[f].velocity[k], (v[k] - (k == 1 ? 32 * h : 0)) * 0.9375, 1e-4)
                << "foot " << f << " axis " << k;
            p1[f][k] = b->feet[f].position[k];
            v1[f][k] = b->feet[f].velocity[k];
        }
    }
    // Already crashed: the feet are not put back on their targets, only stepped on.
    bike_unpack_state(b, s, 5, 0);
    for (int f = 0; f < 2; f++)
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(b->feet[f].position[k], p1[f][k] + v1[f][k] * h, 1e-5) << "foot " << f;
            EXPECT_NEAR(b->feet[f].velocity[k], (v1[f][k] - (k == 1 ? 32 * h : 0)) * 0.9375, 1e-4);
        }
}

TEST_F(Snapshot, ARidingStateLeavesTheFeetAndDecaysTheDab)
{
    struct C {
        uint8_t byte;
        float dab_before, dab_after;
    };
    static const C cases[] = {
        { 0x01, 0.5f, 0.46875f },  // decayed by 4 h
        { 0x09, 0.5f, 0.53125f },  // dab bit: decayed, then raised by 8 h
        { 0x01, 0.01f, 0.0f },
        { 0x09, 0.99f, 1.0f },
    };
    uint8_t s[RIDER_STATE_SIZE];
    bike_translate(a, 400, 30, 400);
    bike_pack_state(a, s);
    for (const C &c : cases) {
        SCOPED_TRACE(c.byte);
        s[36] = c.byte;
        b->dab_blend = c.dab_before;
        for (int f = 0; f < 2; f++)
            for (int k = 0; k < 3; k++) {
                b->feet[f].position[k] = 7.0f + f + k;
                b->feet[f].velocity[k] = 1.0f;
            }
        bike_unpack_state(b, s, 5, 0);
        EXPECT_FLOAT_EQ(b->dab_blend, c.dab_after);
        for (int f = 0; f < 2; f++)
            for (int k = 0; k < 3; k++) {
                EXPECT_EQ(b->feet[f].position[k], 7.0f + f + k);
                EXPECT_EQ(b->feet[f].velocity[k], 1.0f);
            }
    }
}

TEST_F(Snapshot, Format4PlacesTheRiderOnTheSlideAxis)
{
    pose_a();
    uint8_t s5[RIDER_STATE_SIZE], s4[RIDER_STATE_V4_SIZE];
    a->gear = 1;
    bike_pack_state(a, s5);
    memcpy(s4, s5, 20);
    s4[20] = 255;  // far end: rider_slide_max
    s4[21] = s5[34];
    s4[22] = s5[35];
    s4[23] = s5[36];
    s4[24] = s5[37];
    s4[25] = s5[38];
    bike_unpack_state(b, s4, 4, 0);

    Bike *c = bike_create("tcf450(2011)", 5, "5", nullptr, nullptr, nullptr, nullptr);
    bike_unpack_state(c, s5, 5, 0);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        if (i == BIKE_RIDER) continue;
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(dBodyGetPosition(b->bodies[i])[k], dBodyGetPosition(c->bodies[i])[k], 1e-9) << i;
    }
    bike_destroy(c);
    // rider_pos + unit(0, 1, 1) * 0.5 in the frame
    double t = 0.5 / std::sqrt(2.0);
    dVector3 expected;
    dBodyGetRelPointPos(b->bodies[BIKE_FRAME], 0, 4.5 + t - 1.98, 4.12 + t - 3.6, expected);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(dBodyGetPosition(b->bodies[BIKE_RIDER])[k], expected[k], 1e-5);
    const dReal *qf = dBodyGetQuaternion(b->bodies[BIKE_FRAME]),
                *qr = dBodyGetQuaternion(b->bodies[BIKE_RIDER]);
    for (int k = 0; k < 4; k++) EXPECT_NEAR(qf[k], qr[k], 1e-12);
    EXPECT_EQ(b->gear, 1);
}

TEST_F(Snapshot, VelocitiesEstimatedFromTwoStates)
{
    uint8_t s1[RIDER_STATE_SIZE], s2[RIDER_STATE_SIZE];
    bike_translate(a, 400, 20, 400);
    bike_pack_state(a, s1);
    bike_translate(a, 0.5f, 0.0f, -0.25f);
    bike_pack_state(a, s2);
    bike_unpack_state(b, s1, 5, 0);
    bike_unpack_state(b, s2, 5, 4);  // 4 ticks later
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *v = dBodyGetLinearVel(b->bodies[i]), *w = dBodyGetAngularVel(b->bodies[i]);
        EXPECT_NEAR(v[0], 16.0, 0.01) << i;  // 0.5 ft in 4/128 s
        EXPECT_NEAR(v[1], 0.0, 0.01) << i;
        EXPECT_NEAR(v[2], -8.0, 0.01) << i;
        for (int k = 0; k < 3; k++) EXPECT_NEAR(w[k], 0.0, 0.05) << i;
    }
}

// A jump faster than any bike moves is a placement: the bike arrives at rest, where a
// division by the ticks would give it thousands of ft/s (200 ft in 4 ticks: 6400).
TEST_F(Snapshot, AnImpossibleJumpPlacesTheBikeAtRest)
{
    const struct {
        float dx;
        int n;
        double vx;  // expected estimate, 0 = placed
    } cases[] = { { 9.0f, 4, 288.0 }, { 10.0f, 4, 0.0 }, { 200.0f, 4, 0.0 },
                  { 2.0f, 1, 256.0 }, { 3.0f, 1, 0.0 },  { 200.0f, 100, 256.0 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << " ft in " << c.n << " ticks");
        uint8_t s1[RIDER_STATE_SIZE], s2[RIDER_STATE_SIZE];
        bike_reset(a);
        bike_translate(a, 400, 20, 400);
        bike_pack_state(a, s1);
        bike_translate(a, c.dx, 0.0f, 0.0f);
        bike_pack_state(a, s2);
        bike_unpack_state(b, s1, 5, 0);
        for (int i = 0; i < BIKE_BODY_COUNT; i++) dBodySetLinearVel(b->bodies[i], 5, 5, 5);
        bike_unpack_state(b, s2, 5, c.n);
        EXPECT_NEAR(dBodyGetPosition(b->bodies[BIKE_FRAME])[0], dBodyGetPosition(a->bodies[BIKE_FRAME])[0],
                    0.01);
        for (int i = 0; i < BIKE_BODY_COUNT; i++) {
            const dReal *v = dBodyGetLinearVel(b->bodies[i]), *w = dBodyGetAngularVel(b->bodies[i]);
            EXPECT_NEAR(v[0], c.vx, 0.1) << i;
            EXPECT_NEAR(v[1], 0.0, 0.1) << i;
            EXPECT_NEAR(v[2], 0.0, 0.1) << i;
            for (int k = 0; k < 3; k++) EXPECT_NEAR(w[k], 0.0, 0.05) << i;
        }
    }
}

// A body that jumps alone (the rider put back in the seat at the end of a crash)
// moves with the frame; the rest of the bike keeps its own estimate.
TEST_F(Snapshot, ABodyThatJumpsAloneTakesTheFramesVelocity)
{
    uint8_t s1[RIDER_STATE_SIZE], s2[RIDER_STATE_SIZE];
    bike_translate(a, 400, 20, 400);
    const dReal *r = dBodyGetPosition(a->bodies[BIKE_RIDER]);
    dBodySetPosition(a->bodies[BIKE_RIDER], r[0], r[1] + 10.0, r[2]);
    bike_pack_state(a, s1);
    bike_translate(a, 1.0f, 0.0f, 0.0f);
    dBodySetPosition(a->bodies[BIKE_RIDER], r[0], r[1] - 10.0, r[2]);
    bike_pack_state(a, s2);
    bike_unpack_state(b, s1, 5, 0);
    bike_unpack_state(b, s2, 5, 1);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *v = dBodyGetLinearVel(b->bodies[i]);
        EXPECT_NEAR(v[0], 128.0, 1.0) << i;  // 1 ft in 1/128 s
        EXPECT_NEAR(v[1], 0.0, 1.0) << i;    // not -1280 for the rider
    }
}

// A bike placed as race start places one (reset, turned, moved onto its spot) measures
// the first state it gets from that spot, not from the rest pose at the origin.
TEST_F(Snapshot, TheFirstStateAfterPlacingIsMeasuredFromThePlace)
{
    for (Bike *k : { a, b }) {
        bike_reset(k);
        bike_rotate(k, 0.0f, 1.0f, 0.0f, 1.0f);
        bike_translate(k, 400, 20, 400);
    }
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(b->recorded_positions[i][k], (float)dBodyGetPosition(b->bodies[i])[k]);
    uint8_t s[RIDER_STATE_SIZE];
    bike_translate(a, 0.5f, 0.0f, 0.0f);
    bike_pack_state(a, s);
    bike_unpack_state(b, s, 5, 1);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *v = dBodyGetLinearVel(b->bodies[i]);
        // 0.5 ft in 1/128 s; the state's quantisation of the rest pose's joints and
        // orientation, divided by one tick, is worth up to half a ft/s.
        EXPECT_NEAR(v[0], 64.0, 1.0) << i;
        EXPECT_NEAR(v[1], 0.0, 1.0) << i;
        EXPECT_NEAR(v[2], 0.0, 1.0) << i;
    }
}

TEST(SnapshotRotation, DeltaBetweenTwoOrientations)
{
    struct C {
        double axis0[3], angle0;  // old orientation
        double axis[3], angle;    // the turn from old to new, about a world axis
    };
    static const C cases[] = {
        { { 1, 0, 0 }, 0.0, { 0, 0, 1 }, 0.3 },
        { { 0, 1, 0 }, 1.2, { 1, 0, 0 }, -0.7 },
        { { 1, 2, 3 }, 0.5, { -2, 1, 0.5 }, 2.5 },
        { { 0, 0, 1 }, 2.0, { 0, 1, 0 }, 3.0 },
    };
    for (const C &c : cases) {
        dQuaternion q_old, turn, q_new;
        dQFromAxisAndAngle(q_old, c.axis0[0], c.axis0[1], c.axis0[2], c.angle0);
        dQFromAxisAndAngle(turn, c.axis[0], c.axis[1], c.axis[2], c.angle);
        dQMultiply0(q_new, turn, q_old);  // turned in the world frame
        double out[3];
        bike_quat_delta_rotation(q_old, q_new, out);
        double len = std::sqrt(c.axis[0] * c.axis[0] + c.axis[1] * c.axis[1] + c.axis[2] * c.axis[2]);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(out[k], c.axis[k] / len * c.angle, 1e-6) << c.angle;
    }
    dQuaternion q;
    dQFromAxisAndAngle(q, 0.3, 0.4, 0.5, 1.0);
    double out[3];
    bike_quat_delta_rotation(q, q, out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 0.0);
}

}  // namespace

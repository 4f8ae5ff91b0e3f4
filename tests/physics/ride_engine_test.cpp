// Engine and drivetrain: the torque lookup at its edges, the engine alone settling
// where its curves cross zero, gear ratios in steady state for every gear of two bikes,
// the clutch and auto-clutch, automatic shifting and the brake releases.
#include <gtest/gtest.h>

#include "physics/bike_engine.h"
#include "ride_fixture.h"

namespace {

class RideEngine : public RideEnv {
protected:
    // The bike held in the air on a stand (frame fixed to the world): wheels spin free.
    Bike *on_stand(const char *model)
    {
        Bike *b = place(60, 60, 0, 3.0f, model);
        stand = dJointCreateFixed(bike_world, 0);
        dJointAttach(stand, b->bodies[BIKE_FRAME], nullptr);
        dJointSetFixed(stand);
        return b;
    }
    void TearDown() override
    {
        if (stand) dJointDestroy(stand);
        RideEnv::TearDown();
    }
    // The drivetrain alone with the world, n ticks.
    void spin(Bike *b, int n)
    {
        for (int i = 0; i < n; i++) {
            bike_drivetrain_step(b);
            dWorldStep(bike_world, TICK_SECONDS);
            dJointGroupEmpty(bike_contact_group);
            physics_race.tick++;
        }
    }
    dJointID stand = nullptr;
};

TEST_F(RideEngine, TorqueLookupAtTheEdges)
{
    Bike *b = place(60, 60);
    const BikeDef &d = b->def;
    struct Case {
        float rpm, throttle, torque;
    } cases[] = {
        { 0, 1, d.torque_full[0] },  // 5 for the four-strokes
        { -3000, 1, d.torque_full[0] },
        { 30000, 1, d.torque_full[49] },
        { 30000, 0, d.torque_closed[49] },
        { 6500, 1, 34.6f },  // the peak of tcf450(2011)
        { 6250, 0.5f,
          0.5f * (d.torque_closed[12] + d.torque_closed[13]) * 0.5f +
              0.5f * (d.torque_full[12] + d.torque_full[13]) * 0.5f },
    };
    for (const Case &c : cases)
        EXPECT_NEAR(bike_engine_curve_torque(b, c.rpm, c.throttle), c.torque, 1e-4) << c.rpm;
    EXPECT_FLOAT_EQ(d.torque_full[0], 5.0f);

    // Wheelie cut: front off the ground, rear on it, not pitching down.
    b->throttle = 1.0f;
    b->engine_speed = 7000 / 9.549296585513721;
    b->rear_contact.depth = 0.1f;
    b->front_contact.depth = 0.0f;
    EXPECT_GT(bike_engine_torque(b), 30.0f);
    b->options |= BIKE_OPT_WHEELIE_CUT;
    EXPECT_EQ(bike_engine_torque(b), 0.0f);
    b->front_contact.depth = 0.1f;
    EXPECT_GT(bike_engine_torque(b), 30.0f);
}

TEST_F(RideEngine, EngineAloneSettlesWhereItsCurvesCrossZero)
{
    // Clutch out: closed throttle idles where the closed curve crosses 0 (1500 rpm for
    // tcf450(2011)); full throttle frees revs to where the full curve does (12000 rpm).
    Bike *b = on_stand("tcf450(2011)");
    b->clutch = 0.0f;
    struct Case {
        float throttle, start_rpm, settle_rpm;
    } cases[] = { { 0, 4000, 1500 }, { 0, 0, 1500 }, { 1, 2000, 12000 }, { 1, 16000, 12000 } };
    for (const Case &c : cases) {
        b->throttle = c.throttle;
        b->engine_speed = (float)(c.start_rpm / 9.549296585513721);
        spin(b, 1280);
        EXPECT_NEAR(bike_get_rpm(b), c.settle_rpm, 5.0) << c.throttle << " from " << c.start_rpm;
        // No torque reached the wheel.
        EXPECT_NEAR(dJointGetHingeAngleRate(b->joints[JOINT_REAR_AXLE]), 0.0, 1e-6);
    }
}

TEST_F(RideEngine, SteadyStateEngineOverWheelSpeedIsTheRatioInEveryGear)
{
    for (const char *model : { "tcf450(2011)", "vk125" }) {
        SCOPED_TRACE(model);
        Bike *b = on_stand(model);
        int gears = 0;
        for (int g = 0; g < BIKE_GEARS; g++) gears += b->def.gear_ratios[g] > 0;
        EXPECT_EQ(gears, std::string(model) == "vk125" ? 6 : 5);
        for (int g = 0; g < gears; g++) {
            b->gear = g;
            b->clutch = 1.0f;
            b->throttle = 1.0f;
            spin(b, 1536);
            const double wheel = dJointGetHingeAngleRate(b->joints[JOINT_REAR_AXLE]);
            const double ratio = b->def.gear_ratios[g] * b->def.primary_ratio * b->final_drive;
            ASSERT_GT(wheel, 1.0) << "gear " << g + 1;
            EXPECT_NEAR(b->engine_speed / wheel / ratio, 1.0, 0.005) << "gear " << g + 1;
            EXPECT_NEAR(bike_total_ratio(b), ratio, 1e-5);
        }
        dJointDestroy(stand);
        stand = nullptr;
    }
}

TEST_F(RideEngine, AutoClutchSlipsBelowItsSpeed)
{
    // At 5500 rpm with auto-clutch 5000 the engagement is a quarter: torque e^2 F.
    Bike *b = on_stand("tcf450(2011)");
    b->clutch = 1.0f;
    b->throttle = 0.0f;
    b->engine_speed = (float)(5500 / 9.549296585513721);
    dBodySetTorque(b->bodies[BIKE_REAR_WHEEL], 0, 0, 0);
    bike_drivetrain_step(b);
    const double F = 5500 / 9.549296585513721 * 0.75;  // damper term, no wind-up yet
    const dReal *t = dBodyGetTorque(b->bodies[BIKE_REAR_WHEEL]);
    EXPECT_NEAR(t[0], -F * 0.25 * 0.25, 1e-3);
}

TEST_F(RideEngine, AutomaticShiftingEvery32Ticks)
{
    Bike *b = place(60, 60, 0, 0.0f);
    b->options |= BIKE_OPT_AUTO_SHIFT | BIKE_OPT_DAB_WHEN_STOPPED;
    // Sagged swingarm: the shift rule only runs with the rear loaded.
    dJointID arm = b->joints[JOINT_SWINGARM];
    run(256);  // settle on the ground
    ASSERT_LT(dJointGetHingeAngle(arm), -0.01);
    struct Case {
        int gear;
        double wheel_rpm_times_g;  // the engine rpm the rear wheel implies
        int expected;
    } cases[] = { { 2, 3000, 1 }, { 2, 8000, 2 }, { 2, 11000, 3 }, { 4, 11000, 4 }, { 0, 100, 0 } };
    for (const Case &c : cases) {
        b->gear = c.gear;
        b->rear_contact.depth = 0.0f;
        const double rate = c.wheel_rpm_times_g / 9.549296585513721 / bike_total_ratio(b);
        // Spin the rear wheel relative to the swingarm at that rate.
        dVector3 axle;
        dBodyVectorToWorld(b->bodies[BIKE_REAR_WHEEL], 1, 0, 0, axle);
        dBodySetAngularVel(b->bodies[BIKE_REAR_WHEEL], -rate * axle[0], -rate * axle[1], -rate * axle[2]);
        physics_race.tick = 64;
        bike_drivetrain_step(b);
        EXPECT_EQ(b->gear, c.expected) << c.gear << " at " << c.wheel_rpm_times_g;
        b->gear = c.gear;
        physics_race.tick = 65;  // not a multiple of 32: no shift
        bike_drivetrain_step(b);
        EXPECT_EQ(b->gear, c.gear);
    }
}

TEST_F(RideEngine, BrakeReleases)
{
    Bike *b = place(60, 60);
    auto fmax = [](dJointID j) { return dJointGetHingeParam(j, dParamFMax); };
    struct Case {
        uint8_t options;
        float front_depth, rear_depth, front_slide, rear_slide;
        double front, rear;
    } cases[] = {
        { 0, 0.1f, 0.1f, 5, 5, 250, 250 },
        { BIKE_OPT_FRONT_ANTILOCK, 0.1f, 0.1f, 5, 5, 0, 250 },
        { BIKE_OPT_FRONT_ANTILOCK, 0.1f, 0.1f, 1, 5, 250, 250 },
        { BIKE_OPT_REAR_ANTILOCK, 0.1f, 0.1f, 5, 5, 250, 0 },
        { BIKE_OPT_STOPPIE_RELEASE, 0.1f, 0.0f, 0, 0, 0, 250 },
        { BIKE_OPT_STOPPIE_RELEASE, 0.1f, 0.1f, 0, 0, 250, 250 },
    };
    for (const Case &c : cases) {
        b->options = c.options;
        b->front_brake = b->rear_brake = 1.0f;
        b->front_contact.depth = c.front_depth;
        b->rear_contact.depth = c.rear_depth;
        b->front_contact.point_velocity[2] = c.front_slide;
        b->rear_contact.point_velocity[2] = c.rear_slide;
        bike_drivetrain_step(b);
        EXPECT_EQ(fmax(b->joints[JOINT_FRONT_AXLE]), c.front) << (int)c.options;
        EXPECT_EQ(fmax(b->joints[JOINT_REAR_AXLE]), c.rear) << (int)c.options;
    }
}

}  // namespace

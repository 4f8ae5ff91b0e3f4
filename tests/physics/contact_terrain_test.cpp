// Tires and spheres against the height field: the softness table, tile friction and
// rolling resistance, the triangle walk (deepest, probe, non-finite input), the deep
// sphere case and the per-tick WheelContact (feedback cleared off the ground).
#include <gtest/gtest.h>

#include "ride_fixture.h"

namespace {

class ContactTerrain : public RideEnv {
protected:
    // A lone wheel body (the front wheel of a tcf450) at centre (x, y, z), moving at v.
    dBodyID wheel = nullptr;
    WheelContact wc{};
    void SetUp() override
    {
        RideEnv::SetUp();
        wheel = dBodyCreate(bike_world);
        bike_wheel_mass(wheel, &bike_defs[0]->front_wheel);
        wc.wheel_body = wheel;
        wc.axle[0] = 1.0f;
        wc.ring_radius = 0.8333f;
        wc.tire_radius = 1.0f / 3.0f;
    }
    void TearDown() override
    {
        dJointGroupEmpty(bike_contact_group);
        dBodyDestroy(wheel);
        RideEnv::TearDown();
    }
    void at(float x, float y, float z, float vx = 0, float vz = 0)
    {
        dBodySetPosition(wheel, x, y, z);
        dBodySetLinearVel(wheel, vx, 0, vz);
        dBodySetAngularVel(wheel, 0, 0, 0);
        dBodySetForce(wheel, 0, 0, 0);
    }
    float rest_height() const { return wc.ring_radius + wc.tire_radius; }
};

TEST_F(ContactTerrain, SoftnessFollowsTheTable)
{
    struct Case {
        float depth, kp, kd, erp, cfm;
    } cases[] = {
        { 0.1f, 1648.0f, 262.1f, 0.04682f, 0.003637f },  // 0.3 of the tire radius
        { 1.0f / 3.0f, 25000.0f, 2500.0f, 0.07246f, 0.000371f },
        { 2.0f, 25000.0f, 2500.0f, 0.07246f, 0.000371f },  // capped at a full radius
    };
    for (const Case &c : cases) {
        double kp, kd;
        contact_tire_softness(c.depth, 1.0f / 3.0f, &kp, &kd);
        EXPECT_NEAR(kp, c.kp, 0.5) << c.depth;
        EXPECT_NEAR(kd, c.kd, 0.05) << c.depth;
        EXPECT_NEAR(contact_erp(kp, kd), c.erp, 5e-5) << c.depth;
        EXPECT_NEAR(contact_cfm(kp, kd), c.cfm, 1e-6) << c.depth;
    }
}

TEST_F(ContactTerrain, FrictionInterpolatesInSquaredSpeed)
{
    land.friction_value[1][0] = 1.0f;
    land.friction_speed[1][0] = 10.0f;
    land.friction_value[1][1] = 0.5f;
    land.friction_speed[1][1] = 30.0f;
    EXPECT_NEAR(contact_tile_friction(&land, 1, 20.0f), 0.8125f, 1e-6);
    EXPECT_FLOAT_EQ(contact_tile_friction(&land, 1, 5.0f), 1.0f);
    EXPECT_FLOAT_EQ(contact_tile_friction(&land, 1, 40.0f), 0.5f);
    for (float w : { 0.0f, 3.0f, 100.0f }) EXPECT_FLOAT_EQ(contact_tile_friction(&land, 0, w), 1.0f);

    land.roll_resist_speed[1][0] = 10.0f;
    land.roll_resist[1][0][0] = 2.0f;
    land.roll_resist_speed[1][1] = 20.0f;
    land.roll_resist[1][1][0] = 4.0f;
    land.roll_resist[1][1][1] = 8.0f;
    float ab[2];
    contact_tile_roll_resist(&land, 1, 15.0f, ab);  // linear in speed
    EXPECT_FLOAT_EQ(ab[0], 3.0f);
    EXPECT_FLOAT_EQ(ab[1], 4.0f);
}

TEST_F(ContactTerrain, TireOnFlatGroundFaceContact)
{
    const float x = 40.3f, z = 51.7f;
    at(x, rest_height() - 0.1f, z);
    float p[3], n[3], d;
    ASSERT_EQ(contact_tire_terrain(&land, &wc, p, n, &d), 1);
    EXPECT_NEAR(d, 0.1f, 1e-5);
    EXPECT_NEAR(n[1], 1.0f, 1e-6);
    EXPECT_NEAR(p[0], x, 1e-4);
    EXPECT_NEAR(p[2], z, 1e-4);
    EXPECT_NEAR(p[1], -0.1f, 1e-4);  // the deepest point of the tube
    // The probe finds the same single face contact.
    float pp[3], pn[3], pd;
    ASSERT_EQ(contact_tire_terrain_probe(&land, &wc, pp, pn, &pd), 1);
    EXPECT_NEAR(pd, d, 1e-5);
    // Clear of the ground: nothing, outputs untouched.
    at(x, rest_height() + 0.01f, z);
    p[0] = 123.0f;
    EXPECT_EQ(contact_tire_terrain(&land, &wc, p, n, &d), 0);
    EXPECT_EQ(p[0], 123.0f);
}

TEST_F(ContactTerrain, NonFinitePositionsFindNothingAndReturn)
{
    const float inf = INFINITY, nan = NAN;
    const float centres[][3] = {
        { nan, 1, 1 }, { 1, 1, nan }, { inf, 0, 0 }, { 0, 0, -inf }, { 1e30f, 0, 1e30f }
    };
    for (const auto &c : centres) {
        float p[3], n[3], d;
        EXPECT_EQ(contact_sphere_terrain_probe(&land, c, 1.0f, p, n, &d), 0);
        at(c[0], c[1], c[2]);
        EXPECT_EQ(contact_tire_terrain(&land, &wc, p, n, &d), 0);
        EXPECT_EQ(contact_tire_terrain_probe(&land, &wc, p, n, &d), 0);
    }
    const float c[3] = { 10, 0, 10 };
    float p[3], n[3], d;
    EXPECT_EQ(contact_sphere_terrain_probe(&land, c, NAN, p, n, &d), 0);
}

TEST_F(ContactTerrain, DeepSphereGetsPointAndNormal)
{
    // Centre 1.5 ft below flat ground, radius 1: depth 2.5 > 2 radii, decided in plan view.
    const float c[3] = { 33.1f, -1.5f, 20.6f };
    float p[3] = { NAN, NAN, NAN }, n[3] = { NAN, NAN, NAN }, d = 0;
    ASSERT_EQ(contact_sphere_terrain_probe(&land, c, 1.0f, p, n, &d), 1);
    EXPECT_NEAR(d, 2.5f, 1e-5);
    EXPECT_FLOAT_EQ(n[1], 1.0f);
    EXPECT_NEAR(p[1], -2.5f, 1e-5);  // the sphere's lowest point
    EXPECT_NEAR(p[0], c[0], 1e-5);
}

TEST_F(ContactTerrain, SlopeNormalIsUnitAndUp)
{
    const float grade = 0.25f;
    ground(5, 2.0f, [grade](float, float z) { return grade * z; });
    const float c[3] = { 30.0f, grade * 30.0f + 0.5f, 30.0f };
    float p[3], n[3], d;
    ASSERT_EQ(contact_sphere_terrain_probe(&land, c, 1.0f, p, n, &d), 1);
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5);
    EXPECT_NEAR(n[2], -grade / std::sqrt(1 + grade * grade), 1e-5);
    EXPECT_NEAR(d, 1.0f - 0.5f / std::sqrt(1 + grade * grade), 1e-5);
}

TEST_F(ContactTerrain, RidgeAndStepAreFoundAtTheirEdges)
{
    // A sharp ridge along x = 32: the tire straddling it meets the edge, not a face.
    ground(5, 2.0f,
           [](float x, float) { return x <= 32.0f ? x * 0.5f - 16.0f + 4.0f : 4.0f - (x - 32.0f) * 0.5f; });
    at(32.0f, 4.0f + rest_height() - 0.2f, 20.0f);
    float p[3], n[3], d;
    ASSERT_EQ(contact_tire_terrain(&land, &wc, p, n, &d), 1);
    EXPECT_GT(d, 0.0f);
    EXPECT_GT(n[1], 0.9f);
    // A 1 ft step at z = 40 in front of a tire resting at its foot: the step edge pushes
    // the tire back (-z) and up.
    ground(5, 2.0f, [](float, float z) { return z >= 40.0f ? 1.0f : 0.0f; });
    at(10.0f, rest_height() - 0.02f, 40.0f - 1.05f);
    ASSERT_EQ(contact_tire_terrain(&land, &wc, p, n, &d), 1);
    EXPECT_LT(n[2], -0.3f);
}

TEST_F(ContactTerrain, WheelGroundRollingResistanceAndFeedback)
{
    land.roll_resist_speed[0][0] = 1.0f;
    land.roll_resist[0][0][0] = 5.0f;
    land.roll_resist[0][0][1] = 15.0f;
    const float half = wc.tire_radius * 0.5f;
    struct Case {
        float v, force;
    } cases[] = { { 10.0f, 10.0f }, { 0.5f, 5.0f } };
    for (const Case &c : cases) {
        at(50.0f, rest_height() - half, 50.0f, 0.0f, -c.v);
        ASSERT_EQ(contact_wheel_ground(&land, &wc, 1.0f), 1);
        EXPECT_NEAR(wc.depth, half, 1e-5);
        const dReal *f = dBodyGetForce(wheel);
        EXPECT_NEAR(f[2], c.force, 1e-3) << "against the motion, v " << c.v;
        EXPECT_NEAR(f[0], 0.0, 1e-6);
        EXPECT_NEAR(dBodyGetNumJoints(wheel), 1, 0);
        dJointGroupEmpty(bike_contact_group);
    }
    // The world step fills the feedback with this tick's ground force...
    at(50.0f, rest_height() - 0.05f, 50.0f);
    ASSERT_EQ(contact_wheel_ground(&land, &wc, 1.0f), 1);
    dWorldStep(bike_world, TICK_SECONDS);
    dJointGroupEmpty(bike_contact_group);
    EXPECT_GT(wc.feedback.f1[1], 0.0);
    // ...and a wheel that has left the ground carries no stale load.
    at(50.0f, rest_height() + 1.0f, 50.0f);
    EXPECT_EQ(contact_wheel_ground(&land, &wc, 1.0f), 0);
    EXPECT_EQ(wc.depth, 0.0f);
    EXPECT_EQ(wc.feedback.f1[1], 0.0);
    EXPECT_EQ(dBodyGetNumJoints(wheel), 0);
}

TEST_F(ContactTerrain, TireOnTheGroundCarriesItsWeight)
{
    // A wheel dropped on flat ground settles at a sag where the contact spring holds it.
    at(60.0f, rest_height() + 0.5f, 60.0f);
    for (int i = 0; i < 512; i++) {
        contact_wheel_ground(&land, &wc, 1.0f);
        dWorldStep(bike_world, TICK_SECONDS);
        dJointGroupEmpty(bike_contact_group);
    }
    const dReal *p = dBodyGetPosition(wheel), *v = dBodyGetLinearVel(wheel);
    EXPECT_LT(std::fabs(v[1]), 0.01);
    const double sag = rest_height() - p[1];
    EXPECT_GT(sag, 0.0);
    EXPECT_LT(sag, wc.tire_radius);
    EXPECT_NEAR(wc.feedback.f1[1], 32.0 * body_mass(wheel), 0.05 * 32.0 * body_mass(wheel));
}

}  // namespace

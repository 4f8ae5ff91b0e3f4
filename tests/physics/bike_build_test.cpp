// A bike in ODE: masses and inertias of every definition, the joints, reset (also
// after a crash), rotate/translate, extrapolation, velocity save/restore, the
// repeated create/destroy cycle, and the texture/model name handling of creation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

#include "bike_fixture.h"
#include "util/con.h"

namespace {

// Adds nothing to BikeEnv but a suite name of its own; the tests here rely on that base for the
// world, the contact group and the `heights` of the ground.
class BikeBuild : public BikeEnv {};

// Slot 3 and number "42" are read back by the joint test, so a change here has to be made there
// too. The caller owns the bike and ends its test with bike_destroy.
Bike *make(const char *model = "tcf450(2011)")
{
    return bike_create(model, 3, "42", nullptr, nullptr, nullptr, nullptr);
}

// rim_mass is the mass of the whole ring, not of one tube sphere, so it is added once.
double wheel_mass(const WheelSpec &w) { return w.hub_mass + w.rim_mass; }

TEST_F(BikeBuild, EveryDefinitionHasPositiveFiniteMassesThatAddUp)
{
    for (int r = 0; r < BIKE_DEF_COUNT; r++) {
        const BikeDef *d = bike_defs[r];
        SCOPED_TRACE(d->name);
        Bike *bike = make(d->name);
        // A name that bike_create doesn't know yields a bike of another model, so the test stops
        // here rather than compare one definition's masses with another's bike.
        ASSERT_STREQ(bike_get_model_name(bike), d->name);
        double sum = 0;
        for (int i = 0; i < BIKE_BODY_COUNT; i++) {
            dMass m;
            dBodyGetMass(bike->bodies[i], &m);
            EXPECT_TRUE(std::isfinite(m.mass) && m.mass > 0) << "body " << i;
            EXPECT_TRUE(dMassCheck(&m)) << "body " << i;  // positive definite inertia
            for (int k = 0; k < 3; k++) {
                // ODE stores the inertia as three rows of four numbers, so k * 4 + k picks
                // elements 0, 5 and 10, the diagonal.
                EXPECT_TRUE(std::isfinite(m.I[k * 4 + k]) && m.I[k * 4 + k] > 0) << i;
                // ODE takes a body's origin as its centre of mass, so any offset has to be moved
                // out of the mass before it is given to the body.
                EXPECT_EQ(m.c[k], 0.0) << "centre of body " << i;
            }
            sum += m.mass;
        }
        // The fork counts twice because its upper and lower halves are separate bodies of
        // fork_mass each. The swingarm is one body that carries the mass of both arms.
        double expected = d->frame_mass + d->rider_mass + wheel_mass(d->front_wheel) +
                          wheel_mass(d->rear_wheel) + 2.0 * d->fork_mass + 2.0 * d->swingarm_arm_mass;
        EXPECT_NEAR(sum, expected, 1e-5);
        EXPECT_NEAR(bike->total_mass, expected, 1e-5);
        // The rider's mass is split: two thirds ride rigidly in the frame body and one third is
        // the body that can be thrown off. The two shares add up to rider_mass, so the total
        // doesn't show the split and it is checked here.
        EXPECT_NEAR(body_mass(bike->bodies[BIKE_FRAME]), d->frame_mass + d->rider_mass * 2 / 3, 1e-6);
        EXPECT_NEAR(body_mass(bike->bodies[BIKE_RIDER]), d->rider_mass / 3, 1e-6);
        EXPECT_NEAR(body_mass(bike->bodies[BIKE_FORK_UPPER]), d->fork_mass, 1e-6);
        EXPECT_NEAR(body_mass(bike->bodies[BIKE_SWINGARM]), 2 * d->swingarm_arm_mass, 1e-6);
        bike_destroy(bike);
    }
    // tcf450(2011): 4.735 + 5.46875 + 0.5625 + 0.78125 + 1.40625 + 1.005
    Bike *tcf = make();
    EXPECT_NEAR(tcf->total_mass, 13.95875, 1e-5);
    bike_destroy(tcf);
}

// The wheel is a hub sphere plus 16 tube spheres on the ring: its moments follow
// from the parallel-axis theorem.
TEST_F(BikeBuild, WheelInertiaMatchesTheRingOfSpheres)
{
    Bike *bike = make();
    const WheelSpec &w = bike->def.front_wheel;
    dMass m;
    dBodyGetMass(bike->bodies[BIKE_FRONT_WHEEL], &m);
    // A solid sphere has the moment 2/5 m r² about its centre. The 16 tube spheres share rim_mass,
    // so their own moments add up to the same formula with the whole rim_mass.
    double hub = 0.4 * w.hub_mass * w.hub_radius * w.hub_radius;
    double tube = 0.4 * w.rim_mass * w.tube_radius * w.tube_radius;
    double ring2 = (double)w.ring_radius * w.ring_radius;
    // Every tube sphere lies a full ring radius from the axle (x), which gives m R². About y or z
    // the squared distances of evenly spaced spheres average R² / 2, hence the halves below.
    EXPECT_NEAR(m.I[0], hub + tube + w.rim_mass * ring2, 1e-6);       // about the axle
    EXPECT_NEAR(m.I[5], hub + tube + w.rim_mass * ring2 / 2, 1e-6);   // about y
    EXPECT_NEAR(m.I[10], hub + tube + w.rim_mass * ring2 / 2, 1e-6);  // about z
    // The spheres lie symmetrically about the axes, so the products of inertia cancel.
    EXPECT_NEAR(m.I[1], 0.0, 1e-9);
    bike_destroy(bike);
}

TEST_F(BikeBuild, JointsJoinTheRightBodiesAtTheirAnchors)
{
    Bike *bike = make();
    const BikeDef &d = bike->def;
    dBodyID *b = bike->bodies;
    struct J {
        int joint, first, second;
    };
    // The order of the two bodies matters: ODE measures a joint's angle or position between the
    // first and the second, so swapping them would turn the sign of the readings and the sense of
    // the stops.
    static const J joints[] = {
        { JOINT_FRONT_AXLE, BIKE_FORK_LOWER, BIKE_FRONT_WHEEL },
        { JOINT_REAR_AXLE, BIKE_SWINGARM, BIKE_REAR_WHEEL },
        { JOINT_STEERING, BIKE_FORK_UPPER, BIKE_FRAME },
        { JOINT_FORK, BIKE_FORK_UPPER, BIKE_FORK_LOWER },
        { JOINT_SWINGARM, BIKE_SWINGARM, BIKE_FRAME },
        { JOINT_RIDER, BIKE_RIDER, BIKE_FRAME },
    };
    for (const J &j : joints) {
        EXPECT_EQ(dJointGetBody(bike->joints[j.joint], 0), b[j.first]) << j.joint;
        EXPECT_EQ(dJointGetBody(bike->joints[j.joint], 1), b[j.second]) << j.joint;
        // ODE writes the joint's forces through this pointer during a step, so it must point into
        // the bike itself and stay valid as long as the joint does.
        EXPECT_EQ(dJointGetFeedback(bike->joints[j.joint]), &bike->feedback[j.joint]);
    }
    EXPECT_EQ(dJointGetType(bike->joints[JOINT_FORK]), dJointTypeSlider);
    EXPECT_EQ(dJointGetType(bike->joints[JOINT_RIDER]), dJointTypeHinge2);
    dVector3 a;
    dJointGetHingeAnchor(bike->joints[JOINT_REAR_AXLE], a);
    expect_near3(a, d.rear_wheel.axle, 1e-6, "rear axle");
    dJointGetHingeAnchor(bike->joints[JOINT_SWINGARM], a);
    expect_near3(a, d.swingarm_pivot, 1e-6, "pivot");
    dJointGetHingeAxis(bike->joints[JOINT_STEERING], a);
    // ODE returns the axis at unit length, so the direction (0, 1.13, 0.57) is divided by its
    // length of about 1.266, giving roughly (0, 0.893, 0.450).
    double len = std::hypot(1.13, 0.57);
    EXPECT_NEAR(a[1], 1.13 / len, 1e-5);
    EXPECT_NEAR(a[2], 0.57 / len, 1e-5);
    EXPECT_NEAR(dJointGetHingeParam(bike->joints[JOINT_STEERING], dParamLoStop), -M_PI / 4, 1e-12);
    EXPECT_NEAR(dJointGetSliderParam(bike->joints[JOINT_FORK], dParamLoStop), -1.0, 1e-6);
    EXPECT_NEAR(dJointGetHingeParam(bike->joints[JOINT_SWINGARM], dParamLoStop), -0.55, 1e-6);
    // The bike still stands where it was built, so world coordinates can be compared with rest
    // coordinates directly.
    dJointGetHinge2Anchor(bike->joints[JOINT_RIDER], a);
    const float rider_anchor[3] = { 0.0f, 4.5f, -50.0f };
    expect_near3(a, rider_anchor, 1e-5, "rider anchor");
    // Mode 1 is ODE's finite rotation update, which stays accurate for a body that spins fast, as
    // a wheel does; the frame keeps the cheaper default, 0.
    EXPECT_EQ(dBodyGetFiniteRotationMode(b[BIKE_FRONT_WHEEL]), 1);
    EXPECT_EQ(dBodyGetFiniteRotationMode(b[BIKE_FRAME]), 0);
    EXPECT_EQ(bike->slot, 3);
    EXPECT_STREQ(bike_get_number(bike), "42");
    bike_destroy(bike);
}

TEST_F(BikeBuild, RotateHalfTurnFacesPlusZThenTranslates)
{
    Bike *bike = make();
    // The turn is about the origin of the rest coordinates, not the middle of the bike, and takes
    // (x, y, z) to (-x, y, -z). The front axle rests at z = 1.11, so it goes to -1.11 and, moved
    // by 200, to 198.89; the rear one goes from 6.0 to 194.
    bike_rotate(bike, 0, 1, 0, (float)M_PI);
    bike_translate(bike, 100, 5, 200);
    const dReal *front = dBodyGetPosition(bike->bodies[BIKE_FRONT_WHEEL]);
    const dReal *rear = dBodyGetPosition(bike->bodies[BIKE_REAR_WHEEL]);
    EXPECT_NEAR(front[0], 100, 1e-5);
    EXPECT_NEAR(front[1], 5 + 1.09, 1e-5);
    EXPECT_NEAR(front[2], 200 - 1.11, 1e-5);
    EXPECT_NEAR(rear[2], 200 - 6.0, 1e-5);
    EXPECT_GT(front[2], rear[2]);  // the bike faces +z now
    dVector3 forward;
    // The frame's own forward direction is -z, so an unturned bike faces -z in the world.
    dBodyVectorToWorld(bike->bodies[BIKE_FRAME], 0, 0, -1, forward);
    EXPECT_NEAR(forward[2], 1.0, 1e-6);
    // Every body turned alike: the joints still read their rest values.
    EXPECT_NEAR(dJointGetHingeAngle(bike->joints[JOINT_STEERING]), 0, 1e-6);
    EXPECT_NEAR(dJointGetSliderPosition(bike->joints[JOINT_FORK]), 0, 1e-6);
    bike_destroy(bike);
}

TEST_F(BikeBuild, ResetAfterACrashReseatsTheRiderAndClearsTheState)
{
    Bike *bike = make();
    bike_rotate(bike, 0, 1, 0, 1.0f);
    bike_translate(bike, 300, 40, 300);
    // Attaching a joint to no bodies takes it out of the simulation but doesn't destroy it, so the
    // reset can attach the same joint again.
    dJointAttach(bike->joints[JOINT_RIDER], nullptr, nullptr);  // thrown off
    dBodySetPosition(bike->bodies[BIKE_RIDER], 320, 41, 290);
    // Each value set from here on differs from its rest value, so a field the reset forgets shows
    // up below.
    bike->crash_timer = 300;
    bike->gear = 3;
    bike->throttle = 1;
    bike->engine_speed = 900;
    bike->fell = 1;
    bike->knock = 50;
    bike->last_pair_tick = 77;
    const int32_t resets = bike->resets;
    bike->feedback[JOINT_FORK].f1[1] = 55;

    bike_reset(bike);
    EXPECT_EQ(dJointGetBody(bike->joints[JOINT_RIDER], 0), bike->bodies[BIKE_RIDER]);
    EXPECT_EQ(dJointGetBody(bike->joints[JOINT_RIDER], 1), bike->bodies[BIKE_FRAME]);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        float rest[3];
        const float *p = nullptr;
        switch (i) {
        case BIKE_FRAME: p = bike->def.frame_pos; break;
        case BIKE_FRONT_WHEEL: p = bike->def.front_wheel.axle; break;
        case BIKE_REAR_WHEEL: p = bike->def.rear_wheel.axle; break;
        case BIKE_FORK_UPPER: p = bike->def.fork_upper_pos; break;
        case BIKE_FORK_LOWER: p = bike->def.fork_lower_pos; break;
        case BIKE_SWINGARM: p = bike->def.swingarm_pos; break;
        default: p = bike->def.rider_pos; break;
        }
        for (int k = 0; k < 3; k++) rest[k] = p[k];
        expect_near3(dBodyGetPosition(bike->bodies[i]), rest, 1e-5, "rest position");
        expect_near3(dBodyGetPosition(bike->bodies[i]), bike->recorded_positions[i], 1e-6, "recorded");
        // A rotation quaternion has unit length, so a first component of exactly 1 means no
        // rotation at all.
        EXPECT_EQ(dBodyGetQuaternion(bike->bodies[i])[0], 1.0);
    }
    dVector3 a1, a2;
    // The two calls give the same anchor as computed from each of the joint's bodies. They agree
    // only when the joint has no position error, which a step would otherwise correct with a jolt.
    dJointGetHinge2Anchor(bike->joints[JOINT_RIDER], a1);
    dJointGetHinge2Anchor2(bike->joints[JOINT_RIDER], a2);
    EXPECT_NEAR(a1[2], -50, 1e-5);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(a1[k], a2[k], 1e-6);
    EXPECT_EQ(bike->crash_timer, 0);
    EXPECT_EQ(bike->gear, 0);
    EXPECT_EQ(bike->throttle, 0.0f);
    EXPECT_EQ(bike->engine_speed, 0.0f);
    EXPECT_EQ(bike->fell, 0);
    EXPECT_EQ(bike->knock, 0.0f);
    // The rest value is -1, not 0, so zeroing the whole record would not do.
    EXPECT_EQ(bike->last_pair_tick, -1);
    EXPECT_EQ(bike->resets, resets + 1) << "the layers above reset their records of the slot by it";
    EXPECT_EQ(bike->landing_damping, 1.0f);
    EXPECT_EQ(bike->feedback[JOINT_FORK].f1[1], 0.0);
    bike_destroy(bike);
}

// Re-seating a thrown rider on a bike that stands turned somewhere on the track puts
// the rider on the seat and the joint's anchor 50 ft ahead of it, so the joint holds.
TEST_F(BikeBuild, ReseatWorksOnAMovedBike)
{
    Bike *bike = make();
    bike_rotate(bike, 0, 1, 0, 0.7f);
    bike_translate(bike, 200, 30, 500);
    dJointAttach(bike->joints[JOINT_RIDER], nullptr, nullptr);
    // The rider is left far from the bike and unturned, so the right seat can only come from the
    // frame's present position and rotation.
    dBodySetPosition(bike->bodies[BIKE_RIDER], 0, 0, 0);
    bike_reseat_rider(bike);
    dVector3 seat, anchor, anchor2;
    // The point is relative to the frame body, so the frame's rest position (0, 1.98, 3.6) is
    // taken off the rider's (0, 4.5, 4.12), leaving 2.52 up and 0.52 back.
    dBodyGetRelPointPos(bike->bodies[BIKE_FRAME], 0, 4.5 - 1.98, 4.12 - 3.6, seat);
    const float seat_f[3] = { (float)seat[0], (float)seat[1], (float)seat[2] };
    expect_near3(dBodyGetPosition(bike->bodies[BIKE_RIDER]), seat_f, 1e-4, "seat");
    dJointGetHinge2Anchor(bike->joints[JOINT_RIDER], anchor);
    dJointGetHinge2Anchor2(bike->joints[JOINT_RIDER], anchor2);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(anchor[k], anchor2[k], 1e-6);
    dVector3 expected;
    // The anchor converted in the same way: z = -50 in rest coordinates is -53.6 from the frame's
    // origin.
    dBodyGetRelPointPos(bike->bodies[BIKE_FRAME], 0, 4.5 - 1.98, -50 - 3.6, expected);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(anchor[k], expected[k], 1e-4);
    // A second of free fall together: the rider stays on the seat.
    for (int i = 0; i < 128; i++) {
        dWorldStep(bike_world, TICK_SECONDS);
        dJointGroupEmpty(bike_contact_group);
    }
    // The seat is computed again because the frame has fallen too; what counts is the rider's
    // place relative to it, not in the world.
    dBodyGetRelPointPos(bike->bodies[BIKE_FRAME], 0, 4.5 - 1.98, 4.12 - 3.6, seat);
    const dReal *rider = dBodyGetPosition(bike->bodies[BIKE_RIDER]);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(rider[k], seat[k], 0.01);
    bike_destroy(bike);
}

TEST_F(BikeBuild, ExtrapolateMovesAlongTheFrameVelocityAndKeepsTheRimAboveGround)
{
    Bike *bike = make();
    // n = 0 on ground at 10 ft: the rear rim's lowest point (1.04 - 0.75) is lifted
    // to the ground, everything else with it.
    bike_extrapolate(bike, 0);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const float *r = bike->recorded_positions[i];
        const dReal *p = dBodyGetPosition(bike->bodies[i]);
        EXPECT_NEAR(p[0], r[0], 1e-6);
        // The lift is 10 - 0.29 = 9.71 ft. It has to be the same for every body, or the joints
        // would be pulled apart.
        EXPECT_NEAR(p[1], r[1] + (10.0f - 0.29f), 1e-4);
        EXPECT_NEAR(p[2], r[2], 1e-6);
    }
    // Half a second ahead at (10, 2, -20) ft/s over ground far below.
    for (float &h : heights) h = -100.0f;
    // The bodies still stand where the first extrapolation lifted them, so they go back to rest
    // before the second one is measured.
    bike_reset(bike);
    // Only the frame gets a velocity, yet every body is expected to move: the whole bike is
    // carried along by the frame's.
    dBodySetLinearVel(bike->bodies[BIKE_FRAME], 10, 2, -20);
    // 64 ticks at 128 a second are 0.5 s, so the velocity gives a move of (5, 1, -10). The height
    // grows by the full 1 ft, so no gravity is applied on the way.
    bike_extrapolate(bike, 64);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const float *r = bike->recorded_positions[i];
        const dReal *p = dBodyGetPosition(bike->bodies[i]);
        EXPECT_NEAR(p[0], r[0] + 5, 1e-5);
        EXPECT_NEAR(p[1], r[1] + 1, 1e-5);
        EXPECT_NEAR(p[2], r[2] - 10, 1e-5);
    }
    bike_destroy(bike);
}

TEST_F(BikeBuild, SaveRestoreVelocitiesAndDisable)
{
    Bike *bike = make();
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        // The values depend on i, so velocities saved or restored under the wrong body would be
        // noticed.
        dBodySetLinearVel(bike->bodies[i], i, 2 * i, -1);
        dBodySetAngularVel(bike->bodies[i], 0.5, i, 3);
    }
    bike_save_velocities(bike);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dBodySetLinearVel(bike->bodies[i], 0, 0, 0);
        dBodySetAngularVel(bike->bodies[i], 0, 0, 0);
    }
    bike_restore_velocities(bike);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        // Small whole numbers are exact in float as well as double, so equality holds whichever
        // the saved copy uses.
        EXPECT_EQ(dBodyGetLinearVel(bike->bodies[i])[1], 2.0 * i);
        EXPECT_EQ(dBodyGetAngularVel(bike->bodies[i])[2], 3.0);
    }
    bike_disable(bike);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) EXPECT_FALSE(dBodyIsEnabled(bike->bodies[i]));
    bike_enable(bike);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) EXPECT_TRUE(dBodyIsEnabled(bike->bodies[i]));
    bike_destroy(bike);
}

size_t allocated_bytes()
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer puts its own allocator in place of malloc, so the C library's statistics
    // would not see the bike's memory.
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Create, reset, move and destroy many times: nothing may stay behind, neither in
// the heap nor as bodies and joints in the world (which would hold memory too).
TEST_F(BikeBuild, TenThousandCyclesLeakNothing)
{
    auto cycle = [] {
        Bike *bike = bike_create("vk125", 7, "7", nullptr, nullptr, nullptr, nullptr);
        bike_reset(bike);
        bike_rotate(bike, 0, 1, 0, 0.5f);
        bike_translate(bike, 10, 20, 30);
        bike_destroy(bike);
    };
    for (int i = 0; i < 50; i++) cycle();  // caches and interned names settle
    size_t before = allocated_bytes();
    for (int i = 0; i < 10000; i++) cycle();
    size_t after = allocated_bytes();
    // 64 KiB over 10000 cycles allows about 6.5 bytes a cycle: slack for noise in the heap, while
    // a single 16-byte block left by each cycle would add 160000 bytes and fail. The unsigned
    // difference is printed only on failure, when `after` is the larger.
    EXPECT_LT(after, before + 64 * 1024) << "grew by " << (after - before) << " bytes";
}

TEST_F(BikeBuild, UnknownModelFallsBack)
{
    // An unknown model still yields a usable bike, and its name is that of the model actually
    // built, not the one asked for.
    Bike *bike = bike_create("gy250f(2010)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(bike_get_model_name(bike), "vk250f(2009)");
    EXPECT_STREQ(bike_get_class(bike), "250f");
    bike_destroy(bike);
}

TEST_F(BikeBuild, NumberIsCutToSevenCharacters)
{
    // Nine characters go in and the last two are dropped; a number that is too long is shortened,
    // not refused.
    Bike *bike = bike_create("tc125", 0, "123456789", nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(bike_get_number(bike), "1234567");
    bike_destroy(bike);
}

}  // namespace

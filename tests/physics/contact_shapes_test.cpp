// Sphere shapes: the sphere pair in its three modes, the tire against shape spheres
// (WheelContact hand-over), the ObjectGrid, bikes against statues and each other (the
// knock rules, penalty forces for a second pair, pair mode 1) and the down / rider
// falls-off rules of the ground test.
#include <gtest/gtest.h>

#include "physics/bike_crash.h"
#include "physics/object_grid.h"
#include "ride_fixture.h"
#include "util/pool.h"

namespace {

class ContactShapes : public RideEnv {
protected:
    void SetUp() override
    {
        RideEnv::SetUp();
        flat(0.0f, 7, 2.0f);  // 512 ft
        write_shapes();
    }
    static int joints_on(const Bike *b)
    {
        int n = 0;
        for (dBodyID body : b->bodies) n += dBodyGetNumJoints(body);
        return n;
    }
};

CollisionSphere sphere(float x, float y, float z, float r, float k = 1000, float c = 100, float mu = 0.5f)
{
    return CollisionSphere{ x, y, z, r, mu, k, c };
}

TEST_F(ContactShapes, SpherePairModes)
{
    dBodyID a = dBodyCreate(bike_world), b = dBodyCreate(bike_world);
    dBodySetLinearVel(a, 0, 0, 10);
    const CollisionSphere sa = sphere(0, 0, 0, 1.0f, 1000, 100), sb = sphere(0, 0, 1.5f, 1.0f, 500, 300);
    ContactHit hit;
    EXPECT_EQ(contact_sphere_sphere(&sa, a, &sb, b, CONTACT_TEST, &hit), 1);
    EXPECT_NEAR(hit.depth, 0.5f, 1e-6);
    EXPECT_NEAR(hit.point[2], 0.75f, 1e-6);  // middle of the overlap
    EXPECT_NEAR(hit.normal[2], 1.0f, 1e-6);  // from A toward B
    EXPECT_NEAR(hit.point_velocity[2], 10.0f, 1e-6);
    EXPECT_EQ(dBodyGetNumJoints(a), 0);

    EXPECT_EQ(contact_sphere_sphere(&sa, a, &sb, b, CONTACT_JOINT, nullptr), 1);
    EXPECT_EQ(dBodyGetNumJoints(a), 1);
    EXPECT_EQ(dBodyGetNumJoints(b), 1);
    dJointGroupEmpty(bike_contact_group);

    // Penalty: F = (vA - vB).n kd + depth kp = 10*100 + 0.5*500 = 1250, clamped to 1000.
    EXPECT_EQ(contact_sphere_sphere(&sa, a, &sb, b, CONTACT_PENALTY, nullptr), 1);
    EXPECT_NEAR(dBodyGetForce(b)[2], 1000.0, 1e-9);
    EXPECT_NEAR(dBodyGetForce(a)[2], -1000.0, 1e-9);
    EXPECT_EQ(dBodyGetNumJoints(a), 0);

    // Two static spheres report the overlap and touch nothing; apart: no contact.
    EXPECT_EQ(contact_sphere_sphere(&sa, nullptr, &sb, nullptr, CONTACT_JOINT, nullptr), 1);
    const CollisionSphere far = sphere(0, 0, 2.0f, 1.0f);
    EXPECT_EQ(contact_sphere_sphere(&sa, a, &far, b, CONTACT_JOINT, nullptr), 0);
    dBodyDestroy(a);
    dBodyDestroy(b);
}

TEST_F(ContactShapes, ObjectGridCellsAndMergedQuery)
{
    const float ws = land.world_size;
    EXPECT_EQ(objgrid_cell(ws / 8, ws), 0);
    EXPECT_EQ(objgrid_cell(0.0f, ws), 0);
    EXPECT_EQ(objgrid_cell(7 * ws / 8, ws), 7);
    EXPECT_EQ(objgrid_cell(ws, ws), 7);
    EXPECT_EQ(objgrid_cell(ws / 2, ws), 4);
    EXPECT_EQ(objgrid_cell(NAN, ws), 0);

    // Cell size 48 ft: statues around the corner of cells (3,3)-(4,4) at 256 ft.
    const int32_t a = statue(250, 250, 1), none = statue(252, 252, 0), b = statue(256, 256, 10),
                  c = statue(262, 250, 1), d = statue(250, 262, 1);
    objgrid_rebuild();
    const GrowArray *cell = &object_grid.cells[3 + 8 * 3];
    ASSERT_EQ(cell->count, 2);
    EXPECT_EQ(*grow_item<int32_t>(cell, 0), a);
    EXPECT_EQ(*grow_item<int32_t>(cell, 1), b);
    const GrowArray *all = objgrid_query(3, 4, 3, 4);
    std::vector<int32_t> got;
    for (int32_t i = 0; i < all->count; i++) got.push_back(*grow_item<int32_t>(all, i));
    EXPECT_EQ(got, (std::vector<int32_t>{ a, b, c, d })) << "ascending, once each, no shapeless " << none;
}

TEST_F(ContactShapes, WheelOnStatueStandsInForTheGround)
{
    // In the air over a sphere block: the statue contact becomes the wheel's contact,
    // its normal pointing from the tire toward the sphere (down).
    Bike *bike = place(100, 100, 0, 3.0f);
    const dReal *w = dBodyGetPosition(bike->bodies[BIKE_FRONT_WHEEL]);
    const float bottom = (float)w[1] - 1.16667f;
    statue((float)w[0], (float)w[2], 1.0f, bottom + 0.05f - 1.0f);
    objgrid_rebuild();
    contact_bike_world(bike);
    EXPECT_NEAR(bike->front_contact.depth, 0.05f, 0.01f);
    EXPECT_LT(bike->front_contact.normal[1], -0.99f);
    dJointGroupEmpty(bike_contact_group);

    // On the ground and on a sphere at once: the ground contact stays.
    bike_translate(bike, 0, -3.05f, 0);
    grow_item<Statue>(&statues, 0)->y = -0.9f;  // top 0.1 ft above the ground
    contact_bike_world(bike);
    EXPECT_GT(bike->front_contact.depth, 0.0f);
    EXPECT_GT(bike->front_contact.normal[1], 0.99f);
    dJointGroupEmpty(bike_contact_group);
}

TEST_F(ContactShapes, RiderHittingAStatueCrashesAboveTwentyFeetPerSecond)
{
    for (float v : { 21.0f, 19.0f }) {
        SCOPED_TRACE(v);
        Bike *bike = place(100, 100, 0, 0.02f);
        const dReal *r = dBodyGetPosition(bike->bodies[BIKE_RIDER]);
        statue((float)r[0], (float)r[2] - 1.0f, 0.5f, (float)r[1]);  // at head height ahead
        objgrid_rebuild();
        const float vel[3] = { 0, 0, -v };
        launch(bike, vel);
        contact_bike_world(bike);
        EXPECT_EQ(bike->crash_timer, v > 20 ? 512 : 0);
        EXPECT_EQ(grow_item<Statue>(&statues, statues.count - 1)->last_touch_tick, physics_race.tick);
        dJointGroupEmpty(bike_contact_group);
        clear_statues();
        destroy(bike);
        bikes.clear();
    }
}

TEST_F(ContactShapes, GroundContactsSetDownAndThrowAnUpsideDownRider)
{
    // The frame scraping the ground is not down (the swingarm shape taken away here)...
    Bike *bike = place(100, 100, 0, 0.02f);
    CollisionShape *swingarm = bike->swingarm_shape;
    bike->swingarm_shape = nullptr;
    bike_translate(bike, 0, -1.5f, 0);
    EXPECT_EQ(contact_bike_terrain(bike), 1);
    EXPECT_EQ(bike->fell, 0);
    dJointGroupEmpty(bike_contact_group);
    // ...the swingarm touching it is.
    bike->swingarm_shape = swingarm;
    bike_translate(bike, 0, 0.4f, 0);
    contact_bike_terrain(bike);
    EXPECT_EQ(bike->fell, 1);
    dJointGroupEmpty(bike_contact_group);

    // The rider shape on the ground, upside down: a crash above 5 ft/s only.
    for (float v : { 6.0f, 4.0f }) {
        bike_reset(bike);
        bike_translate(bike, 100, 0.2f, 100);
        dBodyID rider = bike->bodies[BIKE_RIDER];
        dMatrix3 flip;
        dRFromAxisAndAngle(flip, 0, 0, 1, M_PI);
        dBodySetRotation(rider, flip);
        dBodySetPosition(rider, 100, 0.5, 104);
        dBodySetLinearVel(rider, v, 0, 0);
        contact_bike_terrain(bike);
        EXPECT_EQ(bike->fell, 1) << v;
        EXPECT_EQ(bike->crash_timer, v > 5 ? 512 : 0) << v;
        dJointGroupEmpty(bike_contact_group);
    }
}

TEST_F(ContactShapes, KnockRulesOfBikeAgainstBike)
{
    struct Case {
        const char *what;
        float va, vb;  // speeds along each bike's heading
        bool head_on;  // front to front, else A's front wheel into B's rear wheel
        float knock_a, knock_b;
    } cases[] = {
        { "front to front at 12", 12, 12, true, 192, 192 },
        { "front into a rear at 8", 15, 8, false, 256, 0 },
        { "front into a rear at 3", 15, 3, false, 0, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (Bike *b : bikes) destroy(b);
        bikes.clear();
        // A faces -z; B ahead of A, either facing A (head on) or facing away.
        Bike *a = place(200, 200, 0, 0.3f);
        Bike *b = c.head_on ? place(200, 200.32f, (float)M_PI, 0.3f) : place(200, 193.21f, 0, 0.3f);
        const float v1[3] = { 0, 0, -c.va }, v2[3] = { 0, 0, c.head_on ? c.vb : -c.vb };
        launch(a, v1);
        launch(b, v2);
        const int r = contact_bike_pair(a, b, 0);
        EXPECT_NE(r & (c.head_on ? CONTACT_BIT_FRONT_WHEEL : CONTACT_BIT_REAR_WHEEL), 0) << std::hex << r;
        EXPECT_EQ(a->knock, c.knock_a);
        EXPECT_EQ(b->knock, c.knock_b);
        EXPECT_EQ(a->last_pair_tick, physics_race.tick);
        dJointGroupEmpty(bike_contact_group);
    }
}

TEST_F(ContactShapes, SecondPairInATickUsesPenaltyForcesAndPairModeOneOnlyDetects)
{
    // A's front wheel against B's rear wheel, B's front wheel against C's rear wheel.
    Bike *a = place(200, 200, 0, 0.3f);
    Bike *b = place(200, 193.21f, 0, 0.3f);
    Bike *c = place(200, 186.42f, 0, 0.3f);
    ASSERT_NE(contact_bike_pair(a, b, 0), 0);
    EXPECT_GT(joints_on(a), 12);  // the six own joints plus contacts
    dJointGroupEmpty(bike_contact_group);
    // B already collided in this tick: B against C exchanges forces, no joints.
    ASSERT_NE(contact_bike_pair(b, c, 0), 0);
    EXPECT_EQ(joints_on(c), 12);
    double f2 = 0;
    for (dBodyID body : c->bodies) {
        const dReal *f = dBodyGetForce(body);
        f2 += f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
    }
    EXPECT_GT(f2, 0.0);
    for (Bike *x : bikes) destroy(x);
    bikes.clear();

    // Online, a remote rider runs into the local rider's rear wheel from behind: the
    // contact is seen (and knocks the remote rider) but neither resolved nor pushed.
    physics_race.tick++;
    Bike *local = place(200, 200, 0, 0.3f);
    Bike *remote = place(200, 206.79f, 0, 0.3f);
    const float vl[3] = { 0, 0, -6 }, vr[3] = { 0, 0, -12 };
    launch(local, vl);
    launch(remote, vr);
    const int r = contact_bike_pair(local, remote, 1);
    EXPECT_NE(r & CONTACT_BIT_FRONT_WHEEL, 0);
    EXPECT_EQ(joints_on(remote), 12);
    for (dBodyID body : remote->bodies) {
        const dReal *f = dBodyGetForce(body);
        EXPECT_EQ(f[0] * f[0] + f[1] * f[1] + f[2] * f[2], 0.0);
    }
    EXPECT_EQ(remote->knock, 256.0f);
    EXPECT_EQ(local->knock, 0.0f);
}

// A statue of 1024 overlapping spheres of radius 3 makes a contact of every touching
// pair of spheres. On a start grid of eight bikes, with one such statue and with
// sixteen, each tick makes at most the bikes' share of contacts, the deepest ones, and
// the same ones for any number of worker threads.
TEST_F(ContactShapes, AStatueOfManySpheresGivesEachBikeABoundedNumberOfContacts)
{
    std::string text = "1024\n";
    for (int i = 0; i < 1024; i++) {
        char line[96];
        snprintf(line, sizeof line, "%g %g %g 3 0.8 20000 2000\n", 0.01 * (i % 7), 1.0 + 0.01 * (i % 11),
                 0.01 * (i % 13));
        text += line;
    }
    put(data, "heap.shp", text);
    struct Row {
        const char *what;
        int bikes, statues;
    };
    const Row rows[] = { { "one bike, one statue", 1, 1 },
                         { "the grid, one statue", 8, 1 },
                         { "the grid, sixteen statues", 8, 16 } };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<int64_t> made[2];
        std::vector<double> where[2];
        for (int threads : { 0, 2 }) {
            for (Bike *b : bikes) destroy(b);
            bikes.clear();
            clear_statues();
            physics_race_reset();
            for (int i = 0; i < r.bikes; i++) place(244.0f + 3.5f * (i % 4), 240.0f + 9.0f * (i / 4));
            for (int k = 0; k < r.statues; k++) {
                Statue st{};
                st.shape = shape_create_instance("@heap.shp");
                ASSERT_NE(st.shape, nullptr);
                st.x = 245.0f + 0.25f * (float)k;
                st.z = 244.5f;
                const float id[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
                memcpy(st.rotation, id, sizeof id);
                ASSERT_TRUE(grow_append(&statues, &st));
            }
            objgrid_rebuild();
            pool_start(threads);
            ASSERT_EQ(physics_world_set_threads(threads), 1);
            const int side = threads ? 1 : 0;
            for (int t = 0; t < 24; t++) {
                const int64_t before = contact_statue_contacts_made();
                tick();
                made[side].push_back(contact_statue_contacts_made() - before);
                ASSERT_LE(made[side].back(), r.bikes * (int64_t)STATUE_TICK_CONTACTS) << "tick " << t;
            }
            physics_world_set_threads(0);
            pool_stop();
            for (const Bike *b : bikes)
                for (int k = 0; k < 3; k++) where[side].push_back(dBodyGetPosition(b->bodies[BIKE_FRAME])[k]);
        }
        // The heap reaches the bikes, and a bike's budget is used up.
        EXPECT_GE(made[0].front(), (int64_t)STATUE_TICK_CONTACTS);
        EXPECT_EQ(made[0], made[1]);
        EXPECT_EQ(where[0], where[1]);
    }
}

}  // namespace

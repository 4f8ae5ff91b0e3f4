// Physical sanity of a riding bike on generated ground: free fall, the rest sag with
// the assists holding the bike up, braking within mu g, rolling down a slope as masses
// and inertias predict, crashes at the thresholds (a wall of spheres, a hard landing),
// determinism of the snapshot stream and a long random run of 40 bikes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "physics/bike_control.h"
#include "physics/snapshot.h"
#include "ride_fixture.h"
#include "util/rng.h"

namespace {

class RideSanity : public RideEnv {
protected:
    void SetUp() override
    {
        RideEnv::SetUp();
        write_shapes();
    }
    static double lean(const Bike *b) { return bike_lean_angle(b->bodies[BIKE_FRAME]); }
    static double fork(const Bike *b) { return dJointGetSliderPosition(b->joints[JOINT_FORK]); }
    static double arm(const Bike *b) { return dJointGetHingeAngle(b->joints[JOINT_SWINGARM]); }
};

TEST_F(RideSanity, FreeFallIsExactlyThirtyTwoFeetPerSecondSquared)
{
    Bike *b = place(60, 60, 0, 40.0f);
    double v0[3];
    com_velocity(b, v0);
    for (int i = 1; i <= 128; i++) {
        tick();
        double v[3];
        com_velocity(b, v);
        ASSERT_NEAR(v[1] - v0[1], -32.0 * i * TICK_SECONDS, 1e-6) << "tick " << i;
        ASSERT_NEAR(v[0], 0.0, 1e-9);
    }
    EXPECT_EQ(b->crash_timer, 0) << "falling alone is no crash";
    EXPECT_EQ(b->front_contact.depth, 0.0f);
}

TEST_F(RideSanity, BikeAtRestSettlesAtAStableSagAndStaysUp)
{
    // With "dab when stopped" the rider puts a foot down and holds the brakes.
    Bike *b = place(60, 60, 0, 0.02f);
    b->options |= BIKE_OPT_DAB_WHEN_STOPPED;
    run(512);
    const double fork0 = fork(b), arm0 = arm(b);
    const dReal *p0 = dBodyGetPosition(b->bodies[BIKE_FRAME]);
    const double y0 = p0[1];
    run(256);
    EXPECT_LT(fork(b), -0.02);
    EXPECT_GT(fork(b), -0.9 * b->def.fork_travel);
    EXPECT_LT(arm(b), -0.02);
    EXPECT_GT(arm(b), -0.9 * b->def.swingarm_travel);
    EXPECT_NEAR(fork(b), fork0, 0.005);
    EXPECT_NEAR(arm(b), arm0, 0.005);
    EXPECT_NEAR(dBodyGetPosition(b->bodies[BIKE_FRAME])[1], y0, 0.01);
    EXPECT_LT(std::fabs(lean(b)), 0.05);
    EXPECT_LT(speed(b), 0.1);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_GT(b->front_contact.depth, 0.0f);
    EXPECT_GT(b->rear_contact.depth, 0.0f);
    // The tires carry the whole bike.
    const double load = b->front_contact.feedback.f1[1] + b->rear_contact.feedback.f1[1];
    EXPECT_NEAR(load, 32.0 * b->total_mass, 0.03 * 32.0 * b->total_mass);
}

TEST_F(RideSanity, BrakingNeverDeceleratesFasterThanMuG)
{
    for (float mu : { 1.0f, 0.5f }) {
        for (uint8_t options : { (uint8_t)0, (uint8_t)(BIKE_OPT_FRONT_ANTILOCK | BIKE_OPT_REAR_ANTILOCK) }) {
            SCOPED_TRACE(testing::Message() << "mu " << mu << " options " << (int)options);
            for (Bike *x : bikes) destroy(x);
            bikes.clear();
            land.friction_value[0][0] = mu;
            Bike *b = place(60, 220, 0, 0.02f);
            b->options = options;
            run(64);  // settle on the suspension
            const float v[3] = { 0, 0, -40 };
            launch(b, v);
            b->front_brake = b->rear_brake = 1.0f;
            // Mean deceleration over the first half second of braking and over each
            // quarter of it: the tires cannot push back harder than mu times the weight.
            double v0[3];
            com_velocity(b, v0);
            double last = v0[2], worst = 0;
            for (int w = 0; w < 4; w++) {
                run(16);
                double now[3];
                com_velocity(b, now);
                worst = std::fmax(worst, (now[2] - last) / (16 * TICK_SECONDS));  // moving -z
                last = now[2];
            }
            const double mean = (last - v0[2]) / (64 * TICK_SECONDS);
            // ODE's LCP sets the friction bounds once, from the normal forces solved
            // before any friction row, and keeps them while the friction then moves load
            // between the tires: with two locked tires sliding on a slippery tile (mu 0.5)
            // the grip, all of it along the slide, comes out about 10 % above mu N (rear
            // 0.62 N, front 0.55 N) while the tire loads average the weight.
            const double slack = mu < 1.0f && options == 0 ? 1.12 : 1.02;
            EXPECT_LE(mean, 32.0 * mu * slack);
            EXPECT_LE(worst, 32.0 * mu * (slack + 0.12));
            EXPECT_GT(mean, 32.0 * mu * 0.3) << "the brakes do brake";
        }
    }
}

TEST_F(RideSanity, ArcadeSteeringLeansTheBikeToTheTargetLean)
{
    // Arcade physics holds the frame at the lean -steer pi/4 (a negative lean leans to
    // the rider's right): a coasting bike settles near it on either side, and upright
    // with the bar straight.
    for (float steer : { 0.5f, -0.5f, 0.0f }) {
        SCOPED_TRACE(steer);
        for (Bike *x : bikes) destroy(x);
        bikes.clear();
        Bike *b = place(60, 200, 0, 0.02f);
        b->options = BIKE_OPT_ARCADE;
        run(32);
        const float v[3] = { 0, 0, -25 };
        launch(b, v);
        bike_set_steer(b, steer);
        const double target = -steer * M_PI / 4;
        run(96);
        double worst = 0;
        for (int i = 0; i < 64; i++) {
            tick();
            worst = std::fmax(worst, std::fabs(lean(b) - target));
        }
        EXPECT_LT(worst, 0.1) << "lean " << lean(b) << " target " << target;
        EXPECT_EQ(b->crash_timer, 0);
    }
}

TEST_F(RideSanity, FirstWorldStepAfterAResetLogsNoSolverMessage)
{
    // Bikes just reset hang with fork and shock exactly on their stops while one tire
    // touches a slope or a ridge: ODE's LCP solver must not find a constraint exactly
    // on its bound ("LCP internal error, s <= 0" drops the bike's constraint forces).
    ground(7, 2.0f, [](float x, float z) {
        const float rx = std::fmod(x, 64.0f);
        return 0.05f * z + (rx < 8 ? 0.25f * rx : rx < 16 ? 0.25f * (16 - rx) : 0.0f);
    });
    const int32_t before = physics_ode_messages;
    for (int i = 0; i < 32; i++) {
        for (Bike *x : bikes) destroy(x);
        bikes.clear();
        place(40.0f + 12.0f * (i % 16), 60.0f + 20.0f * (i / 16), (float)(i % 2 ? 0 : M_PI / 8));
        tick();
        tick();
    }
    EXPECT_EQ(physics_ode_messages - before, 0) << read_file(log);
}

TEST_F(RideSanity, RollingDownASlopeAcceleratesAsMassesAndInertiasPredict)
{
    const double grade = 0.1, sine = grade / std::sqrt(1 + grade * grade);
    ground(6, 2.0f, [grade](float, float z) { return (float)(grade * z); });
    Bike *b = place(60, 230, 0, 0.02f);
    // Bike tilted onto the slope by starting it rolling along it.
    const float v[3] = { 0, (float)(-10 * sine), (float)(-10 * std::sqrt(1 - sine * sine)) };
    run(32);
    launch(b, v);
    run(64);
    double v1[3], v2[3];
    com_velocity(b, v1);
    const int n = 256;
    run(n);
    com_velocity(b, v2);
    const double along[3] = { 0, -sine, -std::sqrt(1 - sine * sine) };
    const double a = ((v2[1] - v1[1]) * along[1] + (v2[2] - v1[2]) * along[2]) / (n * TICK_SECONDS);
    // M a = M g sin - sum(I / r^2) a for wheels rolling on their outer radius.
    double inertia = 0;
    for (int w = 0; w < 2; w++) {
        const WheelSpec &s = w ? b->def.rear_wheel : b->def.front_wheel;
        dMass m;
        dBodyGetMass(b->bodies[w ? BIKE_REAR_WHEEL : BIKE_FRONT_WHEEL], &m);
        const double r = s.ring_radius + s.tube_radius;
        inertia += m.I[0] / (r * r);
    }
    const double M = b->total_mass, predicted = 32.0 * sine * M / (M + inertia);
    EXPECT_NEAR(a / predicted, 1.0, 0.02) << "measured " << a << " predicted " << predicted
                                          << " (without the wheels' inertia " << 32.0 * sine << ")";
    EXPECT_LT(std::fabs(lean(b)), 0.1);
    EXPECT_EQ(b->crash_timer, 0);
}

TEST_F(RideSanity, ThrownAtAWallOfSpheresCrashesOnlyAboveTheThreshold)
{
    flat(0.0f, 7, 2.0f);
    struct Case {
        float speed;
        bool crash;
    } cases[] = { { 80.0f, true }, { 8.0f, false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        for (Bike *x : bikes) destroy(x);
        bikes.clear();
        clear_statues();
        // A wall across the path 8 ft ahead: spheres of 1 ft every 1.5 ft, 9 ft high.
        for (float y = 0.5f; y < 9.0f; y += 1.5f)
            for (float x = 250.0f; x <= 262.0f; x += 1.5f) statue(x, 240.0f, 1.0f, y);
        objgrid_rebuild();
        Bike *b = place(256, 250, 0, 0.02f);
        b->options |= BIKE_OPT_DAB_WHEN_STOPPED;
        run(64);
        const float v[3] = { 0, 0, -c.speed };
        launch(b, v);
        int crashed_at = -1;
        for (int i = 0; i < 256 && crashed_at < 0; i++) {
            tick();
            if (b->crash_timer > 0) crashed_at = i;
        }
        EXPECT_EQ(crashed_at >= 0, c.crash) << "crashed at tick " << crashed_at;
        EXPECT_GT(dBodyGetPosition(b->bodies[BIKE_FRAME])[2], 238.0) << "the wall held";
        int touched = 0;
        for (int32_t i = 0; i < statues.count; i++)
            touched |= grow_item<Statue>(&statues, i)->last_touch_tick > 0;
        EXPECT_TRUE(touched);
    }
}

TEST_F(RideSanity, HardLandingCrashesAtTheThresholds)
{
    // A drop from h lands at sqrt(64 h) ft/s. The rider's speed against the frame peaks
    // near 21 ft/s from 20 ft and 32 ft/s from 40 ft (the four-tick acceleration stays
    // below 1376 ft/s^2 in both): the 31 ft/s rule throws him off from 40 ft only.
    struct Case {
        float height;
        bool crash;
    } cases[] = { { 2.0f, false }, { 20.0f, false }, { 40.0f, true }, { 80.0f, true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        for (Bike *x : bikes) destroy(x);
        bikes.clear();
        Bike *b = place(60, 60, 0, c.height);
        int crashed = 0;
        for (int i = 0; i < 512; i++) {
            tick();
            crashed |= b->crash_timer > 0;
        }
        EXPECT_EQ(crashed != 0, c.crash);
        EXPECT_TRUE(physics_bike_finite(b));
    }
}

// The ground of the random runs: a slope, a ridge and a step course in one.
static float course(float x, float z)
{
    float h = 0.05f * z;
    const float rx = std::fmod(x, 64.0f);
    h += rx < 8 ? 0.25f * rx : rx < 16 ? 0.25f * (16 - rx) : 0.0f;  // ridges
    if (std::fmod(z, 96.0f) > 80.0f) h += 1.0f;                     // steps
    return h;
}

// n bikes under seeded random controls; snapshots of every bike every tick.
static void random_controls(Bike *b)
{
    auto u = [] { return (rng_next() >> 8) * (1.0f / 16777216.0f); };
    if ((rng_next() & 31) == 0) {
        bike_set_throttle(b, u());
        bike_set_steer(b, 2 * u() - 1);
        bike_set_front_brake(b, u() < 0.2f ? u() : 0.0f);
        bike_set_rear_brake(b, u() < 0.2f ? u() : 0.0f);
        bike_set_clutch(b, u() < 0.9f ? 1.0f : 0.0f);
        bike_set_lean(b, 2 * u() - 1);
        bike_set_sit_dab(b, u() < 0.1f ? 1.0f : 0.0f);
        bike_set_back_up(b, u() < 0.05f ? 1.0f : 0.0f);
        bike_shift_gear(b, (int)(rng_next() % 3) - 1);
    }
}

class RideRandom : public RideSanity {
protected:
    std::string stream;
    int resets = 0;
    double top_speed = 0;

    int solver_messages = 0;  // ODE messages logged during the run

    void race(int riders, int ticks, uint32_t seed)
    {
        const int32_t messages0 = physics_ode_messages;
        ground(7, 2.0f, course);
        rng_seed(seed);
        for (int i = 0; i < riders; i++) {
            Bike *b = place(40.0f + 12.0f * (i % 16), 60.0f + 20.0f * (i / 16),
                            (float)(i % 2 ? 0 : M_PI / 8));
            b->options = (uint8_t)(rng_next() & 0xfe);
        }
        physics_race.drop_tick = 0;
        for (int t = 0; t < ticks; t++) {
            for (Bike *b : bikes) random_controls(b);
            std::vector<Bike *> order(bikes);
            physics_collide_bikes(order.data(), (int)order.size());
            resets += physics_world_step(bikes.data(), (int)bikes.size());
            for (Bike *b : bikes) {
                bike_step(b, 1);
                top_speed = std::fmax(top_speed, speed(b));
                uint8_t s[RIDER_STATE_SIZE];
                bike_pack_state(b, s);
                stream.append((const char *)s, sizeof s);
            }
            physics_race.tick++;
        }
        solver_messages = physics_ode_messages - messages0;
    }
};

TEST_F(RideRandom, SameInputsGiveByteIdenticalSnapshotStreams)
{
    race(6, 640, 12345);
    const std::string first = stream;
    for (Bike *b : bikes) destroy(b);
    bikes.clear();
    stream.clear();
    physics_race_reset();
    race(6, 640, 12345);
    ASSERT_EQ(first.size(), stream.size());
    EXPECT_TRUE(first == stream);
    for (Bike *b : bikes) destroy(b);
    bikes.clear();
    stream.clear();
    physics_race_reset();
    race(6, 640, 54321);
    EXPECT_FALSE(first == stream) << "the controls do steer the bikes";
}

TEST_F(RideRandom, FortyBikesUnderRandomControlsStayFiniteAndBounded)
{
    // 20 simulated seconds here; the full 10 minutes is the disabled test below and
    // the benchmark's long run.
    race(40, 20 * 128, 777);
    EXPECT_EQ(resets, 0);
    // The solver reports a failed LCP ("LCP internal error") through ODE's message
    // handler, which the world step routes to the log, and then drops the constraint
    // forces of the bike it failed on.
    EXPECT_EQ(solver_messages, 0) << read_file(log);
    for (Bike *b : bikes) EXPECT_TRUE(physics_bike_finite(b));
    EXPECT_LT(top_speed, 200.0);
}

TEST_F(RideRandom, DISABLED_FortyBikesTenMinutesUnderRandomControls)
{
    const auto start = std::chrono::steady_clock::now();
    race(40, 10 * 60 * 128, 778);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("40 bikes, 10 min: %.1f s wall, top speed %.1f ft/s, %d resets, %d ODE messages\n", seconds,
           top_speed, resets, solver_messages);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(solver_messages, 0);
    for (Bike *b : bikes) EXPECT_TRUE(physics_bike_finite(b));
    EXPECT_LT(top_speed, 200.0);
}

TEST_F(RideSanity, NonFiniteBikeIsResetAfterTheWorldStep)
{
    Bike *b = place(60, 60, 0, 0.02f);
    Bike *ok = place(90, 60, 0, 0.02f);
    dBodySetLinearVel(b->bodies[BIKE_SWINGARM], NAN, 0, 0);
    EXPECT_EQ(physics_world_step(bikes.data(), (int)bikes.size()), 1);
    EXPECT_TRUE(physics_bike_finite(b));
    EXPECT_TRUE(physics_bike_finite(ok));
    const dReal *p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
    EXPECT_NEAR(p[0], 60.0, 1.0);
    EXPECT_EQ(read_file(log).find("non-finite") != std::string::npos, true);
    run(64);
    EXPECT_TRUE(physics_bike_finite(b));
    EXPECT_TRUE(physics_bike_finite(ok));
}

}  // namespace

// Wheel dirt spray on a bike in an ODE world: how many clods each wheel throws per
// tick for roost counts 0 and 250 and an emitter count of 2.3, that roost count 0 and
// a wheel in the air draw nothing, ground spray alternating sides, a wheel standing
// still throwing no NaN clods, the seeded sequence reproducing bit for bit, and the
// order of the random draws pinned against particles worked out by hand.
#include "bike_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "physics/roost.h"
#include "terrain/clod.h"
#include "util/rng.h"

namespace {

int active_clods(void)
{
    int n = 0;
    for (const DirtClod *c = dirt_clod_active; c; c = c->next) n++;
    return n;
}

class RoostTest : public BikeEnv {
protected:
    Bike *bike = nullptr;
    int32_t roost_count = 100;  // the race's particle budget, times 100
    void SetUp() override
    {
        BikeEnv::SetUp();
        memset(ground.roost, 0, sizeof ground.roost);
        bike = bike_create("tcf450(2011)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(bike);
        bike_translate(bike, 500, 12, 500);
        dirt_clods_reset();
        rng_seed(1234);
    }
    void TearDown() override
    {
        dirt_clods_reset();
        if (bike) bike_destroy(bike);
        BikeEnv::TearDown();
    }
    RoostType &emitter(int k, int kind, float count)
    {
        RoostType &e = ground.roost[0][k];
        e.kind = kind;
        e.count = count;
        e.dig = 1;
        e.slip_threshold = 5;
        e.slow_angle = 0.2f, e.fast_angle = 1.2f;
        e.slow_speed = 10, e.fast_speed = 60;
        e.vscale = 1, e.randomize = 2;
        return e;
    }
    // Both wheels on the ground, the tread slipping backward at 20 ft/s while the bike
    // rolls forward at 10 ft/s.
    void wheels_down()
    {
        for (WheelContact *w : { &bike->front_contact, &bike->rear_contact }) {
            const dReal *p = dBodyGetPosition(w->wheel_body);
            w->point[0] = (float)p[0], w->point[1] = (float)p[1] - 1, w->point[2] = (float)p[2];
            w->normal[0] = 0, w->normal[1] = 1, w->normal[2] = 0;
            w->depth = 0.05f;
            w->point_velocity[0] = 0, w->point_velocity[1] = 0, w->point_velocity[2] = 20;
            dBodySetLinearVel(w->wheel_body, 0, 0, -10);
            dBodySetAngularVel(w->wheel_body, -30, 0, 0);
        }
    }
    // Clods thrown by each of `ticks` ticks of roost_emit_bike.
    std::vector<int> per_tick(int ticks)
    {
        std::vector<int> n;
        for (int t = 0; t < ticks; t++) {
            dirt_clods_reset();
            roost_emit_bike(bike, 1, roost_count, t);
            n.push_back(active_clods());
        }
        return n;
    }
};

TEST_F(RoostTest, RoostCountZeroDrawsNothingAndThrowsNothing)
{
    emitter(0, ROOST_DIRT, 5);
    wheels_down();
    rng_seed(99);
    roost_emit_bike(bike, 1, 0, 0);
    EXPECT_EQ(active_clods(), 0);
    const uint32_t next = rng_next();
    rng_seed(99);
    EXPECT_EQ(next, rng_next());  // no random number was taken
}

TEST_F(RoostTest, CountsPerTick)
{
    // Roost count 250 with a generous emitter: each wheel's limit is 2 or 3 (half the
    // ticks each), both wheels alike.
    emitter(0, ROOST_DIRT, 10);
    wheels_down();
    roost_count = 250;
    std::vector<int> n = per_tick(2000);
    int threes = 0;
    for (int c : n) {
        ASSERT_TRUE(c == 4 || c == 6) << c;
        threes += c == 6;
    }
    EXPECT_NEAR(threes / 2000.0, 0.5, 0.05);

    // Emitter count 2.3 under a high limit: 2, or 3 with probability 0.3, per wheel.
    ground.roost[0][0].count = 2.3f;
    roost_count = 1000;
    n = per_tick(2000);
    int sum = 0;
    for (int c : n) {
        ASSERT_TRUE(c >= 4 && c <= 6) << c;
        sum += c;
    }
    EXPECT_NEAR(sum / 4000.0, 2.3, 0.05);
    // ... and never more than the limit: roost count 200 caps each wheel at 2.
    roost_count = 200;
    for (int c : per_tick(200)) EXPECT_EQ(c, 4);
}

TEST_F(RoostTest, NoGroundNoDirt)
{
    emitter(0, ROOST_DIRT, 5);
    wheels_down();
    // The tile type's first emitter is empty: nothing, whatever follows.
    ground.roost[0][0].kind = ROOST_NONE;
    emitter(1, ROOST_DIRT, 5);
    roost_emit_bike(bike, 1, roost_count, 0);
    EXPECT_EQ(active_clods(), 0);
    ground.roost[0][0].kind = ROOST_DIRT;
    // A rider moved from outside is probed: in the air (the ground is at 10, the bike
    // 40 ft above it) the wheels touch nothing and their depth is cleared.
    bike_translate(bike, 0, 40, 0);
    roost_emit_bike(bike, 0, roost_count, 0);
    EXPECT_EQ(active_clods(), 0);
    EXPECT_EQ(bike->front_contact.depth, 0.0f);
    EXPECT_EQ(bike->rear_contact.depth, 0.0f);
    // Put back on the ground the probe finds the contact and the wheels throw.
    bike_translate(bike, 0, -40, 0);
    const dReal *p = dBodyGetPosition(bike->rear_contact.wheel_body);
    bike_translate(
        bike, 0,
        (float)(10 + bike->def.rear_wheel.ring_radius + bike->def.rear_wheel.tube_radius - 0.05 - p[1]), 0);
    dBodySetAngularVel(bike->rear_contact.wheel_body, -40, 0, 0);
    roost_emit_bike(bike, 0, roost_count, 0);
    EXPECT_GT(bike->rear_contact.depth, 0.0f);
    EXPECT_GT(active_clods(), 0);
}

TEST_F(RoostTest, TireRoostStaysWithinTheSpread)
{
    // Spinning against the motion: the angle range comes from the spin (slow 1 rad,
    // fast 2 rad), but the front wheel never throws wider than pi/8 from the contact.
    RoostType &e = emitter(0, ROOST_DIRT, 1);
    e.randomize = 0;
    e.slow_angle = 1.0f, e.fast_angle = 2.0f;
    wheels_down();
    auto widest = [&](WheelContact *w, float spread) {
        double most = 0;
        for (int t = 0; t < 400; t++) {
            dirt_clods_reset();
            roost_emit_wheel(w, 1, 1, spread, 0);
            EXPECT_EQ(active_clods(), 1);
            if (!dirt_clod_active) return most;
            // One particle a tick starts on the turned contact point itself.
            const dReal *c = dBodyGetPosition(w->wheel_body);
            const float *p = dirt_clod_active->position;
            const double a[3] = { p[0] - c[0], p[1] - c[1], p[2] - c[2] };
            const double b[3] = { w->point[0] - c[0], w->point[1] - c[1], w->point[2] - c[2] };
            const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
            const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]),
                         lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
            EXPECT_NEAR(la, lb, 1e-4);  // on the circle about the axle
            most = std::fmax(most, std::acos(std::fmin(dot / (la * lb), 1.0)));
        }
        return most;
    };
    const double front = widest(&bike->front_contact, 0.3926991f);
    EXPECT_LE(front, 0.3926991 + 1e-4);
    EXPECT_GT(front, 0.3);
    const double rear = widest(&bike->rear_contact, 6.2831855f);
    EXPECT_GT(rear, 0.8);
    EXPECT_LE(rear, 2.0 + 1e-4);
}

TEST_F(RoostTest, GroundSprayAlternatesSidesAndSkipsAStandingWheel)
{
    RoostType &e = emitter(0, ROOST_SPLASH, 1);
    e.randomize = 0;
    wheels_down();
    std::vector<float> sides;
    for (int t = 0; t < 8; t++) {
        dirt_clods_reset();
        roost_emit_wheel(&bike->rear_contact, 1, 5, 6.2831855f, t);
        ASSERT_EQ(active_clods(), 1);
        const DirtClod *c = dirt_clod_active;
        // The wheel rolls along -z on flat ground: the spray goes 45 degrees up to +x or -x.
        EXPECT_GT(c->velocity[1], 0.0f);
        EXPECT_NEAR(std::fabs(c->velocity[0]), c->velocity[1], 1e-3 * c->velocity[1] + 1e-6);
        sides.push_back(c->velocity[0]);
    }
    for (size_t k = 1; k < sides.size(); k++) EXPECT_LT(sides[k] * sides[k - 1], 0.0f) << k;

    // Standing still, or moving only along the normal: no path, no clods (and no NaN).
    for (float vy : { 0.0f, 3.0f }) {
        dirt_clods_reset();
        dBodySetLinearVel(bike->rear_contact.wheel_body, 0, vy, 0);
        roost_emit_wheel(&bike->rear_contact, 1, 5, 6.2831855f, 8);
        EXPECT_EQ(active_clods(), 0);
    }
}

TEST_F(RoostTest, SeededSequenceReproduces)
{
    emitter(0, ROOST_DIRT, 2.3f);
    RoostType &s = emitter(1, ROOST_SPLASH, 1.5f);
    (void)s;
    wheels_down();
    auto run = [&]() {
        rng_seed(4242);
        std::vector<float> out;
        for (int t = 0; t < 60; t++) {
            dirt_clods_reset();
            roost_emit_bike(bike, 1, 250, t);
            for (const DirtClod *c = dirt_clod_active; c; c = c->next) {
                out.insert(out.end(), c->position, c->position + 3);
                out.insert(out.end(), c->velocity, c->velocity + 3);
            }
        }
        out.push_back((float)rng_next());
        return out;
    };
    const std::vector<float> a = run(), b = run();
    ASSERT_GT(a.size(), 100u);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    for (float v : a) EXPECT_TRUE(std::isfinite(v));
}

// The first ground-spray particles for the reference seed 5489, worked out from the
// spray's formulas with the draws of std::mt19937 (the same generator): per bike one draw
// for the limit, per emitter one 31-bit draw for the count, then per particle three
// 24-bit jitter draws followed by one 31-bit speed draw. The wheel rolls along -z at
// 10 ft/s on flat ground, so the two spray directions are (-/+7.07, 7.07, 0); offsets are
// from the wheel's contact point. Randomize 2, vscale 1.5, emitter count 2.5.
struct SprayRow {
    int wheel, index;  // wheel 0 front, 1 rear (in emission order); particle
    float offset[3], velocity[3];
};

TEST_F(RoostTest, RandomDrawsComeInTheirOrder)
{
    // The generator is the reference MT19937: its first outputs for seed 5489.
    std::mt19937 reference(5489u);
    rng_seed(5489);
    for (int k = 0; k < 4; k++) ASSERT_EQ(rng_next(), reference()) << k;

    RoostType &e = emitter(0, ROOST_SPLASH, 2.5f);
    e.vscale = 1.5f;
    wheels_down();
    struct Case {
        const char *what;
        int32_t tick, roost_count;  // roost count 0: one wheel, limit 5
        std::vector<SprayRow> rows;
        int draws;  // random numbers taken in all
    };
    const float o = 0.0276214f;  // 7.0710677 x (1/128) / 2
    const Case cases[] = {
        { "rear wheel alone, tick 0",
          0,
          0,
          { { 1, 0, { 0, 0, 0 }, { -2.55504f, 2.98541f, 0.19977f } },
            { 1, 1, { o, o, 0 }, { 2.43463f, 3.06524f, 0.06728f } } },
          9 },
        { "whole bike, roost count 150, tick 1",
          1,
          150,
          { { 0, 0, { 0, 0, 0 }, { 11.02290f, 10.68381f, 0.02426f } },
            { 0, 1, { -o, o, 0 }, { -5.93773f, 6.69385f, 0.70996f } },
            { 1, 0, { 0, 0, 0 }, { 0.87875f, 0.93700f, -0.07713f } },
            { 1, 1, { -o, o, 0 }, { -10.76102f, 8.80671f, -1.13219f } } },
          19 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dirt_clods_reset();
        rng_seed(5489);
        if (c.roost_count)
            roost_emit_bike(bike, 1, c.roost_count, c.tick);
        else
            roost_emit_wheel(&bike->rear_contact, 1, 5, 6.2831855f, c.tick);
        std::vector<const DirtClod *> thrown;  // oldest first
        for (const DirtClod *d = dirt_clod_active; d; d = d->next) thrown.insert(thrown.begin(), d);
        ASSERT_EQ(thrown.size(), c.rows.size());
        for (size_t i = 0; i < thrown.size(); i++) {
            const SprayRow &r = c.rows[i];
            const float *point = r.wheel ? bike->rear_contact.point : bike->front_contact.point;
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(thrown[i]->position[k] - point[k], r.offset[k], 2e-4f) << i << " " << k;
                EXPECT_NEAR(thrown[i]->velocity[k], r.velocity[k], 2e-4f) << i << " " << k;
            }
        }
        // Nothing else was drawn: the next number is the reference's next one.
        std::mt19937 after(5489u);
        after.discard(c.draws);
        EXPECT_EQ(rng_next(), after());
    }
}

}  // namespace

// The rider skeleton on real bikes in an ODE world (no GL): the two-bone solver keeps
// its limb lengths and stops at 95 % of full reach, the foot targets for riding, dab
// and crash, every bone frame orthonormal and right-handed in many poses, the hands on
// the grips and the feet at their targets, the lean-back, and finite results for
// degenerate inputs.
#include "../physics/bike_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/physics_pose.h"
#include "render/draw_bike.h"

namespace {

double dist(const float *a, const float *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

void world_point(dBodyID body, const float *l, float out[3])
{
    dVector3 p;
    dBodyGetRelPointPos(body, l[0], l[1], l[2], p);
    out[0] = (float)p[0], out[1] = (float)p[1], out[2] = (float)p[2];
}

void expect_frame(const float *m, const char *what)
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            const double d = (double)m[3 * i] * m[3 * j] + (double)m[3 * i + 1] * m[3 * j + 1] +
                             (double)m[3 * i + 2] * m[3 * j + 2];
            EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-4) << what << " rows " << i << "," << j;
        }
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    EXPECT_NEAR(det, 1.0, 1e-4) << what << " is right-handed";
}

class RiderPoseTest : public BikeEnv {
protected:
    Bike *bike = nullptr;
    void SetUp() override
    {
        BikeEnv::SetUp();
        bike = bike_create("tcf450(2011)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(bike);
        bike_translate(bike, 100, 12, 100);
    }
    void TearDown() override
    {
        if (bike) bike_destroy(bike);
        BikeEnv::TearDown();
    }
    // Leans the whole bike about its forward axis (positive: toward -x).
    void lean(float angle) { lean_about(angle, 100, 12, 100); }
    void lean_about(float angle, float x, float y, float z)
    {
        bike_translate(bike, -x, -y, -z);
        bike_rotate(bike, 0, 0, 1, angle);
        bike_translate(bike, x, y, z);
    }
};

TEST(DrawIk, KeepsLimbLengthsAndStopsAtNinetyFivePercent)
{
    struct Case {
        float root[3], a, target[3], b, hint[3];
    };
    const Case cases[] = {
        { { 0, 0, 0 }, 1.0f, { 1.5f, 0, 0 }, 1.2f, { 0.5f, 1, 0 } },       // within reach
        { { 1, 2, 3 }, 0.9f, { 1.4f, 1.2f, 2.1f }, 1.15f, { 0, 0, 5 } },   // arm-like, bent
        { { 0, 0, 0 }, 1.0f, { 5, 0, 0 }, 1.0f, { 0, 1, 0 } },             // far out of reach
        { { 0, 0, 0 }, 1.328f, { 0, -3.029f, 0 }, 1.701f, { 0, 0, -2 } },  // exactly full stretch
    };
    for (const Case &c : cases) {
        float joint[3] = { c.hint[0], c.hint[1], c.hint[2] };
        draw_ik_two_bone(c.root, c.a, c.target, c.b, joint);
        EXPECT_NEAR(dist(c.root, joint), c.a, 1e-4);
        const double D = dist(c.root, c.target);
        double u[3], end[3];
        for (int k = 0; k < 3; k++) u[k] = (c.target[k] - c.root[k]) / D;
        const double reach = std::fmin(D, 0.95 * (c.a + c.b));
        for (int k = 0; k < 3; k++) end[k] = c.root[k] + u[k] * reach;
        const float endf[3] = { (float)end[0], (float)end[1], (float)end[2] };
        // The lower bone ends at the target, or at 95 % stretch along the line to it.
        EXPECT_NEAR(dist(joint, endf), c.b, 1e-4);
        // The joint bends toward the hint's side of the line.
        double pj[3], ph[3], dj = 0, dh = 0, side = 0;
        for (int k = 0; k < 3; k++) pj[k] = joint[k] - c.root[k], ph[k] = c.hint[k] - c.root[k];
        for (int k = 0; k < 3; k++) dj += pj[k] * u[k], dh += ph[k] * u[k];
        for (int k = 0; k < 3; k++) side += (pj[k] - dj * u[k]) * (ph[k] - dh * u[k]);
        EXPECT_GT(side, 0.0);
    }
}

TEST(DrawIk, DegenerateTargetsStayFinite)
{
    const float root[3] = { 1, 1, 1 };
    const float on_root[3] = { 1, 1, 1 }, close[3] = { 1.01f, 1, 1 };
    for (const float *target : { on_root, close }) {
        float joint[3] = { 1, 1, 1 };  // hint on the root as well
        draw_ik_two_bone(root, 1.0f, target, 1.5f, joint);
        for (float v : joint) EXPECT_TRUE(std::isfinite(v));
        float joint2[3] = { 3, 1, 1 };  // hint on the line
        draw_ik_two_bone(root, 1.0f, close, 1.5f, joint2);
        for (float v : joint2) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST_F(RiderPoseTest, FootTargetsForRidingDabAndCrash)
{
    const BikeDef *d = &bike->def;
    float pegL[3], pegR[3];
    world_point(bike->bodies[BIKE_FRAME], d->pegs[0], pegL);
    world_point(bike->bodies[BIKE_FRAME], d->pegs[1], pegR);
    float L[3], R[3], wl = -1, wr = -1;
    physics_pose_rider_foot_targets(bike, L, &wl, R, &wr);
    EXPECT_LT(dist(L, pegL), 1e-5);
    EXPECT_LT(dist(R, pegR), 1e-5);
    EXPECT_EQ(wl, 0.0f);
    EXPECT_EQ(wr, 0.0f);

    // Dab: |lean| < 0.1 both feet down, >= 0.1 the left only, <= -0.1 the right only.
    struct DabCase {
        float lean;
        bool left, right;
    };
    const DabCase dabs[] = { { 0.0f, true, true },
                             { 0.05f, true, true },
                             { -0.05f, true, true },
                             { 0.2f, true, false },
                             { -0.2f, false, true } };
    bike->dab_blend = 1.0f;
    for (const DabCase &c : dabs) {
        bike_reset(bike);
        bike_translate(bike, 100, 12, 100);
        bike->dab_blend = 1.0f;
        lean(c.lean);
        physics_pose_rider_foot_targets(bike, L, &wl, R, &wr);
        EXPECT_EQ(wl, c.left ? 1.0f : 0.0f) << "lean " << c.lean;
        EXPECT_EQ(wr, c.right ? 1.0f : 0.0f) << "lean " << c.lean;
        // A foot that goes down stands 0.125 ft above the ground (height 10).
        if (c.left) {
            EXPECT_NEAR(L[1], 10.125f, 1e-4);
        }
        if (c.right) {
            EXPECT_NEAR(R[1], 10.125f, 1e-4);
        }
    }

    // Crash: from 128 ticks on the feet are at the foot particles with weight 1; the
    // dab step is skipped then.
    bike_reset(bike);
    bike_translate(bike, 100, 12, 100);
    bike->dab_blend = 1.0f;
    const float fl[3] = { 95, 10.5f, 101 }, fr[3] = { 104, 10.5f, 99 };
    memcpy(bike->feet[0].position, fl, sizeof fl);
    memcpy(bike->feet[1].position, fr, sizeof fr);
    for (int32_t t : { 128, 200 }) {
        bike->crash_timer = t;
        physics_pose_rider_foot_targets(bike, L, &wl, R, &wr);
        EXPECT_LT(dist(L, fl), 1e-5) << t;
        EXPECT_LT(dist(R, fr), 1e-5) << t;
        EXPECT_EQ(wl, 1.0f);
        EXPECT_EQ(wr, 1.0f);
    }
    // Early in a crash the feet are on their way: between the moved pegs and the particles.
    bike->crash_timer = 64;
    physics_pose_rider_foot_targets(bike, L, &wl, R, &wr);
    EXPECT_EQ(wl, 1.0f);
    EXPECT_GT(dist(L, fl), 0.5);
    EXPECT_GT(dist(L, pegL), 0.5);
}

TEST_F(RiderPoseTest, BoneFramesAreRotationsAndLimbsReachTheirTargets)
{
    const BikeDef *d = &bike->def;
    struct Pose {
        float lean, dab;
        int32_t crash;
        float turn;  // steering body turned about its own y
    };
    const Pose poses[] = { { 0, 0, 0, 0 },     { 0.5f, 0, 0, 0 },   { -0.7f, 1, 0, 0 },
                           { 0.05f, 1, 0, 0 }, { 0.3f, 0, 200, 0 }, { 0, 0, 0, 0.4f } };
    for (const Pose &p : poses) {
        bike_reset(bike);
        bike_translate(bike, 100, 12, 100);
        if (p.turn != 0) {
            dMatrix3 R;
            dRFromAxisAndAngle(R, 0, 1, 0, p.turn);
            dBodySetRotation(bike->bodies[BIKE_FORK_UPPER], R);
        }
        lean(p.lean);
        bike->dab_blend = p.dab;
        bike->crash_timer = p.crash;
        const float fl[3] = { 97, 10.5f, 102 }, fr[3] = { 103, 10.4f, 98 };
        memcpy(bike->feet[0].position, fl, sizeof fl);
        memcpy(bike->feet[1].position, fr, sizeof fr);
        RiderSkeleton s;
        draw_rider_skeleton(bike, &s);
        EXPECT_EQ(s.pivots, d->skin_rest_points);
        for (int k = 0; k < RIDER_BONES; k++) {
            for (float v : s.offsets[k]) ASSERT_TRUE(std::isfinite(v));
            expect_frame(s.matrices[k], "bone");
        }
        // Upper arms run shoulder to elbow, forearms elbow to the grips; thighs hip to
        // knee, shins knee to the foot targets (when in reach).
        float GL[3], GR[3];
        world_point(bike->bodies[BIKE_FORK_UPPER], d->grips[0], GL);
        world_point(bike->bodies[BIKE_FORK_UPPER], d->grips[1], GR);
        EXPECT_NEAR(dist(s.offsets[2], s.offsets[0]), d->upper_arm, 1e-4);
        EXPECT_NEAR(dist(s.offsets[3], s.offsets[1]), d->upper_arm, 1e-4);
        EXPECT_NEAR(dist(s.offsets[6], s.offsets[4]), d->thigh, 1e-4);
        EXPECT_NEAR(dist(s.offsets[7], s.offsets[5]), d->thigh, 1e-4);
        if (dist(s.offsets[2], GL) < 0.95 * (d->upper_arm + d->forearm)) {
            EXPECT_NEAR(dist(s.offsets[0], GL), d->forearm, 1e-3);
        }
        if (dist(s.offsets[3], GR) < 0.95 * (d->upper_arm + d->forearm)) {
            EXPECT_NEAR(dist(s.offsets[1], GR), d->forearm, 1e-3);
        }
        // The limb axis of each arm bone points along the bone (row 0), of each leg bone
        // along its length (row 1).
        for (int side = 0; side < 2; side++) {
            const float *S = s.offsets[2 + side], *E = s.offsets[side];
            const double l = dist(S, E);
            const double sgn = side == 0 ? 1 : -1;  // left: shoulder - elbow
            for (int k = 0; k < 3; k++) EXPECT_NEAR(s.matrices[2 + side][k], sgn * (S[k] - E[k]) / l, 1e-4);
            const float *H = s.offsets[6 + side], *K = s.offsets[4 + side];
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(s.matrices[6 + side][3 + k], (H[k] - K[k]) / dist(H, K), 1e-4);
        }
        float hp[3], hr[9];
        draw_rider_head_pose(bike, hp, hr);
        expect_frame(hr, "head");
    }
}

TEST_F(RiderPoseTest, LimbsFollowTheLean)
{
    RiderSkeleton upright, leaning;
    draw_rider_skeleton(bike, &upright);
    lean(0.4f);
    draw_rider_skeleton(bike, &leaning);
    // Leaning toward -x about the frame: the hands and knees swing toward -x and the
    // right side rises above the left.
    for (int k : { 0, 1, 4, 5 }) EXPECT_LT(leaning.offsets[k][0], upright.offsets[k][0] - 0.1f) << k;
    EXPECT_GT(leaning.offsets[5][1] - leaning.offsets[4][1], 0.2f);
    EXPECT_NEAR(upright.offsets[5][1] - upright.offsets[4][1], 0.0f, 1e-3);
}

TEST_F(RiderPoseTest, LeanBackAppliesOnlyWhenTheShouldersComeNearTheBar)
{
    const BikeDef *d = &bike->def;
    dBodyID rider = bike->bodies[BIKE_RIDER];
    const dReal *p0 = dBodyGetPosition(rider);
    const double start[3] = { p0[0], p0[1], p0[2] };
    auto shoulder_and_bar = [&](float a[3], float b[3]) {
        const float sp[3] = { 0, d->shoulders[0][1], d->shoulders[0][2] },
                    g[3] = { 0, d->grips[0][1], d->grips[0][2] };
        world_point(rider, sp, a);
        world_point(bike->bodies[BIKE_FORK_UPPER], g, b);
    };
    auto gap = [&]() {
        float a[3], b[3];
        shoulder_and_bar(a, b);
        return dist(a, b);
    };
    // Slides the rider body along the line from its shoulder centre to the bar centre
    // until the two are `want` apart.
    auto place = [&](double want) {
        dBodySetPosition(rider, start[0], start[1], start[2]);
        float a[3], b[3];
        shoulder_and_bar(a, b);
        const double g = dist(a, b), t = g - want;
        dBodySetPosition(rider, start[0] + (b[0] - a[0]) / g * t, start[1] + (b[1] - a[1]) / g * t,
                         start[2] + (b[2] - a[2]) / g * t);
    };
    struct Case {
        double gap;
        float lean;
    };
    for (const Case &c : { Case{ 1.3, 0.0f }, Case{ 0.8, 0.45f }, Case{ 0.2, 1.0f } }) {
        place(c.gap);
        ASSERT_NEAR(gap(), c.gap, 1e-4);
        RiderPose r;
        draw_rider_pose(bike, &r);
        EXPECT_NEAR(r.lean, c.lean, 1e-3) << c.gap;
        float HL[3];
        world_point(rider, d->hips[0], HL);
        // The left hip stays where it was.
        double h[3];
        for (int k = 0; k < 3; k++)
            h[k] = r.position[k] + r.rotation[4 * k] * d->hips[0][0] + r.rotation[4 * k + 1] * d->hips[0][1] +
                   r.rotation[4 * k + 2] * d->hips[0][2];
        for (int k = 0; k < 3; k++) EXPECT_NEAR(h[k], HL[k], 1e-4);
        // The leaned up axis tilts toward the rear (+z) as the lean grows.
        if (c.lean > 0) {
            EXPECT_GT(r.rotation[9], dBodyGetRotation(rider)[9] + 0.05 * c.lean);
        } else {
            EXPECT_EQ(r.rotation[9], dBodyGetRotation(rider)[9]);
        }
    }
}

TEST_F(RiderPoseTest, HeadPoseIsFiniteForAnyMotion)
{
    const float velocities[][3] = { { 0, 0, 0 }, { 0, 0, -40 }, { 0, 0, 40 }, { 0, 500, 0 }, { 30, 0, 0 } };
    for (const auto &v : velocities) {
        dBodySetLinearVel(bike->bodies[BIKE_RIDER], v[0], v[1], v[2]);
        float p[3], r[9];
        draw_rider_head_pose(bike, p, r);
        for (float x : r) ASSERT_TRUE(std::isfinite(x));
        expect_frame(r, "head");
    }
    // Riding forward (-z) the head looks ahead: its rear axis (third column) points back.
    dBodySetLinearVel(bike->bodies[BIKE_RIDER], 0, 0, -40);
    float p[3], r[9];
    draw_rider_head_pose(bike, p, r);
    EXPECT_GT(r[8], 0.3f);
}

}  // namespace

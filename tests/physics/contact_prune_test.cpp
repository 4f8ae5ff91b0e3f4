// The early outs of the contact tests give the answers of the full tests: a shape pair
// against every pair of its spheres, a sphere just touching uneven ground, and the
// bike-pair list against the pairs one by one.
#include <gtest/gtest.h>

#include "ride_fixture.h"
#include "util/rng.h"

namespace {

class ContactPrune : public RideEnv {};

// A rotation about a unit axis, row-major.
void axis_rotation(float out[9], float x, float y, float z, float angle)
{
    const float l = std::sqrt(x * x + y * y + z * z);
    x /= l, y /= l, z /= l;
    const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const float m[9] = { t * x * x + c,     t * x * y - s * z, t * x * z + s * y,
                         t * x * y + s * z, t * y * y + c,     t * y * z - s * x,
                         t * x * z - s * y, t * y * z + s * x, t * z * z + c };
    memcpy(out, m, sizeof m);
}

TEST_F(ContactPrune, ShapePairMatchesEverySpherePair)
{
    // Spread-out sets, so that the pair bound often meets while most spheres are apart.
    CollisionShape *a = ride_shape_make({ { 0, 0, 0, 0.3f, 0.5f, 1000, 100 },
                                          { 1.5f, 0.2f, 0, 0.4f, 0.5f, 1000, 100 },
                                          { -1.2f, 0.5f, 0.7f, 0.25f, 0.5f, 1000, 100 },
                                          { 0, -0.9f, -1.4f, 0.5f, 0.5f, 1000, 100 } });
    CollisionShape *b = ride_shape_make({ { 0.3f, 0, 0, 0.6f, 0.5f, 1000, 100 },
                                          { 0, 1.1f, 0.4f, 0.2f, 0.5f, 1000, 100 },
                                          { -0.8f, -0.6f, 1.0f, 0.35f, 0.5f, 1000, 100 } });
    rng_seed(7);
    auto unit = [] { return (float)(rng_next() % 100000) / 100000.0f; };
    int met = 0, touched = 0;
    for (int k = 0; k < 4000; k++) {
        float ra[9], rb[9];
        axis_rotation(ra, unit() - 0.5f, unit() - 0.5f, unit() - 0.5f, 6.2832f * unit());
        axis_rotation(rb, unit() - 0.5f, unit() - 0.5f, unit() - 0.5f, 6.2832f * unit());
        // Far from the origin (world coordinates round), at up to the sum of the bounds.
        const float pa[3] = { 1500.0f, 80.0f, 900.0f };
        const float reach = shape_get_radius(a) + shape_get_radius(b);
        const float dist = reach * (0.3f + 0.75f * unit());
        float dir[3] = { unit() - 0.5f, unit() - 0.5f, unit() - 0.5f };
        const float dl = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        const float pb[3] = { pa[0] + dist * dir[0] / dl, pa[1] + dist * dir[1] / dl,
                              pa[2] + dist * dir[2] / dl };
        const int got = contact_shape_shape(a, nullptr, pa, ra, b, nullptr, pb, rb, CONTACT_TEST);
        int want = 0;
        const float D[3] = { pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2] };
        if (D[0] * D[0] + D[1] * D[1] + D[2] * D[2] < reach * reach) {
            met++;
            for (int32_t i = 0; i < a->count; i++)  // both copies now stand at their poses
                for (int32_t j = 0; j < b->count; j++)
                    want |= contact_sphere_sphere(&a->spheres[i], nullptr, &b->spheres[j], nullptr,
                                                  CONTACT_TEST, nullptr);
        }
        touched += want;
        ASSERT_EQ(got, want) << "case " << k;
    }
    EXPECT_GT(met, 1000);  // the cases reach the sphere tests, with both answers
    EXPECT_GT(touched, 200);
    EXPECT_LT(touched, met - 200);
    ride_shape_free(a);
    ride_shape_free(b);
}

TEST_F(ContactPrune, SphereJustTouchingUnevenGround)
{
    // Bumps of 0.7 ft on 2 ft cells: a sphere lowered onto them first touches at the
    // bump under it, found however close to the corner heights its lowest point is.
    ground(6, 2.0f, [](float x, float z) { return 0.7f * std::sin(0.9f * x) * std::cos(0.7f * z) + 40.0f; });
    const float spots[][2] = { { 41.0f, 37.0f }, { 60.3f, 22.9f }, { 30.0f, 30.0f } };
    for (const auto &s : spots) {
        const float r = 0.4f;
        float top = -1, p[3], n[3], d;
        // From above: the highest centre with contact, then a millimetre above it none.
        for (float y = 43.0f; y > 38.0f; y -= 0.001f) {
            const float c[3] = { s[0], y, s[1] };
            if (contact_sphere_terrain_probe(&land, c, r, p, n, &d)) {
                top = y;
                break;
            }
        }
        ASSERT_GT(top, 0.0f) << s[0];
        EXPECT_LT(d, 0.002f);
        EXPECT_GT(d, 0.0f);
        const float c[3] = { s[0], top - 0.05f, s[1] };
        ASSERT_EQ(contact_sphere_terrain_probe(&land, c, r, p, n, &d), 1);
        EXPECT_GT(d, 0.03f);  // 5 cm lower: the depth along the slope's normal
        EXPECT_LT(d, 0.052f);
    }
}

TEST_F(ContactPrune, PairListMatchesPairsOneByOne)
{
    // A chain: A's front wheel into B's rear, B's front into C's rear (B's second pair in
    // the tick exchanges penalty forces), and D alone. The list leaves the same joints,
    // forces and knocks as the pairs made one at a time in the same order.
    write_shapes();
    auto run = [&](bool list) {
        for (Bike *b : bikes) destroy(b);
        bikes.clear();
        dJointGroupEmpty(bike_contact_group);
        Bike *all[4] = { place(200, 200, 0, 0.3f), place(200, 193.21f, 0, 0.3f), place(200, 186.42f, 0, 0.3f),
                         place(260, 260, 0, 0.3f) };
        const float v[4][3] = { { 0, 0, -15 }, { 0, 0, -8 }, { 0, 0, -3 }, { 0, 0, -5 } };
        for (int i = 0; i < 4; i++) launch(all[i], v[i]);
        if (list)
            contact_bike_pairs(all, 4);
        else
            for (int i = 0; i < 4; i++)
                for (int j = i + 1; j < 4; j++) contact_bike_pair(all[i], all[j], 0);
        std::vector<double> out;
        for (Bike *b : all) {
            for (dBodyID body : b->bodies) {
                out.push_back(dBodyGetNumJoints(body));
                for (int k = 0; k < 3; k++) out.push_back(dBodyGetForce(body)[k]);
            }
            out.push_back(b->knock);
            out.push_back(b->last_pair_tick == physics_race.tick);
        }
        return out;
    };
    const std::vector<double> one = run(false), listed = run(true);
    EXPECT_EQ(one, listed);
    const size_t per_bike = one.size() / 4;
    EXPECT_EQ(one[per_bike - 2], 256.0);    // A knocked into B
    EXPECT_EQ(one[2 * per_bike - 1], 1.0);  // B paired
    EXPECT_EQ(one[4 * per_bike - 1], 0.0);  // D touched nobody
    dJointGroupEmpty(bike_contact_group);
}

}  // namespace

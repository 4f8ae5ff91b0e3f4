// The dirt-clod pool: the discrete flight, landing, the pool limit and erosion.
#include "util/con.h"
#include "settings/settings.h"
#include "terrain/clod.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// At namespace scope because the get and set hooks are captureless lambdas and could not reach a
// member of the fixture.
std::map<int32_t, ClodBillboard> s_boards;  // the pretend track billboards

// Puts a flat 17 by 17 ground, every height 1, behind the global terrain and a map behind the
// billboard hooks. A test can then read what the clod code did to either one. Erosion starts off,
// so only the tests that turn it on can see the ground change.
class Clods : public ::testing::Test {
protected:
    Terrain *saved = nullptr;
    Terrain *t = nullptr;
    std::vector<float> heights;
    RoostType roost = {};

    void SetUp() override
    {
        saved = terrain;
        t = new Terrain();
        terrain_reset(t);
        heights.assign(17 * 17, 1.0f);
        t->grid_size = 17;
        t->spacing = 4;
        t->heights = heights.data();
        terrain = t;
        run_options.erosion = 0;
        s_boards.clear();
        // Clod i gets billboard i, so a test finds the first clod's billboard at s_boards[0].
        for (int32_t i = 0; i < DIRT_CLOD_COUNT; i++) {
            dirt_clods[i].billboard = i;
            s_boards[i] = ClodBillboard{ { 0, 0, 0 }, 1, 5, 0, 0, 0, 0 };
        }
        dirt_clod_billboards.get = [](int32_t i, ClodBillboard *out) {
            auto it = s_boards.find(i);
            // An index without a billboard returns 0 and leaves *out untouched.
            if (it == s_boards.end()) return 0;
            *out = it->second;
            return 1;
        };
        dirt_clod_billboards.set = [](int32_t i, const ClodBillboard *in) { s_boards[i] = *in; };
        // Has to follow the hooks and the billboard numbers, since it hides the billboards through
        // them.
        dirt_clods_reset();
        roost.size = 0.25f;
        roost.grow = 4;
        roost.drag = 0.5f;
        roost.texture = 33;
        roost.r = 250;
        roost.g = 10;
        roost.b = 128;
        roost.a = 255;
        roost.fade_r = 3;
        roost.fade_g = -4;
        roost.fade_a = -2;
    }
    void TearDown() override
    {
        // With the hooks gone first, the reset below no longer writes to s_boards.
        dirt_clod_billboards = DirtClodBillboards{};
        dirt_clods_reset();
        // The global must stop pointing at t before t is deleted.
        terrain = saved;
        delete t;
        run_options.erosion = 0;
    }
};

// Calls no reset of its own: it checks the state that the one in SetUp left.
TEST_F(Clods, ResetHidesEveryBillboardAndFreesInOrder)
{
    EXPECT_EQ(s_boards[0].texture, 0u);
    EXPECT_EQ(s_boards[1999].texture, 0u);
    EXPECT_EQ(dirt_clod_free, &dirt_clods[0]);
    EXPECT_EQ(dirt_clods[0].next, &dirt_clods[1]);
    EXPECT_EQ(dirt_clods[DIRT_CLOD_COUNT - 1].next, nullptr);
    EXPECT_EQ(dirt_clod_active, nullptr);
}

TEST_F(Clods, FlightFollowsTheDiscreteStepsAndLands)
{
    const float p0[3] = { 30, 2, 30 }, v0[3] = { 8, 20, -4 };
    ASSERT_EQ(dirt_clod_spawn(p0, v0, 0.1f, &roost, 0), 1);
    const DirtClod *c = dirt_clod_active;
    ASSERT_EQ(c, &dirt_clods[0]);
    // The amount is kept in a byte where 0.25 is full: 0.25 * 1020 = 255, so 0.1 becomes 102.
    EXPECT_EQ(c->amount, (uint8_t)(0.1f * 1020.0f));
    EXPECT_EQ(s_boards[0].texture, 33u);
    EXPECT_EQ(s_boards[0].size, 0.25f);
    EXPECT_EQ(s_boards[0].r, 250);

    // The same update by hand: position, then drag, then gravity, in float.
    float p[3] = { 30, 2, 30 }, v[3] = { 8, 20, -4 }, size = 0.25f;
    int r = 250, g = 10, a = 255;
    // 1/128 of a second, so gravity takes 32 / 128 = 0.25 off the vertical speed at each step.
    const float dt = 0.0078125f;
    int ticks = 0;
    for (;;) {
        // The order matters because the results are compared exactly. Position moves by the old
        // velocity: the first step gives y = 2 + 20 / 128 = 2.15625, and only then does the speed
        // fall from 20 to 19.921875 by drag and to 19.671875 by gravity.
        for (int k = 0; k < 3; k++) p[k] += v[k] * dt;
        for (int k = 0; k < 3; k++) v[k] -= v[k] * (dt * 0.5f);
        v[1] -= 32 * dt;
        size += dt * 4;
        // Colours stop at the ends of a byte instead of wrapping: red goes 250, 253, 255 and green
        // 10, 6, 2, 0.
        r = std::min(255, r + 3);
        g = std::max(0, g - 4);
        a = std::max(0, a - 2);
        dirt_clods_step(0);
        ticks++;
        // Leaves before the comparisons, as the step that lands the clod has already taken it off
        // the active list.
        if (v[1] < 0 && p[1] < 1.0f) break;
        ASSERT_EQ(dirt_clod_active, c) << "tick " << ticks;
        ASSERT_EQ(c->position[0], p[0]);
        ASSERT_EQ(c->position[1], p[1]);
        ASSERT_EQ(c->velocity[1], v[1]);
        ASSERT_EQ(s_boards[0].position[2], p[2]);
        ASSERT_EQ(s_boards[0].size, size);
        ASSERT_EQ(s_boards[0].r, r);
        ASSERT_EQ(s_boards[0].g, g);
        ASSERT_EQ(s_boards[0].a, a);
        ASSERT_LT(ticks, 10000);
    }
    // Below the ground while falling: hidden, back on the free list, ground unchanged.
    EXPECT_GT(ticks, 100);
    EXPECT_EQ(dirt_clod_active, nullptr);
    EXPECT_EQ(dirt_clod_free, &dirt_clods[0]);
    EXPECT_EQ(s_boards[0].texture, 0u);
    EXPECT_EQ(heights, std::vector<float>(17 * 17, 1.0f));
    EXPECT_EQ(t->modified, 0);
}

TEST_F(Clods, PoolHoldsTwoThousand)
{
    const float p[3] = { 30, 50, 30 }, v[3] = { 0, 1, 0 };
    for (int i = 0; i < DIRT_CLOD_COUNT; i++) ASSERT_EQ(dirt_clod_spawn(p, v, 0.5f, &roost, 0), 1);
    // Turned on only after the pool is full, so the 2000 accepted clods leave the heights at 1 and
    // any change would come from the refused one.
    run_options.erosion = 1;  // the refused clod must not dig either
    EXPECT_EQ(dirt_clod_spawn(p, v, 0.5f, &roost, 0), 0);
    EXPECT_EQ(heights, std::vector<float>(17 * 17, 1.0f));
    EXPECT_EQ(dirt_clod_active->amount, 255);  // 0.5 clamps to 0.25
    int active = 0;
    // Walking the list shows that the refused spawn neither lost nor added a link.
    for (DirtClod *c = dirt_clod_active; c; c = c->next) active++;
    EXPECT_EQ(active, DIRT_CLOD_COUNT);
}

TEST_F(Clods, ErosionDigsAtSpawnAndPilesAtLanding)
{
    run_options.erosion = 1;
    const float p[3] = { 30, 1.5f, 30 }, v[3] = { 0, -1, 0 };
    // The sum of all heights stands for the amount of soil: spawning a clod of 0.25 lowers it by
    // 0.25, and landing brings it back.
    double before = 0;
    for (float h : heights) before += h;
    ASSERT_EQ(dirt_clod_spawn(p, v, 0.25f, &roost, 0), 1);
    double after = 0;
    for (float h : heights) after += h;
    EXPECT_NEAR(after - before, -0.25, 1e-5);
    EXPECT_EQ(t->modified, 1);
    // The clod starts half a foot above the ground and already falling, so it lands within some
    // twenty steps; 200 only bounds the loop.
    for (int i = 0; i < 200 && dirt_clod_active; i++) dirt_clods_step(0);
    EXPECT_EQ(dirt_clod_active, nullptr);
    after = 0;
    for (float h : heights) after += h;
    EXPECT_NEAR(after - before, 0.0, 1e-5);

    // A negative amount carries nothing and digs nothing.
    const std::vector<float> prev = heights;
    // Erosion is still on here. The spawn succeeds all the same, with the amount held at 0.
    ASSERT_EQ(dirt_clod_spawn(p, v, -1.0f, &roost, 0), 1);
    EXPECT_EQ(dirt_clod_active->amount, 0);
    EXPECT_EQ(heights, prev);
}

}  // namespace

// Height, normal and slope queries, deformation and the shading tint on hand-made grids.
#include "terrain/ground.h"
#include "terrain/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A grid of N x N vertices owned by the test, installed as the global terrain.
class Ground : public ::testing::Test {
protected:
    Terrain *saved = nullptr;
    Terrain *t = nullptr;
    std::vector<float> heights;
    std::vector<uint8_t> shade;

    void make(int n, float spacing, float (*f)(int, int))
    {
        t->grid_size = n;
        t->spacing = spacing;
        t->world_size = (float)(n - 1) * spacing;
        heights.assign((size_t)n * n, 0);
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) heights[j * n + i] = f(i, j);
        t->heights = heights.data();
        t->min_height = -1000;
        t->max_height = 1000;
        shade.assign((size_t)n * n * 3, 128);
        t->shading = shade.data();
    }
    void SetUp() override
    {
        saved = terrain;
        t = new Terrain();
        terrain_reset(t);
        terrain = t;
    }
    void TearDown() override
    {
        terrain = saved;
        terrain_hooks = TerrainHooks{};
        delete t;
    }
};

TEST_F(Ground, HeightReproducesAPlaneExactlyInEveryCell)
{
    // Heights and query points are dyadic, so every step is exact in float.
    make(9, 2.0f, [](int i, int j) { return 0.5f * i - 0.25f * j + 3.0f; });
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++)
            for (float fx : { 0.0f, 0.125f, 0.5f, 0.75f, 0.96875f })
                for (float fz : { 0.0f, 0.25f, 0.5f, 0.875f }) {
                    const float x = (i + fx) * 2.0f, z = (j + fz) * 2.0f;
                    ASSERT_EQ(terrain_height_at(t, x, z), 0.5f * (i + fx) - 0.25f * (j + fz) + 3.0f)
                        << i << " " << j << " " << fx << " " << fz;
                }
}

TEST_F(Ground, DiagonalFollowsCellParity)
{
    // A single raised vertex (1, 1): the cells around it are split so that the height
    // at the same relative point shows which corners were used.
    make(4, 1.0f, [](int i, int j) { return (i == 1 && j == 1) ? 8.0f : 0.0f; });
    // Even cell (0, 0), point (0.75, 0.25): vertices (1,0), (0,0), (1,1) → 8 x 0.25.
    EXPECT_EQ(terrain_height_at(t, 0.75f, 0.25f), 2.0f);
    // Odd cell (1, 0), point (1.75, 0.25): vertices (1,0), (2,0), (1,1); (1,1) weighs fz.
    EXPECT_EQ(terrain_height_at(t, 1.75f, 0.25f), 8.0f * 0.25f);
    // Odd cell (0, 1), point (0.25, 1.25): vertices (0,1), (1,1), (0,2).
    EXPECT_EQ(terrain_height_at(t, 0.25f, 1.25f), 8.0f * 0.25f);
    // Even cell (0, 0) at (0.25, 0.75): the upper triangle with (0,1), (1,1), (0,0).
    EXPECT_EQ(terrain_height_at(t, 0.25f, 0.75f), 2.0f);
    // Odd cell (1, 0) at (1.25, 0.25) lies in the triangle (1,0), (2,0), (1,1).
    EXPECT_EQ(terrain_height_at(t, 1.25f, 0.25f), 2.0f);
    // On the shared diagonal both triangles give the interpolation along it; just off
    // it, on either side, they meet it continuously.
    make(4, 1.0f, [](int i, int j) { return (float)(i * i * i + 3 * j); });
    for (float s : { 0.25f, 0.5f, 0.75f }) {
        EXPECT_FLOAT_EQ(terrain_height_at(t, s, s), s * 4);                        // even cell
        EXPECT_FLOAT_EQ(terrain_height_at(t, 1 + s, 1 - s), (1 - s) * 4 + s * 8);  // odd cell
        for (float e : { 1e-4f, -1e-4f })
            EXPECT_NEAR(terrain_height_at(t, 1 + s + e, 1 - s + e), (1 - s) * 4 + s * 8, 2e-3);
    }
}

TEST_F(Ground, OutsideTheGridAnswersTheClampedEdge)
{
    make(5, 2.0f, [](int i, int j) { return (float)(i + 10 * j); });
    EXPECT_EQ(terrain_height_at(t, -5.0f, 3.0f), terrain_height_at(t, 0.0f, 3.0f));
    EXPECT_EQ(terrain_height_at(t, 100.0f, 3.0f), terrain_height_at(t, 8.0f, 3.0f));
    EXPECT_EQ(terrain_height_at(t, 100.0f, 100.0f), 44.0f);
    EXPECT_EQ(terrain_height_at(t, -1e30f, -1e30f), 0.0f);
    EXPECT_EQ(terrain_height_at(t, NAN, 4.0f), terrain_height_at(t, 0.0f, 4.0f));
    // Between the last vertex and beyond: no extrapolation.
    EXPECT_EQ(terrain_height_at(t, 9.0f, 0.0f), 4.0f);
}

TEST_F(Ground, NormalIsTheTriangleCrossProductPointingUp)
{
    make(5, 2.0f, [](int, int) { return 7.0f; });
    float nrm[3];
    terrain_normal_at(t, 3.3f, 1.1f, nrm);
    EXPECT_EQ(nrm[0], 0.0f);
    EXPECT_EQ(nrm[1], 4.0f);
    EXPECT_EQ(nrm[2], 0.0f);
    // A plane h = 0.5 x + 0.25 z (world units): normal ∝ (-0.5, 1, -0.25) in every cell.
    make(5, 2.0f, [](int i, int j) { return 0.5f * 2 * i + 0.25f * 2 * j; });
    for (float x : { 0.5f, 1.5f, 2.5f, 3.9f, 5.0f })
        for (float z : { 0.5f, 1.9f, 3.1f, 6.5f }) {
            terrain_normal_at(t, x, z, nrm);
            EXPECT_FLOAT_EQ(nrm[1], 4.0f);
            EXPECT_FLOAT_EQ(nrm[0], -0.5f * 4.0f);
            EXPECT_FLOAT_EQ(nrm[2], -0.25f * 4.0f);
        }
}

TEST_F(Ground, SlopeOrientation)
{
    make(9, 1.0f, [](int i, int) { return 0.5f * i; });  // rises along +x
    float m[9];
    terrain_slope_orientation(m, 3, 3, 3.25f);
    for (int k = 0; k < 9; k++) EXPECT_EQ(m[k], k % 4 == 0 ? 1.0f : 0.0f);
    // Upright on the slope, turned by -90 degrees: X = (0, 0, 1), up = y.
    terrain_slope_orientation(m, 3, 3, -6.2831855f - 1.5707964f);
    EXPECT_NEAR(m[1 * 3 + 1], 1.0f, 1e-6);
    EXPECT_NEAR(m[2 * 3 + 0], 1.0f, 1e-6);
    // Heading 0 on the slope: up is the slope normal, X the heading projected onto it.
    terrain_slope_orientation(m, 3, 3, 0.0f);
    const float len = sqrtf(1.25f);
    EXPECT_NEAR(m[0 * 3 + 1], -0.5f / len, 1e-6);  // up.x
    EXPECT_NEAR(m[1 * 3 + 1], 1.0f / len, 1e-6);   // up.y
    EXPECT_NEAR(m[0 * 3 + 0], 1.0f / len, 1e-6);   // X along the slope: (1, 0.5, 0)/len
    EXPECT_NEAR(m[1 * 3 + 0], 0.5f / len, 1e-6);
    EXPECT_NEAR(m[2 * 3 + 2], 1.0f, 1e-6);  // Z stays (0, 0, 1)
    // Columns are orthonormal.
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            float d = 0;
            for (int k = 0; k < 3; k++) d += m[k * 3 + a] * m[k * 3 + b];
            EXPECT_NEAR(d, a == b ? 1.0f : 0.0f, 1e-6);
        }
}

// A simple shading: brightness from the height of the vertex, so that a deformation
// changes the computed shading.
static void shade_by_height(const Terrain *t, int32_t c, int32_t r, uint8_t out[3])
{
    const float h = t->heights[r * t->grid_size + c];
    const int v = 100 + (int)(h * 10);
    out[0] = out[1] = out[2] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

TEST_F(Ground, DeformationConservesTheAmountInTheInterior)
{
    make(33, 2.0f, [](int i, int j) { return 0.01f * i * j; });
    const struct {
        float x, z, amount;
    } digs[] = {
        { 20.3f, 31.7f, 0.75f },
        { 33.0f, 33.0f, -2.0f },
        { 10.01f, 50.99f, 0.125f },
    };
    for (auto &d : digs) {
        const std::vector<float> prev = heights;
        terrain_deform(t, d.x, d.z, d.amount, 0);
        double added = 0;
        for (size_t k = 0; k < heights.size(); k++) added += heights[k] - prev[k];
        EXPECT_NEAR(added, d.amount, 1e-5);
        // Only the 4 x 4 kernel moved.
        const int i0 = (int)floorf(d.x / 2) - 1, j0 = (int)floorf(d.z / 2) - 1;
        for (int j = 0; j < 33; j++)
            for (int i = 0; i < 33; i++)
                if (i < i0 || i > i0 + 3 || j < j0 || j > j0 + 3) {
                    ASSERT_EQ(heights[j * 33 + i], prev[j * 33 + i]);
                }
    }
    EXPECT_EQ(t->modified, 1);
    EXPECT_EQ(t->generation, 0);  // deformation leaves the LOD generation
    EXPECT_GE(t->max_height, 1000.0f);

    // At the edge the outside vertices are skipped but the weights still sum over 16.
    const std::vector<float> prev = heights;
    terrain_deform(t, 0.5f, 0.5f, 1.0f, 0);
    double added = 0;
    for (size_t k = 0; k < heights.size(); k++) added += heights[k] - prev[k];
    EXPECT_GT(added, 0.5);
    EXPECT_LT(added, 1.0);
}

TEST_F(Ground, LockedAndZeroDeformations)
{
    make(17, 1.0f, [](int, int) { return 2.0f; });
    terrain_hooks.shade_vertex = shade_by_height;
    for (int k = 0; k < 17 * 17; k++) shade[k * 3] = shade[k * 3 + 1] = shade[k * 3 + 2] = 120;
    terrain_deform(t, 8.2f, 8.7f, 0.0f, 0);
    EXPECT_EQ(shade, std::vector<uint8_t>(17 * 17 * 3, 120));
    EXPECT_EQ(t->modified, 0);

    // Locked: heights, range and modified stay; the ground still darkens.
    t->locked = 1;
    t->min_height = 2;
    t->max_height = 2;
    for (int k = 0; k < 50; k++) terrain_deform(t, 8.2f, 8.7f, -0.5f, 0);
    EXPECT_EQ(heights, std::vector<float>(17 * 17, 2.0f));
    EXPECT_EQ(t->min_height, 2.0f);
    EXPECT_EQ(t->max_height, 2.0f);
    EXPECT_EQ(t->modified, 0);
    const uint8_t *s = &shade[(8 * 17 + 8) * 3];
    EXPECT_LT(s[1], 120);
    EXPECT_LT(s[1], s[0]);  // green and blue darken more than red
}

TEST_F(Ground, DeformationKeepsTheShadingDetail)
{
    make(17, 1.0f, [](int, int) { return 0.0f; });
    terrain_hooks.shade_vertex = shade_by_height;
    // Stored = computed (100) + a detail of +20 in red everywhere.
    for (int k = 0; k < 17 * 17; k++) {
        shade[k * 3] = 120;
        shade[k * 3 + 1] = shade[k * 3 + 2] = 100;
    }
    terrain_deform(t, 8.0f, 8.0f, 2.0f, 0);
    // Far from the kernel nothing changes; inside, stored follows the new computed
    // shading plus the detail, less the darkening.
    EXPECT_EQ(shade[(1 * 17 + 1) * 3], 120);
    const int k = 8 * 17 + 8;
    uint8_t computed[3];
    shade_by_height(t, 8, 8, computed);
    EXPECT_GT(computed[0], 100);
    EXPECT_LE(shade[k * 3], computed[0] + 20);
    EXPECT_GE(shade[k * 3], computed[0] + 20 - 4);
    EXPECT_LE(shade[k * 3 + 1], computed[1]);
}

TEST_F(Ground, TintDitherAveragesToTheFraction)
{
    make(65, 1.0f, [](int, int) { return 0.0f; });
    terrain_hooks.shade_vertex = [](const Terrain *, int32_t, int32_t, uint8_t out[3]) {
        out[0] = out[1] = out[2] = 100;
    };
    for (auto &b : shade) b = 100;
    // A tint by 0.25 of an offset of 2 moves a texel by 0 or 1; over many texels about
    // half of them by 1.
    const int32_t off[3] = { 2, 2, 2 };
    int moved = 0;
    for (int r = 0; r < 65; r++)
        for (int c = 0; c < 65; c++) {
            terrain_tint_vertex(t, c, r, 0.25f, off, 0);
            moved += shade[(r * 65 + c) * 3] - 100;
        }
    EXPECT_NEAR(moved / (65.0 * 65.0), 0.5, 0.1);
    // Clamped indices: a tint far outside the grid lands on the corner texel.
    const uint8_t corner = shade[(64 * 65 + 64) * 3];
    const int32_t big[3] = { 100, 100, 100 };
    terrain_tint_vertex(t, 1000, 1000, 1.0f, big, 0);
    EXPECT_EQ(shade[(64 * 65 + 64) * 3], 200);
    EXPECT_NE(corner, 200);
}

}  // namespace

// The LOD mesh: the budgeted distance pass against one unbudgeted pass, edits during
// a pass, and the fans of a frame covering the terrain once with neighbouring nodes
// at most one level apart.
#include "lod_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "terrain/ground_tex.h"

namespace {

// Repeats the budgeted update until it reports completion and returns the number of calls,
// counting the last. It returns -1 if max_calls is used up, so callers check for a positive
// result.
int run_sliced(Terrain *t, int32_t budget, int max_calls)
{
    int calls = 0;
    while (calls < max_calls) {
        calls++;
        if (terrain_lod_update(t, budget)) return calls;
    }
    return -1;
}

// Counts nodes, not bytes; the memcmp calls multiply by 4 for the float size.
size_t node_count(const Terrain *t) { return (size_t)terrain_lod_node_index(t->grid_log2 + 1, 0, 0); }

TEST(LodPass, SlicedPassEqualsOnePassBitForBit)
{
    for (int n : { 7, 8 }) {
        MemTerrain whole(n, 2.0f, rough_height), sliced(n, 2.0f, rough_height);
        // The largest budget lets the pass finish within one call, which gives the reference for
        // the sliced terrain.
        ASSERT_EQ(terrain_lod_update(&whole.t, 2147483647), 1);
        const int calls = run_sliced(&sliced.t, 1000, 1000000);
        ASSERT_GT(calls, 10) << "the pass must really be cut into slices";
        // Comparing bytes leaves no tolerance, so where a slice ends must not change the order of
        // any float arithmetic.
        EXPECT_EQ(memcmp(whole.t.lod_distance, sliced.t.lod_distance, node_count(&whole.t) * 4), 0);
        EXPECT_EQ(sliced.t.lod_pass_generation, 1);
        EXPECT_EQ(terrain_lod_update(&sliced.t, 1000), 1) << "up to date: no new pass";
    }
}

TEST(LodPass, FlatTerrainGivesHalfDiagonalsAndNeighbourReach)
{
    MemTerrain m(7, 2.0f);
    terrain_lod_update(&m.t, 2147483647);
    const int n = 7;
    // Finest level: the half diagonal squared.
    const float r = m.t.world_size * ldexpf(1, -n) * 0.7071067811865476f;
    EXPECT_FLOAT_EQ(m.t.lod_distance[terrain_lod_node_index(n, 5, 9)], r * r);
    // Every coarser node reaches at least as far as its children and neighbours need.
    for (int L = 0; L < n; L++)
        for (int z = 0; z < (1 << L); z++)
            for (int x = 0; x < (1 << L); x++) {
                const float d = m.t.lod_distance[terrain_lod_node_index(L, x, z)];
                // The low bit of c picks the child's x half and the high bit its z half, so the
                // loop visits all four children.
                for (int c = 0; c < 4; c++)
                    ASSERT_GE(
                        d,
                        m.t.lod_distance[terrain_lod_node_index(L + 1, 2 * x + (c & 1), 2 * z + (c >> 1))]);
            }
}

TEST(LodPass, EditDuringPassFinishesOldThenStartsAnother)
{
    MemTerrain m(7, 2.0f, rough_height);
    terrain_lod_update(&m.t, 2147483647);
    // The old distances are copied here because the array itself is replaced when the next pass
    // completes.
    std::vector<float> before(m.t.lod_distance, m.t.lod_distance + node_count(&m.t));
    // Raise a hill, as a height brush would.
    for (int j = 60; j < 80; j++)
        for (int i = 60; i < 80; i++) m.t.heights[j * m.t.grid_size + i] += 30.0f;
    // The stored range has to go on enclosing the heights, so the maximum rises with the hill. The
    // new generation number is what tells the update that its distances are out of date.
    m.t.max_height += 30.0f;
    m.t.generation = 2;
    ASSERT_EQ(terrain_lod_update(&m.t, 1000), 0);
    // A negative value marks a running pass, and its magnitude is the generation being computed.
    EXPECT_EQ(m.t.lod_pass_generation, -2);
    // Drawing still sees the old distances while the pass runs.
    EXPECT_EQ(memcmp(before.data(), m.t.lod_distance, before.size() * 4), 0);
    m.t.generation = 3;  // a second edit during the same pass
    ASSERT_GT(run_sliced(&m.t, 1000, 1000000), 0);
    EXPECT_EQ(m.t.lod_pass_generation, 2) << "the running pass completes for its own generation";
    EXPECT_EQ(terrain_lod_update(&m.t, 1000), 0) << "then another pass starts";
    ASSERT_GT(run_sliced(&m.t, 1000, 1000000), 0);
    EXPECT_EQ(m.t.lod_pass_generation, 3);
    MemTerrain fresh(7, 2.0f, rough_height);
    for (int j = 60; j < 80; j++)
        for (int i = 60; i < 80; i++) fresh.t.heights[j * fresh.t.grid_size + i] += 30.0f;
    terrain_lod_update(&fresh.t, 2147483647);
    // After two more passes the result must equal that of a terrain which had the hill from the
    // start, so nothing of the earlier passes may remain in the distances.
    EXPECT_EQ(memcmp(fresh.t.lod_distance, m.t.lod_distance, node_count(&m.t) * 4), 0);
}

// ---- Fans of one frame ----------------------------------------------------------------

struct Recorded {
    std::vector<LodFan> fans;
};

// Callback for terrain_lod_walk, with ctx pointing to a Recorded. It stores a copy of each fan so
// that the whole frame can be examined after the walk returns.
void record(void *ctx, const Terrain *, const LodFan *f) { static_cast<Recorded *>(ctx)->fans.push_back(*f); }

// The area is signed by the winding of the corners. inside() relies on the sign, while the
// coverage sum takes the absolute value.
double tri_area(double ax, double az, double bx, double bz, double cx, double cz)
{
    return ((bx - ax) * (cz - az) - (cx - ax) * (bz - az)) / 2;
}

// Tests the triangle of fan vertices 0, k and k + 1. Equal signs mean inside for either winding.
// Points on an edge count as inside for both neighbours, so callers must choose points that are
// not on one.
bool inside(const LodFan &f, int k, double px, double pz)
{
    const double ax = f.column[0], az = f.row[0], bx = f.column[k], bz = f.row[k];
    const double cx = f.column[k + 1], cz = f.row[k + 1];
    const double d1 = tri_area(ax, az, bx, bz, px, pz), d2 = tri_area(bx, bz, cx, cz, px, pz),
                 d3 = tri_area(cx, cz, ax, az, px, pz);
    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

struct CameraCase {
    const char *what;
    float x, y, z;
    float dir[3];
};

TEST(LodDraw, FansCoverTerrainOnceAndNeighboursDifferByOneLevel)
{
    static const CameraCase cases[] = {
        { "above the middle, looking down", 256, 400, 256, { 0, -1, 0 } },
        { "near the low corner", 3, 300, 5, { 0, -1, 0 } },
        { "near the high corner", 510, 300, 509, { 0, -1, 0 } },
        { "off the terrain (negative cells)", -40, 500, -70, { 0, -1, 0 } },
    };
    // The flat terrain comes from an empty height function, which MemTerrain treats as zero
    // everywhere.
    for (auto hill : { 0, 1 }) {
        MemTerrain m(7, 2.0f, hill ? std::function<float(int, int)>(rough_height) : nullptr);
        terrain_lod_update(&m.t, 2147483647);
        const int N = m.t.grid_size, cells = N - 1;
        for (const CameraCase &c : cases) {
            SCOPED_TRACE(c.what);
            m.t.cam_pos[0] = c.x, m.t.cam_pos[1] = c.y, m.t.cam_pos[2] = c.z;
            memcpy(m.t.cam_dir, c.dir, sizeof c.dir);
            // The steps depend on each other: the distances must be ready and the camera set
            // before the splits are marked, and the walk draws according to those marks. All these
            // cameras look straight down, since the area check holds only if no part of the
            // terrain is culled.
            terrain_lod_mark_splits(&m.t);
            Recorded r;
            terrain_lod_walk(&m.t, record, &r);
            ASSERT_FALSE(r.fans.empty());
            double area = 0;
            int ring = 0;
            for (const LodFan &f : r.fans) {
                ring += f.count - 1;
                for (int k = 1; k + 1 < f.count; k++)
                    area += fabs(tri_area(f.column[0], f.row[0], f.column[k], f.row[k], f.column[k + 1],
                                          f.row[k + 1]));
            }
            // Columns and rows are integers, so the triangle areas are multiples of one half and
            // add up exactly to 65536. The sum alone would accept a gap balanced by an overlap,
            // which is why each cell is also checked below.
            EXPECT_DOUBLE_EQ(area, (double)cells * cells);
            EXPECT_EQ(m.t.triangles_drawn, ring);
            // Every cell's inner points lie in exactly one fan triangle; note the level.
            std::vector<int> level((size_t)cells * cells, -1);
            for (size_t fi = 0; fi < r.fans.size(); fi++) {
                const LodFan &f = r.fans[fi];
                int c0 = cells, c1 = 0, r0 = cells, r1 = 0;
                for (int k = 0; k < f.count; k++) {
                    c0 = std::min(c0, f.column[k]);
                    c1 = std::max(c1, f.column[k]);
                    r0 = std::min(r0, f.row[k]);
                    r1 = std::max(r1, f.row[k]);
                }
                // The point (0.31, 0.57) is off the cell's sides and off both diagonals, as 0.31 +
                // 0.57 = 0.88 is not 1, so it cannot sit on an edge along them and be counted
                // twice.
                for (int rr = r0; rr < r1; rr++)
                    for (int cc = c0; cc < c1; cc++)
                        for (int k = 1; k + 1 < f.count; k++)
                            if (inside(f, k, cc + 0.31, rr + 0.57)) {
                                ASSERT_EQ(level[(size_t)rr * cells + cc], -1)
                                    << "cell " << cc << "," << rr << " twice";
                                level[(size_t)rr * cells + cc] = f.level;
                            }
            }
            int worst = 0;
            // Comparing each cell with its right and lower neighbour reaches every adjacent pair
            // once.
            for (int rr = 0; rr < cells; rr++)
                for (int cc = 0; cc < cells; cc++) {
                    const int l = level[(size_t)rr * cells + cc];
                    ASSERT_GE(l, 0) << "cell " << cc << "," << rr << " not covered";
                    if (cc + 1 < cells) worst = std::max(worst, abs(l - level[(size_t)rr * cells + cc + 1]));
                    if (rr + 1 < cells)
                        worst = std::max(worst, abs(l - level[(size_t)(rr + 1) * cells + cc]));
                }
            EXPECT_LE(worst, 1);
        }
    }
}

TEST(LodDraw, NodesBehindTheCameraAreNotDrawn)
{
    MemTerrain m(7, 2.0f, rough_height);
    terrain_lod_update(&m.t, 2147483647);
    // Standing in the middle looking along +x: no node drawn lies wholly behind x = 256.
    m.t.cam_pos[0] = 256, m.t.cam_pos[1] = 50, m.t.cam_pos[2] = 256;
    m.t.cam_dir[0] = 1, m.t.cam_dir[1] = 0, m.t.cam_dir[2] = 0;
    terrain_lod_mark_splits(&m.t);
    Recorded r;
    terrain_lod_walk(&m.t, record, &r);
    ASSERT_FALSE(r.fans.empty());
    int behind = 0;
    for (const LodFan &f : r.fans) {
        // A node of level l spans 256 >> l cells of 2 ft, so (x + 1) times that is its far edge in
        // feet. The edge may touch the camera plane but not fall short of it.
        const int node_cells = 256 >> f.level;
        EXPECT_GE((f.x + 1) * node_cells * 2.0f, 256.0f);
        int hi = 0;
        for (int k = 0; k < f.count; k++) hi = std::max(hi, f.column[k]);
        // Uses the fan's own farthest column. A fan can cover just part of its node, so it may end
        // before 256 ft although the node reaches it; fewer than a quarter of the fans may do so.
        behind += hi * 2 < 256;
    }
    EXPECT_LT(behind, (int)r.fans.size() / 4) << "most of the far half is culled";
}

TEST(LodDraw, TextureLevelFollowsDrawnWindows)
{
    MemTerrain m(7, 2.0f);
    terrain_lod_update(&m.t, 2147483647);
    m.t.cam_pos[0] = 100, m.t.cam_pos[1] = 200, m.t.cam_pos[2] = 60;
    m.t.cam_dir[1] = -1;
    // The first window level is a global, so it is saved here and restored at the end for the
    // other tests.
    const int32_t saved = terrain_first_window_level;
    terrain_first_window_level = 0;
    for (int row = 0; row < 4; row++)
        for (int col = 0; col < 4; col++) m.t.window_textures[5][row][col] = 500 + row * 4 + col;
    terrain_lod_mark_splits(&m.t);
    Recorded base;
    terrain_lod_walk(&m.t, record, &base);
    // No window is marked as drawn yet, so every fan falls back to its base texture at level 6.
    // Each covers 128 cells: a fan at column 130, row 10 gets name 1001.
    for (const LodFan &f : base.fans) {
        EXPECT_EQ(f.texture_level, 6);
        EXPECT_EQ(f.texture, 1000u + (f.row[0] >> 7) * 2 + (f.column[0] >> 7));
    }
    for (auto &row : m.t.window_drawn[5])
        for (int32_t &d : row) d = 1;
    Recorded windowed;
    // The splits need no new marking because the camera has not moved; only the drawn flags have
    // changed since the first walk.
    terrain_lod_walk(&m.t, record, &windowed);
    const int32_t ox = terrain_window_origin(5, m.t.cam_cell_x, 7),
                  oz = terrain_window_origin(5, m.t.cam_cell_z, 7);
    for (const LodFan &f : windowed.fans) {
        // Turns the node's position into tiles. A level-5 texture spans 32 tiles, so tx >> 5 is
        // its column. With 128 tiles there are 4 such textures per side, both origins are 0 and
        // the window covers the whole terrain.
        const int32_t tx = f.x << (7 - f.level), tz = f.z << (7 - f.level);
        const bool in = (tx >> 5) >= ox && (tx >> 5) < ox + 4 && (tz >> 5) >= oz && (tz >> 5) < oz + 4;
        // A level-2 node is 32 tiles wide and just fills one level-5 texture. Coarser nodes are
        // larger than that and are left out.
        if (!in || f.level < 2) continue;
        EXPECT_EQ(f.texture_level, 5);
        EXPECT_EQ(f.texture, 500u + ((tz >> 5) - oz) * 4 + ((tx >> 5) - ox));
        for (int k = 0; k < f.count; k++) {
            // Both ends are allowed: 32 tiles are 64 cells, and the vertices on the border belong
            // to the texture too.
            EXPECT_GE(f.column[k] - f.origin_column, 0);
            EXPECT_LE(f.column[k] - f.origin_column, 64);
        }
    }
    terrain_first_window_level = saved;
}

TEST(LodWindow, NegativeCellsUseFloorDivisionAndEuclideanRemainder)
{
    // Plain division would truncate -1 / 8 to 0 and put cells on both sides of the corner into the
    // same group. Likewise -1 % 4 is -1 in C++, where an index from 0 to 3 is wanted.
    EXPECT_EQ(terrain_floor_shift(-1, 3), -1);
    EXPECT_EQ(terrain_floor_shift(-8, 3), -1);
    EXPECT_EQ(terrain_floor_shift(-9, 3), -2);
    EXPECT_EQ(terrain_floor_shift(9, 3), 1);
    EXPECT_EQ(terrain_mod4(-1), 3);
    EXPECT_EQ(terrain_mod4(-4), 0);
    EXPECT_EQ(terrain_mod4(6), 2);
    // Near the low corner every origin is 0, near the high corner 2^(n-l) - 4.
    for (int l = 0; l < 6; l++) {
        EXPECT_EQ(terrain_window_origin(l, -5000, 7), 0);
        EXPECT_EQ(terrain_window_origin(l, 3, 7), 0);
        EXPECT_EQ(terrain_window_origin(l, 255, 7), (1 << (7 - l)) - 4);
    }
    // Away from the corners nothing is clamped: 96 >> 3 is 12, less 1 gives 11, within the limits
    // 0 and 28.
    EXPECT_EQ(terrain_window_origin(2, 100, 7), ((100 - 4) >> 3) - 1);
}

}  // namespace

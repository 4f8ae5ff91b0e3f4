// The Decals tool (chains by Spacing, the orientation rules, picking with its handles,
// "Hide different" deletes) and Tilemap Edit painting a ground into another with the
// neighbours' transition tiles, on a terrain built in memory with a synthetic tile set.
#include "edit_fixture.h"

#include "data/datagen_fixture.h"

#include "editor/edit_decal.h"
#include "editor/edit_tile.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain.h"

#include <cmath>

namespace {

constexpr float PI = 3.14159265358979f;

Decal *decal(Terrain *t, int32_t i) { return grow_item<Decal>(&t->decals, i); }

}  // namespace

class EditDecalEnv : public EditEnv {
protected:
    void SetUp() override { start(); }
    // A decal without a picture; `kind` stands for its texture.
    int32_t add(float x, float z, float size, float angle = 0, uint32_t kind = 1)
    {
        Decal d = {};
        d.x = x;
        d.z = z;
        d.size = size;
        d.aspect = 1;
        d.angle = angle;
        d.sin_angle = std::sin(angle);
        d.cos_angle = std::cos(angle);
        d.texture = kind;
        grow_append(&t->decals, &d);
        decal_grid_insert(t, t->decals.count - 1);
        return t->decals.count - 1;
    }
};

TEST_F(EditDecalEnv, SinglePlacementFollowsSpacingAndOrientation)
{
    struct Case {
        const char *what;
        int32_t orientation;
        float spacing;
        float x, z, angle;  // the new decal
    };
    // The selected decal: size 4 at (100, 100) turned 0; the cursor at (100, 150).
    const Case cases[] = {
        { "Copy, Spacing 1", EDIT_DECAL_COPY, 1, 100, 104, 0 },
        { "Copy, Spacing 2", EDIT_DECAL_COPY, 2, 100, 108, 0 },
        { "Flow points back to the decal", EDIT_DECAL_FLOW, 1, 100, 104, PI },
        // Back point (100, 98); the new decal turns to pi and lies half a step behind it.
        { "Flow2", EDIT_DECAL_FLOW2, 1, 100, 100, PI },
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        t->decals.count = 0;
        editor.selected_decal = add(100, 100, 4, 0);
        const EditDecalSettings s = { k.spacing, k.orientation, 0 };
        const EditCursor cur = { 100, 150, 4 };
        edit_decal_place(1, &cur, &s);
        ASSERT_EQ(t->decals.count, 2);
        EXPECT_EQ(editor.selected_decal, 1);
        const Decal *d = decal(t, 1);
        EXPECT_NEAR(d->x, k.x, 1e-4);
        EXPECT_NEAR(d->z, k.z, 1e-4);
        EXPECT_NEAR(std::fabs(d->angle), k.angle, 1e-5);
        EXPECT_FLOAT_EQ(d->sin_angle, std::sin(d->angle));
        EXPECT_FLOAT_EQ(d->cos_angle, std::cos(d->angle));
        EXPECT_EQ(d->size, 4);
        EXPECT_EQ(d->texture, 1u);
    }
}

TEST_F(EditDecalEnv, RandomAndUphillAngles)
{
    // A ramp rising toward +x: the normal leans to -x, so Uphill gives atan2(n.x, n.z) = -pi / 2,
    // the decal's back (opposite its (sin, cos)) up the slope.
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) h(i, j) = i * 0.5f;
    editor.selected_decal = add(100, 100, 4);
    EditDecalSettings s = { 1, EDIT_DECAL_UPHILL, 0 };
    const EditCursor cur = { 150, 100, 4 };
    edit_decal_place(0, &cur, &s);
    EXPECT_NEAR(decal(t, 1)->angle, -PI / 2, 1e-5);
    EXPECT_EQ(decal(t, 1)->x, 150);

    s.orientation = EDIT_DECAL_RANDOM;
    for (int k = 0; k < 50; k++) edit_decal_place(0, &cur, &s);
    float lo = 10, hi = -10;
    for (int32_t i = 2; i < t->decals.count; i++) {
        lo = std::fmin(lo, decal(t, i)->angle);
        hi = std::fmax(hi, decal(t, i)->angle);
    }
    EXPECT_GE(lo, -PI);
    EXPECT_LE(hi, PI);
    EXPECT_GT(hi - lo, PI);  // spread over the circle
}

TEST_F(EditDecalEnv, PickHandlesDragAndPaint)
{
    add(100, 100, 4, 0);
    add(200, 200, 4, PI / 2);
    const EditDecalSettings s = { 1, EDIT_DECAL_COPY, 0 };
    EditCursor cur = { 200, 200, 4 };
    edit_decal_pick(&cur, &s);
    EXPECT_EQ(editor.selected_decal, 1);
    EXPECT_EQ(editor.drag_handle, 1);
    cur = { 210, 205, 4 };
    edit_decal_drag(&cur, &s);
    EXPECT_EQ(decal(t, 1)->x, 210);
    EXPECT_EQ(decal(t, 1)->z, 205);
    // Its turning handle lies 4 pick sizes behind it.
    cur = { 210 - 16, 205, 4 };
    edit_decal_pick(&cur, &s);
    EXPECT_EQ(editor.drag_handle, 2);
    cur = { 210, 195, 4 };
    edit_decal_drag(&cur, &s);
    EXPECT_NEAR(decal(t, 1)->angle, 0, 1e-6);
    // Empty ground: a copy at the cursor, then more every Spacing x size of drag.
    cur = { 300, 300, 4 };
    edit_decal_pick(&cur, &s);
    EXPECT_EQ(editor.drag_handle, 0);
    ASSERT_EQ(t->decals.count, 3);
    for (float x = 300; x <= 320; x += 0.5f) {
        cur = { x, 300, 4 };
        edit_decal_drag(&cur, &s);
    }
    ASSERT_EQ(t->decals.count, 7);  // 300, 304.5, 309, 313.5, 318
    EXPECT_EQ(decal(t, 3)->x, 304.5f);
    EXPECT_EQ(editor.selected_decal, 6);
}

TEST_F(EditDecalEnv, HideDifferentDeletesOnlyTheSameKind)
{
    struct Case {
        int32_t hide;
        int32_t left;      // decals remaining
        int32_t selected;  // selection afterwards
    };
    const Case cases[] = { { 1, 2, 1 }, { 0, 1, 0 } };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.hide);
        t->decals.count = 0;
        add(100, 100, 4, 0, 1);
        add(120, 100, 4, 0, 2);  // another kind, within 50
        add(300, 300, 4, 0, 1);  // same kind, far away
        add(130, 110, 4, 0, 1);
        editor.selected_decal = 3;
        const EditDecalSettings s = { 1, EDIT_DECAL_COPY, k.hide };
        const EditCursor cur = { 110, 100, 4 };
        edit_decal_delete(50, &cur, &s);
        EXPECT_EQ(t->decals.count, k.left);
        EXPECT_EQ(editor.selected_decal, k.selected);
        // The grid holds exactly the remaining decals.
        const GrowArray *all = decal_grid_query(t, 0, 0, t->world_size, t->world_size);
        EXPECT_EQ(all->count, k.left);
    }
    // Deleting the last decal leaves nothing selected.
    t->decals.count = 0;
    decal_grid_rebuild(t);
    editor.selected_decal = add(50, 50, 4);
    const EditDecalSettings s = { 1, EDIT_DECAL_COPY, 0 };
    const EditCursor cur = { 50, 50, 4 };
    edit_decal_delete(0, &cur, &s);
    EXPECT_EQ(t->decals.count, 0);
    EXPECT_EQ(editor.selected_decal, -1);
    edit_decal_place(1, &cur, &s);
    EXPECT_EQ(t->decals.count, 0);
}

// ---- Tiles -------------------------------------------------------------------------------

class EditTileEnv : public EditEnv {
protected:
    enum { A = 0, B = 1 };
    // Grounds A and B, then one transition tile per corner pattern 1 .. 14 (base A,
    // other B), unless left out.
    void tile_set(std::vector<int> missing = {})
    {
        t->transition[A] = A << 16 | A << 8;
        t->transition[B] = B << 16 | B << 8;
        int32_t n = 2;
        for (int bits = 1; bits <= 14; bits++) {
            if (std::find(missing.begin(), missing.end(), bits) != missing.end()) continue;
            t->transition[n++] = A << 16 | B << 8 | bits;
        }
        t->tile_type_count = n;
    }
    uint8_t &tile(int x, int z) { return t->tilemap[(size_t)z * (1 << t->grid_log2) + x]; }
    int32_t bits_at(int x, int z) { return tile(x, z) < 2 ? -tile(x, z) : t->transition[tile(x, z)] & 15; }
    // One application at the centre of tile (x, z): a brush of 1 ft covers it alone.
    void paint(int x, int z, int32_t type)
    {
        EditBrush b = brush((2 * x + 1) * t->spacing, (2 * z + 1) * t->spacing, 1);
        edit_set_mode(EDIT_MODE_TILEMAP);
        edit_tile_apply(&b, type);
    }
};

TEST_F(EditTileEnv, PaintingIntoAnotherGroundGivesTheNeighboursTransitions)
{
    start();
    tile_set();
    paint(10, 10, B);
    EXPECT_EQ(tile(10, 10), B);
    EXPECT_EQ(t->modified, 1);
    // Corner bits of the neighbours: the corners touching the painted tile show B.
    const struct {
        int dx, dz, bits;
    } expected[] = { { -1, -1, 1 }, { 0, -1, 3 }, { 1, -1, 2 }, { -1, 0, 5 },
                     { 1, 0, 10 },  { -1, 1, 4 }, { 0, 1, 12 }, { 1, 1, 8 } };
    for (const auto &e : expected) {
        SCOPED_TRACE(testing::Message() << e.dx << "," << e.dz);
        EXPECT_EQ(bits_at(10 + e.dx, 10 + e.dz), e.bits);
        EXPECT_EQ(t->transition[tile(10 + e.dx, 10 + e.dz)] >> 8, A << 8 | B);
    }
    for (int z = 7; z <= 13; z++)
        for (int x = 7; x <= 13; x++)
            if (std::abs(x - 10) > 1 || std::abs(z - 10) > 1) {
                EXPECT_EQ(tile(x, z), A) << x << "," << z;
            }

    // A second tile beside it: the shared neighbours combine their corners, and a
    // neighbour whose corners all become B turns into plain B.
    paint(11, 10, B);
    EXPECT_EQ(bits_at(10, 9), 3);
    EXPECT_EQ(bits_at(11, 9), 3);
    EXPECT_EQ(bits_at(12, 10), 10);
    EXPECT_EQ(bits_at(9, 10), 5);
    paint(10, 11, B);
    paint(11, 11, B);
    paint(10, 12, B);
    paint(11, 12, B);
    EXPECT_EQ(tile(10, 11), B);
    EXPECT_EQ(bits_at(12, 11), 10);
    EXPECT_EQ(bits_at(12, 13), 8);
}

TEST_F(EditTileEnv, MissingPatternsLockAndMapEdges)
{
    start();
    tile_set({ 3 });  // no tile for the two +z corners
    paint(10, 10, B);
    EXPECT_EQ(tile(10, 9), A);  // (0, -1) needs pattern 3: left as it was
    EXPECT_EQ(bits_at(9, 9), 1);

    // The map's corner: neighbours outside the map are left alone, no writes outside.
    paint(0, 0, B);
    EXPECT_EQ(tile(0, 0), B);
    EXPECT_EQ(bits_at(1, 0), 10);
    EXPECT_EQ(bits_at(1, 1), 8);

    std::vector<uint8_t> before(t->tilemap, t->tilemap + (1 << 2 * t->grid_log2));
    t->locked = 1;
    t->modified = 0;
    paint(40, 40, B);
    EXPECT_EQ(std::vector<uint8_t>(t->tilemap, t->tilemap + before.size()), before);
    EXPECT_EQ(t->modified, 0);
}

TEST_F(EditTileEnv, VariantsAreChosenAtRandomAndStrokesApplyEvery32Steps)
{
    start();
    tile_set();
    // A second plain variant of B.
    const int32_t variant = t->tile_type_count++;
    t->transition[variant] = B << 16 | B << 8;
    // A brush over many tiles: both variants appear, and the neighbours still match.
    EditBrush b = brush(200, 200, 30);
    edit_set_mode(EDIT_MODE_TILEMAP);
    editor.stroke_steps = 0;
    for (int s = 0; s < 33; s++) edit_tile_held_step(&b, (float)B + 0.75f);
    int plain = 0, other = 0;
    for (int z = 0; z < 128; z++)
        for (int x = 0; x < 128; x++) {
            plain += tile(x, z) == B;
            other += tile(x, z) == variant;
        }
    EXPECT_GT(plain, 10);
    EXPECT_GT(other, 10);
    EXPECT_EQ(tile(49, 43) == B || tile(49, 43) == variant, true);  // centre (198, 174): 26.1 ft away
    EXPECT_EQ(bits_at(49, 42), 3);  // centre (198, 170): 30.07 ft, just outside
}

// The default tile set: for every two of its grounds, a tile for every corner pattern,
// so painting any ground into any other finds its transition tiles.
class DefaultTileSetEnv : public GameDataEnv {};

TEST_F(DefaultTileSetEnv, EveryPairOfGroundsHasEveryCornerPattern)
{
    Terrain t;
    terrain_reset(&t);
    ASSERT_EQ(terrain_load(&t, "@stonebrook", GROUND_RENDER_SOFTWARE), 1) << read_file(log);
    const int32_t plain = edit_plain_tile_count(&t);
    ASSERT_EQ(plain, 3);
    auto corners = [&t](int32_t type, int k) {
        const int32_t d = t.transition[type];
        return d & (1 << k) ? d >> 8 & 255 : d >> 16 & 255;
    };
    for (int32_t a = 0; a < plain; a++)
        for (int32_t b = 0; b < plain; b++)
            for (int bits = 1; b != a && bits <= 14; bits++) {
                int found = 0;
                for (int32_t type = 0; type < t.tile_type_count && !found; type++) {
                    found = 1;
                    for (int k = 0; k < 4; k++) found &= corners(type, k) == (bits & (1 << k) ? b : a);
                }
                EXPECT_TRUE(found) << a << " with " << b << " at corners " << bits;
            }
    terrain_free(&t);
}

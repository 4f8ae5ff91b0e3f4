// Software ground composition against its formulas, the plain and vectorised span
// routines against each other, and the decal grid.
#include "lod_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "data/image.h"
#include "settings/settings.h"
#include "terrain/ground_tex.h"

namespace {

// An RGBA chain whose texel (x, y) of level 0 is (4x, 4y, x ^ y, 255).
std::vector<uint8_t> pattern_chain(int w, int h)
{
    // The buffer holds the whole mip chain with level 0 first. The loops fill only level 0, and
    // img_build_mips_rgba then derives the smaller levels from it, so it has to run last.
    std::vector<uint8_t> p(img_mip_chain_size(w, h, 4));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Red and green wrap at 256, so a column or row can be read back from its colour only
            // in pictures up to 64 texels wide or high: 4 * 63 = 252 still fits in a byte.
            uint8_t *q = &p[((size_t)y * w + x) * 4];
            q[0] = (uint8_t)(4 * x), q[1] = (uint8_t)(4 * y), q[2] = (uint8_t)(x ^ y), q[3] = 255;
        }
    img_build_mips_rgba(p.data(), w, h);
    return p;
}

// Writes the same colour into every level of the chain directly, so a test gets the same texel
// whichever mip level the composer picks and no mip building is needed.
std::vector<uint8_t> solid_chain(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::vector<uint8_t> p(img_mip_chain_size(w, h, 4));
    for (size_t k = 0; k < p.size(); k += 4) p[k] = r, p[k + 1] = g, p[k + 2] = b, p[k + 3] = a;
    return p;
}

// mmx_present is a global that selects the plain or the vectorised routines. SetUp turns it off so
// that tests start on the plain path, some tests switch it themselves, and TearDown puts the
// machine's own value back for the tests that follow.
struct ComposeFixture : ::testing::Test {
    // Size 7 gives 257 x 257 vertices and 128 x 128 tiles of 4 ft, a world of 512 ft. The tile map
    // starts as all zeros, so setting tile_image[0] alone covers the ground.
    MemTerrain m{ 7 };
    int32_t saved_mmx = mmx_present;
    void SetUp() override
    {
        m.t.ground_texture_dim = 128;
        mmx_present = 0;
    }
    void TearDown() override { mmx_present = saved_mmx; }
    // Scratch holds packed RGB rows, and the 128 here must match the ground_texture_dim from
    // SetUp. Each composition overwrites the buffer, so a returned pointer shows the latest one.
    const uint8_t *texel(int col, int row) const { return m.t.scratch + ((size_t)row * 128 + col) * 3; }
};

TEST_F(ComposeFixture, OneTileFillsTextureFromCentralSevenEighths)
{
    auto pic = pattern_chain(64, 64);
    m.t.tile_image[0] = pic.data();
    m.t.tile_image_width[0] = m.t.tile_image_height[0] = 64;
    ground_compose_software(&m.t, 5, 9, 1);
    // Step 64 * 0.875 / 128 = 0.4375 texels, starting 1/16 into the picture.
    for (int row = 0; row < 128; row++)
        for (int col = 0; col < 128; col++) {
            // Samples are taken at texel centres: column 0 gives 0.21875 + 4, so picture column 4,
            // and column 127 gives 55.78 + 4, so column 59. The 56 columns from 4 to 59 are the
            // middle seven eighths of 64. The factor 0.4375 is 7/16, so the expected values are
            // exact and floor cannot slip by one.
            const int sx = (int)floor((col + 0.5) * 0.4375 + 4), sy = (int)floor((row + 0.5) * 0.4375 + 4);
            const uint8_t *t = texel(col, row);
            ASSERT_EQ(t[0], 4 * sx) << col << "," << row;
            ASSERT_EQ(t[1], 4 * sy) << col << "," << row;
            ASSERT_EQ(t[2], sx ^ sy);
        }
}

TEST_F(ComposeFixture, SixtyFourTilesGiveTwoByTwoTexelsEach)
{
    auto red = solid_chain(64, 64, 200, 10, 10, 255), blue = solid_chain(32, 32, 10, 10, 200, 255);
    m.t.tile_image[0] = red.data(), m.t.tile_image_width[0] = m.t.tile_image_height[0] = 64;
    m.t.tile_image[1] = blue.data(), m.t.tile_image_width[1] = m.t.tile_image_height[1] = 32;
    m.t.tile_image[2] = nullptr;  // no picture: black
    const int S = 128;
    // Fills the 64 x 64 tiles starting at tile (0, 64), the same origin that is passed to the
    // composition. The type goes up by 1 per column and by 2 per row, so a shift by one tile or
    // swapped axes would change the pattern.
    for (int z = 0; z < 64; z++)
        for (int x = 0; x < 64; x++) m.t.tilemap[(64 + z) * S + x] = (uint8_t)((x + 2 * z) % 3);
    ground_compose_software(&m.t, 0, 64, 64);
    for (int row = 0; row < 128; row++)
        for (int col = 0; col < 128; col++) {
            // Each tile is 128 / 64 = 2 texels wide, hence the halved column and row. Red alone
            // tells the three types apart: 200, 10, or 0 where there is no picture.
            const int type = (col / 2 + 2 * (row / 2)) % 3;
            const uint8_t want = type == 0 ? 200 : type == 1 ? 10 : 0;
            ASSERT_EQ(texel(col, row)[0], want) << col << "," << row;
        }
}

TEST_F(ComposeFixture, ShadingScalesByValueOver128)
{
    auto grey = solid_chain(16, 16, 100, 200, 250, 255);
    m.t.tile_image[0] = grey.data(), m.t.tile_image_width[0] = m.t.tile_image_height[0] = 16;
    // The result is colour * shade / 128, cut off at 255 and rounded down. With shade 255, red 100
    // gives 199.2 and so 199, while green 200 gives 398 and is held at 255. Shade 128 leaves the
    // colour unchanged.
    static const struct {
        uint8_t shade;
        uint8_t r, g, b;
    } cases[] = {
        { 128, 100, 200, 250 },
        { 255, 199, 255, 255 },
        { 0, 0, 0, 0 },
        { 64, 50, 100, 125 },
    };
    for (const auto &c : cases) {
        // Shading is read while composing, so it must be set before the call. Picture and shade
        // are uniform, which makes the texel checked below as good as any other.
        memset(m.t.shading, c.shade, (size_t)m.t.grid_size * m.t.grid_size * 3);
        for (int simd = 0; simd < 2; simd++) {
            mmx_present = simd;
            ground_compose_software(&m.t, 3, 3, 4);
            EXPECT_EQ(texel(77, 31)[0], c.r) << (int)c.shade;
            EXPECT_EQ(texel(77, 31)[1], c.g) << (int)c.shade;
            EXPECT_EQ(texel(77, 31)[2], c.b) << (int)c.shade;
        }
    }
}

// The decal keeps the caller's pixel pointer, so the picture has to outlive every composition that
// uses it. The grid tests pass null pixels because they never compose.
void add_decal(Terrain *t, float x, float z, float angle, float size, float aspect, uint8_t *pixels, int w,
               int h)
{
    Decal d = {};
    d.pixels = pixels, d.width = w, d.height = h;
    d.x = x, d.z = z, d.angle = angle, d.size = size, d.aspect = aspect;
    d.sin_angle = sinf(angle), d.cos_angle = cosf(angle);
    // The grid stores decal numbers, so the decal must be in the array before its number, count -
    // 1, is inserted.
    grow_append(&t->decals, &d);
    decal_grid_insert(t, t->decals.count - 1);
}

TEST_F(ComposeFixture, DecalAlphaBlendsByFormula)
{
    auto ground = solid_chain(16, 16, 40, 80, 120, 255);
    m.t.tile_image[0] = ground.data(), m.t.tile_image_width[0] = m.t.tile_image_height[0] = 16;
    static const uint8_t alphas[] = { 0, 255, 100, 1 };
    for (uint8_t a : alphas) {
        for (int simd = 0; simd < 2; simd++) {
            // A new terrain for each case keeps the decals of earlier alphas from lying underneath
            // and being blended in as well.
            MemTerrain fresh(7);
            fresh.t.ground_texture_dim = 128;
            fresh.t.tile_image[0] = ground.data(),
            fresh.t.tile_image_width[0] = fresh.t.tile_image_height[0] = 16;
            auto dec = solid_chain(8, 8, 250, 0, 30, a);
            // One tile (4 ft) per texture: the decal of 2 ft covers its middle.
            add_decal(&fresh.t, 10 * 4 + 2, 10 * 4 + 2, 0.3f, 2, 1, dec.data(), 8, 8);
            mmx_present = simd;
            ground_compose_software(&fresh.t, 10, 10, 1);
            const uint8_t *t = fresh.t.scratch + ((size_t)64 * 128 + 64) * 3;
            // With alpha 100, red becomes (40 * 155 + 250 * 100) / 255 = 122.35, so 122. With
            // alpha 1 it is 40.8, so 40: the division truncates and does not round.
            EXPECT_EQ(t[0], (40 * (255 - a) + 250 * a) / 255) << (int)a;
            EXPECT_EQ(t[1], (80 * (255 - a)) / 255) << (int)a;
            EXPECT_EQ(t[2], (120 * (255 - a) + 30 * a) / 255) << (int)a;
            // Outside the decal the ground stays.
            EXPECT_EQ(fresh.t.scratch[0], 40);
        }
    }
}

TEST_F(ComposeFixture, PlainAndVectorisedPicturesAgree)
{
    MemTerrain hills(7, 2.0f, rough_height);
    hills.t.ground_texture_dim = 128;
    // The fixed seed makes every run use the same shading and decal noise, so a failure can be
    // repeated.
    std::mt19937 rng(7);
    for (size_t k = 0; k < (size_t)hills.t.grid_size * hills.t.grid_size * 3; k++)
        hills.t.shading[k] = (uint8_t)rng();
    auto pic = pattern_chain(64, 64);
    hills.t.tile_image[0] = pic.data(), hills.t.tile_image_width[0] = hills.t.tile_image_height[0] = 64;
    std::vector<uint8_t> noisy(img_mip_chain_size(32, 16, 4));
    for (auto &b : noisy) b = (uint8_t)rng();
    img_build_mips_rgba(noisy.data(), 32, 16);
    add_decal(&hills.t, 70, 60, 0.7f, 30, 1.5f, noisy.data(), 32, 16);  // magnified: bilinear
    add_decal(&hills.t, 50, 40, -2.1f, 3, 0.5f, noisy.data(), 32, 16);  // minified: nearest, mip
    add_decal(&hills.t, 64, 64, 1.0f, 1000, 1, noisy.data(), 32, 16);   // far larger than the square
    std::vector<uint8_t> plain(128 * 128 * 3);
    // Sizes 1, 8 and 32 take one texel from 1/32 ft to 1 ft, so the same decals are drawn at very
    // different scales. The 1000-ft decal lies over all three squares, which is why at least one
    // decal must be drawn each time.
    for (int size : { 1, 8, 32 }) {
        mmx_present = 0;
        const int drawn = ground_compose_software(&hills.t, 12, 8, size);
        EXPECT_GE(drawn, 1);
        // The plain result is copied out because the second composition writes into the same
        // scratch buffer.
        memcpy(plain.data(), hills.t.scratch, plain.size());
        mmx_present = 1;
        ground_compose_software(&hills.t, 12, 8, size);
        int worst = 0;
        for (size_t k = 0; k < plain.size(); k++) worst = std::max(worst, abs(plain[k] - hills.t.scratch[k]));
        EXPECT_LE(worst, 1) << size;
    }
}

TEST(GroundSpans, VectorisedMatchesPlainOnRandomSpans)
{
    std::mt19937 rng(11);
    // The picture is 37 x 23, neither side a power of two, so a routine that wraps or addresses by
    // masking would be caught.
    std::vector<uint8_t> pic(37 * 23 * 4), shading(65 * 65 * 3);
    for (auto &b : pic) b = (uint8_t)rng();
    // Random bytes seldom hit the two extreme alphas, so 40 picks are forced to 255 and 0 in turn.
    for (int k = 0; k < 40; k++) pic[(rng() % (37 * 23)) * 4 + 3] = (uint8_t)(k & 1 ? 0 : 255);
    for (auto &b : shading) b = (uint8_t)rng();
    for (int trial = 0; trial < 300; trial++) {
        // Lengths from 1 to 61 include spans shorter than a vector step and spans that leave a
        // remainder.
        const int len = 1 + (int)(rng() % 61);
        // Coordinates have 16 fraction bits. Starting u runs from -5 to just under 45 over a width
        // of 37, and v from -3 to just under 27 over a height of 23, so spans also begin outside
        // the picture on either side.
        const int32_t u = (int32_t)(rng() % (50 << 16)) - (5 << 16),
                      v = (int32_t)(rng() % (30 << 16)) - (3 << 16);
        const int32_t du = (int32_t)(rng() % 200000) - 100000, dv = (int32_t)(rng() % 200000) - 100000;
        std::vector<uint8_t> a(len * 3), b;
        for (auto &x : a) x = (uint8_t)rng();
        // Blending reads the destination, so both routines must start from the same pixels.
        b = a;
        ground_span_blend_nearest_plain(a.data(), len, pic.data(), 37, 23, u, v, du, dv);
        ground_span_blend_nearest(b.data(), len, pic.data(), 37, 23, u, v, du, dv);
        for (int k = 0; k < len * 3; k++) ASSERT_LE(abs(a[k] - b[k]), 1) << "nearest " << trial;
        // The two buffers are not made equal again between the stages. A difference of 1 left by
        // the nearest blend goes into the bilinear one and then into the shading, and the bound of
        // 1 must still hold.
        ground_span_blend_bilinear_plain(a.data(), len, pic.data(), 37, 23, u, v, du, dv);
        ground_span_blend_bilinear(b.data(), len, pic.data(), 37, 23, u, v, du, dv);
        for (int k = 0; k < len * 3; k++) ASSERT_LE(abs(a[k] - b[k]), 1) << "bilinear " << trial;
        const int32_t su = (int32_t)(rng() % (64u << 16)), sv = (int32_t)(rng() % (64u << 16));
        const int32_t sdu = (int32_t)(rng() % 70000);
        ground_span_shade_plain(a.data(), len, shading.data(), 65, su, sv, sdu);
        ground_span_shade(b.data(), len, shading.data(), 65, su, sv, sdu);
        for (int k = 0; k < len * 3; k++) ASSERT_LE(abs(a[k] - b[k]), 1) << "shade " << trial;
    }
}

// However many decals lie over a texture, at most GROUND_DECALS_PER_TEXTURE are
// composed, and decals of the same grid cell that miss the texture do not count.
TEST_F(ComposeFixture, DecalsComposedPerTextureAreBounded)
{
    auto ground = solid_chain(16, 16, 40, 80, 120, 255);
    m.t.tile_image[0] = ground.data(), m.t.tile_image_width[0] = m.t.tile_image_height[0] = 16;
    auto dec = solid_chain(4, 4, 200, 10, 10, 255);
    // Tile 1 spans 4..8 ft: a far one of the same 64-ft cell first, then many over it.
    add_decal(&m.t, 40, 40, 0, 2, 1, dec.data(), 4, 4);
    EXPECT_EQ(ground_compose_software(&m.t, 1, 1, 1), 0);
    // These decals turn from 0 to about 2 radians around the middle of the tile. The far decal was
    // added first, so if it used up a place the count would end one short of the limit.
    for (int i = 0; i < 2000; i++) add_decal(&m.t, 6, 6, 0.001f * i, 2, 1, dec.data(), 4, 4);
    EXPECT_EQ(ground_compose_software(&m.t, 1, 1, 1), GROUND_DECALS_PER_TEXTURE);
    EXPECT_EQ(texel(64, 64)[0], 200);
}

// ---- Decal grid ------------------------------------------------------------------------------

TEST(DecalGrid, StraddlingDecalListedInBothCellsAndQueriedOnce)
{
    MemTerrain m(7);                                   // world 512 ft: cells of 64 ft
    add_decal(&m.t, 30, 30, 0, 4, 1, nullptr, 0, 0);   // cell (0, 0)
    add_decal(&m.t, 64, 10, 0, 8, 1, nullptr, 0, 0);   // straddles cells 0 and 1 in x
    add_decal(&m.t, 100, 20, 0, 4, 1, nullptr, 0, 0);  // cell (1, 0)
    add_decal(&m.t, 100, 20, 0, 0, 1, nullptr, 0, 0);  // no footprint: never indexed
    add_decal(&m.t, 100, 20, 0, 4, -1, nullptr, 0, 0);
    // Cell 0 lists decals 0 and 1, cell 1 lists 1 and 2. The zero size and the negative aspect add
    // nothing to either.
    EXPECT_EQ(m.t.decal_grid.cells[0].count, 2);
    EXPECT_EQ(m.t.decal_grid.cells[1].count, 2);
    // The box reaches both cells. Decal 1 is in both lists but must come back once, and the
    // numbers must be in ascending order.
    const GrowArray *q = decal_grid_query(&m.t, 0, 0, 127, 63);
    ASSERT_EQ(q->count, 3);
    for (int k = 0; k < 3; k++) EXPECT_EQ(*grow_item<int32_t>(q, k), k);
    // The answer goes by cell, not by footprint: cell 1 also lists decals 1 and 2, which cover x =
    // 60..68 and 98..102 and miss this box. Callers must test the overlap themselves and must not
    // change the list, as it belongs to the grid.
    const GrowArray *one = decal_grid_query(&m.t, 70, 5, 80, 9);
    EXPECT_EQ(one, &m.t.decal_grid.cells[1]) << "a single cell answers with its own list";
}

TEST(DecalGrid, RemoveAndRebuildRenumbers)
{
    MemTerrain m(7);
    for (int i = 0; i < 8; i++) add_decal(&m.t, 10.0f + i * 60, 300, 0, 4, 1, nullptr, 0, 0);
    // The number is taken out of the grid while the array still holds the decal it refers to.
    decal_grid_remove(&m.t, 5);
    Decal *items = grow_item<Decal>(&m.t.decals, 0);
    // Closes the gap by moving decals 6 and 7 down to 5 and 6. The grid still knows them by their
    // old numbers until the rebuild.
    memmove(items + 5, items + 6, 2 * sizeof(Decal));
    m.t.decals.count--;
    decal_grid_rebuild(&m.t);
    const GrowArray *q = decal_grid_query(&m.t, 0, 0, 511, 511);
    ASSERT_EQ(q->count, 7);
    for (int k = 0; k < 7; k++) EXPECT_EQ(*grow_item<int32_t>(q, k), k);
    const GrowArray *cell = decal_grid_query(&m.t, 370, 300, 375, 301);  // the old decal 6 at x = 370
    ASSERT_EQ(cell->count, 1);
    EXPECT_EQ(*grow_item<int32_t>(cell, 0), 5);
}

}  // namespace

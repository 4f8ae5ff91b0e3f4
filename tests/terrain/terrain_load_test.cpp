// Loading, saving and freeing the ground files of a track folder.
#include "terrain_fixture.h"
#include "test_util.h"
#include "util/con.h"
#include "data/vfs_warn.h"
#include "terrain/ground_tex.h"
#include "data/image.h"
#include "data/tex.h"
#include "platform/gpu.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class TerrainLoad : public TrackEnv {};

TEST_F(TerrainLoad, BinaryBodyGivesHeightsAndWinsOverThePng)
{
    minimal_track();
    const std::vector<uint16_t> s = test_samples(N);
    heights_body(s, -5, 20);
    std::vector<uint16_t> other(N * N, 1234);
    ASSERT_EQ(img_write_png_gray16((track + "/terrain.png").c_str(), other.data(), N, N), 1);
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(terrain->grid_log2, n);
    EXPECT_EQ(terrain->grid_size, N);
    EXPECT_FLOAT_EQ(terrain->world_size, 512.0f);
    EXPECT_FLOAT_EQ(terrain->tile_size, 4.0f);
    EXPECT_EQ(terrain->generation, 1);
    EXPECT_EQ(terrain->render_method, GROUND_RENDER_SOFTWARE);
    EXPECT_EQ(terrain->ground_texture_dim, 256);  // capped for the software method
    EXPECT_EQ(terrain->cam_cell_x, NO_POSITION);
    for (int k = 0; k < N * N; k += 97)
        ASSERT_EQ(terrain->heights[k], (float)(-5.0 + s[k] * (25.0 * (1.0 / 65535))));
}

TEST_F(TerrainLoad, SmallPngRepeatsItsLastRowAndColumn)
{
    minimal_track();
    file("terrain.hf", "7 2 0 65535\n");
    std::vector<uint16_t> s(100 * 50);
    for (int j = 0; j < 50; j++)
        for (int i = 0; i < 100; i++) s[j * 100 + i] = (uint16_t)(i + 1000 * j);
    ASSERT_EQ(img_write_png_gray16((track + "/terrain.png").c_str(), s.data(), 100, 50), 1);
    ASSERT_EQ(load(), 1);
    auto h = [](int i, int j) { return terrain->heights[j * N + i]; };
    EXPECT_EQ(h(42, 17), 42 + 17000);
    EXPECT_EQ(h(256, 17), 99 + 17000);
    EXPECT_EQ(h(42, 256), 42 + 49000);
    EXPECT_EQ(h(256, 256), 99 + 49000);

    // Neither body nor readable picture: flat at the minimum height.
    std::filesystem::remove(track + "/terrain.png");
    file("terrain.hf", "7 2 3.5 9\n");
    ASSERT_EQ(load(), 1);
    for (int k = 0; k < N * N; k += 101) ASSERT_EQ(terrain->heights[k], 3.5f);
}

TEST_F(TerrainLoad, ShadingTilesAndShadows)
{
    minimal_track();
    std::filesystem::remove(track + "/shadingx2.ppm");
    shading("shading.ppm", 255, 100, 7);
    std::string info;
    for (int i = 0; i < 12; i++) info += "texture @t" + std::to_string(i) + ".png\naddtile\n";
    file("tileinfo", info);
    std::string map(S * S, 3);
    map[5] = (char)200;
    file("tilemap", map);
    std::string pgm = "P5 257 257 255\n" + std::string(N * N, (char)255);
    pgm[15 + 10] = 55;
    file("shadows.pgm", pgm);
    ASSERT_EQ(load(), 1);
    // Full-intensity shading is halved; the tile byte clamps to the last type;
    // white shadow pixels are lit.
    EXPECT_EQ(terrain->shading[0], 127);
    EXPECT_EQ(terrain->shading[1], 50);
    EXPECT_EQ(terrain->shading[2], 3);
    EXPECT_EQ(terrain->tile_type_count, 12);
    EXPECT_EQ(terrain->tilemap[5], 11);
    EXPECT_EQ(terrain->tilemap[6], 3);
    EXPECT_EQ(terrain->shadows[0], 0);
    EXPECT_EQ(terrain->shadows[10], 200);
}

TEST_F(TerrainLoad, DecalsKeepTheirNamesAndSurviveASave)
{
    // The decal pictures come from the texture cache: one that exists, one missing.
    const GpuDriver *saved_gpu = gpu;
    gpu = &gpu_null_driver;
    const uint8_t rgb[3] = { 10, 20, 30 };
    ASSERT_EQ(img_write_png_rgb("@mark.png", rgb, 1, 1), 1);
    minimal_track();
    file("decals",
         "[ 10 20 ] 0.5 4 1 @mark.png\n[1 2] 0 1 1 @missing.png\n"
         "[3 4] 0 1 2 @../../etc/passwd\n[5 6] oops\n[7 8] 0 1 1 @late.png\n");
    ASSERT_EQ(load(GROUND_RENDER_COPY), 1);
    EXPECT_EQ(terrain->render_method, GROUND_RENDER_COPY);
    ASSERT_EQ(terrain->decals.count, 3);  // the malformed record ends the list
    const Decal *d = grow_item<Decal>(&terrain->decals, 0);
    EXPECT_NE(d->texture, 0u);
    EXPECT_EQ(d->texture, tex_load("@mark.png"));
    EXPECT_FLOAT_EQ(d->sin_angle, sinf(0.5f));
    EXPECT_EQ(grow_item<Decal>(&terrain->decals, 1)->texture, 0u);
    EXPECT_STREQ(grow_item<Decal>(&terrain->decals, 1)->name, "@missing.png");
    EXPECT_EQ(grow_item<Decal>(&terrain->decals, 2)->texture, 0u);  // never opened
    ASSERT_EQ(terrain_save(terrain), 1);
    const std::string saved = read_file(home + "tracks/t/decals");
    EXPECT_NE(saved.find("@mark.png"), std::string::npos);
    EXPECT_NE(saved.find("@missing.png"), std::string::npos);
    gpu = saved_gpu;
}

TEST_F(TerrainLoad, SaveAndLoadAgainGiveTheSameGround)
{
    minimal_track();
    std::filesystem::remove(track + "/shadingx2.ppm");
    shading("shading.ppm", 200, 90, 31);
    heights_body(test_samples(N), -3.14159f, 47.25f, 1.5f);
    std::string map;
    for (int k = 0; k < S * S; k++) map += (char)(k % 3);
    file("tileinfo", "texture @a.png\naddtile\ntexture @b.png\naddtile\ntexture @c.png\naddtile\n");
    file("tilemap", map);
    ASSERT_EQ(load(), 1);
    const std::vector<float> heights(terrain->heights, terrain->heights + N * N);
    const std::vector<uint8_t> shade(terrain->shading, terrain->shading + N * N * 3);
    terrain->shading[0] = 200;  // saved doubled and clamped in shading.ppm
    ASSERT_EQ(terrain_save(terrain), 1);
    EXPECT_EQ(run_command("pngcheck -q " + home + "tracks/t/terrain.png"), 0);
    EXPECT_TRUE(std::filesystem::exists(home + "tracks/t/shadingx2.ppm"));
    EXPECT_EQ(temporaries_in(home + "tracks/t"), 0);
    EXPECT_EQ((uint8_t)read_file(home + "tracks/t/shading.ppm")[15], 255);
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(std::vector<float>(terrain->heights, terrain->heights + N * N), heights);
    EXPECT_EQ(terrain->shading[0], 200);
    EXPECT_EQ(std::vector<uint8_t>(terrain->shading + 3, terrain->shading + N * N * 3),
              std::vector<uint8_t>(shade.begin() + 3, shade.end()));
    EXPECT_EQ(std::string((char *)terrain->tilemap, S * S), map);

    // A flat terrain saves zeros and comes back flat.
    for (int k = 0; k < N * N; k++) terrain->heights[k] = 6.5f;
    ASSERT_EQ(terrain_save(terrain), 1);
    uint16_t *s;
    int32_t w, h;
    ASSERT_EQ(img_read_png_gray16("@tracks/t/terrain.png", &s, &w, &h), 1);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[N * N - 1], 0);
    free(s);
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(terrain->heights[1234], 6.5f);
    EXPECT_EQ(terrain->max_height, 6.5f);
}

TEST_F(TerrainLoad, FailedSaveLeavesTheTrackFilesAlone)
{
    minimal_track();
    ASSERT_EQ(load(), 1);
    ASSERT_EQ(terrain_save(terrain), 1);
    const std::string before = read_file(home + "tracks/t/terrain.hf");
    // A folder in place of the tile map: it cannot be written, so none of the files is.
    std::filesystem::remove(home + "tracks/t/tilemap");
    std::filesystem::create_directories(home + "tracks/t/tilemap/x");
    terrain->heights[0] = 99;
    EXPECT_EQ(terrain_save(terrain), 0);
    EXPECT_EQ(read_file(home + "tracks/t/terrain.hf"), before);
    for (const auto &e : std::filesystem::directory_iterator(home + "tracks/t"))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    EXPECT_STREQ(con_line(0), "Can't open 'tilemap'");
}

TEST_F(TerrainLoad, BadFilesFailTheLoadWithAMessage)
{
    struct Case {
        const char *label;
        const char *file;
        std::string bytes;
        const char *message;
    } cases[] = {
        { "no header", "terrain.hf", "7 2 0\n", "Error reading heights from '@tracks/t/terrain.hf'" },
        { "small grid", "terrain.hf", "3 2 0 10\n", "Error reading heights from '@tracks/t/terrain.hf'" },
        { "huge grid", "terrain.hf", "40 2 0 10\n", "Error reading heights from '@tracks/t/terrain.hf'" },
        { "zero spacing", "terrain.hf", "7 0 0 10\n", "Error reading heights from '@tracks/t/terrain.hf'" },
        { "negative spacing", "terrain.hf", "7 -2 0 10\n",
          "Error reading heights from '@tracks/t/terrain.hf'" },
        { "infinite spacing", "terrain.hf", "7 1e39 0 10\n",
          "Error reading heights from '@tracks/t/terrain.hf'" },
        { "min above max", "terrain.hf", "7 2 10 0\n", "Error reading heights from '@tracks/t/terrain.hf'" },
        { "short body", "terrain.hf", "7 2 0 10\n:" + std::string(N * N * 2 - 1, 'x'),
          "Error reading heights from '@tracks/t/terrain.hf'" },
        { "short tilemap", "tilemap", std::string(S * S - 1, 0), "Error reading tilemap" },
        { "no tile type", "tileinfo", "texture @a.png\n", "No tile types in '@tracks/t/tileinfo'" },
        { "shading size", "shadingx2.ppm", "P6 256 256 255\n" + std::string(256 * 256 * 3, 1),
          "Bad shading dimensions (256x256)" },
        { "shading body", "shadingx2.ppm", "P6 257 257 255\n" + std::string(100, 1),
          "Error reading shading" },
        { "shadows", "shadows.pgm", "P5 257 257 255\n", "Error reading shadows" },
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.label);
        minimal_track();
        file(k.file, k.bytes);
        EXPECT_EQ(load(), 0);
        EXPECT_STREQ(con_line(0), k.message);
        EXPECT_EQ(terrain->heights, nullptr);
        EXPECT_EQ(terrain->render_method, GROUND_RENDER_NONE);
        std::filesystem::remove_all(track);
    }
    minimal_track();
    std::filesystem::remove(track + "/tilemap");
    EXPECT_EQ(load(), 0);
    EXPECT_STREQ(con_line(0), "Can't open '@tracks/t/tilemap'");
    std::filesystem::remove(track + "/tileinfo");
    EXPECT_EQ(load(), 0);
    EXPECT_STREQ(con_line(0), "Can't open '@tracks/t/texturelist'");
    EXPECT_EQ(terrain_load(terrain, "@tracks/none", 1), 0);
    EXPECT_STREQ(con_line(0), "Can't open '@tracks/none/terrain.hf'");
}

// A terrain.hf made by gzip loads as the plain file does; one whose CRC-32 is wrong
// gave every sample before its check, and still fails the load, both lines naming the
// file.
TEST_F(TerrainLoad, GzipHeightFieldThatFailsItsCheckFailsTheLoad)
{
    minimal_track();
    heights_body(test_samples(N), 0, 10);
    ASSERT_EQ(load(), 1);
    const float middle = terrain->heights[N * N / 2 + 3];
    ASSERT_GT(middle, 0.0f);
    ASSERT_EQ(run_command("gzip -n " + track + "/terrain.hf"), 0);
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(terrain->heights[N * N / 2 + 3], middle);
    std::string gz = read_file(track + "/terrain.hf.gz");
    gz[gz.size() - 7] ^= 0x10;  // a byte of the CRC-32
    file("terrain.hf.gz", gz);
    EXPECT_EQ(load(), 0);
    EXPECT_STREQ(con_line(0), "Error reading heights from '@tracks/t/terrain.hf'");
    EXPECT_EQ(terrain->heights, nullptr);
    EXPECT_EQ(occurrences(read_file(log),
                          "Compressed data of '" + track + "/terrain.hf.gz' is broken (wrong CRC-32)"),
              1);
}

// A terrain.png that is there but cannot be read fails the load; only a missing one
// gives the flat ground.
TEST_F(TerrainLoad, BrokenTerrainPngFailsTheLoad)
{
    minimal_track();
    file("terrain.hf", "7 2 0 10\n");
    const std::vector<uint16_t> s = test_samples(N);
    ASSERT_EQ(img_write_png_gray16("@made.png", s.data(), N, N), 1);
    const std::string whole = read_file(home + "made.png");
    file("terrain.png", whole);
    ASSERT_EQ(load(), 1);
    file("terrain.png", whole.substr(0, whole.size() / 2));
    EXPECT_EQ(load(), 0);
    EXPECT_STREQ(con_line(0), "Error reading heights from '@tracks/t/terrain.hf'");
    EXPECT_STREQ(con_line(1), "Can't read '@tracks/t/terrain.png'");
    EXPECT_EQ(terrain->heights, nullptr);
    std::filesystem::remove(track + "/terrain.png");
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(terrain->heights[N * N / 2], 0.0f);
}

// Finite headers that no track can have are refused with their reason; a grid whose
// shading file has the wrong size is refused before the grid is allocated.
TEST_F(TerrainLoad, AbsurdHeadersAndSizesAreRefusedBeforeAllocating)
{
    struct Case {
        const char *header, *message;
    } cases[] = {
        { "7 1e30 0 10\n",
          "Bad height field parameters (7 1e+30 0 10): the spacing must be 1/64 .. 1000 feet" },
        { "7 0.001 0 10\n",
          "Bad height field parameters (7 0.001 0 10): the spacing must be 1/64 .. 1000 feet" },
        { "12 500 0 10\n",
          "Bad height field parameters (12 500 0 10): the world would be wider than a million feet" },
        { "7 2 -3e38 3e38\n",
          "Bad height field parameters (7 2 -3e+38 3e+38): the heights must "
          "lie within a million feet of 0" },
        { "7 2 0 2e6\n",
          "Bad height field parameters (7 2 0 2e+06): the heights must lie within a million feet of 0" },
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.header);
        minimal_track();
        file("terrain.hf", k.header);
        EXPECT_EQ(load(), 0);
        EXPECT_STREQ(con_line(0), "Error reading heights from '@tracks/t/terrain.hf'");
        EXPECT_STREQ(con_line(1), k.message);
        EXPECT_EQ(terrain->heights, nullptr);
    }
    // The largest grid the loader takes (8193 x 8193, 256 MiB of heights alone) over
    // the small grid's files: the shading's size ends it before any of that is spent.
    minimal_track();
    file("terrain.hf", "12 2 0 10\n");
    const bool watched = allocation_watch_start();
    EXPECT_EQ(load(), 0);
    const size_t largest = allocation_watch_stop();
    EXPECT_STREQ(con_line(0), "Bad shading dimensions (257x257)");
    if (watched) {
        EXPECT_LT(largest, (size_t)8 << 20);
    }
    // Limits no real track comes near: the default track's header still loads.
    minimal_track();
    file("terrain.hf", "7 2 25.281765 60.8790131\n");
    EXPECT_EQ(load(), 1);
}

// A terrain.png that is a link to a device is there but is no file: the load says it
// cannot be read (it was read as a flat track before), and the device is never opened.
TEST_F(TerrainLoad, TerrainPngLinkedToADeviceCannotBeRead)
{
    for (const char *device : { "/dev/zero", "/dev/null" }) {
        SCOPED_TRACE(device);
        minimal_track();
        file("terrain.hf", "7 2 0 10\n");
        std::filesystem::remove(track + "/terrain.png");
        std::filesystem::create_symlink(device, track + "/terrain.png");
        EXPECT_EQ(load(), 0);
        EXPECT_STREQ(con_line(0), "Error reading heights from '@tracks/t/terrain.hf'");
        EXPECT_STREQ(con_line(1), "Can't read '@tracks/t/terrain.png'");
        EXPECT_EQ(terrain->heights, nullptr);
    }
}

// A decals file of junk and of far too many decals: the first TERRAIN_DECALS_MAX are
// kept, and the log names a few bad records and counts the rest.
TEST_F(TerrainLoad, DecalsAreBoundedAndTheirWarningsCapped)
{
    const TerrainHooks saved = terrain_hooks;
    terrain_hooks.decal_grid_insert = decal_grid_insert;
    minimal_track();
    const uint8_t rgb[3] = { 200, 10, 10 };
    ASSERT_EQ(img_write_png_rgb("@spot.png", rgb, 1, 1), 1);
    std::string decals;
    for (int i = 0; i < 10000; i++) decals += "[ 6 6 ] 0 0 1 @spot.png\n";  // no size
    for (int i = 0; i < 20000; i++) decals += "[ 6 6 ] 0 2 1 @spot.png\n";
    file("decals", decals);
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(terrain->decals.count, TERRAIN_DECALS_MAX);
    const std::string logged = read_file(log);
    EXPECT_EQ(occurrences(logged, "Dropping decal"), VFS_WARN_SHOWN);
    EXPECT_EQ(occurrences(logged, "9995 more warnings like these from decals"), 1);
    EXPECT_EQ(occurrences(logged, "Too many decals"), 1);
    // The grid holds every kept decal once, ascending.
    const GrowArray *cell = decal_grid_query(terrain, 6, 6, 6, 6);
    ASSERT_EQ(cell->count, TERRAIN_DECALS_MAX);
    for (int32_t k = 1; k < cell->count; k++)
        ASSERT_LT(*grow_item<int32_t>(cell, k - 1), *grow_item<int32_t>(cell, k));
    terrain_hooks = saved;
}

TEST_F(TerrainLoad, FramebufferMethodFallsBackWithoutTheExtension)
{
    minimal_track();
    ASSERT_EQ(load(GROUND_RENDER_FBO), 1);
    EXPECT_EQ(terrain->render_method, GROUND_RENDER_SOFTWARE);
    EXPECT_STREQ(con_line(0), "Terrain texture rendering with TexSubImage");
    terrain_hooks.create_framebuffer = [](Terrain *t) {
        t->framebuffer = 5;
        return 1;
    };
    ASSERT_EQ(load(GROUND_RENDER_FBO), 1);
    EXPECT_EQ(terrain->render_method, GROUND_RENDER_FBO);
    EXPECT_EQ(terrain->ground_texture_dim, 512);
    EXPECT_STREQ(con_line(0), "Terrain texture rendering with framebuffer objects");
    terrain_hooks = TerrainHooks{};
}

}  // namespace

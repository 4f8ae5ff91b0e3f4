// Tile types: the tileinfo and texturelist files and the transition descriptors.
#include "terrain_fixture.h"
#include "util/con.h"
#include "data/vfs_warn.h"
#include "terrain/tile.h"
#include "data/image.h"
#include "data/tex.h"
#include "platform/gpu.h"

#include <gtest/gtest.h>
#include <cmath>
#include <string>

#include <filesystem>

namespace {

// Exercises the two tile-list parsers on a Terrain of its own, apart from the global one that
// terrain_load fills, and then the decoder of transition names. Each parser test writes its text
// into the data folder, reads it back through the virtual file system and inspects the arrays of
// t, indexed by tile type and then by curve point or roost slot. SetUp must put the null graphics
// driver in place before the first tex_load, and TearDown frees t before the real driver returns.
class Tiles : public TrackEnv {
protected:
    Terrain *t = nullptr;
    const GpuDriver *saved_gpu = nullptr;
    uint32_t roost = 0, splash = 0;  // the two pictures that exist, through the cache
    void SetUp() override
    {
        TrackEnv::SetUp();
        saved_gpu = gpu;
        gpu = &gpu_null_driver;
        const uint8_t rgb[3] = { 10, 20, 30 };
        ASSERT_EQ(img_write_png_rgb("@roost.png", rgb, 1, 1), 1);
        ASSERT_EQ(img_write_png_rgb("@splash.png", rgb, 1, 1), 1);
        roost = tex_load("@roost.png");
        splash = tex_load("@splash.png");
        // The two ids must differ from 0 and from each other, or a later check of a roost texture
        // could not tell the default picture, a named one and a missing one apart.
        ASSERT_NE(roost, 0u);
        ASSERT_NE(splash, 0u);
        ASSERT_NE(roost, splash);
        t = new Terrain();
        terrain_reset(t);
        // Set after terrain_reset, so the reset cannot overwrite it.
        t->render_method = GROUND_RENDER_COPY;
    }
    void TearDown() override
    {
        terrain_free(t);
        delete t;
        gpu = saved_gpu;
        TrackEnv::TearDown();
    }
    // Any name but "texturelist" goes to the tileinfo parser. A second call on the same t replaces
    // the tile types of the first instead of adding to them.
    void parse(const char *file, const std::string &text)
    {
        put(data, file, text);
        VFile *f = vfs_open((std::string("@") + file).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        if (!strcmp(file, "texturelist"))
            terrain_parse_texturelist(t, f);
        else
            terrain_parse_tileinfo(t, f);
        vfs_close(f);
    }
};

TEST_F(Tiles, TileinfoCurvesAndDefaults)
{
    // Points are given fastest first to show that the parser sorts them: 30 then 10 comes out as
    // 10, 30. A speed of 0 marks the end of a curve, so a point given at speed 0 is raised to
    // TILE_MIN_SPEED, or it would cut the list short. Negative values become 0. The last texture
    // line has no addtile after it and so makes no third type.
    parse("tileinfo",
          "  texture @one.png\r\n"
          "friction 0.9 30\nfriction 1.1 10\n"
          "roll_resist 1 2 50\nroll_resist -1 3 0\n"
          "addtile\n\n"
          "friction -0.5 0\n"
          "friction 1\n"
          "addtile\n"
          "# comment\n"
          "texture @dropped.png\n");
    ASSERT_EQ(t->tile_type_count, 2);
    EXPECT_STREQ(t->tile_name[0], "@one.png");
    EXPECT_EQ(t->friction_value[0][0], 1.1f);
    EXPECT_EQ(t->friction_speed[0][0], 10.0f);
    EXPECT_EQ(t->friction_value[0][1], 0.9f);
    EXPECT_EQ(t->friction_speed[0][1], 30.0f);
    EXPECT_EQ(t->friction_speed[0][2], 0.0f);  // the list ends
    EXPECT_EQ(t->roll_resist[0][0][0], 0.0f);  // (-1, 3) at 2^-20 sorts first
    EXPECT_EQ(t->roll_resist[0][0][1], 3.0f);
    EXPECT_EQ(t->roll_resist_speed[0][0], TILE_MIN_SPEED);
    EXPECT_EQ(t->roll_resist[0][1][0], 1.0f);
    EXPECT_EQ(t->roll_resist_speed[0][1], 50.0f);
    // Second tile: value 0 at 2^-20; rolling resistance defaults to (5, 15) at 1.
    EXPECT_EQ(t->friction_value[1][0], 0.0f);
    EXPECT_EQ(t->friction_speed[1][0], TILE_MIN_SPEED);
    EXPECT_EQ(t->roll_resist[1][0][0], 5.0f);
    EXPECT_EQ(t->roll_resist[1][0][1], 15.0f);
    EXPECT_EQ(t->roll_resist_speed[1][0], 1.0f);
    // Nothing carries over from the type before: the second addtile had no texture line of its
    // own, so it has no name.
    EXPECT_EQ(t->tile_name[1], nullptr);
    EXPECT_EQ(t->roost[1][0].kind, ROOST_NONE);
    // The default picture is filled in even for a slot whose kind is ROOST_NONE.
    EXPECT_EQ(t->roost[1][0].texture, roost);
    // Warnings: the bad friction line and the unknown "#" word.
    EXPECT_STREQ(con_line(0), "tileinfo warning: Unknown identifier '#'\n");
    // Console lines count back from the newest, so expected warnings are listed in the reverse of
    // file order.
    EXPECT_STREQ(con_line(1), "tileinfo warning: bad friction parameters\n");
}

TEST_F(Tiles, RoostParameters)
{
    std::string many;
    // Nine points at speeds 1 to 9: eight fit, so index 7 holds speed 8 and the ninth only gives a
    // warning. The five roost lines likewise overfill four slots.
    for (int i = 0; i < 9; i++) many += "friction 1 " + std::to_string(i + 1) + "\n";
    parse("tileinfo",
          "roost splash=1 texture=\"@splash.png\" count=3 fade_a=-128 a=200 r=300\n"
          "roost splash=0 size=\"0.5\" drag=x fade_r=256 bogus=1\n"
          "roost\nroost\nroost\n" +
              many + "addtile\n");
    ASSERT_EQ(t->tile_type_count, 1);
    const RoostType *r = t->roost[0];
    EXPECT_EQ(r[0].kind, ROOST_SPLASH);
    EXPECT_EQ(r[0].texture, splash);
    EXPECT_EQ(r[0].count, 3.0f);
    // Fades are stored divided by 128: -128 gives -1 and 256 gives 2. The -2 in the second slot is
    // the default, as that line sets no fade_a.
    EXPECT_EQ(r[0].fade_a, -1);
    EXPECT_EQ(r[0].a, 200);
    // A colour above 255 keeps its low byte: 300 becomes 44.
    EXPECT_EQ(r[0].r, 300 & 255);
    EXPECT_EQ(r[0].grow, 4.0f);  // untouched default
    EXPECT_EQ(r[1].kind, ROOST_DIRT);
    EXPECT_EQ(r[1].texture, roost);
    EXPECT_EQ(r[1].size, 0.5f);
    EXPECT_EQ(r[1].drag, 0.0f);
    EXPECT_EQ(r[1].fade_r, 2);
    EXPECT_EQ(r[1].fade_a, -2);
    EXPECT_EQ(r[3].kind, ROOST_DIRT);
    EXPECT_EQ(t->friction_speed[0][7], 8.0f);
    EXPECT_STREQ(con_line(0), "tileinfo warning: too many friction points\n");
    EXPECT_STREQ(con_line(1), "tileinfo warning: too many roost types\n");
    EXPECT_STREQ(con_line(2), "tileinfo warning: unknown roost parameter 'bogus=1'\n");
    EXPECT_STREQ(con_line(3), "tileinfo warning: bad drag\n");
}

// Numbers that are not finite, or not finite once narrowed to a float, never reach a
// tile type: each is refused with its warning and the default (or 0) stays.
TEST_F(Tiles, NonFiniteNumbersAreRefused)
{
    // 1e39 and 1e308 are finite as doubles but beyond the largest float, about 3.4e38, so a check
    // made before narrowing would let them through as infinity.
    parse("tileinfo",
          "friction nan 5\nfriction 1 1e39\nfriction 0.5 inf\n"
          "roll_resist 1 -inf 2\nroll_resist 1e39 1 1\n"
          "roost count=1e39 size=nan grow=-inf dig=1e308 r=nan fade_a=inf a=1e300\n"
          "addtile\n");
    ASSERT_EQ(t->tile_type_count, 1);
    for (int k = 0; k < TILE_CURVE_POINTS; k++) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(std::isfinite(t->friction_value[0][k]));
        EXPECT_TRUE(std::isfinite(t->friction_speed[0][k]));
        EXPECT_TRUE(std::isfinite(t->roll_resist[0][k][0]));
        EXPECT_TRUE(std::isfinite(t->roll_resist[0][k][1]));
        EXPECT_TRUE(std::isfinite(t->roll_resist_speed[0][k]));
    }
    EXPECT_EQ(t->friction_value[0][0], 1.0f);  // the default curve stays
    EXPECT_EQ(t->roll_resist[0][0][0], 5.0f);
    const RoostType &r = t->roost[0][0];
    const float floats[] = {
        r.count,      r.dig,  r.slip_threshold, r.slow_angle, r.fast_angle, r.slow_speed,
        r.fast_speed, r.size, r.grow,           r.drag,       r.vscale,     r.randomize
    };
    for (float v : floats) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(r.count, 0.0f);
    EXPECT_EQ(r.dig, 0.0f);
    EXPECT_EQ(r.size, 0.0f);
    EXPECT_EQ(r.grow, 0.0f);
    EXPECT_EQ(r.r, 0);
    EXPECT_EQ(r.fade_a, 0);
    // This one is silent: a is the last word on its line, yet the newest warning is the one for
    // fade_a.
    EXPECT_EQ(r.a, 0);  // out of range for a byte: 0
    const char *const warnings[] = { "bad fade_a",
                                     "bad r",
                                     "bad dig",
                                     "bad grow",
                                     "bad size",
                                     "bad count",
                                     "bad roll_resist parameters",
                                     "bad roll_resist parameters",
                                     "bad friction parameters",
                                     "bad friction parameters",
                                     "bad friction parameters" };
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(std::string(con_line(i)), std::string("tileinfo warning: ") + warnings[i] + "\n") << i;

    parse("texturelist", "nan 4 12 grass.png\n0.8 1e39 12 dirt.png\n");
    ASSERT_EQ(t->tile_type_count, 2);
    EXPECT_EQ(t->friction_value[0][0], 1.0f);  // not three numbers: the defaults
    EXPECT_EQ(t->roll_resist[1][0][0], 5.0f);
}

TEST_F(Tiles, StopsAt256TileTypes)
{
    // A tile map stores one byte per tile, so 256 types are all it can select; the other 44 are
    // dropped.
    std::string text;
    for (int i = 0; i < 300; i++) text += "addtile\n";
    parse("tileinfo", text);
    EXPECT_EQ(t->tile_type_count, 256);
}

TEST_F(Tiles, TexturelistLines)
{
    // Only three leading numbers count as friction and the two rolling resistances. A lone 7 is
    // part of the name, inner spaces are kept, and the carriage return is cut. The blank line adds
    // no type, a repeated name adds another, and the last line needs no newline.
    parse("texturelist", "0.8 4 12 grass.png\n\n   grass.png\n7 my dirt.png\r\nlast.png");
    ASSERT_EQ(t->tile_type_count, 4);
    EXPECT_STREQ(t->tile_name[0], "@grass.png");
    EXPECT_EQ(t->friction_value[0][0], 0.8f);
    EXPECT_EQ(t->roll_resist[0][0][0], 4.0f);
    EXPECT_EQ(t->roll_resist[0][0][1], 12.0f);
    EXPECT_EQ(t->friction_speed[0][0], 1.0f);
    EXPECT_EQ(t->friction_speed[0][1], 0.0f);
    // Unlike a tileinfo type without a roost line, a texturelist type gets one dirt roost in its
    // first slot.
    EXPECT_EQ(t->roost[0][0].kind, ROOST_DIRT);
    EXPECT_EQ(t->roost[0][0].texture, roost);
    EXPECT_EQ(t->roost[0][1].kind, ROOST_NONE);
    EXPECT_STREQ(t->tile_name[1], "@grass.png");
    EXPECT_EQ(t->friction_value[1][0], 1.0f);
    EXPECT_EQ(t->roll_resist[1][0][0], 5.0f);
    EXPECT_EQ(t->roll_resist[1][0][1], 15.0f);
    EXPECT_STREQ(t->tile_name[2], "@7 my dirt.png");
    EXPECT_STREQ(t->tile_name[3], "@last.png");
}

// A small gzip file of junk lines: a few unknown words are named, the rest counted,
// and a texture named by a plain path is not opened.
TEST_F(Tiles, JunkTileinfoGzipLogsAFewLines)
{
    std::string junk;
    for (int i = 0; i < 200000; i++) junk += "junk\n";
    put(data, "junk.txt", junk + "roost bogus=1 size=1\ntexture tiles/dirt.png\naddtile\n");
    // gzip replaces junk.txt with junk.txt.gz, so opening "@junk.txt" below has to find the
    // compressed file.
    ASSERT_EQ(run_command("gzip -9 " + data + "/junk.txt"), 0);
    // A real picture waits at the plain path, so a texture id of 0 can only mean that the path was
    // refused, not that the file was missing or unreadable.
    put(data, "tiles/dirt.png", read_file(home + "/roost.png"));
    VFile *f = vfs_open("@junk.txt", "rb");
    ASSERT_NE(f, nullptr);
    // From the data folder, a plain "tiles/dirt.png" would open as a path.
    const std::filesystem::path saved_cwd = std::filesystem::current_path();
    std::filesystem::current_path(data);
    terrain_parse_tileinfo(t, f);
    // The working folder belongs to the whole process, so it is put back before any assertion can
    // leave the test early.
    std::filesystem::current_path(saved_cwd);
    vfs_close(f);
    const std::string logged = read_file(log);
    EXPECT_EQ(occurrences(logged, "Unknown identifier 'junk'"), VFS_WARN_SHOWN);
    EXPECT_EQ(occurrences(logged, "unknown roost parameter"), 0);
    // 200000 unknown words and one unknown roost parameter make 200001 warnings under a single
    // cap. Five are named, which leaves 199996; the roost warning came after the cap and is only
    // counted.
    EXPECT_EQ(occurrences(logged, "199996 more warnings like these from tileinfo"), 1);
    ASSERT_EQ(t->tile_type_count, 1);
    EXPECT_EQ(t->tile_texture[0], 0u);
}

// Lines longer than the readers take are refused whole, with one line each: the rest
// of a long friction line is not read as a word of its own, nor a long texturelist
// line as a second texture name; the lines after them are read.
TEST_F(Tiles, LinesLongerThanTheReaderTakesAreRefusedWhole)
{
    const std::string nines(5000, '9');
    parse("tileinfo", "friction 0.5 1\nfriction 0." + nines + " 2\nfriction 0.7 3\naddtile\n");
    ASSERT_EQ(t->tile_type_count, 1);
    EXPECT_EQ(t->friction_value[0][0], 0.5f);
    // The third line's point lands right behind the first, so the skipped line leaves no gap in
    // the curve.
    EXPECT_EQ(t->friction_value[0][1], 0.7f);
    EXPECT_EQ(t->friction_speed[0][1], 3.0f);
    std::string logged = read_file(log);
    EXPECT_EQ(occurrences(logged, "tileinfo warning: a line longer than 1023 bytes is skipped"), 1);
    EXPECT_EQ(occurrences(logged, "Unknown identifier"), 0);

    parse("texturelist", "0.8 4 12 " + std::string(2000, 'a') + ".png\ngrass.png\n");
    ASSERT_EQ(t->tile_type_count, 1);
    EXPECT_STREQ(t->tile_name[0], "@grass.png");
    logged = read_file(log);
    EXPECT_EQ(occurrences(logged, "texturelist warning: a line longer than 1023 bytes is skipped"), 1);
}

TEST(TileTransition, DescriptorsFromNames)
{
    const char *names[] = { "@tiles/dirt.png",   "grass.png",         "@x/dirt-grass-0110.png",
                            "dirt-alt2.png",     "dirt-mud-0101.png", "rock-grass-0001.png",
                            "dirt-grass-01.png", "dirt-grass",        "plain.png" };
    const int32_t count = 9;
    // A descriptor packs the index of the first name, that of the second, and four binary digits:
    // dirt is 0, grass is 1 and 0110 is 6, giving 0 + 256 + 6 = 262. Folder and extension are
    // ignored. An unknown first name (rock) gives -1, as a plain name does, while a known first
    // with an unknown second (mud) gives -256. Digits that are not four long count as 0, so "01"
    // leaves 256.
    struct {
        int index;
        int32_t want;
    } cases[] = {
        { 0, -1 },   { 1, -1 }, { 2, 0 << 16 | 1 << 8 | 6 }, { 3, 0 << 16 | 0 << 8 },
        { 4, -256 }, { 5, -1 }, { 6, 0 << 16 | 1 << 8 },     { 7, -256 },
        { 8, -1 },
    };
    for (auto &c : cases)
        EXPECT_EQ(terrain_tile_transition(names[c.index], names, count), c.want) << names[c.index];
    // Both failure values are negative, but -256 has a zero low byte where -1 has 0xFF, so a test
    // of the sign alone does not separate them.
    EXPECT_EQ((uint32_t)-256, 0xFFFFFF00u);
}

}  // namespace

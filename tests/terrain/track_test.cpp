// A whole track folder, generated here, loaded on the null GPU back end: every object
// file, the lighting, the digest against `openssl dgst -rmd160` of the files in their
// order (and again from ".gz" copies), the writers, and freeing.
#include "data/model.h"
#include "data/tex.h"
#include "data/vfs_test_env.h"
#include "data/vfs_warn.h"
#include "platform/gpu.h"
#include "settings/settings.h"
#include "terrain/clod.h"
#include "terrain/gates.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_load_steps.h"

#include <cmath>

namespace {

constexpr int SHAPE_SPHERES = 1024;  // the most a shape file may hold
const char *ROCK_ZM = "ZM1\n16 1 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 2\n";

}  // namespace

class TrackLoadEnv : public VfsEnv {
protected:
    static constexpr int N = 257;
    std::string dir;

    void SetUp() override
    {
        VfsEnv::SetUp();
        gpu = &gpu_null_driver;
        asset_debug_level = 1;
        tex_generation = 1;
        model_generation = 1;
        dir = data + "/tracks/t1";
        // The smallest grid the terrain takes, n = 7: 257 x 257 vertices, 128 x 128
        // tiles, with a binary body of sloping heights over 0..10 ft.
        std::string hf = "7 2.0 0 10 :";
        for (int i = 0; i < N * N; i++) {
            uint16_t s = (uint16_t)((i % N) * 200 + (i / N) * 50);
            hf += char(s & 0xff);
            hf += char(s >> 8);
        }
        put(dir, "terrain.hf", hf);
        put(dir, "texturelist", "@tiles/dirt.ppm\n");
        put(data, "tiles/dirt.ppm", "P3\n1 1\n255\n90 60 30\n");
        put(dir, "tilemap", std::string(128 * 128, '\0'));
        put(dir, "shading.ppm", "P6\n257 257\n255\n" + std::string(N * N * 3, '\x80'));
        put(dir, "timing_gates",
            "startinggate:\n[ 2 0 2 ] 0\n"
            "checkpoints:\n4 [ 4 0 4 ] [ 1 0 0 ]\n4 [ 6 0 6 ] [ 0 0 1 ]\n"
            "firstlap:\n0 1\nnormallap:\n0 1\n");
        put(dir, "flaggers",
            "[ 1 0 1 ] [ 2 0 2 ] 3 0.5 2  @flag.png @f1.png @f2.png @f3.png @f4.png\n"
            "[ 5 1 5 ] 2 1  @board.png @b1.png @b2.png @b3.png\n"
            "[ 6 0 6 ] 2 1 500 -5 0 1  @corner.png @cornerflag.png\n");
        put(dir, "billboards",
            "[ 1 0.5 1 ] 2 1 #ff8000#@tree.png\n"
            "[ 2 0 2 ] 3 1 @tree.png\n"
            "[ 3 0 3 ] 1 1 #zz8000#@tree.png\n");
        put(dir, "statues",
            "[ 3 0 3 ] 0 @rock.zm @rock-repeat.png @rock.shp\n"
            "[ 4 1 4 ] 4 @rock.zm null @rock.shp\n"
            "[ 5 0 5 ] 0 null null null\n"
            "[ 5 0 5 ] 0 @rock.zm @rock.ppm ../../etc/passwd\n");
        put(dir, "lighting",
            "sun_vector [ 0 2 0 ]\n"
            "\n"
            "  fog [ 0.5 0.25 0.125 ] 0.01\n"
            "flare_element [ 1 2 ] [ 1 0.5 1 ] 3 @flare.png\n"
            "flare_point [ 1 2 3 ]\n"
            "flare_element [ 1 2 ] [ 1 1 1 ] 1 @flare.png\n"
            "sky_n @mysky.ppm\n"
            "bogus 1\n"
            "ambient [ 1 1 1 ]\n");
        for (const char *p :
             { "tree.png", "flag.png", "board.png", "corner.png", "rock-repeat.png", "rock_norm-repeat.ppm",
               "sky-e.ppm", "mysky.ppm", "rock.ppm", "rock_spec.png" })
            ASSERT_EQ(run_command("convert -size 2x2 xc:gray " + data + "/" + p), 0) << p;
        put(data, "rock.zm", ROCK_ZM);
        put(data, "rock.shp", "1\n0 0 0 1 0.8 2500 250\n");
        track_dir = "tracks/t1";
    }
    void TearDown() override
    {
        track_free();
        tex_generation = model_generation = 0xfffffff0u;
        tex_collect_garbage();
        model_collect_garbage();
        tex_generation = model_generation = 0;
        VfsEnv::TearDown();
    }
    // 40 hex digits of openssl's RIPEMD-160 over the files, concatenated in order.
    std::string openssl_digest(const std::vector<std::string> &files)
    {
        std::string cat = root.file("cat.bin"), all;
        for (auto &f : files) all += read_file(f);
        write_file(cat, all);
        std::string out = root.file("dgst.txt");
        EXPECT_EQ(run_command("openssl dgst -rmd160 -r " + cat + " > " + out), 0);
        return read_file(out).substr(0, 40);
    }
    static std::string hex(const uint8_t *d)
    {
        char s[41];
        for (int i = 0; i < 20; i++) snprintf(s + 2 * i, 3, "%02x", d[i]);
        return s;
    }
};

TEST_F(TrackLoadEnv, LoadsEveryPartAndDigestsTheNamedFiles)
{
    ASSERT_EQ(terrain_track_load(), 1) << read_file(log);
    EXPECT_STREQ(track_longname, "tracks/t1");  // no track list: the folder itself

    // The digest covers terrain.hf, texturelist, tilemap, timing_gates, statues and the
    // one shape file both rock statues share; missing files add nothing.
    std::string want = openssl_digest({ dir + "/terrain.hf", dir + "/texturelist", dir + "/tilemap",
                                        dir + "/timing_gates", dir + "/statues", data + "/rock.shp" });
    EXPECT_EQ(hex(track_digest), want);

    // Gates, with the start-gate statue first.
    EXPECT_EQ(timing_gates.checkpoint_count, 2);
    ASSERT_GE(statues.count, 5);
    EXPECT_EQ(first_file_statue, 1);

    // The 2000 clod billboards come first, then the three flaggers', then the file's.
    EXPECT_EQ(dirt_clods[0].billboard, 0);
    EXPECT_EQ(dirt_clods[DIRT_CLOD_COUNT - 1].billboard, DIRT_CLOD_COUNT - 1);
    EXPECT_EQ(start_flagger.billboard, DIRT_CLOD_COUNT);
    EXPECT_EQ(lap_board_flagger.billboard, DIRT_CLOD_COUNT + 1);
    EXPECT_FLOAT_EQ(start_flagger.walk_time, 2.0f);
    EXPECT_NE(start_flagger.textures[0], 0u);
    ASSERT_EQ(flaggers.count, 1);
    const Flagger *f = grow_item<Flagger>(&flaggers, 0);
    EXPECT_EQ(f->checkpoints[0], 1);   // 500 clamped to the last checkpoint
    EXPECT_EQ(f->checkpoints[1], -1);  // -5 becomes none
    EXPECT_EQ(first_file_billboard, DIRT_CLOD_COUNT + 3);
    EXPECT_EQ(billboards.count, first_file_billboard + 3);
    EXPECT_EQ(billboard_sort_list.count, 2 * billboards.count);

    const Billboard *orange = grow_item<Billboard>(&billboards, first_file_billboard);
    EXPECT_EQ(orange->r, 255);
    EXPECT_EQ(orange->g, 128);
    EXPECT_EQ(orange->b, 0);
    EXPECT_EQ(orange->a, 255);
    EXPECT_STREQ(tex_name(orange->texture), "@tree.png");
    EXPECT_NEAR(orange->y, terrain_height_at(terrain, 1, 1) + 0.5f, 1e-5f);
    const Billboard *bad = grow_item<Billboard>(&billboards, first_file_billboard + 2);
    EXPECT_EQ(bad->texture, 0u);  // '#zz8000#@tree.png' is one (missing) name
    EXPECT_EQ(bad->r, 255);

    // Statues: the textured rock found its normal map beside the texture and its
    // specular map beside the model; the camera-facing one; the invisible one.
    const Statue *rock = grow_item<Statue>(&statues, first_file_statue);
    ASSERT_TRUE(rock->model);
    EXPECT_STREQ(tex_name(rock->normal_map), "@rock_norm-repeat.ppm");
    EXPECT_STREQ(tex_name(rock->specular_map), "@rock_spec.png");
    const Statue *facing = grow_item<Statue>(&statues, first_file_statue + 1);
    EXPECT_FLOAT_EQ(facing->facing_distance, 16.0f);
    EXPECT_EQ(facing->texture, 0u);  // no texture name: no maps either
    EXPECT_FLOAT_EQ(facing->rotation[0], 1.0f);
    EXPECT_NEAR(facing->y, terrain_height_at(terrain, 4, 4) + 1.0f, 1e-5f);
    const Statue *ghost = grow_item<Statue>(&statues, first_file_statue + 2);
    EXPECT_EQ(ghost->model, nullptr);
    EXPECT_EQ(ghost->shape_name, nullptr);
    const Statue *escape = grow_item<Statue>(&statues, first_file_statue + 3);
    EXPECT_EQ(escape->shape_name, nullptr);  // a name leaving the data folder is refused
    EXPECT_NE(read_file(log).find("Warning: refused file name '../../etc/passwd'"), std::string::npos);

    // Lighting up to the unknown keyword; the defaults fill the rest.
    EXPECT_FLOAT_EQ(lighting.sun_direction[1], 1.0f);
    EXPECT_FLOAT_EQ(lighting.ambient[0], 0.5f);  // after "bogus": not read
    EXPECT_NE(read_file(log).find("Error reading lighting: Unknown identifier 'bogus'"), std::string::npos);
    EXPECT_FLOAT_EQ(fog_density, 0.01f);
    float fog[3], density;
    gpu_null_last_fog(fog, &density);
    EXPECT_FLOAT_EQ(fog[1], 0.25f);
    EXPECT_FLOAT_EQ(density, 0.01f);
    ASSERT_EQ(lens_flares.count, 1);  // the element after the last flare_point makes none
    const LensFlare *fl = grow_item<LensFlare>(&lens_flares, 0);
    EXPECT_EQ(fl->count, 1);
    EXPECT_EQ(fl->kind, FLARE_POINT);
    EXPECT_FLOAT_EQ(fl->colour[0][1], 0.5f);
    EXPECT_FLOAT_EQ(fl->size[0], 3.0f);
    EXPECT_FLOAT_EQ(fl->colour[1][1], 1.0f);  // unused elements keep their defaults
    EXPECT_STREQ(tex_name(sky_textures[SKY_N]), "@mysky.ppm");
    EXPECT_STREQ(tex_name(sky_textures[SKY_E]), "@sky-e.ppm");  // default picture
    EXPECT_EQ(sky_textures[SKY_W], 0u);                         // none there either
}

// Without a map beside the texture, the one beside the model; of "@rock_norm.png" and
// "@rock_norm.ppm" the .png comes first. A candidate that is not there is a guess, not
// a fault: it is passed over without a message.
TEST_F(TrackLoadEnv, NormalMapCandidatesInOrder)
{
    std::filesystem::rename(data + "/rock_norm-repeat.ppm", data + "/rock_norm.ppm");
    std::filesystem::copy_file(data + "/rock_spec.png", data + "/rock_norm.png");
    ASSERT_EQ(terrain_track_load(), 1);
    const Statue *rock = grow_item<Statue>(&statues, first_file_statue);
    ASSERT_TRUE(rock->model);
    EXPECT_STREQ(tex_name(rock->normal_map), "@rock_norm.png");
    const std::string text = read_file(log);
    EXPECT_EQ(text.find("Can't open texture \"@rock_norm"), std::string::npos) << text;
}

TEST_F(TrackLoadEnv, GzipCopiesGiveTheSameDigest)
{
    ASSERT_EQ(terrain_track_load(), 1);
    std::string plain = hex(track_digest);
    track_free();
    ASSERT_EQ(run_command("gzip " + dir + "/* " + data + "/rock.shp"), 0);
    vfs_reset_for_test();
    track_dir = "tracks/t1";
    ASSERT_EQ(terrain_track_load(), 1);
    EXPECT_EQ(hex(track_digest), plain);
    EXPECT_EQ(timing_gates.checkpoint_count, 2);
}

TEST_F(TrackLoadEnv, WritersKeepOnlyTheFilesOwnObjects)
{
    ASSERT_EQ(terrain_track_load(), 1);
    ASSERT_EQ(track_save_billboards(), 1);  // data names are written to the home folder
    // White without a prefix, coloured with one; the clods, the flaggers and the
    // billboard without a loaded texture are left out.
    EXPECT_EQ(read_file(home + "tracks/t1/billboards"),
              "[1.000000 0.500000 1.000000] 2.000000 1.000000 #ff8000#@tree.png\n"
              "[2.000000 0.000000 2.000000] 3.000000 1.000000 @tree.png\n");
    ASSERT_EQ(track_save_statues(), 1);
    EXPECT_EQ(read_file(home + "tracks/t1/statues"),
              "[3.000000 0.000000 3.000000] 0.000000 @rock.zm @rock-repeat.png @rock.shp\n"
              "[4.000000 1.000000 4.000000] 4.000000 @rock.zm null @rock.shp\n"
              "[5.000000 0.000000 5.000000] 0.000000 null null null\n"
              "[5.000000 0.000000 5.000000] 0.000000 @rock.zm @rock.ppm null\n");
    Statue *s = grow_item<Statue>(&statues, first_file_statue);
    s->x = 6;
    s->angle = -7.0f;  // upright
    track_reseat_statue(s);
    EXPECT_NEAR(s->y, terrain_height_at(terrain, 6, 3), 1e-5f);
    EXPECT_NEAR(s->rotation[4], 1.0f, 1e-5f);  // up stays up
    EXPECT_EQ(track_load_texture_variant("@tree.png", ".png", "-x.png"), 0u);
    EXPECT_EQ(track_load_texture_variant("@tree.png", ".jpg", ".png"), 0u);
    EXPECT_NE(track_load_texture_variant("@rock.zm", ".zm", ".ppm"), 0u);
}

// A statues.gz of two members, as "cat a.gz b.gz" makes it with the real gzip, loads
// every statue, and the editor's save writes them all back. A member whose CRC-32 or
// length is wrong refuses the whole file with one line naming it: none of its
// statues loads (the first member's included), so the save writes none of them back
// as if they were the file. The billboards and flaggers files are read the same way.
TEST_F(TrackLoadEnv, GzipObjectFilesOfSeveralMembersLoadWholeOrNotAtAll)
{
    std::string first, second;
    for (int i = 0; i < 158; i++)
        (i < 79 ? first : second) += "[ " + std::to_string(i % 100) + " 0 " + std::to_string(i / 100) +
                                     " ] 0 null null null\n";
    const std::string a = root.file("a"), b = root.file("b");
    write_file(a, first);
    write_file(b, second);
    ASSERT_EQ(run_command("gzip -n " + a + " " + b), 0);
    const std::string ga = read_file(a + ".gz"), gb = read_file(b + ".gz");
    std::filesystem::remove(dir + "/statues");
    ASSERT_EQ(run_command("cat " + a + ".gz " + b + ".gz > " + dir + "/statues.gz"), 0);
    ASSERT_EQ(terrain_track_load(), 1) << read_file(log);
    EXPECT_EQ(statues.count - first_file_statue, 158);
    ASSERT_EQ(track_save_statues(), 1);
    const std::string saved = read_file(home + "tracks/t1/statues");
    EXPECT_EQ(occurrences(saved, "\n"), 158);
    EXPECT_NE(saved.find("[57.000000 0.000000 1.000000]"), std::string::npos);  // the last
    EXPECT_EQ(occurrences(read_file(log), "Compressed data"), 0);
    track_free();
    std::filesystem::remove(home + "tracks/t1/statues");

    auto flip = [](std::string g, size_t from_end) {
        g[g.size() - from_end] ^= 0x04;
        return g;
    };
    struct Case {
        const char *label;
        std::string bytes;
        const char *says;
    } cases[] = {
        { "crc of the second", ga + flip(gb, 6), "is broken (wrong CRC-32)" },
        { "length of the first", flip(ga, 3) + gb, "is broken (wrong length)" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        tavi_log_reset_for_test();
        std::filesystem::remove(log);
        write_file(dir + "/statues.gz", c.bytes);
        ASSERT_EQ(terrain_track_load(), 1) << read_file(log);
        EXPECT_EQ(statues.count, first_file_statue);
        const std::string logged = read_file(log);
        EXPECT_EQ(occurrences(logged, "Compressed data of '" + dir + "/statues.gz' " + c.says + "\n"), 1)
            << logged;
        EXPECT_EQ(occurrences(logged, "statues warning"), 0);
        ASSERT_EQ(track_save_statues(), 1);
        EXPECT_EQ(read_file(home + "tracks/t1/statues"), "");
        track_free();
        std::filesystem::remove(home + "tracks/t1/statues");
    }

    // Billboards and flaggers whose last member fails its check add nothing either:
    // not the corner flaggers, nor the start and lap board flaggers read before them.
    for (const char *name : { "billboards", "flaggers" }) {
        const std::string text = read_file(dir + "/" + name);
        write_file(root.file("c"), text);
        ASSERT_EQ(run_command("gzip -nf " + root.file("c")), 0);
        std::filesystem::remove(dir + "/" + name);
        write_file(dir + "/" + name + ".gz", flip(read_file(root.file("c.gz")), 8));
    }
    ASSERT_EQ(terrain_track_load(), 1) << read_file(log);
    EXPECT_EQ(billboards.count, (int32_t)DIRT_CLOD_COUNT);
    EXPECT_EQ(billboard_sort_list.count, 2 * (int32_t)DIRT_CLOD_COUNT);
    EXPECT_EQ(flaggers.count, 0);
    EXPECT_EQ(start_flagger.billboard, -1);
    EXPECT_EQ(lap_board_flagger.billboard, -1);
    for (const char *name : { "billboards", "flaggers" })
        EXPECT_EQ(occurrences(read_file(log), "Compressed data of '" + dir + "/" + name + ".gz' is broken"),
                  1)
            << name;
}

// A billboard whose picture is an empty ".seq" (or one of blanks only) stays hidden,
// and a line says why.
TEST_F(TrackLoadEnv, EmptySeqBillboardIsSaid)
{
    put(dir, "billboards", "[ 1 0 1 ] 2 1 @empty.seq\n[ 2 0 2 ] 2 1 @blank.seq\n[ 3 0 3 ] 2 1 @tree.png\n");
    put(data, "empty.seq", "");
    put(data, "blank.seq", " \n\t\n");
    ASSERT_EQ(terrain_track_load(), 1) << read_file(log);
    ASSERT_EQ(billboards.count - first_file_billboard, 3);
    EXPECT_EQ(grow_item<Billboard>(&billboards, first_file_billboard)->texture, 0u);
    EXPECT_EQ(grow_item<Billboard>(&billboards, first_file_billboard + 1)->texture, 0u);
    EXPECT_NE(grow_item<Billboard>(&billboards, first_file_billboard + 2)->texture, 0u);
    const std::string logged = read_file(log);
    for (const char *name : { "@empty.seq", "@blank.seq" })
        EXPECT_EQ(occurrences(logged, std::string("Picture '") + name + "' is empty, not loaded"), 1)
            << name << logged;
}

// Bytes this process has read through system calls so far.
static int64_t bytes_read_so_far()
{
    const std::string io = read_file("/proc/self/io");
    const size_t at = io.find("rchar: ");
    return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
}

// File names from a hostile folder: a device behind a link, names without "@" (one
// of them a file beside the working folder), hundreds of refused and missing shapes.
// The track loads, opens none of them, and the log stays a few lines long.
TEST_F(TrackLoadEnv, HostileNamesLoadWithABoundedLog)
{
    std::filesystem::create_symlink("/dev/zero", dir + "/terrain.png");
    std::filesystem::create_symlink("/dev/zero", dir + "/tileinfo");
    put(root.path, "work/rel/rock.shp", "1\n0 0 0 1 0.8 2500 250\n");
    const std::filesystem::path saved_cwd = std::filesystem::current_path();
    std::filesystem::current_path(root.file("work"));
    std::string lines;
    for (int i = 0; i < 300; i++) lines += "[ 3 0 3 ] 0 null null rel/rock.shp\n";
    for (int i = 0; i < 300; i++) lines += "[ 3 0 3 ] 0 dev/zero null @none.shp\n";
    put(dir, "statues", lines);
    track_hooks.shape_create = [](const char *) -> CollisionShape * { return nullptr; };
    const int loaded = terrain_track_load();
    track_hooks.shape_create = nullptr;
    std::filesystem::current_path(saved_cwd);
    ASSERT_EQ(loaded, 1) << read_file(log);
    for (int32_t i = first_file_statue; i < statues.count; i++) {
        EXPECT_EQ(grow_item<Statue>(&statues, i)->shape, nullptr);
        EXPECT_EQ(grow_item<Statue>(&statues, i)->model, nullptr);
    }
    const std::string logged = read_file(log);
    EXPECT_EQ(occurrences(logged, "Warning: refused file name"), VFS_WARN_SHOWN);
    // 600 statue names and the billboard picture "#zz8000#@tree.png", taken whole.
    EXPECT_EQ(occurrences(logged, "596 more warnings like these from the track's file names"), 1);
    // The start gate's shape is missing here too: 301 in all.
    EXPECT_EQ(occurrences(logged, "Warning: missing shape file"), VFS_WARN_SHOWN);
    EXPECT_EQ(occurrences(logged, "296 more warnings like these from the track's statues"), 1);
    // The links to the device added nothing to the digest.
    EXPECT_EQ(hex(track_digest), openssl_digest({ dir + "/terrain.hf", dir + "/texturelist", dir + "/tilemap",
                                                  dir + "/timing_gates", dir + "/statues" }));
}

// A quit request (SIGTERM) while a track loads: the load stops, even in the middle of
// digesting a file of a gigabyte, and no track is left loaded.
TEST_F(TrackLoadEnv, QuitRequestEndsTheLoad)
{
    ASSERT_EQ(run_command("truncate -s 1G " + dir + "/terrain.png"), 0);
    static int asked;
    asked = 0;
    track_hooks.load_cancelled = [] { return ++asked > 2 ? 1 : 0; };
    const int64_t before = bytes_read_so_far();
    const int loaded = terrain_track_load();
    const int64_t read = bytes_read_so_far() - before;
    track_hooks.load_cancelled = nullptr;
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(track_dir, nullptr);
    EXPECT_LT(read, 64 << 20);
    EXPECT_EQ(occurrences(read_file(log), "Track load stopped: the program is quitting"), 1);
    EXPECT_EQ(statues.count, 0);
}

TEST_F(TrackLoadEnv, MissingGroundFailsAndFreeEmptiesEverything)
{
    std::filesystem::remove(dir + "/terrain.hf");
    EXPECT_EQ(terrain_track_load(), 0);
    EXPECT_EQ(track_dir, nullptr);
    EXPECT_EQ(track_longname, nullptr);
    track_dir = "tracks/t1";
    put(dir, "terrain.hf", "7 2.0 0 10\n");  // flat, heights from a missing terrain.png
    ASSERT_EQ(terrain_track_load(), 1);
    track_free();
    EXPECT_EQ(billboards.count, 0);
    EXPECT_EQ(statues.count, 0);
    EXPECT_EQ(lens_flares.count, 0);
    EXPECT_EQ(timing_gates.checkpoint_count, 0);
    EXPECT_NE(read_file(log).find("Finished deallocating track"), std::string::npos);
}

TEST_F(TrackLoadEnv, ZeroSunKeepsTheDefaultAndEmptyDecalsAreDropped)
{
    put(dir, "lighting", "sun_vector [ 0 0 0 ]\n");
    put(dir, "decals",
        "[ 10 10 ] 0 0 1 @tiles/dirt.ppm\n"   // no size
        "[ 12 12 ] 0 2 -1 @tiles/dirt.ppm\n"  // negative aspect
        "[ 14 14 ] 0.5 2 1 @tiles/dirt.ppm\n");
    ASSERT_EQ(terrain_track_load(), 1) << read_file(log);
    float len = sqrtf(lighting.sun_direction[0] * lighting.sun_direction[0] +
                      lighting.sun_direction[1] * lighting.sun_direction[1] +
                      lighting.sun_direction[2] * lighting.sun_direction[2]);
    EXPECT_NEAR(len, 1.0f, 1e-6f);  // still the default, normalised
    ASSERT_EQ(terrain->decals.count, 1);
    EXPECT_FLOAT_EQ(grow_item<Decal>(&terrain->decals, 0)->x, 14.0f);
}

namespace {

// Every float of the loaded track objects, so a test can check that none is NaN or
// infinite.
std::vector<float> object_numbers()
{
    std::vector<float> v;
    auto add = [&v](const float *p, size_t n) { v.insert(v.end(), p, p + n); };
    for (int32_t i = 0; i < billboards.count; i++) {
        const Billboard *b = grow_item<Billboard>(&billboards, i);
        const float f[] = { b->x, b->y, b->z, b->size, b->y_offset, b->aspect };
        add(f, 6);
    }
    for (int32_t i = 0; i < statues.count; i++) {
        const Statue *s = grow_item<Statue>(&statues, i);
        const float f[] = { s->x, s->y, s->z, s->y_offset, s->angle, s->facing_distance };
        add(f, 6);
        add(s->rotation, 9);
    }
    add(start_flagger.walk_start, 3);
    add(start_flagger.walk_end, 3);
    add(&start_flagger.walk_time, 1);
    add((const float *)&lighting, sizeof lighting / sizeof(float));
    add(fog_colour, 3);
    add(&fog_density, 1);
    for (int32_t i = 0; i < lens_flares.count; i++) {
        const LensFlare *f = grow_item<LensFlare>(&lens_flares, i);
        add(f->position, 3);
        add(&f->factors[0][0], 2 * LENS_FLARE_ELEMENTS);
        add(&f->colour[0][0], 3 * LENS_FLARE_ELEMENTS);
        add(f->size, LENS_FLARE_ELEMENTS);
    }
    const TimingGates &g = timing_gates;
    add(g.start_x, MAX_START_GATES);
    add(g.start_y, MAX_START_GATES);
    add(g.start_z, MAX_START_GATES);
    add(g.start_angle, MAX_START_GATES);
    for (int32_t i = 0; i < g.checkpoint_count; i++) {
        add(g.checkpoints[i].position, 3);
        add(g.checkpoints[i].direction, 3);
        add(&g.checkpoints[i].width, 1);
    }
    return v;
}

}  // namespace

// Hostile numbers in every object file: values that are not finite (1e39 in a float, a
// mantissa of 5000 digits scaled back by e-5000, "nan" and "inf" for the runtime's
// scanner) and finite ones far outside any track. Each is refused, the load succeeds
// with what could be used, every number of the objects is finite and the log says so
// in one line per file, however many records were refused.
TEST_F(TrackLoadEnv, NumbersThatAreNotFiniteOrOutOfRangeAreRefused)
{
    const std::string nines = "0." + std::string(5000, '9') + "e-5000";
    put(dir, "timing_gates",
        "startinggate:\n[ 2 0 2 ] 0\n[ 1e30 0 2 ] 0\n[ 3 0 3 ] -1e9\n[ 4 0 4 ] 0\n"
        "checkpoints:\n4 [ 4 0 4 ] [ 1 0 0 ]\n4 [ 6 0 6 ] [ 0 0 1 ]\n"
        "firstlap:\n0 1\nnormallap:\n0 1\n");
    put(dir, "flaggers",
        "[ 1 0 1 ] [ 2e7 0 2 ] 3 0.5 2  @flag.png @f1.png @f2.png @f3.png @f4.png\n"
        "[ 5 1 5 ] 2 1  @board.png @b1.png @b2.png @b3.png\n"
        "[ 6 0 6 ] 2 1 0 0 0 1  @corner.png @cornerflag.png\n"
        "[ 6 0 6 ] 1e39 1 0 0 0 1  @corner.png @cornerflag.png\n");
    std::string many;
    for (int i = 0; i < 10000; i++) many += "[ 1e30 0 1 ] 2 1 @tree.png\n";
    put(dir, "billboards",
        "[ 1 0.5 1 ] 2 1 @tree.png\n" + many + "[ 2 0 2 ] " + nines +
            " 1 @tree.png\n[ 3 0 3 ] 1 1 @tree.png\n");
    put(dir, "statues",
        "[ 3 0 3 ] 0 null null null\n[ 4 0 4 ] 200 null null null\n[ 5 0 5 ] 1e39 null null null\n"
        "[ 6 0 6 ] 0 null null null\n");
    put(dir, "lighting",
        "sun_color [ nan 1 1 ]\nambient [ 1 inf 1 ]\nfog [ 1 1 1 ] 1e39\nsun_vector [ 1e39 1 0 ]\n"
        "flare_element [ nan 1 ] [ 1 1 1 ] 1 @flare.png\nflare_element [ 1 1 ] [ 1 1 1 ] 2 @flare.png\n"
        "flare_point [ 1 -inf 3 ]\nflare_vector [ 0 1 0 ]\nglobal_ambient [ 0.25 0.25 0.25 ]\n");
    ASSERT_EQ(terrain_track_load(), 1) << read_file(log);
    for (float v : object_numbers()) ASSERT_TRUE(std::isfinite(v)) << v;

    // Start gates: the two out of range are skipped, the others kept with their statues.
    EXPECT_EQ(timing_gates.start_count, 2);
    EXPECT_FLOAT_EQ(timing_gates.start_x[1], 4.0f);
    EXPECT_EQ(timing_gates.checkpoint_count, 2);
    EXPECT_EQ(first_file_statue, 2);
    // Flaggers: the start flagger is refused, the lap board and the first corner stay.
    EXPECT_EQ(start_flagger.billboard, -1);
    EXPECT_EQ(lap_board_flagger.billboard, DIRT_CLOD_COUNT);
    EXPECT_EQ(flaggers.count, 1);
    // Billboards: the first; the 10,000 far away skipped; the unreadable one ends the file.
    EXPECT_EQ(billboards.count, first_file_billboard + 1);
    // Statues: the first; 2^200 as a facing distance is refused; 1e39 ends the file.
    EXPECT_EQ(statues.count, first_file_statue + 1);
    // Lighting: the defaults stay where the numbers were refused.
    EXPECT_FLOAT_EQ(lighting.sun_colour[0], 1.0f);
    EXPECT_FLOAT_EQ(lighting.ambient[1], 0.5f);
    EXPECT_FLOAT_EQ(lighting.global_ambient[0], 0.25f);
    EXPECT_FLOAT_EQ(fog_density, 0.0f);
    EXPECT_NEAR(lighting.sun_direction[0], 0.57735026f, 1e-6f);
    ASSERT_EQ(lens_flares.count, 1);
    EXPECT_EQ(grow_item<LensFlare>(&lens_flares, 0)->count, 1);
    EXPECT_EQ(grow_item<LensFlare>(&lens_flares, 0)->kind, FLARE_VECTOR);

    const std::string text = read_file(log);
    const char *const lines[] = {
        "timing_gates warning: 2 start gates with numbers out of range skipped\n",
        "flaggers warning: 1 records with numbers out of range skipped\n",
        "flaggers warning: record 4 cannot be read, the rest of the file is skipped\n",
        "billboards warning: 10000 records with numbers out of range skipped\n",
        "billboards warning: record 10002 cannot be read, the rest of the file is skipped\n",
        "statues warning: 1 records with numbers out of range skipped\n",
        "statues warning: record 3 cannot be read, the rest of the file is skipped\n",
        "lighting warning: 6 lines with numbers that are not finite skipped\n",
    };
    for (const char *line : lines) EXPECT_EQ(occurrences(text, line), 1) << line << text;
    EXPECT_LT(occurrences(text, "\n"), 200);
}

// A timing gate that is not finite ends its section, like any unreadable record: the
// gates before it stay, no rider can be placed at it, and the sections after it are not
// read. Said once.
TEST_F(TrackLoadEnv, StartGateThatIsNotFiniteEndsTheFile)
{
    put(dir, "timing_gates",
        "startinggate:\n[ 2 0 2 ] 0\n[ 1e39 0 NaN ] 0\n"
        "checkpoints:\n4 [ 4 0 4 ] [ 1 0 0 ]\n4 [ 6 0 6 ] [ 0 0 1 ]\n"
        "firstlap:\n0 1\nnormallap:\n0 1\n");
    ASSERT_EQ(terrain_track_load(), 1) << read_file(log);
    EXPECT_EQ(timing_gates.start_count, 1);
    EXPECT_EQ(timing_gates.checkpoint_count, 0);
    for (float v : object_numbers()) ASSERT_TRUE(std::isfinite(v)) << v;
    EXPECT_EQ(occurrences(read_file(log), "timing_gates warning: unreadable text before byte"), 1);

    // A checkpoint far outside the track cannot be left out (the laps name checkpoints
    // by their place): it ends the section the same way.
    track_free();
    track_dir = "tracks/t1";
    put(dir, "timing_gates",
        "startinggate:\n[ 2 0 2 ] 0\ncheckpoints:\n4 [ 4 0 4 ] [ 1 0 0 ]\n4 [ 6 0 6 ] [ 0 1e20 1 ]\n"
        "firstlap:\n0 1\nnormallap:\n0 1\n");
    ASSERT_EQ(terrain_track_load(), 1) << read_file(log);
    EXPECT_EQ(timing_gates.checkpoint_count, 0);
    EXPECT_NE(read_file(log).find("timing_gates warning: checkpoint 1 has numbers out of range"),
              std::string::npos);
}

// Statues and billboards beyond any real track: the first TRACK_STATUES_MAX and
// TRACK_BILLBOARDS_MAX (flaggers' billboards counted) are kept and one line says how
// many were dropped. A quit request is answered between records: the load stops at the
// record during which it came, whatever the file still holds.
TEST_F(TrackLoadEnv, StatuesAndBillboardsAreCappedAndAQuitStopsTheirReading)
{
    const int extra = 500;
    std::string st, bb;
    for (int i = 0; i < TRACK_STATUES_MAX + extra; i++) st += "[ 3 0 3 ] 0 null null null\n";
    for (int i = 0; i < TRACK_BILLBOARDS_MAX + extra; i++) bb += "[ 2 0 2 ] 3 1 @tree.png\n";
    put(dir, "statues", st);
    put(dir, "billboards", bb);
    ASSERT_EQ(terrain_track_load(), 1) << read_file(log);
    EXPECT_EQ(statues.count, TRACK_STATUES_MAX);
    EXPECT_EQ(billboards.count, (int32_t)DIRT_CLOD_COUNT + (int32_t)TRACK_BILLBOARDS_MAX);
    const std::string logged = read_file(log);
    // One start-gate statue and three flaggers' billboards come before the files' own.
    EXPECT_EQ(occurrences(logged, "Too many statues: 501 dropped, only the first 2047 are kept"), 1);
    EXPECT_EQ(occurrences(logged, "Too many billboards: 503 dropped, only the first 8189 are kept"), 1);
    EXPECT_EQ(occurrences(logged, "cannot be read"), 0);
    track_free();

    track_dir = "tracks/t1";
    static int32_t most_seen;
    most_seen = 0;
    track_hooks.load_cancelled = [] {
        if (statues.count > most_seen) most_seen = statues.count;
        return statues.count >= 100 ? 1 : 0;
    };
    const int loaded = terrain_track_load();
    track_hooks.load_cancelled = nullptr;
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(most_seen, 100);
    EXPECT_EQ(statues.count, 0);
    EXPECT_EQ(occurrences(read_file(log), "Track load stopped: the program is quitting"), 1);
}

// Corner flaggers take billboards too: once the billboards are at their cap the rest of
// them are dropped, and the line says how many of the corner flaggers were kept (not
// counting the start and lap board flaggers before them), ahead of the file's other
// lines. A quit request ends the file without a word, as it does the other object files.
TEST_F(TrackLoadEnv, CornerFlaggersAreCappedAndAQuitEndsTheirFileQuietly)
{
    const int corners = TRACK_BILLBOARDS_MAX - 2;  // the start and lap board flaggers' come first
    std::string fl =
        "[ 1 0 1 ] [ 2 0 2 ] 3 0.5 2  @flag.png @f1.png @f2.png @f3.png @f4.png\n"
        "[ 5 1 5 ] 2 1  @board.png @b1.png @b2.png @b3.png\n"
        "[ 1e30 0 6 ] 2 1 0 0 0 1  @corner.png @cornerflag.png\n";
    for (int i = 0; i < corners + 5; i++) fl += "[ 6 0 6 ] 2 1 0 0 0 1  @corner.png @cornerflag.png\n";
    put(dir, "flaggers", fl + "[ 6 0 6 ] 2 1 0 0\n");
    ASSERT_EQ(terrain_track_load(), 1) << read_file(log);
    EXPECT_EQ(flaggers.count, corners);
    const std::string text = read_file(log);
    size_t at = 0;
    for (const char *line :
         { "Too many flaggers: 5 dropped, only the first 8190 are kept\n",
           "flaggers warning: 1 records with numbers out of range skipped\n",
           "flaggers warning: record 8199 cannot be read, the rest of the file is skipped\n" }) {
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << text;
    }
    track_free();

    // The quit request comes after three were dropped.
    track_dir = "tracks/t1";
    const size_t logged_before = read_file(log).size();
    static int asked_when_full;
    asked_when_full = 0;
    track_hooks.load_cancelled = [] {
        return billboards.count >= (int32_t)DIRT_CLOD_COUNT + (int32_t)TRACK_BILLBOARDS_MAX &&
                       ++asked_when_full > 3
                   ? 1
                   : 0;
    };
    const int loaded = terrain_track_load();
    track_hooks.load_cancelled = nullptr;
    EXPECT_EQ(loaded, 0);
    const std::string logged = read_file(log).substr(logged_before);
    EXPECT_EQ(occurrences(logged, "Too many flaggers"), 0) << logged;
    EXPECT_EQ(occurrences(logged, "flaggers warning"), 0) << logged;
    EXPECT_EQ(occurrences(logged, "Track load stopped: the program is quitting"), 1);
}

// The load's pictures are held to the side limit and to the track's texture budget,
// which the load opens and closes (the debug line says what the pictures took).
TEST_F(TrackLoadEnv, PicturesAreHeldToTheSideLimitDuringTheLoad)
{
    ASSERT_EQ(run_command("convert -size 4097x4 xc:gray " + data + "/wide.png"), 0);
    put(dir, "billboards", "[ 2 0 2 ] 3 1 @wide.png\n[ 3 0 3 ] 3 1 @tree.png\n");
    run_options.debug_level = 1;
    const int loaded = terrain_track_load();
    run_options.debug_level = 0;
    ASSERT_EQ(loaded, 1) << read_file(log);
    EXPECT_EQ(grow_item<Billboard>(&billboards, first_file_billboard)->texture, 0u);
    EXPECT_NE(grow_item<Billboard>(&billboards, first_file_billboard + 1)->texture, 0u);
    const std::string logged = read_file(log);
    EXPECT_EQ(occurrences(logged, "Picture '@wide.png' is 4097 x 4: larger than 4096 on a side, not loaded"),
              1);
    EXPECT_EQ(occurrences(logged, "bytes of texture memory taken by the track's pictures"), 1);
    EXPECT_EQ(tex_budget_used(), 0u);
}

// The statues of one load hold at most TRACK_STATUE_SPHERES_MAX collision spheres
// together: past it a statue keeps its model but gets no shape, and one line says how
// many. Their models and animations are held to the load's bounds too: a model of too
// many parts (gzip, 234 bytes a part on disk) and ".seq" animations of pictures past
// the side limit, a statue's texture and its normal map alike, are each refused with
// one line, and the load goes on (the sky still loads).
TEST_F(TrackLoadEnv, StatueShapesModelsAndAnimationsAreHeldToTheLoadsBounds)
{
    // A shape stands for its sphere count: 1024 for "@ball.shp", else 1.
    track_hooks.shape_create = [](const char *name) {
        int32_t *count = (int32_t *)malloc(sizeof(int32_t));
        *count = strstr(name, "ball") ? SHAPE_SPHERES : 1;
        return (CollisionShape *)count;
    };
    track_hooks.shape_spheres = [](const CollisionShape *shape) { return *(const int32_t *)shape; };
    track_hooks.shape_free = [](CollisionShape *shape) { free(shape); };
    const int balls = (int)TRACK_STATUE_SPHERES_MAX / SHAPE_SPHERES + 3;
    std::string st;
    for (int i = 0; i < balls; i++) st += "[ 3 0 3 ] 0 null null @ball.shp\n";
    st += "[ 4 0 4 ] 0 @many.zm null null\n[ 5 0 5 ] 0 @rock.zm @evil/anim.seq null\n";
    put(dir, "statues", st);
    ASSERT_EQ(run_command("awk 'BEGIN { print \"ZM1\"; for (i = 0; i < 1000; i++) "
                          "print \"16 1 1 1 1 3 1\\n0 0 0 0 1 0 0 0\\n1 0 0 0 1 0 1 0\\n"
                          "0 0 1 0 1 0 0 1\\n0 1 2\" }' | gzip -9 > " +
                          data + "/many.zm.gz"),
              0);
    ASSERT_EQ(
        run_command("mkdir -p " + data + "/evil && convert -size 4097x4 xc:gray " + data + "/evil/big.png"),
        0);
    std::string anim = "ANIM1\n12 12 8 1\n0 1 2 3 4 5 6 7 8 9 10 11\n";
    for (int i = 0; i < 12; i++) anim += "PNG @evil/big.png\n";
    put(data, "evil/anim.seq", anim);
    put(data, "evil/anim_norm.seq", anim);

    run_options.debug_level = 1;
    const int loaded = terrain_track_load();
    run_options.debug_level = 0;
    track_hooks.shape_spheres = nullptr;
    ASSERT_EQ(loaded, 1) << read_file(log);
    int32_t held = 0, bare = 0;
    for (int32_t i = 0; i < statues.count; i++) {
        const Statue *s = grow_item<Statue>(&statues, i);
        if (s->shape)
            held += *(const int32_t *)s->shape;
        else
            bare += s->shape_name && strstr(s->shape_name, "ball");
    }
    // The start gate's one sphere comes first; then fifteen balls fit, four do not.
    EXPECT_EQ(held, 1 + 15 * SHAPE_SPHERES);
    EXPECT_EQ(track_statue_spheres, held);
    EXPECT_EQ(bare, balls - 15);
    const Statue *many = grow_item<Statue>(&statues, statues.count - 2);
    const Statue *animated = grow_item<Statue>(&statues, statues.count - 1);
    EXPECT_EQ(many->model, nullptr);
    ASSERT_NE(animated->model, nullptr);
    EXPECT_EQ(animated->texture, 0u);
    EXPECT_EQ(animated->normal_map, 0u);
    EXPECT_NE(sky_textures[SKY_E], 0u);
    const std::string logged = read_file(log);
    EXPECT_EQ(occurrences(logged,
                          "Too many collision spheres: the shapes of 4 statues not loaded, "
                          "the statues may hold 16384 spheres together"),
              1);
    EXPECT_EQ(occurrences(logged, "Model '@many.zm' not loaded: more than 256 parts"), 1);
    for (const char *name : { "@evil/anim.seq", "@evil/anim_norm.seq" })
        EXPECT_EQ(occurrences(logged, std::string("Picture '") + name +
                                          "' image 0 is 4097 x 4: larger than 4096 on a side, not loaded"),
                  1)
            << name;
    EXPECT_EQ(occurrences(logged, "bytes of model data taken by the track's models"), 1);
    EXPECT_EQ(occurrences(logged, "collision spheres held by the track's statues"), 1);
    track_free();
    track_hooks.shape_create = nullptr;
    track_hooks.shape_free = nullptr;
}

// Gzip bombs made by gzip as every object file of the folder: the load as a whole
// inflates at most VFS_LOAD_INFLATE_MAX bytes (each file alone could take 64 MiB, and
// the digest reads timing_gates and statues twice), says so once and still loads.
TEST_F(TrackLoadEnv, GzipBombsAcrossTheFolderShareOneBound)
{
    const std::string bomb = root.file("bomb.gz");
    ASSERT_EQ(run_command("head -c 70000000 /dev/zero | gzip -1 > " + bomb), 0);
    for (const char *name : { "timing_gates", "flaggers", "billboards", "statues", "lighting", "decals" }) {
        std::filesystem::remove(dir + "/" + name);
        std::filesystem::copy_file(bomb, dir + "/" + name + ".gz");
    }
    const int64_t before = vfs_inflated_bytes;
    ASSERT_EQ(terrain_track_load(), 1) << read_file(log);
    const int64_t inflated = vfs_inflated_bytes - before;
    EXPECT_LE(inflated, VFS_LOAD_INFLATE_MAX + VFS_OUTPUT_SIZE);
    EXPECT_GT(inflated, VFS_INFLATE_MAX);
    EXPECT_EQ(occurrences(read_file(log), "Compressed files of this load inflate past"), 1);
}

// A lighting line longer than the reader takes (a number of 5,000 digits) is refused
// whole with one line; it is not read in pieces, and the lines after it are read.
TEST_F(TrackLoadEnv, LongLightingLineIsRefusedWhole)
{
    put(dir, "lighting",
        "fog [ 0.5 0.5 0.5 ] 0." + std::string(5000, '9') +
            "e-5000\n"
            "ambient [ 1 0 0 ]\n"
            "global_ambient [ 0 0 0 ]\n" +
            std::string(1023, 'x') +
            "\n"
            "sky_env @mysky.ppm\n");
    ASSERT_EQ(terrain_track_load(), 1) << read_file(log);
    EXPECT_EQ(fog_density, 0.0f);
    EXPECT_EQ(lighting.ambient[0], 1.0f);
    EXPECT_EQ(lighting.ambient[1], 0.0f);
    const std::string logged = read_file(log);
    EXPECT_EQ(occurrences(logged, "lighting warning: line 1 is longer than 1023 bytes and is skipped"), 1);
    // A line of exactly 1023 bytes is whole: an unknown word, which ends the file.
    EXPECT_EQ(occurrences(logged, "Unknown identifier 'xxx"), 1);
    EXPECT_EQ(occurrences(logged, "longer than"), 1);
}

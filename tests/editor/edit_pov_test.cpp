// The POV-Ray export, checked by the real POV-Ray: the default track's scene parses
// and renders inside a small wrapper scene of ours (camera, light, a macro per
// billboard texture, the image files); a single bump on flat ground lands at its pixel
// in an orthographic top-down render; models shared by statues are declared once and
// identifiers never collide; texture names are kept inside their strings; a failed
// export names its file.
#include "race/race_track.h"
#include "edit_track_fixture.h"

#include "editor/edit_pov.h"
#include "terrain/ground.h"
#include "util/con.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace {

int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The quoted names after `keyword` (the image files the scene reads).
std::set<std::string> quoted_after(const std::string &text, const std::string &keyword)
{
    std::set<std::string> out;
    for (size_t at = text.find(keyword); at != std::string::npos; at = text.find(keyword, at + 1)) {
        const size_t open = text.find('"', at), close = text.find('"', open + 1);
        out.insert(text.substr(open + 1, close - open - 1));
    }
    return out;
}

// The macros the billboards call: "object {\n\t<name>()".
std::set<std::string> billboard_macros(const std::string &text)
{
    std::set<std::string> out;
    const std::string head = "object {\n\t";
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        const size_t from = at + head.size(), paren = text.find("()\n", from);
        if (paren != std::string::npos && text.find('\n', from) == paren + 2)
            out.insert(text.substr(from, paren - from));
    }
    return out;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    int grey(int x, int y) const
    {
        const uint8_t *p = &rgb[((size_t)y * width + x) * 3];
        return p[0] + p[1] + p[2];
    }
};

Picture read_ppm(const std::string &path)
{
    Picture p;
    std::ifstream f(path, std::ios::binary);
    // Header tokens, skipping "#" comment lines (POV-Ray writes one).
    auto token = [&f]() {
        std::string t;
        while (f >> t && t[0] == '#') std::getline(f, t);
        return t;
    };
    const std::string magic = token();
    p.width = atoi(token().c_str());
    p.height = atoi(token().c_str());
    const int maxval = atoi(token().c_str());
    f.get();
    if (magic != "P6" || maxval != 255) return Picture{};
    p.rgb.resize((size_t)p.width * p.height * 3);
    f.read((char *)p.rgb.data(), (std::streamsize)p.rgb.size());
    return f ? p : Picture{};
}

// Renders `scene` (which includes "track.pov") with POV-Ray in `dir`. Everything POV-Ray
// reads and writes lies in that folder and is named relative to it, which its default
// file-access rules (the current folder is readable and writable) allow for any user.
int povray_render(const std::string &dir, const std::string &scene, int width, int height, Picture *out)
{
    if (!write_file(dir + "/scene.pov", scene)) return -1;
    const std::string cmd = "cd '" + dir + "' && HOME='" + dir + "' povray +Iscene.pov +Orender.ppm +FP +W" +
                            std::to_string(width) + " +H" + std::to_string(height) +
                            " +WT2 -D -P -V -GA +GF > povray.log 2>&1";
    const int rc = system(cmd.c_str());
    *out = read_ppm(dir + "/render.ppm");
    return rc;
}

std::string pov_header(const std::set<std::string> &macros)
{
    std::string s = "#version 3.7;\nglobal_settings { assumed_gamma 1.0 }\n";
    for (const std::string &m : macros)
        s += "#macro " + m +
             "()\n  cylinder { <0,0,0>, <0,12,0>, 1.5 pigment { rgb <0.1,0.6,0.1> } }\n#end\n";
    return s + "#include \"track.pov\"\n";
}

}  // namespace

class EditPovEnv : public EditTrackEnv {
protected:
    std::string render;  // POV-Ray's folder

    void SetUp() override
    {
        EditTrackEnv::SetUp();
        render = root.file("render");
        std::filesystem::create_directories(render);
    }
    // The exported track.pov and its height image copied into the render folder, with
    // every image file the scene names taken out of the game data.
    std::string stage(const std::string &track)
    {
        const std::string pov = read_file(home + track + "/track.pov");
        std::filesystem::copy_file(home + track + "/track_terrain.png", render + "/track_terrain.png",
                                   std::filesystem::copy_options::overwrite_existing);
        write_file(render + "/track.pov", pov);
        std::set<std::string> images = quoted_after(pov, "image_map { png");
        for (const std::string &n : quoted_after(pov, "image_map { ppm")) images.insert(n);
        for (const std::string &name : images) {
            const std::string bytes = slurp(vfs_open(("@" + name).c_str(), "rb"));
            EXPECT_NE(bytes, "<null>") << name;
            put(render, name, bytes);
        }
        return pov;
    }
    // Renders the scene; the test fails with POV-Ray's log unless the picture came out.
    void render_scene(const std::string &scene, int width, int height, Picture *pic)
    {
        ASSERT_EQ(povray_render(render, scene, width, height, pic), 0) << read_file(render + "/povray.log");
        ASSERT_EQ(pic->width, width) << read_file(render + "/povray.log");
    }
    // SKARVO_POV_KEEP names a folder that receives a copy of the render folder (scene,
    // export, images and picture), for looking at the picture or rendering it again.
    void keep_render(const char *name)
    {
        if (const char *keep = getenv("SKARVO_POV_KEEP"))
            std::filesystem::copy(render, std::string(keep) + "/" + name,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing);
    }
};

TEST_F(EditPovEnv, DefaultTrackParsesAndRenders)
{
    // The default track, from the game data the build made.
    for (const char *name : { "zzzz.saf", "stonebrook.saf" })
        std::filesystem::create_symlink(std::string(SKARVO_BINARY_DIR) + "/" + name, data + "/" + name);
    vfs_reset_for_test();
    track_dir = "stonebrook";
    ASSERT_EQ(race_track_load(), 1) << read_file(log);
    ASSERT_GT(statues.count, 0);
    ASSERT_GT(billboards.count, first_file_billboard);
    ASSERT_EQ(edit_pov_export(), 1) << editor.status;
    EXPECT_STREQ(editor.status, "Pov!");
    const std::string pov = stage("stonebrook");
    EXPECT_EQ(pov.rfind("#declare ", 0), 0u);
    EXPECT_NE(pov.find("#declare statues = union {\n"), std::string::npos);
    EXPECT_NE(pov.find("#declare billboards = union {\n"), std::string::npos);
    EXPECT_NE(pov.find("#declare ground = height_field {\n\tpng \"track_terrain.png\"\n"), std::string::npos);
    const std::set<std::string> macros = billboard_macros(pov);
    EXPECT_FALSE(macros.empty());

    const float w = terrain->world_size;
    char camera[512];
    snprintf(camera, sizeof camera,
             "camera { location <%f, %f, %f> look_at <%f, 0, %f> angle 60 }\n"
             "light_source { <%f, 3000, %f> rgb 1 }\n"
             "background { rgb <0.5, 0.7, 1> }\n",
             w * 0.5, w * 0.55, -w * 0.25, w * 0.5, w * 0.45, w * 0.2, -w * 0.3);
    const std::string scene = pov_header(macros) + camera +
                              "object { ground pigment { rgb <0.55, 0.45, 0.3> } }\n"
                              "object { statues }\nobject { billboards }\n";
    Picture pic;
    ASSERT_NO_FATAL_FAILURE(render_scene(scene, 320, 240, &pic));
    keep_render("stonebrook");
    // Sky at the top, lit ground below: the picture is far from uniform.
    std::set<int> greys;
    for (int y = 0; y < pic.height; y += 4)
        for (int x = 0; x < pic.width; x += 4) greys.insert(pic.grey(x, y) / 8);
    EXPECT_GT(greys.size(), 20u);
}

TEST_F(EditPovEnv, SingleBumpLandsAtItsPixelTopDown)
{
    // A flat 512 ft terrain with one bump at (128, 384): a quarter in from the left
    // and from the bottom of a top-down picture with +x right and +z up.
    MemTerrain mem(7, 2.0f, [](int i, int j) {
        const float dx = i * 2.0f - 128, dz = j * 2.0f - 384;
        return 5.0f + 20.0f * std::exp(-(dx * dx + dz * dz) / 200.0f);
    });
    // Live bounds that no longer match the heights: the export must not trust them.
    mem.t.min_height = -100;
    mem.t.max_height = 300;
    edit_init(&mem.t);
    track_dir = "bump";
    statues.count = 0;
    billboards.count = 0;
    std::filesystem::create_directories(home + "bump");
    ASSERT_EQ(edit_pov_export(), 1) << editor.status;
    edit_free();
    track_dir = nullptr;
    const std::string pov = stage("bump");
    // Without statues: no declarations, no statues union, but billboards and ground.
    EXPECT_EQ(pov.find("statues"), std::string::npos);
    EXPECT_EQ(pov.find("mesh2"), std::string::npos);
    EXPECT_EQ(pov.rfind("#declare billboards = union {\n}\n#declare ground = height_field {\n", 0), 0u)
        << pov;
    EXPECT_NE(pov.find("\tscale <512.000000,20.000000,512.000000>\n\ttranslate <0,5.000000,0>\n}\n"),
              std::string::npos)
        << pov;
    EXPECT_FALSE(std::filesystem::exists(home + "bump/terrain.png"));  // the track's own files untouched

    // Brightness by height, seen straight down.
    const std::string scene = pov_header({}) +
                              "camera { orthographic location <256, 1000, 256> direction <0, -1, 0>\n"
                              "         up <0, 0, 512> right <512, 0, 0> }\n"
                              "object { ground pigment { gradient y color_map { [0 rgb 0] [1 rgb 1] }\n"
                              "         scale 20.5 translate <0, 5, 0> } finish { emission 1 diffuse 0 } }\n";
    Picture pic;
    ASSERT_NO_FATAL_FAILURE(render_scene(scene, 128, 128, &pic));
    int best = -1, bx = -1, by = -1;
    for (int y = 0; y < pic.height; y++)
        for (int x = 0; x < pic.width; x++)
            if (pic.grey(x, y) > best) best = pic.grey(x, y), bx = x, by = y;
    // World (128, 384) is column 128 / 4 = 32 and row (512 - 384) / 4 = 32.
    EXPECT_NEAR(bx, 32, 1);
    EXPECT_NEAR(by, 32, 1);
    EXPECT_GT(best, 600);
    EXPECT_LT(pic.grey(100, 100), 30);  // flat ground at the bottom of the range
}

TEST_F(EditPovEnv, SharedModelsDeclaredOnceWithDistinctIdentifiersAndSafeTextures)
{
    // Two copies of the hay bale under names that give the same identifier, a ppm
    // texture in the track folder and a texture whose name holds a quote.
    const std::string bale = read_file(data + "/haybale.zm");
    ASSERT_FALSE(bale.empty());
    put(data, "hay-bale.zm", bale);
    put(data, "hay bale.zm", bale);
    put(dir, "rock.ppm", std::string("P6\n2 2\n255\n") + std::string(12, '\x80'));
    put(data, "q\"x.ppm", std::string("P6\n2 2\n255\n") + std::string(12, '\x40'));
    vfs_reset_for_test();
    ASSERT_EQ(load(), 1) << read_file(log);
    int32_t bales = 0;
    for (int32_t i = 0; i < statues.count; i++)
        bales += strcmp(model_name(grow_item<Statue>(&statues, i)->model), "@haybale.zm") == 0;
    ASSERT_EQ(bales, 2);
    track_add_statue(200, 0, 200, 1.0f, "@hay-bale.zm", "@testtrack/rock.ppm", nullptr);
    track_add_statue(210, 0, 200, 1.0f, "@hay bale.zm", "@q\"x.ppm", nullptr);
    track_add_statue(220, 0, 200, 1.0f, "@hay-bale.zm", "@haybale.png", nullptr);
    ASSERT_NE(grow_item<Statue>(&statues, statues.count - 2)->texture, 0u);

    ASSERT_EQ(edit_pov_export(), 1) << editor.status;
    const std::string pov = stage("testtrack");
    std::string declared;
    for (size_t at = pov.find("#declare"); at != std::string::npos; at = pov.find("#declare", at + 1))
        declared += pov.substr(at, pov.find('\n', at) - at + 1);
    EXPECT_EQ(count_of(pov, "#declare haybale = mesh2 {\n"), 1) << declared;
    EXPECT_EQ(count_of(pov, "\tobject {\n\t\thaybale\n"), 2);
    EXPECT_EQ(count_of(pov, "#declare hay_bale = mesh2 {\n"), 1);
    EXPECT_EQ(count_of(pov, "#declare hay_bale_2 = mesh2 {\n"), 1);
    EXPECT_EQ(count_of(pov, "\tobject {\n\t\thay_bale\n"), 2);
    EXPECT_EQ(count_of(pov, "\tobject {\n\t\thay_bale_2\n"), 1);
    EXPECT_NE(pov.find("image_map { ppm \"testtrack/rock.ppm\"} } scale <1,-1,1> }\n"), std::string::npos);
    EXPECT_EQ(pov.find("q\""), std::string::npos);
    EXPECT_EQ(pov.find("q_x"), std::string::npos);
    // The statue without its texture still stands in the union.
    EXPECT_NE(pov.find("\t\thay_bale_2\n\t\tmatrix <"), std::string::npos);
    // A statue's rotation is written column by column.
    const Statue *s = grow_item<Statue>(&statues, statues.count - 1);
    char matrix[256];
    snprintf(matrix, sizeof matrix, "matrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n\t\ttranslate <%f,%f,%f>",
             s->rotation[0], s->rotation[3], s->rotation[6], s->rotation[1], s->rotation[4], s->rotation[7],
             s->rotation[2], s->rotation[5], s->rotation[8], s->x, s->y, s->z);
    EXPECT_NE(pov.find(matrix), std::string::npos);

    const std::string scene =
        pov_header(billboard_macros(pov)) +
        "camera { location <200, 60, 140> look_at <210, 0, 200> }\n"
        "light_source { <0, 1000, 0> rgb 1 }\n"
        "object { ground pigment { rgb 0.5 } }\nobject { statues }\nobject { billboards }\n";
    Picture pic;
    ASSERT_NO_FATAL_FAILURE(render_scene(scene, 64, 48, &pic));
}

// Either destination refused (a folder in its place) fails the export with its name,
// and the other file is not replaced either: both are checked before either is
// written, and they land together.
TEST_F(EditPovEnv, FailedExportNamesItsFileAndReplacesNeither)
{
    ASSERT_EQ(load(), 1) << read_file(log);
    const char *const files[2] = { "track_terrain.png", "track.pov" };
    for (int blocked = 0; blocked < 2; blocked++) {
        SCOPED_TRACE(files[blocked]);
        const std::string other = saved + "/" + files[1 - blocked];
        std::filesystem::create_directories(saved);
        ASSERT_TRUE(write_file(other, "an earlier export"));
        std::filesystem::create_directories(saved + "/" + files[blocked] + "/x");
        editor.status = "OK";
        EXPECT_EQ(edit_pov_export(), 0);
        EXPECT_EQ(std::string(editor.status),
                  std::string("Pov failed: can't write '") + files[blocked] + "'");
        EXPECT_EQ(read_file(other), "an earlier export");
        EXPECT_EQ(temporaries_in(saved), 0);
        std::filesystem::remove_all(saved + "/" + files[blocked]);
        std::filesystem::remove(other);
    }
    EXPECT_EQ(edit_pov_export(), 1);
    EXPECT_STREQ(editor.status, "Pov!");
    EXPECT_EQ(read_file(saved + "/track_terrain.png").substr(1, 3), "PNG");
    EXPECT_EQ(read_file(saved + "/track.pov").find("#declare ground") != std::string::npos, true);
}

TEST(EditPovIdentifier, NamesBecomeIdentifiers)
{
    const struct {
        const char *name, *ident;
    } cases[] = {
        { "@statues/hay bale.zm", "_hay_bale" },
        { "12tree.png", "_12tree" },
        { "@tree-oak.png", "tree_oak" },
        { "a.b.c", "a_b" },
        { "@dir.x/name", "_name" },
        { "noext", "noext" },
        { "@", "_" },
        { "caf\xc3\xa9.png", "caf__" },
    };
    for (const auto &c : cases) {
        char out[64];
        edit_pov_identifier(c.name, out, sizeof out);
        EXPECT_STREQ(out, c.ident) << c.name;
    }
    char small[4];
    edit_pov_identifier("9abcdef", small, sizeof small);
    EXPECT_STREQ(small, "_9a");
}

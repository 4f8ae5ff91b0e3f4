// The editor's files on a whole generated track loaded with editor state: "edinfo"
// keywords and garbage, the save of every track file, save -> load -> save giving the
// same bytes, and a failed save naming the file and keeping the old files whole.
#include "edit_track_fixture.h"

#include "data/tex.h"
#include "data/model.h"
#include "terrain/gates.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "util/con.h"

#include <filesystem>
#include <set>

namespace {

// Every entry under a folder, links not followed.
std::set<std::string> tree(const std::string &folder)
{
    std::set<std::string> out;
    for (auto it = std::filesystem::recursive_directory_iterator(folder);
         it != std::filesystem::recursive_directory_iterator(); ++it)
        out.insert(it->path().lexically_relative(folder).string());
    return out;
}

}  // namespace

TEST_F(EditTrackEnv, EdinfoKeywordsAndTheirEdgeCases)
{
    put(dir, "edinfo",
        "# not a command\n"
        "add_gradient 10 20 60 20\n"
        "add_point 0 0 0\n"
        "add_point 1 25 4.5\n"
        "add_point 2 50 0\n"  // only 1 is a curve
        "add_pointy 1 1 1\n"  // keywords running on are ignored
        "add_gradients 1 2 3 4\n"
        "   add_point -7 60 1\n"  // leading blanks are fine
        "add_point\t0 70 2\n"
        "add_point\n"  // a command without arguments: skipped
        "add_gradient 100 100 100 150\n"
        "add_point 1 0 1\n"
        "add_point x y z\n"
        "add_gradient 1 2 3\n"      // broken: skipped, the points stay with
        "add_point 1 5 5\n"         // the gradient read last
        "add_gradient 0 0 nan 1\n"  // not finite: skipped too
        "add_point 1 6 6\n");
    ASSERT_EQ(load(), 1) << read_file(log);
    EXPECT_EQ(editor.terrain, terrain);
    EXPECT_STREQ(editor.status, "OK");
    EXPECT_EQ(editor.undo_filled, 1);
    ASSERT_EQ(editor.gradients.count, 2);
    EXPECT_EQ(editor.selected_gradient, 1);
    const Gradient *g = gradient(0);
    EXPECT_EQ(g->start_x, 10.0f);
    EXPECT_EQ(g->start_z, 20.0f);
    EXPECT_EQ(g->end_x, 60.0f);
    const float want[][3] = { { 0, 0, 0 }, { 25, 4.5f, 1 }, { 50, 0, 0 }, { 60, 1, 0 }, { 70, 2, 0 } };
    ASSERT_EQ(g->points.count, 5);
    ASSERT_EQ(g->types.count, 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(grow_item<GradientPoint>(&g->points, i)->distance, want[i][0]) << i;
        EXPECT_EQ(grow_item<GradientPoint>(&g->points, i)->height, want[i][1]) << i;
        EXPECT_EQ(*grow_item<uint8_t>(&g->types, i), (int)want[i][2]) << i;
    }
    EXPECT_EQ(gradient(1)->points.count, 3);
    EXPECT_EQ(gradient(1)->end_z, 150.0f);

    ASSERT_EQ(edit_save_all(), 1) << read_file(log);
    EXPECT_STREQ(editor.status, "Saved!");
    EXPECT_EQ(read_file(saved + "/edinfo"),
              "add_gradient 10.000000 20.000000 60.000000 20.000000\n"
              "add_point 0 0.000000 0.000000\n"
              "add_point 1 25.000000 4.500000\n"
              "add_point 0 50.000000 0.000000\n"
              "add_point 0 60.000000 1.000000\n"
              "add_point 0 70.000000 2.000000\n"
              "add_gradient 100.000000 100.000000 100.000000 150.000000\n"
              "add_point 1 0.000000 1.000000\n"
              "add_point 1 5.000000 5.000000\n"
              "add_point 1 6.000000 6.000000\n");
    EXPECT_EQ(temporaries_in(saved), 0);
}

TEST_F(EditTrackEnv, NoEdinfoStartsWithoutGradientsAndSavingCreatesAnEmptyOne)
{
    ASSERT_EQ(load(), 1) << read_file(log);
    EXPECT_EQ(editor.gradients.count, 0);
    edit_undo_step();
    EXPECT_STREQ(editor.status, "No more undo levels!");
    ASSERT_EQ(edit_save_all(), 1) << read_file(log);
    ASSERT_TRUE(std::filesystem::exists(saved + "/edinfo"));
    EXPECT_EQ(read_file(saved + "/edinfo"), "");
}

TEST_F(EditTrackEnv, SaveLoadSaveGivesTheSameBytes)
{
    ASSERT_EQ(load(), 1) << read_file(log);
    // Edit what the editor saves: heights, a gradient with a curve, a billboard.
    edit_gradient_new();
    edit_profile_click(editor.view_x + 20.123456f, editor.view_z - 3.3f, 1);
    edit_gradient_set_segment_type(EDIT_SEGMENT_CURVE);
    EditBrush b = brush(200, 210, 30, 0.3f, 2);
    stroke(EDIT_MODE_RAISE, b, 64);
    stroke(EDIT_MODE_GRADIENT_RADIAL_ADD, b, 1);
    grow_item<Billboard>(&billboards, first_file_billboard)->x = 11.1f;
    ASSERT_EQ(edit_save_all(), 1) << read_file(log);

    reload();
    const std::vector<float> first_heights = heights();
    ASSERT_EQ(edit_save_all(), 1) << read_file(log);
    const std::vector<std::string> second = saved_files();
    reload();
    EXPECT_EQ(heights(), first_heights);  // the saved files load back unchanged
    ASSERT_EQ(editor.gradients.count, 1);
    EXPECT_EQ(gradient(0)->points.count, 3);
    ASSERT_EQ(edit_save_all(), 1) << read_file(log);
    const std::vector<std::string> third = saved_files();
    for (size_t k = 0; k < second.size(); k++) {
        EXPECT_FALSE(second[k].empty()) << SAVED_FILES[k];
        EXPECT_EQ(second[k] == third[k], true) << SAVED_FILES[k];
    }
}

// Every file of the save refused in turn (a link, dangling, to a file, to a folder,
// or a folder in its place), each time after new heights and a new gradient: the save
// fails naming that file, no file of the track changes (they land together or not at
// all), nothing is written through the link, and no temporary file is left.
TEST_F(EditTrackEnv, AFailedSaveNamesTheFileAndKeepsTheOldOnes)
{
    ASSERT_EQ(load(), 1) << read_file(log);
    ASSERT_EQ(edit_save_all(), 1) << read_file(log);
    TempDir other;
    ASSERT_TRUE(write_file(other.file("target"), "not the track's"));
    struct Kind {
        const char *label, *reason;
        void (*make)(const std::string &file, const std::string &other);
    } kinds[] = {
        { "dangling link", "a symbolic link",
          [](const std::string &f, const std::string &o) {
              std::filesystem::create_symlink(o + "/made", f);
          } },
        { "link to a file", "a symbolic link",
          [](const std::string &f, const std::string &o) {
              std::filesystem::create_symlink(o + "/target", f);
          } },
        { "link to a folder", "a symbolic link",
          [](const std::string &f, const std::string &o) {
              std::filesystem::create_directory_symlink(o, f);
          } },
        { "folder", "Is a directory",
          [](const std::string &f, const std::string &) { std::filesystem::create_directories(f + "/x"); } },
    };
    float y = 150;
    int row = 0;
    for (const char *blocked : SAVED_FILES) {
        const Kind &kind = kinds[row++ % 4];
        SCOPED_TRACE(std::string(blocked) + ": " + kind.label);
        stroke(EDIT_MODE_RAISE, brush(200, y += 10, 30, 0.3f, 2), 1);
        edit_gradient_new();
        const std::string file = saved + "/" + blocked, aside = other.file("aside");
        std::filesystem::rename(file, aside);
        kind.make(file, other.path);
        const std::vector<std::string> before = saved_files();
        EXPECT_EQ(edit_save_all(), 0);
        EXPECT_EQ(std::string(editor.status),
                  "Save failed: Can't open '" + std::string(blocked) + "' (" + kind.reason + ")");
        EXPECT_EQ(saved_files() == before, true);
        EXPECT_EQ(read_file(other.file("target")), "not the track's");
        EXPECT_EQ(tree(other.path), (std::set<std::string>{ "aside", "target" }));
        for (const auto &e : std::filesystem::directory_iterator(saved))
            EXPECT_NE(e.path().extension(), ".tmp") << e.path();
        std::filesystem::remove_all(file);
        std::filesystem::rename(aside, file);
    }
    ASSERT_EQ(edit_save_all(), 1);
    EXPECT_STREQ(editor.status, "Saved!");
}

// The save of a loose copy of the track in the home folder whose old temporary names
// are links (dangling ones into another folder, timing_gates.tmp to a file there):
// the links are none of the save's files, so none is followed or renamed. Every file
// lands as a regular file ("Saved!" is then true), nothing appears in the other folder
// or the data folder, and the links stay as they were.
TEST_F(EditTrackEnv, OldTemporaryNamesThatAreLinksAreNeverFollowed)
{
    std::filesystem::copy(dir, saved, std::filesystem::copy_options::recursive);
    TempDir other;
    ASSERT_TRUE(write_file(other.file("existing"), "an existing file"));
    for (const char *f : SAVED_FILES) {
        const std::string temp = saved + "/" + f + ".tmp";
        if (std::string(f) == "timing_gates")
            std::filesystem::create_symlink(other.file("existing"), temp);
        else
            std::filesystem::create_symlink(other.file(std::string(f) + ".tmp"), temp);
    }
    const std::set<std::string> data_before = tree(data);
    ASSERT_EQ(load(), 1) << read_file(log);
    stroke(EDIT_MODE_RAISE, brush(200, 200, 30, 0.3f, 2), 4);
    edit_gradient_new();
    ASSERT_EQ(edit_save_all(), 1) << read_file(log);
    EXPECT_STREQ(editor.status, "Saved!");

    EXPECT_EQ(tree(other.path), std::set<std::string>{ "existing" });
    EXPECT_EQ(read_file(other.file("existing")), "an existing file");
    EXPECT_EQ(tree(data), data_before);
    for (const char *f : SAVED_FILES) {
        const std::string file = saved + "/" + f;
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file))) << f;
        EXPECT_FALSE(read_file(file).empty() && std::string(f) != "edinfo") << f;
        EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(file + ".tmp"))) << f;
    }
    for (const auto &e : std::filesystem::directory_iterator(saved))
        if (e.path().extension() == ".tmp") {
            EXPECT_TRUE(e.is_symlink()) << e.path();
        }
    // What was saved is the track as edited: loaded again and saved, the same bytes.
    EXPECT_NE(read_file(dir + "/terrain.png"), read_file(saved + "/terrain.png"));
    const std::vector<std::string> files = saved_files();
    reload();
    EXPECT_EQ(editor.gradients.count, 1);
    ASSERT_EQ(edit_save_all(), 1) << read_file(log);
    EXPECT_EQ(saved_files() == files, true);
}

// terrain.png's samples are scaled to terrain.hf's height range: the two are saved
// together or not at all. On a full disk (the file-size limit, which terrain.hf fits
// under and terrain.png does not) and with a folder in place of a later file, the
// saved pair stays the old one, and the status gives the real reason.
TEST_F(EditTrackEnv, AFailedSaveNeverLeavesAHeightRangeWithOtherSamples)
{
    ASSERT_EQ(load(), 1) << read_file(log);
    ASSERT_EQ(edit_save_all(), 1) << read_file(log);
    const std::string hf = read_file(saved + "/terrain.hf"), png = read_file(saved + "/terrain.png");
    const size_t limit = png.size() / 2;
    for (const char *before : { "billboards", "timing_gates", "terrain.hf" })
        ASSERT_LT(read_file(saved + "/" + before).size(), limit) << before;
    float y = 150;
    for (bool full : { true, false }) {
        SCOPED_TRACE(full ? "full disk" : "folder in place of tilemap");
        // Heights far above the old range, so the new terrain.hf differs from the old.
        stroke(EDIT_MODE_RAISE, brush(200, y += 40, 30, 0.3f, 5), 8);
        int ok;
        if (full) {
            FileSizeLimit limited(limit);
            ASSERT_TRUE(limited.set);
            ok = edit_save_all();
        } else {
            std::filesystem::remove(saved + "/tilemap");
            std::filesystem::create_directories(saved + "/tilemap/in the way");
            ok = edit_save_all();
            std::filesystem::remove_all(saved + "/tilemap");
        }
        EXPECT_EQ(ok, 0);
        EXPECT_STREQ(editor.status, full ? "Save failed: Can't write 'terrain.png' (File too large)"
                                         : "Save failed: Can't open 'tilemap' (Is a directory)");
        EXPECT_EQ(read_file(saved + "/terrain.hf") == hf, true);
        EXPECT_EQ(read_file(saved + "/terrain.png") == png, true);
        for (const auto &e : std::filesystem::directory_iterator(saved)) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name.size() < 4 ||
                        (name.substr(name.size() - 4) != ".tmp" && name.substr(name.size() - 4) != ".old"))
                << name;
        }
    }
    ASSERT_EQ(edit_save_all(), 1) << read_file(log);
    EXPECT_NE(read_file(saved + "/terrain.hf"), hf);
}

TEST_F(EditTrackEnv, GarbageEdinfoLoadsCleanly)
{
    std::string junk;
    uint32_t x = 12345;
    for (int i = 0; i < 20000; i++) {
        x = x * 1664525u + 1013904223u;
        const char pieces[][16] = { "add_gradient ", "add_point ", "1 ", "-2.5 ",  "1e38 ",       "\n", "\0",
                                    "inf ",          "x",          " ",  "0x1p3 ", "99999999999 " };
        junk += pieces[(x >> 16) % 12];
        if ((x >> 8) % 500 == 0) junk += std::string(1200, 'a');  // past the line buffer
    }
    put(dir, "edinfo", junk);
    ASSERT_EQ(load(), 1) << read_file(log);
    EXPECT_STREQ(editor.status, "OK");
    for (int i = 0; i < editor.gradients.count; i++) {
        const Gradient *g = gradient(i);
        EXPECT_EQ(g->points.count, g->types.count);
        EXPECT_TRUE(std::isfinite(g->start_x) && std::isfinite(g->end_z));
        for (int k = 0; k < g->points.count; k++)
            EXPECT_TRUE(std::isfinite(grow_item<GradientPoint>(&g->points, k)->height));
    }
    ASSERT_EQ(edit_save_all(), 1);
}

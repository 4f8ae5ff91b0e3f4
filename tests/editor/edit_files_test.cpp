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
    EXPECT_FALSE(std::filesystem::exists(saved + "/edinfo.tmp"));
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

TEST_F(EditTrackEnv, AFailedSaveNamesTheFileAndKeepsTheOldOnes)
{
    ASSERT_EQ(load(), 1) << read_file(log);
    ASSERT_EQ(edit_save_all(), 1) << read_file(log);
    auto saved_file = [&](const char *name) { return read_file(saved + "/" + name); };

    // A folder in the way of a temporary name, in every place the save could write;
    // each time after new heights and a new gradient. The blocked files stay as they
    // were, the others are written.
    struct Row {
        const char *blocked;
        const char *status;
        const char *kept[2];
        const char *written;
    } rows[] = {
        { "statues.tmp",
          "Save failed: Can't open 'statues' (Is a directory)",
          { "statues", nullptr },
          "terrain.png" },
        { "terrain.png.tmp",
          "Save failed: Can't write 'terrain.png' (Is a directory)",
          { "terrain.hf", "terrain.png" },
          "edinfo" },
        { "edinfo.tmp",
          "Save failed: Can't open 'edinfo' (Is a directory)",
          { "edinfo", nullptr },
          "terrain.png" },
    };
    float y = 150;
    for (const Row &r : rows) {
        stroke(EDIT_MODE_RAISE, brush(200, y += 40, 30, 0.3f, 2), 1);
        edit_gradient_new();
        std::string kept[2], written = saved_file(r.written);
        for (int k = 0; k < 2; k++)
            if (r.kept[k]) kept[k] = saved_file(r.kept[k]);
        for (const std::string &folder : { saved, dir })
            std::filesystem::create_directories(folder + "/" + r.blocked);
        EXPECT_EQ(edit_save_all(), 0) << r.blocked;
        EXPECT_EQ(std::string(editor.status).rfind(r.status, 0), 0u) << editor.status;
        for (int k = 0; k < 2; k++)
            if (r.kept[k]) {
                EXPECT_EQ(saved_file(r.kept[k]) == kept[k], true) << r.kept[k];
            }
        EXPECT_NE(saved_file(r.written), written) << r.written;
        for (const std::string &folder : { saved, dir })
            std::filesystem::remove_all(folder + "/" + r.blocked);
    }
    ASSERT_EQ(edit_save_all(), 1);
    EXPECT_STREQ(editor.status, "Saved!");
}

// terrain.png's samples are scaled to terrain.hf's height range: the two are saved
// together or not at all. On a full disk (the file-size limit, which terrain.hf fits
// under and terrain.png does not) and with a folder in the way of a later file's
// rename, the saved pair stays the old one, and the status gives the real reason.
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
        SCOPED_TRACE(full ? "full disk" : "folder in the way of tilemap");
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
                                         : "Save failed: Can't rename 'tilemap' (Is a directory)");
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

// Every reader of a data file that may come gzip-compressed takes a file of two gzip
// members whole, and one whose last member fails its CRC-32 check not at all: what it
// loads then is what it loads without the file, and the log has the one line naming it.
#include "settings/settings_fixture.h"
#include "data/vfs_test_env.h"  // gzip_of, occurrences
#include "data/image.h"
#include "data/model.h"
#include "data/tex.h"
#include "physics/shape.h"
#include "race/demo.h"
#include "race/series.h"
#include "robots/lines.h"
#include "settings/cfg.h"
#include "shell/startup.h"
#include "terrain/gates.h"
#include "terrain/track.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

class GzipReaders : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        tex_new_generation();  // the pictures read here leave the cache again
        for (const char *archive : { "zzzz.saf", "stonebrook.saf" })
            std::filesystem::create_symlink(std::string(SKARVO_BINARY_DIR) + "/" + archive,
                                            dir.file(std::string("data/") + archive));
    }
    void TearDown() override
    {
        track_dir = nullptr;
        demo_play_close();
        demo_play_name = nullptr;
        series_free_all();
        lines_free();
        startup_free_lists();
        SettingsFixture::TearDown();
    }
    // Every byte of a data file as the game reads it ("" when it does not open).
    static std::string shipped(const char *name)
    {
        VFile *f = vfs_open(name, "rb");
        std::string out;
        char block[4096];
        size_t n;
        while (f && (n = vfs_read(f, block, sizeof block)) > 0) out.append(block, n);
        vfs_close(f);
        return out;
    }
};

std::string number(double v)
{
    char text[64];
    snprintf(text, sizeof text, "%.9g", v);
    return text;
}

TEST_F(GzipReaders, ABrokenFileOfTwoMembersLoadsNothingOfIt)
{
    struct Row {
        const char *label;
        const char *source;  // the shipped file the bytes come from ("@" name)
        const char *target;  // where they are put in the home folder, without ".gz"
        std::function<std::string()> load;
        // What the load gives with the file refused, when not what it gives without
        // the file: a home file that shadows a shipped one stands for it, refused too.
        const char *refused = nullptr;
    };
    const Row rows[] = {
        { "collision shape", "@haybale.shp", "gzt/haybale.shp",
          [] {
              CollisionShape *s = shape_read("@gzt/haybale.shp");
              const std::string r = s ? std::to_string(s->count) : "null";
              free(s);
              return r;
          } },
        { "model", "@250px_frame.zm", "gzt/frame.zm",
          [] {
              ModelPart *m = model_read("@gzt/frame.zm");
              const std::string r = m ? std::to_string(m->vertex_count) : "null";
              model_free_parts(m);
              return r;
          } },
        { "picture", "@title.ppm", "gzt/title.ppm",
          [] {
              // Out of the image cache first: each reading reads the file.
              tex_new_generation();
              tex_collect_garbage();
              uint8_t *p = nullptr;
              int32_t w = 0, h = 0;
              const int ok = img_load_cached("@gzt/title.ppm", &p, &w, &h);
              return ok ? std::to_string(w) + "x" + std::to_string(h) : std::string("null");
          } },
        { "png picture", "@banner-stonebrook.png", "gzt/banner.png",
          [] {
              uint8_t *p = nullptr;
              int32_t w = 0, h = 0, bpp = 0;
              const int ok = img_read_png("@gzt/banner.png", &p, &w, &h, &bpp, nullptr);
              free(p);
              return ok ? std::to_string(w) + "x" + std::to_string(h) : std::string("null");
          } },
        { "timing gates", "@stonebrook/timing_gates", "gzt/timing_gates",
          [] {
              gates_read("@gzt/timing_gates");
              return std::to_string(timing_gates.checkpoint_count) + " " +
                     std::to_string(timing_gates.start_count);
          } },
        { "lighting", "@stonebrook/lighting", "gzt/lighting",
          [] {
              lighting_read("@gzt/lighting");
              return number(lighting.ambient[0]) + " " + number(lighting.sun_colour[0]) + " " +
                     number(lighting.sun_direction[1]) + " " + std::to_string(lens_flares.count);
          } },
        { "track name", "@stonebrook/desc", "gzt/desc",
          [] {
              char *name = startup_track_display_name("gzt");
              const std::string r = name;
              free(name);
              return r;
          } },
        { "riding lines", "@stonebrook/lines_novice", "gzt/lines_novice",
          [] {
              track_dir = "gzt";
              int32_t sections = 0;
              VFile *f = vfs_open("@stonebrook/lines_novice", "rb");
              if (f) vfs_scanf(f, "ct03 %d", &sections);
              vfs_close(f);
              lines_alloc(sections);
              lines_load("lines_novice");
              int32_t kept = 0;
              for (int32_t i = 0; i < sections * LINE_SLOTS; i++) kept += lines_store.slots[i].count;
              return std::to_string(kept);
          } },
        // Only the shipped names are series files (the list keeps ".gz" endings): the
        // home copy of one is read in its place.
        { "series", "@weekend.series", "weekend.series",
          [] {
              startup_build_track_list();  // a series names its tracks
              series_load_all();
              return std::to_string(series_count);
          },
          "1" },
        { "demo", "@demos/title.skdemo", "gzt/title.skdemo",
          [] {
              startup_build_track_list();  // a demo names its track
              demo_play_name = "@gzt/title.skdemo";
              const int ok = demo_play_open();
              demo_play_close();
              return std::to_string(ok) + " " + std::to_string(demo_rider_count);
          } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        std::filesystem::remove(dir.file("log.txt"));
        tavi_log_reset_for_test();
        const std::string text = shipped(row.source);
        ASSERT_GT(text.size(), 4u) << row.source;
        const std::string target = home + row.target;
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        const std::string without = row.load();
        // Two members, split inside the text, as "cat a.gz b.gz" makes them.
        const std::string half = gzip_of(text.substr(0, text.size() / 2), "-n");
        std::string rest = gzip_of(text.substr(text.size() / 2), "-n");
        ASSERT_TRUE(write_file(target + ".gz", half + rest));
        vfs_reset_for_test();
        const std::string whole = row.load();
        const std::string refused = row.refused ? row.refused : without;
        EXPECT_NE(whole, refused) << log_text();
        EXPECT_EQ(occurrences(log_text(), "Compressed data"), 0) << log_text();

        rest[rest.size() - 6] ^= 0x04;  // inside the second member's CRC-32
        ASSERT_TRUE(write_file(target + ".gz", half + rest));
        vfs_reset_for_test();
        std::filesystem::remove(dir.file("log.txt"));
        tavi_log_reset_for_test();
        EXPECT_EQ(row.load(), refused);
        const std::string logged = log_text();
        EXPECT_EQ(occurrences(logged, "Compressed data of '"), 1) << logged;
        EXPECT_EQ(occurrences(logged, "is broken (wrong CRC-32)\n"), 1) << logged;
        // Nothing more than the log's own first lines and that one (and the lines of
        // the start gates' statues, which have no track to stand on here).
        EXPECT_EQ(occurrences(logged, "\n") - occurrences(logged, "Logfile \"") -
                      occurrences(logged, "] TAVI ") - occurrences(logged, "grow: element size 0 refused"),
                  1)
            << logged;
        std::filesystem::remove(target + ".gz");
        vfs_reset_for_test();
    }
}

}  // namespace

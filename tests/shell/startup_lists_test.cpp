// Start-up's lists (tracks, demos, video modes) over a real data folder, and the
// shutdown sequence run when start-up made nothing.
#include "settings/settings_fixture.h"
#include "data/vfs_test_env.h"  // occurrences
#include "shell/loop.h"
#include "shell/startup.h"
#include "physics/bike.h"
#include "platform/tavi_core.h"
#include "platform/tavi_window.h"
#include "data/vfs.h"

#include <gtest/gtest.h>
#include <cmath>
#include <filesystem>
#include <strings.h>
#include <string>
#include <vector>

namespace {

class StartupLists : public SettingsFixture {
protected:
    void put(const std::string &rel, const std::string &bytes)
    {
        std::string path = dir.file("data/" + rel);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(write_file(path, bytes));
    }
    void TearDown() override
    {
        startup_free_lists();
        SettingsFixture::TearDown();
    }
};

TEST_F(StartupLists, TracksAreNamedByDescAndSortedIgnoringCase)
{
    put("tracks/b/terrain.hf", "x");
    put("tracks/b/desc", "beta\nsecond line");
    put("tracks/a/terrain.hf.gz", "x");
    put("tracks/a/desc", "Alpha\r\n");
    put("tracks/c/terrain.hf", "x");  // no desc: the folder name
    put("tracks/d/terrain.hf", "x");  // both forms: one track
    put("tracks/d/terrain.hf.gz", "x");
    put("tracks/d/desc", "\nnot the first line");  // empty first line: empty name
    put("tracks/e/terrain.hf", "x");
    put("tracks/e/desc", std::string("GAMMA\0junk", 10));
    put("terrain.hf", "x");            // not in a folder
    put("tracks/f/terrain.hfx", "x");  // not a terrain file

    ASSERT_EQ(startup_build_track_list(), 5);
    const std::vector<std::pair<std::string, std::string>> expect = {
        { "tracks/d", "" },      { "tracks/a", "Alpha" },    { "tracks/b", "beta" },
        { "tracks/e", "GAMMA" }, { "tracks/c", "tracks/c" },
    };
    for (int i = 0; i < 5; i++) {
        EXPECT_STREQ(track_dirs[i], expect[i].first.c_str()) << i;
        EXPECT_STREQ(track_names[i], expect[i].second.c_str()) << i;
    }
    EXPECT_EQ(setting_track.count, 5);
    EXPECT_EQ(setting_track.options, track_names);

    // Selecting by folder is exact; no match leaves the choice as it was.
    EXPECT_EQ(startup_select_track("tracks/b"), 1);
    EXPECT_EQ(setting_track.index, 2);
    EXPECT_EQ(startup_select_track("Tracks/b"), 0);
    EXPECT_EQ(startup_select_track("gone"), 0);
    EXPECT_EQ(setting_track.index, 2);
}

// A desc of one endless line (gzip's own output, 4 MiB of blanks in a few KiB): the
// name keeps its first 1023 bytes and the reading stops there, not at the line's end.
TEST_F(StartupLists, ADescIsReadOnlyAsFarAsTheNameItGives)
{
    put("tracks/wide/terrain.hf", "x");
    put("tracks/wide/desc", std::string(4 << 20, ' '));
    const std::string desc = dir.file("data/tracks/wide/desc");
    ASSERT_EQ(system(("gzip -n '" + desc + "'").c_str()), 0);
    ASSERT_FALSE(std::filesystem::exists(desc));
    const int64_t before = vfs_inflated_bytes;
    char *name = startup_track_display_name("tracks/wide");
    EXPECT_EQ(std::string(name), std::string(1023, ' '));
    free(name);
    EXPECT_LE(vfs_inflated_bytes - before, 4096);
}

TEST_F(StartupLists, NoTrackGivesAnEmptyList)
{
    put("builtin/readme.txt", "x");
    EXPECT_EQ(startup_build_track_list(), 0);
    EXPECT_EQ(setting_track.count, 0);
}

TEST_F(StartupLists, DemosKeepIndexOrderAndAreNamedByTheirFile)
{
    ASSERT_TRUE(write_file(home + "race one.skdemo", "x"));  // not under demos/
    std::filesystem::create_directories(home + "demos");
    ASSERT_TRUE(write_file(home + "demos/zz.skdemo", "x"));  // the home folder comes first
    put("demos/a.b.skdemo", "x");
    put("demos/sub/deep.skdemo", "x");
    put("demos/.skdemo", "x");
    put("demos/notes.txt", "x");
    put("other/demos/x.skdemo", "x");

    ASSERT_EQ(startup_build_demo_list(), 4);
    const char *paths[] = { "@demos/zz.skdemo", "@demos/.skdemo", "@demos/a.b.skdemo",
                            "@demos/sub/deep.skdemo" };
    const char *names[] = { "zz", "", "a.b", "deep" };
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(demo_paths[i], paths[i]) << i;
        EXPECT_STREQ(demo_names[i], names[i]) << i;
    }
}

// An archive at the top of the home folder holding thousands of empty track folders
// and demos: each list is built in n log n comparisons (a sort and look-ups, no
// search of the list for every name), keeps its order, lists at most its bound and
// says how many it left out; a quit request stops the listing.
TEST_F(StartupLists, ManyTracksAndDemosAreListedInNLogNUpToTheirBounds)
{
    const int tracks = 4 * STARTUP_TRACKS_MAX, demos = STARTUP_DEMOS_MAX + 100;
    std::string header;
    char line[64];
    for (int i = 0; i < tracks; i++) {
        // Every eighth folder holds both forms; the letter case mixes the order.
        snprintf(line, sizeof line, "0 %c%05d/terrain.hf\n", i % 2 ? 'T' : 't', i);
        header += line;
        if (i % 8 == 0) header += std::string(line).insert(strlen(line) - 1, ".gz");
    }
    for (int i = 0; i < demos; i++) {
        snprintf(line, sizeof line, "0 demos/d%05d.skdemo\n", i);
        header += line;
    }
    ASSERT_TRUE(write_file(home + "many.saf", header + "-\n"));
    std::filesystem::create_directories(home + "demos");
    ASSERT_TRUE(write_file(home + "demos/d00007.skdemo", "x"));  // loose and a member: listed once, first

    startup_list_comparisons = 0;
    ASSERT_EQ(startup_build_track_list(), STARTUP_TRACKS_MAX);
    for (int i = 1; i < track_count; i++)
        EXPECT_LE(strcasecmp(track_names[i - 1], track_names[i]), 0) << track_names[i];
    EXPECT_EQ(occurrences(log_text(), "3072 tracks left out: at most 1024 are listed"), 1);
    ASSERT_EQ(startup_build_demo_list(), STARTUP_DEMOS_MAX);
    EXPECT_STREQ(demo_paths[0], "@demos/d00007.skdemo");  // the home folder's loose file comes first
    EXPECT_STREQ(demo_paths[1], "@demos/d00000.skdemo");
    EXPECT_STREQ(demo_paths[8], "@demos/d00008.skdemo");
    EXPECT_EQ(occurrences(log_text(), "100 demos left out: at most 4096 are listed"), 1);
    // Names in the index: the members, the loose demo and the archive itself.
    const double names = tracks + tracks / 8 + demos + 2;
    EXPECT_LT((double)startup_list_comparisons, 4 * names * std::log2(names));

    static int asked;
    asked = 0;
    vfs_hooks.quit_requested = [] { return ++asked > 5 ? 1 : 0; };
    EXPECT_EQ(startup_build_track_list(), 6);
    EXPECT_EQ(startup_build_demo_list(), 0);
    vfs_hooks.quit_requested = nullptr;
    EXPECT_EQ(occurrences(log_text(), "Track list cut short at 6 tracks: asked to quit"), 1);
    EXPECT_EQ(occurrences(log_text(), "Demo list cut short at 0 demos: asked to quit"), 1);
}

TEST_F(StartupLists, VideoModesOfferTheFirstModesDepthOnly)
{
    const TaviDisplayMode modes[] = {
        { 1920, 1080, 32 }, { 1024, 768, 32 }, { 800, 600, 16 }, { 640, 480, 32 }, { 0, 0, 0 },
    };
    setting_video_mode.index = 1;
    startup_video_modes_from(modes);
    ASSERT_EQ(setting_video_mode.count, 5);
    const char *texts[] = { "Default Fullscreen", "Windowed", "1920x1080", "1024x768", "640x480" };
    for (int i = 0; i < 5; i++) EXPECT_STREQ(setting_video_mode.options[i], texts[i]);
    EXPECT_EQ(video_mode_sizes[0].width, 0);
    EXPECT_EQ(video_mode_sizes[1].height, 0);
    EXPECT_EQ(video_mode_sizes[3].width, 1024);
    EXPECT_EQ(video_mode_sizes[4].height, 480);
    EXPECT_EQ(setting_video_mode.index, 1);  // the index stays

    startup_video_modes_from(nullptr);
    EXPECT_EQ(setting_video_mode.count, 2);
}

int64_t g_fake_us;
void fake_clock(int32_t *s, int32_t *us)
{
    *s = (int32_t)(g_fake_us / 1000000);
    *us = (int32_t)(g_fake_us % 1000000);
}
void fake_sleeper(int32_t ms) { g_fake_us += ms > 0 ? ms * 1000 : 1; }

TEST_F(StartupLists, ShutdownAfterAnEarlyEndTouchesOnlyWhatExists)
{
    // As after a window that never became drawable: no world, no axes, no audio.
    put("tracks/a/terrain.hf", "x");
    startup_build_track_list();
    ASSERT_EQ(bike_world, nullptr);
    LoopState ls;
    loop_init(&ls);
    g_fake_us = 5000000;
    tavi_set_clock(fake_clock);
    tavi_set_sleeper(fake_sleeper);
    startup_shutdown(&ls);
    tavi_set_clock(nullptr);
    tavi_set_sleeper(nullptr);
    EXPECT_GE(g_fake_us, 6000000);  // the closing 1 s pause
    std::string config = read_file(home + "config");
    EXPECT_NE(config.find("track=tracks/a\n"), std::string::npos);
    EXPECT_EQ(setting_track.count, 0);  // lists freed after the config

    // The world made at start-up goes at shutdown, and a second shutdown is harmless.
    startup_physics_create();
    ASSERT_NE(bike_world, nullptr);
    ASSERT_NE(bike_contact_group, nullptr);
    dVector3 g;
    dWorldGetGravity(bike_world, g);
    EXPECT_EQ(g[0], 0.0);
    EXPECT_EQ(g[1], -32.0);
    EXPECT_EQ(g[2], 0.0);
    tavi_set_clock(fake_clock);
    tavi_set_sleeper(fake_sleeper);
    startup_shutdown(&ls);
    startup_shutdown(&ls);
    tavi_set_clock(nullptr);
    tavi_set_sleeper(nullptr);
    EXPECT_EQ(bike_world, nullptr);
    EXPECT_EQ(bike_contact_group, nullptr);
}

}  // namespace

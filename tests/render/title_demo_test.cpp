// The title demo of the built game data ("demos/title.skdemo"): recorded again here on
// the default track, it gives the bytes the build packed into zzzz.saf, and it plays
// back on that track with every rider riding through gates and the leader completing a
// whole lap. Its riders have their looks, as in the game and in the generator: a look
// makes a rider wear the definition's textures where the asked ones cannot be shown,
// and the demo records what was worn.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "race/demo.h"
#include "race/race_env.h"
#include "render/bike_look.h"
#include "race/race_gates.h"

namespace {

// The race fixture with the default track of the build installed in place of the ring.
class TitleDemo : public RaceEnv {
protected:
    void SetUp() override
    {
        RaceEnv::SetUp();
        bike_look_install_hooks();
        demo_reset_for_test();
        link("stonebrook.saf");
        race_harness_install_track("stonebrook", "Stonebrook");
    }
    void TearDown() override
    {
        demo_reset_for_test();
        RaceEnv::TearDown();
        race_hooks.bike_look_create = nullptr;
        race_hooks.bike_look_free = nullptr;
    }
    void link(const char *name)
    {
        const std::string from = std::string(SKARVO_BINARY_DIR) + "/" + name;
        ASSERT_TRUE(std::filesystem::exists(from)) << from << " (built with the program)";
        std::filesystem::create_symlink(from, data + "/" + name);
    }
};

TEST_F(TitleDemo, RecordedAgainItGivesTheBuiltBytesAndPlaysBack)
{
    // As the generator records it: the default track alone in the data folder.
    ASSERT_EQ(race_harness_record_demo(2, RACE_HARNESS_TITLE_TICKS), RACE_HARNESS_TITLE_TICKS);
    const std::string again = read_file(home + "demos/default.skdemo");
    ASSERT_GT(again.size(), 1000u);
    std::filesystem::remove(home + "demos/default.skdemo");

    link("zzzz.saf");
    vfs_reset_for_test();
    // Under its own name: a race the player records as "default" never hides it.
    EXPECT_EQ(slurp(DEMO_DEFAULT_NAME), "<null>");
    const std::string built = slurp("@demos/title.skdemo");
    ASSERT_EQ(built.size(), again.size());
    EXPECT_TRUE(built == again);

    // Played from the archive on a fresh race: three riders, each through gates, and a
    // whole lap of racing: the leader's first lap complete, with the field still racing
    // (nobody more than a lap on).
    fresh_world();
    demo_play_name = "@demos/title.skdemo";
    race_start(lineup.data(), 1, 0, 0, 10, SKILL_NOVICE);
    demo_play_name = nullptr;
    ASSERT_TRUE(demo_play_file);
    ASSERT_EQ(demo_rider_count, 3);
    race_harness_run(nullptr, 0, RACE_HARNESS_TITLE_TICKS, nullptr, nullptr);
    int32_t laps = 0;
    for (int s = 0; s < 3; s++) {
        SCOPED_TRACE(s);
        ASSERT_TRUE(race.bikes[s]);
        EXPECT_EQ(race.kinds[s], RIDER_EXTERNAL);
        EXPECT_GE(race_progress(race.bikes[s])->next_gate, 2);
        EXPECT_LT(race_lap_number(race.bikes[s]), 2);
        laps = std::max(laps, race_lap_number(race.bikes[s]));
    }
    EXPECT_EQ(laps, 1);
}

}  // namespace

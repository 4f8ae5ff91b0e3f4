// A replay is the race on the shipped track: a 1-lap race of five robots on
// stonebrook, recorded, then watched every way a player can (straight through, Skip
// held to the end, Skip then Rewind, with and without --accurate-skip): each gives
// the live race's results file, final order and gate ticks.
#include "race/demo.h"
#include "race/playback_watch.h"
#include "stonebrook_env.h"

namespace {

class StonebrookPlayback : public StonebrookRobots {
protected:
    void SetUp() override
    {
        StonebrookRobots::SetUp();
        demo_reset_for_test();
    }
    void TearDown() override
    {
        demo_reset_for_test();
        StonebrookRobots::TearDown();
    }
};

TEST_F(StonebrookPlayback, PlaybackResultsAreTheLiveRacesEveryWayOfWatching)
{
    set_lineup({ LINEUP_ROBOT, LINEUP_ROBOT, LINEUP_ROBOT, LINEUP_ROBOT, LINEUP_ROBOT });
    race.tick = 0;
    race_start(lineup.data(), 0, 1, 0, 1, SKILL_AMATEUR);
    ASSERT_TRUE(demo_record_file);
    race_harness_run(nullptr, 0, 128 * 400, nullptr, nullptr);
    demo_record_stop();
    const RaceOutcome live = race_outcome();
    ASSERT_EQ(live.final, 1);
    ASSERT_EQ(live.results.size(), 2u + 5u + 5u * 3u) << slurp("@results.txt");

    watch_every_way(live, [this] {
        fresh_world();
        lineup.assign(MAX_RIDERS, LINEUP_EMPTY);
        race_start(lineup.data(), 1, 0, 0, 10, SKILL_NOVICE);
    });
}

}  // namespace

// A replay is the race: a 1-lap race of robots on their auto pilot and a scripted
// local rider who cuts the course, on the generator's test track, recorded with its
// results file, then played back as a player watches it — straight through, with
// Skip held to the end, with Skip then Rewind and play on, with and without
// --accurate-skip — and every way gives the live race's results: the results file
// line by line (order, laps, every total and every gate time to the tick), the final
// order with its penalties, and every rider's gate ticks.
#include <gtest/gtest.h>

#include "playback_watch.h"
#include "race_env.h"

namespace {

const int32_t CAP = 128 * 300;

class PlaybackResults : public RaceEnv {
protected:
    void SetUp() override
    {
        RaceEnv::SetUp();
        use_test_track();
        demo_reset_for_test();
    }
    void TearDown() override
    {
        demo_reset_for_test();
        RaceEnv::TearDown();
    }
    void play()
    {
        fresh_world();
        lineup.assign(MAX_RIDERS, LINEUP_EMPTY);
        race_start(lineup.data(), 1, 0, 0, 10, SKILL_NOVICE);
    }
};

TEST_F(PlaybackResults, EveryWayOfWatchingGivesTheLiveResults)
{
    // The live race: the player (slot 0) ridden by the script, which cuts past the
    // gates of positions 3 and 4 (a penalty), three robots on their own, recorded into
    // the default demo until the race is final.
    set_lineup({ LINEUP_PLAYER, LINEUP_ROBOT, LINEUP_ROBOT, LINEUP_ROBOT });
    race.tick = 0;
    race_start(lineup.data(), 0, 1, 0, 1, SKILL_NOVICE);
    ASSERT_TRUE(demo_record_file);
    static const ScriptedRider player = { 30.0f, 0, 3 };
    const ScriptedRider *riders[1] = { &player };
    race_harness_run(riders, 1, CAP, nullptr, nullptr);
    demo_record_stop();
    const RaceOutcome live = race_outcome();
    ASSERT_EQ(live.final, 1);
    ASSERT_EQ(live.order.size(), 4u);
    // Everybody finished: the results list all four.
    ASSERT_EQ(live.results.size(), 2u + 4u + 4u * 3u) << slurp("@results.txt");
    // The player cut two gates and pays for it: its total is more than its last gate.
    bool penalized = false;
    for (const Standing &e : live.order)
        if (e.slot == 0) penalized = e.tick > live.gates[0].back();
    ASSERT_TRUE(penalized) << slurp("@results.txt");

    watch_every_way(live, [this] { play(); });
}

}  // namespace

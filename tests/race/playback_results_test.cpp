// A replay is the race: a 1-lap race of robots on their auto pilot and a scripted
// local rider who cuts the course, on the generator's test track, recorded with its
// results file, then played back as a player watches it — straight through, with
// Skip held to the end, with Skip then Rewind and play on, with and without
// --accurate-skip — and every way gives the live race's results: the results file
// line by line (order, laps, every total and every gate time to the tick), the final
// order with its penalties, and every rider's gate ticks.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "physics/snapshot.h"
#include "race/demo.h"
#include "race_env.h"

namespace {

const int32_t CAP = 128 * 300;

struct Outcome {
    std::vector<std::string> results;          // the results file's lines, the date left out
    std::vector<Standing> order;                // the final order (ticks with penalties)
    std::vector<std::vector<int32_t>> gates;    // per slot: the tick of every position
    int32_t final = 0;
};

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

    Outcome outcome()
    {
        Outcome o;
        o.final = race_final;
        std::istringstream in(slurp("@results.txt"));
        std::string line;
        while (std::getline(in, line)) {
            const size_t date = line.find("|Date=");
            o.results.push_back(date == std::string::npos ? line : line.substr(0, date));
        }
        for (int32_t i = 0; i < race_order_count; i++) o.order.push_back(race_final_order[i]);
        for (int32_t s = 0; s < MAX_RIDERS; s++) {
            const Bike *b = race.bikes[s];
            if (!b) continue;
            o.gates.emplace_back();
            for (int32_t p = 0; p < b->next_gate; p++) o.gates.back().push_back(race_gate_time(b, p));
        }
        return o;
    }

    // The live race: the player (slot 0) ridden by the script, which cuts past the
    // gates of positions 3 and 4 (a penalty), three robots on their own, recorded into
    // the default demo until the race is final.
    Outcome record()
    {
        set_lineup({ LINEUP_PLAYER, LINEUP_ROBOT, LINEUP_ROBOT, LINEUP_ROBOT });
        race.tick = 0;
        race_start(lineup.data(), 0, 1, 0, 1, SKILL_NOVICE);
        EXPECT_TRUE(demo_record_file);
        static const ScriptedRider player = { 30.0f, 0, 3 };
        const ScriptedRider *riders[1] = { &player };
        race_harness_run(riders, 1, CAP, nullptr, nullptr);
        demo_record_stop();
        return outcome();
    }

    void play()
    {
        fresh_world();
        vfs_remove("@results.txt");
        lineup.assign(MAX_RIDERS, LINEUP_EMPTY);
        race_start(lineup.data(), 1, 0, 0, 10, SKILL_NOVICE);
        ASSERT_TRUE(demo_play_file);
    }
    // The tick of the playback's last frame.
    static int32_t last_frame()
    {
        const int64_t frame = (int64_t)demo_rider_count * RIDER_STATE_SIZE;
        return (int32_t)((vfs_size(demo_play_file) - demo_frames_offset) / frame - 1);
    }
    static void ticks(int32_t n) { race_harness_run(nullptr, 0, n, nullptr, nullptr); }
    // Skip held down: a second forward, then the frames the game draws until the key
    // repeats, to the end of the demo.
    static void skip_to_end()
    {
        const int32_t last = last_frame();
        for (int i = 0; i < 2000 && race.tick < last; i++) {
            demo_seek(1.0f);
            ticks(2);
        }
    }
    // Playing on to the end of the race (or well past the last frame).
    static void play_on() { ticks(last_frame() + 256 - race.tick); }
};

void expect_same(const Outcome &live, const Outcome &replay)
{
    EXPECT_EQ(replay.final, 1);
    ASSERT_FALSE(live.results.empty());
    EXPECT_EQ(replay.results.size(), live.results.size());
    for (size_t i = 0; i < live.results.size() && i < replay.results.size(); i++)
        EXPECT_EQ(replay.results[i], live.results[i]) << "results line " << i;
    ASSERT_EQ(replay.order.size(), live.order.size());
    for (size_t i = 0; i < live.order.size(); i++) {
        EXPECT_EQ(replay.order[i].slot, live.order[i].slot) << "place " << i;
        EXPECT_EQ(replay.order[i].gates, live.order[i].gates) << "place " << i;
        EXPECT_EQ(replay.order[i].tick, live.order[i].tick) << "place " << i;
    }
    ASSERT_EQ(replay.gates.size(), live.gates.size());
    for (size_t s = 0; s < live.gates.size(); s++) EXPECT_EQ(replay.gates[s], live.gates[s]) << "slot " << s;
}

TEST_F(PlaybackResults, EveryWayOfWatchingGivesTheLiveResults)
{
    const Outcome live = record();
    ASSERT_EQ(live.final, 1);
    ASSERT_EQ(live.order.size(), 4u);
    // Everybody finished: the results list all four.
    ASSERT_EQ(live.results.size(), 2u + 4u + 4u * 3u) << slurp("@results.txt");
    // The player cut two gates and pays for it: its total is more than its last gate.
    bool penalized = false;
    for (const Standing &e : live.order)
        if (e.slot == 0) penalized = e.tick > live.gates[0].back();
    ASSERT_TRUE(penalized) << slurp("@results.txt");

    struct Way {
        const char *name;
        int accurate;
        void (*watch)(PlaybackResults *);
    } ways[] = {
        { "straight through", 0, [](PlaybackResults *) { play_on(); } },
        { "skip to the end", 0, [](PlaybackResults *) { skip_to_end(); } },
        { "skip to the end, rewind, play on", 0,
          [](PlaybackResults *) {
              skip_to_end();
              demo_seek(-1.0f);
              play_on();
          } },
        { "skip half way, rewind 25 s, skip to the end", 0,
          [](PlaybackResults *) {
              const int32_t half = last_frame() / 2;
              while (race.tick < half) demo_seek(1.0f);
              demo_seek(-25.0f);
              ticks(300);
              skip_to_end();
              play_on();
          } },
        { "accurate skip to the end", 1, [](PlaybackResults *) { skip_to_end(); } },
        { "accurate skip to the end, rewind, play on", 1,
          [](PlaybackResults *) {
              skip_to_end();
              demo_seek(-1.0f);
              play_on();
          } },
    };
    for (const Way &w : ways) {
        SCOPED_TRACE(w.name);
        command_line.accurate_skip = w.accurate;
        play();
        w.watch(this);
        expect_same(live, outcome());
    }
}

} // namespace

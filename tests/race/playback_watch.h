// Watching a recorded race as a player does, for the tests that hold a replay to the
// race it replays: the outcome of a race (results file, final order, gate ticks),
// continuous playback, Skip held to the end, Skip then Rewind, with and without
// --accurate-skip, and the field-by-field comparison of two outcomes. The recording
// is the default demo; playback starts through race_start with every slot left to
// the demo's riders.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "data/vfs.h"
#include "physics/bike.h"
#include "physics/snapshot.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_gates.h"
#include "harness/race_harness.h"
#include "race/race_standings.h"
#include "settings/cmdline.h"

struct RaceOutcome {
    std::vector<std::string> results;         // the results file's lines, the date left out
    std::vector<Standing> order;              // the final order (ticks with penalties)
    std::vector<std::vector<int32_t>> gates;  // per slot with a bike: every position's tick
    int32_t final = 0;
};

// The bytes of a data file ("" when there is none).
inline std::string playback_read(const char *name)
{
    std::string bytes;
    VFile *f = vfs_open(name, "rb");
    if (!f) return bytes;
    char block[4096];
    size_t n;
    while ((n = vfs_read(f, block, sizeof block)) > 0) bytes.append(block, n);
    vfs_close(f);
    return bytes;
}

inline RaceOutcome race_outcome()
{
    RaceOutcome o;
    o.final = race_final;
    std::istringstream in(playback_read("@results.txt"));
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
        for (int32_t p = 0; p < race_progress(b)->next_gate; p++)
            o.gates.back().push_back(race_gate_time(b, p));
    }
    return o;
}

inline void expect_same_outcome(const RaceOutcome &live, const RaceOutcome &replay)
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

// The tick of the playback's last frame.
inline int32_t playback_last_frame()
{
    const int64_t frame = (int64_t)demo_rider_count * RIDER_STATE_SIZE;
    return (int32_t)((vfs_size(demo_play_file) - demo_frames_offset) / frame - 1);
}

inline void playback_ticks(int32_t n) { race_harness_run(nullptr, 0, n, nullptr, nullptr); }

// Skip held down: a second forward, then the frames the game draws until the key
// repeats, to the end of the demo.
inline void playback_skip_to_end()
{
    const int32_t last = playback_last_frame();
    for (int i = 0; i < 4000 && race.tick < last; i++) {
        demo_seek(1.0f);
        playback_ticks(2);
    }
}

// Playing on to the end of the race (or well past the last frame).
inline void playback_play_on() { playback_ticks(playback_last_frame() + 256 - race.tick); }

// Watches the default demo every way a player can and compares each outcome with the
// live race's. `play` starts a fresh playback of it.
template <typename Play> void watch_every_way(const RaceOutcome &live, Play play)
{
    struct Way {
        const char *name;
        int accurate;
        void (*watch)();
    } ways[] = {
        { "straight through", 0, [] { playback_play_on(); } },
        { "skip to the end", 0, [] { playback_skip_to_end(); } },
        { "skip to the end, rewind, play on", 0,
          [] {
              playback_skip_to_end();
              demo_seek(-1.0f);
              playback_play_on();
          } },
        { "skip half way, rewind 25 s, skip to the end", 0,
          [] {
              const int32_t half = playback_last_frame() / 2;
              while (race.tick < half) demo_seek(1.0f);
              demo_seek(-25.0f);
              playback_ticks(300);
              playback_skip_to_end();
              playback_play_on();
          } },
        { "accurate skip to the end", 1, [] { playback_skip_to_end(); } },
        { "accurate skip to the end, rewind, play on", 1,
          [] {
              playback_skip_to_end();
              demo_seek(-1.0f);
              playback_play_on();
          } },
    };
    for (const Way &w : ways) {
        SCOPED_TRACE(w.name);
        command_line.accurate_skip = w.accurate;
        vfs_remove("@results.txt");
        play();
        ASSERT_TRUE(demo_play_file);
        w.watch();
        expect_same_outcome(live, race_outcome());
    }
    command_line.accurate_skip = 0;
}

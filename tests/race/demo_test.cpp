// Demo files on the ring track: recording a scripted race, playing it back, seeking
// both ways, version-4 records, a lineup with fewer slots than the demo has riders,
// header parsing and naming.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "race/race_track.h"
#include "race/race_gates.h"
#include "physics/snapshot.h"
#include "race/demo.h"
#include "race_env.h"
#include "util/con.h"

namespace {

const int32_t CAP = 128 * 240;

struct Pos {
    uint32_t x, y, z;
};
Pos pos_of(const uint8_t *s)
{
    auto g = [s](int o) { return s[o] | (uint32_t)s[o + 1] << 8 | (uint32_t)s[o + 2] << 16; };
    return { g(0), g(3), g(6) };
}
// Two packed frame positions within two quantisation steps (the float conversion of
// packing may lose one).
::testing::AssertionResult near_pos(const uint8_t *a, const uint8_t *b)
{
    const Pos p = pos_of(a), q = pos_of(b);
    auto close = [](uint32_t u, uint32_t v) { return (u > v ? u - v : v - u) <= 2; };
    if (close(p.x, q.x) && close(p.y, q.y) && close(p.z, q.z)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << p.x << " " << p.y << " " << p.z << ") vs (" << q.x << " " << q.y << " " << q.z << ")";
}

class DemoTest : public RaceEnv {
protected:
    void SetUp() override
    {
        RaceEnv::SetUp();
        demo_reset_for_test();
    }
    void TearDown() override
    {
        demo_reset_for_test();
        RaceEnv::TearDown();
    }

    // A scripted race recorded into the default demo: the player and `robots` robots,
    // `laps` laps, at most cap ticks. Returns the ticks run.
    int32_t record(int32_t laps, int32_t cap, int robots = 1)
    {
        fresh_world();
        race.tick = 0;
        race_force_reload = 1;
        lineup.assign(MAX_RIDERS, LINEUP_EMPTY);
        lineup[0] = LINEUP_PLAYER;
        for (int i = 1; i <= robots; i++) lineup[i] = LINEUP_ROBOT;
        race_start(lineup.data(), 0, 1, 0, laps, SKILL_NOVICE);
        race_harness_steady_robots();
        static const ScriptedRider fast = { 30.0f, 0, 0 }, slow = { 25.0f, 0, 0 }, third = { 27.0f, 0, 0 };
        const ScriptedRider *riders[3] = { &fast, &slow, &third };
        const int32_t ticks = race_harness_run(riders, 3, cap, nullptr, nullptr);
        demo_record_stop();
        return ticks;
    }
    // Plays a demo (null: the default) with every slot left to its riders.
    void play(const char *name = nullptr)
    {
        fresh_world();
        lineup.assign(MAX_RIDERS, LINEUP_EMPTY);
        demo_play_name = name;
        race_start(lineup.data(), 1, 0, 0, 10, SKILL_NOVICE);
    }
    static std::string packed(int32_t slot)
    {
        uint8_t s[RIDER_STATE_SIZE];
        bike_pack_state(race.bikes[slot], s);
        return std::string((const char *)s, sizeof s);
    }
    static void step() { race_harness_run(nullptr, 0, 1, nullptr, nullptr); }
    std::string header_of(const std::string &bytes) { return bytes.substr(0, (size_t)demo_frames_offset); }
};

TEST_F(DemoTest, SameScriptedRaceGivesTheSameBytes)
{
    const int32_t ticks = record(1, 2000);
    const std::string first = slurp(DEMO_DEFAULT_NAME);
    const int32_t drop = race.drop_tick;
    EXPECT_EQ(record(1, 2000), ticks);
    const std::string second = slurp(DEMO_DEFAULT_NAME);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second);

    const std::string head = "SK05 2 0 1 " + std::to_string(drop) + "\ntracks/ring\n";
    ASSERT_EQ(first.compare(0, head.size(), head), 0) << first.substr(0, 200);
    // Header, then the two riders' lines, then (ticks + 1) frames of 2 x 39 bytes.
    ASSERT_TRUE(demo_play_open());
    const int64_t header = demo_frames_offset;
    EXPECT_EQ(demo_rider_count, 2);
    EXPECT_STREQ(demo_riders[0].number, "999");
    EXPECT_STREQ(demo_riders[1].number, race.bikes[1]->number);
    EXPECT_STREQ(demo_riders[0].bike, bike_get_model_name(race.bikes[0]));
    EXPECT_EQ((int64_t)first.size(), header + (int64_t)(ticks + 1) * 2 * RIDER_STATE_SIZE);
}

TEST_F(DemoTest, PlaybackReproducesGatesAndResults)
{
    record(1, CAP);
    ASSERT_EQ(race_final, 1);
    std::vector<std::vector<int32_t>> gates(2);
    for (int s = 0; s < 2; s++)
        for (int32_t p = 0; p < race_progress(race.bikes[s])->next_gate; p++)
            gates[s].push_back(race_gate_time(race.bikes[s], p));
    std::vector<int32_t> order;
    for (int i = 0; i < 2; i++) order.push_back(race_final_order[i].slot);

    play();
    ASSERT_TRUE(demo_play_file);
    ASSERT_EQ(riders_present(), 2);
    EXPECT_EQ(race.kinds[0], RIDER_EXTERNAL);
    EXPECT_EQ(race.laps, 1);
    race_harness_run(nullptr, 0, CAP, nullptr, nullptr);
    ASSERT_EQ(race_final, 1);
    for (int s = 0; s < 2; s++) {
        SCOPED_TRACE(s);
        ASSERT_EQ(race_progress(race.bikes[s])->next_gate, (int32_t)gates[s].size());
        for (size_t p = 0; p < gates[s].size(); p++)
            EXPECT_NEAR(race_gate_time(race.bikes[s], (int32_t)p), gates[s][p], 1) << p;
    }
    for (int i = 0; i < 2; i++) EXPECT_EQ(race_final_order[i].slot, order[i]);
}

TEST_F(DemoTest, SeekingLandsWhereContinuousPlaybackIs)
{
    record(1, 3200);
    // Continuous playback: the packed states of both riders at every tick.
    play();
    std::vector<std::string> states[2];
    auto note = [&] {
        for (int s = 0; s < 2; s++) states[s].push_back(packed(s));
    };
    note();
    for (int t = 1; t <= 3000; t++) {
        step();
        note();
    }
    auto same_as_continuous = [&](const char *what) {
        SCOPED_TRACE(what);
        for (int k = 0; k < 40; k++) {
            const int32_t t = race.tick;
            for (int s = 0; s < 2; s++)
                ASSERT_EQ(packed(s), states[s][(size_t)t]) << "slot " << s << " tick " << t;
            step();
        }
    };
    const int32_t gates_at_3000 = race_progress(race.bikes[0])->next_gate;
    ASSERT_GT(gates_at_3000, 0);

    // Back over gates: every gate passed after the new tick is taken back.
    demo_seek(-8.0f);
    EXPECT_EQ(race.tick, 3000 - 1024);
    EXPECT_LT(race_progress(race.bikes[0])->next_gate, gates_at_3000);
    for (int s = 0; s < 2; s++) {
        const Bike *b = race.bikes[s];
        for (int32_t p = 0; p < race_progress(b)->next_gate; p++) EXPECT_LE(race_gate_time(b, p), race.tick);
    }
    same_as_continuous("back 8 s");

    // Back past the start: tick 0.
    demo_seek(-60.0f);
    EXPECT_EQ(race.tick, 0);
    EXPECT_EQ(race_progress(race.bikes[0])->next_gate, 0);
    same_as_continuous("back to the start");

    // Forward from the start.
    play();
    demo_seek(20.0f);
    EXPECT_EQ(race.tick, 2560);
    same_as_continuous("forward 20 s");

    // With --accurate-skip the race steps forward and passes the gates on the way.
    command_line.accurate_skip = 1;
    play();
    demo_seek(23.4375f);
    EXPECT_EQ(race.tick, 3000);
    EXPECT_EQ(race_progress(race.bikes[0])->next_gate, gates_at_3000);
    EXPECT_EQ(packed(0), states[0][3000]);
}

TEST_F(DemoTest, SeekingIsRefusedWhileSomeoneRidesOrRecords)
{
    record(1, 600);
    lineup.assign(MAX_RIDERS, LINEUP_EMPTY);
    lineup[0] = LINEUP_PLAYER;  // racing against the recording
    fresh_world();
    race_start(lineup.data(), 1, 0, 0, 10, SKILL_NOVICE);
    ASSERT_EQ(riders_present(), 3);
    EXPECT_EQ(race.kinds[1], RIDER_EXTERNAL);
    EXPECT_EQ(race.kinds[2], RIDER_EXTERNAL);
    step();
    demo_seek(2.0f);
    EXPECT_EQ(race.tick, 1);
}

// The player's own race watched back (Playback Only: every slot left to the demo's
// riders) opens on the rider who was the player, not on the first recorded rider:
// here two robots ride the first gates and the player the third. Once the player's
// number is another one, no recorded rider carries it and the first is shown.
TEST_F(DemoTest, WatchingTheLocalRidersRaceOpensOnThatRider)
{
    fresh_world();
    race.tick = 0;
    lineup.assign(MAX_RIDERS, LINEUP_EMPTY);
    lineup[0] = lineup[1] = LINEUP_ROBOT;
    lineup[2] = LINEUP_PLAYER;
    race_start(lineup.data(), 0, 1, 0, 1, SKILL_NOVICE);
    ASSERT_EQ(viewed_slot, 2);
    ASSERT_EQ(race.kinds[2], RIDER_LOCAL);
    const std::string number = race.bikes[2]->number;
    EXPECT_EQ(number, "999");  // the Number setting left empty
    race_harness_run(nullptr, 0, 256, nullptr, nullptr);
    demo_record_stop();

    play();
    ASSERT_TRUE(demo_play_file);
    ASSERT_EQ(riders_present(), 3);
    ASSERT_TRUE(race.bikes[viewed_slot]);
    EXPECT_EQ(viewed_slot, 2);
    EXPECT_EQ(race.kinds[viewed_slot], RIDER_EXTERNAL);
    EXPECT_EQ(race.bikes[viewed_slot]->number, number);

    settings_text_set(&setting_number, "7");
    play();
    EXPECT_EQ(viewed_slot, 0);
    settings_text_set(&setting_number, "");
}

// A version-4 file made from a recording: bytes 0-19 kept, the rider's slide
// position mid-travel, then wheels, gear byte and engine speed.
std::string to_version4(const std::string &v5, int64_t header, int riders)
{
    std::string out = v5.substr(0, (size_t)header);
    out[3] = '4';
    for (size_t at = (size_t)header; at + RIDER_STATE_SIZE <= v5.size(); at += RIDER_STATE_SIZE) {
        const std::string r = v5.substr(at, RIDER_STATE_SIZE);
        std::string w = r.substr(0, 20);
        w += (char)128;
        w += r[34];
        w += r[35];
        w += r[36];
        w += r.substr(37, 2);
        out += w;
    }
    (void)riders;
    return out;
}

TEST_F(DemoTest, VersionFourPlaysWithShortRecords)
{
    record(1, 1500);
    const std::string v5 = slurp(DEMO_DEFAULT_NAME);
    ASSERT_TRUE(demo_play_open());
    const int64_t header = demo_frames_offset;
    demo_play_close();
    put(home, "demos/old.skdemo", to_version4(v5, header, 2));

    play("@demos/old.skdemo");
    ASSERT_TRUE(demo_play_file);
    EXPECT_EQ(demo_version, 4);
    auto frame = [&](int32_t t, int rider) {
        return (const uint8_t *)v5.data() + header + ((size_t)t * 2 + rider) * RIDER_STATE_SIZE;
    };
    for (int t = 0; t < 1000; t++) {
        if (t % 250 == 0)
            for (int s = 0; s < 2; s++) {
                uint8_t now[RIDER_STATE_SIZE];
                bike_pack_state(race.bikes[s], now);
                EXPECT_TRUE(near_pos(now, frame(race.tick, s))) << "tick " << race.tick << " slot " << s;
            }
        step();
    }
    demo_seek(3.0f);
    EXPECT_EQ(race.tick, 1000 + 384);
    uint8_t now[RIDER_STATE_SIZE];
    bike_pack_state(race.bikes[1], now);
    EXPECT_TRUE(near_pos(now, frame(race.tick, 1)));
    demo_seek(-5.0f);
    bike_pack_state(race.bikes[0], now);
    EXPECT_TRUE(near_pos(now, frame(race.tick, 0)));
}

TEST_F(DemoTest, MoreRidersThanSlotsStayInStep)
{
    record(1, 800, 2);
    const std::string v5 = slurp(DEMO_DEFAULT_NAME);
    fresh_world();
    // Only slots 0 and 1 are left for demo riders.
    lineup.assign(MAX_RIDERS, LINEUP_REMOTE);
    lineup[0] = lineup[1] = LINEUP_EMPTY;
    race_start(lineup.data(), 1, 0, 0, 10, SKILL_NOVICE);
    ASSERT_EQ(demo_rider_count, 3);
    ASSERT_EQ(riders_present(), 2);
    const int64_t header = demo_frames_offset;
    for (int t = 0; t < 700; t++) {
        if (t % 100 == 0)
            for (int s = 0; s < 2; s++) {
                uint8_t now[RIDER_STATE_SIZE];
                bike_pack_state(race.bikes[s], now);
                const uint8_t *rec = (const uint8_t *)v5.data() + header +
                                     ((size_t)race.tick * 3 + s) * RIDER_STATE_SIZE;
                EXPECT_TRUE(near_pos(now, rec)) << "tick " << race.tick << " slot " << s;
            }
        step();
    }
}

TEST_F(DemoTest, HeaderIsCheckedLineByLine)
{
    struct Row {
        const char *text;
        int ok;
        int32_t riders, drop, laps;
    } rows[] = {
        { "SK05 1 100\ntracks/ring\nbike|gear\n7\n", 1, 1, 1792, 10 },
        { "SK04 0 0 2 100\ntracks/ring\n", 1, 0, 100, 2 },
        { "SK05 2 0 3 200\ntracks/ring\na||c|d|e\n123456\nb\n\n", 1, 2, 200, 3 },
        { "SK03 0 0 2 100\ntracks/ring\n", 0, 0, 0, 0 },
        { "SK06 0 0 2 100\ntracks/ring\n", 0, 0, 0, 0 },
        { "SK05 161 0 2 100\ntracks/ring\n", 0, 0, 0, 0 },
        { "SK05 -1 0 2 100\ntracks/ring\n", 0, 0, 0, 0 },
        { "SK05 0\ntracks/ring\n", 0, 0, 0, 0 },
        { "XX05 0 0 2 100\ntracks/ring\n", 0, 0, 0, 0 },
        { "SK05 0 0 2 100\ntracks/nowhere\n", 0, 0, 0, 0 },
        { "SK05 0 0 2 100\n../tracks/ring\n", 0, 0, 0, 0 },
        { "SK05 0 0 2 100\ntracks/ring", 0, 0, 0, 0 },
        { "SK05 1 0 2 100\ntracks/ring\nbike||||\n", 0, 0, 0, 0 },
        { "SK05 1 0 2 100\ntracks/ring\nbike||||\n12", 0, 0, 0, 0 },
        { "SK05 1 0 2 100", 0, 0, 0, 0 },
        { "", 0, 0, 0, 0 },
        // The race clock: laps, time limit and gate drop out of range, or outside 32 bits.
        { "SK05 0 0 2147483647 100\ntracks/ring\n", 0, 0, 0, 0 },
        { "SK05 0 0 100001 100\ntracks/ring\n", 0, 0, 0, 0 },
        { "SK05 0 0 -1 100\ntracks/ring\n", 0, 0, 0, 0 },
        { "SK05 0 -1 2 100\ntracks/ring\n", 0, 0, 0, 0 },
        { "SK05 0 -2147483648 2\ntracks/ring\n", 0, 0, 0, 0 },
        { "SK05 0 0 2 -2147483648\ntracks/ring\n", 0, 0, 0, 0 },
        { "SK05 0 0 2 2147483647\ntracks/ring\n", 0, 0, 0, 0 },
        { "SK05 0 0 2 460801\ntracks/ring\n", 0, 0, 0, 0 },
        { "SK05 0 0 99999999999 100\ntracks/ring\n", 0, 0, 0, 0 },
        { "SK05 4294967297 0 2 100\ntracks/ring\n", 0, 0, 0, 0 },
        { "SK05 0 2147483647 100000 460800\ntracks/ring\n", 1, 0, 460800, 100000 },
        { "SK05 0 0 0 0\ntracks/ring\n", 1, 0, 0, 0 },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        put(home, "demos/h.skdemo", r.text);
        demo_play_name = "@demos/h.skdemo";
        race.laps = 10;
        race.drop_tick = 5;
        ASSERT_EQ(demo_play_open(), r.ok);
        if (!r.ok) {
            EXPECT_EQ(demo_play_file, nullptr);
            EXPECT_EQ(demo_rider_count, 0);
            EXPECT_EQ(demo_track, nullptr);
            EXPECT_EQ(demo_riders[0].bike, nullptr);
            continue;
        }
        EXPECT_EQ(demo_rider_count, r.riders);
        EXPECT_EQ(race.drop_tick, r.drop);
        EXPECT_EQ(race.laps, r.laps);
        EXPECT_STREQ(demo_track, "tracks/ring");
        EXPECT_EQ(demo_frames_offset, (int64_t)strlen(r.text));
        demo_play_close();
    }
    // The fields of the third row.
    put(home, "demos/h.skdemo", rows[2].text);
    ASSERT_TRUE(demo_play_open());
    EXPECT_STREQ(demo_riders[0].bike, "a");
    EXPECT_EQ(demo_riders[0].gear_texture, nullptr);
    EXPECT_STREQ(demo_riders[0].bike_texture, "c");
    EXPECT_STREQ(demo_riders[0].wheel_texture, "d");
    EXPECT_STREQ(demo_riders[0].helmet_texture, "e");
    EXPECT_STREQ(demo_riders[0].number, "123");
    EXPECT_STREQ(demo_riders[1].bike, "b");
    EXPECT_EQ(demo_riders[1].bike_texture, nullptr);
    EXPECT_STREQ(demo_riders[1].number, "");
}

TEST_F(DemoTest, RaceStartWithABadDemoRunsWithoutDemoRiders)
{
    put(home, "demos/bad.skdemo", "SK05 1 0 2 100\ntracks/nowhere\nb||||\n1\n");
    play("@demos/bad.skdemo");
    EXPECT_EQ(demo_play_file, nullptr);
    // The empty lineup without demo riders shows one robot.
    EXPECT_EQ(riders_present(), 1);
    EXPECT_EQ(race.kinds[0], RIDER_ROBOT);
}

TEST_F(DemoTest, NamingRenamesOnlyTheDefaultRecording)
{
    EXPECT_STREQ(demo_set_record_name("x"), "Not currently recording a demo");
    set_lineup({ LINEUP_PLAYER });
    race_start(lineup.data(), 0, 1, 0, 1, SKILL_NOVICE);
    ASSERT_TRUE(demo_record_file);
    EXPECT_STREQ(demo_set_record_name(std::string(1017, 'n').c_str()), "Name too long");
    EXPECT_STREQ(demo_set_record_name("  first.skdemo"), "Demo name updated");
    EXPECT_STREQ(demo_record_name, "first.skdemo");
    EXPECT_STREQ(demo_set_record_name("  mine  later"), "Demo name updated");
    EXPECT_STREQ(demo_record_name, "mine.skdemo");
    step();
    demo_record_stop();
    EXPECT_TRUE(std::filesystem::exists(home + "demos/mine.skdemo"));
    EXPECT_FALSE(std::filesystem::exists(home + "demos/default.skdemo"));
    EXPECT_STREQ(demo_record_name, "");

    // A time trial's recording never renames a default demo left from before.
    put(home, "demos/default.skdemo", "stale");
    race_start(nullptr, 0, 0, 0, 1000, SKILL_NOVICE);
    EXPECT_STREQ(demo_set_record_name("tt"), "Not currently recording a demo");
    ASSERT_TRUE(demo_record_start());
    snprintf(demo_record_name, sizeof demo_record_name, "tt.skdemo");
    demo_record_stop();
    EXPECT_EQ(read_file(home + "demos/default.skdemo"), "stale");
    EXPECT_FALSE(std::filesystem::exists(home + "demos/tt.skdemo"));
    EXPECT_STREQ(demo_record_name, "");
}

// The disk fills in the middle of a named recording (here: the process's file-size
// limit): the demo of that name and the default demo stay as they were, the player is
// told once, and no temporary file is left. The next recording, with room again, is
// stored as usual.
TEST_F(DemoTest, ARecordingOnAFullDiskKeepsTheOldDemosAndSaysSoOnce)
{
    const std::string named(20000, 'm');
    put(home, "demos/mine.skdemo", named);
    put(home, "demos/default.skdemo", "the last race");
    set_lineup({ LINEUP_PLAYER, LINEUP_ROBOT });
    race_start(lineup.data(), 0, 1, 0, 1, SKILL_NOVICE);
    ASSERT_TRUE(demo_record_file);
    EXPECT_STREQ(demo_set_record_name("mine"), "Demo name updated");
    con_clear();
    {
        FileSizeLimit full(16384);
        ASSERT_TRUE(full.set);
        for (int i = 0; i < 600; i++) step();
        demo_record_stop();
    }

    EXPECT_EQ(read_file(home + "demos/mine.skdemo"), named);
    EXPECT_EQ(read_file(home + "demos/default.skdemo"), "the last race");
    for (const auto &e : std::filesystem::directory_iterator(home + "demos"))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    EXPECT_EQ(demo_record_failed, 1);
    int said = 0;
    for (int i = 0; i < 1000; i++)
        said += con_line(i) &&
                std::string(con_line(i)).rfind("Can't write '@demos/default.skdemo' (", 0) == 0;
    EXPECT_EQ(said, 1);
    EXPECT_NE(std::string(con_line(0)).find("): demo recording stopped, the previous demo is kept"),
              std::string::npos)
        << con_line(0);

    race_start(lineup.data(), 0, 1, 0, 1, SKILL_NOVICE);
    ASSERT_TRUE(demo_record_file);
    EXPECT_EQ(demo_record_failed, 0);
    step();
    demo_record_stop();
    EXPECT_EQ(read_file(home + "demos/default.skdemo").rfind("SK05 2 ", 0), 0u);
    EXPECT_EQ(read_file(home + "demos/mine.skdemo"), named);
}

// A link put in the way of the demo's name after it was given (at the name, or in
// place of its folder): the stop moves nothing out of the home folder and replaces
// nothing there, keeps the recording as the default demo, and says so on the screen.
TEST_F(DemoTest, ANameTakenByALinkKeepsTheDemoAsTheDefaultOne)
{
    const std::string outside = root.file("outside");
    std::filesystem::create_directories(outside);
    ASSERT_TRUE(write_file(outside + "/target", "not ours"));
    set_lineup({ LINEUP_PLAYER });
    struct Row {
        const char *given, *link;  // the name given, where the link is made
    } rows[] = { { "mine", "demos/mine.skdemo" }, { "sub/target", "demos/sub" } };
    for (const Row &r : rows) {
        for (const HostileLink &link : HOSTILE_LINKS) {
            SCOPED_TRACE(std::string(r.given) + ": " + link.label);
            std::filesystem::remove_all(home + "demos");
            race_start(lineup.data(), 0, 1, 0, 1, SKILL_NOVICE);
            ASSERT_TRUE(demo_record_file);
            EXPECT_STREQ(demo_set_record_name(r.given), "Demo name updated");
            link.make(home + r.link, outside);
            step();
            con_clear();
            demo_record_stop();
            EXPECT_TRUE(outside_untouched(outside));
            EXPECT_EQ(read_file(home + "demos/default.skdemo").rfind("SK05 1 ", 0), 0u);
            EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(home + r.link)));
            const std::string said = con_line(0) ? con_line(0) : "";
            EXPECT_EQ(said.rfind(std::string("Can't name the demo 'demos/") + r.given + ".skdemo' (", 0), 0u)
                << said;
            // The whole line is in the log (the screen's ring keeps 127 characters).
            EXPECT_NE(read_file(log).find(said.substr(0, 40)), std::string::npos);
            EXPECT_EQ(occurrences(read_file(log), "): it is kept as 'demos/default.skdemo'\n"), 1);
            ASSERT_TRUE(write_file(log, ""));
        }
    }
}

// The demo a race records, and the one a time trial keeps, replaced by a link: the
// recording does not start, nothing is written through the link, and the race runs.
TEST_F(DemoTest, ARecordingIsNeverWrittenThroughALink)
{
    const std::string outside = root.file("outside");
    std::filesystem::create_directories(outside);
    ASSERT_TRUE(write_file(outside + "/target", "not ours"));
    set_lineup({ LINEUP_PLAYER, LINEUP_ROBOT });
    for (const HostileLink &link : HOSTILE_LINKS) {
        SCOPED_TRACE(link.label);
        std::filesystem::create_directories(home + "demos");
        std::filesystem::remove(home + "demos/default.skdemo");
        link.make(home + "demos/default.skdemo", outside);
        race_start(lineup.data(), 0, 1, 0, 1, SKILL_NOVICE);
        EXPECT_EQ(demo_record_file, nullptr);
        for (int i = 0; i < 10; i++) step();
        demo_record_stop();
        EXPECT_TRUE(outside_untouched(outside));
        EXPECT_TRUE(
            std::filesystem::is_symlink(std::filesystem::symlink_status(home + "demos/default.skdemo")));
        for (const auto &e : std::filesystem::directory_iterator(home + "demos"))
            EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    }
    std::filesystem::remove(home + "demos/default.skdemo");
    race_start(lineup.data(), 0, 1, 0, 1, SKILL_NOVICE);
    ASSERT_TRUE(demo_record_file);
    step();
    demo_record_stop();
    EXPECT_EQ(read_file(home + "demos/default.skdemo").rfind("SK05 2 ", 0), 0u);
}

}  // namespace

namespace {

TEST_F(DemoTest, DemoOnTheCommandLinePlaysOnItsTrack)
{
    record(1, 300);
    const std::string bytes = slurp(DEMO_DEFAULT_NAME);
    const std::string file = root.file("given.skdemo");
    ASSERT_TRUE(write_file(file, bytes));
    // As at start-up: no track loaded yet.
    race_shutdown();
    race_track_free();
    track_dir = nullptr;

    // A demo that cannot be played, without a track: the title screen.
    command_line.demo_file = "/nonexistent/x.skdemo";
    EXPECT_EQ(race_start_from_command_line(), 0);
    EXPECT_EQ(riders_present(), 0);

    // The demo's track is loaded and its riders fill the lineup.
    command_line.demo_file = file.c_str();
    ASSERT_EQ(race_start_from_command_line(), 1);
    EXPECT_STREQ(track_dir, "tracks/ring");
    ASSERT_TRUE(demo_play_file);
    EXPECT_EQ(demo_play_name, nullptr);
    ASSERT_EQ(riders_present(), 2);
    EXPECT_EQ(race.kinds[0], RIDER_EXTERNAL);
    EXPECT_EQ(race.kinds[1], RIDER_EXTERNAL);
    EXPECT_EQ(race.laps, 1);
    uint8_t now[RIDER_STATE_SIZE];
    bike_pack_state(race.bikes[1], now);
    EXPECT_TRUE(near_pos(now, (const uint8_t *)bytes.data() + demo_frames_offset + RIDER_STATE_SIZE));
}

}  // namespace

// Running order, timed-race laps, course-cutting penalties, the final order and the
// results file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "race_env.h"
#include "util/con.h"
#include "race/race_gates.h"

using Standings = FakeGates;

TEST_F(Standings, OrderByPositionsThenTickThenSlot)
{
    gates({ 0, 1, 2 }, { 3, 4, 5, 6 });
    race.final_lap = 5;
    bike(0, { 10, 20 });
    bike(1, { 10, 20, 30 });
    bike(2, { 10, 18 });
    bike(3, { 10, 20 });
    race_update_standings();
    ASSERT_EQ(race_order_count, 4);
    const int32_t expected[] = { 1, 2, 0, 3 };
    for (int i = 0; i < 4; i++) EXPECT_EQ(race_order[i].slot, expected[i]) << i;
    EXPECT_EQ(race_order[0].gates, 3);
    EXPECT_EQ(race_order[0].tick, 30);
    EXPECT_EQ(race_final, 0);
}

TEST_F(Standings, CutPenaltyAgainstTheField)
{
    gates({ 0, 1, 2 }, { 3, 4, 5, 6 });
    race.final_lap = 5;
    // Skipped position 1 and rode 0 -> 2 in 388 ticks; the field took 900 (+1 s margin).
    Bike *cutter = bike(0, { 100, -1, 488 });
    bike(1, { 100, 200, 1000 });
    bike(2, { 100, 300, 1000 });
    race_update_standings();
    EXPECT_EQ(race_cut_penalty(cutter), 900 + 128 - 388);  // 5 s

    // Alone on the stretch: the reference is 61 s.
    race.bikes[1] = race.bikes[2] = nullptr;
    race_update_standings();
    EXPECT_EQ(race_cut_penalty(cutter), 7680 + 128 - 388);
    race.bikes[1] = fakes[1];
    race.bikes[2] = fakes[2];
}

TEST_F(Standings, NormalLapCutUsesEveryLapOfTheField)
{
    gates({ 0, 1, 2 }, { 3, 4, 5, 6 });
    race.final_lap = 5;
    // Skips position 4 of lap 2; the stretch 3 -> 5 (and 7 -> 9 a lap later).
    Bike *cutter = bike(0, { 90, 190, 290, 390, -1, 420, 520, 620, 720, 820, 920 });
    bike(1, { 100, 200, 300, 400, 500, 600, 700, 800, 900, 1100, 1200 });
    race_update_standings();
    // Field: the cutter's own lap 3 (200) and the other rider's 200 and 300 (250).
    EXPECT_EQ(race_cut_penalty(cutter), (200 + 250) / 2 + 128 - 30);
}

TEST_F(Standings, PenaltyBeyondTheBestLapCostsALapAndResultsAreWritten)
{
    gates({ 0, 1, 2 }, { 3, 4, 5, 6 });
    race.final_lap = 3;
    race.laps = 3;
    race.drop_tick = 0;
    track_dir = "tracks/ring";
    Bike *cutter = bike(0, { 90, 190, 290, 390, -1, 420, 520, 620, 720, 820, 920 });
    Bike *clean = bike(1, { 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100 });
    snprintf(cutter->number, sizeof cutter->number, "7");
    snprintf(clean->number, sizeof clean->number, "12");
    cutter->def.name = "tc125";
    clean->def.name = "vk250f(2008)";
    race_progress(cutter)->finished = race_progress(clean)->finished = 1;
    race_update_standings();
    track_dir = nullptr;
    ASSERT_EQ(race_final, 1);
    // Penalty 328 - 30 = 298 is more than the best lap (lap 2, 230 ticks): one lap goes.
    EXPECT_EQ(race_final_order[0].slot, 1);
    EXPECT_EQ(race_final_order[1].slot, 0);
    EXPECT_EQ(race_final_order[1].gates, 7);
    EXPECT_EQ(race_final_order[1].tick, 920 + 298 - 230);

    const std::string text = slurp("@results.txt");
    ASSERT_EQ(text.rfind("Time=0.00|Laps=3|Track=tracks/ring|Date=", 0), 0u) << text;
    const size_t header = text.find("\r\n") + 2;
    const std::string expect =
        " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
        "  12 | vk250f(2008) |    3 |   0:08.593 |    2 |   0:03.125\r\n"
        "   7 |        tc125 |    2 |   0:07.718 |    2 |   0:01.796\r\n"
        "\r\n11\r\n"
        "   0.781    1.562    2.344\r\n"
        "   3.125    3.906    4.688    5.469\r\n"
        "   6.250    7.031    7.812    8.594\r\n"
        "\r\n7\r\n"
        "   0.703    1.484    2.266\r\n"
        "   3.047       -1    3.281    4.062\r\n";
    EXPECT_EQ(text.substr(header), expect);
}

// A bike name longer than the column ("gy250f_se(2006)", 15 characters) widens the
// column for every row: the header and each rider's row have their bars at the same
// places, and the name is printed whole.
TEST_F(Standings, ResultsColumnsLineUpWithALongBikeName)
{
    gates({ 0, 1, 2 }, { 3, 4, 5, 6 });
    race.final_lap = 3;
    race.laps = 3;
    track_dir = "tracks/ring";
    static const char *const names[] = { "gy250f_se(2006)", "tc125", "vk250f(2008)" };
    for (int32_t slot = 0; slot < 3; slot++) {
        Bike *b = bike(slot, { 100 + slot, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100 + slot });
        b->def.name = names[slot];
        snprintf(b->number, sizeof b->number, "%d", 10 + slot);
        race_progress(b)->finished = 1;
    }
    race_update_standings();
    track_dir = nullptr;
    ASSERT_EQ(race_final, 1);

    const std::string text = slurp("@results.txt");
    std::vector<std::string> lines;
    for (size_t at = text.find("\r\n") + 2, end;
         (end = text.find("\r\n", at)) != std::string::npos && end > at; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    ASSERT_EQ(lines.size(), 4u) << text;  // the header and three riders
    auto bars = [](const std::string &line) {
        std::vector<size_t> at;
        for (size_t i = 0; i < line.size(); i++)
            if (line[i] == '|') at.push_back(i);
        return at;
    };
    const std::vector<size_t> header = bars(lines[0]);
    ASSERT_EQ(header.size(), 5u) << lines[0];
    for (size_t i = 1; i < lines.size(); i++)
        EXPECT_EQ(bars(lines[i]), header) << lines[0] << "\n" << lines[i];
    EXPECT_NE(text.find("| gy250f_se(2006) |"), std::string::npos) << text;
    EXPECT_NE(text.find("|" + std::string(11, ' ') + "tc125 |"), std::string::npos) << text;
}

// Results written on a full disk (here: the process's file-size limit, so writes past
// 100 bytes fail) keep the previous file whole, leave no temporary file and say so.
TEST_F(Standings, ResultsThatCannotBeWrittenKeepThePreviousFile)
{
    gates({ 0, 1, 2 }, { 3, 4, 5, 6 });
    race.final_lap = 3;
    race.laps = 3;
    track_dir = "tracks/ring";
    Bike *a = bike(0, { 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100 });
    Bike *b = bike(1, { 90, 190, 290, 390, 490, 590, 690, 790, 890, 990, 1090 });
    a->def.name = b->def.name = "tc125";
    race_progress(a)->finished = race_progress(b)->finished = 1;
    race_update_standings();
    const std::string before = slurp("@results.txt");
    ASSERT_GT(before.size(), 300u);

    track_dir = "tracks/other";
    int result;
    {
        FileSizeLimit full(100);
        ASSERT_TRUE(full.set);
        result = race_write_results();
    }

    EXPECT_EQ(result, 0);
    EXPECT_EQ(slurp("@results.txt"), before);
    for (const auto &e : std::filesystem::directory_iterator(home))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    EXPECT_STREQ(con_line(0), "Can't write '@results.txt', previous results kept\n");

    EXPECT_EQ(race_write_results(), 1);
    EXPECT_NE(slurp("@results.txt").find("Track=tracks/other"), std::string::npos);
    track_dir = nullptr;
}

// results.txt in the home folder replaced by a link: the results are not written
// through it (nor anywhere else), and the message says they were not written.
TEST_F(Standings, ResultsAreNeverWrittenThroughALink)
{
    gates({ 0, 1, 2 }, { 3, 4, 5, 6 });
    race.final_lap = 3;
    race.laps = 3;
    Bike *a = bike(0, { 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100 });
    a->def.name = "tc125";
    race_progress(a)->finished = 1;
    race_update_standings();
    const std::string outside = root.file("outside");
    std::filesystem::create_directories(outside);
    ASSERT_TRUE(write_file(outside + "/target", "not ours"));
    for (const HostileLink &link : HOSTILE_LINKS) {
        SCOPED_TRACE(link.label);
        std::filesystem::remove(home + "results.txt");
        link.make(home + "results.txt", outside);
        EXPECT_EQ(race_write_results(), 0);
        EXPECT_STREQ(con_line(0), "Can't open '@results.txt'\n");
        EXPECT_TRUE(outside_untouched(outside));
        EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(home + "results.txt")));
        EXPECT_FALSE(std::filesystem::exists(data + "/results.txt"));
    }
    std::filesystem::remove(home + "results.txt");
    EXPECT_EQ(race_write_results(), 1);
    EXPECT_NE(slurp("@results.txt").find("tc125"), std::string::npos);
}

TEST_F(Standings, BestLapOfZeroTicksRemovesNoLaps)
{
    gates({ 0, 1, 2 }, { 3, 4, 5, 6 });
    race.final_lap = 3;
    // Lap lines 6 and 10 skipped: laps 2 and 3 have no time, and a cut at 1.
    Bike *cutter = bike(0, { 90, -1, 100, 390, 400, 410, -1, 620, 720, 820, -1 });
    race_progress(cutter)->finished = 1;
    race_update_standings();
    ASSERT_EQ(race_final, 1);
    int32_t best_ticks = -1;
    EXPECT_EQ(race_best_lap(cutter, &best_ticks), 3);  // a 0 best is always replaced
    EXPECT_EQ(best_ticks, 0);
    EXPECT_EQ(race_final_order[0].gates, 11);
    // The last position has no tick (0): the entry's time is the penalty alone.
    EXPECT_EQ(race_final_order[0].tick, race_cut_penalty(cutter));
    EXPECT_GT(race_cut_penalty(cutter), 0);
}

TEST_F(Standings, TimedRaceSettlesHalfwayAndFinalLap)
{
    gates({ 0, 1, 2 }, { 3, 4, 5, 6 });
    race.time_limit = 10 * 60 * 128;
    race.laps = 2;
    race.halfway_lap = race.final_lap = RACE_LAP_UNKNOWN;
    std::initializer_list<int32_t> six_laps = { 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23 };
    bike(0, six_laps);  // 23 positions: 6 laps done
    race.tick = race.time_limit / 2;
    race_update_standings();
    EXPECT_EQ(race.halfway_lap, 7);
    EXPECT_EQ(race.final_lap, RACE_LAP_UNKNOWN);
    race.tick = race.time_limit;  // time out on lap 7
    race_update_standings();
    EXPECT_EQ(race.final_lap, 9);
    race_update_standings();  // nobody was past lap 7's end
    EXPECT_EQ(race.final_lap, 9);
    // A lap 7 completed before the time ran out: one lap more.
    race_set_gate_time(fakes[0], gates_end_of_lap(7), race.time_limit - 5);
    race_update_standings();
    EXPECT_EQ(race.final_lap, 10);
}

TEST_F(Standings, TimedRaceLapLinePassedAfterTheTimeIsNotCounted)
{
    // The first update after the time ran out comes with the leader's pass of lap 7's
    // line, after the limit: the leader was on lap 7, so the race ends after lap 9.
    gates({ 0, 1, 2 }, { 3, 4, 5, 6 });
    race.time_limit = 10 * 60 * 128;
    race.laps = 2;
    race.halfway_lap = race.final_lap = RACE_LAP_UNKNOWN;
    Bike *leader = bike(
        0, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26 });
    race_set_gate_time(leader, gates_end_of_lap(7), race.time_limit + 3);
    race_progress(leader)->next_gate = gates_end_of_lap(7) + 1;
    race.tick = race.time_limit + 3;
    race_update_standings();
    EXPECT_EQ(race.final_lap, 9);
    race_update_standings();
    EXPECT_EQ(race.final_lap, 9);
}

TEST_F(Standings, OnlineRaceWithNobodyFinishedEndsWithoutResults)
{
    gates({ 0, 1, 2 }, { 3, 4, 5, 6 });
    race_online = 1;
    race.tick = 5000;
    race_net.own_slot = 0;
    race_net.own_start_gate = RACE_NO_SLOT;  // warming up
    bike(0, { 10 });
    bike(1, { 10, 20 });
    race.kinds[1] = RIDER_EXTERNAL;
    race_net.last_update_tick[1] = 5000 - 200;  // silent for over 1 s
    race_update_standings();
    EXPECT_EQ(race_final, 1);
    EXPECT_EQ(slurp("@results.txt"), "<null>");
    race_net.own_slot = RACE_NO_SLOT;
    race_net.own_start_gate = RACE_NO_SLOT;
}

TEST_F(Standings, OutOfContentionAfterScaledLeaderSegment)
{
    gates({ 0, 1, 2 }, { 3, 4, 5, 6 });
    race.final_lap = 5;
    race.drop_tick = 64;
    bike(0, { 128, 128 + 6 * 128, 2000 });  // the leader rode 0 -> 1 in 6 s
    Bike *behind = bike(1, { 128 });
    Bike *none = bike(2, {});
    race_update_standings();
    const struct {
        int32_t tick;
        int out;
    } cases[] = { { 128 + 10 * 128 - 1, 0 }, { 128 + 19 * 128 - 1, 0 }, { 128 + 19 * 128, 1 } };
    for (const auto &c : cases) {
        race.tick = c.tick;
        EXPECT_EQ(race_out_of_contention(behind), c.out) << c.tick;
    }
    // No gate yet: timed from the drop; the leader has no tick for gate -1, so nobody
    // gives a reference and the rider stays in.
    race.tick = 64 + 20 * 128;
    EXPECT_EQ(race_out_of_contention(none), 0);
    race_progress(behind)->finished = 1;
    EXPECT_EQ(race_out_of_contention(behind), 1);
    race.tick = 130;
    EXPECT_EQ(race_out_of_contention(behind), 0);  // within 10 s of its last gate
}

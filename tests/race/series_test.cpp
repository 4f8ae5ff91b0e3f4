// Points series: reading ".series" and "_standings" files (refusals, incomplete
// lines), meeting ranks with the tie rule, the standings written through a temporary
// file, the gate-order lineups — and, headless, a series of 3 robots and the player
// raced over 2 events by scripted riders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "race/series.h"
#include "race_env.h"

namespace {

// A series text on the ring track: robots, numbers, events with the given moto
// points (40 values: the first ones given, then 0) and scoring flags.
std::string series_text(const char *name, int robots, const char *skill, const std::vector<int> &numbers,
                        int events, const std::vector<int> &moto, const std::vector<bool> &scoring,
                        int laps = 1)
{
    std::string t = "# test series\n\"" + std::string(name) + "\"\n" + std::to_string(robots) + " " + skill +
                    "\n";
    for (int n : numbers) t += std::to_string(n) + " ";
    t += "\n" + std::to_string(events) + "\n";
    for (int e = 0; e < events; e++) {
        t += "\"Event " + std::to_string(e + 1) + "\" tracks/ring\n0 " + std::to_string(laps) + "\n";
        for (int i = 0; i < 40; i++) t += std::to_string(i < (int)moto.size() ? moto[i] : 0) + " ";
        t += "\n";
        for (int i = 0; i < 40; i++)
            t += std::to_string(scoring[e] && i < (int)moto.size() ? moto[i] : 0) + " ";
        t += "\n";
    }
    return t;
}

class Series : public RaceEnv {
protected:
    void TearDown() override
    {
        series_free_all();
        RaceEnv::TearDown();
    }
    void load() { series_load_all(); }
    std::string standings(const char *file)
    {
        return slurp((std::string("@") + file + "_standings").c_str());
    }
};

TEST_F(Series, ReadsSeriesAndRefusesBrokenOnesBeforeTheirNumbers)
{
    put(data, "a_good.series",
        series_text("Good", 3, "Amateur", { 20, 21, 22 }, 2, { 10, 8, 6, 4 }, { false, true }));
    put(data, "b_unquoted.series", series_text("One", 0, "Nonsense", {}, 1, { 5 }, { true }));
    // Refused: negative and too many robots (nothing after the count is needed), a
    // track not installed, a short points table, a race number naming another kind.
    put(data, "c_negative.series", "\"Neg\"\n-1 Novice\n");
    put(data, "d_many.series", "\"Many\"\n81 Novice\n");
    std::string bad_track = series_text("Track", 1, "Novice", { 20 }, 1, { 1 }, { true });
    bad_track.replace(bad_track.find("tracks/ring"), 11, "tracks/none");
    put(data, "e_track.series", bad_track);
    put(data, "f_short.series", "\"Short\"\n1 Novice\n20\n1\n\"E\" tracks/ring\n0 1\n1 2 3\n");
    put(data, "g_number.series", series_text("Number", 1, "Novice", { -999 }, 1, { 1 }, { true }));
    load();
    ASSERT_EQ(series_count, 2);
    const PointsSeries &g = series_list[0];
    EXPECT_STREQ(g.name, "Good");
    EXPECT_STREQ(g.standings_name, "@a_good.series_standings");
    EXPECT_EQ(g.robot_skill, SKILL_AMATEUR);
    EXPECT_EQ(g.robot_count, 3);
    EXPECT_EQ(g.race_numbers[2], 22);
    ASSERT_EQ(g.event_count, 2);
    EXPECT_STREQ(g.events[1].name, "Event 2");
    EXPECT_EQ(g.events[1].track, 0);
    EXPECT_EQ(g.events[0].laps, 1);
    EXPECT_EQ(g.events[0].moto_points[1], 8);
    EXPECT_EQ(g.events[0].meeting_points[0], 0);
    EXPECT_EQ(g.events[1].meeting_points[0], 10);
    EXPECT_EQ(g.completed_events, 0);
    EXPECT_STREQ(series_list[1].name, "One");
    EXPECT_EQ(series_list[1].robot_skill, SKILL_EXPERT);  // unknown word: expert
    EXPECT_EQ(series_in_progress, -1);
    EXPECT_EQ(series_event_in_progress, -1);
}

// An event's length comes from the file: minutes whose ticks leave 32 bits, and laps
// that are negative or beyond what race start counts, refuse the series.
TEST_F(Series, EventLengthsOutOfRangeAreRefused)
{
    struct Row {
        const char *length;
        bool read;
    } rows[] = {
        { "0 2147483647", false },  { "0 -1", false },         { "-1 2", false },
        { "2147483647 2", false },  { "279621 0", false },     { "0 100001", false },
        { "0 -2147483648", false }, { "279620 100000", true }, { "0 0", true },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.length);
        std::string text = series_text("Length", 1, "Novice", { 20 }, 1, { 1 }, { true });
        text.replace(text.find("\n0 1\n") + 1, 3, r.length);
        put(data, "length.series", text);
        load();
        ASSERT_EQ(series_count, r.read ? 1 : 0);
        if (r.read) {
            EXPECT_EQ(std::to_string(series_list[0].events[0].minutes) + " " +
                          std::to_string(series_list[0].events[0].laps),
                      r.length);
        }
        series_free_all();
    }
}

// A series holds at most SERIES_EVENTS_MAX events: one of more is left out before its
// events are read (each costs 2.6 KB), with one log line naming it.
TEST_F(Series, ASeriesOfMoreEventsThanTheBoundIsLeftOutAndNamed)
{
    for (int events : { (int)SERIES_EVENTS_MAX, (int)SERIES_EVENTS_MAX + 1 }) {
        SCOPED_TRACE(events);
        put(data, "long.series",
            series_text("Long", 1, "Novice", { 20 }, events, { 1 }, std::vector<bool>(events)));
        const size_t logged = read_file(log).size();
        load();
        const bool kept = events <= SERIES_EVENTS_MAX;
        ASSERT_EQ(series_count, kept ? 1 : 0);
        if (kept) {
            EXPECT_EQ(series_list[0].event_count, events);
        }
        const std::string said = read_file(log).substr(logged);
        EXPECT_EQ(said.find("Series 'long.series' left out: 1001 events, at most 1000") != std::string::npos,
                  !kept)
            << said;
        series_free_all();
    }
}

// Many gzipped series files (in the home folder, each listed through an empty file of
// its plain name in the data folder, which the home's ".gz" stands before): at most
// SERIES_FILES_MAX are read and SERIES_ALL_EVENTS_MAX events kept over all of them,
// each bound said in one line; a series that would pass the events' bound is left
// out at its header, its events never inflated. A quit request stops the reading
// between files.
TEST_F(Series, SeriesFilesAndTheirEventsTogetherAreBoundedAndAQuitStopsThem)
{
    auto gzipped = [&](const std::string &folder, const std::vector<std::string> &texts) {
        for (size_t i = 0; i < texts.size(); i++) {
            char name[64];
            snprintf(name, sizeof name, "%s/s%04d.series", folder.c_str(), (int)i);
            put(home, name, texts[i]);
            put(data, name, "");
        }
        ASSERT_EQ(run_command("gzip -n " + home + folder + "/*.series"), 0);
        vfs_reset_for_test();  // a fresh index, with the files just made
    };
    std::vector<std::string> small;
    for (int i = 0; i < SERIES_FILES_MAX + 6; i++)
        small.push_back("\"S" + std::to_string(i) + "\" 0 Novice 0\n");
    gzipped("many", small);
    size_t logged = read_file(log).size();
    load();
    EXPECT_EQ(series_count, SERIES_FILES_MAX);
    EXPECT_STREQ(series_list[SERIES_FILES_MAX - 1].name, "S255");
    EXPECT_EQ(occurrences(read_file(log).substr(logged),
                          "Series: 6 of 262 series files left out (at most 256 are read)"),
              1);
    series_free_all();

    static int asked;
    asked = 0;
    vfs_hooks.quit_requested = [] { return ++asked > 3 ? 1 : 0; };
    load();
    vfs_hooks.quit_requested = nullptr;
    // The gzip streams ask too: the reading stops within the first few files.
    EXPECT_GE(series_count, 1);
    EXPECT_LE(series_count, 3);
    EXPECT_LE(asked, 8);
    series_free_all();
    std::filesystem::remove_all(data + "/many");
    std::filesystem::remove_all(home + "many");

    // Five series of the most events one may hold: four fit under the events' bound.
    const int each = SERIES_EVENTS_MAX, kept = SERIES_ALL_EVENTS_MAX / each;
    ASSERT_LT(kept, 5);
    const std::string text = series_text("Long", 1, "Novice", { 20 }, each, { 1 }, std::vector<bool>(each));
    gzipped("long", std::vector<std::string>(5, text));
    logged = read_file(log).size();
    const int64_t inflated = vfs_inflated_bytes;
    load();
    EXPECT_LT(vfs_inflated_bytes - inflated, kept * (int64_t)text.size() + (int64_t)text.size() / 8);
    ASSERT_EQ(series_count, kept);
    int events = 0;
    for (int i = 0; i < series_count; i++) events += series_list[i].event_count;
    EXPECT_EQ(events, kept * each);
    EXPECT_EQ(occurrences(read_file(log).substr(logged),
                          "Series: 1 series left out (all series together hold at most 4096 events)"),
              1);
}

// Series bombs: sixteen gzip files of comment lines (made by gzip: 64 MiB each from a
// few hundred KB) in the home folder, listed through empty files of their plain names
// in the data folder, between two real series whose first has a standings file of
// blanks past its first line. Each file is read only to SERIES_FILE_BYTES_MAX and all
// of them together to SERIES_LOAD_BYTES_MAX, each bound said in one line: the first
// series is kept with the event its standings completed, the files after the bytes
// ran out are left unread, and what was inflated stays within the bound.
TEST_F(Series, SeriesBombsAreReadOnlyToTheBoundsOfAFileAndOfAll)
{
    put(data, "a_real.series", series_text("Real", 1, "Novice", { 20 }, 3, { 1 }, { true, true, true }));
    put(data, "z_after.series", series_text("After", 1, "Novice", { 20 }, 1, { 1 }, { true }));
    const std::string bomb = home + "bomb00.series.gz";
    ASSERT_EQ(run_command("yes '#' | head -c 67108864 | gzip -n > " + bomb), 0);
    ASSERT_LT(std::filesystem::file_size(bomb), 400000u);
    for (int i = 0; i < 16; i++) {
        char name[32];
        snprintf(name, sizeof name, "bomb%02d.series", i);
        put(data, name, "");
        if (i > 0) std::filesystem::copy_file(bomb, home + name + ".gz");
    }
    ASSERT_EQ(run_command("(printf '1 2 \\n'; yes ' ' | head -c 67108864) | gzip -n > " + home +
                          "a_real.series_standings.gz"),
              0);
    vfs_reset_for_test();

    const size_t logged = read_file(log).size();
    const int64_t inflated = vfs_inflated_bytes;
    load();
    EXPECT_LE(vfs_inflated_bytes - inflated, SERIES_LOAD_BYTES_MAX + 17 * VFS_OUTPUT_SIZE);
    ASSERT_EQ(series_count, 1);
    EXPECT_STREQ(series_list[0].name, "Real");
    EXPECT_EQ(series_list[0].completed_events, 1);
    // The standings and six bombs are cut at a file's bound; the seventh bomb takes
    // the last bytes of all, and it, the nine after it and the last series are left out.
    const std::string said = read_file(log).substr(logged);
    EXPECT_EQ(occurrences(said,
                          "Series: 7 files larger than 1048576 bytes read only that far (the first "
                          "'@a_real.series_standings'): a series file cut short is left out\n"),
              1)
        << said;
    EXPECT_EQ(occurrences(said,
                          "Series: the series files read at start-up reached 8388608 bytes in all: 11 "
                          "series files left out\n"),
              1)
        << said;
    EXPECT_EQ(occurrences(said, "Series: "), 2) << said;
}

TEST_F(Series, StandingsLinesCountUntilTheFirstIncompleteOne)
{
    const std::string text = series_text("S", 3, "Novice", { 20, 21, 22 }, 3, { 10, 8, 6, 4 },
                                         { false, true, true });
    struct Case {
        const char *standings;
        int completed;
    } cases[] = {
        { "", 0 },
        { "1 2 3 4 \n", 1 },
        { "1 2 3 4 \n2 1 4 3 \n", 2 },
        { "1 2 3 4 \n2 1 4 \n", 1 },              // short line
        { "1 2 3 4 \n2 1 4 5 \n3 2 1 4 \n", 1 },  // 5 is outside 1 .. 4
        { "0 2 3 4 \n", 0 },
        { "1 2 3 4 \n2 1 4 3 \n1 2 3 4 \n1 2 3 4 \n", 3 },  // extra lines ignored
        { "x\n", 0 },
    };
    for (const Case &c : cases) {
        series_free_all();
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        put(data, "s.series", text);
        if (c.standings[0]) put(home, "s.series_standings", c.standings);
        vfs_reset_for_test();
        load();
        ASSERT_EQ(series_count, 1);
        EXPECT_EQ(series_list[0].completed_events, c.completed) << c.standings;
    }
}

TEST_F(Series, MeetingRanksFollowTotalsTiesGoToTheBetterLastFinish)
{
    // Totals after the meeting: robot 0 10 + 8 = 18, robot 1 8 + 10 = 18 (better in the
    // last event), robot 2 6 + 4 = 10, the player 4 + 6 = 10 (better in the last event).
    put(data, "m.series",
        series_text("M", 3, "Novice", { 20, 21, 22 }, 4, { 10, 8, 6, 4 }, { false, true, false, true }));
    put(home, "m.series_standings", "1 2 3 4 \n2 1 4 3 \n4 3 2 1 \n");
    load();
    ASSERT_EQ(series_count, 1);
    const PointsSeries &s = series_list[0];
    ASSERT_EQ(s.completed_events, 3);
    const int32_t *rank = s.events[1].meeting_rank;
    EXPECT_EQ(rank[1], 0);
    EXPECT_EQ(rank[0], 1);
    EXPECT_EQ(rank[3], 2);
    EXPECT_EQ(rank[2], 3);
    // The next meeting starts level: its third event alone decides nothing yet.
    EXPECT_EQ(s.events[3].meeting_rank[0], 0);

    // A series without scoring events never ranks.
    series_free_all();
    put(data, "m.series",
        series_text("M", 3, "Novice", { 20, 21, 22 }, 2, { 10, 8, 6, 4 }, { false, false }));
    put(home, "m.series_standings", "1 2 3 4 \n4 3 2 1 \n");
    vfs_reset_for_test();
    load();
    for (int r = 0; r < 4; r++) EXPECT_EQ(series_list[0].events[1].meeting_rank[r], 0);
}

TEST_F(Series, StandingsAreWrittenThroughATemporaryFileAndAFailedWriteKeepsThem)
{
    put(data, "w.series", series_text("W", 1, "Novice", { 20 }, 2, { 3, 1 }, { false, true }));
    put(home, "w.series_standings", "2 1 \n");
    load();
    ASSERT_EQ(series_list[0].completed_events, 1);
    series_list[0].events[1].finish_position[0] = 0;
    series_list[0].events[1].finish_position[1] = 1;
    series_list[0].completed_events = 2;
    ASSERT_EQ(series_write_standings(&series_list[0]), 1);
    EXPECT_EQ(standings("w.series"), "2 1 \n1 2 \n");
    EXPECT_EQ(temporaries_in(home), 0);

    // The old fixed temporary name taken by a folder is no obstacle: the temporary file
    // has a name of its own.
    std::filesystem::create_directories(home + "w.series_standings.tmp");
    series_list[0].completed_events = 1;
    EXPECT_EQ(series_write_standings(&series_list[0]), 1);
    EXPECT_EQ(standings("w.series"), "2 1 \n");

    // The standings file replaced by a link: nothing is written through it.
    const std::string outside = root.file("outside");
    std::filesystem::create_directories(outside);
    ASSERT_TRUE(write_file(outside + "/target", "not ours"));
    series_list[0].completed_events = 2;
    for (const HostileLink &link : HOSTILE_LINKS) {
        SCOPED_TRACE(link.label);
        std::filesystem::remove(home + "w.series_standings");
        link.make(home + "w.series_standings", outside);
        EXPECT_EQ(series_write_standings(&series_list[0]), 0);
        EXPECT_TRUE(outside_untouched(outside));
        EXPECT_TRUE(
            std::filesystem::is_symlink(std::filesystem::symlink_status(home + "w.series_standings")));
    }
    for (const auto &e : std::filesystem::directory_iterator(home))
        EXPECT_TRUE(e.path().extension() != ".tmp" || e.is_directory()) << e.path();
}

TEST_F(Series, GateOrderTablesPutTheLastFinisherOnTheFirstGate)
{
    PointsSeries s{};
    SeriesEvent events[2]{};
    s.events = events;
    s.event_count = 2;
    LineupKind lineup[MAX_RIDERS];

    // First event: robots in series order from slot 0, the player after them.
    s.robot_count = 3;
    s.race_numbers[0] = 20, s.race_numbers[1] = 21, s.race_numbers[2] = 22;
    ASSERT_EQ(series_event_lineup(&s, lineup), 1);
    EXPECT_EQ(lineup[0], 1020);
    EXPECT_EQ(lineup[2], 1022);
    EXPECT_EQ(lineup[3], LINEUP_PLAYER);
    EXPECT_EQ(std::count(lineup, lineup + MAX_RIDERS, LINEUP_EMPTY), MAX_RIDERS - 4);

    // 12 robots: 13 riders on gates 6 .. 30, the last finisher on gate 6.
    s.robot_count = 12;
    for (int r = 0; r < 12; r++) s.race_numbers[r] = 30 + r, events[0].finish_position[r] = r;
    events[0].finish_position[12] = 12;  // the player last
    s.completed_events = 1;
    ASSERT_EQ(series_event_lineup(&s, lineup), 1);
    EXPECT_EQ(lineup[6], LINEUP_PLAYER);
    EXPECT_EQ(lineup[8], 1041);   // the last robot
    EXPECT_EQ(lineup[30], 1030);  // the winner
    for (int g = 0; g < 40; g++)
        if (g < 6 || g > 30 || g % 2) {
            EXPECT_EQ(lineup[g], LINEUP_EMPTY) << g;
        }

    // 50 riders: the second table's 40 gates, the ten best finishers in slots 40 .. 49.
    s.robot_count = 49;
    for (int r = 0; r < 49; r++) s.race_numbers[r] = r, events[0].finish_position[r] = r;
    events[0].finish_position[49] = 49;
    ASSERT_EQ(series_event_lineup(&s, lineup), 1);
    EXPECT_EQ(lineup[10], LINEUP_PLAYER);  // first gate of the second table
    EXPECT_EQ(lineup[9], 1048);
    EXPECT_EQ(lineup[39], 1010);  // the 40th gate
    EXPECT_EQ(lineup[40], 1009);
    EXPECT_EQ(lineup[49], 1000);  // the winner last
    EXPECT_EQ(std::count(lineup, lineup + MAX_RIDERS, LINEUP_EMPTY), MAX_RIDERS - 50);

    // Every event done: nothing to start.
    s.completed_events = 2;
    EXPECT_EQ(series_event_lineup(&s, lineup), 0);
}

// Runs the race until it is final: slot s rides at speeds[s] when given.
void run_event(const std::vector<float> &speeds)
{
    std::vector<ScriptedRider> riders(speeds.size());
    std::vector<const ScriptedRider *> ptr(speeds.size(), nullptr);
    for (size_t s = 0; s < speeds.size(); s++)
        if (speeds[s] > 0) riders[s] = { speeds[s], 0, 0 }, ptr[s] = &riders[s];
    race_harness_steady_robots();
    race_harness_run(ptr.data(), (int)ptr.size(), 40000, nullptr, nullptr);
}

TEST_F(Series, ThreeRobotsAndThePlayerOverTwoEvents)
{
    put(data, "t.series",
        series_text("Trio", 3, "Novice", { 20, 21, 22 }, 2, { 10, 8, 6, 4 }, { false, true }));
    load();
    ASSERT_EQ(series_count, 1);
    PointsSeries &s = series_list[0];
    LineupKind lineup[MAX_RIDERS];

    // Event 1, entered: robots in slots 0..2, the player in slot 3.
    // The markers are set after the start, as the standings screen does.
    ASSERT_EQ(series_event_lineup(&s, lineup), 1);
    race_start(lineup, 0, 0, 0, s.events[0].laps, s.robot_skill);
    series_in_progress = 0;
    series_event_in_progress = 0;
    ASSERT_EQ(riders_present(), 4);
    EXPECT_EQ(race.kinds[3], RIDER_LOCAL);
    run_event({ 22.0f, 26.0f, 30.0f, 34.0f });
    ASSERT_EQ(race_final, 1);
    ASSERT_EQ(s.completed_events, 1);
    EXPECT_EQ(series_in_progress, -1);
    std::vector<int32_t> pos(s.events[0].finish_position, s.events[0].finish_position + 4);
    std::vector<int32_t> sorted = pos;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int32_t>{ 0, 1, 2, 3 }));
    // The places follow the final order (robot r rides in slot r, the player in 3).
    for (int i = 0; i < 4; i++) EXPECT_EQ(pos[race_final_order[i].slot], i);
    std::string line;
    for (int r = 0; r < 4; r++) line += std::to_string(pos[r] + 1) + " ";
    EXPECT_EQ(standings("t.series"), line + "\n");

    // Event 2: the last finisher on gate 6, the winner on gate 12.
    ASSERT_EQ(series_event_lineup(&s, lineup), 1);
    int last = 0, first = 0;
    for (int r = 0; r < 4; r++) {
        if (pos[r] == 3) last = r;
        if (pos[r] == 0) first = r;
    }
    auto kind_of = [&](int r) { return r == 3 ? LINEUP_PLAYER : 1020 + r; };
    EXPECT_EQ(lineup[6], kind_of(last));
    EXPECT_EQ(lineup[12], kind_of(first));
    fresh_world();
    race_start(lineup, 0, 0, 0, s.events[1].laps, s.robot_skill);
    series_in_progress = 0;
    series_event_in_progress = 1;
    ASSERT_EQ(riders_present(), 4);
    // The rider from the back of the grid rides fastest.
    std::vector<float> speeds(13, 0.0f);
    speeds[6] = 34.0f, speeds[8] = 30.0f, speeds[10] = 26.0f, speeds[12] = 22.0f;
    run_event(speeds);
    ASSERT_EQ(race_final, 1);
    ASSERT_EQ(s.completed_events, 2);

    // Meeting ranks: totals of both motos, ties to the better place in event 2.
    int64_t total[4];
    for (int r = 0; r < 4; r++)
        total[r] = s.events[0].moto_points[s.events[0].finish_position[r]] +
                   s.events[1].moto_points[s.events[1].finish_position[r]];
    for (int a = 0; a < 4; a++)
        for (int b = 0; b < 4; b++) {
            if (a == b) continue;
            const bool ahead = total[a] > total[b] ||
                               (total[a] == total[b] &&
                                s.events[1].finish_position[a] < s.events[1].finish_position[b]);
            if (ahead) {
                EXPECT_LT(s.events[1].meeting_rank[a], s.events[1].meeting_rank[b]) << a << " " << b;
            }
        }
    EXPECT_EQ(series_event_lineup(&s, lineup), 0);  // the series is complete

    // Read back as a restart reads it.
    series_free_all();
    load();
    ASSERT_EQ(series_count, 1);
    EXPECT_EQ(series_list[0].completed_events, 2);
    for (int r = 0; r < 4; r++) EXPECT_EQ(series_list[0].events[0].finish_position[r], pos[r]);
}

TEST_F(Series, ResultsOnlyForTheEventEnteredAndUnfinishedRidersLast)
{
    put(data, "u.series", series_text("U", 2, "Novice", { 20, 99 }, 2, { 10, 8, 6 }, { false, true }));
    load();
    PointsSeries &s = series_list[0];
    LineupKind lineup[MAX_RIDERS];
    ASSERT_EQ(series_event_lineup(&s, lineup), 1);
    // Practised (no marker): leaving the race records nothing.
    race_start(lineup, 0, 0, 0, 1, s.robot_skill);
    race_start(lineup, 0, 0, 0, 1, s.robot_skill);
    EXPECT_EQ(s.completed_events, 0);
    // Entered, then left at once by a new start: the running order counts; the player
    // has not finished and stays last; the robots in the order take the places.
    series_in_progress = 0;
    series_event_in_progress = 0;
    race_start(lineup, 0, 0, 0, 1, s.robot_skill);
    EXPECT_EQ(s.completed_events, 1);
    EXPECT_EQ(series_in_progress, -1);
    EXPECT_EQ(s.events[0].finish_position[2], 2);
    EXPECT_NE(s.events[0].finish_position[0], s.events[0].finish_position[1]);
    // A marker for an event that is no longer the next one is only cleared.
    series_in_progress = 0;
    series_event_in_progress = 0;
    series_save_event_result();
    EXPECT_EQ(s.completed_events, 1);
    EXPECT_EQ(series_in_progress, -1);
}

}  // namespace

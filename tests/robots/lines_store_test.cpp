// The riding-lines store: reading and writing "ct03" files, statistics rescaling,
// expected times, the eviction choice and first-lap pruning.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/vfs_test_env.h"
#include "robots/lines.h"
#include "settings/cmdline.h"
#include "terrain/gates.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "util/pool.h"

namespace {

struct Rec {
    int32_t count, time_a, time_b, completions, best_a, best_b, sum_a, sum_b, failures;
};

// A line record: its nine numbers, then `count` samples along x at height z0.
std::string record(const Rec &r, float z0 = 0, float x_step = 1)
{
    std::string s = std::to_string(r.count) + " " + std::to_string(r.time_a) + " " +
                    std::to_string(r.time_b) + " " + std::to_string(r.completions) + " " +
                    std::to_string(r.best_a) + " " + std::to_string(r.best_b) + " " +
                    std::to_string(r.sum_a) + " " + std::to_string(r.sum_b) + " " +
                    std::to_string(r.failures) + "\n";
    for (int i = 0; i < r.count; i++)
        s += "[ " + std::to_string(i * x_step) + " 1.5\t" + std::to_string(z0) + "]  20.25 -0.125\n";
    return s;
}

Rec plain(int32_t count, int32_t time_b)
{
    return { count, time_b / 2, time_b, 0, 1000000, 1000000, 0, 0, 0 };
}

class LinesStore : public VfsEnv {
protected:
    void SetUp() override
    {
        VfsEnv::SetUp();
        cmdline_reset_for_test();
        memset(&timing_gates, 0, sizeof timing_gates);
        track_dir = "tracks/x";
        lines_alloc(2);
        timing_gates.first_lap_segments = 1;
        timing_gates.normal_lap_segments = 1;
    }
    void TearDown() override
    {
        lines_free();
        memset(&timing_gates, 0, sizeof timing_gates);
        track_dir = nullptr;
        cmdline_reset_for_test();
        VfsEnv::TearDown();
    }
    void file(const std::string &body) { put(data + "/tracks/x", "lines_novice", body); }
    int32_t used(int32_t section)
    {
        int32_t n = 0;
        for (int i = 0; i < LINE_SLOTS; i++) n += lines_slot(section, i)->count != 0;
        return n;
    }
};

TEST_F(LinesStore, ReadsFirst45LinesAndSkipsTheRest)
{
    std::string body = "ct03 2\n50\n";
    for (int i = 0; i < 50; i++) body += record(plain(3, 1000 + i));
    body += "1\n" + record({ 2, 10, 20, 3, 9, 19, 30, 60, 1 });
    file(body);
    lines_load("lines_novice");
    EXPECT_EQ(used(0), 45);
    EXPECT_EQ(lines_slot(0, 44)->time_b, 1044);
    const LineSlot *s = lines_slot(1, 0);
    ASSERT_EQ(s->count, 2);
    EXPECT_EQ(s->time_a, 10);
    EXPECT_EQ(s->completions, 3);
    EXPECT_EQ(s->failures, 1);
    EXPECT_EQ(s->sum_b, 60);
    EXPECT_FLOAT_EQ(s->samples[1].x, 1.0f);
    EXPECT_FLOAT_EQ(s->samples[1].y, 1.5f);
    EXPECT_FLOAT_EQ(s->samples[1].speed, 20.25f);
    EXPECT_FLOAT_EQ(s->samples[1].lean, -0.125f);
    EXPECT_EQ(s->line_id, 46);  // ids count every record stored
    EXPECT_EQ(used(1), 1);
}

TEST_F(LinesStore, OversizedStatisticsAreHalvedKeepingAverages)
{
    file("ct03 2\n2\n" + record({ 1, 5, 10, 8, 5, 10, 40000000, 400000000, 100000 }) +
         record({ 1, 5, 10, 100000, 5, 10, 100, 200, 3 }) + "0\n");
    lines_load("lines_novice");
    const LineSlot *a = lines_slot(0, 0);
    EXPECT_EQ(a->completions, 2);
    EXPECT_EQ(a->sum_b, 100000000);
    EXPECT_EQ(a->sum_a, 10000000);
    EXPECT_EQ(a->failures, 100000 >> 2);
    const LineSlot *b = lines_slot(0, 1);
    EXPECT_EQ(b->completions, 50000);  // one halving: 100 / 100000 * 50000 = 0
    EXPECT_EQ(b->failures, 1);
}

TEST_F(LinesStore, BadFilesLeaveTheStoreEmptyOrStopCleanly)
{
    const std::string good = record(plain(2, 10));
    const struct {
        const char *what;
        std::string body;
        int32_t used0, used1, tried;
    } cases[] = {
        { "wrong magic", "ct02 2\n1\n" + good, 0, 0, 0 },
        { "other section count", "ct03 3\n1\n" + good, 0, 0, 0 },
        { "section count unreadable", "ct03 2\n1\n" + good + "x\n1\n" + good, 1, 0, 1 },
        // The first record that does not read ends the file; the lines before it stay.
        { "negative sample count", "ct03 2\n3\n" + good + "-5 1 2 3 4 5 6 7 8\n" + good + "1\n" + good, 1, 0,
          2 },
        { "huge sample count", "ct03 2\n1\n2147483647 1 2 3 4 5 6 7 8\n1\n" + good, 0, 0, 1 },
        { "short sample", "ct03 2\n1\n2 1 2 3 4 5 6 7 8\n[1 2 3] 4 5\n[1 2", 0, 0, 1 },
        { "cut inside a record", "ct03 2\n3\n" + good + good + "2 1 2 3 4 5 6 7 8\n[1 2 3] 4 5\n[1 2", 2, 0,
          3 },
        { "cut inside the numbers", "ct03 2\n1\n" + good + "1\n" + good.substr(0, 7), 1, 0, 2 },
        // More lines than the file holds: one try each, however large the count.
        { "line count past the file", "ct03 2\n2147483647\n", 0, 0, 1 },
        { "line count past the records", "ct03 2\n1000000\n" + good + good, 2, 0, 3 },
        { "discarded line cut short", "ct03 2\n1000000\n" + good + "1 1 2 3 4 5 6 7 8\n[1 2", 1, 0, 2 },
        { "garbage", std::string("\x01\xff ct03 \0\0", 10), 0, 0, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        lines_empty_all();
        file(c.body);
        EXPECT_EQ(lines_load("lines_novice"), c.tried);
        EXPECT_EQ(used(0), c.used0);
        EXPECT_EQ(used(1), c.used1);
    }
    EXPECT_NE(
        read_file(log).find("riding lines: '@tracks/x/lines_novice' section 0: line 2 of 1000000 unreadable"),
        std::string::npos);
    lines_empty_all();
    lines_load("lines_missing");
    EXPECT_EQ(used(0), 0);
}

// The file that froze start-up: 72 sections, the first claiming 2147483647 lines.
TEST_F(LinesStore, HugeLineCountInATinyFileIsOneTry)
{
    lines_alloc(72);
    file("ct03 72\n2147483647\n");
    EXPECT_EQ(lines_load("lines_novice"), 1);
    EXPECT_EQ(used(0), 0);
}

TEST_F(LinesStore, SavedOnlyWithLearnAndReadsBackTheSame)
{
    file("ct03 2\n2\n" + record({ 3, 11, 22, 4, 10, 20, 44, 88, 1 }, 7.5f, 0.25f) + record(plain(2, 50)) +
         "1\n" + record(plain(4, 70)));
    lines_load("lines_novice");
    lines_save("lines_out");
    EXPECT_EQ(slurp("@tracks/x/lines_out"), "<null>");

    command_line.learn = 1;
    lines_save("lines_out");
    const std::string saved = slurp("@tracks/x/lines_out");
    ASSERT_EQ(
        saved.rfind("ct03 2\n2\n3 11 22 4 10 20 44 88 1\n[0.000000 1.500000 7.500000] 20.250000 -0.125000\n",
                    0),
        0u)
        << saved;
    lines_empty_all();
    lines_load("lines_out");
    EXPECT_EQ(used(0), 2);
    EXPECT_EQ(used(1), 1);
    EXPECT_FLOAT_EQ(lines_slot(0, 0)->samples[2].x, 0.5f);
    lines_save("lines_out2");
    EXPECT_EQ(slurp("@tracks/x/lines_out2"), saved);
}

// A disk that fills while the lines are written: the temporary file is /dev/full, whose
// writes fail with "No space left on device" as a full disk's do.
TEST_F(LinesStore, AFailedSaveKeepsTheOldFileAndSaysSo)
{
    command_line.learn = 1;
    const std::string folder = home + "tracks/x/", old = "ct03 2\n1\n" + record(plain(200, 10)) + "0\n";
    put(folder, "lines_novice", old);
    lines_load("lines_novice");
    lines_slot(0, 0)->completions = 7;  // something new to save
    // A full disk: while the save runs, files may grow only a little past the log's
    // present size, room for the log's line but not for the lines (about 8 KB).
    std::error_code none;
    const uintmax_t log_size = std::filesystem::exists(log) ? std::filesystem::file_size(log, none) : 0;
    ASSERT_LT(log_size, 4096u);
    {
        FileSizeLimit full(log_size + 512);
        ASSERT_TRUE(full.set);
        lines_save("lines_novice");
    }
    EXPECT_EQ(read_file(folder + "lines_novice"), old);
    EXPECT_EQ(temporaries_in(folder), 0);
    EXPECT_NE(read_file(log).find("Can't write '@tracks/x/lines_novice', previous riding lines kept"),
              std::string::npos);

    // With room again the same save replaces it.
    lines_save("lines_novice");
    EXPECT_NE(read_file(folder + "lines_novice").find("\n200 5 10 7 "), std::string::npos);
}

// Points no rider can reach (far outside the world, or just past its edges) make a
// line that leads its robot off the track: such a line is refused with one log line,
// and the lines after it, read whole, still load.
TEST_F(LinesStore, LinesThroughPointsOutsideTheWorldAreRefused)
{
    static Terrain world;
    world.world_size = 512.0f;
    world.min_height = -10.0f;
    Terrain *const before = terrain;
    terrain = &world;
    auto line = [](const char *point) {
        return std::string("2 5 10 0 1000000 1000000 0 0 0\n[10 0 10] 20 0\n") + point + " 20 0\n";
    };
    const char *const outside[] = {
        "[3e38 -3e38 3e38]", "[-0.5 0 10]", "[10 0 512.5]", "[10 -10.5 10]", "[10 502.5 10]",
    };
    std::string body = "ct03 2\n" + std::to_string(2 + std::size(outside)) + "\n" + line("[0 -10 512]");
    for (const char *p : outside) body += line(p);
    body += line("[512 502 0]") + "0\n";
    file(body);
    EXPECT_EQ(lines_load("lines_novice"), 7);
    terrain = before;
    EXPECT_EQ(used(0), 2);
    EXPECT_EQ(lines_slot(0, 0)->count, 2);
    for (int i = 1; i <= 5; i++) EXPECT_EQ(lines_slot(0, i)->count, 0) << outside[i - 1];
    ASSERT_EQ(lines_slot(0, 6)->count, 2);
    EXPECT_FLOAT_EQ(lines_slot(0, 6)->samples[1].y, 502.0f);
    const std::string text = read_file(log);
    EXPECT_NE(
        text.find("riding lines: '@tracks/x/lines_novice': 5 lines with points outside the track refused"),
        std::string::npos)
        << text;
}

TEST_F(LinesStore, ExpectedTicks)
{
    const struct {
        Rec r;
        int32_t expected;
    } cases[] = {
        { { 0, 1000000, 1000000, 0, 0, 0, 0, 0, 0 }, 1250000 },  // empty slot
        { plain(3, 1000), 1250 },
        { { 3, 500, 1000, 0, 0, 0, 0, 0, 2 }, 1250 + 640 },
        { { 3, 500, 1000, 4, 0, 0, 0, 4000, 0 }, 1000 },
        { { 3, 500, 1000, 3, 0, 0, 0, 3000, 1 }, 1000 + 160 },
        { { 3, 500, 1000, 1, 0, 0, 0, 1000, -1 }, 1000 },  // damaged counts: no division by 0
    };
    for (const auto &c : cases) {
        LineSlot s{};
        s.count = c.r.count;
        s.time_b = c.r.time_b;
        s.completions = c.r.completions;
        s.sum_b = c.r.sum_b;
        s.failures = c.r.failures;
        EXPECT_EQ(lines_expected_ticks(&s), c.expected) << c.r.time_b << " " << c.r.completions;
    }
}

TEST_F(LinesStore, EvictionSparesReliableLinesWhileThereAreFew)
{
    for (int reliable : { 22, 23 }) {
        SCOPED_TRACE(reliable);
        std::string body = "ct03 2\n45\n";
        // Reliable lines expect 100,000 ticks; the rest 1000 + i * 10 (all start apart).
        for (int i = 0; i < 45; i++)
            body += i < reliable ? record({ 2, 1, 2, 2, 1, 1, 2, 200000, 0 }, 10.0f * i)
                                 : record(plain(2, 800 + i * 8), 10.0f * i);
        body += "0\n";
        lines_empty_all();
        file(body);
        lines_load("lines_novice");
        const int32_t choice = lines_choose_evict_slot(0);
        if (reliable == 22)
            EXPECT_EQ(choice, 44);  // the slowest unreliable line
        else
            EXPECT_EQ(choice, 0);  // the first of the reliable ones
    }
    EXPECT_EQ(lines_choose_evict_slot(1), -1);  // an empty section
    EXPECT_EQ(lines_choose_evict_slot(7), -1);
}

TEST_F(LinesStore, PruningKeepsRoomInFirstLapSections)
{
    // Horizontal lines 10 ft apart; with `crossing` a long line across all of them.
    const struct {
        int lines;
        bool crossing;
        int32_t left;
    } cases[] = { { 45, true, 43 }, { 44, true, 42 }, { 45, false, 44 }, { 43, false, 43 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        std::string body = "ct03 2\n" + std::to_string(c.lines) + "\n";
        const int plain_lines = c.crossing ? c.lines - 1 : c.lines;
        for (int i = 0; i < plain_lines; i++) body += record(plain(3, 1000 + i), 10.0f * i, 50.0f);
        if (c.crossing) {
            body += "2 1 1 0 1000000 1000000 0 0 0\n[50 0 -5] 1 0\n[50.5 0 1000] 1 0\n";
        }
        // The normal-lap section is never pruned.
        body += "45\n";
        for (int i = 0; i < 45; i++) body += record(plain(2, 1000 + i), 10.0f * i);
        lines_empty_all();
        file(body);
        lines_load("lines_novice");
        lines_prune_first_lap();
        EXPECT_EQ(used(0), c.left);
        EXPECT_EQ(used(1), 45);
        if (c.crossing) {
            EXPECT_EQ(lines_slot(0, c.lines - 1)->count, 0);  // the crossing line went
        }
    }
}

TEST(LinesStraddle, SidesInTheXzPlane)
{
    const float p[3] = { 0, 0, 0 }, q[3] = { 10, 5, 0 };
    const float above[3] = { 3, 0, 1 }, below[3] = { 3, 9, -1 }, on[3] = { 4, 0, 0 };
    EXPECT_TRUE(lines_straddle_xz(p, q, above, below));
    EXPECT_TRUE(lines_straddle_xz(p, q, below, above));
    EXPECT_FALSE(lines_straddle_xz(p, q, above, above));
    EXPECT_FALSE(lines_straddle_xz(p, q, below, below));
    // A point on the line counts with the non-negative side.
    EXPECT_TRUE(lines_straddle_xz(p, q, on, below));
    EXPECT_FALSE(lines_straddle_xz(p, q, on, above));
}

void alloc_job(void *, int32_t) { lines_alloc(2); }
void empty_slot_job(void *, int32_t) { lines_empty_slot(lines_slot(0, 0)); }
void prune_job(void *, int32_t) { lines_prune_first_lap(); }

// The lines store is one for all robots: written inside a run it would depend on the
// threads, so every writer stops the program there.
TEST(LinesStoreDeathTest, WritersInsideAParallelRunAreStopped)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    lines_alloc(2);
    EXPECT_DEATH(pool_run(1, alloc_job, nullptr), "lines store is written between the runs");
    EXPECT_DEATH(pool_run(1, empty_slot_job, nullptr), "lines store is written between the runs");
    EXPECT_DEATH(pool_run(1, prune_job, nullptr), "lines store is written between the runs");
    lines_free();  // between runs: fine
}

}  // namespace

// The timing_gates file: reading, lap lists, angles, surplus records and writing back.
#include "terrain/gates.h"
#include "terrain/track.h"
#include "terrain_fixture.h"
#include "util/con.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Each start gate read also adds a statue to the global statues list, so the fixture sets that
// list up before a test and frees it afterwards.
class Gates : public TrackEnv {
protected:
    void SetUp() override
    {
        TrackEnv::SetUp();
        grow_init(&statues, sizeof(Statue));
    }
    void TearDown() override
    {
        gates_free();
        grow_free(&statues);
        TrackEnv::TearDown();
    }
    // Writes the text as the track's timing_gates file and loads it. A test may call it
    // repeatedly, each read replacing the gates of the one before.
    void read(const std::string &text)
    {
        file("timing_gates", text);
        gates_read("@tracks/t/timing_gates");
    }
    // Both laps share one array, the first lap's entries followed at once by the normal lap's.
    std::vector<int32_t> laps() const
    {
        const TimingGates &g = timing_gates;
        return std::vector<int32_t>(g.laps, g.laps + g.first_lap_count + g.normal_lap_count);
    }
};

// Checkpoint i has width 10 + i and stands at x = i, so a test can tell which record it got:
// number 2 is 12 wide at (2, 1, 2).
static std::string checkpoints(int count)
{
    std::string s = "checkpoints:\n";
    for (int i = 0; i < count; i++)
        s += std::to_string(10 + i) + " [" + std::to_string(i) + " 1 2] [0 0 1]\n";
    return s;
}

TEST_F(Gates, ReadsSectionsAndNormalisesLapEntries)
{
    // Angles are brought into the range from -pi to pi by whole turns: 4 becomes 4 - 2 pi, about
    // -2.28, and -10 needs two turns to become about 2.57.
    read("startinggate:\n[1 2 3] 4\n[5 6 7] 3.14159265358979\n[8 0 9] -10\n" + checkpoints(6) +
         "firstlap:\n3 100004 5\nnormallap:\n250000 -2 1\n");
    const TimingGates &g = timing_gates;
    ASSERT_EQ(g.start_count, 3);
    EXPECT_FLOAT_EQ(g.start_angle[0], (float)(4 - 2 * M_PI));
    EXPECT_EQ(g.start_angle[1], 3.14159265358979f);  // pi stays pi
    EXPECT_NEAR(g.start_angle[2], -10 + 4 * M_PI, 1e-5);
    EXPECT_EQ(g.start_fall[0], 1.0f);
    // The statue stands 3 feet behind the gate, facing its angle.
    ASSERT_EQ(statues.count, 3);
    const Statue *first = grow_item<Statue>(&statues, 0);
    EXPECT_FLOAT_EQ(first->x, 1 - 3 * sinf(g.start_angle[0]));
    EXPECT_FLOAT_EQ(first->z, 3 - 3 * cosf(g.start_angle[0]));
    EXPECT_EQ(first->y_offset, 2.0f);
    EXPECT_FLOAT_EQ(first->angle, g.start_angle[0]);
    EXPECT_STREQ(first->shape_name, "@startgate.shp");
    // start_statue holds the gate's index in the statues list.
    EXPECT_EQ(g.start_statue[2], 2);

    ASSERT_EQ(g.checkpoint_count, 6);
    EXPECT_EQ(g.checkpoints[2].width, 12.0f);
    EXPECT_EQ(g.checkpoints[2].position[0], 2.0f);
    EXPECT_EQ(g.checkpoints[2].direction[2], 1.0f);
    EXPECT_EQ(g.checkpoints[2].race_use, 0);
    EXPECT_EQ(g.first_lap_count, 3);
    EXPECT_EQ(g.normal_lap_count, 3);
    // With six checkpoints the valid indexes are 0 to 5. An entry of 100000 or more keeps that
    // mark while its index is limited, so 250000 becomes 100005; -2 is raised to 0.
    EXPECT_EQ(laps(), (std::vector<int32_t>{ 3, 100004, 5, 100005, 0, 1 }));
    // Entries marked with 100000 count no segment: the first lap has 3 and 5, the normal lap 0 and
    // 1.
    EXPECT_EQ(g.first_lap_segments, 2);
    EXPECT_EQ(g.normal_lap_segments, 2);
}

// Checkpoints and laps are kept or dropped together. In the "no segment" case the normal lap is
// usable, yet the first lap's only entry is marked 100000, and that is enough to drop everything
// but the start gates.
TEST_F(Gates, IncompleteFilesKeepOnlyTheStartGates)
{
    struct {
        const char *label;
        std::string text;
    } cases[] = {
        { "empty normal lap",
          "startinggate:\n[1 2 3] 0\n" + checkpoints(2) + "firstlap:\n0 1\nnormallap:\n" },
        { "no segment",
          "startinggate:\n[1 2 3] 0\n" + checkpoints(2) + "firstlap:\n100000\nnormallap:\n1\n" },
        { "no checkpoints", "startinggate:\n[1 2 3] 0\nfirstlap:\n0\nnormallap:\n0\n" },
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.label);
        // Cleared so that the single statue expected below is the one from this case.
        statues.count = 0;
        // Loading good gates first shows that a bad file also clears what an earlier read left,
        // not just that it adds nothing.
        read(checkpoints(2) + "firstlap:\n0\nnormallap:\n1\n");  // usable gates before
        ASSERT_EQ(timing_gates.first_lap_segments + timing_gates.normal_lap_segments, 2);
        read(k.text);
        EXPECT_EQ(timing_gates.start_count, 1);
        EXPECT_EQ(statues.count, 1);
        EXPECT_EQ(timing_gates.checkpoint_count, 0);
        EXPECT_EQ(timing_gates.checkpoints, nullptr);
        EXPECT_EQ(timing_gates.laps, nullptr);
        // No sections: the race allocates no lines store.
        EXPECT_EQ(timing_gates.first_lap_segments + timing_gates.normal_lap_segments, 0);
    }
    // A file that does not exist clears even the start gate left by the last case.
    gates_read("@tracks/t/none");
    EXPECT_EQ(timing_gates.start_count, 0);
    EXPECT_EQ(timing_gates.checkpoint_count, 0);
    gates_read("@../outside/timing_gates");
    EXPECT_EQ(timing_gates.start_count, 0);
}

TEST_F(Gates, SurplusRecordsAreSkippedAndLaterSectionsSurvive)
{
    std::string text = "startinggate:\n";
    for (int i = 0; i < 170; i++) text += "[" + std::to_string(i) + " 0 0] 0\n";
    text += checkpoints(260) + "firstlap:\n";
    for (int i = 0; i < 300; i++) text += "1 ";
    text += "\nnormallap:\n2 3\n";
    read(text);
    EXPECT_EQ(timing_gates.start_count, MAX_START_GATES);
    // The first 160 records are the ones kept, in file order.
    EXPECT_EQ(timing_gates.start_x[159], 159.0f);
    EXPECT_EQ(timing_gates.checkpoint_count, MAX_CHECKPOINTS);
    EXPECT_EQ(timing_gates.first_lap_count, MAX_LAP_ENTRIES);
    // The limit holds for each lap separately: the normal lap keeps both entries although the
    // first lap is full.
    EXPECT_EQ(timing_gates.normal_lap_count, 2);
    EXPECT_STREQ(con_line(0), "timing_gates warning: 44 firstlap entries beyond 256 skipped");
    EXPECT_STREQ(con_line(1), "timing_gates warning: 4 checkpoints beyond 256 skipped");
    EXPECT_STREQ(con_line(2), "timing_gates warning: 10 start gates beyond 160 skipped");
}

TEST_F(Gates, WrittenFileReadsBackToTheSameGates)
{
    read("startinggate:\n[1.1 2.2 3.3] 4\n[-5.123456789 6 7] -0.3\n" + checkpoints(3) +
         "firstlap:\n0 100001 2\nnormallap:\n1 2\n");
    const TimingGates before = timing_gates;
    // Copied out because the struct holds only pointers to the checkpoints and laps, and the next
    // read replaces what they point to.
    const std::vector<Checkpoint> cps(before.checkpoints, before.checkpoints + 3);
    const std::vector<int32_t> lap = laps();
    // gates_save takes no path: it writes to the one last given to gates_read.
    ASSERT_EQ(gates_save(), 1);
    EXPECT_EQ(temporaries_in(home + "tracks/t"), 0);
    const std::string saved = read_file(home + "tracks/t/timing_gates");
    // Nine significant digits are enough to bring any float back exactly, hence 1.10000002 for
    // 1.1. The angle 4 is written in its reduced form. rfind from position 0 makes this a test of
    // the file's beginning.
    EXPECT_EQ(saved.rfind("startinggate:\n[1.10000002 2.20000005 3.29999995] -2.283185", 0), 0u) << saved;
    gates_read("@tracks/t/timing_gates");
    const TimingGates &g = timing_gates;
    ASSERT_EQ(g.start_count, 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(g.start_x[i], before.start_x[i]);
        EXPECT_EQ(g.start_y[i], before.start_y[i]);
        EXPECT_EQ(g.start_z[i], before.start_z[i]);
        EXPECT_EQ(g.start_angle[i], before.start_angle[i]);
    }
    ASSERT_EQ(g.checkpoint_count, 3);
    // Compared byte for byte, so even a last-digit rounding difference would fail.
    EXPECT_EQ(memcmp(g.checkpoints, cps.data(), sizeof(Checkpoint) * 3), 0);
    EXPECT_EQ(laps(), lap);
    EXPECT_EQ(g.first_lap_segments, 2);

    // Nothing to write but start gates: only that section.
    gates_read("@tracks/t/none");
    // The missing file left no start gates either, so the expected text is empty, without even a
    // section heading.
    EXPECT_EQ(gates_save(), 1);
    EXPECT_EQ(read_file(home + "tracks/t/none"), "");
}

}  // namespace

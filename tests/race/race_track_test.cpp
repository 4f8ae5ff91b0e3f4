// The race's track load: the lines store sized by the gates, and a quit request at any
// answer of the load leaving nothing of the track behind.
#include "race_env.h"

#include "physics/object_grid.h"
#include "terrain/terrain.h"

#include <gtest/gtest.h>

namespace {

class RaceTrack : public RaceEnv {};

int s_asked, s_stop_at;  // the load's quit checks so far, and the one that says stop
int count_and_stop(void) { return ++s_asked >= s_stop_at ? 1 : 0; }

TEST_F(RaceTrack, LoadSizesTheLinesStoreByTheGates)
{
    track_dir = "tracks/ring";
    ASSERT_EQ(race_track_load(), 1) << read_file(log);
    const int32_t sections = timing_gates.first_lap_segments + timing_gates.normal_lap_segments;
    ASSERT_GT(sections, 0);
    EXPECT_EQ(lines_store.sections, sections);
    EXPECT_NE(lines_store.slots, nullptr);
    EXPECT_EQ(object_grid.has_cells, 1);
    race_track_free();
    EXPECT_EQ(lines_store.slots, nullptr);
    EXPECT_EQ(object_grid.has_cells, 0);
}

// A quit request found at each answer of the load, from the ground's files to the
// last check after every file: the load returns 0 with no ground, gates, objects,
// lines store or object grid left, says so at most once, and the next load is whole.
TEST_F(RaceTrack, QuitRequestAtAnyAnswerLeavesNoTrack)
{
    s_asked = 0;
    s_stop_at = 1 << 30;
    track_hooks.load_cancelled = count_and_stop;
    track_dir = "tracks/ring";
    ASSERT_EQ(race_track_load(), 1) << read_file(log);
    const int answers = s_asked;
    race_track_free();
    ASSERT_GT(answers, 3);
    for (int stop = 1; stop <= answers; stop++) {
        SCOPED_TRACE(stop);
        track_dir = "tracks/ring";
        const int stopped_before = occurrences(read_file(log), "Track load stopped: the program is quitting");
        s_asked = 0;
        s_stop_at = stop;
        EXPECT_EQ(race_track_load(), 0);
        // Said once; a request found by the ground's own readers ends the ground with
        // their message instead.
        EXPECT_LE(occurrences(read_file(log), "Track load stopped: the program is quitting"),
                  stopped_before + 1);
        EXPECT_EQ(track_dir, nullptr);
        EXPECT_EQ(track_longname, nullptr);
        EXPECT_EQ(terrain->heights, nullptr);
        EXPECT_EQ(timing_gates.checkpoints, nullptr);
        EXPECT_EQ(statues.count, 0);
        EXPECT_EQ(billboards.count, 0);
        EXPECT_EQ(lines_store.slots, nullptr);
        EXPECT_EQ(object_grid.has_cells, 0);
    }
    track_hooks.load_cancelled = nullptr;
    track_dir = "tracks/ring";
    ASSERT_EQ(race_track_load(), 1) << read_file(log);
    EXPECT_GT(lines_store.sections, 0);
}

}  // namespace

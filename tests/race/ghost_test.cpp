// The time trial on the ring track with the scripted rider: lap changes, the best and
// last lap, "fastlap.skdemo" replaced only by a faster completed lap, the ghost riding
// the recorded lap, backing up to abort, and the ghost fade.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "physics/snapshot.h"
#include "race/demo.h"
#include "race/ghost.h"
#include "race_env.h"
#include "race/race_gates.h"

namespace {

uint32_t coord(const uint8_t *s, int o) { return s[o] | (uint32_t)s[o + 1] << 8 | (uint32_t)s[o + 2] << 16; }
bool near_raw(uint32_t a, uint32_t b) { return (a > b ? a - b : b - a) <= 2; }

class GhostTest : public RaceEnv {
protected:
    std::string fast_path, last_path;
    int32_t changes = 0;
    int32_t change_tick = 0;

    void SetUp() override
    {
        RaceEnv::SetUp();
        demo_reset_for_test();
        fast_path = home + "tracks/ring/fastlap.skdemo";
        last_path = home + "tracks/ring/lastlap.skdemo";
    }
    void TearDown() override
    {
        demo_reset_for_test();
        RaceEnv::TearDown();
    }
    // Rides at `speed` until the next lap change (the player crossing the lap line);
    // `each_tick` runs after every tick. False when no change came within the cap.
    template <class F> bool ride_to_lap_line(float speed, F each_tick)
    {
        const ScriptedRider rider = { speed, 0, 0 };
        for (int t = 0; t < 128 * 240; t++) {
            const int32_t before = race_progress(race.bikes[0])->next_gate;
            const VFile *rec = demo_record_file;
            race_harness_control(&rider, race.bikes[0]);
            race_tick();
            each_tick();
            if (race_progress(race.bikes[0])->next_gate < before || (!rec && demo_record_file)) {
                changes++;
                change_tick = race.tick;
                return true;
            }
        }
        return false;
    }
    bool ride_to_lap_line(float speed)
    {
        return ride_to_lap_line(speed, [] {});
    }
    // Parks the player off the course (a corner of the field, brakes on) and runs the
    // race until the ghost in slot 1 is past the lap line that ends its flying lap, at
    // most `cap` ticks. False when it did not get there.
    bool park_while_the_ghost_rides(int32_t cap)
    {
        Bike *b = race.bikes[0];
        race_place_bike(b, 40.0f, 40.0f, 0.0f);
        const int32_t done = gates_laps_at(timing_gates.first_lap_count + timing_gates.normal_lap_count);
        const ScriptedRider stopped = { 0.0f, 0, 0 };
        for (int32_t t = 0; t < cap; t++) {
            if (!race.bikes[1]) return false;
            if (gates_laps_at(race_gates_passed(race.bikes[1])) >= done) return true;
            race_harness_control(&stopped, b);
            bike_set_throttle(b, 0.0f);
            bike_set_front_brake(b, 1.0f);
            bike_set_rear_brake(b, 1.0f);
            race_tick();
        }
        return false;
    }
};

TEST_F(GhostTest, FasterLapsBecomeTheGhost)
{
    race_start(nullptr, 0, 0, 0, 1000, SKILL_NOVICE);
    ASSERT_EQ(time_trial, 1);
    ASSERT_EQ(race.tick, 38400);
    ASSERT_EQ(riders_present(), 1);
    const int32_t F = timing_gates.first_lap_count;

    // The first crossing after the reset: no lap time, the recording starts, no ghost.
    ASSERT_TRUE(ride_to_lap_line(30.0f));
    EXPECT_EQ(lap_best_ticks, 0);
    EXPECT_EQ(lap_last_ticks, 0);
    EXPECT_TRUE(demo_record_file);
    EXPECT_FALSE(std::filesystem::exists(fast_path));
    EXPECT_EQ(riders_present(), 1);
    EXPECT_EQ(race_progress(race.bikes[0])->next_gate, F);

    // Lap 1 becomes the ghost whatever its time.
    ASSERT_TRUE(ride_to_lap_line(26.0f));
    const int32_t lap1 = lap_last_ticks;
    EXPECT_GT(lap1, 128 * 15);
    EXPECT_EQ(lap_best_ticks, lap1);
    ASSERT_TRUE(std::filesystem::exists(fast_path));
    const std::string ghost1 = read_file(fast_path);
    EXPECT_EQ(ghost1.substr(0, 5), "SK05 ");
    ASSERT_EQ(riders_present(), 2);
    EXPECT_EQ(race.kinds[1], RIDER_EXTERNAL);
    ASSERT_TRUE(demo_play_file);
    const int64_t header = demo_frames_offset;
    ASSERT_EQ(demo_rider_count, 1);
    // The lap recording holds the header and one frame per tick of the lap.
    EXPECT_EQ((int64_t)ghost1.size(), header + (int64_t)lap1 * RIDER_STATE_SIZE + RIDER_STATE_SIZE * 1);

    // Lap 2, faster: the ghost rides lap 1 frame by frame beside the player.
    const int32_t start2 = change_tick;
    // Whether the ghost was within two quantisation steps of the recorded frame, tick by
    // tick (the tick of the lap change itself already shows the next ghost).
    std::vector<int64_t> off_line;
    int compared = 0;
    ASSERT_TRUE(ride_to_lap_line(32.0f, [&] {
        const int64_t k = race.tick - start2 - 1;
        const int64_t at = header + k * RIDER_STATE_SIZE;
        if (!race.bikes[1] || at + RIDER_STATE_SIZE > (int64_t)ghost1.size()) return;
        uint8_t now[RIDER_STATE_SIZE];
        bike_pack_state(race.bikes[1], now);
        const uint8_t *rec = (const uint8_t *)ghost1.data() + at;
        for (int o = 0; o < 9; o += 3)
            if (!near_raw(coord(now, o), coord(rec, o))) {
                off_line.push_back(race.tick);
                break;
            }
        compared++;
    }));
    if (!off_line.empty() && off_line.back() == change_tick) off_line.pop_back();
    EXPECT_TRUE(off_line.empty()) << off_line.size() << " ticks, first " << off_line[0];
    EXPECT_GT(compared, 128 * 15);
    const int32_t lap2 = lap_last_ticks;
    EXPECT_LT(lap2, lap1);
    EXPECT_EQ(lap_best_ticks, lap2);
    const std::string ghost2 = read_file(fast_path);
    EXPECT_TRUE(ghost2 != ghost1);
    EXPECT_EQ((int64_t)ghost2.size(), header + (int64_t)(lap2 + 1) * RIDER_STATE_SIZE);

    // Lap 3, slower: the ghost finishes first, the best stays the player's lap 2, the
    // file stays.
    ASSERT_TRUE(ride_to_lap_line(24.0f));
    EXPECT_GT(lap_last_ticks, lap2);
    EXPECT_EQ(lap_best_ticks, lap2);
    EXPECT_TRUE(read_file(fast_path) == ghost2);
    const int32_t best = lap_best_ticks;

    // Backing up aborts the attempt: before the lap line, no ghost, best kept.
    race_free_ride_reset();
    EXPECT_EQ(lap_last_ticks, 0);
    EXPECT_EQ(lap_best_ticks, best);
    EXPECT_EQ(riders_present(), 1);
    EXPECT_EQ(demo_play_file, nullptr);
    EXPECT_EQ(demo_record_file, nullptr);
    EXPECT_EQ(race_progress(race.bikes[0])->next_gate, F - 2);
    // The next crossing starts a recording again with no lap time.
    ASSERT_TRUE(ride_to_lap_line(30.0f));
    EXPECT_EQ(lap_last_ticks, 0);
    EXPECT_TRUE(read_file(fast_path) == ghost2);
    EXPECT_EQ(riders_present(), 2);
}

// Two laps ridden, the second faster, so it becomes the ghost; then the player stops
// off the course and never crosses the lap line again while the ghost rides the lap
// it replays. Only the player's own laps set the last and the best lap, and the ghost
// rides its lap in as many ticks as the lap took. On the ring and on the default track.
class GhostBest : public GhostTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(GhostBest, StaysTheBestRiddenLapWhileTheGhostRides)
{
    if (strcmp(GetParam(), "stonebrook") == 0) {
        const std::string from = std::string(SKARVO_BINARY_DIR) + "/stonebrook.saf";
        ASSERT_TRUE(std::filesystem::exists(from)) << from << " (built with the program)";
        std::filesystem::create_symlink(from, data + "/stonebrook.saf");
        vfs_reset_for_test();
        race_harness_install_track("stonebrook", "Stonebrook");
    }
    race_start(nullptr, 0, 0, 0, 1000, SKILL_NOVICE);
    ASSERT_EQ(time_trial, 1);
    ASSERT_TRUE(ride_to_lap_line(30.0f));
    ASSERT_TRUE(ride_to_lap_line(26.0f));
    const int32_t lap1 = lap_last_ticks;
    ASSERT_TRUE(ride_to_lap_line(30.0f));
    const int32_t lap2 = lap_last_ticks;
    ASSERT_GT(lap2, 0);
    ASSERT_LT(lap2, lap1);
    ASSERT_EQ(lap_best_ticks, lap2);
    ASSERT_TRUE(park_while_the_ghost_rides(lap2 + 128 * 10)) << "the ghost did not finish its lap";
    EXPECT_EQ(ghost_lap_ticks(race.bikes[1]), lap2);
    EXPECT_EQ(lap_best_ticks, lap2);
    EXPECT_EQ(lap_last_ticks, lap2);
}

INSTANTIATE_TEST_SUITE_P(Tracks, GhostBest, ::testing::Values("ring", "stonebrook"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param);
                         });

// A time trial started again rides against the ghost of the earlier one: while the
// player has ridden no lap of its own, the ghost finishing its lap sets no best lap.
TEST_F(GhostTest, GhostBestIsNotSetByTheGhostOfAnEarlierTimeTrial)
{
    race_start(nullptr, 0, 0, 0, 1000, SKILL_NOVICE);
    ASSERT_TRUE(ride_to_lap_line(30.0f));
    ASSERT_TRUE(ride_to_lap_line(32.0f));
    const int32_t earlier = lap_last_ticks;
    ASSERT_GT(earlier, 0);
    ASSERT_TRUE(std::filesystem::exists(fast_path));

    race_start(nullptr, 0, 0, 0, 1000, SKILL_NOVICE);
    ASSERT_EQ(lap_best_ticks, 0);
    ASSERT_TRUE(ride_to_lap_line(30.0f));  // no lap yet; the earlier ghost rides
    ASSERT_TRUE(park_while_the_ghost_rides(earlier + 128 * 10)) << "the ghost did not finish its lap";
    EXPECT_EQ(ghost_lap_ticks(race.bikes[1]), earlier);
    EXPECT_EQ(lap_best_ticks, 0);
    EXPECT_EQ(lap_last_ticks, 0);
}

// A lap recorded on a full disk (here: the process's file-size limit) cannot become the
// ghost, and neither can the older lap its failed recording left in "lastlap.skdemo".
TEST_F(GhostTest, ALapThatCouldNotBeRecordedNeverBecomesTheGhost)
{
    put(home, "tracks/ring/lastlap.skdemo", "an older lap");
    race_start(nullptr, 0, 0, 0, 1000, SKILL_NOVICE);
    ASSERT_EQ(time_trial, 1);
    ASSERT_TRUE(ride_to_lap_line(30.0f));
    ASSERT_TRUE(demo_record_file);
    {
        FileSizeLimit full(16384);
        ASSERT_TRUE(full.set);
        ASSERT_TRUE(ride_to_lap_line(26.0f));
    }
    EXPECT_GT(lap_last_ticks, 128 * 15);
    EXPECT_FALSE(std::filesystem::exists(fast_path));
    EXPECT_EQ(read_file(last_path), "an older lap");
    EXPECT_EQ(riders_present(), 1);
    // The next lap, with room again, is recorded and becomes the ghost.
    ASSERT_TRUE(ride_to_lap_line(26.0f));
    EXPECT_EQ(read_file(fast_path).substr(0, 5), "SK05 ");
}

TEST_F(GhostTest, FadeFollowsTheDistanceToTheLocalRider)
{
    set_lineup({ LINEUP_PLAYER, LINEUP_REMOTE });
    start(0, 1);
    Bike *ghost = race_add_external_bike(1, "", "1", nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(ghost);
    setting_ghost_fade_distance.value = 10.0;
    const dReal *p = dBodyGetPosition(race.bikes[0]->bodies[BIKE_FRAME]);
    struct Row {
        double d;
        float fade;
    } rows[] = { { 0.0, 0.0f }, { 5.0, 0.0f }, { 7.5, 0.5f }, { 10.0, 1.0f }, { 30.0, 1.0f } };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.d);
        // Move the ghost to distance d along x from the local rider.
        const dReal *g = dBodyGetPosition(ghost->bodies[BIKE_FRAME]);
        bike_translate(ghost, (float)(p[0] + r.d - g[0]), (float)(p[1] - g[1]), (float)(p[2] - g[2]));
        EXPECT_NEAR(ghost_fade(1), r.fade, 1e-3);
    }
    EXPECT_EQ(ghost_fade(0), 1.0f);
    race_online = 1;
    EXPECT_EQ(ghost_fade(1), 1.0f);
    race_online = 0;
}

}  // namespace

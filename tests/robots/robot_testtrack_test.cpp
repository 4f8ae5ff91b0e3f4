// Robot races on the generator's small test track "testtrack" with the riding lines
// the build learned on it, one race per robot skill.
#include <gtest/gtest.h>

#include <string>

#include "race/race_env.h"
#include "race/race_gates.h"
#include "robots/robot_rider.h"
#include "robots/robot.h"

namespace {

const int32_t SEC = 128;

class TestTrackRobots : public RaceEnv, public ::testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override
    {
        RaceEnv::SetUp();
        use_test_track();
    }
};

// Two robots of the skill ride 30 s from the drop on that skill's lines: every lap
// section has a line, each robot follows one all the way (never without a line, never
// handed to the recovery steering for long) and passes gates.
TEST_P(TestTrackRobots, RobotsRideTheLearnedLines)
{
    const int32_t skill = GetParam();
    set_lineup({ LINEUP_ROBOT, LINEUP_ROBOT });
    start(0, 3, skill);
    ASSERT_EQ(riders_present(), 2) << read_file(log);
    ASSERT_EQ(lines_skill, skill);
    ASSERT_GT(lines_store.sections, 0);
    for (int32_t s = 0; s < lines_store.sections; s++) {
        int32_t lines = 0;
        for (int32_t i = 0; i < LINE_SLOTS; i++) lines += lines_slot(s, i) && lines_slot(s, i)->count > 0;
        EXPECT_GT(lines, 0) << "section " << s;
    }

    int32_t crashed[2] = {}, recovering[2] = {}, without_line[2] = {};
    while (race.tick < race.drop_tick + 30 * SEC) {
        race_tick();
        if (race.tick <= race.drop_tick + 2 * SEC) continue;
        for (int s = 0; s < 2; s++) {
            const Bike *b = race.bikes[s];
            crashed[s] += b->crash_timer > 0;
            recovering[s] += robot_rider(b)->recovery_count > 0;
            without_line[s] += robot_rider(b)->follow_index >= robot_rider(b)->follow_line.count;
        }
    }
    for (int s = 0; s < 2; s++) {
        SCOPED_TRACE(s);
        const Bike *b = race.bikes[s];
        EXPECT_EQ(without_line[s], 0);
        EXPECT_EQ(crashed[s], 0);
        EXPECT_LT(recovering[s], 2 * SEC);
        EXPECT_GE(race_progress(b)->next_gate, 4);
    }
    EXPECT_EQ(read_file(log).find("has no riding line"), std::string::npos) << read_file(log);
}

INSTANTIATE_TEST_SUITE_P(Skills, TestTrackRobots,
                         ::testing::Values(SKILL_NOVICE, SKILL_AMATEUR, SKILL_EXPERT));

}  // namespace

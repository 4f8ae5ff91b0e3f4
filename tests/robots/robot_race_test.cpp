// Robot-only races on the default track "stonebrook" with the riding lines the build
// learned.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "race/race_env.h"
#include "robots/robot.h"
#include "util/con.h"

namespace {

const int32_t SEC = 128;

class StonebrookRobots : public RaceEnv {
protected:
    void SetUp() override
    {
        RaceEnv::SetUp();
        for (const char *name : { "zzzz.saf", "stonebrook.saf" }) {
            const std::string from = std::string(SKARVO_BINARY_DIR) + "/" + name;
            ASSERT_TRUE(std::filesystem::exists(from)) << from << " (built with the program)";
            std::filesystem::create_symlink(from, data + "/" + name);
        }
        vfs_reset_for_test();
        race_harness_install_track("stonebrook", "Stonebrook");
    }
};

// The attract race of a track named on the command line: one robot, ridden from the
// gate drop onwards, upright.
TEST_F(StonebrookRobots, AttractRaceRobotRidesUprightFromTheDrop)
{
    command_line.track = "stonebrook";
    ASSERT_EQ(race_start_from_command_line(), 1);
    Bike *b = race.bikes[0];
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(race.kinds[0], RIDER_ROBOT);
    int32_t crashed = 0, moved_at = -1;
    const dReal *p0 = dBodyGetPosition(b->bodies[BIKE_FRAME]);
    const double x0 = p0[0], z0 = p0[2];
    while (race.tick < race.drop_tick + 40 * SEC) {
        race_tick();
        crashed += b->crash_timer > 0;
        const dReal *p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
        if (moved_at < 0 && std::hypot(p[0] - x0, p[2] - z0) > 3.0) moved_at = race.tick;
    }
    EXPECT_GE(moved_at, race.drop_tick);            // held at the gate until the drop
    EXPECT_LT(moved_at, race.drop_tick + 2 * SEC);
    EXPECT_EQ(crashed, 0);
    EXPECT_GE(b->next_gate, 4);
}

} // namespace

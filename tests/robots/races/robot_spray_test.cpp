// The robots' races throw the wheels' dirt as the game does: four robots on the default
// track raced at the game's roost count (1000) and at 0 from the same start. At 0 no
// clod flies; at 1000 dirt is in the air, and the race parts from the one at 0 within
// a second of the gate drop, the spray's random draws coming before the robots' own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stonebrook_env.h"
#include "terrain/clod.h"
#include "util/rng.h"

namespace {

struct SprayTrace {
    std::vector<std::string> ticks;  // race_harness_state after each tick
    int32_t most_clods = 0, most_clods_after_drop = 0;
};

void trace_tick(void *context)
{
    SprayTrace *t = (SprayTrace *)context;
    std::string bytes(race_harness_state(nullptr, 0), '\0');
    race_harness_state((uint8_t *)bytes.data(), bytes.size());
    t->ticks.push_back(std::move(bytes));
    int32_t clods = 0;
    for (const DirtClod *c = dirt_clod_active; c; c = c->next) clods++;
    int32_t &most = race.tick > race.drop_tick ? t->most_clods_after_drop : t->most_clods;
    most = clods > most ? clods : most;
}

class RobotSpray : public StonebrookRobots {
protected:
    SprayTrace race_four(int32_t roost_count)
    {
        run_options.roost_count = roost_count;
        set_lineup({ LINEUP_ROBOT, LINEUP_ROBOT, LINEUP_ROBOT, LINEUP_ROBOT });
        race.tick = 0;
        race_start(lineup.data(), 0, 0, 0, 3, SKILL_AMATEUR);
        SprayTrace t;
        race_harness_run(nullptr, 0, race.drop_tick + 256, trace_tick, &t);
        return t;
    }
};

TEST_F(RobotSpray, ARaceAtRoostCount1000ThrowsDirtAndPartsFromTheRaceAt0AfterTheDrop)
{
    const SprayTrace none = race_four(0);
    fresh_world();
    const SprayTrace full = race_four(1000);
    EXPECT_EQ(none.most_clods, 0);
    EXPECT_EQ(none.most_clods_after_drop, 0);
    EXPECT_GT(full.most_clods, 0);
    EXPECT_GT(full.most_clods_after_drop, 10);
    ASSERT_EQ(full.ticks.size(), none.ticks.size());
    // Dirt never pushes a bike: until the drop the two races are the same. The
    // robots' first random draws after it come after the spray's, so from there on
    // their picks, and the races, part.
    size_t same_ticks = full.ticks.size();
    for (size_t i = 0; i < full.ticks.size() && same_ticks == full.ticks.size(); i++)
        if (full.ticks[i] != none.ticks[i]) same_ticks = i;
    EXPECT_GE(same_ticks, (size_t)race.drop_tick);
    EXPECT_LT(same_ticks, (size_t)race.drop_tick + 128);
}

}  // namespace

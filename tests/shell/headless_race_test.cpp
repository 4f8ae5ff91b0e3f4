// A race without a window is the game's race: four robots on the default track raced
// headless, as the robots' race tests run them (the race libraries alone, no hook
// installed), and again with the hooks start-up installs for the program (render,
// sound, menus and the rest linked and filled in), from the same start, give the same
// bike states and the same thrown dirt on every tick, bit for bit, at the game's roost
// count.
#include "robots/stonebrook_env.h"

#include <string>
#include <vector>

#include "race/demo.h"
#include "render/camera.h"
#include "shell/startup.h"
#include "sound/engsnd.h"
#include "terrain/clod.h"
#include "terrain/terrain.h"
#include "ui/menu.h"
#include "util/rng.h"

namespace {

// Per tick: every slot's bodies and gate progress (race_harness_state) and every
// flying clod's position and velocity, as bytes.
struct RaceTrace {
    std::vector<std::string> ticks;
    int32_t most_clods = 0;
    uint32_t next_random = 0;
};

void trace_tick(void *context)
{
    RaceTrace *t = (RaceTrace *)context;
    std::string bytes(race_harness_state(nullptr, 0), '\0');
    race_harness_state((uint8_t *)bytes.data(), bytes.size());
    int32_t clods = 0;
    for (const DirtClod *c = dirt_clod_active; c; c = c->next, clods++) {
        bytes.append((const char *)c->position, sizeof c->position);
        bytes.append((const char *)c->velocity, sizeof c->velocity);
    }
    t->most_clods = clods > t->most_clods ? clods : t->most_clods;
    t->ticks.push_back(std::move(bytes));
}

class HeadlessRace : public StonebrookRobots {
protected:
    RaceHooks saved_race{};
    TrackHooks saved_track{};
    TerrainHooks saved_terrain{};
    CameraHooks saved_camera{};
    bool installed = false;

    void SetUp() override
    {
        StonebrookRobots::SetUp();
        saved_race = race_hooks;
        saved_track = track_hooks;
        saved_terrain = terrain_hooks;
        saved_camera = camera_hooks;
        demo_reset_for_test();
    }
    void TearDown() override
    {
        demo_reset_for_test();
        StonebrookRobots::TearDown();
        race_hooks = saved_race;
        track_hooks = saved_track;
        terrain_hooks = saved_terrain;
        camera_hooks = saved_camera;
        if (installed) {
            menu_free_variants();
            engsnd_shutdown();
        }
    }
    // Four amateurs from tick 0 through the gate drop and 2 s of racing.
    RaceTrace race_four(void)
    {
        RaceTrace t;
        set_lineup({ LINEUP_ROBOT, LINEUP_ROBOT, LINEUP_ROBOT, LINEUP_ROBOT });
        race.tick = 0;
        race_start(lineup.data(), 0, 0, 0, 3, SKILL_AMATEUR);
        race_harness_run(nullptr, 0, race.drop_tick + 256, trace_tick, &t);
        t.next_random = rng_next();
        return t;
    }
};

TEST_F(HeadlessRace, IsTheGamesRaceBitForBit)
{
    ASSERT_EQ(run_options.roost_count, 1000);  // the game's default Roost Density
    const RaceTrace headless = race_four();

    fresh_world();
    startup_install_hooks();
    startup_apply_run_options();
    installed = true;
    ASSERT_TRUE(race_hooks.bike_look_create);  // the program's hooks are in
    const RaceTrace game = race_four();

    // The spray ran in both: dirt was in the air.
    EXPECT_GT(headless.most_clods, 10);
    EXPECT_EQ(game.most_clods, headless.most_clods);
    ASSERT_EQ(game.ticks.size(), headless.ticks.size());
    ASSERT_GT(headless.ticks.size(), 1800u);
    size_t first_difference = headless.ticks.size();
    for (size_t i = 0; i < headless.ticks.size(); i++)
        if (game.ticks[i] != headless.ticks[i]) {
            first_difference = i;
            break;
        }
    EXPECT_EQ(first_difference, headless.ticks.size()) << "the races part after tick " << first_difference;
    EXPECT_EQ(game.next_random, headless.next_random);
}

}  // namespace

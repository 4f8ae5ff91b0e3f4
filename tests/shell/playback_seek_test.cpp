// Rewind and Skip pressed as a player presses them while the title demo of the built
// game data plays on the default track: SDL key events through the window's pump into
// the main loop's steps, with start-up's race side. Skip stops at the demo's last
// frame, and once playback has run past the end Rewind goes back from what is shown,
// press after press, to the states continuous playback showed at those ticks. Played
// from the archive and from a loose copy in the home folder.
#include "robots/stonebrook_env.h"

#include <SDL2/SDL.h>
#include <filesystem>
#include <string>
#include <vector>

#include "physics/snapshot.h"
#include "platform/sdl_events.h"
#include "race/demo.h"
#include "shell/loop_window_fixture.h"
#include "shell/startup.h"
#include "sound/engsnd.h"
#include "terrain/terrain.h"
#include "ui/menu.h"
#include "util/con.h"
#include "test_util.h"

namespace {

class PlaybackSeek : public StonebrookRobots {
protected:
    TaviWindow *w = nullptr;
    LoopState ls;
    LoopHooks hooks;
    RaceHooks saved_race{};
    TrackHooks saved_track{};
    TerrainHooks saved_terrain{};

    void SetUp() override
    {
        StonebrookRobots::SetUp();
        const char *d = getenv("DISPLAY");
        if (!d || !*d) SKARVO_SKIP_WITHOUT("no X display (run under xvfb-run -a)");
        saved_race = race_hooks;
        saved_track = track_hooks;
        saved_terrain = terrain_hooks;
        startup_install_hooks();
        startup_apply_run_options();
        demo_reset_for_test();
        w = tavi_gl_window_open("playback seek", 64, 48, 24, 0, 16, 0, 0);
        ASSERT_TRUE(w);
        control_resolve_bindings(w);
        loop_init(&ls);
        ls.window = w;
        ls.view = VIEW_CHASE;
        hooks = startup_loop_hooks(&ls);
    }
    void TearDown() override
    {
        demo_reset_for_test();
        if (w) {
            control_close_binding_axes();
            tavi_gl_window_close(w);
        }
        StonebrookRobots::TearDown();
        race_hooks = saved_race;
        track_hooks = saved_track;
        terrain_hooks = saved_terrain;
        menu_free_variants();
        engsnd_shutdown();
    }
    // The demo played on a fresh race: every slot left to the recording, as the
    // playback menu's "watch" lineup does.
    void play()
    {
        fresh_world();
        lineup.assign(MAX_RIDERS, LINEUP_EMPTY);
        race_start(lineup.data(), 1, 0, 0, 10, SKILL_NOVICE);
    }
    // One press and release of a key through SDL's queue, the window's pump and one
    // step of the loop, paused so that only the key acts.
    void press(SDL_Scancode sc)
    {
        for (bool down : { true, false }) {
            sdl_push_key(sc, down);
            if (HasFatalFailure()) return;
        }
        ASSERT_EQ(loop_run_pumped(&ls, w, &hooks, 1, 1), 1);
    }
    // `ticks` steps of the loop with the race running and no key pressed.
    void run(int32_t ticks) { ASSERT_EQ(loop_run_pumped(&ls, w, &hooks, 0, ticks), ticks); }
    // The packed states of the playback riders (slot order).
    static std::string shown()
    {
        std::string out;
        for (int32_t s = 0; s < MAX_RIDERS; s++)
            if (race.bikes[s]) {
                uint8_t st[RIDER_STATE_SIZE];
                bike_pack_state(race.bikes[s], st);
                out.append((const char *)st, sizeof st);
            }
        return out;
    }
};

TEST_F(PlaybackSeek, SkipStopsAtTheLastFrameAndRewindGoesBackFromIt)
{
    const std::string bytes = slurp("@demos/title.skdemo");
    demo_play_name = "@demos/title.skdemo";
    play();
    ASSERT_TRUE(demo_play_file);
    ASSERT_GT(demo_rider_count, 0);
    const int32_t frame = demo_rider_count * RIDER_STATE_SIZE;
    const int32_t last = (int32_t)((bytes.size() - (size_t)demo_frames_offset) / (size_t)frame) - 1;
    ASSERT_GT(last, 10 * 128);

    // What continuous playback shows at every tick, and then past the end.
    std::vector<std::string> continuous;
    continuous.push_back(shown());
    while (race.tick < last) {
        race_tick();
        continuous.push_back(shown());
    }
    ASSERT_EQ(continuous.size(), (size_t)last + 1);

    static const char *const sources[] = { "archive", "loose" };
    for (const char *source : sources) {
        SCOPED_TRACE(source);
        if (std::string(source) == "loose") {
            std::filesystem::create_directories(home + "demos");
            ASSERT_TRUE(write_file(home + "demos/title.skdemo", bytes));
        }
        demo_play_name = "@demos/title.skdemo";
        play();
        ASSERT_TRUE(demo_play_file);

        // Skip, a second a press, into the end (from a tick that is not a whole number
        // of seconds before it): the last frame, where it stays.
        run(37);
        const int32_t presses = last / 128 + 3;
        for (int32_t i = 0; i < presses; i++) press(SDL_SCANCODE_SLASH);
        EXPECT_EQ(race.tick, last);
        EXPECT_TRUE(shown() == continuous[(size_t)last]);

        // Playback runs on past the end, the riders standing still; Rewind goes back a
        // second from the frame shown, and on every further press.
        run(300);
        EXPECT_EQ(race.tick, last + 300);
        EXPECT_TRUE(shown() == continuous[(size_t)last]);
        press(SDL_SCANCODE_BACKSLASH);
        EXPECT_EQ(race.tick, last - 128);
        EXPECT_TRUE(shown() == continuous[(size_t)last - 128]);
        for (int i = 0; i < 3; i++) press(SDL_SCANCODE_BACKSLASH);
        EXPECT_EQ(race.tick, last - 512);
        EXPECT_TRUE(shown() == continuous[(size_t)last - 512]);
        // Seventy more: as far back as the demo goes.
        for (int i = 0; i < 70; i++) press(SDL_SCANCODE_BACKSLASH);
        const int32_t back = last - 74 * 128 > 0 ? last - 74 * 128 : 0;
        EXPECT_EQ(race.tick, back);
        EXPECT_TRUE(shown() == continuous[(size_t)back]);
        // And it plays on from there.
        run(128);
        EXPECT_EQ(race.tick, back + 128);
        EXPECT_TRUE(shown() == continuous[(size_t)back + 128]);
    }
}

}  // namespace

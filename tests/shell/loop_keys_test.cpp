// The race keys of the main loop pressed as a player presses them: SDL key events
// through the window's event pump into the loop's steps, with start-up's race side.
// Previous / Next Bike move the viewed rider along the running order; Screenshot
// saves the next finished frame, and a screenshot that cannot be written keeps its
// number.
#include "data/image.h"
#include "data/vfs_test_env.h"
#include "platform/sdl_events.h"
#include "platform/tavi_event.h"
#include "platform/tavi_window.h"
#include "race/race.h"
#include "race/race_standings.h"
#include "render/render.h"
#include "settings/settings.h"
#include "shell/control.h"
#include "shell/loop.h"
#include "shell/loop_window_fixture.h"
#include "shell/startup.h"
#include "physics/bike.h"
#include "ui/menu.h"
#include "terrain/track.h"
#include "test_util.h"
#include "util/con.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

namespace {

class LoopKeys : public VfsEnv {
protected:
    TaviWindow *w = nullptr;
    LoopState ls;
    LoopHooks hooks;

    void SetUp() override
    {
        VfsEnv::SetUp();
        const char *d = getenv("DISPLAY");
        if (!d || !*d) SKARVO_SKIP_WITHOUT("no X display (run under xvfb-run -a)");
        w = tavi_gl_window_open("loop keys", 64, 48, 24, 0, 16, 0, 0);
        ASSERT_TRUE(w);
        control_resolve_bindings(w);
        loop_init(&ls);
        ls.window = w;
        hooks = startup_loop_hooks(&ls);
        track_dir = "keys";
        for (int32_t s = 0; s < MAX_RIDERS; s++) race.kinds[s] = RIDER_EXTERNAL;
        render_screenshot_reset_for_test();
    }
    void TearDown() override
    {
        track_dir = nullptr;
        race_order_count = 0;
        for (int32_t s = 0; s < MAX_RIDERS; s++) race.kinds[s] = RIDER_EXTERNAL;
        viewed_slot = 0;
        spy = 0;
        if (w) {
            control_close_binding_axes();
            tavi_gl_window_close(w);
        }
        VfsEnv::TearDown();
    }
    // One key press and release through SDL's queue, the window's pump and one step.
    void press(SDL_Scancode sc)
    {
        for (bool down : { true, false }) {
            sdl_push_key(sc, down);
            if (HasFatalFailure()) return;
        }
        ls.view = VIEW_FIRST_PERSON;
        ASSERT_EQ(loop_run_pumped(&ls, w, &hooks, 1, 1), 1);
    }
    void order(std::initializer_list<int32_t> slots, RiderKind kind)
    {
        race_order_count = 0;
        for (int32_t s : slots) {
            race.kinds[s] = kind;
            race_order[race_order_count] = Standing{ s, 10 - race_order_count, 0 };
            race_order_count++;
        }
    }
};

TEST_F(LoopKeys, PreviousAndNextBikeWalkTheRunningOrderAndStopAtItsEnds)
{
    order({ 7, 3, 12 }, RIDER_ROBOT);
    viewed_slot = 3;
    press(SDL_SCANCODE_RIGHTBRACKET);  // Next Bike: "]"
    EXPECT_EQ(viewed_slot, 12);
    press(SDL_SCANCODE_RIGHTBRACKET);  // the last position stays
    EXPECT_EQ(viewed_slot, 12);
    press(SDL_SCANCODE_LEFTBRACKET);  // Previous Bike: "["
    press(SDL_SCANCODE_LEFTBRACKET);
    EXPECT_EQ(viewed_slot, 7);
    press(SDL_SCANCODE_LEFTBRACKET);  // the first stays
    EXPECT_EQ(viewed_slot, 7);

    // A viewed slot outside the order counts as past its end.
    viewed_slot = 50;
    press(SDL_SCANCODE_LEFTBRACKET);
    EXPECT_EQ(viewed_slot, 12);

    // The local player's own view moves only in spy mode.
    race.kinds[3] = RIDER_LOCAL;
    viewed_slot = 3;
    press(SDL_SCANCODE_RIGHTBRACKET);
    EXPECT_EQ(viewed_slot, 3);
    spy = 1;
    press(SDL_SCANCODE_RIGHTBRACKET);
    EXPECT_EQ(viewed_slot, 12);

    // An empty running order changes nothing.
    race_order_count = 0;
    press(SDL_SCANCODE_LEFTBRACKET);
    EXPECT_EQ(viewed_slot, 12);
}

// Keys queued through SDL, pumped, then one step whose instant follows them all.
void keys_then_step(LoopState *ls, TaviWindow *w, const LoopHooks *hooks,
                    std::initializer_list<std::pair<SDL_Scancode, bool>> keys)
{
    for (const auto &k : keys) {
        sdl_push_key(k.first, k.second);
        if (::testing::Test::HasFatalFailure()) return;
    }
    ASSERT_EQ(loop_run_pumped(ls, w, hooks, 1, 1), 1);
}

TEST_F(LoopKeys, AGearOrSitDabTapOverBeforeTheStepCountsOnceInThatStep)
{
    // The loop's control map is in place now: its rows get their key codes.
    control_resolve_bindings(w);
    control_lookup_menu_keys(w);
    auto owned = std::make_unique<Bike>();
    Bike &bike = *owned;
    bike.def = *bike_def_find("tcf450(2011)");  // five speeds
    race.kinds[0] = RIDER_LOCAL;
    race.bikes[0] = &bike;
    viewed_slot = 0;
    ls.view = VIEW_FIRST_PERSON;
    const SDL_Scancode up = SDL_SCANCODE_UP, down = SDL_SCANCODE_DOWN, dab = SDL_SCANCODE_RCTRL;

    // Three back-to-back Up taps, each pressed and released before its step.
    for (int gear = 1; gear <= 3; gear++) {
        keys_then_step(&ls, w, &hooks, { { up, true }, { up, false } });
        EXPECT_EQ(bike.gear, gear);
    }
    // A double tap of Down within one step drops two gears.
    keys_then_step(&ls, w, &hooks, { { down, true }, { down, false }, { down, true }, { down, false } });
    EXPECT_EQ(bike.gear, 1);
    // A held key shifts once, its repeated presses and the steps it is held over
    // included; the release before the next press re-arms it.
    keys_then_step(&ls, w, &hooks, { { up, true }, { up, true } });
    keys_then_step(&ls, w, &hooks, { { up, true } });
    EXPECT_EQ(bike.gear, 2);
    keys_then_step(&ls, w, &hooks, { { up, false }, { up, true } });
    EXPECT_EQ(bike.gear, 3);
    keys_then_step(&ls, w, &hooks, { { up, false } });
    EXPECT_EQ(bike.gear, 3);

    // Down in a menu, which Esc closes within the same step, does not shift.
    menu_open(SCREEN_MAIN);
    keys_then_step(
        &ls, w, &hooks,
        { { down, true }, { down, false }, { down, true }, { down, false }, { SDL_SCANCODE_ESCAPE, true } });
    EXPECT_EQ(menu_screen, SCREEN_NONE);
    EXPECT_EQ(bike.gear, 3);

    // Sticky Sit/Dab: each tap toggles once, and the state holds between taps.
    setting_sticky_dab.index = 1;
    keys_then_step(&ls, w, &hooks, { { dab, true }, { dab, false } });
    EXPECT_EQ(bike.sit_dab, 1.0f);
    keys_then_step(&ls, w, &hooks, {});
    EXPECT_EQ(bike.sit_dab, 1.0f);
    keys_then_step(&ls, w, &hooks, { { dab, true }, { dab, false } });
    EXPECT_EQ(bike.sit_dab, 0.0f);
    keys_then_step(&ls, w, &hooks, { { dab, true }, { dab, false }, { dab, true }, { dab, false } });
    EXPECT_EQ(bike.sit_dab, 0.0f);  // two toggles
    keys_then_step(&ls, w, &hooks, { { SDL_SCANCODE_ESCAPE, false } });

    race.bikes[0] = nullptr;
    setting_sticky_dab.index = 0;
}

// The colour the next pass's view is cleared to.
float s_clear[3];

TEST_F(LoopKeys, ScreenshotSavesTheNextFinishedFrameAndARefusedNameGoesOnToTheNextNumber)
{
    // Whole passes of the loop, each view one plain colour; nothing of the race side.
    hooks.draw_view = [](void *, int32_t, int32_t width, int32_t height) {
        render_width = width;
        render_height = height;
        glClearColor(s_clear[0], s_clear[1], s_clear[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    hooks.draw_hud = nullptr;
    hooks.race_step = nullptr;
    hooks.net_step = nullptr;
    hooks.frame_work = nullptr;
    LoopEventSource events = loop_window_events(w);
    ls.last_time = loop_now();
    // Screenshot pressed: the pass that takes the key has swapped its green frame
    // already; the next pass's red frame is the one saved, read before its swap.
    auto shoot = [&] {
        sdl_push_key(SDL_SCANCODE_S, true);
        sdl_push_key(SDL_SCANCODE_S, false);
        static const float green_then_red[2][3] = { { 0, 1, 0 }, { 1, 0, 0 } };
        for (const auto &c : green_then_red) {
            memcpy(s_clear, c, sizeof s_clear);
            ASSERT_EQ(loop_pass(&ls, &events, &hooks), 1);
        }
    };

    // A folder in the way of "screenshot001.png" in the home: that number is passed
    // over and the frame saved as the next, the folder left as it was; nothing is
    // written into the data folder.
    std::filesystem::create_directories(home + "screenshot001.png/x");
    shoot();
    EXPECT_NE(read_file(log).find("Saved \"screenshot002.png\""), std::string::npos) << read_file(log);
    EXPECT_EQ(render_next_screenshot_number(), 3);
    EXPECT_TRUE(std::filesystem::is_directory(home + "screenshot001.png/x"));
    EXPECT_FALSE(std::filesystem::exists(data + "/screenshot002.png"));

    // A full disk (the file-size limit: past the PNG's header every write fails, the
    // log's too, so the message ring is read): no cut file is left behind to take the
    // number or the space, and the number is kept.
    {
        FileSizeLimit full(50);
        ASSERT_TRUE(full.set);
        shoot();
    }
    EXPECT_STREQ(con_line(0), "Can't save \"screenshot003.png\"");
    for (const std::string &folder : { home, data + "/" }) {
        EXPECT_FALSE(std::filesystem::exists(folder + "screenshot003.png")) << folder;
        EXPECT_EQ(temporaries_in(folder), 0) << folder;
    }
    EXPECT_EQ(render_next_screenshot_number(), 3);

    shoot();
    EXPECT_NE(read_file(log).find("Saved \"screenshot003.png\""), std::string::npos) << read_file(log);
    EXPECT_EQ(render_next_screenshot_number(), 4);
    uint8_t *pixels = nullptr;
    int32_t pw = 0, ph = 0, bpp = 0;
    ASSERT_EQ(img_read_png("@screenshot003.png", &pixels, &pw, &ph, &bpp, nullptr), 1);
    EXPECT_EQ(bpp, 3);
    EXPECT_EQ(pw, render_width);
    EXPECT_EQ(ph, render_height);
    for (size_t i : { (size_t)0, ((size_t)ph / 2 * pw + pw / 2) * 3 }) {
        EXPECT_EQ(pixels[i], 255);
        EXPECT_EQ(pixels[i + 1], 0);
        EXPECT_EQ(pixels[i + 2], 0);
    }
    free(pixels);

    // Files another game on the same home saved after the list was made, under the
    // numbers this one goes on with: each is left as it was, and the frame takes the
    // first free number after them.
    ASSERT_TRUE(write_file(home + "screenshot004.png", "the other game's"));
    ASSERT_TRUE(write_file(home + "screenshot005.png", "the other game's too"));
    shoot();
    EXPECT_EQ(read_file(home + "screenshot004.png"), "the other game's");
    EXPECT_EQ(read_file(home + "screenshot005.png"), "the other game's too");
    EXPECT_NE(read_file(log).find("Saved \"screenshot006.png\""), std::string::npos) << read_file(log);
    EXPECT_EQ(read_file(home + "screenshot006.png").substr(1, 3), "PNG");
    EXPECT_EQ(render_next_screenshot_number(), 7);

    // Not in the editor view.
    ls.view = VIEW_EDITOR;
    loop_handle_event(&ls, &hooks, binding_screenshot.key_code, 1);
    ASSERT_EQ(loop_pass(&ls, &events, &hooks), 1);
    EXPECT_EQ(render_next_screenshot_number(), 7);
}

}  // namespace

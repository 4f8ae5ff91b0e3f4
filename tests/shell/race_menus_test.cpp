// The race menus as a player meets them: the program's start-up run in this process
// over the generated game data (the attract race of one robot on "stonebrook" behind
// the main menu), real loop passes over a real window under Xvfb, and synthetic SDL
// key events through the window's event pump. New Race -> Start puts the player on
// the chosen gate; Quit ends the loop and the shutdown writes "@config"; a points
// series event entered from its standings is recorded when it is left, and the
// standings read back after a restart. Frames are saved as PNG pictures under
// $SKARVO_SHOTS when that names a folder.
#include <SDL2/SDL.h>
#include <GL/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <time.h>
#include <vector>

#include "ui/ui_fixture.h"
#include "data/image.h"
#include "data/model.h"
#include "data/tex.h"
#include "platform/gpu.h"
#include "platform/tavi_core.h"
#include "platform/tavi_event.h"
#include "physics/bike.h"
#include "platform/tavi_input.h"
#include "platform/tavi_keys.h"
#include "platform/tavi_window.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_gates.h"
#include "race/series.h"
#include "robots/lines.h"
#include "settings/cfg.h"
#include "settings/cmdline.h"
#include "settings/settings.h"
#include "shell/control.h"
#include "shell/loop.h"
#include "shell/startup.h"
#include "terrain/gates.h"
#include "terrain/track.h"
#include "test_util.h"
#include "ui/hud.h"
#include "ui/menu.h"
#include "ui/menu_race.h"
#include "ui/menu_series.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "util/con.h"
#include "net/net.h"
#include "test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int WIN_W = 640, WIN_H = 480;

// A clock for passes at a locked frame rate that do not wait: where the real clock was
// when the lap began, moved on only by every wait the loop asks for instead of waiting
// it out. No real time enters it, so each pass is one whole frame on it whatever the
// machine's load, and the keys of a pass, pumped before it (so stamped no later than
// the end of the pass before), always reach its first tick: the lap is the same on
// every run.
int64_t waits_skipped_us;
int64_t virtual_base_us;
void clock_without_waits(int32_t *s, int32_t *us)
{
    const int64_t t = virtual_base_us + waits_skipped_us;
    *s = (int32_t)(t / 1000000);
    *us = (int32_t)(t % 1000000);
}
void skip_wait(int32_t ms) { waits_skipped_us += ms > 0 ? (int64_t)ms * 1000 : 1; }

class RaceMenus : public UiGlEnv {
protected:
    LoopState *ls = &loop_state;
    LoopEventSource events{};
    LoopHooks hooks{};
    bool running = false;

    void TearDown() override
    {
        if (running) shutdown();
        tavi_set_clock(nullptr);
        tavi_set_sleeper(nullptr);
        UiGlEnv::TearDown();
    }

    // The start-up of the program with "--track stonebrook", in main's order; or, given
    // a server address, with "--connect ADDRESS --track stonebrook", which forgets the
    // track: the title screen, no menu, and the first step contacts the server.
    void boot(const char *connect = nullptr)
    {
        settings_reset_for_test();
        cmdline_reset_for_test();
        menu_reset_for_test();
        loop_clear_quit_for_test();
        tavi_log_reset_for_test();
        vfs_reset_for_test();
        loop_init(ls);
        ASSERT_TRUE(vfs_startup());
        settings_clear_server_history();
        con_clear();
        settings_stability_preset((int)setting_stability.value);
        settings_apply_graphics_preset(PRESET_COMPATIBILITY);
        startup_install_hooks();
        menu_build_all_variants();
        cfg_read();
        settings_derive_run_options();
        command_line.track = "stonebrook";
        if (connect) {
            command_line.connect = connect;
            command_line.track = nullptr;
            net_client.server_address_text = connect;
        }
        startup_apply_run_options();
        ASSERT_GT(startup_build_track_list(), 0);
        startup_build_demo_list();
        series_load_all();
        menu_race_fill_lists(demo_paths, demo_names, demo_count);
        menu_rotate_lineup = command_line.rotate_lineup;
        startup_select_track("stonebrook");
        ls->window = tavi_gl_window_open("Skarvo", WIN_W, WIN_H, 24, 0, 16, 0, 0);
        ASSERT_TRUE(ls->window);
        gpu = &gpu_gl_driver;
        TaviFrame *frame = nullptr;
        for (int i = 0; i < 300 && !frame; i++) {
            frame = tavi_frame_begin(ls->window);
            if (!frame) SDL_Delay(10);
        }
        ASSERT_TRUE(frame);
        startup_first_frame_gl();
        text_init_fonts();
        // The program keeps its start-up textures for the run (generation 0); here each
        // start-up has a window of its own, so they are stamped with the generation the
        // first track load moves to, and the test's shutdown forgets them with the window.
        tex_generation = 1;
        title_texture = tex_load("!@title.ppm");
        menu_title_texture = title_texture;
        hud_textures = { tex_load("!@tach.png"), tex_load("!@shifter.png"), tex_load("!@pitboard.png") };
        tex_generation = 0;
        ASSERT_TRUE(tavi_frame_end(ls->window));
        ls->cursor_x = tavi_axis_open(ls->window, "cursor-x");
        ls->cursor_y = tavi_axis_open(ls->window, "cursor-y");
        control_resolve_bindings(ls->window);
        control_lookup_menu_keys(ls->window);
        startup_scratch_create();
        startup_physics_create();
        running = true;
        ASSERT_EQ(race_start_from_command_line(), connect ? 0 : 1);
        ls->view = VIEW_FIRST_PERSON;
        menu_open(connect ? SCREEN_NONE : SCREEN_MAIN);
        ls->last_time = loop_now();
        events = loop_window_events(ls->window);
        hooks = startup_loop_hooks(ls);
    }
    void shutdown()
    {
        running = false;
        startup_shutdown(ls);
        // The textures died with the window: the cache forgets them (no GL calls), so
        // the next start-up loads them again in its own context.
        const GpuDriver *saved = gpu;
        gpu = &gpu_null_driver;
        tex_generation = model_generation = 0xfffffff0u;
        tex_collect_garbage();
        model_collect_garbage();
        tex_generation = model_generation = 0;
        gpu = saved;
        text_font_free(&text_font);
        text_font_free(&text_numbers_font);
        text_font_free(&text_numbers_condensed_font);
        tex_hooks.plate_digits = nullptr;
        menu_free_variants();
        menu_reset_for_test();
    }

    static void tap(SDL_Scancode sc, int times = 1)
    {
        for (int i = 0; i < times; i++) UiGlEnv::tap(sc);
    }
    // One pass of the loop; 0 once the loop must end.
    int pass() { return loop_pass(ls, &events, &hooks); }
    // The passes from here on run on clock_without_waits, which starts at the real time.
    static void use_test_clock()
    {
        waits_skipped_us = 0;
        int32_t s0, us0;
        tavi_time_now(&s0, &us0);
        virtual_base_us = (int64_t)s0 * 1000000 + us0;
        tavi_set_clock(clock_without_waits);
        tavi_set_sleeper(skip_wait);
    }
    // The test clock's time in seconds.
    static double test_clock() { return (double)(virtual_base_us + waits_skipped_us) * 1e-6; }
    // Passes until the keys queued so far have been handled.
    void settle(int passes = 2)
    {
        for (int i = 0; i < passes; i++) ASSERT_EQ(pass(), 1);
    }
    // The frame drawn once more after a pass, read from the back buffer before it is
    // swapped: RGB rows from the bottom up.
    std::vector<uint8_t> frame_pixels()
    {
        std::vector<uint8_t> rgb((size_t)WIN_W * WIN_H * 3);
        EXPECT_EQ(pass(), 1);
        TaviFrame *f = tavi_frame_begin(ls->window);
        EXPECT_TRUE(f);
        if (!f) return rgb;
        hooks.draw_view(hooks.context, ls->view, WIN_W, WIN_H);
        if (hooks.draw_hud && ls->show_hud && menu_screen == SCREEN_NONE)
            hooks.draw_hud(hooks.context, ls->view);
        if (menu_screen != SCREEN_NONE) menu_draw_current();
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, WIN_W, WIN_H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        tavi_frame_end(ls->window);
        return rgb;
    }
    // The frame the last pass drew, saved under $SKARVO_SHOTS.
    void shot(const char *name)
    {
        const char *dir = getenv("SKARVO_SHOTS");
        if (!dir || !*dir) return;
        const std::vector<uint8_t> rgb = frame_pixels();
        EXPECT_EQ(img_write_png_rgb((std::string(dir) + "/" + name).c_str(), rgb.data(), WIN_W, WIN_H), 1);
    }
    // The window as the loop draws it (view, HUD when asked for, menu), rows bottom first.
    std::vector<uint8_t> drawn(bool hud)
    {
        std::vector<uint8_t> rgb((size_t)WIN_W * WIN_H * 3);
        TaviFrame *f = tavi_frame_begin(ls->window);
        EXPECT_TRUE(f);
        if (!f) return rgb;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        hooks.draw_view(hooks.context, ls->view, WIN_W, WIN_H);
        if (hud) hooks.draw_hud(hooks.context, ls->view);
        if (menu_screen != SCREEN_NONE) menu_draw_current();
        glFinish();
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, WIN_W, WIN_H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        tavi_frame_end(ls->window);
        return rgb;
    }
    // Pixels that the HUD changes in the current screen: drawn without, with and again
    // without it, counted only where the two frames without it agree.
    int hud_pixels_showing()
    {
        const std::vector<uint8_t> a = drawn(false), b = drawn(true), c = drawn(false);
        int n = 0;
        for (size_t i = 0; i < a.size(); i += 3) {
            if (memcmp(&a[i], &c[i], 3) != 0) continue;
            for (int k = 0; k < 3; k++)
                if (std::abs((int)a[i + k] - (int)b[i + k]) > 8) {
                    n++;
                    break;
                }
        }
        return n;
    }
    // A race the player recorded in an earlier run, "demos/default.skdemo" in the home
    // folder (a copy of the title demo): the first row of Playback Race.
    void earlier_recording()
    {
        const std::string title = slurp("@demos/title.skdemo");
        ASSERT_GT(title.size(), 1000u);
        put(home, "demos/default.skdemo", title);
    }
    // Main menu -> Quit -> any key: the loop ends; then the shutdown.
    void quit_from_main()
    {
        ASSERT_EQ(menu_screen, SCREEN_MAIN);
        // Quit and a second key in the same frame: the second key is not the exit key.
        tap(SDL_SCANCODE_DOWN, 8);
        tap(SDL_SCANCODE_RETURN);
        tap(SDL_SCANCODE_SPACE);
        settle();
        ASSERT_EQ(menu_screen, SCREEN_EXIT);
        EXPECT_EQ(quit_requested, 0);
        shot("exit.png");
        tap(SDL_SCANCODE_SPACE);
        int r = 1;
        for (int i = 0; i < 10 && r; i++) r = pass();
        ASSERT_EQ(r, 0);
        EXPECT_EQ(quit_requested, 1);
        shutdown();
    }
    // Main menu -> Points Series -> the weekend series' standings.
    void open_weekend_standings(const char *list_shot = nullptr)
    {
        ASSERT_EQ(menu_screen, SCREEN_MAIN);
        tap(SDL_SCANCODE_DOWN, 2);
        tap(SDL_SCANCODE_RETURN);
        settle();
        ASSERT_EQ(menu_screen, SCREEN_SERIES_LIST);
        ASSERT_EQ(series_count, 2);
        if (list_shot) shot(list_shot);
        // Rows in file-name order: championship, weekend; Prev Page is hidden.
        tap(SDL_SCANCODE_DOWN, 2);
        tap(SDL_SCANCODE_RETURN);
        settle();
        ASSERT_EQ(menu_screen, SCREEN_SERIES_STANDINGS);
        ASSERT_EQ(series_shown, 1);
        ASSERT_STREQ(series_list[1].name, "Stonebrook Weekend");
    }
    // Main menu -> Multiplayer -> the Server field: its text cleared, NAME typed; then up
    // to Connect.
    void server_typed_up_to_connect(const std::string &name)
    {
        tap(SDL_SCANCODE_DOWN, 4);
        tap(SDL_SCANCODE_RETURN);
        settle();
        ASSERT_EQ(menu_screen, SCREEN_MULTIPLAYER);
        tap(SDL_SCANCODE_DOWN, 3);
        tap(SDL_SCANCODE_RIGHT, 20);
        tap(SDL_SCANCODE_BACKSPACE, 20);
        type(name.c_str());
        tap(SDL_SCANCODE_UP, 2);
        settle();
        ASSERT_EQ(std::string(setting_server_name.buffer), name);
        ASSERT_EQ(menu_selected, 1);
    }
};

TEST_F(RaceMenus, NewRaceStartPutsThePlayerOnTheChosenGateAndQuitWritesTheConfig)
{
    boot();
    settle();
    EXPECT_EQ(race.kinds[0], RIDER_ROBOT);  // the attract race
    shot("main.png");
    // The setup items open their screens; Esc closes them.
    const int32_t setups[4][2] = {
        { 4, SCREEN_MULTIPLAYER }, { 5, SCREEN_BIKE_SETUP }, { 6, SCREEN_GRAPHICS }, { 7, SCREEN_CONTROLS }
    };
    for (const auto &item : setups) {
        tap(SDL_SCANCODE_DOWN, item[0]);
        tap(SDL_SCANCODE_RETURN);
        settle();
        EXPECT_EQ(menu_screen, item[1]);
        tap(SDL_SCANCODE_ESCAPE);
        settle();
        tap(SDL_SCANCODE_ESCAPE);
        settle();
        ASSERT_EQ(menu_screen, SCREEN_MAIN);
    }
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_NEW_RACE);
    // Gate 3 (item 9) from Empty to Human, Gate 20 from Human to Empty, then Start.
    tap(SDL_SCANCODE_DOWN, 9);
    tap(SDL_SCANCODE_RIGHT);
    tap(SDL_SCANCODE_DOWN, 17);
    tap(SDL_SCANCODE_LEFT);
    settle();
    EXPECT_EQ(setting_slots[2].index, SLOT_HUMAN);
    EXPECT_EQ(setting_slots[19].index, SLOT_EMPTY);
    shot("new_race.png");
    tap(SDL_SCANCODE_UP, 25);
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_NONE);
    ASSERT_STREQ(track_dir, "stonebrook");
    EXPECT_EQ(viewed_slot, 2);
    EXPECT_EQ(race.kinds[2], RIDER_LOCAL);
    int robots = 0, riders = 0;
    for (int s = 0; s < MAX_RIDERS; s++) {
        riders += race.bikes[s] != nullptr;
        robots += race.bikes[s] && race.kinds[s] == RIDER_ROBOT;
    }
    EXPECT_EQ(riders, 6);  // the player and gates 18, 19, 21-23
    EXPECT_EQ(robots, 5);
    EXPECT_TRUE(race.bikes[17] && race.bikes[22]);
    EXPECT_EQ(race.time_limit, 0);
    EXPECT_EQ(race.laps, 5);
    shot("race.png");

    tap(SDL_SCANCODE_ESCAPE);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_MAIN);
    std::filesystem::remove(home + "config");
    quit_from_main();
    ASSERT_TRUE(std::filesystem::exists(home + "config"));
    // The gate choices went out with it.
    EXPECT_NE(read_file(home + "config").find("slot02"), std::string::npos);
}

// The setup screens over a race: the pitboard, tachometer, lean arc and map stay
// under them, so nothing of the HUD shows through their rows.
TEST_F(RaceMenus, SetupScreensOverARaceShowNothingOfTheHud)
{
    boot();
    settle();
    ASSERT_TRUE(race.bikes[viewed_slot]);
    ASSERT_EQ(menu_screen, SCREEN_MAIN);
    con_clear();  // no message lines: only the HUD could differ
    // Without a menu the HUD is there to be seen.
    menu_open(SCREEN_NONE);
    EXPECT_GT(hud_pixels_showing(), 1000);
    menu_open(SCREEN_MAIN);
    settle();
    // Main menu item 5 Bike Setup, its item 1 Suspension and Gearing; item 7 Customize
    // Controls.
    tap(SDL_SCANCODE_DOWN, 5);
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_BIKE_SETUP);
    EXPECT_EQ(hud_pixels_showing(), 0) << "Bike Setup";
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_SUSPENSION);
    EXPECT_EQ(hud_pixels_showing(), 0) << "Suspension and Gearing";
    tap(SDL_SCANCODE_ESCAPE);
    settle();
    tap(SDL_SCANCODE_ESCAPE);
    settle();
    tap(SDL_SCANCODE_DOWN, 7);
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_CONTROLS);
    EXPECT_EQ(hud_pixels_showing(), 0) << "Customize Controls";
    shot("controls_over_race.png");
}

// Message lines printed while a menu is open (a chat line, "Disconnected") stay in
// view, but only the newest three, right-aligned above the screen's first row and
// clear of its caption.
TEST_F(RaceMenus, MessagesOverAMenuStayAboveItsRows)
{
    boot();
    tap(SDL_SCANCODE_DOWN, 3);
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_TIME_TRIAL);
    con_clear();
    for (const char *line : { "one\n", "two\n", "three\n", "four\n", "five is the newest line\n" })
        con_print(line);
    ASSERT_GE(message_log.visible_count, 3);
    const std::vector<uint8_t> a = drawn(false), b = drawn(true), c = drawn(false);
    int x0 = WIN_W, y0 = WIN_H, x1 = -1, y1 = -1, n = 0;
    for (int y = 0; y < WIN_H; y++)
        for (int x = 0; x < WIN_W; x++) {
            const size_t i = ((size_t)(WIN_H - 1 - y) * WIN_W + x) * 3;
            if (memcmp(&a[i], &c[i], 3) != 0 || memcmp(&a[i], &b[i], 3) == 0) continue;
            n++;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    EXPECT_GT(n, 50) << x0 << "," << y0 << " " << x1 << "," << y1 << " visible " << message_log.visible_count;
    // The screen's rows start two lines of 32 down (30 pixels at 480); the caption box is
    // 15 lines of 32 wide at the left.
    EXPECT_LT(y1, 30) << "messages reach down to " << y1;
    EXPECT_GT(x0, 15 * WIN_H / 32 + 4) << "messages reach left to " << x0;
    EXPECT_GE(x1, WIN_W - 12);  // right-aligned
    shot("messages_over_time_trial.png");
}

// A key bound on Customize Controls is named as the defaults are, in lower case, and
// the name finds the key again (as the config file's reader will).
TEST_F(RaceMenus, AKeyBoundOnCustomizeControlsIsNamedLikeTheDefaults)
{
    boot();
    tap(SDL_SCANCODE_DOWN, 7);
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_CONTROLS);
    EXPECT_STREQ(binding_throttle.key_name, "x");
    tap(SDL_SCANCODE_DOWN);  // Throttle
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(capture_binding, &binding_throttle);
    const struct {
        SDL_Scancode key;
        const char *name;
    } keys[] = {
        { SDL_SCANCODE_G, "g" },
        { SDL_SCANCODE_RCTRL, "right ctrl" },
        { SDL_SCANCODE_SPACE, "space" },
    };
    for (const auto &k : keys) {
        if (!capture_binding) {
            tap(SDL_SCANCODE_RETURN);
            settle();
        }
        ASSERT_EQ(capture_binding, &binding_throttle);
        tap(k.key);
        settle();
        EXPECT_EQ(capture_binding, nullptr);
        ASSERT_TRUE(binding_throttle.key_name);
        EXPECT_STREQ(binding_throttle.key_name, k.name);
        int32_t code = 0;
        EXPECT_TRUE(tavi_key_code(ls->window, &code, binding_throttle.key_name));
        EXPECT_EQ(code, binding_throttle.key_code) << k.name;
    }
}

// New Race: none of its rows lies on another, borders included.
TEST_F(RaceMenus, NewRaceRowsDoNotOverlap)
{
    boot();
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_NEW_RACE);
    drawn(false);
    std::vector<std::pair<std::string, UiRect>> rows = {
        { "Track", setting_track.rect },       { "Record Demo", setting_record.rect },
        { "Robot Skill", setting_skill.rect }, { "Minutes", setting_minutes.rect },
        { "Laps", setting_laps.rect },
    };
    for (int g = 0; g < GATE_SLOTS; g++) rows.push_back({ setting_slots[g].label, setting_slots[g].rect });
    // A row's box reaches an eighth of a line beyond its rectangle on every side.
    auto grown = [](const UiRect &r) {
        const int b = (r.y1 - r.y0 + 7) / 8;
        return UiRect{ r.x0 - b, r.y0 - b, r.x1 + b, r.y1 + b };
    };
    for (size_t i = 0; i < rows.size(); i++) {
        const UiRect a = grown(rows[i].second);
        ASSERT_GT(rows[i].second.y1, rows[i].second.y0) << rows[i].first;
        EXPECT_TRUE(a.y1 <= WIN_H && a.y0 >= 0) << rows[i].first << " off the window";
        for (size_t j = i + 1; j < rows.size(); j++) {
            const UiRect b = grown(rows[j].second);
            const bool apart = a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
            EXPECT_TRUE(apart) << rows[i].first << " [" << a.x0 << "," << a.y0 << " " << a.x1 << "," << a.y1
                               << "] on " << rows[j].first << " [" << b.x0 << "," << b.y0 << " " << b.x1
                               << "," << b.y1 << "]";
        }
    }
    shot("new_race.png");
}

TEST_F(RaceMenus, EveryGateEmptyStartsARaceAndRotationMovesTheLineupOn)
{
    boot();
    for (int g = 0; g < GATE_SLOTS; g++) setting_slots[g].index = SLOT_EMPTY;
    tap(SDL_SCANCODE_RETURN);
    settle();
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RETURN);
    settle(4);
    ASSERT_EQ(menu_screen, SCREEN_NONE);
    // An empty lineup still shows one robot (race start's rule); the race runs on.
    int riders = 0;
    for (int s = 0; s < MAX_RIDERS; s++) riders += race.bikes[s] != nullptr;
    EXPECT_EQ(riders, 1);
    EXPECT_EQ(race.kinds[0], RIDER_ROBOT);
    const int32_t before = race.tick;
    settle(3);
    EXPECT_GT(race.tick, before);

    // --rotate-lineup 1: gate 1's rider on gate 2 after the start, gate 40's leaves.
    menu_rotate_lineup = 1;
    setting_slots[0].index = SLOT_HUMAN;
    setting_slots[39].index = SLOT_ROBOT;
    tap(SDL_SCANCODE_ESCAPE);
    settle();
    tap(SDL_SCANCODE_RETURN);
    settle();
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_NONE);
    EXPECT_EQ(race.kinds[0], RIDER_LOCAL);
    EXPECT_EQ(race.kinds[39], RIDER_ROBOT);
    EXPECT_EQ(setting_slots[0].index, SLOT_EMPTY);
    EXPECT_EQ(setting_slots[1].index, SLOT_HUMAN);
    for (int g = 2; g < GATE_SLOTS; g++) EXPECT_EQ(setting_slots[g].index, SLOT_EMPTY) << g;
}

TEST_F(RaceMenus, SeriesEventIsRecordedAndItsStandingsSurviveARestart)
{
    boot();
    open_weekend_standings("series_list.png");
    EXPECT_EQ(series_list[1].completed_events, 0);
    shot("series_standings_new.png");
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_NONE);
    EXPECT_EQ(series_in_progress, 1);
    EXPECT_EQ(series_event_in_progress, 0);
    // Robots 20, 21, 22 in slots 0..2, the player in slot 3, on the event's track.
    EXPECT_EQ(race.kinds[3], RIDER_LOCAL);
    for (int s = 0; s < 3; s++) {
        ASSERT_TRUE(race.bikes[s]);
        EXPECT_STREQ(bike_get_number(race.bikes[s]), std::to_string(20 + s).c_str());
    }
    EXPECT_STREQ(track_dir, "stonebrook");
    EXPECT_EQ(race.laps, 2);
    shot("series_race.png");

    // Entering again before the event is over does nothing.
    Bike *player = race.bikes[3];
    tap(SDL_SCANCODE_ESCAPE);
    settle();
    open_weekend_standings();
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RETURN);
    settle();
    EXPECT_EQ(menu_screen, SCREEN_SERIES_STANDINGS);
    EXPECT_EQ(race.bikes[3], player);
    EXPECT_EQ(series_in_progress, 1);

    // Leaving the program records the event from the running order: the player has
    // not finished and is last.
    tap(SDL_SCANCODE_ESCAPE);
    settle();
    tap(SDL_SCANCODE_ESCAPE);
    settle();
    quit_from_main();
    const std::string standings = read_file(home + "weekend.series_standings");
    ASSERT_EQ(standings.size(), 9u) << standings;
    EXPECT_EQ(standings.substr(6), "4 \n");

    // After a restart the standings are read back and shown.
    boot();
    open_weekend_standings();
    EXPECT_EQ(series_list[1].completed_events, 1);
    EXPECT_EQ(series_list[1].events[0].finish_position[3], 3);
    char line[1024];
    menu_series_headline(&series_list[1], line, sizeof line);
    EXPECT_STREQ(line, "Next Event: Round 1 Moto 2");
    shot("series_standings_after_restart.png");

    // The second event: the player (last) on the first gate of the table.
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_NONE);
    EXPECT_EQ(race.kinds[6], RIDER_LOCAL);
    EXPECT_EQ(series_event_in_progress, 1);
    tap(SDL_SCANCODE_ESCAPE);
    settle();
    quit_from_main();

    boot();
    open_weekend_standings();
    EXPECT_EQ(series_list[1].completed_events, 2);
    menu_series_headline(&series_list[1], line, sizeof line);
    EXPECT_STREQ(line, "Stonebrook Weekend Final Standings");
    shot("series_standings_final.png");
    // Every event done: Enter Next Event closes the menu and starts nothing.
    Bike *attract = race.bikes[0];
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RETURN);
    settle();
    EXPECT_EQ(menu_screen, SCREEN_NONE);
    EXPECT_EQ(race.bikes[0], attract);
    EXPECT_EQ(series_in_progress, -1);
}

TEST_F(RaceMenus, TimeTrialAndPlaybackStartFromTheirScreens)
{
    earlier_recording();
    boot();
    tap(SDL_SCANCODE_DOWN, 3);
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_TIME_TRIAL);
    shot("time_trial.png");
    // Track opens the chooser on the track list; Cancel comes back.
    tap(SDL_SCANCODE_DOWN, 2);
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_CHOOSER);
    EXPECT_STREQ(menu_chooser.title, "Choose Track");
    EXPECT_EQ(menu_chooser.target, &setting_track);
    shot("choose_track.png");
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_TIME_TRIAL);
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_NONE);
    EXPECT_EQ(time_trial, 1);
    EXPECT_EQ(race.kinds[0], RIDER_LOCAL);
    EXPECT_GE(race.tick, 38400);
    EXPECT_EQ(race.laps, 1000);
    shot("time_trial_race.png");

    // Playback Only: the riders of the player's earlier race, no player.
    tap(SDL_SCANCODE_ESCAPE);
    settle();
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_PLAYBACK);
    ASSERT_GE(demo_count, 1);
    shot("playback.png");
    tap(SDL_SCANCODE_DOWN, 3);
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_NONE);
    EXPECT_EQ(time_trial, 0);
    EXPECT_TRUE(demo_play_file != nullptr);
    int local = 0, external = 0;
    for (int s = 0; s < MAX_RIDERS; s++) {
        local += race.bikes[s] && race.kinds[s] == RIDER_LOCAL;
        external += race.bikes[s] && race.kinds[s] == RIDER_EXTERNAL;
    }
    EXPECT_EQ(local, 0);
    EXPECT_GT(external, 0);
    // The pitboard shows the viewed demo rider's number, which is not the player's own.
    ASSERT_TRUE(viewed_slot >= 0 && viewed_slot < MAX_RIDERS && race.bikes[viewed_slot]);
    EXPECT_STRNE(race.bikes[viewed_slot]->number, setting_number.buffer);
    for (int i = 0; i < demo_rider_count; i++)
        EXPECT_STRNE(demo_riders[i].number, setting_number.buffer) << i;
    shot("playback_race.png");

    // Race Against the player's race ("default") with Record Demo on: the player on
    // the first Human gate, and recording refused (it would overwrite the demo being
    // played).
    for (int g = 0; g < GATE_SLOTS; g++) setting_slots[g].index = g == 4 ? SLOT_HUMAN : SLOT_EMPTY;
    setting_record.index = 1;
    tap(SDL_SCANCODE_ESCAPE);
    settle();
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RETURN);
    settle();
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RIGHT);  // Race Against
    tap(SDL_SCANCODE_DOWN, 2);
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_NONE);
    EXPECT_EQ(setting_playback_mode.index, 1);
    EXPECT_EQ(race.kinds[4], RIDER_LOCAL);
    EXPECT_TRUE(demo_record_file == nullptr);
    bool told = false;
    for (int n = 0; n < 40 && !told; n++)
        told = strstr(con_line(n), "Can't record and play from same file - recording disabled") != nullptr;
    EXPECT_TRUE(told);
}

}  // namespace

namespace {

// Racing against the player's last race (the default demo) never records over it, and
// says so whether Record Demo is on or off.
TEST_F(RaceMenus, RaceAgainstTheDefaultDemoSaysItCannotRecordWhateverRecordDemoSays)
{
    earlier_recording();
    boot();
    for (int record : { 0, 1 }) {
        SCOPED_TRACE(record);
        setting_record.index = record;
        for (int g = 0; g < GATE_SLOTS; g++) setting_slots[g].index = SLOT_EMPTY;
        if (menu_screen == SCREEN_NONE) {
            tap(SDL_SCANCODE_ESCAPE);
            settle();
        }
        ASSERT_EQ(menu_screen, SCREEN_MAIN);
        con_clear();
        tap(SDL_SCANCODE_DOWN);
        tap(SDL_SCANCODE_RETURN);
        settle();
        ASSERT_EQ(menu_screen, SCREEN_PLAYBACK);
        tap(SDL_SCANCODE_DOWN);
        for (int k = 0; k < 2 && setting_playback_mode.index != 1; k++) {
            tap(SDL_SCANCODE_RIGHT);
            settle();
        }
        ASSERT_EQ(setting_playback_mode.index, 1);  // Race Against
        tap(SDL_SCANCODE_DOWN, 2);
        tap(SDL_SCANCODE_RETURN);
        settle();
        ASSERT_EQ(menu_screen, SCREEN_NONE);
        EXPECT_EQ(race.kinds[0], RIDER_LOCAL);  // gate 1: no Human gate
        EXPECT_TRUE(demo_record_file == nullptr);
        int told = 0;
        for (int n = 0; n < 40; n++)
            told += strstr(con_line(n), "Can't record and play from same file - recording disabled") !=
                    nullptr;
        EXPECT_EQ(told, 1);
    }
}

}  // namespace

// A recorded race keeps the title demo: after the player's first race with Record Demo
// on, Playback Race lists that race ("default", first, while it is still being
// recorded) and the shipped title demo ("title") beside it, and each row plays its
// own file; the player's file keeps its name and format.
TEST_F(RaceMenus, PlaybackListsTheTitleDemoBesideThePlayersRecordedRace)
{
    boot();
    for (int g = 0; g < GATE_SLOTS; g++) setting_slots[g].index = g == 0 ? SLOT_ROBOT : SLOT_EMPTY;
    setting_record.index = 1;
    tap(SDL_SCANCODE_RETURN);  // New Race
    settle();
    tap(SDL_SCANCODE_DOWN);  // Start
    tap(SDL_SCANCODE_RETURN);
    settle(4);
    ASSERT_EQ(menu_screen, SCREEN_NONE);
    ASSERT_TRUE(demo_record_file != nullptr);
    settle(20);
    auto open_playback = [&] {
        tap(SDL_SCANCODE_ESCAPE);
        settle();
        ASSERT_EQ(menu_screen, SCREEN_MAIN);
        tap(SDL_SCANCODE_DOWN);
        tap(SDL_SCANCODE_RETURN);
        settle();
        ASSERT_EQ(menu_screen, SCREEN_PLAYBACK);
    };
    // The rows: "default" (the race just ridden, one robot), then "title" (three riders).
    struct Row {
        int downs;
        int32_t riders;
    } rows[] = { { 3, 1 }, { 4, 3 } };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.downs);
        open_playback();
        if (row.downs == 3) shot("playback_after_a_recorded_race.png");
        tap(SDL_SCANCODE_DOWN, row.downs);
        tap(SDL_SCANCODE_RETURN);
        settle();
        ASSERT_EQ(menu_screen, SCREEN_NONE);
        ASSERT_TRUE(demo_play_file != nullptr);
        EXPECT_EQ(demo_rider_count, row.riders);
        EXPECT_STREQ(demo_track, "stonebrook");
    }
    const std::string recorded = read_file(home + "demos/default.skdemo");
    EXPECT_EQ(recorded.rfind("SK05 1 ", 0), 0u);
    EXPECT_EQ(recorded.find("stonebrook\n"), recorded.find('\n') + 1);
}

// A lap ridden by the player's own keys in a time trial: the default Left, Right,
// Throttle and Front Brake bindings pressed and released through the window's event
// pump, steering along a robot's line of the shipped riding lines (each normal-lap
// section's first line), as a player follows the course. The lap counts, and the
// pitboard's "Last" line, blank before, is drawn once the lap is done.
TEST_F(RaceMenus, ALapRiddenWithTheKeysAlongARobotLineShowsOnThePitboard)
{
    boot();
    // From here on the passes run on the test's clock, the menu's and the countdown's
    // too: the race reaches the lap in the same state on every run.
    use_test_clock();
    tap(SDL_SCANCODE_DOWN, 3);
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_TIME_TRIAL);
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RETURN);
    settle();
    ASSERT_EQ(menu_screen, SCREEN_NONE);
    ASSERT_EQ(time_trial, 1);
    Bike *b = race.bikes[0];
    ASSERT_TRUE(b);
    ASSERT_EQ(race.kinds[0], RIDER_LOCAL);
    // The line: each normal-lap section's first stored line, in lap order.
    std::vector<LineSample> line;
    for (int32_t s = timing_gates.first_lap_segments; s < lines_store.sections; s++)
        for (int32_t i = 0; i < LINE_SLOTS; i++) {
            const LineSlot *l = lines_slot(s, i);
            if (l->count <= 0) continue;
            line.insert(line.end(), l->samples, l->samples + l->count);
            break;
        }
    ASSERT_GT(line.size(), 100u);
    // The pitboard where its "Last" line is drawn (the board itself is the same in
    // every frame: only text changes it).
    auto last_line = [&]() {
        std::vector<uint8_t> rgb = frame_pixels(), out;
        for (int y = 45; y < 56; y++)
            for (int x = 32; x < 86; x++)
                for (int c = 0; c < 3; c++) out.push_back(rgb[((size_t)y * WIN_W + x) * 3 + c]);
        return out;
    };
    settle();
    const std::vector<uint8_t> before = last_line();
    EXPECT_EQ(lap_last_ticks, 0);

    ls->lock_fps = 8;  // 16 ticks a pass, however long a frame takes to draw
    // and however short: the lap takes as long as its passes run, not its race time.
    bool left = false, right = false, gas = false, brake = false;
    auto hold = [](SDL_Scancode sc, bool &held, bool want) {
        if (held != want) UiGlEnv::push_key(sc, want);
        held = want;
    };
    size_t at = 0;
    {
        const dReal *p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
        double best = 1e30;
        for (size_t k = 0; k < line.size(); k++) {
            const double d = std::hypot(line[k].x - p[0], line[k].z - p[2]);
            if (d < best) best = d, at = k;
        }
    }
    // The view is drawn in every eighth pass, once a second of the lap: the checks
    // read the pitboard before and after the lap, and drawing every pass of the lap in
    // software would take most of the test's time.
    LoopHooks undrawn = hooks;
    undrawn.draw_view = nullptr;
    const int32_t start = race.tick;
    for (int32_t passes = 0; race.tick - start < 300 * 128 && lap_last_ticks == 0; passes++) {
        Bike *bike = race.bikes[0];
        ASSERT_TRUE(bike);
        const dReal *p = dBodyGetPosition(bike->bodies[BIKE_FRAME]);
        const dReal *v = dBodyGetLinearVel(bike->bodies[BIKE_FRAME]);
        const dReal *R = dBodyGetRotation(bike->bodies[BIKE_FRAME]);
        // The nearest sample a little way on from the last one, so the lap is
        // followed in order (the line closes on itself at the lap line); the aim is
        // the first sample 20 ft or more ahead.
        const size_t n = line.size();
        double best = 1e30;
        size_t near = at;
        for (size_t k = at; k < at + 60; k++) {
            const double d = std::hypot(line[k % n].x - p[0], line[k % n].z - p[2]);
            if (d < best) best = d, near = k % n;
        }
        at = near;
        size_t aim = near + 1;
        while (aim < near + n / 4 && std::hypot(line[aim % n].x - p[0], line[aim % n].z - p[2]) < 20) aim++;
        const LineSample &t = line[aim % n];
        // The bike faces -z of its frame, its right is +x.
        const double dx = t.x - p[0], dz = t.z - p[2];
        const double angle = std::atan2(dx * R[0] + dz * R[8], -(dx * R[2] + dz * R[10]));
        const double speed = std::hypot(v[0], v[2]), want = std::fmax(20.0, std::fabs(line[near].speed));
        // A key player taps the steering: held for a share of every four passes that
        // grows with the angle to the aim, and not at walking pace.
        const double duty = std::fmin(4.0, std::fabs(angle) * 8.0);
        const bool steer = speed > 8 && passes % 4 < duty;
        hold(SDL_SCANCODE_LEFT, left, steer && angle < 0);
        hold(SDL_SCANCODE_RIGHT, right, steer && angle > 0);
        hold(SDL_SCANCODE_X, gas, speed < want);
        hold(SDL_SCANCODE_C, brake, speed > want + 6);
        tavi_pump_messages(ls->window);
        ASSERT_EQ(loop_pass(ls, &events, passes % 8 == 0 ? &hooks : &undrawn), 1);
    }
    for (SDL_Scancode sc : { SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_X, SDL_SCANCODE_C })
        UiGlEnv::push_key(sc, false);
    ls->lock_fps = 0;
    ASSERT_GT(lap_last_ticks, 0) << "no lap after " << (race.tick - start) * TICK_SECONDS << " s, at gate "
                                 << race_progress(race.bikes[0])->next_gate;
    // A whole lap of the course at riding pace: more than a minute.
    EXPECT_GT(lap_last_ticks * TICK_SECONDS, 60.0);
    settle();
    const std::vector<uint8_t> after = last_line();
    shot("time_trial_lap.png");
    int changed = 0;
    for (size_t i = 0; i + 2 < before.size(); i += 3)
        changed += std::abs(before[i] + before[i + 1] + before[i + 2] - after[i] - after[i + 1] -
                            after[i + 2]) > 60;
    EXPECT_GT(changed, 40) << "pixels of the Last line";
}

// Multiplayer -> Server "localhost:PORT" -> Connect over the attract race, with a
// socket at that port that never answers. No server tick comes while contacting, and
// the attract race is held; the hellos still go one a second of the loop's own time
// (the passes run on the test's clock, a frame of 0.1 s each), and a second after
// the tenth the Multiplayer screen is back with the reason: 10 s after the press, as
// the line "(10 tries)" says.
TEST_F(RaceMenus, ConnectWithoutAServerOverTheAttractRaceGivesUpAfterTenSeconds)
{
    const int silent = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(bind(silent, (sockaddr *)&a, sizeof a), 0);
    ASSERT_EQ(getsockname(silent, (sockaddr *)&a, &length), 0);
    const std::string name = "localhost:" + std::to_string(ntohs(a.sin_port));

    boot();
    use_test_clock();
    // The view is not drawn: only the loop's clock matters here.
    LoopHooks undrawn = hooks;
    undrawn.draw_view = nullptr;
    // The attract race runs on behind the main menu for a while, as it has by the time
    // a player gets to Multiplayer: 3 s here.
    for (int i = 0; i < 30; i++) {
        waits_skipped_us += 100000;
        ASSERT_EQ(loop_pass(ls, &events, &undrawn), 1);
    }
    ASSERT_EQ(race.kinds[0], RIDER_ROBOT);
    ASSERT_GT(race.tick, 2 * 128);
    ASSERT_NO_FATAL_FAILURE(server_typed_up_to_connect(name));

    tap(SDL_SCANCODE_RETURN);
    const double pressed = test_clock();
    std::vector<double> hellos;
    std::vector<int32_t> ticks;  // the attract race's tick at each hello
    bool closed = false;         // the press closed the menu
    while (!(closed && menu_screen == SCREEN_MULTIPLAYER) && test_clock() - pressed < 60.0) {
        waits_skipped_us += 100000;
        ASSERT_EQ(loop_pass(ls, &events, &undrawn), 1);
        closed = closed || menu_screen == SCREEN_NONE;
        uint8_t b[64];
        while (recv(silent, b, sizeof b, MSG_DONTWAIT) == 13)
            if (b[0] == NET_PKT_HELLO) hellos.push_back(test_clock()), ticks.push_back(race.tick);
    }
    const double given_up = test_clock() - pressed;
    close(silent);
    ASSERT_EQ(menu_screen, SCREEN_MULTIPLAYER);
    EXPECT_EQ(menu_selected, 1);
    EXPECT_GT(given_up, 9.9);
    EXPECT_LT(given_up, 10.4);
    ASSERT_EQ(hellos.size(), (size_t)NET_CONTACT_TRIES);
    EXPECT_EQ(ticks.front(), ticks.back());
    for (size_t i = 1; i < hellos.size(); i++) EXPECT_NEAR(hellos[i] - hellos[i - 1], 1.0, 0.11) << i;
    EXPECT_EQ(std::string(net_connect_failure), "No answer from " + name);
    EXPECT_EQ(std::string(con_line(0)), "No answer from " + name + " (10 tries)\n");
    EXPECT_EQ(net_client.socket, -1);
}

// Multiplayer -> Server -> Connect to our test server, which answers every hello with
// a welcome naming slot 160, one the client cannot take. That is no answer: the
// client gives up after ten hellos, well within 15 s of the loop's time, and the
// Multiplayer screen is back with the reason and the line saying why the welcome was
// refused. Connect again, and after two hellos Esc opens the main menu: that is the
// player giving up, so no hello goes after it, however long the game runs on.
TEST_F(RaceMenus, AServerThatNeverWelcomesIsGivenUpAndEscStopsTheHellos)
{
    TestServerConfig c;
    c.slot = 160;
    TestServer server(c);
    const std::string name = server.address();
    auto hellos = [&] {
        server.wait_idle();
        return server.received(0).size();
    };

    boot();
    use_test_clock();
    LoopHooks undrawn = hooks;
    undrawn.draw_view = nullptr;
    auto passes = [&](double seconds, const std::function<bool()> &done) {
        const double from = test_clock();
        while (test_clock() - from < seconds && !done()) {
            waits_skipped_us += 100000;
            ASSERT_EQ(loop_pass(ls, &events, &undrawn), 1);
        }
    };
    ASSERT_NO_FATAL_FAILURE(server_typed_up_to_connect(name));

    tap(SDL_SCANCODE_RETURN);
    const double pressed = test_clock();
    bool closed = false;
    passes(60.0, [&] {
        closed = closed || menu_screen == SCREEN_NONE;
        return closed && menu_screen == SCREEN_MULTIPLAYER;
    });
    EXPECT_LT(test_clock() - pressed, 15.0);
    ASSERT_EQ(menu_screen, SCREEN_MULTIPLAYER);
    EXPECT_EQ(net_client.socket, -1);
    EXPECT_EQ(hellos(), (size_t)NET_CONTACT_TRIES);
    EXPECT_EQ(std::string(net_connect_failure), "No answer from " + name);
    EXPECT_EQ(std::string(con_line(0)), "No answer from " + name + " (10 tries)\n");
    bool refused = false;
    for (int i = 0; i < 50; i++)
        refused = refused ||
                  std::string(con_line(i)) == "Server's welcome refused: slot 160 is not one of 0..159\n";
    EXPECT_TRUE(refused);

    // Connect again; Esc once two hellos have gone.
    ASSERT_EQ(menu_selected, 1);
    tap(SDL_SCANCODE_RETURN);
    passes(10.0, [&] { return hellos() >= (size_t)NET_CONTACT_TRIES + 2; });
    ASSERT_EQ(hellos(), (size_t)NET_CONTACT_TRIES + 2);
    ASSERT_EQ(menu_screen, SCREEN_NONE);
    tap(SDL_SCANCODE_ESCAPE);
    settle();
    EXPECT_EQ(menu_screen, SCREEN_MAIN);
    EXPECT_EQ(net_client.socket, -1);
    EXPECT_EQ(std::string(con_line(0)), "Disconnected\n");
    passes(20.0, [] { return false; });
    EXPECT_EQ(hellos(), (size_t)NET_CONTACT_TRIES + 2);
    EXPECT_EQ(menu_screen, SCREEN_MAIN);
}

// Started with "--connect" to a loopback port where nothing listens: no track, so the
// title picture, and no menu. From the first hello on, the frame the loop draws shows
// the contacting line over the title picture, at the top left where the message lines
// stand over a race.
TEST_F(RaceMenus, ConnectOnTheCommandLineShowsTheContactingLineOverTheTitle)
{
    int port = 0;
    {
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(s, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ASSERT_EQ(bind(s, (sockaddr *)&a, sizeof a), 0);
        ASSERT_EQ(getsockname(s, (sockaddr *)&a, &length), 0);
        port = ntohs(a.sin_port);
        close(s);  // nothing listens there now
    }
    const std::string name = "127.0.0.1:" + std::to_string(port);
    boot(name.c_str());
    use_test_clock();
    ASSERT_EQ(menu_screen, SCREEN_NONE);
    ASSERT_EQ(track_dir, nullptr);
    waits_skipped_us += 100000;
    ASSERT_EQ(pass(), 1);
    ASSERT_GE(net_client.socket, 0);
    ASSERT_EQ(net_client.hellos_sent, 1);
    EXPECT_EQ(ls->view, VIEW_TITLE);
    EXPECT_EQ(std::string(con_line(0)), "Contacting server\n");
    EXPECT_GE(message_log.visible_count, 1);

    // What the HUD pass adds to the title frame: the line, in the window's top-left
    // part, light grey to white (the small letters are smoothed) over the black.
    const std::vector<uint8_t> title = drawn(false), shown = drawn(true);
    shot("connect_title.png");
    int changed = 0, outside = 0, light = 0;
    for (int y = 0; y < WIN_H; y++)
        for (int x = 0; x < WIN_W; x++) {
            const size_t i = ((size_t)y * WIN_W + x) * 3;
            if (memcmp(&title[i], &shown[i], 3) == 0) continue;
            changed++;
            // Rows are bottom first: the top-left part is high y, low x.
            if (y < WIN_H * 3 / 4 || x > WIN_W / 2) outside++;
            light += shown[i] > 120 && shown[i + 1] > 120 && shown[i + 2] > 120;
        }
    EXPECT_GT(changed, 100);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(light, 10);
}

// The main loop's side of the menus, through whole passes of the real loop over a
// real window: the item under the mouse is selected while the button is up, a move
// with the button held reaches the screen as the drag code, the open menu is drawn
// over the view, and a menu over the local rider holds the race and silences its
// engines, while over another rider the engines go on at a quarter.
#include "ui/ui_fixture.h"

#include <vector>

#include "platform/tavi_audio.h"
#include "platform/tavi_audio_record.h"
#include "shell/console.h"
#include "shell/control.h"
#include "shell/loop.h"
#include "shell/loop_window_fixture.h"
#include "shell/views.h"
#include "ui/menu.h"

namespace {

std::vector<int32_t> s_codes;
MenuButton s_items[2] = { { "First", {} }, { "Second", {} } };
const UiRect *const s_item_rects[] = { &s_items[0].rect, &s_items[1].rect, nullptr };
int s_race_steps;
int s_viewed_local;
float s_engine_volume;

void draw_items()
{
    UiLayout l;
    menu_begin_screen("Test", &l);
    ui_button(&s_items[0], menu_selected == 0, &l, 15, 0);
    ui_cursor_move(&l, 0, -1.375f);
    ui_button(&s_items[1], menu_selected == 1, &l, 15, 0);
    ui_end();
}

class LoopMenu : public UiGlEnv {
protected:
    LoopEventSource events{};
    LoopHooks hooks{};

    void SetUp() override
    {
        UiGlEnv::SetUp();
        if (IsSkipped()) return;
        settings_reset_for_test();
        menu_reset_for_test();
        open_window(640, 480);
        events = loop_attach_test_window(window, cursor_x, cursor_y);
        hooks.track_loaded = [](void *) { return 1; };
        s_viewed_local = 1;
        hooks.viewed_local = [](void *) { return s_viewed_local; };
        hooks.viewed_has_bike = [](void *) { return 1; };
        hooks.race_step = [](void *) { s_race_steps++; };
        s_codes.clear();
        s_race_steps = 0;
        menu_register_screen(SCREEN_MAIN,
                             { draw_items, [](int32_t c) { s_codes.push_back(c); }, s_item_rects });
    }
    void TearDown() override
    {
        menu_register_screen(SCREEN_MAIN, {});
        menu_register_screen(SCREEN_CONSOLE, {});
        menu_reset_for_test();
        control_close_binding_axes();
        if (loop_state.audio) tavi_audio_close(loop_state.audio);
        loop_state.audio = nullptr;
        loop_state.window = nullptr;
        loop_state.cursor_x = loop_state.cursor_y = nullptr;
        UiGlEnv::TearDown();
    }
    // One pass of the loop; every event queued before it is handled by its last step.
    void pass() { ASSERT_EQ(loop_pass(&loop_state, &events, &hooks), 1); }
    void warp(int x, int y) { warp_pointer(x, y); }
    static void button(bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
};

TEST_F(LoopMenu, HoverSelectsDragReachesTheScreenAndTheRaceWaitsBehindTheMenu)
{
    menu_open(SCREEN_MAIN);
    pass();  // drawn once: the rects exist
    ASSERT_GT(s_items[1].rect.x1, 0);
    EXPECT_EQ(s_race_steps, 0);  // offline, local rider: held
    const UiRect r = s_items[1].rect;
    warp((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    pass();
    EXPECT_EQ(menu_selected, 1);

    // Button held: no hover, and a move gives the drag code.
    button(true);
    pass();
    ASSERT_EQ(loop_state.left_button, 1);
    s_codes.clear();
    menu_selected = 0;
    warp((r.x0 + r.x1) / 2 + 10, (r.y0 + r.y1) / 2);
    pass();
    EXPECT_EQ(menu_selected, 0);
    ASSERT_FALSE(s_codes.empty());
    EXPECT_EQ(s_codes[0], (int32_t)UI_KEY_DRAG);
    s_codes.clear();
    pass();  // no move: no drag
    EXPECT_TRUE(s_codes.empty());
    button(false);
    pass();

    // Esc closes the menu and the race runs again.
    tap(SDL_SCANCODE_ESCAPE);
    pass();
    EXPECT_EQ(menu_screen, SCREEN_NONE);
    pass();
    EXPECT_GT(s_race_steps, 0);
}

TEST_F(LoopMenu, EngineVolumeIsSilencedBehindAMenuOverTheLocalRiderAndQuarteredOverOthers)
{
    loop_state.audio = tavi_audio_open_readback(window, TAVI_RECORD_RATE, TAVI_RECORD_FRAMES);
    ASSERT_NE(loop_state.audio, nullptr);
    hooks.engine_sounds = [](void *, float v) { s_engine_volume = v; };
    setting_volume.value = 8;  // x 0.1
    s_engine_volume = -1;
    pass();
    EXPECT_FLOAT_EQ(s_engine_volume, 0.8f);

    // Esc through the pump opens the main menu in this pass's steps; the next pass
    // sounds the engines behind it.
    tap(SDL_SCANCODE_ESCAPE);
    pass();
    ASSERT_EQ(menu_screen, SCREEN_MAIN);
    pass();
    EXPECT_EQ(s_engine_volume, 0.0f);  // local rider: held and silent
    s_viewed_local = 0;
    pass();
    EXPECT_FLOAT_EQ(s_engine_volume, 0.2f);  // a demo or spectated rider: a quarter
    const int steps = s_race_steps;
    pass();
    EXPECT_GT(s_race_steps, steps);  // and that race goes on

    tap(SDL_SCANCODE_ESCAPE);
    pass();
    ASSERT_EQ(menu_screen, SCREEN_NONE);
    pass();
    EXPECT_FLOAT_EQ(s_engine_volume, 0.8f);
    loop_state.paused = 1;
    pass();
    EXPECT_EQ(s_engine_volume, 0.0f);
    loop_state.paused = 0;
}

// What the Screenshot key's save reads: the back buffer of the loop's frame, rows
// bottom first, as GL gives them.
std::vector<uint8_t> s_shot;
void read_shot(void *)
{
    s_shot.assign((size_t)ui_window_width * ui_window_height * 3, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, ui_window_width, ui_window_height, GL_RGB, GL_UNSIGNED_BYTE, s_shot.data());
}

TEST_F(LoopMenu, WarmupTextShowsOnlineOverTheLocalRiderBeforeTheRace)
{
    hooks.screenshot = read_shot;
    // The overlays draw in the projection the view sets.
    hooks.draw_view = [](void *, int32_t, int32_t width, int32_t height) {
        render_set_projection((float)width, (float)height, 90.0f);
    };
    struct Case {
        const char *what;
        int32_t socket_open, warm_up, local, menu;
    } cases[] = {
        { "warming up", 1, 1, 1, 0 },
        { "offline", 0, 1, 1, 0 },
        { "racing", 1, 0, 1, 0 },
        { "watching another rider", 1, 1, 0, 0 },
        { "warming up under a menu", 1, 1, 1, 1 },  // the menu covers the line
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        loop_state.net.socket_open = c.socket_open;
        loop_state.net.warm_up = c.warm_up;
        s_viewed_local = c.local;
        tap(SDL_SCANCODE_S);  // Screenshot: read with the next frame
        pass();
        if (c.menu) menu_open(SCREEN_MAIN);
        s_shot.clear();
        pass();
        menu_open(SCREEN_NONE);
        ASSERT_EQ(s_shot.size(), (size_t)W * H * 3);
        // White text on the black clear colour, on the overlay's last line: the
        // lowest tenth of the window (GL's rows count from the bottom).
        // A menu has its rows at the top and its build text in the bottom-right corner:
        // under a menu only the left three fifths of the lowest tenth are counted.
        int low = 0, elsewhere = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < (c.menu ? W * 3 / 5 : W); x++) {
                const uint8_t *p = &s_shot[((size_t)y * W + x) * 3];
                if (p[0] > 100 && p[1] > 100 && p[2] > 100) (y < H / 10 ? low : elsewhere)++;
            }
        if (!c.menu) {
            EXPECT_EQ(elsewhere, 0);
        }
        if (c.socket_open && c.warm_up && c.local && !c.menu)
            EXPECT_GT(low, 200);
        else
            EXPECT_EQ(low, 0);
    }
    loop_state.net = LoopNetClock{};
}

// The spectator cameras as a vector of what the camera keys change.
std::vector<float> camera_pose()
{
    const FreeCamera &f = free_camera;
    const ChaseCamera &c = chase_camera;
    return { f.position[0], f.position[1], f.position[2], f.yaw,     f.pitch,
             f.speed,       c.yaw_offset,  c.height,      c.distance };
}

TEST_F(LoopMenu, CameraKeysMoveTheSpectatorsCameraOnlyWithNoMenuOpen)
{
    console_install();
    s_viewed_local = 0;  // a spectated rider: its race goes on
    // Left (which also moves the console's edit cursor), throttle, front brake, upshift.
    const SDL_Scancode keys[] = { SDL_SCANCODE_LEFT, SDL_SCANCODE_X, SDL_SCANCODE_C, SDL_SCANCODE_UP };
    struct Case {
        const char *what;
        int32_t view;
        SDL_Scancode opener;  // SDL_SCANCODE_UNKNOWN: no menu
        int32_t screen;
    } cases[] = {
        { "free camera, console", VIEW_FREE, SDL_SCANCODE_T, SCREEN_CONSOLE },
        { "free camera, main menu", VIEW_FREE, SDL_SCANCODE_ESCAPE, SCREEN_MAIN },
        { "free camera, no menu", VIEW_FREE, SDL_SCANCODE_UNKNOWN, SCREEN_NONE },
        { "chase camera, console", VIEW_CHASE, SDL_SCANCODE_T, SCREEN_CONSOLE },
        { "chase camera, main menu", VIEW_CHASE, SDL_SCANCODE_ESCAPE, SCREEN_MAIN },
        { "chase camera, no menu", VIEW_CHASE, SDL_SCANCODE_UNKNOWN, SCREEN_NONE },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        free_camera = FreeCamera{};
        view_init();
        loop_state.view = c.view;
        if (c.opener != SDL_SCANCODE_UNKNOWN) tap(c.opener);
        pass();
        ASSERT_EQ(menu_screen, c.screen);
        const std::vector<float> before = camera_pose();
        const int steps = s_race_steps;
        for (SDL_Scancode k : keys) push_key(k, true);
        for (int i = 0; i < 8; i++) pass();
        for (SDL_Scancode k : keys) push_key(k, false);
        pass();
        EXPECT_GT(s_race_steps, steps);
        if (c.screen == SCREEN_NONE)
            EXPECT_NE(camera_pose(), before);
        else
            EXPECT_EQ(camera_pose(), before);
        menu_open(SCREEN_NONE);
        pass();
    }
}

}  // namespace

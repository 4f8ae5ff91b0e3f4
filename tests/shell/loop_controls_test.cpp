// Binding controls on the Customize Controls screen through whole passes of the real
// loop over a real window with a virtual SDL joystick: a key and an axis are
// captured (a stick resting off-centre is not watched, a stick pushed 60 % down binds
// the negative half), and the bindings come back from "@config" after a restart.
#include "ui/ui_fixture.h"

#include <string>

#include "platform/tavi_log.h"
#include "settings/cfg.h"
#include "shell/control.h"
#include "shell/loop.h"
#include "shell/loop_window_fixture.h"
#include "ui/menu.h"
#include "ui/menu_controls.h"
#include "ui/menu_setup.h"

namespace {

class LoopControls : public UiGlEnv {
protected:
    LoopEventSource events{};
    LoopHooks hooks{};
    int stick = -1;
    SDL_Joystick *joystick = nullptr;

    void SetUp() override
    {
        UiGlEnv::SetUp();
        if (IsSkipped()) return;
        // The video subsystem stays up for the whole process: closing the last window
        // would otherwise close the display and unload the GL driver, after which the
        // leak check at exit can no longer tell the driver's own allocations apart.
        static const bool video_held = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        ASSERT_TRUE(video_held) << SDL_GetError();
        // The stick is attached before the window opens, so its roll call finds it.
        // Other test windows may hold the keyboard focus on the shared display, and
        // without focus SDL drops stick movements away from the centre.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 2;
        desc.nbuttons = 2;
        desc.name = "Test Stick";
        stick = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(stick, 0) << SDL_GetError();
        joystick = SDL_JoystickOpen(stick);
        ASSERT_TRUE(joystick);
        set_axis(0, 30000);  // held off-centre from the start
        set_axis(1, 0);

        settings_reset_for_test();
        menu_reset_for_test();
        menu_setup_install();
        open_window(640, 480);
        menu_setup_hooks = MenuSetupHooks{ window, nullptr, nullptr };
        events = loop_attach_test_window(window, cursor_x, cursor_y);
        hooks.track_loaded = [](void *) { return 1; };
        hooks.viewed_local = [](void *) { return 1; };
        hooks.viewed_has_bike = [](void *) { return 1; };
    }
    void TearDown() override
    {
        control_capture_end();
        control_close_binding_axes();
        menu_setup_hooks = MenuSetupHooks{};
        menu_reset_for_test();
        loop_state.window = nullptr;
        loop_state.cursor_x = loop_state.cursor_y = nullptr;
        UiGlEnv::TearDown();
        // The joystick subsystem stays up too (for the same reason as the video one).
        if (joystick) SDL_JoystickClose(joystick);
        if (stick >= 0) SDL_JoystickDetachVirtual(stick);
        settings_reset_for_test();
    }
    void set_axis(int axis, int16_t value) { SDL_JoystickSetVirtualAxis(joystick, axis, value); }
    void pass() { ASSERT_EQ(loop_pass(&loop_state, &events, &hooks), 1); }
    void key(SDL_Scancode sc)
    {
        tap(sc);
        pass();
    }
    void select(int32_t item)
    {
        while (menu_selected < item) key(SDL_SCANCODE_DOWN);
        ASSERT_EQ(menu_selected, item);
    }
    std::string row_text(const KeyBinding *b)
    {
        char text[1040];
        menu_binding_text(b, text, (int32_t)sizeof text);
        return text;
    }
};

TEST_F(LoopControls, KeyAndAxisCaptureAndTheBindingsSurviveARestart)
{
    run_options.debug_level = 1;
    menu_open(SCREEN_CONTROLS);
    pass();
    save_shot("controls.png", frame([] { menu_draw_current(); }));

    // A key: Enter on the Throttle row, then the key.
    select(1);
    key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(capture_binding, &binding_throttle);
    EXPECT_EQ(row_text(&binding_throttle), "<<PRESS A KEY>>");
    key(SDL_SCANCODE_G);
    EXPECT_EQ(capture_binding, nullptr);
    ASSERT_NE(binding_throttle.key_name, nullptr);
    const std::string throttle_key = binding_throttle.key_name;
    const int32_t throttle_code = binding_throttle.key_code;
    EXPECT_NE(throttle_code, 0);
    EXPECT_EQ(row_text(&binding_throttle), throttle_key);

    // An axis: Enter on the Clutch row; the stick held off-centre is not watched, so
    // pushing the other one 60 % down binds it, as the negative half.
    select(6);
    key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(capture_binding, &binding_clutch);
    ASSERT_EQ(capture_axes.count, 2);
    EXPECT_STREQ(capture_axes.names[0], "TestStick axis 0");
    EXPECT_EQ(capture_axes.handles[0], nullptr);
    EXPECT_NE(capture_axes.handles[1], nullptr);
    save_shot("controls-capture.png", frame([] { menu_draw_current(); }));
    pass();  // nothing moved: still capturing
    EXPECT_EQ(capture_binding, &binding_clutch);
    set_axis(1, (int16_t)-19661);  // 60 % of full travel
    pass();
    EXPECT_EQ(capture_binding, nullptr);
    EXPECT_EQ(binding_clutch.key_name, nullptr);
    EXPECT_STREQ(binding_clutch.axis_name, "TestStick axis 1");
    EXPECT_NE(binding_clutch.axis, nullptr);
    EXPECT_FLOAT_EQ(binding_clutch.range_low, -0.0625f);
    EXPECT_FLOAT_EQ(binding_clutch.range_high, -0.9375f);
    EXPECT_NE(binding_clutch.range_low, binding_clutch.range_high);
    EXPECT_EQ(row_text(&binding_clutch), "TestStick axis 1 (Negative)");
    save_shot("controls-bound.png", frame([] { menu_draw_current(); }));

    // Esc during a capture leaves the binding as it was and keeps the screen open.
    select(8);
    const char *downshift = binding_downshift.key_name;
    key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(capture_binding, &binding_downshift);
    key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(capture_binding, nullptr);
    EXPECT_EQ(binding_downshift.key_name, downshift);
    EXPECT_EQ(menu_screen, SCREEN_CONTROLS);

    // A restart: "@config" written at shutdown, every record back to its default, the
    // file read and the bindings resolved at start-up.
    ASSERT_EQ(cfg_write(), 1);
    control_close_binding_axes();
    settings_reset_for_test();
    ASSERT_EQ(binding_clutch.axis_name, nullptr);
    cfg_read();
    control_resolve_bindings(window);
    ASSERT_NE(binding_throttle.key_name, nullptr);
    EXPECT_EQ(std::string(binding_throttle.key_name), throttle_key);
    EXPECT_EQ(binding_throttle.key_code, throttle_code);
    EXPECT_STREQ(binding_clutch.axis_name, "TestStick axis 1");
    EXPECT_NE(binding_clutch.axis, nullptr);
    EXPECT_FLOAT_EQ(binding_clutch.range_low, -0.0625f);
    EXPECT_FLOAT_EQ(binding_clutch.range_high, -0.9375f);
    run_options.debug_level = 0;
}

}  // namespace

// The setup screens as a player uses them: keys typed and clicks made through the
// real event pump of a real window, the screens drawn and read back, and what the
// keys did read back from the setting records, the live bike's fields, the window
// and the multiplayer client.
#include "ui/ui_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <ode/ode.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "net/net.h"
#include "net/udp.h"
#include "physics/bike.h"
#include "physics/handling.h"
#include "platform/glcaps.h"
#include "race/race.h"
#include "settings/settings.h"
#include "ui/menu.h"
#include "ui/menu_bike.h"
#include "ui/menu_graphics.h"
#include "ui/menu_net.h"
#include "ui/menu_setup.h"
#include "util/con.h"

namespace {

class SetupGl : public UiGlEnv {
protected:
    Bike *bike = nullptr;
    GlCaps saved_caps{};  // the driver texts die with the context

    void SetUp() override
    {
        UiGlEnv::SetUp();
        if (IsSkipped()) return;
        // The video subsystem stays up for the whole process: closing the last window
        // would otherwise close the display and unload the GL driver, after which the
        // leak check at exit can no longer tell the driver's own allocations apart.
        static const bool video_held = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        ASSERT_TRUE(video_held) << SDL_GetError();
        settings_reset_for_test();
        menu_reset_for_test();
        menu_net_reset_for_test();
        menu_setup_install();
        menu_install_hooks();
        saved_caps = gl_caps;
        open_window(640, 480);
        struct {
            int32_t *code;
            const char *name;
        } keys[] = {
            { &menu_keys.up, "up" },
            { &menu_keys.down, "down" },
            { &menu_keys.esc, "esc" },
            { &menu_keys.page_up, "page up" },
            { &menu_keys.page_down, "page down" },
        };
        for (auto &k : keys) ASSERT_TRUE(tavi_key_code(window, k.code, k.name)) << k.name;
        menu_setup_hooks = MenuSetupHooks{ window, nullptr, nullptr };
        menu_build_all_variants();
        net_reset_client();
        rider_info_changed = 0;
    }
    void TearDown() override
    {
        if (bike) {
            race.bikes[0] = nullptr;
            bike_destroy(bike);
            dJointGroupDestroy(bike_contact_group);
            dWorldDestroy(bike_world);
            bike_world = nullptr;
            bike_contact_group = nullptr;
        }
        net_reset_client();
        handling_arcade_forbidden = 0;
        net_no_arcade = 0;
        menu_setup_hooks = MenuSetupHooks{};
        gl_caps = saved_caps;
        settings_set_bike_graphics_rebuild(nullptr);
        menu_free_variants();
        menu_reset_for_test();
        settings_reset_for_test();
        UiGlEnv::TearDown();
    }
    // The local player's bike in slot 0, viewed.
    void make_local_bike()
    {
        static bool ode_ready = dInitODE2(0) != 0;
        ASSERT_TRUE(ode_ready);
        bike_world = dWorldCreate();
        dWorldSetGravity(bike_world, 0, -32, 0);
        bike_contact_group = dJointGroupCreate(0);
        bike = bike_create(bike_model_names[setting_bike.index], 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(bike);
        bike_apply_handling(bike);
        race.bikes[0] = bike;
        race.kinds[0] = RIDER_LOCAL;
        viewed_slot = 0;
    }
    std::vector<uint8_t> draw()
    {
        return frame([] { menu_draw_current(); });
    }
    void keys(std::initializer_list<SDL_Scancode> scs)
    {
        for (auto sc : scs) tap(sc);
        deliver([](int32_t code) { menu_handle_key(code); });
    }
    void press(SDL_Scancode sc, int n)
    {
        for (int i = 0; i < n; i++) keys({ sc });
    }
    void typed(const char *text)
    {
        type(text);
        deliver([](int32_t code) { menu_handle_key(code); });
    }
    // Selects an item the way a player does: down from wherever the selection is.
    void select(int32_t item)
    {
        while (menu_selected < item) keys({ SDL_SCANCODE_DOWN });
        while (menu_selected > item) keys({ SDL_SCANCODE_UP });
        ASSERT_EQ(menu_selected, item);
    }
    void click_at(const UiRect &r)
    {
        move_mouse((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
        click();
        deliver([](int32_t code) { menu_handle_key(code); });
    }
    int wheelie_bits() const { return (bike->options >> 1) & 3; }
    // The contrast ratio (relative luminance, sRGB) between the commonest colour of the
    // middle of a suspension row's derived value and the pixel that differs most from it.
    double derived_contrast(const std::vector<uint8_t> &px, const UiRect &r) const
    {
        auto linear = [](int c) {
            const double v = c / 255.0;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        auto luminance = [&](const uint8_t *p) {
            return 0.2126 * linear(p[0]) + 0.7152 * linear(p[1]) + 0.0722 * linear(p[2]);
        };
        // The value is centred between 20.998335 and 41.99667 units of the 41.99667 row.
        const double k = (r.x1 - r.x0) / 41.99667, mid = r.x0 + 31.4975 * k;
        std::map<uint32_t, int> counts;
        std::vector<const uint8_t *> box;
        for (int y = r.y0 + 2; y < r.y1 - 1; y++)
            for (int x = (int)(mid - 1.5 * k); x < (int)(mid + 1.5 * k); x++) {
                const uint8_t *p = at(px, x, y);
                box.push_back(p);
                counts[(uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]]++;
            }
        if (box.empty()) return 0.0;
        uint32_t mode = 0;
        int best = -1;
        for (const auto &c : counts)
            if (c.second > best) best = c.second, mode = c.first;
        const uint8_t m[3] = { (uint8_t)(mode >> 16), (uint8_t)(mode >> 8), (uint8_t)mode };
        const double lm = luminance(m);
        double ratio = 1.0;
        for (const uint8_t *p : box) {
            const double l = luminance(p);
            ratio = std::max(ratio, (std::max(l, lm) + 0.05) / (std::min(l, lm) + 0.05));
        }
        return ratio;
    }
};

// ---- Bike Setup, Suspension and Gearing, Advanced Stability ---------------------------

TEST_F(SetupGl, BikeSetupChangesReachTheLiveBike)
{
    make_local_bike();
    menu_open(SCREEN_BIKE_SETUP);
    save_shot("bike-setup.png", draw());

    // Stop Wheelies: Yes gives the bits 3, Front Only 2, No 0.
    select(18);
    keys({ SDL_SCANCODE_RIGHT });
    EXPECT_EQ(setting_stop_wheelies.index, 1);
    EXPECT_EQ(wheelie_bits(), 3);
    keys({ SDL_SCANCODE_RIGHT });
    EXPECT_STREQ(setting_stop_wheelies.options[setting_stop_wheelies.index], "Front Only");
    EXPECT_EQ(wheelie_bits(), 2);
    keys({ SDL_SCANCODE_RIGHT });
    EXPECT_EQ(wheelie_bits(), 0);

    // Brakes, shifting and dabbing reach their option bits.
    select(16);
    keys({ SDL_SCANCODE_RIGHT });
    EXPECT_EQ((bike->options & BIKE_OPT_FRONT_ANTILOCK) != 0, setting_front_brake.index == 1);
    keys({ SDL_SCANCODE_RIGHT });
    EXPECT_EQ((bike->options & BIKE_OPT_FRONT_ANTILOCK) != 0, setting_front_brake.index == 1);
    select(19);
    keys({ SDL_SCANCODE_RIGHT });
    EXPECT_EQ((bike->options & BIKE_OPT_AUTO_SHIFT) != 0, setting_auto_shift.index == 1);
    select(20);
    keys({ SDL_SCANCODE_RIGHT });
    EXPECT_EQ((bike->options & BIKE_OPT_DAB_WHEN_STOPPED) != 0, setting_auto_dab.index == 1);

    // Arcade physics: Yes sets the bit, unless the server forbids it.
    select(15);
    setting_arcade.index = 0;
    keys({ SDL_SCANCODE_RIGHT });
    ASSERT_EQ(setting_arcade.index, 1);
    EXPECT_NE(bike->options & BIKE_OPT_ARCADE, 0);
    keys({ SDL_SCANCODE_RIGHT });
    EXPECT_EQ(bike->options & BIKE_OPT_ARCADE, 0);
    net_no_arcade = 1;
    keys({ SDL_SCANCODE_RIGHT });
    EXPECT_EQ(setting_arcade.index, 1);
    EXPECT_EQ(bike->options & BIKE_OPT_ARCADE, 0);
    select(11);  // any handling change keeps it off
    keys({ SDL_SCANCODE_LEFT });
    EXPECT_EQ(bike->options & BIKE_OPT_ARCADE, 0);
    net_no_arcade = 0;
    keys({ SDL_SCANCODE_RIGHT });
    EXPECT_NE(bike->options & BIKE_OPT_ARCADE, 0);

    // A slider: the front brake torque the bike holds follows it.
    select(12);
    const float torque = bike->front_brake_torque;
    keys({ SDL_SCANCODE_LEFT });
    EXPECT_NE(bike->front_brake_torque, torque);
    Bike probe{};
    bike_set_front_brake_torque(&probe, (float)setting_brake_torque.value);
    EXPECT_EQ(bike->front_brake_torque, probe.front_brake_torque);
}

// A Stability value with a fraction (as a config or setup file leaves it): a step that
// changes the rounded value applies the preset of the new value's integer part.
TEST_F(SetupGl, StabilityPresetTakesTheIntegerPartOfTheValue)
{
    struct Row {
        double from;
        SDL_Scancode key;
        double to;
        int preset;  // -1: the rounded value did not change
    } rows[] = {
        { 49.6, SDL_SCANCODE_LEFT, 48.6, 48 }, { 49.6, SDL_SCANCODE_RIGHT, 50.6, 50 },
        { 99.7, SDL_SCANCODE_LEFT, 98.7, 98 }, { 0.4, SDL_SCANCODE_RIGHT, 1.4, 1 },
        { 99.5, SDL_SCANCODE_RIGHT, 100, -1 },
    };
    menu_open(SCREEN_BIKE_SETUP);
    draw();
    select(10);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.from);
        setting_stability.value = row.from;
        settings_stability_preset(0);
        const double untouched = setting_roll_damping.value;
        if (row.preset >= 0) settings_stability_preset(row.preset);
        const double want_roll = setting_roll_damping.value, want_lock = setting_restricted_lock.value;
        settings_stability_preset(0);
        keys({ row.key });
        EXPECT_FLOAT_EQ((float)setting_stability.value, (float)row.to);
        EXPECT_EQ(setting_roll_damping.value, row.preset >= 0 ? want_roll : untouched);
        EXPECT_EQ(setting_restricted_lock.value, want_lock);
    }
}

TEST_F(SetupGl, StabilityStepRewritesTheFifteenAndStarOpensTheAdvancedScreen)
{
    make_local_bike();
    SettingNumber *const advanced[15] = {
        &setting_leveling,
        &setting_roll_damping,
        &setting_roll_limit_angle,
        &setting_roll_limit_factor,
        &setting_steering_damping,
        &setting_steering_strength,
        &setting_max_steering_force,
        &setting_direct_steering,
        &setting_slow_damping_speed,
        &setting_slow_damping_factor,
        &setting_land_damping_falloff,
        &setting_land_damping_factor,
        &setting_full_lock_speed,
        &setting_restricted_lock_speed,
        &setting_restricted_lock,
    };
    setting_stability.value = 100;
    settings_stability_preset(100);
    for (SettingNumber *n : advanced) n->value = -1;  // marks: every one must be written
    menu_open(SCREEN_BIKE_SETUP);
    draw();
    select(10);

    // One step down: a new integer, all fifteen rewritten.
    keys({ SDL_SCANCODE_LEFT });
    EXPECT_EQ(setting_stability.value, 99);
    for (SettingNumber *n : advanced) EXPECT_NE(n->value, -1) << n->label;
    settings_stability_preset(99);
    std::vector<double> expected;
    for (SettingNumber *n : advanced) expected.push_back(n->value);
    keys({ SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT });
    for (int i = 0; i < 15; i++) EXPECT_EQ(advanced[i]->value, expected[i]) << advanced[i]->label;
    EXPECT_FLOAT_EQ(bike->roll_damping, (float)setting_roll_damping.value);

    // At the same integer nothing is rewritten.
    setting_roll_damping.value = 12;
    keys({ SDL_SCANCODE_HOME });  // a key the slider ignores
    EXPECT_EQ(setting_roll_damping.value, 12);

    // "*" opens the advanced screen and leaves the value.
    typed("*");
    EXPECT_EQ(menu_screen, SCREEN_STABILITY);
    EXPECT_EQ(menu_selected, 0);
    EXPECT_EQ(setting_stability.value, 99);
    save_shot("stability.png", draw());

    // Advanced sliders go to the bike: the roll limit angle in radians.
    select(3);
    keys({ SDL_SCANCODE_LEFT });
    EXPECT_FLOAT_EQ(bike->roll_limit_angle, (float)setting_roll_limit_angle.value * 0.017453292519943295f);
    select(0);
    keys({ SDL_SCANCODE_RETURN });
    EXPECT_EQ(menu_screen, SCREEN_BIKE_SETUP);
}

TEST_F(SetupGl, BikeChoiceResetsGraphicsAndOpensTheChooser)
{
    menu_open(SCREEN_BIKE_SETUP);
    draw();
    setting_bike_texture.index = setting_bike_texture.count - 1;
    select(3);
    const int32_t bike_before = setting_bike.index;
    keys({ SDL_SCANCODE_RIGHT });
    EXPECT_NE(setting_bike.index, bike_before);
    EXPECT_EQ(setting_bike_texture.index, 0);
    EXPECT_STREQ(setting_bike_texture.options[0], "default");
    EXPECT_EQ(rider_info_changed, 1);

    keys({ SDL_SCANCODE_RETURN });
    EXPECT_EQ(menu_screen, SCREEN_CHOOSER);
    EXPECT_STREQ(menu_chooser.title, "Choose Bike");
    EXPECT_EQ(menu_chooser.target, &setting_bike);
    save_shot("bike-chooser.png", draw());
    keys({ SDL_SCANCODE_RETURN });  // Cancel
    EXPECT_EQ(menu_screen, SCREEN_BIKE_SETUP);

    // The appearance rows open their choosers too; the name takes typed text.
    rider_info_changed = 0;
    select(7);
    keys({ SDL_SCANCODE_RETURN });
    EXPECT_STREQ(menu_chooser.title, "Choose Helmet");
    EXPECT_EQ(rider_info_changed, 1);
    keys({ SDL_SCANCODE_RETURN });
    select(4);
    rider_info_changed = 0;
    typed("Q");
    EXPECT_NE(strchr(setting_name.buffer, 'Q'), nullptr);
    EXPECT_EQ(rider_info_changed, 1);
}

TEST_F(SetupGl, SuspensionShowsDerivedValuesAndReachesTheBike)
{
    make_local_bike();
    menu_open(SCREEN_BIKE_SETUP);
    draw();
    select(1);
    keys({ SDL_SCANCODE_RETURN });
    ASSERT_EQ(menu_screen, SCREEN_SUSPENSION);
    const auto shown = draw();
    save_shot("suspension.png", shown);

    // The derived value sits in the right half of the spring-rate row: drawn without a
    // bike definition (no derived values), that half changes there and only there.
    const int32_t bike_index = setting_bike.index;
    setting_bike.index = -1;
    const auto bare = draw();
    setting_bike.index = bike_index;
    auto changed_in = [&](const UiRect &r) {
        int n = 0;
        for (int y = r.y0; y < r.y1; y++)
            for (int x = (r.x0 + r.x1) / 2; x < r.x1; x++)
                n += memcmp(at(shown, x, y), at(bare, x, y), 3) != 0;
        return n;
    };
    EXPECT_GT(changed_in(setting_fork_spring_rate_adjustment.rect), 50);
    EXPECT_EQ(changed_in(setting_fork_rebound_adjustment.rect), 0);

    // Readable on the bar whatever its fill: the slider full (light fill) and the row
    // selected (black fill). In the middle of the value the glyphs stand out from the
    // colour most of the box has by a contrast ratio of at least 4.5.
    SettingNumber *const full_rows[2] = { &setting_fork_spring_rate_adjustment,
                                          &setting_front_sprocket_adjustment };
    double kept[2];
    for (int i = 0; i < 2; i++) kept[i] = full_rows[i]->value, full_rows[i]->value = full_rows[i]->maximum;
    select(10);
    const auto full = draw();
    save_shot("suspension-full.png", full);
    EXPECT_GE(derived_contrast(full, setting_fork_spring_rate_adjustment.rect), 4.5) << "light fill";
    EXPECT_GE(derived_contrast(full, setting_front_sprocket_adjustment.rect), 4.5) << "selected, black fill";
    for (int i = 0; i < 2; i++) full_rows[i]->value = kept[i];

    select(3);
    const float spring = bike->fork_spring;
    keys({ SDL_SCANCODE_RIGHT });
    EXPECT_NE(bike->fork_spring, spring);
    select(11);
    const float drive = bike->final_drive;
    keys({ SDL_SCANCODE_RIGHT });
    EXPECT_NE(bike->final_drive, drive);
    select(0);
    keys({ SDL_SCANCODE_RETURN });
    EXPECT_EQ(menu_screen, SCREEN_BIKE_SETUP);
}

// ---- Graphics/Sound and Advanced Graphics ------------------------------------------------

TEST_F(SetupGl, PresetStatusAndTheRoostBudget)
{
    glcaps_detect();  // the driver texts at the bottom
    menu_open(SCREEN_GRAPHICS);
    settings_apply_graphics_preset(PRESET_NORMAL);
    EXPECT_STREQ(menu_graphics_status_text(), "Current Settings: Normal");
    run_options.roost_count = 1000;
    draw();
    select(3);
    keys({ SDL_SCANCODE_RETURN });  // "Use High FPS Settings"
    EXPECT_EQ(menu_screen, SCREEN_GRAPHICS);
    EXPECT_STREQ(menu_graphics_status_text(), "Current Settings: High FPS");
    EXPECT_EQ(setting_roost_density.value, 0);
    EXPECT_EQ(run_options.roost_count, 1000);  // the budget waits for the next start
    save_shot("graphics.png", draw());

    select(1);
    keys({ SDL_SCANCODE_RETURN });
    ASSERT_EQ(menu_screen, SCREEN_ADV_GRAPHICS);
    draw();
    select(10);
    keys({ SDL_SCANCODE_RIGHT });  // Roost Density one step up
    EXPECT_GT(setting_roost_density.value, 0);
    EXPECT_EQ(run_options.roost_count, (int32_t)setting_roost_density.value);
    EXPECT_STREQ(menu_graphics_status_text(), "Current Settings: Custom");
    select(0);
    keys({ SDL_SCANCODE_RETURN });
    EXPECT_EQ(menu_screen, SCREEN_GRAPHICS);
}

TEST_F(SetupGl, AvailabilityBoxesFollowTheDriver)
{
    const int32_t saved_fbo = fbo_available, saved_shaders = shaders_available;
    menu_open(SCREEN_ADV_GRAPHICS);
    // The box right of the row: red for Not Available, green for Available.
    auto box_colour = [&](const SettingChoice &c) {
        const auto px = draw();
        const UiRect &r = c.rect, &wide = setting_ground_detail.rect;
        const float unit = (float)(wide.x1 - wide.x0) / 41.99667f;
        const int x = r.x0 + (int)((31.67f + 0.375f + 5.0f) * unit);
        const uint8_t *p = at(px, x, (r.y0 + r.y1) / 2);
        return std::string(p[0] > p[1] + 40 ? "red" : p[1] > p[0] + 40 ? "green" : "other");
    };
    fbo_available = 0;
    shaders_available = 1;
    setting_render_texture.index = RENDER_HARDWARE_DIRECT;
    EXPECT_EQ(menu_render_method_available(), 0);
    EXPECT_EQ(box_colour(setting_render_texture), "red");
    EXPECT_EQ(box_colour(setting_use_shader), "green");
    save_shot("adv-graphics-no-fbo.png", draw());

    // Choosing another method through the screen makes it available.
    draw();
    select(6);
    keys({ SDL_SCANCODE_RIGHT });  // wraps to Software
    EXPECT_EQ(setting_render_texture.index, RENDER_SOFTWARE);
    EXPECT_EQ(box_colour(setting_render_texture), "green");
    keys({ SDL_SCANCODE_RIGHT });
    EXPECT_EQ(setting_render_texture.index, RENDER_HARDWARE_COPY);
    EXPECT_EQ(box_colour(setting_render_texture), "green");
    fbo_available = 1;
    setting_render_texture.index = RENDER_HARDWARE_DIRECT;
    EXPECT_EQ(box_colour(setting_render_texture), "green");
    shaders_available = 0;
    setting_use_shader.index = 1;
    EXPECT_EQ(box_colour(setting_use_shader), "red");
    fbo_available = saved_fbo;
    shaders_available = saved_shaders;
}

int32_t s_switched_to = -1;

TEST_F(SetupGl, SwitchingToWindowedReopensAtTheNewSizeAndKeepsTheRace)
{
    make_local_bike();
    // The race runs for half a second first (the bike falls freely), so that a switch
    // that put the bike back at its start or restarted the clock would show.
    auto step = [&](int ticks) {
        for (int i = 0; i < ticks; i++) {
            dWorldStep(bike_world, TICK_SECONDS);
            race.tick++;
        }
    };
    const dReal *p = dBodyGetPosition(bike_get_frame_body(bike));
    const double start_y = p[1];
    race.tick = 1234 - 64;
    step(64);
    p = dBodyGetPosition(bike_get_frame_body(bike));
    const double x0 = p[0], y0 = p[1], z0 = p[2];
    ASSERT_LT(y0, start_y - 1.0);
    s_switched_to = -1;
    menu_setup_hooks.video_mode_switched = [](int32_t i) { s_switched_to = i; };
    setting_video_mode.index = 1;  // "Windowed"
    run_options.xres = 800;
    run_options.yres = 600;
    menu_open(SCREEN_GRAPHICS);
    draw();
    select(7);
    keys({ SDL_SCANCODE_RETURN });
    EXPECT_EQ(menu_screen, SCREEN_GRAPHICS);
    EXPECT_EQ(s_switched_to, 1);

    // The next frames come at 800 x 600, with the menu (and its font) still drawn.
    W = 800, H = 600;
    ui_window_width = W, ui_window_height = H;
    const auto px = draw();
    int lit = 0;
    for (int y = 0; y < H; y += 2)
        for (int x = 0; x < W; x += 2)
            if (at(px, x, y)[0] > 200 && at(px, x, y)[1] > 200) lit++;
    EXPECT_GT(lit, 200);
    save_shot("graphics-800x600.png", px);
    EXPECT_EQ(race.bikes[0], bike);
    EXPECT_EQ(race.tick, 1234);
    p = dBodyGetPosition(bike_get_frame_body(bike));
    EXPECT_EQ(p[0], x0);
    EXPECT_EQ(p[1], y0);
    EXPECT_EQ(p[2], z0);
    // ... and goes on from there: the next tick moves the bike on from where it was.
    const dReal *v = dBodyGetLinearVel(bike_get_frame_body(bike));
    const double vy = v[1];
    EXPECT_LT(vy, -10.0);
    step(1);
    EXPECT_EQ(race.tick, 1235);
    p = dBodyGetPosition(bike_get_frame_body(bike));
    EXPECT_NEAR(p[1], y0 + vy * TICK_SECONDS, 0.1);
    race.tick = 0;
}

// ---- Multiplayer ------------------------------------------------------------------------

TEST_F(SetupGl, ServerHistoryPushesAndPagesAsThePlayerTypes)
{
    auto connect_with = [&](const char *name) {
        settings_text_set(&setting_server_name, name);
        menu_open(SCREEN_MULTIPLAYER);
        draw();
        select(1);
        keys({ SDL_SCANCODE_RETURN });
        EXPECT_EQ(menu_screen, SCREEN_NONE);
        EXPECT_STREQ(net_client.server_address_text, name);
        net_client.server_address_text = nullptr;  // no connection is made here
    };
    connect_with("alpha.example:21323");
    connect_with("alpha.example:21323");
    EXPECT_STREQ(server_name_history[0], "alpha.example:21323");
    EXPECT_STREQ(server_name_history[1], "");
    connect_with("beta.example");
    connect_with("gamma.example");
    EXPECT_STREQ(server_name_history[0], "gamma.example");
    EXPECT_STREQ(server_name_history[1], "beta.example");
    EXPECT_STREQ(server_name_history[2], "alpha.example:21323");
    EXPECT_EQ(server_history_index, -1);

    // The field shows entry 0: the first page up skips to entry 1 at once.
    menu_open(SCREEN_MULTIPLAYER);
    save_shot("multiplayer.png", draw());
    select(3);
    keys({ SDL_SCANCODE_PAGEUP });
    EXPECT_EQ(server_history_index, 1);
    EXPECT_STREQ(setting_server_name.buffer, "beta.example");
    keys({ SDL_SCANCODE_PAGEUP });
    EXPECT_STREQ(setting_server_name.buffer, "alpha.example:21323");
    keys({ SDL_SCANCODE_PAGEUP });  // no older name: the text stays
    EXPECT_EQ(server_history_index, 2);
    EXPECT_STREQ(setting_server_name.buffer, "alpha.example:21323");
    keys({ SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_PAGEDOWN });
    EXPECT_EQ(server_history_index, 0);
    EXPECT_STREQ(setting_server_name.buffer, "gamma.example");
    EXPECT_LE(setting_server_name.cursor, (int32_t)strlen("gamma.example"));
    keys({ SDL_SCANCODE_PAGEDOWN });  // from entry 0: own text, unchanged
    EXPECT_EQ(server_history_index, -1);
    EXPECT_STREQ(setting_server_name.buffer, "gamma.example");
    keys({ SDL_SCANCODE_PAGEDOWN });
    EXPECT_EQ(server_history_index, -1);

    // An empty name pushes nothing but still goes to the client.
    connect_with("");
    EXPECT_STREQ(server_name_history[0], "gamma.example");
}

// The server field as a player edits it: entered by keys or by the mouse, typing goes
// on after the name already there; Home and End move the cursor to either end.
TEST_F(SetupGl, TheServerFieldIsEnteredAtTheEndOfItsTextAndHomeAndEndMoveTheCursor)
{
    ASSERT_TRUE(tavi_key_code(window, &menu_keys.home, "home"));
    ASSERT_TRUE(tavi_key_code(window, &menu_keys.end, "end"));
    settings_text_set(&setting_server_name, "localhost");
    menu_open(SCREEN_MULTIPLAYER);
    draw();
    select(3);  // by keys
    draw();
    typed("127.0.0.1");
    EXPECT_STREQ(setting_server_name.buffer, "localhost127.0.0.1");
    keys({ SDL_SCANCODE_HOME });
    typed("a");
    keys({ SDL_SCANCODE_END });
    typed("z");
    EXPECT_STREQ(setting_server_name.buffer, "alocalhost127.0.0.1z");

    // Left with the cursor at the start, then entered again with the mouse.
    keys({ SDL_SCANCODE_HOME });
    select(2);
    draw();
    const UiRect field = setting_server_name.rect;
    move_mouse((field.x0 + field.x1) / 2, (field.y0 + field.y1) / 2);
    menu_hover_select();
    ASSERT_EQ(menu_selected, 3);
    draw();
    typed(":21323");
    EXPECT_STREQ(setting_server_name.buffer, "alocalhost127.0.0.1z:21323");
    menu_keys.home = menu_keys.end = 0;
}

// A UDP socket on loopback at an ephemeral port standing in for the server.
struct LoopbackPeer {
    int fd = -1;
    int port = 0;
    LoopbackPeer()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, (sockaddr *)&a, sizeof a);
        socklen_t n = sizeof a;
        getsockname(fd, (sockaddr *)&a, &n);
        port = ntohs(a.sin_port);
    }
    ~LoopbackPeer() { close(fd); }
    int receive(uint8_t *buf, int size)
    {
        pollfd p{ fd, POLLIN, 0 };
        if (poll(&p, 1, 60000) != 1) return -1;  // a guard against a hang only
        return (int)recv(fd, buf, (size_t)size, 0);
    }
};

// The client in a running race on the peer's server, in slot 4.
void run_online(const LoopbackPeer &server, std::string *address)
{
    ASSERT_GT(server.port, 0);
    *address = "127.0.0.1:" + std::to_string(server.port);
    ASSERT_EQ(udp_resolve(&net_client.server_address, address->c_str(), NET_DEFAULT_PORT), 1);
    net_client.socket = udp_open();
    ASSERT_GE(net_client.socket, 0);
    net_client.state = NET_RUNNING;
    net_client.own_slot = 4;
    net_client.cookie = 0xC0FFEE12u;
}

TEST_F(SetupGl, RiderTableRestartRequestAndDisconnect)
{
    LoopbackPeer server;
    std::string address;
    ASSERT_NO_FATAL_FAILURE(run_online(server, &address));
    for (int32_t s = 0; s < MAX_RIDERS; s++) server_lineup[s] = LINEUP_EMPTY;
    server_lineup[4] = LINEUP_PLAYER;
    server_lineup[9] = LINEUP_REMOTE;
    ping_ticks[4] = 13;
    ping_ticks[9] = 40;
    RemoteRiderInfo saved4 = race_net.riders[4], saved9 = race_net.riders[9];
    race_net.riders[4] = RemoteRiderInfo{ "tcf450(2011)", "7",     "Local Rider", nullptr,
                                          nullptr,        nullptr, nullptr };
    race_net.riders[9] = RemoteRiderInfo{ "vk250(2006)", "42",    "Remote Rider", nullptr,
                                          nullptr,       nullptr, nullptr };
    EXPECT_EQ(menu_ping_ms(13), 101);
    EXPECT_EQ(menu_ping_ms(40), 312);

    menu_open(SCREEN_MULTIPLAYER);
    const auto table = draw();
    save_shot("multiplayer-running.png", table);
    // Two listed rows below the Server field: white text there, and none without them.
    const UiRect field = setting_server_name.rect;
    auto white_below = [&](const std::vector<uint8_t> &px) {
        int n = 0;
        for (int y = field.y1 + 2; y < field.y1 + (field.y1 - field.y0) * 5; y++)
            for (int x = 0; x < W; x++)
                if (at(px, x, y)[0] > 130 && at(px, x, y)[1] > 130 && at(px, x, y)[2] > 130) n++;
        return n;
    };
    EXPECT_GT(white_below(table), 100);
    net_client.state = NET_WELCOMED;
    EXPECT_LT(white_below(draw()), white_below(table) / 4);
    net_client.state = NET_RUNNING;

    // Request Restart: 13 bytes to the server, the message, the menu closed.
    select(2);
    keys({ SDL_SCANCODE_RETURN });
    EXPECT_EQ(menu_screen, SCREEN_NONE);
    uint8_t packet[64];
    ASSERT_EQ(server.receive(packet, sizeof packet), 13);
    EXPECT_EQ(packet[0], NET_PKT_RESTART);
    EXPECT_EQ(net_get_u32(packet + 1), 4u);
    EXPECT_EQ(net_get_u32(packet + 5), 0xC0FFEE12u);
    EXPECT_EQ(net_get_u32(packet + 9), 1u);
    EXPECT_STREQ(con_line(0), "Requesting restart\n");

    // Disconnect while running: the client says goodbye, the screen stays.
    menu_open(SCREEN_MULTIPLAYER);
    draw();
    select(1);
    keys({ SDL_SCANCODE_RETURN });
    EXPECT_EQ(net_client.state, NET_DISCONNECTING);
    EXPECT_EQ(menu_screen, SCREEN_MULTIPLAYER);

    // Disconnect before the server ever answered: closed at once.
    net_client.state = NET_CONTACTING;
    keys({ SDL_SCANCODE_RETURN });
    EXPECT_STREQ(con_line(0), "Disconnected\n");
    EXPECT_EQ(net_client.socket, -1);
    EXPECT_EQ(menu_screen, SCREEN_MULTIPLAYER);
    save_shot("multiplayer-disconnected.png", draw());

    // Restart while not running: nothing sent, the menu closes all the same.
    keys({ SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN });
    EXPECT_EQ(menu_screen, SCREEN_NONE);
    race_net.riders[4] = saved4;
    race_net.riders[9] = saved9;
    for (int32_t s = 0; s < MAX_RIDERS; s++) server_lineup[s] = LINEUP_EMPTY, ping_ticks[s] = 0;
}

// Connect to a name whose port has no server (a bound socket that never answers, so
// the port stays ours): the menu closes, a hello goes every second of game time, and
// after ten unanswered ones the client gives up. The log has the first three tries and
// one line naming the host and port with the count; the Multiplayer screen is back
// with Connect selected and the reason under the Server field. Counted in steps.
TEST_F(SetupGl, ConnectWithoutAServerGivesUpAndShowsWhy)
{
    LoopbackPeer silent;
    ASSERT_GT(silent.port, 0);
    const std::string name = "localhost:" + std::to_string(silent.port);
    const std::string reason = "No answer from " + name;
    settings_text_set(&setting_server_name, name.c_str());
    game_clock = 100.0;
    auto step = [] {
        game_clock += TICK_SECONDS;
        net_tick();
    };
    auto hellos = [&] {
        int n = 0;
        uint8_t b[64];
        while (recv(silent.fd, b, sizeof b, MSG_DONTWAIT) == 13 && b[0] == NET_PKT_HELLO) n++;
        return n;
    };
    auto red_below_field = [&](const std::vector<uint8_t> &px) {
        const UiRect field = setting_server_name.rect;
        int n = 0;
        for (int y = field.y1; y < field.y1 + 3 * (field.y1 - field.y0); y++)
            for (int x = field.x0; x < field.x1; x++) n += at(px, x, y)[0] > at(px, x, y)[1] + 60;
        return n;
    };

    menu_open(SCREEN_MULTIPLAYER);
    const int red_before = red_below_field(draw());
    select(1);
    con_clear();
    keys({ SDL_SCANCODE_RETURN });
    ASSERT_EQ(menu_screen, SCREEN_NONE);
    int steps = 0;
    while (menu_screen == SCREEN_NONE && steps < 60 * 128) step(), steps++;
    // Hellos at steps 1, 129, ..., 1153; the give-up a second after the last.
    EXPECT_EQ(steps, 1 + NET_CONTACT_TRIES * 128);
    EXPECT_EQ(hellos(), NET_CONTACT_TRIES);
    EXPECT_EQ(menu_screen, SCREEN_MULTIPLAYER);
    EXPECT_EQ(menu_selected, 1);
    EXPECT_EQ(net_client.socket, -1);
    EXPECT_EQ(net_client.server_address_text, nullptr);
    EXPECT_EQ(std::string(net_connect_failure), reason);
    EXPECT_EQ(std::string(con_line(0)), reason + " (10 tries)\n");
    for (int i = 1; i <= NET_CONTACT_TRIES_LOGGED; i++) EXPECT_STREQ(con_line(i), "Contacting server\n") << i;
    EXPECT_STREQ(con_line(NET_CONTACT_TRIES_LOGGED + 1), "");

    // On screen: the button reads Connect again and the reason is in a red box.
    const std::vector<uint8_t> shown = draw();
    save_shot("multiplayer-no-answer.png", shown);
    EXPECT_EQ(red_before, 0);
    EXPECT_GT(red_below_field(shown), 200);

    // Given up for good: nothing more is sent or logged.
    for (int i = 0; i < 20 * 128; i++) step();
    EXPECT_EQ(hellos(), 0);
    EXPECT_EQ(std::string(con_line(0)), reason + " (10 tries)\n");

    // Connect again: a new attempt, without the old reason.
    keys({ SDL_SCANCODE_RETURN });
    EXPECT_EQ(menu_screen, SCREEN_NONE);
    step();
    EXPECT_EQ(hellos(), 1);
    EXPECT_STREQ(net_connect_failure, "");
    menu_open(SCREEN_MULTIPLAYER);
    EXPECT_EQ(red_below_field(draw()), 0);
}

TEST_F(SetupGl, RiderInformationGoesOnceWhenBikeSetupIsLeft)
{
    LoopbackPeer server;
    std::string address;
    ASSERT_NO_FATAL_FAILURE(run_online(server, &address));
    net_client.server_address_text = address.c_str();
    game_clock = 100.0;
    auto steps = [](int n) {
        for (int i = 0; i < n; i++) {
            game_clock += TICK_SECONDS;
            net_tick();
        }
    };
    menu_open(SCREEN_BIKE_SETUP);
    draw();
    select(4);
    // Each key typed into the name changes the rider; nothing is queued while the
    // screen, or a chooser opened from it, is open.
    for (const char *key : { "Z", "o", "e" }) {
        typed(key);
        EXPECT_EQ(rider_info_changed, 1);
        steps(2);
        EXPECT_EQ(net_client.out_head, nullptr) << key;
    }
    select(6);
    keys({ SDL_SCANCODE_RETURN });
    ASSERT_EQ(menu_screen, SCREEN_CHOOSER);
    steps(2);
    EXPECT_EQ(net_client.out_head, nullptr);
    draw();
    keys({ SDL_SCANCODE_RETURN });  // a variant chosen: back on Bike Setup
    ASSERT_EQ(menu_screen, SCREEN_BIKE_SETUP);
    steps(2);
    EXPECT_EQ(net_client.out_head, nullptr);

    // Back to the main menu: one rider information message is queued, and goes at the
    // next step.
    draw();
    select(0);
    keys({ SDL_SCANCODE_RETURN });
    ASSERT_EQ(menu_screen, SCREEN_MAIN);
    steps(1);
    ASSERT_TRUE(net_client.out_head);
    EXPECT_EQ(net_client.out_head->next, nullptr);
    EXPECT_EQ(rider_info_changed, 0);
    steps(1);
    uint8_t packet[1024];
    const int n = server.receive(packet, sizeof packet);
    ASSERT_GT(n, NET_RELIABLE_HEADER);
    EXPECT_EQ(packet[0], NET_PKT_RELIABLE);
    EXPECT_EQ(packet[13], NET_MSG_RIDER_INFO);
    const std::string text((const char *)packet + NET_RELIABLE_HEADER, (size_t)(n - NET_RELIABLE_HEADER));
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), setting_name.buffer);
    EXPECT_NE(text.find("Zoe"), std::string::npos) << text;
    // Nothing else went.
    pollfd more{ server.fd, POLLIN, 0 };
    EXPECT_EQ(poll(&more, 1, 0), 0);
}

}  // namespace

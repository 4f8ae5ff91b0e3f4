// The control map, the rules that feed the bike setters, and the binding capture.
#include "shell/control.h"
#include "settings/settings.h"
#include "physics/bike.h"
#include "platform/tavi_input.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace {

TEST(ControlMap, AxisRangesMapToZeroOneWithDeadZones)
{
    struct Case {
        int32_t raw;
        float low, high, expect;
    };
    const Case cases[] = {
        { 0, 0.0625f, 0.9375f, 0.0f },        { 2048, 0.0625f, 0.9375f, 0.0f },    // within 1/16 of centre
        { 16384, 0.0625f, 0.9375f, 0.5f },    { 30720, 0.0625f, 0.9375f, 1.0f },   // 15/16 of the travel
        { 32767, 0.0625f, 0.9375f, 1.0f },    { -16384, 0.0625f, 0.9375f, 0.0f },  // wrong direction
        { -16384, -0.0625f, -0.9375f, 0.5f },  // a range captured on the minus side
        { -32767, -0.0625f, -0.9375f, 1.0f }, { 16384, 0.0f, 1.0f, 0.5f },  // the config's default range
        { 16384, 0.5f, 0.5f, 0.0f },                                        // degenerate range stays 0
    };
    for (const Case &c : cases)
        EXPECT_NEAR(control_axis_value(c.raw, c.low, c.high), c.expect, 1e-6)
            << c.raw << " (" << c.low << ", " << c.high << ")";
}

TEST(ControlMap, KeysSumIntoTheNineAxesWithTheirSigns)
{
    settings_reset_for_test();
    KeyBinding *rows[] = { &binding_left,        &binding_right,        &binding_throttle,
                           &binding_front_brake, &binding_rear_brake,   &binding_upshift,
                           &binding_downshift,   &binding_clutch,       &binding_dab,
                           &binding_back_up,     &binding_lean_forward, &binding_lean_backward };
    for (int i = 0; i < 12; i++) rows[i]->key_code = 0x1000 + 1 + i;
    control_map_reset();
    for (int i = 0; i < 12; i++) control_map_key(0x1000 + 1 + i, 1);
    ControlSums s;
    control_map_sum(&s);
    // Both sides of the paired controls held cancel out.
    EXPECT_EQ(s.axis[CONTROL_STEER], 0.0f);
    EXPECT_EQ(s.axis[CONTROL_SHIFT], 0.0f);
    EXPECT_EQ(s.axis[CONTROL_LEAN], 0.0f);
    for (int a : { CONTROL_THROTTLE, CONTROL_FRONT_BRAKE, CONTROL_REAR_BRAKE, CONTROL_CLUTCH, CONTROL_SIT_DAB,
                   CONTROL_BACK_UP })
        EXPECT_EQ(s.axis[a], 1.0f) << a;

    control_map_key(0x1000 + 2, 0);   // Right released: steer = Left
    control_map_key(0x1000 + 11, 0);  // Lean Forward released
    control_map_key(0x1000 + 6, 0);   // Upshift released
    control_map_key(0, 1);            // an unresolved binding's code acts on nothing
    control_map_sum(&s);
    EXPECT_EQ(s.axis[CONTROL_STEER], 1.0f);
    EXPECT_EQ(s.axis[CONTROL_LEAN], 1.0f);
    EXPECT_EQ(s.axis[CONTROL_SHIFT], -1.0f);
    settings_reset_for_test();
    control_map_reset();
}

ControlSums sums_with(int axis, float v)
{
    ControlSums s = {};
    s.axis[axis] = v;
    return s;
}

TEST(ControlBike, SteeringGearAndClutchRules)
{
    ControlStickyDab sticky = {};
    ControlBikeInputs in;
    ControlSums s = sums_with(CONTROL_STEER, 1.0f);  // Left held
    control_bike_inputs(&s, 1, 0, &sticky, 1.0f, &in);
    EXPECT_EQ(in.steer, -1.0f);
    control_bike_inputs(&s, 0, 0, &sticky, 1.0f, &in);
    EXPECT_EQ(in.steer, 1.0f);

    for (auto [shift, gear] :
         { std::pair{ 1.0f, 1 }, { 0.6f, 1 }, { 0.5f, 0 }, { -0.4f, 0 }, { -1.0f, -1 } }) {
        s = sums_with(CONTROL_SHIFT, shift);
        control_bike_inputs(&s, 0, 0, &sticky, 1.0f, &in);
        EXPECT_EQ(in.gear, gear) << shift;
    }

    // Lever half pulled: target 1 - 0.5 x 8/7; pulling is immediate.
    s = sums_with(CONTROL_CLUTCH, 0.5f);
    control_bike_inputs(&s, 0, 0, &sticky, 1.0f, &in);
    EXPECT_NEAR(in.clutch, 0.428571f, 1e-5);
    s = sums_with(CONTROL_CLUTCH, 1.0f);
    control_bike_inputs(&s, 0, 0, &sticky, 1.0f, &in);
    EXPECT_EQ(in.clutch, 0.0f);

    // Letting go from fully pulled engages at 4 per second: 32 steps, 1/4 s.
    float clutch = 0.0f;
    int steps = 0;
    s = sums_with(CONTROL_CLUTCH, 0.0f);
    while (clutch < 1.0f && steps < 100) {
        control_bike_inputs(&s, 0, 0, &sticky, clutch, &in);
        clutch = in.clutch;
        steps++;
    }
    EXPECT_EQ(steps, 32);
}

TEST(ControlBike, StickySitDabTogglesOnRisingEdges)
{
    const float sums[] = { 0.0f, 0.6f, 0.7f, 0.2f, 0.9f, 0.4f, 0.5f };
    const float sticky_out[] = { 0, 1, 1, 1, 0, 0, 1 };
    ControlStickyDab sticky = {};
    for (int i = 0; i < 7; i++) {
        ControlSums s = sums_with(CONTROL_SIT_DAB, sums[i]);
        ControlBikeInputs in;
        control_bike_inputs(&s, 0, 1, &sticky, 1.0f, &in);
        EXPECT_EQ(in.sit_dab, sticky_out[i]) << i;
        ControlStickyDab plain = {};
        control_bike_inputs(&s, 0, 0, &plain, 1.0f, &in);
        EXPECT_EQ(in.sit_dab, sums[i]);
    }
}

TEST(ControlBike, DriveBikeUsesTheSettingsAndEverySetter)
{
    settings_reset_for_test();  // Reversed Steering Yes, Sticky No
    Bike *bike = (Bike *)calloc(1, sizeof(Bike));
    ASSERT_TRUE(bike);
    ControlSums s = {};
    s.axis[CONTROL_STEER] = 1.0f;
    s.axis[CONTROL_THROTTLE] = 0.75f;
    s.axis[CONTROL_FRONT_BRAKE] = 0.5f;
    s.axis[CONTROL_REAR_BRAKE] = 0.25f;
    s.axis[CONTROL_SIT_DAB] = 1.0f;
    s.axis[CONTROL_BACK_UP] = 0.125f;
    s.axis[CONTROL_LEAN] = -1.0f;
    ControlStickyDab sticky = {};
    control_drive_bike(bike, &s, &sticky);
    EXPECT_EQ(bike->steer, -1.0f);
    EXPECT_EQ(bike->throttle, 0.75f);
    EXPECT_EQ(bike->front_brake, 0.5f);
    EXPECT_EQ(bike->rear_brake, 0.25f);
    EXPECT_EQ(bike->sit_dab, 1.0f);
    EXPECT_EQ(bike->back_up, 0.125f);
    EXPECT_EQ(bike->lean, -1.0f);
    EXPECT_FLOAT_EQ(bike->clutch, 0.03125f);  // engaging from 0 at 4 per second
    free(bike);
}

// A joystick stand-in whose axes read from a table.
int32_t g_axis_values[3];
int g_releases;
int32_t fake_read(TaviInputDevice *, int i) { return g_axis_values[i]; }
void fake_release(TaviInputDevice *) { g_releases++; }

TEST(ControlCapture, KeysAndAxesEndTheCapture)
{
    settings_reset_for_test();
    g_releases = 0;
    menu_keys.esc = 0x1001;
    binding_clutch.key_name = "z";
    binding_clutch.key_code = 0x102C;

    // A typed character has no key name: the capture goes on. Esc cancels.
    capture_binding = &binding_clutch;
    capture_axes = CaptureAxes{};
    EXPECT_EQ(control_capture_key(nullptr, 'q'), 1);
    EXPECT_EQ(capture_binding, &binding_clutch);
    EXPECT_EQ(control_capture_key(nullptr, 0x1001), 1);
    EXPECT_EQ(capture_binding, nullptr);
    EXPECT_EQ(binding_clutch.key_code, 0x102C);

    // A named key binds it.
    capture_binding = &binding_clutch;
    EXPECT_EQ(control_capture_key(nullptr, 0x1039), 1);
    EXPECT_EQ(capture_binding, nullptr);
    EXPECT_EQ(binding_clutch.key_code, 0x1039);
    ASSERT_NE(binding_clutch.key_name, nullptr);
    EXPECT_EQ(binding_clutch.axis_name, nullptr);

    // Axes: nothing past half travel keeps watching; then the axis furthest out wins
    // (here negative) and the others are closed.
    TaviInputDevice dev = {};
    dev.name = "stick";
    dev.axis_count = 3;
    dev.read_axis = fake_read;
    dev.release_axes = fake_release;
    dev.open_axes = 3;
    const char *names[] = { "stick axis 0", "stick axis 1", "stick axis 2" };
    TaviAxis *handles[3];
    for (int i = 0; i < 3; i++) {
        handles[i] = (TaviAxis *)malloc(sizeof(TaviAxis));
        handles[i]->device = &dev;
        handles[i]->index = i;
    }
    TaviAxis *chosen = handles[1];
    capture_binding = &binding_clutch;
    capture_axes = CaptureAxes{ names, handles, 3 };
    g_axis_values[0] = 12000;
    g_axis_values[1] = -16000;
    g_axis_values[2] = 3000;
    EXPECT_EQ(control_capture_axes(), 0);
    EXPECT_EQ(capture_binding, &binding_clutch);
    g_axis_values[1] = -25000;
    g_axis_values[0] = 20000;
    EXPECT_EQ(control_capture_axes(), 1);
    EXPECT_EQ(capture_binding, nullptr);
    EXPECT_EQ(binding_clutch.key_name, nullptr);
    EXPECT_EQ(binding_clutch.key_code, 0);
    EXPECT_STREQ(binding_clutch.axis_name, "stick axis 1");
    EXPECT_EQ(binding_clutch.axis, chosen);
    EXPECT_EQ(handles[0], nullptr);  // closed by the end of the capture
    EXPECT_FLOAT_EQ(binding_clutch.range_low, -0.0625f);
    EXPECT_FLOAT_EQ(binding_clutch.range_high, -0.9375f);
    EXPECT_EQ(dev.open_axes, 1);  // the binding keeps its axis open
    EXPECT_EQ(g_releases, 0);
    g_axis_values[1] = -20000;  // the bound axis now drives the clutch
    control_map_reset();
    control_map_read_axes();
    ControlSums s;
    control_map_sum(&s);
    EXPECT_NEAR(s.axis[CONTROL_CLUTCH], (20000.0f / 32768 - 0.0625f) / 0.875f, 1e-5);
    control_close_binding_axes();
    EXPECT_EQ(dev.open_axes, 0);
    EXPECT_EQ(g_releases, 1);
    capture_axes = CaptureAxes{};
    settings_reset_for_test();
    control_map_reset();
}

}  // namespace

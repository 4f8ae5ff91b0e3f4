// Setting records into a bike (unit conversions, choices to option bits, the
// server's arcade ban) and the Stability preset.
#include <gtest/gtest.h>

#include <cmath>

#include "bike_fixture.h"
#include "physics/handling.h"
#include "settings/settings.h"

namespace {

// Settings and the arcade ban are globals, and the tests here write to them directly. Both SetUp
// and TearDown put them back, so a test neither inherits another test's values nor leaves its own
// behind. The reset comes before the bike is created, and the bike is destroyed before the base
// environment it was created in.
class Handling : public BikeEnv {
protected:
    Bike *bike = nullptr;
    void SetUp() override
    {
        BikeEnv::SetUp();
        settings_reset_for_test();
        handling_arcade_forbidden = 0;
        bike = bike_create("tcf450(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        bike_destroy(bike);
        handling_arcade_forbidden = 0;
        settings_reset_for_test();
        BikeEnv::TearDown();
    }
};

TEST_F(Handling, ConvertsUnitsAndSliders)
{
    setting_roll_limit_angle.value = 45;
    setting_restricted_lock.value = 10;
    setting_max_dab_speed.value = 20;
    setting_fork_compression_adjustment.value = 50;    // the base
    setting_fork_rebound_adjustment.value = 0;         // half
    setting_shock_compression_adjustment.value = 100;  // twice
    setting_shock_rebound_adjustment.value = 50;
    setting_fork_spring_rate_adjustment.value = 100;
    setting_fork_preload_adjustment.value = 0;
    setting_fork_oil_level_adjustment.value = 100;
    setting_shock_spring_rate_adjustment.value = 25;
    setting_shock_preload_adjustment.value = 50;
    setting_rider_yspring.value = 30;
    setting_rider_zspring.value = 70;
    setting_rider_ydamping.value = 10;
    setting_rider_zdamping.value = 90;
    setting_front_sprocket_adjustment.value = -1;
    setting_rear_sprocket_adjustment.value = 2;
    setting_rider_mass_distribution.value = 0.5;
    setting_leveling.value = 33;
    setting_auto_clutch_rpms.value = 4200;
    setting_brake_torque.value = 300;
    setting_rear_brake_torque.value = 120;
    bike_apply_handling(bike);

    // Most expected values are computed from the bike's own definition and so follow a change to
    // it. The dab speed and the final drive are written as numbers and depend on this particular
    // bike.
    const BikeDef &d = bike->def;
    EXPECT_FLOAT_EQ(bike->roll_limit_angle, (float)(M_PI / 4));
    EXPECT_FLOAT_EQ(bike->restricted_lock_angle, (float)(10 * M_PI / 180));
    // 20 mph * 5280 / 3600 = 29.333 ft/s.
    EXPECT_NEAR(bike->max_dab_speed, 29.333f, 0.001f);  // below the bike's 30 ft/s
    EXPECT_FLOAT_EQ(bike->fork_compression, d.fork_compression_base);
    EXPECT_FLOAT_EQ(bike->fork_rebound, d.fork_rebound_base / 2);
    EXPECT_FLOAT_EQ(bike->shock_compression, d.shock_compression_base * 2);
    EXPECT_FLOAT_EQ(bike->shock_rebound, d.shock_rebound_base);
    EXPECT_FLOAT_EQ(bike->fork_spring, d.fork_spring_max);
    EXPECT_FLOAT_EQ(bike->fork_preload, d.fork_preload_min);
    EXPECT_FLOAT_EQ(bike->fork_oil_level, d.fork_oil_max);
    // Spring rate runs linearly from the definition's minimum to its maximum, so slider 25 lands a
    // quarter of the way up. The compression and rebound sliders differ: they scale a base value.
    EXPECT_FLOAT_EQ(bike->shock_spring,
                    d.shock_spring_min + 0.25f * (d.shock_spring_max - d.shock_spring_min));
    EXPECT_FLOAT_EQ(bike->shock_preload, d.shock_preload_max / 2);
    EXPECT_FLOAT_EQ(bike->rider_yspring, 0.3f);
    EXPECT_FLOAT_EQ(bike->rider_zspring, 0.7f);
    EXPECT_FLOAT_EQ(bike->rider_ydamping, 0.1f);
    EXPECT_FLOAT_EQ(bike->rider_zdamping, 0.9f);
    // Sprocket adjustments are teeth added to the stock pair, 13 front and 48 rear: (48 + 2) / (13
    // - 1) = 50 / 12.
    EXPECT_FLOAT_EQ(bike->final_drive, 50.0f / 12.0f);
    // The rider's mass is shared between two bodies. What the rider body doesn't carry is added to
    // the frame, so the total stays the same.
    EXPECT_NEAR(body_mass(bike->bodies[BIKE_FRAME]), d.frame_mass + 0.5 * d.rider_mass, 1e-6);
    EXPECT_NEAR(body_mass(bike->bodies[BIKE_RIDER]), 0.5 * d.rider_mass, 1e-6);
    EXPECT_EQ(bike->leveling, 33.0f);
    EXPECT_EQ(bike->auto_clutch_rpm, 4200.0f);
    EXPECT_EQ(bike->front_brake_torque, 300.0f);
    EXPECT_EQ(bike->rear_brake_torque, 120.0f);
}

TEST_F(Handling, ChoicesBecomeOptionBits)
{
    struct C {
        int arcade, forbidden, front, rear, wheelies, shift, dab;
        uint8_t options;
    };
    // The last column is the OR of the bits each choice contributes. Wheelie choice 1 sets 0x02
    // and 0x04, choice 2 only 0x04. In the third row arcade is chosen but forbidden, so 0x80 is
    // absent while the other choices still come through.
    static const C cases[] = {
        { 0, 0, 0, 0, 0, 0, 0, 0x00 },
        { 1, 0, 1, 0, 1, 0, 0, 0x80 | 0x08 | 0x06 },
        { 1, 1, 0, 1, 2, 1, 1, 0x10 | 0x04 | 0x20 | 0x40 },  // arcade banned by the server
        { 0, 0, 0, 0, 2, 0, 0, 0x04 },                       // Front Only: stoppie release only
    };
    for (const C &c : cases) {
        setting_arcade.index = c.arcade;
        handling_arcade_forbidden = c.forbidden;
        setting_front_brake.index = c.front;
        setting_rear_brake.index = c.rear;
        setting_stop_wheelies.index = c.wheelies;
        setting_auto_shift.index = c.shift;
        setting_auto_dab.index = c.dab;
        // Start from zero so that a bit left by the previous row can't satisfy this one.
        bike->options = 0;
        bike_apply_handling(bike);
        EXPECT_EQ(bike->options, c.options) << "case arcade " << c.arcade << " wheelies " << c.wheelies;
    }
}

TEST_F(Handling, RiderMassSplitStaysWithinTheRider)
{
    const BikeDef &d = bike->def;
    struct C {
        float split, rider_share;
    };
    // Shares are held between 0.01 and 1, and NaN ends at the lower bound. That floor matters
    // because ODE needs a body's mass to be positive.
    static const C cases[] = { { 2.0f, 1.0f }, { -1.0f, 0.01f }, { NAN, 0.01f }, { 0.4f, 0.4f } };
    for (const C &c : cases) {
        bike_set_rider_mass_split(bike, c.split);
        double rider = body_mass(bike->bodies[BIKE_RIDER]);
        double frame = body_mass(bike->bodies[BIKE_FRAME]);
        EXPECT_NEAR(rider, c.rider_share * d.rider_mass, 1e-5) << c.split;
        EXPECT_GE(frame, d.frame_mass - 1e-6) << c.split;
        EXPECT_LE(frame, d.frame_mass + d.rider_mass + 1e-6) << c.split;
    }
}

TEST_F(Handling, StabilityPresetInterpolatesTheTable)
{
    // 50 is halfway between the columns, so each expected value is their mean. Results such as
    // 42.5 and 7.5 also show that nothing is rounded to whole numbers.
    bike_stability_preset(50);  // between the 40 and 60 columns
    EXPECT_DOUBLE_EQ(setting_roll_damping.value, 65);
    EXPECT_DOUBLE_EQ(setting_land_damping_factor.value, 2);
    EXPECT_DOUBLE_EQ(setting_slow_damping_factor.value, 1.75);
    EXPECT_DOUBLE_EQ(setting_roll_limit_factor.value, 21);
    EXPECT_DOUBLE_EQ(setting_roll_limit_angle.value, 42.5);
    EXPECT_DOUBLE_EQ(setting_restricted_lock.value, 7.5);

    // Past the end of the table the last column holds: 250 gives the same values as 100.
    for (int s : { 100, 250 }) {
        bike_stability_preset(s);
        EXPECT_DOUBLE_EQ(setting_direct_steering.value, 0) << s;
        EXPECT_DOUBLE_EQ(setting_roll_damping.value, 80) << s;
        EXPECT_DOUBLE_EQ(setting_roll_limit_angle.value, 35) << s;
    }
    // The low end is held too, so -30 acts as 0. There the roll limit is 90 degrees, against 35 at
    // the other end.
    for (int s : { 0, -30 }) {
        bike_stability_preset(s);
        EXPECT_DOUBLE_EQ(setting_restricted_lock.value, 45) << s;
        EXPECT_DOUBLE_EQ(setting_land_damping_falloff.value, 0) << s;
        EXPECT_DOUBLE_EQ(setting_roll_limit_angle.value, 90) << s;
        EXPECT_DOUBLE_EQ(setting_direct_steering.value, 1) << s;
    }
    // Applied to a bike, the preset's degrees arrive as radians.
    bike_stability_preset(50);
    // The preset takes no bike and only writes settings, so its values reach the bike through this
    // call.
    bike_apply_handling(bike);
    EXPECT_FLOAT_EQ(bike->roll_limit_angle, (float)(42.5 * M_PI / 180));
    EXPECT_FLOAT_EQ(bike->slow_damping_factor, 1.75f);
}

}  // namespace

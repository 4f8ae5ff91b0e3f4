// Rider setup files "@setups/NAME": the 52-key block, write and read back.
#include "settings_fixture.h"
#include "settings/cfg.h"

#include <cerrno>
#include <sstream>
#include <vector>

using CfgSetup = SettingsFixture;

static std::vector<std::string> keys_of(const std::string &text)
{
    std::vector<std::string> keys;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) keys.push_back(line.substr(0, line.find('=')));
    return keys;
}

TEST_F(CfgSetup, BlockHoldsTheFiftyTwoKeysInOrder)
{
    static const char *const expected[] = {
        "bike",
        "name",
        "number",
        "rider_texture",
        "head_texture",
        "bike_texture",
        "wheel_texture",
        "stability",
        "leveling",
        "roll_damping",
        "roll_limit_angle",
        "roll_limit_factor",
        "steering_damping",
        "steering_strength",
        "max_steering_force",
        "direct_steering",
        "slow_damping_speed",
        "slow_damping_factor",
        "land_damping_falloff",
        "land_damping_factor",
        "full_lock_speed",
        "restricted_lock_speed",
        "restricted_lock",
        "arcade",
        "front_brake",
        "rear_brake",
        "stop_wheelies",
        "auto_shift",
        "auto_dab",
        "sticky_dab",
        "reverse_steering",
        "lean_indicator",
        "auto_clutch_rpms",
        "brake_torque",
        "rear_brake_torque",
        "max_dab_speed",
        "front_sprocket_adjustment",
        "rear_sprocket_adjustment",
        "fork_compression_adjustment",
        "fork_rebound_adjustment",
        "fork_spring_rate_adjustment",
        "fork_preload_adjustment",
        "fork_oil_level_adjustment",
        "shock_compression_adjustment",
        "shock_rebound_adjustment",
        "shock_spring_rate_adjustment",
        "shock_preload_adjustment",
        "rider_yspring",
        "rider_ydamping",
        "rider_zspring",
        "rider_zdamping",
        "rider_mass_distribution",
    };
    ASSERT_EQ(cfg_setup_write_file("fast"), 1);
    std::string text = read_file(home + "setups/fast");
    EXPECT_EQ(keys_of(text), std::vector<std::string>(std::begin(expected), std::end(expected)));
    EXPECT_EQ(text.substr(0, 31), "bike=450pxf(2011)\nname=Rider\nnu");
    EXPECT_NE(text.find("\nstability=100.000000\n"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');

    // Each key is accepted by the setup parser, and nothing outside the block is.
    for (const char *key : expected) EXPECT_EQ(cfg_setup_parse_key(key, "?"), 1) << key;
    for (const char *key : { "laps", "throttle_key", "xres", "Bike", "bike " })
        EXPECT_EQ(cfg_setup_parse_key(key, "1"), 0) << key;
}

TEST_F(CfgSetup, WrittenSetupReadsBack)
{
    settings_choice_set(&setting_bike, "vk125");
    settings_text_set(&setting_name, "Grace");
    settings_text_set(&setting_number, "7");
    setting_stability.value = 20;
    setting_roll_damping.value = 99;  // not what the preset for 20 gives
    setting_max_dab_speed.value = 6;
    setting_stop_wheelies.index = 2;
    setting_rider_mass_distribution.value = 0.5;
    ASSERT_EQ(cfg_setup_write_file("  race day \n"), 1);  // white space trimmed
    std::string written = read_file(home + "setups/race day");
    ASSERT_FALSE(written.empty());

    settings_reset_for_test();
    // Keys outside the block are ignored when a setup file is read.
    ASSERT_TRUE(write_file(home + "setups/race day", written + "laps=3\nxres=320\n"));
    ASSERT_EQ(cfg_setup_read_file("race day"), 1);
    EXPECT_STREQ(setting_bike.options[setting_bike.index], "vk125");
    EXPECT_STREQ(setting_name.buffer, "Grace");
    EXPECT_STREQ(setting_number.buffer, "7");
    EXPECT_EQ(setting_stability.value, 20);
    EXPECT_EQ(setting_roll_damping.value, 99);
    EXPECT_EQ(setting_max_dab_speed.value, 6);
    EXPECT_EQ(setting_stop_wheelies.index, 2);
    EXPECT_EQ(setting_rider_mass_distribution.value, 0.5);
    EXPECT_EQ(setting_laps.value, 5);
    EXPECT_EQ(run_options.xres, 640);

    // Writing the setup read back gives the same file.
    ASSERT_EQ(cfg_setup_write_file("again"), 1);
    EXPECT_EQ(read_file(home + "setups/again"), written);
}

TEST_F(CfgSetup, UnreadableOrUnsafeNamesFail)
{
    EXPECT_EQ(cfg_setup_read_file("nothing-here"), 0);
    EXPECT_EQ(cfg_setup_read_file("   "), 0);
    EXPECT_EQ(cfg_setup_write_file(""), 0);
    EXPECT_EQ(cfg_setup_write_file("../escape"), 0);
    EXPECT_FALSE(std::filesystem::exists(home + "escape"));
    EXPECT_EQ(cfg_setup_write_file(std::string(1100, 'x').c_str()), 0);
}

// A setup written on a full disk (here: the process's file-size limit) leaves the
// setup of that name as it was and nothing beside it; the failure's cause is in errno
// for the console's line.
TEST_F(CfgSetup, FailedWriteKeepsThePreviousSetup)
{
    ASSERT_EQ(cfg_setup_write_file("race"), 1);
    const std::string before = read_file(home + "setups/race");
    ASSERT_GT(before.size(), 1000u);
    settings_text_set(&setting_name, "Someone Else");
    int result, error;
    {
        FileSizeLimit full(500);
        ASSERT_TRUE(full.set);
        errno = 0;
        result = cfg_setup_write_file("race");
        error = errno;
    }

    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(read_file(home + "setups/race"), before);
    EXPECT_FALSE(std::filesystem::exists(home + "setup.new"));
    EXPECT_FALSE(std::filesystem::exists(home + "setups/race.new"));

    // With room again the setup is replaced, and a setup in a folder of its own too.
    ASSERT_EQ(cfg_setup_write_file("race"), 1);
    EXPECT_NE(read_file(home + "setups/race").find("\nname=Someone Else\n"), std::string::npos);
    ASSERT_EQ(cfg_setup_write_file("club/spring"), 1);
    EXPECT_NE(read_file(home + "setups/club/spring").find("\nname=Someone Else\n"), std::string::npos);
}

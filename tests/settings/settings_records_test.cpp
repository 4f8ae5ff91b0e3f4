// Presets, derived run options and the set-from-text operations.
#include "settings_fixture.h"

#include <cmath>
#include <cstring>

using SettingsRecords = SettingsFixture;

// The fifteen handling numbers in the order of the stability table.
static SettingNumber *const k_handling[15] = {
    &setting_restricted_lock,     &setting_restricted_lock_speed, &setting_full_lock_speed,
    &setting_max_steering_force,  &setting_land_damping_factor,   &setting_land_damping_falloff,
    &setting_slow_damping_factor, &setting_slow_damping_speed,    &setting_direct_steering,
    &setting_steering_strength,   &setting_steering_damping,      &setting_roll_limit_factor,
    &setting_roll_limit_angle,    &setting_roll_damping,          &setting_leveling,
};

// Each number is interpolated linearly between the two table columns around the given stability.
// The first one is 45 in the 0 column and 15 in the 20 column, so stability 10 expects 30. Values
// outside 0 to 100 take the nearest end column.
TEST_F(SettingsRecords, StabilityPresetInterpolatesAndClamps)
{
    struct Case {
        int stability;
        double expect[15];
    };
    // The numbers in each row follow the order of k_handling, so the two lists must change
    // together. The ninth is Direct Steering, an on/off value that is not blended: 50 and 10 both
    // expect 1.
    const Case cases[] = {
        // 100 and anything above: the last column, Direct Steering off.
        { 100, { 5, 40, 20, 400, 2, 0.25, 2, 40, 0, 75, 45, 32, 35, 80, 20 } },
        { 250, { 5, 40, 20, 400, 2, 0.25, 2, 40, 0, 75, 45, 32, 35, 80, 20 } },
        // 50: half way between the 40 and 60 columns.
        { 50, { 7.5, 40, 20, 400, 2, 0.25, 1.75, 40, 1, 75, 45, 21, 42.5, 65, 20 } },
        // 10: half way between 0 and 20.
        { 10, { 30, 40, 20, 400, 1.25, 0.0625, 1, 40, 1, 75, 45, 2.5, 67.5, 45, 20 } },
        { -7, { 45, 40, 20, 400, 1, 0, 1, 40, 1, 75, 45, 0, 90, 40, 20 } },
    };
    // Nothing is reset between rows, so a number the preset fails to write would keep the previous
    // row's value.
    for (const Case &c : cases) {
        settings_stability_preset(c.stability);
        for (int i = 0; i < 15; i++)
            EXPECT_NEAR(k_handling[i]->value, c.expect[i], 1e-5)
                << "stability " << c.stability << ": " << k_handling[i]->label;
    }
}

TEST_F(SettingsRecords, GraphicsPresetsApplyAndAreRecognised)
{
    EXPECT_EQ(settings_matching_graphics_preset(), PRESET_COMPATIBILITY);  // compiled defaults
    settings_apply_graphics_preset(PRESET_HIGH_DETAIL);
    EXPECT_EQ(setting_ground_detail.value, 90);
    // Choices are compared by their text, so reordering the options does not break the test.
    EXPECT_STREQ(setting_ground_texture_dim.options[setting_ground_texture_dim.index], "256x256");
    EXPECT_STREQ(setting_render_texture.options[setting_render_texture.index], "Hardware/Direct");
    EXPECT_EQ(setting_roost_density.value, 1000);
    EXPECT_EQ(settings_matching_graphics_preset(), PRESET_HIGH_DETAIL);

    // Applied straight over High Detail, so this preset has to overwrite what that one set: roost
    // density goes from 1000 to 0.
    settings_apply_graphics_preset(PRESET_HIGH_FPS);
    EXPECT_STREQ(setting_use_shader.options[setting_use_shader.index], "No");
    EXPECT_STREQ(setting_texture_compress.options[setting_texture_compress.index], "Yes");
    EXPECT_EQ(setting_roost_density.value, 0);
    EXPECT_EQ(settings_matching_graphics_preset(), PRESET_HIGH_FPS);

    setting_model_detail.value = 26;  // one value off every column
    EXPECT_EQ(settings_matching_graphics_preset(), -1);
}

TEST_F(SettingsRecords, RunOptionsDerivedFromGraphicsSettings)
{
    settings_apply_graphics_preset(PRESET_NORMAL);
    settings_derive_run_options();
    EXPECT_FLOAT_EQ(run_options.ground_lod_tolerance, 0.125f / 70);
    EXPECT_EQ(run_options.ground_texture_reduction, 1);  // 10 - 9
    EXPECT_EQ(run_options.ground_texture_size, 128);
    EXPECT_FLOAT_EQ(run_options.model_lod_scale, 1.0f);  // (100 - 50) * 0.02
    // Detail 50 at scale 1 cancels the 50, which leaves a bias of 0.
    EXPECT_FLOAT_EQ(run_options.model_lod_bias, 50 - 50 * 1.0f);
    EXPECT_EQ(run_options.model_texture_reduction, 1);
    EXPECT_EQ(run_options.texture_compression, 1);
    EXPECT_EQ(run_options.roost_count, 1000);

    setting_model_detail.value = 0;  // f = 2 is cubed; bias from a clamped 0
    setting_ground_texture_detail.value = 0;
    // The run options change only when they are derived; without this second call the checks below
    // would still read the Normal preset's results.
    settings_derive_run_options();
    EXPECT_FLOAT_EQ(run_options.model_lod_scale, 8.0f);
    EXPECT_FLOAT_EQ(run_options.model_lod_bias, 50.0f);
    EXPECT_EQ(run_options.ground_texture_reduction, 10);
}

TEST_F(SettingsRecords, SetFromText)
{
    // Choices: exact, case-sensitive; no match or no options leaves the index.
    EXPECT_EQ(settings_choice_set(&setting_skill, "Expert"), 1);
    EXPECT_EQ(setting_skill.index, 2);
    EXPECT_EQ(settings_choice_set(&setting_skill, "expert"), 0);
    EXPECT_EQ(settings_choice_set(&setting_skill, "Expert "), 0);
    EXPECT_EQ(setting_skill.index, 2);
    // A choice with an empty option list refuses every text and returns 0.
    EXPECT_EQ(settings_choice_set(&setting_track, "Anything"), 0);  // no track list yet
    EXPECT_EQ(setting_track.index, 0);

    // Numbers: clamped, non-numbers and non-finite values refused.
    struct Case {
        const char *text;
        int result;
        double value;
    };
    // The order of the rows matters: each refused text expects the 7.5 left by "7.5xyz". A clamped
    // number still counts as accepted, so "99" returns 1 and stores 50. "1e300" is finite as a
    // double but too large for single precision, and is refused like "inf".
    const Case cases[] = {
        { "12", 1, 12 }, { "99", 1, 50 },   { "-3", 1, 0 },    { "7.5xyz", 1, 7.5 }, { "abc", 0, 7.5 },
        { "", 0, 7.5 },  { "inf", 0, 7.5 }, { "nan", 0, 7.5 }, { "1e300", 0, 7.5 },  { "-infinity", 0, 7.5 },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(settings_slider_set(&setting_laps, c.text), c.result) << c.text;
        EXPECT_EQ(setting_laps.value, c.value) << c.text;
    }
    // The bounds are compared in single precision: 0.33 stays 0.33f.
    EXPECT_EQ(settings_slider_set(&setting_rider_mass_distribution, "0.1"), 1);
    // 0.33f widened to double is about 0.330000013, so an exact comparison with the double 0.33
    // would fail.
    EXPECT_EQ(setting_rider_mass_distribution.value, (double)0.33f);

    // Texts: cut at the maximum length, the rest of the buffer zeroed.
    EXPECT_EQ(settings_text_set(&setting_number, "12345"), 1);
    // Cutting is not a refusal: the call returns 1 and keeps the first three characters.
    EXPECT_STREQ(setting_number.buffer, "123");
    EXPECT_EQ(settings_text_set(&setting_number, "7"), 1);
    // All four bytes are compared because a string comparison stops at the first zero and would
    // miss a "3" left over from "123".
    EXPECT_EQ(memcmp(setting_number.buffer, "7\0\0\0", 4), 0);
}

TEST_F(SettingsRecords, TablesHoldTheDesignedEntries)
{
    EXPECT_STREQ(bike_model_names[0], "450pxf(2011)");
    EXPECT_STREQ(bike_model_names[11], "tcf250(2009)");
    EXPECT_STREQ(bike_model_names[18], "gy250f(2008)");
    EXPECT_STREQ(bike_model_names[23], "gy250f_se(2006)");
    EXPECT_STREQ(bike_model_names[32], "rs50gy");
    // Names and prefixes are parallel tables: entry 32 pairs "rs50gy" with "gy125-". An entry
    // added to only one of them would shift every later pair.
    EXPECT_STREQ(bike_graphics_prefixes[32], "gy125-");
    EXPECT_STREQ(bike_graphics_prefixes[19], "tcf250-");
    // Every old name maps onto a bike of the table.
    for (const OldModelName &m : old_model_names) {
        int found = 0;
        for (const char *name : bike_model_names) found += strcmp(name, m.new_name) == 0;
        // Exactly one match is required, so both a missing bike and a name listed twice fail here.
        EXPECT_EQ(found, 1) << m.new_name;
    }
    EXPECT_EQ(setting_slots[19].index, SLOT_HUMAN);
    EXPECT_EQ(setting_slots[17].index, SLOT_ROBOT);
    EXPECT_EQ(setting_slots[23].index, SLOT_EMPTY);
    EXPECT_STREQ(binding_rewind.key_name, "\\");
    EXPECT_STREQ(binding_dab.key_name, "right ctrl");
    EXPECT_STREQ(settings_binding_keys[19], "screenshot_key");
    // Key names and bindings are also paired by position. The addresses are compared, so entry 19
    // must be the screenshot binding itself, not one with equal contents.
    EXPECT_EQ(settings_bindings[19], &binding_screenshot);
}

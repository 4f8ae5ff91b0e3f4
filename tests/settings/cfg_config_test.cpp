// "@config": exact write format, round trip, tolerant reading, safe replacement.
#include "settings_fixture.h"
#include "settings/cfg.h"
#include "data/vfs_test_env.h"  // occurrences

#include <algorithm>
#include <cstring>
#include <thread>

// A config holding a non-default value for every record kind and in every group, in
// the exact order and format the writer uses. The pause binding is unbound and so
// absent; the screenshot binding is an axis with an empty name.
static const char k_full_config[] =
    "xres=1024\n"
    "yres=768\n"
    "draw_fps=1\n"
    "draw_time=1\n"
    "draw_ping=0\n"
    "spy=1\n"
    "track=dirB\n"
    "record=Yes\n"
    "skill=Expert\n"
    "minutes=12.000000\n"
    "laps=3.000000\n"
    "slot00=Robot (2 stroke)\n"
    "slot01=Empty\n"
    "slot02=Empty\n"
    "slot03=Empty\n"
    "slot04=Empty\n"
    "slot05=Human\n"
    "slot06=Empty\n"
    "slot07=Empty\n"
    "slot08=Empty\n"
    "slot09=Empty\n"
    "slot10=Empty\n"
    "slot11=Empty\n"
    "slot12=Empty\n"
    "slot13=Empty\n"
    "slot14=Empty\n"
    "slot15=Empty\n"
    "slot16=Empty\n"
    "slot17=Robot\n"
    "slot18=Robot\n"
    "slot19=Empty\n"
    "slot20=Robot\n"
    "slot21=Robot\n"
    "slot22=Robot\n"
    "slot23=Empty\n"
    "slot24=Empty\n"
    "slot25=Empty\n"
    "slot26=Empty\n"
    "slot27=Empty\n"
    "slot28=Empty\n"
    "slot29=Empty\n"
    "slot30=Empty\n"
    "slot31=Empty\n"
    "slot32=Empty\n"
    "slot33=Empty\n"
    "slot34=Empty\n"
    "slot35=Empty\n"
    "slot36=Empty\n"
    "slot37=Empty\n"
    "slot38=Empty\n"
    "slot39=Robot (4 stroke)\n"
    "ghost_fade_distance=25.000000\n"
    "time_trial_abort=No\n"
    "bike=tcf250(2008)\n"
    "name=Ada Lovelace\n"
    "number=42\n"
    "rider_texture=camo\n"
    "head_texture=stripes\n"
    "bike_texture=red\n"
    "wheel_texture=gold\n"
    "stability=50.000000\n"
    "leveling=30.000000\n"
    "roll_damping=61.000000\n"
    "roll_limit_angle=100.000000\n"
    "roll_limit_factor=7.000000\n"
    "steering_damping=44.000000\n"
    "steering_strength=70.000000\n"
    "max_steering_force=500.000000\n"
    "direct_steering=0.625000\n"
    "slow_damping_speed=33.000000\n"
    "slow_damping_factor=3.250000\n"
    "land_damping_falloff=0.125000\n"
    "land_damping_factor=2.750000\n"
    "full_lock_speed=15.000000\n"
    "restricted_lock_speed=45.000000\n"
    "restricted_lock=12.125000\n"
    "arcade=No\n"
    "front_brake=Normal\n"
    "rear_brake=Antilock\n"
    "stop_wheelies=Front Only\n"
    "auto_shift=No\n"
    "auto_dab=No\n"
    "sticky_dab=Yes\n"
    "reverse_steering=No\n"
    "lean_indicator=No\n"
    "auto_clutch_rpms=3000.000000\n"
    "brake_torque=200.000000\n"
    "rear_brake_torque=150.000000\n"
    "max_dab_speed=12.000000\n"
    "front_sprocket_adjustment=-1.000000\n"
    "rear_sprocket_adjustment=2.000000\n"
    "fork_compression_adjustment=10.000000\n"
    "fork_rebound_adjustment=20.000000\n"
    "fork_spring_rate_adjustment=30.000000\n"
    "fork_preload_adjustment=40.000000\n"
    "fork_oil_level_adjustment=60.000000\n"
    "shock_compression_adjustment=70.000000\n"
    "shock_rebound_adjustment=80.000000\n"
    "shock_spring_rate_adjustment=90.000000\n"
    "shock_preload_adjustment=100.000000\n"
    "rider_yspring=1.000000\n"
    "rider_ydamping=2.000000\n"
    "rider_zspring=3.000000\n"
    "rider_zdamping=4.000000\n"
    "rider_mass_distribution=0.450000\n"
    "video_mode=Windowed\n"
    "server_name=race.example.org\n"
    "server_name_hist00=first.example.org\n"
    "server_name_hist01=\n"
    "server_name_hist02=third.example.org:1234\n"
    "server_name_hist03=\n"
    "server_name_hist04=\n"
    "server_name_hist05=\n"
    "server_name_hist06=\n"
    "server_name_hist07=\n"
    "server_name_hist08=\n"
    "server_name_hist09=\n"
    "server_name_hist10=\n"
    "server_name_hist11=\n"
    "server_name_hist12=\n"
    "server_name_hist13=\n"
    "server_name_hist14=\n"
    "server_name_hist15=last\n"
    "ground_detail=90.000000\n"
    "ground_texture_detail=10.000000\n"
    "ground_texture_dim=1024x1024\n"
    "ground_mipmaps=No\n"
    "texture_compress=Always\n"
    "render_texture=Hardware/Copy\n"
    "use_shader=No\n"
    "roost_density=500.000000\n"
    "lens_flare=No\n"
    "hide_rider=Yes\n"
    "rigid_camera=Yes\n"
    "model_detail=75.000000\n"
    "model_texture_detail=8.000000\n"
    "fov=90.000000\n"
    "first_person_height=0.500000\n"
    "first_person_angle=10.000000\n"
    "volume=3.000000\n"
    "playback_mode=Race Against\n"
    "billboard_optimize_lookahead=3\n"
    "worker_threads=3\n"
    "throttle_key=(-1.000000,1.000000)joy0-axis1\n"
    "front_brake_key=(k)c\n"
    "rear_brake_key=(0.500000,-0.500000)joy0-axis2\n"
    "left_key=(k)a\n"
    "right_key=(k)d\n"
    "clutch_key=(k)z\n"
    "upshift_key=(k)up\n"
    "downshift_key=(k)down\n"
    "dab_key=(k)right ctrl\n"
    "back_up_key=(k)b\n"
    "lean_forward_key=(k)n\n"
    "lean_backward_key=(k)m\n"
    "step_key=(k).\n"
    "rewind_key=(k)\\\n"
    "skip_key=(k)/\n"
    "prev_key=(k)[\n"
    "next_key=(k)]\n"
    "console_key=(k)t\n"
    "screenshot_key=(0.000000,1.000000)\n";

// Stand-ins for the menus' texture variant lists.
static const char *const k_tcf250_variants[] = { "default", "red", "blue" };
static const char *const k_other_variants[] = { "default", "green" };
static const char *const k_body_variants[] = { "default", "camo" };
static const char *const k_head_variants[] = { "default", "stripes" };
static const char *const k_wheel_variants[] = { "default", "gold" };
static const char *const k_track_names[] = { "Track A", "Track B" };
static const char *const k_track_dirs[] = { "dirA", "dirB" };

static void rebuild_bike_graphics(void)
{
    const char *prefix = bike_graphics_prefixes[setting_bike.index];
    if (strcmp(prefix, "tcf250-") == 0) {
        setting_bike_texture.options = k_tcf250_variants;
        setting_bike_texture.count = 3;
    } else {
        setting_bike_texture.options = k_other_variants;
        setting_bike_texture.count = 2;
    }
}

class CfgConfig : public SettingsFixture {
protected:
    std::string config_path() const { return home + "config"; }

    // What start-up does before reading the config: variant and track lists, and the
    // display's size.
    void start_up_lists()
    {
        display_width = 1280;
        display_height = 1024;
        settings_set_bike_graphics_rebuild(rebuild_bike_graphics);
        rebuild_bike_graphics();
        setting_rider_texture.options = k_body_variants;
        setting_rider_texture.count = 2;
        setting_head_texture.options = k_head_variants;
        setting_head_texture.count = 2;
        setting_wheel_texture.options = k_wheel_variants;
        setting_wheel_texture.count = 2;
        setting_track.options = k_track_names;
        setting_track.count = 2;
        track_dirs = k_track_dirs;
    }
    void SetUp() override
    {
        SettingsFixture::SetUp();
        start_up_lists();
    }
    // A fresh run: compiled defaults, lists rebuilt, a new data-file index.
    void restart()
    {
        settings_reset_for_test();
        vfs_reset_for_test();
        start_up_lists();
    }
    void read_config(const std::string &text)
    {
        ASSERT_TRUE(write_file(config_path(), text));
        cfg_read();
    }
};

TEST_F(CfgConfig, FullConfigReadsIntoRecordsAndWritesBackIdentically)
{
    read_config(k_full_config);
    EXPECT_EQ(run_options.xres, 1024);
    EXPECT_STREQ(preferred_track, "dirB");
    EXPECT_STREQ(setting_bike.options[setting_bike.index], "tcf250(2008)");
    EXPECT_STREQ(setting_bike_texture.options[setting_bike_texture.index], "red");
    EXPECT_STREQ(setting_name.buffer, "Ada Lovelace");
    EXPECT_DOUBLE_EQ(setting_leveling.value, 30);  // after the preset for 50
    EXPECT_DOUBLE_EQ(setting_rider_mass_distribution.value, (double)0.45f);
    EXPECT_EQ(setting_slots[0].index, SLOT_ROBOT_2STROKE);
    EXPECT_STREQ(server_name_history[2], "third.example.org:1234");
    EXPECT_EQ(binding_throttle.key_name, nullptr);
    EXPECT_STREQ(binding_throttle.axis_name, "joy0-axis1");
    EXPECT_EQ(binding_throttle.range_low, -1.0f);
    EXPECT_EQ(binding_rear_brake.range_low, 0.5f);
    EXPECT_EQ(binding_rear_brake.range_high, -0.5f);
    EXPECT_STREQ(binding_left.key_name, "a");
    EXPECT_STREQ(binding_rewind.key_name, "\\");
    EXPECT_STREQ(binding_screenshot.axis_name, "");
    EXPECT_EQ(worker_threads, 3);
    EXPECT_EQ(settings_worker_threads(), 3);

    // The config file does not name the pause key, so it keeps its default; unbind
    // it to match the file (the writer leaves unbound controls out).
    EXPECT_STREQ(binding_pause.key_name, "pause");
    binding_pause.key_name = nullptr;

    // The track is written from the Track choice: select what the config preferred.
    setting_track.index = 1;
    ASSERT_EQ(cfg_write(), 1);
    EXPECT_EQ(read_file(config_path()), k_full_config);

    // And a fresh run reading that file ends up with the same file again.
    restart();
    cfg_read();
    binding_pause.key_name = nullptr;
    setting_track.index = 1;
    ASSERT_EQ(cfg_write(), 1);
    EXPECT_EQ(read_file(config_path()), k_full_config);
}

TEST_F(CfgConfig, MissingConfigLeavesDefaults)
{
    ASSERT_EQ(cfg_write(), 1);
    std::string defaults = read_file(config_path());
    EXPECT_NE(defaults.find("laps=5.000000\n"), std::string::npos);
    EXPECT_NE(defaults.find("pause_key=(k)pause\n"), std::string::npos);
    // The thread count stays the machine's (cores less one) until it is set.
    EXPECT_EQ(defaults.find("worker_threads"), std::string::npos);
    const unsigned cores = std::thread::hardware_concurrency();
    EXPECT_EQ(settings_worker_threads(), cores <= 1 ? 0 : cores - 1 > 16 ? 16 : (int32_t)cores - 1);

    std::filesystem::remove(config_path());
    restart();
    cfg_read();
    ASSERT_EQ(cfg_write(), 1);
    EXPECT_EQ(read_file(config_path()), defaults);
}

TEST_F(CfgConfig, WithoutATrackListThePreferredTrackIsKept)
{
    setting_track.options = nullptr;
    setting_track.count = 0;
    track_dirs = nullptr;
    read_config("track=ridgeway\n");
    ASSERT_EQ(cfg_write(), 1);
    EXPECT_NE(read_file(config_path()).find("\ntrack=ridgeway\n"), std::string::npos);
}

TEST_F(CfgConfig, BadLinesAndValuesAreIgnoredOrClamped)
{
    read_config(
        "no_such_key=5\n"
        "a line without equals\n"
        "\n"
        "minutes=abc\n"  // no number: kept
        "laps=99\n"      // clamped
        "laps =7\n"      // a blank before "=" is part of the key
        "fov=inf\n"      // not finite: kept
        "volume=nan\n"
        "ghost_fade_distance=1e300\n"  // overflows a float: kept
        "xres=800abc\n"                // "%d" reads the leading number
        "yres=tall\n"
        "draw_ping=99999999999\n"  // out of range: kept
        "skill=expert\n"           // options match exactly
        "record=Yes\r\n"           // CR LF line end
        "slot40=Human\n"           // only slot00..slot39
        "slot07=Robot\n"
        "server_name_hist16=x\n"
        "server_name_hist01=" +
        std::string(127, 'h') +
        "\n"
        "server_name_hist02=" +
        std::string(126, 'k') +
        "\n"
        "ground_texture_distance=4\n"
        "name=" +
        std::string(80, 'n') + "\n");
    EXPECT_EQ(setting_laps.value, 50);
    EXPECT_EQ(setting_minutes.value, 0);
    EXPECT_EQ(setting_fov.value, 110);
    EXPECT_EQ(setting_volume.value, 10);
    EXPECT_EQ(setting_ghost_fade_distance.value, 10);
    EXPECT_EQ(run_options.xres, 800);
    EXPECT_EQ(run_options.yres, 480);
    EXPECT_EQ(draw_ping, 1);
    EXPECT_EQ(setting_skill.index, 0);
    EXPECT_EQ(setting_record.index, 1);
    EXPECT_EQ(setting_slots[7].index, SLOT_ROBOT);
    EXPECT_STREQ(server_name_history[1], "");
    EXPECT_EQ(strlen(server_name_history[2]), 126u);
    EXPECT_EQ(strlen(setting_name.buffer), 63u);
}

// A number that does not fit 32 bits is refused with a line, whole: the setting keeps
// its value rather than taking the number's wrapped low bits or its clamped end.
TEST_F(CfgConfig, NumbersPastThirtyTwoBitsAreRefusedWithALine)
{
    read_config("xres=1024\nyres=768\ndraw_ping=0\n");
    read_config("yres=2147483648\nxres=-2147483649\ndraw_ping=99999999999\nyres=tall\n");
    EXPECT_EQ(run_options.xres, 1024);
    EXPECT_EQ(run_options.yres, 768);
    EXPECT_EQ(draw_ping, 0);
    const std::string logged = read_file(dir.file("log.txt"));
    for (const char *line : { "Setting yres=2147483648 does not fit 32 bits: keeping 768\n",
                              "Setting xres=-2147483649 does not fit 32 bits: keeping 1024\n",
                              "Setting draw_ping=99999999999 does not fit 32 bits: keeping 0\n" })
        EXPECT_EQ(occurrences(logged, line), 1) << line << logged;
    EXPECT_EQ(occurrences(logged, "Setting "), 3) << logged;  // "tall" holds no number
}

// Every numeric setting with a range, walked from the config's own table: a value
// past either end is bent to that end, said in one line with the value and what is
// used, and the used value is what the config is written with.
TEST_F(CfgConfig, EveryRangedSettingIsClampedSaidAndWrittenBackAsUsed)
{
    const int32_t n = cfg_range_count();
    ASSERT_GT(n, 40);
    bool lookahead = false, threads = false, width = false, height = false;
    for (int32_t i = 0; i < n; i++) {
        const CfgRange r = cfg_range(i);
        lookahead = lookahead || strcmp(r.key, "billboard_optimize_lookahead") == 0;
        threads = threads || strcmp(r.key, "worker_threads") == 0;
        // The window's sides: from the smallest window to the display's.
        if (strcmp(r.key, "xres") == 0) width = r.minimum == (double)WINDOW_MIN_WIDTH && r.maximum == 1280;
        if (strcmp(r.key, "yres") == 0) height = r.minimum == (double)WINDOW_MIN_HEIGHT && r.maximum == 1024;
        const double span = r.maximum - r.minimum;
        for (int side = 0; side < 2; side++) {
            SCOPED_TRACE(std::string(r.key) + (side ? " above" : " below"));
            const double asked = side ? r.maximum + span + 1 : r.minimum - span - 1;
            // The end as the setting holds it: a slider's bounds in single precision.
            const double used = r.integer ? (side ? r.maximum : r.minimum)
                                          : (double)(float)(side ? r.maximum : r.minimum);
            char value[64], line[160], written[160];
            snprintf(value, sizeof value, r.integer ? "%.0f" : "%g", asked);
            restart();
            tavi_log_reset_for_test();
            std::filesystem::remove(dir.file("log.txt"));
            read_config(std::string(r.key) + "=" + value + "\n");
            EXPECT_EQ(cfg_range_value(i), used);
            snprintf(line, sizeof line, "Setting %s=%s is outside %g..%g: using %g\n", r.key, value,
                     r.minimum, r.maximum, used);
            EXPECT_EQ(occurrences(log_text(), line), 1) << line << log_text();
            EXPECT_EQ(occurrences(log_text(), "is outside"), 1);
            ASSERT_EQ(cfg_write(), 1);
            if (r.integer)
                snprintf(written, sizeof written, "\n%s=%d\n", r.key, (int)used);
            else
                snprintf(written, sizeof written, "\n%s=%f\n", r.key, used);
            EXPECT_EQ(occurrences("\n" + read_file(config_path()), written), 1) << written;
        }
    }
    EXPECT_TRUE(lookahead);
    EXPECT_TRUE(threads);
    EXPECT_TRUE(width);
    EXPECT_TRUE(height);

    // Inside the range nothing is said; the thread count's default stays as it is.
    restart();
    tavi_log_reset_for_test();
    std::filesystem::remove(dir.file("log.txt"));
    read_config("laps=50\nworker_threads=-1\nbillboard_optimize_lookahead=0\n");
    EXPECT_EQ(worker_threads, WORKER_THREADS_DEFAULT);
    EXPECT_EQ(occurrences(log_text(), "is outside"), 0);
}

TEST_F(CfgConfig, TheRestOfAnOverLongLineIsDroppedAndTheNextLineRead)
{
    // "server_name=" and 1011 characters fill the 1023 bytes a line is read by.
    const std::string fill = "server_name=" + std::string(1011, 's');
    struct Case {
        const char *what;
        std::string text;
        double laps;
        size_t server_length;  // the head of a long line is still read
    } cases[] = {
        { "the rest of a long line is no setting", fill + "laps=33\nminutes=7\n", 5, 127 },
        { "a rest over several buffers", fill + std::string(3000, 't') + "laps=33\nminutes=7\n", 5, 127 },
        { "a line of exactly 1023 bytes ends at its newline", fill + "\nlaps=33\nminutes=7\n", 33, 127 },
        { "a NUL inside a short line", "server_name=" + std::string("ab\0c\n", 5) + "laps=33\nminutes=7\n",
          33, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        settings_reset_for_test();
        read_config(c.text);
        EXPECT_EQ(setting_laps.value, c.laps);
        EXPECT_EQ(setting_minutes.value, 7);  // the next real line
        EXPECT_EQ(strlen(setting_server_name.buffer), c.server_length);
    }
}

// A settings file is read up to CFG_LINES_MAX lines and CFG_BYTES_MAX bytes: a config
// of millions of lines, or of one endless line, costs start-up no more than that, and
// the log says once where the reading stopped. The config the game writes stays far
// inside both.
TEST_F(CfgConfig, ReadingStopsAtTheBoundsAndSaysSoOnce)
{
    std::string junk;
    for (int i = 0; i < CFG_LINES_MAX - 1; i++) junk += "unknown_key=1\n";
    struct Case {
        const char *what;
        std::string text;
        double laps;  // laps=33 comes last
        int said;     // log lines about the rest left out
    } cases[] = {
        { "the last line within the bound", junk + "laps=33\n", 33, 0 },
        { "one line past it", junk + "x=1\nlaps=33\n", 5, 1 },
        { "one line of 4 MiB", "server_name=" + std::string(4 << 20, 's') + "\nlaps=33\n", 5, 1 },
        { "many lines past the bytes", std::string(CFG_BYTES_MAX, '\n') + "laps=33\n", 5, 1 },
    };
    const std::string log = dir.file("log.txt");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        settings_reset_for_test();
        const size_t logged = read_file(log).size();
        read_config(c.text);
        EXPECT_EQ(setting_laps.value, c.laps);
        const std::string said = read_file(log).substr(logged);
        int n = 0;
        for (size_t at = 0; (at = said.find("the rest left out", at)) != std::string::npos; at++) n++;
        EXPECT_EQ(n, c.said) << said;
    }
    settings_reset_for_test();
    ASSERT_EQ(cfg_write(), 1);
    const std::string written = read_file(config_path());
    EXPECT_LT(std::count(written.begin(), written.end(), '\n'), CFG_LINES_MAX / 4);
    EXPECT_LT(written.size(), (size_t)CFG_BYTES_MAX / 16);
}

TEST_F(CfgConfig, UseFboChoosesTheTerrainMethod)
{
    read_config("use_fbo=No\n");
    EXPECT_EQ(setting_render_texture.index, RENDER_HARDWARE_COPY);
    read_config("use_fbo=Yes\n");
    EXPECT_EQ(setting_render_texture.index, RENDER_HARDWARE_DIRECT);
    // use_fbo is read for old configs only and never written.
    ASSERT_EQ(cfg_write(), 1);
    EXPECT_EQ(read_file(config_path()).find("use_fbo"), std::string::npos);
}

TEST_F(CfgConfig, OldBikeNameIsMappedAndResetsBikeGraphics)
{
    // The old name selects the 2008 model; the variant after it comes from that
    // model's list.
    read_config("bike=tcf250\nbike_texture=blue\n");
    EXPECT_STREQ(setting_bike.options[setting_bike.index], "tcf250(2008)");
    EXPECT_STREQ(setting_bike_texture.options[setting_bike_texture.index], "blue");

    // Another old name: its list has no "blue", so Bike Graphics stays "default".
    read_config("bike=gy250f\nbike_texture=blue\n");
    EXPECT_STREQ(setting_bike.options[setting_bike.index], "gy250f(2008)");
    EXPECT_EQ(setting_bike_texture.options, k_other_variants);
    EXPECT_EQ(setting_bike_texture.index, 0);

    // Without a registered list builder only "default" is offered.
    settings_set_bike_graphics_rebuild(nullptr);
    read_config("bike=smz250\nbike_texture=green\n");
    EXPECT_STREQ(setting_bike.options[setting_bike.index], "smz250(2008)");
    EXPECT_EQ(setting_bike_texture.count, 1);
    EXPECT_EQ(setting_bike_texture.index, 0);
}

TEST_F(CfgConfig, StabilityPresetThenHandlingKeysOverride)
{
    read_config("stability=50\nleveling=30\n");
    EXPECT_EQ(setting_stability.value, 50);
    EXPECT_EQ(setting_leveling.value, 30);
    EXPECT_NEAR(setting_roll_damping.value, 65, 1e-9);
    EXPECT_NEAR(setting_slow_damping_factor.value, 1.75, 1e-9);
    EXPECT_NEAR(setting_roll_limit_factor.value, 21, 1e-9);
    EXPECT_NEAR(setting_roll_limit_angle.value, 42.5, 1e-9);
    EXPECT_NEAR(setting_restricted_lock.value, 7.5, 1e-9);

    // A Stability value that is no number changes nothing, preset included.
    setting_roll_damping.value = 12;
    read_config("stability=lots\n");
    EXPECT_EQ(setting_stability.value, 50);
    EXPECT_EQ(setting_roll_damping.value, 12);
}

TEST_F(CfgConfig, BindingValues)
{
    KeyBinding b = binding_throttle;
    EXPECT_EQ(cfg_parse_binding(&b, "(-0.5,1)joy1-axis0"), 1);
    EXPECT_EQ(b.key_name, nullptr);
    EXPECT_STREQ(b.axis_name, "joy1-axis0");
    EXPECT_EQ(b.range_low, -0.5f);
    EXPECT_EQ(b.range_high, 1.0f);

    // "(k)" plus a name and the bare name bind the same (interned) key.
    EXPECT_EQ(cfg_parse_binding(&b, "  (k)space"), 1);
    const char *with_prefix = b.key_name;
    EXPECT_EQ(b.axis_name, nullptr);
    EXPECT_EQ(cfg_parse_binding(&b, "space"), 1);
    EXPECT_EQ(b.key_name, with_prefix);
    EXPECT_STREQ(b.key_name, "space");
    EXPECT_EQ(b.range_low, 0.0f);
    EXPECT_EQ(b.range_high, 1.0f);

    // A parenthesis that reads as no range is a key name.
    EXPECT_EQ(cfg_parse_binding(&b, "(1,2"), 1);
    EXPECT_STREQ(b.key_name, "(1,2");

    // An empty range would divide by zero in the axis mapping: unbound, logged.
    EXPECT_EQ(cfg_parse_binding(&b, "(0.25,0.25)joy0-axis3"), 0);
    EXPECT_EQ(b.key_name, nullptr);
    EXPECT_EQ(b.axis_name, nullptr);
    EXPECT_NE(log_text().find("left unbound"), std::string::npos);

    // A range that is not finite is refused and the binding kept.
    ASSERT_EQ(cfg_parse_binding(&b, "x"), 1);
    EXPECT_EQ(cfg_parse_binding(&b, "(nan,1)joy0-axis3"), 0);
    EXPECT_EQ(cfg_parse_binding(&b, "(0,inf)joy0-axis3"), 0);
    EXPECT_STREQ(b.key_name, "x");
    EXPECT_EQ(b.axis_name, nullptr);

    // The same through the config file: the control is not written afterwards.
    read_config("throttle_key=(1,1)joy0-axis1\n");
    EXPECT_EQ(binding_throttle.key_name, nullptr);
    EXPECT_EQ(binding_throttle.axis_name, nullptr);
    ASSERT_EQ(cfg_write(), 1);
    EXPECT_EQ(read_file(config_path()).find("throttle_key"), std::string::npos);
}

// A write that fails part way (here: the file-size limit of the process) must
// leave the previous config in place and no temporary file behind.
TEST_F(CfgConfig, FailedWriteKeepsThePreviousConfig)
{
    setting_laps.value = 3;
    ASSERT_EQ(cfg_write(), 1);
    std::string before = read_file(config_path());
    ASSERT_GT(before.size(), 2000u);

    setting_laps.value = 7;
    int result;
    {
        FileSizeLimit full(1000);
        ASSERT_TRUE(full.set);
        result = cfg_write();
    }

    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(config_path()), before);
    EXPECT_FALSE(std::filesystem::exists(home + "config.new"));

    ASSERT_EQ(cfg_write(), 1);
    EXPECT_NE(read_file(config_path()).find("laps=7.000000\n"), std::string::npos);
}

TEST_F(CfgConfig, GarbageConfigIsHarmless)
{
    // Random bytes (NULs, CRs, "=" and "(" included) and over-long lines.
    std::string text;
    uint32_t x = 12345;
    for (int i = 0; i < 200000; i++) {
        x = x * 1664525u + 1013904223u;
        static const char pick[] = "=()\r\n\0,k-1.e";
        text += (x >> 24) < 64 ? pick[(x >> 8) % (sizeof pick - 1)] : (char)(x >> 16);
    }
    text += "\nlaps=" + std::string(5000, '9') + "\nthrottle_key=(" + std::string(3000, '1') + ",2)" +
            std::string(3000, 'a') + "\n";
    read_config(text);
    EXPECT_GE(setting_laps.value, 0);
    EXPECT_LE(setting_laps.value, 50);
    EXPECT_EQ(cfg_write(), 1);
}

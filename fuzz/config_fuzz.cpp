// Fuzz target: the config file and the rider setup files. Each input is read from
// the compiled defaults as "@config" and as the setup file "@setups/f". Whatever it
// holds, every record must stay in range (choices on an option, numbers within their
// bounds, texts terminated, no binding to a key and an axis at once, an axis range
// never empty), and what the writers then write must read back to itself: the next
// written file has the same lines, numbers within their six decimals, and the one
// after that the same bytes.
#include "fuzz_home.h"

#include "data/vfs.h"
#include "settings/cfg.h"
#include "settings/settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string s_home;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    s_home = fuzz_make_home();
    mkdir((s_home + "/setups").c_str(), 0700);
    return 0;
}

static void check_choice(const SettingChoice &c)
{
    if (c.count > 0 && (c.index < 0 || c.index >= c.count)) abort();
}

// A value read is a float clamped to the bounds rounded to single precision; a
// compiled default may lie on the bound itself (0.33 is below 0.33f).
static void check_number(const SettingNumber &n)
{
    const double lo = std::min(n.minimum, (double)(float)n.minimum);
    const double hi = std::max(n.maximum, (double)(float)n.maximum);
    if (!(n.value >= lo && n.value <= hi)) abort();
}

static void check_text(const SettingText &t)
{
    if (t.buffer[t.max_length] != 0) abort();
    for (int32_t i = (int32_t)strlen(t.buffer); i <= t.max_length; i++)
        if (t.buffer[i] != 0) abort();
}

// The records the written config names, checked through their own kinds.
static void check_records(void)
{
    for (const SettingChoice *c : { &setting_skill,
                                    &setting_record,
                                    &setting_time_trial_abort,
                                    &setting_playback_mode,
                                    &setting_video_mode,
                                    &setting_rigid_camera,
                                    &setting_hide_rider,
                                    &setting_use_shader,
                                    &setting_ground_mipmaps,
                                    &setting_use_fbo,
                                    &setting_render_texture,
                                    &setting_texture_compress,
                                    &setting_ground_texture_dim,
                                    &setting_lens_flare,
                                    &setting_bike,
                                    &setting_rider_texture,
                                    &setting_head_texture,
                                    &setting_bike_texture,
                                    &setting_wheel_texture,
                                    &setting_arcade,
                                    &setting_front_brake,
                                    &setting_rear_brake,
                                    &setting_stop_wheelies,
                                    &setting_auto_shift,
                                    &setting_auto_dab,
                                    &setting_sticky_dab,
                                    &setting_reverse_steering,
                                    &setting_lean_indicator })
        check_choice(*c);
    for (const SettingChoice &c : setting_slots) check_choice(c);
    for (const SettingNumber *n : { &setting_laps,
                                    &setting_minutes,
                                    &setting_ghost_fade_distance,
                                    &setting_fov,
                                    &setting_first_person_angle,
                                    &setting_first_person_height,
                                    &setting_volume,
                                    &setting_ground_texture_detail,
                                    &setting_ground_detail,
                                    &setting_model_texture_detail,
                                    &setting_model_detail,
                                    &setting_roost_density,
                                    &setting_stability,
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
                                    &setting_auto_clutch_rpms,
                                    &setting_brake_torque,
                                    &setting_rear_brake_torque,
                                    &setting_max_dab_speed })
        check_number(*n);
    for (const SettingNumber *n : setting_suspension) check_number(*n);
    for (const SettingText *t : { &setting_server_name, &setting_name, &setting_number }) check_text(*t);
    for (const KeyBinding *b : settings_bindings) {
        if (b->key_name && b->axis_name) abort();
        if (b->axis_name &&
            !(std::isfinite(b->range_low) && std::isfinite(b->range_high) && b->range_low != b->range_high))
            abort();
    }
    for (const char *h : server_name_history)
        if (!memchr(h, 0, SERVER_HISTORY_SIZE)) abort();
}

// Two written files agree line by line; a line whose value is a number may differ
// within what six decimals of a float read back can move it.
static bool same_lines(const std::string &a, const std::string &b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const size_t ie = a.find('\n', i), je = b.find('\n', j);
        const std::string la = a.substr(i, ie - i), lb = b.substr(j, je - j);
        if (la != lb) {
            const size_t ea = la.find('='), eb = lb.find('=');
            if (ea == std::string::npos || la.compare(0, ea + 1, lb, 0, eb + 1) != 0) return false;
            char *enda, *endb;
            const double va = strtod(la.c_str() + ea + 1, &enda), vb = strtod(lb.c_str() + eb + 1, &endb);
            if (*enda || *endb || !(std::fabs(va - vb) <= 1e-5 + 1e-6 * std::fabs(va))) return false;
        }
        if (ie == std::string::npos || je == std::string::npos) return ie == je;
        i = ie + 1;
        j = je + 1;
    }
    return i >= a.size() && j >= b.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    settings_reset_for_test();
    const std::string config = s_home + "/config";
    fuzz_write_file(config, data, size);
    cfg_read();
    check_records();

    // Written, read back, written again: the same settings.
    std::string written[3];
    for (std::string &w : written) {
        if (!cfg_write()) abort();
        w = fuzz_read_file(config);
        cfg_read();
        check_records();
    }
    if (!same_lines(written[0], written[1]) || written[1] != written[2]) abort();

    // The same bytes as a setup file: only the setup block is taken, and written
    // back it reads to itself too.
    settings_reset_for_test();
    fuzz_write_file(s_home + "/setups/f", data, size);
    if (!cfg_setup_read_file("f")) abort();
    check_records();
    std::string setup[3];
    for (std::string &s : setup) {
        if (!cfg_setup_write_file(" g ")) abort();
        s = fuzz_read_file(s_home + "/setups/g");
        if (!cfg_setup_read_file("g")) abort();
        check_records();
    }
    if (!same_lines(setup[0], setup[1]) || setup[1] != setup[2]) abort();
    return 0;
}

// cfg: "key=value" files built from the settings records: "@config" and the rider
// setup files "@setups/NAME".
#include "settings/cfg.h"
#include "util/str.h"
#include "data/vfs.h"
#include "platform/tavi_log.h"

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

enum { CFG_LINE_SIZE = 1024, CFG_NAME_SIZE = 1024, HISTORY_VALUE_MAX = 126 };

// ---- Record kinds in the files ------------------------------------------------------------
enum EntryKind { E_CHOICE, E_NUMBER, E_TEXT, E_BIKE, E_STABILITY };

struct CfgEntry {
    const char *key;
    EntryKind kind;
    void *record;
};

// The setup block, in the order it is written. "bike" comes before "bike_texture"
// so that the graphics variant is chosen from the new bike's list, and
// "stability" before the handling numbers so that they override its preset.
static const CfgEntry s_setup_block[] = {
    { "bike", E_BIKE, &setting_bike },
    { "name", E_TEXT, &setting_name },
    { "number", E_TEXT, &setting_number },
    { "rider_texture", E_CHOICE, &setting_rider_texture },
    { "head_texture", E_CHOICE, &setting_head_texture },
    { "bike_texture", E_CHOICE, &setting_bike_texture },
    { "wheel_texture", E_CHOICE, &setting_wheel_texture },
    { "stability", E_STABILITY, &setting_stability },
    { "leveling", E_NUMBER, &setting_leveling },
    { "roll_damping", E_NUMBER, &setting_roll_damping },
    { "roll_limit_angle", E_NUMBER, &setting_roll_limit_angle },
    { "roll_limit_factor", E_NUMBER, &setting_roll_limit_factor },
    { "steering_damping", E_NUMBER, &setting_steering_damping },
    { "steering_strength", E_NUMBER, &setting_steering_strength },
    { "max_steering_force", E_NUMBER, &setting_max_steering_force },
    { "direct_steering", E_NUMBER, &setting_direct_steering },
    { "slow_damping_speed", E_NUMBER, &setting_slow_damping_speed },
    { "slow_damping_factor", E_NUMBER, &setting_slow_damping_factor },
    { "land_damping_falloff", E_NUMBER, &setting_land_damping_falloff },
    { "land_damping_factor", E_NUMBER, &setting_land_damping_factor },
    { "full_lock_speed", E_NUMBER, &setting_full_lock_speed },
    { "restricted_lock_speed", E_NUMBER, &setting_restricted_lock_speed },
    { "restricted_lock", E_NUMBER, &setting_restricted_lock },
    { "arcade", E_CHOICE, &setting_arcade },
    { "front_brake", E_CHOICE, &setting_front_brake },
    { "rear_brake", E_CHOICE, &setting_rear_brake },
    { "stop_wheelies", E_CHOICE, &setting_stop_wheelies },
    { "auto_shift", E_CHOICE, &setting_auto_shift },
    { "auto_dab", E_CHOICE, &setting_auto_dab },
    { "sticky_dab", E_CHOICE, &setting_sticky_dab },
    { "reverse_steering", E_CHOICE, &setting_reverse_steering },
    { "lean_indicator", E_CHOICE, &setting_lean_indicator },
    { "auto_clutch_rpms", E_NUMBER, &setting_auto_clutch_rpms },
    { "brake_torque", E_NUMBER, &setting_brake_torque },
    { "rear_brake_torque", E_NUMBER, &setting_rear_brake_torque },
    { "max_dab_speed", E_NUMBER, &setting_max_dab_speed },
    { "front_sprocket_adjustment", E_NUMBER, &setting_front_sprocket_adjustment },
    { "rear_sprocket_adjustment", E_NUMBER, &setting_rear_sprocket_adjustment },
    { "fork_compression_adjustment", E_NUMBER, &setting_fork_compression_adjustment },
    { "fork_rebound_adjustment", E_NUMBER, &setting_fork_rebound_adjustment },
    { "fork_spring_rate_adjustment", E_NUMBER, &setting_fork_spring_rate_adjustment },
    { "fork_preload_adjustment", E_NUMBER, &setting_fork_preload_adjustment },
    { "fork_oil_level_adjustment", E_NUMBER, &setting_fork_oil_level_adjustment },
    { "shock_compression_adjustment", E_NUMBER, &setting_shock_compression_adjustment },
    { "shock_rebound_adjustment", E_NUMBER, &setting_shock_rebound_adjustment },
    { "shock_spring_rate_adjustment", E_NUMBER, &setting_shock_spring_rate_adjustment },
    { "shock_preload_adjustment", E_NUMBER, &setting_shock_preload_adjustment },
    { "rider_yspring", E_NUMBER, &setting_rider_yspring },
    { "rider_ydamping", E_NUMBER, &setting_rider_ydamping },
    { "rider_zspring", E_NUMBER, &setting_rider_zspring },
    { "rider_zdamping", E_NUMBER, &setting_rider_zdamping },
    { "rider_mass_distribution", E_NUMBER, &setting_rider_mass_distribution },
};

// Config keys outside the setup block that set a record from its text.
static const CfgEntry s_config_records[] = {
    { "record", E_CHOICE, &setting_record },
    { "skill", E_CHOICE, &setting_skill },
    { "minutes", E_NUMBER, &setting_minutes },
    { "laps", E_NUMBER, &setting_laps },
    { "ghost_fade_distance", E_NUMBER, &setting_ghost_fade_distance },
    { "time_trial_abort", E_CHOICE, &setting_time_trial_abort },
    { "server_name", E_TEXT, &setting_server_name },
    { "ground_detail", E_NUMBER, &setting_ground_detail },
    { "ground_texture_detail", E_NUMBER, &setting_ground_texture_detail },
    { "ground_texture_dim", E_CHOICE, &setting_ground_texture_dim },
    { "ground_mipmaps", E_CHOICE, &setting_ground_mipmaps },
    { "texture_compress", E_CHOICE, &setting_texture_compress },
    { "render_texture", E_CHOICE, &setting_render_texture },
    { "use_shader", E_CHOICE, &setting_use_shader },
    { "model_detail", E_NUMBER, &setting_model_detail },
    { "model_texture_detail", E_NUMBER, &setting_model_texture_detail },
    { "roost_density", E_NUMBER, &setting_roost_density },
    { "lens_flare", E_CHOICE, &setting_lens_flare },
    { "hide_rider", E_CHOICE, &setting_hide_rider },
    { "rigid_camera", E_CHOICE, &setting_rigid_camera },
    { "fov", E_NUMBER, &setting_fov },
    { "first_person_height", E_NUMBER, &setting_first_person_height },
    { "first_person_angle", E_NUMBER, &setting_first_person_angle },
    { "volume", E_NUMBER, &setting_volume },
    { "video_mode", E_CHOICE, &setting_video_mode },
    { "playback_mode", E_CHOICE, &setting_playback_mode },
};

// Config keys read with "%d", with their range (the flags take any number). The
// window's sides have the range the display allows, asked for when they are read.
// `unset` is a value taken as it is outside the range: the default that the writer
// leaves out (NO_UNSET: none).
enum { NO_UNSET = INT32_MAX };
struct IntEntry {
    const char *key;
    int32_t *value;
    int32_t minimum, maximum, unset;
    void (*range)(int32_t *minimum, int32_t *maximum);  // in place of the two, when set
};
static const IntEntry s_config_ints[] = {
    { "xres", &run_options.xres, 0, 0, NO_UNSET, settings_window_width_range },
    { "yres", &run_options.yres, 0, 0, NO_UNSET, settings_window_height_range },
    { "draw_fps", &draw_fps, INT32_MIN, INT32_MAX, 0, nullptr },
    { "draw_time", &draw_time, INT32_MIN, INT32_MAX, 0, nullptr },
    { "draw_ping", &draw_ping, INT32_MIN, INT32_MAX, 0, nullptr },
    { "spy", &spy, INT32_MIN, INT32_MAX, 0, nullptr },
    { "billboard_optimize_lookahead", &billboard_optimize_lookahead, 0, BILLBOARD_LOOKAHEAD_MAX, 0, nullptr },
    { "worker_threads", &worker_threads, 0, WORKER_THREADS_MAX, WORKER_THREADS_DEFAULT, nullptr },
};

static void int_range(const IntEntry &e, int32_t *minimum, int32_t *maximum)
{
    if (e.range) {
        e.range(minimum, maximum);
    } else {
        *minimum = e.minimum;
        *maximum = e.maximum;
    }
}

#define COUNT_OF(a) ((int)(sizeof(a) / sizeof((a)[0])))

// ---- Reading -------------------------------------------------------------------------------

static const char *map_old_model_name(const char *name)
{
    for (const OldModelName &m : old_model_names)
        if (strcmp(name, m.old_name) == 0) return m.new_name;
    return name;
}

// A slider's value, clamped into its range as the slider keeps it; 1 when it parsed.
// A value outside the range is said with what is used instead.
static int apply_number(const char *key, SettingNumber *number, const char *value)
{
    if (!settings_slider_set(number, value)) return 0;
    float asked = 0.0f;
    sscanf(value, "%f", &asked);
    if ((double)asked != number->value)
        tavi_log("Setting %s=%s is outside %g..%g: using %g\n", key, value, number->minimum, number->maximum,
                 number->value);
    return 1;
}

static void apply_entry(const CfgEntry &e, const char *value)
{
    switch (e.kind) {
    case E_CHOICE: settings_choice_set((SettingChoice *)e.record, value); break;
    case E_NUMBER: apply_number(e.key, (SettingNumber *)e.record, value); break;
    case E_TEXT: settings_text_set((SettingText *)e.record, value); break;
    case E_BIKE:
        settings_choice_set(&setting_bike, map_old_model_name(value));
        settings_bike_changed();
        break;
    case E_STABILITY:
        if (apply_number(e.key, &setting_stability, value))
            settings_stability_preset((int)setting_stability.value);
        break;
    }
}

int cfg_setup_parse_key(const char *key, const char *value)
{
    for (const CfgEntry &e : s_setup_block) {
        if (strcmp(key, e.key) == 0) {
            apply_entry(e, value);
            return 1;
        }
    }
    return 0;
}

// A binding to nothing: no key, no axis, the full axis range.
static void unbind(KeyBinding *binding)
{
    binding->key_name = nullptr;
    binding->key_code = 0;
    binding->axis_name = nullptr;
    binding->axis = nullptr;
    binding->range_low = 0.0f;
    binding->range_high = 1.0f;
}

int cfg_parse_binding(KeyBinding *binding, const char *value)
{
    while (isspace((unsigned char)*value)) value++;

    const char *close = value[0] == '(' ? strchr(value, ')') : nullptr;
    float low, high;
    if (close && sscanf(value, "(%f,%f)", &low, &high) == 2) {
        if (!std::isfinite(low) || !std::isfinite(high)) {
            tavi_log("Binding %s: range '%s' is not finite, binding kept\n", binding->label, value);
            return 0;
        }
        unbind(binding);
        // The axis reading is divided by high - low: an empty range binds nothing.
        if (low == high) {
            tavi_log("Binding %s: axis range (%f,%f) is empty, left unbound\n", binding->label, (double)low,
                     (double)high);
            return 0;
        }
        binding->range_low = low;
        binding->range_high = high;
        binding->axis_name = str_intern(close + 1);
        return 1;
    }

    unbind(binding);
    if (strncmp(value, "(k)", 3) == 0) value += 3;
    binding->key_name = str_intern(value);
    return 1;
}

static int slot_number(const char *key, const char *format, int count)
{
    char name[32];
    for (int i = 0; i < count; i++) {
        snprintf(name, sizeof name, format, i);
        if (strcmp(key, name) == 0) return i;
    }
    return -1;
}

static void cfg_apply(const char *key, const char *value)
{
    if (cfg_setup_parse_key(key, value)) return;

    for (const IntEntry &e : s_config_ints) {
        if (strcmp(key, e.key) == 0) {
            int32_t v, lo, hi;
            const char *text = value;
            const int parsed = str_parse_int32_next(&text, &v);
            // A number past 32 bits was meant for something, so it is said; a value
            // that holds no number is kept without a line.
            if (parsed < 0)
                tavi_log("Setting %s=%s does not fit 32 bits: keeping %d\n", key, value, (int)*e.value);
            if (parsed != 1) return;
            int_range(e, &lo, &hi);
            *e.value = v < lo && v != e.unset ? lo : v > hi ? hi : v;
            if (*e.value != v)
                tavi_log("Setting %s=%s is outside %d..%d: using %d\n", key, value, (int)lo, (int)hi,
                         (int)*e.value);
            return;
        }
    }
    if (strcmp(key, "track") == 0) {
        preferred_track = str_intern(value);
        return;
    }
    if (strcmp(key, "ground_texture_distance") == 0) return;  // no longer used
    if (strcmp(key, "use_fbo") == 0) {
        // Older configs chose the terrain method through this switch alone.
        settings_choice_set(&setting_use_fbo, value);
        setting_render_texture.index = setting_use_fbo.index == 1 ? RENDER_HARDWARE_DIRECT
                                                                  : RENDER_HARDWARE_COPY;
        return;
    }
    for (const CfgEntry &e : s_config_records) {
        if (strcmp(key, e.key) == 0) {
            apply_entry(e, value);
            return;
        }
    }
    for (int i = 0; i < BINDING_COUNT; i++) {
        if (strcmp(key, settings_binding_keys[i]) == 0) {
            cfg_parse_binding(settings_bindings[i], value);
            return;
        }
    }
    int n = slot_number(key, "slot%02d", GATE_SLOTS);
    if (n >= 0) {
        settings_choice_set(&setting_slots[n], value);
        return;
    }
    n = slot_number(key, "server_name_hist%02d", SERVER_HISTORY_COUNT);
    if (n >= 0 && strlen(value) <= HISTORY_VALUE_MAX) {
        memset(server_name_history[n], 0, SERVER_HISTORY_SIZE);
        memcpy(server_name_history[n], value, strlen(value));
    }
}

// Reads "key=value" lines and hands each pair over. A line longer than 1023 bytes
// is taken by its first 1023 and the rest of it is dropped, so a long value can
// never be read as a setting of its own. Reading stops after CFG_LINES_MAX lines or
// CFG_BYTES_MAX bytes, said once in the log: a file of millions of lines (or of one
// endless line) would hold start-up for seconds.
static void read_pairs(VFile *f, const char *file_name, void (*apply)(const char *key, const char *value))
{
    char line[CFG_LINE_SIZE];
    for (int32_t lines = 0;; lines++) {
        if (lines == CFG_LINES_MAX || vfs_tell(f) >= CFG_BYTES_MAX) {
            if (!vfs_eof(f))
                tavi_log(
                    "%s: the rest left out after %d lines (a settings file is read up to %d lines "
                    "and %d bytes)\n",
                    file_name, (int)lines, (int)CFG_LINES_MAX, (int)CFG_BYTES_MAX);
            break;
        }
        // The last byte tells a full buffer from a shorter line, whatever bytes the
        // line holds: the reader ends a full one there and leaves it alone otherwise.
        line[CFG_LINE_SIZE - 1] = 1;
        if (!vfs_gets(f, line, sizeof line)) break;
        if (line[CFG_LINE_SIZE - 1] == 0 && line[CFG_LINE_SIZE - 2] != '\n') {
            int c;
            while (vfs_tell(f) < CFG_BYTES_MAX && (c = vfs_getc(f)) >= 0 && c != '\n') {
            }
        }
        char *eq = strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        char *value = eq + 1;
        size_t n = strlen(value);
        while (n > 0 && (value[n - 1] == '\r' || value[n - 1] == '\n')) value[--n] = 0;
        apply(line, value);
    }
}

// The settings are applied line by line as they are read: a gzip file refused as
// broken is not applied at all (vfs_gzip_intact reads it as far as read_pairs would).
void cfg_read(void)
{
    if (!vfs_gzip_intact("@config", CFG_BYTES_MAX)) return;
    VFile *f = vfs_open("@config", "rb");
    if (!f) return;
    read_pairs(f, "config", cfg_apply);
    vfs_close(f);
}

// ---- Ranges ------------------------------------------------------------------------------
// The ranged settings in table order: the sliders of the setup block, those of the
// config's records, then the integers with a range.

struct RangeAt {
    const CfgEntry *number;  // a slider, or null
    const IntEntry *integer;
};

static bool ranged_int(const IntEntry &e)
{
    return e.range || e.minimum != INT32_MIN || e.maximum != INT32_MAX;
}

static RangeAt range_at(int32_t i)
{
    for (const CfgEntry &e : s_setup_block)
        if ((e.kind == E_NUMBER || e.kind == E_STABILITY) && i-- == 0) return { &e, nullptr };
    for (const CfgEntry &e : s_config_records)
        if (e.kind == E_NUMBER && i-- == 0) return { &e, nullptr };
    for (const IntEntry &e : s_config_ints)
        if (ranged_int(e) && i-- == 0) return { nullptr, &e };
    return { nullptr, nullptr };
}

int32_t cfg_range_count(void)
{
    int32_t n = 0;
    while (range_at(n).number || range_at(n).integer) n++;
    return n;
}

CfgRange cfg_range(int32_t i)
{
    const RangeAt r = range_at(i);
    if (r.number) {
        const SettingNumber *n = (const SettingNumber *)r.number->record;
        return { r.number->key, n->minimum, n->maximum, 0 };
    }
    if (r.integer) {
        int32_t lo, hi;
        int_range(*r.integer, &lo, &hi);
        return { r.integer->key, (double)lo, (double)hi, 1 };
    }
    return { nullptr, 0.0, 0.0, 0 };
}

double cfg_range_value(int32_t i)
{
    const RangeAt r = range_at(i);
    if (r.number) return ((const SettingNumber *)r.number->record)->value;
    return r.integer ? (double)*r.integer->value : 0.0;
}

int cfg_int_in_range(const char *key, int32_t v)
{
    for (const IntEntry &e : s_config_ints) {
        if (strcmp(key, e.key) != 0) continue;
        int32_t lo, hi;
        int_range(e, &lo, &hi);
        return v >= lo && v <= hi;
    }
    return 1;
}

// ---- Writing -------------------------------------------------------------------------------
// Every write is checked; one failure marks the whole file as not written.
struct CfgWriter {
    VFile *file;
    int ok;
};

static void put(CfgWriter *w, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static void put(CfgWriter *w, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    if (vfs_vprintf(w->file, fmt, ap) < 0) w->ok = 0;
    va_end(ap);
}

static const char *choice_text(const SettingChoice *c)
{
    if (!c->options || c->count <= 0) return "";
    int32_t i = c->index >= 0 && c->index < c->count ? c->index : 0;
    return c->options[i] ? c->options[i] : "";
}

static void put_entry(CfgWriter *w, const CfgEntry &e)
{
    switch (e.kind) {
    case E_CHOICE:
    case E_BIKE: put(w, "%s=%s\n", e.key, choice_text((const SettingChoice *)e.record)); break;
    case E_NUMBER:
    case E_STABILITY: put(w, "%s=%f\n", e.key, ((const SettingNumber *)e.record)->value); break;
    case E_TEXT: put(w, "%s=%s\n", e.key, ((const SettingText *)e.record)->buffer); break;
    }
}

static void put_choice(CfgWriter *w, const char *key, const SettingChoice *c)
{
    put(w, "%s=%s\n", key, choice_text(c));
}

static void put_number(CfgWriter *w, const char *key, const SettingNumber *n)
{
    put(w, "%s=%f\n", key, n->value);
}

int cfg_setup_write(VFile *file)
{
    CfgWriter w = { file, 1 };
    for (const CfgEntry &e : s_setup_block) put_entry(&w, e);
    return w.ok;
}

static const char *current_track_dir(void)
{
    const SettingChoice &t = setting_track;
    if (track_dirs && t.count > 0 && t.index >= 0 && t.index < t.count && track_dirs[t.index])
        return track_dirs[t.index];
    // No track list (yet): keep what the config named.
    return preferred_track ? preferred_track : "";
}

static int write_config(VFile *file)
{
    CfgWriter w = { file, 1 };
    put(&w, "xres=%d\n", run_options.xres);
    put(&w, "yres=%d\n", run_options.yres);
    put(&w, "draw_fps=%d\n", draw_fps);
    put(&w, "draw_time=%d\n", draw_time);
    put(&w, "draw_ping=%d\n", draw_ping);
    put(&w, "spy=%d\n", spy);

    put(&w, "track=%s\n", current_track_dir());
    put_choice(&w, "record", &setting_record);
    put_choice(&w, "skill", &setting_skill);
    put_number(&w, "minutes", &setting_minutes);
    put_number(&w, "laps", &setting_laps);

    for (int i = 0; i < GATE_SLOTS; i++) put(&w, "slot%02d=%s\n", i, choice_text(&setting_slots[i]));

    put_number(&w, "ghost_fade_distance", &setting_ghost_fade_distance);
    put_choice(&w, "time_trial_abort", &setting_time_trial_abort);

    if (!cfg_setup_write(file)) w.ok = 0;

    put_choice(&w, "video_mode", &setting_video_mode);
    put(&w, "server_name=%s\n", setting_server_name.buffer);
    for (int i = 0; i < SERVER_HISTORY_COUNT; i++)
        put(&w, "server_name_hist%02d=%.*s\n", i, SERVER_HISTORY_SIZE - 1, server_name_history[i]);

    put_number(&w, "ground_detail", &setting_ground_detail);
    put_number(&w, "ground_texture_detail", &setting_ground_texture_detail);
    put_choice(&w, "ground_texture_dim", &setting_ground_texture_dim);
    put_choice(&w, "ground_mipmaps", &setting_ground_mipmaps);
    put_choice(&w, "texture_compress", &setting_texture_compress);
    put_choice(&w, "render_texture", &setting_render_texture);
    put_choice(&w, "use_shader", &setting_use_shader);
    put_number(&w, "roost_density", &setting_roost_density);
    put_choice(&w, "lens_flare", &setting_lens_flare);
    put_choice(&w, "hide_rider", &setting_hide_rider);
    put_choice(&w, "rigid_camera", &setting_rigid_camera);
    put_number(&w, "model_detail", &setting_model_detail);
    put_number(&w, "model_texture_detail", &setting_model_texture_detail);
    put_number(&w, "fov", &setting_fov);
    put_number(&w, "first_person_height", &setting_first_person_height);
    put_number(&w, "first_person_angle", &setting_first_person_angle);
    put_number(&w, "volume", &setting_volume);
    put_choice(&w, "playback_mode", &setting_playback_mode);
    put(&w, "billboard_optimize_lookahead=%d\n", billboard_optimize_lookahead);
    // Left out while it is the default, so that the file does not fix one machine's
    // core count.
    if (worker_threads >= 0) put(&w, "worker_threads=%d\n", worker_threads);

    for (int i = 0; i < BINDING_COUNT; i++) {
        const KeyBinding *b = settings_bindings[i];
        if (b->key_name)
            put(&w, "%s=(k)%s\n", settings_binding_keys[i], b->key_name);
        else if (b->axis_name)
            put(&w, "%s=(%f,%f)%s\n", settings_binding_keys[i], (double)b->range_low, (double)b->range_high,
                b->axis_name);
    }
    return w.ok;
}

// Writes the data file "@" + name (in the first search folder where one can be
// created, vfs_replace_open) whole or not at all: the text goes to a temporary file
// beside it and replaces the file only when every write was done and is on the disk, so
// a full disk or an I/O error keeps the previous file. 1 when written; 0 with errno from
// the failure.
static int replace_file(const char *name, const char *kept, int (*write)(VFile *))
{
    char data_name[CFG_NAME_SIZE + 1];
    if (snprintf(data_name, sizeof data_name, "@%s", name) >= (int)sizeof data_name) return 0;
    VfsReplace r;
    VFile *f = vfs_replace_open(&r, data_name);
    if (!f) return 0;  // nowhere to write: nothing is reported
    errno = 0;
    if (vfs_replace_finish(&r, write(f))) return 1;
    const int e = errno;
    tavi_log("Can't write '%s', previous %s kept\n", r.path, kept);
    errno = e;
    return 0;
}

int cfg_write(void)
{
    // "@config" lives in the first search folder where a file can be created.
    return replace_file("config", "config", write_config);
}

// ---- Setup files -----------------------------------------------------------------------------
// "@setups/" + the name without surrounding white space; 0 when empty or too long.
static int setup_file_name(const char *name, char *out, size_t size)
{
    while (isspace((unsigned char)*name)) name++;
    size_t n = strlen(name);
    while (n > 0 && isspace((unsigned char)name[n - 1])) n--;
    if (n == 0) return 0;
    int len = snprintf(out, size, "@setups/%.*s", (int)n, name);
    return len > 0 && (size_t)len < size;
}

static void setup_apply(const char *key, const char *value)
{
    cfg_setup_parse_key(key, value);  // keys outside the block are ignored
}

int cfg_setup_read_file(const char *name)
{
    char path[CFG_NAME_SIZE];
    if (!setup_file_name(name, path, sizeof path) || !vfs_gzip_intact(path, CFG_BYTES_MAX)) return 0;
    VFile *f = vfs_open(path, "rb");
    if (!f) return 0;
    read_pairs(f, path, setup_apply);
    vfs_close(f);
    return 1;
}

int cfg_setup_write_file(const char *name)
{
    char path[CFG_NAME_SIZE];
    if (!setup_file_name(name, path, sizeof path) || !vfs_name_is_safe(path)) return 0;
    return replace_file(path + 1, "setup", cfg_setup_write);
}

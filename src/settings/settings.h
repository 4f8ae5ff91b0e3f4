// settings: every user setting of the game as a static record that is at once the
// live value, the menu item the widget kit draws and edits, and the config-file
// entry; the graphics and stability presets; the run options that start-up derives
// from the graphics settings and the command line overrides.
// All records live for the whole run, are never freed, and are read directly by
// every subsystem; they are changed by the config reader, the command line, the
// menus and the console. Game thread only. Angles in the records are degrees, the
// dab speed is miles per hour (the bikes convert when the settings are applied).
#pragma once
#include <cstdint>

struct TaviAxis;  // an open input axis of the platform layer

// Window-pixel rectangle where a widget was last drawn: x0, y0 top, x1, y1 bottom.
// All zero until the widget kit first draws the record; -1 in all four: not hittable.
struct UiRect {
    int32_t x0, y0, x1, y1;
};

// A choice among texts. 0 <= index < count whenever count > 0.
struct SettingChoice {
    const char *label;
    const char *const *options;  // count texts
    int32_t count;
    int32_t index;  // the live value
    UiRect rect;
};

// A slider. minimum <= value <= maximum.
struct SettingNumber {
    const char *label;
    double value;  // the live value
    double step;   // change per left/right key press
    double minimum, maximum;
    UiRect rect;
    int32_t bar_x0, bar_x1;  // slider bar's pixel extent as last drawn
};

// An editable text. buffer holds max_length + 1 bytes; every byte after the
// terminating NUL is 0 too, so typing over the end keeps the text terminated.
struct SettingText {
    const char *label;
    int32_t max_length;  // characters
    char *buffer;
    int32_t cursor;       // 0 .. current length
    int32_t insert_mode;  // 1 typing inserts, 0 typing overwrites
    UiRect rect;
};

// One control: bound to a key (key_name), to an axis (axis_name with its range),
// or to nothing; never to both. An axis reading r (raw / 32768) maps to
// (r - range_low) / (range_high - range_low), clamped to 0..1; range_low never
// equals range_high for a bound axis.
struct KeyBinding {
    const char *label;
    const char *key_name;   // interned, or null
    int32_t key_code;       // resolved at start-up and by capture
    const char *axis_name;  // interned, or null
    TaviAxis *axis;         // open handle for axis_name, or null
    float range_low, range_high;
    UiRect rect;
};

// A plain menu button (the buttons themselves belong to the menu screens).
struct MenuButton {
    const char *label;
    UiRect rect;
};

// ---- Race settings -------------------------------------------------------------
enum { GATE_SLOTS = 40 };
enum { SLOT_EMPTY = 0, SLOT_HUMAN = 1, SLOT_ROBOT = 2, SLOT_ROBOT_2STROKE = 3, SLOT_ROBOT_4STROKE = 4 };

extern SettingChoice setting_skill;              // skill: Novice, Amateur, Expert
extern SettingNumber setting_laps;               // laps
extern SettingNumber setting_minutes;            // minutes
extern SettingChoice setting_record;             // record: No, Yes
extern SettingChoice setting_time_trial_abort;   // time_trial_abort: No, Yes
extern SettingChoice setting_track;              // options = track_names (start-up)
extern SettingChoice setting_slots[GATE_SLOTS];  // slot00..slot39: Gate 1..Gate 40
extern SettingChoice setting_playback_mode;      // Playback Only, Race Against
extern SettingNumber setting_ghost_fade_distance;

// ---- Display, camera and sound ---------------------------------------------------
extern SettingChoice setting_video_mode;  // Default Fullscreen, Windowed, "%dx%d"...
extern SettingNumber setting_fov;         // degrees
extern SettingChoice setting_rigid_camera;
extern SettingNumber setting_first_person_angle;
extern SettingNumber setting_first_person_height;
extern SettingChoice setting_hide_rider;
extern SettingNumber setting_volume;     // 0..10
extern SettingText setting_server_name;  // at most 127 characters

// ---- Graphics ----------------------------------------------------------------------
extern SettingChoice setting_use_shader;
extern SettingChoice setting_ground_mipmaps;
extern SettingChoice setting_use_fbo;
enum { RENDER_SOFTWARE = 0, RENDER_HARDWARE_COPY = 1, RENDER_HARDWARE_DIRECT = 2 };
extern SettingChoice setting_render_texture;      // Software, Hardware/Copy, Hardware/Direct
extern SettingChoice setting_texture_compress;    // No, Yes, Always
extern SettingChoice setting_ground_texture_dim;  // 32x32 .. 1024x1024 (index k: 32 << k)
extern SettingNumber setting_ground_texture_detail;
extern SettingNumber setting_ground_detail;
extern SettingNumber setting_model_texture_detail;
extern SettingNumber setting_model_detail;
extern SettingNumber setting_roost_density;
extern SettingChoice setting_lens_flare;

// ---- Rider and bike (the setup block) -----------------------------------------------
enum { BIKE_MODEL_COUNT = 33 };
extern SettingChoice setting_bike;           // options = bike_model_names
extern SettingText setting_name;             // at most 63 characters, insert mode
extern SettingText setting_number;           // at most 3 characters, overwrite mode
extern SettingChoice setting_rider_texture;  // "default", then rider_body- variants
extern SettingChoice setting_head_texture;   // "default", then rider_head- variants
extern SettingChoice setting_bike_texture;   // "default", then the bike's variants
extern SettingChoice setting_wheel_texture;  // "default", then wheels- variants
extern SettingNumber setting_stability;
extern SettingNumber setting_leveling;
extern SettingNumber setting_roll_damping;
extern SettingNumber setting_roll_limit_angle;  // degrees
extern SettingNumber setting_roll_limit_factor;
extern SettingNumber setting_steering_damping;
extern SettingNumber setting_steering_strength;
extern SettingNumber setting_max_steering_force;
extern SettingNumber setting_direct_steering;
extern SettingNumber setting_slow_damping_speed;
extern SettingNumber setting_slow_damping_factor;
extern SettingNumber setting_land_damping_falloff;
extern SettingNumber setting_land_damping_factor;
extern SettingNumber setting_full_lock_speed;
extern SettingNumber setting_restricted_lock_speed;
extern SettingNumber setting_restricted_lock;  // degrees
extern SettingChoice setting_arcade;
extern SettingChoice setting_front_brake;    // Normal, Antilock
extern SettingChoice setting_rear_brake;     // Normal, Antilock
extern SettingChoice setting_stop_wheelies;  // No, Yes, Front Only
extern SettingChoice setting_auto_shift;
extern SettingChoice setting_auto_dab;
extern SettingChoice setting_sticky_dab;
extern SettingChoice setting_reverse_steering;
extern SettingChoice setting_lean_indicator;
extern SettingNumber setting_auto_clutch_rpms;
extern SettingNumber setting_brake_torque;
extern SettingNumber setting_rear_brake_torque;
extern SettingNumber setting_max_dab_speed;  // miles per hour
extern SettingNumber setting_front_sprocket_adjustment;
extern SettingNumber setting_rear_sprocket_adjustment;
extern SettingNumber setting_fork_compression_adjustment;
extern SettingNumber setting_fork_rebound_adjustment;
extern SettingNumber setting_fork_spring_rate_adjustment;
extern SettingNumber setting_fork_preload_adjustment;
extern SettingNumber setting_fork_oil_level_adjustment;
extern SettingNumber setting_shock_compression_adjustment;
extern SettingNumber setting_shock_rebound_adjustment;
extern SettingNumber setting_shock_spring_rate_adjustment;
extern SettingNumber setting_shock_preload_adjustment;
extern SettingNumber setting_rider_yspring;
extern SettingNumber setting_rider_ydamping;
extern SettingNumber setting_rider_zspring;
extern SettingNumber setting_rider_zdamping;
extern SettingNumber setting_rider_mass_distribution;
// The suspension and gearing numbers, in the order the Suspension and Gearing screen
// shows them: fork, shock, sprockets, then the rider's springs, damping and mass.
enum { SETTING_SUSPENSION_COUNT = 16 };
inline constexpr SettingNumber *setting_suspension[SETTING_SUSPENSION_COUNT] = {
    &setting_fork_compression_adjustment,
    &setting_fork_rebound_adjustment,
    &setting_fork_spring_rate_adjustment,
    &setting_fork_preload_adjustment,
    &setting_fork_oil_level_adjustment,
    &setting_shock_compression_adjustment,
    &setting_shock_rebound_adjustment,
    &setting_shock_spring_rate_adjustment,
    &setting_shock_preload_adjustment,
    &setting_front_sprocket_adjustment,
    &setting_rear_sprocket_adjustment,
    &setting_rider_yspring,
    &setting_rider_ydamping,
    &setting_rider_zspring,
    &setting_rider_zdamping,
    &setting_rider_mass_distribution,
};

// The 33 bike names of the Bike choice in index order, and the file-name prefix of
// each bike's graphics variants ("tcf450-"; the 50 cc bikes share the 125s').
extern const char *const bike_model_names[BIKE_MODEL_COUNT];
extern const char *const bike_graphics_prefixes[BIKE_MODEL_COUNT];

// Bike names of older configs and the names that replaced them.
struct OldModelName {
    const char *old_name;
    const char *new_name;
};
enum { OLD_MODEL_NAME_COUNT = 4 };
extern const OldModelName old_model_names[OLD_MODEL_NAME_COUNT];

// ---- Key bindings ---------------------------------------------------------------------
enum { BINDING_COUNT = 20 };
extern KeyBinding binding_throttle, binding_front_brake, binding_rear_brake, binding_left, binding_right,
    binding_clutch, binding_upshift, binding_downshift, binding_dab, binding_back_up, binding_lean_forward,
    binding_lean_backward, binding_pause, binding_step, binding_rewind, binding_skip, binding_prev,
    binding_next, binding_console, binding_screenshot;
// The twenty bindings in config order (throttle .. screenshot) and their keys
// ("throttle_key" ..).
extern KeyBinding *const settings_bindings[BINDING_COUNT];
extern const char *const settings_binding_keys[BINDING_COUNT];

// ---- Graphics presets ------------------------------------------------------------------
enum {
    PRESET_COMPATIBILITY = 0,
    PRESET_HIGH_FPS = 1,
    PRESET_NORMAL = 2,
    PRESET_HIGH_DETAIL = 3,
    GRAPHICS_PRESET_COUNT = 4
};
// One column of values for the eleven preset graphics settings (choices as indices).
struct GraphicsPreset {
    double ground_detail;
    double ground_texture_detail;
    int32_t ground_texture_dim;
    int32_t ground_mipmaps;
    int32_t texture_compress;
    int32_t render_texture;
    int32_t use_shader;
    int32_t lens_flare;
    double model_detail;
    double model_texture_detail;
    double roost_density;
};
extern const GraphicsPreset graphics_presets[GRAPHICS_PRESET_COUNT];
void settings_apply_graphics_preset(int column);
// The column whose values all equal the current settings, or -1.
int settings_matching_graphics_preset(void);

// Writes the fifteen handling numbers Leveling .. Restricted Lock Angle from the
// six-point stability table (stability 0..100, clamped; the caller passes the
// integer part of the Stability value).
void settings_stability_preset(int stability);

// ---- Values the config file carries outside the records ------------------------------
extern const char *preferred_track;  // interned track folder; "stonebrook" at start
enum { SERVER_HISTORY_COUNT = 16, SERVER_HISTORY_SIZE = 128 };
extern char server_name_history[SERVER_HISTORY_COUNT][SERVER_HISTORY_SIZE];
void settings_clear_server_history(void);
extern int32_t draw_fps, draw_time;           // HUD overlay flags (default 0)
extern int32_t draw_ping;                     // default 1
extern int32_t spy;                           // default 0
extern int32_t billboard_optimize_lookahead;  // default 8
// The billboard pass looks this far ahead at most: each billboard is tested against
// every one in the window, so a window of millions would cost a frame seconds.
enum { BILLBOARD_LOOKAHEAD_MAX = 32 };
// Worker threads of the race step (config key worker_threads, --worker-threads):
// 0 runs everything on the game thread; WORKER_THREADS_DEFAULT (-1, the default, not
// written to "@config") means the processor's cores less one.
enum { WORKER_THREADS_DEFAULT = -1, WORKER_THREADS_MAX = 16 };
extern int32_t worker_threads;
// The thread count worker_threads stands for: 0 .. WORKER_THREADS_MAX.
int32_t settings_worker_threads(void);

// Track list built at start-up: track_dirs[i] is the folder of setting_track's
// option i (setting_track.count entries). Null until start-up fills it.
extern const char *const *track_dirs;

// Set when the processor reports MMX (start-up); "--nommx" clears it.
extern int32_t mmx_present;

// ---- Run options -----------------------------------------------------------------------
struct RunOptions {
    int32_t xres, yres;        // windowed size (config keys xres, yres)
    int32_t flat_shading;      // --fugly
    int32_t no_vertex_arrays;  // --novertexarrays
    int32_t roost_count;       // 0..1000
    int32_t debug_level;       // 0, 1 --debug, 2 --super-debug
    int32_t practice;          // --practice
    int32_t model_texture_reduction;
    int32_t ground_texture_reduction;
    int32_t ground_texture_size;  // texels per side, 32..1024
    int32_t texture_compression;  // Compress Textures index 0..2
    float erosion;                // 0..1
    float ground_lod_tolerance;
    float model_lod_bias, model_lod_scale;
};
extern RunOptions run_options;
// Derives the run options from the graphics settings (after "@config", before the
// command line).
void settings_derive_run_options(void);

// The smallest windowed size: a size below it (or not positive) is raised to it.
enum { WINDOW_MIN_WIDTH = 64, WINDOW_MIN_HEIGHT = 48 };
// The largest window the display can show: the desktop's size, stored by start-up
// when it lists the video modes, before the config is read. 0 x 0 until then (or
// when the desktop size cannot be read): no upper bound.
extern int32_t display_width, display_height;
// The sides a windowed size may have: WINDOW_MIN_* up to the display's (INT32_MAX
// without one). The config's xres and yres are held to them as they are read.
void settings_window_width_range(int32_t *minimum, int32_t *maximum);
void settings_window_height_range(int32_t *minimum, int32_t *maximum);
// Keeps a windowed size to those ranges (the command line's --width and --height
// are not checked before). 1 when the size had to change.
int settings_fit_window_size(int32_t *width, int32_t *height);

// ---- Setting from text (config reader and console) -------------------------------------
// First option equal to the text (exact, case-sensitive) becomes current: 1, else 0.
int settings_choice_set(SettingChoice *choice, const char *text);
// The text read as one float, clamped to the range: 1; 0 when it is no finite
// number (the value is kept).
int settings_slider_set(SettingNumber *number, const char *text);
// Copies at most max_length bytes and zero-pads the rest of the buffer: 1.
int settings_text_set(SettingText *text, const char *value);

// ---- Bike change ------------------------------------------------------------------------
// The menus' variant-list builder registers itself here at start-up; it rebuilds the
// Bike Graphics options (options and count of setting_bike_texture) for the bike
// now selected in setting_bike.
void settings_set_bike_graphics_rebuild(void (*rebuild)(void));
// After setting_bike changed: rebuild the Bike Graphics options (only "default"
// when no builder is registered) and set Bike Graphics to "default".
void settings_bike_changed(void);

// Test seam: every record, table and value back to its compiled default.
void settings_reset_for_test(void);

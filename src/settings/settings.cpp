// settings: the static records with their compiled defaults, the presets, and the
// set-from-text operations shared by the config reader and the console.
#include "settings/settings.h"
#include "util/str.h"
#include "util/vec3.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

// Works only on a true array. Given a pointer it would still compile but divide the pointer's
// size, so the option lists must stay arrays in this file.
#define N_OPTIONS(a) ((int32_t)(sizeof(a) / sizeof((a)[0])))
// The option count comes from the array itself, so a list can grow without touching its records.
// The index is not checked here and must lie below that count.
#define CHOICE(label, options, index) \
    { \
        label, options, N_OPTIONS(options), index, {} \
    }
// The start value is stored as given, with no clamp to lo and hi. Only settings_slider_set clamps,
// so a default written here must already be in range.
#define NUMBER(label, value, step, lo, hi) \
    { \
        label, value, step, lo, hi, {}, 0, 0 \
    }
// A binding starts with a key name alone; the number and the two pointers behind it start at zero
// and null. The name is replaced by its interned copy in take_defaults.
#define KEY(label, name) \
    { \
        label, name, 0, nullptr, nullptr, 0.0f, 1.0f, {} \
    }

// "No" at 0 and "Yes" at 1 let the index serve directly as a flag, which is how the graphics
// presets store it.
static const char *const s_no_yes[] = { "No", "Yes" };
static const char *const s_skill_options[] = { "Novice", "Amateur", "Expert" };
// The order must agree with the SLOT_ constants that setting_slots uses as indices. That table
// also writes the count 5 by hand, so an added option needs the 5 changed there in every row.
static const char *const s_slot_options[] = { "Empty", "Human", "Robot", "Robot (2 stroke)",
                                              "Robot (4 stroke)" };
static const char *const s_playback_options[] = { "Playback Only", "Race Against" };
static const char *const s_video_mode_options[] = { "Default Fullscreen", "Windowed" };
// The presets store RENDER_ constants as indices into this list, so the order here and the values
// of those constants must change together.
static const char *const s_render_options[] = { "Software", "Hardware/Copy", "Hardware/Direct" };
static const char *const s_compress_options[] = { "No", "Yes", "Always" };
// Position carries the size: settings_derive_run_options computes 32 << index, so entry 0 is 32
// and entry 5 is 1024. A new entry must keep the doubling.
static const char *const s_dim_options[] = { "32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024" };
static const char *const s_brake_options[] = { "Normal", "Antilock" };
static const char *const s_wheelie_options[] = { "No", "Yes", "Front Only" };
// The texture choices list only "default" until the menus build the variant lists.
static const char *const s_default_only[] = { "default" };

// ---- Race ----------------------------------------------------------------------------
SettingChoice setting_skill = CHOICE("Robot Skill", s_skill_options, 0);
SettingNumber setting_laps = NUMBER("Laps", 5, 1, 0, 50);
SettingNumber setting_minutes = NUMBER("Minutes", 0, 1, 0, 60);
SettingChoice setting_record = CHOICE("Record Demo", s_no_yes, 0);
SettingChoice setting_time_trial_abort = CHOICE("Backing Up Aborts Attempt", s_no_yes, 1);
// Has no options at first. While the list is null, settings_choice_set refuses any text for it and
// leaves the index alone.
SettingChoice setting_track = { "Track", nullptr, 0, 0, {} };
// Element 0 is gate 1, so gate n is at n - 1. The compiled line-up puts the human at gate 20 with
// robots at 18, 19, 21, 22 and 23.
SettingChoice setting_slots[GATE_SLOTS] = {
    { "Gate 1", s_slot_options, 5, SLOT_EMPTY, {} },  { "Gate 2", s_slot_options, 5, SLOT_EMPTY, {} },
    { "Gate 3", s_slot_options, 5, SLOT_EMPTY, {} },  { "Gate 4", s_slot_options, 5, SLOT_EMPTY, {} },
    { "Gate 5", s_slot_options, 5, SLOT_EMPTY, {} },  { "Gate 6", s_slot_options, 5, SLOT_EMPTY, {} },
    { "Gate 7", s_slot_options, 5, SLOT_EMPTY, {} },  { "Gate 8", s_slot_options, 5, SLOT_EMPTY, {} },
    { "Gate 9", s_slot_options, 5, SLOT_EMPTY, {} },  { "Gate 10", s_slot_options, 5, SLOT_EMPTY, {} },
    { "Gate 11", s_slot_options, 5, SLOT_EMPTY, {} }, { "Gate 12", s_slot_options, 5, SLOT_EMPTY, {} },
    { "Gate 13", s_slot_options, 5, SLOT_EMPTY, {} }, { "Gate 14", s_slot_options, 5, SLOT_EMPTY, {} },
    { "Gate 15", s_slot_options, 5, SLOT_EMPTY, {} }, { "Gate 16", s_slot_options, 5, SLOT_EMPTY, {} },
    { "Gate 17", s_slot_options, 5, SLOT_EMPTY, {} }, { "Gate 18", s_slot_options, 5, SLOT_ROBOT, {} },
    { "Gate 19", s_slot_options, 5, SLOT_ROBOT, {} }, { "Gate 20", s_slot_options, 5, SLOT_HUMAN, {} },
    { "Gate 21", s_slot_options, 5, SLOT_ROBOT, {} }, { "Gate 22", s_slot_options, 5, SLOT_ROBOT, {} },
    { "Gate 23", s_slot_options, 5, SLOT_ROBOT, {} }, { "Gate 24", s_slot_options, 5, SLOT_EMPTY, {} },
    { "Gate 25", s_slot_options, 5, SLOT_EMPTY, {} }, { "Gate 26", s_slot_options, 5, SLOT_EMPTY, {} },
    { "Gate 27", s_slot_options, 5, SLOT_EMPTY, {} }, { "Gate 28", s_slot_options, 5, SLOT_EMPTY, {} },
    { "Gate 29", s_slot_options, 5, SLOT_EMPTY, {} }, { "Gate 30", s_slot_options, 5, SLOT_EMPTY, {} },
    { "Gate 31", s_slot_options, 5, SLOT_EMPTY, {} }, { "Gate 32", s_slot_options, 5, SLOT_EMPTY, {} },
    { "Gate 33", s_slot_options, 5, SLOT_EMPTY, {} }, { "Gate 34", s_slot_options, 5, SLOT_EMPTY, {} },
    { "Gate 35", s_slot_options, 5, SLOT_EMPTY, {} }, { "Gate 36", s_slot_options, 5, SLOT_EMPTY, {} },
    { "Gate 37", s_slot_options, 5, SLOT_EMPTY, {} }, { "Gate 38", s_slot_options, 5, SLOT_EMPTY, {} },
    { "Gate 39", s_slot_options, 5, SLOT_EMPTY, {} }, { "Gate 40", s_slot_options, 5, SLOT_EMPTY, {} },
};
SettingChoice setting_playback_mode = CHOICE("Playback Mode", s_playback_options, 0);
SettingNumber setting_ghost_fade_distance = NUMBER("Ghost Fade Distance", 10, 1, 0, 40);

// ---- Display, camera and sound ----------------------------------------------------------
SettingChoice setting_video_mode = CHOICE("Video Mode", s_video_mode_options, 0);
SettingNumber setting_fov = NUMBER("Field Of View", 110, 1, 10, 170);
SettingChoice setting_rigid_camera = CHOICE("Rigid 3rd person camera", s_no_yes, 0);
SettingNumber setting_first_person_angle = NUMBER("1st Person Angle", 0, 1, 0, 40);
// The step is 1/32, which binary floating point holds exactly, so repeated steps from 0 reach 1
// without rounding drift.
SettingNumber setting_first_person_height = NUMBER("1st Person Height", 0, 0.03125, 0, 1);
SettingChoice setting_hide_rider = CHOICE("Hide 1st Person Rider", s_no_yes, 0);
SettingNumber setting_volume = NUMBER("Volume", 10, 1, 0, 10);
// One byte more than the maximum length of 127 in the record below, because settings_text_set
// writes max_length + 1 bytes. The two numbers must change together.
static char s_server_name[128] = "localhost";
SettingText setting_server_name = { "Server", 127, s_server_name, 0, 1, {} };

// ---- Graphics (the preset ones are overwritten at start-up) --------------------------------
SettingChoice setting_use_shader = CHOICE("Use Shader Programs", s_no_yes, 1);
SettingChoice setting_ground_mipmaps = CHOICE("Enable Ground Mipmaps", s_no_yes, 1);
// Not part of a graphics preset: settings_apply_graphics_preset leaves it alone and
// settings_matching_graphics_preset does not look at it.
SettingChoice setting_use_fbo = CHOICE("Use Framebuffer Objects", s_no_yes, 1);
SettingChoice setting_render_texture = CHOICE("Terrain Rendering Method", s_render_options, 0);
SettingChoice setting_texture_compress = CHOICE("Compress Textures", s_compress_options, 0);
SettingChoice setting_ground_texture_dim = CHOICE("Ground Texture Resolution", s_dim_options, 1);
SettingNumber setting_ground_texture_detail = NUMBER("Ground Texture Levels", 9, 1, 0, 10);
SettingNumber setting_ground_detail = NUMBER("Ground Geometric Detail", 70, 1, 0, 100);
SettingNumber setting_model_texture_detail = NUMBER("Model Texture Detail", 9, 1, 0, 10);
SettingNumber setting_model_detail = NUMBER("Model Geometric Detail", 50, 1, 0, 100);
SettingNumber setting_roost_density = NUMBER("Roost Density", 1000, 10, 0, 1000);
SettingChoice setting_lens_flare = CHOICE("Enable Lens Flares", s_no_yes, 1);

// ---- Rider and bike ---------------------------------------------------------------------
const char *const bike_model_names[BIKE_MODEL_COUNT] = {
    "450pxf(2011)", "tcf450(2011)", "vk450f(2011)", "smz450(2011)", "gy450f(2011)", "350pxf(2011)",
    "250px(2012)",  "tc250(2007)",  "vk250(2006)",  "sm250(2008)",  "gy250(2012)",  "tcf250(2009)",
    "vk250f(2009)", "smz250(2009)", "gy250f(2009)", "tcf250(2008)", "vk250f(2008)", "smz250(2008)",
    "gy250f(2008)", "tcf250(2007)", "vk250f(2007)", "smz250(2007)", "gy250f(2007)", "gy250f_se(2006)",
    "125px",        "tc125",        "vk125",        "sm125",        "gy125",        "rs50tc",
    "rs50vk",       "rs50sm",       "rs50gy",
};
// Runs parallel to bike_model_names, so both lists must be edited at the same position. Prefixes
// repeat on purpose: the 2009, 2008 and 2007 tcf250 (entries 11, 15 and 19) share "tcf250-", and
// the rs50 models use those of the 125s, such as "tc125-" for "rs50tc".
const char *const bike_graphics_prefixes[BIKE_MODEL_COUNT] = {
    "450pxf-", "tcf450-", "vk450f-", "smz450-", "gy450f-", "350pxf-",    "250px-",  "tc250-",  "vk250-",
    "sm250-",  "gy250-",  "tcf250-", "vk250f-", "smz250-", "gy250f-",    "tcf250-", "vk250f-", "smz250-",
    "gy250f-", "tcf250-", "vk250f-", "smz250-", "gy250f-", "gy250f_se-", "125px-",  "tc125-",  "vk125-",
    "sm125-",  "gy125-",  "tc125-",  "vk125-",  "sm125-",  "gy125-",
};
// Pairs a name without a year with its 2008 model. The second name must equal an entry of
// bike_model_names letter for letter, since settings_choice_set compares whole strings.
const OldModelName old_model_names[OLD_MODEL_NAME_COUNT] = {
    { "tcf250", "tcf250(2008)" },
    { "vk250f", "vk250f(2008)" },
    { "smz250", "smz250(2008)" },
    { "gy250f", "gy250f(2008)" },
};

SettingChoice setting_bike = { "Bike", bike_model_names, BIKE_MODEL_COUNT, 0, {} };
static char s_name[64] = "Rider";
SettingText setting_name = { "Name", 63, s_name, 0, 1, {} };
// Room for three characters and the terminator, matching the maximum length of 3 in the record
// below.
static char s_number[4] = "999";
SettingText setting_number = { "Number", 3, s_number, 0, 0, {} };
SettingChoice setting_rider_texture = CHOICE("Riding Gear", s_default_only, 0);
SettingChoice setting_head_texture = CHOICE("Helmet", s_default_only, 0);
// Both the list and the index of this record are replaced by settings_bike_changed, so a choice
// made here does not outlast a change of bike.
SettingChoice setting_bike_texture = CHOICE("Bike Graphics", s_default_only, 0);
SettingChoice setting_wheel_texture = CHOICE("Wheel Graphics", s_default_only, 0);
// Changing this record alone moves nothing else; settings_stability_preset writes the dependent
// records and does not write this one. The compiled values below are not the preset's row for 100:
// roll damping starts at 60, where the preset gives 80.
SettingNumber setting_stability = NUMBER("Stability", 100, 1, 0, 100);
SettingNumber setting_leveling = NUMBER("Leveling", 20, 1, 0, 100);
SettingNumber setting_roll_damping = NUMBER("Roll Damping", 60, 1, 0, 100);
SettingNumber setting_roll_limit_angle = NUMBER("Roll Limit Angle", 45, 1, 0, 180);
SettingNumber setting_roll_limit_factor = NUMBER("Roll Limit Factor", 10, 1, 0, 64);
SettingNumber setting_steering_damping = NUMBER("Steering Damping", 45, 1, 0, 100);
SettingNumber setting_steering_strength = NUMBER("Steering Strength", 75, 1, 0, 100);
SettingNumber setting_max_steering_force = NUMBER("Max Steering Force", 400, 5, 0, 1000);
SettingNumber setting_direct_steering = NUMBER("Direct Steering", 1, 0.125, 0, 1);
SettingNumber setting_slow_damping_speed = NUMBER("Slow Damping Speed", 40, 1, 0, 100);
SettingNumber setting_slow_damping_factor = NUMBER("Slow Damping Factor", 2, 0.25, 1, 10);
SettingNumber setting_land_damping_falloff = NUMBER("Landing Damping Falloff", 0.25, 0.0625, 0, 0.5);
SettingNumber setting_land_damping_factor = NUMBER("Landing Damping Factor", 2, 0.25, 1, 3);
SettingNumber setting_full_lock_speed = NUMBER("Full Lock Speed", 20, 1, 1, 100);
SettingNumber setting_restricted_lock_speed = NUMBER("Restricted Lock Speed", 40, 1, 1, 100);
SettingNumber setting_restricted_lock = NUMBER("Restricted Lock Angle", 7.5, 0.125, 0, 45);
SettingChoice setting_arcade = CHOICE("Arcade Physics", s_no_yes, 1);
SettingChoice setting_front_brake = CHOICE("Front Brake", s_brake_options, 1);
SettingChoice setting_rear_brake = CHOICE("Rear Brake", s_brake_options, 0);
SettingChoice setting_stop_wheelies = CHOICE("Stop Wheelies", s_wheelie_options, 0);
SettingChoice setting_auto_shift = CHOICE("Automatic Shifting", s_no_yes, 1);
SettingChoice setting_auto_dab = CHOICE("Dab When Stopped", s_no_yes, 1);
SettingChoice setting_sticky_dab = CHOICE("Sticky Sit/Dab", s_no_yes, 0);
SettingChoice setting_reverse_steering = CHOICE("Reversed Steering", s_no_yes, 1);
SettingChoice setting_lean_indicator = CHOICE("Lean Indicator", s_no_yes, 1);
SettingNumber setting_auto_clutch_rpms = NUMBER("Auto Clutch RPMs", 5000, 100, 0, 5000);
SettingNumber setting_brake_torque = NUMBER("Braking Torque (Front)", 250, 10, 0, 500);
SettingNumber setting_rear_brake_torque = NUMBER("Braking Torque (Rear)", 250, 10, 0, 500);
SettingNumber setting_max_dab_speed = NUMBER("Max Dab Speed (MPH)", 20, 1, 5, 20);
// This record and the others down to the rider mass distribution are absent from s_all_numbers, so
// the snapshot and the reset reach them only through setting_suspension.
SettingNumber setting_front_sprocket_adjustment = NUMBER("Countershaft Sprocket", 0, 1, -2, 2);
SettingNumber setting_rear_sprocket_adjustment = NUMBER("Rear Sprocket", 0, 1, -2, 2);
SettingNumber setting_fork_compression_adjustment = NUMBER("Fork Compression Damping", 50, 1, 0, 100);
SettingNumber setting_fork_rebound_adjustment = NUMBER("Fork Rebound Damping", 50, 1, 0, 100);
SettingNumber setting_fork_spring_rate_adjustment = NUMBER("Fork Spring Rate", 50, 1, 0, 100);
SettingNumber setting_fork_preload_adjustment = NUMBER("Fork Preload", 50, 1, 0, 100);
SettingNumber setting_fork_oil_level_adjustment = NUMBER("Fork Oil Level", 50, 1, 0, 100);
SettingNumber setting_shock_compression_adjustment = NUMBER("Shock Compression Damping", 50, 1, 0, 100);
SettingNumber setting_shock_rebound_adjustment = NUMBER("Shock Rebound Damping", 50, 1, 0, 100);
SettingNumber setting_shock_spring_rate_adjustment = NUMBER("Shock Spring Rate", 50, 1, 0, 100);
SettingNumber setting_shock_preload_adjustment = NUMBER("Shock Preload", 50, 1, 0, 100);
SettingNumber setting_rider_yspring = NUMBER("Rider Vertical Spring", 50, 1, 0, 100);
SettingNumber setting_rider_ydamping = NUMBER("Rider Vertical Damping", 50, 1, 0, 100);
SettingNumber setting_rider_zspring = NUMBER("Rider Forward Spring", 50, 1, 0, 100);
SettingNumber setting_rider_zdamping = NUMBER("Rider Forward Damping", 50, 1, 0, 100);
SettingNumber setting_rider_mass_distribution = NUMBER("Rider Mass Distribution", 0.33, 0.01, 0.33, 0.5);

// ---- Key bindings -----------------------------------------------------------------------
KeyBinding binding_throttle = KEY("Throttle", "x");
KeyBinding binding_front_brake = KEY("Front Brake", "c");
KeyBinding binding_rear_brake = KEY("Rear Brake", "v");
KeyBinding binding_left = KEY("Left", "left");
KeyBinding binding_right = KEY("Right", "right");
KeyBinding binding_clutch = KEY("Clutch", "z");
KeyBinding binding_upshift = KEY("Upshift", "up");
KeyBinding binding_downshift = KEY("Downshift", "down");
KeyBinding binding_dab = KEY("Sit/Dab", "right ctrl");
KeyBinding binding_back_up = KEY("Back up", "b");
KeyBinding binding_lean_forward = KEY("Lean Forward", "n");
KeyBinding binding_lean_backward = KEY("Lean Backward", "m");
KeyBinding binding_pause = KEY("Pause", "pause");
KeyBinding binding_step = KEY("Step", ".");
KeyBinding binding_rewind = KEY("Rewind", "\\");
KeyBinding binding_skip = KEY("Skip", "/");
KeyBinding binding_prev = KEY("Previous Bike", "[");
KeyBinding binding_next = KEY("Next Bike", "]");
KeyBinding binding_console = KEY("Chat", "t");
KeyBinding binding_screenshot = KEY("Screenshot", "s");

// take_defaults and settings_reset_for_test follow every pointer up to BINDING_COUNT. Raising the
// count without adding an entry would leave a null pointer that is dereferenced during static
// initialisation.
KeyBinding *const settings_bindings[BINDING_COUNT] = {
    &binding_throttle,     &binding_front_brake,   &binding_rear_brake, &binding_left,    &binding_right,
    &binding_clutch,       &binding_upshift,       &binding_downshift,  &binding_dab,     &binding_back_up,
    &binding_lean_forward, &binding_lean_backward, &binding_pause,      &binding_step,    &binding_rewind,
    &binding_skip,         &binding_prev,          &binding_next,       &binding_console, &binding_screenshot,
};
// Entry i belongs to settings_bindings[i]; entry 8, for example, pairs "dab_key" with binding_dab.
// Inserting in one list only would shift the pairs without a compile error.
const char *const settings_binding_keys[BINDING_COUNT] = {
    "throttle_key",     "front_brake_key",   "rear_brake_key", "left_key",    "right_key",
    "clutch_key",       "upshift_key",       "downshift_key",  "dab_key",     "back_up_key",
    "lean_forward_key", "lean_backward_key", "pause_key",      "step_key",    "rewind_key",
    "skip_key",         "prev_key",          "next_key",       "console_key", "screenshot_key",
};

// ---- Graphics presets -------------------------------------------------------------------
const GraphicsPreset graphics_presets[GRAPHICS_PRESET_COUNT] = {
    // ground detail, ground levels, resolution, mipmaps, compress, method, shader,
    // lens flare, model detail, model texture detail, roost density
    { 70, 9, 1, 1, 0, RENDER_SOFTWARE, 1, 1, 50, 9, 1000 },           // Compatibility
    { 50, 7, 1, 1, 1, RENDER_HARDWARE_DIRECT, 0, 0, 25, 7, 0 },       // High FPS
    { 70, 9, 2, 1, 1, RENDER_HARDWARE_DIRECT, 1, 1, 50, 9, 1000 },    // Normal
    { 90, 10, 3, 1, 0, RENDER_HARDWARE_DIRECT, 1, 1, 75, 10, 1000 },  // High Detail
};

// Copies one column into the eleven records it covers. run_options does not follow by itself:
// settings_derive_run_options has to run afterwards for the derived values to change.
void settings_apply_graphics_preset(int column)
{
    // An unknown column changes nothing. That includes the -1 from
    // settings_matching_graphics_preset, so its result can be passed straight in.
    if (column < 0 || column >= GRAPHICS_PRESET_COUNT) return;
    const GraphicsPreset &p = graphics_presets[column];
    setting_ground_detail.value = p.ground_detail;
    setting_ground_texture_detail.value = p.ground_texture_detail;
    // Indices are stored without a check against the record's count, so each preset column must
    // hold valid positions in the option lists.
    setting_ground_texture_dim.index = p.ground_texture_dim;
    setting_ground_mipmaps.index = p.ground_mipmaps;
    setting_texture_compress.index = p.texture_compress;
    setting_render_texture.index = p.render_texture;
    setting_use_shader.index = p.use_shader;
    setting_lens_flare.index = p.lens_flare;
    setting_model_detail.value = p.model_detail;
    setting_model_texture_detail.value = p.model_texture_detail;
    setting_roost_density.value = p.roost_density;
}

// Finds the preset the current records amount to, by comparing them rather than remembering which
// was applied. Moving a single slider therefore turns the answer into -1, and moving it back
// restores the column.
int settings_matching_graphics_preset(void)
{
    for (int c = 0; c < GRAPHICS_PRESET_COUNT; c++) {
        const GraphicsPreset &p = graphics_presets[c];
        // Exact comparison works because the preset values are whole numbers small enough to be
        // held without rounding, whether they came from a preset or from text. A field added to
        // settings_apply_graphics_preset must be compared here too, or altered settings would
        // still count as the preset.
        if (setting_ground_detail.value == p.ground_detail &&
            setting_ground_texture_detail.value == p.ground_texture_detail &&
            setting_ground_texture_dim.index == p.ground_texture_dim &&
            setting_ground_mipmaps.index == p.ground_mipmaps &&
            setting_texture_compress.index == p.texture_compress &&
            setting_render_texture.index == p.render_texture && setting_use_shader.index == p.use_shader &&
            setting_lens_flare.index == p.lens_flare && setting_model_detail.value == p.model_detail &&
            setting_model_texture_detail.value == p.model_texture_detail &&
            setting_roost_density.value == p.roost_density)
            return c;
    }
    return -1;
}

// ---- Stability preset -------------------------------------------------------------------
// Values at stability 0, 20, 40, 60, 80 and 100; interpolated linearly between.
struct StabilityRow {
    // Points at the live record, so the table can be constant while the preset writes through it.
    SettingNumber *setting;
    // Element k is the value at stability 20 * k; six points give five intervals.
    double at[6];
};
// The length is fixed at 15, and a missing row would leave a null setting that the loop below
// dereferences. Rows with six equal values still matter: they put the record back to that value at
// any stability. Every value must lie within its record's range, since the preset does not clamp.
static const StabilityRow s_stability_rows[15] = {
    { &setting_restricted_lock, { 45, 15, 10, 5, 5, 5 } },
    { &setting_restricted_lock_speed, { 40, 40, 40, 40, 40, 40 } },
    { &setting_full_lock_speed, { 20, 20, 20, 20, 20, 20 } },
    { &setting_max_steering_force, { 400, 400, 400, 400, 400, 400 } },
    { &setting_land_damping_factor, { 1, 1.5, 2, 2, 2, 2 } },
    { &setting_land_damping_falloff, { 0, 0.125, 0.25, 0.25, 0.25, 0.25 } },
    { &setting_slow_damping_factor, { 1, 1, 1.5, 2, 2, 2 } },
    { &setting_slow_damping_speed, { 40, 40, 40, 40, 40, 40 } },
    { &setting_direct_steering, { 1, 1, 1, 1, 1, 0 } },
    { &setting_steering_strength, { 75, 75, 75, 75, 75, 75 } },
    { &setting_steering_damping, { 45, 45, 45, 45, 45, 45 } },
    { &setting_roll_limit_factor, { 0, 5, 10, 32, 32, 32 } },
    { &setting_roll_limit_angle, { 90, 45, 45, 40, 35, 35 } },
    { &setting_roll_damping, { 40, 50, 60, 70, 75, 80 } },
    { &setting_leveling, { 20, 20, 20, 20, 20, 20 } },
};

// Overwrites all fifteen records, discarding values set by hand. For stability 50, x is 2.5, so i
// is 2 and t is 0.5: roll damping becomes 60 + 10 * 0.5 = 65 and the restricted lock angle 10 - 5
// * 0.5 = 7.5.
void settings_stability_preset(int stability)
{
    // Scales 0..100 to 0..5, one unit per table interval. The two limits below keep input outside
    // 0..100 on the end points instead of extrapolating.
    float x = (float)(stability * 5 * 0.01);
    if (x < 0.0f) x = 0.0f;
    if (x > 5.0f) x = 5.0f;
    int i = (int)floorf(x);
    // At stability 100, x is 5 and at[i + 1] would read past the six values. Holding i at 4 makes
    // t equal to 1, which yields at[5] exactly: direct steering is 0 at 100 and 0.5 at 90.
    if (i > 4) i = 4;
    float t = x - (float)i;
    for (const StabilityRow &row : s_stability_rows)
        row.setting->value = row.at[i] + (row.at[i + 1] - row.at[i]) * t;
}

// ---- Values outside the records -----------------------------------------------------------
const char *preferred_track = "stonebrook";
char server_name_history[SERVER_HISTORY_COUNT][SERVER_HISTORY_SIZE];
int32_t draw_fps = 0, draw_time = 0, draw_ping = 1, spy = 0;
int32_t billboard_optimize_lookahead = 8;
int32_t worker_threads = WORKER_THREADS_DEFAULT;

// Turns the setting into a usable count. A negative setting means one less than the number of
// cores: 8 cores give 7, one core gives 0, both before the upper limit. worker_threads itself is
// not changed, so the automatic choice stays in force.
int32_t settings_worker_threads(void)
{
    int32_t n = worker_threads;
    if (n < 0) {
        const unsigned cores = std::thread::hardware_concurrency();
        // hardware_concurrency may return 0 when the count is unknown. Testing for more than 1
        // first covers that and keeps the unsigned value from wrapping on the subtraction; the cap
        // at 1000 keeps the conversion to int32_t in range.
        n = cores > 1 ? (int32_t)(cores > 1000 ? 1000 : cores) - 1 : 0;
    }
    // The limit applies to an explicit setting as well as to the automatic one.
    return n > WORKER_THREADS_MAX ? WORKER_THREADS_MAX : n;
}
const char *const *track_dirs = nullptr;
int32_t mmx_present = 0;

// sizeof covers the whole two-dimensional array, so every entry becomes an empty string.
void settings_clear_server_history(void) { memset(server_name_history, 0, sizeof server_name_history); }

// ---- Run options ---------------------------------------------------------------------------
RunOptions run_options = {
    640, 480, 0, 0, 1000, 0, 0, 1, 1, 64, 0, 0.0f, 0.125f / 70.0f, 0.0f, 1.0f,
};

// Translates the user's sliders and choices into the values kept in run_options. Nothing calls it
// when a record changes, so it must run again after a preset, a loaded setting or an edit of one
// of its sources.
void settings_derive_run_options(void)
{
    RunOptions &r = run_options;
    // More detail means a smaller tolerance: 70 gives 0.125 / 70, the same figure run_options is
    // compiled with.
    r.ground_lod_tolerance = (float)(0.125 / setting_ground_detail.value);
    // Counts down from the top level: 10 gives 0, 9 gives 1 and 7 gives 3. The cast drops
    // fractions, so 9.5 also gives 0.
    r.ground_texture_reduction = (int32_t)clampd(10.0 - setting_ground_texture_detail.value, 0, 10);
    // Index 1 gives 64 and index 3 gives 256, the sizes s_dim_options shows at those positions.
    r.ground_texture_size = 32 << setting_ground_texture_dim.index;
    // Runs from 0 at detail 100 to 2 at detail 0, passing 1 at the default of 50.
    double f = clampd(100.0 - setting_model_detail.value, 0, 100) * 0.02;
    // Only the lower half of the slider is made steeper: detail 25 gives 1.5, which becomes 3.375,
    // and detail 0 gives 8. As the cube of 1 is 1, there is no jump at detail 50.
    if (f > 1.0) f = f * f * f;
    r.model_lod_scale = (float)f;
    // The bias is 50 up to detail 10, falls in a straight line and is 0 from detail 30 on. Detail
    // 25 gives 0.75 inside the clamp, hence 12.5.
    r.model_lod_bias = (float)(50.0 - 50.0 * clampd((setting_model_detail.value - 10.0) * 0.05, 0, 1));
    r.model_texture_reduction = (int32_t)clampd(10.0 - setting_model_texture_detail.value, 0, 10);
    r.texture_compression = setting_texture_compress.index;
    r.roost_count = (int32_t)setting_roost_density.value;
}

// Zero means the display size is not known, and side_range then sets no upper limit.
int32_t display_width, display_height;

// Produces the allowed range for one side of the window. The maximum never falls below the
// minimum, which the clamping in settings_fit_window_size relies on.
static void side_range(int32_t lo, int32_t display, int32_t *minimum, int32_t *maximum)
{
    *minimum = lo;
    // A display smaller than the smallest window still gets the smallest window.
    *maximum = display <= 0 ? INT32_MAX : display < lo ? lo : display;
}

// Reads display_width on each call, so a new display size takes effect at the next call without
// further steps.
void settings_window_width_range(int32_t *minimum, int32_t *maximum)
{
    side_range(WINDOW_MIN_WIDTH, display_width, minimum, maximum);
}

void settings_window_height_range(int32_t *minimum, int32_t *maximum)
{
    side_range(WINDOW_MIN_HEIGHT, display_height, minimum, maximum);
}

// Brings both sides into range in place and returns 1 if either had to change, else 0, so the
// caller can tell whether its request was met.
int settings_fit_window_size(int32_t *width, int32_t *height)
{
    int32_t lo, hi;
    // lo and hi are shared by both sides, so the width must be clamped before the height range
    // overwrites them.
    settings_window_width_range(&lo, &hi);
    const int32_t w = clampi(*width, lo, hi);
    settings_window_height_range(&lo, &hi);
    const int32_t h = clampi(*height, lo, hi);
    // Must be worked out before the results are written back, since afterwards both sides would
    // compare equal.
    const int changed = w != *width || h != *height;
    *width = w;
    *height = h;
    return changed;
}

// ---- Setting from text ------------------------------------------------------------------------
int settings_choice_set(SettingChoice *choice, const char *text)
{
    // A record such as setting_track has no list until one is built, and no text can match before
    // then.
    if (!choice->options) return 0;
    for (int32_t i = 0; i < choice->count; i++) {
        // The whole text must match, including case: "yes" does not select "Yes". Null entries are
        // skipped, and of two equal labels the first wins.
        if (choice->options[i] && strcmp(choice->options[i], text) == 0) {
            choice->index = i;
            return 1;
        }
    }
    // On failure the index keeps its earlier value.
    return 0;
}

// Reads a number from the front of the text and clamps it: "200" for the field of view becomes
// 170. Text after the number is ignored, and the value is not rounded to the record's step.
// Returns 0 with the old value kept if no number is found.
int settings_slider_set(SettingNumber *number, const char *text)
{
    float v;
    if (sscanf(text, "%f", &v) != 1) return 0;
    // The limits below could not stop a NaN, because both comparisons with it are false.
    if (!std::isfinite(v)) return 0;  // "inf", "nan" or an overflow: keep the value
    float lo = (float)number->minimum, hi = (float)number->maximum;
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    number->value = v;
    return 1;
}

// Cuts text that is too long instead of refusing it, so the result is always 1: "12345" for the
// rider number is stored as "123". The length counts bytes, not characters.
int settings_text_set(SettingText *text, const char *value)
{
    size_t max = (size_t)text->max_length;
    // Looks at no more than max bytes, so n cannot exceed the space kept for text.
    size_t n = strnlen(value, max);
    memcpy(text->buffer, value, n);
    // Clears the remains of a longer earlier text and writes the terminator. When n equals max,
    // the size is 1 and only the terminator is written, in the extra byte every buffer must have.
    memset(text->buffer + n, 0, max - n + 1);
    return 1;
}

// ---- Bike change ------------------------------------------------------------------------------
static void (*s_bike_graphics_rebuild)(void) = nullptr;

// Holds a single callback: a later call replaces the earlier one, and null returns
// settings_bike_changed to its fallback list.
void settings_set_bike_graphics_rebuild(void (*rebuild)(void)) { s_bike_graphics_rebuild = rebuild; }

// Refreshes the bike graphics for the current bike. The callback, if set, has the job of supplying
// the new list; without one the record falls back to the single "default" entry.
void settings_bike_changed(void)
{
    if (s_bike_graphics_rebuild) {
        s_bike_graphics_rebuild();
    } else {
        setting_bike_texture.options = s_default_only;
        setting_bike_texture.count = 1;
    }
    // The old index may lie beyond the end of the new list. Setting it after the callback also
    // drops any selection the callback made.
    setting_bike_texture.index = 0;
}

// ---- Test seam: compiled defaults ----------------------------------------------------------------
static SettingChoice *const s_all_choices[] = {
    &setting_skill,
    &setting_record,
    &setting_time_trial_abort,
    &setting_track,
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
    &setting_lean_indicator,
};
// Every number but the suspension and gearing ones, which are setting_suspension.
static SettingNumber *const s_all_numbers[] = {
    &setting_laps,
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
    &setting_max_dab_speed,
};
// The position here is also the position in text_buffers, where the contents of each text are
// kept.
static SettingText *const s_all_texts[] = { &setting_server_name, &setting_name, &setting_number };

enum {
    // Derived from the lists, so a record added to one of them is saved and restored without
    // changing a size.
    N_CHOICES = N_OPTIONS(s_all_choices),
    N_NUMBERS = N_OPTIONS(s_all_numbers),
    N_TEXTS = N_OPTIONS(s_all_texts)
};

// Holds the records by value. A SettingText only points to its characters, so a copy of the record
// would still share the live buffer; text_buffers keeps the contents separately.
struct SettingsDefaults {
    SettingChoice choices[N_CHOICES];
    SettingChoice slots[GATE_SLOTS];
    SettingNumber numbers[N_NUMBERS];
    SettingNumber suspension[SETTING_SUSPENSION_COUNT];
    SettingText texts[N_TEXTS];
    // Each row must hold the longest max_length plus the terminator, at present 127 + 1 for the
    // server name. A longer text setting needs a wider row.
    char text_buffers[N_TEXTS][128];
    KeyBinding bindings[BINDING_COUNT];
    RunOptions run;
    // The order is fixed by the array v in take_defaults and is repeated index by index in
    // settings_reset_for_test; all three must agree.
    int32_t values[6];
};
static SettingsDefaults s_defaults;

// Taken during static initialisation, after every record above holds its
// compiled value and before anything can change one.
static int take_defaults(void)
{
    // Copies the option pointer and count along with the index, so a reset also undoes a list that
    // was replaced later.
    for (int i = 0; i < N_CHOICES; i++) s_defaults.choices[i] = *s_all_choices[i];
    for (int i = 0; i < GATE_SLOTS; i++) s_defaults.slots[i] = setting_slots[i];
    for (int i = 0; i < N_NUMBERS; i++) s_defaults.numbers[i] = *s_all_numbers[i];
    // setting_suspension must already hold its pointers when this runs during static
    // initialisation, which a table of constant addresses does.
    for (int i = 0; i < SETTING_SUSPENSION_COUNT; i++) s_defaults.suspension[i] = *setting_suspension[i];
    for (int i = 0; i < N_TEXTS; i++) {
        s_defaults.texts[i] = *s_all_texts[i];
        // The added byte takes the terminator along.
        memcpy(s_defaults.text_buffers[i], s_all_texts[i]->buffer, (size_t)s_all_texts[i]->max_length + 1);
    }
    // Key names are interned like every name the program compares; the compiled
    // defaults become the stored copies here.
    for (int i = 0; i < BINDING_COUNT; i++) {
        KeyBinding *b = settings_bindings[i];
        // Must come before the copy into the snapshot. Otherwise a reset would bring back the
        // pointer to the literal, and comparing names by pointer would fail.
        if (b->key_name) b->key_name = str_intern(b->key_name);
        s_defaults.bindings[i] = *b;
    }
    // The name is interned but not stored in the snapshot; settings_reset_for_test sets it from
    // its own literal.
    preferred_track = str_intern(preferred_track);
    s_defaults.run = run_options;
    int32_t v[6] = { draw_fps, draw_time, draw_ping, spy, billboard_optimize_lookahead, worker_threads };
    memcpy(s_defaults.values, v, sizeof v);
    // The value has no meaning; a result is needed only so that the initialiser below can make the
    // call.
    return 1;
}
// Its initialiser is what runs take_defaults. Dynamic initialisation follows the order of
// definition within a file, so this must stay below the records and s_defaults.
static int s_defaults_taken = take_defaults();

// Puts back the snapshot and then the few values kept outside it. A setting added to this file
// must be in one of the lists or be reset here by hand, or it would carry over from one test to
// the next.
void settings_reset_for_test(void)
{
    (void)s_defaults_taken;
    for (int i = 0; i < N_CHOICES; i++) *s_all_choices[i] = s_defaults.choices[i];
    for (int i = 0; i < GATE_SLOTS; i++) setting_slots[i] = s_defaults.slots[i];
    for (int i = 0; i < N_NUMBERS; i++) *s_all_numbers[i] = s_defaults.numbers[i];
    for (int i = 0; i < SETTING_SUSPENSION_COUNT; i++) *setting_suspension[i] = s_defaults.suspension[i];
    for (int i = 0; i < N_TEXTS; i++) {
        *s_all_texts[i] = s_defaults.texts[i];
        // The record was restored just before, so the buffer pointer and length used here are the
        // compiled ones.
        memcpy(s_all_texts[i]->buffer, s_defaults.text_buffers[i], (size_t)s_all_texts[i]->max_length + 1);
    }
    for (int i = 0; i < BINDING_COUNT; i++) *settings_bindings[i] = s_defaults.bindings[i];
    // Restored from the snapshot rather than derived again, so it holds the compiled values and
    // not the results of settings_derive_run_options.
    run_options = s_defaults.run;
    draw_fps = s_defaults.values[0];
    draw_time = s_defaults.values[1];
    draw_ping = s_defaults.values[2];
    spy = s_defaults.values[3];
    billboard_optimize_lookahead = s_defaults.values[4];
    worker_threads = s_defaults.values[5];
    // Repeats the literal from the definition of preferred_track, so a new default track must be
    // changed in both places.
    preferred_track = str_intern("stonebrook");
    track_dirs = nullptr;
    mmx_present = 0;
    // Back to an unknown display, which lifts the upper limit on the window size.
    display_width = display_height = 0;
    // Without the callback, settings_bike_changed uses the "default" list again, so a test does
    // not call into another subsystem.
    s_bike_graphics_rebuild = nullptr;
    settings_clear_server_history();
}

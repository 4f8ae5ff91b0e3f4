// menu_bike: Bike Setup, Suspension and Gearing, Advanced Stability Setup.
#include "ui/menu_bike.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "net/net.h"
#include "physics/bike.h"
#include "physics/handling.h"
#include "settings/settings.h"
#include "ui/menu.h"
#include "ui/menu_setup.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "util/vec3.h"

// Draws the three bike screens and handles their keys. Each screen pairs a drawing function, which
// places rows by relative cursor moves, with a key function that first lets menu_step_selection
// move the selection and then gives the key to the row selected. The two share menu_selected, and
// a row's number must agree in the item list, the drawing code and the key branches. Edits land in
// the setting records first; if menu_local_bike returns a bike, handling edits are then pushed
// into it, and without one they stay in the settings.
static const float WIDE = 41.99667f;     // full-width rows
static const float NARROW = 20.333334f;  // half-width rows
static const float ROW = 1.375f;         // one row below the previous
// The division by 180.0 is done in double and narrowed once; 45 degrees times this gives about
// 0.7854.
static const float DEG_TO_RAD = (float)(PI / 180.0);

// Arcade physics is off on the bike while the server forbids it, whatever the choice.
static int arcade_allowed(void) { return !handling_arcade_forbidden && !net_no_arcade; }

// Pushes the handling settings into the live bike, or does nothing when there is none. The arcade
// switch is cleared after the push, so the server's ban has the last word whatever the push set.
static void apply_handling_if_local(void)
{
    Bike *bike = menu_local_bike();
    if (!bike) return;
    bike_apply_handling(bike);
    if (!arcade_allowed()) bike_set_arcade(bike, 0);
}

static int activates(const MenuButton *b, int32_t code) { return ui_button_pressed(b, code); }

// A choice that also opens the chooser: enter, keypad enter, the blank or a click on
// its row (the button test) open it; other keys step the choice.
static int choice_opens_chooser(const SettingChoice *c, int32_t code)
{
    // A temporary button with the choice's label and a copy of its rectangle lets the ordinary
    // button test serve for choices too.
    MenuButton b = { c->label, c->rect };
    return activates(&b, code);
}

// ---- Bike Setup -------------------------------------------------------------------------

static MenuButton s_back_main = { "Back to Main Menu", {} };
static MenuButton s_to_suspension = { "Suspension and Gearing", {} };
static MenuButton s_to_stability = { "Advanced Stability Setup", {} };

// Items 10 .. 14: Stability, then the sliders that only need the handling pushed.
static SettingNumber *const s_bike_sliders[5] = {
    &setting_stability,         &setting_auto_clutch_rpms, &setting_brake_torque,
    &setting_rear_brake_torque, &setting_max_dab_speed,
};
// Items 15 .. 19 (left column) and 20 .. 23 (right column).
static SettingChoice *const s_bike_left_choices[5] = {
    &setting_arcade, &setting_front_brake, &setting_rear_brake, &setting_stop_wheelies, &setting_auto_shift,
};
// The first entry is item 20, which menu_bike_setup_key singles out by number, so auto dab has to
// stay first.
static SettingChoice *const s_bike_right_choices[4] = {
    &setting_auto_dab,
    &setting_sticky_dab,
    &setting_reverse_steering,
    &setting_lean_indicator,
};
// Items 6 .. 9 and their chooser titles.
static SettingChoice *const s_appearance[4] = {
    &setting_rider_texture,
    &setting_head_texture,
    &setting_bike_texture,
    &setting_wheel_texture,
};
// Parallel to s_appearance: the same index picks the setting and its title.
static const char *const s_appearance_titles[4] = {
    "Choose Riding Gear",
    "Choose Helmet",
    "Choose Bike Graphics",
    "Choose Wheel Graphics",
};

// A position here is the item's menu_selected number: the bike is 3, Stability 10, arcade 15 and
// auto dab 20. Inserting a row shifts all later numbers, so the drawing code, the key ranges and
// BIKE_SETUP_ITEMS have to move with it. The closing null is not an item.
const UiRect *const menu_bike_setup_items[BIKE_SETUP_ITEMS + 1] = {
    &s_back_main.rect,
    &s_to_suspension.rect,
    &s_to_stability.rect,
    &setting_bike.rect,
    &setting_name.rect,
    &setting_number.rect,
    &setting_rider_texture.rect,
    &setting_head_texture.rect,
    &setting_bike_texture.rect,
    &setting_wheel_texture.rect,
    &setting_stability.rect,
    &setting_auto_clutch_rpms.rect,
    &setting_brake_torque.rect,
    &setting_rear_brake_torque.rect,
    &setting_max_dab_speed.rect,
    &setting_arcade.rect,
    &setting_front_brake.rect,
    &setting_rear_brake.rect,
    &setting_stop_wheelies.rect,
    &setting_auto_shift.rect,
    &setting_auto_dab.rect,
    &setting_sticky_dab.rect,
    &setting_reverse_steering.rect,
    &setting_lean_indicator.rect,
    nullptr,
};

// Each cursor move is relative to the row before it, so changing one distance shifts all that
// follows. The extra selection tests (6 + i, 10 + i and so on) repeat the item numbers of the list
// above.
void menu_screen_bike_setup(void)
{
    UiLayout l;
    const int32_t s = menu_selected;
    menu_begin_screen("Bike Setup", &l);
    ui_button(&s_back_main, s == 0, &l, UI_MENU_COLUMN_WIDTH, 0.0f);
    ui_cursor_move(&l, 0.0f, -ROW);
    ui_button(&s_to_suspension, s == 1, &l, UI_MENU_COLUMN_WIDTH, 0.0f);
    ui_cursor_move(&l, 0.0f, -ROW);
    ui_button(&s_to_stability, s == 2, &l, UI_MENU_COLUMN_WIDTH, 0.0f);

    // Right column: the bike, the name and the number beside the three buttons.
    ui_cursor_move(&l, 21.993334f, 0.875f);
    ui_choice(&setting_bike, s == 3, &l, NARROW, 0.0f, 0.33f);
    ui_cursor_move(&l, 0.0f, -ROW);
    ui_text_field(&setting_name, s == 4, &l, NARROW, 0.0f, 0.33f);
    ui_cursor_move(&l, 0.0f, -ROW);
    ui_text_field(&setting_number, s == 5, &l, NARROW, 0.0f, 0.33f);

    // The x step takes back the right column's 21.993334 and leaves 0.33. Full rows then end at
    // 0.33 + 41.99667 = 42.32667, the same edge as the right column's 21.993334 + 20.333334. The
    // 1.875 down is one row plus a gap of 0.5 between groups.
    ui_cursor_move(&l, 0.33f - 21.993334f, -1.875f);
    for (int i = 0; i < 4; i++) {
        if (i > 0) ui_cursor_move(&l, 0.0f, -ROW);
        ui_choice(s_appearance[i], s == 6 + i, &l, WIDE, 0.0f, 0.33f);
    }
    ui_cursor_move(&l, 0.0f, -1.875f);
    for (int i = 0; i < 5; i++) {
        if (i > 0) ui_cursor_move(&l, 0.0f, -ROW);
        ui_slider(s_bike_sliders[i], s == 10 + i, &l, WIDE, 0.0f, 0.5f);
    }
    ui_cursor_move(&l, 0.0f, -1.875f);
    for (int i = 0; i < 5; i++) {
        if (i > 0) ui_cursor_move(&l, 0.0f, -ROW);
        ui_choice(s_bike_left_choices[i], s == 15 + i, &l, NARROW, 0.0f, 0.67f);
    }
    // After five choices the cursor is four rows below the first, so it climbs 4 * 1.375 = 5.5 to
    // start the right column level with the left. The x step brings it to 0.33 + 21.663334 =
    // 21.993334, in line with the name and number fields.
    ui_cursor_move(&l, 21.663334f, 4.0f * ROW);
    for (int i = 0; i < 4; i++) {
        if (i > 0) ui_cursor_move(&l, 0.0f, -ROW);
        ui_choice(s_bike_right_choices[i], s == 20 + i, &l, NARROW, 0.0f, 0.67f);
    }
    ui_end();
}

// Opening the chooser ends the handling of the key: no model has been picked yet, and the
// follow-up work is left to the menu_bike_model_changed callback passed along.
static void bike_choice_key(int32_t code)
{
    if (choice_opens_chooser(&setting_bike, code)) {
        menu_chooser_open(&setting_bike, "Choose Bike", menu_bike_model_changed);
        return;
    }
    // The index is compared because a key may leave the choice as it was; without the test, such a
    // key would relist Bike Graphics and lose the rider's pick.
    const int32_t before = setting_bike.index;
    ui_choice_key(&setting_bike, code);
    if (setting_bike.index != before) {
        settings_bike_changed();  // Bike Graphics listed anew, at "default"
        rider_info_changed = 1;
    }
}

// Steps one left-column choice and pushes just that one into the live bike. The case numbers are
// positions in s_bike_left_choices, so reordering that array means reordering the switch.
static void left_choice_key(int i, int32_t code)
{
    SettingChoice *c = s_bike_left_choices[i];
    ui_choice_key(c, code);
    Bike *bike = menu_local_bike();
    if (!bike) return;
    switch (i) {
    // The setting keeps what the rider chose even while arcade is forbidden; the bike alone gets
    // 0. With index 1 and a ban in force, the row still shows the choice and the bike runs without
    // it.
    case 0: bike_set_arcade(bike, arcade_allowed() ? c->index : 0); break;
    case 1: bike_set_front_antilock(bike, c->index); break;
    case 2: bike_set_rear_antilock(bike, c->index); break;
    // This setter takes bits, not the raw index, hence the conversion.
    case 3: bike_set_stop_wheelies(bike, handling_stop_wheelies_bits(c->index)); break;
    case 4: bike_set_auto_shift(bike, c->index); break;
    }
}

// Dispatches by item number. The ranges rely on the order of the tests: s <= 9 means 6 to 9
// because lower numbers were taken earlier, and the last branch is left with 20 to 23.
void menu_bike_setup_key(int32_t code)
{
    menu_step_selection(code, BIKE_SETUP_ITEMS);
    const int32_t s = menu_selected;
    if (s == 0) {
        if (activates(&s_back_main, code)) menu_open(SCREEN_MAIN);
    } else if (s == 1) {
        if (activates(&s_to_suspension, code)) menu_open(SCREEN_SUSPENSION);
    } else if (s == 2) {
        if (activates(&s_to_stability, code)) menu_open(SCREEN_STABILITY);
    } else if (s == 3) {
        bike_choice_key(code);
    } else if (s == 4 || s == 5) {
        ui_text_key(s == 4 ? &setting_name : &setting_number, code);
        // Set for each key that reaches the field, without comparing the text before and after;
        // the bike row, in contrast, checks for a change.
        rider_info_changed = 1;
    } else if (s <= 9) {
        SettingChoice *c = s_appearance[s - 6];
        if (choice_opens_chooser(c, code))
            menu_chooser_open(c, s_appearance_titles[s - 6], menu_chooser_store_index);
        else
            ui_choice_key(c, code);
        // Also set when the key merely opened the chooser.
        rider_info_changed = 1;
    } else if (s == 10) {
        // A shortcut to the detailed numbers behind this slider; the return keeps '*' from
        // reaching the slider as input.
        if (code == '*') {
            menu_open(SCREEN_STABILITY);
            return;
        }
        // A change of the rounded value triggers the preset; the preset itself takes
        // the value's integer part (a drag to 49.6 rounds to 50 and gives the preset of 49).
        const long before = lround(setting_stability.value);
        ui_slider_key(&setting_stability, code);
        const long after = lround(setting_stability.value);
        // The preset runs before the push so that whatever it alters in the settings reaches the
        // bike with the same key. A move from 50.1 to 50.3 rounds to 50 both times and calls no
        // preset, which leaves individually tuned stability values alone.
        if (after != before) bike_stability_preset((int)setting_stability.value);
        apply_handling_if_local();
    } else if (s <= 14) {
        // Items 11 to 14 become indices 1 to 4; index 0, Stability, was handled above because of
        // its preset.
        ui_slider_key(s_bike_sliders[s - 10], code);
        apply_handling_if_local();
    } else if (s <= 19) {
        left_choice_key(s - 15, code);
    } else {
        SettingChoice *c = s_bike_right_choices[s - 20];
        ui_choice_key(c, code);
        Bike *bike = menu_local_bike();
        // Of the right column, only auto dab is passed to the bike from here; the other three are
        // just stored in their settings.
        if (s == 20 && bike) bike_set_dab_when_stopped(bike, c->index);
    }
}

// ---- Suspension and Gearing -----------------------------------------------------------------

static MenuButton s_back_bike = { "Back to Bike Setup Menu", {} };

// Items 1 to 16 are used as setting_suspension[item - 1], so a setting added without raising
// SUSPENSION_ITEMS stops the build instead of leaving a slider out of the menu.
static_assert(SUSPENSION_ITEMS == SETTING_SUSPENSION_COUNT + 1,
              "the back button, then one slider per setting");

// The back button, then the sliders in the settings' order; null-terminated.
static constexpr std::array<const UiRect *, SUSPENSION_ITEMS + 1> suspension_items(void)
{
    // The braces fill the array with null. Slot 0 takes the button and slots 1 to 16 the sliders,
    // so slot 17 stays null and ends the list.
    std::array<const UiRect *, SUSPENSION_ITEMS + 1> items{};
    items[0] = &s_back_bike.rect;
    for (int32_t i = 0; i < SETTING_SUSPENSION_COUNT; i++) items[i + 1] = &setting_suspension[i]->rect;
    return items;
}
// constinit demands that the list be built at compile time, so it is complete before any run-time
// initialiser could read it.
static constinit const std::array<const UiRect *, SUSPENSION_ITEMS + 1> s_suspension_items =
    suspension_items();
const UiRect *const *const menu_suspension_items = s_suspension_items.data();

// The physical value a suspension slider stands for on the bike now chosen, or 0
// when the item has none.
static int derived_value(const BikeDef *def, int32_t item, char *out, size_t size)
{
    // Items count from 1 and settings from 0. Item 0 is the back button and must not be passed, as
    // it would index before the array.
    const float v = (float)setting_suspension[item - 1]->value;
    switch (item) {
    // Spring, preload and oil level are asked for as a fraction: a slider at 40 passes 0.4.
    case 3: snprintf(out, size, "%.3f kg/mm", (double)bike_def_fork_spring_kgmm(def, v * 0.01f)); return 1;
    case 4: snprintf(out, size, "%.2f mm", (double)bike_def_fork_preload_mm(def, v * 0.01f)); return 1;
    case 5: snprintf(out, size, "%.2f mm", (double)bike_def_fork_oil_level_mm(def, v * 0.01f)); return 1;
    case 8: snprintf(out, size, "%.2f kg/mm", (double)bike_def_shock_spring_kgmm(def, v * 0.01f)); return 1;
    case 9: snprintf(out, size, "%.2f mm", (double)bike_def_shock_preload_mm(def, v * 0.01f)); return 1;
    // Gearing sliders are offsets in teeth added to the bike's own sprocket: 13 teeth with the
    // slider at 1 prints "14.00 teeth".
    case 10: snprintf(out, size, "%.2f teeth", (double)((float)bike_def_front_sprocket(def) + v)); return 1;
    case 11: snprintf(out, size, "%.2f teeth", (double)((float)bike_def_rear_sprocket(def) + v)); return 1;
    // The buffer is left unwritten here, so the caller may use it only after a return of 1.
    default: return 0;
    }
}

// A derived value sits on its slider's bar, whose fill is light grey (black when the
// row is selected) and whose empty part is dark: on a dark plate of its own, in
// white, it reads over any of them.
static void draw_derived_value(const char *text)
{
    // The bar fills the right half of the row, from 41.99667 / 2 = 20.998335 to its end, to match
    // the 0.5 split given to ui_slider. The plate reaches 0.25 beyond the text on each side: text
    // 6 wide gives a half width of 3.25 around the centre at 31.4975.
    const float x0 = 20.998335f, x1 = WIDE, half = text_width(text) * 0.5f + 0.25f;
    const float centre = (x0 + x1) * 0.5f;
    ui_fill_quad(0.0f, 0.0f, 0.0f, 0.7f, centre - half, 0.0f, centre + half, 1.0f);
    text_draw_centered(1.0f, 1.0f, 1.0f, 1.0f, x0, x1, text);
}

void menu_screen_suspension(void)
{
    UiLayout l;
    menu_begin_screen("Suspension and Gearing", &l);
    ui_button(&s_back_bike, menu_selected == 0, &l, UI_MENU_COLUMN_WIDTH, 0.0f);
    const BikeDef *def = nullptr;
    // The index is checked before it reads the options array. With no valid choice, or a name that
    // finds no definition, def is null and the sliders appear without physical values.
    if (setting_bike.index >= 0 && setting_bike.index < setting_bike.count)
        def = bike_def_find(setting_bike.options[setting_bike.index]);
    for (int32_t item = 1; item < SUSPENSION_ITEMS; item++) {
        float down = item == 1 ? 2.875f : ROW;
        // These items open a new group and get 0.5 more space, 1.875 in all; the groups are 1-5,
        // 6-9, 10-11, 12-13, 14-15 and 16.
        if (item == 6 || item == 10 || item == 12 || item == 14 || item == 16) down += 0.5f;
        ui_cursor_move(&l, 0.0f, -down);
        ui_slider(setting_suspension[item - 1], menu_selected == item, &l, WIDE, 0.0f, 0.5f);
        char text[64];
        // Drawn after the slider and before the next cursor move, so that it lies over the bar of
        // its own row.
        if (def && derived_value(def, item, text, sizeof text)) draw_derived_value(text);
    }
    ui_end();
}

void menu_suspension_key(int32_t code)
{
    menu_step_selection(code, SUSPENSION_ITEMS);
    if (menu_selected == 0) {
        if (activates(&s_back_bike, code)) menu_open(SCREEN_BIKE_SETUP);
        return;
    }
    ui_slider_key(setting_suspension[menu_selected - 1], code);
    // The whole handling is pushed for any slider here, since there is no setter per row as on the
    // stability screen.
    apply_handling_if_local();
}

// ---- Advanced Stability Setup ------------------------------------------------------------------

struct StabilityRow {
    // Ties a slider to the one bike setter its value feeds.
    SettingNumber *setting;
    void (*set)(Bike *, float);
    float scale;  // degrees to radians for the two angles
};
// Row i is item i + 1 in menu_stability_items; the two must keep the same order, or the row
// highlighted would differ from the one edited.
static const StabilityRow s_stability[STABILITY_ITEMS - 1] = {
    { &setting_leveling, bike_set_leveling, 1.0f },
    { &setting_roll_damping, bike_set_roll_damping, 1.0f },
    { &setting_roll_limit_angle, bike_set_roll_limit_angle, DEG_TO_RAD },
    { &setting_roll_limit_factor, bike_set_roll_limit_factor, 1.0f },
    { &setting_steering_damping, bike_set_steering_damping, 1.0f },
    { &setting_steering_strength, bike_set_steering_strength, 1.0f },
    { &setting_max_steering_force, bike_set_max_steer_force, 1.0f },
    { &setting_direct_steering, bike_set_direct_steering, 1.0f },
    { &setting_slow_damping_speed, bike_set_slow_damping_speed, 1.0f },
    { &setting_slow_damping_factor, bike_set_slow_damping_factor, 1.0f },
    { &setting_land_damping_falloff, bike_set_landing_damping_falloff, 1.0f },
    { &setting_land_damping_factor, bike_set_landing_damping_factor, 1.0f },
    { &setting_full_lock_speed, bike_set_full_lock_speed, 1.0f },
    { &setting_restricted_lock_speed, bike_set_restricted_lock_speed, 1.0f },
    { &setting_restricted_lock, bike_set_restricted_lock_angle, DEG_TO_RAD },
};

// The back button is the same object as on the suspension screen, since both lead back to Bike
// Setup.
const UiRect *const menu_stability_items[STABILITY_ITEMS + 1] = {
    &s_back_bike.rect,
    &setting_leveling.rect,
    &setting_roll_damping.rect,
    &setting_roll_limit_angle.rect,
    &setting_roll_limit_factor.rect,
    &setting_steering_damping.rect,
    &setting_steering_strength.rect,
    &setting_max_steering_force.rect,
    &setting_direct_steering.rect,
    &setting_slow_damping_speed.rect,
    &setting_slow_damping_factor.rect,
    &setting_land_damping_falloff.rect,
    &setting_land_damping_factor.rect,
    &setting_full_lock_speed.rect,
    &setting_restricted_lock_speed.rect,
    &setting_restricted_lock.rect,
    nullptr,
};

void menu_screen_stability(void)
{
    UiLayout l;
    menu_begin_screen("Advanced Stability Setup", &l);
    ui_button(&s_back_bike, menu_selected == 0, &l, UI_MENU_COLUMN_WIDTH, 0.0f);
    for (int32_t item = 1; item < STABILITY_ITEMS; item++) {
        // The first slider sits 2.875 below the button and the rest 1.375 apart, which puts the
        // fifteenth at 2.875 + 14 * 1.375 = 22.125.
        ui_cursor_move(&l, 0.0f, item == 1 ? -2.875f : -ROW);
        ui_slider(s_stability[item - 1].setting, menu_selected == item, &l, WIDE, 0.0f, 0.5f);
    }
    ui_end();
}

void menu_stability_key(int32_t code)
{
    menu_step_selection(code, STABILITY_ITEMS);
    if (menu_selected == 0) {
        if (activates(&s_back_bike, code)) menu_open(SCREEN_BIKE_SETUP);
        return;
    }
    const StabilityRow &row = s_stability[menu_selected - 1];
    ui_slider_key(row.setting, code);
    // Only the edited row's setter is called. The setting stays in the unit shown, and the scale
    // is applied on the way to the bike: a limit of 60 degrees arrives as about 1.047.
    if (Bike *bike = menu_local_bike()) row.set(bike, (float)row.setting->value * row.scale);
}

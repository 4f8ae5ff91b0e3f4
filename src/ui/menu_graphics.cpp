// menu_graphics: Graphics/Sound Setup and Advanced Graphics Setup.
#include "ui/menu_graphics.h"

#include <GL/gl.h>

#include "platform/glcaps.h"
#include "platform/tavi_window.h"
#include "settings/settings.h"
#include "ui/menu.h"
#include "ui/menu_setup.h"
#include "ui/text.h"
#include "ui/ui.h"

// Draws the Graphics/Sound and Advanced Graphics screens and routes their keys to the settings. As
// on the other screens, the selection is stepped first and the item number then picks the row, so
// the item lists, the row tables and the number ranges in the code must stay in step. Most rows
// just change a setting. The exceptions are the preset buttons, which apply a whole set, the
// switch button, which changes the video mode at once, and the roost slider, which also updates
// run_options.
static const float WIDE = 41.99667f;
static const float PRESET_WIDTH = 20.663334f;
static const float PRESET_COLUMN = 10.666667f;
static const float ROW = 1.375f;

const char *menu_graphics_status_text(void)
{
    // Indexed by preset number, in the same order as s_presets.
    static const char *const texts[GRAPHICS_PRESET_COUNT] = {
        "Current Settings: Compatibility",
        "Current Settings: High FPS",
        "Current Settings: Normal",
        "Current Settings: High Detail",
    };
    // The preset columns differ from each other, so at most one matches.
    const int c = settings_matching_graphics_preset();
    // Any result outside the table, such as a negative one for no match, reads as Custom.
    if (c >= 0 && c < GRAPHICS_PRESET_COUNT) return texts[c];
    return "Current Settings: Custom";
}

int menu_render_method_available(void)
{
    // Only the hardware direct method depends on framebuffer objects; any other choice counts as
    // available.
    return !(setting_render_texture.index == RENDER_HARDWARE_DIRECT && !fbo_available);
}

int menu_shaders_available(void) { return shaders_available != 0; }

// ---- Graphics/Sound Setup --------------------------------------------------------------

static MenuButton s_back_main = { "Back to Main Menu", {} };
static MenuButton s_to_advanced = { "Advanced Graphics Setup", {} };
// The position is the preset number handed to settings_apply_graphics_preset, so the order carries
// meaning.
static MenuButton s_presets[GRAPHICS_PRESET_COUNT] = {
    { "Use Compatibility Settings", {} },
    { "Use High FPS Settings", {} },
    { "Use Normal Settings", {} },
    { "Use High Detail Settings", {} },
};
static MenuButton s_switch_mode = { "Switch To Selected Mode Now", {} };

// Items 8 .. 13.
static SettingChoice *const s_camera_choices[2] = { &setting_hide_rider, &setting_rigid_camera };
// Items 10 to 13, following the two camera choices at 8 and 9.
static SettingNumber *const s_camera_sliders[4] = {
    &setting_fov,
    &setting_first_person_height,
    &setting_first_person_angle,
    &setting_volume,
};

// The position is the item number: presets are 2 to 5, the video mode 6 and the switch button 7.
const UiRect *const menu_graphics_items[GRAPHICS_ITEMS + 1] = {
    &s_back_main.rect,
    &s_to_advanced.rect,
    &s_presets[0].rect,
    &s_presets[1].rect,
    &s_presets[2].rect,
    &s_presets[3].rect,
    &setting_video_mode.rect,
    &s_switch_mode.rect,
    &setting_hide_rider.rect,
    &setting_rigid_camera.rect,
    &setting_fov.rect,
    &setting_first_person_height.rect,
    &setting_first_person_angle.rect,
    &setting_volume.rect,
    nullptr,
};

// Driver strings can be null, for instance when no GL context has supplied them, and the text
// drawing is given an empty string instead.
static const char *or_empty(const char *t) { return t ? t : ""; }

void menu_screen_graphics(void)
{
    UiLayout l;
    const int32_t s = menu_selected;
    menu_begin_screen("Graphics/Sound Setup", &l);
    ui_button(&s_back_main, s == 0, &l, UI_MENU_COLUMN_WIDTH, 0.0f);
    ui_cursor_move(&l, 0.0f, -ROW);
    ui_button(&s_to_advanced, s == 1, &l, UI_MENU_COLUMN_WIDTH, 0.0f);

    // Centres the preset block under the full rows: (41.99667 - 20.663334) / 2 is about 10.6667.
    // The same amount is taken back before the video mode row.
    ui_cursor_move(&l, PRESET_COLUMN, -2.875f);
    const UiColourPair &label = ui_colour_pairs[UI_PAIR_LABEL];
    // The status is worked out anew at each draw, so it turns to Custom as soon as a setting
    // departs from its preset. It is a label, not an item, and takes no selection number.
    ui_draw_text_box(menu_graphics_status_text(), label.text, label.box, PRESET_WIDTH, 0.0f);
    for (int i = 0; i < GRAPHICS_PRESET_COUNT; i++) {
        ui_cursor_move(&l, 0.0f, -ROW);
        ui_button(&s_presets[i], s == 2 + i, &l, PRESET_WIDTH, 0.0f);
    }

    ui_cursor_move(&l, -PRESET_COLUMN, -2.875f);
    ui_choice(&setting_video_mode, s == 6, &l, WIDE, 0.0f, 0.5f);
    ui_cursor_move(&l, 0.0f, -ROW);
    ui_button(&s_switch_mode, s == 7, &l, WIDE, 0.0f);
    ui_cursor_move(&l, 0.0f, -1.875f);
    for (int i = 0; i < 2; i++) {
        if (i > 0) ui_cursor_move(&l, 0.0f, -ROW);
        ui_choice(s_camera_choices[i], s == 8 + i, &l, WIDE, 0.0f, 0.5f);
    }
    for (int i = 0; i < 4; i++) {
        ui_cursor_move(&l, 0.0f, -ROW);
        ui_slider(s_camera_sliders[i], s == 10 + i, &l, WIDE, 0.0f, 0.5f);
    }

    // Moves to about the middle of the row, because the centred text below spans 12.5 to either
    // side of the cursor.
    ui_cursor_move(&l, 21.003334f, -1.5f);
    text_draw_centered_shadow(1.0f, 0.0f, 0.0f, 1.0f, -12.5f, 12.5f,
                              "Some settings will not take effect until next restart");
    ui_cursor_move(&l, 0.0f, -1.0f);
    glPushMatrix();
    // Inside the pushed matrix everything is at three quarters size, so each step of 1 between the
    // driver lines is 0.75 on the page. The pop drops both the scale and these steps.
    glScalef(0.75f, 0.75f, 1.0f);
    const char *lines[4] = { "Driver info:", or_empty(gl_caps.vendor), or_empty(gl_caps.renderer),
                             or_empty(gl_caps.version) };
    for (int i = 0; i < 4; i++) {
        text_draw_centered_shadow(1.0f, 1.0f, 1.0f, 1.0f, -12.5f, 12.5f, lines[i]);
        glTranslatef(0.0f, -1.0f, 0.0f);
    }
    glPopMatrix();
    ui_end();
}

// Applies the video mode now selected. Index 1 is the windowed mode, sized by run_options; each
// other index is full screen, with its size asked from the video_mode_size hook.
static void switch_video_mode(void)
{
    const int32_t i = setting_video_mode.index;
    TaviWindow *w = menu_setup_hooks.window;
    if (w) {
        if (i == 1) {
            tavi_set_video_mode(w, run_options.xres, run_options.yres, 0);
        } else {
            // Zeroed because the size hook is optional and may not fill them.
            int32_t width = 0, height = 0;
            if (menu_setup_hooks.video_mode_size) menu_setup_hooks.video_mode_size(i, &width, &height);
            tavi_set_video_mode(w, width, height, TAVI_FULLSCREEN);
        }
    }
    // Called after the switch, and also when there is no window, so the listener hears of the
    // chosen index either way.
    if (menu_setup_hooks.video_mode_switched) menu_setup_hooks.video_mode_switched(i);
}

void menu_graphics_key(int32_t code)
{
    menu_step_selection(code, GRAPHICS_ITEMS);
    const int32_t s = menu_selected;
    if (s == 0) {
        if (ui_button_pressed(&s_back_main, code)) menu_open(SCREEN_MAIN);
    } else if (s == 1) {
        if (ui_button_pressed(&s_to_advanced, code)) menu_open(SCREEN_ADV_GRAPHICS);
    } else if (s <= 5) {
        // Items 2 to 5 become presets 0 to 3.
        if (ui_button_pressed(&s_presets[s - 2], code)) settings_apply_graphics_preset(s - 2);
    } else if (s == 6) {
        // This only changes the selection; the display stays as it is until the switch button is
        // used.
        ui_choice_key(&setting_video_mode, code);
    } else if (s == 7) {
        if (ui_button_pressed(&s_switch_mode, code)) switch_video_mode();
    } else if (s <= 9) {
        ui_choice_key(s_camera_choices[s - 8], code);
    } else {
        ui_slider_key(s_camera_sliders[s - 10], code);
    }
}

// ---- Advanced Graphics Setup ------------------------------------------------------------

static MenuButton s_back_graphics = { "Back to Graphics/Sound Menu", {} };

// Items 1 .. 11: a slider or a choice each.
struct AdvancedRow {
    // Exactly one of the two pointers is set in each row. Drawing tests number and key handling
    // tests choice, so a row with both or neither would break one of them.
    SettingNumber *number;
    SettingChoice *choice;
};
// Row i is item i + 1 in menu_adv_graphics_items.
static const AdvancedRow s_advanced[ADV_GRAPHICS_ITEMS - 1] = {
    { &setting_ground_detail, nullptr },        { &setting_ground_texture_detail, nullptr },
    { nullptr, &setting_ground_texture_dim },   { nullptr, &setting_ground_mipmaps },
    { nullptr, &setting_texture_compress },     { nullptr, &setting_render_texture },
    { nullptr, &setting_use_shader },           { &setting_model_detail, nullptr },
    { &setting_model_texture_detail, nullptr }, { &setting_roost_density, nullptr },
    { nullptr, &setting_lens_flare },
};
// Item numbers of the rows that get special treatment, counted from 1 as in the menu. A row
// inserted above them means raising these as well.
enum { ADV_RENDER_METHOD = 6, ADV_SHADERS = 7, ADV_ROOST = 10 };

const UiRect *const menu_adv_graphics_items[ADV_GRAPHICS_ITEMS + 1] = {
    &s_back_graphics.rect,
    &setting_ground_detail.rect,
    &setting_ground_texture_detail.rect,
    &setting_ground_texture_dim.rect,
    &setting_ground_mipmaps.rect,
    &setting_texture_compress.rect,
    &setting_render_texture.rect,
    &setting_use_shader.rect,
    &setting_model_detail.rect,
    &setting_model_texture_detail.rect,
    &setting_roost_density.rect,
    &setting_lens_flare.rect,
    nullptr,
};

static void availability_box(UiLayout *l, int available)
{
    // Starts the box just past the 31.67 wide choice. The cursor is moved back afterwards, so the
    // next row begins at the left edge again.
    const float dx = 31.67f + 3.0f * UI_BORDER;
    ui_cursor_move(l, dx, 0.0f);
    const UiColourPair &p = ui_colour_pairs[available ? UI_PAIR_GREEN : UI_PAIR_RED];
    ui_draw_text_box(available ? "Available" : "Not Available", p.text, p.box, 9.951668f, 0.5f);
    ui_cursor_move(l, -dx, 0.0f);
}

void menu_screen_adv_graphics(void)
{
    UiLayout l;
    menu_begin_screen("Advanced Graphics Setup", &l);
    ui_button(&s_back_graphics, menu_selected == 0, &l, UI_MENU_COLUMN_WIDTH, 0.0f);
    for (int32_t item = 1; item < ADV_GRAPHICS_ITEMS; item++) {
        ui_cursor_move(&l, 0.0f, item == 1 ? -2.875f : -ROW);
        const AdvancedRow &row = s_advanced[item - 1];
        const int selected = menu_selected == item;
        if (row.number) {
            ui_slider(row.number, selected, &l, WIDE, 0.0f, 0.5f);
        } else if (item == ADV_RENDER_METHOD || item == ADV_SHADERS) {
            // The row is shortened to make room for the availability box. Its split of 0.66303545
            // * 31.67 gives about 20.998, half of the full width, so label and value line up with
            // the rows that use 0.5.
            ui_choice(row.choice, selected, &l, 31.67f, 0.0f, 0.66303545f);
            // The box reports on the choice as it stands and blocks nothing: an unavailable render
            // method can still be selected, and the box changes with it at the next draw.
            availability_box(&l, item == ADV_RENDER_METHOD ? menu_render_method_available()
                                                           : menu_shaders_available());
        } else {
            ui_choice(row.choice, selected, &l, WIDE, 0.0f, 0.5f);
        }
    }
    ui_end();
}

void menu_adv_graphics_key(int32_t code)
{
    menu_step_selection(code, ADV_GRAPHICS_ITEMS);
    if (menu_selected == 0) {
        if (ui_button_pressed(&s_back_graphics, code)) menu_open(SCREEN_GRAPHICS);
        return;
    }
    const AdvancedRow &row = s_advanced[menu_selected - 1];
    // The return matters because number is null in a choice row and must not reach the slider
    // code.
    if (row.choice) {
        ui_choice_key(row.choice, code);
        return;
    }
    ui_slider_key(row.number, code);
    // The particle budget follows the slider at once (the other settings wait for
    // their readers, most for the next start).
    if (menu_selected == ADV_ROOST) run_options.roost_count = (int32_t)setting_roost_density.value;
}

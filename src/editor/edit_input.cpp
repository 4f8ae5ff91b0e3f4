// edit_input: view mapping, panel widgets, the event handler and the per-step update.
#include "editor/edit_input.h"
#include "editor/edit_brush.h"
#include "editor/edit_decal.h"
#include "editor/edit_gradient.h"
#include "editor/edit_objects.h"
#include "editor/edit_pov.h"
#include "editor/edit_state.h"
#include "editor/edit_tile.h"

#include "terrain/terrain.h"
#include "ui/ui.h"

#include <cctype>
#include <cmath>
#include <cstdio>

// ---- Widgets -----------------------------------------------------------------------------

static const char *const submode_options[] = { "Assign", "Raise Only", "Lower Only" };
static const char *const segment_options[] = { "Line", "Curve" };
static const char *const orientation_options[] = { "Copy", "Random", "Flow", "Flow2", "Uphill" };
static const char *const no_yes_options[] = { "No", "Yes" };

// Button i stands for editor mode i and is also panel widget i. edit_panel_activate relies on this
// when it passes the hovered index straight to edit_set_mode, so the labels must stay in mode
// order.
MenuButton edit_tool_buttons[16] = {
    { edit_mode_labels[0], {} },  { edit_mode_labels[1], {} },  { edit_mode_labels[2], {} },
    { edit_mode_labels[3], {} },  { edit_mode_labels[4], {} },  { edit_mode_labels[5], {} },
    { edit_mode_labels[6], {} },  { edit_mode_labels[7], {} },  { edit_mode_labels[8], {} },
    { edit_mode_labels[9], {} },  { edit_mode_labels[10], {} }, { edit_mode_labels[11], {} },
    { edit_mode_labels[12], {} }, { edit_mode_labels[13], {} }, { edit_mode_labels[14], {} },
    { edit_mode_labels[15], {} },
};
SettingChoice edit_submode = { "SubMode", submode_options, 3, 0, {} };
MenuButton edit_save_button = { "Save", {} };
// The maximum of 8 does not bind the "=" key, which steps past it. The minimum of -3 is also the
// floor that zoom_exponent applies.
SettingNumber edit_zoom = { "Zoom", 1.0, 0.125, -3.0, 8.0, {}, 0, 0 };
SettingNumber edit_strength = { "Strength", 3.0, 0.25, -5.0, 5.0, {}, 0, 0 };
SettingNumber edit_focus = { "Focus", 0.5, 0.03125, 0.0, 1.0, {}, 0, 0 };
SettingNumber edit_radius = { "Radius", 64.0, 1.0, 1.0, 128.0, {}, 0, 0 };
SettingNumber edit_billboard_spacing = { "Spacing", 1.0, 0.25, 0.25, 1000.0, {}, 0, 0 };
SettingNumber edit_billboard_height = { "Height", 0.0, 0.25, -50.0, 50.0, {}, 0, 0 };
MenuButton edit_new_gradient_button = { "New Gradient", {} };
MenuButton edit_copy_gradient_button = { "Copy Gradient", {} };
// The option order is the segment type numbering: the index goes to edit_gradient_set_segment_type
// unchanged, and the type from edit_profile_click comes back as an index.
SettingChoice edit_segment_type = { "Segment Type", segment_options, 2, 0, {} };
SettingNumber edit_granularity = { "Granularity", 0.0, 0.0625, 0.0, 1.0, {}, 0, 0 };
MenuButton edit_set_from_terrain_button = { "Set From Terrain", {} };
MenuButton edit_flatten_button = { "Flatten", {} };
MenuButton edit_set_switch_button = { "Set AI Switch Point", {} };
MenuButton edit_clear_switch_button = { "Clear AI Switch Point", {} };
// 255 is only the starting maximum; edit_panel_reset_tile replaces it.
SettingNumber edit_tile = { "Tile", 0.0, 1.0, 0.0, 255.0, {}, 0, 0 };
SettingNumber edit_decal_spacing = { "Spacing", 0.75, 0.0625, 0.25, 4.0, {}, 0, 0 };
// Starts at index 2, "Flow".
SettingChoice edit_orientation = { "Orientation", orientation_options, 5, 2, {} };
SettingChoice edit_hide_different = { "Hide different", no_yes_options, 2, 0, {} };
UiRect edit_panel_rect;

// Each entry's position must equal its EditWidget value, because the index found by the hit test
// is stored as editor.hovered_widget and compared with those values. A new widget needs its enum
// value and its entry here at the same place.
UiRect *const edit_panel_hit_list[EDIT_WIDGET_COUNT + 1] = {
    &edit_tool_buttons[0].rect,
    &edit_tool_buttons[1].rect,
    &edit_tool_buttons[2].rect,
    &edit_tool_buttons[3].rect,
    &edit_tool_buttons[4].rect,
    &edit_tool_buttons[5].rect,
    &edit_tool_buttons[6].rect,
    &edit_tool_buttons[7].rect,
    &edit_tool_buttons[8].rect,
    &edit_tool_buttons[9].rect,
    &edit_tool_buttons[10].rect,
    &edit_tool_buttons[11].rect,
    &edit_tool_buttons[12].rect,
    &edit_tool_buttons[13].rect,
    &edit_tool_buttons[14].rect,
    &edit_tool_buttons[15].rect,
    &edit_submode.rect,
    &edit_save_button.rect,
    &edit_zoom.rect,
    &edit_strength.rect,
    &edit_focus.rect,
    &edit_radius.rect,
    &edit_billboard_spacing.rect,
    &edit_billboard_height.rect,
    &edit_new_gradient_button.rect,
    &edit_copy_gradient_button.rect,
    &edit_segment_type.rect,
    &edit_granularity.rect,
    &edit_set_from_terrain_button.rect,
    &edit_flatten_button.rect,
    &edit_set_switch_button.rect,
    &edit_clear_switch_button.rect,
    &edit_tile.rect,
    &edit_decal_spacing.rect,
    &edit_orientation.rect,
    &edit_hide_different.rect,
    &edit_panel_rect,
    nullptr,
};

void edit_panel_reset_tile(int32_t tile_max)
{
    // A negative tile_max becomes 0, which leaves tile 0 as the only choice. The value is only
    // ever lowered: with a maximum of 7 a kept value of 12 becomes 7, while 5 stays 5.
    edit_tile.maximum = tile_max > 0 ? tile_max : 0;
    if (edit_tile.value > edit_tile.maximum) edit_tile.value = edit_tile.maximum;
}

// ---- View mapping ------------------------------------------------------------------------

// Beyond 2^64 a pixel would be far below any height step of the grid; below the
// slider's minimum the view is never asked for.
static constexpr double ZOOM_EXPONENT_MAX = 64.0;

static double zoom_exponent(void)
{
    double z = edit_zoom.value;
    // Written as a negated comparison so that a NaN also falls back to the minimum.
    if (!(z >= edit_zoom.minimum)) z = edit_zoom.minimum;
    if (z > ZOOM_EXPONENT_MAX) z = ZOOM_EXPONENT_MAX;
    return z;
}

// One step of Zoom doubles the scale: Zoom 1 gives 2, Zoom 4 gives 16, and the minimum of -3 gives
// 0.125.
double edit_zoom_scale(void) { return std::exp2(zoom_exponent()); }

// edit_pixel_size divides by this, so a window without height must not yield 0.
int32_t edit_view_height(void) { return ui_window_height > 0 ? ui_window_height : 1; }

// Without a terrain this is 0, so the pixel size becomes 0 and the pick size falls back to 1.
static double world_size(void) { return editor.terrain ? (double)editor.terrain->world_size : 0.0; }

// The window height sets the scale for both axes, so a wider window shows more terrain rather than
// stretching it. A world of 1024 in a window 1024 pixels high at Zoom 1 gives 1024 / (1024 x 2) =
// 0.5 units per pixel.
double edit_pixel_size(void) { return world_size() / ((double)edit_view_height() * edit_zoom_scale()); }

void edit_screen_to_world(int32_t px, int32_t py, float *x, float *z)
{
    // The window centre maps to (view_x, view_z). In a window 1280 pixels wide at 0.5 units per
    // pixel, px = 840 lies (840 - 640) x 0.5 = 100 units right of view_x.
    const int32_t hw = ui_window_width / 2, hh = ui_window_height / 2;
    const double k = edit_pixel_size();
    *x = (float)((double)(px - hw) * k + editor.view_x);
    *z = (float)((double)(py - hh) * k + editor.view_z);
}

void edit_cursor_world(float *x, float *z) { edit_screen_to_world(ui_mouse.x, ui_mouse.y, x, z); }

float edit_pick_size(void)
{
    // One hundredth of the terrain span that the window height shows, so handles keep their size
    // on screen until the floor of 1 unit takes over. A world of 1024 gives 5.12 at Zoom 1, but at
    // Zoom 4 the 0.64 is raised to 1.
    const double p = world_size() / edit_zoom_scale() * 0.01;
    return p > 1.0 ? (float)p : 1.0f;
}

void edit_panel_brush(EditBrush *b)
{
    b->radius = (float)edit_radius.value;
    b->focus = (float)edit_focus.value;
    b->strength = (float)edit_strength.value;
    // Takes the clamped exponent, not the raw slider value, so the brush sees the same zoom as the
    // view mapping.
    b->zoom = (float)zoom_exponent();
    b->submode = edit_submode.index;
    b->window_height = edit_view_height();
    edit_cursor_world(&b->x, &b->z);
}

// ---- Panel actions -----------------------------------------------------------------------

static int pressed_button(const MenuButton *b, int32_t code) { return ui_button_pressed(b, code); }

// Mouse buttons, keys and UI_KEY_DRAG all arrive here as codes; the hovered widget alone decides
// who gets them, and each widget's ui_ function decides what the code means to it.
void edit_panel_activate(int32_t code)
{
    const int32_t w = editor.hovered_widget;
    if (w >= EDIT_WIDGET_TOOLS && w < (int32_t)EDIT_WIDGET_TOOLS + (int32_t)EDIT_MODE_COUNT) {
        // Pressing the button of the current tool does nothing, so edit_set_mode runs only on a
        // real change.
        if (pressed_button(&edit_tool_buttons[w], code) && w != editor.mode) edit_set_mode(w);
        return;
    }
    switch (w) {
    case EDIT_WIDGET_SUBMODE: ui_choice_key(&edit_submode, code); break;
    case EDIT_WIDGET_ORIENTATION: ui_choice_key(&edit_orientation, code); break;
    case EDIT_WIDGET_HIDE_DIFFERENT: ui_choice_key(&edit_hide_different, code); break;
    case EDIT_WIDGET_SAVE:
        if (pressed_button(&edit_save_button, code)) edit_save_all();
        break;
    case EDIT_WIDGET_ZOOM: ui_slider_key(&edit_zoom, code); break;
    case EDIT_WIDGET_STRENGTH: ui_slider_key(&edit_strength, code); break;
    case EDIT_WIDGET_FOCUS: ui_slider_key(&edit_focus, code); break;
    case EDIT_WIDGET_RADIUS: ui_slider_key(&edit_radius, code); break;
    case EDIT_WIDGET_BILLBOARD_SPACING: ui_slider_key(&edit_billboard_spacing, code); break;
    case EDIT_WIDGET_GRANULARITY: ui_slider_key(&edit_granularity, code); break;
    case EDIT_WIDGET_TILE: ui_slider_key(&edit_tile, code); break;
    case EDIT_WIDGET_DECAL_SPACING: ui_slider_key(&edit_decal_spacing, code); break;
    // Unlike the other sliders, the new height is also handed to the billboard tool at once
    // instead of waiting for the next press in the view.
    case EDIT_WIDGET_BILLBOARD_HEIGHT:
        ui_slider_key(&edit_billboard_height, code);
        edit_billboard_set_height((float)edit_billboard_height.value);
        break;
    case EDIT_WIDGET_NEW_GRADIENT:
        if (pressed_button(&edit_new_gradient_button, code)) edit_gradient_new();
        break;
    case EDIT_WIDGET_COPY_GRADIENT:
        if (pressed_button(&edit_copy_gradient_button, code)) edit_gradient_copy();
        break;
    case EDIT_WIDGET_SEGMENT_TYPE:
        ui_choice_key(&edit_segment_type, code);
        edit_gradient_set_segment_type(edit_segment_type.index);
        break;
    case EDIT_WIDGET_SET_FROM_TERRAIN:
        if (pressed_button(&edit_set_from_terrain_button, code)) edit_gradient_set_from_terrain();
        break;
    case EDIT_WIDGET_FLATTEN:
        if (pressed_button(&edit_flatten_button, code)) edit_gradient_flatten();
        break;
    case EDIT_WIDGET_SET_SWITCH:
        if (pressed_button(&edit_set_switch_button, code)) edit_gate_switch_point(1);
        break;
    case EDIT_WIDGET_CLEAR_SWITCH:
        if (pressed_button(&edit_clear_switch_button, code)) edit_gate_switch_point(0);
        break;
    // Also reached with -1, when nothing is hovered, and with the panel background.
    default: break;
    }
}

// ---- Input -------------------------------------------------------------------------------

static bool s_hover_known;

static void hover_test(void)
{
    // A resting mouse keeps the previous result, so the hit list is walked only after movement.
    // The flag is needed because the first position may happen to equal the stored one.
    if (s_hover_known && ui_mouse.x == editor.hover_mouse_x && ui_mouse.y == editor.hover_mouse_y) return;
    s_hover_known = true;
    editor.hover_mouse_x = ui_mouse.x;
    editor.hover_mouse_y = ui_mouse.y;
    editor.hovered_widget = ui_hit_list(edit_panel_hit_list);
}

void edit_hover_reset_for_test(void)
{
    s_hover_known = false;
    editor.hover_mouse_x = editor.hover_mouse_y = 0;
    editor.hovered_widget = -1;
}

// A key setting of 0 matches no event, not even one whose code is 0.
static bool is_key(int32_t code, int32_t key) { return key != 0 && code == key; }

static void status_pressed(int32_t code)
{
    // isalnum and ispunct are defined only for unsigned char values and EOF; edit_handle_input
    // calls this just for codes 0 to 255.
    if (isalnum(code) || ispunct(code) || code == ' ')
        snprintf(editor.status_buffer, sizeof editor.status_buffer, "Pressed 0x%02x ('%c')", code, code);
    else
        snprintf(editor.status_buffer, sizeof editor.status_buffer, "Pressed 0x%02x", code);
    // The status points into the editor's own buffer, so the text stays valid after this returns
    // and the next key press overwrites it.
    editor.status = editor.status_buffer;
}

// The cursor and the Decals settings as the object tools take them.
static EditCursor object_cursor(const EditBrush *b) { return EditCursor{ b->x, b->z, edit_pick_size() }; }

static EditDecalSettings decal_settings(void)
{
    return EditDecalSettings{ (float)edit_decal_spacing.value, edit_orientation.index,
                              edit_hide_different.index };
}

// The press actions of the tools in the view.
static void tool_press(void)
{
    EditBrush b;
    edit_panel_brush(&b);
    const float pick = edit_pick_size();
    const EditCursor c = object_cursor(&b);
    const EditDecalSettings ds = decal_settings();
    switch (editor.mode) {
    case EDIT_MODE_RAISE:
    case EDIT_MODE_LOWER:
    case EDIT_MODE_SMOOTH:
    case EDIT_MODE_SMUDGE:
    case EDIT_MODE_SNAP: edit_brush_press(&b); break;
    case EDIT_MODE_GRADIENT_PLACEMENT: edit_placement_press(b.x, b.z, pick); break;
    case EDIT_MODE_GRADIENT_EDIT: {
        const int32_t type = edit_profile_click(b.x, b.z, pick);
        // -1 leaves the choice as it was. Only the displayed index changes here;
        // edit_gradient_set_segment_type is not called, so picking a point does not retype it.
        if (type >= 0 && type < edit_segment_type.count) edit_segment_type.index = type;
        break;
    }
    case EDIT_MODE_TIMING_GATE: edit_gate_press(&c); break;
    case EDIT_MODE_BILLBOARDS: {
        // The height goes in from the slider and may come back changed; the slider takes it over
        // only when the press returns non-zero.
        float height = (float)edit_billboard_height.value;
        if (edit_billboard_press(&c, &height)) edit_billboard_height.value = height;
        break;
    }
    case EDIT_MODE_STATUES: edit_statue_press(&c); break;
    case EDIT_MODE_DECALS: edit_decal_pick(&c, &ds); break;
    default: break;  // gradient paint and Tilemap Edit work in the held step
    }
}

static void tool_release(void)
{
    // Depends on the mode order: each mode up to EDIT_MODE_SNAP gets the brush release. Modes
    // after it, other than Gradient Placement, have nothing to finish.
    if (editor.mode <= EDIT_MODE_SNAP)
        edit_brush_release();
    else if (editor.mode == EDIT_MODE_GRADIENT_PLACEMENT)
        edit_placement_release();
}

static void tool_held_step(void)
{
    // The record is rebuilt on every step, so slider changes and mouse movement during a hold take
    // effect at once.
    EditBrush b;
    edit_panel_brush(&b);
    const EditCursor c = object_cursor(&b);
    const EditDecalSettings ds = decal_settings();
    switch (editor.mode) {
    case EDIT_MODE_TIMING_GATE: edit_gate_drag(&c); break;
    case EDIT_MODE_BILLBOARDS: edit_billboard_paint(&c, (float)edit_billboard_spacing.value); break;
    case EDIT_MODE_STATUES: edit_statue_drag(&c); break;
    case EDIT_MODE_TILEMAP: edit_tile_held_step(&b, (float)edit_tile.value); break;
    case EDIT_MODE_DECALS: edit_decal_drag(&c, &ds); break;
    case EDIT_MODE_GRADIENT_PLACEMENT: edit_placement_drag(b.x, b.z); break;
    case EDIT_MODE_GRADIENT_EDIT: edit_profile_drag(b.x, b.z, (float)edit_granularity.value); break;
    default:
        // The modes up to EDIT_MODE_GRADIENT_RADIAL_ADD share the brush step, so this too depends
        // on the mode order. Gradient paint gets its work only here, as tool_press does nothing
        // for it.
        if (editor.mode <= EDIT_MODE_GRADIENT_RADIAL_ADD) edit_brush_held_step(&b);
        break;
    }
}

// Zoom and Strength keys work in single precision, as the sliders store them.
static void step_slider(SettingNumber *n, float by, bool upper_limit)
{
    // The lower bound always holds and the upper one only on request. Strength at 4.9 stepped by
    // 0.25 gives 5.15 and is cut to 5, while Zoom at 8 stepped by 0.5 goes on to 8.5.
    float v = (float)n->value + by;
    if (v < (float)n->minimum) v = (float)n->minimum;
    if (upper_limit && v > (float)n->maximum) v = (float)n->maximum;
    n->value = v;
}

// Indexed by the digit minus '1', so "1" selects Smooth and "9" Timing Gate. The order is
// independent of the mode numbering.
static const int32_t digit_tools[9] = {
    EDIT_MODE_SMOOTH,
    EDIT_MODE_SNAP,
    EDIT_MODE_GRADIENT_LINEAR_PAINT,
    EDIT_MODE_GRADIENT_LINEAR_ADD,
    EDIT_MODE_GRADIENT_RADIAL_PAINT,
    EDIT_MODE_GRADIENT_RADIAL_ADD,
    EDIT_MODE_GRADIENT_PLACEMENT,
    EDIT_MODE_GRADIENT_EDIT,
    EDIT_MODE_TIMING_GATE,
};

// Delete / "x", "X" and "d": the object tools' keys; 0 in the other tools.
static int object_key(int32_t key)
{
    // The brush record is built here only for its cursor point.
    EditBrush b;
    edit_panel_brush(&b);
    const EditCursor c = object_cursor(&b);
    const EditDecalSettings ds = decal_settings();
    const int32_t mode = editor.mode;
    if (key == UI_KEY_DELETE || key == 'x') {
        if (mode == EDIT_MODE_BILLBOARDS)
            edit_billboard_delete(&c);
        else if (mode == EDIT_MODE_STATUES)
            edit_statue_delete(&c);
        else if (mode == EDIT_MODE_DECALS)
            edit_decal_delete(0, &c, &ds);
        return mode == EDIT_MODE_BILLBOARDS || mode == EDIT_MODE_STATUES;
    }
    if (key == 'X') {
        if (mode != EDIT_MODE_DECALS) return 0;
        edit_decal_delete(50, &c, &ds);
        return 1;
    }
    if (key == 'd') {
        if (mode == EDIT_MODE_STATUES)
            edit_statue_duplicate(&c);
        else if (mode == EDIT_MODE_DECALS)
            edit_decal_place(1, &c, &ds);
        else
            return 0;
        return 1;
    }
    return 0;
}

static int character_key(int32_t c)
{
    switch (c) {
    case 'i':
        // The key counts as consumed in every tool, though it acts only in Statues.
        if (editor.mode == EDIT_MODE_STATUES) edit_statue_interpolate();
        return 1;
    case 'p':
        if (edit_pov_export()) editor.status = "Pov!";
        return 1;
    case UI_KEY_DELETE:
    case 'x':
    case 'X':
    case 'd': return object_key(c);
    // Half a zoom step multiplies the scale by about 1.41, so two presses double it.
    case '=': step_slider(&edit_zoom, 0.5f, false); return 1;
    case '-': step_slider(&edit_zoom, -0.5f, false); return 1;
    // Uses the slider's own step of 0.25 and stops at both ends of its range, unlike the zoom
    // keys.
    case ']': step_slider(&edit_strength, (float)edit_strength.step, true); return 1;
    case '[': step_slider(&edit_strength, -(float)edit_strength.step, true); return 1;
    case 's': edit_save_all(); return 1;
    case 'u': edit_undo_commit(); return 1;
    case UI_KEY_BACKSPACE: edit_undo_step(); return 1;
    case 'f': edit_gradient_flatten(); return 1;
    default: break;
    }
    if (c >= '1' && c <= '9') {
        edit_set_mode(digit_tools[c - '1']);
        return 1;
    }
    return 0;
}

int edit_handle_input(int32_t code, int32_t pressed)
{
    // Tab and events without a terrain leave before any editor state changes, so neither touches
    // the status line nor the hover.
    if (code == '\t' || !editor.terrain) return 0;
    const bool character = code >= 0 && code <= 255;
    // Set before the key is handled, so an action that reports its own status, such as "Pov!",
    // replaces this text.
    if (character && pressed) status_pressed(code);
    // Must come before the routing below, which sends the event to the panel or the view by the
    // hovered widget.
    hover_test();

    if (is_key(code, menu_keys.cursor_left)) {
        if (!pressed) {
            // Only a press that began in the view has a tool to release. A widget press holds
            // EDIT_LEFT_WIDGET or more and is simply cleared, wherever the mouse is by then.
            if (editor.left_state == 1) tool_release();
            editor.left_state = 0;
            return 1;
        }
        editor.stroke_steps = 0;
        if (editor.hovered_widget >= 0) {
            // A press on the panel belongs to the panel: it never starts a stroke and
            // never reaches the view or the main loop.
            editor.left_state = editor.hovered_widget + EDIT_LEFT_WIDGET;
            edit_panel_activate(code);
            return 1;
        }
        editor.left_state = 1;
        tool_press();
        return 1;
    }
    // Tested before the panel check, so panning can also start with the cursor over the panel. The
    // anchor is set at the press, so the first step pans only by movement made since.
    if (is_key(code, menu_keys.cursor_right)) {
        editor.right_state = pressed ? 1 : 0;
        if (pressed) {
            editor.pan_anchor_x = (float)ui_mouse.x;
            editor.pan_anchor_y = (float)ui_mouse.y;
        }
        return 1;
    }
    // While the panel is hovered it consumes presses and releases alike, so the view keys and the
    // character shortcuts below do not act.
    if (editor.hovered_widget >= 0) {
        if (pressed) edit_panel_activate(code);
        return 1;
    }
    if (pressed) {
        // A quarter of the terrain span that the window height shows: a world of 1024 at Zoom 1
        // moves by 1024 / 2 x 0.25 = 128 units.
        const float quarter = (float)(world_size() / edit_zoom_scale() * 0.25);
        // The configured view keys come before character_key, so a direction bound to a letter
        // wins over that letter's shortcut.
        if (is_key(code, menu_keys.left)) {
            editor.view_x -= quarter;
            return 1;
        }
        if (is_key(code, menu_keys.right)) {
            editor.view_x += quarter;
            return 1;
        }
        if (is_key(code, menu_keys.up)) {
            editor.view_z -= quarter;
            return 1;
        }
        if (is_key(code, menu_keys.down)) {
            editor.view_z += quarter;
            return 1;
        }
    }
    if (character && pressed) return character_key(code);
    return 0;
}

void edit_update(void)
{
    if (!editor.terrain) return;
    // Repeated here because the mouse can move between steps without an event reaching
    // edit_handle_input.
    hover_test();
    if (editor.right_state) {
        const double k = edit_pixel_size();
        // The view moves against the mouse, so the terrain follows the cursor: 10 pixels to the
        // right at 0.5 units per pixel lowers view_x by 5. The anchor then moves to the cursor, so
        // each step adds only the new movement.
        editor.view_x += (float)((editor.pan_anchor_x - (float)ui_mouse.x) * k);
        editor.view_z += (float)((editor.pan_anchor_y - (float)ui_mouse.y) * k);
        editor.pan_anchor_x = (float)ui_mouse.x;
        editor.pan_anchor_y = (float)ui_mouse.y;
    }
    if (editor.left_state == 0) return;
    if (editor.left_state >= EDIT_LEFT_WIDGET) {
        // Only the widget where the press began gets the drag. Leaving it pauses the drag and
        // returning resumes it; no other widget is affected on the way. A press on Radius, widget
        // 21, is held as 0x10015.
        if (editor.hovered_widget == editor.left_state - EDIT_LEFT_WIDGET) edit_panel_activate(UI_KEY_DRAG);
        return;
    }
    // Runs after the panning, so the tool's cursor point is computed from the view as already
    // moved in this step.
    tool_held_step();
}

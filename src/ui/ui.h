// ui: the immediate-mode widget kit drawn over the 3-D frame — labels, buttons, list
// rows, choices, sliders and text fields — with the menu and overlay projections that
// place them, hit tests and the key handlers. The kit owns no widget objects: the
// widgets are the static records of settings.h (MenuButton, SettingChoice,
// SettingNumber, SettingText), so a menu item, a config entry and the live setting are
// one record. Each draw call writes the widget's window rectangle into its record;
// hit tests and mouse input read the rectangles of the last draw (a widget that is not
// drawn keeps a stale rectangle unless the caller clears it with ui_rect_clear).
//
// Units: layout is in text lines; a widget is 1 unit high plus its border and its text
// is drawn by text.h with a line height of 1. A UiLayout carries the caller's layout
// origin (units) and unit scale (window pixels per unit; y negative): origin x scale is
// the window pixel position, x right, y down from the window's top-left corner.
//
// Per frame: ui_begin_menu (or ui_begin_overlay), then per widget ui_cursor_move to its
// place and its draw call, then ui_end. Key handlers take one key code at a time: a
// code of the window's events, UI_KEY_DRAG, or the blank, backspace and delete codes.
// Everything is called while the 3-D frame's projection is current. Game thread only.
#pragma once
#include <cstdint>

#include "settings/settings.h"

// The fixed menu keys, looked up by name at start-up ("up", "down", "left", "right",
// "enter", "keypad enter", "esc", "pause", "cursor-left" (the left mouse button),
// "cursor-right", "page up", "page down", "home", "end"); 0 when a name is unknown,
// never matched.
struct MenuKeys {
    int32_t up, down, left, right, enter, keypad_enter, esc, pause;
    int32_t cursor_left, cursor_right, page_up, page_down;
    int32_t home, end;
};
extern MenuKeys menu_keys;

// The mouse in window pixels (x right, y down), and the window size, fed by the main
// loop every pass.
struct UiMouse {
    int32_t x, y;
};
extern UiMouse ui_mouse;
extern int32_t ui_window_width, ui_window_height;

// Fixed key codes: blank, backspace, delete, and the pseudo key of a mouse move with
// the left button held.
enum { UI_KEY_BACKSPACE = 8, UI_KEY_DRAG = 16, UI_KEY_BLANK = 32, UI_KEY_DELETE = 127 };

constexpr float UI_BORDER = 0.125f;            // border thickness in units
constexpr float UI_MENU_COLUMN_WIDTH = 15.0f;  // the width menu screens give widgets

struct UiColourPair {
    float box[4];  // RGBA
    float text[4];
};
enum UiPair {
    UI_PAIR_ROW,       // list rows with an even row number
    UI_PAIR_STRIPE,    // list rows with an odd row number
    UI_PAIR_NORMAL,    // unselected buttons, choices, text fields, slider bars
    UI_PAIR_SELECTED,  // the selected widget (inverted)
    UI_PAIR_CAPTION,   // caption labels
    UI_PAIR_STRONG_CAPTION,
    UI_PAIR_LABEL,  // labels of choices, sliders and text fields
    UI_PAIR_GREEN,
    UI_PAIR_RED,
    UI_PAIR_COUNT
};
extern const UiColourPair ui_colour_pairs[UI_PAIR_COUNT];
extern const float ui_dim_colour[4];  // the dim quad behind the menus

// The caller's layout state; see the top of this file.
struct UiLayout {
    float origin[2];  // units
    float scale[2];   // pixels per unit, scale[1] < 0
};

// ---- Projections ---------------------------------------------------------------------
// Both begins save the enable, colour-buffer, texture, current and depth GL state,
// turn the depth test and face culling off, and push the model-view matrix with the
// identity loaded, working in the plane at distance 1 in front of the camera (the view
// half extents of the current projection, camera.h). ui_end puts all of it back, so a
// 3-D frame drawn next is unchanged.

// The menu area: the largest 4:3 rectangle centred in the window, `lines` units high,
// moved by (x, y) units; y = 0 is its top and layout y goes up (rows at negative y).
// Fills the layout for that transform.
void ui_begin_menu(float lines, float x, float y, UiLayout *layout);
// The whole window, `lines` units high, the first line (y 0 .. 1) at the top. Overlay
// users record no rects.
void ui_begin_overlay(float lines);
void ui_end(void);
// Translates the transform by (dx, dy) units and keeps the layout origin in step.
void ui_cursor_move(UiLayout *layout, float dx, float dy);

// ---- Drawing -------------------------------------------------------------------------
// A blended untextured quad in units (blending is off again afterwards).
void ui_fill_quad(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
// A framed box at the current place: max(min_width, text width) wide, 1 high, border
// UI_BORDER around, the text placed by align (0 left .. 1 right).
void ui_draw_text_box(const char *text, const float text_colour[4], const float box_colour[4],
                      float min_width, float align);
// The rectangle of a box `width` units wide at the layout's origin.
UiRect ui_rect_at(const UiLayout *layout, float width);

// Widgets: each records its rect (full width) first. `selected` picks the selected
// pair over the normal one (ui_label ignores it). label_fraction is the share of the
// width given to the label; the value part takes the rest.
void ui_label(MenuButton *button, int selected, const UiLayout *layout, float width, float align,
              const float text_colour[4], const float box_colour[4]);
void ui_button(MenuButton *button, int selected, const UiLayout *layout, float width, float align);
// As ui_button; unselected rows alternate the row (even) and stripe (odd) pairs.
void ui_list_entry(MenuButton *button, int selected, const UiLayout *layout, float width, float align,
                   int32_t row);
// Label box and the current option. A choice without options shows an empty text.
void ui_choice(SettingChoice *choice, int selected, const UiLayout *layout, float width, float align,
               float label_fraction);
// Label box, value box ("%.2f") and the bar; also records the bar's pixel ends.
void ui_slider(SettingNumber *number, int selected, const UiLayout *layout, float width, float align,
               float label_fraction);
// Label box and the text in its frame, with the caret when selected; while not
// selected the cursor is kept at the end of the text.
void ui_text_field(SettingText *text, int selected, const UiLayout *layout, float width, float align,
                   float label_fraction);
// The caret block under the character at `position` (a blank's width at the end);
// nothing when position is beyond the text.
void ui_text_caret(const SettingText *text, float r, float g, float b, int32_t position);
// Makes a rect unhittable (all fields -1).
void ui_rect_clear(UiRect *rect);

// ---- Hit tests and input ---------------------------------------------------------------
// 1 when the mouse lies strictly inside (border pixels are outside).
int ui_mouse_in(const UiRect *rect);
// Index of the first rect of a null-terminated array that holds the mouse, or -1.
int32_t ui_hit_list(const UiRect *const *rects);
// 1 for "enter", "keypad enter" or the blank, or the left button inside the rect.
int ui_button_pressed(const MenuButton *button, int32_t code);
// "enter", "keypad enter", blank, "right" or a click inside: next option; "left": the
// previous one; both wrap. Returns the index after the step and before wrapping
// (count or -1 when it wrapped), the unchanged index when the key does nothing (always
// for a choice without options).
int32_t ui_choice_key(SettingChoice *choice, int32_t code);
// "left" / "right" step the value; the left button or UI_KEY_DRAG inside the rect and
// within 15 pixels of the bar sets it from the mouse, to the nearest step. The result
// is rounded to single precision and clamped to the range.
void ui_slider_key(SettingNumber *number, int32_t code);
// "left" / "right" move the cursor, "home" / "end" put it at the start / the end of
// the text, backspace and delete remove a character, printable codes are typed at
// the cursor (inserting or overwriting); nothing is ever written past the maximum
// length.
void ui_text_key(SettingText *text, int32_t code);

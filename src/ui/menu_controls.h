// menu_controls: the "Customize Controls" screen — one row per key binding with its
// key, its axis and direction, or "None" — and the start of the capture that binds
// a new key or joystick axis to a row. Owns the capture state; the main loop's input
// handling (shell's control module) completes the capture with the next named key,
// the first watched axis moved past half travel, or Esc. Game thread only.
#pragma once
#include <cstdint>

struct KeyBinding;
struct TaviAxis;
struct UiLayout;
struct UiRect;

enum { CONTROLS_ITEMS = 21 };

// The binding being captured (null when none) and the axes watched meanwhile: the
// window's axis names and, parallel to them, the open handles (null for an axis that
// did not open or was off-centre when the capture began).
struct CaptureAxes {
    const char *const *names;
    TaviAxis **handles;
    int32_t count;
};
extern KeyBinding *capture_binding;
extern CaptureAxes capture_axes;

// Starts capturing a binding: every axis of the window's devices that opens and rests
// within half travel of its centre is watched.
void menu_bind_capture_begin(KeyBinding *binding);

// One binding row: the label box, then the value ("<<PRESS A KEY>>" while captured,
// the key name, the axis name with "(Positive)" or "(Negative)", or "None").
void menu_draw_binding(KeyBinding *binding, int selected, const UiLayout *layout, float width, float align,
                       float label_fraction);
// The value text of a binding row.
void menu_binding_text(const KeyBinding *binding, char *out, int32_t size);

void menu_screen_controls(void);
void menu_controls_key(int32_t code);
extern const UiRect *const menu_controls_items[CONTROLS_ITEMS + 1];

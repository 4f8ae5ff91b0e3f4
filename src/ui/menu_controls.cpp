// menu_controls: Customize Controls and the start of a binding capture.
#include "ui/menu_controls.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

#include "platform/tavi_input.h"
#include "platform/tavi_log.h"
#include "settings/settings.h"
#include "ui/menu.h"
#include "ui/menu_setup.h"
#include "ui/ui.h"
#include "util/mem.h"

// Shows the key bindings as rows and starts the capture that gives a row a new key or axis. Enter
// or a click on the selected row calls menu_bind_capture_begin, which records the row in
// capture_binding and the axes to watch in capture_axes. While capture_binding points at a row,
// its text is the prompt instead of the bound key or axis.
KeyBinding *capture_binding;
CaptureAxes capture_axes;

// The handle array of the last capture (the end of a capture closes the handles but
// leaves the array to its owner).
static TaviAxis **s_handles;

void menu_bind_capture_begin(KeyBinding *binding)
{
    capture_binding = binding;
    // Only the array is freed, so its handles must already be closed when a new capture begins.
    // capture_axes is cleared along with it because its handles field may still point at this
    // memory.
    free(s_handles);
    s_handles = nullptr;
    capture_axes = CaptureAxes{};
    TaviWindow *w = menu_setup_hooks.window;
    const char *const *names = w ? tavi_axis_names(w) : nullptr;
    const int debug = run_options.debug_level >= 1;
    if (debug) tavi_log("Watching pots\n");
    int32_t count = 0;
    while (names && names[count]) count++;
    // With no window or no axes the capture still stands, with an empty axis list.
    if (count == 0) return;
    // Zeroed memory matters: an axis skipped below leaves its slot null, which keeps handle i
    // beside name i.
    s_handles = (TaviAxis **)mem_calloc_or_die((size_t)count, sizeof(TaviAxis *));
    for (int32_t i = 0; i < count; i++) {
        TaviAxis *a = tavi_axis_open(w, names[i]);
        if (!a) {
            if (debug) tavi_log("\t%s %s\n", names[i], "Failed");
            continue;
        }
        const int32_t raw = tavi_axis_read(a);
        // An axis already resting past half travel, say at 20000, would count as moved at once and
        // bind itself. Exactly 16384 either way is still accepted.
        if (raw < -16384 || raw > 16384) {
            tavi_axis_close(a);
            if (debug) tavi_log("\t%s Ignored (not centered)\n", names[i]);
            continue;
        }
        if (debug) tavi_log("\t%s %s\n", names[i], "Ok");
        s_handles[i] = a;
    }
    // The count covers skipped axes too, so a reader has to pass over null handles.
    capture_axes = CaptureAxes{ names, s_handles, count };
}

// A running capture hides the old binding, and a key name wins over an axis name. The precision
// limits keep the longest text within the 1040 bytes menu_draw_binding provides.
void menu_binding_text(const KeyBinding *b, char *out, int32_t size)
{
    if (capture_binding == b)
        snprintf(out, (size_t)size, "<<PRESS A KEY>>");
    else if (b->key_name)
        snprintf(out, (size_t)size, "%.1023s", b->key_name);
    else if (b->axis_name)
        snprintf(out, (size_t)size, "%.1000s %s", b->axis_name,
                 b->range_high >= 0.0f ? "(Positive)" : "(Negative)");
    else
        snprintf(out, (size_t)size, "None");
}

void menu_draw_binding(KeyBinding *b, int selected, const UiLayout *layout, float width, float align,
                       float fraction)
{
    // Kept for menu_controls_key, which tests clicks against it.
    b->rect = ui_rect_at(layout, width);
    char text[1040];
    menu_binding_text(b, text, (int32_t)sizeof text);
    const UiColourPair &label = ui_colour_pairs[UI_PAIR_LABEL];
    ui_draw_text_box(b->label, label.text, label.box, width * fraction - UI_BORDER, align);
    const UiColourPair &value = ui_colour_pairs[selected ? UI_PAIR_SELECTED : UI_PAIR_NORMAL];
    glPushMatrix();
    // Label and value each stop one UI_BORDER short of the split; the matrix is restored so that
    // this shift does not carry into the next row.
    glTranslatef(width * fraction + UI_BORDER, 0.0f, 0.0f);
    ui_draw_text_box(text, value.text, value.box, width * (1.0f - fraction) - UI_BORDER, align);
    glPopMatrix();
}

static MenuButton s_back = { "Back to Main Menu", {} };

// Item i is drawn and captured as settings_bindings[i - 1], so both orders must agree.
const UiRect *const menu_controls_items[CONTROLS_ITEMS + 1] = {
    &s_back.rect,
    &binding_throttle.rect,
    &binding_front_brake.rect,
    &binding_rear_brake.rect,
    &binding_left.rect,
    &binding_right.rect,
    &binding_clutch.rect,
    &binding_upshift.rect,
    &binding_downshift.rect,
    &binding_dab.rect,
    &binding_back_up.rect,
    &binding_lean_forward.rect,
    &binding_lean_backward.rect,
    &binding_pause.rect,
    &binding_step.rect,
    &binding_rewind.rect,
    &binding_skip.rect,
    &binding_prev.rect,
    &binding_next.rect,
    &binding_console.rect,
    &binding_screenshot.rect,
    nullptr,
};

void menu_screen_controls(void)
{
    UiLayout l;
    menu_begin_screen("Customize Controls", &l);
    ui_button(&s_back, menu_selected == 0, &l, UI_MENU_COLUMN_WIDTH, 0.0f);
    ui_cursor_move(&l, 0.0f, -1.875f);
    for (int32_t i = 0; i < BINDING_COUNT; i++) {
        if (i > 0) ui_cursor_move(&l, 0.0f, -1.375f);
        menu_draw_binding(settings_bindings[i], menu_selected == i + 1, &l, 41.99667f, 0.0f, 0.25f);
    }
    ui_end();
}

void menu_controls_key(int32_t code)
{
    menu_step_selection(code, CONTROLS_ITEMS);
    if (menu_selected == 0) {
        if (ui_button_pressed(&s_back, code)) menu_open(SCREEN_MAIN);
        return;
    }
    KeyBinding *b = settings_bindings[menu_selected - 1];
    // A zero code is dropped first, so it cannot match a menu key that is itself 0.
    if (code == 0) return;
    if (code == menu_keys.enter || code == menu_keys.keypad_enter ||
        (code == menu_keys.cursor_left && ui_mouse_in(&b->rect)))
        menu_bind_capture_begin(b);
}

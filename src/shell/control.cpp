// control: control map, bike input rules, menu keys and binding capture.
#include "shell/control.h"
#include "util/con.h"
#include "settings/settings.h"
#include "util/str.h"
#include "physics/bike.h"
#include "platform/tavi_event.h"
#include "platform/tavi_input.h"
#include "platform/tavi_keys.h"
#include "platform/tavi_log.h"

#include <cctype>
#include <cmath>

const ControlMapEntry control_map_table[CONTROL_MAP_ROWS + 1] = {
    { &binding_left, CONTROL_STEER, +1.0f, 0.0f },
    { &binding_right, CONTROL_STEER, -1.0f, 0.0f },
    { &binding_throttle, CONTROL_THROTTLE, +1.0f, 0.0f },
    { &binding_front_brake, CONTROL_FRONT_BRAKE, +1.0f, 0.0f },
    { &binding_rear_brake, CONTROL_REAR_BRAKE, +1.0f, 0.0f },
    { &binding_upshift, CONTROL_SHIFT, +1.0f, 0.0f },
    { &binding_downshift, CONTROL_SHIFT, -1.0f, 0.0f },
    { &binding_clutch, CONTROL_CLUTCH, +1.0f, 0.0f },
    { &binding_dab, CONTROL_SIT_DAB, +1.0f, 0.0f },
    { &binding_back_up, CONTROL_BACK_UP, +1.0f, 0.0f },
    { &binding_lean_forward, CONTROL_LEAN, -1.0f, 0.0f },
    { &binding_lean_backward, CONTROL_LEAN, +1.0f, 0.0f },
    { nullptr, 0, 0.0f, 0.0f },
};

ControlMapEntry control_map[CONTROL_MAP_ROWS + 1];

// The shift and sit/dab sums after each key event since the last control_map_sum.
static struct {
    int32_t count;
    float shift[CONTROL_EDGE_MAX];
    float sit_dab[CONTROL_EDGE_MAX];
} s_edges;

static float row_sum(int32_t axis)
{
    float sum = 0.0f;
    for (const ControlMapEntry *row = control_map; row->binding; row++)
        if (row->axis == axis) sum += row->sign * row->current;
    return sum;
}

void control_map_reset(void)
{
    for (int i = 0; i <= CONTROL_MAP_ROWS; i++) control_map[i] = control_map_table[i];
    s_edges.count = 0;
}

void control_map_key(int32_t code, int32_t pressed)
{
    // Code 0 is what an unresolved key name leaves behind; no key sends it.
    if (code == 0) return;
    const float value = pressed ? 1.0f : 0.0f;
    int edge = 0;
    for (ControlMapEntry *row = control_map; row->binding; row++) {
        if (row->binding->key_code != code) continue;
        // A held key's repeats change nothing and are no new press.
        if (row->current != value && (row->axis == CONTROL_SHIFT || row->axis == CONTROL_SIT_DAB)) edge = 1;
        row->current = value;
    }
    if (!edge) return;
    // Past the cap the last entry is overwritten: the step's own sums follow anyway.
    int32_t i = s_edges.count < CONTROL_EDGE_MAX ? s_edges.count++ : CONTROL_EDGE_MAX - 1;
    s_edges.shift[i] = row_sum(CONTROL_SHIFT);
    s_edges.sit_dab[i] = row_sum(CONTROL_SIT_DAB);
}

void control_map_drop_edges(void) { s_edges.count = 0; }

float control_axis_value(int32_t raw, float range_low, float range_high)
{
    float span = range_high - range_low;
    if (span == 0.0f) return 0.0f;
    float v = ((float)raw / 32768.0f - range_low) / span;
    if (!(v > 0.0f)) return 0.0f;  // also catches NaN
    return v < 1.0f ? v : 1.0f;
}

void control_map_read_axes(void)
{
    for (ControlMapEntry *row = control_map; row->binding; row++) {
        KeyBinding *b = row->binding;
        if (b->axis) row->current = control_axis_value(tavi_axis_read(b->axis), b->range_low, b->range_high);
    }
}

void control_map_sum(ControlSums *sums)
{
    for (int i = 0; i < CONTROL_AXIS_COUNT; i++) sums->axis[i] = 0.0f;
    for (const ControlMapEntry *row = control_map; row->binding; row++)
        sums->axis[row->axis] += row->sign * row->current;
    sums->edge_count = s_edges.count;
    for (int32_t i = 0; i < s_edges.count; i++) {
        sums->edge_shift[i] = s_edges.shift[i];
        sums->edge_sit_dab[i] = s_edges.sit_dab[i];
    }
    s_edges.count = 0;
}

static int32_t gear_input(float shift) { return shift > 0.5f ? 1 : shift < -0.5f ? -1 : 0; }

static void sticky_edge(ControlStickyDab *sticky, float dab)
{
    if (sticky->previous < 0.5f && dab >= 0.5f) sticky->on = !sticky->on;
    sticky->previous = dab;
}

void control_bike_inputs(const ControlSums *sums, int reverse_steering, int sticky_dab,
                         ControlStickyDab *sticky, float current_clutch, ControlBikeInputs *out)
{
    const float *a = sums->axis;
    out->steer = reverse_steering ? -a[CONTROL_STEER] : a[CONTROL_STEER];
    out->front_brake = a[CONTROL_FRONT_BRAKE];
    out->rear_brake = a[CONTROL_REAR_BRAKE];
    out->throttle = a[CONTROL_THROTTLE];

    // A press counts in the step it comes before even when its release does too:
    // every key event's sum is an edge of its own, ahead of the step's sum.
    int32_t edges = sums->edge_count;
    if (edges < 0) edges = 0;
    if (edges > CONTROL_EDGE_MAX) edges = CONTROL_EDGE_MAX;
    float dab = a[CONTROL_SIT_DAB];
    if (sticky_dab) {
        for (int32_t i = 0; i < edges; i++) sticky_edge(sticky, sums->edge_sit_dab[i]);
        sticky_edge(sticky, dab);
        out->sit_dab = sticky->on ? 1.0f : 0.0f;
    } else {
        out->sit_dab = dab;
    }
    out->back_up = a[CONTROL_BACK_UP];
    out->lean = a[CONTROL_LEAN];

    // Fully pulled at 7/8 of the lever's travel. Letting the lever go engages at a
    // limited rate so a dropped clutch does not stall or loop the bike; pulling it
    // disengages at once. The rate step may pass the target by less than one step's
    // amount; the next step's "pull" branch settles it.
    float target = 1.0f - a[CONTROL_CLUTCH] * 8.0f / 7.0f;
    if (target < 0.0f) target = 0.0f;
    if (target > 1.0f) target = 1.0f;
    if (target > current_clutch)
        out->clutch = current_clutch + (float)(4.0 * TICK_SECONDS);
    else
        out->clutch = target;

    out->gear_edge_count = edges;
    for (int32_t i = 0; i < edges; i++) out->gear_edges[i] = gear_input(sums->edge_shift[i]);
    out->gear = gear_input(a[CONTROL_SHIFT]);
}

void control_lookup_menu_keys(TaviWindow *window)
{
    struct {
        int32_t *code;
        const char *name;
    } keys[] = {
        { &menu_keys.up, "up" },
        { &menu_keys.down, "down" },
        { &menu_keys.left, "left" },
        { &menu_keys.right, "right" },
        { &menu_keys.enter, "enter" },
        { &menu_keys.keypad_enter, "keypad enter" },
        { &menu_keys.esc, "esc" },
        { &menu_keys.pause, "pause" },
        { &menu_keys.cursor_left, "cursor-left" },
        { &menu_keys.cursor_right, "cursor-right" },
        { &menu_keys.page_up, "page up" },
        { &menu_keys.page_down, "page down" },
        { &menu_keys.home, "home" },
        { &menu_keys.end, "end" },
    };
    for (auto &k : keys) {
        *k.code = 0;
        if (!tavi_key_code(window, k.code, k.name)) *k.code = 0;
    }
}

static void resolve_binding(TaviWindow *window, KeyBinding *b)
{
    b->key_code = 0;
    if (b->key_name) {
        if (!tavi_key_code(window, &b->key_code, b->key_name)) {
            b->key_code = 0;
            tavi_log("Unknown key '%s' for %s\n", b->key_name, b->label);
        }
    } else if (b->axis_name && !b->axis) {
        b->axis = tavi_axis_open(window, b->axis_name);
        if (!b->axis) tavi_log("Can't open axis '%s' for %s\n", b->axis_name, b->label);
    }
}

void control_resolve_bindings(TaviWindow *window)
{
    for (ControlMapEntry *row = control_map; row->binding; row++) {
        row->current = 0.0f;
        resolve_binding(window, row->binding);
    }
    KeyBinding *const others[] = { &binding_pause, &binding_step, &binding_rewind,  &binding_skip,
                                   &binding_next,  &binding_prev, &binding_console, &binding_screenshot };
    for (KeyBinding *b : others) resolve_binding(window, b);
}

void control_close_binding_axes(void)
{
    for (int i = 0; i < BINDING_COUNT; i++) {
        KeyBinding *b = settings_bindings[i];
        if (b->axis) {
            tavi_axis_close(b->axis);
            b->axis = nullptr;
        }
    }
}

void control_capture_end(void)
{
    for (int i = 0; i < capture_axes.count; i++) {
        if (capture_axes.handles && capture_axes.handles[i]) {
            tavi_axis_close(capture_axes.handles[i]);
            capture_axes.handles[i] = nullptr;
        }
    }
    capture_binding = nullptr;
    if (run_options.debug_level >= 1) tavi_log("Done watching pots\n");
}

// The name a captured key is bound by. Keyboard keys are named in lower case, as the
// default bindings are ("x", "right ctrl"): the system names them in capitals ("G",
// "Right Ctrl"), and the Customize Controls rows would show both spellings side by
// side. Key names are found again ignoring case, so the binding reads back the same.
static const char *captured_key_name(TaviWindow *window, int32_t code)
{
    const char *name = tavi_key_name(window, code);
    if (!name || code < TAVI_KEY_BASE || code > TAVI_KEY_LAST) return name;
    char lower[256];
    size_t n = 0;
    for (; name[n] && n + 1 < sizeof lower; n++) lower[n] = (char)tolower((unsigned char)name[n]);
    if (name[n]) return name;  // too long to copy: kept as it is
    lower[n] = 0;
    const char *interned = tavi_intern(lower);
    return interned ? interned : name;
}

int control_capture_key(TaviWindow *window, int32_t code)
{
    if (!capture_binding) return 0;
    KeyBinding *b = capture_binding;
    if (code != 0 && code == menu_keys.esc) {
        control_capture_end();
        return 1;
    }
    const char *name = captured_key_name(window, code);
    if (!name) return 1;  // no name to store: keep watching
    b->key_name = name;
    b->key_code = code;
    b->axis_name = nullptr;
    if (b->axis) {
        tavi_axis_close(b->axis);
        b->axis = nullptr;
    }
    control_capture_end();
    return 1;
}

int control_capture_axes(void)
{
    if (!capture_binding || !capture_axes.handles) return 0;
    int best = -1;
    float best_m = 0.0f;
    for (int i = 0; i < capture_axes.count; i++) {
        if (!capture_axes.handles[i]) continue;
        float m = (float)tavi_axis_read(capture_axes.handles[i]) / 32768.0f;
        if (best < 0 || std::fabs(m) > std::fabs(best_m)) {
            best = i;
            best_m = m;
        }
    }
    if (best < 0 || !(std::fabs(best_m) > 0.5f)) return 0;

    KeyBinding *b = capture_binding;
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = str_intern(capture_axes.names[best]);
    if (b->axis) tavi_axis_close(b->axis);
    b->axis = capture_axes.handles[best];
    capture_axes.handles[best] = nullptr;  // now the binding's; stays open
    if (best_m >= 0.0f) {
        b->range_low = 0.0625f;
        b->range_high = 0.9375f;
    } else {
        b->range_low = -0.0625f;
        b->range_high = -0.9375f;
    }
    control_capture_end();
    return 1;
}

void control_drive_bike(Bike *bike, const ControlSums *sums, ControlStickyDab *sticky)
{
    ControlBikeInputs in;
    control_bike_inputs(sums, setting_reverse_steering.index == 1, setting_sticky_dab.index == 1, sticky,
                        bike_get_clutch(bike), &in);
    bike_set_steer(bike, in.steer);
    bike_set_front_brake(bike, in.front_brake);
    bike_set_rear_brake(bike, in.rear_brake);
    bike_set_throttle(bike, in.throttle);
    bike_set_sit_dab(bike, in.sit_dab);
    bike_set_back_up(bike, in.back_up);
    bike_set_lean(bike, in.lean);
    bike_set_clutch(bike, in.clutch);
    for (int32_t i = 0; i < in.gear_edge_count; i++) bike_shift_gear(bike, in.gear_edges[i]);
    bike_shift_gear(bike, in.gear);
}

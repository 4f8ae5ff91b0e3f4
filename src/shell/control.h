// control: the control map that turns key and axis bindings into the nine per-step
// control axes, the rules that hand those sums to the local rider's bike (steering
// direction, sticky sit/dab, clutch engagement rate, gear requests), the fixed menu
// keys and the binding capture started by the controls screen.
// Owns the loop's working copy of the control map and completes captures; fills the
// menu key codes of the widget kit. Game thread only. Axis sums are unitless: 0..1 per binding, signed
// by the row's sign; clutch engagement 1 = fully engaged.
#pragma once
#include <cstdint>

#include "ui/menu_controls.h"
#include "ui/ui.h"

struct KeyBinding;
struct TaviAxis;
struct TaviWindow;
#include "physics/bike_decl.h"

// The nine control axes, in the order the step sums them.
enum ControlAxis : int32_t {
    CONTROL_STEER = 0,
    CONTROL_THROTTLE = 1,
    CONTROL_FRONT_BRAKE = 2,
    CONTROL_REAR_BRAKE = 3,
    CONTROL_SHIFT = 4,
    CONTROL_CLUTCH = 5,
    CONTROL_SIT_DAB = 6,
    CONTROL_BACK_UP = 7,
    CONTROL_LEAN = 8,
    CONTROL_AXIS_COUNT = 9,
};

// One row of the control map: the binding's current value (0..1) times sign is added
// to the axis sum every step.
struct ControlMapEntry {
    KeyBinding *binding;  // null ends the table
    int32_t axis;         // ControlAxis
    float sign;           // +1 or -1
    float current;        // 0..1
};

enum { CONTROL_MAP_ROWS = 12 };
// The static table (12 rows and the null row) and the loop's working copy.
extern const ControlMapEntry control_map_table[CONTROL_MAP_ROWS + 1];
extern ControlMapEntry control_map[CONTROL_MAP_ROWS + 1];

enum { CONTROL_EDGE_MAX = 32 };
// The per-step sums, cleared at the start of every step. The sums are the levels at
// the step's instant; a key pressed and released again before that instant leaves no
// trace in them, so the shift and sit/dab sums are also kept as each key event of the
// step left them, in order (only the events that changed an Upshift, Downshift or
// Sit/Dab row), for the rules that act on presses rather than levels.
struct ControlSums {
    float axis[CONTROL_AXIS_COUNT];
    int32_t edge_count;  // 0..CONTROL_EDGE_MAX
    float edge_shift[CONTROL_EDGE_MAX];
    float edge_sit_dab[CONTROL_EDGE_MAX];
};

// Copies the static table into the working copy (start-up).
void control_map_reset(void);
// A key event: every row whose binding's key code equals the code takes 1 when
// pressed, 0 when released. When that changed an Upshift, Downshift or Sit/Dab row,
// the shift and sit/dab sums it left are noted for the next control_map_sum.
void control_map_key(int32_t code, int32_t pressed);
// Forgets the noted key events: the ones a menu or a capture took do not reach the bike.
void control_map_drop_edges(void);
// An axis reading (raw / 32768) mapped through a binding's range, clamped to 0..1.
float control_axis_value(int32_t raw, float range_low, float range_high);
// Every row bound to an open axis reads it and takes the mapped value.
void control_map_read_axes(void);
// Clears the sums and adds sign x current of every row; hands over the noted key
// events and forgets them.
void control_map_sum(ControlSums *sums);

// What the bike setters get for one step, and the state the rules keep between
// steps (the sticky sit/dab toggle and the previous sit/dab sum).
struct ControlBikeInputs {
    float steer, front_brake, rear_brake, throttle, sit_dab, back_up, lean;
    float clutch;  // new clutch engagement
    // The gear inputs the step's key events gave, in order, then the one at the
    // step's instant (-1 down, 0 hold, +1 up).
    int32_t gear_edge_count;
    int32_t gear_edges[CONTROL_EDGE_MAX];
    int32_t gear;
};
struct ControlStickyDab {
    int32_t on;
    float previous;
};
// The rules for one step: steer negated with Reversed Steering; sit/dab toggled on
// a rising edge through 0.5 with Sticky Sit/Dab; the clutch moves towards
// 1 - sum x 8/7 (clamped 0..1), engaging at most 4 per second and releasing at
// once; gear +1 above 0.5, -1 below -0.5. The sticky edge and the gear inputs are
// taken from each key event's sums in turn and then from the step's own, so a tap
// that is over before the step still toggles or shifts once.
void control_bike_inputs(const ControlSums *sums, int reverse_steering, int sticky_dab,
                         ControlStickyDab *sticky, float current_clutch, ControlBikeInputs *out);
// The same with the settings records, applied through the bike's setters; the bike
// gets every gear input in order (it shifts on their changes).
void control_drive_bike(Bike *bike, const ControlSums *sums, ControlStickyDab *sticky);

// Fills menu_keys (ui/ui.h) by name (0 when a name is unknown).
void control_lookup_menu_keys(TaviWindow *window);

// Resolves every binding to a key code or an open axis handle: the twelve control
// map rows (current values set to 0), then Pause, Step, Rewind, Skip, Next Bike,
// Previous Bike, Chat and Screenshot.
void control_resolve_bindings(TaviWindow *window);
// Closes the axis handles the bindings hold (shutdown).
void control_close_binding_axes(void);

// The capture state (capture_binding, capture_axes) is the controls screen's.
// A press while capturing: "esc" (menu_keys.esc) cancels; any other key with a name
// binds the captured record to it; a press without a name is ignored and the capture
// goes on. Returns 1 when the event was the capture's (the caller takes the next).
int control_capture_key(TaviWindow *window, int32_t code);
// Once per step while capturing: the watched axis moved furthest from its centre
// binds the record when it is past half travel. 1 when that ended the capture.
int control_capture_axes(void);
// Ends the capture: every watched axis still held here is closed.
void control_capture_end(void);

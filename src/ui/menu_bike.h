// menu_bike: the three screens that edit the rider's bike — "Bike Setup" (bike,
// name, number, appearance, Stability, brakes, riding aids), "Suspension and
// Gearing" (with the physical values the bike's definition derives from each
// slider) and "Advanced Stability Setup" (the fifteen handling numbers). Each screen
// edits the setting records directly; while the viewed rider is the local player,
// every handling change also goes into the live bike through its setters, and every
// change of bike or appearance marks the rider information for the race server.
// Game thread only.
#pragma once
#include <cstdint>

struct UiRect;

enum { BIKE_SETUP_ITEMS = 24, SUSPENSION_ITEMS = 17, STABILITY_ITEMS = 16 };

void menu_screen_bike_setup(void);
void menu_bike_setup_key(int32_t code);
void menu_screen_suspension(void);
void menu_suspension_key(int32_t code);
void menu_screen_stability(void);
void menu_stability_key(int32_t code);

// The null-terminated item lists, in selection order.
extern const UiRect *const menu_bike_setup_items[BIKE_SETUP_ITEMS + 1];
extern const UiRect *const *const menu_suspension_items;  // SUSPENSION_ITEMS + 1
extern const UiRect *const menu_stability_items[STABILITY_ITEMS + 1];

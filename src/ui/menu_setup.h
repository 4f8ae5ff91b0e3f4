// menu_setup: what the setup screens (bike, suspension, stability, controls,
// graphics, advanced graphics, multiplayer) share: the hooks start-up fills with the
// game window and the video mode sizes it owns, the test of whether a handling change
// goes to a live bike, and the one call that registers all seven screens.
// Game thread only.
#pragma once
#include <cstdint>

#include "physics/bike_decl.h"

struct TaviWindow;

// Filled by start-up once the window is open. The window's devices are the axes the
// controls screen watches; its mode is what the graphics screen switches. A null
// member leaves that action out (tests leave what they do not use).
struct MenuSetupHooks {
    TaviWindow *window;
    // Width and height of a Video Mode option (0 x 0: the desktop size).
    void (*video_mode_size)(int32_t index, int32_t *width, int32_t *height);
    // The Video Mode option the window was switched to.
    void (*video_mode_switched)(int32_t index);
};
extern MenuSetupHooks menu_setup_hooks;

// The viewed rider's bike when that rider is the local player, else null: handling
// changes go to this bike at once.
Bike *menu_local_bike(void);

// Registers the seven setup screens in the menu dispatch table.
void menu_setup_install(void);

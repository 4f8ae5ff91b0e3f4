// menu_setup: the shared hooks, the local-bike test and the registration of the
// setup screens.
#include "ui/menu_setup.h"

#include "net/net.h"
#include "race/race.h"
#include "ui/menu.h"
#include "ui/menu_bike.h"
#include "ui/menu_controls.h"
#include "ui/menu_graphics.h"
#include "ui/menu_net.h"

MenuSetupHooks menu_setup_hooks;

Bike *menu_local_bike(void)
{
    if (viewed_slot < 0 || viewed_slot >= MAX_RIDERS) return nullptr;
    if (race.kinds[viewed_slot] != RIDER_LOCAL) return nullptr;
    return race.bikes[viewed_slot];
}

// While the player is on Bike Setup or one of its choosers, a changed rider
// description waits: it goes to the server once, when the screen is left, instead of
// once for every key typed into the name.
static int rider_setup_open(void)
{
    return menu_screen == SCREEN_BIKE_SETUP || menu_screen == SCREEN_CHOOSER;
}

void menu_setup_install(void)
{
    net_rider_setup_open = rider_setup_open;
    net_connect_failed = menu_multiplayer_connect_failed;
    menu_register_screen(SCREEN_BIKE_SETUP,
                         { menu_screen_bike_setup, menu_bike_setup_key, menu_bike_setup_items });
    menu_register_screen(SCREEN_SUSPENSION,
                         { menu_screen_suspension, menu_suspension_key, menu_suspension_items });
    menu_register_screen(SCREEN_STABILITY,
                         { menu_screen_stability, menu_stability_key, menu_stability_items });
    menu_register_screen(SCREEN_CONTROLS, { menu_screen_controls, menu_controls_key, menu_controls_items });
    menu_register_screen(SCREEN_GRAPHICS, { menu_screen_graphics, menu_graphics_key, menu_graphics_items });
    menu_register_screen(SCREEN_ADV_GRAPHICS,
                         { menu_screen_adv_graphics, menu_adv_graphics_key, menu_adv_graphics_items });
    menu_register_screen(SCREEN_MULTIPLAYER,
                         { menu_screen_multiplayer, menu_multiplayer_key, menu_multiplayer_items });
}

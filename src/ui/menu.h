// menu: the menu system every screen shares — the open screen and its selected item,
// the per-screen item lists the mouse hovers over, the draw and key dispatchers, the
// dimmed backdrop with the build text, the common screen frame, the paged list chooser,
// the title and loading picture and the texture-variant lists behind the rider and
// bike appearance choices.
// The screens themselves register in the dispatch table (menu_register_screen), so a
// screen module adds one entry and the dispatchers need no change; a screen without
// an entry draws nothing and takes no keys. Screens are immediate mode: drawn every
// rendered frame while open, driven by one key code at a time. Game thread only.
#pragma once
#include <cstdint>

#include "settings/settings.h"
#include "util/grow.h"

enum MenuScreen : int32_t {
    SCREEN_NONE = -1,
    SCREEN_MAIN = 0,
    SCREEN_NEW_RACE = 1,
    SCREEN_CHOOSER = 2,
    SCREEN_PLAYBACK = 3,
    SCREEN_SERIES_LIST = 4,
    SCREEN_SERIES_STANDINGS = 5,
    SCREEN_TIME_TRIAL = 6,
    SCREEN_BIKE_SETUP = 7,
    SCREEN_SUSPENSION = 8,
    SCREEN_STABILITY = 9,
    SCREEN_CONTROLS = 10,
    SCREEN_GRAPHICS = 11,
    SCREEN_ADV_GRAPHICS = 12,
    SCREEN_MULTIPLAYER = 13,
    SCREEN_CONSOLE = 16,
    SCREEN_EXIT = 18,
    MENU_SCREEN_SLOTS = 19,
};

extern int32_t menu_screen;    // MenuScreen; SCREEN_NONE at start
extern int32_t menu_selected;  // index into the screen's item list
// While set, key presses reach no screen: the main loop sets it when the screen
// changed while it handled a frame's events, and clears it once per rendered frame.
extern int32_t menu_blocked;
extern int32_t quit_requested;  // set by the exit screen; ends the main loop
// rider_info_changed (the multiplayer client's, net.h) is set when the rider's
// appearance or bike changes in a menu.

extern const char *const MENU_BUILD_TEXT;  // "2012-05-24 snapshot"

// One screen's entry: its draw function, its key handler and its null-terminated
// item list (selection order). Any member may be null.
struct MenuScreenEntry {
    void (*draw)(void);
    void (*key)(int32_t code);
    const UiRect *const *items;
};
// Sets a screen's entry; screens outside 0 .. MENU_SCREEN_SLOTS - 1 are ignored.
void menu_register_screen(int32_t screen, const MenuScreenEntry &entry);
const MenuScreenEntry *menu_screen_entry(int32_t screen);  // null when none
// Opens a screen (or SCREEN_NONE) with item 0 selected.
void menu_open(int32_t screen);

// Draws the open screen (once per rendered frame while menu_screen >= 0).
void menu_draw_current(void);
// Hands a key press (or UI_KEY_DRAG) to the open screen; nothing while blocked.
// The exit screen sets quit_requested for any key.
void menu_handle_key(int32_t code);
// Selects the item under the mouse when the mouse moved since the last call and the
// screen has an item list (the main loop skips it while a binding is captured).
void menu_hover_select(void);
// The mouse position hover selection compares against (tests).
void menu_hover_reset(void);

// An untextured quad over the whole view at z = -1 with the identity model-view
// (the caller's matrix kept), blended or opaque.
void menu_draw_view_quad(float r, float g, float b, float a, int blend);
// The dim quad over the whole view and the build text at the bottom-right corner.
void menu_draw_background(void);
// The build text, right-aligned with a shadow at the view's bottom-right corner.
void menu_draw_build_text(void);
// The title picture on black, the message (when not empty: also logged) at the
// top-left, the build text. The caller swaps the buffers.
void menu_draw_title_screen(const char *message);
// The title picture (start-up loads it; 0 = none).
extern uint32_t menu_title_texture;

// The common frame of a screen: backdrop, the 32-line menu area at (0, -1.125), the
// caption box, cursor down 2. The layout is left at the first item's place.
struct UiLayout;
void menu_begin_screen(const char *caption, UiLayout *layout);
// Up / down by one, clamped to 0 .. item_count - 1 (no wrap). 1 when the code was
// "up" or "down".
int menu_step_selection(int32_t code, int32_t item_count);

// ---- List chooser -----------------------------------------------------------------
enum { CHOOSER_ROWS = 20, CHOOSER_ITEMS = CHOOSER_ROWS + 3 };
struct MenuChooser {
    SettingChoice *target;
    const char *title;
    void (*on_choose)(int32_t entry);
    int32_t return_screen;
    int32_t page;
    MenuButton rows[CHOOSER_ROWS];  // label null = empty row
};
extern MenuChooser menu_chooser;
// Opens the chooser on page 0 for the target's options, returning to the open screen.
void menu_chooser_open(SettingChoice *target, const char *title, void (*on_choose)(int32_t));
void menu_screen_chooser(void);
void menu_chooser_key(int32_t code);
// The usual on_choose: the target's index := entry.
void menu_chooser_store_index(int32_t entry);

// ---- Texture variants ----------------------------------------------------------------
// Each pair: data names ("@" + file name; entry 0 null) and display names (entry 0
// "default"), of equal length. The name lists are the option arrays of the Riding
// Gear, Helmet, Bike Graphics and Wheel Graphics choices.
enum {
    VARIANT_RIDER_BODY = 0,
    VARIANT_RIDER_HEAD = 1,
    VARIANT_BIKE = 2,
    VARIANT_WHEELS = 3,
    VARIANT_LISTS = 4
};
struct VariantList {
    GrowArray paths, names;  // const char * elements
};
extern VariantList menu_variants[VARIANT_LISTS];
// Rebuilds one pair from the data files: "default", then every ".png" (not
// "_norm.png", "_spec.png") whose base name starts with the prefix.
void menu_list_texture_variants(GrowArray *paths, GrowArray *names, const char *prefix);
// Builds all four pairs (bike graphics for the bike now chosen) and points the four
// choices at the name lists.
void menu_build_all_variants(void);
// Bike Graphics rebuilt for the Bike choice's current bike (the settings' rebuild hook).
void menu_rebuild_bike_graphics(void);
// on_choose of the "Bike" choice: a different bike is stored, its graphics listed,
// Bike Graphics reset to "default" and rider_info_changed set.
void menu_bike_model_changed(int32_t entry);
// The data name of a choice's entry in one pair; null for "default" or out of range.
// Start-up installs it as the race's player texture hook (which = VARIANT_*).
const char *menu_variant_path(int which, int32_t index);
void menu_free_variants(void);  // shutdown and tests

// Fills the settings' Bike Graphics rebuild hook (before the setup file is read).
void menu_install_hooks(void);

// Test seam: screen closed, nothing selected or blocked, flags cleared, hover
// forgotten (registrations stay).
void menu_reset_for_test(void);

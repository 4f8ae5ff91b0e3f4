// menu_race: the screens from which a race is set up and started — the main menu,
// New Race with its 40 starting-gate slots, Time Trial, Playback Race (watch or race
// a recorded demo) and the exit screen. Every start closes the menu, drops an open
// race-server connection and calls race_start with a lineup and the race settings.
// The points series screens are menu_series. Game thread only.
#pragma once
#include <cstdint>

#include "race/race.h"

// Registers the main, new race, time trial, playback, exit and series screens (start-up,
// with the other hooks).
void menu_race_install(void);
// Fills the playback list's first page from the demos (data names "@demos/x.skdemo" and
// display names, count entries; the caller keeps them for the run) and the series list's
// first page (after series_load_all).
void menu_race_fill_lists(const char *const *demo_paths, const char *const *demo_names, int32_t demo_count);

// Draw and key functions (registered by menu_race_install).
void menu_screen_main(void);
void menu_main_key(int32_t code);
void menu_screen_new_race(void);
void menu_new_race_key(int32_t code);
void menu_screen_time_trial(void);
void menu_time_trial_key(int32_t code);
void menu_screen_playback(void);
void menu_playback_key(int32_t code);
void menu_screen_exit(void);

// The places --rotate-lineup moves the lineup on after each New Race start.
extern int32_t menu_rotate_lineup;
// The lineup moved on by r places: entry i goes to (i + r) mod 160 (a non-negative
// remainder, also for negative r).
void menu_rotate(const LineupKind in[MAX_RIDERS], int32_t r, LineupKind out[MAX_RIDERS]);

// The playback list's page (20 demos per page); kept between visits.
extern int32_t menu_playback_page;

// Paging shared by the paged screens: page + delta clamped to 0 .. pages - 1 (at
// least one page) for count entries of 20 per page.
int32_t menu_page_step(int32_t page, int32_t delta, int32_t count);

// menu_race: main menu, New Race, Time Trial, Playback Race and the exit screen.
#include "ui/menu_race.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <strings.h>

#include "data/vfs.h"
#include "net/net.h"
#include "race/demo.h"
#include "render/camera.h"
#include "settings/settings.h"
#include "ui/menu.h"
#include "ui/menu_series.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "util/con.h"

// Draws the screens that lead to a race and handles their keys, with menu_selected as the number
// that links a drawn item, its rectangle and its key handling. A start closes the menu, drops the
// network connection and then calls race_start with a lineup built from the setting records. The
// playback list combines the demos handed over at start-up with an optional first row for the
// default recording, and its row labels are a cache that must be refilled when the page or the
// list changes. menu_race_install hands the draw functions, key functions and item lists to the
// menu, and menu_race_fill_lists supplies the demos.
int32_t menu_rotate_lineup;
int32_t menu_playback_page;

enum { PAGE_ROWS = 20 };
static const float LIST_WIDTH = 41.99667f;

// ---- Shared -----------------------------------------------------------------------------

int32_t menu_page_step(int32_t page, int32_t delta, int32_t count)
{
    // Rounds up, so a part-filled page counts: 41 entries give (41 + 19) / 20 = 3 pages. No
    // entries give 0, which is raised to 1 so that page 0 stays valid.
    int32_t pages = (count + PAGE_ROWS - 1) / PAGE_ROWS;
    if (pages < 1) pages = 1;
    int32_t p = page + delta;
    // The upper limit is applied first and the lower one last. As pages is at least 1, the result
    // lies in range for a step of either sign.
    if (p > pages - 1) p = pages - 1;
    if (p < 0) p = 0;
    return p;
}

void menu_rotate(const LineupKind in[MAX_RIDERS], int32_t r, LineupKind out[MAX_RIDERS])
{
    // The C++ remainder keeps the sign of r, so MAX_RIDERS is added and the remainder taken again:
    // with 160 riders, r = -3 gives -3, then 157, and entry 0 goes to place 157. The arrays must
    // be different ones, since out is written while in is still being read.
    const int32_t shift = ((r % MAX_RIDERS) + MAX_RIDERS) % MAX_RIDERS;
    for (int32_t i = 0; i < MAX_RIDERS; i++) out[(i + shift) % MAX_RIDERS] = in[i];
}

// "Start" of New Race and Time Trial: a label in the caption pair, strong when selected.
static void draw_start(MenuButton *b, int selected, const UiLayout *l)
{
    const UiColourPair &p = ui_colour_pairs[selected ? UI_PAIR_STRONG_CAPTION : UI_PAIR_CAPTION];
    ui_label(b, selected, l, UI_MENU_COLUMN_WIDTH, 0.0f, p.text, p.box);
}

// Enter, keypad enter, the blank or a click on the Track choice open the chooser;
// other keys step the choice.
static void track_key(int32_t code)
{
    // The tests against 0 keep a zero code from matching a menu key that is itself 0. A click
    // opens the chooser only with the mouse over the Track choice; elsewhere the code goes on to
    // ui_choice_key.
    const bool open = (code != 0 && (code == menu_keys.enter || code == menu_keys.keypad_enter)) ||
                      code == UI_KEY_BLANK ||
                      (code != 0 && code == menu_keys.cursor_left && ui_mouse_in(&setting_track.rect));
    if (open)
        menu_chooser_open(&setting_track, "Choose Track", menu_chooser_store_index);
    else
        ui_choice_key(&setting_track, code);
}

// Declared ahead of its definition because menu_main_key refreshes the playback list before it
// opens that screen.
static void playback_list_recording(void);

// ---- Main menu --------------------------------------------------------------------------

enum { MAIN_ITEMS = 9 };
// The position in this array is the selection number and also the index into s_main_targets. Quit
// must stay last, as menu_main_key finds it as MAIN_ITEMS - 1.
static MenuButton s_main[MAIN_ITEMS] = {
    { "New Race", {} },
    { "Playback Race", {} },
    { "Points Series", {} },
    { "Time Trial", {} },
    { "Multiplayer", {} },
    { "Bike Setup", {} },
    { "Graphics/Sound Setup", {} },
    { "Customize Controls", {} },
    { "Quit", {} },
};
static const UiRect *const s_main_items[MAIN_ITEMS + 1] = {
    &s_main[0].rect, &s_main[1].rect, &s_main[2].rect, &s_main[3].rect, &s_main[4].rect,
    &s_main[5].rect, &s_main[6].rect, &s_main[7].rect, &s_main[8].rect, nullptr,
};
// One entry shorter than the menu: Quit has no target here, because it needs more than opening a
// screen.
static const int32_t s_main_targets[MAIN_ITEMS - 1] = {
    SCREEN_NEW_RACE,    SCREEN_PLAYBACK,   SCREEN_SERIES_LIST, SCREEN_TIME_TRIAL,
    SCREEN_MULTIPLAYER, SCREEN_BIKE_SETUP, SCREEN_GRAPHICS,    SCREEN_CONTROLS,
};

void menu_screen_main(void)
{
    menu_draw_background();
    UiLayout l;
    ui_begin_menu(32.0f, 0.0f, -4.5f, &l);
    for (int32_t i = 0; i < MAIN_ITEMS; i++) {
        if (i > 0) ui_cursor_move(&l, 0.0f, -1.375f);
        ui_button(&s_main[i], menu_selected == i, &l, UI_MENU_COLUMN_WIDTH, 0.0f);
    }
    ui_end();
    // The notice fades out over the first 10 s of game time.
    float alpha = (float)(10.0 - game_clock);
    // The value runs from 10 down and is cut to 1, so the notice is fully opaque until 9 s and
    // fades during the last second: at 9.4 s alpha is 0.6. From 10 s on the overlay is skipped
    // altogether.
    if (alpha <= 0.0f) return;
    if (alpha > 1.0f) alpha = 1.0f;
    const float lines = 40.0f;
    // The overlay is 40 units high, so its width follows from the shape of the view: at 4 to 3 it
    // is 53.3 units. The notice is centred over that span. The test avoids a division by zero when
    // the view has no height.
    const float width = view_half_height > 0.0f ? lines * view_half_width / view_half_height : 0.0f;
    ui_begin_overlay(lines);
    glTranslatef(0.0f, -37.0f, 0.0f);
    text_draw_centered_shadow(1, 1, 1, alpha, 0.0f, width,
                              "Although this software depicts real objects and places, it is not");
    glTranslatef(0.0f, -1.0f, 0.0f);
    text_draw_centered_shadow(1, 1, 1, alpha, 0.0f, width,
                              "endorsed by or affiliated with any of the subjects depicted.");
    ui_end();
}

void menu_main_key(int32_t code)
{
    if (menu_step_selection(code, MAIN_ITEMS)) return;
    const int32_t s = menu_selected;
    // The range is tested before the button is looked up, so a selection outside the menu cannot
    // index past s_main.
    if (s < 0 || s >= MAIN_ITEMS || !ui_button_pressed(&s_main[s], code)) return;
    if (s == MAIN_ITEMS - 1) {
        menu_open(SCREEN_EXIT);
        menu_blocked = 1;  // a second key of this frame must not quit
        return;
    }
    // Done at each visit, since a recording may have begun or its file appeared after the list was
    // filled at start-up.
    if (s_main_targets[s] == SCREEN_PLAYBACK) playback_list_recording();
    menu_open(s_main_targets[s]);
}

// ---- New Race ---------------------------------------------------------------------------

static MenuButton s_back_new_race = { "Back to Main Menu", {} };
static MenuButton s_back_time_trial = { "Back to Main Menu", {} };
static MenuButton s_back_playback = { "Back to Main Menu", {} };
static MenuButton s_start_new_race = { "Start", {} };
static MenuButton s_start_time_trial = { "Start", {} };

// Items 0 to 6 are the buttons and race settings; gate index g is item 7 + g.
enum { NEW_RACE_ITEMS = 7 + GATE_SLOTS };
// The order must match the item numbers used for drawing and in menu_new_race_key. All the gates
// are written out, so a change of GATE_SLOTS needs this list changed as well.
static const UiRect *const s_new_race_items[NEW_RACE_ITEMS + 1] = {
    &s_back_new_race.rect,   &s_start_new_race.rect,  &setting_track.rect,     &setting_record.rect,
    &setting_skill.rect,     &setting_minutes.rect,   &setting_laps.rect,      &setting_slots[0].rect,
    &setting_slots[1].rect,  &setting_slots[2].rect,  &setting_slots[3].rect,  &setting_slots[4].rect,
    &setting_slots[5].rect,  &setting_slots[6].rect,  &setting_slots[7].rect,  &setting_slots[8].rect,
    &setting_slots[9].rect,  &setting_slots[10].rect, &setting_slots[11].rect, &setting_slots[12].rect,
    &setting_slots[13].rect, &setting_slots[14].rect, &setting_slots[15].rect, &setting_slots[16].rect,
    &setting_slots[17].rect, &setting_slots[18].rect, &setting_slots[19].rect, &setting_slots[20].rect,
    &setting_slots[21].rect, &setting_slots[22].rect, &setting_slots[23].rect, &setting_slots[24].rect,
    &setting_slots[25].rect, &setting_slots[26].rect, &setting_slots[27].rect, &setting_slots[28].rect,
    &setting_slots[29].rect, &setting_slots[30].rect, &setting_slots[31].rect, &setting_slots[32].rect,
    &setting_slots[33].rect, &setting_slots[34].rect, &setting_slots[35].rect, &setting_slots[36].rect,
    &setting_slots[37].rect, &setting_slots[38].rect, &setting_slots[39].rect, nullptr,
};

void menu_screen_new_race(void)
{
    UiLayout l;
    menu_begin_screen("New Race", &l);
    ui_button(&s_back_new_race, menu_selected == 0, &l, UI_MENU_COLUMN_WIDTH, 0.0f);
    ui_cursor_move(&l, 0.0f, -1.375f);
    draw_start(&s_start_new_race, menu_selected == 1, &l);
    // Moves right without moving down, so Track stands on the same line as Start and the other
    // settings follow below it.
    ui_cursor_move(&l, 15.5f, 0.0f);
    const float w = 42.666668f - 15.0f - 0.5f;
    ui_choice(&setting_track, menu_selected == 2, &l, w, 0.0f, 0.375f);
    ui_cursor_move(&l, 0.0f, -1.375f);
    ui_choice(&setting_record, menu_selected == 3, &l, w, 0.0f, 0.375f);
    ui_cursor_move(&l, 0.0f, -1.375f);
    ui_choice(&setting_skill, menu_selected == 4, &l, w, 0.0f, 0.375f);
    ui_cursor_move(&l, 0.0f, -1.375f);
    ui_slider(&setting_minutes, menu_selected == 5, &l, w, 0.0f, 0.375f);
    ui_cursor_move(&l, 0.0f, -1.375f);
    ui_slider(&setting_laps, menu_selected == 6, &l, w, 0.0f, 0.375f);
    ui_end();

    // The gate columns start one row lower than the rows of 42 lines would put them, so
    // their first row clears the Laps slider above it; the last row still ends inside
    // the window.
    ui_begin_menu(42.0f, 4.6666665f, 1.375f * 20.0f - 42.0f + 1.0f - 1.375f, &l);
    // Filled column by column: the left one holds gate indexes 0 to 19, the right one 20 to 39.
    // Column 1, row 4 is index 24, which is item 31.
    for (int32_t column = 0; column < 2; column++) {
        for (int32_t row = 0; row < 20; row++) {
            const int32_t g = column * 20 + row;
            ui_choice(&setting_slots[g], menu_selected == 7 + g, &l, 18.666666f, 0.0f, 0.33f);
            ui_cursor_move(&l, 0.0f, -1.375f);
        }
        // The 20 rows have moved the cursor down by 27.5, so the same amount is added back while
        // it moves right to the top of the next column.
        ui_cursor_move(&l, 28.0f, 1.375f * 20.0f);
    }
    ui_end();
}

static void start_new_race(void)
{
    menu_open(SCREEN_NONE);
    LineupKind lineup[MAX_RIDERS];
    // The lineup covers all riders but the screen sets only the gates, so the places after the
    // last gate are filled as empty.
    for (int32_t i = 0; i < MAX_RIDERS; i++)
        lineup[i] = i < GATE_SLOTS ? setting_slots[i].index : LINEUP_EMPTY;
    // The connection is dropped before the start, so the local race does not begin with a server
    // still attached.
    net_drop_connection();
    // Minutes become ticks by way of seconds, and the cast drops a part tick.
    race_start(lineup, 0, setting_record.index, (int32_t)(setting_minutes.value * 60.0 / TICK_SECONDS),
               (int32_t)setting_laps.value, setting_skill.index);
    // The next race's gates: the lineup moved on; a rider moved past gate 40 leaves.
    LineupKind moved[MAX_RIDERS];
    // Worked out after the start and into a second array, so the race just started keeps the gates
    // that were shown. With a rotation of 1, the rider at gate 1 moves to gate 2, and the one at
    // gate 40 goes to index 40, beyond the slots copied back.
    menu_rotate(lineup, menu_rotate_lineup, moved);
    for (int32_t i = 0; i < GATE_SLOTS; i++) {
        SettingChoice *c = &setting_slots[i];
        // The choice can hold only values from 0 to count - 1. A rider kind outside that range
        // becomes an empty slot, so the choice never gets an index without an entry.
        c->index = moved[i] >= 0 && moved[i] < c->count ? moved[i] : SLOT_EMPTY;
    }
}

void menu_new_race_key(int32_t code)
{
    if (menu_step_selection(code, NEW_RACE_ITEMS)) return;
    const int32_t s = menu_selected;
    switch (s) {
    case 0:
        if (ui_button_pressed(&s_back_new_race, code)) menu_open(SCREEN_MAIN);
        return;
    case 1:
        if (ui_button_pressed(&s_start_new_race, code)) start_new_race();
        return;
    case 2: track_key(code); return;
    case 3: ui_choice_key(&setting_record, code); return;
    case 4: ui_choice_key(&setting_skill, code); return;
    case 5: ui_slider_key(&setting_minutes, code); return;
    case 6: ui_slider_key(&setting_laps, code); return;
    default:
        // Takes off the 7 items above the gates: item 31 changes gate index 24.
        if (s >= 7 && s < NEW_RACE_ITEMS) ui_choice_key(&setting_slots[s - 7], code);
        return;
    }
}

// ---- Time Trial -------------------------------------------------------------------------

enum { TIME_TRIAL_ITEMS = 5 };
// The order is the item number that the drawing code and the switch in menu_time_trial_key use.
static const UiRect *const s_time_trial_items[TIME_TRIAL_ITEMS + 1] = {
    &s_back_time_trial.rect,           &s_start_time_trial.rect,       &setting_track.rect,
    &setting_ghost_fade_distance.rect, &setting_time_trial_abort.rect, nullptr,
};

void menu_screen_time_trial(void)
{
    UiLayout l;
    menu_begin_screen("Time Trial", &l);
    ui_button(&s_back_time_trial, menu_selected == 0, &l, UI_MENU_COLUMN_WIDTH, 0.0f);
    ui_cursor_move(&l, 0.0f, -1.375f);
    draw_start(&s_start_time_trial, menu_selected == 1, &l);
    ui_cursor_move(&l, 0.33f, -2.375f);
    ui_choice(&setting_track, menu_selected == 2, &l, LIST_WIDTH, 0.0f, 0.4f);
    ui_cursor_move(&l, 0.0f, -1.375f);
    ui_slider(&setting_ghost_fade_distance, menu_selected == 3, &l, LIST_WIDTH, 0.0f, 0.4f);
    ui_cursor_move(&l, 0.0f, -1.375f);
    ui_choice(&setting_time_trial_abort, menu_selected == 4, &l, LIST_WIDTH, 0.0f, 0.4f);
    ui_end();
}

void menu_time_trial_key(int32_t code)
{
    if (menu_step_selection(code, TIME_TRIAL_ITEMS)) return;
    switch (menu_selected) {
    case 0:
        if (ui_button_pressed(&s_back_time_trial, code)) menu_open(SCREEN_MAIN);
        return;
    case 1:
        if (!ui_button_pressed(&s_start_time_trial, code)) return;
        menu_open(SCREEN_NONE);
        net_drop_connection();
        // Passes no lineup, no recording, a time of 0 and 1000 laps. The New Race minutes and laps
        // settings play no part here.
        race_start(nullptr, 0, 0, 0, 1000, setting_skill.index);
        return;
    case 2: track_key(code); return;
    case 3: ui_slider_key(&setting_ghost_fade_distance, code); return;
    case 4: ui_choice_key(&setting_time_trial_abort, code); return;
    default: return;
    }
}

// ---- Playback Race ----------------------------------------------------------------------

static const char *const *s_demo_paths;
// Runs parallel to s_demo_paths: the same index in both is the same demo. Only the pointers are
// kept, not copies of the texts.
static const char *const *s_demo_names;
static int32_t s_demo_count;
// The demo list is read from the data index at start-up. The player's last race,
// "@demos/default.skdemo", recorded for the first time in this run is not in it: it is
// listed first (1) once the file is there or while the race is being recorded into it
// (the next race start, which playing it is, completes the file before it is opened),
// as the next start-up would list it.
static int32_t s_recording_listed;

// The length of the list as shown. Paging and range tests use this and not s_demo_count, or the
// last demo could not be reached while the recording is listed.
static int32_t playback_count(void) { return s_demo_count + s_recording_listed; }

// Turns a list position into a data name. With the recording listed it takes position 0 and the
// others shift by one, so position 3 is s_demo_paths[2]. The caller must keep entry below
// playback_count().
static const char *playback_path(int32_t entry)
{
    if (s_recording_listed && entry == 0) return DEMO_DEFAULT_NAME;
    return s_demo_paths[entry - s_recording_listed];
}

// Uses the same shift as playback_path, so a row's label and the demo it plays stay together.
static const char *playback_name(int32_t entry)
{
    if (s_recording_listed && entry == 0) return "default";
    return s_demo_names ? s_demo_names[entry - s_recording_listed] : nullptr;
}

static MenuButton s_playback_prev = { "Prev Page", {} };
static MenuButton s_playback_next = { "Next Page", {} };
// A null label marks a row without a demo. Drawing and key handling both go by it.
static MenuButton s_playback_rows[PAGE_ROWS];

// 24 items: back, mode and previous page are 0 to 2, the rows are 3 to 22, and next page is 23.
enum { PLAYBACK_ITEMS = 4 + PAGE_ROWS, PLAYBACK_NEXT = PLAYBACK_ITEMS - 1 };
static const UiRect *const s_playback_items[PLAYBACK_ITEMS + 1] = {
    &s_back_playback.rect,
    &setting_playback_mode.rect,
    &s_playback_prev.rect,
    &s_playback_rows[0].rect,
    &s_playback_rows[1].rect,
    &s_playback_rows[2].rect,
    &s_playback_rows[3].rect,
    &s_playback_rows[4].rect,
    &s_playback_rows[5].rect,
    &s_playback_rows[6].rect,
    &s_playback_rows[7].rect,
    &s_playback_rows[8].rect,
    &s_playback_rows[9].rect,
    &s_playback_rows[10].rect,
    &s_playback_rows[11].rect,
    &s_playback_rows[12].rect,
    &s_playback_rows[13].rect,
    &s_playback_rows[14].rect,
    &s_playback_rows[15].rect,
    &s_playback_rows[16].rect,
    &s_playback_rows[17].rect,
    &s_playback_rows[18].rect,
    &s_playback_rows[19].rect,
    &s_playback_next.rect,
    nullptr,
};

// Caches the names of the current page. It must run again after a change of the page, the demo
// list or s_recording_listed, or the labels no longer match what a row plays. With 45 entries,
// page 2 puts entries 40 to 44 in its first five rows and clears the other fifteen.
static void playback_fill_rows(void)
{
    for (int32_t r = 0; r < PAGE_ROWS; r++) {
        const int32_t i = menu_playback_page * PAGE_ROWS + r;
        s_playback_rows[r].label = i < playback_count() ? playback_name(i) : nullptr;
    }
}

static void playback_list_recording(void)
{
    // The recording gets a row of its own only if the index does not hold it already, or it would
    // be listed twice. Case is ignored in the comparison.
    bool listed = false;
    for (int32_t i = 0; i < s_demo_count && !listed; i++)
        listed = strcasecmp(s_demo_paths[i], DEMO_DEFAULT_NAME) == 0;
    // A file being recorded during a time trial does not count as the player's last race.
    const bool recording = demo_record_file && !time_trial;
    s_recording_listed = !listed && (recording || vfs_data_name_present(DEMO_DEFAULT_NAME)) ? 1 : 0;
    // The extra row may have come or gone, which moves every demo by one place, so the labels are
    // built anew.
    playback_fill_rows();
}

void menu_screen_playback(void)
{
    UiLayout l;
    menu_begin_screen("Playback Race", &l);
    ui_button(&s_back_playback, menu_selected == 0, &l, UI_MENU_COLUMN_WIDTH, 0.0f);
    ui_cursor_move(&l, 21.993334f, 0.0f);
    ui_choice(&setting_playback_mode, menu_selected == 1, &l, 20.333334f, 0.0f, 0.5f);
    ui_cursor_move(&l, -21.663334f, -2.0f);
    ui_button(&s_playback_prev, menu_selected == 2, &l, LIST_WIDTH, 0.5f);
    ui_cursor_move(&l, 0.0f, -0.125f);
    for (int32_t r = 0; r < PAGE_ROWS; r++) {
        ui_cursor_move(&l, 0.0f, -1.25f);
        // The cursor moves down for an empty row too, so Next Page keeps its height on a short
        // last page. The empty row's rectangle is cleared, or the place where an earlier page drew
        // a demo would still react to the mouse.
        MenuButton *row = &s_playback_rows[r];
        if (row->label)
            ui_list_entry(row, menu_selected == r + 3, &l, LIST_WIDTH, 0.0f, r);
        else
            ui_rect_clear(&row->rect);
    }
    ui_cursor_move(&l, 0.0f, -1.375f);
    ui_button(&s_playback_next, menu_selected == PLAYBACK_NEXT, &l, LIST_WIDTH, 0.5f);
    ui_end();
}

static void play_demo(int32_t entry)
{
    LineupKind lineup[MAX_RIDERS];
    // When a demo is only watched, the lineup stays empty like this and record stays 0.
    for (int32_t i = 0; i < MAX_RIDERS; i++) lineup[i] = LINEUP_EMPTY;
    const char *name = playback_path(entry);
    int record = 0;
    if (setting_playback_mode.index == 1) {  // Race Against
        int32_t gate = 0;
        // The player takes the first gate set to human on the New Race screen, or the first gate
        // of all if none is: with indexes 3 and 7 human, gate 3 is used.
        for (int32_t g = 0; g < GATE_SLOTS; g++)
            if (setting_slots[g].index == SLOT_HUMAN) {
                gate = g;
                break;
            }
        lineup[gate] = LINEUP_PLAYER;
        record = setting_record.index;
        // Racing against the default demo never records into it: the line is printed
        // whether Record Demo is on or not.
        if (strcmp(name, DEMO_DEFAULT_NAME) == 0) {
            con_printf("Can't record and play from same file - recording disabled\n");
            record = 0;
        }
    }
    // Hands the demo to race_start, which has no parameter for it. It is cleared straight after
    // the call, so a later race from another screen does not find it still set.
    demo_play_name = name;
    menu_open(SCREEN_NONE);
    net_drop_connection();
    race_start(lineup, 1, record, 0, 10, setting_skill.index);
    demo_play_name = nullptr;
}

void menu_playback_key(int32_t code)
{
    // Steps the selection itself instead of calling menu_step_selection, because rows without a
    // demo have to be skipped.
    int32_t s = menu_selected, dir = 0;
    if (code != 0 && code == menu_keys.down)
        s++, dir = 1;
    else if (code != 0 && code == menu_keys.up)
        s--, dir = -1;
    if (dir) {
        // Empty rows are stepped over in the direction of travel.
        const int32_t n = playback_count() - menu_playback_page * PAGE_ROWS;
        // With 45 entries on page 2, n is 5 and the filled rows are items 3 to 7. Down from 7
        // gives 8 and runs on to 23; up from 23 gives 22 and runs back to 7. A page with 20 or
        // more entries left has no gap to cross.
        if (n <= PAGE_ROWS)
            while (s >= n + 3 && s < PLAYBACK_NEXT) s += dir;
        // The selection stops at both ends and does not wrap around.
        if (s < 0) s = 0;
        if (s > PLAYBACK_NEXT) s = PLAYBACK_NEXT;
        menu_selected = s;
        return;
    }
    if (s == 0) {
        if (ui_button_pressed(&s_back_playback, code)) menu_open(SCREEN_MAIN);
    } else if (s == 1) {
        ui_choice_key(&setting_playback_mode, code);
    } else if (s == 2 || s == PLAYBACK_NEXT) {
        if (!ui_button_pressed(s == 2 ? &s_playback_prev : &s_playback_next, code)) return;
        // At the first or last page the step is cut off and the same page is filled again. The
        // selection stays on the button, so pressing it repeatedly leafs through the list.
        menu_playback_page = menu_page_step(menu_playback_page, s == 2 ? -1 : 1, playback_count());
        playback_fill_rows();
    } else if (s >= 3 && s < PLAYBACK_NEXT) {
        const MenuButton *row = &s_playback_rows[s - 3];
        const int32_t entry = menu_playback_page * PAGE_ROWS + (s - 3);
        // An empty row is refused before play_demo, since playback_path does no range test of its
        // own.
        if (!row->label || entry >= playback_count() || !ui_button_pressed(row, code)) return;
        play_demo(entry);
    }
}

// ---- Exit ---------------------------------------------------------------------------------

void menu_screen_exit(void)
{
    menu_draw_background();
    UiLayout l;
    ui_begin_menu(25.0f, 16.666666f, -10.0f, &l);
    text_draw_centered_shadow(1, 1, 1, 1, -12.5f, 12.5f, "Skarvo");
    glTranslatef(0.0f, -4.0f, 0.0f);
    text_draw_centered_shadow(1, 1, 1, 1, -12.5f, 12.5f, "Press any key to exit or ESC to keep playing");
    ui_end();
}

// ---- Registration -------------------------------------------------------------------------

void menu_race_fill_lists(const char *const *demo_paths, const char *const *demo_names, int32_t demo_count)
{
    s_demo_paths = demo_paths;
    s_demo_names = demo_names;
    // If either array is missing the count is 0, so no row looks into a null list.
    s_demo_count = demo_paths && demo_names ? demo_count : 0;
    // The extra row is left out for now; menu_main_key has it decided when the playback screen is
    // opened. This and the page must be set before the rows are filled, which reads both.
    s_recording_listed = 0;
    menu_playback_page = 0;
    playback_fill_rows();
    // The same order holds for the series list: first the page, then its rows.
    menu_series_page = 0;
    menu_series_fill_rows();
}

void menu_race_install(void)
{
    // Ties a screen number to its draw function, its key function and the list of item rectangles.
    menu_register_screen(SCREEN_MAIN, { menu_screen_main, menu_main_key, s_main_items });
    menu_register_screen(SCREEN_NEW_RACE, { menu_screen_new_race, menu_new_race_key, s_new_race_items });
    menu_register_screen(SCREEN_TIME_TRIAL,
                         { menu_screen_time_trial, menu_time_trial_key, s_time_trial_items });
    menu_register_screen(SCREEN_PLAYBACK, { menu_screen_playback, menu_playback_key, s_playback_items });
    // The exit screen has nothing to select, so it is registered without a key function or item
    // list, and its keys are not handled here.
    menu_register_screen(SCREEN_EXIT, { menu_screen_exit, nullptr, nullptr });
    menu_series_install();
}

// menu_series: the series list, the standings screen and series event starts.
#include "ui/menu_series.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/net.h"
#include "race/race.h"
#include "race/series.h"
#include "settings/settings.h"
#include "ui/menu.h"
#include "ui/menu_race.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "util/con.h"
#include "util/mem.h"
#include "util/sort.h"

// Draws the two series screens, turns their key presses into state changes and starts a series'
// next event. The list screen shows one page of series_list; choosing a row stores its absolute
// index in series_shown, which the standings screen and the event start look up again through
// shown(). Draw and key functions share menu_selected, so an item's number has to mean the same
// thing in the drawing code, the key handler and the rectangle list registered for that screen.
// The standings are recomputed from the event results on every draw, so nothing has to be
// refreshed when a result arrives. menu_series_fill_rows must run after a page change, because the
// rows keep pointers to the names of the page they were filled for.
int32_t series_shown;
int32_t menu_series_page;

// Item numbers of the list: 0 is Back, 1 is Prev Page, 2 to 21 are the rows and LIST_NEXT, 22, is
// Next Page. Row r is therefore item r + 2.
enum { PAGE_ROWS = 20, LIST_ITEMS = PAGE_ROWS + 3, LIST_NEXT = LIST_ITEMS - 1 };
static const float LIST_WIDTH = 41.99667f;

// ---- Series list ------------------------------------------------------------------------

static MenuButton s_list_back = { "Back to Main Menu", {} };
static MenuButton s_list_prev = { "Prev Page", {} };
static MenuButton s_list_next = { "Next Page", {} };
static MenuButton s_list_rows[PAGE_ROWS];

// Indexed by item number, so the order has to follow the numbering above; the extra entry is the
// null that ends the list.
static const UiRect *const s_list_items[LIST_ITEMS + 1] = {
    &s_list_back.rect,     &s_list_prev.rect,     &s_list_rows[0].rect,  &s_list_rows[1].rect,
    &s_list_rows[2].rect,  &s_list_rows[3].rect,  &s_list_rows[4].rect,  &s_list_rows[5].rect,
    &s_list_rows[6].rect,  &s_list_rows[7].rect,  &s_list_rows[8].rect,  &s_list_rows[9].rect,
    &s_list_rows[10].rect, &s_list_rows[11].rect, &s_list_rows[12].rect, &s_list_rows[13].rect,
    &s_list_rows[14].rect, &s_list_rows[15].rect, &s_list_rows[16].rect, &s_list_rows[17].rect,
    &s_list_rows[18].rect, &s_list_rows[19].rect, &s_list_next.rect,     nullptr,
};

void menu_series_fill_rows(void)
{
    for (int32_t r = 0; r < PAGE_ROWS; r++) {
        // Page 2, row 3 gives series 43. Rows past the end of the list get a null label, which the
        // drawing, stepping and key code take as "no such row".
        const int32_t i = menu_series_page * PAGE_ROWS + r;
        s_list_rows[r].label = i < series_count ? series_list[i].name : nullptr;
    }
}

static bool last_page(void)
{
    // The last index is divided, not the count, so a full page does not promise another: 40 series
    // give 39 / 20 = page 1 as the last, 41 give page 2. Without any series, whatever page is set
    // counts as the last.
    return series_count <= 0 || (series_count - 1) / PAGE_ROWS == menu_series_page;
}

// Prev Page on the first page, Next Page on the last and the empty rows are hidden.
static bool list_hidden(int32_t item)
{
    if (item == 1) return menu_series_page == 0;
    if (item == LIST_NEXT) return last_page();
    if (item >= 2 && item < LIST_NEXT) return s_list_rows[item - 2].label == nullptr;
    return false;
}

void menu_screen_series_list(void)
{
    UiLayout l;
    menu_begin_screen("Points Series", &l);
    ui_button(&s_list_back, menu_selected == 0, &l, UI_MENU_COLUMN_WIDTH, 0.0f);
    ui_cursor_move(&l, 0.33f, -2.0f);
    // A hidden item has its rectangle cleared, so the box of an earlier draw does not linger in
    // s_list_items. The cursor moves stand outside the conditions, which keeps the other items in
    // place when one disappears.
    if (menu_series_page != 0)
        ui_button(&s_list_prev, menu_selected == 1, &l, LIST_WIDTH, 0.5f);
    else
        ui_rect_clear(&s_list_prev.rect);
    ui_cursor_move(&l, 0.0f, -0.125f);
    for (int32_t r = 0; r < PAGE_ROWS; r++) {
        ui_cursor_move(&l, 0.0f, -1.25f);
        MenuButton *row = &s_list_rows[r];
        if (row->label)
            ui_button(row, menu_selected == r + 2, &l, LIST_WIDTH, 0.0f);
        else
            ui_rect_clear(&row->rect);
    }
    ui_cursor_move(&l, 0.0f, -1.375f);
    if (!last_page())
        ui_button(&s_list_next, menu_selected == LIST_NEXT, &l, LIST_WIDTH, 0.5f);
    else
        ui_rect_clear(&s_list_next.rect);
    ui_end();
}

void menu_series_list_key(int32_t code)
{
    // The test for 0 keeps an empty key code from matching a menu key that is itself 0.
    int32_t dir = 0;
    if (code != 0 && code == menu_keys.down)
        dir = 1;
    else if (code != 0 && code == menu_keys.up)
        dir = -1;
    if (dir) {
        // Hidden items are stepped over; with nothing visible that way the selection stays.
        int32_t s = menu_selected + dir;
        while (s >= 0 && s <= LIST_NEXT && list_hidden(s)) s += dir;
        // With 5 series on page 0, item 6 is the last row; Down from there runs over the hidden
        // items 7 to 22, ends at 23 and is dropped. Up from item 2 skips the hidden Prev Page and
        // lands on Back.
        if (s >= 0 && s <= LIST_NEXT) menu_selected = s;
        return;
    }
    const int32_t s = menu_selected;
    if (s == 0) {
        if (ui_button_pressed(&s_list_back, code)) menu_open(SCREEN_MAIN);
    } else if (s == 1 || s == LIST_NEXT) {
        // The hidden test is needed because turning to the first or last page does not move
        // menu_selected here, so the selection can rest on a button that is no longer shown.
        if (list_hidden(s) || !ui_button_pressed(s == 1 ? &s_list_prev : &s_list_next, code)) return;
        menu_series_page = menu_page_step(menu_series_page, s == 1 ? -1 : 1, series_count);
        menu_series_fill_rows();
    } else if (s >= 2 && s < LIST_NEXT) {
        const MenuButton *row = &s_list_rows[s - 2];
        if (!row->label || !ui_button_pressed(row, code)) return;
        // The inverse of the index in menu_series_fill_rows: item 5 on page 1 is series 20 + 3 =
        // 23. It is set before the standings screen opens, since that screen reads it.
        series_shown = menu_series_page * PAGE_ROWS + (s - 2);
        menu_open(SCREEN_SERIES_STANDINGS);
    }
}

// ---- Starting an event --------------------------------------------------------------------

static PointsSeries *shown(void)
{
    // Null when the index lies outside the current list; callers test for this instead of checking
    // series_shown themselves.
    return series_shown >= 0 && series_shown < series_count ? &series_list[series_shown] : nullptr;
}

int menu_series_start_event(void)
{
    PointsSeries *s = shown();
    LineupKind lineup[MAX_RIDERS];
    // The lineup is asked for first because its failure also covers a finished series, where
    // completed_events is no longer the index of an event.
    if (!s || !series_event_lineup(s, lineup)) return 0;
    const SeriesEvent *ev = &s->events[s->completed_events];
    // A track index outside the track setting's range leaves the current track selected.
    if (ev->track >= 0 && ev->track < setting_track.count) setting_track.index = ev->track;
    // Minutes come from the file: the limit is kept within 0 .. INT32_MAX ticks.
    double ticks = (double)ev->minutes * 60.0 / TICK_SECONDS;
    // The sum is done in double and clamped before the cast, because converting a double that does
    // not fit into int32_t is undefined. Negative minutes become 0.
    if (ticks < 0.0) ticks = 0.0;
    if (ticks > 2147483647.0) ticks = 2147483647.0;
    // Any connection is dropped before the race starts, so the event runs as a local race.
    net_drop_connection();
    race_start(lineup, 0, setting_record.index, (int32_t)ticks, ev->laps, s->robot_skill);
    return 1;
}

// ---- Standings ------------------------------------------------------------------------------

static MenuButton s_st_back = { "Back to Points Series List", {} };
static MenuButton s_st_enter = { "Enter Next Event", {} };
static MenuButton s_st_practice = { "Practice Next Event", {} };
static MenuButton s_st_reset = { "Reset Points", {} };
static const UiRect *const s_standings_items[5] = {
    &s_st_back.rect, &s_st_enter.rect, &s_st_practice.rect, &s_st_reset.rect, nullptr,
};

// Compares instead of subtracting, so a 64-bit difference is never squeezed into the int32_t
// result. Totals 25 and 22 give -1, which puts 25 first. The rider index settles full ties: a heap
// sort does not keep the order of equal elements, and without it tied riders could change places.
int32_t menu_series_compare_total(const void *a, const void *b)
{
    const SeriesTotalRow *x = (const SeriesTotalRow *)a, *y = (const SeriesTotalRow *)b;
    if (x->total != y->total) return x->total < y->total ? 1 : -1;
    if (x->position != y->position) return x->position > y->position ? 1 : -1;
    return x->rider > y->rider ? 1 : x->rider < y->rider ? -1 : 0;
}

// A round: the events first .. last, the last one scoring (it ends a meeting).
struct Round {
    // Event indices, both inclusive; a round of a single event has first equal to last.
    int32_t first, last;
};

// An event whose first points entry is 0 does not score and joins the next scoring one. Five
// events scoring at 1, 2 and 4 give the rounds 0-1, 2-2 and 3-4. Events after the last scoring one
// belong to no round. The output needs room for one round per event.
static int32_t build_rounds(const PointsSeries *s, Round *out)
{
    int32_t n = 0, first = 0;
    for (int32_t e = 0; e < s->event_count; e++) {
        if (s->events[e].meeting_points[0] == 0) continue;
        out[n++] = { first, e };
        first = e + 1;
    }
    return n;
}

// The cell of one rider in one round.
static void round_cell(const PointsSeries *s, const Round &r, int32_t rider, char *out, size_t size)
{
    // Completed events inside this round. For events 3 to 5, five completed events give 5 - 3 = 2,
    // nine give 6 - 3 = 3, and two give -1, shown as a plain dash.
    const int32_t done = (s->completed_events > r.last ? r.last + 1 : s->completed_events) - r.first;
    if (done <= 0) {
        snprintf(out, size, "-");
        return;
    }
    const SeriesEvent *last = &s->events[r.last];
    const int32_t events = r.last - r.first + 1;
    size_t n;
    if (done == events) {
        // The rank counts from 0: it indexes the points table directly and is printed plus one. A
        // finished round of two events reads like "22 (3-1)", points and then the finishes; a
        // round of one event shows the meeting rank instead, as in "22 (2)".
        const int32_t rank = last->meeting_rank[rider];
        n = (size_t)snprintf(out, size, "%d (", last->meeting_points[rank]);
        if (events == 1) {
            snprintf(out + n, size - n, "%d)", rank + 1);
            return;
        }
    } else {
        n = (size_t)snprintf(out, size, "- (");
    }
    // snprintf returns the length it wanted, so n can pass size; without the test size - n would
    // wrap to a huge value. With one of two events done the cell becomes "- (3-)", the trailing
    // dash marking what is still to come.
    for (int32_t e = r.first; e < r.first + done && n < size; e++)
        n += (size_t)snprintf(out + n, size - n, e > r.first ? "-%d" : "%d",
                              s->events[e].finish_position[rider] + 1);
    if (n < size) snprintf(out + n, size - n, done < events ? "-)" : ")");
}

// Draws the rounds in blocks of eight columns, one below another, each with its own totals and
// order. The transform moves down as it goes and is not restored here; the caller's push and pop
// do that. The player is the rider after the last robot, so robot_count + 1 must not exceed
// SERIES_RIDERS_MAX.
static void draw_table(const PointsSeries *s)
{
    const int32_t riders = s->robot_count + 1;
    // The extra element keeps the request above zero bytes for a series without events.
    Round *rounds = (Round *)mem_alloc_or_die(((size_t)s->event_count + 1) * sizeof(Round));
    const int32_t round_count = build_rounds(s, rounds);
    SeriesTotalRow rows[SERIES_RIDERS_MAX];
    int32_t block = 0;
    // The loop tests at the end, so a series without rounds still gets a header and its riders.
    do {
        const int32_t r0 = block * 8;
        const int32_t r1 = r0 + 8 < round_count ? r0 + 8 : round_count;
        ui_fill_quad(0, 0, 0, 0.5f, 0.0f, 0.0f, 57.0f, 1.0f);
        text_draw_centered(1, 1, 1, 1, 0.0f, 3.0f, "No.");
        text_draw_centered(1, 1, 1, 1, 3.0f, 6.0f, "Total");
        for (int32_t r = r0; r < r1; r++) {
            char head[32];
            snprintf(head, sizeof head, "Rd %d", r + 1);
            const float x = 6.0f + 6.0f * (float)(r - r0);
            text_draw_centered(1, 1, 1, 1, x, x + 6.0f, head);
        }
        // Totals up to the end of this block's last round.
        const int32_t end = r1 > 0 ? rounds[r1 - 1].last : -1;
        for (int32_t i = 0; i < riders; i++) rows[i] = { i, 0, 0 };
        for (int32_t e = 0; e <= end && e < s->completed_events; e++) {
            const SeriesEvent *ev = &s->events[e];
            if (ev->meeting_points[0] == 0) continue;
            for (int32_t i = 0; i < riders; i++) {
                rows[i].total += ev->meeting_points[ev->meeting_rank[i]];
                // Overwritten by each later scoring event, so the latest rank remains as the
                // tie-break.
                rows[i].position = ev->meeting_rank[i];
            }
        }
        sort_heap(rows, (size_t)riders, sizeof rows[0], menu_series_compare_total);
        for (int32_t k = 0; k < riders; k++) {
            glTranslatef(0.0f, -1.0f, 0.0f);
            if (k % 2 == 1) ui_fill_quad(1, 1, 1, 0.25f, 0.0f, 0.0f, 57.0f, 1.0f);
            const int32_t rider = rows[k].rider;
            char text[96];
            if (rider < s->robot_count) {
                snprintf(text, sizeof text, "%d", s->race_numbers[rider]);
                text_draw_centered(1, 1, 1, 1, 0.0f, 3.0f, text);
            } else {
                text_draw_centered(0.75f, 0.75f, 1, 1, 0.0f, 3.0f,
                                   setting_number.buffer ? setting_number.buffer : "");
            }
            snprintf(text, sizeof text, "%lld", (long long)rows[k].total);
            text_draw_centered(1, 1, 1, 1, 3.0f, 6.0f, text);
            for (int32_t r = r0; r < r1; r++) {
                round_cell(s, rounds[r], rider, text, sizeof text);
                const float x = 6.0f + 6.0f * (float)(r - r0);
                text_draw_centered(1, 1, 1, 1, x, x + 6.0f, text);
            }
        }
        glTranslatef(0.0f, -1.5f, 0.0f);  // the next block 0.5 lines lower
        block++;
    } while (block * 8 < round_count);
    free(rounds);
}

void menu_series_headline(const PointsSeries *s, char *out, size_t size)
{
    // The precision limits the name to 900 bytes; with the fixed words the line stays below the
    // 1024-byte buffer of the standings screen.
    if (s->completed_events < s->event_count)
        snprintf(out, size, "Next Event: %.900s", s->events[s->completed_events].name);
    else
        snprintf(out, size, "%.900s Final Standings", s->name);
}

void menu_screen_series_standings(void)
{
    // With no series shown the buttons are still drawn, under an empty title, and the headline and
    // table are left out.
    const PointsSeries *s = shown();
    UiLayout l;
    menu_begin_screen(s ? s->name : "", &l);
    ui_button(&s_st_back, menu_selected == 0, &l, UI_MENU_COLUMN_WIDTH, 0.0f);
    ui_cursor_move(&l, 0.0f, -1.375f);
    const UiColourPair &p = ui_colour_pairs[menu_selected == 1 ? UI_PAIR_STRONG_CAPTION : UI_PAIR_CAPTION];
    ui_label(&s_st_enter, menu_selected == 1, &l, UI_MENU_COLUMN_WIDTH, 0.0f, p.text, p.box);
    ui_cursor_move(&l, 0.0f, -1.375f);
    ui_button(&s_st_practice, menu_selected == 2, &l, UI_MENU_COLUMN_WIDTH, 0.0f);
    ui_cursor_move(&l, 0.0f, -1.375f);
    ui_button(&s_st_reset, menu_selected == 3, &l, UI_MENU_COLUMN_WIDTH, 0.0f);
    if (s) {
        ui_cursor_move(&l, 2.333334f, -2.0f);
        ui_fill_quad(0, 0, 0, 0.5f, 0.0f, 0.0f, 38.0f, 1.0f);
        char line[1024];
        menu_series_headline(s, line, sizeof line);
        text_draw_centered(1, 1, 1, 1, 0.0f, 38.0f, line);
        glPushMatrix();
        // At two thirds scale the table's 57 units cover the same width as the 38-unit headline
        // bar. The following move is in scaled units, so the first table line sits directly under
        // the bar.
        glScalef(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f);
        glTranslatef(0.0f, -1.0f, 0.0f);
        draw_table(s);
        glPopMatrix();
    }
    ui_end();
}

void menu_series_standings_key(int32_t code)
{
    if (menu_step_selection(code, 4)) return;
    switch (menu_selected) {
    case 0:
        if (ui_button_pressed(&s_st_back, code)) menu_open(SCREEN_SERIES_LIST);
        return;
    case 1:
        // Entering twice before the event is over does nothing the second time.
        if (!ui_button_pressed(&s_st_enter, code) || series_in_progress == series_shown) return;
        menu_open(SCREEN_NONE);
        // The marks that tie a race to its series event are set only once the start has succeeded.
        // Practice below uses the same start but sets neither, which is the whole difference
        // between the two.
        if (menu_series_start_event()) {
            series_in_progress = series_shown;
            series_event_in_progress = series_list[series_shown].completed_events;
        }
        return;
    case 2:
        if (!ui_button_pressed(&s_st_practice, code)) return;
        menu_open(SCREEN_NONE);
        menu_series_start_event();
        return;
    case 3:
        if (!ui_button_pressed(&s_st_reset, code)) return;
        if (PointsSeries *s = shown()) {
            // Old ranks and finishes may stay in the events: the table reads no event at or beyond
            // completed_events. The count is cleared before the write so that the saved standings
            // match it.
            s->completed_events = 0;
            series_write_standings(s);
        }
        return;
    default: return;
    }
}

// ---- Registration -------------------------------------------------------------------------

void menu_series_install(void)
{
    menu_register_screen(SCREEN_SERIES_LIST, { menu_screen_series_list, menu_series_list_key, s_list_items });
    menu_register_screen(SCREEN_SERIES_STANDINGS,
                         { menu_screen_series_standings, menu_series_standings_key, s_standings_items });
}

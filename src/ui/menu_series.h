// menu_series: the Points Series screens — the paged list of series and a series'
// standings with its round-by-round table — and starting a series event, entered
// (its result recorded by the series files) or practised. Game thread only.
#pragma once
#include <cstddef>
#include <cstdint>

extern int32_t series_shown;      // the series on the standings screen
extern int32_t menu_series_page;  // the list's page (20 series per page)

// Registers the two screens (menu_race_install calls it).
void menu_series_install(void);
// Refills the list's rows for the current page.
void menu_series_fill_rows(void);

void menu_screen_series_list(void);
void menu_series_list_key(int32_t code);
void menu_screen_series_standings(void);
void menu_series_standings_key(int32_t code);

// The line above the standings table: "Next Event: <name>" or "<series> Final Standings".
struct PointsSeries;
void menu_series_headline(const PointsSeries *series, char *out, size_t size);

// Starts the next event of the shown series (closing the menu first); 0 when every
// event is done (or no series is shown).
int menu_series_start_event(void);

// One row of the standings table: the series rider, its total and the remembered
// round position of the last scoring event counted.
struct SeriesTotalRow {
    int32_t rider;
    int64_t total;
    int32_t position;
};
// The table's order: the higher total first, equal totals the better (lower)
// position first. The heap-sort comparison (> 0 when a sorts after b).
int32_t menu_series_compare_total(const void *a, const void *b);

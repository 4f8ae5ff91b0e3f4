// Rules of the race menus that need no window: the lineup rotation (also negative
// counts), page stepping, the standings table's order, and the series list's travel
// over hidden items.
#include <gtest/gtest.h>

#include <cstring>

#include "race/series.h"
#include "ui/menu.h"
#include "ui/menu_race.h"
#include "ui/menu_series.h"
#include "ui/ui.h"
#include "util/sort.h"

namespace {

TEST(MenuRace, RotationUsesANonNegativeRemainder)
{
    LineupKind in[MAX_RIDERS], out[MAX_RIDERS];
    for (int i = 0; i < MAX_RIDERS; i++) in[i] = i;
    struct Case {
        int32_t r;
        int32_t gate1_to;  // where entry 0 lands
    } cases[] = { { 0, 0 }, { 1, 1 }, { -1, 159 }, { 160, 0 }, { -161, 159 }, { 321, 1 } };
    for (const Case &c : cases) {
        menu_rotate(in, c.r, out);
        EXPECT_EQ(out[c.gate1_to], 0) << c.r;
        for (int i = 0; i < MAX_RIDERS; i++) EXPECT_EQ(out[(i + c.gate1_to) % MAX_RIDERS], i) << c.r;
    }
}

TEST(MenuRace, PagesAreClampedToTheEntries)
{
    EXPECT_EQ(menu_page_step(0, -1, 45), 0);
    EXPECT_EQ(menu_page_step(0, 1, 45), 1);
    EXPECT_EQ(menu_page_step(2, 1, 45), 2);
    EXPECT_EQ(menu_page_step(0, 1, 20), 0);
    EXPECT_EQ(menu_page_step(0, 1, 0), 0);
}

TEST(MenuSeries, StandingsRowsByTotalThenBetterPosition)
{
    SeriesTotalRow rows[] = { { 0, 10, 3 }, { 1, 25, 0 }, { 2, 10, 1 }, { 3, 18, 2 }, { 4, 10, 1 } };
    sort_heap(rows, 5, sizeof rows[0], menu_series_compare_total);
    const int32_t order[] = { 1, 3, 2, 4, 0 };
    for (int i = 0; i < 5; i++) EXPECT_EQ(rows[i].rider, order[i]) << i;
}

TEST(MenuSeries, ListTravelSkipsHiddenItems)
{
    menu_keys.up = 1, menu_keys.down = 2;
    // 23 series: page 0 full (Prev hidden), page 1 with three rows (Next hidden).
    static PointsSeries list[23];
    for (int i = 0; i < 23; i++) list[i] = PointsSeries{}, list[i].name = "S";
    series_list = list;
    series_count = 23;
    menu_series_install();
    menu_series_page = 0;
    menu_series_fill_rows();
    menu_reset_for_test();
    menu_open(SCREEN_SERIES_LIST);
    menu_series_list_key(2);
    EXPECT_EQ(menu_selected, 2);  // over the hidden Prev Page
    menu_series_list_key(1);
    EXPECT_EQ(menu_selected, 0);
    menu_series_page = 1;
    menu_series_fill_rows();
    menu_selected = 4;  // the third row of page 1
    menu_series_list_key(2);
    EXPECT_EQ(menu_selected, 4);  // empty rows and Next Page hidden: stays
    menu_selected = 0;
    menu_series_list_key(2);
    EXPECT_EQ(menu_selected, 1);  // Prev Page shows on page 1
    series_list = nullptr;
    series_count = 0;
    menu_series_page = 0;
    menu_series_fill_rows();
    menu_reset_for_test();
    menu_keys = MenuKeys{};
}

}  // namespace

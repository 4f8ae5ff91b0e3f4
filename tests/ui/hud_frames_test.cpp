// The HUD as a player sees it, drawn in a real window under Xvfb and read back: the
// lean arc, the results table with its penalty lines, the race-start title, the name
// of an online rider and the map's dots and arrow. A text is checked against the
// same words drawn alone at the place the layout gives them, so a wrong word, number,
// colour or position shows as differing pixels.
#include "ui_fixture.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "physics/bike.h"
#include "race/race.h"
#include "race/race_gates.h"
#include "race/race_standings.h"
#include "race/series.h"
#include "settings/settings.h"
#include "terrain/gates.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "ui/hud.h"
#include "ui/menu.h"
#include "util/con.h"

namespace {

class HudFrames : public UiGlEnv {
protected:
    dWorldID world = nullptr;
    std::vector<Bike *> bikes;
    int32_t lap_list[3] = { 0, 1, 2 };  // one first-lap entry, two normal-lap ones
    uint32_t plain_map = 0;
    float saved_world_size = 0.0f;
    int32_t saved_lean = 0;

    void SetUp() override
    {
        UiGlEnv::SetUp();
        if (IsSkipped()) return;
        static const bool ode_ready = dInitODE2(0) != 0;
        ASSERT_TRUE(ode_ready);
        world = dWorldCreate();
        open_window(1280, 960);
        saved_world_size = terrain->world_size;
        saved_lean = setting_lean_indicator.index;
        setting_lean_indicator.index = 1;
        terrain->world_size = 1024.0f;
        hud_textures = {};
        map_texture = 0;
        memset(&timing_gates, 0, sizeof timing_gates);
        timing_gates.laps = lap_list;
        timing_gates.first_lap_count = 1;
        timing_gates.normal_lap_count = 2;
        race_order_count = 0;
        race_final = 0;
        race_online = 0;
        race.tick = 10000;  // past the title
        race.drop_tick = 0;
        race.laps = 2;
        race.time_limit = 0;
        track_longname = nullptr;
        series_in_progress = series_event_in_progress = -1;
        draw_fps = draw_time = 0;
        con_clear();
    }
    void TearDown() override
    {
        for (Bike *b : bikes) {
            race.bikes[b->slot] = nullptr;
            race_progress_free(b);
            free(b);
        }
        if (world) dWorldDestroy(world);
        if (plain_map) glDeleteTextures(1, &plain_map);
        map_texture = 0;
        memset(&timing_gates, 0, sizeof timing_gates);
        memset(&race_net, 0, sizeof race_net);
        race_order_count = 0;
        race_final = 0;
        race_online = 0;
        track_longname = nullptr;
        series_in_progress = series_event_in_progress = -1;
        if (world) {
            terrain->world_size = saved_world_size;
            setting_lean_indicator.index = saved_lean;
        }
        UiGlEnv::TearDown();
    }

    // A rider in the slot with its frame body at world (x, 1, z), upright and heading
    // along -z, and the ticks of the gate positions it passed.
    Bike *rider(int32_t slot, const char *number, std::initializer_list<int32_t> ticks = {}, float x = 512.0f,
                float z = 512.0f)
    {
        Bike *b = (Bike *)calloc(1, sizeof(Bike));
        static int32_t fake_ids;
        b->id = --fake_ids;  // below every bike_create's: a progress record of its own
        b->slot = slot;
        for (int32_t t : ticks) grow_append(&race_progress(b)->gate_ticks, &t);
        race_progress(b)->next_gate = (int32_t)ticks.size();
        strcpy(b->number, number);
        b->bodies[BIKE_FRAME] = dBodyCreate(world);
        dBodySetPosition(b->bodies[BIKE_FRAME], x, 1.0, z);
        race.bikes[slot] = b;
        bikes.push_back(b);
        return b;
    }
    // Turns the frame body: heading by compass degrees (0 = world -z, 90 = +x), then
    // nose up by pitch and leaning to the rider's right by lean, both in degrees.
    static void orient(Bike *b, double compass, double pitch, double lean)
    {
        const double rad = M_PI / 180.0;
        dMatrix3 yaw, nose, roll, yaw_nose, r;
        dRFromAxisAndAngle(yaw, 0, 1, 0, -compass * rad);
        dRFromAxisAndAngle(nose, 1, 0, 0, pitch * rad);
        dRFromAxisAndAngle(roll, 0, 0, 1, -lean * rad);
        dMultiply0_333(yaw_nose, yaw, nose);
        dMultiply0_333(r, yaw_nose, roll);
        dBodySetRotation(b->bodies[BIKE_FRAME], r);
    }
    static void order(Standing *to, int32_t *count, std::initializer_list<Standing> entries)
    {
        *count = 0;
        for (const Standing &s : entries) to[(*count)++] = s;
    }
    // A map picture of one colour, so the dots and the arrow stand out on it.
    void plain_map_texture(uint8_t r, uint8_t g, uint8_t b)
    {
        const uint8_t px[4 * 4] = { r, g, b, 255, r, g, b, 255, r, g, b, 255, r, g, b, 255 };
        glGenTextures(1, &plain_map);
        glBindTexture(GL_TEXTURE_2D, plain_map);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        map_texture = plain_map;
    }

    // Pixel rows (in lines of the given line height) where two frames differ by more
    // than a trace in any channel, as "row:count" pairs; empty when they agree.
    std::string differing_rows(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b,
                               float line_pixels) const
    {
        std::string out;
        int row_line = -1, count = 0;
        auto flush = [&] {
            if (count) out += " line " + std::to_string(row_line) + ":" + std::to_string(count);
            count = 0;
        };
        for (int y = 0; y < H; y++) {
            const int line = (int)(y / line_pixels);
            if (line != row_line) flush(), row_line = line;
            for (int x = 0; x < W; x++)
                for (int c = 0; c < 3; c++)
                    if (std::abs(at(a, x, y)[c] - at(b, x, y)[c]) > 12) {
                        count++;
                        break;
                    }
        }
        flush();
        return out;
    }
    int lit(const std::vector<uint8_t> &px) const
    {
        int n = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) n += at(px, x, y)[0] + at(px, x, y)[1] + at(px, x, y)[2] > 30;
        return n;
    }
    // Draws in a saved state, as the HUD's callers expect theirs to be left.
    static void saved_state(const std::function<void()> &draw)
    {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        draw();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
    }
    // Screen pixel of a point on the plane at distance 1.
    void plane_pixel(float x, float y, int *px, int *py) const
    {
        *px = (int)std::floor(W * 0.5f * (1.0f + x / view_half_width));
        *py = (int)std::floor(H * 0.5f * (1.0f - y / view_half_height));
    }
};

// ---- Lean arc ---------------------------------------------------------------------------

TEST_F(HudFrames, LeanArcGrowsOnTheLeaningSideAndTurnsRedPast36Degrees)
{
    Bike *b = rider(3, "7");
    static const struct {
        double lean, compass;
        bool warning;
    } rows[] = {
        { 20, 0, false }, { -20, 0, false }, { 35, 0, false }, { -35, 0, false },  { 37, 0, true },
        { -37, 0, true }, { 60, 0, true },   { -60, 0, true }, { 20, 130, false },  // the lean is the bike's own, whatever its heading
    };
    const float outer = 0.9336100509462797f * (H / 2.0f);  // arc radius 1 in pixels
    for (const auto &r : rows) {
        orient(b, r.compass, 0, r.lean);
        auto px = frame([] {
            glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            hud_draw_rider(3);
        });
        if (r.lean == 37) save_shot("hud-lean-warning.png", px);
        const int grey = at(px, 8, H / 2)[1];
        // Compass angles of the screen (clockwise from up): the arc runs from the
        // horizontal on the leaning side up by the lean.
        const double side = r.lean > 0 ? 1.0 : -1.0, lean = std::fabs(r.lean);
        auto sample = [&](double compass) {
            const double a = compass * M_PI / 180.0, rad = 0.9 * outer;
            return at(px, (int)std::lround(W / 2.0 + rad * std::sin(a)),
                      (int)std::lround(H / 2.0 - rad * std::cos(a)));
        };
        auto rgb = [](const uint8_t *p) {
            return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
        };
        // Toward the rim the arc is a quarter black, or a quarter red when warning.
        const uint8_t *inside = sample(side * (90 - lean / 2));
        const bool dark = inside[1] < grey - 15 && inside[2] < grey - 15;
        EXPECT_TRUE(dark && (r.warning ? inside[0] > grey + 15 : inside[0] < grey - 15))
            << "lean " << r.lean << " in the arc: " << rgb(inside) << " over grey " << grey
            << (r.warning ? " (want red)" : " (want darker)");
        for (double outside : { side * (90 - lean - 12), side * 102, -side * (90 - lean / 2) }) {
            const uint8_t *p = sample(outside);
            EXPECT_TRUE(std::abs(p[0] - grey) <= 3 && std::abs(p[1] - grey) <= 3 &&
                        std::abs(p[2] - grey) <= 3)
                << "lean " << r.lean << " at " << outside << " degrees, off the arc: " << rgb(p);
        }
    }
}

// ---- Results ----------------------------------------------------------------------------

// The table as the layout puts it, at 50 lines a window: a dark backing under all of
// it, the title, the headers at the rows' size, then one row a line with every other
// row lit, the total and the red penalty lines at the rows' size.
struct TableRow {
    const char *cells[6];
    bool viewed;
};
void draw_expected_table(const char *title, std::initializer_list<TableRow> rows, const char *total,
                         std::initializer_list<const char *> penalties)
{
    static const float right_edges[6] = { 1.5f, 4.0f, 6.25f, 11.0f, 16.5f, 18.75f };
    const float below = 1.0f + (float)rows.size() + (total ? 1.0f : 0.0f) +
                        (penalties.size() ? 1.0f + (float)penalties.size() : 0.0f);
    ui_begin_overlay(50.0f);
    glTranslatef(0.25f, -0.25f, 0.0f);
    ui_fill_quad(0, 0, 0, 0.7f, 0.0f, 1.0f, 19.0f, -below);
    text_draw_centered(1, 1, 1, 1, 0.0f, 19.0f, title);
    glTranslatef(0.0f, -1.0f, 0.0f);
    text_draw_centered_shadow(1, 1, 1, 1, 0, 2, "Pos.");
    text_draw_centered_shadow(1, 1, 1, 1, 2, 4, "No.");
    text_draw_centered_shadow(1, 1, 1, 1, 4, 6.25f, "Lap");
    text_draw_centered_shadow(1, 1, 1, 1, 6.25f, 11.5f, "Gap");
    text_draw_centered_shadow(1, 1, 1, 1, 11.5f, 16.5f, "Best Time");
    text_draw_centered_shadow(1, 1, 1, 1, 16.5f, 19, "BLap");
    int k = 0;
    for (const TableRow &row : rows) {
        glTranslatef(0.0f, -1.0f, 0.0f);
        if (k++ % 2 == 1) ui_fill_quad(1, 1, 1, 0.25f, 0.0f, 0.0f, 19.0f, 1.0f);
        const float c = row.viewed ? 1.0f : 0.75f;
        for (int i = 0; i < 6; i++) text_draw_right_shadow(c, c, c, 1, right_edges[i], row.cells[i]);
    }
    if (total) {
        glTranslatef(0.0f, -1.0f, 0.0f);
        text_draw_shadow(0.75f, 0.75f, 0.75f, 1, total);
        glTranslatef(0.0f, -2.0f, 0.0f);
        for (const char *line : penalties) {
            text_draw_shadow(1, 0, 0, 1, line);
            glTranslatef(0.0f, -1.0f, 0.0f);
        }
    }
    ui_end();
}

// Five riders on a lap list of one first-lap gate and two normal-lap ones (laps end
// at positions 0, 2 and 4). Ticks are 1/128 s.
class HudResults : public HudFrames {
protected:
    Bike *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *e = nullptr;
    void SetUp() override
    {
        HudFrames::SetUp();
        if (IsSkipped()) return;
        a = rider(2, "12", { 1000, 1500, 2280, 2800, 3560 });   // laps 2, 3: 10.000 s each
        b = rider(4, "7", { 1010, 1550, 2300, 2850, 3601 });    // lap 2 10.078 s
        c = rider(1, "301", { 1100, 1600, 2410, 2900, 3500 });  // lap 3 8.515 s
        d = rider(6, "5", { 1410, 1800, 2500, 3000, 3700 });    // lap 2 8.515 s
        e = rider(0, "99", { 1300, 2000 });                     // one lap
        race.drop_tick = 200;
    }
    std::vector<uint8_t> overlay(int32_t viewed)
    {
        return frame([viewed] { hud_draw_overlay(viewed, nullptr, nullptr); });
    }
};

TEST_F(HudResults, UnofficialTableListsOnlyTheRidersWhoFinished)
{
    // The leader and the second are in; the fourth, a lap down, crossed the line after
    // the leader; the third is still on his last lap.
    race_progress(a)->finished = race_progress(b)->finished = 1;
    const int32_t crossed = 3570;
    grow_append(&race_progress(e)->gate_ticks, &crossed);
    race_progress(e)->next_gate = 3;
    race_progress(e)->finished = 1;
    race_progress(d)->gate_ticks.count = race_progress(d)->next_gate = 4;
    race.bikes[c->slot] = nullptr;
    order(race_order, &race_order_count, { { 2, 5, 3560 }, { 4, 5, 3601 }, { 6, 4, 3000 }, { 0, 3, 3570 } });
    auto got = overlay(0);
    save_shot("hud-results-unofficial.png", got);
    auto want = frame([] {
        draw_expected_table("Unofficial Results",
                            { { { "1", " 12", "L3", "  0.000", "0:10.000", "(2)" }, false },
                              { { "2", "  7", "L3", "  0.320", "0:10.078", "(2)" }, false },
                              { { "4", " 99", "L2", "  8.359", "0:17.734", "(2)" }, true } },
                            nullptr, {});
    });
    EXPECT_EQ(differing_rows(got, want, H / 50.0f), "");

    // Under an open menu (Time Trial's caption sits where the table's title would) the
    // table is not drawn.
    menu_screen = SCREEN_TIME_TRIAL;
    const int under_menu = lit(overlay(0));
    menu_screen = SCREEN_NONE;
    EXPECT_EQ(under_menu, 0);

    // Until the leader is in there is no table at all.
    race_progress(a)->finished = 0;
    race.final_lap = 1000000;
    EXPECT_EQ(lit(overlay(0)), 0);
}

TEST_F(HudResults, FinalTableListsEveryoneWithTotalTimeAndPenalties)
{
    race_progress(a)->finished = race_progress(b)->finished = race_progress(c)->finished =
        race_progress(d)->finished = 1;
    order(race_order, &race_order_count,
          { { 1, 5, 3500 }, { 2, 5, 3560 }, { 4, 5, 3601 }, { 6, 5, 3700 }, { 0, 2, 2000 } });
    // The final order with the cutting penalties: "7" 333 ticks, "301" 64 ticks and a
    // lap, "5" 128 ticks and two laps; "99" never finished.
    order(race_final_order, &race_order_count,
          { { 2, 5, 3560 }, { 4, 5, 3934 }, { 1, 3, 3564 }, { 0, 2, 2000 }, { 6, 1, 3828 } });
    race_final = 1;
    auto got = overlay(4);
    save_shot("hud-results-final.png", got);
    auto want = frame([] {
        draw_expected_table("Final Results",
                            { { { "1", " 12", "L3", "  0.000", "0:10.000", "(2)" }, false },
                              { { "2", "  7", "L3", "  2.922", "0:10.078", "(2)" }, true },
                              { { "3", "301", "L2", "  0.859", "0:08.515", "(3)" }, false },
                              { { "4", " 99", "L1", "  3.125", "-", "-" }, false },
                              { { "5", "  5", "L1", "  0.859", "0:08.515", "(2)" }, false } },
                            "Total Race Time: 0:26.250",
                            { "  7 penalized 2.60 seconds for cutting track",
                              "301 penalized 1 lap 0.50 seconds for cutting track",
                              "  5 penalized 2 laps 1.00 seconds for cutting track" });
    });
    EXPECT_EQ(differing_rows(got, want, H / 50.0f), "");

    // The penalty lines can be read: the red ink of each (rows with red, gaps of
    // less than 3 rows bridged) at least 10 pixels tall at a window height of 1024,
    // scaled to this one; and all within the table's width, clear of the overlay's
    // column right of it.
    auto red = [](const uint8_t *p) { return p[0] > 90 && p[1] < 60 && p[2] < 60; };
    std::vector<int> heights;
    int top = -1, bottom = -1, right_of_table = 0;
    const int table_right = (int)std::ceil((0.25f + 19.0f) * H / 50.0f);
    for (int y = 0; y < H; y++) {
        bool any = false;
        for (int x = 0; x < W; x++)
            if (red(at(got, x, y))) {
                any = true;
                right_of_table += x >= table_right;
            }
        if (!any) continue;
        if (top >= 0 && y - bottom > 3) heights.push_back(bottom - top + 1), top = -1;
        if (top < 0) top = y;
        bottom = y;
    }
    if (top >= 0) heights.push_back(bottom - top + 1);
    ASSERT_EQ(heights.size(), 3u);
    for (int h : heights) EXPECT_GE(h, 10.0 * H / 1024.0);
    EXPECT_EQ(right_of_table, 0);
}

// The table over a pale sky, as a player meets it at the finish: the header row is as
// tall as the rows and stands on the table's dark backing, so its text contrasts with
// what is behind it; and no glyph of the rightmost column (the best lap's number, or
// a dash without one) reaches the table's right edge. Read back from the real frame.
TEST_F(HudResults, HeaderReadsOverABrightSkyAndEveryColumnStaysInTheTable)
{
    race_progress(a)->finished = race_progress(b)->finished = race_progress(c)->finished =
        race_progress(d)->finished = 1;
    order(race_order, &race_order_count,
          { { 1, 5, 3500 }, { 2, 5, 3560 }, { 4, 5, 3601 }, { 6, 5, 3700 }, { 0, 2, 2000 } });
    order(race_final_order, &race_order_count,
          { { 2, 5, 3560 }, { 4, 5, 3601 }, { 1, 5, 3500 }, { 0, 2, 2000 }, { 6, 5, 3700 } });
    // In the race ("Unofficial Results": the four who finished) and at its end (all five).
    for (int final : { 0, 1 }) {
        SCOPED_TRACE(final ? "final" : "unofficial");
        race_final = final;
        static const float sky[3] = { 170 / 255.0f, 215 / 255.0f, 1.0f };
        const std::vector<uint8_t> px = frame([] {
            glDisable(GL_DEPTH_TEST);
            ui_begin_overlay(50.0f);
            ui_fill_quad(sky[0], sky[1], sky[2], 1.0f, -1.0f, 1.0f, 100.0f, -51.0f);
            ui_end();
            hud_draw_overlay(2, nullptr, nullptr);
        });
        save_shot(final ? "hud-results-bright-sky-final.png" : "hud-results-bright-sky-unofficial.png", px);

        // Layout in window pixels: 50 lines a window, the table 0.25 lines in from the
        // top-left corner and 19 lines wide; the title line, the header line, then a row
        // a line (the fourth is "99", without a best lap, so its columns show dashes; at
        // the end only, as he never finished).
        const float u = H / 50.0f;
        const int left = (int)std::ceil(0.25f * u), right = (int)std::floor(19.25f * u);
        auto band = [&](int line) {
            return std::pair<int, int>{ (int)std::ceil((0.25f + line) * u), (int)((1.25f + line) * u) };
        };
        // Text is white or light grey: bright, and without the sky's blue cast (the dark
        // backing is far below it).
        auto glyph = [](const uint8_t *p) { return p[0] >= 150 && p[1] >= 150 && p[2] - p[0] < 40; };
        auto luminance = [](const uint8_t *p) {
            double l = 0;
            const double w[3] = { 0.2126, 0.7152, 0.0722 };
            for (int k = 0; k < 3; k++) {
                const double v = p[k] / 255.0;
                l += w[k] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
            }
            return l;
        };
        // Ink rows of a line, and the contrast between its brightest glyph pixel and the
        // commonest pixel (the backing) inside the table.
        auto ink_rows = [&](int line) {
            int n = 0;
            for (int y = band(line).first; y < band(line).second; y++) {
                bool any = false;
                for (int x = left; x < right; x++) any = any || glyph(at(px, x, y));
                n += any;
            }
            return n;
        };
        auto contrast = [&](int line) {
            std::map<uint32_t, int> counts;
            double brightest = 0;
            for (int y = band(line).first; y < band(line).second; y++)
                for (int x = left; x < right; x++) {
                    const uint8_t *p = at(px, x, y);
                    counts[(uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]]++;
                    if (glyph(p)) brightest = std::max(brightest, luminance(p));
                }
            uint32_t mode = 0;
            int most = -1;
            for (const auto &e : counts)
                if (e.second > most) most = e.second, mode = e.first;
            const uint8_t m[3] = { (uint8_t)(mode >> 16), (uint8_t)(mode >> 8), (uint8_t)mode };
            return (brightest + 0.05) / (luminance(m) + 0.05);
        };
        const int header_ink = ink_rows(1), row_ink = ink_rows(2);
        EXPECT_GT(row_ink, 0);
        EXPECT_GE(header_ink, row_ink * 4 / 5) << "header ink rows " << header_ink << ", a row's " << row_ink;
        EXPECT_GE(contrast(1), 4.5);
        EXPECT_GE(contrast(2), 4.5);

        // Every row's glyphs end at least a border (1/8 line) inside the right edge, and
        // nothing of the table is drawn right of it.
        const int inner = (int)std::floor((19.25f - 0.125f) * u);
        for (int line = 0; line < 2 + 4 + final; line++) {
            int rightmost = -1;
            for (int y = band(line).first; y < band(line).second; y++)
                for (int x = left; x < W / 2; x++)
                    if (glyph(at(px, x, y))) rightmost = std::max(rightmost, x);
            EXPECT_GE(rightmost, 0) << "line " << line;
            EXPECT_LT(rightmost, inner) << "line " << line;
        }
    }
}

// ---- Race-start title and online name -----------------------------------------------------

TEST_F(HudFrames, RaceStartTitleShowsTrackAndLengthThenFades)
{
    static char event_name[] = "Spring Cup Moto 2";
    SeriesEvent events[2] = {};
    events[1].name = event_name;
    PointsSeries series = {};
    series.event_count = 2;
    series.events = events;
    PointsSeries *saved_list = series_list;
    const int32_t saved_count = series_count;
    series_list = &series;
    series_count = 1;
    static const struct {
        int32_t tick, laps, time_limit, series_event;
        float alpha;
        const char *first, *second;
    } rows[] = {
        { 0, 3, 0, -1, 1.0f, "Stonebrook Valley", "3 laps" },
        { 0, 1, 0, -1, 1.0f, "Stonebrook Valley", "1 lap" },
        { 255, 0, 128 * 60 * 10, -1, 1.0f, "Stonebrook Valley", "10 minutes" },
        { 320, 2, 128 * 60 * 10 + 128 * 20, -1, 0.5f, "Stonebrook Valley", "10 minutes + 2 laps" },
        { 64, 3, 0, 1, 1.0f, "Spring Cup Moto 2", nullptr },
        { 383, 3, 0, -1, 1.0f / 128.0f, "Stonebrook Valley", "3 laps" },
        { 384, 3, 0, -1, 0.0f, nullptr, nullptr },
    };
    track_longname = "Stonebrook Valley";
    for (const auto &r : rows) {
        race.tick = r.tick;
        race.laps = r.laps;
        race.time_limit = r.time_limit;
        series_in_progress = r.series_event < 0 ? -1 : 0;
        series_event_in_progress = r.series_event;
        auto got = frame([] { hud_draw_rider(9); });  // a slot without a bike: the title alone
        auto want = frame([&r] {
            saved_state([&r] {
                glTranslatef(0.0f, 0.0f, -1.0f);
                glScalef(0.1f, 0.1f, 0.1f);
                if (r.first) text_draw_centered(1, 1, 1, r.alpha, -10.0f, 10.0f, r.first);
                glTranslatef(0.0f, -1.0f, 0.0f);
                if (r.second) text_draw_centered(1, 1, 1, r.alpha, -10.0f, 10.0f, r.second);
            });
        });
        if (r.tick == 0) save_shot("hud-title.png", got);
        EXPECT_EQ(differing_rows(got, want, 0.1f * H / 2 / view_half_height), "") << "tick " << r.tick;
        if (r.first && r.alpha > 0.4f) {
            EXPECT_GT(lit(want), 2000) << r.tick;
        }
    }
    series_list = saved_list;
    series_count = saved_count;
}

TEST_F(HudFrames, OnlineNameOfAnotherViewedRiderAtTheFootOfTheWindow)
{
    rider(3, "44");
    rider(0, "1");
    static const struct {
        int32_t online, own_slot, viewed;
        const char *name;
        bool shown;
    } rows[] = {
        { 1, 0, 3, "Marta K.", true },  { 1, 3, 3, "Marta K.", false },  // the own rider
        { 0, 0, 3, "Marta K.", false },                                  // offline
        { 1, 0, 3, "", false },                                          // the server named nobody
        { 1, 0, 3, nullptr, false },
    };
    for (const auto &r : rows) {
        race_net.own_slot = r.own_slot;
        snprintf(race_net.riders[r.viewed].name, sizeof race_net.riders[r.viewed].name, "%s",
                 r.name ? r.name : "");
        race_online = 0;
        auto want = frame([&r] {
            hud_draw_rider(r.viewed);
            if (!r.shown) return;
            ui_begin_overlay(30.0f);
            glTranslatef(0.0f, -28.0f, 0.0f);
            text_draw_centered_shadow(1, 1, 1, 1, 0.0f, 30.0f * view_half_width / view_half_height, r.name);
            ui_end();
        });
        race_online = r.online;
        auto got = frame([&r] { hud_draw_rider(r.viewed); });
        if (r.shown) save_shot("hud-online-name.png", got);
        EXPECT_EQ(differing_rows(got, want, H / 30.0f), "")
            << (r.name ? r.name : "(null)") << " online " << r.online << " own " << r.own_slot;
    }
}

// ---- Track map ----------------------------------------------------------------------------

TEST_F(HudFrames, MapDotsShowEveryRiderWithTheLeaderOnTop)
{
    plain_map_texture(0, 0, 128);
    rider(5, "1");                                             // viewed, in the map's middle
    rider(1, "2", {}, 256, 256);                               // leader
    race_progress(rider(2, "3", {}, 768, 256))->finished = 1;  // finished
    rider(3, "4", {}, 256, 768);                               // still riding
    rider(7, "5", {}, 256, 256);                               // on the leader's spot, drawn under him
    rider(4, "6", {}, 768, 768);                               // not in the order: outline only
    order(race_order, &race_order_count, { { 1, 5, 900 }, { 2, 4, 800 }, { 3, 4, 850 }, { 7, 3, 700 } });
    auto px = frame([] { hud_draw_rider(5); });
    save_shot("hud-map.png", px);
    const float side = 0.46680502547313985f * H / 2.0f;  // map side in pixels
    static const struct {
        float x, z;
        uint8_t r, g, b;
    } dots[] = {
        { 256, 256, 0, 255, 0 },
        { 768, 256, 64, 64, 64 },
        { 256, 768, 255, 255, 255 },
        { 768, 768, 0, 0, 0 },
    };
    for (const auto &d : dots) {
        const float cx = W - side + d.x / 1024.0f * side, cy = d.z / 1024.0f * side;
        const uint8_t *mid = at(px, (int)cx, (int)cy);
        EXPECT_NEAR(mid[0], d.r, 2) << d.x << "," << d.z;
        EXPECT_NEAR(mid[1], d.g, 2) << d.x << "," << d.z;
        EXPECT_NEAR(mid[2], d.b, 2) << d.x << "," << d.z;
        // The black outline, half a dot wider, then the map.
        const uint8_t *ring = at(px, (int)(cx + side * 1.5f / 128.0f), (int)cy);
        EXPECT_EQ(ring[0] + ring[1] + ring[2], 0) << d.x << "," << d.z;
        const uint8_t *map = at(px, (int)(cx + side * 6.0f / 128.0f), (int)cy);
        EXPECT_EQ(map[2], 128) << d.x << "," << d.z;
    }

    // Without a map picture neither the map nor the dots show.
    map_texture = 0;
    auto none = frame([] { hud_draw_rider(5); });
    int ink = 0;
    for (int y = 0; y < (int)side; y++)
        for (int x = W - (int)side; x < W; x++)
            ink += at(none, x, y)[0] + at(none, x, y)[1] + at(none, x, y)[2] > 0;
    EXPECT_EQ(ink, 0);
}

TEST_F(HudFrames, MapArrowPointsAlongTheBikesHeading)
{
    plain_map_texture(0, 0, 128);
    Bike *v = rider(5, "1", {}, 512, 512);
    static const struct {
        double compass, pitch;
    } rows[] = {
        { 0, 0 },   { 90, 0 },  { 180, 0 },
        { 225, 0 }, { 300, 0 }, { 90, 40 },  // nose up: the heading on the ground
    };
    const float side = 0.46680502547313985f * H / 2.0f;
    const float cx = W - side / 2, cy = side / 2;
    for (const auto &r : rows) {
        orient(v, r.compass, r.pitch, 0);
        auto px = frame([] { hud_draw_rider(5); });
        if (r.compass == 225) save_shot("hud-map-arrow.png", px);
        const double a = r.compass * M_PI / 180.0, dx = std::sin(a), dy = -std::cos(a);
        // Along the arrow in map units: past its tip the map, at its middle red, near
        // its tail the black rim.
        auto along = [&](double u) { return at(px, (int)(cx + u * side * dx), (int)(cy + u * side * dy)); };
        const uint8_t *beyond = along(0.05), *middle = along(0.0), *tail = along(-0.05);
        EXPECT_EQ(beyond[2], 128) << r.compass << ": past the tip";
        EXPECT_TRUE(middle[0] > 200 && middle[1] < 50 && middle[2] < 50) << r.compass << ": middle";
        EXPECT_EQ(tail[0] + tail[1] + tail[2], 0) << r.compass << ": tail";
    }
}

}  // namespace

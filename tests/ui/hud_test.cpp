// The HUD: its arithmetic as tables over hand-made gate progress, and the
// instruments read back as pixels under Xvfb.
#include "ui_fixture.h"

#include <cmath>
#include <cstring>
#include <string>

#include "race/race.h"
#include "race/race_gates.h"
#include "race/race_env.h"
#include "terrain/terrain.h"
#include "ui/hud.h"
#include "util/con.h"

namespace {

TEST(HudArithmetic, NeedleGearCellsAndTitleFade)
{
    static const struct {
        float rpm, degrees;
    } needle[] = {
        { 0, -135 },
        { 8000, 0 },
        { 16000, 135 },
        { 20000, 202.5f },
    };
    for (const auto &n : needle) EXPECT_NEAR(hud_needle_degrees(n.rpm), n.degrees, 1e-3) << n.rpm;

    // Gears 1 .. 6 are indices 0 .. 5; gear 4 is column 1 of row 1... of index 4.
    static const int32_t cells[6][2] = { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 0, 1 }, { 1, 1 }, { 2, 1 } };
    for (int g = 0; g < 6; g++) {
        int32_t c, r;
        hud_gear_cell(g, &c, &r);
        EXPECT_EQ(c, cells[g][0]) << g;
        EXPECT_EQ(r, cells[g][1]) << g;
    }

    static const struct {
        double t;
        float alpha;
    } fade[] = {
        { 0.0, 1.0f }, { 1.9, 1.0f }, { 2.5, 0.5f }, { 2.999, 0.001f }, { 3.0, -1.0f }, { 3.1, -1.0f },
    };
    for (const auto &f : fade) EXPECT_NEAR(hud_title_alpha(f.t), f.alpha, 1e-4) << f.t;

    char text[64];
    hud_format_lap(text, sizeof text, "Last", 128 * 83 + 64);  // 83.5 s
    EXPECT_STREQ(text, "Last - 1:23.5");
}

// One first-lap entry, two normal-lap entries: lap 1 ends at position 0, lap 2 at 2,
// lap 3 at 4.
class HudRace : public FakeGates {
protected:
    void SetUp() override
    {
        FakeGates::SetUp();
        gates({ 0 }, { 1, 2 });
        time_trial = 0;
    }
    void order(std::initializer_list<Standing> entries)
    {
        race_order_count = 0;
        for (const Standing &s : entries) race_order[race_order_count++] = s;
    }
    static std::string lap_line(const char *label, int32_t ticks)
    {
        if (ticks <= 0) return "";
        char text[64];
        hud_format_lap(text, sizeof text, label, ticks);
        return text;
    }
};

TEST_F(HudRace, LastAndBestLinesAfterLapsOneTwoAndThree)
{
    static const struct {
        std::initializer_list<int32_t> ticks;
        const char *last, *best;
    } rows[] = {
        { { 1000 }, "", "" },  // lap 1 only: neither line
        { { 1000, 2000, 3560 }, "Last - 0:20.0", "Best - 0:20.0" },
        { { 1000, 2000, 3560, 4000, 5866 }, "Last - 0:18.0", "Best - 0:18.0" },
        { { 1000, 2000, 3560, 4000, 6200 }, "Last - 0:20.6", "Best - 0:20.0" },
    };
    int32_t slot = 0;
    for (const auto &r : rows) {
        Bike *b = bike(slot++, r.ticks);
        int32_t last, best;
        hud_lap_ticks(b, &last, &best);
        EXPECT_EQ(lap_line("Last", last), r.last) << race_progress(b)->next_gate;
        EXPECT_EQ(lap_line("Best", best), r.best) << race_progress(b)->next_gate;
    }
    time_trial = 1;
    lap_last_ticks = 1280;
    lap_best_ticks = 1152;
    int32_t last, best;
    hud_lap_ticks(race.bikes[0], &last, &best);
    EXPECT_EQ(last, 1280);
    EXPECT_EQ(best, 1152);
    time_trial = 0;
}

TEST_F(HudRace, GapIsPositiveForTheLeaderNegativeForOthersAndZeroAlone)
{
    bike(0, { 100, 200, 300 });
    bike(1, { 110, 264 });
    bike(2, { 120, 270 });
    order({ { 0, 3, 300 }, { 1, 2, 264 }, { 2, 2, 270 } });
    // Leader against the second at position 1 (the fewer passed - 1): 264 - 200.
    EXPECT_FLOAT_EQ(hud_gap_seconds(race_order, 3, 0), 0.5f);
    EXPECT_FLOAT_EQ(hud_gap_seconds(race_order, 3, 1), -0.5f);
    // Same count: last-gate ticks.
    EXPECT_FLOAT_EQ(hud_gap_seconds(race_order, 3, 2), -6.0f / 128.0f);
    order({ { 0, 3, 300 } });
    EXPECT_EQ(hud_gap_seconds(race_order, 1, 0), 0.0f);
    // An unknown tick gives 0.
    order({ { 0, 2, 200 }, { 1, 2, 0 } });
    EXPECT_EQ(hud_gap_seconds(race_order, 2, 1), 0.0f);
}

TEST_F(HudRace, LappingRiderListedAtThreeSecondsGoneAtThreePointOne)
{
    Bike *fast = bike(0, { 50, 150, 250, 350, 684 });
    strcpy(fast->number, "123456");
    bike(1, { 100, 200, 300 });
    char line[1024];
    static const struct {
        int32_t tick;
        const char *want;
    } rows[] = {
        { 300 + 384, " 12345 (3.0) " },  // 3.0 s after the viewed rider
        { 300 + 397, "" },               // 3.1 s
        { 300, "" },                     // at the same instant: no gap
    };
    for (const auto &r : rows) {
        order({ { 0, 5, r.tick }, { 1, 3, 300 } });
        const size_t n = hud_lapping_line(race_order, 2, 1, line, sizeof line);
        EXPECT_STREQ(line, r.want) << r.tick;
        EXPECT_EQ(n, strlen(r.want));
    }
    // Not ahead by positions, or the viewed rider more than 15 s past that gate: nothing.
    order({ { 0, 3, 310 }, { 1, 3, 300 } });
    EXPECT_EQ(hud_lapping_line(race_order, 2, 1, line, sizeof line), 0u);
    order({ { 0, 5, 684 }, { 1, 3, 300 + 1921 } });
    EXPECT_EQ(hud_lapping_line(race_order, 2, 1, line, sizeof line), 0u);
}

TEST_F(HudRace, ResultsListFinishedRidersUntilTheRaceIsFinalThenEveryone)
{
    race.final_lap = 1;
    bike(0, { 300 });  // finished lap 1
    bike(1, { 100 });  // not finished (flag unset below)
    bike(2, { 320 });
    race_progress(race.bikes[1])->next_gate = 0;
    order({ { 0, 1, 300 }, { 1, 0, 0 }, { 2, 1, 320 } });
    race_progress(race.bikes[0])->finished = 1;
    race_progress(race.bikes[2])->finished = 1;
    const Standing *shown;
    int32_t rows[8];
    ASSERT_EQ(hud_results_rows(&shown, rows, 8), 2);
    EXPECT_EQ(shown, race_order);
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(rows[1], 2);
    race_final = 1;
    memcpy(race_final_order, race_order, sizeof(Standing) * 3);
    ASSERT_EQ(hud_results_rows(&shown, rows, 8), 3);
    EXPECT_EQ(shown, race_final_order);
    race_final = 0;
    // The leader still riding: no table.
    race_progress(race.bikes[0])->finished = 0;
    race.final_lap = 5;
    EXPECT_EQ(hud_results_rows(&shown, rows, 8), 0);
}

// Instruments in a real window.
class HudGl : public UiGlEnv {
protected:
    Bike *b = nullptr;
    void SetUp() override
    {
        UiGlEnv::SetUp();
        if (IsSkipped()) return;
        open_window(640, 480);
        b = (Bike *)calloc(1, sizeof(Bike));
        static int32_t fake_ids;
        b->id = --fake_ids;  // below every bike_create's: a progress record of its own
        b->slot = 5;
        strcpy(b->number, "7");
        race.bikes[5] = b;
        race_order_count = 0;
        race.tick = 10000;  // past the title
        hud_textures = { tex_load("!@tach.png"), tex_load("!@shifter.png"), tex_load("!@pitboard.png") };
    }
    void TearDown() override
    {
        if (b) race.bikes[5] = nullptr;
        free(b);
        map_texture = 0;
        hud_textures = {};
        UiGlEnv::TearDown();
    }
    static bool red(const uint8_t *p) { return p[0] > 150 && p[1] < 60 && p[2] < 60; }
};

TEST_F(HudGl, NeedlePointsByTheRpmAndAMissingMapDrawsNothing)
{
    ASSERT_NE(hud_textures.tach, 0u);
    // Dial: bottom-right square of side 2 x 0.2334 x half height.
    const float side = 2.0f * 0.23340251273656992f * (H / 2.0f);
    const float cx = W - side / 2, cy = H - side / 2;
    static const struct {
        float rpm, degrees;
    } rows[] = { { 0, -135 }, { 8000, 0 }, { 16000, 135 } };
    for (const auto &r : rows) {
        b->engine_speed = (float)(r.rpm * 2.0 * M_PI / 60.0);  // rad/s
        auto px = frame([] { hud_draw_rider(5); });
        if (r.rpm == 8000) save_shot("hud-instruments.png", px);
        // Half way along the needle (0.5 of the dial radius), clockwise from up.
        const float a = r.degrees * (float)M_PI / 180.0f, rad = side / 2 * 0.5f;
        const int x = (int)std::lround(cx + rad * std::sin(a)), y = (int)std::lround(cy - rad * std::cos(a));
        EXPECT_TRUE(red(at(px, x, y))) << r.rpm << " at " << x << "," << y;
        // Opposite the needle the dial shows no needle colour.
        const int ox = (int)std::lround(cx - rad * std::sin(a)),
                  oy = (int)std::lround(cy + rad * std::cos(a));
        EXPECT_FALSE(red(at(px, ox, oy))) << r.rpm;
    }
    // The map corner (top right) stays clear without a map; a map shows there.
    map_texture = 0;
    auto none = frame([] { hud_draw_rider(5); });
    int lit = 0;
    for (int y = 5; y < H / 4; y++)
        for (int x = W - H / 4; x < W - 5; x++)
            lit += at(none, x, y)[0] + at(none, x, y)[1] + at(none, x, y)[2] > 0;
    EXPECT_EQ(lit, 0);
    terrain->world_size = 1024.0f;
    map_texture = tex_load("!@title.ppm");
    auto with = frame([] { hud_draw_rider(5); });
    lit = 0;
    for (int y = 5; y < H / 4; y++)
        for (int x = W - H / 4; x < W - 5; x++)
            lit += at(with, x, y)[0] + at(with, x, y)[1] + at(with, x, y)[2] > 0;
    EXPECT_GT(lit, 1000);
}

// The pitboard's lap times lie on the generated board's white face, clear of its black
// frame and its clips, for a short lap and a long one. The window is cleared to grey
// first, so text off the board shows as well as text on its frame.
TEST_F(HudGl, PitboardLapTimesLieOnTheBoardsFace)
{
    ASSERT_NE(hud_textures.pitboard, 0u);
    time_trial = 1;
    auto board = [](int32_t last, int32_t best) {
        lap_last_ticks = last;
        lap_best_ticks = best;
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        hud_draw_rider(5);
    };
    const std::vector<uint8_t> bare = frame([&] { board(0, 0); });
    static const struct {
        int32_t last, best;
    } laps[] = {
        { 9165, 8947 },            // "Last - 1:11.6", "Best - 1:09.8"
        { 128 * 754, 128 * 749 },  // "Last - 12:34.0", "Best - 12:29.0"
    };
    for (const auto &lap : laps) {
        SCOPED_TRACE(lap.last);
        const std::vector<uint8_t> shown = frame([&] { board(lap.last, lap.best); });
        if (lap.last == 9165) save_shot("hud-pitboard-laps.png", shown);
        // Text pixels: where the lines changed the picture; each must be over the face.
        int ink = 0, off_face = 0, first_off_x = -1, first_off_y = -1;
        for (int y = H / 2; y < H; y++)
            for (int x = 0; x < W / 2; x++) {
                const uint8_t *a = at(bare, x, y), *b = at(shown, x, y);
                bool changed = false;
                for (int c = 0; c < 3; c++) changed |= std::abs(a[c] - b[c]) > 12;
                if (!changed) continue;
                ink++;
                if (a[0] > 200 && a[1] > 200 && a[2] > 200) continue;
                if (off_face++ == 0) first_off_x = x, first_off_y = y;
            }
        EXPECT_GT(ink, 100);
        EXPECT_EQ(off_face, 0) << "first at " << first_off_x << "," << first_off_y;
    }
    time_trial = 0;
    lap_last_ticks = lap_best_ticks = 0;
}

// The pitboard's lap line as the rider rides a 1-lap race and finishes it: "L1" on the
// lap, and still "L1" once finished (the board the same as on the lap); a rider who has
// done lap 1 of a 2-lap race and rides on reads "L2".
TEST_F(HudGl, PitboardAfterTheFinishShowsTheLapsRidden)
{
    ASSERT_NE(hud_textures.pitboard, 0u);
    int32_t laps[2] = { 0, 1 };
    timing_gates.laps = laps;
    timing_gates.first_lap_count = 1;
    timing_gates.normal_lap_count = 1;
    time_trial = 0;
    auto board = [&](int32_t passed, int32_t finished, int32_t race_laps) {
        race_progress(b)->next_gate = passed;
        race_progress(b)->finished = finished;
        race.laps = race.final_lap = race_laps;
        return frame([] { hud_draw_rider(5); });
    };
    // Only the lap line's area (the board's lower left quarter of the window) differs.
    auto board_area = [&](const std::vector<uint8_t> &px) {
        std::vector<uint8_t> out;
        for (int y = H / 2; y < H; y++)
            for (int x = 0; x < W / 2; x++) out.insert(out.end(), at(px, x, y), at(px, x, y) + 3);
        return out;
    };
    const std::vector<uint8_t> riding = board(0, 0, 1), finished = board(1, 1, 1), on = board(1, 0, 2);
    save_shot("hud-pitboard-finished.png", finished);
    EXPECT_EQ(hud_pitboard_lap(b), 2);  // on lap 2 of 2
    EXPECT_TRUE(board_area(finished) == board_area(riding)) << "the finished board reads another lap than L1";
    EXPECT_FALSE(board_area(on) == board_area(riding));  // "L2": the area shows the lap
    race_progress(b)->finished = 1;
    EXPECT_EQ(hud_pitboard_lap(b), 1);
    memset(&timing_gates, 0, sizeof timing_gates);
}

TEST_F(HudGl, OverlayFpsShowsZeroBeforeTheFirstFrameTime)
{
    draw_fps = 1;
    con_clear();
    double longest = 0.0, shortest = 0.5;
    auto px = frame([&] { hud_draw_overlay(5, &longest, &shortest); });
    save_shot("overlay-fps.png", px);
    EXPECT_EQ(shortest, 1.0);
    int ink = 0;
    for (int y = 0; y < H / 50; y++)
        for (int x = 0; x < W / 4; x++) ink += at(px, x, y)[0] > 60;
    EXPECT_GT(ink, 10);  // "FPS - 0" is drawn, no 1/0
    longest = 0.02;
    frame([&] { hud_draw_overlay(5, &longest, &shortest); });
    EXPECT_EQ(longest, 0.0);
    draw_fps = 0;
}

}  // namespace

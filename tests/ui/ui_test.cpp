// The widget kit as a player uses it: widgets drawn under Xvfb and read back, then
// keys and mouse clicks pushed as SDL events through the window's event pump and
// handed to the widgets' key functions one code at a time.
#include "ui_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "data/image.h"

namespace {

class UiGl : public UiGlEnv {};

// The corners start inverted, so the first lit pixel sets all four through min and max. A frame
// with nothing lit keeps x1 and y1 at -1, which no real box has.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

// The bounding box of the pixels that are not black (rows top first).
Box lit_box(const UiGlEnv &, const std::vector<uint8_t> &px, int W, int H)
{
    Box b;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const uint8_t *p = &px[((size_t)y * W + x) * 4];
            // Alpha is left out of the test: frame() clears to opaque black, so counting it would
            // make every pixel lit.
            if (p[0] | p[1] | p[2]) {
                // The maxima are the last lit pixels, inclusive, while a UiRect ends one past
                // them. Callers therefore add 1 to x1 and y1 before comparing.
                b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
                b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
            }
        }
    return b;
}

}  // namespace

// The menu area is 32 units by 24 lines, scaled to the largest 4:3 box that fits and centred in
// the window. The button's rect is read after the frame because drawing is what fills it in.
TEST_F(UiGl, ButtonRectMatchesItsBoxInFourByThreeWideAndNarrowWindows)
{
    // The y position is the bottom of the button's one-unit row, so -6 puts its top 5 lines below
    // the top of the menu. That is where the 5 in the expected y0 comes from.
    const float lines = 24, bx = 3, by = -6, bw = 6;
    struct Case {
        int w, h;
        float x0, y0, unit;  // expected rect corner and pixels per unit
    } cases[] = {
        { 640, 480, 3 * 640 / 32.f, 5 * 480 / 24.f, 480 / 24.f },
        { 800, 400, (800 - 400 * 4 / 3.f) / 2 + 3 * 400 / 24.f, 5 * 400 / 24.f, 400 / 24.f },
        { 400, 600, 3 * 400 / 32.f, (600 - 300) / 2.f + 5 * 400 / 32.f, 400 / 32.f },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w);
        open_window(c.w, c.h);
        // The label is empty so that no glyph reaches the centre pixel sampled below; it shows the
        // plain box colour.
        MenuButton button = { "", {} };
        std::vector<uint8_t> px = frame([&] {
            UiLayout l;
            ui_begin_menu(lines, 0, 0, &l);
            ui_cursor_move(&l, bx, by);
            ui_button(&button, 0, &l, bw, 0);
            ui_end();
        });
        const UiRect &r = button.rect;
        EXPECT_NEAR(r.x0, c.x0, 1);
        EXPECT_NEAR(r.y0, c.y0, 1);
        EXPECT_NEAR(r.x1 - r.x0, bw * c.unit, 1);
        EXPECT_NEAR(r.y1 - r.y0, c.unit, 1);
        // The box colour covers the rect and its border, and nothing else.
        const float border = UI_BORDER * c.unit;
        Box b = lit_box(*this, px, W, H);
        EXPECT_NEAR(b.x0, r.x0 - border, 1.5);
        EXPECT_NEAR(b.x1 + 1, r.x1 + border, 1.5);
        EXPECT_NEAR(b.y0, r.y0 - border, 1.5);
        EXPECT_NEAR(b.y1 + 1, r.y1 + border, 1.5);
        const uint8_t *mid = at(px, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
        // 0.5 * 0.25 * 255 is 31.9, so the box is blended over the black clear and not drawn
        // opaque. Equal red and blue then show that it is a neutral grey.
        EXPECT_NEAR(mid[0], 0.5 * 0.25 * 255, 2);  // the normal box colour over black
        EXPECT_EQ(mid[0], mid[2]);
    }
}

TEST_F(UiGl, TwoDimensionalLayersPutBackTheStateOfTheThreeDimensionalFrame)
{
    open_window(320, 240);
    frame([&] {
        // Each of these is the opposite of what the 2-D layer or its text sets: the layer turns
        // depth test and culling off, and drawing text turns blending on. A layer that failed to
        // restore one of them would be seen below.
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
        float before[16], after[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, before);
        // Nine bytes: the maximum length of 8 given to the field, plus the terminator.
        static char buffer[9] = "ab";
        SettingText field = { "Name", 8, buffer, 1, 1, {} };
        MenuButton button = { "OK", {} };
        UiLayout l;
        ui_begin_menu(24, 1, -1, &l);
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        ui_button(&button, 1, &l, 5, 0.5f);
        ui_text_field(&field, 1, &l, 10, 0, 0.4f);
        ui_end();
        // The first layer is ended before this one begins, so both save and restore the same 3-D
        // state and the checks below cover the pair.
        ui_begin_overlay(30);
        text_draw_shadow_white("HUD");
        ui_end();
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        float colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        EXPECT_FLOAT_EQ(colour[2], 0.3f);
        glGetFloatv(GL_MODELVIEW_MATRIX, after);
        // The comparison is byte for byte, so the matrix has to be put back from a saved copy;
        // undoing a scale and a translation by arithmetic could leave rounding differences.
        EXPECT_EQ(memcmp(before, after, sizeof before), 0);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    });
}

// This needs no window: the hit functions read ui_mouse, which is set directly here.
TEST(UiHit, StrictRectsAndTheFirstHitOfAList)
{
    UiRect a = { 10, 10, 20, 20 }, b = { 15, 15, 40, 40 }, none;
    // A cleared rect must not be hit by any point, including (-1, -1) and (0, 0), which are among
    // the cases for that reason.
    ui_rect_clear(&none);
    // Edges are outside. (10, 15) lies on the left edge of a, and (20, 15) lies on the right edge
    // of a and the top edge of b, so neither hits. (19, 19) is inside both rects and gives 0, the
    // earlier entry; (25, 25) is only in b and gives 1.
    struct Case {
        int x, y, in_a, list;
    } cases[] = {
        { 15, 15, 1, 0 }, { 10, 15, 0, -1 }, { 20, 15, 0, -1 }, { 19, 19, 1, 0 },
        { 25, 25, 0, 1 }, { -1, -1, 0, -1 }, { 0, 0, 0, -1 },
    };
    // The null pointer ends the list. Starting at list + 1 skips the cleared rect, so the same
    // point must give an index one lower than with the full list.
    const UiRect *list[] = { &none, &a, &b, nullptr };
    for (const Case &c : cases) {
        ui_mouse = { c.x, c.y };
        EXPECT_EQ(ui_mouse_in(&a), c.in_a) << c.x << "," << c.y;
        EXPECT_EQ(ui_mouse_in(&none), 0);
        EXPECT_EQ(ui_hit_list(list + 1), c.list) << c.x << "," << c.y;
        EXPECT_EQ(ui_hit_list(list), c.list < 0 ? -1 : c.list + 1);
    }
    const UiRect *empty[] = { nullptr };
    EXPECT_EQ(ui_hit_list(empty), -1);
}

// Covers the wrap at both ends, and the difference between the index the key function returns and
// the one it stores.
TEST_F(UiGl, ChoiceCyclesWithWrapBothWaysFromKeysAndClicks)
{
    open_window(640, 480);
    static const char *const options[] = { "Novice", "Amateur", "Expert" };
    SettingChoice choice = { "Skill", options, 3, 2, {} };
    SettingChoice empty = { "Track", nullptr, 0, 0, {} };
    std::vector<uint8_t> px = frame([&] {
        UiLayout l;
        ui_begin_menu(24, 0, 0, &l);
        ui_cursor_move(&l, 2, -4);
        ui_choice(&choice, 1, &l, 12, 0, 0.5f);
        ui_cursor_move(&l, 0, -2);
        ui_choice(&empty, 0, &l, 12, 0, 0.5f);
        ui_end();
    });
    // The returned index is the one before wrapping, while the stored one is wrapped. From 2,
    // Right returns 3 and stores 0; from 0, Left returns -1 and stores 2; from 2, Enter returns 3
    // and stores 0.
    std::vector<int32_t> returned;
    auto step = [&](SettingChoice *c) {
        deliver([&](int32_t code) {
            const int32_t before = c->index;
            const int32_t r = ui_choice_key(c, code);
            // Codes that neither move the index nor return a different one are not recorded, so an
            // ignored key leaves the list as it was.
            if (r != before || c->index != before) returned.push_back(r);
        });
    };
    tap(SDL_SCANCODE_RIGHT);  // last -> wraps to the first
    step(&choice);
    EXPECT_EQ(choice.index, 0);
    tap(SDL_SCANCODE_LEFT);  // first -> wraps to the last
    step(&choice);
    EXPECT_EQ(choice.index, 2);
    tap(SDL_SCANCODE_RETURN);  // last -> first again
    step(&choice);
    EXPECT_EQ(choice.index, 0);
    EXPECT_EQ(returned, (std::vector<int32_t>{ 3, -1, 3 }));
    // The rect filled in by the single frame above is still valid, since the window keeps its size
    // and nothing is drawn again.
    move_mouse((choice.rect.x0 + choice.rect.x1) / 2, (choice.rect.y0 + choice.rect.y1) / 2);
    click();
    step(&choice);
    EXPECT_EQ(choice.index, 1);
    move_mouse(choice.rect.x1 + 5, choice.rect.y0 - 5);  // a click outside does nothing
    click();
    step(&choice);
    EXPECT_EQ(choice.index, 1);
    tap(SDL_SCANCODE_A);  // other keys do nothing
    step(&choice);
    EXPECT_EQ(choice.index, 1);

    // A choice without options shows an empty value box and ignores every key.
    returned.clear();
    for (SDL_Scancode sc : { SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT, SDL_SCANCODE_RETURN, SDL_SCANCODE_SPACE })
        tap(sc);
    step(&empty);
    EXPECT_EQ(empty.index, 0);
    EXPECT_TRUE(returned.empty());
    // Three quarters of the way across is the middle of the right half, where the value is shown.
    // The unselected box colour is about 32 over black, so the limit of 50 passes the box and
    // fails on light text.
    const int value_x = empty.rect.x0 + (empty.rect.x1 - empty.rect.x0) * 3 / 4;
    for (int y = empty.rect.y0 + 1; y < empty.rect.y1; y++)
        for (int x = value_x - 20; x < value_x + 20; x++)
            ASSERT_LT(at(px, x, y)[0], 50) << x << "," << y;  // box colour only, no ink
}

TEST_F(UiGl, SliderTakesClicksAlongTheBarAndAShortWayLeftOfIt)
{
    open_window(640, 480);
    SettingNumber n = { "Volume", 5.0, 0.5, 0.0, 10.0, {}, 0, 0 };
    frame([&] {
        UiLayout l;
        ui_begin_menu(24, 0, 0, &l);
        ui_cursor_move(&l, 1, -5);
        ui_slider(&n, 0, &l, 15, 0, 0.5f);
        ui_end();
    });
    // The bar ends are filled in by drawing. With more than 100 pixels for a range of 10, rounding
    // a click to a whole pixel moves the value by less than 0.05, so 3.7 stays below 3.75, where
    // it would round up to 4.0.
    ASSERT_GT(n.bar_x1 - n.bar_x0, 100);
    const int y = (n.rect.y0 + n.rect.y1) / 2;
    auto click_at = [&](int x) {
        // The move has to come first: click() sends its events at the position held in ui_mouse.
        move_mouse(x, y);
        click();
        deliver([&](int32_t code) { ui_slider_key(&n, code); });
    };
    click_at(n.bar_x0 + (int)lrint(0.37 * (n.bar_x1 - n.bar_x0)));
    EXPECT_DOUBLE_EQ(n.value, 3.5);  // 3.7 to the nearest half
    // One pixel short of the end is more than 9.9 on this bar, which the half step rounds to the
    // maximum.
    click_at(n.bar_x1 - 1);          // the last pixel inside
    EXPECT_DOUBLE_EQ(n.value, 10.0);
    click_at(n.bar_x0 - 10);  // still counts: the minimum
    EXPECT_DOUBLE_EQ(n.value, 0.0);
    // The value is set away from the minimum so that an ignored click (still 5.0) can be told from
    // one clamped to 0.0.
    n.value = 5.0;
    click_at(n.bar_x0 - 20);  // too far left: nothing
    EXPECT_DOUBLE_EQ(n.value, 5.0);
    click_at(n.bar_x0);
    EXPECT_DOUBLE_EQ(n.value, 0.0);
    // Two steps up and one down from 0.0 leave one step of 0.5. The two Left presses that follow
    // would reach -0.5 without the clamp.
    tap(SDL_SCANCODE_RIGHT);
    tap(SDL_SCANCODE_RIGHT);
    tap(SDL_SCANCODE_LEFT);
    deliver([&](int32_t code) { ui_slider_key(&n, code); });
    EXPECT_DOUBLE_EQ(n.value, 0.5);
    tap(SDL_SCANCODE_LEFT);
    tap(SDL_SCANCODE_LEFT);
    deliver([&](int32_t code) { ui_slider_key(&n, code); });
    EXPECT_DOUBLE_EQ(n.value, 0.0);  // clamped at the minimum
    // A drag over the bar sets the value like a click.
    move_mouse(n.bar_x0 + (n.bar_x1 - n.bar_x0) / 2, y);
    // The drag code is passed straight to the widget with no button event; the position comes from
    // ui_mouse, as move_mouse left it.
    ui_slider_key(&n, UI_KEY_DRAG);
    EXPECT_DOUBLE_EQ(n.value, 5.0);
}

TEST_F(UiGl, TextFieldEditsAndNeverGrowsPastItsMaximum)
{
    open_window(320, 240);
    // Exactly max_length + 1 bytes, so a write past the end is an ASan error.
    std::vector<char> buffer(9, 0);
    memcpy(buffer.data(), "abc", 3);
    SettingText t = { "Name", 8, buffer.data(), 3, 1, {} };
    // One step: a typed text or a key pressed `times` times, then the text and cursor.
    struct Step {
        const char *typed;
        SDL_Scancode key;
        int times;
        const char *text;
        int32_t cursor;
    };
    auto run = [&](std::initializer_list<Step> steps) {
        for (const Step &st : steps) {
            if (st.typed) type(st.typed);
            for (int i = 0; i < st.times; i++) tap(st.key);
            deliver([&](int32_t code) { ui_text_key(&t, code); });
            EXPECT_STREQ(buffer.data(), st.text) << (st.typed ? st.typed : SDL_GetScancodeName(st.key));
            EXPECT_EQ(t.cursor, st.cursor) << st.text;
        }
    };
    const SDL_Scancode none = SDL_SCANCODE_UNKNOWN;
    // The steps build on each other. At the cursor 3 in "abcfg", typing "XYZW" would make nine
    // characters, so the final g is dropped and "abcXYZWf" remains; Q then pushes out the f. R
    // arrives with the cursor at 8, past the last place, and changes nothing.
    run({
        { "defghij", none, 0, "abcdefgh", 8 },  // stops at the maximum
        { nullptr, SDL_SCANCODE_BACKSPACE, 1, "abcdefg", 7 },
        { nullptr, SDL_SCANCODE_LEFT, 3, "abcdefg", 4 },
        { nullptr, SDL_SCANCODE_DELETE, 1, "abcdfg", 4 },
        { nullptr, SDL_SCANCODE_BACKSPACE, 1, "abcfg", 3 },
        { "XYZW", none, 0, "abcXYZWf", 7 },  // inserting drops the last
        { "Q", none, 0, "abcXYZWQ", 8 },
        { "R", none, 0, "abcXYZWQ", 8 },
        { nullptr, SDL_SCANCODE_DELETE, 1, "abcXYZWQ", 8 },  // nothing at the end
    });
    t.insert_mode = 0;  // overwrite mode replaces
    t.cursor = 0;
    // The two UTF-8 bytes of the accented letter are both ignored, leaving the cursor at 2. Of the
    // twelve backspaces only two find a character before the cursor, b and then z; the other ten
    // must not move below 0.
    run({
        { "z", none, 0, "zbcXYZWQ", 1 },
        { nullptr, SDL_SCANCODE_RIGHT, 1, "zbcXYZWQ", 2 },
        { "\xc3\xa9", none, 0, "zbcXYZWQ", 2 },  // not printable here
        { nullptr, SDL_SCANCODE_BACKSPACE, 12, "cXYZWQ", 0 },
    });
    // Six characters are left, and the whole tail must be zero, not just the terminator: deleting
    // clears the places it frees.
    for (size_t i = 6; i < buffer.size(); i++) EXPECT_EQ(buffer[i], 0) << i;
}

TEST_F(UiGl, AButtonIsPressedByEnterBlankOrAClickInside)
{
    open_window(640, 480);
    MenuButton button = { "Race", {} };
    frame([&] {
        UiLayout l;
        ui_begin_menu(24, 0, 0, &l);
        ui_cursor_move(&l, 2, -3);
        ui_button(&button, 0, &l, UI_MENU_COLUMN_WIDTH, 0.5f);
        ui_end();
    });
    int presses = 0;
    // Each call drains the queue and adds to the running total, so the expected numbers below are
    // cumulative.
    auto count = [&] { deliver([&](int32_t code) { presses += ui_button_pressed(&button, code); }); };
    tap(SDL_SCANCODE_RETURN);
    tap(SDL_SCANCODE_KP_ENTER);
    // The blank arrives as two events, a key code and a typed character, but must press the button
    // once. Enter, keypad Enter and the blank make the 3; B and its text add nothing.
    push_key(SDL_SCANCODE_SPACE, true);  // a key press and its typed blank
    type(" ");
    push_key(SDL_SCANCODE_SPACE, false);
    tap(SDL_SCANCODE_B);
    type("b");
    count();
    EXPECT_EQ(presses, 3);
    move_mouse(button.rect.x0 + 4, button.rect.y0 + 4);
    click();
    count();
    EXPECT_EQ(presses, 4);
    // The hit test is strict, so a click at exactly x0 misses even though y is well inside.
    move_mouse(button.rect.x0, button.rect.y0 + 4);  // on the border: outside
    click();
    count();
    EXPECT_EQ(presses, 4);
}

// A page with every widget kind, saved beside the test binary for a look.
TEST_F(UiGl, WidgetPage)
{
    open_window(640, 480);
    static const char *const options[] = { "Laps", "Minutes", "Minutes + laps" };
    SettingChoice choice = { "Race type", options, 3, 1, {} };
    SettingChoice selected_choice = { "Skill", options, 3, 0, {} };
    SettingNumber slider = { "Laps", 3.0, 1.0, 1.0, 10.0, {}, 0, 0 };
    SettingNumber selected_slider = { "Volume", 7.5, 0.5, 0.0, 10.0, {}, 0, 0 };
    static char name[17] = "Rider one";
    SettingText field = { "Name", 16, name, 3, 1, {} };
    MenuButton caption = { "Widget page", {} }, ok = { "Start race", {} }, back = { "Back", {} };
    MenuButton rows[4] = { { "Stonebrook", {} }, { "Quarry", {} }, { "Dunes", {} }, { "Ridge", {} } };
    std::vector<uint8_t> px = frame([&] {
        UiLayout l;
        ui_begin_menu(24, 0, 0, &l);
        // Drawn first so that it lies behind the widgets; it covers the full menu area, 32 units
        // wide and 24 lines down from the origin.
        ui_fill_quad(ui_dim_colour[0], ui_dim_colour[1], ui_dim_colour[2], ui_dim_colour[3], 0, -24, 32, 0);
        ui_cursor_move(&l, 1, -2);
        ui_label(&caption, 0, &l, 30, 0.5f, ui_colour_pairs[UI_PAIR_STRONG_CAPTION].text,
                 ui_colour_pairs[UI_PAIR_STRONG_CAPTION].box);
        ui_cursor_move(&l, 0, -2);
        ui_button(&ok, 1, &l, 14, 0.5f);
        // Cursor moves are relative and add up: 16 to the right for the second button, then -16 to
        // return to the left column for the rows below.
        ui_cursor_move(&l, 16, 0);
        ui_button(&back, 0, &l, 14, 0.5f);
        ui_cursor_move(&l, -16, -2);
        ui_choice(&choice, 0, &l, UI_MENU_COLUMN_WIDTH * 2, 0, 0.5f);
        ui_cursor_move(&l, 0, -1.5f);
        ui_choice(&selected_choice, 1, &l, UI_MENU_COLUMN_WIDTH * 2, 0, 0.5f);
        ui_cursor_move(&l, 0, -1.5f);
        ui_slider(&slider, 0, &l, UI_MENU_COLUMN_WIDTH * 2, 0, 0.5f);
        ui_cursor_move(&l, 0, -1.5f);
        ui_slider(&selected_slider, 1, &l, UI_MENU_COLUMN_WIDTH * 2, 0, 0.5f);
        ui_cursor_move(&l, 0, -1.5f);
        ui_text_field(&field, 1, &l, UI_MENU_COLUMN_WIDTH * 2, 0, 0.5f);
        for (int i = 0; i < 4; i++) {
            ui_cursor_move(&l, 0, -1.25f);
            ui_list_entry(&rows[i], i == 2, &l, UI_MENU_COLUMN_WIDTH * 2, 0, i);
        }
        ui_end();
        ui_begin_overlay(30);
        // The push and pop keep this translation from also moving the right-aligned text drawn
        // next.
        glPushMatrix();
        glTranslatef(0.5f, -28.5f, 0);
        text_draw_shadow_white("Overlay: 1st  0:42.17\tlap 2/3");
        glPopMatrix();
        // The overlay is 30 lines high, so a 640x480 window is 30 * 640 / 480 = 40 units wide; the
        // text ends half a unit before that edge, at 39.5.
        text_draw_right_shadow(1, 0.8f, 0, 1, 30 * 640 / 480.f - 0.5f, "SPEED 37 mph");
        ui_end();
    });
    std::vector<uint8_t> rgb((size_t)W * H * 3);
    // The PNG writer takes rows bottom first and the frame is top first, so the rows are reversed
    // while alpha is dropped.
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) memcpy(&rgb[((size_t)(H - 1 - y) * W + x) * 3], at(px, x, y), 3);
    // Written under the test's own folder: two runs side by side must not share a file.
    const std::string out = root.file("widget_page.png");
    EXPECT_EQ(img_write_png_rgb(out.c_str(), rgb.data(), W, H), 1);
    // The selected button is the light inverted box; the caret sits in the text field.
    const uint8_t *sel = at(px, ok.rect.x0 + 3, ok.rect.y0 + 3);
    EXPECT_GT(sel[0], 180);
    const uint8_t *unsel = at(px, back.rect.x0 + 3, back.rect.y0 + 3);
    EXPECT_LT(unsel[0], 120);
}

// The menu core as a player uses it: the list chooser paged and hovered through
// the real event pump, the backdrop and the title screen read back as pixels, and
// the texture-variant lists built from the data files.
#include "ui_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

#include "data/vfs.h"
#include "net/net.h"
#include "ui/menu.h"

namespace {

class MenuGl : public UiGlEnv {
protected:
    std::vector<std::string> names;
    std::vector<const char *> options;
    SettingChoice tracks{};

    void SetUp() override
    {
        UiGlEnv::SetUp();
        if (IsSkipped()) return;
        menu_reset_for_test();
        open_window(640, 480);
        struct {
            int32_t *code;
            const char *name;
        } keys[] = {
            { &menu_keys.up, "up" },
            { &menu_keys.down, "down" },
            { &menu_keys.esc, "esc" },
        };
        for (auto &k : keys) ASSERT_TRUE(tavi_key_code(window, k.code, k.name)) << k.name;
        for (int i = 0; i < 45; i++) names.push_back("Track " + std::to_string(i));
        for (auto &n : names) options.push_back(n.c_str());
        tracks.label = "Track";
        tracks.options = options.data();
        tracks.count = 45;
    }
    void TearDown() override
    {
        menu_reset_for_test();
        UiGlEnv::TearDown();
    }
    std::vector<uint8_t> draw()
    {
        return frame([] { menu_draw_current(); });
    }
    // Taps keys through the pump and hands every press to the menu dispatcher.
    void keys(std::initializer_list<SDL_Scancode> scs)
    {
        for (auto sc : scs) tap(sc);
        deliver([](int32_t code) { menu_handle_key(code); });
    }
    void press_down(int n)
    {
        for (int i = 0; i < n; i++) keys({ SDL_SCANCODE_DOWN });
    }
    static int cx(const UiRect &r) { return (r.x0 + r.x1) / 2; }
    static int cy(const UiRect &r) { return (r.y0 + r.y1) / 2; }
};

TEST_F(MenuGl, ChooserOfFortyFiveTracksPagesSkipsEmptyRowsAndStopsOnTheLastPage)
{
    tracks.index = 25;
    menu_open(SCREEN_NEW_RACE);
    menu_chooser_open(&tracks, "Choose Track", menu_chooser_store_index);
    EXPECT_EQ(menu_screen, SCREEN_CHOOSER);
    EXPECT_EQ(menu_chooser.return_screen, SCREEN_NEW_RACE);
    EXPECT_EQ(menu_chooser.page, 0);  // even with option 25 current
    EXPECT_STREQ(menu_chooser.rows[0].label, "Track 0");
    EXPECT_STREQ(menu_chooser.rows[19].label, "Track 19");
    draw();
    const UiRect row0 = menu_chooser.rows[0].rect, row10 = menu_chooser.rows[10].rect;
    EXPECT_GT(row10.y0, row0.y1);

    press_down(22);  // a full page: every row is visited
    EXPECT_EQ(menu_selected, 22);
    for (int page : { 1, 2, 2 }) {
        keys({ SDL_SCANCODE_RETURN });  // Next Page; on the last page it stays
        EXPECT_EQ(menu_chooser.page, page);
        EXPECT_EQ(menu_selected, 22);
    }
    for (int r = 0; r < 5; r++) EXPECT_STREQ(menu_chooser.rows[r].label, names[40 + r].c_str());
    for (int r = 5; r < 20; r++) EXPECT_EQ(menu_chooser.rows[r].label, nullptr) << r;

    const auto px = draw();
    for (int r = 5; r < 20; r++) EXPECT_EQ(menu_chooser.rows[r].rect.x0, -1) << r;
    save_shot("chooser-page3.png", px);
    // Where an empty row would be only the backdrop shows; a drawn row differs.
    const uint8_t *backdrop = at(px, W - 3, cy(row10));
    const uint8_t *filled = at(px, row0.x1 - 3, cy(row0));
    const uint8_t *empty = at(px, row10.x1 - 3, cy(row10));
    for (int c = 0; c < 3; c++) EXPECT_EQ(empty[c], backdrop[c]) << c;
    EXPECT_NE(filled[0], backdrop[0]);

    keys({ SDL_SCANCODE_UP });  // from Next Page up to the last filled row
    EXPECT_EQ(menu_selected, 6);
    keys({ SDL_SCANCODE_UP, SDL_SCANCODE_DOWN });
    EXPECT_EQ(menu_selected, 6);  // the fifth row
    keys({ SDL_SCANCODE_DOWN });  // straight to Next Page
    EXPECT_EQ(menu_selected, 22);

    // Hover: a filled row is selected, an empty row changes nothing and its click
    // chooses nothing.
    move_mouse(cx(menu_chooser.rows[2].rect), cy(menu_chooser.rows[2].rect));
    menu_hover_select();
    EXPECT_EQ(menu_selected, 4);
    move_mouse(cx(row10), cy(row10));
    menu_hover_select();
    EXPECT_EQ(menu_selected, 4);
    click();
    deliver([](int32_t code) { menu_handle_key(code); });
    EXPECT_EQ(menu_screen, SCREEN_CHOOSER);
    EXPECT_EQ(tracks.index, 25);

    // A click on a filled row chooses it and goes back.
    move_mouse(cx(menu_chooser.rows[1].rect), cy(menu_chooser.rows[1].rect));
    menu_hover_select();
    EXPECT_EQ(menu_selected, 3);
    click();
    deliver([](int32_t code) { menu_handle_key(code); });
    EXPECT_EQ(menu_screen, SCREEN_NEW_RACE);
    EXPECT_EQ(menu_selected, 0);
    EXPECT_EQ(tracks.index, 41);
}

TEST_F(MenuGl, PrevPageAndCancel)
{
    menu_open(SCREEN_BIKE_SETUP);
    menu_chooser_open(&tracks, "Choose", menu_chooser_store_index);
    menu_chooser.page = 1;
    keys({ SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN });  // Prev Page
    EXPECT_EQ(menu_chooser.page, 0);
    EXPECT_STREQ(menu_chooser.rows[0].label, "Track 0");
    keys({ SDL_SCANCODE_RETURN });  // stays on page 0
    EXPECT_EQ(menu_chooser.page, 0);
    keys({ SDL_SCANCODE_UP, SDL_SCANCODE_UP, SDL_SCANCODE_RETURN });  // Cancel
    EXPECT_EQ(menu_screen, SCREEN_BIKE_SETUP);
    EXPECT_EQ(tracks.index, 0);
}

TEST_F(MenuGl, HoverNeedsAMovedMouseAndTheExitScreenQuitsOnAnyKey)
{
    menu_chooser_open(&tracks, "Choose", menu_chooser_store_index);
    draw();
    move_mouse(cx(menu_chooser.rows[0].rect), cy(menu_chooser.rows[0].rect));
    menu_hover_select();
    EXPECT_EQ(menu_selected, 2);
    menu_selected = 0;
    menu_hover_select();  // the mouse did not move
    EXPECT_EQ(menu_selected, 0);

    menu_blocked = 1;
    keys({ SDL_SCANCODE_DOWN });
    EXPECT_EQ(menu_selected, 0);
    menu_blocked = 0;

    menu_open(SCREEN_EXIT);
    EXPECT_EQ(quit_requested, 0);
    keys({ SDL_SCANCODE_A });
    EXPECT_EQ(quit_requested, 1);
}

TEST_F(MenuGl, BackdropDimsAndTitleScreenShowsThePictureAndTheMessage)
{
    auto backdrop = frame([] {
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        menu_draw_background();
    });
    // White under (0.2, 0.2, 0.2, 0.5): 0.6.
    const uint8_t *p = at(backdrop, 100, 100);
    EXPECT_NEAR(p[0], 153, 2);
    EXPECT_NEAR(p[2], 153, 2);
    // The build text sits in the bottom-right corner, one line 1/32 of the height.
    int ink_x0 = W, ink_y0 = H;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (at(backdrop, x, y)[0] < 140) ink_x0 = std::min(ink_x0, x), ink_y0 = std::min(ink_y0, y);
    EXPECT_GT(ink_x0, W / 2);
    EXPECT_GE(ink_y0, H - H / 32 - 2);

    menu_title_texture = tex_load("!@title.ppm");
    ASSERT_NE(menu_title_texture, 0u);
    auto title = frame([] { menu_draw_title_screen("Loading track..."); });
    // Black outside the centred square of side H/2, the picture inside it.
    EXPECT_EQ(at(title, 20, H / 2)[0] + at(title, 20, H / 2)[1], 0);
    int lit = 0;
    for (int y = H / 4 + 2; y < 3 * H / 4 - 2; y += 4)
        for (int x = W / 2 - H / 4 + 2; x < W / 2 + H / 4 - 2; x += 4)
            if (at(title, x, y)[0] + at(title, x, y)[1] + at(title, x, y)[2] > 0) lit++;
    EXPECT_GT(lit, 100);
    // The picture's sky, not a blank square: blue over red near its top.
    const uint8_t *sky = at(title, W / 2 - H / 4 + 8, H / 4 + 8);
    EXPECT_GT(sky[2], sky[0] + 40);
    // The message in white in the first of 25 lines at the left edge.
    int white = 0;
    for (int y = 0; y < H / 25; y++)
        for (int x = 0; x < W / 3; x++)
            if (at(title, x, y)[0] > 200 && at(title, x, y)[1] > 200) white++;
    EXPECT_GT(white, 20);
    save_shot("loading.png", title);
    // Without a message the same picture shows.
    auto plain = frame([] { menu_draw_title_screen(""); });
    save_shot("title.png", plain);
    for (int y = H / 4 + 2; y < 3 * H / 4 - 2; y += 8)
        for (int x = W / 2 - H / 4 + 2; x < W / 2 + H / 4 - 2; x += 8)
            for (int c = 0; c < 3; c++) ASSERT_EQ(at(plain, x, y)[c], at(title, x, y)[c]) << x << "," << y;
    menu_title_texture = 0;
}

// Variant lists read the data index: a small home with the cases of the rule.
class MenuVariants : public GameDataEnv {};

TEST_F(MenuVariants, ListsFollowThePrefixAndSkipMapsAndFolders)
{
    const char *files[] = { "testgear-red.png",       "testgear-red_norm.png", "testgear-red_spec.png",
                            "gear/testgear-blue.png", "testgear-x.jpg",        "xtestgear-y.png",
                            "testgear-.png" };
    for (const char *f : files) put(data, f, "x");
    vfs_reset_for_test();
    ASSERT_TRUE(vfs_startup());
    GrowArray paths{}, names{};
    menu_list_texture_variants(&paths, &names, "testgear-");
    std::vector<std::pair<std::string, std::string>> got;
    for (int i = 0; i < names.count; i++) {
        const char *p = *grow_item<const char *>(&paths, i);
        got.push_back({ p ? p : "(null)", *grow_item<const char *>(&names, i) });
    }
    std::vector<std::pair<std::string, std::string>> want = {
        { "(null)", "default" },
        { "@gear/testgear-blue.png", "blue" },
        { "@testgear-.png", "" },
        { "@testgear-red.png", "red" },
    };
    // Data files come in byte order, so the folder sorts first.
    EXPECT_EQ(got, want);
    // Rebuilding empties first.
    menu_list_texture_variants(&paths, &names, "nothing-");
    EXPECT_EQ(names.count, 1);
    EXPECT_EQ(paths.count, 1);
    grow_free(&paths);
    grow_free(&names);
}

TEST_F(MenuVariants, ChoosingTheSameBikeChangesNothingAndAnotherResetsItsGraphics)
{
    settings_reset_for_test();
    menu_install_hooks();
    menu_build_all_variants();
    rider_info_changed = 0;
    setting_bike_texture.index = 0;
    const int32_t bike = setting_bike.index;
    const char *const *before = setting_bike_texture.options;
    menu_bike_model_changed(bike);
    EXPECT_EQ(rider_info_changed, 0);
    EXPECT_EQ(setting_bike_texture.options, before);
    const int32_t other = (bike + 1) % BIKE_MODEL_COUNT;
    menu_bike_model_changed(other);
    EXPECT_EQ(setting_bike.index, other);
    EXPECT_EQ(rider_info_changed, 1);
    EXPECT_EQ(setting_bike_texture.index, 0);
    EXPECT_STREQ(setting_bike_texture.options[0], "default");
    EXPECT_EQ(menu_variant_path(VARIANT_BIKE, 0), nullptr);
    rider_info_changed = 0;
    settings_reset_for_test();
    menu_free_variants();
}

}  // namespace

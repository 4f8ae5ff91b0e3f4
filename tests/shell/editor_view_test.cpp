// The track editor as a player uses it (Xvfb, Mesa): the program's main loop with its
// window, "--editor" and the default track "stonebrook". Keys and mouse buttons are
// synthetic SDL events and the pointer is warped for real, so everything arrives
// through the window's event pump and the loop's steps. The loop is locked to 128
// passes per second of game time, so every pass runs exactly one simulation step.
// Frames of the editor view are read back and written as PNG pictures (copied to
// SK_KEEP_SHOTS when that names a folder).
#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "race/race_track.h"
#include "data/datagen_fixture.h"
#include "gl_window_env.h"
#include "data/image.h"
#include "data/model.h"
#include "data/vfs.h"
#include "data/tex.h"
#include "editor/edit_brush.h"
#include "editor/edit_draw.h"
#include "editor/edit_gradient.h"
#include "editor/edit_input.h"
#include "editor/edit_state.h"
#include "platform/glcaps.h"
#include "platform/gpu.h"
#include "platform/sdl_events.h"
#include "platform/x_mouse.h"
#include "platform/tavi_event.h"
#include "platform/tavi_input.h"
#include "platform/tavi_window.h"
#include "race/race.h"
#include "harness/race_harness.h"
#include "render/bike_look.h"
#include "render/camera.h"
#include "settings/cmdline.h"
#include "settings/settings.h"
#include "shell/control.h"
#include "shell/loop.h"
#include "shell/startup.h"
#include "shell/views.h"
#include "terrain/gates.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "test_util.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "util/con.h"
#include "render/ground_gl.h"
#include "render/model_gl.h"

namespace {

class EditorView : public GlWindowEnv<GameDataEnv, 960, 720> {
protected:
    LoopState ls{};
    LoopHooks hooks{};
    LoopEventSource events{};

    void SetUp() override
    {
        GlWindowEnv::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        settings_reset_for_test();
        cmdline_reset_for_test();
        const char *argv[] = { "skarvo", "--editor" };
        ASSERT_EQ(cmdline_parse(2, argv), CMDLINE_RUN);
        // Without a window manager the window stays where the server put it; at the
        // origin the cursor axes read where the pointer was warped.
        SDL_SetWindowPosition((SDL_Window *)tavi_window_handle(window), 0, 0);
        tavi_pump_messages(window);
        gl_caps.has_fragment_shader = 0;
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        text_init_fonts();
        tex_hooks.plate_digits = text_render_plate_digits;  // as start-up installs it
        run_options.ground_texture_size = 128;
        run_options.roost_count = 0;
        // The track load's hooks the editor view needs: ground textures and the editor.
        ground_tex_install_hooks();
        ground_gl_install_hooks();
        model_gl_install_hooks();
        bike_look_install_hooks();  // the riders, as start-up installs them
        edit_track_hooks_install();
        view_init();
        terrain_first_window_level = 0;
        reset_panel();

        race_harness_world_create();
        race_harness_install_track("stonebrook", "Stonebrook");
        std::vector<LineupKind> lineup(MAX_RIDERS, LINEUP_EMPTY);
        lineup[0] = LINEUP_PLAYER;
        race.tick = 0;
        race_force_reload = 1;  // a track an earlier test left loaded has no editor
        race_start(lineup.data(), 0, 0, 0, 1000, SKILL_NOVICE);
        ASSERT_TRUE(race.bikes[0]);
        ASSERT_EQ(editor.terrain, terrain);
        viewed_slot = 0;

        loop_init(&ls);
        ls.window = window;
        ls.lock_fps = 128;
        ls.cursor_x = tavi_axis_open(window, "cursor-x");
        ls.cursor_y = tavi_axis_open(window, "cursor-y");
        ASSERT_TRUE(ls.cursor_x && ls.cursor_y);
        control_lookup_menu_keys(window);
        ASSERT_NE(menu_keys.cursor_left, 0);
        hooks = startup_loop_hooks(&ls);
        events = loop_window_events(window);
        ls.last_time = loop_now();
        // Until the window's frames have their size.
        for (int k = 0; k < 300 && ui_window_height != H; k++) pass();
        ASSERT_EQ(ui_window_width, W);
        ASSERT_EQ(ui_window_height, H);
    }
    void TearDown() override
    {
        if (window) {
            if (ls.cursor_x) tavi_axis_close(ls.cursor_x);
            if (ls.cursor_y) tavi_axis_close(ls.cursor_y);
            race_shutdown();
            race_hooks.bike_look_create = nullptr;
            race_hooks.bike_look_free = nullptr;
            if (track_dir) race_track_free();
            track_dir = nullptr;
            track_hooks = TrackHooks{};
            race_harness_world_destroy();
            text_font_free(&text_font);
            text_font_free(&text_numbers_font);
            text_font_free(&text_numbers_condensed_font);
            tex_hooks.plate_digits = nullptr;
            tex_generation = model_generation = 0xfffffff0u;
            tex_collect_garbage();
            model_collect_garbage();
            tex_generation = model_generation = 0;
        }
        cmdline_reset_for_test();
        GlWindowEnv::TearDown();
    }

    // The panel's records are static: every test starts from their defaults.
    static void reset_panel()
    {
        edit_zoom.value = 1;
        edit_strength.value = 3;
        edit_focus.value = 0.5;
        edit_radius.value = 64;
        edit_submode.index = 0;
        edit_hide_different.index = 0;
        edit_tile.value = 0;
        edit_hover_reset_for_test();
    }

    void pass(int n = 1)
    {
        for (int k = 0; k < n; k++) ASSERT_TRUE(loop_pass(&ls, &events, &hooks));
    }
    void move(int x, int y)
    {
        sdl_warp_pointer(window, x, y);
        ASSERT_EQ(tavi_axis_read(ls.cursor_x), x);
        ASSERT_EQ(tavi_axis_read(ls.cursor_y), y);
    }
    void tap(SDL_Scancode sc)
    {
        sdl_push_key(sc, true);
        sdl_push_key(sc, false);
        pass();
    }
    void type(const char *text)
    {
        sdl_push_text(text);
        pass();
    }
    void button(bool down)
    {
        sdl_push_button(down, SDL_BUTTON_LEFT, ui_mouse.x, ui_mouse.y);
        pass();
    }
    void enter_editor()
    {
        tap(SDL_SCANCODE_TAB);
        ASSERT_EQ(ls.view, VIEW_EDITOR);
        pass();  // a frame of the editor lays the panel out
    }
    static int centre_x(const UiRect &r) { return (r.x0 + r.x1) / 2; }
    static int centre_y(const UiRect &r) { return (r.y0 + r.y1) / 2; }

    std::vector<float> heights() const
    {
        return std::vector<float>(terrain->heights,
                                  terrain->heights + (size_t)terrain->grid_size * terrain->grid_size);
    }

    // One editor frame as the main loop draws it (with the overlay of the main loop's
    // HUD hook when asked), read back with rows top first.
    std::vector<uint8_t> frame(const float clear[3] = nullptr, bool overlay = false)
    {
        std::vector<uint8_t> px((size_t)W * H * 3);
        for (int tries = 0; tries < 300; tries++) {
            tavi_pump_messages(window);
            TaviFrame *f = tavi_frame_begin(window);
            if (!f) {
                SDL_Delay(10);
                continue;
            }
            glClearColor(clear ? clear[0] : 0, clear ? clear[1] : 0, clear ? clear[2] : 0, 1);
            startup_draw_view(VIEW_EDITOR, W, H);
            if (overlay) hooks.draw_hud(hooks.context, VIEW_EDITOR);
            glFinish();
            std::vector<uint8_t> up(px.size());
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, up.data());
            for (int y = 0; y < H; y++)
                memcpy(&px[(size_t)y * W * 3], &up[(size_t)(H - 1 - y) * W * 3], (size_t)W * 3);
            glClearColor(0, 0, 0, 1);
            tavi_frame_end(window);
            return px;
        }
        ADD_FAILURE() << "no frame";
        return px;
    }
    static const uint8_t *at(const std::vector<uint8_t> &px, int x, int y)
    {
        return &px[((size_t)y * W + x) * 3];
    }
    void save(const std::vector<uint8_t> &top_first, const char *name)
    {
        std::vector<uint8_t> bottom_first(top_first.size());
        for (int y = 0; y < H; y++)
            memcpy(&bottom_first[(size_t)y * W * 3], &top_first[(size_t)(H - 1 - y) * W * 3], (size_t)W * 3);
        const std::string data_name = std::string("@") + name;
        ASSERT_TRUE(img_write_png_rgb(data_name.c_str(), bottom_first.data(), W, H));
        const char *to = getenv("SK_KEEP_SHOTS");
        if (to && *to)
            std::filesystem::copy_file(home + name, std::string(to) + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing);
    }
    // Window pixel of a world point in the editor view.
    static void to_screen(float x, float z, int *px, int *py)
    {
        const double k = edit_pixel_size();
        *px = (int)std::lround((x - editor.view_x) / k) + W / 2;
        *py = (int)std::lround((z - editor.view_z) / k) + H / 2;
    }
    // Pixels within a box whose colour matches the predicate.
    template <typename Pred>
    static int count_in(const std::vector<uint8_t> &px, int x0, int y0, int x1, int y1, Pred pred)
    {
        int n = 0;
        for (int y = std::max(0, y0); y <= std::min(H - 1, y1); y++)
            for (int x = std::max(0, x0); x <= std::min(W - 1, x1); x++) n += pred(at(px, x, y)) ? 1 : 0;
        return n;
    }
    // The editor started again on the loaded track, whose "edinfo" now holds `text`.
    void restart_editor_with_edinfo(const char *text)
    {
        const std::string name = std::string("@") + track_dir + "/edinfo";
        VFile *f = vfs_open(name.c_str(), "wb");
        ASSERT_TRUE(f);
        ASSERT_GE(vfs_puts(f, text), 0);
        vfs_close(f);
        edit_free();
        edit_init(terrain);
        ASSERT_EQ(editor.terrain, terrain);
    }
    // The editor at Zoom 2, the cursor right of the window's centre at world (*cx, *cz).
    void enter_at_zoom_two(float *cx, float *cz)
    {
        enter_editor();
        edit_zoom.value = 2;
        move(W * 3 / 4, H / 2);
        pass();
        edit_cursor_world(cx, cz);
    }
    // Pixels of the colour where an object arrow at world (x, z) runs: up the screen
    // for 4 picks.
    template <typename Pred>
    static int arrow_pixels(const std::vector<uint8_t> &px, float x, float z, Pred pred)
    {
        const int pick = (int)std::lround(edit_pick_size() / edit_pixel_size());
        int sx, sy;
        to_screen(x, z, &sx, &sy);
        return count_in(px, sx - pick, sy - 4 * pick, sx + pick, sy + pick, pred);
    }
    // A square decal at (x, z) facing -z, its picture a 2 x 2 RGBA chain or none; its index.
    int32_t add_decal(float x, float z, float size, uint8_t *image, const char *name)
    {
        Decal d{};
        d.pixels = image;
        d.width = d.height = image ? 2 : 0;
        d.x = x;
        d.z = z;
        d.size = size;
        d.aspect = 1;
        d.cos_angle = 1;
        d.name = strdup(name);
        EXPECT_TRUE(grow_append(&terrain->decals, &d));
        decal_grid_insert(terrain, terrain->decals.count - 1);
        return terrain->decals.count - 1;
    }
    static bool black(const uint8_t *p) { return p[0] < 6 && p[1] < 6 && p[2] < 6; }
    static bool white(const uint8_t *p) { return p[0] > 248 && p[1] > 248 && p[2] > 248; }
};

// ---- Input ---------------------------------------------------------------------------------

TEST_F(EditorView, BrushStrokeChangesOnlyTheGroundUnderTheCursorAndBackspaceUndoesIt)
{
    enter_editor();
    ASSERT_EQ(editor.mode, EDIT_MODE_RAISE);
    const std::vector<float> before = heights();
    move(W * 3 / 4, H / 2 + 37);
    pass();
    ASSERT_EQ(editor.hovered_widget, -1);
    float cx, cz;
    edit_cursor_world(&cx, &cz);
    button(true);
    EXPECT_EQ(editor.left_state, 1);
    pass(40);  // applications at steps 0 and 32
    button(false);
    EXPECT_EQ(editor.left_state, 0);

    const std::vector<float> after = heights();
    const int N = terrain->grid_size;
    const float s = terrain->spacing;
    const float reach = (float)(edit_radius.value * edit_pixel_size()) + s;
    int changed = 0, outside = 0;
    float rise = 0;
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            const size_t k = (size_t)j * N + i;
            if (after[k] == before[k]) continue;
            changed++;
            rise = std::max(rise, after[k] - before[k]);
            if (std::hypot(i * s - cx, j * s - cz) > reach) outside++;
        }
    EXPECT_GT(changed, 10);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(rise, 0.0f);

    tap(SDL_SCANCODE_BACKSPACE);
    EXPECT_STREQ(editor.status, "Undo!");
    EXPECT_TRUE(heights() == before);
}

TEST_F(EditorView, HeldSliderFollowsTheMouseEveryStepAndResumesAfterLeaving)
{
    enter_editor();
    const UiRect r = edit_radius.rect;
    const int y = centre_y(r);
    int x = edit_radius.bar_x0 + 4;
    move(x, y);
    pass();
    ASSERT_EQ(editor.hovered_widget, EDIT_WIDGET_RADIUS);
    button(true);
    EXPECT_EQ(editor.left_state, EDIT_WIDGET_RADIUS + EDIT_LEFT_WIDGET);
    double last = edit_radius.value;
    for (int k = 0; k < 6; k++) {
        x += 12;
        move(x, y);
        pass();
        EXPECT_GT(edit_radius.value, last) << "step " << k;
        last = edit_radius.value;
    }
    // Off the slider (onto the empty panel) the value stays; the button is still held.
    move(20, H - 100);
    pass(3);
    EXPECT_EQ(editor.hovered_widget, EDIT_WIDGET_PANEL);
    EXPECT_EQ(edit_radius.value, last);
    EXPECT_EQ(editor.left_state, EDIT_WIDGET_RADIUS + EDIT_LEFT_WIDGET);
    // Back on it, the drag resumes from where the mouse is now.
    move(edit_radius.bar_x1 - 3, y);
    pass();
    EXPECT_GT(edit_radius.value, last);
    EXPECT_GT(edit_radius.value, 120);
    button(false);
    EXPECT_EQ(editor.left_state, 0);
}

TEST_F(EditorView, ZoomKeysGoPastTheSliderMaximumButNotBelowItsMinimum)
{
    enter_editor();
    move(W * 3 / 4, H / 2);
    pass();
    for (int k = 0; k < 18; k++) type("=");
    EXPECT_EQ(edit_zoom.value, 10.0);
    EXPECT_STREQ(editor.status, "Pressed 0x3d ('=')");
    // "-" steps by 0.5 from above the maximum too, down to the minimum and no further.
    for (int k = 1; k <= 30; k++) {
        type("-");
        EXPECT_EQ(edit_zoom.value, std::max(-3.0, 10.0 - 0.5 * k)) << "press " << k;
    }
    // At the limits the markers keep at least one world unit of pick size.
    edit_zoom.value = 1000;
    EXPECT_EQ(edit_pick_size(), 1.0f);
    EXPECT_GT(edit_pixel_size(), 0.0);
    EXPECT_TRUE(std::isfinite(edit_pixel_size()));
    float x, z;
    edit_screen_to_world(0, 0, &x, &z);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(z));
    frame();               // draws without NaN or a division by zero
    ui_window_height = 0;  // a window with no height
    EXPECT_TRUE(std::isfinite(edit_pixel_size()));
    ui_window_height = H;
}

TEST_F(EditorView, ArrowsPanTheViewOrStepTheHoveredSlider)
{
    enter_editor();
    move(W * 3 / 4, H / 2);
    pass();
    const float x0 = editor.view_x;
    const float quarter = terrain->world_size / 2.0f * 0.25f;  // Zoom 1
    tap(SDL_SCANCODE_RIGHT);
    EXPECT_FLOAT_EQ(editor.view_x, x0 + quarter);
    tap(SDL_SCANCODE_LEFT);
    EXPECT_FLOAT_EQ(editor.view_x, x0);

    move(centre_x(edit_radius.rect), centre_y(edit_radius.rect));
    pass();
    ASSERT_EQ(editor.hovered_widget, EDIT_WIDGET_RADIUS);
    tap(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(edit_radius.value, 65);
    EXPECT_FLOAT_EQ(editor.view_x, x0);
}

TEST_F(EditorView, ClickOnThePanelNeverStartsAStroke)
{
    enter_editor();
    const std::vector<float> before = heights();
    move(20, H - 100);
    pass();
    ASSERT_EQ(editor.hovered_widget, EDIT_WIDGET_PANEL);
    // The press is the panel's: handled, so the main loop does nothing more with it.
    EXPECT_EQ(edit_handle_input(menu_keys.cursor_left, 1), 1);
    EXPECT_EQ(edit_handle_input(menu_keys.cursor_left, 0), 1);
    button(true);
    EXPECT_EQ(editor.left_state, EDIT_WIDGET_PANEL + EDIT_LEFT_WIDGET);
    pass(40);
    button(false);
    EXPECT_TRUE(heights() == before);
    EXPECT_EQ(editor.undo_filled, 1);
}

TEST_F(EditorView, DigitKeyCommitsTheStrokeBeforeSwitchingTools)
{
    enter_editor();
    move(W * 3 / 4, H / 2);
    pass();
    const int32_t filled = editor.undo_filled;
    button(true);
    pass(2);
    ASSERT_EQ(editor.dirty, 1);
    type("3");
    EXPECT_EQ(editor.mode, EDIT_MODE_GRADIENT_LINEAR_PAINT);
    EXPECT_EQ(editor.dirty, 0);
    EXPECT_EQ(editor.undo_filled, filled + 1);
    button(false);
}

TEST_F(EditorView, TabLeavesTheEditorWhileAWidgetIsHovered)
{
    enter_editor();
    move(centre_x(edit_tool_buttons[3].rect), centre_y(edit_tool_buttons[3].rect));
    pass();
    ASSERT_EQ(editor.hovered_widget, 3);
    tap(SDL_SCANCODE_TAB);
    EXPECT_EQ(ls.view, VIEW_CHASE);
}

TEST_F(EditorView, ToolButtonsSelectTools)
{
    enter_editor();
    move(centre_x(edit_tool_buttons[EDIT_MODE_SMUDGE].rect),
         centre_y(edit_tool_buttons[EDIT_MODE_SMUDGE].rect));
    pass();
    button(true);
    button(false);
    EXPECT_EQ(editor.mode, EDIT_MODE_SMUDGE);
}

// The pointer moved by another X client (as xdotool or a remote desktop moves it: the
// window gets motion events, SDL's cached pointer state is not renewed) and clicked
// through XTEST: the hover follows every move, not only clicks. After a click on the panel's Save
// button, "p" and "=" with the pointer over the view are the editor's keys again, and
// the cursor read-out follows the pointer through the view.
TEST_F(EditorView, EditorKeysActOverTheViewAfterAPanelClickAndTheReadoutFollowsTheMouse)
{
    XMouse mouse;
    if (!mouse.usable()) SKARVO_SKIP_WITHOUT("no Xlib or XTEST");
    enter_editor();
    // A move takes the server a moment to deliver: passes are counted until the loop
    // has it (or a bound that only a lost move reaches).
    auto glide = [&](int x, int y) {
        mouse.move(x, y);
        for (int k = 0; k < 40 && (ui_mouse.x != x || ui_mouse.y != y); k++) pass();
        EXPECT_EQ(ui_mouse.x, x) << "pointer at " << x << "," << y;
        EXPECT_EQ(ui_mouse.y, y);
    };
    auto click = [&] {
        mouse.button(1, true);
        pass(2);
        mouse.button(1, false);
        pass(2);
    };
    const UiRect save_rect = edit_save_button.rect;
    glide(centre_x(save_rect), centre_y(save_rect));
    EXPECT_EQ(editor.hovered_widget, EDIT_WIDGET_SAVE);
    click();
    EXPECT_STREQ(editor.status, "Saved!");

    // Into the view, moving as a mouse does: a few steps, no click.
    for (int k = 1; k <= 4; k++)
        glide(centre_x(save_rect) + k * (W * 3 / 4 - centre_x(save_rect)) / 4, H / 2);
    EXPECT_EQ(editor.hovered_widget, -1);
    type("p");
    EXPECT_STREQ(editor.status, "Pov!");
    const double zoom = edit_zoom.value;
    type("=");
    EXPECT_EQ(edit_zoom.value, zoom + 0.5);

    // The read-out is the world point under the pointer wherever it moves.
    float seen_x[2], seen_z[2];
    for (int k = 0; k < 2; k++) {
        glide(W / 2 + 60 + 150 * k, H / 3 + 100 * k);
        float want_x, want_z;
        edit_screen_to_world(W / 2 + 60 + 150 * k, H / 3 + 100 * k, &want_x, &want_z);
        edit_cursor_world(&seen_x[k], &seen_z[k]);
        EXPECT_EQ(seen_x[k], want_x) << k;
        EXPECT_EQ(seen_z[k], want_z) << k;
    }
    EXPECT_NE(seen_x[0], seen_x[1]);
    EXPECT_NE(seen_z[0], seen_z[1]);
    // Back over a slider, the arrows are the slider's again.
    glide(centre_x(edit_radius.rect), centre_y(edit_radius.rect));
    EXPECT_EQ(editor.hovered_widget, EDIT_WIDGET_RADIUS);
}

// Every test starts from a fresh panel, also when the pointer is still where the test
// before left it: the hover is tested again there, so the first click lands.
TEST_F(EditorView, AFreshPanelTestsTheHoverWhereThePointerStayed)
{
    enter_editor();
    const UiRect &r = edit_tool_buttons[EDIT_MODE_SMUDGE].rect;
    move(centre_x(r), centre_y(r));
    pass();
    ASSERT_EQ(editor.hovered_widget, EDIT_MODE_SMUDGE);
    reset_panel();
    pass();
    EXPECT_EQ(editor.hovered_widget, EDIT_MODE_SMUDGE);
    button(true);
    button(false);
    EXPECT_EQ(editor.mode, EDIT_MODE_SMUDGE);
}

// A broken add_gradient line is skipped: the points after it go to the gradient read
// before it, that one stays selected, and Gradient Placement picks the loaded
// gradients by their handles.
TEST_F(EditorView, BrokenEdinfoLinesKeepTheLastGradientSelectedAndPickable)
{
    const float c = terrain->world_size * 0.5f;
    char a[80], b[80];
    snprintf(a, sizeof a, "add_gradient %g %g %g %g\n", c, c, c + 50, c);
    snprintf(b, sizeof b, "add_gradient %g %g %g %g\n", c, c + 60, c + 50, c + 60);
    const std::string A = a, B = b;
    struct Row {
        const char *what;
        std::string text;
        int32_t gradients, selected;
        std::vector<int32_t> points;
        int32_t click_end;  // 0: click A's start, 1: A's end
        int32_t picked, handle;
    } rows[] = {
        { "broken line last",
          A + "add_point 0 0 0\n" + B + "add_point 0 0 0\nadd_gradient 1 2 3\nadd_point 1 5 5\n",
          2,
          1,
          { 1, 2 },
          0,
          0,
          0 },
        { "broken line between",
          A + "add_gradient 1 2 x 4\nadd_point 1 5 5\nadd_point 0 9 1\n" + B,
          2,
          1,
          { 2, 0 },
          0,
          0,
          0 },
        { "broken line first",
          "add_gradient nan 0 0 0\nadd_point 1 5 5\n" + A + "add_point 0 0 0\n",
          1,
          0,
          { 1 },
          1,
          0,
          2 },
    };
    enter_editor();
    edit_zoom.value = 3;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        restart_editor_with_edinfo(row.text.c_str());
        type("7");  // Gradient Placement
        ASSERT_EQ(editor.mode, EDIT_MODE_GRADIENT_PLACEMENT);
        ASSERT_EQ(editor.gradients.count, row.gradients);
        EXPECT_EQ(editor.selected_gradient, row.selected);
        for (int32_t i = 0; i < row.gradients; i++)
            EXPECT_EQ(grow_item<Gradient>(&editor.gradients, i)->points.count, row.points[i]) << i;
        editor.view_x = c;
        editor.view_z = c;
        int x, y;
        to_screen(row.click_end ? c + 50 : c, c, &x, &y);
        move(x, y);
        pass();
        ASSERT_EQ(editor.hovered_widget, -1);
        button(true);
        button(false);
        EXPECT_EQ(editor.selected_gradient, row.picked);
        EXPECT_EQ(editor.drag_handle, row.handle);
    }
    std::filesystem::remove(home + track_dir + "/edinfo");
}

// ---- Drawing -------------------------------------------------------------------------------

TEST_F(EditorView, AtZoomZeroTheTerrainFillsTheWindowHeight)
{
    enter_editor();
    edit_zoom.value = 0;
    move(W / 2, H / 2);
    pass();
    const float magenta[3] = { 1, 0, 1 };
    const std::vector<uint8_t> px = frame(magenta);
    auto is_clear = [](const uint8_t *p) { return p[0] == 255 && p[1] == 0 && p[2] == 255; };
    const int left = W / 2 - H / 2, right = W / 2 + H / 2;
    int clear_inside = 0, ground_outside = 0;
    for (int y = 0; y < H; y++) {
        for (int x = left + 2; x < right - 2; x += 7) clear_inside += is_clear(at(px, x, y));
        for (int x = right + 2; x < W; x += 5) ground_outside += !is_clear(at(px, x, y));
    }
    EXPECT_EQ(clear_inside, 0);
    EXPECT_EQ(ground_outside, 0);
    save(px, "editor-zoom0.png");
}

TEST_F(EditorView, DecalArrowsOnlyWithinReachOfTheCursor)
{
    float cx, cz;
    enter_at_zoom_two(&cx, &cz);
    // Two decals without pictures (they draw nothing on the ground): 60 and 140 units
    // to the left of the cursor.
    const float offsets[2] = { 60, 140 };
    for (float off : offsets) add_decal(cx - off, cz, 10, nullptr, "@nothing.png");
    editor.selected_decal = -1;
    edit_set_mode(EDIT_MODE_DECALS);
    pass();
    const std::vector<uint8_t> px = frame();
    EXPECT_GT(arrow_pixels(px, cx - offsets[0], cz, black), 10);
    EXPECT_EQ(arrow_pixels(px, cx - offsets[1], cz, black), 0);
    save(px, "editor-decals.png");
}

// "Hide different" keeps the arrows of the selected decal's kind: its texture and its
// image, as picking and deleting take it, whatever the decals' names say.
TEST_F(EditorView, HideDifferentKeepsTheArrowsOfTheSelectedKind)
{
    float cx, cz;
    enter_at_zoom_two(&cx, &cz);
    // Two kinds of picture: transparent 2 x 2 chains, and too small to show on the ground.
    static uint8_t image_a[20], image_b[20];
    const int32_t selected = add_decal(cx + 60, cz, 0.01f, image_a, "@same.png");
    const int32_t other = add_decal(cx - 60, cz, 0.01f, image_a, "@same.png");
    editor.selected_decal = selected;
    edit_set_mode(EDIT_MODE_DECALS);
    struct Row {
        const char *what;
        int32_t hide;
        uint8_t *image;
        const char *name;
        bool arrow;
    } rows[] = {
        { "same kind, another name", 1, image_a, "@another.png", true },
        { "another kind, the same name", 1, image_b, "@same.png", false },
        { "another kind, Hide different No", 0, image_b, "@same.png", true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Decal *d = grow_item<Decal>(&terrain->decals, other);
        free(d->name);
        d->name = strdup(row.name);
        d->pixels = row.image;
        edit_hide_different.index = row.hide;
        pass();
        const std::vector<uint8_t> px = frame();
        const int n = arrow_pixels(px, cx - 60, cz, black);
        if (row.arrow)
            EXPECT_GT(n, 10);
        else
            EXPECT_EQ(n, 0);
        EXPECT_GT(arrow_pixels(px, cx + 60, cz, white), 10);  // the selected one's always shows
    }
}

// The profile graph draws only what the window shows, a few samples to a pixel at
// most: however long the profile an "edinfo" gives, a frame of Gradient Edit sends a
// bounded number of vertices, and the profile line still runs through the window.
TEST_F(EditorView, ProfileGraphWorkFollowsTheWindowNotTheProfile)
{
    const float c = terrain->world_size * 0.5f;
    auto profile = [&](const std::vector<std::array<double, 3>> &pts) {
        char line[120];
        snprintf(line, sizeof line, "add_gradient %g %g %g %g\n", c, c, c + 50, c);
        std::string text = line;
        for (const auto &p : pts) {
            snprintf(line, sizeof line, "add_point %d %.9g %.9g\n", (int)p[0], p[1], p[2]);
            text += line;
        }
        return text;
    };
    std::vector<std::array<double, 3>> waves;  // 200 curved segments of 5000 units
    for (int k = 0; k <= 200; k++) waves.push_back({ 1, k * 5000.0, k % 2 ? 30.0 : 0.0 });
    struct Row {
        const char *what;
        std::string text;
        double look_at;  // distance put at the window centre
    } rows[] = {
        { "small curve", profile({ { 1, 0, 0 }, { 1, 25, 20 }, { 0, 50, 0 } }), 12.5 },
        { "one curve of 250000", profile({ { 1, 0, 0 }, { 0, 250000, 30 } }), 100000 },
        { "200 curves of 5000", profile(waves), 502500 },
        { "a line of 1e7", profile({ { 0, 0, 0 }, { 0, 1e7, 30 } }), 3e6 },
        { "a curve of 1e30", profile({ { 1, 0, 0 }, { 0, 1e30, 30 } }), 20 },
    };
    enter_editor();
    edit_zoom.value = 2;
    move(W - 40, H - 40);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        restart_editor_with_edinfo(row.text.c_str());
        type("8");  // Gradient Edit
        ASSERT_EQ(editor.mode, EDIT_MODE_GRADIENT_EDIT);
        const Gradient *g = edit_selected_gradient();
        ASSERT_TRUE(g);
        const int32_t n = g->points.count;
        // The profile's height at the distance looked at, from the segment holding it.
        int32_t i = 0;
        while (i + 2 < n && grow_item<GradientPoint>(&g->points, i + 1)->distance <= row.look_at) i++;
        const GradientPoint *p0 = grow_item<GradientPoint>(&g->points, i);
        const GradientPoint *p1 = grow_item<GradientPoint>(&g->points, i + 1);
        const double t = (row.look_at - p0->distance) / ((double)p1->distance - p0->distance);
        const double h = *grow_item<uint8_t>(&g->types, i) == EDIT_SEGMENT_CURVE
                             ? edit_profile_eval(i, t)
                             : p0->height + (p1->height - p0->height) * t;
        editor.view_x = (float)(c + row.look_at);
        editor.view_z = (float)(c - h);
        pass();
        const float magenta[3] = { 1, 0, 1 };  // beyond the terrain's edge
        const std::vector<uint8_t> px = frame(magenta);
        EXPECT_LE(edit_profile_vertices, 40 * W + 270 * n + 300);
        EXPECT_GT(count_in(px, W / 2 - 3, H / 2 - 3, W / 2 + 3, H / 2 + 3, black), 0);
        if (&row == &rows[2]) save(px, "editor-long-profile.png");
    }
    std::filesystem::remove(home + track_dir + "/edinfo");
}

TEST_F(EditorView, GateOfWidthZeroShowsBothHandlesAndItsNumber)
{
    enter_editor();
    ASSERT_GT(timing_gates.checkpoint_count, 1);
    Checkpoint *c = &timing_gates.checkpoints[1];
    c->width = 0;
    editor.view_x = c->position[0];
    editor.view_z = c->position[2];
    edit_zoom.value = 3;
    editor.selected_gate = -1;
    edit_set_mode(EDIT_MODE_TIMING_GATE);
    move(W - 100, H - 100);
    pass();
    const std::vector<uint8_t> px = frame();
    int x, y;
    to_screen(c->position[0], c->position[2], &x, &y);
    const int pick = (int)std::lround(edit_pick_size() / edit_pixel_size());
    // The unselected handles: grey outer rings with black inner rings, both at the centre.
    EXPECT_GT(count_in(px, x - pick, y - pick, x + pick, y + pick, black), 4);
    // Its number, "1", in white above and to the right of the centre (25 units a line).
    const int line = (int)std::lround(25 / edit_pixel_size());
    EXPECT_GT(count_in(px, x, y - line, x + line, y, white), 10);
    save(px, "editor-gate-width0.png");
}

// Each tool group with its markers and panel rows, for looking at.
TEST_F(EditorView, ScreenshotsOfEveryToolGroup)
{
    enter_editor();
    edit_zoom.value = 2;
    editor.view_x = terrain->world_size * 0.5f;
    editor.view_z = terrain->world_size * 0.5f;
    move(W * 5 / 8, H / 2);
    pass();
    // A gradient with a raised middle point for the gradient tools.
    edit_gradient_new();
    Gradient *g = edit_selected_gradient();
    ASSERT_TRUE(g);
    edit_profile_click(g->start_x + 25, g->start_z - 12, edit_pick_size());
    editor.selected_gate = 9;
    struct Shot {
        int32_t mode;
        const char *name;
    } shots[] = {
        { EDIT_MODE_RAISE, "editor-raise.png" },
        { EDIT_MODE_SNAP, "editor-snap.png" },
        { EDIT_MODE_GRADIENT_LINEAR_PAINT, "editor-gradient-paint.png" },
        { EDIT_MODE_GRADIENT_PLACEMENT, "editor-gradient-placement.png" },
        { EDIT_MODE_GRADIENT_EDIT, "editor-gradient-edit.png" },
        { EDIT_MODE_TIMING_GATE, "editor-timing-gate.png" },
        { EDIT_MODE_BILLBOARDS, "editor-billboards.png" },
        { EDIT_MODE_STATUES, "editor-statues.png" },
        { EDIT_MODE_TILEMAP, "editor-tilemap.png" },
        { EDIT_MODE_DECALS, "editor-decals-tool.png" },
    };
    for (const Shot &s : shots) {
        edit_set_mode(s.mode);
        edit_zoom.value = s.mode == EDIT_MODE_STATUES || s.mode == EDIT_MODE_BILLBOARDS ? 4 : 2;
        // The object tools are looked at where their objects are.
        if (s.mode == EDIT_MODE_STATUES && first_file_statue < statues.count) {
            const Statue *st = grow_item<Statue>(&statues, first_file_statue);
            editor.view_x = st->x, editor.view_z = st->z;
            editor.selected_statue = first_file_statue;
        } else if (s.mode == EDIT_MODE_BILLBOARDS && first_file_billboard < billboards.count) {
            const Billboard *b = grow_item<Billboard>(&billboards, first_file_billboard);
            editor.view_x = b->x, editor.view_z = b->z;
            editor.selected_billboard = first_file_billboard;
        }
        pass();
        std::vector<uint8_t> px = frame();
        px = frame();
        // The panel is drawn: its shaded strip darkens the left edge.
        EXPECT_LT(at(px, 5, H - 3)[0] + 0, 200) << s.name;
        save(px, s.name);
    }
}

// ---- Object and tile tools ---------------------------------------------------------------

// The panel keeps its widgets to itself: the overlay's lines ("FPS - nn", the message
// lines) start right of it, and the statues and billboard markers under it are cut off
// where it begins, while those in the view are drawn.
TEST_F(EditorView, OverlayLinesAndMarkersKeepOffThePanel)
{
    enter_editor();
    const int right = edit_panel_right();
    ASSERT_GT(right, (int)(21 * H / 64));
    // Pixels where two frames differ, and how many of them lie over the panel.
    auto compare = [&](const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int *over_panel) {
        int n = 0;
        *over_panel = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (memcmp(at(a, x, y), at(b, x, y), 3) != 0) {
                    n++;
                    *over_panel += x < right;
                }
        return n;
    };
    move(W * 3 / 4, H / 2);
    pass();
    const int32_t saved_fps = draw_fps;
    draw_fps = 0;
    con_clear();
    const std::vector<uint8_t> plain = frame(nullptr, true);
    draw_fps = 1;
    con_printf("A message line\n");
    const std::vector<uint8_t> lines = frame(nullptr, true);
    save(lines, "editor-overlay.png");
    draw_fps = saved_fps;
    con_clear();
    int over_panel = 0;
    EXPECT_GT(compare(plain, lines, &over_panel), 100);
    EXPECT_EQ(over_panel, 0);

    // A file billboard half under the panel, at Zoom 4; the frame with every billboard
    // moved far off and without the statues differs only in the view.
    ASSERT_LT(first_file_billboard, billboards.count);
    edit_set_mode(EDIT_MODE_BILLBOARDS);
    edit_zoom.value = 4;
    editor.selected_billboard = -1;
    const Billboard *b = grow_item<Billboard>(&billboards, first_file_billboard);
    editor.view_x = (float)(b->x - (right / 2 - W / 2) * edit_pixel_size());
    editor.view_z = b->z;
    pass();
    const std::vector<uint8_t> with = frame();
    save(with, "editor-billboards-at-the-panel.png");
    for (int32_t i = 0; i < billboards.count; i++) grow_item<Billboard>(&billboards, i)->x += 1e6f;
    const int32_t statue_count = statues.count;
    statues.count = 0;
    const std::vector<uint8_t> without = frame();
    statues.count = statue_count;
    for (int32_t i = 0; i < billboards.count; i++) grow_item<Billboard>(&billboards, i)->x -= 1e6f;
    EXPECT_GT(compare(with, without, &over_panel), 20);
    EXPECT_EQ(over_panel, 0);
}

TEST_F(EditorView, GateCentreDraggedThroughTheViewFollowsTheCursor)
{
    enter_editor();
    ASSERT_GT(timing_gates.checkpoint_count, 2);
    Checkpoint *c = &timing_gates.checkpoints[2];
    editor.view_x = c->position[0];
    editor.view_z = c->position[2];
    edit_zoom.value = 3;
    type("9");  // Timing Gate
    ASSERT_EQ(editor.mode, EDIT_MODE_TIMING_GATE);
    int x, y;
    to_screen(c->position[0], c->position[2], &x, &y);
    move(x, y);
    pass();
    button(true);
    EXPECT_EQ(editor.selected_gate, 2);
    move(x + 40, y + 30);
    pass(2);
    button(false);
    float wx, wz;
    edit_screen_to_world(x + 40, y + 30, &wx, &wz);
    EXPECT_FLOAT_EQ(c->position[0], wx);
    EXPECT_FLOAT_EQ(c->position[2], wz);
    const std::vector<uint8_t> px = frame();
    save(px, "editor-gate-dragged.png");
}

TEST_F(EditorView, DeleteKeyRemovesTheBillboardUnderTheCursorOnlyInTheBillboardTool)
{
    enter_editor();
    ASSERT_LT(first_file_billboard, billboards.count);
    const Billboard *b = grow_item<Billboard>(&billboards, first_file_billboard);
    editor.view_x = b->x;
    editor.view_z = b->z;
    edit_zoom.value = 4;
    move(W / 2, H / 2);
    pass();
    const int32_t count = billboards.count;
    tap(SDL_SCANCODE_DELETE);  // Raise: not the billboards' key
    EXPECT_EQ(billboards.count, count);
    edit_set_mode(EDIT_MODE_BILLBOARDS);
    tap(SDL_SCANCODE_DELETE);
    EXPECT_EQ(billboards.count, count - 1);
}

// The lines of a data file as the program reads it (the home folder's copy first).
static std::vector<std::string> data_lines(const std::string &name)
{
    std::vector<std::string> lines;
    VFile *f = vfs_open(name.c_str(), "rb");
    if (!f) return lines;
    char line[1024];
    while (vfs_gets(f, line, sizeof line)) lines.push_back(line);
    vfs_close(f);
    return lines;
}

// A new user's first click with the Billboards tool, on open ground, places a copy of the
// track's first billboard, and "s" saves it with the others.
TEST_F(EditorView, FirstClickWithTheBillboardToolPlacesACopyThatIsSaved)
{
    enter_editor();
    ASSERT_LT(first_file_billboard, billboards.count);
    const std::string file = std::string("@") + track_dir + "/billboards";
    const std::vector<std::string> shipped = data_lines(file);
    ASSERT_FALSE(shipped.empty());
    const Billboard first = *grow_item<Billboard>(&billboards, first_file_billboard);

    move(centre_x(edit_tool_buttons[EDIT_MODE_BILLBOARDS].rect),
         centre_y(edit_tool_buttons[EDIT_MODE_BILLBOARDS].rect));
    pass();
    button(true);
    button(false);
    ASSERT_EQ(editor.mode, EDIT_MODE_BILLBOARDS);
    // Open ground: no billboard within reach of the cursor in the middle of the view.
    edit_zoom.value = 4;
    editor.view_x = first.x + 60.0f;
    editor.view_z = first.z + 60.0f;
    move(W * 2 / 3, H / 2);
    pass();
    float cx, cz;
    edit_cursor_world(&cx, &cz);
    for (int32_t i = 0; i < billboards.count; i++) {
        const Billboard *b = grow_item<Billboard>(&billboards, i);
        ASSERT_FALSE(std::fabs(b->x - cx) < edit_pick_size() && std::fabs(b->z - cz) < edit_pick_size()) << i;
    }
    const int32_t count = billboards.count;
    button(true);
    button(false);
    ASSERT_EQ(billboards.count, count + 1) << "selected billboard " << editor.selected_billboard;
    const Billboard *placed = grow_item<Billboard>(&billboards, count);
    EXPECT_FLOAT_EQ(placed->x, cx);
    EXPECT_FLOAT_EQ(placed->z, cz);
    EXPECT_EQ(placed->texture, first.texture);
    EXPECT_FLOAT_EQ(placed->size, first.size);

    type("s");
    const std::vector<std::string> saved = data_lines(file);
    ASSERT_EQ(saved.size(), shipped.size() + 1);
    char want[64];
    snprintf(want, sizeof want, "[%f ", cx);
    EXPECT_EQ(saved.back().rfind(want, 0), 0u) << saved.back();
    EXPECT_NE(saved.back().find(tex_name(first.texture)), std::string::npos) << saved.back();
}

// The Timing Gate tool moves and turns the track's gates; it adds none. A click on open
// ground selects nothing and the saved file keeps its lines; a gate's centre dragged
// changes that gate's line and no other.
TEST_F(EditorView, TimingGateClickOnOpenGroundChangesNothingAndADragIsSaved)
{
    enter_editor();
    ASSERT_TRUE(timing_gates.file_name);
    ASSERT_GT(timing_gates.checkpoint_count, 2);
    type("s");
    const std::vector<std::string> before = data_lines(timing_gates.file_name);
    ASSERT_FALSE(before.empty());
    type("9");
    ASSERT_EQ(editor.mode, EDIT_MODE_TIMING_GATE);
    const int32_t gates = timing_gates.checkpoint_count;

    // Open ground: far from every gate's centre, end and half-disc.
    edit_zoom.value = 4;
    const Checkpoint *c = &timing_gates.checkpoints[2];
    editor.view_x = c->position[0];
    editor.view_z = c->position[2];
    int x, y;
    to_screen(c->position[0], c->position[2], &x, &y);
    // A point of the view right of the panel that no gate reaches (its width round its
    // centre) and no handle is near.
    int ox = -1, oy = -1;
    for (int py = 20; py < H - 20 && ox < 0; py += 40)
        for (int px = W / 3; px < W - 20 && ox < 0; px += 40) {
            float wx, wz;
            edit_screen_to_world(px, py, &wx, &wz);
            bool open = true;
            for (int32_t g = 0; g < timing_gates.checkpoint_count && open; g++) {
                const Checkpoint *k = &timing_gates.checkpoints[g];
                const float dx = wx - k->position[0], dz = wz - k->position[2];
                open = std::sqrt(dx * dx + dz * dz) > k->width + 2.0f * edit_pick_size();
            }
            if (open) ox = px, oy = py;
        }
    ASSERT_GE(ox, 0);
    move(ox, oy);
    pass();
    button(true);
    button(false);
    EXPECT_EQ(editor.selected_gate, -1);
    type("s");
    EXPECT_EQ(data_lines(timing_gates.file_name), before);
    EXPECT_EQ(timing_gates.checkpoint_count, gates);

    move(x, y);
    pass();
    button(true);
    ASSERT_EQ(editor.selected_gate, 2);
    move(x + 40, y + 30);
    pass(2);
    button(false);
    type("s");
    const std::vector<std::string> after = data_lines(timing_gates.file_name);
    ASSERT_EQ(after.size(), before.size());
    int changed = 0;
    for (size_t i = 0; i < after.size(); i++) changed += after[i] != before[i];
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(timing_gates.checkpoint_count, gates);
}

TEST_F(EditorView, TilemapStrokePaintsTheHeldTileUnderTheBrush)
{
    enter_editor();
    edit_set_mode(EDIT_MODE_TILEMAP);
    move(W * 3 / 4, H / 2);
    pass();
    float cx, cz;
    edit_cursor_world(&cx, &cz);
    const int32_t S = 1 << terrain->grid_log2;
    const int tx = (int)(cx / terrain->tile_size), tz = (int)(cz / terrain->tile_size);
    ASSERT_TRUE(tx >= 0 && tx < S && tz >= 0 && tz < S);
    const uint8_t before = terrain->tilemap[(size_t)tz * S + tx];
    ASSERT_GE(editor.tile_max, 1);
    edit_tile.value = before == 0 ? 1 : 0;
    button(true);
    pass(2);
    button(false);
    EXPECT_NE(terrain->tilemap[(size_t)tz * S + tx], before);
}

}  // namespace

// Helpers of the text and widget tests: the generated game data as the data folder,
// the fonts cut from its sheets, and a real GL window under Xvfb with a frame that
// is drawn, read back and ended; input goes through the window's real event pump.
#pragma once
#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/datagen_fixture.h"
#include "platform/gpu.h"
#include "platform/sdl_events.h"
#include "platform/tavi_event.h"
#include "platform/tavi_input.h"
#include "platform/tavi_keys.h"
#include "platform/tavi_window.h"
#include "platform/tavi_window_local.h"
#include "data/image.h"
#include "data/tex.h"
#include "render/camera.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "test_util.h"

// The 94 characters of the main sheet.
inline std::string main_font_characters()
{
    std::string s;
    for (int c = 33; c <= 126; c++) s += (char)c;
    return s;
}

class UiGlEnv : public GameDataEnv {
protected:
    TaviWindow *window = nullptr;
    TaviAxis *cursor_x = nullptr, *cursor_y = nullptr;
    int W = 0, H = 0;

    void SetUp() override
    {
        GameDataEnv::SetUp();
        const char *d = getenv("DISPLAY");
        if (!d || !*d) SKARVO_SKIP_WITHOUT("no X display (run under xvfb-run -a)");
    }
    void TearDown() override
    {
        close_window();
        GameDataEnv::TearDown();
    }

    // Opens a window of the size with the fonts loaded and the menu keys looked up.
    void open_window(int w, int h)
    {
        close_window();
        W = w, H = h;
        window = tavi_gl_window_open("Skarvo test", w, h, 24, 0, 16, 0, 0);
        ASSERT_TRUE(window);
        // Without a window manager the window stays where the server put it, which
        // need not be where SDL placed it from the display size it read (a busy
        // Xvfb may report another of its modes); the cursor axes subtract SDL's idea
        // of the position. Put the window at the origin, so both agree.
        SDL_SetWindowPosition((SDL_Window *)tavi_window_handle(window), 0, 0);
        tavi_pump_messages(window);
        tex_generation = 1;
        gpu = &gpu_gl_driver;
        text_init_fonts();
        tex_hooks.plate_digits = text_render_plate_digits;  // as start-up installs it
        ASSERT_NE(text_font.texture, 0u);
        cursor_x = tavi_axis_open(window, "cursor-x");
        cursor_y = tavi_axis_open(window, "cursor-y");
        struct {
            int32_t *code;
            const char *name;
        } keys[] = {
            { &menu_keys.left, "left" },
            { &menu_keys.right, "right" },
            { &menu_keys.enter, "enter" },
            { &menu_keys.keypad_enter, "keypad enter" },
            { &menu_keys.cursor_left, "cursor-left" },
        };
        for (auto &k : keys) ASSERT_TRUE(tavi_key_code(window, k.code, k.name)) << k.name;
        ui_window_width = w, ui_window_height = h;
    }
    void close_window()
    {
        if (!window) return;
        // Textures die with the context: none loaded in it may stay cached for the
        // next window (open_window loads under generation 1, which this collects).
        tex_generation = 0xfffffff0u;
        tex_collect_garbage();
        tex_generation = 0;
        text_font_free(&text_font);
        text_font_free(&text_numbers_font);
        text_font_free(&text_numbers_condensed_font);
        tex_hooks.plate_digits = nullptr;
        if (cursor_x) tavi_axis_close(cursor_x);
        if (cursor_y) tavi_axis_close(cursor_y);
        cursor_x = cursor_y = nullptr;
        tavi_gl_window_close(window);
        window = nullptr;
        gpu = &gpu_null_driver;
    }

    // Runs one frame: the 3-D projection of the window, a black clear, the drawing,
    // then the back buffer read back as RGBA rows top first.
    template <typename Draw> std::vector<uint8_t> frame(Draw draw)
    {
        std::vector<uint8_t> px((size_t)W * H * 4);
        for (int tries = 0; tries < 300; tries++) {
            tavi_pump_messages(window);
            TaviFrame *f = tavi_frame_begin(window);
            if (!f) {
                SDL_Delay(10);
                continue;
            }
            if (f->width != W || f->height != H) {
                tavi_frame_end(window);
                SDL_Delay(10);
                continue;
            }
            render_set_projection((float)W, (float)H, 60.0f);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            draw();
            std::vector<uint8_t> up(px.size());
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, up.data());
            for (int y = 0; y < H; y++)
                memcpy(&px[(size_t)y * W * 4], &up[(size_t)(H - 1 - y) * W * 4], (size_t)W * 4);
            tavi_frame_end(window);
            return px;
        }
        ADD_FAILURE() << "no frame of " << W << "x" << H;
        return px;
    }
    const uint8_t *at(const std::vector<uint8_t> &px, int x, int y) const
    {
        return &px[((size_t)y * W + x) * 4];
    }

    // A real X pointer warp to window position x, y. The warp is asynchronous: the
    // motion it causes arrives with a later pump, so this pumps until the cursor axes
    // read the pointer there (bounded, in case the warp never lands).
    void warp_pointer(int x, int y) { sdl_warp_pointer(window, x, y); }
    // Moves the pointer (a real X pointer warp) and reads the cursor axes into ui_mouse,
    // as the main loop does.
    void move_mouse(int x, int y)
    {
        warp_pointer(x, y);
        ui_mouse.x = tavi_axis_read(cursor_x);
        ui_mouse.y = tavi_axis_read(cursor_y);
        ASSERT_EQ(ui_mouse.x, x);
        ASSERT_EQ(ui_mouse.y, y);
    }
    static void push_key(SDL_Scancode sc, bool down) { sdl_push_key(sc, down); }
    static void tap(SDL_Scancode sc)
    {
        push_key(sc, true);
        push_key(sc, false);
    }
    static void type(const char *text) { sdl_push_text(text); }
    void click()
    {
        for (bool down : { true, false }) sdl_push_button(down, SDL_BUTTON_LEFT, ui_mouse.x, ui_mouse.y);
    }
    // Saves a read-back frame as a PNG under $SKARVO_SHOTS (nothing when unset).
    void save_shot(const char *name, const std::vector<uint8_t> &px) const
    {
        const char *dir = getenv("SKARVO_SHOTS");
        if (!dir || !*dir) return;
        std::vector<uint8_t> rgb((size_t)W * H * 3);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) memcpy(&rgb[((size_t)(H - 1 - y) * W + x) * 3], at(px, x, y), 3);
        const std::string out = std::string(dir) + "/" + name;
        EXPECT_EQ(img_write_png_rgb(out.c_str(), rgb.data(), W, H), 1) << out;
    }
    // Hands every press the pump delivers to the handler, one code at a time.
    template <typename Handle> void deliver(Handle handle)
    {
        int32_t code, pressed;
        while (tavi_next_event(window, &code, &pressed))
            if (pressed) handle(code);
    }
};

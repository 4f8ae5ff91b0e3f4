// Synthetic SDL input for the tests that drive a real window: key presses and
// releases, typed text and mouse buttons, queued for the window's event pump exactly as
// the host would queue them.
#pragma once
#include <SDL2/SDL.h>

#include "platform/tavi_event.h"
#include "platform/tavi_window.h"
#include "platform/tavi_window_local.h"

#include <gtest/gtest.h>

inline void sdl_push_key(SDL_Scancode sc, bool down, Uint16 mod = 0)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

inline void sdl_push_text(const char *text)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// A button press or release at (x, y) in window pixels.
inline void sdl_push_button(bool down, uint8_t button, int x, int y)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x, e.button.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// Warps the X pointer so that the cursor axes read (x, y), pumping until they do. A
// warp made before the server has the window where SDL thinks it is is lost or lands
// elsewhere, so it is made again every 20 tries. The window should sit at the origin
// (SDL_SetWindowPosition): without a window manager it stays where the server put it.
inline void sdl_warp_pointer(TaviWindow *window, int x, int y)
{
    SDL_Window *sw = (SDL_Window *)tavi_window_handle(window);
    for (int tries = 0; tries < 2000; tries++) {
        if (tries % 20 == 0) SDL_WarpMouseInWindow(sw, x, y);
        tavi_pump_messages(window);
        int32_t cx = -1, cy = -1;
        if (tavi_host_cursor_position(window, &cx, &cy) && cx == x && cy == y) return;
        SDL_Delay(1);
    }
    int32_t cx = -1, cy = -1, wx = -1, wy = -1, mx = -1, my = -1, gx = -1, gy = -1;
    tavi_host_cursor_position(window, &cx, &cy);
    SDL_GetWindowPosition(sw, &wx, &wy);
    SDL_GetMouseState(&mx, &my);
    SDL_GetGlobalMouseState(&gx, &gy);
    ADD_FAILURE() << "the pointer never reached " << x << "," << y << ": cursor " << cx << "," << cy
                  << " window " << wx << "," << wy << " mouse " << mx << "," << my << " global " << gx << ","
                  << gy;
}

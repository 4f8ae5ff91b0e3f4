// tavi_window_local: the TaviWindow record and the host hooks that the platform's own
// files share (events, keys, input devices and the SDL host layer). Not for the game.
#pragma once
#include "platform/tavi_core.h"
#include "platform/tavi_event.h"
#include "platform/tavi_input.h"
#include "platform/tavi_window.h"

enum {
    TAVI_WINDOW_OPENGL = 1,
    TAVI_WINDOW_THREADED = 2,  // the option was given; events still pump on the game thread
    TAVI_WINDOW_FULLSCREEN = 4,
};

struct TaviWindow {
    void *native;        // SDL_Window
    uint32_t native_id;  // its SDL window id
    TaviFrame frame;
    int32_t width, height;  // requested client size
    int32_t colour_bits;
    int32_t fullscreen_width, fullscreen_height;
    TaviMutex *frame_mutex;
    TaviInputDevice *devices;
    TaviArray axis_array;     // used while opening
    const char **axis_names;  // null-ended
    TaviMutex *event_mutex;
    TaviEventRing ring;
    volatile int close_flag;
    volatile int moving;
    uint32_t state;
    void *gl_context;  // SDL_GLContext
    // A mode switch asked for by tavi_set_video_mode, carried out by the next pump.
    int32_t pending_mode, pending_width, pending_height;
    uint32_t pending_flags;
    int32_t events_inited;  // SDL subsystems this window holds
    char *title;
    // The pointer in client pixels as the window's own motion and button events last
    // gave it; pointer_known is 0 until the first of them arrives and after the pointer
    // left the window.
    int32_t pointer_x, pointer_y, pointer_known;
};

// Host hooks (src/platform/sdl/).
// The system's name of a scan code 0..511, "" when it has none (not interned).
const char *tavi_host_scan_name(int scan);
// Cursor position in client pixels; 0 when it cannot be read.
int tavi_host_cursor_position(TaviWindow *w, int32_t *x, int32_t *y);

// tavi_window: the program's one window with its OpenGL compatibility-profile context
// (on SDL2), the display-mode list, full-screen and windowed modes and the frame lock.
// The game thread opens, draws and closes it and owns the context; host events are
// pumped on the game thread whenever the game asks for input (tavi_event.h). The frame
// mutex is held from tavi_frame_begin to tavi_frame_end; size and mode changes take it.
// Sizes are pixels.
#pragma once
#include <cstdint>

struct TaviWindow;

// Returned by tavi_frame_begin; for an OpenGL window pixels is null and stride 0.
struct TaviFrame {
    void *pixels;
    int32_t width;
    int32_t height;
    int32_t stride;
};

// A list of modes ends with an all-zero entry.
struct TaviDisplayMode {
    int32_t width;
    int32_t height;
    int32_t bits_per_pixel;
};

enum { TAVI_FULLSCREEN = 0x200 };  // open flag; the low byte of the flags is the colour depth

// Opens the window (0 x 0: the desktop size) with a current GL context of the given
// buffer bits. Null (logged) on failure.
TaviWindow *tavi_gl_window_open(const char *title, int32_t width, int32_t height, uint32_t flags,
                                int alpha_bits, int depth_bits, int stencil_bits, int accum_bits);
void tavi_gl_window_close(TaviWindow *w);
// Why the last tavi_gl_window_open failed, in the host's words ("" before any failure).
const char *tavi_window_open_error(void);

// The frame lock: null when no frame may be drawn now (minimised, being switched).
TaviFrame *tavi_frame_begin(TaviWindow *w);
int tavi_frame_end(TaviWindow *w);  // swaps; 1

// The cached display-mode list, desktop mode first (null when memory ran out).
const TaviDisplayMode *tavi_display_modes(void);
// Full screen (TAVI_FULLSCREEN, 0 x 0 for the desktop size) or windowed at that client
// size; carried out on the next pump, outside any frame. Returns 1.
int tavi_set_video_mode(TaviWindow *w, int32_t width, int32_t height, uint32_t flags);
void *tavi_window_handle(TaviWindow *w);                 // the SDL_Window
int tavi_desktop_size(int32_t *width, int32_t *height);  // 0 and 640 x 480 on failure

// Address of a GL entry point (null when the driver lacks it); needs the open context.
void *tavi_gl_proc_address(const char *name);

// Pure parts of the mode handling, exposed for tests.
// One enumerated host mode (refresh in Hz).
struct TaviHostMode {
    int32_t width, height, bits_per_pixel, refresh;
};
// Builds the list: the desktop mode first when its depth is usable, then the
// enumerated modes in order without repeats of width, height and depth; logs each.
// The result (malloc'd, zero-ended) or null when memory runs out.
TaviDisplayMode *tavi_display_modes_build(const TaviHostMode *desktop, const TaviHostMode *modes, int count);
// The full-screen size for a request: the listed mode of least excess covering it,
// else (or for a 0 side) the desktop size.
void tavi_choose_fullscreen_mode(const TaviDisplayMode *modes, int32_t want_w, int32_t want_h,
                                 int32_t desktop_w, int32_t desktop_h, int32_t *out_w, int32_t *out_h);

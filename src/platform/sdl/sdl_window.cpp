// sdl_window: the window, its GL context, display modes, the frame lock and the event
// pump on SDL2. Host events are translated into ring events on the game thread.
#include "platform/sdl/sdl_keys.h"
#include "platform/tavi_keys.h"
#include "platform/tavi_log.h"
#include "platform/tavi_option.h"
#include "platform/tavi_window_local.h"

#include <SDL.h>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>

// ---- display modes

static int32_t mode_bits(Uint32 format)
{
    int32_t bits = (int32_t)SDL_BITSPERPIXEL(format);
    // X servers report 24 significant bits in 32-bit pixels; count those as 32.
    if (bits == 24 && SDL_BYTESPERPIXEL(format) == 4) bits = 32;
    return bits;
}

static TaviHostMode host_mode(const SDL_DisplayMode &m)
{
    return TaviHostMode{ m.w, m.h, mode_bits(m.format), m.refresh_rate };
}

// SDL falls back to its offscreen driver when it cannot reach the display, and that
// shows nothing. An X server without other clients resets when its last client leaves
// and refuses connections for a moment, so a program started right after another one
// ended may find it so: unless the driver was asked for by name, or there is no
// display to reach, try again for about two seconds.
enum { VIDEO_TRIES = 40 };  // 1/20 s apart

static bool video_driver_invisible(const char *driver)
{
    if (!driver || (strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0)) return false;
    const char *asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (asked && *asked) return false;
    const char *x = getenv("DISPLAY"), *wl = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wl && *wl);
}

static bool video_start(void)
{
    // The subsystem is counted: one already up is not reopened, only counted again.
    if (SDL_WasInit(SDL_INIT_VIDEO)) return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    for (int tries = 1;; tries++) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        const char *driver = SDL_GetCurrentVideoDriver();
        if (!video_driver_invisible(driver)) return true;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (tries == VIDEO_TRIES) {
            SDL_SetError("Can't reach the display (only SDL's %s video driver started)", driver);
            return false;
        }
        SDL_Delay(50);
    }
}

// The display-mode query starts video and it stays up until the window has opened on
// the same display connection: closing it in between would let a lone X server reset.
static bool s_video_held;

// The display's modes and its desktop mode, read once in one video start-up and kept
// for the run: two separate readings can disagree (an X server may answer the second
// with another of its modes while it is busy), and the desktop size must be the list's.
static TaviDisplayMode *s_modes;
static TaviHostMode s_desktop;
static bool s_have_desktop;

const TaviDisplayMode *tavi_display_modes(void)
{
    if (s_modes) return s_modes;
    if (!s_video_held && !(s_video_held = video_start())) {
        tavi_log("Can't read display modes (%s)\n", SDL_GetError());
        s_modes = (TaviDisplayMode *)calloc(1, sizeof *s_modes);
        return s_modes;
    }
    SDL_DisplayMode dm;
    TaviHostMode desktop{};
    bool have_desktop = SDL_GetDesktopDisplayMode(0, &dm) == 0;
    if (have_desktop) desktop = host_mode(dm);
    s_desktop = desktop;
    s_have_desktop = have_desktop;
    int count = SDL_GetNumDisplayModes(0);
    if (count < 0) count = 0;
    TaviHostMode *modes = (TaviHostMode *)calloc((size_t)count + 1, sizeof *modes);
    int n = 0;
    for (int i = 0; modes && i < count; i++)
        if (SDL_GetDisplayMode(0, i, &dm) == 0) modes[n++] = host_mode(dm);
    if (modes) s_modes = tavi_display_modes_build(have_desktop ? &desktop : nullptr, modes, n);
    free(modes);
    return s_modes;
}

int tavi_desktop_size(int32_t *width, int32_t *height)
{
    tavi_display_modes();
    if (s_have_desktop) {
        *width = s_desktop.width;
        *height = s_desktop.height;
        return 1;
    }
    *width = 640;
    *height = 480;
    return 0;
}

// ---- full screen and windowed

static SDL_Window *native(TaviWindow *w) { return (SDL_Window *)w->native; }

// Chooses and enters the full-screen mode for a request; 1 when the system accepted it.
static int enter_fullscreen_mode(TaviWindow *w, int32_t want_w, int32_t want_h)
{
    int32_t dw, dh, fw, fh;
    int have_desktop = tavi_desktop_size(&dw, &dh);
    tavi_choose_fullscreen_mode(tavi_display_modes(), want_w, want_h, dw, dh, &fw, &fh);
    w->fullscreen_width = fw;
    w->fullscreen_height = fh;
    if (have_desktop && fw == dw && fh == dh)
        return SDL_SetWindowFullscreen(native(w), SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    SDL_DisplayMode want{}, got{};
    want.w = fw;
    want.h = fh;
    if (!SDL_GetClosestDisplayMode(0, &want, &got)) return 0;
    if (SDL_SetWindowDisplayMode(native(w), &got) != 0) return 0;
    return SDL_SetWindowFullscreen(native(w), SDL_WINDOW_FULLSCREEN) == 0;
}

static void go_fullscreen(TaviWindow *w, int32_t want_w, int32_t want_h)
{
    if (!(w->state & TAVI_WINDOW_OPENGL)) return;
    w->state &= ~TAVI_WINDOW_FULLSCREEN;
    if (!enter_fullscreen_mode(w, want_w, want_h))
        tavi_log("Can't switch to %dx%d full screen (%s)\n", w->fullscreen_width, w->fullscreen_height,
                 SDL_GetError());
    SDL_ShowWindow(native(w));
    w->state |= TAVI_WINDOW_FULLSCREEN;
}

static void go_windowed(TaviWindow *w)
{
    tavi_mutex_lock(w->frame_mutex);
    w->moving = 1;
    w->state &= ~TAVI_WINDOW_FULLSCREEN;
    SDL_SetWindowFullscreen(native(w), 0);
    int32_t cw = w->width, ch = w->height;
    if (cw == 0 || ch == 0) tavi_desktop_size(&cw, &ch);
    SDL_SetWindowSize(native(w), cw, ch);
    SDL_SetWindowPosition(native(w), 0, 0);
    SDL_ShowWindow(native(w));
    w->moving = 0;
    tavi_mutex_unlock(w->frame_mutex);
}

int tavi_set_video_mode(TaviWindow *w, int32_t width, int32_t height, uint32_t flags)
{
    // The menus ask from inside a frame; the switch waits for the next pump.
    w->pending_mode = 1;
    w->pending_width = width;
    w->pending_height = height;
    w->pending_flags = flags;
    return 1;
}

static void run_pending_mode(TaviWindow *w)
{
    if (!w->pending_mode) return;
    w->pending_mode = 0;
    if (w->pending_flags & TAVI_FULLSCREEN) {
        tavi_mutex_lock(w->frame_mutex);
        w->moving = 1;
        go_fullscreen(w, w->pending_width, w->pending_height);
        w->moving = 0;
        tavi_mutex_unlock(w->frame_mutex);
    } else {
        w->width = w->pending_width;
        w->height = w->pending_height;
        go_windowed(w);
    }
}

// ---- signals: an interrupt or terminate asks the window to close like its close button

static volatile sig_atomic_t s_signalled;
static struct sigaction s_old_int, s_old_term;
static bool s_signals_installed;

static void on_signal(int) { s_signalled = 1; }

static void install_signals(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &s_old_int);
    sigaction(SIGTERM, &sa, &s_old_term);
    s_signals_installed = true;
}

static void restore_signals(void)
{
    if (!s_signals_installed) return;
    sigaction(SIGINT, &s_old_int, nullptr);
    sigaction(SIGTERM, &s_old_term, nullptr);
    s_signals_installed = false;
}

// ---- the pump

struct PumpClock {
    int64_t now_us;  // platform time at the pump
    Uint32 sdl_ms;   // SDL's tick count at the same moment
};

// SDL stamps events with its own millisecond tick count; move that onto the platform
// clock, never later than the pump itself.
static void event_time(const PumpClock &c, Uint32 stamp, int32_t *s, int32_t *us)
{
    int32_t age_ms = (int32_t)(c.sdl_ms - stamp);
    if (age_ms < 0) age_ms = 0;
    int64_t t = c.now_us - (int64_t)age_ms * 1000;
    *s = (int32_t)(t / 1000000);
    *us = (int32_t)(t % 1000000);
}

// The control characters that text input never delivers but the game reads as typed
// characters.
static int control_char(SDL_Scancode sc)
{
    switch (sc) {
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    case SDL_SCANCODE_DELETE: return 127;
    default: return -1;
    }
}

// Next code point of UTF-8 text, or -1 for a malformed sequence (skipped one byte).
static int32_t utf8_next(const unsigned char **p)
{
    const unsigned char *s = *p;
    int32_t c = s[0];
    int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0) {
        *p = s + 1;
        return -1;
    }
    if (more) c &= 0x3F >> more;
    for (int i = 1; i <= more; i++) {
        if ((s[i] & 0xC0) != 0x80) {
            *p = s + i;
            return -1;
        }
        c = (c << 6) | (s[i] & 0x3F);
    }
    *p = s + 1 + more;
    return c;
}

// The pointer follows the window's own events, in the order they came: a move and a
// click that arrive together are judged where the click happened.
static void track_pointer(TaviWindow *w, int32_t x, int32_t y)
{
    w->pointer_x = x;
    w->pointer_y = y;
    w->pointer_known = 1;
}

static void translate(TaviWindow *w, const SDL_Event &e, const PumpClock &clock)
{
    int32_t s, us;
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // Every key, Alt and F10 included, delivers its press and its release.
        int pc = sdl_keys_pc_from_sdl(e.key.keysym.scancode);
        event_time(clock, e.key.timestamp, &s, &us);
        if (pc) tavi_post_event(w, TAVI_KEY_BASE + pc, e.type == SDL_KEYDOWN, s, us);
        int ch = control_char(e.key.keysym.scancode);
        if (e.type == SDL_KEYDOWN && ch >= 0) tavi_post_event(w, ch, 1, s, us);
        break;
    }
    case SDL_TEXTINPUT: {
        event_time(clock, e.text.timestamp, &s, &us);
        const unsigned char *p = (const unsigned char *)e.text.text;
        while (*p) {
            int32_t c = utf8_next(&p);
            // Characters beyond 8 bits have no code; control characters come from keys.
            if (c >= 32 && c <= 255 && c != 127) tavi_post_event(w, c, 1, s, us);
        }
        break;
    }
    case SDL_MOUSEMOTION:
        if (e.motion.windowID == w->native_id) track_pointer(w, e.motion.x, e.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.windowID == w->native_id) track_pointer(w, e.button.x, e.button.y);
        int32_t code = e.button.button == SDL_BUTTON_LEFT     ? TAVI_MOUSE_LEFT
                       : e.button.button == SDL_BUTTON_MIDDLE ? TAVI_MOUSE_MIDDLE
                       : e.button.button == SDL_BUTTON_RIGHT  ? TAVI_MOUSE_RIGHT
                                                              : 0;
        if (!code) break;
        event_time(clock, e.button.timestamp, &s, &us);
        tavi_post_event(w, code, e.type == SDL_MOUSEBUTTONDOWN, s, us);
        break;
    }
    case SDL_QUIT: tavi_post_event_now(w, TAVI_EVENT_CLOSE, 1); break;
    case SDL_WINDOWEVENT:
        if (e.window.windowID != w->native_id) break;
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            tavi_post_event_now(w, TAVI_EVENT_CLOSE, 1);  // the window stays open
        } else if (e.window.event == SDL_WINDOWEVENT_LEAVE) {
            w->pointer_known = 0;  // outside, the screen's pointer position again
        } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            tavi_mutex_lock(w->frame_mutex);
            w->width = e.window.data1;
            w->height = e.window.data2;
            tavi_mutex_unlock(w->frame_mutex);
            tavi_log("WM_SIZE message %dx%d\n", e.window.data1, e.window.data2);
        }
        break;
    default: break;
    }
}

int tavi_close_signalled(void) { return s_signalled != 0; }

void tavi_pump_messages(TaviWindow *w)
{
    if (s_signalled) {
        s_signalled = 0;
        tavi_post_event_now(w, TAVI_EVENT_CLOSE, 1);
    }
    if (!w->native || w->close_flag) return;
    run_pending_mode(w);
    SDL_PumpEvents();
    PumpClock clock;
    int32_t s, us;
    tavi_time_now(&s, &us);
    clock.now_us = (int64_t)s * 1000000 + us;
    clock.sdl_ms = SDL_GetTicks();
    SDL_Event events[64];
    int n;
    // Only what is queued now: events that arrive meanwhile wait for the next pump, so
    // none is stamped later than this one.
    while ((n = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0)
        for (int i = 0; i < n; i++) translate(w, events[i], clock);
}

// ---- cursor

int tavi_host_cursor_position(TaviWindow *w, int32_t *x, int32_t *y)
{
    if (!w->native) return 0;
    // The position comes from the window's motion events, as the mouse sends them: the
    // server's pointer state as SDL caches it is renewed on clicks and warps but not
    // on every move, so it would leave the cursor where the last click was. The events
    // queued so far are taken in first.
    tavi_pump_messages(w);
    if (w->pointer_known) {
        *x = w->pointer_x;
        *y = w->pointer_y;
        return 1;
    }
    // No motion over the window yet (or the pointer left it): where the pointer is on
    // the screen, relative to the window.
    int gx, gy, wx, wy;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(native(w), &wx, &wy);
    *x = gx - wx;
    *y = gy - wy;
    return 1;
}

// ---- frame lock

TaviFrame *tavi_frame_begin(TaviWindow *w)
{
    if (!(w->state & TAVI_WINDOW_OPENGL) || !w->native) return nullptr;
    if (SDL_GetWindowFlags(native(w)) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) return nullptr;
    tavi_mutex_lock(w->frame_mutex);
    if (w->moving) {
        tavi_mutex_unlock(w->frame_mutex);
        return nullptr;
    }
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(native(w), &dw, &dh);
    w->frame.pixels = nullptr;
    w->frame.stride = 0;
    w->frame.width = dw > 0 ? dw : w->width;
    w->frame.height = dh > 0 ? dh : w->height;
    return &w->frame;
}

int tavi_frame_end(TaviWindow *w)
{
    SDL_GL_SwapWindow(native(w));
    tavi_mutex_unlock(w->frame_mutex);
    return 1;
}

void *tavi_window_handle(TaviWindow *w) { return w ? w->native : nullptr; }

void *tavi_gl_proc_address(const char *name) { return SDL_GL_GetProcAddress(name); }

// ---- open and close

static TaviWindow *s_open_window;
static bool s_options_read;
static int s_option_threaded;

static void close_open_window(void)
{
    if (s_open_window) tavi_gl_window_close(s_open_window);
}

static void destroy(TaviWindow *w)
{
    if (w->event_mutex) tavi_mutex_destroy(w->event_mutex);
    if (w->frame_mutex) tavi_mutex_destroy(w->frame_mutex);
    w->event_mutex = w->frame_mutex = nullptr;
    free(w->axis_array.items);
    w->axis_array.items = nullptr;
    w->axis_names = nullptr;
    if (w->devices) {
        tavi_log("Closing input devices\n");
        tavi_devices_close(w);
    }
    if (w->native) {
        tavi_log("Destroying window\n");
        SDL_StopTextInput();
        SDL_DestroyWindow(native(w));  // leaves full screen as it goes
        w->native = nullptr;
    }
    // SDL puts the default signal handling back only when it finds its own handler.
    restore_signals();
    if (w->events_inited & SDL_INIT_JOYSTICK) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    if (w->events_inited & SDL_INIT_VIDEO) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    w->events_inited = 0;
    tavi_log("Window shutdown complete\n");
    if (s_open_window == w) {
        s_open_window = nullptr;
        tavi_set_fatal_closer(TAVI_CLOSER_WINDOW, nullptr);
    }
    free(w->title);
    free(w);
}

static void set_gl_attributes(int colour_bits, int alpha, int depth, int stencil, int accum)
{
    SDL_GL_ResetAttributes();
    // The renderer uses fixed-function GL next to its shaders: never a core profile.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (colour_bits == 32) colour_bits = 24;
    if (colour_bits > 0 && colour_bits <= 16) {
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 5);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    } else if (colour_bits > 16) {
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    }
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil);
    int per = accum / 4;
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, per);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, per);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, per);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accum - 3 * per);
}

static char s_open_error[256];

const char *tavi_window_open_error(void) { return s_open_error; }

// Logs and keeps SDL's reason for a failed open, and undoes the open.
static TaviWindow *open_failed(TaviWindow *w)
{
    snprintf(s_open_error, sizeof s_open_error, "%s", SDL_GetError());
    tavi_log("%s\n", s_open_error);
    destroy(w);
    return nullptr;
}

// The platform options the window reads once per run.
static void read_window_options(void)
{
    if (s_options_read) return;
    s_options_read = true;
    tavi_option_bool("fullscreen", 0);
    s_option_threaded = tavi_option_bool("threaded", 0);
    tavi_log("Options:\n");
    tavi_log("%10s [%s]\n", "threaded:", s_option_threaded ? "on" : "off");
}

// The video subsystem held by the window, and the SDL window itself, shown (or full
// screen). 0 after the failure was reported.
static int create_native_window(TaviWindow *w, int32_t width, int32_t height, uint32_t flags, int alpha_bits,
                                int depth_bits, int stencil_bits, int accum_bits)
{
    // One window closing is a close request like any other, not the end of SDL's events.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (!video_start()) {
        tavi_error("Can't create window!");
        return 0;
    }
    w->events_inited |= SDL_INIT_VIDEO;
    if (s_video_held) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);  // the window's own count keeps it up
        s_video_held = false;
    }
    if (w->width == 0 || w->height == 0) tavi_desktop_size(&w->width, &w->height);

    tavi_log("Creating window\n");
    tavi_log("Choosing pixel format\n");
    set_gl_attributes(w->colour_bits, alpha_bits, depth_bits, stencil_bits, accum_bits);
    Uint32 wflags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    SDL_Window *win = SDL_CreateWindow(w->title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w->width,
                                       w->height, wflags);
    if (!win) {
        tavi_error("Can't create window!");
        return 0;
    }
    w->native = win;
    w->native_id = SDL_GetWindowID(win);
    if (flags & TAVI_FULLSCREEN) {
        go_fullscreen(w, width, height);
    } else {
        SDL_ShowWindow(win);
    }
    SDL_RaiseWindow(win);
    SDL_StartTextInput();
    return 1;
}

// Input side: joysticks, then the cursor, then the finished axis-name list.
static void start_window_input(TaviWindow *w)
{
    w->axis_array.element_size = sizeof(const char *);
    tavi_dinput_start(w);
    tavi_cursor_device_add(w);
    if (w->axis_array.count > 0) {
        void *shrunk = realloc(w->axis_array.items, (size_t)w->axis_array.count * sizeof(const char *));
        if (shrunk) {
            w->axis_array.items = shrunk;
            w->axis_array.capacity = w->axis_array.count;
            w->axis_names = (const char **)shrunk;
        }
    }
    tavi_alias_add("cursor-left", "Mouse Left");
    tavi_alias_add("cursor-middle", "Mouse Middle");
    tavi_alias_add("cursor-right", "Mouse Right");
}

// The GL context, current on the calling thread. 0 after the failure was logged.
static int create_gl_context(TaviWindow *w)
{
    SDL_Window *win = native(w);
    tavi_log("Creating OpenGL context\n");
    SDL_GLContext ctx = SDL_GL_CreateContext(win);
    if (!ctx) {
        tavi_log("Couldn't create OpenGL context\n");
        return 0;
    }
    w->gl_context = ctx;
    if (SDL_GL_MakeCurrent(win, ctx) != 0) {
        tavi_log("Couldn't create OpenGL context\n");
        snprintf(s_open_error, sizeof s_open_error, "%s", SDL_GetError());
        SDL_GL_DeleteContext(ctx);
        w->gl_context = nullptr;
        SDL_SetError("%s", s_open_error);  // SDL keeps its own copy
        return 0;
    }
    return 1;
}

TaviWindow *tavi_gl_window_open(const char *title, int32_t width, int32_t height, uint32_t flags,
                                int alpha_bits, int depth_bits, int stencil_bits, int accum_bits)
{
    TaviWindow *w = (TaviWindow *)calloc(1, sizeof *w);
    if (!w) return nullptr;
    tavi_display_modes();
    read_window_options();
    w->width = width;
    w->height = height;
    w->colour_bits = (int32_t)(flags & 0xFF);
    w->title = strdup(title ? title : "");
    w->state = TAVI_WINDOW_OPENGL | (s_option_threaded ? TAVI_WINDOW_THREADED : 0);
    w->frame_mutex = tavi_mutex_create();
    w->event_mutex = tavi_mutex_create();
    if (!w->title || !w->frame_mutex || !w->event_mutex) {
        tavi_error("Out of memory");
        destroy(w);
        return nullptr;
    }
    if (!create_native_window(w, width, height, flags, alpha_bits, depth_bits, stencil_bits, accum_bits))
        return open_failed(w);
    start_window_input(w);
    if (!create_gl_context(w)) return open_failed(w);
    install_signals();
    s_open_window = w;
    tavi_set_fatal_closer(TAVI_CLOSER_WINDOW, close_open_window);
    return w;
}

void tavi_gl_window_close(TaviWindow *w)
{
    if (!w) return;
    if (w->gl_context) {
        tavi_log("Deleting OpenGL context\n");
        SDL_GL_MakeCurrent(native(w), nullptr);
        SDL_GL_DeleteContext((SDL_GLContext)w->gl_context);
        w->gl_context = nullptr;
    }
    w->close_flag = 1;
    destroy(w);
}

// tavi_event: timestamped digital input. Keys, typed characters, mouse buttons, the
// window's close request and input-device buttons all arrive as TaviEvent records in
// one 256-entry ring per window, kept in time order, so that each fixed simulation step
// can take only the input that happened before its own instant.
// Times are platform time (tavi_time_now: seconds + microseconds, monotonic base).
// Threads: the ring is guarded by the window's event mutex; the getters, the pump and
// device polling run on the game thread.
#pragma once
#include <cstdint>

struct TaviWindow;

// One timestamped input event.
struct TaviEvent {
    int32_t code;     // see the code ranges below
    int32_t pressed;  // 1 down (characters and close: always 1), 0 up
    int32_t seconds;
    int32_t microseconds;
};

// Event codes.
//   0x00..0xFF           a typed character (8-bit code)
//   0x1000 + n           key with PC set-1 scan code n & 0xFF, 0x100 set for extended keys
//   0x2000..0x2002       mouse left, middle, right button
//   0xDEAD               the window's close request (also SIGINT / SIGTERM)
//   device id + b        button b (0..255) of an input device; the id uses bits 16-30
enum {
    TAVI_KEY_BASE = 0x1000,
    TAVI_KEY_EXTENDED = 0x100,
    TAVI_KEY_LAST = 0x11FF,
    TAVI_MOUSE_LEFT = 0x2000,
    TAVI_MOUSE_MIDDLE = 0x2001,
    TAVI_MOUSE_RIGHT = 0x2002,
    TAVI_EVENT_CLOSE = 0xDEAD,
};

enum { TAVI_EVENT_RING_SIZE = 256 };

// The ring: head is the oldest entry; code has bit 31 set for a release.
struct TaviEventRing {
    int32_t head;
    int32_t count;
    uint32_t code[TAVI_EVENT_RING_SIZE];
    int32_t seconds[TAVI_EVENT_RING_SIZE];
    int32_t microseconds[TAVI_EVENT_RING_SIZE];
};

// Ring operations without locking or pumping (the window wraps them under its mutex).
// Push: a full ring drops the event; otherwise it goes in behind every event with an
// equal or earlier time and ahead of every later one. Returns 1 when stored.
int tavi_ring_push(TaviEventRing *ring, int32_t code, int32_t pressed, int32_t seconds, int32_t microseconds);
// Takes the oldest event; with before non-null only when its time is at or before
// *before_s/*before_us. Returns 1 and fills out (code without bit 31), else 0.
int tavi_ring_take(TaviEventRing *ring, const int32_t *before_s, const int32_t *before_us, TaviEvent *out);

// Window getters: pump the window's pending messages, then take from its ring; when
// nothing is there, poll the devices whose buttons are wanted and try once more.
int tavi_next_event_before(TaviWindow *w, int32_t *code, int32_t *pressed, int32_t seconds,
                           int32_t microseconds);
int tavi_next_event_timed(TaviWindow *w, int32_t *code, int32_t *pressed, int32_t *seconds,
                          int32_t *microseconds);
int tavi_next_event(TaviWindow *w, int32_t *code, int32_t *pressed);

// Translates every pending host event into ring events (game thread).
void tavi_pump_messages(TaviWindow *w);
// 1 when SIGINT or SIGTERM arrived and the next pump has not yet turned it into the
// close event: work that runs without pumping (a track load) asks this to stop early.
int tavi_close_signalled(void);

// Push under the window's event mutex; the _now form stamps with tavi_time_now.
void tavi_post_event(TaviWindow *w, int32_t code, int32_t pressed, int32_t seconds, int32_t microseconds);
void tavi_post_event_now(TaviWindow *w, int32_t code, int32_t pressed);

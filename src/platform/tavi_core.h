// tavi_core: the platform library's small shared services: its growable array,
// recursive mutexes, the message box, the clock, the precise sleep and the closers
// that the fatal exit runs. Nothing here calls into the game.
// Time values are seconds + microseconds (0..999999) on a monotonic base whose zero
// is the system start. Everything here is safe from any thread except the array,
// which belongs to whoever made it.
#pragma once
#include <cstdint>

// Same shape as the game's GrowArray, but the platform's own copy.
struct TaviArray {
    void *items;
    int32_t capacity;
    int32_t count;
    int32_t element_size;
};

// Appends one element (zero-filled when elem is null). Returns 1, or 0 when the
// storage cannot grow (the array is then unchanged).
int tavi_array_append(TaviArray *array, const void *elem);

struct TaviMutex;  // opaque, recursive for the owning thread
TaviMutex *tavi_mutex_create(void);
void tavi_mutex_destroy(TaviMutex *m);
int tavi_mutex_lock(TaviMutex *m);  // 1 when obtained
void tavi_mutex_unlock(TaviMutex *m);

// Shows a modal box with an OK button when a display is there; the text (cut to
// 1023 characters) always also goes to standard error and the log. Never blocks
// without a display.
void tavi_message_box(const char *title, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

int tavi_time_now(int32_t *seconds, int32_t *microseconds);  // always 1
// Sleeps the duration precisely: a system sleep of all but the last millisecond,
// then yields until the end time has passed.
void tavi_sleep(int32_t seconds, int32_t microseconds);

// The out-of-memory exit must close audio and the window without the core knowing
// those modules: they register a closer while their device is open and clear it
// (null) when they close it themselves.
enum { TAVI_CLOSER_AUDIO = 0, TAVI_CLOSER_WINDOW = 1, TAVI_CLOSER_COUNT = 2 };
void tavi_set_fatal_closer(int which, void (*closer)(void));
void tavi_run_fatal_closers(void);  // audio first, then the window

// Test seam: replaces the clock that tavi_time_now and tavi_sleep read (null puts
// the system clock back). Lets tests drive pacing without sleeping.
void tavi_set_clock(void (*clock)(int32_t *seconds, int32_t *microseconds));
// Test seam: replaces the system sleep of whole milliseconds (null puts it back).
void tavi_set_sleeper(void (*sleeper)(int32_t milliseconds));

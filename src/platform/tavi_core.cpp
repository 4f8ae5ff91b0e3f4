// tavi_core: array, mutexes, message box, clock and sleep on POSIX and SDL.
#include "platform/tavi_core.h"
#include "platform/tavi_log.h"

#include <SDL.h>
#include <pthread.h>
#include <sched.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Gives the platform code a growable array, recursive mutexes, an error box, monotonic time with a
// precise sleep, and hooks for a fatal exit. The parts are mostly independent. Time goes through
// two replaceable function pointers: tavi_sleep waits with s_sleeper but ends only when s_clock
// reaches the end time, so a replaced clock has to advance.
int tavi_array_append(TaviArray *array, const void *elem)
{
    if (array->count >= array->capacity) {
        // Room goes 16, 32, 64 and so on. In 64 bits, doubling 2^30 gives 2^31, which is past
        // INT32_MAX and refused instead of wrapping.
        int64_t cap = array->capacity > 0 ? (int64_t)array->capacity * 2 : 16;
        int64_t bytes = cap * array->element_size;
        if (cap > INT32_MAX || bytes <= 0) return 0;
        // Kept apart from items, so a failed realloc leaves the old block with the array.
        void *grown = realloc(array->items, (size_t)bytes);
        if (!grown) return 0;
        array->items = grown;
        array->capacity = (int32_t)cap;
    }
    char *dst = (char *)array->items + (size_t)array->count * (size_t)array->element_size;
    if (elem)
        memcpy(dst, elem, (size_t)array->element_size);
    else
        memset(dst, 0, (size_t)array->element_size);
    array->count++;
    return 1;
}

struct TaviMutex {
    pthread_mutex_t mutex;
};

TaviMutex *tavi_mutex_create(void)
{
    TaviMutex *m = (TaviMutex *)calloc(1, sizeof(TaviMutex));
    if (!m) return nullptr;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // A thread may lock again what it holds, but must unlock once per lock before others get in.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return m;
}

void tavi_mutex_destroy(TaviMutex *m)
{
    if (!m) return;
    pthread_mutex_destroy(&m->mutex);
    free(m);
}

int tavi_mutex_lock(TaviMutex *m) { return m && pthread_mutex_lock(&m->mutex) == 0; }

void tavi_mutex_unlock(TaviMutex *m)
{
    if (m) pthread_mutex_unlock(&m->mutex);
}

static bool display_available(void)
{
    const char *x = getenv("DISPLAY");
    const char *w = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

void tavi_message_box(const char *title, const char *fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);  // cuts at 1023 and always terminates
    va_end(ap);
    // Written before the box opens, because the box blocks until it is dismissed.
    fprintf(stderr, "%s: %s\n", title, text);
    tavi_log("%s: %s\n", title, text);
    if (display_available()) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}

static void system_clock(int32_t *seconds, int32_t *microseconds)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    *seconds = (int32_t)ts.tv_sec;
    *microseconds = (int32_t)(ts.tv_nsec / 1000);
}

static void system_sleep(int32_t ms)
{
    struct timespec ts = { ms / 1000, (long)(ms % 1000) * 1000000L };
    if (ms <= 0) {
        sched_yield();
        return;
    }
    // A signal ends nanosleep early and leaves the remaining time in ts, so the loop resumes with
    // just that.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

static void (*s_clock)(int32_t *, int32_t *) = system_clock;
static void (*s_sleeper)(int32_t) = system_sleep;

void tavi_set_clock(void (*clock)(int32_t *, int32_t *)) { s_clock = clock ? clock : system_clock; }
void tavi_set_sleeper(void (*sleeper)(int32_t)) { s_sleeper = sleeper ? sleeper : system_sleep; }

int tavi_time_now(int32_t *seconds, int32_t *microseconds)
{
    int32_t s, us;
    s_clock(&s, &us);
    if (seconds) *seconds = s;
    if (microseconds) *microseconds = us;
    return 1;
}

void tavi_sleep(int32_t seconds, int32_t microseconds)
{
    int32_t start_s, start_us;
    tavi_time_now(&start_s, &start_us);
    int64_t d = (int64_t)seconds * 1000 + microseconds / 1000;
    // 7812 us gives d = 7, so 6 ms are slept here and the loop below yields through the rest.
    s_sleeper((int32_t)(d >= 2 ? d - 1 : d));
    int64_t end_s = (int64_t)start_s + seconds;
    int64_t end_us = (int64_t)start_us + microseconds;
    // A start at 999000 us plus 7812 us makes 1006812: one second carries over and 6812 us stay.
    end_s += end_us / 1000000;
    end_us %= 1000000;
    for (;;) {
        int32_t s, us;
        tavi_time_now(&s, &us);
        if (s > end_s || (s == end_s && us >= end_us)) break;
        s_sleeper(0);
    }
}

static void (*s_closers[TAVI_CLOSER_COUNT])(void);

void tavi_set_fatal_closer(int which, void (*closer)(void))
{
    if (which >= 0 && which < TAVI_CLOSER_COUNT) s_closers[which] = closer;
}

void tavi_run_fatal_closers(void)
{
    for (int i = 0; i < TAVI_CLOSER_COUNT; i++) {
        void (*closer)(void) = s_closers[i];
        // Cleared before the call, so a fatal exit raised inside a closer does not run that closer
        // again.
        s_closers[i] = nullptr;
        if (closer) closer();
    }
}

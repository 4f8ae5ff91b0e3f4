// Helpers for the event, input and window tests: a log file in a temporary folder, a
// window record without a native window (for the ring, names and devices), a fake
// clock, and whether a display is there for the GL tests.
#pragma once
#include "platform/tavi_log.h"
#include "platform/tavi_window_local.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

struct LogCapture {
    TempDir dir;
    std::string name;
    LogCapture() : name(dir.file("log.txt"))
    {
        tavi_log_reset_for_test();
        setenv("TAVI_LOGFILE", name.c_str(), 1);
    }
    ~LogCapture()
    {
        tavi_log_reset_for_test();
        unsetenv("TAVI_LOGFILE");
    }
    std::string text() const { return read_file(name); }
    bool has(const std::string &line) const { return text().find(line) != std::string::npos; }
};

// A window record with its mutexes and nothing native: pumping does nothing.
inline TaviWindow *bare_window(void)
{
    TaviWindow *w = (TaviWindow *)calloc(1, sizeof(TaviWindow));
    w->frame_mutex = tavi_mutex_create();
    w->event_mutex = tavi_mutex_create();
    w->axis_array.element_size = sizeof(const char *);
    return w;
}

inline void bare_window_free(TaviWindow *w)
{
    tavi_devices_close(w);
    tavi_mutex_destroy(w->frame_mutex);
    tavi_mutex_destroy(w->event_mutex);
    free(w->axis_array.items);
    free(w);
}

inline bool have_display(void)
{
    const char *d = getenv("DISPLAY");
    return d && *d;
}

#define REQUIRE_DISPLAY() \
    do { \
        if (!have_display()) SKARVO_SKIP_WITHOUT("no X display (run under xvfb-run -a)"); \
    } while (0)

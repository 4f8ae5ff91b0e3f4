// tavi_log: the log file and its timestamp prefix.
#include "platform/tavi_log.h"
#include "platform/tavi_core.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static FILE *s_log_file;
static bool s_log_decided;  // the first message decided where the log goes
static bool s_log_closed;   // closed for the rest of the run

static const char NAMING_PREFIX[] = "TAVI_LOGFILE=";

// The file's size as the lines that were let in make it, and whether it is full. Any
// thread may write a line, so both are atomic: a line takes its bytes before it is
// written, and one that would pass the limit is dropped. The line saying that the log
// is full needs at most FULL_ROOM bytes, which every other line leaves free.
constexpr int64_t FULL_ROOM = 128;
static std::atomic<int64_t> s_log_bytes;
static std::atomic<bool> s_log_full;

static void open_named(const char *name)
{
    if (!name || !*name) return;
    const char *mode = "w";
    if (strncmp(name, ">>", 2) == 0) {
        mode = "a";
        name += 2;
    } else if (name[0] == '>')
        name += 1;
    s_log_file = fopen(name, mode);
    if (!s_log_file) return;
    // An appended log carries on from what it holds; one already full takes no more.
    const long held = fseek(s_log_file, 0, SEEK_END) == 0 ? ftell(s_log_file) : 0;
    s_log_bytes = held > 0 ? held : 0;
    s_log_full = s_log_bytes > TAVI_LOG_LIMIT - FULL_ROOM;
    tavi_log("Logfile \"%s\" opened\n", name);
    tavi_log("TAVI 0.31\n");
}

static void write_line(const char *text)
{
    int32_t s, us;
    tavi_time_now(&s, &us);
    int64_t ms = (int64_t)s * 1000 + us / 1000;
    char prefix[48];
    snprintf(prefix, sizeof prefix, "[%d:%02d:%02d.%02d] ", (int)(ms / 3600000), (int)(ms / 60000 % 60),
             (int)(ms / 1000 % 60), (int)(ms / 10 % 100));
    if (s_log_full) return;
    const int64_t length = (int64_t)strlen(prefix) + (int64_t)strlen(text);
    if (s_log_bytes.fetch_add(length) + length > TAVI_LOG_LIMIT - FULL_ROOM) {
        // Every line let in ends FULL_ROOM before the limit, so this one fits after them.
        if (!s_log_full.exchange(true)) {
            fprintf(s_log_file, "%sLog file full (%d bytes): further lines dropped\n", prefix,
                    TAVI_LOG_LIMIT);
            fflush(s_log_file);
        }
        return;
    }
    // One call writes the whole line: the stream's lock is held for it, so lines from
    // two threads never interleave.
    fprintf(s_log_file, "%s%s", prefix, text);
    fflush(s_log_file);
}

// The first message decides where the log goes; then each message is one line.
static void log_text(const char *text)
{
    if (!s_log_decided) {
        s_log_decided = true;
        const char *env = getenv("TAVI_LOGFILE");
        if (strncmp(text, NAMING_PREFIX, sizeof NAMING_PREFIX - 1) == 0) {
            char name[4096];
            snprintf(name, sizeof name, "%s", text + sizeof NAMING_PREFIX - 1);
            size_t n = strlen(name);
            if (n && name[n - 1] == '\n') name[n - 1] = 0;
            open_named(env ? env : name);
            return;  // the naming message itself is not logged
        }
        open_named(env);
    }
    if (s_log_file) write_line(text);
}

void tavi_log(const char *fmt, ...)
{
    if (!fmt) {
        tavi_log_close();
        return;
    }
    if (s_log_closed) return;
    // Most entries fit the buffer; a longer one (the GL extension list) is formatted
    // whole into a block of its own, so that it keeps its line end and the next entry
    // starts a line of its own. Without that block it is cut and its line ended.
    char buffer[4096];
    char *text = buffer;
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    const int length = vsnprintf(buffer, sizeof buffer, fmt, ap);
    va_end(ap);
    if (length >= (int)sizeof buffer) {
        char *whole = (char *)malloc((size_t)length + 1);
        if (whole) {
            vsnprintf(whole, (size_t)length + 1, fmt, again);
            text = whole;
        } else {
            buffer[sizeof buffer - 2] = '\n';
        }
    }
    va_end(again);
    log_text(text);
    if (text != buffer) free(text);
}

void tavi_log_close(void)
{
    if (s_log_file) fclose(s_log_file);
    s_log_file = nullptr;
    s_log_decided = true;
    s_log_closed = true;
}

void tavi_error(const char *message) { tavi_log("Error: %s\n", message); }

void tavi_log_reset_for_test(void)
{
    if (s_log_file) fclose(s_log_file);
    s_log_file = nullptr;
    s_log_bytes = 0;
    s_log_full = false;
    s_log_decided = false;
    s_log_closed = false;
}

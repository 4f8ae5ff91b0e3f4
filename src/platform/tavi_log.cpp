// tavi_log: the log file and its timestamp prefix.
#include "platform/tavi_log.h"
#include "platform/tavi_core.h"
#include "platform/tavi_file.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

static char s_log_name[4096];           // the file's name, for the message on a failed write
static std::atomic<bool> s_log_failed;  // a write failed: said once on standard error

// The log is the one file written before anything else can say what went wrong, so its
// own troubles go to standard error, once each.
static void say_not_opened(const char *name, const char *why)
{
    fprintf(stderr, "Can't open the log file '%s' (%s): the log is not kept\n", name, why);
}

// The reason for errno e, a link in the log's place said as such.
static const char *reason(int e)
{
    return e == ELOOP ? "it is a symbolic link, which is not written through" : strerror(e);
}

// The file at base in the folder, copied into a new private file that then takes its
// name: a file with other (hard) links is carried on under a name of its own, and the
// file the other links share is never written into. The new file's descriptor, at its
// end; -1 after the message.
static int copy_to_own_file(int folder, const char *base, const char *name, const struct stat *st)
{
    if (st->st_size > TAVI_LOG_LIMIT) {
        say_not_opened(name, "it has other links and is full already");
        return -1;
    }
    const int in = openat(folder, base, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        say_not_opened(name, strerror(errno));
        return -1;
    }
    char temp[TAVI_FILE_PART_MAX + 1];
    const int out = tavi_file_create_temp(folder, base, temp);
    struct stat now;
    bool ok = out >= 0 && fstat(in, &now) == 0 && now.st_dev == st->st_dev && now.st_ino == st->st_ino;
    char block[65536];
    for (int64_t left = ok ? (int64_t)now.st_size : 0; ok && left > 0;) {
        const ssize_t n = read(in, block,
                               (size_t)(left < (int64_t)sizeof block ? left : (int64_t)sizeof block));
        ok = n > 0 && write(out, block, (size_t)n) == n;
        left -= n;
    }
    ok = ok && tavi_file_replace_unheld(folder, temp, base);
    const int e = errno;
    close(in);
    if (!ok) {
        if (out >= 0) {
            unlinkat(folder, temp, 0);
            close(out);
        }
        if (e == EBUSY)
            errno = EBUSY;  // the caller tries another name
        else
            say_not_opened(name, strerror(e ? e : EIO));
        return -1;
    }
    return out;
}

// Opens the log as every other file the program writes is written: in its folder held
// as a descriptor, never through a symbolic link (refused, its target untouched), and
// never into a file that other hard links share. A new log is a new private file put
// in place by a rename, so the old file (and whatever else links to it) is left whole;
// an appended log with other links is first copied to a file of its own. A device
// (/dev/null) is written as it is: there is no file to damage. The log file is held
// under a lock for the whole run (tavi_file_lock), and one that another running
// program holds is neither replaced nor written into: null with *busy set then,
// without a message, so that the caller can take another name.
static FILE *open_log_file(const char *name, bool append, bool *busy)
{
    *busy = false;
    const char *base;
    const int folder = tavi_file_open_folder(name, &base);
    if (folder < 0) {
        say_not_opened(name, strerror(errno));
        return nullptr;
    }
    struct stat st;
    memset(&st, 0, sizeof st);
    int fd = -1;
    if (!tavi_file_check_target(folder, base, &st)) {
        const int e = errno;
        struct stat dev;
        if (e == EINVAL && fstatat(folder, base, &dev, AT_SYMLINK_NOFOLLOW) == 0 && S_ISCHR(dev.st_mode)) {
            fd = openat(folder, base, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) say_not_opened(name, strerror(errno));
        } else {
            say_not_opened(name, reason(e));
        }
    } else if (append && st.st_nlink == 1) {
        fd = openat(folder, base, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat now;
        if (fd >= 0 && tavi_file_lock(fd) != 0) {
            close(fd);
            fd = -1;
            errno = EBUSY;
        } else if (fd >= 0 && (fstat(fd, &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev ||
                               now.st_nlink != 1)) {
            // Changed since it was looked at (a link made meanwhile): copied after all.
            close(fd);
            fd = copy_to_own_file(folder, base, name, &now);
        } else if (fd < 0) {
            say_not_opened(name, strerror(errno));
        }
    } else if (append && st.st_nlink > 1) {
        fd = copy_to_own_file(folder, base, name, &st);
    } else {
        char temp[TAVI_FILE_PART_MAX + 1];
        fd = tavi_file_create_temp(folder, base, temp);
        if (fd >= 0 && !tavi_file_replace_unheld(folder, temp, base)) {
            const int e = errno;
            unlinkat(folder, temp, 0);
            close(fd);
            fd = -1;
            errno = e;
        }
        if (fd < 0 && errno != EBUSY) say_not_opened(name, reason(errno));
    }
    *busy = fd < 0 && errno == EBUSY;
    close(folder);
    if (fd < 0) return nullptr;
    fcntl(fd, F_SETFL, (fcntl(fd, F_GETFL) & ~O_NONBLOCK) | O_APPEND);
    FILE *f = fdopen(fd, "a");
    if (!f) {
        say_not_opened(name, strerror(errno));
        close(fd);
    }
    return f;
}

int tavi_log_other_name(const char *name, int n, char *out, size_t size)
{
    // "-n" goes before the extension of the last part of the name, if it has one.
    const char *slash = strrchr(name, '/');
    const char *base = slash ? slash + 1 : name;
    const char *dot = strrchr(base, '.');
    if (!dot || dot == base) dot = base + strlen(base);
    const int len = snprintf(out, size, "%.*s-%d%s", (int)(dot - name), name, n, dot);
    return len > 0 && (size_t)len < size;
}

static void open_named(const char *name)
{
    if (!name || !*name) return;
    bool append = false;
    if (strncmp(name, ">>", 2) == 0) {
        append = true;
        name += 2;
    } else if (name[0] == '>')
        name += 1;
    if (!*name) return;
    // A log that another running game holds (two games on one home) is left to it:
    // this run's goes under the first free name of "name-2.ext" ... "name-9.ext".
    char other[sizeof s_log_name];
    const char *used = name;
    bool busy;
    s_log_file = open_log_file(name, append, &busy);
    for (int n = 2; !s_log_file && busy && n <= TAVI_LOG_OTHER_NAMES + 1; n++) {
        if (!tavi_log_other_name(name, n, other, sizeof other)) break;
        used = other;
        s_log_file = open_log_file(other, append, &busy);
    }
    if (used != name && s_log_file)
        fprintf(stderr, "The log file '%s' is in use by another running game: this one's log is '%s'\n", name,
                used);
    else if (busy)
        fprintf(stderr,
                "The log file '%s' and its other names are in use by other running games: the log is not "
                "kept\n",
                name);
    if (!s_log_file) return;
    snprintf(s_log_name, sizeof s_log_name, "%s", used);
    name = s_log_name;
    // An appended log carries on from what it holds; one already full takes no more.
    const long held = fseek(s_log_file, 0, SEEK_END) == 0 ? ftell(s_log_file) : 0;
    s_log_bytes = held > 0 ? held : 0;
    s_log_full = s_log_bytes > TAVI_LOG_LIMIT - FULL_ROOM;
    tavi_log("Logfile \"%s\" opened\n", name);
    tavi_log("TAVI 0.31\n");
}

// A line that did not reach the file (a full disk) is said on standard error, once:
// the log cannot say it itself.
static void check_written(int failed)
{
    if (!failed || s_log_failed.exchange(true)) return;
    const int e = errno ? errno : EIO;
    fprintf(stderr, "Can't write the log file '%s' (%s): its further lines may be lost\n", s_log_name,
            strerror(e));
}

// Every control byte of the text but its own line end, and DEL, becomes "?": a
// text taken from outside (a file or member name, a server's message) cannot end the
// line and start one of its own that looks like the log's, nor move a terminal's
// cursor back over the line (CR, ESC). A tab stays: it only indents.
static void clean_controls(char *text)
{
    for (char *p = text; *p; p++) {
        const unsigned char c = (unsigned char)*p;
        if ((c < 0x20 && c != '\t' && !(c == '\n' && p[1] == 0)) || c == 0x7f) *p = '?';
    }
}

static void write_line(char *text)
{
    clean_controls(text);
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
            const int failed = fprintf(s_log_file, "%sLog file full (%d bytes): further lines dropped\n",
                                       prefix, TAVI_LOG_LIMIT) < 0;
            check_written(fflush(s_log_file) != 0 || failed);
        }
        return;
    }
    // One call writes the whole line: the stream's lock is held for it, so lines from
    // two threads never interleave.
    const int failed = fprintf(s_log_file, "%s%s", prefix, text) < 0;
    check_written(fflush(s_log_file) != 0 || failed);
}

// The first message decides where the log goes; then each message is one line.
static void log_text(char *text)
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
    s_log_failed = false;
    s_log_decided = false;
    s_log_closed = false;
}

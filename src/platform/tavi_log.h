// tavi_log: the platform log file. Opened lazily by the first message; each line is
// "[h:mm:ss.hh] " + the message, flushed at once. The first message may name the
// file ("TAVI_LOGFILE=" + name); the variable TAVI_LOGFILE wins over it. A ">>"
// prefix on the name appends, ">" or none starts a new file. The file is opened as
// every written file is (tavi_file.h): never through a symbolic link (the log is then
// off), and never into a file that other hard links share (a new log replaces the
// name; an appended one is carried on in a copy of its own). A log that cannot be
// opened, and the first line that cannot be written (a full disk), are said on
// standard error. Written from any thread without a lock: each line is one write of
// the stream, which holds its own lock for it.
#pragma once
#include <cstddef>

// A log file is held under a lock while its run lasts: a second program given the
// same log (two games on one home) leaves it alone, says so on standard error, and
// logs to the first of "name-2.ext" ... "name-9.ext" (lastlog-2.txt ...) that no
// running program holds; with all of them held it keeps no log.
enum { TAVI_LOG_OTHER_NAMES = 8 };
// The n-th other name of a log file: "-n" put before the extension of its last part
// ("home/lastlog.txt", 2: "home/lastlog-2.txt"). 1 when it fits in size bytes.
int tavi_log_other_name(const char *name, int n, char *out, size_t size);

// The largest the log file grows (an appended one counted from what it held): a line
// that would pass it is dropped, and the first one dropped leaves the line "Log file
// full (N bytes): further lines dropped" in its place. No source can fill the disk.
enum { TAVI_LOG_LIMIT = 4 << 20 };

// Writes one timestamped line; the format brings its own "\n". Every other control
// byte of the formatted text (a line end inside it, CR, ESC ...; tabs aside) and DEL
// are written as "?", so that no text, wherever it came from, makes a line of its own
// or moves a terminal's cursor: a message of several lines is logged one call a line.
// Null closes the log for the rest of the run.
void tavi_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void tavi_log_close(void);
void tavi_error(const char *message);  // "Error: %s\n"

// Test seam: forget the log state so that a test can start a fresh "run".
void tavi_log_reset_for_test(void);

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

// The largest the log file grows (an appended one counted from what it held): a line
// that would pass it is dropped, and the first one dropped leaves the line "Log file
// full (N bytes): further lines dropped" in its place. No source can fill the disk.
enum { TAVI_LOG_LIMIT = 4 << 20 };

// Writes one timestamped line; the format brings its own "\n". Null closes the log
// for the rest of the run.
void tavi_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void tavi_log_close(void);
void tavi_error(const char *message);  // "Error: %s\n"

// Test seam: forget the log state so that a test can start a fresh "run".
void tavi_log_reset_for_test(void);

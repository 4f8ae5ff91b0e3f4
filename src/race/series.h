// series: points series — championships of several events on given tracks against a
// fixed set of robots. Each series is a ".series" data file written by hand; the
// results of the events raced so far live in its companion "_standings" file in the
// home folder ("@" + series file name + "_standings"), one line per completed event.
//
// Series file (text, comment lines "#..." skipped before every field; a text field is
// a double-quoted string of up to 1023 characters or one whitespace-delimited word):
//   name                             text field
//   robot_count skill_word           "Novice", "Amateur", "Expert" (other words: expert)
//   robot_count race numbers
//   event_count
//   per event: name, track folder (an installed track), minutes laps,
//              40 moto points, 40 meeting points
// Standings file: per completed event, robot_count + 1 numbers "%d " (1-based finishing
// position of series rider 0, 1, ..., the player last), then "\n".
//
// The series riders are the robots in series order (0 .. robot_count - 1) and then the
// player (index robot_count). Owns series_list and the two "in progress" markers.
// Game thread only.
#pragma once
#include <cstdint>

#include "data/vfs.h"
#include "race/race.h"

enum {
    SERIES_RIDERS_MAX = 160,
    SERIES_TABLE_VALUES = 40,  // moto and meeting points given per event
    SERIES_TEXT_MAX = 1023,
    SERIES_MINUTES_MAX = 279620,  // the longest event whose ticks fit in 32 bits
    // Events of one series: each takes 2.6 KB, so a file of hundreds of thousands of
    // them would take gigabytes. A series of more is left out, logged.
    SERIES_EVENTS_MAX = 1000,
    // Series files read at start-up: thirteen pages of the series list. A folder of
    // thousands would hold start-up for a file open and a parse each; the rest are
    // left out with one line.
    SERIES_FILES_MAX = 256,
    // Events over all series: sixteen for each of those series, 10.6 MB of records. A
    // series that would take the total past it is left out before its events are
    // read; one line says how many were.
    SERIES_ALL_EVENTS_MAX = 4096,
    // Bytes read from one series or standings file (inflated, for a gzip file). A
    // series of SERIES_EVENTS_MAX events is about 270 KB of text as the shipped ones
    // are written, a standings file of as many events with 81 riders about 250 KB: a
    // file past 1 MiB is no series, and one that a small gzip file inflates into tens
    // of megabytes of comment lines is read no further.
    SERIES_FILE_BYTES_MAX = 1 << 20,
    // Bytes read from all series and standings files together: the events' bound
    // over all series is about 1.1 MB of text and their standings 1 MB, so 8 MiB
    // leaves room for comments many times over, and start-up reads it in a fraction
    // of a second whatever the files hold.
    SERIES_LOAD_BYTES_MAX = 8 << 20,
};

struct SeriesEvent {
    const char *name;  // interned
    int32_t track;     // index into the track list
    int32_t minutes, laps;
    int32_t moto_points[SERIES_RIDERS_MAX];      // by 0-based finishing position
    int32_t meeting_points[SERIES_RIDERS_MAX];   // by meeting rank; [0] != 0 ends a meeting
    int32_t finish_position[SERIES_RIDERS_MAX];  // 0-based, per series rider
    int32_t meeting_rank[SERIES_RIDERS_MAX];     // 0-based, per series rider
};

struct PointsSeries {
    const char *name;      // interned
    char *standings_name;  // "@" + file name + "_standings" (heap)
    int32_t event_count;
    SeriesEvent *events;  // heap, event_count entries
    int32_t completed_events;
    int32_t robot_skill;  // SKILL_NOVICE .. SKILL_EXPERT
    int32_t robot_count;  // 0 .. ROBOT_LINEUP_ROWS
    int32_t race_numbers[SERIES_RIDERS_MAX];
};

extern PointsSeries *series_list;
extern int32_t series_count;
// The series (index into series_list) and event whose result the race being run
// will record; -1 when no series event is being raced.
extern int32_t series_in_progress, series_event_in_progress;

// Reads every ".series" data file (sorted by name) and its standings. A file that
// cannot be read completely is left out (logged at debug level). At most
// SERIES_FILES_MAX files are read, SERIES_ALL_EVENTS_MAX events kept over all series,
// SERIES_FILE_BYTES_MAX bytes read from each file (a series file cut there is left
// out, a standings file counts the events it completed up to there) and
// SERIES_LOAD_BYTES_MAX from all of them (the series after are left out unread): one
// log line for each bound met. A quit request (vfs_quit_requested) stops the reading
// between files. Clears both markers.
void series_load_all(void);
// Frees every series (shutdown, tests).
void series_free_all(void);

// One series file from an open file, named by its data file name (for the standings
// name). 1 and the record filled (events owned by it), or 0 with nothing kept.
int series_read(VFile *f, const char *file_name, PointsSeries *out);
// The standings lines into the series: completed events counted up to the first
// incomplete line (a number outside 1 .. robot_count + 1 makes its line incomplete);
// meeting ranks computed. Returns the completed events.
int32_t series_read_standings(VFile *f, PointsSeries *series);
// Frees what series_read allocated and clears the record.
void series_release(PointsSeries *series);

// Meeting ranks of every completed event that ends a meeting: running moto-point
// totals, ranked highest first at each meeting's last event (ties: the better
// finishing position in that event, then series order), then started level again.
void series_compute_meeting_ranks(PointsSeries *series);

// Writes the standings file (one line per completed event) through a temporary file
// renamed over it, so a failed write keeps the old standings. 1 when written.
int series_write_standings(const PointsSeries *series);

// Records the result of the series event being raced, when there is one and it is
// still the series' next event (else the markers are only cleared): the final order
// when the race is final, else the running order; every rider last at first, then in
// order the local player (when the race is final, or it finished without a
// course-cutting penalty) and each robot whose race number is one of the series'
// takes the next place. Then the meeting ranks, the markers cleared and the
// standings file rewritten. Called at race start, when a race becomes final and at
// shutdown.
void series_save_event_result(void);

// The gate-order tables of series events: up to 15 riders the first table (16
// entries), from 16 riders the second (40 entries).
enum { SERIES_SMALL_FIELD = 15, SERIES_SMALL_GATES = 16, SERIES_LARGE_GATES = 40 };
extern const int32_t series_gates_small[SERIES_SMALL_GATES];
extern const int32_t series_gates_large[SERIES_LARGE_GATES];

// The lineup of the series' next event (the first not completed); 0 when every event
// is done. First event: robot i in slot i (LINEUP_ROBOT_NUMBER + its race number),
// the player in slot robot_count. Later events: from the previous event's finishing
// positions (clamped to robot_count), last place first — robots of a place in series
// order, then the player — each takes the next gate of the table. Riders beyond the
// table's gates (more than 40) take slots 40, 41, ... in the same order.
int series_event_lineup(const PointsSeries *series, LineupKind lineup[MAX_RIDERS]);

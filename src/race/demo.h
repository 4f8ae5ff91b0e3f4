// demo: ".skdemo" files — a race recorded as a text header and one packed rider state
// per recorded rider per tick — recording, naming, opening for playback, reading a
// frame each race step and seeking by whole seconds both ways.
//
// Layout: "SK05 riders time_limit laps drop_tick\n", the track folder "\n", per rider
// "bike|gear|bike_graphics|wheel_graphics|helmet\n" and "number\n" (an empty field is
// the default texture), then frames: frame k is the state at race tick k, one record
// per recorded rider in slot order, 39 bytes (version 5, written) or 26 (version 4,
// read). A file of n frames is header + n x riders x record size bytes.
//
// Recorded riders (offline): every slot with a bike of kind RIDER_LOCAL or RIDER_ROBOT.
// Played riders: the slots race_start filled from the demo's rider table, kind
// RIDER_EXTERNAL, bodies disabled.
//
// Owns the open recording and playback files and the rider table below. Files go
// through the data layer; "@" names resolve in the home folder first. Game thread only.
#pragma once
#include <cstdint>

#include "data/vfs.h"

enum {
    DEMO_VERSION = 5,
    DEMO_LINE_MAX = 1024,           // longest header line, "\n" included
    DEMO_NUMBER_MAX = 3,            // characters of a race number
    DEMO_NAME_MAX = 1016,           // longest name namedemo takes
    DEMO_DEFAULT_DROP_TICK = 1792,  // 14 s: a header without its gate-drop tick
};

struct DemoRider {
    const char *bike;          // bike definition name (interned); null when none
    const char *gear_texture;  // interned; null = default
    const char *bike_texture;
    const char *wheel_texture;
    const char *helmet_texture;
    char number[DEMO_NUMBER_MAX + 1];
};

extern VFile *demo_record_file;                   // open recording or null
extern int32_t demo_record_failed;                // 1 when the last recording could not be stored
extern char demo_record_name[DEMO_NAME_MAX + 9];  // namedemo's name, "" = none
extern VFile *demo_play_file;                     // open playback or null
extern const char *demo_play_name;                // the demo to play; null = the default
extern int32_t demo_version;                      // 4 or 5 while a demo is open
extern int32_t demo_rider_count;
extern int64_t demo_frames_offset;  // byte offset of frame 0
extern const char *demo_track;      // interned installed track folder, or null
extern DemoRider demo_riders[160];

extern const char DEMO_DEFAULT_NAME[];  // "@demos/default.skdemo"

// Opens the recording ("@demos/default.skdemo"; in a time trial "lastlap.skdemo" in
// the track's folder) and writes the header from the race state and the recorded
// riders (online: every rider with a bike but the local one while warming up, each
// described by the server's rider information). Nothing is recorded when the file
// cannot be opened. 1 when recording.
// The bytes go to that name + ".tmp", which replaces the demo of that name only when
// the recording stops with every write done: a write that fails (a full disk) ends
// the recording with one line saying so, removes the temporary file and keeps the
// old demo; demo_record_failed is then 1 until the next recording starts.
int demo_record_start(void);
// Writes one offline frame: the state of every recorded rider, in slot order. The
// file is flushed at most once per second of race (every 128th tick) and on stop.
void demo_record_frame(void);
// Writes one online frame: nothing before tick 127, then every recorded rider's state
// 127 ticks back from the state history (so frame k is still tick k); a remote rider
// whose last state is a second old or more has its position and engine speed zeroed.
void demo_record_frame_online(void);
// Closes the recording and stores it under its name (flushed to the disk first). When
// a name was given with namedemo and the recording just stored was the default demo,
// the file is renamed to "@demos/" + the name; the name is emptied in any case (a
// stale default demo is never renamed, nor one whose recording failed).
void demo_record_stop(void);

// namedemo: the name the next stop gives the recording (".skdemo" appended when the
// name does not end so). Returns the message for the console: "Not currently
// recording a demo" (none open, or a time trial), "Name too long" (more than 1016
// characters), "Can't use '<name>' as the demo's name ..." with the reason (a name
// leading out of the demo folder, or one a file cannot be written to now: a folder or
// a link in its place, a link on its way leading out of the home; the name set
// before stays), "Demo name updated".
const char *demo_set_record_name(const char *name);

// Opens and parses the demo to play (demo_play_name; in a time trial "fastlap.skdemo"
// in the track's folder; else the default demo). On success the file stays open at
// frame 0, the rider table and demo_track are filled, and the race's drop_tick,
// time_limit and laps (when the header has them) are set. Refused: a missing file, a
// header line that is not "SK<version> riders time_limit [laps [drop_tick]]", a
// version other than 4 or 5, a rider count outside 0..160, a track that is not an
// installed track folder, a short or unterminated line. Returns 1 or 0.
int demo_play_open(void);
// Closes the playback; the rider table stays for race start to read.
void demo_play_close(void);
// Reads the next frame and applies it to the playback riders (slots of kind
// RIDER_EXTERNAL with a bike, in slot order); records of riders without a bike are
// skipped so that the frame stays in step. At the end of the file the riders stay.
// Race start reads frame 0 with it.
void demo_play_frame(void);
// The race step's playback, after its world step and before the riders' steps: frame
// tick + 1, the state the recorded riders had after this step's world step, so that
// their gate passing sees what it saw in the race and every gate falls on the tick it
// fell on then. While a demo is watched it also keeps the gate marks seeking back
// starts from (every rider's gate progress every 10 s).
void demo_play_step(void);

// Moves playback by x seconds (negative = back), while a demo is played, none is
// recorded and every rider is a playback rider. Lands on tick trunc(t + x / TICK), at
// least 0 and at most the file's last whole frame, t being the race tick or, once
// playback has run past the end, that last frame (so Skip stops at the end and Rewind
// goes back from what is shown). A replay is the race however it is watched: the gates
// are passed over every frame the seek goes through, as continuous playback passes
// them, so the running order, the penalties and the results come out as the race's.
// Forward, every frame of the jump is applied; back, the gate progress is taken back
// to the last 10 s mark at or before the new tick and the frames from there on are
// applied (at least the 64 before it, so that the velocities and the dab blend, which
// follow earlier frames, come out as in continuous playback). With --accurate-skip
// and x > 0 the race is stepped forward instead (no dirt spray while it runs).
void demo_seek(float seconds);

// Test seam: every demo global back to its start value (files closed).
void demo_reset_for_test(void);

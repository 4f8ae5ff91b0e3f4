// lines: the robots' riding lines of the loaded track for one robot skill — per lap
// section up to 45 learned lines with the times they took and how often robots
// completed or failed them — and the riding-lines files ("ct03") that carry them
// between runs: "lines_novice", "lines_amateur", "lines_expert" in the track folder.
// Owns the LineSlot records (allocated once the timing gates are read, freed with the
// track) and each slot's samples. Positions in feet, speeds ft/s, times in ticks.
// Game thread only.
#pragma once
#include <cstdint>

#include "util/record_owner.h"

struct VFile;

enum { LINE_SLOTS = 45, LINE_PLAN_MODES = 3 };
enum { LINE_NO_TIME = 1000000, LINE_NOT_PICKED = -1000000 };
// The most samples a line record may carry (a sample every 32 ticks: hours of riding).
enum { LINE_MAX_SAMPLES = 1 << 16 };

struct LineSample {  // 20 bytes
    float x, y, z;   // frame body, ft
    float speed;     // ft/s; sign bit set while airborne
    float lean;      // radians
};
static_assert(sizeof(LineSample) == 20, "LineSample is 20 bytes");

struct LineSlot {
    LineSample *samples;  // count samples, owned
    int32_t count;        // 0 = empty slot
    int32_t time_a;       // ticks in the line's own section when recorded
    int32_t time_b;       // ticks in its section and the next
    int32_t completions;
    int32_t best_a, best_b;  // LINE_NO_TIME = none
    int32_t sum_a, sum_b;
    int32_t failures;
    int32_t last_picked;  // not saved
    int32_t line_id;      // unique within the run; 0 in an empty slot
};

struct LinesStore {
    LineSlot *slots;   // sections x LINE_SLOTS, section-major; null = none
    int32_t sections;  // A + B
    int32_t *chains;   // LINE_PLAN_MODES x sections line ids (line planning)
};
extern LinesStore lines_store;
extern SK_ROBOTS_WRITES int32_t lines_skill;  // riding-lines file loaded, -1 none
extern int32_t line_id_counter;

// Allocates the LineSlot records (sections x 45) and the line chains table (3 x
// sections), all empty, and resets line_id_counter; the store before is freed, and
// none is left for 0 sections. race_track_load calls it once the timing gates are
// read, race_track_free frees it with the track.
void lines_alloc(int32_t sections);
void lines_free(void);

// Slot i of a section, or null out of range / without a store.
LineSlot *lines_slot(int32_t section, int32_t i);
void lines_empty_slot(LineSlot *slot);
void lines_empty_all(void);
void lines_reset_picked(void);
// "lines_novice", "lines_amateur", "lines_expert"; null for another skill.
const char *lines_file_name(int32_t skill);

// Reads the track's riding-lines file into the (emptied) store. The first record that
// does not read whole ends the file, with a log line; the lines before it stay.
// Returns the line records tried (the work done).
int32_t lines_load(const char *file_name);
// The riding lines of a robot skill: lines_skill set to it and its file
// (lines_file_name) loaded as lines_load does. Returns what lines_load returns.
int32_t lines_load_skill(int32_t skill);
// Writes the store to "@" + track_dir + "/" + file_name; only with --learn. Written to
// file_name + ".tmp" and renamed over the old file when complete; a failed write is
// logged and keeps the old file.
void lines_save(const char *file_name);
// Shutdown: the file of the skill loaded (lines_skill), when there is one; only with --learn.
void lines_save_loaded(void);
// One line record into the slot, or read and discarded when slot is null. 1 when the
// record was read whole; a record whose points lie outside the loaded terrain's box
// (terrain_contains_point) is read whole but refused, its slot left empty.
int lines_read_record(VFile *f, LineSlot *slot);
int32_t lines_expected_ticks(const LineSlot *slot);
// The slot a new line of the section replaces, or -1.
int32_t lines_choose_evict_slot(int32_t section);
// r and s on different sides of the line through p and q in the x-z plane.
bool lines_straddle_xz(const float p[3], const float q[3], const float r[3], const float s[3]);
// Race start: each first-lap section keeps room for new lines.
void lines_prune_first_lap(void);

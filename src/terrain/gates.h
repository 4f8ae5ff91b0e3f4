// gates: the track's timing gates — start gates where riders line up, the checkpoints a
// lap runs through and the two lap lists (first lap, every later lap) — read from and
// written to the track's "timing_gates" file. Owns the one TimingGates record (filled by
// gates_read during the track load, emptied by gates_free at track free; the editor
// changes it in place). Units: feet, radians. Game thread only.
#pragma once
#include <cstdint>

#include "data/vfs.h"

enum {
    GATE_NO_SEGMENT = 100000,  // added to a lap entry that ends no segment
    MAX_START_GATES = 160,     // MAX_RIDERS
    MAX_CHECKPOINTS = 256,
    MAX_LAP_ENTRIES = 256,  // per lap list
};

struct Checkpoint {  // 32 bytes
    float position[3];
    float direction[3];  // the gate's facing
    float width;
    int32_t race_use;  // race control's own, 0 after reading
};
static_assert(sizeof(Checkpoint) == 32, "Checkpoint is 32 bytes");

struct TimingGates {
    Checkpoint *checkpoints;  // owned
    int32_t checkpoint_count;
    int32_t *laps;  // first-lap entries then normal-lap entries, owned
    int32_t first_lap_count;
    int32_t normal_lap_count;
    int32_t first_lap_segments;   // A: first-lap entries that are real segments
    int32_t normal_lap_segments;  // B
    // Start gates, parallel arrays.
    float start_x[MAX_START_GATES];
    float start_y[MAX_START_GATES];
    float start_z[MAX_START_GATES];
    float start_angle[MAX_START_GATES];     // -pi .. pi
    float start_fall[MAX_START_GATES];      // 1 up, 0 down (race control)
    int32_t start_statue[MAX_START_GATES];  // -1 without a statue
    int32_t start_count;
    const char *file_name;  // data-file name read from, and saved to (interned)
};

extern TimingGates timing_gates;

// Angle brought into -pi .. pi: frac((a + pi) / 2pi) * 2pi - pi (pi stays pi).
float gates_normalize_angle(float angle);
// Reads the file (a data-file name) into timing_gates; a missing file leaves no gates.
// 0 when the file was refused as broken (vfs_broken): no gates are kept, and the start
// gates' statues it added are the caller's to take back.
int gates_read(const char *file_name);
// Writes timing_gates back to the file it was read from; 1, or 0 with
// "Can't open 'timing_gates'\n" printed. Replaced whole (vfs_replace_open) or not at all.
int gates_save(void);
// gates_save's first half, for a save of more files put in place together: the
// complete temporary file in r, 1; or 0 after the message, with nothing left.
int gates_write(VfsReplace *r);
// Frees the checkpoints and lap list and empties the record (track free).
void gates_free(void);

// race_harness: a race without a window, for the tests, the benchmarks and the data
// tools (built apart from the program, as skarvo_harness) — a small ring track written
// into a data folder, the ODE world made and taken down, the track made the Track
// choice, a scripted rider that rides a bike from gate to gate, and a loop that runs
// race_tick with those controls until the race is final. Callers point SK_HOME (and
// XDG_DATA_HOME, TAVI_LOGFILE) at their own folders first and choose the null GPU back
// end. Game thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct Bike;

// A flat field 1024 ft wide (257 x 257 grid, 4 ft spacing) with `checkpoints` gates on a
// circle round the middle, ridden anticlockwise seen from above, `start_gates` start
// gates in a row across the track just before gate 0, and both lap lists running
// through every gate.
struct RingTrack {
    float radius;
    int checkpoints;
    float gate_width;
    int start_gates;
};
extern const RingTrack RING_TRACK_DEFAULT;  // radius 150, 8 gates 30 ft wide, 4 start gates

// Writes the track's files into the folder (a path of the file system). 1, or 0 when a
// file could not be written.
int race_harness_write_ring(const char *folder, const RingTrack *ring);
// The one installed track for race_start: its folder (data name without "@") and name.
void race_harness_install_track(const char *folder, const char *name);
// The ODE world with gravity (0, -32, 0) and its contact group, and the robots' lines
// store hooks the program installs at start-up; destroy frees the world and group.
void race_harness_world_create(void);
void race_harness_world_destroy(void);

// Holds the brakes until the gate drop (or rides off early), then steers at the next
// gate and holds a speed.
struct ScriptedRider {
    float speed;       // ft/s
    int early_start;   // ride off before the drop
    int cut_position;  // > 0: rides past the gates of this position and the next
};
void race_harness_control(const ScriptedRider *rider, Bike *bike);
// Gives every robot's bike the player's handling settings and assists: robots ride on
// bare bike defaults, which only the auto pilot's own control keeps upright, so a
// scripted rider needs the player's aids.
void race_harness_steady_robots(void);

// Slots from the 80 lineup rows up to n - 1 get robot bikes of their own ("tcf250(2008)")
// on the start grid, in rows behind the start gates (benchmarks of full fields).
void race_harness_fill_robot_slots(int n);

// Runs race_tick until the race is final or `cap` ticks have run. riders[s] (or null)
// drives slot s for s < count (a robot's own control is switched off for it); `after_tick` (or null) runs after every tick. Returns
// the ticks run.
int32_t race_harness_run(const ScriptedRider *const *riders, int count, int32_t cap,
                         void (*after_tick)(void *context), void *context);

// Records a race into "@demos/default.skdemo" on the installed track chosen in the
// Track choice: the player and `robots` robots (at most 7), all ridden by scripted
// riders at their own speeds, the player as number 7, from a race start at tick 0 (so the gate drop and the
// robots' rows come out the same every time) for `ticks` ticks or until the race is
// final. The same build and track give the same bytes on every run. Returns the ticks
// recorded, 0 when nothing could be recorded.
int32_t race_harness_record_demo(int robots, int32_t ticks);
// The title demo's length, as the data generator records it: the countdown, the start
// and a whole lap of racing on the default track with the leader's lap line and a little
// after it.
enum { RACE_HARNESS_TITLE_TICKS = 128 * 180 };

// The rider states of every slot with a bike (positions, rotations and velocities of
// the seven bodies, gate progress) as bytes: written up to `capacity`, the size needed
// returned.
size_t race_harness_state(uint8_t *out, size_t capacity);

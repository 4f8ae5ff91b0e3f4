// race_gates: gate progress and laps. A race is the sequence of positions 0, 1, 2, …
// over the track's lap list (F first-lap entries, then N normal-lap entries repeated);
// race control records for each rider slot the tick at which its bike passed every
// position (RaceProgress), and copies it for the robots (robots_race). Here: the
// per-bike queries on the position arithmetic of terrain/gates_seq.h, and gate passing:
// the one rule by which a bike passes the timing gates, from which every lap, standing
// and finish is counted; at each pass it tells the robots' line learning
// (robots/lines_learn.h). Reads timing_gates and the
// race clock; gate passing writes the bike's gate progress and, through the learning,
// the lines store.
// Ticks are int32 of TICK_SECONDS; lap times in seconds. Game thread only.
#pragma once
#include <cstdint>

#include "physics/bike_stamp.h"
#include "util/grow.h"
#include "physics/bike_decl.h"
#include "util/record_owner.h"

// The gate progress of one rider slot. It follows the slot's bike (physics/bike_stamp.h):
// made new for a bike it is not yet of, and for a bike reset since (race placement, the
// physics' recovery).
SK_RACE_RECORD_NAME(RaceProgress);
struct SK_RACE_RECORD(RaceProgress) {
    int32_t next_gate;     // positions passed
    GrowArray gate_ticks;  // int32 tick of each position passed, -1 for a skipped one
    int32_t finished;
    int32_t fall_noted;  // the bike's fall (Bike::fell) has been told to the learning
    BikeStamp stamp;     // the bike the record is of, as it was made
};

// The record of the bike's slot (a spare one for a bike of no slot), made new first when
// it is not of the bike as it is. Race control's own: the layers above read the view.
RaceProgress *race_progress(const Bike *bike) SK_RACE_ONLY;
// The progress of the bike as it stands, for reading: the slot's record while it is of
// the bike as it is, else an empty one (what the record is renewed to, none passed),
// the record itself left as it was.
const RaceProgress *race_progress_view(const Bike *bike);
// The slot's bike goes: the record's storage freed.
void race_progress_free(const Bike *bike);
// Copies the bike's progress into robots_race (every writer here does it).
void race_progress_publish(const Bike *bike);
// 0 riding, 1 come down (Bike::fell), 2 come down and told to the learning.
int32_t race_down(const Bike *bike);
// 1 while the rider is down and not finished (the renderer's downed gates).
int race_rider_down(const Bike *bike);
// A demo seek's progress: next_gate and finished as a mark recorded them.
void race_restore_progress(Bike *bike, int32_t next_gate, int32_t finished);

int32_t race_gates_passed(const Bike *bike);
// Tick of position p, or -1 (out of range or skipped).
int32_t race_gate_time(const Bike *bike, int32_t p);
// Stores t at p, filling skipped positions with -1.
void race_set_gate_time(Bike *bike, int32_t p, int32_t t);
// Gate-tick entries race_set_gate_time has written (filled with -1 or stored), over the
// run: what its cost is counted in.
extern int64_t race_gate_ticks_written;
// The positions a rider of the current race can reach (0 ... this - 1): the first lap
// and one normal lap per lap of the race, one lap more for slack; for a timed race
// whose final lap is not known, the laps its time allows at one gate a tick. 0 without
// gates.
int32_t race_gate_position_limit(void);
// next_gate = p; later ticks dropped, finished cleared when going back; the fall cleared.
void race_rewind_progress(Bike *bike, int32_t p);
int32_t race_lap_number(const Bike *bike);
// Lap n in ticks (n < 0: the last completed lap); 0 when unknown.
int32_t race_lap_ticks(const Bike *bike, int32_t n);
float race_lap_time(const Bike *bike, int32_t n);
// 1 when the bike has finished (sets finished then).
int race_check_finished(Bike *bike);
// The finish test of a slow rider that the dab assist's turn toward the course makes
// (physics_race): 1 when the rider is not yet finished, the leader has passed the end
// of the final lap and this rider's last lap line came no earlier than the leader's
// finish. Unlike race_check_finished it reads the leader's own gate count, not the
// running order's, and wants a lap line passed; the bike step's result of it is marked
// by race_riders_step.
int race_finish_behind_leader(const Bike *bike);
// Marks the rider finished (the bike step's dab assist met race_finish_behind_leader).
void race_mark_finished(Bike *bike);
// The finish rule at a lap line: applied by gate passing when next_gate has just moved
// past a lap line. Sets finished when the leader has finished or the bike's laps reach
// the final lap; returns finished.
int race_finish_at_lap_line(Bike *bike);

// One tick of gate passing (and the learning around each pass) for one bike; at most
// one gate is passed. Runs once per race step for every bike offline and for the local
// bike online, in slot order.
void race_gates_step(Bike *bike);
// 1 when the front wheel of the bike is through checkpoint `gate` (a vertical half-disc
// of the gate's width facing along its direction; height ignored). The wheel is
// measured where the rider's packed state puts it (bike_state_front_wheel): the state
// last applied for a rider driven by states, else the state the bike packs now.
int race_gate_crossed(const Bike *bike, int gate);

// rstate: the per-slot history of packed rider states, so that a rider can be shown
// or written to a demo at any recent tick, and interpolation between two packed
// states field by field.
//
// Each of the 160 slots keeps a ring of its last RSTATE_HISTORY states (format 5,
// 39 bytes) with the tick each belongs to. Entries are stored in increasing tick
// order: going forward from the oldest entry to `latest`, ticks rise. An empty entry
// has tick -1. The multiplayer client owns writing: rstate_clear_all when the race
// information arrives, rstate_store for every state received from the server (remote
// = 1) and for the own rider's state each tick (remote = 0). Readers: the race step
// during online warm-up (remote riders shown 127 ticks in the past) and the online
// demo recorder.
//
// Game thread only. Ticks are int32 race ticks of TICK_SECONDS.
#pragma once
#include <cstdint>

#include "physics/snapshot.h"

enum {
    RSTATE_HISTORY = 128,      // entries per slot
    RSTATE_DELAY_TICKS = 127,  // how far in the past warm-up riders and online demos are
};

struct RiderStateHistory {
    int32_t latest;                     // index 0..127 of the newest entry
    int32_t ticks[RSTATE_HISTORY];      // tick of each entry, -1 = empty
    RiderState states[RSTATE_HISTORY];  // the packed state of each entry
    int32_t last_update;                // tick of the newest remote state received
};
extern RiderStateHistory rstate_history[160];

// Every slot's ring emptied: latest 0, every entry tick -1, last update 0.
void rstate_clear_all(void);
// Stores the state of tick t for the slot unless the newest entry already has tick t:
// latest moves on by one (wrapping), overwriting the oldest entry. remote = 1 for a
// state received from the server, which also sets last_update to t; the own rider's
// recorded state passes 0 and leaves last_update. States are expected in rising tick
// order; a state for an older tick than the newest is stored as it comes (the
// readers then see a ring out of order, which rstate_at_tick tolerates without
// reading outside the ring).
void rstate_store(int32_t slot, int32_t t, const uint8_t state[RIDER_STATE_SIZE], int remote);

// The slot's packed state at tick t, written into out (39 bytes):
// - t at or after the newest entry: the newest state, unchanged (no extrapolation);
// - t equal to a stored tick: that stored state;
// - t between two stored ticks: rstate_lerp of the two, fraction (t - ti) / (tj - ti);
// - t before every stored entry, or an empty ring: the slot's live bike packed now
//   (bike_pack_state), or 39 zero bytes when the slot has no bike.
void rstate_at_tick(int32_t slot, uint8_t out[RIDER_STATE_SIZE], int32_t t);

// The packed state f of the way from a (older) to b (newer); f = 0 gives a copy of a.
// f is expected in 0..1. Field by field in the packed form:
// - the unsigned fixed-point fields (frame position, rider offset, engine speed,
//   steering, swingarm and fork) linearly, clamped to their range;
// - the frame and rider quaternions linearly in the hemisphere of a (b negated when
//   the dot product is negative, since q and -q are the same orientation), then
//   normalised;
// - the wheel angles the short way round a wrapping turn: a wheel is taken to have
//   turned forward by less than 7/8 of a turn or backward by less than 1/8, so 250/255
//   to 5/255 passes through 0;
// - the gear/dab/crash byte whole from the nearer state (f < 0.5: a, else b), so no
//   interpolated value can read as a gear that was never engaged or as a crash;
//   only the throttle nibble is interpolated, and only when neither state is crashed.
void rstate_lerp(uint8_t out[RIDER_STATE_SIZE], const uint8_t a[RIDER_STATE_SIZE],
                 const uint8_t b[RIDER_STATE_SIZE], float f);

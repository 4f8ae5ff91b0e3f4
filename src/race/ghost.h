// ghost: the time trial's flying laps and the ghost of the best lap. Each lap is
// recorded to "lastlap.skdemo" in the track's folder; when the player crosses the lap
// line, a completed lap that beat the ghost (or the first completed lap) is copied
// over "fastlap.skdemo", and a new recording and a new ghost replay of
// "fastlap.skdemo" start at once, so lap follows lap without a stop.
//
// Slots during a time trial: 0 the player (RIDER_LOCAL); 1 and up the riders of the
// ghost demo (RIDER_EXTERNAL, bodies disabled, states from demo playback). The ghost
// is drawn faded near the player: the rider drawing reads, for every slot with a bike,
// race.kinds[slot] and ghost_fade(slot), and draws riders with a fade below 1 after
// the billboards with that alpha (0 = invisible).
//
// Reads and writes lap_best_ticks and lap_last_ticks (race.h). Ticks of TICK_SECONDS.
// Game thread only.
#pragma once
#include <cstdint>

#include "physics/bike_decl.h"

// The flying lap of a bike: the tick of the position ending the first normal lap
// minus the tick of the lap line before it; 0 unless every position between has a
// tick.
int32_t ghost_lap_ticks(const Bike *bike);
// At the start of a time-trial race step: notes the laps completed by the player.
void ghost_note_laps(void);
// At the end of a time-trial race step: the player's lap change (best and last lap,
// the copy to "fastlap.skdemo", the new recording and the new ghost). The ghost's own
// laps set neither the best nor the last lap.
void ghost_lap_step(void);

// Offline with a local rider, how opaque the rider of the slot is drawn: a
// RIDER_EXTERNAL rider (ghost or demo rider) is invisible within F/2 of the local
// rider's frame body and opaque from F on, F = "Ghost Fade Distance" (feet), linear
// between. 1 for every other rider, without a local rider, and online (the online
// rule is the drawing's).
float ghost_fade(int32_t slot);

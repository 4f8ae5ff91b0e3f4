// The terrain's steps of a track load in race_track_load's order, for the tests of the
// layers that load a track without the race (no lines store, object grid or editor).
#pragma once
#include "terrain/track.h"

// 1, or 0 when the track could not be loaded (nothing of it is then kept).
inline int terrain_track_load(void)
{
    TrackLoad load;
    int read = track_load_begin(&load) && track_load_ground(&load);
    if (read) {
        track_load_gates(&load);
        track_load_objects(&load);
        track_load_lighting(&load);
        read = track_load_end(&load);
    }
    if (!read) {
        track_load_abandon(&load);
        return 0;
    }
    track_load_keep(&load);
    return 1;
}

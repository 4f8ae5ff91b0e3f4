// race_track: the track load and free in their order across the layers.
#include "race/race_track.h"

#include "physics/object_grid.h"
#include "race/race.h"
#include "robots/lines.h"
#include "terrain/gates.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

int race_track_load(void)
{
    // The grid's cells exist before the statues are parsed, so that a reader of the
    // grid during the load finds it empty rather than holding the last track's lists.
    objgrid_create();
    TrackLoad load;
    int read = track_load_begin(&load) && track_load_ground(&load);
    if (read) {
        track_load_gates(&load);
        // One set of line slots for each real segment of the two lap lists; none
        // without usable gates.
        lines_alloc(timing_gates.first_lap_segments + timing_gates.normal_lap_segments);
        track_load_objects(&load);
        track_load_lighting(&load);
        read = track_load_end(&load);
    }
    if (!read) {
        track_load_abandon(&load);
        lines_free();
        objgrid_free();
        return 0;
    }
    track_load_keep(&load);
    objgrid_rebuild();
    if (race_hooks.editor_start) race_hooks.editor_start();
    return 1;
}

void race_track_free(void)
{
    if (race_hooks.editor_free) race_hooks.editor_free();
    lines_free();
    objgrid_free();
    track_free();
}

// race_track: loading and freeing the race's track with everything the layers above
// the terrain keep of it. race_track_load runs the terrain's track_load (ground, gates,
// objects, lighting, digest), then builds the object grid over the statues' shapes and,
// with the editor, the editor state; the lines store is allocated from inside the gates
// read (gates_hooks.alloc_lines). race_track_free undoes it all, the layers above first.
// The one place where the track's load order is written. Game thread only.
#pragma once

// Loads the folder named by track_dir. 1, or 0 when the track could not be loaded
// (track_dir and track_longname are then null, and nothing of it is kept).
int race_track_load(void);
// Frees the loaded track: editor state, lines store, object grid, then the terrain's
// track (gates, objects, ground).
void race_track_free(void);

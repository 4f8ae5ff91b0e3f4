// race_track: loading and freeing the race's track with everything the layers above
// the terrain keep of it. race_track_load runs the steps in their order: the terrain's
// (ground, gates), the robots' lines store sized by the gates, the terrain's objects
// and lighting (and the digest), then the object grid over the statues' shapes and, with
// the editor, the editor state; a failed step or a quit request abandons the load in one
// place. race_track_free undoes it all, the layers above first.
// The one place where the track's load order is written. Game thread only.
#pragma once

// Loads the folder named by track_dir. 1, or 0 when the track could not be loaded
// (track_dir and track_longname are then null, and nothing of it is kept).
int race_track_load(void);
// Frees the loaded track: editor state, lines store, object grid, then the terrain's
// track (gates, objects, ground).
void race_track_free(void);

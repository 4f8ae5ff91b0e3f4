// edit_pov: writes the loaded track as a POV-Ray scene description, "track.pov" in
// the track's folder, for rendering pictures of a track with a real ray tracer: one
// mesh declaration per distinct statue model, the statues and billboards as unions
// (each billboard calls a macro named after its texture), and the ground as a height
// field over the track's square. The ground reads "track_terrain.png", a 16-bit height
// image the export writes beside it from the current heights. The including scene
// supplies the camera, the lights, the billboard macros and the image files; the
// export declares objects and places nothing. Game thread only.
#pragma once
#include <cstddef>

// The POV-Ray identifier of a data-file name: no '@', from the last '/' on, no
// extension, '_' before a leading digit, every character but letters and digits as '_'.
// "@statues/hay bale.zm" gives "_hay_bale". Truncated to fit `size` (at least 2).
void edit_pov_identifier(const char *name, char *out, size_t size);

// Writes track.pov and track_terrain.png, both or neither (every destination is
// checked before either is written); status "Pov!" and 1, or 0 with the failing file
// named in the status and the old files as they were.
int edit_pov_export(void);

// Fuzz target: the editor's "edinfo" file. Each input is read as a track's edinfo by
// the editor's start on a small terrain; every gradient it yields is evaluated along
// and around its axis and the file written back. Garbage must give no crash, no leak
// and no read outside the profile arrays.
#include "fuzz_home.h"

#include "data/vfs.h"
#include "editor/edit_gradient.h"
#include "editor/edit_state.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string s_track;
static Terrain s_ground;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const std::string home = fuzz_make_home();
    mkdir((home + "/t").c_str(), 0700);
    s_track = home + "/t";
    track_dir = "t";
    // A 9 x 9 ground of spacing 2 with a slope, enough for every sampler.
    terrain_reset(&s_ground);
    s_ground.grid_log2 = 2;
    s_ground.grid_size = 9;
    s_ground.spacing = 2;
    s_ground.world_size = 16;
    s_ground.heights = (float *)calloc(81, sizeof(float));
    s_ground.shading = (uint8_t *)calloc(81 * 3, 1);
    for (int k = 0; k < 81; k++) s_ground.heights[k] = (float)(k % 9) * 0.5f;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_write_file(s_track + "/edinfo", data, size);

    edit_init(&s_ground);
    for (int32_t i = 0; i < editor.gradients.count; i++) {
        editor.selected_gradient = i;
        const Gradient *g = edit_selected_gradient();
        if (g->points.count != g->types.count) abort();
        for (float d = -4; d <= 64; d += 3.5f) edit_profile_height(d);
        for (int32_t k = -1; k <= g->points.count; k++) {
            edit_profile_slope(k);
            edit_profile_eval(k, 0.5);
        }
        edit_gradient_linear_height(3, 5);
        edit_gradient_radial_height(-7, 2);
    }
    edit_edinfo_write();
    edit_free();
    return 0;
}

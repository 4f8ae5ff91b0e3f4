// Fuzz target: the track folder's text files — tileinfo, texturelist, timing_gates
// (each start gate with its statue), decals, statues, billboards, flaggers, lighting
// (these in a whole track load, under its budgets) and the terrain.hf header — read
// from one input. Every reader must take
// garbage without a crash, a leak or a read outside its buffers.
#include "fuzz_home.h"

#include "data/image.h"
#include "data/vfs.h"
#include "platform/gpu.h"
#include "race/race_track.h"
#include "settings/settings.h"
#include "terrain/gates.h"
#include "terrain/terrain.h"
#include "terrain/tile.h"
#include "terrain/track.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

static std::string s_track;
static Terrain *s_tiles;

static void put(const std::string &name, const void *bytes, size_t size)
{
    fuzz_write_file(s_track + "/" + name, bytes, size);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const std::string home = fuzz_make_home();
    mkdir((home + "/t").c_str(), 0700);
    s_track = home + "/t";
    // A complete 257 x 257 track whose text files each input replaces.
    const int N = 257, S = 128;
    std::string hf = "7 2 0 10\n:" + std::string(N * N * 2, '\0');
    put("terrain.hf", hf.data(), hf.size());
    std::string ppm = "P6 257 257 255\n" + std::string(N * N * 3, (char)128);
    put("shadingx2.ppm", ppm.data(), ppm.size());
    std::string map(S * S, '\0');
    put("tilemap", map.data(), map.size());
    // The start gates add their statues to the track's list, which a track load
    // would have made.
    grow_init(&statues, sizeof(Statue));
    s_tiles = new Terrain();
    terrain_reset(s_tiles);
    s_tiles->render_method = GROUND_RENDER_SOFTWARE;
    gpu = &gpu_null_driver;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    put("input", data, size);
    VFile *f = vfs_open("@t/input", "rb");
    if (f) {
        terrain_parse_tileinfo(s_tiles, f);
        vfs_close(f);
    }
    f = vfs_open("@t/input", "rb");
    if (f) {
        terrain_parse_texturelist(s_tiles, f);
        vfs_close(f);
    }
    gates_read("@t/input");
    if (timing_gates.start_count > MAX_START_GATES || statues.count != timing_gates.start_count) abort();
    gates_free();
    grow_free(&statues);

    // The same text as every object file of a whole track load.
    static const char *const LOADED[] = { "tileinfo",   "decals",   "statues",
                                          "billboards", "flaggers", "lighting" };
    for (const char *name : LOADED) put(name, data, size);
    track_dir = "t";
    if (race_track_load()) race_track_free();
    if (statues.count != 0 || billboards.count != 0) abort();
    for (const char *name : LOADED) put(name, "", 0);
    put("tileinfo", "addtile\n", 8);
    // And as the terrain.hf header, for grids small enough to load quickly.
    int n = 0;
    if (sscanf((const char *)std::string((const char *)data, size).c_str(), "%d", &n) == 1 && n <= 8) {
        put("terrain.hf", data, size);
        if (terrain_load(terrain, "@t", GROUND_RENDER_SOFTWARE)) terrain_free(terrain);
        std::string hf = "7 2 0 10\n:" + std::string(257 * 257 * 2, '\0');
        put("terrain.hf", hf.data(), hf.size());
    }
    return 0;
}

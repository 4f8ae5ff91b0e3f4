// Helpers of the terrain tests: a data-layer run in a temporary folder with a track
// folder built file by file, and small hand-made grids.
#pragma once
#include "data/image.h"
#include "data/vfs_test_env.h"
#include "settings/settings.h"
#include "terrain/terrain.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class TrackEnv : public VfsEnv {
protected:
    std::string track;           // the track folder under the data folder
    static constexpr int n = 7;  // smallest grid terrain_load takes
    static constexpr int N = 257, S = 128;

    void SetUp() override
    {
        VfsEnv::SetUp();
        track = data + "/tracks/t";
        terrain_free(terrain);
        run_options.debug_level = 0;
        run_options.ground_texture_size = 512;
        run_options.ground_lod_tolerance = 0.125f;
    }
    void TearDown() override
    {
        terrain_free(terrain);
        VfsEnv::TearDown();
    }
    void file(const std::string &name, const std::string &bytes) { put(track, name, bytes); }

    // A terrain.hf with a binary body of the given samples.
    void heights_body(const std::vector<uint16_t> &s, float lo, float hi, float spacing = 2)
    {
        char head[128];
        snprintf(head, sizeof head, "%d %g %g %g\n:", n, spacing, lo, hi);
        std::string b = head;
        for (uint16_t v : s) {
            b += (char)(v & 255);
            b += (char)(v >> 8);
        }
        file("terrain.hf", b);
    }
    // shadingx2.ppm (or shading.ppm) of one colour.
    void shading(const char *name, uint8_t r, uint8_t g, uint8_t b, int side = N)
    {
        std::string body = "P6\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
        for (int i = 0; i < side * side; i++) body += std::string({ (char)r, (char)g, (char)b });
        file(name, body);
    }
    void tilemap(uint8_t fill) { file("tilemap", std::string(S * S, (char)fill)); }
    // The smallest complete track: flat heights body, shading, one tile type, tile map.
    void minimal_track()
    {
        heights_body(std::vector<uint16_t>(N * N, 0), 0, 10);
        shading("shadingx2.ppm", 128, 128, 128);
        file("tileinfo", "texture @dirt.png\naddtile\n");
        tilemap(0);
    }
    int load(int method = GROUND_RENDER_SOFTWARE) { return terrain_load(terrain, "@tracks/t", method); }
};

// 16-bit samples of a test surface: varied, with the extremes 0 and 65535 present.
inline std::vector<uint16_t> test_samples(int side)
{
    std::vector<uint16_t> s(side * side);
    for (int j = 0; j < side; j++)
        for (int i = 0; i < side; i++) s[j * side + i] = (uint16_t)((i * 977 + j * 131 + i * j * 7) % 65536);
    s[0] = 0;
    s[1] = 65535;
    return s;
}

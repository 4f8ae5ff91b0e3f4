// A Terrain record built in memory for the mesh and ground-texture tests: a grid of
// the given size with heights from a function, the LOD arrays, a tile map and
// per-vertex shading; no files and no GL objects.
#pragma once
#include "util/grow.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

// Owns every array it allocates and frees them in the destructor. Tile pictures and decal pixels
// set by a test stay the test's property and are not freed here.
struct MemTerrain {
    Terrain t;
    explicit MemTerrain(int n = 7, float spacing = 2.0f, std::function<float(int, int)> height = nullptr)
    {
        terrain_reset(&t);
        // There are two grid cells to a tile: n = 7 gives N = 257 vertices and S = 128 tiles per
        // side, with tiles of 4 ft at the default spacing.
        const int N = (1 << (n + 1)) + 1, S = 1 << n;
        t.grid_log2 = n;
        t.grid_size = N;
        t.spacing = spacing;
        t.tile_size = 2 * spacing;
        t.world_size = (float)(N - 1) * spacing;
        t.lod_tolerance = 0.125f;
        t.generation = 1;
        t.lod_pass_level = n;
        t.heights = (float *)calloc((size_t)N * N, sizeof(float));
        float lo = 1e30f, hi = -1e30f;
        for (int j = 0; j < N; j++)
            for (int i = 0; i < N; i++) {
                const float h = height ? height(i, j) : 0.0f;
                t.heights[(size_t)j * N + i] = h;
                lo = h < lo ? h : lo;
                hi = h > hi ? h : hi;
            }
        t.min_height = lo;
        t.max_height = hi;
        // The first index of the level after the last equals the number of nodes in levels 0 to n,
        // for n = 7 that is 21845. The split bits take one bit each, rounded up to 2731 bytes.
        const int64_t nodes = terrain_lod_node_index(n + 1, 0, 0);
        t.lod_distance = (float *)calloc((size_t)nodes, sizeof(float));
        t.lod_distance_next = (float *)calloc((size_t)nodes, sizeof(float));
        t.split_bits = (uint8_t *)calloc((size_t)(nodes + 7) / 8, 1);
        t.tilemap = (uint8_t *)calloc((size_t)S * S, 1);
        t.shading = (uint8_t *)malloc((size_t)N * N * 3);
        // 128 is the neutral shade, which leaves composed colours unchanged.
        memset(t.shading, 128, (size_t)N * N * 3);
        t.shadows = (uint8_t *)calloc((size_t)N * N, 1);
        t.scratch = (uint8_t *)calloc(TERRAIN_SCRATCH_BYTES, 1);
        // One base texture covers 64 x 64 tiles, so n = 7 has 4. A size below 6 would make the
        // shift count negative, so n must be at least 6.
        const int bases = 1 << (2 * (n - 6));
        t.base_textures = (uint32_t *)calloc((size_t)bases, sizeof(uint32_t));
        // Made-up texture names, distinct per base texture, let the draw tests tell which one a
        // fan was given.
        for (int i = 0; i < bases; i++) t.base_textures[i] = 1000 + i;
        t.base_dirty = (uint8_t *)calloc((size_t)(bases + 7) / 8, 1);
        // Rounds the cell count divided by 448 up: 256 cells need 1, 512 cells need 2.
        t.lowdetail_per_side = ((1 << (n + 1)) + 447) / 448;
        t.lowdetail_dirty = (uint8_t *)calloc(8, 1);
        t.render_method = GROUND_RENDER_SOFTWARE;
        t.stamp_clock = 1;
        grow_init(&t.decals, sizeof(Decal));
        // Lists must be initialised before the first decal is inserted, and the destructor
        // releases the same ones.
        for (GrowArray &c : t.decal_grid.cells) grow_init(&c, sizeof(int32_t));
        for (GrowArray &c : t.decal_grid.scratch) grow_init(&c, sizeof(int32_t));
    }
    ~MemTerrain()
    {
        free(t.heights);
        free(t.lod_distance);
        free(t.lod_distance_next);
        free(t.split_bits);
        free(t.tilemap);
        free(t.shading);
        free(t.shadows);
        free(t.scratch);
        free(t.base_textures);
        free(t.base_dirty);
        free(t.lowdetail_dirty);
        grow_free(&t.decals);
        for (GrowArray &c : t.decal_grid.cells) grow_free(&c);
        for (GrowArray &c : t.decal_grid.scratch) grow_free(&c);
    }
    // A copy would hold the same pointers, and both destructors would free them.
    MemTerrain(const MemTerrain &) = delete;
    MemTerrain &operator=(const MemTerrain &) = delete;
};

// Rough hills with a ridge: every level has height error somewhere.
inline float rough_height(int i, int j)
{
    // The small waves repeat about every 7 columns, the large ones about every 57. The ridge lifts
    // columns 101 to 109 by 8, rising within a single cell.
    return 20.0f * sinf(i * 0.11f) * cosf(j * 0.07f) + 3.0f * sinf(i * 0.9f + j * 1.3f) +
           (i > 100 && i < 110 ? 8.0f : 0.0f);
}

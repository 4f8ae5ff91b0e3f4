// CPU cost per frame of the terrain mesh (split marking and the back-to-front fan
// list) and of composing one window ground texture in software, on a generated
// 513 x 513 track with rough hills, a tile picture, shading and a few decals.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/image.h"
#include "shell/grow.h"
#include "shell/settings.h"
#include "terrain/ground_tex.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"

namespace {

struct BenchTerrain {
    Terrain t;
    std::vector<uint8_t> tile, decal;
    BenchTerrain()
    {
        terrain_reset(&t);
        const int n = 8, N = 513, S = 256;
        t.grid_log2 = n, t.grid_size = N, t.spacing = 2, t.tile_size = 4, t.world_size = 1024;
        t.lod_tolerance = 0.125f, t.generation = 1, t.lod_pass_level = n;
        t.heights = (float *)malloc(sizeof(float) * N * N);
        for (int j = 0; j < N; j++)
            for (int i = 0; i < N; i++)
                t.heights[j * N + i] = 20 * sinf(i * 0.05f) * cosf(j * 0.04f) + 2 * sinf(i * 0.7f + j * 0.9f);
        t.min_height = -22, t.max_height = 22;
        const int64_t nodes = terrain_lod_node_index(n + 1, 0, 0);
        t.lod_distance = (float *)calloc(nodes, 4);
        t.lod_distance_next = (float *)calloc(nodes, 4);
        t.split_bits = (uint8_t *)calloc((nodes + 7) / 8, 1);
        t.tilemap = (uint8_t *)calloc(S * S, 1);
        t.shading = (uint8_t *)malloc(N * N * 3);
        for (int k = 0; k < N * N * 3; k++) t.shading[k] = (uint8_t)(100 + k % 57);
        t.scratch = (uint8_t *)malloc(TERRAIN_SCRATCH_BYTES);
        t.base_textures = (uint32_t *)calloc(16, 4);
        t.render_method = GROUND_RENDER_SOFTWARE;
        t.ground_texture_dim = 256;
        tile.resize(img_mip_chain_size(256, 256, 4));
        for (size_t k = 0; k < tile.size(); k++) tile[k] = (uint8_t)(k * 31 + 7);
        t.tile_image[0] = tile.data(), t.tile_image_width[0] = t.tile_image_height[0] = 256;
        decal.resize(img_mip_chain_size(64, 64, 4));
        for (size_t k = 0; k < decal.size(); k++) decal[k] = (uint8_t)(k * 13);
        grow_init(&t.decals, sizeof(Decal));
        for (GrowArray &c : t.decal_grid.cells) grow_init(&c, sizeof(int32_t));
        for (GrowArray &c : t.decal_grid.scratch) grow_init(&c, sizeof(int32_t));
        for (int i = 0; i < 6; i++) {
            Decal d = {};
            d.pixels = decal.data(), d.width = d.height = 64;
            d.x = 500 + 3 * i, d.z = 500 + 2 * i, d.angle = 0.3f * i, d.size = 6, d.aspect = 1.5f;
            d.sin_angle = sinf(d.angle), d.cos_angle = cosf(d.angle);
            grow_append(&t.decals, &d);
            decal_grid_insert(&t, i);
        }
        terrain_lod_update(&t, 2147483647);
        t.cam_pos[0] = 500, t.cam_pos[1] = 40, t.cam_pos[2] = 480;
        t.cam_dir[0] = 0.3f, t.cam_dir[1] = -0.2f, t.cam_dir[2] = 0.93f;
    }
};

BenchTerrain &bench_terrain()
{
    static BenchTerrain b;
    return b;
}

void count_fan(void *ctx, const Terrain *, const LodFan *f) { *static_cast<int64_t *>(ctx) += f->count; }

void BM_MeshSplitAndDrawList(benchmark::State &state)
{
    Terrain &t = bench_terrain().t;
    int64_t vertices = 0;
    for (auto _ : state) {
        terrain_lod_mark_splits(&t);
        terrain_lod_walk(&t, count_fan, &vertices);
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["triangles"] = t.triangles_drawn;
}
BENCHMARK(BM_MeshSplitAndDrawList);

void BM_ComposeWindowTextureSoftware(benchmark::State &state)
{
    Terrain &t = bench_terrain().t;
    mmx_present = (int32_t)state.range(0);
    for (auto _ : state) benchmark::DoNotOptimize(ground_compose_software(&t, 124, 120, 4));
    state.SetLabel(state.range(0) ? "SSE2 spans" : "plain spans");
}
BENCHMARK(BM_ComposeWindowTextureSoftware)->Arg(0)->Arg(1);

void BM_LodSlice(benchmark::State &state)
{
    Terrain &t = bench_terrain().t;
    for (auto _ : state) {
        if (terrain_lod_update(&t, 1000)) t.generation++;
    }
}
BENCHMARK(BM_LodSlice);

}  // namespace

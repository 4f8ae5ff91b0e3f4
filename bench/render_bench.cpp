// CPU cost per frame of the terrain mesh (split marking and the back-to-front fan
// list) and of composing one window ground texture in software, on a generated
// 513 x 513 track with rough hills, a tile picture, shading and a few decals; then
// the same on the default track "stonebrook" as the track loader loads it from the
// data the build generated, and (when an X display is there, e.g. under xvfb-run)
// whole world frames of it at 1280 x 720 through the GL driver.
// The data-layer folders (SK_HOME, XDG_DATA_HOME, TAVI_LOGFILE) point into a
// temporary folder that holds links to the build's archives.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "race/race_track.h"
#include "bench_data.h"
#include "data/image.h"
#include "data/model.h"
#include "data/tex.h"
#include "data/vfs.h"
#include "platform/glcaps.h"
#include "platform/gpu.h"
#include "platform/tavi_log.h"
#include "platform/tavi_window.h"
#include "render/camera.h"
#include "render/render.h"
#include "util/grow.h"
#include "settings/settings.h"
#include "terrain/ground.h"
#include "terrain/ground_tex.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "render/ground_gl.h"
#include "render/model_gl.h"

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

// ---- The default track --------------------------------------------------------------------

// A data folder linking the build's archives, and the track loaded from it, once.
// With gl, a window opens first and the track's textures go to the card.
struct Stonebrook {
    std::string root;
    TaviWindow *window = nullptr;
    bool loaded = false;
    explicit Stonebrook(bool gl)
    {
        root = bench_game_data_folder("skarvo-bench");
        if (root.empty()) return;
        if (gl) {
            const char *d = getenv("DISPLAY");
            if (!d || !*d) return;
            window = tavi_gl_window_open("Skarvo bench", 1280, 720, 24, 0, 16, 0, 0);
            if (!window) return;
            gpu = &gpu_gl_driver;
            glcaps_detect();
            gl_caps.has_fragment_shader = 0;
            glEnable(GL_CULL_FACE);
        } else {
            gpu = &gpu_null_driver;
        }
        ground_tex_install_hooks();
        ground_gl_install_hooks();
        model_gl_install_hooks();
        setting_render_texture.index = 0;
        run_options.ground_texture_size = 128;
        terrain_first_window_level = 0;
        setting_model_detail.value = 20;
        tex_generation = model_generation = 1;
        track_dir = "stonebrook";
        loaded = race_track_load() == 1;
    }
    ~Stonebrook()
    {
        if (loaded) race_track_free();
        if (window) tavi_gl_window_close(window);
        gpu = &gpu_null_driver;
        if (!root.empty()) std::filesystem::remove_all(root);
    }
};

// From 6 ft over the middle of the track, looking across it.
void stonebrook_camera(float eye[3], float rot[9])
{
    const float m = terrain->world_size / 2;
    eye[0] = m, eye[2] = m;
    eye[1] = terrain_height_at(terrain, m, m) + 6;
    cam_matrix_from_pitch_yaw(rot, -0.1f, 0.7f);
    const float v[3] = { -rot[2], -rot[5], -rot[8] };
    memcpy(terrain->cam_pos, eye, sizeof terrain->cam_pos);
    memcpy(terrain->cam_dir, v, sizeof terrain->cam_dir);
}

void BM_StonebrookMeshSplitAndDrawList(benchmark::State &state)
{
    Stonebrook track(false);
    if (!track.loaded) {
        state.SkipWithError("stonebrook did not load");
        return;
    }
    float eye[3], rot[9];
    stonebrook_camera(eye, rot);
    int64_t vertices = 0;
    for (auto _ : state) {
        terrain_lod_mark_splits(terrain);
        terrain_lod_walk(terrain, count_fan, &vertices);
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["triangles"] = terrain->triangles_drawn;
}
BENCHMARK(BM_StonebrookMeshSplitAndDrawList);

// One window texture of level 2 (4 x 4 tiles) at the camera, from the track's tile
// pictures and shading; the null driver takes the upload.
void BM_StonebrookComposeWindowTexture(benchmark::State &state)
{
    Stonebrook track(false);
    if (!track.loaded) {
        state.SkipWithError("stonebrook did not load");
        return;
    }
    mmx_present = (int32_t)state.range(0);
    const int32_t size = (int32_t)state.range(1);
    const int32_t x0 = (int32_t)(terrain->world_size / 2 / terrain->tile_size) / size * size;
    for (auto _ : state) benchmark::DoNotOptimize(ground_compose_software(terrain, x0, x0, size));
    state.SetLabel(std::string(state.range(0) ? "SSE2 spans" : "plain spans") + ", " + std::to_string(size) +
                   " tiles");
}
BENCHMARK(BM_StonebrookComposeWindowTexture)->Args({ 0, 4 })->Args({ 1, 4 })->Args({ 1, 64 });

// Whole world frames of stonebrook (sky, terrain, statues, billboards) at 1280 x 720,
// fixed function, after the ground textures have settled; glFinish in every frame.
void BM_StonebrookWorldFrame(benchmark::State &state)
{
    Stonebrook track(true);
    if (!track.window) {
        state.SkipWithError("no X display (run under xvfb-run -a)");
        return;
    }
    if (!track.loaded) {
        state.SkipWithError("stonebrook did not load");
        return;
    }
    float eye[3], rot[9];
    stonebrook_camera(eye, rot);
    render_width = 1280, render_height = 720;
    for (int k = 0; k < 120; k++) render_world(eye, rot, 110, -1);
    glFinish();
    for (auto _ : state) {
        render_world(eye, rot, 110, -1);
        glFinish();
    }
    state.counters["ground_polys"] = render_stats.ground_polygons;
    state.counters["model_polys"] = render_stats.model_polygons;
    state.counters["billboards"] = render_stats.billboards;
    state.counters["tex_changes"] = render_stats.texture_changes;
}
BENCHMARK(BM_StonebrookWorldFrame)->Unit(benchmark::kMillisecond);

}  // namespace

// The world frame of the default track "stonebrook" at 1280 x 720 (fixed function,
// glFinish in every frame) from the chase camera behind the grid, with 0, 1, 10 and 40
// of the robots standing on the start gates drawn: what drawing bikes and riders adds
// to the frame. Race start puts the 40 on the track's 40 start gates, a line of one
// rider every 3.5 ft across the track, as at the start of a race; the camera is slot
// 0's, at the end of the line, pulled back to 30 ft and up 12 ft so that the line runs
// away from it across the view: the near riders are 30 ft off, and about half the
// line lies beyond the view's right edge, as it does for a rider on an outer gate.
// All 40 are on the grid in every run; the ones not counted are taken out of their
// slots while the frames are drawn. Needs an X display (xvfb-run -a).
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "race/race_track.h"
#include "bench_data.h"
#include "data/model.h"
#include "data/tex.h"
#include "data/vfs.h"
#include "physics/bike.h"
#include "platform/glcaps.h"
#include "platform/gpu.h"
#include "platform/tavi_log.h"
#include "platform/tavi_window.h"
#include "race/race.h"
#include "harness/race_harness.h"
#include "render/bike_look.h"
#include "render/render.h"
#include "settings/settings.h"
#include "shell/views.h"
#include "terrain/ground_tex.h"
#include "terrain/track.h"
#include "render/ground_gl.h"
#include "render/model_gl.h"

namespace {

enum { GRID_RIDERS = 40 };

struct Grid {
    std::string root;
    TaviWindow *window = nullptr;
    bool ready = false;
    Grid()
    {
        const char *d = getenv("DISPLAY");
        if (!d || !*d) return;
        root = bench_game_data_folder("skarvo-riders-bench");
        if (root.empty()) return;
        window = tavi_gl_window_open("Skarvo bench", 1280, 720, 24, 0, 16, 0, 0);
        if (!window) return;
        gpu = &gpu_gl_driver;
        glcaps_detect();
        gl_caps.has_fragment_shader = 0;
        glEnable(GL_CULL_FACE);
        ground_tex_install_hooks();
        ground_gl_install_hooks();
        model_gl_install_hooks();
        bike_look_install_hooks();
        setting_render_texture.index = 0;
        setting_lens_flare.index = 0;
        run_options.ground_texture_size = 128;
        terrain_first_window_level = 0;
        setting_model_detail.value = 20;
        render_width = 1280, render_height = 720;
        view_init();
        race_harness_world_create();
        race_harness_install_track("stonebrook", "Stonebrook");
        LineupKind lineup[MAX_RIDERS] = {};
        for (int s = 0; s < GRID_RIDERS; s++) lineup[s] = LINEUP_ROBOT;
        race.tick = 0;
        race_start(lineup, 0, 0, 0, 1000, SKILL_NOVICE);
        int n = 0;
        for (int s = 0; s < GRID_RIDERS; s++) n += race.bikes[s] != nullptr;
        ready = n == GRID_RIDERS;
    }
    ~Grid()
    {
        if (window) {
            race_shutdown();
            if (track_dir) race_track_free();
            track_dir = nullptr;
            race_harness_world_destroy();
            tavi_gl_window_close(window);
        }
        gpu = &gpu_null_driver;
        if (!root.empty()) std::filesystem::remove_all(root);
    }
};

Grid &grid()
{
    static Grid g;
    return g;
}

void BM_WorldFrameWithRiders(benchmark::State &state)
{
    Grid &g = grid();
    if (!g.window) {
        state.SkipWithError("no X display (run under xvfb-run -a)");
        return;
    }
    if (!g.ready) {
        state.SkipWithError("the grid did not fill");
        return;
    }
    const int n = (int)state.range(0);
    // Behind the grid: the chase camera of the first rider, pulled back and up.
    chase_camera.yaw_offset = 0;
    chase_camera.distance = 30;
    chase_camera.height = 12;
    const dReal *R = dBodyGetRotation(race.bikes[0]->bodies[BIKE_FRAME]);
    chase_camera.yaw_offset = (float)atan2(R[2], R[10]);
    float eye[3], rot[9];
    view_chase_pose(race.bikes[0], 0, eye, rot);
    Bike *saved[GRID_RIDERS];
    for (int s = 0; s < GRID_RIDERS; s++) {
        saved[s] = race.bikes[s];
        if (s >= n) race.bikes[s] = nullptr;
    }
    for (int k = 0; k < 120; k++) render_world(eye, rot, 110, -1);
    glFinish();
    for (auto _ : state) {
        render_world(eye, rot, 110, -1);
        glFinish();
    }
    state.counters["model_polys"] = render_stats.model_polygons;
    for (int s = 0; s < GRID_RIDERS; s++) race.bikes[s] = saved[s];
}
BENCHMARK(BM_WorldFrameWithRiders)->Arg(0)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace

// Speed of one application of each height brush (per application) on a 513 x 513
// ground, with the widest Radius at Zoom 0 and full Strength: the Smooth disc of 32
// vertices is where its running row sum matters.
#include "editor/edit_brush.h"
#include "editor/edit_state.h"
#include "terrain/terrain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace {

struct BenchGround {
    Terrain t;
    BenchGround()
    {
        terrain_reset(&t);
        t.grid_log2 = 8;
        t.grid_size = 513;
        t.spacing = 2;
        t.world_size = 1024;
        t.heights = (float *)malloc(sizeof(float) * 513 * 513);
        t.shading = (uint8_t *)malloc(513 * 513 * 3);
        for (int j = 0; j < 513; j++)
            for (int i = 0; i < 513; i++)
                t.heights[j * 513 + i] = 20 * sinf(i * 0.05f) * cosf(j * 0.03f) + 3 * sinf(i * 0.7f + j);
        edit_init(&t);
    }
};

BenchGround &ground()
{
    static BenchGround g;
    return g;
}

void brush(benchmark::State &state)
{
    ground();
    EditBrush b = {};
    b.radius = 128;  // 256 ft on a 512 px window: about 51000 vertices
    b.focus = 0.5f;
    b.strength = 5;
    b.window_height = 512;
    b.x = 512;
    b.z = 512;
    editor.smudge_x = b.x + 4;  // Smudge moves every time
    for (auto _ : state) {
        edit_brush_apply((int32_t)state.range(0), &b);
        editor.smudge_x = b.x + 4;
        edit_undo_commit();
    }
}

}  // namespace

BENCHMARK(brush)
    ->Arg(EDIT_MODE_RAISE)
    ->Arg(EDIT_MODE_SMOOTH)
    ->Arg(EDIT_MODE_SMUDGE)
    ->Unit(benchmark::kMillisecond);

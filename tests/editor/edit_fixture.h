// Helpers of the editor tests: the editor started on a terrain built in memory (no
// track folder), brushes as the panel would fill them, and whole strokes as a player
// makes them (press, held steps, release).
#pragma once
#include "editor/edit_brush.h"
#include "editor/edit_gradient.h"
#include "editor/edit_state.h"
#include "terrain/lod_fixture.h"
#include "terrain/track.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

// A window 512 pixels high at Zoom 0: one pixel is one world unit.
inline EditBrush brush(float x, float z, float radius = 16, float focus = 0.5f, float strength = 3)
{
    EditBrush b = {};
    b.radius = radius;
    b.focus = focus;
    b.strength = strength;
    b.zoom = 0;
    b.submode = EDIT_SUBMODE_ASSIGN;
    b.window_height = 512;
    b.x = x;
    b.z = z;
    return b;
}
// One stroke held still for `steps` editor steps.
inline void stroke(int32_t mode, const EditBrush &b, int steps)
{
    edit_set_mode(mode);
    edit_brush_press(&b);
    for (int s = 0; s < steps; s++) edit_brush_held_step(&b);
    edit_brush_release();
}

class EditEnv : public ::testing::Test {
protected:
    std::unique_ptr<MemTerrain> mem;
    Terrain *t = nullptr;
    int N = 0;

    // n = 7: 257 x 257 vertices at spacing 2, a world of 512 ft.
    void start(std::function<float(int, int)> height = nullptr, float spacing = 2.0f)
    {
        track_dir = nullptr;
        mem = std::make_unique<MemTerrain>(7, spacing, height);
        t = &mem->t;
        N = t->grid_size;
        edit_init(t);
    }
    void TearDown() override { edit_free(); }

    float &h(int i, int j) { return t->heights[(size_t)j * N + i]; }

    void base_clear() { t->base_dirty[0] = 0; }
    std::vector<float> heights() const { return std::vector<float>(t->heights, t->heights + (size_t)N * N); }
    std::vector<uint8_t> shading() const
    {
        return std::vector<uint8_t>(t->shading, t->shading + (size_t)N * N * 3);
    }
};

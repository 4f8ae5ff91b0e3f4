// The height brushes on generated terrains: heights against values worked out by hand
// from the falloff 2t^3 - 3t^2 + 1, the Smooth disc, the Smudge samples and the coarse
// LOD triangles of Snap; the cadence per step; the edges and the lock.
#include "edit_fixture.h"

#include <cmath>

namespace {

// Flat ground, the brush on vertex (64, 64) = world (128, 128).
constexpr float CX = 128, CZ = 128;

}  // namespace

TEST_F(EditEnv, RaiseHeldStillForTenSecondsRaisesTheCentreByExactlyA)
{
    start();
    const int gen = t->generation;
    stroke(EDIT_MODE_RAISE, brush(CX, CZ), 1280);  // 10 s, 40 applications
    EXPECT_EQ(h(64, 64), 8.0f);                    // a = 2^3, not 40 a
    EXPECT_EQ(t->generation, gen + 40);            // each application marks the mesh
    EXPECT_EQ(t->modified, 1);
    EXPECT_EQ(t->max_height, 8.0f);
    EXPECT_EQ(editor.undo_filled, 2);  // the release committed the stroke

    // Moving spreads the stroke, and never takes back its own larger effect.
    start();
    EditBrush b = brush(CX, CZ, 16, 0.0f);
    edit_set_mode(EDIT_MODE_RAISE);
    edit_brush_press(&b);
    edit_brush_held_step(&b);
    EXPECT_EQ(h(68, 64), 4.0f);
    b.x = CX + 8;
    for (int s = 0; s < 32; s++) edit_brush_held_step(&b);
    edit_brush_release();
    EXPECT_EQ(h(64, 64), 8.0f);  // 4 from the new centre: kept at 8
    EXPECT_EQ(h(68, 64), 8.0f);
    EXPECT_EQ(h(74, 64), 1.25f);
}

TEST_F(EditEnv, CadenceIsOneApplicationEvery32StepsAndSnapEvery16)
{
    start();
    struct Row {
        int32_t mode;
        int steps;
        int applications;
    } rows[] = {
        { EDIT_MODE_RAISE, 1, 1 },   { EDIT_MODE_RAISE, 32, 1 }, { EDIT_MODE_RAISE, 33, 2 },
        { EDIT_MODE_SMOOTH, 64, 2 }, { EDIT_MODE_SNAP, 16, 1 },  { EDIT_MODE_SNAP, 17, 2 },
        { EDIT_MODE_SNAP, 128, 8 },
    };
    for (const Row &r : rows) {
        const int gen = t->generation;
        stroke(r.mode, brush(CX, CZ), r.steps);
        EXPECT_EQ(t->generation - gen, r.applications) << r.mode << " " << r.steps;
    }
}

TEST_F(EditEnv, FalloffFocusAndZoomAlongARow)
{
    // Heights at 0, 4, 8, 12 and 16 ft from the centre after one application of a = 8;
    // R_out = 16 ft (Radius 16 px on a 512 px window of a 512 ft world) / 2^Zoom.
    // f(t): t = 0.25 -> 0.84375, 0.5 -> 0.5, 0.75 -> 0.15625.
    struct Row {
        int32_t mode;
        float focus, zoom;
        float want[5];
    } rows[] = {
        { EDIT_MODE_RAISE, 1.0f, 0, { 8, 8, 8, 8, 0 } },          // the whole disc fully
        { EDIT_MODE_RAISE, 0.0f, 0, { 8, 6.75f, 4, 1.25f, 0 } },  // falloff over the radius
        { EDIT_MODE_RAISE, 0.5f, 0, { 8, 8, 8, 4, 0 } },
        { EDIT_MODE_RAISE, 0.0f, 1, { 8, 4, 0, 0, 0 } },  // Zoom + 1: half the radius
        { EDIT_MODE_LOWER, 0.0f, 0, { -8, -6.75f, -4, -1.25f, 0 } },
    };
    for (const Row &r : rows) {
        start();
        EditBrush b = brush(CX, CZ, 16, r.focus);
        b.zoom = r.zoom;
        stroke(r.mode, b, 1);
        for (int k = 0; k < 5; k++) {
            EXPECT_EQ(h(64 + 2 * k, 64), r.want[k])
                << "focus " << r.focus << " zoom " << r.zoom << " k " << k;
            EXPECT_EQ(h(64, 64 - 2 * k), r.want[k]);  // round, so the same along z
        }
        edit_free();
    }
}

TEST_F(EditEnv, SmoothKeepsATiltedPlaneAndRaiseOnlyKeepsPeaks)
{
    start([](int i, int j) { return 0.5f * i + 0.25f * j; });
    const std::vector<float> plane = heights();
    stroke(EDIT_MODE_SMOOTH, brush(CX, CZ, 32, 1.0f, 3), 1);  // disc radius 8 vertices
    EXPECT_EQ(heights(), plane);
    edit_free();

    // A disc of r = 2 (Strength 1) holds 11 samples: rows -1, 0, +1 of half-widths 1, 2, 1.
    // One peak of 11 gives mean 1 to every vertex whose disc holds it.
    auto peak = [](int i, int j) { return i == 64 && j == 64 ? 11.0f : 0.0f; };
    start(peak);
    stroke(EDIT_MODE_SMOOTH, brush(CX, CZ, 32, 1.0f, 1), 1);
    const int ring[][2] = { { 64, 64 }, { 62, 64 }, { 63, 64 }, { 65, 64 }, { 66, 64 }, { 63, 63 },
                            { 64, 63 }, { 65, 63 }, { 63, 65 }, { 64, 65 }, { 65, 65 } };
    for (auto &v : ring) EXPECT_EQ(h(v[0], v[1]), 1.0f) << v[0] << "," << v[1];
    EXPECT_EQ(h(67, 64), 0.0f);
    EXPECT_EQ(h(62, 63), 0.0f);
    edit_free();

    // Raise Only: the peak stays, a pit beside it is filled part of the way.
    start([](int i, int j) { return i == 64 && j == 64 ? 11.0f : i == 70 && j == 64 ? -11.0f : 0.0f; });
    EditBrush b = brush(CX + 6, CZ, 32, 1.0f, 1);
    b.submode = EDIT_SUBMODE_RAISE_ONLY;
    stroke(EDIT_MODE_SMOOTH, b, 1);
    EXPECT_EQ(h(64, 64), 11.0f);
    EXPECT_EQ(h(70, 64), -1.0f);  // (-11 + 0 x 10) / 11
    EXPECT_EQ(h(66, 64), 1.0f);   // its disc holds the peak only
    EXPECT_EQ(h(68, 64), 0.0f);   // -11 / 11 would lower it: kept
}

TEST_F(EditEnv, SmudgeWaitsForOneUnitOfMovement)
{
    start([](int i, int) { return (float)i; });  // h = x / 2
    EditBrush b = brush(CX, CZ, 16, 1.0f, 0);    // a = 1: samples at 0 and 1 ft
    edit_set_mode(EDIT_MODE_SMUDGE);
    edit_brush_press(&b);
    const int gen = t->generation;
    edit_brush_held_step(&b);  // not moved: nothing at all
    b.x = CX - 0.5f;
    for (int s = 0; s < 32; s++) edit_brush_held_step(&b);
    EXPECT_EQ(t->generation, gen);
    EXPECT_EQ(h(64, 64), 64.0f);
    b.x = CX - 1.0f;  // one unit: the anchor trails at +x
    for (int s = 0; s < 32; s++) edit_brush_held_step(&b);
    EXPECT_EQ(t->generation, gen + 1);
    EXPECT_EQ(editor.smudge_x, CX);
    // Mean of h(x) and h(x + 1): the ground is pulled from behind the cursor.
    EXPECT_EQ(h(64, 64), 64.25f);
    EXPECT_EQ(h(60, 64), 60.25f);
}

TEST_F(EditEnv, SnapPutsTheBlockOntoTheCoarseTriangles)
{
    // Strength -5 on spacing 2: l = 0, a 2 x 2 block that keeps its own heights.
    start(rough_height);
    const std::vector<float> rough = heights();
    const int gen = t->generation;
    stroke(EDIT_MODE_SNAP, brush(129, 131, 16, 0.5f, -5), 1);
    EXPECT_EQ(heights(), rough);
    EXPECT_EQ(t->generation, gen + 1);
    edit_free();

    // Strength 3 (a = 8): l = 2, cells of 4 steps. The block 64..68 x 64..68 lies in a
    // cell of even parity split along (64, 64)-(68, 68); corners 0, 8, 4 and 20, the
    // inside full of junk that Snap replaces.
    start([](int i, int j) {
        if (i == 64 && j == 64) return 0.0f;
        if (i == 68 && j == 64) return 8.0f;
        if (i == 64 && j == 68) return 4.0f;
        if (i == 68 && j == 68) return 20.0f;
        return 100.0f;
    });
    stroke(EDIT_MODE_SNAP, brush(130, 134, 16, 0.5f, 3), 1);
    struct Row {
        int i, j;
        float want;
    } rows[] = {
        { 64, 64, 0 }, { 68, 64, 8 },  { 64, 68, 4 }, { 68, 68, 20 }, { 66, 64, 4 },
        { 64, 66, 2 }, { 66, 66, 10 }, { 67, 65, 9 }, { 65, 67, 7 },  { 68, 66, 14 },
    };
    for (const Row &r : rows) EXPECT_EQ(h(r.i, r.j), r.want) << r.i << "," << r.j;
    EXPECT_EQ(h(69, 66), 100.0f);  // outside the block
    EXPECT_EQ(h(66, 63), 100.0f);
}

TEST_F(EditEnv, EdgesClampTheRangeAndTheLockWritesNothing)
{
    start();
    stroke(EDIT_MODE_RAISE, brush(0, 0, 16, 1.0f), 1);  // a quarter disc in the corner
    EXPECT_EQ(h(0, 0), 8.0f);
    EXPECT_EQ(h(7, 0), 8.0f);
    EXPECT_EQ(h(8, 0), 0.0f);
    stroke(EDIT_MODE_RAISE, brush(512, 512, 16, 1.0f), 1);
    EXPECT_EQ(h(N - 1, N - 1), 8.0f);
    // A brush wholly outside the ground reaches no vertex, not even the clamped edge.
    const std::vector<float> before = heights();
    stroke(EDIT_MODE_RAISE, brush(-100, 200, 16, 1.0f), 1);
    EXPECT_EQ(heights(), before);
    edit_free();

    start(rough_height);
    const std::vector<float> rough = heights();
    t->locked = 1;
    const int gen = t->generation;
    stroke(EDIT_MODE_RAISE, brush(CX, CZ), 1);
    EXPECT_EQ(heights(), rough);
    EXPECT_EQ(t->modified, 0);
    EXPECT_EQ(t->generation, gen + 1);
    EXPECT_STREQ(editor.status, "OK");  // the release committed
    edit_set_mode(EDIT_MODE_RAISE);
    EditBrush b = brush(CX, CZ);
    edit_brush_press(&b);
    edit_brush_held_step(&b);
    EXPECT_STREQ(editor.status, "Update needed!");
    EXPECT_EQ(editor.dirty, 1);
}

TEST_F(EditEnv, GradientPaintApproachesTheProfileByStrength)
{
    // Profile 0 -> 10 ft over 50 ft from the view centre (256, 256) along +x.
    struct Row {
        float strength;
        float want[4];
    } rows[] = {
        { 0, { 1, 1, 1, 1 } },
        { -1, { 0.5f, 1, 1, 1 } },
        { -2, { 0.25f, 0.5f, 0.75f, 1 } },
    };
    for (const Row &r : rows) {
        start();
        edit_gradient_new();
        grow_item<GradientPoint>(&edit_selected_gradient()->points, 1)->height = 10;
        const EditBrush b = brush(280, 256, 16, 1.0f, r.strength);
        edit_set_mode(EDIT_MODE_GRADIENT_LINEAR_PAINT);
        for (int k = 0; k < 4; k++) {
            stroke(EDIT_MODE_GRADIENT_LINEAR_PAINT, b, 1);
            // Vertex x = 270 ft: target (270 - 256) / 50 x 10 = 2.8.
            EXPECT_FLOAT_EQ(h(135, 128), 2.8f * r.want[k]) << r.strength << " " << k;
            EXPECT_FLOAT_EQ(h(140, 128), 4.8f * r.want[k]);
        }
        // Releases in the paint tools never committed: all strokes measured from the
        // heights of the start.
        EXPECT_EQ(editor.undo_filled, 1);
        EXPECT_EQ(editor.dirty, 1);
        edit_free();
    }

    // Radial Add on a raised plane: offset by the profile at the distance from the start.
    start([](int, int) { return 3.0f; });
    edit_gradient_new();
    grow_item<GradientPoint>(&edit_selected_gradient()->points, 1)->height = 10;
    stroke(EDIT_MODE_GRADIENT_RADIAL_ADD, brush(256, 256, 16, 1.0f, 0), 1);
    EXPECT_FLOAT_EQ(h(128, 123), 3.0f + 2.0f);  // 10 ft from the start, behind it too
    EXPECT_FLOAT_EQ(h(123, 128), 3.0f);         // behind, on the axis line: distance 0
}

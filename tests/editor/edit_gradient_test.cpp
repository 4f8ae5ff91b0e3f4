// Gradients: new, profile evaluation against hand-worked Hermite values, the slopes
// that join curves to lines, linear and radial heights, the Placement and Edit
// handles, Set From Terrain, and the LOD samplers against the terrain's own query.
#include "edit_fixture.h"

#include "terrain/ground.h"

#include <cmath>

namespace {

Gradient *selected() { return edit_selected_gradient(); }
GradientPoint pt(int i) { return *grow_item<GradientPoint>(&selected()->points, i); }
int type(int i) { return *grow_item<uint8_t>(&selected()->types, i); }

// Replaces the selected profile: (distance, height, type) per point.
void set_profile(std::initializer_list<std::array<float, 3>> points)
{
    Gradient *g = selected();
    g->points.count = g->types.count = 0;
    for (auto &p : points) {
        const GradientPoint q = { p[0], p[1] };
        const uint8_t s = (uint8_t)p[2];
        grow_append(&g->points, &q);
        grow_append(&g->types, &s);
    }
}

constexpr float L = EDIT_SEGMENT_LINE, C = EDIT_SEGMENT_CURVE;

}  // namespace

TEST_F(EditEnv, NewGradientIsFiftyUnitsAlongXFromTheViewCentre)
{
    start();
    EXPECT_EQ(edit_profile_height(10), 0.0f);  // none selected
    edit_gradient_new();
    ASSERT_EQ(editor.gradients.count, 1);
    EXPECT_EQ(editor.selected_gradient, 0);
    const Gradient *g = selected();
    EXPECT_EQ(g->start_x, 256.0f);
    EXPECT_EQ(g->start_z, 256.0f);
    EXPECT_EQ(g->end_x, 306.0f);
    EXPECT_EQ(g->end_z, 256.0f);
    ASSERT_EQ(g->points.count, 2);
    EXPECT_EQ(pt(0).distance, 0.0f);
    EXPECT_EQ(pt(1).distance, 50.0f);
    EXPECT_EQ(pt(1).height, 0.0f);
    EXPECT_EQ(type(0), EDIT_SEGMENT_LINE);
    EXPECT_EQ(type(1), EDIT_SEGMENT_LINE);
}

TEST_F(EditEnv, ProfileHeightsSlopesAndTheJoinOfCurveAndLine)
{
    start();
    edit_gradient_new();
    // Line 0-10 (slope 0.5), curve 10-20, line 20-30 (slope 0). The curve takes the
    // slopes of its straight neighbours: m0 = 5, m1 = 0, so h = 5 + 5t - 10t^2 + 5t^3.
    set_profile({ { 0, 0, L }, { 10, 5, C }, { 20, 5, L }, { 30, 5, L } });
    struct Row {
        float x, want;
    } rows[] = {
        { -5, 0 },      { 0, 0 },  { 5, 2.5f }, { 10, 5 }, { 12.5f, 5.703125f },
        { 15, 5.625f }, { 20, 5 }, { 25, 5 },   { 30, 5 },  // exactly the last point: its height
        { 100, 5 },
    };
    for (const Row &r : rows) EXPECT_FLOAT_EQ(edit_profile_height(r.x), r.want) << r.x;
    const float slopes[] = { 0.5f, 0.5f, 0, 0 };
    for (int i = 0; i < 4; i++) EXPECT_EQ(edit_profile_slope(i), slopes[i]) << i;
    EXPECT_DOUBLE_EQ(edit_profile_eval(1, 0.5), 5.625);
    EXPECT_DOUBLE_EQ(edit_profile_eval(3, 0.5), 5.0);  // past the last segment

    // C1 at both joins: the one-sided slopes meet.
    const float e = 1.0f / 64;
    EXPECT_NEAR((edit_profile_height(10 + e) - edit_profile_height(10)) / e, 0.5f, 0.02f);
    EXPECT_NEAR((edit_profile_height(20) - edit_profile_height(20 - e)) / e, 0.0f, 0.02f);

    // Curves on both sides average the chords; fewer than two points have no slope.
    set_profile({ { 0, 0, C }, { 10, 10, C }, { 20, 0, C } });
    EXPECT_EQ(edit_profile_slope(1), 0.0f);
    EXPECT_EQ(edit_profile_slope(0), 1.0f);
    set_profile({ { 0, 4, C } });
    EXPECT_EQ(edit_profile_slope(0), 0.0f);
    EXPECT_EQ(edit_profile_height(7), 4.0f);
    set_profile({ { 5, 1, C }, { 5, 2, C } });  // points sharing a distance
    EXPECT_EQ(edit_profile_slope(0), 0.0f);
    EXPECT_TRUE(std::isfinite(edit_profile_eval(0, 0.5)));
}

TEST_F(EditEnv, LinearAndRadialHeights)
{
    start();
    edit_gradient_new();
    Gradient *g = selected();
    // Axis from (100, 100) along (0.6, 0.8), 50 long; profile 0 -> 10.
    g->start_x = 100, g->start_z = 100, g->end_x = 130, g->end_z = 140;
    set_profile({ { 0, 0, L }, { 50, 10, L } });
    const float ux = 0.6f, uz = 0.8f, nx = -0.8f, nz = 0.6f;
    EXPECT_NEAR(edit_gradient_linear_height(100 + ux * 25 + nx * 7, 100 + uz * 25 + nz * 7), 5.0f, 1e-4f);
    EXPECT_EQ(edit_gradient_linear_height(100 - ux * 9, 100 - uz * 9), 0.0f);     // before the start
    EXPECT_EQ(edit_gradient_linear_height(100 + ux * 80, 100 + uz * 80), 10.0f);  // beyond the end
    EXPECT_NEAR(edit_gradient_radial_height(100 + nx * 30, 100 + nz * 30), 6.0f, 1e-4f);

    // Behind the start only the distance from the axis line counts: a ridge.
    for (float back : { 1.0f, 5.0f, 20.0f, 200.0f })
        for (float side : { 0.0f, 10.0f, -25.0f })
            EXPECT_NEAR(edit_gradient_radial_height(100 - ux * back + nx * side, 100 - uz * back + nz * side),
                        std::fabs(side) / 5, 1e-3f)
                << back << " " << side;
}

TEST_F(EditEnv, PlacementHandlesResizeFreshAndTurnShapedGradients)
{
    start();
    edit_gradient_new();  // (256, 256) - (306, 256)
    edit_placement_press(306.5f, 256, 2);
    EXPECT_EQ(editor.drag_handle, 2);
    edit_placement_drag(256, 300);
    edit_placement_release();  // still flat: spans the new length
    ASSERT_EQ(selected()->points.count, 2);
    EXPECT_EQ(pt(1).distance, 44.0f);

    grow_item<GradientPoint>(&selected()->points, 1)->height = 3;
    edit_placement_press(256, 300, 2);
    edit_placement_drag(356, 256);  // turns about the start, keeps 44
    edit_placement_release();
    EXPECT_EQ(selected()->end_x, 300.0f);
    EXPECT_EQ(selected()->end_z, 256.0f);
    EXPECT_EQ(pt(1).distance, 44.0f);
    edit_placement_drag(256, 256);  // onto the start: no direction, no NaN
    EXPECT_EQ(selected()->end_x, 300.0f);
    edit_placement_press(256, 256, 2);
    EXPECT_EQ(editor.drag_handle, 1);
    edit_placement_drag(200, 210);  // a shaped gradient moves whole
    EXPECT_EQ(selected()->end_x, 244.0f);
    EXPECT_EQ(selected()->end_z, 210.0f);

    // A press away from the selected one's handles selects the last gradient there.
    edit_gradient_new();
    edit_gradient_new();
    EXPECT_EQ(editor.selected_gradient, 2);
    edit_placement_press(200, 210.5f, 2);
    EXPECT_EQ(editor.drag_handle, 0);
    EXPECT_EQ(editor.selected_gradient, 0);

    // A fresh gradient dragged to no length and copied stays finite.
    edit_gradient_new();
    edit_placement_press(306, 256, 2);
    edit_placement_drag(256, 256);
    edit_placement_release();
    EXPECT_EQ(pt(1).distance, 0.0f);
    EXPECT_EQ(edit_gradient_linear_height(10, 10), 0.0f);
    EXPECT_EQ(edit_gradient_radial_height(10, 10), 0.0f);
    ASSERT_EQ(edit_gradient_copy(), 1);
    EXPECT_EQ(selected()->start_x, 256.0f);
    EXPECT_EQ(selected()->start_z, 246.0f);
    EXPECT_EQ(selected()->points.count, 2);
    editor.selected_gradient = -1;
    EXPECT_EQ(edit_gradient_copy(), 0);
    EXPECT_STREQ(editor.status, "No gradient selected");
}

TEST_F(EditEnv, CopyLiesTenUnitsBesideItsSource)
{
    start();
    edit_gradient_new();
    set_profile({ { 0, 1, C }, { 20, 2, L }, { 50, 3, L } });
    ASSERT_EQ(edit_gradient_copy(), 1);
    EXPECT_EQ(editor.selected_gradient, 1);
    EXPECT_EQ(selected()->start_x, 256.0f);  // (a.z, -a.x) x 10 / |a| = (0, -10)
    EXPECT_EQ(selected()->start_z, 246.0f);
    EXPECT_EQ(selected()->end_x, 306.0f);
    ASSERT_EQ(selected()->points.count, 3);
    EXPECT_EQ(pt(1).height, 2.0f);
    EXPECT_EQ(type(0), EDIT_SEGMENT_CURVE);
}

TEST_F(EditEnv, EditHandlesInsertSnapAndDeletePoints)
{
    start();
    edit_gradient_new();  // graph anchored at S = (256, 256)
    // Between points 0 and 1 a press inserts (P.x - S.x, S.z - P.z) with point 0's type.
    EXPECT_EQ(edit_profile_click(276, 253, 2), EDIT_SEGMENT_LINE);
    ASSERT_EQ(selected()->points.count, 3);
    EXPECT_EQ(editor.selected_point, 1);
    EXPECT_EQ(editor.drag_handle, 1);
    EXPECT_EQ(pt(1).distance, 20.0f);
    EXPECT_EQ(pt(1).height, 3.0f);

    // Granularity 0.25: both coordinates land on multiples of it.
    struct Row {
        float x, z, d, h;
    } rows[] = {
        { 276.3f, 252.1f, 20.25f, 4.0f },
        { 276.1f, 256.2f, 20.0f, -0.25f },
        { 281.9f, 243.33f, 26.0f, 12.75f },
    };
    for (const Row &r : rows) {
        edit_profile_drag(r.x, r.z, 0.25f);
        EXPECT_EQ(pt(1).distance, r.d) << r.x;
        EXPECT_EQ(pt(1).height, r.h) << r.z;
    }
    edit_gradient_set_segment_type(EDIT_SEGMENT_CURVE);
    EXPECT_EQ(type(1), EDIT_SEGMENT_CURVE);

    // Dragged past its neighbour the point is deleted.
    edit_profile_drag(316, 250, 0);
    EXPECT_EQ(selected()->points.count, 2);
    EXPECT_EQ(editor.selected_point, -1);
    EXPECT_EQ(editor.drag_handle, 0);

    // The end points change only their height.
    EXPECT_EQ(edit_profile_click(306.4f, 256, 2), EDIT_SEGMENT_LINE);
    EXPECT_EQ(editor.selected_point, 1);
    edit_profile_drag(400, 250, 0);
    EXPECT_EQ(pt(1).distance, 50.0f);
    EXPECT_EQ(pt(1).height, 6.0f);
    EXPECT_EQ(edit_profile_click(500, 500, 2), -1);  // nothing there
    EXPECT_EQ(editor.drag_handle, 0);
}

TEST_F(EditEnv, SetFromTerrainKeepsTheBreakPoints)
{
    // Flat ground: one line from (0, h) to (L, h); the last point keeps type curve.
    start([](int, int) { return 3.0f; });
    edit_gradient_new();
    selected()->start_x = 100, selected()->start_z = 100, selected()->end_x = 150, selected()->end_z = 100;
    edit_gradient_set_from_terrain();
    ASSERT_EQ(selected()->points.count, 2);
    EXPECT_EQ(pt(0).height, 3.0f);
    EXPECT_EQ(pt(1).distance, 50.0f);
    EXPECT_EQ(pt(1).height, 3.0f);
    EXPECT_EQ(type(0), EDIT_SEGMENT_LINE);
    EXPECT_EQ(type(1), EDIT_SEGMENT_CURVE);
    edit_free();

    // A ramp from x = 120 to 140 ft, 0 to 10 ft: its two break points stay.
    start([](int i, int) { return i <= 60 ? 0.0f : i >= 70 ? 10.0f : (float)(i - 60); });
    edit_gradient_new();
    selected()->start_x = 100, selected()->start_z = 100, selected()->end_x = 160, selected()->end_z = 100;
    edit_gradient_set_from_terrain();
    const float want[][3] = { { 0, 0, L }, { 20, 0, L }, { 40, 10, L }, { 60, 10, C } };
    ASSERT_EQ(selected()->points.count, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(pt(i).distance, want[i][0]) << i;
        EXPECT_EQ(pt(i).height, want[i][1]) << i;
        EXPECT_EQ(type(i), (int)want[i][2]) << i;
    }
    EXPECT_EQ(editor.selected_point, -1);
}

TEST_F(EditEnv, LodSamplersFollowTheCoarseTriangles)
{
    start(rough_height);
    // Full resolution: the terrain's own triangle query.
    for (float x : { 0.0f, 3.3f, 101.7f, 255.1f, 511.9f })
        for (float z : { 0.0f, 1.1f, 77.7f, 300.25f })
            EXPECT_NEAR(edit_lod_height_at(t, 7, x, z), terrain_height_at(t, x, z), 1e-4f) << x << "," << z;
    EXPECT_EQ(edit_lod_height_vertex(t, 7, -5, -5), h(0, 0));
    EXPECT_EQ(edit_lod_height_vertex(t, 7, N + 3, 2), h(N - 1, 2));
    edit_free();

    // Level 5: cells of 4 steps. Cell (68, 64) has odd parity, split (72, 64)-(68, 68).
    start([](int i, int j) {
        if (i == 68 && j == 64) return 8.0f;
        if (i == 72 && j == 64) return 0.0f;
        if (i == 68 && j == 68) return 20.0f;
        if (i == 72 && j == 68) return 4.0f;
        return 100.0f;
    });
    EXPECT_EQ(edit_lod_height_vertex(t, 5, 69, 65), 9.0f);
    EXPECT_EQ(edit_lod_height_vertex(t, 5, 71, 67), 7.0f);
    EXPECT_EQ(edit_lod_height_vertex(t, 5, 70, 66), 10.0f);  // on the diagonal: (0 + 20) / 2
    EXPECT_EQ(edit_lod_height_at(t, 5, 139, 131), 9.5f);
    EXPECT_EQ(edit_lod_height_vertex(t, 5, 68, 64), 8.0f);
    // The samplers read the pre-stroke copy, not heights painted since.
    h(68, 64) = -50;
    EXPECT_EQ(edit_lod_height_vertex(t, 5, 68, 64), 8.0f);
}

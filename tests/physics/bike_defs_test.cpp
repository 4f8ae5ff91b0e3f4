// The 33 bike definitions: order, group values, gearing, torque curves, lookup with
// its fall-back, and the setup page's display conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "physics/bike.h"
#include "util/con.h"

namespace {

// The index is not checked, so callers must stay below BIKE_DEF_COUNT; the slot at BIKE_DEF_COUNT
// itself can be read but holds null.
const BikeDef *row(int i) { return bike_defs[i]; }

// Position in the table matters beyond tidiness: the fall-back lookup picks the first row that
// fits a pattern, so moving a row can change which bike an unknown name becomes.
TEST(BikeDefs, TableOrderClassesAndNullEnd)
{
    // Name and class for each definition, in table order. The loop below runs to BIKE_DEF_COUNT
    // and not to the length of this list, so a new definition needs its pair inserted here at the
    // same position.
    static const char *const rows[][2] = {
        { "tcf450(2011)", "450f" },
        { "vk450f(2011)", "450f" },
        { "smz450(2011)", "450f" },
        { "gy450f(2011)", "450f" },
        { "450pxf(2011)", "450f" },
        { "350pxf(2011)", "450f" },
        { "250px(2012)", "250" },
        { "tc250(2007)", "250" },
        { "vk250(2006)", "250" },
        { "sm250(2008)", "250" },
        { "gy250(2012)", "250" },
        { "tcf250(2009)", "250f" },
        { "vk250f(2009)", "250f" },
        { "smz250(2009)", "250f" },
        { "gy250f(2009)", "250f" },
        { "tcf250(2008)", "250f" },
        { "vk250f(2008)", "250f" },
        { "smz250(2008)", "250f" },
        { "gy250f(2008)", "250f" },
        { "tc125", "125" },
        { "vk125", "125" },
        { "sm125", "125" },
        { "gy125", "125" },
        { "125px", "125" },
        { "tcf250(2007)", "250f" },
        { "vk250f(2007)", "250f" },
        { "smz250(2007)", "250f" },
        { "gy250f(2007)", "250f" },
        { "gy250f_se(2006)", "250f" },
        { "rs50tc", "50" },
        { "rs50vk", "50" },
        { "rs50sm", "50" },
        { "rs50gy", "50" },
    };
    for (int i = 0; i < BIKE_DEF_COUNT; i++) {
        // The fatal form is needed because the next two lines dereference the row; a null slot
        // ends the test here instead of crashing it.
        ASSERT_NE(row(i), nullptr) << i;
        // The STREQ checks compare characters. EXPECT_EQ on two char pointers would compare
        // addresses and could fail for equal text.
        EXPECT_STREQ(row(i)->name, rows[i][0]);
        EXPECT_STREQ(row(i)->bike_class, rows[i][1]) << rows[i][0];
    }
    // The null slot after the last row is the table's end mark. bike_def_resolve gets a table
    // without a count, as with the two-row table in the fall-back test, so it depends on such a
    // mark to stop.
    EXPECT_EQ(bike_defs[BIKE_DEF_COUNT], nullptr);
}

// One bike of each group against the group table.
TEST(BikeDefs, GroupValues)
{
    // Filled by position from the groups table, so the order of these members must match the order
    // of the numbers there. The checks in the loop show which definition field each short name
    // stands for.
    struct G {
        const char *name;
        float frame, fork, fs_min, fs_max, fork_rebound, arm, ss_min, ss_max, shock_rebound, inertia,
            clutch_k, clutch_d, down, up, rider;
    };
    // One sample row per set of values. Class alone does not select a set: gy450f(2011) and
    // 350pxf(2011) are both "450f", yet their engine inertia is 0.0088501 against 0.0068359.
    // Likewise rs50gy shares its shock springs, shift speeds and rider mass with 125px but has its
    // own frame mass, fork springs, inertia and clutch.
    static const G groups[] = {
        { "gy450f(2011)", 4.735f, 0.703125f, 376.303f, 913.878f, 32, 0.5025f, 2486.29f, 5174.16f, 650,
          0.0088501f, 7500, 0.75f, 6000, 10500, 5.46875f },
        { "350pxf(2011)", 4.735f, 0.703125f, 376.303f, 913.878f, 32, 0.5025f, 2486.29f, 5174.16f, 650,
          0.0068359f, 7500, 0.75f, 6000, 10500, 5.46875f },
        { "sm250(2008)", 4.365625f, 0.75375f, 322.545f, 860.120f, 30, 0.589375f, 2083.10f, 4770.98f, 600,
          0.0068359f, 7500, 0.75f, 6000, 9000, 5.46875f },
        { "gy250f_se(2006)", 4.24f, 0.703125f, 335.985f, 873.560f, 30, 0.504375f, 2217.50f, 4905.37f, 600,
          0.0048828f, 7500, 0.75f, 8000, 12500, 4.6875f },
        { "125px", 3.65375f, 0.7396875f, 322.545f, 860.120f, 30, 0.541875f, 1814.32f, 4502.19f, 600,
          0.0048828f, 7500, 0.75f, 9400, 12000, 4.6875f },
        { "rs50gy", 3.34125f, 0.7396875f, 309.106f, 846.681f, 30, 0.541875f, 1814.32f, 4502.19f, 600,
          0.0011936f, 1200, 1.0f, 9400, 12000, 4.6875f },
    };
    for (const G &g : groups) {
        const BikeDef *d = bike_def_find(g.name);
        // Prints the name itself, since the trace that would add it is set up on the next line,
        // after the pointer is known to be usable.
        ASSERT_NE(d, nullptr) << g.name;
        SCOPED_TRACE(g.name);
        // Exact float comparison works here because the same decimal literal always converts to
        // the same float. If a definition's value came from arithmetic instead, it could differ in
        // the last bit and fail.
        EXPECT_EQ(d->frame_mass, g.frame);
        EXPECT_EQ(d->fork_mass, g.fork);
        EXPECT_EQ(d->fork_spring_min, g.fs_min);
        EXPECT_EQ(d->fork_spring_max, g.fs_max);
        EXPECT_EQ(d->fork_rebound_base, g.fork_rebound);
        EXPECT_EQ(d->swingarm_arm_mass, g.arm);
        EXPECT_EQ(d->shock_spring_min, g.ss_min);
        EXPECT_EQ(d->shock_spring_max, g.ss_max);
        EXPECT_EQ(d->shock_rebound_base, g.shock_rebound);
        EXPECT_EQ(d->engine_inertia, g.inertia);
        EXPECT_EQ(d->clutch_stiffness, g.clutch_k);
        EXPECT_EQ(d->clutch_damping, g.clutch_d);
        EXPECT_EQ(d->downshift_rpm, g.down);
        EXPECT_EQ(d->upshift_rpm, g.up);
        EXPECT_EQ(d->rider_mass, g.rider);
    }
}

// The loop pins what each row has in common; the checks after it pin how part file names are
// chosen, which does vary from bike to bike. Giving one bike its own geometry means taking that
// field out of the loop.
TEST(BikeDefs, SharedGeometryAndParts)
{
    for (int i = 0; i < BIKE_DEF_COUNT; i++) {
        const BikeDef *d = row(i);
        SCOPED_TRACE(d->name);
        // Index 2 is the z coordinate. The front and rear values are 6.0 - 1.11 = 4.89 apart.
        EXPECT_EQ(d->front_wheel.axle[2], 1.11f);
        EXPECT_EQ(d->rear_wheel.axle[2], 6.0f);
        EXPECT_EQ(d->front_wheel.rim_mass, 0.40625f);
        EXPECT_EQ(d->rear_wheel.hub_mass, 0.3125f);
        EXPECT_EQ(d->swingarm_travel, 0.55f);
        EXPECT_EQ(d->shoulders[0][0], -0.556f);  // left is -x
        EXPECT_EQ(d->shoulders[1][0], 0.556f);
        // Grips and pegs are sampled at one coordinate on one side each, so a change to their
        // other coordinates is not noticed here.
        EXPECT_EQ(d->grips[0][1], 1.145f);
        EXPECT_EQ(d->pegs[1][2], 0.584f);
        // Compares addresses, not contents: the rows must point at one shared array, so editing a
        // point there changes it for each bike. This is also why checking two of the points
        // through a single bike further down is enough.
        EXPECT_EQ(d->skin_rest_points, row(0)->skin_rest_points);
        EXPECT_STREQ(d->frame_shape, "@generic_frame.shp");
        EXPECT_STREQ(d->rider_plate_model, "@rider_plate.zm");
    }
    // The year in brackets is not part of the file names: tcf450(2011) uses files that start with
    // "@tcf450".
    const BikeDef *tcf = bike_def_find("tcf450(2011)");
    EXPECT_STREQ(tcf->frame_model, "@tcf450_frame.zm");
    EXPECT_STREQ(tcf->bike_texture, "@tcf450.png");
    EXPECT_STREQ(tcf->front_plate_model, "@tcf450_front_plate.zm");
    EXPECT_EQ(tcf->skin_rest_points[4][1], -2.208f);
    EXPECT_EQ(tcf->skin_rest_points[8][0], 0.0f);
    // File names cannot be built from the row name. This bike takes the gy250f frame and differs
    // in its texture, while rs50sm below uses both the swingarm and the texture of sm125.
    const BikeDef *se = bike_def_find("gy250f_se(2006)");
    EXPECT_STREQ(se->frame_model, "@gy250f_frame.zm");
    EXPECT_STREQ(se->bike_texture, "@gy250f_se.png");
    const BikeDef *rs = bike_def_find("rs50sm");
    EXPECT_STREQ(rs->swingarm_model, "@sm125_swingarm.zm");
    EXPECT_STREQ(rs->bike_texture, "@sm125.png");
    EXPECT_STREQ(bike_def_find("tcf250(2007)")->fork_upper_model, "@tcf250_fork_upper.zm");
}

// Gearing of every row, and the peak and the last positive point of every
// full-throttle curve, as the model table gives them.
TEST(BikeDefs, GearingAndTorqueLandmarks)
{
    // Expected landmarks of one bike. A ratio of -1 marks a gear the bike does not have, so
    // five-speed bikes end in -1. The peak and last pairs give a torque and the engine speed in
    // rpm at which it occurs, last being the highest speed with torque still above zero.
    struct R {
        const char *name;
        float primary, front, rear, g[6], peak;
        int peak_rpm;
        float last;
        int last_rpm;
    };
    // The number of gears does not follow from the class: tc125 ends in -1 and so has five, while
    // the other four "125" rows have six. Rows are found by name, so their order is free here.
    static const R rows[] = {
        { "tcf450(2011)",
          2.73913f,
          13,
          48,
          { 1.8f, 1.470588f, 1.235294f, 1.05f, 0.9090909f, -1 },
          34.6f,
          6500,
          20,
          11500 },
        { "vk450f(2011)",
          2.727273f,
          13,
          50,
          { 1.75f, 1.411765f, 1.1875f, 1, 0.875f, -1 },
          35.8f,
          6500,
          17.9f,
          11500 },
        { "smz450(2011)",
          2.625f,
          13,
          50,
          { 1.8f, 1.470588f, 1.235294f, 1.05f, 0.9090909f, -1 },
          36.1f,
          7000,
          18,
          11500 },
        { "gy450f(2011)",
          2.652174f,
          13,
          48,
          { 1.928571f, 1.533333f, 1.277778f, 1.090909f, 0.952381f, -1 },
          33,
          7000,
          21.3f,
          11500 },
        { "450pxf(2011)",
          2.551724f,
          14,
          52,
          { 2.125f, 1.631579f, 1.3f, 1.086957f, 0.9230769f, -1 },
          35.4f,
          7500,
          18.9f,
          12000 },
        { "350pxf(2011)",
          3.041667f,
          14,
          50,
          { 2, 1.625f, 1.333333f, 1.142857f, 0.9545454f, -1 },
          27.7f,
          8000,
          15,
          11500 },
        { "250px(2012)",
          2.769231f,
          13,
          48,
          { 2, 1.6f, 1.333333f, 1.142857f, 0.9545454f, -1 },
          32.58f,
          8000,
          10.11f,
          10000 },
        { "tc250(2007)",
          3,
          13,
          49,
          { 1.8f, 1.470588f, 1.210526f, 1, 0.8695652f, -1 },
          32.8432f,
          7500,
          9.40128f,
          10000 },
        { "vk250(2006)",
          3,
          13,
          51,
          { 1.8f, 1.4375f, 1.176471f, 1, 0.8695652f, -1 },
          32.07f,
          7500,
          14.97f,
          10000 },
        { "sm250(2008)",
          3,
          13,
          50,
          { 1.8f, 1.470588f, 1.210526f, 1, 0.8695652f, -1 },
          31.51f,
          7500,
          16.49f,
          10000 },
        { "gy250(2012)",
          3,
          14,
          50,
          { 1.928571f, 1.533333f, 1.277778f, 1.090909f, 0.952381f, -1 },
          29.9f,
          7500,
          14.23f,
          10000 },
        { "tcf250(2009)",
          3.166667f,
          13,
          51,
          { 2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1 },
          20.39f,
          8500,
          13.97f,
          13500 },
        { "vk250f(2009)",
          3.35f,
          13,
          48,
          { 2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f, -1 },
          19.79f,
          8000,
          13.58f,
          13500 },
        { "smz250(2009)",
          3.210526f,
          13,
          48,
          { 2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, -1 },
          20.24f,
          8500,
          13.23f,
          13500 },
        { "gy250f(2009)",
          3.352941f,
          13,
          48,
          { 2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1 },
          20.07f,
          8500,
          14.44f,
          13500 },
        { "tcf250(2008)",
          3.166667f,
          13,
          51,
          { 2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1 },
          19.1f,
          9500,
          13.9f,
          13000 },
        { "vk250f(2008)",
          3.35f,
          13,
          48,
          { 2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f, -1 },
          19,
          8500,
          13.2f,
          13000 },
        { "smz250(2008)",
          3.210526f,
          13,
          48,
          { 2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, -1 },
          19.3f,
          8500,
          14,
          13000 },
        { "gy250f(2008)",
          3.352941f,
          13,
          48,
          { 2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1 },
          19,
          8500,
          13,
          13000 },
        { "tc125",
          3.15f,
          13,
          52,
          { 2.357143f, 1.866667f, 1.578947f, 1.294118f, 1.133333f, -1 },
          15.97f,
          10000,
          2.101f,
          12500 },
        { "vk125",
          3.2f,
          13,
          51,
          { 2.384615f, 1.857143f, 1.529412f, 1.294118f, 1.125f, 1 },
          16.81f,
          9500,
          5.504f,
          12500 },
        { "sm125",
          3.368421f,
          12,
          50,
          { 2.071429f, 1.6875f, 1.444444f, 1.2f, 1.052632f, 0.95f },
          16.51f,
          10500,
          4.28f,
          13500 },
        { "gy125",
          3.368421f,
          13,
          48,
          { 2.384615f, 1.933333f, 1.588235f, 1.352941f, 1.2f, 1.095238f },
          15.86f,
          10000,
          5.042f,
          12500 },
        { "125px",
          3.043478f,
          13,
          50,
          { 2.461539f, 2, 1.647059f, 1.4f, 1.210526f, 1.090909f },
          17.41f,
          10500,
          10.5f,
          12500 },
        { "tcf250(2007)",
          3.166667f,
          13,
          51,
          { 2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1 },
          19,
          8000,
          13.6f,
          13000 },
        { "vk250f(2007)",
          3.35f,
          13,
          48,
          { 2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f, -1 },
          19.6f,
          8000,
          13.4f,
          13000 },
        { "smz250(2007)",
          3.210526f,
          13,
          48,
          { 2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, -1 },
          19.9f,
          8000,
          14,
          13000 },
        { "gy250f(2007)",
          3.352941f,
          13,
          48,
          { 2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1 },
          18.3f,
          8000,
          12.7f,
          13000 },
        { "gy250f_se(2006)",
          3.352941f,
          13,
          48,
          { 2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1 },
          18.3f,
          8000,
          12.7f,
          13000 },
        { "rs50tc",
          3.714286f,
          12,
          55,
          { 3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.9565217f },
          4.312f,
          9500,
          0.808f,
          13000 },
        { "rs50vk",
          3.714286f,
          12,
          55,
          { 3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.9565217f },
          4.312f,
          9500,
          0.808f,
          13000 },
        { "rs50sm",
          3.714286f,
          12,
          55,
          { 3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.9565217f },
          4.312f,
          9500,
          0.808f,
          13000 },
        { "rs50gy",
          3.714286f,
          12,
          55,
          { 3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.9565217f },
          4.312f,
          9500,
          0.808f,
          13000 },
    };
    // Adding a definition without its landmarks stops the build. The check counts rows and does
    // not compare names, so a name entered twice would still compile while another bike went
    // unchecked.
    static_assert(sizeof rows / sizeof rows[0] == BIKE_DEF_COUNT);
    for (const R &r : rows) {
        const BikeDef *d = bike_def_find(r.name);
        ASSERT_NE(d, nullptr) << r.name;
        SCOPED_TRACE(r.name);
        EXPECT_EQ(d->primary_ratio, r.primary);
        // Sprockets are whole teeth held in float members here, so the cast loses nothing.
        EXPECT_EQ(bike_def_front_sprocket(d), (int)r.front);
        EXPECT_EQ(bike_def_rear_sprocket(d), (int)r.rear);
        // Indices run from 0, while the message counts gears from 1 as a rider would: a failure at
        // g = 5 is reported as gear 6.
        for (int g = 0; g < 6; g++) EXPECT_EQ(d->gear_ratios[g], r.g[g]) << "gear " << g + 1;

        // Both start at point 0, so a curve with no positive point would report 0 rpm for last.
        int peak = 0, last = 0;
        for (int i = 0; i < BIKE_TORQUE_POINTS; i++) {
            // The strict comparison keeps the earliest of equal maxima, so a flat top would be
            // reported at its lowest engine speed.
            if (d->torque_full[i] > d->torque_full[peak]) peak = i;
            if (d->torque_full[i] > 0) last = i;
        }
        // Curve points are 500 rpm apart, starting at 0. For tcf450(2011) the largest value, 34.6,
        // is at index 13, giving 6500 rpm, and the last positive one, 20, is at index 23, giving
        // 11500.
        EXPECT_EQ(peak * 500, r.peak_rpm);
        EXPECT_EQ(d->torque_full[peak], r.peak);
        EXPECT_EQ(last * 500, r.last_rpm);
        EXPECT_EQ(d->torque_full[last], r.last);
        // Rises from the head to the peak and falls from there to the last positive point.
        int head = strcmp(d->bike_class, "50") == 0 ? 9 : 4;
        if (strcmp(r.name, "tc250(2007)") != 0) {  // given in full, with one dip
            // Starts at the last point of the flat head, index 9 for the "50" class and 4 for the
            // others, because the strict comparison would fail between equal head points. The dip
            // that exempts tc250(2007) is 22.4528 at index 8 followed by 21.8254 at index 9.
            for (int i = head; i < peak; i++) EXPECT_LT(d->torque_full[i], d->torque_full[i + 1]) << i;
        }
        for (int i = peak; i < last; i++) EXPECT_GT(d->torque_full[i], d->torque_full[i + 1]) << i;
        // A curve normally passes through exactly zero before going negative. The limit of 28
        // leaves out curves whose last positive point is index 27: sm125 steps from 4.28 there
        // straight to -1 at 28. The 2009 "250f" rows do have a zero at 28, which the head and tail
        // test checks.
        if (last + 1 < 28) {
            EXPECT_EQ(d->torque_full[last + 1], 0.0f);
        }
    }
}

// The fixed heads and tails of the curves, by class.
TEST(BikeDefs, TorqueCurveHeadsAndTails)
{
    // Together with the landmarks this frames the full-throttle curve: the points before the rise
    // and after the last positive torque follow simple rules per class, while the closed-throttle
    // curve is checked at all 50 points.
    for (int r = 0; r < BIKE_DEF_COUNT; r++) {
        const BikeDef *d = row(r);
        SCOPED_TRACE(d->name);
        const float *f = d->torque_full, *c = d->torque_closed;
        // Held as std::string so that the == tests below compare text and not pointers.
        std::string cls = d->bike_class;
        bool four_stroke = cls == "450f" || cls == "250f";
        if (four_stroke) {
            static const float head[8] = { 2, 2, 1, 0, -1, -1, -2, -2 };
            for (int i = 0; i < 8; i++) EXPECT_EQ(c[i], head[i]);
            // The division is between integers on purpose, giving steps two points wide: indices 8
            // and 9 are -3, 10 and 11 are -4, and index 49 is -3 - 20 = -23. Dividing by 2.0f
            // would turn the steps into a slope.
            for (int i = 8; i < 50; i++) EXPECT_EQ(c[i], -3.0f - (i - 8) / 2) << i;
        } else {
            static const float head[24] = { 2,     2,  1,      0,     -1,     -1.2f, -1.4f,  -1.6f,
                                            -1.8f, -2, -2.25f, -2.5f, -2.75f, -3,    -3.33f, -3.67f,
                                            -4,    -5, -6,     -7,    -8,     -9,    -10,    -10 };
            // The "50" class has half the drag of the other two-strokes, but its first four
            // points, 2, 2, 1 and 0, are not scaled. Index 4 is the first to differ, at -0.5
            // instead of -1.
            float scale = cls == "50" ? 0.5f : 1.0f;
            for (int i = 0; i < 24; i++) EXPECT_FLOAT_EQ(c[i], i < 4 ? head[i] : head[i] * scale) << i;
            // Integer steps again: indices 24 and 25 give -11 and index 49 gives -11 - 12 = -23,
            // or -11.5 for the "50" class.
            for (int i = 24; i < 50; i++) EXPECT_FLOAT_EQ(c[i], (-11.0f - (i - 24) / 2) * scale) << i;
        }
        if (cls == "450f") {
            for (int i = 0; i < 5; i++) EXPECT_EQ(f[i], 5.0f);
            EXPECT_EQ(f[49], -34.0f);
            // Finds where the curve reaches zero, which differs between bikes of this class. The
            // search stops at 49, so a curve without a zero cannot run past the end of the 50
            // points.
            int zero = 5;
            while (zero < 49 && f[zero] != 0.0f) zero++;
            // 450pxf(2011) reaches zero one point later, at index 25 instead of 24, and so starts
            // its tail one lower. Both forms then end at the same value: -10 - 24 = -34 and -11 -
            // 23 = -34.
            float start = strcmp(d->name, "450pxf(2011)") == 0 ? -11.0f : -10.0f;
            for (int i = zero + 1; i < 50; i++) EXPECT_EQ(f[i], start - (i - zero - 1)) << i;
        } else if (cls == "250") {
            for (int i = 0; i < 4; i++) EXPECT_EQ(f[i], 5.0f);
            EXPECT_EQ(f[4], 7.5f);
            EXPECT_EQ(f[21], 0.0f);
            // Runs from -10 at index 22 to -10 - 0.5 * 27 = -23.5 at index 49.
            for (int i = 22; i < 50; i++) EXPECT_EQ(f[i], -10.0f - 0.5f * (i - 22)) << i;
        } else if (cls == "250f") {
            for (int i = 0; i < 5; i++) EXPECT_EQ(f[i], 5.0f);
            // The year decides where torque ends. The 2009 rows are positive up to index 27 and
            // zero at 28, while the other years are positive up to 26 and zero at 27.
            int first_negative = strstr(d->name, "2009") ? 29 : 28;
            EXPECT_EQ(f[first_negative - 1], 0.0f);
            EXPECT_EQ(f[first_negative], first_negative == 29 ? -13.5f : -13.0f);
            // Counted back from the last point so that one formula fits both starts: index 29
            // gives -23.5 + 10 = -13.5 and index 28 gives -23.5 + 10.5 = -13.
            for (int i = first_negative; i < 50; i++) EXPECT_EQ(f[i], -23.5f + 0.5f * (49 - i)) << i;
        } else if (cls == "125") {
            for (int i = 0; i < 5; i++) EXPECT_EQ(f[i], 5.0f);
            for (int i = 28; i < 50; i++) EXPECT_EQ(f[i], -1.0f - (i - 28) / 2) << i;
            // Only a lower bound, because sm125 still has torque at index 27, while the other
            // bikes of this class are already at zero from 26.
            for (int i = 26; i < 28; i++) EXPECT_GE(f[i], 0.0f);
        } else {
            for (int i = 0; i < 10; i++) EXPECT_EQ(f[i], 1.0f);
            EXPECT_EQ(f[27], 0.0f);
            // The inner brackets force the integer division before the multiplication, so values
            // change every second point: -0.5 at 28 and 29, -1 at 30 and 31, down to -5.5 at 49.
            // That is half of the "125" tail.
            for (int i = 28; i < 50; i++) EXPECT_EQ(f[i], -0.5f - 0.5f * ((i - 28) / 2)) << i;
        }
    }
}

// The landmark test accepts any strictly rising and falling values between its fixed points. Here
// two curves are pinned point by point, up to and including their first zero; the negative part
// beyond it is covered by the tail rules.
TEST(BikeDefs, CurvesGivenInFull)
{
    static const float tcf450[25] = { 5,     5,     5,     5,     5,     8,  11,    14.1f, 22.2f,
                                      22.5f, 28.1f, 32.7f, 33.5f, 34.6f, 34, 33.2f, 32.2f, 31.1f,
                                      29.3f, 27.3f, 26.2f, 24.7f, 22,    20, 0 };
    static const float tc250[22] = { 5,        5,        5,        5,        7.5f,     12.5f,
                                     17.507f,  20.5583f, 22.4528f, 21.8254f, 25.7354f, 28.0749f,
                                     28.624f,  30.139f,  31.5877f, 32.8432f, 30.7905f, 27.8671f,
                                     22.9926f, 17.0279f, 9.40128f, 0 };
    const BikeDef *a = bike_def_find("tcf450(2011)"), *b = bike_def_find("tc250(2007)");
    for (int i = 0; i < 25; i++) EXPECT_EQ(a->torque_full[i], tcf450[i]) << i;
    for (int i = 0; i < 22; i++) EXPECT_EQ(b->torque_full[i], tc250[i]) << i;
}

// The lookup reports an unknown name as null and does not fall back, so callers that cannot rule
// one out must check the result or use bike_def_resolve. A name without its year is unknown too.
TEST(BikeDefs, FindIsExactAndCaseSensitive)
{
    // Comparing pointers shows that the result is the table's own entry and not a copy.
    EXPECT_EQ(bike_def_find("tcf450(2011)"), row(0));
    EXPECT_EQ(bike_def_find("rs50gy"), row(32));
    EXPECT_EQ(bike_def_find("TCF450(2011)"), nullptr);
    EXPECT_EQ(bike_def_find("tcf450"), nullptr);
    EXPECT_EQ(bike_def_find(""), nullptr);
}

// The cases show the order of choice: an exact name first, then the first row holding a pattern,
// then the first row of the table. A name with "125" in it leads to a "125" row, and the other
// unknown names here lead to a "250f" one.
TEST(BikeDefs, FallBackPicksPatternRowAndSaysSo)
{
    struct C {
        const char *asked, *chosen;
    };
    // The make in the asked name plays no part: vk125(2003) becomes tc125, the first row holding
    // "125", although a vk125 row exists.
    static const C cases[] = {
        { "gy250f(2010)", "vk250f(2009)" },  // tcf250 rows hold "250(", not "250f"
        { "tcf250(2010)", "vk250f(2009)" },
        { "vk125(2003)", "tc125" },
        { "xr650", "vk250f(2009)" },
    };
    for (const C &c : cases) {
        const BikeDef *d = bike_def_resolve(bike_defs, c.asked);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->name, c.chosen) << c.asked;
        std::string expected = std::string("bike info for '") + c.asked + "' not found using '" + c.chosen +
                               "' instead";
        EXPECT_EQ(std::string(con_line(0)), expected);
    }
    EXPECT_EQ(bike_def_resolve(bike_defs, "sm125"), bike_def_find("sm125"));

    // A table in which no row holds the pattern falls back to its first row.
    const BikeDef *no_match[] = { bike_def_find("tc250(2007)"), bike_def_find("tcf450(2011)"), nullptr };
    // Neither name in this small table contains "250f" or "125", so both the plain name and the
    // one with "125" inside end at row 0. The result is still usable, not null.
    EXPECT_EQ(bike_def_resolve(no_match, "anything"), no_match[0]);
    EXPECT_EQ(bike_def_resolve(no_match, "a125b"), no_match[0]);
}

// The second argument is a slider position from 0 to 1 that is clamped first, then mapped onto the
// definition's range, then converted to the display unit.
TEST(BikeDefs, SetupPageDisplayValues)
{
    const BikeDef *tcf = bike_def_find("tcf450(2011)");
    // (376.303 + 913.878) / 2 * 0.000744082
    EXPECT_NEAR(bike_def_fork_spring_kgmm(tcf, 0.5f), 0.480, 0.0005);
    // Position 0 gives the soft end, about 0.280, and 7 below is cut to 1 and gives the stiff end,
    // about 0.680.
    EXPECT_NEAR(bike_def_fork_spring_kgmm(tcf, 0.0f), 376.303 * 0.0007440819724087572, 1e-5);
    EXPECT_NEAR(bike_def_fork_spring_kgmm(tcf, 7.0f), 913.878 * 0.0007440819724087572, 1e-5);
    // NaN counts as position 0. Without that rule it would pass through the arithmetic and reach
    // the display.
    EXPECT_NEAR(bike_def_fork_spring_kgmm(tcf, NAN), 376.303 * 0.0007440819724087572, 1e-5);
    // The shock factor is twice the fork factor, so the two conversions cannot be swapped.
    EXPECT_NEAR(bike_def_shock_spring_kgmm(tcf, 1.0f), 5174.16 * 0.0014881639448175144, 1e-4);
    EXPECT_NEAR(bike_def_shock_spring_kgmm(tcf, 0.5f), 5.700, 0.001);
    EXPECT_NEAR(bike_def_fork_preload_mm(tcf, 1.0f), 25.4, 0.001);  // 1/12 ft
    // The full shock preload is 0.0275 ft, and 0.0275 * 304.8 = 8.382 mm.
    EXPECT_NEAR(bike_def_shock_preload_mm(tcf, 1.0f), 8.382, 0.001);
    // The oil level runs from the larger air gap (5 inches) to 3 inches.
    EXPECT_NEAR(bike_def_fork_oil_level_mm(tcf, 0.0f), 127.0, 0.001);
    // This range runs downwards as the position rises: 0.416667 ft is 127 mm at 0 and 0.25 ft is
    // 76.2 mm at 1. Clamping works on the position, so -1 gives the larger figure.
    EXPECT_NEAR(bike_def_fork_oil_level_mm(tcf, 1.0f), 76.2, 0.001);
    EXPECT_NEAR(bike_def_fork_oil_level_mm(tcf, -1.0f), 127.0, 0.001);
}

}  // namespace

// The undo ring: refusals right after loading and after seven steps back, every undo
// restoring heights and shading bit for bit, commits on tool switches, the snapshot
// taken on entering the editor after riding, and the editor's start-up values.
#include "edit_fixture.h"

#include "terrain/ground.h"

TEST_F(EditEnv, NineStrokesThenNineUndosSevenUndoAndTwoRefuse)
{
    start(rough_height);
    edit_undo_step();
    EXPECT_STREQ(editor.status, "No more undo levels!");  // right after loading

    std::vector<std::vector<float>> h_after;
    std::vector<std::vector<uint8_t>> s_after;
    h_after.push_back(heights());
    s_after.push_back(shading());
    for (int k = 0; k < 9; k++) {
        stroke(k % 2 ? EDIT_MODE_LOWER : EDIT_MODE_RAISE, brush(100 + 30 * k, 120 + 17 * k, 24, 0.3f), 40);
        h_after.push_back(heights());
        s_after.push_back(shading());
        ASSERT_NE(h_after[k + 1], h_after[k]);
    }
    EXPECT_EQ(editor.undo_filled, EDIT_UNDO_LEVELS);

    const char *want[] = { "Undo!",
                           "Undo!",
                           "Undo!",
                           "Undo!",
                           "Undo!",
                           "Undo!",
                           "Undo!",
                           "No more undo levels!",
                           "No more undo levels!" };
    for (int u = 0; u < 9; u++) {
        base_clear();
        const int gen = t->generation;
        edit_undo_step();
        EXPECT_STREQ(editor.status, want[u]) << u;
        const int back = u < 7 ? 8 - u : 2;  // the state after stroke `back`
        EXPECT_EQ(heights(), h_after[back]) << u;
        EXPECT_EQ(shading(), s_after[back]) << u;
        if (u < 7) {
            EXPECT_EQ(t->generation, gen + 1);
            EXPECT_EQ(t->base_dirty[0] & 15, 15);  // every ground texture redrawn
        }
    }
    // A stroke after undo starts from the restored heights.
    const float centre = h(100, 100);
    stroke(EDIT_MODE_RAISE, brush(200, 200, 16, 1.0f), 1);
    EXPECT_EQ(h(100, 100), centre + 8.0f);
}

TEST_F(EditEnv, CommitsWhereAHeightEditEnds)
{
    start();
    // Switching the tool in the middle of a stroke commits it first.
    edit_set_mode(EDIT_MODE_RAISE);
    EditBrush b = brush(128, 128);
    edit_brush_press(&b);
    edit_brush_held_step(&b);
    EXPECT_EQ(editor.dirty, 1);
    edit_set_mode(EDIT_MODE_GRADIENT_LINEAR_PAINT);
    EXPECT_EQ(editor.undo_filled, 2);
    EXPECT_EQ(editor.dirty, 0);
    edit_set_mode(EDIT_MODE_GRADIENT_LINEAR_PAINT);  // the same tool: nothing to commit
    EXPECT_EQ(editor.undo_filled, 2);
    // Nothing changed: a commit takes no snapshot.
    edit_undo_commit();
    EXPECT_EQ(editor.undo_filled, 2);
    EXPECT_STREQ(editor.status, "OK");
}

TEST_F(EditEnv, EnteringAfterRidingSnapshotsTheRiddenGround)
{
    start();
    const std::vector<float> loaded = heights();
    edit_enter();  // nothing ridden: no snapshot
    EXPECT_EQ(editor.undo_filled, 1);

    terrain_deform(t, 100, 100, -0.5f, 0);  // a rut
    const std::vector<float> ridden = heights();
    const std::vector<uint8_t> ridden_shading = shading();
    ASSERT_NE(ridden, loaded);
    edit_enter();
    EXPECT_EQ(editor.undo_filled, 2);

    // The stroke builds on the rut instead of wiping it with the loaded heights.
    const float rut = h(50, 50);
    stroke(EDIT_MODE_RAISE, brush(100, 100, 16, 1.0f), 1);
    EXPECT_EQ(h(50, 50), rut + 8.0f);
    edit_undo_step();
    EXPECT_STREQ(editor.status, "Undo!");
    EXPECT_EQ(heights(), ridden);
    EXPECT_EQ(shading(), ridden_shading);
}

TEST_F(EditEnv, StartValuesAndTheTileMaximum)
{
    start();
    EXPECT_EQ(editor.view_x, 256.0f);
    EXPECT_EQ(editor.view_z, 256.0f);
    EXPECT_EQ(editor.mode, EDIT_MODE_RAISE);
    EXPECT_EQ(editor.selected_gradient, -1);
    EXPECT_EQ(editor.selected_gate, -1);
    EXPECT_EQ(editor.last_placed_billboard, -1);
    EXPECT_EQ(editor.gradients.count, 0);
    EXPECT_EQ(editor.undo_filled, 1);
    EXPECT_EQ(editor.undo_next, 1);
    EXPECT_STREQ(editor.status, "OK");
    EXPECT_EQ(editor.tile_max, 0);  // no tile types at all

    // Types 0 and 1 are plain (base and other themselves), type 2 blends 0 into 1.
    struct Row {
        int32_t count;
        int32_t transitions[3];
        int32_t plain;
    } rows[] = {
        { 3, { 0 << 16 | 0 << 8, 1 << 16 | 1 << 8, 0 << 16 | 1 << 8 | 3 }, 2 },
        { 3, { 0 << 16 | 0 << 8, 0 << 16 | 1 << 8, 2 << 16 | 2 << 8 }, 1 },  // counting stops
        { 2, { 0 << 16 | 0 << 8, 1 << 16 | 1 << 8, 0 }, 2 },
        { 1, { 5 << 16 | 5 << 8, 0, 0 }, 0 },
    };
    for (const Row &r : rows) {
        t->tile_type_count = r.count;
        for (int k = 0; k < 3; k++) t->transition[k] = r.transitions[k];
        EXPECT_EQ(edit_plain_tile_count(t), r.plain);
    }
    edit_init(t);
    EXPECT_EQ(editor.tile_max, 0);  // no plain type: still 0
    t->tile_type_count = 3;
    t->transition[0] = 0, t->transition[1] = 1 << 16 | 1 << 8, t->transition[2] = 2 << 16 | 2 << 8;
    edit_init(t);
    EXPECT_EQ(editor.tile_max, 2);
}

TEST(EditRand, FifteenBitsOnEveryHost)
{
    int lo = 32767, hi = 0;
    for (int k = 0; k < 20000; k++) {
        const int v = edit_rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_LT(lo, 100);
    EXPECT_GT(hi, 32667);
}

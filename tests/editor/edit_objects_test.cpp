// The object tools on the generator's test track: billboards picked in turn, painted
// at their spacing and protected when built in; statues moved, turned, deleted,
// duplicated and interpolated; gate and switch-point edits; and gate and statue edits
// surviving the editor's save and a reload.
#include "edit_track_fixture.h"

#include "editor/edit_objects.h"
#include "terrain/gates.h"
#include "terrain/ground.h"

#include <cmath>

namespace {

Billboard *bb(int32_t i) { return grow_item<Billboard>(&billboards, i); }
Statue *st(int32_t i) { return grow_item<Statue>(&statues, i); }
// The default pick distance of 4 also sets how far a statue's turn handle lies from it: four times
// the pick, so 16 ft.
EditCursor at(float x, float z, float pick = 4) { return EditCursor{ x, z, pick }; }

}  // namespace

// Every test starts on the freshly loaded generator track with the base fixture's editor state. A
// failed load is a fatal failure in SetUp, so googletest skips the test body, and the log is
// printed as the reason.
class EditObjectsEnv : public EditTrackEnv {
protected:
    void SetUp() override
    {
        EditTrackEnv::SetUp();
        ASSERT_EQ(load(), 1) << read_file(log);
    }
};

// A press looks for the next billboard in reach after the selected index and wraps at the end of
// the list. From -1 the order is a, b, c (the one at 303 lies between b and c in the list and is
// passed over), then a and b again.
TEST_F(EditObjectsEnv, ClicksAmongOverlappingBillboardsSelectThemInTurn)
{
    // Three billboards within reach of (300, 300), one just out of it.
    const int32_t a = track_add_billboard(300, 0, 300, 3, 1, "@tree-oak.png");
    const int32_t b = track_add_billboard(300.5f, 0, 300, 3, 1, "@tree-oak.png");
    track_add_billboard(303, 0, 300, 3, 1, "@tree-oak.png");
    const int32_t c = track_add_billboard(300, 2, 299.5f, 3, 1, "@tree-oak.png");
    editor.selected_billboard = -1;
    const EditCursor cur = at(300, 300);
    const int32_t expected[] = { a, b, c, a, b };
    for (int32_t want : expected) {
        // The sentinel matches none of the offsets used here (0, 0 and 2), so a press that left
        // the height unwritten would fail the comparison below.
        float height = -99;
        EXPECT_EQ(edit_billboard_press(&cur, &height), 1);
        EXPECT_EQ(editor.selected_billboard, want);
        EXPECT_EQ(height, bb(want)->y_offset);
        EXPECT_EQ(editor.last_placed_billboard, -1);
    }
    // The "Height" slider lifts the selected billboard off the ground by its value.
    edit_billboard_set_height(2.5f);
    // The five presses above ended on b, so the slider acts on b; changing the length of the
    // expected sequence changes which billboard is lifted.
    EXPECT_EQ(bb(b)->y_offset, 2.5f);
    EXPECT_EQ(bb(b)->y, terrain_height_at(terrain, 300.5f, 300) + 2.5f);
    // A selection beyond the list counts as its last index: the search wraps to the start.
    editor.selected_billboard = billboards.count + 5;
    // The last index is c, so the search goes on from index 0 and reaches a first.
    EXPECT_EQ(edit_billboard_search(&cur), a);
}

TEST_F(EditObjectsEnv, DragLaysCopiesAtTheirSpacingAndNeverOnAnother)
{
    struct Case {
        const char *what;
        float obstacle_x;  // a billboard in the way, 0 = none
        std::vector<float> placed_x;
    };
    // Copies land every 6 ft from 200. With a billboard at 218 that place is skipped and the run
    // resumes at 224, 6 ft beyond the obstacle, so the last copy is still at 230.
    const Case cases[] = {
        { "free ground", 0, { 200, 206, 212, 218, 224, 230 } },
        { "a billboard at 218", 218, { 200, 206, 212, 224, 230 } },
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        reload();
        // The source differs from plain defaults in size, aspect, offset and tint, so the checks
        // below can tell whether a copy took over each of them. The "#ff8000" prefix becomes r
        // 0xff, g 0x80, b 0.
        const int32_t sel = track_add_billboard(100, 1.5f, 100, 2, 1.5f, "#ff8000#@tree-oak.png");
        if (k.obstacle_x > 0) track_add_billboard(k.obstacle_x, 0, 200, 1, 1, "@tree-oak.png");
        // Counted after the source and the obstacle are added, so the loop below sees only the
        // painted copies.
        const int32_t before = billboards.count;
        float height;
        EditCursor cur = at(100, 100);
        ASSERT_EQ(edit_billboard_press(&cur, &height), 1);
        ASSERT_EQ(editor.selected_billboard, sel);
        cur = at(200, 200);
        EXPECT_EQ(edit_billboard_press(&cur, &height), 0);  // empty ground: a copy
        // Steps of 0.5 are exact in a float, so the loop reaches 230 exactly and the placed
        // positions can be compared with ==. The 61 calls must add far fewer copies: a step closer
        // than the spacing places nothing, including the first one, on top of the copy the press
        // made.
        for (float x = 200; x <= 230; x += 0.5f) {
            cur = at(x, 200);
            edit_billboard_paint(&cur, 2);  // 2 x 1.5 x 2 = 6 ft apart
        }
        std::vector<float> xs;
        for (int32_t i = before; i < billboards.count; i++) {
            const Billboard *n = bb(i);
            xs.push_back(n->x);
            EXPECT_EQ(n->size, 2);
            EXPECT_EQ(n->aspect, 1.5f);
            EXPECT_EQ(n->y_offset, 1.5f);
            EXPECT_EQ(n->y, terrain_height_at(terrain, n->x, 200) + 1.5f);
            EXPECT_EQ(n->texture, bb(sel)->texture);
            EXPECT_EQ(n->r, 0xff);
            EXPECT_EQ(n->g, 0x80);
            EXPECT_EQ(n->b, 0);
        }
        EXPECT_EQ(xs, k.placed_x);
        // Painting keeps the source selected, so further strokes copy the same billboard; the
        // newest copy is tracked separately.
        EXPECT_EQ(editor.selected_billboard, sel);
        EXPECT_EQ(editor.last_placed_billboard, billboards.count - 1);
    }
}

TEST_F(EditObjectsEnv, BuiltInBillboardsStayAndDeletingTheLastLeavesNoSelection)
{
    // Indices below first_file_billboard are the built-in ones, so index 0 is protected only if
    // this holds.
    ASSERT_GT(first_file_billboard, 0);
    const int32_t count = billboards.count;
    const Billboard clod = *bb(0);
    EditCursor cur = at(clod.x, clod.z);
    edit_billboard_delete(&cur);
    EXPECT_EQ(billboards.count, count);

    const int32_t last = billboards.count - 1;  // the fixture's own billboard
    editor.selected_billboard = last;
    // Both indices point at the billboard about to go. Left alone they would lie one past the end
    // of the shortened list, which is why both must become -1.
    editor.last_placed_billboard = last;
    cur = at(bb(last)->x, bb(last)->z);
    edit_billboard_delete(&cur);
    EXPECT_EQ(billboards.count, count - 1);
    // The sort list holds two entries per billboard and has to shrink together with the billboard
    // list.
    EXPECT_EQ(billboard_sort_list.count, 2 * billboards.count);
    EXPECT_EQ(editor.selected_billboard, -1);
    EXPECT_EQ(editor.last_placed_billboard, -1);
    float height;
    EXPECT_EQ(edit_billboard_press(&cur, &height), 0);  // nothing selected: nothing placed
    EXPECT_EQ(billboards.count, count - 1);
}

TEST_F(EditObjectsEnv, StartGateStatuesMoveButAreNotDeleted)
{
    ASSERT_GT(first_file_statue, 0);
    // Both kinds are needed: index 0 as a start-gate statue, and at least one statue from the file
    // to delete further down.
    ASSERT_GT(statues.count, first_file_statue);
    const int32_t count = statues.count;
    // Press on the start-gate statue: selected with the move handle, and it moves.
    EditCursor cur = at(st(0)->x, st(0)->z);
    edit_statue_press(&cur);
    EXPECT_EQ(editor.selected_statue, 0);
    // Handle 1 moves the statue, 2 turns it, and 0 means that neither was hit.
    EXPECT_EQ(editor.drag_handle, 1);
    edit_statue_delete(&cur);
    EXPECT_EQ(statues.count, count);
    cur = at(150, 150);
    edit_statue_drag(&cur);
    EXPECT_EQ(st(0)->x, 150);
    // A drag puts the statue exactly at the cursor and takes its height anew from the ground
    // there, keeping its own offset.
    EXPECT_EQ(st(0)->y, terrain_height_at(terrain, 150, 150) + st(0)->y_offset);
    EXPECT_EQ(terrain->modified, 1);

    // A file statue goes; deleting the last one selected leaves no selection.
    const int32_t last = statues.count - 1;
    editor.selected_statue = last;
    cur = at(st(last)->x, st(last)->z);
    edit_statue_delete(&cur);
    EXPECT_EQ(statues.count, count - 1);
    EXPECT_EQ(editor.selected_statue, -1);
    edit_statue_duplicate(&cur);  // without a selection: nothing
    EXPECT_EQ(statues.count, count - 1);
}

TEST_F(EditObjectsEnv, StatueTurnHandleAndLock)
{
    const int32_t i = first_file_statue;
    Statue *s = st(i);
    const float pick = 4;
    // The turn handle lies behind the statue, opposite to the way it faces, hence the minus signs:
    // 16 ft back along (sin, cos) of the angle.
    const float hx = s->x - std::sin(s->angle) * 4 * pick, hz = s->z - std::cos(s->angle) * 4 * pick;
    EditCursor cur = at(hx, hz, pick);
    edit_statue_press(&cur);
    ASSERT_EQ(editor.selected_statue, i);
    ASSERT_EQ(editor.drag_handle, 2);
    const float old = s->angle;
    cur = at(s->x + 10, s->z, pick);  // the statue now faces -x
    edit_statue_drag(&cur);
    // The angle is atan2 of statue minus cursor, here (-10, 0), which gives -pi/2. A statue whose
    // old angle was at or below -2 pi is expected 4 pi lower, at -pi/2 - 4 pi.
    EXPECT_FLOAT_EQ(s->angle, std::atan2(-10.0f, 0.0f) - (old <= -2 * 3.14159265f ? 4 * 3.14159265f : 0));

    // On a locked terrain, press and drag leave the statue in place, and duplicate adds nothing.
    terrain->locked = 1;
    const float x = s->x;
    edit_statue_press(&(cur = at(s->x, s->z, pick)));
    edit_statue_drag(&(cur = at(x + 30, s->z, pick)));
    EXPECT_EQ(s->x, x);
    const int32_t count = statues.count;
    edit_statue_duplicate(&cur);
    EXPECT_EQ(statues.count, count);
}

TEST_F(EditObjectsEnv, InterpolateSpacesEvenlyOrReportsABadMatch)
{
    struct Case {
        const char *what, *last_model;
        const char *status;
    };
    const Case cases[] = {
        { "same model", "@haybale.zm", "OK" },
        { "another model last", "@tuffblock.zm", "Bad match for interpolate!" },
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        reload();
        // The run goes from the selected statue at (100, 100) to the last in the list at (200,
        // 200). The two between start well off that line, so an interpolation that did nothing
        // would be noticed.
        const int32_t s = track_add_statue(100, 0, 100, 0.5f, "@haybale.zm", "@haybale.png", nullptr);
        track_add_statue(300, 0, 120, 0.5f, "@haybale.zm", "@haybale.png", nullptr);
        track_add_statue(110, 0, 300, 0.5f, "@haybale.zm", "@haybale.png", nullptr);
        const int32_t last = track_add_statue(200, 0, 200, 0.5f, k.last_model, "@haybale.png", nullptr);
        editor.selected_statue = s;
        // Success leaves the status untouched, so the preset "OK" must still be there; only a
        // mismatch replaces it.
        editor.status = "OK";
        edit_statue_interpolate();
        EXPECT_STREQ(editor.status, k.status);
        if (k.status[0] == 'B') {
            EXPECT_EQ(st(s + 1)->x, 300);  // nothing moved
            EXPECT_EQ(st(s + 2)->z, 300);
            continue;
        }
        for (int32_t i = s + 1; i < last; i++) {
            // Two statues between the ends make three gaps: f is 1/3 and 2/3, so x and z become
            // about 133.3 and 166.7.
            const float f = (float)(i - s) / 3;
            EXPECT_FLOAT_EQ(st(i)->x, 100 + 100 * f);
            EXPECT_FLOAT_EQ(st(i)->z, 100 + 100 * f);
            EXPECT_EQ(st(i)->y, terrain_height_at(terrain, st(i)->x, st(i)->z));
        }
    }
}

TEST_F(EditObjectsEnv, GatePickDragAndSwitchPoints)
{
    ASSERT_GE(timing_gates.checkpoint_count, 2);
    // A copy, not a reference: the drag below changes the live gate, while the expected values
    // must come from the original position.
    Checkpoint g = timing_gates.checkpoints[1];
    const float len = std::hypot(g.direction[0], g.direction[2]);
    // The end point lies width feet from the centre along the direction, which is divided by its
    // length first because it need not be a unit vector.
    const float ex = g.position[0] + g.direction[0] / len * g.width,
                ez = g.position[2] + g.direction[2] / len * g.width;
    struct Pick {
        const char *what;
        float x, z;
        int32_t gate, handle;
    };
    // Each press sets both the gate and the handle, so the cases don't depend on each other. A
    // point on the side the direction faces selects the gate without a handle; a point behind it
    // clears the selection.
    const Pick picks[] = {
        { "centre", g.position[0] + 1, g.position[2], 1, 1 },
        { "end point", ex, ez - 1, 1, 2 },
        { "in front", g.position[0] + g.direction[0] * 10, g.position[2] + g.direction[2] * 10, 1, 0 },
        { "behind", g.position[0] - g.direction[0] * 10, g.position[2] - g.direction[2] * 10, -1, 0 },
    };
    for (const Pick &p : picks) {
        SCOPED_TRACE(p.what);
        EditCursor cur = at(p.x, p.z);
        edit_gate_press(&cur);
        EXPECT_EQ(editor.selected_gate, p.gate);
        EXPECT_EQ(editor.drag_handle, p.handle);
    }
    editor.selected_gate = 1;
    editor.drag_handle = 2;
    EditCursor cur = at(g.position[0] + 30, g.position[2] + 40);
    edit_gate_drag(&cur);
    const Checkpoint &n = timing_gates.checkpoints[1];
    EXPECT_EQ(n.direction[0], 30);
    EXPECT_EQ(n.direction[2], 40);
    // The end point's offset from the centre is stored as the direction without normalizing, and
    // its length becomes the width: hypot(30, 40) = 50.
    EXPECT_EQ(n.width, 50);

    // Switch points over both lap lists together.
    const int32_t entries = timing_gates.first_lap_count + timing_gates.normal_lap_count;
    ASSERT_GT(entries, 0);
    std::vector<int32_t> laps(timing_gates.laps, timing_gates.laps + entries);
    // A lap entry is a gate index, plus GATE_NO_SEGMENT when the gate is not a switch point there.
    // Marking every entry of gate 1 gives a known "No" to start from.
    for (int32_t &e : laps)
        if (e % GATE_NO_SEGMENT == 1) e = 1 + GATE_NO_SEGMENT;
    std::copy(laps.begin(), laps.end(), timing_gates.laps);
    EXPECT_STREQ(edit_gate_switch_text(), "Switch Point: No");
    edit_gate_switch_point(1);
    EXPECT_STREQ(edit_gate_switch_text(), "Switch Point: Yes");
    // The local copy still holds the marked values, so the search finds gate 1's first entry
    // although the live list is now plain. Marking that one alone gives "Mixed", which requires
    // gate 1 to appear at least twice in the laps.
    timing_gates.laps[std::find(laps.begin(), laps.end(), 1 + GATE_NO_SEGMENT) - laps.begin()] +=
        GATE_NO_SEGMENT;
    EXPECT_STREQ(edit_gate_switch_text(), "Switch Point: Mixed");
    edit_gate_switch_point(0);
    EXPECT_STREQ(edit_gate_switch_text(), "Switch Point: No");
    // One past the last gate: an index outside the list yields no text.
    editor.selected_gate = timing_gates.checkpoint_count;
    EXPECT_EQ(edit_gate_switch_text(), nullptr);
}

TEST_F(EditObjectsEnv, GateAndStatueEditsSurviveSaveAndLoad)
{
    editor.selected_gate = 2;
    editor.drag_handle = 1;
    EditCursor cur = at(250.5f, 260.25f);
    // The centre is moved before the end point, since the direction and width are measured from
    // the centre: (6, 8) gives width 10 and a direction ratio of 0.75.
    edit_gate_drag(&cur);
    editor.drag_handle = 2;
    cur = at(250.5f + 6, 260.25f + 8);
    edit_gate_drag(&cur);
    for (int32_t k = 0; k < timing_gates.first_lap_count + timing_gates.normal_lap_count; k++)
        if (timing_gates.laps[k] == 2) timing_gates.laps[k] = 2 + GATE_NO_SEGMENT, editor.selected_gate = 2;
    edit_gate_switch_point(1);  // back to plain entries
    edit_gate_switch_point(0);  // and marked again: what is saved
    // Taken before the save, because the reload replaces the live lap lists.
    std::vector<int32_t> laps(timing_gates.laps, timing_gates.laps + timing_gates.first_lap_count +
                                                     timing_gates.normal_lap_count);

    const int32_t s = first_file_statue;
    editor.selected_statue = s;
    editor.drag_handle = 1;
    edit_statue_drag(&(cur = at(222, 333)));
    editor.drag_handle = 2;
    // Handle 2 with the cursor on the +x side turns the statue to face -x, and the duplicate made
    // next must carry the same angle.
    edit_statue_drag(&(cur = at(232, 333)));
    edit_statue_duplicate(&(cur = at(244, 355)));
    const int32_t count = statues.count;
    const float angle = st(s)->angle;

    ASSERT_EQ(edit_save_all(), 1) << editor.status;
    reload();
    const Checkpoint &g = timing_gates.checkpoints[2];
    EXPECT_FLOAT_EQ(g.position[0], 250.5f);
    EXPECT_FLOAT_EQ(g.position[2], 260.25f);
    EXPECT_NEAR(g.width, 10, 1e-4);
    // Only the ratio of the direction is compared, not its length.
    EXPECT_NEAR(g.direction[0] / g.direction[2], 0.75, 1e-5);
    EXPECT_EQ(std::vector<int32_t>(timing_gates.laps, timing_gates.laps + laps.size()), laps);
    ASSERT_EQ(statues.count, count);
    EXPECT_NEAR(st(s)->x, 222, 1e-3);
    EXPECT_NEAR(st(s)->z, 333, 1e-3);
    EXPECT_NEAR(st(s)->angle, angle, 1e-4);
    // The duplicate was appended, so it must come back as the last statue.
    const Statue *d = st(count - 1);
    EXPECT_NEAR(d->x, 244, 1e-3);
    EXPECT_NEAR(d->z, 355, 1e-3);
    EXPECT_NEAR(d->angle, angle, 1e-4);
    EXPECT_EQ(d->model, st(s)->model);
    EXPECT_EQ(d->texture, st(s)->texture);
}

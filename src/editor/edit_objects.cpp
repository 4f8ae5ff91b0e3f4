// Timing gates, switch points, billboards and statues in the editor.
#include "editor/edit_objects.h"

#include "data/model.h"
#include "data/tex.h"
#include "editor/edit_state.h"
#include "physics/object_grid.h"
#include "physics/shape.h"
#include "terrain/gates.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "util/vec3.h"

#include <cmath>
#include <cstring>

namespace {

// Measures on x and z only, so height never matters, and compares squares to avoid a root. The
// edge counts as inside: with a pick size of 8 the callers pass r = 4, and a point exactly 4 away
// is a hit.
int within(float x, float z, const EditCursor *c, float r)
{
    const float dx = x - c->x, dz = z - c->z;
    return dx * dx + dz * dz <= r * r;
}

// Strictly closer than r: at exactly r apart two billboards are spaced, not on each other.
int cursor_strictly_within(float x, float z, const EditCursor *c, float r)
{
    const float dx = x - c->x, dz = z - c->z;
    return dx * dx + dz * dz < r * r;
}

// Without a terrain this is 0, so a caller that needs an object still has to test for one itself.
int locked(void) { return editor.terrain && editor.terrain->locked; }

void set_modified(void)
{
    if (editor.terrain) editor.terrain->modified = 1;
}

// The range is checked on each call, so -1 or an index beyond the current list gives null rather
// than a stray pointer.
Checkpoint *selected_gate(void)
{
    const int32_t i = editor.selected_gate;
    return i >= 0 && i < timing_gates.checkpoint_count ? &timing_gates.checkpoints[i] : nullptr;
}

// Callers passing a selection test the result for null; loops below the list's count use it
// directly.
Statue *statue_at(int32_t i) { return grow_item<Statue>(&statues, i); }

// Removes element i of a grow array; later elements move down one index.
void remove_at(GrowArray *a, int32_t i)
{
    char *items = (char *)a->items;
    const size_t size = (size_t)a->element_size;
    // The ranges overlap, hence memmove. Removing index 1 of 4 moves two elements; removing the
    // last moves none. The caller must pass an index inside the list.
    memmove(items + i * size, items + (i + 1) * size, (size_t)(a->count - i - 1) * size);
    a->count--;
}

// A selection left beyond the end of its list by a deletion denotes nothing.
void drop_stale(int32_t *selection, int32_t count)
{
    // The count is the one after the deletion: with index 4 of 5 selected, the new count is 4 and
    // the selection becomes -1. A selection of -1 stays as it is.
    if (*selection >= count) *selection = -1;
}

}  // namespace

// ---- Timing gates ----------------------------------------------------------------------------

void edit_gate_press(const EditCursor *c)
{
    const float r = c->pick * 0.5f;
    // Cleared first, so a miss leaves nothing selected, and a hit in the second pass below keeps
    // handle 0, which a drag ignores.
    editor.selected_gate = -1;
    editor.drag_handle = 0;
    for (int32_t i = 0; i < timing_gates.checkpoint_count; i++) {
        const Checkpoint *g = &timing_gates.checkpoints[i];
        if (within(g->position[0], g->position[2], c, r)) {
            editor.selected_gate = i;
            editor.drag_handle = 1;
            return;
        }
        const float dx = g->direction[0], dz = g->direction[2];
        const float len = std::sqrt(dx * dx + dz * dz);
        // The stored direction need not have unit length, so it is normalised before the width is
        // applied: a gate at (10, 20) with direction (3, 4) and width 5 ends at (13, 24). A zero
        // direction has no end point and would divide by zero.
        if (len > 0) {
            const float ex = g->position[0] + dx / len * g->width, ez = g->position[2] + dz / len * g->width;
            if (within(ex, ez, c, r)) {
                editor.selected_gate = i;
                editor.drag_handle = 2;
                return;
            }
        }
    }
    // A second pass, so that a small handle of a later gate wins over the wide half-disc of an
    // earlier one. The dot product is positive only in front of the gate. Among overlapping
    // half-discs the lowest index is taken.
    for (int32_t i = 0; i < timing_gates.checkpoint_count; i++) {
        const Checkpoint *g = &timing_gates.checkpoints[i];
        const float px = c->x - g->position[0], pz = c->z - g->position[2];
        if (within(g->position[0], g->position[2], c, g->width) &&
            px * g->direction[0] + pz * g->direction[2] > 0) {
            editor.selected_gate = i;
            return;
        }
    }
}

void edit_gate_drag(const EditCursor *c)
{
    Checkpoint *g = selected_gate();
    if (!g || locked()) return;
    if (editor.drag_handle == 1) {
        g->position[0] = c->x;
        g->position[1] = 0;
        g->position[2] = c->z;
    } else if (editor.drag_handle == 2) {
        // The direction keeps its full length, which is also the width: a cursor 3 and 4 units
        // from the centre gives width 5. With the cursor on the centre both become zero, and then
        // the gate can be picked by its centre alone.
        const float dx = c->x - g->position[0], dz = c->z - g->position[2];
        g->direction[0] = dx;
        g->direction[1] = 0;
        g->direction[2] = dz;
        g->width = std::sqrt(dx * dx + dz * dz);
    } else {
        // Handle 0 selects without moving, so the terrain is not marked as modified.
        return;
    }
    set_modified();
}

// A lap entry holds the plain gate index when the gate is a switch point there, and the index plus
// GATE_NO_SEGMENT when it is not. Setting for gate 3 turns each 3 + GATE_NO_SEGMENT into 3, and
// clearing does the reverse. Entries of other gates stay untouched.
void edit_gate_switch_point(int set)
{
    if (!selected_gate() || !timing_gates.laps) return;
    const int32_t plain = editor.selected_gate, marked = plain + GATE_NO_SEGMENT;
    const int32_t n = timing_gates.first_lap_count + timing_gates.normal_lap_count;
    for (int32_t k = 0; k < n; k++) {
        int32_t &e = timing_gates.laps[k];
        if (set && e == marked)
            e = plain;
        else if (!set && e == plain)
            e = marked;
    }
}

const char *edit_gate_switch_text(void)
{
    if (!selected_gate()) return nullptr;
    const int32_t plain = editor.selected_gate, marked = plain + GATE_NO_SEGMENT;
    // Without lap lists the loop runs zero times and the gate is reported as not referenced.
    const int32_t n = timing_gates.laps ? timing_gates.first_lap_count + timing_gates.normal_lap_count : 0;
    int yes = 0, no = 0;
    for (int32_t k = 0; k < n; k++) {
        // Both flags gather over all entries, since one gate may occur several times in different
        // states, which gives "Mixed".
        yes |= timing_gates.laps[k] == plain;
        no |= timing_gates.laps[k] == marked;
    }
    if (yes && no) return "Switch Point: Mixed";
    if (yes) return "Switch Point: Yes";
    if (no) return "Switch Point: No";
    return "Gate not referenced";
}

// ---- Billboards ------------------------------------------------------------------------------

int32_t edit_billboard_search(const EditCursor *c)
{
    const int32_t n = billboards.count;
    if (n <= 0) return -1;
    int32_t start = editor.selected_billboard < 0 ? 0 : editor.selected_billboard;
    if (start > n - 1) start = n - 1;
    const float r = c->pick * 0.5f;
    // Starts one past the selection and reaches the selection itself last: with 5 billboards and
    // index 3 selected the order is 4, 0, 1, 2, 3. Repeated presses thus step through billboards
    // lying on top of each other.
    for (int32_t k = 1; k <= n; k++) {
        const int32_t i = (start + k) % n;
        const Billboard *b = grow_item<Billboard>(&billboards, i);
        if (within(b->x, b->z, c, r)) return i;
    }
    return -1;
}

// A copy of the selected billboard at the cursor, which becomes the last placed one.
static void place_billboard_copy(const EditCursor *c)
{
    const Billboard *sel = grow_item<Billboard>(&billboards, editor.selected_billboard);
    if (!sel) return;
    const Billboard from = *sel;  // the list may move while growing
    // Added without a texture name; the texture pointer and colours are carried over from the
    // saved copy below.
    const int32_t i = track_add_billboard(c->x, from.y_offset, c->z, from.size, from.aspect, nullptr);
    Billboard *b = grow_item<Billboard>(&billboards, i);
    // Only a real new entry counts as placed; otherwise the last placed index stays as it was.
    if (!b || i == editor.selected_billboard) return;
    b->texture = from.texture;
    b->r = from.r;
    b->g = from.g;
    b->b = from.b;
    editor.last_placed_billboard = i;
}

int edit_billboard_press(const EditCursor *c, float *height)
{
    const int32_t found = edit_billboard_search(c);
    if (found >= 0) {
        editor.selected_billboard = found;
        *height = grow_item<Billboard>(&billboards, found)->y_offset;
        // A press that selects must not start painting: edit_billboard_paint stops when there is
        // no last placed billboard. A press on empty ground sets that index through the copy, and
        // the drag continues from there.
        editor.last_placed_billboard = -1;
        return 1;
    }
    place_billboard_copy(c);
    return 0;
}

void edit_billboard_paint(const EditCursor *c, float spacing)
{
    const Billboard *last = grow_item<Billboard>(&billboards, editor.last_placed_billboard);
    if (!last || !grow_item<Billboard>(&billboards, editor.selected_billboard)) return;
    // The gap scales with the billboard's width: spacing 1.5, aspect 2 and size 10 give 30 world
    // units.
    const float r = spacing * last->aspect * last->size;
    if (cursor_strictly_within(last->x, last->z, c, r)) return;
    // The last placed one was tested first as the likeliest to be near; the others must be clear
    // too, so crossing an earlier row adds nothing there.
    for (int32_t i = 0; i < billboards.count; i++) {
        const Billboard *b = grow_item<Billboard>(&billboards, i);
        if (cursor_strictly_within(b->x, b->z, c, r)) return;
    }
    place_billboard_copy(c);
}

void edit_billboard_delete(const EditCursor *c)
{
    const int32_t i = edit_billboard_search(c);
    if (i < 0 || i < first_file_billboard) return;
    remove_at(&billboards, i);
    // Two sort-list entries per billboard: the list keeps its length.
    if (billboard_sort_list.count >= 2) billboard_sort_list.count -= 2;
    drop_stale(&editor.selected_billboard, billboards.count);
    drop_stale(&editor.last_placed_billboard, billboards.count);
}

void edit_billboard_set_height(float y_offset)
{
    Billboard *b = grow_item<Billboard>(&billboards, editor.selected_billboard);
    if (!b) return;
    b->y_offset = y_offset;
    // y is the absolute height, ground plus offset, so it has to be recomputed whenever the offset
    // changes.
    b->y = terrain_height_at(terrain, b->x, b->z) + y_offset;
}

// ---- Statues ---------------------------------------------------------------------------------

void edit_statue_press(const EditCursor *c)
{
    const float r = c->pick * 0.5f;
    for (int32_t i = 0; i < statues.count; i++) {
        const Statue *s = statue_at(i);
        if (within(s->x, s->z, c, r)) {
            editor.selected_statue = i;
            editor.drag_handle = 1;
            return;
        }
    }
    // Turning handles are tried only after every position has missed. The handle lies four pick
    // sizes from the statue along its heading: at angle 0 and pick size 2 it is 8 units towards
    // lower z.
    for (int32_t i = 0; i < statues.count; i++) {
        const Statue *s = statue_at(i);
        const float hx = s->x - std::sin(s->angle) * 4 * c->pick,
                    hz = s->z - std::cos(s->angle) * 4 * c->pick;
        if (within(hx, hz, c, r)) {
            editor.selected_statue = i;
            editor.drag_handle = 2;
            return;
        }
    }
    editor.selected_statue = -1;
    editor.drag_handle = 0;
}

void edit_statue_drag(const EditCursor *c)
{
    Statue *s = statue_at(editor.selected_statue);
    if (!s || locked()) return;
    if (editor.drag_handle == 1) {
        s->x = c->x;
        s->y = 0;
        s->z = c->z;
        // Reseating needs the new x and z, and the object grid is rebuilt only after it, from the
        // final position.
        track_reseat_statue(s);
        set_modified();
        objgrid_rebuild();
    } else if (editor.drag_handle == 2) {
        if (s->angle >= 3.25f) return;  // faces the camera: no heading
        // The inverse of the handle placement in edit_statue_press: a cursor straight towards
        // lower z gives angle 0.
        float a = std::atan2(s->x - c->x, s->z - c->z);
        // Angles at or below -2 pi mark an upright statue. atan2 gives -pi to pi, so taking off 4
        // pi lands between -5 pi and -3 pi, still inside that range.
        if (s->angle <= -2 * PI_F) a -= 4 * PI_F;  // stays upright
        s->angle = a;
        track_reseat_statue(s);
        set_modified();
    }
}

void edit_statue_delete(const EditCursor *c)
{
    if (locked()) return;
    const float r = c->pick * 0.5f;
    // Statues below this index are never considered, even under the cursor; a negative value means
    // the search starts at 0.
    const int32_t from = first_file_statue < 0 ? 0 : first_file_statue;
    for (int32_t i = from; i < statues.count; i++) {
        Statue *s = statue_at(i);
        if (!within(s->x, s->z, c, r)) continue;
        // Freed before the removal, which overwrites this element and with it the pointer to the
        // shape.
        if (s->shape) shape_free_instance(s->shape);
        remove_at(&statues, i);
        objgrid_rebuild();
        set_modified();
        drop_stale(&editor.selected_statue, statues.count);
        return;
    }
}

void edit_statue_duplicate(const EditCursor *c)
{
    const Statue *sel = statue_at(editor.selected_statue);
    if (!sel || locked()) return;
    // Copied by value because adding a statue may move the list that sel points into.
    const Statue s = *sel;
    const char *texture = s.texture ? tex_name(s.texture) : nullptr;
    track_add_statue(c->x, s.y_offset, c->z, s.angle, s.model ? model_name(s.model) : nullptr, texture,
                     s.shape_name);
    objgrid_rebuild();
    set_modified();
}

void edit_statue_interpolate(void)
{
    const int32_t s = editor.selected_statue, last = statues.count - 1;
    // At least one statue must lie between the selected one and the last, so their indices have to
    // differ by 2 or more.
    if (locked() || s < 0 || last - s < 2) return;
    const Statue *first = statue_at(s), *end = statue_at(last);
    // All are checked before any is moved, so a mismatch leaves the whole row as it was.
    for (int32_t i = s + 1; i <= last; i++) {
        const Statue *o = statue_at(i);
        if (o->model != first->model || o->texture != first->texture) {
            editor.status = "Bad match for interpolate!";
            return;
        }
    }
    const float x0 = first->x, z0 = first->z, dx = end->x - x0, dz = end->z - z0;
    for (int32_t i = s + 1; i < last; i++) {
        Statue *o = statue_at(i);
        // The two ends stay put. With index 2 selected and 6 the last, index 3 gets f = 1/4:
        // between x = 10 and x = 50 it lands at 20.
        const float f = (float)(i - s) / (float)(last - s);
        o->x = x0 + dx * f;
        o->y = 0;
        o->z = z0 + dz * f;
        track_reseat_statue(o);
    }
    set_modified();
    objgrid_rebuild();
}

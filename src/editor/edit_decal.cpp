// Ground decals in the editor.
#include "editor/edit_decal.h"

#include "editor/edit_state.h"
#include "terrain/ground.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain.h"
#include "util/vec3.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Edits the terrain's decal list from cursor positions. A press picks a decal or paints a copy;
// the drag handle it stores then decides whether held steps move, turn or paint. The list owns the
// decals' name strings, and the decal grid refers to decals by index, so list and grid change
// together: removal before a change, insertion after it. A new copy becomes the selection, which
// makes it the source of the next one.
Decal *decal_at(const Terrain *t, int32_t i) { return grow_item<Decal>(&t->decals, i); }

// With "Hide different" only decals of the kind of `like` count (all without one).
int considered(const Decal *d, const Decal *like, const EditDecalSettings *s)
{
    return !s->hide_different || !like || edit_decal_same_kind(d, like);
}

int within(float x, float z, float px, float pz, float r)
{
    const float dx = x - px, dz = z - pz;
    return dx * dx + dz * dz <= r * r;
}

float random_angle(void) { return (float)edit_rand() * (1.0f / 32767) * 2 * PI_F - PI_F; }

// Sine and cosine are cached beside the angle, and picking and Flow2 read them, so an angle change
// must go through here.
void set_angle(Decal *d, float a)
{
    d->angle = a;
    d->sin_angle = std::sin(a);
    d->cos_angle = std::cos(a);
}

}  // namespace

int edit_decal_same_kind(const Decal *a, const Decal *b)
{
    return a->texture == b->texture && a->pixels == b->pixels;
}

void edit_decal_pick(const EditCursor *c, const EditDecalSettings *s)
{
    Terrain *t = editor.terrain;
    if (!t || !t->decals.items) return;
    const Decal *like = decal_at(t, editor.selected_decal);
    const float r = c->pick * 0.5f;
    // All centres are tried before any turning handle, so a centre wins where both overlap; within
    // a pass the lowest index wins.
    for (int pass = 1; pass <= 2; pass++)
        for (int32_t i = 0; i < t->decals.count; i++) {
            const Decal *d = decal_at(t, i);
            if (!considered(d, like, s)) continue;
            float x = d->x, z = d->z;
            if (pass == 2) {
                // The turning handle lies four pick sizes from the centre, opposite the angle's
                // direction.
                x -= d->sin_angle * 4 * c->pick;
                z -= d->cos_angle * 4 * c->pick;
            }
            if (within(x, z, c->x, c->z, r)) {
                editor.selected_decal = i;
                editor.drag_handle = pass;
                return;
            }
        }
    editor.drag_handle = 0;
    edit_decal_place(0, c, s);
}

void edit_decal_place(int single, const EditCursor *c, const EditDecalSettings *s)
{
    Terrain *t = editor.terrain;
    const Decal *sel = t ? decal_at(t, editor.selected_decal) : nullptr;
    if (!sel) return;
    Decal d = *sel;
    const float step = s->spacing * d.size;
    float x = c->x, z = c->z;
    // Steps one spacing from the source toward the cursor: size 4 and spacing 0.5 move the copy 2
    // units.
    if (single) {
        const float dx = c->x - d.x, dz = c->z - d.z, len = std::sqrt(dx * dx + dz * dz);
        if (!(len > 0)) return;  // no direction toward the cursor
        x = d.x + dx / len * step;
        z = d.z + dz / len * step;
    }
    float a = d.angle;
    switch (s->orientation) {
    case EDIT_DECAL_RANDOM: a = random_angle(); break;
    case EDIT_DECAL_FLOW: a = std::atan2(d.x - c->x, d.z - c->z); break;
    case EDIT_DECAL_FLOW2: {
        // (bx, bz) is the source's trailing end, half a step from its centre. A single copy spans
        // one step from there toward the cursor; a painted one has its own trailing end at the
        // cursor.
        const float bx = d.x - d.sin_angle * step * 0.5f, bz = d.z - d.cos_angle * step * 0.5f;
        a = std::atan2(bx - c->x, bz - c->z);
        const float sa = std::sin(a), ca = std::cos(a);
        if (single) {
            x = bx - sa * step * 0.5f;
            z = bz - ca * step * 0.5f;
        } else {
            x = c->x + sa * step * 0.5f;
            z = c->z + ca * step * 0.5f;
        }
        break;
    }
    case EDIT_DECAL_UPHILL: {
        float n[3];
        terrain_normal_at(t, x, z, n);
        const float len = len3(n);
        const float nx = len > 0 ? n[0] / len : 0, nz = len > 0 ? n[2] / len : 0;
        // With a horizontal part below 1/32 the ground is too flat to give a direction, so the
        // angle is random.
        a = nx * nx + nz * nz >= 1.0f / 1024 ? std::atan2(nx, nz) : random_angle();
        break;
    }
    default: break;
    }
    d.x = x;
    d.z = z;
    set_angle(&d, a);
    // A copy needs its own name string, because deletion frees the name of every decal it removes.
    d.name = d.name ? strdup(d.name) : nullptr;
    if (!grow_append(&t->decals, &d)) {
        free(d.name);
        return;
    }
    editor.selected_decal = t->decals.count - 1;
    decal_grid_insert(t, editor.selected_decal);
}

void edit_decal_drag(const EditCursor *c, const EditDecalSettings *s)
{
    Terrain *t = editor.terrain;
    const int32_t i = editor.selected_decal;
    Decal *d = t ? decal_at(t, i) : nullptr;
    if (!d) return;
    if (editor.drag_handle == 1) {
        if (std::fabs(d->x - c->x) < 0.001f && std::fabs(d->z - c->z) < 0.001f) return;
        // The grid is told of the removal while the decal still has its old position, and of the
        // insertion once it has the new one.
        decal_grid_remove(t, i);
        d->x = c->x;
        d->z = c->z;
        decal_grid_insert(t, i);
    } else if (editor.drag_handle == 2) {
        const float a = std::atan2(d->x - c->x, d->z - c->z);
        if (std::fabs(a - d->angle) < 0.001f) return;
        decal_grid_remove(t, i);
        set_angle(d, a);
        decal_grid_insert(t, i);
    } else {
        const float step = s->spacing * d->size;
        float dist = std::hypot(c->x - d->x, c->z - d->z);
        if (s->orientation == EDIT_DECAL_FLOW2) {
            const float bx = d->x - d->sin_angle * step * 0.5f, bz = d->z - d->cos_angle * step * 0.5f;
            // Flow2 also measures from the trailing end, where the next copy joins, so a cursor
            // near it adds nothing yet.
            dist = std::fmin(dist, std::hypot(c->x - bx, c->z - bz));
        }
        if (dist > step) edit_decal_place(0, c, s);
    }
}

void edit_decal_delete(float radius, const EditCursor *c, const EditDecalSettings *s)
{
    Terrain *t = editor.terrain;
    if (!t || !t->decals.items) return;
    if (radius == 0) radius = c->pick * 0.5f;
    const Decal *sel = decal_at(t, editor.selected_decal);
    // Kept by value: compaction can overwrite the selected entry while the second loop and the
    // reselection still compare against it.
    Decal like = {};
    if (sel) like = *sel;
    // Counts down for each removed decal before the selection: selection 3 with decal 1 deleted
    // becomes 2.
    int32_t selected = editor.selected_decal, kept = 0;
    int cleared = 0;
    // The grid is told about every removal while the indices still hold, then the list
    // is compacted and the grid rebuilt.
    for (int32_t i = 0; i < t->decals.count; i++) {
        const Decal *d = decal_at(t, i);
        if (considered(d, sel ? &like : nullptr, s) && within(d->x, d->z, c->x, c->z, radius))
            decal_grid_remove(t, i);
    }
    const int32_t n = t->decals.count;
    for (int32_t i = 0; i < n; i++) {
        Decal *d = decal_at(t, i);
        if (considered(d, sel ? &like : nullptr, s) && within(d->x, d->z, c->x, c->z, radius)) {
            free(d->name);
            if (i == editor.selected_decal)
                cleared = 1;
            else if (i < editor.selected_decal)
                selected--;
            continue;
        }
        if (kept != i) *decal_at(t, kept) = *d;
        kept++;
    }
    t->decals.count = kept;
    // The selected decal itself went: the last remaining one of its kind takes over, else the last
    // of the list.
    if (cleared) {
        selected = -1;
        for (int32_t i = kept - 1; i >= 0 && selected < 0; i--)
            if (edit_decal_same_kind(decal_at(t, i), &like)) selected = i;
        if (selected < 0) selected = kept - 1;
    }
    // An empty list leaves nothing selected.
    editor.selected_decal = selected < kept ? selected : -1;
    decal_grid_rebuild(t);
}

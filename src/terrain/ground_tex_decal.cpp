// The 8 x 8 grid index of the ground decals: ascending index lists per cell, merged
// queries, and the invalidation of the ground textures under a decal.
#include "terrain/ground_tex.h"

#include <cmath>

#include "util/grow.h"
#include "terrain/terrain.h"

// Keeps, for each cell of a coarse grid over the world, the ascending indices of the decals whose
// bounding box reaches it. Insertion and removal both go through footprint_cells, which also marks
// the ground textures under the decal for redrawing, and both derive the cells from the decal's
// current record. Queries return one cell's list directly or merge several into scratch lists held
// on the Terrain. Ascending order must hold in each cell, because the merge relies on it to drop
// duplicates and the composer draws in that order.
void ground_invalidate_decal_cells(Terrain *t, int32_t c0, int32_t r0, int32_t c1, int32_t r1);

namespace {

struct CellRange {
    int32_t x0, z0, x1, z1;
};

int32_t cell_of(const Terrain *t, float v)
{
    // With a world_size of 4096 a cell is 512 feet, so 1300 gives 2.54 and cell 2. Positions off
    // the world, for decals and queries alike, fall into the border cells and so still meet there;
    // NaN gives cell 0.
    const float f = floorf(v / t->world_size * (float)DECAL_GRID_CELLS);
    return !(f > 0) ? 0 : f > (float)(DECAL_GRID_CELLS - 1) ? DECAL_GRID_CELLS - 1 : (int32_t)f;
}

CellRange range_of(const Terrain *t, float x0, float z0, float x1, float z1)
{
    return { cell_of(t, x0), cell_of(t, z0), cell_of(t, x1), cell_of(t, z1) };
}

// Half sides of the axis-aligned box around the turned rectangle. Size 4 and aspect 2 give 4 by 2
// unturned and 2 by 4 after a quarter turn.
void half_extents(const Decal *d, float *ex, float *ez)
{
    *ex = fabsf(d->cos_angle * d->aspect * d->size / 2) + fabsf(d->sin_angle * d->size / 2);
    *ez = fabsf(d->cos_angle * d->size / 2) + fabsf(d->sin_angle * d->aspect * d->size / 2);
}

GrowArray *cell(Terrain *t, int32_t x, int32_t z) { return &t->decal_grid.cells[z * DECAL_GRID_CELLS + x]; }

}  // namespace

int decal_is_valid(const Decal *d)
{
    return d && d->size > 0 && d->aspect > 0 && std::isfinite(d->size) && std::isfinite(d->aspect) &&
           std::isfinite(d->x) && std::isfinite(d->z) && std::isfinite(d->angle);
}

// Tests the bounding box, not the turned rectangle, so a decal whose box merely overlaps at an
// empty corner also passes.
int decal_touches(const Decal *d, float x0, float z0, float x1, float z1)
{
    float ex, ez;
    half_extents(d, &ex, &ez);
    return d->x + ex >= x0 && d->x - ex <= x1 && d->z + ez >= z0 && d->z - ez <= z1;
}

void decal_invalidate_area(Terrain *t, int32_t i)
{
    const Decal *d = grow_item<Decal>(&t->decals, i);
    if (!decal_is_valid(d) || !t->heights) return;
    float ex, ez;
    half_extents(d, &ex, &ez);
    auto to_cell = [&](float v) {
        const float c = truncf(v / t->spacing);
        // Bounded before the conversion, since casting a float beyond the int32 range is
        // undefined; NaN takes the low end.
        return !(c > -1e9f) ? -1000000000 : c > 1e9f ? 1000000000 : (int32_t)c;
    };
    ground_invalidate_decal_cells(t, to_cell(d->x - ex), to_cell(d->z - ez), to_cell(d->x + ex),
                                  to_cell(d->z + ez));
}

// The grid cells decal i covers, its area marked for redrawing on the way; 0 for a
// decal without a footprint, which is kept for saving but never indexed or drawn.
static int footprint_cells(Terrain *t, int32_t i, CellRange *r)
{
    const Decal *d = grow_item<Decal>(&t->decals, i);
    if (!decal_is_valid(d)) return 0;
    // Done for removal as well as insertion: the ground has to be redrawn both where a decal
    // appears and where it disappears.
    decal_invalidate_area(t, i);
    float ex, ez;
    half_extents(d, &ex, &ez);
    *r = range_of(t, d->x - ex, d->z - ez, d->x + ex, d->z + ez);
    return 1;
}

// Does not check whether i is already listed, so a decal that moves must be removed before its
// record changes and inserted again afterwards.
void decal_grid_insert(Terrain *t, int32_t i)
{
    CellRange r;
    if (!footprint_cells(t, i, &r)) return;
    for (int32_t z = r.z0; z <= r.z1; z++)
        for (int32_t x = r.x0; x <= r.x1; x++) {
            GrowArray *c = cell(t, x, z);
            if (c->element_size != (int32_t)sizeof(int32_t)) grow_init(c, sizeof(int32_t));
            // From the end: decals are mostly inserted in ascending order (a load, a
            // rebuild), which makes each insertion an append.
            int32_t at = c->count;
            while (at > 0 && *grow_item<int32_t>(c, at - 1) > i) at--;
            // Appending makes room for one more entry, then the larger ones shift up. Putting 7
            // into 2, 5, 9 has at = 2: the list becomes 2, 5, 9, 7 and then 2, 5, 7, 9. If the
            // append fails, this cell goes without i.
            if (!grow_append(c, &i)) continue;
            int32_t *items = grow_item<int32_t>(c, 0);
            for (int32_t k = c->count - 1; k > at; k--) items[k] = items[k - 1];
            items[at] = i;
        }
}

// Call it while the record still holds the position used at insertion; otherwise other cells are
// searched and the old entries stay. The remaining indices are not renumbered.
void decal_grid_remove(Terrain *t, int32_t i)
{
    CellRange r;
    if (!footprint_cells(t, i, &r)) return;
    for (int32_t z = r.z0; z <= r.z1; z++)
        for (int32_t x = r.x0; x <= r.x1; x++) {
            GrowArray *c = cell(t, x, z);
            for (int32_t k = 0; k < c->count; k++) {
                int32_t *items = grow_item<int32_t>(c, 0);
                if (items[k] != i) continue;
                // Closes the gap by shifting rather than moving the last entry in, which would
                // break the ascending order.
                for (int32_t m = k; m + 1 < c->count; m++) items[m] = items[m + 1];
                c->count--;
                break;
            }
        }
}

void decal_grid_rebuild(Terrain *t)
{
    // Only the current footprints are marked for redrawing by the insertions that follow, not
    // those of the lists dropped here.
    for (GrowArray &c : t->decal_grid.cells) c.count = 0;
    for (int32_t i = 0; i < t->decals.count; i++) decal_grid_insert(t, i);
}

const GrowArray *decal_grid_query(Terrain *t, float x0, float z0, float x1, float z1)
{
    const CellRange r = range_of(t, x0, z0, x1, z1);
    // This is the cell's live list, not a copy: inserting or removing decals while walking it
    // changes it.
    if (r.x0 == r.x1 && r.z0 == r.z1) return cell(t, r.x0, r.z0);
    GrowArray *scratch = t->decal_grid.scratch;
    for (int k = 0; k < 2; k++)
        if (scratch[k].element_size != (int32_t)sizeof(int32_t)) grow_init(&scratch[k], sizeof(int32_t));
    scratch[0].count = scratch[1].count = 0;
    int32_t cur = 0;
    for (int32_t z = r.z0; z <= r.z1; z++)
        for (int32_t x = r.x0; x <= r.x1; x++) {
            // Merges the result so far with the next cell into the other scratch list, then swaps
            // their roles, as a merge cannot write over its own input.
            const GrowArray *a = &scratch[cur], *b = cell(t, x, z);
            GrowArray *out = &scratch[cur ^ 1];
            out->count = 0;
            int32_t ia = 0, ib = 0;
            while (ia < a->count || ib < b->count) {
                // An exhausted list reads as INT32_MAX, so the other one supplies the minimum.
                // When both hold the minimum both advance: 1, 4 merged with 4, 6 gives 1, 4, 6.
                const int32_t va = ia < a->count ? *grow_item<int32_t>(a, ia) : INT32_MAX;
                const int32_t vb = ib < b->count ? *grow_item<int32_t>(b, ib) : INT32_MAX;
                const int32_t v = va < vb ? va : vb;
                if (va == v) ia++;
                if (vb == v) ib++;
                grow_append(out, &v);
            }
            cur ^= 1;
        }
    return &scratch[cur];
}

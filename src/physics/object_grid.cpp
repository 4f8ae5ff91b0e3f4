// object_grid: the 8 x 8 statue broad phase and its cell-list merge.
#include "physics/object_grid.h"

#include <cmath>

#include "physics/shape.h"
#include "util/mem.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Sorts statues into a coarse square of cells so that a query over a cell range yields a short
// list of candidate indices. The cell lists are created first, then filled by insertion or a
// rebuild, and queries merge them pairwise through two scratch lists. The merge relies on each
// cell's list being in ascending order, which a rebuild ensures by inserting the statues by rising
// index. Two flags record which lists exist, so creating or freeing them again does no harm.
ObjectGrid object_grid;

// With world_size 800 the cells start at 100 and are 75 wide: u = 400 gives 8 * 0.375 * 4/3 = 4,
// so cell 4.
int32_t objgrid_cell(float u, float world_size)
{
    float c = floorf(8.0f * (u / world_size - 0.125f) * (4.0f / 3.0f));
    // Both limits are tested while the value is still a float, because converting NaN or an
    // out-of-range float to an integer is undefined.
    if (!(c >= 0.0f)) return 0;  // also NaN
    if (c > 7.0f) return 7;
    return (int32_t)c;
}

static void init_list(GrowArray *a)
{
    if (!grow_init(a, sizeof(int32_t))) mem_out_of_memory_exit();
}

void objgrid_init(void)
{
    if (object_grid.has_scratch) return;
    init_list(&object_grid.scratch[0]);
    init_list(&object_grid.scratch[1]);
    object_grid.has_scratch = 1;
}

void objgrid_shutdown(void)
{
    objgrid_free();
    if (!object_grid.has_scratch) return;
    grow_free(&object_grid.scratch[0]);
    grow_free(&object_grid.scratch[1]);
    object_grid.has_scratch = 0;
}

void objgrid_create(void)
{
    // Lists left from an earlier create are emptied but keep their storage; initialising them
    // again would lose it.
    if (object_grid.has_cells) {
        for (GrowArray &c : object_grid.cells) c.count = 0;
        return;
    }
    for (GrowArray &c : object_grid.cells) init_list(&c);
    object_grid.has_cells = 1;
}

void objgrid_free(void)
{
    if (!object_grid.has_cells) return;
    for (GrowArray &c : object_grid.cells) grow_free(&c);
    object_grid.has_cells = 0;
}

// Appends at the end of each cell without searching, so callers must add indices in rising order
// and only once each.
void objgrid_insert(int32_t i)
{
    if (!object_grid.has_cells || !terrain) return;
    const Statue *s = grow_item<Statue>(&statues, i);
    if (!s || !s->shape) return;
    const float r = shape_get_radius(s->shape), ws = terrain->world_size;
    // Covers the square around the bounding circle, so a corner cell may list a statue whose
    // circle misses it. With world_size 800, x = 180 and r = 10 span 170 to 190, which is cells 0
    // and 1.
    const int32_t x0 = objgrid_cell(s->x - r, ws), x1 = objgrid_cell(s->x + r, ws);
    const int32_t z0 = objgrid_cell(s->z - r, ws), z1 = objgrid_cell(s->z + r, ws);
    for (int32_t cz = z0; cz <= z1; cz++)
        for (int32_t cx = x0; cx <= x1; cx++) grow_append(&object_grid.cells[cx + OBJGRID_SIDE * cz], &i);
}

void objgrid_rebuild(void)
{
    if (!object_grid.has_cells) return;
    for (GrowArray &c : object_grid.cells) c.count = 0;
    for (int32_t i = 0; i < statues.count; i++) objgrid_insert(i);
}

// out = the union of two ascending lists, each value once.
static void merge(const GrowArray *a, const GrowArray *b, GrowArray *out)
{
    // Emptied before the inputs are read, so out must be neither a nor b.
    out->count = 0;
    const int32_t *pa = (const int32_t *)a->items, *pb = (const int32_t *)b->items;
    int32_t i = 0, j = 0;
    while (i < a->count || j < b->count) {
        int32_t v;
        if (j >= b->count || (i < a->count && pa[i] < pb[j]))
            v = pa[i++];
        else if (i >= a->count || pb[j] < pa[i])
            v = pb[j++];
        else {
            // Equal heads advance both lists, so the value is written once: {1, 4} and {4, 7} give
            // {1, 4, 7}.
            v = pa[i++];
            j++;
        }
        if (!grow_append(out, &v)) return;
    }
}

const GrowArray *objgrid_query(int32_t x0, int32_t x1, int32_t z0, int32_t z1)
{
    objgrid_init();
    return objgrid_query_into(x0, x1, z0, z1, object_grid.scratch);
}

const GrowArray *objgrid_query_into(int32_t x0, int32_t x1, int32_t z0, int32_t z1, GrowArray scratch[2])
{
    if (!object_grid.has_cells) return nullptr;
    // A single cell needs no merge: the caller gets the grid's own list, which it must not change.
    if (x0 == x1 && z0 == z1) return &object_grid.cells[x0 + OBJGRID_SIDE * z0];
    for (int k = 0; k < 2; k++)
        if (scratch[k].element_size == 0) init_list(&scratch[k]);
    GrowArray *cur = &scratch[0], *next = &scratch[1];
    cur->count = next->count = 0;
    for (int32_t z = z0; z <= z1; z++)
        for (int32_t x = x0; x <= x1; x++) {
            // cur holds the union so far. Swapping after each merge makes the output the next
            // input, so the result may end in either scratch list.
            merge(cur, &object_grid.cells[x + OBJGRID_SIDE * z], next);
            GrowArray *t = cur;
            cur = next;
            next = t;
        }
    return cur;
}

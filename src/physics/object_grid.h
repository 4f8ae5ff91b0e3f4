// object_grid: the 8 x 8 broad phase over the track's statues that have a collision
// shape. Cell (i, j) is stored at i + 8 j and holds the ascending indices of the
// statues whose shape's bounding circle reaches it. The cells cover the middle three
// quarters of the terrain (world_size/8 .. 7 world_size/8); coordinates outside fall
// into the edge cells. The two scratch lists live from start-up (objgrid_init) to
// shutdown (objgrid_shutdown); the 64 cell lists from each track load (objgrid_create)
// to its free (objgrid_free). Reads `statues` (terrain/track.h) and `terrain`.
// The queries only read the cells and may run on several threads at once
// with scratch lists of their own; everything else is game thread only.
#pragma once
#include <cstdint>

#include "util/grow.h"

enum { OBJGRID_SIDE = 8, OBJGRID_CELLS = OBJGRID_SIDE * OBJGRID_SIDE };

struct ObjectGrid {
    GrowArray cells[OBJGRID_CELLS];  // int32 statue indices, ascending
    GrowArray scratch[2];            // int32, for merging cell lists
    int32_t has_cells;               // the 64 lists exist
    int32_t has_scratch;
};

extern ObjectGrid object_grid;

// Cell of a world coordinate: floor(8 (u / world_size - 1/8) 4/3) clamped to 0..7
// (a value that is not a number gives 0).
int32_t objgrid_cell(float u, float world_size);

void objgrid_init(void);  // start-up: the scratch lists
void objgrid_shutdown(void);
void objgrid_create(void);            // track load: 64 empty cell lists
void objgrid_free(void);              // track free
void objgrid_insert(int32_t statue);  // nothing for a statue without a shape
void objgrid_rebuild(void);           // every cell emptied, every statue inserted in order

// The ascending, duplicate-free statue indices of cells x0..x1 by z0..z1 (rows outer).
// The result is a cell's own list or a scratch list: valid until the next query.
// Null when the grid has no cells.
const GrowArray *objgrid_query(int32_t x0, int32_t x1, int32_t z0, int32_t z1);
// The same with the caller's two scratch lists (made on first use when their element
// size is 0), so that several threads can query at once; reads the cells only.
const GrowArray *objgrid_query_into(int32_t x0, int32_t x1, int32_t z0, int32_t z1, GrowArray scratch[2]);

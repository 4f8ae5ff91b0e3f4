// edit_tile: the editor's Tilemap Edit tool — painting a ground type into the tile map
// under the brush, with the neighbours of every painted tile turned into the
// transition tiles whose corners match. A transition descriptor is base << 16 |
// other << 8 | corner bits (1 the (+x, +z) corner, 2 (-x, +z), 4 (+x, -z), 8 (-x, -z));
// a set bit shows the other ground at that corner. Nothing changes while the terrain is
// locked. Game thread only.
#pragma once
#include <cstdint>

struct EditBrush;
struct Terrain;

// Gives the corners in `mask` of tile (x, z) ground `ground`, choosing the first tile
// type with the wanted four corners; without such a type the tile stays as it was.
void edit_tile_set_corner(Terrain *t, int32_t x, int32_t z, int32_t ground, int32_t mask);
// One application of the brush with tile type `tile` (the "Tile" slider).
void edit_tile_apply(const EditBrush *b, int32_t tile);
// Held-button step of Tilemap Edit: an application every 32 steps of the stroke.
void edit_tile_held_step(const EditBrush *b, float tile);

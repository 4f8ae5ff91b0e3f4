// ground: questions asked of the loaded ground and the changes riding makes to it —
// height and surface normal at a world point, the orientation of an object standing on
// the slope, the deformation of ruts and thrown dirt, and the shading tint that keeps
// dug ground darker. Reads and writes the Terrain record. Units: feet, radians.
// Game thread only (inside the simulation step); nothing is locked.
//
// Grid cell (i, j) spans vertices i .. i+1 by j .. j+1 and is split along (i, j)-(i+1, j+1)
// when i + j is even, along (i+1, j)-(i, j+1) when odd; every user of heights agrees.
#pragma once
#include <cstdint>

struct Terrain;

// Null reads as tick 0.
// 1 when a point lies in the box a rider can be in: x and z within 0 .. world_size,
// y within min_height .. min_height + world_size (the box a packed rider state
// holds); 0 outside it or for a point that is not finite. Every point is inside
// while no terrain is loaded.
int terrain_contains_point(const Terrain *t, float x, float y, float z);
// Height in feet at (x, z); outside the terrain the clamped edge vertices answer.
float terrain_height_at(const Terrain *t, float x, float z);
// Upward (y >= 0), not normalised normal of the grid triangle under (x, z); its length
// is twice the triangle's area in square feet.
void terrain_normal_at(const Terrain *t, float x, float z, float out[3]);
// 3 x 3 rotation (row-major, columns are the object's X, up and Z axes in world space)
// for an object at (x, z): heading >= 3.25 identity (camera-facing), <= -2 pi upright,
// otherwise tilted onto the slope and turned by heading.
void terrain_slope_orientation(float out[9], float x, float z, float heading);
// Adds `amount` feet of ground spread over the 4 x 4 vertices around (x, z); keeps the
// shading detail and darkens the spot. Heights stay while t->locked is set. The race
// tick seeds the shading dither.
void terrain_deform(Terrain *t, float x, float z, float amount, int32_t tick);
// Moves one shading texel toward the computed shading plus offset by factor, dithered
// by a seed of the race tick and the texel.
void terrain_tint_vertex(Terrain *t, int32_t column, int32_t row, float factor, const int32_t offset[3],
                         int32_t tick);

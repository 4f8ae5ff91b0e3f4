// edit_gradient: the editor's gradients — straight ramps with a height profile of line
// and cubic Hermite segments — their evaluation along the axis (linear) and around the
// start (radial), the operations that make and reshape them (New, Copy, Flatten, Set
// From Terrain, segment types), the Gradient Placement and Gradient Edit handles, and
// the level-of-detail height samplers the brushes share.
// Profile functions work on the selected gradient of `editor` and return 0 without
// one. World units; the profile graph draws point (d, h) at (start.x + d, start.z - h).
// Game thread only.
#pragma once
#include <cstdint>

struct Terrain;
struct Gradient;

Gradient *edit_selected_gradient(void);  // null when none is selected

void edit_gradient_new(void);      // 50 units along +x from the view centre
void edit_gradient_flatten(void);  // (0, 0) - (L, 0), both lines
// Copies the selected gradient 10 units to the side of its axis; 0 with status
// "No gradient selected" without one.
int edit_gradient_copy(void);
// Samples the terrain (pre-stroke heights) along the axis and simplifies the profile.
void edit_gradient_set_from_terrain(void);
// The "Segment Type" choice changed: the selected point takes the type.
void edit_gradient_set_segment_type(int32_t type);

float edit_profile_height(float distance);
float edit_profile_slope(int32_t point);
double edit_profile_eval(int32_t segment, double t);
float edit_gradient_linear_height(float x, float z);
float edit_gradient_radial_height(float x, float z);

// Gradient Placement: press picks the start (handle 1) or end (handle 2) of the
// selected gradient or selects the gradient under the cursor; drag moves the handle;
// release re-flattens a still-flat gradient to its new length. pick is the pick size.
void edit_placement_press(float x, float z, float pick);
void edit_placement_drag(float x, float z);
void edit_placement_release(void);
// Gradient Edit: press picks or inserts a profile point (returns the segment type the
// "Segment Type" choice should show, -1 when nothing was picked); drag moves it,
// snapped to granularity g when g != 0, and deletes it when it passes a neighbour.
int32_t edit_profile_click(float x, float z, float pick);
void edit_profile_drag(float x, float z, float granularity);

// Height the LOD mesh shows at level lv (cell size 2^(grid_log2 - lv) grid steps),
// from the pre-stroke copy; vertex indices outside the grid are clamped.
float edit_lod_height_vertex(const Terrain *t, int32_t level, int32_t vx, int32_t vz);
float edit_lod_height_at(const Terrain *t, int32_t level, float x, float z);

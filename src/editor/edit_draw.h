// edit_draw: the editor view — the terrain seen straight from above, the statues lit
// and outlined, the current tool's markers (brush circles, gradients and the profile
// graph, gate half-discs and handles, billboard and statue markers, decal arrows) and
// the tool panel on the left with its status rows. The main loop calls edit_draw in
// place of the world frame while the editor view is shown, after the projection for
// the window. Marker sizes follow the pick size of edit_input.h, so they keep their
// size on the screen at every zoom. World units; markers lie flat at y = 0 (the depth
// test passes always). Game thread only, GL context current.
#pragma once
#include <cstdint>

struct Billboard;
struct Terrain;

// Draws the whole editor frame.
void edit_draw(void);
// The first window column right of the tool panel's drawing (its shaded edge included):
// the markers stop there, and the main loop's overlay starts there in this view.
int32_t edit_panel_right(void);

// Marker primitives in the ground plane. A ring of 64 quads between radius r - w/2 and
// r + w/2 around (x, z); a closed circle of 64 lines.
void edit_draw_ring(float x, float z, float r, float w);
void edit_draw_circle(float x, float z, float r);
// An arrow in a local frame pointing along -z: rings of radius r, width w at the origin
// and at (0, 0, -L), a bar between them and a chevron whose tip is at z = r - L.
void edit_draw_arrow(float r, float length, float w);

void edit_draw_gradient(int32_t index);
// Vertices the last frame's profile graph (Gradient Edit) sent, handles included.
extern int32_t edit_profile_vertices;
void edit_draw_billboard_marker(const Billboard *b, const float colour[3], const float ring[3]);
void edit_draw_statue_outlines(void);
void edit_draw_decal_markers(void);
void edit_draw_brush(void);
// A unit square (0, 0) - (1, 1) with the texture, texture (0, 0) at its top-left.
void edit_draw_texture_quad(uint32_t texture);

// The live height at a world point: the grid's triangulation, cell indices clamped to
// the grid (so points beyond an edge continue its edge triangles).
float edit_terrain_height(const Terrain *t, float x, float z);

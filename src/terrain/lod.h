// lod: the level-of-detail terrain mesh — a restricted quadtree over the height grid
// drawn as triangle fans, coarse far away and over flat ground, full resolution near
// the camera. Per node a squared subdivision distance is precomputed from its height
// error and size, in a resumable pass budgeted in work units so that height edits
// never stall a frame (lod_distance_next is filled, then swapped with lod_distance).
// Every frame the split bits are rebuilt for the camera in cam_pos / cam_dir and the
// tree is drawn from back to front with the ground texture chosen per node.
// Node (x, z) of level L (0 .. n) has index (4^L - 1)/3 + z * 2^L + x.
// Lives on the Terrain record; game thread only. The drawing itself is the render
// layer's (ground_gl_draw), which hands the fans of terrain_lod_walk to the GL.
#pragma once
#include <cstdint>

struct Terrain;

// Runs at most `budget` units of the distance pass: 1 when the distances are up to
// date (or a pass just completed), 0 when the budget ran out first.
int terrain_lod_update(Terrain *t, int32_t budget);

// One fan as the drawer hands it on: the centre vertex and its ring vertices (grid
// column and row of each), the node it belongs to and the texture it is mapped with.
struct LodFan {
    int32_t count;  // vertices, centre included (2 .. 10)
    int32_t column[10], row[10];
    int32_t level, x, z;                // the node
    int32_t texture_level;              // 0 .. 5 window, 6 base
    uint32_t texture;                   // GL id (0 when none)
    int32_t origin_column, origin_row;  // the texture's low corner, cells
};
typedef void (*LodFanSink)(void *context, const Terrain *t, const LodFan *fan);

// The frame's split bits for the camera (cam_cell_x/z, view_octant, triangles_drawn
// reset, forced window splits, distance marking).
void terrain_lod_mark_splits(Terrain *t);
// Walks the split tree from the root, back to front, handing every fan to the sink.
void terrain_lod_walk(Terrain *t, LodFanSink sink, void *context);
// Split bit of node (level, x, z); 0 outside the grid.
int terrain_lod_is_split(const Terrain *t, int32_t level, int32_t x, int32_t z);
int64_t terrain_lod_node_index(int32_t level, int32_t x, int32_t z);

// Window origin of texture level l (in textures of that level) for a camera cell.
int32_t terrain_window_origin(int32_t level, int32_t cam_cell, int32_t grid_log2);
// Floor division and Euclidean remainder by a power of two (negative cells included).
int32_t terrain_floor_shift(int32_t value, int32_t shift);
int32_t terrain_mod4(int32_t value);

// Installs terrain_lod_update into terrain_hooks.
void terrain_lod_install_hooks(void);
